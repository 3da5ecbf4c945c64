// The equation-of-state step on single points, and the fluid model under it.

#include "app/engine_reset.hpp"
#include "core/run_phase.hpp"
#include "materials/eos.hpp"
#include "materials/mat_fluid.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace tervane {
namespace {

constexpr double kK = 2.25e9, kRho = 1000.0, kE = 3.0 * kK; // E as the processing gives nu = 0

class Eos : public ::testing::Test {
  protected:
    void SetUp() override {
        engine_reset();
        P[0] = kRho;
        P[1] = kE;
        P[197] = kK;
        eos[kEosTypeSlot - 1] = kEosGruneisen;
    }
    void TearDown() override { engine_reset(); }

    std::array<double, 200> P{};
    std::array<double, 50> eos{};
};

TEST_F(Eos, GruneisenPressures) {
    struct Case {
        double s, gamma, V, energy;
        double p_over_K, kt_over_K;
    };
    const Case cases[] = {
        // All four coefficients 0: the logarithmic law.
        {0.0, 0.0, 0.9, 0.0, 0.1053605156578263, 1.0},
        {0.0, 0.0, 1.0, 0.0, 0.0, 1.0},
        // Hugoniot form in compression, eta = 0.1: 0.1 (1 - 0.1) / 0.85^2.
        {1.5, 2.0, 0.9, 0.0, 0.1245674740484429, std::nan("")},
        // Expansion: linear in eta plus the energy term, the Hugoniot slope plays no part.
        {1.5, 2.0, 1.1, 0.0, -0.1, std::nan("")},
        {1.5, 2.0, 1.1, 1.1e6, -0.1 + 2.0 * 1.0e6 / kK, std::nan("")},
    };
    for (const Case& c : cases) {
        eos[0] = c.s;
        eos[1] = c.gamma;
        double p = 0.0, kt = 0.0;
        eos_pressure_gruneisen(c.V, 1.0, eos.data(), P.data(), c.energy, p, kt);
        EXPECT_NEAR(p / kK, c.p_over_K, 1e-12) << c.s << " " << c.V;
        if (!std::isnan(c.kt_over_K)) {
            EXPECT_DOUBLE_EQ(kt / kK, c.kt_over_K);
        }
    }
}

// At the start time there is no viscosity: the mean stress is minus the EOS pressure, the
// shears stay, and the element's terms are the tangent modulus and the start value of q.
TEST_F(Eos, StepAtTheStartTimeAndAfterIt) {
    std::array<double, 6> stress{5e6, -1e6, 2e6, 3e6, 4e6, 5e6};
    const std::array<double, 6> deps{-1e-4, -1e-4, -1e-4, 0, 0, 0};
    double pressure = 0, energy = 0, bulk = 0, viscous = 7.0, length = 0.01;
    time_data[kCurrentTime] = time_start;
    time_data[kTimeStep] = 1e-7;
    const double V = 0.9, V0 = 1.0;
    eos_update(stress.data(), deps.data(), V, V0, eos.data(), P.data(), pressure, energy, bulk,
               viscous, length);
    const double p = kK * std::log(1.0 / 0.9);
    EXPECT_DOUBLE_EQ(pressure, p);
    EXPECT_NEAR(-(stress[0] + stress[1] + stress[2]) / 3.0, p, 1e-9 * p);
    EXPECT_NEAR(stress[0] - stress[1], 6e6, 1e-6);
    EXPECT_EQ(stress[3], 3e6);
    EXPECT_EQ(stress[5], 5e6);
    EXPECT_EQ(bulk, kK);
    EXPECT_EQ(viscous, 7.0);

    // A cycle later the compression rate adds its linear and quadratic viscosity.
    time_data[kCurrentTime] = time_start + 1e-7;
    bulk = 0;
    viscous = 0;
    eos_update(stress.data(), deps.data(), V, V0, eos.data(), P.data(), pressure, energy, bulk,
               viscous, length);
    const double dv = -3e-4 / 1e-7, c = std::sqrt(kK / kRho);
    const double q = kRho * 0.01 * (0.06 * c + 1.5 * 0.01 * -dv);
    EXPECT_NEAR(pressure, p - q * dv, 1e-9 * pressure);
    EXPECT_NEAR(viscous, q * std::sqrt(V / (kE * kRho * V0)), 1e-12 * viscous);
    EXPECT_NEAR(-(stress[0] + stress[1] + stress[2]) / 3.0, pressure, 1e-9 * pressure);
}

// The viscosity length: L of the equation of state overrides the element size; without
// either the cube root of the first point's volume serves the element.
TEST_F(Eos, ViscosityLength) {
    const std::array<double, 6> deps{-1e-4, 0, 0, 0, 0, 0};
    time_data[kCurrentTime] = time_start + 1e-7;
    time_data[kTimeStep] = 1e-7;
    for (const auto& [L, size, expect] : {std::tuple{0.0, 0.02, 0.02}, std::tuple{0.005, 0.02, 0.005},
                                          std::tuple{0.0, 0.0, std::cbrt(8e-6)}}) {
        eos[2] = L;
        std::array<double, 6> stress{};
        double pressure = 0, energy = 0, bulk = 0, viscous = 0, length = size;
        eos_update(stress.data(), deps.data(), 8e-6, 8e-6, eos.data(), P.data(), pressure, energy,
                   bulk, viscous, length);
        EXPECT_DOUBLE_EQ(length, expect) << L << " " << size;
    }
}

// A fluid at rest keeps its initial hydrostatic stress; a temperature rise raises the pressure
// by K alpha dT; the cut-off limits tension; the viscosity acts on the rate.
TEST_F(Eos, FluidModel) {
    namespace fh = fluid_history;
    P[1] = kK;  // bulk modulus as given
    P[70] = 3e-4; // volumetric expansion
    P[74] = 293.0;
    std::array<double, 6> stress{-1e5, -1e5, -1e5, 0, 0, 0};
    std::array<double, 3> h{293.0, 0, 0};
    mat_fluid_init(P.data(), stress.data(), h.data(), 8e-6);
    EXPECT_DOUBLE_EQ(h[fh::kSize - 1], 0.02);
    const std::array<double, 6> none{};
    time_data[kTimeStep] = 1e-7;
    mat_fluid_update(none.data(), none.data(), stress.data(), h.data(), P.data());
    EXPECT_NEAR(stress[0], -1e5, 1e-6);
    h[fh::kTemperature - 1] = 303.0;
    mat_fluid_update(none.data(), none.data(), stress.data(), h.data(), P.data());
    EXPECT_NEAR(stress[0], -1e5 - kK * 3e-4 * 10.0, 1e-3);

    P[3] = -1e6; // cut-off
    const std::array<double, 6> stretched{0.01, 0, 0, 0, 0, 0};
    mat_fluid_update(stretched.data(), none.data(), stress.data(), h.data(), P.data());
    EXPECT_EQ(stress[1], 1e6);

    P[2] = 1e-3; // viscosity
    const std::array<double, 6> rate{1e-4, 0, 0, 2e-4, 0, 0};
    mat_fluid_update(stretched.data(), rate.data(), stress.data(), h.data(), P.data());
    EXPECT_DOUBLE_EQ(stress[0] - stress[1], 1e-3 * 1e-4 / 1e-7);
    EXPECT_DOUBLE_EQ(stress[3], 0.5 * 1e-3 * 2e-4 / 1e-7);
}

} // namespace
} // namespace tervane
