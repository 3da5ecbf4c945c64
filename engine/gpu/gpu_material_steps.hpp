#pragma once
// The steps every device material model shares around its own update: the temperature and
// history copies, the damage and plastic-strain output, the element failure check and the
// folds of per-point stiffness values into the element's record. The item bodies are written
// once (TV_HD) for the host devices and the CUDA units; the launchers run them on the current
// device.

#include "core/device_callable.hpp"
#include "gpu/gpu_material_records.hpp"
#include "platform/gpu_runtime.hpp"

#include <cstdint>

namespace tervane::gpu {

namespace material_steps {

// Failed points that fail an element of n points: a quarter of them, and at least one.
TV_HD inline std::uint64_t failure_threshold(std::uint64_t n) {
    const std::uint64_t q = n / 4;
    return q > 0 ? q : 1;
}

TV_HD inline void extract_from_hist(std::uint64_t i, float* out, const double* hist, std::int32_t H,
                                    std::int32_t k) {
    out[i] = static_cast<float>(hist[i * static_cast<std::uint64_t>(H) + k]);
}
TV_HD inline void extract_from_hist(std::uint64_t i, double* out, const double* hist,
                                    std::int32_t H, std::int32_t k) {
    out[i] = hist[i * static_cast<std::uint64_t>(H) + k];
}
TV_HD inline void modify_hist(std::uint64_t i, double* hist, const double* in, std::int32_t H,
                              std::int32_t k) {
    hist[i * static_cast<std::uint64_t>(H) + k] = in[i];
}

// The output damage of one point by damage type, as the element results give it on the CPU:
// the larger of the two values for the types that keep two damage measures (2, 12, 18), the
// second for the brittle type, else the first, at most 1.
TV_HD inline void extract_prop_damage(std::uint64_t i, float* out, const double* hist,
                                      std::int32_t type, std::int32_t H, std::int32_t a,
                                      std::int32_t b) {
    const double* h = hist + i * static_cast<std::uint64_t>(H);
    double v = h[a];
    if (type == 2 || type == 12 || type == 18)
        v = h[a] > h[b] ? h[a] : h[b];
    else if (type == 8)
        v = h[b];
    out[i] = static_cast<float>(v < 1.0 ? v : 1.0);
}

// Element e of n points: flag 4 (material failure) with enough failed points, else 0; an
// element already out keeps its flag.
TV_HD inline void check_failure(std::uint64_t e, const std::int32_t* point_failed,
                                std::int32_t* status, std::uint64_t n) {
    if (status[e] > 0) return;
    std::uint64_t count = 0;
    for (std::uint64_t p = 0; p < n; ++p)
        count += point_failed[e * n + p] != 0 ? 1 : 0;
    status[e] = count >= failure_threshold(n) ? 4 : 0;
}

// Element e's smallest (minimum) or largest value over its n points into slot s of its record.
TV_HD inline void stiff_fold(std::uint64_t e, const double* values, double* record,
                             std::int32_t slot, std::uint64_t n, bool minimum) {
    double v = values[e * n];
    for (std::uint64_t p = 1; p < n; ++p) {
        const double x = values[e * n + p];
        if (minimum ? x < v : x > v) v = x;
    }
    record[6 * e + static_cast<std::uint64_t>(slot)] = v;
}

} // namespace material_steps

using platform::GpuStream;

// Points of elements per family code (1 to 9); 0 for another code.
std::uint64_t family_points(std::uint64_t family);

void launch_mat_modify_hist(const double* in, double* hist, std::int32_t H, std::int32_t k,
                            std::uint64_t n, GpuStream stream);
void launch_mat_extract_temperature(double* out, const double* hist, std::int32_t H, std::int32_t k,
                                    std::uint64_t n, GpuStream stream);
void launch_mat_extract_damage(float* out, const double* hist, std::int32_t H, std::int32_t k,
                               std::uint64_t n, GpuStream stream);
void launch_mat_extract_prop_damage(float* out, const double* hist, std::int32_t type,
                                    std::int32_t H, std::int32_t a, std::int32_t b, std::uint64_t n,
                                    GpuStream stream);
void launch_mat_check_failure(const std::int32_t* point_failed, std::int32_t* status,
                              std::uint64_t points_per_element, std::uint64_t n,
                              std::uint64_t family);
void launch_mat_stiff_max(const double* values, double* record, std::int32_t slot,
                          std::uint64_t points_per_element, std::uint64_t n, std::uint64_t family,
                          GpuStream stream);
void launch_mat_stiff_min(const double* values, double* record, std::int32_t slot,
                          std::uint64_t points_per_element, std::uint64_t n, std::uint64_t family,
                          GpuStream stream);

// The equation of state of a group after its model, as the CPU loop runs it: per element, the
// mean stress of every point from the part's equation of state, the element's largest tangent
// bulk modulus into slot 1 of its record and the viscous term into slot 2 (starting from slot
// 2's value when q_from_slot2). Volumes: point_data_16 current, point_data_17 initial; the
// element's viscosity length from element_scalar. On a CUDA device the same point bodies run
// one thread per element on the group's stream.
void mat_eos_poststep(const MatArray& a, const MatParam& p, bool q_from_slot2,
                      GpuStream stream = nullptr);

// The energy update of the n points of an element module that has groups with an equation of
// state (eos: pressure of point i at i, its energy at plane + i): E -= 0.5 p V dv per point,
// dv the trace of its strain increment, on every point whatever its element's status. Run with
// store 1 before the groups' updates (the pressure of the step before; each point's dv is kept
// in dvol as well) and with store 0 after them (the new pressure).
void launch_update_eos(const double* deps, double* dvol, const double* volume, double* eos,
                       std::uint64_t plane, std::uint32_t store, std::uint64_t n,
                       GpuStream stream = nullptr);

// The registry's steps of one group.
void mat_output_poststep(std::int32_t type, const MatArray& a, const MatParam& p, GpuStream stream);
void mat_stiffness_poststep(std::int32_t codes, const MatArray& a, const MatParam& p,
                            GpuStream stream);

// The damage step of a user model's group after the model (damage type in slot 80 not 0):
// per point in the computation, the CPU user path's damage evaluator with the seven history
// indices the model declares (plastic strain, its increment, rate, temperature, volumetric
// strain, D, D2; each clamped to -1 .. H - 1, -1 absent) and the gate after them (indices[7]:
// the step runs only while that variable is above 0). Failed points get their flag.
void launch_user_damage(const std::int32_t* indices, const MatArray& a, const MatParam& p,
                        GpuStream stream);

} // namespace tervane::gpu
