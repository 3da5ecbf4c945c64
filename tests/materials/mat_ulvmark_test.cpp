// The dislocation-density (Ulvmark) model on one integration point: read from a small deck
// (so that the Burgers-vector curve and the moduli come as a run gives them), then loaded.

#include "materials/mat_ulvmark.hpp"
#include "materials/material_deck_fixture.hpp"
#include "materials/point_driver.hpp"

#include "core/vector_tensor.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

namespace tervane {
namespace {

using materialtest::PointDriver;
using materialtest::PointState;
using materialtest::Six;
namespace hu = ulvmark_history;

constexpr double kE = 2.0e11, kNu = 0.3;
constexpr double kG = kE / (2.0 * kNu + 2.0);
constexpr double kB = 2.5e-10, kRho0 = 1e12, kR0 = 50e-6, kL2 = 30.0;
constexpr double kQv = 1.5e5, kDt = 1e-7;

class MatUlvmark : public mattest::MaterialDeck {
  protected:
    // Material m with the slots given over the defaults below: no particles, no static
    // recovery, no nucleation.
    static std::string ulvmark(int m, std::map<int, double> extra = {}) {
        std::map<int, double> slots{{1, 7800}, {2, kE},    {3, kNu},    {7, 50e6},   {8, 0.5},
                                    {9, 3.06}, {10, 1e-7}, {12, kR0},   {13, 1.0},   {14, 1.0},
                                    {15, kL2}, {16, 5.0},  {21, 1e-5},  {22, 2.5e5}, {23, kQv},
                                    {24, 2e5}, {25, 2e5},  {26, kRho0}, {27, 1e11},  {28, 7},
                                    {29, 0.5}, {33, 1.0},  {34, 1e7}};
        for (const auto& [k, v] : extra)
            slots[k] = v;
        return mattest::mat("ULVMARK", m, slots);
    }
    static std::string burgers() { return "*CURVE\n7\n0, 2.5e-10\n3000, 2.5e-10\n"; }

