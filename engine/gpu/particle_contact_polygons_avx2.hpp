#pragma once
// The polygon shapes and grid cells of particle_contact_polygons.hpp eight side by side, for
// CPUs with AVX2 (callers check). Only AVX2 is enabled, not FMA: every lane does the same
// separately rounded operations as the one-at-a-time code, so the words are the same.

#include "gpu/particle_contact_polygons.hpp"

#include <cstdint>
#include <cstring>

#include <immintrin.h>

namespace tervane::gpu::particles_contact {

#define TERVANE_AVX2_INLINE [[gnu::target("avx2"), gnu::always_inline]] inline

struct PointLanes8 {
    __m256 x, y, z, w;
};
struct PolygonLanes8 {
    PointLanes8 normal, sphere; // as polygon_shape leaves them
    __m256 twice;
};

// (Helpers rather than lambdas: a lambda does not take its function's target.)
TERVANE_AVX2_INLINE __m256 pair_of(const Float4* lo, const Float4* hi) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(&lo->x)), _mm_loadu_ps(&hi->x),
                                1);
}
TERVANE_AVX2_INLINE __m256 square8(__m256 x, __m256 y, __m256 z) {
    return x * x + y * y + z * z;
}

// Lanes of eight points' x, y, z and w.
TERVANE_AVX2_INLINE PointLanes8 point_lanes8(const Float4* const* p) {
    const __m256 r0 = pair_of(p[0], p[4]), r1 = pair_of(p[1], p[5]), r2 = pair_of(p[2], p[6]),
                 r3 = pair_of(p[3], p[7]);
    const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpackhi_ps(r0, r1);
    const __m256 t2 = _mm256_unpacklo_ps(r2, r3), t3 = _mm256_unpackhi_ps(r2, r3);
    return {_mm256_shuffle_ps(t0, t2, 0x44), _mm256_shuffle_ps(t0, t2, 0xEE),
            _mm256_shuffle_ps(t1, t3, 0x44), _mm256_shuffle_ps(t1, t3, 0xEE)};
}

// point_lanes8 of p[0] .. p[7].
TERVANE_AVX2_INLINE PointLanes8 point_lanes8_run(const Float4* p) {
    const Float4* at[8] = {p, p + 1, p + 2, p + 3, p + 4, p + 5, p + 6, p + 7};
    return point_lanes8(at);
}

// Lane l of each of x, y, z, w into out[l].
TERVANE_AVX2_INLINE void store_lanes8(PointLanes8 r, Float4* out) {
    const __m256 t0 = _mm256_unpacklo_ps(r.x, r.y), t1 = _mm256_unpackhi_ps(r.x, r.y);
    const __m256 t2 = _mm256_unpacklo_ps(r.z, r.w), t3 = _mm256_unpackhi_ps(r.z, r.w);
    const __m256 q[4] = {_mm256_shuffle_ps(t0, t2, 0x44), _mm256_shuffle_ps(t0, t2, 0xEE),
                         _mm256_shuffle_ps(t1, t3, 0x44), _mm256_shuffle_ps(t1, t3, 0xEE)};
    for (int l = 0; l < 4; ++l) {
        const __m128 lo = _mm256_castps256_ps128(q[l]), hi = _mm256_extractf128_ps(q[l], 1);
        std::memcpy(&out[l], &lo, 16);
        std::memcpy(&out[l + 4], &hi, 16);
    }
}

// point_lanes8 of the nodes x[node[l][corner]] for l = 0..7.
TERVANE_AVX2_INLINE PointLanes8 node_lanes8(const Float4* x, const std::uint32_t (*node)[4],
                                            int corner) {
    const __m256 r0 = pair_of(x + node[0][corner], x + node[4][corner]),
                 r1 = pair_of(x + node[1][corner], x + node[5][corner]),
                 r2 = pair_of(x + node[2][corner], x + node[6][corner]),
                 r3 = pair_of(x + node[3][corner], x + node[7][corner]);
    const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpackhi_ps(r0, r1);
    const __m256 t2 = _mm256_unpacklo_ps(r2, r3), t3 = _mm256_unpackhi_ps(r2, r3);
    return {_mm256_shuffle_ps(t0, t2, 0x44), _mm256_shuffle_ps(t0, t2, 0xEE),
            _mm256_shuffle_ps(t1, t3, 0x44), _mm256_shuffle_ps(t1, t3, 0xEE)};
}

