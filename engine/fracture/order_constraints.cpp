#include "fracture/order_constraints.hpp"

#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/run_state.hpp"
#include "fracture/split_setup.hpp"
#include "elements/pric.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/faces_edges.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"
#include "model/solid_families.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <vector>

namespace tervane {

OrderConstraintState order_constraint_state;

namespace {

// Nodes whose merge tie was released at set-up (index = node).
std::vector<std::uint8_t> released_nodes;

bool released(std::int32_t k) {
    return static_cast<std::size_t>(k) < released_nodes.size() &&
           released_nodes[static_cast<std::size_t>(k)] != 0;
}

constexpr std::int32_t kEdgeWords = 6;
constexpr std::int32_t kFaceWords = 6;
constexpr std::int32_t kFreeLevelBound = 300;
constexpr std::int32_t kDependentLevelBound = 200;
constexpr std::int32_t kCycleCheckLevel = 100;
constexpr std::int32_t kCycleCheckRounds = 99;
constexpr std::int32_t kDroppedMasterLevel = 1000;
constexpr std::int32_t kLevelValueLimit = 10000;
constexpr std::int32_t kMsgCyclicDependencies = 83;
constexpr double kMasterWeightFloor = 1.0e-5;

// Weight-list lengths by local node range of each higher-order family.
struct LengthRange {
    std::int32_t type, first, last, length;
};
constexpr LengthRange kLengths[] = {
    {kTetQuadratic, 5, 10, 3},   {kHexQuadratic, 9, 20, 3},   {kHexQuadratic, 21, 26, 9},
    {kHexQuadratic, 27, 27, 27}, {kPrismQuadratic, 7, 15, 3}, {kPrismQuadratic, 16, 18, 9},
    {kTetCubic, 5, 16, 4},       {kTetCubic, 17, 20, 10},     {kHexCubic, 9, 32, 4},
    {kHexCubic, 33, 56, 16},     {kHexCubic, 57, 64, 64},     {kPrismCubic, 7, 24, 4},
    {kPrismCubic, 25, 36, 16},   {kPrismCubic, 37, 38, 10},   {kPrismCubic, 39, 40, 40},
};

// Cubic edge: the interior node next to end 1 weighs itself, end 1, end 2, the other interior.
constexpr double kCubicEdgeSelf = 0.2963, kCubicEdgeNear = 0.44444, kCubicEdgeFar = 0.11111,
                 kCubicEdgeOther = 0.14815;

// Sixteen-node face, interior node next to corner 1: corners 1..4, edge nodes in travel order
// (two per side, the one nearer the side's first corner first), interior nodes 1..4.
constexpr double kFace16Corners[4] = {0.1975288888962963, 0.049382962962037036,
                                      0.012345925927777784, 0.049382962962037036};
constexpr double kFace16Edges[8] = {0.13168658436049382,  0.06584378600617284,  0.03292213991790123,
                                    0.016461193417283953, 0.016461193417283953, 0.03292213991790123,
                                    0.06584378600617284,  0.13168658436049382};
constexpr double kFace16Interior[4] = {0.08779149519561041, 0.04389607681673525,
                                       0.021948203019067216, 0.04389607681673525};
// Bilinear weights (ninths) of a face interior node on the corners, from its nearest one on.
constexpr double kBilinear[4] = {4.0, 2.0, 1.0, 2.0};

struct Entry {
    std::int32_t node;
    double weight;
};

std::int32_t* edge_record(std::int32_t d) {
    return ptr(ip_edge_1) + static_cast<std::int64_t>(d - 1) * kEdgeWords;
}
std::int32_t* face_record(std::int32_t f) {
    return ptr(ip_face_1) + static_cast<std::int64_t>(f - 1) * kFaceWords;
}
// Higher-order nodes of face f (ip_face_5 from ip_face_4(f)).
const std::int32_t* face_nodes(std::int32_t f) {
    return ptr(ip_face_5) + (at(ip_face_4, f) - 1);
}
// Split group of node n (0 without one or while node splitting is off).
std::int32_t split_group_of(std::int32_t n) {
    if (split_group_count <= 0 || n <= 0 || room(ip_split_n2g) < 2 * std::int64_t{n}) return 0;
    return at(ip_split_n2g, 2 * std::int64_t{n});
}

// A face's kind meets a lower one: on its own mesh side, or, for a face of kind 4 and above,
// across a split.
bool face_at_transition(const std::int32_t* g) {
    if (g[4] != g[5]) return true;
    if (split_group_count <= 0 || g[4] <= 3) return false;
    const std::int64_t f = (g - ptr(ip_face_1)) / kFaceWords + 1;
    const std::int32_t m = room(ip_split_face_neigh) >= f ? at(ip_split_face_neigh, f) : 0;
    return m > 0 && face_record(m)[4] < g[4];
}
bool edge_at_transition(const std::int32_t* r) {
    return r[4] > 1 && r[4] != r[5];
}

template <class Visit> void each_row(std::int32_t t, Visit visit) {
    const std::int32_t count = element_count(t);
    if (count <= 0) return;
    const std::int32_t n = element_node_count(t);
    const std::int32_t* base = ptr(solid_family(t).node);
    for (std::int32_t e = 1; e <= count; ++e)
        visit(base + static_cast<std::int64_t>(e - 1) * n);
}

// Natural coordinates (-1, -1/3, 1/3, 1 per direction, as indices 0..3) of the 64 nodes of the
// cubic hexahedron: corners, edge nodes at the thirds, face and interior nodes at the thirds
// next to their corner.
using HexcPlaces = std::array<std::array<std::int32_t, 3>, 64>;
HexcPlaces hexc_places() {
    // Corner c in index units: 0 or 3 per direction.
    constexpr std::int32_t corner[8][3] = {{0, 0, 0}, {3, 0, 0}, {3, 3, 0}, {0, 3, 0},
                                           {0, 0, 3}, {3, 0, 3}, {3, 3, 3}, {0, 3, 3}};
    HexcPlaces p{};
    for (std::int32_t c = 0; c < 8; ++c)
        for (int d = 0; d < 3; ++d)
            p[static_cast<std::size_t>(c)][static_cast<std::size_t>(d)] = corner[c][d];
    // A point two thirds of the way from corner a to corner b is (2a + b) / 3 in index units.
    const auto toward = [&](std::int32_t a, std::int32_t b, std::int32_t node) {
        for (int d = 0; d < 3; ++d)
            p[static_cast<std::size_t>(node - 1)][static_cast<std::size_t>(d)] =
                (2 * corner[a - 1][d] + corner[b - 1][d]) / 3;
    };
    for (std::int32_t l = 1; l <= 12; ++l) {
        std::int32_t a = 0, b = 0;
        local_edge_corners(kHexCubic, l, a, b);
        toward(a, b, 2 * l + 7);
        toward(b, a, 2 * l + 8);
    }
    for (std::int32_t j = 1; j <= 6; ++j) {
        std::int32_t c[4] = {};
        local_face_corners(kHexCubic, j, c);
        for (std::int32_t q = 0; q < 4; ++q) {
            // Next to corner q: a third of the way towards the diagonal corner.
            const std::int32_t a = c[q], b = c[(q + 2) % 4];
            toward(a, b, 29 + 4 * j + q);
        }
    }
    for (std::int32_t q = 0; q < 8; ++q) {
        const std::int32_t opposite[8] = {7, 8, 5, 6, 3, 4, 1, 2};
        toward(q + 1, opposite[q], 57 + q);
    }
    return p;
}

// One-dimensional weight of place k (0..3) for an interior node at coordinate a.
double cubic_place_weight(double a, std::int32_t k) {
    switch (k) {
    case 0:
        return (a - 1.0) * (a - 1.0) / 4.0;
    case 1:
        return (a - 1.0) * (a - 1.0) * (a + 1.0) / 4.0;
    case 2:
        return (a + 1.0) * (a + 1.0) * (1.0 - a) / 4.0;
    default:
        return (a + 1.0) * (a + 1.0) / 4.0;
    }
}

class Lists {
  public:
    explicit Lists(std::int32_t n)
        : n_(n), icon1_(ptr(ip_icon1)), icon2_(ptr(ip_icon2)), rcon2_(ptr(ip_rcon2)),
          jcon1_(ptr(ip_jcon1)), jcon2_(ptr(ip_jcon2)), scon2_(ptr(ip_scon2)),
          filled_(static_cast<std::size_t>(n) + 1, 0) {}

