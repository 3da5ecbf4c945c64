// Ceramic ICOCE on one integration point: the intact strength line below a third of the
// point's compressive strength, the residual strength after the first plastic step, the rate
// factor, the viscous pressure, and the Weibull strengths of the initialisation.

#include "core/run_phase.hpp"
#include "functions/random_generator.hpp"
#include "materials/mat_ceramic_icoce.hpp"
#include "materials/material_blocks.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

using namespace tervane;
namespace is = icoce_slot;
namespace hi = icoce_history;
using Six = std::array<double, 6>;

constexpr double kG = 1.0e11, kK1 = 2.0e11, kRho = 3800.0, kSc = 3.0e9, kSt = 0.3e9, kCap = 5.0e9,
                 kAlpha = 0.2, kDt = 1.0e-7;

double mises(const Six& s) {
    const double m = (s[0] + s[1] + s[2]) / 3.0;
    const double a = s[0] - m, b = s[1] - m, c = s[2] - m;
    return std::sqrt(1.5 * (a * a + b * b + c * c) +
                     3.0 * (s[3] * s[3] + s[4] * s[4] + s[5] * s[5]));
}

class IcocePoint : public ::testing::Test {
  protected:
    void SetUp() override {
        time_data[kTimeStep] = kDt;
        set(mat_slot::kDensity, kRho);
        set(mat_slot::kShearModulus, kG);
        set(is::kK1, kK1);
        set(is::kCompressive, kSc);
        set(is::kTensile, kSt);
        set(is::kCap, kCap);
        set(is::kAlpha, kAlpha);
        random_seed_fill(12345);
        mat_ceramic_icoce_init(P.data(), h.data(), 1.0e-9);
    }
    void TearDown() override {
        time_data[kTimeStep] = 0.0;
        random_generator_reset();
    }
    void set(int k, double v) { P[static_cast<std::size_t>(k - 1)] = v; }
    double& var(int k) { return h[static_cast<std::size_t>(k - 1)]; }

    // One step at compression mu (V0 = 1e-9), from a deviator-free state.
    void step(double mu, const Six& inc) {
        mat_ceramic_icoce_update(inc.data(), stress.data(), bulk, h.data(), P.data(),
                                 1.0e-9 / (1.0 + mu), 1.0e-9);
    }
    static double shear_for(double q) { return q / (std::sqrt(3.0) * kG); }
    static double intact(double p) { // below sc / 3, no rate, mean strengths
        const double w = 3.0 * (kSc - kSt) / (kSc + kSt);
        return (1.0 - w / 3.0) * kSc + w * p;
    }

    std::array<double, 200> P{};
    std::array<double, hi::kCount> h{};
    Six stress{};
    double bulk = 0.0;
};

// The intact line passes through st at p = -st/3 and sc at p = sc/3; the first plastic step
// returns to it and breaks the point, after which the residual strength alpha 3 p governs.
TEST_F(IcocePoint, FirstFlowBreaksThePointAndTheResidualStrengthTakesOver) {
    EXPECT_NEAR(intact(-kSt / 3.0), kSt, 1.0);
    EXPECT_NEAR(intact(kSc / 3.0), kSc, 1.0);
    const double mu = 2.5e-3, p = kK1 * mu;
    step(mu, {0, 0, 0, shear_for(0.9 * intact(p)), 0, 0});
    EXPECT_EQ(var(hi::kDamage), 0.0); // elastic
    stress = {};
    step(mu, {0, 0, 0, shear_for(1.2 * intact(p)), 0, 0});
    EXPECT_NEAR(mises(stress), intact(p), 1e-9 * intact(p));
    EXPECT_NEAR(-(stress[0] + stress[1] + stress[2]) / 3.0, p, 1e-6 * p);
    EXPECT_EQ(var(hi::kDamage), 1.0);
    EXPECT_NEAR(var(hi::kPlasticStrain), 0.2 * intact(p) / (3.0 * kG), 1e-15);
    // Broken: the next step returns to the residual strength.
    step(mu, {0, 0, 0, shear_for(0.01 * intact(p)), 0, 0});
    EXPECT_NEAR(mises(stress), kAlpha * 3.0 * p, 1e-9 * p);
    // and carries no tension.
    step(-1.0e-3, {});
    EXPECT_NEAR((stress[0] + stress[1] + stress[2]) / 3.0, 0.0, 1e-6);
}

// The rate factor (1 + rate/rate_0)^c only with both c and rate_0 given.
TEST_F(IcocePoint, RateFactorNeedsBothConstants) {
    struct Case {
        double c, rate0, R;
    };
    const double gamma = shear_for(3.0 * intact(0.0));
    const double rate = gamma / std::sqrt(3.0) / kDt; // equivalent rate of the pure shear
    const Case cases[] = {
        {0.0, 1.0e3, 1.0}, {0.05, 0.0, 1.0}, {0.05, 1.0e3, std::pow(1.0 + rate / 1.0e3, 0.05)}};
    for (const Case& c : cases) {
        set(is::kRateExponent, c.c);
        set(is::kRate0, c.rate0);
        var(hi::kDamage) = 0.0;
        stress = {};
        step(0.0, {0, 0, 0, gamma, 0, 0});
        // psi = 0: at p = 0 the rate only scales the line.
        EXPECT_NEAR(mises(stress), c.R * intact(0.0), 1e-9 * intact(0.0)) << c.c << " " << c.rate0;
    }
}

