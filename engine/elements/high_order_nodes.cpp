/*
 * Turns node numbers that already sit in the element rows into usable nodes, then labels the nodes
 * by their role. high_order_nodes_place hands out user ids first and then walks each family's
 * rows, where a Placer writes weighted sums of source positions into the shared coordinate array
 * and, on request, the constraint code. Edges, faces and interiors share the small helpers above
 * it, which differ only in local numbering and weights. high_order_node_flags is a separate walk
 * over the same rows that reads no coordinates. Node numbers and local numbers count from 1, hence
 * the many "- 1" offsets.
 */
#include "elements/high_order_nodes.hpp"

#include "core/named_arrays.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/faces_edges.hpp"
#include "model/id_maps.hpp"

#include <algorithm>

namespace tervane {

namespace {

// Held components (x, y, z) of each constraint code, and the code of each component set.
constexpr int kHeld[8][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                             {1, 1, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}};
constexpr std::int32_t kCodeOf[2][2][2] = {{{0, 3}, {2, 5}}, {{1, 6}, {4, 7}}}; // [x][y][z]

// A code outside 0..7 counts as holding nothing, which also keeps the table lookup in range.
constexpr int held(std::int32_t code, int k) {
    return code >= 0 && code <= 7 ? kHeld[code][k] : 0;
}

// Weights (ninths) of the four interior nodes of a cubic quadrilateral face on its corners.
constexpr double kFaceWeights[4][4] = {{4, 2, 1, 2}, {2, 4, 2, 1}, {1, 2, 4, 2}, {2, 1, 2, 4}};
// Weights (twenty-sevenths) of the cubic hexahedron's interior nodes 57..64 on its corners.
constexpr double kInteriorWeights[8][8] = {{8, 4, 2, 4, 4, 2, 1, 2}, {4, 8, 4, 2, 2, 4, 2, 1},
                                           {2, 4, 8, 4, 1, 2, 4, 2}, {4, 2, 4, 8, 2, 1, 2, 4},
                                           {4, 2, 1, 2, 8, 4, 2, 4}, {2, 4, 2, 1, 4, 8, 4, 2},
                                           {1, 2, 4, 2, 2, 4, 8, 4}, {2, 1, 2, 4, 4, 2, 4, 8}};

// Takes the array pointers once at construction, so the coordinate and constraint arrays must not
// be resized while a Placer is in use.
class Placer {
  public:
    explicit Placer(std::int32_t n_old)
        : n_old_(n_old), x_(ptr(ip_node_coord)), bc_(ptr(ip_node_bc)) {}

    // Node at the weighted sum of the source nodes; the code common to all sources when
    // with_code is set. Nodes of the input (index up to n_old) are left alone.
    void place(std::int32_t node, const std::int32_t* sources, const double* weights,
               std::int32_t count, bool with_code) {
        // This also skips a row entry of 0, so no write lands in front of the arrays.
        if (node <= n_old_) return;
        double p[3] = {0.0, 0.0, 0.0};
        // Starts with every component held; each source multiplies in its 0 or 1, so a single free
        // source clears that component.
        int common[3] = {1, 1, 1};
        for (std::int32_t k = 0; k < count; ++k) {
            const double* s = x_ + 3 * static_cast<std::int64_t>(sources[k] - 1);
            for (int d = 0; d < 3; ++d) {
                p[d] += weights[k] * s[d];
                common[d] *= held(bc_[sources[k] - 1], d);
            }
        }
        double* out = x_ + 3 * static_cast<std::int64_t>(node - 1);
        for (int d = 0; d < 3; ++d)
            out[d] = p[d];
        // Without with_code the node's entry in ip_node_bc stays as it was.
        if (with_code) bc_[node - 1] = kCodeOf[common[0]][common[1]][common[2]];
    }

