#pragma once
// `*SPH_WATER_TUNNEL`: one SPH sub-domain streams along +x at a flow velocity (a number or a
// function of time). The particles near the domain's outflow end are held at that velocity,
// and a copy of the upstream layer, as it was at set-up, is put back in free slots of the
// sub-domain each time the last copy has moved on by one layer spacing. Main thread.

namespace tervane {

// Set-up after the particle domain: reads the command, gives the sub-domain the flow velocity
// and keeps the upstream layer. Errors stop the run with their numbered messages.
void sph_water_tunnel_echo();

// Once per cycle after the particles moved.
void sph_water_tunnel_step();

void sph_water_tunnel_reset();
bool sph_water_tunnel_active();

} // namespace tervane
