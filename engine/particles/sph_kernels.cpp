// Per-particle bodies of the SPH step (see sph_kernels.hpp).
#include "particles/sph_kernels.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {
namespace {

constexpr double kPi = 3.14159265358979323846;

double vm6(const float* s) {
    const double n = double(s[0]) * s[0] + double(s[1]) * s[1] + double(s[2]) * s[2];
    const double t = double(s[3]) * s[3] + double(s[4]) * s[4] + double(s[5]) * s[5];
    return std::sqrt(1.5 * n + 3.0 * t);
}

void deviatoric(float* s) {
    const float m = (s[0] + s[1] + s[2]) / 3.0f;
    for (int k = 0; k < 3; ++k)
        s[k] -= m;
}

// Fully damaged particles of these types keep their pair gradients.
bool keeps_gradient(std::int32_t type) {
    switch (type) {
    case 20:
    case 21:
    case 27:
    case 53:
    case 55:
    case 61:
    case 73:
        return true;
    default:
        return false;
    }
}

float word(const double* P, int k) {
    return static_cast<float>(P[k - 1]);
}
std::int32_t nearest(const double* P, int k) {
    return static_cast<std::int32_t>(std::floor(P[k - 1] + 0.5));
}

} // namespace

float sph_kernel_w(double q, double h, std::int32_t type) {
    if (!(q <= 1.0) || !(h > 0.0)) return 0.0f;
    const double h3 = h * h * h;
    double w;
    if (type == 0)
        w = q < 0.5 ? 2.5464790186080908 * (1.0 - 6.0 * q * q + 6.0 * q * q * q) / h3
                    : 5.0929580372161816 * (1.0 - q) * (1.0 - q) * (1.0 - q) / h3;
    else if (type == 1)
        w = 3.3422537119231195 * std::pow(1.0 - q, 4) * (1.0 + 4.0 * q) / h3;
    else
        w = 4.9239 * std::pow(1.0 - q, 6) * (1.0 + 6.0 * q + 11.6667 * q * q) / h3;
    return std::max(static_cast<float>(w), 0.0f);
}

float sph_kernel_dw(double r, double h, std::int32_t type) {
    if (!(h > 0.0)) return 0.0f;
    const double q = r / h;
    if (!(q <= 1.0)) return 0.0f;
    const double h4 = h * h * h * h;
    double d;
    if (type == 0) {
        if (q < 0.5) {
            const double h5 = h4 * h, h6 = h5 * h;
            d = -30.557748794555664 * (r / h5 - 1.5 * r * r / h6);
        } else {
            d = double(-15.2788744f) * (1.0 - q) * (1.0 - q) / h4;
        }
    } else if (type == 1) {
        d = double(-66.8450775f) * q * std::pow(1.0 - q, 3) / h4;
    } else {
        d = double(-91.9119797f) * q * (1.0 + 5.0 * q) * std::pow(1.0 - q, 5) / h4;
    }
    return std::min(static_cast<float>(d), 0.0f);
}

std::int32_t sph_neighbour_list(const SphField& f, const SphGrid& g, std::int64_t I,
                                std::int32_t* out, std::int32_t cap) {
    const float* p = f.x(I);
    const double h = f.h[I];
    std::int32_t lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
        std::int32_t k = 0;
        if (g.edge[a] > 0.0f) {
            const float q = (p[a] - g.lower[a]) / g.edge[a];
            k = !(q >= 0.0f) ? 0 : !(q < float(g.n[a])) ? g.n[a] - 1 : static_cast<std::int32_t>(q);
        }
        lo[a] = std::max(0, k - 1);
        hi[a] = std::min(g.n[a] - 1, k + 1);
    }
    std::int32_t c = 0;
    const double h2 = h * h;
    for (std::int32_t iz = lo[2]; iz <= hi[2]; ++iz)
        for (std::int32_t iy = lo[1]; iy <= hi[1]; ++iy)
            for (std::int32_t ix = lo[0]; ix <= hi[0]; ++ix) {
                const std::int64_t cell =
                    ix + std::int64_t{g.n[0]} * (iy + std::int64_t{g.n[1]} * iz);
                for (std::int32_t l = g.pointers[cell]; l < g.pointers[cell + 1]; ++l) {
                    const std::int64_t J = g.list[l - 1] - f.first - 1;
                    if (J == I || J < 0 || J >= f.S) continue;
                    const float* q = f.x(J);
                    const double dx = double(q[0]) - p[0], dy = double(q[1]) - p[1],
                                 dz = double(q[2]) - p[2];
                    if (!(dx * dx + dy * dy + dz * dz < h2)) continue;
                    if (c == cap) return -1;
                    // Insertion keeps the list ascending.
                    std::int32_t k = c++;
                    while (k > 0 && out[k - 1] > J) {
                        out[k] = out[k - 1];
                        --k;
                    }
                    out[k] = static_cast<std::int32_t>(J);
                }
            }
    return c;
}

