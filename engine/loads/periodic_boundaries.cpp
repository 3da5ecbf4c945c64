// *BC_PERIODIC: pairing of the two surfaces, echo, and the per-cycle force shares.
#include "loads/periodic_boundaries.hpp"

#include "core/echo.hpp"
#include "core/lane_width.hpp"
#include "core/lanes.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/text.hpp"
#include "core/vector_tensor.hpp"
#include "loads/load_commands.hpp"
#include "model/command_instance.hpp"
#include "model/entity_selection.hpp"
#include "model/faces.hpp"
#include "model/model_counts.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kInvalidEntityType = 11;
constexpr std::int32_t kNoExternalFaces = 112;
constexpr std::int32_t kSurfacesDoNotMatch = 291;

// Frame words of the real record (0-based within the command's 100).
constexpr std::int32_t kN1 = 10, kE1 = 13, kF1 = 16, kN2 = 20, kE2 = 23, kF2 = 26;

struct Entity {
    std::vector<std::int32_t> nodes; // increasing internal order
    std::vector<std::int32_t> faces; // external faces
};

Entity entity_select(std::int32_t type, std::int32_t id) {
    Entity e;
    std::vector<std::int32_t> marks(static_cast<std::size_t>(node_total), 0);
    std::int32_t t = type, i = id;
    entity_node_flags(marks, t, i, kPeriodicKeyword);
    for (std::int32_t n = 1; n <= node_total; ++n)
        if (marks[static_cast<std::size_t>(n - 1)] != 0) e.nodes.push_back(n);
    std::vector<std::int32_t> fmarks(static_cast<std::size_t>(face_total), 0);
    i = id;
    entity_face_flags(fmarks, type, i, kPeriodicKeyword);
    const std::int32_t* ext = room(ip_face_ext) >= face_total ? ptr(ip_face_ext) : nullptr;
    for (std::int32_t f = 1; f <= face_total; ++f)
        if (fmarks[static_cast<std::size_t>(f - 1)] != 0 && ext && ext[f - 1] != 0)
            e.faces.push_back(f);
    return e;
}

void normal_sum(const Entity& e, double sign, double* n) {
    n[0] = n[1] = n[2] = 0.0;
    const double* fn = ptr(ip_face_norm);
    for (const std::int32_t f : e.faces)
        for (int j = 0; j < 3; ++j)
            n[j] += sign * fn[3 * std::int64_t{f - 1} + j];
    double length = 0.0;
    vec_normalize(n, length);
}

// A unit vector perpendicular to n from its component of smallest magnitude (ties to x, then
// y).
void perpendicular(const double* n, double* e) {
    const double ax = std::abs(n[0]), ay = std::abs(n[1]), az = std::abs(n[2]);
    if (ax <= ay && ax <= az) {
        e[0] = 0.0, e[1] = n[2], e[2] = -n[1];
    } else if (ay <= az) {
        e[0] = -n[2], e[1] = 0.0, e[2] = n[0];
    } else {
        e[0] = n[1], e[1] = -n[0], e[2] = 0.0;
    }
    double length = 0.0;
    vec_normalize(e, length);
}

void centroid(const Entity& e, double* c) {
    c[0] = c[1] = c[2] = 0.0;
    const double* x = ptr(ip_node_coord);
    for (const std::int32_t n : e.nodes)
        for (int j = 0; j < 3; ++j)
            c[j] += x[3 * std::int64_t{n - 1} + j];
    if (!e.nodes.empty())
        for (int j = 0; j < 3; ++j)
            c[j] /= static_cast<double>(e.nodes.size());
}

double in_plane(const double* x, const double* c, const double* axis) {
    return (x[0] - c[0]) * axis[0] + (x[1] - c[1]) * axis[1] + (x[2] - c[2]) * axis[2];
}

void echo_command(std::int32_t k, const CommandInstance& c, const std::string& title,
                  std::int32_t pairs) {
    if (k == 1) {
        constexpr std::string_view kTitle = "[ PERIODIC BOUNDARY CONDITIONS ]";
        echo_title(kTitle, 0, static_cast<std::int32_t>(kTitle.size()), 0);
        echo_blank();
    }
    echo_title(load_echo_label("Command ID"), c.integer(1), 30, 1);
    echo_string(load_echo_label("TITLE"), text::trim(title), 30, 160);
    echo_string(load_echo_label("Entity type 1"), entity_type_name(c.integer(2)), 30, 20);
    echo_title(load_echo_label("Entity ID 1"), c.integer(3), 30, 1);
    echo_string(load_echo_label("Entity type 2"), entity_type_name(c.integer(4)), 30, 20);
    echo_title(load_echo_label("Entity ID 2"), c.integer(5), 30, 1);
    echo_title(load_echo_label("Number of node pairs"), pairs, 30, 1);
    echo_blank();
}