// Eight polygons' corner numbers (Int4s) into node, a negative number as node 0: packed, the
// clamp costs a fraction of what it costs number by number.
TERVANE_AVX2_INLINE void corner_nodes8(const std::int32_t* q, std::uint32_t (*node)[4]) {
    for (int l = 0; l < 8; l += 2)
        _mm256_store_si256(
            reinterpret_cast<__m256i*>(node[l]),
            _mm256_max_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 4 * l)),
                             _mm256_setzero_si256()));
}

// fmax_of in eight lanes.
TERVANE_AVX2_INLINE __m256 fmax_of8(__m256 x, __m256 y) {
    const __m256 gt = _mm256_cmp_ps(x, y, _CMP_GT_OS), nan = _mm256_cmp_ps(y, y, _CMP_UNORD_Q);
    const __m256 larger = _mm256_or_ps(_mm256_and_ps(gt, x), _mm256_andnot_ps(gt, y));
    return _mm256_or_ps(_mm256_and_ps(nan, x), _mm256_andnot_ps(nan, larger));
}

// polygon_shape_lanes over eight polygons with corners pa, pb, pc in lanes.
TERVANE_AVX2_INLINE PolygonLanes8 polygon_shape_lanes8(const PointLanes8& pa, const PointLanes8& pb,
                                                       const PointLanes8& pc) {
    const __m256 ux = pb.x - pa.x, uy = pb.y - pa.y, uz = pb.z - pa.z;
    const __m256 vx = pc.x - pa.x, vy = pc.y - pa.y, vz = pc.z - pa.z;
    const __m256 nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    PolygonLanes8 out;
    out.twice = _mm256_sqrt_ps(square8(nx, ny, nz));
    const __m256 inv = _mm256_set1_ps(1.0f) / out.twice;
    out.normal = {inv * nx, inv * ny, inv * nz, _mm256_set1_ps(0.5f) * out.twice};
    const __m256 third = _mm256_set1_ps(1.0f / 3.0f);
    const __m256 cx = third * (pa.x + pb.x + pc.x), cy = third * (pa.y + pb.y + pc.y),
                 cz = third * (pa.z + pb.z + pc.z);
    // As in four lanes: the root of the largest squared distance is the largest distance.
    const __m256 rad = _mm256_sqrt_ps(fmax_of8(fmax_of8(square8(pa.x - cx, pa.y - cy, pa.z - cz),
                                                        square8(pb.x - cx, pb.y - cy, pb.z - cz)),
                                               square8(pc.x - cx, pc.y - cy, pc.z - cz)));
    out.sphere = {cx, cy, cz, rad};
    return out;
}

// polygon_shapes4 over eight polygons.
[[gnu::target("avx2")]] inline void polygon_shapes8(const Float4* const* a, const Float4* const* b,
                                                    const Float4* const* c, Float4* normal,
                                                    Float4* sphere, float* twice) {
    const PolygonLanes8 s = polygon_shape_lanes8(point_lanes8(a), point_lanes8(b), point_lanes8(c));
    store_lanes8(s.normal, normal);
    store_lanes8(s.sphere, sphere);
    std::memcpy(twice, &s.twice, 32);
}

// GridLanes in eight lanes.
struct GridLanes8 {
    __m256 lo[3], hi[3], size[3];
    __m256i dims[3], beyond;
};
TERVANE_AVX2_INLINE GridLanes8 grid_lanes8(const ParticleContactGridParams& c) {
    GridLanes8 g;
    for (int a = 0; a < 3; ++a) {
        g.lo[a] = _mm256_set1_ps(c.box_min[a]);
        g.hi[a] = _mm256_set1_ps(c.box_max[a]);
        g.size[a] = _mm256_set1_ps(c.cell_size[a]);
        g.dims[a] = _mm256_set1_epi32(static_cast<int>(c.dims[a]));
    }
    g.beyond = _mm256_set1_epi32(static_cast<int>(c.dims[0] * c.dims[1] * c.dims[2] + 1u));
    return g;
}
// Lanes of a where pick is set, of b elsewhere.
TERVANE_AVX2_INLINE GridLanes8 grid_lanes8_pick(__m256 pick, const GridLanes8& a,
                                                const GridLanes8& b) {
    GridLanes8 g;
    for (int k = 0; k < 3; ++k) {
        g.lo[k] = _mm256_blendv_ps(b.lo[k], a.lo[k], pick);
        g.hi[k] = _mm256_blendv_ps(b.hi[k], a.hi[k], pick);
        g.size[k] = _mm256_blendv_ps(b.size[k], a.size[k], pick);
        g.dims[k] = _mm256_castps_si256(
            _mm256_blendv_ps(_mm256_castsi256_ps(b.dims[k]), _mm256_castsi256_ps(a.dims[k]), pick));
    }
    g.beyond = _mm256_castps_si256(
        _mm256_blendv_ps(_mm256_castsi256_ps(b.beyond), _mm256_castsi256_ps(a.beyond), pick));
    return g;
}

