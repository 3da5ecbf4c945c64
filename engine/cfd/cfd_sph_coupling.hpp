#pragma once
// The exchange between the CFD gas and the SPH particles: blocked-cell marking, the gas
// pressure on the surface particles with their work into the facing cells, the per-cell sum by
// key, and the smoothing of the surface forces over a coarser grid. Each body is one device
// thread (a particle or a cell) and writes only its own entries, so the host loops run them in
// any split over the *SMP threads with the same bits. Per-cell sums go by key sort and segment
// sum, never by atomics.
//
// Particle arrays are given with their strides (a float4 record on a device, eight floats per
// particle in the host domain arrays); particle i is the i-th SPH particle of the view.

#include "cfd/cfd_cells.hpp"

#include <cmath>
#include <cstdint>
#include <vector>

namespace tervane::cfd {

struct SphCouplingView {
    std::uint32_t n = 0;
    const std::int32_t* status = nullptr;           // 0 active
    const std::int32_t* interaction_type = nullptr; // 1 blocks and couples
    const float* pos = nullptr;                     // x, y, z, size
    std::uint32_t pos_stride = 4;
    const float* vel = nullptr; // vx, vy, vz
    std::uint32_t vel_stride = 4;
    const float* mass = nullptr;
    std::uint32_t mass_stride = 1;
    const float* normal = nullptr; // nx, ny, nz, surface value (stride 4)
    // Outputs (stride 4 for the float4 records).
    float* coupling_force = nullptr;
    float* coupling_pressure = nullptr;
    float* coupling_power = nullptr;
    std::uint32_t* cell_key = nullptr;
    std::uint32_t* particle_value = nullptr;
    float* weight_sum = nullptr;
    float* force_correction = nullptr;
};

inline constexpr float kSupportFactor = 2.5f, kMinSurfaceValue = 0.6f;

TERVANE_HD inline bool inside_box(const GridParams& g, const float* p) {
    for (int a = 0; a < 3; ++a)
        if (!(p[a] >= g.box_min[a] && p[a] <= g.box_max[a])) return false;
    return true;
}

TERVANE_HD inline std::int32_t floor_cell(float a) {
    return static_cast<std::int32_t>(std::floor(a));
}

// The cell range, inclusive, that the cube of half-width h around p covers on one axis.
TERVANE_HD inline void cell_range(const GridParams& g, const float* p, float h, std::int32_t* lo,
                                  std::int32_t* hi) {
    for (int a = 0; a < 3; ++a) {
        const std::int32_t l = floor_cell((p[a] - h - g.box_min[a]) / g.cell_size[a]);
        const std::int32_t u = floor_cell((p[a] + h - g.box_min[a]) / g.cell_size[a]);
        const std::int32_t top = static_cast<std::int32_t>(g.dims[a]) - 1;
        lo[a] = l > 0 ? l : 0;
        hi[a] = u < top ? u : top;
    }
}

// Marking, part 1 (per particle): the cells a blocking particle covers get 2 - thick_structure.
TERVANE_HD inline void kernel_cfd_sph_mark_blocked_cells_part1(const GridParams& g,
                                                               const SphCouplingView& v,
                                                               std::uint32_t i,
                                                               std::int32_t* block) {
    if (v.status[i] != 0 || v.interaction_type[i] != 1) return;
    const float* p = v.pos + std::uint64_t{v.pos_stride} * i;
    if (!inside_box(g, p)) return;
    std::int32_t lo[3], hi[3];
    cell_range(g, p, 0.5f * p[3], lo, hi);
    const std::int32_t value = 2 - g.thick_structure;
    for (std::int32_t k = lo[2]; k <= hi[2]; ++k)
        for (std::int32_t j = lo[1]; j <= hi[1]; ++j)
            for (std::int32_t x = lo[0]; x <= hi[0]; ++x)
                block[(std::int64_t{k} * g.dims[1] + j) * g.dims[0] + x] = value;
}

// Marking, part 2 (per cell, in place: what a cell writes never changes another cell's test).
// Variant 0: an open cell next to a fully blocked one becomes a buffer cell (1). Variant 1: a
// buffer cell with no open neighbour becomes fully blocked (2).
TERVANE_HD inline void kernel_cfd_sph_mark_blocked_cells_part2(const GridParams& g, int variant,
                                                               std::int32_t i, std::int32_t j,
                                                               std::int32_t k,
                                                               std::int32_t* block) {
    const Index x = cell_index(g, i, j, k);
    const std::int64_t nb[6] = {x.lo[0], x.up[0], x.lo[1], x.up[1], x.lo[2], x.up[2]};
    if (variant == 0) {
        if (block[x.c] != 0) return;
        std::int32_t top = block[nb[0]];
        for (int m = 1; m < 6; ++m)
            top = block[nb[m]] > top ? block[nb[m]] : top;
        if (top == 2) block[x.c] = 1;
    } else {
        if (block[x.c] != 1) return;
        for (int m = 0; m < 6; ++m)
            if (block[nb[m]] == 0) return;
        block[x.c] = 2;
    }
}

// The gas pressure on one particle: probes outward along its normal, the highest pressure of
// the counted cells pushes on it, its normal work goes to that cell's key.
TERVANE_HD inline void kernel_cfd_sph_coupling(const GridParams& g, const SphCouplingView& v,
                                               std::uint32_t i, const float* pressure,
                                               const std::int32_t* block, float cell_volume,
                                               float energy_factor) {
    const std::uint32_t N = g.cell_count;
    v.particle_value[i] = i;
    if (v.status[i] != 0 || v.interaction_type[i] != 1) {
        v.cell_key[i] = N + 1;
        v.coupling_power[i] = 0.0f;
        return;
    }
    const float* p = v.pos + std::uint64_t{v.pos_stride} * i;
    const float* nrm = v.normal + 4 * std::uint64_t{i};
    const float r = p[3];
    const float h = minf(g.cell_size[0], minf(g.cell_size[1], g.cell_size[2]));
    float sum = 0.0f, best = -1.0e20f;
    std::int32_t count = 0;
    std::int64_t best_cell = 0;
    for (int k = 0; k < 5; ++k) {
        const float s = r + static_cast<float>(k) * h * 0.5f;
        std::int32_t c[3];
        bool in = true;
        for (int a = 0; a < 3; ++a) {
            c[a] = floor_cell((p[a] + nrm[a] * s - g.box_min[a]) / g.cell_size[a]);
            in = in && c[a] >= 0 && c[a] < static_cast<std::int32_t>(g.dims[a]);
        }
        if (!in) continue;
        const std::int64_t cell = (std::int64_t{c[2]} * g.dims[1] + c[1]) * g.dims[0] + c[0];
        const std::int32_t flag = block[cell];
        if (flag == 2) continue;
        sum += pressure[cell];
        ++count;
        if (pressure[cell] > best) {
            best = pressure[cell];
            best_cell = cell;
        }
        if (flag == 0) break;
    }
    float* F = v.coupling_force + 4 * std::uint64_t{i};
    const float surface = nrm[3];
    if (surface < 2.5f && sum / static_cast<float>(count > 1 ? count : 1) != 0.0f) {
        const float P = best;
        const float area = minf(1.5f, surface) * r * r;
        F[0] = -P * area * nrm[0];
        F[1] = -P * area * nrm[1];
        F[2] = -P * area * nrm[2];
        F[3] = P;
        v.coupling_pressure[i] = P;
        v.cell_key[i] = static_cast<std::uint32_t>(best_cell);
        const float* u = v.vel + std::uint64_t{v.vel_stride} * i;
        const float un = nrm[0] * u[0] + nrm[1] * u[1] + nrm[2] * u[2];
        v.coupling_power[i] = (0.9f * P * area * un / cell_volume) * energy_factor;
    } else {
        F[0] = F[1] = F[2] = F[3] = 0.0f;
        v.coupling_pressure[i] = 0.0f;
        v.cell_key[i] = N + 1;
        v.coupling_power[i] = 0.0f;
    }
}

// Per cell t: the values of the particles in its sorted slots, summed in slot order in double
// precision, added to the cell's accumulator.
TERVANE_HD inline void kernel_sum_key_value(std::uint32_t t, const std::uint32_t* cell_start,
                                            const std::uint32_t* cell_end,
                                            const std::uint32_t* sorted_value, const float* value,
                                            float* accumulator) {
    const std::uint32_t start = cell_start[t], end = cell_end[t];
    if (start == 0 && end == 0) return;
    double sum = 0.0;
    for (std::uint32_t s = start; s < end; ++s)
        sum += value[sorted_value[s]];
    accumulator[t] += static_cast<float>(sum);
}

// Smoothing of the surface forces over the coarse grid c (the particles hashed on it):
// variant 0 forms the weight sums, variant 1 the corrections. Particles of different sizes
// never smooth with each other.
template <int Variant>
TERVANE_HD inline void
kernel_cfd_sph_smooth_force(const GridParams& c, const SphCouplingView& v, std::uint32_t i,
                            const std::uint32_t* sorted_index, const std::uint32_t* cell_start,
                            const std::uint32_t* cell_end, float support, float min_surface,
                            float dt) {
    if (v.status[i] != 0) return;
    const float* ni = v.normal + 4 * std::uint64_t{i};
    if (!(ni[3] >= min_surface)) return;
    const float* pi = v.pos + std::uint64_t{v.pos_stride} * i;
    if (!inside_box(c, pi)) return;
    const float H = support * pi[3];
    std::int32_t lo[3], hi[3];
    cell_range(c, pi, H, lo, hi);
    const float* Fi = v.coupling_force + 4 * std::uint64_t{i};
    const float mi = v.mass[std::uint64_t{v.mass_stride} * i];
    const float Fi_len = std::sqrt(Fi[0] * Fi[0] + Fi[1] * Fi[1] + Fi[2] * Fi[2]);
    const auto normal_speed = [&](std::uint32_t q, const float* n) {
        const float* u = v.vel + std::uint64_t{v.vel_stride} * q;
        const float* F = v.coupling_force + 4 * std::uint64_t{q};
        const float m = v.mass[std::uint64_t{v.mass_stride} * q];
        float s = 0.0f;
        for (int a = 0; a < 3; ++a)
            s += n[a] * (u[a] + F[a] * dt / m);
        return s;
    };
    const float ui = Variant == 1 ? normal_speed(i, ni) : 0.0f;
    const float Si = v.weight_sum[i];
    float weights = 0.0f, corr[3] = {0.0f, 0.0f, 0.0f};
    for (std::int32_t z = lo[2]; z <= hi[2]; ++z)
        for (std::int32_t y = lo[1]; y <= hi[1]; ++y)
            for (std::int32_t x = lo[0]; x <= hi[0]; ++x) {
                const std::int64_t cell = (std::int64_t{z} * c.dims[1] + y) * c.dims[0] + x;
                for (std::uint32_t s = cell_start[cell]; s < cell_end[cell]; ++s) {
                    const std::uint32_t j = sorted_index[s];
                    if (j == i) continue;
                    const float* nj = v.normal + 4 * std::uint64_t{j};
                    const float nn = ni[0] * nj[0] + ni[1] * nj[1] + ni[2] * nj[2];
                    if (Variant == 0 && nn < 0.0f) continue;
                    const float* pj = v.pos + std::uint64_t{v.pos_stride} * j;
                    if (pj[3] != pi[3]) continue;
                    const float d[3] = {pi[0] - pj[0], pi[1] - pj[1], pi[2] - pj[2]};
                    if (std::fabs(d[0]) > H || std::fabs(d[1]) > H || std::fabs(d[2]) > H) continue;
                    const float q = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) / H;
                    if (!(q < 1.0f)) continue;
                    const float W = 1.0f - 2.0f * q * q + q * q * q * q;
                    if (Variant == 0) {
                        weights += W;
                        continue;
                    }
                    const float uj = normal_speed(j, nj);
                    if (uj > ui) {
                        if (Si == 0.0f || Fi_len == 0.0f || nn < 0.0f) continue;
                        const float g = minf(1.0f, mi * (uj - ui) / (Fi_len * dt)) * W / Si;
                        for (int a = 0; a < 3; ++a)
                            corr[a] -= g * Fi[a];
                    } else if (uj < ui) {
                        const float* Fj = v.coupling_force + 4 * std::uint64_t{j};
                        const float Fj_len =
                            std::sqrt(Fj[0] * Fj[0] + Fj[1] * Fj[1] + Fj[2] * Fj[2]);
                        const float Sj = v.weight_sum[j];
                        if (Fj_len == 0.0f || Sj == 0.0f || nn < 0.0f) continue;
                        const float mj = v.mass[std::uint64_t{v.mass_stride} * j];
                        const float g =
                            Fj_len * minf(1.0f, mj * (ui - uj) / (Fj_len * dt)) * W / Sj;
                        for (int a = 0; a < 3; ++a)
                            corr[a] -= g * ni[a];
                    }
                }
            }
    if (Variant == 0) {
        v.weight_sum[i] = weights;
    } else {
        float* out = v.force_correction + 4 * std::uint64_t{i};
        out[0] = corr[0];
        out[1] = corr[1];
        out[2] = corr[2];
        out[3] = 0.0f;
    }
}

