#pragma once
// Recoverable (elastic) strain energy of one element from its current point state: stress,
// stored strain, point volumes, point internal energies, history and the material slots. The
// formula follows the element's material type. The part sums take these values at output
// times; element activation and erosion subtract them from the part's work slots.
#include <cstdint>

namespace tervane {

// Solid element e of type t (1..9) or quadrilateral shell (92), summed over its points. Any
// other code gives 0.
double element_elastic_energy(std::int32_t e, std::int32_t t);

// True when element_elastic_energy(e, t) evaluates a material curve, which may grow a pool:
// such an energy must be taken on the main thread outside a split loop. Every other energy
// only reads the element's state and may be taken on any thread.
bool elastic_energy_reads_curves(std::int32_t e, std::int32_t t);

// Triangular shell e (type 91), 15 points; bending parts are taken about the mean of the
// mid-surface points 7..9.
double tri_shell_elastic_energy(std::int32_t e);

} // namespace tervane
