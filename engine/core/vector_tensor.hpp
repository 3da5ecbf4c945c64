#pragma once
// Small numerical kernel of the solver core: 3-vectors, 3x3 matrices, symmetric tensors,
// closed-form principal values and directions, least squares and three scalar functions of
// the expression evaluator. The polar split of the deformation gradient is in
// core/polar_split.hpp.
//
// These run per integration point and per node in every cycle: free functions on caller-owned
// arrays of 8-byte reals, no state, no allocation, closed forms only.
//
// Layouts (index order written once here):
//   3-vector          x, y, z
//   3x3 matrix (9)    column order: m[0]=A11 m[1]=A21 m[2]=A31 m[3]=A12 m[4]=A22 m[5]=A32
//                     m[6]=A13 m[7]=A23 m[8]=A33, i.e. A(i,j) = m[i + 3j] (0-based)
//   symmetric (6)     xx, yy, zz, xy, yz, zx as tensor components (engineering shear halved
//                     by the caller)
//   frame (9)         e1 in 0-2, e2 in 3-5, e3 in 6-8; as a matrix its columns are the axes
//
// Unless noted, an output may alias an input.

#include "core/device_callable.hpp"
#include "core/lanes.hpp"

#include <array>
#include <cmath>

namespace tervane {

// Lane vectors pass only between inline functions here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// ---------------------------------------------------------------- vectors

TV_HD inline double vec_dot(const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

TV_HD inline void vec_cross(const double* a, const double* b, double* c) {
    const double x = a[1] * b[2] - a[2] * b[1];
    const double y = a[2] * b[0] - a[0] * b[2];
    const double z = a[0] * b[1] - a[1] * b[0];
    c[0] = x;
    c[1] = y;
    c[2] = z;
}

// The same in 4-byte reals, host and device callable (the device contact surfaces), or in
// vectors of them side by side (F a float lane vector: every lane as the scalar form).
template <class F> TV_HD inline F vec_dot(const F* a, const F* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
template <class F> TV_HD inline void vec_cross(const F* a, const F* b, F* c) {
    const F x = a[1] * b[2] - a[2] * b[1];
    const F y = a[2] * b[0] - a[0] * b[2];
    const F z = a[0] * b[1] - a[1] * b[0];
    c[0] = x;
    c[1] = y;
    c[2] = z;
}

// length = |v|; v is divided by it unless it is 0 (a zero vector stays as it is).
TV_HD inline void vec_normalize(double* v, double& length) {
    length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length != 0.0) {
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    }
}

// flag 1: q = A^T p; any other flag: q = A p.
TV_HD inline void vec_transform(const double* p, double* q, const double* m, int flag) {
    const double x = p[0], y = p[1], z = p[2];
    if (flag == 1) {
        q[0] = m[0] * x + m[1] * y + m[2] * z;
        q[1] = m[3] * x + m[4] * y + m[5] * z;
        q[2] = m[6] * x + m[7] * y + m[8] * z;
    } else {
        q[0] = m[0] * x + m[3] * y + m[6] * z;
        q[1] = m[1] * x + m[4] * y + m[7] * z;
        q[2] = m[2] * x + m[5] * y + m[8] * z;
    }
}

// vec_transform of p - p0.
inline void vec_transform_relative(const double* p, double* q, const double* p0, const double* m,
                                   int flag) {
    const double d[3] = {p[0] - p0[0], p[1] - p0[1], p[2] - p0[2]};
    vec_transform(d, q, m, flag);
}

// q = o + p.x ex + p.y ey + p.z ez.
inline void point_local_to_global(double* q, const double* p, const double* o, const double* ex,
                                  const double* ey, const double* ez) {
    const double x = p[0], y = p[1], z = p[2];
    for (int i = 0; i < 3; ++i)
        q[i] = o[i] + x * ex[i] + y * ey[i] + z * ez[i];
}

// v = A v with the 3x3 matrix (scaling included, translation left out) of include
// transformation `include_index`, read from ip_transform_rdat (15 reals per include: origin,
// the matrix in column order, three zeros). Index 0 leaves v unchanged.
void include_vector_apply(double* v, int include_index);

// ---------------------------------------------------------------- 3x3 matrices

// With a lane count N (here and below where a routine takes one), N matrices at once,
// component by component, each lane getting the numbers of the single call.
template <int N = 1> [[gnu::always_inline]] TV_HD inline Lanes<N> mat3_det(const Lanes<N>* m) {
    return m[0] * (m[4] * m[8] - m[7] * m[5]) - m[3] * (m[1] * m[8] - m[7] * m[2]) +
           m[6] * (m[1] * m[5] - m[4] * m[2]);
}

// inverse = adjugate / det. A det of exactly 0 gives nine zeros and det 0; callers test det.
// c = a b for 3x3 matrices in column order; c must not alias a or b.
template <int N = 1>
TV_HD inline void mat3_product(const Lanes<N>* a, const Lanes<N>* b, Lanes<N>* c) {
    // Unrolled: as loops, the lane products go through the stack.
#pragma GCC unroll 3
    for (int j = 0; j < 3; ++j)
#pragma GCC unroll 3
        for (int i = 0; i < 3; ++i)
            c[i + 3 * j] = a[i] * b[3 * j] + a[i + 3] * b[3 * j + 1] + a[i + 6] * b[3 * j + 2];
}

template <int N = 1>
TV_HD inline void mat3_inverse(const Lanes<N>* m, Lanes<N>* inverse, Lanes<N>& det) {
    using Real = Lanes<N>;
    const Real d = mat3_det<N>(m);
    det = d;
    if constexpr (N == 1) {
        if (d == 0.0) {
            for (int k = 0; k < 9; ++k)
                inverse[k] = 0.0;
            return;
        }
    }
    const Real a11 = m[0], a21 = m[1], a31 = m[2];
    const Real a12 = m[3], a22 = m[4], a32 = m[5];
    const Real a13 = m[6], a23 = m[7], a33 = m[8];
    // One division: every solid integration point inverts its Jacobian in every cycle.
    const Real r = 1.0 / d;
    Real v[9] = {
        (a22 * a33 - a23 * a32) * r, (a23 * a31 - a21 * a33) * r, (a21 * a32 - a22 * a31) * r,
        (a13 * a32 - a12 * a33) * r, (a11 * a33 - a13 * a31) * r, (a12 * a31 - a11 * a32) * r,
        (a12 * a23 - a13 * a22) * r, (a13 * a21 - a11 * a23) * r, (a11 * a22 - a12 * a21) * r};
    // Unrolled: as loops, the nine lane values go through the stack and a block copy.
    if constexpr (N > 1) {
        const auto singular = d == 0.0;
#pragma GCC unroll 9
        for (int k = 0; k < 9; ++k)
            v[k] = singular ? Real{} : v[k];
    }
#pragma GCC unroll 9
    for (int k = 0; k < 9; ++k)
        inverse[k] = v[k];
}

// ---------------------------------------------------------------- symmetric tensors

TV_HD inline double sym3_det(const double* s) {
    return s[0] * s[1] * s[2] + 2.0 * s[3] * s[4] * s[5] - s[0] * s[4] * s[4] - s[1] * s[5] * s[5] -
           s[2] * s[3] * s[3];
}

namespace detail {
// T = Q S Q^T for Q = R^T (flag 1) or Q = R; writes the six components into t (xx, yy, zz,
// xy, yz, zx), zz from the product.
TV_HD inline void sym3_rotate_full(const double* s, const double* m, int flag, double* t) {
    // Written out entry by entry: the loops and the per-entry choice of Q cost more than the
    // products in this hot kernel. Every sum keeps the term order of the matrix product.
    const bool transposed = flag == 1;
    const double q00 = m[0], q11 = m[4], q22 = m[8];
    const double q01 = transposed ? m[1] : m[3], q10 = transposed ? m[3] : m[1];
    const double q02 = transposed ? m[2] : m[6], q20 = transposed ? m[6] : m[2];
    const double q12 = transposed ? m[5] : m[7], q21 = transposed ? m[7] : m[5];
    const double a00 = s[0], a11 = s[1], a22 = s[2], a01 = s[3], a12 = s[4], a02 = s[5];
    // Q S, row i: qa_ij = q_i0 a_0j + q_i1 a_1j + q_i2 a_2j.
    const double b00 = q00 * a00 + q01 * a01 + q02 * a02;
    const double b01 = q00 * a01 + q01 * a11 + q02 * a12;
    const double b02 = q00 * a02 + q01 * a12 + q02 * a22;
    const double b10 = q10 * a00 + q11 * a01 + q12 * a02;
    const double b11 = q10 * a01 + q11 * a11 + q12 * a12;
    const double b12 = q10 * a02 + q11 * a12 + q12 * a22;
    const double b20 = q20 * a00 + q21 * a01 + q22 * a02;
    const double b21 = q20 * a01 + q21 * a11 + q22 * a12;
    const double b22 = q20 * a02 + q21 * a12 + q22 * a22;
    t[0] = b00 * q00 + b01 * q01 + b02 * q02;
    t[1] = b10 * q10 + b11 * q11 + b12 * q12;
    t[2] = b20 * q20 + b21 * q21 + b22 * q22;
    t[3] = b00 * q10 + b01 * q11 + b02 * q12;
    t[4] = b10 * q20 + b11 * q21 + b12 * q22;
    t[5] = b20 * q00 + b21 * q01 + b22 * q02;
}
} // namespace detail

// flag 1: T = R^T S R; any other flag: T = R S R^T. t_zz is taken from the trace so that
// rotation keeps the first invariant exactly.
TV_HD inline void sym3_rotate(const double* s, const double* m, double* t, int flag) {
    const double trace = s[0] + s[1] + s[2];
    double r[6];
    detail::sym3_rotate_full(s, m, flag, r);
    r[2] = trace - r[0] - r[1];
    for (int k = 0; k < 6; ++k)
        t[k] = r[k];
}

TV_HD inline void sym3_rotate_split(const double* s, const double* m, double& t_xx, double& t_yy,
                                    double& t_zz, double& t_xy, double& t_yz, double& t_zx,
                                    int flag) {
    double r[6];
    sym3_rotate(s, m, r, flag);
    t_xx = r[0];
    t_yy = r[1];
    t_zz = r[2];
    t_xy = r[3];
    t_yz = r[4];
    t_zx = r[5];
}

// As sym3_rotate, with t_zz from the product like the other components.
TV_HD inline void sym3_rotate_direct(const double* s, const double* m, double* t, int flag) {
    double r[6];
    detail::sym3_rotate_full(s, m, flag, r);
    for (int k = 0; k < 6; ++k)
        t[k] = r[k];
}

TV_HD inline double sym3_equiv_strain(const double* e) {
    return std::sqrt(2.0 / 3.0 *
                     (e[0] * e[0] + e[1] * e[1] + e[2] * e[2] +
                      2.0 * (e[3] * e[3] + e[4] * e[4] + e[5] * e[5])));
}

// For a deviatoric s; the mean is not removed here.
TV_HD inline double sym3_von_mises(const double* s) {
    return std::sqrt(1.5 * (s[0] * s[0] + s[1] * s[1] + s[2] * s[2]) +
                     3.0 * (s[3] * s[3] + s[4] * s[4] + s[5] * s[5]));
}

namespace detail {
// The steps of sym3_principal_values, each for every lane before the next, so that the
// lanes' square roots, divisions and trigonometric calls follow one another instead of
// waiting on each other; callers that solve several tensors side by side run each step for
// all of them.
template <int N> struct PrincipalSteps {
    Lanes<N> mean, h, det;
    bool on[N];
    double r[N] = {}, root[N] = {}, theta[N] = {};
};

template <int N> TV_HD inline void principal_invariants(const Lanes<N>* s, PrincipalSteps<N>& p) {
    using Real = Lanes<N>;
    const Real mean = (s[0] + s[1] + s[2]) / 3.0;
    const Real dev[6] = {s[0] - mean, s[1] - mean, s[2] - mean, s[3], s[4], s[5]};
    p.mean = mean;
    p.h = -(dev[0] * dev[0] + dev[1] * dev[1] + dev[2] * dev[2] +
            2.0 * (dev[3] * dev[3] + dev[4] * dev[4] + dev[5] * dev[5])) /
          6.0;
    // sym3_det of the deviator, written out over lanes.
    p.det = dev[0] * dev[1] * dev[2] + 2.0 * dev[3] * dev[4] * dev[5] - dev[0] * dev[4] * dev[4] -
            dev[1] * dev[5] * dev[5] - dev[2] * dev[3] * dev[3];
}

template <int N> TV_HD inline void principal_ratio(PrincipalSteps<N>& p) {
#pragma GCC unroll 4
    for (int q = 0; q < N; ++q) {
        const double hq = lane<N>(p.h, q);
        p.on[q] = hq < -1e-50;
        if (!p.on[q]) continue;
        double r = (lane<N>(p.det, q) / 2.0) / std::sqrt(-hq * hq * hq);
        if (r > 1.0) r = 1.0;
        if (r < -1.0) r = -1.0;
        p.r[q] = r;
        p.root[q] = std::sqrt(-hq);
    }
}

template <int N> TV_HD inline void principal_angle(PrincipalSteps<N>& p) {
#pragma GCC unroll 4
    for (int q = 0; q < N; ++q)
        if (p.on[q]) p.theta[q] = std::acos(p.r[q]) / 3.0;
}

template <int N> TV_HD inline void principal_roots(const PrincipalSteps<N>& p, Lanes<N>* lambda) {
    Lanes<N> c = {}, m = {};
#pragma GCC unroll 4
    for (int q = 0; q < N; ++q) {
        if (!p.on[q]) continue;
        set_lane<N>(c, q, 2.0 * p.root[q] * std::cos(p.theta[q]));
        set_lane<N>(m, q, 1.7320508075688772 * p.root[q] * std::sin(p.theta[q]));
    }
    lambda[0] = p.mean + c;
    lambda[1] = p.mean - c / 2.0 - m;
    lambda[2] = p.mean - c / 2.0 + m;
}
// cos(theta) and sin(theta) of theta = acos(r) / 3 for r in [-1, 1] (NaN gives NaN), within
// about two units in the last place as the library calls give them within about one and a
// half: the same operations in every lane, so that every width gives the same bits, and a
// few dozen multiplications in place of three library calls per lane. acos(r) is reduced to
// an arcsine of at most 1/2 (pi/2 - asin r, 2 asin sqrt((1 - r)/2) or
// pi - 2 asin sqrt((1 + r)/2)), whose series in z = y^2 is a least-squares fit of degree 12
// on [0, 1/4]; theta then lies in [0, pi/3], where Taylor series of degree 19 and 20 take
// the sine and cosine below rounding.
template <int N, class Where = AnyCode>
[[gnu::always_inline]] TV_HD inline void principal_third_angle(Lanes<N> r, Lanes<N>& cosine,
                                                               Lanes<N>& sine) {
    using Real = Lanes<N>;
    const auto high = r > 0.5;
    const auto low = r < -0.5;
    const Real z = high ? 0.5 * (1.0 - r) : (low ? 0.5 * (1.0 + r) : r * r);
    const Real root = lanes_sqrt<N, Where>(z);
    const Real y = (high | low) ? root : r;
    // (asin y - y) / (y z).
    constexpr double kAsin[13] = {0.16666666666666669,  0.0749999999999834,   0.04464285714653523,
                                  0.03038194412500875,  0.022372173467043486, 0.017352380709839098,
                                  0.01397138708310213,  0.011477517005507167, 0.01033337215296726,
                                  0.005413184483715509, 0.01751883397953867,  -0.015032162599250314,
                                  0.028878362746452394};
    Real pa = lane_constant<N>(kAsin[12]);
#pragma GCC unroll 12
    for (int k = 11; k >= 0; --k)
        pa = pa * z + kAsin[k];
    const Real third = (y + y * z * pa) / 3.0;
    const Real theta =
        high ? third + third
             : (low ? 1.0471975511965979 - (third + third) : 0.52359877559829893 - third);
    const Real t = theta * theta;
    // (sin theta - theta) / theta^3 and (cos theta - 1) / theta^2 in t = theta^2.
    constexpr double kSin[9] = {
        -0.16666666666666666,   0.008333333333333333,   -0.0001984126984126984,
        2.7557319223985893e-06, -2.505210838544172e-08, 1.6059043836821613e-10,
        -7.647163731819816e-13, 2.8114572543455206e-15, -8.22063524662433e-18};
    constexpr double kCos[10] = {-0.5,
                                 0.041666666666666664,
                                 -0.001388888888888889,
                                 2.48015873015873e-05,
                                 -2.755731922398589e-07,
                                 2.08767569878681e-09,
                                 -1.1470745597729725e-11,
                                 4.779477332387385e-14,
                                 -1.5619206968586225e-16,
                                 4.110317623312165e-19};
    Real ps = lane_constant<N>(kSin[8]);
#pragma GCC unroll 12
    for (int k = 7; k >= 0; --k)
        ps = ps * t + kSin[k];
    Real pc = lane_constant<N>(kCos[9]);
#pragma GCC unroll 12
    for (int k = 8; k >= 0; --k)
        pc = pc * t + kCos[k];
    sine = theta + theta * t * ps;
    cosine = 1.0 + t * pc;
}

// The roots of principal_roots with the angle's cosine and sine from principal_third_angle,
// lane by lane in registers: the ratio and the square roots round as principal_ratio rounds
// them.
template <int N, class Where = AnyCode>
TV_HD inline void principal_roots_in_lanes(const PrincipalSteps<N>& p, Lanes<N>* lambda) {
    using Real = Lanes<N>;
    const auto on = p.h < -1e-50;
    // Lanes that are off take -1, whose roots are thrown away.
    const Real h = on ? p.h : lane_constant<N>(-1.0);
    Real r = (p.det / 2.0) / lanes_sqrt<N, Where>(-h * h * h);
    r = r > 1.0 ? lane_constant<N>(1.0) : r;
    r = r < -1.0 ? lane_constant<N>(-1.0) : r;
    const Real root = lanes_sqrt<N, Where>(-h);
    Real cosine, sine;
    principal_third_angle<N, Where>(r, cosine, sine);
    const Real c = on ? 2.0 * root * cosine : Real{};
    const Real m = on ? 1.7320508075688772 * root * sine : Real{};
    lambda[0] = p.mean + c;
    lambda[1] = p.mean - c / 2.0 - m;
    lambda[2] = p.mean - c / 2.0 + m;
}
} // namespace detail

// Principal values by the trigonometric solution of the characteristic cubic, in the order
// largest, smallest, middle. The order is relied on by sym3_principal_directions,
// defgrad_polar_decompose and lsq_gradient. With a lane count N, the values of N tensors at
// once (s and lambda component by component); each lane gets the numbers of the single call.
//
// With I1, I2, I3 the invariants, h = -I1^2/9 + I2/3 and the cubic's term
// I3/2 + I1^3/27 - I1 I2/6 equal -tr(D^2)/6 and det(D)/2 for the deviator D = S - I1/3 I.
// They are evaluated in that form: from the invariants both cancel badly when the values lie
// close together compared with their mean (a stretch near 1), costing up to six digits.
template <int N = 1> TV_HD inline void sym3_principal_values(const Lanes<N>* s, Lanes<N>* lambda) {
    detail::PrincipalSteps<N> p;
    detail::principal_invariants<N>(s, p);
    detail::principal_ratio<N>(p);
    detail::principal_angle<N>(p);
    detail::principal_roots<N>(p, lambda);
}

// The values of sym3_principal_values, in its order, to about two units in the last place of
// the angle's cosine and sine, without library calls: every lane runs the same operations in
// registers (for the polar split of every solid point).
template <int N = 1, class Where = AnyCode>
TV_HD inline void sym3_principal_values_in_lanes(const Lanes<N>* s, Lanes<N>* lambda) {
    detail::PrincipalSteps<N> p;
    detail::principal_invariants<N>(s, p);
    detail::principal_roots_in_lanes<N, Where>(p, lambda);
}

namespace detail {
// The larger of a and b, the other one where one is NaN: the result of std::fmax for every
// input, without its library call.
TV_HD inline double max_number(double a, double b) {
    return (a > b || b != b) ? a : b;
}

// Eigenvector of s for lambda from the diagonal cofactors of S - lambda I: the largest
// cofactor (ties: first) gives the adjugate column, turned so that its own component (the
// cofactor) is positive; sign receives that turn and the result is true, and the caller
// brings n to unit length (sym3_cofactor_vector). When no cofactor exceeds tiny, n is the
// axis whose diagonal entry is nearest to lambda, already of unit length, and the result is
// false.
TV_HD inline bool sym3_cofactor_column(const double* s, double lambda, double tiny, double* n,
                                       double& sign) {
    const double xx = s[0] - lambda, yy = s[1] - lambda, zz = s[2] - lambda;
    const double xy = s[3], yz = s[4], zx = s[5];
    const double c0 = yy * zz - yz * yz, c1 = xx * zz - zx * zx, c2 = xx * yy - xy * xy;
    // The chosen entries are carried along rather than indexed, so that n and c stay in
    // registers.
    int k = 0;
    double ck = c0;
    if (std::fabs(c1) > std::fabs(ck)) {
        k = 1;
        ck = c1;
    }
    if (std::fabs(c2) > std::fabs(ck)) {
        k = 2;
        ck = c2;
    }
    if (!(std::fabs(ck) > tiny)) {
        int a = 0;
        double da = std::fabs(xx);
        if (std::fabs(yy) < da) {
            a = 1;
            da = std::fabs(yy);
        }
        if (std::fabs(zz) < da) a = 2;
        n[0] = a == 0 ? 1.0 : 0.0;
        n[1] = a == 1 ? 1.0 : 0.0;
        n[2] = a == 2 ? 1.0 : 0.0;
        return false;
    }
    switch (k) {
    case 0:
        n[0] = c0;
        n[1] = zx * yz - zz * xy;
        n[2] = yz * xy - yy * zx;
        break;
    case 1:
        n[0] = zx * yz - zz * xy;
        n[1] = c1;
        n[2] = zx * xy - xx * yz;
        break;
    default:
        n[0] = yz * xy - yy * zx;
        n[1] = zx * xy - xx * yz;
        n[2] = c2;
        break;
    }
    sign = std::copysign(1.0, ck);
    return true;
}

// The column of sym3_cofactor_column at unit length, with one division.
TV_HD inline void sym3_cofactor_scale(double* n, double sign) {
    const double scale = sign / std::sqrt(vec_dot(n, n));
    n[0] *= scale;
    n[1] *= scale;
    n[2] *= scale;
}

// Unit eigenvector of s for lambda from the diagonal cofactors of S - lambda I.
TV_HD inline void sym3_cofactor_vector(const double* s, double lambda, double tiny, double* n) {
    double sign;
    if (sym3_cofactor_column(s, lambda, tiny, n, sign)) sym3_cofactor_scale(n, sign);
}

// v / |v| with one division; v must not be zero.
TV_HD inline void vec_unit(double* v) {
    const double scale = 1.0 / std::sqrt(vec_dot(v, v));
    v[0] *= scale;
    v[1] *= scale;
    v[2] *= scale;
}

// The in-plane solve of sym3_vector_in_plane in its steps, for callers that run the steps of
// two tensors side by side: a vector v normal to the unit vector u (not yet of unit length),
TV_HD inline void plane_first_axis(const double* u, double* v) {
    if (std::fabs(u[0]) > std::fabs(u[1])) {
        v[0] = -u[2];
        v[1] = 0.0;
        v[2] = u[0];
    } else {
        v[0] = 0.0;
        v[1] = u[2];
        v[2] = -u[1];
    }
}

// then, with v at unit length and w = u x v, the null vector n of the 2x2 restriction of
// S - lambda I to the plane of v and w (not yet of unit length),
TV_HD inline void plane_null_vector(const double* s, double lambda, const double* u,
                                    const double* v, double* n) {
    double w[3];
    vec_cross(u, v, w);
    // S v and S w, rows of S written out (same sums as the row-by-row products).
    const double sv[3] = {s[0] * v[0] + s[3] * v[1] + s[5] * v[2],
                          s[3] * v[0] + s[1] * v[1] + s[4] * v[2],
                          s[5] * v[0] + s[4] * v[1] + s[2] * v[2]};
    const double sw[3] = {s[0] * w[0] + s[3] * w[1] + s[5] * w[2],
                          s[3] * w[0] + s[1] * w[1] + s[4] * w[2],
                          s[5] * w[0] + s[4] * w[1] + s[2] * w[2]};
    const double b11 = vec_dot(v, sv) - lambda, b12 = vec_dot(v, sw), b22 = vec_dot(w, sw) - lambda;
    double x0 = 1.0, x1 = 0.0;
    if (b11 * b11 >= b22 * b22 && b11 * b11 + b12 * b12 > 0.0) {
        x0 = -b12;
        x1 = b11;
    } else if (b22 * b22 + b12 * b12 > 0.0) {
        x0 = b22;
        x1 = -b12;
    }
    n[0] = x0 * v[0] + x1 * w[0];
    n[1] = x0 * v[1] + x1 * w[1];
    n[2] = x0 * v[2] + x1 * w[2];
}

// and, with n at unit length, its largest component made positive.
TV_HD inline void largest_component_positive(double* n) {
    double nk = n[0];
    if (std::fabs(n[1]) > std::fabs(nk)) nk = n[1];
    if (std::fabs(n[2]) > std::fabs(nk)) nk = n[2];
    if (nk < 0.0) {
        n[0] = -n[0];
        n[1] = -n[1];
        n[2] = -n[2];
    }
}

// Unit eigenvector of s for lambda within the plane normal to the unit eigenvector u: the
// null vector of the 2x2 restriction of S - lambda I, taken across its larger row so that a
// repeated value (a whole plane of eigenvectors) still gives a vector of that plane. Its
// largest component is made positive. n must not overlap u.
TV_HD inline void sym3_vector_in_plane(const double* s, double lambda, const double* u, double* n) {
    double v[3];
    plane_first_axis(u, v);
    vec_unit(v);
    plane_null_vector(s, lambda, u, v, n);
    vec_unit(n);
    largest_component_positive(n);
}

// The set-up of sym3_principal_directions for values that are not all equal: which end value
// is solved first (from the cofactors, into frame + first) and which second (in the plane
// normal to it, into frame + second), and the cofactor threshold.
struct DirectionOrder {
    double first_value, second_value, tiny;
    int first, second;
};

TV_HD inline DirectionOrder direction_order(const double* lambda) {
    const double scale = max_number(std::fabs(lambda[0]), std::fabs(lambda[1]));
    const double tiny = 1e-20 * scale * scale;
    if (lambda[0] - lambda[2] >= lambda[2] - lambda[1]) return {lambda[0], lambda[1], tiny, 0, 3};
    return {lambda[1], lambda[0], tiny, 3, 0};
}

TV_HD inline void identity_frame(double* frame) {
    for (int k = 0; k < 9; ++k)
        frame[k] = 0.0;
    frame[0] = frame[4] = frame[8] = 1.0;
}
} // namespace detail

// Principal directions for the values of sym3_principal_values: e1 (largest), e2 (smallest),
// e3 = e1 x e2 (middle); a right-handed orthonormal frame. Equal values give the identity.
// frame must not overlap s or lambda.
//
// The end value that stands farther from the middle one is solved first from the cofactors
// of S - lambda I, the other end value then in the plane normal to it. Solving the largest
// value first whatever the spacing fails when it is repeated (the cofactors are then pure
// round-off and point anywhere), which is the common case of a uniaxial stretch.
TV_HD inline void sym3_principal_directions(const double* s, const double* lambda, double* frame) {
    if (lambda[0] == lambda[1] && lambda[1] == lambda[2]) {
        detail::identity_frame(frame);
        return;
    }
    const detail::DirectionOrder o = detail::direction_order(lambda);
    double* first = frame + o.first;
    double* second = frame + o.second;
    detail::sym3_cofactor_vector(s, o.first_value, o.tiny, first);
    detail::sym3_vector_in_plane(s, o.second_value, first, second);
    vec_cross(frame, frame + 3, frame + 6);
}

// Principal values, directions and the logarithms of the values of a stretch (positive
// definite): what the principal-stretch models start from.
struct StretchFrame {
    double lambda[3];
    double frame[9];
    double ln[3];
};

// t += sum over k of s_k n_k n_k^T, n_k row k of the frames of N points (lane q from
// frame[q]), the shear terms in the order xy, yz, zx.
template <int N>
[[gnu::always_inline]] TV_HD inline void stretch_frame_add(const StretchFrame* const* frame,
                                                     const Lanes<N>* s, Lanes<N>* t) {
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
        Lanes<N> n[3];
#pragma GCC unroll 3
        for (int j = 0; j < 3; ++j)
            n[j] = lanes_from<N>([&](int q) { return frame[q]->frame[3 * k + j]; });
        t[0] += s[k] * n[0] * n[0];
        t[1] += s[k] * n[1] * n[1];
        t[2] += s[k] * n[2] * n[2];
        t[3] += s[k] * n[0] * n[1];
        t[4] += s[k] * n[1] * n[2];
        t[5] += s[k] * n[2] * n[0];
    }
}

TV_HD inline void sym3_stretch_frame(const double* U, StretchFrame& f) {
    sym3_principal_values(U, f.lambda);
    // The logarithms before the directions: they wait only on the values and are then done
    // while the directions' longer chain runs.
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k)
        f.ln[k] = std::log(f.lambda[k]);
    sym3_principal_directions(U, f.lambda, f.frame);
}

