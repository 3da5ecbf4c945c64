// TRIP steel on one integration point: the set-up of fractions, flow stress and the
// transformation volume offset; hardening of a phase above M_s; the transformation on cooling
// with its latent heat and fraction bounds; transformation plasticity only with a previous
// stress.

#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "material_deck_fixture.hpp"
#include "materials/mat_trip.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

using namespace tervane;
namespace ht = trip_history;

constexpr double kE = 200e9, kNu = 0.3;
constexpr double kG = 0.5 * kE / (1.0 + kNu), kK = (kE / 3.0) / (1.0 - 2.0 * kNu);
constexpr double kRho = 7800.0, kC = 500.0, kLatent = 6e8, kMs = 650.0;
// With a = 0 and alpha = 1e-8 the law asinh(exp(b)) / alpha gives sigma for b =
// ln(sinh(1e-8 sigma)): 300 MPa initial and 800 MPa saturation stress of phase 1.
constexpr double kAlpha = 1e-8;
const double kB300 = std::log(std::sinh(3.0)), kB800 = std::log(std::sinh(8.0));
const double kB500 = std::log(std::sinh(5.0)), kB1200 = std::log(std::sinh(12.0));

class Trip : public mattest::MaterialDeck {
  protected:
    std::array<double, 200> P{};
    std::array<double, ht::kCount> H{};
    std::array<double, 6> stress{}, strain{};
    double G = 0.0, K = 0.0;

    double& slot(int k) { return P[static_cast<std::size_t>(k - 1)]; }
    double& h(int k) { return H[static_cast<std::size_t>(k - 1)]; }

    void SetUp() override {
        MaterialDeck::SetUp();
        // Curve 1: the equilibrium fraction's argument, 1 at every temperature (f_eq = 0.5).
        read(mattest::curve(1, "0, 1\n2000, 1\n"));
        slot(1) = kRho;
        slot(2) = kE;
        slot(3) = kNu;
        // Phase 1: 300 -> 800 MPa, phase 2: 500 -> 1200 MPa, k = 20 and 30.
        slot(9) = slot(12) = slot(17) = slot(20) = kAlpha;
        slot(8) = kB300;
        slot(11) = kB800;
        slot(13) = 20.0;
        slot(16) = kB500;
        slot(19) = kB1200;
        slot(21) = 30.0;
        slot(23) = kMs;
        slot(25) = 1.0;
        slot(26) = 1.0;
        slot(27) = 1.0;
        slot(28) = kLatent;
        slot(50) = 3.6e-5;
        slot(51) = kC;
        slot(55) = 3.0e-5;
        slot(56) = kC;
    }
    void init(double T) {
        h(ht::kTemperature) = T;
        mat_trip_init(P.data(), stress.data(), H.data(), G, K);
    }
    void step(const std::array<double, 6>& d) {
        for (std::size_t i = 0; i < 6; ++i)
            strain[i] += d[i];
        mat_trip_update(strain.data(), d.data(), stress.data(), H.data(), P.data(), G, K);
    }
    double von_mises() const {
        const double m = (stress[0] + stress[1] + stress[2]) / 3.0;
        const double s[6] = {stress[0] - m, stress[1] - m, stress[2] - m,
                             stress[3],     stress[4],     stress[5]};
        return sym3_von_mises(s);
    }
};

double phase_flow(double sa, double ss, double k, double ep) {
    return std::sqrt(ss * ss - (ss * ss - sa * sa) * std::exp(-k * ep));
}

TEST_F(Trip, InitialisationOfAFreshPoint) {
    slot(24) = 0.01; // cmpdff
    init(900.0);
    EXPECT_EQ(h(ht::kFraction1), 0.9999);
    EXPECT_EQ(h(ht::kFraction2), 1.0e-4);
    EXPECT_NEAR(h(ht::kFlowStress), 1e-4 * 500e6 + 0.9999 * 300e6, 1.0);
    EXPECT_DOUBLE_EQ(G, kG);
    EXPECT_DOUBLE_EQ(K, kK);
    // Without reference temperatures the offset is measured from the initial temperature.
    EXPECT_NEAR(h(ht::kTransformationVolume), (3.6e-5 - 3.0e-5) * (kMs - 900.0) + 0.03, 1e-15);
    EXPECT_EQ(h(ht::kReference1), 900.0);
    EXPECT_EQ(h(ht::kLowestTemperature), 900.0);
}

