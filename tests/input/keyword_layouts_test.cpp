/*
 * Checks the table of command layouts and the readers that turn field text into numbers. A layout
 * is text cut into slots of 30 columns, one per data line, which field_layout_parse turns into a
 * flat list of fields; the settings returned with it refer to those fields by numbers that start
 * at 1. The first test sends every code and sub-type of the keyword table down this path, and the
 * others pin single rows, the expansion of layout text, entity types and number forms.
 */
#include "input/command_layouts.hpp"
#include "input/field_reader.hpp"
#include "input/keyword_table.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <string>

using namespace tervane;

namespace {

struct Loaded {
    std::string layout;
    CommandReadSettings settings;
    bool found = false;
};

// Keeps the outcome of the lookup in found instead of asserting it, so a test can also expect a
// missing layout, as for code 15.
Loaded load(int code, int subtype) {
    Loaded l;
    l.found = command_layout(code, subtype, l.layout, l.settings);
    return l;
}

} // namespace

TEST(KeywordLayouts, EveryKeywordAndSubtypeHasAWellFormedLayout) {
    std::set<int> codes;
    for (const KeywordForm& f : keyword_forms())
        codes.insert(f.code);
    for (int code : codes) {
        std::vector<std::int32_t> subtypes = keyword_subtypes(code);
        // Such a code still needs one layout, looked up under -1; without this entry the loop
        // would not run and the code would pass unchecked.
        if (subtypes.empty()) subtypes.push_back(-1);
        for (int t : subtypes) {
            const Loaded l = load(code, t);
            ASSERT_TRUE(l.found) << code << " sub-type " << t;
            const auto fields = field_layout_parse(l.layout);
            ASSERT_FALSE(fields.empty()) << code;
            // An id line puts the id in front of the layout's fields in offset_kinds, so field k
            // has entry k + 1 and the highest entry in use is one further.
            const int count = static_cast<int>(fields.size()) + l.settings.id_line;
            const CommandReadSettings& s = l.settings;
            // Special fields and offsets name fields that exist; the special integer fields
            // are integer (or, for the concealed flag and transform index, real) fields.
            for (int f : {s.subtype_field, s.transform_field, s.concealed_field, s.repeat_field})
                EXPECT_LE(f, count) << code;
            if (s.subtype_field > 0) {
                EXPECT_EQ(fields[static_cast<std::size_t>(s.subtype_field - 1)].type, 'i') << code;
            }
            for (int j = count + 1; j <= kMaxFields; ++j)
                EXPECT_EQ(s.offset_kinds[static_cast<std::size_t>(j - 1)], 0) << code;
            if (s.list_line > 0) {
                EXPECT_LE(s.list_line, fields.back().line) << code;
            }
        }
    }
    // Every row of the layout table serves a keyword of the keyword table, and every line of
    // it fits its 30-column slot.
    for (const CommandLayoutRow& r : command_layout_rows()) {
        EXPECT_TRUE(codes.count(r.code));
        std::string_view rest = r.layout;
        while (!rest.empty()) {
            const std::size_t k = rest.find(" / ");
            std::string_view line = rest.substr(0, k);
            // A repeat such as 2x(10i8) fills two slots with (10i8) alone, so the count and the x
            // are cut off first; x + 1 leaves the 6 characters from the parenthesis on.
            if (const std::size_t x = line.find("x("); x != std::string_view::npos)
                line.remove_prefix(x + 1);
            EXPECT_LE(line.size(), 30u) << r.code;
            // Without the test for npos, k + 3 would wrap round to 2 on the last line and the loop
            // would measure part of it again.
            rest = k == std::string_view::npos ? std::string_view() : rest.substr(k + 3);
        }
    }
}

TEST(KeywordLayouts, LayoutLinesTakeTheirThirtyColumnSlots) {
    const std::string text = field_layout_text("(2i8) / 2x(10i8) / () / (a80)");
    // These are 11 slots, though the text describes five lines; slot n starts at 30 * (n - 1),
    // hence 30, 60, 90 and 120 below.
    ASSERT_EQ(text.size(), 330u);
    EXPECT_EQ(text.substr(0, 30), "(2i8)" + std::string(25, ' '));
    EXPECT_EQ(text.substr(30, 6), "(10i8)");
    EXPECT_EQ(text.substr(60, 6), "(10i8)");
    EXPECT_EQ(text.substr(90, 30), std::string(30, ' '));
    EXPECT_EQ(text.substr(120, 5), "(a80)");
    const auto fields = field_layout_parse(text);
    ASSERT_EQ(fields.size(), 23u);
    EXPECT_EQ(fields[0].line, 1);
    EXPECT_EQ(fields[2].line, 2);
    EXPECT_EQ(fields[12].line, 3);
    EXPECT_EQ(fields[22].type, 'a');
    EXPECT_EQ(fields[22].width, 80);
    EXPECT_EQ(fields[22].line, 5);
    // Only lower-case i, e, a and upper-case L count; digits around a letter are its repeat
    // count and width; a letter without width has width 1.
    const auto odd = field_layout_parse("(I10,3e16.9,L,x5)");
    ASSERT_EQ(odd.size(), 4u);
    EXPECT_EQ(odd[0].type, 'e');
    EXPECT_EQ(odd[0].width, 16);
    EXPECT_EQ(odd[3].type, 'L');
    EXPECT_EQ(odd[3].width, 1);
}

