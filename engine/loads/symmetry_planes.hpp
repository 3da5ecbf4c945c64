#pragma once
// Symmetry planes of *BC_SYMMETRY: up to three planes (a point and a unit normal each), the
// external nodes that lie on them and the faces that lie in them.
//
//   symmetry_switches (model/feature_counts.hpp)  plane 1, 2, 3: 1 active, 0 off
//   time_data[kSymmetryTolerance]                 the tolerance in effect
//   ip_symm_plane_dir    6 rows of 3 reals: unit normals N1, N2, N3, then the normalised
//                        N1 x N2, N2 x N3, N3 x N1 (the lines where two planes meet)
//   ip_symm_plane_coord  3 rows of 3 reals: a point of each plane
//   ip_symm_plane_node   per node its plane code: 0 none, 1, 2, 3 one plane, 4 planes 1 and 2,
//                        5 planes 2 and 3, 6 planes 1 and 3, 7 all three
//   ip_symm_plane_face   per face 1 when all its corners share a plane
//
// The prescribed-motion phase removes the motion a node's code forbids; the coordinate update
// keeps nodes from crossing planes they are not on; the node classes and normals treat the
// plane faces as inner faces. Set-up code, main thread only.

#include <array>
#include <cstdint>

namespace tervane {

// Flags (x, y, z or plane 1, 2, 3) of a code 0..7. Constraint codes of prescribed motion use the
// same rows: code 6 ("ZX") holds x and z.
inline constexpr std::array<std::array<std::int32_t, 3>, 8> kPlaneMembership = {
    {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}}};

// The code of a set of flags, by f1 + 2 f2 + 4 f3.
inline constexpr std::array<std::int32_t, 8> kPlaneCodeOfBits = {0, 1, 2, 4, 3, 6, 5, 7};

inline std::int32_t plane_bits(std::int32_t code) {
    const auto& r = kPlaneMembership[static_cast<std::size_t>(code & 7)];
    return r[0] + 2 * r[1] + 4 * r[2];
}
inline std::int32_t plane_code(std::int32_t bits) {
    return kPlaneCodeOfBits[static_cast<std::size_t>(bits & 7)];
}

// The three switches from a Cartesian planes code (row code of the table) and the raw tolerance
// into time_data[kSymmetryTolerance]. Codes outside 0..7 switch nothing on.
void direction_switches_set(std::int32_t code, double value);

// Reads the single *BC_SYMMETRY command: planes, tolerance, node codes (plane nodes moved onto
// plane 1 for good), plane faces, the collapse check, the "[ SYMMETRY PLANES ]" echo and binary
// info records 5001. The four ip_symm_plane_* arrays must be sized (18, 9, nodes, faces). A
// Cartesian code together with coordinate system 1 is reported (message 140) without stopping
// here: every plane stays off and the model build ends the run before the first cycle.
void symmetry_planes_input();

// True when a plane of the command is to be taken from a node and its nodal normal (the old
// form: a coordinate-system field that names no coordinate system), so that the build has to
// compute the nodal normals before symmetry_planes_input.
bool symmetry_planes_need_normals();

} // namespace tervane
