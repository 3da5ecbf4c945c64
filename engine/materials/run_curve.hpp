#pragma once
// The curve lookup a point body shared with the device units is handed on the CPU: the run's
// evaluator (curve_value). A device unit hands the body a lookup over its copy of the curve
// table instead.

#include "model/curves.hpp"

#include <cstdint>

namespace tervane {

struct RunCurve {
    double operator()(std::int32_t n, double x) const { return curve_value(n, x); }
    // The abscissa x at which curve n reaches y (x holds the start of a function's search) and
    // the slope there.
    double inverse(std::int32_t n, double y, double step, std::int32_t context, double& x) const {
        return curve_inverse(n, y, step, context, x);
    }
};

} // namespace tervane
