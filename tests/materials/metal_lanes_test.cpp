// The metal model's group update at every lane width the CPU runs against one lane, bit for
// bit: a table of materials whose points go through every branch of the point update (yield
// on a tabulated curve and on a function of the context, the rate return, kinematic
// hardening, thermal softening and heating, damage softening with void opening, the damage
// step with erosion, the plastic-strain limit), on eight-point and one-point elements so that
// both the points of one element and runs of consecutive elements (with remainders) go side
// by side.

#include "core/named_arrays.hpp"
#include "functions/function_eval.hpp"
#include "materials/damage.hpp"
#include "materials/group_lanes_fixture.hpp"
#include "materials/mat_metal.hpp"
#include "model/curves.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace tervane;
using grouplanes::Material;
using grouplanes::State;

constexpr int kCycles = 60;

// The materials' slots over the common ones; which branches their points are meant to reach
// is checked on the one-lane result, so that the table keeps its coverage.
const std::vector<std::pair<int, double>> kCommon = {
    {1, 7.8e-9},  {2, 2.1e5},   {3, 0.3},    {7, 1.0},       {11, 1.0},      {14, 1.0e20},
    {15, 1.0e20}, {22, 1.0e20}, {75, 293.0}, {197, 80.77e3}, {198, 175.0e3},
};

const Material kMaterials[] = {
    // Tabulated curve, rate free, adiabatic heating.
    {"curve", {{72, 4.77e8}, {74, 0.9}}},
    // A function of the plastic strain and the temperature, the rate return, thermal
    // softening with heating.
    {"function_rate",
     {{7, 2.0}, {10, 0.05}, {12, 1.0}, {13, 293.0}, {14, 1793.0}, {72, 4.77e8}, {74, 0.9}}},
    // Mixed hardening: the curve is searched backwards for the point's measure.
    {"kinematic", {{8, 0.5}}},
    // Cockcroft-Latham damage that softens (from s0 = 0.5), opens voids and erodes.
    {"damage_voids",
     {{15, 0.5},
      {16, 0.5},
      {17, 0.02},
      {kSlotDamageType, 2.0},
      {kSlotFailureType, 1.0},
      {kSlotDamageParameters, 0.06}}},
    // Points past the plastic-strain limit stop yielding and lose their deviator.
    {"strain_limit", {{22, 0.004}}},
    // A function of the damage, which the context caps at 1: points start with damage up to
    // 1.5 and keep their deviator (failure type 2), so that they yield with the cap in force.
    {"function_damage", {{7, 3.0}, {kSlotFailureType, 2.0}}},
};
constexpr std::int32_t kMaterialCount = static_cast<std::int32_t>(std::size(kMaterials));

class MetalLanes : public grouplanes::GroupLanesFixture {
  protected:
    void curves() override {
        ASSERT_EQ(add_pairs(1, {{0.0, 350.0}, {0.05, 420.0}, {1.0, 650.0}}), 1);
        ASSERT_EQ(add_function(2,
                               "(350 + 300*epsp^0.5)*(1 - 0.0002*(T - 293)) + 1e-5*rate - 0.01*p",
                               kCurveScalarFunction),
                  2);
        ASSERT_EQ(add_function(3, "(350 + 300*epsp^0.5)*(1.5 - 0.4*dmg)", kCurveScalarFunction), 3);
    }
    void SetUp() override {
        CurveFixture::SetUp();
        // The void opening changes the increments: they are compared, and every cycle starts
        // from the pull.
        build({3, &kCommon, materials_, count_, true},
              [](std::mt19937& random, std::uniform_real_distribution<double>& u, double* d,
                 double* P, double* stress, double* h) {
                  // A pull in x with shears, each point at its own pace (from barely yielding
                  // to fast enough to fail), and damage a few points start with.
                  const double pace = 0.05 + 0.6 * u(random);
                  const double shape[6] = {3.0e-4,
                                           -1.0e-4,
                                           -1.4e-4,
                                           2.0e-4 * u(random),
                                           1.0e-4 * u(random),
                                           -1.0e-4 * u(random)};
                  for (int c = 0; c < 6; ++c)
                      d[c] = pace * shape[c];
                  mat_metal_init(P, stress, h, nullptr, 0, 1);
                  if (u(random) < 0.2) h[metal_history::kDamage - 1] = 0.5 * u(random);
                  // Damage past 1 where the curve reads it (no further draw: the other rows
                  // keep their numbers).
                  if (P[6] == 3.0) h[metal_history::kDamage - 1] *= 3.0;
              });
    }
    grouplanes::State run() { return GroupLanesFixture::run(kCycles); }
    const Material* materials_ = kMaterials;
    std::int32_t count_ = kMaterialCount;
};