// Pass 2 of one command: frames and pairs; the pair positions of the command run down from
// its pointer, which ends at the position before its first pair.
void command_pair(std::int32_t k, std::int32_t line, const Entity& a, const Entity& b, double h) {
    double* r = ptr(ip_bc_periodic_rdata) + std::int64_t{kPeriodicWords} * (k - 1);
    double* n1 = r + kN1;
    double* e1 = r + kE1;
    double* f1 = r + kF1;
    double* n2 = r + kN2;
    double* e2 = r + kE2;
    double* f2 = r + kF2;
    normal_sum(a, 1.0, n1);
    normal_sum(b, -1.0, n2);
    perpendicular(n1, e1);
    vec_cross(n1, e1, f1);
    vec_cross(n2, e1, f2);
    double length = 0.0;
    vec_normalize(f2, length);
    vec_cross(f2, n2, e2);
    double c1[3], c2[3];
    centroid(a, c1);
    centroid(b, c2);

    const double* x = ptr(ip_node_coord);
    const double tol = 0.001 * std::sqrt(h);
    std::vector<double> ab(2 * b.nodes.size());
    for (std::size_t j = 0; j < b.nodes.size(); ++j) {
        const double* xj = x + 3 * std::int64_t{b.nodes[j] - 1};
        ab[2 * j] = in_plane(xj, c2, e2);
        ab[2 * j + 1] = in_plane(xj, c2, f2);
    }
    std::int32_t& position = at(ip_bc_periodic_ptr, k);
    for (const std::int32_t i : a.nodes) {
        const double* xi = x + 3 * std::int64_t{i - 1};
        const double u = in_plane(xi, c1, e1), w = in_plane(xi, c1, f1);
        std::int32_t partner = 0;
        for (std::size_t j = 0; j < b.nodes.size() && partner == 0; ++j)
            if (std::abs(ab[2 * j] - u) < tol && std::abs(ab[2 * j + 1] - w) < tol)
                partner = b.nodes[j];
        // A node without a partner would be tied to nothing: the surfaces are not periodic.
        if (partner == 0) msg_error(kPeriodicKeyword, k, line, 4, kSurfacesDoNotMatch, 1);
        at(ip_bc_periodic_list, 2 * std::int64_t{position} - 1) = i;
        at(ip_bc_periodic_list, 2 * std::int64_t{position}) = partner;
        --position;
    }
}

// v with its entries moved r places down (entry j holds v[(j + r) mod n]).
template <class I, int n, int r> [[gnu::always_inline]] inline I rotated(const I& v) {
    return [&]<int... J>(std::integer_sequence<int, J...>) {
        return __builtin_shuffle(v, I{((J + r) % n)...});
    }(std::make_integer_sequence<int, n>{});
}

// Two doubles at any double's address.
typedef double UnalignedPair __attribute__((vector_size(16), aligned(8)));

// The two frames of a command, each component of each axis in every lane: x[side][axis]
// [component], axes N, E, F, sides 1 and 2.
template <int G> struct PairFrames {
    Lanes<G> x[2][3][3];
    [[gnu::always_inline]] explicit PairFrames(const double* r) {
        for (int side = 0; side < 2; ++side)
            for (int axis = 0; axis < 3; ++axis)
                for (int c = 0; c < 3; ++c)
                    x[side][axis][c] =
                        lanes_splat<G>(r[(side == 0 ? kN1 : kN2) + 3 * axis + c]);
    }
};

