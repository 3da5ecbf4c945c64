#include "elements/node_normals.hpp"

#include "model/feature_counts.hpp"
#include "core/named_arrays.hpp"
#include "model/face_shapes.hpp"
#include "elements/erosion.hpp"
#include "model/faces.hpp"
#include "model/face_shape_nodes.hpp"
#include "model/model_counts.hpp"
#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"

#include "core/smp.hpp"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tervane {

namespace {

struct RulePoint {
    double p[3]; // (a, b, c) or (xi, eta)
    double w;    // area factor of the point
};

constexpr float kG2 = 0.57735f;
constexpr float kG3 = 0.7746f;

// Nodal-update rules by FaceKind.
const RulePoint kCentroid[1] = {{{1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0}, 0.5}};
const RulePoint kGauss2[4] = {{{-kG2, -kG2, 0}, 1.0},
                              {{-kG2, kG2, 0}, 1.0},
                              {{kG2, -kG2, 0}, 1.0},
                              {{kG2, kG2, 0}, 1.0}};
constexpr double kW3Corner = 0.30864f, kW3Edge = 0.49383f, kW3Centre = 0.79012f;
const RulePoint kGauss3[9] = {
    {{-kG3, -kG3, 0}, kW3Corner}, {{-kG3, 0, 0}, kW3Edge},   {{-kG3, kG3, 0}, kW3Corner},
    {{0, -kG3, 0}, kW3Edge},      {{0, 0, 0}, kW3Centre},    {{0, kG3, 0}, kW3Edge},
    {{kG3, -kG3, 0}, kW3Corner},  {{kG3, 0, 0}, kW3Edge},    {{kG3, kG3, 0}, kW3Corner}};
constexpr double kT6a = 0.108104, kT6b = 0.445948, kT6c = 0.816848, kT6d = 0.091576;
const RulePoint kTri6[6] = {{{kT6a, kT6b, kT6b}, 0.2233815 * 0.5}, {{kT6b, kT6a, kT6b}, 0.2233815 * 0.5},
                            {{kT6b, kT6b, kT6a}, 0.2233815 * 0.5}, {{kT6c, kT6d, kT6d}, 0.1099517 * 0.5},
                            {{kT6d, kT6c, kT6d}, 0.1099517 * 0.5}, {{kT6d, kT6d, kT6c}, 0.1099517 * 0.5}};

// Tangents of the face at a local point from its node coordinates; dn as the shape routines
// lay it out (second-coordinate derivatives from place `stride`).
void tangents(const double* xs, std::int32_t m, const double* dn, std::int32_t stride, double* t1,
              double* t2) {
    for (int k = 0; k < 3; ++k) t1[k] = t2[k] = 0.0;
    for (std::int32_t a = 0; a < m; ++a)
        for (int k = 0; k < 3; ++k) {
            t1[k] += xs[3 * a + k] * dn[a];
            t2[k] += xs[3 * a + k] * dn[stride + a];
        }
}

// Node coordinates of face f in face-local order; returns the node count.
std::int32_t face_coordinates(std::int32_t f, std::int32_t kind, std::int32_t* nodes, double* xs) {
    face_shape_nodes(f, nodes);
    const std::int32_t m = (kind >= 1 && kind <= 6) ? kFaceKindNodes[kind] : 0;
    const double* x = ptr(ip_node_coord);
    for (std::int32_t a = 0; a < m; ++a)
        for (int k = 0; k < 3; ++k) xs[3 * a + k] = x[3 * std::int64_t{nodes[a] - 1} + k];
    return m;
}

// Shape derivatives and weights at the points of a kind's nodal-update rule: functions of the
// rule point alone, formed on first use by the face shape routines themselves.
struct RuleTable {
    double dn[9][32] = {};
    double w[9][kFaceNodesMax] = {};
};

const RuleTable& rule_table(std::int32_t kind, bool tri, const RulePoint* rule, int points) {
    static RuleTable tables[7];
    static bool ready[7] = {};
    RuleTable& t = tables[kind];
    if (ready[kind]) return t;
    for (int q = 0; q < points; ++q) {
        double point[3] = {rule[q].p[0], rule[q].p[1], rule[q].p[2]};
        double shape[kFaceNodesMax];
        if (tri) {
            tri_face_shape(shape, t.dn[q], point, kind);
            tri_face_weights(t.w[q], point, kind);
        } else {
            quad_face_shape(shape, t.dn[q], point, kind);
            quad_face_weights(t.w[q], point, kind);
        }
    }
    ready[kind] = true;
    return t;
}

// The rule of a face kind: points and count.
void face_rule(std::int32_t kind, const RulePoint*& rule, int& points) {
    if (kind == 1) {
        rule = kCentroid, points = 1;
    } else if (kind == 2) {
        rule = kGauss2, points = 4;
    } else if (kind % 2 == 1) {
        rule = kTri6, points = 6;
    } else {
        rule = kGauss3, points = 9;
    }
}

// Nodes whose normal or area may be non-zero after the last pass, one flag per node; every
// other node holds zeros. The cycle's refresh clears and renormalises only these instead of
// every node of the model. Valid for the arrays and the node count it was formed on.
struct LiveNodes {
    std::vector<std::uint8_t> flag;
    const double* norm = nullptr;
    const double* area = nullptr;
    std::int32_t nodes = -1;
};
LiveNodes live;

// The faces' shares of the nodal areas and normals, each face's in its own place (face f's
// nodes a = 0.. at entries first[f] + a: area, then the normal), and per node its entries in
// ascending order, that is in face order: the nodes add them up as the one-thread face loop
// adds them, whatever the split of the faces over the threads.
struct FaceShares {
    std::vector<std::int64_t> face_first; // face_total + 1
    std::vector<std::uint8_t> counted;    // 1: the face's shares reach its nodes
    std::vector<double> sums;             // 4 per entry
    std::vector<std::int64_t> node_first; // node_total + 1
    std::vector<std::int64_t> node_entry;
    std::int32_t faces = -1;
    std::int32_t nodes = -1;
};
FaceShares shares;

std::int32_t kind_nodes(std::int32_t kind) {
    return (kind >= 1 && kind <= 6) ? kFaceKindNodes[kind] : 0;
}

bool face_counted(std::int32_t f, const std::int32_t* face1, const std::int32_t* face_ext,
                  const std::int32_t* face_static) {
    return face_ext[f - 1] != 0 && face_static[f - 1] == 0 &&
           kind_nodes(face1[6 * std::int64_t{f - 1} + 4]) > 0;
}

void face_shares_build() {
    FaceShares& g = shares;
    const std::int32_t faces = face_total, nodes = node_total;
    const std::int32_t* face1 = ptr(ip_face_1);
    const std::int32_t* face_ext = ptr(ip_face_ext);
    const std::int32_t* face_static = ptr(ip_face_static);
    g.face_first.assign(static_cast<std::size_t>(faces) + 1, 0);
    g.counted.assign(static_cast<std::size_t>(faces), 0);
    for (std::int32_t f = 1; f <= faces; ++f) {
        const std::int32_t m = kind_nodes(face1[6 * std::int64_t{f - 1} + 4]);
        g.face_first[static_cast<std::size_t>(f)] = g.face_first[static_cast<std::size_t>(f - 1)] + m;
        g.counted[static_cast<std::size_t>(f - 1)] = face_counted(f, face1, face_ext, face_static);
    }
    g.sums.assign(static_cast<std::size_t>(4 * g.face_first.back()), 0.0);
    // Entry e of a counted face goes to its node; a node index outside 1..nodes gets nothing.
    std::vector<std::int32_t> entry_node(static_cast<std::size_t>(g.face_first.back()), 0);
    std::int32_t face_node[kFaceNodesMax];
    for (std::int32_t f = 1; f <= faces; ++f) {
        if (g.counted[static_cast<std::size_t>(f - 1)] == 0) continue;
        face_shape_nodes(f, face_node);
        const std::int64_t e0 = g.face_first[static_cast<std::size_t>(f - 1)];
        const std::int64_t m = g.face_first[static_cast<std::size_t>(f)] - e0;
        for (std::int64_t a = 0; a < m; ++a)
            entry_node[static_cast<std::size_t>(e0 + a)] = face_node[a];
    }
    g.node_first.assign(static_cast<std::size_t>(nodes) + 1, 0);
    for (const std::int32_t n : entry_node)
        if (n >= 1 && n <= nodes) ++g.node_first[static_cast<std::size_t>(n)];
    for (std::int32_t n = 0; n < nodes; ++n)
        g.node_first[static_cast<std::size_t>(n) + 1] += g.node_first[static_cast<std::size_t>(n)];
    g.node_entry.resize(static_cast<std::size_t>(g.node_first.back()));
    std::vector<std::int64_t> next(g.node_first.begin(), g.node_first.end() - 1);
    for (std::size_t e = 0; e < entry_node.size(); ++e) {
        const std::int32_t n = entry_node[e];
        if (n >= 1 && n <= nodes)
            g.node_entry[static_cast<std::size_t>(next[static_cast<std::size_t>(n - 1)]++)] =
                static_cast<std::int64_t>(e);
    }
    g.faces = faces;
    g.nodes = nodes;
}

// The shares of the counted faces from..to-1 (from 0); false when a face's counting differs
// from the one the node lists were made with.
bool face_shares(std::int64_t from, std::int64_t to) {
    FaceShares& g = shares;
    const std::int32_t* face1 = ptr(ip_face_1);
    const std::int32_t* face_ext = ptr(ip_face_ext);
    const std::int32_t* face_static = ptr(ip_face_static);
    std::int32_t face_node[kFaceNodesMax];
    double xs[3 * kFaceNodesMax];
    bool same = true;
    for (std::int64_t j = from; j < to; ++j) {
        const auto f = static_cast<std::int32_t>(j + 1);
        const bool counted = face_counted(f, face1, face_ext, face_static);
        if (counted != (g.counted[static_cast<std::size_t>(j)] != 0)) same = false;
        if (!counted) continue;
        const std::int32_t kind = face1[6 * j + 4];
        const std::int32_t m = face_coordinates(f, kind, face_node, xs);
        double* out = g.sums.data() + 4 * g.face_first[static_cast<std::size_t>(j)];
        if (g.face_first[static_cast<std::size_t>(j) + 1] - g.face_first[static_cast<std::size_t>(j)] != m) {
            same = false;
            continue;
        }
        const bool tri = kind % 2 == 1;
        const RulePoint* rule;
        int points;
        face_rule(kind, rule, points);
        for (std::int32_t a = 0; a < 4 * m; ++a)
            out[a] = 0.0;
        const double sign = face_ext[j] == -1 ? -1.0 : 1.0;
        const RuleTable& table = rule_table(kind, tri, rule, points);
        const std::int32_t stride = tri ? 10 : 16;
        for (int q = 0; q < points; ++q) {
            const double* dn = table.dn[q];
            const double* w = table.w[q];
            // The tangents' sums of tangents() in named scalars: through stack arrays they cost
            // failed store forwardings at every point.
            double t10 = 0.0, t11 = 0.0, t12 = 0.0, t20 = 0.0, t21 = 0.0, t22 = 0.0;
            for (std::int32_t a = 0; a < m; ++a) {
                const double* xa = xs + 3 * a;
                const double d1 = dn[a], d2 = dn[stride + a];
                t10 += xa[0] * d1;
                t20 += xa[0] * d2;
                t11 += xa[1] * d1;
                t21 += xa[1] * d2;
                t12 += xa[2] * d1;
                t22 += xa[2] * d2;
            }
            double n0 = (t11 * t22 - t12 * t21) * sign;
            double n1 = (t12 * t20 - t10 * t22) * sign;
            double n2 = (t10 * t21 - t11 * t20) * sign;
            const double length = std::sqrt(n0 * n0 + n1 * n1 + n2 * n2);
            if (length != 0.0) {
                n0 /= length;
                n1 /= length;
                n2 /= length;
            }
            const double da = length * rule[q].w;
            for (std::int32_t a = 0; a < m; ++a) {
                const double wa = w[a] * da;
                double* sa = out + 4 * a;
                sa[0] += wa;
                sa[1] += wa * n0;
                sa[2] += wa * n1;
                sa[3] += wa * n2;
            }
        }
    }
    return same;
}

// refresh: a pass of the cycle on an unchanged mesh, which may start from the live flags of the
// previous pass; otherwise every node is visited, as the set-up pass does.
void normals_pass(bool refresh) {
    const std::int32_t nodes = node_total;
    double* norm = ptr(ip_node_norm);
    double* area = ptr(ip_node_area);
    const std::int32_t* node_static = ptr(ip_node_static);
    const std::int32_t* free_flag = ptr(ip_node_free);
    const double* rad = ptr(ip_node_rad);
    const bool known = refresh && mesh_changed == 0 && live.nodes == nodes && live.norm == norm &&
                       live.area == area && live.flag.size() == std::size_t(nodes);
    if (!known) {
        live.flag.assign(std::size_t(nodes), 1);
        live.nodes = nodes;
        live.norm = norm;
        live.area = area;
    }
    // The rule tables are filled before the faces run on the threads.
    for (std::int32_t kind = 1; kind <= 6; ++kind) {
        const RulePoint* rule;
        int points;
        face_rule(kind, rule, points);
        rule_table(kind, kind % 2 == 1, rule, points);
    }
    if (!known || shares.faces != face_total || shares.nodes != nodes) face_shares_build();
    std::atomic<bool> same{true};
    smp_for(face_total, [&](std::int64_t from, std::int64_t to, std::int32_t) {
        if (!face_shares(from, to)) same.store(false, std::memory_order_relaxed);
    });
    if (!same.load()) {
        // Faces came or went since the node lists were made: made again, and the shares again.
        face_shares_build();
        face_shares(0, face_total);
    }

    std::uint8_t* mark = live.flag.data();
    const double* sums = shares.sums.data();
    const std::int64_t* first = shares.node_first.data();
    const std::int64_t* entry = shares.node_entry.data();
    const bool symmetry =
        symmetry_switches[0] == 1 || symmetry_switches[1] == 1 || symmetry_switches[2] == 1;
    const std::int32_t* plane = symmetry ? ptr(ip_symm_plane_node) : nullptr;
    const double* dir = symmetry ? ptr(ip_symm_plane_dir) : nullptr;
    // Each node by itself: cleared, its free-node area, its faces' shares in face order, then
    // made a unit vector and kept in its symmetry plane.
    smp_for(nodes, [&](std::int64_t from, std::int64_t to, std::int32_t) {
        for (std::int64_t n = from; n < to; ++n) {
            double* v = norm + 3 * n;
            if (mark[n] != 0 && node_static[n] == 0) {
                v[0] = v[1] = v[2] = 0.0;
                area[n] = 0.0;
            }
            if (free_flag[n] == 1) {
                area[n] = rad[3 * n] * rad[3 * n] * 3.1416;
                mark[n] = 1;
            }
            if (first[n] < first[n + 1]) mark[n] = 1;
            for (std::int64_t k = first[n]; k < first[n + 1]; ++k) {
                const double* sa = sums + 4 * entry[k];
                area[n] += sa[0];
                for (int c = 0; c < 3; ++c) v[c] += sa[1 + c];
            }
            if (mark[n] != 0) { // otherwise zeros
                const bool inside = v[0] == 0.0 && v[1] == 0.0 && v[2] == 0.0;
                mark[n] = !inside || area[n] != 0.0;
                if (!inside) { // otherwise inside the mesh
                    double length = 0.0;
                    vec_normalize(v, length);
                }
            }
            if (!symmetry) continue;
            const std::int32_t p = plane[n];
            if (p < 1 || p > 3) continue;
            const double* e = dir + 3 * (p - 1);
            const double d = vec_dot(v, e);
            if (std::abs(d) >= 0.98) continue;
            for (int k = 0; k < 3; ++k) v[k] -= d * e[k];
            double length = 0.0;
            vec_normalize(v, length);
        }
    });
}

} // namespace