    std::int32_t length(std::int32_t node) const { return icon1_[node] - icon1_[node - 1]; }
    std::int32_t master_count(std::int32_t node) const {
        return jcon1_[2 * node] - jcon1_[2 * node - 2];
    }

    // The weight list of node. A list that does not fit its reserved room (a node shared in a
    // way no rule foresees) leaves the node by itself, padded with weight 0, rather than spill
    // into its neighbour's list or lose a share of its force.
    void weights(std::int32_t node, std::initializer_list<Entry> list) {
        weights(node, list.begin(), static_cast<std::int32_t>(list.size()));
    }
    void weights(std::int32_t node, const Entry* list, std::int32_t count) {
        if (node < 1 || node > n_) return;
        const std::int32_t room = length(node);
        const std::int64_t s = icon1_[node - 1] - 1;
        const bool fits = count == room;
        for (std::int32_t k = 0; k < room; ++k) {
            icon2_[s + k] = fits ? list[k].node : node;
            rcon2_[s + k] = fits ? list[k].weight : k == 0 ? 1.0 : 0.0;
        }
        filled_[static_cast<std::size_t>(node)] = 1;
    }
    // Master entries (node, force, kinematic, mass weight) of node, into its reserved room.
    void masters(std::int32_t node, std::initializer_list<std::array<double, 4>> list) {
        if (node < 1 || node > n_) return;
        const std::int32_t room = master_count(node);
        if (room != static_cast<std::int32_t>(list.size())) return;
        std::int64_t e = jcon1_[2 * node - 2] - 1;
        for (const auto& m : list) {
            jcon2_[e] = static_cast<std::int32_t>(m[0]);
            for (int k = 0; k < 3; ++k)
                scon2_[3 * e + k] = m[static_cast<std::size_t>(k + 1)];
            ++e;
        }
    }
    // Every list not written by a rule: the node itself.
    void rest() {
        for (std::int32_t node = 1; node <= n_; ++node)
            if (filled_[static_cast<std::size_t>(node)] == 0) weights(node, {{node, 1.0}});
    }

