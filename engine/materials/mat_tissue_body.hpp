#pragma once
// The point update of the dispersed-fibre tissue model (type 30), written once for the CPU
// loop and the device units. mat_tissue.hpp gives the slots and the history.

#include "core/device_callable.hpp"
#include "core/lanes.hpp"
#include "core/run_state.hpp"
#include "core/vector_tensor.hpp"
#include "materials/mat_tissue.hpp"
#include "materials/material_blocks.hpp"
#include "materials/polymer_kernels.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace tervane::tissue_body {

using namespace tissue_slot;
namespace h_ = tissue_history;

TV_HD inline double slot(const double* P, std::int32_t k) {
    return P[k - 1];
}

// lround(x) == n for a positive n, without the library call.
TV_HD inline bool rounds_to(double x, int n) {
    return x >= n - 0.5 && x < n + 0.5;
}

// Any count other than 2 is one family.
TV_HD inline std::int32_t family_count(const double* P) {
    return rounds_to(slot(P, kFamilies), 2) ? 2 : 1;
}

using M3 = double[3][3];

TV_HD inline void full(const double* s, M3& m) {
    m[0][0] = s[0];
    m[1][1] = s[1];
    m[2][2] = s[2];
    m[0][1] = m[1][0] = s[3];
    m[1][2] = m[2][1] = s[4];
    m[2][0] = m[0][2] = s[5];
}

// a : b of two symmetric tensors, shear products counted twice.
TV_HD inline double contract(const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] +
           2.0 * (a[3] * b[3] + a[4] * b[4] + a[5] * b[5]);
}

// Components (i, j) of the six pairs xx, yy, zz, xy, zx, yz.
inline constexpr int kPair[6][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}};
// Stored index of each pair.
inline constexpr int kStored[6] = {0, 1, 2, 3, 5, 4};

// sin and cos of the family angle, and exp(-2 zeta^2): material constants, so the last ones are
// kept (per thread, as groups may run on the *SMP threads).
// A device thread forms them itself (it has no thread-local memory).
TV_HD inline void angle_of(double theta, double& s, double& co) {
#if defined(__CUDA_ARCH__)
    s = std::sin(theta);
    co = std::cos(theta);
#else
    thread_local double last_theta = std::numeric_limits<double>::quiet_NaN(), last_s = 0.0,
                        last_co = 1.0;
    if (theta != last_theta) {
        last_theta = theta;
        last_s = std::sin(theta);
        last_co = std::cos(theta);
    }
    s = last_s;
    co = last_co;
#endif
}

TV_HD inline double dispersion_of(double zeta) {
#if defined(__CUDA_ARCH__)
    return std::exp(-2.0 * zeta * zeta);
#else
    thread_local double last_zeta = std::numeric_limits<double>::quiet_NaN(), last = 1.0;
    if (zeta != last_zeta) {
        last_zeta = zeta;
        last = std::exp(-2.0 * zeta * zeta);
    }
    return last;
#endif
}

// Q A Q^T for the family matrix A (diagonal d1, d2, d3 and the (1, 2) entry a12, the others
// zero) and Q the columns m1, m2, m3: the sums of the full product in their order, less the
// terms that are products with A's zero entries (exact zeros that add nothing).
TV_HD inline void structure_tensor(double d1, double d2, double d3, double a12, const double* m,
                                   double* t) {
    const double q00 = m[0], q11 = m[4], q22 = m[8], q01 = m[3], q10 = m[1], q02 = m[6], q20 = m[2],
                 q12 = m[7], q21 = m[5];
    const double b00 = q00 * d1 + q01 * a12, b01 = q00 * a12 + q01 * d2, b02 = q02 * d3;
    const double b10 = q10 * d1 + q11 * a12, b11 = q10 * a12 + q11 * d2, b12 = q12 * d3;
    const double b20 = q20 * d1 + q21 * a12, b21 = q20 * a12 + q21 * d2, b22 = q22 * d3;
    t[0] = b00 * q00 + b01 * q01 + b02 * q02;
    t[1] = b10 * q10 + b11 * q11 + b12 * q12;
    t[2] = b20 * q20 + b21 * q21 + b22 * q22;
    t[3] = b00 * q10 + b01 * q11 + b02 * q12;
    t[4] = b10 * q20 + b11 * q21 + b12 * q22;
    t[5] = b20 * q00 + b21 * q01 + b22 * q02;
}

