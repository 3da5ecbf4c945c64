// The cycle phase of prescribed motion on entries laid out by hand: what each kind of entry
// does to a node's velocity and acceleration, in global, cylindrical and Cartesian frames, the
// reactions it books, and the symmetry planes applied after the entries.
#include "model/curve_fixture.hpp"

#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "loads/bc_motion.hpp"
#include "loads/bc_motion_internal.hpp"
#include "model/feature_counts.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

using namespace tervane;

namespace {

using Vec = std::array<double, 3>;

struct EntryRow {
    std::int32_t node, dof, curve = 0, kind = 0, command = 1, system = 0, function = 0;
    double scale = 0.0, on = 0.0, off = 1.0e20;
};

class BcMotionApply : public modeltest::CurveFixture {
  protected:
    void SetUp() override {
        CurveFixture::SetUp();
        time_data[kCurrentTime] = 0.0;
        time_data[kTimeStep] = time_data[kPreviousStep] = 0.1;
        time_data[kEndTime] = 10.0;
        time_data[kTextInterval] = 1.0e20;
        time_start = 0.0;
    }

    // n nodes of mass 2 at the given positions, at rest, without forces.
    void nodes(const std::vector<Vec>& x) {
        const std::int64_t n = static_cast<std::int64_t>(x.size());
        node_total = static_cast<std::int32_t>(n);
        for (auto a : {ip_node_coord, ip_node_ini_coord, ip_node_velo, ip_node_acc, ip_node_force,
                       ip_node_eforce, ip_node_norm})
            db_resize(a, 0, 3 * n);
        db_resize(ip_node_mass, 0, n);
        db_resize(ip_node_rigid, 0, n);
        for (std::int64_t k = 0; k < n; ++k) {
            at(ip_node_mass, k + 1) = 2.0;
            for (int c = 0; c < 3; ++c) {
                at(ip_node_coord, 3 * k + c + 1) = x[static_cast<std::size_t>(k)][c];
                at(ip_node_ini_coord, 3 * k + c + 1) = x[static_cast<std::size_t>(k)][c];
            }
        }
    }

    // The entries in DOF-major order, in the order given within each (node, DOF) group.
    void entries(std::vector<EntryRow> e, std::int32_t commands = 1) {
        std::stable_sort(e.begin(), e.end(), [](const EntryRow& a, const EntryRow& b) {
            return a.dof != b.dof ? a.dof < b.dof : a.node < b.node;
        });
        const std::int64_t n = node_total, m = static_cast<std::int64_t>(e.size());
        db_resize(ip_node_ptr_pre, 0, 6 * (n + 1));
        db_resize(ip_node_ipresc, 0, kPrescribedEntryWords * std::max<std::int64_t>(m, 1));
        db_resize(ip_node_rpresc, 0, kPrescribedEntryWords * std::max<std::int64_t>(m, 1));
        db_resize(ip_presc_data, 0, kPrescribedOutputWords * commands);
        db_resize(ip_presc_id, 0, commands);
        for (std::int32_t c = 1; c <= commands; ++c)
            at(ip_presc_id, c) = c;
        // pointer(i, d): the first entry of (node i, DOF d); node n + 1 closes each DOF.
        std::int32_t k = 1;
        for (std::int32_t d = 1; d <= 6; ++d)
            for (std::int32_t i = 1; i <= n + 1; ++i) {
                at(ip_node_ptr_pre, 6 * std::int64_t{i - 1} + d) = k;
                for (const EntryRow& s : e)
                    if (s.dof == d && s.node == i) ++k;
            }
        for (std::int64_t j = 0; j < m; ++j) {
            const EntryRow& s = e[static_cast<std::size_t>(j)];
            const std::int64_t w = kPrescribedEntryWords * j;
            const std::int32_t ints[6] = {s.curve, s.kind, s.command, s.system, s.node, s.function};
            for (int q = 0; q < 6; ++q)
                at(ip_node_ipresc, w + q + 1) = ints[q];
            at(ip_node_rpresc, w + 1) = s.scale;
            at(ip_node_rpresc, w + 2) = s.on;
            at(ip_node_rpresc, w + 3) = s.off;
            for (int c = 0; c < 3; ++c)
                at(ip_node_rpresc, w + 4 + c) = at(ip_node_coord, 3 * (s.node - 1) + c + 1);
        }
        bcm::state.commands = commands;
        bcm::state.node_entries = static_cast<std::int32_t>(m);
        bcm::entries_changed();
    }

