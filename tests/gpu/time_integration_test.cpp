#include "gpu/time_integration.hpp"

#include "core/gpu_api.hpp"
#include "core/smp.hpp"
#include "gpu/gpu_module_standins.hpp"
#include "gpu/nodal_bodies.hpp"
#include "loads/petrify.hpp"
#include "support/host_devices.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <unistd.h>
#include <vector>

using namespace tervane;
using namespace tervane::gpu;

namespace {

using TimeIntegration = testing_support::HostDevices;

// The host arrays of a small model and the records the solver core would pass.
struct Model {
    std::int32_t n;
    std::vector<double> coord, old, velo, acc, force, eforce, disp, mass, added, vabs;
    std::vector<std::int32_t> free, bc, rigid, symm;
    std::vector<double> planeDir = std::vector<double>(9, 0.0),
                        planePoint = std::vector<double>(9, 0.0);
    std::vector<std::int32_t> icon1, icon2, jcon1;
    std::vector<double> rcon2;
    // The level groups' node lists and their pointers (empty: no constraint lists).
    std::vector<std::int32_t> freeList, nodeList, ptrFree, ptrNode;
    // The petrified-node list (nodes from 1, 0 ends it) and its targets, three per entry; the
    // switch says the host's groups changed (empty: no petrify sets).
    std::vector<std::int32_t> petrifyList;
    std::vector<double> petrifyCoord;
    std::int32_t petrifySwitch = 0;
    double external = 0, damping = 0, capEnergy = 0;
    std::int32_t capHit = 0;

    explicit Model(std::int32_t nodes)
        : n(nodes), coord(3 * n, 0.0), old(3 * n, 0.0), velo(3 * n, 0.0), acc(3 * n, 0.0),
          force(3 * n, 0.0), eforce(3 * n, 0.0), disp(3 * n, 0.0), mass(n, 1.0), added(n, 0.0),
          vabs(n, 0.0), free(n, 0), bc(n, 0), rigid(n, 0), symm(n, 0) {}

    TimeIntegrationSetupParam setup(double cap, std::int32_t groups = 0, std::int32_t plane1 = 0) {
        TimeIntegrationSetupParam r{};
        r.arrays[2] = freeList.empty() ? nullptr : freeList.data();
        r.arrays[3] = nodeList.empty() ? nullptr : nodeList.data();
        r.arrays[4] = rigid.data();
        r.arrays[5] = icon1.empty() ? nullptr : icon1.data();
        r.arrays[6] = icon2.empty() ? nullptr : icon2.data();
        r.arrays[7] = rcon2.empty() ? nullptr : rcon2.data();
        r.arrays[8] = jcon1.empty() ? nullptr : jcon1.data();
        r.arrays[11] = symm.data();
        r.arrays[12] = planeDir.data();
        r.arrays[13] = planePoint.data();
        r.values[0] = n;
        r.values[2] = groups;
        r.values[3] = petrifyList.empty() ? 0 : 1;
        r.values[13] = plane1;
        r.p31 = cap;
        return r;
    }

    // One level group in which every node is free and lists only itself, weight 1: the nodes
    // move as without lists, but through the list launches.
    void selfLists() {
        icon1.clear();
        icon2.clear();
        for (std::int32_t k = 1; k <= n; ++k) {
            icon1.push_back(k);
            icon2.push_back(k);
            freeList.push_back(k);
        }
        icon1.push_back(n + 1);
        rcon2.assign(n, 1.0);
        jcon1.assign(2 * n + 2, 1);
        nodeList.assign(n, 0);
        ptrFree = {1, n + 1};
        ptrNode = {1, 1};
    }
    std::int32_t* pointers(std::vector<std::int32_t>& p) { return p.empty() ? nullptr : p.data(); }

