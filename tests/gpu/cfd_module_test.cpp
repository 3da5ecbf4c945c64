// The CFD module on a host device against the host advance: a pressure step in a closed tube
// stepped both ways gives the same bits, a second module steps with its own records, the
// coupling grid entries of the parameter blocks, the cell-data transfers, and a coupled step and
// SPH coupling against the host bodies.
#include "gpu/cfd_module.hpp"

#include "cfd/cfd_advance.hpp"
#include "support/host_devices.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace tervane;
using namespace tervane::gpu;

namespace {

// The domain's named arrays of an nx x 1 x 1 tube of 1 m cells, closed, in air at 1e5 Pa with
// the first half at 1e6 Pa.
struct Domain {
    std::vector<float> rdata = std::vector<float>(100, 0.0f);
    std::vector<std::int32_t> idata = std::vector<std::int32_t>(100, 0);
    std::vector<std::int32_t> block;
    std::vector<float> density, pressure, energy, prop, omega, eoff, tdet, eta, velo, dbuf, ebuf,
        imperm;
    std::size_t n;
    explicit Domain(int nx, float high = 2.5e6f, int ny = 1, int nz = 1)
        : n(static_cast<std::size_t>(nx * ny * nz)) {
        idata[1] = nx;
        idata[2] = ny;
        idata[3] = nz;
        for (int w = 10; w < 16; ++w)
            idata[w] = 1;
        idata[34] = 1;
        rdata[0] = 1600.0f; // explosive density
        rdata[8] = 1.0e5f;  // ambient pressure
        rdata[9] = 1.2f;
        rdata[10] = 340.0f;
        rdata[14] = static_cast<float>(nx);
        rdata[15] = static_cast<float>(ny);
        rdata[16] = static_cast<float>(nz);
        block.assign(n, 0);
        for (auto* a :
             {&density, &pressure, &energy, &omega, &eoff, &tdet, &eta, &dbuf, &ebuf, &imperm})
            a->assign(n, 0.0f);
        prop.assign(13 * n, 0.0f);
        velo.assign(4 * n, 0.0f);
        for (std::size_t c = 0; c < n; ++c) {
            density[c] = 1.2f;
            energy[c] = static_cast<int>(c % static_cast<std::size_t>(nx)) < nx / 2 ? high : 2.5e5f;
            pressure[c] = 0.4f * energy[c];
            omega[c] = 0.4f;
            tdet[c] = 1.0e20f;
        }
    }
    CfdSetupParam setup() {
        CfdSetupParam p{};
        void* a[18] = {rdata.data(),  idata.data(), block.data(), density.data(), pressure.data(),
                       energy.data(), prop.data(),  omega.data(), eoff.data(),    tdet.data(),
                       eta.data(),    velo.data(),  dbuf.data(),  ebuf.data(),    imperm.data(),
                       nullptr,       nullptr,      nullptr};
        std::memcpy(p.arrays, a, sizeof a);
        return p;
    }
    CfdCouplingDataParam transfer(float* momentum = nullptr) {
        CfdCouplingDataParam t{};
        t.arrays[0] = density.data();
        t.arrays[1] = pressure.data();
        t.arrays[2] = velo.data();
        t.arrays[3] = eta.data();
        t.arrays[4] = energy.data();
        t.arrays[5] = momentum;
        t.value = 1;
        return t;
    }
    // The host advance over these arrays with work arrays of its own.
    struct Work {
        std::vector<float> share[2], w[8], mom, pm, donor;
        std::vector<std::uint16_t> ff;
        std::vector<cfd::LayerSums> layers;
    };
    CfdAdvanceResult host_advance(Work& k, float dt, bool coupled = false) {
        const cfd::GridParams g = cfd_grid_record(rdata.data(), idata.data());
        if (k.ff.empty()) {
            k.ff.assign(18 * n, 0);
            k.share[0].assign(6 * n, 0.0f);
            k.share[1].assign(6 * n, 0.0f);
            for (auto& v : k.w)
                v.assign(n, 0.0f);
            k.mom.assign(4 * n, 0.0f);
            k.pm.assign(13 * n, 0.0f);
            k.donor.assign(cfd::kDonor * n, 0.0f);
            k.layers.resize(static_cast<std::size_t>(idata[3]));
        }
        cfd::Cells s;
        s.block = block.data();
        s.density = density.data();
        s.energy = energy.data();
        s.pressure = pressure.data();
        s.velocity = velo.data();
        s.omega = omega.data();
        s.det_energy = eoff.data();
        s.light_time = tdet.data();
        s.eta = eta.data();
        s.prop = prop.data();
        s.imperm = imperm.data();
        s.dbuf = dbuf.data();
        s.ebuf = ebuf.data();
        s.face_factor = k.ff.data();
        s.density_share = k.share[0].data();
        s.energy_share = k.share[1].data();
        float** w[] = {&s.boundary_term, &s.next_energy,      &s.next_density,
                       &s.div_v,         &s.int_energy_total, &s.kin_energy_total,
                       &s.mass_omega,    &s.mass_det_energy};
        for (int j = 0; j < 8; ++j)
            *w[j] = k.w[j].data();
        s.momentum = k.mom.data();
        s.prop_mass = k.pm.data();
        s.donor = k.donor.data();
        CfdAdvanceInput in;
        in.dt = dt;
        in.time = 1.0f;
        in.ambient_pressure = 1.0e5f;
        in.buffers = idata[6] > 0 && idata[7] == 1;
        in.coupled = coupled;
        return cfd_advance_cells(g, cfd_gas_record(rdata.data()), s, k.layers.data(), in);
    }
};

struct StepOut {
    double E[4] = {0, 0, 0, 0}, dt = 0;
    float O[2] = {0, 0};
};

StepOut module_step(CfdModule& m, Domain& d, float dt, std::int32_t mode) {
    StepOut o;
    CfdRunParam p{};
    void* a[16] = {d.block.data(),   d.omega.data(),  d.eoff.data(), d.tdet.data(),
                   d.density.data(), d.energy.data(), d.dbuf.data(), d.ebuf.data(),
                   d.imperm.data(),  &o.E[0],         &o.E[1],       &o.E[2],
                   &o.E[3],          &o.dt,           &o.O[0],       &o.O[1]};
    std::memcpy(p.arrays, a, sizeof a);
    p.p15 = dt;
    p.p18 = 1.0f;
    p.p19 = 1.0e5f;
    p.p20 = mode;
    p.p21 = 1.0f;
    m.step(p);
    return o;
}

bool same(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), 4 * a.size()) == 0;
}

