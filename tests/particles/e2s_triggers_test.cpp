// SPH-driven erosion on a unit-cube hexahedron and SPH particles filled straight into the
// named arrays: thresholds, counts, distance, interval, the domain box and two criteria; a
// row of many elements on one and four threads.
#include "core/lane_width.hpp"
#include "core/smp.hpp"
#include "elements/solid_fixture.hpp"
#include "model/element_accessors.hpp"
#include "model/feature_counts.hpp"
#include "particles/e2s_triggers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

using namespace tervane;
using solidtest::fill;
using solidtest::sized;

namespace {

struct Sph {
    std::array<float, 3> x;
    float strain = 0.0f;
    float damage = 0.0f;
};

struct Criterion {
    double damage = 0.0; // as stored after the set-up's substitutions
    double strain = 1.0e20;
    double distance = 0.5;
    double count = 1.0;
    std::int32_t interval = 1;
};

class SphDrivenErosion : public solidtest::SolidModel {
  protected:
    // Hexahedron 1: the unit cube (centre 0.5, 0.5, 0.5); the domain box [0, 4]^3 with one
    // soil particle in front of the SPH ones.
    void model(const std::vector<Sph>& sph, const std::vector<Criterion>& criteria) {
        set_nodes(solidtest::kUnitCube);
        set_parts({{3, 7800.0}});
        set_family(kHexLinear, {1, 2, 3, 4, 5, 6, 7, 8}, {1});
        pdomain_count = 1;
        const auto n = static_cast<std::int64_t>(sph.size());
        sized(ip_pdomain_idata, 100);
        at(ip_pdomain_idata, 3) = 1;
        at(ip_pdomain_idata, 4) = static_cast<std::int32_t>(n);
        at(ip_pdomain_idata, 33) = 1;
        sized(ip_pdomain_rdata, 100);
        for (int a = 0; a < 3; ++a)
            at(ip_pdomain_rdata, 4 + a) = 4.0f;
        sized(ip_pdomain_coord, 8 * (n + 1));
        sized(ip_pdomain_hist, 23 * n);
        for (std::int64_t l = 1; l <= n; ++l) {
            const Sph& s = sph[static_cast<std::size_t>(l - 1)];
            for (int a = 0; a < 3; ++a)
                at(ip_pdomain_coord, 8 * l + a + 1) = s.x[static_cast<std::size_t>(a)];
            at(ip_pdomain_hist, l) = s.strain;
            at(ip_pdomain_hist, 2 * n + l) = s.damage;
        }
        const auto c = static_cast<std::int64_t>(criteria.size());
        sized(ip_e2s_itrig, 20 * c);
        sized(ip_e2s_rtrig, 20 * c);
        for (std::int64_t k = 0; k < c; ++k) {
            const Criterion& r = criteria[static_cast<std::size_t>(k)];
            at(ip_e2s_itrig, 20 * k + 1) = static_cast<std::int32_t>(k + 1);
            at(ip_e2s_itrig, 20 * k + 3) = r.interval;
            at(ip_e2s_itrig, 20 * k + 4) = 1;
            at(ip_e2s_itrig, 20 * k + 5) = 1;
            at(ip_e2s_itrig, 20 * k + 6) = 2;
            at(ip_e2s_itrig, 20 * k + 7) = static_cast<std::int32_t>(n + 1);
            at(ip_e2s_rtrig, 20 * k + 1) = r.damage;
            at(ip_e2s_rtrig, 20 * k + 2) = r.strain;
            at(ip_e2s_rtrig, 20 * k + 3) = r.distance;
            at(ip_e2s_rtrig, 20 * k + 4) = r.count;
        }
        sized(ip_e2s_elist, 2);
        at(ip_e2s_elist, 1) = 1;
        at(ip_e2s_elist, 2) = kHexLinear;
        sized(ip_e2s_pptr, n + 1);
        sized(ip_e2s_plist, n + 1);
    }
    // The elements a check erodes when every hexahedron of the connectivity is listed, run on
    // the given number of threads: one flag per element.
    std::vector<int> erosions(const std::vector<Sph>& sph, const Criterion& criterion,
                              const std::vector<solidtest::Xyz>& nodes,
                              const std::vector<std::int32_t>& connectivity, std::int32_t threads) {
        const auto E = static_cast<std::int32_t>(connectivity.size() / 8);
        model(sph, {criterion});
        set_nodes(nodes);
        set_family(kHexLinear, connectivity, std::vector<std::int32_t>(E, 1));
        sized(ip_e2s_elist, 2 * E);
        for (std::int32_t e = 1; e <= E; ++e) {
            at(ip_e2s_elist, 2 * e - 1) = e;
            at(ip_e2s_elist, 2 * e) = kHexLinear;
        }
        at(ip_e2s_itrig, 5) = E;
        smp_start(threads);
        e2s_trigger_step();
        smp_start(1);
        std::vector<int> eroded;
        for (std::int32_t e = 1; e <= E; ++e)
            eroded.push_back(element_fail(e, kHexLinear) != 0 ? 1 : 0);
        return eroded;
    }
    void TearDown() override {
        pdomain_count = 0;
        SolidModel::TearDown();
    }
};

// n particles on a small circle of radius r around the element centre.
std::vector<Sph> around(std::int32_t n, float r, float strain, float damage) {
    std::vector<Sph> out;
    for (std::int32_t k = 0; k < n; ++k) {
        const double a = 2.0 * 3.141592653589793 * k / n;
        out.push_back({{0.5f + r * static_cast<float>(std::cos(a)),
                        0.5f + r * static_cast<float>(std::sin(a)), 0.5f},
                       strain,
                       damage});
    }
    return out;
}

std::vector<Sph> with_far(std::vector<Sph> s);

// The same particles after the far ones: the trigger comes last in the range, past the
// whole groups that the thresholds are tested in.
std::vector<Sph> far_then(const std::vector<Sph>& s) {
    std::vector<Sph> out = with_far({});
    out.insert(out.end(), s.begin(), s.end());
    return out;
}

std::vector<Sph> with_far(std::vector<Sph> s) {
    // Untriggered particles spread over the box, so that the grid has several cells.
    for (float x : {1.5f, 2.5f, 3.5f})
        for (float y : {1.5f, 2.5f, 3.5f})
            s.push_back({{x, y, 3.0f}, 0.0f, 0.0f});
    return s;
}

// The erosions counted one by one: an element erodes when at least `count` triggers lie within
// `distance` of its centre.
std::vector<int> counted(const std::vector<Sph>& sph,
                         const std::vector<std::array<double, 3>>& centres, double distance,
                         int count) {
    std::vector<int> expected;
    for (const auto& c : centres) {
        int near = 0;
        for (const Sph& s : sph) {
            const double dx = double(s.x[0]) - c[0], dy = double(s.x[1]) - c[1],
                         dz = double(s.x[2]) - c[2];
            near += s.damage >= 0.99f && std::sqrt(dx * dx + dy * dy + dz * dz) <= distance;
        }
        expected.push_back(near >= count ? 1 : 0);
    }
    return expected;
}

TEST_F(SphDrivenErosion, ElementsErodeWhenEnoughTriggerParticlesAreNear) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        std::vector<Sph> sph;
        Criterion c;
        bool eroded;
    } cases[] = {
        // A count of 2.5 needs three trigger particles.
        {"TwoOfTwoPointFive",
         with_far(around(2, 0.2f, 0.0f, 0.99f)),
         {.damage = 0.99, .count = 2.5},
         false},
        // A lone trigger in its group is listed once.
        {"OneOfTwo", with_far(around(1, 0.2f, 0.0f, 0.99f)), {.damage = 0.99, .count = 2.0}, false},
        {"ThreeOfTwoPointFive",
         with_far(around(3, 0.2f, 0.0f, 0.99f)),
         {.damage = 0.99, .count = 2.5},
         true},
        {"DamageBelowThreshold", with_far(around(3, 0.2f, 0.0f, 0.98f)), {.damage = 0.99}, false},
        // Strain must exceed its threshold; damage need only reach it.
        {"StrainEqualDoesNotTrigger",
         with_far(around(1, 0.2f, 0.5f, 0.0f)),
         {.damage = 1.0e20, .strain = 0.5},
         false},
        {"StrainAbove",
         with_far(around(1, 0.2f, 0.51f, 0.0f)),
         {.damage = 1.0e20, .strain = 0.5},
         true},
        {"NaNNeverTriggers",
         with_far(around(3, 0.2f, nan, nan)),
         {.damage = 0.5, .strain = 0.1},
         false},
        {"StrainEqualLastDoesNotTrigger",
         far_then(around(1, 0.2f, 0.5f, 0.0f)),
         {.damage = 1.0e20, .strain = 0.5},
         false},
        {"StrainAboveLast",
         far_then(around(1, 0.2f, 0.51f, 0.0f)),
         {.damage = 1.0e20, .strain = 0.5},
         true},
        {"DamageEqualLast", far_then(around(1, 0.2f, 0.0f, 0.99f)), {.damage = 0.99}, true},
        {"NaNLastNeverTriggers",
         far_then(around(3, 0.2f, nan, nan)),
         {.damage = 0.5, .strain = 0.1},
         false},
        // Exactly at the distance counts; beyond it does not.
        {"AtTheDistance", with_far({{{0.5f, 0.5f, 1.0f}, 0.0f, 1.0f}}), {.damage = 0.99}, true},
        {"BeyondTheDistance",
         with_far({{{0.5f, 0.5f, 1.01f}, 0.0f, 1.0f}}),
         {.damage = 0.99},
         false},
        // A trigger outside the box lies in a border cell and is still found by a near element.
        {"OutsideTheBoxNearby",
         with_far({{{0.5f, 0.5f, -0.2f}, 0.0f, 1.0f}}),
         {.damage = 0.99, .distance = 0.75},
         true},
    };
    for (const auto& c : cases) {
        model(c.sph, {c.c});
        e2s_trigger_step();
        EXPECT_EQ(element_fail(1, kHexLinear) != 0, c.eroded) << c.name;
    }
}

