// The particles of a run that asks for GPU particles: the domain hands itself over to the solver
// object, which builds the particle module from the domain's arrays (at the model hand-over);
// every cycle the domain's state goes into the step record, one step of that module runs on its
// device, and the new state and the energies of the result file come back. The SPH particles' state
// lives in the module from the set-up on; every collected step returns their history, stresses and
// pressures into the domain's arrays.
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
    std::int32_t counts[4] = {-1, -1, -1, -1};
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

// The host-side records of the step, after a hand-over where the module's counts are not the
// domain's.
void set_up(HostDynamics& s, const ParticleView& v) {
    // The model hand-over has handed the domain over when its counts were those of the cycle.
    if (!kinds_match(solver_module(), v)) particle_domain_hand_over(v);
    const std::size_t N = static_cast<std::size_t>(v.n_tot());
    s.pos.assign(N, Float4{});
    s.vel.assign(N, Float4{});
    s.force.assign(N, Float4{});
    s.flags.assign(N, 0u);
    s.eint.assign(N, 0.0f);
    s.xi.assign(N, 0.0f);
    s.flow.assign(N, 0.0f);
    s.counts[0] = v.n_air;
    s.counts[1] = v.n_he;
    s.counts[2] = v.n_soil;
    s.counts[3] = v.n_sph;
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

void particle_host_dynamics_reset() {
    state().reset();
}

ParticlesModule* particle_host_dynamics_module() {
    // The CFD coupling reads the particles from the module once it has stepped them; until
    // then the domain's arrays hold the start state it marks from.
    ParticlesModule* m = solver_module();
    return m != nullptr && m->stepCounter() >= 0 ? m : nullptr;
}

bool particle_host_dynamics(const ParticleView& v, const ParticleStepTimes& tm, ParticleEnergies& e,
                            SphEnergies& sph) {
    if (v.n_tot() <= 0) return false;
    if (state() == nullptr) state() = std::make_unique<HostDynamics>();
    HostDynamics& s = *state();
    if (solver_module() == nullptr || s.counts[0] != v.n_air || s.counts[1] != v.n_he ||
        s.counts[2] != v.n_soil || s.counts[3] != v.n_sph)
        set_up(s, v);
    ParticlesModule& module = *solver_module();
    const std::uint64_t n = static_cast<std::uint64_t>(v.n_tot());
    const std::int32_t ng = v.n_gas();
    e.flow_air = e.flow_he = e.kinetic_air = e.kinetic_he = 0.0;
    e.eint_air = e.eint_he = e.wche = e.wes = e.wks = e.wksph = 0.0;
    e.bad_particle = 0;
    // The bucket arrays and the flow energies of the result file come from the cells of the
    // bucket grid before the step, as on the host path, so both paths report one quantity.
    if (ng > 0) pdomain_bucket_statistics(v, tm.t, e);
    host_launch(n, [&](std::uint64_t i) {
        const float* x = v.coord + kParticleCoordStride * i;
        const float* u = v.velo + kParticleVeloStride * i;
        const float* f = v.force + kParticleForceStride * i;
        s.pos[i] = {x[0], x[1], x[2], v.rad[i]};
        s.vel[i] = {u[0], u[1], u[2], v.mass[i]};
        // A particle not active yet feels no force, as on the host.
        const bool active = v.active[i] != 0;
        s.force[i] = active ? Float4{f[0], f[1], f[2], 0.0f} : Float4{0.0f, 0.0f, 0.0f, 0.0f};
        s.flags[i] = v.leak[i] != 0 ? 1u : 0u;
        s.eint[i] = v.eint[i];
        s.xi[i] = static_cast<std::int64_t>(i) < ng ? v.xi[i] : 0.0f;
    });
    ParticleStepRecord r;
    r.time = tm.t;
    r.step_size = tm.dt;
    r.mid_step = tm.dt_mid;
    r.previous_step = tm.dt_prev;
    for (int k = 0; k < 4; ++k)
        r.saved[k] = tm.loaded[static_cast<std::size_t>(k)];
    r.mid_step_saved = tm.dt_mid_loaded;
    r.previous_step_saved = tm.dt_prev_loaded;
    r.speed_cap_gas = r.speed_cap_solid = FLT_MAX; // the run's velocity caps follow the step
    r.state_flags = s.flags.data();
    r.positions = s.pos.data();
    r.velocities = s.vel.data();
    r.host_forces = s.force.data();
    r.per_particle = s.eint.data();
    r.energy_ratio = s.xi.data();
    r.gas_output = s.flow.data();
    float* thermal = ptr(ip_pdomain_vthermal);
    float* reactant = ptr(ip_pdomain_reactant);
    const float* relrate = ptr(ip_pdomain_relrate);
    r.thermal = thermal;
    if (v.n_air > 0 && v.n_he > 0) {
        r.gas_array1 = reactant;
        r.gas_array2 = ptr(ip_pdomain_oxygen);
    }
    if (v.n_sph > 0) {
        r.sph_history = ptr(ip_pdomain_hist);
        r.sph_tensors = ptr(ip_pdomain_stress);
        r.sph_pressure = ptr(ip_pdomain_pres) + v.n_dp();
    }
    gpuSolver->runParticles(r);
    const ParticleStepArrays& a = module.arrays();

    host_launch(n, [&](std::uint64_t i) {
        float* x = v.coord + kParticleCoordStride * i;
        float* u = v.velo + kParticleVeloStride * i;
        float* f = v.force + kParticleForceStride * i;
        const bool was_out = v.leak[i] != 0;
        if (r.collected && !was_out) {
            x[0] = s.pos[i].x, x[1] = s.pos[i].y, x[2] = s.pos[i].z;
            u[0] = s.vel[i].x, u[1] = s.vel[i].y, u[2] = s.vel[i].z;
            v.eint[i] = s.eint[i];
            if (s.flags[i] != 0) v.leak[i] = 1;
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
                v.tdet[i] = static_cast<float>(tm.t);
        }
    }

    // The sums of the result file, in particle order.
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(n); ++i) {
        if (v.leak[i] != 0) continue;
        const float* x = v.coord + kParticleCoordStride * i;
        const float* u = v.velo + kParticleVeloStride * i;
        if (!std::isfinite(x[0]) || !std::isfinite(x[1]) || !std::isfinite(x[2]) ||
            !std::isfinite(u[0]) || !std::isfinite(u[1]) || !std::isfinite(u[2])) {
            if (e.bad_particle == 0) e.bad_particle = i + 1;
            continue;
        }
        const double m = v.mass[i];
        const double k =
            0.5 * m * (double{u[0]} * u[0] + double{u[1]} * u[1] + double{u[2]} * u[2]);
        const auto at = static_cast<std::size_t>(i);
        if (i < v.n_air) {
            e.kinetic_air += k;
            e.eint_air += v.eint[i];
        } else if (i < ng) {
            const float* w = v.edet + 5 * i;
            e.kinetic_he += k;
            e.eint_he += v.eint[i];
            // The afterburn energy not released yet is chemical energy too (only where it can
            // be released: air present and a release rate).
            const double afterburn = v.n_air > 0 && relrate[i] > 0.0f ? double{reactant[i]} : 0.0;
            e.wche +=
                afterburn +
                v.cinit[5 * i + 2] *
                    (w[3] +
                     0.5 * m * (double{w[0]} * w[0] + double{w[1]} * w[1] + double{w[2]} * w[2]));
        } else if (i < v.n_dp()) {
            const std::size_t q = at - static_cast<std::size_t>(ng);
            if (v.active[i] == 1) e.wks += k;
            e.wes += a.elastic_energy[q];
            e.w_damping += a.damping_energy[q];
            e.w_friction += a.friction_energy[q];
        } else if (v.active[i] == 1) {
            e.wksph += k;
        }
    }
    e.collisions += r.pair_counter;
    if (v.n_sph > 0 && r.collected) {
        sph.elastic = r.sph.elastic;
        sph.volumetric = r.sph.volumetric;
        sph.damping += r.sph.viscous;
        sph.plastic = r.sph.plastic;
    }
    return true;
}

} // namespace tervane::gpu
