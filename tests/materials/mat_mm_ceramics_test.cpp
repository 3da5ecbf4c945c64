// The MM ceramic and MM-Vel ceramic models on one integration point: their strength surfaces
// (line and cap; intact and fractured), the principal-stress limit, tensile damage at no
// strength, the initial damage, and the viscous stress of the filtered strain rate.

#include "core/run_phase.hpp"
#include "materials/mat_mm_ceramic.hpp"
#include "materials/mat_mm_vel_ceramic.hpp"
#include "materials/material_blocks.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

using namespace tervane;
namespace ms = mm_ceramic_slot;
namespace vs = mm_vel_ceramic_slot;
namespace hm = mm_ceramic_history;
using Six = std::array<double, 6>;

constexpr double kG = 1.0e11, kK = 2.0e11, kDt = 1.0e-7;
// Strengths: c1 = 1.5, c2 = 1.5e9, lines meeting the caps at x0 = 2e9.
constexpr double kSigC = 3.0e9, kSigX = 4.5e9, kPx = 2.0e9, kCap = 6.0e9, kC1f = 0.5;

double mises(const Six& s) {
    const double m = (s[0] + s[1] + s[2]) / 3.0;
    const double a = s[0] - m, b = s[1] - m, c = s[2] - m;
    return std::sqrt(1.5 * (a * a + b * b + c * c) +
                     3.0 * (s[3] * s[3] + s[4] * s[4] + s[5] * s[5]));
}

// The derived constants as the processing sets them (checked on their own in the material
// block tests).
void derive_mm(double* P) {
    const double c1 = (kSigC - kSigX) / (kSigC / 3.0 - kPx), c2 = (1.0 - c1 / 3.0) * kSigC;
    const double x = std::max(kSigC / 3.0, kPx);
    const double c3 = c1 / (kCap - (c1 * x + c2));
    P[ms::kC1 - 1] = c1;
    P[ms::kC2 - 1] = c2;
    P[ms::kC3 - 1] = c3;
    P[ms::kC4 - 1] = c3 * x + std::log(c1 / (kCap * c3));
}

class MmPoint : public ::testing::Test {
  protected:
    void SetUp() override {
        run_phase_reset();
        time_start = 0.0;
        time_data[kTimeStep] = kDt;
        time_data[kCurrentTime] = 1.0e-6; // past the start: the rate filter runs
        P.fill(0.0);
        set(mat_slot::kShearModulus, kG);
        set(mat_slot::kYoungsModulus, 2.5e11);
        set(mat_slot::kDensity, 3800.0);
    }
    void TearDown() override { run_phase_reset(); }
    void set(int k, double v) { P[static_cast<std::size_t>(k - 1)] = v; }
    double& var(int k) { return h[static_cast<std::size_t>(k - 1)]; }

    void mm() {
        set(ms::kSigC, kSigC);
        set(ms::kSigX, kSigX);
        set(ms::kPx, kPx);
        set(ms::kCap, kCap);
        set(ms::kAlpha, 1.0);
        set(ms::kEpspF, 0.01);
        set(ms::kK, kK);
        set(ms::kEpsvMax, 1.0e20);
        derive_mm(P.data());
    }
    void vel() {
        set(vs::kSigC, kSigC);
        set(vs::kSigX, kSigX);
        set(vs::kPx, kPx);
        set(vs::kCap0, kCap);
        set(vs::kC1f, kC1f);
        set(vs::kEpspF, 0.01);
        set(vs::kSoft, 1.0);
        set(vs::kK1, kK);
        mat_mm_vel_ceramic_derive(P.data());
    }
    // A step of pure shear (engineering gamma) at compression mu, from no deviator.
    void step(bool velocity_model, double mu, const Six& inc) {
        const double ev = -std::log(1.0 + mu);
        const Six strain{ev / 3.0, ev / 3.0, ev / 3.0, 0, 0, 0};
        if (velocity_model)
            mat_mm_vel_ceramic_update(strain.data(), inc.data(), stress.data(), h.data(), P.data(),
                                      bulk, factor);
        else
            mat_mm_ceramic_update(strain.data(), inc.data(), stress.data(), h.data(), P.data(),
                                  bulk, factor);
    }
    static double shear_for(double q) { return q / (std::sqrt(3.0) * kG); }
    double pressure() const { return -(stress[0] + stress[1] + stress[2]) / 3.0; }

    std::array<double, 200> P{};
    std::array<double, kMmVelHistoryCount> h{};
    Six stress{};
    double bulk = 0.0, factor = -1.0;
};

