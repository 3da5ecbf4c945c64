// Physics checks of the rubber models on one integration point with F and the strain given:
// Mooney-Rivlin (solid and plane-stress shell), Yeoh, and the guard of the function
// hyperelastic model against an inverted point.

#include "app/engine_reset.hpp"
#include "core/run_phase.hpp"
#include "materials/mat_function_hyper.hpp"
#include "materials/mat_mooney_rivlin.hpp"
#include "materials/mat_yeoh.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

using namespace tervane;
using Nine = std::array<double, 9>;
using Six = std::array<double, 6>;

constexpr double kDt = 1.0e-6;
constexpr double kTref = 293.0;

// A point state: parameter block (slot k at [k - 1]), history, strain, increment, stress, F.
struct Point {
    std::array<double, 200> P{};
    std::vector<double> h;
    Six strain{}, deps{}, stress{};
    Nine F{1, 0, 0, 0, 1, 0, 0, 0, 1};
    double& slot(int k) { return P[static_cast<std::size_t>(k - 1)]; }
    double& var(int k) { return h[static_cast<std::size_t>(k - 1)]; }
};

// Stretches along the axes: F diagonal, the logarithmic strain its trace.
void stretch(Point& p, double a, double b, double c) {
    p.F = {a, 0, 0, 0, b, 0, 0, 0, c};
    p.strain = {std::log(a), std::log(b), std::log(c), 0, 0, 0};
}

double max_abs(const Six& s) {
    double m = 0.0;
    for (double v : s)
        m = std::max(m, std::abs(v));
    return m;
}

class RubberPoint : public ::testing::Test {
  protected:
    void SetUp() override {
        engine_reset();
        time_data[kTimeStep] = kDt;
    }
    void TearDown() override { engine_reset(); }
};

// ---- Mooney-Rivlin --------------------------------------------------------------------------

constexpr double kC1 = 0.5e6, kC2 = 0.1e6, kK = 2.0e9, kRho = 1100.0;

Point mooney_rivlin() {
    Point p;
    p.h.assign(mooney_rivlin_history::kCount, 0.0);
    p.slot(1) = kRho;
    p.slot(2) = 6.0 * (kC1 + kC2);
    p.slot(mooney_rivlin_slot::kC1) = kC1;
    p.slot(mooney_rivlin_slot::kC2) = kC2;
    p.slot(198) = kK;
    p.slot(75) = kTref;
    p.var(mooney_rivlin_history::kTemperature) = kTref;
    p.var(mooney_rivlin_history::kVolume) = 1.0;
    return p;
}

double mr_update(Point& p) {
    double relax = 1.0;
    mat_mooney_rivlin_update(p.strain.data(), p.deps.data(), p.stress.data(), p.F.data(),
                             p.h.data(), p.P.data(), 1.0, relax);
    return relax;
}

Point yeoh();
void yeoh_update(Point& p, double& g, double& relax, std::int32_t& failed);

// Undeformed at the reference temperature, with viscous terms, heat expansion and a moving
// step: no stress from any model.
TEST_F(RubberPoint, UndeformedPointAtTheReferenceTemperatureHasNoStress) {
    Point mr = mooney_rivlin();
    mr.slot(9) = 0.2e6;
    mr.slot(10) = 1.0e-5;
    mr.slot(71) = 1.0e-4;
    mr.slot(72) = 1500.0;
    mr_update(mr);
    EXPECT_LE(max_abs(mr.stress), 1e-12);

    Point y = yeoh();
    y.slot(15) = 0.1e6;
    y.slot(16) = 1.0e-5;
    y.slot(71) = 1.0e-4;
    double g = 0.0, relax = 1.0;
    std::int32_t failed = 0;
    yeoh_update(y, g, relax, failed);
    EXPECT_LE(max_abs(y.stress), 1e-12);
    EXPECT_EQ(g, 2.0 * y.slot(yeoh_slot::kC10)); // stiffness word 1 of an undeformed point
}

