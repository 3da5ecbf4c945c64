#include "particles/particle_structure_contact.hpp"

#include "core/fortran_format.hpp"
#include "core/lane_width.hpp"
#include "core/lanes.hpp"
#include "core/vector_tensor.hpp"
#include "model/bucket_grids.hpp"
#include "model/faces.hpp"
#include "particles/particle_face_projection.hpp"

#include "core/smp.hpp"

#include <algorithm>
#include <bit>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include <immintrin.h>

namespace tervane {

namespace {

constexpr double kPi = 3.14159265358979323846;

double norm3(const double* v) {
    return std::sqrt(vec_dot(v, v));
}

void unit3(double* v) {
    const double l = norm3(v);
    if (l > 0.0)
        for (int k = 0; k < 3; ++k)
            v[k] /= l;
}

const double* at3(const double* a, std::int64_t i) {
    return a + 3 * (i - 1);
}

// Velocity of node k, through the coupling lists when they are given and asked for.
void node_velocity(const StructureView& s, std::int32_t k, bool coupled, double* v) {
    // A node without a weight list moves by itself.
    if (!coupled || s.icon1 == nullptr || s.icon1[k - 1] >= s.icon1[k]) {
        const double* u = at3(s.node_velo, k);
        v[0] = u[0], v[1] = u[1], v[2] = u[2];
        return;
    }
    v[0] = v[1] = v[2] = 0.0;
    for (std::int32_t e = s.icon1[k - 1]; e < s.icon1[k]; ++e) {
        const double* u = at3(s.node_velo, s.icon2[e - 1]);
        const double c = s.rcon2[e - 1];
        for (int a = 0; a < 3; ++a)
            v[a] += c * u[a];
    }
}

void face_velocity(const StructureView& s, const std::int32_t* nodes, std::int32_t count,
                   const double* shape, bool coupled, double* u) {
    u[0] = u[1] = u[2] = 0.0;
    for (std::int32_t j = 0; j < count; ++j) {
        double v[3];
        node_velocity(s, nodes[j], coupled, v);
        for (int a = 0; a < 3; ++a)
            u[a] += shape[j] * v[a];
    }
}

// How far point x lies outside a ball holding the face: its nodes' centroid and the farthest
// node, widened by a quarter for the bulge of curved faces between their nodes. The face cannot
// come nearer x than this.
double face_ball_gap(const StructureView& s, const std::int32_t* nodes, std::int32_t count,
                     const double* x) {
    double c[3] = {};
    for (std::int32_t j = 0; j < count; ++j)
        for (int a = 0; a < 3; ++a)
            c[a] += s.node_coord[3 * (std::int64_t{nodes[j]} - 1) + a];
    for (int a = 0; a < 3; ++a)
        c[a] /= count;
    double r2 = 0.0;
    for (std::int32_t j = 0; j < count; ++j) {
        const double* q = s.node_coord + 3 * (std::int64_t{nodes[j]} - 1);
        const double d[3] = {q[0] - c[0], q[1] - c[1], q[2] - c[2]};
        r2 = std::max(r2, vec_dot(d, d));
    }
    const double d[3] = {x[0] - c[0], x[1] - c[1], x[2] - c[2]};
    return std::max(0.0, norm3(d) - 1.25 * std::sqrt(r2));
}

// The point of triangle abc nearest p, as weights on a, b, c.
void triangle_nearest(const double* a, const double* b, const double* c, const double* p,
                      double* w) {
    double ab[3], ac[3], ap[3];
    for (int k = 0; k < 3; ++k) {
        ab[k] = b[k] - a[k];
        ac[k] = c[k] - a[k];
        ap[k] = p[k] - a[k];
    }
    const double d1 = vec_dot(ab, ap), d2 = vec_dot(ac, ap);
    const auto set = [&](double u, double v, double t) { w[0] = u, w[1] = v, w[2] = t; };
    if (d1 <= 0.0 && d2 <= 0.0) return set(1.0, 0.0, 0.0);
    double bp[3], cp[3];
    for (int k = 0; k < 3; ++k) {
        bp[k] = p[k] - b[k];
        cp[k] = p[k] - c[k];
    }
    const double d3 = vec_dot(ab, bp), d4 = vec_dot(ac, bp);
    if (d3 >= 0.0 && d4 <= d3) return set(0.0, 1.0, 0.0);
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0) {
        const double v = d1 / (d1 - d3);
        return set(1.0 - v, v, 0.0);
    }
    const double d5 = vec_dot(ab, cp), d6 = vec_dot(ac, cp);
    if (d6 >= 0.0 && d5 <= d6) return set(0.0, 0.0, 1.0);
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0) {
        const double t = d2 / (d2 - d6);
        return set(1.0 - t, 0.0, t);
    }
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0.0 && d4 - d3 >= 0.0 && d5 - d6 >= 0.0) {
        const double t = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        return set(0.0, 1.0 - t, t);
    }
    const double den = 1.0 / (va + vb + vc);
    set(va * den, vb * den, vc * den);
}

// The point of a face nearest p, on the flat triangles of its corners (a quadrilateral's two
// across corners 1 and 3): its distance, the unit direction from it to p, whether p lies on the
// outward side of that triangle, and its weights on the face's nodes (corners only).
struct FaceNearest {
    double distance = 1.0e10, direction[3] = {}, shape[kFaceNodesMax] = {};
    bool in_front = false;
};
void face_nearest(const StructureView& s, const std::int32_t* nodes, std::int32_t kind,
                  const double* p, FaceNearest& out) {
    const std::int32_t corners = kFaceKindNodes[kind] == 3 || kFaceKindNodes[kind] == 6 ||
                                         kFaceKindNodes[kind] == 10
                                     ? 3
                                     : 4;
    const auto at = [&](std::int32_t j) { return s.node_coord + 3 * (std::int64_t{nodes[j]} - 1); };
    const std::int32_t tris[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (std::int32_t t = 0; t < corners - 2; ++t) {
        const double *a = at(tris[t][0]), *b = at(tris[t][1]), *c = at(tris[t][2]);
        double w[3], q[3], e[3];
        triangle_nearest(a, b, c, p, w);
        for (int k = 0; k < 3; ++k) {
            q[k] = w[0] * a[k] + w[1] * b[k] + w[2] * c[k];
            e[k] = p[k] - q[k];
        }
        const double dist = norm3(e);
        if (!(dist < out.distance) || !(dist > 0.0)) continue;
        double ab[3], ac[3], n[3];
        for (int k = 0; k < 3; ++k) {
            ab[k] = b[k] - a[k];
            ac[k] = c[k] - a[k];
        }
        vec_cross(ab, ac, n);
        out.distance = dist;
        for (int k = 0; k < 3; ++k)
            out.direction[k] = e[k] / dist;
        out.in_front = vec_dot(n, e) > 0.0;
        std::fill_n(out.shape, kFaceNodesMax, 0.0);
        for (int j = 0; j < 3; ++j)
            out.shape[tris[t][j]] = w[j];
    }
}

// Room for n projection answers, not cleared: the projections write every word of an answer
// before anything else (a test holds them to it), and clearing the room on each call, a string
// store of 27 words per answer, took about 2 % of a gas search. The bytes' storage creates the
// answers' objects implicitly.
static_assert(std::is_aggregate_v<FaceProjection> &&
              std::is_trivially_copyable_v<FaceProjection> &&
              std::is_trivially_destructible_v<FaceProjection>);
template <int N> struct ProjectionRoom {
    alignas(FaceProjection) unsigned char bytes[N * sizeof(FaceProjection)];
    FaceProjection* answers() { return std::launder(reinterpret_cast<FaceProjection*>(bytes)); }
};

// The face's packed nodes in the orientation of its outward side.
std::int32_t oriented_nodes(const StructureView& s, std::int32_t f, std::int32_t* nodes) {
    std::copy_n(s.face_nodes + kFaceNodesMax * (std::int64_t{f} - 1), kFaceNodesMax, nodes);
    const std::int32_t kind = s.face_kind[f - 1];
    if (s.face_ext[f - 1] == -1) element_nodes_reverse(nodes, kind);
    return kind;
}

// The start of face f's offset projections in this call (nodes in the face's outward order),
// made here when no particle has made it yet. Null where the face takes none (not four-node, or
// the room not sized), another face holds its slot in this call or another thread is making
// it: that projection then starts from scratch, with the same numbers.
const FaceStart* face_start(const StructureView& s, const ParticleContactWorkspace& w,
                            std::int32_t f, const std::int32_t* nodes, std::int32_t kind) {
    if (kind != 2 || w.face_starts == nullptr) return nullptr;
    // Two faces share a slot only where their numbers differ by a multiple of the count.
    const std::int64_t k = f & (w.face_start_count - 1);
    FaceStartSlot& slot = w.face_start_slots[k];
    std::atomic_ref<std::uint64_t> state(slot.state);
    const std::uint64_t making = 2 * w.face_start_call, made = making + 1;
    std::uint64_t now = state.load(std::memory_order_acquire);
    if (now == made) return slot.face == f ? w.face_starts + k : nullptr;
    if (now == making || !state.compare_exchange_strong(now, making, std::memory_order_acquire))
        return nullptr;
    slot.face = f;
    face_offset_start(s.node_coord, nodes, kind, w.face_starts[k]);
    state.store(made, std::memory_order_release);
    return w.face_starts + k;
}

void corner_mean(const StructureView& s, const std::int32_t* nodes, const double* values,
                 double* mean) {
    const int corners = nodes[3] != 0 && nodes[3] != nodes[2] ? 4 : 3;
    mean[0] = mean[1] = mean[2] = 0.0;
    for (int j = 0; j < corners; ++j)
        for (int a = 0; a < 3; ++a)
            mean[a] += at3(values, nodes[j])[a] / corners;
    (void)s;
}

double domain_node_speed(const ParticleContactDomain& domain, const StructureView& s,
                         bool external_only_one, bool fixed_only) {
    double vn = 0.0;
    for (std::int32_t j = 0; j < domain.node_count; ++j) {
        const std::int32_t k = domain.nodes[j];
        const std::int32_t ext = s.node_ext[k - 1];
        if (external_only_one ? ext != 1 : ext == 0) continue;
        if (fixed_only && s.node_free != nullptr && s.node_free[k - 1] != 0) continue;
        const double* u = at3(s.node_velo, k);
        vn = std::max(vn, vec_dot(u, u));
    }
    // The root of the largest square is the largest root.
    return std::sqrt(vn);
}

// Two doubles side by side: x and y of a point, or the two ends of a range along z.
typedef double Pair __attribute__((vector_size(16)));

// The box a face's Count nodes sweep over `sweep`, x and y side by side and z alone, the node
// loop unrolled. The instructions' rule (the first operand when it is strictly smaller, or
// larger) is std::min's and std::max's with the new point first: the box of the per-axis
// std::min/std::max forms, NaNs and the first of equals included.
template <int Count>
[[gnu::always_inline]] inline void swept_box(const double* coord, const double* velo,
                                             const std::int32_t* nodes, double sweep, Pair& lxy,
                                             Pair& hxy, double& lz, double& hz) {
    Pair l = {1e20, 1e20}, h = {-1e20, -1e20};
    double l2 = 1e20, h2 = -1e20;
    const Pair s = {sweep, sweep};
#pragma GCC unroll 16
    for (int j = 0; j < Count; ++j) {
        const std::int64_t o = 3 * (std::int64_t{nodes[j]} - 1);
        const Pair x = _mm_loadu_pd(coord + o), v = _mm_loadu_pd(velo + o);
        const Pair y = x + s * v;
        const double x2 = coord[o + 2], y2 = x2 + sweep * velo[o + 2];
        l = _mm_min_pd(y, _mm_min_pd(x, l));
        h = _mm_max_pd(y, _mm_max_pd(x, h));
        l2 = std::min(std::min(l2, x2), y2), h2 = std::max(std::max(h2, x2), y2);
    }
    lxy = l, hxy = h, lz = l2, hz = h2;
}

// What the box pass of the face grid reads: the grid in values (not the workspace's words,
// which the range words could alias) and the arrays of the faces and their nodes.
struct FaceBoxPass {
    double lo[3], hi[3], edge[3], top[3]; // grid box, cell edges, the last cell from 0
    double sweep;
    const std::int32_t *faces, *face_nodes, *face_ext, *face_kind;
    const double *coord, *velo;
    std::int32_t node_count;
    std::int32_t* ranges;
};

// The swept box of face f by its node count (x and y side by side, z alone); false for a
// face switched off or a kind without nodes.
[[gnu::always_inline]] inline bool face_swept_box(const FaceBoxPass& g, std::int32_t f, Pair& lxy,
                                                  Pair& hxy, double& lz, double& hz) {
    if (g.face_ext[f - 1] == 0) return false;
    const std::int32_t* nodes = g.face_nodes + kFaceNodesMax * (std::int64_t{f} - 1);
    switch (kFaceKindNodes[g.face_kind[f - 1]]) {
    case 3:
        swept_box<3>(g.coord, g.velo, nodes, g.sweep, lxy, hxy, lz, hz);
        return true;
    case 4:
        swept_box<4>(g.coord, g.velo, nodes, g.sweep, lxy, hxy, lz, hz);
        return true;
    case 6:
        swept_box<6>(g.coord, g.velo, nodes, g.sweep, lxy, hxy, lz, hz);
        return true;
    case 9:
        swept_box<9>(g.coord, g.velo, nodes, g.sweep, lxy, hxy, lz, hz);
        return true;
    case 10:
        swept_box<10>(g.coord, g.velo, nodes, g.sweep, lxy, hxy, lz, hz);
        return true;
    case 16:
        swept_box<16>(g.coord, g.velo, nodes, g.sweep, lxy, hxy, lz, hz);
        return true;
    default:
        return false;
    }
}

// The cell ranges of listed faces first .. end - 1: the box grown by 0.3 of its largest extent,
// cells floor(q) + 1 within 1 .. n; a face wholly outside the grid box gets range word 1 = -1
// and its other words are left as they were.
[[gnu::flatten]] void face_box_ranges(const FaceBoxPass& g, std::int64_t first, std::int64_t end) {
    const Pair lo_xy = {g.lo[0], g.lo[1]}, hi_xy = {g.hi[0], g.hi[1]};
    const Pair edge_xy = {g.edge[0], g.edge[1]}, top_xy = {g.top[0], g.top[1]};
    const Pair lo_z = {g.lo[2], g.lo[2]}, edge_z = {g.edge[2], g.edge[2]};
    const Pair top_z = {g.top[2], g.top[2]};
    const auto cells_of = [](Pair q, Pair top) {
        // floor(q) + 1 within 1 .. n: q held within 0 .. n - 1 (max and min return their
        // second operand when the first is a NaN, so a NaN goes to 0), then truncated; a q
        // within n - 1 .. n truncates to n - 1 all the same.
        return _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(q, _mm_setzero_pd()), top));
    };
    for (std::int64_t k = first; k < end; ++k) {
        std::int32_t* r = g.ranges + 6 * k;
        r[0] = -1;
        Pair lxy, hxy;
        double lz, hz;
        if (!face_swept_box(g, g.faces[k], lxy, hxy, lz, hz)) continue;
        // Ordered comparisons: a NaN end keeps the face, as the scalar tests did.
        const Pair off = _mm_or_pd(_mm_cmplt_pd(hxy, lo_xy), _mm_cmpgt_pd(lxy, hi_xy));
        if (_mm_movemask_pd(off) != 0 || hz < g.lo[2] || lz > g.hi[2]) continue;
        const Pair d = hxy - lxy;
        const double grow = 0.3 * std::max({d[0], d[1], hz - lz});
        const __m128i a = cells_of(((lxy - grow) - lo_xy) / edge_xy, top_xy);
        const __m128i b = cells_of(((hxy + grow) - lo_xy) / edge_xy, top_xy);
        const __m128i c = cells_of((Pair{lz - grow, hz + grow} - lo_z) / edge_z, top_z);
        const __m128i one = _mm_set1_epi32(1);
        // Low x, y and high x, y in one vector; low and high z in another.
        const __m128i ab = _mm_add_epi32(_mm_unpacklo_epi64(a, b), one);
        const __m128i cc = _mm_add_epi32(c, one);
        alignas(16) std::int32_t q[4], z[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(q), ab);
        _mm_store_si128(reinterpret_cast<__m128i*>(z), cc);
        r[0] = q[0], r[1] = q[1], r[2] = z[0], r[3] = q[2], r[4] = q[3], r[5] = z[1];
    }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