  private:
    std::int32_t n_;
    std::int32_t* icon1_;
    std::int32_t* icon2_;
    double* rcon2_;
    std::int32_t* jcon1_;
    std::int32_t* jcon2_;
    double* scon2_;
    std::vector<std::int8_t> filled_;
};

void weight_lists(Lists& lists) {
    for (std::int32_t d = 1; d <= edge_total; ++d) {
        const std::int32_t* r = edge_record(d);
        if (r[4] == 2) {
            lists.weights(r[2], {{r[2], 0.25}, {r[0], 0.375}, {r[1], 0.375}});
        } else if (r[4] == 3) {
            lists.weights(r[2], {{r[2], kCubicEdgeSelf},
                                 {r[0], kCubicEdgeNear},
                                 {r[1], kCubicEdgeFar},
                                 {r[3], kCubicEdgeOther}});
            lists.weights(r[3], {{r[3], kCubicEdgeSelf},
                                 {r[0], kCubicEdgeFar},
                                 {r[1], kCubicEdgeNear},
                                 {r[2], kCubicEdgeOther}});
        }
    }
    for (std::int32_t f = 1; f <= face_total; ++f) {
        const std::int32_t* g = face_record(f);
        const std::int32_t* h = face_nodes(f);
        Entry list[16];
        if (g[4] == 4) {
            list[0] = {h[4], 0.0625};
            for (int k = 0; k < 4; ++k) {
                list[1 + k] = {g[k], 0.140625};
                list[5 + k] = {h[k], 0.09375};
            }
            lists.weights(h[4], list, 9);
        } else if (g[4] == 5) {
            list[0] = {h[6], 2.0 / 9.0};
            for (int k = 0; k < 3; ++k)
                list[1 + k] = {g[k], 1.0 / 9.0};
            for (int k = 0; k < 6; ++k)
                list[4 + k] = {h[k], 2.0 / 27.0};
            lists.weights(h[6], list, 10);
        } else if (g[4] == 6) {
            // The values of the node next to corner 1, turned onto the node next to corner j.
            for (int j = 0; j < 4; ++j) {
                for (int c = 0; c < 4; ++c)
                    list[c] = {g[c], kFace16Corners[(c - j + 4) % 4]};
                for (int s = 0; s < 8; ++s)
                    list[4 + s] = {h[s], kFace16Edges[(s - 2 * j + 8) % 8]};
                for (int q = 0; q < 4; ++q)
                    list[12 + q] = {h[8 + q], kFace16Interior[(q - j + 4) % 4]};
                lists.weights(h[8 + j], list, 16);
            }
        }
    }
    each_row(kHexQuadratic, [&](const std::int32_t* row) {
        Entry list[27];
        list[0] = {row[26], 1.0 / 64.0};
        for (int k = 0; k < 26; ++k)
            list[1 + k] = {row[k], k < 8 ? 27.0 / 512.0 : k < 20 ? 9.0 / 256.0 : 3.0 / 128.0};
        lists.weights(row[26], list, 27);
    });
    if (element_count(kHexCubic) > 0) {
        const HexcPlaces places = hexc_places();
        each_row(kHexCubic, [&](const std::int32_t* row) {
            Entry list[64];
            for (std::int32_t q = 56; q < 64; ++q) {
                const auto& own = places[static_cast<std::size_t>(q)];
                for (std::int32_t m = 0; m < 64; ++m) {
                    double w = 1.0;
                    for (std::size_t d = 0; d < 3; ++d) {
                        const double a = own[d] == 1 ? -1.0 / 3.0 : 1.0 / 3.0;
                        w *= cubic_place_weight(a, places[static_cast<std::size_t>(m)][d]);
                    }
                    list[m] = {row[m], w};
                }
                lists.weights(row[q], list, 64);
            }
        });
    }
    each_row(kPrismCubic, [&](const std::int32_t* row) {
        Entry list[40];
        for (std::int32_t q = 0; q < 2; ++q) {
            const double zeta = q == 0 ? -1.0 / 3.0 : 1.0 / 3.0;
            for (std::int32_t m = 0; m < 40; ++m)
                list[m] = {row[m], pric_node_shape(1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0, zeta, m + 1)};
            lists.weights(row[38 + q], list, 40);
        }
    });
    lists.rest();
}

void master_lists(Lists& lists) {
    for (std::int32_t d = 1; d <= edge_total; ++d) {
        const std::int32_t* r = edge_record(d);
        const double a = r[0], b = r[1];
        if (r[4] == 2 && r[2] > 0 && lists.master_count(r[2]) == 2) {
            lists.masters(r[2], {{a, 0.5, 0.5, 0.5}, {b, 0.5, 0.5, 0.5}});
        } else if (r[4] == 3 && r[2] > 0 && lists.master_count(r[2]) == 2) {
            constexpr double two = 2.0 / 3.0, one = 1.0 / 3.0;
            lists.masters(r[2], {{a, two, two, 0.8}, {b, one, one, 0.2}});
            lists.masters(r[3], {{a, one, one, 0.2}, {b, two, two, 0.8}});
        }
    }
    for (std::int32_t f = 1; f <= face_total; ++f) {
        const std::int32_t* g = face_record(f);
        if (!face_at_transition(g)) continue;
        const std::int32_t* h = face_nodes(f);
        const double c1 = g[0], c2 = g[1], c3 = g[2], c4 = g[3];
        if (g[4] == 4) {
            lists.masters(h[4], {{c1, 0.25, 0.25, 0.25},
                                 {c2, 0.25, 0.25, 0.25},
                                 {c3, 0.25, 0.25, 0.25},
                                 {c4, 0.25, 0.25, 0.25}});
        } else if (g[4] == 5) {
            constexpr double third = 1.0 / 3.0;
            lists.masters(
                h[6],
                {{c1, third, third, third}, {c2, third, third, third}, {c3, third, third, third}});
        } else if (g[4] == 6) {
            const double corner[4] = {c1, c2, c3, c4};
            for (int j = 0; j < 4; ++j) {
                std::array<std::array<double, 4>, 4> m{};
                for (int c = 0; c < 4; ++c) {
                    const double w = kBilinear[(c - j + 4) % 4] / 9.0;
                    m[static_cast<std::size_t>(c)] = {corner[c], w, w, 3.24 * w * w};
                }
                lists.masters(h[8 + j], {m[0], m[1], m[2], m[3]});
            }
        }
    }
}

// The level sweeps: every dependent node above its masters, chains bounded in depth; nodes whose
// dependency cannot be kept are dropped (free from then on, tied by a spring instead).
class Levels {
  public:
    explicit Levels(std::int32_t n)
        : n_(n), icon1_(ptr(ip_icon1)), icon2_(ptr(ip_icon2)), jcon1_(ptr(ip_jcon1)),
          jcon2_(ptr(ip_jcon2)), scon2_(ptr(ip_scon2)), level_(size(n)), type_(size(n), 1),
          merge_type_(size(n), 0), dependent_(size(n), 0), out_(size(n), 0), stamp_(size(n), 0),
          split_on_(split_group_count > 0 && room(ip_split_n2g) >= 2 * std::int64_t{n}) {
        const bool types = room(ip_node_type) >= n;
        const bool merges = room(ip_merge_type) >= n;
        for (std::int32_t k = 1; k <= n; ++k) {
            const auto j = static_cast<std::size_t>(k);
            if (types) type_[j] = at(ip_node_type, k);
            if (merges) merge_type_[j] = at(ip_merge_type, k);
            dependent_[j] = jcon1_[2 * k] > jcon1_[2 * k - 2] && !released(k) ? 1 : 0;
            level_[j] = dependent_[j] ? std::max(jcon1_[2 * k - 1], 1) : 1;
        }
    }