TEST_F(SphDrivenErosion, TriggersOutOfReachEarlyInTheWindowLeaveTheCountToTheRest) {
    // 1000 untriggered particles make cells of 0.4: the element's window is cells 1 .. 3
    // along each axis, nine rows, searched from the row of the near corner. Triggers within
    // reach sit in the middle row (A) or the last (B); those beyond it in the first row (F)
    // or the last (L). Windows hold about the count needed, so that a search that gives up
    // once too few are left to look at must count those left exactly.
    const auto placed = [](int a, int b, int f, int l) {
        std::vector<Sph> out;
        const auto put = [&](int n, float x, float y, float z) {
            for (int k = 0; k < n; ++k)
                out.push_back({{x + 0.01f * float(k), y, z}, 0.0f, 1.0f});
        };
        put(a, 0.5f, 0.5f, 0.5f);
        put(b, 0.5f, 0.82f, 0.82f);
        put(f, 0.05f, 0.05f, 0.05f);
        put(l, 0.9f, 0.95f, 0.95f);
        for (int i = 0; i < 10; ++i)
            for (int j = 0; j < 10; ++j)
                for (int k = 0; k < 10; ++k)
                    out.push_back({{0.2f + 0.4f * float(i), 0.2f + 0.4f * float(j),
                                    0.2f + 0.4f * float(k)},
                                   0.0f,
                                   0.0f});
        return out;
    };
    const struct {
        int a, b, f, l;
        double count;
        bool eroded;
    } cases[] = {
        {3, 0, 0, 0, 3.0, true},  {3, 0, 1, 0, 3.0, true},  {2, 1, 1, 0, 3.0, true},
        {2, 0, 2, 0, 3.0, false}, {2, 1, 2, 0, 3.0, true},  {2, 0, 1, 1, 3.0, false},
        {0, 3, 3, 0, 3.0, true},  {0, 2, 0, 1, 3.0, false}, {0, 3, 4, 2, 4.0, false},
        {1, 3, 4, 2, 4.0, true},
    };
    for (const std::int32_t width : {0, 1, 2, 4, 8}) {
        if (width != 0 && !lane_width_runs(width)) continue;
        lane_width_select(width);
        for (const auto& c : cases) {
            const std::vector<Sph> sph = placed(c.a, c.b, c.f, c.l);
            const int count = static_cast<int>(c.count);
            ASSERT_EQ(counted(sph, {{0.5, 0.5, 0.5}}, 0.5, count)[0], c.eroded ? 1 : 0);
            model(sph, {{.damage = 0.99, .distance = 0.5, .count = c.count}});
            e2s_trigger_step();
            EXPECT_EQ(element_fail(1, kHexLinear) != 0, c.eroded)
                << width << ": " << c.a << " " << c.b << " " << c.f << " " << c.l;
        }
    }
    lane_width_select(0);
}

