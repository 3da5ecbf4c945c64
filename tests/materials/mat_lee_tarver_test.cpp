// The JWL routines against hand values, and the Lee-Tarver explosive on one integration
// point: unignited it is the unreacted JWL solid, a full burn releases e0_r V0 once, and a
// mixture keeps its phases in pressure equilibrium while lambda stays within [0, 1].

#include "material_deck_fixture.hpp"
#include "point_driver.hpp"

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include "app/engine_reset.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "materials/mat_lee_tarver.hpp"
#include "model/solid_families.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

using namespace tervane;
using materialtest::PointDriver;
using materialtest::PointState;
namespace hl = lee_tarver_history;
namespace sl = lee_tarver_slot;

// Products of a TATB-like explosive (Pa) and its unreacted phase.
constexpr double kProducts[5] = {3.712e11, 3.231e9, 4.15, 0.95, 0.30};
constexpr double kUnreacted[5] = {7.781e13, -5.031e9, 11.3, 1.13, 0.8938};

// Values worked out apart from the engine (double precision, same formulas written out).
TEST(JwlRoutines, PressureAndStiffnessAgainstHandValues) {
    struct Case {
        double V, e, p, K;
    };
    const Case cases[] = {
        {1.0, 7.0e9, 8383695499.857085, 27138949551.09795},
        {0.8, 7.0e9, 15221857692.402622, 55934260167.33011},
        {2.5, 1.0e9, 573815748.7709827, 752943359.0232264},
        {7.0, 0.0, 3992369.6279149954, 4963517.1929564},
    };
    const auto [A, B, R1, R2, w] = kProducts;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.V);
        const double p = jwl_eos_pressure(A, B, R1, R2, w, c.V, c.e);
        EXPECT_NEAR(p / c.p, 1.0, 1e-13);
        EXPECT_NEAR(jwl_stiffness(A, B, R1, R2, w, c.V, p, c.e) / c.K, 1.0, 1e-13);
    }
    // A strongly stretched phase with no energy: the stiffness floors at 0.
    EXPECT_EQ(jwl_stiffness(A, -1.0e12, R1, R2, w, 3.0, 0.0, 0.0), 0.0);
    const auto [Au, Bu, R1u, R2u, wu] = kUnreacted;
    const double e0 = jwl_zero_pressure_energy(Au, Bu, R1u, R2u, wu);
    EXPECT_NEAR(e0, -611861093.6541183, 1e-6);
    EXPECT_NEAR(jwl_eos_pressure(Au, Bu, R1u, R2u, wu, 1.0, e0), 0.0, 1e-3);
}

// Type 46's processing: G as given, K the unreacted JWL stiffness at V = 1 and the energy of
// zero pressure, E and nu derived from the two into slots 2 and 3.
class LeeTarverDeck : public mattest::MaterialDeck {};

TEST_F(LeeTarverDeck, BulkModulusIsTheUnreactedJwlStiffness) {
    const double G = 3.54e9;
    build(mattest::mat("LEE_TARVER", 1,
                       {{1, 1903},
                        {2, G},
                        {10, kUnreacted[0]},
                        {11, kUnreacted[1]},
                        {12, kUnreacted[2]},
                        {13, kUnreacted[3]},
                        {14, kUnreacted[4]}}));
    const auto [A, B, R1, R2, w] = kUnreacted;
    const double K =
        jwl_stiffness(A, B, R1, R2, w, 1.0, 0.0, jwl_zero_pressure_energy(A, B, R1, R2, w));
    EXPECT_NEAR(slot(1, 198) / K, 1.0, 1e-12);
    EXPECT_NEAR(K, 10297011719.99529, 1e-3);
    EXPECT_EQ(slot(1, 197), G);
    const double nu = (3.0 * K - 2.0 * G) / (6.0 * K + 2.0 * G);
    EXPECT_NEAR(slot(1, 3), nu, 1e-15);
    EXPECT_NEAR(slot(1, 2) / (2.0 * G * (1.0 + nu)), 1.0, 1e-15);
}

class LeeTarverPoint : public ::testing::Test {
  protected:
    void SetUp() override {
        engine_reset();
        time_data[kCurrentTime] = 0.0;
        auto& P = point.parm;
        const auto set = [&P](int k, double v) { P[static_cast<std::size_t>(k - 1)] = v; };
        set(1, 1903.0);
        set(sl::kYieldA, 2.0e8);
        set(sl::kYieldB, 4.0e8);
        set(sl::kYieldN, 0.5);
        for (int k = 0; k < 5; ++k) {
            set(sl::kUnreacted + k, kUnreacted[k]);
            set(sl::kProducts + k, kProducts[k]);
        }
        set(sl::kChemicalEnergy, 7.0e9);
        set(sl::kIgnitionA, 1.0); // cannot ignite unless a test says otherwise
        set(sl::kF1, 0.02);
        set(sl::kF2, 0.8);
        set(sl::kF3, 0.8);
        set(197, 3.54e9);
        double G = 0.0, K = 0.0;
        mat_lee_tarver_init(P.data(), point.history.data(), kV0, 8.0 * kV0, 2, G, K);
    }
    void TearDown() override { engine_reset(); }
    double h(int k) const { return point.history[static_cast<std::size_t>(k - 1)]; }
    double pressure() const { return -(point.stress[0] + point.stress[1] + point.stress[2]) / 3.0; }

