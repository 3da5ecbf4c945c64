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

// cos(a / 3) and sin(a / 3) of a = acos(r) within a few units in the last place: the cube root
// of r + i sqrt(1 - r^2) in the first sixth of the circle, by one Halley step from the start
// within 1e-8 (the error is cubed). Well
// conditioned everywhere, as the root has modulus 1.
[[gnu::always_inline]] inline void trisect(double r, double& cosine, double& sine) {
    const double w = std::sqrt((1.0 - r) * (1.0 + r));
    double zr, zi;
    thirdOfArcCosineNear(r, zr, zi);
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
    return {volumetric, float(std::sqrt(effectiveStrainSquare(t)))};
}

} // namespace trv_output
