#pragma once
// The equivalent box of a fragment: three edge vectors along the principal axes of its inertia
// tensor, with lengths in the ratios a box of that inertia would have and a product equal to
// the fragment's volume. Shared by the structural and the particle fragments.

#include <cstdint>

namespace tervane {

// inertia: the full symmetric 3x3 tensor about the centre of mass; volume W. Writes the edge
// vectors E1 d1, E2 d2, E3 d3 (d1 the axis of the largest principal value, d2 of the smallest,
// d3 = d1 x d2) into shape[0..8]. A zero tensor or a box of no extent gives nine zeros; a
// negative sum under a root (round-off of a flat or thin fragment) counts as 0.
void fragment_box_shape(const double* inertia, double volume, float* shape);

// The shape part of the particle fragments' component export: fragment f's box into shape.
// Only export switch 0 (no command file) is built; the other inputs are the fragment's state
// that a component file would carry.
void sph_fragments_to_components(std::int32_t f, const float* cog, const float* velo,
                                 const float* spin, double mass, double volume,
                                 const double* inertia, std::int32_t export_switch, float* shape);

} // namespace tervane
