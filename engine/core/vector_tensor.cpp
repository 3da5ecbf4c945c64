#include "core/vector_tensor.hpp"

#include "core/run_state.hpp"
#include "core/named_arrays.hpp"

#include <cmath>
#include <iostream>

namespace tervane {

namespace detail {
void leastsquare_bad_count() {
    std::cout << "Error: leastsquare" << std::endl;
    program_exit_(1);
}
} // namespace detail

void include_vector_apply(double* v, int include_index) {
    if (include_index == 0) return;
    constexpr std::int64_t kRecord = 15;
    if (include_index < 0 || room(ip_transform_rdat) < kRecord * include_index) {
        std::cout << "Error: include transformation " << include_index << " does not exist"
                  << std::endl;
        program_exit_(1);
    }
    const double* m = ptr(ip_transform_rdat) + kRecord * (include_index - 1) + 3;
    vec_transform(v, v, m, 0);
}

void mat3_rotation_axis_angle(const double* r, double* axis, double& angle) {
    auto at = [r](int i, int j) { return r[i + 3 * j]; };
    // Pivot on the largest diagonal entry: it belongs to the largest axis component, whose
    // 2x2 minor of R - I is the best conditioned. (Pivoting on the largest magnitude instead
    // picks a vanishing component for rotations near 180 degrees.)
    int i = 0;
    if (at(1, 1) > at(i, i)) i = 1;
    if (at(2, 2) > at(i, i)) i = 2;
    const int j = (i + 1) % 3, k = (i + 2) % 3;
    double n[3];
    n[i] = 1.0;
    n[j] = 0.0;
    n[k] = 0.0;
    const double a11 = at(j, j) - 1.0, a12 = at(j, k), a21 = at(k, j), a22 = at(k, k) - 1.0;
    const double b1 = -at(j, i), b2 = -at(k, i);
    const double det = a11 * a22 - a12 * a21;
    if (det != 0.0) {
        n[j] = (b1 * a22 - a12 * b2) / det;
        n[k] = (a11 * b2 - a21 * b1) / det;
    }
    double len = 0.0;
    vec_normalize(n, len);

    int small = 0, large = 0;
    for (int m = 1; m < 3; ++m) {
        if (std::fabs(n[m]) < std::fabs(n[small])) small = m;
        if (std::fabs(n[m]) > std::fabs(n[large])) large = m;
    }
    const double nk2 = n[small] * n[small];
    const double cos_raw = (at(small, small) - nk2) / (1.0 - nk2);
    double theta = std::acos(std::fmax(-1.0, std::fmin(1.0, cos_raw)));
    const double one_c = 1.0 - cos_raw;
    double sine = 0.0;
    switch (large) {
    case 0:
        sine = (at(2, 1) - one_c * n[1] * n[2]) / n[0];
        break;
    case 1:
        sine = (at(0, 2) - one_c * n[2] * n[0]) / n[1];
        break;
    default:
        sine = (at(1, 0) - one_c * n[0] * n[1]) / n[2];
        break;
    }
    if (sine < 0.0) theta = -theta;
    axis[0] = n[0];
    axis[1] = n[1];
    axis[2] = n[2];
    angle = theta;
}

double cubic_root_max(double a, double b, double c, double d) {
    constexpr double none = -1.0e20;
    if (a == 0.0) {
        if (b == 0.0) return c == 0.0 ? none : -d / c;
        const double disc = c * c - 4.0 * b * d;
        if (disc < 0.0) return none;
        // Stable pair of roots: q/b and d/q.
        const double q = -0.5 * (c + std::copysign(std::sqrt(disc), c));
        const double r1 = q / b;
        if (q == 0.0) return r1;
        return std::fmax(r1, d / q);
    }
    const double bb = b / a, cc = c / a, dd = d / a;
    const double p3 = (cc - bb * bb / 3.0) / 3.0;
    const double q2 = ((2.0 * bb * bb * bb - 9.0 * bb * cc) / 27.0 + dd) / 2.0;
    const double delta = q2 * q2 + p3 * p3 * p3;
    double x;
    if (delta > 0.0) {
        // One real root (Cardano with real cube roots, which keeps the sign of each term).
        const double sq = std::sqrt(delta);
        x = std::cbrt(-q2 + sq) + std::cbrt(-q2 - sq) - bb / 3.0;
    } else if (p3 == 0.0) {
        x = -bb / 3.0; // triple root
    } else {
        // Three real roots; the first of the trigonometric form is the largest.
        const double rho = std::sqrt(-p3);
        const double cphi = std::fmax(-1.0, std::fmin(1.0, -q2 / (rho * rho * rho)));
        x = 2.0 * rho * std::cos(std::acos(cphi) / 3.0) - bb / 3.0;
    }
    // One Newton step mends the cancellation of the closed forms; kept only when it helps.
    auto f = [&](double t) { return ((t + bb) * t + cc) * t + dd; };
    const double slope = (3.0 * x + 2.0 * bb) * x + cc;
    if (slope != 0.0) {
        const double y = x - f(x) / slope;
        if (std::fabs(f(y)) < std::fabs(f(x))) x = y;
    }
    return x;
}

} // namespace tervane
