// Zenno function-defined plasticity on one integration point, with its functions read from a
// deck: the flow stress as a user function, the Hosford exponent, the pressure the functions
// see during the return, the state-variable update types and the damage sources.

#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "functions/function_eval.hpp"
#include "material_deck_fixture.hpp"
#include "materials/mat_zenno.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace tervane;
using mattest::mat;
namespace hz = zenno_history;

constexpr double kE = 200e9, kNu = 0.3, kDt = 1e-7;
constexpr double kG = kE / (2.0 + 2.0 * kNu), kK = kE / (3.0 - 6.0 * kNu);

class Zenno : public mattest::MaterialDeck {
  protected:
    std::array<double, 200> P{};
    std::array<double, hz::kCount> H{};
    std::array<double, 6> stress{}, strain{};
    std::int32_t failed = 0;
    double bulk = 0.0;

    // Builds material 1 from slots; a slot whose value is -(function id) is given as that
    // function. functions: "*FUNCTION" commands.
    void setup(const std::string& functions, std::map<int, double> slots) {
        std::map<int, std::string> refs;
        for (auto& [s, v] : slots)
            if (v < 0.0 && s >= 2 && s <= 22) {
                refs[s] = "[fcn(" + std::to_string(static_cast<int>(-v)) + ")]";
                v = 9000000.0 + s;
            }
        std::string deck = mat("ZENNO", 1, slots);
        for (const auto& [s, r] : refs)
            deck.replace(deck.find(std::to_string(9000000 + s)), 7, r);
        build(functions + deck);
        for (int s = 1; s <= 200; ++s)
            P[static_cast<std::size_t>(s - 1)] = slot(1, s);
        double G = 0.0, K = 0.0;
        const double xyz[3] = {0.0, 0.0, 0.0};
        mat_zenno_init(P.data(), H.data(), xyz, 8.0, G, K);
        EXPECT_DOUBLE_EQ(G, kG);
        EXPECT_DOUBLE_EQ(K, kK);
    }
    double& h(int k) { return H[static_cast<std::size_t>(k - 1)]; }
    void step(const std::array<double, 6>& d) {
        time_data[kTimeStep] = kDt;
        time_data[kCurrentTime] += kDt;
        for (std::size_t i = 0; i < 6; ++i)
            strain[i] += d[i];
        mat_zenno_update(strain.data(), d.data(), stress.data(), H.data(), P.data(), failed, bulk);
    }
    // Isochoric uniaxial stretch steps (engineering shear zero).
    void stretch(double d, int steps) {
        for (int k = 0; k < steps; ++k)
            step({d, -0.5 * d, -0.5 * d, 0, 0, 0});
    }
    double von_mises() const {
        const double m = (stress[0] + stress[1] + stress[2]) / 3.0;
        const double s[6] = {stress[0] - m, stress[1] - m, stress[2] - m,
                             stress[3],     stress[4],     stress[5]};
        return sym3_von_mises(s);
    }
};

const std::map<int, double> kElastic = {{1, 7850}, {2, kE}, {3, kNu}};

std::map<int, double> with(std::map<int, double> base, const std::map<int, double>& more) {
    for (const auto& [k, v] : more)
        base[k] = v;
    return base;
}

TEST_F(Zenno, FlowFunctionOfPlasticStrainGivesTheHardeningLaw) {
    setup("*FUNCTION\n9\n300e6 + 500e6*epsp^0.4\n", with(kElastic, {{7, -9}, {34, 2}}));
    double checked = 0;
    for (int k = 0; k < 600; ++k) {
        stretch(1e-4, 1);
        const double ep = h(hz::kPlasticStrain);
        if (ep <= 1e-3) continue;
        EXPECT_NEAR(von_mises(), 300e6 + 500e6 * std::pow(ep, 0.4), 1e-3 * von_mises());
        ++checked;
    }
    EXPECT_GT(checked, 400);
    EXPECT_NEAR(h(hz::kEquivalentStress), von_mises(), 1e-9 * von_mises());
    EXPECT_NEAR(h(hz::kPlasticRate), 1e-4 / kDt, 0.01 * 1e-4 / kDt);
    EXPECT_EQ(failed, 0);
}