void sph_velgrad(const SphField& f, std::int64_t I, double dt) {
    if (f.status[I] != 0) return;
    const float* p = f.x(I);
    const float* v = f.v(I);
    const float m = v[3];
    const float* a = f.aux_a + 4 * I;
    const float hi = f.h[I];
    const SphSubPart& sp = f.part(I);
    const std::int32_t o = sp.option, t = sp.kernel_type;
    const float damage = f.slot(2, I), f13 = f.slot(13, I), ep = f.slot(0, I);
    double rho = double(m) * 8.0 / (kPi * double(hi) * hi * hi);
    double rho_prev = rho;
    float G[9] = {};
    float b[4] = {a[0], a[1], a[2], a[3]};
    float shift[3] = {}, disp[3] = {};
    std::int32_t count = 0;
    bool near_compatible = true, foreign_near = false;
    const bool broken_i = damage == 1.0f && !keeps_gradient(sp.material_type);
    const std::int32_t* list = f.neighbours + std::int64_t{f.K} * I;
    for (std::int32_t l = 0; l < f.counts[I]; ++l) {
        const std::int64_t J = list[l];
        const SphSubPart& sj = f.part(J);
        const float* pj = f.x(J);
        const float* vj = f.v(J);
        const float d[3] = {pj[0] - p[0], pj[1] - p[1], pj[2] - p[2]};
        const float u[3] = {vj[0] - v[0], vj[1] - v[1], vj[2] - v[2]};
        const float r = std::max(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), 1.0e-20f);
        const float h = std::min(hi, f.h[J]);
        const float q = r / h;
        const float f13j = f.slot(13, J);
        const bool compatible = sj.kernel_type == t && !((f13 == 1.0f || f13j == 1.0f) &&
                                                         sj.material_index != sp.material_index);
        if (!compatible) {
            if (r < h) near_compatible = false;
            continue;
        }
        const float mm = std::min(m, vj[3]);
        rho += double(mm) * sph_kernel_w(q, h, t);
        const float e[3] = {d[0] - u[0] * float(dt), d[1] - u[1] * float(dt),
                            d[2] - u[2] * float(dt)};
        const float re = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
        rho_prev += double(mm) * sph_kernel_w(re / h, h, t);
        if (r < h) {
            const float c = (h - r) / h;
            const float* aj = f.aux_a + 4 * J;
            if (aj[3] > 0.0f)
                for (int k = 0; k < 4; ++k)
                    b[k] += c * aj[k] / aj[3];
            if (a[3] > 0.0f)
                for (int k = 0; k < 4; ++k)
                    b[k] -= c * a[k] / a[3];
            if (sj.material_index == sp.material_index && sj.first == sp.first && o >= 1 &&
                sj.option >= 1) {
                const float s = (o == 2 ? 0.5f : 0.45f) * h;
                if (r < s)
                    for (int k = 0; k < 3; ++k)
                        shift[k] += d[k] * (s - r) / r;
                ++count;
                for (int k = 0; k < 3; ++k)
                    disp[k] += d[k];
            } else {
                foreign_near = true;
            }
        }
        const bool broken_j = f.slot(2, J) == 1.0f && !keeps_gradient(sj.material_type);
        if (!broken_i && !broken_j) {
            const float g = sph_kernel_dw(r, h, t) * mm;
            for (int x = 0; x < 3; ++x)
                for (int y = 0; y < 3; ++y)
                    G[3 * x + y] -= u[x] * (d[y] / r) * g;
        }
    }
    // The particle module has no merged or embedded SPH particles on the host path: nothing
    // suppresses the shift from outside.
    f.slot(21, I) = 0.0f;
    if (o != 0 && near_compatible && f13 != 2.0f && !foreign_near && count >= 1) {
        float mean[3];
        for (int k = 0; k < 3; ++k)
            mean[k] = disp[k] / float(count);
        const float delta =
            std::sqrt(mean[0] * mean[0] + mean[1] * mean[1] + mean[2] * mean[2]) / hi;
        const bool on = (o == 1 && delta < 0.2f) || (o == 2 && ep > 0.0f && delta < 0.24f) ||
                        (o == 3 && delta < 0.2f) || (o == 4 && delta > 0.05f && delta < 0.2f);
        const float factor = on ? 0.05f : 0.0f;
        float* s = f.shift + 4 * I;
        for (int k = 0; k < 3; ++k)
            s[k] = factor * shift[k];
        s[3] = 0.0f;
    }
    if (count <= 1 && o != 0 && o != 3) f.status[I] = 1;
    f.density[I] = static_cast<float>(rho);
    f.dvol[I] = static_cast<float>(rho_prev / rho - 1.0);
    for (int k = 0; k < 4; ++k)
        f.aux_b[4 * I + k] = b[k];
    if (rho > 0.0) {
        const float two_rho = static_cast<float>(2.0 * rho);
        for (float& g : G)
            g /= two_rho;
    }
    std::copy_n(G, 9, f.grad + 9 * I);
}

void sph_jaumann_dstrain(const SphField& f, std::int32_t variant, std::int64_t I, double dt) {
    if (variant <= 0 || variant > 3 || f.status[I] != 0) return;
    const float* G = f.grad + 9 * I;
    const float k = static_cast<float>(dt);
    const float gxx = G[0], gxy = G[1], gxz = G[2], gyx = G[3], gyy = G[4], gyz = G[5];
    const float gzx = G[6], gzy = G[7], gzz = G[8];
    if (variant == 1 || variant == 3) {
        const float T = (2.0f * gxx + 2.0f * gyy + 2.0f * gzz) / 3.0f;
        float* e = f.dstrain + 6 * I;
        e[0] = (2.0f * gxx - T) * k;
        e[1] = (2.0f * gyy - T) * k;
        e[2] = (2.0f * gzz - T) * k;
        e[3] = (gyx + gxy) * k;
        e[4] = (gyz + gzy) * k;
        e[5] = (gxz + gzx) * k;
    }
    if (variant == 2 || variant == 3) {
        float* s = f.stress + 6 * I;
        const float w1 = 0.5f * (gyx - gxy) * k, w2 = 0.5f * (gzy - gyz) * k,
                    w3 = 0.5f * (gxz - gzx) * k;
        const float xx = s[0], yy = s[1], zz = s[2], xy = s[3], yz = s[4], zx = s[5];
        s[0] = static_cast<float>(double(xx) - 2.0 * w1 * xy + 2.0 * w3 * zx);
        s[1] = static_cast<float>(double(yy) - 2.0 * w2 * yz + 2.0 * w1 * xy);
        s[2] = static_cast<float>(double(zz) - 2.0 * w3 * zx + 2.0 * w2 * yz);
        s[3] = xy + w1 * (xx - yy) + w3 * yz - w2 * zx;
        s[4] = yz + w2 * (yy - zz) + w1 * zx - w3 * xy;
        s[5] = zx + w3 * (zz - xx) + w2 * xy - w1 * yz;
    }
}

