#include "model/bucket_grids.hpp"

#include "core/lane_width.hpp"
#include "core/named_arrays.hpp"
#include "model/faces.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <type_traits>

#include <immintrin.h>

namespace tervane {

namespace {

// trunc(v) + 1 held within lo .. hi before any conversion, so that a far or non-finite
// coordinate cannot overflow the integer.
// Within lo - 1 <= v < hi the truncating conversion already gives trunc(v) + 1 in lo .. hi.
std::int32_t cell_number(double v, std::int32_t lo, std::int32_t hi) {
    if (!(v >= static_cast<double>(lo) - 1.0)) return lo;
    if (!(v < static_cast<double>(hi))) return hi;
    return static_cast<std::int32_t>(v) + 1;
}

// The nodes of face f in the order face_nodes gives them, up to its first 0 entry, read in
// place from the face records: the corners (a fourth equal to the third ends the list), then
// the higher-order nodes, at most kFaceNodesMax in all. Returns the count.
int face_node_list(const std::int32_t* records, const std::int32_t* extra_first,
                   const std::int32_t* extra, std::int32_t f, std::int32_t* nodes) {
    const std::int32_t* r = records + 6 * (std::int64_t{f} - 1);
    for (int j = 0; j < 3; ++j) {
        if (r[j] == 0) return j;
        nodes[j] = r[j];
    }
    int k = 3;
    if (r[3] != 0) {
        if (r[3] == r[2]) return 3;
        nodes[k++] = r[3];
    }
    const std::int64_t first = extra_first[f - 1], end = extra_first[f];
    for (std::int64_t j = first; j < end && k < kFaceNodesMax; ++j) {
        const std::int32_t n = extra[j - 1];
        // A first higher-order node equal to the third corner stands where the fourth corner
        // would, and ends the list as such a corner does.
        if (n == 0 || (k == 3 && n == r[2])) return k;
        nodes[k++] = n;
    }
    return k;
}

// Two doubles side by side: x and y of a point, or the two ends of a range along z.
typedef double Pair __attribute__((vector_size(16)));

// v lane by lane held within floor .. top, a NaN going to floor. With floor = lo - 1 and
// top = hi - 1, trunc of the result + 1 is the number cell_number gives for lo .. hi: a value
// within lo - 1 <= v < hi truncates into lo - 1 .. hi - 1 all the same.
inline Pair held(Pair v, Pair floor, Pair top) {
    // max and min return their second operand when the first is a NaN.
    return _mm_min_pd(_mm_max_pd(v, floor), top);
}

// The running box of a face: xy side by side and z. The instructions' rule (the first
// operand when it is strictly smaller, or larger) is std::min's and std::max's with the new
// point as the first, so NaN coordinates are passed over and ties keep the earlier node.
struct FaceBox {
    Pair lxy = {1.0e20, 1.0e20}, hxy = {-1.0e20, -1.0e20};
    double lz = 1.0e20, hz = -1.0e20;
    void take(Pair xy, double z) {
        lxy = _mm_min_pd(xy, lxy);
        hxy = _mm_max_pd(xy, hxy);
        lz = std::min(lz, z);
        hz = std::max(hz, z);
    }
    void take(const double* x) { take(_mm_loadu_pd(x), x[2]); }
};

// Every cell of a range record (i, j, k from 1), k outermost, as the pointer word of the cell.
template <class Visit>
inline void visit_cells(const std::int32_t* r, std::int64_t nx, std::int64_t nxy,
                        std::int32_t* pointers, Visit visit) {
    const std::int32_t di = r[3] - r[0] + 1, dj = r[4] - r[1] + 1, dk = r[5] - r[2] + 1;
    if (di <= 0 || dj <= 0 || dk <= 0) return;
    std::int32_t* plane = pointers + (r[0] - 1) + nx * (r[1] - 1) + nxy * (r[2] - 1);
    for (std::int32_t k = 0; k < dk; ++k, plane += nxy) {
        std::int32_t* row = plane;
        for (std::int32_t j = 0; j < dj; ++j, row += nx)
            for (std::int32_t i = 0; i < di; ++i)
                visit(row + i);
    }
}

// A face's rows as the count and place passes walk them: the offset of its first cell's
// pointer word and its extents; all 0 for a face in no cell.
struct RowNote {
    std::int32_t offset = 0, di = 0, dj = 0, dk = 0;
    // The extents less 1 in one word (bits 0, 10 and 20 on) when each extent is 1 .. 1024,
    // else kNoCell or kWalk.
    std::int32_t packed() const {
        if (di <= 0 || dj <= 0 || dk <= 0) return kNoCell;
        return ((di - 1) | (dj - 1) | (dk - 1)) < 1024 ? (di - 1) | (dj - 1) << 10 | (dk - 1) << 20
                                                       : kWalk;
    }
    // Packed words that are not extents: a face in no cell (or not active), and one whose
    // range record is walked.
    static constexpr std::int32_t kNoCell = -2, kWalk = -1;
    // The bits of a packed word set when it has more than two rows or planes.
    static constexpr std::int32_t kRowsBeyondTwo = 1022 << 10 | 1022 << 20;
};

inline RowNote row_note(const std::int32_t* r, std::int64_t nx, std::int64_t nxy) {
    RowNote n;
    const std::int32_t di = r[3] - r[0] + 1, dj = r[4] - r[1] + 1, dk = r[5] - r[2] + 1;
    if (di <= 0 || dj <= 0 || dk <= 0) return n;
    n.offset = static_cast<std::int32_t>((r[0] - 1) + nx * (r[1] - 1) + nxy * (r[2] - 1));
    n.di = di, n.dj = dj, n.dk = dk;
    return n;
}

// The cell numbers of a face's range from its corners with x, y and z side by side in the
// wider registers (the fourth lane a copy of z, never used): every lane does the
// operations of the pairs above in the same order, so the numbers are theirs.
struct WideCells {
    // The low ends and the high end along x in one register, the high ends along y and z in
    // another: six quotients in two divisions.
    __m256d origin, edge, floor_a, top_a;
    __m128d edge_b, floor_b, top_b;
    // The row note from the cell numbers less 1: the offset's weights (1, nx, nx ny), the
    // extents' (1, 2^10, 2^20), and the bits an extent less 1 that packs has clear.
    __m128i offset_weights, extent_weights, beyond_packing;
    std::int64_t nx, nxy;
};

[[gnu::target("avx2")]] inline WideCells wide_cells(const BucketGrid& grid) {
    WideCells w;
    const double n0 = grid.n[0], n1 = grid.n[1], n2 = grid.n[2];
    w.origin = _mm256_setr_pd(grid.box[0], grid.box[1], grid.box[2], 0.0);
    w.edge = _mm256_setr_pd(grid.cell[0], grid.cell[1], grid.cell[2], grid.cell[0]);
    w.floor_a = _mm256_setr_pd(0.0, 0.0, 0.0, -1.0);
    w.top_a = _mm256_setr_pd(n0, n1, n2, n0 - 1.0);
    w.edge_b = _mm_setr_pd(grid.cell[1], grid.cell[2]);
    w.floor_b = _mm_set1_pd(-1.0);
    w.top_b = _mm_setr_pd(n1 - 1.0, n2 - 1.0);
    w.nx = grid.n[0];
    w.nxy = std::int64_t{grid.n[0]} * grid.n[1];
    // nx ny <= the cell count, an int32.
    w.offset_weights = _mm_setr_epi32(1, grid.n[0], static_cast<std::int32_t>(w.nxy), 0);
    w.extent_weights = _mm_setr_epi32(1, 1 << 10, 1 << 20, 0);
    w.beyond_packing = _mm_setr_epi32(~1023, ~1023, ~1023, 0);
    return w;
}

// x y z z. Two plain loads: a masked load of the three words was slower once the nodes no
// longer fit the caches.
[[gnu::target("avx2")]] inline __m256d wide_point(const double* x) {
    return _mm256_blend_pd(_mm256_castpd128_pd256(_mm_loadu_pd(x)), _mm256_broadcast_sd(x + 2),
                           0xc);
}

[[gnu::target("avx2")]] inline void wide_corner_range(const double* a, const double* b,
                                                      const double* c, const double* d,
                                                      const WideCells& w, std::int32_t* r,
                                                      std::int32_t* note) {
    __m256d lo = _mm256_set1_pd(1.0e20), hi = _mm256_set1_pd(-1.0e20);
    const __m256d pa = wide_point(a), pb = wide_point(b), pc = wide_point(c), pd = wide_point(d);
    lo = _mm256_min_pd(pa, lo);
    hi = _mm256_max_pd(pa, hi);
    lo = _mm256_min_pd(pb, lo);
    hi = _mm256_max_pd(pb, hi);
    lo = _mm256_min_pd(pc, lo);
    hi = _mm256_max_pd(pc, hi);
    lo = _mm256_min_pd(pd, lo);
    hi = _mm256_max_pd(pd, hi);
    const __m256d e = _mm256_sub_pd(hi, lo);
    const __m128d exy = _mm256_castpd256_pd128(e), ez = _mm256_extractf128_pd(e, 1);
    // std::max over the three extents: the first largest, as maxsd with the later one first.
    const __m128d largest = _mm_max_sd(ez, _mm_max_sd(_mm_unpackhi_pd(exy, exy), exy));
    const __m256d grow = _mm256_broadcastsd_pd(_mm_mul_sd(largest, _mm_set_sd(0.2)));
    const __m256d l = _mm256_sub_pd(_mm256_sub_pd(lo, grow), w.origin);
    const __m256d h = _mm256_sub_pd(_mm256_add_pd(hi, grow), w.origin);
    // i0 j0 k0 i1, then j1 k1.
    const __m256d qa =
        _mm256_div_pd(_mm256_blend_pd(l, _mm256_permute4x64_pd(h, 0x00), 0x8), w.edge);
    const __m128d qb = _mm_div_pd(_mm256_castpd256_pd128(_mm256_permute4x64_pd(h, 0x09)), w.edge_b);
    const __m128i one = _mm_set1_epi32(1);
    // The cell numbers less 1: i0 j0 k0 i1, then j1 k1 0 0.
    const __m128i ta = _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(qa, w.floor_a), w.top_a));
    const __m128i tb = _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(qb, w.floor_b), w.top_b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(r), _mm_add_epi32(ta, one));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(r + 4), _mm_add_epi32(tb, one));
    // The row note: the extents less 1 (i1 j1 k1 less i0 j0 k0) each in 0 .. 1023 (else a
    // face in no cell, or too wide to pack: row_note's words from the record), then the
    // offset and the packed extents as two weighted sums, exact in 32 bits.
    const __m128i spans = _mm_sub_epi32(_mm_alignr_epi8(tb, ta, 12), ta);
    if (!_mm_testz_si128(spans, w.beyond_packing)) {
        const RowNote n = row_note(r, w.nx, w.nxy);
        note[0] = n.offset;
        note[1] = n.packed();
        return;
    }
    const __m128i sums = _mm_hadd_epi32(_mm_mullo_epi32(ta, w.offset_weights),
                                        _mm_mullo_epi32(spans, w.extent_weights));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(note), _mm_hadd_epi32(sums, sums));
}

} // namespace

