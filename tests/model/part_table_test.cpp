/*
 * Builds part and equation-of-state tables from stored commands and checks ids, indices, defaults
 * and the printed part list. Each test first stores its commands and materials and then runs the
 * build steps, mostly through one helper that keeps them in their required order. References given
 * as user ids are replaced by indices into tables sorted by id, so the expected numbers are mostly
 * positions and not the ids in the commands. The parameterized tests at the end feed faulty input
 * through the same helper and match the message with which the program stops.
 */
#include "part_set_fixture.hpp"

#include "model/entity_selection.hpp"
#include "model/part_reals.hpp"

#include <gmock/gmock.h>

#include <cmath>
#include <numbers>

using namespace tervane;
using namespace modeltest;
using ::testing::HasSubstr;

namespace {

class PartTable : public CommandDataFixture {
  protected:
    // Lists the user ids in index order, so a comparison checks the numbering as well as the
    // contents.
    static std::vector<std::int32_t> part_ids() {
        std::vector<std::int32_t> ids;
        for (std::int32_t i = 1; i <= part_total; ++i)
            ids.push_back(at(ip_part_i2u, i));
        return ids;
    }
    // The order matters: part_u2i_build fills the list that part_table_build takes, and the part
    // sets and the equation-of-state table must exist before part_table_build looks up the ids
    // that refer to them. Materials have to be set up by the caller beforehand.
    static void build() {
        std::vector<std::int32_t> taken;
        part_count();
        part_u2i_build(taken);
        part_set_build(1);
        part_set_build(2);
        eos_table_build();
        part_table_build(taken);
    }
    // Short lists are padded with zeros to the 14 reals of the command, so a test names just the
    // leading values it cares about.
    static void eos(std::int32_t id, std::int32_t type, std::vector<double> reals) {
        reals.resize(14, 0.0);
        add(cmd::kEos, {id, type}, reals, text::field("", 160));
    }
};

TEST_F(PartTable, OneCommandListingIdsOutOfOrderGivesAscendingPartsWithItsSettings) {
    // thickness 0 (becomes 1), smoothing angle 90 degrees, erosion time step 1e-7
    part({7, 3, 5}, 20, 0, {0.0, 90.0, 1.0e-7}, "Plate");
    // Material 0 means none. This part still gets an index and its settings, but is left out of
    // the part list and of the selection of parts with a material.
    part({11}, 0, 0, {2.5}, "");
    materials({10, 20});
    build();

    EXPECT_EQ(part_total, 4);
    EXPECT_EQ(part_id_max, 11);
    EXPECT_EQ(part_ids(), (std::vector<std::int32_t>{3, 5, 7, 11}));
    for (std::int32_t p = 1; p <= 3; ++p) {
        // Material 20 is the second of the two ids 10 and 20, so the parts hold index 2. The part
        // without a material holds 3, one past the two materials.
        EXPECT_EQ(at(ip_part_matid, p), 2) << p;
        EXPECT_EQ(part_real(p, PartReal::shell_thickness), 1.0);
        EXPECT_DOUBLE_EQ(part_real(p, PartReal::smoothing_angle), std::numbers::pi / 2);
        EXPECT_EQ(part_real(p, PartReal::erosion_time_step), 1.0e-7);
        EXPECT_EQ(part_real(p, PartReal::strain_increment_limit), 100.0); // no criterion reached it
        EXPECT_EQ(text::trim(title_copy(p)), "Plate");
    }
    // Without material: the index above the materials, and a blank title stored as such.
    EXPECT_EQ(at(ip_part_matid, 4), 3);
    EXPECT_EQ(part_real(4, PartReal::shell_thickness), 2.5);
    EXPECT_EQ(text::trim(title_copy(4)), "-no title-");
    EXPECT_EQ(eos_in_use, 0);

    // The part list holds the parts with a material only, then the total line.
    const std::string rule = "#" + std::string(92, '-') + "|" + std::string(8, '-') + "|\n";
    EXPECT_EQ(part_out(),
              "# UNIT SYSTEM: undefined\n#\n" + rule +
                  "#                                           title                          "
                  "                  |   id   |\n" +
                  rule + "#%" + text::field("Plate (3)", 90) + "         3\n" + "#%" +
                  text::field("Plate (5)", 90) + "         5\n" + "#%" +
                  text::field("Plate (7)", 90) + "         7\n" + "#%" + text::field("TOTAL", 90) +
                  "         0\n#\n");

    // -100 names the parts that have a material.
    std::vector<std::int32_t> parts;
    std::int32_t all = kAllPartsWithMaterial;
    part_set_parts(parts, all, 0);
    EXPECT_EQ(parts, (std::vector<std::int32_t>{3, 5, 7}));
}

TEST_F(PartTable, EarlyTableKeepsMaterialUserIdsAndIncludeOffsets) {
    // The third entry is the offset for part ids: 4 in the include becomes 104.
    include_record_add({0, 0, 100, 0, 0, 0});
    part({4, 0, 2}, 9, 0, {}, "", 1); // the 0 ends the list: 2 takes no part
    part({-150, 2}, 8);               // -150 + 0 is no part id
    std::vector<std::int32_t> taken;
    part_count();
    part_u2i_build(taken);
    // The count covers the five listed entries, including the three that give no part. Those get
    // 1000000000, which sorts them behind the real ids, while part_id_max stays at 104.
    EXPECT_EQ(part_total, 5);
    EXPECT_EQ(part_id_max, 104);
    EXPECT_EQ(part_ids(), (std::vector<std::int32_t>{2, 104, 1000000000, 1000000000, 1000000000}));
    // Without part_table_build the material entries are still user ids, 8 and 9, and not indices.
    EXPECT_EQ(at(ip_part_matid, 1), 8);
    EXPECT_EQ(at(ip_part_matid, 2), 9);
    // One entry for each listed id, in command order: 4 is taken, 0 and the 2 behind it are not,
    // -150 is not, and the last 2 is.
    EXPECT_EQ(taken, (std::vector<std::int32_t>{1, 0, 0, 0, 1}));
}

TEST_F(PartTable, ErosionCriteriaFillWhatThePartCommandLeftOpen) {
    part({1}, 1, 0, {0, 0, 0, 0.3}); // geometric erosion strain 0.3
    part({2}, 1);
    part({3}, 1);
    part_set(50, {"3"});
    materials({1});
    // type 100: all parts; reals 1..7 -> words 6, 7, 8, 9, 91, 90, 92
    add(cmd::kErosionCriterion, {1, 100, 0}, {0, 0.5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // part set 50: damage limit 0.9 and strain-increment limit 7; the second criterion's 0.7
    // for word 7 comes too late for every part
    add(cmd::kErosionCriterion, {2, 7, 50}, {0, 0.7, 0, 0, 7.0, 0, 0.9, 0, 0, 0, 0, 0, 0, 0});
    build();
    // A zero counts as open, and the first value to reach a word stays. Part 1 keeps its own 0.3
    // against the 0.5 for all parts; parts 2 and 3 take 0.5, so the 0.7 meant for part 3 finds the
    // word filled.
    EXPECT_EQ(part_real(1, PartReal::erosion_geometric_strain), 0.3);
    EXPECT_EQ(part_real(2, PartReal::erosion_geometric_strain), 0.5);
    EXPECT_EQ(part_real(3, PartReal::erosion_geometric_strain), 0.5);
    EXPECT_EQ(part_real(2, PartReal::erosion_damage), 0.0);
    EXPECT_EQ(part_real(3, PartReal::erosion_damage), 0.9);
    // Part 2 is not in set 50, so no criterion sets its limit and it gets the default of 100.
    EXPECT_EQ(part_real(2, PartReal::strain_increment_limit), 100.0);
    EXPECT_EQ(part_real(3, PartReal::strain_increment_limit), 7.0);
    // a damage limit marks the material
    EXPECT_EQ(at(ip_mat_parm, 110), 1.0);
}

TEST_F(PartTable, EquationsOfStateAscendingWithCurveIndicesForTheGenericType) {
    eos(30, 1, {1.5, 2.5});
    eos(12, 4, {0.0, 7.0, 8.0, 9.0});
    // Stands in for the curve table: ids 7 and 8 have the indices 3 and 4, and other ids give 0.
    // It is taken out again after the build because eval_services is shared with the other tests.
    eval_services.curve_index = [](std::int32_t id) { return id == 7 ? 3 : id == 8 ? 4 : 0; };
    eos_table_build();
    eval_services.curve_index = nullptr;
    EXPECT_EQ(eos_total, 2);
    EXPECT_EQ(at(ip_eos_i2u, 1), 12);
    EXPECT_EQ(at(ip_eos_i2u, 2), 30);
    EXPECT_EQ(at(ip_eos_type, 1), 4);
    const auto parm = [](std::int32_t e, std::int32_t w) {
        return at(ip_eos_parm, std::int64_t{e - 1} * kEosParmWords + w);
    };
    // curve ids kept in 4 and 5, indices in 2 and 3, type in 50
    EXPECT_EQ(parm(1, 2), 3.0);
    // Words 2 and 3 arrive as the curve ids 7 and 8 and are replaced by their indices. The ids
    // move to words 4 and 5, so the 9 given for word 4 is no longer there.
    EXPECT_EQ(parm(1, 3), 4.0);
    EXPECT_EQ(parm(1, 4), 7.0);
    EXPECT_EQ(parm(1, 5), 8.0);
    EXPECT_EQ(parm(1, 50), 4.0);
    EXPECT_EQ(parm(2, 1), 1.5);
    EXPECT_EQ(parm(2, 2), 2.5);
    EXPECT_EQ(parm(2, 50), 1.0);

    // The remaining steps are called one by one because build() would run eos_table_build again,
    // now without the curve lookup. Id 30 is the larger of the two, so the part gets index 2.
    part({5}, 1, 30);
    materials({1});
    std::vector<std::int32_t> taken;
    part_count();
    part_u2i_build(taken);
    part_table_build(taken);
    EXPECT_EQ(at(ip_part_eosid, 1), 2);
    EXPECT_EQ(eos_in_use, 1);
}

TEST_F(PartTable, MaterialEquationOfStateComesToPartsWithoutOne) {
    part({1}, 5);
    eos(40, 1, {});
    materials({5});
    // Word 100 of a material holds the user id of its own equation of state. It must be written
    // after materials(), which sizes the array. The part names none itself and so receives the
    // index of id 40, which is 1.
    at(ip_mat_parm, 100) = 40.0;
    build();
    EXPECT_EQ(at(ip_part_eosid, 1), 1);
}

TEST(TitleLabel, TitleAndIdLabels) {
    struct Case {
        std::string title;
        std::string label;
    } cases[] = {
        {"Plate", "Plate (12)"},         {"", "12"}, {"-no title-", ""},
        {"            late text", "12"}, // first ten characters blank
        {"Two words", "Two words (12)"},
    };
    // A title that is empty or starts with ten blanks leaves the bare id, while the stored mark
    // for a missing title gives an empty label. The result is padded to 160 characters whatever
    // its text.
    for (const Case& c : cases) {
        const std::string label = title_label(text::field(c.title, 160), 12, 80);
        EXPECT_EQ(label.size(), 160u);
        EXPECT_EQ(text::trim_right(label), c.label) << c.title;
    }
    // The limit of 3 cuts the title alone; the id behind it stays complete.
    EXPECT_EQ(text::trim_right(title_label(text::field("Plate", 160), 12, 3)), "Pla (12)");
}

// Stops of the part table: the message text and the command it names.
struct StopCase {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing. It stores the
    // commands and must not trigger the stop itself, since it runs outside the death test.
    void (*deck)();
    const char* text;
};

// GoogleTest finds this by argument lookup and prints the case name; without it a failure would
// show the raw bytes of the struct.
void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class PartTableStops : public PartTable, public ::testing::WithParamInterface<StopCase> {};

TEST_P(PartTableStops, StopWithTheirMessage) {
    // In this style the child process starts the test again from the beginning, so SetUp and the
    // deck run there too before build() is reached.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    GetParam().deck();
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            build();
        },
        ::testing::ExitedWithCode(1), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Decks, PartTableStops,
    ::testing::Values(
        StopCase{"RepeatedId",
                 [] {
                     part({7, 3, 5}, 1);
                     part({5}, 1, 0, {}, "Again");
                     materials({1});
                 },
                 "Error in command \\*PART at line 21,1 in file model.k\n Conflicting part "
                 "definitions"},
        StopCase{"UnknownMaterial",
                 [] {
                     // The fourth entry is the offset for material ids. The stored id 1009 already
                     // contains it, and the message shows both numbers.
                     include_record_add({0, 0, 0, 1000, 0, 0});
                     part({1}, 1009, 0, {}, "", 1);
                     materials({1});
                 },
                 "Invalid material ID \\(1009\\)\n \\*INCLUDE offset \\(1000\\)"},
        StopCase{"UnknownEos",
                 [] {
                     part({1}, 1, 77);
                     materials({1});
                 },
                 "Invalid equation-of-state ID"},
        StopCase{"EosTwice",
                 [] {
                     // The part and its material both name equation of state 40. Even the same id
                     // given twice is a stop; one of the two has to be absent.
                     part({1}, 5, 40);
                     add(cmd::kEos, {40, 1}, std::vector<double>(14, 0.0), text::field("", 160));
                     materials({5});
                     at(ip_mat_parm, 100) = 40.0;
                 },
                 "EOS already defined in material command"},
        StopCase{"EosIdZero",
                 [] {
                     // No part is needed for this stop, because the id is checked while the
                     // equation-of-state table is built.
                     add(cmd::kEos, {0, 1}, std::vector<double>(14, 0.0), text::field("", 160));
                 },
                 "EOS_GRUNEISEN.*\n Invalid equation-of-state ID"},
        StopCase{"EosUnknownCurve",
                 [] {
                     // Type 4 reads curve ids from its second and third reals, here 5 and 6, and
                     // this deck defines no curve.
                     add(cmd::kEos, {3, 4}, {0, 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                         text::field("", 160));
                 },
                 "Invalid curve/function ID"},
        StopCase{"TooFewPartIds",
                 [] {
                     // A 0 ends the id list, so with 0 in first place the command defines no part
                     // at all, and the 4 behind it does not count.
                     part({0, 4}, 1);
                     materials({1});
                 },
                 "Invalid part ID"},
        StopCase{"CriterionOnMissingPartSet",
                 [] {
                     part({1}, 1);
                     materials({1});
                     // Type 7 applies the criterion to the part set named in the third integer,
                     // and no set 99 is stored.
                     add(cmd::kErosionCriterion, {1, 7, 99}, std::vector<double>(14, 0.0));
                 },
                 "Part set does not exist \\(99\\)"}),
    [](const ::testing::TestParamInfo<StopCase>& i) { return i.param.name; });

} // namespace
