/*
 * Pins down the string rules the parser applies to single lines and to lists of lines: entity
 * names and codes, trimming, comments, defaults, directive case and the search for lines with
 * content. The helpers are called directly on literals, with no parser or shared state.
 */
#include "input_parser/text_helpers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ip = tervane::input_parser;

TEST(TextHelpers, EntityTypes) {
    EXPECT_EQ(ip::entityTypeTable().size(), 20u);
    struct Case {
        const char* text;
        int code;
        bool found;
    };
    const Case cases[] = {{"ns", 1, true},    {"Ns", 1, true}, {"NS", 1, true}, {"0", 0, true},
                          {"n", 0, true},     {"P", 6, true},  {"PS", 7, true}, {"path", -11, true},
                          {"all", 100, true}, {"X", 0, false}, {"", 0, false},  {"N S", 0, false}};
    // The code is compared for known names only; the 0 in the failing rows is a filler, since 0 is
    // also the valid code of N.
    for (const Case& c : cases) {
        const auto [code, found] = ip::parseEntityType(c.text);
        EXPECT_EQ(found, c.found) << c.text;
        if (c.found) {
            EXPECT_EQ(code, c.code) << c.text;
        }
    }
    // Numbers of the classic reader name the same entities; others stay as given.
    EXPECT_EQ(ip::entityTypeNameOfCode("6"), "P");
    EXPECT_EQ(ip::entityTypeNameOfCode("4"), "E");
    EXPECT_EQ(ip::entityTypeNameOfCode("-11"), "PATH");
    EXPECT_EQ(ip::entityTypeNameOfCode("0"), "0");
    EXPECT_EQ(ip::entityTypeNameOfCode("12"), "12");
    EXPECT_EQ(ip::entityTypeNameOfCode("6x"), "6x");
    EXPECT_EQ(ip::entityTypeNameOfCode("-"), "-");
}

TEST(TextHelpers, LineHelpers) {
    EXPECT_EQ(ip::trim(" \t a b \r\n"), "a b");
    EXPECT_EQ(ip::trimLeft("  a "), "a ");
    EXPECT_EQ(ip::trimRight("  a "), "  a");
    // The first # ends the line even inside quotes, and the leading blanks stay.
    EXPECT_EQ(ip::stripComment("  1, \"a#b\" # c"), "  1, \"a");
    // The default replaces a blank line only; a line with nothing but a comment gives an empty
    // string.
    EXPECT_EQ(ip::lineOrDefault("   ", "0"), "0");
    EXPECT_EQ(ip::lineOrDefault("   ", ""), "");
    EXPECT_EQ(ip::lineOrDefault("# only", "0"), "");
    EXPECT_EQ(ip::lineOrDefault("1 # c", "default"), "1");
    std::string directive = "~IF\t%A > 1";
    // A space ends the first word but a tab does not, so %A is lowered as well.
    ip::lowerFirstWord(directive);
    EXPECT_EQ(directive, "~if\t%a > 1");
    directive = "~REPEAT 3";
    ip::lowerFirstWord(directive);
    EXPECT_EQ(directive, "~repeat 3");
    EXPECT_EQ(ip::firstChar(""), 0u);
    EXPECT_EQ(ip::lastChar("ab"), static_cast<unsigned>('b'));

    const std::vector<std::string> lines = {"content", "{", "inside", "}", "", "# c", "after"};
    EXPECT_EQ(ip::lastContentLine(lines, 4), 0u);
    EXPECT_EQ(ip::lastContentLine(lines, 7), 6u);
    EXPECT_EQ(ip::lastContentLine(lines, -1), 0u);

    const std::vector<std::string> next = {"", "  # c", "*NODE", "~END_SCOPE", "$ x", "1"};
    // Blank and # lines are skipped, so the search from 0 reaches *NODE. A start past the end, as
    // 6 is, closes nothing.
    EXPECT_TRUE(ip::directiveClosesCommand(next, 0));
    EXPECT_TRUE(ip::directiveClosesCommand(next, 3));
    EXPECT_FALSE(ip::directiveClosesCommand(next, 4));
    EXPECT_FALSE(ip::directiveClosesCommand(next, 6));
}
