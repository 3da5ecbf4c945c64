// Merge tie failure on hand-made records: the cohesive law of a released tie, the failure pass
// with its failure time, the cohesive criterion and the release, and the cohesive pass with
// the cohesive work it books.

#include "connectors/merge_failure.hpp"
#include "connectors/merge_lanes.hpp"

#include "core/io_units.hpp"
#include "core/lane_width.hpp"
#include "core/named_arrays.hpp"
#include "core/pool_fixture.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "elements/erosion.hpp"
#include "fracture/split_setup.hpp"
#include "model/element_fixture.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"
#include "support/result_rows.hpp"
#include "support/run_program.hpp"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

using namespace tervane;

namespace {

using elementtest::fill;

// Both modes: strength 1 MPa, energy 100 J/m^2, so the critical openings are 2e-4 m.
CohesiveTie tie_of(double h) {
    CohesiveTie t;
    t.sig_fail = t.tau_fail = 1.0e6;
    t.gi = t.gii = 100.0;
    t.h = h;
    t.area = 0.0025;
    t.mode_ratio = 1.0;
    return t;
}

constexpr double kCritical = 2.0e-4;
const double kUp[3] = {0.0, 0.0, 1.0};

TEST(MergeCohesiveLaw, SeparateModesSoftenLinearly) {
    const struct {
        const char* name;
        double d[3], offset;
        CohesiveResult result;
        double force[3], damage, work;
    } cases[] = {
        // Half the normal critical opening: half the strength, W = 0.75 sig on A.
        {"normal", {0, 0, 1.0e-4}, 0.0, CohesiveResult::damped, {0, 0, 1250.0}, 0.5, 0.1875},
        {"offset", {0, 0, 1.5e-4}, 0.5e-4, CohesiveResult::damped, {0, 0, 1250.0}, 0.5, 0.1875},
        {"shear", {-1.0e-4, 0, 0}, 0.0, CohesiveResult::damped, {-1250.0, 0, 0}, 0.5, 0.1875},
        // Past the critical opening: scaled back to it, the whole energy GI A absorbed.
        {"separated", {0, 0, 3.0e-4}, 0.0, CohesiveResult::separated, {0, 0, 0}, 1.0, 0.25},
        // Closed: no opening, no force.
        {"closed", {0, 0, -1.0e-4}, 0.0, CohesiveResult::none, {0, 0, 0}, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        CohesiveTie t = tie_of(0.0);
        t.offset = c.offset;
        double F[3];
        EXPECT_EQ(merge_cohesive_law(c.d, kUp, t, F), c.result) << c.name;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(F[k], c.force[k], 1e-9) << c.name << " " << k;
        EXPECT_NEAR(t.damage, c.damage, 1e-15) << c.name;
        EXPECT_NEAR(t.work, c.work, 1e-15) << c.name;
    }
}

// Right after the release, with an opening far below 1e-4 of the critical one, the tie gives
// off its failure force, 1 per cent less each cycle.
TEST(MergeCohesiveLaw, FailureForceFadesWhileTheOpeningIsTiny) {
    CohesiveTie t = tie_of(0.0);
    t.failure_force[2] = 3000.0;
    const double d[3] = {0.0, 0.0, 1.0e-9};
    double F[3];
    for (double expected : {0.99, 0.9801, 0.970299}) {
        EXPECT_EQ(merge_cohesive_law(d, kUp, t, F), CohesiveResult::fading);
        EXPECT_NEAR(F[2], -expected * 3000.0, 1e-9);
    }
}

// h = 0.2: rising to T at 0.2 dc, the work untouched there; softening and unloading along the
// secant of the largest opening.
TEST(MergeCohesiveLaw, MixedModeRisesThenSoftensAlongTheSecant) {
    CohesiveTie t = tie_of(0.2);
    t.work = 0.125;
    double F[3];
    const auto open = [&](double fraction) {
        const double d[3] = {0.0, 0.0, fraction * kCritical};
        EXPECT_EQ(merge_cohesive_law(d, kUp, t, F), CohesiveResult::damped) << fraction;
        return F[2] / t.area;
    };
    EXPECT_NEAR(open(0.1), 0.5e6, 1e-6);
    EXPECT_EQ(t.work, 0.125);
    const double K = 0.4 * kCritical * 1.0e6 / (0.8 * 0.6 * kCritical * kCritical);
    EXPECT_NEAR(open(0.6), K * 0.6 * kCritical, 1e-6);
    EXPECT_NEAR(open(0.3), K * 0.3 * kCritical, 1e-6);
    EXPECT_NEAR(t.damage, 0.6 * kCritical, 1e-18);
    const double d_over[3] = {0.0, 0.0, 1.01 * kCritical};
    EXPECT_EQ(merge_cohesive_law(d_over, kUp, t, F), CohesiveResult::separated);
}

// The points where the formulas divide 0 by 0 give finite, force-free answers.
TEST(MergeCohesiveLaw, DegenerateModesStayFinite) {
    double F[3];
    // h = 1 at exactly dc: no stiffness left, the work GI A.
    CohesiveTie h1 = tie_of(1.0);
    const double at_dc[3] = {0.0, 0.0, kCritical};
    EXPECT_EQ(merge_cohesive_law(at_dc, kUp, h1, F), CohesiveResult::damped);
    EXPECT_EQ(F[2], 0.0);
    EXPECT_NEAR(h1.work, 0.25, 1e-15);
    // A normal mode without strength and energy carries no traction, h = 0 and h = 0.5.
    for (double h : {0.0, 0.5}) {
        CohesiveTie t = tie_of(h);
        t.sig_fail = t.gi = 0.0;
        const double d[3] = {0.0, 0.0, 1.0e-4};
        const CohesiveResult r = merge_cohesive_law(d, kUp, t, F);
        EXPECT_NE(r, CohesiveResult::separated) << h;
        for (double f : F)
            EXPECT_EQ(f, 0.0) << h;
        EXPECT_TRUE(std::isfinite(t.damage) && std::isfinite(t.work)) << h;
    }
    // A normal mode with strength but no energy: opened, it separates at once with no work.
    CohesiveTie brittle = tie_of(0.0);
    brittle.gi = 0.0;
    const double d[3] = {0.0, 0.0, 1.0e-6};
    EXPECT_EQ(merge_cohesive_law(d, kUp, brittle, F), CohesiveResult::separated);
    EXPECT_EQ(brittle.work, 0.0);
    // Not opened, it carries the shear mode.
    CohesiveTie sheared = tie_of(0.0);
    sheared.gi = 0.0;
    const double shear[3] = {1.0e-4, 0.0, 0.0};
    EXPECT_EQ(merge_cohesive_law(shear, kUp, sheared, F), CohesiveResult::damped);
    EXPECT_NEAR(F[0], 1250.0, 1e-9);
}

// Face 1: the unit square at z = 0, corners 1 to 4 counter-clockwise (normal +z); node 5 tied
// to its centre, its tie list naming nodes 1 and 2; one definition, one tie record.
class MergeTiePass : public pooltest::PoolFixture {
  protected:
    void SetUp() override {
        PoolFixture::SetUp();
        node_total = 5;
        face_total = 1;
        fill(ip_node_coord, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0.5, 0.5, 0});
        fill(ip_node_velo, std::vector<double>(15, 0.0));
        fill(ip_node_acc, std::vector<double>(15, 0.0));
        fill(ip_node_mforce, std::vector<double>(15, 0.0));
        fill(ip_node_mass, {1, 1, 1, 1, 1});
        fill(ip_face_1, {1, 2, 3, 4, 2, 0});
        fill(ip_face_4, {1, 1});
        fill(ip_face_ext, {1});
        fill(ip_merge_n2f, {0, 0, 0, 0, 1});
        fill(ip_jcon1, {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 3, 0});
        fill(ip_jcon2, {1, 2});
        fill(ip_scon2, {0.5, 0.5, 0.5, 0.5, 0.5, 0.5});
        fill(ip_merge_data, std::vector<double>(kMergeRecordWords, 0.0));
        fill(ip_merge_ifail, {5, 1, 0, 1, 0, 0, 0, 0, 0, 0});
        fill(ip_merge_rfail, std::vector<double>(kMergeFailReals, 0.0));
        merge_definition_count = 1;
        merge_tie_count = 1;
        contact_update_request = 0;
        time_data[kCurrentTime] = 0.0;
        time_data[kEndTime] = 1.0;
        time_data[kTimeStep] = 1.0e-3;
        time_data[kTextInterval] = 1.0;
        time_data[kSinceText] = 0.0;
    }
    std::int32_t& word(int w) { return at(ip_merge_ifail, w); }
    double& real(int w) { return at(ip_merge_rfail, w); }
    double& record(int w) { return at(ip_merge_data, w); }
    void own_force(double x, double y, double z) {
        real(10) = x;
        real(11) = y;
        real(12) = z;
    }
    // One cycle: the cohesive pass early, the failure pass at the end.
    void cycle() {
        merge_forces(2);
        merge_forces(1);
    }
};

// 2000 N against 1000 N with exponent 2 (a push counts like a pull) and a failure time of
// 0.004 s at steps of 0.001 s: the fourth cycle in a row fails; a cycle below starts again.
TEST_F(MergeTiePass, ForceFailureTimeCountsHeldCycles) {
    word(5) = kMergeForce;
    for (auto [w, v] : {std::pair{3, 1000.0}, {4, 1.0e20}, {5, 2.0}, {6, 2.0}, {7, 0.004}})
        real(w) = v;
    own_force(0.0, 0.0, -2000.0);
    cycle();
    EXPECT_EQ(record(3), 2000.0); // F = m a - f with a = 0
    EXPECT_EQ(record(4), -2000.0);
    EXPECT_EQ(record(8), 0.25);
    cycle();
    own_force(0.0, 0.0, -500.0);
    cycle();
    EXPECT_EQ(record(8), 0.0);
    own_force(0.0, 0.0, -2000.0);
    for (int held = 1; held <= 4; ++held) {
        EXPECT_EQ(word(3), 0) << held;
        cycle();
    }
    EXPECT_EQ(record(8), 1.0);
    EXPECT_EQ(word(3), 1);
    EXPECT_EQ(at(ip_merge_n2f, 5), -1);
    EXPECT_EQ(contact_update_request, 1);
    // Its tie list now moves it by itself alone.
    EXPECT_EQ(at(ip_jcon2, 1), 5);
    EXPECT_EQ(at(ip_jcon2, 2), 2);
    for (int k = 1; k <= 6; ++k)
        EXPECT_EQ(at(ip_scon2, k), k <= 3 ? 1.0 : 0.0) << k;
    // The next cohesive pass finishes a force tie.
    merge_forces(2);
    EXPECT_EQ(word(3), 2);
}

// The cohesive criterion from the tie stresses: shear alone below the strength holds; tension
// and shear together above it release, keeping the force at failure over the ratio.
TEST_F(MergeTiePass, CohesiveCriterionFromTieStresses) {
    word(5) = kMergeCohesive;
    real(3) = real(4) = 1.0e6;
    real(9) = 0.0025;
    own_force(1000.0, 0.0, 0.0);
    merge_forces(1);
    EXPECT_EQ(word(3), 0);
    EXPECT_EQ(record(12), 0.0);
    EXPECT_NEAR(record(13), 4.0e5, 1e-6);
    EXPECT_EQ(real(19), 0.0);
    own_force(1500.0, 0.0, 4000.0); // sn 1.6 MPa, tau 0.6 MPa
    merge_forces(1);
    EXPECT_EQ(word(3), 1);
    const double r = std::sqrt(1.6 * 1.6 + 0.6 * 0.6);
    EXPECT_NEAR(real(16), -1500.0 / r, 1e-9);
    EXPECT_NEAR(real(18), -4000.0 / r, 1e-9);
    EXPECT_NEAR(real(19), 1.6 / r, 1e-12);
}

// A released cohesive tie opened by half its critical opening: the slave node is pulled back
// with half the strength over its area, the face nodes take their shares, and the work is
// booked once as the definition's cohesive work and the merge interface energy.
TEST_F(MergeTiePass, CohesivePassPullsTheNodesTogether) {
    word(3) = 1;
    word(5) = kMergeCohesive;
    for (auto [w, v] : {std::pair{3, 1.0e6}, {4, 1.0e6}, {5, 100.0}, {6, 100.0}, {9, 0.0025}})
        real(w) = v;
    at(ip_node_coord, 15) = 1.0e-4;
    merge_forces(2);
    EXPECT_NEAR(at(ip_node_mforce, 15), -1250.0, 1e-9);
    for (int n = 1; n <= 4; ++n)
        EXPECT_NEAR(at(ip_node_mforce, 3 * n), 312.5, 1e-9) << n;
    EXPECT_EQ(real(13), 0.5);
    EXPECT_NEAR(real(15), 0.1875, 1e-15);
    // Not a text-output cycle: no work booked; the force sums cleared all the same.
    EXPECT_EQ(record(10), 0.0);
    EXPECT_EQ(merge_interface_energy, 0.0);
    for (int w = 1; w <= 7; ++w)
        EXPECT_EQ(record(w), 0.0) << w;
    time_data[kSinceText] = 1.0;
    for (int pass = 0; pass < 2; ++pass) {
        merge_forces(2);
        EXPECT_NEAR(record(10), 0.1875, 1e-15) << pass;
        EXPECT_NEAR(merge_interface_energy, 0.1875, 1e-15) << pass;
    }
}

// Three definitions on a text-output cycle: one line each and the total line (definition 0)
// with the sums, and the largest stresses; with one definition there is no total line.
TEST_F(MergeTiePass, OutputLinesOfTheDefinitionsAndTheirTotal) {
    for (std::int32_t K : {3, 1}) {
        merge_definition_count = K;
        fill(ip_merge_data, std::vector<double>(kMergeRecordWords * std::size_t(K), 0.0));
        for (int k = 0; k < K; ++k) {
            double* w = &at(ip_merge_data, std::int64_t{kMergeRecordWords} * k + 1);
            w[0] = 3.0 * (k + 1); // force x
            w[8] = 0.5;           // separated area
            w[11] = 100.0 * (k == 1 ? 7 : 1);
            w[12] = 10.0 * (k + 1);
            w[13] = 1.0;
        }
        time_data[kSinceText] = 1.0;
        time_data[kCurrentTime] = 2.5e-3;
        const int unit = output_file_unit(OutputFile::MergeOut);
        const std::string path = output_file_path(OutputFile::MergeOut);
        ASSERT_TRUE(io::unit_open(unit, path, io::OpenMode::Replace));
        merge_forces(2);
        io::unit_close(unit);
        const auto rows = result_rows(tervane::testing::slurp(path));
        ASSERT_EQ(rows.size(), K > 1 ? 4u : 1u) << K;
        for (const auto& row : rows) {
            ASSERT_EQ(row.size(), 12u);
            EXPECT_EQ(row[0], 2.5e-3);
        }
        if (K == 1) continue;
        EXPECT_EQ(rows[1][1], 2.0);
        EXPECT_EQ(rows[1][2], 6.0);
        EXPECT_EQ(rows[1][5], 6.0); // |force|
        const auto& total = rows[3];
        EXPECT_EQ(total[1], 0.0);
        EXPECT_EQ(total[2], 18.0);
        EXPECT_EQ(total[6], 1.5);
        EXPECT_EQ(total[8], 700.0);
        EXPECT_EQ(total[9], 30.0);
        EXPECT_EQ(total[10], 3.0);
    }
}

// Released cohesive ties over a quadrilateral (nodes 1-4, the unit square at z = 0) and a
// triangle (nodes 5-7 at z = 0), both with normal +z, every tie with a slave node of its own
// and the face nodes shared by all: ties of every outcome of the law side by side, the table
// four times over so that a block of ties ends among them. Each tie gets the force of the law
// at its opening plus the damping, the face nodes their shares summed in record order, and
// every lane width gives the same bits.
class MergeCohesiveBlock : public pooltest::PoolFixture {
  protected:
    struct Row {
        bool quad;
        double d[3]; // the opening
        double sig, tau, gi, gii, h, damage, ff[3];
    };
    static constexpr int kRepeat = 4;
    static constexpr int kRows = 9;
    const Row rows_[kRows] = {
        {true, {0, 0, 1.0e-4}, 1e6, 1e6, 100, 100, 0, 0, {0, 0, 0}},       // softening
        {false, {3e-5, 0, 5e-5}, 1e6, 1e6, 100, 100, 0, 0, {0, 0, 0}},     // mixed opening
        {true, {0, 0, 1.0e-9}, 1e6, 1e6, 100, 100, 0, 0, {10, -20, -0.0}}, // fading
        {true, {0, 0, 1.0e-5}, 1e6, 1e6, 0, 100, 0, 0, {0, 0, 0}},         // no energy: infinite
        {true, {0, 0, 5.0e-4}, 1e6, 1e6, 100, 100, 0, 0, {0, 0, 0}},       // past separation
        {true, {0, 0, -1.0e-5}, 1e6, 1e6, 100, 100, 0, 0.3, {0, 0, 0}},    // pressed: no force
        {true, {0, 0, 5.0e-5}, 1e6, 1e6, 100, 100, 0.5, 0, {0, 0, 0}},     // h = 0.5
        {false, {2e-5, 1e-5, 3e-5}, 0.0, 1e6, 100, 100, 0, 0, {0, 0, 0}},  // no normal strength
        {false, {0, 1e-5, 2e-5}, 1e6, 1e6, 100, 100, 0, 0.8, {0, 0, 0}},   // unloading
    };
    static constexpr int kTies = kRows * kRepeat;
    // The foot of each face: the quadrilateral's centre, the triangle at a = b = 1/4.
    static constexpr double kQuadFoot[3] = {0.5, 0.5, 0.0};
    static constexpr double kTriFoot[3] = {2.25, 0.5, 0.0};

