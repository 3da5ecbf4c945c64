#pragma once
// The quadratic and cubic hexahedra and the cubic tetrahedron, the solid thickness measure and
// the split-node normals are not built yet. A deck with such elements stops at the
// model build, so the families' entries are never reached with elements to process.
//
// Each routine keeps the name and arguments its feature will have, so that building the
// feature replaces this file. The entries of the solid families of types 4..6
// (elements/solid_families.hpp) are defined with the routines: their passes do nothing and the
// point routine leaves F as it is. Building a family defines its entry beside its kernels and
// drops the stand-in. Main thread only.

#include <cstdint>

namespace tervane {

void split_node_normals();

void solid_thickness_update(std::int32_t mode);

} // namespace tervane
