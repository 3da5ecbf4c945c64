/*
 * Splits rebar truss records into shorter ones at the level of the input commands, adding the
 * nodes between them. The same routine runs twice: pass 1 only counts the additions, the driver
 * then makes room for them, and pass 2 works out the same split again and appends the records. The
 * driver raises the record counts and node totals last. Nothing that decides the split may change
 * between the passes, or the counts would no longer match the room made.
 */
#include "mesh/rebar_refine.hpp"

#include "core/messages.hpp"
#include "input/field_reader.hpp"
#include "mesh/node_records.hpp"
#include "mesh/refine_mesh.hpp"
#include "model/command_instance.hpp"
#include "model/entity_selection.hpp"
#include "model/geometries.hpp"
#include "model/geometry_queries.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "shells/rebar_setup.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kRecordInts = 5;
constexpr std::int32_t kMsgInvalidPart = 1;
constexpr std::int32_t kMsgInvalidPartSet = 2;
constexpr std::int32_t kMsgInvalidGeometry = 5;
constexpr std::int32_t kMsgInvalidEntityType = 11;
constexpr std::int32_t kTypeElementSet = 5;
constexpr std::int32_t kTypePart = 6;
constexpr std::int32_t kTypePartSet = 7;
constexpr std::int32_t kTypeAllParts = 100;

std::int32_t& record_word(std::int32_t r, std::int32_t w) {
    return cmd::int_word_ref(kElementRebarKeyword, std::int64_t{r - 1} * kRecordInts + w);
}

} // namespace

