#include "particles/particle_face_projection.hpp"

#include "core/lane_width.hpp"
#include "core/vector_tensor.hpp"
#include "model/face_shapes.hpp"
#include "model/face_shapes_body.hpp"
#include "model/faces.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <immintrin.h>

namespace tervane {

namespace {

// Every routine below is instantiated per face kind: the node count is then a constant, the
// shape functions inline and the kind tests fold away. The arithmetic and its order are those
// of the shape routines of model/face_shapes, so the numbers do not depend on the kind being
// known at compile time.

// Copied over the result at the start: a FaceProjection{} built in place is cleared word by
// word on the stack first and then copied.
constexpr FaceProjection kNoProjection{};

bool is_triangle(std::int32_t kind) {
    return kind == 1 || kind == 3 || kind == 5;
}

template <int Count>
void gather(const double* values, const std::int32_t* nodes, double (*x)[3]) {
#pragma GCC unroll 16
    for (int j = 0; j < Count; ++j) {
        const double* v = values + 3 * (static_cast<std::int64_t>(nodes[j]) - 1);
        x[j][0] = v[0], x[j][1] = v[1], x[j][2] = v[2];
    }
}

void sub(const double* a, const double* b, double* c) {
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k)
        c[k] = a[k] - b[k];
}

double length(const double* v) {
    return std::sqrt(vec_dot(v, v));
}

void unit(double* v) {
    const double l = length(v);
    if (l > 0.0) v[0] /= l, v[1] /= l, v[2] /= l;
}

// Solves [t1 t2 n] s = r; a singular matrix gives no step.
void solve(const double* t1, const double* t2, const double* n, const double* r, double* s) {
    const double m[9] = {t1[0], t1[1], t1[2], t2[0], t2[1], t2[2], n[0], n[1], n[2]};
    double inverse[9], det = 0.0;
    mat3_inverse(m, inverse, det);
    if (det == 0.0 || !std::isfinite(det)) {
        s[0] = s[1] = s[2] = 0.0;
        return;
    }
    vec_transform(r, s, inverse, 0);
}

// Two doubles handled lane by lane: each lane rounds as the scalar code does, so sums kept two
// components at a time give the same numbers in about half the instructions.
using Pair = double __attribute__((vector_size(16)));

Pair lane_sqrt(Pair v) {
    return _mm_sqrt_pd(v);
}

Pair load_pair(const double* p) {
    Pair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Sum of shape values times node values.
template <int Count> void interpolate(const double* shape, const double (*x)[3], double* out) {
    Pair q01 = {0.0, 0.0};
    double q2 = 0.0;
#pragma GCC unroll 16
    for (int j = 0; j < Count; ++j) {
        const double w = shape[j];
        q01 += Pair{w, w} * load_pair(x[j]);
        q2 += w * x[j][2];
    }
    out[0] = q01[0], out[1] = q01[1], out[2] = q2;
}

// Places of the nine- and sixteen-node quadrilateral's nodes in the 1-D functions.
constexpr int kQuad9Place[9][2] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {1, 0},
                                   {2, 1}, {1, 2}, {0, 1}, {1, 1}};
constexpr int kQuad16Place[16][2] = {{0, 0}, {3, 0}, {3, 3}, {0, 3}, {1, 0}, {2, 0},
                                     {3, 1}, {3, 2}, {2, 3}, {1, 3}, {0, 2}, {0, 1},
                                     {1, 1}, {2, 1}, {2, 2}, {1, 2}};

// Values and derivatives of quadrilateral Kind at a, as quad_face_shape gives them; the
// higher kinds evaluate their 1-D functions once for both.
template <std::int32_t Kind> void quad_shape(double* n, double* dn, const double* a) {
    if constexpr (Kind == 2) {
        face_shape_body::quad_shape(n, dn, a, 2);
    } else {
        constexpr int m = Kind == 4 ? 9 : 16;
        const auto& place = [] {
            if constexpr (Kind == 4)
                return kQuad9Place;
            else
                return kQuad16Place;
        }();
        double fx[4], fy[4], dx[4], dy[4];
        if constexpr (Kind == 4) {
            face_shape_body::quadratic_1d(a[0], fx, dx);
            face_shape_body::quadratic_1d(a[1], fy, dy);
        } else {
            face_shape_body::cubic_1d(a[0], fx, dx);
            face_shape_body::cubic_1d(a[1], fy, dy);
        }
#pragma GCC unroll 16
        for (int k = 0; k < m; ++k) {
            const int i = place[k][0], j = place[k][1];
            n[k] = fx[i] * fy[j];
            dn[k] = dx[i] * fy[j];
            dn[16 + k] = fx[i] * dy[j];
        }
    }
}

void triangle_outside(FaceProjection& out, const double* h) {
    const double* l = out.local;
    out.outside = 0.0;
    for (int i = 0; i < 3; ++i)
        out.outside = std::max({out.outside, -l[i] * h[i], (l[i] - 1.0) * h[i]});
}

// The triangle of either family. sphere: offsets along the flat normal, stop tests against the
// tolerance alone, no orientation test and no cosine.
template <std::int32_t Kind>
[[gnu::flatten]] void triangle(const double* coordinates, const double* point, const double* nodal_normals,
              const std::int32_t* nodes, bool reversed, double back, bool sphere,
              FaceProjection& out, double* heights) {
    constexpr int count = kFaceKindNodes[Kind];
    double x[count][3], dir[count][3], y[count][3];
    gather<count>(coordinates, nodes, x);
    double e23[3], e31[3], e12[3], a[3];
    sub(x[2], x[1], e23);
    sub(x[0], x[2], e31);
    sub(x[1], x[0], e12);
    vec_cross(e23, e31, a);
    const double twice_area = length(a);
    if (!(twice_area > 0.0)) {
        out.flat = true;
        out.d = kProjectionFailed;
        return;
    }
    for (int k = 0; k < 3; ++k)
        a[k] /= twice_area;
    const double area = 0.5 * twice_area;
    heights[0] = twice_area / length(e23);
    heights[1] = twice_area / length(e31);
    heights[2] = twice_area / length(e12);
    out.height = std::max({heights[0], heights[1], heights[2]});
    const double h_min = std::min({heights[0], heights[1], heights[2]});
    const double bound = sphere ? back : std::max(out.height, back);
    const double stop = back;

    // Flat start in the corners' plane.
    double p2[3], p3[3], c[3];
    sub(point, x[1], p2);
    sub(point, x[2], p3);
    vec_cross(e23, p2, c);
    double* l = out.local;
    l[0] = vec_dot(a, c) / twice_area;
    vec_cross(e31, p3, c);
    l[1] = vec_dot(a, c) / twice_area;
    l[2] = 1.0 - l[0] - l[1];
    double p1[3];
    sub(point, x[0], p1);
    double d = vec_dot(a, p1);
    for (int k = 0; k < 3; ++k)
        out.normal[k] = a[k];
    double dn[20];
    const auto lmax = [&] { return std::max({l[0], l[1], l[2]}); };
    const auto lmin = [&] { return std::min({l[0], l[1], l[2]}); };
    if (lmax() > 1.5 || lmin() < -0.5 || std::abs(d) > bound) {
        out.d = d;
        face_shape_body::tri_shape(out.shape, dn, l, Kind);
        return;
    }

    if (sphere) {
        for (int j = 0; j < count; ++j)
            for (int k = 0; k < 3; ++k)
                dir[j][k] = a[k];
    } else {
        gather<count>(nodal_normals, nodes, dir);
        if (reversed)
            for (int j = 0; j < count; ++j)
                for (int k = 0; k < 3; ++k)
                    dir[j][k] = -dir[j][k];
    }
    const auto offset = [&] {
        for (int j = 0; j < count; ++j)
            for (int k = 0; k < 3; ++k)
                y[j][k] = x[j][k] + d * dir[j][k];
    };
    offset();
    double r[3];
    face_shape_body::tri_shape(out.shape, dn, l, Kind);
    interpolate<count>(out.shape, y, r);
    sub(r, point, r);
    bool converged = false;
    for (int it = 1;; ++it) {
        if (it > 1 && vec_dot(r, r) <= 1.0e-7 * area) {
            converged = true;
            break;
        }
        if (it > 1000) break;
        double t1[3] = {}, t2[3] = {}, n[3], s[3];
        for (int j = 0; j < count; ++j)
            for (int k = 0; k < 3; ++k) {
                t1[k] += dn[j] * y[j][k];
                t2[k] += dn[10 + j] * y[j][k];
            }
        vec_cross(t1, t2, n);
        unit(n);
        solve(t1, t2, n, r, s);
        const double w = std::sqrt(s[0] * s[0] + s[1] * s[1]);
        double scale = w > 0.5 ? 0.5 / w : 1.0;
        if (it >= 300)
            scale *= 0.01;
        else if (it >= 200)
            scale *= 0.1;
        else if (it >= 100)
            scale *= 0.5;
        l[0] -= scale * s[0];
        l[1] -= scale * s[1];
        l[2] = 1.0 - l[0] - l[1];
        d -= scale * s[2];
        for (int k = 0; k < 3; ++k)
            out.normal[k] = n[k];
        const double v = std::max({0.0, lmax() - 1.0, -lmin()});
        if (v * h_min > stop || std::abs(d) > bound) break;
        offset();
        if (!sphere) {
            double u[3], q[3], m[3];
            sub(y[2], y[1], u);
            sub(y[0], y[2], q);
            vec_cross(u, q, m);
            if (vec_dot(m, n) < 0.0) {
                out.d = kProjectionFailed;
                face_shape_body::tri_shape(out.shape, dn, l, Kind);
                return;
            }
        }
        face_shape_body::tri_shape(out.shape, dn, l, Kind);
        interpolate<count>(out.shape, y, r);
        sub(r, point, r);
    }
    out.d = d;
    if (converged && !sphere) {
        double s[3];
        interpolate<count>(out.shape, dir, s);
        unit(s);
        out.cosine = vec_dot(out.normal, s);
    }
}

[[gnu::always_inline]] inline void quad_outside(FaceProjection& out, double l_xi, double l_eta) {
    out.outside = std::max(std::max(std::abs(out.local[0]) - 1.0, 0.0) * l_xi / 2.0,
                           std::max(std::abs(out.local[1]) - 1.0, 0.0) * l_eta / 2.0);
}

// Tangents, unit normal and residual sum N x + d n - p at the current point.
template <int Count>
void quad_state(const double (*x)[3], const double* shape, const double* dn, double d,
                const double* point, double* t1, double* t2, double* n, double* r) {
    // Sums in locals (the outputs may alias the inputs as far as the compiler knows), two
    // components to a pair: (t1 x, t1 y), (t2 x, t2 y) and (t1 z, t2 z).
    Pair u01 = {0.0, 0.0}, v01 = {0.0, 0.0}, uv2 = {0.0, 0.0};
#pragma GCC unroll 16
    for (int j = 0; j < Count; ++j) {
        const double a = dn[j], b = dn[16 + j], z = x[j][2];
        const Pair xy = load_pair(x[j]);
        u01 += Pair{a, a} * xy;
        v01 += Pair{b, b} * xy;
        uv2 += Pair{a, b} * Pair{z, z};
    }
    const double u[3] = {u01[0], u01[1], uv2[0]}, v[3] = {v01[0], v01[1], uv2[1]};
    double m[3], q[3];
    vec_cross(u, v, m);
    unit(m);
    interpolate<Count>(shape, x, q);
    for (int k = 0; k < 3; ++k) {
        t1[k] = u[k], t2[k] = v[k], n[k] = m[k];
        r[k] = q[k] + (d * m[k] - point[k]);
    }
}

// The offset iteration of a four-node face with every value in registers: the general loop of
// quadrilateral() below, the same operations in the same order (so the same numbers), without
// its arrays of shape values, derivatives and states, which cost more than the arithmetic.
struct Quad4Point {
    double n0, n1, n2, n3;                                 // shape values
    double ux, uy, uz, vx, vy, vz, mx, my, mz, rx, ry, rz; // tangents, normal, residual
    double cx, cy, cz; // the tangents' cross product before its normalisation
    double qx, qy, qz; // N x: the residual before the offset and the point
};

// quad_shape<2> and quad_state<4> at (xi, eta) with distance d; X, Y, Z the corners.
[[gnu::always_inline]] inline Quad4Point quad4_point(const double* X, const double* Y,
                                                     const double* Z, double xi, double eta,
                                                     double d, const double* p) {
    Quad4Point s;
    const double xm = 1 - xi, xp = 1 + xi, em = 1 - eta, ep = 1 + eta;
    s.n0 = xm * em / 4.0, s.n1 = xp * em / 4.0, s.n2 = xp * ep / 4.0, s.n3 = xm * ep / 4.0;
    // The derivatives are taken at the point clamped to the face.
    const double cx = std::clamp(xi, -1.0, 1.0), ce = std::clamp(eta, -1.0, 1.0);
    const double a0 = -((1 - ce) / 4.0), a1 = (1 - ce) / 4.0, a2 = (1 + ce) / 4.0,
                 a3 = -((1 + ce) / 4.0);
    const double b0 = -((1 - cx) / 4.0), b1 = -((1 + cx) / 4.0), b2 = (1 + cx) / 4.0,
                 b3 = (1 - cx) / 4.0;
    const auto sum = [](double w0, double w1, double w2, double w3, const double* c) {
        return (((0.0 + w0 * c[0]) + w1 * c[1]) + w2 * c[2]) + w3 * c[3];
    };
    // The order of these independent sums only steers the compiler's schedule; it was chosen by
    // timing the orders of the two groups. v before u keeps both tangents in registers up to
    // the cross product (u first stored ux and loaded it back on the chain of dependent roots
    // and divisions), and x, z, y inside v with z, y, x inside u ran fastest.
    s.vx = sum(b0, b1, b2, b3, X);
    s.vz = sum(b0, b1, b2, b3, Z);
    s.vy = sum(b0, b1, b2, b3, Y);
    s.uz = sum(a0, a1, a2, a3, Z);
    s.uy = sum(a0, a1, a2, a3, Y);
    s.ux = sum(a0, a1, a2, a3, X);
    double mx = s.uy * s.vz - s.uz * s.vy, my = s.uz * s.vx - s.ux * s.vz,
           mz = s.ux * s.vy - s.uy * s.vx;
    s.cx = mx, s.cy = my, s.cz = mz;
    const double l = std::sqrt(mx * mx + my * my + mz * mz);
    if (l > 0.0) {
        // y and z in one division: the step's determinant needs them first, x only at its end.
        const Pair myz = Pair{my, mz} / Pair{l, l};
        my = myz[0], mz = myz[1], mx /= l;
    }
    s.mx = mx, s.my = my, s.mz = mz;
    s.qx = sum(s.n0, s.n1, s.n2, s.n3, X);
    s.qy = sum(s.n0, s.n1, s.n2, s.n3, Y);
    s.qz = sum(s.n0, s.n1, s.n2, s.n3, Z);
    s.rx = s.qx + (d * mx - p[0]);
    s.ry = s.qy + (d * my - p[1]);
    s.rz = s.qz + (d * mz - p[2]);
    return s;
}

// solve() on [t1 t2 n] at s: mat3_inverse's cofactors and product, term for term, into i;
// false when det is 0 or not finite (then no step is taken). The cofactors of the normal's row
// are the tangents' cross product itself (the same products, each with its factors swapped), so
// that is reused. A factor that is not finite makes det not finite either way; with finite
// factors a swapped product is the same number.
[[gnu::always_inline]] inline bool quad4_inverse(const Quad4Point& s, double* i) {
    const double m0 = s.ux, m1 = s.uy, m2 = s.uz, m3 = s.vx, m4 = s.vy, m5 = s.vz;
    const double m6 = s.mx, m7 = s.my, m8 = s.mz;
    const double det = m0 * (m4 * m8 - m7 * m5) - m3 * (m1 * m8 - m7 * m2) + m6 * s.cx;
    if (!(det != 0.0 && std::isfinite(det))) return false;
    const double q = 1.0 / det;
    i[0] = (m4 * m8 - m7 * m5) * q, i[1] = (m7 * m2 - m1 * m8) * q, i[2] = s.cx * q;
    i[3] = (m6 * m5 - m3 * m8) * q, i[4] = (m0 * m8 - m6 * m2) * q, i[5] = s.cy * q;
    i[6] = (m3 * m7 - m6 * m4) * q, i[7] = (m6 * m1 - m0 * m7) * q, i[8] = s.cz * q;
    return true;
}

// The first point of a started iteration: quad4_point at the centre with d = 0, its face-only
// parts taken from the start.
[[gnu::always_inline]] inline Quad4Point quad4_first(const FaceStart& start, const double* p) {
    Quad4Point s{};
    s.n0 = s.n1 = s.n2 = s.n3 = 0.25; // (1 - 0)(1 - 0) / 4
    s.mx = start.m[0], s.my = start.m[1], s.mz = start.m[2];
    s.rx = start.q[0] + (0.0 * s.mx - p[0]);
    s.ry = start.q[1] + (0.0 * s.my - p[1]);
    s.rz = start.q[2] + (0.0 * s.mz - p[2]);
    return s;
}

// The first step from there: the start's matrix times the residual (0 where not solvable),
// and its length in the face's coordinates.
[[gnu::always_inline]] inline void quad4_first_step(const FaceStart& start, const Quad4Point& s,
                                                    double* step) {
    step[0] = step[1] = step[2] = 0.0;
    if (start.solvable) {
        const double* j = start.inverse;
        step[0] = j[0] * s.rx + j[3] * s.ry + j[6] * s.rz;
        step[1] = j[1] * s.rx + j[4] * s.ry + j[7] * s.rz;
        step[2] = j[2] * s.rx + j[5] * s.ry + j[8] * s.rz;
    }
    step[3] = std::sqrt(step[0] * step[0] + step[1] * step[1]);
}

// Returns false when the iteration leaves the face (out.local and out.shape then hold the last
// step and the shape before it, as the general loop leaves them). first: quad4_point at the
// start (0, 0) with d = 0. Started: the first step is given (quad4_first_step).
template <bool Started = false>
[[gnu::always_inline]] inline bool
quad4_offset_newton(const double* X, const double* Y, const double* Z, const Quad4Point& first,
                    const double* point, double area, double reach, FaceProjection& out,
                    double& d_out, double* n_out, bool& converged, const double* step = nullptr) {
    double xi = 0.0, eta = 0.0, d = 0.0;
    Quad4Point s = first;
    converged = false;
    bool inside = true;
    for (int it = 1;; ++it) {
        if (it > 1 && s.rx * s.rx + s.ry * s.ry + s.rz * s.rz <= 1.0e-7 * area) {
            converged = true;
            break;
        }
        if (it > 31) break;
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, w, i[9];
        if (Started && it == 1) {
            s0 = step[0], s1 = step[1], s2 = step[2], w = step[3];
        } else {
            if (quad4_inverse(s, i)) {
                s0 = i[0] * s.rx + i[3] * s.ry + i[6] * s.rz;
                s1 = i[1] * s.rx + i[4] * s.ry + i[7] * s.rz;
                s2 = i[2] * s.rx + i[5] * s.ry + i[8] * s.rz;
            }
            w = std::sqrt(s0 * s0 + s1 * s1);
        }
        double scale = 1.0;
        const double limit = it <= 10 ? 0.4 : 0.05;
        if (w > limit) scale = limit / w;
        xi -= scale * s0;
        eta -= scale * s1;
        d -= scale * s2;
        if (std::max(xi, eta) > 1.5 || std::min(xi, eta) < -1.5 || std::abs(d) > reach) {
            inside = false;
            break;
        }
        s = quad4_point(X, Y, Z, xi, eta, d, point);
    }
    out.local[0] = xi, out.local[1] = eta;
    out.shape[0] = s.n0, out.shape[1] = s.n1, out.shape[2] = s.n2, out.shape[3] = s.n3;
    n_out[0] = s.mx, n_out[1] = s.my, n_out[2] = s.mz;
    d_out = d;
    return inside;
}

// Two four-node offset projections at once. Each is one long chain of dependent divisions and
// roots; run lane by lane in pairs, the two chains share the instructions and their latency.
// Every lane takes the operations of quad4_point and quad4_offset_newton in their order, and a
// lane that has stopped is held, so each result is the one the face gets alone.
using Mask = std::int64_t __attribute__((vector_size(16)));

Pair splat(double v) {
    return Pair{v, v};
}

bool any(Mask m) {
    return (m[0] | m[1]) != 0;
}

Pair lane_abs(Pair v) {
    return reinterpret_cast<Pair>(reinterpret_cast<Mask>(v) & Mask{INT64_MAX, INT64_MAX});
}

// std::clamp(v, -1.0, 1.0), lane by lane (a NaN passes through as there).
Pair lane_clamp(Pair v) {
    const Pair lo = splat(-1.0), hi = splat(1.0);
    return v < lo ? lo : (hi < v ? hi : v);
}

struct Quad4Pair {
    Pair n0, n1, n2, n3, ux, uy, uz, vx, vy, vz, mx, my, mz, rx, ry, rz, cx, cy, cz;
};

[[gnu::always_inline]] inline Quad4Pair quad4_pair_point(const Pair* X, const Pair* Y,
                                                         const Pair* Z, Pair xi, Pair eta, Pair d,
                                                         const Pair* p) {
    Quad4Pair s;
    const Pair one = splat(1.0), four = splat(4.0);
    const Pair xm = one - xi, xp = one + xi, em = one - eta, ep = one + eta;
    s.n0 = xm * em / four, s.n1 = xp * em / four, s.n2 = xp * ep / four, s.n3 = xm * ep / four;
    const Pair cx = lane_clamp(xi), ce = lane_clamp(eta);
    const Pair a0 = -((one - ce) / four), a1 = (one - ce) / four, a2 = (one + ce) / four,
               a3 = -((one + ce) / four);
    const Pair b0 = -((one - cx) / four), b1 = -((one + cx) / four), b2 = (one + cx) / four,
               b3 = (one - cx) / four;
    const auto sum = [](Pair w0, Pair w1, Pair w2, Pair w3, const Pair* c) {
        return (((splat(0.0) + w0 * c[0]) + w1 * c[1]) + w2 * c[2]) + w3 * c[3];
    };
    s.ux = sum(a0, a1, a2, a3, X), s.uy = sum(a0, a1, a2, a3, Y), s.uz = sum(a0, a1, a2, a3, Z);
    s.vx = sum(b0, b1, b2, b3, X), s.vy = sum(b0, b1, b2, b3, Y), s.vz = sum(b0, b1, b2, b3, Z);
    const Pair mx = s.uy * s.vz - s.uz * s.vy, my = s.uz * s.vx - s.ux * s.vz,
               mz = s.ux * s.vy - s.uy * s.vx;
    s.cx = mx, s.cy = my, s.cz = mz;
    const Pair l = lane_sqrt(mx * mx + my * my + mz * mz);
    const Mask positive = l > splat(0.0);
    s.mx = positive ? mx / l : mx, s.my = positive ? my / l : my, s.mz = positive ? mz / l : mz;
    s.rx = sum(s.n0, s.n1, s.n2, s.n3, X) + (d * s.mx - p[0]);
    s.ry = sum(s.n0, s.n1, s.n2, s.n3, Y) + (d * s.my - p[1]);
    s.rz = sum(s.n0, s.n1, s.n2, s.n3, Z) + (d * s.mz - p[2]);
    return s;
}

// quad4_first and quad4_first_step of faces a and b, lane by lane.
[[gnu::always_inline]] inline Quad4Pair quad4_pair_first(const FaceStart& a, const FaceStart& b,
                                                         const double* point, Pair* step) {
    Quad4Pair s{};
    const Pair d = splat(0.0);
    s.n0 = s.n1 = s.n2 = s.n3 = splat(0.25); // (1 - 0)(1 - 0) / 4
    s.mx = Pair{a.m[0], b.m[0]}, s.my = Pair{a.m[1], b.m[1]}, s.mz = Pair{a.m[2], b.m[2]};
    s.rx = Pair{a.q[0], b.q[0]} + (d * s.mx - splat(point[0]));
    s.ry = Pair{a.q[1], b.q[1]} + (d * s.my - splat(point[1]));
    s.rz = Pair{a.q[2], b.q[2]} + (d * s.mz - splat(point[2]));
    const auto both = [&](int k) { return Pair{a.inverse[k], b.inverse[k]}; };
    const Mask ok = {a.solvable ? -1 : 0, b.solvable ? -1 : 0};
    const Pair zero = splat(0.0);
    step[0] = ok ? both(0) * s.rx + both(3) * s.ry + both(6) * s.rz : zero;
    step[1] = ok ? both(1) * s.rx + both(4) * s.ry + both(7) * s.rz : zero;
    step[2] = ok ? both(2) * s.rx + both(5) * s.ry + both(8) * s.rz : zero;
    step[3] = lane_sqrt(step[0] * step[0] + step[1] * step[1]);
    return s;
}

void hold(Mask keep, Pair& to, Pair from) {
    to = keep ? to : from;
}

// quad4_offset_newton on faces a and b: per lane the foot, shape values, normal, distance, and
// whether it converged and stayed on the face. Started: the first point and step are given
// (quad4_pair_first).
template <bool Started = false>
[[gnu::always_inline]] inline void
quad4_offset_newton_pair(const double (*xa)[3], const double (*xb)[3], const double* point,
                         Pair area, Pair reach, FaceProjection* out, double (*n_out)[3],
                         double* d_out, bool* converged, bool* inside,
                         const Quad4Pair* first = nullptr, const Pair* step = nullptr) {
    Pair X[4], Y[4], Z[4];
    for (int j = 0; j < 4; ++j)
        X[j] = Pair{xa[j][0], xb[j][0]}, Y[j] = Pair{xa[j][1], xb[j][1]},
        Z[j] = Pair{xa[j][2], xb[j][2]};
    const Pair p[3] = {splat(point[0]), splat(point[1]), splat(point[2])};
    Pair xi = splat(0.0), eta = splat(0.0), d = splat(0.0);
    Quad4Pair s;
    if constexpr (Started)
        s = *first;
    else
        s = quad4_pair_point(X, Y, Z, xi, eta, d, p);
    Mask active = {-1, -1}, done = {0, 0}, left = {0, 0};
    for (int it = 1;; ++it) {
        if (it > 1) {
            const Mask now =
                active & (s.rx * s.rx + s.ry * s.ry + s.rz * s.rz <= splat(1.0e-7) * area);
            done |= now;
            active &= ~now;
            if (!any(active)) break;
        }
        if (it > 31) break;
        Pair s0, s1, s2, w;
        if (Started && it == 1) {
            s0 = step[0], s1 = step[1], s2 = step[2], w = step[3];
        } else {
            const Pair m0 = s.ux, m1 = s.uy, m2 = s.uz, m3 = s.vx, m4 = s.vy, m5 = s.vz;
            const Pair m6 = s.mx, m7 = s.my, m8 = s.mz;
            const Pair det = m0 * (m4 * m8 - m7 * m5) - m3 * (m1 * m8 - m7 * m2) + m6 * s.cx;
            const Mask ok = (det != splat(0.0)) & (lane_abs(det) <= splat(DBL_MAX));
            const Pair q = splat(1.0) / det;
            const Pair i0 = (m4 * m8 - m7 * m5) * q, i1 = (m7 * m2 - m1 * m8) * q, i2 = s.cx * q,
                       i3 = (m6 * m5 - m3 * m8) * q, i4 = (m0 * m8 - m6 * m2) * q, i5 = s.cy * q,
                       i6 = (m3 * m7 - m6 * m4) * q, i7 = (m6 * m1 - m0 * m7) * q, i8 = s.cz * q;
            const Pair zero = splat(0.0);
            s0 = ok ? i0 * s.rx + i3 * s.ry + i6 * s.rz : zero;
            s1 = ok ? i1 * s.rx + i4 * s.ry + i7 * s.rz : zero;
            s2 = ok ? i2 * s.rx + i5 * s.ry + i8 * s.rz : zero;
            w = lane_sqrt(s0 * s0 + s1 * s1);
        }
        const Pair limit = splat(it <= 10 ? 0.4 : 0.05);
        const Pair scale = w > limit ? limit / w : splat(1.0);
        hold(~active, xi, xi - scale * s0);
        hold(~active, eta, eta - scale * s1);
        hold(~active, d, d - scale * s2);
        // std::max and std::min as they treat a NaN.
        const Pair hi = xi < eta ? eta : xi, lo = eta < xi ? eta : xi;
        const Mask leave =
            active & ((hi > splat(1.5)) | (lo < splat(-1.5)) | (lane_abs(d) > reach));
        left |= leave;
        active &= ~leave;
        if (!any(active)) break;
        const Quad4Pair t = quad4_pair_point(X, Y, Z, xi, eta, d, p);
        const Mask keep = ~active;
        hold(keep, s.n0, t.n0), hold(keep, s.n1, t.n1), hold(keep, s.n2, t.n2);
        hold(keep, s.n3, t.n3), hold(keep, s.ux, t.ux), hold(keep, s.uy, t.uy);
        hold(keep, s.uz, t.uz), hold(keep, s.vx, t.vx), hold(keep, s.vy, t.vy);
        hold(keep, s.vz, t.vz), hold(keep, s.mx, t.mx), hold(keep, s.my, t.my);
        hold(keep, s.mz, t.mz), hold(keep, s.rx, t.rx), hold(keep, s.ry, t.ry);
        hold(keep, s.rz, t.rz), hold(keep, s.cx, t.cx), hold(keep, s.cy, t.cy);
        hold(keep, s.cz, t.cz);
    }
    for (int k = 0; k < 2; ++k) {
        out[k].local[0] = xi[k], out[k].local[1] = eta[k];
        out[k].shape[0] = s.n0[k], out[k].shape[1] = s.n1[k];
        out[k].shape[2] = s.n2[k], out[k].shape[3] = s.n3[k];
        n_out[k][0] = s.mx[k], n_out[k][1] = s.my[k], n_out[k][2] = s.mz[k];
        d_out[k] = d[k];
        converged[k] = done[k] != 0;
        inside[k] = left[k] == 0;
    }
}

// The corners, the lengths across the face (out.height the larger), the corners' normal
// (not normalised), the area of a quadrilateral and its square root; false for a face that
// spans no area (out then says so). gathered: x holds the corners already.
template <std::int32_t Kind>
[[gnu::always_inline]] inline bool quad_setup(const double* coordinates, const std::int32_t* nodes,
                                              FaceProjection& out, double (*x)[3], double* n0,
                                              double& area, double& root, double& l_xi,
                                              double& l_eta, bool gathered = false) {
    if (!gathered) gather<kFaceKindNodes[Kind]>(coordinates, nodes, x);
    double m[3], e[3];
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k)
        m[k] = (x[1][k] + x[2][k] - x[0][k] - x[3][k]) / 2.0;
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k)
        e[k] = (x[2][k] + x[3][k] - x[0][k] - x[1][k]) / 2.0;
    double d13[3], d24[3];
    sub(x[2], x[0], d13);
    sub(x[3], x[1], d24);
    vec_cross(d13, d24, n0);
    if constexpr (Kind == 2) {
        // Four roots in two instructions, two to a pair: the root unit is shared with the
        // four-node iteration's chain of roots and divisions, which would otherwise wait
        // behind these. (The higher kinds start with more work and gain nothing from it.)
        const Pair first = lane_sqrt(Pair{vec_dot(n0, n0), vec_dot(m, m)});
        area = 0.5 * first[0];
        const Pair second = lane_sqrt(Pair{area, vec_dot(e, e)});
        root = second[0], l_xi = first[1], l_eta = second[1];
    } else {
        l_xi = length(m), l_eta = length(e);
        area = 0.5 * length(n0);
        root = area > 0.0 ? std::sqrt(area) : 0.0;
    }
    out.height = std::max(l_xi, l_eta);
    if (!(area > 0.0)) {
        out.flat = true;
        out.d = kProjectionFailed;
        return false;
    }
    return true;
}

