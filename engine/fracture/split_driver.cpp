/*
 * Splits groups of node copies into pieces as cracks grow through them. A group is a run of rows,
 * one per copy, and rows with the same piece number move as one node. In mode 1, node_split_step
 * brings the row damage up to date and calls split_crack_driver, which fires pending groups
 * through row_fire, averages the motion of each piece and, if the pieces changed, separates
 * unconnected parts, renumbers and marks crack fronts for the next damage pass. The steps share
 * the buffers in work, which work_size must fit first, and report changes through
 * split_topology_changed.
 */
#include "fracture/split_run.hpp"

#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/timers.hpp"
#include "core/vector_tensor.hpp"
#include "elements/erosion.hpp"
#include "elements/node_flags.hpp"
#include "elements/solid_support.hpp"
#include "fracture/split_rows.hpp"
#include "functions/random_generator.hpp"
#include "materials/property_records.hpp"
#include "materials/regularization.hpp"
#include "model/element_accessors.hpp"
#include "model/element_connectivity.hpp"
#include "model/element_measures.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/ip_state.hpp"
#include "model/model_counts.hpp"
#include "model/part_reals.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace tervane {

using namespace split_rows;

// Cleared at the start of split_crack_driver and raised where a piece count changes; while it is 0
// the driver leaves out the reconnecting, renumbering and crack-front stages.
std::int32_t split_topology_changed = 0;

namespace {

constexpr std::int32_t kTimerSplitDamage = 48;
constexpr std::int32_t kTimerCrackOpening = 49;
constexpr std::int32_t kTimerCopyNormals = 50;
// Groups with more pieces than this keep no crack-front rows.
constexpr std::int32_t kFrontPiecesMax = 10;

// Working storage of the driver, sized to the largest group once and kept: the per-row side,
// flood-fill entries and states, and the faces of a new piece.
struct DriverWork {
    // Two buffers serve twice: faces also holds the front representatives in split_side_topology,
    // and state its next pass. Both uses end before faces_open or the flood fill needs the buffer
    // again. Entries of side count from the group's first row, entries of marks from node 1.
    std::vector<std::int32_t> side, rows, state, faces, marks;
};
DriverWork work;

bool failed(std::int32_t r) {
    return element_fail(row(r, split_copy::kElement), row(r, split_copy::kElementType)) == 1;
}

std::int32_t largest_piece(std::int32_t g) {
    // Starts at 1, so a group whose rows all have piece 0 still counts one piece.
    std::int32_t p = 1;
    for (std::int32_t r = first(g); r < end(g); ++r)
        p = std::max(p, row(r, split_copy::kPiece));
    return p;
}

std::int32_t rows_in_piece(std::int32_t g, std::int32_t p) {
    std::int32_t count = 0;
    for (std::int32_t r = first(g); r < end(g); ++r)
        count += row(r, split_copy::kPiece) == p ? 1 : 0;
    return count;
}

void node_ext_mark_group(std::int32_t g) {
    for (std::int32_t r = first(g); r < end(g); ++r)
        at(ip_node_ext, row(r, split_copy::kNode)) = 1;
}

// Merges all of from into to. That undoes a split, where only the piece number is taken back, and
// closes gaps in pieces_renumber, where to must hold no rows yet.
void move_back(std::int32_t g, std::int32_t from, std::int32_t to) {
    for (std::int32_t r = first(g); r < end(g); ++r)
        if (row(r, split_copy::kPiece) == from) row(r, split_copy::kPiece) = to;
}

bool has_face(std::int32_t r, std::int32_t f) {
    // An empty face slot and a missing partner can both be 0; without the test on f they would
    // match each other.
    return f > 0 && (row_face(r, 0) == f || row_face(r, 1) == f || row_face(r, 2) == f);
}

// The group's piece count as the largest piece of its rows (at least 1).
void pieces_recount(std::int32_t g) {
    const std::int32_t p = largest_piece(g);
    if (p != group(g, split_group::kPieces)) {
        group(g, split_group::kPieces) = p;
        split_topology_changed = 1;
    }
}

// Principal direction of the largest principal value of a symmetric tensor (xx, yy, zz, xy,
// yz, zx); its value in largest.
void major_direction(const double* s, double* d, double& largest) {
    double lambda[3], frame[9];
    sym3_principal_values(s, lambda);
    sym3_principal_directions(s, lambda, frame);
    largest = lambda[0];
    d[0] = frame[0], d[1] = frame[1], d[2] = frame[2];
}

} // namespace

