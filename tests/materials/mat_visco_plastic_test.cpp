// Visco-plastic model on one integration point: Voce hardening, the pressure and thermal
// factors of the yield stress, a pure volume change and the stiffening term.

#include "app/engine_reset.hpp"
#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "materials/mat_visco_plastic.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace tervane {
namespace {

namespace hv = vp_history;

constexpr double kE = 70e9, kNu = 0.33, kDt = 1e-6;
constexpr double kG = kE / (2.0 * (1.0 + kNu)), kK = kE / (3.0 * (1.0 - 2.0 * kNu));
constexpr double kSigy = 100e6, kQ1 = 50e6, kC1 = 20.0, kQ2 = 80e6, kC2 = 2.0;

struct VpPoint {
    std::array<double, 200> params{};
    std::array<double, hv::kCount> history{};
    std::array<double, 6> stress{};
    std::array<double, 6> strain{};
    std::int32_t failed = 0;
    double decay = 0.0, max_shear = 0.0, ratio = 0.0;

    double& slot(int k) { return params[static_cast<std::size_t>(k - 1)]; }
    double& h(int k) { return history[static_cast<std::size_t>(k - 1)]; }
    double mean() const { return (stress[0] + stress[1] + stress[2]) / 3.0; }
    double vm() const {
        const double m = mean();
        const double s[6] = {stress[0] - m, stress[1] - m, stress[2] - m,
                             stress[3],     stress[4],     stress[5]};
        return sym3_von_mises(s);
    }
    VpPoint() {
        slot(1) = 2700.0;
        slot(2) = kE;
        slot(3) = kNu;
        slot(7) = kSigy;
        slot(8) = kQ1;
        slot(9) = kC1;
        slot(10) = kQ2;
        slot(11) = kC2;
        slot(197) = kG;
        slot(198) = kK;
    }
    void init() {
        double zeroed = 1.0;
        mat_visco_plastic_init(params.data(), stress.data(), history.data(), zeroed);
        EXPECT_EQ(zeroed, 0.0);
    }
    void step(const std::array<double, 6>& d) {
        time_data[kTimeStep] = kDt;
        for (std::size_t i = 0; i < 6; ++i)
            strain[i] += d[i];
        failed = 0;
        decay = max_shear = ratio = 0.0;
        mat_visco_plastic_update(strain.data(), d.data(), stress.data(), failed, history.data(),
                                 params.data(), decay, max_shear, ratio);
    }
    void stretch(double d, int steps) {
        for (int k = 0; k < steps; ++k)
            step({d, -0.5 * d, -0.5 * d, 0, 0, 0});
    }
};

double voce(double ep) {
    return kSigy + kQ1 * (1.0 - std::exp(-kC1 * ep)) + kQ2 * (1.0 - std::exp(-kC2 * ep));
}

class MatViscoPlastic : public ::testing::Test {
  protected:
    void SetUp() override { engine_reset(); }
    void TearDown() override { engine_reset(); }
};

TEST_F(MatViscoPlastic, VoceHardening) {
    VpPoint p;
    p.init();
    EXPECT_EQ(p.slot(19), 2.0);
    double worst = 0.0;
    for (int k = 0; k < 1000; ++k) {
        p.stretch(1e-4, 1);
        const double ep = p.h(hv::kPlasticStrain);
        if (ep > 0.0) worst = std::fmax(worst, std::fabs(p.vm() / voce(ep) - 1.0));
    }
    EXPECT_GT(p.h(hv::kPlasticStrain), 0.09);
    EXPECT_LT(worst, 1e-3);
    EXPECT_EQ(p.max_shear, kG);
    EXPECT_NEAR(p.h(hv::kEnergy), p.vm() * p.vm() / (6.0 * kG), 1e-9 * kSigy);
}

TEST_F(MatViscoPlastic, PressureAndThermalFactorsOfTheYieldStress) {
    struct Case {
        const char* name;
        double beta, theta, T; // pressure coefficient, volume strain, temperature
        double factor;         // of the initial yield stress
    };
    const double p = kK * 1e-3; // the pressure of a volume strain of -1e-3
    const Case cases[] = {
        {"no factors", 0.0, -1e-3, 0.0, 1.0},
        {"linear", 0.5 * kSigy / p, -1e-3, 0.0, 1.5},
        {"upper clamp", 2.0 * kSigy / p, -1e-3, 0.0, 1.5},
        {"lower clamp", 1.0 * kSigy / p, 1e-3, 0.0, 0.5},
        {"inside", 0.2 * kSigy / p, 1e-3, 0.0, 0.8},
        {"half way to melting", 0.0, 0.0, 600.0, 0.75},
        {"below T0", 0.0, 0.0, 100.0, 1.0},
    };
    for (const Case& c : cases) {
        VpPoint pt;
        pt.slot(15) = c.beta;
        pt.slot(16) = 2.0;
        pt.slot(17) = 300.0;
        pt.slot(18) = 900.0;
        pt.h(hv::kTemperature) = c.T;
        pt.init();
        const double third = c.theta / 3.0;
        pt.step({third, third, third, 0, 0, 0});
        EXPECT_EQ(pt.vm(), 0.0) << c.name;
        EXPECT_NEAR(-pt.mean(), -kK * c.theta, 1e-6) << c.name;
        // Yield by shear: the first plastic step shows the initial yield stress.
        double before = 0.0;
        while (pt.h(hv::kPlasticStrain) == 0.0) {
            before = pt.vm();
            pt.step({0, 0, 0, 1e-6, 0, 0});
        }
        EXPECT_LE(before, c.factor * kSigy * 1.00001) << c.name;
        EXPECT_NEAR(pt.vm(), c.factor * voce(pt.h(hv::kPlasticStrain)), 1e-4 * kSigy) << c.name;
    }
}

TEST_F(MatViscoPlastic, MeltedPointYieldsAtAnyDeviator) {
    VpPoint p;
    p.slot(16) = 1.0;
    p.slot(17) = 300.0;
    p.slot(18) = 900.0;
    p.h(hv::kTemperature) = 950.0;
    p.init();
    p.stretch(1e-6, 1);
    EXPECT_GT(p.h(hv::kPlasticStrain), 0.0);
    EXPECT_NEAR(p.vm(), 0.0, 1e-6);
}

TEST_F(MatViscoPlastic, StiffeningTermOfTheTotalDeviatoricStrain) {
    // Below yield: s = 2G e_el plus 2 a G ebar^(n-1) e_t, with e_el = e_t.
    VpPoint p;
    p.slot(14) = 3.0;
    p.init();
    p.stretch(1e-5, 10);
    const double ebar = 1e-4;
    EXPECT_NEAR(p.vm(), 3.0 * kG * ebar * (1.0 + 3.0 * ebar), 1e-6 * kSigy);
    EXPECT_NEAR(p.max_shear, kG * (1.0 + 2.0 * 3.0 * ebar), 1e-6 * kG);
    // At zero strain a stiffening exponent below 1 adds nothing rather than an infinity.
    VpPoint z;
    z.slot(14) = 3.0;
    z.slot(19) = 0.5;
    z.init();
    z.step({0, 0, 0, 0, 0, 0});
    for (double s : z.stress)
        EXPECT_EQ(s, 0.0);
}

} // namespace
} // namespace tervane
