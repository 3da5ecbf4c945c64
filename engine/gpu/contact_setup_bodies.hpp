#pragma once
// Per-item bodies of the contact surface kernels: coordinate conversion, polygon normals and
// areas, curvature allowances, polygon bounding boxes, size binning and group assignment, and
// the contact points on curved faces. The CUDA launch layer runs one item per thread, a host
// device runs them on the *SMP threads; every item writes only its own entries.
//
// The surfaces are 4-byte data: coordinates are rounded to floats once per cycle and the
// geometry is formed in floats, on both launches alike.

#include "core/vector_tensor.hpp"
#include "gpu/device_code.hpp"
#include "model/face_shapes.hpp"

#include <cmath>
#include <cstdint>

namespace tervane::gpu {

struct alignas(8) Float2 {
    float x, y;
};
struct alignas(16) Int4 {
    std::int32_t x, y, z, w;
};

namespace contact {

// Nodes of a device face code (0..5: model face kinds 1..6); 0 for any other code.
TERVANE_HD_INLINE constexpr std::int32_t face_code_nodes(std::int32_t code) {
    switch (code) {
    case 0:
        return 3;
    case 1:
        return 4;
    case 2:
        return 6;
    case 3:
        return 9;
    case 4:
        return 10;
    case 5:
        return 16;
    default:
        return 0;
    }
}

TERVANE_HD_INLINE void load_float(const double* x, std::int32_t node, float* p) {
    const double* q = x + 3 * std::int64_t{node};
    p[0] = static_cast<float>(q[0]);
    p[1] = static_cast<float>(q[1]);
    p[2] = static_cast<float>(q[2]);
}
TERVANE_HD_INLINE void load_float(const Float4* x, std::int32_t node, float* p) {
    const Float4 q = x[node];
    p[0] = q.x;
    p[1] = q.y;
    p[2] = q.z;
}
// Float lanes: the host launches take eight polygons or faces side by side through the same
// geometry bodies (F = float on the device and for single items, FloatLanes on the host);
// every lane does the scalar operations in the scalar order, so the numbers are the same.
#if !defined(__CUDACC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
inline constexpr int kFloatLanes = 8;
typedef float FloatLanes __attribute__((vector_size(4 * kFloatLanes)));

// The square root of every lane, correctly rounded as std::sqrt rounds it, four at a time
// (the instruction of every x86-64 CPU); the halves move as whole registers, not lane by lane.
[[gnu::always_inline]] inline FloatLanes lane_sqrt(FloatLanes x) {
    typedef float Four __attribute__((vector_size(16)));
    const Four lo = __builtin_ia32_sqrtps(__builtin_shufflevector(x, x, 0, 1, 2, 3));
    const Four hi = __builtin_ia32_sqrtps(__builtin_shufflevector(x, x, 4, 5, 6, 7));
    return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
}
#pragma GCC diagnostic pop
#endif
TERVANE_HD_INLINE float lane_sqrt(float x) {
    return std::sqrt(x);
}

template <class F> TERVANE_HD_INLINE void vec_sub(const F* a, const F* b, F* c) {
    c[0] = a[0] - b[0];
    c[1] = a[1] - b[1];
    c[2] = a[2] - b[2];
}
template <class F> TERVANE_HD_INLINE F vec_length(const F* a) {
    return lane_sqrt(vec_dot(a, a));
}

// (P0 - P1) x (P0 - P2): the polygon normal by the right-hand rule on its node order.
template <class F> TERVANE_HD_INLINE void triangle_cross(const F (&p)[3][3], F* n) {
    F a[3], b[3];
    vec_sub(p[0], p[1], a);
    vec_sub(p[0], p[2], b);
    vec_cross(a, b, n);
}
template <class X>
TERVANE_HD_INLINE void polygon_cross(const X* x, const Int4& poly, float (&p)[3][3], float* n) {
    load_float(x, poly.x, p[0]);
    load_float(x, poly.y, p[1]);
    load_float(x, poly.z, p[2]);
    triangle_cross(p, n);
}

TERVANE_HD_INLINE bool polygon_active(std::int32_t flag) {
    return (flag & 5) != 0;
}

TERVANE_HD_INLINE void convert_coord_to_float(std::uint64_t i, const double* x, Float4* out) {
    const double* q = x + 3 * i;
    out[i] = {static_cast<float>(q[0]), static_cast<float>(q[1]), static_cast<float>(q[2]), 0.0f};
}

// Unit normal n and largest altitude h of a triangle p from its cross product N of length A2.
template <class F>
TERVANE_HD_INLINE void normal_altitude(const F (&p)[3][3], const F* N, F A2, F* n, F& h) {
    n[0] = N[0] / A2;
    n[1] = N[1] / A2;
    n[2] = N[2] / A2;
    F e[3][3], c[3];
    vec_sub(p[1], p[2], e[0]);
    vec_sub(p[0], p[2], e[1]);
    vec_sub(p[1], p[0], e[2]);
    vec_cross(e[0], n, c);
    h = A2 / vec_length(c);
    for (int k = 1; k < 3; ++k) {
        vec_cross(e[k], n, c);
        const F a = A2 / vec_length(c);
        h = a > h ? a : h;
    }
}

// Unit normal, area and the largest altitude of an active polygon (the low byte of its flag
// decides); an inactive or collinear one keeps its values. X: the node coordinates in doubles
// or as the cycle's float4 copy (the same floats either way).
template <class X>
TERVANE_HD_INLINE void polygon_normal_area(std::uint64_t i, const std::int32_t* flags,
                                           const Int4* polys, const X* x, Float4* normalArea,
                                           float* altitude) {
    if (!polygon_active(flags[i] & 0xff)) return;
    float p[3][3], N[3];
    polygon_cross(x, polys[i], p, N);
    const float A2 = vec_length(N);
    // Collinear nodes: no normal to give; the polygon keeps its values as an inactive one.
    if (!(A2 > 0.0f)) return;
    float n[3], h;
    normal_altitude(p, N, A2, n, h);
    normalArea[i] = {n[0], n[1], n[2], 0.5f * A2};
    altitude[i] = h;
}

// How far the Count nodes p of a face stand out above (up) and below (down) the plane through
// their centroid; quadrilaterals by their diagonals, triangles by two edges.
template <int Count, class F>
TERVANE_HD_INLINE void face_allowance(const F (&p)[Count][3], bool quadrilateral, F sign, F& up,
                                      F& down) {
    F c[3] = {F{}, F{}, F{}};
    for (int k = 0; k < Count; ++k) {
        c[0] += p[k][0];
        c[1] += p[k][1];
        c[2] += p[k][2];
    }
    const float fc = static_cast<float>(Count);
    c[0] /= fc;
    c[1] /= fc;
    c[2] /= fc;
    F d1[3], d2[3], N[3];
    vec_sub(p[2], p[0], d1);
    vec_sub(quadrilateral ? p[3] : p[2], p[1], d2);
    vec_cross(d1, d2, N);
    N[0] *= sign;
    N[1] *= sign;
    N[2] *= sign;
    const F len = vec_length(N);
    // A zero normal stays zero (every height 0).
    const F unit = len != 0.0f ? len : F{} + 1.0f;
    N[0] /= unit;
    N[1] /= unit;
    N[2] /= unit;
    up = F{};
    down = F{};
    for (int k = 0; k < Count; ++k) {
        F r[3];
        vec_sub(p[k], c, r);
        const F h = vec_dot(N, r);
        up = h > up ? h : up;
        down = -h > down ? -h : down;
    }
}

template <int Count>
TERVANE_HD_INLINE Float2 face_curvature_of(std::int32_t code, const Float4* x,
                                           const std::int32_t* nodes, std::int32_t faceSign) {
    float p[Count][3];
    for (int k = 0; k < Count; ++k)
        load_float(x, nodes[k], p[k]);
    float up, down;
    face_allowance<Count>(p, (code & 1) != 0, static_cast<float>(faceSign), up, down);
    return {up, down};
}

// The node count as a constant of each code, so that the loops over the nodes have a fixed
// length; any other code has no nodes and no allowance.
TERVANE_HD_INLINE void face_curvature(std::uint64_t i, const Float4* x,
                                      const std::int32_t* faceNodes, const std::int32_t* faceStart,
                                      const std::int32_t* faceSign, const std::int32_t* faceType,
                                      Float2* out) {
    const std::int32_t code = faceType[i];
    const std::int32_t* nodes = faceNodes + faceStart[i];
    switch (code) {
    case 0:
        out[i] = face_curvature_of<3>(code, x, nodes, faceSign[i]);
        return;
    case 1:
        out[i] = face_curvature_of<4>(code, x, nodes, faceSign[i]);
        return;
    case 2:
        out[i] = face_curvature_of<6>(code, x, nodes, faceSign[i]);
        return;
    case 3:
        out[i] = face_curvature_of<9>(code, x, nodes, faceSign[i]);
        return;
    case 4:
        out[i] = face_curvature_of<10>(code, x, nodes, faceSign[i]);
        return;
    case 5:
        out[i] = face_curvature_of<16>(code, x, nodes, faceSign[i]);
        return;
    default:
        out[i] = {0.0f, 0.0f};
        return;
    }
}

// 1.5 times the face's allowance plus 1e-6 sqrt(area), both directions.
TERVANE_HD_INLINE void polygon_curvature(std::uint64_t i, const std::int32_t* polygonFace,
                                         const Float4* normalArea, const Float2* faceCurvature,
                                         Float2* out) {
    const double t = static_cast<double>(std::sqrt(normalArea[i].w)) * 1.0e-6;
    const Float2 f = faceCurvature[polygonFace[i]];
    out[i] = {static_cast<float>(1.5 * static_cast<double>(f.x) + t),
              static_cast<float>(1.5 * static_cast<double>(f.y) + t)};
}

// The box of a triangle p with cross product N of length len, widened along the unit normal
// by front and back and on every side to at least twice halfMargin: its centre, half
// diagonal and largest side.
template <class F>
TERVANE_HD_INLINE void prism_box(const F (&p)[3][3], const F* N, F len, F front, F back,
                                 float halfMargin, F* centre, F& radius, F& size) {
    const F n[3] = {N[0] / len, N[1] / len, N[2] / len};
    F side[3];
    for (int a = 0; a < 3; ++a) {
        F omin = p[0][a], omax = p[0][a];
        for (int k = 1; k < 3; ++k) {
            omin = p[k][a] < omin ? p[k][a] : omin;
            omax = p[k][a] > omax ? p[k][a] : omax;
        }
        const F own = omax - omin;
        F bmin = F{}, bmax = F{};
        for (int k = 0; k < 3; ++k) {
            const F up = p[k][a] + front * n[a];
            const F dn = p[k][a] - back * n[a];
            const F l = up < dn ? up : dn, h = up > dn ? up : dn;
            bmin = k == 0 ? l : (l < bmin ? l : bmin);
            bmax = k == 0 ? h : (h > bmax ? h : bmax);
        }
        const F wide = bmax - bmin, least = own + 2.0f * halfMargin;
        side[a] = wide - own < 2.0f * halfMargin ? least : wide;
        centre[a] = 0.5f * (bmin + bmax);
    }
    radius = 0.5f * lane_sqrt(side[0] * side[0] + side[1] * side[1] + side[2] * side[2]);
    size = side[0] > side[1] ? side[0] : side[1];
    size = side[2] > size ? side[2] : size;
}

// Front and back clearance of polygon i.
TERVANE_HD_INLINE void polygon_clearance(std::uint64_t i, const float* penetrationOffset,
                                         const float* thickness, const Float2* curvature,
                                         float halfMargin, float thicknessMax, float& front,
                                         float& back) {
    front = curvature[i].x + halfMargin + penetrationOffset[i] + (thickness[i] + thicknessMax);
    back = curvature[i].y + halfMargin + penetrationOffset[i] + (thickness[i] + thicknessMax);
}

// What polygon i keeps of its box: a polygon whose box jumps more than a thousandfold drops
// out.
TERVANE_HD_INLINE void store_box(std::uint64_t i, std::int32_t* flags, Float4* sphere,
                                 float* boxSize, float* referenceSize, const float* centre,
                                 float radius, float size, float defaultSize) {
    if (referenceSize[i] > 0.0f && size / referenceSize[i] > 1000.0f) {
        flags[i] ^= 1;
        size = defaultSize;
    }
    sphere[i] = {centre[0], centre[1], centre[2], radius};
    boxSize[i] = size;
    referenceSize[i] = size;
}

// An inactive or collinear polygon has no box.
TERVANE_HD_INLINE void clear_box(std::uint64_t i, float* boxSize, float* referenceSize,
                                 float defaultSize) {
    boxSize[i] = 0.0f;
    referenceSize[i] = defaultSize;
}

// A cross product this short marks a collinear polygon.
TERVANE_HD_INLINE bool collinear_length(float len) {
    return static_cast<double>(len) < 1.0e-20;
}

// The box of the polygon's prism widened by its clearances, its bounding sphere and its size.
TERVANE_HD_INLINE void polygon_bounding_box(std::uint64_t i, std::int32_t* flags,
                                            const float* penetrationOffset, const float* thickness,
                                            const Int4* polys, const Float4* x, Float4* sphere,
                                            float* boxSize, float* referenceSize,
                                            const Float2* curvature, float defaultSize,
                                            float halfMargin, float thicknessMax) {
    if (!polygon_active(flags[i])) return clear_box(i, boxSize, referenceSize, defaultSize);
    float p[3][3], N[3];
    polygon_cross(x, polys[i], p, N);
    const float len = vec_length(N);
    if (collinear_length(len)) return clear_box(i, boxSize, referenceSize, defaultSize);
    float front, back, centre[3], radius, size;
    polygon_clearance(i, penetrationOffset, thickness, curvature, halfMargin, thicknessMax, front,
                      back);
    prism_box(p, N, len, front, back, halfMargin, centre, radius, size);
    store_box(i, flags, sphere, boxSize, referenceSize, centre, radius, size, defaultSize);
}

// The first bin j with size <= (j + 1) w, at most the last bin.
TERVANE_HD_INLINE void set_box_size_order_even(std::uint64_t i, const float* size,
                                               std::uint32_t* indices, std::uint32_t* keys, float w,
                                               std::int32_t bins) {
    const float s = size[i];
    const float start = std::floor(s / w - 1.0f);
    std::int32_t j = start > 0.0f ? static_cast<std::int32_t>(start) : 0;
    while (j < bins && s > static_cast<float>(j + 1) * w)
        ++j;
    indices[i] = static_cast<std::uint32_t>(i);
    keys[i] = static_cast<std::uint32_t>(j >= bins ? bins - 1 : j);
}

TERVANE_HD_INLINE void calc_num_per_cell(std::uint64_t i, std::int32_t* count,
                                         const std::uint32_t* start, const std::uint32_t* end) {
    count[i] = static_cast<std::int32_t>(end[i] - start[i]);
}

TERVANE_HD_INLINE void get_width(std::uint64_t i, float* width, const std::uint32_t* keys,
                                 const std::int32_t* positions, float w) {
    width[i] = static_cast<float>(keys[positions[i]] + 1) * w;
}

// The first group whose width is not below the size, else the last group.
TERVANE_HD_INLINE void set_box_size_order(std::uint64_t i, const float* size,
                                          std::uint32_t* indices, std::uint32_t* keys,
                                          const float* widths, std::int32_t groups) {
    const float s = size[i];
    std::int32_t g = 0;
    while (g < groups - 1 && !(s <= widths[g]))
        ++g;
    indices[i] = static_cast<std::uint32_t>(i);
    keys[i] = static_cast<std::uint32_t>(g);
}

TERVANE_HD_INLINE void set_correct_index(std::uint64_t i, std::uint32_t* values,
                                         const std::uint32_t* map) {
    values[i] = map[values[i]];
}

// Gathers the spheres and flags of the polygons into their sorted order.
TERVANE_HD_INLINE void reorder_polygons(std::uint64_t i, const std::uint32_t* indices,
                                        const Float4* sphere, const std::int32_t* flags,
                                        Float4* sortedSphere, std::int32_t* sortedFlags) {
    const std::uint32_t p = indices[i];
    sortedSphere[i] = sphere[p];
    sortedFlags[i] = flags[p];
}

// Position of a contact point on its face: the face's K shape functions in floats, the sum
// over its nodes in doubles, node by node.
template <unsigned K, unsigned N>
TERVANE_HD_INLINE void contact_point(std::uint64_t i, const std::int32_t* points,
                                     const Float2* local, const std::int32_t* faceStarts,
                                     const std::int32_t* faceNodes, const double* x, Float4* out4,
                                     double* out8) {
    const std::int32_t p = points[i];
    const std::int32_t* nodes = faceNodes + faceStarts[i];
    const Float2 q = local[p];
    float n[16];
    face_values_t<float>(n, q.x, q.y, static_cast<std::int32_t>(K));
    double s[3] = {0.0, 0.0, 0.0};
    for (unsigned k = 0; k < N; ++k) {
        const double w = static_cast<double>(n[k]);
        const double* y = x + 3 * std::int64_t{nodes[k]};
        s[0] = std::fma(w, y[0], s[0]);
        s[1] = std::fma(w, y[1], s[1]);
        s[2] = std::fma(w, y[2], s[2]);
    }
    double* o = out8 + 3 * std::int64_t{p};
    o[0] = s[0];
    o[1] = s[1];
    o[2] = s[2];
    out4[p] = {static_cast<float>(s[0]), static_cast<float>(s[1]), static_cast<float>(s[2]), 0.0f};
}

} // namespace contact
} // namespace tervane::gpu
