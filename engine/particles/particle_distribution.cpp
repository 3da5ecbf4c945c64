/*
 * Fills a geometry with particles: draws points by Poisson disk sampling, relaxes them with
 * smoothed-particle pair forces for a given number of iterations, and writes positions, sizes and
 * tags. Both entry points turn their input into the same command records and hand them to one
 * loop, which builds a generator per command and calls generate before relax. The per-particle
 * arrays keep their length during the relaxation; a particle that leaves the geometry is marked
 * inactive, so particle numbers stay valid. Neighbour lists and pair sums work on slots, the
 * places of the particles in cell order.
 */
#include "particles/particle_distribution.hpp"

#include "core/echo.hpp"
#include "core/float_transpose.hpp"
#include "core/lane_width.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/run_state.hpp"
#include "core/smp.hpp"
#include "core/text.hpp"
#include "model/command_words.hpp"
#include "model/geometry_queries.hpp"
#include "particles/particle_list.hpp"
#include "particles/poisson_disk.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace tervane {

using geometry::Point3f;

namespace {

constexpr std::int32_t kKeyword = 220;
constexpr std::int32_t kMsgInvalidGeometry = 5, kMsgInvalidValue = 171, kEntityGeometry = 5;
constexpr std::int32_t kClassicInts = 8, kClassicReals = 9, kClassicTitle = 160;
constexpr std::int32_t kParserTitle = 512;
constexpr float kSizeCorrection = 1.0f;
// Starting value of the minima and filler for lanes without a pair, so it has to exceed any
// distance a real pair can have.
constexpr float kNoValue = geometry::kNoSurface;
// At most one ghost per round, three rounds per particle.
constexpr std::size_t kGhostRounds = 3;
// Particles per range of the relaxation's split loops.
constexpr std::int64_t kParticleGrain = 64;

Point3f add(Point3f a, Point3f b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Point3f sub(Point3f a, Point3f b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Point3f scale(float s, Point3f a) {
    return {s * a.x, s * a.y, s * a.z};
}
float dot(Point3f a, Point3f b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
float norm(Point3f a) {
    return std::sqrt(dot(a, a));
}
// Any k other than 0 or 1 gives z, so callers keep k within 0 to 2.
float& coord(Point3f& p, int k) {
    return k == 0 ? p.x : k == 1 ? p.y : p.z;
}
float coord(const Point3f& p, int k) {
    return k == 0 ? p.x : k == 1 ? p.y : p.z;
}

// Six significant digits, shortest form.
std::string general(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
}

// Silent when the echo is switched off, so callers need no test of their own.
void echo_line(const std::string& text) {
    if (echo_enabled != 0) echo_write_line(text);
}

void echo_setting(const char* label, const std::string& value) {
    echo_line(text::field(label, 30) + value);
}

// Kernel w(q) and its radial derivative g(q), without the 1/R^3 and 1/R^4; for one value or
// for a block of lanes, with the same operations in the same order.
template <class T> [[gnu::always_inline]] inline void kernel(std::int32_t type, T q, T& w, T& g) {
    if (type == 0) {
        // Both branches formed and one taken: the halves alternate from pair to pair.
        const T u = 1.0f - q;
        // The halves meet at q = 0.5, where both give w = 0.636625 and g = -3.81975, so it does
        // not matter which side takes that point.
        const T wi = 2.5465f + 15.279f * (q * q * q - q * q), wo = 5.093f * u * u * u;
        const T gi = -30.558f * (q - 1.5f * q * q), go = -15.279f * u * u;
        // A bool when T is a float and a lane mask when T is a block; the conditional operator
        // takes both, so one source serves either.
        const auto inner = q < 0.5f;
        w = inner ? wi : wo;
        g = inner ? gi : go;
    } else if (type == 1) {
        // w is C (1 - q)^4 (1 + 4q) with C = 3.3423, since 13.3692 is 4C. Its derivative collapses
        // to -20 C q (1 - q)^3, which gives the factor 66.845.
        const T u = 1.0f - q;
        w = u * u * u * u * (3.3423f + 13.3692f * q);
        g = -66.845f * q * u * u * u;
    } else {
        // Any type other than 0 and 1 ends here. w is C (1 - q)^6 (1 + 6q + 11.6667 q^2) with C =
        // 4.9239, and its derivative has the factor (1 - q)^5 in common with it.
        const T u = 1.0f - q, u5 = u * u * u * u * u;
        w = u5 * u * (4.9239f + 4.9239f * q * (6.0f + 11.6667f * q));
        g = -91.913f * q * (1.0f + 5.0f * q) * u5;
    }
}

// Blocks of W floats for the neighbour search and the pair sums. Each lane does the scalar
// operations in the scalar order (no contraction), so every width gives the bits of one
// pair at a time. The generic code takes four lanes; AVX2 code eight.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
template <int W> struct FloatBlockTraits {
    typedef float type __attribute__((vector_size(4 * W)));
};
template <int W> struct MaskBlockTraits {
    typedef std::int32_t type __attribute__((vector_size(4 * W)));
};
template <int W> using FloatBlock = typename FloatBlockTraits<W>::type;
template <int W> using MaskBlock = typename MaskBlockTraits<W>::type;
typedef float Float4 __attribute__((vector_size(16)));

template <int W> [[gnu::always_inline]] inline FloatBlock<W> block_of(float x) {
    FloatBlock<W> v;
    for (int l = 0; l < W; ++l)
        v[l] = x;
    return v;
}

template <class V> [[gnu::always_inline]] inline V load_block(const void* a) {
    V v;
    // Copied as bytes because the source arrays need only be aligned to their elements, while a
    // load through a block pointer would assume the alignment of a block.
    std::memcpy(&v, a, sizeof v);
    return v;
}

// Correctly rounded as std::sqrt, four lanes at a time: the four-lane instruction is there in
// every x86-64 function, whatever width the block has.
template <int W> [[gnu::always_inline]] inline FloatBlock<W> block_sqrt(FloatBlock<W> x) {
    if constexpr (W == 4) {
        return __builtin_ia32_sqrtps(x);
    } else {
        static_assert(W == 8);
        const Float4 lo = __builtin_ia32_sqrtps(__builtin_shufflevector(x, x, 0, 1, 2, 3));
        const Float4 hi = __builtin_ia32_sqrtps(__builtin_shufflevector(x, x, 4, 5, 6, 7));
        return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
    }
}

// Bit l set where lane l of the mask is set.
template <int W> [[gnu::always_inline]] inline unsigned block_bits(MaskBlock<W> m) {
    if constexpr (W == 4) {
        return static_cast<unsigned>(__builtin_ia32_movmskps(__builtin_bit_cast(Float4, m)));
    } else {
        const MaskBlock<4> lo = __builtin_shufflevector(m, m, 0, 1, 2, 3);
        const MaskBlock<4> hi = __builtin_shufflevector(m, m, 4, 5, 6, 7);
        // The upper half's four bits move to positions 4 to 7, so bit l still stands for lane l.
        return static_cast<unsigned>(__builtin_ia32_movmskps(__builtin_bit_cast(Float4, lo))) |
               static_cast<unsigned>(__builtin_ia32_movmskps(__builtin_bit_cast(Float4, hi))) << 4;
    }
}

template <int W> [[gnu::always_inline]] inline MaskBlock<W> lane_numbers() {
    MaskBlock<W> v;
    for (int l = 0; l < W; ++l)
        v[l] = l;
    return v;
}

// Eight rows of terms, one per sum, turned into columns, each column (one point's terms)
// added to the sums in order.
template <int W>
[[gnu::always_inline]] inline void add_turned(FloatBlock<W>* rows, FloatBlock<W>* sums) {
#pragma GCC unroll 8
    // With W = 4 there are two passes: rows 0 to 3 feed sums[0] and rows 4 to 7 feed sums[1]. With
    // W = 8 a single pass turns all eight rows into sums[0].
    for (int b = 0; b < 8 / W; ++b) {
        float_transpose<W>(rows + b * W, rows + b * W);
#pragma GCC unroll 8
        // One column after the other, not in pairs: float addition is not associative, and another
        // grouping would give different bits.
        for (int l = 0; l < W; ++l)
            sums[b] += rows[b * W + l];
    }
}

// What the neighbour search of one range reads.
struct NeighbourInputs {
    // These three are indexed by particle number, unlike x, y, z, s and index below, which are
    // indexed by slot.
    const Point3f* pos;
    const float* spacing;
    const std::uint8_t* active;
    // Positions, spacings and particle numbers in cell order, padded by a block.
    const float *x, *y, *z, *s;
    const std::int32_t* index;
    // Cell c holds the slots from cell_first[c] up to, but not including, cell_first[c + 1], so
    // there is one entry more than there are cells.
    const std::size_t* cell_first;
    // factor times a spacing is the interaction radius. h is the cell edge, factor times the fine
    // spacing, so the search box of a particle with a larger spacing can span several cells.
    float factor, h;
    float lo[3];
    std::int64_t n[3];
};

[[gnu::always_inline]] inline std::int64_t cell_axis(const NeighbourInputs& in, float x, int d) {
    const float c = std::trunc((x - in.lo[d]) / in.h);
    // Bounded as a float first, because converting a float too large for a 64-bit integer is
    // undefined; 4.0e18 lies below that limit.
    return std::clamp<std::int64_t>(static_cast<std::int64_t>(std::clamp(c, -1.0f, 4.0e18f)), 0,
                                    in.n[d] - 1);
}

// The lists of the particles in slots [first, end), in slot order, each in cell order and as
// slots, appended to out from its start; count[s] set per slot. Returns the entries used. A
// candidate is a neighbour when it lies in the box of half-edge f = s_i * factor, is not i
// itself and lies within min(s_i, s_j) * factor.
template <int W>
[[gnu::always_inline]] inline std::size_t
neighbour_range(const NeighbourInputs& in, std::int64_t first, std::int64_t end,
                std::vector<std::int32_t>& out, std::int32_t* count) {
    using F = FloatBlock<W>;
    using M = MaskBlock<W>;
    const M lanes = lane_numbers<W>();
    const std::int64_t nx = in.n[0], ny = in.n[1];
    // Runs on over the whole range, so each particle's list starts where the one before it ended.
    std::size_t used = 0;
    for (std::int64_t slot = first; slot < end; ++slot) {
        const auto i = static_cast<std::size_t>(in.index[slot]);
        const std::size_t before = used;
        if (in.active[i] != 0) {
            const Point3f p = in.pos[i];
            const float si = in.spacing[i];
            const float f = si * in.factor;
            std::int64_t a[3], b[3];
            for (int d = 0; d < 3; ++d) {
                a[d] = cell_axis(in, coord(p, d) - f, d);
                b[d] = cell_axis(in, coord(p, d) + f, d);
            }
            // Counting all particles in the cells of the search box gives an upper bound for the
            // entries this particle can add. The buffer is therefore grown before the loops below,
            // and dst stays valid while they write.
            std::size_t candidates = 0;
            for (std::int64_t z = a[2]; z <= b[2]; ++z)
                for (std::int64_t y = a[1]; y <= b[1]; ++y) {
                    // x runs fastest in the cell numbers: with nx = 5 and ny = 4, cell (2, 1, 1)
                    // is 2 + 5 * (1 + 4 * 1) = 27.
                    const std::int64_t row = nx * (y + ny * z);
                    candidates += in.cell_first[row + b[0] + 1] - in.cell_first[row + a[0]];
                }
            // At least doubled, so that repeated growth stays cheap. The buffer is not cut back,
            // so its size says nothing about how much is filled; the returned count does.
            if (out.size() < used + candidates)
                out.resize(std::max(2 * out.size(), used + candidates));
            std::int32_t* const dst = out.data();
            const F px = block_of<W>(p.x), py = block_of<W>(p.y), pz = block_of<W>(p.z);
            const F fp = block_of<W>(f), fm = block_of<W>(-f), sb = block_of<W>(si);
            const M self = M{} + static_cast<std::int32_t>(i);
            for (std::int64_t z = a[2]; z <= b[2]; ++z)
                for (std::int64_t y = a[1]; y <= b[1]; ++y) {
                    const std::int64_t row = nx * (y + ny * z);
                    const std::size_t q0 = in.cell_first[row + a[0]];
                    const std::size_t q1 = in.cell_first[row + b[0] + 1];
                    // The last block of a row may read past q1, into the following cells or the
                    // padding at the end of the arrays; the tail mask removes those lanes.
                    for (std::size_t q = q0; q < q1; q += W) {
                        const F ox = px - load_block<F>(in.x + q);
                        const F oy = py - load_block<F>(in.y + q);
                        const F oz = pz - load_block<F>(in.z + q);
                        const F sj = load_block<F>(in.s + q);
                        const M index = load_block<M>(in.index + q);
                        const M outside =
                            (ox > fp) | (ox < fm) | (oy > fp) | (oy < fm) | (oz > fp) | (oz < fm);
                        const F r = block_sqrt<W>(ox * ox + oy * oy + oz * oz);
                        // The smaller spacing decides, which makes the relation mutual: with
                        // spacings 0.1 and 0.2 and factor 2.5, both particles use the radius 0.25.
                        const F smaller = sj < sb ? sj : sb;
                        // True for lanes below q1 - q: with three slots left, lanes 0 to 2 count
                        // and the rest are ignored.
                        const M tail = lanes < static_cast<std::int32_t>(q1 - q);
                        const M hit =
                            (r <= smaller * in.factor) & ~outside & (index != self) & tail;
                        // Takes the set bits from the lowest up and clears one each turn, so hits
                        // enter the list in slot order.
                        for (unsigned bits = block_bits<W>(hit); bits != 0; bits &= bits - 1)
                            dst[used++] = static_cast<std::int32_t>(
                                q + static_cast<unsigned>(__builtin_ctz(bits)));
                    }
                }
        }
        // Set to zero for an inactive particle too, since the list offsets are later built from
        // the counts of all slots.
        count[slot] = static_cast<std::int32_t>(used - before);
    }
    return used;
}

// What the pair sums of one range read and write.
struct PairInputs {
    // The records hold the current state, while the lists may date from an earlier iteration. That
    // is why distance and activity are tested again in the sums.
    const RelaxationPoint* points;
    // Three places per slot, of which the first points[slot].ghosts are filled.
    const Point3f* ghosts;
    const std::size_t* list_first;
    const std::int32_t* list;
    // The results are indexed by particle number. A particle has at most one slot, so ranges on
    // different threads write different entries.
    Point3f *d_pressure, *d_repulsion, *d_close;
    float* density;
    std::int32_t kernel;
    // f3 is factor cubed. For equal spacings s, the particle volume s^3 over R^3 is 1 / f3, so w /
    // f3 is a relative density that needs no mass.
    float factor, f3;
    // When false, the repulsion and closeness sums stay at zero.
    bool short_range;
};

// Per particle of slots [first, end): its neighbour points (each neighbour, then its ghosts)
// laid out in the buffers, their terms formed a block at a time, then added up one after the
// other in list order. A point that gives no term (at i itself, or beyond R) adds -0, which
// leaves every sum as it is. Returns the smallest pair distance of the range.
template <int W>
[[gnu::always_inline]] inline float pair_range(const PairInputs& in, float* bx, float* by,
                                               float* bz, float* bs, float* bp, std::int64_t first,
                                               std::int64_t end) {
    using F = FloatBlock<W>;
    using M = MaskBlock<W>;
    const F none = block_of<W>(-0.0f), zero = block_of<W>(0.0f), far = block_of<W>(kNoValue);
    F dist_min = far;
    for (std::int64_t slot = first; slot < end; ++slot) {
        const RelaxationPoint& own = in.points[slot];
        const auto i = static_cast<std::size_t>(own.index);
        // Cleared before the activity test, so that an inactive particle leaves with zeros and not
        // with the values of the last iteration.
        in.d_pressure[i] = in.d_repulsion[i] = in.d_close[i] = {};
        in.density[i] = 0.0f;
        if (own.active == 0) continue;
        const Point3f p{own.x, own.y, own.z};
        const float si = own.s, pi = own.p;
        std::size_t m = 0;
        for (std::size_t q = in.list_first[slot]; q < in.list_first[slot + 1]; ++q) {
            const RelaxationPoint& c = in.points[in.list[q]];
            // A neighbour dropped since the lists were built is still listed; it is passed over
            // here together with its ghosts.
            if (c.active == 0) continue;
            const float sj = c.s, pj = c.p;
            bx[m] = c.x, by[m] = c.y, bz[m] = c.z, bs[m] = sj, bp[m] = pj, ++m;
            const Point3f* gj = in.ghosts + kGhostRounds * static_cast<std::size_t>(in.list[q]);
            // A ghost takes the spacing and pressure of its particle and differs from it only in
            // position.
            for (std::uint8_t g = 0; g < c.ghosts; ++g)
                bx[m] = gj[g].x, by[m] = gj[g].y, bz[m] = gj[g].z, bs[m] = sj, bp[m] = pj, ++m;
        }
        // The block's tail at i itself, where a point gives no term.
        while (m % W != 0)
            bx[m] = p.x, by[m] = p.y, bz[m] = p.z, bs[m] = si, bp[m] = pi, ++m;

        // The sums side by side, W to a block: pressure term, density, offset, a lane left
        // over; then repulsion, closeness and two lanes left over.
        F sums[16 / W];
        for (F& v : sums)
            v = zero;
        std::int32_t pairs = 0;
        for (std::size_t c = 0; c < m; c += W) {
            const F sj = load_block<F>(bs + c), pj = load_block<F>(bp + c);
            const F smaller = sj < si ? sj : block_of<W>(si);
            const F R = smaller * in.factor;
            // Both pressures times s_i^2 s_j^3. The pressures are still zero during the first
            // iteration, so the pressure term starts to act in the second.
            const F weight = (pi + pj) * si * si * sj * sj * sj;
            const F R4 = R * R * R * R;
            const F gap = 0.9f * smaller;
            const F vx = p.x - load_block<F>(bx + c);
            const F vy = p.y - load_block<F>(by + c);
            const F vz = p.z - load_block<F>(bz + c);
            const F r = block_sqrt<W>(vx * vx + vy * vy + vz * vz);
            const F qq = r / R;
            // Lanes with r = 0 divide by zero below and yield infinities or NaN; the selections by
            // valid keep these out of the sums. A pair at exactly R still counts.
            const M valid = (r != 0.0f) & ~(qq > 1.0f);
            const F inv = 1.0f / r;
            // Unit vector from the neighbour towards i, so a positive factor pushes i away.
            const F ex = inv * vx, ey = inv * vy, ez = inv * vz;
            const F rv = valid ? r : far;
            dist_min = rv < dist_min ? rv : dist_min;
            F w, g;
            kernel(in.kernel, qq, w, g);
            // g is not positive between 0 and R, so with pressures of 0 or 1 k is not negative and
            // the pressure term can only push apart.
            const F k = -(g / R4) * weight;
            const F tw = valid ? w / in.f3 : none;
            pairs += __builtin_popcount(block_bits<W>(valid));
            // Turned so that each vector holds one point's terms: the points are then added
            // one after the other, every sum in list order.
            F always[8] = {
                valid ? k * ex : none, valid ? k * ey : none, valid ? k * ez : none, tw,
                valid ? vx : none,     valid ? vy : none,     valid ? vz : none,     none};
            add_turned<W>(always, sums);
            if (!in.short_range) continue;
            // Repulsion and closeness terms are mostly zero. A sum that starts at +0 is never
            // -0 (x + y rounds to -0 only when both are -0), so a zero of either sign leaves it
            // as it is, and a block whose terms are all zero is skipped.
            const F rep0 = gap - r;
            // Closeness acts below 0.3 R. With factor 2.5 that is r below 0.75 of the smaller
            // spacing, while the repulsion already starts at 0.9 of it.
            const M close = valid & (qq < 0.3f);
            if (block_bits<W>((valid & (rep0 > zero)) | close) == 0) continue;
            const F rep = rep0 < zero ? zero : rep0;
            // Grows linearly from zero at 0.3 R. In spite of its name it acts along the vector
            // away from the neighbour and so drives the pair apart.
            const F pull = (0.3f - qq) * R;
            F rare[8] = {valid ? rep * ex : none,
                         valid ? rep * ey : none,
                         valid ? rep * ez : none,
                         close ? pull * ex : none,
                         close ? pull * ey : none,
                         close ? pull * ez : none,
                         none,
                         none};
            add_turned<W>(rare, sums + 8 / W);
        }
        float total[16];
        // The same layout for both widths: 0 to 2 pressure, 3 density, 4 to 6 offset, 8 to 10
        // repulsion, 11 to 13 closeness.
        std::memcpy(total, sums, sizeof total);
        Point3f dc{total[11], total[12], total[13]};
        // The mean offset to the counted points is near zero when they surround i evenly. Beyond
        // 0.24 of the spacing they lie mostly on one side, and the closeness push is dropped for
        // this particle. The test on pairs keeps the division valid.
        if (pairs > 0 &&
            norm(scale(1.0f / float(pairs), Point3f{total[4], total[5], total[6]})) > 0.24f * si)
            dc = {};
        in.d_pressure[i] = {total[0], total[1], total[2]};
        in.d_repulsion[i] = {total[8], total[9], total[10]};
        in.d_close[i] = dc;
        in.density[i] = total[3];
    }
    float smallest = kNoValue;
    // Each lane holds a minimum of its own, which is still kNoValue when it met no pair.
    for (int l = 0; l < W; ++l)
        smallest = std::min(smallest, dist_min[l]);
    return smallest;
}

[[gnu::flatten]] std::size_t neighbour_range_generic(const NeighbourInputs& in, std::int64_t first,
                                                     std::int64_t end,
                                                     std::vector<std::int32_t>& out,
                                                     std::int32_t* count) {
    return neighbour_range<4>(in, first, end, out, count);
}
// The eight-lane template has to be inlined here, where the avx2 target applies. On a CPU without
// AVX2 these instructions cannot run, so callers choose this variant only after use_avx2().
[[gnu::target("avx2"), gnu::flatten]] std::size_t
neighbour_range_avx2(const NeighbourInputs& in, std::int64_t first, std::int64_t end,
                     std::vector<std::int32_t>& out, std::int32_t* count) {
    return neighbour_range<8>(in, first, end, out, count);
}
[[gnu::flatten]] float pair_range_generic(const PairInputs& in, float* bx, float* by, float* bz,
                                          float* bs, float* bp, std::int64_t first,
                                          std::int64_t end) {
    return pair_range<4>(in, bx, by, bz, bs, bp, first, end);
}
[[gnu::target("avx2"), gnu::flatten]] float pair_range_avx2(const PairInputs& in, float* bx,
                                                            float* by, float* bz, float* bs,
                                                            float* bp, std::int64_t first,
                                                            std::int64_t end) {
    return pair_range<8>(in, bx, by, bz, bs, bp, first, end);
}
#pragma GCC diagnostic pop

// The widest block this run computes in: the lane width says what the CPU offers and what a
// forced width allows.
constexpr std::size_t kWidestBlock = 8;
// Chooses between the eight-lane and the four-lane variant, for the neighbour search as well as
// for the pair sums.
bool use_avx2() {
    return lane_width() >= 4;
}

// Works through the commands one after the other; each is relaxed and written before the next is
// sampled. The two geometry helpers are created once and shared by all generators.
void run_all(const std::vector<DistributionCommand>& commands, std::int32_t title_length,
             std::int32_t face_count, std::int32_t domains, std::int32_t sx, std::int32_t sy,
             std::int32_t sz) {
    auto distance = std::make_shared<const geometry::GeometryDistance>();
    auto inside = std::make_shared<const geometry::GeometryInside>(face_count);
    echo_line("[ PARTICLE DISTRIBUTION GENERATION ]");
    echo_line("");
    // One bit per axis: symmetry in x and z gives 1 | 4 = 5, and estimate_particle_count reads bit
    // d for axis d.
    const std::int32_t mask = (sx != 0 ? 1 : 0) | (sy != 0 ? 2 : 0) | (sz != 0 ? 4 : 0);
    for (std::size_t i = 0; i < commands.size(); ++i) {
        ParticleDistributionGenerator g(commands[i], title_length, static_cast<std::int32_t>(i),
                                        mask, domains, inside, distance);
        g.generate_particle_distribution();
        g.relax_particle_distribution();
    }
}

} // namespace

// Reads the commands from flat word arrays, in which each takes a fixed number of words. A
// negative count gives an empty list.
void particle_distribution_legacy_(std::int32_t commands, std::int32_t face_count,
                                   std::int32_t domains, std::int32_t symmetry_x,
                                   std::int32_t symmetry_y, std::int32_t symmetry_z) {
    std::vector<DistributionCommand> list(static_cast<std::size_t>(std::max(commands, 0)));
    for (std::int32_t c = 0; c < commands; ++c) {
        DistributionCommand& d = list[static_cast<std::size_t>(c)];
        for (std::int32_t k = 1; k <= kClassicInts; ++k) {
            // Word numbers start at 1: field 3 of the second command (c = 1) is word 8 * 1 + 3 =
            // 11. Words past the stored length read as zero.
            const std::int64_t j = std::int64_t{kClassicInts} * c + k;
            d.ints.push_back(j <= cmd::int_length(kKeyword) ? cmd::int_word(kKeyword, j) : 0);
        }
        for (std::int32_t k = 1; k <= kClassicReals; ++k) {
            const std::int64_t j = std::int64_t{kClassicReals} * c + k;
            d.reals.push_back(j <= cmd::real_length(kKeyword) ? cmd::real_word(kKeyword, j) : 0.0);
        }
        d.title = cmd::text(kKeyword, std::int64_t{kClassicTitle} * c + 1, kClassicTitle);
    }
    run_all(list, kClassicTitle, face_count, domains, symmetry_x, symmetry_y, symmetry_z);
}

// The parser delivers whole command records, so no word arithmetic is needed; the number of
// particle domains is counted here and not passed in.
void particle_distribution_parser_(const ParserInstances& parser, std::int32_t face_count,
                                   std::int32_t symmetry_x, std::int32_t symmetry_y,
                                   std::int32_t symmetry_z) {
    const std::int32_t n = parser.count(kParserDistributionType);
    std::vector<DistributionCommand> list;
    for (std::int32_t i = 0; i < n; ++i)
        list.push_back(parser.instance(kParserDistributionType, i));
    run_all(list, kParserTitle, face_count, parser.count(kParserParticleDomainType), symmetry_x,
            symmetry_y, symmetry_z);
}

// Only stores its arguments. Input is checked and geometry fetched in prepare, so errors appear
// when the generation starts.
ParticleDistributionGenerator::ParticleDistributionGenerator(
    DistributionCommand command, std::int32_t title_length, std::int32_t instance,
    std::int32_t symmetry_mask, std::int32_t domains,
    std::shared_ptr<const geometry::GeometryInside> inside,
    std::shared_ptr<const geometry::GeometryDistance> distance)
    : command_(std::move(command)), title_length_(title_length), instance_(instance),
      mask_(symmetry_mask), domains_(domains), inside_(std::move(inside)),
      distance_(std::move(distance)) {}

// k is the field number, counted from 1. A record too short for it yields zero, the same as a
// field left at zero, so prepare treats both alike.
std::int32_t ParticleDistributionGenerator::int_field(std::size_t k) const {
    return k >= 1 && k <= command_.ints.size() ? command_.ints[k - 1] : 0;
}

double ParticleDistributionGenerator::real_field(std::size_t k) const {
    return k >= 1 && k <= command_.reals.size() ? command_.reals[k - 1] : 0.0;
}

// Loads geometry id into place which: 0 is the region to fill, 1 the region of fine spacing, 2 the
// region tagged with the second subdomain. line and field only locate the input in the error
// message.
void ParticleDistributionGenerator::fetch(std::int32_t which, std::int32_t id, std::int32_t line,
                                          std::int32_t field) {
    std::int32_t kind = 0, found = id;
    GeometryShape shape{};
    geometry_fetch(found, kind, shape, 0);
    if (found <= 0 || kind == 0)
        msg_error_entity(kKeyword, instance_ + 1, line, field, kMsgInvalidGeometry, 1, id, 0,
                         kEntityGeometry);
    // A pipe with words 8 and 9 both zero takes them from words 6 and 7; if only one of them is
    // zero, both stay as given.
    if (kind == geo_kind::pipe && shape[8] == 0.0 && shape[9] == 0.0) {
        shape[8] = shape[6];
        shape[9] = shape[7];
    }
    kind_[which] = kind;
    shape_[which] = geometry::shape_record(shape);
    // Only the region to fill sets the box, which is later trimmed at the symmetry planes and
    // carries the cell grid.
    if (which == 0) {
        geometry_bounding_box(shape, kind, lo_, hi_, 0);
        for (int d = 0; d < 3; ++d)
            extent_[d] = hi_[d] - lo_[d];
    }
}

// A linear blend over the transition zone, clamped at both ends: with fine 0.1, coarse 0.3 and
// transition 2, a point at distance 1 gets 0.2 and one at distance 5 gets 0.3. A zero or negative
// distance gives the fine spacing.
float ParticleDistributionGenerator::local_spacing(Point3f p) const {
    if (kind_[1] < 0) return fine_;
    const float d = distance_->distance(p, kind_[1], shape_[1], transition_).distance;
    return fine_ + (coarse_ - fine_) * std::clamp(d / transition_, 0.0f, 1.0f);
}

// The order matters: prepare sets the box, the kept halves and the estimate that the sampling
// uses, and the arrays can be sized only when the number of accepted points is known.
void ParticleDistributionGenerator::generate_particle_distribution() {
    prepare();
    sample_particles();
    size_particles();
}

void ParticleDistributionGenerator::prepare() {
    title_ = command_.title.substr(0, static_cast<std::size_t>(title_length_));
    // For a title of blanks alone the search returns npos, and npos + 1 wraps to 0, so the whole
    // string is erased.
    title_.erase(title_.find_last_not_of(" \t\r\n") + 1);
    // A title takes a line of its own: with one, the two data lines are reported as 3 and 4,
    // without one as 2 and 3.
    const std::int32_t line2 = title_.empty() ? 2 : 3, line3 = line2 + 1;
    const std::int32_t instance = instance_ + 1;
    subdomain_ = int_field(1);
    geo_id_[0] = int_field(3);
    geo_id_[1] = int_field(4);
    geo_id_[2] = int_field(5);
    subdomain2_ = int_field(6);
    iterations_ = int_field(7);
    kernel_ = int_field(8);
    coarse_ = static_cast<float>(real_field(1));
    fine_ = static_cast<float>(real_field(2));
    transition_ = static_cast<float>(real_field(3));
    factor_ = static_cast<float>(real_field(4));
    if (geo_id_[0] == 0) msg_error(kKeyword, instance, line2, 1, kMsgInvalidGeometry, 1);
    // Only zero is a default: a negative value would reach the grids as a negative cell count.
    if (!(coarse_ > 0.0f)) msg_error(kKeyword, instance, line2, 3, kMsgInvalidValue, 1);
    if (fine_ < 0.0f || (geo_id_[1] != 0 && fine_ == 0.0f))
        msg_error(kKeyword, instance, line2, 4, kMsgInvalidValue, 1);
    if (transition_ < 0.0f) msg_error(kKeyword, instance, line2, 5, kMsgInvalidValue, 1);
    if (factor_ < 0.0f) msg_error(kKeyword, instance, line2, 6, kMsgInvalidValue, 1);
    // The defaults come after the tests above, which must see the values as entered. With only a
    // coarse spacing of 0.5 given, fine becomes 0.5, transition 10, factor 2.5 and the iterations
    // 12.
    if (fine_ == 0.0f) fine_ = coarse_;
    if (transition_ == 0.0f) transition_ = 20.0f * coarse_;
    if (factor_ == 0.0f) factor_ = 2.5f;
    if (iterations_ == 0) iterations_ = 12;

    fetch(0, geo_id_[0], line2, 1);
    if (geo_id_[1] != 0) fetch(1, geo_id_[1], line2, 2);
    if (geo_id_[2] != 0) fetch(2, geo_id_[2], line3, 1);

    // Needs the fetched shapes and the untrimmed box, and sets kept_, which the trimming below
    // reads.
    estimate_particle_count();
    for (int d = 0; d < 3; ++d) {
        // The kept half starts or ends at the symmetry plane 0: a box from -1 to 2 with the
        // positive half kept becomes 0 to 2.
        if (kept_[d] == 1) lo_[d] = std::max(lo_[d], 0.0f);
        if (kept_[d] == -1) hi_[d] = std::min(hi_[d], 0.0f);
        extent_[d] = hi_[d] - lo_[d];
    }
    h_ = fine_ * factor_;
    double cells = 1.0;
    for (int d = 0; d < 3; ++d) {
        // One cell more than the rounded-up quotient, so that a point on the upper face has a cell
        // even when h_ divides the extent. Extent 1 and h_ = 0.3 give ceil(3.33) + 1 = 5.
        const double c = std::ceil(double(extent_[d]) / h_) + 1.0;
        cells *= c;
        // A huge count is replaced by 1 to keep the conversion in range. cells still holds the
        // true product, so the test below catches it.
        n_[d] = c < 2.0e9 ? static_cast<std::int64_t>(c) : 1;
    }
    // A smoothing length far below the spacing would ask for more grid cells than memory.
    if (!(cells <= 2.0e9)) msg_error(kKeyword, instance, line2, 6, kMsgInvalidValue, 1);
    // Checked before the sampling, so that a spacing far too small ends the run before any points
    // are drawn.
    if (estimate_ > kParticleLimit) {
        std::cerr << " Error: Particle distribution exceeded limit.\n"
                  << "        The defined spacing results in more particles than the maximum "
                     "allowed ("
                  << kParticleLimit << ").\n"
                  << "        Adjust the spacing to reduce particle count.\n";
        std::cerr.flush();
        std::cout.flush();
        program_exit_(1);
    }
}

void ParticleDistributionGenerator::size_particles() {
    const std::size_t n = pos_.size();
    // Zero until the first ghosts_and_spacings, which has to run before anything uses a spacing.
    spacing_.assign(n, 0.0f);
    density_.assign(n, 0.0f);
    pressure_.assign(n, 0.0f);
    d_pressure_.assign(n, {});
    d_repulsion_.assign(n, {});
    d_close_.assign(n, {});
    moved_.assign(n, 0.0f);
    // Particle k owns entries 3k to 3k + 2, and ghost_count_[k] tells how many of them are in use.
    ghosts_.assign(kGhostRounds * n, {});
    ghost_count_.assign(n, 0);
    neighbour_count_.assign(n, 0);
    neighbour_first_.assign(n + 1, 0);
    tag_.assign(n, subdomain_);
    active_.assign(n, 1);
    echo_settings();
    char header[96];
    std::snprintf(header, sizeof header, " %-7s%-10s%-10s%-10s%-10s%-9s%-10s", "Iter", "Rho_min",
                  "Rho_max", "Rho_avg", "Err_max", "Err_avg", "Dist_min");
    // The same choice as in report, so that the header and the rows of the table end up in the
    // same place.
    if (domains_ > 0) {
        echo_line("");
        echo_line(header);
    } else {
        std::cout << "\n Particle count estimate: " << n << '\n' << header << '\n';
    }
}

// Scans the box on a regular grid of about a million cells. Each accepted cell adds its volume to
// one half of each axis and its particle count to one octant, so one pass yields both the halves
// to keep and the estimate.
void ParticleDistributionGenerator::estimate_particle_count() {
    double volume[3][2] = {{0, 0}, {0, 0}, {0, 0}};
    double octant[2][2][2] = {};
    const double V = double{extent_[0]} * extent_[1] * extent_[2];
    // Edge of the cube with the volume of the box; a hundredth of it is the cell size aimed at. A
    // box of 2 x 1 x 0.5 has c = 1 and gets 201 x 101 x 51 nearly cubic cells.
    const double c = std::cbrt(V);
    std::int64_t m[3] = {-1, -1, -1};
    // A flat or empty box leaves m at -1, which skips the scan and gives an estimate of 0.
    if (V > 0.0)
        for (int d = 0; d < 3; ++d)
            m[d] = static_cast<std::int64_t>(std::floor(100.0 * extent_[d] / c));
    if (m[0] >= 0 && m[1] >= 0 && m[2] >= 0) {
        const double e = V / (double(m[0] + 1) * double(m[1] + 1) * double(m[2] + 1));
        for (std::int64_t iz = 0; iz <= m[2]; ++iz)
            for (std::int64_t iy = 0; iy <= m[1]; ++iy)
                for (std::int64_t ix = 0; ix <= m[0]; ++ix) {
                    const std::int64_t idx[3] = {ix, iy, iz};
                    Point3f p{};
                    for (int d = 0; d < 3; ++d)
                        coord(p, d) = static_cast<float>(
                            lo_[d] + (double(idx[d]) + 0.5) * extent_[d] / double(m[d] + 1));
                    if (!inside_->contains(p, kind_[0], shape_[0])) continue;
                    const float d1 = distance_->distance(p, kind_[0], shape_[0], 0.0f).distance;
                    // A positive distance counts as outside even where contains accepted the
                    // point; values from 1.0e10 up are not taken as a distance and do not reject
                    // it.
                    if (d1 > 0.0f && d1 < 1.0e10f) continue;
                    int half[3];
                    for (int d = 0; d < 3; ++d) {
                        half[d] = coord(p, d) < 0.0f ? 0 : 1;
                        volume[d][half[d]] += e;
                    }
                    const float J =
                        kind_[1] >= 0
                            ? distance_->distance(p, kind_[1], shape_[1], transition_).distance
                            : d1;
                    const double s =
                        fine_ + (coarse_ - fine_) * std::clamp(J / transition_, 0.0f, 1.0f);
                    // A particle takes up s^3: a cell of volume 0.001 with s = 0.05 counts for
                    // 0.001 / 0.000125 = 8 particles.
                    octant[half[0]][half[1]][half[2]] += e / (s * s * s);
                }
    }
    // On a symmetric axis the half with more volume is kept, the positive one on a tie. 0 marks an
    // axis without symmetry, where both halves stay.
    for (int d = 0; d < 3; ++d)
        kept_[d] = (mask_ >> d & 1) == 0 ? 0 : volume[d][0] > volume[d][1] ? -1 : 1;
    double sum = 0.0;
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b)
            for (int k = 0; k < 2; ++k) {
                // An octant counts when it lies on the kept side of each symmetric axis: with
                // symmetry in x alone and kept_[0] = 1, these are the four with a = 1.
                const int half[3] = {a, b, k};
                bool kept = true;
                for (int d = 0; d < 3; ++d)
                    if (kept_[d] != 0 && half[d] != (kept_[d] > 0 ? 1 : 0)) kept = false;
                if (kept) sum += octant[a][b][k];
            }
    // llround cannot return more than 64 bits hold, so a larger sum becomes INT64_MAX, which the
    // limit test in prepare then rejects.
    estimate_ = sum < 9.0e18 ? std::llround(sum) : INT64_MAX;
}

// Draws the points in the box and filters them with the tests used for the estimate, with the
// symmetry side added.
void ParticleDistributionGenerator::sample_particles() {
    // The sampled box reaches half a fine spacing beyond the region on each side; points that fall
    // outside the region are filtered out below.
    const float grow = 0.5f * fine_;
    PoissonDiskSampler sampler(
        distance_, coarse_, fine_, coarse_ == fine_, {lo_[0] - grow, lo_[1] - grow, lo_[2] - grow},
        {hi_[0] + grow, hi_[1] + grow, hi_[2] + grow}, kind_[1], shape_[1], transition_, estimate_);
    pos_.clear();
    for (const Point3f& p : sampler.sample()) {
        bool keep = true;
        // A negative product means the dropped side of the plane. A point exactly on the plane
        // gives 0 and is kept.
        for (int d = 0; d < 3; ++d)
            if (kept_[d] != 0 && float(kept_[d]) * coord(p, d) < 0.0f) keep = false;
        if (!keep || !inside_->contains(p, kind_[0], shape_[0])) continue;
        const float d1 = distance_->distance(p, kind_[0], shape_[0], 0.0f).distance;
        if (d1 > 0.0f && d1 < 1.0e10f) continue;
        pos_.push_back(p);
    }
}

void ParticleDistributionGenerator::echo_settings() const {
    const auto i = [](std::int32_t v) { return std::to_string(v); };
    echo_setting("  Subdomain ID", i(subdomain_));
    echo_setting("  TITLE", title_);
    echo_setting("  Sampling method", "poisson disk sampling");
    echo_setting("  Output interval", "1");
    echo_setting("  Max number of iterations", i(iterations_));
    echo_setting("  Geometry ID 1 (global)", i(geo_id_[0]));
    echo_setting("  Geometry ID 2 (fine)", i(geo_id_[1]));
    echo_setting("  Particle spacing (coarse)", general(coarse_));
    echo_setting("  Particle spacing (fine)", general(fine_));
    echo_setting("  Transition zone width", general(transition_));
    echo_setting("  Smoothing length factor", general(factor_));
    const char* kernels[3] = {"Cubic spline", "Wendland C2", "Wendland C4"};
    // A number outside 0 to 2 prints an empty name.
    echo_setting("  SPH kernel type", kernel_ >= 0 && kernel_ <= 2 ? kernels[kernel_] : "");
    echo_setting("  Geometry ID 3 (Sub-ID2)", i(geo_id_[2]));
    echo_setting("  Subdomain ID2", i(subdomain2_));
}

void ParticleDistributionGenerator::report(const std::string& line) const {
    if (domains_ > 0)
        echo_line(line);
    else
        std::cout << line << '\n';
}

// Sets each active particle's spacing from its position, moves it off a wall nearer than half a
// spacing, and places up to three ghosts beyond the walls. In its neighbours' sums a ghost stands
// in the space that the wall leaves empty. A particle touches only its own entries, so the ranges
// can run side by side.
void ParticleDistributionGenerator::ghosts_and_spacings() {
    const auto n = static_cast<std::int64_t>(pos_.size());
    smp_for(n, kParticleGrain, [&](std::int64_t first, std::int64_t end, std::int32_t) {
        for (std::int64_t kk = first; kk < end; ++kk) {
            const auto k = static_cast<std::size_t>(kk);
            ghost_count_[k] = 0;
            if (active_[k] == 0) continue;
            Point3f p = pos_[k];
            // Stays at the fine spacing without a second geometry or at distance 0 from it.
            float a = fine_;
            if (kind_[1] >= 0) {
                const float d = distance_->distance(p, kind_[1], shape_[1], transition_).distance;
                if (d != 0.0f)
                    a = fine_ + (coarse_ - fine_) * std::clamp(d / transition_, 0.0f, 1.0f);
            }
            const float H = factor_ * a;
            Point3f previous{};
            for (std::size_t round = 0; round < kGhostRounds; ++round) {
                // Asked again in each round from the position the last round left, so a particle
                // moved off one wall of a corner can then meet the other.
                const geometry::SurfaceDistance sd = distance_->distance(p, kind_[0], shape_[0], H);
                float f = sd.distance;
                Point3f dir = sd.direction;
                if (f > 1.0e10f) break;
                // Symmetry planes act as walls. With kept_ = 1 and x = 0.3 the signed distance is
                // -0.3 and the outward direction -1. The larger value wins, which is the nearer
                // wall as long as both are negative.
                for (int d = 0; d < 3; ++d) {
                    if (kept_[d] == 0) continue;
                    const float plane = -float(kept_[d]) * coord(p, d);
                    if (plane > f) {
                        f = plane;
                        dir = {};
                        coord(dir, d) = -float(kept_[d]);
                    }
                }
                // Ends when the wall is H or more away, or when the direction lies within 60
                // degrees of the last ghost's, which is taken as the same wall. In the first round
                // previous is zero, so the second test cannot stop it.
                if (-f >= H || dot(dir, previous) >= 0.5f) break;
                // How much the point lacks to half a spacing from the wall: a = 0.4 and f = -0.1
                // give B = 0.1.
                const float B = f + 0.5f * a;
                Point3f ghost{};
                if (B > 0.0f && f > 0.0f) {
                    p = add(p, scale(B, dir));
                    ghost = sub(p, scale(a, dir));
                } else if (B > 0.0f) {
                    // Inside but too close. With the wall at x = 0, direction -1, x = 0.1 and a =
                    // 0.4, the point moves to 0.2 and the ghost goes to 0.2 - 0.4 = -0.2, its
                    // mirror image.
                    p = sub(p, scale(B, dir));
                    ghost = add(p, scale(a, dir));
                } else {
                    // Deep enough to stay where it is: x = 0.3, f = -0.3 and direction -1 put the
                    // ghost at 0.3 - 0.6 = -0.3.
                    ghost = sub(p, scale(2.0f * f, dir));
                }
                // Where the region is thin or bends back, the mirrored point can fall inside it
                // and would act as an extra particle. Such a ghost is not stored, and previous
                // keeps its value.
                if (!inside_->contains(ghost, kind_[0], shape_[0])) {
                    ghosts_[kGhostRounds * k + ghost_count_[k]++] = ghost;
                    previous = dir;
                }
            }
            pos_[k] = p;
            spacing_[k] = a * kSizeCorrection;
        }
    });
}

// Sorts the active particles into cells, copies their data in that order and collects the
// neighbours of each slot. It reads positions and spacings, so ghosts_and_spacings must have run
// before. The lists then serve until the particles have moved far enough.
void ParticleDistributionGenerator::rebuild_neighbours() {
    const std::size_t n = pos_.size();
    const auto cells = static_cast<std::size_t>(n_[0] * n_[1] * n_[2]);
    NeighbourInputs in{};
    in.factor = factor_;
    in.h = h_;
    for (int d = 0; d < 3; ++d) {
        in.lo[d] = lo_[d];
        in.n[d] = n_[d];
    }
    const auto count_n = static_cast<std::int64_t>(n);
    const auto slots = static_cast<std::size_t>(smp_range_slots());
    cell_of_.resize(n);
    smp_for(count_n, kParticleGrain, [&](std::int64_t first, std::int64_t end, std::int32_t) {
        for (std::int64_t kk = first; kk < end; ++kk) {
            const auto k = static_cast<std::size_t>(kk);
            const Point3f& p = pos_[k];
            // -1 keeps a dropped particle out of the cells, and pair_sums later recognises it by
            // this value.
            cell_of_[k] = active_[k] == 0
                              ? -1
                              : cell_axis(in, p.x, 0) +
                                    n_[0] * (cell_axis(in, p.y, 1) + n_[1] * cell_axis(in, p.z, 2));
        }
    });

    // Counting sort into cells, stable in particle order. On several threads each range
    // counts its own particles per cell and then places them from the slots that the ranges
    // before it leave, which is the order of the one-range sort; a grid far larger than the
    // particle count is sorted in one range.
    cell_first_.assign(cells + 1, 0);
    // The table takes slots * cells entries, hence the bound: for 10,000 particles it is 84,096,
    // so 8 ranges allow up to 10,512 cells.
    if (slots > 1 && slots * cells <= 8 * n + 4096) {
        range_cell_fill_.assign(slots * cells, 0);
        std::size_t* fill = range_cell_fill_.data();
        smp_for(count_n, kParticleGrain, [&](std::int64_t first, std::int64_t end, std::int32_t k) {
            std::size_t* own = fill + static_cast<std::size_t>(k) * cells;
            for (std::int64_t q = first; q < end; ++q)
                if (cell_of_[static_cast<std::size_t>(q)] >= 0)
                    ++own[cell_of_[static_cast<std::size_t>(q)]];
        });
        std::size_t at = 0;
        // Turns counts into first places. If ranges 0 and 1 have 2 and 1 particles in cell 0, they
        // start at 0 and 2, and cell 1 starts at 3.
        for (std::size_t c = 0; c < cells; ++c) {
            cell_first_[c] = at;
            for (std::size_t k = 0; k < slots; ++k) {
                const std::size_t here = fill[k * cells + c];
                fill[k * cells + c] = at;
                at += here;
            }
        }
        cell_first_[cells] = at;
        cell_items_.resize(at);
        // Must be split exactly like the counting loop, with the same length and grain, since
        // range k may fill only the places that range k counted.
        smp_for(count_n, kParticleGrain, [&](std::int64_t first, std::int64_t end, std::int32_t k) {
            std::size_t* own = fill + static_cast<std::size_t>(k) * cells;
            for (std::int64_t q = first; q < end; ++q) {
                const std::int64_t c = cell_of_[static_cast<std::size_t>(q)];
                if (c >= 0) cell_items_[own[c]++] = static_cast<std::int32_t>(q);
            }
        });
    } else {
        // Counted one entry up, so that after the running sum cell_first_[c] is the number of
        // particles in the cells before c.
        for (std::size_t k = 0; k < n; ++k)
            if (cell_of_[k] >= 0) ++cell_first_[static_cast<std::size_t>(cell_of_[k]) + 1];
        for (std::size_t c = 1; c <= cells; ++c)
            cell_first_[c] += cell_first_[c - 1];
        cell_items_.resize(cell_first_.back());
        // A working copy of the starts that advances as the cells fill, so cell_first_ itself
        // stays intact.
        range_cell_fill_.assign(cell_first_.begin(), cell_first_.end() - 1);
        for (std::size_t k = 0; k < n; ++k)
            if (cell_of_[k] >= 0)
                cell_items_[range_cell_fill_[static_cast<std::size_t>(cell_of_[k])]++] =
                    static_cast<std::int32_t>(k);
    }

    // Positions, spacings and indices in cell order: a row of cells along x is then one
    // contiguous run, read a block at a time in the order of the lists.
    const std::size_t items = cell_items_.size();
    for (std::vector<float>* v : {&cell_x_, &cell_y_, &cell_z_, &cell_s_})
        v->assign(items + kWidestBlock, 0.0f);
    cell_index_.assign(items + kWidestBlock, -1);
    smp_for(static_cast<std::int64_t>(items), kParticleGrain * 16,
            [&](std::int64_t first, std::int64_t end, std::int32_t) {
                for (std::int64_t qq = first; qq < end; ++qq) {
                    const auto q = static_cast<std::size_t>(qq);
                    const auto j = static_cast<std::size_t>(cell_items_[q]);
                    cell_x_[q] = pos_[j].x;
                    cell_y_[q] = pos_[j].y;
                    cell_z_[q] = pos_[j].z;
                    cell_s_[q] = spacing_[j];
                    cell_index_[q] = cell_items_[q];
                }
            });
    in.pos = pos_.data();
    in.spacing = spacing_.data();
    in.active = active_.data();
    // Taken only now, because the assigns above may move the storage of these arrays.
    in.x = cell_x_.data();
    in.y = cell_y_.data();
    in.z = cell_z_.data();
    in.s = cell_s_.data();
    in.index = cell_index_.data();
    in.cell_first = cell_first_.data();

    // Each range gathers the lists of its particles, in particle order, into its own buffer;
    // the buffers placed one after the other in range order give the lists of the one-thread
    // run.
    if (range_lists_.size() < slots) range_lists_.resize(slots);
    range_used_.assign(slots + 1, 0);
    // From here on the lists go by slot; items can be smaller than the number of particles, since
    // dropped ones have no slot.
    neighbour_count_.resize(items);
    neighbour_first_.resize(items + 1);
    std::int32_t* count = neighbour_count_.data();
    const bool avx2 = use_avx2();
    const auto count_items = static_cast<std::int64_t>(items);
    smp_for(count_items, kParticleGrain, [&](std::int64_t first, std::int64_t end, std::int32_t k) {
        std::vector<std::int32_t>& out = range_lists_[static_cast<std::size_t>(k)];
        range_used_[static_cast<std::size_t>(k)] =
            avx2 ? neighbour_range_avx2(in, first, end, out, count)
                 : neighbour_range_generic(in, first, end, out, count);
    });
    // Turns the used lengths into starts: 5, 0 and 7 entries in three ranges give 0, 5 and 5, and
    // a total of 12.
    std::size_t total = 0;
    for (std::size_t k = 0; k < slots; ++k) {
        const std::size_t here = range_used_[k];
        range_used_[k] = total;
        total += here;
    }
    neighbours_.resize(total);
    neighbour_first_[0] = 0;
    // Each range's offsets and lists from where the ranges before it end.
    smp_for(count_items, kParticleGrain, [&](std::int64_t first, std::int64_t end, std::int32_t k) {
        std::size_t at = range_used_[static_cast<std::size_t>(k)];
        const std::vector<std::int32_t>& l = range_lists_[static_cast<std::size_t>(k)];
        std::size_t from = 0;
        for (std::int64_t slot = first; slot < end; ++slot) {
            const auto c = static_cast<std::size_t>(count[slot]);
            std::copy_n(l.begin() + static_cast<std::ptrdiff_t>(from), c,
                        neighbours_.begin() + static_cast<std::ptrdiff_t>(at));
            from += c;
            at += c;
            // The end of this slot is the start of the next, so the ranges fill the offsets
            // without overlap; entry 0 was set before the loop.
            neighbour_first_[static_cast<std::size_t>(slot) + 1] = at;
        }
    });
    // pair_sums sizes its buffers from this length.
    longest_list_ = 0;
    for (std::size_t q = 0; q < items; ++q)
        longest_list_ = std::max(longest_list_, static_cast<std::size_t>(count[q]));
}

// Gathers the current state of each slot into compact records, then lets the ranges form the
// densities and the three push terms. dist_min_ is only ever lowered here, so the caller resets it
// first.
void ParticleDistributionGenerator::pair_sums(std::int32_t iteration) {
    const std::size_t n = pos_.size();
    const std::size_t items = cell_items_.size();
    // The slots' records as the iteration left them; particles without a slot (dropped
    // before the lists were made) have no sums.
    pair_points_.resize(items);
    slot_ghosts_.resize(kGhostRounds * items);
    smp_for(static_cast<std::int64_t>(items), kParticleGrain * 16,
            [&](std::int64_t first, std::int64_t end, std::int32_t) {
                for (std::int64_t q = first; q < end; ++q) {
                    const auto s = static_cast<std::size_t>(q);
                    const auto j = static_cast<std::size_t>(cell_items_[s]);
                    pair_points_[s] = {pos_[j].x,    pos_[j].y,      pos_[j].z,  spacing_[j],
                                       pressure_[j], cell_items_[s], active_[j], ghost_count_[j]};
                    for (std::size_t g = 0; g < ghost_count_[j]; ++g)
                        slot_ghosts_[kGhostRounds * s + g] = ghosts_[kGhostRounds * j + g];
                }
            });
    smp_for(static_cast<std::int64_t>(n), kParticleGrain * 16,
            [&](std::int64_t first, std::int64_t end, std::int32_t) {
                for (std::int64_t kk = first; kk < end; ++kk) {
                    const auto k = static_cast<std::size_t>(kk);
                    // Particles with a slot are cleared in pair_range; the others would keep old
                    // values without this loop.
                    if (cell_of_[k] >= 0) continue;
                    d_pressure_[k] = d_repulsion_[k] = d_close_[k] = {};
                    density_[k] = 0.0f;
                }
            });
    PairInputs in{};
    in.points = pair_points_.data();
    in.ghosts = slot_ghosts_.data();
    in.list_first = neighbour_first_.data();
    in.list = neighbours_.data();
    in.d_pressure = d_pressure_.data();
    in.d_repulsion = d_repulsion_.data();
    in.d_close = d_close_.data();
    in.density = density_.data();
    in.kernel = kernel_;
    in.factor = factor_;
    in.f3 = factor_ * factor_ * factor_;
    // With kernels other than 0 the repulsion and closeness terms end after iteration 11, so with
    // the default of 12 iterations the last one moves the particles by the pressure term alone.
    in.short_range = kernel_ == 0 || iteration <= 11;
    // Each neighbour and its ghosts, and a block's tail.
    const std::size_t room = (1 + kGhostRounds) * longest_list_ + kWidestBlock;
    const auto slots = static_cast<std::size_t>(smp_range_slots());
    if (pair_buffers_.size() < slots) pair_buffers_.resize(slots);
    // Grown before the threads start and kept between iterations. A longest list of 60 needs 4 *
    // 60 + 8 = 248 places.
    for (std::size_t k = 0; k < slots; ++k)
        for (std::vector<float>* v : {&pair_buffers_[k].x, &pair_buffers_[k].y, &pair_buffers_[k].z,
                                      &pair_buffers_[k].s, &pair_buffers_[k].p})
            if (v->size() < room) v->resize(room);
    const bool avx2 = use_avx2();
    // The smallest pair distance per range: a minimum does not depend on where ranges end.
    std::array<float, kSmpMaxRanges> range_min;
    // Entries of ranges that get no work keep this value, so the minimum below can run over the
    // whole array.
    range_min.fill(kNoValue);
    smp_for(static_cast<std::int64_t>(items), kParticleGrain,
            [&](std::int64_t first, std::int64_t end, std::int32_t range) {
                PairBuffer& b = pair_buffers_[static_cast<std::size_t>(range)];
                range_min[static_cast<std::size_t>(range)] =
                    avx2 ? pair_range_avx2(in, b.x.data(), b.y.data(), b.z.data(), b.s.data(),
                                           b.p.data(), first, end)
                         : pair_range_generic(in, b.x.data(), b.y.data(), b.z.data(), b.s.data(),
                                              b.p.data(), first, end);
            });
    for (const float m : range_min)
        dist_min_ = std::min(dist_min_, m);
}

// Combines the three push terms into one step of at most length L and records it relative to the
// particle's spacing. The largest of these figures also decides when the lists are rebuilt.
void ParticleDistributionGenerator::move_particles(float sigma) {
    const auto n = static_cast<std::int64_t>(pos_.size());
    // With 12 iterations the cap is 1/12, about 0.083 of the fine spacing; more iterations mean
    // shorter steps, down to 0.01.
    const float L = std::clamp(1.0f / float(iterations_), 0.01f, 0.2f) * fine_;
    smp_for(n, kParticleGrain, [&](std::int64_t first, std::int64_t end, std::int32_t) {
        for (std::int64_t kk = first; kk < end; ++kk) {
            const auto k = static_cast<std::size_t>(kk);
            moved_[k] = 0.0f;
            if (active_[k] == 0) continue;
            const Point3f D = add(add(scale(0.05f, d_close_[k]), scale(0.1f, d_pressure_[k])),
                                  scale(sigma, d_repulsion_[k]));
            const float length = norm(D);
            // Without a push there is no direction, and the scaling below would form 0 / 0.
            if (length == 0.0f) continue;
            const float applied = std::min(length, L);
            // Scaling by applied / length shortens the step but keeps its direction.
            pos_[k] = add(pos_[k], scale(applied / length, D));
            moved_[k] = applied / spacing_[k];
        }
    });
    // Summed here in particle order, so that the figures do not depend on the threads.
    err_max_ = 0.0f;
    double err_sum = 0.0;
    for (std::int64_t k = 0; k < n; ++k) {
        const float rel = moved_[static_cast<std::size_t>(k)];
        err_max_ = std::max(err_max_, rel);
        err_sum += rel;
    }
    err_avg_ = n > 0 ? static_cast<float>(err_sum / double(n)) : 0.0f;
}

// Runs after the move and judges the new positions. Inactive particles are skipped, so a dropped
// one does not come back. The count returned lets the caller stop when none is left.
std::size_t ParticleDistributionGenerator::tag_and_drop() {
    const auto n = static_cast<std::int64_t>(pos_.size());
    const bool tag = geo_id_[2] != 0;
    smp_for(n, kParticleGrain, [&](std::int64_t first, std::int64_t end, std::int32_t) {
        for (std::int64_t kk = first; kk < end; ++kk) {
            const auto k = static_cast<std::size_t>(kk);
            if (active_[k] == 0) continue;
            // Without a third geometry the tags keep the subdomain set in size_particles.
            if (tag)
                tag_[k] =
                    inside_->contains(pos_[k], kind_[2], shape_[2]) ? subdomain2_ : subdomain_;
            bool keep = inside_->contains(pos_[k], kind_[0], shape_[0]);
            for (int d = 0; d < 3; ++d)
                if (kept_[d] != 0 && float(kept_[d]) * coord(pos_[k], d) < 0.0f) keep = false;
            active_[k] = keep ? 1 : 0;
        }
    });
    return static_cast<std::size_t>(std::count(active_.begin(), active_.end(), std::uint8_t{1}));
}

// Each iteration goes through ghosts, lists, pair sums, statistics, move and drop, in this order,
// since later steps read what earlier ones wrote. The number of iterations is fixed; there is no
// test for convergence.
void ParticleDistributionGenerator::relax_particle_distribution() {
    const std::size_t n = pos_.size();
    // Above the threshold from the start, so that the first iteration builds the lists.
    float accumulated = 1.2f;
    for (std::int32_t it = 1; it <= iterations_; ++it) {
        // The weight of the repulsion: 1, 0.5, 0.33 and so on, held at 0.1 from iteration 10.
        const float sigma = std::max(1.0f / float(it), 0.1f);
        // Comes first because it may still shift particles near the walls and sets the spacings
        // from which the search radii follow.
        ghosts_and_spacings();
        // Adds up the largest relative step of each iteration. With steps of 0.083 the sum is 0.25
        // after three, so the lists serve three iterations and are rebuilt in the fourth.
        if (accumulated > 0.2f) {
            rebuild_neighbours();
            accumulated = 0.0f;
        }
        rho_min_ = kNoValue;
        rho_max_ = 0.0f;
        dist_min_ = kNoValue;
        pair_sums(it);
        // Statistics.
        double rho_sum = 0.0;
        std::int64_t rho_count = 0;
        for (std::size_t k = 0; k < n; ++k) {
            if (active_[k] == 0) continue;
            pressure_[k] = 1.0f;
            // A particle with no other in reach has density 0 and would pull the minimum down to
            // 0, so it is left out of the figures.
            if (density_[k] == 0.0f) continue;
            rho_max_ = std::max(rho_max_, density_[k]);
            rho_min_ = std::min(rho_min_, density_[k]);
            // Only particles without ghosts enter the average, so it describes the interior and
            // not the layer along the walls.
            if (ghost_count_[k] == 0) {
                rho_sum += density_[k];
                ++rho_count;
            }
        }
        rho_avg_ = rho_count > 0 ? static_cast<float>(rho_sum / double(rho_count)) : 1.0f;
        move_particles(sigma);
        char row[512];
        std::snprintf(row, sizeof row, " %4d%10.5f%10.5f%10.5f%10.5f%10.5f%10.5f", it,
                      double(rho_min_), double(rho_max_), double(rho_avg_), double(err_max_),
                      double(err_avg_), double(dist_min_));
        report(row);
        accumulated += err_max_;
        // No particle is left in the region, so the program ends with an error.
        if (tag_and_drop() == 0) {
            std::cout.flush();
            std::cerr << " Error: The particle spacing is too coarse, please define a smaller "
                         "spacing.\n";
            std::cerr.flush();
            program_exit_(1);
        }
        // Without particle domains the list is handed over after each iteration as well as at the
        // end.
        if (domains_ == 0) write_particle_list();
    }
    double volume = 0.0;
    for (std::size_t k = 0; k < n; ++k)
        volume += double(spacing_[k]) * spacing_[k] * spacing_[k];
    echo_line("");
    echo_line("  Number of particles         " + std::to_string(n));
    echo_line("  Volume                      " + general(volume));
    echo_line("  Size correction factor      " + general(kSizeCorrection));
    echo_line("");
    write_particle_list();
}

// Packs the active particles into three arrays in particle order. Dropped ones are left out, so a
// place in the list can differ from the particle number.
void ParticleDistributionGenerator::write_particle_list() const {
    std::vector<float> coords, sizes;
    std::vector<std::int32_t> tags;
    for (std::size_t k = 0; k < pos_.size(); ++k) {
        if (active_[k] == 0) continue;
        coords.insert(coords.end(), {pos_[k].x, pos_[k].y, pos_[k].z});
        sizes.push_back(spacing_[k]);
        tags.push_back(tag_[k]);
    }
    plist_write(coords.data(), sizes.data(), tags.data(), static_cast<std::int32_t>(tags.size()));
}

} // namespace tervane
