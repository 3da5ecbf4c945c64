#pragma once
// Per-item bodies of the particle-structure contact: polygon hashing, the broad search of each
// particle, the impulse search of gas particles, the penalty search of soil and SPH particles,
// the face-node key index, the face forces and the node sums. Each item writes only its own
// entries (its list column and count, its two contact slots, its face row, its node), so the
// launches need no atomics and give the same bits for any thread count.

#include "gpu/device_code.hpp"
#include "model/face_shapes.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace tervane::gpu {

// The grid of one polygon group as every contact body reads it (112 bytes).
struct ParticleContactGridParams {
    float box_min[3];
    float box_max[3];
    float cell_size[3];
    float box_extent[3];
    std::uint32_t dims[3];
    std::uint32_t search_range[3]; // 1: the neighbour cells on that axis are searched
    float dt;                      // mid-step of the particle step
    float edge_option;             // the current time
    std::uint64_t kind_begin, air_end, he_end, soil_end;
};
static_assert(sizeof(ParticleContactGridParams) == 112);

namespace particles_contact {

struct Int4 {
    std::int32_t x, y, z, w;
};
struct Float2 {
    float x, y;
};

// Node counts of the face types 0..5; any other type has none.
TERVANE_HD_INLINE std::int32_t face_type_nodes(std::uint32_t type) {
    constexpr std::int32_t kNodes[6] = {3, 4, 6, 9, 10, 16};
    return type < 6 ? kNodes[type] : 0;
}

// Share of a face's force for its node k.
TERVANE_HD_INLINE float face_node_weight(std::uint32_t type, std::int32_t k) {
    switch (type) {
    case 0:
        return 1.0f / 3.0f;
    case 1:
        return 0.25f;
    case 2:
        return k < 3 ? 0.0f : 1.0f / 3.0f;
    case 3:
        return k < 4 ? 0.027778f : (k < 8 ? 0.111111f : 0.444444f);
    case 4:
        return k < 3 ? 1.0f / 30.0f : (k < 9 ? 0.075f : 0.45f);
    case 5:
        return k < 4 ? 1.0f / 64.0f : (k < 12 ? 3.0f / 64.0f : 9.0f / 64.0f);
    default:
        return 0.0f;
    }
}

// Half-precision storage of the contact memory (round to nearest even).
TERVANE_HD_INLINE std::uint16_t half_from_float(float f) {
    std::uint32_t x;
    std::memcpy(&x, &f, 4);
    const std::uint32_t sign = (x >> 16) & 0x8000u;
    const std::uint32_t mag = x & 0x7FFFFFFFu;
    if (mag >= 0x7F800000u)
        return static_cast<std::uint16_t>(sign | (mag > 0x7F800000u ? 0x7E00u : 0x7C00u));
    if (mag >= 0x477FF000u) return static_cast<std::uint16_t>(sign | 0x7C00u); // overflow
    if (mag < 0x38800000u) {                                                   // subnormal
        if (mag < 0x33000000u) return static_cast<std::uint16_t>(sign);
        const std::uint32_t e = mag >> 23, m = (mag & 0x7FFFFFu) | 0x800000u;
        const std::uint32_t shift = 126u - e;
        std::uint32_t h = m >> shift;
        const std::uint32_t rest = m & ((1u << shift) - 1u), half = 1u << (shift - 1u);
        if (rest > half || (rest == half && (h & 1u))) ++h;
        return static_cast<std::uint16_t>(sign | h);
    }
    std::uint32_t h = ((mag - 0x38000000u) >> 13);
    const std::uint32_t rest = mag & 0x1FFFu;
    if (rest > 0x1000u || (rest == 0x1000u && (h & 1u))) ++h;
    return static_cast<std::uint16_t>(sign | h);
}

TERVANE_HD_INLINE float float_from_half(std::uint16_t h) {
    const std::uint32_t sign = (std::uint32_t{h} & 0x8000u) << 16;
    std::uint32_t e = (h >> 10) & 0x1Fu, m = h & 0x3FFu, x;
    if (e == 0) {
        if (m == 0) {
            x = sign;
        } else {
            e = 113;
            while ((m & 0x400u) == 0) {
                m <<= 1;
                --e;
            }
            x = sign | (e << 23) | ((m & 0x3FFu) << 13);
        }
    } else if (e == 31) {
        x = sign | 0x7F800000u | (m << 13);
    } else {
        x = sign | ((e + 112u) << 23) | (m << 13);
    }
    float f;
    std::memcpy(&f, &x, 4);
    return f;
}

struct V3 {
    float x, y, z;
};
TERVANE_HD_INLINE V3 v3(const Float4& a) {
    return {a.x, a.y, a.z};
}
TERVANE_HD_INLINE V3 operator+(V3 a, V3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
TERVANE_HD_INLINE V3 operator-(V3 a, V3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
TERVANE_HD_INLINE V3 operator*(float s, V3 a) {
    return {s * a.x, s * a.y, s * a.z};
}
TERVANE_HD_INLINE float dot(V3 a, V3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
TERVANE_HD_INLINE V3 cross(V3 a, V3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
TERVANE_HD_INLINE float length(V3 a) {
    return std::sqrt(dot(a, a));
}

// Cell of a point: coordinates outside the grid wrap into some cell.
TERVANE_HD_INLINE void cell_of(const ParticleContactGridParams& c, V3 p, std::int32_t* q) {
    q[0] = static_cast<std::int32_t>(std::floor((p.x - c.box_min[0]) / c.cell_size[0]));
    q[1] = static_cast<std::int32_t>(std::floor((p.y - c.box_min[1]) / c.cell_size[1]));
    q[2] = static_cast<std::int32_t>(std::floor((p.z - c.box_min[2]) / c.cell_size[2]));
}
// k modulo n as unsigned words; the remainder taken only for a cell outside the grid, as a
// division costs more than the rest of the hashing.
TERVANE_HD_INLINE std::uint32_t wrap_cell(std::int32_t k, std::uint32_t n) {
    const auto v = static_cast<std::uint32_t>(k);
    return v < n ? v : v % n;
}
TERVANE_HD_INLINE std::uint32_t linear_cell(const ParticleContactGridParams& c,
                                            const std::int32_t* q) {
    const std::uint32_t ux = wrap_cell(q[0], c.dims[0]), uy = wrap_cell(q[1], c.dims[1]),
                        uz = wrap_cell(q[2], c.dims[2]);
    return (uz * c.dims[1] + uy) * c.dims[0] + ux;
}

// The plane geometry of a polygon: heights, in-plane unit vectors and barycentric coordinates.
struct PolygonFrame {
    V3 a, b, c, n;
    float h[3];
    V3 m[2];
};
TERVANE_HD_INLINE PolygonFrame polygon_frame(const Int4& corners, const Float4& normal,
                                             const Float4* nodes) {
    PolygonFrame f;
    f.a = v3(nodes[corners.x]);
    f.b = v3(nodes[corners.y]);
    f.c = v3(nodes[corners.z]);
    f.n = v3(normal);
    const float area2 = 2.0f * normal.w;
    const V3 ea = cross(f.n, f.c - f.b), eb = cross(f.n, f.a - f.c), ec = cross(f.n, f.b - f.a);
    const float la = length(ea), lb = length(eb), lc = length(ec);
    f.h[0] = area2 / la;
    f.h[1] = area2 / lb;
    f.h[2] = area2 / lc;
    f.m[0] = (1.0f / la) * ea;
    f.m[1] = (1.0f / lb) * eb;
    return f;
}
TERVANE_HD_INLINE void barycentric(const PolygonFrame& f, V3 x, float* l) {
    l[0] = dot(x - f.c, f.m[0]) / f.h[0];
    l[1] = dot(x - f.c, f.m[1]) / f.h[1];
    l[2] = 1.0f - l[0] - l[1];
}

// ---- polygon hashing, one item per polygon of a group.
TERVANE_HD_INLINE void calculate_hash(std::uint64_t i, const ParticleContactGridParams& c,
                                      std::uint32_t* hash, std::uint32_t* index,
                                      const Float4* positions, const std::int32_t* flags) {
    const V3 p = v3(positions[i]);
    std::int32_t q[3];
    cell_of(c, p, q);
    const bool inside = p.x >= c.box_min[0] && p.y >= c.box_min[1] && p.z >= c.box_min[2] &&
                        p.x <= c.box_max[0] && p.y <= c.box_max[1] && p.z <= c.box_max[2];
    hash[i] =
        (flags[i] & 12) == 4 && inside ? linear_cell(c, q) : c.dims[0] * c.dims[1] * c.dims[2] + 1u;
    index[i] = static_cast<std::uint32_t>(i);
}

// ---- broad search, one item per particle.
struct BroadPolygons {
    const Int4* nodes;
    const Float2* bulge; // above, below the flat polygon
    const float* offset;
    const Float4* normal; // w = area
    const Float4* sphere; // w = radius
    const Float4* node_positions;
};
struct BroadGrid {
    const std::uint32_t* cell_polygon;
    const std::uint32_t* cell_start;
    const std::uint32_t* cell_end;
};
struct BroadParticles {
    std::int32_t* candidates; // slot k of particle i at k n + i
    std::uint32_t* candidate_count;
    std::uint8_t* overflow; // set when a candidate found no room
    const std::uint32_t* inactive;
    const Float4* positions;
    const Float4* previous_positions;
    const float* max_depth;
};

TERVANE_HD_INLINE void collision(std::uint64_t i, const ParticleContactGridParams& c,
                                 const BroadPolygons& P, const BroadGrid& G,
                                 const BroadParticles& A, std::uint32_t n,
                                 std::uint32_t max_candidates, float margin) {
    if (A.inactive[i] != 0) {
        A.candidate_count[i] = 0;
        return;
    }
    std::uint32_t count = A.candidate_count[i];
    const V3 p = v3(A.positions[i]);
    const float r = A.positions[i].w;
    const bool gas = i < c.air_end || i < c.he_end;
    const float s = r * (gas ? 0.2f : 1.0f) + 2.0f * length(p - v3(A.previous_positions[i]));
    const float cutoff = A.max_depth[i] + s + margin;
    std::int32_t q[3];
    cell_of(c, p, q);
    const auto range = [&](int a) { return static_cast<std::int32_t>(c.search_range[a]); };
    for (std::int32_t dz = -range(2); dz <= range(2); ++dz) {
        const std::int32_t iz = q[2] + dz;
        if (iz == -1 || iz == static_cast<std::int32_t>(c.dims[2])) continue;
        for (std::int32_t dy = -range(1); dy <= range(1); ++dy) {
            const std::int32_t iy = q[1] + dy;
            if (iy == -1 || iy == static_cast<std::int32_t>(c.dims[1])) continue;
            for (std::int32_t dx = -range(0); dx <= range(0); ++dx) {
                const std::int32_t ix = q[0] + dx;
                if (ix == -1 || ix == static_cast<std::int32_t>(c.dims[0])) continue;
                const std::int32_t cq[3] = {ix, iy, iz};
                const std::uint32_t cell = linear_cell(c, cq);
                const std::uint32_t first = G.cell_start[cell], end = G.cell_end[cell];
                if (first == 0xFFFFFFFFu || first >= end) continue;
                for (std::uint32_t k = first; k < end; ++k) {
                    const std::uint32_t f = G.cell_polygon[k];
                    const Float4 sp = P.sphere[f];
                    if (length(V3{sp.x, sp.y, sp.z} - p) >= 1.01f * sp.w + s) continue;
                    const PolygonFrame fr =
                        polygon_frame(P.nodes[f], P.normal[f], P.node_positions);
                    float l[3];
                    barycentric(fr, p, l);
                    float e = 0.0f;
                    if (l[0] > 1.0f) e = std::fmax(e, length(p - fr.a));
                    if (l[1] > 1.0f) e = std::fmax(e, length(p - fr.b));
                    if (l[2] > 1.0f) e = std::fmax(e, length(p - fr.c));
                    for (int a = 0; a < 3; ++a)
                        if (l[a] < 0.0f) e = std::fmax(e, -fr.h[a] * l[a]);
                    const float z = dot(fr.n, p - fr.c);
                    const float bubble = 4.0f * (l[0] * l[2] + l[0] * l[1] + l[1] * l[2]);
                    const Float2 bu = P.bulge[f];
                    const float below = bu.y * bubble + 3.0f * s, above = bu.x * bubble;
                    const float o = std::fmax(std::fmax(-z - below, z - above), 0.0f);
                    float d2 = static_cast<float>(double{e} * e + double{o} * o);
                    const float t = 3.0f * r + P.offset[f];
                    if (t > 0.0f) {
                        const float d = std::fmax(0.0f, std::sqrt(d2) - t);
                        d2 = d * d;
                    }
                    if (d2 > cutoff * cutoff) continue;
                    // A list that is full would drop the polygon without notice: the particle
                    // marks it, and the pass stops the run.
                    if (count >= max_candidates) {
                        A.overflow[i] = 1;
                        A.candidate_count[i] = count;
                        return;
                    }
                    A.candidates[static_cast<std::uint64_t>(count) * n + i] =
                        static_cast<std::int32_t>(f);
                    ++count;
                }
            }
        }
    }
    A.candidate_count[i] = count;
}

// ---- the fine searches.
struct FineSearchParticlesArrays {
    const std::int32_t* candidates;
    const std::uint32_t* candidate_count;
    const std::uint32_t* inactive;
    std::uint32_t* skip_collision;
    Float4* positions;
    const Float4* previous_positions;
    Float4* velocities;
    const Float4* aux_records;
    Float4* force;
    float* contact_radius;                 // solid index
    float* dissipated_energy;              // solid index
    const std::uint32_t* force_scale_flag; // solid index
    float* max_depth;
    std::uint16_t* contact_memory; // 4 halves per record; record r of solid s at r S + s
    float* time_step_estimate;
    std::uint32_t* contact_face;
    std::uint32_t* slot_index;
    Float4* contact_force;
};
struct FineSearchPolygonsArrays {
    const std::int32_t* face_nodes;
    const std::int32_t* polygon_face_start;
    const Int4* polygon_nodes;
    const std::uint32_t* polygon_face;
    const std::uint32_t* polygon_face_type;
    const Float2* polygon_corner_coords; // 3 per polygon
    const Float4* polygon_normal;
    const Float4* node_positions;
    const Float4* node_previous_positions;
    const double* node_mass;
};

// Gas particle i: reflected off the polygon it crossed earliest within the last two steps.
TERVANE_HD_INLINE void impulse_fine_search(std::uint64_t i, const ParticleContactGridParams& c,
                                           const FineSearchParticlesArrays& A,
                                           const FineSearchPolygonsArrays& P, std::uint32_t n) {
    if (A.candidate_count[i] == 0 || A.inactive[i] != 0) {
        A.time_step_estimate[i] = 1e20f;
        return;
    }
    const float dt = c.dt;
    const Float4 v4 = A.velocities[i];
    const V3 v = v3(v4), p = v3(A.positions[i]);
    const float m = v4.w, r = A.positions[i].w;
    const V3 u = (1.0f / dt) * (p - (p - dt * v));
    float best = -1.0f;
    std::uint32_t face = 0;
    V3 nb{}, qb{}, q0b{};
    for (std::uint32_t k = 0; k < A.candidate_count[i]; ++k) {
        const auto f =
            static_cast<std::uint32_t>(A.candidates[i + static_cast<std::uint64_t>(k) * n]);
        const Int4 cn = P.polygon_nodes[f];
        const PolygonFrame fr = polygon_frame(cn, P.polygon_normal[f], P.node_positions);
        float l[3];
        barycentric(fr, p, l);
        const V3 q = l[0] * fr.a + l[1] * fr.b + l[2] * fr.c;
        const V3 q0 = l[0] * v3(P.node_previous_positions[cn.x]) +
                      l[1] * v3(P.node_previous_positions[cn.y]) +
                      l[2] * v3(P.node_previous_positions[cn.z]);
        const float g = dot(fr.n, fr.a - p);
        const float w = dot(fr.n, q - q0) / dt - dot(fr.n, u);
        if (g < 0.0f || w <= 0.0f) continue;
        const float t = g / w;
        float lt[3];
        barycentric(fr, p - t * u, lt);
        if (t > best && t < 2.0f * dt && !(lt[0] < -0.01f) && !(lt[1] < -0.01f) &&
            !(lt[2] < -0.01f)) {
            best = t;
            face = P.polygon_face[f];
            nb = fr.n;
            qb = q;
            q0b = q0;
        }
    }
    if (best > 0.0f) {
        const float vn = dot(v, nb) - dot(nb, qb - q0b) / dt;
        const V3 dv = (-2.0f * vn) * nb;
        A.contact_face[i] = face;
        const V3 f = (m / dt) * dv;
        A.contact_force[i] = {f.x, f.y, f.z, 0.0f};
        A.velocities[i] = {v.x + dv.x, v.y + dv.y, v.z + dv.z, m};
        A.positions[i] = {qb.x, qb.y, qb.z, r};
        A.skip_collision[i] = 1;
    }
    A.time_step_estimate[i] = 1e20f;
}

// Face mass share of a polygon's face for a particle of contact radius a.
TERVANE_HD_INLINE double face_mass_share(std::uint32_t type, const std::int32_t* nodes,
                                         const double* mass, float a, float area) {
    const double cover = std::fmin(1.0, 3.14159265358979 * double{a} * a / double{area});
    const auto m = [&](int k) { return mass[nodes[k]]; };
    switch (type) {
    case 0:
    case 2:
        return (m(0) + m(1) + m(2)) * cover;
    case 1:
        return 0.25 * (m(0) + m(1) + m(2) + m(3));
    case 3:
        return 36.0 * m(8) * cover;
    case 4: {
        double mid = 0.0;
        for (int k = 3; k < 9; ++k)
            mid += m(k);
        return (m(0) + m(1) + m(2)) / 30.0 + 0.075 * mid + 0.45 * m(9);
    }
    case 5:
        return 36.0 * m(15) * cover;
    default:
        return 0.0;
    }
}

// The foot of a particle on a curved face: Gauss-Newton steps in the face's own coordinates,
// kept on the face, until a step moves less than kFootTolerance or kFootSteps are taken.
constexpr int kFootSteps = 16;
constexpr float kFootTolerance = 1e-5f;

// The foot of point p on a face: its coordinates, the face point, the unit normal there
// (turned to the side of the polygon normal pn), the two tangents, and whether the foot
// lies on the face's rim (the nearest face point to a particle beyond an edge).
struct FaceFoot {
    float xi = 0.0f, eta = 0.0f;
    V3 x{0, 0, 0}, normal{0, 0, 0}, t_xi{0, 0, 0}, t_eta{0, 0, 0};
    float shape[16] = {};
    bool rim = false;
    int steps = 0;
};

// Fresh tangents each step, so the foot does not depend on which half of a cut quadrilateral
// the start came from. The steps stay on the face: beyond its rim the shape functions are
// extrapolated (wildly so for cubic faces) and the iteration would wander off, so a
// coordinate that would leave the face is held at the rim and the step is taken along it.
TERVANE_HD_INLINE FaceFoot face_foot(V3 p, float xi, float eta, std::uint32_t type,
                                     std::int32_t count, const std::int32_t* fn,
                                     const Float4* node_positions, V3 pn, int steps) {
    const bool triangle = type % 2 == 0;
    const float lo = triangle ? 0.0f : -1.0f;
    const auto hold = [&](float& x, float& y) {
        bool held = false;
        if (x < lo) x = lo, held = true;
        if (y < lo) y = lo, held = true;
        if (!triangle) {
            if (x > 1.0f) x = 1.0f, held = true;
            if (y > 1.0f) y = 1.0f, held = true;
        } else if (x + y > 1.0f) {
            const float over = 0.5f * (x + y - 1.0f);
            x -= over, y -= over, held = true;
            if (x < 0.0f) y += x, x = 0.0f;
            if (y < 0.0f) x += y, y = 0.0f;
        }
        return held;
    };
    FaceFoot f;
    f.rim = hold(xi, eta);
    for (int step = 0;; ++step) {
        float dr[32];
        face_values_t(f.shape, xi, eta, static_cast<std::int32_t>(type) + 1);
        face_derivatives_t(dr, xi, eta, static_cast<std::int32_t>(type) + 1);
        V3 tx{0, 0, 0}, te{0, 0, 0}, xc{0, 0, 0};
        for (std::int32_t j = 0; j < count; ++j) {
            const V3 xj = v3(node_positions[fn[j]]);
            xc = xc + f.shape[j] * xj;
            tx = tx + dr[j] * xj;
            te = te + dr[16 + j] * xj;
        }
        V3 nn = cross(tx, te);
        nn = (1.0f / std::sqrt(dot(nn, nn))) * nn;
        if (dot(nn, pn) < 0.0f) nn = -1.0f * nn;
        f.xi = xi, f.eta = eta, f.x = xc, f.normal = nn, f.t_xi = tx, f.t_eta = te;
        f.steps = step;
        if (step == steps) break;
        const V3 d = p - xc;
        const float a11 = dot(tx, tx), a12 = dot(tx, te), a22 = dot(te, te);
        const float b1 = dot(tx, d), b2 = dot(te, d);
        const float det = a11 * a22 - a12 * a12;
        if (!(det > 0.0f)) break;
        float x = xi + (a22 * b1 - a12 * b2) / det, y = eta + (a11 * b2 - a12 * b1) / det;
        bool held = hold(x, y);
        if (held) {
            // Along the rim that holds the foot: the one-dimensional step from the start.
            x = xi, y = eta;
            const bool on_xi = !triangle ? std::fabs(xi) == 1.0f : xi == 0.0f;
            const bool on_eta = !triangle ? std::fabs(eta) == 1.0f : eta == 0.0f;
            const bool on_long = triangle && xi + eta >= 1.0f;
            if (on_long && !on_xi && !on_eta) {
                const V3 t = tx - te;
                const float s = dot(t, d) / dot(t, t);
                x += s, y -= s;
            } else if (on_xi && !on_eta) {
                y += b2 / a22;
            } else if (on_eta && !on_xi) {
                x += b1 / a11;
            } else if (!on_xi && !on_eta) {
                // Inside, but the full step leaves the face: go to the rim it crosses.
                x = xi + (a22 * b1 - a12 * b2) / det, y = eta + (a11 * b2 - a12 * b1) / det;
            }
            hold(x, y);
        }
        const float moved = std::fabs(x - xi) + std::fabs(y - eta);
        xi = x, eta = y;
        f.rim = held;
        if (!(moved >= kFootTolerance)) {
            // Converged (or not a number): evaluate the last point and stop.
            steps = step + 1;
        }
    }
    return f;
}

// Solid particle g = first + i (solid index i): penalty forces from up to two faces.
TERVANE_HD_INLINE void penalty_fine_search(std::uint64_t i, const ParticleContactGridParams& c,
                                           const FineSearchParticlesArrays& A,
                                           const FineSearchPolygonsArrays& P,
                                           float contact_friction, float penalty_stiffness,
                                           std::uint32_t n, std::uint32_t first,
                                           std::uint32_t solids) {
    const std::uint64_t g = first + i;
    const bool sph = g >= c.soil_end;
    if (A.candidate_count[g] == 0 || A.inactive[g] != 0) {
        A.time_step_estimate[g] = 1e20f;
        return;
    }
    const float dt = c.dt;
    const Float4 v4 = A.velocities[g];
    const V3 v = v3(v4), p = v3(A.positions[g]);
    const float m = v4.w, r = A.positions[g].w;
    V3 p0 = v3(A.previous_positions[g]);
    V3 f_acc = v3(A.force[g]);
    V3 mem_n[2];
    float mem_d[2];
    for (int s = 0; s < 2; ++s) {
        const std::uint16_t* h =
            A.contact_memory + 4 * (static_cast<std::uint64_t>(s) * solids + i);
        mem_n[s] = {float_from_half(h[0]), float_from_half(h[1]), float_from_half(h[2])};
        mem_d[s] = r * float_from_half(h[3]);
    }
    const float a = sph ? 0.5f * r : r;
    const float k = penalty_stiffness * a * a / 4.0f;
    const float zeta = sph ? 0.05f : 0.5f;
    const float damp = zeta * std::sqrt(m * k);
    const bool fresh = A.max_depth[g] == 0.0f;
    float rho;
    if (fresh) {
        p0 = p - dt * v;
        rho = a;
    } else {
        rho = A.contact_radius[i];
    }
    if (rho < 0.0f) rho += 0.001f * a;
    const float sp = std::fmax(length(p - p0), length(v) * dt);
    struct Slot {
        float depth = 0.0f, energy = 0.0f, radius = 0.0f;
        bool has = false;
        std::uint32_t face = 0;
        V3 force{0, 0, 0}, normal{0, 0, 0};
    } slot[2];
    slot[0].radius = slot[1].radius = rho;
    float estimate = 1e20f;
    for (std::uint32_t kc = 0; kc < A.candidate_count[g]; ++kc) {
        const auto f =
            static_cast<std::uint32_t>(A.candidates[g + static_cast<std::uint64_t>(kc) * n]);
        const Int4 cn = P.polygon_nodes[f];
        const Float4 na = P.polygon_normal[f];
        const PolygonFrame fr = polygon_frame(cn, na, P.node_positions);
        float l[3];
        barycentric(fr, p, l);
        if (std::isnan(l[0]) || std::isnan(l[1]) || std::isnan(l[2])) continue;
        if (l[0] < 0.0f || l[1] < 0.0f || l[2] < 0.0f) {
            for (float& x : l)
                x = std::fmax(x, 0.0f);
            const float sum = l[0] + l[1] + l[2];
            if (sum != 0.0f)
                for (float& x : l)
                    x /= sum;
        }
        const std::uint32_t type = P.polygon_face_type[f];
        const std::int32_t count = face_type_nodes(type);
        const std::int32_t* fn = P.face_nodes + P.polygon_face_start[f];
        const Float2* cc = P.polygon_corner_coords + 3 * static_cast<std::uint64_t>(f);
        const double mf = face_mass_share(type, fn, P.node_mass, a, na.w);
        const float me = static_cast<float>(std::fmin(double{m}, mf));
        const V3 a0 = v3(P.node_previous_positions[cn.x]), b0 = v3(P.node_previous_positions[cn.y]),
                 c0 = v3(P.node_previous_positions[cn.z]);
        const float sf =
            std::fmax(std::fmax(length(fr.a - a0), length(fr.b - b0)), length(fr.c - c0));
        float reach = 1.1f * (sp + sf) + 0.4f * a;
        if (fresh) reach += 0.4f * a;
        if (count == 0) continue; // no nodes: no contact point
        // The curved face: Newton steps in the face's own coordinates from the flat point to
        // the foot of the particle. A quadrilateral is cut into two triangles along one
        // diagonal; the foot, its normal and its depth must not depend on which half of the
        // cut the particle started from, or the reactions lean towards that diagonal.
        const FaceFoot foot =
            face_foot(p, l[0] * cc[0].x + l[1] * cc[1].x + l[2] * cc[2].x,
                      l[0] * cc[0].y + l[1] * cc[1].y + l[2] * cc[2].y, type, count, fn,
                      P.node_positions, fr.n, kFootSteps);
        const V3 xc = foot.x, nn = foot.normal;
        const float* sh = foot.shape;
        // A foot held on the rim is the face point nearest to a particle beyond the face's
        // edge: the face takes it only when that point lies within the contact radius.
        if (foot.rim && !(length(p - xc) <= a)) continue;
        const V3 pen = std::fmax(0.0f, a + dot(nn, xc - p)) * nn;
        float delta = length(pen);
        const V3 dir = delta > 0.0f ? (1.0f / delta) * pen : V3{0, 0, 0};
        const float c0s = dot(dir, mem_n[0]), c1s = dot(dir, mem_n[1]);
        int s;
        if (c0s > c1s && c0s > 0.8f)
            s = 0;
        else if (c1s > c0s && c1s > 0.8f)
            s = 1;
        else if (mem_d[0] == 0.0f)
            s = 0;
        else if (mem_d[1] == 0.0f)
            s = 1;
        else
            continue;
        const float de = a > rho ? delta + rho - a : delta;
        const float allowance = 1.01f * mem_d[s];
        if (de <= 0.0f || de > reach + allowance) continue;
        // The face's velocity at the foot, by its own shape functions (not by the cut).
        V3 moved{0, 0, 0};
        for (std::int32_t j = 0; j < count; ++j)
            moved = moved +
                    sh[j] * (v3(P.node_positions[fn[j]]) - v3(P.node_previous_positions[fn[j]]));
        const V3 vr = v - (1.0f / dt) * moved;
        const float vn = dot(dir, vr);
        const float da = 1.1f * std::fmax(0.0f, -dt * vn) + allowance;
        if (de > rho + da) continue;
        float radius = rho;
        if (de > da) {
            delta = da;
            radius = rho - (de - da);
        } else {
            delta = de;
        }
        if (!(delta > slot[s].depth)) continue;
        V3 force = (k * delta - damp * vn) * dir;
        float energy = dt * vn * (damp * vn);
        if (contact_friction > 0.0f && delta > 0.0f) {
            const V3 vt = vr - vn * dir;
            const float lt = length(vt);
            if (lt > 0.0f) {
                const float kdm = k * delta * contact_friction;
                const float ft = kdm * std::fmin(1.0f, 0.1f * m * lt / (kdm * dt));
                force = force - (ft / lt) * vt;
                energy += dt * lt * ft;
            }
        }
        if (A.force_scale_flag[i] == 1) force = 0.001f * force;
        slot[s].has = true;
        slot[s].face = P.polygon_face[f];
        slot[s].force = force;
        slot[s].energy = energy;
        slot[s].depth = delta;
        slot[s].normal = dir;
        slot[s].radius = radius;
        const double tau =
            0.5 * std::sqrt(double{me} / (3.14159265358979 * double{penalty_stiffness} * a * a));
        if (tau > 0.0) estimate = static_cast<float>(std::fmin(double{estimate}, tau));
    }
    for (int s = 0; s < 2; ++s) {
        if (!slot[s].has) continue;
        const std::uint64_t q = g + static_cast<std::uint64_t>(s) * n;
        A.contact_force[q] = {slot[s].force.x, slot[s].force.y, slot[s].force.z, 0.0f};
        A.contact_face[q] = slot[s].face;
        f_acc = f_acc + slot[s].force;
    }
    A.contact_radius[i] = std::fmin(slot[0].radius, slot[1].radius);
    A.time_step_estimate[g] = estimate;
    A.max_depth[g] = std::fmax(slot[0].depth, slot[1].depth);
    A.force[g] = {f_acc.x, f_acc.y, f_acc.z, 0.0f};
    A.dissipated_energy[i] = slot[0].energy + slot[1].energy;
    for (int s = 0; s < 2; ++s) {
        std::uint16_t* h = A.contact_memory + 4 * (static_cast<std::uint64_t>(s) * solids + i);
        h[0] = half_from_float(slot[s].normal.x);
        h[1] = half_from_float(slot[s].normal.y);
        h[2] = half_from_float(slot[s].normal.z);
        h[3] = half_from_float(slot[s].depth / r);
    }
}

// ---- force transfer.

// Face f: its node numbers (or the fill value) and slot numbers in the 16 slots f + k F.
TERVANE_HD_INLINE void forces_key_index(std::uint64_t f, std::uint32_t* keys, std::uint32_t* values,
                                        const std::int32_t* face_nodes,
                                        const std::int32_t* face_node_start,
                                        const std::uint32_t* face_type, std::uint32_t fill,
                                        std::uint64_t faces) {
    const std::int32_t m = face_type_nodes(face_type[f]);
    const std::int32_t s = face_node_start[f];
    for (std::int32_t k = 0; k < 16; ++k) {
        const std::uint64_t slot = f + static_cast<std::uint64_t>(k) * faces;
        keys[slot] = k < m ? static_cast<std::uint32_t>(face_nodes[s + k]) : fill;
        values[slot] = static_cast<std::uint32_t>(slot);
    }
}

struct FaceForceArrays {
    const std::uint32_t* face_start;
    const std::uint32_t* face_end;
    const std::uint32_t* sorted_slot;
    const std::uint32_t* face_type;
    const std::uint32_t* node_slot_position;
    Float4* node_slot_force;
    const Float4* contact_force;
    const float* max_depth;
    const std::uint32_t* face_row;
    Float4* impulse[4]; // air, explosive gas, soil, SPH
    float* face_max_depth;
};

TERVANE_HD_INLINE void face_force(std::uint64_t f, const ParticleContactGridParams& c,
                                  const FaceForceArrays& A, std::uint64_t n, std::uint64_t faces) {
    const std::uint32_t a = A.face_start[f], b = A.face_end[f];
    if (a + b == 0) return;
    bool flag[4] = {false, false, false, false};
    V3 sum[4] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    V3 total{0, 0, 0};
    float depth = 0.0f;
    for (std::uint32_t q = a; q < b; ++q) {
        const std::uint32_t j = A.sorted_slot[q];
        const V3 fj = v3(A.contact_force[j]);
        const std::uint64_t k = j % n;
        const int kind = k < c.air_end ? 0 : (k < c.he_end ? 1 : (k < c.soil_end ? 2 : 3));
        flag[kind] = true;
        sum[kind] = sum[kind] - c.dt * fj;
        total = total + fj;
        depth = std::fmax(depth, A.max_depth[k]);
    }
    const std::uint32_t type = A.face_type[f];
    for (std::int32_t k = 0; k < face_type_nodes(type); ++k) {
        const V3 w = face_node_weight(type, k) * total;
        A.node_slot_force[A.node_slot_position[f + static_cast<std::uint64_t>(k) * faces]] = {
            w.x, w.y, w.z, 0.0f};
    }
    const std::uint32_t row = A.face_row[f];
    for (int kind = 0; kind < 4; ++kind)
        if (flag[kind]) A.impulse[kind][row] = {sum[kind].x, sum[kind].y, sum[kind].z, 0.0f};
    A.face_max_depth[row] = depth;
}

// Node m: the reactions of its face slots, in node order.
TERVANE_HD_INLINE void sum_force(std::uint64_t m, const std::uint32_t* node_start,
                                 const std::uint32_t* node_end, const Float4* slot_force,
                                 double* node_force) {
    const std::uint32_t a = node_start[m], b = node_end[m];
    if (a + b == 0) return;
    double* f = node_force + 3 * m;
    for (std::uint32_t q = a; q < b; ++q) {
        f[0] -= double{slot_force[q].x};
        f[1] -= double{slot_force[q].y};
        f[2] -= double{slot_force[q].z};
    }
}

} // namespace particles_contact
} // namespace tervane::gpu