// Crack plane through the most damaged neighbours of copy c in piece p.
void split_crack_plane_fit(std::int32_t g, std::int32_t p, std::int32_t c, double* d) {
    // Sums w * (I - u u^T) over the neighbour directions u. The largest principal value belongs to
    // the direction most nearly square to them all, which is the plane's normal: unit weights
    // along x and y give diagonal terms 1, 1, 2, so the normal is z.
    double a[6] = {};
    std::array<std::int32_t, 64> nodes{};
    const double* xc = node_x(c);
    for (std::int32_t r = first(g); r < end(g); ++r) {
        if (row(r, split_copy::kPiece) != p) continue;
        const std::int32_t e = row(r, split_copy::kElement), t = row(r, split_copy::kElementType);
        element_nodes_(e, t, nodes.data());
        for (std::int32_t k = 0; k < element_corner_count(t); ++k) {
            const std::int32_t rep = at(ip_split_n2m, nodes[static_cast<std::size_t>(k)]);
            // The mark holds the copy being fitted, so a neighbour shared by several elements of
            // the piece adds its weight once.
            if (rep == 0 || work.marks[static_cast<std::size_t>(rep - 1)] == c) continue;
            work.marks[static_cast<std::size_t>(rep - 1)] = c;
            const double dm = at(ip_split_ndmg, rep);
            // Squaring favours the worst damaged neighbours: a damage of 0.5 weighs 0.25 against 1
            // for a damage of 1.
            const double w = dm * dm;
            const double* x = node_x(rep);
            double u[3] = {x[0] - xc[0], x[1] - xc[1], x[2] - xc[2]};
            double length = 0.0;
            vec_normalize(u, length);
            const double uu = vec_dot(u, u);
            a[0] += w * (uu - u[0] * u[0]);
            a[1] += w * (uu - u[1] * u[1]);
            a[2] += w * (uu - u[2] * u[2]);
            a[3] -= w * u[0] * u[1];
            a[4] -= w * u[1] * u[2];
            a[5] -= w * u[2] * u[0];
        }
    }
    double largest = 0.0;
    major_direction(a, d, largest);
}

// A direction within a cone of half-angle alpha about the unit vector n.
void split_random_direction(const double* n, double alpha, double* out) {
    double t1[3];
    // Picks a component of n that cannot be near zero, so t1 has a length to normalise. If neither
    // of the first two exceeds 0.5, the third has a square of at least 1 - 0.25 - 0.25 = 0.5, thus
    // a size of at least 0.7.
    if (std::fabs(n[0]) > 0.5)
        t1[0] = n[1], t1[1] = -n[0], t1[2] = 0.0;
    else if (std::fabs(n[1]) > 0.5)
        t1[0] = 0.0, t1[1] = n[2], t1[2] = -n[1];
    else
        t1[0] = -n[2], t1[1] = 0.0, t1[2] = n[0];
    double length = 0.0;
    vec_normalize(t1, length);
    double t2[3];
    vec_cross(n, t1, t2);
    // The order of the two draws matters for repeatable runs. Theta is linear in its draw, so
    // evenly spread draws gather the directions toward n instead of covering the cone evenly.
    const double phi = 6.2832 * static_cast<double>(random_draw_single());
    const double theta = alpha * static_cast<double>(random_draw_single());
    for (int k = 0; k < 3; ++k)
        out[k] = std::sin(theta) * (std::sin(phi) * t2[k] + std::cos(phi) * t1[k]) +
                 std::cos(theta) * n[k];
}

// Sides of the group's rows from the existing crack front (crack-front rule); false when the
// front does not reach every row.
bool split_side_topology(std::int32_t g, const double* d, std::int32_t k_node, std::int32_t p) {
    // Works in three stages: collect the front nodes on the open faces of piece p, give a side to
    // rows whose closed faces touch one of them, then spread the sides through closed faces. Every
    // row of the group needs a side in the end, not just those of p; otherwise row_fire divides by
    // position.
    const std::int32_t r0 = first(g), r1 = end(g);
    std::fill(work.side.begin(), work.side.begin() + (r1 - r0), 0);
    const std::int32_t K = at(ip_split_n2m, k_node);
    std::vector<std::int32_t>& set = work.faces; // representatives on the open front
    set.clear();
    for (std::int32_t r = r0; r < r1; ++r) {
        if (row(r, split_copy::kPiece) != p) continue;
        for (std::int32_t i = 0; i < 3; ++i) {
            const std::int32_t f = row_face(r, i);
            if (f <= 0 || at(ip_face_ext, f) == 0 || at(ip_split_face_neigh, f) <= 0) continue;
            for (std::int32_t c = 1; c <= 4; ++c) {
                const std::int32_t q = face_corner(f, c);
                if (q <= 0) continue;
                const std::int32_t rep = at(ip_split_n2m, q);
                const std::int32_t qr = node_row(q);
                // The split node itself is left out because the rows' faces meet there; with it in
                // the set, every closed face would seem to touch the front.
                if (rep == K || qr <= 0 || row(qr, split_copy::kCrackFront) != 1) continue;
                if (std::find(set.begin(), set.end(), rep) == set.end()) set.push_back(rep);
            }
        }
    }
    const double* xk = node_x(k_node);
    bool any = false;
    for (std::int32_t r = r0; r < r1; ++r) {
        if (row(r, split_copy::kPiece) != p) continue;
        double e[3];
        element_center(row(r, split_copy::kElement), row(r, split_copy::kElementType), e);
        for (std::int32_t i = 0; i < 3 && work.side[static_cast<std::size_t>(r - r0)] == 0; ++i) {
            const std::int32_t f = row_face(r, i);
            if (f <= 0 || at(ip_face_ext, f) != 0 || at(ip_split_face_neigh, f) <= 0) continue;
            for (std::int32_t c = 1; c <= 4; ++c) {
                const std::int32_t q = face_corner(f, c);
                if (q <= 0 || std::find(set.begin(), set.end(), at(ip_split_n2m, q)) == set.end())
                    continue;
                const double v[3] = {e[0] - xk[0], e[1] - xk[1], e[2] - xk[2]};
                // Side 1 is ahead of the plane through the split node with normal d; an element
                // centre exactly on the plane goes to side 2.
                work.side[static_cast<std::size_t>(r - r0)] = vec_dot(v, d) > 0.0 ? 1 : 2;
                any = true;
                break;
            }
        }
    }
    if (!any) return false;
    const auto all_sided = [&] {
        for (std::int32_t r = r0; r < r1; ++r)
            if (work.side[static_cast<std::size_t>(r - r0)] == 0) return false;
        return true;
    };
    if (all_sided()) return true;
    std::vector<std::int32_t>& next = work.state;
    // Reads side and writes next, so sides advance one closed face per pass; a row further than
    // six steps from a sided one makes the rule give up. Where two sides reach a row in the same
    // pass, the later writer wins.
    for (std::int32_t pass = 0; pass < 6; ++pass) {
        std::copy(work.side.begin(), work.side.begin() + (r1 - r0), next.begin());
        for (std::int32_t r = r0; r < r1; ++r) {
            const std::int32_t s = work.side[static_cast<std::size_t>(r - r0)];
            if (s == 0) continue;
            for (std::int32_t i = 0; i < 3; ++i) {
                const std::int32_t f = row_face(r, i);
                if (f <= 0 || at(ip_face_ext, f) != 0) continue;
                const std::int32_t m = at(ip_split_face_neigh, f);
                if (m <= 0 || at(ip_face_ext, m) != 0) continue;
                for (std::int32_t j = r0; j < r1; ++j)
                    if (work.side[static_cast<std::size_t>(j - r0)] == 0 && has_face(j, m))
                        next[static_cast<std::size_t>(j - r0)] = s;
            }
        }
        std::copy(next.begin(), next.begin() + (r1 - r0), work.side.begin());
        if (all_sided()) return true;
    }
    return false;
}

