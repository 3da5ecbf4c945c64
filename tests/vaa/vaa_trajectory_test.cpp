// The arithmetic of the shot lines: damage levels, the frame line and the fragment cones; and
// the stop of a model built for a GPU that is not there.

#include "core/named_arrays.hpp"
#include "vaa/vaa_grid.hpp"
#include "vaa/vaa_trajectory.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <string>

using namespace tervane;

namespace {

TEST(VaaTrajectory, DamageLevelsAreDoubleProducts) {
    // T = Cref gives D = 1, which reaches levels 0 to 10 and no further.
    EXPECT_EQ(vaa_damage_ratio(12.5, 12.5), 1.0);
    EXPECT_TRUE(vaa_reaches_level(1.0, 10));
    EXPECT_FALSE(vaa_reaches_level(1.0, 11));
    // The third threshold is 0.30000000000000004: an exact 0.3 stays below it.
    EXPECT_FALSE(vaa_reaches_level(0.3, 3));
    EXPECT_TRUE(vaa_reaches_level(0.1 + 0.2, 3));
    // No armour: the ratio is capped, and reaches every level.
    EXPECT_EQ(vaa_damage_ratio(12.5, 0.0), 1.0e6);
    EXPECT_TRUE(vaa_reaches_level(1.0e6, 20));
}

TEST(VaaTrajectory, FrameLineColumns) {
    double sums[21] = {92.5926};
    for (int k = 1; k <= 12; ++k)
        sums[k] = 92.5926;
    std::string expected = "       1    0.00  180.00 0.926E+02";
    for (int k = 1; k <= 20; ++k)
        expected += k <= 12 ? " 1.000" : " 0.000";
    EXPECT_EQ(vaa_frame_line(1, 0.0, 3.141592653589793, sums), expected);
    // A frame that no line reaches: zeros, not NaN.
    const double none[21] = {};
    std::string empty = "      12   90.00  -45.00 0.000E+00";
    for (int k = 1; k <= 20; ++k)
        empty += " 0.000";
    EXPECT_EQ(vaa_frame_line(12, 3.141592653589793 / 2, -3.141592653589793 / 4, none), empty);
}

TEST(VaaTrajectory, FragmentConeArithmetic) {
    const float apex[3] = {0, 0, 0}, axis[3] = {2, 0, 0};
    // A 90 degree cone of height 10 along x.
    const struct {
        float p[3];
        bool inside;
    } points[] = {{{5, 4.9F, 0}, true},   {{5, 5.1F, 0}, false},  {{10, 0, 0}, true},
                  {{10.1F, 0, 0}, false}, {{-0.1F, 0, 0}, false}, {{0, 0, 0}, true}};
    for (const auto& c : points)
        EXPECT_EQ(cone_contains_point(apex, axis, 10.0F, 90.0F, c.p), c.inside)
            << c.p[0] << "," << c.p[1];
    const float zero[3] = {0, 0, 0};
    EXPECT_FALSE(cone_contains_point(apex, zero, 10.0F, 90.0F, apex));

    // A face turned away from the apex intercepts nothing.
    const float n[3] = {1, 0, 0}, toward[3] = {1, 0, 0}, away[3] = {-1, 0, 0};
    EXPECT_EQ(dot_positive_scaled(2.0F, n, toward), 2.0F);
    EXPECT_EQ(dot_positive_scaled(2.0F, n, away), 0.0F);

    EXPECT_EQ(spall_area_density(0.0F, 1.0F, 0.1F, 60.0F), 0.0F);
    // Spread over pi (sin 30 deg * 2)^2 = pi at distance 2.
    EXPECT_NEAR(spall_area_density(3.1415927F, 2.0F, 0.1F, 60.0F), 1.0F, 1e-5F);

    // Segments of 20 steps or less are never sampled.
    EXPECT_EQ(segment_step_count(1.0F, 0.1F), 0);
    EXPECT_LE(segment_step_count(2.0F, 0.1F), 1);
    EXPECT_EQ(segment_step_count(3.05F, 0.1F), 3);

    // Load 1 / (I S) or more makes a hit certain; S 0 or p 1 change nothing.
    EXPECT_EQ(fragment_probability_combine(0.0F, 0.5F, 2.0F, 1.0F), 1.0F);
    EXPECT_FLOAT_EQ(fragment_probability_combine(0.5F, 0.5F, 2.0F, 0.5F), 0.75F);
    EXPECT_EQ(fragment_probability_combine(0.25F, 0.0F, 2.0F, 1.0F), 0.25F);
    EXPECT_EQ(fragment_probability_combine(1.0F, 0.5F, 2.0F, 1.0F), 1.0F);
    EXPECT_EQ(
        fragment_probability_combine(0.25F, 0.5F, 2.0F, std::numeric_limits<float>::infinity()),
        1.0F);

    const float ok[3] = {60.0F, 5.0F, 1.0F};
    EXPECT_TRUE(fragment_cone_valid(ok[0], ok[1], ok[2]));
    const float a180 = 180.0F, h0 = 0.0F, in = -1.0F;
    EXPECT_FALSE(fragment_cone_valid(a180, ok[1], ok[2]));
    EXPECT_FALSE(fragment_cone_valid(ok[0], h0, ok[2]));
    EXPECT_FALSE(fragment_cone_valid(ok[0], ok[1], in));
    EXPECT_TRUE(capacity_remaining(12.5, 12.5));
    EXPECT_FALSE(capacity_remaining(12.6, 12.5));
}

TEST(VaaTrajectory, GpuBuiltModelStopsTheRun) {
    db_room_at_least(ip_va_idata, kVaaIntWords);
    vaa_int(17) = 1;
    // The line goes to standard output; the death test reads standard error.
    EXPECT_EXIT(
        {
            std::cout.rdbuf(std::cerr.rdbuf());
            vaa_run();
        },
        ::testing::ExitedWithCode(1), "VAA initialization cannot fall back to CPU execution");
}

} // namespace