TEST_F(RubberPoint, MooneyRivlinIsochoricUniaxialStretch) {
    for (double lambda : {1.2, 0.7}) {
        SCOPED_TRACE(lambda);
        Point p = mooney_rivlin();
        stretch(p, lambda, 1.0 / std::sqrt(lambda), 1.0 / std::sqrt(lambda));
        mr_update(p);
        const double expected = 2.0 * (lambda * lambda - 1.0 / lambda) * (kC1 + kC2 / lambda);
        EXPECT_NEAR((p.stress[0] - p.stress[1]) / expected, 1.0, 1e-9);
        EXPECT_NEAR(p.stress[1], p.stress[2], 1e-9 * std::abs(expected));
        EXPECT_NEAR(p.stress[0] + p.stress[1] + p.stress[2], 0.0, 1e-9 * std::abs(expected));
        EXPECT_EQ(p.stress[3], 0.0);
    }
}

// A pure volume change gives the mean stress K l alone; l is the strain trace less the heat
// expansion from the reference temperature.
TEST_F(RubberPoint, MooneyRivlinPureVolumeChange) {
    struct Case {
        double s, alpha, T;
    };
    for (const Case& c :
         {Case{0.98, 0.0, kTref}, Case{1.03, 0.0, kTref}, Case{1.01, 2.0e-4, kTref + 50.0}}) {
        SCOPED_TRACE(c.s);
        Point p = mooney_rivlin();
        p.slot(71) = c.alpha;
        p.var(mooney_rivlin_history::kTemperature) = c.T;
        stretch(p, c.s, c.s, c.s);
        mr_update(p);
        const double l = 3.0 * std::log(c.s) - c.alpha * (c.T - kTref);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(p.stress[static_cast<std::size_t>(k)] / (kK * l), 1.0, 1e-12);
        EXPECT_LE(std::abs(p.stress[3]) + std::abs(p.stress[4]) + std::abs(p.stress[5]),
                  1e-12 * std::abs(kK * l));
    }
}

// Viscous terms under a constant deviatoric rate: each filtered rate approaches the rate, the
// relaxation factor is the smallest decay factor, the terms stop at the first G = 0, and the
// dissipation heats the point only with a heat capacity.
TEST_F(RubberPoint, MooneyRivlinViscousTermsRelaxationAndHeating) {
    struct Case {
        double G1, beta1, G2, beta2, G3, cp;
        double relax;   // expected factor
        double viscous; // expected overstress xy at the rate (steady state)
        bool heats;
    };
    const double rate = 100.0; // engineering xy rate
    const double a1 = std::exp(-kDt / 2e-6), a2 = std::exp(-kDt / 5e-6);
    const Case cases[] = {
        {0.0, 1e-6, 0.3e6, 1e-6, 0.0, 1500.0, 1.0, 0.0, false}, // G1 = 0: no term at all
        {0.2e6, 2e-6, 0.0, 5e-6, 0.0, 1500.0, a1, 0.2e6 * rate, true},
        {0.2e6, 2e-6, 0.1e6, 5e-6, 0.0, 0.0, std::min(a1, a2), 0.3e6 * rate, false},
        {0.2e6, 0.0, 0.0, 0.0, 0.0, 1500.0, 0.0, 0.2e6 * rate, true}, // beta = 0: the rate alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.G1 + c.G2);
        Point p = mooney_rivlin();
        p.slot(9) = c.G1;
        p.slot(10) = c.beta1;
        p.slot(11) = c.G2;
        p.slot(12) = c.beta2;
        p.slot(13) = c.G3;
        p.slot(72) = c.cp;
        double relax = 1.0;
        for (int n = 0; n < 200; ++n) {
            p.deps = {0, 0, 0, rate * kDt, 0, 0};
            relax = mr_update(p);
        }
        EXPECT_DOUBLE_EQ(relax, c.relax);
        EXPECT_NEAR(p.stress[3], c.viscous, 1e-6 * std::max(1.0, c.viscous));
        const double T = p.var(mooney_rivlin_history::kTemperature);
        if (c.heats) {
            // 200 steps of W = v_xy * 2 d_xy (steady from the first few steps on)
            EXPECT_GT(T, kTref);
            const double heat = (T - kTref) * c.cp * kRho;
            EXPECT_NEAR(heat / p.var(mooney_rivlin_history::kDissipated), 1.0, 1e-12);
        } else {
            EXPECT_EQ(T, kTref);
        }
    }
    // No step, no rate: the viscous state stays.
    Point p = mooney_rivlin();
    p.slot(9) = 0.2e6;
    p.slot(10) = 1e-6;
    p.var(4) = 7.0;
    time_data[kTimeStep] = 0.0;
    p.deps = {0, 0, 0, 1e-3, 0, 0};
    EXPECT_EQ(mr_update(p), 1.0);
    EXPECT_EQ(p.var(4), 7.0);
    EXPECT_EQ(p.stress[3], 0.0);
}

