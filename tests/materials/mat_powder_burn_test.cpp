// The grains of the powder-burn propellants (types 39 and 70) on one integration point:
// no strength without a Young's modulus, A + B ep^n plasticity, damage and its failure
// types, and the porous bed's burnt-out points; and the HVRB explosive's initialisation.

#include "point_driver.hpp"

#include "app/engine_reset.hpp"
#include "materials/damage.hpp"
#include "materials/mat_explosive_hvrb.hpp"
#include "materials/mat_powder_burn.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace tervane;
using materialtest::PointDriver;
using materialtest::PointState;
namespace sp = powder_burn_slot;

constexpr double kG = 1.0e9, kK = 2.0e9, kA = 2.0e7, kB = 1.0e8, kN = 0.4;

struct Layout {
    const char* name;
    std::int32_t count, ep, damage, damage2;
    void (*update)(const double*, const double*, double*, std::int32_t&, double*, const double*);
};
const Layout kTypes[] = {
    {"powder burn", powder_burn_history::kCount, powder_burn_history::kPlasticStrain,
     powder_burn_history::kDamage, powder_burn_history::kDamage2, mat_powder_burn_update},
    {"porous", powder_burn_porous_history::kCount, powder_burn_porous_history::kPlasticStrain,
     powder_burn_porous_history::kDamage, powder_burn_porous_history::kDamage2,
     mat_powder_burn_porous_update},
};

class PowderGrains : public ::testing::Test {
  protected:
    void SetUp() override { engine_reset(); }
    void TearDown() override { engine_reset(); }
    static PointDriver driver(const Layout& t) {
        PointDriver d(t.count, [&t](PointState& s) {
            t.update(s.strain.data(), s.deps.data(), s.stress.data(), s.failed, s.history.data(),
                     s.parm.data());
        });
        auto& P = d.parm;
        P[0] = 1600.0;
        P[sp::kYoungsModulus - 1] = 2.5e9;
        P[sp::kA - 1] = kA;
        P[sp::kB - 1] = kB;
        P[sp::kN - 1] = kN;
        P[196] = kG;
        P[197] = kK;
        return d;
    }
    static double vm(const PointState& s) {
        const double m = (s.stress[0] + s.stress[1] + s.stress[2]) / 3.0;
        const double a = s.stress[0] - m, b = s.stress[1] - m, c = s.stress[2] - m;
        return std::sqrt(1.5 * (a * a + b * b + c * c) +
                         3.0 * (s.stress[3] * s.stress[3] + s.stress[4] * s.stress[4] +
                                s.stress[5] * s.stress[5]));
    }
};

// A Young's modulus of 0 leaves stress and history alone; otherwise the deviator follows
// A + B ep^n (0.1 %), the mean stress K times the volume strain, and without a damage
// property the damage variables never move.
TEST_F(PowderGrains, StrengthFollowsThePowerLaw) {
    for (const Layout& t : kTypes) {
        SCOPED_TRACE(t.name);
        PointDriver none = driver(t);
        none.parm[sp::kYoungsModulus - 1] = 0.0;
        none.stress = {1e6, 2e6, 3e6, 4e6, 5e6, 6e6};
        none.history.assign(static_cast<std::size_t>(t.count), 0.25);
        none.path({0.05, -0.05, 0, 0.02, 0, 0}, 50, 1e-7);
        EXPECT_EQ(none.stress, (materialtest::Six{1e6, 2e6, 3e6, 4e6, 5e6, 6e6}));
        for (double h : none.history)
            EXPECT_EQ(h, 0.25);

        PointDriver p = driver(t);
        p.history[static_cast<std::size_t>(t.damage - 1)] = 0.3;
        p.history[static_cast<std::size_t>(t.damage2 - 1)] = 0.2;
        p.path({0.05, -0.04, 0, 0.01, 0, 0}, 200, 1e-7);
        const double ep = p.history[static_cast<std::size_t>(t.ep - 1)];
        ASSERT_GT(ep, 0.0);
        EXPECT_NEAR(vm(p) / (kA + kB * std::pow(ep, kN)), 1.0, 1e-3);
        const double mean = (p.stress[0] + p.stress[1] + p.stress[2]) / 3.0;
        EXPECT_NEAR(mean, kK * (p.strain[0] + p.strain[1] + p.strain[2]), 1e-3);
        EXPECT_EQ(p.history[static_cast<std::size_t>(t.damage - 1)], 0.3);
        EXPECT_EQ(p.history[static_cast<std::size_t>(t.damage2 - 1)], 0.2);
        EXPECT_EQ(p.failed, 0);
    }
}

// A fully damaged point: failure type 0 keeps the pressure only and never counts; failure
// type 1 counts the point for erosion; a node-splitting type keeps the deviator.
TEST_F(PowderGrains, FullDamageByFailureType) {
    damage_formulas[1] = [](DamagePoint& d) { d.damage = 1.0; };
    struct Case {
        double failure_type;
        bool deviator;
        std::int32_t failed;
    };
    const Case cases[] = {{0.0, false, 0}, {1.0, false, 1}, {3.0, true, 0}};
    for (const Layout& t : kTypes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(t.name) + " failure type " + std::to_string(c.failure_type));
            PointDriver p = driver(t);
            p.parm[kSlotDamageType - 1] = 1.0;
            p.parm[kSlotFailureType - 1] = c.failure_type;
            p.step({1e-3, -1e-3, -1e-3, 0, 0, 0}, 1e-7);
            EXPECT_EQ(p.history[static_cast<std::size_t>(t.damage - 1)], 1.0);
            EXPECT_EQ(vm(p) > 1.0, c.deviator);
            EXPECT_NEAR((p.stress[0] + p.stress[1] + p.stress[2]) / 3.0, kK * -1e-3, 1e-3);
            EXPECT_EQ(p.failed, c.failed);
        }
    }
}

// The porous bed: the burn state and the point's energy at set-up, and a point above 0.999
// counts as failed in every cycle.
TEST_F(PowderGrains, PorousBurntOutPointsCountAsFailed) {
    PointDriver p = driver(kTypes[1]);
    namespace hp = powder_burn_porous_history;
    p.parm[sp::kEta - 1] = 0.9995;
    p.parm[sp::kEnergy - 1] = 4.0e6;
    mat_powder_burn_porous_init(p.parm.data(), p.history.data(), 2.0e-6);
    EXPECT_EQ(p.history[hp::kBurnState - 1], 0.9995);
    EXPECT_EQ(p.history[hp::kEnergy - 1], 4.0e6 * 1600.0 * 2.0e-6);
    for (int n = 0; n < 3; ++n) {
        p.step({1e-5, 0, 0, 0, 0, 0}, 1e-7);
        EXPECT_EQ(p.failed, 1) << n;
    }
    p.history[hp::kBurnState - 1] = kPowderBurntOut;
    p.step({1e-5, 0, 0, 0, 0, 0}, 1e-7);
    EXPECT_EQ(p.failed, 0);
}

TEST(ExplosiveHvrb, InitialisationStoresLengthEnergyAndVolume) {
    std::array<double, 200> P{};
    P[kHvrbEnergySlot - 1] = 8.0e9;
    std::vector<double> h(hvrb_history::kCount, 0.0);
    mat_explosive_hvrb_init(P.data(), h.data(), 8.0e-9);
    EXPECT_NEAR(h[hvrb_history::kLength - 1], 2.0e-3, 1e-18);
    EXPECT_EQ(h[hvrb_history::kEnergy - 1], 8.0e9 * 8.0e-9);
    EXPECT_EQ(h[hvrb_history::kInitialVolume - 1], 8.0e-9);
}

} // namespace
