#include "core/lane_width.hpp"
#include "core/lanes.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

using namespace tervane;

#pragma GCC diagnostic ignored "-Wpsabi"

// The widest offered is 2, 4 or 8 and runs; a forced width is cut to it; other requests
// leave the width as it is.
TEST(LaneWidth, SelectionIsCappedByTheCpu) {
    const std::int32_t widest = lane_width_offered();
    EXPECT_TRUE(widest == 2 || widest == 4 || widest == 8);
    EXPECT_TRUE(lane_width_runs(1) && lane_width_runs(2) && lane_width_runs(widest));
    EXPECT_FALSE(lane_width_runs(3) || lane_width_runs(16) || lane_width_runs(2 * widest));
    for (const std::int32_t n : {1, 2, 4, 8}) {
        EXPECT_EQ(lane_width_select(n), std::min(n, widest)) << n;
        EXPECT_EQ(lane_width(), std::min(n, widest)) << n;
    }
    lane_width_select(1);
    EXPECT_EQ(lane_width_select(3), 0);
    EXPECT_EQ(lane_width(), 1);
    EXPECT_EQ(lane_width_select(0), widest);
    EXPECT_EQ(lane_width(), widest);
}

// A kernel runs at the width asked for.
TEST(LaneWidth, KernelsRunAtTheWidthOfTheRun) {
    for (const std::int32_t n : {1, 2, 4, 8}) {
        if (!lane_width_runs(n)) continue;
        lane_width_select(n);
        int seen = 0;
        lanes_run([&]<int N>() { seen = N; });
        EXPECT_EQ(seen, n);
    }
    lane_width_select(0);
}

// Which width each kind of kernel takes: below a widest width of 8 every kind takes the
// widest; at 8 the kinds that move many per-point records lane by lane take 4. A forced width
// holds for every kind, and lanes_run(kind, ...) runs at the kind's width.
TEST(LaneWidth, EachKernelKindRunsAtItsRuleWidthUnlessAWidthIsForced) {
    using K = LaneKernel;
    const struct {
        K kind;
        std::int32_t at_2, at_4, at_8;
    } rule[] = {
        {K::HexDefgrad, 2, 4, 8},    {K::HexStrain, 2, 4, 4}, {K::HexForces, 2, 4, 8},
        {K::TetDefgrad, 2, 4, 4},    {K::TetStrain, 2, 4, 8}, {K::TetForces, 2, 4, 8},
        {K::ElasticUpdate, 2, 4, 4}, {K::JcUpdate, 2, 4, 4},   {K::MetalUpdate, 2, 4, 4},
        {K::ExplosiveInitUpdate, 2, 4, 4},
    };
    ASSERT_EQ(std::size(rule), static_cast<std::size_t>(kLaneKernelCount));
    const std::int32_t widest = lane_width_offered();
    const auto ran = [](K kind) {
        int seen = 0;
        lanes_run(kind, [&]<int N>() { seen = N; });
        return seen;
    };
    for (const auto& r : rule) {
        SCOPED_TRACE(std::string(lane_kernel_name(r.kind)));
        EXPECT_FALSE(lane_kernel_name(r.kind).empty());
        EXPECT_EQ(lane_width_preferred(r.kind, 2), r.at_2);
        EXPECT_EQ(lane_width_preferred(r.kind, 4), r.at_4);
        EXPECT_EQ(lane_width_preferred(r.kind, 8), r.at_8);
        const std::int32_t own = widest == 8 ? r.at_8 : widest == 4 ? r.at_4 : r.at_2;
        ASSERT_EQ(lane_width_select(0), widest);
        EXPECT_FALSE(lane_width_forced());
        EXPECT_EQ(lane_width(), widest);
        EXPECT_EQ(lane_width(r.kind), own);
        EXPECT_EQ(ran(r.kind), own);
        for (const std::int32_t n : {1, 2, 4, 8}) {
            lane_width_select(n);
            EXPECT_TRUE(lane_width_forced());
            EXPECT_EQ(lane_width(r.kind), std::min(n, widest)) << n;
            EXPECT_EQ(ran(r.kind), std::min(n, widest)) << n;
        }
    }
    lane_width_select(0);
    EXPECT_EQ(lane_width_forced(), false);
}

// The square roots a kernel takes inside lanes_run (all lanes in one instruction at four lanes
// and more) give std::sqrt's bits in every lane at every width the CPU runs: zeros of both
// signs, a subnormal, exact squares, the extremes, infinity, a negative number and a NaN with a
// payload, in every lane position.
TEST(LaneWidth, KernelSquareRootsGiveTheScalarBitsInEveryLane) {
    const double values[] = {0.0,
                             -0.0,
                             0x1p-1074,
                             0x1.8p-1030,
                             1.0,
                             2.0,
                             0.25,
                             1e300,
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::min(),
                             std::numeric_limits<double>::infinity(),
                             -3.0,
                             std::bit_cast<double>(std::uint64_t{0x7ff4000000000123}),
                             1.0 + 0x1p-52,
                             3.0,
                             123456.789};
    constexpr int kCount = static_cast<int>(std::size(values));
    int ran = 0;
    for (const std::int32_t n : {1, 2, 4, 8}) {
        if (!lane_width_runs(n)) continue;
        lane_width_select(n);
        lanes_run([&]<int N>() {
            ++ran;
            // Every value through every lane: rotations of the table.
            for (int shift = 0; shift < N; ++shift)
                for (int k = 0; k + N <= kCount; k += N) {
                    const Lanes<N> x =
                        lanes_from<N>([&](int q) { return values[(k + q + shift) % kCount]; });
                    const Lanes<N> got = lanes_sqrt<N, InLanesRun>(x);
                    for (int q = 0; q < N; ++q) {
                        const double v = values[(k + q + shift) % kCount];
                        EXPECT_EQ(std::bit_cast<std::uint64_t>(lane<N>(got, q)),
                                  std::bit_cast<std::uint64_t>(std::sqrt(v)))
                            << "width " << N << ", lane " << q << ", value " << v;
                    }
                }
        });
    }
    lane_width_select(0);
    EXPECT_GE(ran, 3);
}
