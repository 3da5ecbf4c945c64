// HSS model on one integration point: J2 hardening in total deviatoric form, the Hosford
// surface in pure shear, the rate return, the pressure terms of the yield stress, the
// relaxed rate and a point that enters the cycle failed.

#include "app/engine_reset.hpp"
#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "materials/damage.hpp"
#include "materials/mat_hss.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>

namespace tervane {
namespace {

namespace hh = hss_history;

// G is about 76.9e9 and K about 166.7e9. Yield at A in pure tension therefore needs an elastic
// strain of A / (3G) = 1.3e-3, which sets how many steps the tests need before plastic flow.
constexpr double kE = 200e9, kNu = 0.3, kA = 300e6, kB = 500e6, kN = 0.3, kDt = 1e-6;
constexpr double kG = kE / (2.0 * kNu + 2.0), kK = kE / (3.0 - 6.0 * kNu);

// One integration point with its own buffers, which the material routines read and write in place.
// Set the slots first, then call init, then step.
struct HssPoint {
    std::array<double, 200> params{};
    std::array<double, hh::kCount> history{};
    std::array<double, 6> stress{};
    std::array<double, 6> strain{};
    std::int32_t failed = 0;
    double decay = 0.0, ratio = 0.0;

    // Slot numbers count from 1, so slot(7) is params[6]; h() shifts the history indices the same
    // way.
    double& slot(int k) { return params[static_cast<std::size_t>(k - 1)]; }
    double& h(int k) { return history[static_cast<std::size_t>(k - 1)]; }
    double mean() const { return (stress[0] + stress[1] + stress[2]) / 3.0; }
    double vm() const {
        const double m = mean();
        const double s[6] = {stress[0] - m, stress[1] - m, stress[2] - m,
                             stress[3],     stress[4],     stress[5]};
        return sym3_von_mises(s);
    }