TEST_F(SphDrivenErosion, TheRoundedRootDecidesWhenTheSquareJustExceedsTheReach) {
    // The element moved by -2^-27 along y (and z): the trigger at (0, 0.5, 0.5) lies at the
    // root of 0.25 + 2^-54 (+ 2^-54). The square exceeds 0.25 either way; the rounded root is
    // 0.5 for the first, within the distance of 0.5, and the next double for the second.
    const double shift = std::ldexp(1.0, -27);
    for (const auto& [dz, eroded] : {std::pair{0.0, true}, std::pair{shift, false}}) {
        model(with_far({{{0.0f, 0.5f, 0.5f}, 0.0f, 1.0f}}), {{.damage = 0.99, .distance = 0.5}});
        move_nodes({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {0.0, -shift, -dz});
        e2s_trigger_step();
        EXPECT_EQ(element_fail(1, kHexLinear) != 0, eroded) << dz;
    }
}

TEST_F(SphDrivenErosion, ACornerWithoutANodeAddsNothingToTheCentre) {
    // The unit cube with no node at its last corner: the centre is the sum of the seven
    // others over eight, (0.5, 0.375, 0.375). Triggers at the distance of 0.5 from it above
    // and below erode; one at 0.5 from the whole cube's centre does not (nor would the
    // first two if the seven were taken over seven, or the missing node read as another).
    // The three words before the node coordinates are the last edge's bend moments, set to
    // 4: a node 0 read as a node would then move the centre by 0.5 along each axis.
    const struct {
        float x, y, z;
        bool eroded;
    } cases[] = {
        {0.5f, 0.375f, 0.875f, true},
        {0.5f, 0.375f, -0.125f, true},
        {0.5f, 0.5f, 1.0f, false},
    };
    for (const std::int32_t width : {0, 1, 2, 4, 8}) {
        if (width != 0 && !lane_width_runs(width)) continue;
        lane_width_select(width);
        for (const auto& c : cases) {
            model(with_far({{{c.x, c.y, c.z}, 0.0f, 1.0f}}), {{.damage = 0.99, .distance = 0.5}});
            set_family(kHexLinear, {1, 2, 3, 4, 5, 6, 7, 0}, {1});
            fill(ip_edge_mbend, std::vector<double>{4.0, 4.0, 4.0});
            ASSERT_EQ(ptr(ip_edge_mbend) + room(ip_edge_mbend), ptr(ip_node_coord));
            e2s_trigger_step();
            EXPECT_EQ(element_fail(1, kHexLinear) != 0, c.eroded)
                << width << ": " << c.x << " " << c.y << " " << c.z;
        }
    }
    lane_width_select(0);
}

// The square bound decides as the rounded root does, at and next to the bound (where a bound
// one double off would decide otherwise), for distances of every size and the odd ones.
TEST(ReachSquare, ASquareIsBeyondTheBoundExactlyWhenItsRootIsBeyondTheDistance) {
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> distances = {0.0f,
                                    -0.0f,
                                    std::numeric_limits<float>::denorm_min(),
                                    std::numeric_limits<float>::min(),
                                    1.0e-30f,
                                    0.0005f,
                                    0.5f,
                                    1.0f / 3.0f,
                                    1.0f,
                                    2.0f,
                                    7.1f,
                                    1.0e30f,
                                    std::numeric_limits<float>::max(),
                                    -0.5f,
                                    -inf,
                                    inf,
                                    std::numeric_limits<float>::quiet_NaN()};
    // Floats of every exponent from a fixed sequence.
    std::uint32_t seed = 2024;
    for (int k = 0; k < 4000; ++k) {
        seed = seed * 1664525u + 1013904223u;
        const float d = std::ldexp(1.0f + static_cast<float>(seed >> 9) / 8388608.0f,
                                   static_cast<int>(seed % 250) - 125);
        distances.push_back(d);
    }
    const double big = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const float f : distances) {
        const double d = f;
        const double bound = e2s_reach_square(d);
        std::vector<double> squares = {
            0.0, d * d, std::nextafter(d * d, 0.0), std::nextafter(d * d, big), big, nan};
        if (std::isfinite(bound))
            for (const double s : {bound, std::nextafter(bound, 0.0), std::nextafter(bound, big)})
                squares.push_back(s);
        for (const double s : squares) {
            if (s < 0.0) continue;
            ASSERT_EQ(s > bound, std::sqrt(s) > d) << "d " << d << " square " << s;
        }
    }
}

