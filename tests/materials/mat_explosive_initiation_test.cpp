// The explosive initiation model on one integration point: the reacted fractions start at 0
// (or 1 fully reacted) whatever the element size; each reaction half-step follows its
// ignition pressure, seed and size factor and never passes 1; the pressure is the energy
// term plus the compaction of the solid, floored; the bulk viscosity waits for the first step.

#include "app/engine_reset.hpp"
#include "core/lane_width.hpp"
#include "materials/mat_explosive_initiation.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace tervane;
namespace hi = explosive_init_history;
namespace si = explosive_init_slot;

constexpr double kG = 3.0e9, kK = 8.0e9, kQ = 6.0e9, kDt = 1.0e-8;

struct Point {
    std::array<double, 200> P{};
    std::vector<double> h = std::vector<double>(hi::kCount, 0.0);
    std::array<double, 6> strain{}, deps{}, stress{};
    double K = 0.0;

    Point() {
        const auto set = [this](int k, double v) { P[static_cast<std::size_t>(k - 1)] = v; };
        set(1, 1800.0);
        set(si::kCompaction, 3.0);
        set(si::kYieldA, 5.0e7);
        set(si::kYieldB, 1.0e8);
        set(si::kYieldN, 0.5);
        set(si::kGamma, 1.0e-6); // an energy term too small to ignite the second half-step
        set(si::kEnergy, kQ);
        set(si::kReaction1, 1.0);
        set(si::kReaction1 + 1, 1.0e9);
        set(si::kReaction1 + 2, 1.0e-6);
        set(si::kReaction1 + 3, 2.0);
        set(si::kResidualShear, 0.2);
        set(si::kCutoff, -1.0e20);
        set(197, kG);
        set(198, kK);
        h[hi::kVolume - 1] = 1.0e-9;
        h[hi::kEnergy - 1] = kQ * 1.0e-9;
        h[hi::kLength - 1] = 1.0e-3;
        h[hi::kSize - 1] = 1.0e-3;
    }
    double& slot(int k) { return P[static_cast<std::size_t>(k - 1)]; }
    double& hist(int k) { return h[static_cast<std::size_t>(k - 1)]; }
    void step(const std::array<double, 6>& inc, double dt, double t) {
        deps = inc;
        for (int c = 0; c < 6; ++c)
            strain[c] += inc[c];
        K = mat_explosive_init_update(strain.data(), deps.data(), stress.data(), h.data(), P.data(),
                                      dt, t);
    }
    double pressure() const { return -(stress[0] + stress[1] + stress[2]) / 3.0; }
};

// The element size goes to its own variables; the fractions start at 0 in metres and
// millimetres alike, at 1 with init0 = 1 (with the initial pressure Gamma e_b).
TEST(InitiationPoint, ReactedFractionsStartUnreactedWhateverTheElementSize) {
    struct Case {
        double element_volume;
        std::int32_t family;
        double init0, reacted, size;
    };
    const Case cases[] = {
        {1.0e-6, 2, 0.0, 0.0, 0.01 / 1.25},
        {1000.0, 2, 0.0, 0.0, 10.0 / 1.25}, // a 10 mm hexahedron in millimetres
        {8.0, 5, 0.0, 0.0, 2.0 / 1.5},
        {8.0, 1, 1.0, 1.0, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element_volume);
        Point point;
        std::fill(point.h.begin(), point.h.end(), 0.0);
        point.slot(si::kStart) = c.init0;
        point.slot(si::kGamma) = 0.3;
        point.slot(si::kEnergy) = 2.0e9;
        point.slot(si::kCutoff) = 0.0;
        double viscous = 0.0;
        mat_explosive_init_init(point.P.data(), point.h.data(), point.stress.data(),
                                c.element_volume / 8.0, c.element_volume, c.family, viscous);
        for (const std::int32_t k : {hi::kReacted1, hi::kReacted2, hi::kReacted})
            EXPECT_EQ(point.hist(k), c.reacted) << k;
        EXPECT_NEAR(point.hist(hi::kLength), std::cbrt(c.element_volume),
                    1e-12 * std::cbrt(c.element_volume));
        EXPECT_NEAR(point.hist(hi::kSize), c.size, 1e-12 * c.size);
        EXPECT_EQ(point.hist(hi::kEnergy), 2.0e9 * c.element_volume / 8.0);
        EXPECT_EQ(point.hist(hi::kVolume), c.element_volume / 8.0);
        EXPECT_EQ(point.hist(hi::kEnergyDensity), c.init0 == 1.0 ? 2.0e9 : 0.0);
        EXPECT_NEAR(viscous, std::cbrt(c.element_volume) * 0.04242640687119285, 1e-15 * viscous);
        EXPECT_EQ(point.stress[0], c.init0 == 1.0 ? -0.3 * 2.0e9 : 0.0);
        EXPECT_EQ(point.slot(si::kCutoff), -1.0e20);
    }
}