class CfdModuleTest : public testing_support::HostDevices {};

TEST_F(CfdModuleTest, StepsGiveTheHostAdvanceBits) {
    // Two models one after the other, as in one process: each module steps with its own grid
    // and gas records.
    for (const float high : {2.5e6f, 1.0e6f}) {
        Domain dev(12, high), host(12, high);
        CfdModule m(dev.setup(), 0, 0, false, "gpu.info");
        EXPECT_GT(m.estimateMemory(), 0);
        m.allocate();
        ASSERT_TRUE(m.allocated());
        m.uploadInitial(SphArrayView{});
        EXPECT_FALSE(m.sphCouplingEnabled());
        // The pressure is not part of the initial upload.
        m.setCouplingData(dev.transfer());
        Domain::Work work;
        for (int k = 0; k < 25; ++k) {
            // Odd and even step counts alike read the current state.
            const StepOut o = module_step(m, dev, 2.0e-4f, k % 3 == 0 ? 0 : 2);
            m.getCouplingData(dev.transfer());
            m.getCellData(dev.prop.data());
            const CfdAdvanceResult r = host.host_advance(work, 2.0e-4f);
            EXPECT_EQ(o.E[0], -r.released);
            EXPECT_EQ(o.E[2], r.internal);
            EXPECT_EQ(o.E[3], r.kinetic);
            EXPECT_EQ(o.dt, r.dt);
            EXPECT_EQ(o.O[0], r.max_sound);
        }
        EXPECT_TRUE(same(dev.density, host.density));
        EXPECT_TRUE(same(dev.energy, host.energy));
        EXPECT_TRUE(same(dev.velo, host.velo));
        EXPECT_TRUE(same(dev.prop, host.prop));
        EXPECT_TRUE(same(dev.tdet, host.tdet));
        EXPECT_GT(host.velo[4 * 6], 0.0f); // the step has moved the gas
        m.release();
        EXPECT_FALSE(m.allocated());
    }
    EXPECT_EQ(tracked_bytes(MemoryKind::device), 0u);
}

