// The creep material on one integration point: read from a small deck (so that the defaults
// come as a run gives them), then driven along strain paths or held.

#include "materials/mat_creep.hpp"
#include "materials/material_deck_fixture.hpp"
#include "materials/point_driver.hpp"

#include "core/vector_tensor.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tervane {
namespace {

using materialtest::PointDriver;
using materialtest::PointState;
using materialtest::Six;
namespace hc = creep_history;

constexpr double kE = 2.0e11, kNu = 0.3;
constexpr double kG = kE / (2.0 * (1.0 + kNu));
constexpr double kK = kE / (3.0 * (1.0 - 2.0 * kNu));

class MatCreep : public mattest::MaterialDeck {
  protected:
    // Material m of a deck: line 2 of *MAT_CREEP is A, B, n, c0, c1, c2, c3.
    static std::string creep(int m, const std::string& line2, const std::string& thermal_id = "0") {
        return "*MAT_CREEP\n" + std::to_string(m) + ", 7800, 2.0e11, 0.3, 0, " + thermal_id + "\n" +
               line2 + "\n";
    }
    // A point of the material at storage position m, initialised.
    PointDriver fresh_point(int m = 1, double temperature = 0.0, const Six& stress = {}) {
        PointDriver p(hc::kCount, [](PointState& s) {
            mat_creep_update(s.strain.data(), s.deps.data(), s.stress.data(), s.history.data(),
                             s.parm.data(), s.g, s.k);
        });
        for (int j = 1; j <= 200; ++j)
            p.parm[static_cast<std::size_t>(j - 1)] = slot(m, j);
        p.history[hc::kTemperature - 1] = temperature;
        p.stress = stress;
        mat_creep_init(p.parm.data(), p.stress.data(), p.history.data());
        return p;
    }
    static double h(const PointState& p, std::int32_t k) {
        return p.history[static_cast<std::size_t>(k - 1)];
    }
};

double von_mises(const Six& stress) {
    const double mean = (stress[0] + stress[1] + stress[2]) / 3.0;
    const double s[6] = {stress[0] - mean, stress[1] - mean, stress[2] - mean,
                         stress[3],        stress[4],        stress[5]};
    return sym3_von_mises(s);
}

// With c1 left out the drag is 1e20: no creep, and the plastic part follows A + B ep^n within
// the Newton tolerance (0.1 % of the yield stress).
TEST_F(MatCreep, WithoutDragTheModelIsElasticPlastic) {
    struct Case {
        const char* line;
        double A, B, n;
    };
    const Case cases[] = {{"20e6, 20e6, 1", 20e6, 20e6, 1.0},
                          {"200e6, 300e6, 0.3", 200e6, 300e6, 0.3}};
    build(creep(1, cases[0].line) + creep(2, cases[1].line));
    for (int m = 1; m <= 2; ++m) {
        const Case& c = cases[m - 1];
        PointDriver p = fresh_point(m);
        EXPECT_EQ(p.parm[10], 1e20);
        EXPECT_EQ(p.parm[9], 1.0);
        EXPECT_EQ(p.parm[13], 2.0);
        double worst = 0.0;
        int plastic = 0;
        for (int n = 0; n < 2000; ++n) {
            p.step({2e-6, -1e-6, -0.6e-6, 0.8e-6, 0, 0}, 1e-7);
            const double ep = h(p, hc::kPlasticStrain);
            if (ep > 0.0) {
                ++plastic;
                worst = std::fmax(
                    worst, std::fabs(von_mises(p.stress) / (c.A + c.B * std::pow(ep, c.n)) - 1));
            }
        }
        EXPECT_GT(plastic, 500) << c.line;
        EXPECT_LT(worst, 1e-3) << c.line;
        EXPECT_LT(h(p, hc::kCreepStrain), 1e-12) << c.line;
        EXPECT_NEAR(p.g, kG, 1e-3);
        EXPECT_NEAR(p.k, kK, 1e-3);
        const double theta = p.strain[0] + p.strain[1] + p.strain[2];
        EXPECT_NEAR((p.stress[0] + p.stress[1] + p.stress[2]) / 3.0, kK * theta, 1e-3 * kK * 1e-4);
        EXPECT_NEAR(h(p, hc::kVonMises), von_mises(p.stress), 1e-6 * von_mises(p.stress));
    }
}

// A held deviatoric strain relaxes by the implicit creep law: with c0 = 1 and a constant drag
// the creep increment of one step is f dt / (Sd + 3G dt), which keeps Sd / (Sd + 3G dt) of the
// trial deviator. However fast the creep, one step
// keeps at least 1 % of the trial deviator.
TEST_F(MatCreep, HeldStrainRelaxesByTheCreepLaw) {
    struct Case {
        double drag, dt;
        double kept; // expected fraction of the trial von Mises stress after the step
    };
    const double f_trial = 3.0 * kG * 1e-4; // von Mises of the strain step below
    const Case cases[] = {
        {1e12, 1e-3, 1e12 / (1e12 + 3.0 * kG * 1e-3)},
        {1e14, 1e-2, 1e14 / (1e14 + 3.0 * kG * 1e-2)},
        {1.0, 1.0, 0.01}, // unbounded the law would take it all
    };
    std::string deck;
    for (int m = 1; m <= 3; ++m)
        deck += creep(m, "1e20, 0, 1, 1, " + std::to_string(cases[m - 1].drag));
    build(deck);
    for (int m = 1; m <= 3; ++m) {
        const Case& c = cases[m - 1];
        PointDriver p = fresh_point(m);
        p.step({1e-4, -0.5e-4, -0.5e-4, 0, 0, 0}, c.dt);
        const double f = von_mises(p.stress);
        EXPECT_NEAR(f / f_trial, c.kept, 2e-4 * c.kept) << c.drag;
        EXPECT_GE(f, 0.01 * f_trial * (1 - 1e-12)) << c.drag;
        EXPECT_NEAR(h(p, hc::kCreepStrain), (1.0 - f / f_trial) * f_trial / (3.0 * kG), 1e-12)
            << c.drag;
        EXPECT_NEAR(h(p, hc::kInelasticRate), h(p, hc::kCreepStrain) / c.dt, 1e-9) << c.drag;
        // A second step without strain relaxes further, never below zero.
        p.step({0, 0, 0, 0, 0, 0}, c.dt);
        EXPECT_LE(von_mises(p.stress), f) << c.drag;
        EXPECT_GT(von_mises(p.stress), 0.0) << c.drag;
    }
}

// Initial state: a stress-free point at the reference temperature starts with no elastic
// strain; an initial stress is carried as elastic strain, so a step without strain keeps it.
TEST_F(MatCreep, InitialStressIsKeptAsElasticStrain) {
    build(creep(1, "1e20, 0, 1"));
    const PointDriver free = fresh_point();
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(h(free, hc::kElasticStrain + i), 0.0);
    EXPECT_EQ(h(free, hc::kYield), 1e20);

    const Six sigma{50e6, -20e6, 10e6, 15e6, -5e6, 8e6};
    PointDriver p = fresh_point(1, 0.0, sigma);
    p.step({0, 0, 0, 0, 0, 0}, 1e-6);
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_NEAR(p.stress[i], sigma[i], 1e-8 * 50e6) << i;
}

// Heating by inelastic work: chi f (dp + dc) / (cp rho); none without a heat capacity.
TEST_F(MatCreep, HeatingByInelasticWork) {
    build("*PROP_THERMAL\n8, 0, 450, 0, 0.9, 300\n" + creep(1, "20e6, 20e6, 1") +
          creep(2, "20e6, 20e6, 1", "8"));
    for (int m = 1; m <= 2; ++m) {
        const double cp = m == 1 ? 0.0 : 450.0;
        PointDriver p = fresh_point(m, 300.0);
        ASSERT_EQ(p.parm[71], cp);
        double expected = 300.0;
        for (int n = 0; n < 400; ++n) {
            const double ep = h(p, hc::kPlasticStrain), ec = h(p, hc::kCreepStrain);
            p.step({2e-6, -1e-6, -1e-6, 0, 0, 0}, 1e-7);
            if (cp != 0.0)
                expected += 0.9 * h(p, hc::kVonMises) *
                            (h(p, hc::kPlasticStrain) - ep + h(p, hc::kCreepStrain) - ec) /
                            (cp * 7800.0);
        }
        ASSERT_GT(h(p, hc::kPlasticStrain), 1e-4);
        EXPECT_NEAR(h(p, hc::kTemperature), expected, 1e-9) << cp;
        if (cp != 0.0) {
            EXPECT_GT(h(p, hc::kTemperature), 300.0 + 1e-3);
        }
    }
}

} // namespace
} // namespace tervane
