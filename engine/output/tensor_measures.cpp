#include "output/tensor_measures.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace trv_output {

float pressure(const Tensor6& t, std::int32_t) {
    const float trace = t[0] + t[1] + t[2];
    return trace * -kThirdF;
}

float effectiveStress(const Tensor6& t, std::int32_t) {
    const double m = -(double(t[0]) + double(t[1]) + double(t[2])) / 3.0;
    const double dxx = t[0] + m, dyy = t[1] + m, dzz = t[2] + m;
    const double shear = double(t[3]) * t[3] + double(t[4]) * t[4] + double(t[5]) * t[5];
    return static_cast<float>(std::sqrt(1.5 * (dxx * dxx + dyy * dyy + dzz * dzz + 2.0 * shear)));
}

float signedEffectiveStress(const Tensor6& t, std::int32_t) {
    const float value = effectiveStress(t, 0);
    const float mean = (t[0] + t[1] + t[2]) * kThirdF;
    return mean >= 0.0f ? value : -value;
}

float effectiveStrainRate(const Tensor6& t, double dt) {
    if (!(dt > kNoStepYet)) return 0.0f;
    const double m = (t[0] + t[1] + t[2]) * -kThirdF;
    const double exx = t[0] + m, eyy = t[1] + m, ezz = t[2] + m;
    const double shear = double(t[3]) * t[3] + double(t[4]) * t[4] + double(t[5]) * t[5];
    const double rate =
        std::sqrt((2.0 / 3.0) * (exx * exx + eyy * eyy + ezz * ezz + 0.5 * shear)) / dt;
    return static_cast<float>(rate);
}

Measure effectiveStrainRateMeasure(const float& dt) {
    return [&dt](const Tensor6& t, std::int32_t) { return effectiveStrainRate(t, dt); };
}

namespace {

// cos(a / 3) and sin(a / 3) of a = acos(r), r in [-1, 1]: the cube root of r + i sqrt(1 - r^2)
// in the first sixth of the circle, by one Halley step from a start within 1e-8 (the error
// is cubed). Well conditioned everywhere, as the root has modulus 1.
[[gnu::always_inline]] inline void trisect(double r, double& cosine, double& sine) {
    const double w = std::sqrt((1.0 - r) * (1.0 + r));
    // The start: an arc cosine within 2e-8, a third of it, and short series, each summed in
    // pairs (the step makes up for any rounding of the start, and the pairs wait less).
    const double x = std::fabs(r), x2 = x * x, x4 = x2 * x2;
    const double p = (1.5707963050 + x * -0.2145988016) + x2 * (0.0889789874 + x * -0.0501743046) +
                     x4 * ((0.0308918810 + x * -0.0170881256) +
                           x2 * (0.0066700901 + x * -0.0012624911));
    const double root = std::sqrt(1.0 - x) * (1.0 / 3.0);
    const double t = r < 0.0 ? 1.0471975511965976 - root * p : root * p;
    const double t2 = t * t, t4 = t2 * t2, t8 = t4 * t4;
    const double zr = (1.0 + t2 * (-1.0 / 2)) + t4 * (1.0 / 24 + t2 * (-1.0 / 720)) +
                      t8 * ((1.0 / 40320 + t2 * (-1.0 / 3628800)) + t4 * (1.0 / 479001600));
    const double zi = t * ((1.0 + t2 * (-1.0 / 6)) + t4 * (1.0 / 120 + t2 * (-1.0 / 5040)) +
                           t8 * (1.0 / 362880 + t2 * (-1.0 / 39916800)));
    // z (z^3 + 2u) / (2 z^3 + u) with u = r + i w.
    const double sr = zr * zr - zi * zi, si = 2.0 * zr * zi;
    const double cr = sr * zr - si * zi, ci = sr * zi + si * zr;
    const double nr = cr + 2.0 * r, ni = ci + 2.0 * w;
    const double dr = 2.0 * cr + r, di = 2.0 * ci + w;
    const double qr = nr * dr + ni * di, qi = ni * dr - nr * di;
    const double inv = 1.0 / (dr * dr + di * di);
    cosine = (zr * qr - zi * qi) * inv;
    sine = (zr * qi + zi * qr) * inv;
}

// The single-precision value of v is that of every number within b of it (and a number: the
// library path decides the bits of what is not).
bool settled(double v, double b) {
    const float below = static_cast<float>(v - b), above = static_cast<float>(v + b);
    std::uint32_t x, y;
    std::memcpy(&x, &below, sizeof x);
    std::memcpy(&y, &above, sizeof y);
    return x == y && below == above;
}

} // namespace

