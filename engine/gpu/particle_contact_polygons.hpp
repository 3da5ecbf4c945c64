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

// polygon_shape of polygons a[l], b[l], c[l] for l = 0..3 (the points' w
// unused) into normal[l], sphere[l] and twice[l].
inline void polygon_shapes4(const Float4* const* a, const Float4* const* b, const Float4* const* c,
                            Float4* normal, Float4* sphere, float* twice) {
    struct Lanes {
        __m128 x, y, z, w;
    };
    const auto lanes = [](const Float4* const* p) {
        Lanes r{_mm_loadu_ps(&p[0]->x), _mm_loadu_ps(&p[1]->x), _mm_loadu_ps(&p[2]->x),
                _mm_loadu_ps(&p[3]->x)};
        _MM_TRANSPOSE4_PS(r.x, r.y, r.z, r.w);
        return r;
    };
    const auto store = [](Lanes r, Float4* out) {
        _MM_TRANSPOSE4_PS(r.x, r.y, r.z, r.w);
        std::memcpy(&out[0], &r.x, 16);
        std::memcpy(&out[1], &r.y, 16);
        std::memcpy(&out[2], &r.z, 16);
        std::memcpy(&out[3], &r.w, 16);
    };
    const auto length4 = [](__m128 x, __m128 y, __m128 z) {
        return _mm_sqrt_ps(x * x + y * y + z * z);
    };
    const Lanes pa = lanes(a), pb = lanes(b), pc = lanes(c);
    const __m128 ux = pb.x - pa.x, uy = pb.y - pa.y, uz = pb.z - pa.z;
    const __m128 vx = pc.x - pa.x, vy = pc.y - pa.y, vz = pc.z - pa.z;
    const __m128 nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    const __m128 t = length4(nx, ny, nz);
    const __m128 inv = _mm_set1_ps(1.0f) / t;
    store({inv * nx, inv * ny, inv * nz, _mm_set1_ps(0.5f) * t}, normal);
    const __m128 third = _mm_set1_ps(1.0f / 3.0f);
    const __m128 cx = third * (pa.x + pb.x + pc.x), cy = third * (pa.y + pb.y + pc.y),
                 cz = third * (pa.z + pb.z + pc.z);
    const __m128 rad = fmax_of4(fmax_of4(length4(pa.x - cx, pa.y - cy, pa.z - cz),
                                         length4(pb.x - cx, pb.y - cy, pb.z - cz)),
                                length4(pc.x - cx, pc.y - cy, pc.z - cz));
    store({cx, cy, cz, rad}, sphere);
    std::memcpy(twice, &t, 16);
}

// calculate_hash of items i .. i + 3.
inline void calculate_hash4(std::uint64_t i, const ParticleContactGridParams& c,
                            std::uint32_t* hash, std::uint32_t* index, const Float4* positions,
                            const std::int32_t* flags) {
    __m128 x = _mm_loadu_ps(&positions[i].x), y = _mm_loadu_ps(&positions[i + 1].x),
           z = _mm_loadu_ps(&positions[i + 2].x), w = _mm_loadu_ps(&positions[i + 3].x);
    _MM_TRANSPOSE4_PS(x, y, z, w);
    const __m128 p[3] = {x, y, z};
    alignas(16) std::int32_t q[3][4];
    __m128 inside = _mm_castsi128_ps(_mm_set1_epi32(-1));
    for (int a = 0; a < 3; ++a) {
        const __m128 lo = _mm_set1_ps(c.box_min[a]);
        const __m128 s = (p[a] - lo) / _mm_set1_ps(c.cell_size[a]);
        // Only a cell inside the box is used, and there the quotient is at least 0: its floor
        // is its truncation.
        _mm_store_si128(reinterpret_cast<__m128i*>(q[a]), _mm_cvttps_epi32(s));
        inside = _mm_and_ps(inside, _mm_and_ps(_mm_cmpge_ps(p[a], lo),
                                               _mm_cmple_ps(p[a], _mm_set1_ps(c.box_max[a]))));
    }
    const int in = _mm_movemask_ps(inside);
    const std::uint32_t beyond = c.dims[0] * c.dims[1] * c.dims[2] + 1u;
    for (int l = 0; l < 4; ++l) {
        const std::int32_t cell[3] = {q[0][l], q[1][l], q[2][l]};
        hash[i + l] = (flags[i + l] & 12) == 4 && (in >> l & 1) ? linear_cell(c, cell) : beyond;
        index[i + l] = static_cast<std::uint32_t>(i + l);
    }
}

} // namespace tervane::gpu::particles_contact
