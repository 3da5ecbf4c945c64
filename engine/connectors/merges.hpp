#pragma once
// *MERGE ties: the nodes of one entity (the slave side) tied to the faces of another (the
// master side), kinematically through the constraint lists of the acceleration phase or by
// penalty springs; the MERGE_NODE_TO_FACE records (the automatic merge, definition K + 1); and
// the internal definition that ties a refined region, or cubic faces meeting quadratic ones, to
// their base mesh (the last definition K, made when the interface slave list is not empty).
//
// Model initialisation calls, in this order (main thread):
//   merge_node_lists_expand           interface lists to node indices, mixed-order faces added
//   merge_definitions_input(1), (2)   definitions, merge lists and levels; merge.out heading
//   merge_pairs_build(1)              counts: constraint list lengths in ip_jcon1, springs
//   (order_constraint_sizes turns ip_jcon1 into start positions)
//   merge_pairs_build(2)              ties into the constraint lists, slots and springs
//   merge_mutual_tie_release          one side of two faces tied to each other freed
//   merge_tie_lists, merge_node_areas, merge_echo
//
//   ip_merge_ptr_sn/_mn/_sf/_mf  K + 1 each: definition k's entries P(k) .. P(k + 1) - 1 of
//   ip_merge_snode/_mnode/_sface/_mface   slave nodes, master nodes, slave faces, master faces
//   ip_merge_level               per node: 0 no slave, 1 slave (corner or selected), 2 edge
//                                node, 3 face-interior node of a slave face
//   ip_merge_title               80 characters per definition
//   ip_node_merge_face           per node: the master face of its last tie
//   ip_node_refmerge             per node: 1 tied by the interface definition or a record
//
// MergeTieSlot: 4 slots per node, 10 integers (slot words below) and 3 reals (the foot's local
// coordinates and the gap) each, held by the build until its end.

#include <cstdint>
#include <span>
#include <vector>

namespace tervane {

inline constexpr std::int32_t kMergeKeyword = 35;        // MERGE
inline constexpr std::int32_t kMergeFailureKeyword = 83; // MERGE_FAILURE
inline constexpr std::int32_t kNodeToFaceKeyword = 126;  // MERGE_NODE_TO_FACE

inline constexpr std::int32_t kMergeSlots = 4;
inline constexpr std::int32_t kMergeSlotInts = 10;
inline constexpr std::int32_t kMergeSlotReals = 3;

// Integer words (from 1) of a MergeTieSlot.
namespace merge_slot {
inline constexpr int definition = 5; // k; K + 1 for a record tie; 0 an empty slot
inline constexpr int kind = 6;       // 1 kinematic, 2 penalty, 0 released
inline constexpr int element = 7;    // owner of the master face, and its type in word 8
inline constexpr int element_type = 8;
inline constexpr int face = 9;
inline constexpr int spring = 10; // penalty tie: its spring number
} // namespace merge_slot

// Counters of the merge definitions.
extern std::int32_t merge_command_count;       // *MERGE commands
extern std::int32_t merge_definition_count;    // K
extern std::int32_t node_to_face_record_count; // A: MERGE_NODE_TO_FACE records

// The interface node lists of a refined region (user ids as the refinement leaves them, node
// indices after merge_node_lists_expand).
struct MergeInterfaceLists {
    std::vector<std::int32_t> slaves;
    std::vector<std::int32_t> masters;
};
extern MergeInterfaceLists merge_interface;

void merges_reset();

// The build's work arrays the tie set-up fills and reads: the slots (4 x 10 per node), their
// reals (4 x 3 per node), the per-node merge number and the marks of the nodes the constraint
// set-up ties itself (order transitions; read in pass 2 only).
struct MergeWork {
    std::span<std::int32_t> slots;
    std::span<double> slot_values;
    std::span<std::int32_t> merge_numbers;
    std::span<const std::int32_t> constraint_marks;
};

// Interface lists to node indices (ids naming no node become 0); in a model with quadratic and
// cubic solids, the nodes of faces where the two meet are added (quadratic face corners and
// higher-order nodes as masters, the cubic face's higher-order nodes as slaves). Returns the
// slave count.
std::int32_t merge_node_lists_expand();

// Pass 1 validates (stopping on bad input with the numbered messages of MERGE), titles the
// definitions, writes the heading of merge.out and counts; pass 2 fills the four lists and
// ip_merge_level. Both passes write the pointer arrays and return the four list lengths.
void merge_definitions_input(std::int32_t pass, std::int32_t& slave_nodes,
                             std::int32_t& master_nodes, std::int32_t& slave_faces,
                             std::int32_t& master_faces);

// Pass 1 counts (kinematic ties: their list length and level in ip_jcon1; penalty ties) and
// pass 2 writes the ties; both write _node_merge_project.k. Returns the penalty springs made.
void merge_pairs_build(std::int32_t pass, std::int32_t& merge_springs, const MergeWork& work);

// Box (x, y, z minima, then maxima) of the listed nodes; an empty list gives minima 1.0e20 and
// maxima -1.0e20.
void merge_node_box(const double* coordinates, const std::int32_t* nodes, std::int32_t count,
                    double* box);

// Frees the coarser (or equal) side of two faces tied to each other: the freed nodes are filed
// free by the constraint set-up, and their slots lose their tie kind.
void merge_mutual_tie_release(const MergeWork& work);

// Binary info records 4001 (user ids of the tied slave nodes) and 4002 (their master faces)
// per definition with ties.
void merge_tie_lists(const MergeWork& work);

// Tributary areas of the tied slave nodes (ip_scratch_2 from entry 2n + 1), the merged-node
// marks (ip_scratch_1 entries 1..n) and the number of used slots.
void merge_node_areas(std::int32_t& used_slots, const MergeWork& work);

// The [ MERGE DEFINITIONS ] block of the echo.
void merge_echo();

// Weight of face kind 1..6 for the release test, and the tributary weight of node j (packed
// face order) of a face of that kind.
double merge_face_size_factor(std::int32_t kind);
double merge_tributary_weight(std::int32_t kind, std::int32_t j);

} // namespace tervane
