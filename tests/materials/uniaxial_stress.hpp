#pragma once
// One step of uniaxial stress along x on a point driver: the axial strain increment is given
// and the equal lateral increment is found by secant steps on copies of the point, so that
// the lateral stress stays zero.

#include "point_driver.hpp"

#include <cmath>

namespace materialtest {

// tolerance: the lateral stress accepted, in stress units.
template <class Driver>
void uniaxial_stress_step(Driver& point, double dx, double dt, double tolerance) {
    const auto lateral_stress = [&](double dl) {
        Driver trial = point;
        trial.step({dx, dl, dl, 0, 0, 0}, dt);
        return trial.stress[1];
    };
    double a = -0.2 * dx, b = 0.0, fa = lateral_stress(a), fb = lateral_stress(b);
    for (int n = 0; n < 50 && std::abs(fb) > tolerance && fa != fb; ++n) {
        const double c = b - fb * (b - a) / (fb - fa);
        a = b;
        fa = fb;
        b = c;
        fb = lateral_stress(b);
    }
    point.step({dx, b, b, 0, 0, 0}, dt);
}

} // namespace materialtest
