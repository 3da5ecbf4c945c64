#include "output/element_writer.hpp"
#include "output/trv_reader.hpp"

#include "core/lane_width.hpp"
#include "core/named_arrays.hpp"
#include "core/pool_fixture.hpp"
#include "core/smp.hpp"
#include "model/material_type_table.hpp"
#include "model/parts.hpp"
#include "output/history_map.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <cmath>
#include <cstring>
#include <sstream>

using namespace trv_output;
using trv_reader::Chunk;

namespace {

constexpr std::int32_t kHistoryCount = 8; // type 2 in the fixture table

// A family of hexahedra (8 or 27 points) over 12 nodes; element e has part
// e % 2 + 1 (user ids 7 and 9), material = part; user element ids 500 + e.
// Stress of point q of element e: xx = 10 e + q, xy = 1; strain xy = 0.2
// (engineering); history variable v of a point holds 100 v + q.
class ElementResults : public pooltest::PoolFixture {
protected:
  void SetUp() override {
    PoolFixture::SetUp();
    table.history_count[2] = kHistoryCount;
    table.history_count[10] = kHistoryCount;
    table.history_count[4] = 1;
  }

  void build(std::int32_t elements, std::int32_t points,
             ElementType family = ElementType::LinearHexahedron) {
    E = elements;
    N = points;
    code = family;
    const std::size_t nq = std::size_t(E) * N;
    stress.assign(6 * nq, 0.0);
    strain.assign(6 * nq, 0.0);
    increment.assign(6 * nq, 0.0);
    orientation.assign(9 * nq, 0.0);
    history.assign(kHistoryCount * nq, 0.0);
    starts.clear();
    parts.clear();
    erosion.assign(std::size_t(E), 0);
    connectivity.clear();
    for (std::int32_t e = 0; e < E; ++e) {
      starts.push_back(1 + std::int64_t(e) * N * kHistoryCount);
      parts.push_back(e % 2 + 1);
      for (int j = 0; j < 8; ++j)
        connectivity.push_back((e + j) % 12 + 1);
      for (std::int32_t q = 0; q < N; ++q) {
        const std::size_t p = std::size_t(e) * N + q;
        stress[6 * p] = 10.0 * e + q;
        stress[6 * p + 3] = 1.0;
        strain[6 * p + 3] = 0.2;
        increment[6 * p] = 1e-3;
        for (int i : {0, 4, 8})
          orientation[9 * p + i] = 1.0;
        for (int v = 0; v < kHistoryCount; ++v)
          history[kHistoryCount * p + v] = 100.0 * v + q;
      }
    }
    const std::int32_t solver = solverElementType(family);
    auto ids = solver == 2 ? tervane::ip_hexl_i2u : tervane::ip_hexq_i2u;
    auto volumes = solver == 2 ? tervane::ip_hexl_volume : tervane::ip_hexq_volume;
    tervane::db_resize(ids, 0, E);
    tervane::db_resize(volumes, 0, std::int64_t(E) * N);
    for (std::int32_t e = 1; e <= E; ++e) {
      tervane::at(ids, e) = 500 + e;
      for (std::int32_t q = 1; q <= N; ++q)
        tervane::at(volumes, std::int64_t(e - 1) * N + q) = 0.125;
    }
    tervane::db_resize(tervane::ip_part_i2u, 0, 2);
    tervane::at(tervane::ip_part_i2u, 1) = 7;
    tervane::at(tervane::ip_part_i2u, 2) = 9;
    for (int n = 0; n < 12; ++n)
      for (int i = 0; i < 3; ++i) {
        coords[3 * n + i] = n + 0.5 * i;
        initial[3 * n + i] = n;
        velocity[3 * n + i] = i - 1.0;
      }

    view = {};
    view.elementCount = E;
    view.partCount = 2;
    view.nodesPerElement = 8;
    view.integrationPoints = N;
    view.history = history.data();
    view.historyStarts = starts.data();
    view.connectivity = connectivity.data();
    view.partIndex = parts.data();
    view.erosionFlags = erosion.data();
    view.orientation = orientation.data();
    view.strain = strain.data();
    view.strainIncrement = increment.data();
    view.stress = stress.data();
    materials.materialTypes = materialTypes;
    materials.typeTables = &table;
    materials.partMaterials = partMaterials;
    materials.materialParameters = parameters;
    nodes.nodeCount = 12;
    nodes.coordinates = coords;
    nodes.initialCoordinates = initial;
    nodes.velocities = velocity;
    nodes.contactPenetration = penetration;
    nodes.addedMass = penetration;
  }

  std::vector<Chunk> write(std::int32_t flags = 0, std::int32_t R = 8,
                           float dt = 1e-3f,
                           const std::vector<ContourHistory> *list = nullptr) {
    ElementWriter w(kFormatVersion, flags, settings, attributes);
    std::ostringstream os;
    const auto histories =
        list ? *list : buildContourHistories(settings, view, materials, E);
    ranges.assign(slots, {});
    w.writeData(os, 3, ranges, histories, view, nodes, materials, particles,
                slots, 8, N, R, 1, 1, dt, code);
    const std::string s = os.str();
    return trv_reader::walkChunks(trv_reader::Bytes(s.begin(), s.end()), 0,
                                  flags);
  }

