#pragma once
// Sheet thickness of forming runs: at set-up each hexahedron or pentahedron gets the pair of
// opposite faces through which the sheet's thickness runs; at set-up and before every result
// state the thickness is measured along the lines of nodes through the element and stored at
// those nodes with the thinning against the initial thickness.
//
//   ip_forming_rigid   per node: 1 on a rigid body
//   ip_forming_thick   4-byte reals, three blocks of one value per node: the current thickness,
//                      the initial thickness (0 = not given) and the thinning in percent
//   ip_<tag>_forming_dir   per element of hexl, hexq, hexc, pril, priq, pric: the thickness
//                      direction, 0 none, 1 faces 1-2 (pentahedra: 4-5), 2 faces 3-4, 3 faces 5-6
//
// Tetrahedra never take part. Main thread only.

#include <cstdint>

namespace tervane {

// The lines of nodes through the thickness of an element: (bottom, inner, inner, top) local
// node numbers, 0 for an absent inner node. family is the element type (2, 4, 6, 7, 8 or 9),
// direction 1..3 (pentahedra use direction 1 whatever they hold). lines is set to their number
// (0 for anything else) and the first line returned.
const std::int32_t (*thickness_lines(std::int32_t family, std::int32_t direction,
                                     std::int32_t& lines))[4];

// ip_forming_rigid from the rigid bodies' node lists.
void forming_nodes_mark();

// The thickness direction of every hexahedron and pentahedron: the closest pair of opposite
// faces that both lie on their part's surface with at least one on the free surface; ties go
// to faces 5-6, then 3-4.
void forming_direction_setup();

// The initial thickness of the nodes named by *INITIAL_THICKNESS (a later line wins); an
// unknown node id stops the run naming the command.
void forming_node_values_set();

// Thickness and thinning of every node; initial 1 (set-up) also takes the measured thickness as
// the initial thickness of nodes that have none.
void forming_directions_compute(std::int32_t initial = 0);

// The arrays sized for the model and the set-up run in order (forming output on).
void forming_setup_run();

} // namespace tervane
