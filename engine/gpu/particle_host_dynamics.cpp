// The particles of a run that asks for GPU particles: the domain hands itself over to the solver
// object, which builds the particle module from the domain's arrays (at the model hand-over);
// every cycle the particle update passes the domain's arrays to the particle entry, the module's
// intake puts their state into the step record, one step runs on the module's device, and the
// new state and the energies of the result file go back to the entry's addresses. The SPH
// particles' state lives in the module from the set-up on; every collected step returns their
// history, stresses and pressures into the domain's arrays.
#include "gpu/particle_host_dynamics.hpp"

#include "core/gpu_errors.hpp"
#include "core/gpu_solver_entry.hpp"
#include "core/named_arrays.hpp"
#include "core/run_state.hpp"
#include "core/units.hpp"
#include "gpu/host_launch.hpp"
#include "gpu/particle_module.hpp"
#include "gpu/particle_step.hpp"
#include "gpu/pdomain_gpu_init.hpp"
#include "gpu/tervane_solver.hpp"
#include "model/command_words.hpp"
#include "model/curves.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"
#include "particles/particle_domain.hpp"
#include "particles/pdomain_carry.hpp"
#include "particles/pdomain_run.hpp"
#include "particles/pdomain_setup.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace tervane::gpu {

namespace {

// Contact slots of a soil grain; gas needs none (one lets its partner search run).
constexpr std::int32_t kSoilContacts = 32;

// The module and the host-side records the step exchanges with it.
constexpr std::int32_t kSphHistorySlots = 23;

// Temperature of a gas from the mean square of its velocities about the flow (SI).
constexpr double kKelvinPerVariance = 0.0011626274790614843;

// The host-side records the step exchanges with the solver's particle module.
struct HostDynamics {
    const ParticlesModule* module = nullptr;
    std::uint64_t n = 0;
    std::vector<Float4> pos, vel, force;
    std::vector<std::uint32_t> flags;
    std::vector<float> eint, xi, flow;
};

std::unique_ptr<HostDynamics>& state() {
    static std::unique_ptr<HostDynamics> s;
    return s;
}

ParticlesModule* solver_module() {
    return gpuSolver != nullptr ? gpuSolver->particlesModule : nullptr;
}

// The module counts its kinds from the sub-domain records: they must be the domain's.
bool kinds_match(const ParticlesModule* m, const ParticleView& v) {
    const std::int32_t kinds[4] = {v.n_air, v.n_he, v.n_soil, v.n_sph};
    for (int k = 0; k < 4; ++k)
        if (m == nullptr || m->kindCount(k + 1) != static_cast<std::uint64_t>(kinds[k]))
            return false;
    return true;
}

[[noreturn]] void hand_over_stop(const std::string& text) {
    std::fprintf(stderr, " Error: %s\n", text.c_str());
    std::fflush(stderr);
    program_exit_(1);
}

// The contact type the domain hands over: the command's, 1 when SPH sub-domains meet a
// structure entity.
std::int32_t domain_contact_type() {
    constexpr std::int32_t kDomainCommand = 132;
    if (pdomain_has_sph() == 2) return 1;
    return cmd::int_length(kDomainCommand) >= 9 ? cmd::int_word(kDomainCommand, 9) : 0;
}

// The host-side records of the step, sized for n particles of one module.
void set_up(HostDynamics& s, const ParticlesModule& m, std::uint64_t n) {
    const std::size_t N = static_cast<std::size_t>(n);
    s.pos.assign(N, Float4{});
    s.vel.assign(N, Float4{});
    s.force.assign(N, Float4{});
    s.flags.assign(N, 0u);
    s.eint.assign(N, 0.0f);
    s.xi.assign(N, 0.0f);
    s.flow.assign(N, 0.0f);
    s.module = &m;
    s.n = n;
}

// The module's history in the domain's GPU words, which the dumps carry: integer 1 is 1 once a
// step wrote them, 2-3 the step counter, 4-5 the gas-active count (low word first), 6 the
// grid's following flag; reals 1-6 the grid's box, 7 the time of the last step.
constexpr std::int64_t kHistoryInts = 6, kHistoryReals = 7;
// Behind them the per-particle state of a step (ParticlesModule::saveCarry) has its own block:
// integer 13 is 1 once a step wrote it, 14 where it starts in the reals (from 0, set when the
// domain sizes its arrays), 15 and 16 the gas and SPH counts it belongs to. The SPH particles'
// fluid strains (ParticlesModule::saveFluidCarry) have a block of their own in the layout the
// host step shares (pdomain_carry), which dumps written before it was kept lack: integer 17 is
// 1 once a step wrote it, 18 where it starts; it belongs to the SPH count of integer 16. So do
// the SPH work volumes and their sums (ParticlesModule::saveWorkCarry), in the host step's
// layout too (integers 20-27). A dump without a block (its flag 0) continues with that state
// cleared (no work volume booked yet, the sums 0).
constexpr std::int64_t kCarryFlag = 12, kCarryStart = 13, kCarryCounts = 14;
constexpr std::int64_t kFluidFlag = kFluidFlagWord;
static_assert(kCarrySphCountWord == kCarryCounts + 1);

float* carry_block(const ParticlesModule& m) {
    return pdomain_carry_block(kCarryStart, static_cast<std::int64_t>(m.carryReals()));
}

float* work_block(const ParticlesModule& m) {
    return m.workCarryReals() > 0
               ? pdomain_carry_block(kWorkStartWord, static_cast<std::int64_t>(m.workCarryReals()))
               : nullptr;
}

float* fluid_block(const ParticlesModule& m) {
    return m.fluidCarryReals() > 0
               ? pdomain_carry_block(kFluidStartWord,
                                     static_cast<std::int64_t>(m.fluidCarryReals()))
               : nullptr;
}

void history_save(const ParticlesModule& m) {
    if (room(ip_pdomain_igpu) < kHistoryInts || room(ip_pdomain_rgpu) < kHistoryReals) return;
    const ParticleModuleHistory h = m.history();
    std::int32_t* w = ptr(ip_pdomain_igpu);
    float* r = ptr(ip_pdomain_rgpu);
    const auto split = [w](int at, std::uint64_t v) {
        w[at] = static_cast<std::int32_t>(static_cast<std::uint32_t>(v & 0xffffffffu));
        w[at + 1] = static_cast<std::int32_t>(static_cast<std::uint32_t>(v >> 32));
    };
    w[0] = 1;
    split(1, static_cast<std::uint64_t>(h.step));
    split(3, h.gas_active);
    w[5] = h.grid_dynamic ? 1 : 0;
    std::copy_n(h.grid_box, 6, r);
    r[6] = static_cast<float>(h.last_time);
    if (float* c = carry_block(m)) {
        m.saveCarry(c);
        w[kCarryCounts] = static_cast<std::int32_t>(m.kindCount(1) + m.kindCount(2));
        w[kCarryCounts + 1] = static_cast<std::int32_t>(m.kindCount(4));
        w[kCarryFlag] = 1;
        float* e = fluid_block(m);
        if (e != nullptr) m.saveFluidCarry(e);
        w[kFluidFlag] = e != nullptr ? 1 : 0;
        float* v = work_block(m);
        if (v != nullptr) {
            double moved[3];
            m.saveWorkCarry(v, moved);
            pdomain_work_sums_put(moved);
        }
        w[kWorkFlagWord] = v != nullptr ? 1 : 0;
    } else if (room(ip_pdomain_igpu) > kWorkSumsWord + 6) {
        w[kCarryFlag] = 0;
        w[kFluidFlag] = 0;
        w[kWorkFlagWord] = 0;
    }
}

template <class T> T* arg(const ParticlesRunParam& p, int k) {
    return static_cast<T*>(p.arrays[k - 1]);
}

} // namespace