// The largest of the 21 independent components (upper triangle over the pairs xx, yy, zz, xy,
// zx, yz) of the two material tangents raise cand1 (isochoric and fibre) and cand2
// (volumetric). Every term that is the same for all pairs is gathered once: with icc the
// pair's component of I_C^-1 and cc that of C^-1 x C^-1, the isochoric component is
// alpha icc + beta cc - (w_p c_q + c_p w_q) + sum_f b_f d_fp d_fq and the volumetric one
// 2 kappa (J^2 cc - (J^2 - 1) icc); icc is carried doubled (the half moved onto its factors,
// an exact scaling). Each component is formed so that pair (q, p) gives the very number of
// (p, q): a row is then swept two pairs at a time from an even column, and the three mirrored
// pairs this takes in change no maximum.
#if !defined(__CUDA_ARCH__)
template <int Families>
void tangent_bounds(const double* Ci, const double (*H)[6], const double* hk, const double* Z,
                    const double* T, double iso, double I1, double matrix, double J2, double kappa,
                    double& cand1, double& cand2) {
    using V = Lanes<2>;
    // By column q: C^-1 of the pair, w and the fibres' deviators d.
    alignas(16) double cv[6], w[6], d[2][6] = {};
    double alpha = matrix * (I1 / 3.0), beta = matrix * (I1 / 9.0);
    double af[2] = {0.0, 0.0}, bf[2] = {0.0, 0.0};
    for (int f = 0; f < Families; ++f) {
        af[f] = 2.0 / 3.0 * Z[f] * iso;
        bf[f] = hk[f] != 0.0 ? (T[f] - Z[f]) * iso / hk[f] : 0.0;
        alpha += af[f] * hk[f];
        beta += af[f] * (hk[f] / 3.0);
    }
    const double ci[3][3] = {{Ci[0], Ci[3], Ci[5]}, {Ci[3], Ci[1], Ci[4]}, {Ci[5], Ci[4], Ci[2]}};
    const double matrix3 = matrix / 3.0, hk3[2] = {hk[0] / 3.0, hk[1] / 3.0};
#pragma GCC unroll 6
    for (int q = 0; q < 6; ++q) {
        cv[q] = Ci[kStored[q]];
        w[q] = q < 3 ? matrix3 : 0.0;
        for (int f = 0; f < Families; ++f) {
            const double hv = H[f][kStored[q]];
            w[q] += af[f] * hv;
            d[f][q] = hv - hk3[f] * cv[q];
        }
    }
    const auto load = [](const double* a) {
        V v;
        std::memcpy(&v, a, sizeof v);
        return v;
    };
    const double half_J2m1 = 0.5 * (J2 - 1.0);
    const V ha = {0.5 * alpha, 0.5 * alpha}, be = {beta, beta}, j2 = {J2, J2},
            hj = {half_J2m1, half_J2m1}, two_kappa = {2.0 * kappa, 2.0 * kappa};
    const V b0 = {bf[0], bf[0]}, b1 = {bf[1], bf[1]};
    V top1 = {cand1, cand1}, top2 = {cand2, cand2};
#pragma GCC unroll 6
    for (int p = 0; p < 6; ++p) {
        const int i = kPair[p][0], j = kPair[p][1];
        const V cp = {cv[p], cv[p]}, wp = {w[p], w[p]}, d0 = {d[0][p], d[0][p]},
                d1 = {d[1][p], d[1][p]};
#pragma GCC unroll 3
        for (int q = p & ~1; q < 6; q += 2) {
            const V cq = load(cv + q);
            const V cc = cp * cq;
            const int k0 = kPair[q][0], l0 = kPair[q][1], k1 = kPair[q + 1][0],
                      l1 = kPair[q + 1][1];
            const V ik = {ci[i][k0], ci[i][k1]}, jl = {ci[j][l0], ci[j][l1]},
                    il = {ci[i][l0], ci[i][l1]}, jk = {ci[j][k0], ci[j][k1]};
            const V icc2 = ik * jl + il * jk;
            V isochoric = ha * icc2 + be * cc - (wp * cq + cp * load(w + q));
            isochoric += b0 * (d0 * load(d[0] + q));
            if (Families == 2) isochoric += b1 * (d1 * load(d[1] + q));
            const V vol = two_kappa * (j2 * cc - hj * icc2);
            top1 = top1 < isochoric ? isochoric : top1;
            top2 = top2 < vol ? vol : top2;
        }
    }
    cand1 = std::max(top1[0], top1[1]);
    cand2 = std::max(top2[0], top2[1]);
}
#endif