// The least count decides as the count's float does, next to it and at the far ends: whole,
// fractional and odd values of xi, those past 2^24 where counts below round up to them, and
// those no count below 2^33 reaches.
TEST(LeastCount, ACountReachesXiExactlyWhenItsFloatDoes) {
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> values = {0.0f,
                                 -0.0f,
                                 -2.5f,
                                 -inf,
                                 std::numeric_limits<float>::denorm_min(),
                                 0.5f,
                                 1.0f,
                                 2.5f,
                                 7.0f,
                                 16777215.0f,
                                 16777216.0f,
                                 16777218.0f,
                                 33554432.0f,
                                 3.0e7f,
                                 1.7e10f,
                                 0x1p34f,
                                 std::nextafter(0x1p34f, inf),
                                 1.0e20f,
                                 inf,
                                 std::numeric_limits<float>::quiet_NaN()};
    // Floats of the exponents of counts, from a fixed sequence.
    std::uint32_t seed = 77;
    for (int k = 0; k < 2000; ++k) {
        seed = seed * 1664525u + 1013904223u;
        values.push_back(std::ldexp(1.0f + static_cast<float>(seed >> 9) / 8388608.0f,
                                    static_cast<int>(seed % 40) - 4));
    }
    const std::int64_t none = std::numeric_limits<std::int64_t>::max();
    for (const float xi : values) {
        const std::int64_t least = e2s_least_count(xi);
        ASSERT_GE(least, 0) << xi;
        std::vector<std::int64_t> counts = {0, 1, 2, 7, std::int64_t{1} << 31,
                                            (std::int64_t{1} << 33) - 1};
        if (least != none)
            for (std::int64_t n = least - 3; n <= least + 3; ++n)
                if (n >= 0) counts.push_back(n);
        for (const std::int64_t n : counts)
            ASSERT_EQ(static_cast<float>(n) >= xi, n >= least) << "xi " << xi << " count " << n;
    }
}

