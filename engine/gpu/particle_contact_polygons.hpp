#pragma once
// The shape of the structure's contact polygons on the host (unit normal, area and bounding
// sphere) and their grid cells, one polygon at a time and four side by side. Each lane does the
// single polygon's operations in its order (packed square roots and quotients round as the scalar
// ones do), so both give the same words.

#include "gpu/particle_contact_bodies.hpp"

#include <cstdint>
#include <cstring>

#include <emmintrin.h>

namespace tervane::gpu::particles_contact {

// std::fmax of the C library here, inline: the larger, y of two equal values (so +0 or -0 as
// y has it), and the other value when one is a NaN (x when both are). The library call costs
// more than the comparison in the loops over every polygon and node.
inline float fmax_of(float x, float y) {
    return y != y ? x : (x > y ? x : y);
}

// fmax_of in four lanes.
inline __m128 fmax_of4(__m128 x, __m128 y) {
    const __m128 gt = _mm_cmpgt_ps(x, y), nan = _mm_cmpunord_ps(y, y);
    const __m128 larger = _mm_or_ps(_mm_and_ps(gt, x), _mm_andnot_ps(gt, y));
    return _mm_or_ps(_mm_and_ps(nan, x), _mm_andnot_ps(nan, larger));
}

// Polygon a, b, c: the normal (x, y, z) with its area (w) and the sphere about the corners'
// mean (centre, radius), set whatever the area; returns twice the area (the normal is of unit
// length only when that is above 0).
inline float polygon_shape(V3 a, V3 b, V3 c, Float4& normal, Float4& sphere) {
    V3 nn = cross(b - a, c - a);
    const float twice = length(nn);
    nn = (1.0f / twice) * nn;
    normal = {nn.x, nn.y, nn.z, 0.5f * twice};
    const V3 centre = (1.0f / 3.0f) * (a + b + c);
    const float rad = fmax_of(fmax_of(length(a - centre), length(b - centre)), length(c - centre));
    sphere = {centre.x, centre.y, centre.z, rad};
    return twice;
}

// Four values in lanes 0..3, and four polygons' shapes in such lanes.
struct PointLanes {
    __m128 x, y, z, w;
};
struct PolygonLanes {
    PointLanes normal, sphere; // as polygon_shape leaves them
    __m128 twice;
};

// Lanes of four points' x, y, z and w.
inline __attribute__((always_inline)) PointLanes point_lanes(const Float4* const* p) {
    PointLanes r{_mm_loadu_ps(&p[0]->x), _mm_loadu_ps(&p[1]->x), _mm_loadu_ps(&p[2]->x),
                 _mm_loadu_ps(&p[3]->x)};
    _MM_TRANSPOSE4_PS(r.x, r.y, r.z, r.w);
    return r;
}

// Lane l of each of x, y, z, w into out[l].
inline __attribute__((always_inline)) void store_lanes(PointLanes r, Float4* out) {
    _MM_TRANSPOSE4_PS(r.x, r.y, r.z, r.w);
    std::memcpy(&out[0], &r.x, 16);
    std::memcpy(&out[1], &r.y, 16);
    std::memcpy(&out[2], &r.z, 16);
    std::memcpy(&out[3], &r.w, 16);
}

// polygon_shape of polygons a[l], b[l], c[l] for l = 0..3 (the points' w unused), in lanes.
inline __attribute__((always_inline)) PolygonLanes
polygon_shape_lanes(const Float4* const* a, const Float4* const* b, const Float4* const* c) {
    const auto length4 = [](__m128 x, __m128 y, __m128 z) {
        return _mm_sqrt_ps(x * x + y * y + z * z);
    };
    const PointLanes pa = point_lanes(a), pb = point_lanes(b), pc = point_lanes(c);
    const __m128 ux = pb.x - pa.x, uy = pb.y - pa.y, uz = pb.z - pa.z;
    const __m128 vx = pc.x - pa.x, vy = pc.y - pa.y, vz = pc.z - pa.z;
    const __m128 nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    PolygonLanes out;
    out.twice = length4(nx, ny, nz);
    const __m128 inv = _mm_set1_ps(1.0f) / out.twice;
    out.normal = {inv * nx, inv * ny, inv * nz, _mm_set1_ps(0.5f) * out.twice};
    const __m128 third = _mm_set1_ps(1.0f / 3.0f);
    const __m128 cx = third * (pa.x + pb.x + pc.x), cy = third * (pa.y + pb.y + pc.y),
                 cz = third * (pa.z + pb.z + pc.z);
    // The square root rounds correctly, so it keeps the order of its arguments (and a NaN is
    // NaN on both sides): the root of the largest squared distance is the largest distance.
    const auto square4 = [](__m128 x, __m128 y, __m128 z) { return x * x + y * y + z * z; };
    const __m128 rad = _mm_sqrt_ps(fmax_of4(fmax_of4(square4(pa.x - cx, pa.y - cy, pa.z - cz),
                                                     square4(pb.x - cx, pb.y - cy, pb.z - cz)),
                                            square4(pc.x - cx, pc.y - cy, pc.z - cz)));
    out.sphere = {cx, cy, cz, rad};
    return out;
}

// polygon_shape of polygons a[l], b[l], c[l] for l = 0..3 (the points' w
// unused) into normal[l], sphere[l] and twice[l].
inline void polygon_shapes4(const Float4* const* a, const Float4* const* b, const Float4* const* c,
                            Float4* normal, Float4* sphere, float* twice) {
    const PolygonLanes s = polygon_shape_lanes(a, b, c);
    store_lanes(s.normal, normal);
    store_lanes(s.sphere, sphere);
    std::memcpy(twice, &s.twice, 16);
}

// The low words of four 32-bit products (one instruction with SSE4.1; the build targets SSE2).
inline __m128i mullo4(__m128i a, __m128i b) {
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_si128(a, 4), _mm_srli_si128(b, 4));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, 0x08), _mm_shuffle_epi32(odd, 0x08));
}

