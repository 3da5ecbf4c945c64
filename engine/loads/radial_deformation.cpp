// *RADIAL_DEFORMATION: input, echo and the per-cycle force replacement.
#include "loads/radial_deformation.hpp"
#include "loads/symmetry_planes.hpp"

#include "core/echo.hpp"
#include "core/lane_width.hpp"
#include "core/lanes.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/text.hpp"
#include "core/vector_tensor.hpp"
#include "loads/load_commands.hpp"
#include "model/command_instance.hpp"
#include "model/entity_selection.hpp"
#include "model/faces.hpp"
#include "model/model_counts.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace tervane {

namespace {

// The listed nodes' data, kept between the passes of a cycle: coordinates (then the unit
// directions from the set's centre), old forces, mass. At one and two lanes, where only the first
// and the last pass go through the list, entries go in blocks of kBlock, each component of a
// block side by side, so that a pass reads kBlock entries of one component at once; from four
// lanes on the fours of components below (without the forces). Sized by the set-up.
constexpr std::int64_t kBlock = 8;
constexpr int kParts = 7; // x, y, z (then the direction), the force's x, y, z, the mass
std::vector<double> gathered;

std::size_t gathered_size(std::int64_t entries) {
    // The fours' 4 per entry (a partial four's 4) fit in the blocks' 7; room for their
    // alignment beside them.
    return static_cast<std::size_t>((entries + kBlock - 1) / kBlock * kBlock * kParts + 4);
}

// The sums of a set's first pass, in list order (the total force from four lanes on in the
// second pass), and the plane codes its nodes carry (bit q for code q).
struct SetSums {
    double w = 0.0, cx = 0.0, cy = 0.0, cz = 0.0, tx = 0.0, ty = 0.0, tz = 0.0;
    std::uint32_t seen = 0;
};

// Copies every listed node's coordinates, force and mass into the blocks of g and sums them,
// node after node. The sums live in locals of their own so that they stay in registers; from
// two lanes on, two nodes are copied at once (each node's x and y side by side as loaded, each
// component of the two then stored as one pair) and x and y are summed side by side, each lane
// in list order as the scalar sums go.
template <bool Codes, int N>
[[gnu::always_inline]] inline SetSums
gather_and_sum(double* g, const std::int32_t* nodes, std::int64_t count, const double* mass,
               const double* x, const double* f, const std::int32_t* code) {
    double w = 0.0, cx = 0.0, cy = 0.0, cz = 0.0, tx = 0.0, ty = 0.0, tz = 0.0;
    std::uint32_t seen = 0;
    for (std::int64_t b = 0; b < count; b += kBlock) {
        double* e = g + b * kParts;
        const std::int32_t* nb = nodes + b;
        const std::int64_t in_block = std::min(kBlock, count - b);
        std::int64_t l = 0;
        if constexpr (N >= 2) {
            Lanes<2> cxy{cx, cy}, txy{tx, ty};
            for (; l + 2 <= in_block; l += 2) {
                // Node numbers are positive: unsigned, they widen to addresses for free.
                const std::uint32_t n0 = static_cast<std::uint32_t>(nb[l]) - 1u;
                const std::uint32_t n1 = static_cast<std::uint32_t>(nb[l + 1]) - 1u;
                if constexpr (Codes) seen |= 1u << (code[n0] & 7) | 1u << (code[n1] & 7);
                const Lanes<2> p0 = load_lanes<2>(x + 3 * std::size_t{n0}),
                               p1 = load_lanes<2>(x + 3 * std::size_t{n1});
                const Lanes<2> q0 = load_lanes<2>(f + 3 * std::size_t{n0}),
                               q1 = load_lanes<2>(f + 3 * std::size_t{n1});
                const double z0 = x[3 * std::size_t{n0} + 2], z1 = x[3 * std::size_t{n1} + 2];
                const double fz0 = f[3 * std::size_t{n0} + 2], fz1 = f[3 * std::size_t{n1} + 2];
                const double m0 = mass[n0], m1 = mass[n1];
                const auto put = [&](int c, Lanes<2> v) {
                    std::memcpy(e + c * kBlock + l, &v, sizeof v);
                };
                put(0, __builtin_shuffle(p0, p1, LaneBits<2>{0, 2}));
                put(1, __builtin_shuffle(p0, p1, LaneBits<2>{1, 3}));
                put(2, Lanes<2>{z0, z1});
                put(3, __builtin_shuffle(q0, q1, LaneBits<2>{0, 2}));
                put(4, __builtin_shuffle(q0, q1, LaneBits<2>{1, 3}));
                put(5, Lanes<2>{fz0, fz1});
                put(6, Lanes<2>{m0, m1});
                w += m0;
                cxy += m0 * p0;
                cz += m0 * z0;
                txy += q0;
                tz += fz0;
                w += m1;
                cxy += m1 * p1;
                cz += m1 * z1;
                txy += q1;
                tz += fz1;
            }
            cx = cxy[0], cy = cxy[1], tx = txy[0], ty = txy[1];
        }
        for (; l < in_block; ++l) {
            const std::int64_t n = nb[l] - 1;
            if constexpr (Codes) seen |= 1u << (code[n] & 7);
            const double m = mass[n];
            const double* xn = x + 3 * n;
            const double* fn = f + 3 * n;
            const double x0 = xn[0], x1 = xn[1], x2 = xn[2];
            const double f0 = fn[0], f1 = fn[1], f2 = fn[2];
            e[l] = x0;
            e[kBlock + l] = x1;
            e[2 * kBlock + l] = x2;
            e[3 * kBlock + l] = f0;
            e[4 * kBlock + l] = f1;
            e[5 * kBlock + l] = f2;
            e[6 * kBlock + l] = m;
            w += m;
            cx += m * x0;
            cy += m * x1;
            cz += m * x2;
            tx += f0;
            ty += f1;
            tz += f2;
        }
    }
    return SetSums{w, cx, cy, cz, tx, ty, tz, seen};
}

// The second pass one entry at a time from entry b on (a multiple of kBlock), the sum going on
// from radial.
inline double radial_from(double* g, std::int64_t b, std::int64_t count, const double c[3],
                          double radial) {
    for (; b < count; b += kBlock) {
        double* e = g + b * kParts;
        for (std::int64_t l = 0; l < std::min(kBlock, count - b); ++l, ++e) {
            double dx = e[0] - c[0], dy = e[kBlock] - c[1], dz = e[2 * kBlock] - c[2];
            const double len = std::sqrt(dx * dx + dy * dy + dz * dz);
            const double r = len != 0.0 ? 1.0 / len : 0.0;
            e[0] = dx *= r;
            e[kBlock] = dy *= r;
            e[2 * kBlock] = dz *= r;
            radial += e[3 * kBlock] * dx + e[4 * kBlock] * dy + e[5 * kBlock] * dz;
        }
    }
    return radial;
}

// The third pass one entry at a time from entry b on (a multiple of kBlock).
inline void forces_from(const double* g, const std::int32_t* nodes, std::int64_t b,
                        std::int64_t count, const double a[3], double ar, double* f) {
    for (; b < count; b += kBlock) {
        const double* e = g + b * kParts;
        const std::int32_t* nb = nodes + b;
        for (std::int64_t l = 0; l < std::min(kBlock, count - b); ++l, ++e) {
            const double m = e[6 * kBlock];
            double* fn = f + 3 * (nb[l] - std::int64_t{1});
            fn[0] = m * (e[0] * ar + a[0]);
            fn[1] = m * (e[kBlock] * ar + a[1]);
            fn[2] = m * (e[2 * kBlock] * ar + a[2]);
        }
    }
}

#if defined(__x86_64__)
// From four lanes on the scratch holds the whole fours of listed nodes, in list order, in two
// regions: the coordinates (x, y, z of a four side by side, kFour = 12 doubles; then the
// differences from the centre, then the directions) and the masses (4 a four). A last partial four follows as rows of x, y, z and the
// mass (kRow = 4 doubles). All 32-byte aligned. The first pass reads each node's coordinates and
// mass, the second its force (the force's sum goes there, beside the radial one), the third
// writes its new force: each node's data is read from the model's arrays once a cycle, and the
// forces are not copied. The first pass turns the rows it loads into components while its sum
// waits on its additions, so that the second pass, which waits on the divider, reads the
// coordinates in place.
constexpr std::int64_t kRow = 4;
constexpr std::int64_t kFour = 12;

double* rows_of(double* g) {
    return reinterpret_cast<double*>((reinterpret_cast<std::uintptr_t>(g) + 31) &
                                     ~std::uintptr_t{31});
}

struct Regions {
    double* coords; // then the differences from the centre, then the directions
    double* masses;
    double* rows; // the partial four
};

Regions regions_of(double* g, std::int64_t count) {
    const std::int64_t whole = count / 4 * 4;
    double* u = rows_of(g);
    return Regions{u, u + 3 * whole, u + 4 * whole};
}

// Rows r0..r3 of four values into their four components side by side.
[[gnu::target("avx2")]] inline void to_components(__m256d r0, __m256d r1, __m256d r2, __m256d r3,
                                                  __m256d c[4]) {
    const __m256d lo02 = _mm256_permute2f128_pd(r0, r2, 0x20);
    const __m256d lo13 = _mm256_permute2f128_pd(r1, r3, 0x20);
    const __m256d hi02 = _mm256_permute2f128_pd(r0, r2, 0x31);
    const __m256d hi13 = _mm256_permute2f128_pd(r1, r3, 0x31);
    c[0] = _mm256_unpacklo_pd(lo02, lo13);
    c[1] = _mm256_unpackhi_pd(lo02, lo13);
    c[2] = _mm256_unpacklo_pd(hi02, hi13);
    c[3] = _mm256_unpackhi_pd(hi02, hi13);
}

// Node n's three values from v as a row of four. The fourth value belongs to the next node and
// is not used; for a node whose row would reach past the end of the array (a number above
// `wide`) it is zero.
template <bool Masked>
[[gnu::target("avx2")]] inline __m256d row_of(std::uint32_t n, const double* v) {
    // Node numbers are positive: unsigned, they widen to addresses for free, and the offset of
    // node 1 folds into the address.
    const double* vn = v + 3 * std::size_t{n} - 3;
    if constexpr (Masked)
        return _mm256_maskload_pd(vn, _mm256_set_epi64x(0, -1, -1, -1));
    else
        return _mm256_loadu_pd(vn);
}

// Whether all four nodes from nb lie within `wide` (limit: `wide` in each lane).
[[gnu::target("avx2")]] inline bool four_within(const std::int32_t* nb, __m128i limit) {
    const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(nb));
    return _mm_movemask_epi8(_mm_cmpgt_epi32(four, limit)) == 0;
}

