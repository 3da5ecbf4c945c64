#pragma once
// Where a point lies relative to one element face in the current configuration: the natural
// coordinates of its foot on the face, its signed distance along the face normal and how far
// the foot lies beyond the face's edges. Curved faces of every FaceKind are handled by a
// damped Newton iteration on x(a, b) + d n = P.
//
// Outputs: xi holds the area coordinates (L1, L2, L3) of a triangle or (xi, eta, 0) of a
// quadrilateral; `outside` is 0 on the face and 1.0e10 when the projection failed (then the
// distance is 1.0e10 too, except for the triangle's early rejection, which keeps the flat-plane
// distance). Mode 1 measures `outside` as a length combined with the distance; any other mode
// as the natural-coordinate excess alone.
//
// Nothing is allocated and nothing is kept between calls: safe to call concurrently while the
// coordinates do not change.

#include "model/point_face_project.hpp"

#include <cstdint>

namespace tervane {

// The value that marks a failed projection.
inline constexpr double kProjectionFailed = 1.0e10;

// Face f (1-based) of the model, current coordinates; the distance changes sign on a face whose
// ip_face_ext is -1, so that it is positive on the outer side of an external face.
void face_project_point(const double* point, std::int32_t face, double* xi, double& distance,
                        double& outside, std::int32_t mode);

// How hard the iteration is damped and when it gives up. The projection of the thickness
// sensors damps long iterations harder, measures its quadrilateral tolerance on the diagonals and
// lets the distance grow without bound.
struct ProjectionLimits {
    double late_damping[3] = {0.5, 0.2, 0.1}; // triangle steps from iteration 100, 200, 300 on
    bool distance_bound = true;               // give up when |distance| exceeds the face's size
    bool diagonal_tolerance = false;          // quadrilateral: 2.5e-8 |diagonal 1| |diagonal 2|
};
inline constexpr ProjectionLimits kThicknessProjection{{0.5, 0.1, 0.01}, false, true};

// The kernels on a node list of the caller's own: `coordinates` holds three reals per node, node
// n (1-based) at [3n - 3 .. 3n - 1]; `nodes` the face's nodes, corners first. Odd kinds other
// than 3 and 5 are three-node triangles; quadrilateral kinds other than 4 and 6 four-node ones.
// No sign rule is applied.
void tri_face_project_point(const double* coordinates, const double* point,
                            const std::int32_t* nodes, std::int32_t kind, double* xi,
                            double& distance, double& outside, std::int32_t mode,
                            const ProjectionLimits& limits = {});
void quad_face_project_point(const double* coordinates, const double* point,
                             const std::int32_t* nodes, std::int32_t kind, double* xi,
                             double& distance, double& outside, std::int32_t mode,
                             const ProjectionLimits& limits = {});


} // namespace tervane
