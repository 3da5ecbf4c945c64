#pragma once
// Pressure loads on the free surface of an SPH body (a LOAD_PRESSURE whose entity is an SPH
// sub-domain): the particles that may carry the load are listed once, and each cycle the
// pressure acts along the surface normal of the listed particles that the surface detection
// marks, with the enclosed volume, work, mean normal velocity and mean distance from the
// centre tracked for the load's functions and written to load_pressure_sph.out. Main thread.

#include <cstdint>
#include <string>

namespace tervane {

// The selection, per load in order: mode 1 counts (and writes the file's header), mode 2
// fills ip_sph_load_list, which the caller sizes with the count in between. `ties` is the
// number of particle ties listed in ip_pdomain_imerge; particles tied, or within twice their
// radius of a tied particle of their sub-domain, are never loaded.
void sph_load_setup(std::int32_t mode, std::int32_t ties, std::int32_t& count);

// One cycle: forces into ip_pdomain_eforce, pressures into ip_pdomain_surfpres, the records
// and the text line at text-output times.
void sph_load_apply();

// The line of load_pressure_sph.out (E13.6, I10, 12E13.5).
std::string sph_load_line(double t, std::int32_t id, const double* values);

} // namespace tervane