    // Coordinate system 1 of the given kind: origin and three axes.
    static void system(std::int32_t kind, const Vec& o, const Vec& e1, const Vec& e2,
                       const Vec& e3) {
        csys_total = 1;
        db_resize(ip_csys_idat, 0, kCsysRecordInts);
        db_resize(ip_csys_rdat, 0, kCsysRecordReals);
        at(ip_csys_idat, 1) = 1;
        at(ip_csys_idat, 2) = kind;
        const Vec* rows[4] = {&o, &e1, &e2, &e3};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c)
                at(ip_csys_rdat, 3 * r + c + 1) = (*rows[r])[c];
    }

    static void set(NamedArray<Pool::r> a, std::int32_t node, const Vec& v) {
        for (int c = 0; c < 3; ++c)
            at(a, 3 * std::int64_t{node - 1} + c + 1) = v[c];
    }
    static Vec get(NamedArray<Pool::r> a, std::int32_t node) {
        Vec v;
        for (int c = 0; c < 3; ++c)
            v[c] = at(a, 3 * std::int64_t{node - 1} + c + 1);
        return v;
    }
    static double record(std::int32_t command, std::int32_t word) {
        return at(ip_presc_data, kPrescribedOutputWords * std::int64_t{command - 1} + word);
    }

    static void cycle() {
        bc_motion_apply(1);
        bc_motion_apply(2);
    }
};

// Velocity, acceleration, spin and constraint entries in the global frame, each on its own
// node whose motion it must leave as the cycle's rule says, whatever the forces.
TEST_F(BcMotionApply, EntriesSetTheVelocityTheirKindGives) {
    const std::int32_t two = add_pairs(1, {{0.0, 2.0}, {10.0, 2.0}});
    nodes({{0, 0, 0}, {0, 2, 0}, {0, 2, 0}, {1, 1, 1}, {0, 0, 0}});
    for (std::int32_t k = 1; k <= 5; ++k) {
        set(ip_node_velo, k, {0.0, 0.3, 0.5});
        set(ip_node_acc, k, {4.0, 5.0, 6.0});
        set(ip_node_force, k, {8.0, 10.0, 12.0});
    }
    set(ip_node_velo, 3, {0.7, 0.3, 0.5});
    entries({
        {.node = 1, .dof = 2, .curve = two, .kind = bcm::kVelocity, .scale = 0.5},
        {.node = 2, .dof = 6, .curve = two, .kind = bcm::kVelocity, .scale = 1.5},
        {.node = 3, .dof = 6, .scale = 0.0},
        {.node = 4, .dof = 1},
        {.node = 4, .dof = 3},
        {.node = 5, .dof = 2, .curve = two, .kind = bcm::kAcceleration, .scale = 1.0},
    });
    cycle();
    // v_y = 0.5 * 2, no acceleration along y.
    EXPECT_EQ(get(ip_node_velo, 1), (Vec{0.0, 1.0, 0.5}));
    EXPECT_EQ(get(ip_node_acc, 1), (Vec{4.0, 0.0, 6.0}));
    // Spin 3 about z at (0, 2, 0): the tangential velocity -2 * 3 along x; the radial and axial
    // parts stay; the acceleration keeps its radial part only.
    EXPECT_EQ(get(ip_node_velo, 2), (Vec{-6.0, 0.3, 0.5}));
    EXPECT_EQ(get(ip_node_acc, 2), (Vec{0.0, 5.0, 6.0}));
    // A held rotation about z removes only the turning part.
    EXPECT_EQ(get(ip_node_velo, 3), (Vec{0.0, 0.3, 0.5}));
    // Held along x and z.
    EXPECT_EQ(get(ip_node_velo, 4), (Vec{0.0, 0.3, 0.0}));
    EXPECT_EQ(get(ip_node_acc, 4), (Vec{0.0, 5.0, 0.0}));
    // An acceleration of 2 over dt = 0.1 adds 0.2.
    EXPECT_DOUBLE_EQ(get(ip_node_velo, 5)[1], 0.5);
    EXPECT_EQ(get(ip_node_acc, 5)[1], 0.0);
    // The record of the command: the motion of the first entry per direction, once.
    EXPECT_DOUBLE_EQ(record(1, 17), 1.0);
    EXPECT_DOUBLE_EQ(record(1, 14), 0.1);
}