  static std::vector<std::string> names(const std::vector<Chunk> &chunks) {
    std::vector<std::string> out;
    for (const Chunk &c : chunks) {
      std::string n = std::to_string(c.tag);
      if (c.tag == 1008 || c.tag == 1010)
        n += " " + trv_reader::nameAt(c.payload, 20);
      out.push_back(n);
    }
    return out;
  }
  static const Chunk &named(const std::vector<Chunk> &chunks,
                            const std::string &name) {
    for (const Chunk &c : chunks)
      if ((c.tag == 1008 || c.tag == 1010) &&
          trv_reader::nameAt(c.payload, 20) == name)
        return c;
    throw std::runtime_error("no chunk " + name);
  }
  static float value(const Chunk &c, std::size_t i) {
    return trv_reader::f32At(c.payload, 60 + 4 * i);
  }
  const MinMax &range(std::size_t slot, const std::string &name,
                      std::int32_t layer = 1) const {
    for (const MinMax &m : ranges[slot])
      if (m.name == name && m.layer == layer)
        return m;
    throw std::runtime_error("no range " + name);
  }

  tervane::MaterialTypeTable table;
  OutputAttributeSettings settings;
  OutputAttributeTable attributes;
  std::int32_t E = 0, N = 0, slots = 2;
  ElementType code = ElementType::LinearHexahedron;
  std::vector<double> stress, strain, increment, orientation, history;
  std::vector<std::int64_t> starts;
  std::vector<std::int32_t> parts, erosion, connectivity;
  std::int32_t materialTypes[2] = {2, 2};
  std::int32_t partMaterials[2] = {1, 2};
  double parameters[400] = {};
  double coords[36], initial[36], velocity[36];
  float penetration[12] = {};
  ElementView view;
  NodeView nodes;
  MaterialView materials;
  PdomainView particles;
  RangeTable ranges;
};

} // namespace

TEST_F(ElementResults, LinearHexahedraOfType2) {
  build(3, 8);
  const auto chunks = write();
  EXPECT_EQ(names(chunks),
            (std::vector<std::string>{
                "1065", "1010 Stress", "1010 Strain", "1010 Back stress",
                "1008 Flow stress", "1008 Effective strain rate",
                "1008 Temperature", "1008 Damage", "1008 Damage tensile",
                "1008 Damage ductile", "1008 Effective plastic strain"}));
  for (const Chunk &c : chunks) {
    EXPECT_EQ(c.state, 3u);
    EXPECT_EQ(trv_reader::i32At(c.payload, 8), 2);
    if (c.tag == 1010) {
      EXPECT_EQ(c.payload.size(), 60u + 24 * 3 * 8);
    }
    if (c.tag == 1008) {
      EXPECT_EQ(c.payload.size(), 60u + 4 * 3 * 8);
      EXPECT_EQ(trv_reader::i32At(c.payload, 12), 3999);
      EXPECT_EQ(trv_reader::i32At(c.payload, 16), 1);
    }
  }
  EXPECT_EQ(chunks[0].payload.size(), 12u + 4 * 3);
  EXPECT_EQ(trv_reader::f32At(chunks[0].payload, 12), 1.0f);

  const Chunk &s = named(chunks, "Stress");
  EXPECT_EQ(trv_reader::i32At(s.payload, 12), 4001);
  // Element 2 (from 0), point 5: xx 25, xy 1.
  EXPECT_EQ(value(s, 6 * (2 * 8 + 5)), 25.0f);
  EXPECT_EQ(value(s, 6 * (2 * 8 + 5) + 3), 1.0f);
  EXPECT_EQ(value(named(chunks, "Strain"), 3), 0.1f) << "tensor shear";
  EXPECT_EQ(value(named(chunks, "Back stress"), 0), 0.0f) << "type 2 keeps none";
  // Damage of type 2 is variable 3; point 4 holds 304.
  EXPECT_EQ(value(named(chunks, "Damage"), 4), 304.0f);
  EXPECT_EQ(value(named(chunks, "Flow stress"), 1), 601.0f);
  EXPECT_NEAR(value(named(chunks, "Effective strain rate"), 0),
              std::sqrt(2.0 / 3.0 * (1e-6 * 6.0 / 9.0)) / 1e-3, 1e-4);

  // Ranges: part 7 owns elements 0 and 2, part 9 element 1.
  EXPECT_EQ(range(0, "Stress XX").minimum, 0.0f);
  EXPECT_EQ(range(0, "Stress XX").maximum, 27.0f);
  EXPECT_EQ(range(1, "Stress XX").minimum, 10.0f);
  EXPECT_EQ(range(0, "Stress XX").owner, 7);
  EXPECT_EQ(range(1, "Stress XX").owner, 9);
  EXPECT_EQ(range(0, "Pressure").quantity, 26);
  EXPECT_EQ(range(0, "Lode angle").quantity, 0);
  EXPECT_EQ(range(0, "Effective geometric strain").quantity, 32);
  EXPECT_THROW(range(0, "First principal stress"), std::runtime_error);
  EXPECT_EQ(range(1, "Damage").minimum, 300.0f);
  EXPECT_EQ(range(1, "Damage").attribute, 53);
  EXPECT_EQ(range(0, "Velocity Magnitude").maximum, std::sqrt(2.0f));
  EXPECT_EQ(range(0, "Displacement Y").maximum, 0.5f);
  EXPECT_EQ(range(0, "Contact penetration").attribute, 54);
  EXPECT_THROW(range(0, "Acceleration X"), std::runtime_error);

  // Extra state 0 of a continued run: no step, no rate.
  const auto resumed = write(0, 8, 0.0f);
  const Chunk &rate = named(resumed, "Effective strain rate");
  for (std::size_t i = 0; i < 24; ++i)
    EXPECT_EQ(value(rate, i), 0.0f);
}