    void sweep() {
        bool changed = true;
        for (std::int32_t round = 1; changed; ++round) {
            changed = false;
            const std::int32_t before = dropped_;
            for (std::int32_t k = 1; k <= n_; ++k) {
                const auto j = static_cast<std::size_t>(k);
                if (out_[j] != 0) continue;
                const std::int32_t old = level_[j];
                if (dependent_[j] == 0) {
                    free_level(k);
                    if (level_[j] > kFreeLevelBound) {
                        level_[j] = 1;
                        out_[j] = 1; // settled
                    }
                    changed = changed || level_[j] != old;
                    continue;
                }
                dependent_level(k);
                bool drop = level_[j] > kDependentLevelBound;
                if (!drop && (level_[j] > kCycleCheckLevel || round > kCycleCheckRounds))
                    drop = depends_on_itself(k);
                if (drop) drop_dependency(k);
                changed = changed || level_[j] != old;
            }
            if (dropped_ != before) renumber();
        }
        const std::int32_t before = dropped_;
        for (std::int32_t k = 1; k <= n_; ++k)
            if (level_[static_cast<std::size_t>(k)] > kFreeLevelBound) drop_dependency(k);
        consistency();
        if (dropped_ != before) renumber();
    }

    // Level groups, flags and levels into the arrays.
    void store() {
        std::int32_t levels = 0;
        for (std::int32_t k = 1; k <= n_; ++k)
            levels = std::max(levels, level_[static_cast<std::size_t>(k)]);
        levels = std::min(levels, kConstraintLevelLimit);
        order_constraint_state.levels = levels;
        group(false, ptr(ip_jcon_ptr_free), ptr(ip_jcon_free), levels);
        group(true, ptr(ip_jcon_ptr_node), ptr(ip_jcon_node), levels);
        std::int32_t* merge = ptr(ip_node_merge);
        std::int32_t* merge_type = ptr(ip_merge_type);
        bool active = false;
        for (std::int32_t k = 1; k <= n_; ++k) {
            const auto j = static_cast<std::size_t>(k);
            const bool dep = is_dependent(k);
            merge[k - 1] = dep ? 1 : 0;
            merge_type[k - 1] = merge_type_[j];
            jcon1_[2 * k - 1] = level_[j];
            const std::int32_t s = icon1_[k - 1], e = icon1_[k];
            const bool self_only = e - s == 1 && icon2_[s - 1] == k && ptr(ip_rcon2)[s - 1] == 1.0;
            active = active || dep || !self_only;
        }
        order_constraint_state.active = active;
    }

