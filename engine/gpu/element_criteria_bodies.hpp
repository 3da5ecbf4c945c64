#pragma once
// The per-element bodies of an element module's stress-update loop around the material
// models, over plain records of device addresses: one erosion criterion of a block (the host
// criteria's own per-point tests), the stress of the elements put out cleared, and the
// hand-over code of an element that its failed points put out. The host-device launchers and
// the CUDA unit run the same bodies.

#include "core/device_callable.hpp"
#include "elements/erosion_bodies.hpp"

#include <cstdint>

namespace tervane::gpu {

enum class Criterion : std::int32_t {
    strain,     // effective deviatoric strain against limit
    volumetric, // |volumetric strain| above limit
    history,    // history variable `variable` at or above limit
    increment,  // a strain increment NaN or above limit in absolute value
    clear       // the stress of every element with a code set to zero
};

// One criterion over one block's elements [first, first + elements).
struct CriteriaArrays {
    Criterion criterion = Criterion::strain;
    std::uint64_t first = 0, elements = 0;
    std::int32_t points = 0;
    double limit = 0.0;
    std::int32_t code = 0;
    std::int32_t* codes = nullptr;
    const double* strain = nullptr;
    const double* deps = nullptr;
    const double* history = nullptr; // the block's, from its first element
    std::int64_t stride = 0;         // history reals per point
    std::int32_t variable = 0;
    double* stress = nullptr;
};

// The points' failure flags of one block after its material update.
struct PointFailureArrays {
    std::uint64_t first = 0, elements = 0;
    std::uint64_t points = 0;
    std::int32_t materialFailure = 0; // the code the models set
    std::int32_t handedOver = 1;      // the code the host update gives such an element
    const std::int32_t* before = nullptr; // the codes before the updates, from element 0
    const std::int32_t* flags = nullptr;  // per point
    std::int32_t* codes = nullptr;
};

namespace criteria {

// An element already carrying a code is not looked at again, so its first code stays.
TV_HD inline void element(std::uint64_t k, const CriteriaArrays& a) {
    const std::uint64_t e = a.first + k;
    const std::uint64_t P = static_cast<std::uint64_t>(a.points);
    if (a.criterion == Criterion::clear) {
        if (a.codes[e] != 0)
            for (std::uint64_t i = 6 * P * e; i < 6 * P * (e + 1); ++i)
                a.stress[i] = 0.0;
        return;
    }
    if (a.codes[e] != 0) return;
    const double limit = a.limit;
    const std::int32_t code = a.code;
    switch (a.criterion) {
    case Criterion::strain: {
        const double limit2 = limit * limit;
        a.codes[e] = element_erosion_code(a.strain + 6 * P * e, a.points, [&](const double* s) {
            return strain_erosion_code(s, limit2, code);
        });
        break;
    }
    case Criterion::volumetric:
        a.codes[e] = element_erosion_code(a.strain + 6 * P * e, a.points, [&](const double* s) {
            return volumetric_erosion_code(s, limit, code);
        });
        break;
    case Criterion::history: {
        const auto p = static_cast<std::int64_t>(k * P);
        a.codes[e] = history_erosion_code(a.history + p * a.stride + a.variable, a.stride,
                                          a.points, limit, code);
        break;
    }
    default:
        a.codes[e] = increments_within(a.deps + 6 * P * e, 6 * a.points, limit) ? 0 : code;
        break;
    }
}

// An element the models put out (materialFailure) with at least a quarter of its points (one
// at least) failed gets the host update's hand-over code; a code set before the updates stays.
TV_HD inline void point_failure(std::uint64_t k, const PointFailureArrays& a) {
    const std::uint64_t e = a.first + k;
    if (a.before[e] != 0 || a.codes[e] != a.materialFailure) return;
    std::uint64_t failed = 0;
    for (std::uint64_t q = 0; q < a.points; ++q)
        failed += a.flags[e * a.points + q] != 0 ? 1 : 0;
    const std::uint64_t quarter = a.points / 4;
    if (failed >= (quarter > 1 ? quarter : 1)) a.codes[e] = a.handedOver;
}

} // namespace criteria

// Host devices run the bodies on the *SMP threads, the CUDA backend one element per thread.
// Each checks its launch under the label given.
void launch_element_criterion(const CriteriaArrays& a, const char* label);
void launch_point_failure(const PointFailureArrays& a);

} // namespace tervane::gpu