// One node's coordinates as a row xr and its mass m in every lane; the sum of m x, m y, m z and
// m (the mass times one) taken as one row in list order.
template <bool Codes, bool Masked>
[[gnu::target("avx2")]] inline void node_row(std::uint32_t n, const double* x, const double* mass,
                                             const std::int32_t* code, __m256d& sums,
                                             std::uint32_t& seen, __m256d& xr, __m256d& m) {
    if constexpr (Codes) seen |= 1u << (code[std::size_t{n} - 1] & 7);
    xr = row_of<Masked>(n, x);
    m = _mm256_broadcast_sd(mass + std::size_t{n} - 1);
    sums = _mm256_add_pd(sums, _mm256_mul_pd(m, _mm256_blend_pd(xr, _mm256_set1_pd(1.0), 8)));
}

// Four nodes from nb as one four of components at u (coordinates) and mo (masses).
template <bool Codes, bool Masked>
[[gnu::target("avx2")]] inline void
four_nodes(const std::int32_t* nb, const double* x, const double* mass, const std::int32_t* code,
           __m256d& sums, std::uint32_t& seen, double* u, double* mo) {
    // Named, not an array: an array of rows would go through memory.
    __m256d xr0, xr1, xr2, xr3, m0, m1, m2, m3;
    const auto row = [&](std::int32_t n, __m256d& xr, __m256d& m) {
        node_row<Codes, Masked>(static_cast<std::uint32_t>(n), x, mass, code, sums, seen, xr, m);
    };
    row(nb[0], xr0, m0);
    row(nb[1], xr1, m1);
    row(nb[2], xr2, m2);
    row(nb[3], xr3, m3);
    __m256d k[4];
    to_components(xr0, xr1, xr2, xr3, k);
    _mm256_store_pd(u, k[0]);
    _mm256_store_pd(u + 4, k[1]);
    _mm256_store_pd(u + 8, k[2]);
    _mm256_store_pd(mo,
                    _mm256_blend_pd(_mm256_blend_pd(m0, m1, 2), _mm256_blend_pd(m2, m3, 8), 12));
}