// sym3_principal_values and sym3_principal_directions of two tensors a and b, each step done
// for both before the next so that their chains of square roots, divisions and library calls
// overlap; each tensor gets the numbers of the single calls. The outputs must not overlap
// the inputs or each other.
inline void sym3_principal_values_pair(const double* sa, const double* sb, double* lambda_a,
                                       double* lambda_b) {
    detail::PrincipalSteps<1> pa, pb;
    detail::principal_invariants<1>(sa, pa);
    detail::principal_invariants<1>(sb, pb);
    detail::principal_ratio<1>(pa);
    detail::principal_ratio<1>(pb);
    detail::principal_angle<1>(pa);
    detail::principal_angle<1>(pb);
    detail::principal_roots<1>(pa, lambda_a);
    detail::principal_roots<1>(pb, lambda_b);
}

inline void sym3_principal_directions_pair(const double* sa, const double* sb,
                                           const double* lambda_a, const double* lambda_b,
                                           double* frame_a, double* frame_b) {
    const bool equal_a = lambda_a[0] == lambda_a[1] && lambda_a[1] == lambda_a[2];
    const bool equal_b = lambda_b[0] == lambda_b[1] && lambda_b[1] == lambda_b[2];
    // The identity frame of equal values takes no solve to overlap with.
    if (equal_a || equal_b) {
        sym3_principal_directions(sa, lambda_a, frame_a);
        sym3_principal_directions(sb, lambda_b, frame_b);
        return;
    }
    const detail::DirectionOrder oa = detail::direction_order(lambda_a);
    const detail::DirectionOrder ob = detail::direction_order(lambda_b);
    double* first_a = frame_a + oa.first;
    double* first_b = frame_b + ob.first;
    double* second_a = frame_a + oa.second;
    double* second_b = frame_b + ob.second;
    double sign_a, sign_b;
    const bool scale_a = detail::sym3_cofactor_column(sa, oa.first_value, oa.tiny, first_a, sign_a);
    const bool scale_b = detail::sym3_cofactor_column(sb, ob.first_value, ob.tiny, first_b, sign_b);
    if (scale_a) detail::sym3_cofactor_scale(first_a, sign_a);
    if (scale_b) detail::sym3_cofactor_scale(first_b, sign_b);
    double va[3], vb[3];
    detail::plane_first_axis(first_a, va);
    detail::plane_first_axis(first_b, vb);
    detail::vec_unit(va);
    detail::vec_unit(vb);
    detail::plane_null_vector(sa, oa.second_value, first_a, va, second_a);
    detail::plane_null_vector(sb, ob.second_value, first_b, vb, second_b);
    detail::vec_unit(second_a);
    detail::vec_unit(second_b);
    detail::largest_component_positive(second_a);
    detail::largest_component_positive(second_b);
    vec_cross(frame_a, frame_a + 3, frame_a + 6);
    vec_cross(frame_b, frame_b + 3, frame_b + 6);
}