void sph_compression_law(double p_prev, double dv, double ev, double K, double s, double gamma,
                         double E_old, float& p, double& E) {
    const double mu = std::exp(-ev) - 1.0;
    if (mu > 0.0) {
        const double w1 = -0.5 * dv * p_prev;
        const double a = std::max(0.01, 1.0 - s * mu);
        const double b = std::max(0.01, 1.0 - 0.5 * gamma * mu);
        const double g = b * (2.0 * s * mu / a + b) / (a * a);
        const double p1 = p_prev + gamma * w1 - (1.0 + mu) * dv * std::min(9.0, g) * K;
        const double w2 = -0.5 * dv * p1;
        p = static_cast<float>(p1 + gamma * w2);
        E = std::max(0.0, E_old + w1 + w2);
    } else {
        p = static_cast<float>(K * mu);
        E = 0.0;
    }
}

double sph_principal_max(const float* s) {
    const double I1 = double(s[0]) + s[1] + s[2];
    const double m = I1 / 3.0;
    const double a = s[0] - m, b = s[1] - m, c = s[2] - m;
    const double xy = s[3], yz = s[4], zx = s[5];
    const double J2 = 0.5 * (a * a + b * b + c * c) + xy * xy + yz * yz + zx * zx;
    if (!(J2 > 0.0)) return m;
    const double J3 = a * (b * c - yz * yz) - xy * (xy * c - yz * zx) + zx * (xy * yz - b * zx);
    const double c3 = std::clamp(1.5 * std::sqrt(3.0) * J3 / std::pow(J2, 1.5), -1.0, 1.0);
    const double theta = std::acos(c3) / 3.0;
    return m + 2.0 * std::sqrt(J2 / 3.0) * std::cos(theta);
}

SphFluidParams sph_fluid_params(const double* P, double dt) {
    SphFluidParams c{};
    c.density = word(P, 1);
    c.bulk = word(P, 2);
    c.viscosity = word(P, 3);
    c.cutoff = word(P, 4);
    // The input turns a cut-off of 0 into "none"; a block filled elsewhere may still hold 0.
    if (c.cutoff == 0.0f) c.cutoff = -1e20f;
    c.shear_stiffness = word(P, 197);
    c.shear_limit = word(P, 8);
    c.viscosity_scale = word(P, 10);
    c.s = word(P, 199);
    c.gamma = word(P, 200);
    c.dt = static_cast<float>(dt);
    return c;
}

bool sph_fluid_viscous(const SphFluidParams& c) {
    return c.viscosity > 0.0f || c.shear_stiffness > 0.0f;
}

void sph_mat_fluid(const SphField& f, const SphFluidParams& c, std::int64_t I) {
    if (f.status[I] != 0) return;
    const float dv = f.dvol[I];
    const float ev = f.slot(7, I) + dv;
    const float p_prev = f.pressure[I] - f.slot(12, I);
    const float radius = f.x(I)[3];
    const float K = c.bulk;
    float Kt = K;
    float eacc[6] = {};
    const float* de = f.dstrain + 6 * I;
    if (c.shear_stiffness > 0.0f) {
        float* acc = f.fluid_aux + 6 * I;
        for (int k = 0; k < 6; ++k)
            eacc[k] = acc[k] = acc[k] + de[k];
    }
    float p = 0.0f;
    double E = 0.0;
    float& cav = f.slot(15, I);
    if (c.s == 0.0f) {
        p = p_prev - K * dv;
        if (p < c.cutoff || (cav > 0.0f && ev > cav)) {
            if (cav == 0.0f) cav = ev;
            p = c.cutoff;
        }
        p = std::max(p, c.cutoff);
        E = double(p) * p / (2.0 * K);
    } else if (c.gamma != 0.0f) {
        const float mu = std::exp(-ev) - 1.0f;
        if (mu > 0.0f)
            sph_compression_law(p_prev, dv, ev, K, c.s, c.gamma, f.slot(10, I), p, E);
        else
            p = std::max(mu * K, c.cutoff);
    } else {
        const float g = c.s;
        const float r = std::exp(-ev);
        const float ig = 1.0f / g;
        const float rc = ig == 0.0f ? 1.0f : std::pow(10.0f, ig);
        const float t = std::pow(std::min(r, rc), g);
        Kt = t * K;
        p = std::max((t - 1.0f) * K / g, c.cutoff);
        if (r > rc) p += 10.0f * K * (r - rc);
        E = f.slot(10, I) - 0.5f * dv * p - 0.5f * dv * p_prev;
    }
    const float dt = c.dt;
    const float rate = dt > 1e-19f ? dv / dt : 0.0f;
    float qv = -rate * c.density * radius *
               (1.5f * radius * std::max(-rate, 0.0f) + 0.12f * std::sqrt(Kt / c.density));
    if (c.viscosity_scale > 0.0f) qv *= c.viscosity_scale;
    float q = 0.0f;
    float D = f.slot(2, I);
    if (sph_fluid_viscous(c) && D < 1.0f && double(dt) > 1e-19) {
        float s[6];
        const float k = 2.0f * c.viscosity / dt;
        for (int j = 0; j < 6; ++j) {
            s[j] = k * de[j];
            if (c.shear_stiffness > 0.0f) s[j] += 2.0f * c.shear_stiffness * eacc[j];
        }
        q = static_cast<float>(vm6(s));
        float* out = f.stress + 6 * I;
        if (c.shear_limit > 0.0f && q > c.shear_limit) {
            D = 1.0f;
            std::fill_n(out, 6, 0.0f);
        } else {
            std::copy_n(s, 6, out);
        }
    }
    f.pressure[I] = p + qv;
    f.slot(1, I) = q;
    f.slot(2, I) = D;
    f.slot(7, I) = ev;
    f.slot(10, I) = static_cast<float>(std::max(0.0, E));
    f.slot(11, I) =
        static_cast<float>(f.slot(11, I) - 0.5f * f.slot(12, I) * dv - 0.5 * double(qv) * dv);
    f.slot(12, I) = qv;
}