// A displacement curve D = 1 + t^2: a fresh run starts from D = 0, so the node jumps onto the
// curve in the first step; a continued run goes on from where it stands.
TEST_F(BcMotionApply, DisplacementFollowsTheCurveDifferences) {
    const std::int32_t d = add_pairs(1, {{0.0, 1.0}, {0.1, 1.01}, {0.2, 1.04}, {0.3, 1.09}});
    for (const std::int32_t continued : {0, 1}) {
        SCOPED_TRACE(continued);
        nodes({{0, 0, 0}});
        entries({{.node = 1, .dof = 1, .curve = d, .kind = bcm::kDisplacement, .scale = 1.0}});
        continuation_run = continued;
        time_start = time_data[kCurrentTime] = continued ? 0.1 : 0.0;
        cycle();
        EXPECT_NEAR(get(ip_node_velo, 1)[0], continued ? 0.3 : 10.1, 1e-12);
        time_data[kCurrentTime] += 0.1;
        cycle();
        EXPECT_NEAR(get(ip_node_velo, 1)[0], continued ? 0.5 : 0.3, 1e-12);
    }
}

// A constraint along the radial axis of a cylindrical system about z holds the radial motion
// of a node that has turned round the axis, not its global x motion; in a rotated Cartesian
// system the held axis is the system's own.
TEST_F(BcMotionApply, FramesOfCoordinateSystems) {
    const double s = std::sqrt(0.5);
    const struct {
        std::int32_t kind;
        Vec e1, e2, e3, x, v, held;
    } cases[] = {
        // cylindrical: the first axis is the cylinder's axis
        {2, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}, {0.3, 0.5, 0.2}, {0.3, 0.0, 0.2}},
        {2, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {s, s, 0}, {1.0, 1.0, 0.2}, {0.0, 0.0, 0.2}},
        // Cartesian, turned 45 degrees about z
        {1, {s, s, 0}, {-s, s, 0}, {0, 0, 1}, {5, 0, 0}, {1.0, 1.0, 0.2}, {0.0, 0.0, 0.2}},
        {1, {s, s, 0}, {-s, s, 0}, {0, 0, 1}, {5, 0, 0}, {1.0, -1.0, 0.2}, {1.0, -1.0, 0.2}},
    };
    const std::int32_t two = add_pairs(1, {{0.0, 2.0}, {10.0, 2.0}});
    (void)two;
    for (const auto& c : cases) {
        nodes({c.x});
        system(c.kind, {0, 0, 0}, c.e1, c.e2, c.e3);
        entries({{.node = 1, .dof = 1, .system = 1}});
        set(ip_node_velo, 1, c.v);
        cycle();
        const Vec v = get(ip_node_velo, 1);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(v[k], c.held[k], 1e-12) << c.kind << " " << k;
    }
}

// An entry acts inside its window (a window of one instant for one step) and while its
// activation function is above 0.
TEST_F(BcMotionApply, WindowAndActivationFunction) {
    const std::int32_t off = add_pairs(2, {{0.0, -1.0}, {10.0, -1.0}});
    const std::int32_t on = add_pairs(3, {{0.0, 1.0}, {10.0, 1.0}});
    const struct {
        double t, from, to;
        std::int32_t function;
        bool held;
    } cases[] = {
        {0.5, 0.0, 1.0e20, off, false}, {0.5, 0.0, 1.0e20, on, true}, {0.5, 0.6, 1.0e20, 0, false},
        {0.5, 0.5, 0.5, 0, true},       {0.55, 0.5, 0.5, 0, true},    {0.65, 0.5, 0.5, 0, false},
        {0.5, 0.0, 0.5, 0, true},       {0.51, 0.0, 0.5, 0, false},
    };
    for (const auto& c : cases) {
        nodes({{0, 0, 0}});
        entries({{.node = 1, .dof = 3, .function = c.function, .on = c.from, .off = c.to}});
        set(ip_node_velo, 1, {0.0, 0.0, -10.0});
        time_data[kCurrentTime] = c.t;
        cycle();
        EXPECT_EQ(get(ip_node_velo, 1)[2], c.held ? 0.0 : -10.0) << c.t << " " << c.from;
    }
}

// The reaction of a held node: the momentum it loses over twice the step in the first step of
// the entry, over one step later, plus its force; the record keeps the support's force -F.
TEST_F(BcMotionApply, ReactionsOfAHeldNode) {
    nodes({{1, 0, 0}});
    entries({{.node = 1, .dof = 3, .on = 0.0}});
    for (const auto& [t, eforce] : {std::pair{0.0, 103.0}, std::pair{0.1, 203.0}}) {
        time_data[kCurrentTime] = t;
        set(ip_node_velo, 1, {0.0, 0.0, -10.0});
        set(ip_node_force, 1, {0.0, 0.0, -3.0});
        set(ip_node_eforce, 1, {0.0, 0.0, 0.0});
        cycle();
        EXPECT_DOUBLE_EQ(get(ip_node_eforce, 1)[2], eforce) << t;
        // current step cleared, previous step kept: force 3 along z, torque (1,0,0) x (0,0,3)
        EXPECT_EQ(record(1, 3), 0.0);
        EXPECT_DOUBLE_EQ(record(1, 9), 3.0);
        EXPECT_DOUBLE_EQ(record(1, 32), -3.0);
    }
}