// Each split adds as many nodes as trusses, so both outputs are equal. They are set in both
// passes; records are written only when pass is 2.
void rebar_refine(std::int32_t pass, std::int32_t& nodes, std::int32_t& trusses) {
    nodes = trusses = 0;
    const std::int32_t records = cmd::count(kElementRebarKeyword);
    if (records == 0) return;
    NodeRecordMap map;
    map.build();
    // Pieces wanted per truss record, indexed from 1. Values 0 and 1 both leave the truss whole.
    std::vector<std::int32_t> pieces(static_cast<std::size_t>(records) + 1, 0);
    std::int32_t largest_element = 0;
    const std::int32_t node_records = cmd::count(kNodeKeyword);
    std::vector<char> inside(static_cast<std::size_t>(node_records) + 1, 0);
    // Returns the record number, with 0 and a zero position for an unknown node id, so callers can
    // skip such a truss.
    const auto position = [&map](std::int32_t id, double* x) {
        const std::int32_t r = map.record(id);
        for (int j = 0; j < 3; ++j)
            x[j] = r == 0 ? 0.0 : node_record_real(r, j + 1);
        return r;
    };

    for (std::int32_t c = 1; c <= cmd::count(kRefineKeyword); ++c) {
        const CommandInstance k{kRefineKeyword, c};
        const std::int32_t type = k.integer(1);
        std::int32_t id = k.integer(2);
        std::vector<std::int32_t> parts;
        if (type == kTypePart) {
            // The lookup only checks that the part exists. The list keeps the user id, since that
            // is what the truss records are compared with.
            if (part_u2i(id, 0) == 0)
                msg_error_entity(kRefineKeyword, c, 1, 2, kMsgInvalidPart, 1, id, 0, 3);
            parts.push_back(id);
        } else if (type == kTypePartSet) {
            part_set_parts(parts, id, 0);
            if (id == -1) msg_error(kRefineKeyword, c, 1, 2, kMsgInvalidPartSet, 1);
        } else if (type == kTypeElementSet) {
            // An element set holds solids only: it refines no truss.
            continue;
        } else if (type != kTypeAllParts) {
            msg_error(kRefineKeyword, c, 1, 1, kMsgInvalidEntityType, 1);
        }
        const std::int32_t level = k.integer(3);
        const double segment = k.real(1);
        std::int32_t geometry = k.integer(4), kind = 0;
        GeometryShape shape{};
        if (geometry != 0) {
            geometry_fetch(geometry, kind, shape, 0);
            if (geometry == -1) msg_error(kRefineKeyword, c, 1, 4, kMsgInvalidGeometry, 1);
        }
        // Without a geometry each node counts as inside. The flags are recomputed for each
        // command, as each may name another geometry.
        for (std::int32_t r = 1; r <= node_records; ++r) {
            std::int32_t in = 1;
            if (geometry != 0) {
                const double x[3] = {node_record_real(r, 1), node_record_real(r, 2),
                                     node_record_real(r, 3)};
                in = 0;
                geometry_contains(x, shape, kind, in, 0.0);
            }
            inside[static_cast<std::size_t>(r)] = in != 0 ? 1 : 0;
        }
        for (std::int32_t r = 1; r <= records; ++r) {
            largest_element = std::max(largest_element, record_word(r, 1));
            // For all parts the list stays empty and this filter is bypassed.
            if (type != kTypeAllParts &&
                std::find(parts.begin(), parts.end(), record_word(r, 2)) == parts.end())
                continue;
            double a[3], b[3];
            const std::int32_t ra = position(record_word(r, 3), a);
            const std::int32_t rb = position(record_word(r, 4), b);
            // A truss is refined only if both end nodes are found and inside; one that crosses the
            // geometry's boundary stays whole.
            if (ra == 0 || rb == 0 || inside[static_cast<std::size_t>(ra)] == 0 ||
                inside[static_cast<std::size_t>(rb)] == 0)
                continue;
            const double length =
                std::sqrt((b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]) +
                          (b[2] - a[2]) * (b[2] - a[2]));
            // The level is the upper limit and the segment length can only lower it. With level 5,
            // length 10 and segment 3, trunc(3.33) gives 3 pieces; with level 2 it stays at 2. A
            // segment of 0 leaves the level alone.
            double u = level;
            if (segment != 0.0) u = std::min(u, std::trunc(length / segment));
            // Bounded so that the added records stay countable.
            u = std::clamp(u, 0.0, 1.0e6);
            std::int32_t& e = pieces[static_cast<std::size_t>(r)];
            // Where several commands reach the same truss the largest count wins; the splits do
            // not multiply.
            e = std::max(e, static_cast<std::int32_t>(u));
        }
    }
    // Repeated outside the command loop because element set commands skip the scan there, and new
    // element ids must start above every existing one.
    for (std::int32_t r = 1; r <= records; ++r)
        largest_element = std::max(largest_element, record_word(r, 1));

    // A truss in n pieces needs n - 1 new nodes and n - 1 new trusses, as the original record
    // stays as the first piece.
    std::int64_t added = 0;
    for (std::int32_t r = 1; r <= records; ++r)
        if (pieces[static_cast<std::size_t>(r)] >= 2)
            added += pieces[static_cast<std::size_t>(r)] - 1;
    // Compared in 64 bits before narrowing: new ids run upwards from the largest existing ones and
    // must still fit in 32 bits.
    if (added > 0 && (std::int64_t{map.largest_id()} + added > 2147483647 ||
                      std::int64_t{largest_element} + added > 2147483647))
        not_available("REFINE", "the split rebar would need ids beyond the largest allowed");
    nodes = trusses = static_cast<std::int32_t>(added);
    if (pass != 2 || added == 0) return;

    std::int32_t next_node = map.largest_id(), next_element = largest_element;
    for (std::int32_t r = 1; r <= records; ++r) {
        const std::int32_t e = pieces[static_cast<std::size_t>(r)];
        if (e < 2) continue;
        double a[3], b[3];
        position(record_word(r, 3), a);
        position(record_word(r, 4), b);
        // The old end node is saved here because word 4 is overwritten below, and the final piece
        // must end at it.
        const std::int32_t last = record_word(r, 4), part = record_word(r, 2);
        const std::int32_t first_new = next_node + 1;
        for (std::int32_t q = 1; q < e; ++q) {
            // Evenly spaced points strictly between the ends: 4 pieces give s = 0.25, 0.5 and
            // 0.75.
            const double s = static_cast<double>(q) / e;
            const std::int32_t id = ++next_node;
            const double reals[kNodeRecordReals] = {a[0] + s * (b[0] - a[0]),
                                                    a[1] + s * (b[1] - a[1]),
                                                    a[2] + s * (b[2] - a[2]), 0.0, 0.0};
            db_append(ip_ikey, kNodeKeyword, &id, 1);
            db_append(ip_rkey, kNodeKeyword, reals, kNodeRecordReals);
        }
        // The original truss keeps its id and first node and now ends at the first new node.
        record_word(r, 4) = first_new;
        // For 3 pieces between A and B with new nodes 101 and 102, the original becomes A-101 and
        // the added trusses are 101-102 and 102-B.
        for (std::int32_t q = 1; q < e; ++q) {
            const std::int32_t w[kRecordInts] = {++next_element, part, first_new + q - 1,
                                                 q + 1 < e ? first_new + q : last, 0};
            db_append(ip_ikey, kElementRebarKeyword, w, kRecordInts);
        }
    }
}

void rebar_refine_run() {
    if (cmd::count(kRefineKeyword) == 0 || cmd::count(kElementRebarKeyword) == 0) return;
    keyword_record_sizes[kNodeKeyword - 1].ints = 1;
    keyword_record_sizes[kNodeKeyword - 1].reals = kNodeRecordReals;
    keyword_record_sizes[kElementRebarKeyword - 1].ints = kRecordInts;
    std::int32_t nodes = 0, trusses = 0;
    rebar_refine(1, nodes, trusses);
    if (nodes == 0) return;
    // Room must exist before pass 2 appends, using the counts from pass 1.
    command_records_room(ip_ikey, kNodeKeyword, nodes);
    command_records_room(ip_rkey, kNodeKeyword, std::int64_t{kNodeRecordReals} * nodes);
    command_records_room(ip_ikey, kElementRebarKeyword, std::int64_t{kRecordInts} * trusses);
    // Built before the append, so it gives the largest id of the old records. The new ids follow
    // it without gaps, which makes the new largest id that value plus the number of added nodes.
    NodeRecordMap before;
    before.build();
    rebar_refine(2, nodes, trusses);
    keyword_counts[kNodeKeyword - 1] += nodes;
    keyword_counts[kElementRebarKeyword - 1] += trusses;
    node_total = keyword_counts[kNodeKeyword - 1];
    node_id_max = std::max(node_id_max, before.largest_id() + nodes);
}

} // namespace tervane