ParticlesModule& particle_domain_hand_over(const ParticleView& v) {
    if (gpuSolver == nullptr)
        hand_over_stop("the particles are asked for on a GPU, but the run has no GPU solver");
    const std::int64_t n = v.n_tot();
    // The SPH sub-domain records the hand-over reads, one per SPH sub-domain record of the
    // domain, must all be there.
    std::int32_t records = std::max(pdomain_module.records, 0);
    records = static_cast<std::int32_t>(
        std::min<std::int64_t>(records, room(ip_pdomain_ipart) / kRecordWordsPerSubdomain));
    std::int64_t sph_rows = 0;
    for (std::int32_t r = 0; r < records; ++r) {
        const std::int32_t code = ptr(ip_pdomain_ipart)[kRecordWordsPerSubdomain * r + 1];
        if (code >= 4000 && code <= 4999) ++sph_rows;
    }
    if (v.n_sph > 0 && room(ip_pdomain_isph) < std::int64_t{kSphRecordWords} * sph_rows)
        hand_over_stop("the particle domain holds " + std::to_string(sph_rows) +
                       " SPH sub-domain records but room for " +
                       std::to_string(room(ip_pdomain_isph) / kSphRecordWords) +
                       " SPH parameter records");
    std::int32_t ctype = domain_contact_type(), particles = static_cast<std::int32_t>(n);
    // The neighbour slots of the device step: a soil grain's contacts, or one for gas (it lets
    // the partner search run); SPH particles list their SPH neighbours, up to the domain's
    // candidates.
    std::int32_t slots = v.n_soil > 0 ? kSoilContacts : 1;
    if (v.n_sph > 0) slots = std::max(slots, std::max(v.capacity, 1));
    std::int32_t curves = curve_entry_count, contacts = contact_count, faces = face_total;
    std::int32_t nodes = node_total, parts = part_total;
    std::int32_t blocks = v.n_sph > 0 ? kSphHistorySlots : 0;
    double smoothing = pdomain_setup_state.smoothing_max;
    std::int32_t sx = symmetry_switches[0], sy = symmetry_switches[1], sz = symmetry_switches[2];
    std::int32_t* lc_idat = room(ip_lc_idat) > 0 ? ptr(ip_lc_idat) : nullptr;
    double* lc_val = room(ip_lc_val) > 0 ? ptr(ip_lc_val) : nullptr;
    pdomain_gpu_init(ctype, particles, slots, curves, contacts, faces, nodes, parts, blocks,
                     smoothing, sx, sy, sz, ptr(ip_pdomain_leak), ptr(ip_pdomain_cparm), v.coord,
                     ptr(ip_pdomain_xi), v.cmat_soil, ptr(ip_pdomain_cmat_sph), records,
                     ptr(ip_pdomain_ipart), ptr(ip_pdomain_idata), ptr(ip_pdomain_rdata),
                     ptr(ip_pdomain_isph), ptr(ip_pdomain_reactant), ptr(ip_pdomain_oxygen),
                     ptr(ip_pdomain_relrate), ptr(ip_pdomain_threshold), ptr(ip_mat_parm),
                     ptr(ip_pdomain_pres), ptr(ip_pdomain_stress), ptr(ip_pdomain_hist), lc_idat,
                     lc_val);
    ParticlesModule* m = solver_module();
    if (!kinds_match(m, v))
        hand_over_stop("the particle sub-domain records hold " +
                       (m == nullptr ? std::string("no particle module")
                                     : std::to_string(m->kindCount(1)) + ", " +
                                           std::to_string(m->kindCount(2)) + ", " +
                                           std::to_string(m->kindCount(3)) + ", " +
                                           std::to_string(m->kindCount(4)) + " particles") +
                       " of air, explosive, soil and SPH, the domain " + std::to_string(v.n_air) +
                       ", " + std::to_string(v.n_he) + ", " + std::to_string(v.n_soil) + ", " +
                       std::to_string(v.n_sph));
    gpuSolver->placeParticles();
    return *m;
}