inline void quad_flat_normal(double* n0, FaceProjection& out) {
    unit(n0);
    for (int k = 0; k < 3; ++k)
        out.normal[k] = n0[k];
}

// A converged foot beyond the edge of a quadrilateral: measured to the nearest boundary point
// when the point lies behind.
template <std::int32_t Kind>
void quad_beyond_edge(const double (*x)[3], const double* point, const double* nodal_normals,
                      const std::int32_t* nodes, bool reversed, const double* centre,
                      FaceProjection& out) {
    constexpr int count = kFaceKindNodes[Kind];
    double* a = out.local;
    a[0] = std::clamp(a[0], -1.0, 1.0);
    a[1] = std::clamp(a[1], -1.0, 1.0);
    face_shape_body::quad_values(out.shape, a, Kind);
    double q[3], sn[3], g[3], nn[count][3];
    interpolate<count>(out.shape, x, q);
    gather<count>(nodal_normals, nodes, nn);
    interpolate<count>(out.shape, nn, sn);
    if (reversed)
        for (double& v : sn)
            v = -v;
    unit(sn);
    sub(centre, point, g);
    unit(g);
    if (vec_dot(sn, g) > 0.1) {
        double pq[3];
        sub(point, q, pq);
        const double dist = length(pq);
        unit(pq);
        const double sign = out.d > 0.0 ? 1.0 : -1.0;
        out.d = sign * dist;
        for (int k = 0; k < 3; ++k)
            out.normal[k] = sign * pq[k];
    } else {
        out.d = kProjectionFailed;
    }
}

