#pragma once
// *LOAD_UNDEX: the shock wave and the pulsating, migrating gas bubble of an underwater charge
// on the external faces of an entity, and undex.out. Main thread only.
//
//   ip_undex_idata  100 per load: 1 id, 2-3 first and last position in ip_undex_list, 4
//                   vertical axis, 5 bubble step state (0, 1, then 2)
//   ip_undex_rdata  100 per load: 1-3 bubble centre, 4 mass, 5 depth, 6 explosive density,
//                   7 p_c, 8 v_c, 9 A, 10 B, 11 gamma, 12 K_c, 13 C_d, 14 E_d, 15 charge
//                   radius, 16 time constant, 17 water density, 18 sound speed, 19 atmospheric
//                   pressure, 20 gravity, 21 drag reference, 31 end of the shock phase, 32
//                   ambient pressure at the charge, 33 radius, 34 wall velocity, 35 migration,
//                   36 its velocity, 37-39 auxiliary states, 40 cut-off switch, 41 size L_c

#include <cstdint>

namespace tervane {

// Pass 1 counts the faces of all loads into entries, writes the echo and opens undex.out;
// pass 2 fills the face list (sized by the caller to entries).
void undex_input(std::int32_t pass, std::int32_t& entries);

// Advances every bubble by the current step and adds the face forces to ip_node_eforce.
void undex_apply();

// The shock-phase formulas of a charge of radius a_c and time constant T, tau after
// detonation: gas volume, its rate, and the pressure the charge radiates (times distance).
double undex_shock_volume(double tau, double t, double a_c, double p_c, double rho_w);
double undex_shock_volume_rate(double tau, double t, double a_c, double p_c, double rho_w);
double undex_shock_charge_pressure(double tau, double t, double a_c, double p_c, double rho_w);
// Pressure of the bubble gas at radius a.
double undex_gas_pressure(double k_c, double a_c, double a, double gamma);

} // namespace tervane
