#pragma once
// The per-point and per-element kinematics of the linear hexahedron, written once for the CPU
// passes (elements/hexl.cpp, N points side by side) and for the element module of a GPU
// device (gpu/element_kinematics.cpp, one point at a time): both get the same bits because
// they run the same arithmetic.
//
// The arrays are read through point views (elements/point_views.hpp). A body never erodes: it
// writes the ErosionCode into the element's code and the caller erodes at its commit point, in
// element order.

#include "core/device_callable.hpp"
#include "core/lane_records.hpp"
#include "core/lanes.hpp"
#include "core/polar_split.hpp"
#include "core/polar_split_sets.hpp"
#include "core/vector_tensor.hpp"
#include "elements/hexl.hpp"
#include "elements/point_views.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace tervane {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace hexl_detail {

inline constexpr int kSign[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                    {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};

// dN_n / d xi_k at point q, node fastest, then direction, then point.
struct PointDerivatives {
    double d[8][3][8];
};
constexpr PointDerivatives point_derivatives() {
    PointDerivatives t{};
    for (int q = 0; q < 8; ++q) {
        const double p[3] = {kHexlGauss * kSign[q][0], kHexlGauss * kSign[q][1],
                             kHexlGauss * kSign[q][2]};
        for (int n = 0; n < 8; ++n) {
            const double a[3] = {1.0 + kSign[n][0] * p[0], 1.0 + kSign[n][1] * p[1],
                                 1.0 + kSign[n][2] * p[2]};
            t.d[q][0][n] = kSign[n][0] * a[1] * a[2] / 8.0;
            t.d[q][1][n] = kSign[n][1] * a[0] * a[2] / 8.0;
            t.d[q][2][n] = kSign[n][2] * a[0] * a[1] / 8.0;
        }
    }
    return t;
}
inline constexpr PointDerivatives kDerivatives = point_derivatives();

// The same derivatives with the point fastest (direction, node, point), for N points side by
// side.
struct LaneDerivatives {
    double d[3][8][8];
};
constexpr LaneDerivatives lane_derivatives() {
    LaneDerivatives t{};
    for (int q = 0; q < 8; ++q)
        for (int k = 0; k < 3; ++k)
            for (int n = 0; n < 8; ++n)
                t.d[k][n][q] = kDerivatives.d[q][k][n];
    return t;
}
inline constexpr LaneDerivatives kLaneDerivatives = lane_derivatives();

#if defined(__CUDACC__)
// The same tables in the constant memory of a device unit (constant-initialised: no copy).
static __constant__ PointDerivatives kDerivativesDevice = kDerivatives;
static __constant__ LaneDerivatives kLaneDerivativesDevice = kLaneDerivatives;
#endif

// The tables of the side the caller runs on.
TV_HD inline const PointDerivatives& derivatives() {
#if defined(__CUDA_ARCH__)
    return kDerivativesDevice;
#else
    return kDerivatives;
#endif
}
TV_HD inline const LaneDerivatives& lane_derivative_table() {
#if defined(__CUDA_ARCH__)
    return kLaneDerivativesDevice;
#else
    return kLaneDerivatives;
#endif
}

} // namespace hexl_detail

// Eight node coordinates of an element from its node list (node numbers from 1).
TV_HD inline void hexl_gather(const std::int32_t* nodes, const double* coord, double x[8][3]) {
    for (int n = 0; n < 8; ++n) {
        const double* c = coord + 3 * static_cast<std::int64_t>(nodes[n] - 1);
        x[n][0] = c[0];
        x[n][1] = c[1];
        x[n][2] = c[2];
    }
}

// J(i, k) = sum_n x_n,i dN_n/dxi_k at point q, column order.
TV_HD inline void hexl_jacobian(const double x[8][3], int q, double* j) {
    const auto& d = hexl_detail::derivatives().d[q];
    for (int k = 0; k < 3; ++k) {
        double a = 0.0, b = 0.0, c = 0.0;
        for (int n = 0; n < 8; ++n) {
            a += x[n][0] * d[k][n];
            b += x[n][1] * d[k][n];
            c += x[n][2] * d[k][n];
        }
        j[3 * k] = a;
        j[3 * k + 1] = b;
        j[3 * k + 2] = c;
    }
}

