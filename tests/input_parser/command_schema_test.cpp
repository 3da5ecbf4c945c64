/*
 * Checks how a keyword leads to a schema: its type number, its rows of field types and its rules
 * for titles, id lines and repeated rows. Schemas are first looked up by keyword, then the rows of
 * some of them are inspected, and last one is built by hand to pin how signature strings are
 * split, copied and moved. Rows and fields count from zero.
 */
#include "input_parser/command_schema.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ip = tervane::input_parser;
using Words = std::vector<std::string>;

TEST(CommandSchema, Lookups) {
    struct Case {
        const char* keyword;
        int type;
    };
    // Type -1 marks an unknown keyword. Matching is exact: a bare prefix such as ELEMENT_, lower
    // case or a trailing blank finds nothing.
    const Case cases[] = {
        {"ACTIVATE_ELEMENTS", 0},
        {"ELEMENT_SOLID", 54},
        {"ELEMENT_LHEX", 54},
        {"ELEMENT_LPRISM", 54},
        {"ELEMENT_REBAR", 53},
        {"ELEMENT_", -1},
        {"ELEMENT_BEAM", -1},
        {"END", 55},
        {"EOS_TAIT", 56},
        {"MAT_USER_8", 117},
        {"MAT_USER_9", -1},
        {"MAT_", -1},
        {"MAT_OBJECT", 116},
        {"MAT_JC_X", -1},
        {"INCLUDE", 81},
        {"INCLUDE_TRANSFORM", 81},
        {"MERGE_FAILURE_BOLT", 119},
        {"PROP_DAMAGE_TRV_ISO", 161},
        {"PROP_SPOT_WELD", 162},
        {"SET_NODE", 180},
        {"SET_", -1},
        {"CHANGE_P-ORDER", 21},
        {"TRANSFORM_END", 188},
        {"WELD", 201},
        {"add_mass", -1},
        {"", -1},
        {"NODE ", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ip::command_schema(c.keyword).type(), c.type) << c.keyword;
    EXPECT_EQ(ip::command_schema_keyword_count(), 291u); // 290 of the table and ELEMENT_LPRISM
}

TEST(CommandSchema, RowsAsBuilt) {
    const ip::CommandSchema rebar = ip::command_schema("ELEMENT_REBAR");
    ASSERT_EQ(rebar.signatures().size(), 1u);
    EXPECT_EQ(rebar.signatures()[0], (Words{"eid", "pid", "nid", "nid"}));
    // A known keyword may have no rows, so an empty list does not mean that the lookup failed.
    EXPECT_TRUE(ip::command_schema("ELEMENT_SOLID").signatures().empty());

    const ip::CommandSchema mat = ip::command_schema("MAT_USER_8");
    EXPECT_EQ(mat.linesPerInstance(), 8);
    EXPECT_EQ(mat.repeatFrom(), ip::CommandSchema::kNoRepeat);
    EXPECT_EQ(mat.signatures().size(), 8u);
    EXPECT_EQ(mat.signatures()[7], Words(8, "double"));
    EXPECT_EQ(mat.signatures()[0],
              (Words{"mid", "double", "double", "double", "gid", "gid", "gid"}));
    // A position is a row and a field: the third gid is field 6 of row 0. These gid fields do not
    // make hasCommandId() true.
    EXPECT_TRUE(mat.commandIdPositions().count({0, 6}));
    EXPECT_FALSE(mat.hasCommandId());

    const ip::CommandSchema curve = ip::command_schema("CURVE");
    EXPECT_EQ(curve.linesPerInstance(), 0);
    EXPECT_EQ(curve.repeatFrom(), 1);
    EXPECT_TRUE(curve.hasCommandId());
    EXPECT_EQ(*curve.signatureForLine(5), (Words{"double", "double"}));

    const ip::CommandSchema matObject = ip::command_schema("MAT_OBJECT");
    EXPECT_EQ(matObject.linesPerInstance(), 0);
    EXPECT_EQ(matObject.repeatFrom(), 1);

    const ip::CommandSchema bc = ip::command_schema("BC_MOTION");
    EXPECT_TRUE(bc.titleAllowed());
    EXPECT_EQ(bc.idLineOptional(), 1);
    EXPECT_EQ(bc.signatures().size(), 3u);
    EXPECT_EQ(ip::command_schema("GPU_ADVANCED").signatures().size(), 7u);
    EXPECT_EQ(ip::command_schema("INITIAL_STATE").signatures().size(), 9u);
    EXPECT_EQ(ip::command_schema("OBJECT").signatures().size(), 5u);
    // Row 4 is the last of the five, so it alone repeats.
    EXPECT_EQ(ip::command_schema("OBJECT").repeatFrom(), 4);

    // An unknown keyword gives a schema with default settings, not an exception.
    const ip::CommandSchema unknown = ip::command_schema("NOPE");
    EXPECT_FALSE(unknown.titleAllowed());
    EXPECT_EQ(unknown.linesPerInstance(), 0);
    EXPECT_EQ(unknown.repeatFrom(), 0);
}

TEST(CommandSchema, SignatureParsing) {
    ip::CommandSchema s(7, true, 0, 0, 3);
    EXPECT_EQ(s.repeatFrom(), 3);
    s.addSignature("coid");
    // An empty string still adds a row, so the later rows keep their numbers.
    s.addSignature("");
    s.addSignature("real, int");
    s.addSignature(" int \t,  gid ");
    // The empty field between commas becomes double, while the trailing comma adds nothing; gid is
    // therefore field 2.
    s.addSignature("int,,gid,");
    ASSERT_EQ(s.signatures().size(), 5u);
    EXPECT_EQ(s.signatures()[0], Words{"coid"});
    EXPECT_TRUE(s.signatures()[1].empty());
    EXPECT_EQ(s.signatures()[2], (Words{"double", "int"}));
    EXPECT_EQ(s.signatures()[3], (Words{"int", "gid"}));
    EXPECT_EQ(s.signatures()[4], (Words{"int", "double", "gid"}));
    EXPECT_TRUE(s.commandIdPositions().count({0, 0}));
    EXPECT_TRUE(s.commandIdPositions().count({3, 1}));
    EXPECT_TRUE(s.commandIdPositions().count({4, 2}));
    EXPECT_EQ(s.commandIdPositions().size(), 3u);
    EXPECT_EQ(*s.signatureForLine(9), s.signatures()[3]);

    // A fourth argument of 2 cancels the repeat start of 1; a negative start means no repeat as
    // well.
    EXPECT_EQ(ip::CommandSchema(0, false, 0, 2, 1).repeatFrom(), ip::CommandSchema::kNoRepeat);
    EXPECT_EQ(ip::CommandSchema(0, false, 0, 0, -1).repeatFrom(), ip::CommandSchema::kNoRepeat);

    // The source is gone when the lambda returns, so the copy must own its rows and positions.
    ip::CommandSchema copy = [&] {
        ip::CommandSchema source = s;
        return ip::CommandSchema(source);
    }();
    EXPECT_EQ(copy.signatures(), s.signatures());
    EXPECT_EQ(copy.commandIdPositions(), s.commandIdPositions());
    ip::CommandSchema moved = std::move(copy);
    // The moved-from schema must be empty, not merely valid.
    EXPECT_TRUE(copy.signatures().empty());
    EXPECT_TRUE(copy.commandIdPositions().empty());
    EXPECT_EQ(moved.signatures().size(), 5u);
}