// The first pass: the planes the set touches, its mass and its mass-weighted coordinates.
template <bool Codes>
[[gnu::target("avx2")]] inline SetSums
gather_and_sum_rows(const Regions& at, const std::int32_t* nodes, std::int64_t count,
                    const double* mass, const double* x, const std::int32_t* code,
                    std::int32_t wide) {
    __m256d sums = _mm256_setzero_pd();
    std::uint32_t seen = 0;
    const __m128i limit = _mm_set1_epi32(wide);
    std::int64_t b = 0;
    double *u = at.coords, *mo = at.masses;
    for (; b + 4 <= count; b += 4, u += kFour, mo += 4) {
        const std::int32_t* nb = nodes + b;
        if (four_within(nb, limit)) [[likely]]
            four_nodes<Codes, false>(nb, x, mass, code, sums, seen, u, mo);
        else
            four_nodes<Codes, true>(nb, x, mass, code, sums, seen, u, mo);
    }
    for (double* e = at.rows; b < count; ++b, e += kRow) {
        __m256d xr, m;
        node_row<Codes, true>(static_cast<std::uint32_t>(nodes[b]), x, mass, code, sums, seen, xr,
                              m);
        _mm256_store_pd(e, _mm256_blend_pd(xr, m, 8)); // x, y, z, m
    }
    alignas(32) double s[4];
    _mm256_store_pd(s, sums);
    return SetSums{s[3], s[0], s[1], s[2], 0.0, 0.0, 0.0, seen};
}

// One four's differences from the centre c over its coordinates at e.
[[gnu::target("avx2")]] inline void differences4(const double* e, __m256d cx, __m256d cy,
                                                 __m256d cz, __m256d& dx, __m256d& dy,
                                                 __m256d& dz) {
    dx = _mm256_sub_pd(_mm256_load_pd(e), cx);
    dy = _mm256_sub_pd(_mm256_load_pd(e + 4), cy);
    dz = _mm256_sub_pd(_mm256_load_pd(e + 8), cz);
}

