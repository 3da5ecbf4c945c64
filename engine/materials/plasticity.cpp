/*
 * Brings a trial stress back to the yield surface and books the plastic strain increment, in two
 * families. The first scales the whole stress tensor by one factor, while the Hosford functions
 * work on principal values and then rebuild the tensor. For Hosford, the stress evaluation comes
 * first, because both returns need its principal values and equivalent stress for the same tensor,
 * and the rate-dependent one also its trial increment. The two rate-dependent returns search for a
 * strain rate consistent with the strength it produces, using a shared bracket; the caller's rate
 * is both starting guess and result.
 */
#include "materials/plasticity.hpp"

#include "core/vector_tensor.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

using plasticity_rate::kRatePassLimit;
using plasticity_rate::kRateTolerance;

// x^a for an integer a >= 0 by repeated squaring; a negative x keeps its sign for odd a.
double int_power(double x, std::int32_t a) {
    double result = 1.0;
    double base = x;
    // For a = 5 (binary 101) the result picks up x and then x^4; a = 0 skips the loop and gives 1.
    for (std::int32_t k = a; k > 0; k >>= 1) {
        if ((k & 1) != 0) result *= base;
        base *= base;
    }
    return result;
}

// Scaled by the largest difference so that large exponents do not overflow.
double hosford_value(std::int32_t a, const double* p) {
    const double d[3] = {std::fabs(p[0] - p[1]), std::fabs(p[1] - p[2]), std::fabs(p[2] - p[0])};
    const double big = std::fmax(d[0], std::fmax(d[1], d[2]));
    // Three equal principal values would otherwise give 0/0 in the scaling below.
    if (big == 0.0) return 0.0;
    const double sum =
        int_power(d[0] / big, a) + int_power(d[1] / big, a) + int_power(d[2] / big, a);
    // Uniaxial values (300, 0, 0) have differences 300, 0, 300, so the sum is 2 and the result 300
    // for any positive a.
    return big * std::pow(0.5 * sum, 1.0 / a);
}

// Flow direction in principal space: the gradient of the Hosford stress at p, scaled by q_h.
// Its components sum to zero, so a return along it keeps the deviator deviatoric.
void hosford_direction(std::int32_t a, double q_h, const double* p, double* n) {
    const double x[3] = {(p[0] - p[1]) / q_h, (p[1] - p[2]) / q_h, (p[2] - p[0]) / q_h};
    double t[3];
    double sum = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double xa = int_power(x[i], a);
        // This is x^(a-1) got by division, so a zero difference needs its own branch. With a = 8,
        // p = (300, 0, 0) and q_h = 300, t is (1, 0, -1), the sum 2 and n (1, -0.5, -0.5).
        t[i] = x[i] != 0.0 ? xa / x[i] : 0.0;
        sum += xa;
    }
    n[0] = (t[0] - t[2]) / sum;
    n[1] = (t[1] - t[0]) / sum;
    n[2] = (t[2] - t[1]) / sum;
}

// s = sum p_i u_i u_i^T with u_i the columns of the principal frame.
void rebuild_from_principal(const double* p, const double* frame, double* s) {
    for (int k = 0; k < 6; ++k)
        s[k] = 0.0;
    for (int i = 0; i < 3; ++i) {
        // Each direction occupies three consecutive entries, and the values in p must keep the
        // order of these directions.
        const double* u = frame + 3 * i;
        s[0] += p[i] * u[0] * u[0];
        s[1] += p[i] * u[1] * u[1];
        s[2] += p[i] * u[2] * u[2];
        s[3] += p[i] * u[0] * u[1];
        s[4] += p[i] * u[1] * u[2];
        s[5] += p[i] * u[2] * u[0];
    }
}

// Narrows [lo, hi] around the rate that the last pass implied.
void bracket_update(double rate, double rate_new, double& lo, double& hi) {
    // A higher rate raises the strength and so lowers the rate it implies, which puts the solution
    // between the two. A guess of 10 that implies 40 narrows the bracket to [10, 40].
    if (rate_new > rate) {
        lo = std::fmax(lo, rate);
        hi = std::fmin(hi, rate_new);
    } else if (rate_new < rate) {
        hi = std::fmin(hi, rate);
        lo = std::fmax(lo, rate_new);
    }
}

} // namespace