    void SetUp() override {
        PoolFixture::SetUp();
        node_total = 7 + kTies;
        face_total = 2;
        std::vector<double> x = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 0, 0, 3, 0, 0, 2, 1, 0};
        std::vector<double> v(3 * node_total, 0.0);
        std::vector<std::int32_t> iw;
        std::vector<double> rw;
        for (int i = 0; i < kTies; ++i) {
            const Row& r = rows_[i % kRows];
            const double* foot = r.quad ? kQuadFoot : kTriFoot;
            for (int k = 0; k < 3; ++k)
                x.push_back(foot[k] + r.d[k]);
            v[3 * (7 + i) + 2] = i % 2 == 0 ? 1.0 : -0.0; // damping from the slave's motion
            iw.insert(iw.end(),
                      {8 + i, r.quad ? 1 : 2, 1, 1 + i % 2, kMergeCohesive, 0, 0, 0, 0, 0});
            std::vector<double> w(kMergeFailReals, 0.0);
            w[0] = r.quad ? 0.0 : 0.25;
            w[1] = r.quad ? 0.0 : 0.25;
            for (auto [k, value] : {std::pair{2, r.sig},
                                    {3, r.tau},
                                    {4, r.gi},
                                    {5, r.gii},
                                    {7, r.h},
                                    {8, 0.01},
                                    {12, r.damage},
                                    {18, 1.0}})
                w[k] = value;
            for (int k = 0; k < 3; ++k)
                w[15 + k] = r.ff[k];
            rw.insert(rw.end(), w.begin(), w.end());
        }
        fill(ip_node_coord, x);
        fill(ip_node_velo, v);
        fill(ip_node_mforce, std::vector<double>(3 * node_total, 0.0));
        fill(ip_node_mass, std::vector<double>(node_total, 1.0));
        fill(ip_face_1, {1, 2, 3, 4, 2, 0, 5, 6, 7, 0, 1, 0});
        fill(ip_face_4, {1, 1, 1});
        fill(ip_face_ext, {1, 1});
        fill(ip_merge_n2f, std::vector<std::int32_t>(node_total, 0));
        fill(ip_merge_data, std::vector<double>(2 * kMergeRecordWords, 0.0));
        fill(ip_merge_ifail, iw);
        fill(ip_merge_rfail, rw);
        merge_definition_count = 2;
        merge_tie_count = kTies;
        time_data[kCurrentTime] = 0.0;
        time_data[kEndTime] = 1.0;
        time_data[kTimeStep] = 1.0e-3;
        time_data[kTextInterval] = 1.0;
        time_data[kSinceText] = 0.0;
    }
    void TearDown() override {
        lane_width_select(0);
        PoolFixture::TearDown();
    }
};

