/*
 * Fills the tables that describe split groups, the sets of node copies a split works on. The rows
 * of group g run from ip_split_ptr(g) up to but not including ip_split_ptr(g + 1), and
 * ip_split_n2g leads from a node back to its row and group. Coincident higher-order nodes are
 * appended as further groups whose rows hold user element ids. split_copy_setup turns such ids
 * into internal element numbers and adds types and faces. The position, opposed-face and material
 * steps read that result, so they must come after it.
 */
#include "fracture/split_setup.hpp"

#include "core/named_arrays.hpp"
#include "core/vector_tensor.hpp"
#include "model/element_accessors.hpp"
#include "model/element_connectivity.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"
#include "model/node_tables.hpp"
#include "model/parts.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace tervane {

namespace {

// Offset within one material's block of kMatParmWords parameters, counted from 1.
constexpr std::int32_t kMatSplitIncrement = 104;

// Rows and words both count from 1, so word w of row 3 sits at 2 * kWords + w. The result is a
// reference, and the set-up steps write through it.
std::int32_t& row_word(std::int32_t row, std::int32_t w) {
    return at(ip_split_list, std::int64_t{split_copy::kWords} * (row - 1) + w);
}

// The table holds two entries per node, the row at 2n - 1 and the group at 2n. A node number of 0,
// or a table too short for the node's pair, gives 0, which callers read as "in no group".
std::int32_t group_of(std::int32_t n) {
    return n > 0 && room(ip_split_n2g) >= 2 * std::int64_t{n} ? at(ip_split_n2g, 2 * std::int64_t{n})
                                                               : 0;
}

std::int32_t first_row(std::int32_t g) {
    return at(ip_split_ptr, g);
}
// One past the last row of g, which is also the first row of g + 1; an empty group has end_row
// equal to first_row.
std::int32_t end_row(std::int32_t g) {
    return at(ip_split_ptr, std::int64_t{g} + 1);
}

// Each non-zero corner of face a equals, or shares a group with, a corner of face b.
bool faces_lie_against(std::int32_t a, std::int32_t b) {
    // The test runs one way only: a corner of b may stay unmatched, so the order of the arguments
    // matters when a has a zero corner and b has four real ones.
    for (std::int32_t i = 1; i <= 4; ++i) {
        const std::int32_t x = at(ip_face_1, 6 * std::int64_t{a - 1} + i);
        if (x == 0) continue;
        const std::int32_t gx = group_of(x);
        bool found = false;
        for (std::int32_t k = 1; k <= 4 && !found; ++k) {
            const std::int32_t y = at(ip_face_1, 6 * std::int64_t{b - 1} + k);
            // Without gx > 0, two different nodes that are in no group would match, since group_of
            // gives 0 for both.
            found = y != 0 && (y == x || (gx > 0 && group_of(y) == gx));
        }
        if (!found) return false;
    }
    return true;
}

// The member's own element: the first entry of its incidence list.
bool member_element(std::int32_t n, std::int32_t& e, std::int32_t& t) {
    std::int64_t first = 0, end = 0;
    node_incidence_range(n, first, end);
    // A node without incidence leaves e and t as the caller set them, so they may be used only
    // when the result is true.
    if (end <= first) return false;
    node_incidence_entry(first, e, t);
    return true;
}

// Integration point of element (e, t) nearest to node n (set-up: nothing has moved yet).
std::int32_t nearest_point(std::int32_t e, std::int32_t t, std::int32_t n) {
    const double* x = &at(ip_node_coord, 3 * std::int64_t{n - 1} + 1);
    std::int32_t best = 1;
    double best_d = 0.0;
    for (std::int32_t q = 1; q <= element_point_count(t); ++q) {
        double p[3];
        ip_coord_(e, t, q, p);
        const double d[3] = {p[0] - x[0], p[1] - x[1], p[2] - x[2]};
        const double dd = vec_dot(d, d);
        // The first point seeds the minimum, and the strict comparison lets the lowest point
        // number win a tie.
        if (q == 1 || dd < best_d) best = q, best_d = dd;
    }
    return best;
}

} // namespace