    static constexpr double kV0 = 1.25e-7;
    PointDriver point{hl::kCount, [](PointState& s) {
                          mat_lee_tarver_update(s.deps.data(), s.stress.data(), s.history.data(),
                                                s.parm.data(), s.k, 1, 1, 2);
                      }};
};

TEST_F(LeeTarverPoint, InitialisationStartsAtZeroPressure) {
    const auto [A, B, R1, R2, w] = kUnreacted;
    EXPECT_EQ(h(hl::kEnergyU), jwl_zero_pressure_energy(A, B, R1, R2, w));
    EXPECT_EQ(h(hl::kEnergyBook), h(hl::kEnergyU) * kV0);
    EXPECT_EQ(h(hl::kVolumeU), 1.0);
    EXPECT_EQ(h(hl::kVolumeR), 1.0);
    EXPECT_EQ(h(hl::kInitialVolume), kV0);
    EXPECT_NEAR(h(hl::kSize), 0.01 / 1.25, 1e-15); // a hexahedron's length over 1.25
    EXPECT_EQ(point.parm[sl::kP0 - 1], 1.0);
}

// lambda = 0 without ignition: the pressure is the unreacted JWL at the point's relative
// volume and its energy after the half-step predictor (the first step, at the start time, has
// no viscosity), the deviator follows A + B ep^n, and nothing burns.
TEST_F(LeeTarverPoint, UnignitedIsTheUnreactedJwlSolid) {
    const auto [A, B, R1, R2, w] = kUnreacted;
    time_data[kCurrentTime] = -1.0e-8; // the step lands on the start time 0
    point.step({-2e-3, -2e-3, -2e-3, 0, 0, 0}, 1e-8);
    const double V = std::exp(-6e-3);
    EXPECT_NEAR(h(hl::kVolumeU), V, 1e-15);
    const double e_start = jwl_zero_pressure_energy(A, B, R1, R2, w) / V;
    const double e_predicted = e_start - e_start * -6e-3 / 2.0; // from a pressure of 0
    EXPECT_NEAR(pressure() / jwl_eos_pressure(A, B, R1, R2, w, V, e_predicted), 1.0, 1e-12);
    EXPECT_EQ(h(hl::kViscosity), 0.0);
    EXPECT_GT(point.k, 0.0);

    for (int n = 0; n < 100; ++n)
        point.step({5e-4, -5e-4, 0, 0, 0, 0}, 1e-7);
    const double ep = h(hl::kPlasticStrain);
    ASSERT_GT(ep, 0.0);
    const double m = -pressure();
    const double s[6] = {point.stress[0] - m, point.stress[1] - m, point.stress[2] - m,
                         point.stress[3],     point.stress[4],     point.stress[5]};
    const double vm = std::sqrt(1.5 * (s[0] * s[0] + s[1] * s[1] + s[2] * s[2]));
    EXPECT_NEAR(vm / (2.0e8 + 4.0e8 * std::sqrt(ep)), 1.0, 1e-3);
    EXPECT_EQ(h(hl::kLambda), 0.0);
    EXPECT_EQ(h(hl::kIgnited), 0.0);
    EXPECT_EQ(h(hl::kEnergyBook), jwl_zero_pressure_energy(A, B, R1, R2, w) * kV0);
}

// An ignition rate far above 1/dt burns the point in one step: lambda lands on 1 exactly,
// the book gains e0_r V0 once, and from then on the point is gas without a deviator.
TEST_F(LeeTarverPoint, FullBurnReleasesTheChemicalEnergyOnce) {
    point.parm[sl::kIgnitionA - 1] = 0.0;
    point.parm[sl::kIgnitionI - 1] = 1.0e12;
    point.parm[sl::kIgnitionX - 1] = 1.0;
    const double book0 = h(hl::kEnergyBook);
    point.step({-1e-3, -1e-3, -1e-3, 2e-4, 0, 0}, 1e-8);
    EXPECT_EQ(h(hl::kLambda), 1.0);
    EXPECT_NEAR((h(hl::kEnergyBook) - book0) / (7.0e9 * kV0), 1.0, 1e-9);
    for (int n = 0; n < 20; ++n)
        point.step({1e-3, 1e-3, 1e-3, 1e-3, 0, 0}, 1e-8);
    EXPECT_EQ(h(hl::kLambda), 1.0);
    EXPECT_NEAR((h(hl::kEnergyBook) - book0) / (7.0e9 * kV0), 1.0, 1e-9);
    EXPECT_EQ(point.stress[3], 0.0);
    EXPECT_EQ(point.stress[0], point.stress[1]);
    EXPECT_GT(pressure(), 0.0); // the products of 7 GJ/m3 push outward
}

