// The SPH step of the particle domain on the host (see sph_step.hpp).
#include "particles/sph_step.hpp"

#include "core/named_arrays.hpp"
#include "core/run_state.hpp"
#include "core/smp.hpp"
#include "functions/function_eval.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/feature_counts.hpp"
#include "model/gpu_phases.hpp"
#include "model/id_maps.hpp"
#include "model/parts.hpp"
#include "particles/particle_domain.hpp"
#include "particles/particle_outputs.hpp"
#include "particles/pdomain_carry.hpp"
#include "particles/pdomain_start.hpp"
#include "particles/sph_kernels.hpp"
#include "particles/sph_mat_table.hpp"
#include "particles/sph_material_pass.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

namespace tervane {
namespace {

// Serves both as the share of work handed to a thread and as the length of a partial sum.
// block_sums finds its rows from it, so another value changes the rounding of the energy sums.
constexpr std::int64_t kBlock = 256;

// The workspace of the step, filled by sph_cpu_setup. field() hands out raw pointers into these
// vectors, so one that is resized makes an earlier SphField stale. `on` turns true only when setup
// got to its end with at least one sub-domain.
struct SphState {
    bool on = false;
    std::int64_t S = 0;
    std::int32_t K = 0;
    std::vector<SphSubPart> parts;
    std::vector<std::int32_t> part_of, neighbours, counts, status, pointers, list, pair_flags;
    // The grid list's SPH-local numbers and positions in the list's order, for the lists.
    std::vector<std::int32_t> order_local;
    std::vector<float> order_pos;
    std::vector<float> accum, grad, density, dvol, dstrain, fluid_aux, aux_a, aux_b, shift, overlap;
    std::vector<double> sums;
    double damping = 0.0;
    // A fluid with an artificial shear stiffness adds every step's deviatoric strain to what its
    // particles accumulated: then those sums live in the domain's carried block, which a dump
    // keeps, and fluid_aux stays empty.
    bool carried_strains = false;
    // The stored energies are booked step by step over the volume the forces work on: each
    // particle's last work volume (-1 before its first booking; in the domain's carried block,
    // which a dump keeps, unless the device steps the particles) and the sums of what the
    // changes of those volumes moved of the elastic, volumetric and plastic energies.
    bool carried_volumes = false;
    std::vector<float> work_volumes;
    double moved[3] = {};
};
SphState ss;

// Materials count from 1, so material 3 starts at 2 * kMatParmWords. Zero would point before the
// array.
const double* mat_block(std::int32_t m) {
    return ptr(ip_mat_parm) + std::int64_t{kMatParmWords} * (m - 1);
}

// The SPH sub-domain records: material (internal), type, first and last particle within the
// SPH particles (from 1), option, sub-domain entry.
struct SphRecord {
    std::int32_t material, type, first, last, option, entry;
};
std::vector<SphRecord> sph_records() {
    std::vector<SphRecord> r;
    const std::int32_t n = room(ip_pdomain_idata) >= 40 ? at(ip_pdomain_idata, 40) : 0;
    // An array too short for all n records gives no records at all, not the first few.
    if (n <= 0 || room(ip_pdomain_isph) < std::int64_t{kSphRecordWords} * n) return r;
    const std::int32_t* w = ptr(ip_pdomain_isph);
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t* q = w + std::int64_t{kSphRecordWords} * k;
        r.push_back({q[0], q[1], q[2], q[3], q[4], q[5]});
    }
    return r;
}

[[noreturn]] void stop(const std::string& text) {
    std::cerr << " Error: *PARTICLE_SPH: " << text << '\n';
    program_exit_(1);
    // Keeps the [[noreturn]] promise should program_exit_ come back.
    std::abort();
}

std::int32_t user_material(std::int32_t m) {
    return m > 0 ? mat_i2u(m) : 0;
}

// out[0..F) += sums over [0, count) in fixed blocks added in block order.
template <int F, class Body> void block_sums(std::int64_t count, double* out, Body&& body) {
    if (count <= 0) return;
    // Rounds up, so a short tail has its own block: 600 particles give (600 + 255) / 256 = 3
    // blocks.
    const std::int64_t blocks = (count + kBlock - 1) / kBlock;
    if (static_cast<std::int64_t>(ss.sums.size()) < blocks * F)
        ss.sums.resize(static_cast<std::size_t>(blocks * F));
    double* sums = ss.sums.data();
    smp_for(count, kBlock, [&](std::int64_t first, std::int64_t end, std::int32_t) {
        for (std::int64_t b0 = first; b0 < end; b0 += kBlock) {
            // The row follows from the block, not from the thread: with F = 4 the block at 512
            // writes sums[8] to sums[11]. It is zeroed first because the buffer still holds the
            // sums of an earlier call.
            double* acc = sums + b0 / kBlock * F;
            std::fill_n(acc, F, 0.0);
            body(b0, std::min(b0 + kBlock, end), acc);
        }
    });
    // Added by one thread in block order, since floating-point addition depends on its order; the
    // total then does not change with the number of threads.
    for (std::int64_t b = 0; b < blocks; ++b)
        for (int f = 0; f < F; ++f)
            out[f] += sums[b * F + f];
}

// Gathers the domain's arrays and the workspace into one view indexed by SPH-local number. It
// holds plain pointers, so it must be taken again after anything that may move an array.
SphField field(const ParticleView& v) {
    SphField f;
    f.S = ss.S;
    f.first = v.n_dp();
    f.coord = v.coord;
    f.velo = v.velo;
    f.leak = v.leak;
    // The array holds stretches of S values each: h is the second one, and setup reads the wave
    // speed from the first and the reference density from the third.
    f.h = ptr(ip_pdomain_cmat_sph) + ss.S;
    f.pressure = ptr(ip_pdomain_pres) + f.first;
    f.hist = ptr(ip_pdomain_hist);
    f.stress = ptr(ip_pdomain_stress);
    f.grad = ss.grad.data();
    f.density = ss.density.data();
    f.dvol = ss.dvol.data();
    f.dstrain = ss.dstrain.data();
    f.fluid_aux =
        ss.carried_strains ? pdomain_carry_block(kFluidStartWord, 6 * ss.S) : ss.fluid_aux.data();
    f.aux_a = ss.aux_a.data();
    f.aux_b = ss.aux_b.data();
    f.shift = ss.shift.data();
    f.overlap = ss.overlap.data();
    f.status = ss.status.data();
    f.neighbours = ss.neighbours.data();
    f.counts = ss.counts.data();
    f.K = ss.K;
    f.parts = ss.parts.data();
    f.R = static_cast<std::int32_t>(ss.parts.size());
    f.part_of = ss.part_of.data();
    // One bit per axis: switches on the first and third axis give 1 + 4 = 5.
    for (int a = 0; a < 3; ++a)
        if (symmetry_switches[static_cast<std::size_t>(a)] == 1) f.symmetry |= 1 << a;
    return f;
}

float* last_work_volumes() {
    return ss.carried_volumes ? pdomain_carry_block(kWorkStartWord, ss.S) : ss.work_volumes.data();
}

// The SPH bucket grid over the particles in play, built into the workspace.
SphGrid build_grid() {
    std::int32_t n = 0;
    sph_bucket_grid_build(ss.pointers.data(), ss.list.data(), n);
    SphGrid g;
    g.pointers = ss.pointers.data();
    g.list = ss.list.data();
    const std::int32_t* id = ptr(ip_pdomain_idata);
    const float* rd = ptr(ip_pdomain_rdata);
    for (int a = 0; a < 3; ++a) {
        // An axis with no cells recorded counts as one cell, so the product of the three counts
        // never becomes zero.
        g.n[a] = std::max(id[40 + a], 1);
        g.edge[a] = rd[80 + a];
        g.lower[a] = rd[83 + a];
    }
    return g;
}

} // namespace

