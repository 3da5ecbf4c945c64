// The device form of the CFD advance and of the coupling's key sort, run item by item on the
// host: one launch per cell body with each cell's share of the sums in its own slot, then the
// layer sums, must give the host advance's bits; the cell tables of a stably sorted key array
// must be the host key sort's.
#include "gpu/cfd_cell_items.hpp"

#include "cfd/cfd_advance.hpp"
#include "cfd/cfd_sph_coupling.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

using namespace tervane;
using namespace tervane::gpu;

namespace {

// A closed box of 1 m cells in air with a high-pressure corner, optionally a structure slab
// (covered and structure cells, with the blocked-cell buffers) and a lit explosive cell.
struct Box {
    cfd::GridParams g;
    cfd::GasParams gas;
    std::size_t n;
    std::vector<std::int32_t> block;
    std::vector<float> density, pressure, energy, velo, omega, eoff, tdet, eta, prop, imperm, dbuf,
        ebuf;
    std::vector<float> share[2], w[8], mom, pm, donor;
    std::vector<std::uint16_t> ff;

    Box(int nx, int ny, int nz, bool slab, bool charge) : n(std::size_t(nx) * ny * nz) {
        std::vector<float> rdata(100, 0.0f);
        std::vector<std::int32_t> idata(100, 0);
        idata[1] = nx;
        idata[2] = ny;
        idata[3] = nz;
        for (int k = 10; k < 16; ++k)
            idata[k] = 1;
        idata[34] = 1;
        rdata[0] = 1600.0f;
        rdata[1] = 3.7e11f; // JWL A, B, R1, R2, omega, E
        rdata[2] = 3.2e9f;
        rdata[3] = 4.2f;
        rdata[4] = 0.95f;
        rdata[5] = 0.3f;
        rdata[6] = 7.0e9f;
        rdata[7] = 6900.0f;
        rdata[8] = 1.0e5f;
        rdata[9] = 1.2f;
        rdata[10] = 340.0f;
        rdata[14] = float(nx);
        rdata[15] = float(ny);
        rdata[16] = float(nz);
        g = cfd_grid_record(rdata.data(), idata.data());
        gas = cfd_gas_record(rdata.data());
        block.assign(n, 0);
        for (auto* a : {&density, &pressure, &energy, &omega, &eoff, &tdet, &eta, &imperm, &dbuf,
                        &ebuf})
            a->assign(n, 0.0f);
        velo.assign(4 * n, 0.0f);
        prop.assign(13 * n, 0.0f);
        for (std::size_t c = 0; c < n; ++c) {
            const int i = int(c % nx), j = int(c / nx % ny), k = int(c / nx / ny);
            const bool high = i < nx / 2 && j < (ny + 1) / 2;
            density[c] = 1.2f;
            energy[c] = high ? 2.5e6f : 2.5e5f;
            pressure[c] = 0.4f * energy[c];
            omega[c] = 0.4f;
            tdet[c] = 1.0e20f;
            velo[4 * c] = 0.5f * float(j - k);
            // The slab: a covered layer (2) holding gas and buffered gas, faced by a layer of
            // structure cells (1) on one side and open gas on the other.
            if (slab && i == nx - 3) block[c] = 1;
            if (slab && i == nx - 2) {
                block[c] = 2;
                ebuf[c] = 10.0f * float(j + 1);
                dbuf[c] = 0.01f * float(k + 1);
            }
        }
        if (charge) {
            const std::size_t c = n / 2;
            density[c] = 1600.0f;
            eta[c] = 1.0f;
            tdet[c] = 0.5f; // lit before the step's time
            eoff[c] = 4.0e6f;
            prop[0 * n + c] = 1600.0f;
            prop[1 * n + c] = 1.0e9f;
            for (int q = 0; q < 4; ++q)
                prop[(2 + q) * n + c] = rdata[1 + q];
        }
        ff.assign(18 * n, 0);
        share[0].assign(6 * n, 0.0f);
        share[1].assign(6 * n, 0.0f);
        for (auto& v : w)
            v.assign(n, 0.0f);
        mom.assign(4 * n, 0.0f);
        pm.assign(13 * n, 0.0f);
        donor.assign(cfd::kDonor * n, 0.0f);
    }

