#pragma once
// Solid element families other than the linear tetrahedron and hexahedron, the solid thickness
// measure and the split-node normals are not built yet. A deck with such elements stops at the
// model build, so the family passes here are never reached with elements to process.
//
// Each routine keeps the name and arguments its feature will have, so that building the
// feature replaces this file. Main thread only.

#include <cstdint>

namespace tervane {

void split_node_normals();

// Passes of the solid families of types 3..9; a deck with such elements stops at the model
// build, so their counts stay 0 here. The point routines leave F as it is.
void tetq_defgrad();

void tetc_defgrad();

void hexq_defgrad();

void hexc_defgrad();

void pril_defgrad();

void priq_defgrad();

void pric_defgrad();

void tetq_strain_update();

void tetc_strain_update();

void hexq_strain_update();

void hexc_strain_update();

void pril_strain_update();

void priq_strain_update();

void pric_strain_update();

void tetq_forces();

void tetc_forces();

void hexq_forces();

void hexc_forces();

void pril_forces();

void priq_forces();

void pric_forces();

void solid_family_defgrad_point(std::int32_t type, std::int32_t e, std::int32_t q, double* f,
                                std::int32_t apply);

void solid_thickness_update(std::int32_t mode);

} // namespace tervane
