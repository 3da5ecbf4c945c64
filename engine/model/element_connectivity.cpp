/*
 * Answers which elements surround a node and which nodes belong to an element. Incidence and
 * split-copy lists are stored end to end, with a pointer array giving each start and the following
 * pointer its end. The point search gathers candidates from these lists and tests them in order.
 * The split switch governs the group lookup, the lone-corner count and the search, while the copy
 * and member queries read the split arrays directly and need them to be set up.
 */
#include "model/element_connectivity.hpp"

#include "core/run_state.hpp"
#include "core/named_arrays.hpp"
#include "model/element_shapes.hpp"
#include "model/element_types.hpp"
#include "core/node_ids.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

std::int32_t node_split_switch = 0;

namespace {
constexpr std::int32_t kSplitEntryInts = 12;
// Candidate (element, type) pairs that element_find_at_node looks at.
constexpr std::int32_t kFindCandidates = 1000;
} // namespace

// An unused node has first equal to end, so a loop from first to end does nothing.
void node_incidence_range(std::int32_t n, std::int64_t& first, std::int64_t& end) {
    first = at(ip_node_ccon1, n);
    end = at(ip_node_ccon1, static_cast<std::int64_t>(n) + 1);
}

void node_incidence_entry(std::int64_t j, std::int32_t& element, std::int32_t& type) {
    // Entries are pairs counted from 1: entry 3 occupies words 5 and 6.
    element = at(ip_node_ccon2, 2 * j - 1);
    type = at(ip_node_ccon2, 2 * j);
}

void element_corner_nodes(std::int32_t e, std::int32_t t, std::int32_t* nodes) {
    const std::int32_t c = element_corner_count(t);
    if (c == 0) return;
    // element_nodes_ fills in the full node list, so it goes to a local buffer and the caller's
    // array only needs room for the corners.
    std::int32_t all[kMaxElementNodes];
    element_nodes_(e, t, all);
    for (std::int32_t k = 0; k < c; ++k)
        nodes[k] = all[k];
}

std::int32_t node_split_group(std::int32_t n) {
    if (node_split_switch != 1) return 0;
    const std::int32_t g = at(ip_split_n2g, 2 * static_cast<std::int64_t>(n));
    return g > 0 ? g : 0;
}

void node_split_copies(std::int32_t n, std::int32_t& count, std::int32_t* nodes,
                       std::int32_t capacity) {
    count = 0;
    const std::int32_t g = at(ip_split_n2g, 2 * static_cast<std::int64_t>(n));
    if (g <= 0) return;
    const std::int64_t first = at(ip_split_ptr, g);
    const std::int64_t end = at(ip_split_ptr, static_cast<std::int64_t>(g) + 1);
    for (std::int64_t j = first; j < end; ++j) {
        if (count < capacity) nodes[count] = at(ip_split_list, (j - 1) * kSplitEntryInts + 1);
        // Counting goes on past capacity, so the count can exceed the nodes written: 5 copies with
        // capacity 3 give count 5 and three entries. Callers must bound their loops by both.
        ++count;
    }
}

void node_split_members(std::int32_t n, std::int32_t* nodes, std::int32_t& count,
                        std::int32_t capacity) {
    node_split_copies(n, count, nodes, capacity);
    if (count == 0) {
        if (capacity > 0) nodes[0] = n;
        count = 1;
    }
}

std::int32_t element_lone_corner_count(std::int32_t e, std::int32_t t) {
    if (!is_solid_type(t)) return 0;
    std::int32_t nodes[kMaxElementNodes];
    element_nodes_(e, t, nodes);
    std::int32_t lone = 0;
    for (std::int32_t k = 0; k < element_corner_count(t); ++k) {
        const std::int32_t n = nodes[k];
        if (n == 0) continue;
        std::int64_t first = 0, end = 0;
        node_incidence_range(n, first, end);
        // A single incidence entry can only be this element's own, so the node is shared with no
        // other.
        if (end - first != 1) continue;
        // Split copies can have one user each and yet stem from a shared node, so they are not
        // counted as lone. The switch is tested first, which leaves the split array unread while
        // splitting is off.
        if (node_split_switch == 1 && at(ip_split_n2g, 2 * static_cast<std::int64_t>(n)) > 0)
            continue;
        ++lone;
    }
    return lone;
}

void element_find_at_node(const double* point, std::int32_t n, double* natural,
                          std::int32_t& element, std::int32_t& type) {
    element = 0;
    type = 0;
    std::fill_n(natural, 4, 0.0);
    // The candidates in order: the incidence lists of the split group's copies one after the
    // other, or the node's own list; at most kFindCandidates of them.
    std::int32_t candidates[2 * kFindCandidates];
    std::int32_t count = 0;
    const auto take_node = [&](std::int32_t m) {
        std::int64_t first = 0, end = 0;
        node_incidence_range(m, first, end);
        // The limit holds across all copies together; once 1000 pairs are stored, later lists add
        // nothing.
        for (std::int64_t j = first; j < end && count < kFindCandidates; ++j) {
            node_incidence_entry(j, candidates[2 * count], candidates[2 * count + 1]);
            ++count;
        }
    };
    const std::int32_t g = node_split_group(n);
    if (g >= 1) {
        const std::int64_t first = at(ip_split_ptr, g);
        const std::int64_t end = at(ip_split_ptr, static_cast<std::int64_t>(g) + 1);
        for (std::int64_t j = first; j < end; ++j)
            take_node(at(ip_split_list, (j - 1) * kSplitEntryInts + 1));
    } else {
        take_node(n);
    }
    for (std::int32_t c = 0; c < count; ++c) {
        const std::int32_t e = candidates[2 * c], t = candidates[2 * c + 1];
        const bool tetrahedron = t == 1 || t == 3 || t == 5;
        const bool hexahedron = t == 2 || t == 4 || t == 6;
        // Pentahedra and other codes are never taken.
        if (!tetrahedron && !hexahedron) continue;
        double s[4] = {0.0, 0.0, 0.0, 0.0};
        solid_inverse_map(e, t, point, s, 0.0);
        // The tolerances differ in direction: a point exactly on a tetrahedron face has a
        // coordinate of 0 and is rejected, while one on a hexahedron face has 1.0 and is accepted.
        const bool inside =
            tetrahedron ? std::min({s[0], s[1], s[2], s[3]}) > 1.0e-4
                        : std::max({std::fabs(s[0]), std::fabs(s[1]), std::fabs(s[2])}) < 1.0001;
        if (!inside) continue;
        element = e;
        type = t;
        for (int k = 0; k < 4; ++k)
            natural[k] = s[k];
        // The first match wins, so for a point shared by several hexahedra the list order decides.
        return;
    }
}

void element_connectivity_reset() {
    node_split_switch = 0;
}

} // namespace tervane