void node_normals_compute() {
    normals_pass(false);
}

void node_normals_refresh() {
    const bool ready = node_total > 0 && room(ip_node_area) >= node_total &&
                       room(ip_node_free) >= node_total && room(ip_face_static) >= face_total;
    if (ready && (mesh_changed != 0 || cycle_counter % 3 == 0)) normals_pass(true);
}

double face_area(std::int32_t f, double& area) {
    static constexpr float kQ[4] = {-0.8611f, -0.34f, 0.34f, 0.8611f};
    static constexpr double kOuter = 0.12069f, kInner = 0.42598f, kMixed = 0.22666f;
    static constexpr double kTriW1 = 0.22338158f, kTriW2 = 0.1099517f;
    std::int32_t face_node[kFaceNodesMax];
    double xs[3 * kFaceNodesMax];
    double shape[kFaceNodesMax], dn[32];
    const std::int32_t kind = face_kind(f);
    const std::int32_t m = face_coordinates(f, kind, face_node, xs);
    area = 0.0;
    if (m == 0) return area;
    double t1[3], t2[3], n[3];
    if (kind % 2 == 0) {
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) {
                const double point[2] = {kQ[i], kQ[j]};
                quad_face_shape(shape, dn, point, kind);
                tangents(xs, m, dn, 16, t1, t2);
                vec_cross(t1, t2, n);
                const bool outer_i = i == 0 || i == 3, outer_j = j == 0 || j == 3;
                const double w = outer_i && outer_j ? kOuter : (!outer_i && !outer_j ? kInner : kMixed);
                area += w * std::sqrt(vec_dot(n, n));
            }
    } else {
        for (int q = 0; q < 6; ++q) {
            double point[3] = {kTri6[q].p[0], kTri6[q].p[1], kTri6[q].p[2]};
            tri_face_shape(shape, dn, point, kind);
            tangents(xs, m, dn, 10, t1, t2);
            vec_cross(t1, t2, n);
            area += (q < 3 ? kTriW1 : kTriW2) * 0.5 * std::sqrt(vec_dot(n, n));
        }
    }
    return area;
}

void node_normals_reset() {
    live = LiveNodes{};
    shares = FaceShares{};
}

} // namespace tervane
