/*
 * Sends vector and sparse-matrix kernels either to their CUDA launchers or to a host loop that
 * applies a per-item body, choosing by the kind of the runtime's backend at the time of the call.
 * Each launcher returns at once on a zero count, runs one of the two branches, then passes a
 * kernel label to a common check. The backend kind is read once for the branch and again for the
 * check, so it must not change between them. A per-thread flag beside the launchers records
 * whether the calling thread is a host device worker.
 */
#include "gpu/vector_operations.hpp"

#include "core/gpu_errors.hpp"
#include "gpu/host_launch.hpp"
#include "gpu/spmv_csr.hpp"
#include "gpu/vec_ops.hpp"

#ifdef TERVANE_HAVE_CUDA
#include "gpu/cuda/cuda_launch.hpp"
// The macro supplies the semicolons itself, so call sites end without one. Commas inside either
// argument must stay within parentheses, or the preprocessor would split the argument there.
#define TERVANE_CUDA_OR_HOST(cuda_call, host_call)                                                 \
    if (cuda_launches()) {                                                                         \
        cuda_call;                                                                                 \
    } else {                                                                                       \
        host_call;                                                                                 \
    }
#else
// The CUDA argument is dropped before compilation, so names from cuda_launch need no declaration
// in a build without CUDA.
#define TERVANE_CUDA_OR_HOST(cuda_call, host_call) host_call;
#endif