// A family of 300 elements: its loops are cut into ranges on several threads. Every chunk and
// every range, to the bit, is what one thread writing straight to the file gives, also when the
// chunks go through a sink and are framed afterwards. The first Temperature value of part 7 is
// -0 and all its others +0, so its range keeps -0 only when the ranges fold in element order.
TEST_F(ElementResults, ThreadsAndSinkGiveTheBytesOfOnePass) {
  build(300, 8);
  for (std::size_t p = 0; p < 300 * 8; ++p)
    history[kHistoryCount * p + 2] = p == 0 ? -0.0 : 0.0;
  for (std::size_t e : {7, 150, 299})
    erosion[e] = 1;
  for (std::size_t i = 0; i < stress.size(); ++i)
    stress[i] += std::sin(0.37 * double(i)) * 1.0e3;
  for (std::size_t i = 0; i < strain.size(); ++i)
    strain[i] += std::cos(0.11 * double(i)) * 1.0e-2;
  settings[AttributeSetting::FeScalarEffStressSigned] = AttributeState::Enabled;
  settings[AttributeSetting::FeScalarPrincipalStress] = AttributeState::Enabled;
  settings[AttributeSetting::FeScalarPrincipalStrain] = AttributeState::Enabled;
  settings[AttributeSetting::FeVectorAcceleration] = AttributeState::Enabled;
  nodes.accelerations = velocity;
  const auto list = buildContourHistories(settings, view, materials, E);

  struct Written {
    std::string bytes;
    RangeTable ranges;
  };
  // Room kept from state to state, as the output manager keeps it: its loops are cut into
  // more ranges, then fewer.
  ElementScratch kept;
  const auto writeWith = [&](std::int32_t flags, bool sink,
                             ElementScratch *room = nullptr) {
    ChunkSink chunks;
    std::ostringstream os;
    ElementWriter w(kFormatVersion, flags, settings, attributes,
                    sink ? &chunks : nullptr);
    if (room != nullptr)
      w.keepScratch(*room);
    Written out;
    out.ranges.assign(slots, {});
    w.writeData(sink ? static_cast<std::ostream &>(chunks) : os, 3, out.ranges,
                list, view, nodes, materials, particles, slots, 8, N, 8, 1, 1,
                1e-3f, code);
    ByteBuffer scratch;
    const ByteBuffer &framed = chunks.framed(flags, scratch);
    out.bytes = sink ? std::string(framed.begin(), framed.end()) : os.str();
    return out;
  };
  const auto sameBits = [](const RangeTable &a, const RangeTable &b) {
    if (a.size() != b.size()) return false;
    for (std::size_t f = 0; f < a.size(); ++f) {
      if (a[f].size() != b[f].size()) return false;
      for (std::size_t i = 0; i < a[f].size(); ++i) {
        const MinMax &x = a[f][i], &y = b[f][i];
        if (x.name != y.name || x.attribute != y.attribute || x.layer != y.layer ||
            std::memcmp(&x.minimum, &y.minimum, 4) != 0 ||
            std::memcmp(&x.maximum, &y.maximum, 4) != 0)
          return false;
      }
    }
    return true;
  };

  for (const std::int32_t flags : {0, kFlagCompressed}) {
    SCOPED_TRACE("flags " + std::to_string(flags));
    tervane::smp_stop();
    const Written one = writeWith(flags, false);
    ranges = one.ranges;
    EXPECT_TRUE(std::signbit(range(0, "Temperature").minimum));
    EXPECT_TRUE(std::signbit(range(0, "Temperature").maximum));
    for (const int threads : {1, 3, 8, 2}) {
      SCOPED_TRACE("threads " + std::to_string(threads));
      tervane::smp_start(threads);
      for (const bool sink : {false, true}) {
        const Written many = writeWith(flags, sink);
        EXPECT_TRUE(many.bytes == one.bytes) << "sink " << sink;
        EXPECT_TRUE(sameBits(many.ranges, one.ranges)) << "sink " << sink;
      }
      const Written again = writeWith(flags, true, &kept);
      EXPECT_TRUE(again.bytes == one.bytes) << "kept room";
      EXPECT_TRUE(sameBits(again.ranges, one.ranges)) << "kept room";
      // Another state through the same room, whose ranges must not reach the next.
      for (double &v : stress)
        v *= 2.0;
      writeWith(flags, true, &kept);
      for (double &v : stress)
        v *= 0.5;
    }
    tervane::smp_stop();
  }
}

