// Directive blocks in whole decks: scope, secret and conceal blocks, if chains, repeat loops
// and convert blocks, and where their messages are reported.

#include "deck_support.hpp"

#include "input_parser/generic_command.hpp"
#include "input_parser/transform_matrix.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ip = tervane::input_parser;
using namespace parsertest;
using tervane::testing::TempDir;

namespace {

// The texts of the OUTPUT_DEBUG instances, in order.
std::vector<std::string> debug_texts(const ip::InputParser& parser) {
    std::vector<std::string> out;
    if (const auto* g = find<ip::Generic>(parser, "OUTPUT_DEBUG"))
        for (std::size_t k = 0; k < g->instanceCount(); ++k)
            out.push_back(
                ip::Command::unquote(std::get<std::string>(g->instance(k).rows.at(0).at(0))));
    return out;
}

struct Deck {
    TempDir dir;
    ip::InputParser parser{2, 0, 1000};
    Read r;
    std::string file;
    explicit Deck(const std::string& text) {
        file = (dir.path() / "d.k").string();
        write(dir.path() / "d.k", text);
    }
    Deck& run() {
        r = read(parser, file);
        return *this;
    }
};

} // namespace

TEST(BlockStatements, SecretConcealAndScopeBlocksAcrossIncludes) {
    Deck d("*TIME\n1\n~secret\n*INCLUDE\ninner.k\n*OUTPUT_DEBUG\n\"x\"\n~end_secret\n"
           "*PART\n1, 1\n~end_secret\n~secret\n~end_secret\n~Begin_Scope\n~begin_scope x\n"
           "*PARAMETER\na = 2\n~end_scope\n*PARAMETER\nb = 3\n");
    write(d.dir.path() / "inner.k", "*SET_NODE\n1\n2\n~end_conceal\n~conceal\n*TABLE\n1, 1\n");
    d.run();
    const std::string inner = (d.dir.path() / "inner.k").string();
    // The included file's open conceal block ends with that file; its stray end is its own.
    EXPECT_EQ(d.r.err, message("Error", 4, inner, "Unexpected end_conceal") + "Error in file " +
                           inner + "\nUnmatched conceal block\n\n" +
                           message("Error", 11, d.file, "Unexpected end_secret"));
    // The flags are those of the block that created the command.
    EXPECT_EQ(find(d.parser, "TIME")->secret(), 0);
    EXPECT_EQ(find(d.parser, "SET_NODE")->secret(), 1);
    EXPECT_EQ(find(d.parser, "TABLE")->secret(), 1);
    EXPECT_EQ(find(d.parser, "TABLE")->conceal(), 1);
    EXPECT_EQ(find(d.parser, "OUTPUT_DEBUG")->secret(), 1);
    EXPECT_EQ(find(d.parser, "PART")->secret(), 0);
    EXPECT_EQ(find(d.parser, "OUTPUT_DEBUG")->conceal(), 0);
    // a lives in the file's scope, b in the default one; the file's end closed its scope.
    ip::ExpressionEngine& e = d.parser.engine();
    EXPECT_EQ(e.scope(), "");
    EXPECT_FALSE(e.hasScalar("p_a"));
    EXPECT_TRUE(e.hasScalar("p_b"));
    e.setScope(d.file);
    EXPECT_DOUBLE_EQ(e.getScalar("p_a"), 2.0);
}

TEST(BlockStatements, UnmatchedBlocksReportOnlyTheFirstKindAndCloseAll) {
    Deck d("~begin_scope\n~secret\n~if 1\n*TIME\n1\n");
    d.run();
    EXPECT_EQ(d.r.err, "Error in file " + d.file + "\nUnmatched if/else statement\n\n");
    Deck e("~secret\n~begin_scope\n*TIME\n1\n");
    e.run();
    EXPECT_EQ(e.r.err, "Error in file " + e.file + "\nUnmatched scope block\n\n");
    EXPECT_EQ(e.parser.blocks().secretDepth(), 0u);
    EXPECT_EQ(e.parser.blocks().scopeDepth(), 0u);
}

TEST(BlockStatements, IfChains) {
    Deck d("~if 0\n*NOT_A_KEYWORD\n~secret\n~end_secret\n~end_if\n"
           "*OUTPUT_DEBUG\n~if 0\n\"a\"\n~else\n\"b\"\n~end_if\n"
           "~if 1\n\"c\"\n~elif [%none]\n\"d\"\n~else\n\"e\"\n~end_if\n"
           "~if 0\n~if [%none]\n\"f\"\n~else\n\"g\"\n~end_if\n~elif 1 && 2 => 2\n\"h\"\n~end_if\n"
           "~if 0 || 3 =< 2\n\"i\"\n~else_if 2 > 1\n\"j\"\n~else\n\"k\"\n~else\n\"l\"\n~end_if\n"
           "~if\t0\n\"m\"\n~end_if\n");
    d.run();
    // The tab keeps "~if\t0" from being a directive word, so "~end_if" has no chain.
    EXPECT_EQ(d.r.err, message("Error", 39, d.file, "Unexpected end_if"));
    EXPECT_EQ(debug_texts(d.parser), (std::vector<std::string>{"b", "c", "h", "j", "m"}));
}

