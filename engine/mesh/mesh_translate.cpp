/*
 * Shifts nodes by input vectors at two stages of set-up. The first stage edits the coordinates in
 * the node command records, finding them by user id through a NodeRecordMap; the second edits the
 * finished coordinate arrays through internal node numbers. Both read their vector through the
 * same helper, so both use the frame of the record's include. Moves are added to the current
 * position, so several records for one node accumulate.
 */
#include "mesh/mesh_translate.hpp"

#include "core/command_source.hpp"
#include "core/include_transforms.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/run_state.hpp"
#include "mesh/node_records.hpp"
#include "model/command_words.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/part_boundaries.hpp"

#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kDisplacementInts = 3;
constexpr std::int32_t kRelocateInts = 2;
constexpr std::int32_t kVectorReals = 3;
constexpr std::int32_t kTypeNode = 0;
constexpr std::int32_t kTypePart = 6;
constexpr std::int32_t kMsgInvalidEntityType = 11;
constexpr std::int32_t kMsgInvalidNodeId = 16;

// The record's vector, turned into the global frame of its include.
void record_vector(std::int32_t keyword, std::int32_t r, std::int32_t include, double v[3]) {
    // Words count from 1 and run on across records: record 2 takes reals 4, 5 and 6.
    for (int j = 0; j < 3; ++j)
        v[j] = cmd::real_word(keyword, std::int64_t{r - 1} * kVectorReals + j + 1);
    // Include 0 has no frame of its own, so its vector is used as read.
    if (include != 0) include_vector_rotate(v, include);
}

void record_move(std::int32_t record, const double v[3]) {
    for (int j = 0; j < 3; ++j)
        node_record_real(record, j + 1) += v[j];
}

} // namespace

void mesh_translate() {
    NodeRecordMap map;
    map.build();
    // Set before the loop, so it holds even when there is no displacement record.
    node_id_max = map.largest_id();
    std::vector<std::uint8_t> moved;
    const std::int32_t records = cmd::count(kInitialDisplacementKeyword);
    for (std::int32_t r = 1; r <= records; ++r) {
        const std::int64_t base = std::int64_t{r - 1} * kDisplacementInts;
        const std::int32_t type = cmd::int_word(kInitialDisplacementKeyword, base + 1);
        const std::int32_t id = cmd::int_word(kInitialDisplacementKeyword, base + 2);
        const std::int32_t include = cmd::int_word(kInitialDisplacementKeyword, base + 3);
        std::int32_t node_offset = 0, element_offset = 0, part_offset = 0;
        include_id_offsets(node_offset, element_offset, part_offset, include);
        double v[3];
        record_vector(kInitialDisplacementKeyword, r, include, v);
        if (type == kTypeNode) {
            // The id is as written, so the include's node offset must be added before the lookup.
            if (const std::int32_t k = map.record(id + node_offset); k != 0) record_move(k, v);
        } else if (type == kTypePart) {
            // A node shared by several elements of the part moves once.
            moved.assign(static_cast<std::size_t>(cmd::count(kNodeKeyword)) + 1, 0);
            // The first pass only flags records. The vector is added afterwards, once per flagged
            // record, however often a node is reported. The flags are reset for each part command,
            // so a second command on the same part moves its nodes again.
            part_input_nodes(id + part_offset, [&](std::int32_t node) {
                if (const std::int32_t k = map.record(node); k != 0)
                    moved[static_cast<std::size_t>(k)] = 1;
            });
            for (std::int32_t k = 1; k < static_cast<std::int32_t>(moved.size()); ++k)
                if (moved[static_cast<std::size_t>(k)] != 0) record_move(k, v);
        } else {
            msg_error(kInitialDisplacementKeyword, r, 1, 1, kMsgInvalidEntityType, 1);
        }
    }
}

void node_offsets_apply() {
    const std::int32_t records = cmd::count(kRelocateNodeKeyword);
    for (std::int32_t r = 1; r <= records; ++r) {
        const std::int64_t base = std::int64_t{r - 1} * kRelocateInts;
        const std::int32_t id = cmd::int_word(kRelocateNodeKeyword, base + 1);
        const std::int32_t include = cmd::int_word(kRelocateNodeKeyword, base + 2);
        // This id already carries its include offset; the include index serves only the message
        // and the rotation of the vector.
        const std::int32_t n = node_u2i(id, 0);
        if (n == 0)
            msg_error_entity(kRelocateNodeKeyword, r, 1, 1, kMsgInvalidNodeId, 1, id, include, 1);
        double v[3];
        record_vector(kRelocateNodeKeyword, r, include, v);
        for (int j = 1; j <= 3; ++j) {
            // Three words per node, counted from 1: node 2 has words 4, 5 and 6. The formula needs
            // n of at least 1.
            const std::int64_t w = 3 * std::int64_t{n - 1} + j;
            at(ip_node_coord, w) += v[j - 1];
            // Copied after the addition, so the displacement measured from the reference position
            // is zero here.
            at(ip_node_ini_coord, w) = at(ip_node_coord, w);
        }
    }
}

} // namespace tervane