// The first step of hexl_defgrad_points: J of points p0 .. p0 + N - 1 (local q0 ..) into j,
// and where every det J is a positive finite number, their volumes and current inverses
// written (true); otherwise nothing is written (false).
template <int N, class Out>
TV_HD inline bool hexl_jacobian_points(const double x[8][3], std::int64_t p0, int q0, Out dxi_dx,
                                       double* volume, Lanes<N>* j) {
    using Real = Lanes<N>;
#pragma GCC unroll 9
    for (int k = 0; k < 3; ++k)
#pragma GCC unroll 9
        for (int i = 0; i < 3; ++i) {
            Real a = Real{};
#pragma GCC unroll 8
            for (int n = 0; n < 8; ++n)
                a += x[n][i] * load_lanes<N>(&hexl_detail::lane_derivative_table().d[k][n][q0]);
            j[3 * k + i] = a;
        }
    Real ji[9], det;
    mat3_inverse<N>(j, ji, det);
    for (int q = 0; q < N; ++q)
        if (!(lane<N>(det, q) > 0.0 && std::isfinite(lane<N>(det, q)))) return false;
    std::memcpy(volume + p0, &det, sizeof det);
    view_store_all<N, 9>(dxi_dx, p0, ji);
    return true;
}

// The second step: F = J (dxi/dy) of the points, times F0 where the element has one.
template <int N, class Out, class In>
TV_HD inline void hexl_fmat_points(const Lanes<N>* j, std::int64_t p0, bool with_f0, In dxi_dy,
                                   Out fmat, In ini_fmat) {
    using Real = Lanes<N>;
    Real jy[9], f[9];
    view_lanes_all<N, 9>(dxi_dy, p0, jy);
    mat3_product<N>(j, jy, f);
    if (with_f0) {
        Real f0[9], g[9];
        view_lanes_all<N, 9>(ini_fmat, p0, f0);
        mat3_product<N>(f, f0, g);
        view_store_all<N, 9>(fmat, p0, g);
    } else {
        view_store_all<N, 9>(fmat, p0, f);
    }
}

// Points p0 .. p0 + N - 1 (local q0 ..) of one element side by side, each getting the numbers
// of hexl_defgrad_point; false, with nothing written, when one of them has a det J that is not
// a positive finite number (the caller then takes them one by one). The current inverse is written
// before the reference one is read: the set-up call passes one array in both places.
template <int N, class Out, class In>
TV_HD inline bool hexl_defgrad_points(const double x[8][3], std::int64_t p0, int q0, bool with_f0,
                                      Out dxi_dx, In dxi_dy, double* volume, Out fmat,
                                      In ini_fmat) {
    Lanes<N> j[9];
    if (!hexl_jacobian_points<N>(x, p0, q0, dxi_dx, volume, j)) return false;
    hexl_fmat_points<N>(j, p0, with_f0, dxi_dy, fmat, ini_fmat);
    return true;
}

// Point p (local q) alone: also what a point with det J <= 0 takes. A rejected point (det J
// not a positive finite number) gets inivol x 1e-12, a zero inverse and F = I (x F0) and sets
// *code to 5; a powder-burn point keeps its F, which already carries F0, and det J as volume.
template <class Out, class In>
TV_HD inline void hexl_defgrad_point(const double x[8][3], std::int64_t p, int q, bool with_f0,
                                     bool powder_burn, Out dxi_dx, In dxi_dy, double* volume,
                                     const double* inivol, Out fmat, In ini_fmat,
                                     std::int32_t* code) {
    double j[9], ji[9], det = 0.0, f[9];
    hexl_jacobian(x, q, j);
    mat3_inverse(j, ji, det);
    bool apply_f0 = with_f0;
    if (det > 0.0 && std::isfinite(det)) {
        volume[p] = det;
        for (int k = 0; k < 9; ++k)
            dxi_dx(p, k) = ji[k];
        double jy[9];
        for (int k = 0; k < 9; ++k)
            jy[k] = dxi_dy(p, k);
        mat3_product(j, jy, f);
    } else if (powder_burn) {
        volume[p] = det;
        for (int k = 0; k < 9; ++k)
            f[k] = fmat(p, k);
        apply_f0 = false;
    } else {
        *code = 5; // negative volume
        volume[p] = inivol[p] * 1e-12;
        for (int k = 0; k < 9; ++k) {
            dxi_dx(p, k) = 0.0;
            f[k] = 0.0;
        }
        f[0] = f[4] = f[8] = 1.0;
    }
    defgrad_store(f, apply_f0, p, fmat, ini_fmat);
}

