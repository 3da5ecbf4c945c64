#include "output/tensor_measures.hpp"

#include <algorithm>
#include <cmath>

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

std::array<float, 3> principalValues(const Tensor6& t) {
    const float i1 = t[0] + t[1] + t[2];
    const double g = -double(i1);
    const double i2 = double(t[0] * t[1]) + double(t[1] * t[2]) + double(t[2] * t[0]) -
                      (double(t[3]) * t[3] + double(t[4]) * t[4] + double(t[5]) * t[5]);
    const double q = std::min(-g * g / 9.0 + i2 / 3.0, 0.0);
    const double third = double(i1) / 3.0;
    if (!(q < -1e-50)) return {float(third), float(third), float(third)};
    const double i3 = double(t[0] * t[1] * t[2]) + 2.0 * double(t[3]) * t[4] * t[5] -
                      double(t[0]) * t[4] * t[4] - double(t[1]) * t[5] * t[5] -
                      double(t[2]) * t[3] * t[3];
    const double I1 = i1;
    double r = (i3 / 2.0 + I1 * I1 * I1 / 27.0 - I1 * i2 / 6.0) / std::sqrt(-q * q * q);
    r = std::clamp(r, -1.0, 1.0);
    const double theta = std::acos(r) / 3.0;
    const double s = std::sqrt(-q);
    const double c = s * std::cos(theta);
    const double sn = std::sqrt(3.0) * s * std::sin(theta);
    return {float(third + 2.0 * c), float(third - c + sn), float(third - c - sn)};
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