// tangent_bounds without lane vectors, for a device, which has none: the two lanes of the host
// form as two running maxima, each over the very columns and in the very order its lane takes,
// so that the maxima (and which of two equal-valued zeros stays) are the host's.
template <int Families>
TV_HD inline void tangent_bounds_scalar(const double* Ci, const double (*H)[6], const double* hk,
                                        const double* Z, const double* T, double iso, double I1,
                                        double matrix, double J2, double kappa, double& cand1,
                                        double& cand2) {
    // The pair tables as the thread's own copies (a host array is not device memory).
    const int pair[6][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}};
    const int stored[6] = {0, 1, 2, 3, 5, 4};
    double cv[6], w[6], d[2][6] = {};
    double alpha = matrix * (I1 / 3.0), beta = matrix * (I1 / 9.0);
    double af[2] = {0.0, 0.0}, bf[2] = {0.0, 0.0};
    for (int f = 0; f < Families; ++f) {
        af[f] = 2.0 / 3.0 * Z[f] * iso;
        bf[f] = hk[f] != 0.0 ? (T[f] - Z[f]) * iso / hk[f] : 0.0;
        alpha += af[f] * hk[f];
        beta += af[f] * (hk[f] / 3.0);
    }
    const double ci[3][3] = {{Ci[0], Ci[3], Ci[5]}, {Ci[3], Ci[1], Ci[4]}, {Ci[5], Ci[4], Ci[2]}};
    const double matrix3 = matrix / 3.0, hk3[2] = {hk[0] / 3.0, hk[1] / 3.0};
    for (int q = 0; q < 6; ++q) {
        cv[q] = Ci[stored[q]];
        w[q] = q < 3 ? matrix3 : 0.0;
        for (int f = 0; f < Families; ++f) {
            const double hv = H[f][stored[q]];
            w[q] += af[f] * hv;
            d[f][q] = hv - hk3[f] * cv[q];
        }
    }
    const double half_J2m1 = 0.5 * (J2 - 1.0);
    const double ha = 0.5 * alpha, two_kappa = 2.0 * kappa;
    double top1[2] = {cand1, cand1}, top2[2] = {cand2, cand2};
    for (int p = 0; p < 6; ++p) {
        const int i = pair[p][0], j = pair[p][1];
        for (int q0 = p & ~1; q0 < 6; q0 += 2)
            for (int l = 0; l < 2; ++l) {
                const int q = q0 + l;
                const double cc = cv[p] * cv[q];
                const int k = pair[q][0], m = pair[q][1];
                const double icc2 = ci[i][k] * ci[j][m] + ci[i][m] * ci[j][k];
                double isochoric = ha * icc2 + beta * cc - (w[p] * cv[q] + cv[p] * w[q]);
                isochoric += bf[0] * (d[0][p] * d[0][q]);
                if (Families == 2) isochoric += bf[1] * (d[1][p] * d[1][q]);
                const double vol = two_kappa * (J2 * cc - half_J2m1 * icc2);
                top1[l] = top1[l] < isochoric ? isochoric : top1[l];
                top2[l] = top2[l] < vol ? vol : top2[l];
            }
    }
    cand1 = std::max(top1[0], top1[1]);
    cand2 = std::max(top2[0], top2[1]);
}
TV_HD inline void tissue_tangent_bounds(const double* Ci, const double (*H)[6], const double* hk,
                                        const double* Z, const double* T, std::int32_t families,
                                        double iso, double I1, double matrix, double J2,
                                        double kappa, double& cand1, double& cand2) {
#if defined(__CUDA_ARCH__)
    if (families == 2)
        tangent_bounds_scalar<2>(Ci, H, hk, Z, T, iso, I1, matrix, J2, kappa, cand1, cand2);
    else
        tangent_bounds_scalar<1>(Ci, H, hk, Z, T, iso, I1, matrix, J2, kappa, cand1, cand2);
#else
    if (families == 2)
        tangent_bounds<2>(Ci, H, hk, Z, T, iso, I1, matrix, J2, kappa, cand1, cand2);
    else
        tangent_bounds<1>(Ci, H, hk, Z, T, iso, I1, matrix, J2, kappa, cand1, cand2);
#endif
}