void particle_domain_resume() {
    ParticlesModule* m = solver_module();
    if (m == nullptr || !m->allocated()) return;
    if (room(ip_pdomain_igpu) < kHistoryInts || room(ip_pdomain_rgpu) < kHistoryReals) return;
    const std::int32_t* w = ptr(ip_pdomain_igpu);
    const float* r = ptr(ip_pdomain_rgpu);
    if (w[0] != 1) return;
    const auto joined = [w](int at) {
        return std::uint64_t{static_cast<std::uint32_t>(w[at])} |
               std::uint64_t{static_cast<std::uint32_t>(w[at + 1])} << 32;
    };
    ParticleModuleHistory h;
    h.step = static_cast<std::int64_t>(joined(1));
    h.gas_active = joined(3);
    h.grid_dynamic = w[5] != 0;
    std::copy_n(r, 6, h.grid_box);
    h.last_time = r[6];
    m->resume(h);
    const float* c = carry_block(*m);
    if (c != nullptr && w[kCarryFlag] == 1 &&
        w[kCarryCounts] == static_cast<std::int32_t>(m->kindCount(1) + m->kindCount(2)) &&
        w[kCarryCounts + 1] == static_cast<std::int32_t>(m->kindCount(4))) {
        m->resumeCarry(c);
        if (const float* e = fluid_block(*m); e != nullptr && w[kFluidFlag] == 1)
            m->resumeFluidCarry(e);
        if (const float* v = work_block(*m); v != nullptr && w[kWorkFlagWord] == 1) {
            double moved[3];
            pdomain_work_sums_get(moved);
            m->resumeWorkCarry(v, moved);
        }
    }
}

void particle_device_hand_over(const ParticleView& v) {
    // The model hand-over has handed the domain over when its counts were those of the cycle.
    if (v.n_tot() > 0 && !kinds_match(solver_module(), v)) particle_domain_hand_over(v);
}