// From each grouped corner of a solid element, compares the faces at that node with the faces at
// the other members of its group. Only pairs that are found get written, so a face without a
// partner keeps its earlier entry; readers of the table take a value below 1 as no neighbour. If
// several faces fit, the last one found stays.
void split_face_neighbours_setup() {
    std::array<std::int32_t, kNodeFaceListBound> faces{}, others{};
    std::array<std::int32_t, 8> corners{};
    for (std::int32_t t = 1; t <= 9; ++t)
        for (std::int32_t e = 1; e <= element_counts.solid[static_cast<std::size_t>(t - 1)]; ++e) {
            element_corner_nodes(e, t, corners.data());
            for (std::int32_t k = 0; k < element_corner_count(t); ++k) {
                const std::int32_t c = corners[static_cast<std::size_t>(k)];
                const std::int32_t g = group_of(c);
                if (g <= 0) continue;
                std::int32_t nf = 0;
                node_faces_bounded(c, faces.data(), kNodeFaceListBound, nf);
                for (std::int32_t i = 0; i < nf; ++i) {
                    const std::int32_t f = faces[static_cast<std::size_t>(i)];
                    for (std::int32_t r = first_row(g); r < end_row(g); ++r) {
                        const std::int32_t m = row_word(r, split_copy::kNode);
                        if (m == c) continue;
                        std::int32_t no = 0;
                        node_faces_bounded(m, others.data(), kNodeFaceListBound, no);
                        for (std::int32_t j = 0; j < no; ++j) {
                            const std::int32_t f2 = others[static_cast<std::size_t>(j)];
                            // A face that holds both c and m turns up in both lists and would
                            // otherwise be recorded as its own neighbour.
                            if (f2 == f || !faces_lie_against(f, f2)) continue;
                            // Written in both directions, because faces_lie_against may hold for
                            // (f, f2) and not for (f2, f).
                            at(ip_split_face_neigh, f) = f2;
                            at(ip_split_face_neigh, f2) = f;
                        }
                    }
                }
            }
        }
}

// Converts the rows in place: kElement goes in as a user id and comes out as an internal number. A
// second run over the same rows would take internal numbers for user ids.
void split_copy_setup() {
    std::array<std::int32_t, 6> faces{};
    for (std::int32_t g = 1; g <= split_group_count; ++g)
        for (std::int32_t r = first_row(g); r < end_row(g); ++r) {
            const std::int32_t id = row_word(r, split_copy::kElement);
            std::int32_t e = 0, t = 0, count = 0;
            element_u2i(id, e, t);
            // Cleared for each row so that a node with fewer than three faces leaves 0 in the
            // unused face words, not the faces of the row before.
            faces.fill(0);
            element_faces_with_node(row_word(r, split_copy::kNode), id, faces.data(), count);
            for (std::int32_t k = 0; k < 3; ++k)
                row_word(r, split_copy::kFaces + k) = faces[static_cast<std::size_t>(k)];
            row_word(r, split_copy::kElement) = e;
            row_word(r, split_copy::kElementType) = t;
        }
}

// Lists, for each edge, the edges that run between other copies of its two end nodes. Pass 1 only
// counts, so the caller can size ip_split_edge_neigh; pass 2 repeats the same walk and stores. The
// neighbours of edge d are entries ptr(d) to ptr(d + 1) - 1. If edge 1 has two neighbours and edge
// 2 has none, the pointers read 1, 3, 3.
void split_edge_neighbours_setup(std::int32_t& count, std::int32_t pass) {
    count = 0;
    const std::int32_t edges = edge_total;
    if (pass == 2) at(ip_split_edge_ptr, 1) = 1;
    for (std::int32_t d = 1; d <= edges; ++d) {
        const std::int32_t a = at(ip_edge_1, 6 * std::int64_t{d - 1} + 1);
        const std::int32_t b = at(ip_edge_1, 6 * std::int64_t{d - 1} + 2);
        const std::int32_t ga = group_of(a), gb = group_of(b);
        if (ga > 0 && gb > 0)
            for (std::int32_t ra = first_row(ga); ra < end_row(ga); ++ra) {
                const std::int32_t a2 = row_word(ra, split_copy::kNode);
                std::int32_t e = 0, t = 0;
                if (a2 == a || !member_element(a2, e, t)) continue;
                for (std::int32_t rb = first_row(gb); rb < end_row(gb); ++rb) {
                    const std::int32_t b2 = row_word(rb, split_copy::kNode);
                    std::int32_t e2 = 0, t2 = 0;
                    // The two copies can only bound one edge of an element if both lead to the
                    // same element, and an element number is unique only together with its type.
                    if (b2 == b || !member_element(b2, e2, t2) || e2 != e || t2 != t) continue;
                    for (std::int32_t j = 1; j <= element_edge_count(t); ++j) {
                        const std::int32_t d2 = element_edge_index(j, e, t);
                        if (d2 <= 0) continue;
                        const std::int32_t u = at(ip_edge_1, 6 * std::int64_t{d2 - 1} + 1);
                        const std::int32_t v = at(ip_edge_1, 6 * std::int64_t{d2 - 1} + 2);
                        // The copy edge may store its end nodes in the opposite order.
                        if (!((u == a2 && v == b2) || (u == b2 && v == a2))) continue;
                        ++count;
                        if (pass == 2) at(ip_split_edge_neigh, count) = d2;
                    }
                }
            }
        // Written for edges without neighbours too, as the next edge's range starts here.
        if (pass == 2) at(ip_split_edge_ptr, std::int64_t{d} + 1) = count + 1;
    }
}

