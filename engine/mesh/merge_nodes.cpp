/*
 * Applies each merge command to the raw node and element records. One merge sorts the node records
 * into a grid of cells, flags the nodes of both entities, looks for partners in neighbouring
 * cells, follows chains of targets to the node that survives, closes up the kept records and
 * finally renames nodes in the element records. The cells, flags and targets use the record
 * numbers valid at the start of that merge, so they are built anew for the next command, which
 * works on what the previous one left.
 */
#include "mesh/merge_nodes.hpp"

#include "core/echo.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/run_state.hpp"
#include "mesh/node_records.hpp"
#include "model/command_titles.hpp"
#include "model/command_words.hpp"
#include "model/entity_selection.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/part_boundaries.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace tervane {

namespace {

constexpr std::int32_t kInts = 6;
constexpr std::int32_t kTitleLength = 160;
constexpr std::int32_t kTypePart = 6;
constexpr std::int32_t kTypePartSet = 7;
constexpr std::int32_t kTypeAllParts = 100;
constexpr std::int32_t kMsgInvalidPart = 1;
constexpr std::int32_t kMsgInvalidPartSet = 2;
constexpr std::int32_t kMsgInvalidEntityType = 11;
constexpr std::int32_t kMsgTolerance = 111;
constexpr std::int32_t kMsgSmallTolerance = 189;

// c and w count from 1, as do the stored words: word(2, 1) reads word 7.
std::int32_t word(std::int32_t c, std::int32_t w) {
    return cmd::int_word(kMergeDuplicatedKeyword, std::int64_t{c - 1} * kInts + w);
}

struct Command {
    std::int32_t number = 0;
    std::int32_t type[2] = {0, 0};
    std::int32_t id[2] = {0, 0};
    std::int32_t early = 0;
    std::int32_t include = 0;
    double tolerance = 0.0;
    std::string title;
};

Command command_read(std::int32_t c) {
    Command k;
    k.number = c;
    for (int e = 0; e < 2; ++e) {
        k.type[e] = word(c, 1 + 2 * e);
        k.id[e] = word(c, 2 + 2 * e);
        // Every part is turned into a part set with a reserved id, so the flagging and the echo
        // only deal with types 6 and 7.
        if (k.type[e] == kTypeAllParts) {
            k.type[e] = kTypePartSet;
            k.id[e] = kAllPartsWithMaterial;
        }
    }
    k.early = word(c, 5);
    k.include = word(c, 6);
    // There is one real per command, so the command number is the index itself.
    k.tolerance = cmd::real_word(kMergeDuplicatedKeyword, c);
    std::int32_t has_text = 0;
    k.title = title_normalize(
        cmd::text(kMergeDuplicatedKeyword, std::int64_t{kTitleLength} * (c - 1) + 1, kTitleLength),
        kTitleLength, has_text);
    return k;
}

// Flags (flag bit) every record of a node of the entity's element records.
void entity_flag(const Command& k, int e, const NodeRecordMap& map,
                 std::vector<std::uint8_t>& flags, std::uint8_t bit) {
    // Field numbers for the messages: entity 1 sits in fields 1 and 2, entity 2 in fields 3 and 4.
    const std::int32_t type_field = 1 + 2 * e;
    const std::int32_t id_field = 2 + 2 * e;
    std::vector<std::int32_t> parts;
    if (k.type[e] == kTypePart) {
        if (part_u2i(k.id[e], 0) == 0)
            msg_error_entity(kMergeDuplicatedKeyword, k.number, 1, id_field, kMsgInvalidPart, 1,
                             k.id[e], k.include, 3);
        parts.push_back(k.id[e]);
    } else if (k.type[e] == kTypePartSet) {
        // A copy, because part_set_parts reports a set it cannot resolve by changing the id to -1.
        std::int32_t id = k.id[e];
        part_set_parts(parts, id, 0);
        if (id == -1)
            msg_error(kMergeDuplicatedKeyword, k.number, 1, id_field, kMsgInvalidPartSet, 1);
    } else {
        msg_error(kMergeDuplicatedKeyword, k.number, 1, type_field, kMsgInvalidEntityType, 1);
    }
    for (const std::int32_t p : parts)
        part_input_nodes(p, [&](std::int32_t id) {
            // A node id without a record gives 0 and is passed over.
            if (const std::int32_t r = map.record(id); r != 0)
                flags[static_cast<std::size_t>(r)] |= bit;
        });
}

void echo_command(const Command& k, std::int32_t merged) {
    echo_string(echo_label("  TITLE"), k.title, 30, kTitleLength);
    for (int e = 0; e < 2; ++e) {
        const std::string n = std::to_string(e + 1);
        echo_string(echo_label("  Entity type " + n), entity_type_name(k.type[e]), 30, 20);
        echo_title(echo_label("  Entity ID " + n), k.id[e], 30, 1);
    }
    echo_real(echo_label("  Tolerance"), k.tolerance, 30);
    echo_string(echo_label("  Early merge"), k.early == 1 ? "yes" : "no", 30, 3);
    echo_title(echo_label("  Number of merged nodes"), merged, 30, 1);
    echo_blank();
}

// Records removed by one command; targets by record (the node id merged into, 0 kept).
std::int32_t merge_one(const Command& k, std::span<std::int32_t> faces,
                       std::vector<std::int32_t>* hole_marks) {
    const std::int32_t n = cmd::count(kNodeKeyword);
    // The map must stay as built here until the element records are renamed, since target and
    // resolved are indexed by these record numbers.
    NodeRecordMap map;
    map.build();

    // Bounding box with a margin, so that no node sits on its far side.
    double lo[3] = {1.0e20, 1.0e20, 1.0e20};
    double hi[3] = {-1.0e20, -1.0e20, -1.0e20};
    for (std::int32_t r = 1; r <= n; ++r)
        for (int j = 0; j < 3; ++j) {
            lo[j] = std::min(lo[j], node_record_real(r, j + 1));
            hi[j] = std::max(hi[j], node_record_real(r, j + 1));
        }
    const double margin = 1.0e-4 * std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
    double width[3];
    for (int j = 0; j < 3; ++j) {
        // lo moves first, so the width is the extent plus two margins: an extent of 10 with a
        // margin of 0.001 gives 10.002. A flat direction of a model that has some extent thus also
        // gets a positive width, which cell_index divides by.
        lo[j] -= margin;
        width[j] = hi[j] - lo[j] + margin;
    }
    double size = 0.0;
    std::int32_t nc[3];
    merge_grid_counts(width, n, size, nc);
    // The search looks only one cell to each side. In a direction that is divided at all, cells
    // are at least size wide, so with a tolerance up to size no partner can lie further away.
    if (k.tolerance > size) msg_error(kMergeDuplicatedKeyword, k.number, 1, 5, kMsgTolerance, 1);
    if (k.tolerance <= 0.0)
        msg_error(kMergeDuplicatedKeyword, k.number, 1, 5, kMsgSmallTolerance, 1);

    // Records by cell, each cell listing its records in decreasing record order.
    const auto cell_index = [&](std::int32_t r, int j) {
        // Cells count from 1 in each direction: with lo = 0, width 10 and 5 cells, coordinate 3.9
        // gives 1.95, cut to 1, hence cell 2.
        const std::int32_t i =
            static_cast<std::int32_t>((node_record_real(r, j + 1) - lo[j]) * nc[j] / width[j]) + 1;
        return std::clamp(i, 1, nc[j]);
    };
    const std::int64_t cells = std::int64_t{nc[0]} * nc[1] * nc[2];
    std::vector<std::int32_t> cell_of(static_cast<std::size_t>(n) + 1);
    std::vector<std::int64_t> start(static_cast<std::size_t>(cells) + 2, 0);
    for (std::int32_t r = 1; r <= n; ++r) {
        const std::int64_t c =
            cell_index(r, 0) + std::int64_t{nc[0]} * ((cell_index(r, 1) - 1) +
                                                      std::int64_t{nc[1]} * (cell_index(r, 2) - 1));
        // merge_grid_counts leaves no more cells than nodes, so the cell number fits 32 bits.
        cell_of[static_cast<std::size_t>(r)] = static_cast<std::int32_t>(c);
        // Counts go one place ahead, so after the running sum cell c owns start[c] to start[c + 1]
        // - 1. Two cells with 3 and 1 records give start[1..3] = 0, 3, 4.
        ++start[static_cast<std::size_t>(c) + 1];
    }
    for (std::int64_t c = 1; c <= cells; ++c)
        start[static_cast<std::size_t>(c) + 1] += start[static_cast<std::size_t>(c)];
    // fill[c] begins at the end of cell c and steps down before each store, which is what reverses
    // the record order.
    std::vector<std::int64_t> fill(start.begin() + 1, start.end());
    std::vector<std::int32_t> sorted(static_cast<std::size_t>(n));
    for (std::int32_t r = 1; r <= n; ++r)
        sorted[static_cast<std::size_t>(--fill[static_cast<std::size_t>(cell_of[r])])] = r;

    constexpr std::uint8_t kOne = 1, kTwo = 2;
    std::vector<std::uint8_t> flags(static_cast<std::size_t>(n) + 1, 0);
    entity_flag(k, 0, map, flags, kOne);
    entity_flag(k, 1, map, flags, kTwo);

    // Records by increasing node id: the search takes the nodes in id order.
    std::vector<std::int32_t> order;
    order.reserve(static_cast<std::size_t>(n));
    // Only the first record of an id is searched from; a repeat carries no flags either, so it is
    // never taken as a partner.
    for (std::int32_t r = 1; r <= n; ++r)
        if (map.record(node_record_id(r)) == r) order.push_back(r);
    std::sort(order.begin(), order.end(),
              [](std::int32_t a, std::int32_t b) { return node_record_id(a) < node_record_id(b); });

    std::vector<std::int32_t> target(static_cast<std::size_t>(n) + 1, 0);
    const auto target_of_id = [&](std::int32_t id) {
        const std::int32_t r = map.record(id);
        return r == 0 ? 0 : target[static_cast<std::size_t>(r)];
    };
    for (const std::int32_t ri : order) {
        if ((flags[static_cast<std::size_t>(ri)] & kOne) == 0) continue;
        const std::int32_t i = node_record_id(ri);
        // Undoes the cell numbering: with 4, 3 and 2 cells, cell 18 gives c = 17 and so the
        // position 2, 2, 2.
        const std::int32_t c = cell_of[static_cast<std::size_t>(ri)] - 1;
        const std::int32_t ci[3] = {c % nc[0] + 1, (c / nc[0]) % nc[1] + 1,
                                    c / (nc[0] * nc[1]) + 1};
        const double xi[3] = {node_record_real(ri, 1), node_record_real(ri, 2),
                              node_record_real(ri, 3)};
        const bool i_two = (flags[static_cast<std::size_t>(ri)] & kTwo) != 0;
        for (std::int32_t ix = std::max(ci[0] - 1, 1); ix <= std::min(ci[0] + 1, nc[0]); ++ix)
            for (std::int32_t iy = std::max(ci[1] - 1, 1); iy <= std::min(ci[1] + 1, nc[1]); ++iy)
                for (std::int32_t iz = std::max(ci[2] - 1, 1); iz <= std::min(ci[2] + 1, nc[2]);
                     ++iz) {
                    const std::int64_t cc =
                        ix + std::int64_t{nc[0]} * ((iy - 1) + std::int64_t{nc[1]} * (iz - 1));
                    for (std::int64_t s = start[static_cast<std::size_t>(cc)];
                         s < start[static_cast<std::size_t>(cc) + 1]; ++s) {
                        const std::int32_t rk = sorted[static_cast<std::size_t>(s)];
                        const std::uint8_t fk = flags[static_cast<std::size_t>(rk)];
                        const std::int32_t kid = node_record_id(rk);
                        if ((fk & kTwo) == 0 || rk == ri) continue;
                        // A pair inside both entities is taken from its larger id only.
                        if (i_two && (fk & kOne) != 0 && i < kid) continue;
                        double d2 = 0.0;
                        for (int j = 0; j < 3; ++j) {
                            const double d = node_record_real(rk, j + 1) - xi[j];
                            d2 += d * d;
                        }
                        if (std::sqrt(d2) >= k.tolerance) continue;
                        // A later partner replaces an earlier one, and the larger of the partner
                        // and its own target is taken. If 8 already goes into 5, node 9 close to
                        // both gets 5 from node 5 but max(8, 5) = 8 from node 8; the chain 9, 8, 5
                        // still ends at 5.
                        const std::int32_t t = std::max(kid, target_of_id(kid));
                        // A partner that already merges into this node must not make the node its
                        // own target.
                        if (t != i) target[static_cast<std::size_t>(ri)] = t;
                    }
                }
    }

    // Chains to their last node; a walk longer than the node count is a cycle of targets.
    std::vector<std::int32_t> resolved(target);
    for (const std::int32_t r : order) {
        std::int32_t t = target[static_cast<std::size_t>(r)];
        if (t == 0) continue;
        for (std::int32_t steps = 0;; ++steps) {
            // The walk ends at a node without a target, which is the one that stays.
            const std::int32_t next = target_of_id(t);
            if (next == 0) break;
            if (steps > n)
                not_available("MERGE_DUPLICATED_NODES", "the merge targets form a cycle");
            t = next;
        }
        resolved[static_cast<std::size_t>(r)] = t;
    }
    const auto final_of_id = [&](std::int32_t id) {
        const std::int32_t r = map.record(id);
        return r == 0 ? 0 : resolved[static_cast<std::size_t>(r)];
    };

    // Empty slots (id 0) stay empty, and nodes that survive keep their id.
    for (std::int32_t& id : faces)
        if (id != 0)
            if (const std::int32_t t = final_of_id(id); t != 0) id = t;

    // The kept records close up in their order.
    std::int32_t kept = 0;
    std::int32_t largest = 0;
    for (std::int32_t r = 1; r <= n; ++r) {
        // A record that repeats an id follows its first record.
        const std::int32_t first = map.record(node_record_id(r));
        if (resolved[static_cast<std::size_t>(first)] != 0) continue;
        // kept never passes r, so records close up in place without overwriting one that is still
        // to be read.
        ++kept;
        const std::int32_t id = node_record_id(r);
        cmd::int_word_ref(kNodeKeyword, kept) = id;
        for (int j = 1; j <= 3; ++j)
            node_record_real(kept, j) = node_record_real(r, j);
        for (int j = 4; j <= 5; ++j)
            node_record_real(kept, j) = std::round(node_record_real(r, j));
        if (hole_marks != nullptr && !hole_marks->empty())
            (*hole_marks)[static_cast<std::size_t>(kept - 1)] =
                (*hole_marks)[static_cast<std::size_t>(r - 1)];
        largest = std::max(largest, id);
    }
    const std::int32_t removed = n - kept;
    // The vector keeps its length, so the places freed at its end are cleared.
    if (hole_marks != nullptr && !hole_marks->empty())
        std::fill(hole_marks->begin() + kept, hole_marks->end(), 0);
    if (removed > 0) {
        // A negative length takes records off the end: one integer and kNodeRecordReals reals for
        // each record removed.
        db_append(ip_ikey, kNodeKeyword, static_cast<const std::int32_t*>(nullptr), -removed);
        db_append(ip_rkey, kNodeKeyword, static_cast<const double*>(nullptr),
                  -kNodeRecordReals * removed);
    }
    keyword_counts[kNodeKeyword - 1] = kept;
    node_total = kept;
    node_id_max = largest;
    if (removed > 0) element_records_node_remap(final_of_id);
    return removed;
}

} // namespace

