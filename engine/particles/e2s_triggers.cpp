#include "particles/e2s_triggers.hpp"

#include "core/echo.hpp"
#include "core/lane_width.hpp"
#include "core/lanes.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/smp.hpp"
#include "core/text.hpp"
#include "elements/erosion.hpp"
#include "model/command_instance.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/feature_counts.hpp"
#include "model/id_maps.hpp"
#include "model/parts.hpp"
#include "model/solid_families.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tervane {

namespace {

// Room for at least n values.
template <Pool P> void grow(NamedArray<P> a, std::int64_t n) {
    if (room(a) < n) db_resize(a, 0, n - room(a));
}

constexpr std::int32_t kKeyword = 234;
constexpr std::int32_t kWords = 20;
constexpr std::int32_t kInvalidPart = 1, kNotMapped = 330, kNoTrigger = 331, kNoDistance = 332;

// An SPH sub-domain takes converted elements.
bool conversion_on() {
    return pdomain_count > 0 && room(ip_pdomain_idata) >= 33 && at(ip_pdomain_idata, 33) == 1;
}

std::int32_t sph_count() {
    return room(ip_pdomain_idata) >= 4 ? at(ip_pdomain_idata, 4) : 0;
}

std::string label(std::string_view name) {
    std::string s = "  " + std::string(name);
    s.resize(30, ' ');
    return s;
}

// The trigger grid: at most n_sph cells over the domain box.
struct Grid {
    float lower[3];
    float edge[3];
    std::int32_t n[3];
};

Grid trigger_grid(std::int32_t n_sph) {
    Grid g{};
    const float* rd = ptr(ip_pdomain_rdata);
    float L[3];
    for (int a = 0; a < 3; ++a) {
        g.lower[a] = rd[a];
        L[a] = rd[a + 3] - rd[a];
    }
    const float s = std::cbrt(L[0] * L[1] * L[2] / static_cast<float>(std::max(n_sph, 1)));
    for (int a = 0; a < 3; ++a) {
        const float q = s > 0.0f ? std::floor(L[a] / s) : 1.0f;
        g.n[a] = q >= 1.0f && q < 1.0e6f ? static_cast<std::int32_t>(q) : 1;
    }
    const auto cells = [&] { return std::int64_t{g.n[0]} * g.n[1] * g.n[2]; };
    while (cells() > n_sph && (g.n[0] > 1 || g.n[1] > 1 || g.n[2] > 1))
        for (auto& k : g.n)
            k = std::max(1, k - 1);
    for (int a = 0; a < 3; ++a)
        g.edge[a] = L[a] / static_cast<float>(g.n[a]);
    return g;
}

typedef float Floats4 __attribute__((vector_size(16)));
typedef std::int32_t Ints8 __attribute__((vector_size(32)));
typedef std::int32_t Ints4 __attribute__((vector_size(16)));
template <int V> struct Vec32 {
    typedef float floats __attribute__((vector_size(4 * V)));
    typedef std::int32_t ints __attribute__((vector_size(4 * V)));
};

// The cells (from 1) of the listed particles, V side by side in the float operations of one:
// along each axis floor(q) + 1 held within 1 .. n, where a negative or NaN quotient q gives
// 1, so truncation stands for floor. Each particle's first four coordinate words go to
// packed in list order, so that the placing reads them in a row rather than from the
// scattered records again. Both are written in whole groups of V: cell and packed have room
// for a short last group, which repeats its last particle.
template <int V>
[[gnu::always_inline]] inline void
trigger_cells_find(const Grid& g, const float* coord, const std::int32_t* particle,
                   std::size_t count, std::int32_t* cell, float* packed) {
    using Floats = typename Vec32<V>::floats;
    using Ints = typename Vec32<V>::ints;
    const Ints one = Ints{} + 1;
    const std::int32_t scale[3] = {1, g.n[0], g.n[0] * g.n[1]};
    float lower[3], edge[3], cells[3];
    for (int a = 0; a < 3; ++a) {
        lower[a] = g.lower[a];
        edge[a] = g.edge[a];
        cells[a] = static_cast<float>(g.n[a]);
    }
    // The group of list entries k .. k + V - 1, whose particles are of[0 .. V - 1].
    const auto group = [&](const std::int32_t* of, std::size_t k) {
        // The small loops unrolled, so that the rows stay in registers rather than copied
        // through the stack.
        Floats4 row[V];
#pragma GCC unroll 8
        for (std::size_t m = 0; m < V; ++m) {
            const std::int64_t p = of[m];
            std::memcpy(&row[m], coord + 8 * (p - 1), sizeof(Floats4));
            std::memcpy(packed + 4 * (k + m), &row[m], sizeof(Floats4));
        }
        // The rows turned into x, y and z of the group, in registers.
        Floats xyz[3];
        if constexpr (V == 4) {
            const Floats4 t0 = __builtin_shufflevector(row[0], row[1], 0, 4, 1, 5);
            const Floats4 t1 = __builtin_shufflevector(row[2], row[3], 0, 4, 1, 5);
            const Floats4 t2 = __builtin_shufflevector(row[0], row[1], 2, 6, 3, 7);
            const Floats4 t3 = __builtin_shufflevector(row[2], row[3], 2, 6, 3, 7);
            xyz[0] = __builtin_shufflevector(t0, t1, 0, 1, 4, 5);
            xyz[1] = __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
            xyz[2] = __builtin_shufflevector(t2, t3, 0, 1, 4, 5);
        } else {
            static_assert(V == 8);
            Floats a[4];
#pragma GCC unroll 4
            for (int m = 0; m < 4; ++m)
                a[m] = __builtin_shufflevector(row[m], row[m + 4], 0, 1, 2, 3, 4, 5, 6, 7);
            const Floats t0 = __builtin_shufflevector(a[0], a[1], 0, 8, 1, 9, 4, 12, 5, 13);
            const Floats t1 = __builtin_shufflevector(a[2], a[3], 0, 8, 1, 9, 4, 12, 5, 13);
            const Floats t2 = __builtin_shufflevector(a[0], a[1], 2, 10, 3, 11, 6, 14, 7, 15);
            const Floats t3 = __builtin_shufflevector(a[2], a[3], 2, 10, 3, 11, 6, 14, 7, 15);
            xyz[0] = __builtin_shufflevector(t0, t1, 0, 1, 8, 9, 4, 5, 12, 13);
            xyz[1] = __builtin_shufflevector(t0, t1, 2, 3, 10, 11, 6, 7, 14, 15);
            xyz[2] = __builtin_shufflevector(t2, t3, 0, 1, 8, 9, 4, 5, 12, 13);
        }
        Ints at = one;
#pragma GCC unroll 3
        for (int a = 0; a < 3; ++a) {
            if (!(edge[a] > 0.0f)) continue;
            const Floats q = (xyz[a] - lower[a]) / edge[a];
            const Ints cut = __builtin_convertvector(q, Ints) + 1;
            const Ints i = q >= 0.0f ? (q >= cells[a] ? Ints{} + g.n[a] : cut) : one;
            at += scale[a] * (i - 1);
        }
        std::memcpy(cell + k, &at, sizeof at);
    };
    std::size_t k = 0;
    for (; k + V <= count; k += V)
        group(particle + k, k);
    if (k < count) {
        std::int32_t of[V];
        for (std::size_t m = 0; m < V; ++m)
            of[m] = particle[std::min(k + m, count - 1)];
        group(of, k);
    }
}

// Per mask of V threshold results (lane k in bit k): the lanes that hold, ascending, and how
// many they are. Whole words, so that a group's lanes are one vector load (bytes would be
// widened lane by lane).
struct SetLanes {
    std::int32_t lane[256][8];
    std::uint8_t count[256];
};
constexpr SetLanes set_lanes_table() {
    SetLanes t{};
    for (int m = 0; m < 256; ++m) {
        int n = 0;
        for (int k = 0; k < 8; ++k)
            if (m >> k & 1) t.lane[m][n++] = k;
        t.count[m] = static_cast<std::uint8_t>(n);
    }
    return t;
}
constexpr SetLanes kSetLanes = set_lanes_table();

// The particles first .. last that trigger (strain beyond epsp or damage at D or more; NaN
// never triggers), ascending at out, V at a time without a branch per particle: each group
// writes V words at out + count, of which its triggers are the first. out has room for V
// words past the last trigger. Returns the count.
template <int V>
[[gnu::always_inline]] inline std::size_t triggers_list(const float* strain, const float* damage,
                                                        std::int64_t first, std::int64_t last,
                                                        float epsp, float D, std::int32_t* out) {
    using Floats = typename Vec32<V>::floats;
    using Ints = typename Vec32<V>::ints;
    std::size_t listed = 0;
    std::int64_t p = first;
    for (; p + V - 1 <= last; p += V) {
        Floats e, d;
        std::memcpy(&e, strain + p, sizeof e);
        std::memcpy(&d, damage + p, sizeof d);
        const Floats on = reinterpret_cast<Floats>((e > epsp) | (d >= D));
        unsigned m = 0;
        if constexpr (V == 8 && kFullWidthSqrt) {
            m = static_cast<unsigned>(__builtin_ia32_movmskps256(on));
        } else if constexpr (V == 8) {
            // Sanitizer builds compile this in the generic set, which has no 8-wide mask move.
            const Ints bits = reinterpret_cast<Ints>(on);
            for (int i = 0; i < V; ++i)
                m |= (static_cast<unsigned>(bits[i]) >> 31) << i;
        } else {
            m = static_cast<unsigned>(__builtin_ia32_movmskps(on));
        }
        Ints lanes;
        std::memcpy(&lanes, kSetLanes.lane[m], sizeof lanes);
        const Ints at = lanes + static_cast<std::int32_t>(p);
        std::memcpy(out + listed, &at, sizeof at);
        listed += kSetLanes.count[m];
    }
    for (; p <= last; ++p) {
        out[listed] = static_cast<std::int32_t>(p);
        listed += strain[p] > epsp || damage[p] >= D;
    }
    return listed;
}

// Eight whole numbers below 2^16, a .. b (four each), as uint16: the even ones in the low halves
// of the ints and the odd ones above them. Shuffles of whole ints, which every instruction
// set has, rather than a shuffle of the halves.
typedef std::uint16_t Halves8 __attribute__((vector_size(16)));
[[gnu::always_inline]] inline Halves8 halves_of(const Ints4& a, const Ints4& b) {
    const Ints4 even = __builtin_shuffle(a, b, Ints4{0, 2, 4, 6});
    const Ints4 odd = __builtin_shuffle(a, b, Ints4{1, 3, 5, 7});
    return reinterpret_cast<Halves8>((even & 0xffff) | (odd << 16));
}

// From the trigger counts per cell in pptr (cell c at c - 1), in one pass in cell order: pptr
// as the running count from 1 (pptr[c - 1] = 1 + the triggers of cells 1 .. c, and
// pptr[cells] the last of them), and the box counts u (Reach::boxes) from the running count
// along each row: u(x, y, z) = row + u(x, y - 1, z) + u(x, y, z - 1) - u(x, y - 1, z - 1).
// Whole numbers: any grouping of the sums gives the same. Each box count is at most the
// listed triggers: U is uint16 only where they are below 2^16.
template <class U> void counts_to_starts_and_boxes(const Grid& g, std::int32_t* pptr, U* u) {
    const std::int64_t n0 = g.n[0];
    const std::int64_t sy = n0 + 1, sz = sy * (g.n[1] + 1);
    std::fill_n(u, sz, U{0});
    std::int32_t total = 1;
    std::int32_t* cell = pptr;
    for (std::int64_t z = 1; z <= g.n[2]; ++z) {
        U* plane = u + sz * z;
        std::fill_n(plane, sy, U{0});
        for (std::int64_t y = 1; y <= g.n[1]; ++y, cell += n0) {
            U* line = plane + sy * y;
            const U* prev = line - sy;
            const U* down = line - sz;
            const U* diagonal = down - sy;
            line[0] = 0;
            // The row's running count before x.
            Ints4 carry = {};
            // Four of the row's running counts from x, and the starts from them in pptr.
            const auto run_of = [&](std::int64_t x) {
                Ints4 v;
                std::memcpy(&v, cell + x, sizeof v);
                const Ints4 zero = {};
                v += __builtin_shuffle(zero, v, Ints4{0, 4, 5, 6});
                v += __builtin_shuffle(zero, v, Ints4{0, 1, 4, 5});
                v += carry;
                carry = __builtin_shuffle(v, Ints4{3, 3, 3, 3});
                const Ints4 start = v + total;
                std::memcpy(cell + x, &start, sizeof start);
                return v;
            };
            std::int64_t x = 0;
            if constexpr (sizeof(U) == 4) {
                for (; x + 4 <= n0; x += 4) {
                    const Ints4 v = run_of(x);
                    Ints4 w[3];
                    std::memcpy(&w[0], prev + x + 1, sizeof(Ints4));
                    std::memcpy(&w[1], down + x + 1, sizeof(Ints4));
                    std::memcpy(&w[2], diagonal + x + 1, sizeof(Ints4));
                    const Ints4 sum = v + w[0] + w[1] - w[2];
                    std::memcpy(line + x + 1, &sum, sizeof sum);
                }
            } else {
                // Eight at a time, summed modulo 2^16: the box counts are below it.
                for (; x + 8 <= n0; x += 8) {
                    const Ints4 v0 = run_of(x);
                    const Ints4 v1 = run_of(x + 4);
                    Halves8 w[3];
                    std::memcpy(&w[0], prev + x + 1, sizeof(Halves8));
                    std::memcpy(&w[1], down + x + 1, sizeof(Halves8));
                    std::memcpy(&w[2], diagonal + x + 1, sizeof(Halves8));
                    const Halves8 sum = halves_of(v0, v1) + w[0] + w[1] - w[2];
                    std::memcpy(line + x + 1, &sum, sizeof sum);
                }
            }
            std::int32_t run = carry[0];
            for (; x < n0; ++x) {
                run += cell[x];
                cell[x] = total + run;
                line[x + 1] =
                    static_cast<U>(run + std::int32_t{prev[x + 1]} + std::int32_t{down[x + 1]} -
                                   std::int32_t{diagonal[x + 1]});
            }
            total += run;
        }
    }
    *cell = total;
}

// What the element decisions of one check read.
struct Reach {
    Grid g;
    double d;      // the distance
    double square; // e2s_reach_square(d)
    // The least count whose float reaches xi, the count of triggers that erodes
    // (e2s_least_count): the counts are compared with it rather than converted, which keeps
    // the conversions off the chains of the searches' branches.
    std::int64_t least;
    const std::int32_t* pptr;
    // The listed triggers in cells 1 .. x, 1 .. y, 1 .. z at (x, y, z) from 0 (0 along any
    // axis: none), x fastest. As uint16 (small_boxes, boxes null) when the listed triggers
    // fit: half the bytes for the decisions to read.
    const std::int32_t* boxes;
    const std::uint16_t* small_boxes;
    const float* xyz; // four words a particle
    const double* node_xyz;
    std::int64_t node_words; // the room of node_xyz
    const std::int32_t* elist;
    std::int64_t j_first;
};

// Elements decided a block at a time: the centres, with the window quotients of a few lanes at
// a time side by side a little behind them (divisions in a row rather than one behind the
// other's branches), then the counts.
// Blocks of 128 spread each block's fixed work (the padding, the loop starts) thinner than 32
// did; their arrays take about 13 KB of stack.
constexpr int kBlock = 128;

// The whole numbers v (within the int range) as ints at out.
template <int N>
[[gnu::always_inline]] inline void store_whole(const Lanes<N>& v, std::int32_t* out) {
    if constexpr (N == 1) {
        out[0] = static_cast<std::int32_t>(v);
    } else {
        typedef std::int32_t Ints __attribute__((vector_size(4 * N)));
        const Ints w = __builtin_convertvector(v, Ints);
        std::memcpy(out, &w, sizeof w);
    }
}

// Whether at least xi listed triggers lie within reach d of the centre c, searched in the
// window's cells lo .. hi (at least one cell), which hold `held` of them.
bool enough(const Reach& r, const double* c, const std::int64_t* lo, const std::int64_t* hi,
            std::int64_t held) {
    const Grid& g = r.g;
    const std::int32_t* pptr = r.pptr;
    // Only the count within reach decides, so each row is counted whole (no branch per
    // particle) and the search stops after the row that reaches xi.
    // The rows in one loop, y fastest: a window's few rows then cost one loop exit, not one
    // per plane as well.
    const std::int64_t ny = hi[1] - lo[1] + 1, rows = ny * (hi[2] - lo[2] + 1);
    const std::int64_t n0 = g.n[0], plane = n0 * g.n[1];
    std::int32_t found = 0;
    std::int64_t iy = 0;
    // The row's first cell in pptr, the row's count of cells and the step to the next plane's
    // first row: fewer values for the loop to hold (the same cells).
    const std::int32_t* row = pptr + (n0 * (lo[1] - 1) + plane * (lo[2] - 1) + lo[0] - 1);
    const std::int64_t wide = hi[0] - lo[0] + 1, next_plane = plane - n0 * (ny - 1);
    for (std::int64_t k = 0; k < rows; ++k) {
        const std::int32_t from = row[0], to = row[wide];
        // The next row: along y, or the first of the next plane.
        const bool wrap = ++iy == ny;
        row += wrap ? next_plane : n0;
        iy = wrap ? 0 : iy;
        const float* x = r.xyz + 4 * std::int64_t{from - 1};
        for (std::int32_t q = from; q < to; ++q, x += 4) {
            const double dx = double(x[0]) - c[0];
            const double dy = double(x[1]) - c[1];
            const double dz = double(x[2]) - c[2];
            // The square against e2s_reach_square(d): the decision of its root against d. A NaN
            // distance counts: it is not beyond reach.
            found += !(dx * dx + dy * dy + dz * dz > r.square);
        }
        if (found >= r.least) return true;
        // Those still to be looked at could all be within reach, yet too few: the float of a
        // count never exceeds that of a larger one.
        held -= to - from;
        if (found + held < r.least) return false;
    }
    return false;
}

// The triggers held in a window of wx >= 8 cells along x, from its eight corner boxes (near: the
// first; wy, wz: the steps along y and z). Out of line: the common narrow windows then keep
// their loop's bases in registers.
template <class U>
[[gnu::noinline]] std::int64_t wide_window_count(const U* near, std::int32_t wx, std::int32_t wy,
                                                 std::int32_t wz) {
    const auto box = [&](std::int32_t at) -> std::int64_t { return near[at]; };
    return ((box(wx + wy + wz) - box(wy + wz)) - (box(wx + wz) - box(wz))) -
           ((box(wx + wy) - box(wy)) - (box(wx) - box(0)));
}

// The sums of x, y and z over the eight corners (node 0: none) in corner order, reading each
// node's three words only: the rare way of the lane path (a node 0, or one whose four words
// from its x would pass the array's end), kept out of line so that the common way holds its
// corners in registers.
[[gnu::noinline]] void hexahedron_corner_sum(const std::int32_t* nodes, const double* node_xyz,
                                             double* sum) {
    Lanes<2> xy = {0.0, 0.0};
    double z = 0.0;
    for (std::int32_t k = 0; k < 8; ++k) {
        const std::int64_t n = nodes[k];
        if (n == 0) continue;
        const double* xn = node_xyz + 3 * (n - 1);
        xy += load_lanes<2>(xn);
        z += xn[2];
    }
    sum[0] = xy[0];
    sum[1] = xy[1];
    sum[2] = z;
}

// erode[i] for the list entries begin .. end - 1 of the check: 1 when the element erodes.
template <int N, class U>
[[gnu::always_inline]] inline void decide_at(const Reach& r, const U* u, std::int64_t begin,
                                             std::int64_t end, std::uint8_t* erode) {
    using Real = Lanes<N>;
    const Grid& g = r.g;
    // The family arrays of the last element's type: a criterion's part is mostly of one.
    // The stride in 64 bits, so that an element's connectivity row is one multiply and add
    // (no widening per element).
    std::int32_t type = 0, corners = 0;
    std::int64_t stride = 0;
    const std::int32_t *fail = nullptr, *connectivity = nullptr;
    alignas(64) double centre[3][kBlock];
    // The window's first and last cells along each axis, from 1.
    alignas(64) double from[3][kBlock], to[3][kBlock];
    // Per window: the place of its first corner box (first cell - 1 along each axis), the
    // steps to the far corner along x (0 where the window is empty), y and z.
    alignas(64) std::int32_t box_at[kBlock], step_x[kBlock], step_y[kBlock], step_z[kBlock];
    std::int64_t entry[kBlock];
    const double* const node_xyz = r.node_xyz;
    const std::int64_t node_words = r.node_words;
    // The nodes n whose four words from 3 (n - 1) lie within the array: 3 n < node_words.
    const auto four_word_nodes = static_cast<std::int32_t>(
        std::min<std::int64_t>(std::max<std::int64_t>(node_words - 1, 0) / 3, INT32_MAX));
    // A corner n is one of them when n - 1, taken unsigned, is below four_word_nodes (node 0
    // and negative ones wrap above it): one signed compare once both are moved by 2^31, in
    // place of two compares and an or. With four_word_nodes 0 no corner is.
    typedef std::uint32_t Words8 __attribute__((vector_size(32)));
    const Ints8 corner_end = Ints8{} + (four_word_nodes + INT32_MIN);
    const Ints8 all_in = Ints8{} - 1;
    const std::int32_t* const elist = r.elist;
    const std::int64_t j_first = r.j_first;
    const Real reach = lanes_splat<N>(r.d), zero = lanes_splat<N>(0.0);
    const Real one = lanes_splat<N>(1.0), minus_one = lanes_splat<N>(-1.0);
    // Adding and taking away 1.5 * 2^52 rounds a value within +-2^51 to a whole number.
    const Real round = lanes_splat<N>(6755399441055744.0);
    // floor(h) of a held quotient (within -1 .. n).
    const auto floor_of = [&](Real h) {
        if constexpr (N == 4 && kFullWidthSqrt) {
            return __builtin_ia32_roundpd256(h, 0x09); // down, no inexact flag
        } else {
            const Real whole = (h + round) - round;
            return whole > h ? whole - one : whole;
        }
    };
    // Per axis: the bounds of the table along it, and what each quotient is held
    // within. An axis not cut into cells (no positive edge) holds both quotients at 0,
    // which makes its first and last cell 1 whatever they were: the same as setting
    // them, without a branch per axis in the loop.
    Real lower[3], edge[3], first_top[3], last_bottom[3], last_top[3];
#pragma GCC unroll 3
    for (int a = 0; a < 3; ++a) {
        const bool cut = g.edge[a] > 0.0f;
        const Real cells = lanes_splat<N>(double(g.n[a]));
        lower[a] = lanes_splat<N>(double(g.lower[a]));
        edge[a] = lanes_splat<N>(double(g.edge[a]));
        first_top[a] = cut ? cells : zero;
        last_bottom[a] = cut ? minus_one : zero;
        last_top[a] = cut ? cells - one : zero;
    }
    // Where the window's corner boxes lie in the box counts: the first, and the steps
    // from it to the far side along each axis (whole numbers: exact in doubles, and
    // any grouping of their sums gives the same place).
    const Real sy = lanes_splat<N>(double(g.n[0] + 1));
    const Real sz = sy * lanes_splat<N>(double(g.n[1] + 1));
    // The window bounds and their box places of the lanes k .. k + N - 1, taken within the
    // centre loop: the divisions then run beside the next centres' loads and sums rather
    // than in a pass of their own, and the places take the bounds from registers. Each
    // group kLag centres behind the newest: its vector loads read stores made well before
    // (a load over the scalar stores just made would wait for them to complete).
    constexpr std::int64_t kLag = 3 * N;
    const auto windows = [&](std::int64_t k) {
        Real lo[3], hi[3];
#pragma GCC unroll 3
        for (int a = 0; a < 3; ++a) {
            const Real c = load_lanes<N>(centre[a] + k);
            // The window's first cell floor(q) + 1 held within 1 .. n + 1 and its last
            // within 0 .. n, so that a window empty before is empty still and its
            // corner boxes lie near the table; a NaN quotient gives 1 and 0. The
            // quotient is held before the floor: the same, as the bounds are whole.
            Real q = (c - reach - lower[a]) / edge[a];
            q = q > zero ? q : zero;
            q = q < first_top[a] ? q : first_top[a];
            const Real below = floor_of(q) + one;
            q = (c + reach - lower[a]) / edge[a];
            q = q > last_bottom[a] ? q : last_bottom[a];
            q = q < last_top[a] ? q : last_top[a];
            const Real above = floor_of(q) + one;
            std::memcpy(from[a] + k, &below, sizeof below);
            std::memcpy(to[a] + k, &above, sizeof above);
            lo[a] = below;
            hi[a] = above;
        }
        Real none = zero;
#pragma GCC unroll 3
        for (int a = 0; a < 3; ++a)
            none = lo[a] > hi[a] ? one : none;
        const Real x = lo[0] - one, y = sy * (lo[1] - one), z = sz * (lo[2] - one);
        store_whole<N>(x + y + z, box_at + k);
        // An empty window is marked by no step along x (a window holding cells has
        // at least one).
        store_whole<N>(none != zero ? zero : hi[0] - x, step_x + k);
        store_whole<N>(sy * hi[1] - y, step_y + k);
        store_whole<N>(sz * hi[2] - z, step_z + k);
    };
    for (std::int64_t b0 = begin; b0 < end; b0 += kBlock) {
        const std::int64_t b1 = std::min<std::int64_t>(end, b0 + kBlock);
        std::int64_t live = 0;
        std::fill(erode + b0, erode + b1, std::uint8_t{0});
        for (std::int64_t i = b0; i < b1; ++i) {
            const std::int64_t j = j_first + i;
            const std::int32_t e = elist[2 * j - 2];
            const std::int32_t t = elist[2 * j - 1];
            if (t != type) {
                const SolidFamilyArrays& family = solid_family(t);
                type = t;
                fail = ptr(family.fail);
                connectivity = ptr(family.node);
                stride = element_node_count(t);
                corners = element_corner_count(t);
            }
            const std::int64_t e_at = std::int64_t{e} - 1;
            if (fail[e_at] != 0) continue;
            const std::int32_t* nodes = connectivity + e_at * stride;
            // The mean of the corners, as element_center takes it; eight corners (the
            // hexahedra) unrolled.
            double cx = 0.0, cy = 0.0, cz = 0.0;
            const auto add = [&](std::int32_t k) {
                const std::int64_t n = nodes[k];
                if (n == 0) return;
                const double* xn = node_xyz + 3 * (n - 1);
                cx += xn[0];
                cy += xn[1];
                cz += xn[2];
            };
            if (N >= 4 && corners == 8) {
                // x, y and z summed as one vector from one four-word load per corner (the
                // fourth word, the next node's x, goes unused): the same sums.
                Lanes<4> xyz = {0.0, 0.0, 0.0, 0.0};
                // Mostly all eight corners are nodes 1 .. four_word_nodes: one test of the eight
                // side by side then stands for the two branches of each.
                Words8 corner;
                std::memcpy(&corner, nodes, sizeof corner);
                const Ints8 in = corner_end > reinterpret_cast<Ints8>(corner + 0x7fffffffu);
                bool any_out;
                if constexpr (N >= 4 && kFullWidthSqrt) {
                    // vptest's carry flag: every lane in. Written as an instruction, so that
                    // the generic instruction set of sanitizer builds, which has no such
                    // built-in, compiles the file.
                    bool every;
                    asm("vptest %2, %1" : "=@ccc"(every) : "x"(in), "xm"(all_in));
                    any_out = !every;
                } else {
                    std::uint64_t w[4];
                    static_assert(sizeof in == sizeof w);
                    std::memcpy(w, &in, sizeof w);
                    any_out = ((w[0] & w[1]) & (w[2] & w[3])) != ~std::uint64_t{0};
                }
                if (__builtin_expect(!any_out, 1)) {
#pragma GCC unroll 8
                    for (std::int32_t k = 0; k < 8; ++k)
                        xyz += load_lanes<4>(node_xyz + 3 * (std::int64_t{nodes[k]} - 1));
                } else {
                    double sum[3];
                    hexahedron_corner_sum(nodes, node_xyz, sum);
                    xyz = Lanes<4>{sum[0], sum[1], sum[2], 0.0};
                }
                // A power of two's reciprocal is exact: the product is the quotient's bits.
                xyz *= 0.125;
                centre[0][live] = xyz[0];
                centre[1][live] = xyz[1];
                centre[2][live] = xyz[2];
                entry[live++] = i;
                if (live % N == 0 && live >= kLag) windows(live - kLag);
                continue;
            } else if (corners == 8) {
                // y and z summed as a pair: the same sums, one addition each for both.
                Lanes<2> yz = {0.0, 0.0};
#pragma GCC unroll 8
                for (std::int32_t k = 0; k < 8; ++k) {
                    const std::int64_t n = nodes[k];
                    if (n == 0) continue;
                    const double* xn = node_xyz + 3 * (n - 1);
                    cx += xn[0];
                    yz += load_lanes<2>(xn + 1);
                }
                cy = yz[0];
                cz = yz[1];
            } else {
                for (std::int32_t k = 0; k < corners; ++k)
                    add(k);
            }
            // A power of two's reciprocal is exact: the product is the quotient's bits.
            if (corners == 8 || corners == 4) {
                const double w = corners == 8 ? 0.125 : 0.25;
                centre[0][live] = cx * w;
                centre[1][live] = cy * w;
                centre[2][live] = cz * w;
            } else {
                centre[0][live] = cx / corners;
                centre[1][live] = cy / corners;
                centre[2][live] = cz / corners;
            }
            entry[live++] = i;
            if (live % N == 0 && live >= kLag) windows(live - kLag);
        }
        // Whole vectors of every width.
        const int filled = (live + 7) / 8 * 8;
        for (int a = 0; a < 3; ++a)
            std::fill(centre[a] + live, centre[a] + filled, 0.0);
        // The groups not yet taken: those within kLag of the last whole one, and the rest
        // padded with the zero centres.
        for (std::int64_t k = std::max<std::int64_t>(live / N * N - kLag + N, 0); k < filled;
             k += N)
            windows(k);
        // The counts of all windows first (-1: empty), and then the searches: a pass or a search
        // that is mispredicted then does not hold up the counts of the windows after it.
        alignas(64) std::int32_t holds[kBlock];
        for (int k = 0; k < live; ++k) {
            const std::int32_t wx = step_x[k];
            if (wx == 0) {
                holds[k] = -1;
                continue;
            }
            // The triggers held in the window's cells (at most what can be found there).
            const U* near = u + box_at[k];
            const std::int32_t wy = step_y[k], wz = step_z[k];
            std::int64_t held;
            if (wx < 8) {
                // The four rows of corner boxes along x, eight counts each from the near
                // corner: the inclusion-exclusion of the rows, then of its two ends. Wrapping
                // whole-number sums: the count itself lies within the int range, so the
                // result is the same as the eight boxes summed one by one.
                // In uint16 the same holds modulo 2^16, which the count (at most the listed
                // triggers) is below.
                typedef std::make_unsigned_t<U> Row __attribute__((vector_size(8 * sizeof(U))));
                Row row[4];
                std::memcpy(&row[0], near, sizeof row[0]);
                std::memcpy(&row[1], near + wy, sizeof row[1]);
                std::memcpy(&row[2], near + wz, sizeof row[2]);
                std::memcpy(&row[3], near + wy + wz, sizeof row[3]);
                const Row sum = (row[3] - row[2]) - (row[1] - row[0]);
                if constexpr (sizeof(U) == 4)
                    held = static_cast<std::int32_t>(sum[wx] - sum[0]);
                else
                    held = static_cast<std::uint16_t>(sum[wx] - sum[0]);
            } else {
                held = wide_window_count(near, wx, wy, wz);
            }
            holds[k] = static_cast<std::int32_t>(held);
        }
        // A local copy: the byte stores to erode could alias r's members, which would be
        // read again after each.
        const std::int64_t least = r.least;
        for (int k = 0; k < live; ++k) {
            const std::int64_t held = holds[k];
            if (held < 0 || held < least) continue;
            // Unrolled, so that the search reads the bounds from registers, not the stack.
            std::int64_t lo[3], hi[3];
#pragma GCC unroll 3
            for (int a = 0; a < 3; ++a) {
                lo[a] = static_cast<std::int64_t>(from[a][k]);
                hi[a] = static_cast<std::int64_t>(to[a][k]);
            }
            const double c[3] = {centre[0][k], centre[1][k], centre[2][k]};
            erode[entry[k]] = enough(r, c, lo, hi, held) ? 1 : 0;
        }
    }
}

void decide(const Reach& r, std::int64_t begin, std::int64_t end, std::uint8_t* erode) {
    if (r.small_boxes != nullptr)
        lanes_run([&]<int N>() { decide_at<N>(r, r.small_boxes, begin, end, erode); });
    else
        lanes_run([&]<int N>() { decide_at<N>(r, r.boxes, begin, end, erode); });
}

// Work lists of the check, kept between calls: (cell, particle) of the trigger particles, and
// their positions (four words each, the fourth unused) in the order of the cell lists, so
// that a window reads them in a row, and in the order of the particles.
std::vector<std::int32_t> trigger_cells;
std::vector<std::int32_t> trigger_particles;
std::vector<float> listed_xyz;
std::vector<float> packed_xyz;
// Reach::boxes and Reach::small_boxes.
std::vector<std::int32_t> box_counts;
std::vector<std::uint16_t> small_box_counts;
// Per list entry of a criterion: 1 when the element is to erode.
std::vector<std::uint8_t> trigger_erode;

} // namespace

