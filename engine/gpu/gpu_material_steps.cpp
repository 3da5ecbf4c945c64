/*
 * Runs the steps around a material model's own update as loops over points or elements: on the
 * CUDA units when cuda_launches() holds, otherwise on the host. The steps meet in the arrays of
 * MatArray: damage output is read from the history, point failure flags are counted into the
 * element status, and stiffness values are folded into a record of six words per element. A flag
 * raised by launch_user_damage counts only if mat_output_poststep runs after it. An index of -1 or
 * an unknown family code turns the step concerned off.
 */
#include "gpu/gpu_material_steps.hpp"

#include "materials/user_material_host.hpp"

#include "core/run_state.hpp"
#include "gpu/host_launch.hpp"
#include "gpu/gpu_eos_pass.hpp"

#ifdef TERVANE_HAVE_CUDA
#include "gpu/cuda/mat_units.hpp"
// Returns from the function that uses it once the device call is made, so it stands after the
// argument checks and before the host loop. It fits void functions only.
#define TERVANE_MAT_STEP_CUDA(call)                                                                \
    if (cuda_launches()) {                                                                         \
        cuda_launch::call;                                                                         \
        return;                                                                                    \
    }
#else
// The arguments vanish with the call here, which leaves stream unused and is why those parameters
// are marked maybe_unused.
#define TERVANE_MAT_STEP_CUDA(call)
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tervane::gpu {

namespace {

using namespace material_steps;

// Codes are stored as doubles in the parameter block; rounding keeps a stored 0.9999999 as 1,
// where a plain cast would give 0.
std::int32_t nearest(double x) {
    return static_cast<std::int32_t>(std::lround(x));
}

// Overwrites word 6 * e + slot of the record, for element 3 and slot 1 word 19, and does not merge
// with what stood there. A fold run after mat_eos_poststep would therefore replace its slot 1 or
// 2.
void fold(const double* values, double* record, std::int32_t slot, std::uint64_t ppe,
          std::uint64_t n, std::uint64_t family, bool minimum, [[maybe_unused]] GpuStream stream) {
    // A family code outside 1 to 9 has no fold; the device launch check still runs there.
    if (family_points(family) == 0 || ppe == 0) return;
    TERVANE_MAT_STEP_CUDA(mat_stiff_fold(values, record, slot, ppe, n / ppe, minimum, stream))
    host_launch(n / ppe,
                [&](std::uint64_t e) { stiff_fold(e, values, record, slot, ppe, minimum); });
}

} // namespace

std::uint64_t family_points(std::uint64_t family) {
    // Indexed by the family code itself, so entry 0 is only a filler: code 6 gives 64 points, code
    // 9 gives 28.
    constexpr std::uint64_t kPoints[10] = {0, 1, 8, 4, 27, 10, 64, 6, 9, 28};
    return family >= 1 && family <= 9 ? kPoints[family] : 0;
}

void launch_mat_modify_hist(const double* in, double* hist, std::int32_t H, std::int32_t k,
                            std::uint64_t n, [[maybe_unused]] GpuStream stream) {
    // An absent variable must stop here: with H = 10 and k = -1, point 1 would write word 9, the
    // last variable of point 0, and point 0 would write ahead of the array.
    if (k == -1) return;
    TERVANE_MAT_STEP_CUDA(mat_modify_hist(in, hist, H, k, n, stream))
    host_launch(n, [&](std::uint64_t i) { modify_hist(i, hist, in, H, k); });
}

void launch_mat_extract_temperature(double* out, const double* hist, std::int32_t H, std::int32_t k,
                                    std::uint64_t n, [[maybe_unused]] GpuStream stream) {
    if (k == -1) return;
    TERVANE_MAT_STEP_CUDA(mat_extract_hist(out, hist, H, k, n, stream))
    host_launch(n, [&](std::uint64_t i) { extract_from_hist(i, out, hist, H, k); });
}

void launch_mat_extract_damage(float* out, const double* hist, std::int32_t H, std::int32_t k,
                               std::uint64_t n, [[maybe_unused]] GpuStream stream) {
    // Without the variable the output keeps its earlier values; it is not zeroed.
    if (k == -1) return;
    TERVANE_MAT_STEP_CUDA(mat_extract_hist(out, hist, H, k, n, stream))
    host_launch(n, [&](std::uint64_t i) { extract_from_hist(i, out, hist, H, k); });
}

void launch_mat_extract_prop_damage(float* out, const double* hist, std::int32_t type,
                                    std::int32_t H, std::int32_t a, std::int32_t b, std::uint64_t n,
                                    [[maybe_unused]] GpuStream stream) {
    // Both indices are required even for the types that read only one of them.
    if (a == -1 || b == -1) return;
    TERVANE_MAT_STEP_CUDA(mat_extract_prop_damage(out, hist, type, H, a, b, n, stream))
    host_launch(n, [&](std::uint64_t i) { extract_prop_damage(i, out, hist, type, H, a, b); });
}

void launch_mat_check_failure(const std::int32_t* point_failed, std::int32_t* status,
                              std::uint64_t ppe, std::uint64_t n, std::uint64_t family) {
    // The second test also guards the division n / ppe below.
    if (family_points(family) == 0 || ppe == 0) return;
    TERVANE_MAT_STEP_CUDA(mat_check_failure(point_failed, status, ppe, n / ppe))
    host_launch(n / ppe, [&](std::uint64_t e) { check_failure(e, point_failed, status, ppe); });
}

void launch_mat_stiff_max(const double* values, double* record, std::int32_t slot,
                          std::uint64_t ppe, std::uint64_t n, std::uint64_t family,
                          GpuStream stream) {
    fold(values, record, slot, ppe, n, family, false, stream);
}

void launch_mat_stiff_min(const double* values, double* record, std::int32_t slot,
                          std::uint64_t ppe, std::uint64_t n, std::uint64_t family,
                          GpuStream stream) {
    fold(values, record, slot, ppe, n, family, true, stream);
}

void mat_eos_poststep(const MatArray& a, const MatParam& p, bool q_from_slot2,
                      [[maybe_unused]] GpuStream stream) {
    // A group without an equation of state leaves its stresses and record as the model left them.
    if (p.eos_id <= 0 || p.points_per_element == 0) return;
#ifdef TERVANE_HAVE_CUDA
    if (cuda_launches()) {
        cuda_launch::mat_eos(a, p, q_from_slot2, stream);
        return;
    }
#endif
    const eos_body::EosRun run = eos_run_of(a);
    host_launch(p.point_count / p.points_per_element, [&](std::uint64_t e) {
        eos_element(a, p, e, a.eos_param_block, a.param_block, q_from_slot2, run);
    });
}

void launch_update_eos(const double* deps, double* dvol, const double* volume, double* eos,
                       std::uint64_t plane, std::uint32_t store, std::uint64_t n,
                       [[maybe_unused]] GpuStream stream) {
    if (n == 0) return;
    TERVANE_MAT_STEP_CUDA(update_eos(deps, dvol, volume, eos, plane, store, n, stream))
    host_launch(n, [&](std::uint64_t i) {
        eos_energy_update(i, deps, dvol, volume, eos, plane, store != 0);
    });
}

void mat_output_poststep(std::int32_t type, const MatArray& a, const MatParam& p,
                         GpuStream stream) {
    const std::int32_t failure = nearest(a.param_block[80]);
    const std::int32_t output = nearest(a.param_block[109]);
    if (p.damage_output != 0 || output == 1) {
        // As the CPU's element results: the plain damage slot without a damage type and for
        // the two concrete models that keep their own damage there.
        const std::int32_t damage_type = nearest(a.param_block[79]);
        // A missing index of the pair falls back to the plain slot, because the two-index
        // extraction would return without writing anything.
        const bool plain = damage_type == 0 || type == 31 || type == 51 ||
                           (type >= 10 && type <= 19) || p.hist_damage_a == -1 ||
                           p.hist_damage_b == -1;
        if (plain)
            launch_mat_extract_damage(a.damage_out, a.history, p.history_count, p.hist_damage,
                                      p.point_count, stream);
        else
            launch_mat_extract_prop_damage(a.damage_out, a.history, damage_type, p.history_count,
                                           p.hist_damage_a, p.hist_damage_b, p.point_count, stream);
    }
    // The host counts a user model's failed points whatever the failure type: the library
    // may fail points itself.
    const bool user = type >= 10 && type <= 19 && a.point_failed != nullptr &&
                      a.element_status != nullptr;
    if (failure > 0 || user)
        launch_mat_check_failure(a.point_failed, a.element_status, p.points_per_element,
                                 p.point_count, p.solid_family);
}

void mat_stiffness_poststep(std::int32_t codes, const MatArray& a, const MatParam& p,
                            GpuStream stream) {
    double* const values[4] = {a.shear_stiffness, a.bulk_stiffness, a.stiffness_2, a.stiffness_3};
    for (std::int32_t slot = 0; slot < 4; ++slot) {
        // Two bits per slot, slot 0 in the highest pair: codes 144 (binary 10 01 00 00) takes the
        // maximum for slot 0, the minimum for slot 1 and leaves slots 2 and 3 alone. A field of 3
        // is skipped like 0.
        const std::int32_t field = (codes >> (6 - 2 * slot)) & 3;
        if (field == 1)
            launch_mat_stiff_min(values[slot], a.stiffness_record, slot, p.points_per_element,
                                 p.point_count, p.solid_family, stream);
        else if (field == 2)
            launch_mat_stiff_max(values[slot], a.stiffness_record, slot, p.points_per_element,
                                 p.point_count, p.solid_family, stream);
    }
}

void launch_user_damage(const std::int32_t* indices, const MatArray& a, const MatParam& p,
                        [[maybe_unused]] GpuStream stream) {
    const std::int32_t H = p.history_count;
    std::int32_t k[7];
    // With H = 10 an index of 12 becomes 9, the last variable, and not absent; -5 becomes -1. With
    // H = 0 every index ends at -1.
    for (int j = 0; j < 7; ++j)
        k[j] = std::max(std::min(indices[j], H - 1), -1);
    ::UserMatProp prop{};
    prop.plastic_strain = k[0];
    prop.plastic_increment = k[1];
    prop.strain_rate = k[2];
    prop.temperature = k[3];
    prop.volumetric_strain = k[4];
    prop.damage = k[5];
    prop.damage2 = k[6];
    // The gate the model declares after its seven indices: the host's step runs only while
    // that variable is above 0, so the device's does too.
    prop.gate = std::max(std::min(indices[7], H - 1), -1);
#ifdef TERVANE_HAVE_CUDA
    if (cuda_launches()) {
        cuda_launch::mat_user_damage(prop, a, p, stream);
        return;
    }
#endif
    const std::uint64_t ppe = p.points_per_element > 0 ? p.points_per_element : 1;
    // One thread, as the CPU user path runs its points.
    for (std::uint64_t e = 0; e < p.point_count / ppe; ++e) {
        // An element already out keeps its stress and history; without a status array every
        // element runs.
        if (a.element_status != nullptr && a.element_status[e] > 0) continue;
        for (std::uint64_t i = e * ppe; i < (e + 1) * ppe; ++i) {
            // The step works on a copy, so nothing it does to the strain reaches the group's
            // array.
            double strain[6];
            std::copy_n(a.strain + 6 * i, 6, strain);
            std::int32_t failed = 0;
            user_material_damage_step(prop, a.param_block, strain, a.stress + 6 * i,
                                      a.history + i * static_cast<std::uint64_t>(H), H,
                                      a.point_data_16 != nullptr ? a.point_data_16[i] : 0.0,
                                      failed);
            // Flags are only raised here, never cleared, so a failure the model itself flagged
            // stays for the element count.
            if (failed != 0 && a.point_failed != nullptr) a.point_failed[i] = 1;
        }
    }
}

} // namespace tervane::gpu
