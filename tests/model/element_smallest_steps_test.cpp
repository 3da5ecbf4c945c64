/*
 * Feeds time steps to the list of smallest steps and checks its order, its limit of 20 entries and
 * the table it writes to the echo. The fixture opens a fresh echo file for each test; records name
 * an element by index and type, and the list holds its user id.
 */
#include "model/smallest_steps.hpp"

#include "core/echo.hpp"
#include "core/io_units.hpp"
#include "element_fixture.hpp"
#include "support/run_program.hpp"

#include <gtest/gtest.h>

namespace elementtest {
namespace {

class SmallestSteps : public ElementModel {
  protected:
    void SetUp() override {
        ElementModel::SetUp();
        ASSERT_TRUE(
            io::unit_open(kEchoUnit, dir_.string() + "/tervane.info", io::OpenMode::Replace));
    }
    std::string echo() {
        // Flushed first, since text still buffered in the unit would be missing from the file read
        // next.
        io::unit_flush(kEchoUnit);
        return tervane::testing::slurp(dir_.string() + "/tervane.info");
    }
};

TEST_F(SmallestSteps, KeepsTheTwentySmallestInOrder) {
    // 25 records: hexahedron 1 (user id 11) with steps 25, 24, ..., 1 (times 1e-7), and
    // hexahedron 2 (12) tying with the step 3e-7 after it.
    for (int k = 25; k >= 1; --k) {
        // Steps arrive in falling order, so each new one belongs at the front and pushes larger
        // ones out. Of the 26 records, 1, 2, 3, 3, 4, ..., 19 (times 1e-7) fill the 20 places.
        smallest_time_step_record(1, 2, k * 1.0e-7);
        if (k == 3) smallest_time_step_record(2, 2, 3.0e-7);
    }
    ASSERT_EQ(smallest_steps.count, 20);
    for (int k = 0; k < 19; ++k)
        EXPECT_LE(smallest_steps.steps[k], smallest_steps.steps[k + 1]) << k;
    EXPECT_DOUBLE_EQ(smallest_steps.steps[0], 1.0e-7);
    EXPECT_DOUBLE_EQ(smallest_steps.steps[19], 19.0e-7);
    // Equal steps keep the earlier element first.
    EXPECT_EQ(smallest_steps.element_ids[2], 11);
    EXPECT_EQ(smallest_steps.element_ids[3], 12);
    EXPECT_DOUBLE_EQ(smallest_steps.steps[3], 3.0e-7);
}

TEST_F(SmallestSteps, FewElementsAreAllListedInTheEcho) {
    smallest_time_step_record(1, 2, 2.5e-6);
    smallest_time_step_record(1, 1, 1.25e-6);
    smallest_time_step_record(2, 2, 2.5e-6);
    smallest_time_step_report();
    EXPECT_EQ(echo(), "[ ELEMENTS WITH SMALLEST CRITICAL TIME STEPS ]\n"
                      "\n"
                      "  Element ID    Time step size\n"
                      "  21            0.1250E-05    \n"
                      "  11            0.2500E-05    \n"
                      "  12            0.2500E-05    \n"
                      "\n");
}

TEST_F(SmallestSteps, NothingWrittenWithTheEchoOffOrAnEmptyList) {
    // The first report has the echo on but no entries, the second an entry but the echo off, so
    // each condition is tested by itself.
    smallest_time_step_report();
    echo_enabled = 0;
    smallest_time_step_record(1, 1, 1.0e-6);
    smallest_time_step_report();
    EXPECT_EQ(echo(), "");
    EXPECT_EQ(smallest_steps.count, 1); // the list is kept all the same
}

} // namespace
} // namespace elementtest