// The solids' tensors, strain rates and volumes, point by point, against what rotating each
// point alone and widening by each point's own measures gives, to the bit, over prefixes of
// the family (so that ranges are also compared part-way). The points: a grid of spreads, a
// Lode angle growing a little at a time, points ordered so that each widens one measure by a
// little, and awkward ones (not a number in a component or an axis, infinite, equal or zero
// values, -0 first); eroded elements; 8 points (blocks of four) and 27 (a remainder of three).
TEST_F(ElementResults, SolidPointsGiveEachPointsValuesAndRanges) {
  const auto principal = [](double third, double s, double r) {
    const double a = std::acos(r) / 3.0, c = s * std::cos(a),
                 sn = std::sqrt(3.0) * s * std::sin(a);
    return std::array<double, 6>{third + 2 * c, third - c + sn, third - c - sn, 0, 0, 0};
  };
  std::vector<std::array<double, 6>> ordinary;
  for (int p = 0; p < 1500; ++p) {
    std::array<double, 6> t;
    for (int i = 0; i < 6; ++i)
      t[std::size_t(i)] = std::sin(0.37 * p + 2.1 * i) * (i < 3 ? 100.0 : 40.0) +
                          (i < 3 ? 30.0 * std::cos(0.011 * p) : 0.0);
    ordinary.push_back(t);
  }
  const auto asFloats = [](const std::array<double, 6> &t) {
    return Tensor6{float(t[0]), float(t[1]), float(t[2]), float(t[3]), float(t[4]), float(t[5])};
  };
  std::vector<std::array<double, 6>> points;
  for (const double spread : {0.5, 1.0, 2.0, 3.0})
    for (const double third : {-1.0, 0.0, 1.0})
      for (const double r : {-0.5, 0.0, 0.5})
        points.push_back(principal(third, spread, r));
  for (int p = 0; p < 600; ++p) {
    points.push_back(principal(0.0, 1.0, 0.5 + 1e-4 * p));
    points.push_back(principal(0.0, 1.0, -0.5 - 1e-4 * p));
  }
  for (const int n : {0, 1, 6, 8, 9, 10}) {
    std::vector<std::array<double, 6>> s(ordinary.begin(), ordinary.begin() + 300);
    std::sort(s.begin(), s.end(), [&](const auto &a, const auto &b) {
      return stressMeasures(asFloats(a))[std::size_t(n)] < stressMeasures(asFloats(b))[std::size_t(n)];
    });
    points.insert(points.end(), s.begin(), s.end());
    points.insert(points.end(), s.rbegin(), s.rend());
  }
  points.insert(points.end(), ordinary.begin(), ordinary.end());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::array<double, 6>> awkward = {
      {-0.0, -0.0, -0.0, -0.0, -0.0, -0.0}, {0, 0, 0, 0, 0, 0}, {5, 5, 5, 0, 0, 0},
      {1, nan, 0, 0, 0, 0}, {inf, 0, 0, 0, 0, 0}, {0, 0, 0, -inf, 0, 0},
      {1e30, -1e30, 0, 0, 0, 0}, {1e-30, 0, -1e-30, 0, 0, 0}};
  // Awkward points at every lane of a block of four, the family's first point among them.
  for (std::size_t i = 0; i < awkward.size(); ++i)
    points.insert(points.begin() + std::ptrdiff_t(i == 0 ? 0 : 37 * i + i % 4), awkward[i]);

  // Also at the narrowest lane width, whose code is built for the generic instruction set.
  const std::pair<std::int32_t, std::int32_t> cases[] = {{0, 8}, {0, 27}, {1, 8}, {1, 27}};
  for (const auto &[width, N] : cases) {
    SCOPED_TRACE("points " + std::to_string(N) + ", lane width " + std::to_string(width));
    tervane::lane_width_select(width);
    const std::int32_t elements = std::int32_t(points.size()) / N;
    build(elements, N, N == 8 ? ElementType::LinearHexahedron : ElementType::QuadraticHexahedron);
    auto volumes = N == 8 ? tervane::ip_hexl_volume : tervane::ip_hexq_volume;
    for (std::size_t p = 0; p < std::size_t(elements) * N; ++p) {
      const std::array<double, 6> &t = points[p];
      for (int i = 0; i < 6; ++i) {
        stress[6 * p + i] = t[std::size_t(i)];
        strain[6 * p + i] = 1e-5 * t[std::size_t((i + 2) % 6)];
        increment[6 * p + i] = 1e-7 * t[std::size_t((i + 4) % 6)];
      }
      const double a = 0.013 * double(p), c = std::cos(a), s = std::sin(a);
      const double q[9] = {c, 0, -s, s * s, c, c * s, s * c, -s, c * c};
      std::copy(q, q + 9, orientation.begin() + std::ptrdiff_t(9 * p));
      tervane::at(volumes, std::int64_t(p) + 1) = 0.125 + 1e-3 * double(p % 7);
    }
    orientation[9 * 41 + 4] = nan; // an axis not a number
    for (std::size_t e = 3; e < erosion.size(); e += 11)
      erosion[e] = 1;
    const float dt = 1e-3f;
    const auto list = buildContourHistories(settings, view, materials, elements);
    std::vector<std::int32_t> prefixes;
    for (std::int32_t k = 1; k < elements; k += 23)
      prefixes.push_back(k);
    prefixes.push_back(elements);
    for (const std::int32_t prefix : prefixes) {
      SCOPED_TRACE("elements " + std::to_string(prefix));
      view.elementCount = prefix;
      const auto chunks = write(0, N, dt, &list);
      const Chunk &volume = chunks[0], &sc = named(chunks, "Stress"), &ec = named(chunks, "Strain"),
                  &rc = named(chunks, "Effective strain rate");
      // Reference ranges per slot: components and measures of stress and strain, the rate.
      constexpr int kStressRow = 6 + kStressMeasureCount, kStrainRow = 8;
      std::vector<std::array<float, kStressRow + kStrainRow + 1>> lo(2), hi(2);
      for (std::size_t f = 0; f < 2; ++f) {
        lo[f].fill(3.4028235e38f);
        hi[f].fill(-3.4028235e38f);
      }
      auto widen = [&](std::size_t f, int i, float v) {
        lo[f][std::size_t(i)] = v < lo[f][std::size_t(i)] ? v : lo[f][std::size_t(i)];
        hi[f][std::size_t(i)] = v > hi[f][std::size_t(i)] ? v : hi[f][std::size_t(i)];
      };
      auto same = [](float a, float b) { return std::memcmp(&a, &b, 4) == 0; };
      for (std::int32_t e = 0; e < prefix; ++e) {
        const std::size_t f = std::size_t(e % 2);
        double sum = 0.0;
        for (std::int32_t q = 0; q < N; ++q)
          sum += tervane::at(volumes, std::int64_t(e) * N + q + 1);
        ASSERT_TRUE(same(trv_reader::f32At(volume.payload, 12 + 4 * std::size_t(e)), float(sum)));
        for (std::int32_t q = 0; q < N; ++q) {
          const std::size_t p = std::size_t(e) * N + q;
          const bool active = erosion[std::size_t(e)] == 0;
          Tensor6 st{}, et{};
          if (active) {
            st = tensorToLocal(&stress[6 * p], &orientation[9 * p], kTensorStress);
            et = tensorToLocal(&strain[6 * p], &orientation[9 * p], kTensorStrain);
          }
          const float rate = effectiveStrainRate(
              {float(increment[6 * p]), float(increment[6 * p + 1]), float(increment[6 * p + 2]),
               float(increment[6 * p + 3]), float(increment[6 * p + 4]), float(increment[6 * p + 5])},
              dt);
          for (std::size_t i = 0; i < 6; ++i) {
            ASSERT_TRUE(same(value(sc, 6 * p + i), st[i])) << "stress " << i << " at point " << p;
            ASSERT_TRUE(same(value(ec, 6 * p + i), et[i])) << "strain " << i << " at point " << p;
          }
          ASSERT_TRUE(same(value(rc, p), rate)) << "rate at point " << p;
          if (!active) continue;
          const auto sm = stressMeasures(st);
          const auto em = strainMeasures(et);
          for (int i = 0; i < 6; ++i) {
            widen(f, i, st[std::size_t(i)]);
            widen(f, kStressRow + i, et[std::size_t(i)]);
          }
          for (int n = 0; n < kStressMeasureCount; ++n)
            widen(f, 6 + n, sm[std::size_t(n)]);
          widen(f, kStressRow + 6, em[0]);
          widen(f, kStressRow + 7, em[1]);
          widen(f, kStressRow + kStrainRow, rate);
        }
      }
      for (std::size_t f = 0; f < 2; ++f) {
        auto check = [&](const std::string &name, int i) {
          const MinMax &m = range(f, name);
          EXPECT_TRUE(same(m.minimum, lo[f][std::size_t(i)]) && same(m.maximum, hi[f][std::size_t(i)]))
              << name << " of slot " << f << ": " << m.minimum << " " << m.maximum << " against "
              << lo[f][std::size_t(i)] << " " << hi[f][std::size_t(i)];
        };
        for (int i = 0; i < 6; ++i) {
          check(attributes.attributeName(i), i);
          check(attributes.attributeName(6 + i), kStressRow + i);
        }
        for (int n = 0; n < kStressMeasureCount; ++n)
          if (n < 2 || n > 4) check(attributes.attributeName(41 + n), 6 + n);
        check(attributes.attributeName(60), kStressRow + 6);
        check(attributes.attributeName(61), kStressRow + 7);
        check("Effective strain rate", kStressRow + kStrainRow);
      }
    }
  }
  tervane::lane_width_select(0);
}