// Goes through the records and ends the run at the first one its particle model cannot take,
// naming the user's material number. Without this, an unknown type would reach sph_material_pass
// as Model::none, whose update returns an empty outcome and leaves the stress without a material
// law.
void sph_unbuilt_stop() {
    if (room(ip_pdomain_idata) < 4 || at(ip_pdomain_idata, 4) <= 0) return;
    for (const SphRecord& r : sph_records()) {
        const std::int32_t id =
            room(ip_pdomain_subid) >= r.entry && r.entry >= 1 ? at(ip_pdomain_subid, r.entry) : 0;
        const std::string which = "material " + std::to_string(user_material(r.material)) +
                                  " of SPH sub-domain " + std::to_string(id);
        if (sph_models::model_of(r.type) == sph_models::Model::none)
            stop(which + " is of type " + std::to_string(r.type) +
                 ", whose SPH particle model is not available yet in this build");
        // A formulation the JH ceramic body does not know would leave the particles' stresses
        // as they are for the whole run.
        if (r.type == 20) {
            const double form = mat_block(r.material)[26];
            if (form != 0.0 && form != 1.0)
                stop(which + " (*MAT_JH_CERAMIC) has formulation " + std::to_string(form) +
                     " in field 27 of its parameters; its SPH particles take 0 or 1");
        }
        // Field 7 is rounded to the nearest whole number, so 0.4 counts as no curve. The metal
        // model looks its yield stress up through that number for its particles.
        if (r.type == 3 && std::lround(mat_block(r.material)[6]) <= 0)
            stop(which + " has no yield curve");
    }
}

