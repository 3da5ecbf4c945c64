#pragma once
// Run totals of the energy report: most are kept by the subsystems that produce or remove the
// energy and only read by the output; the part sums fill the kinetic and plastic totals and
// the balance. All are 8-byte reals that accumulate over the run unless noted.
#include <array>
#include <cstddef>
#include <type_traits>

namespace tervane {

struct EnergyAccount {
    // Kept by the part sums at each output.
    double plastic_work_total = 0.0; // plastic and viscous work of all parts
    double kinetic_total = 0.0;      // physical + non-physical, rigid bodies excluded
    double kinetic_physical = 0.0;   // rigid bodies excluded
    double eroded_mass = 0.0;
    double energy_balance = 0.0;
    // Kept by their subsystems.
    double rigid_kinetic = 0.0;
    double spring_elastic = 0.0, spring_kinetic = 0.0, spring_dissipated = 0.0;
    double elastic_offset = 0.0; // set only from a continued database
    double particle_kinetic = 0.0, particle_internal = 0.0, particle_flux = 0.0;
    // Contact totals of the current output time; the output driver clears them after it.
    double contact_elastic = 0.0, contact_friction = 0.0, contact_damping = 0.0;
    double particle_contact_friction = 0.0, particle_contact_damping = 0.0;
    double damping_dissipated = 0.0;
    double external_work = 0.0;
    double thermal_work = 0.0;
    double fracture_dissipated = 0.0;
    double rebar_dissipated = 0.0;
    double glue_elastic = 0.0, glue_dissipated = 0.0;
    double spot_weld_elastic = 0.0, spot_weld_dissipated = 0.0;
    double spr_dissipated = 0.0;
    double joint_elastic = 0.0, joint_dissipated = 0.0;
    double damper_elastic = 0.0, damper_dissipated = 0.0;
    double cutoff_kinetic = 0.0, cutoff_dissipated = 0.0;
    double velocity_cap_dissipated = 0.0;
    double shell_dissipated = 0.0;
    double added_mass = 0.0;
    std::array<double, 3> added_mass_momentum{};
    std::array<double, 3> added_mass_moment{}; // first mass moments
    double added_mass_kinetic = 0.0;
    double cfd_internal = 0.0, cfd_kinetic = 0.0, cfd_undetonated = 0.0, cfd_flux = 0.0,
           cfd_cooling = 0.0;
    // History of the elastic energy and external work for the mass damping.
    double elastic_previous = 0.0, elastic_current = 0.0, elastic_maximum = 0.0;
    double work_previous = 0.0, work_current = 0.0, work_maximum = 0.0;
};

// The run's account (module data; saved with the continuation database).
inline EnergyAccount energy_account;

// The account as a plain record of 8-byte reals for the continuation database: the fields in
// the order declared above, the arrays element by element.
inline constexpr std::size_t kEnergyAccountWords = sizeof(EnergyAccount) / sizeof(double);
static_assert(std::is_trivially_copyable_v<EnergyAccount> &&
              sizeof(EnergyAccount) == kEnergyAccountWords * sizeof(double));

// Writes energy_account into record[0 .. kEnergyAccountWords - 1].
void energy_account_save(double* record);
// Sets energy_account from a record written by energy_account_save; the elastic offset of a
// continued run comes only from here.
void energy_account_restore(const double* record);
// Every account entry 0.
void energy_account_reset();

} // namespace tervane
