#include "gpu/cfd_host_run.hpp"

#include "cfd/cfd_sph_coupling.hpp"
#include "core/gpu_api.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "gpu/cfd_module.hpp"
#include "gpu/particle_host_dynamics.hpp"
#include "model/gpu_phases.hpp"
#include "particles/particle_dynamics.hpp"
#include "platform/gpu_runtime.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace tervane::gpu {

namespace {

struct HostRun {
    std::unique_ptr<CfdModule> module;
    std::uint64_t cells = 0;
    bool advanced = false; // an advance since the last coupling
    // The coupling forces, 4 per particle up to the SPH end, held until the next coupling: the
    // particles' forces are cleared by each integration and the CFD step is super-cycled.
    std::vector<float> force;
    // Staging of the SPH state brought to the particle module's arrays.
    std::vector<Float4> positions, velocities;
    std::vector<std::uint32_t> flags;
};

HostRun& state() {
    static HostRun s;
    return s;
}

// A cell array of the domain, or null where the domain holds fewer than per entries per cell
// (the blocked-cell buffers exist only where they are used).
template <class A> void* cells_of(A a, std::uint64_t per) {
    const std::uint64_t n = cfd_grid_params().cell_count;
    return static_cast<std::uint64_t>(room(a)) >= per * n ? static_cast<void*>(ptr(a)) : nullptr;
}

// The runs that check the device against the host keep the CFD advance, and its coupling with
// SPH particles, on the host.
bool host_advance_kept() {
    const char* v = std::getenv("TERVANE_HOST_CFD_ADVANCE");
    return v != nullptr && v[0] == '1';
}

[[noreturn]] void refuse(const char* message) {
    std::fflush(stdout);
    std::fputs(message, stderr);
    std::fputs("\n", stderr);
    std::fflush(stderr);
    std::exit(1);
}

std::uint64_t sph_start() {
    const std::int32_t* id = ptr(ip_pdomain_idata);
    return static_cast<std::uint64_t>(std::int64_t{id[0]} + id[1] + id[2]);
}

// The coupled domain needs the particles on the device the CFD uses.
void coupling_checks() {
    if (gpu_particles_requested != 1)
        refuse(" GPU acceleration for Discrete Particles must be enabled of coupled with CFD");
    const std::int32_t particles = gpu_device_lists[2][0], cfd = gpu_device_lists[6][0];
    if (particles >= 0 && cfd >= 0 && particles != cfd)
        refuse(" Discrete Particles and CFD must reside on the same GPU for this functionality to "
               "work");
}

// The particle module's view with its SPH positions, velocities and state flags brought to the
// host's: after the particle step the host clamps, caps and cleans up the particles, which the
// module's arrays see only at its next step. The next step uploads the host state over them
// anyway.
SphArrayView synced_view(ParticlesModule& pm) {
    const SphArrayView v = pm.sphArrayView();
    if (v.positions == nullptr || v.velocities == nullptr || v.state_flags == nullptr) return v;
    const std::uint64_t a = v.sph_start, c = v.sph_count;
    const float* x = ptr(ip_pdomain_coord);
    const float* u = ptr(ip_pdomain_velo);
    const std::int32_t* leak = ptr(ip_pdomain_leak);
    // The module's arrays may live on a device: the host state goes up through copies of the
    // whole records (the fourth words, size and mass, are the module's own).
    HostRun& s = state();
    s.positions.resize(c);
    s.velocities.resize(c);
    s.flags.resize(c);
    copy_device_to_host(c, sizeof(Float4), v.positions, s.positions.data(), __FILE__, __LINE__);
    copy_device_to_host(c, sizeof(Float4), v.velocities, s.velocities.data(), __FILE__, __LINE__);
    for (std::uint64_t i = 0; i < c; ++i) {
        const float* xi = x + kParticleCoordStride * (a + i);
        const float* ui = u + kParticleVeloStride * (a + i);
        s.positions[i].x = xi[0], s.positions[i].y = xi[1], s.positions[i].z = xi[2];
        s.velocities[i].x = ui[0], s.velocities[i].y = ui[1], s.velocities[i].z = ui[2];
        s.flags[i] = leak[a + i] != 0 ? 1u : 0u;
    }
    copy_host_to_device(c, sizeof(Float4), s.positions.data(), v.positions, __FILE__, __LINE__);
    copy_host_to_device(c, sizeof(Float4), s.velocities.data(), v.velocities, __FILE__, __LINE__);
    copy_host_to_device(c, sizeof(std::uint32_t), s.flags.data(), v.state_flags, __FILE__,
                        __LINE__);
    return v;
}

CfdSetupParam setup_param(bool coupled) {
    CfdSetupParam p{};
    void* a[18] = {ptr(ip_cfd_rdata),
                   ptr(ip_cfd_idata),
                   cells_of(ip_cfd_block, 1),
                   cells_of(ip_cfd_densg, 1),
                   cells_of(ip_cfd_pres, 1),
                   cells_of(ip_cfd_enrg, 1),
                   cells_of(ip_cfd_prop, 13),
                   cells_of(ip_cfd_ohm, 1),
                   cells_of(ip_cfd_eoff, 1),
                   cells_of(ip_cfd_tdet, 1),
                   cells_of(ip_cfd_eta, 1),
                   cells_of(ip_cfd_velo, 4),
                   cells_of(ip_cfd_dbuf, 1),
                   cells_of(ip_cfd_ebuf, 1),
                   cells_of(ip_cfd_imperm, 1),
                   coupled ? ptr(ip_cfd_pint_type) : nullptr,
                   coupled ? ptr(ip_pdomain_leak) : nullptr,
                   coupled ? ptr(ip_pdomain_coord) : nullptr};
    for (int k = 0; k < 18; ++k)
        p.arrays[k] = a[k];
    p.p19 = 0;
    p.p20 = coupled ? 1 : 0;
    return p;
}

// The host arrays in the order of the coupling transfers: density, pressure, velocity, eta,
// energy.
CfdCouplingDataParam transfer_param(float* momentum) {
    CfdCouplingDataParam t{};
    t.arrays[0] = cells_of(ip_cfd_densg, 1);
    t.arrays[1] = cells_of(ip_cfd_pres, 1);
    t.arrays[2] = cells_of(ip_cfd_velo, 4);
    t.arrays[3] = cells_of(ip_cfd_eta, 1);
    t.arrays[4] = cells_of(ip_cfd_enrg, 1);
    t.arrays[5] = momentum;
    t.value = 1;
    return t;
}

} // namespace