// tolerance: the sphere's contact radius (unused by the offset projection).
template <std::int32_t Kind, bool sphere>
[[gnu::always_inline]] inline void
quadrilateral_body(const double* coordinates, const double* point, const double* nodal_normals,
                   const std::int32_t* nodes, bool reversed, bool relaxed, const double* centre,
                   double tolerance, FaceProjection& out, double& l_xi, double& l_eta) {
    constexpr int count = kFaceKindNodes[Kind];
    double x[count][3], n0[3], area = 0.0, root = 0.0;
    constexpr bool four = Kind == 2 && !sphere;
    // The four-node offset iteration starts at the same point for every particle, so its first
    // evaluation needs the corners alone. Calls run one after the other, each a single chain of
    // roots and divisions: taken first, before the set-up and the clearing of the result, that
    // chain starts as early in the call as it can. (The caller leaves out to this routine.)
    double X[4], Y[4], Z[4];
    Quad4Point first;
    if constexpr (four) {
        gather<4>(coordinates, nodes, x);
        X[0] = x[0][0], X[1] = x[1][0], X[2] = x[2][0], X[3] = x[3][0];
        Y[0] = x[0][1], Y[1] = x[1][1], Y[2] = x[2][1], Y[3] = x[3][1];
        Z[0] = x[0][2], Z[1] = x[1][2], Z[2] = x[2][2], Z[3] = x[3][2];
        first = quad4_point(X, Y, Z, 0.0, 0.0, 0.0, point);
        out = kNoProjection;
    }
    if (!quad_setup<Kind>(coordinates, nodes, out, x, n0, area, root, l_xi, l_eta, four)) return;
    // The corners' normal is the answer only when the iteration fails or stops unconverged:
    // normalised there, not on the way in.
    const auto flat_normal = [&] { quad_flat_normal(n0, out); };
    // A sphere touches a face from as far as its radius, which on a fine mesh under big
    // particles exceeds the face's own size; the offset projection only looks for points near
    // the face.
    const double reach = sphere ? std::max(root, tolerance) : root;
    double* a = out.local;
    a[0] = a[1] = a[2] = 0.0;
    double d = 0.0, dn[32], t1[3], t2[3], n[3], r[3];
    const int most = sphere ? 51 : 31;
    // The sphere projection falls back on its best iterate (the offset one keeps none).
    double best_r = 1.0, best_a[2] = {}, best_d = 0.0, best_n[3] = {};
    double best_shape[sphere ? 16 : 1];
    if constexpr (sphere) std::fill_n(best_shape, 16, 0.0);
    bool converged = false;
    if constexpr (four) {
        if (!quad4_offset_newton(X, Y, Z, first, point, area, reach, out, d, n, converged)) {
            out.d = kProjectionFailed;
            flat_normal();
            return;
        }
    } else {
        quad_shape<Kind>(out.shape, dn, a);
        quad_state<count>(x, out.shape, dn, d, point, t1, t2, n, r);
        for (int it = 1;; ++it) {
            if (it > 1 && vec_dot(r, r) <= 1.0e-7 * area) {
                converged = true;
                break;
            }
            if (it > most) break;
            double s[3];
            solve(t1, t2, n, r, s);
            const double w = std::sqrt(s[0] * s[0] + s[1] * s[1]);
            double scale = 1.0;
            if constexpr (sphere) {
                const double limit = it <= 20 ? 0.5 : 0.1;
                if (w > limit) scale = (it <= 10 ? 0.9 : it <= 20 ? 0.5 : 0.2) * limit / w;
            } else {
                const double limit = it <= 10 ? 0.4 : 0.05;
                if (w > limit) scale = limit / w;
            }
            a[0] -= scale * s[0];
            a[1] -= scale * s[1];
            d -= scale * s[2];
            if (std::max(a[0], a[1]) > 1.5 || std::min(a[0], a[1]) < -1.5 || std::abs(d) > reach) {
                out.d = kProjectionFailed;
                flat_normal();
                return;
            }
            quad_shape<Kind>(out.shape, dn, a);
            quad_state<count>(x, out.shape, dn, d, point, t1, t2, n, r);
            const double rr = vec_dot(r, r);
            if constexpr (sphere) {
                if (rr < best_r) {
                    best_r = rr;
                    best_a[0] = a[0], best_a[1] = a[1];
                    best_d = d;
                    for (int k = 0; k < 3; ++k)
                        best_n[k] = n[k];
                    std::copy(out.shape, out.shape + 16, best_shape);
                }
            }
        }
    }
    out.d = d;
    if (converged) {
        for (int k = 0; k < 3; ++k)
            out.normal[k] = n[k];
    } else if constexpr (sphere) {
        a[0] = best_a[0], a[1] = best_a[1];
        out.d = best_d;
        for (int k = 0; k < 3; ++k)
            out.normal[k] = best_n[k];
        std::copy(best_shape, best_shape + 16, out.shape);
        return;
    } else {
        flat_normal();
    }
    if (sphere || relaxed || !converged || std::max(std::abs(a[0]), std::abs(a[1])) <= 1.0) return;
    quad_beyond_edge<Kind>(x, point, nodal_normals, nodes, reversed, centre, out);
}

