/*
 * Evaluates closed-form wave and buried-charge formulas at one loaded point, from an argument list
 * and the caller's context array. The three wave functions share one helper for phase and surface
 * height, so they agree on where the water ends. The charge model keeps no history between calls,
 * but it reads the current unit factors and sets the impulse switch.
 */
#include "functions/load_models.hpp"

#include "core/messages.hpp"
#include "core/units.hpp"
#include "functions/expression_parser.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr std::int32_t kFunctionKeyword = 76;
constexpr std::int32_t kMsgMineDryUnits = 81;

// Arguments that were not given read as 0.
double arg(const double* a, std::int32_t n, std::int32_t i) {
    return i < n ? a[i] : 0.0;
}

struct Wave {
    double k, omega, theta, eta;
};

Wave wave(double L, double H, double x, double g, double t) {
    // A wave of no length has no wave number, as the language divides by 0.
    const double k = L != 0.0 ? kTwoPi / L : 0.0;
    // With L = 100 and g = 9.81, k is 0.0628 and omega 0.785, a period of about 8 time units.
    const double omega = std::sqrt(g * k);
    const double theta = k * x - omega * t;
    return {k, omega, theta, H / 2.0 * std::sin(theta)};
}

} // namespace

double airy_elevation(const double* a, std::int32_t n, const double* context) {
    return wave(arg(a, n, 0), arg(a, n, 1), arg(a, n, 2), arg(a, n, 3), context[165]).eta;
}

double airy_velocity(const double* a, std::int32_t n, const double* context) {
    const double H = arg(a, n, 1), z = arg(a, n, 3);
    const Wave w = wave(arg(a, n, 0), H, arg(a, n, 2), arg(a, n, 4), context[165]);
    // z is measured from the mean water level, where the surface height is 0, so a point in a
    // trough can be dry although its z is negative.
    if (z > w.eta) return 0.0;
    return std::exp(w.k * z) * H / 2.0 * w.omega * std::cos(w.theta);
}

double airy_normal_velocity(const double* a, std::int32_t n, const double* context) {
    const double H = arg(a, n, 1), z = arg(a, n, 3);
    const Wave w = wave(arg(a, n, 0), H, arg(a, n, 2), arg(a, n, 4), context[165]);
    if (z > w.eta) return 0.0;
    const double u = std::exp(w.k * z) * H / 2.0 * w.omega * std::cos(w.theta);
    // The wave contributes horizontal velocity along x only, so it is subtracted from that
    // component before projecting onto the normal.
    return (context[155] - u) * context[159] + context[156] * context[160] +
           context[157] * context[161];
}

double mine_dry_load(const double* a, std::int32_t n, const double* context) {
    // Set before any early return, so even a call that yields 0 switches it.
    impulse_intensity_switch = 2;
    if (current_unit_system == 0) {
        msg_error(kFunctionKeyword, 0, 0, 0, kMsgMineDryUnits, 1);
        return 0.0;
    }
    const double mass = arg(a, n, 0), zs = arg(a, n, 4);
    // An absent b must be 1 rather than 0, because it is a divisor below.
    const double b = n >= 6 ? a[5] : 1.0;
    const double Lf = current_unit_factors[1], Tf = current_unit_factors[2];
    const double Pf = current_unit_factors[4], Vf = current_unit_factors[6];
    const double h = 60000.0 * std::pow(4500000.0 * mass, -1.0 / 3.0) / Tf;
    const double l = std::pow(0.0002984199963975698 * mass, 2.0 / 3.0);
    const double c0 = 2000.0 * Vf;

    const double r[3] = {context[152] - arg(a, n, 1), context[153] - arg(a, n, 2),
                         context[154] - arg(a, n, 3)};
    const double nrm[3] = {context[159], context[160], context[161]};
    const double R = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    // Leaves only downward faces above the charge. It must precede the divisions: r[2] > 0 makes R
    // and u[2] nonzero.
    if (nrm[2] >= 0.0 || r[2] <= 0.0) return 0.0;
    const double u[3] = {r[0] / R, r[1] / R, r[2] / R};
    const double t = context[165];
    const double ta = (R - context[167]) * b / c0;
    const double nu = nrm[0] * u[0] + nrm[1] * u[1] + nrm[2] * u[2];
    // No load before the arrival time ta, nor on a face whose normal points away from the charge.
    if (!(t > ta) || nu > 0.0) return 0.0;

    const double rho = std::sqrt(r[0] * r[0] + r[1] * r[1]) / Lf;
    const double zeta = r[2] / Lf;
    const double D = 1.0 / zeta;
    const double s = (zs - arg(a, n, 3)) / Lf;
    const double alpha = std::max(h / b, 0.2 * c0 / (R * b));
    double E = std::sqrt(7.2e9 * mass * D);
    if (rho != 0.0) {
        const double F = std::pow(zeta, 1.25);
        const double G = std::pow(kPi * l, 0.375);
        const double H1 = 2.2 * s * D;
        const double H2 = s / (std::tanh(std::sqrt(H1) * H1) * G * F);
        const double I = std::pow(std::tanh(0.958899974822998 * rho * H2) / (H2 * rho), 3.25);
        E = E * (0.10518559999999999 * s * D + 0.1352) * I;
    } else {
        E = E * (0.09177443625078201 * s * D + 0.1179620003223419);
    }
    // alpha * exp((ta - t) * alpha) integrates to 1 from arrival onwards, so alpha sets how fast
    // the load decays and E its total. Straight above the charge, a face pointing straight down
    // has a direction factor of 1.
    return nu * nu / (u[2] * u[2]) * alpha * std::exp((ta - t) * alpha) * E * Tf * Pf;
}

} // namespace tervane
