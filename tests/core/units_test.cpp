/*
 * Checks the conversion of values between eight unit systems, from the stored factors up to the
 * text written about them. A value is converted from a named source system into the current one,
 * which is global state set before the call, while a bare factor takes both systems as arguments.
 * The other tests cover the names of systems and quantities, the conversion line of the input and
 * the block in the echo. The last one shows how a source system outside the table stops the run,
 * on the main thread and on a worker.
 */
#include "app/engine_reset.hpp"
#include "core/run_state.hpp"
#include "core/echo.hpp"
#include "core/io_units.hpp"
#include "core/messages.hpp"
#include "core/units.hpp"
#include "core/result_files.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace tervane;

namespace {

// Base factors of IPS: slinch and inch in one kilogram and one metre.
constexpr double kSlinch = 0.0057101483039717505;
// The two combine into the derived factors: their product, about 0.2248, is lbf in one newton, and
// kSlinch / kInch, about 1.45e-4, is psi in one pascal.
constexpr double kInch = 39.37007874015748;

class Units : public ::testing::Test {
  protected:
    void SetUp() override { engine_reset(); }
    void TearDown() override { engine_reset(); }
    // The model's system as model set-up makes it current.
    static void use_system(std::int32_t s, const std::string& temperature = "") {
        current_unit_system = s;
        // The names are emptied so that those of the previous system are not carried over; the
        // echo test depends on this when it changes from system 2 to system 4.
        unit_name_mass = unit_name_length = unit_name_time = "";
        unit_name_temperature = temperature;
        unit_systems_init();
    }
};

// Temperature takes a factor and an offset: 300 K gives 300 * 1.8 - 459.67 = 80.33 F. Other
// quantities take a ratio, so 7850 kg/m^3 is 7.85 ton in 1e9 mm^3, or 7.85e-9. A current system of
// 0 or 9 converts into SI, but a source system of 0 leaves the value alone.
TEST_F(Units, ConversionTable) {
    struct Case {
        std::int32_t current, from, quantity;
        double value, want;
    };
    const Case cases[] = {
        {2, 2, 2, 1000.0, 1000.0},                       // same system
        {2, 1, 2, 1.0, 1000.0},                          // m -> mm
        {2, 1, 5, 2.0e11, 2.0e5},                        // Pa -> MPa
        {2, 1, 4, 7850.0, 7.85e-9},                      // kg/m^3 -> ton/mm^3
        {2, 1, 6, 1.0, 1000.0},                          // J -> mJ
        {2, 1, 10, 1.0, 1.0},                            // N -> N
        {3, 1, 7, 1.0, 1.0e-4},                          // m/s -> cm/us
        {3, 2, 5, 1.0, 1.0e-5},                          // MPa -> Mbar
        {5, 1, 5, 1.0e9, 1.0},                           // Pa -> GPa
        {7, 8, 1, 1000.0, 1.0},                          // mg -> g
        {4, 1, 5, 6894.757, kSlinch / kInch * 6894.757}, // Pa -> psi, close to 1
        {4, 1, 2, 0.0254, 1.0},                          // m -> inch
        {1, 4, 10, 1.0, 1.0 / (kSlinch * kInch)},        // lbf -> N, close to 4.4482
        {0, 2, 2, 1000.0, 1.0},                          // no current system: into SI
        {9, 2, 2, 1000.0, 1.0},                          // a current system above 8 as well
        {4, 1, 8, 300.0, 80.33},                         // K -> F
        {1, 4, 8, 80.33, 299.99777777777777},            // F -> K, not quite back
        {2, 4, 8, 80.33, 299.99777777777777},
        {2, 1, 8, 300.0, 300.0}, // kelvin systems share their zero
        {4, 2, 8, 300.0, 80.33},
        {4, 1, 36, 90.0, 90.0}, // angles keep their value
        {2, 1, 0, 5.0, 5.0},    // no quantity
        {2, 0, 2, 5.0, 5.0},    // no source system
        {2, 1, 101, 5.0, 5.0},  // no such quantity
        {2, 1, -3, 5.0, 5.0},
        {2, 1, 25, 5.0, 5.0}, // a quantity without a factor is left as it is
    };
    for (const Case& c : cases) {
        use_system(c.current);
        const double got = unit_convert(c.value, c.quantity, c.from);
        // The tolerance is relative, because the expected values run from 7.85e-9 to 2.0e5 and one
        // absolute bound could not serve both.
        EXPECT_NEAR(got, c.want, 1e-12 * std::fabs(c.want))
            << "current " << c.current << " from " << c.from << " quantity " << c.quantity;
        EXPECT_TRUE(std::isfinite(got));
    }
}

// The arguments are quantity, source and target. Quantity 14 has the mass factor 1e-3 over the
// root of the length factor 1000, about 3.16e-5.
TEST_F(Units, FactorsBetweenSystems) {
    EXPECT_DOUBLE_EQ(unit_factor(2, 1, 2), 1000.0);
    EXPECT_DOUBLE_EQ(unit_factor(5, 1, 2), 1.0e-6);
    EXPECT_DOUBLE_EQ(unit_factor(8, 1, 4), 1.8); // no offset here
    EXPECT_DOUBLE_EQ(unit_factor(14, 1, 2), 1.0e-3 / std::sqrt(1000.0));
    EXPECT_DOUBLE_EQ(unit_factor(48, 1, 2), 1.0e6);
    // The loop runs one past both ends of 1..100. Quantity 25 is stored with factor 0, so a plain
    // ratio would be 0/0, which the finite check would catch.
    for (int q = 0; q <= 101; ++q) {
        EXPECT_EQ(unit_factor(q, 0, 2), 1.0) << q;
        EXPECT_EQ(unit_factor(q, 3, 0), 1.0) << q;
        EXPECT_TRUE(std::isfinite(unit_factor(q, 3, 4))) << q;
    }
    EXPECT_EQ(unit_factor(30, 4, 4), 1.0);
    EXPECT_EQ(unit_factor(60, 1, 2), 1.0);
}

TEST_F(Units, CurrentRowAndSystemTexts) {
    EXPECT_EQ(current_unit_factors, unit_factor_table[0]); // SI while none is set
    EXPECT_EQ(unit_system_text(), std::string(10, ' '));
    const char* texts[] = {"m/kg/s/K  ", "mm/ton/s/K", "cm/g/us/K ", "ips       ",
                           "mm/kg/ms/K", "cm/g/s/K  ", "mm/g/ms/K ", "mm/mg/ms/K"};
    const double T[] = {1.0, 1.0, 1.0e6, 1.0, 1000.0, 1.0, 1000.0, 1000.0};
    for (int s = 1; s <= 8; ++s) {
        use_system(s);
        EXPECT_EQ(unit_system_text(), texts[s - 1]);
        EXPECT_EQ(current_unit_factors, unit_factor_table[s - 1]);
        // Quantity q sits at index q - 1, so this is quantity 36. The comparison is exact and
        // wants the stored digits; 180/pi worked out afresh differs in the tenth digit and would
        // fail.
        EXPECT_EQ(current_unit_factors[35], 57.29577952383886);
        // Degrees per unit time shrink as the time unit does: T is the number of time units in one
        // second, 1.0e6 for microseconds.
        EXPECT_DOUBLE_EQ(current_unit_factors[40], 57.29577952383886 / T[s - 1]);
        EXPECT_EQ(current_unit_factors[24], 0.0);
    }
    EXPECT_EQ(quantity_name(40), "spin (rad/unit time)");
    EXPECT_EQ(quantity_name(41), "spin (deg/unit time)");
    EXPECT_EQ(quantity_name(14), "unknown");
    EXPECT_EQ(quantity_name(28), "-");
    EXPECT_EQ(quantity_name(0), "unknown");
    EXPECT_EQ(quantity_name(101), "unknown");
}

// The name is matched by its beginning, right after a single blank and in capitals. SIX therefore
// counts as SI, while mmtons or a second blank gives 0.
TEST_F(Units, SystemNamesInConversionBlocks) {
    struct Case {
        const char* line;
        std::int32_t want;
    };
    const Case cases[] = {
        {"~CONVERT_FROM MM/KG/MS", 5}, {"~convert_from mmtons", 0}, {"~CONVERT_FROM SIX", 1},
        {"~CONVERT_FROM IPS", 4},      {"~CONVERT_FROM MMMGMS", 8}, {"~CONVERT_FROM MMGMS", 7},
        {"~CONVERT_FROM CM/G/US", 3},  {"~CONVERT_FROM", 0},        {"~CONVERT_FROM  SI", 0},
    };
    for (const Case& c : cases) {
        // Both targets start from values no case expects, so a result of 0 has to be written and
        // cannot be left over.
        convert_from_system = 99;
        std::int32_t n = -1;
        unit_system_id(c.line, n);
        EXPECT_EQ(n, c.want) << c.line;
        EXPECT_EQ(convert_from_system, c.want) << c.line;
    }
}

TEST_F(Units, UnitsBlockOfTheEcho) {
    tervane::testing::TempDir dir;
    const std::string path = dir.str() + "/tervane.info";
    ASSERT_TRUE(io::unit_open(kEchoUnit, path, io::OpenMode::Replace));
    echo_enabled = 1;
    use_system(0); // nothing for an undefined system
    use_system(2);
    use_system(4);
    use_system(4, "C");
    io::unit_close(kEchoUnit);
    // Three blocks are expected from four calls, since system 0 writes none. The last differs from
    // the second in its temperature name alone.
    const auto block = [](const char* m, const char* l, const char* t, const char* k) {
        return std::string("[ UNITS ]\n\n") + "  Mass                        " + m + "\n" +
               "  Distance                    " + l + "\n" + "  Time                        " + t +
               "\n" + "  Temperature                 " + k + "\n\n";
    };
    EXPECT_EQ(tervane::testing::slurp(path), block("ton", "mm", "s", "K") +
                                                 block("slinch", "inch", "s", "F") +
                                                 block("slinch", "inch", "s", "C"));
}

TEST(UnitsDeathTest, SystemOutsideTheTableIsRefused) {
    tervane::testing::TempDir dir;
    engine_reset();
    output_folder = dir.str();
    // The file names are built after the folder is set, so the message file lands in the temporary
    // folder.
    result_file_names();
    // The call runs in a child process that exits with code 1; the message it wrote to disk is
    // then read here in the parent.
    EXPECT_EXIT(unit_convert(1.0, 2, 9), ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(tervane::testing::slurp(output_file_path(OutputFile::MessageFile)),
              "#E# # # #Error: Invalid unit system#\n");
    EXPECT_EXIT(unit_factor(2, -1, 2), ::testing::ExitedWithCode(1), "");
    // On a worker the value comes back unchanged and the stop waits for the main thread.
    double got = 0.0;
    ::testing::internal::CaptureStdout();
    // The join makes it certain that got is written before it is read.
    std::thread([&got] { got = unit_convert(7.0, 2, 12); }).join();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(got, 7.0);
    EXPECT_TRUE(msg_stop_requested());
    // There is no fixture here, so this reset is what clears the stop request before another test
    // runs.
    engine_reset();
}

} // namespace
