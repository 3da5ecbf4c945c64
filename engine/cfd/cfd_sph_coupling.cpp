/*
 * Couples SPH particles with the gas in both directions. Before a gas advance the particles mark
 * the cells they block; after the particle step the gas pressure is turned into particle forces,
 * the particles' work is gathered into an energy buffer, and the forces are smoothed over
 * neighbours on a coarser grid. Marking and coupling are linked by state kept in one module-wide
 * object, which also holds the last forces so that cycles without a gas advance can apply them
 * again. When a device takes over the coupled domain, the host versions step aside.
 */
#include "cfd/cfd_sph_coupling.hpp"

#include "cfd/cfd_advance.hpp"
#include "cfd/cfd_domain.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/smp.hpp"
#include "model/feature_counts.hpp"
#include "model/gpu_phases.hpp"
#include "particles/particle_dynamics.hpp"
#include "particles/sph_step.hpp"

#include <algorithm>

namespace tervane::cfd {

// Coarsens the grid until its smallest cell side is about twice S. Cells of 1 with S = 2 give V =
// 0.25, so 40 cells of 1 become 10 of 4. When V is 1 or more the grid stays as it is but still
// counts as written; S = 0 means no length is known yet, and the caller then stores nothing.
CouplingGrid coupling_grid(const GridParams& g, float S) {
    CouplingGrid out;
    out.grid = g;
    if (S == 0.0f) return out;
    out.written = true;
    const float V = minf(g.cell_size[0], minf(g.cell_size[1], g.cell_size[2])) / (2.0f * S);
    if (V < 1.0f)
        for (int a = 0; a < 3; ++a) {
            const float W = maxf(V * static_cast<float>(g.dims[a]), 1.0f);
            out.grid.dims[a] = static_cast<std::uint32_t>(W);
            out.grid.cell_size[a] = g.cell_size[a] * static_cast<float>(g.dims[a]) / W;
        }
    return out;
}

// A counting sort of particle numbers by cell key, which also yields the range of sorted places
// belonging to each key. Keys run from 0 to cells + 1, and larger ones are gathered under the
// last.
void KeySort::run(const std::uint32_t* keys, std::uint32_t n, std::uint32_t cells) {
    const std::size_t K = std::size_t{cells} + 2;
    counts.assign(K + 1, 0);
    sorted_key.resize(n);
    sorted_value.resize(n);
    cell_start.assign(K, 0);
    cell_end.assign(K, 0);
    for (std::uint32_t i = 0; i < n; ++i)
        ++counts[std::min<std::size_t>(keys[i], K - 1) + 1];
    for (std::size_t k = 1; k <= K; ++k)
        counts[k] += counts[k - 1];
    // Has to come before the scatter below, which moves the starts forward. A key without
    // particles keeps start and end equal at 0.
    for (std::size_t k = 0; k < K; ++k)
        if (counts[k + 1] > counts[k]) {
            cell_start[k] = counts[k];
            cell_end[k] = counts[k + 1];
        }
    // Going up through i keeps particles of one key in their own order, so a sum over a cell adds
    // its floats in the same order whatever the number of threads.
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::size_t k = std::min<std::size_t>(keys[i], K - 1);
        const std::uint32_t s = counts[k]++;
        sorted_key[s] = static_cast<std::uint32_t>(k);
        sorted_value[s] = i;
    }
}

namespace {

constexpr std::int64_t kGrain = 512;

// Bodies run concurrently, so each should write to its own item only, or a value that all writers
// agree on.
template <class Body> void each_item(std::int64_t n, const Body& body) {
    smp_for(n, kGrain, [&](std::int64_t first, std::int64_t end, std::int32_t) {
        for (std::int64_t i = first; i < end; ++i)
            body(static_cast<std::uint32_t>(i));
    });
}

template <class Body> void each_cell(const GridParams& g, const Body& body) {
    const auto nx = static_cast<std::int32_t>(g.dims[0]), ny = static_cast<std::int32_t>(g.dims[1]);
    // Split by rows: a split by layers alone would leave most threads idle.
    smp_for(static_cast<std::int64_t>(g.dims[2]) * ny,
            [&](std::int64_t first, std::int64_t end, std::int32_t) {
                // Row r holds j = r % ny of layer r / ny: with ny = 4, row 9 is j = 1 in layer 2.
                for (std::int64_t r = first; r < end; ++r)
                    for (std::int32_t i = 0; i < nx; ++i)
                        body(i, static_cast<std::int32_t>(r % ny), static_cast<std::int32_t>(r / ny));
            });
}

} // namespace

