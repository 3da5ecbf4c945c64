/*
 * Separates the elements of splitting parts at their shared nodes by giving each further user of a
 * node its own copy, and records the original node with its copies as one group. The grouping
 * works on plain vectors, which split_data_setup fills from the command records; its pass 1 only
 * counts and its pass 2 writes the results back. The rows hold user ids until split_node_map_setup
 * turns them into internal numbers. Once faces exist, split_arrays_after_faces sizes the run-time
 * arrays, maps the nodes, adds the coincident groups and then sets up the face and edge
 * neighbours, in that order.
 */
#include "fracture/split_setup.hpp"

#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/run_state.hpp"
#include "model/command_words.hpp"
#include "model/element_connectivity.hpp"
#include "model/element_tables.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace tervane {

namespace {

constexpr std::int32_t kInvalidPartId = 1;
constexpr std::int32_t kInvalidNodeId = 16;
constexpr std::int32_t kBadConnectivity = 107;
constexpr std::int32_t kNodeReals = 5;
// This and the next constant are word positions, counted from 1, in the parameter block of one
// material.
constexpr std::int32_t kMatFailureType = 81;
constexpr std::int32_t kMatInterfaceLocked = 98;

// Types and flags arrive as reals; rounding makes 1.9999 count as 2, where truncation would give
// 1.
std::int32_t nearest(double x) {
    return static_cast<std::int32_t>(std::lround(x));
}

// Per node record while the set-up runs: how many elements use it, the first of them (-1 once
// excluded from splitting) and that element's mode.
struct NodeUse {
    std::int32_t members = 0;
    std::int32_t first = 0;
    std::int32_t mode = 0;
};

} // namespace

// The sign carries the lock: a failure type of 3 gives 3, or -3 when interface_locked rounds to 1.
// Code that asks whether a mode splits must therefore test both signs.
std::int32_t split_mode_of(double failure_type, double interface_locked) {
    const std::int32_t mode = nearest(failure_type);
    return nearest(interface_locked) == 1 ? -mode : mode;
}

// Expects the unsigned failure type, not the result of split_mode_of: a locked -3 would read as
// not splitting.
bool splits_nodes(double failure_type) {
    return nearest(failure_type) > 1;
}

