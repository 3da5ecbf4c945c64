#pragma once
// Characteristic element sizes: the length the critical time step divides by the wave speed.
// Per element size = c V / max_j (w_j A_j / s_j), V the sum of the point volumes, A_j the
// current area of local face j, s_j a divisor from the element's scale factors (direction
// factors from mass-scaling clusters, then the size cap) and w_j = 0.6 on the quadrilateral
// faces of pentahedra. The cubic hexahedron gets its size from its own kinematics pass.

#include <cstdint>

namespace tervane {

// Family factor c of a solid type (0 for the cubic hexahedron and other codes).
double element_size_factor(std::int32_t type);

// Sizes of one family. face_area is indexed by global face (from 1 at [0]); point_volume has
// points_per_element values per element, element_faces faces_per_element global face indices
// and scale_factors sf_per_element values. An element whose faces all have zero weighted
// area keeps its previous size, so that no infinite or undefined size reaches the time step.
void element_sizes_compute(const double* face_area, const double* point_volume,
                           const std::int32_t* element_faces, double* size,
                           const double* scale_factors, std::int32_t type,
                           std::int32_t points_per_element, std::int32_t faces_per_element,
                           std::int32_t count, double factor, std::int32_t sf_per_element);

// Refreshes the sizes of every family but the cubic hexahedra. Starts the time-step timer,
// which the time step stops, so that the sizes are booked with it.
void element_sizes_update();

// The same for a cycle whose time step comes next: the first solid family with elements (of
// the order the time step visits them in) is left to the time step, which claims it with
// element_sizes_deferred and computes its sizes range by range (element_sizes_range) in the
// same pass as its steps, before it reads them. Nothing between the two may read or change
// that family's sizes or what they come from.
void element_sizes_update_before_step();

// True once for the family left by element_sizes_update_before_step (false for any other and
// after the claim, and after element_sizes_update).
bool element_sizes_deferred(std::int32_t type);

// Sizes of elements from..to-1 (from 0) of solid family type, as element_sizes_update computes
// them; nothing where that would compute none.
void element_sizes_range(std::int32_t type, std::int64_t from, std::int64_t to);

// No family left to the time step (a new run; tests).
void element_sizes_reset();

} // namespace tervane
