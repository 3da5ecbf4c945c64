// *LOAD_ELEMENT_SMOOTHING: input, echo and the per-cycle velocity relaxation of the
// higher-order nodes of quadratic and cubic solids.
#include "loads/radial_deformation.hpp"
#include "loads/smoothing.hpp"

#include "core/echo.hpp"
#include "core/lane_width.hpp"
#include "core/lanes.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/text.hpp"
#include "loads/load_commands.hpp"
#include "model/command_instance.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/model_counts.hpp"
#include "model/solid_families.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace tervane {

namespace {

namespace word {
constexpr std::int32_t t_dec = 1, vdiff_min = 2, t_beg = 3, t_end = 4, xi = 5;
}

void (*energy_sink)(double) = nullptr;

// One higher-order node: its target velocity is sum w_s v_s over the sources s; it takes
// a T G and each source gives a w_s T G back (G = target - own velocity).
struct Rule {
    std::int8_t node = 0; // local, from 0
    std::int8_t count = 0;
    std::array<std::int8_t, 8> source{};
    std::array<double, 8> weight{};
    std::array<double, 8> given{}; // a w_s: what source s gives back per unit of T G
    double a = 0.0;
};

constexpr std::int8_t kTetEdges[6][2] = {{0, 1}, {1, 2}, {2, 0}, {1, 3}, {2, 3}, {0, 3}};
constexpr std::int8_t kHexEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                          {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
constexpr std::int8_t kHexFaces[6][4] = {{0, 4, 7, 3}, {1, 2, 6, 5}, {0, 1, 5, 4},
                                         {3, 7, 6, 2}, {0, 3, 2, 1}, {4, 5, 6, 7}};
constexpr std::int8_t kTetFaces[4][3] = {{0, 2, 1}, {0, 1, 3}, {2, 3, 1}, {0, 3, 2}};
// Cubic hexahedron: face-node weights on the face's corners, one row per face node.
constexpr float kCubicFace[4][4] = {{0.4444f, 0.2222f, 0.1111f, 0.2222f},
                                    {0.2222f, 0.4444f, 0.2222f, 0.1111f},
                                    {0.1111f, 0.2222f, 0.4444f, 0.2222f},
                                    {0.2222f, 0.1111f, 0.2222f, 0.4444f}};
// Cubic hexahedron: interior-node weights on the eight corners.
constexpr float kCubicInterior[8][8] = {
    {0.2963f, 0.14815f, 0.07407f, 0.14815f, 0.14815f, 0.07407f, 0.03704f, 0.07407f},
    {0.14815f, 0.2963f, 0.14815f, 0.07407f, 0.07407f, 0.14815f, 0.07407f, 0.03704f},
    {0.07407f, 0.14815f, 0.2963f, 0.14815f, 0.03704f, 0.07407f, 0.14815f, 0.07407f},
    {0.14815f, 0.07407f, 0.14815f, 0.2963f, 0.07407f, 0.03704f, 0.07407f, 0.14815f},
    {0.14815f, 0.07407f, 0.03704f, 0.07407f, 0.2963f, 0.14815f, 0.07407f, 0.14815f},
    {0.07407f, 0.14815f, 0.07407f, 0.03704f, 0.14815f, 0.2963f, 0.14815f, 0.07407f},
    {0.03704f, 0.07407f, 0.14815f, 0.07407f, 0.07407f, 0.14815f, 0.2963f, 0.14815f},
    {0.07407f, 0.03704f, 0.07407f, 0.14815f, 0.14815f, 0.07407f, 0.14815f, 0.2963f}};

// Consecutive rules of one family with the same source count.
struct Run {
    std::int32_t first = 0, count = 0, sources = 0;
};

// A family's rules in node order (56 at most, the cubic hexahedron's) and their runs.
struct RuleTable {
    std::array<Rule, 56> rules{};
    std::int32_t count = 0;
    std::array<Run, 8> runs{};
    std::int32_t run_count = 0;
    std::int32_t corners = 0;

    template <std::size_t C>
    constexpr void add(std::int32_t node, const std::int8_t (&sources)[C],
                       const double (&weights)[C], double a) {
        Rule& r = rules[static_cast<std::size_t>(count++)];
        r.node = static_cast<std::int8_t>(node);
        r.count = static_cast<std::int8_t>(C);
        r.a = a;
        for (std::size_t j = 0; j < C; ++j) {
            r.source[j] = sources[j];
            r.weight[j] = weights[j];
            r.given[j] = a * weights[j];
        }
    }
};

constexpr RuleTable family_rules(std::int32_t t) {
    RuleTable tab;
    switch (t) {
    case 3:
        tab.corners = 4;
        for (int j = 0; j < 6; ++j)
            tab.add(4 + j, {kTetEdges[j][0], kTetEdges[j][1]}, {0.5, 0.5}, 0.5);
        break;
    case 4:
        tab.corners = 8;
        for (int j = 0; j < 12; ++j)
            tab.add(8 + j, {kHexEdges[j][0], kHexEdges[j][1]}, {0.5, 0.5}, 0.125);
        for (int j = 0; j < 6; ++j) {
            const auto* c = kHexFaces[j];
            tab.add(20 + j, {c[0], c[1], c[2], c[3]}, {0.25, 0.25, 0.25, 0.25}, 0.125);
        }
        tab.add(26, {0, 1, 2, 3, 4, 5, 6, 7},
                {0.125, 0.125, 0.125, 0.125, 0.125, 0.125, 0.125, 0.125}, 0.125);
        break;
    case 5:
        tab.corners = 4;
        for (int j = 0; j < 6; ++j) {
            const auto* c = kTetEdges[j];
            tab.add(4 + 2 * j, {c[0], c[1]}, {2.0 / 3.0, 1.0 / 3.0}, 0.5);
            tab.add(5 + 2 * j, {c[1], c[0]}, {2.0 / 3.0, 1.0 / 3.0}, 0.5);
        }
        for (int j = 0; j < 4; ++j) {
            const auto* c = kTetFaces[j];
            tab.add(16 + j, {c[0], c[1], c[2]}, {1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0}, 0.5);
        }
        break;
    case 6:
        tab.corners = 8;
        for (int j = 0; j < 12; ++j) {
            const auto* c = kHexEdges[j];
            tab.add(8 + 2 * j, {c[0], c[1]}, {2.0 / 3.0, 1.0 / 3.0}, 0.125);
            tab.add(9 + 2 * j, {c[1], c[0]}, {2.0 / 3.0, 1.0 / 3.0}, 0.125);
        }
        for (int j = 0; j < 6; ++j) {
            const auto* c = kHexFaces[j];
            for (int k = 0; k < 4; ++k) {
                const auto* w = kCubicFace[k];
                tab.add(32 + 4 * j + k, {c[0], c[1], c[2], c[3]},
                        {double{w[0]}, double{w[1]}, double{w[2]}, double{w[3]}}, 0.125);
            }
        }
        for (int k = 0; k < 8; ++k) {
            const auto* w = kCubicInterior[k];
            tab.add(56 + k, {0, 1, 2, 3, 4, 5, 6, 7},
                    {double{w[0]}, double{w[1]}, double{w[2]}, double{w[3]}, double{w[4]},
                     double{w[5]}, double{w[6]}, double{w[7]}},
                    0.125);
        }
        break;
    default:
        break;
    }
    for (std::int32_t j = 0; j < tab.count; ++j) {
        const std::int32_t c = tab.rules[static_cast<std::size_t>(j)].count;
        if (tab.run_count == 0 ||
            tab.runs[static_cast<std::size_t>(tab.run_count - 1)].sources != c)
            tab.runs[static_cast<std::size_t>(tab.run_count++)] = Run{j, 0, c};
        ++tab.runs[static_cast<std::size_t>(tab.run_count - 1)].count;
    }
    return tab;
}

template <std::int32_t F> constexpr RuleTable kRules = family_rules(F);

// The smoothed families 3 to 6; nothing for the others.
const RuleTable* rules_of(std::int32_t t) {
    switch (t) {
    case 3:
        return &kRules<3>;
    case 4:
        return &kRules<4>;
    case 5:
        return &kRules<5>;
    case 6:
        return &kRules<6>;
    default:
        return nullptr;
    }
}

[[gnu::always_inline]] inline void store_pair(double* a, Lanes<2> x) {
    std::memcpy(a, &x, sizeof x);
}

// One rule on one element, its source count fixed so the loops over the sources unroll; x
// and y side by side in two lanes, z alone. Works on any element, nodes shared or not.
template <std::int32_t C>
[[gnu::always_inline]] inline void smooth_node(const Rule& rl, const std::int32_t* nodes,
                                               double big_t, const double* v, double* p) {
    const std::int64_t h = nodes[rl.node] - 1;
    if (h < 0) return;
    Lanes<2> g = -load_lanes<2>(v + 3 * h);
    double gz = -v[3 * h + 2];
    std::int64_t src[C];
#pragma GCC unroll 8
    for (std::int32_t j = 0; j < C; ++j) {
        src[j] = 3 * std::int64_t{nodes[rl.source[static_cast<std::size_t>(j)]] - 1};
        const double w = rl.weight[static_cast<std::size_t>(j)];
        g += w * load_lanes<2>(v + src[j]);
        gz += w * v[src[j] + 2];
    }
    const double at_h = rl.a * big_t;
    store_pair(p + 3 * h, load_lanes<2>(p + 3 * h) + at_h * g);
    p[3 * h + 2] += at_h * gz;
#pragma GCC unroll 8
    for (std::int32_t j = 0; j < C; ++j) {
        const double b = rl.given[static_cast<std::size_t>(j)] * big_t;
        store_pair(p + src[j], load_lanes<2>(p + src[j]) - b * g);
        p[src[j] + 2] -= b * gz;
    }
}

// All rules of a family on one element, run by run.
[[gnu::always_inline]] inline void smooth_element(const RuleTable& tab, const std::int32_t* nodes,
                                                  double big_t, const double* v, double* p) {
    const Rule* rules = tab.rules.data();
    for (std::int32_t k = 0; k < tab.run_count; ++k) {
        const Run& run = tab.runs[static_cast<std::size_t>(k)];
        const Rule* r0 = rules + run.first;
        const Rule* r1 = r0 + run.count;
        switch (run.sources) {
        case 2:
            for (const Rule* rl = r0; rl != r1; ++rl)
                smooth_node<2>(*rl, nodes, big_t, v, p);
            break;
        case 3:
            for (const Rule* rl = r0; rl != r1; ++rl)
                smooth_node<3>(*rl, nodes, big_t, v, p);
            break;
        case 4:
            for (const Rule* rl = r0; rl != r1; ++rl)
                smooth_node<4>(*rl, nodes, big_t, v, p);
            break;
        default: // eight: the interior nodes
            for (const Rule* rl = r0; rl != r1; ++rl)
                smooth_node<8>(*rl, nodes, big_t, v, p);
            break;
        }
    }
}

// The element form that keeps the corners' velocities and increments in registers through the
// element, every rule's weights constants: from four lanes a node's x, y and z in lanes 0-2 of
// one vector (lane 3 unused), at two lanes x and y as a pair with z beside them, as smooth_node
// holds them. Each lane does the operations of smooth_node in its order, so the bits are the
// same; it needs corners that are nodes of their own (corners_apart).
using Xyz = Lanes<4>;

struct PairZ {
    Lanes<2> xy;
    double z;
};

[[gnu::always_inline]] inline PairZ operator-(PairZ a) {
    return {-a.xy, -a.z};
}
[[gnu::always_inline]] inline PairZ operator+(PairZ a, PairZ b) {
    return {a.xy + b.xy, a.z + b.z};
}
[[gnu::always_inline]] inline PairZ operator*(double w, PairZ a) {
    return {w * a.xy, w * a.z};
}
[[gnu::always_inline]] inline PairZ& operator+=(PairZ& a, PairZ b) {
    a.xy += b.xy;
    a.z += b.z;
    return a;
}
[[gnu::always_inline]] inline PairZ& operator-=(PairZ& a, PairZ b) {
    a.xy -= b.xy;
    a.z -= b.z;
    return a;
}

template <class V> [[gnu::always_inline]] inline V load_xyz(const double* a) {
    if constexpr (std::is_same_v<V, PairZ>)
        return PairZ{load_lanes<2>(a), a[2]};
    else
        return Xyz{a[0], a[1], a[2], 0.0};
}

[[gnu::always_inline]] inline void store_xyz(double* a, Xyz x) {
    store_pair(a, Lanes<2>{x[0], x[1]});
    a[2] = x[2];
}

[[gnu::always_inline]] inline void store_xyz(double* a, PairZ x) {
    store_pair(a, x.xy);
    a[2] = x.z;
}

template <class V, std::int32_t F, std::size_t I, std::size_t... J>
[[gnu::always_inline]] inline void cached_rule(const std::int32_t* nodes, double big_t,
                                               const double* v, double* p, const V* vc, V* pc,
                                               std::index_sequence<J...>) {
    constexpr Rule r = kRules<F>.rules[I];
    const std::int64_t h = nodes[r.node] - 1;
    if (h < 0) return;
    V g = -load_xyz<V>(v + 3 * h);
    ((g += r.weight[J] * vc[r.source[J]]), ...);
    const double at_h = r.a * big_t;
    store_xyz(p + 3 * h, load_xyz<V>(p + 3 * h) + at_h * g);
    ((pc[r.source[J]] -= (r.given[J] * big_t) * g), ...);
}

template <class V, std::int32_t F, std::size_t... I>
[[gnu::always_inline]] inline void cached_element(const std::int32_t* nodes, double big_t,
                                                  const double* v, double* p,
                                                  std::index_sequence<I...>) {
    constexpr std::int32_t K = kRules<F>.corners;
    std::int64_t at[K];
    V vc[K], pc[K];
#pragma GCC unroll 8
    for (std::int32_t k = 0; k < K; ++k) {
        at[k] = 3 * std::int64_t{nodes[k] - 1};
        vc[k] = load_xyz<V>(v + at[k]);
        pc[k] = load_xyz<V>(p + at[k]);
    }
    (cached_rule<V, F, I>(nodes, big_t, v, p, vc, pc,
                          std::make_index_sequence<kRules<F>.rules[I].count>{}),
     ...);
#pragma GCC unroll 8
    for (std::int32_t k = 0; k < K; ++k)
        store_xyz(p + at[k], pc[k]);
}

template <std::int32_t K> struct CornerIntsOf {
    typedef std::int32_t type __attribute__((vector_size(4 * K)));
};
template <std::int32_t K> using CornerInts = typename CornerIntsOf<K>::type;

// The corners turned by R + 1 places.
template <std::int32_t K, std::size_t R, std::size_t... Q>
[[gnu::always_inline]] inline CornerInts<K> turned(CornerInts<K> c, std::index_sequence<Q...>) {
    return __builtin_shuffle(c, CornerInts<K>{static_cast<std::int32_t>((Q + R + 1) % K)...});
}

// True when the K corners are present, differ from each other and from every other node of the
// element (W nodes): the corners' increments can then stay in registers through the element.
// The width is a constant so that the test unrolls and the clash mask stays in a register.
template <std::int32_t K, std::int32_t W, std::size_t... R>
[[gnu::always_inline]] inline bool corners_apart(const std::int32_t* nodes,
                                                 std::index_sequence<R...>) {
    using Ints = CornerInts<K>;
    Ints c;
    std::memcpy(&c, nodes, sizeof c);
    Ints clash = c <= 0;
    ((clash |= c == turned<K, R>(c, std::make_index_sequence<K>{})), ...);
#pragma GCC unroll 64
    for (std::int32_t k = K; k < W; ++k)
        clash |= c == (nodes[k] - Ints{});
    std::int32_t any = 0;
#pragma GCC unroll 8
    for (std::int32_t q = 0; q < K; ++q)
        any |= clash[q];
    return any == 0;
}

template <class V, std::int32_t F>
[[gnu::always_inline]] inline void smooth_family(const std::int32_t* nodes, double big_t,
                                                 const double* v, double* p) {
    constexpr std::int32_t K = kRules<F>.corners;
    if (corners_apart<K, element_node_count(F)>(nodes, std::make_index_sequence<K / 2>{}))
        cached_element<V, F>(nodes, big_t, v, p, std::make_index_sequence<kRules<F>.count>{});
    else
        smooth_element(kRules<F>, nodes, big_t, v, p);
}

// N consecutive three-vectors lie in three N-lane vectors a0, a1, a2 (value f of the run in
// lane f % N of vector f / N). Component c of the N nodes: from a0 and a1 first, then from a2.
template <int N, std::size_t... Q>
constexpr LaneBits<N> component_mask(std::size_t c, bool second, std::index_sequence<Q...>) {
    return LaneBits<N>{static_cast<std::uint64_t>(
        3 * Q + c < 2 * N ? (second ? Q : 3 * Q + c) : (second ? N + 3 * Q + c - 2 * N : 0))...};
}

template <int N, std::size_t C>
[[gnu::always_inline]] inline Lanes<N> component(Lanes<N> a0, Lanes<N> a1, Lanes<N> a2) {
    constexpr LaneBits<N> first = component_mask<N>(C, false, std::make_index_sequence<N>{});
    constexpr LaneBits<N> second = component_mask<N>(C, true, std::make_index_sequence<N>{});
    return __builtin_shuffle(__builtin_shuffle(a0, a1, first), a2, second);
}

// The other way: vector k of the run from the x, y and z of the N nodes.
template <int N, std::size_t... L>
constexpr LaneBits<N> run_mask(std::size_t k, bool second, std::index_sequence<L...>) {
    return LaneBits<N>{static_cast<std::uint64_t>(
        (k * N + L) % 3 == 2 ? (second ? N + (k * N + L) / 3 : 0)
                             : (second ? L : (k * N + L) % 3 * N + (k * N + L) / 3))...};
}

template <int N, std::size_t K>
[[gnu::always_inline]] inline Lanes<N> run_part(Lanes<N> x, Lanes<N> y, Lanes<N> z) {
    constexpr LaneBits<N> first = run_mask<N>(K, false, std::make_index_sequence<N>{});
    constexpr LaneBits<N> second = run_mask<N>(K, true, std::make_index_sequence<N>{});
    return __builtin_shuffle(__builtin_shuffle(x, y, first), z, second);
}

template <int N>
[[gnu::always_inline]] inline Lanes<N> pick(LaneBits<N> take, Lanes<N> a, Lanes<N> b) {
    LaneBits<N> x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    x = (x & take) | (y & ~take);
    std::memcpy(&a, &x, sizeof a);
    return a;
}

// Four consecutive three-vectors (12 doubles from a) as their x, y and z: pairs loaded so that
// each component is one blend or shuffle away, and back the same way. Fewer shuffles than
// component/run_part take at four lanes.
[[gnu::always_inline]] inline void split_four(const double* a, Lanes<4>& x, Lanes<4>& y,
                                              Lanes<4>& z) {
    const Lanes<4> m03 =
        __builtin_shufflevector(load_lanes<2>(a), load_lanes<2>(a + 6), 0, 1, 2, 3);
    const Lanes<4> m14 =
        __builtin_shufflevector(load_lanes<2>(a + 2), load_lanes<2>(a + 8), 0, 1, 2, 3);
    const Lanes<4> m25 =
        __builtin_shufflevector(load_lanes<2>(a + 4), load_lanes<2>(a + 10), 0, 1, 2, 3);
    x = __builtin_shuffle(m03, m14, LaneBits<4>{0, 5, 2, 7});
    y = __builtin_shuffle(m03, m25, LaneBits<4>{1, 4, 3, 6});
    z = __builtin_shuffle(m14, m25, LaneBits<4>{0, 5, 2, 7});
}

[[gnu::always_inline]] inline void join_four(double* a, Lanes<4> x, Lanes<4> y, Lanes<4> z) {
    const Lanes<4> m03 = __builtin_shuffle(x, y, LaneBits<4>{0, 4, 2, 6});
    const Lanes<4> m14 = __builtin_shuffle(z, x, LaneBits<4>{0, 5, 2, 7});
    const Lanes<4> m25 = __builtin_shuffle(y, z, LaneBits<4>{1, 5, 3, 7});
    store_pair(a, __builtin_shufflevector(m03, m03, 0, 1));
    store_pair(a + 2, __builtin_shufflevector(m14, m14, 0, 1));
    store_pair(a + 4, __builtin_shufflevector(m25, m25, 0, 1));
    store_pair(a + 6, __builtin_shufflevector(m03, m03, 2, 3));
    store_pair(a + 8, __builtin_shufflevector(m14, m14, 2, 3));
    store_pair(a + 10, __builtin_shufflevector(m25, m25, 2, 3));
}

// N consecutive three-vectors (3N doubles from a) as their x, y and z, and back: the four-lane
// form above where it applies.
template <int N>
[[gnu::always_inline]] inline void split_nodes(const double* a, Lanes<N>& x, Lanes<N>& y,
                                               Lanes<N>& z) {
    if constexpr (N == 4) {
        split_four(a, x, y, z);
    } else {
        const Lanes<N> a0 = load_lanes<N>(a), a1 = load_lanes<N>(a + N),
                       a2 = load_lanes<N>(a + 2 * N);
        x = component<N, 0>(a0, a1, a2), y = component<N, 1>(a0, a1, a2),
        z = component<N, 2>(a0, a1, a2);
    }
}

template <int N>
[[gnu::always_inline]] inline void join_nodes(double* a, Lanes<N> x, Lanes<N> y, Lanes<N> z) {
    if constexpr (N == 4) {
        join_four(a, x, y, z);
    } else {
        const Lanes<N> o0 = run_part<N, 0>(x, y, z), o1 = run_part<N, 1>(x, y, z),
                       o2 = run_part<N, 2>(x, y, z);
        std::memcpy(a, &o0, sizeof o0);
        std::memcpy(a + N, &o1, sizeof o1);
        std::memcpy(a + 2 * N, &o2, sizeof o2);
    }
}

// The new velocities v + P / m of N consecutive nodes (velocities vj, increments pj, masses mj)
// and the kinetic energy they lose, lane by lane in node order: the node's components side by
// side as a scalar node has them, 3N divisions in three vector ones. A node without increment
// or without mass keeps its velocity and adds nothing.
template <int N>
[[gnu::always_inline]] inline void relax_block(const double* mj, double* vj, const double* pj,
                                               double& removed) {
    const Lanes<N> m = load_lanes<N>(mj), zero{};
    Lanes<N> px, py, pz;
    split_nodes<N>(pj, px, py, pz);
    const auto still = (px == zero) & (py == zero) & (pz == zero);
    LaneBits<N> keep;
    {
        const auto k = ~still & (m > zero);
        std::memcpy(&keep, &k, sizeof keep);
    }
    std::uint64_t any = 0;
#pragma GCC unroll 8
    for (int q = 0; q < N; ++q)
        any |= keep[q];
    if (any == 0) return;
    Lanes<N> vx, vy, vz;
    split_nodes<N>(vj, vx, vy, vz);
    const Lanes<N> nx = vx + px / m, ny = vy + py / m, nz = vz + pz / m;
    const Lanes<N> before = vx * vx + vy * vy + vz * vz;
    const Lanes<N> after = nx * nx + ny * ny + nz * nz;
    // A node left alone adds +0, which leaves the sum as it is (it never is -0).
    const Lanes<N> lost = pick<N>(keep, 0.5 * m * (before - after), zero);
    const Lanes<N> ox = pick<N>(keep, nx, vx), oy = pick<N>(keep, ny, vy),
                   oz = pick<N>(keep, nz, vz);
    join_nodes<N>(vj, ox, oy, oz);
#pragma GCC unroll 8
    for (int q = 0; q < N; ++q)
        removed += lost[q];
}

// One node alone, with the operations of relax_block.
[[gnu::always_inline]] inline void relax_node(double m, double* vj, const double* pj,
                                              double& removed) {
    // No increment or no mass: nothing changes (and nothing to divide by).
    if ((pj[0] == 0.0 && pj[1] == 0.0 && pj[2] == 0.0) || !(m > 0.0)) return;
    const double x = vj[0] + pj[0] / m, y = vj[1] + pj[1] / m, z = vj[2] + pj[2] / m;
    const double before = vj[0] * vj[0] + vj[1] * vj[1] + vj[2] * vj[2];
    const double after = x * x + y * y + z * z;
    vj[0] = x;
    vj[1] = y;
    vj[2] = z;
    removed += 0.5 * m * (before - after);
}

// Two consecutive nodes at two lanes with the operations of relax_block, the six values of
// their velocities and increments kept as loaded (x0 y0, z0 x1, y1 z1): each pair divided by
// its own masses, and only the energy's sums of squares turned into components.
[[gnu::always_inline]] inline void relax_pair(const double* mj, double* vj, const double* pj,
                                              double& removed) {
    const Lanes<2> p0 = load_lanes<2>(pj), p1 = load_lanes<2>(pj + 2), p2 = load_lanes<2>(pj + 4);
    const Lanes<2> m = load_lanes<2>(mj), zero{};
    LaneBits<2> z0, z1, z2, heavy;
    {
        const auto a = p0 == zero, b = p1 == zero, c = p2 == zero, d = m > zero;
        std::memcpy(&z0, &a, sizeof z0);
        std::memcpy(&z1, &b, sizeof z1);
        std::memcpy(&z2, &c, sizeof z2);
        std::memcpy(&heavy, &d, sizeof heavy);
    }
    const bool keep0 = !(z0[0] != 0 && z0[1] != 0 && z1[0] != 0) && heavy[0] != 0;
    const bool keep1 = !(z1[1] != 0 && z2[0] != 0 && z2[1] != 0) && heavy[1] != 0;
    if (!(keep0 && keep1)) {
        // One of them or neither changes: node by node, the same operations.
        relax_node(mj[0], vj, pj, removed);
        relax_node(mj[1], vj + 3, pj + 3, removed);
        return;
    }
    const Lanes<2> m00 = __builtin_shufflevector(m, m, 0, 0);
    const Lanes<2> m11 = __builtin_shufflevector(m, m, 1, 1);
    const Lanes<2> v0 = load_lanes<2>(vj), v1 = load_lanes<2>(vj + 2), v2 = load_lanes<2>(vj + 4);
    const Lanes<2> n0 = v0 + p0 / m00, n1 = v1 + p1 / m, n2 = v2 + p2 / m11;
    // x x, y y, z z of the two nodes from the pairs of squares.
    const auto sum_sq = [](Lanes<2> a0, Lanes<2> a1, Lanes<2> a2) {
        const Lanes<2> s0 = a0 * a0, s1 = a1 * a1, s2 = a2 * a2;
        return (__builtin_shufflevector(s0, s1, 0, 3) + __builtin_shufflevector(s0, s2, 1, 2)) +
               __builtin_shufflevector(s1, s2, 0, 3);
    };
    const Lanes<2> lost = 0.5 * m * (sum_sq(v0, v1, v2) - sum_sq(n0, n1, n2));
    store_pair(vj, n0);
    store_pair(vj + 2, n1);
    store_pair(vj + 4, n2);
    removed += lost[0];
    removed += lost[1];
}

double* rdata(std::int32_t k) {
    return ptr(ip_elsmooth_rdata) + std::int64_t{kSmoothingWords} * (k - 1) - 1;
}

} // namespace

void element_smoothing_energy_sink_set(void (*sink)(double)) {
    energy_sink = sink;
}

void element_smoothing_input(std::int32_t pass, std::int32_t& entries) {
    const std::int32_t s = cmd::count(kElementSmoothingKeyword);
    at(ip_elsmooth_ptr, 1) = 1;
    // Pass 2 lays the entries out again from the first, at the places pass 1 counted.
    if (pass == 2) entries = 0;
    std::vector<std::int32_t> marks;
    for (std::int32_t k = 1; k <= s; ++k) {
        const CommandInstance c{kElementSmoothingKeyword, k, 160};
        bool titled = false;
        const std::string title = c.title(titled);
        std::int32_t type = c.integer(3), id = c.integer(4);
        if (type == entity_all) type = entity_part_set, id = kAllPartsWithMaterial;
        std::int32_t n = 0;
        for (const std::int32_t t : {3, 4, 5, 6, 8, 9}) {
            const std::int32_t count = element_count(t);
            if (count <= 0) continue;
            marks.assign(static_cast<std::size_t>(count), 0);
            entity_element_flags(type, id, t, marks, kElementSmoothingKeyword);
            for (std::int32_t e = 1; e <= count; ++e) {
                if (marks[static_cast<std::size_t>(e - 1)] == 0) continue;
                ++n;
                ++entries;
                if (pass == 2) {
                    at(ip_elsmooth_list, 2 * std::int64_t{entries} - 1) = e;
                    at(ip_elsmooth_list, 2 * std::int64_t{entries}) = t;
                }
            }
        }
        if (pass != 1) continue;
        at(ip_elsmooth_ptr, k + 1) = entries + 1;
        at(ip_elsmooth_idata, std::int64_t{kSmoothingWords} * (k - 1) + 1) = c.integer(1);
        at(ip_elsmooth_idata, std::int64_t{kSmoothingWords} * (k - 1) + 2) = n;
        double* r = rdata(k);
        r[word::t_dec] = c.real(1);
        r[word::xi] = c.real(2) == 0.0 ? 1.0 : c.real(2);
        r[word::t_beg] = c.real(3);
        r[word::t_end] = c.real(4) == 0.0 ? 1.0e20 : c.real(4);
        r[word::vdiff_min] = c.real(5);
        if (k == 1) {
            constexpr std::string_view kTitle = "[ ELEMENT SMOOTHING ]";
            echo_title(kTitle, 0, static_cast<std::int32_t>(kTitle.size()), 0);
            echo_blank();
        }
        echo_title(load_echo_label("COMMAND ID"), c.integer(1), 30, 1);
        echo_string(load_echo_label("TITLE"), text::trim(title), 30, 160);
        echo_string(load_echo_label("Entity type"), entity_type_name(type), 30, 20);
        echo_title(load_echo_label("Entity ID"), id == kAllPartsWithMaterial ? 0 : c.integer(4), 30,
                   1);
        echo_real(load_echo_label("tdec"), r[word::t_dec], 30);
        echo_real(load_echo_label("xi"), r[word::xi], 30);
        echo_real(load_echo_label("t_beg"), r[word::t_beg], 30);
        echo_real(load_echo_label("t_end"), r[word::t_end], 30);
        echo_title(load_echo_label("Number of elements"), n, 30, 1);
        echo_real(load_echo_label("vdiff_min"), r[word::vdiff_min], 30);
        echo_blank();
    }
    // The increments of the cycle live in the shared per-node scratch, sized here so that the
    // cycle grows no pool.
    if (pass == 2 && room(ip_scratch_2) < 3 * std::int64_t{node_total})
        db_resize(ip_scratch_2, 0, 3 * std::int64_t{node_total} - room(ip_scratch_2));
}

void element_smoothing_apply() {
    const std::int64_t s = room(ip_elsmooth_ptr) - 1;
    const std::int64_t n = node_total;
    if (s < 1 || room(ip_scratch_2) < 3 * n) return;
    const double t = time_data[kCurrentTime], dt = time_data[kTimeStep];
    double* p = ptr(ip_scratch_2);
    std::fill_n(p, 3 * n, 0.0);
    double* v = ptr(ip_node_velo);
    const std::int32_t* list = ptr(ip_elsmooth_list);
    const std::int32_t* first = ptr(ip_elsmooth_ptr);
    // The arrays of each smoothed family, looked up once.
    struct Family {
        const RuleTable* rules = nullptr;
        const std::int32_t* node = nullptr;
        const std::int32_t* fail = nullptr;
        const double* mass = nullptr;
        const float* step = nullptr;
        std::int32_t width = 0;
    } families[10];
    for (const std::int32_t ft : {3, 4, 5, 6}) {
        if (element_count(ft) <= 0) continue;
        const SolidFamilyArrays& fa = solid_family(ft);
        families[ft] = {rules_of(ft), ptr(fa.node), ptr(fa.fail),
                        ptr(fa.mass), ptr(fa.dt),   element_node_count(ft)};
    }
    bool any = false;
    // Compiled for the run's lane width: from four lanes on (at two, tetrahedra), an element
    // whose corners are nodes of their own takes the form that keeps them in registers, with
    // the same bits.
    lanes_run([&]<int N>() {
        // Local copies: the stores below may alias anything the lambda reaches by reference.
        const double* const vs = v;
        double* const ps = p;
        const std::int32_t* const entries = list;
        bool touched = false;
        for (std::int32_t k = 1; k <= s; ++k) {
            const double* r = rdata(k);
            if (!(r[word::t_beg] < t && t < r[word::t_end])) continue;
            const double scale = 0.05 * r[word::xi], t_dec = r[word::t_dec];
            // Neighbouring elements mostly share tau (t_dec above their steps, or equal
            // steps): the last factor is kept, not formed again.
            double last_tau = std::numeric_limits<double>::quiet_NaN(), last_d = scale;
            for (std::int32_t q = first[k - 1]; q < first[k]; ++q) {
                const std::int32_t e = entries[2 * (q - 1)] - 1;
                const std::int32_t ft = std::clamp(entries[2 * (q - 1) + 1], 0, 9);
                const Family& fam = families[ft];
                if (fam.rules == nullptr || fam.fail[e] != 0) continue;
                const double tau = std::max(t_dec, double{fam.step[e]});
                if (!(tau == last_tau)) {
                    last_tau = tau;
                    last_d = tau > 0.0 ? (1.0 - std::exp(-dt / tau)) * scale : scale;
                }
                const double big_t = last_d * fam.mass[e];
                const std::int32_t* nodes = fam.node + std::int64_t{e} * fam.width;
                touched = true;
                if constexpr (N >= 4) {
                    switch (ft) {
                    case 3:
                        smooth_family<Xyz, 3>(nodes, big_t, vs, ps);
                        continue;
                    case 4:
                        smooth_family<Xyz, 4>(nodes, big_t, vs, ps);
                        continue;
                    case 5:
                        smooth_family<Xyz, 5>(nodes, big_t, vs, ps);
                        continue;
                    default:
                        smooth_family<Xyz, 6>(nodes, big_t, vs, ps);
                        continue;
                    }
                } else if constexpr (N == 2) {
                    // Sixteen pair registers hold the four corners of a tetrahedron, not the
                    // eight of a hexahedron.
                    if (ft == 3) {
                        smooth_family<PairZ, 3>(nodes, big_t, vs, ps);
                        continue;
                    }
                    if (ft == 5) {
                        smooth_family<PairZ, 5>(nodes, big_t, vs, ps);
                        continue;
                    }
                }
                smooth_element(*fam.rules, nodes, big_t, vs, ps);
            }
        }
        any = touched;
    });
    if (!any) return;
    // Nodes held by a radial deformation keep their velocity, in its window or not.
    if (radial_deformation_present()) {
        const std::int64_t commands = room(ip_radial_def_idata) / kRadialWords;
        for (std::int64_t c = 0; c < commands; ++c)
            for (std::int32_t j = at(ip_radial_def_idata, kRadialWords * c + 1);
                 j <= at(ip_radial_def_idata, kRadialWords * c + 2); ++j)
                std::fill_n(p + 3 * std::int64_t{at(ip_radial_def_list, j) - 1}, 3, 0.0);
    }
    const double* mass = ptr(ip_node_mass);
    double removed = 0.0;
    // The nodes in blocks of the run's lane width, one division per lane; blocks of four at
    // eight lanes too, as the eight-lane divisions run no faster and slow the clock.
    lanes_run([&]<int W>() {
        constexpr int N = W < 4 ? W : 4;
        const double* const mj = mass;
        double* const vj = v;
        const double* const pj = p;
        const std::int64_t count = n;
        double sum = 0.0;
        std::int64_t j = 0;
        if constexpr (N == 2)
            for (; j + 2 <= count; j += 2)
                relax_pair(mj + j, vj + 3 * j, pj + 3 * j, sum);
        else if constexpr (N > 2)
            for (; j + N <= count; j += N)
                relax_block<N>(mj + j, vj + 3 * j, pj + 3 * j, sum);
        for (; j < count; ++j)
            relax_node(mj[j], vj + 3 * j, pj + 3 * j, sum);
        removed = sum;
    });
    if (energy_sink) energy_sink(removed);
}

} // namespace tervane
