#pragma once
// The CFD advance of a run that asks for the CFD on a device, on a host device: the routine
// installed in place of the host advance at engine start. The module is made at the first
// advance of each set-up from the domain's named arrays, so every run steps with its own grid
// and gas records.

#include "cfd/cfd_advance.hpp"

namespace tervane::gpu {

// One advance through the CFD module, the marking of the cells SPH particles block included;
// false (nothing done) when the run keeps the CFD on the host (TERVANE_HOST_CFD_ADVANCE=1).
// A coupled domain needs the particles on the same device: otherwise the run stops.
bool cfd_host_advance(const CfdAdvanceInput& in, CfdAdvanceResult& r);
// Whether the module takes a coupled domain (its marking and coupling), and its coupling step
// after the particle step of the cycle: false when the module does not hold the coupling.
bool cfd_host_takes_sph();
bool cfd_host_sph_coupling();
// Releases the module (a new set-up).
void cfd_host_advance_reset();

} // namespace tervane::gpu