// The element's increments (6 per point, from `first`) added to its strains, then the trace
// of every point's strain set to ln(V / V0) of the element, the normal increments following.
// Nothing is corrected where a volume sum is not positive (only powder-burn points reach a
// non-positive volume; no logarithm of such a ratio). N points side by side; the volume sums
// run in point order for any N.
template <int N = 1>
TV_HD inline void hexl_average_dilatation(double* strain, double* deps, const double* volume,
                                          const double* inivol, std::int64_t first) {
    if constexpr (N == 1) {
        double old_normal[8][3];
        double sum_v = 0.0, sum_v0 = 0.0;
        for (int q = 0; q < 8; ++q) {
            const std::int64_t p = first + q;
            double* eps = strain + 6 * p;
            const double* de = deps + 6 * p;
            old_normal[q][0] = eps[0];
            old_normal[q][1] = eps[1];
            old_normal[q][2] = eps[2];
#pragma GCC unroll 9
            for (int k = 0; k < 6; ++k)
                eps[k] += de[k];
            sum_v += volume[p];
            sum_v0 += inivol[p];
        }
        if (!(sum_v > 0.0 && sum_v0 > 0.0)) return;
        const double ev = std::log(sum_v / sum_v0);
        for (int q = 0; q < 8; ++q) {
            const std::int64_t p = first + q;
            double* eps = strain + 6 * p;
            double* de = deps + 6 * p;
            const double m = (ev - (eps[0] + eps[1] + eps[2])) / 3.0;
#pragma GCC unroll 9
            for (int i = 0; i < 3; ++i) {
                eps[i] += m;
                de[i] = eps[i] - old_normal[q][i];
            }
        }
        return;
    }
    using Real = Lanes<N>;
    Real eps[8 / N][6], old_normal[8 / N][3];
#pragma GCC unroll 8
    for (int b = 0; b < 8 / N; ++b) {
        double* e = strain + 6 * (first + N * b);
        const double* de = deps + 6 * (first + N * b);
#pragma GCC unroll 9
        for (int k = 0; k < 6; ++k) {
            const Real x = gather_lanes<N>(e, 6, k);
            if (k < 3) old_normal[b][k] = x;
            eps[b][k] = x + gather_lanes<N>(de, 6, k);
            scatter_lanes<N>(e, 6, k, eps[b][k]);
        }
    }
    double sum_v = 0.0, sum_v0 = 0.0;
    for (int q = 0; q < 8; ++q) {
        sum_v += volume[first + q];
        sum_v0 += inivol[first + q];
    }
    if (!(sum_v > 0.0 && sum_v0 > 0.0)) return;
    const double ev = std::log(sum_v / sum_v0);
#pragma GCC unroll 8
    for (int b = 0; b < 8 / N; ++b) {
        double* e = strain + 6 * (first + N * b);
        double* de = deps + 6 * (first + N * b);
        const Real m = (ev - (eps[b][0] + eps[b][1] + eps[b][2])) / 3.0;
#pragma GCC unroll 9
        for (int i = 0; i < 3; ++i) {
            const Real x = eps[b][i] + m;
            scatter_lanes<N>(e, 6, i, x);
            scatter_lanes<N>(de, 6, i, x - old_normal[b][i]);
        }
    }
}

// The end of the lane strain update: the trace of every point's strain set to ln(V / V0) of
// the element (volume sums in point order), the normal increments taken again from the
// corrected strains, and strains and increments written back. The CPU pass and the device
// module's linear hexahedron share it.
template <int N>
TV_HD inline void hexl_dilatation_store(Lanes<N> (*eps)[6], Lanes<N> (*de)[6],
                                        const Lanes<N> (*old_normal)[3], const double* volume,
                                        const double* inivol, double* strain, double* deps,
                                        std::int64_t first) {
    using Real = Lanes<N>;
    constexpr int kSets = 8 / N;
    double sum_v = 0.0, sum_v0 = 0.0;
    for (int q = 0; q < 8; ++q) {
        sum_v += volume[first + q];
        sum_v0 += inivol[first + q];
    }
    if (sum_v > 0.0 && sum_v0 > 0.0) {
        const double ev = std::log(sum_v / sum_v0);
#pragma GCC unroll 8
        for (int b = 0; b < kSets; ++b) {
            const Real m = (ev - (eps[b][0] + eps[b][1] + eps[b][2])) / 3.0;
#pragma GCC unroll 9
            for (int i = 0; i < 3; ++i) {
                eps[b][i] += m;
                de[b][i] = eps[b][i] - old_normal[b][i];
            }
        }
    }
#pragma GCC unroll 8
    for (int b = 0; b < kSets; ++b) {
        records_store<N, 6>(strain + 6 * (first + N * b), eps[b]);
        records_store<N, 6>(deps + 6 * (first + N * b), de[b]);
    }
}