// sym3_stretch_frame of two stretches, their steps side by side.
inline void sym3_stretch_frame_pair(const double* Ua, const double* Ub, StretchFrame& a,
                                    StretchFrame& b) {
    sym3_principal_values_pair(Ua, Ub, a.lambda, b.lambda);
    // The logarithms before the directions: they wait only on the values and are then done
    // while the directions' longer chain runs.
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
        a.ln[k] = std::log(a.lambda[k]);
        b.ln[k] = std::log(b.lambda[k]);
    }
    sym3_principal_directions_pair(Ua, Ub, a.lambda, b.lambda, a.frame, b.frame);
}

// Largest minus smallest principal value.
TV_HD inline double sym3_principal_span(const double* s) {
    double lambda[3];
    sym3_principal_values(s, lambda);
    return lambda[0] - lambda[1];
}

// With D = a - b and M = (c + d)/2: t_ii = (M D)_ii, t_ij = (M D + D M)_ij.
template <int N = 1>
TV_HD inline void sym3_mid_product(const Lanes<N>* a, const Lanes<N>* b, const Lanes<N>* c,
                                   const Lanes<N>* d, Lanes<N>* t) {
    using Real = Lanes<N>;
    Real dl[6], mm[6];
#pragma GCC unroll 9
    for (int k = 0; k < 6; ++k) {
        dl[k] = a[k] - b[k];
        mm[k] = 0.5 * (c[k] + d[k]);
    }
    const Real D[3][3] = {{dl[0], dl[3], dl[5]}, {dl[3], dl[1], dl[4]}, {dl[5], dl[4], dl[2]}};
    const Real M[3][3] = {{mm[0], mm[3], mm[5]}, {mm[3], mm[1], mm[4]}, {mm[5], mm[4], mm[2]}};
    auto md = [&](int i, int j) {
        return M[i][0] * D[0][j] + M[i][1] * D[1][j] + M[i][2] * D[2][j];
    };
    t[0] = md(0, 0);
    t[1] = md(1, 1);
    t[2] = md(2, 2);
    t[3] = md(0, 1) + md(1, 0);
    t[4] = md(1, 2) + md(2, 1);
    t[5] = md(2, 0) + md(0, 2);
}