void bucket_grid_dims(std::int32_t target, BucketGrid& grid) {
    double extent[3];
    for (int a = 0; a < 3; ++a)
        extent[a] = grid.box[a + 3] - grid.box[a];
    const double volume = extent[0] * extent[1] * extent[2];
    if (volume == 0.0) {
        grid.n[0] = grid.n[1] = grid.n[2] = 0;
        return;
    }
    const double edge = std::cbrt(volume / static_cast<double>(static_cast<float>(target)));
    // A count above the target would only be lowered to it by the loop below, one step at a
    // time, so it starts there.
    const std::int32_t top = std::max(target, 1);
    for (int a = 0; a < 3; ++a) {
        const double q = extent[a] / edge;
        grid.n[a] = q >= 2.0 && q < static_cast<double>(top)
                        ? static_cast<std::int32_t>(std::trunc(q))
                        : (q >= static_cast<double>(top) ? top : 1);
    }
    while (std::int64_t{grid.n[0]} * grid.n[1] * grid.n[2] > target) {
        const std::int32_t largest = std::max({grid.n[0], grid.n[1], grid.n[2]});
        for (int a = 0; a < 3; ++a)
            if (grid.n[a] == largest) --grid.n[a];
    }
    for (int a = 0; a < 3; ++a)
        grid.cell[a] = extent[a] / static_cast<double>(static_cast<float>(grid.n[a]));
}

