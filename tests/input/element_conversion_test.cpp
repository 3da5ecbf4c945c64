/*
 * Checks how solid and thick-shell element data are rewritten as commands for one shape each. Some
 * tests call the shape sorting and the line writing directly on a SolidElement; others feed whole
 * lines through Converter, whose callbacks supply further input lines and collect the output. The
 * shape of the previous element passes from call to call and decides whether a new heading is due.
 * Lines that cannot be read end the program, so those run in a child process.
 */
#include "core/pool_fixture.hpp"

#include "core/messages.hpp"
#include "core/text.hpp"
#include "core/command_source.hpp"
#include "input/element_conversion.hpp"
#include "core/result_files.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

using namespace tervane;

namespace {

// Feeds data lines of one *ELEMENT_SOLID or *ELEMENT_SHELL_THICKNESS command through the
// conversion and keeps what it appends.
struct Converter {
    // Lines not yet read. The conversion takes from the same queue when an element continues on a
    // second line, so the loop in solids() never sees that line.
    std::deque<std::string> file;
    std::vector<std::string> out; // trailing blanks removed
    std::vector<std::int32_t> widths;
    // Counts every line taken, including a node line the conversion fetches itself.
    std::int32_t line_number = 0;
    // Has to outlive the single call: starting from none, the first element gets a heading, and
    // later ones get one only when the shape changes.
    SolidShape shape = SolidShape::none;

    explicit Converter(std::vector<std::string> lines) : file(lines.begin(), lines.end()) {}

