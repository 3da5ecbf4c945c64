#pragma once
// Fragments: the pieces of the solid mesh that still hang together, found by a flood over the
// live solid elements from node to node (through split groups where copies of one base node
// are still in one piece).
//
// Results mode (kFragmentResults): the node flags are ip_node_free; fragment_count and the
// ip_frag_ arrays get the fragments of the state: per fragment its element count (ip_frag_num)
// and user element ids (ip_frag_list, in flood order), mass, centre of gravity, velocity, spin
// and box shape; then the fragment clean-up commands whose time has come erode the elements of
// small or slow fragments (code 6), each command once. A fragment whose nodes carry no mass is
// put at the mean of its node positions, at rest.
//
// Node-numbering mode (kFragmentNodeNumbering): the caller's per-node flags (1 excluded) come
// in, each node's fragment number (0 for none) goes out in the same array; fragment_count and
// the ip_frag_ arrays are left alone.
// Main thread only.

#include <cstdint>
#include <span>

namespace tervane {

inline constexpr std::int32_t kFragmentResults = 0;
inline constexpr std::int32_t kFragmentNodeNumbering = 1;

// Fragment clean-up commands: per command 10 integers in ip_frag_iclean (word 1 the internal
// part) and 10 reals in ip_frag_rclean (1 time, 1.0e20 once run; 2 mass and 3 kinetic-energy
// limits, 0 none). Set by their input.
extern std::int32_t fragment_cleanup_count;

// Runs the flood in the given mode over node_flags, one per node; returns the number of
// fragments found.
std::int32_t fragment_analysis(std::int32_t mode, std::span<std::int32_t> node_flags);

// Once per cycle after the time advance: fragment_count = 0, then the analysis in results mode
// when bit 0 of fragment_output_flags is set and output_cycle says a result state is written
// in this cycle (the result output driver's test, which the time loop makes).
void fragments_update(bool output_cycle);

} // namespace tervane
