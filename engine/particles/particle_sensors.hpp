#pragma once
// The particle and SPH sensors of the text output: sampling spheres over the discrete
// particles (densities per kind, mean velocity and the gas pressure of the packing) and SPH
// probes (an average over a sphere, the foremost particle along an axis, or one attached
// particle), each with one line per text output. Main thread.

#include "particles/particle_outputs.hpp"

#include <cstdint>
#include <string>

namespace tervane {

// One sensor record: 20 integers and 100 reals, word w (from 1) at [w - 1].
struct ParticleSensorRecord {
    std::int32_t* ints = nullptr;
    double* reals = nullptr;
};

// What the sensors read besides the field view: SPH history (23 blocks of S values), SPH
// deviatoric stresses (6 blocks), particle pressures, surface pressures and initial
// coordinates (3 per particle).
struct ParticleSensorInputs {
    const float* hist = nullptr;
    const float* stress = nullptr;
    const float* pres = nullptr;
    const float* surfpres = nullptr;
    const float* initial = nullptr;
    double time = 0.0, start = 0.0, step = 0.0;
    double atmosphere = 101300.0; // 1 atm in model pressure units
};

// Mode 1 at text outputs, 2 otherwise (only moves moving sensors). A line is appended to line
// (cleared first) when one is written; false when the sensor writes none.
bool particle_sensor_sample(const ParticleFieldView& v, const ParticleSensorInputs& in,
                            ParticleSensorRecord s, std::int32_t mode, const double* box,
                            std::string& line);
bool sph_sensor_sample(const ParticleFieldView& v, const ParticleSensorInputs& in,
                       ParticleSensorRecord s, std::string& line);

void pdomain_sensor_output(std::int32_t mode);

} // namespace tervane
