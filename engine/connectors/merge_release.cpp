// Two set-up steps after the tie building: the release of one side of two faces tied to each
// other, and the tributary areas of the tied slave nodes with the merged-node marks.
#include "connectors/merge_common.hpp"

#include "core/vector_tensor.hpp"
#include "fracture/order_constraints.hpp"
#include "model/faces.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tervane {

namespace {

using namespace merge;

// The single-precision values of the decimals the weights are given in.
constexpr double s(float v) {
    return static_cast<double>(v);
}

std::int32_t corner_count(std::int32_t kind) {
    return kind % 2 == 1 ? 3 : 4;
}

// Entries of ip_jcon1 come in pairs per node: word 2n-1 is the first entry of n's constraint list
// in ip_jcon2, word 2n a separate value that the release below sets to zero. For node 5 the start
// is word 9.
std::int32_t list_start(std::int32_t n) {
    return at(ip_jcon1, 2 * std::int64_t{n} - 1);
}
// The end is the start of the next node's list, so lists are half-open ranges, and the last node
// needs one more start word behind its pair.
std::int32_t list_end(std::int32_t n) {
    return at(ip_jcon1, 2 * std::int64_t{n} + 1);
}

bool list_holds(std::int32_t n, std::int32_t u) {
    for (std::int32_t e = list_start(n); e < list_end(n); ++e)
        if (at(ip_jcon2, e) == u) return true;
    return false;
}

const double* face_normal(std::int32_t f) {
    return ptr(ip_face_norm) + 3 * std::int64_t{f - 1};
}

// The fifth word of the six-word face record is the kind. Its factor makes areas of different
// kinds comparable: a kind 1 face of area 2 weighs 4, the same as a kind 2 face of area 4.
double weighted_area(std::int32_t f) {
    return at(ip_face_area, f) * merge_face_size_factor(at(ip_face_1, 6 * std::int64_t{f - 1} + 5));
}

// The normal through the corners of face f: (x3 - x1) x (x4 - x2), the third corner standing
// in for an empty fourth; its length is twice the area.
void corner_normal(std::int32_t f, double* v) {
    const std::int32_t* c = ptr(ip_face_1) + 6 * std::int64_t{f - 1};
    const double* x = ptr(ip_node_coord);
    const double* x1 = x + 3 * std::int64_t{c[0] - 1};
    const double* x2 = x + 3 * std::int64_t{c[1] - 1};
    const double* x3 = x + 3 * std::int64_t{c[2] - 1};
    const double* x4 = x + 3 * std::int64_t{(c[3] != 0 ? c[3] : c[2]) - 1};
    const double a[3] = {x3[0] - x1[0], x3[1] - x1[1], x3[2] - x1[2]};
    const double b[3] = {x4[0] - x2[0], x4[1] - x2[1], x4[2] - x2[2]};
    vec_cross(a, b, v);
}

} // namespace

double merge_face_size_factor(std::int32_t kind) {
    constexpr double factors[7] = {0.0, 2.0, 1.0, 0.5, 0.1111, 0.1111, 0.0625};
    return kind >= 1 && kind <= 6 ? factors[kind] : 0.0;
}

// Node j counts from 0 in the order corners, edge nodes, then the rest. The weights of a face add
// up to about one, so they share out its area: for kind 4, 4 x 0.0345 + 4 x 0.1182 + 0.3892 = 1.0.
double merge_tributary_weight(std::int32_t kind, std::int32_t j) {
    const std::int32_t corners = corner_count(kind);
    const std::int32_t edges[7] = {0, 0, 0, 3, 4, 6, 8};
    const bool corner = j < corners;
    const bool edge = !corner && j < corners + (kind >= 1 && kind <= 6 ? edges[kind] : 0);
    switch (kind) {
    case 1:
        return 1.0 / 3.0;
    case 2:
        return 0.25;
    case 3:
        return corner ? s(0.2381f) : s(0.0952f);
    case 4:
        return corner ? 0.0345 : (edge ? 0.1182 : 0.3892);
    case 5:
        return corner ? s(0.1711f) : (edge ? s(0.0608f) : s(0.1217f));
    case 6:
        return corner ? s(0.017009f) : (edge ? s(0.04662f) : s(0.13975f));
    default:
        return 0.0;
    }
}