// Their lengths, stored at len; the differences take the coordinates' place at e, so that the
// next stage loads them rather than form them again.
[[gnu::target("avx2")]] inline void lengths4(double* e, __m256d cx, __m256d cy, __m256d cz,
                                             double* len) {
    __m256d dx, dy, dz;
    differences4(e, cx, cy, cz, dx, dy, dz);
    _mm256_store_pd(e, dx);
    _mm256_store_pd(e + 4, dy);
    _mm256_store_pd(e + 8, dz);
    _mm256_store_pd(len, _mm256_sqrt_pd(_mm256_add_pd(
                             _mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy)),
                             _mm256_mul_pd(dz, dz))));
}

// One four's directions over its differences at e, from their lengths at len; the forces of its
// nodes (from nb) added to the force sum in list order and taken along the directions, as four
// terms of the radial sum at t.
template <bool Masked>
[[gnu::target("avx2")]] inline void
directions4(double* e, const double* len_at, const std::int32_t* nb, const double* f,
            __m256d& force_sum, double* t, __m256d cx, __m256d cy, __m256d cz) {
    const __m256d r0 = row_of<Masked>(static_cast<std::uint32_t>(nb[0]), f);
    const __m256d r1 = row_of<Masked>(static_cast<std::uint32_t>(nb[1]), f);
    const __m256d r2 = row_of<Masked>(static_cast<std::uint32_t>(nb[2]), f);
    const __m256d r3 = row_of<Masked>(static_cast<std::uint32_t>(nb[3]), f);
    force_sum = _mm256_add_pd(force_sum, r0);
    force_sum = _mm256_add_pd(force_sum, r1);
    force_sum = _mm256_add_pd(force_sum, r2);
    force_sum = _mm256_add_pd(force_sum, r3);
    __m256d k[4];
    to_components(r0, r1, r2, r3, k);
    const __m256d dx = _mm256_load_pd(e), dy = _mm256_load_pd(e + 4), dz = _mm256_load_pd(e + 8);
    const __m256d len = _mm256_load_pd(len_at);
    const __m256d r = _mm256_and_pd(_mm256_cmp_pd(len, _mm256_setzero_pd(), _CMP_NEQ_UQ),
                                    _mm256_div_pd(_mm256_set1_pd(1.0), len));
    const __m256d ux = _mm256_mul_pd(dx, r), uy = _mm256_mul_pd(dy, r), uz = _mm256_mul_pd(dz, r);
    _mm256_store_pd(e, ux);
    _mm256_store_pd(e + 4, uy);
    _mm256_store_pd(e + 8, uz);
    _mm256_store_pd(t,
                    _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(k[0], ux), _mm256_mul_pd(k[1], uy)),
                                  _mm256_mul_pd(k[2], uz)));
}

// The second pass's sums: along the directions, and the forces' x, y, z.
struct SecondSums {
    double radial = 0.0, tx = 0.0, ty = 0.0, tz = 0.0;
};

// The second pass over whole fours in three stages a few fours apart: the lengths (the square
// root) of four j + 2 kAhead, the directions and terms (the division) of four j + kAhead, and the
// sum of four j's terms. The square root, the division and the sum's chain of additions thus run
// side by side, each with its own inputs ready. Lengths and terms wait in rings that stay in the
// core's cache.
constexpr std::int64_t kAhead = 3;

// The three stages around four i, with the rings' slots of i modulo 8 (Slot; -1: taken from i
// at run time). Checked: whether each stage has a four to work on is asked, else all of them
// have. Within a lap of eight fours with fixed slots no slot is computed and no stage branches
// on its range, which leaves fewer instructions around the chains of additions.
struct SecondPass4 {
    double* coords = nullptr;
    const std::int32_t* nodes = nullptr;
    const double* f = nullptr;
    std::int64_t fours = 0;
    __m256d cx, cy, cz, force_sum;
    __m128i limit;
    double radial = 0.0;
    double* terms = nullptr;
    double* lengths = nullptr;

    static constexpr std::int64_t kTerms = kAhead, kLengths = 2 * kAhead + 1;