TEST_F(ElementResults, OutputPointsFollowTheReducedFlag) {
  build(1, 27, ElementType::QuadraticHexahedron);
  for (std::int32_t flags : {0, kFlagReducedPoints, 3}) {
    const auto chunks = write(flags, 8);
    const std::size_t points = (flags & kFlagReducedPoints) ? 8 : 27;
    const Chunk &damage = named(chunks, "Damage");
    EXPECT_EQ(damage.payload.size(), 60u + 4 * points) << flags;
    EXPECT_EQ(named(chunks, "Stress").payload.size(), 60u + 24 * points);
    EXPECT_EQ(value(damage, points - 1), 300.0f + points - 1);
  }
}

TEST_F(ElementResults, ErodedElements) {
  build(3, 8);
  // The list is built at the first output, before the elements erode.
  const auto list = buildContourHistories(settings, view, materials, E);
  erosion = {2, 0, 0};
  auto chunks = write(0, 8, 1e-3f, &list);
  ASSERT_EQ(chunks.back().tag, 1016u);
  EXPECT_EQ(chunks.back().payload.size(), 12u) << "flag 2 is not eroded";

  erosion = {1, 0, 1};
  chunks = write(0, 8, 1e-3f, &list);
  ASSERT_EQ(chunks.back().tag, 1016u);
  EXPECT_EQ(chunks.back().payload.size(), 20u);
  EXPECT_EQ(trv_reader::i32At(chunks.back().payload, 12), 501);
  EXPECT_EQ(trv_reader::i32At(chunks.back().payload, 16), 503);
  // Scalars keep an eroded element's values, tensors write zeros.
  EXPECT_EQ(value(named(chunks, "Temperature"), 2), 202.0f);
  EXPECT_EQ(value(named(chunks, "Stress"), 6 * 8 * 2), 0.0f);
  EXPECT_EQ(value(named(chunks, "Stress"), 6 * 8), 10.0f);
  // Part 7 has only eroded elements: history ranges 0, tensor sentinels.
  EXPECT_EQ(range(0, "Temperature").minimum, 0.0f);
  EXPECT_EQ(range(0, "Temperature").maximum, 0.0f);
  EXPECT_EQ(range(0, "Damage").minimum, 300.0f) << "damage keeps eroded ranges";
  EXPECT_EQ(range(0, "Stress XX").minimum, 3.4028235e38f);

  erosion = {1, 1, 1};
  chunks = write(0, 8, 1e-3f, &list);
  EXPECT_EQ(range(1, "Stress XX").maximum, 0.0f);
  EXPECT_EQ(range(1, "Damage").maximum, 0.0f);
  EXPECT_EQ(value(named(chunks, "Damage"), 8), 300.0f);
}