TEST_F(SphDrivenErosion, ACriterionIsCheckedOnItsIntervalthCall) {
    for (const std::int32_t interval : {1, 3, 5}) {
        model(with_far(around(1, 0.2f, 0.0f, 1.0f)), {{.damage = 0.99, .interval = interval}});
        for (std::int32_t call = 1; call <= interval; ++call) {
            EXPECT_EQ(element_fail(1, kHexLinear), 0) << interval << " before call " << call;
            e2s_trigger_step();
        }
        EXPECT_NE(element_fail(1, kHexLinear), 0) << interval;
        EXPECT_EQ(at(ip_e2s_itrig, 2), 0);
    }
}

TEST_F(SphDrivenErosion, AnElementBeyondTheBoxFindsNoBorderParticles) {
    // The element moved wholly past the upper x side; a trigger sits just outside the box
    // next to it, in the border cells.
    std::vector<Sph> sph = with_far({{{4.2f, 0.5f, 0.5f}, 0.0f, 1.0f}});
    model(sph, {{.damage = 0.99, .distance = 0.5}});
    move_nodes({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {4.0, 0.0, 0.0});
    e2s_trigger_step();
    EXPECT_EQ(element_fail(1, kHexLinear), 0);
}

TEST_F(SphDrivenErosion, TwoCriteriaKeepTheirOwnCountersAndNothingRunsWithoutConversion) {
    model(with_far(around(2, 0.2f, 0.0f, 1.0f)),
          {{.damage = 0.99, .count = 3.0, .interval = 1}, {.damage = 0.99, .interval = 2}});
    e2s_trigger_step();
    EXPECT_EQ(element_fail(1, kHexLinear), 0);
    EXPECT_EQ(at(ip_e2s_itrig, 2), 0);
    EXPECT_EQ(at(ip_e2s_itrig, 22), 1);
    e2s_trigger_step();
    EXPECT_NE(element_fail(1, kHexLinear), 0);
    // Without a conversion sub-domain nothing is checked.
    model(with_far(around(2, 0.2f, 0.0f, 1.0f)), {{.damage = 0.99}});
    at(ip_pdomain_idata, 33) = 0;
    e2s_trigger_step();
    EXPECT_EQ(element_fail(1, kHexLinear), 0);
    EXPECT_EQ(at(ip_e2s_itrig, 2), 0);
}

TEST_F(SphDrivenErosion, ARowOfElementsErodesTheSameOnFourThreadsAsCountedOneByOne) {
    // 200 hexahedra of 0.02 along x over the box, 400 triggers scattered along them: about
    // half the elements have three triggers within reach. The decisions are split over the
    // threads; each must still be its own element's.
    constexpr std::int32_t E = 200;
    constexpr double h = 0.02;
    std::uint32_t seed = 2024;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    std::vector<Sph> sph;
    for (int k = 0; k < 400; ++k) {
        const float x = 4.0f * next(), y = 0.01f + 0.01f * (next() - 0.5f);
        sph.push_back({{x, y, 0.01f}, 0.0f, k % 7 == 0 ? 0.5f : 1.0f});
    }
    std::vector<solidtest::Xyz> nodes;
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 2; ++j)
            for (std::int32_t i = 0; i <= E; ++i)
                nodes.push_back({h * i, h * j, h * k});
    const auto node = [](std::int32_t i, int j, int k) { return 1 + i + (E + 1) * (j + 2 * k); };
    std::vector<std::int32_t> connectivity;
    for (std::int32_t i = 0; i < E; ++i)
        for (const int k : {0, 1})
            for (const std::int32_t n :
                 {node(i, 0, k), node(i + 1, 0, k), node(i + 1, 1, k), node(i, 1, k)})
                connectivity.push_back(n);
    const Criterion criterion{.damage = 0.99, .distance = 0.015, .count = 3.0};
    std::vector<std::array<double, 3>> centres;
    for (std::int32_t e = 0; e < E; ++e)
        centres.push_back({h * (e + 0.5), 0.01, 0.01});
    const std::vector<int> expected = counted(sph, centres, 0.015, 3);
    const std::vector<int> one = erosions(sph, criterion, nodes, connectivity, 1),
                           four = erosions(sph, criterion, nodes, connectivity, 4);
    int count = 0;
    for (const int v : expected)
        count += v;
    ASSERT_GT(count, E / 5);
    ASSERT_LT(count, E - E / 5);
    EXPECT_EQ(one, expected);
    EXPECT_EQ(four, expected);
}

