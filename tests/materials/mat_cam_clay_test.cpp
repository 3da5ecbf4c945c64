// Modified Cam clay on one integration point: the pressure-dependent moduli, no tension, the
// dry side, and the preconsolidation pressure that hardens once per cap flow and then holds.

#include "materials/mat_cam_clay.hpp"
#include "materials/material_blocks.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

using namespace tervane;
namespace cs = cam_clay_slot;
namespace hc = cam_clay_history;
using Six = std::array<double, 6>;

constexpr double kNu = 0.3, kM = 1.2, kLambda = 0.2, kKappa = 0.05, kE0 = 1.0, kKMin = 1.0e6,
                 kCp = 200.0e3;

double mises(const Six& s) {
    const double m = (s[0] + s[1] + s[2]) / 3.0;
    const double a = s[0] - m, b = s[1] - m, c = s[2] - m;
    return std::sqrt(1.5 * (a * a + b * b + c * c) +
                     3.0 * (s[3] * s[3] + s[4] * s[4] + s[5] * s[5]));
}

class CamClayPoint : public ::testing::Test {
  protected:
    void SetUp() override {
        set(cs::kNu, kNu);
        set(cs::kM, kM);
        set(cs::kLambda, kLambda);
        set(cs::kKappa, kKappa);
        set(cs::kE0, kE0);
        set(cs::kKMin, kKMin);
        set(cs::kCp, kCp);
    }
    void set(int k, double v) { P[static_cast<std::size_t>(k - 1)] = v; }
    double get(int k) const { return P[static_cast<std::size_t>(k - 1)]; }
    double& var(int k) { return h[static_cast<std::size_t>(k - 1)]; }
    void start(double p0) {
        stress = {-p0, -p0, -p0, 0, 0, 0};
        h = {};
        g_max = k_max = 0.0;
        mat_cam_clay_init(P.data(), stress.data(), h.data(), g_max, k_max);
    }
    void step(const Six& inc) {
        for (int c = 0; c < 6; ++c)
            strain[static_cast<std::size_t>(c)] += inc[static_cast<std::size_t>(c)];
        g_max = k_max = 0.0;
        mat_cam_clay_update(strain.data(), inc.data(), stress.data(), h.data(), P.data(), g_max,
                            k_max);
    }
    double pressure() const { return -(stress[0] + stress[1] + stress[2]) / 3.0; }

    std::array<double, 200> P{};
    std::array<double, hc::kCount> h{};
    Six strain{}, stress{};
    double g_max = 0.0, k_max = 0.0;
};

// The initial moduli follow the initial pressure; without one the bulk modulus is K_min.
TEST_F(CamClayPoint, InitialModuliFromThePressure) {
    struct Case {
        double p0, K0;
    };
    for (const Case& c : {Case{0.0, kKMin}, Case{100.0e3, 2.0 * 100.0e3 / kKappa}}) {
        start(c.p0);
        EXPECT_DOUBLE_EQ(k_max, c.K0) << c.p0;
        EXPECT_DOUBLE_EQ(get(mat_slot::kBulkModulus), c.K0);
        EXPECT_DOUBLE_EQ(get(mat_slot::kYoungsModulus), (3.0 - 6.0 * kNu) * c.K0);
        EXPECT_DOUBLE_EQ(g_max, (3.0 - 6.0 * kNu) * c.K0 / (2.0 + 2.0 * kNu));
        EXPECT_EQ(var(hc::kPreconsolidation), kCp);
        EXPECT_EQ(var(hc::kVoidRatio), kE0);
    }
}

// No tension: a stretch from a small pressure leaves the point at zero pressure, flagged; on
// the dry side at zero pressure no deviator is left either.
TEST_F(CamClayPoint, NoTensionAndNoShearAtZeroPressure) {
    start(1.0e3);
    step({1.0e-2, 0, 0, 1.0e-3, 0, 0}); // K_min: trial pressure 1e3 - 1e6 * 1e-2 < 0
    EXPECT_DOUBLE_EQ(k_max, kKMin);
    EXPECT_EQ(pressure(), 0.0);
    EXPECT_EQ(mises(stress), 0.0);
    EXPECT_EQ(var(hc::kState), 1.0);
    EXPECT_EQ(var(hc::kYield), 0.0);
    EXPECT_GT(var(hc::kShearStrain), 0.0);
}

// Dry side: the deviator is held at M p.
TEST_F(CamClayPoint, DrySideStrengthIsMTimesPressure) {
    start(50.0e3);              // below pc / 2
    step({0, 0, 0, 0.1, 0, 0}); // trial some 2.7 M p
    EXPECT_NEAR(mises(stress), kM * 50.0e3, 1e-6);
    EXPECT_NEAR(pressure(), 50.0e3, 1e-6);
}

// The preconsolidation pressure: a compression past it flows on the cap; the step after
// hardens pc once by that cap increment; later steps without cap flow leave it where it is,
// and it never shrinks.
TEST_F(CamClayPoint, PreconsolidationHardensOnceAndHolds) {
    start(100.0e3);
    const double K = 2.0 * 100.0e3 / kKappa;
    const double dv = -150.0e3 / K; // trial pressure 250e3, past pc = 200e3
    step({dv / 3.0, dv / 3.0, dv / 3.0, 0, 0, 0});
    const double dvp = var(hc::kCapIncrement);
    ASSERT_GT(dvp, 0.0);
    EXPECT_EQ(var(hc::kVolume), dvp);
    EXPECT_EQ(var(hc::kPreconsolidation), kCp);
    const double e = var(hc::kVoidRatio);

    // A small unloading: no cap flow, one hardening by the last increment.
    const Six unload{1.0e-5, 1.0e-5, 1.0e-5, 0, 0, 0};
    step(unload);
    const double pc = kCp * std::exp((1.0 + e) * dvp / (kLambda - kKappa));
    EXPECT_DOUBLE_EQ(var(hc::kPreconsolidation), pc);
    EXPECT_EQ(var(hc::kCapIncrement), 0.0);
    for (int n = 0; n < 5; ++n) {
        step(unload);
        EXPECT_EQ(var(hc::kPreconsolidation), pc) << n;
    }
    // Back past it: more cap flow hardens it further, never less.
    for (int n = 0; n < 5; ++n) {
        const double before = var(hc::kPreconsolidation);
        step({dv / 3.0, dv / 3.0, dv / 3.0, 0, 0, 0});
        EXPECT_GE(var(hc::kPreconsolidation), before) << n;
    }
    EXPECT_GT(var(hc::kPreconsolidation), pc);
}

} // namespace