// Higher-order nodes of an opened face next to the group's corner join the new piece.
void split_face_order_nodes(std::int32_t g, std::int32_t f, const std::vector<std::int32_t>& listed) {
    // Indexed by face kind, then by the face corner that is the split node. Entries are places in
    // the face, counted from 1, of the higher-order nodes next to that corner, and 0 ends a short
    // list: kind 3 at corner 1 gives places 4 and 6.
    static constexpr std::int32_t kNext[7][4][8] = {
        {}, {}, {},
        {{4, 6}, {4, 5}, {5, 6}},
        {{5, 8, 9}, {5, 6, 9}, {6, 7, 9}, {7, 8, 9}},
        {{4, 5, 8, 9, 10}, {4, 5, 6, 7, 10}, {6, 7, 8, 9, 10}},
        {{5, 6, 11, 12, 13, 14, 15, 16}, {5, 6, 7, 8, 13, 14, 15, 16},
         {7, 8, 9, 10, 13, 14, 15, 16}, {9, 10, 11, 12, 13, 14, 15, 16}}};
    const std::int32_t kind = face_kind(f);
    if (kind < 3 || kind > 6) return;
    std::int32_t local[kFaceNodesMax] = {};
    face_nodes(f, local);
    const std::int32_t corners = kind % 2 == 1 ? 3 : 4;
    std::int32_t corner = 0;
    for (std::int32_t r = first(g); r < end(g) && corner == 0; ++r)
        for (std::int32_t c = 0; c < corners; ++c)
            if (local[c] == row(r, split_copy::kNode)) {
                corner = c + 1;
                break;
            }
    if (corner == 0) return;
    for (std::int32_t j : kNext[kind][corner - 1]) {
        if (j == 0) break;
        const std::int32_t n = local[j - 1];
        const std::int32_t h = n > 0 ? node_group(n) : 0;
        if (h <= 0) continue;
        // The count of h is not raised here, so the other faces of this opening find the same
        // number and fill the same piece. The recount in stage E picks the new number up.
        const std::int32_t newp = group(h, split_group::kPieces) + 1;
        row(node_row(n), split_copy::kPiece) = newp;
        if (group(h, split_group::kPieces) == 1) group(h, split_group::kHasSplit) = 1;
        node_ext_mark_group(h);
        // Copies in h that hold a face of the new piece must follow, or elements on the same side
        // of the crack would part at this node.
        for (std::int32_t r = first(h); r < end(h); ++r)
            for (std::int32_t lf : listed)
                if (has_face(r, lf)) row(r, split_copy::kPiece) = newp;
    }
}