// The strain update of the element whose first point is first, N points side by side: F split
// into R, U and U^-1 in place, the increments from the mid product of the new and old
// stretches added to the strains and the trace of every point's strain set to ln(V / V0) of
// the element as hexl_average_dilatation sets it. Each point gets the numbers of the one-point
// split; the volume sums run in point order for any N. Runs only inside lanes_run.
template <int N>
TV_HD inline void hexl_strain_element(std::int64_t first, const double* fmat, double* rmat,
                                      double* umat, double* uinv, double* strain, double* deps,
                                      const double* volume, const double* inivol) {
    if constexpr (N == 1) {
        // One point at a time through memory: the eight points' sets would not stay in
        // registers.
        double u_old[8][6], ui_old[8][6];
        for (int q = 0; q < 8; ++q)
#pragma GCC unroll 9
            for (int k = 0; k < 6; ++k) {
                u_old[q][k] = umat[6 * (first + q) + k];
                ui_old[q][k] = uinv[6 * (first + q) + k];
            }
        for (int q = 0; q < 8; ++q) {
            const std::int64_t p = first + q;
            defgrad_polar_decompose<1>(fmat + 9 * p, rmat + 9 * p, umat + 6 * p, uinv + 6 * p);
        }
        for (int q = 0; q < 8; ++q) {
            const std::int64_t p = first + q;
            sym3_mid_product(umat + 6 * p, u_old[q], uinv + 6 * p, ui_old[q], deps + 6 * p);
        }
        hexl_average_dilatation(strain, deps, volume, inivol, first);
        return;
    }
    using Real = Lanes<N>;
    constexpr int kSets = 8 / N;
    // With two or four lanes all of the element's sets are split side by side
    // (core/polar_split_sets.hpp).
    constexpr int kTogether = N == 2 ? 4 : (N == 4 ? 2 : 1);
    Real de[kSets][6], eps[kSets][6], old_normal[kSets][3];
#pragma GCC unroll 8
    for (int b0 = 0; b0 < kSets; b0 += kTogether) {
        const std::int64_t p0 = first + N * b0;
        Real u_old[kTogether][6], ui_old[kTogether][6], u_new[kTogether][6], ui_new[kTogether][6],
            f[kTogether][9];
#pragma GCC unroll 8
        for (int k = 0; k < kTogether; ++k) {
            records_load<N, 6>(umat + 6 * (p0 + N * k), u_old[k]);
            records_load<N, 6>(uinv + 6 * (p0 + N * k), ui_old[k]);
            records_load<N, 9>(fmat + 9 * (p0 + N * k), f[k]);
        }
        const auto record = [&](int k, int q) { return fmat + 9 * (p0 + N * k + q); };
        defgrad_polar_decompose_sets<N, kTogether, InLanesRun>(
            f, record, rmat + 9 * p0, umat + 6 * p0, uinv + 6 * p0, u_new, ui_new);
#pragma GCC unroll 8
        for (int k = 0; k < kTogether; ++k) {
            const int b = b0 + k;
            sym3_mid_product<N>(u_new[k], u_old[k], ui_new[k], ui_old[k], de[b]);
            Real x[6];
            records_load<N, 6>(strain + 6 * (p0 + N * k), x);
#pragma GCC unroll 9
            for (int c = 0; c < 6; ++c) {
                if (c < 3) old_normal[b][c] = x[c];
                eps[b][c] = x[c] + de[b][c];
            }
        }
    }
    hexl_dilatation_store<N>(eps, de, old_normal, volume, inivol, strain, deps, first);
}