TEST_F(MergeCohesiveBlock, LawForcesSummedInRecordOrderAtEveryWidth) {
    // The expected state: each tie through merge_cohesive_law at its opening, its force on
    // the slave and the shares of the face nodes added tie by tie.
    std::vector<double> mforce(3 * node_total, 0.0);
    std::vector<double> damage(kTies), work(kTies);
    std::vector<std::int32_t> state(kTies);
    for (int i = 0; i < kTies; ++i) {
        const Row& r = rows_[i % kRows];
        CohesiveTie t;
        t.sig_fail = r.sig;
        t.tau_fail = r.tau;
        t.gi = r.gi;
        t.gii = r.gii;
        t.h = r.h;
        t.area = 0.01;
        t.mode_ratio = 1.0;
        t.damage = r.damage;
        for (int k = 0; k < 3; ++k)
            t.failure_force[k] = r.ff[k];
        const double* foot = r.quad ? kQuadFoot : kTriFoot;
        double d[3], F[3];
        for (int k = 0; k < 3; ++k)
            d[k] = (foot[k] + r.d[k]) - foot[k];
        const CohesiveResult result = merge_cohesive_law(d, kUp, t, F);
        damage[i] = t.damage;
        work[i] = t.work;
        state[i] = result == CohesiveResult::separated ? 2 : 1;
        if (result == CohesiveResult::separated || result == CohesiveResult::none) continue;
        const double vN = i % 2 == 0 ? 1.0 : -0.0;
        if (result == CohesiveResult::damped) {
            F[0] += 0.01 * (0.0 - 0.0);
            F[1] += 0.01 * (0.0 - 0.0);
            F[2] += 0.01 * (vN - 0.0);
        }
        const std::vector<std::pair<int, double>> shares =
            r.quad ? std::vector<std::pair<int, double>>{{1, 0.25}, {2, 0.25}, {3, 0.25}, {4, 0.25}}
                   : std::vector<std::pair<int, double>>{{5, 0.25}, {6, 0.25}, {7, 0.5}};
        for (int k = 0; k < 3; ++k)
            mforce[3 * (7 + i) + k] -= F[k];
        for (auto [node, N] : shares)
            for (int k = 0; k < 3; ++k)
                mforce[3 * (node - 1) + k] += N * F[k];
    }
    // The outcomes the table is meant to cover.
    EXPECT_EQ(damage[0], 0.5);
    EXPECT_EQ(state[3], 2);
    EXPECT_EQ(work[3], 0.0);
    EXPECT_EQ(state[4], 2);
    EXPECT_EQ(damage[5], 0.3);
    EXPECT_EQ(damage[8], 0.8);

    const auto bits = [](const double* a, std::int64_t n) { return std::vector<double>(a, a + n); };
    const auto same_bits = [](const std::vector<double>& a, const std::vector<double>& b) {
        return a.size() == b.size() &&
               std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
    };
    const std::vector<double> x0 = bits(ptr(ip_merge_rfail), room(ip_merge_rfail));
    std::vector<double> first_rw;
    for (std::int32_t width : {1, 2, 4, 8}) {
        if (!lane_width_runs(width)) continue;
        ASSERT_EQ(lane_width_select(width), width);
        std::copy(x0.begin(), x0.end(), ptr(ip_merge_rfail));
        std::fill_n(ptr(ip_node_mforce), 3 * node_total, 0.0);
        for (int i = 0; i < kTies; ++i)
            at(ip_merge_ifail, std::int64_t{kMergeFailInts} * i + 3) = 1;
        merge_forces(2);
        for (int i = 0; i < kTies; ++i) {
            const double* rw = ptr(ip_merge_rfail) + std::int64_t{kMergeFailReals} * i;
            EXPECT_EQ(rw[12], damage[i]) << "width " << width << " tie " << i;
            EXPECT_EQ(rw[14], work[i]) << "width " << width << " tie " << i;
            EXPECT_EQ(at(ip_merge_ifail, std::int64_t{kMergeFailInts} * i + 3), state[i])
                << "width " << width << " tie " << i;
        }
        EXPECT_TRUE(same_bits(bits(ptr(ip_node_mforce), 3 * node_total), mforce))
            << "width " << width;
        const std::vector<double> rw = bits(ptr(ip_merge_rfail), room(ip_merge_rfail));
        if (first_rw.empty())
            first_rw = rw;
        else
            EXPECT_TRUE(same_bits(rw, first_rw)) << "width " << width;
    }
    // The fading tie's failure force shrank.
    EXPECT_EQ(at(ip_merge_rfail, 2 * kMergeFailReals + 16), 10 * 0.99);
}

