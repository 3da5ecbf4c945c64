/*
 * Builds command data by hand, lets command_data_compact_in drop the repeated commands in place
 * and checks what is left. The helpers append to the same arrays in command order, so the count
 * passed to the call must match the number of helper calls. The returned flags, one per command,
 * are true for a removed one.
 */
#include "model/command_compaction.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using tervane::command_data_compact_in;
using tervane::CommandGroupData;
using tervane::kCompactMaterialGroup;
using tervane::kCompactPartGroup;

namespace {

// Pads to the 160 characters a command takes in text; a longer t would make the unsigned
// subtraction wrap.
std::string title(const std::string& t) {
    return t + std::string(160 - t.size(), ' ');
}

// A material command: id, type, the reals from first (the rest 0), a title; markers that say
// which command they came with.
void add_material(CommandGroupData& d, int id, double first, const std::string& t, int marker = 0) {
    d.ints.insert(d.ints.end(), {id, 1});
    std::vector<double> r(62, 0.0);
    r[0] = first;
    d.reals.insert(d.reals.end(), r.begin(), r.end());
    d.text += title(t);
    d.int_markers.insert(d.int_markers.end(), {marker, marker});
    d.real_markers.insert(d.real_markers.end(), 62, marker);
}

// A part command listing ids, then material, eos and include index.
void add_part(CommandGroupData& d, std::vector<int> ids, int material, int include,
              const std::string& t) {
    // The length goes first because the list varies: ids {1, 2} with material 1 give 2, 1, 2, 1,
    // 0, 0.
    d.ints.push_back(static_cast<int>(ids.size()));
    d.ints.insert(d.ints.end(), ids.begin(), ids.end());
    d.ints.insert(d.ints.end(), {material, 0, include});
    d.reals.insert(d.reals.end(), 8, 0.0);
    d.text += title(t);
}

} // namespace

TEST(CommandCompaction, MaterialCopiesGoTitlesIgnoredFirstTitleStays) {
    CommandGroupData d;
    add_material(d, 1, 7.8e3, "steel", 11);
    add_material(d, 2, 2.7e3, "alu", 12);
    // Repeats command 1 with command 2 in between: copies need not be neighbours to be found.
    add_material(d, 1, 7.8e3, "steel again", 13);
    add_material(d, 1, 7.8e3, "", 14);
    const auto removed = command_data_compact_in(d, kCompactMaterialGroup, 4);
    EXPECT_EQ(removed, (std::vector<bool>{false, false, true, true}));
    ASSERT_EQ(d.ints, (std::vector<int>{1, 1, 2, 1}));
    ASSERT_EQ(d.reals.size(), 124u);
    EXPECT_EQ(d.reals[62], 2.7e3);
    EXPECT_EQ(d.text, title("steel") + title("alu"));
    EXPECT_EQ(d.int_markers, (std::vector<int>{11, 11, 12, 12}));
    ASSERT_EQ(d.real_markers.size(), 124u);
    // Real 61 is the last of command 1 and 62 the first of command 2, so the markers must close up
    // together with the values.
    EXPECT_EQ(d.real_markers[61], 11.0);
    EXPECT_EQ(d.real_markers[62], 12.0);
}

TEST(CommandCompaction, NaNAndAnyDifferingValueKeepBothCommands) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The second value lies one double step above 7800: the factor rounds to 1, and 1e-12 is just
    // over the spacing there, about 9.1e-13. Even that difference must keep both commands.
    for (const double v : {nan, 7.8e3 * (1.0 + 1e-16) + 1e-12}) {
        CommandGroupData d;
        // In the NaN case both commands hold NaN, which does not compare equal to itself.
        add_material(d, 1, std::isnan(v) ? nan : 7.8e3, "a");
        add_material(d, 1, v, "a");
        const auto removed = command_data_compact_in(d, kCompactMaterialGroup, 2);
        EXPECT_EQ(removed, (std::vector<bool>{false, false})) << v;
        EXPECT_EQ(d.reals.size(), 124u);
    }
}

TEST(CommandCompaction, PartsCompareListLengthIdsMaterialAndIncludeIndex) {
    CommandGroupData d;
    add_part(d, {1}, 1, 0, "p");
    add_part(d, {1}, 1, 0, "p copy"); // removed
    add_part(d, {1}, 1, 3, "other include");
    add_part(d, {1}, 2, 0, "other material");
    add_part(d, {1, 2}, 1, 0, "longer list");
    add_part(d, {1}, 1, 0, "third copy"); // removed
    const auto removed = command_data_compact_in(d, kCompactPartGroup, 6);
    EXPECT_EQ(removed, (std::vector<bool>{false, true, false, false, false, true}));
    EXPECT_EQ(d.ints,
              (std::vector<int>{1, 1, 1, 0, 0, 1, 1, 1, 0, 3, 1, 1, 2, 0, 0, 2, 1, 2, 1, 0, 0}));
    EXPECT_EQ(d.reals.size(), 32u);
    EXPECT_EQ(d.text.substr(160, 160), title("other include"));
}

TEST(CommandCompaction, DataShorterThanTheCountIsLeftAlone) {
    CommandGroupData d;
    add_part(d, {1}, 1, 0, "p");
    add_part(d, {1}, 1, 0, "p");
    // Two such parts need 10 ints and 9 are left, so the second lacks its include index.
    d.ints.pop_back();
    const CommandGroupData before = d;
    EXPECT_EQ(command_data_compact_in(d, kCompactPartGroup, 2), (std::vector<bool>{false, false}));
    EXPECT_EQ(d.ints, before.ints);
}
