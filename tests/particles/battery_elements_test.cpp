// The battery element list on a small model: solid families in code order, shells left out,
// and a model whose battery material reaches no element.
#include "model/element_fixture.hpp"

#include "particles/battery_elements.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tervane;

class BatteryElements : public elementtest::ElementModel {};

TEST_F(BatteryElements, SolidsOfTheBatteryMaterialAreListedTypeByType) {
    // Both parts made of battery material: the tetrahedron comes first, then the hexahedra;
    // the shells of part 2 are not listed.
    at(ip_mat_type, 1) = kBatteryMaterial;
    at(ip_mat_type, 2) = kBatteryMaterial;
    battery_elements_build();
    EXPECT_EQ(battery_element_count, 3);
    ASSERT_GE(room(ip_runaway_list), 6);
    const std::int32_t expected[6] = {1, 1, 1, 2, 2, 2};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(at(ip_runaway_list, k + 1), expected[k]) << k;
    EXPECT_GE(room(ip_runaway_idata), 100);
    EXPECT_GE(room(ip_runaway_rdata), 100);
}

TEST_F(BatteryElements, BatteryMaterialWithoutElementsGivesAnEmptyList) {
    // Material 2 (shells only) is the battery: nothing is listed.
    at(ip_mat_type, 2) = kBatteryMaterial;
    battery_elements_build();
    EXPECT_EQ(battery_element_count, 0);
    EXPECT_GE(room(ip_runaway_idata), 100);
}

TEST_F(BatteryElements, ModelWithoutBatteryMaterialMakesNoArrays) {
    battery_elements_build();
    EXPECT_EQ(battery_element_count, 0);
    EXPECT_EQ(room(ip_runaway_idata), 0);
}

} // namespace