// Through coordinate-update lists the pass takes each node's velocity and mass as its list's
// weighted sum: one entry (most nodes, each here following the next node) or several (nodes 3
// and 6, corners of the two faces). A run with the lists gives the bits of a run with lists of
// each node to itself with weight 1 whose node values are those sums, at every width.
TEST_F(MergeCohesiveBlock, NodeValuesTakenThroughUpdateLists) {
    const std::int32_t n = node_total;
    std::vector<std::int32_t> icon1 = {1}, icon2, own1, own2;
    std::vector<double> rcon2, ones(n, 1.0);
    for (std::int32_t k = 1; k <= n; ++k) {
        icon2.push_back(k % n + 1);
        rcon2.push_back(0.5 + 0.01 * k);
        if (k == 3 || k == 6) {
            icon2.push_back(k);
            rcon2.push_back(0.25);
        }
        icon1.push_back(static_cast<std::int32_t>(icon2.size()) + 1);
        own1.push_back(k);
        own2.push_back(k);
    }
    own1.push_back(n + 1);
    std::vector<double> v(3 * n), m(n), ve(3 * n, 0.0), me(n, 0.0);
    for (std::int32_t k = 0; k < n; ++k) {
        for (int d = 0; d < 3; ++d)
            v[3 * k + d] = 0.1 * (k + 1) + 0.01 * d - 0.3;
        m[k] = 1.0 + 0.1 * k;
    }
    for (std::int32_t k = 0; k < n; ++k)
        for (std::int32_t e = icon1[k]; e < icon1[k + 1]; ++e) {
            const std::int32_t j = icon2[e - 1] - 1;
            const double w = rcon2[e - 1];
            for (int d = 0; d < 3; ++d)
                ve[3 * k + d] += w * v[3 * j + d];
            me[k] += w * m[j];
        }

    const std::vector<double> rw0(ptr(ip_merge_rfail), ptr(ip_merge_rfail) + room(ip_merge_rfail));
    struct Result {
        std::vector<double> rw, mforce;
        std::vector<std::int32_t> state;
    };
    const auto run = [&](bool lists, const std::vector<double>& vel,
                         const std::vector<double>& mass) {
        fill(ip_icon1, lists ? icon1 : own1);
        fill(ip_icon2, lists ? icon2 : own2);
        fill(ip_rcon2, lists ? rcon2 : ones);
        fill(ip_node_velo, vel);
        fill(ip_node_mass, mass);
        fill(ip_node_mforce, std::vector<double>(3 * n, 0.0));
        fill(ip_merge_data, std::vector<double>(2 * kMergeRecordWords, 0.0));
        std::copy(rw0.begin(), rw0.end(), ptr(ip_merge_rfail));
        for (int i = 0; i < kTies; ++i)
            at(ip_merge_ifail, std::int64_t{kMergeFailInts} * i + 3) = 1;
        merge_forces(2);
        Result r;
        r.rw.assign(ptr(ip_merge_rfail), ptr(ip_merge_rfail) + room(ip_merge_rfail));
        r.mforce.assign(ptr(ip_node_mforce), ptr(ip_node_mforce) + 3 * n);
        for (int i = 0; i < kTies; ++i)
            r.state.push_back(at(ip_merge_ifail, std::int64_t{kMergeFailInts} * i + 3));
        return r;
    };
    const auto same_bits = [](const std::vector<double>& a, const std::vector<double>& b) {
        return a.size() == b.size() &&
               std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
    };
    for (std::int32_t width : {1, 2, 4, 8}) {
        if (!lane_width_runs(width)) continue;
        ASSERT_EQ(lane_width_select(width), width);
        const Result with = run(true, v, m), summed = run(false, ve, me);
        EXPECT_TRUE(same_bits(with.mforce, summed.mforce)) << "width " << width;
        EXPECT_TRUE(same_bits(with.rw, summed.rw)) << "width " << width;
        EXPECT_EQ(with.state, summed.state) << "width " << width;
        // The damping saw the node values: the forces differ from those of the plain values.
        const Result plain = run(false, v, m);
        EXPECT_FALSE(same_bits(with.mforce, plain.mforce)) << "width " << width;
    }
}

// Near the strengths the criterion r = sqrt((sn/p1)^2 + (tau/p2)^2) decides: two stresses
// each below its strength still break the tie together, a stress under half its strength does
// not spare the other, and half of both holds.
TEST_F(MergeTiePass, CohesiveCriterionNearTheStrengths) {
    struct Case {
        double p2, sn, tau;
        bool fails;
    };
    const Case cases[] = {
        {1.0e6, 0.8e6, 0.8e6, true},  // r = 1.13
        {1.0e6, 0.95e6, 0.4e6, true}, // r = 1.03, the shear under half its strength
        {4.0e6, 0.9e6, 1.9e6, true},  // r = 1.02, the shear strength four times the other
        {1.0e6, 1.05e6, 0.0, true},   // the tension alone
        {1.0e6, 0.5e6, 0.5e6, false}, // r = 0.71
        {1.0e6, 0.0, 0.99e6, false},  // the shear alone, just below
        {4.0e6, 0.6e6, 2.9e6, false}, // r = 0.94
    };
    word(5) = kMergeCohesive;
    constexpr double kArea = 0.0025;
    for (const Case& c : cases) {
        word(3) = 0;
        real(3) = 1.0e6;
        real(4) = c.p2;
        real(9) = kArea;
        own_force(c.tau * kArea, 0.0, c.sn * kArea);
        merge_forces(1);
        EXPECT_EQ(word(3), c.fails ? 1 : 0) << "sn " << c.sn << " tau " << c.tau;
    }
}