// Finds each member's place in its element's node list, counted from 1, and from it the
// integration points that stand for the member. Type 1 uses point 1 throughout. For type 6 the
// second point is the place plus 56: place 8 gives 64, while place 9 would give 65 and so stores
// 0. Needs the internal element numbers and types from split_copy_setup.
void split_copy_positions_setup() {
    std::array<std::int32_t, 64> nodes{};
    for (std::int32_t g = 1; g <= split_group_count; ++g)
        for (std::int32_t r = first_row(g); r < end_row(g); ++r) {
            const std::int32_t e = row_word(r, split_copy::kElement);
            const std::int32_t t = row_word(r, split_copy::kElementType);
            if (t < 1 || t > 9) continue;
            element_nodes_(e, t, nodes.data());
            const std::int32_t m = row_word(r, split_copy::kNode);
            std::int32_t local = 0;
            for (std::int32_t k = 0; k < element_node_count(t) && local == 0; ++k)
                if (nodes[static_cast<std::size_t>(k)] == m) local = k + 1;
            // Families with fewer points than nodes (the quadratic and cubic tetrahedra and
            // pentahedra) have no point numbered after every node: such a member takes the
            // point nearest to it.
            std::int32_t point = t == 1 ? 1 : local;
            if (point > element_point_count(t)) point = nearest_point(e, t, m);
            row_word(r, split_copy::kDamagePoint) = point;
            // The second point of a cubic hexahedron exists for its corners only.
            if (t == 6) row_word(r, split_copy::kSecondPoint) = local + 56 <= 64 ? local + 56 : 0;
        }
}

// Gives the members of a group one common direction, the normalized sum of their ip_node_norm
// vectors.
void split_group_vector_average() {
    for (std::int32_t g = 1; g <= split_group_count; ++g) {
        // An empty group has no vectors, and its zero sum has no direction to normalize.
        if (end_row(g) <= first_row(g)) continue;
        double sum[3] = {0, 0, 0};
        for (std::int32_t r = first_row(g); r < end_row(g); ++r) {
            const std::int64_t n = row_word(r, split_copy::kNode);
            for (int c = 0; c < 3; ++c)
                sum[c] += at(ip_node_norm, 3 * (n - 1) + c + 1);
        }
        double length = 0;
        vec_normalize(sum, length);
        // A second loop, since the sum must be complete before the vectors it was built from are
        // overwritten.
        for (std::int32_t r = first_row(g); r < end_row(g); ++r) {
            const std::int64_t n = row_word(r, split_copy::kNode);
            for (int c = 0; c < 3; ++c)
                at(ip_node_norm, 3 * (n - 1) + c + 1) = sum[c];
        }
    }
}

// Sets kCrackFront to 1 on all rows of a group when two of its rows have external faces that point
// nearly opposite ways, and to 0 otherwise. It reads the face words, so split_copy_setup must have
// filled them.
void split_opposed_faces_setup() {
    const auto normal = [](std::int32_t f, int c) {
        return at(ip_face_norm, 3 * std::int64_t{f - 1} + c + 1);
    };
    for (std::int32_t g = 1; g <= split_group_count; ++g) {
        const std::int32_t first = first_row(g), end = end_row(g);
        std::int32_t flag = 0;
        if (end - first >= 2)
            for (std::int32_t r1 = first; r1 < end && flag == 0; ++r1)
                for (std::int32_t i = 0; i < 3; ++i) {
                    const std::int32_t f1 = row_word(r1, split_copy::kFaces + i);
                    if (f1 <= 0 || at(ip_face_ext, f1) == 0) continue;
                    // Starting at first + 1 loses no pair: the first row was already compared with
                    // the others when it was r1, and the dot product is symmetric.
                    for (std::int32_t r2 = first + 1; r2 < end; ++r2)
                        if (r2 != r1)
                            for (std::int32_t k = 0; k < 3; ++k) {
                                const std::int32_t f2 = row_word(r2, split_copy::kFaces + k);
                                if (f2 <= 0 || at(ip_face_ext, f2) == 0) continue;
                                const double dot = normal(f1, 0) * normal(f2, 0) +
                                                   normal(f1, 1) * normal(f2, 1) +
                                                   normal(f1, 2) * normal(f2, 2);
                                // For unit normals, -0.9 means an angle above about 154 degrees;
                                // exactly opposite faces give -1.
                                if (dot < -0.9) flag = 1;
                            }
                }
        for (std::int32_t r = first; r < end; ++r)
            row_word(r, split_copy::kCrackFront) = flag;
    }
}

