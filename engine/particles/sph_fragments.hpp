#pragma once
// SPH fragments of the result states: the SPH particles in play grouped into sets that hang
// together (each member closer than 0.6 h to another, unless both are fully damaged), with
// mass, centre, velocity, spin and equivalent box per fragment, into ip_sph_frag_num, _list,
// _mass, _cog, _velo, _spin and _shape, and the count into sph_fragment_count. Main thread,
// at result output times.

#include <cstdint>

namespace tervane {

// The fragment arrays, sized when the result states list SPH fragments and the domain has SPH
// particles (model build).
void sph_fragment_arrays_create();

// Builds the SPH bucket grid in ip_scratch_1 and runs the analysis.
void sph_fragments_output();

// The analysis over the grid of sph_bucket_grid_build (pointers and list from 1, cell k at
// pointers[k - 1] .. pointers[k] - 1); returns the fragment count, also left in
// sph_fragment_count.
std::int32_t sph_fragment_analysis(const std::int32_t* pointers, const std::int32_t* list);

} // namespace tervane