void sph_mark_cells(const GridParams& g, const SphCouplingView& v, std::int32_t* block) {
    // Several particles may write one cell, always with the same value.
    each_item(v.n,
              [&](std::uint32_t i) { kernel_cfd_sph_mark_blocked_cells_part1(g, v, i, block); });
    const int variant = g.thick_structure == 1 ? 1 : 0;
    // A second loop of its own, so that this pass over the cells starts from the marks of all the
    // particles.
    each_cell(g, [&](std::int32_t i, std::int32_t j, std::int32_t k) {
        kernel_cfd_sph_mark_blocked_cells_part2(g, variant, i, j, k, block);
    });
}

// Works per particle first, then per cell. The sort in between lets the power be summed from the
// cell's side, so that particles sharing a cell do not have threads adding to one buffer entry.
void sph_force_coupling(const CouplingPass& c, const SphCouplingView& v, KeySort& sort) {
    const GridParams& g = *c.grid;
    const float volume = g.cell_size[0] * g.cell_size[1] * g.cell_size[2];
    each_item(v.n, [&](std::uint32_t i) {
        // Cleared first, as the key of the previous pass (a smoothing key on another grid) would
        // otherwise survive for a particle the kernel leaves alone.
        v.cell_key[i] = 0;
        kernel_cfd_sph_coupling(g, v, i, c.pressure, c.block, volume, c.energy_factor);
    });
    sort.run(v.cell_key, v.n, g.cell_count);
    smp_for(static_cast<std::int64_t>(g.cell_count), 4096,
            [&](std::int64_t first, std::int64_t end, std::int32_t) {
                for (std::int64_t t = first; t < end; ++t)
                    kernel_sum_key_value(static_cast<std::uint32_t>(t), sort.cell_start.data(),
                                         sort.cell_end.data(), sort.sorted_value.data(),
                                         v.coupling_power, c.ebuf);
            });
}

void sph_force_smoothing(const CouplingPass& c, const SphCouplingView& v, KeySort& sort) {
    const GridParams& q = *c.coarse;
    // Multiplied out from the dimensions because coarse_grid replaces only those and the cell
    // sizes; its cell_count is still that of the gas grid.
    const std::uint32_t Q = q.dims[0] * q.dims[1] * q.dims[2];
    each_item(v.n, [&](std::uint32_t i) {
        v.weight_sum[i] = 0.0f;
        std::fill_n(v.force_correction + 4 * std::uint64_t{i}, 4, 0.0f);
        v.cell_key[i] = smoothing_hash(q, v, i, kMinSurfaceValue);
    });
    // Overwrites the coupling's sorted lists, which are no longer needed by now.
    sort.run(v.cell_key, v.n, Q);
    const std::uint32_t *index = sort.sorted_value.data(), *start = sort.cell_start.data(),
                        *end = sort.cell_end.data();
    // Two full sweeps and not one loop calling both kernels: what the first leaves has to be there
    // for all particles before the second starts.
    each_item(v.n, [&](std::uint32_t i) {
        kernel_cfd_sph_smooth_force<0>(q, v, i, index, start, end, kSupportFactor, kMinSurfaceValue,
                                       c.dt);
    });
    each_item(v.n, [&](std::uint32_t i) {
        kernel_cfd_sph_smooth_force<1>(q, v, i, index, start, end, kSupportFactor, kMinSurfaceValue,
                                       c.dt);
    });
    // Added after both sweeps, so that this step changes no particle's force while another is
    // still being smoothed.
    each_item(v.n, [&](std::uint32_t i) {
        for (int a = 0; a < 4; ++a)
            v.coupling_force[4 * std::uint64_t{i} + a] +=
                v.force_correction[4 * std::uint64_t{i} + a];
    });
}

void sph_coupling_pass(const CouplingPass& c, const SphCouplingView& v, KeySort& sort) {
    // The order matters: smoothing corrects the forces this call has just produced, and it reuses
    // cell_key.
    sph_force_coupling(c, v, sort);
    sph_force_smoothing(c, v, sort);
}

} // namespace tervane::cfd