// Not inlined: in the callers the nine- and sixteen-node bodies would give every call, the
// four-node one too, their large frame and saved registers.
template <std::int32_t Kind, bool sphere>
[[gnu::flatten, gnu::noinline]] void
quadrilateral(const double* coordinates, const double* point, const double* nodal_normals,
              const std::int32_t* nodes, bool reversed, bool relaxed, const double* centre,
              double tolerance, FaceProjection& out, double& l_xi, double& l_eta) {
    quadrilateral_body<Kind, sphere>(coordinates, point, nodal_normals, nodes, reversed, relaxed,
                                     centre, tolerance, out, l_xi, l_eta);
}

// The four-node offset projection in the instruction set of four lanes, where the run's width
// is four or more: its three-operand forms drop a fifth of the instructions (register copies),
// with the same operations. No lanes: the scalar code as it stands.
[[TERVANE_LANES_ENTRY("avx2"), gnu::noinline]] void
quadrilateral4_wide(const double* coordinates, const double* point, const double* nodal_normals,
                    const std::int32_t* nodes, bool reversed, bool relaxed, const double* centre,
                    double tolerance, FaceProjection& out, double& l_xi, double& l_eta) {
    quadrilateral_body<2, false>(coordinates, point, nodal_normals, nodes, reversed, relaxed,
                                 centre, tolerance, out, l_xi, l_eta);
}

