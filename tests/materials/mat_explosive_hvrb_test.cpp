// The HVRB explosive on one integration point: the unreacted pressure laws and their shock
// segments, the reaction threshold and burn shape, a burn that ends at exactly 1 and releases
// E0 once, the two-phase switch, the stiffness factor 1.2, the bulk viscosity, and the
// pressures at the start of a step against the full phase states.

#include "core/lane_width.hpp"
#include "materials/mat_explosive_hvrb.hpp"
#include "materials/mat_explosive_hvrb_body.hpp"
#include "materials/mat_lee_tarver.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace tervane;
namespace hh = hvrb_history;
namespace hs = hvrb_slot;

constexpr double kRho = 1630.0, kC0 = 2390.0, kE0 = 7.0e9, kDt = 1.0e-8, kV0 = 1.0e-9;

struct Point {
    std::array<double, 200> P{};
    std::vector<double> h = std::vector<double>(hh::kCount, 0.0);
    std::array<double, 6> strain{}, deps{}, stress{};
    double K = 0.0;

    Point() {
        const auto set = [this](int k, double v) { P[static_cast<std::size_t>(k - 1)] = v; };
        set(1, kRho);
        set(hs::kY0, 5.0e7);
        set(hs::kC0, kC0);
        set(hs::kS1, 2.05);
        set(hs::kGamma, 0.0);
        const double jwl[5] = {3.712e11, 3.231e9, 4.15, 0.95, 0.30};
        for (int k = 0; k < 5; ++k)
            set(hs::kJwl + k, jwl[k]);
        set(hs::kEnergy, kE0);
        set(hs::kThreshold, 1.0e30); // no reaction unless a test asks for one
        set(hs::kReference, 1.0e9);
        set(hs::kExponentZ, 1.0);
        set(hs::kExponentM, 1.0);
        set(hs::kShape, 2.0);
        set(hs::kTau, 1.0e-6);
        set(197, 3.0e9);
        set(198, kRho * kC0 * kC0);
        mat_explosive_hvrb_init(P.data(), h.data(), kV0);
    }
    double& slot(int k) { return P[static_cast<std::size_t>(k - 1)]; }
    double& hist(int k) { return h[static_cast<std::size_t>(k - 1)]; }
    void step(const std::array<double, 6>& inc, double dt, double t) {
        deps = inc;
        for (int c = 0; c < 6; ++c)
            strain[c] += inc[c];
        K = mat_explosive_hvrb_update(strain.data(), deps.data(), stress.data(), h.data(), P.data(),
                                      dt, t);
    }
    void squeeze_to(double V) {
        const double ev = std::log(V) / 3.0;
        step({ev, ev, ev, 0, 0, 0}, kDt, 0.0);
    }
    double pressure() const { return -(stress[0] + stress[1] + stress[2]) / 3.0; }
};