// Many nodes held along z, in the global frame (walked as pieces of consecutive nodes, or as a
// list when scattered) and in a Cartesian system along the global axes (the general path of one
// entry at a time): the same velocities, accelerations, external forces and reactions, to the
// last bit, in the first step of the entry, at rest later, and when something set the node
// moving again. A node on a rigid body is left to phase 1 on both paths.
TEST_F(BcMotionApply, HeldRunsMatchTheGeneralPathExactly) {
    const std::vector<std::int32_t> sets[] = {{1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12},
                                              {1, 3, 5, 7, 9, 11}};
    const auto node_x = [](std::int32_t k) { return Vec{0.1 * k, 1.0 / (k + 2), 0.0}; };
    for (const auto& held : sets) {
        std::vector<double> results[2];
        for (const std::int32_t frame : {0, 1}) {
            std::vector<Vec> x;
            for (std::int32_t k = 1; k <= 12; ++k)
                x.push_back(node_x(k));
            nodes(x);
            if (frame == 1) system(1, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
            at(ip_node_rigid, 9) = 1;
            std::vector<EntryRow> rows;
            for (const std::int32_t k : held)
                rows.push_back({.node = k, .dof = 3, .system = frame, .on = 0.0});
            entries(rows);
            std::vector<double>& out = results[frame];
            for (std::int32_t step = 0; step < 3; ++step) {
                time_data[kCurrentTime] = 0.1 * step;
                for (std::int32_t k = 1; k <= 12; ++k) {
                    at(ip_node_mass, k) = 0.5 + 0.25 * k;
                    set(ip_node_force, k, {0.3 * k, -0.2, -1.0 / (k + step + 1)});
                    set(ip_node_eforce, k, {0.0, 0.0, 0.01 * k});
                    set(ip_node_acc, k, {1.0, 2.0, -7.0 / k});
                    // at rest along z in the second step, as the first left it
                    if (step != 1) set(ip_node_velo, k, {0.5, 0.0, -3.0 / k});
                }
                cycle();
                for (auto a : {ip_node_velo, ip_node_acc, ip_node_eforce})
                    for (std::int32_t k = 1; k <= 12; ++k) {
                        const Vec w = get(a, k);
                        out.insert(out.end(), w.begin(), w.end());
                    }
                for (const std::int32_t word : {7, 8, 9, 31, 32, 33})
                    out.push_back(record(1, word));
            }
            // the support takes the last step's forces of the held nodes off the body
            double support = 0.0;
            for (const std::int32_t k : held)
                if (k != 9) support += 1.0 / (k + 3);
            EXPECT_NEAR(record(1, 9), support, 1e-14) << frame;
            EXPECT_EQ(get(ip_node_velo, 9)[2], -3.0 / 9) << frame;
            EXPECT_EQ(get(ip_node_velo, 1), (Vec{0.5, 0.0, 0.0})) << frame;
            csys_total = 0;
        }
        ASSERT_EQ(results[0].size(), results[1].size());
        for (std::size_t q = 0; q < results[0].size(); ++q)
            EXPECT_EQ(results[0][q], results[1][q]) << held.size() << " word " << q;
    }
}

// After the entries, the symmetry planes: a node on one plane loses the motion along its normal,
// a node on two keeps the motion along the line where they meet, one on three stands still;
// this also without any prescribed motion.
TEST_F(BcMotionApply, SymmetryPlanesProjectTheMotion) {
    nodes({{0, 1, 1}, {0, 0, 1}, {0, 0, 0}, {1, 1, 1}, {1, 0, 1}});
    entries({}, 0);
    bcm::state.commands = 0;
    symmetry_switches = {1, 1, 1};
    db_resize(ip_symm_plane_dir, 0, 18);
    const double dir[18] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 1, 0};
    std::copy(dir, dir + 18, ptr(ip_symm_plane_dir));
    db_resize(ip_symm_plane_node, 0, 5);
    const std::int32_t codes[5] = {1, 4, 7, 0, 2};
    std::copy(codes, codes + 5, ptr(ip_symm_plane_node));
    for (std::int32_t k = 1; k <= 5; ++k) {
        set(ip_node_velo, k, {1.0, 2.0, 3.0});
        set(ip_node_acc, k, {4.0, 5.0, 6.0});
    }
    bc_motion_apply(2);
    const Vec v[5] = {{0, 2, 3}, {0, 0, 3}, {0, 0, 0}, {1, 2, 3}, {1, 0, 3}};
    const Vec a[5] = {{0, 5, 6}, {0, 0, 6}, {0, 0, 0}, {4, 5, 6}, {4, 0, 6}};
    for (std::int32_t k = 1; k <= 5; ++k) {
        EXPECT_EQ(get(ip_node_velo, k), v[k - 1]) << k;
        EXPECT_EQ(get(ip_node_acc, k), a[k - 1]) << k;
    }
}