SphJcParams sph_jc_params(const double* P, double dt) {
    SphJcParams c{};
    c.density = word(P, 1);
    c.a = word(P, 7);
    c.b = word(P, 8);
    c.n = word(P, 9);
    c.c = word(P, 10);
    c.m = word(P, 11);
    c.t0 = word(P, 12);
    c.tm = word(P, 13);
    c.eps0 = word(P, 14);
    c.rate_offset = word(P, 15);
    c.d = word(P, 17);
    c.e = word(P, 18);
    c.softening_limit = word(P, 20);
    c.shear = word(P, 197);
    c.bulk = word(P, 198);
    c.heat_capacity = word(P, 72);
    c.heat_fraction = word(P, 74);
    c.damage_type = nearest(P, 80);
    c.failure_type = nearest(P, 81);
    for (int k = 0; k < 9; ++k)
        c.dc[k] = word(P, 82 + k);
    c.dt = static_cast<float>(dt);
    return c;
}

void sph_mat_jc(const SphField& f, const SphJcParams& c, std::int64_t I) {
    if (f.status[I] != 0) return;
    const float G = c.shear, K = c.bulk, dt = c.dt;
    const float* de = f.dstrain + 6 * I;
    const float* old = f.stress + 6 * I;
    float s[6];
    for (int k = 0; k < 6; ++k)
        s[k] = old[k] + 2.0f * G * de[k];
    deviatoric(s);
    const float ev = f.slot(7, I) + f.dvol[I];
    const float p = -K * (f.slot(8, I) + ev);
    float T = f.slot(3, I);
    float factor = 1.0f;
    if (c.m != 0.0f && T > c.t0) {
        const double Ts = (double(T) - c.t0) / (double(c.tm) - c.t0);
        factor = static_cast<float>(std::max(0.0001, c.d - c.e * std::pow(Ts, double(c.m))));
    }
    const float thermal = std::max(factor, c.softening_limit);
    float rate = 1.0f;
    if (c.c != 0.0f) {
        const double n = double(de[0]) * de[0] + double(de[1]) * de[1] + double(de[2]) * de[2];
        const double t = double(de[3]) * de[3] + double(de[4]) * de[4] + double(de[5]) * de[5];
        const double deq = std::sqrt(2.0 / 3.0 * (n + 2.0 * t));
        // Without a step length there is no rate to smooth in.
        if (dt > 0.0f) f.slot(9, I) = static_cast<float>(0.9 * f.slot(9, I) + 0.1 * deq / dt);
        const float r = c.rate_offset + f.slot(9, I);
        rate = r > c.eps0 ? 1.0f + c.c * std::log(r / c.eps0) : 1.0f;
    }
    const float A = f.slot(15, I) != 0.0f ? f.slot(15, I) : c.a;
    float& ep = f.slot(0, I);
    const float sy = thermal * rate * (A + c.b * std::pow(ep, c.n));
    float q = static_cast<float>(vm6(s));
    float dep = 0.0f;
    if (!(double(sy) * 1.00001 >= double(q) || std::isnan(q))) {
        const float excess = q - sy;
        const float dep0 = excess / G / 3.0f;
        const float sy1 = thermal * rate * (A + c.b * std::pow(ep + dep0, c.n));
        const float ratio =
            static_cast<float>(double(excess) / std::max(0.5 * excess, double(excess) + sy1 - sy));
        dep = dep0 * ratio;
        const float scale = (q - excess * ratio) / q;
        for (float& x : s)
            x *= scale;
        q *= scale;
        ep += dep;
    }
    if (c.heat_capacity != 0.0f)
        T = std::min(T + dep * q * c.heat_fraction / (c.heat_capacity * c.density), c.tm);
    f.slot(11, I) += dep * q;
    float D = f.slot(2, I);
    float& acc = f.slot(5, I);
    float& spall = f.slot(6, I);
    const float* dc = c.dc;
    const float p14 = f.slot(14, I);
    switch (c.damage_type) {
    case 1:
        if (dep > 0.0f && q > 0.0f) {
            const float r = dt > 0.0f ? dep / dt : 0.0f;
            const float rt = dc[3] != 0.0f && r > dc[5] ? 1.0f + dc[3] * std::log(r / dc[5]) : 1.0f;
            const float tt = dc[4] != 0.0f && dc[7] > dc[6]
                                 ? 1.0f + dc[4] * (T - dc[6]) / (dc[7] - dc[6])
                                 : 1.0f;
            const float ef = (dc[0] + dc[1] * std::exp(dc[2] * p14 / q)) * rt * tt;
            acc += dep / std::max(dc[8], ef);
            D = std::min(1.0f, acc);
        }
        break;
    case 2: {
        const float s1 = static_cast<float>(sph_principal_max(s)) - p14;
        if (dc[0] > 0.0f && dep > 0.0f && s1 > 0.0f) acc += dep * s1 / dc[0];
        if (dc[2] > 0.0f && s1 + dc[5] * p14 > dc[2])
            spall += std::pow((s1 + dc[5] * p14) / dc[2], dc[4]) * dt / dc[3];
        if (dc[6] > 0.0f && ep > dc[6]) acc = 1.0f;
        D = std::min(1.0f, std::max(acc, spall));
        break;
    }
    case 5:
        if (dc[3] != 0.0f) acc = std::max(acc, ev / dc[3]);
        if (dc[4] > 0.0f) acc = std::max(acc, ep / dc[4]);
        D = std::min(1.0f, acc);
        break;
    default:
        break;
    }
    float* out = f.stress + 6 * I;
    if (D == 1.0f) {
        std::fill_n(out, 6, 0.0f);
        f.pressure[I] = std::max(p, 0.0f);
        f.slot(1, I) = 0.0f;
        if (c.failure_type == 1) f.status[I] = 1;
    } else {
        std::copy_n(s, 6, out);
        f.pressure[I] = p;
        f.slot(1, I) = q;
    }
    f.slot(2, I) = D;
    f.slot(3, I) = T;
    f.slot(7, I) = ev;
}

