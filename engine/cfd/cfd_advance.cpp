#include "cfd/cfd_advance.hpp"

#include "core/named_arrays.hpp"
#include "core/smp.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

namespace tervane {

namespace {

struct Work {
    CfdWorkArrays arrays;
    std::vector<cfd::LayerSums> layers;
};
Work work;

// Rows of a layer taken together before the next layer: a cell body reads the layers on
// either side, and over a block of rows those stay in the core's own cache from one layer to
// the next, where a whole layer of every array a body touches would not.
constexpr std::int32_t kTileRows = 8;

template <class Body>
void each_layer(const cfd::GridParams& g, cfd::LayerSums* sums, const Body& body) {
    const std::int32_t nx = static_cast<std::int32_t>(g.dims[0]);
    const std::int32_t ny = static_cast<std::int32_t>(g.dims[1]);
    const std::int64_t nz = g.dims[2];
    // Split by rows with whole layers per range: a layer is thousands of cells, so a split by
    // layers alone would leave most threads idle. A range holds up to four layers, since the
    // layers beside it are read again by the range that holds them; but at least two ranges
    // go to each thread, so that a thread the machine holds up has one to give away. Every
    // layer's sums are still formed by one thread, row after row: each block of rows goes on
    // from the sums the block before it left, kept in a local meanwhile (neighbouring layers'
    // sums share cache lines).
    const std::int64_t layers_per_range =
        std::clamp<std::int64_t>(nz / (2 * std::int64_t{smp_threads()}), 1, 4);
    smp_for(nz * ny, ny * layers_per_range,
            [&](std::int64_t first, std::int64_t end, std::int32_t) {
                for (std::int32_t j0 = 0; j0 < ny; j0 += kTileRows) {
                    const std::int32_t j1 = std::min(ny, j0 + kTileRows);
                    for (std::int64_t k = first / ny; k < end / ny; ++k) {
                        cfd::LayerSums sum = sums[k];
                        for (std::int32_t j = j0; j < j1; ++j) {
                            // Along a row only the x neighbours change shape; the others move with
                            // the cell (the same indices as cell_index gives).
                            const cfd::Index row =
                                cfd::cell_index(g, 0, j, static_cast<std::int32_t>(k));
                            cfd::Index x = row;
                            for (std::int32_t i = 0; i < nx; ++i) {
                                x.c = row.c + i;
                                x.a[0] = i;
                                x.lo[0] = i > 0 ? x.c - 1 : x.c;
                                x.up[0] = i + 1 < nx ? x.c + 1 : x.c;
                                for (int d = 1; d < 3; ++d) {
                                    x.lo[d] = row.lo[d] + i;
                                    x.up[d] = row.up[d] + i;
                                }
                                body(x, sum);
                            }
                        }
                        sums[k] = sum;
                    }
                }
            });
}

} // namespace

void CfdWorkArrays::make(std::size_t n) {
    // Sizes in bytes, in the order the arrays are carved (the face factors first, then the
    // floats); array k starts k lines (of 64 bytes) past a page boundary.
    const std::size_t sizes[] = {cfd::kFaceFactors * n * 2, 4 * n, 24 * n, 24 * n, 4 * n,
                                 4 * n, 4 * n, 4 * n, 4 * n, cfd::kDonor * n * 4};
    constexpr std::size_t kLine = 64, kPage = 4096;
    std::size_t starts[std::size(sizes)], at = 0;
    for (std::size_t k = 0; k < std::size(sizes); ++k) {
        at = (at + kPage - 1) / kPage * kPage + kLine * k;
        starts[k] = at;
        at += sizes[k];
    }
    block_.assign(at + kPage, std::byte{0});
    std::byte* base = block_.data();
    base += (kPage - reinterpret_cast<std::uintptr_t>(base) % kPage) % kPage;
    face_factor_ = reinterpret_cast<std::uint16_t*>(base + starts[0]);
    float** arrays[] = {&boundary_term_, &density_share_, &energy_share_, &next_energy_,
                        &next_density_, &div_v_, &int_energy_total_, &kin_energy_total_, &donor_};
    for (std::size_t k = 1; k < std::size(sizes); ++k)
        *arrays[k - 1] = reinterpret_cast<float*>(base + starts[k]);
    cells_ = n;
}

void CfdWorkArrays::attach(cfd::Cells& s) const {
    s.face_factor = face_factor_;
    s.boundary_term = boundary_term_;
    s.density_share = density_share_;
    s.energy_share = energy_share_;
    s.next_energy = next_energy_;
    s.next_density = next_density_;
    s.div_v = div_v_;
    s.int_energy_total = int_energy_total_;
    s.kin_energy_total = kin_energy_total_;
    s.mass_omega = s.mass_det_energy = s.momentum = s.prop_mass = nullptr;
    s.donor = donor_;
}

cfd::GridParams cfd_grid_record(const float* rdata, const std::int32_t* idata) {
    cfd::GridParams g;
    for (int a = 0; a < 3; ++a) {
        g.dims[a] = static_cast<std::uint32_t>(idata[1 + a]);
        g.box_min[a] = rdata[11 + a];
        g.box_max[a] = rdata[14 + a];
        g.cell_size[a] = (g.box_max[a] - g.box_min[a]) / static_cast<float>(g.dims[a]);
        g.bc_lower[a] = idata[10 + a];
        g.bc_upper[a] = idata[13 + a];
    }
    g.thick_structure = idata[24];
    g.cell_count = g.dims[0] * g.dims[1] * g.dims[2];
    g.advection_scheme = idata[34];
    return g;
}

cfd::GasParams cfd_gas_record(const float* rdata) {
    cfd::GasParams p;
    p.he_density = rdata[0];
    for (int k = 0; k < 6; ++k)
        p.jwl[k] = rdata[1 + k];
    p.det_velocity = rdata[7];
    p.ambient_pressure = rdata[8];
    p.air_density = rdata[9];
    p.air_sound_speed = rdata[10];
    p.velocity_cap = rdata[18];
    p.unread[0] = rdata[21];
    p.unread[1] = rdata[22];
    p.unread[2] = rdata[50];
    p.unread[3] = rdata[51];
    p.extra_viscosity = rdata[52];
    return p;
}

cfd::GridParams cfd_grid_params() {
    return cfd_grid_record(ptr(ip_cfd_rdata), ptr(ip_cfd_idata));
}

cfd::GasParams cfd_gas_params() {
    return cfd_gas_record(ptr(ip_cfd_rdata));
}

void cfd_advance_setup() {
    const cfd::GridParams g = cfd_grid_params();
    const std::size_t n = g.cell_count;
    work.arrays.make(n);
    work.layers.assign(g.dims[2], cfd::LayerSums{});
}

void cfd_advance_release() {
    work = Work{};
}

double cfd_next_step(const cfd::GridParams& g, float max_abs_div, float max_sound_sq,
                     float max_speed_sq, float factor) {
    const float h = std::min({g.cell_size[0], g.cell_size[1], g.cell_size[2]});
    const float c = std::sqrt(max_sound_sq), s = std::sqrt(max_speed_sq);
    const float hf = h * factor;
    const double first = hf / std::max(2.0 * c, 8.0 * s);
    const double second = 0.5 / static_cast<double>(std::max(1.0e-6f, max_abs_div));
    return std::min(first, second);
}

CfdAdvanceResult cfd_advance_totals(const cfd::GridParams& g, const cfd::LayerSums* layer_sums) {
    using cfd::LayerSums;
    const std::int64_t nz = g.dims[2];
    LayerSums total;
    for (std::int64_t k = 0; k < nz; ++k) {
        const LayerSums& l = layer_sums[k];
        total.released += l.released;
        total.boundary += l.boundary;
        total.energy_content += l.energy_content;
        total.kinetic_content += l.kinetic_content;
        total.max_abs_div = std::max(total.max_abs_div, l.max_abs_div);
        total.max_sound_sq = std::max(total.max_sound_sq, l.max_sound_sq);
        total.max_speed_sq = std::max(total.max_speed_sq, l.max_speed_sq);
        total.dense_explosive = total.dense_explosive || l.dense_explosive;
    }
    CfdAdvanceResult r;
    // The device forms these sums in single precision.
    r.released = static_cast<float>(total.released);
    r.boundary = static_cast<float>(total.boundary);
    r.internal = static_cast<float>(total.energy_content);
    r.kinetic = static_cast<float>(total.kinetic_content);
    r.max_sound = std::sqrt(total.max_sound_sq);
    r.max_speed = std::sqrt(total.max_speed_sq);
    r.dt = cfd_next_step(g, total.max_abs_div, total.max_sound_sq, total.max_speed_sq,
                         total.dense_explosive ? 0.2f : 1.0f);
    return r;
}

CfdAdvanceResult cfd_advance_cells(const cfd::GridParams& g, const cfd::GasParams& gas,
                                   const cfd::Cells& s, cfd::LayerSums* layer_sums,
                                   const CfdAdvanceInput& in) {
    using cfd::Index;
    using cfd::LayerSums;
    const cfd::StepInput step{in.dt, in.time, in.ambient_pressure, in.share_factor};
    const std::int64_t nz = g.dims[2];
    for (std::int64_t k = 0; k < nz; ++k)
        layer_sums[k] = LayerSums{};

    const std::int64_t n_cells = g.cell_count;
    smp_for(n_cells, 4096, [&](std::int64_t first, std::int64_t end, std::int32_t) {
        for (std::int64_t c = first; c < end; ++c)
            cfd::cell_speed(s, c);
    });
    each_layer(g, layer_sums, [&](const Index& x, LayerSums&) { cfd::flux_sf(g, s, x); });
    each_layer(g, layer_sums,
               [&](const Index& x, LayerSums&) { cfd::velocity_update(g, gas, s, x, step); });
    if (in.buffers) {
        each_layer(g, layer_sums,
                   [&](const Index& x, LayerSums&) { cfd::block_flux(g, gas, s, x, step); });
        each_layer(g, layer_sums,
                   [&](const Index& x, LayerSums&) { cfd::block_flux_gather(g, s, x); });
        each_layer(g, layer_sums,
                   [&](const Index& x, LayerSums&) { cfd::block_flux_empty_buffer(g, s, x); });
    }
    // The donor record reads only the cell's own state, as the update has just left it. Then
    // the mass weights and the advection steps in one pass: every array of the three steps
    // that is not the cell state is read and written once instead of three times, which is
    // what limits the pass on many threads.
    each_layer(g, layer_sums, [&](const Index& x, LayerSums& sum) {
        cfd::density_energy_update(g, s, x, step, sum);
        cfd::donor_record(g, s, x);
    });
    each_layer(g, layer_sums,
               [&](const Index& x, LayerSums& sum) { cfd::advect_cell(g, gas, s, x, step, sum); });
    const float D = cfd::diffusion_coefficient(g, gas, step, in.coupled);
    each_layer(g, layer_sums, [&](const Index& x, LayerSums&) { cfd::diffusion(s, x, step, D); });
    // The diffused pair becomes the state of the next advance.
    smp_for(n_cells, 4096, [&](std::int64_t first, std::int64_t end, std::int32_t) {
        std::copy(s.next_energy + first, s.next_energy + end, s.energy + first);
        std::copy(s.next_density + first, s.next_density + end, s.density + first);
    });

    return cfd_advance_totals(g, layer_sums);
}

CfdAdvanceResult cfd_advance(const CfdAdvanceInput& in) {
    const cfd::GridParams g = cfd_grid_params();
    const cfd::GasParams gas = cfd_gas_params();
    if (work.layers.size() != g.dims[2] || work.arrays.cells() != g.cell_count)
        cfd_advance_setup();
    cfd::Cells s;
    s.block = ptr(ip_cfd_block);
    s.density = ptr(ip_cfd_densg);
    s.energy = ptr(ip_cfd_enrg);
    s.pressure = ptr(ip_cfd_pres);
    s.velocity = ptr(ip_cfd_velo);
    s.omega = ptr(ip_cfd_ohm);
    s.det_energy = ptr(ip_cfd_eoff);
    s.light_time = ptr(ip_cfd_tdet);
    s.eta = ptr(ip_cfd_eta);
    s.prop = ptr(ip_cfd_prop);
    s.imperm = ptr(ip_cfd_imperm);
    s.dbuf = ptr(ip_cfd_dbuf);
    s.ebuf = ptr(ip_cfd_ebuf);
    work.arrays.attach(s);
    return cfd_advance_cells(g, gas, s, work.layers.data(), in);
}

namespace {
CfdDeviceRoutines device_routines;
} // namespace

void cfd_device_routines_install(CfdDeviceRoutines routines) {
    device_routines = routines;
}

CfdAdvanceResult cfd_advance_routed(const CfdAdvanceInput& in, bool device_requested) {
    CfdAdvanceResult r;
    if (device_requested && device_routines.advance != nullptr && device_routines.advance(in, r))
        return r;
    return cfd_advance(in);
}

void cfd_device_reset() {
    if (device_routines.reset != nullptr) device_routines.reset();
}

bool cfd_device_takes_sph(bool device_requested) {
    return device_requested && device_routines.takes_sph != nullptr && device_routines.takes_sph();
}

bool cfd_device_sph_coupling(bool device_requested) {
    return device_requested && device_routines.sph_coupling != nullptr &&
           device_routines.sph_coupling();
}

} // namespace tervane