// Changes r in place: copies are appended to node_ids and node_reals, and element node fields are
// rewritten to the ids of the copies. With no splitting element, or on a record error, it returns
// without groups and before r is touched. node_id_max must be at least the largest id in use,
// since the copies are numbered directly above it.
SplitGroupsBuilt split_data_build(SplitMeshRecords& r, std::int32_t node_id_max,
                                  const SplitPartMode& part_mode) {
    SplitGroupsBuilt out;
    out.ptr.assign(1, 1);
    std::unordered_map<std::int32_t, std::optional<std::int32_t>> modes;
    const auto mode_of = [&](std::int32_t part) -> std::optional<std::int32_t> {
        auto it = modes.find(part);
        if (it == modes.end()) it = modes.emplace(part, part_mode(part)).first;
        return it->second;
    };
    // A record holds the element id, the part id and then the nodes, so node k sits in field k +
    // 2. Types, records and fields all count from 1.
    const auto width = [](std::int32_t t) { return 2 + element_node_count(t); };
    const auto records = [&](std::int32_t t) {
        return static_cast<std::int32_t>(r.elements[static_cast<std::size_t>(t - 1)].size()) /
               width(t);
    };
    const auto word = [&](std::int32_t t, std::int32_t j, std::int32_t f) -> std::int32_t& {
        return r.elements[static_cast<std::size_t>(t - 1)]
                         [static_cast<std::size_t>(width(t) * (j - 1) + f - 1)];
    };
    // An unknown part counts as not splitting here and is left to the part check below. Modes -1,
    // 0 and 1 do not split either.
    const auto splitting = [&](std::int32_t part) {
        const auto m = mode_of(part);
        return m.has_value() && (*m > 1 || *m < -1);
    };

    // Nothing to separate unless some element belongs to a splitting part.
    bool any = false;
    for (std::int32_t t = 1; t <= 9 && !any; ++t)
        for (std::int32_t j = 1; j <= records(t) && !any; ++j)
            any = splitting(word(t, j, 2));
    if (!any) return out;

    const std::int32_t n = static_cast<std::int32_t>(r.node_ids.size());
    std::unordered_map<std::int32_t, std::int32_t> position; // user id -> record (from 0)
    position.reserve(static_cast<std::size_t>(n));
    // emplace keeps the earlier entry, so with a repeated id the first record wins.
    for (std::int32_t i = 0; i < n; ++i)
        position.emplace(r.node_ids[static_cast<std::size_t>(i)], i);
    const auto record_of = [&](std::int32_t id) {
        const auto it = position.find(id);
        return it == position.end() ? -1 : it->second;
    };
    std::vector<NodeUse> use(static_cast<std::size_t>(n));

    // Nodes of other parts stay shared; every node field must name a node.
    for (std::int32_t t = 1; t <= 9; ++t)
        for (std::int32_t j = 1; j <= records(t); ++j) {
            const bool split = splitting(word(t, j, 2));
            for (std::int32_t k = 1; k <= element_node_count(t); ++k) {
                const std::int32_t id = word(t, j, k + 2);
                if (id == 0) {
                    out.error = SplitRecordError{kBadConnectivity, t, j, k + 2, word(t, j, 1)};
                    return out;
                }
                const std::int32_t p = record_of(id);
                // One use by a non-splitting element excludes the node for good, as no later step
                // clears the -1. All nodes of the element are marked, not only its corners.
                if (!split && p >= 0) use[static_cast<std::size_t>(p)].first = -1;
            }
        }
    for (std::int32_t t = 1; t <= 9; ++t)
        for (std::int32_t j = 1; j <= records(t); ++j)
            if (!mode_of(word(t, j, 2)).has_value()) {
                out.error = SplitRecordError{kInvalidPartId, t, j, 2, word(t, j, 2)};
                return out;
            }

    // Corner incidences of the splitting elements, as (type, record) per node record.
    std::vector<std::int32_t> start(static_cast<std::size_t>(n) + 1, 0);
    // Visits types and records in the same ascending order on both calls, so the counting and the
    // filling see the same corners.
    const auto each_split_corner = [&](auto&& f) {
        for (std::int32_t t = 1; t <= 9; ++t)
            for (std::int32_t j = 1; j <= records(t); ++j) {
                if (!splitting(word(t, j, 2))) continue;
                for (std::int32_t k = 1; k <= element_corner_count(t); ++k) {
                    const std::int32_t p = record_of(word(t, j, k + 2));
                    if (p >= 0) f(p, t, j);
                }
            }
    };
    // Counts go one slot up so that the running sum makes start[p] the begin and start[p + 1] the
    // end of node p's range: counts 2, 0, 3 give 0, 2, 2, 5.
    each_split_corner([&](std::int32_t p, std::int32_t, std::int32_t) {
        ++start[static_cast<std::size_t>(p) + 1];
    });
    for (std::size_t i = 1; i < start.size(); ++i)
        start[i] += start[i - 1];
    std::vector<std::pair<std::int32_t, std::int32_t>> around(
        static_cast<std::size_t>(start.back()));
    {
        std::vector<std::int32_t> next(start.begin(), start.end() - 1);
        each_split_corner([&](std::int32_t p, std::int32_t t, std::int32_t j) {
            around[static_cast<std::size_t>(next[static_cast<std::size_t>(p)]++)] = {t, j};
        });
    }

    // Fan check: the elements around a node must hang together through shared faces (three
    // corners or more); a node where they meet only along an edge or at a point stays shared.
    const auto shared_corners = [&](std::pair<std::int32_t, std::int32_t> a,
                                    std::pair<std::int32_t, std::int32_t> b) {
        // Corners are compared by node id, which works only while the elements still name their
        // original nodes, so the fan check has to come before the copying.
        std::int32_t shared = 0;
        for (std::int32_t k = 1; k <= element_corner_count(a.first); ++k) {
            const std::int32_t x = word(a.first, a.second, k + 2);
            for (std::int32_t l = 1; l <= element_corner_count(b.first); ++l)
                if (word(b.first, b.second, l + 2) == x) {
                    ++shared;
                    break;
                }
        }
        return shared;
    };
    std::vector<char> reached;
    std::vector<std::int32_t> queue;
    for (std::int32_t p = 0; p < n; ++p) {
        NodeUse& u = use[static_cast<std::size_t>(p)];
        const std::int32_t a = start[static_cast<std::size_t>(p)];
        const std::int32_t b = start[static_cast<std::size_t>(p) + 1];
        // With fewer than two corner uses there is nothing to connect. A node used only away from
        // the corners has none, so it passes here and can still be copied.
        if (u.first == -1 || b - a < 2) continue;
        // The search starts at the first element and spreads through shared faces. Two tetrahedra
        // with a common face share 3 corners and connect; with only a common edge they share 2 and
        // need other elements to link them.
        reached.assign(static_cast<std::size_t>(b - a), 0);
        queue.assign(1, 0);
        reached[0] = 1;
        for (std::size_t q = 0; q < queue.size(); ++q) {
            const auto from = around[static_cast<std::size_t>(a + queue[q])];
            for (std::int32_t i = 0; i < b - a; ++i)
                if (!reached[static_cast<std::size_t>(i)] &&
                    shared_corners(from, around[static_cast<std::size_t>(a + i)]) >= 3) {
                    reached[static_cast<std::size_t>(i)] = 1;
                    queue.push_back(i);
                }
        }
        if (std::find(reached.begin(), reached.end(), 0) != reached.end()) u.first = -1;
    }

    // Copies: the first element that uses a node keeps it, every further one gets a copy.
    std::vector<std::int32_t> base_element(static_cast<std::size_t>(n), 0);
    std::vector<std::int32_t> copy_base, copy_element;
    for (std::int32_t t = 1; t <= 9; ++t)
        for (std::int32_t j = 1; j <= records(t); ++j) {
            if (!splitting(word(t, j, 2))) continue;
            const std::int32_t mode = *mode_of(word(t, j, 2));
            const std::int32_t id = word(t, j, 1);
            for (std::int32_t k = 1; k <= element_node_count(t); ++k) {
                // The reference stays valid through the push_backs below, because they grow the
                // node vectors and not the element records.
                std::int32_t& field = word(t, j, k + 2);
                const std::int32_t p = record_of(field);
                if (p < 0) continue; // the connectivity check reports the unknown id
                NodeUse& u = use[static_cast<std::size_t>(p)];
                if (u.first == -1) continue;
                // The first user in type and record order keeps the original id, and its mode
                // becomes that of the whole group.
                if (u.members == 0) {
                    u = {1, id, mode};
                    base_element[static_cast<std::size_t>(p)] = id;
                    continue;
                }
                ++u.members;
                copy_base.push_back(p);
                copy_element.push_back(id);
                // The size is read after the push, so with node_id_max 100 the first copy is 101
                // and the second 102. The row filling at the end derives the same ids from the
                // position in copy_base, so both formulas must change together.
                const std::int32_t copy = node_id_max + static_cast<std::int32_t>(copy_base.size());
                r.node_ids.push_back(copy);
                // Kept as an index because the push_backs can reallocate node_reals. A copy takes
                // the coordinates, the fourth word rounded to a whole number, and 0 as its fifth.
                const std::size_t x = static_cast<std::size_t>(kNodeReals) * static_cast<std::size_t>(p);
                for (std::size_t c = 0; c < 3; ++c)
                    r.node_reals.push_back(r.node_reals[x + c]);
                r.node_reals.push_back(static_cast<double>(nearest(r.node_reals[x + 3])));
                r.node_reals.push_back(0.0);
                field = copy;
            }
        }
    out.copies = static_cast<std::int32_t>(copy_base.size());

    // Groups in ascending user id of the base node; rows in ascending record order.
    std::vector<std::int32_t> bases;
    for (std::int32_t p = 0; p < n; ++p)
        if (use[static_cast<std::size_t>(p)].first != -1 && use[static_cast<std::size_t>(p)].members > 1)
            bases.push_back(p);
    std::sort(bases.begin(), bases.end(), [&](std::int32_t a, std::int32_t b) {
        return r.node_ids[static_cast<std::size_t>(a)] < r.node_ids[static_cast<std::size_t>(b)];
    });
    std::vector<std::int32_t> group_of(static_cast<std::size_t>(n), 0), fill;
    // Member counts 4 and 2 give ptr 1, 5, 7, while fill starts at 0 and 4: ptr holds 1-based
    // rows, fill indexes the vectors.
    for (std::size_t g = 0; g < bases.size(); ++g) {
        const NodeUse& u = use[static_cast<std::size_t>(bases[g])];
        group_of[static_cast<std::size_t>(bases[g])] = static_cast<std::int32_t>(g);
        out.ptr.push_back(out.ptr.back() + u.members);
        out.kind.push_back(u.mode);
        fill.push_back(out.ptr[g] - 1);
    }
    const std::int32_t rows = out.ptr.back() - 1;
    out.node.assign(static_cast<std::size_t>(rows), 0);
    out.element.assign(static_cast<std::size_t>(rows), 0);
    const auto place = [&](std::int32_t base, std::int32_t node, std::int32_t element) {
        const std::size_t g = static_cast<std::size_t>(group_of[static_cast<std::size_t>(base)]);
        const std::size_t row = static_cast<std::size_t>(fill[g]++);
        out.node[row] = node;
        out.element[row] = element;
    };
    // The bases go in before the copies, which makes the first row of every group its original
    // node.
    for (std::int32_t p : bases)
        place(p, r.node_ids[static_cast<std::size_t>(p)], base_element[static_cast<std::size_t>(p)]);
    for (std::size_t k = 0; k < copy_base.size(); ++k)
        place(copy_base[k], node_id_max + static_cast<std::int32_t>(k) + 1, copy_element[k]);
    return out;
}

} // namespace tervane