TEST(BlockStatements, ConditionsThatFailAndStrayDirectives) {
    Deck d("~if [%none\n*TIME\n1\n~end_if\n~else\n~elif 1\n");
    d.run();
    const std::string file = d.file;
    // A dropped ~if pushes nothing; its ~end_if then has no chain.
    EXPECT_NE(d.r.err.find(message("Error", 4, file, "Unexpected end_if") +
                           message("Error", 5, file, "Unexpected else") +
                           message("Error", 6, file, "Unexpected else_if")),
              std::string::npos)
        << d.r.err;
    EXPECT_EQ(d.r.err.rfind("Error at line 1 in file " + file + "\nFailed to compile", 0), 0u);
    EXPECT_NE(find(d.parser, "TIME"), nullptr);
}

TEST(BlockStatements, RepeatLoopsCountTheirPasses) {
    Deck d("*PARAMETER\ns = 0\n~repeat 3\ns = %s*10 + r1\n~end_repeat\n"
           "*OUTPUT_DEBUG\n~repeat 2.9\n\"r1 of r3.k\"\n~repeat [%s/123+1]\n\"r1-r2\"\n"
           "~end_repeat\n~end_repeat\n~repeat 2\n\"again r1\"\n~end_repeat\n"
           "~repeat 0\n\"never\"\n~repeat 5\n\"nor\"\n~end_repeat\n~end_repeat\n"
           "~repeat -4\n\"no\"\n~end_repeat\n\"after\"\n");
    d.run();
    EXPECT_EQ(d.r.err, "");
    EXPECT_DOUBLE_EQ(d.parser.engine().getScalar("p_s"), 123.0);
    // A word without a counter stays as written; an inner loop counts again on every pass.
    EXPECT_EQ(debug_texts(d.parser),
              (std::vector<std::string>{"1 of r3.k", "1-1", "1-2", "2 of r3.k", "2-1", "2-2",
                                        "again 1", "again 2", "after"}));
    EXPECT_TRUE(d.parser.loopVariables().empty());
}

TEST(BlockStatements, RepeatErrors) {
    Deck d("*OUTPUT_DEBUG\n~repeat 200000\n\"once\"\n~end_repeat\n~repeat\n"
           "~begin_scope\n~repeat 2\n~end_scope\n\"lost\"\n~end_repeat\n\"last\"\n~repeat 1\n");
    d.run();
    const std::string f = d.file;
    EXPECT_EQ(d.r.err, message("Error", 2, f, "Repeat count out of range") +
                           message("Error", 4, f, "Unexpected end_repeat") +
                           message("Error", 5, f, "Empty expression") +
                           message("Error", 10, f, "Variable not found: r1") + "Error in file " +
                           f + "\nUnmatched repeat loop\n\n");
    EXPECT_EQ(debug_texts(d.parser), (std::vector<std::string>{"once", "lost", "last"}));
    EXPECT_TRUE(d.parser.loopVariables().empty());
}

TEST(BlockStatements, LoopCountersNumberThroughIncludedFiles) {
    Deck d("~repeat 2\n*INCLUDE\ninner.k\n~end_repeat\n*TIME\n1\n");
    write(d.dir.path() / "inner.k", "*OUTPUT_DEBUG\n~repeat 1\n\"r1 r2\"\n~end_repeat\n");
    d.run();
    EXPECT_EQ(d.r.err, "");
    EXPECT_EQ(debug_texts(d.parser), (std::vector<std::string>{"1 1", "2 1"}));
}

namespace {

double node_x(const ip::Command* c) {
    const std::vector<ip::Vec3> p = ip::transformPoints(c->includeContext().transform, {{1, 0, 0}});
    return p.at(0)[0];
}

} // namespace

TEST(BlockStatements, ConvertBlocksScaleEveryLengthOnce) {
    // In a model in millimetres, a block in metres multiplies lengths by 1000, whether its
    // lines stand in the block or in a file included inside it.
    Deck d("*UNIT_SYSTEM\nMMTONS\n~convert_from_si\n*NODE\n1, 1.0, 0, 0\n~end_convert\n");
    d.run();
    EXPECT_DOUBLE_EQ(node_x(find(d.parser, "NODE")), 1000.0);
    EXPECT_EQ(find(d.parser, "NODE")->unitSystemName(), "si");
    // The include is read only at the end of the file, after its block has closed.
    Deck i("*UNIT_SYSTEM\nMMTONS\n~CONVERT_FROM_SI\n*INCLUDE\nnode.k\n~end_convert\n");
    write(i.dir.path() / "node.k", "*NODE\n1, 1.0, 0, 0\n");
    i.run();
    EXPECT_DOUBLE_EQ(node_x(find(i.parser, "NODE")), 1000.0);
    // An inner block in inches inside the include: only its own factor, once.
    Deck n("*UNIT_SYSTEM\nMMTONS\n~convert_from_si\n*INCLUDE\nnode.k\n~end_convert\n"
           "~convert_from_ mmtons\n~end_convert\n");
    write(n.dir.path() / "node.k", "~convert_from_ips\n*NODE\n1, 1.0, 0, 0\n~end_convert\n"
                                   "*TIME\n1\n");
    n.run();
    EXPECT_DOUBLE_EQ(node_x(find(n.parser, "NODE")), 25.4);
    EXPECT_DOUBLE_EQ(node_x(find(n.parser, "TIME")), 1000.0);
    EXPECT_NE(
        n.r.err.find("Error at line 7 in file " + n.file + "\nUnknown unit system:  mmtons\n"),
        std::string::npos);
    EXPECT_NE(n.r.err.find("Error at line 8 in file " + n.file + "\nUnexpected end_convert\n"),
              std::string::npos);
}