// Undamaged, no rate, no dilatancy (beta = 0): a plastic step lands on c1 p + c2 below the
// transition pressure and on the cap Q (1 - exp(c4 - c3 p)) above it; the MM-Vel ceramic's
// two formulations give the same intact surface.
TEST_F(MmPoint, IntactLineBelowTheTransitionAndCapAbove) {
    const double c1 = 1.5, c2 = 1.5e9;
    struct Case {
        bool velocity_model;
        double formulation;
    };
    for (const Case& c : {Case{false, 0}, Case{true, 0}, Case{true, 1}}) {
        for (const double p : {0.5e9, 1.5e9, 4.0e9, 2.0e10}) {
            P.fill(0.0);
            SetUp();
            c.velocity_model ? vel() : mm();
            set(vs::kFormulation, c.formulation);
            h = {};
            stress = {};
            const double c3 = c.velocity_model ? P[vs::kC3 - 1] : P[ms::kC3 - 1];
            const double c4 = c.velocity_model ? P[vs::kC4 - 1] : P[ms::kC4 - 1];
            const double q = p < kPx ? c1 * p + c2 : kCap * (1.0 - std::exp(c4 - c3 * p));
            step(c.velocity_model, p / kK, {0, 0, 0, shear_for(1.5 * q), 0, 0});
            EXPECT_NEAR(mises(stress), q, 1e-9 * q)
                << c.velocity_model << " " << c.formulation << " " << p;
            EXPECT_NEAR(pressure(), p, 1e-6 * p);
            EXPECT_GT(var(hm::kPlasticStrain), 0.0);
        }
    }
}

// The MM-Vel ceramic fully crushed: cohesion gone, the fractured line c1_f p, no tension; with
// n = 0 a partly crushed point is still intact.
TEST_F(MmPoint, VelocityModelFracturedSurfaceAndSoftening) {
    vel();
    var(hm::kCompressionDamage) = 1.0;
    const double p = 1.0e9;
    step(true, p / kK, {0, 0, 0, shear_for(2.0 * kC1f * p), 0, 0});
    EXPECT_NEAR(mises(stress), kC1f * p, 1e-9 * p);
    stress = {};
    step(true, -1.0e-3, {});
    EXPECT_NEAR(pressure(), 0.0, 1e-3);

    set(vs::kSoft, 0.0);
    h = {};
    stress = {};
    var(hm::kCompressionDamage) = 0.5;
    step(true, p / kK, {0, 0, 0, shear_for(2.0 * (1.5 * p + 1.5e9)), 0, 0});
    EXPECT_NEAR(mises(stress), 1.5 * p + 1.5e9, 1e-9 * p);
}

// Rate hardening at F = 1.5 (c = 1) at p = 0: the strength F (c2 + (F - 1) psi c2) is raised by
// a positive shift psi and lowered by a negative one. A point between the static strength c2
// and the rate's strength is elastic in the first case and flows in the second; a point
// inside both stays elastic. Same numbers for the MM ceramic and both MM-Vel formulations.
TEST_F(MmPoint, RateFactorRaisesOrLowersTheStrength) {
    const double c2 = 1.5e9, F = 1.5;
    struct Model {
        bool velocity_model;
        double formulation;
    };
    struct Case {
        double psi, q_trial;
    };
    const Case cases[] = {{0.5, 1.0e9}, {0.5, 2.0e9}, {0.5, 3.0e9}, {-0.9, 1.0e9}, {-0.9, 1.4e9}};
    for (const Model& m : {Model{false, 0}, Model{true, 0}, Model{true, 1}}) {
        for (const Case& c : cases) {
            P.fill(0.0);
            SetUp();
            m.velocity_model ? vel() : mm();
            set(vs::kFormulation, m.velocity_model ? m.formulation : 0.0);
            const double gamma = shear_for(c.q_trial);
            // sqrt(2/3 e:e) = gamma / sqrt(3) for the shear gamma: edot_0 dt = 2 of it.
            set(m.velocity_model ? vs::kRateExponent : ms::kRateExponent, 1.0);
            set(m.velocity_model ? vs::kRate0 : ms::kRate0, 2.0 * gamma / std::sqrt(3.0) / kDt);
            set(m.velocity_model ? vs::kPsi : ms::kPsi, c.psi);
            h = {};
            stress = {};
            step(m.velocity_model, 0.0, {0, 0, 0, gamma, 0, 0});
            const double strength = F * (c2 + (F - 1.0) * c.psi * c2);
            const double expected = std::min(c.q_trial, strength);
            EXPECT_NEAR(mises(stress), expected, 1e-9 * expected)
                << m.velocity_model << m.formulation << " psi " << c.psi << " q " << c.q_trial;
            EXPECT_EQ(var(hm::kPlasticStrain) > 0.0, c.q_trial > strength)
                << m.velocity_model << m.formulation << " psi " << c.psi << " q " << c.q_trial;
        }
    }
}

