#pragma once
// The single-element work of a trim-line cut: points projected onto curved element faces along
// the nodal normals (or one fixed direction), a moved corner snapped back onto the body's
// surface, and the edge, face and interior nodes of a cut cubic hexahedron or pentahedron placed
// so that the element stays well shaped. Positions being built live in ip_trim_xproj (3 per
// node, node n at 3 n - 3); ip_node_coord is only read.
//
// Node arrays: 3 reals per node, node n (1-based) at [3 n - 3]. Face node lists come from
// face_nodes (corners first). A failed projection reports 1.0e10 as offset and distance.
// Main thread; nothing allocates.

#include <cstdint>

namespace tervane {

inline constexpr double kTrimProjectionFailed = 1.0e10;

// Triangle: p = sum N_i (x_i + t v_i). z (3 area coordinates) and t are outputs, started from
// the orthogonal projection onto the corners' plane; shape receives the values at the result
// (up to 10). A point beyond the start bounds returns its plane values with distance 1.0e10.
void trim_tri_face_project(const double* coords, const double* p, const double* normals,
                           const std::int32_t* nodes, std::int32_t kind, double* z, double& t,
                           double* shape, double& distance);

// Quadrilateral: p = sum N_i (x_i + t d_i) with d_i the fixed direction (fixed not 0) or the
// nodal normal; xi (2) and t start from the values passed in; exactly 50 Newton steps.
void trim_quad_face_project(const double* coords, const double* p, const double* normals,
                            const double* direction, const std::int32_t* nodes, std::int32_t kind,
                            double* xi, double& t, double* shape, std::int32_t fixed,
                            double& distance);

// Moves point (a moved corner's foot on the trim surface) onto one of node's faces when one
// suits the trim direction n.
void trim_node_snap(double* point, std::int32_t node, const double* n);

// Edge, face and interior nodes of cubic hexahedron e (cubic pentahedron e) in ip_trim_xproj,
// when at least one of its corners was moved (ip_trim_iproj).
void trim_hexc_nodes_place(std::int32_t e, const double* n);
void trim_pric_nodes_place(std::int32_t e, const double* n);

} // namespace tervane