// One step without strain from the stored pressure p: the first half-step releases
// g (p/p1 - 1)^x dt / (2 tau), scaled by (l/l_ref)^k only for l > l_ref > 0, at most 1 - F1;
// the energy it releases is Q (1 - w) per unit volume and the release rate h9 its book.
TEST(InitiationPoint, FirstReactionHalfStepFollowsPressureSeedAndSize) {
    struct Case {
        const char* name;
        double p, seed, F1, l_ref, k, tau, dF1;
    };
    const double base = std::pow(3.0, 2.0) * kDt / (2.0 * 1.0e-6); // p = 4 p1, x = 2
    const Case cases[] = {
        {"below the ignition pressure", 1.0e9, 1.0, 0.0, 0.0, 0.0, 1.0e-6, 0.0},
        {"seed above 0.99: shape 1", 4.0e9, 1.0, 0.0, 0.0, 0.0, 1.0e-6, base},
        {"shape 1 whatever F1", 4.0e9, 1.0, 0.5, 0.0, 0.0, 1.0e-6, base},
        {"seeded shape", 4.0e9, 0.1, 0.5, 0.0, 0.0, 1.0e-6, (0.25 + 0.1) * base},
        {"larger than the reference length", 4.0e9, 1.0, 0.0, 5.0e-4, 2.0, 1.0e-6, 4.0 * base},
        {"not larger than the reference length", 4.0e9, 1.0, 0.0, 1.0e-3, 2.0, 1.0e-6, base},
        {"capped at 1", 4.0e9, 1.0, 0.9, 0.0, 0.0, 1.0e-12, 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Point point;
        point.slot(si::kReaction1) = c.seed;
        point.slot(si::kReferenceLength) = c.l_ref;
        point.slot(si::kSizeExponent) = c.k;
        point.slot(si::kReaction1 + 2) = c.tau;
        point.hist(hi::kReacted1) = c.F1;
        point.hist(hi::kReacted) = c.F1;
        point.hist(hi::kPressure) = c.p;
        point.step({0, 0, 0, 0, 0, 0}, kDt, 0.0);
        const double dF = point.hist(hi::kReacted1) - c.F1;
        EXPECT_NEAR(dF, c.dF1, 1e-12 * std::max(c.dF1, 1e-30));
        EXPECT_LE(point.hist(hi::kReacted1), 1.0);
        EXPECT_EQ(point.hist(hi::kReacted2), 0.0); // w = 0: the second reaction is off
        EXPECT_NEAR(point.hist(hi::kEnergyDensity), kQ * dF, 1e-9 * kQ * std::max(dF, 1e-12));
        EXPECT_NEAR(point.hist(hi::kReleaseRate), kQ * 1.0e-9 * dF / kDt,
                    1e-9 * kQ * 1.0e-9 * std::max(dF, 1e-12) / kDt);
        EXPECT_NEAR(point.hist(hi::kReacted), point.hist(hi::kReacted1), 1e-15);
    }
}

// With a share w the second reaction runs on its own ignition pressure, and the total fraction
// is (1 - w) F1 + w F2.
TEST(InitiationPoint, SecondReactionTakesItsShare) {
    Point point;
    point.slot(si::kShare) = 0.25;
    point.slot(si::kReaction2) = 1.0;
    point.slot(si::kReaction2 + 1) = 2.0e9;
    point.slot(si::kReaction2 + 2) = 1.0e-6;
    point.slot(si::kReaction2 + 3) = 1.0;
    point.hist(hi::kPressure) = 4.0e9;
    point.step({0, 0, 0, 0, 0, 0}, kDt, 0.0);
    const double F1 = point.hist(hi::kReacted1), F2 = point.hist(hi::kReacted2);
    EXPECT_NEAR(F2, 1.0 * kDt / (2.0 * 1.0e-6), 1e-15);
    EXPECT_NEAR(point.hist(hi::kReacted), 0.75 * F1 + 0.25 * F2, 1e-15);
    EXPECT_NEAR(point.hist(hi::kEnergyDensity), kQ * (0.75 * F1 + 0.25 * F2), 1e-6);
}

// The pressure of one compressed or stretched step, and the stiffness 2 max(K, (Ge + 1) e + Kc).
TEST(InitiationPoint, PressureIsEnergyTermPlusCompactionFloored) {
    struct Case {
        const char* name;
        double volume_strain, reacted, p_min, p;
    };
    const double n = 3.0;
    const auto compaction = [&](double J) {
        const double Jc = std::min(J, 2.0);
        return (kK / n) * (std::pow(Jc, n) - 1.0) +
               (J > 2.0 ? (J - 2.0) * kK * std::pow(2.0, n) : 0.0);
    };
    const Case cases[] = {
        {"unreacted, compressed", -0.1, 0.0, -1.0e20, compaction(std::exp(0.1))},
        {"unreacted, stretched", 0.1, 0.0, -1.0e20, compaction(std::exp(-0.1))},
        {"beyond J = 2: linear with slope K 2^n", -std::log(2.5), 0.0, -1.0e20, compaction(2.5)},
        {"reacted, stretched: energy term only", 0.1, 0.5, -1.0e20, 0.0},
        {"reacted, compressed", -0.1, 0.5, -1.0e20, compaction(std::exp(0.1))},
        {"floored", 0.1, 0.0, -1.0e8, -1.0e8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Point point;
        point.slot(si::kReaction1 + 1) = 1.0e30; // no reaction
        point.slot(si::kCutoff) = c.p_min;
        point.hist(hi::kReacted) = c.reacted;
        point.hist(hi::kReacted1) = c.reacted;
        const double ev = c.volume_strain;
        point.strain = {ev / 3.0, ev / 3.0, ev / 3.0, 0, 0, 0};
        point.step({0, 0, 0, 0, 0, 0}, kDt, 0.0);
        EXPECT_NEAR(point.hist(hi::kPressure), c.p, 1e-9 * std::max(std::abs(c.p), 1.0));
        EXPECT_NEAR(point.pressure(), c.p, 1e-9 * std::max(std::abs(c.p), 1.0));
        const double J = std::exp(-ev);
        const double Kc = (c.reacted == 0.0 || J > 1.0) ? kK * std::pow(std::min(J, 2.0), n) : 0.0;
        EXPECT_DOUBLE_EQ(point.K, 2.0 * std::max(kK, Kc));
        EXPECT_DOUBLE_EQ(point.hist(hi::kDensity), 1800.0 * J);
    }
}

// No bulk viscosity at t = 0 or with dt = 0; a compressing step at a later time adds one.
TEST(InitiationPoint, BulkViscosityWaitsForTheFirstStep) {
    const std::array<double, 6> squeeze{-1.0e-3, -1.0e-3, -1.0e-3, 0, 0, 0};
    const double J = std::exp(3.0e-3);
    const double elastic = (kK / 3.0) * (J * J * J - 1.0);
    struct Case {
        double dt, t;
        bool viscous;
    };
    for (const Case c : {Case{kDt, 0.0, false}, Case{0.0, 1.0e-6, false}, Case{kDt, kDt, true}}) {
        SCOPED_TRACE(::testing::Message() << c.dt << " " << c.t);
        Point point;
        point.slot(si::kReaction1 + 1) = 1.0e30;
        point.step(squeeze, c.dt, c.t);
        if (c.viscous)
            EXPECT_GT(point.hist(hi::kPressure), elastic * (1.0 + 1e-6));
        else
            EXPECT_NEAR(point.hist(hi::kPressure), elastic, 1e-9 * elastic);
    }
}

// The viscosity's length is the element size times the stretch of the smallest principal
// strain: a point strained to a stretch s compresses as one of size s l unstrained, and unlike
// one of size l.
TEST(InitiationPoint, ViscousLengthFollowsTheSmallestPrincipalStretch) {
    const double a = 0.2, l = 1.0e-3;
    const auto squeezed = [&](double size, double prior) {
        Point point;
        point.slot(si::kReaction1 + 1) = 1.0e30;
        point.hist(hi::kSize) = size;
        point.strain = {prior, -0.5 * prior, -0.5 * prior, 0, 0, 0};
        point.step({-1.0e-3, -1.0e-3, -1.0e-3, 0, 0, 0}, kDt, kDt);
        return point.hist(hi::kPressure);
    };
    const double strained = squeezed(l, a), shorter = squeezed(l * std::exp(-0.5 * a), 0.0);
    const double unstretched = squeezed(l, 0.0), inviscid = [&] {
        Point point;
        point.step({-1.0e-3, -1.0e-3, -1.0e-3, 0, 0, 0}, kDt, 0.0);
        return point.hist(hi::kPressure);
    }();
    ASSERT_GT(unstretched - inviscid, 1e-3 * inviscid); // the viscosity counts
    EXPECT_NEAR(strained, shorter, 1e-9 * (unstretched - inviscid));
    EXPECT_GT(unstretched - strained, 0.05 * (unstretched - inviscid));
}

// The solid's shear stiffness fades with the first reaction as it stood before the step, not as
// the step's own first half-step leaves it: phi = 1 - F1 (1 - residual share) at J = 1.
TEST(InitiationPoint, ShearFadesWithThePreviousFirstReaction) {
    for (const double F1 : {0.0, 0.5}) {
        SCOPED_TRACE(F1);
        Point point;
        point.slot(si::kReaction1 + 2) = 1.0e-7; // the half-step releases 0.45
        point.hist(hi::kReacted1) = F1;
        point.hist(hi::kReacted) = F1;
        point.hist(hi::kPressure) = 4.0e9;
        const double gamma = 1.0e-5;
        point.step({0, 0, 0, gamma, 0, 0}, kDt, 0.0);
        ASSERT_GT(point.hist(hi::kReacted1), F1 + 0.4);
        const double phi = 1.0 - F1 * (1.0 - 0.2);
        EXPECT_NEAR(point.stress[3], kG * phi * gamma, 1e-12 * kG * gamma);
        EXPECT_NEAR(point.hist(hi::kElasticStrain + 3), 0.5 * gamma, 1e-15 * gamma); // xy
        EXPECT_EQ(point.hist(hi::kPlasticStrain), 0.0);
    }
}

// The deviator follows phi (A + B ep^N) under shear, and the stored elastic strain gives it
// back: a step without increment keeps the stress.
TEST(InitiationPoint, DeviatorYieldsAndKeepsItsElasticStrain) {
    Point point;
    point.slot(si::kReaction1 + 1) = 1.0e30;
    for (int k = 0; k < 50; ++k)
        point.step({2.0e-4, -2.0e-4, 0, 0, 0, 0}, kDt, kDt * (k + 1));
    const double ep = point.hist(hi::kPlasticStrain);
    ASSERT_GT(ep, 0.0);
    const auto& s = point.stress;
    const double m = (s[0] + s[1] + s[2]) / 3.0;
    const double a = s[0] - m, b = s[1] - m, c = s[2] - m;
    const double q = std::sqrt(1.5 * (a * a + b * b + c * c));
    EXPECT_NEAR(q / (5.0e7 + 1.0e8 * std::sqrt(ep)), 1.0, 1e-3);
    EXPECT_GT(point.hist(hi::kPlasticWork), 0.0);
    const std::array<double, 6> before = point.stress;
    point.step({0, 0, 0, 0, 0, 0}, kDt, 1.0);
    for (int k = 0; k < 6; ++k)
        EXPECT_NEAR(point.stress[k], before[k], 1e-6 * q) << k;
}

// Points side by side get what the single update gives each of them, bit for bit, at every
// width: eight neighbours in unlike states (at rest, yielding, both reactions running, the
// solid compacting and squeezed past J = 2, fully reacted and expanding, an element larger than
// the reference size, a pressure below ignition) share their lanes over chained steps, for two
// parameter sets that switch the co-volume, the size factor, the viscosity and the laws.
TEST(InitiationPoint, SideBySideGivesEachPointItsSingleUpdate) {
    struct State {
        double F1, F2, F, p, ep, length;
        std::array<double, 6> strain, inc;
    };
    const State states[] = {
        {0.0, 0.0, 0.0, 1.0e7, 0.0, 1.0e-3, {}, {}},
        {0.0, 0.0, 0.0, 2.0e8, 0.01, 1.0e-3, {}, {3.0e-3, -3.0e-3, 0, 2.0e-3, 0, 1.0e-3}},
        {0.3, 0.2, 0.25, 3.0e9, 0.0, 1.0e-3, {}, {-1.0e-3, 2.0e-4, 2.0e-4, 0, 0, 0}},
        {0.0, 0.0, 0.0, 2.0e9, 0.0, 1.0e-3, {}, {-2.0e-3, -2.0e-3, -2.0e-3, 0, 1.0e-4, 0}},
        {0.5, 0.4, 0.45, 4.0e9, 0.0, 1.0e-3, {-0.3, -0.3, -0.2, 0, 0, 0}, {-1.0e-3, 0, 0, 0, 0, 0}},
        {1.0, 1.0, 1.0, 1.0e9, 0.0, 1.0e-3, {0.1, 0.05, 0.05, 0, 0, 0}, {2e-3, 1e-3, 0, 0, 0, 0}},
        {0.1, 0.0, 0.07, 3.0e9, 0.0, 4.0e-3, {}, {-5.0e-4, -5.0e-4, 0, 0, 0, 0}},
        {0.2, 0.1, 0.15, -1.0e8, 0.0, 1.0e-3, {}, {1.0e-3, 1.0e-3, 1.0e-3, 0, 0, 0}},
    };
    constexpr int kPoints = 8;
    static_assert(std::size(states) == kPoints);
    for (const bool variant : {false, true}) {
        Point model;
        model.slot(si::kGamma) = 0.5;
        model.slot(si::kShare) = 0.4;
        model.slot(si::kReaction1) = variant ? 1.0 : 0.05;
        model.slot(si::kReaction2) = 0.02;
        model.slot(si::kReaction2 + 1) = 1.5e9;
        model.slot(si::kReaction2 + 2) = 2.0e-6;
        model.slot(si::kReaction2 + 3) = variant ? 1.0 : 1.5;
        model.slot(si::kCoVolume) = variant ? 0.0 : 2.0e-4;
        model.slot(si::kReferenceLength) = variant ? 0.0 : 2.0e-3;
        model.slot(si::kSizeExponent) = 0.7;
        model.slot(si::kViscosity) = variant ? 50.0 : 0.0;
        for (const std::int32_t width : {1, 2, 4, 8}) {
            SCOPED_TRACE(::testing::Message() << variant << " width " << width);
            lane_width_select(width);
            std::array<Point, kPoints> single, lanes;
            std::array<double, kPoints> K_single{}, K_lanes{};
            for (int q = 0; q < kPoints; ++q) {
                Point& x = single[static_cast<std::size_t>(q)];
                x.P = model.P;
                const State& st = states[q];
                x.hist(hi::kReacted1) = st.F1;
                x.hist(hi::kReacted2) = st.F2;
                x.hist(hi::kReacted) = st.F;
                x.hist(hi::kPressure) = st.p;
                x.hist(hi::kPlasticStrain) = st.ep;
                x.hist(hi::kLength) = x.hist(hi::kSize) = st.length;
                x.hist(hi::kEnergyDensity) = 1.0e8 * q;
                x.strain = st.strain;
                lanes[static_cast<std::size_t>(q)] = x;
            }
            for (int step = 1; step <= 4; ++step) {
                const double t = (step - 1) * kDt;
                std::vector<double> strain(6 * kPoints), deps(6 * kPoints), stress(6 * kPoints);
                double* h[kPoints];
                double* K[kPoints];
                for (int q = 0; q < kPoints; ++q) {
                    const auto u = static_cast<std::size_t>(q);
                    single[u].step(states[q].inc, kDt, t);
                    K_single[u] = std::max(K_single[u], single[u].K);
                    for (int c = 0; c < 6; ++c) {
                        lanes[u].strain[static_cast<std::size_t>(c)] += states[q].inc[c];
                        strain[6 * u + c] = lanes[u].strain[static_cast<std::size_t>(c)];
                        deps[6 * u + c] = states[q].inc[c];
                        stress[6 * u + c] = lanes[u].stress[static_cast<std::size_t>(c)];
                    }
                    h[q] = lanes[u].h.data();
                    K[q] = &K_lanes[u];
                }
                mat_explosive_init_update_points(strain.data(), deps.data(), stress.data(), h,
                                                 lanes[0].P.data(), kDt, t, K, kPoints);
                for (int q = 0; q < kPoints; ++q) {
                    const auto u = static_cast<std::size_t>(q);
                    SCOPED_TRACE(::testing::Message() << "point " << q << " step " << step);
                    EXPECT_EQ(std::memcmp(single[u].h.data(), lanes[u].h.data(),
                                          sizeof(double) * hi::kCount),
                              0);
                    EXPECT_EQ(
                        std::memcmp(single[u].stress.data(), &stress[6 * u], 6 * sizeof(double)),
                        0);
                    EXPECT_EQ(std::memcmp(&K_single[u], &K_lanes[u], sizeof(double)), 0);
                    std::memcpy(lanes[u].stress.data(), &stress[6 * u], 6 * sizeof(double));
                }
            }
            // The states do run the branches that the lanes take apart.
            EXPECT_GT(single[1].hist(hi::kPlasticStrain), 0.01);
            EXPECT_GT(single[2].hist(hi::kReacted2), 0.2);
            EXPECT_LT(single[0].hist(hi::kReacted1), 1e-300);
        }
    }
    lane_width_select(0);
}

} // namespace