// The element of the group's first row decides for the whole group. The value stays 1.0 for an
// empty group, a material number out of range or a parameter of 0, so a stored 0.25 is used as it
// is and a stored 0 becomes 1.0.
void split_group_material_value() {
    for (std::int32_t g = 1; g <= split_group_count; ++g) {
        double increment = 1.0;
        if (end_row(g) > first_row(g)) {
            const std::int32_t r = first_row(g);
            const std::int32_t m =
                element_mat(row_word(r, split_copy::kElement), row_word(r, split_copy::kElementType));
            if (m >= 1 && m <= material_total) {
                const double v = at(ip_mat_parm, std::int64_t{kMatParmWords} * (m - 1) + kMatSplitIncrement);
                if (v != 0.0) increment = v;
            }
        }
        at(ip_split_rdata, std::int64_t{split_group::kRealWords} * (g - 1) + split_group::kSplitIncrement) =
            increment;
    }
}

} // namespace tervane

namespace tervane {

namespace {

// Sets of coincident higher-order face nodes: per set its nodes and the user ids of the
// elements they were found in.
struct CoincidentSets {
    std::vector<std::int32_t> start{0}; // per set its first entry; sets + 1
    // Parallel arrays: element[i] belongs to node[i]. Set s covers entries start[s] to start[s +
    // 1] - 1, counted from 0.
    std::vector<std::int32_t> node, element;
};

// A material number outside 1 to material_total counts as not splitting, which also keeps the
// parameter lookup in range.
bool element_splits(std::int32_t e, std::int32_t t) {
    const std::int32_t m = element_mat(e, t);
    if (m < 1 || m > material_total) return false;
    return splits_nodes(at(ip_mat_parm, std::int64_t{kMatParmWords} * (m - 1) + 81));
}

// Takes each higher-order node of a face between splitting elements as a seed, then searches the
// elements around the face's corner groups for nodes at the same place. The result depends on the
// group tables as they stand, so both passes of the caller agree only if those tables do not
// change in between.
CoincidentSets coincident_sets_find() {
    CoincidentSets out;
    const std::int32_t nodes = node_total;
    std::vector<std::uint8_t> visited(static_cast<std::size_t>(nodes) + 1, 0);
    std::vector<std::pair<std::int32_t, std::int32_t>> around; // (element, type)
    std::array<std::int32_t, 64> list{};
    const double* x = ptr(ip_node_coord);
    for (std::int32_t f = 1; f <= face_total; ++f) {
        const std::int32_t o0 = at(ip_face_2, f), o1 = at(ip_face_2, f + 1);
        if (at(ip_face_4, f + 1) <= at(ip_face_4, f)) continue; // no higher-order nodes
        // A face with no elements does not qualify, and one element that does not split rules the
        // face out.
        bool splitting = o1 > o0;
        for (std::int32_t j = o0; j < o1 && splitting; ++j)
            splitting = element_splits(at(ip_face_3, 2 * std::int64_t{j} - 1), at(ip_face_3, 2 * std::int64_t{j}));
        if (!splitting) continue;
        around.clear();
        for (std::int32_t c = 1; c <= 4; ++c) {
            std::int32_t n = at(ip_face_1, 6 * std::int64_t{f - 1} + c);
            // A triangular face has no fourth corner and repeats its third; the duplicate check on
            // around makes the repeat harmless.
            if (n == 0) n = at(ip_face_1, 6 * std::int64_t{f - 1} + 3);
            const std::int32_t g = group_of(n);
            if (g <= 0) continue;
            for (std::int32_t r = first_row(g); r < end_row(g); ++r) {
                std::int64_t a = 0, b = 0;
                node_incidence_range(row_word(r, split_copy::kNode), a, b);
                for (std::int64_t j = a; j < b; ++j) {
                    std::int32_t e = 0, t = 0;
                    node_incidence_entry(j, e, t);
                    if (std::find(around.begin(), around.end(), std::pair{e, t}) == around.end())
                        around.emplace_back(e, t);
                }
            }
        }
        for (std::int32_t j = at(ip_face_4, f); j < at(ip_face_4, f + 1); ++j) {
            const std::int32_t seed = at(ip_face_5, j);
            if (seed <= 0 || visited[static_cast<std::size_t>(seed)]) continue;
            // Marked before the group test, so a node that already has a group is neither tried
            // again from another face nor added to a later set.
            visited[static_cast<std::size_t>(seed)] = 1;
            if (group_of(seed) > 0) continue;
            std::int32_t seed_element = 0;
            for (const auto& [e, t] : around) {
                element_nodes_(e, t, list.data());
                for (std::int32_t k = 0; k < element_node_count(t); ++k)
                    if (list[static_cast<std::size_t>(k)] == seed) seed_element = element_i2u_(e, t);
            }
            const std::size_t begin = out.node.size();
            out.node.push_back(seed);
            out.element.push_back(seed_element);
            const double* xs = x + 3 * std::int64_t{seed - 1};
            for (const auto& [e, t] : around) {
                element_nodes_(e, t, list.data());
                for (std::int32_t k = 0; k < element_node_count(t); ++k) {
                    const std::int32_t n = list[static_cast<std::size_t>(k)];
                    if (n <= 0 || n == seed || visited[static_cast<std::size_t>(n)]) continue;
                    if (at(ip_node_type, n) != at(ip_node_type, seed)) continue;
                    const double* xn = x + 3 * std::int64_t{n - 1};
                    const double d[3] = {xn[0] - xs[0], xn[1] - xs[1], xn[2] - xs[2]};
                    // Written as a negated "less than" so that a distance that is not a number is
                    // rejected as well.
                    if (!(std::sqrt(vec_dot(d, d)) < 1.0e-10)) continue;
                    visited[static_cast<std::size_t>(n)] = 1;
                    out.node.push_back(n);
                    out.element.push_back(element_i2u_(e, t));
                }
            }
            // A seed with no partner is no set and is taken back. With begin at 4 and only the
            // seed added, the size is 5, the difference is 1, and both arrays shrink to 4 again.
            if (out.node.size() - begin >= 2) {
                out.start.push_back(static_cast<std::int32_t>(out.node.size()));
            } else {
                out.node.resize(begin);
                out.element.resize(begin);
            }
        }
    }
    return out;
}

} // namespace

// Pass 1 only reports how many rows and groups will be added, so the tables can be enlarged; pass
// 2 fills them and needs that room. split_group_count is not changed here.
void split_coincident_groups_setup(std::int32_t& new_rows, std::int32_t& new_groups,
                                   std::int32_t pass) {
    // The search must finish before any row is written: once ip_split_n2g gives a seed a group,
    // the search skips it.
    const CoincidentSets sets = coincident_sets_find();
    new_groups = static_cast<std::int32_t>(sets.start.size()) - 1;
    new_rows = static_cast<std::int32_t>(sets.node.size());
    if (pass != 2) return;
    const std::int32_t groups = split_group_count;
    // New rows follow directly on the last existing group. With 5 groups ending before row 21, the
    // first new group is 6 and its rows start at 21.
    std::int32_t r = end_row(groups);
    for (std::int32_t s = 0; s < new_groups; ++s) {
        const std::int32_t g = groups + s + 1;
        for (std::int32_t i = sets.start[static_cast<std::size_t>(s)];
             i < sets.start[static_cast<std::size_t>(s) + 1]; ++i, ++r) {
            const std::int32_t n = sets.node[static_cast<std::size_t>(i)];
            for (std::int32_t w = 1; w <= split_copy::kWords; ++w)
                row_word(r, w) = 0;
            row_word(r, split_copy::kNode) = n;
            row_word(r, split_copy::kPiece) = 1;
            // Still a user id, the form split_copy_setup expects; the words left at 0, such as
            // type and faces, are for the later steps to fill.
            row_word(r, split_copy::kElement) = sets.element[static_cast<std::size_t>(i)];
            at(ip_split_n2g, 2 * std::int64_t{n} - 1) = r;
            at(ip_split_n2g, 2 * std::int64_t{n}) = g;
        }
        // r is now one past this group's last row, which closes the group and opens the next.
        at(ip_split_ptr, std::int64_t{g} + 1) = r;
        for (std::int32_t w = 1; w <= split_group::kWords; ++w)
            at(ip_split_idata, std::int64_t{split_group::kWords} * (g - 1) + w) = 0;
    }
}

} // namespace tervane