std::int32_t bucket_cell_of(const BucketGrid& grid, int a, double x) {
    return cell_number((x - grid.box[a]) / grid.cell[a], 1, std::max(grid.n[a], 1));
}

namespace {

inline void count_rows(const RowNote& n, std::int32_t* pointers, std::int64_t nx,
                       std::int64_t nxy) {
    std::int32_t* plane = pointers + n.offset;
    for (std::int32_t c = 0; c < n.dk; ++c, plane += nxy) {
        std::int32_t* row = plane;
        for (std::int32_t j = 0; j < n.dj; ++j, row += nx) {
            ++row[0];
            --row[n.di];
        }
    }
}

// The pairwise forms of the grid's words: x and y side by side, z with the other end of the
// box beside it. Quotients are held within lo - 1 .. hi - 1 (a NaN goes low), then truncated
// and raised by 1: the cell numbers cell_number gives with lo = 1, hi = n + 1 for the low end
// and lo = 0, hi = n for the high end.
struct PairCells {
    Pair origin_xy, edge_xy, origin_z, edge_z;
    Pair floor_lo, floor_hi, top_lo_xy, top_hi_xy, floor_z, top_z;
};

PairCells pair_cells(const BucketGrid& grid) {
    PairCells p;
    p.origin_xy = Pair{grid.box[0], grid.box[1]};
    p.edge_xy = Pair{grid.cell[0], grid.cell[1]};
    p.origin_z = Pair{grid.box[2], grid.box[2]};
    p.edge_z = Pair{grid.cell[2], grid.cell[2]};
    p.floor_lo = Pair{0.0, 0.0};
    p.floor_hi = Pair{-1.0, -1.0};
    p.top_lo_xy = Pair{double(grid.n[0]), double(grid.n[1])};
    p.top_hi_xy = Pair{double(grid.n[0]) - 1.0, double(grid.n[1]) - 1.0};
    p.floor_z = Pair{0.0, -1.0};
    p.top_z = Pair{double(grid.n[2]), double(grid.n[2]) - 1.0};
    return p;
}

// The range record of a face's box, grown by 0.2 of its largest extent.
[[gnu::always_inline]] inline void pair_range(const FaceBox& b, const PairCells& p,
                                              std::int32_t* r) {
    const Pair lxy = b.lxy, hxy = b.hxy;
    const double lz = b.lz, hz = b.hz;
    const double grow = 0.2 * std::max({hxy[0] - lxy[0], hxy[1] - lxy[1], hz - lz});
    const Pair lo_xy = held(((lxy - grow) - p.origin_xy) / p.edge_xy, p.floor_lo, p.top_lo_xy);
    const Pair hi_xy = held(((hxy + grow) - p.origin_xy) / p.edge_xy, p.floor_hi, p.top_hi_xy);
    const Pair z = held((Pair{lz - grow, hz + grow} - p.origin_z) / p.edge_z, p.floor_z, p.top_z);
    const std::int32_t i0 = static_cast<std::int32_t>(lo_xy[0]) + 1,
                       j0 = static_cast<std::int32_t>(lo_xy[1]) + 1,
                       k0 = static_cast<std::int32_t>(z[0]) + 1,
                       i1 = static_cast<std::int32_t>(hi_xy[0]) + 1,
                       j1 = static_cast<std::int32_t>(hi_xy[1]) + 1,
                       k1 = static_cast<std::int32_t>(z[1]) + 1;
    r[0] = i0, r[1] = j0, r[2] = k0, r[3] = i1, r[4] = j1, r[5] = k1;
}

// What a face's range is taken over besides its corners.
struct FaceSource {
    const double* coordinates;
    const double* velocities;
    double sweep_time;
    bool sweep;
    const std::int32_t* records;
    const std::int32_t* extra_first;
    const std::int32_t* extra;
    const double* at_node(std::int32_t n) const { return coordinates + 3 * (std::int64_t{n} - 1); }
    // Without a sweep, three corners and no higher-order node: the box of the corners alone.
    bool corners_only(const std::int32_t* rec, std::int32_t f) const {
        // The first three node words tested side by side.
        const __m128i zero = _mm_cmpeq_epi32(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(rec)), _mm_setzero_si128());
        return (_mm_movemask_ps(_mm_castsi128_ps(zero)) & 7) == 0 &&
               extra_first[f - 1] == extra_first[f];
    }
};