// The same box with x, y and z side by side in the wider registers: every lane does the
// operations of the pairs above in the same order. The fourth lane holds the next node's x
// (or 0 for the last node, whose words end the arrays) and is never used.
template <int Count>
[[gnu::target("avx2"), gnu::always_inline]] inline void
swept_box_xyz(const double* coord, const double* velo, const std::int32_t* nodes,
              std::int32_t last, __m256d s, __m256i xyz, __m256d& lo, __m256d& hi) {
    __m256d l = _mm256_set1_pd(1e20), h = _mm256_set1_pd(-1e20);
#pragma GCC unroll 16
    for (int j = 0; j < Count; ++j) {
        const std::int32_t n = nodes[j];
        const std::int64_t o = 3 * (std::int64_t{n} - 1);
        __m256d x, v;
        if (n < last) [[likely]] {
            x = _mm256_loadu_pd(coord + o), v = _mm256_loadu_pd(velo + o);
        } else {
            x = _mm256_maskload_pd(coord + o, xyz), v = _mm256_maskload_pd(velo + o, xyz);
        }
        const __m256d y = _mm256_add_pd(x, _mm256_mul_pd(s, v));
        l = _mm256_min_pd(y, _mm256_min_pd(x, l));
        h = _mm256_max_pd(y, _mm256_max_pd(x, h));
    }
    lo = l, hi = h;
}

[[gnu::target("avx2"), gnu::flatten]] void
face_box_ranges_avx2(const FaceBoxPass& g, std::int64_t first, std::int64_t end) {
    const __m256d glo = _mm256_setr_pd(g.lo[0], g.lo[1], g.lo[2], 0.0);
    const __m256d ghi = _mm256_setr_pd(g.hi[0], g.hi[1], g.hi[2], 0.0);
    const __m256d edge = _mm256_setr_pd(g.edge[0], g.edge[1], g.edge[2], 1.0);
    const __m256d top = _mm256_setr_pd(g.top[0], g.top[1], g.top[2], 0.0);
    const __m256d s = _mm256_set1_pd(g.sweep), zero = _mm256_setzero_pd();
    const __m256i xyz = _mm256_setr_epi64x(-1, -1, -1, 0);
    const __m128i one = _mm_set1_epi32(1);
    const std::int32_t last = g.node_count;
    // The arrays in locals: the vector stores below may alias anything, so read from g each
    // face they would be loaded again.
    const std::int32_t *const faces = g.faces, *const face_nodes = g.face_nodes;
    const std::int32_t *const face_ext = g.face_ext, *const face_kind = g.face_kind;
    const double *const coord = g.coord, *const velo = g.velo;
    std::int32_t* const ranges = g.ranges;
    for (std::int64_t k = first; k < end; ++k) {
        std::int32_t* r = ranges + 6 * k;
        const std::int32_t f = faces[k];
        if (face_ext[f - 1] == 0) {
            r[0] = -1;
            continue;
        }
        const std::int32_t* nodes = face_nodes + kFaceNodesMax * (std::int64_t{f} - 1);
        __m256d lo, hi;
        switch (kFaceKindNodes[face_kind[f - 1]]) {
        case 3:
            swept_box_xyz<3>(coord, velo, nodes, last, s, xyz, lo, hi);
            break;
        case 4:
            swept_box_xyz<4>(coord, velo, nodes, last, s, xyz, lo, hi);
            break;
        case 6:
            swept_box_xyz<6>(coord, velo, nodes, last, s, xyz, lo, hi);
            break;
        case 9:
            swept_box_xyz<9>(coord, velo, nodes, last, s, xyz, lo, hi);
            break;
        case 10:
            swept_box_xyz<10>(coord, velo, nodes, last, s, xyz, lo, hi);
            break;
        case 16:
            swept_box_xyz<16>(coord, velo, nodes, last, s, xyz, lo, hi);
            break;
        default:
            r[0] = -1;
            continue;
        }
        const __m256d off =
            _mm256_or_pd(_mm256_cmp_pd(hi, glo, _CMP_LT_OQ), _mm256_cmp_pd(lo, ghi, _CMP_GT_OQ));
        if ((_mm256_movemask_pd(off) & 7) != 0) {
            r[0] = -1;
            continue;
        }
        // std::max({dx, dy, dz}): the first operand unless a later one is larger.
        const __m256d d = _mm256_sub_pd(hi, lo);
        const __m128d dxy = _mm256_castpd256_pd128(d);
        const __m128d m =
            _mm_max_sd(_mm256_extractf128_pd(d, 1), _mm_max_sd(_mm_unpackhi_pd(dxy, dxy), dxy));
        const __m256d grow = _mm256_broadcastsd_pd(_mm_mul_sd(_mm_set_sd(0.3), m));
        // As cells_of above.
        const __m256d qa = _mm256_div_pd(_mm256_sub_pd(_mm256_sub_pd(lo, grow), glo), edge);
        const __m256d qb = _mm256_div_pd(_mm256_sub_pd(_mm256_add_pd(hi, grow), glo), edge);
        const __m128i a =
            _mm_add_epi32(_mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(qa, zero), top)), one);
        const __m128i b =
            _mm_add_epi32(_mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(qb, zero), top)), one);
        // Words 1-3 (and word 4, written again at once), then 4-6.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(r), a);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(r + 3), b);
        r[5] = _mm_extract_epi32(b, 2);
    }
}
#pragma GCC diagnostic pop

// The cells of face range r along each axis; false for a face outside the grid or an empty
// range (an axis whose every node is NaN), which holds no cell.
[[gnu::always_inline]] inline bool range_extent(const std::int32_t* r, std::int32_t& di,
                                                std::int32_t& dj, std::int32_t& dk) {
    if (r[0] < 1) return false;
    di = r[3] - r[0] + 1, dj = r[4] - r[1] + 1, dk = r[5] - r[2] + 1;
    return di > 0 && dj > 0 && dk > 0;
}

// The rows of Width cells (width cells for Width 0) from plane, dj rows a plane and dk planes
// of nx and nxy words apart, k outermost.
template <int Width, class Visit>
[[gnu::always_inline]] inline void range_rows(std::int32_t* plane, std::int32_t width,
                                              std::int32_t dj, std::int32_t dk, std::int64_t nx,
                                              std::int64_t nxy, Visit& visit) {
    for (std::int32_t k = 0; k < dk; ++k, plane += nxy) {
        std::int32_t* row = plane;
        for (std::int32_t j = 0; j < dj; ++j, row += nx) {
            if constexpr (Width > 0) {
#pragma GCC unroll 4
                for (std::int32_t i = 0; i < Width; ++i)
                    visit(row + i);
            } else {
                for (std::int32_t i = 0; i < width; ++i)
                    visit(row + i);
            }
        }
    }
}

// The cells of face range r (i, j, k from 1), k outermost, as their pointer words. The
// narrow rows most faces have are walked without a loop along them.
template <class Visit>
[[gnu::always_inline]] inline void range_cells(const std::int32_t* r, std::int64_t nx,
                                               std::int64_t nxy, std::int32_t* pointers,
                                               Visit visit) {
    std::int32_t di, dj, dk;
    if (!range_extent(r, di, dj, dk)) return;
    std::int32_t* plane = pointers + (r[0] - 1) + nx * (r[1] - 1) + nxy * (r[2] - 1);
    switch (di) {
    case 1:
        range_rows<1>(plane, di, dj, dk, nx, nxy, visit);
        break;
    case 2:
        range_rows<2>(plane, di, dj, dk, nx, nxy, visit);
        break;
    case 3:
        range_rows<3>(plane, di, dj, dk, nx, nxy, visit);
        break;
    case 4:
        range_rows<4>(plane, di, dj, dk, nx, nxy, visit);
        break;
    default:
        range_rows<0>(plane, di, dj, dk, nx, nxy, visit);
        break;
    }
}

// A grid is kept for the next build when it has at most this many entries per listed face;
// its update then works in the entries' words beyond twice that (see kept_scratch).
constexpr std::int64_t kKeptEntriesPerFace = 14;
static_assert(kBucketEntriesPerFace >= 2 * kKeptEntriesPerFace + 11 + 1,
              "the kept grid's scratch fits in the entries");

// The kept grid's scratch from the top of the entries of n listed faces down: the mark, the
// ranges the box pass makes, then the old ranges of the faces whose cells changed (6 n), adds,
// removals and pool places per cell (n each, cells <= n), the pool of added entries (n), the
// changed faces (n) and the old entries (14 n); the live entries below stay under 14 n, so
// nothing overlaps.
struct KeptScratch {
    std::int32_t *mark, *old_ranges, *adds, *removes, *offsets, *pool, *changed, *old_entries;
};

KeptScratch kept_scratch(std::int32_t* entries, std::int32_t faces) {
    const std::int64_t n = faces;
    KeptScratch k;
    k.mark = entries + kBucketEntriesPerFace * n - 1;
    k.old_ranges = k.mark - 6 * n;
    k.adds = k.old_ranges - n;
    k.removes = k.adds - n;
    k.offsets = k.removes - n;
    k.pool = k.offsets - n;
    k.changed = k.pool - n;
    k.old_entries = k.changed - kKeptEntriesPerFace * n;
    return k;
}

// Whether the arrays still hold the grid kept by the last build for these faces and cells.
bool grid_kept(const ParticleContactWorkspace& w, std::int32_t faces) {
    return w.kept_faces == faces && faces > 0 && w.kept_cells[0] == w.face_cells[0] &&
           w.kept_cells[1] == w.face_cells[1] && w.kept_cells[2] == w.face_cells[2] &&
           *kept_scratch(w.face_entries, faces).mark == w.kept_mark;
}

// Whether two face ranges hold the same cells: the same words, or no cell in either.
[[gnu::always_inline]] inline bool same_cells(const std::int32_t* a, const std::int32_t* b) {
    if (a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3] && a[4] == b[4] &&
        a[5] == b[5])
        return true;
    std::int32_t di, dj, dk;
    const bool x = range_extent(a, di, dj, dk), y = range_extent(b, di, dj, dk);
    return !x && !y;
}

// The cells of range r (as c from 0, in range_cells' order) that range q does not hold.
template <class Visit>
void cells_not_in(const std::int32_t* r, const std::int32_t* q, std::int64_t nx, std::int64_t nxy,
                  Visit&& visit) {
    std::int32_t di, dj, dk;
    if (!range_extent(r, di, dj, dk)) return;
    const bool in_q = range_extent(q, di, dj, dk);
    for (std::int32_t k = r[2]; k <= r[5]; ++k)
        for (std::int32_t j = r[1]; j <= r[4]; ++j)
            for (std::int32_t i = r[0]; i <= r[3]; ++i)
                if (!in_q || i < q[0] || i > q[3] || j < q[1] || j > q[4] || k < q[2] || k > q[5])
                    visit((i - 1) + nx * (j - 1) + nxy * (k - 1));
}