// M x M x M hexahedra of edge h from the origin: nodes x fastest, and each element's centre.
struct HexBlock {
    std::vector<solidtest::Xyz> nodes;
    std::vector<std::int32_t> connectivity;
    std::vector<std::array<double, 3>> centres;
};
HexBlock hexahedron_block(std::int32_t M, double h) {
    HexBlock b;
    for (std::int32_t k = 0; k <= M; ++k)
        for (std::int32_t j = 0; j <= M; ++j)
            for (std::int32_t i = 0; i <= M; ++i)
                b.nodes.push_back({h * i, h * j, h * k});
    const auto node = [M](std::int32_t i, std::int32_t j, std::int32_t k) {
        return 1 + i + (M + 1) * (j + (M + 1) * k);
    };
    for (std::int32_t k = 0; k < M; ++k)
        for (std::int32_t j = 0; j < M; ++j)
            for (std::int32_t i = 0; i < M; ++i) {
                for (const std::int32_t c : {0, 1})
                    for (const std::int32_t n : {node(i, j, k + c), node(i + 1, j, k + c),
                                                 node(i + 1, j + 1, k + c), node(i, j + 1, k + c)})
                        b.connectivity.push_back(n);
                b.centres.push_back({h * (i + 0.5), h * (j + 0.5), h * (k + 0.5)});
            }
    return b;
}

