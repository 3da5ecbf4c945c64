#pragma once
// Block copy of the set-up: n consecutive 8-byte values from source to target; a count of 0 or
// less copies nothing.

#include <algorithm>
#include <cstdint>

namespace tervane {

inline void array_copy(const double* source, double* target, std::int64_t n) {
    if (n > 0) std::copy_n(source, n, target);
}

} // namespace tervane
