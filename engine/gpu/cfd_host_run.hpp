#pragma once
// The CFD advance of a run that asks for the CFD on a device, on a host device: the routine
// installed in place of the host advance at engine start. The module is made at the first
// advance of each set-up from the domain's named arrays, so every run steps with its own grid
// and gas records.

#include "cfd/cfd_advance.hpp"

namespace tervane::gpu {

// One advance through the CFD module; false (nothing done) for a domain coupled with SPH
// particles, whose coupling the device cannot do yet, which then advances on the host.
bool cfd_host_advance(const CfdAdvanceInput& in, CfdAdvanceResult& r);
// Releases the module (a new set-up).
void cfd_host_advance_reset();

} // namespace tervane::gpu
