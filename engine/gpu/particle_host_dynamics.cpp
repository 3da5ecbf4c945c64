// The discrete particles of a run that asks for GPU particles: the domain's arrays go into the
// device step's records, one device step runs on the host device, and the new state and the
// energies of the result file come back. Runs with SPH particles keep the host dynamics (the
// device step holds no SPH forces).
#include "gpu/particle_host_dynamics.hpp"

#include "gpu/host_launch.hpp"
#include "gpu/particle_step.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>

namespace tervane::gpu {

namespace {

// Contact slots of a soil grain; gas needs none (one lets its partner search run).
constexpr std::uint64_t kSoilContacts = 32;

struct HostDynamics {
    std::int32_t counts[3] = {-1, -1, -1};
    std::unique_ptr<ParticleGrid> grid;
    ParticleStepArrays a;
    std::uint64_t step = 0;
};

std::unique_ptr<HostDynamics>& state() {
    static std::unique_ptr<HostDynamics> s;
    return s;
}

void set_up(HostDynamics& s, const ParticleView& v) {
    const std::uint64_t n = static_cast<std::uint64_t>(v.n_tot());
    ParticleGridSetup g;
    g.air_count = static_cast<std::uint64_t>(v.n_air);
    g.he_count = static_cast<std::uint64_t>(v.n_he);
    g.soil_count = static_cast<std::uint64_t>(v.n_soil);
    for (std::uint64_t i = 0; i < n; ++i)
        g.largest_radius = std::max(g.largest_radius, v.rad[i]);
    g.max_cells_base = std::max<std::uint64_t>(n, 1);
    for (int k = 0; k < 6; ++k) {
        g.domain_box[k] = static_cast<float>(v.box[k]);
        g.wall_flags[k] = v.walls[k];
    }
    s.grid = std::make_unique<ParticleGrid>(g);
    s.a.resize(n, g.soil_count, v.n_soil > 0 ? kSoilContacts : 1, s.grid->maxCells());
    s.counts[0] = v.n_air;
    s.counts[1] = v.n_he;
    s.counts[2] = v.n_soil;
    s.step = 0;
}

} // namespace

void particle_host_dynamics_reset() {
    state().reset();
}

bool particle_host_dynamics(const ParticleView& v, const ParticleStepTimes& tm,
                            ParticleEnergies& e) {
    if (v.n_sph > 0 || v.n_tot() <= 0) return false;
    if (state() == nullptr) state() = std::make_unique<HostDynamics>();
    HostDynamics& s = *state();
    if (s.grid == nullptr || s.counts[0] != v.n_air || s.counts[1] != v.n_he ||
        s.counts[2] != v.n_soil)
        set_up(s, v);
    ParticleStepArrays& a = s.a;
    const std::uint64_t n = a.n;
    const std::int32_t ng = v.n_gas();
    host_launch(n, [&](std::uint64_t i) {
        const float* x = v.coord + kParticleCoordStride * i;
        const float* u = v.velo + kParticleVeloStride * i;
        const float* f = v.force + kParticleForceStride * i;
        a.pos[i] = {x[0], x[1], x[2], v.rad[i]};
        a.vel[i] = {u[0], u[1], u[2], v.mass[i]};
        // A particle not active yet feels no force, as on the host.
        const bool active = v.active[i] != 0;
        a.force[i] = active ? Float4{f[0], f[1], f[2], 0.0f} : Float4{0.0f, 0.0f, 0.0f, 0.0f};
        a.inactive[i] = v.leak[i] != 0 ? 1u : 0u;
        a.skip_collision[i] = 0;
        a.mass[i] = v.mass[i];
        a.internal_in[i] = v.eint[i];
        a.energy_ratio[i] = static_cast<std::int64_t>(i) < ng ? v.xi[i] : 0.0f;
        if (static_cast<std::int64_t>(i) >= ng) {
            const std::int64_t r = static_cast<std::int64_t>(i) - ng;
            const float* c = v.cmat_soil;
            const std::int64_t d = v.soil_dim;
            a.normal_stiffness[r] = c[r];
            a.friction[r] = c[d + r];
            a.damping[r] = c[2 * d + r];
            a.overlap_limit[r] = c[3 * d + r];
        }
    });
    s.grid->updateDynamicGrid(a.inactive.data(), a.pos.data(), n);
    const ParticleParams& P = s.grid->current();
    ParticleStepSettings st;
    st.dt = static_cast<float>(tm.dt_mid);
    st.dt2 = static_cast<float>(tm.dt);
    st.dt_coord = static_cast<float>(tm.dt);
    st.vmax_solid = st.vmax_gas = FLT_MAX; // the run's velocity caps follow the step
    st.step = s.step++;
    particle_device_step(a, P, st);

    host_launch(n, [&](std::uint64_t i) {
        float* x = v.coord + kParticleCoordStride * i;
        float* u = v.velo + kParticleVeloStride * i;
        float* f = v.force + kParticleForceStride * i;
        const bool was_out = v.leak[i] != 0;
        if (!was_out) {
            x[0] = a.pos[i].x, x[1] = a.pos[i].y, x[2] = a.pos[i].z;
            u[0] = a.vel[i].x, u[1] = a.vel[i].y, u[2] = a.vel[i].z;
            v.eint[i] = a.internal_out[i];
            if (a.inactive[i] != 0) v.leak[i] = 1;
        }
        v.collide[i] = static_cast<std::int32_t>(a.collided[i]);
        f[0] = f[1] = f[2] = 0.0f;
        if (static_cast<std::int64_t>(i) >= ng) {
            std::fill_n(v.fforce + 3 * i, 3, 0.0f);
            std::fill_n(v.dforce + 3 * i, 3, 0.0f);
        }
    });

    // The sums of the result file, in particle order.
    e.flow_air = e.flow_he = e.kinetic_air = e.kinetic_he = 0.0;
    e.eint_air = e.eint_he = e.wche = e.wes = e.wks = e.wksph = 0.0;
    e.bad_particle = 0;
    std::int64_t collided = 0;
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(n); ++i) {
        collided += a.collided[static_cast<std::size_t>(i)];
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
            e.flow_air += a.flow_kinetic[at];
        } else if (i < ng) {
            const float* w = v.edet + 5 * i;
            e.kinetic_he += k;
            e.eint_he += v.eint[i];
            e.flow_he += a.flow_kinetic[at];
            e.wche += v.cinit[5 * i + 2] *
                      (w[3] +
                       0.5 * m * (double{w[0]} * w[0] + double{w[1]} * w[1] + double{w[2]} * w[2]));
        } else {
            const std::size_t r = at - static_cast<std::size_t>(ng);
            if (v.active[i] == 1) e.wks += k;
            e.wes += a.elastic_energy[r];
            e.w_damping += a.damping_energy[r];
            e.w_friction += a.friction_energy[r];
        }
    }
    e.collisions += collided / 2;
    return true;
}

} // namespace tervane::gpu
