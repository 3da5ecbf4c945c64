#include "model/element_measures.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

double lode_parameter(double* s) {
    const double m = (s[0] + s[1] + s[2]) * 0.3333333333333333;
    for (int i = 0; i < 3; ++i)
        s[i] -= m;
    const double q = std::sqrt(1.5 * (s[0] * s[0] + s[1] * s[1] + s[2] * s[2]));
    // Round-off can push the ratio just past 1 for uniaxial states, where arccos has no value.
    const double x = q > 0.0 ? std::clamp(13.5 * s[0] * s[1] * s[2] / (q * q * q), -1.0, 1.0) : 0.0;
    return std::clamp(1.0 - 0.63622 * std::acos(x), -1.0, 1.0);
}

} // namespace tervane
