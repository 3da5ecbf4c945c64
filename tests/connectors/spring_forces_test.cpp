// Spring forces on hand-made records: the linear spring, the direction restrictions, damping,
// failure, the automatic stiffness and the softening of a cohesive tie spring.

#include "connectors/springs.hpp"

#include "core/named_arrays.hpp"
#include "core/pool_fixture.hpp"
#include "core/run_phase.hpp"
#include "core/echo.hpp"
#include "model/element_fixture.hpp"
#include "model/model_counts.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace tervane;

namespace {

using elementtest::fill;

struct Energies {
    double elastic = 0.0, kinetic = 0.0, dissipated = 0.0;
};
Energies last_energies;
void energies_keep(double elastic, double kinetic, double dissipated) {
    last_energies = {elastic, kinetic, dissipated};
}

// Node 1 at the origin and node 2 at (distance, 0, 0), moving apart at rate; one spring between
// them with the given record words (1-based: {word, value}).
class SpringForces : public pooltest::PoolFixture {
  protected:
    void SetUp() override {
        PoolFixture::SetUp();
        echo_enabled = 0;
        spring_energy_sink_set(energies_keep);
        last_energies = {};
        time_start = 0.0;
        time_data[kCurrentTime] = 0.0;
        time_data[kEndTime] = 1.0;
        time_data[kTextInterval] = 1.0;
        time_data[kSinceText] = 0.0;
        time_data[kTimeStep] = 1.0e-3;
        time_data[kAllowedStepMin] = 0.0;
    }
    void TearDown() override {
        spring_energy_sink_set(nullptr);
        PoolFixture::TearDown();
    }
    void spring(double distance, double rate, const std::vector<std::pair<int, double>>& words,
                bool tie = false) {
        node_total = 2;
        fill(ip_node_coord, {0, 0, 0, distance, 0, 0});
        fill(ip_node_velo, {0, 0, 0, rate, 0, 0});
        fill(ip_node_force, {0, 0, 0, 0, 0, 0});
        fill(ip_node_mass, {1, 1});
        fill(ip_spring_i2u, {1});
        fill(ip_spring_ptr_sn, {1, 2});
        fill(ip_spring_ptr_mn, {1, 2});
        fill(ip_spring_sn, {1});
        fill(ip_spring_mn, {2});
        fill(ip_spring_ssf, {1, 1});
        fill(ip_spring_msf, {1, 1});
        std::vector<double> rec(kSpringWords, 0.0);
        rec[spring_word::fail_force - 1] = 1.0e20;
        for (const auto& [w, value] : words) rec[static_cast<std::size_t>(w - 1)] = value;
        fill(ip_spring_data, rec);
        fill(ip_spring_fail, {0});
        spring_input_count = tie ? 0 : 1;
        merge_spring_count = tie ? 1 : 0;
    }
    static double fx(std::int32_t n) { return at(ip_node_force, 3 * n - 2); }
    static double word(int w) { return at(ip_spring_data, w); }
};

TEST_F(SpringForces, ElongationForceAndRestrictions) {
    using namespace spring_word;
    const struct {
        const char* name;
        double distance, rate;
        std::vector<std::pair<int, double>> words;
        double elongation, force, elongation_min;
    } cases[] = {
        {"linear", 1.1, 0.0, {{free_length, 1}, {stiffness, -100}}, 0.1, 10.0, 0.0},
        {"tension only, compressed", 0.9, 0.0, {{free_length, 1}, {stiffness, -100}, {direction, 1}},
         0.0, 0.0, -0.1},
        {"compression only, stretched", 1.1, 0.0,
         {{free_length, 1}, {stiffness, -100}, {direction, 2}}, 0.0, 0.0, 0.0},
        // c = 2.828 x 0.05 x sqrt(100 x 1) = 1.414: 0.05 of critical for mass 2.
        {"damped", 1.1, 1.0, {{mass, 1}, {free_length, 1}, {stiffness, -100}, {damping, 0.05}},
         0.1, 10.0 + 1.4142135623730951, 0.0},
    };
    for (const auto& c : cases) {
        spring(c.distance, c.rate, c.words);
        spring_forces();
        EXPECT_NEAR(word(elongation), c.elongation, 1e-12) << c.name;
        EXPECT_NEAR(word(axial_force), c.force, 1e-9) << c.name;
        EXPECT_NEAR(word(elongation_min), c.elongation_min, 1e-12) << c.name;
        // A stretched spring pulls node 1 towards node 2 and node 2 back.
        EXPECT_NEAR(fx(1), c.force, 1e-9) << c.name;
        EXPECT_NEAR(fx(2), -c.force, 1e-9) << c.name;
    }
    spring(1.1, 0.0, {{free_length, 1}, {stiffness, -100}});
    spring_forces();
    EXPECT_NEAR(last_energies.elastic, 0.5, 1e-12);
    // Its step bound: sqrt(w1 / k) with no added mass.
    spring(1.1, 0.0, {{mass, 1}, {free_length, 1}, {stiffness, -100}});
    spring_forces();
    EXPECT_NEAR(time_data[kSpringStep], 0.1, 1e-12);
}

TEST_F(SpringForces, FailureForceExceededStopsTheSpringForGood) {
    using namespace spring_word;
    spring(1.0500000100, 0.0, {{free_length, 1}, {stiffness, -100}, {fail_force, 5}});
    spring_forces();
    EXPECT_EQ(at(ip_spring_fail, 1), 1);
    EXPECT_EQ(fx(1), 0.0);
    EXPECT_EQ(word(fail_force), 0.0);
    // Failed: no force in later cycles either, even back at the free length.
    at(ip_node_coord, 4) = 1.04;
    spring_forces();
    EXPECT_EQ(fx(1), 0.0);
    // Just below the failure force it holds.
    spring(1.0499999, 0.0, {{free_length, 1}, {stiffness, -100}, {fail_force, 5}});
    spring_forces();
    EXPECT_EQ(at(ip_spring_fail, 1), 0);
    EXPECT_NEAR(fx(1), 4.99999, 1e-6);
}

TEST_F(SpringForces, AutomaticStiffnessNeverGrows) {
    using namespace spring_word;
    spring(1.1, 0.0, {{mass, 1}, {free_length, 1}, {stiffness, 0}});
    spring_forces(); // at the start time: no elastic force
    EXPECT_EQ(fx(1), 0.0);
    EXPECT_EQ(word(stiffness), 1.0e20);
    time_data[kCurrentTime] = 1.0e-3;
    spring_forces();
    const double k1 = 0.2 * 1.0 / (1.0e-3 * 1.0e-3);
    EXPECT_DOUBLE_EQ(word(stiffness), k1);
    EXPECT_NEAR(fx(1), k1 * 0.1, 1e-6);
    time_data[kTimeStep] = 1.0e-4; // a smaller step would ask for a stiffer spring
    spring_forces();
    EXPECT_DOUBLE_EQ(word(stiffness), k1);
    time_data[kTimeStep] = 2.0e-3;
    spring_forces();
    EXPECT_DOUBLE_EQ(word(stiffness), k1 / 4.0);
}

// s_f = 10, A = 2, G = 1, k = 1000: onset at 0.02, softening over 0.2.
TEST_F(SpringForces, CohesiveTieSpringSoftensAndSeparates) {
    using namespace spring_word;
    std::vector<std::int32_t> ints(10, 0);
    ints[4] = 1; // cohesive
    std::vector<double> reals(20, 0.0);
    reals[2] = reals[3] = 10.0; // strengths
    reals[4] = reals[5] = 1.0;  // fracture energies
    reals[8] = 2.0;             // tie area
    const struct {
        double elongation, force, damage;
        std::int32_t state;
    } cases[] = {{0.01, 10.0, 0.0, 0}, {0.12, 10.0, 0.5, 0}, {0.23, 0.0, 1.0, 1}};
    for (const auto& c : cases) {
        spring(1.0 + c.elongation, 0.0,
               {{free_length, 1}, {stiffness, -1000}, {fail_force, 1.0e20}, {merge_fail, 1}}, true);
        fill(ip_merge_ifail, ints);
        fill(ip_merge_rfail, reals);
        spring_forces();
        EXPECT_NEAR(fx(1), c.force, 1e-9) << c.elongation;
        EXPECT_NEAR(word(damage), c.damage, 1e-12) << c.elongation;
        EXPECT_EQ(at(ip_spring_fail, 1), c.state) << c.elongation;
        EXPECT_NEAR(at(ip_merge_rfail, 15), (2.0 - c.damage) * c.damage * 2.0, 1e-12);
    }
}

} // namespace