TEST(KeywordLayouts, RowsGiveTheirSettings) {
    const Loaded mat = load(kw::mat, 2); // MAT_JC
    EXPECT_EQ(mat.settings.title_mode, 2);
    EXPECT_EQ(mat.settings.subtype_field, 8);
    EXPECT_EQ(mat.settings.subtype, 2);
    EXPECT_EQ(mat.settings.markers, 1);
    EXPECT_EQ(mat.settings.concealed_field, 64);
    const KeywordRecordSize size = keyword_record_size(mat.layout, mat.settings);
    EXPECT_EQ(size.ints, 2);
    EXPECT_EQ(size.reals, 62);
    EXPECT_EQ(size.chars, 0);
    // Model-specific offsets of the material family.
    EXPECT_EQ(load(kw::mat, 32).settings.offset_kinds[13], offset_kind::geometry);
    EXPECT_EQ(mat.settings.offset_kinds[13], offset_kind::none);
    EXPECT_EQ(mat.settings.offset_kinds[4], offset_kind::material);

    const Loaded pressure = load(27, -1); // LOAD_PRESSURE: an id line shifts the entries
    // Entry 0 is therefore the id and entry 2 the second field, an entity id whose offset kind
    // follows from the entity type before it.
    EXPECT_EQ(pressure.settings.id_line, 1);
    EXPECT_EQ(pressure.settings.offset_kinds[0], offset_kind::geometry);
    EXPECT_EQ(pressure.settings.offset_kinds[2], offset_kind::from_entity);
    EXPECT_EQ(pressure.settings.title_mode, 1);

    const Loaded set = load(12, -1); // SET_NODE: a list from line 2
    EXPECT_EQ(set.settings.list_line, 2);
    EXPECT_EQ(set.settings.offset_kinds[1], offset_kind::node);
    EXPECT_EQ(keyword_record_size(set.layout, set.settings).ints, 10);

    const Loaded part = load(kw::part, -1);
    EXPECT_EQ(part.settings.transform_field, 12);
    const KeywordRecordSize ps = keyword_record_size(part.layout, part.settings);
    EXPECT_EQ(ps.ints, 3);
    EXPECT_EQ(ps.reals, 8);

    EXPECT_EQ(load(kw::table, -1).settings.table_mode, 1);
    EXPECT_EQ(load(11, -1).settings.repeat_field, 4);
    // VAA and VULNERABLE_AREA_ASSESSMENT differ in their fourth line only.
    const Loaded vaa = load(kw::vaa, 1), full = load(kw::vaa, 0);
    EXPECT_NE(vaa.layout.substr(90, 30), full.layout.substr(90, 30));
    EXPECT_EQ(vaa.layout.substr(0, 90), full.layout.substr(0, 90));
    EXPECT_EQ(load(38, 1).settings.offset_kinds[1], offset_kind::node);
    EXPECT_EQ(load(38, 5).settings.offset_kinds[4], offset_kind::part);
    EXPECT_FALSE(load(15, -1).found);
}

TEST(KeywordLayouts, OffsetKindOfEntityType) {
    // The odd types here all give 5, the negative one included; C++ gives -7 % 2 as -1, so a
    // comparison with 1 would miss that case.
    const std::pair<int, int> cases[] = {{0, 1}, {2, 4},  {4, 2},  {6, 3},  {1, 5},  {3, 5},
                                         {9, 5}, {41, 5}, {-7, 5}, {10, 0}, {100, 0}};
    for (auto [type, kind] : cases)
        EXPECT_EQ(offset_kind_of_entity(type), kind) << type;
}

TEST(KeywordLayouts, NumbersReadAsTheListDirectedReadDoes) {
    struct RealCase {
        const char* text;
        bool ok;
        double value;
    };
    // d and q serve as exponent letters, and a sign after a digit starts an exponent without a
    // letter, so 1.0-3 is 0.001. A repeat count is dropped, reading stops at the blank after the
    // first value, and empty text or a bare 2* gives 0.
    const RealCase reals[] = {
        {"1.5D2", true, 150.0}, {"1.5d-2", true, 0.015}, {" 2.5E+1 ", true, 25.0},
        {"1.0-3", true, 1e-3},  {"3*2.5", true, 2.5},    {".5", true, 0.5},
        {"5.", true, 5.0},      {"7", true, 7.0},        {"  7  8", true, 7.0},
        {"", true, 0.0},        {"     ", true, 0.0},    {"2*", true, 0.0},
        {"1Q2", true, 100.0},   {"-4", true, -4.0},      {"x", false, 0},
        {"1.5E", false, 0},     {"+", false, 0},         {"1.2.3", false, 0},
        {"1e5x", false, 0},     {"--1", false, 0},
    };
    for (const RealCase& c : reals) {
        // No case expects -99, so a reader that reports success for empty text without storing 0
        // is caught.
        double v = -99.0;
        EXPECT_EQ(list_read_real(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
    // 1e400 exceeds the largest double, about 1.8e308: it counts as read and gives infinity, while
    // the integer reader refuses 2147483648, one above its range.
    double big = 0.0;
    ASSERT_TRUE(list_read_real("1e400", big));
    EXPECT_TRUE(std::isinf(big));

    struct IntCase {
        const char* text;
        bool ok;
        std::int32_t value;
    };
    const IntCase ints[] = {
        {"42", true, 42},
        {"  -7 ", true, -7},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"12-3", false, 0},
        {"3*4", true, 4},
        {"", true, 0},
        {"-", false, 0},
        {"1.0", false, 0},
        {"12 34", true, 12},
    };
    for (const IntCase& c : ints) {
        std::int32_t v = -99;
        EXPECT_EQ(list_read_int(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}
