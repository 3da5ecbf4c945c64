// Johnson-Holmquist ceramic on one integration point: the pressure law, the strength surfaces
// with the rate term, damage growth over the fracture strain, bulking, and what a fully
// damaged point carries.

#include "core/run_phase.hpp"
#include "materials/damage.hpp"
#include "materials/mat_jh_ceramic.hpp"
#include "materials/material_blocks.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

using namespace tervane;
namespace js = jh_ceramic_slot;
namespace hj = jh_ceramic_history;
using Six = std::array<double, 6>;

constexpr double kD1 = 1.0, kG = 1.0e11, kK1 = 2.0e11, kPhel = 5.0e9, kSigmaHel = 7.5e9,
                 kDt = 1.0e-6;

double mises(const Six& s) {
    const double m = (s[0] + s[1] + s[2]) / 3.0;
    const double a = s[0] - m, b = s[1] - m, c = s[2] - m;
    return std::sqrt(1.5 * (a * a + b * b + c * c) +
                     3.0 * (s[3] * s[3] + s[4] * s[4] + s[5] * s[5]));
}

class JhPoint : public ::testing::Test {
  protected:
    void SetUp() override {
        time_data[kTimeStep] = kDt;
        set(mat_slot::kShearModulus, kG);
        set(js::kA, 1.0);
        set(js::kB, 0.4);
        set(js::kN, 1.0);
        set(js::kM, 1.0);
        set(js::kRate0, 1.0);
        set(js::kPhel, kPhel);
        set(js::kSigmaHel, kSigmaHel);
        set(js::kD1, kD1);
        set(js::kK1, kK1);
        set(js::kSmaxIntact, 1.0e20);
        set(js::kSmaxFractured, 1.0e20);
        mat_jh_ceramic_init(P.data(), h.data());
    }
    void TearDown() override { time_data[kTimeStep] = 0.0; }
    void set(int k, double v) { P[static_cast<std::size_t>(k - 1)] = v; }
    double& var(int k) { return h[static_cast<std::size_t>(k - 1)]; }

    // A hydrostatic state of pressure p on the linear law: compression mu = p / K1.
    void hydrostatic(double p) {
        mu = p / kK1;
        stress = {-p, -p, -p, 0, 0, 0};
    }
    // One step of engineering shear gamma in xy at volume V0/V = 1 + mu.
    void shear(double gamma) {
        const Six deps{0, 0, 0, gamma, 0, 0};
        mat_jh_ceramic_update(deps.data(), stress.data(), flag, h.data(), P.data(), 1.0, 1.0 + mu,
                              bulk);
    }

    std::array<double, 200> P{};
    std::array<double, hj::kCount> h{};
    Six stress{};
    double mu = 0.0, bulk = 0.0;
    std::int32_t flag = 0;
};

// With D2 = 0 the fracture strain is D1 at every pressure: one plastic step adds dp / D1 to
// the damage, dp the overstress over 3G. The shear is slow enough that R = 1.
TEST_F(JhPoint, DamageGrowsByPlasticStrainOverD1WhenD2IsZero) {
    for (const double p_star : {0.25, 1.0, 3.0}) {
        h = {};
        mat_jh_ceramic_init(P.data(), h.data());
        hydrostatic(p_star * kPhel);
        const double si = p_star * kSigmaHel;
        const double gamma = 1.2 * si / (std::sqrt(3.0) * kG); // trial 1.2 si
        shear(gamma);
        const double dp = 0.2 * si / (3.0 * kG);
        EXPECT_NEAR(var(hj::kPlasticStrain), dp, 1e-12 * dp) << p_star;
        EXPECT_NEAR(var(hj::kDamage), dp / kD1, 1e-9 * dp / kD1) << p_star;
        // Back to the strength at the new damage: si + D (sf - si), sf = 0.4 si.
        const double D = var(hj::kDamage);
        EXPECT_NEAR(mises(stress), si + D * (0.4 * si - si), 1e-9 * si) << p_star;
        EXPECT_NEAR(-(stress[0] + stress[1] + stress[2]) / 3.0, p_star * kPhel, 1e-9 * kPhel)
            << p_star;
    }
}

