/*
 * Sets a unit system through global state and then compares the fixed-width labels and unit texts
 * that follow from it, first as strings and then as lines in a result file. Labels are looked up
 * by column code and texts by quantity number, two numberings that agree for part of their range.
 * The file tests open a unit in a temporary folder, write through it and read the file back. The
 * last test leaves units aside and checks the limits and switches of the echo.
 */
#include "app/engine_reset.hpp"
#include "core/echo.hpp"
#include "core/io_units.hpp"
#include "core/text.hpp"
#include "core/unit_labels.hpp"
#include "core/units.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace tervane;
using tervane::testing::slurp;

namespace {

constexpr int kFile = 150; // a text result file's unit

// The system, the temperature settings and the echo switches are globals, so the engine is reset
// on both sides of a test and the order of the tests does not matter.
class UnitLabels : public ::testing::Test {
  protected:
    void SetUp() override { engine_reset(); }
    void TearDown() override { engine_reset(); }
    // The model's system and temperature unit as model set-up leaves them.
    static void use_system(std::int32_t s, std::int32_t mode = 0, const std::string& temp = "") {
        current_unit_system = s;
        unit_name_temperature = temp;
        temperature_unit_mode = mode;
        // This call comes after the assignments because it works from them; placed before, it
        // would set up the system of the previous case.
        unit_systems_init();
    }
    std::string open_file() {
        const std::string path = dir_.str() + "/result.out";
        // An ASSERT cannot stand here, since it returns without a value and this function returns
        // a string. A failed open is therefore recorded and the test goes on.
        EXPECT_TRUE(io::unit_open(kFile, path, io::OpenMode::Replace));
        return path;
    }
    tervane::testing::TempDir dir_;
};

std::string trimmed(const std::string& s) { return std::string(tervane::text::trim_right(s)); }

} // namespace

// System 0 and numbers above 8, such as 9, have no units of their own, so stress loses its bracket
// there. Code 100 reads seconds in whatever system is tried, while code 3 follows the system and
// gives us in system 3. Mode 1 reads C in system 2 but F in system 4. Codes without a label, such
// as 11, 0, -1 and 101, give 80 blanks.
TEST_F(UnitLabels, LabelsByCodeSystemAndTemperatureUnit) {
    struct Case {
        std::int32_t system, mode, code;
        const char* want;
    };
    const Case cases[] = {
        {2, 0, 5, "{Stress [MPa]}"},
        {4, 0, 5, "{Stress [psi]}"},
        {0, 0, 5, "{Stress}"},
        {9, 0, 5, "{Stress}"},
        {2, 0, 6, "{Energy [mJ]}"},
        {0, 0, 100, "{Time [s]}"},
        {3, 0, 100, "{Time [s]}"},
        {9, 0, 100, "{Time [s]}"},
        {3, 0, 3, "{Time [us]}"},
        {2, 0, 11, ""},
        {2, 0, 0, ""},
        {2, 0, -1, ""},
        {2, 0, 101, ""},
        {0, 0, 13, "{Rotation [rad]}"},
        {0, 0, 24, "{Damage [-]}"},
        {0, 0, 25, "{Effective plastic strain [-]}"},
        {0, 0, 36, "{Angle [deg]}"},
        {0, 0, 48, "{Curvature}"},
        {0, 0, 8, "{Temperature}"},
        {9, 0, 8, "{Temperature [K]}"},
        {9, 1, 8, "{Temperature [C]}"},
        {2, 1, 8, "{Temperature [C]}"},
        {5, 2, 8, "{Temperature [F]}"},
        {4, 1, 8, "{Temperature [F]}"},
        {3, 0, 31, "{Energy per unit area}"},
        // Units the base units give: lbf*s is slinch*in/s; g/us^3 is 1.0e15 W/m^2.
        {4, 0, 16, "{Momentum [lbf*s]}"},
        {4, 0, 26, "{Impulse [lbf*s]}"},
        {5, 0, 31, "{Energy per unit area [J/mm^2]}"},
        {6, 0, 31, "{Energy per unit area [mJ/m^2]}"},
        {3, 0, 32, "{Heat flux [PW/m^2]}"},
        {6, 0, 32, "{Heat flux [mW/m^2]}"},
        {3, 0, 34, "{Power density [g/(cm*us^3)]}"},
        {5, 0, 34, "{Power density [TW/m^3]}"},
    };
    for (const Case& c : cases) {
        use_system(c.system, c.mode);
        const std::string label = unit_label(c.code);
        EXPECT_EQ(label.size(), 80u);
        EXPECT_EQ(trimmed(label), c.want) << "system " << c.system << " code " << c.code;
    }
}