// The split check: a tie whose check pair has split off counts its area as separated and fails
// even far from its strengths (r + 1), unless the second node of a pair is still whole. Each
// case at every lane width.
TEST_F(MergeTiePass, SplitCheckPairReleasesFarFromStrength) {
    struct Case {
        std::int32_t pieces1, e2, pieces2;
        bool fails;
    };
    const Case cases[] = {
        {2, 0, 1, true},  // the first node split, no second
        {1, 0, 1, false}, // still whole
        {2, 2, 1, false}, // the second node whole
        {2, 2, 3, true},  // both split
    };
    word(5) = kMergeCohesive;
    word(6) = 1;
    real(3) = real(4) = 1.0e6;
    constexpr double kArea = 0.0025;
    real(9) = kArea;
    own_force(1000.0, 0.0, 0.0); // tau 0.4 MPa, under half the strength
    fill(ip_split_n2g, {1, 1, 2, 2, 0, 0, 0, 0, 0, 0});
    for (std::int32_t width : {1, 2, 4, 8}) {
        if (!lane_width_runs(width)) continue;
        ASSERT_EQ(lane_width_select(width), width);
        for (const Case& c : cases) {
            std::vector<std::int32_t> groups(2 * split_group::kWords, 0);
            groups[split_group::kPieces - 1] = c.pieces1;
            groups[split_group::kWords + split_group::kPieces - 1] = c.pieces2;
            fill(ip_split_idata, groups);
            word(3) = 0;
            word(7) = c.e2;
            record(9) = 0.0;
            merge_forces(1);
            EXPECT_EQ(word(3), c.fails ? 1 : 0) << "width " << width << " e2 " << c.e2;
            const bool split = c.pieces1 > 1 && (c.e2 == 0 || c.pieces2 > 1);
            EXPECT_EQ(record(9), split ? kArea : 0.0) << "width " << width;
            if (c.fails) {
                EXPECT_NEAR(real(16), -1000.0 / 1.4, 1e-9) << "width " << width;
            }
        }
    }
    lane_width_select(0);
}

// Intact ties over five faces: the flat unit square (nodes 1-4), a warped quadrilateral taken
// the other way round (5-8), a tilted triangle (9-11), a sliver whose tangents are nearly
// parallel at its centre (12-15) and a quadrilateral with a repeated corner (16-18); every tie
// with a slave node of its own. Cohesive ties (definitions 1 and 2) in tension, compression,
// shear, without area or with a negative one, with a negative zero force, beyond the face and
// strong enough to break; a bolt (definition 3) and a force tie (definition 4) that only sum.
// The table four times over, so that a block of ties ends among them.
class MergeTieBlock : public pooltest::PoolFixture {
  protected:
    struct Row {
        std::int32_t face, definition;
        double s, t, area;
        double own[3], acc[3];
    };
    static constexpr int kRows = 11;
    const Row rows_[kRows] = {
        {1, 1, 0.0, 0.0, 0.01, {-2000, 0, 4000}, {0, 0, 0}},        // tension and shear
        {2, 1, 0.3, -0.4, 0.01, {0, 0, 0}, {9.0e3, -2.0e3, 1.0e4}}, // breaks
        {3, 1, 0.2, 0.3, 0.01, {0, 0, 3000}, {0, 1, 0}},            // pressed
        {4, 1, 0.3, 0.2, 0.01, {100, 200, 300}, {0, 0, 0}},         // nearly parallel
        {5, 1, 0.1, 0.2, 0.01, {100, -200, 300}, {0, 0, 0}},        // repeated corner
        {1, 1, 0.5, 0.5, 0.0, {1, 2, 3}, {0, 0, 0}},                // no area
        {3, 1, 0.2, 0.2, -0.01, {0, 0, -300}, {0, 0, 0}},           // negative area
        {2, 1, 0.0, 0.0, 0.01, {0, 0, 0}, {-0.0, -0.0, -0.0}},      // negative zero force
        {2, 1, 1.5, -2.0, 0.01, {0, 3000, 0}, {0, 0, -1}},          // foot beyond the face
        {2, 3, 0.2, 0.1, 0.01, {10, 20, 30}, {0, 0, 0}},            // bolt
        {3, 4, 0.1, 0.1, 0.01, {-30, 20, 10}, {0, 0, 0}},           // force
    };
    static constexpr int kRepeat = 4;
    static constexpr int kTies = kRows * kRepeat;
    static constexpr int kFaceNodes = 18;
    static constexpr std::int32_t kTypes[5] = {0, kMergeCohesive, kMergeCohesive, kMergeBolt,
                                               kMergeForce};

    void SetUp() override {
        PoolFixture::SetUp();
        node_total = kFaceNodes + kTies;
        face_total = 5;
        std::vector<double> x = {0, 0, 0, 1, 0, 0,   1,   1,    0,    0, 1,    0,   // 1-4
                                 0, 0, 0, 1, 0, 0.2, 1.1, 1,    -0.1, 0, 0.9,  0.3, // 5-8
                                 2, 0, 0, 3, 0, 1,   2,   1,    0.5,                // 9-11
                                 0, 0, 0, 1, 0, 0,   2,   0.02, 0.05, 1, 0.01, 0,   // 12-15
                                 4, 0, 0, 5, 0, 0.1, 5,   1,    0};                 // 16-18
        std::vector<double> acc(3 * kFaceNodes, 0.0);
        std::vector<std::int32_t> iw;
        std::vector<double> rw;
        for (int i = 0; i < kTies; ++i) {
            const Row& r = rows_[i % kRows];
            for (int d = 0; d < 3; ++d) {
                x.push_back(0.0);
                acc.push_back(r.acc[d]);
            }
            const std::int32_t k = r.definition <= 2 ? 1 + (i / kRows) % 2 : r.definition;
            iw.insert(iw.end(), {kFaceNodes + 1 + i, r.face, 0, k, kTypes[k], 0, 0, 0, 0, 0});
            std::vector<double> w(kMergeFailReals, 0.0);
            w[0] = r.s;
            w[1] = r.t;
            const bool cohesive = kTypes[k] == kMergeCohesive;
            w[2] = cohesive ? 1.0e6 : 1.0e20;
            w[3] = cohesive ? 5.0e5 : 1.0e20;
            w[4] = w[5] = cohesive ? 100.0 : 2.0;
            w[8] = r.area;
            for (int d = 0; d < 3; ++d)
                w[9 + d] = r.own[d];
            rw.insert(rw.end(), w.begin(), w.end());
        }
        fill(ip_node_coord, x);
        fill(ip_node_acc, acc);
        fill(ip_node_mass, std::vector<double>(node_total, 2.0));
        fill(ip_node_mforce, std::vector<double>(3 * node_total, 0.0));
        fill(ip_face_1, {1, 2, 3, 4,  2,  0,  5,  6, 7, 8,  2,  0,  9,  10, 11,
                         0, 1, 0, 12, 13, 14, 15, 2, 0, 16, 17, 18, 18, 2,  0});
        fill(ip_face_4, {1, 1, 1, 1, 1, 1});
        fill(ip_face_ext, {1, -1, 1, 1, 1});
        fill(ip_merge_n2f, std::vector<std::int32_t>(node_total, 0));
        fill(ip_merge_data, std::vector<double>(4 * kMergeRecordWords, 0.0));
        fill(ip_merge_ifail, iw);
        fill(ip_merge_rfail, rw);
        merge_definition_count = 4;
        merge_tie_count = kTies;
        time_data[kCurrentTime] = 0.0;
        time_data[kTimeStep] = 1.0e-3;
    }
    void TearDown() override {
        lane_width_select(0);
        PoolFixture::TearDown();
    }

