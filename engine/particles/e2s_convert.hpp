#pragma once
// Element-to-SPH conversion: an eroding solid element of a part mapped to an SPH sub-domain
// is refilled with the next particles of the sub-domain's pool, placed on a fixed lattice
// inside the element, optionally relaxed apart, and given the element's velocity, pressure,
// deviatoric stress and history interpolated at their positions; with packing kind 1 their
// masses are corrected towards the element's mass. Main thread, at the erosion commit point,
// in erosion order (it activates particles, which the element loops must not see change).
//
// Part words (ip_part_rdata): 132 the sub-domain, 133 the spacing Q, 135 the last pool
// particle used (only grows), 136 the pool-exhausted warning given, 137 the packing kind (2 HCP,
// 1 random with mass correction, else random), 20-22 the random lattice origin.

#include <cstdint>

namespace tervane {

// Converts element e of type t; nothing for a part without a sub-domain.
void e2s_convert(std::int32_t e, std::int32_t t);

// Sensors attached to a converted element move to its particles; installed from the output
// layer at engine start. find: the sensors of (e, t), their count and positions (3 each);
// assign: the particle each takes (0 for none).
struct E2sSensorRoutines {
    void (*find)(std::int32_t e, std::int32_t t, std::int32_t& count, std::int32_t* sensors,
                 double* positions) = nullptr;
    void (*assign)(std::int32_t count, const std::int32_t* sensors,
                   const std::int32_t* particles) = nullptr;
};
void e2s_sensor_routines_install(E2sSensorRoutines routines);

// The mass factor of packing kind 1: element mass over the particles' nominal masses, held
// within [0.9, 1.5].
double e2s_mass_factor(double element_mass, std::int32_t particles, double nominal_mass);

// Relaxation of the new particles first..last (global numbers) of element (e, t) with spacing
// q: twenty iterations of a short repulsion from each other and from the active SPH particles
// of the relaxation grid, built first when it is not valid.
void e2s_relax_grid_build();
void e2s_relax(std::int32_t e, std::int32_t t, std::int64_t first, std::int64_t last, double q);

} // namespace tervane