inline bool real_is_nan(double x) {
    return std::isnan(x);
}

// ---------------------------------------------------------------- least squares

namespace detail {
[[noreturn]] void leastsquare_bad_count();
}

// Coefficients x (m of them) minimising |sum x_i v_i - t|^2 over the first n components;
// vector v_i starts at v[3(i-1)]. m must be 2 or 3: any other count ends the run.
inline void leastsquare(const double* v, double* x, const double* t, int n, int m) {
    if (m != 2 && m != 3) detail::leastsquare_bad_count();
    double g[3][3], r[3];
    for (int i = 0; i < m; ++i) {
        r[i] = 0.0;
        for (int k = 0; k < n; ++k)
            r[i] += t[k] * v[3 * i + k];
        for (int j = 0; j < m; ++j) {
            g[i][j] = 0.0;
            for (int k = 0; k < n; ++k)
                g[i][j] += v[3 * i + k] * v[3 * j + k];
        }
    }
    if (m == 2) {
        const double det = g[0][0] * g[1][1] - g[1][0] * g[0][1];
        x[0] = (g[1][1] * r[0] - g[0][1] * r[1]) / det;
        x[1] = (g[0][0] * r[1] - g[1][0] * r[0]) / det;
        return;
    }
    // Gaussian elimination in natural order; the Gram matrix needs no pivoting.
    for (int p = 0; p < 2; ++p) {
        for (int i = p + 1; i < 3; ++i) {
            const double f = g[i][p] / g[p][p];
            for (int j = p; j < 3; ++j)
                g[i][j] -= f * g[p][j];
            r[i] -= f * r[p];
        }
    }
    for (int i = 2; i >= 0; --i) {
        double sum = r[i];
        for (int j = i + 1; j < 3; ++j)
            sum -= g[i][j] * x[j];
        x[i] = sum / g[i][i];
    }
}

