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
TERVANE_HD_INLINE std::int32_t face_code_nodes(std::int32_t code) {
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
TERVANE_HD_INLINE void vec_sub(const float* a, const float* b, float* c) {
    c[0] = a[0] - b[0];
    c[1] = a[1] - b[1];
    c[2] = a[2] - b[2];
}
TERVANE_HD_INLINE float vec_length(const float* a) {
    return std::sqrt(vec_dot(a, a));
}

// (P0 - P1) x (P0 - P2): the polygon normal by the right-hand rule on its node order.
template <class X>
TERVANE_HD_INLINE void polygon_cross(const X* x, const Int4& poly, float (*p)[3], float* n) {
    load_float(x, poly.x, p[0]);
    load_float(x, poly.y, p[1]);
    load_float(x, poly.z, p[2]);
    float a[3], b[3];
    vec_sub(p[0], p[1], a);
    vec_sub(p[0], p[2], b);
    vec_cross(a, b, n);
}

TERVANE_HD_INLINE bool polygon_active(std::int32_t flag) {
    return (flag & 5) != 0;
}

TERVANE_HD_INLINE void convert_coord_to_float(std::uint64_t i, const double* x, Float4* out) {
    const double* q = x + 3 * i;
    out[i] = {static_cast<float>(q[0]), static_cast<float>(q[1]), static_cast<float>(q[2]), 0.0f};
}

// Unit normal, area and the largest altitude of an active polygon (the low byte of its flag
// decides); an inactive or collinear one keeps its values.
TERVANE_HD_INLINE void polygon_normal_area(std::uint64_t i, const std::int32_t* flags,
                                           const Int4* polys, const double* x, Float4* normalArea,
                                           float* altitude) {
    if (!polygon_active(flags[i] & 0xff)) return;
    float p[3][3], N[3];
    polygon_cross(x, polys[i], p, N);
    const float A2 = vec_length(N);
    // Collinear nodes: no normal to give; the polygon keeps its values as an inactive one.
    if (!(A2 > 0.0f)) return;
    const float n[3] = {N[0] / A2, N[1] / A2, N[2] / A2};
    float e[3][3], c[3];
    vec_sub(p[1], p[2], e[0]);
    vec_sub(p[0], p[2], e[1]);
    vec_sub(p[1], p[0], e[2]);
    float h = 0.0f;
    for (int k = 0; k < 3; ++k) {
        vec_cross(e[k], n, c);
        const float a = A2 / vec_length(c);
        h = k == 0 || a > h ? a : h;
    }
    normalArea[i] = {n[0], n[1], n[2], 0.5f * A2};
    altitude[i] = h;
}

// How far a face's nodes stand out above (x) and below (y) the plane through its centroid.
TERVANE_HD_INLINE void face_curvature(std::uint64_t i, const Float4* x,
                                      const std::int32_t* faceNodes, const std::int32_t* faceStart,
                                      const std::int32_t* faceSign, const std::int32_t* faceType,
                                      Float2* out) {
    const std::int32_t code = faceType[i];
    const std::int32_t count = face_code_nodes(code);
    if (count == 0) {
        out[i] = {0.0f, 0.0f};
        return;
    }
    const std::int32_t* nodes = faceNodes + faceStart[i];
    float c[3] = {0.0f, 0.0f, 0.0f}, p[16][3];
    for (std::int32_t k = 0; k < count; ++k) {
        load_float(x, nodes[k], p[k]);
        c[0] += p[k][0];
        c[1] += p[k][1];
        c[2] += p[k][2];
    }
    const float fc = static_cast<float>(count);
    c[0] /= fc;
    c[1] /= fc;
    c[2] /= fc;
    // Quadrilaterals (odd codes) by their diagonals, triangles by two edges.
    float d1[3], d2[3], N[3];
    vec_sub(p[2], p[0], d1);
    vec_sub((code & 1) != 0 ? p[3] : p[2], p[1], d2);
    vec_cross(d1, d2, N);
    const float sign = static_cast<float>(faceSign[i]);
    N[0] *= sign;
    N[1] *= sign;
    N[2] *= sign;
    const float len = vec_length(N);
    if (len != 0.0f) {
        N[0] /= len;
        N[1] /= len;
        N[2] /= len;
    }
    float up = 0.0f, down = 0.0f;
    for (std::int32_t k = 0; k < count; ++k) {
        float r[3];
        vec_sub(p[k], c, r);
        const float h = vec_dot(N, r);
        up = h > up ? h : up;
        down = -h > down ? -h : down;
    }
    out[i] = {up, down};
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

// The box of the polygon's prism widened by its clearances, its bounding sphere and its size;
// a polygon whose box jumps more than a thousandfold drops out.
TERVANE_HD_INLINE void polygon_bounding_box(std::uint64_t i, std::int32_t* flags,
                                            const float* penetrationOffset, const float* thickness,
                                            const Int4* polys, const Float4* x, Float4* sphere,
                                            float* boxSize, float* referenceSize,
                                            const Float2* curvature, float defaultSize,
                                            float halfMargin, float thicknessMax) {
    if (!polygon_active(flags[i])) {
        boxSize[i] = 0.0f;
        referenceSize[i] = defaultSize;
        return;
    }
    float p[3][3], N[3];
    polygon_cross(x, polys[i], p, N);
    const float len = vec_length(N);
    if (static_cast<double>(len) < 1.0e-20) {
        boxSize[i] = 0.0f;
        referenceSize[i] = defaultSize;
        return;
    }
    const float n[3] = {N[0] / len, N[1] / len, N[2] / len};
    const float front =
        curvature[i].x + halfMargin + penetrationOffset[i] + (thickness[i] + thicknessMax);
    const float back =
        curvature[i].y + halfMargin + penetrationOffset[i] + (thickness[i] + thicknessMax);
    float lo[3], hi[3], own[3], side[3];
    for (int a = 0; a < 3; ++a) {
        float omin = p[0][a], omax = p[0][a];
        for (int k = 1; k < 3; ++k) {
            omin = p[k][a] < omin ? p[k][a] : omin;
            omax = p[k][a] > omax ? p[k][a] : omax;
        }
        own[a] = omax - omin;
        float bmin = 0.0f, bmax = 0.0f;
        for (int k = 0; k < 3; ++k) {
            const float up = p[k][a] + front * n[a];
            const float dn = p[k][a] - back * n[a];
            const float l = up < dn ? up : dn, h = up > dn ? up : dn;
            bmin = k == 0 || l < bmin ? l : bmin;
            bmax = k == 0 || h > bmax ? h : bmax;
        }
        lo[a] = bmin;
        hi[a] = bmax;
        side[a] = bmax - bmin;
        if (side[a] - own[a] < 2.0f * halfMargin) side[a] = own[a] + 2.0f * halfMargin;
    }
    const float radius =
        0.5f * std::sqrt(side[0] * side[0] + side[1] * side[1] + side[2] * side[2]);
    float size = side[0] > side[1] ? side[0] : side[1];
    size = side[2] > size ? side[2] : size;
    if (referenceSize[i] > 0.0f && size / referenceSize[i] > 1000.0f) {
        flags[i] ^= 1;
        size = defaultSize;
    }
    sphere[i] = {0.5f * (lo[0] + hi[0]), 0.5f * (lo[1] + hi[1]), 0.5f * (lo[2] + hi[2]), radius};
    boxSize[i] = size;
    referenceSize[i] = size;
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
