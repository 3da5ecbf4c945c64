#pragma once
// The state and source cells of *CFD_STATE and *CFD_SOURCE, applied once per CFD advance.

namespace tervane {

// Imposes each state record's gas on its cells and injects each source record's mass and
// energy since its previous application, keeping the source totals; nothing without records.
void cfd_sources_apply();

} // namespace tervane