// Builds the workspace from the domain's records. An early return leaves `on` false, and
// sph_cpu_step and sph_surface_detect then do nothing to the particles.
void sph_cpu_setup(double running_damping) {
    ss = SphState{};
    const std::int32_t* id = ptr(ip_pdomain_idata);
    const std::int64_t S = id[3];
    if (S <= 0) return;
    const std::int64_t all = std::int64_t{id[0]} + id[1] + id[2] + S;
    ss.S = S;
    ss.K = std::max(pdomain_module.candidates, 1);
    const std::int32_t kernel = room(ip_pdomain_idata) >= 38 ? at(ip_pdomain_idata, 38) : 0;
    const float* cmat = ptr(ip_pdomain_cmat_sph);
    ss.part_of.assign(static_cast<std::size_t>(S), 0);
    ss.pair_flags.assign(static_cast<std::size_t>(S), 0);
    for (const SphRecord& r : sph_records()) {
        // Empty or unnumbered records are skipped, so an index in ss.parts need not match the
        // record's place in the table.
        if (r.last < r.first || r.first < 1) continue;
        const double* P = mat_block(r.material);
        SphSubPart p;
        // Records count from 1 with both ends included: 1 to 100 becomes 0 to 99. The end is also
        // cut to S so that the loops stay within the particle arrays.
        p.first = r.first - 1;
        p.last = static_cast<std::int32_t>(std::min<std::int64_t>(r.last, S)) - 1;
        p.material_index = r.material;
        p.material_type = r.type;
        p.option = r.option;
        p.kernel_type = kernel;
        p.material_density = static_cast<float>(P[0]);
        p.fluid_viscosity = r.type == 8 ? static_cast<float>(P[2]) : 0.0f;
        p.shear_modulus = static_cast<float>(P[196]);
        p.bulk_modulus = static_cast<float>(P[197]);
        // The first particle's values stand for the whole sub-domain.
        p.wave_speed = cmat[p.first];
        p.reference_density = cmat[2 * S + p.first];
        // Taken before the push_back, so it is the index the new entry is about to get.
        const auto k = static_cast<std::int32_t>(ss.parts.size());
        for (std::int32_t I = p.first; I <= p.last; ++I)
            ss.part_of[static_cast<std::size_t>(I)] = k;
        ss.parts.push_back(p);
    }
    if (ss.parts.empty()) return;
    const auto n = static_cast<std::size_t>(S);
    ss.neighbours.assign(n * static_cast<std::size_t>(ss.K), 0);
    ss.counts.assign(n, 0);
    ss.status.assign(n, 0);
    ss.pointers.assign(static_cast<std::size_t>(5 * all + 2), 0);
    ss.list.assign(n + 1, 0);
    ss.order_local.assign(n + 1 + kSphGridPad, -1);
    ss.order_pos.assign(3 * (n + 1 + kSphGridPad), 0.0f);
    ss.accum.assign(4 * n, 0.0f);
    ss.grad.assign(9 * n, 0.0f);
    ss.density.assign(n, 0.0f);
    ss.dvol.assign(n, 0.0f);
    ss.dstrain.assign(6 * n, 0.0f);
    // Must be known before the carried blocks are given room and before fluid_aux is sized. The
    // step of 0.0 does not matter here, as only the shear stiffness is read.
    ss.carried_strains =
        gpu_particles_requested != 1 &&
        std::any_of(ss.parts.begin(), ss.parts.end(), [](const SphSubPart& p) {
            return p.material_type == 8 &&
                   sph_fluid_params(mat_block(p.material_index), 0.0).shear_stiffness > 0.0f;
        });
    ss.carried_volumes = gpu_particles_requested != 1;
    if (ss.carried_volumes) {
        pdomain_sph_blocks_room(S, ss.carried_strains);
        // Picks up the sums that sph_cpu_step stores each step, so the energy bookkeeping goes on
        // from them and not from zero.
        pdomain_work_sums_get(ss.moved);
    } else {
        ss.work_volumes.assign(n, -1.0f);
    }
    if (!ss.carried_strains) ss.fluid_aux.assign(6 * n, 0.0f);
    ss.aux_a.assign(4 * n, 0.0f);
    ss.aux_b.assign(4 * n, 0.0f);
    ss.shift.assign(4 * n, 0.0f);
    ss.overlap.assign(n, 0.0f);
    // Four sums per block, the most sph_cpu_step asks for: S = 1000 gives 4 blocks and 16 values.
    ss.sums.assign(static_cast<std::size_t>(4 * ((S + kBlock - 1) / kBlock)), 0.0);
    ss.damping = running_damping;
    ss.on = true;
}

