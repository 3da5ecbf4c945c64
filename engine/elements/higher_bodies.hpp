#pragma once
// The per-element kinematics of the quadratic and cubic tetrahedra and hexahedra and of the
// linear pentahedron, written once for the CPU passes (elements/tetq.cpp, hexq.cpp, tetc.cpp,
// hexc.cpp, pril.cpp) and for the element module of a GPU device (gpu/element_kinematics.cpp):
// both get the same bits because they run the same arithmetic. The family's tables are the
// arguments; the arrays are read through point views (elements/point_views.hpp). A body never
// erodes: it tells the caller that a point was rejected, and the caller erodes at its commit
// point by the family's rule.
//
// The current inverses are written before the reference ones are read: the set-up calls pass
// one array in both places.

#include "core/device_callable.hpp"
#include "core/polar_split.hpp"
#include "core/vector_tensor.hpp"
#include "elements/point_strains.hpp"
#include "elements/point_views.hpp"
#include "elements/solid_tabulated.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tervane {

namespace tetq_detail {

// The four-digit point coordinates, not the closed-form ones.
inline constexpr double kMajor = 0.5854, kMinor = 0.1382;
inline constexpr double kWeight = 0.041666666666666664;

// The points' coordinates and the mid-edge nodes 5..10 (from 0: 4..9) with their corners.
struct Tables {
    double point[4][4];
    int edge[6][2];
};
inline constexpr Tables kTables = {{{kMajor, kMinor, kMinor, kMinor},
                                    {kMinor, kMajor, kMinor, kMinor},
                                    {kMinor, kMinor, kMajor, kMinor},
                                    {kMinor, kMinor, kMinor, kMajor}},
                                   {{0, 1}, {1, 2}, {2, 0}, {1, 3}, {2, 3}, {0, 3}}};
inline constexpr const auto& kPoint = kTables.point;
inline constexpr const auto& kEdge = kTables.edge;
#if defined(__CUDACC__)
// The same tables in the constant memory of a device unit (constant-initialised: no copy).
static __constant__ Tables kTablesDevice = kTables;
#endif

// The tables of the side the caller runs on.
TV_HD inline const Tables& tables() {
#if defined(__CUDA_ARCH__)
    return kTablesDevice;
#else
    return kTables;
#endif
}

// g_k = dx/dL_k at point q of the element's ten positions x.
TV_HD inline void coordinate_tangents(const double (*x)[3], int q, double (*g)[3]) {
    const double* l = tables().point[q];
    const double a[4] = {4.0 * l[0], 4.0 * l[1], 4.0 * l[2], 4.0 * l[3]};
    for (int i = 0; i < 3; ++i) {
        g[0][i] = (a[0] - 1.0) * x[0][i] + a[1] * x[4][i] + a[2] * x[6][i] + a[3] * x[9][i];
        g[1][i] = (a[1] - 1.0) * x[1][i] + a[0] * x[4][i] + a[2] * x[5][i] + a[3] * x[7][i];
        g[2][i] = (a[2] - 1.0) * x[2][i] + a[0] * x[6][i] + a[1] * x[5][i] + a[3] * x[8][i];
        g[3][i] = (a[3] - 1.0) * x[3][i] + a[0] * x[9][i] + a[1] * x[7][i] + a[2] * x[8][i];
    }
}

// F(i, K) = sum_k g_k,i dL_k/dX_K with the point's 12 reference gradients.
TV_HD inline void point_defgrad(const double (*g)[3], const double* gr, double* f) {
    for (int kk = 0; kk < 3; ++kk)
        for (int i = 0; i < 3; ++i)
            f[i + 3 * kk] = g[0][i] * gr[4 * kk] + g[1][i] * gr[4 * kk + 1] +
                            g[2][i] * gr[4 * kk + 2] + g[3][i] * gr[4 * kk + 3];
}

} // namespace tetq_detail

