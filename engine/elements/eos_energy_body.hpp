#pragma once
// The equation-of-state energy of one point, shared by the host correction and the element
// modules: the point's volume change takes half of the mean pressure's work with the pressure
// it holds. Run once before the stress update (the pressure of the step before) and once after
// it (the new pressure), the pair books -0.5 (p_old + p_new) V dv.

#include "core/device_callable.hpp"

#include <cstdint>

namespace tervane {

// deps: 6 per point; eosdata: the pressure of point i at [i], its energy at [plane + i];
// returns the volume change deps_xx + deps_yy + deps_zz.
TV_HD inline double eos_energy_point(const double* deps, const double* volume, double* eosdata,
                                     std::int64_t plane, std::int64_t i) {
    const double* d = deps + 6 * i;
    const double dv = d[0] + d[1] + d[2];
    eosdata[plane + i] -= 0.5 * eosdata[i] * dv * volume[i];
    return dv;
}

} // namespace tervane