// Without any flow factor the product of four ones is the flow stress. The search stops within
// 1e-5 of the trial stress, which these steps keep below 1.5.
TEST_F(Zenno, NoFlowFactorsGiveAFlowStressOfOne) {
    setup("", with(kElastic, {{34, 2}}));
    stretch(1e-12, 500);
    EXPECT_NEAR(von_mises(), 1.0, 1.5e-5);
    EXPECT_GT(h(hz::kPlasticStrain), 0.0);
}

// Pure shear on the Hosford surface of exponent 8: q = 129^(1/8) tau.
TEST_F(Zenno, HosfordExponentEightYieldsEarlierInShear) {
    setup("", with(kElastic, {{7, 100e6}, {34, 8}}));
    for (int k = 0; k < 40; ++k)
        step({0, 0, 0, 2e-4, 0, 0});
    EXPECT_GT(h(hz::kPlasticStrain), 0.0);
    EXPECT_NEAR(stress[3], 100e6 / std::pow(129.0, 0.125), 1e-4 * 100e6);
}

// During the return the function sees the pressure of the step itself, not the previous one:
// after a compression that held the pressure at p, shear yields at 1e8 + 0.5 p.
TEST_F(Zenno, ReturnSeesTheCurrentPressure) {
    setup("*FUNCTION\n9\n1e8 + 0.5*p\n", with(kElastic, {{7, -9}, {34, 2}}));
    step({-1e-3, -1e-3, -1e-3, 0, 0, 0});
    const double p = kK * 3e-3;
    EXPECT_NEAR(-stress[0], p, 1e-9 * p);
    for (int k = 0; k < 30; ++k)
        step({0, 0, 0, 1e-4, 0, 0});
    EXPECT_GT(h(hz::kPlasticStrain), 0.0);
    EXPECT_NEAR(von_mises(), 1e8 + 0.5 * p, 1e-4 * (1e8 + 0.5 * p));
}

// The update types of the state variables: 0 takes the value, 2 integrates it over the step,
// any other type is left alone; a variable without a function is never touched.
TEST_F(Zenno, StateVariableTypes) {
    setup("*FUNCTION\n9\n4 + 0*t\n",
          with(kElastic, {{7, 1e12}, {15, -9}, {16, -9}, {17, -9}, {23, 0}, {24, 2}, {25, 1}}));
    // The set-up seeds variables that are 0 with their function's value.
    EXPECT_EQ(h(1), 4.0);
    EXPECT_EQ(h(2), 4.0);
    EXPECT_EQ(h(3), 4.0);
    h(3) = 7.0;
    h(4) = 5.0;
    stretch(1e-6, 3);
    EXPECT_EQ(h(1), 4.0);
    EXPECT_NEAR(h(2), 4.0 + 3 * 4.0 * kDt, 1e-15);
    EXPECT_EQ(h(3), 7.0);
    EXPECT_EQ(h(4), 5.0);
}

// The set-up makes a state variable integrating (type 2) when its function's record carries
// 1 in the word that binds an entry to a function-defined field; the time-derivative order of
// the function (the next word) does not.
TEST_F(Zenno, BoundFieldWordMakesAStateVariableIntegrating) {
    setup("*FUNCTION\n9\n4 + 0*t\n*FUNCTION\n8\n2 + 0*t\n",
          with(kElastic, {{7, 1e12}, {15, -9}, {16, -8}, {23, 0}, {24, 0}}));
    const auto index = [&](int k) { return static_cast<std::int32_t>(P[100 + k - 1]); };
    eval_record_int(index(15), 6) = 1;
    eval_record_int(index(16), 7) = 1;
    double G = 0.0, K = 0.0;
    const double xyz[3] = {0.0, 0.0, 0.0};
    mat_zenno_init(P.data(), H.data(), xyz, 8.0, G, K);
    EXPECT_EQ(P[23 - 1], 2.0);
    EXPECT_EQ(P[24 - 1], 0.0);
}

