#pragma once
// What the particle domain reports at output times: the output velocity of every particle,
// the gas pressures, temperatures and burn fractions the result database stores, and the SPH
// temperatures. The kernels work on a view of plain arrays; the routines without arguments
// build the view from the named arrays. Main thread; the per-particle loops run on the *SMP
// threads and give the same bits for any thread count (cell sums are gathered in particle
// order on the calling thread).

#include <cstdint>
#include <vector>

namespace tervane {

// Particle k (from 0) of kind air, HE, soil, SPH in that order of the counts.
struct ParticleFieldView {
    std::int64_t counts[4] = {0, 0, 0, 0};
    const float* coord = nullptr; // coord_stride per particle: x, y, z, radius
    std::int32_t coord_stride = 8;
    const float* velo = nullptr; // velo_stride per particle: vx, vy, vz
    std::int32_t velo_stride = 8;
    const float* mass = nullptr;
    const std::int32_t* leak = nullptr;      // 0 in play
    const std::int32_t* subdomain = nullptr; // sub-domain index per particle (from 1), or null
    const float* subdomain_reals = nullptr;  // 100 per sub-domain
    std::int32_t subdomains = 0;
    const float* thermal = nullptr;              // per particle
    const float* cinit = nullptr;                // 5 per particle
    double box[6] = {0, 0, 0, 0, 0, 0};          // output-velocity grid: lower x, y, z, upper
    double pressure_box[6] = {0, 0, 0, 0, 0, 0}; // gas pressure grid
    std::int32_t grid[3] = {1, 1, 1};            // particle grid cells per axis
    double velocity_factor = 1.0;                // model units per m/s
    double gas_cap = 1.0e20;                     // "DP gas" velocity cap; not above 0: none
    // Written.
    float* vout = nullptr; // 4 per particle
    float* pres = nullptr;
    float* temp = nullptr;
    float* bout = nullptr;
    std::int64_t total() const { return counts[0] + counts[1] + counts[2] + counts[3]; }
};

// Scratch of the output grids, kept between outputs.
struct ParticleFieldScratch {
    std::vector<double> cell; // per cell: mass, momentum x, y, z (output velocity)
    std::vector<double> gas;  // per cell: gas mass, mass, momentum x, y, z, energy, S_gas, S_solid
    std::vector<double> corner; // per corner: pressure, vx, vy, vz
};

// Output velocities: gas particles from the trilinear interpolation of coarse-cell means,
// soil and SPH particles their own velocity; the "DP gas" cap on gas output velocities.
void pdomain_vout_fill(const ParticleFieldView& v, ParticleFieldScratch& s);

// Temperatures of air and HE particles, gas pressures from the pressure grid and the HE burn
// fractions; nothing with 100 particles or fewer.
void pdomain_result_fields_fill(const ParticleFieldView& v, ParticleFieldScratch& s);

// Compressibility factor of a packing fraction eta.
double particle_packing_factor(double eta);

// The output arrays of the particle domain sized for every particle (output times only).
void pdomain_output_arrays_size();

// The view over the named arrays (sized first); valid until a pool grows.
ParticleFieldView pdomain_field_view();

void pdomain_state_output();
void pdomain_result_fields();
void pdomain_temperature_output();

} // namespace tervane