TV_HD inline void fibre_response(const double* P, const double* I4, std::int32_t families,
                                 double* Z, double* T) {
    Z[0] = Z[1] = T[0] = T[1] = 0.0;
    const double k1 = slot(P, kK1), k2 = slot(P, kK2);
    if (!rounds_to(slot(P, kLaw), 1)) {
        for (std::int32_t k = 0; k < families; ++k) {
            const double lambda = std::sqrt(I4[k]);
            const double e = std::exp(0.5 * k2 * (I4[k] - 1.0));
            Z[k] = k1 * (e - 1.0) / lambda;
            T[k] = k1 * k2 * lambda * e;
        }
        return;
    }
    const double Ef = slot(P, kEf);
    const double ac = std::sqrt((6.283185307179586 * k2) * (6.283185307179586 * k2) + k1 * k1);
    const double ls = ac / k1;
    const double E0 =
        Ef / ((0.20264236728467558 * ac * ac + 1.6248139657944163) * (ac - k1) * k1 / (ac * ac) +
              (k1 / ac) * (k1 / ac));
    // The first family decides the form for both.
    const bool crimped = std::sqrt(I4[0]) < ls;
    for (std::int32_t k = 0; k < families; ++k) {
        const double lambda = std::sqrt(I4[k]);
        if (!crimped) {
            Z[k] = Ef * (lambda - ls) / lambda + E0 * (ls - 1.0) / (lambda * ls);
            T[k] = Ef;
            continue;
        }
        const double b = I4[k], d = ls * ls, h = k1 * k1;
        const double t = (19.608813203268074 * b + 10.0 * d) * 78.95683520871486 +
                         (75.95683520871486 * b + 3.0 * d) * (d - b) * (3.0 * h);
        const double u = 59.21762640653615 * lambda * (38.47841760435743 * b + d) / (t * ls);
        Z[k] = (lambda - 1.0) * u * E0 / b;
        T[k] = E0 * (((754.5161031611868 * b * b + 1152.743714927455 * d * b + 10.0 * d * d) *
                          4675.636369632117 +
                      (273.348923230502 * d * d * b + 3.0 * d * d * d +
                       b * b * (2922.6988250662907 * b + 3035.134077879363 * d)) *
                          177.65287921960845 * h) *
                         (lambda - 1.0) / (t * t * lambda * ls) +
                     u / b);
    }
}