    template <int Slot, bool Checked>
    [[gnu::target("avx2"), gnu::always_inline]] inline void step(std::int64_t i) {
        const std::int64_t sa = Slot >= 0 ? (Slot & kLengths) : (i & kLengths);
        const std::int64_t j = i - kAhead;
        const std::int64_t sb = Slot >= 0 ? ((Slot - kAhead) & kLengths) : (j & kLengths);
        const std::int64_t tb = Slot >= 0 ? ((Slot - kAhead) & kTerms) : (j & kTerms);
        const std::int64_t k = i - 2 * kAhead;
        const std::int64_t tc = Slot >= 0 ? ((Slot - 2 * kAhead) & kTerms) : (k & kTerms);
        if (!Checked || i < fours) lengths4(coords + kFour * i, cx, cy, cz, lengths + 4 * sa);
        if (!Checked || (j >= 0 && j < fours)) {
            double* e = coords + kFour * j;
            const double* len = lengths + 4 * sb;
            const std::int32_t* nb = nodes + 4 * j;
            double* t = terms + 4 * tb;
            if (four_within(nb, limit)) [[likely]]
                directions4<false>(e, len, nb, f, force_sum, t, cx, cy, cz);
            else
                directions4<true>(e, len, nb, f, force_sum, t, cx, cy, cz);
        }
        if (!Checked || k >= 0) {
            const double* t = terms + 4 * tc;
            radial += t[0];
            radial += t[1];
            radial += t[2];
            radial += t[3];
        }
    }
};

[[gnu::target("avx2")]] inline SecondSums
directions_and_sums4(const Regions& at, const std::int32_t* nodes, std::int64_t whole,
                     const double centre[3], const double* f, std::int32_t wide) {
    // Slots: the terms' ring holds kAhead + 1 fours, the lengths' 2 (kAhead + 1).
    static_assert(((kAhead + 1) & kAhead) == 0, "the rings' slots wrap by a mask");
    static_assert(2 * (kAhead + 1) == 8, "the steady loop runs eight fours, one lap of the rings");
    alignas(32) double terms[4 * (SecondPass4::kTerms + 1)],
        lengths[4 * (SecondPass4::kLengths + 1)];
    SecondPass4 p;
    p.coords = at.coords;
    p.nodes = nodes;
    p.f = f;
    p.fours = whole / 4;
    p.cx = _mm256_set1_pd(centre[0]);
    p.cy = _mm256_set1_pd(centre[1]);
    p.cz = _mm256_set1_pd(centre[2]);
    p.force_sum = _mm256_setzero_pd();
    p.limit = _mm_set1_epi32(wide);
    p.terms = terms;
    p.lengths = lengths;
    const std::int64_t fours = p.fours, end = fours + 2 * kAhead;
    // The first lap fills the rings, the last drains them, with every stage checked; between
    // them each stage has a four, and slots are fixed by the position in the lap.
    std::int64_t i = 0;
    for (; i < std::min<std::int64_t>(8, end); ++i)
        p.step<-1, true>(i);
    for (; i + 8 <= fours; i += 8) {
        p.step<0, false>(i);
        p.step<1, false>(i + 1);
        p.step<2, false>(i + 2);
        p.step<3, false>(i + 3);
        p.step<4, false>(i + 4);
        p.step<5, false>(i + 5);
        p.step<6, false>(i + 6);
        p.step<7, false>(i + 7);
    }
    for (; i < end; ++i)
        p.step<-1, true>(i);
    alignas(32) double s[4];
    _mm256_store_pd(s, p.force_sum);
    return SecondSums{p.radial, s[0], s[1], s[2]};
}

// The rows from entry b on, one at a time (directions over the coordinates), the sums going on
// from s.
inline SecondSums second_rows_from(double* rows, const std::int32_t* nodes, std::int64_t b,
                                   std::int64_t count, const double c[3], const double* f,
                                   SecondSums s) {
    for (double* e = rows; b < count; ++b, e += kRow) {
        const double* fn = f + 3 * (nodes[b] - std::int64_t{1});
        s.tx += fn[0];
        s.ty += fn[1];
        s.tz += fn[2];
        double dx = e[0] - c[0], dy = e[1] - c[1], dz = e[2] - c[2];
        const double len = std::sqrt(dx * dx + dy * dy + dz * dz);
        const double r = len != 0.0 ? 1.0 / len : 0.0;
        e[0] = dx *= r;
        e[1] = dy *= r;
        e[2] = dz *= r;
        s.radial += fn[0] * dx + fn[1] * dy + fn[2] * dz;
    }
    return s;
}