SphMetalParams sph_metal_params(const double* P, double dt) {
    SphMetalParams c{};
    c.density = word(P, 1);
    c.yield_curve = nearest(P, 7);
    c.c = word(P, 10);
    c.eps0 = word(P, 11);
    c.m = word(P, 12);
    c.t0 = word(P, 13);
    c.tm = word(P, 14);
    c.s0 = word(P, 15);
    c.s1 = word(P, 16);
    c.mu = word(P, 18);
    c.softening_limit = word(P, 21);
    c.residual = word(P, 23);
    c.shear = word(P, 197);
    c.bulk = word(P, 198);
    c.compression = word(P, 199);
    c.energy = word(P, 200);
    c.heat_capacity = word(P, 72);
    c.heat_fraction = word(P, 74);
    c.damage_type = nearest(P, 80);
    for (int k = 0; k < 9; ++k)
        c.dc[k] = word(P, 82 + k);
    c.dt = static_cast<float>(dt);
    return c;
}

void sph_mat_metal(const SphField& f, const SphMetalParams& c, SphCurve curve, std::int64_t I) {
    if (f.status[I] != 0) return;
    const float G = c.shear, K = c.bulk, dt = c.dt;
    const float* de = f.dstrain + 6 * I;
    const float* old = f.stress + 6 * I;
    float s[6];
    for (int k = 0; k < 6; ++k)
        s[k] = old[k] + 2.0f * G * de[k];
    deviatoric(s);
    const float dv = f.dvol[I];
    const float p_prev = f.pressure[I] - f.slot(12, I);
    float T = f.slot(3, I);
    float D = f.slot(2, I);
    const float T1 = T;
    float fth = 1.0f;
    if (c.m != 0.0f && T > c.t0) {
        const float Ts = std::min(0.9999f, (T - c.t0) / (c.tm - c.t0));
        fth = std::max(1.0f - std::pow(Ts, c.m), c.softening_limit);
    }
    float fd = 1.0f;
    if (D > c.s0)
        fd = static_cast<float>(
            1.0 +
            (double(c.s1) - 1.0) * std::min(1.0, (std::min(1.0, double(D)) - c.s0) / (1.0 - c.s0)));
    if (D >= 0.99f && c.residual > 0.0f) fd = c.residual;
    float& flow = f.slot(4, I);
    float& ep = f.slot(0, I);
    float& rate_slot = f.slot(9, I);
    const float fac = std::max(0.01f, fth) * fd;
    const float sy = flow * fac;
    float q = static_cast<float>(vm6(s));
    float dep = 0.0f, H = 0.0f, q_new = q;
    if (!(double(sy) * 1.00001 >= double(q))) {
        const float excess = q - sy;
        const float dep0 = excess / (3.0f * G);
        const float yc = static_cast<float>(curve(c.yield_curve, double(ep) + dep0));
        H = (yc - flow) / dep0;
        const float sy1 = fac * yc;
        const bool additive = c.mu != 0.0f && dt > 1e-20f;
        const bool multiplicative = c.mu == 0.0f && c.c != 0.0f && dt > 1e-20f;
        if (additive || multiplicative) {
            const auto F = [&](double r) { return std::pow(1.0 + r / c.eps0, double(c.c)); };
            const auto sv = [&](double r) { return c.mu * std::pow(r / c.eps0, double(c.c)); };
            double r = rate_slot;
            if (multiplicative && sy * F(r) > q) r = 0.0;
            double lo = 0.0, hi = double(excess) / (3.0 * G * double(dt));
            double ratio = 0.0, e = 0.0, d = 0.0, err = 1.0;
            for (int pass = 0; pass < 50 && err > 0.001; ++pass) {
                const double sa = additive ? sy + sv(r) : sy * F(r);
                const double sb = additive ? sy1 + sv(r) : sy1 * F(r);
                if (sa > q) {
                    hi = std::min(hi, r);
                    r = 0.9 * lo + 0.1 * hi;
                    err = 1.0;
                    continue;
                }
                e = q - sa;
                d = e / (3.0 * G);
                ratio = e / std::max(sb - sa + e, 0.5 * e);
                const double rn = ratio * d / dt;
                if (rn > r) {
                    lo = std::max(lo, r);
                    hi = std::min(hi, rn);
                } else {
                    lo = std::max(lo, rn);
                    hi = std::min(hi, r);
                }
                if (additive)
                    err = c.c == 0.0f
                              ? 0.0
                              : std::fmin(std::fabs(lo / hi - 1.0), std::fabs(rn / r - 1.0));
                else
                    err = std::fabs(F(rn) / F(r) - 1.0);
                r = 0.5 * (lo + hi);
            }
            ratio = std::max(0.0, ratio);
            dep = static_cast<float>(d * ratio);
            q_new = static_cast<float>(q - e * ratio);
            rate_slot = static_cast<float>(r);
        } else {
            const float ratio = static_cast<float>(
                double(excess) / std::max(0.5 * excess, double(excess) + sy1 - sy));
            dep = dep0 * ratio;
            q_new = q - excess * ratio;
            // A step of no length has no rate to smooth in.
            if (dt > 1e-20f)
                rate_slot = static_cast<float>(0.99 * rate_slot + 0.01 * double(dep) / dt);
        }
        const float scale = q > 0.0f ? q_new / q : 1.0f;
        for (float& x : s)
            x *= scale;
        ep += dep;
        if (dep > 0.0f) {
            flow += dep * H;
            q = static_cast<float>(vm6(s));
            f.slot(11, I) += dep * q;
        } else {
            q = q_new;
        }
    }
    const float* dc = c.dc;
    const float p14 = f.slot(14, I);
    float& acc = f.slot(5, I);
    float& spall = f.slot(6, I);
    const float radius = f.x(I)[3];
    switch (c.damage_type) {
    case 1:
        if (dep > 0.0f && q > 0.0f) {
            const float r = dep / dt;
            const float rt = dc[3] != 0.0f && r > dc[5] ? 1.0f + dc[3] * std::log(r / dc[5]) : 1.0f;
            const float tt = dc[4] != 0.0f && dc[7] > dc[6]
                                 ? 1.0f + dc[4] * (T1 - dc[6]) / (dc[7] - dc[6])
                                 : 1.0f;
            acc += dep / std::max(dc[8], (dc[0] + dc[1] * std::exp(dc[2] * p14 / q)) * rt * tt);
            D = std::min(1.0f, acc);
        }
        break;
    case 2: {
        const float s1 = static_cast<float>(sph_principal_max(s)) - p14;
        float g = s1;
        if (f.slot(22, I) >= 1.0f && p14 < 0.0f && dc[1] > 0.0f)
            g = s1 + radius * (-2.0f * p14) * dc[0] / dc[1];
        const bool blocked = f.slot(21, I) != 0.0f;
        if (dc[0] > 0.0f && !blocked && dep > 0.0f && s1 > 0.0f) acc += dep * g / dc[0];
        if (dc[2] > 0.0f && !blocked && s1 + dc[5] * p14 > dc[2])
            spall += std::pow((s1 + dc[5] * p14) / dc[2], dc[4]) * dt / dc[3];
        if (dc[6] > 0.0f && ep > dc[6]) acc = 1.0f;
        D = std::min(1.0f, std::max(acc, spall));
        break;
    }
    case 5:
        if (dc[3] != 0.0f) acc = std::max(acc, f.slot(7, I) / dc[3]);
        if (dc[4] > 0.0f) acc = std::max(acc, ep / dc[4]);
        D = std::min(1.0f, acc);
        break;
    default:
        break;
    }
    const float ev = f.slot(7, I) + dv;
    float p = 0.0f;
    double E = 0.0;
    if (c.compression == 0.0f) {
        p = p_prev - K * dv;
        if (c.heat_capacity != 0.0f) T += dep * q * c.heat_fraction / (c.heat_capacity * c.density);
        E = double(p) * p / (2.0 * K);
    } else {
        sph_compression_law(p_prev, dv, ev, K, c.compression, c.energy, f.slot(10, I), p, E);
        if (c.heat_capacity != 0.0f) T = c.t0 + f.slot(11, I) / (c.heat_capacity * c.density);
    }
    const float rate = dt > 1e-19f ? dv / dt : 0.0f;
    const float qv =
        static_cast<float>(double(rate) * 0.12 * radius * std::sqrt(double(K) * c.density));
    float po = p - qv;
    f.slot(12, I) = -qv;
    f.slot(11, I) += dt * rate * qv;
    if (double(D) >= 0.99 && c.residual > 0.0f) {
        po = std::max(0.0f, po);
        D = 0.999f;
    }
    float* out = f.stress + 6 * I;
    if (D == 1.0f) {
        std::fill_n(out, 6, 0.0f);
        q = 0.0f;
        po = std::max(po, 0.0f);
    } else {
        std::copy_n(s, 6, out);
    }
    f.pressure[I] = po;
    f.slot(1, I) = q;
    f.slot(2, I) = D;
    f.slot(3, I) = std::min(T, c.tm);
    f.slot(7, I) = ev;
    f.slot(10, I) = static_cast<float>(std::max(0.0, E));
}

