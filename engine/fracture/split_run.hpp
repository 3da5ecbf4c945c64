#pragma once
// Node splitting while the model runs: the services through which the rest of the solver sees
// split groups, the damage that drives them, the step that opens cracks and the cohesive forces
// between opened faces. The arrays are those of fracture/split_setup.hpp, plus
//
//   ip_split_n2m    1 per node: the node that represents it (its piece's first copy)
//   ip_split_dmg    2 per ip_split_list row: accumulated damage D, damage read last
//   ip_split_ndmg   1 per node: mean D of the node's piece (mixed crack direction only)
//   ip_split_ct_dmg 1 per node: crack-tip damage
//   ip_split_csoft  5 per face: fracture energy, peak traction, largest opening so far
//
// Everything here runs on the main thread between the phases of a cycle.

#include <cstdint>

namespace tervane {

// Pieces a group can hold: the piece tables are this long.
inline constexpr std::int32_t kSplitPiecesMax = 1000;

// Stops the run: group g would need more pieces than the tables hold (names its first node).
[[noreturn]] void split_pieces_overflow(std::int32_t g);

// Set when a piece count changed in the last crack-driver call.
extern std::int32_t split_topology_changed;
// Set by split_face_softening_setup when some split face carries a cohesive law.
extern std::int32_t split_cohesive_switch;

// The node that answers for n: the first member of its group while the group is intact.
std::int32_t split_node_master(std::int32_t n);
// The face across a split from f; 0 when none or node splitting is off.
std::int32_t split_face_neighbour(std::int32_t f);

// Flood fill over the n copy rows listed in rows (ip_split_list row numbers), from the first
// row whose number is seed_a, else seed_b, else the first entry, through unblocked faces and
// their coincident faces (face_map). On return state[i] is 3 for the entries reached and 0 for
// the others; with n <= 0 only state[0] is set, to 2.
void split_side_flood_fill(const std::int32_t* face_map, std::int32_t seed_a, std::int32_t seed_b,
                           const std::int32_t* blocked, const std::int32_t* rows,
                           std::int32_t* state, std::int32_t n);

// After a split at a node, makes the copy rows first..last (one group) with the old label h and
// with the new label l each one face-connected group of elements, where two rows are face
// neighbours when one has an internal face whose coinciding face the other has. A label split
// in parts keeps the part of its first row and gives the rest to the other label, except that
// a part smaller than half of the label's rows moves itself, unless the label is that of the
// range's first row at the split node. Runs twice at most.
void split_pieces_connect(std::int32_t node, std::int32_t h, std::int32_t l, std::int32_t first,
                          std::int32_t last);

// Before that: two sweeps over the labels h and l in turn. The rows of a label whose elements
// have not failed are flood-filled from the reference row (else the second row, else the
// first of them); when some are not reached, either those or the reached ones take the other
// label, whichever makes the faces of label l line up better with direction (the unreached on
// a tie). In the second sweep, with switch s = 1, label l in parts rejects the split: reject
// becomes 1 and the labels stay as they stand.
void split_piece_divide(std::int32_t reference, std::int32_t first, std::int32_t last,
                        std::int32_t second, std::int32_t h, std::int32_t l, std::int32_t s,
                        const double* direction, std::int32_t& reject);

// Gives all copies of a piece one normal (their normalised sum) and maps every copy to its
// piece's first copy in ip_split_n2m; the copies of an interior group all map to its first.
void split_copy_normals();

// After the mesh changed: the nodal normals afresh, then one normal per piece of copies.
void split_node_normals();

// Moves the forces of the untied copies of a piece onto its copy held by a node merge.
void split_node_gather(double* force);

// Mode 0: ip_face_1 into ip_face_1_ns with the corners through ip_split_n2m (a plain copy
// without split groups); mode 1: the corners of ip_face_1_ns remapped again.
void split_faces_remap(std::int32_t mode);

// Brings the accumulated and crack-tip damage of every copy row up to date and marks the
// groups in which a row reached the splitting threshold.
void split_damage_accumulate();

// Distance from point x to the nearest crack-front edge among rows first..last, the normal of
// the open face holding it and that face's area over the edge length; 1e20, 0 and 1e20 when
// there is no front edge.
void split_front_distance(const double* x, std::int32_t first, std::int32_t last,
                          double& distance, double* normal, double& height);

// Opens cracks at pending groups and keeps the copies of every piece moving as one node.
void split_crack_driver(const double* mass);

// Mode 1: damage and crack opening (after the accelerations); mode 2: copy normals.
void node_split_step(std::int32_t mode);

// Cohesive tractions between opened split faces (nothing without cohesive records).
void split_cohesive_forces();

// Where the cohesive forces' dissipated energy goes (installed by the engine start).
using SplitDissipationSink = void (*)(double energy);
void split_dissipation_sink_set(SplitDissipationSink sink);

// Run-wide state back to its start values.
void split_run_reset();

} // namespace tervane