    std::int32_t dropped() const { return dropped_; }

  private:
    static std::size_t size(std::int32_t n) { return static_cast<std::size_t>(n) + 1; }

    bool is_dependent(std::int32_t k) const {
        const auto j = static_cast<std::size_t>(k);
        return dependent_[j] != 0 && merge_type_[j] != 2 && !dropped_node(k);
    }
    bool dropped_node(std::int32_t k) const {
        return dropped_mark_.size() > 0 && dropped_mark_[static_cast<std::size_t>(k)] != 0;
    }
    bool free_node(std::int32_t k) const { return !is_dependent(k); }

    std::int32_t lv(std::int32_t k) const { return level_[static_cast<std::size_t>(k)]; }
    std::int32_t ty(std::int32_t k) const { return type_[static_cast<std::size_t>(k)]; }

    void free_level(std::int32_t k) {
        std::int32_t l = lv(k);
        for (std::int32_t e = icon1_[k - 1]; e < icon1_[k]; ++e) {
            const std::int32_t m = icon2_[e - 1];
            if (m == k || m < 1 || m > n_) continue;
            l = std::max(l, lv(m) + (ty(m) < ty(k) ? 1 : 0));
        }
        level_[static_cast<std::size_t>(k)] = l;
    }

    // The members of n's split group (n alone without one): separated copies of one node act
    // as one node for the levels.
    template <class Visit> void each_member(std::int32_t n, Visit visit) const {
        const std::int32_t g = split_group_of(n);
        if (g <= 0) {
            visit(n);
            return;
        }
        for (std::int32_t r = at(ip_split_ptr, g); r < at(ip_split_ptr, g + 1); ++r)
            visit(at(ip_split_list, std::int64_t{split_copy::kWords} * (r - 1) + split_copy::kNode));
    }

    void dependent_level(std::int32_t k) {
        std::int32_t l = lv(k);
        const auto master = [&](std::int32_t m) {
            if (m < 1 || m > n_) return;
            const std::int32_t ml =
                merge_type_[static_cast<std::size_t>(m)] == 2 ? kDroppedMasterLevel : lv(m);
            l = std::max(l, ml + 1);
        };
        const auto masters_of = [&](std::int32_t node) {
            if (node < 1 || node > n_) return;
            for (std::int32_t e = jcon1_[2 * node - 2]; e < jcon1_[2 * node]; ++e) {
                if (!(std::abs(scon2_[3 * std::int64_t{e - 1}]) > kMasterWeightFloor)) continue;
                const std::int32_t m = jcon2_[e - 1];
                if (split_on_)
                    each_member(m, master);
                else
                    master(m);
            }
        };
        if (split_on_)
            each_member(k, masters_of);
        else
            masters_of(k);
        for (std::int32_t e = icon1_[k - 1]; e < icon1_[k]; ++e) {
            const std::int32_t m = icon2_[e - 1];
            if (m == k || m < 1 || m > n_) continue;
            l = std::max(l, lv(m) - (ty(m) >= ty(k) ? 1 : 0));
        }
        level_[static_cast<std::size_t>(k)] = l;
    }

