#pragma once
// Set-up of the three- and four-node shells: from the ELEMENT_SHELL records (element id, part
// id, four node ids; a triangle repeats its third node) to the arrays of the shell list (type
// 100, in increasing user id) and of the two families, triangles (91) and quadrilaterals (92).
//
// The incidence routines run for every model, shells or not, since they also finish the
// node-to-element lists of the solids. In the order of the build:
//   shell_nodes_setup      node ids checked, each distinct corner counted in ip_node_ccon1
//   shell_incidence_fill   each corner's list entry (user id), from the node's last position
//   shell_element_index    ip_element_u2i (input count, 100, 100), ip_element_u2k (record, 100)
//   shell_arrays_setup     shell list in user-id order, part and material checks
//   shell_families_setup   triangle and quadrilateral arrays, point thicknesses, histories
//   shell_edge_tables      local edges tied to the global edge table (after the faces and edges)
//
// Point q of a family element is in-plane point j of layer L: q = (L - 1) x 3 + j (triangles)
// or (L - 1) x 4 + j (quadrilaterals). Set-up code only, main thread.

#include <cstdint>

namespace tervane {

// The through-thickness weights of the five layers: single-precision values widened, summing
// to 0.999995.
inline constexpr double kShellLayerWeight[5] = {
    static_cast<double>(0.05f), static_cast<double>(0.27222f), static_cast<double>(0.355555f),
    static_cast<double>(0.27222f), static_cast<double>(0.05f)};

// Before the node counts become positions: stops the run on an unknown node id (message 16)
// and counts the three or four distinct corners of every shell.
void shell_nodes_setup();
// Writes the user id of every shell corner into ip_node_ccon2 (node 1, 2, 3 (, 4) of each
// record in input order, each node's entries from its last position backwards).
void shell_incidence_fill();
// After the solid ids are entered: the shell ids, stopping the run on an id already taken
// (message 27).
void shell_element_index();
// The shell list in increasing user id: ip_shell_i2u, ip_shell_node, ip_shell_pid, with the
// part checked (message 1), its material type (1, 3, 4 or 28, else message 338) and its
// thickness (a part of thickness 0 or below stops the run). ip_element_u2i becomes (s, 100).
void shell_arrays_setup();
// The split into triangles and quadrilaterals with all their arrays, the point thicknesses,
// the history layout and the family ids in ip_element_u2i ((t, 91, 91), (q, 92, 92)).
void shell_families_setup();
// The signed global edge and the element count of the global edge of every local shell edge;
// ip_edge_mbend sized for the edges.
void shell_edge_tables();
// Identity element frames.
void shell_rmat_init();
// The first kinematics pass and the initial point volumes.
void shell_reference_setup();
// The geometric record of every shell edge: its end points and half the part thickness.
void shell_edge_cyl_init();
// End points of every shell edge from the current coordinates.
void shell_edge_cyl_update();

} // namespace tervane