// With Gamma0 = 0 the unreacted pressure is the shock pressure itself: -K ln V for c0 <= 0,
// else rho0 c^2 mu / (1 - s mu)^2 on the segment the compression selects; the stiffness written
// is 1.2 times the solid's.
TEST(HvrbPoint, UnreactedPressureLawsAndShockSegments) {
    const double K = kRho * kC0 * kC0;
    const double u = (3000.0 - kC0) / (2.05 - 1.5); // 1109.09..
    const double mu_switch = u / (2.05 * u + kC0);  // 0.2400..
    const auto hugoniot = [](double c, double s, double mu) {
        const double D = 1.0 - s * mu;
        return kRho * c * c * mu / (D * D);
    };
    const auto hugoniot_slope = [](double c, double s, double mu) {
        const double D = 1.0 - s * mu;
        return kRho * c * c * (1.0 + s * mu) / (D * D * D);
    };
    struct Case {
        const char* name;
        double c0, c02, s2, V, p, Ks;
    };
    const Case cases[] = {
        {"logarithmic law", 0.0, 0.0, 0.0, 0.9, -K * std::log(0.9), K},
        {"first segment", kC0, 3000.0, 1.5, 0.8, hugoniot(kC0, 2.05, 0.2),
         0.8 * hugoniot_slope(kC0, 2.05, 0.2)},
        {"second segment beyond the switch", kC0, 3000.0, 1.5, 0.7, hugoniot(3000.0, 1.5, 0.3),
         0.7 * hugoniot_slope(3000.0, 1.5, 0.3)},
        {"no second segment without c02", kC0, 0.0, 1.5, 0.7, hugoniot(kC0, 2.05, 0.3),
         0.7 * hugoniot_slope(kC0, 2.05, 0.3)},
        {"no second segment with equal slopes", kC0, 3000.0, 2.05, 0.7, hugoniot(kC0, 2.05, 0.3),
         0.7 * hugoniot_slope(kC0, 2.05, 0.3)},
        {"tension", kC0, 3000.0, 1.5, 1.1, kRho * kC0 * kC0 * -0.1, 1.1 * kRho * kC0 * kC0},
    };
    ASSERT_GT(0.3, mu_switch);
    ASSERT_LT(0.2, mu_switch);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Point point;
        point.slot(hs::kC0) = c.c0;
        point.slot(hs::kC02) = c.c02;
        point.slot(hs::kS2) = c.s2;
        point.squeeze_to(c.V);
        EXPECT_NEAR(point.hist(hh::kPressure), c.p, 1e-9 * std::abs(c.p));
        EXPECT_NEAR(point.K, 1.2 * c.Ks, 1e-9 * c.Ks);
        EXPECT_EQ(point.hist(hh::kBurnFraction), 0.0);
        EXPECT_EQ(point.hist(hh::kViscous), 0.0); // t = 0
    }
}