    // True when k is found again by following the master lists of the dependent nodes from k.
    bool depends_on_itself(std::int32_t k) {
        ++visit_;
        stack_.clear();
        stack_.push_back(k);
        while (!stack_.empty()) {
            const std::int32_t node = stack_.back();
            stack_.pop_back();
            for (std::int32_t e = jcon1_[2 * node - 2]; e < jcon1_[2 * node]; ++e) {
                const std::int32_t m = jcon2_[e - 1];
                if (m == k) return true;
                if (m < 1 || m > n_ || !is_dependent(m)) continue;
                auto& s = stamp_[static_cast<std::size_t>(m)];
                if (s == visit_) continue;
                s = visit_;
                stack_.push_back(m);
            }
        }
        return false;
    }

    void drop_dependency(std::int32_t k) {
        if (dropped_mark_.empty()) dropped_mark_.assign(size(n_), 0);
        const auto j = static_cast<std::size_t>(k);
        if (dependent_[j] == 0 || dropped_mark_[j] != 0) {
            level_[j] = std::min(level_[j], 1);
            out_[j] = 1;
            return;
        }
        dropped_mark_[j] = 1;
        level_[j] = 1;
        out_[j] = 1;
        merge_type_[j] = 2;
        ++dropped_;
        at(ip_scratch_1, n_ + k) = 1;
    }

    bool list_holds(std::int32_t k, const std::int32_t* nodes, std::int32_t count) const {
        for (std::int32_t e = icon1_[k - 1]; e < icon1_[k]; ++e)
            for (std::int32_t c = 0; c < count; ++c)
                if (icon2_[e - 1] == nodes[c]) return true;
        return false;
    }
    // A dependent node whose list holds none of the given corners, while one of them is free.
    void check(std::int32_t k, const std::int32_t* corners, std::int32_t count) {
        if (k < 1 || k > n_ || !is_dependent(k) || list_holds(k, corners, count)) return;
        for (std::int32_t c = 0; c < count; ++c)
            if (corners[c] >= 1 && corners[c] <= n_ && free_node(corners[c])) {
                drop_dependency(k);
                return;
            }
    }
    void consistency() {
        for (std::int32_t d = 1; d <= edge_total; ++d) {
            const std::int32_t* r = edge_record(d);
            if (r[4] < 2) continue;
            check(r[2], r, 2);
            if (r[4] == 3) check(r[3], r, 2);
        }
        for (std::int32_t f = 1; f <= face_total; ++f) {
            const std::int32_t* g = face_record(f);
            const std::int32_t* h = face_nodes(f);
            if (g[4] == 4) check(h[4], g, 4);
            if (g[4] == 5) check(h[6], g, 3);
            if (g[4] == 6)
                for (int j = 0; j < 4; ++j)
                    check(h[8 + j], g, 4);
        }
    }

    // The level values in use become 1, 2, 3 ... in ascending order.
    void renumber() {
        std::int32_t top = 0;
        for (std::int32_t k = 1; k <= n_; ++k)
            top = std::max(top, lv(k));
        if (top > kLevelValueLimit) msg_error(0, 0, 0, 0, kMsgCyclicDependencies, 1);
        std::vector<std::int32_t> to(static_cast<std::size_t>(top) + 1, 0);
        for (std::int32_t k = 1; k <= n_; ++k)
            to[static_cast<std::size_t>(lv(k))] = 1;
        std::int32_t next = 0;
        for (auto& v : to)
            if (v != 0) v = ++next;
        for (std::int32_t k = 1; k <= n_; ++k)
            level_[static_cast<std::size_t>(k)] = to[static_cast<std::size_t>(lv(k))];
    }

    // Nodes of one kind grouped by level, node order inside a level; pointers from 1.
    void group(bool dependent, std::int32_t* pointers, std::int32_t* list, std::int32_t levels) {
        std::vector<std::int32_t> start(static_cast<std::size_t>(levels) + 2, 0);
        for (std::int32_t k = 1; k <= n_; ++k)
            if (is_dependent(k) == dependent) ++start[static_cast<std::size_t>(lv(k)) + 1];
        start[1] = 1;
        for (std::size_t g = 2; g < start.size(); ++g)
            start[g] += start[g - 1];
        for (std::int32_t g = 1; g <= levels + 1; ++g)
            pointers[g - 1] = start[static_cast<std::size_t>(g)];
        for (std::int32_t k = 1; k <= n_; ++k)
            if (is_dependent(k) == dependent)
                list[start[static_cast<std::size_t>(lv(k))]++ - 1] = k;
    }

