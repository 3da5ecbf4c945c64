#pragma once
// The book-keeping passes of the particle cycle around the dynamics: activation and gradual
// burn of the high explosive, per-particle deactivation and the booking of the energy that
// leaves, velocity caps, momentum sums and the per-sub-domain sums of the result file. They
// work on the arrays of a ParticleView (particle p at index p - 1) and allocate nothing. Main
// thread: each pass runs in particle order.

#include "particles/particle_dynamics.hpp"

#include <array>
#include <cstdint>

namespace tervane {

// High-explosive particles whose arrival time has come (active 0, fdet 0, tdet <= t, no burn
// function) light at once: the burnt radius, half the velocity increment, its energy into
// eint so that kinetic plus internal energy gains exactly edet word 4 + m |w|^2 / 2. Returns 1
// when any lit.
std::int32_t pdomain_instant_activation(const ParticleView& v, const std::int32_t* fdet, double t);

// Gradual burn of the high explosive with a burn function (cinit word 2): once hotter than its
// ignition temperature or once its arrival time has come, each cycle burns dt / r(t) of it
// (at most what is left). velocity_factor is the unit system's. Returns 1 when any burnt.
std::int32_t pdomain_gradual_burn(const ParticleView& v, const std::int32_t* fdet,
                                  const float* vthermal, double t, double dt,
                                  double velocity_factor);

// Speed caps: soil and SPH at cap_soil, gas at cap_gas, each only when 0 < cap < 1e20; the
// direction is kept.
void pdomain_velocity_caps(const ParticleView& v, double cap_gas, double cap_soil);

// Particles out of play (leak 1, not embedded) whose energy is not yet booked: their internal
// and kinetic energy into released, eint marked -1. element: 2 words per particle.
void pdomain_book_released(const ParticleView& v, const std::int32_t* element, double& released);

// Per-particle deactivation: tdeath >= 0 a time, < 0 the number of a curve or function whose
// positive value deactivates; neighbours with the same function share one evaluation.
void pdomain_particle_deaths(const ParticleView& v, const float* tdeath, double t);

// Momentum per kind (air, high explosive, soil, SPH) of the particles in play, added to
// momentum only for a kind whose sum has a nonzero component.
void pdomain_momentum_sums(const ParticleView& v, std::array<std::array<double, 3>, 4>& momentum);

inline constexpr std::int32_t kSubdomainSumRecords = 500;
struct SubdomainSums {
    double mass = 0.0, momentum[3] = {0.0, 0.0, 0.0}, wk = 0.0, wc = 0.0, oxygen = 0.0;
    std::int64_t count = 0;
};

// Sums per sub-domain index (type 1 .. 500) over the particles that are not (leak 1 and not
// embedded). Returns the largest index seen (at most 500); indices beyond are left out.
std::int32_t pdomain_subdomain_sums(const ParticleView& v, const std::int32_t* type,
                                    const std::int32_t* element, const float* reactant,
                                    const float* oxygen,
                                    std::array<SubdomainSums, kSubdomainSumRecords>& sums);

} // namespace tervane
