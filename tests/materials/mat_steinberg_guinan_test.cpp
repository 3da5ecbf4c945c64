// Steinberg-Guinan model on one integration point: the state law, the parameter and state
// checks, plastic flow at the cap, melting and its reversal, heating and the failure of a
// point in an invalid state.

#include "app/engine_reset.hpp"
#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "materials/mat_steinberg_guinan.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>

namespace tervane {
namespace {

namespace hs = sg_history;

// With these values a uniaxial isochoric step of 1e-4 adds 3 G0 * 1e-4 = 23.1 MPa of von Mises
// stress, so a virgin point reaches Y0 = 340 MPa on the 15th step. The step counts of 40 and 60
// used below rest on this.
constexpr double kG0 = 77e9, kK0 = 160e9, kY0 = 340e6, kRho = 7850.0;

// One material point with the arguments the update needs. V and V0 are set by hand and never
// derived from strain, so a test that wants compression must change V itself.
struct SgPoint {
    std::array<double, 200> params{};
    std::array<double, 8> history{};
    std::array<double, 6> stress{};
    std::array<double, 6> strain{};
    std::int32_t failed = 0;
    double max_shear = 0.0;
    double V = 1.0, V0 = 1.0;

    // Slots and history indices are 1-based, as in the model's own constants; the shift to 0-based
    // happens only here and in h().
    double& slot(int k) { return params[static_cast<std::size_t>(k - 1)]; }
    double& h(int k) { return history[static_cast<std::size_t>(k - 1)]; }
    double vm() const {
        const double m = (stress[0] + stress[1] + stress[2]) / 3.0;
        const double s[6] = {stress[0] - m, stress[1] - m, stress[2] - m,
                             stress[3],     stress[4],     stress[5]};
        // sym3_von_mises is handed the deviator, so the mean stress is taken off the three normal
        // components first.
        return sym3_von_mises(s);
    }
    double pressure() const { return -(stress[0] + stress[1] + stress[2]) / 3.0; }