// A family's nodal vectors are computed once per node when its corners are at least as many
// as the nodes, else per corner (as with a view without a node count): the ranges are the
// same to the bit. The nodes are shared by both parts and by an eroded element; a free node
// holds the largest velocity and is passed over; element 0 reaches node 8, whose velocity y
// is -0, before the other nodes (+0), so part 7 keeps -0.
TEST_F(ElementResults, NodalVectorRangesOncePerNodeOrPerCorner) {
  build(3, 8);
  std::reverse(connectivity.begin(), connectivity.begin() + 8);
  velocity[3 * 7 + 1] = -0.0;
  std::int32_t freeNodes[12] = {};
  freeNodes[2] = 1;
  velocity[3 * 2] = 100.0;
  nodes.freeNodes = freeNodes;
  erosion = {0, 1, 0};
  const auto list = buildContourHistories(settings, view, materials, E);
  write(0, 8, 1e-3f, &list);
  const RangeTable perNode = ranges;
  EXPECT_TRUE(std::signbit(range(0, "Velocity Y").minimum));
  EXPECT_TRUE(std::signbit(range(0, "Velocity Y").maximum));
  EXPECT_EQ(range(0, "Velocity X").maximum, -1.0f) << "free node passed over";
  EXPECT_EQ(range(1, "Velocity X").maximum, -1.0f);

  nodes.nodeCount = 0;
  write(0, 8, 1e-3f, &list);
  ASSERT_EQ(ranges.size(), perNode.size());
  for (std::size_t f = 0; f < ranges.size(); ++f) {
    ASSERT_EQ(ranges[f].size(), perNode[f].size());
    for (std::size_t i = 0; i < ranges[f].size(); ++i) {
      const MinMax &a = ranges[f][i], &b = perNode[f][i];
      EXPECT_EQ(a.name, b.name);
      EXPECT_EQ(std::memcmp(&a.minimum, &b.minimum, 4), 0) << a.name;
      EXPECT_EQ(std::memcmp(&a.maximum, &b.maximum, 4), 0) << a.name;
    }
  }
}

TEST_F(ElementResults, FixedMeasuresAndUserOutputs) {
  build(2, 8);
  std::vector<ContourHistory> list;
  for (const ContourHistory &h : buildContourHistories({}, view, materials, 2))
    if (h.chunkTag == 1008 && h.active && h.channel == 1) list.push_back(h);
  settings[AttributeSetting::FeScalarEffStressSigned] = AttributeState::Enabled;
  settings[AttributeSetting::FeScalarPrincipalStress] = AttributeState::Enabled;
  settings[AttributeSetting::FeScalarPrincipalStrain] = AttributeState::Enabled;
  std::int32_t switches[kUserOutputSlots] = {};
  char userNames[kUserOutputSlots * kUserOutputNameWidth];
  std::fill(std::begin(userNames), std::end(userNames), 'x');
  switches[4] = 1;
  materials.userOutputSwitches = switches;
  materials.userOutputNames = userNames;
  const auto chunks = write(0, 8, 1e-3f, &list);
  EXPECT_EQ(names(chunks),
            (std::vector<std::string>{
                "1065", "1008 Effective plastic strain", "1008 Pressure",
                "1008 Effective stress", "1008 Effective stress (signed)",
                "1008 First principal stress", "1008 Second principal stress",
                "1008 Third principal stress", "1008 First principal strain",
                "1008 Second principal strain", "1008 Third principal strain",
                "1008 " + std::string(40, 'x')}));
  const Chunk &signedStress = named(chunks, "Effective stress (signed)");
  for (std::size_t i = 20 + 25; i < 60; ++i)
    EXPECT_EQ(signedStress.payload[i], 0) << i;
  // Strain xy 0.2 engineering is 0.1 tensor shear: principal values +-0.1.
  EXPECT_NEAR(value(named(chunks, "First principal strain"), 0), 0.1f, 1e-7);
  EXPECT_NEAR(value(named(chunks, "Third principal strain"), 0), -0.1f, 1e-7);
  EXPECT_EQ(value(named(chunks, "Pressure"), 3), -1.0f);
  // User output 4 of a built-in type: its damage channel.
  EXPECT_EQ(value(chunks.back(), 2), 302.0f);
  EXPECT_EQ(range(0, std::string(40, 'x')).quantity, 0);

  // A user material type reads its variable j - 50 (type - 10) directly.
  materialTypes[0] = materialTypes[1] = 10;
  switches[4] = 0;
  switches[6] = 1;
  const auto user = write(0, 8, 1e-3f, &list);
  EXPECT_EQ(value(user.back(), 1), 601.0f);
}