// The four-node offset projection from the face's start: quadrilateral_body<2, false> without
// the face-only work, the same operations on the rest.
[[gnu::always_inline]] inline void
quad4_started_body(const FaceStart& start, const double* coordinates, const double* point,
                   const double* nodal_normals, const std::int32_t* nodes, bool reversed,
                   bool relaxed, const double* centre, FaceProjection& out, double& l_xi,
                   double& l_eta) {
    // The first step only needs the point and the start: taken before anything else, so that
    // the chain of roots and divisions that follows starts as early in the call as it can.
    const Quad4Point first = quad4_first(start, point);
    double step[4];
    quad4_first_step(start, first, step);
    out = kNoProjection;
    out.height = start.height;
    l_xi = start.l_xi, l_eta = start.l_eta;
    if (start.flat) {
        out.flat = true;
        out.d = kProjectionFailed;
        return;
    }
    double x[4][3], X[4], Y[4], Z[4];
    gather<4>(coordinates, nodes, x);
    for (int j = 0; j < 4; ++j)
        X[j] = x[j][0], Y[j] = x[j][1], Z[j] = x[j][2];
    double n0[3] = {start.n0[0], start.n0[1], start.n0[2]}, n[3], d = 0.0;
    bool converged = false;
    if (!quad4_offset_newton<true>(X, Y, Z, first, point, start.area, start.root, out, d, n,
                                   converged, step)) {
        out.d = kProjectionFailed;
        quad_flat_normal(n0, out);
        return;
    }
    out.d = d;
    if (converged)
        for (int k = 0; k < 3; ++k)
            out.normal[k] = n[k];
    else
        quad_flat_normal(n0, out);
    const double* a = out.local;
    if (relaxed || !converged || std::max(std::abs(a[0]), std::abs(a[1])) <= 1.0) return;
    quad_beyond_edge<2>(x, point, nodal_normals, nodes, reversed, centre, out);
}