// The range of a face over all its nodes and, with a sweep, their swept positions. Out of
// the loops of the fill, whose faces are nearly all corner-only: their code then keeps its
// words in registers.
[[gnu::always_inline]] inline void node_list_range(const FaceSource& s, const PairCells& p,
                                                   std::int32_t f, std::int32_t* r) {
    FaceBox b;
    std::int32_t nodes[kFaceNodesMax];
    const int m = face_node_list(s.records, s.extra_first, s.extra, f, nodes);
    for (int j = 0; j < m; ++j) {
        const double* x = s.at_node(nodes[j]);
        b.take(x);
        if (!s.sweep) continue;
        const double* v = s.velocities + (x - s.coordinates);
        b.take(Pair{x[0] + v[0] * s.sweep_time, x[1] + v[1] * s.sweep_time},
               x[2] + v[2] * s.sweep_time);
    }
    pair_range(b, p, r);
}

[[gnu::noinline]] void node_list_range_plain(const FaceSource& s, const PairCells& p,
                                             std::int32_t f, std::int32_t* r) {
    node_list_range(s, p, f, r);
}

[[gnu::noinline, gnu::target("avx2")]] void
node_list_range_avx2(const FaceSource& s, const PairCells& p, std::int32_t f, std::int32_t* r) {
    node_list_range(s, p, f, r);
}

