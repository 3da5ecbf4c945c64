#pragma once
// Per-part sums at text output times and the part.out / energy.out data lines.
//
// Part reals (model/part_reals.hpp) refreshed by the sums: mass, added_mass (from
// carried_added_mass), kinetic_physical, kinetic_added, velocity, eroded_kinetic, centre,
// volume, elastic_energy, momentum, angular_momentum, inertia, inertia_products, spin and
// eroded_momentum. The lines then read the stress work, the energies of the thermal and
// material models, the largest mass scaling, the smallest step, contact wear and crack area;
// they write the start values of the chemical and elastic energy at the start time, and
// clear the largest mass scaling after each part's line.
#include <cstdint>

namespace tervane {

// Output driver entry at every text output time (mode 1): thermal energies, the material sums
// of energetic materials when such a material exists, then part_energy_summary.
void part_sums(std::int32_t mode);

// Mode 1: the sums above, one part.out line per part with elements (unit 106) and the totals
// line, then the energy balance and one energy.out line (unit 100). Any other mode: nothing.
void part_energy_summary(std::int32_t mode);

// The sums alone (first half of part_energy_summary): resets, elastic energy, rebar parts,
// the standard or (sms_mode 1) the selective-mass-scaling path, then rigid bodies.
void part_sums_compute();

// One element of the selective-mass-scaling path, into part p: with E the element's n x n
// matrix (row stride 64), A = diag(column sums of E) - E with the couplings of tied nodes
// (non-empty ip_jcon1 range) cleared, f_i = m_i v_i + sum_j A(j, i) v_j; kinetic_added takes
// 0.5 f_i . v_i (the path later takes kinetic_physical off it), mass, added_mass,
// kinetic_physical, velocity, centre and momentum the lumped sums of the nodes.
void sms_element_part_sums(std::int32_t p, std::int32_t n, const float* matrix, const double* mi,
                           const double* xi, const std::int32_t* nodes);

// Contact wear per part (contact_wear := sum of wear depth x face area over the part's faces);
// nothing unless contact wear output is on.
void contact_part_sums();

} // namespace tervane
