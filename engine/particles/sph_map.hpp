#pragma once
// *VUVEDAD: the solid elements of one part sampled into a regular lattice of SPH particles. A
// grid of cubic cells of edge S covers the part's box; every cell that a sample point of some
// element of the part falls into becomes one particle at its centre, written as particle list
// 1 (particles/particle_list.hpp). Console progress only; the model is not changed. Set-up,
// main thread.

#include <cstdint>

namespace tervane {

// The whole command for part part_id and cell edge s (both checked by the caller).
void sph_map_output(std::int32_t part_id, double s);

// The first *VUVEDAD command of the model: its fields checked, then sph_map_output. Nothing
// when the model has none.
void sph_map_command();

} // namespace tervane