TEST_F(MetalLanes, EveryWidthGivesTheOneLaneBits) {
    ASSERT_EQ(lane_width_select(1), 1);
    const State one = run();

    // The table reaches its branches: points yield in every material, some soften, some
    // elements erode, the strain limit ends some points' deviators, the voids open.
    namespace mh = metal_history;
    std::vector<int> yielded(kMaterialCount), softened(kMaterialCount), spent(kMaterialCount);
    std::vector<int> eroded(kMaterialCount), capped(kMaterialCount);
    double voids = 0.0;
    std::int64_t i = 0, e = 0;
    for (const Family& f : kFamilies)
        for (std::int32_t k = 0; k < f.per * kMaterialCount; ++k, ++e) {
            const std::int32_t m = k / f.per;
            eroded[static_cast<std::size_t>(m)] += one.fail[static_cast<std::size_t>(e)] != 0;
            for (std::int32_t p = 0; p < f.n; ++p, ++i) {
                const double* h = one.history.data() + i * H_;
                yielded[static_cast<std::size_t>(m)] += h[mh::kPlasticStrain - 1] > 0.0;
                softened[static_cast<std::size_t>(m)] += h[mh::kSoftening - 1] > 0.0;
                spent[static_cast<std::size_t>(m)] += h[mh::kPlasticStrain - 1] > 0.004;
                capped[static_cast<std::size_t>(m)] +=
                    h[mh::kPlasticStrain - 1] > 0.0 && h[mh::kDamage - 1] > 1.0;
                voids += h[mh::kVoidStrain - 1];
            }
        }
    for (std::int32_t m = 0; m < kMaterialCount; ++m)
        EXPECT_GT(yielded[static_cast<std::size_t>(m)], 0) << kMaterials[m].name;
    EXPECT_GT(softened[3], 0);
    EXPECT_GT(eroded[3], 0);
    EXPECT_LT(eroded[3], kFamilies[0].per + kFamilies[1].per) << "every element eroded";
    EXPECT_GT(spent[4], 0);
    EXPECT_GT(capped[5], 0);
    EXPECT_GT(voids, 0.0);

    for (const std::int32_t width : {2, 4, 8}) {
        if (!lane_width_runs(width)) continue;
        SCOPED_TRACE(width);
        ASSERT_EQ(lane_width_select(width), width);
        EXPECT_TRUE(run() == one);
    }
}

} // namespace

namespace {

// Groups on the tabulated curve alone (with isotropic hardening lanes interpolate it inline),
// so that the evaluator's context and the curve's record (value and slope of its last lookup)
// are last written by them: both must be left as one point at a time leaves them.
const Material kTableMaterials[] = {kMaterials[0], kMaterials[4]};

// Points drawn so far by the table's start.
int table_drawn = 0;

class MetalLanesTable : public MetalLanes {
  protected:
    void SetUp() override {
        CurveFixture::SetUp();
        table_drawn = 0;
        build({3, &kCommon, kTableMaterials, 2, true},
              [](std::mt19937& random, std::uniform_real_distribution<double>& u, double* d,
                 double* P, double* stress, double* h) {
                  // The eight-point elements (3 per material) are drawn first; the one-point
                  // elements after them rest, so that the last lookups of a cycle are made by
                  // sets of several yielding lanes.
                  const bool rests = table_drawn++ >= 2 * 3 * 8;
                  const double pace = rests ? 0.0 : 0.05 + 0.6 * u(random);
                  const double shape[6] = {3.0e-4,
                                           -1.0e-4,
                                           -1.4e-4,
                                           2.0e-4 * u(random),
                                           1.0e-4 * u(random),
                                           -1.0e-4 * u(random)};
                  for (int c = 0; c < 6; ++c)
                      d[c] = pace * shape[c];
                  mat_metal_init(P, stress, h, nullptr, 0, 1);
              });
    }
    // The context and curve 1's record after a run.
    std::vector<double> lookups() const {
        std::vector<double> v(eval_context.begin(), eval_context.end());
        const double* record = ptr(ip_lc_rdat);
        v.insert(v.end(), record, record + kCurveRecordWords);
        return v;
    }
};

TEST_F(MetalLanesTable, LookupsLeaveTheOneLaneContextAndRecord) {
    // Every run starts from this context and record: the lanes must write what one lane
    // writes.
    const auto reset = [] {
        std::fill(eval_context.begin(), eval_context.end(), -1.0);
        ptr(ip_lc_rdat)[1] = ptr(ip_lc_rdat)[3] = -1.0; // the last lookup's value and slope
    };
    ASSERT_EQ(lane_width_select(1), 1);
    reset();
    const State one = run();
    const std::vector<double> looked = lookups();
    // Some lookup recorded its slope.
    EXPECT_GT(looked[kEvalContextSize + 1 + 3], 0.0);
    for (const std::int32_t width : {2, 4, 8}) {
        if (!lane_width_runs(width)) continue;
        SCOPED_TRACE(width);
        ASSERT_EQ(lane_width_select(width), width);
        reset();
        EXPECT_TRUE(run() == one);
        EXPECT_EQ(lookups(), looked);
    }
}

} // namespace