// The kept grid brought up to the new ranges: each face whose cells changed taken out of the
// lists of the cells it left and put into those it entered, every list still in falling face
// order; the other lists are moved as they are. The words are the ones a fresh build gives,
// as the lists are a function of the cells and the ranges alone. False, with nothing but
// scratch written, when too many faces changed or the entries would outgrow the kept room:
// the grid is then built afresh.
bool face_grid_update(ParticleContactWorkspace& w, std::int32_t faces, std::int64_t& total) {
    const std::int32_t nx = w.face_cells[0], ny = w.face_cells[1], nz = w.face_cells[2];
    const std::int32_t cells = nx * ny * nz;
    const std::int64_t sx = nx, sxy = std::int64_t{nx} * ny;
    const KeptScratch k = kept_scratch(w.face_entries, faces);
    std::int32_t* const ranges = w.face_ranges;
    // The new ranges (made in the scratch) taken into the range words as the box pass would
    // have written them there: a face left out gets word 1 = -1 and keeps the rest. The old
    // range of a face whose cells changed stays in the scratch. Past a quarter of the faces
    // the fresh build is about as quick, but the words are taken all the same.
    const std::int32_t limit = std::max(1, faces / 4);
    std::int32_t changed = 0;
    // Most faces keep their words, and for those nothing below is done: blocks of faces whose
    // words all stay are passed over as one.
    constexpr std::int32_t kBlock = 64;
    for (std::int32_t f = 0; f < faces; ++f) {
        if (f % kBlock == 0) {
            const std::int64_t n = 6 * std::int64_t{std::min(kBlock, faces - f)};
            if (std::memcmp(ranges + 6 * std::int64_t{f}, k.old_ranges + 6 * std::int64_t{f},
                            n * sizeof(std::int32_t)) == 0) {
                f += kBlock - 1;
                continue;
            }
        }
        std::int32_t* const r = ranges + 6 * std::int64_t{f};
        std::int32_t* const q = k.old_ranges + 6 * std::int64_t{f};
        std::int32_t di, dj, dk;
        bool moved;
        if (q[0] == -1) {
            moved = range_extent(r, di, dj, dk);
            if (moved) std::copy_n(r, 6, q);
            r[0] = -1;
        } else {
            if (r[0] == q[0] && r[1] == q[1] && r[2] == q[2] && r[3] == q[3] && r[4] == q[4] &&
                r[5] == q[5])
                continue;
            moved = !same_cells(r, q);
            for (int a = 0; a < 6; ++a)
                std::swap(r[a], q[a]);
        }
        if (!moved) continue;
        if (changed < limit) k.changed[changed] = f;
        ++changed;
    }
    if (changed > limit) return false;
    const std::int64_t before = w.kept_total;
    total = before;
    if (changed == 0) return true;
    std::int32_t* const pointers = w.face_pointers;
    std::fill_n(k.adds, cells, 0);
    std::fill_n(k.removes, cells, 0);
    std::copy_n(w.face_entries, before, k.old_entries);
    // Counted, and each face that left a cell blanked (0) in the copy of the cell's list.
    std::int64_t added = 0, removed = 0;
    bool found = true;
    for (std::int32_t n = 0; n < changed; ++n) {
        const std::int32_t f = k.changed[n];
        const std::int32_t *r = ranges + 6 * std::int64_t{f}, *q = k.old_ranges + 6 * std::int64_t{f};
        cells_not_in(r, q, sx, sxy, [&](std::int64_t c) { ++k.adds[c], ++added; });
        cells_not_in(q, r, sx, sxy, [&](std::int64_t c) {
            ++k.removes[c], ++removed;
            std::int32_t* const e = k.old_entries + pointers[c + 1] - 1;
            std::int32_t* const at = std::find(k.old_entries + pointers[c] - 1, e, f + 1);
            if (at != e)
                *at = 0;
            else
                found = false;
        });
    }
    total = before + added - removed;
    if (!found || added > faces || total > kKeptEntriesPerFace * faces) return false;
    // The added entries in a pool, cell by cell in falling face order: a cell's places are
    // taken when its first face comes and filled from their end.
    std::int64_t pos = 0;
    for (std::int32_t n = 0; n < changed; ++n) {
        const std::int32_t f = k.changed[n];
        cells_not_in(ranges + 6 * std::int64_t{f}, k.old_ranges + 6 * std::int64_t{f}, sx, sxy,
                     [&](std::int64_t c) {
                         if (k.adds[c] > 0) {
                             pos += k.adds[c];
                             k.offsets[c] = static_cast<std::int32_t>(pos);
                             k.adds[c] = -k.adds[c];
                         }
                         k.pool[--k.offsets[c]] = f + 1;
                     });
    }
    // The lists in cell order: runs of unchanged cells moved as one, a changed cell's list
    // merged from what is left of it and its pool.
    std::int32_t* const entries = w.face_entries;
    std::int64_t shift = 0, run = 1;
    for (std::int32_t c = 0; c < cells; ++c) {
        const std::int32_t start = pointers[c], end = pointers[c + 1];
        pointers[c] = static_cast<std::int32_t>(start + shift);
        if ((k.adds[c] | k.removes[c]) == 0) continue;
        std::copy(k.old_entries + run - 1, k.old_entries + start - 1, entries + run - 1 + shift);
        std::int32_t* out = entries + (start - 1 + shift);
        const std::int32_t *a = k.old_entries + start - 1, *const a_end = k.old_entries + end - 1;
        const std::int32_t *b = k.pool + k.offsets[c], *const b_end = b - k.adds[c];
        for (;;) {
            while (a != a_end && *a == 0)
                ++a;
            if (a == a_end) {
                out = std::copy(b, b_end, out);
                break;
            }
            if (b == b_end) {
                for (; a != a_end; ++a)
                    if (*a != 0) *out++ = *a;
                break;
            }
            *out++ = *a > *b ? *a++ : *b++;
        }
        shift += -k.adds[c] - k.removes[c];
        run = end;
    }
    std::copy(k.old_entries + run - 1, k.old_entries + before, entries + run - 1 + shift);
    pointers[cells] = static_cast<std::int32_t>(total + 1);
    return true;
}

// The faces of the domain list sorted into the face grid: a face's swept box grown by 0.3 of
// its largest extent; a face wholly outside the grid box gets range word 1 = -1.
void face_grid_fill(const ParticleContactDomain& domain, const StructureView& s, double sweep,
                    ParticleContactWorkspace& w, std::int32_t& retry, double& scale) {
    retry = 0;
    const std::int32_t nx = w.face_cells[0], ny = w.face_cells[1], nz = w.face_cells[2];
    const std::int32_t cells = nx * ny * nz;
    std::int32_t* const pointers = w.face_pointers;
    const std::int32_t face_count = domain.face_count;
    const std::int64_t capacity = std::int64_t{kBucketEntriesPerFace} * face_count;
    // With the last grid kept, the ranges are made in the scratch and compared with the
    // last ones, so that the faces whose cells did not change keep their entries.
    const bool kept = grid_kept(w, face_count);
    FaceBoxPass g;
    for (int a = 0; a < 3; ++a) {
        g.lo[a] = w.face_box[a], g.hi[a] = w.face_box[a + 3], g.edge[a] = w.face_cell[a];
        g.top[a] = double(w.face_cells[a]) - 1.0;
    }
    g.sweep = sweep;
    g.faces = domain.faces, g.face_nodes = s.face_nodes, g.face_ext = s.face_ext;
    g.face_kind = s.face_kind, g.coord = s.node_coord, g.velo = s.node_velo;
    g.node_count = s.node_count;
    g.ranges = kept ? kept_scratch(w.face_entries, face_count).old_ranges : w.face_ranges;
    std::int32_t* const ranges = w.face_ranges;
    // The cells of each face on its own, then counted and placed in face order; a face's x, y
    // and z side by side where the run's lanes are four wide or more.
    const bool wide = lane_width() >= 4;
    smp_for(domain.face_count, 256, [&g, wide](std::int64_t first, std::int64_t end, std::int32_t) {
        if (wide)
            face_box_ranges_avx2(g, first, end);
        else
            face_box_ranges(g, first, end);
    });
    std::int64_t total = 0;
    if (kept && face_grid_update(w, face_count, total)) {
        w.kept_total = total;
        scale = total == 0 ? 1.0 : double(capacity) / double(total);
        return;
    }
    w.kept_faces = -1;
    total = 0;
    std::fill(pointers, pointers + cells + 1, 0);
    const std::int64_t sx = nx, sxy = std::int64_t{nx} * ny;
    // Each cell counted with a face's entry, the count before it being the face's rank in the
    // cell (the faces before it there) and kept in order in the back half of the entries; the
    // faces whose ranks would not fit there are only counted.
    std::int32_t* const entries = w.face_entries;
    const std::int64_t room = capacity / 2;
    std::int32_t* const ranks = entries + room;
    bool ranked = true;
    for (std::int32_t k = 0; k < face_count; ++k) {
        std::int32_t di, dj, dk;
        const std::int32_t* r = ranges + 6 * std::int64_t{k};
        if (!range_extent(r, di, dj, dk)) continue;
        const std::int64_t n = std::int64_t{di} * dj * dk;
        ranked = ranked && total + n <= capacity - room;
        if (ranked) {
            std::int32_t* rank = ranks + total;
            range_cells(r, sx, sxy, pointers, [&rank](std::int32_t* p) { *rank++ = (*p)++; });
        } else {
            range_cells(r, sx, sxy, pointers, [](std::int32_t* p) { ++*p; });
        }
        total += n;
    }
    if (total > capacity) {
        retry = 1;
        scale = 0.99 * double(capacity) / double(total);
        return;
    }
    scale = total == 0 ? 1.0 : double(capacity) / double(total);
    // The counts' running sum gives the cell starts, counted from 1, and the word past the
    // last cell one past the entries.
    std::int32_t start = 1;
    for (std::int32_t c = 0; c < cells; ++c) {
        const std::int32_t count = pointers[c];
        pointers[c] = start;
        start += count;
    }
    pointers[cells] = start;
    // Each face's entries placed in its cells from their ends, the first face of the list
    // last: a face of rank q in a cell sits q places before the cell's end.
    if (ranked && total <= room) {
        const std::int32_t* rank = ranks;
        for (std::int32_t k = 0; k < face_count; ++k)
            range_cells(
                ranges + 6 * std::int64_t{k}, sx, sxy, pointers,
                [entries, &rank, k](std::int32_t* p) { entries[p[1] - 2 - *rank++] = k + 1; });
    } else {
        // The ends taken down face by face instead, which leaves the starts.
        for (std::int32_t c = 0; c < cells; ++c)
            pointers[c] = pointers[c + 1];
        for (std::int32_t k = 0; k < face_count; ++k)
            range_cells(ranges + 6 * std::int64_t{k}, sx, sxy, pointers,
                        [entries, k](std::int32_t* p) { entries[--*p - 1] = k + 1; });
    }
    if (total <= kKeptEntriesPerFace * face_count) {
        std::copy_n(w.face_cells, 3, w.kept_cells);
        w.kept_faces = face_count, w.kept_total = total;
        // A new mark each build, never 0, from one count for every workspace: arrays cleared,
        // or rebuilt under another grid or by a copy of this workspace, lose it.
        static std::atomic<std::int32_t> marks{0};
        w.kept_mark = (marks.fetch_add(1, std::memory_order_relaxed) & 0x3fffffff) + 1;
        *kept_scratch(entries, face_count).mark = w.kept_mark;
    }
}

// In one walk of the domain's nodes: the speed domain_node_speed gives (fixed_only false) and
// the box node_list_bbox gives over the external nodes that are not free.
template <bool ExternalOnlyOne>
double node_speed_and_box(const ParticleContactDomain& domain, const StructureView& s,
                          double* box) {
    double vn = 0.0;
    // x and y side by side, z alone; the instructions' rule with the new point first is
    // std::min's and std::max's with it second, as in swept_box.
    Pair lxy = {1.0e20, 1.0e20}, hxy = {-1.0e20, -1.0e20};
    double lz = 1.0e20, hz = -1.0e20;
    const std::int32_t *const ext = s.node_ext, *const free = s.node_free;
    const double *const velo = s.node_velo, *const coord = s.node_coord;
    const std::int32_t* const nodes = domain.nodes;
    for (std::int32_t j = 0; j < domain.node_count; ++j) {
        const std::int32_t k = nodes[j];
        const std::int32_t e = ext[k - 1];
        if (ExternalOnlyOne ? e == 1 : e != 0) {
            const double* u = at3(velo, k);
            vn = std::max(vn, vec_dot(u, u));
        }
        if (e != 1 || free[k - 1] != 0) continue;
        const double* x = at3(coord, k);
        const Pair q = _mm_loadu_pd(x);
        lxy = _mm_min_pd(q, lxy), hxy = _mm_max_pd(q, hxy);
        lz = std::min(lz, x[2]), hz = std::max(hz, x[2]);
    }
    box[0] = lxy[0], box[1] = lxy[1], box[2] = lz, box[3] = hxy[0], box[4] = hxy[1], box[5] = hz;
    return std::sqrt(vn);
}

double domain_node_speed_and_box(const ParticleContactDomain& domain, const StructureView& s,
                                 bool external_only_one, double* box) {
    return external_only_one ? node_speed_and_box<true>(domain, s, box)
                             : node_speed_and_box<false>(domain, s, box);
}

// The face grid over the domain's external nodes within the domain box (given as `box`),
// grown by the margin.
bool face_grid_build(const ParticleContactDomain& domain, const StructureView& s,
                     const ParticleContactSettings& set, double vp, double vn, const double* box,
                     ParticleContactWorkspace& w) {
    w.face_grid = false;
    BucketGrid grid;
    std::copy_n(box, 6, grid.box);
    for (int a = 0; a < 3; ++a) {
        grid.box[a] = std::max(grid.box[a], set.domain_box[a]);
        grid.box[a + 3] = std::min(grid.box[a + 3], set.domain_box[a + 3]);
    }
    if (grid.box[0] >= 1.0e20) return false;
    for (int a = 0; a < 3; ++a)
        if (grid.box[a] > grid.box[a + 3]) return false;
    const double margin = 1.5 * set.dt_prev * (vn + vp);
    const double extent =
        std::max({grid.box[3] - grid.box[0], grid.box[4] - grid.box[1], grid.box[5] - grid.box[2]});
    const double grow = std::max(margin, 0.001 * extent);
    for (int a = 0; a < 3; ++a) {
        grid.box[a] -= grow;
        grid.box[a + 3] += grow;
    }
    double target = std::max(1, domain.face_count), scale = 1.0;
    for (std::int32_t retry = 1; retry == 1;) {
        target = std::max(1.0, std::trunc(target * scale));
        bucket_grid_dims(static_cast<std::int32_t>(target), grid);
        if (grid.n[0] == 0) return false;
        for (int a = 0; a < 3; ++a) {
            w.face_cells[a] = grid.n[a];
            w.face_cell[a] = grid.cell[a];
        }
        std::copy_n(grid.box, 6, w.face_box);
        face_grid_fill(domain, s, 20.0 * set.dt_prev, w, retry, scale);
    }
    w.face_grid = true;
    return true;
}

// Searched block of one axis: cells lo..hi (clamped) and the distance to its two planes
// (from the unclamped cells).
struct Block {
    std::int32_t lo[3], hi[3];
    double distance;
};

Block search_block(const ParticleContactWorkspace& w, const double* x, const double* v, double dt,
                   double reach) {
    Block b{};
    b.distance = 1.0e10;
    for (int a = 0; a < 3; ++a) {
        const double e = w.face_cell[a], x0 = w.face_box[a];
        const double lo = std::floor((x[a] - reach - x0 + std::min(v[a], 0.0) * dt) / e) + 1.0;
        const double hi = std::floor((x[a] + reach - x0 + std::max(v[a], 0.0) * dt) / e) + 1.0;
        b.distance = std::min({b.distance, x[a] - (x0 + (lo - 1.0) * e), x0 + hi * e - x[a]});
        const double n = w.face_cells[a];
        b.lo[a] = static_cast<std::int32_t>(std::clamp(lo, 1.0, n));
        b.hi[a] = static_cast<std::int32_t>(std::clamp(hi, 1.0, n));
    }
    return b;
}

