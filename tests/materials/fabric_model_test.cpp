// Physics checks of the fabric model on one integration point with the stretch U given: the
// fibre frame of the initialisation, the toe and linear fibre laws with their energy, rate-
// scaled damage, the families visited, and the point's failure.

#include "materials/mat_fabric.hpp"

#include "core/run_phase.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

using namespace tervane;
using Six = std::array<double, 6>;

constexpr double kDt = 1.0e-6;
constexpr double kPi = 3.141592653589793;

class FabricPoint : public ::testing::Test {
  protected:
    void SetUp() override {
        run_phase_reset();
        time_data[kTimeStep] = kDt;
        using namespace fabric_slot;
        slot(1) = 1000.0;
        slot(2) = 1.0e6; // a soft matrix
        slot(3) = 0.0;
        slot(198) = 1.0e6 / 3.0;
        slot(kEf) = 1.0e9;
        slot(kToe) = 0.02;
        slot(kDamageStart) = 0.05;
        slot(kDamageEnd) = 0.1;
        slot(kErodeStrain) = 0.1;
        slot(kYield) = 1.0e20;
        slot(kXi) = 0.2;
        slot(kFirstFraction) = 0.5;
        h.assign(fabric_history::kCount, 0.0);
    }
    void TearDown() override { run_phase_reset(); }
    double& slot(int k) { return P[static_cast<std::size_t>(k - 1)]; }
    double var(int k) const { return h[static_cast<std::size_t>(k - 1)]; }
    void init() {
        double g = 0.0, k = 0.0, v = 0.0;
        mat_fabric_init(P.data(), h.data(), g, k, v);
    }
    // Stretch lambda along x, the other directions held: fibre 1 at angle 0 has ln lambda.
    void stretch_x(double lambda) {
        const double e = std::log(lambda);
        deps = {e - strain[0], 0, 0, 0, 0, 0};
        strain = {e, 0, 0, 0, 0, 0};
        const Six U{lambda, 1, 1, 0, 0, 0};
        failed = 0;
        mat_fabric_update(strain.data(), deps.data(), stress.data(), h.data(), volume, P.data(),
                          U.data(), failed);
    }
    std::array<double, 200> P{};
    std::vector<double> h;
    Six strain{}, deps{}, stress{};
    double volume = 1.0e-6;
    std::int32_t failed = 0;
};

// Without a stored frame the families lie in the global x-y plane at their angles; the
// initialisation completes eps_0, eps_fc and the count of families with a fraction.
TEST_F(FabricPoint, InitLaysTheFamiliesInTheGlobalFrame) {
    using namespace fabric_slot;
    slot(kFirstAngle + 1) = 0.5 * kPi;
    slot(kFirstFraction + 2) = 0.2;
    slot(kCompressionFailure) = 0.3;
    init();
    EXPECT_EQ(var(fabric_history::kNormal + 2), 1.0);
    EXPECT_EQ(var(fabric_history::kFibre), 1.0);
    EXPECT_NEAR(var(fabric_history::kFibre + 3), 0.0, 1e-16);
    EXPECT_EQ(var(fabric_history::kFibre + 4), 1.0);
    EXPECT_EQ(slot(kReferenceRate), 1.0);
    EXPECT_EQ(slot(kCompressionFailure), -0.3);
    EXPECT_EQ(slot(kFamilies), 2.0);
}

// The toe and linear laws meet at eps_l in stress and energy, and the energy is the integral of
// the stress on both sides (its slope is the stress).
TEST(FabricFibre, ToeAndLinearLawsJoinAndStoreTheirWork) {
    const double E = 1.0e9, xi = 0.2, toe = 0.02;
    const FibreResponse at = fabric_fibre_response(toe, E, xi, toe);
    const FibreResponse below = fabric_fibre_response(std::nextafter(toe, 0.0), E, xi, toe);
    EXPECT_NEAR(below.stress, at.stress, 1e-12 * at.stress);
    EXPECT_NEAR(below.energy, at.energy, 1e-12 * at.energy);
    EXPECT_DOUBLE_EQ(at.stress, E * toe * (1.0 + xi) / 2.0);
    for (const double e : {-0.01, 0.005, 0.015, 0.03, 0.08}) {
        const double d = 1e-7;
        const double slope = (fabric_fibre_response(e + d, E, xi, toe).energy -
                              fabric_fibre_response(e - d, E, xi, toe).energy) /
                             (2.0 * d);
        EXPECT_NEAR(slope, fabric_fibre_response(e, E, xi, toe).stress, 1e-6 * E * toe) << e;
    }
    // xi = 0: no compression.
    EXPECT_EQ(fabric_fibre_response(-0.01, E, 0.0, toe).stress, 0.0);
}