  private:
    std::int32_t n_old_;
    double* x_;
    std::int32_t* bc_;
};

// Edge nodes of element row: one midpoint (quadratic) or the two third points (cubic) of every
// local edge; first is the local number of edge 1's first interior node, step its increment.
void edge_nodes(Placer& placer, const std::int32_t* row, std::int32_t t, std::int32_t first,
                std::int32_t step) {
    // Elements that share an edge each place its nodes again. For the cubic pair this agrees only
    // if every row lists first the node nearer to its own corner a.
    for (std::int32_t l = 1; l <= element_edge_count(t); ++l) {
        std::int32_t a = 0, b = 0;
        local_edge_corners(t, l, a, b);
        const std::int32_t src[2] = {row[a - 1], row[b - 1]};
        // For the cubic hexahedron (first 9, step 2), edge 2 gives local nodes 11 and 12: row[10]
        // here and row[11] in the second cubic call.
        const std::int32_t node = row[first + step * (l - 1) - 1];
        if (step == 1) {
            constexpr double half[2] = {0.5, 0.5};
            placer.place(node, src, half, 2, true);
        } else {
            constexpr double near_a[2] = {2.0 / 3.0, 1.0 / 3.0};
            constexpr double near_b[2] = {1.0 / 3.0, 2.0 / 3.0};
            placer.place(node, src, near_a, 2, true);
            placer.place(row[first + step * (l - 1)], src, near_b, 2, true);
        }
    }
}

void face_corner_nodes(const std::int32_t* row, std::int32_t t, std::int32_t j, std::int32_t* out,
                       std::int32_t& m) {
    std::int32_t lc[4];
    local_face_corners(t, j, lc);
    // A zero fourth corner marks a triangle; out[3] is then left unset, so callers must use m.
    m = lc[3] != 0 ? 4 : 3;
    for (std::int32_t k = 0; k < m; ++k)
        out[k] = row[lc[k] - 1];
}

// Mean of the corners of local face j, at local node.
void face_centre(Placer& placer, const std::int32_t* row, std::int32_t t, std::int32_t j,
                 std::int32_t node) {
    std::int32_t c[4], m = 0;
    face_corner_nodes(row, t, j, c, m);
    // On a triangle all four weights are 1/3, but place reads just the first m.
    const double w[4] = {1.0 / m, 1.0 / m, 1.0 / m, 1.0 / m};
    placer.place(row[node - 1], c, w, m, true);
}

// The four interior nodes first .. first + 3 of quadrilateral face j.
void cubic_face(Placer& placer, const std::int32_t* row, std::int32_t t, std::int32_t j,
                std::int32_t first) {
    std::int32_t c[4], m = 0;
    face_corner_nodes(row, t, j, c, m);
    for (std::int32_t q = 0; q < 4; ++q) {
        double w[4];
        for (int k = 0; k < 4; ++k)
            w[k] = kFaceWeights[q][k] / 9.0;
        placer.place(row[first + q - 1], c, w, 4, true);
    }
}

template <class Visit> void each_element(std::int32_t t, Visit visit) {
    const std::int32_t count = element_count(t);
    // Leaves before the family's node array is fetched when the family has no elements.
    if (count <= 0) return;
    const std::int32_t n = element_node_count(t);
    std::int32_t* base = ptr(solid_family(t).node);
    for (std::int32_t e = 1; e <= count; ++e)
        visit(base + static_cast<std::int64_t>(e - 1) * n);
}

} // namespace

// For example codes 4 (xy) and 5 (yz) share only y, which gives code 2.
std::int32_t bc_code_common(std::int32_t a, std::int32_t b) {
    return kCodeOf[held(a, 0) * held(b, 0)][held(a, 1) * held(b, 1)][held(a, 2) * held(b, 2)];
}

void high_order_nodes_place(std::int32_t n_old, std::int32_t n, std::int32_t& u) {
    // With n_old 100, n 103 and u 500, nodes 101 to 103 get ids 501 to 503 and u ends at 503. If
    // nothing was added, u and the maps are untouched.
    if (n_old < n) {
        for (std::int32_t k = 1; k <= n - n_old; ++k) {
            at(ip_node_i2u, n_old + k) = u + k;
            node_u2i_map.word(node_u2i_map.append(u + k), 1) = n_old + k;
            node_u2k_map.word(node_u2k_map.append(u + k), 1) = -1;
        }
        u += n - n_old;
    }
    Placer placer(n_old);
    each_element(kTetQuadratic, [&](const std::int32_t* row) { edge_nodes(placer, row, 3, 5, 1); });
    each_element(kHexQuadratic, [&](const std::int32_t* row) {
        edge_nodes(placer, row, 4, 9, 1);
        for (std::int32_t j = 1; j <= 6; ++j)
            face_centre(placer, row, 4, j, 20 + j);
        const double w[8] = {0.125, 0.125, 0.125, 0.125, 0.125, 0.125, 0.125, 0.125};
        // The row itself serves as the source list, because its first eight entries are the
        // corners.
        placer.place(row[26], row, w, 8, false);
    });
    each_element(kPrismQuadratic, [&](const std::int32_t* row) {
        edge_nodes(placer, row, 8, 7, 1);
        for (std::int32_t j = 1; j <= 3; ++j)
            face_centre(placer, row, 8, j, 15 + j);
    });
    each_element(kTetCubic, [&](const std::int32_t* row) {
        edge_nodes(placer, row, 5, 5, 2);
        for (std::int32_t j = 1; j <= 4; ++j)
            face_centre(placer, row, 5, j, 16 + j);
    });
    each_element(kHexCubic, [&](const std::int32_t* row) {
        edge_nodes(placer, row, 6, 9, 2);
        // Face 1 starts at local node 33 and face 6 at 53, so the faces fill 33 to 56 and the
        // interior begins at 57.
        for (std::int32_t j = 1; j <= 6; ++j)
            cubic_face(placer, row, 6, j, 29 + 4 * j);
        for (std::int32_t q = 0; q < 8; ++q) {
            double w[8];
            for (int k = 0; k < 8; ++k)
                w[k] = kInteriorWeights[q][k] / 27.0;
            placer.place(row[56 + q], row, w, 8, false);
        }
    });
    each_element(kPrismCubic, [&](const std::int32_t* row) {
        edge_nodes(placer, row, 9, 7, 2);
        for (std::int32_t j = 1; j <= 3; ++j)
            cubic_face(placer, row, 9, j, 21 + 4 * j);
        const double third[3] = {1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0};
        // The two triangular ends are local corners 1, 2, 5 and 3, 4, 6.
        const std::int32_t low[3] = {row[0], row[1], row[4]};
        const std::int32_t high[3] = {row[2], row[3], row[5]};
        placer.place(row[36], low, third, 3, true);
        placer.place(row[37], high, third, 3, true);
        // The interior pair lies at the thirds of the line between the two end centres, so those
        // must be placed first. An end centre that came with the input keeps its own position, and
        // the pair follows it.
        const std::int32_t mid[2] = {row[36], row[37]};
        constexpr double near_low[2] = {2.0 / 3.0, 1.0 / 3.0};
        constexpr double near_high[2] = {1.0 / 3.0, 2.0 / 3.0};
        placer.place(row[38], mid, near_low, 2, false);
        placer.place(row[39], mid, near_high, 2, false);
    });
    // Must come after all placing, so that the new nodes' initial positions equal their current
    // ones. It runs even when no node was added.
    const double* x = ptr(ip_node_coord);
    std::copy(x, x + 3 * static_cast<std::int64_t>(n), ptr(ip_node_ini_coord));
}

void high_order_node_flags(std::int32_t n) {
    std::int32_t* type = ptr(ip_node_type);
    std::int32_t* type2 = ptr(ip_node_type2);
    // Nodes that appear in none of the higher-order rows keep 1 in both arrays.
    std::fill(type, type + n, 1);
    std::fill(type2, type2 + n, 1);
    // Per family: node ranges (first, last, place class, node class); place class 1 leaves
    // ip_node_type as it is.
    struct Range {
        std::int32_t first, last, place, klass;
    };
    const auto mark = [&](std::int32_t t, std::initializer_list<Range> ranges) {
        each_element(t, [&](const std::int32_t* row) {
            for (const Range& r : ranges)
                for (std::int32_t k = r.first; k <= r.last; ++k) {
                    const std::int32_t node = row[k - 1];
                    if (node <= 0) continue;
                    // A corner never lowers a mark, so a node that is a corner in one family and
                    // an edge node in another stays 2 whichever comes first.
                    if (r.place != 1) type[node - 1] = r.place;
                    // Here the last family to reach a node wins, so the order of the mark calls
                    // matters: a corner shared by kTetQuadratic and kHexQuadratic gets 2, then 4.
                    type2[node - 1] = r.klass;
                }
        });
    };
    mark(kTetQuadratic, {{1, 4, 1, 2}, {5, 10, 2, 3}});
    mark(kHexQuadratic, {{1, 8, 1, 4}, {9, 20, 2, 5}, {21, 26, 3, 6}, {27, 27, 4, 13}});
    mark(kTetCubic, {{1, 4, 1, 7}, {5, 16, 2, 8}, {17, 20, 3, 9}});
    mark(kHexCubic, {{1, 8, 1, 10}, {9, 32, 2, 11}, {33, 56, 3, 12}, {57, 64, 4, 13}});
    mark(kPrismQuadratic, {{1, 6, 1, 4}, {7, 15, 2, 5}, {16, 18, 3, 6}});
    // Nodes 25 to 36 lie on the three quadrilateral faces, and 37 and 38 are the triangle centres,
    // so one range covers both.
    mark(kPrismCubic, {{1, 6, 1, 7}, {7, 24, 2, 8}, {25, 38, 3, 9}, {39, 40, 4, 13}});
}

} // namespace tervane