namespace {

// The cells of the grid within H of p on each axis, ends included.
void surface_cells(const SphGrid& g, const float* p, float H, std::int32_t* lo, std::int32_t* hi) {
    for (int a = 0; a < 3; ++a) {
        lo[a] = 0;
        hi[a] = 0;
        if (!(g.edge[a] > 0.0f) || g.n[a] <= 1) continue;
        const float l = std::floor((p[a] - H - g.lower[a]) / g.edge[a]);
        const float u = std::floor((p[a] + H - g.lower[a]) / g.edge[a]);
        lo[a] = !(l > 0.0f)              ? 0
                : l >= float(g.n[a] - 1) ? g.n[a] - 1
                                         : static_cast<std::int32_t>(l);
        hi[a] = !(u < float(g.n[a] - 1)) ? g.n[a] - 1
                : u < 0.0f               ? -1
                                         : static_cast<std::int32_t>(u);
    }
}

// Calls body(J, d, q, w) for every in-play candidate J != I of I's sub-part with q < 1, in
// cell order (z outermost) and the cells' own order.
template <class Body>
void surface_candidates(const SphField& f, const SphGrid& g, const SphSurfaceParams& c,
                        std::int64_t I, Body&& body) {
    const float* p = f.x(I);
    const double H = double(p[3]) * c.support;
    if (!(H > 0.0)) return;
    std::int32_t lo[3], hi[3];
    surface_cells(g, p, static_cast<float>(H), lo, hi);
    const std::int32_t own = f.part_of[I];
    for (std::int32_t iz = lo[2]; iz <= hi[2]; ++iz)
        for (std::int32_t iy = lo[1]; iy <= hi[1]; ++iy)
            for (std::int32_t ix = lo[0]; ix <= hi[0]; ++ix) {
                const std::int64_t cell =
                    ix + std::int64_t{g.n[0]} * (iy + std::int64_t{g.n[1]} * iz);
                for (std::int32_t l = g.pointers[cell]; l < g.pointers[cell + 1]; ++l) {
                    const std::int64_t J = g.list[l - 1] - f.first - 1;
                    if (J == I || J < 0 || J >= f.S || f.part_of[J] != own || f.status[J] != 0)
                        continue;
                    const float* x = f.x(J);
                    const double d[3] = {double(p[0]) - x[0], double(p[1]) - x[1],
                                         double(p[2]) - x[2]};
                    const double q = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) / H;
                    if (!(q < 1.0)) continue;
                    body(J, d, (1.0 - q * q) * (1.0 - q * q));
                }
            }
}

} // namespace

