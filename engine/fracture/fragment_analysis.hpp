#pragma once
// Fragments: the pieces of the solid mesh that still hang together, found by a flood over the
// live solid elements from node to node (through split groups where copies of one base node
// are still in one piece).
//
// Node-numbering mode (kFragmentNodeNumbering): the caller's per-node flags (1 excluded) come
// in, each node's fragment number (0 for none) goes out in the same array. The fragment
// properties, the fragment lists of the result output and the clean-up commands (the per-cycle
// analysis) are not built; this mode leaves fragment_count and the ip_frag_ arrays alone.
// Main thread only.

#include <cstdint>
#include <span>

namespace tervane {

inline constexpr std::int32_t kFragmentNodeNumbering = 1;

// Runs the flood in the given mode (only kFragmentNodeNumbering exists) over node_flags, one
// per node; returns the number of fragments found.
std::int32_t fragment_analysis(std::int32_t mode, std::span<std::int32_t> node_flags);

} // namespace tervane
