#pragma once
// Mesh smoothing: the *SMOOTH_MESH commands and, on every model build, the surface data of the
// initial mesh and the curving of the generated higher-order nodes of surface edges.
//
// Written by smooth_mesh (one entry per node unless said):
//   ip_node_norm   3 per node: unit mean of the normals of the external faces at the node
//   ip_node_area   share of the external faces' corner-diagonal areas
//   ip_cnorm_val   3 per corner incidence on an external face: that face's unit normal; node k
//                  holds entries ip_cnorm_ptr(k) .. ip_cnorm_ptr(k + 1) - 1, latest face first
//   ip_edge_sharp  per edge: angle in degrees between its first two external faces
//   ip_node_coord, ip_node_ini_coord: curved positions; equal for every node afterwards
//
// An external face here is one with a single owner. Main thread, set-up only.

#include <cstdint>
#include <span>

namespace tervane {

// The smoothing step of the model build. nodes_before: the node count before the higher-order
// nodes were generated (larger indices are generated nodes, the only ones moved). The two
// refinement interface lists hold node user ids. Needs ip_cnorm_ptr as cnorm_ptr_build leaves
// it. Input errors stop the run with the command's message.
void smooth_mesh(std::int32_t nodes_before, std::span<const std::int32_t> fine_side = {},
                 std::span<const std::int32_t> coarse_side = {});

// Interior nodes of quadratic and cubic hexahedra and of cubic pentahedra re-centred between
// their face nodes, for the elements one of whose nodes the last smooth_mesh moved; only
// generated nodes move, in both coordinate arrays.
void hexq_center_nodes_update(std::int32_t nodes_before);

// Adds area times the node share of the face kind to the node area of each node of face f
// (corners, then the face's higher-order nodes). The shares of kinds 3, 5 and 6 do not sum to 1.
void face_area_distribute(std::int32_t f, double area, double* node_area);

// Forgets which nodes the last smoothing moved.
void smooth_mesh_reset();

} // namespace tervane