// A grid's box, cell edges and cell counts per lane, for hashing four items that may lie in
// the grids of different size groups.
struct GridLanes {
    __m128 lo[3], hi[3], size[3];
    __m128i dims[3], beyond;
};
inline GridLanes grid_lanes(const ParticleContactGridParams& c) {
    GridLanes g;
    for (int a = 0; a < 3; ++a) {
        g.lo[a] = _mm_set1_ps(c.box_min[a]);
        g.hi[a] = _mm_set1_ps(c.box_max[a]);
        g.size[a] = _mm_set1_ps(c.cell_size[a]);
        g.dims[a] = _mm_set1_epi32(static_cast<int>(c.dims[a]));
    }
    g.beyond = _mm_set1_epi32(static_cast<int>(c.dims[0] * c.dims[1] * c.dims[2] + 1u));
    return g;
}
// Lanes of a where pick is set, of b elsewhere.
inline GridLanes grid_lanes_pick(__m128i pick, const GridLanes& a, const GridLanes& b) {
    const auto f = [&](__m128 x, __m128 y) {
        const __m128 m = _mm_castsi128_ps(pick);
        return _mm_or_ps(_mm_and_ps(m, x), _mm_andnot_ps(m, y));
    };
    const auto i = [&](__m128i x, __m128i y) {
        return _mm_or_si128(_mm_and_si128(pick, x), _mm_andnot_si128(pick, y));
    };
    GridLanes g;
    for (int k = 0; k < 3; ++k) {
        g.lo[k] = f(a.lo[k], b.lo[k]);
        g.hi[k] = f(a.hi[k], b.hi[k]);
        g.size[k] = f(a.size[k], b.size[k]);
        g.dims[k] = i(a.dims[k], b.dims[k]);
    }
    g.beyond = i(a.beyond, b.beyond);
    return g;
}

