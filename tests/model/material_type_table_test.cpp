// The material type table as the model build fills it.

#include "app/engine_reset.hpp"
#include "model/material_type_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

namespace {

using namespace tervane;

// The tables are global, so the engine is reset both before and after each test; otherwise the
// user type registered in the last test would reach others. The member t refers to the global
// table and therefore sees later rebuilds.
class MaterialTypes : public ::testing::Test {
  protected:
    void SetUp() override {
        engine_reset();
        material_type_tables();
    }
    void TearDown() override { engine_reset(); }
    const MaterialTypeTable& t = material_type_table;
};

// Every column of the row of type m, in declaration order.
std::array<std::int32_t, 13> row(std::int32_t m) {
    const MaterialTypeTable& t = material_type_table;
    // Goes through the accessor instead of indexing the column, which lets a test ask for type 101
    // as well.
    const auto v = [m](const MaterialTypeTable::Column& c) { return material_type_entry(c, m); };
    // The expected rows below match this order by position, so a column added or moved here has to
    // change in each of them too.
    return {v(t.history_count),
            v(t.damage),
            v(t.damage_override),
            v(t.crack_damage),
            v(t.increment_1),
            v(t.increment_2),
            v(t.plastic_strain),
            v(t.temperature),
            v(t.material_direction),
            v(t.plastic_strain_rate),
            v(t.flow_stress),
            v(t.initial_damage),
            v(t.extra)};
}

// Covers filled rows as well as types whose row is all zeros, such as 38 and 58.
TEST_F(MaterialTypes, RowsOfSelectedTypes) {
    using Row = std::array<std::int32_t, 13>;
    struct Case {
        std::int32_t type;
        Row expected;
    };
    for (const Case& c : {
             Case{1, {10, 8, 8, 9, 8, 9, 0, 7, 0, 0, 0, 0, 0}},
             Case{2, {8, 4, 0, 4, 4, 5, 1, 3, 0, 2, 7, 6, 0}},
             Case{3, {31, 3, 0, 3, 3, 4, 1, 2, 16, 7, 8, 25, 0}},
             Case{5, {8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
             Case{9, {20, 20, 0, 7, 0, 0, 0, 0, 11, 0, 0, 0, 0}},
             Case{23, {60, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
             Case{38, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
             Case{53, {13, 6, 3, 5, 0, 0, 1, 0, 0, 0, 0, 0, 13}},
             Case{58, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
             Case{64, {30, 11, 14, 15, 11, 12, 9, 10, 0, 0, 0, 0, 0}},
             Case{73, {6, 3, 0, 3, 0, 0, 1, 0, 0, 0, 0, 0, 0}},
             Case{74, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
             Case{100, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
         }) {
        EXPECT_EQ(row(c.type), c.expected) << "type " << c.type;
    }
    // A type past the last one in the list above reads as zero in every column.
    EXPECT_EQ(row(101), Row{});
}

TEST_F(MaterialTypes, CrackDamageIsTheDamageIndexExceptForItsOwnRows) {
    // Types whose crack index differs from their damage index: type 1 has 9 against 8, and type 23
    // has 10 against no damage index at all. A type missing from this list must have the two
    // equal, as type 2 has with 4 and 4.
    const std::int32_t own[] = {1, 9, 21, 23, 31, 34, 36, 37, 41, 51, 53, 54, 55, 60, 61, 64, 69};
    for (std::int32_t m = 1; m <= kMaterialTypeSlots; ++m) {
        const bool listed = std::find(std::begin(own), std::end(own), m) != std::end(own);
        if (listed)
            EXPECT_NE(t.crack_damage[m], t.damage[m]) << m;
        else
            EXPECT_EQ(t.crack_damage[m], t.damage[m]) << m;
    }
}

TEST_F(MaterialTypes, DamageOverrideOnlyWhereTheTableSaysSo) {
    const std::int32_t with_override[] = {1, 31, 34, 50, 51, 53, 55, 64};
    // Exactly eight non-zero entries, together with the eight listed types each being non-zero,
    // proves that no other type has an override.
    std::int32_t count = 0;
    for (std::int32_t m = 1; m <= kMaterialTypeSlots; ++m)
        if (t.damage_override[m] != 0) ++count;
    EXPECT_EQ(count, 8);
    for (std::int32_t m : with_override)
        EXPECT_NE(t.damage_override[m], 0) << m;
}

TEST_F(MaterialTypes, UserTypesStayEmptyUntilTheyRegister) {
    // Types 10 to 19 are the slots for user materials.
    for (std::int32_t m = 10; m <= 19; ++m) {
        EXPECT_EQ(row(m), (std::array<std::int32_t, 13>{})) << m;
    }
    // User material 3 is type 10 + 3 - 1 = 12 in the type table and index 2 in the zero-based user
    // tables. Its damage index of 4 also becomes its crack index.
    user_material_counts_set(3, 4, 1, 0);
    EXPECT_EQ(t.damage[12], 4);
    EXPECT_EQ(t.crack_damage[12], 4);
    user_material_tables.output_flags[2][7] = 1;
    user_material_tables.index_pairs[2][0] = 5;
    user_material_tables.output_names[2][7] = "User: eps";
    // Building the tables again drops the registration: the damage index, flags and index pairs
    // return to zero, so a user type has to register again after each build.
    material_type_tables();
    EXPECT_EQ(t.damage[12], 0);
    EXPECT_EQ(user_material_tables.output_flags[2][7], 0);
    EXPECT_EQ(user_material_tables.index_pairs[2][0], 0);
    EXPECT_EQ(user_material_tables.output_names[2][7], "User: eps"); // names are kept
}

} // namespace
