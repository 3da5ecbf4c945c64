#pragma once
// Thermal analysis inside the explicit cycle: the sub-cycled thermal step, conduction between
// solid elements, thermal body loads, prescribed and initial temperatures, face temperatures
// and the part thermal energies.
//
// Temperatures are not a field of their own: the temperature of an integration point is the
// history variable at the temperature index of its material type (0: no temperature).
//
//   ip_hflux_ielement  22 per heat-flux element: element, type, temperature index,
//                      conductivity curve, heat-capacity curve, 0 x 4, link count, six linked
//                      faces, their local face positions
//   ip_hflux_relement  10 per heat-flux element: k, thermal mass (rho c V, or rho V with a
//                      heat-capacity curve), mean temperature, new mean temperature, first-pass
//                      change of the damped exchange
//   ip_hflux_iface     10 per heat-flux face: face, first and second element, their
//                      conductivity curves
//   ip_hflux_rface     10 per heat-flux face: face conductivity, face temperature
//
// Main thread; the loops over heat-flux elements and faces run on the *SMP threads and give
// the same bits for any thread count.

#include <cstdint>

namespace tervane {

struct ThermalControl {
    double step_time = 0.0;        // time since the last thermal step: its step length
    double critical_step = 1.0e20; // thermal critical time step (the time-step routine's)
    double external_work = 0.0;    // heat put in by loads and prescribed temperatures
    std::int32_t skipped = 0;      // cycles skipped since the last thermal step
    std::int32_t two_phase = 0;    // a material of type 48 exists
    std::int32_t heat_flux_elements = 0;
    std::int32_t heat_flux_faces = 0;
};
extern ThermalControl thermal_control;

inline constexpr std::int32_t kHfluxElementInts = 22;
inline constexpr std::int32_t kHfluxElementReals = 10;
inline constexpr std::int32_t kHfluxFaceInts = 10;
inline constexpr std::int32_t kHfluxFaceReals = 10;

// Start state of the module (a new run; tests).
void thermal_reset();

// Per-cycle entry: sub-cycled; when due runs the loads, face temperatures, radiation,
// conduction and the prescribed temperatures.
void thermal_step();

// Heat-flux lists in two passes: pass 1 counts, pass 2 fills the four arrays the caller has
// grown to the counts of pass 1.
void heat_flux_setup(std::int32_t pass, std::int32_t& elements, std::int32_t& faces);
// Conductivities and thermal masses of two-phase materials from their point values; every
// face conductivity becomes the arithmetic mean of its elements'.
void heat_flux_refresh();
// One conduction step of length thermal_control.step_time.
void heat_conduction();

// (The face-side points of an element are face_integration_points, model/faces.hpp.)
// Distance of point q from local face j in natural coordinates: 0 on the face, 1 opposite.
double ip_face_distance(std::int32_t t, std::int32_t q, std::int32_t j);

// Contact heat deposited on faces into face temperatures and point temperature rises.
void face_temperature_update();
// The first face temperatures, at the end of model initialisation.
void thermal_face_init();

// Word 42 of every part := the thermal energy of its solid points relative to the reference
// temperature.
void part_thermal_energy(const double* mat_parm, double* part_rdata);

// *INITIAL_TEMPERATURE on elements (mode 1) or SPH sub-domains (mode 2).
void initial_temperature_setup(std::int32_t mode = 1);

// Commands of the thermal loads, kept for the run.
struct ThermalLoadCounts {
    std::int32_t body_commands = 0;
    std::int32_t bc_commands = 0;
    std::int32_t bc_records = 0;
};
ThermalLoadCounts& thermal_load_counts();

// *BC_TEMPERATURE: records grouped by element type, in two passes.
void bc_temperature_input(std::int32_t pass, std::int32_t& records);
void bc_temperature_step();
// prescribed_thermal.out: one line per command at text-output times.
void bc_temperature_lines();

// *LOAD_THERMAL_BODY: records and entries in two passes; the entry count is returned.
void thermal_body_load_input(std::int32_t pass, std::int32_t& entries);
void thermal_body_load_apply();
// load_thermal_body.out: one line per command at text-output times and at the end.
void thermal_body_load_lines();

// *LOAD_THERMAL_SURFACE: records and face entries in two passes (the entry count is returned);
// the lit faces of load n seen from its shadowing system; the heat of one thermal step; the
// lines of load_thermal_surface.out at text-output times.
void thermal_surface_load_input(std::int32_t pass, std::int32_t& faces);
void surface_shadow_update(std::int32_t n);
void thermal_surface_load_apply();
void thermal_surface_load_lines();

// *LOAD_THERMAL_RADIATION in three passes: list and pair-table sizes come back after passes 1
// and 2. The pair search of command n (mode 2 counts, 3 stores) from the running position.
void thermal_radiation_input(std::int32_t pass, std::int32_t& list1, std::int32_t& list2,
                             std::int32_t& pairs);
void radiation_pair_search(std::int32_t n, std::int32_t& counter, std::int32_t mode);
// Emission to the ambient and exchange between paired faces over one thermal step.
void radiation_exchange();

// Once per cycle after the contact task has joined, with the mechanical step: heat across
// penalty contacts with a thermal function, then across *MERGE node-to-face ties.
void thermal_contact();
// False, touching nothing, when no contact has a thermal function.
bool contact_heat_exchange();
// keep_shares: the contact pass of this cycle wrote ip_face_shield; the ties add to it.
void merge_heat_exchange(bool keep_shares);

// While the element modules run the stress update, the points' internal energies live on the
// devices, and the devices' history keeps the temperatures of the last update. The thermal
// passes work on the host copies: the energies come up before them, and what the passes
// changed goes back down after. All do nothing (and say false) without element modules that
// run the stress update.
bool thermal_on_devices();
void thermal_device_energies_fetch();
void thermal_device_energies_upload();
void thermal_device_temperatures_upload();

} // namespace tervane
