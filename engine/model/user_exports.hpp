#pragma once
// The element functions that user material libraries call back into the solver, exported by
// name from the executable with the Fortran-style calling convention: unmangled lower-case
// names ending in an underscore, every argument by reference, 4-byte integers, 8-byte reals,
// no text arguments. A library declares them external and resolves them at load time. The
// solver core calls the same functions.
//
// Elements are (internal index, type code) pairs (model/element_types.hpp); node numbers are
// internal node indices (node_i2u gives the user id). No export reports an error: an
// unsupported code gives 0, count 0, nothing written or (0, 0, 0); an index or point number
// out of range is not detected.

#include <cstdint>

extern "C" {

// User element id: codes 1..9 from the family's i2u, 91 and 92 through the shell list, 100
// from the shell list, 200 the index itself; 0 for any other code.
std::int32_t element_i2u_(const std::int32_t& index, const std::int32_t& type);

// Writes the element's internal node indices: 4, 8, 10, 27, 20, 64, 6, 18, 40 for codes 1..9,
// 3 for 91, 4 for 92 and 100, 2 for 101 and 200; nothing for another code. A caller that does
// not fix the code beforehand passes room for 64 (kMaxElementNodes).
void element_nodes_(const std::int32_t& index, const std::int32_t& type, std::int32_t* nodes);

// The elements that share a corner node with the element (codes 1..9 and 100), each once, as
// (element index, type code) pairs in the order of discovery: by corner node, then by the
// node's incidence order (or its split group's copies while node splitting is active). At
// most kNeighborListBound pairs are written; the caller's list holds 2 kNeighborListBound
// integers. Other codes give count 0.
void element_neighbor_list_(const std::int32_t& index, const std::int32_t& type, std::int32_t* list,
                            std::int32_t& count);

// Current global position of integration point q (1..points of the type) for codes 1..9, 91
// and 92; (0, 0, 0) for any other code. A shell point takes its through-thickness position
// (zpos) as third coordinate.
void ip_coord_(const std::int32_t& index, const std::int32_t& type, const std::int32_t& point,
               double* xyz);

} // extern "C"

namespace tervane {

inline constexpr std::int32_t kNeighborListBound = 512;

// element_neighbor_list_ writing at most capacity pairs; returns false when more neighbours
// exist than fit (count is then capacity).
bool element_neighbor_list_bounded(std::int32_t index, std::int32_t type, std::int32_t* list,
                                   std::int32_t capacity, std::int32_t& count);

// As ip_coord_ with the initial node coordinates, for codes 1..9; (0, 0, 0) otherwise.
void ip_coord_initial(std::int32_t index, std::int32_t type, std::int32_t point, double* xyz);

// In-plane shape values of the shell families at their integration points, in single
// precision as the shell kernels hold them: row ((q - 1) mod 3) of a triangle, ((q - 1) mod 4)
// of a quadrilateral (the bilinear functions at the 2 x 2 Gauss points).
inline constexpr float kShellTriPointValues[3][3] = {
    {0.4f, 0.4f, 0.2f}, {0.2f, 0.4f, 0.4f}, {0.4f, 0.2f, 0.4f}};
inline constexpr float kQuadNear = 0.6220084679281462f; // (1 + 1/sqrt(3))^2 / 4
inline constexpr float kQuadSide = 0.16666666666666666f;
inline constexpr float kQuadFar = 0.044658198738520456f; // (1 - 1/sqrt(3))^2 / 4
inline constexpr float kShellQuadPointValues[4][4] = {{kQuadNear, kQuadSide, kQuadFar, kQuadSide},
                                                      {kQuadSide, kQuadNear, kQuadSide, kQuadFar},
                                                      {kQuadFar, kQuadSide, kQuadNear, kQuadSide},
                                                      {kQuadSide, kQuadFar, kQuadSide, kQuadNear}};

} // namespace tervane
