#pragma once
// Distance in representable doubles between two finite values of the same sign: the measure of
// the inline kernels' agreement with the library's functions.

#include <bit>
#include <cstdint>

namespace tervane::testing {

inline std::int64_t ulps_apart(double a, double b) {
    const auto ia = std::bit_cast<std::int64_t>(a), ib = std::bit_cast<std::int64_t>(b);
    return ia > ib ? ia - ib : ib - ia;
}

} // namespace tervane::testing