// The rate term: R = 1 below eps0, 1 + C ln(rate / eps0) above it. The fractured surface
// equals the intact one here, so the strength after a plastic step is si R.
TEST_F(JhPoint, RateTermOnlyAboveTheReferenceRate) {
    set(js::kB, 1.0);
    set(js::kC, 0.05);
    set(js::kRate0, 1.0e3);
    struct Case {
        double rate; // equivalent deviatoric strain rate of the step
        double R;
    };
    const Case cases[] = {{0.5e3, 1.0}, {1.0e3, 1.0}, {1.0e5, 1.0 + 0.05 * std::log(100.0)}};
    for (const Case& c : cases) {
        h = {};
        mat_jh_ceramic_init(P.data(), h.data());
        hydrostatic(0.01 * kPhel);
        // Pure shear: the equivalent strain increment is gamma / sqrt(3).
        const double gamma = std::sqrt(3.0) * c.rate * kDt;
        const double si = 0.01 * kSigmaHel * c.R;
        ASSERT_GT(std::sqrt(3.0) * kG * gamma, si) << c.rate; // the step yields
        shear(gamma);
        EXPECT_NEAR(mises(stress), si, 1e-9 * si) << c.rate;
    }
}

// A fully damaged point: failure types 0 and 1 carry no hydrostatic tension (1 also fails
// the element and raises the mesh switch), 2 keeps the tension of the pressure law.
TEST_F(JhPoint, FullyDamagedPointInTension) {
    struct Case {
        double failure_type;
        double mean_stress;
        std::int32_t flag;
    };
    const double tension = 1.0e-3 * kK1;
    const Case cases[] = {{0.0, 0.0, 0}, {1.0, 0.0, 1}, {2.0, tension, 0}};
    for (const Case& c : cases) {
        set(kSlotFailureType, c.failure_type);
        h = {};
        mat_jh_ceramic_init(P.data(), h.data());
        var(hj::kDamage) = 1.0;
        flag = 0;
        stress = {};
        mu = -1.0e-3;
        shear(0.0);
        EXPECT_NEAR((stress[0] + stress[1] + stress[2]) / 3.0, c.mean_stress, 1e-6 * tension)
            << c.failure_type;
        EXPECT_EQ(flag, c.flag) << c.failure_type;
    }
}

// Compression: the polynomial law and its stiffness; bulking adds pressure while the damage
// grows under compression, never in tension.
TEST_F(JhPoint, PressureLawAndBulking) {
    set(js::kK2, 1.0e11);
    set(js::kK3, 5.0e10);
    set(js::kBeta, 1.0);
    const double m = 0.02;
    hydrostatic(0.0);
    mu = m;
    shear(0.0);
    const double pe = kK1 * m + 1.0e11 * m * m + 5.0e10 * m * m * m;
    EXPECT_NEAR(-stress[0], pe, 1e-12 * pe);
    EXPECT_NEAR(bulk, std::exp(m) * (kK1 + 2.0e11 * m + 1.5e11 * m * m), 1.0);
    EXPECT_EQ(var(hj::kBulking), 0.0);
    EXPECT_NEAR(var(hj::kRelativeVolume), 1.0 + m, 1e-15);

    // A plastic shear step under that compression: damage grows and so does the pressure.
    shear(1.5 * (pe / kPhel) * kSigmaHel / (std::sqrt(3.0) * kG));
    ASSERT_GT(var(hj::kDamage), 0.0);
    EXPECT_GT(var(hj::kBulking), 0.0);
    EXPECT_NEAR(-(stress[0] + stress[1] + stress[2]) / 3.0, pe + var(hj::kBulking), 1e-6 * pe);

    // In tension the damage may grow (T > 0 gives strength), the bulking pressure does not.
    h = {};
    mat_jh_ceramic_init(P.data(), h.data());
    set(js::kT, 0.5 * kPhel);
    stress = {};
    mu = -1.0e-4;
    shear(2.0 * 0.4 * kSigmaHel / (std::sqrt(3.0) * kG));
    ASSERT_GT(var(hj::kDamage), 0.0);
    EXPECT_EQ(var(hj::kBulking), 0.0);
}

// The second formulation: the closed-form scaling of the deviator, the plastic strain it
// implies and the damage over the fracture strain at the current pressure.
TEST_F(JhPoint, SecondFormulationScalesTheDeviatorInClosedForm) {
    set(js::kFormulation, 1.0);
    hydrostatic(kPhel);
    const double si = kSigmaHel, sf = 0.4 * kSigmaHel, eps_f = kD1;
    const double f = 1.3 * si;
    shear(f / (std::sqrt(3.0) * kG));
    const double scale =
        (3.0 * kG * eps_f * si + (sf - si) * f) / ((3.0 * kG * eps_f + sf - si) * f);
    const double dp = f / 3.0 * (1.0 - scale) / kG;
    EXPECT_NEAR(mises(stress), scale * f, 1e-9 * f);
    EXPECT_NEAR(var(hj::kPlasticStrain), dp, 1e-9 * dp);
    EXPECT_NEAR(var(hj::kDamage), dp / eps_f, 1e-9 * dp / eps_f);
    // The stress lands on the surface of the new damage.
    const double D = var(hj::kDamage);
    EXPECT_NEAR(mises(stress), si + D * (sf - si), 1e-6 * si);
}

} // namespace