// lambda grows by ((p - p_th)/p_ref)^z dt / tau above the threshold only; F = 1 - (1 - lambda^m
// / k)^k, and never anything with k = 0.
TEST(HvrbPoint, ReactionThresholdAndBurnShape) {
    struct Case {
        const char* name;
        double threshold, k;
        bool grows;
    };
    const Case cases[] = {{"below the threshold", 1.0e30, 2.0, false},
                          {"above", 1.0e8, 2.0, true},
                          {"k = 0 never burns", 1.0e8, 0.0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Point point;
        point.slot(hs::kThreshold) = c.threshold;
        point.slot(hs::kShape) = c.k;
        point.squeeze_to(0.9);
        const double p = point.hist(hh::kPressure);
        const double lambda = point.hist(hh::kReaction);
        if (!c.grows) {
            EXPECT_EQ(lambda, 0.0);
            EXPECT_EQ(point.hist(hh::kBurnFraction), 0.0);
            continue;
        }
        // The unreacted pressure of the step decides.
        Point solid;
        solid.squeeze_to(0.9);
        const double p_solid = solid.hist(hh::kPressure);
        EXPECT_NEAR(lambda, (p_solid - c.threshold) / 1.0e9 * kDt / 1.0e-6, 1e-12 * lambda);
        const double F = c.k == 0.0 ? 0.0 : 1.0 - std::pow(1.0 - lambda / c.k, c.k);
        EXPECT_NEAR(point.hist(hh::kBurnFraction), F, 1e-15);
        if (c.k != 0.0) {
            EXPECT_GT(point.hist(hh::kBurnFraction), 0.0);
            EXPECT_NE(p, p_solid); // the mixture pressure after the burn
            // Once reacting the deviator is gone.
            EXPECT_EQ(point.stress[3], 0.0);
            EXPECT_EQ(point.stress[0], point.stress[1]);
        }
    }
}

// A burn whose computed fraction passes 0.9999f ends at exactly 1, and the point's energy then
// holds the chemical energy: E0 V0 released once, the remaining chemical energy 0.
TEST(HvrbPoint, BurnEndsAtExactlyOneAndReleasesE0Once) {
    for (const double two_phase : {0.0, 1.0}) {
        SCOPED_TRACE(two_phase);
        Point point;
        point.slot(hs::kTwoPhase) = two_phase;
        point.slot(hs::kThreshold) = 0.0;
        point.slot(hs::kShape) = 1.0;
        point.slot(hs::kTau) = 1.0e-12; // lambda passes 1 in the first reacting step
        point.hist(hh::kPlasticStrain) = 0.0;
        point.step({-1.0e-3, -1.0e-3, -1.0e-3, 0, 0, 0}, kDt, 0.0);
        ASSERT_EQ(point.hist(hh::kBurnFraction), 1.0);
        EXPECT_EQ(point.hist(hh::kEnergy), 0.0);
        EXPECT_EQ(point.hist(hh::kColdEnergy), 0.0);
        const double V = std::exp(-3.0e-3);
        EXPECT_DOUBLE_EQ(point.hist(hh::kVolumeG), V);
        // Before the second energy half-step (dv = -3e-3, no viscosity at t = 0) the products
        // held E0 per unit initial volume, apart from the solid's small compression energy.
        const double e = point.hist(hh::kEnergyG), p = point.hist(hh::kPressure);
        const double e_burn = (e - 1.5e-3 * p) / (1.0 + 1.5e-3);
        EXPECT_NEAR(e_burn * V / kE0, 1.0, 1e-4);
        EXPECT_NEAR(point.hist(hh::kInternalEnergy), V * kV0 * e, 1e-12 * kE0 * kV0);
        EXPECT_NEAR(p, jwl_eos_pressure(3.712e11, 3.231e9, 4.15, 0.95, 0.30, V, e_burn), 1e-9 * p);
        // Burnt, it stays burnt and its chemical energy is not released again.
        const double before = point.hist(hh::kInternalEnergy);
        point.step({0, 0, 0, 0, 0, 0}, kDt, kDt);
        EXPECT_EQ(point.hist(hh::kBurnFraction), 1.0);
        EXPECT_NEAR(point.hist(hh::kInternalEnergy), before, 1e-9 * before);
    }
}

// A burnt point is its products alone: their energy takes the two half-steps of p dV (the
// first at the step's start volume), the pressure and stiffness are JWL's at the mixture
// volume, the deviator is gone, and the unreacted phase's energy still follows the volume
// with no pressure of its own, so that only the bulk viscosity does work on it.
TEST(HvrbPoint, BurntPointStepsItsProductsAndCarriesItsSolidEnergy) {
    const double jwl[5] = {3.712e11, 3.231e9, 4.15, 0.95, 0.30};
    const auto pressure = [&](double V, double e) {
        return jwl_eos_pressure(jwl[0], jwl[1], jwl[2], jwl[3], jwl[4], V, e);
    };
    for (const double two_phase : {0.0, 1.0}) {
        SCOPED_TRACE(two_phase);
        Point point;
        point.slot(hs::kTwoPhase) = two_phase;
        const double eg0 = 6.5e9, es0 = 2.0e7;
        point.hist(hh::kBurnFraction) = 1.0;
        point.hist(hh::kEnergy) = 0.0;
        point.hist(hh::kEnergyG) = eg0;
        point.hist(hh::kEnergyS) = es0;
        point.hist(hh::kVolumeS) = point.hist(hh::kVolumeG) = 1.0;
        const double third = -1.0e-3;
        point.step({third, third, third, 2.0e-3, 0, 0}, kDt, 0.0);
        const double dv = third + third + third, V = std::exp(dv);

        const double mid = eg0 - 0.5 * dv * (eg0 + pressure(1.0, eg0));
        const double p = pressure(V, mid);
        EXPECT_NEAR(point.hist(hh::kPressure), p, 1e-12 * p);
        EXPECT_NEAR(point.hist(hh::kEnergyG), mid - 0.5 * dv * (mid + p), 1e-12 * eg0);
        const double Kg = jwl_stiffness(jwl[0], jwl[1], jwl[2], jwl[3], jwl[4], V, p, mid);
        EXPECT_NEAR(point.K, 1.2 * Kg, 1e-12 * Kg);
        EXPECT_NEAR(point.pressure(), p, 1e-12 * p);
        EXPECT_EQ(point.stress[3], 0.0);
        EXPECT_EQ(point.hist(hh::kVolumeS), V);
        EXPECT_EQ(point.hist(hh::kVolumeG), V);
        EXPECT_EQ(point.hist(hh::kBurnFraction), 1.0);
        EXPECT_EQ(point.hist(hh::kEnergy), 0.0);
        EXPECT_NEAR(point.hist(hh::kMixtureEnergy), point.hist(hh::kEnergyG), 1e-15 * eg0);
        // No pressure work on the solid: its energy per initial volume holds to second order.
        EXPECT_NEAR(V * point.hist(hh::kEnergyS), es0, 0.5 * dv * dv * es0);
        EXPECT_NE(point.hist(hh::kEnergyS), es0);

        // A step with viscosity: the solid's energy takes the viscous work alone.
        const double V1 = V, es1 = point.hist(hh::kEnergyS), q1 = point.hist(hh::kViscous);
        point.step({third, third, third, 0, 0, 0}, kDt, kDt);
        const double q = point.hist(hh::kViscous);
        const double V2 = std::exp(point.strain[0] + point.strain[1] + point.strain[2]);
        ASSERT_GT(q, 0.0);
        EXPECT_NEAR(point.pressure(), point.hist(hh::kPressure) + q, 1e-12 * q);
        const double work = -0.5 * (q1 + q) * (V2 - V1);
        EXPECT_NEAR(V2 * point.hist(hh::kEnergyS) - V1 * es1, work,
                    0.5 * dv * dv * es0 + std::abs(dv * work));
    }
}

// Two-phase switch on: a reacting point keeps its own phase volumes, which the equilibrium
// moves towards equal pressures, and the stiffness is the volume-weighted compliance; off, both
// phases sit at the mixture volume and the stiffness is the fraction-weighted sum.
TEST(HvrbPoint, TwoPhaseSwitchSplitsTheVolumes) {
    for (const double two_phase : {0.0, 1.0}) {
        SCOPED_TRACE(two_phase);
        Point point;
        point.slot(hs::kGamma) = 1.35;
        point.slot(hs::kTwoPhase) = two_phase;
        point.slot(hs::kThreshold) = 1.0e8;
        point.slot(hs::kShape) = 2.0;
        point.slot(hs::kTau) = 2.0e-5;
        for (int k = 0; k < 12; ++k)
            point.step({-1.0e-2, -1.0e-2, -1.0e-2, 0, 0, 0}, kDt, kDt * (k + 1));
        const double F = point.hist(hh::kBurnFraction);
        ASSERT_GT(F, 0.01);
        ASSERT_LT(F, 0.99);
        const double V = std::exp(point.strain[0] * 3.0);
        const double Vs = point.hist(hh::kVolumeS), Vg = point.hist(hh::kVolumeG);
        EXPECT_NEAR((1.0 - F) * Vs + F * Vg, V, 1e-9);
        if (two_phase == 0.0) {
            EXPECT_EQ(Vs, V);
            EXPECT_EQ(Vg, V);
        } else {
            EXPECT_GT(std::abs(Vs - Vg), 1e-3);
        }
        EXPECT_GT(point.K, 0.0);
        EXPECT_GT(point.hist(hh::kViscous), 0.0); // compressing after t = 0
    }
}

// At t = 0 the bulk viscosity is 0; later it is -rate l rho0 (0.5 c + 8 l max(0, -rate)), times
// a factor that 0 leaves at 1.
TEST(HvrbPoint, BulkViscosityAndItsFactor) {
    const std::array<double, 6> squeeze{-1.0e-4, -1.0e-4, -1.0e-4, 0, 0, 0};
    double plain = 0.0;
    for (const double factor : {0.0, 1.0, 2.0}) {
        SCOPED_TRACE(factor);
        Point point;
        point.slot(hs::kViscosity) = factor;
        point.step(squeeze, kDt, kDt);
        const double q = point.hist(hh::kViscous);
        const double l = std::cbrt(kV0);
        const double rate = -3.0e-4 / kDt;
        const double Km = point.K / 1.2;
        const double expected = -rate * l * kRho * (0.5 * std::sqrt(Km / kRho) + 8.0 * l * -rate) *
                                (factor == 0.0 ? 1.0 : factor);
        EXPECT_NEAR(q, expected, 1e-12 * expected);
        EXPECT_NEAR(point.pressure(), point.hist(hh::kPressure) + q, 1e-9 * q);
        if (factor == 0.0) plain = q;
        if (factor == 1.0) {
            EXPECT_EQ(q, plain);
        }
    }
}

// The step starts from the phase pressures alone: they must be the full states' pressures bit
// for bit on every branch of the unreacted law (logarithmic, compressed and stretched shock
// law, second segment) and for a point unreacted, mixed and burnt, and leave the stiffnesses and
// cold energy alone.
TEST(HvrbPoint, StepStartPressuresAreThoseOfTheFullPhaseStates) {
    struct Case {
        double c0, c02, Vs, Vg, F;
    };
    const Case cases[] = {
        {kC0, 0.0, 0.93, 1.1, 0.0},    {kC0, 0.0, 1.04, 1.2, 0.5},  {kC0, 3500.0, 0.7, 0.9, 0.5},
        {kC0, 3500.0, 0.97, 1.3, 0.3}, {0.0, 0.0, 0.9, 1.05, 0.5},  {0.0, 0.0, 1.1, 2.0, 0.0},
        {kC0, 0.0, 0.95, 1.05, 1.0},   {kC0, 0.0, 0.99, 3.5, 0.02},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.c0 << " " << k.c02 << " " << k.Vs << " " << k.F);
        Point point;
        point.slot(hs::kGamma) = 1.35;
        point.slot(hs::kC0) = k.c0;
        point.slot(hs::kC02) = k.c02;
        point.slot(hs::kS2) = 1.4;
        const hvrb_body::Constants c(point.P.data());
        hvrb_body::Phases full{k.Vs, k.Vg, 3.0e8, 6.5e9};
        hvrb_body::phase_states(c, k.F, full);
        hvrb_body::Phases start{k.Vs, k.Vg, 3.0e8, 6.5e9};
        start.Ks = start.eH = start.Kg = -1.0;
        hvrb_body::phase_pressures(c, k.F, start);
        EXPECT_EQ(start.ps, full.ps);
        EXPECT_EQ(start.pg, full.pg);
        EXPECT_NE(full.ps == 0.0, k.F < 1.0);
        EXPECT_NE(full.pg == 0.0, k.F > 0.0);
        EXPECT_EQ(start.Ks, -1.0);
        EXPECT_EQ(start.eH, -1.0);
        EXPECT_EQ(start.Kg, -1.0);
    }
}