    // Every tie cohesive with the same strengths and energies, tie i on face face_of(i); with
    // first_untyped, tie 1 has no failure type.
    template <class FaceOf> static void cohesive_ties(FaceOf face_of, bool first_untyped = false) {
        for (int i = 0; i < kTies; ++i) {
            std::int32_t* iw = ptr(ip_merge_ifail) + kMergeFailInts * i;
            iw[1] = face_of(i);
            iw[3] = 1 + (i / kRows) % 2;
            iw[4] = first_untyped && i == 0 ? 0 : kMergeCohesive;
            double* w = ptr(ip_merge_rfail) + kMergeFailReals * i;
            w[2] = 1.0e6;
            w[3] = 5.0e5;
            w[4] = w[5] = 100.0;
        }
    }

    // The scalar reference of the failure pass over the records as they are: the definition
    // sums (rec), the tie reals (rw) and the states.
    void scalar_reference() {
        // The expected sums: each tie's force m a - f and face_normal_at's normal at its foot, the
        // other types' ties first, then the cohesive ones, one tie after the other.
        rec = start_;
        // The pass clears the largest stresses and the bolt words of every definition.
        for (int k = 0; k < 4; ++k) {
            double* R = rec.data() + kMergeRecordWords * k;
            R[11] = R[12] = 0.0;
            std::fill(R + 20, R + 26, 0.0);
        }
        rw.assign(ptr(ip_merge_rfail), ptr(ip_merge_rfail) + room(ip_merge_rfail));
        state.assign(kTies, 0);
        for (bool cohesive : {false, true})
            for (int i = 0; i < kTies; ++i) {
                const std::int32_t* iw = ptr(ip_merge_ifail) + kMergeFailInts * i;
                if ((iw[4] == kMergeCohesive) != cohesive) continue;
                // A tie without a face, on a free slave or on a face without a side (ext 0)
                // takes no part.
                if (iw[1] == 0) continue;
                if (!free_.empty() && free_[std::size_t(iw[0] - 1)] == 1) continue;
                if (at(ip_face_ext, iw[1]) == 0) continue;
                double* w = rw.data() + kMergeFailReals * i;
                double* R = rec.data() + kMergeRecordWords * (iw[3] - 1);
                double F[3], n[3], local[3] = {w[0], w[1], 1.0 - w[0] - w[1]};
                for (int d = 0; d < 3; ++d)
                    F[d] = 2.0 * at(ip_node_acc, 3 * std::int64_t{iw[0] - 1} + d + 1) - w[9 + d];
                face_normal_at(iw[1], local, n);
                const double fn = F[0] * n[0] + F[1] * n[1] + F[2] * n[2];
                R[3] -= fn;
                for (int d = 0; d < 3; ++d) {
                    R[d] += F[d];
                    R[4 + d] += F[d] - fn * n[d];
                }
                if (iw[4] == kMergeBolt && R[20] == 0.0 && R[21] == 0.0 && R[22] == 0.0)
                    std::copy(n, n + 3, R + 20);
                if (!cohesive || !(w[8] > 0.0)) continue;
                double T[3];
                for (int d = 0; d < 3; ++d)
                    T[d] = -F[d] / w[8];
                const double dn = T[0] * n[0] + T[1] * n[1] + T[2] * n[2];
                const double sn = std::max(dn, 0.0);
                const double tau =
                    std::sqrt(std::max(T[0] * T[0] + T[1] * T[1] + T[2] * T[2] - dn * dn, 0.0));
                R[11] = std::max(R[11], sn);
                R[12] = std::max(R[12], tau);
                if (sn + tau > 0.0) w[18] = sn / std::sqrt(sn * sn + tau * tau);
                const double a = sn == 0.0 ? 0.0 : sn / w[2], b = tau == 0.0 ? 0.0 : tau / w[3];
                const double r = std::sqrt(a * a + b * b);
                if (!(r >= 1.0)) continue;
                state[std::size_t(i)] = 1;
                for (int d = 0; d < 3; ++d)
                    w[15 + d] = F[d] / r;
            }
    }

    // The failure pass at every lane width against the scalar reference, from the same records;
    // `before` runs just before each pass, and leaves the records, states and node words as it
    // found them.
    void expect_reference_at_every_width(const std::function<void()>& before = {}) {
        const auto same_bits = [](const double* a, const double* b, std::size_t n) {
            return std::memcmp(a, b, n * sizeof(double)) == 0;
        };
        const std::vector<double> rw0(ptr(ip_merge_rfail),
                                      ptr(ip_merge_rfail) + room(ip_merge_rfail));
        for (std::int32_t width : {1, 2, 4, 8}) {
            if (!lane_width_runs(width)) continue;
            ASSERT_EQ(lane_width_select(width), width);
            std::copy(rw0.begin(), rw0.end(), ptr(ip_merge_rfail));
            std::copy(start_.begin(), start_.end(), ptr(ip_merge_data));
            for (int i = 0; i < kTies; ++i) {
                at(ip_merge_ifail, std::int64_t{kMergeFailInts} * i + 3) = 0;
                at(ip_merge_n2f, kFaceNodes + 1 + i) = i + 1;
            }
            if (before) before();
            merge_forces(1);
            for (int i = 0; i < kTies; ++i) {
                EXPECT_EQ(at(ip_merge_ifail, std::int64_t{kMergeFailInts} * i + 3),
                          state[std::size_t(i)])
                    << "width " << width << " tie " << i;
                EXPECT_EQ(at(ip_merge_n2f, kFaceNodes + 1 + i),
                          state[std::size_t(i)] ? -(i + 1) : i + 1)
                    << "width " << width << " tie " << i;
            }
            EXPECT_TRUE(same_bits(ptr(ip_merge_rfail), rw.data(), rw.size())) << "width " << width;
            for (int k = 0; k < 4; ++k)
                for (int word : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 21, 22, 23}) {
                    // Only a cohesive definition keeps words 8 to 11 through the pass here.
                    if (word >= 8 && word <= 11 && kTypes[k + 1] != kMergeCohesive) continue;
                    const double got =
                        at(ip_merge_data, std::int64_t{kMergeRecordWords} * k + word);
                    const double want = rec[std::size_t(kMergeRecordWords * k + word - 1)];
                    EXPECT_TRUE(same_bits(&got, &want, 1))
                        << "width " << width << " definition " << k + 1 << " word " << word << ": "
                        << got << " against " << want;
                }
        }
    }

    std::vector<double> rec, rw;
    std::vector<std::int32_t> state;
    // The free flags of the nodes, when the test sets them.
    std::vector<std::int32_t> free_;
    // The definition records as the pass finds them.
    std::vector<double> start_ = std::vector<double>(4 * kMergeRecordWords, 0.0);
};