TEST_F(CfdModuleTest, ModeOneHandsTheStateBackAndMomentumIsSummed) {
    Domain d(8);
    CfdModule m(d.setup(), 0, 0, false, "gpu.info");
    m.allocate();
    m.uploadInitial(SphArrayView{});
    m.setCouplingData(d.transfer());
    const std::vector<float> zeros(8, -1.0f);
    d.density = zeros;
    module_step(m, d, 2.0e-4f, 2); // mode 2: the host state stays as it is
    EXPECT_TRUE(same(d.density, zeros));
    module_step(m, d, 2.0e-4f, 1);
    EXPECT_FALSE(same(d.density, zeros));
    float momentum[4] = {-1, -1, -1, -1};
    m.getCouplingData(d.transfer(momentum));
    EXPECT_GT(momentum[0], 0.0f);
    EXPECT_EQ(momentum[1], 0.0f);
}

TEST_F(CfdModuleTest, CellDataTransfers) {
    Domain d(4);
    for (std::size_t k = 0; k < d.prop.size(); ++k)
        d.prop[k] = static_cast<float>(k);
    CfdModule m(d.setup(), 0, 0, false, "gpu.info");
    m.allocate();
    m.uploadInitial(SphArrayView{});
    std::vector<float> out(d.prop.size(), 0.0f);
    m.getCellData(out.data());
    EXPECT_TRUE(same(out, d.prop));
    m.setCellData(nullptr); // changes nothing
    std::fill(out.begin(), out.end(), 0.0f);
    m.getCellData(out.data());
    EXPECT_TRUE(same(out, d.prop));
    std::vector<float> other(d.prop.size(), 3.0f);
    m.setCellData(other.data());
    m.getCellData(out.data());
    EXPECT_TRUE(same(out, other));
    // Only the pressure address set: only the pressure goes up.
    CfdCouplingDataParam t{};
    std::vector<float> p(4, 7.0f);
    t.arrays[1] = p.data();
    m.setCouplingData(t);
    Domain back(4);
    m.getCouplingData(back.transfer());
    EXPECT_TRUE(same(back.pressure, p));
    EXPECT_TRUE(same(back.density, d.density));
}

TEST_F(CfdModuleTest, CouplingGridEntries) {
    struct Case {
        float S;
        std::int32_t n;
        float d;
    };
    for (const Case& c : {Case{0.0f, -5, -5.0f}, Case{1.0f, 5, 2.0f}, Case{0.25f, 10, 1.0f}}) {
        Domain dom(10);
        dom.idata[2] = dom.idata[3] = 10;
        dom.rdata[15] = dom.rdata[16] = 10.0f;
        dom.rdata[69] = c.S;
        for (int a = 0; a < 3; ++a) {
            dom.idata[70 + a] = -5;
            dom.rdata[70 + a] = -5.0f;
        }
        CfdModule m(dom.setup(), 0, 0, false, "gpu.info");
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(dom.idata[70 + a], c.n) << c.S;
            EXPECT_EQ(dom.rdata[70 + a], c.d) << c.S;
        }
        EXPECT_EQ(m.couplingGrid().dims[0], c.S == 0.0f ? 10u : static_cast<std::uint32_t>(c.n));
    }
}