// Gradient g minimising sum_k (o_k . g - df_k)^2 over n offsets o_k (3 reals each). With
// flag 1 directions without data (|lambda| <= 1e-9 of the largest) are dropped.
inline void lsq_gradient(const double* o, double* g, const double* df, int n, int flag) {
    double m[6] = {}, r[3] = {};
    for (int k = 0; k < n; ++k) {
        const double* ok = o + 3 * k;
        m[0] += ok[0] * ok[0];
        m[1] += ok[1] * ok[1];
        m[2] += ok[2] * ok[2];
        m[3] += ok[0] * ok[1];
        m[4] += ok[1] * ok[2];
        m[5] += ok[2] * ok[0];
        for (int i = 0; i < 3; ++i)
            r[i] += df[k] * ok[i];
    }
    double lambda[3], frame[9];
    sym3_principal_values(m, lambda);
    sym3_principal_directions(m, lambda, frame);
    double w[3];
    if (flag == 1) {
        const double big =
            std::fmax(std::fabs(lambda[0]), std::fmax(std::fabs(lambda[1]), std::fabs(lambda[2])));
        for (int i = 0; i < 3; ++i)
            w[i] = std::fabs(lambda[i]) > 1e-9 * big ? 1.0 / lambda[i] : 0.0;
    } else {
        for (int i = 0; i < 3; ++i)
            w[i] = 1.0 / lambda[i];
    }
    double out[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < 3; ++i) {
        const double* ni = frame + 3 * i;
        const double a = w[i] * vec_dot(ni, r);
        for (int j = 0; j < 3; ++j)
            out[j] += a * ni[j];
    }
    g[0] = out[0];
    g[1] = out[1];
    g[2] = out[2];
}

