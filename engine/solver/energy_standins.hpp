#pragma once
// What the energy report takes from features that are not built yet. Each absent feature adds
// nothing to the part slots and the energy columns; its own code replaces the entry here.
#include <cstdint>

namespace tervane {

// Thermal analysis: slot 42 (thermal energy) of every part := 0. Without the thermal solver no
// material carries a heat capacity, so nothing is added.
void part_thermal_energy(const double* mat_parm, double* part_rdata);

// Node merge interfaces: the energy of their penalty ties; 0 without merge records.
double merge_data_sum();

// Discrete particles: the energy dissipated between particles and structure; 0 without them.
double particle_structure_dissipated();

// Selective mass scaling's element matrix (n x n block, row stride 64, 4-byte reals) for the
// part sums: r := max(r, 1), the element's nodes in `nodes`, the block cleared. A model with
// selective mass scaling stops at the build until the feature exists, so the sums report no
// artificial kinetic energy from it.
void sms_element_matrix(const std::int32_t& e, const std::int32_t& t, double& s, double& r,
                        const double& c1, const double& c2, std::int32_t* nodes, float* matrix);

} // namespace tervane