// Takes the mean of the three normal stresses out of each, as pressure is held in its own array:
// (3, 0, 0) has mean 1 and becomes (2, -1, -1). The three shear terms stay.
void sph_stress_deviators(std::int64_t placed) {
    if (room(ip_pdomain_idata) < 4) return;
    const std::int64_t n = std::min<std::int64_t>(placed, at(ip_pdomain_idata, 4));
    float* st = ptr(ip_pdomain_stress);
    for (std::int64_t I = 0; I < n; ++I) {
        float* s = st + 6 * I;
        const float m = (s[0] + s[1] + s[2]) / 3.0f;
        for (int k = 0; k < 3; ++k)
            s[k] -= m;
    }
}

void sph_cpu_reset() {
    ss = SphState{};
}

void sph_cpu_step(const ParticleView& v, double t, double dt, double dt_mid, SphEnergies& e,
                  std::int64_t saved, double dt_saved) {
    e = SphEnergies{};
    e.damping = ss.damping;
    if (!ss.on || v.n_sph <= 0) return;
    const std::int64_t S = ss.S;
    // The saved particles sit at the end: with S = 1000 and 300 saved, those from 700 on use
    // dt_saved. With none saved the index is S, which no particle reaches.
    const std::int64_t saved_from = S - std::clamp<std::int64_t>(saved, 0, S);
    SphField f = field(v);

    // The grid over the particles in play, then each particle's list and at once its density
    // and velocity gradient, while the list and the neighbours' records are still in cache:
    // the gradient of I reads only I's list and values no list changes.
    SphGrid g = build_grid();
    // Taken again so that the pointers are those in force after the grid build.
    f = field(v);
    // The ordered copy is used only if it fits the arrays sized in setup. The positions lie there
    // as three stretches of `room` values, one per axis.
    if (sph_grid_order_length(g) <= static_cast<std::int64_t>(ss.order_local.size())) {
        const std::int64_t room = ss.order_local.size();
        std::int32_t* local = ss.order_local.data();
        float* pos = ss.order_pos.data();
        smp_for(sph_grid_cells(g), kBlock, [&](std::int64_t first, std::int64_t end, std::int32_t) {
            sph_grid_order(f, g, first, end, local, pos, pos + room, pos + 2 * room);
        });
        g.local = local;
        for (int a = 0; a < 3; ++a)
            g.pos[a] = pos + a * room;
    }
    // What the gradient tests of each neighbour, from values that stand until the forces.
    smp_for(S, kBlock, [&](std::int64_t first, std::int64_t end, std::int32_t) {
        sph_pair_flags(f, first, end, ss.pair_flags.data());
    });
    f.pair_flags = ss.pair_flags.data();
    std::atomic<std::int64_t> overflow{-1};
    std::int32_t* status = ss.status.data();
    std::int32_t* counts = ss.counts.data();
    smp_for(S, kBlock, [&](std::int64_t first, std::int64_t end, std::int32_t) {
        for (std::int64_t I = first; I < end; ++I) {
            // Rebuilt from leak every step. A particle a model switches off stays out because its
            // leak is set further down.
            status[I] = v.leak[f.first + I] != 0 ? 1 : 0;
            counts[I] = 0;
            if (status[I] != 0) continue;
            const std::int32_t c =
                sph_neighbour_list(f, g, I, ss.neighbours.data() + std::int64_t{ss.K} * I, ss.K);
            if (c >= 0) {
                counts[I] = c;
                sph_velgrad(f, I, I >= saved_from ? dt_saved : dt);
                continue;
            }
            std::int64_t seen = overflow.load();
            // Keeps the lowest overflowing index, so the message names the same particle whatever
            // the thread timing. A failed exchange reloads `seen`: after 40, particle 12 replaces
            // it, and 30 then no longer does.
            while ((seen < 0 || I < seen) && !overflow.compare_exchange_weak(seen, I)) {
            }
        }
    });
    f.pair_flags = nullptr;
    if (overflow.load() >= 0)
        stop("SPH particle " + std::to_string(f.first + overflow.load() + 1) + " has more than " +
             std::to_string(ss.K) + " neighbours within its smoothing length at time " +
             std::to_string(t) + " (the capacity of its neighbour list)");

    // What the change of each particle's work volume moves of the energies it stores, at the
    // energies per volume of the last step: the forces work with the new volume from here on.
    double moved[3] = {};
    float* last = last_work_volumes();
    block_sums<3>(S, moved, [&](std::int64_t first, std::int64_t end, double* acc) {
        for (std::int64_t I = first; I < end; ++I) {
            if (status[I] != 0) continue;
            const double V = sph_work_volume(f, I);
            // A negative value marks a particle not booked yet: it moves no energy and only
            // records its volume.
            if (last[I] >= 0.0f) {
                const SphEnergyDensity d = sph_energy_density(f, I);
                // Growth from 2.0 to 2.1 at an elastic density of 10 moves 1.0, which is later
                // taken off the reported elastic energy.
                const double dV = V - double(last[I]);
                acc[0] += d.elastic * dV;
                acc[1] += d.volumetric * dV;
                acc[2] += d.plastic * dV;
            }
            last[I] = static_cast<float>(V);
        }
    });
    for (int k = 0; k < 3; ++k)
        ss.moved[k] += moved[k];
    if (ss.carried_volumes) pdomain_work_sums_put(ss.moved);

    // The material of each sub-domain.
    for (const SphSubPart& p : ss.parts)
        sph_material_pass(f, p, mat_block(p.material_index), dt, saved_from, dt_saved);

    // Particles found isolated or failed leave play; the others take their shift.
    smp_for(S, kBlock, [&](std::int64_t first, std::int64_t end, std::int32_t) {
        for (std::int64_t I = first; I < end; ++I) {
            if (status[I] != 0) {
                // Makes the switch-off last, since status is rebuilt from leak in the next step.
                v.leak[f.first + I] = 1;
                continue;
            }
            sph_smooth_coord(f, I, v.coord);
        }
    });

    // The forces, into the particles' force records, and the energies.
    double w[4] = {};
    float* force = v.force;
    block_sums<4>(S, w, [&](std::int64_t first, std::int64_t end, double* acc) {
        for (std::int64_t I = first; I < end; ++I) {
            if (status[I] != 0) continue;
            const SphForce r = sph_force(f, I, I >= saved_from ? dt_saved : dt_mid);
            // The force is added, so what the record already holds is kept.
            float* fo = force + std::int64_t{kParticleForceStride} * (f.first + I);
            for (int a = 0; a < 3; ++a)
                fo[a] += r.f[a];
            const double V = sph_work_volume(f, I);
            acc[0] += r.elastic;
            acc[1] += V * f.slot(10, I);
            acc[2] += r.viscous;
            acc[3] += V * f.slot(11, I);
        }
    });
    smp_for(S, kBlock, [&](std::int64_t first, std::int64_t end, std::int32_t) {
        for (std::int64_t I = first; I < end; ++I)
            if (status[I] == 0) f.slot(16, I) = ss.overlap[static_cast<std::size_t>(I)];
    });
    // Damping is a running total over the steps, while the other three are this step's stored
    // energy less all that volume changes have moved so far.
    ss.damping += w[2];
    e.elastic = w[0] - ss.moved[0];
    e.volumetric = w[1] - ss.moved[1];
    e.damping = ss.damping;
    e.plastic = w[3] - ss.moved[2];
}

