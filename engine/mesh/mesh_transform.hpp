#pragma once
// Set-up edits that move the nodes of an entity on the built node table (ip_node_coord), after
// the face table exists and before the higher-order nodes are placed and the reference
// positions taken.
//
// *TRANSFORM_MESH_CYLINDRICAL (KeywordId 106) and *TRANSFORM_MESH_CARTESIAN (109), one instance
// per command: integers transformation id, entity type, entity id, coordinate system id, fid1
// .. fid4; text the 160-character title. The commands of both keywords apply in increasing
// transformation id (1 .. 9,999,999; others never), each on the positions the ones before left.
// The functions are evaluated at argument 0 with the node's local position in the context.
//
// *REDISTRIBUTE_MESH_CARTESIAN (KeywordId 153), one instance per command: integers command id,
// entity type, entity id, direction, coordinate system id; reals c_1, c_2, size ratio r, core
// fraction a, centre x_c, y_c, z_c. Grades the spacing of the entity's nodes towards the centre
// inside the box they span, by a power, exponential or two-zone law.
//
// Main thread only.

#include <cstdint>

namespace tervane {

inline constexpr std::int32_t kTransformCylindricalKeyword = 106;
inline constexpr std::int32_t kTransformCartesianKeyword = 109;
inline constexpr std::int32_t kRedistributeKeyword = 153;

// Every transformation command in id order, with its "[ TRANSFORM MESH ]" echo.
void transform_mesh();

// Every redistribution command in input order, with its "[ REDISTRIBUTE MESH CARTESIAN ]" echo.
void redistribute_mesh_cartesian();

// The graded coordinate u' of u for a centre uc inside [lo, hi]: law 1 power (c), 2 exponential
// (c), 3 two-zone (ratio r, core fraction a), 0 none. h the larger half-extent.
double redistribute_coordinate(double u, double uc, double lo, double hi, double h,
                               std::int32_t law, double c, double r, double a);

} // namespace tervane