// The ranges of faces block .. block_end - 1 that are corners only; the positions of the
// others go to others, their count returned. The wide form also writes the row notes (two
// words per face, by position in the list) of these and of the faces not active (in no
// cell); the plain one the active flags in live, by position in the block, as the width 1
// count pass works out the notes itself. Out of line and without a call, so that the grid's
// words stay in registers.
template <bool Wide>
[[gnu::always_inline]] inline std::int32_t
corner_ranges_body(const std::int32_t* faces, const std::int32_t* active, std::int32_t block,
                   std::int32_t block_end, const FaceSource& src, const PairCells& pc,
                   const std::conditional_t<Wide, WideCells, int>& wide, std::int32_t* ranges,
                   std::int32_t* notes, bool* live, std::int32_t* others) {
    // The source's words as locals, which the stores cannot alias.
    const FaceSource s = src;
    std::int32_t other_count = 0;
    // Whether face f at k is passed over, its note or flag written.
    const auto inactive = [&](std::int32_t k, std::int32_t f) {
        if constexpr (Wide) {
            if (active[f - 1] != 0) return false;
            notes[2 * std::int64_t{k}] = 0;
            notes[2 * std::int64_t{k} + 1] = RowNote::kNoCell;
            return true;
        } else {
            live[k - block] = active[f - 1] != 0;
            return active[f - 1] == 0;
        }
    };
    if (s.sweep) { // no face is corners only
        for (std::int32_t k = block; k < block_end; ++k)
            if (!inactive(k, faces[k])) others[other_count++] = k;
        return other_count;
    }
    for (std::int32_t k = block; k < block_end; ++k) {
        const std::int32_t f = faces[k];
        if (inactive(k, f)) continue;
        std::int32_t* note = notes + 2 * std::int64_t{k};
        std::int32_t* r = ranges + 6 * std::int64_t{k};
        const std::int32_t* rec = s.records + 6 * (std::int64_t{f} - 1);
        if (!s.corners_only(rec, f)) {
            others[other_count++] = k;
        } else if constexpr (Wide) {
            // Without a fourth corner the third is taken twice, which changes nothing.
            wide_corner_range(s.at_node(rec[0]), s.at_node(rec[1]), s.at_node(rec[2]),
                              s.at_node(rec[3] != 0 ? rec[3] : rec[2]), wide, r, note);
        } else {
            // A fourth corner equal to the third changes nothing.
            FaceBox b;
            b.take(s.at_node(rec[0]));
            b.take(s.at_node(rec[1]));
            b.take(s.at_node(rec[2]));
            if (rec[3] != 0) b.take(s.at_node(rec[3]));
            pair_range(b, pc, r);
        }
    }
    return other_count;
}

[[gnu::noinline]] std::int32_t corner_ranges_plain(const std::int32_t* faces,
                                                   const std::int32_t* active, std::int32_t block,
                                                   std::int32_t block_end, const FaceSource& src,
                                                   const PairCells& pc, std::int32_t* ranges,
                                                   bool* live, std::int32_t* others) {
    return corner_ranges_body<false>(faces, active, block, block_end, src, pc, 0, ranges, nullptr,
                                     live, others);
}

[[gnu::noinline, gnu::target("avx2")]] std::int32_t
corner_ranges_avx2(const std::int32_t* faces, const std::int32_t* active, std::int32_t block,
                   std::int32_t block_end, const FaceSource& src, const PairCells& pc,
                   const WideCells& wide, std::int32_t* ranges, std::int32_t* notes,
                   std::int32_t* others) {
    return corner_ranges_body<true>(faces, active, block, block_end, src, pc, wide, ranges, notes,
                                    nullptr, others);
}

template <bool Wide>
inline std::int32_t corner_ranges(const std::int32_t* faces, const std::int32_t* active,
                                  std::int32_t block, std::int32_t block_end, const FaceSource& src,
                                  const PairCells& pc,
                                  const std::conditional_t<Wide, WideCells, int>& wide,
                                  std::int32_t* ranges, std::int32_t* notes, bool* live,
                                  std::int32_t* others) {
    if constexpr (Wide)
        return corner_ranges_avx2(faces, active, block, block_end, src, pc, wide, ranges, notes,
                                  others);
    else
        return corner_ranges_plain(faces, active, block, block_end, src, pc, ranges, live, others);
}