// Quadratic tetrahedron, the four points from p0: volumes (floored at 0.001 of the reference
// volume, the floored ones then scaled so that the points sum to the raw element volume
// again), the 12 current gradients (zero at a floored point) and F (x F0). True when a point
// was floored. reference_volume is read before the volume is written (at set-up both are the
// one volume array).
template <class GradOut, class GradIn, class Out, class In>
TV_HD inline bool tetq_defgrad_element(const double (*x)[3], std::int64_t p0, bool with_f0,
                                       GradOut dxi_dx, GradIn dxi_dy, double* volume,
                                       const double* reference_volume, Out fmat, In ini_fmat) {
    using namespace tetq_detail;
    double raw = 0.0, excess = 0.0;
    bool floored = false;
    for (int q = 0; q < 4; ++q) {
        const std::int64_t p = p0 + q;
        double g[4][3];
        coordinate_tangents(x, q, g);
        double jac[9];
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 3; ++i)
                jac[i + 3 * k] = g[k + 1][i] - g[0][i];
        double ji[9], det = 0.0;
        mat3_inverse(jac, ji, det);
        const double v = det * kWeight;
        const double floor = 0.001 * reference_volume[p];
        if (v > floor) {
            volume[p] = v;
            for (int k = 0; k < 3; ++k) {
                const double a = ji[3 * k], b = ji[1 + 3 * k], c = ji[2 + 3 * k];
                dxi_dx(p, 4 * k + 1) = a;
                dxi_dx(p, 4 * k + 2) = b;
                dxi_dx(p, 4 * k + 3) = c;
                dxi_dx(p, 4 * k) = -(a + b + c);
            }
        } else {
            floored = true;
            volume[p] = floor;
            for (int k = 0; k < 12; ++k)
                dxi_dx(p, k) = 0.0;
            excess += floor - v;
        }
        double gr[12], f[9];
        for (int k = 0; k < 12; ++k)
            gr[k] = dxi_dy(p, k);
        point_defgrad(g, gr, f);
        defgrad_store(f, with_f0, p, fmat, ini_fmat);
        raw += v;
    }
    // The clamped volumes sum to the raw element volume again.
    if (excess != 0.0 && raw >= 0.0) {
        const double scale = raw / (raw + excess);
        for (int q = 0; q < 4; ++q)
            volume[p0 + q] *= scale;
    }
    return floored;
}

// The volumetric parts of the quadratic tetrahedron's point increments drawn towards the
// element's volume-weighted mean, then added to the strains; p0 is the element's first point.
TV_HD inline void tetq_average_volumetric_increments(std::int64_t p0, const double* volume,
                                                     const double* inivol, double* deps,
                                                     double* strain) {
    double r = 1.0;
    for (int q = 0; q < 4; ++q)
        r = std::min(r, volume[p0 + q] / inivol[p0 + q]);
    // Full averaging while the element keeps most of its volume, fading out as points
    // collapse, so that a dying element does not spread its collapse over the others.
    const double c = r >= 0.8 ? 1.0 : std::pow(std::max(r + 0.2, 0.0), 0.01);
    double trace[4], weighted = 0.0, total = 0.0;
    for (int q = 0; q < 4; ++q) {
        const double* d = deps + 6 * (p0 + q);
        trace[q] = d[0] + d[1] + d[2];
        weighted += trace[q] * volume[p0 + q];
        total += volume[p0 + q];
    }
    const double mean = weighted / total;
    for (int q = 0; q < 4; ++q) {
        double* d = deps + 6 * (p0 + q);
        const double shift = (mean - trace[q]) * c / 3.0;
        d[0] += shift;
        d[1] += shift;
        d[2] += shift;
        for (int k = 0; k < 6; ++k)
            strain[6 * (p0 + q) + k] += d[k];
    }
}

// Quadratic (M = 3) and cubic (M = 4) hexahedra: J of every point from the one-dimensional
// factors, det J x weight(q) the volume.
//
// Quadratic: every point is updated; a rejected point (weighted determinant not a positive
// number) gets inivol x 1e-12, a zero inverse and F = I (x F0). True when a point was rejected.
template <class Weight, class Out, class In>
TV_HD inline bool hexq_defgrad_element(const TensorHex<3>& t, const Weight& weight,
                                       const double (&x)[27][3], std::int64_t p0, bool with_f0,
                                       Out dxi_dx, In dxi_dy, double* volume, const double* inivol,
                                       Out fmat, In ini_fmat) {
    double jac[27][9];
    tensor_jacobians(t, x, jac);
    bool rejected = false;
    for (int q = 0; q < 27; ++q) {
        const std::int64_t p = p0 + q;
        const double* j = jac[q];
        double ji[9], det = 0.0, f[9];
        mat3_inverse(j, ji, det);
        const double v = det * weight(q);
        if (v > 0.0) {
            volume[p] = v;
            for (int k = 0; k < 9; ++k)
                dxi_dx(p, k) = ji[k];
            double jy[9];
            for (int k = 0; k < 9; ++k)
                jy[k] = dxi_dy(p, k);
            mat3_product(j, jy, f);
        } else {
            rejected = true;
            volume[p] = 1e-12 * inivol[p];
            for (int k = 0; k < 9; ++k)
                dxi_dx(p, k) = 0.0;
            identity9(f);
        }
        defgrad_store(f, with_f0, p, fmat, ini_fmat);
    }
    return rejected;
}

