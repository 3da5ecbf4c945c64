#pragma once
// The CFD advance split into one launch per cell body, as a device runs it: every launch is
// one item per cell (i, j, k), the bodies of cfd/cfd_cells.hpp unchanged. A cell's share of
// the step's sums goes to its own slot, and one item per z-layer then adds a layer's slots in
// the host loop's cell order, so the device's sums carry the host advance's bits.
//
// advance_sequence names the launches in their order; the CUDA unit launches each over the
// grid, and the host tests run the same sequence cell by cell against the host advance. The
// coupling's particle items and the cell tables of a sorted key array serve the coupling
// passes the same way.

#include "cfd/cfd_cells.hpp"
#include "cfd/cfd_sph_coupling.hpp"
#include "gpu/device_code.hpp"

#include <cstdint>

namespace tervane::gpu::cfd_items {

// One cell's share of the layer sums (each written by the one body that forms it).
struct CellSums {
    float released = 0, boundary = 0, energy = 0, kinetic = 0;
    float abs_div = 0, sound_sq = 0, speed_sq = 0;
    std::int32_t dense = 0;
};

struct AdvanceArgs {
    cfd::GridParams g;
    cfd::GasParams gas;
    cfd::Cells s;
    cfd::StepInput in;
    float D = 0.0f; // the diffusion coefficient of the step
    CellSums* sums = nullptr;
    cfd::LayerSums* layers = nullptr; // nz
};

enum class Phase : int {
    speed,
    flux,
    velocity,
    block_flux,
    block_gather,
    block_empty,
    density_energy,
    mass_weight,
    advection1,
    advection2,
    advection3,
    diffusion,
    next_pair,
};

template <Phase P>
TERVANE_HD_INLINE void advance_item(const AdvanceArgs& a, std::int32_t i, std::int32_t j,
                                    std::int32_t k) {
    const cfd::Index x = cfd::cell_index(a.g, i, j, k);
    const std::int64_t c = x.c;
    cfd::LayerSums l;
    if constexpr (P == Phase::speed) {
        cfd::cell_speed(a.s, c);
    } else if constexpr (P == Phase::flux) {
        cfd::flux_sf(a.g, a.s, x);
    } else if constexpr (P == Phase::velocity) {
        cfd::velocity_update(a.g, a.gas, a.s, x, a.in);
    } else if constexpr (P == Phase::block_flux) {
        cfd::block_flux(a.g, a.gas, a.s, x, a.in);
    } else if constexpr (P == Phase::block_gather) {
        cfd::block_flux_gather(a.g, a.s, x);
    } else if constexpr (P == Phase::block_empty) {
        cfd::block_flux_empty_buffer(a.g, a.s, x);
    } else if constexpr (P == Phase::density_energy) {
        cfd::density_energy_update(a.g, a.s, x, a.in, l);
        a.sums[c].released = static_cast<float>(l.released);
        a.sums[c].abs_div = l.max_abs_div;
    } else if constexpr (P == Phase::mass_weight) {
        cfd::mass_weight(a.g, a.s, x);
    } else if constexpr (P == Phase::advection1) {
        cfd::advection_step1(a.g, a.s, x, a.in, l);
        a.sums[c].boundary = static_cast<float>(l.boundary);
    } else if constexpr (P == Phase::advection2) {
        cfd::advection_step2(a.g, a.gas, a.s, x, a.in, l);
        a.sums[c].sound_sq = l.max_sound_sq;
        a.sums[c].dense = l.dense_explosive ? 1 : 0;
    } else if constexpr (P == Phase::advection3) {
        cfd::advection_step3(a.g, a.gas, a.s, x, l);
        a.sums[c].speed_sq = l.max_speed_sq;
        a.sums[c].energy = static_cast<float>(l.energy_content);
        a.sums[c].kinetic = static_cast<float>(l.kinetic_content);
    } else if constexpr (P == Phase::diffusion) {
        cfd::diffusion(a.s, x, a.in, a.D);
    } else if constexpr (P == Phase::next_pair) {
        a.s.energy[c] = a.s.next_energy[c];
        a.s.density[c] = a.s.next_density[c];
    }
}

// Layer k's sums: its cells' slots in the host loop's order (j, then i). Each body adds one
// float per cell to a double sum started at 0, so a slot holds that float exactly; the maxima
// start at 0 as the host's do.
TERVANE_HD_INLINE void layer_item(const AdvanceArgs& a, std::int32_t k) {
    const std::int64_t nx = a.g.dims[0], ny = a.g.dims[1];
    cfd::LayerSums l;
    for (std::int64_t c = k * nx * ny, end = (k + 1) * nx * ny; c < end; ++c) {
        const CellSums& s = a.sums[c];
        l.released += s.released;
        l.boundary += s.boundary;
        l.energy_content += s.energy;
        l.kinetic_content += s.kinetic;
        l.max_abs_div = cfd::maxf(l.max_abs_div, s.abs_div);
        l.max_sound_sq = cfd::maxf(l.max_sound_sq, s.sound_sq);
        l.max_speed_sq = cfd::maxf(l.max_speed_sq, s.speed_sq);
        l.dense_explosive = l.dense_explosive || s.dense != 0;
    }
    a.layers[k] = l;
}

// The coupling's particle items. The force coupling clears the key first, as the host pass
// does; the smoothing hash clears the sums and corrections and restarts the values from the
// indices, since the coupling's sort may have left its order in them.
TERVANE_HD_INLINE void coupling_item(const cfd::GridParams& g, const cfd::SphCouplingView& v,
                                     std::uint32_t i, const float* pressure,
                                     const std::int32_t* block, float volume, float energy_factor) {
    v.cell_key[i] = 0;
    cfd::kernel_cfd_sph_coupling(g, v, i, pressure, block, volume, energy_factor);
}

TERVANE_HD_INLINE void smoothing_hash_item(const cfd::GridParams& q, const cfd::SphCouplingView& v,
                                           std::uint32_t i) {
    v.weight_sum[i] = 0.0f;
    for (int a = 0; a < 4; ++a)
        v.force_correction[4 * std::uint64_t{i} + a] = 0.0f;
    v.cell_key[i] = cfd::smoothing_hash(q, v, i, cfd::kMinSurfaceValue);
    v.particle_value[i] = i;
}

TERVANE_HD_INLINE void add_correction_item(const cfd::SphCouplingView& v, std::uint32_t i) {
    for (int a = 0; a < 4; ++a)
        v.coupling_force[4 * std::uint64_t{i} + a] += v.force_correction[4 * std::uint64_t{i} + a];
}

// The launches of one advance in order; launch(Phase) runs one body over every cell, layers()
// the layer sums. The block-transfer launches run only with the buffer switch.
template <class Launch, class Layers>
void advance_sequence(bool buffers, const Launch& launch, const Layers& layers) {
    launch(Phase::speed);
    launch(Phase::flux);
    launch(Phase::velocity);
    if (buffers) {
        launch(Phase::block_flux);
        launch(Phase::block_gather);
        launch(Phase::block_empty);
    }
    launch(Phase::density_energy);
    launch(Phase::mass_weight);
    launch(Phase::advection1);
    launch(Phase::advection2);
    launch(Phase::advection3);
    launch(Phase::diffusion);
    launch(Phase::next_pair);
    layers();
}

} // namespace tervane::gpu::cfd_items

namespace tervane::gpu::cfd_items {

// The cell tables of a stably sorted key array, one item per slot s of n: where a key's run of
// slots starts and ends. The tables are cleared by the caller, so a key without slots keeps
// 0 and 0, as the host key sort leaves it.
TERVANE_HD_INLINE void cell_table_item(std::uint32_t s, const std::uint32_t* sorted_key,
                                       std::uint32_t n, std::uint32_t* cell_start,
                                       std::uint32_t* cell_end) {
    const std::uint32_t key = sorted_key[s];
    if (s == 0 || sorted_key[s - 1] != key) cell_start[key] = s;
    if (s + 1 == n || sorted_key[s + 1] != key) cell_end[key] = s + 1;
}

} // namespace tervane::gpu::cfd_items
