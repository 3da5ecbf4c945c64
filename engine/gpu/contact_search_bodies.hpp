#pragma once
// Per-point bodies of the contact search: the cell hash of a polygon, the candidate list of a
// contact point over one group's grid (broad phase) and the exact test of a point against its
// candidates on their curved faces (fine phase). The CUDA launch runs one item per thread, a
// host device runs them on the *SMP threads; every item writes only its own entries and
// appends in a fixed order, so the lists are the same for any thread count.
//
// The search is 4-byte arithmetic; the few steps formed in 8-byte reals say so.

#include "gpu/contact_setup_bodies.hpp"
#include "model/face_shapes.hpp"

#include <cmath>
#include <cstdint>

namespace tervane::gpu {

// The grid of one polygon group (80 bytes: the layout the device constant takes).
struct ContactGridParams {
    float lower[3];
    float upper[3];
    float cellSize[3];
    float extent[3];
    std::uint32_t count[3];
    std::uint32_t neighbour[3]; // 1: the search visits the cells +-1 along the axis
    float timeStep;
    float time;
};
static_assert(sizeof(ContactGridParams) == 80, "grid block is 20 four-byte fields");

namespace contact {

// Largest local capacity of the fine search.
inline constexpr std::uint32_t kFineCapacity = 45;
// Pairs per point: three penetrating and the nearest non-penetrating one.
inline constexpr std::uint32_t kPairSlots = 4;

// fminf and fmaxf as the C library gives them for ordered arguments (ties give the second) and
// for one NaN (the other argument), inlined on the host: the library calls weighed on the
// triangle tests. The device keeps its own.
TERVANE_HD_INLINE float min_of(float a, float b) {
#if defined(__CUDA_ARCH__)
    return fminf(a, b);
#else
    if (a != a) return b;
    if (b != b) return a;
    return a < b ? a : b;
#endif
}
TERVANE_HD_INLINE float max_of(float a, float b) {
#if defined(__CUDA_ARCH__)
    return fmaxf(a, b);
#else
    if (a != a) return b;
    if (b != b) return a;
    return a > b ? a : b;
#endif
}

// fmax of doubles with the same rule, inlined on the host.
TERVANE_HD_INLINE double max_of(double a, double b) {
#if defined(__CUDA_ARCH__)
    return fmax(a, b);
#else
    if (a != a) return b;
    if (b != b) return a;
    return a > b ? a : b;
#endif
}

// Four floats computed lane by lane: x, y, z of a node and an unused fourth lane. On the host a
// vector of the compiler's (one instruction per operation, each lane rounded as a float alone).
#if defined(__CUDACC__)
struct Lanes {
    float v[4];
    TERVANE_HD_INLINE float operator[](int d) const { return v[d]; }
};
TERVANE_HD_INLINE Lanes lanes_zero() {
    return {{0.0f, 0.0f, 0.0f, 0.0f}};
}
TERVANE_HD_INLINE Lanes lanes_of(const Float4& q) {
    return {{q.x, q.y, q.z, q.w}};
}
// acc + s * y, lane by lane.
TERVANE_HD_INLINE void lanes_add_scaled(Lanes& acc, float s, const Lanes& y) {
    for (int d = 0; d < 4; ++d)
        acc.v[d] += s * y.v[d];
}
#else
typedef float Lanes __attribute__((vector_size(16)));
inline Lanes lanes_zero() {
    return Lanes{0.0f, 0.0f, 0.0f, 0.0f};
}
inline Lanes lanes_of(const Float4& q) {
    return Lanes{q.x, q.y, q.z, q.w};
}
inline void lanes_add_scaled(Lanes& acc, float s, const Lanes& y) {
    acc += s * y;
}
#endif

TERVANE_HD_INLINE std::int32_t cell_index(float p, const ContactGridParams& g, int a) {
    return static_cast<std::int32_t>(std::floor((p - g.lower[a]) / g.cellSize[a]));
}

// An index outside the grid wraps by its unsigned remainder; one inside is its own remainder,
// which spares the division.
TERVANE_HD_INLINE std::uint32_t cell_wrap(std::int32_t c, std::uint32_t count) {
    const auto u = static_cast<std::uint32_t>(c);
    return u < count ? u : u % count;
}

TERVANE_HD_INLINE std::uint32_t cell_hash(const std::int32_t* c, const ContactGridParams& g) {
    const std::uint32_t x = cell_wrap(c[0], g.count[0]);
    const std::uint32_t y = cell_wrap(c[1], g.count[1]);
    const std::uint32_t z = cell_wrap(c[2], g.count[2]);
    return (z * g.count[1] + y) * g.count[0] + x;
}

TERVANE_HD_INLINE std::uint32_t cell_total(const ContactGridParams& g) {
    return g.count[0] * g.count[1] * g.count[2];
}

// The cell of item i's position; an item outside the grid box or not active alone (flag & 3
// is not 1) gets the hash one past the last cell plus one.
TERVANE_HD_INLINE void calculate_hash(std::uint64_t i, std::uint32_t* hash, std::uint32_t* id,
                                      const Float4* position, const std::int32_t* flags,
                                      const ContactGridParams& g) {
    const Float4 q = position[i];
    const float p[3] = {q.x, q.y, q.z};
    bool excluded = (flags[i] & 3) != 1;
    for (int a = 0; a < 3; ++a)
        if (p[a] < g.lower[a] || p[a] > g.upper[a]) excluded = true;
    std::uint32_t h = cell_total(g) + 1;
    if (!excluded) {
        const std::int32_t c[3] = {cell_index(p[0], g, 0), cell_index(p[1], g, 1),
                                   cell_index(p[2], g, 2)};
        h = cell_hash(c, g);
    }
    hash[i] = h;
    id[i] = static_cast<std::uint32_t>(i);
}

// The in-plane frame of a triangle A, B, C with unit normal n and area a: for each vertex the
// unit normal of its opposite edge, pointing to the vertex, and the vertex's height over it;
// with the vertex C the barycentric coordinates are measured from, so that the first test of a
// candidate reads one record (64 bytes, a cache line).
struct TriangleFrame {
    float e[3][3];
    float h[3];
    float c[3];
    float unused;
};
static_assert(sizeof(TriangleFrame) == 64, "one frame per cache line");

TERVANE_HD_INLINE void triangle_frame(const float* A, const float* B, const float* C,
                                      const float* n, float area, TriangleFrame& f) {
    float d[3][3];
    vec_sub(C, B, d[0]);
    vec_sub(A, C, d[1]);
    vec_sub(B, A, d[2]);
    for (int d3 = 0; d3 < 3; ++d3)
        f.c[d3] = C[d3];
    f.unused = 0.0f;
    for (int k = 0; k < 3; ++k) {
        float e[3];
        vec_cross(n, d[k], e);
        const float len = vec_length(e);
        f.h[k] = 2.0f * area / len;
        f.e[k][0] = e[0] / len;
        f.e[k][1] = e[1] / len;
        f.e[k][2] = e[2] / len;
    }
}

// Barycentric coordinates of P (its projection on the plane) in the frame's triangle.
TERVANE_HD_INLINE void triangle_barycentric(const TriangleFrame& f, const float* P, const float* C,
                                            float* lam) {
    float r[3];
    vec_sub(P, C, r);
    lam[0] = vec_dot(r, f.e[0]) / f.h[0];
    lam[1] = vec_dot(r, f.e[1]) / f.h[1];
    lam[2] = 1.0f - lam[0] - lam[1];
}

// The frame of polygon j from its current vertices and unit normal. A polygon's frame is the
// same for every point that tests it, so a search forms each once.
TERVANE_HD_INLINE void polygon_frame(std::uint64_t j, const Int4* polygons,
                                     const Float4* normalArea, const Float4* nodes,
                                     TriangleFrame* frames) {
    const Int4 v = polygons[j];
    float A[3], B[3], C[3];
    load_float(nodes, v.x, A);
    load_float(nodes, v.y, B);
    load_float(nodes, v.z, C);
    const Float4 na = normalArea[j];
    const float n[3] = {na.x, na.y, na.z};
    triangle_frame(A, B, C, n, na.w, frames[j]);
}

// What the collision test reads of the polygons and points.
struct CollisionArrays {
    std::uint32_t* candidateList;
    std::uint32_t* broadCount;
    const std::int32_t* owner; // polygon of each point
    const std::int32_t* flags;
    const std::int32_t* part;
    const std::int32_t* surfaceKeys; // two per polygon
    const Int4* polygons;            // vertex ids and edge flags
    const float* penetrationOffset;
    const float* pointThickness;
    const float* polygonThickness;
    const Float2* curvature;
    const Float4* normalArea;
    const Float4* sphere;
    const Float4* nodes;
    const Float4* points;
    const TriangleFrame* frames; // per polygon, of this search
    const std::uint32_t* sortedIds;
    const std::uint32_t* cellStart;
    const std::uint32_t* cellEnd;
    std::uint64_t pointCount;
    std::uint32_t capacity;
    float padding;
    float margin2; // squared search margin
};

TERVANE_HD_INLINE bool two_sided(const std::int32_t* keys, std::int32_t p) {
    return keys[2 * std::int64_t{p} + 1] == 100;
}

// Squared distance of P from polygon j, widened by its curvature allowances and shrunk by the
// combined thickness.
TERVANE_HD_INLINE float polygon_distance2(const CollisionArrays& a, std::int32_t j, const float* P,
                                          float ownerOffset, float pointThickness) {
    const Int4 v = a.polygons[j];
    const TriangleFrame& f = a.frames[j];
    float A[3], B[3];
    const float* C = f.c;
    load_float(a.nodes, v.x, A);
    load_float(a.nodes, v.y, B);
    const Float4 na = a.normalArea[j];
    const float n[3] = {na.x, na.y, na.z};
    float lam[3];
    triangle_barycentric(f, P, C, lam);
    const float* corner[3] = {A, B, C};
    float gt = 0.0f;
    for (int k = 0; k < 3; ++k) {
        if (lam[k] > 1.0f) {
            float r[3];
            vec_sub(P, corner[k], r);
            gt = max_of(gt, vec_length(r));
        }
        if (lam[k] < 0.0f) gt = max_of(gt, -lam[k] * f.h[k]);
    }
    float r[3];
    vec_sub(P, C, r);
    const float s = vec_dot(n, r);
    const float bulge = 4.0f * (lam[0] * lam[1] + lam[0] * lam[2] + lam[1] * lam[2]);
    const Float2 c = a.curvature[j];
    const float up = c.x * bulge;
    const float low = c.y * bulge + 3.0f * ownerOffset;
    const float gn = max_of(max_of(s - up, -s - low), 0.0f);
    float d2 = static_cast<float>(static_cast<double>(gt) * gt + static_cast<double>(gn) * gn);
    const float t = pointThickness + a.polygonThickness[j];
    if (t > 0.0f) {
        const float g = max_of(0.0f, std::sqrt(d2) - t);
        d2 = g * g;
    }
    return d2;
}

// sqrt(d2) < reach, the root taken only where the squares leave it open. The float root is
// correctly rounded and monotone, so it reaches a float reach > 0 exactly when d2 >= reach^2
// (a double holds the square exactly), and stays below it where d2 lies 2^-21 below reach^2,
// far more than its rounding.
TERVANE_HD_INLINE bool within_reach(float d2, float reach) {
    if (!(reach > 0.0f)) return false;
    const double r2 = static_cast<double>(reach) * reach;
    if (static_cast<double>(d2) >= r2) return false;
    if (static_cast<double>(d2) < r2 * (1.0 - 0x1p-21)) return true;
    return std::sqrt(d2) < reach;
}

// Appends to point i's candidates the polygons of this group's cells that lie within the
// margin: cells dz, dy, dx, polygons in their sorted order; a full list stops the visit.
TERVANE_HD_INLINE void collision(std::uint64_t i, const CollisionArrays& a,
                                 const ContactGridParams& g) {
    const std::int32_t o = a.owner[i];
    const std::int32_t of = a.flags[o] & 0xff;
    if ((of & 5) == 0) return;
    std::uint32_t k = a.broadCount[i];
    if (k >= a.capacity) return;
    const Float4 q = a.points[i];
    const float P[3] = {q.x, q.y, q.z};
    const std::int32_t ownerPart = a.part[o];
    const std::int32_t ok0 = a.surfaceKeys[2 * std::int64_t{o}];
    const std::int32_t ok1 = a.surfaceKeys[2 * std::int64_t{o} + 1];
    const Float4 no = a.normalArea[o];
    const float ownerOffset = a.penetrationOffset[o];
    const float tp = a.pointThickness[i];
    // Per axis the visited offsets' wrapped indices, once for all the cells they combine into;
    // an offset at index -1 or at the cell count is left out.
    std::uint32_t wrapped[3][3];
    std::int32_t lo[3], hi[3];
    for (int ax = 0; ax < 3; ++ax) {
        const std::int32_t b = cell_index(P[ax], g, ax);
        const auto f = static_cast<std::int32_t>(g.neighbour[ax]);
        const auto n = static_cast<std::int32_t>(g.count[ax]);
        lo[ax] = -f;
        hi[ax] = f;
        for (std::int32_t d = -f; d <= f; ++d) {
            const std::int32_t c = b + d;
            wrapped[ax][d + 1] = c == -1 || c == n ? ~0u : cell_wrap(c, g.count[ax]);
        }
    }
    for (std::int32_t dz = lo[2]; dz <= hi[2]; ++dz)
        for (std::int32_t dy = lo[1]; dy <= hi[1]; ++dy)
            for (std::int32_t dx = lo[0]; dx <= hi[0]; ++dx) {
                const std::uint32_t x = wrapped[0][dx + 1], y = wrapped[1][dy + 1],
                                    z = wrapped[2][dz + 1];
                if (x == ~0u || y == ~0u || z == ~0u) continue;
                const std::uint32_t h = (z * g.count[1] + y) * g.count[0] + x;
                for (std::uint32_t s = a.cellStart[h]; s < a.cellEnd[h] && k < a.capacity; ++s) {
                    const auto j = static_cast<std::int32_t>(a.sortedIds[s]);
                    if (j == o || (ownerPart != 0 && ownerPart == a.part[j])) continue;
                    const Float4 sp = a.sphere[j];
                    const float dc[3] = {sp.x - P[0], sp.y - P[1], sp.z - P[2]};
                    if (!within_reach(vec_dot(dc, dc), 1.01f * sp.w + a.padding)) continue;
                    const std::int32_t jk0 = a.surfaceKeys[2 * std::int64_t{j}];
                    const std::int32_t jk1 = a.surfaceKeys[2 * std::int64_t{j} + 1];
                    if (jk0 == ok0 && jk1 == ok1) continue;
                    const Float4 nj = a.normalArea[j];
                    float d = no.x * nj.x + no.y * nj.y + no.z * nj.z;
                    if (ok1 == 100 || jk1 == 100) d = -fabsf(d);
                    if (static_cast<double>(d) > -0.05) continue;
                    const float d2 = polygon_distance2(a, j, P, ownerOffset, tp);
                    if (d2 <= a.margin2 && k < a.capacity) {
                        a.candidateList[std::uint64_t{k} * a.pointCount + i] =
                            static_cast<std::uint32_t>(j);
                        ++k;
                    }
                }
            }
    a.broadCount[i] = k;
}

// What the fine search reads.
struct FineArrays {
    const std::uint32_t* candidateList;
    std::int32_t* pairList;
    Float4* pairData;
    const std::uint32_t* broadCount;
    std::uint32_t* pairCount;
    const std::int32_t* owner;
    const std::int32_t* faceNodes;
    const std::int32_t* faceStart; // per polygon
    const Int4* polygons;
    const std::int32_t* surfaceKeys;
    const std::int32_t* faceType; // per polygon, device face code 0..5
    const float* altitude;
    const float* penetrationOffset;
    const float* pointThickness;
    const float* polygonThickness;
    const Float2* faceCoordinates; // three per polygon
    const Float4* normalArea;
    const Float4* nodes;
    const Float4* previousNodes;
    const Float4* points;
    const Float4* previousPoints;
    const TriangleFrame* frames; // per polygon, of this search
    float margin;
    std::uint64_t pointCount;
    float time;
};

// The scalar forms of the few steps the projection takes lane by lane (the host launch runs
// it over several candidates side by side in FloatRow lanes; see below).
TERVANE_HD_INLINE float abs_of(float x) {
    return fabsf(x);
}
TERVANE_HD_INLINE float sqrt_of(float x) {
    return std::sqrt(x);
}
// v turned round where d < 0.
TERVANE_HD_INLINE void flip_where_negative(float d, float* v) {
    if (d < 0.0f)
        for (int k = 0; k < 3; ++k)
            v[k] = -v[k];
}

#if !defined(__CUDACC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
// W floats side by side, each lane rounded as the float alone: the host launch projects W
// candidates at once through the same templates as the single one. A class rather than the bare
// vector so that the shape-function templates' T(1) broadcasts.
template <int W> struct FloatRowTypes {
    typedef float V __attribute__((vector_size(4 * W)));
    typedef std::int32_t M __attribute__((vector_size(4 * W)));
};
template <int W> struct FloatRow {
    using V = typename FloatRowTypes<W>::V;
    using M = typename FloatRowTypes<W>::M;
    V v;
    FloatRow() = default;
    [[gnu::always_inline]] FloatRow(float s) {
        for (int q = 0; q < W; ++q)
            v[q] = s;
    }
    [[gnu::always_inline]] explicit FloatRow(V x) : v(x) {}
};
template <int W> [[gnu::always_inline]] inline FloatRow<W> operator+(FloatRow<W> a, FloatRow<W> b) {
    return FloatRow<W>(a.v + b.v);
}
template <int W> [[gnu::always_inline]] inline FloatRow<W> operator-(FloatRow<W> a, FloatRow<W> b) {
    return FloatRow<W>(a.v - b.v);
}
template <int W> [[gnu::always_inline]] inline FloatRow<W> operator*(FloatRow<W> a, FloatRow<W> b) {
    return FloatRow<W>(a.v * b.v);
}
template <int W> [[gnu::always_inline]] inline FloatRow<W> operator/(FloatRow<W> a, FloatRow<W> b) {
    return FloatRow<W>(a.v / b.v);
}
template <int W> [[gnu::always_inline]] inline FloatRow<W> operator-(FloatRow<W> a) {
    return FloatRow<W>(-a.v);
}
template <int W>
[[gnu::always_inline]] inline FloatRow<W>& operator+=(FloatRow<W>& a, FloatRow<W> b) {
    a.v += b.v;
    return a;
}
template <int W>
[[gnu::always_inline]] inline FloatRow<W>& operator-=(FloatRow<W>& a, FloatRow<W> b) {
    a.v -= b.v;
    return a;
}
template <int W>
[[gnu::always_inline]] inline FloatRow<W>& operator*=(FloatRow<W>& a, FloatRow<W> b) {
    a.v *= b.v;
    return a;
}
// max_of lane by lane, with its NaN rule.
template <int W> [[gnu::always_inline]] inline FloatRow<W> max_of(FloatRow<W> a, FloatRow<W> b) {
    typename FloatRow<W>::V r = a.v > b.v ? a.v : b.v;
    r = b.v != b.v ? a.v : r;
    r = a.v != a.v ? b.v : r;
    return FloatRow<W>(r);
}
template <int W> [[gnu::always_inline]] inline FloatRow<W> abs_of(FloatRow<W> a) {
    typedef typename FloatRow<W>::M M;
    return FloatRow<W>(
        reinterpret_cast<typename FloatRow<W>::V>(reinterpret_cast<M>(a.v) & 0x7fffffff));
}
// Four lanes at a time through the square root every x86-64 CPU has (correctly rounded).
template <int W> [[gnu::always_inline]] inline FloatRow<W> sqrt_of(FloatRow<W> a) {
    FloatRow<W> r;
    if constexpr (W >= 4) {
        typedef float Four __attribute__((vector_size(16)));
        for (int q = 0; q < W; q += 4) {
            const Four s = __builtin_ia32_sqrtps(Four{a.v[q], a.v[q + 1], a.v[q + 2], a.v[q + 3]});
            for (int k = 0; k < 4; ++k)
                r.v[q + k] = s[k];
        }
    } else {
        for (int q = 0; q < W; ++q)
            r.v[q] = std::sqrt(a.v[q]);
    }
    return r;
}
template <int W>
[[gnu::always_inline]] inline void flip_where_negative(FloatRow<W> d, FloatRow<W>* v) {
    const auto m = d.v < 0.0f;
    for (int k = 0; k < 3; ++k)
        v[k].v = m ? -v[k].v : v[k].v;
}
#pragma GCC diagnostic pop
#endif

// How far (xi, eta) lies outside the face of the code.
template <class F> TERVANE_HD_INLINE F outside_measure(F xi, F eta, std::int32_t code) {
    if ((code & 1) == 0) {
        F o = max_of(F(0.0f), xi - F(1.0f));
        o = max_of(o, eta - F(1.0f));
        o = max_of(o, -xi - eta);
        o = max_of(o, -xi);
        o = max_of(o, -eta);
        return max_of(o, xi + eta - F(1.0f));
    }
    return max_of(max_of(F(0.0f), abs_of(xi) - F(1.0f)), abs_of(eta) - F(1.0f));
}

// The triangle's barycentric coordinates lam and the local coordinates (lx, ly) of its vertices
// give the face point's local coordinates.
template <class F>
TERVANE_HD_INLINE void face_local(const F* lam, const F* lx, const F* ly, F& xi, F& eta) {
    xi = lam[0] * lx[0] + lam[1] * lx[1] + lam[2] * lx[2];
    eta = lam[0] * ly[0] + lam[1] * ly[1] + lam[2] * ly[2];
}

// The five damped steps of the projection of P on the curved face of code Code (node
// coordinates y), from the triangle's barycentric coordinates lam, which they update; e0, e1,
// h0, h1 the triangle frame's first two edge normals and heights. Gives the last step's face
// normal nf (turned to the polygon's normal nrm) and how far its point lies outside the face.
template <std::int32_t Code, class F>
TERVANE_HD_INLINE F face_steps(const F (*y)[3], const F* lx, const F* ly, const F* e0, const F* e1,
                               F h0, F h1, const F* P, const F* nrm, F* lam, F* nf) {
    constexpr std::int32_t count = face_code_nodes(Code);
    F sh[16], dsh[32], r[3], X[3], xi, eta;
    F outside = F(0.0f);
    for (int it = 0; it < 5; ++it) {
        face_local(lam, lx, ly, xi, eta);
        face_values_t<F>(sh, xi, eta, Code + 1);
        face_derivatives_t<F>(dsh, xi, eta, Code + 1);
        if (it == 4) outside = outside_measure(xi, eta, Code);
        // Nine sums in locals: the compiler keeps them in registers.
        F x0 = F(0.0f), x1 = x0, x2 = x0, a0 = x0, a1 = x0, a2 = x0, b0 = x0, b1 = x0, b2 = x0;
#if !defined(__CUDACC__)
#pragma GCC unroll 16
#endif
        for (std::int32_t k = 0; k < count; ++k) {
            const F s = sh[k], u = dsh[k], v = dsh[16 + k];
            x0 += s * y[k][0];
            x1 += s * y[k][1];
            x2 += s * y[k][2];
            a0 += u * y[k][0];
            a1 += u * y[k][1];
            a2 += u * y[k][2];
            b0 += v * y[k][0];
            b1 += v * y[k][1];
            b2 += v * y[k][2];
        }
        X[0] = x0;
        X[1] = x1;
        X[2] = x2;
        const F T1[3] = {a0, a1, a2}, T2[3] = {b0, b1, b2};
        vec_cross(T1, T2, nf);
        // An exact reciprocal square root: one body for both launches.
        const F inv = F(1.0f) / sqrt_of(vec_dot(nf, nf));
        for (int d = 0; d < 3; ++d)
            nf[d] *= inv;
        flip_where_negative(vec_dot(nf, nrm), nf);
        vec_sub(X, P, r);
        const F rn = vec_dot(r, nf);
        const F rt[3] = {r[0] - rn * nf[0], r[1] - rn * nf[1], r[2] - rn * nf[2]};
        lam[0] -= F(0.5f) * vec_dot(rt, e0) / h0;
        lam[1] -= F(0.5f) * vec_dot(rt, e1) / h1;
        lam[2] = F(1.0f) - lam[0] - lam[1];
    }
    return outside;
}

// The current and previous face points X and X0 at lam (node coordinates y and y0).
template <std::int32_t Code, class F>
TERVANE_HD_INLINE void face_points(const F (*y)[3], const F (*y0)[3], const F* lx, const F* ly,
                                   const F* lam, F& xi, F& eta, F* X, F* X0) {
    constexpr std::int32_t count = face_code_nodes(Code);
    F sh[16];
    face_local(lam, lx, ly, xi, eta);
    face_values_t<F>(sh, xi, eta, Code + 1);
    for (int d = 0; d < 3; ++d) {
        X[d] = X0[d] = F(0.0f);
    }
#if !defined(__CUDACC__)
#pragma GCC unroll 16
#endif
    for (std::int32_t k = 0; k < count; ++k)
        for (int d = 0; d < 3; ++d) {
            X[d] += sh[k] * y[k][d];
            X0[d] += sh[k] * y0[k][d];
        }
}

// The data of one contact point the fine search uses.
struct FinePoint {
    float P[3];
    float delta[3]; // motion since the previous cycle
    float tp;       // thickness
    float baseLimit;
    float altitude;
};

TERVANE_HD_INLINE FinePoint fine_point(std::uint64_t i, const FineArrays& a) {
    const Float4 q = a.points[i], q0 = a.previousPoints[i];
    const std::int32_t o = a.owner[i];
    FinePoint p;
    p.P[0] = q.x;
    p.P[1] = q.y;
    p.P[2] = q.z;
    p.delta[0] = q.x - q0.x;
    p.delta[1] = q.y - q0.y;
    p.delta[2] = q.z - q0.z;
    p.tp = a.pointThickness[i];
    p.baseLimit = a.penetrationOffset[o] * 1.1f + a.margin;
    p.altitude = a.altitude[o];
    return p;
}

// A candidate past the triangle tests: its barycentric coordinates (the projection's start),
// its normal turned to the point's side and its thickness.
struct FineCandidate {
    std::int32_t j;
    float lam[3];
    float nrm[3];
    float tj;
};

// The first, cheapest test: P's barycentric coordinates lam in the frame's triangle; false when
// they lie beyond the widest margin the other tests allow.
TERVANE_HD_INLINE bool fine_within_widest(const TriangleFrame& f, const float* P, float* lam) {
    triangle_barycentric(f, P, f.c, lam);
    // The margins of the triangle tests never exceed 1 + 0.1: a point beyond them is out
    // whatever its height, without forming it.
    constexpr float kWidestMargin = 1.0f + 0.1f;
    return !(lam[0] < -kWidestMargin || lam[1] < -kWidestMargin || lam[2] < -kWidestMargin);
}

// The triangle tests with the margins of P's height over polygon j (lam from
// fine_within_widest); fills c when the candidate goes on to the projection.
TERVANE_HD_INLINE bool fine_triangle_tests(const FineArrays& a, const FinePoint& p, std::int32_t j,
                                           const TriangleFrame& f, const float* lam,
                                           FineCandidate& c) {
    const Int4 v = a.polygons[j];
    float A[3], B[3];
    const float* C = f.c;
    load_float(a.nodes, v.x, A);
    load_float(a.nodes, v.y, B);
    const Float4 na = a.normalArea[j];
    float nrm[3] = {na.x, na.y, na.z};
    float Q[3], r[3];
    for (int d = 0; d < 3; ++d)
        Q[d] = lam[0] * A[d] + lam[1] * B[d] + lam[2] * C[d];
    vec_sub(Q, p.P, r);
    float s = vec_dot(nrm, r);
    if (two_sided(a.surfaceKeys, j) && s > 0.0f) {
        nrm[0] = -nrm[0];
        nrm[1] = -nrm[1];
        nrm[2] = -nrm[2];
        s = -s;
    }
    const float tj = a.polygonThickness[j];
    const float qq = p.tp + tj + s;
    float m[3] = {0.1f, 0.1f, 0.1f};
    if (qq > 0.0f && a.time > 0.0f)
        for (int k = 0; k < 3; ++k)
            m[k] = min_of(1.0f, qq / f.h[k]) + 0.1f;
    if (lam[0] < -m[0] || lam[1] < -m[1] || lam[2] < -m[2]) return false;
    if (qq > 0.0f) {
        bool out = false;
        for (int k = 0; k < 3; ++k) {
            const float mm = (v.w & (1 << k)) != 0 ? 0.0f : min_of(0.2f * m[k], 0.4f * qq / f.h[k]);
            if (lam[k] < -mm) out = true;
        }
        if (out) return false;
    }
    c.j = j;
    for (int d = 0; d < 3; ++d) {
        c.lam[d] = lam[d];
        c.nrm[d] = nrm[d];
    }
    c.tj = tj;
    return true;
}

// Where the projection ended: the face normal, the current and previous face points and the
// local coordinates.
struct FineProjection {
    float nf[3];
    float X[3];
    float X0[3];
    float xi, eta;
};

// The local coordinates of polygon j's triangle vertices on its face, as lanes of x and y.
TERVANE_HD_INLINE void face_triangle_local(const FineArrays& a, std::int32_t j, float* lx,
                                           float* ly) {
    const Float2* l = a.faceCoordinates + 3 * std::int64_t{j};
    for (int k = 0; k < 3; ++k) {
        lx[k] = l[k].x;
        ly[k] = l[k].y;
    }
}

// The projection of candidate c on its curved face (device face code Code): false when the
// last step's point lies too far outside the face. Updates c.lam. One instance per face code
// keeps the node count a constant and the shape functions inline.
template <std::int32_t Code>
TERVANE_HD_INLINE bool face_projection(const FineArrays& a, const FinePoint& p,
                                       const TriangleFrame& f, FineCandidate& c,
                                       FineProjection& out) {
    constexpr std::int32_t count = face_code_nodes(Code);
    const std::int32_t* fn = a.faceNodes + a.faceStart[c.j];
    float lx[3], ly[3];
    face_triangle_local(a, c.j, lx, ly);
    float y[count][3];
    for (std::int32_t k = 0; k < count; ++k)
        load_float(a.nodes, fn[k], y[k]);
    const float outside = face_steps<Code, float>(y, lx, ly, f.e[0], f.e[1], f.h[0], f.h[1], p.P,
                                                  c.nrm, c.lam, out.nf);
    if (outside > 0.15f) return false;
    float y0[count][3];
    for (std::int32_t k = 0; k < count; ++k)
        load_float(a.previousNodes, fn[k], y0[k]);
    face_points<Code, float>(y, y0, lx, ly, c.lam, out.xi, out.eta, out.X, out.X0);
    return true;
}

TERVANE_HD_INLINE bool face_projection_of(std::int32_t code, const FineArrays& a,
                                          const FinePoint& p, const TriangleFrame& f,
                                          FineCandidate& c, FineProjection& out) {
    switch (code) {
    case 0:
        return face_projection<0>(a, p, f, c, out);
    case 1:
        return face_projection<1>(a, p, f, c, out);
    case 2:
        return face_projection<2>(a, p, f, c, out);
    case 3:
        return face_projection<3>(a, p, f, c, out);
    case 4:
        return face_projection<4>(a, p, f, c, out);
    case 5:
        return face_projection<5>(a, p, f, c, out);
    default:
        return false;
    }
}

// The test of a projected candidate against the point's motion: true when it makes a pair,
// with its key (the penetration) and its record (local coordinates, penetration, edge
// distance).
TERVANE_HD_INLINE bool fine_accept(const FinePoint& p, const TriangleFrame& f,
                                   const FineCandidate& c, const FineProjection& x, float margin,
                                   float& key, Float4& record) {
    float r[3];
    vec_sub(x.X, p.P, r);
    const float e = p.tp + c.tj + vec_dot(x.nf, r);
    float w[3];
    for (int d = 0; d < 3; ++d)
        w[d] = p.delta[d] - (x.X[d] - x.X0[d]);
    const float wn = vec_dot(w, x.nf);
    const double ww = static_cast<double>(w[0]) * w[0] + static_cast<double>(w[1]) * w[1] +
                      static_cast<double>(w[2]) * w[2];
    const float wt = static_cast<float>(std::sqrt(max_of(0.0, ww - static_cast<double>(wn) * wn)));
    const float motion = wn < 0.0f ? 0.7f * wt - 1.5f * wn : 0.7f * wt - 0.7f * wn;
    int best = 0;
    float bestD = vec_dot(w, f.e[0]) / f.h[0];
    for (int k = 1; k < 3; ++k) {
        const float d = vec_dot(w, f.e[k]) / f.h[k];
        if (d > bestD) {
            bestD = d;
            best = k;
        }
    }
    const float edge = f.h[best] * c.lam[best];
    const float limit = static_cast<float>(
        max_of(0.0, static_cast<double>(p.baseLimit) + static_cast<double>(motion)) +
        static_cast<double>(p.altitude));
    const float hmin = min_of(min_of(f.h[0], f.h[1]), f.h[2]);
    if (!((e > 0.0f && e < limit) || fabsf(e) < 0.001f * hmin + margin)) return false;
    key = e;
    record = {x.xi, x.eta, e, edge};
    return true;
}

// Point i's pairs from its held entries: the three smallest positive keys in order, then the
// smallest |key| <= 0; strict comparisons keep the earlier entry on ties.
TERVANE_HD_INLINE void fine_select(std::uint64_t i, const FineArrays& a, const std::int32_t* entry,
                                   const float* key, const Float4* record, bool* taken,
                                   std::uint32_t held) {
    const std::uint64_t n = a.pointCount;
    std::uint32_t written = 0;
    for (std::uint32_t k = 0; k < held; ++k)
        taken[k] = false;
    for (std::uint32_t round = 0; round < 3; ++round) {
        std::int32_t pick = -1;
        for (std::uint32_t k = 0; k < held; ++k)
            if (!taken[k] && key[k] > 0.0f &&
                (pick < 0 || fabsf(key[k]) < fabsf(key[static_cast<std::uint32_t>(pick)])))
                pick = static_cast<std::int32_t>(k);
        if (pick < 0) break;
        const auto p = static_cast<std::uint32_t>(pick);
        taken[p] = true;
        a.pairList[std::uint64_t{written} * n + i] = entry[p];
        a.pairData[std::uint64_t{written} * n + i] = record[p];
        ++written;
    }
    std::int32_t pick = -1;
    for (std::uint32_t k = 0; k < held; ++k)
        if (key[k] <= 0.0f &&
            (pick < 0 || fabsf(key[k]) < fabsf(key[static_cast<std::uint32_t>(pick)])))
            pick = static_cast<std::int32_t>(k);
    if (pick >= 0) {
        const auto p = static_cast<std::uint32_t>(pick);
        a.pairList[std::uint64_t{written} * n + i] = entry[p];
        a.pairData[std::uint64_t{written} * n + i] = record[p];
        ++written;
    }
    a.pairCount[i] = written;
}

// Point i against its candidates; keeps up to three penetrating pairs by increasing penetration
// and the nearest non-penetrating one. N is the most accepted candidates held. The host launch
// runs the same steps over blocks of points with the projections side by side.
template <std::uint32_t N>
TERVANE_HD_INLINE void fine_search(std::uint64_t i, const FineArrays& a) {
    const std::uint32_t c = a.broadCount[i];
    if (c == 0) return;
    const FinePoint p = fine_point(i, a);
    std::int32_t entry[N];
    float key[N];
    Float4 record[N];
    std::uint32_t held = 0;
    const std::uint64_t n = a.pointCount;
    for (std::uint32_t slot = 0; slot < c && held < N; ++slot) {
        const auto j = static_cast<std::int32_t>(a.candidateList[std::uint64_t{slot} * n + i]);
        const TriangleFrame& f = a.frames[j];
        float lam[3];
        if (!fine_within_widest(f, p.P, lam)) continue;
        FineCandidate cand;
        if (!fine_triangle_tests(a, p, j, f, lam, cand)) continue;
        FineProjection x;
        if (!face_projection_of(a.faceType[j], a, p, f, cand, x)) continue;
        if (fine_accept(p, f, cand, x, a.margin, key[held], record[held])) {
            entry[held] = j + 1;
            ++held;
        }
    }
    bool taken[N];
    fine_select(i, a, entry, key, record, taken, held);
}

} // namespace contact
} // namespace tervane::gpu
