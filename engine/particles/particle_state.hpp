#pragma once
// The state of one SPH particle as a finite-element sensor reads it once the sensor's element
// has been converted into particles: where the particle is, how fast it moves and the leading
// values of its history record. Main thread, between particle steps.

#include <cstdint>

namespace tervane {

// History slots read (from 0): 0 effective plastic strain, 1 effective stress, 2 damage,
// 3 temperature, 4 yield stress, 7 volumetric strain, 9 strain rate, 11 inelastic work,
// 14 pressure.
inline constexpr std::int32_t kParticleStateValues = 15;

// Particle p by its global number (from 1: air, high explosive, soil, then SPH particles):
// x and v take the first three words of its position and velocity records, values[k] its
// history slot k for k < kParticleStateValues. False, with nothing written, when p is no SPH
// particle of the domain or the particle arrays do not hold it.
bool pdomain_particle_state(std::int32_t p, double* x, double* v, double* values);

} // namespace tervane
