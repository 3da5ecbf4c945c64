#pragma once
// Integer switches and curve numbers held in parameter slots, rounded as std::lround rounds
// (halves away from zero) but inline: point updates read a dozen of them per call, and the
// library call costs more than the rest of an elastic point's arithmetic.

#include "core/device_callable.hpp"
#include <cmath>
#include <cstdint>

namespace tervane {

TV_HD inline std::int32_t slot_integer(double x) {
    if (x == 0.0) return 0; // most switches are off
    if (!(std::abs(x) < 2147483647.0)) return static_cast<std::int32_t>(std::lround(x));
    const auto i = static_cast<std::int32_t>(x);        // towards zero
    const double fraction = x - static_cast<double>(i); // exact below 2^31
    return fraction >= 0.5 ? i + 1 : fraction <= -0.5 ? i - 1 : i;
}

} // namespace tervane