namespace tervane {

namespace {

struct HostCoupling {
    bool marked = false; // an advance of this cycle marked the cells
    // The cells' blocking from before the particles marked them, to be put back after the
    // coupling.
    std::vector<std::int32_t> structure_block;
    // The force outlives the pass: it is added to the particles again in each cycle until a new
    // pass replaces it.
    std::vector<float> force, pressure, power, weight, correction;
    std::vector<std::uint32_t> key, value;
    cfd::KeySort sort;
};
HostCoupling hc;

std::int32_t& iw(std::int32_t w) {
    return at(ip_cfd_idata, w);
}
float& rw(std::int32_t w) {
    return at(ip_cfd_rdata, w);
}

// The SPH particles come after three other groups, so this is the 0-based place of the first:
// counts of 5, 3 and 10 give 18.
std::int64_t sph_first() {
    const std::int32_t* id = ptr(ip_pdomain_idata);
    return std::int64_t{id[0]} + id[1] + id[2];
}

// The view over the domain's SPH particles and this module's coupling arrays.
cfd::SphCouplingView host_view() {
    const std::int64_t a = sph_first();
    const auto n = static_cast<std::uint32_t>(at(ip_pdomain_idata, 4));
    // Runs when the particle count changes, and drops the held load with it. At an unchanged count
    // the arrays keep their contents from call to call.
    if (hc.force.size() != 4 * std::size_t{n}) {
        hc.force.assign(4 * std::size_t{n}, 0.0f);
        hc.correction.assign(4 * std::size_t{n}, 0.0f);
        hc.pressure.assign(n, 0.0f);
        hc.power.assign(n, 0.0f);
        hc.weight.assign(n, 0.0f);
        hc.key.assign(n, 0);
        hc.value.assign(n, 0);
    }
    cfd::SphCouplingView v;
    v.n = n;
    // Each pointer is moved on to the first SPH particle, so that index 0 in the view and in the
    // module's own arrays means the same particle.
    v.status = ptr(ip_pdomain_leak) + a;
    v.interaction_type = ptr(ip_cfd_pint_type) + a;
    v.pos = ptr(ip_pdomain_coord) + kParticleCoordStride * a;
    v.pos_stride = kParticleCoordStride;
    v.vel = ptr(ip_pdomain_velo) + kParticleVeloStride * a;
    v.vel_stride = kParticleVeloStride;
    v.mass = ptr(ip_pdomain_mass) + a;
    v.normal = ptr(ip_cfd_sph_vec) + 4 * a;
    v.coupling_force = hc.force.data();
    v.coupling_pressure = hc.pressure.data();
    v.coupling_power = hc.power.data();
    v.cell_key = hc.key.data();
    v.particle_value = hc.value.data();
    v.weight_sum = hc.weight.data();
    v.force_correction = hc.correction.data();
    return v;
}

cfd::GridParams coarse_grid() {
    cfd::GridParams q = cfd_grid_params();
    for (int a = 0; a < 3; ++a) {
        q.dims[a] = static_cast<std::uint32_t>(iw(71 + a));
        q.cell_size[a] = rw(71 + a);
    }
    return q;
}

} // namespace

bool cfd_sph_coupling_active() {
    // The sizes are tested before the words are read, so the order of these conditions has to
    // stay.
    if (cfd_domain_present != 1 || pdomain_count <= 0 || room(ip_pdomain_idata) < 4 ||
        at(ip_pdomain_idata, 4) <= 0 || room(ip_cfd_idata) < 81)
        return false;
    // One past the last SPH particle, which is the length each per-particle array must reach.
    const std::int64_t last = sph_first() + at(ip_pdomain_idata, 4);
    if (room(ip_cfd_pint_type) < last || room(ip_pdomain_leak) < last ||
        room(ip_pdomain_mass) < last || room(ip_pdomain_coord) < kParticleCoordStride * last ||
        room(ip_pdomain_velo) < kParticleVeloStride * last ||
        room(ip_pdomain_force) < kParticleForceStride * last)
        return false;
    // Without the blocked-cell buffers the particles' work has nowhere to go.
    return iw(8) == 1 && iw(7) > 0;
}

void cfd_sph_coupling_reset() {
    // Drops the held forces, the saved blocking and a pending mark together.
    hc = HostCoupling{};
}

void cfd_sph_coupling_length() {
    const cfd::GridParams g = cfd_grid_params();
    // The coupling grid follows the blocking particles' mean size. The domain's set-up runs
    // before the particles exist and leaves it 0: it is taken from the first marking.
    if (rw(70) == 0.0f) {
        const cfd::SphCouplingView v = host_view();
        // The tiny start value avoids 0/0. Without a blocking particle the mean stays 0, so no
        // coarse grid is stored and the next marking tries again.
        float sum = 0.0f, count = 1.0e-6f;
        for (std::uint32_t i = 0; i < v.n; ++i)
            if (v.status[i] == 0 && v.interaction_type[i] == 1) {
                sum += v.pos[kParticleCoordStride * std::int64_t{i} + 3];
                count += 1.0f;
            }
        rw(70) = sum / count;
    }
    const cfd::CouplingGrid cg = cfd::coupling_grid(g, rw(70));
    if (cg.written)
        for (int a = 0; a < 3; ++a) {
            iw(71 + a) = static_cast<std::int32_t>(cg.grid.dims[a]);
            rw(71 + a) = cg.grid.cell_size[a];
        }
}

void cfd_sph_mark_for_advance() {
    if (!cfd_sph_coupling_active()) return;
    // Done ahead of the device test, so the length and the coarse grid are set on either path.
    cfd_sph_coupling_length();
    // A device that holds the coupled domain marks its own copy of the cells.
    if (cfd_device_takes_sph(gpu_cfd_requested == 1)) return;
    const cfd::GridParams g = cfd_grid_params();
    const std::size_t n = g.cell_count;
    std::int32_t* block = ptr(ip_cfd_block);
    // Must be taken before the marking below writes into the same array.
    hc.structure_block.assign(block, block + n);
    sph_surface_detect();
    cfd::sph_mark_cells(g, host_view(), block);
    hc.marked = true;
}

void cfd_sph_coupling_step() {
    if (!cfd_sph_coupling_active()) return;
    if (cfd_device_sph_coupling(gpu_cfd_requested == 1)) return;
    const std::int64_t a = sph_first();
    cfd::SphCouplingView v = host_view();
    // True only if a gas advance marked the cells since the last pass. Otherwise the pass is
    // skipped and the forces from the earlier one are used below.
    if (hc.marked) {
        hc.marked = false;
        const cfd::GridParams g = cfd_grid_params();
        // Until a coarse grid has been stored, word 71 is not positive and smoothing runs on the
        // gas grid itself.
        const cfd::GridParams q = iw(71) > 0 ? coarse_grid() : g;
        // The surface after the particle step, which moved the particles.
        sph_surface_detect();
        // Taken afresh, so that the view describes the particles as they stand after the
        // detection.
        v = host_view();
        cfd::CouplingPass c;
        c.grid = &g;
        c.coarse = &q;
        c.pressure = ptr(ip_cfd_pres);
        c.block = ptr(ip_cfd_block);
        c.ebuf = ptr(ip_cfd_ebuf);
        c.energy_factor = rw(24);
        c.dt = static_cast<float>(time_data[kTimeStep]);
        cfd::sph_coupling_pass(c, v, hc.sort);
        // The host keeps the structure's blocking; the particles' marks are made again at the
        // next advance.
        std::copy(hc.structure_block.begin(), hc.structure_block.end(), ptr(ip_cfd_block));
        float* surfpres = ptr(ip_pdomain_surfpres);
        // The surface pressure is written only where its array reaches past the last SPH particle.
        if (room(ip_pdomain_surfpres) >= a + v.n)
            std::copy(hc.pressure.begin(), hc.pressure.end(), surfpres + a);
    }
    // The gas load holds until the next coupling: the particles' forces are cleared by each
    // integration, so it joins them every cycle.
    float* force = ptr(ip_pdomain_force) + kParticleForceStride * a;
    for (std::uint32_t i = 0; i < v.n; ++i)
        for (int d = 0; d < 3 && v.status[i] == 0; ++d)
            force[kParticleForceStride * std::int64_t{i} + d] += hc.force[4 * std::size_t{i} + d];
}

} // namespace tervane
