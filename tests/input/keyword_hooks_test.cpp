/*
 * Tests the hooks that treat the data of single keywords: table labels, curve units, function
 * operands, text expansion, debug output and the node order of mirrored solids. Several hooks
 * append to shared pools, which the tests read back by position, so a second call in one test adds
 * to the first. Others depend on global switches and counters that must be set before the call.
 * Hooks that end the run are called in a child process.
 */
#include "functions/function_fixture.hpp"

#include "core/io_units.hpp"
#include "core/named_arrays.hpp"
#include "core/text.hpp"
#include "core/unit_tags.hpp"
#include "core/units.hpp"
#include "core/command_source.hpp"
#include "input/keyword_hooks.hpp"
#include "functions/inline_expressions.hpp"
#include "support/run_program.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using namespace tervane;

namespace {

class KeywordHooks : public modeltest::FunctionFixture {
  protected:
    // Must come before the hooks that write to the echo. A failed ASSERT leaves only this helper,
    // not the test that called it.
    void echo_open() {
        echo_enabled = 1;
        ASSERT_TRUE(
            io::unit_open(kEchoUnit, dir_.string() + "/tervane.info", io::OpenMode::Replace));
    }
    std::string echo() {
        // Text still in the unit's buffer would be missing from the file read next.
        io::unit_flush(kEchoUnit);
        return tervane::testing::slurp(dir_.string() + "/tervane.info");
    }
    static std::vector<std::string> labels() {
        std::vector<std::string> out;
        // The labels lie end to end in pieces of 20 characters, and positions in the pool count
        // from 1, hence k + j + 1. A last piece shorter than 20 would be left out.
        const std::int64_t n = used_length(sub(ip_ckey, hook_kw::table));
        for (std::int64_t k = 0; k + 20 <= n; k += 20) {
            std::string s(20, ' ');
            for (std::int64_t j = 0; j < 20; ++j)
                s[static_cast<std::size_t>(j)] = at(sub(ip_ckey, hook_kw::table), k + j + 1);
            out.push_back(s);
        }
        return out;
    }
};

TEST_F(KeywordHooks, TableLabelsAreCollectedAndBlankedOut) {
    std::string line = "\"time\", \"force\",\"a label longer than twenty\"";
    table_line_labels(line);
    std::vector<std::string> l = labels();
    // A line adds 16 labels however many it holds: here three pieces, of which the third is blank,
    // and 13 blank ones.
    ASSERT_EQ(l.size(), 16u);
    EXPECT_EQ(l[0], text::field("time", 20));
    EXPECT_EQ(l[1], text::field("force", 20));
    // Only 19 characters after the opening quote fit in the piece: no closing quote, no label.
    EXPECT_EQ(l[2], std::string(20, ' '));
    EXPECT_EQ(l[15], std::string(20, ' '));
    // Labels and their quotes become blanks while the commas stay, so the columns keep their
    // places. The eight blanks replace the space and the seven characters of \"force\".
    EXPECT_EQ(text::trim(line), ",        ,");
    EXPECT_EQ(line.size(), 160u);

    // Numbers stay; a label piece among them still counts as a column.
    std::string row = "1.5, \"x\", 2.5";
    table_line_labels(row);
    // The pool grows by another 16 labels. The second column of the second line is therefore at
    // index 16 + 1 = 17.
    EXPECT_EQ(labels().size(), 32u);
    EXPECT_EQ(labels()[17], text::field("x", 20));
    EXPECT_EQ(text::trim_right(row), "1.5,    , 2.5");
}

TEST_F(KeywordHooks, CurveDataConvertByTheirQuantities) {
    current_unit_system = 1; // SI model
    unit_systems_init();
    // Positions 4 and 5 hold the quantities of the curve's columns 1 and 2. A quantity of 0 is
    // accepted and leaves the value unconverted, as y shows.
    curve_quantity_capture(4, quantity_id("TIME"));
    curve_quantity_capture(5, 0);
    double t = 2.0, y = 3.0;
    curve_value_convert(t, 1, 2, 1, 0); // source MMTONS: time in seconds too
    curve_value_convert(y, 2, 2, 1, 0);
    EXPECT_DOUBLE_EQ(t, 2.0);
    EXPECT_DOUBLE_EQ(y, 3.0);
    curve_quantity_capture(4, quantity_id("LENGTH"));
    double x = 250.0;
    curve_value_convert(x, 1, 2, 1, 0);
    // The new quantity replaces TIME for column 1, so 250 mm becomes 0.25 m.
    EXPECT_DOUBLE_EQ(x, 0.25);

    // The same system needs no quantities; nothing is converted.
    curve_quantities_reset();
    // Source and model system are both 1. With differing systems, missing quantities would end the
    // run.
    double same = 7.0;
    curve_value_convert(same, 1, 1, 1, 0);
    EXPECT_EQ(same, 7.0);
}

TEST_F(KeywordHooks, FunctionOperandBlock) {
    const std::int32_t p = define("h", {4.0});
    // A unit factor for h alone, so its 4.0 must enter the block as 2.0 while k keeps 3.0.
    at(ip_parm_unit_sf, p) = 0.5;
    define("k", {3.0});
    const std::string text = "2.5*%k + %h";
    function_operand_block(text, 80, 0, 1, 0);
    // A function takes 100 reals: 99 places for operands and a last one that tells whether a
    // scaled parameter occurs.
    ASSERT_EQ(used_length(sub(ip_rkey, hook_kw::function)), 100);
    std::vector<double> block;
    for (std::int64_t k = 1; k <= 100; ++k)
        block.push_back(at(sub(ip_rkey, hook_kw::function), k));
    std::vector<double> operands;
    // Zeros are skipped so that only the order of the operands counts, not their exact places. An
    // operand equal to 0 would be lost here, so the test uses none.
    for (std::size_t k = 0; k < 99; ++k)
        if (block[k] != 0.0) operands.push_back(block[k]);
    EXPECT_EQ(operands, (std::vector<double>{2.5, 3.0, 2.0})); // h scaled by 0.5
    EXPECT_EQ(block[99], 1.0);

    // Without a scaled parameter the last real stays 0.
    function_operand_block("1 + %k", 80, 0, 2, 0);
    // The second function's block follows at 101 to 200, so its last real is number 200.
    EXPECT_EQ(at(sub(ip_rkey, hook_kw::function), 200), 0.0);
}

TEST_F(KeywordHooks, TextExpansionBySetPartAndOutputUser) {
    define("pid", {12.0});
    // A global switch; it is set back to 0 at the end so that expansion does not stay on.
    inline_expansion_switch = 1;
    std::string set_part = text::field("%pid, 3", 80);
    text_field_expand(hook_kw::set_part, set_part);
    EXPECT_EQ(text::trim(set_part).substr(0, 2), "12");
    std::string user = text::field("v[%pid+1]", 80);
    text_field_expand(hook_kw::output_user, user);
    // The bracket is evaluated, 12 + 1 = 13, and the result stands apart from the text before it.
    EXPECT_EQ(text::trim(user), "v 13");
    std::string other = text::field("[%pid]", 80);
    text_field_expand(hook_kw::table, other);
    // Even with the switch on, the text of this keyword stays as it is.
    EXPECT_EQ(text::trim(other), "[%pid]");
    inline_expansion_switch = 0;
}

TEST_F(KeywordHooks, DebugBlocksInTheEcho) {
    echo_open();
    input_file_add("deck.k");
    define("a", {5.0});
    inline_expansion_switch = 1;
    // Six counters are set, but the block prints only the first three.
    repeat_cycle_counters = {2, 1, 0, 0, 0, 0};
    IncludeView inc;
    inc.offsets = {1000, 2000, 3000, 4000, 5000};
    inc.x0 = {1.0, 0.0, 0.0};
    std::string text = text::field("a is [%a]", 80);
    output_debug_block(hook_kw::output_debug, text, 0, 1, 12, inc);
    std::string second = text::field("again", 80);
    output_debug_block(hook_kw::output_debug, second, 1, 1, 20, IncludeView{});
    inline_expansion_switch = 0;

    const std::string e = echo();
    const std::string first_block =
        "[ OUTPUT DEBUG ]\n"
        "\n"
        "  DEBUG MESSAGE               \"a is 5\"\n"
        "  File name                   deck.k\n"
        "  Line number                 11\n"
        "  Repeat cycle r1             2\n"
        "  Repeat cycle r2             1\n"
        "  Repeat cycle r3             0\n"
        "  nid_offset                  1000\n"
        "  eid_offset                  2000\n"
        "  pid_offset                  3000\n"
        "  mid_offset                  4000\n"
        "  gid_offset                  5000\n"
        "  x0(:)                       0.100E+01  0.000E+00  0.000E+00\n"
        "  A(1,:)                      0.100E+01  0.000E+00  0.000E+00\n"
        "  A(2,:)                      0.000E+00  0.100E+01  0.000E+00\n"
        "  A(3,:)                      0.000E+00  0.000E+00  0.100E+01\n"
        "\n";
    // Only the beginning is compared, because the second block follows in the same file.
    EXPECT_EQ(e.substr(0, first_block.size()), first_block);
    // The title comes once; the second block has its own message and no offsets.
    EXPECT_EQ(e.find("[ OUTPUT DEBUG ]", 1), std::string::npos);
    EXPECT_NE(e.find("  DEBUG MESSAGE               \"again\"\n"), std::string::npos);
    EXPECT_NE(e.find("  Line number                 19\n"), std::string::npos);
    // The expansion also changes the caller's string, which keeps its 80 characters.
    EXPECT_EQ(text, text::field("a is 5", 80));
}

TEST_F(KeywordHooks, MirroredSolidsKeepTheirOrientation) {
    // Signed volume of the corner at node 1 spanned by its three edges of the shape.
    using P = std::array<double, 3>;
    // The determinant of three edge vectors. It is positive when they form a right-handed set, and
    // mirroring one axis reverses its sign.
    auto det = [](const P& a, const P& b, const P& c) {
        return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
               a[2] * (b[0] * c[1] - b[1] * c[0]);
    };
    auto minus = [](const P& a, const P& b) { return P{a[0] - b[0], a[1] - b[1], a[2] - b[2]}; };
    auto orientation = [&](std::int32_t keyword, const std::vector<P>& x, const std::int32_t* n) {
        auto X = [&](std::int32_t id) { return x[static_cast<std::size_t>(id - 1)]; };
        switch (keyword) {
        case hook_kw::element_ltet: // base 1 2 3, apex 4
            return det(minus(X(n[1]), X(n[0])), minus(X(n[2]), X(n[0])), minus(X(n[3]), X(n[0])));
        case hook_kw::element_lprism: // triangles 1 2 3 and 4 5 6, or the hexahedron form
            // A nonzero seventh node means the prism is given in hexahedron form, so its edges are
            // taken as for a hexahedron, below.
            if (n[6] != 0) break;
            return det(minus(X(n[1]), X(n[0])), minus(X(n[2]), X(n[0])), minus(X(n[3]), X(n[0])));
        default:
            break;
        }
        // Quadrilaterals 1 2 3 4 and 5 6 7 8.
        return det(minus(X(n[1]), X(n[0])), minus(X(n[3]), X(n[0])), minus(X(n[4]), X(n[0])));
    };
    // In both shapes the three edges at node 1 are the unit axes, so each starting determinant is
    // 1.
    const std::vector<P> cube = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                 {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    const std::vector<P> wedge = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
    struct Case {
        std::int32_t keyword;
        const std::vector<P>* x;
        std::array<std::int32_t, 8> nodes;
    };
    const std::vector<Case> cases = {
        {hook_kw::element_lhex, &cube, {1, 2, 3, 4, 5, 6, 7, 8}},
        {hook_kw::element_lprism, &wedge, {1, 2, 3, 4, 5, 6, 0, 0}},
        {hook_kw::element_lprism, &wedge, {1, 2, 3, 3, 4, 5, 6, 6}}, // hexahedron form
        {hook_kw::element_ltet, &wedge, {1, 2, 3, 4}},
    };
    for (const P mirror : {P{1, 1, -1}, P{-1, 1, 1}}) {
        for (const Case& c : cases) {
            std::vector<P> mirrored = *c.x;
            for (P& p : mirrored)
                for (int k = 0; k < 3; ++k)
                    p[static_cast<std::size_t>(k)] *= mirror[static_cast<std::size_t>(k)];
            // A copy, because the hook reorders in place and the same case is used again for the
            // second mirror.
            std::array<std::int32_t, 8> n = c.nodes;
            const double before = orientation(c.keyword, *c.x, n.data());
            ASSERT_GT(before, 0.0);
            // The old order on mirrored points must come out negative, otherwise the check after
            // the reordering would prove nothing. The coordinates stay mirrored; only the node
            // order may restore the sign.
            EXPECT_LT(orientation(c.keyword, mirrored, n.data()), 0.0);
            solid_mirror_reorder(c.keyword, n.data());
            EXPECT_GT(orientation(c.keyword, mirrored, n.data()), 0.0) << c.keyword;
        }
    }
    std::array<std::int32_t, 8> shell = {1, 2, 3, 4, 0, 0, 0, 0};
    // For a keyword that is not one of the solids the nodes stay as they are.
    solid_mirror_reorder(26, shell.data());
    EXPECT_EQ(shell, (std::array<std::int32_t, 8>{1, 2, 3, 4, 0, 0, 0, 0}));
}

using KeywordHooksDeath = KeywordHooks;

TEST_F(KeywordHooksDeath, HooksThatStopTheRun) {
    input_file_add("deck.k");
    command_position_add(hook_kw::contact, 1, 5);
    command_position_add(hook_kw::curve, 1, 9);
    command_position_add(hook_kw::function, 1, 30);
    // Output is redirected before the body runs, since a death test matches standard error only. A
    // body that returns makes the test fail, as the child was expected to exit.
    auto run = [](auto body) {
        pooltest::stdout_to_stderr();
        body();
    };
    EXPECT_EXIT(run([] { contact_header_check("1, 2, 3, 4", 1, 0); }), ::testing::ExitedWithCode(1),
                "Missing contact command ID or missing entity type");
    // Called in the test process itself, so a stop here would end the whole program.
    contact_header_check("  1, 2, 3  ", 1, 0); // two commas pass
    // The systems differ and no quantity has been captured in this test, so the value cannot be
    // converted. The unit system is set in the child and does not reach the parent.
    EXPECT_EXIT(run([] {
                    current_unit_system = 1;
                    double v = 1.0;
                    curve_value_convert(v, 1, 2, 1, 0);
                }),
                ::testing::ExitedWithCode(1),
                "Unit system conversion requires data type information");
    EXPECT_EXIT(run([] { function_operand_block("x > 1", 80, 0, 1, 0); }),
                ::testing::ExitedWithCode(1), "Invalid expression");
    EXPECT_EXIT(run([] {
                    std::string t = text::field("stop [1+1]", 80);
                    inline_expansion_switch = 1;
                    output_debug_block(hook_kw::output_error, t, 0, 1, 7, IncludeView{});
                }),
                ::testing::ExitedWithCode(1),
                " Error termination:\n  File name  deck.k +\n  Line ID    6 +\n"
                "  Message    stop 2 +\n\n$");
}

} // namespace