TV_HD inline void point(double* stress, const double* F, const double* U, double* h,
                        const double* P, double& G_cand, double& K_cand) {
    const std::int32_t families = family_count(P);
    const double theta = slot(P, kTheta);
    if (theta == 0.0 && families == 2) {
        // The initialisation stops such a material before the first cycle.
#if defined(__CUDA_ARCH__)
        __trap();
#else
        std::printf(" Error: angle of separation is equal to zero for two family model\n");
        std::fflush(stdout);
        program_exit_(1);
#endif
    }

    double a11, a22, a33;
    if (rounds_to(slot(P, kTexture), 1)) {
        a11 = h[h_::kWeights - 1];
        a22 = h[h_::kWeights];
        a33 = h[h_::kWeights + 1];
    } else {
        const double zeta = slot(P, kZeta), f = slot(P, kShare);
        const double g = dispersion_of(zeta);
        a11 = 0.5 * g + 0.5;
        a22 = 0.5 * f * (1.0 - g);
        a33 = (0.5 - 0.5 * f) * (1.0 - g);
    }
    double H[2][6] = {};
    const double* Q = h + h_::kFrame - 1; // columns m1, m2, m3
    if (families == 1) {
        structure_tensor(a11, a22, a33, 0.0, Q, H[0]);
    } else {
        double s, co;
        angle_of(theta, s, co);
        const double off = (a22 - a11) * co * s;
        const double A11 = a11 * co * co + a22 * s * s, A22 = a11 * s * s + a22 * co * co;
        structure_tensor(A11, A22, a33, off, Q, H[0]);
        structure_tensor(A11, A22, a33, -off, Q, H[1]);
    }

    double C[6];
    defgrad_cauchy_green(F, C);
    const double detC = sym3_det(C);
    const double J = std::sqrt(detC);
    const double Ci[6] = {(C[1] * C[2] - C[4] * C[4]) / detC, (C[0] * C[2] - C[5] * C[5]) / detC,
                          (C[0] * C[1] - C[3] * C[3]) / detC, (C[4] * C[5] - C[3] * C[2]) / detC,
                          (C[3] * C[5] - C[0] * C[4]) / detC, (C[3] * C[4] - C[1] * C[5]) / detC};
    const double I1 = C[0] + C[1] + C[2];
    const double iso = std::pow(detC, -0.3333333333333333);
    double hk[2] = {0.0, 0.0}, I4[2] = {1.0, 1.0};
    for (std::int32_t k = 0; k < families; ++k) {
        hk[k] = contract(H[k], C);
        I4[k] = iso * hk[k];
    }
    double Z[2], T[2];
    fibre_response(P, I4, families, Z, T);

    const double c = slot(P, kMatrix), kappa = slot(P, kKappa);
    const double I[6] = {1.0, 1.0, 1.0, 0.0, 0.0, 0.0};
    const double hk3[2] = {hk[0] / 3.0, hk[1] / 3.0}, c2 = 2.0 * c, I1_3 = I1 / 3.0,
                 penalty = kappa * (J * J - 1.0);
    double S[6];
#pragma GCC unroll 6
    for (int i = 0; i < 6; ++i) {
        double fibres = 0.0;
        fibres += Z[0] * (H[0][i] - hk3[0] * Ci[i]);
        if (families == 2) fibres += Z[1] * (H[1][i] - hk3[1] * Ci[i]);
        S[i] = iso * (fibres + c2 * (I[i] - I1_3 * Ci[i])) + penalty * Ci[i];
    }

    // sigma = U S U / J
    M3 u, s;
    full(U, u);
    full(S, s);
    M3 us = {};
#pragma GCC unroll 3
    for (int i = 0; i < 3; ++i)
#pragma GCC unroll 3
        for (int j = 0; j < 3; ++j)
#pragma GCC unroll 3
            for (int k = 0; k < 3; ++k)
                us[i][j] += u[i][k] * s[k][j];
    const auto sigma = [&](int i, int j) {
        return (us[i][0] * u[0][j] + us[i][1] * u[1][j] + us[i][2] * u[2][j]) / J;
    };
    stress[0] = sigma(0, 0);
    stress[1] = sigma(1, 1);
    stress[2] = sigma(2, 2);
    stress[3] = sigma(0, 1);
    stress[4] = sigma(1, 2);
    stress[5] = sigma(2, 0);

    // The bulk stiffness of the penalty kappa (J^2 - 1) C^-1 is twice kappa at rest (the
    // pressure is kappa (J - 1/J)): the time step needs that, not kappa.
    double cand1 = std::max(T[0], T[1]), cand2 = 2.0 * kappa;
    if (!rounds_to(slot(P, kStiffnessMode), 1))
        tissue_tangent_bounds(Ci, H, hk, Z, T, families, iso, I1, 4.0 * c * iso, J * J, kappa,
                              cand1, cand2);
    G_cand = std::max(G_cand, cand1);
    K_cand = std::max(K_cand, cand2);
}

} // namespace tervane::tissue_body
