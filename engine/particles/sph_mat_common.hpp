#pragma once
// What the per-particle SPH material bodies share, compiled by g++ and by nvcc: the view of
// one particle's entries, the curve lookups handed to the bodies, and the small tensor helpers.
// Kept to C++17 (nvcc reads it too).

#include "core/device_callable.hpp"

#include <cmath>
#include <cstdint>

namespace tervane::sph_models {

// One particle's entries. Component c of the stress at stress[c * ss], of the deviatoric strain
// increment at de[c * ds], history slot k at hist[k * hs]: the host step keeps stresses six per
// particle (stride 1), the device stage component-major (stride S); the history is
// component-major on both.
struct Item {
    float* stress;
    std::int64_t ss;
    const float* de;
    std::int64_t ds;
    float* pressure;
    float dv; // volumetric strain increment of the step
    float* hist;
    std::int64_t hs;
    float radius;         // w of the position record
    float* aux = nullptr; // the fluid's accumulated deviatoric strain, component c at aux[c * as]
    std::int64_t as = 1;
    TV_HD float& h(int k) const { return hist[k * hs]; }
    TV_HD float& s(int c) const { return stress[c * ss]; }
    TV_HD float e(int c) const { return de[c * ds]; }
};

// A body's answer: whether the particle is to be switched off (failure by erosion).
struct Outcome {
    bool switch_off = false;
};

// A curve lookup that is never called (models without curves).
struct NoCurve {
    TV_HD double operator()(std::int32_t, double) const { return 0.0; }
};

TV_HD inline float fmin_(float a, float b) {
    return b < a ? b : a;
}
TV_HD inline float fmax_(float a, float b) {
    return a < b ? b : a;
}
TV_HD inline double dmin_(double a, double b) {
    return b < a ? b : a;
}
TV_HD inline double dmax_(double a, double b) {
    return a < b ? b : a;
}

// Trial deviatoric stress s = stress + 2G de, optionally with the mean of the normals removed.
TV_HD inline void trial(const Item& it, float G, float* s, bool project) {
    for (int k = 0; k < 6; ++k)
        s[k] = it.s(k) + 2.0f * G * it.e(k);
    if (project) {
        const float m = (s[0] + s[1] + s[2]) / 3.0f;
        for (int k = 0; k < 3; ++k)
            s[k] -= m;
    }
}

// Von Mises stress (double root).
TV_HD inline float mises(const float* s) {
    const double n = double(s[0]) * s[0] + double(s[1]) * s[1] + double(s[2]) * s[2];
    const double t = double(s[3]) * s[3] + double(s[4]) * s[4] + double(s[5]) * s[5];
    return static_cast<float>(std::sqrt(1.5 * n + 3.0 * t));
}

// Equivalent deviatoric strain increment sqrt(2/3 (normals² + 2 shears²)) (double).
TV_HD inline double equivalent_increment(const Item& it) {
    double n = 0.0, t = 0.0;
    for (int k = 0; k < 3; ++k) {
        n += double(it.e(k)) * it.e(k);
        t += double(it.e(k + 3)) * it.e(k + 3);
    }
    return std::sqrt(2.0 / 3.0 * (n + 2.0 * t));
}

TV_HD inline void scale6(float* s, float k) {
    for (int c = 0; c < 6; ++c)
        s[c] *= k;
}

// Principal values of a symmetric tensor (xx, yy, zz, xy, yz, zx) by the trigonometric
// solution, largest first; all equal to the mean when the deviator vanishes.
TV_HD inline void principal(const float* t, double* v) {
    const double m = (double(t[0]) + t[1] + t[2]) / 3.0;
    const double a = t[0] - m, b = t[1] - m, c = t[2] - m;
    const double xy = t[3], yz = t[4], zx = t[5];
    const double J2 = 0.5 * (a * a + b * b + c * c) + xy * xy + yz * yz + zx * zx;
    if (!(J2 > 0.0)) {
        v[0] = v[1] = v[2] = m;
        return;
    }
    const double J3 = a * b * c + 2.0 * xy * yz * zx - a * yz * yz - b * zx * zx - c * xy * xy;
    double c3 = 1.5 * std::sqrt(3.0) * J3 / (J2 * std::sqrt(J2));
    c3 = dmax_(-1.0, dmin_(1.0, c3));
    const double th = std::acos(c3) / 3.0;
    const double r = std::sqrt(J2 / 3.0);
    const double ct = std::cos(th), st = std::sin(th);
    v[0] = m + 2.0 * r * ct;
    v[1] = m - r * ct + r * std::sqrt(3.0) * st;
    v[2] = m - r * ct - r * std::sqrt(3.0) * st;
}

// Determinant of a symmetric tensor.
TV_HD inline double det6(const float* s) {
    const double a = s[0], b = s[1], c = s[2], xy = s[3], yz = s[4], zx = s[5];
    return a * b * c + 2.0 * xy * yz * zx - a * yz * yz - b * zx * zx - c * xy * xy;
}

// The nonlinear compression law of the metal models: pressure and stored energy from the
// previous pressure, the increment dv, the strain ev and the stored energy (products in double).
TV_HD inline void compression_law(float p_prev, float dv, float ev, float K, float s, float gamma,
                                  float E_old, float& p, double& E) {
    const double mu = std::exp(-double(ev)) - 1.0;
    if (mu > 0.0) {
        const double w1 = -0.5 * double(dv) * p_prev;
        const double a = dmax_(0.01, 1.0 - double(s) * mu);
        const double b = dmax_(0.01, 1.0 - 0.5 * double(gamma) * mu);
        const double g = b * (2.0 * s * mu / a + b) / std::pow(a, 2.0);
        const double pp = p_prev + gamma * w1 - (1.0 + mu) * double(dv) * dmin_(9.0, g) * K;
        const double w2 = -0.5 * double(dv) * pp;
        p = static_cast<float>(pp + gamma * w2);
        E = dmax_(0.0, double(E_old) + w1 + w2);
    } else {
        p = static_cast<float>(double(K) * mu);
        E = 0.0;
    }
}

// The rotation bracket on one particle: variant 1 writes the deviatoric strain increment from
// the half velocity gradient g (g[3a + b] = half of dv_a/dx_b), 2 rotates the stress by half
// the spin increment, 3 does both; k is the step.
TV_HD inline void jaumann(const float* g, int variant, float k, float* s, std::int64_t ss, float* e,
                          std::int64_t es) {
    const float gxx = g[0], gxy = g[1], gxz = g[2], gyx = g[3], gyy = g[4], gyz = g[5];
    const float gzx = g[6], gzy = g[7], gzz = g[8];
    if (variant == 1 || variant == 3) {
        const float T = (2.0f * gxx + 2.0f * gyy + 2.0f * gzz) / 3.0f;
        e[0] = (2.0f * gxx - T) * k;
        e[es] = (2.0f * gyy - T) * k;
        e[2 * es] = (2.0f * gzz - T) * k;
        e[3 * es] = (gyx + gxy) * k;
        e[4 * es] = (gyz + gzy) * k;
        e[5 * es] = (gxz + gzx) * k;
    }
    if (variant == 2 || variant == 3) {
        const float w1 = 0.5f * (gyx - gxy) * k, w2 = 0.5f * (gzy - gyz) * k,
                    w3 = 0.5f * (gxz - gzx) * k;
        const float xx = s[0], yy = s[ss], zz = s[2 * ss], xy = s[3 * ss], yz = s[4 * ss],
                    zx = s[5 * ss];
        s[0] = static_cast<float>(double(xx) - 2.0 * w1 * xy + 2.0 * w3 * zx);
        s[ss] = static_cast<float>(double(yy) - 2.0 * w2 * yz + 2.0 * w1 * xy);
        s[2 * ss] = static_cast<float>(double(zz) - 2.0 * w3 * zx + 2.0 * w2 * yz);
        s[3 * ss] = xy + w1 * (xx - yy) + w3 * yz - w2 * zx;
        s[4 * ss] = yz + w2 * (yy - zz) + w1 * zx - w3 * xy;
        s[5 * ss] = zx + w3 * (zz - xx) + w2 * xy - w1 * yz;
    }
}

// Nearest integer of a parameter-block real, and its 0-based curve index (-1 none).
inline std::int32_t nint(double x) {
    return static_cast<std::int32_t>(std::floor(x + 0.5));
}
inline std::int32_t curve_index_of(double x) {
    return nint(x) - 1;
}

} // namespace tervane::sph_models