TEST_F(MergeTieBlock, IntactTiesJudgedTieByTieInRecordOrderAtEveryWidth) {
    scalar_reference();
    // What the table is meant to cover: one kind of tie breaks, the pressed ones carry no
    // normal stress, the tie without area leaves its mode ratio alone.
    for (int i = 0; i < kTies; ++i)
        EXPECT_EQ(state[std::size_t(i)], i % kRows == 1 ? 1 : 0) << i;
    EXPECT_GT(rec[11], 0.0);
    EXPECT_EQ(rw[kMergeFailReals * 5 + 18], 0.0);
    EXPECT_GT(rw[kMergeFailReals * 0 + 18], 0.0);

    expect_reference_at_every_width();
}

// The same ties, all cohesive and all on one face, a quadrilateral or a triangle: whole blocks
// of one corner count, quiet ties among others that break or have no stress to judge.
TEST_F(MergeTieBlock, BlocksOfOneFaceJudgedInRecordOrderAtEveryWidth) {
    for (const std::int32_t face : {1, 3}) {
        SCOPED_TRACE(face);
        cohesive_ties([face](int) { return face; });
        scalar_reference();
        const auto broken = std::count(state.begin(), state.end(), 1);
        EXPECT_GT(broken, 0);
        EXPECT_LT(broken, kTies);
        expect_reference_at_every_width();
    }
}

// Cohesive ties in runs of four on one face (a flipped quadrilateral, the square, a triangle,
// the sliver) among runs that mix corner counts either way or hold a repeated corner, a tie on
// a free slave and a tie without a failure type, which take no part in the failure sweep.
TEST_F(MergeTieBlock, RunsOfFacesAndTiesThatTakeNoPartAtEveryWidth) {
    // Tie 1 takes no part, so that the blocks do not begin where the runs do.
    const std::int32_t faces[kTies / 4][4] = {
        {2, 2, 2, 2}, {2, 2, 2, 2}, {1, 1, 1, 1}, {3, 3, 3, 3}, {1, 3, 1, 1}, {1, 1, 5, 1},
        {4, 4, 4, 4}, {2, 2, 2, 2}, {1, 1, 1, 1}, {3, 2, 3, 3}, {2, 1, 2, 1}};
    static_assert(kTies % 4 == 0);
    cohesive_ties([&faces](int i) { return faces[i / 4][i % 4]; }, true);
    free_.assign(std::size_t(node_total), 0);
    free_[std::size_t(kFaceNodes + 10 * 4 + 2)] = 1; // the slave of tie 43 (from 1)
    fill(ip_node_free, free_);
    scalar_reference();
    const auto broken = std::count(state.begin(), state.end(), 1);
    EXPECT_GT(broken, 0);
    EXPECT_LT(broken, kTies);
    expect_reference_at_every_width();
}

// A first block of ties one after another on one face, which the sweep may take four at a time
// from, then fours that change face, a four with faces of two kinds, with a free slave, with a
// bolt or a tie without a failure type, or on a face with a repeated corner or without a side,
// and the ties after. A four that holds one tie without a face, one on a face without a side or
// one on a quadrilateral whose fourth corner word is 0, behind a four taken whole, is refused
// for that one lane.
TEST_F(MergeTieBlock, FoursAfterAWholeBlockOfOneFaceAtEveryWidth) {
    struct Case {
        const char* name;
        std::int32_t first, after[3][4];
        int other, type, free; // ties from 0, -1 for none; other takes definition `type`
        std::int32_t sideless; // a face whose ext word is 0 here, 0 for none
        std::int32_t open = 0; // a quadrilateral whose fourth corner word is 0 here, 0 for none
    };
    const Case cases[] = {
        {"kinds mixed in a four", 1, {{2, 2, 2, 2}, {3, 2, 3, 3}, {4, 4, 4, 4}}, -1, 0, -1, 0},
        {"a bolt", 3, {{3, 3, 3, 3}, {2, 2, 2, 2}, {1, 1, 1, 1}}, 34, 3, -1, 0},
        {"a tie without a type", 1, {{1, 1, 1, 1}, {2, 2, 2, 2}, {1, 1, 1, 1}}, 32, 0, -1, 0},
        {"a free slave", 2, {{2, 2, 2, 2}, {2, 2, 2, 2}, {3, 3, 3, 3}}, -1, 0, 33, 0},
        {"a repeated corner", 2, {{5, 5, 5, 5}, {1, 1, 1, 1}, {3, 3, 3, 3}}, -1, 0, -1, 0},
        {"faces changing by fours", 4, {{3, 3, 3, 3}, {1, 1, 1, 1}, {2, 2, 2, 2}}, -1, 0, -1, 0},
        {"a face without a side", 1, {{1, 1, 1, 1}, {4, 4, 4, 4}, {1, 1, 4, 1}}, -1, 0, -1, 4},
        {"one tie without a face", 1, {{1, 1, 1, 1}, {1, 0, 1, 1}, {2, 2, 2, 2}}, -1, 0, -1, 0},
        {"one face without a side", 1, {{1, 1, 1, 1}, {1, 1, 4, 1}, {2, 2, 2, 2}}, -1, 0, -1, 4},
        {"one quadrilateral without a fourth corner",
         1,
         {{1, 1, 1, 1}, {1, 1, 5, 1}, {3, 3, 3, 3}},
         -1,
         0,
         -1,
         0,
         5},
    };
    static_assert(kTies == 32 + 12);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cohesive_ties([&c](int i) { return i < 32 ? c.first : c.after[(i - 32) / 4][i % 4]; });
        if (c.other >= 0) {
            std::int32_t* iw = ptr(ip_merge_ifail) + kMergeFailInts * c.other;
            if (c.type > 0) iw[3] = c.type;
            iw[4] = kTypes[c.type];
        }
        free_.assign(std::size_t(node_total), 0);
        if (c.free >= 0) free_[std::size_t(kFaceNodes + c.free)] = 1;
        fill(ip_node_free, free_);
        fill(ip_face_ext, {1, -1, 1, 1, 1});
        if (c.sideless > 0) at(ip_face_ext, c.sideless) = 0;
        const std::int64_t fourth = 6 * std::int64_t{c.open - 1} + 4;
        const std::int32_t corner = c.open > 0 ? at(ip_face_1, fourth) : 0;
        if (c.open > 0) at(ip_face_1, fourth) = 0;
        scalar_reference();
        expect_reference_at_every_width();
        if (c.open > 0) at(ip_face_1, fourth) = corner;
    }
}

// The whole blocks again, onto definition records that already hold sums and words of their
// own: the sums go on from them, and the words between them (a negative zero, a NaN payload, a
// subnormal, ones) come out bit for bit as they went in.
TEST_F(MergeTieBlock, BlocksBookedOntoRecordsThatHoldWordsOfTheirOwn) {
    for (int k = 0; k < 4; ++k) {
        double* R = start_.data() + kMergeRecordWords * k;
        const double words[13] = {0.5,  -3.0,     1.0e-3,           0.25, -0.0, 7.0, 1.0e5,
                                  -0.0, 4.9e-324, std::nan("0x2b"), 1.0,  2.0,  -0.0};
        std::copy(words, words + 13, R);
        for (int w = 13; w < kMergeRecordWords; ++w)
            R[w] = 1.0 + w;
    }
    for (const std::int32_t face : {1, 3}) {
        SCOPED_TRACE(face);
        cohesive_ties([face](int) { return face; });
        scalar_reference();
        expect_reference_at_every_width();
    }
}