// G pairs side by side, lane q the pair (e[2q], e[2q + 1]) of list entries (nodes from 1; the
// caller has checked them): the forces of both nodes become the pair's mass-weighted share of
// its total force in each side's frame. Each lane does the operations of one pair, in the
// order of the scalar dot products. False, with nothing written, when some pair has no mass.
// The forces of all 2G nodes are read before any is written: the caller keeps a node that
// appears twice out of one call.
template <int G>
[[gnu::always_inline]] inline bool share_pairs(double* force, const double* mass,
                                               const std::int32_t* e, const PairFrames<G>& fr) {
    using V = Lanes<G>;
    const auto node = [e](int side, int q) { return std::int64_t{e[2 * q + side]} - 1; };
    const auto mass_of = [&](int side) {
        return lanes_from<G>([&](int q) { return mass[node(side, q)]; });
    };
    const V m1 = mass_of(0), m2 = mass_of(1), m = m1 + m2;
    if constexpr (G == 1) {
        if (!(m > 0.0)) return false;
    } else {
        if (lanes_any<G>(~(m > V{}))) return false;
    }
    // Everything below is written out: as loops over sides and components the compiler kept
    // the loops, with the lanes going through memory.
    const auto load = [&](int side, int c) {
        return lanes_from<G>([&](int q) { return force[3 * node(side, q) + c]; });
    };
    // x and y of four nodes by pairs, which halves their loads: with the pairs of nodes 0 and
    // 2 in one vector and of 1 and 3 in another, their interleaving gives x and y in node order.
    const auto pair_at = [&](int side, int q) { return load_lanes<2>(force + 3 * node(side, q)); };
    const auto xy = [&](int side, V& x, V& y) {
        if constexpr (G == 4) {
            const V even = __builtin_shufflevector(pair_at(side, 0), pair_at(side, 2), 0, 1, 2, 3);
            const V odd = __builtin_shufflevector(pair_at(side, 1), pair_at(side, 3), 0, 1, 2, 3);
            x = __builtin_shufflevector(even, odd, 0, 4, 2, 6);
            y = __builtin_shufflevector(even, odd, 1, 5, 3, 7);
        } else {
            x = load(side, 0);
            y = load(side, 1);
        }
    };
    V a0, a1, b0, b1;
    xy(0, a0, a1);
    xy(1, b0, b1);
    const V a2 = load(0, 2), b2 = load(1, 2);
    // The pair's force in the frames' axes, both sides summed.
    const auto along = [&](int axis) {
        const V(&x)[3] = fr.x[0][axis];
        const V(&y)[3] = fr.x[1][axis];
        return (a0 * x[0] + a1 * x[1] + a2 * x[2]) + (b0 * y[0] + b1 * y[1] + b2 * y[2]);
    };
    const V tn = along(0), te = along(1), tf = along(2);
    const auto share = [&](int side, int c, const V& w) {
        const auto& x = fr.x[side];
        return w * (tn * x[0][c] + te * x[1][c] + tf * x[2][c]);
    };
    const auto put = [&](int side, int c, const V& g) {
        lanes_to<G>(g, [&](int q, double v) { force[3 * node(side, q) + c] = v; });
    };
    // x and y back by pairs, the interleaving undone.
    const auto put_xy = [&](int side, const V& x, const V& y) {
        if constexpr (G == 4) {
            const V even = __builtin_shufflevector(x, y, 0, 4, 2, 6);
            const V odd = __builtin_shufflevector(x, y, 1, 5, 3, 7);
            // Stored as doubles, which cannot alias the list (a copy of bytes could).
            const auto store = [&](int q, Lanes<2> v) {
                *reinterpret_cast<UnalignedPair*>(force + 3 * node(side, q)) = v;
            };
            store(0, __builtin_shufflevector(even, even, 0, 1));
            store(1, __builtin_shufflevector(odd, odd, 0, 1));
            store(2, __builtin_shufflevector(even, even, 2, 3));
            store(3, __builtin_shufflevector(odd, odd, 2, 3));
        } else {
            put(side, 0, x);
            put(side, 1, y);
        }
    };
    const V w1 = m1 / m, w2 = m2 / m;
    put_xy(0, share(0, 0, w1), share(0, 1, w1));
    put(0, 2, share(0, 2, w1));
    put_xy(1, share(1, 0, w2), share(1, 1, w2));
    put(1, 2, share(1, 2, w2));
    return true;
}

// One pair, skipped where a node is missing or the pair has no mass.
[[gnu::always_inline]] inline void share_one(double* force, const double* mass,
                                             const std::int32_t* e, const PairFrames<1>& fr) {
    if (e[0] < 1 || e[1] < 1) return;
    share_pairs<1>(force, mass, e, fr);
}

// True when the 2G list entries from e name 2G distinct nodes, none missing: the lanes of one
// group neither skip a pair nor read a force another lane of the group writes. Each entry is
// compared with those 1 .. G places on in a rotation of the entries, which covers every pair.
template <int G> struct EntryLanes {
    typedef std::int32_t type __attribute__((vector_size(8 * G)));
};