bool cfd_host_takes_sph() {
    return !host_advance_kept();
}

bool cfd_host_advance(const CfdAdvanceInput& in, CfdAdvanceResult& r) {
    if (host_advance_kept()) return false;
    HostRun& s = state();
    const cfd::GridParams g = cfd_grid_params();
    const bool coupled = cfd_sph_coupling_active();
    if (!s.module || s.cells != g.cell_count) {
        if (coupled) coupling_checks();
        // Without a device of the machine the module lives on one host device.
        int devices = 0;
        if (platform::gpu_runtime().getDeviceCount(devices) != 0 || devices == 0) {
            platform::HostDeviceSetup setup;
            setup.devices.resize(1);
            platform::use_host_devices(setup);
        }
        set_device(0);
        s.module = std::make_unique<CfdModule>(setup_param(coupled), 0, 0, false, "gpu.info");
        s.cells = g.cell_count;
        s.module->allocate();
        // The particle module is made by the particles' first step, after the first advance:
        // the view names the SPH range, and the marking reads the particles' start state until
        // the particle module holds them.
        SphArrayView range;
        if (coupled) {
            range.sph_start = sph_start();
            range.sph_count = static_cast<std::uint64_t>(at(ip_pdomain_idata, 4));
        }
        s.module->uploadInitial(range);
    }
    CfdModule& m = *s.module;
    if (m.sphCouplingEnabled())
        if (ParticlesModule* pm = particle_host_dynamics_module(); pm && pm->allocated())
            m.attachParticleArrays(synced_view(*pm));
    s.advanced = true;
    // The host work between advances (sources, particles, structure coupling) changes the
    // cells: the whole state goes up before the step and comes back after it.
    m.setCouplingData(transfer_param(nullptr));
    m.setCellData(static_cast<const float*>(cells_of(ip_cfd_prop, 13)));
    double E[4] = {0.0, 0.0, 0.0, 0.0};
    double dt = 0.0;
    float O[2] = {0.0f, 0.0f};
    CfdRunParam p{};
    void* a[16] = {ptr(ip_cfd_block),
                   ptr(ip_cfd_ohm),
                   ptr(ip_cfd_eoff),
                   ptr(ip_cfd_tdet),
                   ptr(ip_cfd_densg),
                   ptr(ip_cfd_enrg),
                   ptr(ip_cfd_dbuf),
                   ptr(ip_cfd_ebuf),
                   ptr(ip_cfd_imperm),
                   &E[0],
                   &E[1],
                   &E[2],
                   &E[3],
                   &dt,
                   &O[0],
                   &O[1]};
    for (int k = 0; k < 16; ++k)
        p.arrays[k] = a[k];
    p.p15 = in.dt;
    p.p18 = in.time;
    p.p19 = in.ambient_pressure;
    p.p20 = 0;
    p.p21 = in.share_factor;
    p.p22 = 0.0f;
    m.step(p);
    m.getCouplingData(transfer_param(nullptr));
    m.getCellData(static_cast<float*>(cells_of(ip_cfd_prop, 13)));
    // E1 starts at 0, so it comes back as minus the released energy.
    r.released = -E[0];
    r.boundary = E[1];
    r.internal = E[2];
    r.kinetic = E[3];
    r.dt = dt;
    r.max_sound = O[0];
    r.max_speed = O[1];
    return true;
}

