#pragma once
// The point update of the fluid model (type 8), written once for the CPU loop and the device
// units (mat_fluid.hpp gives the slots and the history); dt is the time step.

#include "core/device_callable.hpp"
#include "materials/mat_fluid.hpp"

#include <cmath>

namespace tervane::fluid_body {

namespace fh = fluid_history;

// Below this the time step is taken as none: no viscous stress.
inline constexpr double kSmallStep = 1e-20;

enum FluidSlot : int {
    kBulkInput = 2,
    kViscosity = 3,
    kCutoff = 4,
    kShearInput = 7,
    kExpansion = 71,
    kTref = 75,
    kShear = 197,
    kBulk = 198,
};

TV_HD inline double slot(const double* P, int k) {
    return P[k - 1];
}

TV_HD inline void point(const double* strain, const double* deps, double* stress, const double* h,
                        const double* P, double dt) {
    const double mu = slot(P, kViscosity);
    if (mu != 0.0 && dt > kSmallStep) {
        for (int i = 0; i < 3; ++i) {
            stress[i] = mu * deps[i] / dt;
            stress[i + 3] = 0.5 * mu * deps[i + 3] / dt;
        }
    } else {
        for (int i = 0; i < 6; ++i)
            stress[i] = 0.0;
    }
    const double volumetric = strain[0] + strain[1] + strain[2];
    if (const double Ga = slot(P, kShear); Ga != 0.0) {
        const double em = volumetric / 3.0;
        for (int i = 0; i < 3; ++i) {
            stress[i] += 2.0 * Ga * (strain[i] - em);
            stress[i + 3] += Ga * strain[i + 3];
        }
    }
    double p = slot(P, kBulk) * (slot(P, kExpansion) * (h[fh::kTemperature - 1] - slot(P, kTref)) -
                                 h[fh::kVolumeOffset - 1] - volumetric);
    if (const double cut = slot(P, kCutoff); cut != 0.0) p = std::fmax(p, cut);
    for (int i = 0; i < 3; ++i)
        stress[i] -= p;
}

} // namespace tervane::fluid_body
