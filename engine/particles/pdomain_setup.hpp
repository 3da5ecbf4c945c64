#pragma once
// The particle domain set-up: the particles of every sub-domain placed in their slices (air,
// high explosive and soil from the packing template, SPH on a lattice, from lists or reserved
// for element conversion), their masses, states and lighting times, and the echo. Runs once at
// model initialisation, after the input check has sized the particle arrays. Main thread only.
//
// Particle arrays are read and written through offsets taken after the last pool growth of the
// set-up; none of the routines here grows a pool.

#include "particles/particle_domain.hpp"

#include <array>
#include <cstdint>

namespace tervane {

// What the set-up leaves for the rest of the build and the particle step.
struct PdomainSetupState {
    double energy = 0.0;            // kinetic plus internal energy of the discrete particles
    double kinetic = 0.0;           // kinetic energy of the soil and SPH particles
    double smoothing_max = 2.5;     // largest SPH smoothing-length factor
    double sph_step = 1e20;         // smallest SPH time-step estimate
    double particle_step = 1e20;    // particle time-step limit
    std::int32_t surface_cells = 0; // surface cells of the particle search grid
    std::int32_t records = 0;       // sub-domain records (part records excluded)
};
extern PdomainSetupState pdomain_setup_state;

// Builds the particles of the particle domain (the model has a *PARTICLE_DOMAIN).
void pdomain_setup();

// Face code of a point near the domain box faces for the codes bcx0, bcx1, bcy0, bcy1, bcz0,
// bcz1 (box: lower x, y, z, upper x, y, z; d the particle size): 0 none, 1 x, 2 y, 3 z, 4 x
// and y, 5 y and z, 6 x and z, 7 all three or near a face of code 2. Axes with a symmetry
// plane give no bit; symmetry gives the three plane switches (the set-up passes none and clears
// the code of each face that lies on a plane instead, so the other face of the axis holds).
std::int32_t pdomain_clamp_code(const double* x, const double* box, double d,
                                const std::int32_t* codes,
                                const std::array<std::int32_t, 3>& symmetry);

// Lighting times of the high-explosive particles first..last (particle numbers from 1) from the
// *PARTICLE_DETONATION commands, with their echo; t1 and t2 are lowered to the two end times.
void pdomain_detonation_setup(std::int32_t first, std::int32_t last, double& t1, double& t2);

// SPH sub-domain fields over particles first..last (particle numbers) of sub-domain id with
// internal material m of type t: the function-defined initial stresses, then the random
// flow-stress variation (which re-seeds the generator and discards 10 draws).
void pdomain_initial_stress(std::int32_t id, std::int32_t m, std::int32_t t, std::int32_t first,
                            std::int32_t last);
void pdomain_flow_stress_variation(std::int32_t id, std::int32_t m, std::int32_t t,
                                   std::int32_t first, std::int32_t last);

// Particles first..first+count-1 bound to the solid elements of part id (0 every part): the
// element, its natural coordinates, inactive.
void pdomain_bind_to_part(std::int32_t first, std::int32_t count, std::int32_t part_id);

// SPH particles first..last take the nodal velocity of part id's solid elements where they lie;
// particles farther than 0.001 outside in natural coordinates become unused.
void pdomain_part_velocity(std::int32_t first, std::int32_t last, std::int32_t part_id);

void pdomain_setup_reset();

} // namespace tervane