// A node on a rigid body is not moved by phase 2; phase 1 pulls it along its prescribed path by
// a force along the entry's axis: m (p - x) / dt^2, p moving on by dt times the velocity.
TEST_F(BcMotionApply, NodesOnRigidBodiesAreDrivenByForces) {
    const std::int32_t two = add_pairs(1, {{0.0, 2.0}, {10.0, 2.0}});
    nodes({{0, 0, 0}});
    at(ip_node_rigid, 1) = 1;
    entries({{.node = 1, .dof = 3, .curve = two, .kind = bcm::kVelocity, .scale = 1.0}});
    for (const double z : {0.0, 0.2}) {
        set(ip_node_coord, 1, {0.0, 0.0, z});
        set(ip_node_velo, 1, {0.5, 0.0, 0.0});
        set(ip_node_eforce, 1, {0.0, 0.0, 0.0});
        bc_motion_apply(1);
        // p_z = 0.2 further on each cycle; only the z component is applied
        EXPECT_EQ(get(ip_node_eforce, 1)[0], 0.0);
        EXPECT_NEAR(get(ip_node_eforce, 1)[2], 2.0 * 0.2 / 0.01, 1e-9) << z;
        EXPECT_NEAR(record(1, 3), 40.0, 1e-9);
        bc_motion_apply(2);
        EXPECT_EQ(get(ip_node_velo, 1), (Vec{0.5, 0.0, 0.0}));
        time_data[kCurrentTime] += 0.1;
    }
}

// Discrete particles inside the geometry of a command take its held directions, its slots'
// curves and scale factors and its window; particles outside, or switched off, keep theirs.
TEST_F(BcMotionApply, ParticlesInsideAGeometryTakeTheCommand) {
    const std::int32_t curve = add_pairs(4, {{0.0, 1.0}, {1.0, 1.0}});
    std::vector<std::int32_t> ints(32, 0);
    std::vector<double> reals(8, 0.0);
    ints[1] = 9; // geometry
    ints[2] = 3; // its id
    ints[3] = 6; // ZX held
    ints[7] = 1; // slot 1: velocity along y, curve 4, scale 0 (= 1)
    ints[8] = 2;
    ints[9] = 4;
    ints[11] = 2; // slot 2: displacement along z, curve 4, scale 2.5
    ints[12] = 3;
    ints[13] = 4;
    reals[0] = 0.5;
    reals[3] = 2.5;
    command(20, ints, reals, std::string(160, ' '));
    bcm::state.commands = 1;
    particle_count = 3;
    db_resize(ip_pdomain_coord, 0, 24); // x, y, z, radius and 4 more per particle
    db_resize(ip_pdomain_active, 0, 3);
    db_resize(ip_pdomain_ibc, 0, 9);
    db_resize(ip_pdomain_rbc, 0, 15);
    db_resize(ip_pdomain_idata, 0, 100);
    const float x[3] = {0.2f, 0.8f, 0.3f};
    for (int q = 0; q < 3; ++q)
        at(ip_pdomain_coord, 8 * q + 1) = x[q];
    at(ip_pdomain_active, 1) = at(ip_pdomain_active, 2) = 1;
    bc_motion_setup([](std::int32_t id, const double* p) { return id == 3 && p[0] < 0.5; });
    const std::int32_t* ibc = ptr(ip_pdomain_ibc);
    const float* rbc = ptr(ip_pdomain_rbc);
    EXPECT_EQ((std::vector<std::int32_t>(ibc, ibc + 9)),
              (std::vector<std::int32_t>{-1, curve, curve, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ((std::vector<float>(rbc, rbc + 5)),
              (std::vector<float>{0.0f, 1.0f, 2.5f, 0.5f, 1.0e20f}));
    EXPECT_EQ(at(ip_pdomain_idata, 70), 1);
}

} // namespace