// With both phases alike, a point above M_s hardens along the one phase law.
TEST_F(Trip, AboveMsThePhaseLawHolds) {
    for (int k = 15; k <= 22; ++k)
        slot(k) = slot(k - 8);
    init(900.0);
    int checked = 0;
    for (int k = 0; k < 400; ++k) {
        step({1e-4, -0.5e-4, -0.5e-4, 0, 0, 0});
        const double ep = h(ht::kPlasticStrain);
        if (ep < 1e-3) continue;
        EXPECT_NEAR(von_mises(), phase_flow(300e6, 800e6, 20.0, ep), 1e-3 * von_mises());
        ++checked;
    }
    EXPECT_GT(checked, 300);
    EXPECT_EQ(h(ht::kFraction2), 1.0e-4); // no transformation above M_s
    EXPECT_EQ(h(ht::kInherited), 0.0);
}

// Cooling below M_s past the coldest temperature so far moves the fraction towards the
// equilibrium fraction, and the latent heat raises the temperature by L dF / (rho c).
TEST_F(Trip, TransformationReleasesItsLatentHeat) {
    init(600.0);
    const double f_old = h(ht::kFraction2);
    h(ht::kTemperature) = 590.0;
    step({0, 0, 0, 0, 0, 0});
    const double f = h(ht::kFraction2);
    EXPECT_GT(f, f_old);
    EXPECT_LT(f, 0.5);
    EXPECT_EQ(h(ht::kFraction1), 1.0 - f);
    EXPECT_NEAR(h(ht::kTemperature) - 590.0, kLatent * (f - f_old) / (kRho * kC), 1e-9);
    EXPECT_EQ(h(ht::kLowestTemperature), h(ht::kTemperature));
    // Reheated above the coldest point: the fractions stay.
    h(ht::kTemperature) = h(ht::kLowestTemperature) + 5.0;
    step({0, 0, 0, 0, 0, 0});
    EXPECT_EQ(h(ht::kFraction2), f);
}

struct FractionCase {
    const char* name;
    double latent, f_start, expected;
};

class TripFraction : public Trip, public ::testing::WithParamInterface<FractionCase> {};

// Without latent heat the fraction jumps to the equilibrium fraction; an equilibrium above
// the bound is held at 0.9999; a point already at equilibrium does not transform.
TEST_P(TripFraction, BoundsAndEquilibrium) {
    const FractionCase& c = GetParam();
    slot(28) = c.latent;
    slot(25) = 1e-6; // f_eq = 1 / (1 + 1e-6), above the bound
    if (c.f_start > 0.0) slot(25) = (1.0 - c.f_start) / c.f_start;
    init(600.0);
    if (c.f_start > 0.0) {
        h(ht::kFraction2) = c.f_start;
        h(ht::kFraction1) = 1.0 - c.f_start;
    }
    h(ht::kTemperature) = 590.0;
    step({0, 0, 0, 0, 0, 0});
    EXPECT_EQ(h(ht::kFraction2), c.expected);
    EXPECT_EQ(h(ht::kTemperature), 590.0);
}

INSTANTIATE_TEST_SUITE_P(Trip, TripFraction,
                         ::testing::Values(FractionCase{"HeldAtTheUpperBound", 0.0, 0.0, 0.9999},
                                           FractionCase{"AtEquilibrium", 6e8, 0.25, 0.25}),
                         [](const auto& i) { return std::string(i.param.name); });

// Transformation plasticity needs a previous deviatoric stress: from a stress-free state the
// first cooling step leaves phase 1 without strain; with a stress below yield it flows and the
// deviator shrinks.
TEST_F(Trip, TransformationPlasticityNeedsAPreviousStress) {
    slot(24) = 0.02;
    init(600.0);
    h(ht::kFraction2) = 0.2;
    h(ht::kFraction1) = 0.8;
    h(ht::kTemperature) = 590.0;
    step({0, 0, 0, 0, 0, 0});
    EXPECT_EQ(h(ht::kStrain1), 0.0);

    step({5e-4, -2.5e-4, -2.5e-4, 0, 0, 0}); // elastic, at the coldest temperature so far
    const double q_before = von_mises();
    EXPECT_NEAR(q_before, 3.0 * kG * 5e-4, 1e-6 * q_before);
    EXPECT_EQ(h(ht::kStrain1), 0.0);
    h(ht::kTemperature) = h(ht::kLowestTemperature) - 10.0;
    step({0, 0, 0, 0, 0, 0});
    EXPECT_GT(h(ht::kStrain1), 0.0);
    EXPECT_EQ(h(ht::kIncrement1), h(ht::kStrain1));
    EXPECT_LT(von_mises(), q_before);
    EXPECT_LT(von_mises(), h(ht::kFlowStress));
}

} // namespace