// Quantity numbers are not column codes: code 11 has an empty label, but quantity 11 reads MPa*ms
// in system 7. Quantities 0, 49 and -4 lie outside the range and read "-", whereas stress in
// system 9 reads "-unknown-". Temperature texts follow the mode even there, so quantity 17 with
// mode 1 reads 1/C in system 9.
TEST_F(UnitLabels, UnitTexts) {
    struct Case {
        std::int32_t system, mode, quantity;
        const char* want;
    };
    const Case cases[] = {
        {3, 0, 5, "Mbar"},
        {4, 1, 8, "F"},
        {2, 1, 8, "C"},
        {2, 2, 17, "1/F"},
        {0, 0, 8, "-unknown-"},
        {0, 0, 3, "-"},
        {0, 0, 36, "deg"},
        {9, 0, 8, "K"},
        {9, 1, 17, "1/C"},
        {9, 0, 5, "-unknown-"},
        {1, 0, 20, "-"},
        {2, 0, 0, "-"},
        {2, 0, 49, "-"},
        {2, 0, -4, "-"},
        {7, 0, 11, "MPa*ms"},
        // What the base units give where no text was settled.
        {4, 0, 13, "lbf/in"},
        {2, 0, 18, "mJ/(tonne*K)"},
        {1, 0, 19, "W/(m*K)"},
        {2, 0, 19, "mW/(mm*K)"},
        {4, 0, 42, "lbf*s"},
        {6, 0, 39, "g/s^2"},
        {5, 0, 43, "MPa*s"},
        {3, 0, 45, "g*cm^2/(us^2*rad)"},
        {4, 0, 47, "in*lbf/s"},
        {2, 0, 48, "1/MPa"},
        {0, 0, 48, "-unknown-"},
    };
    for (const Case& c : cases) {
        use_system(c.system, c.mode);
        const std::string text = unit_text(c.quantity);
        EXPECT_EQ(text.size(), 20u);
        EXPECT_EQ(trimmed(text), c.want) << "system " << c.system << " quantity " << c.quantity;
    }
    // Column codes 1 to 10 and 12 are the quantities of the same number: label and text agree.
    for (std::int32_t s = 1; s <= 8; ++s) {
        use_system(s);
        for (std::int32_t q : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12}) {
            const std::string label = trimmed(unit_label(q));
            const std::string unit = "[" + trimmed(unit_text(q)) + "]}";
            // The text must be the bracketed end of the label, so a unit changed on one side alone
            // fails here. For system 2 and quantity 5 the label "{Stress [MPa]}" has to end with
            // "[MPa]}".
            EXPECT_TRUE(label.ends_with(unit)) << "system " << s << ": " << label << " " << unit;
        }
    }
}

// The title ends at the first '*', and the label follows after one blank unless the code is 0. A
// title without '*' is cut: the short form keeps 59 of the 70 x, the long form 119 of 130
// characters, which are "#!" and 117 y.
TEST_F(UnitLabels, ColumnHeaderLines) {
    const std::string path = open_file();
    use_system(2);
    write_column_header(kFile, "#! Internal - elastic energy*", 6);
    write_column_header(kFile, "#$ Contact id*", 0);
    write_column_header(kFile, "#. Time*rest is not read", 100);
    const std::string label70(70, 'x');
    write_column_header_short(kFile, label70, 5);
    const std::string label130 = "#!" + std::string(128, 'y');
    write_column_header(kFile, label130, 7);
    // An empty title with code 0 writes no line at all, not even a line end; with code 2 the line
    // is a blank and the label.
    write_column_header(kFile, "*", 0); // nothing to write
    write_column_header(kFile, "*", 2);
    io::unit_close(kFile);
    EXPECT_EQ(slurp(path), "#! Internal - elastic energy {Energy [mJ]}\n"
                           "#$ Contact id\n"
                           "#. Time {Time [s]}\n" +
                               std::string(59, 'x') + " {Stress [MPa]}\n" + "#!" +
                               std::string(117, 'y') + " {Velocity [mm/s]}\n" +
                               " {Displacement [mm]}\n");
}

// The first call runs before a system is chosen and reads "undefined". An empty temperature name
// gives the system's own unit, K for system 2 and F for system 4, while a given name such as C is
// printed instead.
TEST_F(UnitLabels, UnitSystemLine) {
    const std::string path = open_file();
    write_unit_system_line(kFile);
    use_system(2);
    write_unit_system_line(kFile);
    use_system(4);
    write_unit_system_line(kFile);
    use_system(5, 1, "C");
    write_unit_system_line(kFile);
    io::unit_close(kFile);
    EXPECT_EQ(slurp(path), "# UNIT SYSTEM: undefined\n#\n"
                           "# UNIT SYSTEM: mm/ton/s/K\n#\n"
                           "# UNIT SYSTEM: inch/slinch/s/F\n#\n"
                           "# UNIT SYSTEM: mm/kg/ms/C\n#\n");
}

TEST_F(UnitLabels, EchoTextFromOutsideTheCore) {
    const std::string path = dir_.str() + "/tervane.info";
    ASSERT_TRUE(io::unit_open(kEchoUnit, path, io::OpenMode::Replace));
    const std::string text = "Particles generated: 12\n";
    echo_text_(text.data(), static_cast<std::int32_t>(text.size()));
    // Written through at once: the file holds it before the echo is closed.
    EXPECT_EQ(slurp(path), text);
    const std::string long_text(1500, 'z');
    // One call writes at most 1000 characters, so 500 of these are dropped and no line end is
    // added.
    echo_text_(long_text.data(), 1500);
    echo_text_(text.data(), 0);
    echo_text_(text.data(), -3);
    echo_muted = 1;
    echo_text_(text.data(), 5);
    // The mute is lifted before echo_enabled goes to 0, so that the second switch is tested by
    // itself.
    echo_muted = 0;
    echo_enabled = 0;
    echo_text_(text.data(), 5);
    io::unit_close(kEchoUnit);
    EXPECT_EQ(slurp(path), text + std::string(1000, 'z'));
}
