#pragma once
// Shell kinematics: every cycle each shell rebuilds its frame from the current positions,
// takes its in-plane velocity gradient as membrane strain rate, sets the through-thickness
// increment that drives the normal stress towards zero, and adds the bending strain of the
// hinge-angle increments of its edges. Main thread; failed and rigid shells are skipped.

#include <cstdint>

namespace tervane {

// Frames, inverse Jacobians, point volumes and positions, velocity gradients of both families
// (also once at set-up). A shell whose Jacobian is not positive is eroded (code 5).
void shell_strains_rotations();
// Strain increments, thicknesses and bending strain increments of both families.
void shell_strains_post();

// The frame of in-plane point q (from 1, any layer) of quadrilateral e: replaces the element
// frame m (rows) by the point's tangent frame; any other type leaves m as it is. Installed as
// the point-frame routine of the integration-point queries (model/ip_state.hpp).
void shellq_point_frame(std::int32_t e, std::int32_t t, std::int32_t q, double* m);

// Unit normals of the four in-plane points of a quadrilateral with corners x (4 x 3), in the
// element frame R.
void shellq_point_normals(const double* x, const double* R, double* normals);
// In-plane edge-normal tensor (xx, yy, xy) of the edge direction s at a point of normal n,
// both in the element frame.
void edge_normal_tensor(const double* s, const double* n, double* out);
// The same from the point's tangents t1, t2 (point_tangent_frame of its normal), for kernels
// that visit a point from both of its edges.
void edge_normal_tensor_in(const double* s, const double* t1, const double* t2, double* out);

// Element frames (rows e1, e2, e3) from corner coordinates.
void shell_frame_tri(const double* x1, const double* x2, const double* x3, double* R);
void shell_frame_quad(const double* x1, const double* x2, const double* x3, const double* x4,
                      double* R);

} // namespace tervane
