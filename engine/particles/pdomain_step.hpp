#pragma once
// Particles that sit inside solid elements and the per-particle boundary conditions of the
// particle domain, over its named arrays. Main thread.

#include <cstdint>

namespace tervane {

// Over the discrete particles with a host element: mode 1 releases those whose host failed
// (leak 0, no host, the host's position and velocity at the particle's natural point), 2 hides
// those of living hosts (leak 1), 3 exposes them (leak 0); any other mode does nothing.
void pdomain_embedded_sync(std::int32_t mode);

// Fixed (-1) or prescribed (curve or function number) velocities per direction within each
// particle's time window (both bounds inclusive), when ip_pdomain_idata word 70 is set.
void pdomain_particle_bc();

} // namespace tervane
