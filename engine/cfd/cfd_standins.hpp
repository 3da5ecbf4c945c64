#pragma once
// CFD blast and powder burn are not built yet: their set-ups stop the run naming the
// command, and the per-cycle routines only run behind counts that stay 0.
//
// Each routine keeps the name and arguments its feature will have, so that building the
// feature replaces this file. Main thread only.

#include <cstdint>

namespace tervane {

// The gas that burning powder grains leave waiting on face f: its mass and energy (0 while the
// coupled powder burn is not built; a model with powder and a CFD domain stops at set-up).
struct PowderFaceGas {
    double mass = 0.0, energy = 0.0, threshold = 0.0;
};
PowderFaceGas powder_face_gas(std::int32_t f);
// The pressures of the powder faces for the powder burn, after the face pass.
void ib_face_pressure_fill();

// The coupled powder-burn step is not built yet: a model with a powder-burn material and a CFD
// domain stops after its set-up, naming the material commands.
void powder_burn_coupled_stop();

// The largest gas speed of the CFD domain and the work of the flux across its boundary, as
// functions read them; 0 without a domain.
double cfd_max_velocity();
double cfd_flux_work();

} // namespace tervane