// Faces are visited in index order and the marks in freed take effect at once, so the result
// depends on that order: once one face has freed the nodes opposite, those count as untied when
// their own face comes up.
void merge_mutual_tie_release(const MergeWork& work) {
    const std::int32_t n = node_total;
    std::vector<std::uint8_t> freed(static_cast<std::size_t>(n) + 1, 0);
    // A node counts as tied while its list has at least two entries and it has not been freed
    // earlier in this walk.
    const auto constrained = [&](std::int32_t u) {
        return u >= 1 && u <= n && list_end(u) - list_start(u) > 1 &&
               freed[static_cast<std::size_t>(u)] == 0;
    };
    // Just below -0.1: the single-precision value of the limit.
    constexpr double kOpposed = static_cast<double>(-0.1f);
    for (std::int32_t f = 1; f <= face_total; ++f) {
        if (at(ip_face_ext, f) == 0) continue;
        const std::int32_t kind = at(ip_face_1, 6 * std::int64_t{f - 1} + 5);
        if (kind < 1 || kind > 6) continue;
        std::int32_t nodes[kFaceNodesMax];
        face_nodes(f, nodes);
        const std::int32_t corners = corner_count(kind);
        const std::int32_t higher = kFaceKindNodes[kind] - corners;
        std::int32_t tied_corners = 0, tied_higher = 0;
        for (std::int32_t j = 0; j < kFaceKindNodes[kind]; ++j)
            if (constrained(nodes[j])) ++(j < corners ? tied_corners : tied_higher);
        // A face goes on when all its corners are tied, or all its higher-order nodes are. The
        // floor of 1 keeps a face without higher-order nodes from passing the second test with
        // zero tied out of zero.
        if (tied_corners < corners && tied_higher < std::max(1, higher)) continue;
        const double area = weighted_area(f);
        for (std::int32_t j = 0; j < kFaceKindNodes[kind]; ++j) {
            const std::int32_t u = nodes[j];
            if (!constrained(u)) continue;
            // The node on the smaller face keeps its tie to a larger face opposite.
            bool keeps = false;
            for (std::int32_t e = list_start(u); e < list_end(u) && !keeps; ++e) {
                const std::int32_t m = at(ip_jcon2, e);
                if (m <= 0) continue;
                for (std::int32_t q = at(ip_node_face_ptr, m); q < at(ip_node_face_ptr, m + 1);
                     ++q) {
                    const std::int32_t g = at(ip_node_face_list, q);
                    // The strict comparison decides which side is released. If f weighs 4 and g
                    // weighs 1, u frees nothing here, and g's nodes later free those of f. With
                    // equal weights neither side is held back, and the face with the lower index
                    // frees the other.
                    if (vec_dot(face_normal(f), face_normal(g)) < kOpposed &&
                        area > weighted_area(g)) {
                        keeps = true;
                        break;
                    }
                }
            }
            if (keeps) continue;
            for (std::int32_t e = list_start(u); e < list_end(u); ++e) {
                const std::int32_t m = at(ip_jcon2, e);
                // Only a mutual tie is broken: m must have u in its own list. A master node that
                // is not itself tied back to u stays as it is.
                if (m > 0 && list_end(m) - list_start(m) >= 1 && list_holds(m, u))
                    freed[static_cast<std::size_t>(m)] = 1;
            }
        }
    }
    // A freed node takes the copies of its split group along. They get mark 2 rather than 1, so
    // that they are released below without starting a further spread.
    for (std::int32_t m = 1; m <= n; ++m) {
        if (freed[static_cast<std::size_t>(m)] != 1) continue;
        each_split_member(m, [&](std::int32_t c) {
            if (c >= 1 && c <= n && freed[static_cast<std::size_t>(c)] == 0)
                freed[static_cast<std::size_t>(c)] = 2;
        });
    }
    for (std::int32_t m = 1; m <= n; ++m) {
        if (freed[static_cast<std::size_t>(m)] == 0) continue;
        order_constraint_release(m);
        // The slot's kind is cleared but its definition word is not touched here, and
        // merge_node_areas counts slots by that definition word.
        at(ip_jcon1, 2 * std::int64_t{m}) = 0;
        for (std::int32_t j = 1; j <= kMergeSlots; ++j)
            slot_int(work, m, j, merge_slot::kind) = 0;
    }
}