// The third pass over whole fours, four entries side by side; each node's x and y go out as
// one pair, then its z. Last four first: the second pass has just left the end of the scratch
// in the core's cache, and no sum fixes this pass's order.
[[gnu::target("avx2")]] inline void new_forces4(const Regions& at, const std::int32_t* nodes,
                                                std::int64_t whole, const double a[3], double ar,
                                                double* f) {
    const __m256d ax = _mm256_set1_pd(a[0]), ay = _mm256_set1_pd(a[1]), az = _mm256_set1_pd(a[2]),
                  r = _mm256_set1_pd(ar);
    const double* e = at.coords + whole / 4 * kFour;
    const double* mo = at.masses + whole;
    for (std::int64_t h = whole - 4; h >= 0; h -= 4) {
        e -= kFour;
        mo -= 4;
        const std::int32_t* nb = nodes + h;
        const __m256d m = _mm256_load_pd(mo);
        const __m256d fx = _mm256_mul_pd(m, _mm256_add_pd(_mm256_mul_pd(_mm256_load_pd(e), r), ax));
        const __m256d fy =
            _mm256_mul_pd(m, _mm256_add_pd(_mm256_mul_pd(_mm256_load_pd(e + 4), r), ay));
        const __m256d fz =
            _mm256_mul_pd(m, _mm256_add_pd(_mm256_mul_pd(_mm256_load_pd(e + 8), r), az));
        const __m256d even = _mm256_unpacklo_pd(fx, fy); // x0 y0 x2 y2
        const __m256d odd = _mm256_unpackhi_pd(fx, fy);  // x1 y1 x3 y3
        const __m128d z01 = _mm256_castpd256_pd128(fz), z23 = _mm256_extractf128_pd(fz, 1);
        // Node by node: as an array the addresses would go through memory.
        double* p0 = f + 3 * (std::size_t{static_cast<std::uint32_t>(nb[0])} - 1);
        double* p1 = f + 3 * (std::size_t{static_cast<std::uint32_t>(nb[1])} - 1);
        double* p2 = f + 3 * (std::size_t{static_cast<std::uint32_t>(nb[2])} - 1);
        double* p3 = f + 3 * (std::size_t{static_cast<std::uint32_t>(nb[3])} - 1);
        _mm_storeu_pd(p0, _mm256_castpd256_pd128(even));
        _mm_store_sd(p0 + 2, z01);
        _mm_storeu_pd(p1, _mm256_castpd256_pd128(odd));
        _mm_storeh_pd(p1 + 2, z01);
        _mm_storeu_pd(p2, _mm256_extractf128_pd(even, 1));
        _mm_store_sd(p2 + 2, z23);
        _mm_storeu_pd(p3, _mm256_extractf128_pd(odd, 1));
        _mm_storeh_pd(p3 + 2, z23);
    }
}

// The rows from entry b on, one at a time.
inline void forces_rows_from(const double* rows, const std::int32_t* nodes, std::int64_t b,
                             std::int64_t count, const double a[3], double ar, double* f) {
    for (const double* e = rows; b < count; ++b, e += kRow) {
        const double m = e[3];
        double* fn = f + 3 * (nodes[b] - std::int64_t{1});
        fn[0] = m * (e[0] * ar + a[0]);
        fn[1] = m * (e[1] * ar + a[1]);
        fn[2] = m * (e[2] * ar + a[2]);
    }
}
#endif

// Square roots, each correctly rounded. At four lanes in one instruction: it takes no longer
// than the two-lane one, and this pass waits on the divider.
#if defined(__x86_64__)
[[gnu::target("avx2")]] inline Lanes<4> root4(Lanes<4> x) {
    return __builtin_ia32_sqrtpd256(x);
}
#endif

template <int N> [[gnu::always_inline]] inline Lanes<N> root(Lanes<N> x) {
#if defined(__x86_64__)
    if constexpr (N == 4) return root4(x);
#endif
    return lanes_sqrt<N>(x);
}

// Each node's unit direction from the centre c over its coordinates (a zero vector stays
// zero), and the old forces summed along those directions in list order. Whole blocks go N
// entries side by side.
template <int N>
[[gnu::always_inline]] inline double directions_and_radial_sum(double* g, std::int64_t count,
                                                               const double c[3]) {
    double radial = 0.0;
    std::int64_t b = 0;
    if constexpr (N > 1) {
        const Lanes<N> cx = lanes_splat<N>(c[0]), cy = lanes_splat<N>(c[1]),
                       cz = lanes_splat<N>(c[2]);
        const Lanes<N> zero = lanes_splat<N>(0.0), one = lanes_splat<N>(1.0);
        for (; b + kBlock <= count; b += kBlock)
            for (double* e = g + b * kParts; e < g + b * kParts + kBlock; e += N) {
                Lanes<N> dx = load_lanes<N>(e) - cx;
                Lanes<N> dy = load_lanes<N>(e + kBlock) - cy;
                Lanes<N> dz = load_lanes<N>(e + 2 * kBlock) - cz;
                const Lanes<N> len = root<N>(dx * dx + dy * dy + dz * dz);
                const Lanes<N> r = len != zero ? one / len : zero;
                dx *= r;
                dy *= r;
                dz *= r;
                std::memcpy(e, &dx, sizeof dx);
                std::memcpy(e + kBlock, &dy, sizeof dy);
                std::memcpy(e + 2 * kBlock, &dz, sizeof dz);
                const Lanes<N> p = load_lanes<N>(e + 3 * kBlock) * dx +
                                   load_lanes<N>(e + 4 * kBlock) * dy +
                                   load_lanes<N>(e + 5 * kBlock) * dz;
                lanes_to<N>(p, [&](int, double v) { radial += v; });
            }
    }
    return radial_from(g, b, count, c, radial);
}

