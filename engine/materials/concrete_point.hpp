#pragma once
// What the point updates of the concrete models share, callable on a device: the two common
// slots they read (those of materials/material_blocks.hpp, which a device unit cannot include)
// and the invariants of a deviator the Lode factors need.

#include "core/device_callable.hpp"
#include "core/vector_tensor.hpp"

#include <cstdint>

namespace tervane::concrete {

namespace point_slot {
inline constexpr std::int32_t kDensity = 1;
inline constexpr std::int32_t kShearModulus = 197;
} // namespace point_slot

// What the Lode factors need of a deviator s (tensor shear): the sum of its squared principal
// values, s:s, and their product, det s, without solving for the values.
struct DeviatorInvariants {
    double squares, product;
};
TV_HD inline DeviatorInvariants deviator_invariants(const double* s) {
    return {s[0] * s[0] + s[1] * s[1] + s[2] * s[2] +
                2.0 * (s[3] * s[3] + s[4] * s[4] + s[5] * s[5]),
            sym3_det(s)};
}

} // namespace tervane::concrete