    cfd::Cells cells() {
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
        s.face_factor = ff.data();
        s.density_share = share[0].data();
        s.energy_share = share[1].data();
        float** p[] = {&s.boundary_term, &s.next_energy,      &s.next_density,
                       &s.div_v,         &s.int_energy_total, &s.kin_energy_total,
                       &s.mass_omega,    &s.mass_det_energy};
        for (int j = 0; j < 8; ++j)
            *p[j] = w[j].data();
        s.momentum = mom.data();
        s.prop_mass = pm.data();
        s.donor = donor.data();
        return s;
    }
};

// One advance in the device's launches, the cells of each launch taken last to first (a
// device promises no order within a launch).
CfdAdvanceResult item_advance(Box& b, const CfdAdvanceInput& in) {
    std::vector<cfd_items::CellSums> sums(b.n);
    std::vector<cfd::LayerSums> layers(b.g.dims[2]);
    cfd_items::AdvanceArgs a;
    a.g = b.g;
    a.gas = b.gas;
    a.s = b.cells();
    a.in = cfd::StepInput{in.dt, in.time, in.ambient_pressure, in.share_factor};
    a.D = cfd::diffusion_coefficient(b.g, b.gas, a.in, in.coupled);
    a.sums = sums.data();
    a.layers = layers.data();
    const auto nx = std::int32_t(b.g.dims[0]), ny = std::int32_t(b.g.dims[1]),
               nz = std::int32_t(b.g.dims[2]);
    const auto each = [&](auto item) {
        for (std::int32_t k = nz - 1; k >= 0; --k)
            for (std::int32_t j = ny - 1; j >= 0; --j)
                for (std::int32_t i = nx - 1; i >= 0; --i)
                    item(i, j, k);
    };
    using cfd_items::Phase;
    cfd_items::advance_sequence(
        in.buffers,
        [&](Phase p) {
            switch (p) {
#define TERVANE_CASE(P)                                                                            \
    case Phase::P:                                                                                 \
        each([&](int i, int j, int k) { cfd_items::advance_item<Phase::P>(a, i, j, k); });         \
        break;
                TERVANE_CASE(speed)
                TERVANE_CASE(flux)
                TERVANE_CASE(velocity)
                TERVANE_CASE(block_flux)
                TERVANE_CASE(block_gather)
                TERVANE_CASE(block_empty)
                TERVANE_CASE(density_energy)
                TERVANE_CASE(mass_weight)
                TERVANE_CASE(advection1)
                TERVANE_CASE(advection2)
                TERVANE_CASE(advection3)
                TERVANE_CASE(diffusion)
                TERVANE_CASE(next_pair)
#undef TERVANE_CASE
            }
        },
        [&] {
            for (std::int32_t k = nz - 1; k >= 0; --k)
                cfd_items::layer_item(a, k);
        });
    return cfd_advance_totals(b.g, layers.data());
}

template <class T> bool same(const std::vector<T>& x, const std::vector<T>& y) {
    return x.size() == y.size() && std::memcmp(x.data(), y.data(), sizeof(T) * x.size()) == 0;
}

struct Case {
    const char* name;
    int nx, ny, nz;
    bool slab, charge, coupled;
};

TEST(CfdCellItems, DeviceLaunchesGiveTheHostAdvanceBits) {
    const Case cases[] = {
        {"tube", 12, 1, 1, false, false, false},
        {"box with a slab and its buffers", 7, 5, 4, true, false, true},
        {"lit charge", 6, 6, 5, false, true, false},
        // More rows than the host takes in one block, so that layers are visited block by block.
        {"lit charge in a tall box", 5, 19, 4, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Box dev(c.nx, c.ny, c.nz, c.slab, c.charge), host(c.nx, c.ny, c.nz, c.slab, c.charge);
        std::vector<cfd::LayerSums> layers(host.g.dims[2]);
        CfdAdvanceInput in;
        in.dt = 1.0e-4f;
        in.time = 1.0f;
        in.ambient_pressure = 1.0e5f;
        in.buffers = c.slab;
        in.coupled = c.coupled;
        double released = 0.0;
        for (int step = 0; step < 12; ++step) {
            const CfdAdvanceResult r = cfd_advance_cells(host.g, host.gas, host.cells(),
                                                         layers.data(), in);
            const CfdAdvanceResult d = item_advance(dev, in);
            EXPECT_EQ(d.released, r.released);
            EXPECT_EQ(d.boundary, r.boundary);
            EXPECT_EQ(d.internal, r.internal);
            EXPECT_EQ(d.kinetic, r.kinetic);
            EXPECT_EQ(d.dt, r.dt);
            EXPECT_EQ(d.max_sound, r.max_sound);
            EXPECT_EQ(d.max_speed, r.max_speed);
            released += r.released;
            in.dt = static_cast<float>(std::min(r.dt, 1.0e-4));
        }
        EXPECT_TRUE(same(dev.density, host.density));
        EXPECT_TRUE(same(dev.energy, host.energy));
        EXPECT_TRUE(same(dev.pressure, host.pressure));
        EXPECT_TRUE(same(dev.velo, host.velo));
        EXPECT_TRUE(same(dev.prop, host.prop));
        EXPECT_TRUE(same(dev.tdet, host.tdet));
        EXPECT_TRUE(same(dev.ebuf, host.ebuf));
        EXPECT_TRUE(same(dev.dbuf, host.dbuf));
        // The cases do what they are for: the gas moves, the charge releases its energy.
        float speed = 0.0f;
        for (const float v : host.velo)
            speed = std::max(speed, std::fabs(v));
        EXPECT_GT(speed, 1.0f);
        if (c.charge) {
            EXPECT_GT(released, 0.0);
        }
        if (c.slab) {
            const Box start(c.nx, c.ny, c.nz, c.slab, c.charge);
            EXPECT_FALSE(same(host.ebuf, start.ebuf) && same(host.dbuf, start.dbuf));
        }
    }
}

// Particles of two sizes over a grid with random pressures and blocks, eight floats of position
// and velocity each as in the host domain arrays.
struct Cloud {
    std::vector<std::int32_t> status, type;
    std::vector<float> pos, vel, mass, normal, force, pressure, power, weight, correction;
    std::vector<std::uint32_t> key, value;
    explicit Cloud(int n, std::mt19937& rng) {
        std::uniform_real_distribution<float> u(0.0f, 2.0f), w(-1.0f, 1.0f);
        for (int i = 0; i < n; ++i) {
            float d[3] = {w(rng), w(rng), w(rng)};
            const float l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) + 1e-6f;
            status.push_back(rng() % 10 == 0 ? 1 : 0);
            type.push_back(rng() % 12 == 0 ? 0 : 1);
            pos.insert(pos.end(), {u(rng), u(rng), u(rng), i % 3 == 0 ? 0.125f : 0.1f, 0, 0, 0, 0});
            vel.insert(vel.end(), {w(rng), w(rng), w(rng), 0, 0, 0, 0, 0});
            mass.push_back(0.01f);
            // Surface values from 0.5 to 2.75: some never couple, some never smooth.
            normal.insert(normal.end(), {d[0] / l, d[1] / l, d[2] / l, 0.5f + 0.75f * u(rng)});
            force.insert(force.end(), {7, 7, 7, 7});
            pressure.push_back(7);
            power.push_back(7);
            weight.push_back(3);
            correction.insert(correction.end(), {3, 3, 3, 3});
            key.push_back(0);
            value.push_back(0);
        }
    }
    cfd::SphCouplingView view() {
        cfd::SphCouplingView v;
        v.n = static_cast<std::uint32_t>(status.size());
        v.status = status.data();
        v.interaction_type = type.data();
        v.pos = pos.data();
        v.pos_stride = 8;
        v.vel = vel.data();
        v.vel_stride = 8;
        v.mass = mass.data();
        v.normal = normal.data();
        v.coupling_force = force.data();
        v.coupling_pressure = pressure.data();
        v.coupling_power = power.data();
        v.cell_key = key.data();
        v.particle_value = value.data();
        v.weight_sum = weight.data();
        v.force_correction = correction.data();
        return v;
    }
};

// The device's sort of (key, value) pairs, stable by key, written back over the view's arrays
// as a sort whose result lands in the first buffers leaves it; then the cell tables from the
// sorted keys, one item per slot (last to first).
void device_sort(const cfd::SphCouplingView& v, std::vector<std::uint32_t>& start,
                 std::vector<std::uint32_t>& end) {
    std::vector<std::uint32_t> slot(v.n);
    std::iota(slot.begin(), slot.end(), 0u);
    std::stable_sort(slot.begin(), slot.end(), [&](std::uint32_t x, std::uint32_t y) {
        return v.cell_key[x] < v.cell_key[y];
    });
    std::vector<std::uint32_t> k(v.n), val(v.n);
    for (std::uint32_t s = 0; s < v.n; ++s) {
        k[s] = v.cell_key[slot[s]];
        val[s] = v.particle_value[slot[s]];
    }
    std::copy(k.begin(), k.end(), v.cell_key);
    std::copy(val.begin(), val.end(), v.particle_value);
    std::fill(start.begin(), start.end(), 0u);
    std::fill(end.begin(), end.end(), 0u);
    for (std::uint32_t s = v.n; s-- > 0;)
        cfd_items::cell_table_item(s, v.cell_key, v.n, start.data(), end.data());
}

// The module's device coupling pass, item by item, against the host pass: the force
// coupling with the work summed into the cells, then the smoothing on the coarse grid.
TEST(CfdCellItems, DeviceCouplingPassGivesTheHostPassBits) {
    cfd::GridParams g;
    for (int a = 0; a < 3; ++a) {
        g.dims[a] = 8;
        g.cell_size[a] = 0.25f;
        g.box_max[a] = 2.0f;
    }
    g.cell_count = 512;
    const cfd::GridParams q = cfd::coupling_grid(g, 0.25f).grid;
    ASSERT_LT(q.dims[0], g.dims[0]); // a coarser smoothing grid
    std::mt19937 rng(5);
    std::vector<float> pressure(g.cell_count);
    std::vector<std::int32_t> block(g.cell_count);
    for (std::size_t c = 0; c < pressure.size(); ++c) {
        pressure[c] = 1.0e5f * (1.0f + float(rng() % 1000) / 250.0f);
        block[c] = static_cast<std::int32_t>(rng() % 5 == 0 ? 2 : rng() % 3 == 0);
    }
    const Cloud base(1500, rng);
    Cloud host = base, dev = base;
    std::vector<float> ebuf_host(g.cell_count, 1.0f), ebuf_dev(g.cell_count, 1.0f);

    cfd::CouplingPass c;
    c.grid = &g;
    c.coarse = &q;
    c.pressure = pressure.data();
    c.block = block.data();
    c.ebuf = ebuf_host.data();
    c.energy_factor = 1.0e-5f;
    c.dt = 1.0e-6f;
    cfd::KeySort sort;
    cfd::sph_coupling_pass(c, host.view(), sort);

    const cfd::SphCouplingView v = dev.view();
    const std::uint32_t Q = q.dims[0] * q.dims[1] * q.dims[2];
    std::vector<std::uint32_t> start(g.cell_count + 2), end(g.cell_count + 2);
    const float volume = g.cell_size[0] * g.cell_size[1] * g.cell_size[2];
    for (std::uint32_t i = v.n; i-- > 0;)
        cfd_items::coupling_item(g, v, i, pressure.data(), block.data(), volume, c.energy_factor);
    device_sort(v, start, end);
    for (std::uint32_t t = 0; t < g.cell_count; ++t)
        cfd::kernel_sum_key_value(t, start.data(), end.data(), v.particle_value, v.coupling_power,
                                  ebuf_dev.data());
    for (std::uint32_t i = v.n; i-- > 0;)
        cfd_items::smoothing_hash_item(q, v, i);
    device_sort(v, start, end);
    for (std::uint32_t i = v.n; i-- > 0;)
        cfd::kernel_cfd_sph_smooth_force<0>(q, v, i, v.particle_value, start.data(), end.data(),
                                            cfd::kSupportFactor, cfd::kMinSurfaceValue, c.dt);
    for (std::uint32_t i = v.n; i-- > 0;)
        cfd::kernel_cfd_sph_smooth_force<1>(q, v, i, v.particle_value, start.data(), end.data(),
                                            cfd::kSupportFactor, cfd::kMinSurfaceValue, c.dt);
    for (std::uint32_t i = v.n; i-- > 0;)
        cfd_items::add_correction_item(v, i);
    ASSERT_LE(Q + 2, start.size());

    EXPECT_TRUE(same(ebuf_dev, ebuf_host));
    EXPECT_TRUE(same(dev.force, host.force));
    EXPECT_TRUE(same(dev.pressure, host.pressure));
    EXPECT_TRUE(same(dev.power, host.power));
    EXPECT_TRUE(same(dev.weight, host.weight));
    EXPECT_TRUE(same(dev.correction, host.correction));
    // The pass did its work: gas work into the cells, smoothing corrections on the forces.
    double moved = 0.0, corrected = 0.0;
    for (std::size_t k = 0; k < ebuf_host.size(); ++k)
        moved += std::fabs(ebuf_host[k] - 1.0f);
    for (const float x : host.correction)
        corrected += std::fabs(x);
    EXPECT_GT(moved, 0.0);
    EXPECT_GT(corrected, 0.0);
}

// The host key sort's tables against the device's: a stable sort of (key, index), then one
// item per slot.
TEST(CfdCellItems, CellTablesOfSortedKeysAreTheHostKeySorts) {
    std::mt19937 rng(7);
    struct KeysCase {
        const char* name;
        std::vector<std::uint32_t> keys;
        std::uint32_t cells;
    };
    std::vector<std::uint32_t> spread(400);
    for (auto& k : spread)
        k = rng() % 30; // cells 0..29 of 40: some never hit
    spread[3] = 41;     // the uncoupled key, cells + 1
    KeysCase cases[] = {
        {"spread with empty cells", spread, 40},
        {"one particle", {5}, 8},
        {"all in one cell", std::vector<std::uint32_t>(17, 0), 4},
        {"all uncoupled", std::vector<std::uint32_t>(9, 5), 4},
    };
    for (const KeysCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto n = static_cast<std::uint32_t>(c.keys.size());
        cfd::KeySort host;
        host.run(c.keys.data(), n, c.cells);

        std::vector<std::uint32_t> order(n);
        std::iota(order.begin(), order.end(), 0u);
        std::stable_sort(order.begin(), order.end(),
                         [&](std::uint32_t x, std::uint32_t y) { return c.keys[x] < c.keys[y]; });
        std::vector<std::uint32_t> sorted(n);
        for (std::uint32_t s = 0; s < n; ++s)
            sorted[s] = c.keys[order[s]];
        std::vector<std::uint32_t> start(c.cells + 2, 0), end(c.cells + 2, 0);
        for (std::uint32_t s = n; s-- > 0;)
            cfd_items::cell_table_item(s, sorted.data(), n, start.data(), end.data());

        EXPECT_EQ(order, host.sorted_value);
        EXPECT_EQ(start, host.cell_start);
        EXPECT_EQ(end, host.cell_end);
        // The segment sums over either table set agree (a cell's values in slot order).
        std::vector<float> value(n), acc_host(c.cells + 2, 0.0f), acc_dev(c.cells + 2, 0.0f);
        for (std::uint32_t i = 0; i < n; ++i)
            value[i] = 0.1f * float(i + 1);
        for (std::uint32_t t = 0; t < c.cells + 2; ++t) {
            cfd::kernel_sum_key_value(t, host.cell_start.data(), host.cell_end.data(),
                                      host.sorted_value.data(), value.data(), acc_host.data());
            cfd::kernel_sum_key_value(t, start.data(), end.data(), order.data(), value.data(),
                                      acc_dev.data());
        }
        EXPECT_EQ(acc_dev, acc_host);
        EXPECT_GT(std::accumulate(acc_dev.begin(), acc_dev.end(), 0.0f), 0.0f);
    }
}

} // namespace