// size is the edge of a cube that holds one node on average: widths of 10, 10 and 10 with 1000
// nodes give size 1 and 10 cells each way. nodes must be at least 1, since the reduction below
// cannot get under one cell.
void merge_grid_counts(const double widths[3], std::int32_t nodes, double& size,
                       std::int32_t counts[3]) {
    const float n = static_cast<float>(nodes);
    size = std::cbrt(widths[0] * widths[1] * widths[2] / n);
    for (int j = 0; j < 3; ++j) {
        const double c = size > 0.0 ? widths[j] / size : 0.0;
        counts[j] = c >= 2.0 ? static_cast<std::int32_t>(std::min(c, 2.0e9)) : 1;
    }
    // A thin model starts with too many cells: widths of 10, 10 and 0.001 with 1000 nodes start at
    // 215 x 215 x 1 and stop at 31 x 31 x 1 = 961. size keeps its first value, about 0.046 here,
    // so it stays below the real cell width of the divided directions. Counts of 2 and 3 both go
    // to 1, never to 0.
    while (std::int64_t{counts[0]} * counts[1] * counts[2] > nodes)
        for (int j = 0; j < 3; ++j)
            counts[j] = counts[j] <= 3 ? 1 : counts[j] - 2;
}

void element_records_node_remap(const std::function<std::int32_t(std::int32_t)>& target) {
    element_input_node_fields([&target](std::int32_t& id) {
        if (const std::int32_t t = target(id); t != 0) id = t;
    });
}

