/*
 * Checks title clean-up, the temperature unit label and the stored names of the face values. The
 * first two are called on tables of cases and report through a flag argument as well as their
 * text. The label and the names live in shared program state, so the label test puts the old value
 * back and the names test runs on the pool fixture.
 */
#include "core/pool_fixture.hpp"

#include "core/named_arrays.hpp"
#include "core/units.hpp"
#include "model/command_titles.hpp"

#include <gmock/gmock.h>

#include <cstring>
#include <string>
#include <vector>

using namespace tervane;

namespace {

TEST(CommandTitles, TitleNormalize) {
    const struct {
        std::string title;
        std::int32_t length;
        std::string expected;
        std::int32_t flag;
    } cases[] = {
        {std::string(80, ' '), 80, "-no title-" + std::string(70, ' '), 0},
        {"", 160, "-no title-" + std::string(150, ' '), 0},
        {std::string(40, ' '), 40, std::string(40, ' '), 0},
        {"   Plate", 20, "Plate" + std::string(15, ' '), 1},
        {std::string(79, ' ') + "x", 80, "x" + std::string(79, ' '), 1},
        // Only the first length characters count.
        {"   abc", 4, "a   ", 1},
        {"Beam and more", 4, "Beam", 1},
        {"abc", 0, "", 0},
    };
    for (const auto& c : cases) {
        // Starts at a value no case expects, so a call that leaves the flag unwritten fails.
        std::int32_t flag = -1;
        EXPECT_EQ(title_normalize(c.title, c.length, flag), c.expected) << "[" << c.title << "]";
        EXPECT_EQ(flag, c.flag) << "[" << c.title << "]";
    }
}

TEST(CommandTitles, TemperatureLabel) {
    // The label is global and would otherwise carry over into later tests.
    const std::string saved = unit_name_temperature;
    const struct {
        const char* text;
        const char* label;
        std::int32_t flag;
    } cases[] = {{"  C            ", "C", 1}, {"F", "F", 1}, {"               ", "", 0}};
    for (const auto& c : cases) {
        std::int32_t flag = -1;
        unit_temperature_label_set(c.text, flag);
        EXPECT_EQ(unit_name_temperature, c.label);
        EXPECT_EQ(flag, c.flag);
    }
    unit_name_temperature = saved;
}

class FaceValueNames : public pooltest::PoolFixture {};

TEST_F(FaceValueNames, ZeroTerminatedInFortyCharacterSlots) {
    face_value_names_set();
    const char* slots = ptr(ip_face_val_name);
    std::vector<std::string> names;
    for (int k = 0; k < 13; ++k)
        names.emplace_back(slots + 40 * k); // up to the zero byte
    EXPECT_THAT(names,
                ::testing::ElementsAre(
                    "Gas pressure (CFD)", "Gas density (CFD)", "Gas temperature (CFD)",
                    "Gas flow velocity (CFD)", "Impulse intensity", "Peak surface pressure",
                    "Contact pressure", "Contact wear", "Normalized friction", "Applied pressure",
                    "Total pressure", "Burn distance", "Peak impulse intensity"));
    // The last name has 22 characters and its zero byte sits at offset 22, so offsets 23 to 39 of
    // the slot are 17 blanks.
    EXPECT_EQ(std::string(slots + 40 * 12 + 23, 17), std::string(17, ' '));
    // Two more slots of 40 follow the 13 names and stay blank, without a zero byte.
    EXPECT_EQ(std::string(slots + 40 * 13, 80), std::string(80, ' '));
}

} // namespace