// ---------------------------------------------------------------- iterative and scalar

// Dominant principal value of (A + A^T)/2 by a damped iteration of at most 50 passes.
TV_HD inline double mat3_dominant_value(const double* a) {
    const double s[3][3] = {{a[0], 0.5 * (a[3] + a[1]), 0.5 * (a[6] + a[2])},
                            {0.5 * (a[1] + a[3]), a[4], 0.5 * (a[7] + a[5])},
                            {0.5 * (a[2] + a[6]), 0.5 * (a[5] + a[7]), a[8]}};
    double v[3] = {0.0, 0.0, 0.0};
    int k = 0;
    if (s[1][1] > s[k][k]) k = 1;
    if (s[2][2] > s[k][k]) k = 2;
    v[k] = 1.0;
    // The convergence bound is the single-precision 1e-4 that the iteration was tuned with.
    constexpr double tolerance = static_cast<double>(1e-4f);
    double rho = 0.0;
    for (int pass = 0; pass < 50; ++pass) {
        double sv[3];
        for (int i = 0; i < 3; ++i)
            sv[i] = s[i][0] * v[0] + s[i][1] * v[1] + s[i][2] * v[2];
        rho = vec_dot(v, sv);
        double g[3], w[3];
        for (int i = 0; i < 3; ++i)
            g[i] = 2.0 * sv[i] - rho * v[i];
        if (rho != 0.0) {
            const double step = 0.2 * std::sqrt(vec_dot(g, g)) / rho;
            for (int i = 0; i < 3; ++i)
                w[i] = v[i] + step * g[i];
        } else {
            for (int i = 0; i < 3; ++i)
                w[i] = g[i];
        }
        double len = 0.0;
        vec_normalize(w, len);
        if (1.0 - vec_dot(v, w) <= tolerance) break;
        v[0] = w[0];
        v[1] = w[1];
        v[2] = w[2];
    }
    return rho;
}

