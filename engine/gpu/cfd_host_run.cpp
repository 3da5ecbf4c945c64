#include "gpu/cfd_host_run.hpp"

#include "cfd/cfd_sph_coupling.hpp"
#include "core/gpu_api.hpp"
#include "core/named_arrays.hpp"
#include "gpu/cfd_module.hpp"
#include "platform/gpu_runtime.hpp"

#include <memory>

namespace tervane::gpu {

namespace {

struct HostRun {
    std::unique_ptr<CfdModule> module;
    std::uint64_t cells = 0;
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

CfdSetupParam setup_param() {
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
                   nullptr,
                   nullptr,
                   nullptr};
    for (int k = 0; k < 18; ++k)
        p.arrays[k] = a[k];
    p.p19 = 0;
    p.p20 = 0;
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

bool cfd_host_advance(const CfdAdvanceInput& in, CfdAdvanceResult& r) {
    if (cfd_sph_coupling_active()) return false;
    HostRun& s = state();
    const cfd::GridParams g = cfd_grid_params();
    if (!s.module || s.cells != g.cell_count) {
        // Without a device of the machine the module lives on one host device.
        int devices = 0;
        if (platform::gpu_runtime().getDeviceCount(devices) != 0 || devices == 0) {
            platform::HostDeviceSetup setup;
            setup.devices.resize(1);
            platform::use_host_devices(setup);
        }
        set_device(0);
        s.module = std::make_unique<CfdModule>(setup_param(), 0, 0, false, "gpu.info");
        s.cells = g.cell_count;
        s.module->allocate();
        s.module->attachParticles({});
    }
    CfdModule& m = *s.module;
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

void cfd_host_advance_reset() {
    state() = HostRun{};
}

} // namespace tervane::gpu
