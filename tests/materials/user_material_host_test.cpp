// The user material host on the library the tests build: which user materials count as
// present, what their configurations register, the declarations it refuses, and the damage
// step that follows every user update.

#include "core/pool_fixture.hpp"
#include "core/run_state.hpp"
#include "materials/damage.hpp"
#include "materials/user_material_host.hpp"
#include "model/material_type_table.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <string>

using namespace tervane;

namespace {

class UserMaterialHost : public pooltest::PoolFixture {
  protected:
    void SetUp() override {
        PoolFixture::SetUp();
        const std::int32_t length = 0;
        user_material_library_open_(TERVANE_UMAT_LIB, length);
        user_material_loaded = 1;
    }
    void TearDown() override {
        user_material_loaded = 0;
        PoolFixture::TearDown();
    }
    // The library's own switch for user material 3's declaration (0: sound).
    static void library_mode(int mode) {
        void* lib = dlopen(TERVANE_UMAT_LIB, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr);
        const auto set = reinterpret_cast<void (*)(int)>(dlsym(lib, "umat_test_set_mode"));
        ASSERT_NE(set, nullptr);
        set(mode);
        dlclose(lib);
    }
};

TEST_F(UserMaterialHost, PresenceNeedsAllFiveFunctions) {
    std::int32_t present[10];
    std::fill(std::begin(present), std::end(present), 7);
    user_material_check_(present);
    // 2 lacks its device initialisation; 5 to 8 are not in the library.
    const std::array<std::int32_t, 8> expected = {1, 0, 1, 1, 0, 0, 0, 0};
    for (std::int32_t n = 1; n <= 8; ++n)
        EXPECT_EQ(present[n], expected[static_cast<std::size_t>(n - 1)]) << n;
    EXPECT_EQ(present[9], 7); // numbers 9 and 10 are never checked
}

TEST_F(UserMaterialHost, ConfigurationsRegisterTheirDeclarations) {
    library_mode(0);
    material_type_tables();
    const MaterialTypeTable& t = material_type_table;
    EXPECT_EQ(user_material_tables.available[1], 0);
    EXPECT_EQ(user_material_tables.available[2], 1);
    // User material 3 (type 12) leaves the three leading indices at 0: variable 1 each.
    EXPECT_EQ(t.history_count[12], 60);
    EXPECT_EQ(t.plastic_strain[12], 1);
    EXPECT_EQ(t.temperature[12], 1);
    EXPECT_EQ(t.material_direction[12], 1);
    EXPECT_EQ(t.damage[12], 5);
    EXPECT_EQ(t.crack_damage[12], 5);
    EXPECT_EQ(t.history_count[11], 0); // absent: nothing registered
    EXPECT_EQ(t.history_count[10], 2);
    EXPECT_EQ(t.history_count[13], 4);
    EXPECT_EQ(user_material_failure_source(3), 3);
    EXPECT_EQ(user_material_curve_slot(3, 1), 7);
    EXPECT_EQ(user_material_curve_slot(3, 2), 10);
    EXPECT_EQ(user_material_curve_slot(3, 3), 0);
    // A 38-character name gives "User: " and its first 34 characters.
    EXPECT_EQ(user_material_tables.output_flags[2][49], 1);
    EXPECT_EQ(user_material_tables.output_names[2][49],
              "User: a name of thirty-eight characters ");
    EXPECT_EQ(user_material_tables.output_names[2][49].size(), 40u);
    EXPECT_EQ(user_material_tables.output_flags[0][1], 1);
    EXPECT_EQ(user_material_tables.output_names[0][1].substr(0, 13), "User: updates");
}

// A declaration that would reach past the host's tables stops the configuration, naming the
// user material and the field.
TEST_F(UserMaterialHost, DeclarationsBeyondTheTablesAreRefused) {
    const struct {
        int mode;
        const char* field;
    } cases[] = {
        {1, "plastic strain history index = 60"},
        {2, "output 2 history index = 50"},
        {3, "curve parameter index 3 = 200"},
        {4, "history count = 1073741824"},
        {5, "damage coupling gate index = 75"},
        {6, "failure type parameter index = 200"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        library_mode(c.mode);
        EXPECT_EXIT(
            {
                dup2(2, 1);
                material_type_tables();
            },
            ::testing::ExitedWithCode(1),
            std::string(" Error: user material 3 declares its ") + c.field);
    }
    library_mode(0);
}

// The damage step on one point: D in variable 0, the gate in variable 1. Cockcroft-Latham
// without a plastic strain increment leaves D where it was, so the failure rules show alone.
TEST_F(UserMaterialHost, DamageStepAppliesTheFailureRules) {
    const struct {
        const char* what;
        double damage_type, failure_type, gate, d0;
        double d_after;
        bool zeroed;
        std::int32_t failed;
    } cases[] = {
        {"no damage property", 0, 1, 1, 1.3, 1.3, false, 0},
        {"failure type 1 caps D and fails the point", 2, 1, 1, 1.3, 1.0, true, 1},
        {"failure type 3 keeps D and the stress", 2, 3, 1, 1.3, 1.3, false, 0},
        {"failure type 6 zeroes without counting", 2, 6, 1, 1.3, 1.3, true, 0},
        {"a closed gate changes nothing", 2, 1, 0, 1.3, 1.3, false, 0},
        {"below 1 nothing fails", 2, 1, 1, 0.4, 0.4, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::array<double, 200> P{};
        P[kSlotDamageType - 1] = c.damage_type;
        P[kSlotFailureType - 1] = c.failure_type;
        P[kSlotDamageParameters - 1] = 1.0e8;
        UserMatProp prop{0, -1, -1, -1, -1, -1, 0, -1, 1};
        double strain[6] = {1e-3, -3e-4, -3e-4, 0, 0, 0};
        const double user_stress[6] = {3e8, 1e8, 1.2e8, 2e7, 0, -5e6};
        double stress[6];
        std::copy_n(user_stress, 6, stress);
        double history[2] = {c.d0, c.gate};
        std::int32_t failed = 2;
        user_material_damage_step(prop, P.data(), strain, stress, history, 2, 1e-6, failed);
        EXPECT_EQ(history[0], c.d_after);
        EXPECT_EQ(failed, 2 + c.failed);
        for (int k = 0; k < 6; ++k) {
            if (c.zeroed)
                EXPECT_EQ(stress[k], 0.0) << k;
            else
                EXPECT_DOUBLE_EQ(stress[k], user_stress[k]) << k;
        }
    }
}

} // namespace