// The nodal forces of the element whose first point is first, node n's at g[0..2][n], with
// the sign of a reaction; N points (and then N nodes) side by side. The stress is rotated to
// the current axes and its mean replaced by the element's volume average. inv gives the
// current inverse Jacobian of N points side by side (either layout).
template <int N, class Inv>
TV_HD inline void hexl_element_forces(std::int64_t first, const double* volume,
                                      const double* stress, const Inv& inv, const double* rmat,
                                      double g[3][8]) {
    using Real = Lanes<N>;
    const auto& table = hexl_detail::derivatives();
    double pq[8], sum_v = 0.0, sum_vp = 0.0;
    for (int q = 0; q < 8; ++q) {
        const double* s = stress + 6 * (first + q);
        pq[q] = (s[0] + s[1] + s[2]) / 3.0;
        sum_v += volume[first + q];
        sum_vp += volume[first + q] * pq[q];
    }
    const bool average = sum_v > 0.0;
    const double mean = average ? sum_vp / sum_v : 0.0;
    double shift[8];
    for (int q = 0; q < 8; ++q)
        shift[q] = mean - pq[q];
    // B = v sigma J^-T per point, b[i][m][q] = v sum_k sigma_ik ji(m, k): the stress rotated
    // to the current axes (R S R^T, zz from the trace) and shifted to the mean.
    double b[3][3][8];
    for (int q0 = 0; q0 < 8; q0 += N) {
        const double* sp = stress + 6 * (first + q0);
        const double* rp = rmat + 9 * (first + q0);
        Real sv[6], rv[9];
        records_load<N, 6>(sp, sv);
        records_load<N, 9>(rp, rv);
        const Real xx = sv[0], yy = sv[1], zz = sv[2], xy = sv[3], yz = sv[4], zx = sv[5];
        Real r[3][3];
#pragma GCC unroll 9
        for (int i = 0; i < 3; ++i)
#pragma GCC unroll 9
            for (int k = 0; k < 3; ++k)
                r[i][k] = rv[i + 3 * k];
        const Real a[3][3] = {{xx, xy, zx}, {xy, yy, yz}, {zx, yz, zz}};
        Real ra[3][3];
#pragma GCC unroll 9
        for (int i = 0; i < 3; ++i)
#pragma GCC unroll 9
            for (int k = 0; k < 3; ++k)
                ra[i][k] = r[i][0] * a[0][k] + r[i][1] * a[1][k] + r[i][2] * a[2][k];
        const Real trace = xx + yy + zz;
        // (R A R^T)_ik.
        constexpr int kPair[6][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {1, 2}, {2, 0}};
        Real t[6];
#pragma GCC unroll 9
        for (int c = 0; c < 6; ++c) {
            const int i = kPair[c][0], k = kPair[c][1];
            t[c] = ra[i][0] * r[k][0] + ra[i][1] * r[k][1] + ra[i][2] * r[k][2];
        }
        t[2] = trace - t[0] - t[1];
        if (average) {
            const Real sh = load_lanes<N>(shift + q0);
            t[0] += sh;
            t[1] += sh;
            t[2] += sh;
        }
        const Real v = load_lanes<N>(volume + first + q0);
        Real ji[9];
        inv.template all<N, 9>(first + q0, ji);
        const Real sig[3][3] = {{t[0], t[3], t[5]}, {t[3], t[1], t[4]}, {t[5], t[4], t[2]}};
#pragma GCC unroll 9
        for (int i = 0; i < 3; ++i)
#pragma GCC unroll 9
            for (int m = 0; m < 3; ++m) {
                const Real bim =
                    v * (sig[i][0] * ji[m] + sig[i][1] * ji[m + 3] + sig[i][2] * ji[m + 6]);
                std::memcpy(&b[i][m][q0], &bim, sizeof bim);
            }
    }
    // g_n = sum over the points, in point order, of dN_n/dxi B.
    for (int n0 = 0; n0 < 8; n0 += N) {
        Real gn[3] = {};
#pragma GCC unroll 8
        for (int q = 0; q < 8; ++q) {
            const auto& d = table.d[q];
            const Real d0 = load_lanes<N>(d[0] + n0), d1 = load_lanes<N>(d[1] + n0),
                       d2 = load_lanes<N>(d[2] + n0);
#pragma GCC unroll 9
            for (int i = 0; i < 3; ++i)
                gn[i] += d0 * b[i][0][q] + d1 * b[i][1][q] + d2 * b[i][2][q];
        }
#pragma GCC unroll 9
        for (int i = 0; i < 3; ++i)
            std::memcpy(&g[i][n0], &gn[i], sizeof gn[i]);
    }
}

#pragma GCC diagnostic pop

} // namespace tervane