template <bool Wide>
[[gnu::always_inline]] inline void
fill(const std::int32_t* faces, std::int32_t count, const std::int32_t* active,
     const double* coordinates, const double* velocities, double sweep_time, const BucketGrid& grid,
     std::int32_t start, std::int32_t* pointers, std::int32_t* entries, std::int32_t* ranges,
     std::int32_t* notes, std::int32_t& retry, float& scale) {
    // notes: the caller's scratch, two words per face (RowNote's offset and packed extents).
    retry = 0;
    const std::int32_t cells = grid.cells();
    assert(cells <= count);
    std::fill(pointers, pointers + count + 1, 0);

    // The grid's words are copied to locals first: the stores into pointers and entries could
    // otherwise alias them and have them read again at every face.
    const std::int64_t nx = grid.n[0], nxy = std::int64_t{grid.n[0]} * grid.n[1];
    const PairCells pc = pair_cells(grid);
    [[maybe_unused]] std::conditional_t<Wide, WideCells, int> wide;
    if constexpr (Wide) wide = wide_cells(grid);
    const FaceSource src{
        coordinates,    velocities,     sweep_time,    sweep_time != 0.0 && velocities != nullptr,
        ptr(ip_face_1), ptr(ip_face_4), ptr(ip_face_5)};
    const auto general = [&](std::int32_t f, std::int32_t* r) {
        if constexpr (Wide)
            node_list_range_avx2(src, pc, f, r);
        else
            node_list_range_plain(src, pc, f, r);
    };

    if (grid.n[0] <= 0 || grid.n[1] <= 0 || grid.n[2] <= 0) {
        // An axis without cells: every face is in none.
        for (std::int32_t k = 0; k < count; ++k) {
            notes[2 * std::int64_t{k}] = 0;
            notes[2 * std::int64_t{k} + 1] = RowNote::kNoCell;
            const std::int32_t f = faces[k];
            if (active[f - 1] == 0) continue;
            std::int32_t* r = ranges + 6 * std::int64_t{k};
            general(f, r);
            for (int a = 0; a < 3; ++a)
                if (grid.n[a] <= 0) {
                    r[a] = 1;
                    r[a + 3] = 0;
                }
        }
    } else {
        // The counts are taken as differences along the raster: a row of a face's range is a
        // run of consecutive cells, so it adds 1 at its first cell and -1 just past its last (at
        // most the word past the last cell), and one running sum then gives the counts. A
        // block of faces' ranges is worked out before any of their rows is counted, so that
        // the addresses of the counts are known long before the next faces read the same
        // words again.
        constexpr std::int32_t kBlock = 128;
        [[maybe_unused]] bool live[kBlock];
        std::int32_t others[kBlock];
        for (std::int32_t block = 0; block < count; block += kBlock) {
            const std::int32_t block_end = std::min(count, block + kBlock);
            // Each active face's cell range (and at width 4 its row note). The faces of more
            // than their corners are left to a loop of their own.
            const std::int32_t other_count = corner_ranges<Wide>(
                faces, active, block, block_end, src, pc, wide, ranges, notes, live, others);
            for (std::int32_t j = 0; j < other_count; ++j) {
                const std::int64_t k = others[j];
                general(faces[k], ranges + 6 * k);
                if constexpr (Wide) {
                    const RowNote n = row_note(ranges + 6 * k, nx, nxy);
                    notes[2 * k] = n.offset;
                    notes[2 * k + 1] = n.packed();
                }
            }
            // Their rows counted.
            for (std::int32_t k = block; k < block_end; ++k) {
                if constexpr (Wide) {
                    const std::int32_t w = notes[2 * std::int64_t{k} + 1];
                    if (w < 0) {
                        if (w == RowNote::kWalk)
                            count_rows(row_note(ranges + 6 * std::int64_t{k}, nx, nxy), pointers,
                                       nx, nxy);
                        continue;
                    }
                    RowNote n;
                    n.offset = notes[2 * std::int64_t{k}];
                    n.di = (w & 1023) + 1;
                    // One or two rows in one or two planes, the common case, without loops.
                    if ((w & RowNote::kRowsBeyondTwo) == 0) {
                        std::int32_t* const plane = pointers + n.offset;
                        const bool two_rows = (w & 1 << 10) != 0;
                        ++plane[0];
                        --plane[n.di];
                        if (two_rows) {
                            ++plane[nx];
                            --plane[nx + n.di];
                        }
                        if ((w & 1 << 20) != 0) {
                            ++plane[nxy];
                            --plane[nxy + n.di];
                            if (two_rows) {
                                ++plane[nxy + nx];
                                --plane[nxy + nx + n.di];
                            }
                        }
                        continue;
                    }
                    n.dj = ((w >> 10) & 1023) + 1, n.dk = (w >> 20) + 1;
                    count_rows(n, pointers, nx, nxy);
                } else {
                    const RowNote n = live[k - block]
                                          ? row_note(ranges + 6 * std::int64_t{k}, nx, nxy)
                                          : RowNote{};
                    notes[2 * std::int64_t{k}] = n.offset;
                    notes[2 * std::int64_t{k} + 1] = n.packed();
                    count_rows(n, pointers, nx, nxy);
                }
            }
        }
    }
    // The running sum of the differences gives the counts, and a second one every cell's end
    // counted from 1.
    std::int32_t run = 0, end = 1;
    for (std::int32_t c = 0; c < cells; ++c) {
        run += pointers[c];
        end += run;
        pointers[c] = end;
    }
    pointers[cells] = end;
    const std::int64_t total = pointers[cells] - 1;
    const std::int64_t capacity = std::int64_t{kBucketEntriesPerFace} * count;
    if (total > capacity) {
        retry = 1;
        scale = 0.99f * static_cast<float>(capacity) / static_cast<float>(total);
        return;
    }

    // Place pass: each cell filled from its end, so a later face of the list comes first.
    // A face whose rows hold one or two cells, the common case, has its rows placed by code
    // for that width, chosen once for the face.
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t w = notes[2 * std::int64_t{k} + 1];
        const std::int32_t entry = start + k;
        // Not packed, or three or more cells along x: the record is walked.
        if ((w & (std::numeric_limits<std::int32_t>::min() | 1022)) != 0) {
            if (w == RowNote::kNoCell) continue;
            visit_cells(ranges + 6 * std::int64_t{k}, nx, nxy, pointers,
                        [entries, entry](std::int32_t* p) { entries[--*p - 1] = entry; });
            continue;
        }
        std::int32_t* const first = pointers + notes[2 * std::int64_t{k}];
        const auto place_rows = [&](auto two_cells) {
            const auto place_row = [&](std::int32_t* row) {
                entries[--row[0] - 1] = entry;
                if constexpr (decltype(two_cells)::value) entries[--row[1] - 1] = entry;
            };
            // One or two rows in one or two planes, the common case, without loops.
            if ((w & RowNote::kRowsBeyondTwo) == 0) {
                const bool two_rows = (w & 1 << 10) != 0;
                place_row(first);
                if (two_rows) place_row(first + nx);
                if ((w & 1 << 20) != 0) {
                    place_row(first + nxy);
                    if (two_rows) place_row(first + nxy + nx);
                }
                return;
            }
            const std::int32_t dj = ((w >> 10) & 1023) + 1, dk = (w >> 20) + 1;
            std::int32_t* plane = first;
            for (std::int32_t c = 0; c < dk; ++c, plane += nxy) {
                std::int32_t* row = plane;
                for (std::int32_t j = 0; j < dj; ++j, row += nx)
                    place_row(row);
            }
        };
        if ((w & 1) != 0)
            place_rows(std::true_type{});
        else
            place_rows(std::false_type{});
    }
}