    PointDriver fresh_point(int m = 1, double T = 1000.0) {
        PointDriver p(hu::kCount, [](PointState& s) {
            mat_ulvmark_update(s.strain.data(), s.deps.data(), s.stress.data(), s.history.data(),
                               s.parm.data(), s.failed);
        });
        for (int j = 1; j <= 200; ++j)
            p.parm[static_cast<std::size_t>(j - 1)] = slot(m, j);
        p.history[hu::kTemperature - 1] = T;
        mat_ulvmark_init(p.parm.data(), p.history.data());
        return p;
    }
    static double h(const PointState& p, int k) {
        return p.history[static_cast<std::size_t>(k - 1)];
    }
};

// Without particles the mean free path is 1/(sqrt(rho1)/L2 + 1/(L1 r0)); the yield stress is
// sig0 + alpha M G b sqrt(rho1): a uniaxial stress just below stays elastic and keeps the
// densities, just above it flows and generates dislocations.
TEST_F(MatUlvmark, FreePathAndTaylorYieldStress) {
    build(burgers() + ulvmark(1));
    const double yield = 50e6 + 0.5 * 3.06 * kG * kB * std::sqrt(kRho0);
    for (const double factor : {0.999, 1.001}) {
        PointDriver p = fresh_point();
        EXPECT_EQ(p.parm[1], kE);
        p.stress = {factor * yield, 0, 0, 0, 0, 0};
        p.step({0, 0, 0, 0, 0, 0}, kDt);
        EXPECT_NEAR(h(p, hu::kGrainRecrystallised), 1.0 / (std::sqrt(kRho0) / kL2 + 1.0 / kR0),
                    1e-12 * kR0)
            << factor;
        if (factor < 1.0) {
            EXPECT_EQ(h(p, hu::kPlasticStrain), 0.0);
            EXPECT_EQ(h(p, hu::kRho1), kRho0);
            EXPECT_EQ(h(p, hu::kRho2), kRho0);
        } else {
            EXPECT_GT(h(p, hu::kPlasticStrain), 0.0);
            EXPECT_GT(h(p, hu::kRhoGenerated), kRho0);
        }
    }
}

// Through any step a density keeps at least 1 % of rho0 and loses at most 10 %: with a strong
// dynamic recovery the stretch would otherwise wipe it out in one step. A density below the
// floor is raised to it even without flow.
TEST_F(MatUlvmark, DensitiesKeepTheirFloorAndFallAtMostATenthPerStep) {
    build(burgers() + ulvmark(1) + ulvmark(2, {{16, 1e5}}));
    for (int m = 1; m <= 2; ++m) {
        PointDriver p = fresh_point(m);
        int plastic = 0;
        for (int n = 0; n < 200; ++n) {
            const double before = h(p, hu::kRho1);
            const double ep = h(p, hu::kPlasticStrain);
            p.step({2e-5, -1e-5, -1e-5, 0, 0, 0}, kDt);
            if (h(p, hu::kPlasticStrain) > ep) ++plastic;
            EXPECT_GE(h(p, hu::kRho1), 0.9 * before * (1 - 1e-12)) << m << " " << n;
            EXPECT_GE(h(p, hu::kRho1), 0.01 * kRho0 * (1 - 1e-12)) << m << " " << n;
        }
        EXPECT_GT(plastic, 50) << m;
        if (m == 2) {
            EXPECT_LT(h(p, hu::kRho1), 0.02 * kRho0); // recovery did win in the end
        }
    }
    PointDriver low = fresh_point(1);
    low.history[hu::kRho1 - 1] = 1e-3 * kRho0;
    low.step({0, 0, 0, 0, 0, 0}, kDt);
    EXPECT_NEAR(h(low, hu::kRho1), 0.01 * kRho0, 1e-6 * kRho0);
}

// Init: the vacancies start at their equilibrium concentration; X0 = 1 starts fully
// recrystallised with N_b = 3/(4 pi r0^3). A temperature change between updates moves the
// vacancies by the change of the equilibrium concentration even without flow.
TEST_F(MatUlvmark, InitialStateAndVacanciesFollowingTheTemperature) {
    build(burgers() + ulvmark(1) + ulvmark(2, {{37, 1.0}}));
    const PointDriver fresh = fresh_point(1);
    const double ceq = std::exp(-kQv / (8.314499855041504 * 1000.0));
    EXPECT_EQ(h(fresh, hu::kVacancy1), ceq);
    EXPECT_EQ(h(fresh, hu::kGrowingGrains), 0.0);
    const PointDriver done = fresh_point(2);
    EXPECT_EQ(h(done, hu::kRecrystallised), 1.0);
    EXPECT_NEAR(h(done, hu::kGrowingGrains), 3.0 / (4.0 * M_PI * kR0 * kR0 * kR0),
                1e-12 / (kR0 * kR0 * kR0));

    PointDriver p = fresh_point(1);
    p.history[hu::kLastTemperature - 1] = 990.0;
    p.step({0, 0, 0, 0, 0, 0}, kDt);
    const double ceq_now = std::exp(-kQv / (8.3145 * 1000.0));
    const double change = 10.0 * kQv * ceq_now / (8.3145 * 1000.0 * 1000.0);
    EXPECT_NEAR(h(p, hu::kVacancy1), ceq + change, 1e-9 * change);
    EXPECT_NEAR(h(p, hu::kVacancy2), ceq + change, 1e-9 * change);
    EXPECT_EQ(h(p, hu::kLastTemperature), 1000.0);

    // Fully recrystallised and not flowing: the deformed grain size is not formed from
    // (1 - X)^(-2/3), and everything stays finite.
    PointDriver q = fresh_point(2);
    q.step({1e-7, 0, 0, 0, 0, 0}, kDt);
    for (const double v : q.history)
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(h(q, hu::kGrainDeformed), kR0);
}

} // namespace
} // namespace tervane