[[gnu::noinline]] void quad4_started(const FaceStart& start, const double* coordinates,
                                     const double* point, const double* nodal_normals,
                                     const std::int32_t* nodes, bool reversed, bool relaxed,
                                     const double* centre, FaceProjection& out, double& l_xi,
                                     double& l_eta) {
    quad4_started_body(start, coordinates, point, nodal_normals, nodes, reversed, relaxed, centre,
                       out, l_xi, l_eta);
}

[[TERVANE_LANES_ENTRY("avx2"), gnu::noinline]] void
quad4_started_wide(const FaceStart& start, const double* coordinates, const double* point,
                   const double* nodal_normals, const std::int32_t* nodes, bool reversed,
                   bool relaxed, const double* centre, FaceProjection& out, double& l_xi,
                   double& l_eta) {
    quad4_started_body(start, coordinates, point, nodal_normals, nodes, reversed, relaxed, centre,
                       out, l_xi, l_eta);
}

// The contact decision once a projection has its foot, d and cosine.
inline void offset_contact(FaceProjection& out, double front_tolerance, double back_tolerance) {
    if (out.d == kProjectionFailed) return;
    const double dc = out.d * out.cosine;
    out.contact = out.d > 0.0 ? dc < front_tolerance : dc > -back_tolerance;
}