// A plate of 32 SPH particles across an 8 x 4 x 4 box, two layers facing -x and +x, behind two
// other particles (the SPH range starts at 2). One particle is inactive and one has a surface
// value past the coupling's limit.
struct Plate {
    static constexpr std::size_t a = 2, c = 32;
    std::vector<std::int32_t> type = std::vector<std::int32_t>(a + c, 1),
                              leak = std::vector<std::int32_t>(a + c, 0);
    std::vector<float> coord = std::vector<float>(8 * (a + c), 0.0f);
    // The particle module's arrays (the SPH range).
    std::vector<std::uint32_t> flags = std::vector<std::uint32_t>(c, 0u), keys, values;
    std::vector<Float4> pos = std::vector<Float4>(c), vel = std::vector<Float4>(c),
                        force = std::vector<Float4>(c);
    std::vector<float> counters = std::vector<float>(c, 0.0f), surface;
    std::uint32_t* buffers[2]{};
    bool allocated = true;
    Plate() : keys(c, 0u), values(c, 0u), surface(4 * c, 0.0f) {
        for (std::size_t i = 0; i < c; ++i) {
            const bool front = i < 16;
            const float x = front ? 3.25f : 3.75f;
            const float y = 0.5f + static_cast<float>(i % 4), z = 0.5f + static_cast<float>(i / 4 % 4);
            pos[i] = {x, y, z, 0.5f};
            vel[i] = {0.1f * static_cast<float>(i % 3) + 2.0f, 0.05f * static_cast<float>(i % 5),
                      0.0f, 1.0f + 0.01f * static_cast<float>(i)};
            float* q = &surface[4 * i];
            q[0] = front ? -1.0f : 1.0f;
            q[3] = 1.0f;
            float* h = &coord[8 * (a + i)];
            h[0] = x, h[1] = y, h[2] = z, h[3] = 0.5f;
        }
        flags[5] = 1;
        leak[a + 5] = 1;
        surface[4 * 9 + 3] = 2.6f;
        buffers[0] = keys.data();
        buffers[1] = values.data();
    }
    SphArrayView view(bool held) {
        SphArrayView v;
        v.sph_start = a;
        v.sph_count = c;
        if (!held) return v;
        v.state_flags = flags.data();
        v.hash_keys = &buffers[0];
        v.hash_values = &buffers[1];
        v.positions = pos.data();
        v.host_forces = force.data();
        v.velocities = vel.data();
        v.coupling = counters.data();
        v.surface = surface.data();
        v.allocated = &allocated;
        return v;
    }
};