// Each listed face of the block once, where the walk first meets it: a face sits in a box of
// cells, so its first cell in the block is the lower corner of the two boxes' overlap. This
// needs no visited markers, so the particles can search on any thread.
template <class F> void block_faces(const ParticleContactWorkspace& w, const Block& b, F&& f) {
    const std::int32_t nx = w.face_cells[0], ny = w.face_cells[1];
    for (std::int32_t i = b.lo[0]; i <= b.hi[0]; ++i)
        for (std::int32_t j = b.lo[1]; j <= b.hi[1]; ++j)
            for (std::int32_t k = b.lo[2]; k <= b.hi[2]; ++k) {
                const std::int32_t c = i + nx * ((j - 1) + ny * (k - 1));
                // Every face of the block's first cell meets the walk there: its range starts
                // at or below that cell on each axis, so the test below would hold without
                // reading the range.
                if (i == b.lo[0] && j == b.lo[1] && k == b.lo[2]) {
                    for (std::int32_t e = w.face_pointers[c - 1]; e < w.face_pointers[c]; ++e)
                        if (!f(w.face_entries[e - 1])) return;
                    continue;
                }
                for (std::int32_t e = w.face_pointers[c - 1]; e < w.face_pointers[c]; ++e) {
                    const std::int32_t q = w.face_entries[e - 1];
                    const std::int32_t* r = w.face_ranges + 6 * (std::int64_t{q} - 1);
                    if (i != std::max(b.lo[0], r[0]) || j != std::max(b.lo[1], r[1]) ||
                        k != std::max(b.lo[2], r[2]))
                        continue;
                    if (!f(q)) return;
                }
            }
}

// What a contact books on the structure side and in the run's sums. The particles are
// searched and answered in parallel, each range of particles noting its bookings in order;
// the main thread then applies the notes range by range, that is in particle order, so the
// sums come out the same for any thread count.
enum class BookingType : std::int32_t { damping, penalty, sphere, gas };
struct Booking {
    BookingType type = BookingType::damping;
    std::int32_t face = 0, part = 0;
    bool soil = false; // soil grain (penalty, sphere); air (gas)
    double j[3] = {}, fd[3] = {};
    // damping: the work; penalty: friction work, damping work, |depth|, impulse along the
    // normal; sphere: |delta|; gas: the impulse
    double a = 0.0, b = 0.0, c = 0.0, d = 0.0;
    double e = 0.0;            // penalty: the energy held in the normal spring this cycle
    std::int32_t particle = 0; // gas: who booked it, for a pass that visits out of order
};

// Where a note stands in the logs: the gas pass puts its notes back in particle order.
struct BookingPlace {
    std::int32_t particle, slot, index;
};

// Notes of each range, kept from call to call so that they are allocated only while they grow.
struct BookingLogs {
    std::vector<Booking> log[kSmpMaxRanges];
    double dt_min[kSmpMaxRanges];
    double largest[kSmpMaxRanges];
    std::vector<BookingPlace> places;
    std::vector<std::int32_t> searchers; // the particles that search, in visiting order
    std::vector<std::int32_t> found[kSmpMaxRanges]; // those of each range, in particle order
    std::int32_t found_count[kSmpMaxRanges];
};
BookingLogs& booking_logs() {
    static BookingLogs b;
    return b;
}

constexpr std::int64_t kParticleGrain = 64;

// The largest of 0 and value(n) for n in [0, count), on the threads: each range keeps its own
// largest and the ranges' are joined in slot order, so where the ranges end does not change it.
template <class Value> double largest_on_threads(std::int64_t count, Value&& value) {
    BookingLogs& logs = booking_logs();
    for (std::int32_t k = 0; k < smp_range_slots(); ++k)
        logs.largest[k] = 0.0;
    smp_for(count, kParticleGrain, [&](std::int64_t first, std::int64_t end, std::int32_t k) {
        // Held in a register: the value's stores could otherwise reach the slot's word.
        double m = logs.largest[k];
        for (std::int64_t n = first; n < end; ++n)
            m = std::max(m, value(n));
        logs.largest[k] = m;
    });
    double out = 0.0;
    for (std::int32_t k = 0; k < smp_range_slots(); ++k)
        out = std::max(out, logs.largest[k]);
    return out;
}

// body(i, log, dt_min) for the particles first..last, in parallel.
template <class Body>
void particles_in_parallel(std::int32_t first, std::int32_t last, Body&& body) {
    BookingLogs& L = booking_logs();
    for (std::int32_t k = 0; k < smp_range_slots(); ++k) {
        L.log[k].clear();
        L.dt_min[k] = 1.0e20;
    }
    const std::int64_t count = std::max<std::int64_t>(std::int64_t{last} - first + 1, 0);
    smp_for(count, kParticleGrain, [&](std::int64_t f, std::int64_t end, std::int32_t k) {
        for (std::int64_t n = f; n < end; ++n)
            body(first + static_cast<std::int32_t>(n), L.log[k], L.dt_min[k]);
    });
}

// The particles first..last that settle(i0, i1, out) does not settle on the spot, in particle
// order, into booking_logs().searchers; their count. settle answers the particles i0..i1 of a
// range, writes those left to search to out and returns how many. Settling streams through the
// particle arrays, so a particle that skips its search costs no call of the search's body.
template <class SettleRange>
std::int32_t sort_out_searchers(std::int32_t first, std::int32_t last, SettleRange&& settle) {
    BookingLogs& L = booking_logs();
    for (std::int32_t k = 0; k < smp_range_slots(); ++k)
        L.found_count[k] = 0;
    const std::int64_t count = std::max<std::int64_t>(std::int64_t{last} - first + 1, 0);
    smp_for(count, kParticleGrain, [&](std::int64_t f, std::int64_t end, std::int32_t k) {
        // Written through a plain pointer: a vector's own stores would make the loop read the
        // particle arrays' addresses again at every particle.
        std::vector<std::int32_t>& mine = L.found[k];
        if (mine.size() < static_cast<std::size_t>(end - f))
            mine.resize(static_cast<std::size_t>(end - f));
        L.found_count[k] = settle(first + static_cast<std::int32_t>(f),
                                  first + static_cast<std::int32_t>(end) - 1, mine.data());
    });
    L.searchers.clear();
    for (std::int32_t k = 0; k < smp_range_slots(); ++k)
        L.searchers.insert(L.searchers.end(), L.found[k].begin(),
                           L.found[k].begin() + L.found_count[k]);
    return static_cast<std::int32_t>(L.searchers.size());
}

double outside_box(const double* box, const double* x, double grow) {
    return std::max({box[0] - grow - x[0], x[0] - box[3] - grow, box[1] - grow - x[1],
                     x[1] - box[4] - grow, box[2] - grow - x[2], x[2] - box[5] - grow});
}

void read3(const float* a, std::int32_t stride, std::int32_t p, double* x) {
    const float* q = a + stride * (std::int64_t{p} - 1);
    x[0] = q[0], x[1] = q[1], x[2] = q[2];
}

void write3(float* a, std::int32_t stride, std::int32_t p, const double* x) {
    float* q = a + stride * (std::int64_t{p} - 1);
    q[0] = static_cast<float>(x[0]), q[1] = static_cast<float>(x[1]);
    q[2] = static_cast<float>(x[2]);
}

inline double travel(const ParticleContactView& c, std::int32_t p, const double* x) {
    double o[3];
    read3(c.old_coord, 4, p, o);
    const double d[3] = {x[0] - o[0], x[1] - o[1], x[2] - o[2]};
    return norm3(d);
}

double* part_row(StructureLoads& loads, std::int32_t part) {
    if (loads.part_sums == nullptr || part < 1 || part > loads.part_count) return nullptr;
    return loads.part_sums + kPartContactWords * (std::int64_t{part} - 1);
}

void add_face_impulse(StructureLoads& loads, std::int32_t f, const double* j) {
    double* r = loads.face_impulse + kFaceImpulseWords * (std::int64_t{f} - 1);
    r[0] += j[0], r[2] += j[1], r[4] += j[2];
}

void blast_book(const ParticleContactSettings& set, StructureLoads& loads, std::int32_t f,
                double amount) {
    if (!set.blast_export || loads.blast_iface == nullptr || loads.blast_iface[f - 1] != 1) return;
    loads.blast_rface[10 * (std::int64_t{f} - 1) + 1] -= amount;
}

// Contact weights of the penalty contact: the face-node table, exactly 1/3 on three nodes.
void contact_weights(std::int32_t kind, double* wts) {
    face_node_weights(kind, wts);
    if (kind == 1) wts[0] = wts[1] = wts[2] = 1.0 / 3.0;
}

// Start of the soil/SPH contacts: the cycle's face impulses cleared,
// speeds and the face grid. False: nothing more to do.
bool soil_contact_start(const ParticleView& p, const ParticleContactDomain& domain,
                        const StructureView& s, StructureLoads& loads,
                        const ParticleContactSettings& set, ParticleContactWorkspace& w,
                        bool external_one, double& vp, double& vn) {
    w.face_grid = false;
    if (domain.face_count == 0) return false;
    std::fill_n(loads.face_impulse, kFaceImpulseWords * std::int64_t{s.face_count}, 0.0);
    vp = 0.0;
    if (set.gpu && !external_one) {
        vp = std::max(set.gpu_speeds[0], set.gpu_speeds[1]);
    } else {
        // The root is taken once, of the largest square: it keeps the order of the squares.
        const std::int64_t first = p.n_gas();
        vp = std::sqrt(largest_on_threads(p.n_tot() - p.n_gas(), [&](std::int64_t n) {
            const std::int64_t i = first + n;
            if (p.leak != nullptr && p.leak[i] == 1) return 0.0;
            const float* v = p.velo + kParticleVeloStride * i;
            return double{v[0]} * v[0] + double{v[1]} * v[1] + double{v[2]} * v[2];
        }));
    }
    double box[6];
    vn = domain_node_speed_and_box(domain, s, external_one, box);
    return face_grid_build(domain, s, set, vp, vn, box, w);
}

struct PenaltyHit {
    bool found = false;
    std::int32_t face = 0, kind = 0, part = 0, nodes[kFaceNodesMax] = {};
    double normal[3] = {}, direction[3] = {}, u[3] = {}, vn = 0.0, k_depth = 0.0;
    double weights[kFaceNodesMax] = {};
};

// One soil/SPH particle against face f; also lowers d_min. w_out, d_out: the outside distance
// and the distance of the projection.
void penalty_face_test(const StructureView& s, const ParticleContactView& c,
                       const ParticleContactWorkspace& w, std::int32_t i, std::int32_t f,
                       const double* x, const double* v, double margin, double extra, double& d_min,
                       PenaltyHit& hit, double& w_out, double& d_out) {
    std::int32_t nodes[kFaceNodesMax];
    const std::int32_t kind = oriented_nodes(s, f, nodes);
    const double tol = double{c.eta[i - 1]} + extra + margin;
    ProjectionRoom<1> room;
    FaceProjection& pr = *room.answers();
    face_offset_projection(s.node_coord, x, s.node_norm, nodes, kind, false, tol, tol,
                           at3(s.face_center, f), false, pr, face_start(s, w, f, nodes, kind));
    w_out = pr.outside;
    d_out = pr.d;
    if (pr.flat || pr.d == kProjectionFailed) return;
    const double kd = std::abs(pr.cosine) * pr.d;
    d_min = std::min({d_min, pr.height, std::sqrt(pr.outside * pr.outside + kd * kd)});
    if (!pr.contact || kd > 0.0 || hit.found) return;
    const std::int32_t count = kFaceKindNodes[kind];
    hit.found = true;
    hit.face = f;
    hit.kind = kind;
    hit.part = s.face_part != nullptr ? s.face_part[f - 1] : 0;
    std::copy_n(nodes, kFaceNodesMax, hit.nodes);
    double uf[3];
    face_velocity(s, nodes, count, pr.shape, true, uf);
    for (int a = 0; a < 3; ++a) {
        hit.u[a] = v[a] - uf[a];
        hit.normal[a] = pr.normal[a];
    }
    hit.vn = vec_dot(hit.u, hit.normal);
    hit.k_depth = kd;
    c.cflg2[i - 1] = f;
    c.eta[i - 1] = static_cast<float>(std::abs(pr.d));
    contact_weights(kind, hit.weights);
    if (pr.outside > 0.0) {
        double nn[3] = {};
        for (std::int32_t j = 0; j < count; ++j)
            for (int a = 0; a < 3; ++a)
                nn[a] += pr.shape[j] * at3(s.node_norm, nodes[j])[a];
        unit3(nn);
        std::copy_n(nn, 3, hit.direction);
    } else {
        std::copy_n(hit.normal, 3, hit.direction);
    }
}

void penalty_force(const ParticleView& p, const ParticleContactView& c, const StructureView& s,
                   const ParticleContactSettings& set, std::int32_t i, const double* v,
                   const PenaltyHit& hit, double dt_mid, std::vector<Booking>& log,
                   double& dt_contact) {
    const double m = p.mass[i - 1], r = p.rad[i - 1];
    const std::int32_t f = hit.face;
    const double area = s.face_area[f - 1];
    const double cover = area > 0.0 ? std::min(1.0, 3.14159 * r * r / area) : 1.0;
    const auto node_mass = [&](int j) { return s.node_mass[hit.nodes[j] - 1]; };
    double mf = 0.0;
    switch (hit.kind) {
    case 1:
        mf = node_mass(0) * cover;
        break;
    case 4:
        mf = 36.0 * node_mass(8) * cover;
        break;
    case 6:
        mf = 36.0 * node_mass(15) * cover;
        break;
    default:
        for (int j = 0; j < kFaceKindNodes[hit.kind]; ++j)
            mf += hit.weights[j] * node_mass(j);
    }
    const double me = std::min(m, mf);
    double k = 0.0;
    if (set.stiffness >= 0.0) {
        const double step = std::max(set.dt_prev, set.dt_floor);
        k = step > 0.0 ? 0.1 * set.stiffness * me / (step * step) : 0.0;
    } else {
        k = std::abs(set.stiffness) * std::min(kPi * r * r, area);
        if (k > 0.0) dt_contact = std::min(dt_contact, 0.5 * std::sqrt(me / k));
    }
    Booking bk;
    bk.type = BookingType::penalty;
    bk.face = f;
    bk.part = hit.part;
    const double kd = hit.k_depth;
    double fn[3], ft[3] = {}, fd[3] = {};
    for (int a = 0; a < 3; ++a)
        fn[a] = k * kd * hit.direction[a];
    if (set.mu > 0.0) {
        float* g = c.fdisp + 3 * (std::int64_t{i} - 1);
        double gt[3];
        for (int a = 0; a < 3; ++a)
            gt[a] = g[a] + set.dt * hit.u[a];
        const double along = vec_dot(gt, hit.normal);
        for (int a = 0; a < 3; ++a)
            gt[a] -= along * hit.normal[a];
        const double before = norm3(gt), cap = set.mu * std::abs(kd);
        if (before > cap) {
            for (int a = 0; a < 3; ++a)
                gt[a] *= cap / before;
            bk.a = std::abs(kd) * before * k * set.mu * (1.0 - cap / before);
        }
        for (int a = 0; a < 3; ++a) {
            g[a] = static_cast<float>(gt[a]);
            ft[a] = k * gt[a];
        }
    }
    bk.soil = i <= p.n_gas() + p.n_soil;
    if (bk.soil)
        for (int a = 0; a < 3; ++a)
            fd[a] = std::sqrt(k * me) * hit.vn * hit.normal[a];
    float* fdp = c.cont_fdp + 3 * (std::int64_t{i} - 1);
    for (int a = 0; a < 3; ++a)
        fdp[a] = static_cast<float>(fd[a]);
    bk.b = set.dt * 0.5 * vec_dot(v, fd);
    double total[3];
    float* pf = p.force + kParticleForceStride * (std::int64_t{i} - 1);
    for (int a = 0; a < 3; ++a) {
        total[a] = fn[a] + ft[a] + fd[a];
        bk.j[a] = total[a] * dt_mid;
        bk.fd[a] = fd[a];
        pf[a] = static_cast<float>(pf[a] - total[a]);
    }
    bk.c = std::abs(kd);
    bk.d = vec_dot(bk.j, hit.normal);
    // Held by a grain's spring, as the sphere contact books it: the soil's elastic column.
    if (bk.soil) bk.e = 0.5 * k * kd * kd;
    log.push_back(bk);
    c.tsearch[i - 1] = 0.0f;
}