// The cell key of particle i on grid c for the smoothing: active surface particles (surface
// value above the minimum) inside the box; every other particle gets count + 1. A point on the
// upper face of the box belongs to the last cell.
TERVANE_HD inline std::uint32_t smoothing_hash(const GridParams& c, const SphCouplingView& v,
                                               std::uint32_t i, float min_surface) {
    const std::uint32_t Q = c.dims[0] * c.dims[1] * c.dims[2];
    const float* p = v.pos + std::uint64_t{v.pos_stride} * i;
    if (v.status[i] != 0 || !(v.normal[4 * std::uint64_t{i} + 3] > min_surface) ||
        !inside_box(c, p))
        return Q + 1;
    std::uint32_t k[3];
    for (int a = 0; a < 3; ++a) {
        const std::int32_t f = floor_cell((p[a] - c.box_min[a]) / c.cell_size[a]);
        const std::int32_t top = static_cast<std::int32_t>(c.dims[a]) - 1;
        k[a] = static_cast<std::uint32_t>(f < 0 ? 0 : (f > top ? top : f));
    }
    return (k[2] * c.dims[1] + k[1]) * c.dims[0] + k[0];
}

// The coupling grid over the CFD box: for coupling length S > 0 and cells small against 2 S,
// coarser cells of about 2 S. counts and sizes are what the parameter blocks receive;
// written is false for S = 0 (the blocks are then left alone).
struct CouplingGrid {
    GridParams grid;
    bool written = false;
};
CouplingGrid coupling_grid(const GridParams& g, float S);

