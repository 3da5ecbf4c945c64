#pragma once
// Eroded elements become discrete particles of the particle domain: particles bound to the
// element are released, otherwise the element's material fills the free slots its part reserved
// with particles placed from the sphere packing, carrying its mass, momentum and kinetic energy
// (soil) or its internal energy (explosive). Main thread, at the commit point after an erosion.
//
// The particle arrays (one entry or record per particle, from 1): ip_pdomain_coord and
// ip_pdomain_old_coord (x, y, z, radius), ip_pdomain_velo (vx, vy, vz, mass), ip_pdomain_mass,
// ip_pdomain_rad, ip_pdomain_eint, ip_pdomain_tsearch, ip_pdomain_tdeath, ip_pdomain_crad,
// ip_pdomain_leak, ip_pdomain_active, ip_pdomain_element (element, type), ip_pdomain_parloc
// (natural coordinates), ip_pdomain_cmat_soil (4 columns over the soil particles);
// ip_pdomain_idata words 1..3 the air, explosive and soil counts, 20..25 the box-limit switches
// over ip_pdomain_rdata 1..6; ip_pdomain_ipart 10 words per sub-domain record.

#include <cstdint>

namespace tervane {

// 1 after a conversion changed the particles; the particle step clears it.
extern std::int32_t particles_changed;
// 1 while the host holds the solid families' current internal energies on the device path.
extern std::int32_t host_energy_current;

// For element e of type t that has just eroded: nothing for t above 99 or without a particle
// domain; else the conversion.
void erosion_to_particles(std::int32_t e, std::int32_t t);

// The conversion itself (also for fixtures that set the particle arrays up by hand). A soil
// balance that finds no real energy factor prints " Error: " with its sums and ends the run
// with exit code 1.
void erosion_to_particles_kernel(std::int32_t e, std::int32_t t);

// Brings the internal energies from the devices (mode 1) or sends them back (any other mode).
// No device here: it only keeps host_energy_current.
void element_energy_gpu_sync(std::int32_t mode);

} // namespace tervane