    // Zero pressure and temperature derivatives and no hardening: elastic-perfectly plastic.
    SgPoint() {
        slot(1) = kRho;
        // Slots 5, 6 and 120 are the links the parameter check wants nonzero; clearing 5 or 120
        // gives check code 4, clearing 6 gives code 5.
        slot(5) = 3;
        slot(6) = 1;
        slot(7) = kY0;
        slot(8) = 2.5e9;
        slot(10) = 0.1;
        slot(15) = 300.0;
        slot(16) = 1790.0;
        slot(17) = 1.5;
        // Slots 17 and 200 shape the melting temperature: its volume exponent is 2 (2.0 - 1.5) -
        // 2/3 = 1/3. At V = V0 it is simply slot 16, 1790.
        slot(72) = 477.0;
        slot(74) = 0.9;
        slot(75) = 300.0;
        slot(120) = 1;
        slot(197) = kG0;
        slot(198) = kK0;
        slot(200) = 2.0;
    }
    // Call this after changing slots and before the first step; it sets the starting yield stress
    // and temperature in the history.
    void init() { mat_steinberg_guinan_init(params.data(), stress.data(), history.data()); }
    void step(const std::array<double, 6>& d, double dt = 1e-7) {
        // The time step reaches the model through the shared time_data, not as an argument.
        time_data[kTimeStep] = dt;
        for (std::size_t i = 0; i < 6; ++i)
            strain[i] += d[i];
        // Both outputs are cleared first, so what a test reads afterwards comes from the last step
        // alone.
        failed = 0;
        max_shear = 0.0;
        mat_steinberg_guinan_update(strain.data(), d.data(), stress.data(), history.data(),
                                    params.data(), V, V0, max_shear, failed);
    }
    // Isochoric stretch along x.
    void stretch(double d, int steps) {
        // The increment has no trace, so the pressure stays as it was and only the deviator grows,
        // by 3 G d of von Mises stress per elastic step.
        for (int k = 0; k < steps; ++k)
            step({d, -0.5 * d, -0.5 * d, 0, 0, 0});
    }
};

class MatSteinbergGuinan : public ::testing::Test {
  protected:
    // step() writes to shared engine data, so the engine is reset around each test.
    void SetUp() override { engine_reset(); }
    void TearDown() override { engine_reset(); }
};

TEST_F(MatSteinbergGuinan, PerfectlyPlasticAtY0OrAtTheCap) {
    struct Case {
        const char* name;
        double beta, n, ymax;
        std::function<double(double)> flow; // of the plastic strain
    };
    // The capped case hardens linearly until 340e6 (1 + 50 ep) = 400e6, at ep = 0.0035, and is
    // flat from there on.
    const Case cases[] = {
        {"no hardening", 0.0, 0.1, 2.5e9, [](double) { return kY0; }},
        {"capped hardening", 50.0, 1.0, 400e6,
         [](double ep) { return std::fmin(kY0 * (1.0 + 50.0 * ep), 400e6); }},
    };
    for (const Case& c : cases) {
        SgPoint p;
        p.slot(9) = c.beta;
        p.slot(10) = c.n;
        p.slot(8) = c.ymax;
        p.init();
        EXPECT_EQ(p.h(hs::kYield), kY0) << c.name;
        EXPECT_EQ(p.h(hs::kTemperature), 300.0) << c.name;
        EXPECT_EQ(p.h(hs::kY0), kY0) << c.name;
        double worst = 0.0, highest = 0.0;
        for (int k = 0; k < 400; ++k) {
            const double before = p.h(hs::kPlasticStrain);
            p.stretch(1e-4, 1);
            highest = std::fmax(highest, p.vm());
            const double ep = p.h(hs::kPlasticStrain);
            // The one-step return is exact on a flat stretch of the law, not across its kink.
            if (ep > 0.0 && before > 0.0 && c.flow(before) == c.flow(ep))
                worst = std::fmax(worst, std::fabs(p.vm() / c.flow(ep) - 1.0));
        }
        // 400 steps give a total strain of 0.04, of which less than 0.002 is elastic, so nearly
        // all of it must turn up as plastic strain.
        EXPECT_GT(p.h(hs::kPlasticStrain), 0.03) << c.name;
        EXPECT_LT(worst, 1e-5) << c.name;
        EXPECT_LE(highest, c.ymax * (1.0 + 1e-5)) << c.name;
        EXPECT_EQ(p.max_shear, kG0) << c.name;
        EXPECT_EQ(p.failed, 0) << c.name;
    }
}

TEST_F(MatSteinbergGuinan, StateLawUnderCompressionPressureAndHeat) {
    struct Case {
        double V, V0, p, T, ep;
    };
    // In the second case eta = 1 / 0.8 = 1.25 and eta^(-1/3) = 0.928, so G = 77e9 + 1.8 * 5e9 *
    // 0.928 = 85.4e9. The third mixes expansion, tension and heat, which all lower G.
    const Case cases[] = {
        {1.0, 1.0, 0.0, 300.0, 0.0},
        {0.8, 1.0, 5e9, 300.0, 0.0},
        {1.1, 1.0, -1e9, 900.0, 0.02},
        {0.9, 1.2, 2e9, 1500.0, 0.1},
    };
    SgPoint p;
    p.slot(9) = 10.0;
    p.slot(11) = 0.01;
    p.slot(12) = 1.8;
    p.slot(13) = -3e7;
    p.slot(14) = 0.0077;
    for (const Case& c : cases) {
        p.h(hs::kPlasticStrain) = c.ep;
        double G = 0, Y = 0, Tm = 0;
        std::int32_t code = -1;
        steinberg_guinan_state(c.V, c.V0, c.p, c.T, p.history.data(), p.params.data(), G, Y, Tm,
                               code);
        ASSERT_EQ(code, 0);
        const double eta = c.V0 / c.V;
        const double cc = std::pow(eta, -1.0 / 3.0);
        EXPECT_NEAR(G, kG0 + 1.8 * c.p * cc - 3e7 * (c.T - 300.0), 1e-12 * kG0) << c.V;
        // Slot 11 is an initial plastic strain added to the current one. The cap limits the
        // hardening term only; the pressure and temperature factor multiplies the result
        // afterwards.
        const double hard = std::fmin(kY0 * std::pow(1.0 + 10.0 * (c.ep + 0.01), 0.1), 2.5e9);
        EXPECT_NEAR(Y, hard * (1.0 + 0.0077 * c.p * cc / kY0 - 3e7 * (c.T - 300.0) / kG0),
                    1e-12 * kY0)
            << c.V;
        const double Tm_expected = 1790.0 * std::exp(3.0 * (1.0 - 1.0 / eta)) *
                                   std::pow(eta, 2.0 * (2.0 - 1.5) - 2.0 / 3.0);
        EXPECT_NEAR(Tm, Tm_expected, 1e-12 * Tm_expected) << c.V;
    }
}

TEST_F(MatSteinbergGuinan, StateCodesAndParameterCheckCodes) {
    struct Case {
        const char* name;
        std::function<void(SgPoint&)> change;
        std::int32_t state, check; // expected codes
    };
    // The two codes differ because the check sees parameters only: a bad volume, plastic strain or
    // temperature leaves it at 0. In turn, missing thermal, EOS or heat capacity data does not
    // trouble the state law.
    const Case cases[] = {
        {"valid", [](SgPoint&) {}, 0, 0},
        {"density", [](SgPoint& p) { p.slot(1) = 0; }, 1, 1},
        {"volume", [](SgPoint& p) { p.V = 0; }, 2, 0},
        {"G0", [](SgPoint& p) { p.slot(197) = 0; }, 3, 2},
        {"K0", [](SgPoint& p) { p.slot(198) = -1; }, 3, 3},
        {"Gamma", [](SgPoint& p) { p.slot(200) = 0; }, 3, 0},
        {"no thermal property", [](SgPoint& p) { p.slot(5) = 0; }, 0, 4},
        {"thermal kind 0", [](SgPoint& p) { p.slot(120) = 0; }, 0, 4},
        {"no EOS", [](SgPoint& p) { p.slot(6) = 0; }, 0, 5},
        {"Y0 above Ymax", [](SgPoint& p) { p.slot(8) = 0.9 * kY0; }, 5, 6},
        {"negative beta", [](SgPoint& p) { p.slot(9) = -1; }, 5, 6},
        {"negative a", [](SgPoint& p) { p.slot(17) = -0.1; }, 5, 6},
        {"negative plastic strain", [](SgPoint& p) { p.h(hs::kPlasticStrain) = -1e-3; }, 5, 0},
        {"T0 at Tm0", [](SgPoint& p) { p.slot(15) = 1790.0; }, 4, 7},
        {"negative temperature", [](SgPoint& p) { p.h(hs::kTemperature) = -1.0; }, 4, 0},
        {"no heat capacity", [](SgPoint& p) { p.slot(72) = 0; }, 0, 8},
        {"heat capacity curve", [](SgPoint& p) { p.slot(72) = 0, p.slot(78) = 4; }, 0, 0},
        // The first failing test decides.
        {"density and G0", [](SgPoint& p) { p.slot(1) = 0, p.slot(197) = 0; }, 1, 1},
    };
    for (const Case& c : cases) {
        SgPoint p;
        p.h(hs::kTemperature) = 300.0;
        c.change(p);
        // The values start at -7 each so that an untouched set sums to -21 when the state is
        // refused.
        double G = -7, Y = -7, Tm = -7;
        std::int32_t state = -1, check = -1;
        steinberg_guinan_state(p.V, p.V0, 0.0, p.h(hs::kTemperature), p.history.data(),
                               p.params.data(), G, Y, Tm, state);
        steinberg_guinan_check(p.params.data(), check);
        EXPECT_EQ(state, c.state) << c.name;
        EXPECT_EQ(check, c.check) << c.name;
        if (state != 0) {
            EXPECT_EQ(G + Y + Tm, -21.0) << c.name; // nothing written
        }
    }
}

TEST_F(MatSteinbergGuinan, InvalidStateFailsThePointWithoutTouchingItsHistory) {
    SgPoint p;
    p.init();
    p.stretch(1e-4, 40);
    // Taken after 40 steps, well past yield, so that the plastic strain to be preserved is not
    // zero.
    const auto kept = p.history;
    p.V = -1.0;
    p.step({1e-4, -5e-5, -5e-5, 0, 0, 0});
    EXPECT_EQ(p.failed, 1);
    for (double s : p.stress)
        EXPECT_EQ(s, 0.0);
    // The yield stress is the one history entry that is cleared; the rest must equal the copy.
    for (int k = 1; k <= hs::kCount; ++k)
        EXPECT_EQ(p.h(k), k == hs::kYield ? 0.0 : kept[static_cast<std::size_t>(k - 1)]) << k;
}

TEST_F(MatSteinbergGuinan, MeltedPointCarriesOnlyItsPressureAndRecoversBelowTm) {
    SgPoint p;
    p.init();
    p.stretch(1e-4, 40);
    // Confirms the point is flowing, so that the zero deviator further down is the work of
    // melting.
    ASSERT_GT(p.vm(), 0.99 * kY0);
    // Heat past the melting temperature and add a pressure: only the pressure stays.
    p.h(hs::kTemperature) = 1800.0;
    for (int i = 0; i < 3; ++i)
        p.stress[static_cast<std::size_t>(i)] -= 2e8;
    const double pressure = p.pressure();
    const double ep = p.h(hs::kPlasticStrain);
    p.stretch(1e-4, 1);
    EXPECT_EQ(p.failed, 0);
    EXPECT_EQ(p.vm(), 0.0);
    EXPECT_NEAR(p.pressure(), pressure, 1e-9 * pressure);
    EXPECT_EQ(p.h(hs::kYield), 0.0);
    EXPECT_EQ(p.h(hs::kPlasticStrain), ep);
    EXPECT_EQ(p.max_shear, 0.0);
    // Cooled below it, strength comes back elastically, then yields at Y0 again.
    p.h(hs::kTemperature) = 300.0;
    p.stretch(1e-4, 1);
    // One step from a zero deviator gives 23.1 MPa, far below Y0, so the response must be purely
    // elastic.
    EXPECT_NEAR(p.vm(), 3.0 * kG0 * 1e-4, 1e-6 * kG0);
    EXPECT_EQ(p.h(hs::kYield), kY0);
    p.stretch(1e-4, 40);
    EXPECT_NEAR(p.vm(), kY0, 1e-5 * kY0);
}

TEST_F(MatSteinbergGuinan, PlasticWorkHeatsWithTheCurrentDensity) {
    for (const double V : {1.0, 0.9}) {
        SgPoint p;
        p.V = V;
        p.init();
        p.stretch(1e-4, 60);
        const double T0 = p.h(hs::kTemperature), ep0 = p.h(hs::kPlasticStrain);
        p.stretch(1e-4, 1);
        const double dep = p.h(hs::kPlasticStrain) - ep0;
        ASSERT_GT(dep, 0.0);
        const double q = p.vm();
        // The density is rho0 V0 / V, hence the factor V with V0 = 1. At V = 1 a step with dep =
        // 1e-4 heats by 0.9 * 340e6 * 1e-4 / (477 * 7850) = 0.0082 degrees, and at V = 0.9 by a
        // tenth less.
        EXPECT_NEAR(p.h(hs::kTemperature) - T0, 0.9 * V * q * dep / (477.0 * kRho), 1e-9) << V;
    }
}

TEST_F(MatSteinbergGuinan, PressureOfTheReceivedStressRaisesTheYieldStress) {
    // dY/dP = 0.5: the received mean stress -p gives Y = Y0 + 0.5 p at V = V0.
    for (const double pressure : {0.0, 1e8, 4e8}) {
        SgPoint p;
        p.slot(14) = 0.5;
        p.init();
        for (int i = 0; i < 3; ++i)
            p.stress[static_cast<std::size_t>(i)] = -pressure;
        // At the highest pressure Y is 540 MPa, reached on the 24th step, so 60 steps are enough
        // for every case.
        p.stretch(1e-4, 60);
        EXPECT_NEAR(p.vm(), kY0 + 0.5 * pressure, 1e-5 * kY0) << pressure;
        EXPECT_NEAR(p.pressure(), pressure, 1e-6) << pressure;
    }
}

} // namespace
} // namespace tervane