// The cohesive pass notes on its way whether every tie is cohesive; the failure pass of the cycle
// then leaves out its sweep of the other types. Whatever the cohesive pass saw, the failure pass
// gives the reference of the records as they are when it runs: a force tie, or a tie without a
// type (whose type shares no bit with the others'), among cohesive ones is seen where the
// cohesive pass tests a four and where it visits one (a released tie leads it), and a note taken
// for all cohesive is not used once reset, once the integer pool grew, or a second time.
TEST_F(MergeTieBlock, FailurePassAfterTheCohesivePassNoteAtEveryWidth) {
    enum After { kNothing, kReset, kGrowth, kFailurePass };
    struct Case {
        const char* name;
        int force;    // the tie (from 0) of the force definition, -1 for none
        bool seen;    // the cohesive pass sees it a force tie, else still cohesive
        int released; // a tie released while the cohesive pass runs, -1 for none
        After after;  // what happens between the passes
        std::int32_t type = kMergeForce; // the type of that tie
    };
    const Case cases[] = {
        {"every tie cohesive", -1, true, -1, kNothing},
        {"a force tie in a four the pass tests", 9, true, -1, kNothing},
        {"a force tie in a four the pass visits", 9, true, 8, kNothing},
        {"a tie without a type in a four the pass tests", 9, true, -1, kNothing, 0},
        {"a tie without a type in a four the pass visits", 9, true, 8, kNothing, 0},
        {"typed after the note, reset", 9, false, -1, kReset},
        {"typed after the note, pool grown", 9, false, -1, kGrowth},
        {"typed after the note, note taken", 9, false, -1, kFailurePass},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cohesive_ties([](int) { return 1; });
        const auto type_force_tie = [&c](bool force) {
            std::int32_t* iw = ptr(ip_merge_ifail) + kMergeFailInts * c.force;
            iw[3] = force ? 4 : 1;
            iw[4] = force ? c.type : kMergeCohesive;
        };
        if (c.force >= 0) type_force_tie(true);
        scalar_reference();
        if (c.force >= 0) {
            EXPECT_NE(rec[kMergeRecordWords * 3], 0.0); // the force tie's sum
        }
        expect_reference_at_every_width([&] {
            const std::vector<double> rw_kept(ptr(ip_merge_rfail),
                                              ptr(ip_merge_rfail) + room(ip_merge_rfail));
            const std::vector<double> rec_kept(ptr(ip_merge_data),
                                               ptr(ip_merge_data) + room(ip_merge_data));
            const std::vector<std::int32_t> n2f_kept(ptr(ip_merge_n2f),
                                                     ptr(ip_merge_n2f) + room(ip_merge_n2f));
            if (c.force >= 0 && !c.seen) type_force_tie(false);
            const auto state = [](int i) -> std::int32_t& {
                return at(ip_merge_ifail, std::int64_t{kMergeFailInts} * i + 3);
            };
            if (c.released >= 0) state(c.released) = 1;
            merge_forces(2);
            switch (c.after) {
            case kReset:
                merge_failure_reset();
                break;
            case kGrowth:
                // Grown and cut back: every array where it was, only the growth tells.
                db_resize(ip_merge_n2f, 0, 1);
                db_resize(ip_merge_n2f, 0, -1);
                break;
            case kFailurePass:
                merge_forces(1);
                break;
            case kNothing:
                break;
            }
            for (int i = 0; i < kTies; ++i)
                state(i) = 0;
            std::copy(rw_kept.begin(), rw_kept.end(), ptr(ip_merge_rfail));
            std::copy(rec_kept.begin(), rec_kept.end(), ptr(ip_merge_data));
            std::copy(n2f_kept.begin(), n2f_kept.end(), ptr(ip_merge_n2f));
            if (c.force >= 0 && !c.seen) type_force_tie(true);
        });
    }
}

// Node rows of three taken side by side, as the tie lanes take corners and slaves: every lane
// holds its own row's words bit for bit (signed zeros, a NaN payload, a subnormal), rows may
// repeat, and the last row of an array may end just before memory that cannot be read.
TEST(MergeLanes, NodeRowsGiveTheirOwnWordsAndReadNothingPast) {
    const long page = sysconf(_SC_PAGESIZE);
    void* map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    char* const base = static_cast<char*>(map);
    ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);
    // Five rows, the last ending at the page's end; the lanes take them out of order.
    const double words[5][3] = {{1.5, -0.0, 0.0},
                                {std::numeric_limits<double>::denorm_min(), -2.25, 3.0e300},
                                {-7.0, 1.0 / 3.0, 8.0},
                                {9.5, -10.0, 11.0},
                                {std::nan("0x5a5"), -1.0e-310, 13.0}};
    double* const rows = reinterpret_cast<double*>(base + page) - 15;
    std::memcpy(rows, words, sizeof words);
    const int order[8] = {4, 0, 2, 4, 1, 3, 4, 0};
    const double* taken[8];
    for (int q = 0; q < 8; ++q)
        taken[q] = rows + 3 * order[q];
    for (const std::int32_t width : {1, 2, 4}) {
        if (!lane_width_runs(width)) continue;
        ASSERT_EQ(lane_width_select(width), width);
        double got[3][8];
        lanes_run([&]<int N>() {
            for (int b = 0; b < 8; b += N) {
                merge::V<N> out[3];
                merge::rows_triples<N>(taken + b, out);
                for (int d = 0; d < 3; ++d)
                    merge::lanes_store<N>(&got[d][b], out[d]);
            }
        });
        for (int q = 0; q < 8; ++q)
            for (int d = 0; d < 3; ++d)
                EXPECT_EQ(std::memcmp(&got[d][q], taken[q] + d, sizeof(double)), 0)
                    << "width " << width << " lane " << q << " word " << d;
    }
    lane_width_select(0);
    munmap(map, 2 * page);
}

// The walk over the tie records that passes over runs of four ties a test ends: every tie that
// does not end the test is visited, in record order and once; a run is passed over only when
// all four of it end the test, and the ties after the last whole run are always visited.
TEST(MergeLanes, TieWalkPassesOverOnlyWholeRunsOfSkippedTies) {
    // Bit j - 1 set: tie j is one that the test ends (state 2 here).
    const std::uint32_t patterns[] = {0x0,   0xfff, 0xff7, 0xeff, 0x7ff, 0x0f0,
                                      0xf0f, 0xa5a, 0x00f, 0x801, 0x3c3};
    for (const std::uint32_t skipped : patterns) {
        for (std::int32_t count = 0; count <= 12; ++count) {
            std::vector<std::int32_t> ifail(kMergeFailInts * std::size_t(count) + 1, 0);
            for (std::int32_t j = 1; j <= count; ++j)
                ifail[kMergeFailInts * std::size_t(j - 1) + merge_tie::state - 1] =
                    (skipped >> (j - 1)) & 1 ? 2 : 1;
            std::vector<std::int32_t> seen;
            merge::each_tie(
                ifail.data(), count,
                [](const std::int32_t* iw) { return iw[merge_tie::state - 1] == 2; },
                [&](std::int32_t j) { seen.push_back(j); });
            std::vector<std::int32_t> expected;
            for (std::int32_t j = 1; j <= count; ++j) {
                const std::int32_t first = 4 * ((j - 1) / 4) + 1;
                const bool whole_run = first + 3 <= count;
                const bool run_skipped = whole_run && ((skipped >> (first - 1)) & 0xf) == 0xf;
                if (!run_skipped) expected.push_back(j);
            }
            EXPECT_EQ(seen, expected)
                << "pattern " << std::hex << skipped << std::dec << " count " << count;
        }
    }
}

} // namespace
