/*
 * Forwards element fetches and uploads to function pointers kept in one file-wide record. A call
 * goes through when gpuSolver is set and the pointer for that operation is installed; otherwise it
 * returns without touching the host buffer.
 */
#include "core/gpu_element_data.hpp"

#include "core/gpu_solver_entry.hpp"

namespace tervane::gpu {

// The entries below do not test these flags, so a fetch is forwarded whatever their values.
std::int32_t gpu_element_state_flag = 0;
std::int32_t gpu_fetch_fmat_flag = 0;
std::int32_t gpu_fetch_umat_flag = 0;
std::int32_t gpu_material40_flag = 0;

namespace {
ElementFetchRoutines fetch;
} // namespace

// Replaces the whole record: a pointer left null in routines switches its entry off, even if an
// earlier call had set it.
void gpu_element_fetch_install(ElementFetchRoutines routines) {
    fetch = routines;
}

void gpu_get_element_value_(const std::int32_t& type, const std::int32_t& quantity,
                            const std::int32_t& index, double* out) {
    // On this return out keeps its old contents, and the caller gets no sign that nothing was
    // fetched.
    if (gpuSolver == nullptr || fetch.value == nullptr) return;
    fetch.value(type, quantity, index, out);
}

void gpu_get_element_data_(const std::int32_t& family, const std::int32_t& quantity, double* host) {
    if (gpuSolver == nullptr || fetch.data == nullptr) return;
    fetch.data(family, quantity, host);
}

void gpu_set_element_data_(const std::int32_t& family, const std::int32_t& quantity,
                           const double* host) {
    if (gpuSolver == nullptr || fetch.upload == nullptr) return;
    fetch.upload(family, quantity, host);
}

void gpu_get_element_data_float_(const std::int32_t& family, const std::int32_t& quantity,
                                 float* host) {
    if (gpuSolver == nullptr || fetch.data_float == nullptr) return;
    fetch.data_float(family, quantity, host);
}

void gpu_set_element_data_float_(const std::int32_t& family, const std::int32_t& quantity,
                                 const float* host) {
    if (gpuSolver == nullptr || fetch.upload_float == nullptr) return;
    fetch.upload_float(family, quantity, host);
}

} // namespace tervane::gpu
