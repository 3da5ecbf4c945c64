/*
 * Checks how data lines are brought to the form the number reader takes: words become numeric
 * codes, comments go, and quoted text and expressions are protected. Replacement never moves a
 * column, so a mask with one entry per column can describe the line before and after. Every
 * normalised line is 160 characters wide. Keyword lines take a simpler path that only changes
 * letter case.
 */
#include "core/text.hpp"
#include "input/data_lines.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace tervane;

namespace {

// Checks the full width first, since trimming the trailing blanks for the comparison would hide a
// line of the wrong length.
std::string normalised(const std::string& in) {
    std::string line = in;
    data_line_normalise(line);
    EXPECT_EQ(line.size(), 160u) << in;
    return std::string(text::trim_right(line));
}

TEST(DataLines, WordsBecomeCodesInTheirOwnColumns) {
    struct Case {
        const char* in;
        const char* want;
    };
    // A code is padded with blanks to the width of its word, so xyz becomes two blanks and a 7.
    // Letter groups are also replaced inside longer words, as ALL in BALL gives B100, but TNT is
    // not when another letter follows it.
    const Case cases[] = {
        {"1, x, ns", "1, 1, 1"},
        {"xyz, zx, RZ", "  7,  6, 6"},
        {"%name, [2*n], fcn(3)", "%name, [2*n], fcn(3)"},
        {"\"a title with x\"", "\"a title with x\""},
        {"x, \"TNT charge\"", "1, \"-2  charge\""},
        {"x, \"tnt charge\"", "1, \"tnt charge\""},
        {"\"TNT\"", "\"TNT\""},
        {"TNT, 5", "-2 , 5"},
        {"%TNT, 5", "%TNT, 5"},
        {"TNTX, 5", "TNTX, 5"},
        {"TNTX, TNT", "TNTX, TNT"},
        {"1.0e-3, a", "1.0E-3, 0"},
        {"SPHERE", " -9ERE"},
        {"BALL, maxy", "B100, MA 4"},
        {"1, MMTONS", "1,  2"},
        {"~CONVERT_FROM MMTONS", "~CONVERT_FROM MMTONS"},
        {"1, 2 # a note", "1, 2"},
        {"\"a # b\", x", "\"a # b\", 1"},
        {"1.5, -2, +3e+4", "1.5, -2, +3e+4"},
        {"all, path, cfd, p, ps, le", "100, -11 , -10, 6, 7 , 10"},
        {"n, e, g, v, q", "0, 4, 9, 1, Q"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(normalised(c.in), c.want) << c.in;
}

// The columns whose letters became codes are marked; digits, exponents, protected text and
// unknown letters are not.
TEST(DataLines, CodedColumnsAreMarked) {
    const struct {
        const char* in;
        const char* marked; // '1' under a coded column
    } cases[] = {
        {"P, 2, 0, 0, -10", "1"},
        {"1.0e-3, xy, \"x\", %xy", "        11"},
        {"TNT, Q", "111"},
        {"1, MMTONS", "   111111"},
        {"\"x\"", ""},
    };
    for (const auto& c : cases) {
        std::string line = c.in;
        LineMask coded;
        // Filled with a nonzero value so that a column the call fails to set would show up as
        // marked.
        coded.fill(7);
        data_line_normalise(line, &coded);
        std::string marks;
        // The mask covers the whole replaced word, not just the digits of its code: MMTONS marks
        // six columns although its code is a single 2.
        for (std::int32_t m : coded)
            marks += m != 0 ? '1' : ' ';
        EXPECT_EQ(std::string(text::trim_right(marks)), c.marked) << c.in;
    }
}

TEST(DataLines, QuotedTitleAndProtectedColumns) {
    std::string line = "  \"Plate [%t]\"  # comment";
    std::int32_t flag = 0;
    std::string title;
    LineMask mask;
    line_quoted_title(line, flag, title, mask);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(text::trim_right(title), "Plate [%t]");
    EXPECT_EQ(text::trim_right(line), "  \"Plate [%t]\"");
    // The quotes themselves are protected too: they stand in columns 2 and 13, counted from zero.
    for (int c = 0; c < 160; ++c)
        EXPECT_EQ(mask[c], c >= 2 && c <= 13 ? 1 : 0) << c;

    // Two quoted texts are no title; an unpaired quote protects the rest of the line.
    line = "\"a\", \"b\"";
    line_quoted_title(line, flag, title, mask);
    EXPECT_EQ(flag, 0);
    // With no closing quote the # is ordinary text, and protection runs from the quote in column 3
    // to the last column.
    line = "x, \"open # not a comment";
    line_quoted_title(line, flag, title, mask);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(text::trim_right(line), "x, \"open # not a comment");
    EXPECT_EQ(mask[0], 0);
    EXPECT_EQ(mask[3], 1);
    EXPECT_EQ(mask[159], 1);

    // Expressions run to the first "]" or to a "," outside parentheses (so "[b,c]" ends at its
    // comma); fcn and fld are protected.
    line = "%a, [b,c], max(%x,2), y, fld";
    line_quoted_title(line, flag, title, mask);
    // The comma that ends an expression is marked with it, as in column 2. In max(%x,2) protection
    // starts at the % in column 15, passes the comma inside the parentheses and ends with the one
    // in column 20.
    const std::string want = "1110111000000001111110000111";
    for (std::size_t c = 0; c < want.size(); ++c)
        EXPECT_EQ(mask[c], want[c] - '0') << c;
}

TEST(DataLines, KeywordLinesAreOnlyUpperCased) {
    // On a data line ns and xyz would turn into 1 and 7; here they must stay words.
    std::string line = "*mat_jc_x, ns, xyz";
    keyword_line_normalise(line);
    EXPECT_EQ(text::trim_right(line), "*MAT_JC_X, NS, XYZ");
}

} // namespace
