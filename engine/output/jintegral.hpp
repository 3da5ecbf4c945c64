#pragma once
// J-integrals (*OUTPUT_J_INTEGRAL): the J contour integral around a crack front, evaluated as a
// surface integral over a cylinder of radius R about the third axis of a coordinate system,
// the crack growing along its first axis. The cylinder is sampled at integration points of the
// elements it cuts; J / B goes to J_integral.out at each text-output step.
//
//   ip_jintegral_idata  100 integers per command: 1 id; 2-3 first and last reserved slot of
//                       ip_jintegral_ip; 4 coordinate-system user id
//   ip_jintegral_rdata  100 reals per command: 1 area one sampling point stands for; 2 R;
//                       3 thickness (B, or the axial length of the cut elements when B is 0);
//                       100 the sampling spacing found in pass 1
//   ip_jintegral_ip     4 integers per slot: element, ElementType, integration point,
//                       multiplicity (0 ends a command's list)
//
// Main thread only.

#include <cstdint>

namespace tervane {

// Sizes the arrays and runs both passes (pass 1 counts and lists the commands in
// J_integral.out, pass 2 fills the slots and echoes); sets jintegral_count.
void jintegral_setup();

// J and the sampled area of every command into J_integral.out.
void jintegral_write();

} // namespace tervane