namespace {

// Rows of piece p of group g into work.rows; their count.
std::int32_t piece_rows(std::int32_t g, std::int32_t p) {
    std::int32_t n = 0;
    for (std::int32_t r = first(g); r < end(g); ++r)
        if (row(r, split_copy::kPiece) == p) work.rows[static_cast<std::size_t>(n++)] = r;
    return n;
}

// Called for each face as it turns from closed to open, so a crack adds the areas of both its
// sides, each to its own part.
void add_crack_area(std::int32_t f) {
    std::int32_t part = 0;
    face_part(f, part);
    if (part > 0) part_reals(part)[PartReal::crack_area] += at(ip_face_area, f);
}

// Opens the faces of the new piece q that lie against a face outside it.
void faces_open(std::int32_t g, std::int32_t q) {
    std::vector<std::int32_t>& listed = work.faces;
    listed.clear();
    for (std::int32_t r = first(g); r < end(g); ++r)
        if (row(r, split_copy::kPiece) == q)
            for (std::int32_t i = 0; i < 3; ++i)
                if (row_face(r, i) > 0) listed.push_back(row_face(r, i));
    const auto open = [&](std::int32_t f) {
        if (at(ip_node_free, face_corner(f, 1)) == 1) return;
        // Area and contact update count only on the change from closed to open, so a face met
        // again, for instance from its partner's side, is not added twice.
        if (at(ip_face_ext, f) == 0) {
            contact_update_request = 1;
            add_crack_area(f);
        }
        at(ip_face_ext, f) = 1;
        ++surface_flags_version;
        split_face_order_nodes(g, f, listed);
    };
    const std::size_t count = listed.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t f = listed[i];
        const std::int32_t m = at(ip_split_face_neigh, f);
        // A partner in the same list lies inside the new piece, so that face holds together and
        // stays closed.
        if (m <= 0 || std::find(listed.begin(), listed.begin() + std::ptrdiff_t(count), m) !=
                          listed.begin() + std::ptrdiff_t(count))
            continue;
        open(f);
        const std::int32_t m2 = at(ip_split_face_neigh, f);
        if (m2 > 0) open(m2);
    }
}

// Crack normal of piece p by the group's rule; false when the rule gives no direction.
void crack_normal(std::int32_t g, std::int32_t p, std::int32_t kind, bool by_damage,
                  std::int32_t k_node, double* d) {
    // The rows must still have piece p when this runs, so row_fire calls it before moving any.
    // Kind 2 takes the direction of one row, the most stretched; the other kinds add up the
    // principal stress vectors of the whole piece.
    d[0] = d[1] = d[2] = 0.0;
    if (kind == 2) {
        double best = 0.0;
        bool any = false;
        for (std::int32_t r = first(g); r < end(g); ++r) {
            if (row(r, split_copy::kPiece) != p) continue;
            double F[9];
            ip_fmat(row(r, split_copy::kElement), row(r, split_copy::kElementType),
                    std::max(1, row(r, split_copy::kDamagePoint)), F);
            // B = F F^T, F stored column by column.
            const auto f = [&](int i, int j) { return F[3 * j + i]; };
            const auto b = [&](int i, int j) {
                return f(i, 0) * f(j, 0) + f(i, 1) * f(j, 1) + f(i, 2) * f(j, 2);
            };
            // The principal values of B are squared stretches, so a stretch of 1.2 enters as 1.44
            // and the row with the largest stretch decides.
            const double B[6] = {b(0, 0), b(1, 1), b(2, 2), b(0, 1), b(1, 2), b(2, 0)};
            double dir[3], value = 0.0;
            major_direction(B, dir, value);
            if (!any || value > best) {
                best = value, any = true;
                d[0] = dir[0], d[1] = dir[1], d[2] = dir[2];
            }
        }
    } else {
        // Stress based (3), mixed (4), and glass (5): glass fails by its largest principal
        // stress alone, so its cracks open across that stress as the stress-based rule has it.
        double S[3] = {}, mean[6] = {};
        std::int32_t count = 0;
        for (std::int32_t r = first(g); r < end(g); ++r) {
            if (row(r, split_copy::kPiece) != p) continue;
            double s[6] = {}, lambda[3], frame[9];
            ip_stress_global(row(r, split_copy::kElement), row(r, split_copy::kElementType),
                             std::max(1, row(r, split_copy::kDamagePoint)), s);
            for (int k = 0; k < 6; ++k)
                mean[k] += s[k];
            ++count;
            sym3_principal_values(s, lambda);
            sym3_principal_directions(s, lambda, frame);
            // frame: e1 largest, e2 smallest, e3 middle; lambda in the same order.
            int pick = 2;
            // With a clear largest value pick is 0. If the first and third are equal the choice
            // falls to 2, whose vector belongs to the same value.
            if (lambda[0] > lambda[1] && lambda[0] > lambda[2])
                pick = 0;
            else if (lambda[1] > lambda[2])
                pick = 1;
            const double t[3] = {lambda[pick] * frame[3 * pick], lambda[pick] * frame[3 * pick + 1],
                                 lambda[pick] * frame[3 * pick + 2]};
            // A principal direction has no sign of its own. Turning each vector toward the running
            // sum keeps them from cancelling: (3, 0, 0) and (-2, 0, 0) add to 5 along x, not 1.
            const double sign = vec_dot(t, S) < 0.0 ? -1.0 : 1.0;
            for (int k = 0; k < 3; ++k)
                S[k] += sign * t[k];
        }
        d[0] = S[0], d[1] = S[1], d[2] = S[2];
        if (kind == 4 && count > 0 && by_damage) {
            for (double& v : mean)
                v /= count;
            double lambda[3];
            sym3_principal_values(mean, lambda);
            // Near a zero Lode parameter the mixed rule drops the summed stress vector and takes
            // the plane fitted through the damaged neighbours; a split set off by tip damage keeps
            // the stress direction.
            if (std::fabs(lode_parameter(lambda)) < 0.2) split_crack_plane_fit(g, p, k_node, d);
        }
    }
    double length = 0.0;
    vec_normalize(d, length);
    // Tilts the normal by up to 0.5 radian, about 29 degrees.
    if (group(g, split_group::kRandomDirection) == 1) {
        const double n[3] = {d[0], d[1], d[2]};
        split_random_direction(n, 0.5, d);
    }
}