    // At the end of the input it returns false and leaves the line as it was.
    bool fetch(std::string& line) {
        if (file.empty()) return false;
        line = file.front();
        file.pop_front();
        ++line_number;
        return true;
    }
    void append(std::string_view text, std::int32_t wide) {
        // Output arrives padded to the full record, 160 characters when wide and 80 otherwise.
        EXPECT_EQ(text.size(), wide ? 160u : 80u);
        out.emplace_back(text::trim_right(text));
        widths.push_back(wide);
    }
    // Runs every line; false when the file ended inside an element.
    bool solids() {
        std::string line;
        while (fetch(line)) {
            // Measured without trailing blanks, so padding alone does not make a line wide.
            const std::int32_t wide = text::trim_right(line).size() > 80 ? 1 : 0;
            if (!element_solid_line(
                    text::field(line, 160), wide, shape,
                    [this](std::string& l) { return fetch(l); },
                    [this](std::string_view t, std::int32_t w) { append(t, w); }, 1, line_number))
                return false;
        }
        return true;
    }
};

TEST(ElementConversion, ShapesFromRepeatedNodes) {
    struct Case {
        std::vector<std::int32_t> in;
        SolidShape shape;
        std::vector<std::int32_t> nodes; // the nodes the element line carries
    };
    using S = SolidShape;
    // Both ways of giving fewer than eight nodes occur: the last ones repeated, or filled up with
    // zeros. Six nodes and two zeros are also renumbered, to 2 1 4 5 3 6; if the fifth and sixth
    // are equal, the same form shrinks to the tetrahedron 2 1 4 5.
    const std::vector<Case> cases = {
        {{1, 2, 3, 4, 4, 4, 4, 4}, S::tetrahedron, {1, 2, 3, 4}},
        {{1, 2, 3, 4, 0, 0, 0, 0}, S::tetrahedron, {1, 2, 3, 4}},
        {{1, 2, 3, 4, 5, 5, 6, 6}, S::prism, {1, 2, 3, 4, 5, 6}},
        {{1, 2, 3, 4, 5, 6, 0, 0}, S::prism, {2, 1, 4, 5, 3, 6}},
        {{1, 2, 3, 4, 5, 5, 0, 0}, S::tetrahedron, {2, 1, 4, 5}},
        {{1, 2, 3, 4, 5, 6, 7, 8}, S::hexahedron, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        SolidElement e{7, 3};
        std::copy(c.in.begin(), c.in.end(), e.nodes);
        // The shape has to be known before the line is written, since it decides how many nodes
        // the line carries.
        e.shape = solid_shape_sort(e.nodes);
        EXPECT_EQ(e.shape, c.shape);
        std::string line;
        // Starts at neither 0 nor 1, so a flag left unset fails the check below.
        std::int32_t wide = -1;
        ASSERT_TRUE(solid_element_line(e, line, wide));
        // The element line read back: id, part, then the nodes of its shape.
        std::vector<std::int32_t> read;
        for (const std::string_view f : {std::string_view(line)}) {
            std::size_t p = 0;
            while (p < f.size()) {
                // After the last comma find gives npos; the minimum turns that into the end of the
                // line, and p = q + 1 then ends the loop.
                const std::size_t q = std::min(f.find(',', p), f.size());
                const std::string_view s = text::trim(f.substr(p, q - p));
                if (!s.empty()) read.push_back(std::stoi(std::string(s)));
                p = q + 1;
            }
        }
        std::vector<std::int32_t> want = {7, 3};
        want.insert(want.end(), c.nodes.begin(), c.nodes.end());
        EXPECT_EQ(read, want);
        // Ten fields take the hexahedron past 80 characters; the other shapes fit.
        EXPECT_EQ(wide, c.shape == S::hexahedron ? 1 : 0);
    }
}

TEST(ElementConversion, FieldLayoutOfTheThreeLines) {
    SolidElement tet{1, 10, {1, 2, 3, 4, 4, 4, 4, 4}, SolidShape::tetrahedron};
    std::string line;
    std::int32_t wide = 0;
    ASSERT_TRUE(solid_element_line(tet, line, wide));
    EXPECT_EQ(text::trim_right(line),
              "       1,      10,       1,       2,       3,        4"); // 54 characters
    SolidElement prism{1, 10, {1, 2, 3, 4, 5, 5, 6, 6}, SolidShape::prism};
    ASSERT_TRUE(solid_element_line(prism, line, wide));
    // Eight fields of nine columns and seven commas: 72 + 7 = 79, just within a narrow line.
    EXPECT_EQ(text::trim_right(line).size(), 79u);
    SolidElement hex{1, 10, {1, 2, 3, 4, 5, 6, 7, 8}, SolidShape::hexahedron};
    ASSERT_TRUE(solid_element_line(hex, line, wide));
    // Ten fields of nine columns and nine commas: 90 + 9 = 99, hence the wide record of 160.
    EXPECT_EQ(text::trim_right(line).size(), 99u);
    EXPECT_EQ(line.size(), 160u);

    // Ids longer than their fields widen those fields and nothing else; a line past 80
    // characters is stored wide.
    tet.id = 123456789;
    tet.nodes[0] = 2147483647;
    ASSERT_TRUE(solid_element_line(tet, line, wide));
    EXPECT_EQ(text::trim_right(line),
              "123456789,      10,2147483647,       2,       3,        4");
    EXPECT_EQ(wide, 0);
    // The smallest int is written as a difference because 2147483648 does not fit in an int.
    hex.nodes[7] = -2147483647 - 1;
    hex.id = 2000000000;
    ASSERT_TRUE(solid_element_line(hex, line, wide));
    EXPECT_EQ(text::trim_right(line).substr(0, 11), "2000000000,");
    const std::string hex_line(text::trim_right(line));
    EXPECT_EQ(hex_line.substr(hex_line.size() - 12), ",-2147483648");
    // The ten-digit id exceeds its nine columns by one and the last node, eleven characters with
    // its sign, by two: 99 + 3 = 102.
    EXPECT_EQ(hex_line.size(), 102u);
    EXPECT_EQ(wide, 1);
}

TEST(ElementConversion, MixedShapesKeepTheirOrder) {
    Converter c({"1, 10, 1, 2, 3, 4", "2, 10, 5, 6, 7, 8", "3, 10, 1, 2, 3, 4, 5, 6, 7, 8",
                 "4, 10, 1, 2, 3, 4", "5, 10, [%a], 2, 3, 4", "6, 10, 1, 2, 3, 4"});
    ASSERT_TRUE(c.solids());
    // Headings are kept whole and element lines cut to eight characters, enough to show an id that
    // ends in column 8. The hexahedron's id ends in column 9, so its piece is blank and is checked
    // separately below.
    const std::vector<std::string> heads = [&] {
        std::vector<std::string> h;
        for (const std::string& l : c.out)
            h.push_back(l[0] == '*' ? l : l.substr(0, 8));
        return h;
    }();
    // Element 5 holds an expression in place of a node, so it stays as written under
    // *ELEMENT_SOLID. Element 6 then needs a new heading, although element 4 had the same shape.
    EXPECT_EQ(heads,
              (std::vector<std::string>{"*ELEMENT_LTET", "       1", "       2", "*ELEMENT_LHEX",
                                        "        ", "*ELEMENT_LTET", "       4", "*ELEMENT_SOLID",
                                        "5, 10, [", "*ELEMENT_LTET", "       6"}));
    EXPECT_EQ(c.out[4].substr(0, 10), "        3,");
}

TEST(ElementConversion, FixedFormatAndTwoLineElements) {
    // Fixed columns; the first element gives its nodes on the next line, which counts as a
    // line of the file.
    Converter c(
        {"       1      10", "       1       2       3       4       5       6       7       8",
         "       2      10       1       2       3       4       4       4       4       4"});
    ASSERT_TRUE(c.solids());
    ASSERT_EQ(c.out.size(), 4u);
    EXPECT_EQ(c.out[0], "*ELEMENT_LHEX");
    EXPECT_EQ(c.out[1].substr(0, 30), "        1,       10,        1,");
    EXPECT_EQ(c.out[2], "*ELEMENT_LTET");
    // Two elements from three lines.
    EXPECT_EQ(c.line_number, 3);

    // The file ends where the second line should be: the element is dropped.
    Converter cut({"1, 10, 0, 0, 0, 0, 0, 0, 0, 0"});
    // Eight zero nodes also announce a node line. When fetch has none, the failure comes back
    // through solids().
    EXPECT_FALSE(cut.solids());
    EXPECT_TRUE(cut.out.empty());
}

TEST(ElementConversion, ThickShellsKeepTheFirstLineOfEachElement) {
    std::deque<std::string> file = {"   1   5   1   2   3   4", "   0.5 0.5 0.5 0.5",
                                    "   2   5   3   4   5   6", "   0.6 0.6 0.6 0.6"};
    std::vector<std::string> out;
    auto fetch = [&](std::string& l) {
        if (file.empty()) return false;
        l = file.front();
        file.pop_front();
        return true;
    };
    auto append = [&](std::string_view t, std::int32_t w) {
        EXPECT_EQ(w, 0);
        out.emplace_back(text::trim_right(t));
    };
    std::string line;
    // Each call takes the thickness line itself through fetch, so the loop meets only the first
    // line of each element.
    while (fetch(line))
        ASSERT_TRUE(element_shell_thickness_line(line, fetch, append));
    // The lines keep their text and columns, and no heading is added.
    EXPECT_EQ(out,
              (std::vector<std::string>{"   1   5   1   2   3   4", "   2   5   3   4   5   6"}));
    std::string last = "   3   5   1   2   3   4";
    // The queue is empty by now, so the thickness line is missing and the call fails.
    EXPECT_FALSE(element_shell_thickness_line(last, fetch, append));
}

class ElementConversionDeath : public pooltest::PoolFixture {};

TEST_F(ElementConversionDeath, UnreadableLinesStopWithMessage212) {
    // Done before the child processes start, so that each inherits the file name its message must
    // show.
    result_file_names();
    input_file_add("mesh.k");
    // A letter for a node, a real number in a fixed column, and a line that ends after the part.
    for (const char* bad : {"1, 10, a, 2, 3, 4", "       1      10       1     2.5       3       4",
                            "1, 10"}) {
        EXPECT_EXIT(
            {
                pooltest::stdout_to_stderr();
                Converter c({bad});
                c.solids();
            },
            ::testing::ExitedWithCode(1),
            "Error in command \\*ELEMENT_SOLID at line 1 in file mesh.k\n Can not read input")
            << bad;
    }
}

// An id beyond the 4-byte range names its field (on the first line or on the node line of a
// two-line element) and the largest id accepted, under the line with a caret at the value.
TEST_F(ElementConversionDeath, IdsBeyondTheRangeNameTheFieldAndTheLargestId) {
    result_file_names();
    input_file_add("mesh.k");
    struct Case {
        std::vector<std::string> lines;
        const char* shown;
    };
    // The message shows the line after one blank, so the caret has one blank more than the value's
    // offset. In the second case five pieces of three characters give 15 + 1 = 16; in the third,
    // 15 + 4 + 1 = 20. The field name counts nodes, so the sixth value of a one-line element is
    // N4.
    const Case cases[] = {
        {{"3000000000, 1, 1, 2, 3, 4"}, "3000000000, 1, 1, 2, 3, 4\n \\^\n element ID:"},
        {{"1, 1, 1, 2, 3, 99999999999"}, "1, 1, 1, 2, 3, 99999999999\n {16}\\^\n N4:"},
        {{"1, 1, 0, 0, 0, 0, 0, 0, 0, 0", "5, 6, 7, 8, 9, 10, -2147483649"},
         "5, 6, 7, 8, 9, 10, -2147483649\n {20}\\^\n N7:"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                pooltest::stdout_to_stderr();
                Converter conv(c.lines);
                conv.solids();
            },
            ::testing::ExitedWithCode(1),
            std::string("Can not read input\n ") + c.shown +
                " the largest id accepted is 2147483647")
            << c.lines.back();
    }
}

} // namespace