void sph_surface_pass0(const SphField& f, const SphGrid& g, const SphSurfaceParams& c,
                       std::int64_t I, float* surface) {
    if (f.status[I] != 0) return;
    double sw = 0.0, sd[3] = {};
    surface_candidates(f, g, c, I, [&](std::int64_t, const double* d, double w) {
        sw += w;
        for (int a = 0; a < 3; ++a)
            sd[a] += d[a] * w;
    });
    const double scale = double(f.x(I)[3]) * c.scale * std::max(0.001, sw);
    const double gv[3] = {sd[0] / scale, sd[1] / scale, sd[2] / scale};
    const double m = std::sqrt(gv[0] * gv[0] + gv[1] * gv[1] + gv[2] * gv[2]);
    float* o = surface + 4 * I;
    if (!(m > 0.0) || !std::isfinite(m)) {
        std::fill_n(o, 4, 0.0f);
        return;
    }
    for (int a = 0; a < 3; ++a)
        o[a] = static_cast<float>(gv[a] / m);
    o[3] = static_cast<float>(m);
}

void sph_surface_pass1(const SphField& f, const SphGrid& g, const SphSurfaceParams& c,
                       std::int64_t I, const float* surface, float* accum) {
    if (f.status[I] != 0) return;
    const float* ni = surface + 4 * I;
    if (!(ni[3] >= c.min_magnitude)) return;
    double N[3] = {ni[0], ni[1], ni[2]}, sum = 0.0;
    surface_candidates(f, g, c, I, [&](std::int64_t J, const double* d, double w) {
        const float* nj = surface + 4 * J;
        if (!(nj[3] >= c.min_magnitude)) return;
        const double dot = double(ni[0]) * nj[0] + double(ni[1]) * nj[1] + double(ni[2]) * nj[2];
        if (dot < 0.0) return;
        for (int a = 0; a < 3; ++a)
            N[a] += 0.2 * w * nj[a];
        // A neighbour farther out along the normal than I counts fully.
        const double out = ni[0] * d[0] + ni[1] * d[1] + ni[2] * d[2];
        sum += w * (out < 0.0 ? 1.0 : dot);
    });
    float* a = accum + 4 * I;
    for (int k = 0; k < 3; ++k)
        a[k] = static_cast<float>(N[k]);
    a[3] = static_cast<float>(sum);
}

void sph_surface_normalize(std::int64_t I, const float* accum, float* surface) {
    const float* a = accum + 4 * I;
    float* o = surface + 4 * I;
    const double n2 = double(a[0]) * a[0] + double(a[1]) * a[1] + double(a[2]) * a[2];
    if (!(a[3] > 0.6f) || !(n2 > 0.0)) {
        std::fill_n(o, 4, 0.0f);
        return;
    }
    const double r = 1.0 / std::sqrt(n2);
    for (int k = 0; k < 3; ++k)
        o[k] = static_cast<float>(a[k] * r);
    o[3] = static_cast<float>(7.84 / (double(a[3]) - 0.5718));
}

void sph_smooth_coord(const SphField& f, std::int64_t I, float* coord) {
    if (f.status[I] != 0) return;
    float* s = f.shift + 4 * I;
    float* x = coord + 8 * (f.first + I);
    for (int k = 0; k < 4; ++k) {
        x[k] -= s[k];
        s[k] = 0.0f;
    }
}

