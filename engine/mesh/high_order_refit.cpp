/*
 * Places the non-corner nodes of 64-node hexahedra on straight thirds between the corners, and
 * recomputes the displacement values of nodes inside edges, faces and cubic hexahedra from their
 * change of position. The stored value of such a node is not its change of position: that change
 * is a weighted sum of the values of the surrounding nodes and its own, so each refit subtracts
 * the known terms and inverts the small system that is left. The driver runs edges, then faces,
 * then hexahedra, because each stage reads values written by the stages before it. Corner values
 * are read as given and not written.
 */
#include "mesh/high_order_refit.hpp"

#include "core/named_arrays.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/model_counts.hpp"
#include "model/solid_families.hpp"

#include <cstdlib>

namespace tervane {
namespace {

// Corner signs of the hexahedron, corners 1..8.
constexpr int kSigns[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                              {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
// The position in this table fixes the local numbers of the edge nodes: entry e (from 0) owns 2e +
// 9, nearer its first corner, and 2e + 10, so the twelve entries cover 9..32.
constexpr int kHexEdges[12][2] = {{1, 2}, {2, 3}, {3, 4}, {4, 1}, {5, 6}, {6, 7},
                                  {7, 8}, {8, 5}, {1, 5}, {2, 6}, {3, 7}, {4, 8}};
// Corners run around each face, so entries k + 1 and k + 3 (mod 4) are neighbours of entry k and k
// + 2 is opposite. Entry f (from 0) owns local nodes 4f + 33 to 4f + 36, which covers 33..56.
constexpr int kHexFaces[6][4] = {{1, 5, 8, 4}, {2, 3, 7, 6}, {1, 2, 6, 5},
                                 {4, 8, 7, 3}, {1, 4, 3, 2}, {5, 6, 7, 8}};

// Directions in which corners a and b (from 1) differ.
int corner_distance(int a, int b) {
    // The result runs from 0 to 3 and indexes the weight tables: corners 1 and 2 give 1 (an edge),
    // 1 and 3 give 2 (a face diagonal), 1 and 7 give 3 (the body diagonal).
    int n = 0;
    for (int k = 0; k < 3; ++k)
        n += kSigns[a - 1][k] != kSigns[b - 1][k] ? 1 : 0;
    return n;
}

// Nodes count from 1, three components each. The index is widened before the multiplication, so
// 3(n - 1) cannot overflow 32 bits on a very large mesh.
double* at3(double* p, std::int32_t n) {
    return p + 3 * static_cast<std::int64_t>(n - 1);
}
const double* at3(const double* p, std::int32_t n) {
    return p + 3 * static_cast<std::int64_t>(n - 1);
}

// Change of position of node n, component k.
double change(const double* x, const double* x0, std::int32_t n, int k) {
    return at3(x, n)[k] - at3(x0, n)[k];
}

// One-dimensional weight, at interior position p (1 or 2 of 0..3), of the node at position q.
double line_weight(int p, int q) {
    // The weights are 12, 8, 4 and 3 over 27 and sum to 1, so a uniform shift is reproduced
    // exactly. Position 2 reads the table mirrored.
    static constexpr double kNear[4] = {4.0 / 9.0, 8.0 / 27.0, 4.0 / 27.0, 1.0 / 9.0};
    return p == 1 ? kNear[q] : kNear[3 - q];
}

} // namespace

// The 64 entries of nodes are global numbers from 1 and index positions, while flags goes by local
// number. A corner flag of 1 marks a corner whose edges and faces must be placed again; placed
// nodes get the flag too.
void hexc_straighten_nodes(const std::int32_t* nodes, double* positions, std::int32_t* flags) {
    const auto p = [&](int local) { return at3(positions, nodes[local - 1]); };
    const auto place = [&](int local, const double* weights /* 8 corners */) {
        double v[3] = {0.0, 0.0, 0.0};
        for (int c = 1; c <= 8; ++c)
            for (int k = 0; k < 3; ++k)
                v[k] += weights[c - 1] * p(c)[k];
        for (int k = 0; k < 3; ++k)
            p(local)[k] = v[k];
        flags[local - 1] = 1;
    };
    // Edge and face nodes read only the corners, so the order of the placements is free.
    for (int e = 0; e < 12; ++e) {
        const int a = kHexEdges[e][0], b = kHexEdges[e][1];
        // An edge with neither end flagged keeps its nodes, and so any curvature it has.
        if (flags[a - 1] != 1 && flags[b - 1] != 1) continue;
        double w[8] = {};
        w[a - 1] = 2.0 / 3.0;
        w[b - 1] = 1.0 / 3.0;
        place(2 * (e + 1) + 7, w);
        w[a - 1] = 1.0 / 3.0;
        w[b - 1] = 2.0 / 3.0;
        place(2 * (e + 1) + 8, w);
    }
    for (int f = 0; f < 6; ++f) {
        const int* c = kHexFaces[f];
        if (flags[c[0] - 1] != 1 && flags[c[1] - 1] != 1 && flags[c[2] - 1] != 1 &&
            flags[c[3] - 1] != 1)
            continue;
        // Node k of the face sits nearest corner c[k]. Its weights are products of 2/3 and 1/3:
        // 4/9 there, 2/9 at both neighbours, 1/9 opposite, 1 in total.
        for (int k = 0; k < 4; ++k) {
            double w[8] = {};
            w[c[k] - 1] = 4.0 / 9.0;
            w[c[(k + 1) % 4] - 1] = 2.0 / 9.0;
            w[c[(k + 3) % 4] - 1] = 2.0 / 9.0;
            w[c[(k + 2) % 4] - 1] = 1.0 / 9.0;
            place(4 * (f + 1) + 29 + k, w);
        }
    }
    // Products of three factors 2/3 or 1/3, one factor 1/3 for each direction in which the corners
    // differ. Summed over the corners: (8 + 3·4 + 3·2 + 1)/27 = 1.
    static constexpr double kByDistance[4] = {8.0 / 27.0, 4.0 / 27.0, 2.0 / 27.0, 1.0 / 27.0};
    // Interior nodes 57..64 follow the order of corners 1..8 and are placed whatever the flags
    // say.
    for (int k = 1; k <= 8; ++k) {
        double w[8];
        for (int c = 1; c <= 8; ++c)
            w[c - 1] = kByDistance[corner_distance(k, c)];
        place(56 + k, w);
    }
}

// Each edge record has six entries: two end nodes, up to two interior nodes, then the order at
// index 4. Records without the interior nodes their order needs are skipped.
void edge_interior_nodes_refit(const std::int32_t* edges, std::int32_t edge_count, const double* x,
                               const double* x0, double* u) {
    for (std::int32_t e = 0; e < edge_count; ++e) {
        const std::int32_t* r = edges + 6 * static_cast<std::int64_t>(e);
        const std::int32_t a = r[0], d = r[1], c = r[2], g = r[3], order = r[4];
        // Solves change = 3/8 (ua + ud) + 1/4 uc for uc. With a uniform shift of 1 this gives 4 -
        // 3 = 1.
        if (order == 2 && c > 0) {
            for (int k = 0; k < 3; ++k)
                at3(u, c)[k] = 4.0 * change(x, x0, c, k) - 1.5 * (at3(u, a)[k] + at3(u, d)[k]);
        } else if (order == 3 && c > 0 && g > 0) {
            for (int k = 0; k < 3; ++k) {
                // After removal of the end terms, h = 8uc + 4ug and q = 4uc + 8ug; the two lines
                // below solve this pair. A uniform shift of 1 gives h = q = 12 and both values 1.
                const double h =
                    27.0 * change(x, x0, c, k) - 12.0 * at3(u, a)[k] - 3.0 * at3(u, d)[k];
                const double q =
                    27.0 * change(x, x0, g, k) - 3.0 * at3(u, a)[k] - 12.0 * at3(u, d)[k];
                at3(u, c)[k] = (2.0 * h - q) / 12.0;
                at3(u, g)[k] = (2.0 * q - h) / 12.0;
            }
        }
    }
}

// Needs the edge values already refitted. face_ptr holds offsets from 1 into face_list and must
// have face_count + 1 entries; a face's list gives its edge nodes first, then its interior nodes.
// Faces with too short a list are left alone.
void face_interior_nodes_refit(const std::int32_t* faces, std::int32_t face_count,
                               const std::int32_t* face_ptr, const std::int32_t* face_list,
                               const double* x, const double* x0, double* u) {
    for (std::int32_t f = 0; f < face_count; ++f) {
        const std::int32_t* r = faces + 6 * static_cast<std::int64_t>(f);
        const std::int32_t kind = r[4];
        const std::int32_t* extra = face_list + (face_ptr[f] - 1);
        const std::int32_t extras = face_ptr[f + 1] - face_ptr[f];
        if (kind == 4 && extras >= 5) {
            const std::int32_t m = extra[4];
            for (int k = 0; k < 3; ++k) {
                double corners = 0.0, edge = 0.0;
                for (int j = 0; j < 4; ++j) {
                    corners += at3(u, r[j])[k];
                    edge += at3(u, extra[j])[k];
                }
                // Inverse of the quadratic edge rule taken in both directions: corners weigh 9/64,
                // edge nodes 3/32, the centre 1/16. Multiplied by 16 these give the factors 2.25
                // and 1.5.
                at3(u, m)[k] = 16.0 * change(x, x0, m, k) - 2.25 * corners - 1.5 * edge;
            }
        } else if (kind == 5 && extras >= 7) {
            const std::int32_t m = extra[6];
            for (int k = 0; k < 3; ++k) {
                double corners = 0.0, edge = 0.0;
                for (int j = 0; j < 3; ++j)
                    corners += at3(u, r[j])[k];
                for (int j = 0; j < 6; ++j)
                    edge += at3(u, extra[j])[k];
                // The triangle's centre weighs 2/9, corners 1/9 and edge nodes 2/27, which sum to
                // 1; dividing by 2/9 gives the factors here.
                at3(u, m)[k] = 4.5 * change(x, x0, m, k) - 0.5 * corners - edge / 3.0;
            }
        } else if (kind == 6 && extras >= 12) {
            // Grid places (i along C1 -> C2, j along C1 -> C4) of the corners, edge nodes E0..E7
            // and interior nodes E8..E11.
            static constexpr int kOuter[12][2] = {{0, 0}, {3, 0}, {3, 3}, {0, 3}, {1, 0}, {2, 0},
                                                  {3, 1}, {3, 2}, {2, 3}, {1, 3}, {0, 2}, {0, 1}};
            // The order must go around the square, since the solve below takes m + 2 as the
            // diagonal node and m + 1 and m + 3 as the adjacent ones.
            static constexpr int kInner[4][2] = {{1, 1}, {2, 1}, {2, 2}, {1, 2}};
            std::int32_t outer[12];
            for (int j = 0; j < 4; ++j)
                outer[j] = r[j];
            for (int j = 0; j < 8; ++j)
                outer[4 + j] = extra[j];
            for (int k = 0; k < 3; ++k) {
                double v[4];
                for (int m = 0; m < 4; ++m) {
                    v[m] = change(x, x0, extra[8 + m], k);
                    for (int j = 0; j < 12; ++j)
                        v[m] -= line_weight(kInner[m][0], kOuter[j][0]) *
                                line_weight(kInner[m][1], kOuter[j][1]) * at3(u, outer[j])[k];
                }
                // In one direction the interior weights form 4/27 [2 1; 1 2], with inverse 9/4 [2
                // -1; -1 2]. The product of two such inverses gives 81/16 times 4 for the node
                // itself, -2 for adjacent nodes and 1 for the diagonal.
                for (int m = 0; m < 4; ++m)
                    at3(u, extra[8 + m])[k] =
                        (81.0 / 16.0) *
                        (4.0 * v[m] + v[(m + 2) % 4] - 2.0 * v[(m + 1) % 4] - 2.0 * v[(m + 3) % 4]);
            }
        }
    }
}

// Needs edge and face values refitted first, as they enter through the constraint rows: row n of
// icon1 (offsets from 1) selects the nodes in icon2 and their weights in rcon2.
void hexc_interior_nodes_refit(const std::int32_t* hexc_nodes, std::int32_t count, const double* x,
                               const double* x0, double* u, const std::int32_t* icon1,
                               const std::int32_t* icon2, const double* rcon2) {
    // Indexed by corner distance: (9/4)³ = 11.390625 times 8, -4, 2 and -1, the inverse of the
    // one-direction interior weights taken in three directions.
    static constexpr double kInverse[4] = {91.125, -45.5625, 22.78125, -11.390625};
    for (std::int32_t e = 0; e < count; ++e) {
        const std::int32_t* nodes = hexc_nodes + 64 * static_cast<std::int64_t>(e);
        const std::int32_t* inner = nodes + 56;
        double v[8][3];
        for (int m = 0; m < 8; ++m) {
            const std::int32_t n = inner[m];
            for (int k = 0; k < 3; ++k)
                v[m][k] = change(x, x0, n, k);
            for (std::int32_t j = icon1[n - 1]; j < icon1[n]; ++j) {
                const std::int32_t other = icon2[j - 1];
                bool is_inner = false;
                for (int l = 0; l < 8; ++l)
                    is_inner = is_inner || inner[l] == other;
                // The coupling among the eight interior nodes is already inverted in kInverse, so
                // subtracting their terms here would count it twice.
                if (is_inner) continue;
                for (int k = 0; k < 3; ++k)
                    v[m][k] -= rcon2[j - 1] * at3(u, other)[k];
            }
        }
        for (int m = 0; m < 8; ++m)
            for (int k = 0; k < 3; ++k) {
                double s = 0.0;
                for (int l = 0; l < 8; ++l)
                    s += kInverse[corner_distance(m + 1, l + 1)] * v[l][k];
                at3(u, inner[m])[k] = s;
            }
    }
}

void mesh_high_order_nodes_refit() {
    const double* x = ptr(ip_node_coord);
    const double* x0 = ptr(ip_node_ini_coord);
    double* u = ptr(ip_node_disp);
    edge_interior_nodes_refit(ptr(ip_edge_1), edge_total, x, x0, u);
    // A mesh of linear elements has no higher-order face lists.
    if (room(ip_face_4) > face_total)
        face_interior_nodes_refit(ptr(ip_face_1), face_total, ptr(ip_face_4), ptr(ip_face_5), x, x0,
                                  u);
    // The row of the last node reads icon1[node_total], so the array must hold one entry more than
    // there are nodes; the face offsets above have the same need.
    if (element_count(kHexCubic) > 0 && room(ip_icon1) > node_total)
        hexc_interior_nodes_refit(ptr(ip_hexc_node), element_count(kHexCubic), x, x0, u,
                                  ptr(ip_icon1), ptr(ip_icon2), ptr(ip_rcon2));
}

} // namespace tervane