bool cfd_host_sph_coupling() {
    HostRun& s = state();
    if (host_advance_kept() || !s.module || !s.module->sphCouplingEnabled()) return false;
    const std::uint64_t a = sph_start();
    const auto c = static_cast<std::uint64_t>(at(ip_pdomain_idata, 4));
    if (s.force.size() != 4 * (a + c)) s.force.assign(4 * (a + c), 0.0f);
    ParticlesModule* pm = particle_host_dynamics_module();
    if (s.advanced && pm != nullptr && pm->allocated()) {
        s.advanced = false;
        CfdModule& m = *s.module;
        m.attachParticleArrays(synced_view(*pm));
        // The surface after the particle step, which moved the particles.
        if (room(ip_cfd_sph_vec) >= 4 * std::int64_t(a + c))
            pm->getParticleSurface(reinterpret_cast<Float4*>(ptr(ip_cfd_sph_vec)));
        CfdSphCouplingParam p{};
        p.arrays[0] = cells_of(ip_cfd_ebuf, 1);
        p.arrays[1] = room(ip_pdomain_surfpres) >= std::int64_t(a + c)
                          ? static_cast<void*>(ptr(ip_pdomain_surfpres) + a)
                          : nullptr;
        p.arrays[2] = s.force.data();
        p.p4 = static_cast<float>(time_data[kTimeStep]);
        p.p5 = at(ip_cfd_rdata, 24); // the CFD time increment (the coupling's energy factor)
        m.sphCoupling(p);
    }
    // The gas load holds until the next coupling, joining the active particles' forces every
    // cycle.
    const std::int32_t* leak = ptr(ip_pdomain_leak);
    float* f = ptr(ip_pdomain_force);
    for (std::uint64_t i = a; i < a + c; ++i)
        if (leak[i] == 0)
            for (int d = 0; d < 3; ++d)
                f[kParticleForceStride * i + d] += s.force[4 * i + d];
    return true;
}

void cfd_host_advance_reset() {
    state() = HostRun{};
}

} // namespace tervane::gpu