SphForce sph_force(const SphField& f, std::int64_t I, double dt2) {
    SphForce out;
    if (f.status[I] != 0) return out;
    const SphSubPart& sp = f.part(I);
    const float* p = f.x(I);
    const float* v = f.v(I);
    const float m = v[3];
    const float hi = f.h[I];
    const float Pi = f.pressure[I];
    const float* Li = f.grad + 9 * I;
    const bool carries = sp.fluid_viscosity > 0.0f || sp.shear_modulus > 0.0f;
    static constexpr float kZero[6] = {};
    const float* si = carries ? f.stress + 6 * I : kZero;
    const float Di = sp.shear_modulus > 0.0f ? f.slot(2, I) : 0.0f;
    const float s13 = f.slot(13, I), s16 = f.slot(16, I);
    const float ri = sp.reference_density, ci = sp.wave_speed;
    if (sp.shear_modulus > 0.0f) {
        const double V = double(m) / sp.material_density;
        const double q = vm6(si);
        out.elastic = V * q * q / (6.0 * sp.shear_modulus);
    }
    double A[3] = {};
    double Wv = 0.0;
    float w = 1.0f, pbar = Pi;
    std::int32_t close = 0;
    float g = s16 > 1e9f ? 0.0f : 1e10f;
    const std::int32_t* list = f.neighbours + std::int64_t{f.K} * I;
    for (std::int32_t l = 0; l < f.counts[I]; ++l) {
        const std::int64_t J = list[l];
        const float* pj = f.x(J);
        const float d[3] = {pj[0] - p[0], pj[1] - p[1], pj[2] - p[2]};
        const float r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (!(r > 0.0f)) continue;
        const SphSubPart& sj = f.part(J);
        const float* vj = f.v(J);
        const float mj = vj[3];
        const float h = std::min(hi, f.h[J]);
        const float rr = std::max(r, 1e-20f);
        const float n[3] = {d[0] / rr, d[1] / rr, d[2] / rr};
        const float s13j = f.slot(13, J);
        const bool material_contact =
            sj.material_index != sp.material_index && (s13 == 1.0f || s13j == 1.0f);
        const bool contact = sj.kernel_type != sp.kernel_type || material_contact;
        const bool carries_j = sj.fluid_viscosity > 0.0f || sj.shear_modulus > 0.0f;
        const bool use_stress = sp.fluid_viscosity > 0.0f || sj.fluid_viscosity > 0.0f ||
                                ((sp.shear_modulus > 0.0f || sj.shear_modulus > 0.0f) &&
                                 !material_contact && sj.kernel_type == sp.kernel_type);
        const float un = (vj[0] - v[0]) * n[0] + (vj[1] - v[1]) * n[1] + (vj[2] - v[2]) * n[2];
        const float* Lj = f.grad + 9 * J;
        float nLn = 0.0f;
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                nLn += n[a] * (Li[3 * a + b] + Lj[3 * a + b]) * n[b];
        float u = un - r * nLn;
        const float Dj = sj.shear_modulus > 0.0f ? f.slot(2, J) : 0.0f;
        if (Di == 1.0f || Dj == 1.0f) u = std::min(0.0f, u);
        const float F = sph_kernel_dw(r, h, sp.kernel_type);
        const float Gk = m * mj * F;
        const float rj = sj.reference_density, cj = sj.wave_speed;
        const float Pj = f.pressure[J];
        const float cmin = std::min(ci, cj);
        float Tp = -Gk * (Pi / (ri * ri) + Pj / (rj * rj));
        float Tv = sp.option == 3 && sj.option == 3 ? 0.0f : Gk * 0.025f * cmin * u / (ri + rj);
        if (contact) {
            const float e = 0.75f * h - r;
            const float tau = 0.4f * h / cmin;
            Tp = std::max(0.0f, e - std::max(s16, f.slot(16, J))) * 0.2f * std::min(m, mj) /
                 (tau * tau);
            Tv = std::max(0.0f, 0.05f * cmin * un / (ri + rj) * Gk);
            g = std::max(g, 1.1f * e);
        }
        float st[3] = {};
        if (use_stress) {
            const float* sjv = carries_j ? f.stress + 6 * J : kZero;
            float sb[6];
            for (int k = 0; k < 6; ++k)
                sb[k] = 0.5f * (si[k] + sjv[k]);
            const float rm = std::max(ri, rj);
            const float k = 2.0f * m * mj / (rm * rm) * F;
            st[0] = k * (sb[0] * n[0] + sb[3] * n[1] + sb[5] * n[2]);
            st[1] = k * (sb[3] * n[0] + sb[1] * n[1] + sb[4] * n[2]);
            st[2] = k * (sb[5] * n[0] + sb[4] * n[1] + sb[2] * n[2]);
        }
        for (int a = 0; a < 3; ++a)
            A[a] += double(n[a] * (Tv + Tp) + st[a]);
        Wv -= 0.5 * double(un) * Tv * dt2;
        if (r < h) {
            const float q = r / h;
            w += 1.0f - q;
            pbar += Pj * (1.0f - q);
        }
        if (0.5 * double(h) > double(r) && double(Dj) >= 0.99) ++close;
    }
    const float* b = f.aux_b + 4 * I;
    for (int a = 0; a < 3; ++a)
        out.f[a] = static_cast<float>(-(A[a] + b[a]));
    out.viscous = Wv;
    float* ax = f.aux_a + 4 * I;
    ax[0] = ax[1] = ax[2] = 0.0f;
    ax[3] = w;
    f.slot(14, I) = pbar / w;
    // Neighbours read slot 16 in this pass: the new value waits in its own array.
    f.overlap[I] = g < 1e9f ? g : s16;
    f.slot(22, I) = Di < 0.99f && close >= 1 && close <= 3 ? 1.0f : 0.0f;
    return out;
}

} // namespace tervane