TEST_F(SphDrivenErosion, ABlockOfElementsErodesAsCountedOneByOne) {
    // 6 x 6 x 6 hexahedra of 0.5 over [0, 3]^3 and 1500 particles scattered over the box, six
    // in seven of them triggers: each window spans several cells along every axis, and about
    // half the elements have the count within reach. A second distance makes windows of more
    // than eight cells along x inside the block, fewer at its sides.
    constexpr std::int32_t M = 6;
    constexpr double h = 0.5;
    std::uint32_t seed = 77;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    std::vector<Sph> sph;
    for (int k = 0; k < 1500; ++k) {
        const float x = 3.2f * next(), y = 3.2f * next(), z = 3.2f * next();
        sph.push_back({{x, y, z}, 0.0f, k % 7 == 0 ? 0.5f : 1.0f});
    }
    const auto [nodes, connectivity, centres] = hexahedron_block(M, h);
    for (const auto& [distance, needed] : {std::pair{0.6, 35}, std::pair{1.6, 370}}) {
    SCOPED_TRACE(distance);
    const Criterion criterion{
        .damage = 0.99, .distance = distance, .count = static_cast<double>(needed)};
    const std::vector<int> expected = counted(sph, centres, distance, needed);
    const std::int32_t E = M * M * M;
    int count = 0;
    for (const int v : expected)
        count += v;
    ASSERT_GT(count, E / 5);
    ASSERT_LT(count, E - E / 5);
    EXPECT_EQ(erosions(sph, criterion, nodes, connectivity, 1), expected);
    EXPECT_EQ(erosions(sph, criterion, nodes, connectivity, 3), expected);
    // Every lane width lists, sorts and decides alike: the same erosions and the same cell
    // lists (1500 particles leave a short last group at every width).
    const auto lists = [&] {
        std::vector<std::int32_t> v;
        for (std::int64_t k = 1; k <= room(ip_e2s_pptr); ++k)
            v.push_back(at(ip_e2s_pptr, k));
        for (std::int64_t k = 1; k <= room(ip_e2s_plist); ++k)
            v.push_back(at(ip_e2s_plist, k));
        return v;
    };
    const std::vector<std::int32_t> widest = lists();
    for (const std::int32_t width : {1, 2, 4, 8}) {
        if (!lane_width_runs(width)) continue;
        lane_width_select(width);
        EXPECT_EQ(erosions(sph, criterion, nodes, connectivity, 1), expected) << width;
        EXPECT_EQ(lists(), widest) << width;
    }
    lane_width_select(0);
    // More triggers needed than there are listed: nothing erodes, yet the cell lists are the
    // same.
    Criterion beyond = criterion;
    beyond.count = 1.0e9;
    EXPECT_EQ(erosions(sph, beyond, nodes, connectivity, 1), std::vector<int>(E, 0));
    EXPECT_EQ(lists(), widest);
    }
}

} // namespace