// The root is correctly rounded and never falls as its argument grows, so the squares whose
// root exceeds d are those beyond one value.
double e2s_reach_square(double d) {
    if (std::isnan(d) || std::isinf(d)) return d;
    if (d < 0.0) return -std::numeric_limits<double>::infinity();
    // Within a rounding or two of d * d (no overflow or underflow for a float's d).
    double s = d * d;
    while (std::sqrt(s) > d)
        s = std::nextafter(s, 0.0);
    for (double up = std::nextafter(s, HUGE_VAL); !(std::sqrt(up) > d);
         up = std::nextafter(s, HUGE_VAL))
        s = up;
    return s;
}

// The float of a count never falls as the count grows, so the counts whose float is xi or more
// are those from one on. Counts here stay below 2^33 (a window's triggers found and still held,
// each at most the listed ones): none reaches an xi beyond 2^34.
std::int64_t e2s_least_count(float xi) {
    if (!(xi <= 0x1p34f)) return std::numeric_limits<std::int64_t>::max(); // also NaN
    if (!(xi > 0.0f)) return 0;
    // ceil(xi) is a whole number the float holds exactly; below it, counts that round up to
    // xi (only where xi is past 2^24, a few thousand at most) count too.
    auto n = static_cast<std::int64_t>(std::ceil(xi));
    while (n > 0 && static_cast<float>(n - 1) >= xi)
        --n;
    return n;
}