TEST_F(RubberPoint, MooneyRivlinInitialisationViscousLengthAndVolume) {
    Point p = mooney_rivlin();
    double length = -1.0;
    mat_mooney_rivlin_init(p.P.data(), p.h.data(), length, 2.5e-7);
    EXPECT_EQ(length, 0.0);
    EXPECT_EQ(p.var(mooney_rivlin_history::kVolume), 2.5e-7);
    p.slot(9) = 0.2e6;
    p.slot(10) = 4e-6;
    p.slot(11) = 0.1e6;
    p.slot(12) = 1e-6;
    mat_mooney_rivlin_init(p.P.data(), p.h.data(), length, 2.5e-7);
    const double expected =
        1e-6 * (0.2e6 / 4e-6 + 0.1e6 / 1e-6) / std::sqrt(2.0 * p.slot(2) * kRho);
    EXPECT_NEAR(length / expected, 1.0, 1e-14);
}

// Plane stress on a shell point: the thickness increment is solved so that the stress of the
// stored B has no zz component, B starts from the identity, and a nearly incompressible point
// keeps its volume.
TEST_F(RubberPoint, MooneyRivlinShellSolvesPlaneStress) {
    struct Case {
        Six inc;
    };
    for (const Case& c : {Case{{0.01, 0.01, 0, 0, 0, 0}}, Case{{0.02, -0.005, 0, 0.01, 0, 0}},
                          Case{{-0.01, 0.0, 0.0, 0, 0, 0}}}) {
        Point p = mooney_rivlin();
        double thickness = 1.0e-3, relax = 1.0;
        double log_volume = 0.0;
        for (int n = 0; n < 10; ++n) {
            p.deps = c.inc;
            for (int k = 0; k < 6; ++k)
                p.strain[static_cast<std::size_t>(k)] += p.deps[static_cast<std::size_t>(k)];
            mat_mooney_rivlin_shell_update(p.strain.data(), p.deps.data(), p.stress.data(),
                                           p.h.data(), p.P.data(), thickness, relax);
            log_volume += std::log((1.0 + p.deps[0]) * (1.0 + p.deps[1]) * (1.0 + p.deps[2]));
            EXPECT_EQ(p.stress[2], 0.0);
            const double* B = p.h.data() + mooney_rivlin_history::kShellB - 1;
            const double l = p.strain[0] + p.strain[1] + p.strain[2];
            double s[6];
            mooney_rivlin_stress(B, kC1, kC2, kK * l, 0.0, s);
            EXPECT_LE(std::abs(s[2]), 1e-8 * p.slot(2) + 1e-8);
        }
        EXPECT_NEAR(thickness / 1.0e-3, std::exp(p.strain[2]), 0.01);
        EXPECT_LT(std::abs(p.strain[0] + p.strain[1] + p.strain[2]), 1e-3);
        EXPECT_NE(p.stress[0], 0.0);
    }
}

// ---- Yeoh -----------------------------------------------------------------------------------

constexpr double kC10 = 0.5e6, kC20 = -0.02e6, kC30 = 0.004e6;

Point yeoh() {
    Point p;
    p.h.assign(yeoh_history::kCount, 0.0);
    p.slot(1) = kRho;
    p.slot(yeoh_slot::kC10) = kC10;
    p.slot(yeoh_slot::kC20) = kC20;
    p.slot(yeoh_slot::kC30) = kC30;
    p.slot(75) = kTref;
    p.slot(197) = 2.0 * kC10;
    p.slot(198) = kK;
    p.var(yeoh_history::kTemperature) = kTref;
    return p;
}