// calculate_hash of four points (x, y, z lanes) with flags f, lane l in the grid of g's lane l,
// which is grids[which >> l & 1]; the hashes in lanes.
inline __attribute__((always_inline)) __m128i cell_hash4(__m128 x, __m128 y, __m128 z, __m128i f,
                                                         const GridLanes& g,
                                                         const ParticleContactGridParams* grids,
                                                         int which) {
    const __m128 p[3] = {x, y, z};
    __m128i q[3];
    __m128 inside = _mm_castsi128_ps(_mm_set1_epi32(-1));
#pragma GCC unroll 3
    for (int a = 0; a < 3; ++a) {
        const __m128 s = (p[a] - g.lo[a]) / g.size[a];
        // Only a cell inside the box is used, and there the quotient is at least 0: its floor
        // is its truncation.
        q[a] = _mm_cvttps_epi32(s);
        inside = _mm_and_ps(inside,
                            _mm_and_ps(_mm_cmpge_ps(p[a], g.lo[a]), _mm_cmple_ps(p[a], g.hi[a])));
    }
    const __m128i used =
        _mm_and_si128(_mm_castps_si128(inside),
                      _mm_cmpeq_epi32(_mm_and_si128(f, _mm_set1_epi32(12)), _mm_set1_epi32(4)));
    // A used cell off the grid's counts (on the box's upper face, or rounded past it) wraps:
    // those lanes take the one-by-one remainder.
    __m128i off = _mm_setzero_si128();
#pragma GCC unroll 3
    for (int a = 0; a < 3; ++a)
        off = _mm_or_si128(off, _mm_or_si128(_mm_cmplt_epi32(q[a], _mm_setzero_si128()),
                                             _mm_cmpeq_epi32(_mm_cmplt_epi32(q[a], g.dims[a]),
                                                             _mm_setzero_si128())));
    const __m128i cell =
        _mm_add_epi32(mullo4(_mm_add_epi32(mullo4(q[2], g.dims[1]), q[1]), g.dims[0]), q[0]);
    __m128i hash = _mm_or_si128(_mm_and_si128(used, cell), _mm_andnot_si128(used, g.beyond));
    const int wrap = _mm_movemask_ps(_mm_castsi128_ps(_mm_and_si128(used, off)));
    if (wrap != 0) {
        alignas(16) std::int32_t k[3][4];
        alignas(16) std::uint32_t h[4];
        for (int a = 0; a < 3; ++a)
            _mm_store_si128(reinterpret_cast<__m128i*>(k[a]), q[a]);
        _mm_store_si128(reinterpret_cast<__m128i*>(h), hash);
        for (int l = 0; l < 4; ++l)
            if (wrap >> l & 1) {
                const std::int32_t cell_l[3] = {k[0][l], k[1][l], k[2][l]};
                h[l] = linear_cell(grids[which >> l & 1], cell_l);
            }
        hash = _mm_load_si128(reinterpret_cast<const __m128i*>(h));
    }
    return hash;
}

// calculate_hash of items i .. i + 3.
inline void calculate_hash4(std::uint64_t i, const ParticleContactGridParams& c,
                            std::uint32_t* hash, std::uint32_t* index, const Float4* positions,
                            const std::int32_t* flags) {
    const Float4* p[4] = {positions + i, positions + i + 1, positions + i + 2, positions + i + 3};
    const PointLanes x = point_lanes(p);
    const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(flags + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(hash + i),
                     cell_hash4(x.x, x.y, x.z, f, grid_lanes(c), &c, 0));
    const auto first = static_cast<int>(static_cast<std::uint32_t>(i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(index + i),
                     _mm_add_epi32(_mm_set1_epi32(first), _mm_set_epi32(3, 2, 1, 0)));
}

} // namespace tervane::gpu::particles_contact
