#pragma once
// The JWL equation of state of the explosive models (types 46 and 71), callable on the host
// and in the device units.

#include "core/device_callable.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

// JWL pressure A (1 - w/(R1 V)) exp(-R1 V) + B (1 - w/(R2 V)) exp(-R2 V) + w e, with e the
// energy per unit current volume; may be negative.
TV_HD inline double jwl_eos_pressure(double A, double B, double R1, double R2, double w, double V,
                                     double e) {
    return A * (1.0 - w / (R1 * V)) * std::exp(-R1 * V) +
           B * (1.0 - w / (R2 * V)) * std::exp(-R2 * V) + w * e;
}

// JWL stiffness max(0, w (e + p) + A exp(-R1 V) (R1 - w/V - w/(R1 V^2))
//                                 + B exp(-R2 V) (R2 - w/V - w/(R2 V^2))).
TV_HD inline double jwl_stiffness(double A, double B, double R1, double R2, double w, double V,
                                  double p, double e) {
    const double k = w * (e + p) + A * std::exp(-R1 * V) * (R1 - w / V - w / (R1 * V * V)) +
                     B * std::exp(-R2 * V) * (R2 - w / V - w / (R2 * V * V));
    return std::max(0.0, k);
}

} // namespace tervane
