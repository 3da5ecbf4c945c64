#pragma once
// Nodes moved by given vectors while the model is set up.
//
// *INITIAL_DISPLACEMENT (KeywordId 22), one instance per data line: integers entity type (0 a
// node, 6 a part), entity id as written (without include offsets), include index; reals the
// vector. mesh_translate moves the NODE command records before any node table exists.
//
// *RELOCATE_NODE (KeywordId 25), one instance per data line: integers node id (include offset
// applied by the reader), include index; reals the vector. node_offsets_apply moves the finished
// model's nodes and takes the moved positions as their reference positions too, so that a
// relaxed mesh read back starts without displacement.
//
// Vectors are given in the frame of the include that holds the record. Main thread only.

#include <cstdint>

namespace tervane {

inline constexpr std::int32_t kInitialDisplacementKeyword = 22;
inline constexpr std::int32_t kRelocateNodeKeyword = 25;

// Every *INITIAL_DISPLACEMENT record in input order; sets node_id_max from the NODE records.
// A node id that no record has moves nothing; any entity type but 0 and 6 stops the run
// (message 11).
void mesh_translate();

// Every *RELOCATE_NODE record in input order on ip_node_coord and ip_node_ini_coord; an unknown
// node id stops the run (message 16).
void node_offsets_apply();

} // namespace tervane
