#pragma once
// Merging of coincident nodes on the command records (*MERGE_DUPLICATED_NODES), before any node
// table exists: every node of entity 1 closer than the tolerance to a node of entity 2 goes
// into that node; its NODE record is dropped and every element record naming it names the
// kept node instead.
//
// Stored command (KeywordId 93), one instance per command: integers entity type 1, entity id
// 1, entity type 2, entity id 2, early-merge flag, include index; real the tolerance; text the
// 160-character title. Types: 6 part, 7 part set, 100 every part.
//
// Runs up to three times per model build (mode 0 the early merge of the commands that ask for
// it, 1 before thickness subdivision, 2 the late merge that also writes the echo); the merged
// count of each command accumulates over the three. Main thread only.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace tervane {

inline constexpr std::int32_t kMergeDuplicatedKeyword = 93;

// Nodes merged per command so far, accumulated by merge_duplicated_nodes.
struct MergeResults {
    std::vector<std::int32_t> merged;
};

// One merge over every command that takes part in this mode. faces (four node ids per entry,
// mode 2 only) are rewritten like the element records; hole_marks (one per NODE record, mode 2
// only) follow the kept records. Updates the NODE count, node_total and node_id_max.
void merge_duplicated_nodes(std::int32_t mode, MergeResults& results,
                            std::span<std::int32_t> faces = {},
                            std::vector<std::int32_t>* hole_marks = nullptr);

// The largest tolerance of the commands without the early-merge flag; 0 when none.
double late_merge_tolerance();

// Rewrites every element command record's node fields through target (the id a node id is
// merged into, 0 to keep it).
void element_records_node_remap(const std::function<std::int32_t(std::int32_t)>& target);

// The grid of one merge: counts per direction for these widths and node count, after the
// reduction that keeps no more cells than nodes; cell size in size.
void merge_grid_counts(const double widths[3], std::int32_t nodes, double& size,
                       std::int32_t counts[3]);

} // namespace tervane