    // Plain J2 with A + B ep^n: no pressure terms, softening, viscosity or rate return.
    explicit HssPoint(double B = kB) {
        // Slots 7, 8 and 9 are A, B and n. Slot 23, the rate exponent P, stays 0, so (1 + rate_p /
        // C)^P is 1 for the C = 1 in slot 24.
        slot(1) = 7850.0;
        slot(2) = kE;
        slot(3) = kNu;
        slot(7) = kA;
        slot(8) = B;
        slot(9) = kN;
        slot(19) = 1e20;
        slot(24) = 1.0;
    }
    void init() { mat_hss_init(params.data(), history.data(), 1e-9); }
    // The update takes no time step argument, so dt goes through the global time_data. The total
    // strain is advanced before the call because the model forms its stress from totals that
    // include this increment.
    void step(const std::array<double, 6>& d, double dt = kDt) {
        time_data[kTimeStep] = dt;
        for (std::size_t i = 0; i < 6; ++i)
            strain[i] += d[i];
        // Cleared before the call so that the tests read this step's results, not an earlier
        // step's.
        failed = 0;
        decay = ratio = 0.0;
        mat_hss_update(strain.data(), d.data(), stress.data(), history.data(), params.data(), 1e-9,
                       decay, ratio, failed);
    }
    // Volume-preserving stretch: the trace d - d/2 - d/2 is 0, and the equivalent strain increment
    // sqrt(2/3 * 1.5 d^2) is d itself, so d / dt is the strain rate.
    void stretch(double d, int steps, double dt = kDt) {
        for (int k = 0; k < steps; ++k)
            step({d, -0.5 * d, -0.5 * d, 0, 0, 0}, dt);
    }
};

// Steps leave their dt in global state, hence the reset on both sides of a test.
class MatHss : public ::testing::Test {
  protected:
    void SetUp() override { engine_reset(); }
    void TearDown() override { engine_reset(); }
};

TEST_F(MatHss, J2HardeningInTotalDeviatoricForm) {
    HssPoint p;
    p.init();
    EXPECT_EQ(p.h(hh::kFlowStress), kA);
    EXPECT_EQ(p.h(hh::kYieldScale), 1.0);
    double worst = 0.0;
    for (int k = 0; k < 600; ++k) {
        p.stretch(1e-4, 1);
        const double ep = p.h(hh::kPlasticStrain);
        // The slope of ep^0.3 is unbounded at 0, so tiny differences in ep move the curve strongly
        // there; the first plastic steps are left out.
        if (ep > 1e-3)
            worst = std::fmax(worst, std::fabs(p.vm() / (kA + kB * std::pow(ep, kN)) - 1));
        // Exact comparison works because halving is exact in binary floating point: the strain
        // trace cancels without rounding.
        ASSERT_EQ(p.mean(), 0.0);
    }
    EXPECT_GT(p.h(hh::kPlasticStrain), 0.05);
    EXPECT_LT(worst, 1e-3);
    EXPECT_NEAR(p.h(hh::kFlowStress), kA + kB * std::pow(p.h(hh::kPlasticStrain), kN), 1e-6 * kA);
    // The stored elastic strain times 2G is the deviator.
    EXPECT_NEAR(2.0 * kG * p.h(hh::kElasticStrain), p.stress[0] - p.mean(), 1e-6 * kA);
}

TEST_F(MatHss, HosfordExponentInPureShear) {
    struct Case {
        double hosford, ratio; // shear yield / sigma_y
    };
    const Case cases[] = {
        {8.0, 0.5448},
        {7.6, 0.5448},
        {8.4, 0.5448},
        {1.0, 1.0 / std::sqrt(3.0)},
        {0.0, 1.0 / std::sqrt(3.0)},
    };
    for (const Case& c : cases) {
        // B = 0 keeps the yield stress at A, so the shear stress over A is the ratio itself.
        HssPoint p(0.0);
        p.slot(13) = c.hosford;
        p.init();
        for (int k = 0; k < 200; ++k)
            p.step({0, 0, 0, 2e-5, 0, 0});
        EXPECT_GT(p.h(hh::kPlasticStrain), 0.0) << c.hosford;
        EXPECT_NEAR(p.stress[3] / kA, c.ratio, 1e-4) << c.hosford;
    }
}

TEST_F(MatHss, RateReturnFollowsThePowerLaw) {
    // sigma / sigma_y = (1 + rate_p / C)^P at the plastic rate of the step.
    for (const double rate : {1e2, 1e3, 1e4}) {
        HssPoint p(0.0);
        p.slot(23) = 0.05;
        p.slot(24) = 10.0;
        p.init();
        // dt follows from the wanted rate. Once the stress has settled, the plastic rate is close
        // to it: at 1e2 the factor is 11^0.05 = 1.127, at 1e4 it is 1.413.
        const double dt = 1e-4 / rate;
        double worst = 0.0;
        for (int k = 0; k < 300; ++k) {
            const double before = p.h(hh::kPlasticStrain);
            p.stretch(1e-4, 1, dt);
            const double rate_p = (p.h(hh::kPlasticStrain) - before) / dt;
            // In the elastic steps rate_p is 0 and the stress lies below A, so the law is compared
            // only after about 1 % strain.
            if (k > 100)
                worst = std::fmax(
                    worst, std::fabs(p.vm() / (kA * std::pow(1.0 + rate_p / 10.0, 0.05)) - 1));
        }
        EXPECT_GT(p.vm(), 1.1 * kA) << rate;
        EXPECT_LT(worst, 5e-3) << rate;
    }
}

TEST_F(MatHss, PressureTermsOfTheYieldStress) {
    // A volume strain sets p = -K theta; shear then yields at sigma_y / sqrt(3).
    struct Case {
        const char* name;
        double triax, kc, theta;
        double sigma_y;
    };
    // K * 2e-3 is 333e6, so 3p is 1e9 in compression. The linear term then gives 300e6 + 0.5 *
    // 1300e6 = 950e6, the quadratic one 300e6 + 1e-9 * (700e6)^2 = 790e6. In tension A + 3p is
    // -700e6 and the linear term drops out.
    const double p_c = kK * 2e-3;  // compression
    const double p_t = -kK * 2e-3; // tension, s0 + 3p < 0
    const Case cases[] = {
        {"no pressure", 0.5, 0.0, 0.0, 1.5 * kA},
        {"compression", 0.5, 0.0, -2e-3, kA + 0.5 * (kA + 3.0 * p_c)},
        {"tension past the cut-off", 0.5, 0.0, 2e-3, kA},
        {"quadratic term", 0.0, 1e-9, -2e-3, kA + 1e-9 * (3.0 * p_c - kA) * (3.0 * p_c - kA)},
    };
    for (const Case& c : cases) {
        ASSERT_LT(kA + 3.0 * p_t, 0.0);
        HssPoint p(0.0);
        p.slot(12) = c.triax;
        p.slot(14) = c.kc;
        p.init();
        const double third = c.theta / 3.0;
        // The volume strain comes first and is then held, so the shear steps run at constant
        // pressure.
        p.step({third, third, third, 0, 0, 0});
        // A total shear of 0.016 is needed since the highest yield stress, 950e6, is reached only
        // near 950e6 / (sqrt(3) G) = 7.1e-3.
        for (int k = 0; k < 800; ++k)
            p.step({0, 0, 0, 2e-5, 0, 0});
        EXPECT_GT(p.h(hh::kPlasticStrain), 0.0) << c.name;
        EXPECT_NEAR(p.stress[3] * std::sqrt(3.0), c.sigma_y, 1e-4 * c.sigma_y) << c.name;
        EXPECT_NEAR(-p.mean(), -kK * c.theta, 1e-9 * kK) << c.name;
        EXPECT_NEAR(p.h(hh::kFlowStress), c.sigma_y, 1e-6 * c.sigma_y) << c.name;
    }
}

TEST_F(MatHss, RelaxedRateAndViscousStress) {
    // Without memory the relaxed rate is this step's deviatoric rate; the viscous stress
    // c rate r / |r| lies along it, 1.5 c rate in von Mises measure.
    HssPoint p;
    p.slot(10) = 1e3;
    p.init();
    p.step({1e-5, -5e-6, -5e-6, 0, 0, 0});
    EXPECT_NEAR(p.h(hh::kRelaxedRate), 1e-5 / kDt, 1e-9);
    EXPECT_EQ(p.decay, 0.0);
    // The step stays elastic: 3G * 1e-5 = 2.31e6 is far below A, and the viscous part adds 15e3.
    EXPECT_NEAR(p.vm(), 3.0 * kG * 1e-5 + 1.5 * 1e3 * 10.0, 1e-6 * kA);
    EXPECT_NEAR(p.ratio, 1e3 / std::sqrt(2.0 * kE * 7850.0), 1e-15);
    // With memory the rate relaxes towards the step's rate with the factor exp(-dt/c_dec).
    HssPoint m;
    // With dt = 1e-6 the decay is exp(-0.5) = 0.607, so one step from rest reaches 3.93 of the
    // rate 10.
    m.slot(11) = 2e-6;
    m.init();
    m.step({1e-5, -5e-6, -5e-6, 0, 0, 0});
    EXPECT_NEAR(m.decay, std::exp(-0.5), 1e-15);
    EXPECT_NEAR(m.h(hh::kRelaxedRate), (1.0 - std::exp(-0.5)) * 10.0, 1e-9);
}

TEST_F(MatHss, PointFailedOnEntryKeepsItsHistory) {
    struct Case {
        double no_tension, theta, pressure; // the pressure it reports
    };
    const Case cases[] = {
        {0.0, 1e-3, -kK * 1e-3},
        {1.0, 1e-3, 0.0},
        {1.0, -1e-3, kK * 1e-3},
    };
    for (const Case& c : cases) {
        HssPoint p;
        p.slot(27) = c.no_tension;
        p.slot(81) = 1.0; // failure type 1: counted
        p.init();
        // Yielding first fills the history with nonzero values, so an unwanted change would show.
        p.stretch(1e-4, 40);
        p.h(hh::kDamage) = 1.0;
        // The copy must follow the damage setting, or the comparison below would differ by it.
        const auto kept = p.history;
        const double third = c.theta / 3.0;
        p.step({third, third, third, 0, 0, 0});
        EXPECT_EQ(p.failed, 1);
        EXPECT_EQ(p.history, kept);
        EXPECT_EQ(p.vm(), 0.0);
        // The stretch has no volume change, so the pressure comes from theta alone: -167e6 for
        // 1e-3. With slot 27 set, tension is reported as 0 while compression is kept.
        EXPECT_NEAR(-p.mean(), c.pressure, 1e-9 * kK) << c.no_tension << " " << c.theta;
    }
}

// At a strain rate of 100 the softening strain tends to 100 * 0.01 / 10 = 0.1. With Tmax = 100 the
// reference temperature 300 is already above the limit, and it must stay exactly 0.
TEST_F(MatHss, SofteningStrainGrowsOnlyBelowTmaxAndNeverFalls) {
    for (const double tmax : {1e20, 100.0}) {
        HssPoint p;
        p.slot(15) = 10.0; // the softening strain tends to rate_p eps0_soft / edot_soft
        p.slot(16) = 0.01;
        p.slot(17) = 10.0;
        p.slot(18) = 0.5;
        p.slot(19) = tmax;
        p.slot(75) = 300.0;
        p.init();
        double previous = 0.0;
        for (int k = 0; k < 400; ++k) {
            p.stretch(1e-4, 1);
            ASSERT_GE(p.h(hh::kSofteningStrain), previous);
            previous = p.h(hh::kSofteningStrain);
        }
        if (tmax < 1e20) {
            EXPECT_EQ(previous, 0.0);
        } else {
            // Softening starts beyond 0.01, where the exponential in As is 1. At the limit 0.1, As
            // would be 1 + 0.5 (exp(-0.9) - 1) = 0.70.
            EXPECT_GT(previous, 0.01);
            const double As = 1.0 + 0.5 * (std::exp(10.0 * (0.01 - previous)) - 1.0);
            EXPECT_NEAR(p.h(hh::kSoftening), 1.0 - As, 0.02);
            EXPECT_GT(p.h(hh::kSoftening), 0.0);
        }
    }
}

} // namespace
} // namespace tervane