// A growing burn under compression: lambda rises monotonically and never passes 1. Once the
// mixture holds positive energy the iteration brings the two phases to one pressure, to
// within 1 % of the scale 0.001 e0_r + max(|pu|, |pr|).
TEST_F(LeeTarverPoint, MixtureKeepsItsPhasesInEquilibrium) {
    point.parm[sl::kIgnitionA - 1] = 0.0;
    point.parm[sl::kIgnitionI - 1] = 2.0e7;
    point.parm[sl::kIgnitionX - 1] = 1.0;
    point.parm[sl::kIgnitionB - 1] = 0.667;
    point.parm[sl::kF1 - 1] = 1.0;
    double previous = 0.0;
    int balanced = 0;
    for (int n = 0; n < 400; ++n) {
        point.step({-1e-4, -1e-4, -1e-4, 0, 0, 0}, 1e-8);
        const double lambda = h(hl::kLambda);
        ASSERT_GE(lambda, previous) << n;
        ASSERT_LE(lambda, 1.0) << n;
        previous = lambda;
        const double pu = h(hl::kPressureU), pr = h(hl::kPressureR);
        const double scale = 0.001 * 7.0e9 + std::max(std::abs(pu), std::abs(pr));
        if (lambda > 0.2 && lambda < 1.0) {
            ++balanced;
            // The iteration measures against the scale it started from: a little slack.
            EXPECT_LE(std::abs(pu - pr), 0.011 * scale) << n << " lambda " << lambda;
        }
    }
    EXPECT_GT(balanced, 10);
    for (double v : point.history)
        EXPECT_TRUE(std::isfinite(v));
}

// A mixture whose relaxation collapses before the pressures meet (found by a search over
// random states): from the 51st pass each pass writes diagnostics, and the 100th stops the
// run with exit status 1, naming the user element, the point and the time.
TEST_F(LeeTarverPoint, EquilibriumThatNeverSettlesStopsTheRun) {
    const double jwl[10] = {47396086490.155914,  3969371720.6273403, 12.437685044093856,
                            0.31102165291509165, 0.3487068654664075, 5568178454891.583,
                            27596304958.85479,   6.7903275320990586, 1.1764908073952001,
                            0.43702340982061183};
    auto& P = point.parm;
    for (int k = 0; k < 10; ++k)
        P[static_cast<std::size_t>(sl::kUnreacted - 1 + k)] = jwl[k];
    P[sl::kChemicalEnergy - 1] = 281944582.55414426;
    P[196] = 3.0e9;
    auto& h = point.history;
    h[hl::kLambda - 1] = 0.14820302905941166;
    h[hl::kEnergyU - 1] = 872340.51348747953;
    h[hl::kEnergyR - 1] = 294790252.51328009;
    h[hl::kVolumeU - 1] = 1.4795772109980712;
    h[hl::kVolumeR - 1] = 2.9780997429624221;
    h[hl::kPressureU - 1] = -3142650124.153079;
    h[hl::kPressureR - 1] = 2625056979.7050261;
    const double d = -0.0031079334411963921;
    const SolidFamilyArrays& hex = solid_family(2);
    db_resize(hex.i2u, 0, 3);
    at(hex.i2u, 3) = 4711;
    tervane::testing::TempDir dir;
    output_folder = dir.str();
    time_data[kCurrentTime] = 1.0e-6;
    time_data[kTimeStep] = 1.0e-8;
    const double deps[6] = {d, d, d, 0, 0, 0};
    double K = 0.0;
    const std::string console = dir.str() + "/console.txt";
    EXPECT_EXIT(
        {
            if (std::freopen(console.c_str(), "w", stdout) == nullptr) std::abort();
            mat_lee_tarver_update(deps, point.stress.data(), h.data(), P.data(), K, 3, 5, 2);
        },
        ::testing::ExitedWithCode(1), "");
    const std::string out = tervane::testing::slurp(console);
    EXPECT_NE(out.find(" Error: *MAT_LEE_TARVER: the pressure equilibrium of the two phases found "
                       "no solution in 100 passes (element 4711, point 5, time 1.000000e-06)"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("pass 51 "), std::string::npos);
    EXPECT_NE(out.find("pass 100 "), std::string::npos);
    const std::string diagnostics =
        tervane::testing::slurp(dir.str() + "/lee_tarver_diagnostics.txt");
    EXPECT_NE(diagnostics.find("    51 "), std::string::npos);
    EXPECT_NE(diagnostics.find("dV: "), std::string::npos);
    EXPECT_NE(diagnostics.find("K:  "), std::string::npos);
}

} // namespace
