#pragma once
// Scalar measures of the symmetric tensors kept per integration point (order xx, yy, zz, xy,
// yz, zx, single precision). Stress carries true shear; stored strains and strain increments
// carry engineering shear. The precisions are fixed so that the database values do not depend
// on the order of operations chosen by the compiler.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>

namespace trv_output {

using Tensor6 = std::array<float, 6>;

// A measure: six components and an integer argument (only principalValue reads it).
using Measure = std::function<float(const Tensor6&, std::int32_t)>;

inline constexpr float kThirdF = 0.33333334f; // single precision nearest to 1/3

float pressure(const Tensor6& t, std::int32_t = 0);
float effectiveStress(const Tensor6& t, std::int32_t = 0);
// effectiveStress with the sign of the mean stress (a mean that is not a number: negative).
float signedEffectiveStress(const Tensor6& t, std::int32_t = 0);
// Steps up to this stand for "no step yet": the extra state 0 of a continued run has step 0,
// and the state at the start of a fresh run the time loop's starting value 1e-20, over which
// the round-off increments of the set-up would read as rates of thousands per second.
inline constexpr double kNoStepYet = 1.0e-19;
// Effective rate of an engineering-shear strain increment over dt; 0 without a step.
float effectiveStrainRate(const Tensor6& increment, double dt);
// The measure object of effectiveStrainRate; reads dt when called.
Measure effectiveStrainRateMeasure(const float& dt);
// Principal value k: 0 largest, 1 middle, 2 smallest.
float principalValue(const Tensor6& t, std::int32_t k);
std::array<float, 3> principalValues(const Tensor6& t);
// The same values through the library's arc cosine, cosine and sine (principalValues gives
// its bits and falls back on it where it cannot be sure of them).
std::array<float, 3> principalValuesByLibrary(const Tensor6& t);

// What the principal values are made of: the mean `third`, the spread s (the deviatoric values
// are 2 s cos(a / 3 + 2 pi k / 3), a = acos(r)) and r in [-1, 1]; spread is false where the three
// are taken as equal (then each is the mean).
struct PrincipalSpread {
    double third, s, r;
    bool spread;
};
inline PrincipalSpread principalSpread(const Tensor6& t) {
    const float i1 = t[0] + t[1] + t[2];
    const double g = -double(i1);
    const double i2 = double(t[0] * t[1]) + double(t[1] * t[2]) + double(t[2] * t[0]) -
                      (double(t[3]) * t[3] + double(t[4]) * t[4] + double(t[5]) * t[5]);
    const double q = std::min(-g * g / 9.0 + i2 / 3.0, 0.0);
    const double third = double(i1) / 3.0;
    if (!(q < -1e-50)) return {third, 0.0, 0.0, false};
    const double i3 = double(t[0] * t[1] * t[2]) + 2.0 * double(t[3]) * t[4] * t[5] -
                      double(t[0]) * t[4] * t[4] - double(t[1]) * t[5] * t[5] -
                      double(t[2]) * t[3] * t[3];
    const double I1 = i1;
    double r = (i3 / 2.0 + I1 * I1 * I1 / 27.0 - I1 * i2 / 6.0) / std::sqrt(-q * q * q);
    r = std::clamp(r, -1.0, 1.0);
    return {third, std::sqrt(-q), r, true};
}

// cos(a / 3) and sin(a / 3) of a = acos(r), r in [-1, 1], within 1e-8 (without the library's
// trigonometry): an arc cosine within 2.2e-8, a third of it, and short series (the terms left
// out below 3e-10), each summed in pairs, which wait less.
inline void thirdOfArcCosineNear(double r, double& cosine, double& sine) {
    const double x = std::fabs(r), x2 = x * x, x4 = x2 * x2;
    const double p =
        (1.5707963050 + x * -0.2145988016) + x2 * (0.0889789874 + x * -0.0501743046) +
        x4 * ((0.0308918810 + x * -0.0170881256) + x2 * (0.0066700901 + x * -0.0012624911));
    const double root = std::sqrt(1.0 - x) * (1.0 / 3.0);
    const double t = r < 0.0 ? 1.0471975511965976 - root * p : root * p;
    const double t2 = t * t, t4 = t2 * t2, t8 = t4 * t4;
    cosine = (1.0 + t2 * (-1.0 / 2)) + t4 * (1.0 / 24 + t2 * (-1.0 / 720)) +
             t8 * ((1.0 / 40320 + t2 * (-1.0 / 3628800)) + t4 * (1.0 / 479001600));
    sine = t * ((1.0 + t2 * (-1.0 / 6)) + t4 * (1.0 / 120 + t2 * (-1.0 / 5040)) +
                t8 * (1.0 / 362880 + t2 * (-1.0 / 39916800)));
}

inline constexpr int kStressMeasureCount = 12;
// Pressure, effective stress, principal values 1-3, deviatoric principal values 1-3, maximum
// shear, triaxiality, normalised Lode angle, Lode angle in degrees.
std::array<float, kStressMeasureCount> stressMeasures(const Tensor6& t);

// Volumetric strain and effective strain of a tensor-shear strain.
std::array<float, 2> strainMeasures(const Tensor6& t);
// What the effective strain is the square root of.
inline double effectiveStrainSquare(const Tensor6& t) {
    const double m = (double(t[0]) + double(t[1]) + double(t[2])) / 3.0;
    const double exx = t[0] - m, eyy = t[1] - m, ezz = t[2] - m;
    const double shear = double(t[3]) * t[3] + double(t[4]) * t[4] + double(t[5]) * t[5];
    return (2.0 / 3.0) * (exx * exx + eyy * eyy + ezz * ezz + 2.0 * shear);
}

} // namespace trv_output
