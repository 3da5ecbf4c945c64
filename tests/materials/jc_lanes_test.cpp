// The Johnson-Cook group update at every lane width the CPU runs against one lane, bit for bit:
// a table of materials whose points go through the branches of the lane update (thermal
// softening, the rate factor, yield and heating, the failure of points with full damage), on
// eight-point and one-point elements. The points of a set start apart from one another: some
// at T0 and some above it, some with no plastic strain yet and some with one, some at rest and
// some pulled hard, so that sets hold every mix of lanes that take a branch and lanes that
// skip it.

#include "materials/damage.hpp"
#include "materials/group_lanes_fixture.hpp"
#include "materials/mat_jc.hpp"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

namespace {

using namespace tervane;
using grouplanes::Material;
using grouplanes::State;

constexpr int kCycles = 40;
constexpr double kT0 = 293.0;

// Steel-like constants in MPa, tonnes and seconds; T0 and Tm, eps0 = 1 and no heating unless
// a row sets it.
const std::vector<std::pair<int, double>> kCommon = {
    {1, 7.8e-9}, {2, 2.1e5},   {3, 0.3},  {7, 350.0}, {8, 275.0},     {9, 0.36},
    {12, kT0},   {13, 1793.0}, {14, 1.0}, {75, kT0},  {197, 80.77e3}, {198, 175.0e3},
};

const Material kMaterials[] = {
    // Softening and the rate factor, adiabatic heating: points warm up as they yield.
    {"soft_rate_heat", {{10, 0.02}, {11, 1.03}, {72, 4.77e8}, {74, 0.9}}},
    // Softening without heating (the warm points are warm from the start) and a lower bound
    // on the softening factor, the rate offset.
    {"soft_bound", {{11, 0.8}, {20, 0.6}, {10, 0.05}, {15, 20.0}}},
    // Neither softening nor a rate factor; points with full damage lose their deviator and
    // are counted.
    {"plain_count", {{kSlotFailureType, 1.0}}},
    // The rate factor only; points with full damage lose their deviator, not counted.
    {"rate_clear", {{10, 0.03}}},
    // Full damage with failure type 2: the deviator stays.
    {"keep", {{11, 1.0}, {kSlotFailureType, 2.0}}},
};
constexpr std::int32_t kMaterialCount = static_cast<std::int32_t>(std::size(kMaterials));

class JcLanes : public grouplanes::GroupLanesFixture {
  protected:
    void SetUp() override {
        CurveFixture::SetUp();
        build({2, &kCommon, kMaterials, kMaterialCount, false},
              [](std::mt19937& random, std::uniform_real_distribution<double>& u, double* d,
                 double* P, double* stress, double* h) {
                  // A pull in x with shears at each point's own pace: a quarter of the points
                  // at rest (no rate, no yield), the others from barely yielding to fast. A
                  // third of the points start warm, half with some plastic strain, one in ten
                  // fully damaged.
                  const double pace = u(random) < 0.25 ? 0.0 : 0.05 + 2.0 * u(random);
                  const double shape[6] = {3.0e-4,
                                           -1.0e-4,
                                           -1.4e-4,
                                           2.0e-4 * u(random),
                                           1.0e-4 * u(random),
                                           -1.0e-4 * u(random)};
                  for (int c = 0; c < 6; ++c)
                      d[c] = pace * shape[c];
                  namespace jh = jc_history;
                  if (u(random) < 1.0 / 3.0) h[jh::kTemperature - 1] = kT0 + 600.0 * u(random);
                  mat_jc_init(P, stress, h);
                  if (u(random) < 0.5) h[jh::kPlasticStrain - 1] = 0.02 * u(random);
                  if (u(random) < 0.1) h[jh::kDamage - 1] = 1.0;
              });
        ASSERT_EQ(H_, jc_history::kCount);
    }
    grouplanes::State run() { return GroupLanesFixture::run(kCycles); }
};

TEST_F(JcLanes, EveryWidthGivesTheOneLaneBits) {
    ASSERT_EQ(lane_width_select(1), 1);
    const State one = run();

    // The table reaches its branches on the one-lane result: in every material some points
    // yield and some never do, some points heat up, some elements erode by their points.
    namespace jh = jc_history;
    std::vector<int> yielded(kMaterialCount), elastic(kMaterialCount), eroded(kMaterialCount);
    int heated = 0;
    std::int64_t i = 0, e = 0;
    for (const Family& f : kFamilies)
        for (std::int32_t k = 0; k < f.per * kMaterialCount; ++k, ++e) {
            const auto m = static_cast<std::size_t>(k / f.per);
            eroded[m] += one.fail[static_cast<std::size_t>(e)] != 0;
            for (std::int32_t p = 0; p < f.n; ++p, ++i) {
                const double* h = one.history.data() + i * H_;
                const double* h0 = start_.history.data() + i * H_;
                const bool grew = h[jh::kPlasticStrain - 1] > h0[jh::kPlasticStrain - 1];
                yielded[m] += grew;
                elastic[m] += !grew;
                heated += h[jh::kTemperature - 1] > h0[jh::kTemperature - 1];
            }
        }
    for (std::size_t m = 0; m < static_cast<std::size_t>(kMaterialCount); ++m) {
        EXPECT_GT(yielded[m], 0) << kMaterials[m].name;
        EXPECT_GT(elastic[m], 0) << kMaterials[m].name;
    }
    EXPECT_GT(heated, 0);
    EXPECT_GT(eroded[2], 0);

    for (const std::int32_t width : {2, 4, 8}) {
        if (!lane_width_runs(width)) continue;
        SCOPED_TRACE(width);
        ASSERT_EQ(lane_width_select(width), width);
        EXPECT_TRUE(run() == one);
    }
}

} // namespace
