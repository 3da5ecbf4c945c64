// The run-state records: every kind of variable goes out and comes back unchanged, and records of
// another layout are refused without touching a variable.
#include "core/run_state_registry.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

using namespace tervane;

namespace {

struct Vars {
    double time = 0.0;
    std::array<float, 2> pair{};
    std::int32_t count = 0;
    std::atomic<std::int32_t> level{0};
    std::uint64_t seed = 0;
    bool flag = false;
    std::string name;
    std::int32_t grid[2][3] = {};
};
Vars vars;

// The vector is static because the returned span only points into it and must stay valid after the
// call.
std::span<const RunStateEntry> table() {
    static const std::vector<RunStateEntry> t = {
        state_entry("time", vars.time),   state_entry("pair", vars.pair),
        state_entry("count", vars.count), state_entry("level", vars.level),
        state_entry("seed", vars.seed),   state_entry("flag", vars.flag),
        state_text("name", vars.name, 6), state_entry("grid", vars.grid),
    };
    return t;
}

// The same names with one count changed: another layout of the same length.
std::span<const RunStateEntry> other_table() {
    // The six grid integers are split 5 + 1: "grid" stops before vars.grid[1][2] and "extra" takes
    // it, so the total number of words stays the same.
    static const std::vector<RunStateEntry> t = {
        state_values("time", &vars.time, 1),     state_values("pair", vars.pair.data(), 2),
        state_values("count", &vars.count, 1),   state_entry("level", vars.level),
        state_entry("seed", vars.seed),          state_entry("flag", vars.flag),
        state_text("name", vars.name, 6),        state_values("grid", &vars.grid[0][0], 5),
        state_values("extra", &vars.grid[1][2], 1),
    };
    return t;
}

void set_values() {
    vars.time = 1.25e-3;
    vars.pair = {0.5f, -3.0f};
    vars.count = -7;
    vars.level = 2;
    // Both 32-bit halves are non-zero and differ, so a lost or swapped half would show after the
    // round trip.
    vars.seed = 0xfedcba9876543210ull;
    vars.flag = true;
    vars.name = "SI m";
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            vars.grid[i][j] = 10 * i + j;
}

} // namespace

TEST(RunStateRegistry, EveryKindComesBackAsItWas) {
    run_state_table_install(table);
    set_values();
    EXPECT_EQ(run_state_real_words(), 3);
    // In table order: count 1, level 1, the 64-bit seed 2, flag 1, name 2 for its width of 6, grid
    // 6, then the fingerprint, 14 in all. The 3 reals are time and the two of pair.
    EXPECT_EQ(run_state_integer_words(), 1 + 1 + 2 + 1 + 2 + 6 + 1); // fingerprint last
    std::vector<double> reals;
    std::vector<std::int32_t> integers;
    run_state_pack(reals, integers);
    ASSERT_EQ(static_cast<std::int64_t>(reals.size()), run_state_real_words());
    ASSERT_EQ(static_cast<std::int64_t>(integers.size()), run_state_integer_words());
    EXPECT_EQ(reals[0], 1.25e-3) << "time_data-like reals lead in table order";

    // Overwrites what is compared below, so a match can only come from unpacking. The new name is
    // longer than the packed "SI m", so leftover characters would show too.
    vars.time = 0.0;
    vars.pair = {};
    vars.count = 0;
    vars.level = 0;
    vars.seed = 0;
    vars.flag = false;
    vars.name = "something longer";
    vars.grid[1][2] = 0;
    std::string reason;
    ASSERT_TRUE(run_state_unpack(reals, integers, reason)) << reason;
    EXPECT_EQ(vars.time, 1.25e-3);
    EXPECT_EQ(vars.pair[1], -3.0f);
    EXPECT_EQ(vars.count, -7);
    EXPECT_EQ(vars.level.load(), 2);
    EXPECT_EQ(vars.seed, 0xfedcba9876543210ull);
    EXPECT_TRUE(vars.flag);
    EXPECT_EQ(vars.name, "SI m");
    EXPECT_EQ(vars.grid[1][2], 12);
}

TEST(RunStateRegistry, OtherLayoutIsRefusedAndNothingChanges) {
    run_state_table_install(table);
    set_values();
    std::vector<double> reals;
    std::vector<std::int32_t> integers;
    run_state_pack(reals, integers);
    // Taken while the first table is installed, since the value follows the installed table.
    const std::uint32_t fingerprint = run_state_fingerprint();

    run_state_table_install(other_table);
    // Equal lengths mean the size cannot give the mismatch away; the refusal below has to come
    // from the fingerprint.
    EXPECT_EQ(run_state_integer_words(), static_cast<std::int64_t>(integers.size()));
    EXPECT_NE(run_state_fingerprint(), fingerprint);
    // The records hold -7 for count, so 99 surviving shows that a refused unpack wrote nothing
    // here.
    vars.count = 99;
    std::string reason;
    EXPECT_FALSE(run_state_unpack(reals, integers, reason));
    EXPECT_NE(reason.find("other variables"), std::string::npos) << reason;
    EXPECT_EQ(vars.count, 99);

    // With the original table back the fingerprint agrees again, which leaves the missing real (2
    // instead of 3) as the only reason to refuse.
    run_state_table_install(table);
    reals.pop_back();
    EXPECT_FALSE(run_state_unpack(reals, integers, reason));
    EXPECT_NE(reason.find("holds 2 reals"), std::string::npos) << reason;
    EXPECT_EQ(vars.count, 99);
}