struct ErodeCase {
    const char* name;
    double erode;
    double damage;      // expected damage of the chosen variable
    double crack;       // expected crack damage
    std::int32_t fails; // failed-point count after one step
};

class ZennoErode : public Zenno, public ::testing::WithParamInterface<ErodeCase> {};

// History damage from state variable 1 (value 1.5): capped at 1 unless it feeds the crack
// damage; only erode_dmg3 = 1 fails the point.
TEST_P(ZennoErode, DamageFromTheChosenHistoryVariable) {
    const ErodeCase& c = GetParam();
    setup("*FUNCTION\n9\n1.5 + 0*t\n",
          with(kElastic, {{7, 1e12}, {15, -9}, {23, 0}, {36, c.erode}, {37, 1}}));
    stretch(1e-6, 1);
    EXPECT_EQ(h(hz::kHistoryDamage), c.damage);
    EXPECT_EQ(h(hz::kDamageOut), c.damage);
    EXPECT_EQ(h(hz::kCrackDamage), c.crack);
    EXPECT_EQ(failed, c.fails);
}

INSTANTIATE_TEST_SUITE_P(Zenno, ZennoErode,
                         ::testing::Values(ErodeCase{"Capped", 0, 1.0, 0.0, 0},
                                           ErodeCase{"CappedAndFailing", 1, 1.0, 0.0, 1},
                                           ErodeCase{"FeedsCracks", 2, 1.5, 1.5, 0}),
                         [](const auto& i) { return std::string(i.param.name); });

// Function damage accumulates dp / eps_f (eps_f = 0.02 * 0.5 from function and value factor)
// and, with erode_dmg2 = 1, fails the point when it reaches 1.
TEST_F(Zenno, FunctionDamageAccumulatesAndFailsThePoint) {
    setup("*FUNCTION\n9\n0.02 + 0*t\n",
          with(kElastic, {{7, 100e6}, {11, -9}, {12, 0.5}, {34, 2}, {35, 1}}));
    stretch(1e-4, 20);
    EXPECT_NEAR(h(hz::kFunctionDamage), h(hz::kPlasticStrain) / 0.01, 1e-12);
    EXPECT_EQ(failed, 0);
    int steps = 0;
    while (failed == 0 && steps < 1000) {
        failed = 0;
        stretch(1e-4, 1);
        ++steps;
    }
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(h(hz::kFunctionDamage), 1.0);
    EXPECT_NEAR(h(hz::kPlasticStrain), 0.01, 2e-4);
}

// In the function language the published state variables are read as "hist(k)" and the
// equivalent stress of the previous step as "seff" ("sig_eff" names the largest effective
// stress of a part there).
TEST_F(Zenno, FunctionsReadTheStateAsHistAndTheEquivalentStressAsSeff) {
    setup("*FUNCTION\n9\n1e8 + hist(1)\n*FUNCTION\n8\n5e7 + 0*t\n*FUNCTION\n7\nseff\n",
          with(kElastic, {{7, -9}, {15, -8}, {16, -7}, {23, 0}, {24, 0}}));
    ASSERT_EQ(h(1), 5e7);
    double previous = h(hz::kEquivalentStress);
    for (int k = 0; k < 40; ++k) {
        step({0, 0, 0, 1e-4, 0, 0});
        EXPECT_EQ(h(2), previous) << k;
        previous = h(hz::kEquivalentStress);
    }
    EXPECT_GT(h(hz::kPlasticStrain), 0.0);
    EXPECT_NEAR(von_mises(), 1.5e8, 1e-4 * 1.5e8);
}

TEST_F(Zenno, InitTakesExponentTwoAndTheCubeRootOfTheVolume) {
    setup("", kElastic);
    EXPECT_EQ(P[34 - 1], 2.0);
    EXPECT_EQ(h(hz::kLength), 2.0);
}

} // namespace