std::int32_t e2s_trigger_count() {
    return static_cast<std::int32_t>(room(ip_e2s_itrig) / kWords);
}

void e2s_trigger_echo(std::int32_t pass, std::int32_t& entries, std::int32_t& size) {
    const std::int32_t n = cmd::count(kKeyword);
    entries = 0;
    size = sph_count() + 1;
    for (std::int32_t k = 1; k <= n; ++k) {
        const CommandInstance c{kKeyword, k, 160};
        bool titled = false;
        const std::string title = c.title(titled);
        const std::int32_t line = c.line(2); // the line of the part and the thresholds
        const std::int32_t id = c.integer(2);
        const std::int32_t part = part_u2i(id, 0);
        if (part == 0) msg_error_entity(kKeyword, k, line, 1, kInvalidPart, 1, id, 0, 3);
        const std::int32_t sub = static_cast<std::int32_t>(
            at(ip_part_rdata, std::int64_t{part - 1} * kPartRealWords + 132));
        if (sub == 0) msg_error(kKeyword, k, line, 1, kNotMapped, 1);
        double D = c.real(1), epsp = c.real(2);
        const double dist = c.real(3);
        double xi = c.real(4);
        std::int32_t interval = c.integer(3);
        if (xi == 0.0) xi = 1.0;
        if (interval == 0) interval = 5;
        std::int32_t* iw = &at(ip_e2s_itrig, std::int64_t{kWords} * (k - 1) + 1);
        double* rw = &at(ip_e2s_rtrig, std::int64_t{kWords} * (k - 1) + 1);
        iw[0] = c.integer(1);
        iw[1] = 0;
        iw[2] = interval;
        iw[3] = entries + 1;
        if (D == 0.0 && epsp == 0.0) msg_error(kKeyword, k, line, 2, kNoTrigger, 1);
        if (dist == 0.0) msg_error(kKeyword, k, line, 4, kNoDistance, 1);
        // Damage 1.0 is never quite reached by the particle models: 0.99 counts as full.
        if (D == 1.0) D = 0.99;
        if (D == 0.0) D = 1.0e20;
        if (epsp == 0.0) epsp = 1.0e20;
        rw[0] = D;
        rw[1] = epsp;
        rw[2] = dist;
        rw[3] = xi;
        for (std::int32_t t = 1; t <= kSolidFamilyCount; ++t) {
            const std::int32_t ne = element_count(t);
            if (ne <= 0) continue;
            const std::int32_t* pid = ptr(solid_family(t).pid);
            for (std::int32_t e = 1; e <= ne; ++e) {
                if (pid[e - 1] != part) continue;
                ++entries;
                if (pass == 2) {
                    at(ip_e2s_elist, 2 * std::int64_t{entries} - 1) = e;
                    at(ip_e2s_elist, 2 * std::int64_t{entries}) = t;
                }
            }
        }
        iw[4] = entries;
        const std::int64_t rec = 100 * std::int64_t{sub - 1};
        iw[5] = at(ip_pdomain_isub, rec + 5);
        iw[6] = at(ip_pdomain_isub, rec + 6);
        if (pass != 2) continue;
        if (k == 1) {
            constexpr std::string_view kTitle = "[ EROSION CRITERION SPH DRIVEN ]";
            echo_title(kTitle, 0, static_cast<std::int32_t>(kTitle.size()), 0);
            echo_blank();
        }
        echo_title(label("COMMAND ID"), iw[0], 30, 1);
        const std::string shown(text::trim(title));
        echo_string(label("TITLE"), shown.empty() ? std::string("-no title-") : shown, 30, 160);
        echo_title(label("Part ID"), id, 30, 1);
        echo_title(label("SPH ID"), at(ip_pdomain_isub, rec + 7), 30, 1);
        echo_real(label("D_trig"), D, 30);
        echo_real(label("epsp_trig"), epsp, 30);
        echo_real(label("dist_trig"), dist, 30);
        echo_real(label("xi_trig"), xi, 30);
        echo_title(label("Update interval"), interval, 30, 1);
        echo_blank();
    }
}