    std::int32_t n_;
    const std::int32_t* icon1_;
    const std::int32_t* icon2_;
    std::int32_t* jcon1_;
    const std::int32_t* jcon2_;
    const double* scon2_;
    std::vector<std::int32_t> level_, type_, merge_type_;
    std::vector<std::int8_t> dependent_, out_;
    std::vector<std::int8_t> dropped_mark_;
    std::vector<std::int32_t> stamp_, stack_;
    std::int32_t visit_ = 0;
    std::int32_t dropped_ = 0;
    bool split_on_ = false;
};

} // namespace

void order_constraints_reset() {
    order_constraint_state.levels = 0;
    order_constraint_state.active = false;
    released_nodes.clear();
}

void order_constraint_release(std::int32_t node) {
    if (node < 1) return;
    if (released_nodes.size() <= static_cast<std::size_t>(node))
        released_nodes.resize(static_cast<std::size_t>(node) + 1, 0);
    released_nodes[static_cast<std::size_t>(node)] = 1;
}

std::int32_t order_constraint_levels() {
    return order_constraint_state.levels;
}
bool order_constraint_lists_active() {
    return order_constraint_state.active;
}

void order_constraint_sizes(std::span<std::int32_t> marks, std::int32_t& weights,
                            std::int32_t& masters) {
    const std::int32_t n = node_total;
    std::int32_t* icon1 = ptr(ip_icon1);
    std::int32_t* jcon1 = ptr(ip_jcon1);
    // Lengths in icon1(N), master counts in jcon1(2N-1), initial levels in jcon1(2N); the counts
    // and levels of the kinematic merge ties are there already.
    std::fill(icon1, icon1 + n + 1, 1);
    std::fill(marks.begin(), marks.end(), 0);
    for (const LengthRange& r : kLengths)
        each_row(r.type, [&](const std::int32_t* row) {
            for (std::int32_t k = r.first; k <= r.last; ++k)
                if (row[k - 1] >= 1 && row[k - 1] <= n) icon1[row[k - 1] - 1] = r.length;
        });
    const auto depend = [&](std::int32_t node, std::int32_t count, std::int32_t level) {
        if (node < 1 || node > n) return;
        jcon1[2 * node - 2] = count;
        jcon1[2 * node - 1] = level;
        if (static_cast<std::size_t>(node) <= marks.size())
            marks[static_cast<std::size_t>(node - 1)] = 1;
    };
    // Only records that exist are read: a model may count faces or edges before making them.
    const std::int64_t edges = std::min<std::int64_t>(edge_total, room(ip_edge_1) / kEdgeWords);
    const std::int64_t faces = std::min<std::int64_t>(face_total, room(ip_face_1) / kFaceWords);
    // Separated elements no longer share edge nodes: the order range of an edge takes in the
    // faces of the copies across the split.
    if (split_group_count > 0)
        for (std::int32_t d = 1; d <= edges; ++d) {
            std::int32_t* r = edge_record(d);
            if (r[4] > 1) split_edge_order_range(r[0], r[1], r[5], r[4]);
        }
    for (std::int32_t d = 1; d <= edges; ++d) {
        const std::int32_t* r = edge_record(d);
        if (!edge_at_transition(r)) continue;
        if (r[4] != 2) {
            if (r[2] >= 1 && r[2] <= n && jcon1[2 * r[2] - 2] <= 2) {
                depend(r[2], 2, 2);
                depend(r[3], 2, 2);
            }
        } else {
            depend(r[2], 2, 2);
        }
    }
    for (std::int32_t f = 1; f <= faces; ++f) {
        const std::int32_t* g = face_record(f);
        if (!face_at_transition(g)) continue;
        const std::int32_t* h = face_nodes(f);
        if (g[4] == 6)
            for (int j = 0; j < 4; ++j)
                depend(h[8 + j], 4, 3);
        else if (g[4] == 5)
            depend(h[6], 3, 3);
        else if (g[4] == 4)
            depend(h[4], 4, 3);
    }
    std::int32_t s = 1;
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t l = icon1[k];
        icon1[k] = s;
        s += l;
    }
    icon1[n] = s;
    weights = s - 1;
    s = 1;
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t c = jcon1[2 * k];
        jcon1[2 * k] = s;
        s += c;
    }
    jcon1[2 * std::int64_t{n}] = s;
    jcon1[2 * std::int64_t{n} + 1] = 0;
    masters = s - 1;
}

std::int32_t order_constraint_setup() {
    const std::int32_t n = node_total;
    order_constraint_state.levels = 0;
    order_constraint_state.active = false;
    if (n <= 0) return 0;
    Lists lists(n);
    weight_lists(lists);
    master_lists(lists);
    return order_constraint_levels_build();
}