// Axis (unit) and signed angle of a rotation matrix: R = cos I + sin [n]x + (1 - cos) n n^T.
void mat3_rotation_axis_angle(const double* r, double* axis, double& angle);

namespace detail {
// Coefficients c_k / (2k + 1) of the Maclaurin series of the inverse error function.
constexpr std::array<double, 100> erf_inverse_coefficients() {
    std::array<double, 100> c{}, a{};
    c[0] = 1.0;
    for (int k = 1; k < 100; ++k) {
        double sum = 0.0;
        for (int j = 0; j < k; ++j)
            sum += c[j] * c[k - 1 - j] / ((j + 1.0) * (2.0 * j + 1.0));
        c[k] = sum;
    }
    for (int k = 0; k < 100; ++k)
        a[k] = c[k] / (2.0 * k + 1.0);
    return a;
}
inline constexpr std::array<double, 100> kErfInverseCoefficients = erf_inverse_coefficients();
} // namespace detail

// Inverse error function by its Maclaurin series (100 terms); accurate well inside (-1, 1).
inline double erf_inverse(double x) {
    const double z = 0.8862269254527579 * x; // sqrt(pi)/2 x
    const double z2 = z * z;
    double power = z, sum = 0.0;
    for (int k = 0; k < 100; ++k) {
        sum += detail::kErfInverseCoefficients[k] * power;
        power *= z2;
    }
    return sum;
}

// Largest real root of a x^3 + b x^2 + c x + d = 0. With a = 0 the largest real root of the
// quadratic (or linear) rest; -1e20 when there is no real root.
double cubic_root_max(double a, double b, double c, double d);

#pragma GCC diagnostic pop

} // namespace tervane