// The same code in the three-operand instruction forms: fewer register copies in the range
// pass, which is bound by its instruction count. Every operation is the one above.
[[gnu::target("avx2"), gnu::flatten]] void
fill_avx2(const std::int32_t* faces, std::int32_t count, const std::int32_t* active,
          const double* coordinates, const double* velocities, double sweep_time,
          const BucketGrid& grid, std::int32_t start, std::int32_t* pointers, std::int32_t* entries,
          std::int32_t* ranges, std::int32_t* notes, std::int32_t& retry, float& scale) {
    fill<true>(faces, count, active, coordinates, velocities, sweep_time, grid, start, pointers,
               entries, ranges, notes, retry, scale);
}

} // namespace

void face_bucket_fill(const std::int32_t* faces, std::int32_t count, const std::int32_t* active,
                      const double* coordinates, const double* velocities, double sweep_time,
                      const BucketGrid& grid, std::int32_t start, std::int32_t* pointers,
                      std::int32_t* entries, std::int32_t* ranges, std::int32_t* scratch,
                      std::int32_t& retry, float& scale) {
    if (lane_width() >= 4)
        fill_avx2(faces, count, active, coordinates, velocities, sweep_time, grid, start, pointers,
                  entries, ranges, scratch, retry, scale);
    else
        fill<false>(faces, count, active, coordinates, velocities, sweep_time, grid, start,
                    pointers, entries, ranges, scratch, retry, scale);
}

void node_list_bbox(const double* coordinates, const std::int32_t* nodes, std::int32_t count,
                    const std::int32_t* selector, const std::int32_t* exclusion, double* box) {
    for (int a = 0; a < 3; ++a) {
        box[a] = 1.0e20;
        box[a + 3] = -1.0e20;
    }
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t n = nodes[k];
        if (selector != nullptr && (selector[n - 1] != 1 || exclusion[n - 1] != 0)) continue;
        const double* x = coordinates + 3 * (std::int64_t{n} - 1);
        for (int a = 0; a < 3; ++a) {
            box[a] = std::min(box[a], x[a]);
            box[a + 3] = std::max(box[a + 3], x[a]);
        }
    }
}