void yeoh_update(Point& p, double& g, double& relax, std::int32_t& failed) {
    mat_yeoh_update(p.strain.data(), p.deps.data(), p.stress.data(), p.F.data(), p.h.data(),
                    p.P.data(), 1.0, g, relax, failed);
}

TEST_F(RubberPoint, YeohSimpleShear) {
    for (double gamma : {0.3, -0.8}) {
        SCOPED_TRACE(gamma);
        Point p = yeoh();
        p.F = {1, gamma, 0, 0, 1, 0, 0, 0, 1};
        double g = 0.0, relax = 1.0;
        std::int32_t failed = 0;
        yeoh_update(p, g, relax, failed);
        const double g2 = gamma * gamma;
        const double W1 = kC10 + 2.0 * kC20 * g2 + 3.0 * kC30 * g2 * g2;
        EXPECT_NEAR(p.stress[3] / (2.0 * gamma * W1), 1.0, 1e-9);
        EXPECT_EQ(g, 2.0 * W1);
        EXPECT_EQ(p.var(yeoh_history::kSoftening), 0.0); // r = 0: no softening
        EXPECT_NEAR(p.var(yeoh_history::kEnergy), g2 * (kC10 + g2 * (kC20 + g2 * kC30)),
                    1e-9 * kC10);
    }
}

// Unloading below the largest energy reached softens the stress by eta; the largest energy
// and the softening stay in the history. In simple shear by gamma, J = 1 and I1 - 3 = gamma^2,
// so eta has a closed form: 1 - erf((W(0.6) - W(0.2)) / (m + beta W(0.6))) / r. With m and beta
// both 0 the argument is unbounded off the primary path (full softening 1 - 1/r) and 0 on it.
TEST_F(RubberPoint, YeohMullinsSofteningOnUnloading) {
    const auto W = [](double gamma) {
        const double x = gamma * gamma;
        return x * (kC10 + x * (kC20 + x * kC30));
    };
    const struct { double r, m, beta; } cases[] = {{1.5, 0.2e6, 0.5}, {2.0, 0.0, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m);
        Point p = yeoh();
        p.slot(yeoh_slot::kR) = c.r;
        p.slot(yeoh_slot::kM) = c.m;
        p.slot(yeoh_slot::kBeta) = c.beta;
        double g = 0.0, relax = 1.0;
        std::int32_t failed = 0;
        p.F = {1, 0.6, 0, 0, 1, 0, 0, 0, 1};
        yeoh_update(p, g, relax, failed);
        const double W_max = p.var(yeoh_history::kEnergyMax);
        EXPECT_NEAR(W_max, W(0.6), 1e-9 * kC10);
        EXPECT_EQ(p.var(yeoh_history::kSoftening), 0.0); // on the primary path
        EXPECT_TRUE(std::isfinite(p.stress[3]));
        Point fresh = yeoh();
        fresh.F = p.F = {1, 0.2, 0, 0, 1, 0, 0, 0, 1};
        yeoh_update(p, g, relax, failed);
        yeoh_update(fresh, g, relax, failed);
        const double scale = c.m + c.beta * W(0.6);
        const double hand = 1.0 - (scale != 0.0 ? std::erf((W(0.6) - W(0.2)) / scale) : 1.0) / c.r;
        const double eta = p.stress[3] / fresh.stress[3];
        EXPECT_NEAR(eta, hand, 1e-12);
        EXPECT_NEAR(1.0 - eta, p.var(yeoh_history::kSoftening), 1e-12);
        EXPECT_EQ(p.var(yeoh_history::kEnergyMax), W_max);
    }
}