// One firing row k of group g: moves a side of its piece into a new piece and opens faces.
void row_fire(std::int32_t g, std::int32_t k, std::int32_t kind_signed) {
    const std::int32_t kind = std::abs(kind_signed);
    const std::int32_t pieces = group(g, split_group::kPieces);
    const std::int32_t k_node = row(k, split_copy::kNode);
    // Each split by damage raises the level and with it the next threshold: with an increment of
    // 0.5, level 0 fires at 1, level 1 at 1.5 and level 2 at 2. Kind 3 with two or more pieces
    // counts as level 4 at least, which is 3 here. Tip damage has the fixed threshold 1 and leaves
    // the level alone.
    std::int32_t c = row(k, split_copy::kSplitLevel);
    if (pieces >= 2 && kind == 3) c = std::max(c, 4);
    const double increment = group_real(g, split_group::kSplitIncrement);
    double& tip = at(ip_split_ct_dmg, k_node);
    const double D = at(ip_split_dmg, 2 * std::int64_t{k} - 1);
    std::int32_t level_step = 0;
    if (tip >= 1.0)
        level_step = 0;
    else if (D >= 1.0 + c * increment)
        level_step = 1;
    else
        return;
    // Kept in a variable because tip is a reference that the reset below sets to 0.
    const bool by_tip = level_step == 0;
    const std::int32_t P = row(k, split_copy::kPiece);
    bool other = false;
    // The row gives way to a worse one in its piece. By damage, just the rows after k are
    // compared, since the earlier ones had their turn in the driver's loop. A piece with no second
    // row cannot be divided.
    for (std::int32_t r = first(g); r < end(g); ++r) {
        if (r == k || row(r, split_copy::kPiece) != P) continue;
        other = true;
        const std::int32_t n = row(r, split_copy::kNode);
        if (by_tip && at(ip_split_ct_dmg, n) > tip) return;
        if (!by_tip && r > k && at(ip_split_dmg, 2 * std::int64_t{r} - 1) > D) return;
    }
    if (!other) return;
    // Clearing the tip damage of the whole piece stops its other rows from firing for the same tip
    // in this pass.
    if (by_tip)
        for (std::int32_t r = first(g); r < end(g); ++r)
            if (row(r, split_copy::kPiece) == P) at(ip_split_ct_dmg, row(r, split_copy::kNode)) = 0.0;
    if (group(g, split_group::kPieces) <= 1) group(g, split_group::kHasSplit) = 1;
    if (pieces + 1 > kSplitPiecesMax) split_pieces_overflow(g);
    double d[3];
    crack_normal(g, P, kind, !by_tip, k_node, d);

    const std::int32_t q = pieces + 1;
    const std::int32_t r0 = first(g), r1 = end(g);
    // The row furthest along the crack direction seeds the division of the new piece too.
    std::int32_t second_seed = 0;
    bool sided = false;
    // On a crack front the sides follow the existing crack; elsewhere, or if the front does not
    // reach all rows, they follow the position of each row's point.
    if (row(k, split_copy::kCrackFront) == 1 && split_side_topology(g, d, k_node, P)) {
        sided = true;
        node_ext_mark_group(g);
        const std::int32_t side = work.side[static_cast<std::size_t>(k - r0)];
        for (std::int32_t r = r0; r < r1; ++r)
            if (work.side[static_cast<std::size_t>(r - r0)] == side) {
                row(r, split_copy::kPiece) = q;
                row(r, split_copy::kSplitLevel) += level_step;
            }
    }
    if (!sided) {
        double best = 0.0;
        for (std::int32_t r = r0; r < r1; ++r) {
            if (row(r, split_copy::kPiece) != P) continue;
            for (std::int32_t i = 0; i < 3; ++i) {
                const std::int32_t f = row_face(r, i);
                if (f <= 0 || at(ip_split_face_neigh, f) <= 0) continue;
                double n[3];
                face_diagonal_normal(f, n);
                best = std::max(best, std::fabs(vec_dot(n, d)));
            }
        }
        // Gives up when no face with a partner is turned far enough toward d; no row has changed
        // piece yet. With unit normals, 0.15 is an angle of about 81 degrees between normal and d,
        // and 0.3 about 73. Kind 4 has its limit only at level 1.
        if (kind == 4 ? (best < 0.3 && row(k, split_copy::kSplitLevel) == 1) : best < 0.15) return;
        const double* xk = node_x(k_node);
        double low = 2.0, high = -2.0;
        std::int32_t low_row = 0, high_row = 0;
        bool moved = false, all_moved = true;
        for (std::int32_t r = r0; r < r1; ++r) {
            if (row(r, split_copy::kPiece) != P || failed(r)) continue;
            double x[3];
            ip_coord_(row(r, split_copy::kElement), row(r, split_copy::kElementType),
                      std::max(1, row(r, split_copy::kDamagePoint)), x);
            double v[3] = {x[0] - xk[0], x[1] - xk[1], x[2] - xk[2]};
            double length = 0.0;
            vec_normalize(v, length);
            const double s = vec_dot(v, d);
            if (s < low) low = s, low_row = r;
            if (s > high) high = s, high_row = r;
            if (s < 0.0) {
                row(r, split_copy::kPiece) = q;
                moved = true;
            }
            row(r, split_copy::kSplitLevel) += level_step;
            at(ip_node_ext, row(r, split_copy::kNode)) = 1;
        }
        for (std::int32_t r = r0; r < r1; ++r)
            all_moved = all_moved && row(r, split_copy::kPiece) == q;
        // With no row behind the plane, the lowest one is moved all the same, so that the new
        // piece is not empty: for cosines 0.2 and 0.7 the row at 0.2 goes.
        if (!moved && low_row > 0) row(low_row, split_copy::kPiece) = q;
        if (all_moved && high_row > 0) row(high_row, split_copy::kPiece) = P;
        second_seed = high_row;
    }
    // A crack between two materials stays closed where the group forbids it.
    if (kind_signed < 0) {
        // One face between different materials cancels the whole split. This happens before the
        // piece count and the change flags are written, so handing back the rows is enough to
        // restore the pieces.
        for (std::int32_t a = r0; a < r1; ++a) {
            if (row(a, split_copy::kPiece) != P) continue;
            const std::int32_t ma = element_mat(row(a, split_copy::kElement), row(a, split_copy::kElementType));
            for (std::int32_t b = r0; b < r1; ++b) {
                if (row(b, split_copy::kPiece) != q) continue;
                if (element_mat(row(b, split_copy::kElement), row(b, split_copy::kElementType)) == ma)
                    continue;
                for (std::int32_t i = 0; i < 3; ++i) {
                    const std::int32_t f = row_face(a, i);
                    if (f > 0 && has_face(b, at(ip_split_face_neigh, f))) {
                        move_back(g, q, P);
                        return;
                    }
                }
            }
        }
    }
    split_topology_changed = 1;
    mesh_changed = 1;
    group(g, split_group::kPieces) = q;
    std::int32_t reject = 0;
    split_piece_divide(k, r0, r1 - 1, second_seed, P, q, row(k, split_copy::kCrackFront), d,
                       reject);
    if (reject == 1) {
        // The group's count stays at q for now; the recount in stage E brings it back to the
        // largest number in use.
        move_back(g, q, P);
        return;
    }
    split_pieces_connect(k_node, P, q, r0, r1 - 1);
    faces_open(g, q);
}

