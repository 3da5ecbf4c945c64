// The particles of a run that asks for GPU particles: the domain's arrays go into the device
// step's records, one device step runs on the host device, and the new state and the energies
// of the result file come back, all through the particle module. The SPH particles' state lives
// in the module from the set-up on; every collected step returns their history, stresses and
// pressures into the domain's arrays.
#include "gpu/particle_host_dynamics.hpp"

#include "core/gpu_errors.hpp"
#include "core/named_arrays.hpp"
#include "core/units.hpp"
#include "gpu/host_launch.hpp"
#include "gpu/particle_module.hpp"
#include "gpu/particle_step.hpp"
#include "model/parts.hpp"
#include "particles/particle_domain.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

namespace tervane::gpu {

namespace {

// Contact slots of a soil grain; gas needs none (one lets its partner search run).
constexpr std::int32_t kSoilContacts = 32;

// The module and the host-side records the step exchanges with it.
constexpr std::int32_t kSphHistorySlots = 23;

// Temperature of a gas from the mean square of its velocities about the flow (SI).
constexpr double kKelvinPerVariance = 0.0011626274790614843;

struct HostDynamics {
    std::int32_t counts[4] = {-1, -1, -1, -1};
    std::unique_ptr<ParticlesModule> module;
    std::vector<Float4> pos, vel, force;
    std::vector<std::uint32_t> flags;
    std::vector<float> eint, xi, flow;
};

std::unique_ptr<HostDynamics>& state() {
    static std::unique_ptr<HostDynamics> s;
    return s;
}

// The SPH sub-domains of the domain's records, one sub-part and one material row each, and the
// SPH values, history, stresses and pressures the module starts from.
void add_sph(ParticleSetupRecord& rec, const ParticleView& v) {
    const std::int32_t S = v.n_sph;
    const std::int32_t records = room(ip_pdomain_idata) >= 40 ? at(ip_pdomain_idata, 40) : 0;
    if (records > 0 && room(ip_pdomain_isph) >= std::int64_t{kSphRecordWords} * records) {
        const std::int32_t* w = ptr(ip_pdomain_isph);
        for (std::int32_t k = 0; k < records; ++k) {
            const std::int32_t* q = w + std::int64_t{kSphRecordWords} * k;
            // material (internal), type, first, last (from 1 within the SPH particles), option
            if (q[3] < q[2] || q[2] < 1) continue;
            const std::int32_t last = std::min(q[3], S);
            std::int32_t row[kSubPartRowInts] = {};
            row[2] = 4000 + q[0];
            row[3] = last - q[2] + 1;
            rec.sub_parts.insert(rec.sub_parts.end(), row, row + kSubPartRowInts);
            const std::int32_t m[kSphMaterialInts] = {q[0], q[1], q[2], last, q[4]};
            rec.sph_materials.insert(rec.sph_materials.end(), m, m + kSphMaterialInts);
        }
    }
    rec.sph_material_flag = room(ip_pdomain_idata) >= 38 ? at(ip_pdomain_idata, 38) : 0;
    rec.material_parameters.assign(ptr(ip_mat_parm), ptr(ip_mat_parm) + room(ip_mat_parm));
    rec.sph_history_count = kSphHistorySlots;
    rec.sph_parameters = ptr(ip_pdomain_cmat_sph);
    rec.sph_history = ptr(ip_pdomain_hist);
    rec.sph_tensors = ptr(ip_pdomain_stress);
    rec.sph_values = ptr(ip_pdomain_pres) + v.n_dp();
}

void set_up(HostDynamics& s, const ParticleView& v) {
    const std::int64_t n = v.n_tot();
    const std::size_t N = static_cast<std::size_t>(n);
    s.pos.assign(N, Float4{});
    s.vel.assign(N, Float4{});
    s.force.assign(N, Float4{});
    s.flags.assign(N, 0u);
    s.eint.assign(N, 0.0f);
    s.xi.assign(N, 0.0f);
    s.flow.assign(N, 0.0f);
    ParticleSetupRecord rec;
    rec.particle_count = static_cast<std::int32_t>(n);
    rec.neighbour_slots = v.n_soil > 0 ? kSoilContacts : 1;
    // SPH particles list their SPH neighbours in the collision search: the domain's capacity.
    if (v.n_sph > 0) rec.neighbour_slots = std::max(rec.neighbour_slots, std::max(v.capacity, 1));
    for (int k = 0; k < 6; ++k) {
        rec.domain_box[k] = static_cast<float>(v.box[k]);
        rec.wall_flags[k] = v.walls[k];
    }
    // One sub-part per kind present.
    const std::int32_t kind_counts[3] = {v.n_air, v.n_he, v.n_soil};
    for (int k = 0; k < 3; ++k) {
        if (kind_counts[k] <= 0) continue;
        std::int32_t row[kSubPartRowInts] = {};
        row[2] = (k + 1) * 1000 + 1;
        row[3] = kind_counts[k];
        rec.sub_parts.insert(rec.sub_parts.end(), row, row + kSubPartRowInts);
    }
    if (v.n_sph > 0) add_sph(rec, v);
    for (std::size_t i = 0; i < N; ++i) {
        const float* x = v.coord + kParticleCoordStride * i;
        s.pos[i] = {x[0], x[1], x[2], v.rad[i]};
        s.flags[i] = v.leak[i] != 0 ? 1u : 0u;
    }
    // The soil sections, each of the soil count.
    const std::size_t soil = static_cast<std::size_t>(std::max(v.n_soil, 0));
    std::vector<float> sections(4 * soil);
    for (std::size_t k = 0; k < 4; ++k)
        for (std::size_t r = 0; r < soil; ++r)
            sections[k * soil + r] = v.cmat_soil[k * static_cast<std::size_t>(v.soil_dim) + r];
    rec.state_flags = s.flags.data();
    rec.positions = s.pos.data();
    // The afterburn stores of the gas: reactant energy, air (oxygen) share, release rate and
    // the internal energy it needs; the module keeps them from here on.
    if (v.n_air > 0 && v.n_he > 0) {
        rec.gas_arrays[0] = ptr(ip_pdomain_reactant);
        rec.gas_arrays[1] = ptr(ip_pdomain_oxygen);
        rec.gas_arrays[2] = ptr(ip_pdomain_relrate);
        rec.gas_arrays[3] = ptr(ip_pdomain_threshold);
    }
    rec.soil_parameters = soil > 0 ? sections.data() : nullptr;
    s.module = std::make_unique<ParticlesModule>(rec, gpu_info_path());
    s.module->allocate();
    s.module->uploadInitial();
    s.counts[0] = v.n_air;
    s.counts[1] = v.n_he;
    s.counts[2] = v.n_soil;
    s.counts[3] = v.n_sph;
}

} // namespace

void particle_host_dynamics_reset() {
    state().reset();
}

ParticlesModule* particle_host_dynamics_module() {
    return state() != nullptr ? state()->module.get() : nullptr;
}

bool particle_host_dynamics(const ParticleView& v, const ParticleStepTimes& tm, ParticleEnergies& e,
                            SphEnergies& sph) {
    if (v.n_tot() <= 0) return false;
    if (state() == nullptr) state() = std::make_unique<HostDynamics>();
    HostDynamics& s = *state();
    if (s.module == nullptr || s.counts[0] != v.n_air || s.counts[1] != v.n_he ||
        s.counts[2] != v.n_soil || s.counts[3] != v.n_sph)
        set_up(s, v);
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
    s.module->run(r);
    const ParticleStepArrays& a = s.module->arrays();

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
    if (r.collected && v.n_he > 0 && s.module->gasActiveCount() != 0) {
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