std::int32_t order_constraint_levels_build() {
    const std::int32_t n = node_total;
    if (n <= 0) return 0;
    // The spring set-up reads the marks of dropped dependencies at node count + node.
    if (room(ip_scratch_1) < 2 * std::int64_t{n})
        db_resize(ip_scratch_1, 0, 2 * std::int64_t{n} - room(ip_scratch_1));
    std::fill(ptr(ip_scratch_1) + n, ptr(ip_scratch_1) + 2 * std::int64_t{n}, 0);
    Levels levels(n);
    levels.sweep();
    levels.store();
    return levels.dropped();
}

void split_edge_order_range(std::int32_t a, std::int32_t b, std::int32_t& lowest,
                            std::int32_t& highest) {
    const std::int32_t ga = split_group_of(a), gb = split_group_of(b);
    if (ga <= 0 || gb <= 0) return;
    const auto word = [](std::int32_t r, std::int32_t w) {
        return at(ip_split_list, std::int64_t{split_copy::kWords} * (r - 1) + w);
    };
    for (std::int32_t ra = at(ip_split_ptr, ga); ra < at(ip_split_ptr, ga + 1); ++ra) {
        if (word(ra, split_copy::kNode) == a) continue;
        for (std::int32_t i = 0; i < 3; ++i) {
            const std::int32_t f = word(ra, split_copy::kFaces + i);
            if (f <= 0) continue;
            for (std::int32_t rb = at(ip_split_ptr, gb); rb < at(ip_split_ptr, gb + 1); ++rb) {
                if (word(rb, split_copy::kNode) == b) continue;
                bool shares = false;
                for (std::int32_t k = 0; k < 3; ++k)
                    shares = shares || word(rb, split_copy::kFaces + k) == f;
                if (!shares) continue;
                const std::int32_t order = (face_record(f)[4] + 1) / 2;
                lowest = std::min(lowest, order);
                highest = std::max(highest, order);
            }
        }
    }
}

void split_face_order_constraints() {
    if (split_group_count <= 0 || room(ip_split_face_neigh) < face_total) return;
    const std::int32_t n = node_total;
    const std::int32_t* icon1 = ptr(ip_icon1);
    const std::int32_t* icon2 = ptr(ip_icon2);
    double* rcon2 = ptr(ip_rcon2);
    // The list of node k takes weight w(node) for each of its entries (0 for nodes not named).
    const auto overwrite = [&](std::int32_t k, auto weight) {
        if (k < 1 || k > n) return;
        for (std::int32_t j = icon1[k - 1]; j < icon1[k]; ++j)
            rcon2[j - 1] = weight(icon2[j - 1]);
    };
    constexpr double two = 2.0 / 3.0, third = 1.0 / 3.0;
    for (std::int32_t f = 1; f <= face_total; ++f) {
        const std::int32_t m = at(ip_split_face_neigh, f);
        const std::int32_t* g = face_record(f);
        const std::int32_t kind = g[4];
        if (m <= 0 || kind < 3 || kind > 6 || face_record(m)[4] >= kind) continue;
        const std::int32_t* h = face_nodes(f);
        const std::int32_t corners = kind % 2 == 1 ? 3 : 4;
        const std::int32_t c[4] = {g[0], g[1], g[2], corners == 4 ? g[3] : 0};
        if (kind == 3 || kind == 4) {
            // One mid-edge node per side, side j from corner j to the next.
            for (std::int32_t j = 0; j < corners; ++j) {
                const std::int32_t p = c[j], q = c[(j + 1) % corners];
                overwrite(h[j], [&](std::int32_t x) { return x == p || x == q ? 0.5 : 0.0; });
            }
            if (kind == 4)
                overwrite(h[4], [&](std::int32_t x) {
                    return x == c[0] || x == c[1] || x == c[2] || x == c[3] ? 0.25 : 0.0;
                });
            continue;
        }
        // Two edge nodes per side, the first nearer the side's first corner.
        for (std::int32_t j = 0; j < corners; ++j) {
            const std::int32_t p = c[j], q = c[(j + 1) % corners];
            overwrite(h[2 * j], [&](std::int32_t x) { return x == p ? two : x == q ? third : 0.0; });
            overwrite(h[2 * j + 1], [&](std::int32_t x) { return x == q ? two : x == p ? third : 0.0; });
        }
        if (kind == 5) {
            overwrite(h[6], [&](std::int32_t x) {
                return x == c[0] || x == c[1] || x == c[2] ? third : 0.0;
            });
            continue;
        }
        // Interior node j leans on corner j most, its neighbours less, the opposite corner least.
        for (std::int32_t j = 0; j < 4; ++j)
            overwrite(h[8 + j], [&](std::int32_t x) {
                for (std::int32_t i = 0; i < 4; ++i)
                    if (x == c[(j + i) % 4]) return kBilinear[i] / 9.0;
                return 0.0;
            });
    }
}

} // namespace tervane