void e2s_trigger_setup() {
    const std::int32_t n = cmd::count(kKeyword);
    if (n <= 0 || !conversion_on()) return;
    grow(ip_e2s_itrig, std::int64_t{kWords} * n);
    grow(ip_e2s_rtrig, std::int64_t{kWords} * n);
    std::int32_t entries = 0, size = 0;
    e2s_trigger_echo(1, entries, size);
    grow(ip_e2s_elist, 2 * std::int64_t{entries});
    grow(ip_e2s_plist, size);
    grow(ip_e2s_pptr, size);
    e2s_trigger_echo(2, entries, size);
}

void e2s_trigger_step() {
    const std::int32_t criteria = e2s_trigger_count();
    if (criteria == 0 || !conversion_on()) return;
    const std::int32_t n_sph = sph_count();
    if (n_sph <= 0 || room(ip_e2s_pptr) < n_sph + 1 || room(ip_e2s_plist) < n_sph + 1) return;
    const std::int32_t* id = ptr(ip_pdomain_idata);
    const std::int64_t B = std::int64_t{id[0]} + id[1] + id[2];
    bool grid_made = false;
    Grid g{};
    std::int64_t cells = 0;
    const float* coord = ptr(ip_pdomain_coord);
    const float* hist = ptr(ip_pdomain_hist);
    std::int32_t* pptr = ptr(ip_e2s_pptr);
    std::int32_t* plist = ptr(ip_e2s_plist);
    const double* node_xyz = ptr(ip_node_coord);
    for (std::int32_t k = 1; k <= criteria; ++k) {
        std::int32_t* iw = &at(ip_e2s_itrig, std::int64_t{kWords} * (k - 1) + 1);
        const double* rw = &at(ip_e2s_rtrig, std::int64_t{kWords} * (k - 1) + 1);
        if (++iw[1] < iw[2]) continue;
        iw[1] = 0;
        if (!grid_made) {
            g = trigger_grid(n_sph);
            cells = std::int64_t{g.n[0]} * g.n[1] * g.n[2];
            grid_made = true;
        }
        const auto D = static_cast<float>(rw[0]);
        const auto epsp = static_cast<float>(rw[1]);
        const auto d = static_cast<float>(rw[2]);
        const auto xi = static_cast<float>(rw[3]);
        // Trigger particles of the criterion's range, whatever their state; NaN never triggers.
        const std::int64_t first = std::max<std::int64_t>(iw[5], B + 1);
        const std::int64_t last = std::min<std::int64_t>(iw[6], B + n_sph);
        const float* strain = hist - B - 1;                           // block 1 by global number
        const float* damage = hist + 2 * std::int64_t{n_sph} - B - 1; // block 3
        const auto range = static_cast<std::size_t>(std::max<std::int64_t>(last - first + 1, 0));
        // The listing and the cell finding write whole groups past the last trigger.
        if (trigger_particles.size() < range + 8) {
            trigger_cells.resize(range + 8);
            trigger_particles.resize(range + 8);
        }
        std::int32_t* cell_at = trigger_cells.data();
        std::int32_t* particle_at = trigger_particles.data();
        std::size_t listed = 0;
        lanes_run([&]<int N>() {
            listed =
                triggers_list<(N >= 4 ? 8 : 4)>(strain, damage, first, last, epsp, D, particle_at);
        });
        // Nothing triggers: no element can erode.
        if (listed == 0) continue;
        // Whole groups of the widest width, and room for the packed coordinates of each.
        const std::size_t groups = (listed + 7) / 8 * 8;
        if (packed_xyz.size() < 4 * groups) packed_xyz.resize(4 * groups);
        float* packed = packed_xyz.data();
        lanes_run([&]<int N>() {
            trigger_cells_find<(N >= 4 ? 8 : 4)>(g, coord, particle_at, listed, cell_at, packed);
        });
        // Counted in place, so that after the placing below pptr[c - 1] .. pptr[c] - 1 (from
        // 1) are the entries of cell c.
        std::fill_n(pptr, cells + 1, 0);
        for (std::size_t q = 0; q < listed; ++q)
            ++pptr[cell_at[q] - 1];
        // No box count exceeds the listed triggers: uint16 holds them all below 2^16.
        const bool small = listed <= std::numeric_limits<std::uint16_t>::max();
        {
            const std::int64_t sy = g.n[0] + 1, sz = sy * (g.n[1] + 1), size = sz * (g.n[2] + 1);
            // The decisions read eight counts from a corner box: room for a last one's seven.
            const auto need = static_cast<std::size_t>(size + 7);
            if (small && small_box_counts.size() < need) small_box_counts.resize(need);
            if (!small && box_counts.size() < need) box_counts.resize(need);
        }
        // At the run's width only for its instruction set (whole numbers: the same at any).
        lanes_run([&]<int N>() {
            if (small)
                counts_to_starts_and_boxes(g, pptr, small_box_counts.data());
            else
                counts_to_starts_and_boxes(g, pptr, box_counts.data());
        });
        // A window finds at most the listed triggers, and the float of a smaller count is not
        // larger: with fewer listed than xi no element erodes, and the positions the search
        // reads go unused. The cell lists are made all the same.
        const bool searched = !(static_cast<float>(listed) < xi);
        // Placed from the last particle down, so that each cell lists its particles ascending.
        if (!searched) {
            for (std::size_t q = listed; q-- > 0;)
                plist[--pptr[cell_at[q] - 1] - 1] = particle_at[q];
            continue;
        }
        if (listed_xyz.size() < 4 * listed) listed_xyz.resize(4 * listed);
        float* xyz = listed_xyz.data();
        // The entry's index is placed first, and its particle and position are then fetched
        // in list order: two scattered stores per entry (cursor and index) rather than three,
        // as a store that misses holds up those behind it while scattered loads overlap. The
        // index fits: listed is at most n_sph.
        for (std::size_t q = listed; q-- > 0;)
            plist[--pptr[cell_at[q] - 1] - 1] = static_cast<std::int32_t>(q);
        for (std::size_t s = 0; s < listed; ++s) {
            const std::int64_t q = plist[s];
            plist[s] = particle_at[q];
            std::memcpy(xyz + 4 * s, packed + 4 * q, 4 * sizeof(float));
        }
        const std::int32_t* elist = ptr(ip_e2s_elist);
        // Each element's decision reads only the listed triggers and its own corners, so the
        // decisions run on the threads; the erosions follow on this thread in list order, as an
        // erosion may convert and grow lists. An element failed by an earlier erosion of the
        // list is passed over there as it was before.
        const std::int32_t j_first = iw[3];
        const std::int64_t entries = std::max<std::int64_t>(iw[4] - j_first + 1, 0);
        if (trigger_erode.size() < static_cast<std::size_t>(entries))
            trigger_erode.resize(static_cast<std::size_t>(entries));
        std::uint8_t* erode = trigger_erode.data();
        const Reach reach{g,
                          static_cast<double>(d),
                          e2s_reach_square(static_cast<double>(d)),
                          e2s_least_count(xi),
                          pptr,
                          small ? nullptr : box_counts.data(),
                          small ? small_box_counts.data() : nullptr,
                          xyz,
                          node_xyz,
                          room(ip_node_coord),
                          elist,
                          j_first};
        smp_for(entries, 64, [&](std::int64_t begin, std::int64_t end, std::int32_t) {
            decide(reach, begin, end, erode);
        });
        for (std::int64_t i = 0; i < entries; ++i) {
            // Mostly none erodes: eight flags passed over at once.
            if (i + 8 <= entries) {
                std::uint64_t flags;
                std::memcpy(&flags, erode + i, sizeof flags);
                if (flags == 0) {
                    i += 7;
                    continue;
                }
            }
            if (erode[i] == 0) continue;
            const std::int32_t* listed_elements = ptr(ip_e2s_elist);
            const std::int32_t e = listed_elements[2 * (j_first + i) - 2];
            const std::int32_t t = listed_elements[2 * (j_first + i) - 1];
            if (ptr(solid_family(t).fail)[e - 1] != 0) continue;
            std::int32_t code = kErodeDeactivation;
            element_erode(e, t, code);
        }
    }
}

} // namespace tervane