// Copies of each piece move as one node: one acceleration from the summed force and mass, one
// velocity from the summed momentum.
void pieces_move_together(const double* mass) {
    double* force = ptr(ip_node_force);
    double* acc = ptr(ip_node_acc);
    double* v = ptr(ip_node_velo);
    const std::int32_t* free_flag = ptr(ip_node_free);
    const bool ties = room(ip_merge_n2f) >= node_total && room(ip_merge_type) >= node_total;
    for (std::int32_t g = 1; g <= split_group_count; ++g) {
        const std::int32_t pieces = group(g, split_group::kPieces);
        const std::int32_t r0 = first(g), r1 = end(g);
        // With as many pieces as rows there is nothing left to average.
        if (pieces <= 0 || pieces == r1 - r0) continue;
        for (std::int32_t p = 1; p <= pieces; ++p) {
            double M = 0.0, F[3] = {}, Q[3] = {}, Ft[3] = {}, Mt = 0.0;
            std::int32_t T = 0;
            for (std::int32_t r = r0; r < r1; ++r) {
                if (row(r, split_copy::kPiece) != p) continue;
                const std::int64_t n = row(r, split_copy::kNode) - 1;
                const std::int32_t tie = ties ? at(ip_merge_n2f, n + 1) : 0;
                const bool tied = tie >= 1 && at(ip_merge_type, n + 1) == 1;
                if (free_flag[n] != 1) {
                    M += mass[n];
                    for (int c = 0; c < 3; ++c)
                        F[c] += force[3 * n + c], Q[c] += mass[n] * v[3 * n + c];
                }
                // Tied copies have their force in the tie record instead of the nodal array, and
                // one of them, T, later gives its place and velocity to the whole piece.
                if (tied) {
                    Mt += mass[n];
                    T = static_cast<std::int32_t>(n + 1);
                    for (int c = 0; c < 3; ++c)
                        Ft[c] += at(ip_merge_rfail, 20 * std::int64_t{tie - 1} + 10 + c);
                } else {
                    for (int c = 0; c < 3; ++c)
                        Ft[c] += force[3 * n + c];
                }
            }
            if (T > 0) {
                // Tied copies share the total by mass: masses 1 and 3 take 2 and 6 of a force of
                // 8. Untied copies end with no force or acceleration of their own and just follow
                // T.
                for (std::int32_t r = r0; r < r1; ++r) {
                    if (row(r, split_copy::kPiece) != p) continue;
                    const std::int64_t n = row(r, split_copy::kNode) - 1;
                    for (int c = 0; c < 3; ++c) {
                        at(ip_node_coord, 3 * n + c + 1) = at(ip_node_coord, 3 * std::int64_t{T - 1} + c + 1);
                        v[3 * n + c] = v[3 * std::int64_t{T - 1} + c];
                    }
                    const std::int32_t tie = at(ip_merge_n2f, n + 1);
                    if (tie >= 1 && at(ip_merge_type, n + 1) == 1) {
                        for (int c = 0; c < 3; ++c)
                            at(ip_merge_rfail, 20 * std::int64_t{tie - 1} + 10 + c) =
                                Mt > 0.0 ? mass[n] / Mt * Ft[c] : 0.0;
                    } else {
                        for (int c = 0; c < 3; ++c)
                            acc[3 * n + c] = force[3 * n + c] = 0.0;
                    }
                }
                continue;
            }
            // Copies without mass cannot share out a force.
            if (!(M > 0.0)) continue;
            // The sums are complete before anything is written. Masses 1 and 3 with a total force
            // of 8 get the acceleration 2 and the forces 2 and 6, so force = mass * acceleration
            // holds for each copy; a total momentum of 4 gives both the velocity 1.
            for (std::int32_t r = r0; r < r1; ++r) {
                if (row(r, split_copy::kPiece) != p) continue;
                const std::int64_t n = row(r, split_copy::kNode) - 1;
                if (free_flag[n] == 1) continue;
                for (int c = 0; c < 3; ++c) {
                    acc[3 * n + c] = F[c] / M;
                    force[3 * n + c] = mass[n] * F[c] / M;
                    v[3 * n + c] = Q[c] / M;
                }
            }
        }
    }
    // Rows of failed elements leave their pieces only after the motion above, and piece 0 keeps
    // them out of the loops that count pieces from 1.
    if (split_update_request == 0) return;
    split_update_request = 0;
    for (std::int32_t g = 1; g <= split_group_count; ++g)
        for (std::int32_t r = first(g); r < end(g); ++r)
            if (failed(r)) row(r, split_copy::kPiece) = 0;
}

