#include "output/contour_history.hpp"
#include "output/element_writer.hpp"
#include "output/history_map.hpp"
#include "output/tensor_measures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>
#include <string>

using namespace trv_output;

TEST(HistoryVariableIndex, ChannelsOfMaterialTypes) {
  struct Case {
    std::int32_t channel, type, index;
  };
  const Case cases[] = {
      {3, 4, 0},   {1, 4, -1},  {1, 1, -1},  {1, 12, 0},  {4, 2, 3},
      {68, 2, 3},  {4, 50, 4},  {68, 50, 2}, {7, 6, 7},   {7, 33, 13},
      {7, 2, -1},  {0, 71, 2},  {0, 2, -1},  {29, 3, -1}, {29, 64, -1},
      {3, 0, -1},  {1, 74, 0},  {1, -5, 0},  {1, 5, 0},   {4, 5, -1},
      {27, 29, 20}, {102, 44, 37}, {87, 64, 11}, {98, 73, 5}, {103, 2, -1},
      {-1, 2, -1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(historyVariableIndex(c.channel, c.type), c.index)
        << "channel " << c.channel << " type " << c.type;
}

namespace {

// One family of elements, each with its own part and material.
struct Family {
  explicit Family(std::vector<std::int32_t> types,
                  std::vector<std::int32_t> flags = {})
      : materialTypes(std::move(types)), erosion(std::move(flags)) {
    const auto n = static_cast<std::int32_t>(materialTypes.size());
    if (erosion.empty()) erosion.assign(materialTypes.size(), 0);
    for (std::int32_t i = 1; i <= n; ++i) {
      parts.push_back(i);
      partMaterials.push_back(i);
    }
    view.elementCount = n;
    view.partIndex = parts.data();
    view.erosionFlags = erosion.data();
    materials.materialTypes = materialTypes.data();
    materials.partMaterials = partMaterials.data();
  }
  std::vector<std::string> active(const OutputAttributeSettings &s = {}) const {
    std::vector<std::string> names;
    for (const ContourHistory &h :
         buildContourHistories(s, view, materials, view.elementCount))
      if (h.active) names.push_back(h.name);
    return names;
  }
  std::vector<std::int32_t> materialTypes, erosion, parts, partMaterials;
  ElementView view;
  MaterialView materials;
};

using Names = std::vector<std::string>;

} // namespace

TEST(ContourHistories, ActiveRecordsFollowTheMaterials) {
  const Names tensors = {"Stress", "Strain", "Back stress",
                         "Effective strain rate"};
  struct Case {
    std::vector<std::int32_t> types, eroded;
    Names active;
  };
  const Case cases[] = {
      {{2},
       {},
       {"Stress", "Strain", "Back stress", "Flow stress",
        "Effective strain rate", "Temperature", "Damage", "Damage tensile",
        "Damage ductile", "Effective plastic strain"}},
      {{2}, {1}, tensors},
      {{4}, {}, {"Temperature"}},
      {{12, 17}, {}, tensors},
      {{71},
       {},
       {"Stress", "Strain", "Back stress", "Effective strain rate",
        "Temperature", "Effective plastic strain", "Burn fraction",
        "Detonation time", "Density"}},
      {{4, 3}, {0, 1}, {"Stress", "Strain", "Back stress",
                        "Effective strain rate", "Temperature"}},
  };
  for (const Case &c : cases) {
    const Family f(c.types, c.eroded);
    EXPECT_EQ(f.active(), c.active) << "first type " << c.types[0];
  }
  // No elements: nothing active, the list still complete.
  Family none({2});
  const auto list = buildContourHistories({}, none.view, none.materials, 0);
  EXPECT_EQ(list.size(), std::size_t(kContourHistoryCount));
  for (const auto &h : list)
    EXPECT_FALSE(h.active);
}

TEST(ContourHistories, SettingsLeaveRecordsOut) {
  const Family f({2});
  OutputAttributeSettings s;
  s[AttributeSetting::FeScalarDamage] = AttributeState::Disabled;
  s[AttributeSetting::FeTensorBackStress] = AttributeState::Disabled;
  auto list = buildContourHistories(s, f.view, f.materials, 1);
  EXPECT_EQ(list.size(), 104u - 17u - 2u);
  EXPECT_EQ(f.active(s),
            (Names{"Stress", "Strain", "Flow stress", "Effective strain rate",
                   "Temperature", "Effective plastic strain"}));
  // Enabled keeps the records as default does.
  s = {};
  s[AttributeSetting::FeTensorStress] = AttributeState::Enabled;
  EXPECT_EQ(buildContourHistories(s, f.view, f.materials, 1).size(), 104u);

  const AttributeSetting gates[] = {
      AttributeSetting::FeTensorStress,     AttributeSetting::FeTensorStrain,
      AttributeSetting::FeTensorBackStress, AttributeSetting::FeScalarStress,
      AttributeSetting::FeScalarStrain,     AttributeSetting::FeScalarTemperature,
      AttributeSetting::FeScalarDamage};
  for (AttributeSetting g : gates)
    s[g] = AttributeState::Disabled;
  list = buildContourHistories(s, f.view, f.materials, 1);
  ASSERT_EQ(list.size(), 72u);
  EXPECT_STREQ(list.front().name, "Effective plastic strain");
  EXPECT_STREQ(list.back().name, "Density");
  EXPECT_EQ(list.back().channel, 0);
  EXPECT_EQ(list.back().quantity, 9);
}

TEST(TensorMeasures, SingleMeasures) {
  const Tensor6 uniaxial{100, 0, 0, 0, 0, 0};
  EXPECT_EQ(pressure(uniaxial), -33.333336f);
  EXPECT_FLOAT_EQ(effectiveStress(uniaxial), 100.0f);
  EXPECT_FLOAT_EQ(signedEffectiveStress(uniaxial), 100.0f);
  EXPECT_FLOAT_EQ(signedEffectiveStress({-100, 0, 0, 0, 0, 0}), -100.0f);
  EXPECT_GT(signedEffectiveStress({1, -1, 0, 0.5f, 0, 0}), 0.0f);
  EXPECT_TRUE(std::signbit(signedEffectiveStress({NAN, 0, 0, 0, 0, 0})))
      << "NaN mean";
  // Pure engineering shear increment.
  EXPECT_FLOAT_EQ(effectiveStrainRate({0, 0, 0, 0.3f, 0, 0}, 0.01),
                  float(0.3 / (std::sqrt(3.0) * 0.01)));
  // A state without a step (extra state 0 of a continued run) has no rate.
  EXPECT_EQ(effectiveStrainRate({0, 0, 0, 0.3f, 0, 0}, 0.0), 0.0f);
  EXPECT_EQ(effectiveStrainRate({0, 0, 0, 0.3f, 0, 0}, -1.0), 0.0f);
  // The time loop's step before its first cycle, with a round-off increment.
  EXPECT_EQ(effectiveStrainRate({0, 0, 0, 2e-16f, 0, 0}, double(1.0e-20f)), 0.0f);
  EXPECT_GT(effectiveStrainRate({0, 0, 0, 2e-16f, 0, 0}, 1e-12), 0.0f);
  float dt = 0.0f;
  const Measure rate = effectiveStrainRateMeasure(dt);
  dt = 0.5f;
  EXPECT_FLOAT_EQ(rate({0.1f, -0.1f, 0, 0, 0, 0}, 0),
                  float(std::sqrt(2.0 / 3.0 * 0.02) / 0.5));
  const Tensor6 diagonal{3, 1, 2, 0, 0, 0};
  EXPECT_FLOAT_EQ(principalValue(diagonal, 0), 3.0f);
  EXPECT_FLOAT_EQ(principalValue(diagonal, 1), 2.0f);
  EXPECT_FLOAT_EQ(principalValue(diagonal, 2), 1.0f);
}

TEST(TensorMeasures, StressMeasureSet) {
  struct Case {
    Tensor6 t;
    std::array<float, kStressMeasureCount> expected;
  };
  const Case cases[] = {
      {{-5, -5, -5, 0, 0, 0}, {5, 0, -5, -5, -5, 0, 0, 0, 0, 0, 0, 0}},
      {{100, 0, 0, 0, 0, 0},
       {-100.0f / 3, 100, 100, 0, 0, 200.0f / 3, -100.0f / 3, -100.0f / 3, 50,
        1.0f / 3, 1, 30}},
      {{3, 1, 2, 0, 0, 0}, {-2, std::sqrt(3.0f), 3, 2, 1, 1, 0, -1, 1,
                            2 / std::sqrt(3.0f), 0, 0}},
      // Pure shear: principal values +-10, triaxiality 0.
      {{0, 0, 0, 10, 0, 0},
       {0, 10 * std::sqrt(3.0f), 10, 0, -10, 10, 0, -10, 10, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    const auto m = stressMeasures(c.t);
    for (int i = 0; i < kStressMeasureCount; ++i)
      EXPECT_NEAR(m[i], c.expected[i], 2e-5f * (1 + std::fabs(c.expected[i])))
          << "measure " << i << " of xx " << c.t[0];
  }
  const auto strain = strainMeasures({0.01f, -0.005f, -0.005f, 0, 0, 0});
  EXPECT_NEAR(strain[0], 0.0f, 1e-9);
  EXPECT_NEAR(strain[1], 0.01f, 1e-7);
}

TEST(TensorToLocal, RotationShearAndInvalidInput) {
  const double c = std::cos(0.3), s = std::sin(0.3);
  const double rotation[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
  const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const double stress[6] = {1, 2, 3, 0.5, 0.25, 0.125};
  const Tensor6 r = tensorToLocal(stress, rotation, kTensorStress);
  const float expected[6] = {0.80501f, 2.19499f, 3.0f,
                             0.13035f, 0.27577f, 0.04554f};
  for (int i = 0; i < 6; ++i)
    EXPECT_NEAR(r[i], expected[i], 1e-5) << i;
  const Tensor6 same = tensorToLocal(stress, identity, kTensorStress);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(same[i], float(stress[i]));
  const double strain[6] = {0.1, 0, 0, 0.5, 0.2, -0.4};
  const Tensor6 halved = tensorToLocal(strain, identity, kTensorStrain);
  EXPECT_EQ(halved[3], 0.25f);
  EXPECT_EQ(halved[4], 0.1f);
  EXPECT_EQ(halved[5], -0.2f);
  // Back stress keeps its shear.
  EXPECT_EQ(tensorToLocal(strain, identity, kTensorBackStress)[3], 0.5f);
  double bad[9] = {1, 0, 0, 0, NAN, 0, 0, 0, 1};
  EXPECT_EQ(tensorToLocal(stress, bad, kTensorStress), Tensor6{});
  const double badStress[6] = {1, 2, 3, NAN, 0, 0};
  EXPECT_EQ(tensorToLocal(badStress, identity, kTensorStress), Tensor6{});
}

// Four points at once give each point's tensor to the bit: rotated, halved strain shear,
// signed zeros, infinities and points that are not numbers among ordinary ones.
TEST(TensorToLocal, FourPointsAtOnceGiveEachPointsBits) {
  const double inf = INFINITY;
  std::vector<double> tensors, matrices;
  for (int p = 0; p < 64; ++p) {
    const double a = 0.37 * p;
    const double c = std::cos(a), s = std::sin(a);
    const double m[9] = {c, s, 0, -s * 0.6, c * 0.6, 0.8, s * 0.8, -c * 0.8, 0.6};
    matrices.insert(matrices.end(), m, m + 9);
    for (int i = 0; i < 6; ++i)
      tensors.push_back(std::sin(1.3 * p + i) * std::pow(10.0, p % 7 - 3));
  }
  tensors[6 * 5 + 3] = -0.0;
  tensors[6 * 9 + 1] = inf;
  tensors[6 * 10 + 4] = -inf;
  tensors[6 * 13 + 2] = NAN;
  matrices[9 * 14 + 7] = NAN;
  matrices[9 * 17 + 0] = inf;
  for (int i = 0; i < 6; ++i)
    tensors[6 * 20 + i] = -0.0;
  const auto bits = [](const Tensor6 &t) {
    std::array<std::uint32_t, 6> b;
    std::memcpy(b.data(), t.data(), sizeof b);
    return b;
  };
  for (const std::int32_t kind : {kTensorStress, kTensorStrain, kTensorBackStress}) {
    for (int p = 0; p < 64; p += 4) {
      const double *t[4], *m[4];
      for (int k = 0; k < 4; ++k) {
        t[k] = tensors.data() + 6 * (p + k);
        m[k] = matrices.data() + 9 * (p + k);
      }
      Tensor6 four[4];
      tensorsToLocal4({t[0], t[1], t[2], t[3]}, {m[0], m[1], m[2], m[3]}, kind, four);
      for (int k = 0; k < 4; ++k)
        EXPECT_EQ(bits(four[k]), bits(tensorToLocal(t[k], m[k], kind)))
            << "kind " << kind << " point " << p + k;
    }
  }
}

namespace {

std::array<std::uint32_t, 3> valueBits(const std::array<float, 3> &v) {
  std::array<std::uint32_t, 3> b;
  std::memcpy(b.data(), v.data(), sizeof b);
  return b;
}

// Tensors of many shapes and sizes: ordinary ones, two or three equal principal values, pure
// shear, near-uniaxial (r close to 1 and -1), a mean far above the spread, tiny and huge
// magnitudes, signed zeros, infinities and values that are not numbers.
std::vector<Tensor6> awkwardTensors() {
  std::vector<Tensor6> list = {
      {3, 1, 2, 0, 0, 0},        {1, 1, 1, 0, 0, 0},     {2, 2, 5, 0, 0, 0},
      {7, -1, -1, 0, 0, 0},      {0, 0, 0, 10, 0, 0},    {0, 0, 0, 0, 0, 0},
      {-0.0f, 0, -0.0f, 0, -0.0f, 0},                    {1e30f, 0, 0, 0, 0, 0},
      {1e-30f, 2e-30f, 0, 1e-31f, 0, 0},                 {1e-41f, 0, 0, 0, 0, 0},
      {INFINITY, 0, 0, 0, 0, 0}, {1, NAN, 0, 0, 0, 0},   {0, 0, 0, -INFINITY, 1, 0},
      {1e6f, 1e6f + 1, 1e6f - 1, 0.5f, 0, 0},            {3e38f, -3e38f, 0, 3e38f, 0, 0},
  };
  for (int p = 0; p < 20000; ++p) {
    Tensor6 t;
    const float scale = std::pow(10.0f, float(p % 13 - 6));
    for (int i = 0; i < 6; ++i)
      t[std::size_t(i)] = scale * float(std::sin(0.7 * p + 1.9 * i));
    switch (p % 5) {
    case 1: // near uniaxial: one large normal value
      t[0] += 50.0f * scale;
      break;
    case 2: // a mean far above the spread
      for (int i = 0; i < 3; ++i)
        t[std::size_t(i)] += 1e4f * scale;
      break;
    case 3: // near uniaxial compression
      t[2] -= 80.0f * scale;
      t[3] *= 1e-3f;
      break;
    case 4: // shear only
      t[0] = t[1] = t[2] = 0.0f;
      break;
    }
    list.push_back(t);
  }
  return list;
}

} // namespace

// The principal values through their own angle step give the library path's bits.
TEST(TensorMeasures, PrincipalValuesGiveTheLibraryPathsBits) {
  for (const Tensor6 &t : awkwardTensors())
    ASSERT_EQ(valueBits(principalValues(t)), valueBits(principalValuesByLibrary(t)))
        << t[0] << " " << t[1] << " " << t[2] << " " << t[3] << " " << t[4] << " " << t[5];
}

// The stress ranges of a row skip the measures of points that cannot widen them: every bit of
// every range is what widening by each point's measures in turn gives. The sequences hold
// points that are extreme in one measure only (a first part without the tail of that measure,
// then all of them), ranges that grow slowly towards the Lode limits or in the Lode angle
// alone, and a mean far above the spread.
TEST(TensorRanges, StressRangesAsEveryPointWidensThem) {
  const std::vector<Tensor6> awkward = awkwardTensors();
  std::vector<std::vector<Tensor6>> sequences{awkward};
  {
    std::vector<Tensor6> s;
    for (int p = 0; p < 4000; ++p) {
      const float a = 1.0f / float(p + 2);
      s.push_back({100.0f, a, -a, 0.5f * a, 0, 0});
      s.push_back({-100.0f, -a, a, 0, 0.25f * a, 0});
      const float m = 1e3f * float(std::sin(0.01 * p));
      s.push_back({m + 1.0f, m - 0.5f, m - 0.5f, 0, 0, float(1e-3 * p)});
    }
    sequences.push_back(s);
  }
  {
    // Wide ranges of every measure but the Lode angle first; then points whose Lode angle
    // alone grows a little at a time (by 1e-4 in its sine), up and down.
    auto principal = [](double third, double s, double r) {
      const double a = std::acos(r) / 3.0, c = s * std::cos(a), sn = std::sqrt(3.0) * s * std::sin(a);
      return Tensor6{float(third + 2 * c), float(third - c + sn), float(third - c - sn), 0, 0, 0};
    };
    std::vector<Tensor6> s;
    for (const double spread : {0.5, 1.0, 2.0, 3.0})
      for (const double third : {-1.0, 0.0, 1.0})
        for (const double r : {-0.5, 0.0, 0.5})
          s.push_back(principal(third, spread, r));
    for (int p = 0; p < 4000; ++p) {
      s.push_back(principal(0.0, 1.0, 0.5 + 1e-4 * p));
      s.push_back(principal(0.0, 1.0, -0.5 - 1e-4 * p));
    }
    sequences.push_back(s);
  }
  std::vector<Tensor6> ordinary;
  for (int p = 0; p < 3000; ++p) {
    Tensor6 t;
    for (int i = 0; i < 6; ++i)
      t[std::size_t(i)] = float(std::sin(0.37 * p + 2.1 * i) * (i < 3 ? 100.0 : 40.0) +
                                (i < 3 ? 30.0 * std::cos(0.011 * p) : 0.0));
    ordinary.push_back(t);
  }
  for (int n = 0; n < kStressMeasureCount; ++n)
    for (const bool low : {true, false}) {
      std::vector<float> values;
      for (const Tensor6 &t : ordinary)
        values.push_back(stressMeasures(t)[std::size_t(n)]);
      std::vector<float> sorted = values;
      std::sort(sorted.begin(), sorted.end());
      const float cut = sorted[low ? sorted.size() / 5 : sorted.size() * 4 / 5];
      std::vector<Tensor6> s;
      for (std::size_t p = 0; p < ordinary.size(); ++p)
        if (low ? values[p] >= cut : values[p] <= cut) s.push_back(ordinary[p]);
      s.insert(s.end(), ordinary.begin(), ordinary.end());
      sequences.push_back(s);
    }
  for (std::size_t q = 0; q < sequences.size(); ++q) {
    const std::vector<Tensor6> &points = sequences[q];
    TensorRanges ranges(1, kTensorStress);
    float lo[6 + kStressMeasureCount], hi[6 + kStressMeasureCount];
    std::fill(std::begin(lo), std::end(lo), 3.4028235e38f);
    std::fill(std::begin(hi), std::end(hi), -3.4028235e38f);
    for (std::size_t p = 0; p < points.size(); ++p) {
      ranges.update(0, points[p]);
      const auto m = stressMeasures(points[p]);
      for (int i = 0; i < 6 + kStressMeasureCount; ++i) {
        const float v = i < 6 ? points[p][std::size_t(i)] : m[std::size_t(i - 6)];
        lo[i] = v < lo[i] ? v : lo[i];
        hi[i] = v > hi[i] ? v : hi[i];
      }
      if (p % 97 != 0 && p + 1 != points.size()) continue;
      for (int i = 0; i < 6 + kStressMeasureCount; ++i) {
        const float a = i < 6 ? ranges.componentMin(0, i) : ranges.derivedMin(0, i - 6);
        const float b = i < 6 ? ranges.componentMax(0, i) : ranges.derivedMax(0, i - 6);
        ASSERT_EQ(std::memcmp(&a, &lo[i], 4), 0)
            << "minimum " << i << " after point " << p << " of sequence " << q;
        ASSERT_EQ(std::memcmp(&b, &hi[i], 4), 0)
            << "maximum " << i << " after point " << p << " of sequence " << q;
      }
    }
  }
}

// The strain ranges of a row skip the root of points whose effective strain cannot widen them:
// every bit is what widening by each point's measures gives, also where the range grows by a
// few units in the last place at a time.
TEST(TensorRanges, StrainRangesAsEveryPointWidensThem) {
  std::vector<Tensor6> fine; // the ends of the range move a unit in the last place at a time
  for (int p = 0; p < 3000; ++p) {
    const float up = float(1e-3 * (1.0 + 3e-8 * p)), down = float(1e-3 * (1.0 - 3e-8 * p));
    fine.push_back({up, -up, 0, 0, 0, 0});
    fine.push_back({0, 0, 0, 0, down, 0});
    fine.push_back({down, -down, 0, 0, 0, 0});
  }
  for (const std::vector<Tensor6> &points : {awkwardTensors(), fine}) {
    TensorRanges ranges(1, kTensorStrain);
    float lo[2] = {3.4028235e38f, 3.4028235e38f}, hi[2] = {-3.4028235e38f, -3.4028235e38f};
    for (std::size_t p = 0; p < points.size(); ++p) {
      ranges.update(0, points[p]);
      const auto m = strainMeasures(points[p]);
      for (int i = 0; i < 2; ++i) {
        lo[i] = m[std::size_t(i)] < lo[i] ? m[std::size_t(i)] : lo[i];
        hi[i] = m[std::size_t(i)] > hi[i] ? m[std::size_t(i)] : hi[i];
        const float a = ranges.derivedMin(0, i), b = ranges.derivedMax(0, i);
        ASSERT_EQ(std::memcmp(&a, &lo[i], 4), 0) << "minimum " << i << " after point " << p;
        ASSERT_EQ(std::memcmp(&b, &hi[i], 4), 0) << "maximum " << i << " after point " << p;
      }
    }
  }
}