void particle_host_dynamics_reset() {
    state().reset();
}

ParticlesModule* particle_host_dynamics_module() {
    // The CFD coupling reads the particles from the module once it has stepped them; until
    // then the domain's arrays hold the start state it marks from.
    ParticlesModule* m = solver_module();
    return m != nullptr && m->allocated() && m->stepCounter() >= 0 ? m : nullptr;
}

void particle_run_intake(ParticlesModule& module, const ParticlesRunParam& p) {
    // What the record does not carry comes from the domain: kind counts, radii, activity and
    // energy ratios, the charges' ignition data, the cleared force parts, the collision marks,
    // the bucket grid, and the steps of particles going on from a saved state.
    const ParticleView v = pdomain_domain_view();
    const ParticleStepTimes saved = pdomain_cycle_times();
    if (v.n_tot() <= 0) return;
    if (!kinds_match(&module, v))
        hand_over_stop("the GPU particle module holds " + std::to_string(module.kindCount(1)) +
                       ", " + std::to_string(module.kindCount(2)) + ", " +
                       std::to_string(module.kindCount(3)) + ", " +
                       std::to_string(module.kindCount(4)) +
                       " particles of air, explosive, soil and SPH, the domain " +
                       std::to_string(v.n_air) + ", " + std::to_string(v.n_he) + ", " +
                       std::to_string(v.n_soil) + ", " + std::to_string(v.n_sph));
    if (state() == nullptr) state() = std::make_unique<HostDynamics>();
    HostDynamics& s = *state();
    const std::uint64_t n = static_cast<std::uint64_t>(v.n_tot());
    if (s.module != &module || s.n != n) set_up(s, module, n);
    const std::int32_t ng = v.n_gas();

    std::int32_t* leak = arg<std::int32_t>(p, 1);
    float* coord = arg<float>(p, 2);
    float* velo = arg<float>(p, 3);
    float* force = arg<float>(p, 4);
    const float* mass = arg<float>(p, 5);
    float* thermal = arg<float>(p, 7);
    float* eint = arg<float>(p, 15);
    const auto slot = [&p](int k) { return arg<double>(p, 25 + k); };
    const double dt = p.reals[0], dt_prev = p.reals[1], t = p.reals[2];

    // The bucket arrays and the flow energies of the result file come from the cells of the
    // bucket grid before the step, as on the host path, so both paths report one quantity.
    if (ng > 0) {
        ParticleEnergies flow;
        pdomain_bucket_statistics(v, t, flow);
        *slot(tervane::kSlotFlowAir) = flow.flow_air;
        *slot(tervane::kSlotFlowHe) = flow.flow_he;
    }
    host_launch(n, [&](std::uint64_t i) {
        const float* x = coord + kParticleCoordStride * i;
        const float* u = velo + kParticleVeloStride * i;
        const float* f = force + kParticleForceStride * i;
        s.pos[i] = {x[0], x[1], x[2], v.rad[i]};
        s.vel[i] = {u[0], u[1], u[2], mass[i]};
        // A particle not active yet feels no force, as on the host.
        const bool active = v.active[i] != 0;
        s.force[i] = active ? Float4{f[0], f[1], f[2], 0.0f} : Float4{0.0f, 0.0f, 0.0f, 0.0f};
        s.flags[i] = leak[i] != 0 ? 1u : 0u;
        s.eint[i] = eint[i];
        s.xi[i] = static_cast<std::int64_t>(i) < ng ? v.xi[i] : 0.0f;
    });
    ParticleStepRecord r;
    r.time = t;
    r.step_size = dt;
    r.mid_step = 0.5 * (dt_prev + dt);
    r.previous_step = dt_prev;
    for (int k = 0; k < 4; ++k)
        r.saved[k] = saved.loaded[static_cast<std::size_t>(k)];
    r.mid_step_saved = saved.dt_mid_loaded;
    r.previous_step_saved = saved.dt_prev_loaded;
    r.speed_cap_gas = r.speed_cap_solid = FLT_MAX; // the run's velocity caps follow the step
    r.state_flags = s.flags.data();
    r.positions = s.pos.data();
    r.velocities = s.vel.data();
    r.host_forces = s.force.data();
    r.per_particle = s.eint.data();
    r.energy_ratio = s.xi.data();
    r.gas_output = s.flow.data();
    r.thermal = thermal;
    if (v.n_air > 0 && v.n_he > 0) {
        r.gas_array1 = arg<float>(p, 16);
        r.gas_array2 = arg<float>(p, 17);
    }
    if (v.n_sph > 0) {
        r.sph_history = arg<float>(p, 8);
        r.sph_tensors = arg<float>(p, 9);
        r.sph_pressure = arg<float>(p, 12) + v.n_dp();
        r.surface = arg<float>(p, 10);
    }
    r.pair_counter = *arg<std::int64_t>(p, 49);
    module.run(r);
    history_save(module);
    const ParticleStepArrays& a = module.arrays();

    host_launch(n, [&](std::uint64_t i) {
        float* x = coord + kParticleCoordStride * i;
        float* u = velo + kParticleVeloStride * i;
        float* f = force + kParticleForceStride * i;
        const bool was_out = leak[i] != 0;
        if (r.collected && !was_out) {
            x[0] = s.pos[i].x, x[1] = s.pos[i].y, x[2] = s.pos[i].z;
            u[0] = s.vel[i].x, u[1] = s.vel[i].y, u[2] = s.vel[i].z;
            eint[i] = s.eint[i];
            if (s.flags[i] != 0) leak[i] = 1;
        }
        v.collide[i] = r.collected ? static_cast<std::int32_t>(a.collided[i]) : 0;
        f[0] = f[1] = f[2] = 0.0f;
        if (static_cast<std::int64_t>(i) >= ng) {
            std::fill_n(v.fforce + 3 * i, 3, 0.0f);
            std::fill_n(v.dforce + 3 * i, 3, 0.0f);
        }
    });

    // An explosive particle not lit yet that collided in this step lights when the gas around
    // it is hotter than its ignition temperature (0: it has none); the flow statistics of the
    // step give the temperature.
    if (r.collected && v.n_he > 0 && module.gasActiveCount() != 0) {
        const double f = current_unit_factors[6];
        for (std::int32_t i = v.n_air; i < ng; ++i) {
            const float ignition = v.cinit[5 * std::int64_t{i}];
            if (v.active[i] != 0 || ignition == 0.0f || a.collided[i] == 0) continue;
            if (f * f * kKelvinPerVariance * thermal[i] > ignition)
                v.tdet[i] = static_cast<float>(t);
        }
    }

    // The kinetic and soil energies, in particle order; a particle whose state is not finite
    // stays out (the update stops the run on it).
    double* kinetic_air = slot(tervane::kSlotKineticAir);
    double* kinetic_he = slot(tervane::kSlotKineticHe);
    double* wks = slot(tervane::kSlotSoilKinetic);
    double* wes = slot(tervane::kSlotSoilElastic);
    double* damping = slot(tervane::kSlotSoilDamping);
    double* friction = slot(tervane::kSlotSoilFriction);
    double* wksph = slot(tervane::kSlotSphKinetic);
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(n); ++i) {
        if (leak[i] != 0) continue;
        const float* x = coord + kParticleCoordStride * i;
        const float* u = velo + kParticleVeloStride * i;
        if (!std::isfinite(x[0]) || !std::isfinite(x[1]) || !std::isfinite(x[2]) ||
            !std::isfinite(u[0]) || !std::isfinite(u[1]) || !std::isfinite(u[2]))
            continue;
        const double m = mass[i];
        const double k =
            0.5 * m * (double{u[0]} * u[0] + double{u[1]} * u[1] + double{u[2]} * u[2]);
        if (i < v.n_air) {
            *kinetic_air += k;
        } else if (i < ng) {
            *kinetic_he += k;
        } else if (i < v.n_dp()) {
            const std::size_t q = static_cast<std::size_t>(i - ng);
            if (v.active[i] == 1) *wks += k;
            *wes += a.elastic_energy[q];
            *damping += a.damping_energy[q];
            *friction += a.friction_energy[q];
        } else if (v.active[i] == 1) {
            *wksph += k;
        }
    }
    *arg<std::int64_t>(p, 49) = r.pair_counter;
    if (!r.collected) return;
    for (int k = 0; k < 4; ++k) {
        double* momentum = arg<double>(p, 40 + k);
        for (int c = 0; c < 3; ++c)
            momentum[c] = r.kinds[k][static_cast<std::size_t>(40 + c)];
        *arg<double>(p, 45 + k) = r.kinds[k][2];
    }
    if (v.n_sph > 0) {
        *slot(tervane::kSlotSphElastic) = r.sph.elastic;
        *slot(tervane::kSlotSphVolumetric) = r.sph.volumetric;
        *slot(tervane::kSlotSphDamping) += r.sph.viscous;
        *slot(tervane::kSlotSphPressureWork) = r.sph.plastic;
    }
}

} // namespace tervane::gpu
