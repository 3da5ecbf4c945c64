/*
 * Checks how bit masks become switches, how many points each element type has, and how the program
 * ends. The switches are global, so the mask test resets the engine before and after itself. The
 * exit test runs in child processes and reads back the file one leaves.
 */
#include "app/engine_reset.hpp"
#include "model/element_types.hpp"
#include "core/run_state.hpp"
#include "core/io_units.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

using namespace tervane;

TEST(RunState, FlagsUnpackAndCheckMask) {
    std::int32_t sw[10] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 1};
    // 5 is binary 101, so entries 0 and 2 are set; entries 1 and 9 were already 1 and stay so, as
    // clear bits clear nothing.
    flags_unpack(5, sw);
    const std::int32_t want[10] = {1, 1, 1, 0, 0, 0, 0, 0, 0, 1};
    for (int k = 0; k < 10; ++k) EXPECT_EQ(sw[k], want[k]) << k;

    engine_reset();
    check_switches_from_mask(4);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(check_switches[k], k == 2 ? 1 : 0) << k;
    for (int mask : {255, 256, 1000}) {
        run_state_reset();
        check_switches_from_mask(mask);
        for (int k = 0; k < 10; ++k) EXPECT_EQ(check_switches[k], 1) << mask;
    }
    engine_reset();
}

TEST(RunState, PointsPerElement) {
    const int types[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 91, 92, 10};
    const int points[] = {1, 8, 4, 27, 10, 64, 6, 9, 28, 15, 20, 0};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(points_per_element(types[i]), points[i]);
}

TEST(RunStateDeathTest, ProgramExitFlushesUnitsAndEnds) {
    tervane::testing::TempDir dir;
    const std::string path = dir.str() + "/unit.txt";
    // The unit is never closed here, so "kept" reaches the file only through the exit.
    EXPECT_EXIT(
        {
            io::unit_open(77, path, io::OpenMode::Replace);
            io::unit_write(77, "kept");
            program_exit_(0);
            io::unit_write(77, "never");
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(tervane::testing::slurp(path), "kept\n");
    EXPECT_EXIT(program_exit_(3), ::testing::ExitedWithCode(3), "");
}
