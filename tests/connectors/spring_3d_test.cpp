// Three-dimensional springs between points inside the two hexahedra of the element fixture:
// hexahedron 1 spans x 0..2 and hexahedron 2 x 2..4 (nodes 9..12 on its outer face x = 4).

#include "connectors/springs.hpp"

#include "core/run_phase.hpp"
#include "model/element_accessors.hpp"
#include "model/element_fixture.hpp"
#include "model/solid_families.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace tervane;

namespace {

class Spring3d : public elementtest::ElementModel {
  protected:
    void SetUp() override {
        ElementModel::SetUp();
        elementtest::fill(ip_node_mass, std::vector<double>(kNodes, 0.0));
        elementtest::fill(ip_node_force, std::vector<double>(3 * kNodes, 0.0));
        // The fixture leaves the hexahedra without failure flags: both intact.
        elementtest::fill(solid_family(2).fail, {0, 0});
        time_data[kSpringStep] = 1.0e20;
    }
    static constexpr double kCentre[4] = {0, 0, 0, 0};
    static double fx(std::int32_t n) { return at(ip_node_force, 3 * n - 2); }
};

TEST_F(Spring3d, CentresTiedMassSpreadForceByShapeValues) {
    ASSERT_TRUE(spring_3d_add(1, 2, 2, 2, kCentre, kCentre, 50.0, 1.0, 0));
    EXPECT_DOUBLE_EQ(at(ip_spring_3d_rdata, 10), 2.0); // centres (1, .5, 1.5) and (3, .5, 1.5)
    EXPECT_EQ(at(ip_spring_3d_rdata, 12), 0.0);       // flag 0: no step bound
    // Half the mass to each element, an eighth of that per corner; shared nodes get both.
    EXPECT_DOUBLE_EQ(at(ip_node_mass, 1), 0.0625);
    EXPECT_DOUBLE_EQ(at(ip_node_mass, 2), 0.125);
    EXPECT_DOUBLE_EQ(at(ip_node_mass, 9), 0.0625);

    // The outer face 0.4 further out moves the second centre by 0.2: f = 50 x 0.2 = 10.
    for (std::int32_t n : {9, 10, 11, 12}) at(ip_node_coord, 3 * n - 2) += 0.4;
    spring_3d_forces();
    EXPECT_NEAR(fx(1), 1.25, 1e-12);  // hexahedron 1 only: pulled towards +x
    EXPECT_NEAR(fx(2), 0.0, 1e-12);   // shared: both sides cancel
    EXPECT_NEAR(fx(9), -1.25, 1e-12); // hexahedron 2 only
    EXPECT_EQ(time_data[kSpringStep], 1.0e20);

    // A failed element: the spring stops acting.
    for (std::int64_t k = 1; k <= 3 * kNodes; ++k) at(ip_node_force, k) = 0.0;
    element_fail_set(1, 2, 1);
    spring_3d_forces();
    EXPECT_EQ(fx(9), 0.0);
}

TEST_F(Spring3d, StepBoundAndGrowthByThousands) {
    ASSERT_TRUE(spring_3d_add(1, 2, 2, 2, kCentre, kCentre, 400.0, 1.0, 1));
    EXPECT_EQ(spring_3d_capacity, 1000);
    EXPECT_EQ(room(ip_spring_3d_rdata), 20000);
    EXPECT_DOUBLE_EQ(at(ip_spring_3d_rdata, 12), 0.025);
    spring_3d_forces();
    EXPECT_DOUBLE_EQ(time_data[kSpringStep], 0.025);
    for (int k = 0; k < 1000; ++k) ASSERT_TRUE(spring_3d_add(1, 2, 2, 2, kCentre, kCentre, 1, 0, 0));
    EXPECT_EQ(spring_3d_count, 1001);
    EXPECT_EQ(spring_3d_capacity, 2000);
    EXPECT_EQ(room(ip_spring_3d_idata), 40000);
    // Hosts of a code without shapes are refused, not guessed.
    EXPECT_FALSE(spring_3d_add(1, 1, 2, 10, kCentre, kCentre, 1, 0, 0));
    EXPECT_EQ(spring_3d_count, 1001);
}

} // namespace