// The viscous pressure: none in expansion; in compression rho0 L |Dv| (0.12 c0 + 1.5 L |Dv|)
// with L from the initial point volume; it is taken off again before the next step.
TEST_F(IcocePoint, ViscousPressureOnlyInCompression) {
    const double e = 1.0e-5; // volumetric strain increment of the step
    step(0.0, {e / 3.0, e / 3.0, e / 3.0, 0, 0, 0});
    EXPECT_EQ(var(hi::kViscousPressure), 0.0);
    EXPECT_NEAR(stress[0], 0.0, 1e-3);

    stress = {};
    step(0.0, {-e / 3.0, -e / 3.0, -e / 3.0, 0, 0, 0});
    const double L = 1.0e-3, Dv = e / kDt, c0 = std::sqrt(kK1 / kRho);
    const double q = kRho * L * Dv * (0.12 * c0 + 1.5 * L * Dv);
    EXPECT_NEAR(var(hi::kViscousPressure), q, 1e-9 * q);
    EXPECT_NEAR(stress[0], -q, 1e-9 * q); // mu = 0: no pressure of the law
    // A step without volume change removes it.
    step(0.0, {});
    EXPECT_NEAR(stress[0], 0.0, 1e-6 * q);
    EXPECT_EQ(var(hi::kViscousPressure), 0.0);
}

// Without a Weibull modulus or effective volume every point has the mean strengths; with both
// the tensile strength is st (V_eff (-ln(1 - r)) / V)^(1/k) / Gx from the run's generator, in
// the order the points are visited, and the compressive strength follows in proportion.
TEST_F(IcocePoint, WeibullStrengthsFromTheRunsGenerator) {
    struct Case {
        double k, v_eff;
    };
    for (const Case& c : {Case{0.0, 1.0e-6}, Case{10.0, 0.0}}) {
        set(is::kWeibull, c.k);
        set(is::kEffectiveVolume, c.v_eff);
        for (const double V : {1.0e-9, 1.0e-6}) {
            mat_ceramic_icoce_init(P.data(), h.data(), V);
            EXPECT_EQ(var(hi::kTensile), kSt);
            EXPECT_EQ(var(hi::kCompressive), kSc);
        }
    }

    const double k = 10.0, v_eff = 1.0e-9;
    set(is::kWeibull, k);
    set(is::kEffectiveVolume, v_eff);
    random_seed_fill(777);
    const double r1 = random_draw_double(), r2 = random_draw_double();
    random_seed_fill(777);
    const double x = 1.0 / k;
    const double gx = 1 - 0.57486 * x + 0.95123 * x * x - 0.69985 * x * x * x +
                      0.42451 * x * x * x * x - 0.10106 * x * x * x * x * x;
    for (const double r : {r1, r2}) {
        mat_ceramic_icoce_init(P.data(), h.data(), 2.0e-9);
        const double factor = std::pow(v_eff * -std::log(1.0 - r) / 2.0e-9, x) / gx;
        EXPECT_NEAR(var(hi::kTensile), kSt * factor, 1e-9 * kSt);
        EXPECT_NEAR(var(hi::kCompressive), kSc * factor, 1e-9 * kSc);
    }
    // A larger point is weaker at the same draw.
    EXPECT_NEAR(icoce_weibull_factor(P.data(), r1, 8.0e-9) /
                    icoce_weibull_factor(P.data(), r1, 1.0e-9),
                std::pow(8.0, -x), 1e-12);
}

// Particles of a sub-domain get one factor each in attributes 18 and 19; without scatter 1.
TEST_F(IcocePoint, ParticleFactors) {
    constexpr int kTotal = 5, kAttributes = 20;
    std::array<float, kTotal * kAttributes> attrs{};
    mat_ceramic_icoce_particle_init(P.data(), attrs.data(), 2, 4, 3.0e-9, 3, kTotal);
    for (int i = 1; i <= kTotal; ++i) {
        const float expect = i >= 2 && i <= 4 ? 1.0f : 0.0f;
        EXPECT_EQ(attrs[17 * kTotal + i - 1], expect) << i;
        EXPECT_EQ(attrs[18 * kTotal + i - 1], expect) << i;
    }
    set(is::kWeibull, 10.0);
    set(is::kEffectiveVolume, 1.0e-9);
    random_seed_fill(99);
    const double r = random_draw_double();
    random_seed_fill(99);
    mat_ceramic_icoce_particle_init(P.data(), attrs.data(), 2, 4, 3.0e-9, 3, kTotal);
    EXPECT_FLOAT_EQ(attrs[17 * kTotal + 1],
                    static_cast<float>(icoce_weibull_factor(P.data(), r, 1.0e-9)));
    EXPECT_EQ(attrs[17 * kTotal + 1], attrs[18 * kTotal + 1]);
    EXPECT_NE(attrs[17 * kTotal + 1], attrs[17 * kTotal + 2]);
}

} // namespace