void apply_booking(const StructureView& s, StructureLoads& loads,
                   const ParticleContactSettings& set, ParticleContactResults& out,
                   const Booking& b) {
    if (b.type == BookingType::damping) {
        out.w_damping += b.a;
        return;
    }
    double* row = part_row(loads, b.part);
    switch (b.type) {
    case BookingType::penalty: {
        out.w_friction += b.a;
        out.w_damping += b.b;
        out.w_elastic += b.e;
        if (row != nullptr) {
            const int base = b.soil ? 6 : 9, force = b.soil ? 14 : 17;
            for (int a = 0; a < 3; ++a) {
                row[base + a] += b.j[a];
                if (set.dt > 0.0) row[force + a] += b.j[a] / set.dt;
            }
            row[12] += 1.0;
            row[13] = std::max(row[13], b.c);
        }
        blast_book(set, loads, b.face, b.d);
        if (loads.node_damping != nullptr) {
            std::int32_t nodes[kFaceNodesMax];
            const std::int32_t kind = oriented_nodes(s, b.face, nodes);
            double wts[kFaceNodesMax];
            contact_weights(kind, wts);
            for (int n = 0; n < kFaceKindNodes[kind]; ++n) {
                float* q = loads.node_damping + 3 * (std::int64_t{nodes[n]} - 1);
                for (int a = 0; a < 3; ++a)
                    q[a] = static_cast<float>(q[a] + wts[n] * b.fd[a]);
            }
        }
        break;
    }
    case BookingType::sphere:
        out.w_damping += b.a;
        out.w_elastic += b.b;
        if (row != nullptr) {
            const int base = b.soil ? 6 : 9;
            for (int a = 0; a < 3; ++a)
                row[base + a] += b.j[a];
            row[12] += 1.0;
            row[13] = std::max(row[13], b.c);
        }
        break;
    case BookingType::gas:
        blast_book(set, loads, b.face, b.a);
        if (row != nullptr) {
            const int base = b.soil ? 0 : 3;
            for (int a = 0; a < 3; ++a)
                row[base + a] += b.j[a];
            row[12] += 1.0;
        }
        break;
    default:
        break;
    }
    add_face_impulse(loads, b.face, b.j);
    ++out.contacts;
}

// The notes of particles_in_parallel applied in range order.
void apply_bookings(const StructureView& s, StructureLoads& loads,
                    const ParticleContactSettings& set, ParticleContactResults& out) {
    BookingLogs& L = booking_logs();
    for (std::int32_t k = 0; k < smp_range_slots(); ++k) {
        out.dt_contact = std::min(out.dt_contact, L.dt_min[k]);
        for (const Booking& b : L.log[k])
            apply_booking(s, loads, set, out, b);
    }
}

// The same for notes that carry their particle, applied in particle order whatever order the
// particles were visited in; a particle's own notes keep the order it made them in.
void apply_bookings_by_particle(const StructureView& s, StructureLoads& loads,
                                const ParticleContactSettings& set, ParticleContactResults& out) {
    BookingLogs& L = booking_logs();
    std::vector<BookingPlace>& places = L.places;
    places.clear();
    for (std::int32_t k = 0; k < smp_range_slots(); ++k) {
        out.dt_contact = std::min(out.dt_contact, L.dt_min[k]);
        const auto n = static_cast<std::int32_t>(L.log[k].size());
        for (std::int32_t e = 0; e < n; ++e)
            places.push_back({L.log[k][e].particle, k, e});
    }
    // One particle is visited on one range, so particle and index order its notes fully.
    std::sort(places.begin(), places.end(), [](const BookingPlace& a, const BookingPlace& b) {
        return a.particle != b.particle ? a.particle < b.particle : a.index < b.index;
    });
    for (const BookingPlace& q : places)
        apply_booking(s, loads, set, out, L.log[q.slot][q.index]);
}

} // namespace

std::int64_t particle_contact_workspace_size(int array, const ParticleView& p,
                                             const ParticleContactDomain& domain,
                                             const StructureView& s,
                                             const ParticleContactSettings& set) {
    const std::int64_t faces = std::max(1, domain.face_count);
    const std::int64_t cells = std::int64_t{std::max(1, set.particle_cells[0])} *
                               std::max(1, set.particle_cells[1]) *
                               std::max(1, set.particle_cells[2]);
    switch (array) {
    case 0:
        return faces + 1;
    case 1:
        return kBucketEntriesPerFace * faces;
    case 2:
        return 6 * faces;
    case 3:
        return std::max<std::int64_t>(1, p.n_gas());
    case 4:
        return cells + 1;
    case 5:
        return std::max<std::int64_t>(1, p.n_gas());
    case 6:
        return 3 * std::max<std::int64_t>(1, p.n_gas());
    case 7:
        return 3 * std::max<std::int64_t>(1, s.face_count);
    case 8:
        return std::max<std::int64_t>(1, p.n_gas());
    case 9:
        // Twice the domain's faces, so that few share a slot.
        return static_cast<std::int64_t>(
            std::bit_ceil(2 * static_cast<std::uint64_t>(std::max(1, domain.face_count))));
    default:
        return 0;
    }
}

void pdomain_penalty_contact(const ParticleView& p, const ParticleContactView& c,
                             const ParticleContactDomain& domain, const StructureView& s,
                             StructureLoads& loads, const ParticleContactSettings& set,
                             ParticleContactWorkspace& w, ParticleContactResults& out) {
    ++w.face_start_call; // the nodes may have moved since the last call
    out.contacts = 0;
    if (set.ctype == 1) return;
    if (!set.powder_burn) out.dt_contact = 1.0e20;
    w.face_grid = false;
    if (set.t > set.t_off) return;
    for (std::int32_t k = 1; k <= loads.part_count; ++k)
        std::fill_n(part_row(loads, k) + 13, 7, 0.0);
    const double dt_mid = 0.5 * (set.dt_prev + set.dt);
    out.dt_mid = dt_mid;
    if (domain.face_count == 0) return;
    if (loads.node_damping != nullptr) {
        // The work of last cycle's damping forces, each cleared once read.
        double sum = 0.0;
        for (std::int32_t k = 1; k <= s.node_count; ++k) {
            float* q = loads.node_damping + 3 * (std::int64_t{k} - 1);
            const double* u = at3(s.node_velo, k);
            sum += q[0] * u[0] + q[1] * u[1] + q[2] * u[2];
            q[0] = q[1] = q[2] = 0.0f;
        }
        out.w_damping -= set.dt * sum;
    }
    double vp = 0.0, vn = 0.0;
    if (!soil_contact_start(p, domain, s, loads, set, w, false, vp, vn)) return;
    const double margin_m = 1.5 * set.dt_prev * (vn + vp);
    const double spare = set.dt_prev * (vn + vp);
    const bool start = set.t <= set.t_start;
    // How far a particle moved is read before its old position is overwritten, and only by a
    // particle that searches. The loop's arrays and numbers are held in its own names, so that
    // its stores do not make it read them again at every particle.
    const std::int32_t n_search = sort_out_searchers(
        p.n_gas() + 1, p.n_tot(), [&](std::int32_t i0, std::int32_t i1, std::int32_t* out) {
            const float* const xs = p.coord;
            float* const olds = c.old_coord;
            float* const budgets = c.tsearch;
            float* const etas = c.eta;
            const std::int32_t* const leak = p.leak;
            const std::int32_t* const active = p.active;
            const double budget_floor = spare, take = margin_m;
            std::int32_t m = 0;
            for (std::int32_t i = i0; i <= i1; ++i) {
                const std::int64_t q = std::int64_t{i} - 1;
                if (leak != nullptr && leak[q] == 1) continue;
                if (active != nullptr && active[q] == 0) continue;
                const float t = budgets[q];
                if (!(t > budget_floor)) {
                    out[m++] = i;
                    continue;
                }
                double x[3];
                read3(xs, kParticleCoordStride, i, x);
                write3(olds, 4, i, x);
                budgets[q] = static_cast<float>(t - take);
                // Written only where it is not +0 already, so that its words stay clean.
                if (std::bit_cast<std::uint32_t>(etas[q]) != 0u) etas[q] = 0.0f;
            }
            return m;
        });
    const std::int32_t* const searchers = booking_logs().searchers.data();
    particles_in_parallel(
        1, n_search, [&](std::int32_t n, std::vector<Booking>& log, double& dt_contact) {
            const std::int32_t i = searchers[n - 1];
            double x[3], v[3];
            read3(p.coord, kParticleCoordStride, i, x);
            read3(p.velo, kParticleVeloStride, i, v);
            const double moved = start ? 0.0 : travel(c, i, x);
            write3(c.old_coord, 4, i, x);
            const double r = p.rad[i - 1], speed = norm3(v);
            double d_min = 1.0e10, e0 = 0.0, e1 = 0.0, n_prev[3] = {};
            PenaltyHit hit;
            const std::int32_t f0 = c.cflg2[i - 1];
            if (f0 != 0 && s.face_ext[f0 - 1] != 0) {
                float* fdp = c.cont_fdp + 3 * (std::int64_t{i} - 1);
                Booking damping;
                damping.a = set.dt * 0.5 * (v[0] * fdp[0] + v[1] * fdp[1] + v[2] * fdp[2]);
                log.push_back(damping);
                fdp[0] = fdp[1] = fdp[2] = 0.0f;
                double w0 = 0.0, d0 = 0.0;
                penalty_face_test(s, c, w, i, f0, x, v,
                                  2.5 * set.dt_prev * (s.face_vmax[f0 - 1] + speed), 0.0, d_min,
                                  hit, w0, d0);
                if (hit.found) {
                    penalty_force(p, c, s, set, i, v, hit, dt_mid, log, dt_contact);
                    return;
                }
                c.cflg2[i - 1] = 0;
                e0 = 1.5 * w0 + 0.1 * std::max(d0 == kProjectionFailed ? 0.0 : -d0, 0.0);
                std::copy_n(at3(s.face_norm, f0), 3, n_prev);
                if (set.margin && set.penalty_contacts > 0 && s.csup_npene != nullptr) {
                    std::int32_t nodes[kFaceNodesMax];
                    const std::int32_t kind = oriented_nodes(s, f0, nodes);
                    for (int j = 0; j < kFaceKindNodes[kind]; ++j)
                        e1 = std::max(e1, 1.5 * s.csup_npene[5 * (std::int64_t{nodes[j]} - 1)]);
                }
            }
            const bool had_previous = f0 != 0;
            d_min = 1.0e10;
            const double o = std::max(0.0, outside_box(w.face_box, x, 0.0));
            if (o > 0.0) {
                c.tsearch[i - 1] = static_cast<float>(std::min(d_min, o) - margin_m);
                c.eta[i - 1] = 0.0f;
                return;
            }
            const Block b = search_block(w, x, v, set.dt_prev, 0.0);
            block_faces(w, b, [&](std::int32_t q) {
                const std::int32_t f = domain.faces[q - 1];
                const double* nf = at3(s.face_norm, f);
                const double a = vec_dot(nf, n_prev);
                if (a <= -0.2 && !set.margin) return true;
                const double vmax = s.face_vmax[f - 1];
                double cm = start ? 0.01 * r + (vmax + speed) * 1.1 * set.dt_prev
                                  : vmax * 1.1 * set.dt_prev + moved + 0.01 * r;
                const double* cf = at3(s.face_center, f);
                const double dx[3] = {x[0] - cf[0], x[1] - cf[1], x[2] - cf[2]};
                const double plane = std::abs(vec_dot(dx, nf));
                double g = s.face_padding[f - 1] + cm - plane + e0;
                if (a < -0.5 && set.margin) {
                    g += e1 + 0.05 * r;
                    cm += e1 + 0.05 * r;
                }
                if (start || had_previous) g += 0.01 * r + c.eta[i - 1];
                if (g > 0.0) {
                    double wq = 0.0, dq = 0.0;
                    penalty_face_test(s, c, w, i, f, x, v, cm, e0, d_min, hit, wq, dq);
                } else {
                    d_min = std::min(d_min, plane - s.face_padding[f - 1]);
                }
                return !hit.found;
            });
            if (hit.found) {
                penalty_force(p, c, s, set, i, v, hit, dt_mid, log, dt_contact);
            } else {
                c.tsearch[i - 1] = static_cast<float>(std::min(d_min, b.distance) - margin_m);
                c.eta[i - 1] = 0.0f;
            }
        });
    apply_bookings(s, loads, set, out);
}