TEST_F(ElementResults, HistoryChunksGiveEveryPointItsChannelValue) {
  // Values a chunk passes on as the channel's value reads them: below the
  // -1e20 floor, not a number, -0, negative (damage floors it), large.
  build(4, 8);
  const double odd[] = {-1e30, std::nan(""), -0.0, -0.5, 3e25, 0.75, -1e20, 2.0};
  for (std::size_t p = 0; p < history.size(); ++p)
    history[p] = odd[(3 * p + p / 8) % 8];
  parameters[tervane::kMatParmWords + 79] = 12; // part 2: damage of {68, 28}
  erosion[1] = 1;
  const auto list = buildContourHistories(settings, view, materials, E);
  const auto chunks = write(0, 8, 1e-3f, &list);
  std::size_t checked = 0;
  for (const ContourHistory &h : list) {
    if (!h.active || h.chunkTag != 1008)
      continue;
    const Chunk &c = named(chunks, h.name);
    const bool present = historyVariableIndex(h.channel, 2) != -1;
    for (std::int32_t e = 0; e < E; ++e)
      for (std::int32_t q = 0; q < N; ++q) {
        const float want =
            present ? historyChannelValue(h.channel, 2, parts[e] == 2 ? 12 : 0,
                                          starts[e], q, kHistoryCount, 0,
                                          history.data())
                    : 0.0f;
        const float got = value(c, std::size_t(e) * N + q);
        EXPECT_EQ(std::memcmp(&want, &got, 4), 0)
            << h.name << " element " << e << " point " << q << ": " << got;
        ++checked;
      }
  }
  EXPECT_GE(checked, 3u * 4 * 8);
}

TEST_F(ElementResults, FamilyWithoutElementsWritesNothing) {
  build(0, 8);
  EXPECT_TRUE(write().empty());
  for (const auto &slot : ranges)
    EXPECT_TRUE(slot.empty());
}

TEST_F(ElementResults, PartOutsideTheRangeSlotsStops) {
  build(2, 8);
  parts[1] = 3;
  EXPECT_EXIT(write(), ::testing::ExitedWithCode(1), "part index 3");
}

TEST(HistoryChannelValue, DamageListsAndFloors) {
  // Type 2: damage 3 (ductile 68 too), tensile 28 at 4; type 55: 30 at 3, 28
  // at 4; two points of 8 variables.
  double h[16] = {0, 0, 0, 0.25, 0.5, 0, 0, 0, 0, 0, -0.25, -0.5, -0.75, 0, 0, 0};
  struct Case {
    std::int32_t channel, type, selector, point;
    float value;
  };
  const Case cases[] = {
      {4, 2, 0, 0, 0.25f},  // own damage variable
      {4, 2, 2, 0, 0.5f},   // selector 2: larger of ductile and tensile
      {4, 2, 12, 0, 0.5f},  // selector 12 alike
      {4, 55, 0, 0, 0.5f},  // {30, 28}
      {4, 2, 2, 1, 0.0f},   // both negative: no damage below 0
      {28, 2, 0, 1, 0.0f},  // a damage channel
      {4, 1, 0, 1, 0.0f},   // type 1 keeps damage at 7: 0 there
      {10, 2, 0, 0, 0.0f},  // flow stress at 6
      {1, 2, 0, 1, 0.0f},   // plastic strain at 0 of point 1
      {3, 2, 0, 1, -0.25f}, // not a damage channel: negative kept
  };
  for (const Case &c : cases)
    EXPECT_EQ(historyChannelValue(c.channel, c.type, c.selector, 1, c.point,
                                  8, 0, h),
              c.value)
        << c.channel << " " << c.type << " " << c.selector;
  // History start and layer offset shift the block: start 3 and offset 2 put
  // variable 6 of point 0 at h[10].
  h[10] = 7.0;
  EXPECT_EQ(historyChannelValue(10, 2, 0, 3, 0, 8, 2, h), 7.0f);
}

namespace {

// Shell families written through the chunk writers directly: two elements,
// parts 1 and 2, material type 2 (history 8) and a rigid one.
class ShellChunks : public pooltest::PoolFixture {
protected:
  void SetUp() override {
    PoolFixture::SetUp();
    tervane::db_resize(tervane::ip_part_i2u, 0, 2);
    tervane::at(tervane::ip_part_i2u, 1) = 7;
    tervane::at(tervane::ip_part_i2u, 2) = 9;
    table.history_count[2] = 8;
    table.history_count[4] = 1;
  }
  // N points, T thickness points; history variable v of point q at thickness
  // point t is 100 v + 10 t + q; thickness contribution t + 0.5 q; stress xx
  // of (q, t) is 10 t + q.
  void build(std::int32_t n, std::int32_t t) {
    N = n;
    T = t;
    const std::size_t per = std::size_t(N) * T;
    history.assign(2 * per * 8, 0.0);
    thickness.assign(2 * per, 0.0);
    stress.assign(2 * per * 6, 0.0);
    for (int e = 0; e < 2; ++e)
      for (int tp = 0; tp < T; ++tp)
        for (int q = 0; q < N; ++q) {
          const std::size_t p = (std::size_t(e) * T + tp) * N + q;
          for (int v = 0; v < 8; ++v)
            history[p * 8 + v] = 100.0 * v + 10.0 * tp + q;
          thickness[p] = tp + 0.5 * q;
          stress[p * 6] = 10.0 * tp + q;
        }
    starts[1] = 1 + std::int64_t(per) * 8;
    view.elementCount = 2;
    view.partCount = 2;
    view.history = history.data();
    view.historyStarts = starts;
    view.partIndex = parts;
    view.erosionFlags = erosion;
    view.orientation = rotation;
    view.stress = stress.data();
    view.thickness = thickness.data();
    materials.materialTypes = types;
    materials.partMaterials = parts;
    materials.typeTables = &table;
  }
  std::vector<float> values(const std::string &s, std::size_t head = 60) {
    const trv_reader::Bytes b(s.begin(), s.end());
    const auto chunks = trv_reader::walkChunks(b, 0, 0);
    std::vector<float> out;
    for (std::size_t at = head; at < chunks.at(0).payload.size(); at += 4)
      out.push_back(trv_reader::f32At(chunks[0].payload, at));
    return out;
  }

