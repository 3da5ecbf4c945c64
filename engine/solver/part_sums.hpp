#pragma once
// Per-part sums at text output times and the part.out / energy.out data lines.
//
// Part reals (ip_part_rdata, counted from 1) refreshed by the sums: 10 mass, 11 artificial
// mass (from 18), 13/14 physical and non-physical kinetic energy, 15-17 mean velocity, 19
// eroded kinetic energy, 20-22 centre of gravity, 23 volume, 24 elastic energy, 25-27
// momentum with the artificial mass, 28-30 angular momentum and 31-36 inertia about the
// origin, 37-39 spin, 93-95 eroded momentum. The lines then read 12 (stress work), 40/41,
// 42-48, 51/52, 62, 63, 106 and write 46, 48, 64 at the start time; 40/41 are cleared after
// each part's line.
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
// (non-empty ip_jcon1 range) cleared, f_i = m_i v_i + sum_j A(j, i) v_j; slot 14 takes
// 0.5 f_i . v_i (the path later takes slot 13 off it), slots 10, 11, 13, 15-17, 20-22, 25-27 the
// lumped sums of the nodes.
void sms_element_part_sums(std::int32_t p, std::int32_t n, const float* matrix, const double* mi,
                           const double* xi, const std::int32_t* nodes);

// Contact wear per part (slot 62 := sum of wear depth x face area over the part's faces);
// nothing unless contact wear output is on.
void contact_part_sums();

} // namespace tervane
