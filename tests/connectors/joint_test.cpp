// Rigid body joints on records built by hand: the frame rotation, the angle unwrapping and the
// friction by themselves, and joint_forces on two bodies at rest whose frames are turned
// against each other.
#include "connectors/joints.hpp"

#include "model/curve_fixture.hpp"
#include "support/temp_dir.hpp"

#include "connectors/rigid_bodies.hpp"
#include "core/io_units.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "model/feature_counts.hpp"
#include "solver/energy_account.hpp"
#include "solver/time_step.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

using namespace tervane;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRad = kPi / 180.0;

TEST(JointKernels, FrameRotatesAboutTheSpinAndKeepsRowsAlongIt) {
    // The x axis turns by 30 degrees about z; the z axis lies on the spin and stays.
    double frame[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const double spin[3] = {0, 0, 30.0 * kRad};
    joint_frame_rotate(frame, spin, 1.0);
    const double c = std::cos(30.0 * kRad), s = std::sin(30.0 * kRad);
    const double expected[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
    for (int k = 0; k < 9; ++k)
        EXPECT_NEAR(frame[k], expected[k], 1e-15) << k;
    const double still[3] = {0, 0, 0};
    joint_frame_rotate(frame, still, 1.0);
    EXPECT_EQ(frame[0], c);
}

TEST(JointKernels, UnwrappedAngleKeepsGrowingPastHalfATurn) {
    const struct {
        double phi, previous, expected;
    } cases[] = {
        {0.2, 0.1, 0.2},                             // no turn near 0
        {-3.1, 3.1, -3.1 + 2 * kPi},                 // past +pi: keeps growing
        {3.1, -3.1, 3.1 - 2 * kPi},                  // past -pi: keeps falling
        {-3.0, 2 * kPi + 3.0, -3.0 + 4 * kPi},       // the second turn
        {0.5, 2 * kPi + 0.4, 0.5 + 2 * kPi},         // inside the second turn
        {0.5, 12.0 * 2 * kPi + 0.4, 0.5 + 24 * kPi}, // many turns
    };
    for (const auto& c : cases)
        EXPECT_NEAR(joint_angle_unwrap(c.phi, c.previous), c.expected, 1e-12)
            << c.phi << " after " << c.previous;
}

// Elastic with stiffness k up to the limit torque, then sliding: the anchor follows and each
// slip dissipates the limit times the slip.
TEST(JointKernels, FrictionSticksUpToTheLimitThenSlides) {
    const double k = 100.0, limit = 2.0;
    double anchor = 0.0, dissipated = 0.0;
    EXPECT_DOUBLE_EQ(joint_friction(0.01, limit, k, anchor, dissipated), 1.0);
    EXPECT_EQ(anchor, 0.0);
    EXPECT_EQ(dissipated, 0.0);
    EXPECT_DOUBLE_EQ(joint_friction(0.05, limit, k, anchor, dissipated), 2.0);
    EXPECT_DOUBLE_EQ(anchor, 0.03);
    EXPECT_DOUBLE_EQ(dissipated, 0.03 * limit);
    // Back: sticks again until the torque reaches -limit.
    EXPECT_DOUBLE_EQ(joint_friction(0.02, limit, k, anchor, dissipated), -1.0);
    EXPECT_DOUBLE_EQ(joint_friction(-0.02, limit, k, anchor, dissipated), -2.0);
    EXPECT_DOUBLE_EQ(anchor, 0.0);
    EXPECT_DOUBLE_EQ(dissipated, 0.06 * limit);
    EXPECT_EQ(joint_friction(0.5, limit, 0.0, anchor, dissipated), 0.0);
}

// Two bodies at rest joined at the origin, the second frame turned about z; the scene's
// lengths are in units of `scale` metres (1 for m, 1e-3 for mm).
class JointForces : public modeltest::CurveFixture {
  protected:
    void SetUp() override {
        CurveFixture::SetUp();
        rigid_body_count = 2;
        db_resize(ip_rigid_rdata, 0, 2 * kRigidRealWords);
        db_resize(ip_rigid_idata, 0, 2 * kRigidIntWords);
        db_resize(ip_rigid_force, 0, 12);
        db_resize(ip_joint_idata, 0, 2 * kJointWords);
        db_resize(ip_joint_rdata, 0, 2 * kJointWords);
        auto& td = time_data;
        td[kCurrentTime] = 1.0e-3;
        td[kTimeStep] = 1.0e-5;
        td[kEndTime] = 1.0;
        td[kTextInterval] = 1.0;
        td[kSinceText] = 0.0;
        time_start = 0.0;
    }

    // Joint j (from 1) between bodies 1 and 2; the second frame turned by angle about z, the
    // angle of the last cycle `rate` x dt below it.
    void joint(std::int32_t j, double scale, double angle_deg, double rate, double stiffness) {
        keyword_counts[kJointKeyword - 1] = j;
        std::int32_t* iw = ptr(ip_joint_idata) + kJointWords * std::int64_t{j - 1};
        double* rw = ptr(ip_joint_rdata) + kJointWords * std::int64_t{j - 1};
        const auto w = [rw](int k) -> double& { return rw[k - 1]; };
        std::fill(iw, iw + kJointWords, 0);
        std::fill(rw, rw + kJointWords, 0.0);
        iw[joint_int::first_body - 1] = 1;
        iw[joint_int::second_body - 1] = 2;
        iw[joint_int::id - 1] = j;
        // 1 m = 1/scale length units: inertia in kg (length unit)^2, stiffness in N/m = kg/s^2.
        const double l = 1.0 / scale;
        w(joint_real::stiffness) = stiffness;
        w(joint_real::mass) = 2.0;
        w(joint_real::inertia) = 0.5 * l * l;
        w(joint_real::damping) = 0.1;
        for (int k = 0; k < 6; ++k)
            w(joint_real::limits + k) = (k % 2 == 0 ? -10.0 : 10.0) * kRad;
        const double a = angle_deg * kRad, c = std::cos(a), s = std::sin(a);
        const double first[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        const double second[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
        for (int k = 0; k < 9; ++k) {
            w(joint_real::first_frame + k) = first[k];
            w(joint_real::second_frame + k) = second[k];
        }
        w(joint_real::angles + 2) = a - rate * time_data[kTimeStep];
        w(joint_real::unwrapped) = a;
        w(joint_real::axis + 2) = 1.0;
        for (std::int32_t b = 1; b <= 2; ++b) {
            double* rec = ptr(ip_rigid_rdata) + kRigidRealWords * std::int64_t{b - 1};
            rec[rigid_word::mass - 1] = 10.0;
            rec[rigid_word::reference - 1] = (b == 1 ? -1.0 : 1.0) * l;
        }
    }

    static double torque_z(std::int32_t b) { return at(ip_rigid_force, 6 * (b - 1) + 6); }
};

// 12 degrees against a limit of 10: the limit torque is k_r x 2 degrees in radians on both
// bodies, opposite, and the reported rotational penetration is those 2 degrees.
TEST_F(JointForces, RotationBeyondTheLimitIsPushedBack) {
    tervane::testing::TempDir dir;
    const int unit = output_file_unit(OutputFile::RigidBodyJointOut);
    ASSERT_TRUE(io::unit_open(unit, dir.str() + "/joint.out", io::OpenMode::Replace));
    time_data[kSinceText] = time_data[kTextInterval];
    joint(1, 1.0, 12.0, 0.0, 1000.0);
    joint_forces();
    io::unit_close(unit);
    const double kr = 0.5 * 1000.0 / 2.0;
    EXPECT_NEAR(torque_z(1), kr * 2.0 * kRad, 1e-9);
    EXPECT_EQ(torque_z(2), -torque_z(1));
    for (int q = 1; q <= 3; ++q)
        EXPECT_EQ(at(ip_rigid_force, q), 0.0);
    EXPECT_NEAR(energy_account.joint_elastic, 0.5 * kr * (2.0 * kRad) * (2.0 * kRad), 1e-11);
    EXPECT_NEAR(step_bounds.rigid_joint, std::sqrt(0.1 * 2.0 / 1000.0), 1e-15);

    std::ifstream in(dir.str() + "/joint.out");
    std::string line;
    std::getline(in, line);
    std::istringstream row(line);
    double v[21] = {};
    for (double& x : v)
        row >> x;
    // Five digits are printed: within half the last one.
    EXPECT_NEAR(v[10], 12.0 * kRad, 5e-6); // rz, 0.20944E+00
    EXPECT_NEAR(v[20], 2.0 * kRad, 5e-7);  // rotational penetration, 0.34907E-01
}

// The rotational damping beyond a limit scales with the unit system as every torque does:
// the same scene in millimetres gives 1e6 times the torque of the scene in metres.
TEST_F(JointForces, RotationalDampingKeepsToTheUnitSystem) {
    double torque[2] = {};
    for (int u = 0; u < 2; ++u) {
        std::fill(ptr(ip_rigid_force), ptr(ip_rigid_force) + 12, 0.0);
        joint(1, u == 0 ? 1.0 : 1.0e-3, 12.0, 3.0, 1000.0);
        joint_forces();
        torque[u] = torque_z(1);
    }
    const double kr = 0.5 * 1000.0 / 2.0;
    const double limit_torque = kr * 2.0 * kRad;
    EXPECT_GT(std::fabs(torque[0] - limit_torque), 1.0); // the damping counts
    EXPECT_NEAR(torque[1], 1.0e6 * torque[0], 1e-9 * std::fabs(1.0e6 * torque[0]));
}

// Before the time reaches one step nothing acts and the totals keep their values; two joints
// on one body both add to its accumulator.
TEST_F(JointForces, NothingBeforeOneStepAndJointsAddUp) {
    joint(1, 1.0, 12.0, 0.0, 1000.0);
    joint(2, 1.0, 12.0, 0.0, 1000.0);
    energy_account.joint_elastic = 7.0;
    time_data[kCurrentTime] = 0.5e-5;
    joint_forces();
    EXPECT_EQ(torque_z(1), 0.0);
    EXPECT_EQ(energy_account.joint_elastic, 7.0);
    time_data[kCurrentTime] = 1.0e-5;
    joint_forces();
    EXPECT_NEAR(torque_z(1), 2.0 * 250.0 * 2.0 * kRad, 1e-9);
}

} // namespace
