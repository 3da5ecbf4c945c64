#pragma once
// Material-driver routines of features not built yet: crack data of the crack-opening
// materials. Each does what a model without the feature needs.
//
// Each routine keeps the name and arguments its feature will have, so that building the
// feature replaces this file. Main thread only.

#include <cstdint>

namespace tervane {

// Crack nodes and entries: only materials of type 53 have them, and those stop in the material
// set-up; none here. Pass 2 writes the crack node count (0) into ip_crack_idata.
void crack_data_setup(std::int32_t pass, std::int32_t& crack_nodes, std::int32_t& entries);

} // namespace tervane