void merge_node_areas(std::int32_t& used_slots, const MergeWork& work) {
    used_slots = 0;
    // On this return the scratch arrays are left as they were. With records alone the routine goes
    // on: areas and marks become zero and the slots are still counted.
    if (merge_definition_count == 0 && node_to_face_record_count == 0) return;
    const std::int32_t n = node_total;
    // The areas take the third block of n reals in ip_scratch_2, the marks the first n integers of
    // ip_scratch_1.
    double* area = ptr(ip_scratch_2) + 2 * std::int64_t{n};
    std::int32_t* marks = ptr(ip_scratch_1);
    std::fill(area, area + n, 0.0);
    std::fill(marks, marks + n, 0);
    for (std::int32_t k = 1; k <= merge_definition_count; ++k) {
        for (std::int32_t j = at(ip_merge_ptr_sf, k); j < at(ip_merge_ptr_sf, k + 1); ++j) {
            const std::int32_t f = at(ip_merge_sface, j);
            const std::int32_t kind = at(ip_face_1, 6 * std::int64_t{f - 1} + 5);
            if (kind < 1 || kind > 6) continue;
            std::int32_t nodes[kFaceNodesMax];
            face_nodes(f, nodes);
            const std::int32_t count = kFaceKindNodes[kind];
            double v[3];
            corner_normal(f, v);
            double length = 0.0;
            vec_normalize(v, length);
            // For a unit square the diagonals (1,1,0) and (-1,1,0) give a cross product of length
            // 2, hence area 1.
            const double face_area = 0.5 * length;
            for (std::int32_t i = 0; i < count; ++i) {
                const std::int32_t node = nodes[i];
                if (node < 1 || node > n) continue;
                bool flagged = false;
                for (std::int32_t slot = 1; slot <= kMergeSlots; ++slot) {
                    if (slot_int(work, node, slot, merge_slot::definition) != k) continue;
                    double w[3];
                    corner_normal(slot_int(work, node, slot, merge_slot::face), w);
                    double wl = 0.0;
                    vec_normalize(w, wl);
                    // The slave face counts for this node only if it lies within about 53 degrees
                    // of parallel to the master face, in either orientation. The first slot of
                    // definition k decides, as the loop stops there.
                    flagged = std::abs(vec_dot(v, w)) > 0.6;
                    break;
                }
                // The mark does not depend on the angle test. A node in several definitions is
                // marked by the one whose number merge_numbers holds.
                if (work.merge_numbers[static_cast<std::size_t>(node - 1)] == k)
                    marks[node - 1] = k;
                // Contributions add up over faces and definitions; a kind 2 face of area 4 gives
                // 1.0 to each corner that passes.
                if (flagged) area[node - 1] += merge_tributary_weight(kind, i) * face_area;
            }
        }
    }
    for (std::int32_t node = 1; node <= n; ++node)
        for (std::int32_t slot = 1; slot <= kMergeSlots; ++slot)
            used_slots += slot_int(work, node, slot, merge_slot::definition) != 0 ? 1 : 0;
}

} // namespace tervane