  tervane::MaterialTypeTable table;
  OutputAttributeSettings settings;
  OutputAttributeTable attributes;
  ElementWriter writer{kFormatVersion, 0, settings, attributes};
  std::int32_t N = 0, T = 0;
  std::vector<double> history, thickness, stress;
  std::int64_t starts[2] = {1, 1};
  std::int32_t parts[2] = {1, 2};
  std::int32_t types[2] = {2, 4};
  std::int32_t erosion[2] = {0, 0};
  double rotation[18] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  ElementView view;
  MaterialView materials;
  RangeTable ranges = RangeTable(2);
};

} // namespace

TEST_F(ShellChunks, LayersReadTheirThicknessPoints) {
  build(4, 5);
  std::ostringstream os;
  // Quadrilateral shells, 3 layers of 5 thickness points: layer l reads 2 l.
  writer.writeHistoryScalar(os, 0, ranges, view, materials, 2, 2, 4, 4, 5, 3,
                            "Temperature", 3, ElementType::QuadrilateralShell,
                            35);
  auto v = values(os.str());
  ASSERT_EQ(v.size(), 2u * 4 * 3);
  // Element 0, point 1, layers 0..2: 201, 221, 241; rigid element 1 keeps
  // its temperature at variable 0 of a 1-variable block.
  EXPECT_EQ((std::vector<float>(v.begin() + 3, v.begin() + 6)),
            (std::vector<float>{201, 221, 241}));
  EXPECT_EQ(ranges[0].size(), 3u);
  EXPECT_EQ(ranges[0][1].layer, 2);
  EXPECT_EQ(ranges[0][1].minimum, 220.0f);

  // Triangular shells: one value per layer, the mean of the N points.
  std::ostringstream tri;
  writer.writeHistoryScalar(tri, 0, ranges, view, materials, 2, 2, 4, 4, 5, 3,
                            "Temperature", 3, ElementType::TriangularShell, 35);
  v = values(tri.str());
  ASSERT_EQ(v.size(), 2u * 3);
  EXPECT_EQ(v[1], 221.5f);
}

TEST_F(ShellChunks, ThicknessAndRigidTensors) {
  build(4, 5);
  std::ostringstream quad, tri;
  writer.writeThickness(quad, 0, ranges, view, 2, 2, 4, 4, 5, "Thickness",
                        ElementType::QuadrilateralShell, 18);
  auto v = values(quad.str());
  ASSERT_EQ(v.size(), 8u);
  EXPECT_EQ(v[1], 10.0f + 5 * 0.5f); // sum over 5 points of t + 0.5
  const std::string quadBytes = quad.str();
  EXPECT_EQ(trv_reader::i32At(
                trv_reader::walkChunks(
                    trv_reader::Bytes(quadBytes.begin(), quadBytes.end()), 0, 0)
                    .at(0)
                    .payload,
                16),
            1)
      << "one layer";
  writer.writeThickness(tri, 0, ranges, view, 2, 2, 4, 4, 5, "Thickness",
                        ElementType::TriangularShell, 18);
  v = values(tri.str());
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0], 10.0f + 5 * 0.75f);

  // Rigid element 1: six zeros per layer in a tensor chunk, no range.
  std::ostringstream tensor;
  RangeTable fresh(2);
  writer.writeTensor(tensor, 0, fresh, view, materials, stress.data(), 2, 2, 4,
                     4, 5, 3, "Stress", ElementType::TriangularShell, 4001);
  v = values(tensor.str());
  ASSERT_EQ(v.size(), 2u * 3 * 6);
  EXPECT_EQ(v[6], 21.5f) << "layer 1: mean of xx 20..23";
  for (int i = 18; i < 36; ++i)
    EXPECT_EQ(v[i], 0.0f);
  for (const MinMax &m : fresh[1])
    EXPECT_EQ(m.minimum, 3.4028235e38f) << m.name;
}

TEST_F(ElementResults, CombinedShellListWritesVolumesAndNodalRangesOnly) {
  build(2, 8);
  code = ElementType::CombinedShell;
  tervane::db_resize(tervane::ip_shell_volume, 0, 2);
  tervane::at(tervane::ip_shell_volume, 2) = 0.75;
  view.erosionFlags = nullptr; // the list has none: every element is active
  const auto chunks = write();
  ASSERT_EQ(names(chunks), (std::vector<std::string>{"1065"}));
  EXPECT_EQ(trv_reader::i32At(chunks[0].payload, 8), 100);
  EXPECT_EQ(trv_reader::f32At(chunks[0].payload, 16), 0.75f);
  EXPECT_EQ(range(1, "Coordinate X").location, 1);
  EXPECT_EQ(range(0, "Contact penetration").location, 1);
}