// Viscous terms: a term with alpha = 0 takes no history block, the next active term uses the
// first free block; no step leaves the state and the temperature alone.
TEST_F(RubberPoint, YeohPackedViscousBlocksAndNoStep) {
    Point p = yeoh();
    p.slot(15) = 0.0; // term 1 off
    p.slot(16) = 1e-6;
    p.slot(17) = 0.2e6; // term 2
    p.slot(18) = 2e-6;
    p.slot(19) = 0.1e6; // term 3, beta 0: the current rate alone
    p.slot(20) = 0.0;
    p.slot(72) = 1500.0;
    double g = 0.0, relax = 1.0;
    std::int32_t failed = 0;
    const double rate = 100.0;
    p.deps = {0, 0, 0, rate * kDt, 0, 0};
    yeoh_update(p, g, relax, failed);
    const double a = std::exp(-kDt / 2e-6);
    EXPECT_DOUBLE_EQ(p.var(7 + 3), (1.0 - a) * 0.5 * rate); // term 2, xy, in the first block
    EXPECT_DOUBLE_EQ(p.var(13 + 3), 0.5 * rate);            // term 3 in the second block
    EXPECT_EQ(p.var(19 + 3), 0.0);
    EXPECT_EQ(relax, 0.0);
    const double over = 2.0 * 0.2e6 * (1.0 - a) * 0.5 * rate + 2.0 * 0.1e6 * 0.5 * rate;
    EXPECT_NEAR(p.stress[3], over, 1e-9 * over);
    const double D = 2.0 * over * 0.5 * rate * kDt;
    EXPECT_NEAR(p.var(yeoh_history::kDissipated) / D, 1.0, 1e-12);
    EXPECT_NEAR((p.var(yeoh_history::kTemperature) - kTref) * kRho * 1500.0 / D, 1.0, 1e-9);

    const std::vector<double> before = p.h;
    time_data[kTimeStep] = 0.0;
    yeoh_update(p, g, relax, failed);
    EXPECT_EQ(p.h, before);
    EXPECT_EQ(p.stress[3], 0.0);
    EXPECT_EQ(relax, 1.0);
}

TEST_F(RubberPoint, YeohFailureByTheLargestEnergy) {
    struct Case {
        double psi;
        double damage;
        int failed;
    };
    const double gamma = 0.5;
    const double W = gamma * gamma * (kC10 + gamma * gamma * (kC20 + gamma * gamma * kC30));
    for (const Case& c :
         {Case{0.0, 0.0, 0}, Case{4.0 * W, 0.25, 0}, Case{W, 1.0, 1}, Case{0.5 * W, 1.0, 1}}) {
        SCOPED_TRACE(c.psi);
        Point p = yeoh();
        p.slot(yeoh_slot::kPsiFail) = c.psi;
        p.F = {1, gamma, 0, 0, 1, 0, 0, 0, 1};
        double g = 0.0, relax = 1.0;
        std::int32_t failed = 0;
        yeoh_update(p, g, relax, failed);
        EXPECT_NEAR(p.var(yeoh_history::kDamage), c.damage, 1e-12);
        EXPECT_EQ(failed, c.failed);
    }
}

TEST_F(RubberPoint, YeohViscousLength) {
    Point p = yeoh();
    p.slot(2) = 3.0e6;
    double length = -1.0;
    mat_yeoh_init(p.P.data(), length);
    EXPECT_EQ(length, 0.0);
    p.slot(17) = 0.2e6;
    p.slot(18) = 4e-6;
    p.slot(21) = 0.1e6;
    p.slot(22) = 1e-6;
    mat_yeoh_init(p.P.data(), length);
    // the larger of E and K
    const double expected = (0.2e6 * 1e-6 / 4e-6 + 0.1e6) / std::sqrt(2.0 * kK * kRho);
    EXPECT_NEAR(length / expected, 1.0, 1e-14);
}

// ---- Function hyperelastic ------------------------------------------------------------------

// An inverted point (F F^T without a positive determinant) has no J: the old stress stays and
// the point counts as failed, instead of NaN stresses.
TEST_F(RubberPoint, FunctionHyperInvertedPointKeepsItsStressAndFails) {
    const Nine inverted[] = {{-1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 0, 0, 0, 1}};
    for (const Nine& F : inverted) {
        Six stress{1.0, 2.0, 3.0, 4.0, 5.0, 6.0};
        const Six old = stress;
        std::array<double, 200> P{};
        std::int32_t failed = 0;
        mat_function_hyper_update(F.data(), stress.data(), P.data(), failed);
        EXPECT_EQ(stress, old);
        EXPECT_EQ(failed, 1);
    }
}

} // namespace