// Points side by side get what the single update gives each of them, bit for bit, at every
// width, over chained steps: burnt points at rest, expanding, squeezed and sheared; unburnt ones
// yielding, squeezed and stretched; mixtures whose split is iterated, one below the iteration's
// range; in sets of one kind and in mixed sets. The parameter sets switch the two phases, the
// unreacted law (second shock segment, or logarithmic), the viscosity factor and the threshold
// (one where the squeezed points react).
TEST(HvrbPoint, SideBySideGivesEachPointItsSingleUpdate) {
    struct State {
        double F, Vs, Vg;
        std::array<double, 6> strain, inc;
    };
    const State burnt[] = {
        {1.0, 1.0, 1.0, {}, {}},
        {1.0, 1.0, 1.0, {0.1, 0.05, 0.05, 0, 0, 0}, {2e-3, 1e-3, 0, 0, 0, 0}},
        {1.0, 1.0, 1.0, {-0.1, -0.1, -0.1, 0, 0, 0}, {-1e-3, -1e-3, -1e-3, 0, 0, 0}},
        {1.0, 1.0, 1.0, {}, {1e-3, -1e-3, 0, 2e-3, 0, 1e-3}},
    };
    const State burning[] = {
        {0.0, 0.0, 0.0, {}, {1e-2, -1e-2, 0, 4e-3, 0, 2e-3}},
        {0.0, 0.0, 0.0, {-0.05, -0.05, -0.05, 0, 0, 0}, {-1e-3, -1e-3, -1e-3, 0, 0, 0}},
        {0.5, 0.95, 1.05, {}, {-1e-3, 0, 0, 0, 0, 0}},
        {0.005, 0.99, 2.5, {0.05, 0.05, 0.05, 0, 0, 0}, {1e-3, 0, 0, 0, 0, 0}},
    };
    constexpr int kPoints = 8;
    // Four of a kind, then the two kinds in turn (every set mixed).
    std::array<State, kPoints> layouts[2];
    for (int q = 0; q < 4; ++q) {
        layouts[0][q] = burnt[q];
        layouts[0][q + 4] = burning[q];
        layouts[1][2 * q] = burnt[q];
        layouts[1][2 * q + 1] = burning[q];
    }
    struct Variant {
        double two_phase, c0, c02, viscosity, threshold;
    };
    const Variant variants[] = {
        {1.0, kC0, 3500.0, 0.0, 1.0e30},
        {0.0, 0.0, 0.0, 2.0, 1.0e30},
        {1.0, kC0, 0.0, 0.0, 1.0e8},
    };
    for (const Variant& v : variants)
        for (const auto& layout : layouts) {
            Point model;
            model.slot(hs::kGamma) = 1.35;
            model.slot(hs::kYh) = 5.0e7;
            model.slot(hs::kC) = 10.0;
            model.slot(hs::kTwoPhase) = v.two_phase;
            model.slot(hs::kC0) = v.c0;
            model.slot(hs::kC02) = v.c02;
            model.slot(hs::kS2) = 1.4;
            model.slot(hs::kViscosity) = v.viscosity;
            model.slot(hs::kThreshold) = v.threshold;
            model.slot(hs::kTau) = 2.0e-7;
            for (const std::int32_t width : {1, 2, 4, 8}) {
                SCOPED_TRACE(::testing::Message()
                             << v.two_phase << " " << v.c0 << " " << v.threshold << " "
                             << (&layout - layouts) << " width " << width);
                lane_width_select(width);
                std::array<Point, kPoints> single, lanes;
                std::array<double, kPoints> K_single{}, K_lanes{};
                for (int q = 0; q < kPoints; ++q) {
                    Point& x = single[static_cast<std::size_t>(q)];
                    x.P = model.P;
                    const State& st = layout[static_cast<std::size_t>(q)];
                    x.hist(hh::kBurnFraction) = st.F;
                    x.hist(hh::kVolumeS) = st.Vs;
                    x.hist(hh::kVolumeG) = st.Vg;
                    x.hist(hh::kEnergyS) = 1.0e7;
                    x.hist(hh::kEnergyG) = 7.0e9;
                    x.hist(hh::kViscous) = 1.0e5 * q;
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
                        single[u].step(layout[u].inc, kDt, t);
                        K_single[u] = std::max(K_single[u], single[u].K);
                        for (int c = 0; c < 6; ++c) {
                            lanes[u].strain[static_cast<std::size_t>(c)] += layout[u].inc[c];
                            strain[6 * u + c] = lanes[u].strain[static_cast<std::size_t>(c)];
                            deps[6 * u + c] = layout[u].inc[c];
                            stress[6 * u + c] = lanes[u].stress[static_cast<std::size_t>(c)];
                        }
                        h[q] = lanes[u].h.data();
                        K[q] = &K_lanes[u];
                    }
                    mat_explosive_hvrb_update_points(strain.data(), deps.data(), stress.data(), h,
                                                     lanes[0].P.data(), kDt, t, K, kPoints);
                    for (int q = 0; q < kPoints; ++q) {
                        const auto u = static_cast<std::size_t>(q);
                        SCOPED_TRACE(::testing::Message() << "point " << q << " step " << step);
                        EXPECT_EQ(std::memcmp(single[u].h.data(), lanes[u].h.data(),
                                              sizeof(double) * hh::kCount),
                                  0);
                        EXPECT_EQ(std::memcmp(single[u].stress.data(), &stress[6 * u],
                                              6 * sizeof(double)),
                                  0);
                        EXPECT_EQ(std::memcmp(&K_single[u], &K_lanes[u], sizeof(double)), 0);
                        std::memcpy(lanes[u].stress.data(), &stress[6 * u], 6 * sizeof(double));
                    }
                }
                // The states do run the branches that the lanes take apart.
                // burning[k] lies at 4 + k in the first layout, at 2 k + 1 in the second.
                const auto find = [&](int k) -> Point& {
                    return single[static_cast<std::size_t>(&layout == layouts ? 4 + k : 2 * k + 1)];
                };
                EXPECT_GT(find(0).hist(hh::kPlasticStrain), 0.0);
                Point& mixture = find(2);
                if (v.two_phase != 0.0) {
                    EXPECT_NE(mixture.hist(hh::kVolumeS), 0.95 * std::exp(-4e-3));
                }
                if (v.threshold < 1.0e10) {
                    EXPECT_GT(find(1).hist(hh::kBurnFraction), 0.0);
                } else {
                    EXPECT_EQ(find(1).hist(hh::kBurnFraction), 0.0);
                }
            }
        }
    lane_width_select(0);
}

} // namespace