void sph_surface_detect() {
    if (!ss.on || room(ip_pdomain_idata) < 4 || at(ip_pdomain_idata, 4) <= 0) return;
    // Comes before the pointer into ip_cfd_sph_vec is taken, as sizing may move the array.
    pdomain_output_arrays_size();
    const std::int32_t* id = ptr(ip_pdomain_idata);
    ParticleView v;
    v.n_air = id[0];
    v.n_he = id[1];
    v.n_soil = id[2];
    v.n_sph = id[3];
    v.coord = ptr(ip_pdomain_coord);
    v.velo = ptr(ip_pdomain_velo);
    v.leak = ptr(ip_pdomain_leak);
    const std::int64_t S = ss.S;
    float* surface = ptr(ip_cfd_sph_vec) + 4 * std::int64_t{v.n_dp()};
    float* accum = ss.accum.data();
    std::fill_n(surface, 4 * S, 0.0f);
    std::fill_n(accum, 4 * S, 0.0f);
    // Overwrites the workspace grid of the last step with one for the current positions.
    const SphGrid g = build_grid();
    const SphField f = field(v);
    std::int32_t* status = ss.status.data();
    const SphSurfaceParams c;
    smp_for(S, kBlock, [&](std::int64_t first, std::int64_t end, std::int32_t) {
        for (std::int64_t I = first; I < end; ++I) {
            status[I] = v.leak[f.first + I] != 0 ? 1 : 0;
            sph_surface_pass0(f, g, c, I, surface);
        }
    });
    // Each pass is a loop of its own, so the first has filled `surface` for all particles before
    // this one reads it, and `accum` is complete before it is normalized back into `surface`.
    smp_for(S, kBlock, [&](std::int64_t first, std::int64_t end, std::int32_t) {
        for (std::int64_t I = first; I < end; ++I)
            sph_surface_pass1(f, g, c, I, surface, accum);
    });
    smp_for(S, kBlock, [&](std::int64_t first, std::int64_t end, std::int32_t) {
        for (std::int64_t I = first; I < end; ++I)
            sph_surface_normalize(I, accum, surface);
    });
}

} // namespace tervane