void pdomain_sphere_contact(const ParticleView& p, const ParticleContactView& c,
                            const ParticleContactDomain& domain, const StructureView& s,
                            StructureLoads& loads, const ParticleContactSettings& set,
                            ParticleContactWorkspace& w, ParticleContactResults& out) {
    out.contacts = 0;
    out.dt_contact = 1.0e20;
    w.face_grid = false;
    for (std::int32_t k = 1; k <= loads.part_count; ++k)
        part_row(loads, k)[13] = 0.0;
    const double dt_mid = 0.5 * (set.dt_prev + set.dt);
    out.dt_mid = dt_mid;
    const bool start = set.t <= set.t_start;
    if (start)
        for (std::int32_t i = p.n_dp() + 1; i <= p.n_tot(); ++i)
            c.crad[i - 1] = 0.5f * p.rad[i - 1];
    double vp = 0.0, vn = 0.0;
    if (!soil_contact_start(p, domain, s, loads, set, w, true, vp, vn)) return;
    const double k_area = std::abs(set.stiffness) * kPi;
    struct Hit {
        std::int32_t face, part;
        double normal[3], delta, wq, un;
    };
    particles_in_parallel(
        p.n_gas() + 1, p.n_tot(),
        [&](std::int32_t i, std::vector<Booking>& log, double& dt_contact) {
            Hit hits[kSphereContactsMax];
            double x[3], v[3];
            read3(p.coord, kParticleCoordStride, i, x);
            read3(p.velo, kParticleVeloStride, i, v);
            const double moved = start ? 0.0 : travel(c, i, x);
            write3(c.old_coord, 4, i, x);
            // The dashpot's impulse of the cycle before met the velocity the particle had before
            // it and the one it has now: the second half of its work is booked with the new one.
            float* jd = c.cont_fdp + 3 * (std::int64_t{i} - 1);
            if (jd[0] != 0.0f || jd[1] != 0.0f || jd[2] != 0.0f) {
                Booking later;
                later.a = -0.5 * (jd[0] * v[0] + jd[1] * v[1] + jd[2] * v[2]);
                log.push_back(later);
                jd[0] = jd[1] = jd[2] = 0.0f;
            }
            if (p.leak != nullptr && p.leak[i - 1] == 1) return;
            if (p.active != nullptr && p.active[i - 1] == 0) return;
            const double speed = norm3(v);
            const double budget =
                c.tsearch[i - 1] - 1.1 * (std::max(set.dt * vp, moved) + set.dt_prev * vn);
            c.tsearch[i - 1] = static_cast<float>(budget);
            if (budget > 0.0) return;
            const double m = p.mass[i - 1], r = p.rad[i - 1];
            double rho = c.crad[i - 1], grow = 0.0;
            bool fitting = false;
            if (rho < 0.0) {
                rho = -rho;
                fitting = true;
            } else if (i <= p.n_dp() && rho < 0.5 * r) {
                grow = 1.0e-4 * (r - rho);
                rho += grow;
            }
            // The faces came over the step just taken: after a longer one (the first step, before
            // any contact bound its length) an overlap of 1.5 v_n dt would miss them.
            const double cm = 0.001 * r + 1.5 * vn * std::max(set.dt, set.dt_prev) + grow +
                              c.eta[i - 1] + std::max(1.5 * moved, 1.5 * set.dt * speed);
            const double k = k_area * r * r;
            if (k > 0.0) dt_contact = std::min(dt_contact, 0.5 * std::sqrt(m / k));
            const double o = std::max(0.0, outside_box(w.face_box, x, rho));
            if (o > 0.0) {
                c.tsearch[i - 1] = static_cast<float>(o);
                c.eta[i - 1] = 0.0f;
                c.crad[i - 1] = static_cast<float>(rho);
                return;
            }
            const Block b = search_block(w, x, v, set.dt_prev, rho);
            double nearest = 1.0e10;
            std::int32_t held = 0;
            // The face nearest the sphere among those the projection could not reach.
            struct {
                std::int32_t face = 0, kind = 0, nodes[kFaceNodesMax] = {};
                double delta = 0.0, normal[3] = {}, shape[kFaceNodesMax] = {};
            } near;
            block_faces(w, b, [&](std::int32_t q) {
                const std::int32_t f = domain.faces[q - 1];
                if (s.face_ext[f - 1] == 0) return true;
                std::int32_t nodes[kFaceNodesMax];
                const std::int32_t kind = oriented_nodes(s, f, nodes);
                FaceProjection pr;
                face_sphere_projection(s.node_coord, x, nodes, kind, rho, pr);
                if (pr.flat) return true;
                if (pr.d == kProjectionFailed) {
                    // Out of the projection's reach is not out of the sphere's: without this the
                    // particle, having found no distance, went unsearched for a whole search
                    // block, through faces it came to within a step.
                    const double ball = face_ball_gap(s, nodes, kFaceKindNodes[kind], x) - rho;
                    nearest = std::min(nearest, ball);
                    if (ball < 0.0 && !start && !fitting) {
                        FaceNearest fn;
                        face_nearest(s, nodes, kind, x, fn);
                        if (fn.in_front && fn.distance < rho - near.delta) {
                            near.face = f;
                            near.kind = kind;
                            near.delta = rho - fn.distance;
                            std::copy_n(nodes, kFaceNodesMax, near.nodes);
                            std::copy_n(fn.direction, 3, near.normal);
                            std::copy_n(fn.shape, kFaceNodesMax, near.shape);
                        }
                    }
                    return true;
                }
                const double gap = std::sqrt(pr.d * pr.d + pr.outside * pr.outside);
                const double delta = pr.d > 0.0 ? rho - gap : rho - gap - 2.0 * pr.d;
                if ((start || fitting) && delta > 0.0 && delta < rho) {
                    rho -= delta;
                    nearest = 0.0;
                } else if (delta > 0.0 && delta <= cm && rho > pr.outside) {
                    if (held < kSphereContactsMax) {
                        double uf[3];
                        face_velocity(s, nodes, kFaceKindNodes[kind], pr.shape, false, uf);
                        Hit& h = hits[held++];
                        h.face = f;
                        h.part = s.face_part != nullptr ? s.face_part[f - 1] : 0;
                        std::copy_n(pr.normal, 3, h.normal);
                        h.delta = delta;
                        const double rel[3] = {uf[0] - v[0], uf[1] - v[1], uf[2] - v[2]};
                        h.wq = vec_dot(rel, pr.normal);
                        h.un = vec_dot(uf, pr.normal);
                    }
                } else {
                    nearest = std::min(nearest, std::abs(delta));
                }
                return true;
            });
            // A sphere bigger than the faces of a curved structure may overlap it where no
            // face's normal passes through its centre (the foot points lie far beyond every
            // face): it then touches the nearest face where that face is nearest, with no
            // other contact to share with. Only then: where a face took the sphere by its
            // normal, nothing changes.
            if (held == 0 && near.face != 0 && near.delta <= cm) {
                double uf[3];
                face_velocity(s, near.nodes, kFaceKindNodes[near.kind], near.shape, false, uf);
                Hit& h = hits[held++];
                h.face = near.face;
                h.part = s.face_part != nullptr ? s.face_part[near.face - 1] : 0;
                std::copy_n(near.normal, 3, h.normal);
                h.delta = near.delta;
                const double rel[3] = {uf[0] - v[0], uf[1] - v[1], uf[2] - v[2]};
                h.wq = vec_dot(rel, h.normal);
                h.un = vec_dot(uf, h.normal);
            }
            c.crad[i - 1] = static_cast<float>(rho);
            if (held == 0) {
                c.tsearch[i - 1] = static_cast<float>(std::min(nearest, b.distance));
                c.eta[i - 1] = 0.0f;
                return;
            }
            double delta_max = 0.0, sum = 0.0;
            for (std::int32_t q = 0; q < held; ++q) {
                delta_max = std::max(delta_max, hits[q].delta);
                sum += hits[q].delta;
            }
            const double damping = 0.5 * std::sqrt(m * k);
            const bool soil = i <= p.n_dp();
            float* pf = p.force + kParticleForceStride * (std::int64_t{i} - 1);
            double impulse[3] = {};
            for (std::int32_t q = 0; q < held; ++q) {
                const Hit& h = hits[q];
                const double spring = k * delta_max * h.delta / sum;
                Booking bk;
                bk.type = BookingType::sphere;
                bk.face = h.face;
                bk.part = h.part;
                bk.soil = soil;
                bk.c = std::abs(h.delta);
                // The faces share the dashpot as they share the spring: each its own in full
                // made n faces damp n times as hard, and from about three faces on the dashpot
                // threw the particle back faster than it came. One face keeps it in full.
                // Its work over the step (the spring's energy is given back): on the face with
                // the face's velocity now, on the particle with the mean of the velocity it comes
                // with and the one it leaves with, whose half is booked once that is known, in
                // the next call. In a hard impact the particle turns within a step or two: the
                // work taken with the incoming velocity alone was far more than the dashpot took.
                // A contact only pushes: the dashpot of a particle moving off may cancel the
                // spring, never outweigh it. Else a particle held at the edge of its contact
                // (the SPH coordinate smoothing moves it back in while it moves away) towed the
                // structure along with it.
                const double dashpot = std::max(damping * (h.delta / sum) * h.wq, -spring);
                const double jq = dashpot * dt_mid;
                bk.a = jq * (h.un - 0.5 * vec_dot(v, h.normal));
                bk.b = soil ? 0.5 * spring * h.delta : 0.0;
                for (int a = 0; a < 3; ++a) {
                    const double fq = -spring * h.normal[a] - dashpot * h.normal[a];
                    bk.j[a] = fq * dt_mid;
                    pf[a] = static_cast<float>(pf[a] - fq);
                    impulse[a] += jq * h.normal[a];
                }
                log.push_back(bk);
            }
            for (int a = 0; a < 3; ++a)
                jd[a] = static_cast<float>(impulse[a]);
            c.tsearch[i - 1] = 0.0f;
            c.eta[i - 1] = static_cast<float>(delta_max);
        });
    apply_bookings(s, loads, set, out);
}

void pdomain_structure_contact_before(const ParticleView& p, const ParticleContactView& c,
                                      const ParticleContactDomain& domain, const StructureView& s,
                                      StructureLoads& loads, const ParticleContactSettings& set,
                                      ParticleContactWorkspace& w, ParticleContactResults& out) {
    if (set.ctype == 1 && !set.gpu)
        pdomain_sphere_contact(p, c, domain, s, loads, set, w, out);
    else
        pdomain_penalty_contact(p, c, domain, s, loads, set, w, out);
}

namespace {

// The contact a gas particle holds during one pass.
struct GasHit {
    bool found = false;
    std::int32_t face = 0, part = 0;
    double normal[3] = {}, depth = 0.0, vn = 0.0;
};

struct GasSearch {
    const StructureView& s;
    const ParticleContactSettings& set;
    std::int32_t* list;       // the particle's NearFaceList
    const std::int32_t* prev; // its list of the cycle before
    std::int32_t count = 0;
    double margin = 0.0;
    double d_min = 1.0e10;
    double deepest = 0.0; // P of the pass
    GasHit hit;
    const ParticleContactWorkspace& w;
};

// A face a gas particle is tested against, set up for its projection.
struct GasFace {
    std::int32_t f = 0, kind = 0;
    std::int32_t nodes[kFaceNodesMax];
    bool reversed = false, have_cv = false;
    double cv[3]; // the corners' mean velocity once read
    double back_tol = 0.0;
    const FaceStart* start = nullptr; // with the nodes in the face's own order only
    OffsetFace projection() const { return {nodes, kind, reversed, back_tol, nullptr, start}; }
};

// false: an internal face, never tested.
bool gas_face_prepare(const GasSearch& g, std::int32_t f, const double* x, const double* v,
                      double back, GasFace& q) {
    const StructureView& s = g.s;
    if (s.face_ext[f - 1] == 0) return false;
    q.f = f;
    q.kind = oriented_nodes(s, f, q.nodes);
    q.have_cv = false;
    q.reversed = false;
    if (s.face_shell != nullptr && s.face_shell[f - 1] != 0) {
        corner_mean(s, q.nodes, s.node_velo, q.cv);
        q.have_cv = true;
        double cx[3];
        corner_mean(s, q.nodes, s.node_coord, cx);
        const double* nf = at3(s.face_norm, f);
        const double dx[3] = {x[0] - cx[0], x[1] - cx[1], x[2] - cx[2]};
        const double dv[3] = {v[0] - q.cv[0], v[1] - q.cv[1], v[2] - q.cv[2]};
        const double big_r = vec_dot(nf, dx), big_s = vec_dot(nf, dv);
        if (big_r > 0.0 && big_s > 0.0 && big_r - big_s * g.set.dt < 0.0) {
            element_nodes_reverse(q.nodes, q.kind);
            q.reversed = true;
        }
    }
    q.back_tol = 0.001 * std::sqrt(std::max(0.0, s.face_area[f - 1])) + back;
    q.start = q.reversed ? nullptr : face_start(s, g.w, f, q.nodes, q.kind);
    return true;
}

// What the particle makes of its projection onto the face.
void gas_face_answer(GasSearch& g, GasFace& q, const FaceProjection& pr, const double* v) {
    const StructureView& s = g.s;
    const std::int32_t f = q.f;
    if (pr.flat || pr.d == kProjectionFailed) return;
    const double kd = std::abs(pr.cosine) * pr.d;
    const double reach = std::min(pr.height, std::sqrt(pr.outside * pr.outside + kd * kd));
    g.d_min = std::min(g.d_min, reach);
    if (!pr.contact && g.margin <= reach) return;
    g.count = std::min(g.count + 1, kNearFaces);
    std::int32_t& entry = g.list[g.count - 1];
    entry = kd > 0.0 ? f : -f;
    if (!(pr.contact && kd <= 0.0 && kd < g.deepest)) return;
    bool accepted = false;
    for (int k = 0; k < kNearFaces && !accepted; ++k)
        accepted = g.prev[k] == f || g.prev[k] == -f;
    // The corners' mean velocity, read only where it is used.
    if (!q.have_cv) corner_mean(s, q.nodes, s.node_velo, q.cv);
    q.have_cv = true;
    const double* cv = q.cv;
    const double rel[3] = {v[0] - cv[0], v[1] - cv[1], v[2] - cv[2]};
    if (!accepted && !(4.0 * g.set.dt * norm3(rel) > pr.height)) return;
    double uf[3];
    face_velocity(s, q.nodes, kFaceKindNodes[q.kind], pr.shape, true, uf);
    const double ur[3] = {v[0] - uf[0], v[1] - uf[1], v[2] - uf[2]};
    const double vn = vec_dot(ur, pr.normal);
    if (!(vn < 0.0)) return;
    g.hit.found = true;
    g.hit.face = f;
    g.hit.part = s.face_part != nullptr ? s.face_part[f - 1] : 0;
    std::copy_n(pr.normal, 3, g.hit.normal);
    g.hit.depth = kd;
    g.hit.vn = vn;
    g.deepest = kd;
    entry = f;
}

void gas_face_test(GasSearch& g, std::int32_t f, const double* x, const double* v, double back) {
    GasFace q;
    if (!gas_face_prepare(g, f, x, v, back, q)) return;
    ProjectionRoom<1> room;
    FaceProjection& pr = *room.answers();
    face_offset_projection(g.s.node_coord, x, g.s.node_norm, q.nodes, q.kind, q.reversed,
                           q.back_tol, g.margin, at3(g.s.face_center, f), true, pr, q.start);
    gas_face_answer(g, q, pr, v);
}

// The faces of a particle's first pass, projected two at a time and answered in the order
// they came in (each projection depends on its face alone).
struct GasFacePairs {
    GasFace face[2];
    bool waiting = false;
    void add(GasSearch& g, std::int32_t f, const double* x, const double* v, double back) {
        GasFace& q = face[waiting ? 1 : 0];
        if (!gas_face_prepare(g, f, x, v, back, q)) return;
        if (!waiting) {
            waiting = true;
            return;
        }
        waiting = false;
        OffsetFace of[2] = {face[0].projection(), face[1].projection()};
        for (int k = 0; k < 2; ++k)
            of[k].centre = at3(g.s.face_center, face[k].f);
        ProjectionRoom<2> room;
        FaceProjection* pr = room.answers();
        face_offset_projection_pair(g.s.node_coord, x, g.s.node_norm, of, g.margin, true, pr);
        gas_face_answer(g, face[0], pr[0], v);
        gas_face_answer(g, face[1], pr[1], v);
    }
    void finish(GasSearch& g, const double* x, const double* v) {
        if (!waiting) return;
        waiting = false;
        GasFace& q = face[0];
        ProjectionRoom<1> room;
        FaceProjection& pr = *room.answers();
        face_offset_projection(g.s.node_coord, x, g.s.node_norm, q.nodes, q.kind, q.reversed,
                               q.back_tol, g.margin, at3(g.s.face_center, q.f), true, pr, q.start);
        gas_face_answer(g, q, pr, v);
    }
};

// A gas particle that met a face in its first pass: what its answer and second pass need.
struct GasHitter {
    std::int32_t particle = 0, count = 0;
    std::int32_t prev[kNearFaces]; // its list of the cycle before
    GasHit hit;
    double d_min = 0.0, distance = 0.0, bound = 0.0;
};

// The hitters of each range of the first pass, and all of them in range order.
struct GasHitLogs {
    std::vector<GasHitter> hits[kSmpMaxRanges];
    std::vector<GasHitter> hitters;
};
GasHitLogs& gas_hit_logs() {
    static GasHitLogs g;
    return g;
}

struct ParticleGrid {
    double lo[3], edge[3];
    std::int32_t n[3];
    double h = 0.0;
    std::int32_t cell(int a, double x) const {
        const double q = std::trunc((x - lo[a]) / edge[a]);
        return static_cast<std::int32_t>(std::clamp(q, 0.0, double(n[a] - 1))) + 1;
    }
};

} // namespace