// What face_offset_projection adds to a quadrilateral's projection: how far outside the foot
// lies and, near enough to the face, the contact decision.
inline void quad_offset_decide(FaceProjection& out, double l_xi, double l_eta, bool relaxed,
                               double back_tolerance, double front_tolerance) {
    if (out.flat) return;
    quad_outside(out, l_xi, l_eta);
    const double h = std::max({std::abs(out.local[0]), std::abs(out.local[1]), 1.0}) - 1.0;
    if (!(h < (relaxed ? 0.01 : 0.005))) return;
    offset_contact(out, front_tolerance, back_tolerance);
}

// Two four-node faces at once; false (out then to be filled face by face) when either spans no
// area.
[[gnu::always_inline]] inline bool quad4_pair(const double* coordinates, const double* point,
                                              const double* nodal_normals, const OffsetFace* faces,
                                              double front_tolerance, bool relaxed,
                                              FaceProjection* out) {
    double x[2][4][3], n0[2][3], area[2], root[2], l_xi[2], l_eta[2];
    bool flat = false;
    const FaceStart* starts[2] = {faces[0].start, faces[1].start};
    const bool started = starts[0] != nullptr && starts[1] != nullptr;
    // As in the single projection, the first step is taken before anything else.
    Quad4Pair first;
    Pair step[4];
    if (started) first = quad4_pair_first(*starts[0], *starts[1], point, step);
    for (int k = 0; k < 2; ++k) {
        out[k] = kNoProjection;
        if (started) {
            const FaceStart& t = *starts[k];
            gather<4>(coordinates, faces[k].nodes, x[k]);
            std::copy_n(t.n0, 3, n0[k]);
            area[k] = t.area, root[k] = t.root, l_xi[k] = t.l_xi, l_eta[k] = t.l_eta;
            out[k].height = t.height;
            flat |= t.flat;
        } else {
            flat |= !quad_setup<2>(coordinates, faces[k].nodes, out[k], x[k], n0[k], area[k],
                                   root[k], l_xi[k], l_eta[k]);
        }
    }
    // A face without area takes no iteration.
    if (flat) return false;
    const Pair a = {area[0], area[1]};
    double n[2][3], d[2];
    bool converged[2], inside[2];
    if (started)
        quad4_offset_newton_pair<true>(x[0], x[1], point, a, Pair{root[0], root[1]}, out, n, d,
                                       converged, inside, &first, step);
    else
        quad4_offset_newton_pair(x[0], x[1], point, a, Pair{root[0], root[1]}, out, n, d, converged,
                                 inside);
    for (int k = 0; k < 2; ++k) {
        FaceProjection& o = out[k];
        if (!inside[k]) {
            o.d = kProjectionFailed;
            quad_flat_normal(n0[k], o);
        } else {
            o.d = d[k];
            if (converged[k])
                for (int j = 0; j < 3; ++j)
                    o.normal[j] = n[k][j];
            else
                quad_flat_normal(n0[k], o);
            if (!relaxed && converged[k] &&
                std::max(std::abs(o.local[0]), std::abs(o.local[1])) > 1.0)
                quad_beyond_edge<2>(x[k], point, nodal_normals, faces[k].nodes, faces[k].reversed,
                                    faces[k].centre, o);
        }
        quad_offset_decide(o, l_xi[k], l_eta[k], relaxed, faces[k].back_tolerance, front_tolerance);
    }
    return true;
}

