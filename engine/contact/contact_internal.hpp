#pragma once
// What the two contact set-ups share inside the contact folder: the step of the cycle, the
// face-coordinate gather, the triangle activation, the contact time-step estimate, the penalty
// stiffness of the cycle and the search margins. Main thread, before the pass is queued.

namespace tervane {

// The time values of the cycle for the pass, and ip_csup_force := 0.
void contact_step_take();
void contact_face_coords_gather();
void contact_triangle_activation();
void contact_time_step_estimate();
void contact_stiffness_evaluate();
// The search margin left over, and the margin of the last search.
double& contact_search_margin();
double& contact_last_margin();

} // namespace tervane
