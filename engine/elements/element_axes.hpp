#pragma once
// Two geometric services of the solid elements: the axes of an element (three vectors along
// its principal directions, each as long as the element is that way, scaled per type), which
// the regularised damage of the metal and forming models divides by the thickness measure; and
// the test whether a straight line passes through a triangle, which the thickness rays, shot
// lines and paths use.
//
// Pure functions of the current face centres and node coordinates: nothing kept or allocated.

#include <cstdint>

namespace tervane {

// Per ElementType 1..9: the factor applied to all nine axis entries.
inline constexpr double kElementAxisFactor[9] = {1.0, 3.0, 1.0, 1.5, 1.0, 1.0, 1.0, 1.0, 1.0};

// Axes of solid element (e, t), t 1..9: axis 1 in [0..2], axis 2 in [3..5], axis 3 in [6..8],
// global components, current configuration (face centres of ip_face_center).
void element_axes(std::int32_t e, std::int32_t t, double* axes);
// The same from the given face-centre array (3 reals per face, face f at 3 f - 3).
void element_axes_compute(std::int32_t e, std::int32_t t, double* axes, const double* face_centres);

// The element's thickness measure (element_thick) and, when it is not 0, the element axes
// divided by it, as the regularised damage reads them; a zero thickness leaves axes as they are.
void element_axes_per_thickness(std::int32_t e, std::int32_t t, double& thickness, double* axes);

// Sets hit to 1 when the line through p along the unit direction d passes through triangle
// (a, b, c) (barycentric coordinates between -0.01 and 1.01); never clears it. beta receives the
// barycentric coordinates of the crossing with the triangle's plane; a line parallel to the
// triangle (or a degenerate triangle) leaves hit and beta as they were. The line extends both
// ways.
void triangle_line_hit(const double* a, const double* b, const double* c, const double* p,
                       const double* d, std::int32_t& hit, double* beta);

} // namespace tervane
