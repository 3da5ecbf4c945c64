#pragma once
// The SPH particles of a particle domain on the host: once per cycle, before the particles
// are integrated, the neighbour lists over the SPH bucket grid, density and velocity
// gradient, the material update of each SPH sub-domain, the position shift and the SPH
// forces, which are added to the particles' forces. Main thread; the passes run on the *SMP
// threads with the same bits for any thread count.

#include "particles/particle_dynamics.hpp"

#include <cstdint>

namespace tervane {

struct SphEnergies {
    double elastic = 0.0;    // deviatoric elastic energy (the first part of Wesph)
    double volumetric = 0.0; // stored volumetric energy (the second part)
    double damping = 0.0;    // running viscous work of the pairs (Wdsph)
    double plastic = 0.0;    // plastic and viscous work of the models (Wpsph)
};

// Stops the run at set-up for SPH sub-domains this path cannot run: a material without a
// particle model, a JH ceramic of an unknown formulation, a metal without a yield curve.
void sph_unbuilt_stop();

// Sizes the SPH workspace and builds the sub-domain table, once after set-up. running_damping
// carries Wdsph over from the records.
void sph_cpu_setup(double running_damping);

// The set-up stores whole stresses with the pressure beside them; the models carry the
// deviator. Converts the first placed SPH particles' stresses, once: stresses a dump saved (in
// a continuation database or a particle state file) are deviators already, and taking their
// mean off again changes them in the last digits.
void sph_stress_deviators(std::int64_t placed);

// One cycle: forces of the SPH particles added into v.force. dt is the step the positions
// last moved by, dt_mid the velocity increment of this cycle. The top `saved` SPH particles
// (those a state file put back beside new ones, on the first cycle) catch their stresses up by
// dt_saved instead of dt and book their side of each pair's viscous work over it (the saving
// run's whole step, which is its velocity increment too). A neighbour list longer than
// its capacity stops the run with an error naming the particle.
void sph_cpu_step(const ParticleView& v, double t, double dt, double dt_mid, SphEnergies& e,
                  std::int64_t saved = 0, double dt_saved = 0.0);

// The free surface of the SPH particles from their current positions into ip_cfd_sph_vec (4
// floats per particle at the SPH particles: unit outward normal and surface value, 0 inside
// the body and for particles out of play). Nothing before the SPH set-up.
void sph_surface_detect();

// The free workspace (a new run).
void sph_cpu_reset();

} // namespace tervane