void thirdOfArcCosine(double r, double& cosine, double& sine) {
    trisect(r, cosine, sine);
}

PrincipalSpread principalSpread(const Tensor6& t) {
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

std::array<float, 3> principalValuesByLibrary(const Tensor6& t) {
    const PrincipalSpread p = principalSpread(t);
    const double third = p.third, s = p.s;
    if (!p.spread) return {float(third), float(third), float(third)};
    const double theta = std::acos(p.r) / 3.0;
    const double c = s * std::cos(theta);
    const double sn = std::sqrt(3.0) * s * std::sin(theta);
    return {float(third + 2.0 * c), float(third - c + sn), float(third - c - sn)};
}

std::array<float, 3> principalValues(const Tensor6& t) {
    const PrincipalSpread p = principalSpread(t);
    const double third = p.third, s = p.s;
    if (!p.spread) return {float(third), float(third), float(third)};
    // The angle's cosine and sine without the library's trigonometry. The library's path and
    // this one both lie within a few units in the last place of the exact values for the same
    // r, s and third; 2^-44 of their scale is a wide bound on both, so wherever every number
    // within it rounds to one float, that float is the library path's. Elsewhere (about one
    // value in 10^5, and anything not finite) the library path is taken.
    double cosine, sine;
    trisect(p.r, cosine, sine);
    const double c = s * cosine;
    const double sn = std::sqrt(3.0) * s * sine;
    const double v0 = third + 2.0 * c, v1 = third - c + sn, v2 = third - c - sn;
    const double bound = 0x1p-44 * (std::fabs(third) + 4.0 * s);
    if (settled(v0, bound) && settled(v1, bound) && settled(v2, bound))
        return {float(v0), float(v1), float(v2)};
    return principalValuesByLibrary(t);
}

float principalValue(const Tensor6& t, std::int32_t k) {
    const std::array<float, 3> p = principalValues(t);
    return p[static_cast<std::size_t>(std::clamp(k, 0, 2))];
}

std::array<float, kStressMeasureCount> stressMeasures(const Tensor6& t) {
    const std::array<float, 3> l = principalValues(t);
    const double p = -double(l[0] + l[1] + l[2]) * (1.0 / 3.0);
    const double a = l[0] - l[1], b = l[1] - l[2], c = l[2] - l[0];
    const double sq = a * a + b * b + c * c;
    const double j2 = sq / 6.0;
    const double d1 = l[0] + p, d2 = l[1] + p, d3 = l[2] + p;
    double lode = 0.0;
    if (j2 != 0.0) {
        const double x =
            std::clamp(d1 * d3 * (d2 * 2.598076211353316) / (std::sqrt(j2) * j2), -1.0, 1.0);
        lode = std::asin(x) * 19.09859263956068;
    }
    const double se = std::sqrt(sq * 0.5);
    double eta = se == 0.0 ? 0.0 : -p / se;
    if (p == 0.0) eta = 0.0;
    return {float(p),
            float(se),
            l[0],
            l[1],
            l[2],
            float(d1),
            float(d2),
            float(d3),
            (l[0] - l[2]) * 0.5f,
            float(eta),
            float(lode * 0.03333333333333333),
            float(lode)};
}

std::array<float, 2> strainMeasures(const Tensor6& t) {
    const float volumetric = t[0] + t[1] + t[2];
    const double m = (double(t[0]) + double(t[1]) + double(t[2])) / 3.0;
    const double exx = t[0] - m, eyy = t[1] - m, ezz = t[2] - m;
    const double shear = double(t[3]) * t[3] + double(t[4]) * t[4] + double(t[5]) * t[5];
    const double effective =
        std::sqrt((2.0 / 3.0) * (exx * exx + eyy * eyy + ezz * ezz + 2.0 * shear));
    return {volumetric, float(effective)};
}

} // namespace trv_output