namespace {

TEST_F(SphDrivenErosion, TriggerCountsAroundTwoToTheSixteenErodeAsCountedOneByOne) {
    // 2 x 2 x 2 hexahedra of 2 over [0, 4]^3 and 65535 or 65536 triggers scattered over the box
    // (one particle in nine does not trigger): a reach over the whole box holds every trigger,
    // so an element erodes exactly when all of them are needed, not one more; a shorter reach
    // needs the count of about half the elements. The cell counts of the window then pass
    // 2^16 or just stay below it.
    constexpr std::int32_t M = 2;
    constexpr double h = 2.0;
    const auto [nodes, connectivity, centres] = hexahedron_block(M, h);
    const std::int32_t E = M * M * M;
    for (const std::int32_t triggers : {65535, 65536}) {
        SCOPED_TRACE(triggers);
        std::uint32_t seed = 5;
        const auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<float>(seed >> 8) / 16777216.0f;
        };
        std::vector<Sph> sph;
        for (std::int32_t listed = 0; listed < triggers;) {
            const float x = 4.0f * next(), y = 4.0f * next(), z = 4.0f * next();
            const bool trigger = sph.size() % 9 != 0;
            sph.push_back({{x, y, z}, 0.0f, trigger ? 1.0f : 0.5f});
            listed += trigger;
        }
        const Criterion all{.damage = 0.99, .distance = 10.0, .count = double(triggers)};
        Criterion more = all;
        more.count = double(triggers) + 1.0;
        // The shorter reach: the median of the elements' counts within it.
        const double reach = 2.2;
        std::vector<int> near;
        for (const auto& c : centres) {
            int n = 0;
            for (const Sph& s : sph) {
                const double dx = double(s.x[0]) - c[0], dy = double(s.x[1]) - c[1],
                             dz = double(s.x[2]) - c[2];
                n += s.damage >= 0.99f && std::sqrt(dx * dx + dy * dy + dz * dz) <= reach;
            }
            near.push_back(n);
        }
        std::vector<int> sorted = near;
        std::sort(sorted.begin(), sorted.end());
        const int median = sorted[E / 2];
        const Criterion some{.damage = 0.99, .distance = reach, .count = double(median)};
        const std::vector<int> expected = counted(sph, centres, reach, median);
        int count = 0;
        for (const int v : expected)
            count += v;
        ASSERT_GT(count, 0);
        ASSERT_LT(count, E);
        ASSERT_GT(median, 0);
        for (const std::int32_t threads : {1, 3}) {
            SCOPED_TRACE(threads);
            EXPECT_EQ(erosions(sph, all, nodes, connectivity, threads), std::vector<int>(E, 1));
            EXPECT_EQ(erosions(sph, more, nodes, connectivity, threads), std::vector<int>(E, 0));
            EXPECT_EQ(erosions(sph, some, nodes, connectivity, threads), expected);
        }
        for (const std::int32_t width : {1, 2, 4, 8}) {
            if (!lane_width_runs(width)) continue;
            lane_width_select(width);
            EXPECT_EQ(erosions(sph, all, nodes, connectivity, 1), std::vector<int>(E, 1)) << width;
            EXPECT_EQ(erosions(sph, some, nodes, connectivity, 1), expected) << width;
        }
        lane_width_select(0);
    }
}

} // namespace