namespace {

// Points at rest (no increment, no stress), so that whole lane groups take the elastic branch
// that leaves every history word alone but the flow stress H R. What each point has stored as
// its flow stress, in runs of four points (one lane group) and a run of mixed points: the
// bits of R itself, -0 where R is +0, a stale value, a NaN. In the mixed runs the first point
// is pulled hard enough to yield, so that resting points share a group that writes its
// history back. Every resting point holds a back-stress measure of its own. On the tabulated
// curve (H = 1) and under thermal softening at 600 K (H < 1, so that even R's bits are stale).
const Material kRestingMaterials[] = {kMaterials[0], kMaterials[1]};

int resting_drawn = 0;

// What point i (in draw order) has stored as its flow stress (0 to 3, as above), and whether
// it is pulled.
int resting_stored(int i) { return (i / 4) % 5 == 4 ? i % 4 : (i / 4) % 5; }
bool resting_pulled(int i) { return (i / 4) % 5 == 4 && i % 4 == 0; }

class MetalLanesResting : public MetalLanes {
  protected:
    void SetUp() override {
        CurveFixture::SetUp();
        resting_drawn = 0;
        build({3, &kCommon, kRestingMaterials, 2, true},
              [](std::mt19937&, std::uniform_real_distribution<double>&, double* d, double* P,
                 double* stress, double* h) {
                  namespace mh = metal_history;
                  const int i = resting_drawn++;
                  const double pull[6] = {5.0e-3, -2.5e-3, -2.5e-3, 0.0, 0.0, 0.0};
                  for (int c = 0; c < 6; ++c)
                      d[c] = resting_pulled(i) ? pull[c] : 0.0;
                  mat_metal_init(P, stress, h, nullptr, 0, 1);
                  h[mh::kTemperature - 1] = 600.0;
                  h[mh::kBackMeasure - 1] = 1.0 + i;
                  const int stored = resting_stored(i);
                  double& R = h[mh::kRadius - 1];
                  double& flow = h[mh::kFlowStress - 1];
                  switch (stored) {
                  case 0: flow = R; break;
                  case 1: R = 0.0, flow = -0.0; break;
                  case 2: flow = 2.0 * R; break;
                  default: flow = std::numeric_limits<double>::quiet_NaN();
                  }
              });
    }
};

TEST_F(MetalLanesResting, LaneGroupsStoreTheOneLaneFlowStress) {
    namespace mh = metal_history;
    ASSERT_EQ(lane_width_select(1), 1);
    const State one = GroupLanesFixture::run(2);
    // The pulled points yield; at the resting ones the one-lane update changes no history word
    // besides the flow stress, and that one at some points of both materials and of every
    // stored kind.
    ASSERT_EQ(one.history.size(), start_.history.size());
    int changed[2][4] = {}, yielded = 0;
    const std::int64_t points = static_cast<std::int64_t>(one.history.size()) / H_;
    for (std::int64_t i = 0; i < points; ++i) {
        const double* after = one.history.data() + i * H_;
        const double* before = start_.history.data() + i * H_;
        const int j = static_cast<int>(i);
        if (resting_pulled(j)) {
            yielded += after[mh::kPlasticStrain - 1] > 0.0;
            continue;
        }
        for (int k = 1; k <= H_; ++k) {
            if (k == mh::kFlowStress) continue;
            EXPECT_EQ(std::memcmp(after + k - 1, before + k - 1, sizeof(double)), 0)
                << "point " << i << " word " << k;
        }
        const bool moved =
            std::memcmp(after + mh::kFlowStress - 1, before + mh::kFlowStress - 1,
                        sizeof(double)) != 0;
        // Points of the 8-point elements first (3 elements per material), then one-point ones.
        const std::int64_t m = i < 48 ? i / 24 : (i - 48) / 7;
        changed[m][resting_stored(j)] += moved;
    }
    EXPECT_GT(yielded, 2);
    EXPECT_EQ(changed[0][0], 0) << "R's own bits on the plain curve stay";
    EXPECT_GT(changed[1][0], 0);
    for (int m = 0; m < 2; ++m)
        for (int stored = 1; stored < 4; ++stored)
            EXPECT_GT(changed[m][stored], 0) << m << " " << stored;

    for (const std::int32_t width : {2, 4, 8}) {
        if (!lane_width_runs(width)) continue;
        SCOPED_TRACE(width);
        ASSERT_EQ(lane_width_select(width), width);
        EXPECT_TRUE(GroupLanesFixture::run(2) == one);
    }
}

} // namespace