// Cubic: the points in order up to the first rejected one, which gets inivol x 1e-12 and a
// zero inverse, the later ones left as they were; the element size 1.4 / sqrt(g), g the
// largest |grad xi_c|^2 / ((sf_c + 1) sf_3) of the points reached (at least 1e-20), sf the
// element's four size factors. True when a point was rejected.
template <class Weight, class Out, class In>
TV_HD inline bool hexc_defgrad_element(const TensorHex<4>& t, const Weight& weight,
                                       const double (&x)[64][3], std::int64_t p0, bool with_f0,
                                       const double* sf, Out dxi_dx, In dxi_dy, double* volume,
                                       const double* inivol, Out fmat, In ini_fmat, double& esize) {
    double jac[64][9];
    tensor_jacobians(t, x, jac);
    const double divisor[3] = {(sf[0] + 1.0) * sf[3], (sf[1] + 1.0) * sf[3], (sf[2] + 1.0) * sf[3]};
    double g = 1e-20;
    bool rejected = false;
    for (int q = 0; q < 64; ++q) {
        const std::int64_t p = p0 + q;
        const double* j = jac[q];
        double ji[9], det = 0.0;
        mat3_inverse(j, ji, det);
        for (int c = 0; c < 3; ++c)
            g = std::max(g, (ji[c] * ji[c] + ji[c + 3] * ji[c + 3] + ji[c + 6] * ji[c + 6]) /
                                divisor[c]);
        const double v = det * weight(q);
        if (!(v > 0.0)) {
            rejected = true;
            volume[p] = 1e-12 * inivol[p];
            for (int k = 0; k < 9; ++k)
                dxi_dx(p, k) = 0.0;
            break;
        }
        volume[p] = v;
        for (int k = 0; k < 9; ++k)
            dxi_dx(p, k) = ji[k];
        double jy[9], f[9];
        for (int k = 0; k < 9; ++k)
            jy[k] = dxi_dy(p, k);
        mat3_product(j, jy, f);
        defgrad_store(f, with_f0, p, fmat, ini_fmat);
    }
    esize = 1.4 / std::sqrt(g);
    return rejected;
}

// Cubic tetrahedron, the ten points from p0: the four sums a_m = sum_n dN_n/dL_m x_n of every
// point from the node table (node, L_m, point), J with the columns a_2 - a_1, a_3 - a_1,
// a_4 - a_1, volume det J x weight[q], the 12 current gradients (row n - 1 of J^-1 for
// L2..L4, L1 the rest) and F (x F0). A point whose determinant is not a positive number keeps
// its volume and gets zero gradients and F = I (x F0). True when a point was rejected. W is
// the width of the table sums (tabulated_point_sums).
template <int W = 2, class GradOut, class GradIn, class Out, class In>
TV_HD inline bool tetc_defgrad_element(const double* node_table, const double* weight,
                                       const double (&x)[20][3], std::int64_t p0, bool with_f0,
                                       GradOut dxi_dx, GradIn dxi_dy, double* volume, Out fmat,
                                       In ini_fmat) {
    double sums[10][12];
    tabulated_point_sums<20, 4, 10, W>(x, node_table, sums);
    bool rejected = false;
    for (int k = 0; k < 10; ++k) {
        const std::int64_t p = p0 + k;
        const double* a = sums[k];
        double j[9], ji[9], det = 0.0, f[9];
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 3; ++i)
                j[i + 3 * c] = a[i + 3 * (c + 1)] - a[i];
        mat3_inverse(j, ji, det);
        if (det > 0.0) {
            volume[p] = det * weight[k];
            double g[12];
            for (int c = 0; c < 3; ++c) {
                double sum = 0.0;
                for (int n = 1; n < 4; ++n) {
                    g[4 * c + n] = ji[(n - 1) + 3 * c];
                    sum += g[4 * c + n];
                }
                g[4 * c] = -sum;
            }
            for (int c = 0; c < 12; ++c)
                dxi_dx(p, c) = g[c];
            double gr[12];
            for (int c = 0; c < 12; ++c)
                gr[c] = dxi_dy(p, c);
            // F(i, j) = sum_m a_m,i dL_m/dX_j.
            for (int c = 0; c < 3; ++c)
                for (int i = 0; i < 3; ++i)
                    f[i + 3 * c] = a[i] * gr[4 * c] + a[i + 3] * gr[4 * c + 1] +
                                   a[i + 6] * gr[4 * c + 2] + a[i + 9] * gr[4 * c + 3];
        } else {
            rejected = true;
            for (int c = 0; c < 12; ++c)
                dxi_dx(p, c) = 0.0;
            identity9(f);
        }
        defgrad_store(f, with_f0, p, fmat, ini_fmat);
    }
    return rejected;
}