void pdomain_impulse_contact(const ParticleView& p, const ParticleContactView& c,
                             const ParticleContactDomain& domain, const StructureView& s,
                             StructureLoads& loads, const ParticleContactSettings& set,
                             ParticleContactWorkspace& w, ParticleContactResults& out) {
    ++w.face_start_call; // the nodes may have moved since the last call
    // With contact type 1 only the GPU path hands the gas contact over elsewhere.
    if (set.ctype == 1 && set.gpu) return;
    if (set.t > set.t_off) return;
    const double limit = set.speed_limit2 != 0.0 ? set.speed_limit2 : 1.0e20;
    const std::int32_t n_gas = p.n_gas();
    // Speeds capped, the removed energy into the particle's heat; the largest squared speed
    // left.
    const double s_max = largest_on_threads(n_gas, [&](std::int64_t n) {
        if (p.leak != nullptr && p.leak[n] == 1) return 0.0;
        float* v = p.velo + kParticleVeloStride * n;
        const double sq = double{v[0]} * v[0] + double{v[1]} * v[1] + double{v[2]} * v[2];
        if (sq > limit) {
            const double f = std::sqrt(limit / sq);
            for (int a = 0; a < 3; ++a)
                v[a] = static_cast<float>(v[a] * f);
            p.eint[n] = static_cast<float>(p.eint[n] + 0.5 * p.mass[n] * (sq - limit));
        }
        return double{v[0]} * v[0] + double{v[1]} * v[1] + double{v[2]} * v[2];
    });
    if (set.gpu && domain.face_count == 0) return;
    if (!w.face_grid || n_gas == 0 || domain.face_count == 0) {
        pdomain_impulse_release(p, s, loads, set, w, out);
        return;
    }
    // Particle grid of the gas in play.
    ParticleGrid pg{};
    {
        const double* bx = set.particle_box;
        const double ext = std::max({bx[3] - bx[0], bx[4] - bx[1], bx[5] - bx[2]});
        for (int a = 0; a < 3; ++a) {
            pg.n[a] = std::max(1, set.particle_cells[a]);
            pg.lo[a] = bx[a] - 0.001 * ext;
            const double hi = bx[a + 3] + 0.001 * ext;
            pg.edge[a] = (hi - pg.lo[a]) / pg.n[a];
            if (!(pg.edge[a] > 0.0)) pg.edge[a] = 1.0;
            pg.h = std::max(pg.h, pg.edge[a]);
        }
    }
    const std::int32_t cells = pg.n[0] * pg.n[1] * pg.n[2];
    const auto cell_of = [&](std::int32_t i) -> std::int32_t {
        if (p.leak != nullptr && p.leak[i - 1] != 0) return 0;
        const float* q = p.coord + kParticleCoordStride * (std::int64_t{i} - 1);
        std::int32_t id[3];
        for (int a = 0; a < 3; ++a) {
            const double t = std::trunc((q[a] - pg.lo[a]) / pg.edge[a]);
            if (!(t >= 0.0 && t < pg.n[a])) return 0;
            id[a] = static_cast<std::int32_t>(t) + 1;
        }
        return id[0] + pg.n[0] * ((id[1] - 1) + pg.n[1] * (id[2] - 1));
    };
    // Every gas particle bucketed in its cell, for the neighbourhoods of the answers: only a
    // cycle in which a particle meets a face needs it. The cells are found on the threads,
    // then counted and placed in particle order.
    std::int32_t* const cell_no = w.particle_cell;
    const auto bucket_all = [&] {
        std::fill(w.cell_pointers, w.cell_pointers + cells + 1, 0);
        smp_for(n_gas, kParticleGrain, [&](std::int64_t first, std::int64_t end, std::int32_t) {
            for (std::int64_t n = first; n < end; ++n)
                cell_no[n] = cell_of(static_cast<std::int32_t>(n) + 1);
        });
        for (std::int32_t i = 1; i <= n_gas; ++i)
            if (const std::int32_t cc = cell_no[i - 1]) ++w.cell_pointers[cc - 1];
        for (std::int32_t cc = 1; cc < cells; ++cc)
            w.cell_pointers[cc] += w.cell_pointers[cc - 1];
        const std::int32_t bucketed = w.cell_pointers[cells - 1];
        for (std::int32_t i = 1; i <= n_gas; ++i)
            if (const std::int32_t cc = cell_no[i - 1])
                w.cell_entries[--w.cell_pointers[cc - 1]] = i;
        w.cell_pointers[cells] = bucketed;
        for (std::int32_t cc = 0; cc <= cells; ++cc)
            ++w.cell_pointers[cc];
    };

    const double vp = std::sqrt(s_max);
    const double vn = domain_node_speed(domain, s, true, true);
    const double reach = set.dt_prev * (vp + vn);
    const double margin = 1.1 * reach * (set.margin ? 2.0 : 1.0);

    const auto respond = [&](std::int32_t i, double* x, double* v, const GasHit& hit,
                             std::vector<Booking>& log) {
        const double* n = hit.normal;
        double q = pg.h / 2.0;
        std::int32_t own[3];
        for (int a = 0; a < 3; ++a)
            own[a] = pg.cell(a, x[a]);
        const std::int32_t oc = own[0] + pg.n[0] * ((own[1] - 1) + pg.n[1] * (own[2] - 1));
        const std::int32_t population = w.cell_pointers[oc] - w.cell_pointers[oc - 1];
        if (population > 200) q *= std::cbrt(200.0 / population);
        std::int32_t lo[3], hi[3];
        for (int a = 0; a < 3; ++a) {
            lo[a] = pg.cell(a, x[a] - q);
            hi[a] = pg.cell(a, x[a] + q);
        }
        double sum[3] = {v[0], v[1], v[2]};
        std::int32_t count = 1;
        for (std::int32_t a = lo[0]; a <= hi[0] && count <= 200; ++a)
            for (std::int32_t b = lo[1]; b <= hi[1] && count <= 200; ++b)
                for (std::int32_t e = lo[2]; e <= hi[2] && count <= 200; ++e) {
                    const std::int32_t cc = a + pg.n[0] * ((b - 1) + pg.n[1] * (e - 1));
                    for (std::int32_t k = w.cell_pointers[cc - 1]; k < w.cell_pointers[cc]; ++k) {
                        const std::int32_t j = w.cell_entries[k - 1];
                        if (j == i) continue;
                        double xj[3];
                        read3(p.coord, kParticleCoordStride, j, xj);
                        const double dx[3] = {xj[0] - x[0], xj[1] - x[1], xj[2] - x[2]};
                        if (norm3(dx) > pg.h || !(vec_dot(dx, n) > 0.0)) continue;
                        const float* vj = p.velo + kParticleVeloStride * (std::int64_t{j} - 1);
                        for (int z = 0; z < 3; ++z)
                            sum[z] += vj[z];
                        ++count;
                    }
                }
        double mean[3] = {sum[0] / count, sum[1] / count, sum[2] / count};
        if (p.tdet != nullptr && set.t < p.tdet[i - 1]) mean[0] = mean[1] = mean[2] = 0.0;
        const double a = vec_dot(mean, n), vn_rel = hit.vn;
        const double d = std::min(vn_rel / 2.0, vn_rel - std::min(a, 0.0) / 2.0);
        const double m = p.mass[i - 1];
        for (int z = 0; z < 3; ++z) {
            v[z] -= 2.0 * d * n[z];
            x[z] -= hit.depth * n[z];
        }
        const float e = static_cast<float>(p.eint[i - 1] + 2.0 * m * d * (vn_rel - d));
        p.eint[i - 1] = std::max(0.0f, e);
        write3(c.old_coord, 4, i, x);
        write3(w.coord2, 3, i, x);
        write3(w.velo2, 3, i, v);
        Booking bk;
        bk.type = BookingType::gas;
        bk.face = hit.face;
        bk.part = hit.part;
        bk.soil = i <= p.n_air;
        bk.a = 2.0 * m * d;
        for (int z = 0; z < 3; ++z)
            bk.j[z] = bk.a * n[z];
        bk.particle = i;
        log.push_back(bk);
        c.tsearch[i - 1] = 0.0f;
    };

    // A particle that skips its search keeps no near faces; only a search needs the old list.
    // The skips are answered here in particle order, streaming through the particle arrays;
    // a searcher's cell is noted for the order of the search.
    const auto bound_of = [&](std::int32_t i, const double* x) {
        return (set.dt_prev * vn + 1.2 * travel(c, i, x)) * (set.margin ? 1.5 : 1.0);
    };
    BookingLogs& L = booking_logs();
    // The loop's arrays and numbers are held in its own names, so that its stores (the list
    // marks are bytes, which may alias anything) do not make it read them again at every
    // particle.
    const std::int32_t n_search = sort_out_searchers(
        1, n_gas, [&](std::int32_t i0, std::int32_t i1, std::int32_t* out) {
            const float* const xs = p.coord;
            float* const olds = c.old_coord;
            float* const budgets = c.tsearch;
            std::int32_t* const lists = c.nearface;
            std::uint8_t* const empty = w.near_empty;
            std::int32_t* const cells_of = cell_no;
            const std::int32_t* const leak = p.leak;
            double box[6];
            std::copy_n(w.face_box, 6, box);
            const double within = reach, base = set.dt_prev * vn, wide = set.margin ? 1.5 : 1.0;
            // The travels of a block of particles first, their roots two at a time.
            constexpr std::int32_t kBlock = 64;
            alignas(16) double moved[kBlock + 1];
            std::int32_t m = 0;
            for (std::int32_t b = i0; b <= i1; b += kBlock) {
                const std::int32_t len = std::min(kBlock, i1 - b + 1);
                for (std::int32_t j = 0; j < len; ++j) {
                    const std::int64_t q = std::int64_t{b} + j - 1;
                    const float* x = xs + kParticleCoordStride * q;
                    const float* o = olds + 4 * q;
                    const double d[3] = {double{x[0]} - o[0], double{x[1]} - o[1],
                                         double{x[2]} - o[2]};
                    moved[j] = vec_dot(d, d);
                }
                moved[len] = 0.0;
                for (std::int32_t j = 0; j < len; j += 2) {
                    const Lanes<2> root = lanes_sqrt<2>(Lanes<2>{moved[j], moved[j + 1]});
                    moved[j] = root[0];
                    moved[j + 1] = root[1];
                }
                for (std::int32_t j = 0; j < len; ++j) {
                    const std::int32_t i = b + j;
                    const std::int64_t q = std::int64_t{i} - 1;
                    double x[3];
                    read3(xs, kParticleCoordStride, i, x);
                    if (leak != nullptr && leak[q] != 0) {
                        write3(olds, 4, i, x);
                        continue;
                    }
                    const float t = budgets[q];
                    const bool spent = t > within;
                    const double o = spent ? 0.0 : std::max(0.0, outside_box(box, x, 0.0) - within);
                    if (!spent && !(o > 0.0)) {
                        cells_of[q] = cell_of(i);
                        out[m++] = i;
                        continue;
                    }
                    const double bound = (base + 1.2 * moved[j]) * wide;
                    write3(olds, 4, i, x);
                    // A list is filled from its front, so an empty one needs no clearing.
                    if (empty[q] == 0) {
                        std::int32_t* list = lists + kNearFaces * q;
                        if (list[0] != 0) std::fill_n(list, kNearFaces, 0);
                        empty[q] = 1;
                    }
                    budgets[q] = static_cast<float>((spent ? double{t} : o) - bound);
                }
            }
            return m;
        });

    // The searchers visited cell by cell, so that neighbours meet the same faces while they are
    // in the cache, those outside the grid behind them; as no result depends on another
    // particle's, the order is the cache's alone.
    const auto key = [&](std::int32_t i) {
        const std::int32_t cc = cell_no[i - 1];
        return cc == 0 ? cells : cc - 1;
    };
    if (std::int64_t{n_search} * 16 < cells) {
        // Few searchers: sorted by their cells, not counted over all of them.
        std::sort(L.searchers.begin(), L.searchers.end(), [&](std::int32_t a, std::int32_t b) {
            const std::int32_t ka = key(a), kb = key(b);
            return ka != kb ? ka < kb : a < b;
        });
    } else {
        std::vector<std::int32_t>& sorted = L.found[0];
        sorted.resize(static_cast<std::size_t>(n_search));
        std::fill(w.cell_pointers, w.cell_pointers + cells + 1, 0);
        for (const std::int32_t i : L.searchers)
            ++w.cell_pointers[key(i)];
        std::int32_t at = 0;
        for (std::int32_t cc = 0; cc <= cells; ++cc) {
            const std::int32_t here = w.cell_pointers[cc];
            w.cell_pointers[cc] = at;
            at += here;
        }
        for (const std::int32_t i : L.searchers)
            sorted[static_cast<std::size_t>(w.cell_pointers[key(i)]++)] = i;
        L.searchers.swap(sorted);
    }
    const std::int32_t* const searchers = L.searchers.data();

    // First pass of each searcher over the faces of its block. Each reads the others' positions
    // and velocities of the cycle's start; one that meets a face is noted with what its answer
    // needs.
    GasHitLogs& H = gas_hit_logs();
    for (std::int32_t k = 0; k < smp_range_slots(); ++k)
        H.hits[k].clear();
    smp_for(n_search, kParticleGrain, [&](std::int64_t first, std::int64_t end, std::int32_t k) {
        std::vector<GasHitter>& hits = H.hits[k];
        for (std::int64_t n = first; n < end; ++n) {
            const std::int32_t i = searchers[n];
            // The particles' own words are now far apart: asked for a few particles ahead.
            if (n + 8 < n_search) {
                const std::int64_t a = searchers[n + 8] - 1;
                __builtin_prefetch(p.coord + kParticleCoordStride * a);
                __builtin_prefetch(p.velo + kParticleVeloStride * a);
                __builtin_prefetch(c.old_coord + 4 * a);
                __builtin_prefetch(c.tsearch + a);
                __builtin_prefetch(c.nearface + kNearFaces * a);
                __builtin_prefetch(c.nearface + kNearFaces * a + kNearFaces - 1);
            }
            std::int32_t* list = c.nearface + kNearFaces * (std::int64_t{i} - 1);
            double x[3], v[3];
            read3(p.coord, kParticleCoordStride, i, x);
            read3(p.velo, kParticleVeloStride, i, v);
            const double bound = bound_of(i, x);
            write3(c.old_coord, 4, i, x);
            GasHitter h;
            std::copy_n(list, kNearFaces, h.prev);
            std::fill_n(list, kNearFaces, 0);
            const Block b = search_block(w, x, v, set.dt_prev, 0.0);
            GasSearch g{s, set, list, h.prev, 0, margin, 1.0e10, 0.0, GasHit{}, w};
            // d_min only takes minima with numbers that are never -0 (a NaN leaves it as it
            // is), so the faces left out may come into it before the waiting faces' answers.
            GasFacePairs pairs;
            block_faces(w, b, [&](std::int32_t q) {
                const std::int32_t f = domain.faces[q - 1];
                const double* cf = at3(s.face_center, f);
                const double dx[3] = {x[0] - cf[0], x[1] - cf[1], x[2] - cf[2]};
                const double e = std::abs(vec_dot(dx, at3(s.face_norm, f)));
                if (s.face_padding[f - 1] - e + margin > 0.0)
                    pairs.add(g, f, x, v, bound);
                else
                    g.d_min = std::min(g.d_min, e - s.face_padding[f - 1]);
                return true;
            });
            pairs.finish(g, x, v);
            w.near_empty[i - 1] = g.count == 0 ? 1 : 0;
            if (!g.hit.found) {
                c.tsearch[i - 1] = static_cast<float>(std::min(g.d_min, b.distance) - bound);
                continue;
            }
            h.particle = i;
            h.hit = g.hit;
            h.count = g.count;
            h.d_min = g.d_min;
            h.distance = b.distance;
            h.bound = bound;
            hits.push_back(h);
        }
    });
    std::vector<GasHitter>& hitters = H.hitters;
    hitters.clear();
    for (std::int32_t k = 0; k < smp_range_slots(); ++k)
        hitters.insert(hitters.end(), H.hits[k].begin(), H.hits[k].end());
    const auto n_hits = static_cast<std::int32_t>(hitters.size());
    if (n_hits > 0) bucket_all();

    // The answers, and the second pass over the faces the particle was found behind: an edge
    // between faces that differ by more than cos 0.9 pushes it out of both. Each writes its
    // answer to the second block.
    particles_in_parallel(1, n_hits, [&](std::int32_t n, std::vector<Booking>& log, double&) {
        const GasHitter& h = hitters[static_cast<std::size_t>(n - 1)];
        const std::int32_t i = h.particle;
        std::int32_t* list = c.nearface + kNearFaces * (std::int64_t{i} - 1);
        double x[3], v[3];
        read3(p.coord, kParticleCoordStride, i, x);
        read3(p.velo, kParticleVeloStride, i, v);
        GasSearch g{s, set, list, h.prev, h.count, margin, h.d_min, 0.0, GasHit{}, w};
        respond(i, x, v, h.hit, log);
        const std::int32_t listed = g.count;
        for (std::int32_t k = 0; k < listed; ++k) {
            if (list[k] >= 0) return;
            gas_face_test(g, -list[k], x, v, std::abs(h.hit.depth));
            if (g.hit.found && vec_dot(g.hit.normal, h.hit.normal) > 0.9) g.hit.found = false;
        }
        if (g.hit.found)
            respond(i, x, v, g.hit, log);
        else
            c.tsearch[i - 1] = static_cast<float>(std::min(g.d_min, h.distance) - h.bound);
    });
    apply_bookings_by_particle(s, loads, set, out);
    // Only the answered particles moved.
    smp_for(n_hits, kParticleGrain, [&](std::int64_t first, std::int64_t end, std::int32_t) {
        for (std::int64_t n = first; n < end; ++n) {
            const std::int32_t i = hitters[static_cast<std::size_t>(n)].particle;
            double x[3], v[3];
            read3(w.coord2, 3, i, x);
            read3(w.velo2, 3, i, v);
            write3(p.coord, kParticleCoordStride, i, x);
            write3(p.velo, kParticleVeloStride, i, v);
            write3(c.old_coord, 4, i, x);
        }
    });
    pdomain_impulse_release(p, s, loads, set, w, out);
}