TEST_F(CfdModuleTest, CoupledStepAndCouplingGiveTheHostBodiesBits) {
    Domain dev(8, 2.5e6f, 4, 4), host(8, 2.5e6f, 4, 4);
    for (Domain* d : {&dev, &host}) {
        d->idata[6] = d->idata[7] = 1; // blocked-cell buffers
        d->rdata[69] = 1.0f;           // coupling grid of 4 x 2 x 2 cells
        for (std::size_t k = 0; k < d->n; ++k)
            d->pressure[k] += 100.0f * static_cast<float>(k);
    }
    Plate plate;
    CfdSetupParam rec = dev.setup();
    rec.arrays[15] = plate.type.data();
    rec.arrays[16] = plate.leak.data();
    rec.arrays[17] = plate.coord.data();
    rec.p20 = 1;
    CfdModule m(rec, 0, 0, false, "gpu.info");
    m.allocate();
    // The particle module does not hold the particles yet: the first marking reads their start
    // state.
    m.uploadInitial(plate.view(false));
    ASSERT_TRUE(m.sphCouplingEnabled());
    m.setCouplingData(dev.transfer());
    const std::vector<std::int32_t> structure = dev.block;
    module_step(m, dev, 2.0e-4f, 0);
    m.getCouplingData(dev.transfer());
    EXPECT_EQ(dev.block, structure); // the marks stay on the module's copy
    m.attachParticleArrays(plate.view(true));
    std::vector<float> surfpres(Plate::c, -1.0f), force(4 * (Plate::a + Plate::c), 0.0f);
    CfdSphCouplingParam cp{};
    cp.arrays[0] = dev.ebuf.data();
    cp.arrays[1] = surfpres.data();
    cp.arrays[2] = force.data();
    cp.p4 = 1.0e-6f;
    cp.p5 = 2.0e-4f;
    m.sphCoupling(cp);

    // The host bodies over the same particles.
    const cfd::GridParams g = cfd_grid_record(host.rdata.data(), host.idata.data());
    std::vector<std::int32_t> status(Plate::c), type(Plate::c, 1);
    for (std::size_t i = 0; i < Plate::c; ++i)
        status[i] = static_cast<std::int32_t>(plate.flags[i]);
    std::vector<float> fo(4 * Plate::c), pr(Plate::c), pw(Plate::c), ws(Plate::c),
        fc(4 * Plate::c);
    std::vector<std::uint32_t> key(Plate::c), value(Plate::c);
    cfd::SphCouplingView v;
    v.n = Plate::c;
    v.status = status.data();
    v.interaction_type = type.data();
    v.pos = &plate.pos[0].x;
    v.vel = &plate.vel[0].x;
    v.mass = &plate.vel[0].w;
    v.mass_stride = 4;
    v.normal = plate.surface.data();
    v.coupling_force = fo.data();
    v.coupling_pressure = pr.data();
    v.coupling_power = pw.data();
    v.cell_key = key.data();
    v.particle_value = value.data();
    v.weight_sum = ws.data();
    v.force_correction = fc.data();
    cfd::sph_mark_cells(g, v, host.block.data());
    Domain::Work work;
    host.host_advance(work, 2.0e-4f, true);
    const cfd::GridParams coarse = cfd::coupling_grid(g, 1.0f).grid;
    cfd::CouplingPass pass;
    pass.grid = &g;
    pass.coarse = &coarse;
    pass.pressure = host.pressure.data();
    pass.block = host.block.data();
    pass.ebuf = host.ebuf.data();
    pass.energy_factor = 2.0e-4f;
    pass.dt = 1.0e-6f;
    cfd::KeySort sort;
    cfd::sph_coupling_pass(pass, v, sort);

    EXPECT_TRUE(same(dev.density, host.density));
    EXPECT_TRUE(same(dev.energy, host.energy));
    EXPECT_TRUE(same(dev.ebuf, host.ebuf));
    EXPECT_TRUE(same(surfpres, pr));
    EXPECT_TRUE(same(std::vector<float>(force.begin() + 4 * Plate::a, force.end()), fo));
    EXPECT_TRUE(std::all_of(force.begin(), force.begin() + 4 * Plate::a,
                            [](float f) { return f == 0.0f; }));
    // The gas pushed the front layer along +x and did work on the cells it faces.
    EXPECT_GT(force[4 * Plate::a], 0.0f);
    EXPECT_EQ(force[4 * (Plate::a + 5)], 0.0f); // inactive
    EXPECT_GT(surfpres[0], 0.0f);
    EXPECT_EQ(surfpres[9], 0.0f); // surface value 2.6: not coupled (the smoothing may still load it)
    EXPECT_TRUE(std::any_of(dev.ebuf.begin(), dev.ebuf.end(), [](float e) { return e != 0.0f; }));

    // Work the host adds to a cell's buffer between the coupling and the next step (the
    // structure's share) reaches the gas there too.
    dev.ebuf[2] += 5.0e4f;
    host.ebuf[2] += 5.0e4f;
    module_step(m, dev, 2.0e-4f, 0);
    m.getCouplingData(dev.transfer());
    host.block = structure;
    cfd::sph_mark_cells(g, v, host.block.data());
    host.host_advance(work, 2.0e-4f, true);
    EXPECT_TRUE(same(dev.energy, host.energy));
    EXPECT_TRUE(same(dev.ebuf, host.ebuf));
    m.release();
    EXPECT_EQ(tracked_bytes(MemoryKind::device), 0u);

    // No SPH particles handed over: the switch alone does not couple.
    CfdModule none(rec, 0, 0, false, "gpu.info");
    none.allocate();
    none.uploadInitial(SphArrayView{});
    EXPECT_FALSE(none.sphCouplingEnabled());
}

TEST_F(CfdModuleTest, EmptyRecordHoldsNothing) {
    CfdModule m(CfdSetupParam{}, 0, 0, false, "gpu.info");
    EXPECT_EQ(m.estimateMemory(), 0);
    m.allocate();
    EXPECT_FALSE(m.allocated());
    EXPECT_FALSE(m.coupledWithParticles());
    EXPECT_EQ(tracked_bytes(MemoryKind::device), 0u);
}

} // namespace