// Pieces that the openings left in two unconnected parts are split again.
void pieces_reconnect() {
    const std::int32_t* map = ptr(ip_split_face_neigh);
    const std::int32_t* ext = ptr(ip_face_ext);
    for (std::int32_t g = 1; g <= split_group_count; ++g) {
        if (group(g, split_group::kPieces) <= 0) continue;
        // The bound is read again each time, so a piece made here is checked in its turn: of three
        // loose parts, one stays in piece 1, two go to piece 2, and piece 2 then gives up one to
        // piece 3.
        for (std::int32_t p = 1; p <= group(g, split_group::kPieces); ++p) {
            const std::int32_t n = piece_rows(g, p);
            if (n < 2) continue;
            split_side_flood_fill(map, 0, 0, ext, work.rows.data(), work.state.data(), n);
            const std::int32_t q = group(g, split_group::kPieces) + 1;
            bool any = false;
            for (std::int32_t i = 0; i < n; ++i) {
                const std::int32_t r = work.rows[static_cast<std::size_t>(i)];
                if (work.state[static_cast<std::size_t>(i)] == 3 || failed(r)) continue;
                row(r, split_copy::kPiece) = q;
                any = true;
            }
            if (!any) continue;
            if (q > kSplitPiecesMax) split_pieces_overflow(g);
            node_ext_mark_group(g);
            group(g, split_group::kPieces) = q;
            split_topology_changed = 1;
            mesh_changed = 1;
            if (q == 2) group(g, split_group::kHasSplit) = 1;
        }
    }
}

// Piece numbers in use become 1, 2, ... in their order; piece 0 stays.
void pieces_renumber() {
    for (std::int32_t g = 1; g <= split_group_count; ++g) {
        const std::int32_t old = group(g, split_group::kPieces);
        std::int32_t largest = 0;
        for (std::int32_t r = first(g); r < end(g); ++r)
            largest = std::max(largest, row(r, split_copy::kPiece));
        std::int32_t next = 0;
        // Going upward, next never passes p, so the target number is free when rows move to it: 1,
        // 3, 4 become 1, 2, 3.
        for (std::int32_t p = 1; p <= largest; ++p) {
            if (rows_in_piece(g, p) == 0) continue;
            ++next;
            if (next != p) move_back(g, p, next);
        }
        if (old == 1 && next == 2) group(g, split_group::kHasSplit) = 1;
        if (next != old) {
            group(g, split_group::kPieces) = next;
            split_topology_changed = 1;
        }
    }
}

// Rows of a piece lie on the crack front when one of them has an open face against a copy of
// the same piece.
void crack_front_update() {
    for (std::int32_t g = 1; g <= split_group_count; ++g)
        for (std::int32_t r = first(g); r < end(g); ++r)
            row(r, split_copy::kCrackFront) = 0;
    std::array<std::int32_t, kFrontPiecesMax + 1> front{};
    for (std::int32_t g = 1; g <= split_group_count; ++g) {
        const std::int32_t pieces = group(g, split_group::kPieces);
        if (pieces > kFrontPiecesMax) continue;
        front.fill(0);
        for (std::int32_t r = first(g); r < end(g); ++r) {
            const std::int32_t p = row(r, split_copy::kPiece);
            if (p <= 0 || p > kFrontPiecesMax) continue;
            for (std::int32_t i = 0; i < 3; ++i) {
                const std::int32_t f = row_face(r, i);
                if (f == 0) break;
                const std::int32_t m = at(ip_split_face_neigh, f);
                if (at(ip_face_ext, f) == 0 || m <= 0) continue;
                bool counts = false;
                // An open face whose partner lies on another row of the same piece means the crack
                // ends inside this piece, so its rows are at the tip.
                for (std::int32_t j = first(g); j < end(g) && !counts; ++j)
                    counts = j != r && row(j, split_copy::kPiece) == p && has_face(j, m);
                if (counts) {
                    front[static_cast<std::size_t>(p)] = 1;
                    break;
                }
            }
        }
        for (std::int32_t r = first(g); r < end(g); ++r) {
            const std::int32_t p = row(r, split_copy::kPiece);
            if (p <= 0 || p > kFrontPiecesMax) continue;
            // A piece away from any front loses its tip damage, so that a front reaching it later
            // starts from zero.
            if (front[static_cast<std::size_t>(p)] == 1)
                row(r, split_copy::kCrackFront) = 1;
            else
                at(ip_split_ct_dmg, row(r, split_copy::kNode)) = 0.0;
        }
    }
}