void plastic_return_rate(double G, double sigma_y, double sigma_y_star, double& q, double* s,
                         double& ep, double& dep, double P, double C, double D, double dt,
                         double& rate) {
    // A run of rate-too-high passes would otherwise leave the increment of an earlier point.
    dep = 0.0;
    const bool multiplicative = D == 0.0;
    const double r0 = multiplicative ? std::pow(1.0 + rate / C, P) : 1.0;
    double r = r0;
    // The incoming rate may already make the point too strong to yield; the search then restarts
    // from the static strength.
    if (r0 * sigma_y >= q) {
        rate = 0.0;
        r = 1.0;
    }
    double lo = 0.0;
    // Upper bound: the rate if the whole excess over the static yield stress were returned without
    // hardening.
    double hi = (q - sigma_y) / (3.0 * G * dt);
    double ratio = 0.0;
    double f = 0.0;
    double additive = 0.0;
    std::int32_t passes = 0;
    double measure = 0.0;
    do {
        if (!multiplicative && D > 0.0) additive = D * std::pow(rate / C, P);
        const double sigma_d = r * sigma_y + additive;
        if (sigma_d > q) {
            hi = std::fmin(hi, rate);
            // No plastic flow is possible at this rate, so the next guess stays near the lower
            // bound: 0 and 100 give 10. dep, f and ratio keep the values of the last pass that did
            // yield, and the measure of 1 forces another pass.
            rate = 0.9 * lo + 0.1 * hi;
            if (multiplicative) r = std::pow(1.0 + rate / C, P);
            measure = 1.0;
        } else {
            f = q - sigma_d;
            // The strength gain up to sigma_y_star reduces the increment: f = 10 with a gain of 10
            // gives a ratio of 0.5. The floor of 0.5 f caps the ratio at 2 when the material
            // softens.
            const double d = std::fmax(f + r * (sigma_y_star - sigma_y), 0.5 * f);
            ratio = f / d;
            dep = f / (3.0 * G) * ratio;
            const double rate_new = dep / dt;
            bracket_update(rate, rate_new, lo, hi);
            if (multiplicative) {
                measure = std::fabs(std::pow(1.0 + rate_new / C, P) / r - 1.0);
                rate = 0.5 * (lo + hi);
                r = std::pow(1.0 + rate / C, P);
            } else {
                measure = std::fabs(lo / hi - 1.0);
                rate = 0.5 * (lo + hi);
            }
        }
        ++passes;
    } while (measure > kRateTolerance && passes < kRatePassLimit);
    // ratio * f equals 3 G dep, so stress and strain increment stay consistent. If no pass
    // yielded, ratio is still 0, k is 1 and the stress is unchanged.
    const double k = (q - std::fmax(ratio, 0.0) * f) / q;
    q *= k;
    for (int i = 0; i < 6; ++i)
        s[i] *= k;
    ep += dep;
}

void hosford_stress(std::int32_t a, double G, double sigma_y, double& q_h, const double* s,
                    double* principal, double& dep_trial, std::int32_t& yielded) {
    sym3_principal_values(s, principal);
    q_h = hosford_value(a, principal);
    // The small relative margin keeps a point resting on the surface from yielding again through
    // round-off. dep_trial is written only on yielding.
    if (q_h > 1.00001 * sigma_y) {
        yielded = 1;
        dep_trial = (q_h - sigma_y) / (3.0 * G);
    } else {
        yielded = 0;
    }
}

void hosford_return_plain(std::int32_t a, double G, double sigma_y, double H, double& q_h,
                          double* s, double* principal, double& ep, double& dep,
                          std::int32_t& passes) {
    double frame[9];
    sym3_principal_directions(s, principal, frame);
    double n[3];
    hosford_direction(a, q_h, principal, n);
    const double nn = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    const double w = std::sqrt(2.0 / 3.0 * nn);
    // Inverse of how fast the excess f - sigma falls per unit of dl. For n = (1, -0.5, -0.5), nn
    // is 1.5 and w is 1, giving the familiar 1 / (3 G + H).
    const double c = 1.0 / (2.0 * G * nn + H * w);
    double f = q_h;
    double sigma = sigma_y;
    double increment = 0.0;
    passes = 1;
    for (;;) {
        // The direction stays fixed while the surface curves, so one step need not land on it.
        // Later passes correct the remainder, and dl turns negative after an overshoot.
        const double dl = (f - sigma) * c;
        increment += dl * w;
        for (int i = 0; i < 3; ++i)
            principal[i] -= 2.0 * G * dl * n[i];
        f = hosford_value(a, principal);
        sigma = sigma_y + H * increment;
        // A strongly curved surface (large a) can keep the fixed direction from settling;
        // the pass limit ends the return with the last values instead of hanging the run.
        if (std::fabs(f / sigma - 1.0) <= 1e-5 || passes >= kHosfordPassLimit) break;
        ++passes;
    }
    q_h = f;
    dep = increment;
    ep += increment;
    rebuild_from_principal(principal, frame, s);
}

void hosford_return(std::int32_t a, double G, double sigma_y, double H, double& q_h, double* s,
                    double* principal, double dep_trial, double& ep, double& dep, double P,
                    double C, double dt, double& rate, std::int32_t& passes) {
    double frame[9];
    sym3_principal_directions(s, principal, frame);
    double n[3];
    hosford_direction(a, q_h, principal, n);
    const double nn = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    const double w = std::sqrt(2.0 / 3.0 * nn);
    const double c = 1.0 / (2.0 * G * nn + H * w);
    const double r0 = std::pow(1.0 + rate / C, P);
    double r = r0;
    if (r0 * sigma_y >= q_h) {
        rate = 0.0;
        r = 1.0;
    }
    double lo = 0.0;
    double hi = dep_trial / dt;
    double dl = 0.0;
    double increment = 0.0;
    passes = 0;
    for (;;) {
        // A rate that lifts the strength above q_h gives a zero step, hence an implied rate of 0,
        // which pulls the upper bound down to the current guess.
        dl = std::fmax(q_h - r * sigma_y, 0.0) * c;
        increment = dl * w;
        const double rate_new = increment / dt;
        bracket_update(rate, rate_new, lo, hi);
        const double measure = std::fabs(std::pow(1.0 + rate_new / C, P) / r - 1.0);
        rate = 0.5 * (lo + hi);
        ++passes;
        // Leaving before r is updated keeps dl matched to the factor it was computed with, while
        // rate already holds the new bracket midpoint.
        if (!(measure > kRateTolerance && passes < kRatePassLimit)) break;
        r = std::pow(1.0 + rate / C, P);
    }
    dep = increment;
    for (int i = 0; i < 3; ++i)
        principal[i] -= 2.0 * G * dl * n[i];
    // Evaluated again from the returned values, since a straight step to a curved surface need not
    // end exactly at the target strength.
    q_h = hosford_value(a, principal);
    ep += increment;
    rebuild_from_principal(principal, frame, s);
}

} // namespace tervane