// The new force of every listed node: its mass times the common translational acceleration a
// plus the radial one ar along its direction. Whole blocks go N entries side by side.
template <int N>
[[gnu::always_inline]] inline void new_forces(const double* g, const std::int32_t* nodes,
                                              std::int64_t count, const double a[3], double ar,
                                              double* f) {
    std::int64_t b = 0;
    if constexpr (N > 1) {
        const Lanes<N> ax = lanes_splat<N>(a[0]), ay = lanes_splat<N>(a[1]),
                       az = lanes_splat<N>(a[2]), r = lanes_splat<N>(ar);
        for (; b + kBlock <= count; b += kBlock)
            for (std::int64_t h = 0; h < kBlock; h += N) {
                const double* e = g + b * kParts + h;
                const std::int32_t* nb = nodes + b + h;
                const Lanes<N> m = load_lanes<N>(e + 6 * kBlock);
                const Lanes<N> fx = m * (load_lanes<N>(e) * r + ax);
                const Lanes<N> fy = m * (load_lanes<N>(e + kBlock) * r + ay);
                const Lanes<N> fz = m * (load_lanes<N>(e + 2 * kBlock) * r + az);
                lanes_to<N>(fx, [&](int q, double v) { f[3 * (nb[q] - std::int64_t{1})] = v; });
                lanes_to<N>(fy, [&](int q, double v) { f[3 * (nb[q] - std::int64_t{1}) + 1] = v; });
                lanes_to<N>(fz, [&](int q, double v) { f[3 * (nb[q] - std::int64_t{1}) + 2] = v; });
            }
    }
    forces_from(g, nodes, b, count, a, ar, f);
}

// The passes at the run's width: from four lanes on the forms above (which keep every
// sum's order and every node's operations), else the block forms.
template <int N>
[[gnu::always_inline]] inline SetSums
first_pass(double* g, const std::int32_t* nodes, std::int64_t count, const double* mass,
           const double* x, const double* f, const std::int32_t* code, std::int32_t wide) {
#if defined(__x86_64__)
    if constexpr (N >= 4)
        return code ? gather_and_sum_rows<true>(regions_of(g, count), nodes, count, mass, x, code,
                                                wide)
                    : gather_and_sum_rows<false>(regions_of(g, count), nodes, count, mass, x, code,
                                                 wide);
    else
#endif
        return code ? gather_and_sum<true, N>(g, nodes, count, mass, x, f, code)
                    : gather_and_sum<false, N>(g, nodes, count, mass, x, f, code);
}

// The common translational acceleration from the total force t: none along a plane's normal.
inline void translation(const double t[3], double w, std::int32_t bits, double a[3]) {
    for (int q = 0; q < 3; ++q)
        a[q] = (bits & 1 << q) != 0 ? 0.0 : t[q] / w;
}

template <int N>
[[gnu::always_inline]] inline void
last_passes(double* g, const std::int32_t* nodes, std::int64_t count, const double c[3],
            const SetSums& sums, std::int32_t bits, double* f, std::int32_t wide) {
    const double w = sums.w;
    double a[3];
#if defined(__x86_64__)
    if constexpr (N >= 4) {
        const Regions at = regions_of(g, count);
        const std::int64_t whole = count / 4 * 4;
        const SecondSums s = second_rows_from(at.rows, nodes, whole, count, c, f,
                                              directions_and_sums4(at, nodes, whole, c, f, wide));
        const double t[3] = {s.tx, s.ty, s.tz};
        translation(t, w, bits, a);
        const double ar = s.radial / w;
        new_forces4(at, nodes, whole, a, ar, f);
        forces_rows_from(at.rows, nodes, whole, count, a, ar, f);
    } else
#endif
    {
        const double t[3] = {sums.tx, sums.ty, sums.tz};
        translation(t, w, bits, a);
        const double ar = directions_and_radial_sum<N>(g, count, c) / w;
        new_forces<N>(g, nodes, count, a, ar, f);
    }
}

} // namespace