namespace tervane::gpu {

namespace {

// One flag per thread: setting it on one worker leaves every other thread's answer unchanged.
thread_local bool device_worker = false;

// A host launch is checked like a device launch: the host backend may hold a launch fault.
void launched(const char* label) {
    if (!cuda_launches()) platform::host_device_note_launch();
    // The file and line passed are those of this helper, the same for every launcher, so only the
    // label tells one launch from another.
    check_kernel_launch(label, __FILE__, __LINE__);
}

} // namespace

// Acts on the calling thread only, and sets the flag and the smp state together so that the two
// keep agreeing.
void set_host_device_worker(bool on) {
    device_worker = on;
    smp_thread_alone(on);
}
bool host_device_worker() {
    return device_worker;
}

bool cuda_launches() {
    return platform::gpu_runtime().kind() == platform::GpuBackendKind::cuda;
}

void launch_blas_axpy(double alpha, const double* x, double* y, std::uint64_t n) {
    if (n == 0) return;
    // The lambda copies the pointers, not the arrays. As no launcher waits for its kernel, the
    // arrays must outlive the work.
    TERVANE_CUDA_OR_HOST(
        cuda_launch::blas_axpy(alpha, x, y, n),
        host_launch(n, [=](std::uint64_t i) { vec_ops::blas_axpy(i, alpha, x, y); }))
    launched("kernel_blas_axpy");
}

// Writes one product per entry and leaves the summing to the caller: x = (1, 2) and y = (3, 4)
// give out = (3, 8), not 11.
void launch_blas_dot(double* out, const double* x, const double* y, std::uint64_t n) {
    if (n == 0) return;
    TERVANE_CUDA_OR_HOST(cuda_launch::blas_dot(out, x, y, n),
                         host_launch(n, [=](std::uint64_t i) { vec_ops::blas_dot(i, out, x, y); }))
    launched("kernel_blas_dot");
}

void launch_blas_scal(double alpha, double* x, std::uint64_t n) {
    if (n == 0) return;
    TERVANE_CUDA_OR_HOST(cuda_launch::blas_scal(alpha, x, n),
                         host_launch(n, [=](std::uint64_t i) { vec_ops::blas_scal(i, alpha, x); }))
    launched("kernel_blas_scal");
}

void launch_set_index(unsigned* p, std::uint64_t n) {
    if (n == 0) return;
    TERVANE_CUDA_OR_HOST(cuda_launch::set_index(p, n),
                         host_launch(n, [=](std::uint64_t i) { vec_ops::set_index(i, p); }))
    launched("kernel_set_index");
}

// n counts the entries changed, not the length of p. With stride 2, offset 1 and n = 3 it touches
// p[1], p[3] and p[5]; for sub = 1 a value of 5 becomes 4, while 0 would fall below zero and
// becomes fill.
void launch_subtract(int* p, int sub, int stride, int offset, int fill, std::uint64_t n) {
    if (n == 0) return;
    TERVANE_CUDA_OR_HOST(cuda_launch::subtract(p, sub, stride, offset, fill, n),
                         host_launch(n, [=](std::uint64_t i) {
                             vec_ops::subtract(i, p, sub, stride, offset, fill);
                         }))
    launched("kernel_subtract");
}

void launch_vector_mult(double* x, const int* w, std::uint64_t n) {
    if (n == 0) return;
    TERVANE_CUDA_OR_HOST(cuda_launch::vector_mult(x, w, n),
                         host_launch(n, [=](std::uint64_t i) { vec_ops::vector_mult(i, x, w); }))
    launched("kernel_vector_mult");
}

// The stream matters to the CUDA branch only; the host loop ignores it.
void launch_set_mem(double* p, double value, std::uint64_t n, GpuStream stream) {
    if (n == 0) return;
    TERVANE_CUDA_OR_HOST(cuda_launch::set_mem(p, value, n, stream),
                         host_launch(n, [=](std::uint64_t i) { vec_ops::set_mem(i, p, value); }))
    launched("kernel_set_mem");
}

void launch_set_mem_float(float* p, float value, std::uint64_t n, GpuStream stream) {
    if (n == 0) return;
    TERVANE_CUDA_OR_HOST(cuda_launch::set_mem_float(p, value, n, stream),
                         host_launch(n, [=](std::uint64_t i) { vec_ops::set_mem(i, p, value); }))
    launched("kernel_set_mem");
}

void launch_set_mem_uint(unsigned* p, unsigned value, std::uint64_t n, GpuStream stream) {
    if (n == 0) return;
    TERVANE_CUDA_OR_HOST(cuda_launch::set_mem_uint(p, value, n, stream),
                         host_launch(n, [=](std::uint64_t i) { vec_ops::set_mem(i, p, value); }))
    launched("kernel_set_mem");
}

void launch_vector_add_float(float* x, const float* y, std::uint64_t n, GpuStream stream) {
    if (n == 0) return;
    TERVANE_CUDA_OR_HOST(cuda_launch::vector_add_float(x, y, n, stream),
                         host_launch(n, [=](std::uint64_t i) { vec_ops::vector_add(i, x, y); }))
    launched("kernel_vector_add");
}

void launch_vector_add_int(int* x, const int* y, std::uint64_t n, GpuStream stream) {
    if (n == 0) return;
    TERVANE_CUDA_OR_HOST(cuda_launch::vector_add_int(x, y, n, stream),
                         host_launch(n, [=](std::uint64_t i) { vec_ops::vector_add(i, x, y); }))
    launched("kernel_vector_add");
}

void launch_vector_add(double* x, const double* y, int maxGridX, std::uint64_t n,
                       GpuStream stream) {
    if (n == 0) return;
    // A host device has no grid limit: every count takes the plain kernel, which adds the
    // same entries the six-entry path and its tail would.
    const char* label = "kernel_vector_add";
    // The CUDA launcher returns the label of its kernel, which replaces the default so that the
    // check names the right one.
    TERVANE_CUDA_OR_HOST(label = cuda_launch::vector_add(x, y, maxGridX, n, stream),
                         host_launch(n, [=](std::uint64_t i) { vec_ops::vector_add(i, x, y); }))
    launched(label);
}

void launch_reorder_from_stride(const double* src, double* dst, int ncomp, int offset, int stride,
                                int maxGridX, std::uint64_t count, GpuStream stream) {
    // n counts scalars, count counts entities. A zero ncomp also ends here, before the body would
    // divide by it.
    const std::uint64_t n = count * static_cast<std::uint64_t>(ncomp);
    if (n == 0) return;
    TERVANE_CUDA_OR_HOST(
        cuda_launch::reorder_from_stride(src, dst, ncomp, offset, stride, maxGridX, count, stream),
        host_launch(n, [=](std::uint64_t i) {
            // The offset shifts the source position only; dst is filled from 0. With ncomp 3,
            // stride 4 and offset 3, item 2 has k = 5 and reads src[2 * 4 + 1], component 2 of
            // entity 1.
            vec_ops::reorder_from_stride(i, src, dst, static_cast<unsigned>(ncomp),
                                         static_cast<unsigned>(offset),
                                         static_cast<unsigned>(stride));
        }))
    launched("kernel_reorder_from_stride");
}

void launch_spmv_csr(const float* values, const int* rowOffsets, const int* columns,
                     const double* x, double* y, int maxGridX, std::uint32_t ndof) {
    // The division drops a remainder: ndof = 7 gives 2 rows, and ndof = 2 gives none, so y keeps
    // its old values.
    const std::uint64_t rows = ndof / 3;
    if (rows == 0) return;
    // The host runs the one-thread-per-row body whatever the row count: entry order, the same
    // bits for any thread count.
    const char* label = "kernel__csr_scalar";
    TERVANE_CUDA_OR_HOST(
        label = cuda_launch::spmv_csr(values, rowOffsets, columns, x, y, maxGridX, ndof),
        host_launch(rows, [=](std::uint64_t r) {
            spmv::csr_scalar_row(r, values, rowOffsets, columns, x, y);
        }))
    launched(label);
}

// Here the count is already in rows, with no division by 3.
void launch_spmv_csr_one(const float* values, const int* rowOffsets, const int* columns,
                         const double* x, double* y, int maxGridX, std::uint32_t rows) {
    if (rows == 0) return;
    const char* label = "kernel_csr_one_scalar";
    TERVANE_CUDA_OR_HOST(
        label = cuda_launch::spmv_csr_one(values, rowOffsets, columns, x, y, maxGridX, rows),
        host_launch(rows,
                    [=](std::uint64_t r) { spmv::csr_row(r, values, rowOffsets, columns, x, y); }))
    launched(label);
}

} // namespace tervane::gpu