template <int G> [[gnu::always_inline]] inline bool pairs_apart(const std::int32_t* e) {
    using I = typename EntryLanes<G>::type;
    I v;
    std::memcpy(&v, e, sizeof v);
    I bad = v < 1;
    [&]<int... R>(std::integer_sequence<int, R...>) {
        ((bad |= v == rotated<I, 2 * G, R + 1>(v)), ...);
    }(std::make_integer_sequence<int, G>{});
    std::int32_t any = 0;
    for (int j = 0; j < 2 * G; ++j)
        any |= bad[j];
    return any == 0;
}

} // namespace

void pbc_input(std::int32_t pass, std::int32_t& pairs) {
    const std::int32_t s = cmd::count(kPeriodicKeyword);
    for (std::int32_t k = 1; k <= s; ++k) {
        const CommandInstance c{kPeriodicKeyword, k, 160};
        bool titled = false;
        const std::string title = c.title(titled);
        const std::int32_t line = c.line(2);
        if (c.integer(2) == entity_all)
            msg_error(kPeriodicKeyword, k, line, 1, kInvalidEntityType, 1);
        if (c.integer(4) == entity_all)
            msg_error(kPeriodicKeyword, k, line, 3, kInvalidEntityType, 1);
        const Entity a = entity_select(c.integer(2), c.integer(3));
        const Entity b = entity_select(c.integer(4), c.integer(5));
        // Without faces there is no length scale and no normal: every node would pair with the
        // first node of the other surface.
        if (a.faces.empty()) msg_error(kPeriodicKeyword, k, line, 2, kNoExternalFaces, 1);
        double h = 1.0e20;
        for (const std::int32_t f : a.faces)
            h = std::min(h, at(ip_face_area, f));
        if (a.nodes.size() != b.nodes.size())
            msg_error(kPeriodicKeyword, k, line, 4, kSurfacesDoNotMatch, 1);
        const auto n = static_cast<std::int32_t>(a.nodes.size());
        if (pass == 1) {
            at(ip_bc_periodic_ptr, k) = n;
        } else {
            at(ip_bc_periodic_idata, std::int64_t{kPeriodicWords} * (k - 1) + 1) = c.integer(1);
            command_pair(k, line, a, b, h);
        }
        echo_command(k, c, title, n);
    }
    if (pass == 1) {
        std::int32_t sum = 0;
        for (std::int32_t k = 1; k <= s; ++k) {
            sum += at(ip_bc_periodic_ptr, k);
            at(ip_bc_periodic_ptr, k) = sum;
        }
        at(ip_bc_periodic_ptr, s + 1) = sum;
        pairs = sum;
    } else {
        for (std::int32_t k = 1; k <= s + 1; ++k)
            at(ip_bc_periodic_ptr, k) += 1;
    }
}

bool pbc_present() {
    return room(ip_bc_periodic_ptr) > 1 && room(ip_bc_periodic_list) > 0;
}

void pbc_apply(double* force, const double* mass) {
    if (!pbc_present()) return;
    const std::int64_t s = room(ip_bc_periodic_ptr) - 1;
    const std::int32_t* p = ptr(ip_bc_periodic_ptr);
    const std::int32_t* list = ptr(ip_bc_periodic_list);
    const double* rdata = ptr(ip_bc_periodic_rdata);
    // Up to four pairs side by side where the CPU has AVX (two with SSE2 alone): the body is
    // compiled for the run's lane width, with the same bits at any width. Pairs apply in list
    // order, a later one reading what an earlier one wrote: a group with a node in two of its
    // pairs (or a missing node, or a pair without mass) goes one pair at a time.
    lanes_run([&]<int N>() {
        constexpr int G = N < 4 ? N : 4;
        for (std::int64_t k = 0; k < s; ++k) {
            const PairFrames<G> fr(rdata + kPeriodicWords * k);
            const PairFrames<1> fr1(rdata + kPeriodicWords * k);
            std::int32_t q = p[k];
            const std::int32_t end = p[k + 1];
            if constexpr (G > 1) {
                for (; q + G <= end; q += G) {
                    const std::int32_t* e = list + 2 * std::int64_t{q - 1};
                    if (pairs_apart<G>(e) && share_pairs<G>(force, mass, e, fr)) continue;
                    for (int j = 0; j < G; ++j)
                        share_one(force, mass, e + 2 * j, fr1);
                }
            }
            for (; q < end; ++q)
                share_one(force, mass, list + 2 * std::int64_t{q - 1}, fr1);
        }
    });
}

} // namespace tervane