void work_size() {
    // Runs at each driver call and only grows the buffers; the functions that use them index
    // without a check. A row has up to three faces, hence the reserve of three per row.
    std::int32_t widest = 1;
    for (std::int32_t g = 1; g <= split_group_count; ++g)
        widest = std::max(widest, end(g) - first(g));
    const auto fit = [](std::vector<std::int32_t>& v, std::size_t n) {
        if (v.size() < n) v.resize(n);
    };
    fit(work.side, static_cast<std::size_t>(widest));
    fit(work.rows, static_cast<std::size_t>(widest));
    fit(work.state, static_cast<std::size_t>(widest));
    work.faces.reserve(3 * static_cast<std::size_t>(widest));
    fit(work.marks, static_cast<std::size_t>(node_total));
}

} // namespace

void split_crack_driver(const double* mass) {
    if (split_group_count <= 0) return;
    work_size();
    // A: piece counts from the rows.
    split_topology_changed = 0;
    for (std::int32_t g = 1; g <= split_group_count; ++g)
        pieces_recount(g);
    // B: mean damage per piece for the mixed crack direction.
    if (mixed_crack_switch != 0)
        for (std::int32_t g = 1; g <= split_group_count; ++g)
            for (std::int32_t p = 1; p <= group(g, split_group::kPieces); ++p) {
                double sum = 0.0;
                std::int32_t count = 0;
                for (std::int32_t r = first(g); r < end(g); ++r)
                    if (row(r, split_copy::kPiece) == p)
                        sum += at(ip_split_dmg, 2 * std::int64_t{r} - 1), ++count;
                const double mean = sum / std::max(count, 1);
                for (std::int32_t r = first(g); r < end(g); ++r)
                    if (row(r, split_copy::kPiece) == p) at(ip_split_ndmg, row(r, split_copy::kNode)) = mean;
            }
    // C: a continued run starts from levels that match the damage it carries.
    if (at_start_time())
        for (std::int32_t g = 1; g <= split_group_count; ++g) {
            if (end(g) - first(g) == group(g, split_group::kPieces) ||
                std::abs(group(g, split_group::kKind)) < 2)
                continue;
            double largest = 0.0;
            for (std::int32_t r = first(g); r < end(g); ++r)
                largest = std::max(largest, at(ip_split_dmg, 2 * std::int64_t{r} - 1));
            // Cutting to a whole number gives the level: damage 2.7 gives 2, and with an increment
            // of 1 the next split comes at 3.
            for (std::int32_t r = first(g); r < end(g); ++r)
                row(r, split_copy::kSplitLevel) = static_cast<std::int32_t>(largest);
        }
    // D: pending groups fire row by row.
    for (std::int32_t g = 1; g <= split_group_count; ++g) {
        const std::int32_t kind = group(g, split_group::kKind);
        if (group(g, split_group::kPending) != 1 || std::abs(kind) < 2 ||
            end(g) - first(g) == group(g, split_group::kPieces))
            continue;
        for (std::int32_t k = first(g); k < end(g); ++k)
            if (!failed(k)) row_fire(g, k, kind);
    }
    // E: the copies of each piece move as one node.
    for (std::int32_t g = 1; g <= split_group_count; ++g)
        pieces_recount(g);
    // The recount must come first: split_face_order_nodes can put rows of neighbouring groups into
    // pieces that their count does not cover yet, and this call loops only up to the count.
    pieces_move_together(mass);
    if (split_topology_changed == 0) return;
    // The order counts: reconnecting adds pieces, renumbering closes the gaps, and the front
    // marks, which leave out piece numbers above a limit, are set on the final numbers.
    pieces_reconnect();  // F
    pieces_renumber();   // G
    crack_front_update(); // H, I
}

void node_split_step(std::int32_t mode) {
    if (split_group_count <= 0) return;
    if (mode == 1) {
        timer_start_(kTimerSplitDamage);
        regularization_strain_extremes();
        // The damage pass reads the crack-front marks left by the last driver call and sets the
        // pending flags that the driver call below acts on.
        split_damage_accumulate();
        timer_stop_(kTimerSplitDamage);
        timer_start_(kTimerCrackOpening);
        split_crack_driver(ptr(ip_node_mass));
        timer_stop_(kTimerCrackOpening);
    } else if (mode == 2) {
        timer_start_(kTimerCopyNormals);
        split_copy_normals();
        timer_stop_(kTimerCopyNormals);
    }
}

void split_run_reset() {
    split_topology_changed = 0;
    split_cohesive_switch = 0;
    // Fresh buffers drop the marks of the old run, whose node numbers mean nothing in the next;
    // work_size builds them again.
    work = DriverWork{};
}

} // namespace tervane