// Key sort and cell tables on the host: the keys of n items (values their own indices) sorted
// stably by key, the cell tables of `cells` + 2 entries filled (start and end of each key's
// slots; 0 and 0 where no item has the key). Stable sorting keeps the slots in index order, as
// a radix sort of (key, index) pairs does.
struct KeySort {
    std::vector<std::uint32_t> counts, sorted_key, sorted_value, cell_start, cell_end;
    void run(const std::uint32_t* keys, std::uint32_t n, std::uint32_t cells);
};

// One coupling pass over the particles in view (host threads): force coupling with the power
// into accumulator (the cells' energy buffers), then the smoothing on the coarse grid and the
// corrections added to the coupling forces. Work arrays in `sort`; no allocation once sized.
struct CouplingPass {
    const GridParams* grid = nullptr;
    const GridParams* coarse = nullptr;
    const float* pressure = nullptr;
    const std::int32_t* block = nullptr;
    float* ebuf = nullptr;
    float energy_factor = 0.0f;
    float dt = 0.0f; // structure step
};
void sph_coupling_pass(const CouplingPass& c, const SphCouplingView& v, KeySort& sort);
// Its two halves: the force coupling with the power sum, and the smoothing with the
// corrections added.
void sph_force_coupling(const CouplingPass& c, const SphCouplingView& v, KeySort& sort);
void sph_force_smoothing(const CouplingPass& c, const SphCouplingView& v, KeySort& sort);

// The marking over the particles in view: part 1 then part 2 on the host threads.
void sph_mark_cells(const GridParams& g, const SphCouplingView& v, std::int32_t* block);

} // namespace tervane::cfd

namespace tervane {

// The host run: at every CFD advance with SPH particles in a coupled domain, the cells they
// block are marked (on a copy of the structure's blocking, which is put back after the
// coupling); after the particle step of the cycle the coupling pass runs on the particles'
// arrays; every cycle the coupling forces join the particle forces. A device that holds the
// coupled domain does both itself (cfd_device_takes_sph).
bool cfd_sph_coupling_active();
// The coupling length (the blocking particles' mean size, taken once) and the coupling grid
// entries of the parameter blocks.
void cfd_sph_coupling_length();
void cfd_sph_mark_for_advance();
void cfd_sph_coupling_step();
void cfd_sph_coupling_reset();

} // namespace tervane
