#pragma once
// The contact pass is not built yet: the model build stops once the contact input is read (see
// contact_pass_unbuilt_stop), and the per-cycle routines only run behind that stop.
//
// Each routine keeps the name and arguments its feature will have, so that building the
// feature replaces this file. Main thread only.

#include <cstdint>

namespace tervane {

void contact_setup();

void c_contact_(std::int32_t extra, std::int32_t contacts);

void c_contact_wait_(std::int32_t extra, std::int32_t contacts, float& seconds);

void rigid_shape_contact();

void contact_relax_export();

void initial_contact_input();

// Ends the run naming *CONTACT when the model has contacts: no run goes on without contact
// forces.
void contact_pass_unbuilt_stop();

} // namespace tervane