void face_bucket_grid_build(const double* coordinates, const double* velocities,
                            const std::int32_t* external, const std::int32_t* selector,
                            const std::int32_t* exclusion, const double* speeds,
                            const std::int32_t* nodes, std::int32_t node_count,
                            const std::int32_t* faces, std::int32_t face_count, std::int32_t start,
                            double time_step, std::int32_t* ranges, std::int32_t* entries,
                            std::int32_t* pointers, std::int32_t* scratch, double* speed_bounds,
                            BucketGrid& grid) {
    node_list_bbox(coordinates, nodes, node_count, selector, exclusion, grid.box);
    const double grow = 0.001 * std::max({grid.box[3] - grid.box[0], grid.box[4] - grid.box[1],
                                          grid.box[5] - grid.box[2]});
    for (int a = 0; a < 3; ++a) {
        grid.box[a] -= grow;
        grid.box[a + 3] += grow;
    }
    // Without a node the box stays inverted: no cells.
    if (!(grid.box[3] >= grid.box[0])) {
        grid.n[0] = grid.n[1] = grid.n[2] = 0;
        std::fill(pointers, pointers + face_count + 1, 1);
        return;
    }
    const double sweep = 10.0 * time_step;
    float target = face_count < 3 ? 1.0f : static_cast<float>(face_count - 1);
    float scale = 1.0f;
    std::int32_t retry = 1;
    while (retry == 1) {
        // A grid of one cell always fits, so the target never needs to fall below it.
        target = std::max(1.0f, std::trunc(target * scale));
        bucket_grid_dims(static_cast<std::int32_t>(target), grid);
        face_bucket_fill(faces, face_count, external, coordinates, velocities, sweep, grid, start,
                         pointers, entries, ranges, scratch, retry, scale);
    }
    for (std::int32_t c = 1; c <= grid.cells(); ++c) {
        double bound = 0.0;
        for (std::int32_t e = pointers[c - 1]; e < pointers[c]; ++e) {
            const std::int32_t f = faces[entries[e - 1] - start];
            if (external[f - 1] == 0) continue;
            std::int32_t face[kFaceNodesMax];
            face_nodes(f, face);
            for (int j = 0; j < kFaceKindNodes[face_kind(f)]; ++j)
                if (face[j] > 0) bound = std::max(bound, 1.5 * speeds[face[j] - 1]);
        }
        speed_bounds[2 * (std::int64_t{c} - 1)] = bound;
    }
}

void element_nodes_reverse(std::int32_t* nodes, std::int32_t kind) {
    // New position j takes old node order[j] (from 1).
    static constexpr std::int8_t kOrder[7][16] = {
        {},
        {3, 2, 1},
        {4, 3, 2, 1},
        {3, 2, 1, 5, 4, 6},
        {4, 3, 2, 1, 7, 6, 5, 8, 9},
        {3, 2, 1, 7, 6, 5, 4, 9, 8, 10},
        {4, 3, 2, 1, 10, 9, 8, 7, 6, 5, 12, 11, 16, 15, 14, 13},
    };
    if (kind < 1 || kind > 6) return;
    std::int32_t old[kFaceNodesMax];
    std::copy_n(nodes, kFaceNodesMax, old);
    const std::int32_t n = kFaceKindNodes[kind];
    for (std::int32_t j = 0; j < n; ++j)
        nodes[j] = old[kOrder[kind][j] - 1];
    if (kind == 1) nodes[3] = nodes[2];
}

void face_node_weights(std::int32_t kind, double* weights) {
    std::fill_n(weights, kFaceNodesMax, 0.0);
    const auto set = [weights](int from, int to, double w) {
        for (int j = from; j < to; ++j)
            weights[j] = w;
    };
    switch (kind) {
    case 1:
        set(0, 3, 0.333333);
        break;
    case 2:
        set(0, 4, 0.25);
        break;
    case 3:
        set(3, 6, 1.0 / 3.0);
        break;
    case 4:
        set(0, 4, 0.027778);
        set(4, 8, 0.111111);
        set(8, 9, 0.444444);
        break;
    case 5:
        set(0, 3, 0.03333333);
        set(3, 9, 0.075);
        set(9, 10, 0.45);
        break;
    case 6:
        set(0, 4, 0.015625);
        set(4, 12, 0.046875);
        set(12, 16, 0.140625);
        break;
    default:
        break;
    }
}

} // namespace tervane
