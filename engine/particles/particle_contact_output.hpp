#pragma once
// The per-part lines of particle_contact.out, written at every text output while the file is
// open. Main thread.

namespace tervane {

void pdomain_part_output();

} // namespace tervane