// Fibre 1 along x: stress phi Ef sigma(eps) on xx; damage from eps_f0 to eps_f1 with the
// energy it releases booked; the point fails once every family is gone past eps_erode.
TEST_F(FabricPoint, FibreDamageAndPointFailure) {
    init();
    const double E = 0.5 * 1.0e9;
    stretch_x(std::exp(0.01));
    const double matrix = 1.0e6 * 0.01; // lateral stretches held: E (nu = 0) eps plus pressure
    EXPECT_NEAR(stress[0] - fabric_fibre_response(0.01, E, 0.2, 0.02).stress, matrix,
                1e-3 * matrix);
    EXPECT_EQ(var(fabric_history::kFibreDamage), 0.0);

    // From 0.01 to 0.075 in one step of 1 microsecond: the rate factor is 1 for c = 0.
    stretch_x(std::exp(0.075));
    const double D = 0.5;
    EXPECT_NEAR(var(fabric_history::kFibreDamage), D, 1e-12);
    const FibreResponse r = fabric_fibre_response(0.075, E * (1.0 - D * D), 0.2, 0.02);
    EXPECT_NEAR(var(fabric_history::kDissipated), D * volume * r.energy, 1e-9 * volume * r.energy);
    EXPECT_EQ(failed, 0);

    stretch_x(std::exp(0.11));
    EXPECT_EQ(var(fabric_history::kFibreDamage), 1.0);
    EXPECT_EQ(failed, 1);
    EXPECT_NEAR(stress[0], 1.0e6 * 0.11, 1e-3 * 1.0e6 * 0.11); // the matrix alone
}

// A family listed after a zero fraction is still a fibre of the fabric: it carries load, and the
// point fails only when it has failed too.
TEST_F(FabricPoint, FamilyAfterAZeroFractionIsVisited) {
    using namespace fabric_slot;
    slot(kFirstFraction) = 0.0;
    slot(kFirstFraction + 1) = 0.5; // family 2, along x as well
    init();
    EXPECT_EQ(slot(kFamilies), 1.0);
    stretch_x(std::exp(0.01));
    EXPECT_GT(stress[0], 0.5 * fabric_fibre_response(0.01, 1.0e9, 0.2, 0.02).stress);
    stretch_x(std::exp(0.11));
    EXPECT_EQ(var(fabric_history::kFibreDamage), 0.0);
    EXPECT_EQ(var(fabric_history::kFibreDamage + 1), 1.0);
    EXPECT_EQ(failed, 1);
}

// Faster loading raises the failure strains by (rate / eps_0 + 1)^c: the same strain reached
// in a shorter step damages less.
TEST_F(FabricPoint, FasterLoadingDelaysDamage) {
    slot(fabric_slot::kRateExponent) = 0.1;
    slot(fabric_slot::kReferenceRate) = 1.0e3;
    std::array<double, 2> damage{};
    for (std::size_t k = 0; k < 2; ++k) {
        const double dt = k == 0 ? 1.0e-3 : 1.0e-6;
        SetUp();
        slot(fabric_slot::kRateExponent) = 0.1;
        slot(fabric_slot::kReferenceRate) = 1.0e3;
        init();
        time_data[kTimeStep] = dt;
        stretch_x(std::exp(0.075));
        const double R = std::pow(0.075 / (dt * 1.0e3) + 1.0, 0.1);
        damage[k] = var(fabric_history::kFibreDamage);
        EXPECT_NEAR(damage[k], std::max(0.0, (0.075 - 0.05 * R) / (0.05 * R)), 1e-12) << dt;
    }
    EXPECT_GT(damage[0], damage[1]);
}

} // namespace