// The principal-stress limit: with yield 1 an axisymmetric deviator (largest principal value
// 2/3 of its von Mises measure) is held at half the strength; yield 0 leaves the strength.
TEST_F(MmPoint, PrincipalStressLimit) {
    mm();
    const double p = 1.0e9, q = 1.5 * p + 1.5e9;
    const double e = 2.0 * q / (3.0 * 2.0 * kG); // trial 2 q from diag(2e, -e, -e) / 1.5
    for (const double yield : {0.0, 1.0}) {
        set(ms::kYield, yield);
        h = {};
        stress = {};
        step(false, p / kK, {e, -0.5 * e, -0.5 * e, 0, 0, 0});
        EXPECT_NEAR(mises(stress), yield == 0.0 ? q : 0.5 * q, 1e-6 * q) << yield;
    }
}

// Tension beyond the cohesion: no strength left, and the plastic step opens the point fully
// (tensile damage 1, damage 1); the MM ceramic then carries no tension either.
TEST_F(MmPoint, PlasticStepWithoutStrengthOpensThePoint) {
    mm();
    const double p = -2.0e9; // below -c2 / c1 = -1e9
    step(false, p / kK, {0, 0, 0, shear_for(1.0e8), 0, 0});
    EXPECT_EQ(var(hm::kTensionDamage), 1.0);
    EXPECT_EQ(var(hm::kDamage), 1.0);
    EXPECT_EQ(var(hm::kCompressionDamage), 0.0);
    EXPECT_NEAR(mises(stress), 0.0, 1.0);
    stress = {};
    step(false, -1.0e-3, {});
    EXPECT_NEAR(pressure(), 0.0, 1e-3);
}

// The initialisation moves the initial damage into the damage variables and returns the
// viscous length d / sqrt(2 E rho).
TEST_F(MmPoint, InitialDamageAndViscousLength) {
    mm();
    set(ms::kViscosity, 100.0);
    var(hm::kInitialDamage) = 0.25;
    var(hm::kTensionDamage) = 0.1;
    double length = 0.0;
    mat_mm_ceramic_init(P.data(), h.data(), length);
    EXPECT_EQ(var(hm::kInitialDamage), 0.0);
    EXPECT_EQ(var(hm::kCompressionDamage), 0.25);
    EXPECT_EQ(var(hm::kTensionDamage), 0.35);
    EXPECT_EQ(var(hm::kDamage), 0.25);
    EXPECT_DOUBLE_EQ(length, 100.0 / std::sqrt(2.0 * 2.5e11 * 3800.0));
}

// The viscous stress: with d_dec = 0 the filtered rate is the step's own, and the stress
// carries d times it (tensor shear); a decay time keeps part of the old rate; at the start
// time of the run there is none and the filter factor is left alone.
TEST_F(MmPoint, ViscousStressOfTheFilteredRate) {
    for (const bool velocity_model : {false, true}) {
        P.fill(0.0);
        SetUp();
        velocity_model ? vel() : mm();
        const double eta = 50.0;
        set(velocity_model ? vs::kViscosity : ms::kViscosity, eta);
        const Six inc{0, 0, 0, 2.0e-6, 0, 0}; // elastic shear
        h = {};
        stress = {};
        step(velocity_model, 0.0, inc);
        EXPECT_EQ(factor, 0.0);
        const double rate = 0.5 * 2.0e-6 / kDt;
        EXPECT_NEAR(var(hm::kRate + 3), rate, 1e-9 * rate);
        EXPECT_NEAR(stress[3], kG * 2.0e-6 + eta * rate, 1e-6);

        const double tau = 2.0 * kDt;
        set(velocity_model ? vs::kFilterTime : ms::kFilterTime, tau);
        step(velocity_model, 0.0, {});
        const double a = std::exp(-0.5);
        EXPECT_DOUBLE_EQ(factor, a);
        EXPECT_NEAR(var(hm::kRate + 3), a * rate, 1e-9 * rate);
        EXPECT_NEAR(stress[3], kG * 2.0e-6 + eta * a * rate, 1e-6);

        time_data[kCurrentTime] = time_start;
        factor = -1.0;
        step(velocity_model, 0.0, {});
        EXPECT_EQ(factor, -1.0);
        EXPECT_EQ(var(hm::kRate + 3), 0.0);
        EXPECT_NEAR(stress[3], kG * 2.0e-6, 1e-6);
    }
}

} // namespace