namespace {

// The release of node k: a share r of what it stores goes to its force.
void release_node(const ParticleView& p, const StructureView& s, StructureLoads& loads,
                  const ParticleContactSettings& set, double r, double dt_mid, std::int32_t k) {
    float* st = loads.node_store + 3 * (std::int64_t{k} - 1);
    if (s.node_ext[k - 1] != 1) {
        st[0] = st[1] = st[2] = 0.0f;
        return;
    }
    const double in[3] = {st[0], st[1], st[2]};
    const double big_r = norm3(in);
    if (set.powder_burn && loads.pburn_dimp != nullptr)
        loads.pburn_dimp[k - 1] = static_cast<float>(loads.pburn_dimp[k - 1] + big_r);
    if (big_r == 0.0) return;
    const double rel[3] = {r * in[0], r * in[1], r * in[2]};
    double* force = loads.node_force + 3 * (std::int64_t{k} - 1);
    for (int z = 0; z < 3; ++z)
        force[z] += rel[z] / dt_mid;
    if (loads.node_pforce != nullptr) {
        node_impulse_record(loads.node_pforce + 3 * (std::int64_t{k} - 1), rel,
                            at3(s.node_norm, k), r * big_r, p.n_air > 0, set.t);
    }
    for (int z = 0; z < 3; ++z)
        st[z] = static_cast<float>(in[z] - rel[z]);
}

} // namespace

void face_node_weights_by_velocity(double* weights, const std::int32_t* nodes, std::int32_t n,
                                   const double* normal, const double* node_velo,
                                   double metre_per_second) {
    double sj[kFaceNodesMax], s_min = 1.0e20;
    for (std::int32_t j = 0; j < n; ++j) {
        sj[j] = vec_dot(at3(node_velo, nodes[j]), normal);
        s_min = std::min(s_min, sj[j]);
    }
    const double a = std::max(1000.0 * metre_per_second, -s_min);
    double shifted = 0.0, plain = 0.0;
    for (std::int32_t j = 0; j < n; ++j) {
        shifted += weights[j] * (sj[j] + a);
        plain += weights[j];
    }
    if (shifted != 0.0) {
        for (std::int32_t j = 0; j < n; ++j)
            weights[j] = weights[j] * (sj[j] + a) / shifted;
    } else if (plain != 0.0) {
        // Every node moves inwards at the same speed beyond the shift: the plain shares.
        for (std::int32_t j = 0; j < n; ++j)
            weights[j] /= plain;
    }
}

void pdomain_impulse_release(const ParticleView& p, const StructureView& s, StructureLoads& loads,
                             const ParticleContactSettings& set, ParticleContactWorkspace& w,
                             ParticleContactResults& out) {
    (void)w;
    ++out.releases;
    const double dt_mid = 0.5 * (set.dt_prev + set.dt);
    out.dt_mid = dt_mid;
    const double r = set.tau != 0.0 ? 1.0 - std::exp(-set.dt / set.tau) : 1.0;
    const std::int32_t faces = s.face_count;
    double* imp = loads.face_impulse;
    const auto area_ok = [&](std::int32_t f) { return s.face_area[f - 1] > 0.0; };
    const long passes = std::lround(set.smoothing);
    for (long pass = 0; pass < passes; ++pass) {
        for (std::int32_t f = 1; f <= faces; ++f) {
            double* q = imp + kFaceImpulseWords * (std::int64_t{f} - 1);
            q[1] = q[0], q[3] = q[2], q[5] = q[4];
        }
        for (std::int32_t f = 1; f <= faces; ++f) {
            if (!area_ok(f) || s.face_neigh == nullptr) continue;
            double* qf = imp + kFaceImpulseWords * (std::int64_t{f} - 1);
            const double* nf = at3(s.face_norm, f);
            const double jn = qf[0] * nf[0] + qf[2] * nf[1] + qf[4] * nf[2];
            for (int k = 0; k < 4; ++k) {
                const std::int32_t g = s.face_neigh[4 * (std::int64_t{f} - 1) + k];
                if (g == 0 || s.face_ext[g - 1] == 0 || !area_ok(g)) continue;
                const double* ng = at3(s.face_norm, g);
                if (vec_dot(nf, ng) < 0.9) continue;
                const double a = 0.1 * std::sqrt(s.face_area[g - 1] / s.face_area[f - 1]) * jn;
                double* qg = imp + kFaceImpulseWords * (std::int64_t{g} - 1);
                for (int z = 0; z < 3; ++z) {
                    qg[2 * z + 1] += a * ng[z];
                    qf[2 * z + 1] -= a * nf[z];
                }
            }
        }
        for (std::int32_t f = 1; f <= faces; ++f) {
            double* q = imp + kFaceImpulseWords * (std::int64_t{f} - 1);
            q[0] = q[1], q[2] = q[3], q[4] = q[5];
        }
    }
    for (std::int32_t f = 1; f <= faces; ++f) {
        const double* q = imp + kFaceImpulseWords * (std::int64_t{f} - 1);
        const double j[3] = {q[0], q[2], q[4]};
        if (j[0] == 0.0 && j[1] == 0.0 && j[2] == 0.0) continue;
        if (loads.face_intensity != nullptr && area_ok(f))
            face_intensity_add(loads.face_intensity[f - 1], j, at3(s.face_norm, f),
                               s.face_area[f - 1]);
        // Also a collapsed face hands what it received to its nodes.
        const std::int32_t kind = s.face_kind[f - 1];
        const std::int32_t* nodes = s.face_nodes + kFaceNodesMax * (std::int64_t{f} - 1);
        double wts[kFaceNodesMax];
        face_node_weights(kind, wts);
        const std::int32_t n = kFaceKindNodes[kind];
        if (set.smoothing > 0.0)
            face_node_weights_by_velocity(wts, nodes, n, at3(s.face_norm, f), s.node_velo,
                                          set.metre_per_second);
        for (std::int32_t k = 0; k < n; ++k) {
            float* st = loads.node_store + 3 * (std::int64_t{nodes[k]} - 1);
            for (int z = 0; z < 3; ++z)
                st[z] = static_cast<float>(st[z] + wts[k] * j[z]);
        }
    }
    // Each node on its own.
    smp_for(s.node_count, kParticleGrain, [&](std::int64_t first, std::int64_t end, std::int32_t) {
        for (std::int32_t k = static_cast<std::int32_t>(first) + 1; k <= end; ++k)
            release_node(p, s, loads, set, r, dt_mid, k);
    });
    if (set.blast_export && loads.blast_track_peak != nullptr)
        loads.blast_track_peak(loads.blast_context);
}

void particle_contact_output(std::string& text, double t, const std::int32_t* plist,
                             std::int32_t part_count, const double* part_sums) {
    double sums[kPartContactWords] = {};
    const auto line = [&](std::int32_t id, const double* w, double penetration) {
        text += ffmt::E(t, 13, 6);
        text += ffmt::I(id, 10);
        for (int a = 0; a < 3; ++a)
            text += ffmt::E(w[a] + w[3 + a] + w[6 + a] + w[9 + a], 13, 5);
        for (int k = 0; k < 12; ++k)
            text += ffmt::E(w[k], 13, 5);
        text += ffmt::E(penetration, 13, 5);
        for (int k = 14; k < 20; ++k)
            text += ffmt::E(w[k], 13, 5);
        text += '\n';
    };
    for (std::int32_t k = 1; k <= part_count; ++k) {
        if (plist == nullptr || plist[k - 1] == 0) continue;
        const double* w = part_sums + kPartContactWords * (std::int64_t{k} - 1);
        line(plist[k - 1], w, w[13]);
        for (int j = 0; j < kPartContactWords; ++j)
            if (j == 13)
                sums[13] = std::max(sums[13], w[13]);
            else if (j != 12)
                sums[j] += w[j];
    }
    line(0, sums, sums[13]);
}

} // namespace tervane