// cell_hash4 over eight points: lane l in the grid of g's lane l, which is
// grids[which >> l & 1].
TERVANE_AVX2_INLINE __m256i cell_hash8(__m256 x, __m256 y, __m256 z, __m256i f, const GridLanes8& g,
                                       const ParticleContactGridParams* grids, int which) {
    const __m256 p[3] = {x, y, z};
    __m256i q[3];
    __m256 inside = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
#pragma GCC unroll 3
    for (int a = 0; a < 3; ++a) {
        const __m256 s = (p[a] - g.lo[a]) / g.size[a];
        // Inside the box the quotient is at least 0: its floor is its truncation.
        q[a] = _mm256_cvttps_epi32(s);
        inside = _mm256_and_ps(inside, _mm256_and_ps(_mm256_cmp_ps(p[a], g.lo[a], _CMP_GE_OS),
                                                     _mm256_cmp_ps(p[a], g.hi[a], _CMP_LE_OS)));
    }
    const __m256i used = _mm256_and_si256(
        _mm256_castps_si256(inside),
        _mm256_cmpeq_epi32(_mm256_and_si256(f, _mm256_set1_epi32(12)), _mm256_set1_epi32(4)));
    // A used cell off the grid's counts wraps: those lanes take the one-by-one remainder.
    __m256i off = _mm256_setzero_si256();
#pragma GCC unroll 3
    for (int a = 0; a < 3; ++a)
        off = _mm256_or_si256(
            off, _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), q[a]),
                                 _mm256_cmpeq_epi32(_mm256_cmpgt_epi32(g.dims[a], q[a]),
                                                    _mm256_setzero_si256())));
    const __m256i cell = _mm256_add_epi32(
        _mm256_mullo_epi32(_mm256_add_epi32(_mm256_mullo_epi32(q[2], g.dims[1]), q[1]), g.dims[0]),
        q[0]);
    __m256i hash =
        _mm256_or_si256(_mm256_and_si256(used, cell), _mm256_andnot_si256(used, g.beyond));
    const int wrap = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_and_si256(used, off)));
    if (wrap != 0) {
        alignas(32) std::int32_t k[3][8];
        alignas(32) std::uint32_t h[8];
        for (int a = 0; a < 3; ++a)
            _mm256_store_si256(reinterpret_cast<__m256i*>(k[a]), q[a]);
        _mm256_store_si256(reinterpret_cast<__m256i*>(h), hash);
        for (int l = 0; l < 8; ++l)
            if (wrap >> l & 1) {
                const std::int32_t cell_l[3] = {k[0][l], k[1][l], k[2][l]};
                h[l] = linear_cell(grids[which >> l & 1], cell_l);
            }
        hash = _mm256_load_si256(reinterpret_cast<const __m256i*>(h));
    }
    return hash;
}

// calculate_hash of items i .. i + 7.
[[gnu::target("avx2")]] inline void
calculate_hash8(std::uint64_t i, const ParticleContactGridParams& c, std::uint32_t* hash,
                std::uint32_t* index, const Float4* positions, const std::int32_t* flags) {
    const PointLanes8 x = point_lanes8_run(positions + i);
    const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(flags + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(hash + i),
                        cell_hash8(x.x, x.y, x.z, f, grid_lanes8(c), &c, 0));
    const auto first = static_cast<int>(static_cast<std::uint32_t>(i));
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(index + i),
        _mm256_add_epi32(_mm256_set1_epi32(first), _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0)));
}

#undef TERVANE_AVX2_INLINE

} // namespace tervane::gpu::particles_contact
