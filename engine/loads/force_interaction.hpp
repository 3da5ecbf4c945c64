#pragma once
// *LOAD_FORCE_INTERACT: equal and opposite forces between the solid elements of two entities,
// and *LOAD_EM_CABLE: the magnetic force between two current-carrying cable parts.
//
//   ip_forcint_idata   100 per command: 1 id, 2 curve index, 3 pairing option (0 nearest
//                      element centre, 1 mid-surface points of two parts), 4 command integer 8,
//                      5 volume switch (0 force per unit volume of the first element), 11-18
//                      first and last positions of the command's entries in the lists below
//   ip_forcint_node_1/2      node indices of the two entities
//   ip_forcint_element_1/2   (element, type) of the solid elements of the two entities
//   ip_forcint_enear_1/2     per first-entity element: the elements carrying the two points
//   ip_forcint_xi_1/2        4 natural coordinates of those points (mid-surface pairing)
//
//   ip_em_cable_idata / rdata  100 per command: 1-4 chain ranges of cables 1 and 2, 5-6 the
//                              current curves, 7 the id; real 1 the magnetic constant
//   ip_em_cable_ival_a/b       10 per chain point: element, type
//   ip_em_cable_rval_a/b       10 per chain point: 1-4 natural coordinates, 5-7 line force, 8-10
//                              position
//
// Input at model build; the per-cycle routines add into ip_node_eforce. Main thread only.

#include "model/part_boundaries.hpp"

#include <cstdint>
#include <vector>

namespace tervane {

inline constexpr std::int32_t kForceInteractKeyword = 171;
inline constexpr std::int32_t kEmCableKeyword = 216;

// Pass 1 checks and counts the nodes and solid elements of both entities of every command and
// opens force_interact.out; pass 2 fills the lists and the pairs. An unknown curve stops with
// message 10, a pairing option other than 0 or 1 with 171, a command whose first entity has
// elements but nothing to pair them with with 324.
void force_interact_input(std::int32_t pass, std::int32_t& node1_total, std::int32_t& node2_total,
                          std::int32_t& element1_total, std::int32_t& element2_total);
void force_interact_apply();

// Pass 1 checks the commands and counts the chain points of both cables; pass 2 fills the
// chains and echoes. em_cable_apply adds the cable forces of the cycle and writes the outputs.
void em_cable_input(std::int32_t pass, std::int32_t& total_a, std::int32_t& total_b);
void em_cable_apply();

// Mid-surface points of a part: from the centre of every boundary face along its inward normal
// to the first later face the line crosses, the midpoint of the two centres; only the pairs
// closer than three times the thinnest are kept, in list order.
void part_midsurface_points_global(const std::vector<BoundaryFace>& faces,
                                   std::vector<double>& points);

// For each point, the first element of the list (pairs of element, type) that contains it
// within 0.001 in natural coordinates: its (index, type) and natural point; entries of points
// that lie in no element are left as they are.
void points_locate_in_elements(const std::vector<std::int32_t>& elements,
                               const std::vector<double>& points, std::int32_t* found,
                               double* natural);

// 1-based index of the nearest of count points (3 reals each; the first at the smallest
// distance), 0 for none.
std::int32_t point_list_nearest(const double* point, const double* points, std::int64_t count);

// For every query point (3 reals each) the 1-based index of the nearest target point by the
// rule of point_list_nearest, through a bucket grid over the targets; 0 without targets.
std::vector<std::int32_t> points_nearest(const std::vector<double>& targets,
                                         const std::vector<double>& queries);

// The largest curvature along a chain of positions (3 reals per point) and the point where it
// occurs: (kappa, x, y, z), zeros with fewer than 3 points.
void cable_max_curvature(const double* positions, std::int64_t count, std::int64_t stride,
                         double result[4]);

// The closed-form force between two straight segments dl1 and dl2 whose midpoints are r apart
// (from the first to the second), for K = I1 I2 mu / (8 pi): the force on the second segment.
// Zero for coincident midpoints.
void em_segment_force(double K, const double dl1[3], const double dl2[3], const double r[3],
                      double F[3]);

} // namespace tervane