// quad4_pair in the instruction set of four lanes, as quadrilateral4_wide.
[[TERVANE_LANES_ENTRY("avx2"), gnu::noinline]] bool
quad4_pair_wide(const double* coordinates, const double* point, const double* nodal_normals,
                const OffsetFace* faces, double front_tolerance, bool relaxed,
                FaceProjection* out) {
    return quad4_pair(coordinates, point, nodal_normals, faces, front_tolerance, relaxed, out);
}

} // namespace

void face_offset_projection(const double* coordinates, const double* point,
                            const double* nodal_normals, const std::int32_t* nodes,
                            std::int32_t kind, bool reversed, double back_tolerance,
                            double front_tolerance, const double* centre, bool relaxed,
                            FaceProjection& out, const FaceStart* start) {
    if (kind == 2 && start != nullptr) {
        double l_xi = 0.0, l_eta = 0.0;
        (lane_width() >= 4 ? quad4_started_wide : quad4_started)(*start, coordinates, point,
                                                                 nodal_normals, nodes, reversed,
                                                                 relaxed, centre, out, l_xi, l_eta);
        quad_offset_decide(out, l_xi, l_eta, relaxed, back_tolerance, front_tolerance);
        return;
    }
    // The four-node quadrilateral clears out itself, after its first point.
    if (kind != 2) out = kNoProjection;
    if (kind < 1 || kind > 6) {
        out.d = kProjectionFailed;
        return;
    }
    if (is_triangle(kind)) {
        double heights[3] = {};
        const auto run = [&](auto tri) {
            tri(coordinates, point, nodal_normals, nodes, reversed, back_tolerance, false, out,
                heights);
        };
        if (kind == 1)
            run(triangle<1>);
        else if (kind == 3)
            run(triangle<3>);
        else
            run(triangle<5>);
        if (out.flat) return;
        triangle_outside(out, heights);
        const double* l = out.local;
        const double h =
            std::max(-std::min({l[0], l[1], l[2], 0.0}), std::max({l[0], l[1], l[2], 1.0}) - 1.0);
        if (!(h < 0.003)) return;
    } else {
        double l_xi = 0.0, l_eta = 0.0;
        const auto run = [&](auto quad) {
            quad(coordinates, point, nodal_normals, nodes, reversed, relaxed, centre, 0.0, out,
                 l_xi, l_eta);
        };
        if (kind == 2)
            lane_width() >= 4 ? run(quadrilateral4_wide) : run(quadrilateral<2, false>);
        else if (kind == 4)
            run(quadrilateral<4, false>);
        else
            run(quadrilateral<6, false>);
        quad_offset_decide(out, l_xi, l_eta, relaxed, back_tolerance, front_tolerance);
        return;
    }
    offset_contact(out, front_tolerance, back_tolerance);
}

void face_offset_projection_pair(const double* coordinates, const double* point,
                                 const double* nodal_normals, const OffsetFace* faces,
                                 double front_tolerance, bool relaxed, FaceProjection* out) {
    const auto alone = [&] {
        for (int k = 0; k < 2; ++k)
            face_offset_projection(coordinates, point, nodal_normals, faces[k].nodes, faces[k].kind,
                                   faces[k].reversed, faces[k].back_tolerance, front_tolerance,
                                   faces[k].centre, relaxed, out[k], faces[k].start);
    };
    if (faces[0].kind != 2 || faces[1].kind != 2) return alone();
    const bool done = lane_width() >= 4
                          ? quad4_pair_wide(coordinates, point, nodal_normals, faces,
                                            front_tolerance, relaxed, out)
                          : quad4_pair(coordinates, point, nodal_normals, faces, front_tolerance,
                                       relaxed, out);
    if (!done) alone();
}
bool face_offset_start(const double* coordinates, const std::int32_t* nodes, std::int32_t kind,
                       FaceStart& start) {
    if (kind != 2) return false;
    double x[4][3], X[4], Y[4], Z[4];
    gather<4>(coordinates, nodes, x);
    for (int j = 0; j < 4; ++j)
        X[j] = x[j][0], Y[j] = x[j][1], Z[j] = x[j][2];
    FaceProjection scratch = kNoProjection;
    start.flat = !quad_setup<2>(coordinates, nodes, scratch, x, start.n0, start.area, start.root,
                                start.l_xi, start.l_eta, true);
    start.height = scratch.height;
    const double origin[3] = {0.0, 0.0, 0.0};
    const Quad4Point first = quad4_point(X, Y, Z, 0.0, 0.0, 0.0, origin);
    start.q[0] = first.qx, start.q[1] = first.qy, start.q[2] = first.qz;
    start.m[0] = first.mx, start.m[1] = first.my, start.m[2] = first.mz;
    start.solvable = quad4_inverse(first, start.inverse);
    if (!start.solvable) std::fill_n(start.inverse, 9, 0.0);
    return true;
}

void face_sphere_projection(const double* coordinates, const double* point,
                            const std::int32_t* nodes, std::int32_t kind, double tolerance,
                            FaceProjection& out) {
    out = kNoProjection;
    if (kind < 1 || kind > 6) {
        out.d = kProjectionFailed;
        return;
    }
    if (is_triangle(kind)) {
        double heights[3] = {};
        const auto run = [&](auto tri) {
            tri(coordinates, point, nullptr, nodes, false, tolerance, true, out, heights);
        };
        if (kind == 1)
            run(triangle<1>);
        else if (kind == 3)
            run(triangle<3>);
        else
            run(triangle<5>);
        if (!out.flat) triangle_outside(out, heights);
    } else {
        double l_xi = 0.0, l_eta = 0.0;
        const auto run = [&](auto quad) {
            quad(coordinates, point, nullptr, nodes, false, true, nullptr, tolerance, out, l_xi,
                 l_eta);
        };
        if (kind == 2)
            run(quadrilateral<2, true>);
        else if (kind == 4)
            run(quadrilateral<4, true>);
        else
            run(quadrilateral<6, true>);
        if (!out.flat) quad_outside(out, l_xi, l_eta);
    }
}

} // namespace tervane