    // One cycle: forces, accelerations, then (after the host's work in between) velocities and
    // coordinates; moved: the host's coordinates-changed switch.
    void cycle(TimeIntegrationModule& m, double cap, double dtPrev, double dt,
               std::int32_t moved = 1, const std::function<void()>& between = {}) {
        TimeIntegrationDataParam d{};
        d.arrays[0] = free.data();
        d.arrays[2] = eforce.data();
        m.uploadForces(d);
        AccelerationParam a{};
        a.arrays[0] = pointers(ptrFree);
        a.arrays[1] = pointers(ptrNode);
        a.arrays[6] = mass.data();
        a.arrays[7] = added.data();
        a.arrays[10] = acc.data();
        a.arrays[11] = force.data();
        m.runAccelerations(a);
        if (between) between();
        TimeIntegrationParam t{};
        t.arrays[0] = &capHit;
        t.arrays[1] = pointers(ptrFree);
        t.arrays[2] = pointers(ptrNode);
        t.arrays[3] = bc.data();
        t.arrays[4] = petrifyList.empty() ? nullptr : petrifyList.data();
        t.arrays[10] = petrifyCoord.empty() ? nullptr : petrifyCoord.data();
        t.p22 = petrifySwitch;
        t.arrays[6] = acc.data();
        t.arrays[7] = velo.data();
        t.arrays[8] = coord.data();
        t.arrays[9] = old.data();
        t.arrays[11] = eforce.data();
        t.arrays[14] = &external;
        t.arrays[15] = &damping;
        t.arrays[16] = &capEnergy;
        t.arrays[17] = vabs.data();
        t.reals[0] = cap;
        t.reals[1] = dtPrev;
        t.reals[2] = dt;
        t.p23 = moved;
        m.runTimeIntegration(t, disp.data());
    }
};

struct Module {
    std::vector<double> nodeBuffer;
    TimeIntegrationModule m;
    Module(const TimeIntegrationSetupParam& r)
        : nodeBuffer(3 * static_cast<std::size_t>(std::max(r.values[0], 0))),
          m(r, 0, 0, "gpu.info") {
        m.allocate();
        m.uploadConstantData(nodeBuffer.data());
    }
};

TEST_F(TimeIntegration, NodeEdgeCasesOnOneHostDevice) {
    Model x(5);
    // 0: held free node: its force starts from 0 and takes only the external force.
    x.free[0] = 1;
    x.force[0] = 5.0;
    x.eforce[0] = 2.0;
    // 1: no mass: the previous acceleration stands.
    x.mass[1] = 0.0;
    x.acc[3] = 7.0;
    x.force[3] = 100.0;
    // 2: every direction fixed; 3: a code outside 0-7 fixes nothing.
    x.bc[2] = 7;
    x.velo[6] = 3.0;
    x.bc[3] = 9;
    x.velo[9] = 1.0;
    x.force[9] = 4.0;
    x.mass[3] = 2.0;
    // 4: faster than the cap.
    x.velo[12] = 30.0;
    x.velo[13] = 40.0;
    x.mass[4] = 2.0;
    const double cap = 10.0, dt = 0.5;
    // The set-up cap is 0 while the cycle caps: the energy array is there all the same.
    Module mod(x.setup(0.0));
    x.cycle(mod.m, cap, dt, dt);

    EXPECT_EQ(x.force[0], 2.0);
    EXPECT_EQ(x.acc[0], 2.0);
    EXPECT_EQ(x.acc[3], 7.0);
    EXPECT_EQ(x.velo[6], 0.0);
    EXPECT_EQ(x.acc[9], 2.0);
    EXPECT_EQ(x.velo[9], 1.0 + 0.5 * 2.0);
    // Without constraint groups every node moves by its own velocity.
    EXPECT_EQ(x.coord[9], (1.0 + 0.5 * 2.0) * dt);
    EXPECT_EQ(x.disp[9], (1.0 + 0.5 * 2.0) * dt);
    EXPECT_EQ(x.coord[6], 0.0);
    EXPECT_EQ(x.capHit, 1);
    EXPECT_DOUBLE_EQ(std::hypot(x.velo[12], x.velo[13]), cap);
    EXPECT_FLOAT_EQ(static_cast<float>(x.capEnergy), 0.5f * 2.0f * (2500.0f - 100.0f));
    // The speed over the step and the work of the external force (node 0 moves by 0.5 * 2 dt).
    EXPECT_DOUBLE_EQ(x.vabs[4], cap);
    EXPECT_FLOAT_EQ(static_cast<float>(x.external), static_cast<float>(2.0 * x.coord[0]));
    EXPECT_GT(x.external, 0.0);
}

TEST_F(TimeIntegration, SymmetryWallAndStepsWithoutWork) {
    Model x(2);
    x.planeDir[0] = 1.0; // plane 1: x = 0
    x.coord[0] = 0.1;
    x.velo[0] = -1.0; // crosses the plane in the step
    x.coord[3] = 0.5;
    x.velo[3] = -1.0; // lands on it exactly: left alone
    x.velo[4] = 2.0;
    Module mod(x.setup(0.0, 0, 1));
    x.cycle(mod.m, 0.0, 0.5, 0.5);
    const double d1 = 0.1 - 0.5;
    EXPECT_DOUBLE_EQ(x.coord[0], d1 - 1.01 * d1);
    EXPECT_EQ(x.velo[0], 0.0);
    EXPECT_EQ(x.coord[3], 0.0);
    EXPECT_EQ(x.velo[3], -1.0);
    EXPECT_EQ(x.velo[4], 2.0);
    EXPECT_EQ(x.capHit, 0); // cap 0: the flag is not touched
    // A step of 0 does no work and keeps the accumulators.
    x.external = 3.0;
    x.eforce[0] = 1.0;
    x.cycle(mod.m, 0.0, 0.5, 0.0);
    EXPECT_EQ(x.external, 3.0);
    EXPECT_EQ(x.capEnergy, 0.0);
}

// On a host device the launches work on the host's arrays, but what the module keeps between
// its calls stays its own: the coordinates (the host's count only when it says it moved nodes)
// and the masses the cap reads (those of the acceleration phase). Both updates: per node, and
// along constraint lists.
TEST_F(TimeIntegration, DeviceStateStaysApartFromTheHost) {
    for (const bool lists : {false, true}) {
        SCOPED_TRACE(lists ? "constraint lists" : "no lists");
        Model x(2);
        if (lists) x.selfLists();
        x.velo[0] = 1.0;
        x.velo[3] = 30.0;
        x.velo[4] = 40.0;
        x.mass[1] = 2.0;
        const double dt = 0.5;
        Module mod(x.setup(10.0, lists ? 1 : 0));
        x.cycle(mod.m, 0.0, dt, dt);
        // The solver's device buffer holds the new coordinates, as every device module reads
        // them.
        EXPECT_EQ(mod.nodeBuffer, x.coord);
        EXPECT_EQ(x.coord[0], 0.5);

        // Host coordinates changed without saying so are not seen: the device's stand and come
        // back. A mass changed after the acceleration phase does not reach the cap's energy.
        x.coord[0] = 100.0;
        x.velo[3] = 30.0;
        x.velo[4] = 40.0;
        x.capEnergy = 0.0;
        x.cycle(mod.m, 10.0, dt, dt, 0, [&] { x.mass[1] = 1000.0; });
        EXPECT_EQ(x.old[0], 0.5);
        EXPECT_EQ(x.coord[0], 1.0);
        EXPECT_EQ(mod.nodeBuffer, x.coord);
        EXPECT_FLOAT_EQ(static_cast<float>(x.capEnergy), 0.5f * 2.0f * (2500.0f - 100.0f));
        // Node 2 moved (30, 40) in the first step and (6, 8), capped, in the second.
        EXPECT_EQ(x.coord[4], dt * 40.0 + dt * 8.0);
    }
}

// Thousands of nodes through every step (held, massless, rigid and fixed nodes, the cap, a
// wall, external forces): each node gets the bits of the per-node bodies taken one node at a
// time, and the same bits on one and on four threads. The host pass cuts the nodes into ranges
// and blocks, and a count that is no multiple of either leaves a short last block.
TEST_F(TimeIntegration, ManyNodesGetTheBitsOfOneNodeAtATime) {
    const std::int32_t n = 9001;
    Model start(n);
    start.planeDir[0] = 1.0; // plane 1: x = 0
    for (std::int32_t k = 0; k < n; ++k) {
        const double s = std::sin(0.37 * k), c = std::cos(0.23 * k);
        double* x = &start.coord[3 * k];
        double* v = &start.velo[3 * k];
        x[0] = 0.05 * s, x[1] = c, x[2] = 0.1 * k;
        // Most nodes cross the wall; some, the last among them, go faster than the cap.
        v[0] = -2.0 * s, v[1] = 3.0 * c, v[2] = k % 97 == 0 || k == n - 1 ? 40.0 : s * c;
        start.force[3 * k] = c, start.force[3 * k + 1] = s, start.force[3 * k + 2] = -s;
        start.eforce[3 * k] = 0.5 + 0.25 * c, start.eforce[3 * k + 2] = s;
        start.acc[3 * k + 1] = 5.0; // stands where the node has no mass
        start.mass[k] = k % 101 == 0 ? 0.0 : 1.0 + 0.5 * (k % 7);
        start.added[k] = k % 101 == 0 ? 0.0 : 0.25 * (k % 3);
        start.bc[k] = k % 10;
        start.free[k] = k % 53 == 0;
        start.rigid[k] = k % 61 == 0;
        start.symm[k] = k % 11 == 0;
    }
    const double cap = 6.0, dtPrev = 0.3, dt = 0.2;

    Model ref = start;
    double capEnergy = 0.0, external = 0.0, externalSize = 0.0;
    bool hit = false;
    for (std::int64_t k = 0; k < n; ++k) {
        nodal::node_force_total(k, ref.free.data(), ref.eforce.data(), nullptr, nullptr, nullptr,
                                ref.force.data());
        nodal::node_acceleration(
            k, ref.force.data(),
            nodal::node_working_mass(k, ref.mass.data(), ref.added.data(), nullptr, 0), nullptr,
            ref.acc.data());
        nodal::node_velocity(k, ref.bc.data(), ref.rigid.data(), ref.acc.data(),
                             0.5 * (dtPrev + dt), ref.velo.data());
        double removed = 0.0;
        if (nodal::node_velocity_cap(k, cap, ref.mass.data(), ref.velo.data(), removed)) {
            hit = true;
            capEnergy += static_cast<float>(removed);
        }
        nodal::node_advance(k, ref.bc.data(), ref.velo.data(), dt, ref.coord.data(), ref.old.data(),
                            ref.disp.data());
        nodal::node_symmetry_wall(k, 0, ref.symm.data(), ref.rigid.data(), ref.planeDir.data(),
                                  ref.planePoint.data(), ref.old.data(), ref.coord.data(),
                                  ref.velo.data());
        ref.vabs[k] = nodal::node_speed(k, ref.coord.data(), ref.old.data(), dt);
        const float work = static_cast<float>(
            nodal::node_external_work(k, ref.coord.data(), ref.old.data(), ref.eforce.data()));
        external += work;
        externalSize += std::abs(work);
    }
    ASSERT_TRUE(hit);

    std::vector<Model> runs;
    for (const std::int32_t threads : {1, 4}) {
        SCOPED_TRACE(threads);
        smp_start(threads);
        Model x = start;
        Module mod(x.setup(0.0, 0, 1));
        x.cycle(mod.m, cap, dtPrev, dt);
        smp_stop();
        EXPECT_EQ(x.force, ref.force);
        EXPECT_EQ(x.acc, ref.acc);
        EXPECT_EQ(x.velo, ref.velo);
        EXPECT_EQ(x.coord, ref.coord);
        EXPECT_EQ(x.old, ref.old);
        EXPECT_EQ(x.disp, ref.disp);
        EXPECT_EQ(x.vabs, ref.vabs);
        EXPECT_EQ(mod.nodeBuffer, ref.coord);
        EXPECT_EQ(x.capHit, 1);
        // The module sums its per-node floats in float.
        EXPECT_NEAR(x.capEnergy, capEnergy, 1e-5 * capEnergy);
        EXPECT_NEAR(x.external, external, 1e-5 * externalSize);
        runs.push_back(x);
    }
    EXPECT_EQ(runs[0].capEnergy, runs[1].capEnergy);
    EXPECT_EQ(runs[0].external, runs[1].external);
}

// Petrified nodes land on their targets after the update, its speeds and works taken before,
// and the device's coordinates with them. The module keeps the list the host sent last (a list
// changed without the switch is not seen) up to its first 0; an entry the rigid motion left
// alone keeps the node's own update. Both updates: per node, and along constraint lists.
TEST_F(TimeIntegration, PetrifiedNodesLandOnTheirTargets) {
    for (const bool lists : {false, true}) {
        SCOPED_TRACE(lists ? "constraint lists" : "no lists");
        Model x(4);
        if (lists) x.selfLists();
        for (std::int32_t k = 0; k < 4; ++k)
            x.velo[3 * k] = 1.0 + k;
        // Node 3 (from 1): the work of its external force over its own move (without mass its
        // velocity stands).
        x.eforce[6] = 2.0;
        x.mass[2] = 0.0;
        x.petrifyList = {3, 1, 0, 4};
        x.petrifyCoord.assign(12, 0.0);
        const double target[3] = {7.0, 8.0, 9.0};
        std::copy(target, target + 3, x.petrifyCoord.begin());
        x.petrifyCoord[3] = kPetrifyNoTarget;
        x.petrifyCoord[9] = 50.0; // after the 0: never read
        x.petrifySwitch = 1;
        const double dt = 0.5;
        Module mod(x.setup(0.0, lists ? 1 : 0));
        x.cycle(mod.m, 0.0, dt, dt);
        EXPECT_EQ(std::vector<double>(x.coord.begin() + 6, x.coord.begin() + 9),
                  std::vector<double>(target, target + 3));
        EXPECT_EQ(x.coord[0], 1.0 * dt);
        EXPECT_EQ(x.coord[9], 4.0 * dt);
        EXPECT_EQ(x.vabs[2], 3.0);
        EXPECT_FLOAT_EQ(static_cast<float>(x.external), static_cast<float>(2.0 * 3.0 * dt));
        EXPECT_EQ(mod.nodeBuffer, x.coord);

        // The switch off: the list sent before stands, its targets are this cycle's.
        x.petrifySwitch = 0;
        x.petrifyList = {2, 0, 0, 0};
        x.petrifyCoord[0] = -1.0;
        x.cycle(mod.m, 0.0, dt, dt);
        EXPECT_EQ(x.coord[6], -1.0);
        EXPECT_EQ(x.coord[3], 2.0 * 2.0 * dt);
        EXPECT_EQ(mod.nodeBuffer, x.coord);

        // Groups gone: a list that starts with 0 holds nobody.
        x.petrifySwitch = 1;
        x.petrifyList = {0, 3, 0, 0};
        x.cycle(mod.m, 0.0, dt, dt);
        EXPECT_EQ(x.coord[6], -1.0 + 3.0 * dt);
        EXPECT_EQ(mod.nodeBuffer, x.coord);
    }
}

// Each per-cycle call page-locks the host arrays it copies on its first call in the process
// only (a second module's arrays stay as they are); the module's page-locked result floats
// live as long as the module.
TEST_F(TimeIntegration, HostArraysArePageLockedOnceAndResultFloatsFreedWithTheModule) {
    TimeIntegrationModule::pinSwitchesReset();
    const std::uint64_t pinned = tracked_bytes(MemoryKind::pinned);
    Model a(5), b(5);
    const auto arrays = [](Model& m) {
        return std::vector<const void*>{m.free.data(),  m.eforce.data(), m.force.data(),
                                        m.acc.data(),   m.mass.data(),   m.added.data(),
                                        m.bc.data(),    m.vabs.data(),   m.velo.data(),
                                        m.coord.data(), m.old.data()};
    };
    {
        Module first(a.setup(0.0));
        EXPECT_GE(tracked_bytes(MemoryKind::pinned), pinned + 3 * sizeof(float));
        a.eforce[0] = 2.0;
        a.cycle(first.m, 0.0, 1e-3, 1e-3);
        for (const void* p : arrays(a))
            EXPECT_TRUE(is_host_registered(p)) << p;
        // Arrays the module never copies are left alone.
        EXPECT_FALSE(is_host_registered(a.disp.data()));
        Module second(b.setup(0.0));
        b.cycle(second.m, 0.0, 1e-3, 1e-3);
        b.cycle(second.m, 0.0, 1e-3, 1e-3);
        for (const void* p : arrays(b))
            EXPECT_FALSE(is_host_registered(p)) << p;
        // The sums come back through the result floats: the work of the one pushed node.
        EXPECT_GT(a.external, 0.0);
    }
    EXPECT_EQ(tracked_bytes(MemoryKind::pinned), pinned);
    TimeIntegrationModule::pinSwitchesReset();
}

TEST_F(TimeIntegration, NoNodesTakeNoMemory) {
    standin_figures_reset();
    Model x(0);
    TimeIntegrationModule m(x.setup(0.0), 0, 0, "gpu.info");
    EXPECT_EQ(m.estimateMemory(), 0);
    const std::uint64_t before = tracked_bytes(MemoryKind::device);
    m.allocate();
    m.uploadConstantData(nullptr);
    x.cycle(m, 1.0, 1.0, 1.0);
    EXPECT_FALSE(m.allocated());
    EXPECT_EQ(tracked_bytes(MemoryKind::device), before);
    // A model of 10^5 nodes needs some MB.
    Model big(100000);
    TimeIntegrationModule b(big.setup(0.0), 0, 0, "gpu.info");
    EXPECT_GT(b.estimateMemory(), 10);
}

TEST_F(TimeIntegration, TargetNamingNoNodeStopsTheRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        std::vector<std::int32_t> targets;
        const char* message;
    } cases[] = {{{1, 0, 3}, "constraint list ip_icon2, entry 2: target node 0"},
                 {{1, 2, 4}, "constraint list ip_icon2, entry 3: target node 4"}};
    for (const auto& c : cases) {
        Model x(3);
        x.icon1 = {1, 2, 3, 4};
        x.icon2 = c.targets;
        x.rcon2 = {1.0, 1.0, 1.0};
        x.jcon1 = std::vector<std::int32_t>(8, 1);
        EXPECT_EXIT(
            {
                std::fflush(stdout);
                ::dup2(2, 1); // the message goes to the console
                Module mod(x.setup(0.0, 1));
            },
            ::testing::ExitedWithCode(1), c.message);
    }
}

} // namespace