// Linear pentahedron, the six points from p0: J of all six from the node table (node,
// direction, point), volume det J / 48 (the point weight 1/6 of the doubled derivatives), the
// inverse and F (x F0); a point whose volume is not a positive number gets inivol x 1e-12, a
// zero inverse and F = I (x F0). True when a point was rejected. W is the width of the table
// sums (tabulated_point_sums).
template <int W = 2, class Out, class In>
TV_HD inline bool pril_defgrad_element(const double* node_table, const double (&x)[6][3],
                                       std::int64_t p0, bool with_f0, Out dxi_dx, In dxi_dy,
                                       double* volume, const double* inivol, Out fmat,
                                       In ini_fmat) {
    // det J^ / 48: the true determinant times the point weight 1/6.
    constexpr double kVolumeFactor = 0.020833333333333332;
    double jacobians[6][9];
    tabulated_point_sums<6, 3, 6, W>(x, node_table, jacobians);
    bool rejected = false;
    for (int q = 0; q < 6; ++q) {
        const std::int64_t p = p0 + q;
        const double* jac = jacobians[q];
        double ji[9], det = 0.0;
        mat3_inverse(jac, ji, det);
        const double v = det * kVolumeFactor;
        double f[9];
        if (v > 0.0) {
            volume[p] = v;
            for (int k = 0; k < 9; ++k)
                dxi_dx(p, k) = ji[k];
            double jy[9];
            for (int k = 0; k < 9; ++k)
                jy[k] = dxi_dy(p, k);
            mat3_product(jac, jy, f);
        } else {
            rejected = true;
            volume[p] = inivol[p] * 1.0e-12;
            for (int k = 0; k < 9; ++k)
                dxi_dx(p, k) = 0.0;
            identity9(f);
        }
        defgrad_store(f, with_f0, p, fmat, ini_fmat);
    }
    return rejected;
}

// The linear pentahedron's increments added to the strains, whose traces then become ln(V /
// V0) of the element; the increments become the change of the corrected strains. p0 is the
// element's first point.
TV_HD inline void pril_uniform_volumetric_strain(std::int64_t p0, const double* volume,
                                                 const double* inivol, double* deps,
                                                 double* strain) {
    double before[6][6];
    double v = 0.0, v0 = 0.0;
    for (int q = 0; q < 6; ++q) {
        double* s = strain + 6 * (p0 + q);
        for (int k = 0; k < 6; ++k) {
            before[q][k] = s[k];
            s[k] += deps[6 * (p0 + q) + k];
        }
        v += volume[p0 + q];
        v0 += inivol[p0 + q];
    }
    // Without a positive volume on both sides the logarithm has no meaning; the points keep
    // their own volumetric strains.
    if (!(v > 0.0 && v0 > 0.0)) return;
    const double volumetric = std::log(v / v0);
    for (int q = 0; q < 6; ++q) {
        double* s = strain + 6 * (p0 + q);
        const double m = (volumetric - (s[0] + s[1] + s[2])) / 3.0;
        s[0] += m;
        s[1] += m;
        s[2] += m;
        for (int k = 0; k < 6; ++k)
            deps[6 * (p0 + q) + k] = s[k] - before[q][k];
    }
}

} // namespace tervane