namespace tervane {

namespace {

// Crack-direction mode of a part id from its material (0 for a part without material or one
// that does not split).
std::optional<std::int32_t> part_split_mode(std::int32_t part_id) {
    const std::int32_t p = part_u2i(part_id, 0);
    // An empty result, unlike 0, tells split_data_build that the part id is unknown and has to be
    // reported.
    if (p == 0) return std::nullopt;
    const std::int32_t m = at(ip_part_matid, p);
    if (m < 1 || m > material_total) return 0;
    const std::int64_t base = std::int64_t{kMatParmWords} * (m - 1);
    const double failure = at(ip_mat_parm, base + kMatFailureType);
    if (!splits_nodes(failure)) return 0;
    return split_mode_of(failure, at(ip_mat_parm, base + kMatInterfaceLocked));
}

// Copies the records into plain vectors, so the build can renumber nodes without changing the
// command data; the counting pass depends on this.
SplitMeshRecords command_records() {
    SplitMeshRecords r;
    const std::int32_t n = cmd::count(cmd::kNode);
    r.node_ids.resize(static_cast<std::size_t>(n));
    r.node_reals.resize(static_cast<std::size_t>(kNodeReals) * static_cast<std::size_t>(n));
    for (std::int32_t i = 1; i <= n; ++i) {
        r.node_ids[static_cast<std::size_t>(i - 1)] = cmd::int_word(cmd::kNode, i);
        for (std::int32_t w = 1; w <= kNodeReals; ++w)
            r.node_reals[static_cast<std::size_t>(kNodeReals * (i - 1) + w - 1)] =
                cmd::real_word(cmd::kNode, std::int64_t{kNodeReals} * (i - 1) + w);
    }
    for (std::int32_t t = 1; t <= 9; ++t) {
        const std::int32_t width = 2 + element_node_count(t);
        auto& list = r.elements[static_cast<std::size_t>(t - 1)];
        for (std::int32_t j = 1; j <= element_record_count(t); ++j)
            for (std::int32_t f = 1; f <= width; ++f)
                list.push_back(element_record_word(t, j, f));
    }
    return r;
}

} // namespace

// Pass 1 sets only split_group_count and copies; pass 2 also writes the records and tables. Each
// pass builds everything again from the command records, so these and node_id_max must stay the
// same in between. After a record error both counts are 0.
void split_data_setup(std::int32_t& copies, std::int32_t pass) {
    split_group_count = 0;
    copies = 0;
    SplitMeshRecords r = command_records();
    const std::int32_t nodes = static_cast<std::int32_t>(r.node_ids.size());
    SplitGroupsBuilt built = split_data_build(r, node_id_max, part_split_mode);
    if (built.error) {
        const SplitRecordError& e = *built.error;
        const std::int32_t code = element_command(e.type);
        if (e.number == kBadConnectivity)
            msg_error_entity(code, e.record, 1, e.field, kBadConnectivity, 1, e.value, 0, 2);
        else
            msg_error_entity(code, e.record, 1, e.field, kInvalidPartId, 1, e.value, 0, 3);
        return;
    }
    if (built.copies > std::numeric_limits<std::int32_t>::max() - node_id_max)
        msg_error_entity(cmd::kNode, 0, 0, 0, kInvalidNodeId, 1, node_id_max, 0, 1);
    split_group_count = built.group_count();
    copies = built.copies;
    if (pass != 2 || split_group_count == 0) return;

    // The copies' node records behind the existing ones.
    db_append(ip_ikey, cmd::kNode, r.node_ids.data() + nodes, copies);
    db_append(ip_rkey, cmd::kNode, r.node_reals.data() + std::size_t{kNodeReals} * nodes,
              kNodeReals * copies);
    keyword_counts[static_cast<std::size_t>(cmd::kNode - 1)] += copies;
    for (std::int32_t t = 1; t <= 9; ++t) {
        const std::int32_t width = 2 + element_node_count(t);
        const auto& list = r.elements[static_cast<std::size_t>(t - 1)];
        for (std::int32_t j = 1; j <= element_record_count(t); ++j)
            for (std::int32_t f = 3; f <= width; ++f)
                element_record_word(t, j, f) = list[static_cast<std::size_t>(width * (j - 1) + f - 1)];
    }

    const std::int32_t groups = split_group_count;
    const std::int32_t rows = built.ptr.back() - 1;
    const auto size_to = [](auto a, std::int64_t length) {
        if (room(a) < length) db_resize(a, 0, length - room(a));
    };
    size_to(ip_split_ptr, std::int64_t{groups} + 1);
    // Each row stands for a different node, original or copy, so nodes + copies rows are enough.
    size_to(ip_split_list, std::int64_t{split_copy::kWords} * (nodes + copies));
    size_to(ip_split_idata, std::int64_t{split_group::kWords} * groups);
    size_to(ip_split_rdata, std::int64_t{split_group::kRealWords} * groups);
    for (std::int32_t g = 1; g <= groups + 1; ++g)
        at(ip_split_ptr, g) = built.ptr[static_cast<std::size_t>(g - 1)];
    // Every row starts in piece 1, which makes each group intact. The node word still holds a user
    // id at this point.
    for (std::int32_t row = 1; row <= rows; ++row) {
        const std::int64_t w = std::int64_t{split_copy::kWords} * (row - 1);
        at(ip_split_list, w + split_copy::kNode) = built.node[static_cast<std::size_t>(row - 1)];
        at(ip_split_list, w + split_copy::kPiece) = 1;
        at(ip_split_list, w + split_copy::kElement) =
            built.element[static_cast<std::size_t>(row - 1)];
    }
    for (std::int32_t g = 1; g <= groups; ++g)
        at(ip_split_idata, std::int64_t{split_group::kWords} * (g - 1) + split_group::kKind) =
            built.kind[static_cast<std::size_t>(g - 1)];
}

// Overwrites the user ids in the rows with internal numbers, so it must run on rows that still
// hold user ids; a second run would look up internal numbers as ids. A row whose node is not found
// stays as it is and gets no entry in ip_split_n2g.
void split_node_map_setup() {
    const std::int32_t groups = split_group_count;
    if (groups <= 0) return;
    if (room(ip_split_n2g) < 2 * std::int64_t{node_total})
        db_resize(ip_split_n2g, 0, 2 * std::int64_t{node_total} - room(ip_split_n2g));
    for (std::int32_t g = 1; g <= groups; ++g)
        for (std::int32_t row = at(ip_split_ptr, g); row < at(ip_split_ptr, g + 1); ++row) {
            const std::int64_t w = std::int64_t{split_copy::kWords} * (row - 1);
            const std::int32_t n = node_u2i(at(ip_split_list, w + split_copy::kNode), cmd::kNode);
            if (n == 0) continue;
            at(ip_split_list, w + split_copy::kNode) = n;
            at(ip_split_list, w + split_copy::kPiece) = 1;
            at(ip_split_list, w + split_copy::kSplitLevel) = 0;
            // Node n owns words 2n - 1 (row) and 2n (group), so node 5 uses words 9 and 10.
            at(ip_split_n2g, 2 * std::int64_t{n} - 1) = row;
            at(ip_split_n2g, 2 * std::int64_t{n}) = g;
        }
}

void split_copies_create() {
    std::int32_t copies = 0;
    split_data_setup(copies, 1);
    if (split_group_count == 0) return;
    split_data_setup(copies, 2);
    // The totals rise only after pass 2, because both passes number the copies from node_id_max.
    node_total += copies;
    node_id_max += copies;
}

namespace {
std::int32_t end_row_of(std::int32_t g) {
    return at(ip_split_ptr, std::int64_t{g} + 1);
}
} // namespace

void split_arrays_after_faces(std::int32_t nodes_at_copies) {
    if (split_group_count <= 0) return;
    const auto grow_to = [](auto a, std::int64_t length) {
        if (room(a) < length) db_resize(a, 0, length - room(a));
    };
    const std::int64_t n = node_total;
    grow_to(ip_split_list, std::int64_t{split_copy::kWords} * std::max<std::int64_t>(n, nodes_at_copies));
    grow_to(ip_split_n2g, 2 * n);
    grow_to(ip_split_dmg, 2 * n);
    grow_to(ip_split_ndmg, n);
    grow_to(ip_split_ct_dmg, n);
    split_node_map_setup();
    node_split_switch = 1;
    std::int32_t new_rows = 0, new_groups = 0;
    // The first call gives the counts by which the tables grow, the second runs once there is
    // room. split_group_count is raised only after both.
    split_coincident_groups_setup(new_rows, new_groups, 1);
    if (new_groups > 0) {
        const std::int32_t groups = split_group_count;
        grow_to(ip_split_ptr, std::int64_t{groups} + 1 + new_groups);
        // end_row_of gives one past the last row in use, so minus 1 is the number of rows already
        // there.
        grow_to(ip_split_list, std::int64_t{split_copy::kWords} * (end_row_of(groups) - 1 + new_rows));
        grow_to(ip_split_idata, std::int64_t{split_group::kWords} * (groups + new_groups));
        grow_to(ip_split_rdata, std::int64_t{split_group::kRealWords} * (groups + new_groups));
        split_coincident_groups_setup(new_rows, new_groups, 2);
        split_group_count += new_groups;
    }

    if (room(ip_split_face_neigh) < face_total)
        db_resize(ip_split_face_neigh, 0, face_total - room(ip_split_face_neigh));
    split_face_neighbours_setup();
    split_copy_setup();
    std::int32_t entries = 0;
    // Again one call to count and one to fill. The pointer array has one entry more than there are
    // edges, to close the last range, and the list keeps at least one word when there are no
    // entries.
    split_edge_neighbours_setup(entries, 1);
    grow_to(ip_split_edge_ptr, std::int64_t{edge_total} + 1);
    grow_to(ip_split_edge_neigh, std::max(entries, 1));
    split_edge_neighbours_setup(entries, 2);
}

} // namespace tervane
