#pragma once
// CFD blast and powder burn are not built yet: their set-ups stop the run naming the
// command, and the per-cycle routines only run behind counts that stay 0.
//
// Each routine keeps the name and arguments its feature will have, so that building the
// feature replaces this file. Main thread only.

#include <cstdint>

namespace tervane {

void powder_burn_step(std::int32_t mode);

// The gas that burning powder grains leave waiting on face f: its mass and energy (0 while the
// powder burn is not built; a model with powder stops at set-up anyway).
struct PowderFaceGas {
    double mass = 0.0, energy = 0.0, threshold = 0.0;
};
PowderFaceGas powder_face_gas(std::int32_t f);
// The pressures of the powder faces for the powder burn, after the face pass.
void ib_face_pressure_fill();

// Powder-burn echo and lists; pass 1 returns the powder part, node and element counts. The
// powder-burn materials raise the switch in the material set-up, so a model with one stops here
// naming its material command.
void powder_burn_echo(std::int32_t pass, std::int32_t& parts, std::int32_t& nodes,
                      std::int32_t& elements);

// The largest gas speed of the CFD domain and the work of the flux across its boundary, as
// functions read them; 0 without a domain.
double cfd_max_velocity();
double cfd_flux_work();

} // namespace tervane