void radial_deformation_input(std::int32_t pass, std::int32_t& total) {
    const std::int32_t s = cmd::count(kRadialKeyword);
    std::vector<std::int32_t> faces(static_cast<std::size_t>(face_total));
    std::vector<std::int32_t> marks(static_cast<std::size_t>(node_total));
    const std::int32_t* ext = room(ip_face_ext) >= face_total ? ptr(ip_face_ext) : nullptr;
    for (std::int32_t k = 1; k <= s; ++k) {
        const CommandInstance c{kRadialKeyword, k, 160};
        bool titled = false;
        const std::string title = c.title(titled);
        std::int32_t type = c.integer(2), id = c.integer(3);
        if (type == entity_all) type = entity_part_set, id = kAllPartsWithMaterial;
        const double t_beg = c.real(1);
        const double t_end = c.real(2) == 0.0 ? 1.0e20 : c.real(2);
        std::fill(faces.begin(), faces.end(), 0);
        std::fill(marks.begin(), marks.end(), 0);
        std::int32_t shown = id;
        entity_face_flags(faces, type, id, kRadialKeyword);
        std::int32_t nodes[16];
        for (std::int32_t f = 1; f <= face_total; ++f) {
            if (faces[static_cast<std::size_t>(f - 1)] == 0 || !ext || ext[f - 1] != 1) continue;
            std::fill_n(nodes, 16, 0);
            face_nodes(f, nodes);
            for (const std::int32_t n : nodes)
                if (n >= 1 && n <= node_total) marks[static_cast<std::size_t>(n - 1)] = 1;
        }
        std::int32_t* iw = ptr(ip_radial_def_idata) + std::int64_t{kRadialWords} * (k - 1);
        iw[0] = total + 1;
        for (std::int32_t n = 1; n <= node_total; ++n) {
            if (marks[static_cast<std::size_t>(n - 1)] == 0) continue;
            ++total;
            if (pass == 2) at(ip_radial_def_list, total) = n;
        }
        iw[1] = total;
        if (pass == 2) gathered.assign(gathered_size(total), 0.0);
        double* rw = ptr(ip_radial_def_rdata) + std::int64_t{kRadialWords} * (k - 1);
        rw[0] = t_beg;
        rw[1] = t_end;
        if (pass != 1) continue;
        if (k == 1) {
            constexpr std::string_view kTitle = "[ RADIAL DEFORMATION ]";
            echo_title(kTitle, 0, static_cast<std::int32_t>(kTitle.size()), 0);
            echo_blank();
        }
        echo_title(load_echo_label("COMMAND ID"), c.integer(1), 30, 1);
        echo_string(load_echo_label("TITLE"), text::trim(title), 30, 160);
        echo_string(load_echo_label("Entity type"), entity_type_name(type), 30, 20);
        echo_title(load_echo_label("Entity ID"), shown == kAllPartsWithMaterial ? 0 : shown, 30, 1);
        echo_real(load_echo_label("t_beg"), t_beg, 30);
        echo_real(load_echo_label("t_end"), t_end, 30);
        echo_title(load_echo_label("Number of nodes"), iw[1] - iw[0] + 1, 30, 1);
        echo_blank();
    }
}

bool radial_deformation_present() {
    return room(ip_radial_def_idata) >= kRadialWords && room(ip_radial_def_rdata) >= kRadialWords;
}

void radial_deformation_reset() {
    gathered.clear();
}

void radial_deformation_apply(const double* mass) {
    if (!radial_deformation_present()) return;
    const std::int64_t s = room(ip_radial_def_idata) / kRadialWords;
    const double t = time_data[kCurrentTime];
    const std::int32_t* idata = ptr(ip_radial_def_idata);
    const double* rdata = ptr(ip_radial_def_rdata);
    const std::int32_t* list = ptr(ip_radial_def_list);
    const std::int32_t* code =
        room(ip_symm_plane_node) >= node_total ? ptr(ip_symm_plane_node) : nullptr;
    const double* x = ptr(ip_node_coord);
    double* f = ptr(ip_node_force);
    // The last node whose four values from its first coordinate and force lie inside both
    // arrays.
    const auto wide = static_cast<std::int32_t>(std::min<std::int64_t>(
        (std::min(room(ip_node_coord), room(ip_node_force)) - 1) / 3, std::int64_t{node_total}));
    // Sized by the set-up; lists laid out otherwise get their room once.
    if (const auto need = gathered_size(room(ip_radial_def_list)); gathered.size() < need)
        gathered.resize(need);
    double* g = gathered.data();
    for (std::int64_t k = 0; k < s; ++k) {
        const double* rw = rdata + kRadialWords * k;
        if (!(rw[0] <= t && t <= rw[1])) continue;
        const std::int32_t first = idata[kRadialWords * k], last = idata[kRadialWords * k + 1];
        if (last < first) continue;
        const std::int32_t* nodes = list + (first - 1);
        const std::int64_t count = std::int64_t{last} - first + 1;
        lanes_run([&]<int N>() {
            // The first pass: the planes the set touches, its mass and centre (at one and two
            // lanes also its total force), in list order, each node's data copied on the way.
            const SetSums sums = first_pass<N>(g, nodes, count, mass, x, f, code, wide);
            std::int32_t bits = 0;
            for (std::int32_t q = 0; q < 8; ++q)
                if ((sums.seen >> q & 1u) != 0) bits |= plane_bits(q);
            const double w = sums.w;
            if (!(w > 0.0)) return; // no mass, no centre
            const double c[3] = {(bits & 1) != 0 ? 0.0 : sums.cx / w,
                                 (bits & 2) != 0 ? 0.0 : sums.cy / w,
                                 (bits & 4) != 0 ? 0.0 : sums.cz / w};
            last_passes<N>(g, nodes, count, c, sums, bits, f, wide);
        });
    }
}

} // namespace tervane