void merge_duplicated_nodes(std::int32_t mode, MergeResults& results, std::span<std::int32_t> faces,
                            std::vector<std::int32_t>* hole_marks) {
    const std::int32_t commands = cmd::count(kMergeDuplicatedKeyword);
    // Without NODE records nothing is written, not even the size of results.
    if (cmd::count(kNodeKeyword) == 0) return;
    // resize keeps the counts of earlier modes, to which the loop adds.
    results.merged.resize(static_cast<std::size_t>(commands), 0);
    if (mode == 2 && commands > 0) {
        constexpr std::string_view kTitle = "[ MERGE DUPLICATED NODES ]";
        echo_title(kTitle, 0, static_cast<std::int32_t>(kTitle.size()), 0);
        echo_blank();
    }
    for (std::int32_t c = 1; c <= commands; ++c) {
        const Command k = command_read(c);
        // Modes 1 and 2 run all commands, the early ones included.
        if (mode == 0 && k.early == 0) continue;
        results.merged[static_cast<std::size_t>(c - 1)] += merge_one(
            k, mode == 2 ? faces : std::span<std::int32_t>{}, mode == 2 ? hole_marks : nullptr);
        if (mode == 2) echo_command(k, results.merged[static_cast<std::size_t>(c - 1)]);
    }
}

double late_merge_tolerance() {
    double tolerance = 0.0;
    for (std::int32_t c = 1; c <= cmd::count(kMergeDuplicatedKeyword); ++c) {
        const Command k = command_read(c);
        if (k.early == 0) tolerance = std::max(tolerance, k.tolerance);
    }
    return tolerance;
}

} // namespace tervane
