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

} // namespace tervane
