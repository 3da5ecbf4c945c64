// PARAMETER, TABLE, FUNCTION and the SET_ keywords read from decks with the newer parser.

#include "deck_support.hpp"

#include "input_parser/data_commands.hpp"
#include "input_parser/parameter_command.hpp"
#include "input_parser/parser_hooks.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ip = tervane::input_parser;
using namespace parsertest;
using tervane::testing::TempDir;

namespace {

// Reads the deck inside its constructor, so parser and r already hold the outcome when a test gets
// its Deck. dir is declared before parser and therefore outlives it: the files on disk are removed
// only after the parser is destroyed.
struct Deck {
    TempDir dir;
    ip::InputParser parser{2, 0, 1000};
    Read r;
    std::string file;
    // An empty included text writes no inc.k. Decks that name inc.k find it because it lies in the
    // same directory as d.k.
    explicit Deck(const std::string& text, const std::string& included = {}) {
        file = (dir.path() / "d.k").string();
        write(dir.path() / "d.k", text);
        if (!included.empty()) write(dir.path() / "inc.k", included);
        r = read(parser, file);
    }
    // getScalar ends the process for an unknown name, so this is for names that must exist.
    // Absence is checked with hasScalar instead.
    double scalar(const std::string& name) { return parser.engine().getScalar(name); }
};

} // namespace

TEST(ParameterCommand, ValuesVectorsDefaultsAndTheirMessages) {
    Deck d("*PARAMETER\n\"a title = 1\"\na = [1, 2, 3]\nb = %a(2)*2\n%c = [2*3], \"six, exactly\", "
           "2.6, note, ignored\nd = 7 \"seven\"\ne = []\nf = 1 +\ng\nh =\n"
           "*PARAMETER_DEFAULT\na = 5\n*PARAMETER\nb = 1\n");
    const std::string f = d.file;
    EXPECT_EQ(d.r.err,
              message("Warning", 6, f,
                      "Missing comma separation between value expression and description:\n"
                      "d = 7 \"seven\"") +
                  message("Error", 7, f, "Invalid bracket positions") +
                  message("Error", 8, f, "Failed to compile expression: 1 +") +
                  message("Error", 9, f, "Invalid parameter line (missing '='): g"));
    // PARAMETER stores under the prefix p_ and PARAMETER_DEFAULT under pd_. The vector p_a and the
    // scalar pd_a = 5 therefore exist side by side, although the deck calls both a.
    std::vector<double> a;
    ASSERT_TRUE(d.parser.engine().getVector("p_a", a));
    EXPECT_EQ(a, (std::vector<double>{1, 2, 3}));
    EXPECT_DOUBLE_EQ(d.scalar("p_c"), 6.0);
    EXPECT_DOUBLE_EQ(d.scalar("p_d"), 7.0);
    EXPECT_DOUBLE_EQ(d.scalar("pd_a"), 5.0);
    // The later definition of the same name replaces the earlier one.
    EXPECT_DOUBLE_EQ(d.scalar("p_b"), 1.0);
    // A failing line defines nothing, nor does an empty value or a title line.
    for (const char* none : {"p_e", "p_f", "p_g", "p_h", "p_a title"})
        EXPECT_FALSE(d.parser.engine().hasScalar(none)) << none;
}

// The index counts from 1, so %a(2) is the element 2, and times 2 gives 4. The test above cannot
// show this value because its deck defines b again at the end.
TEST(ParameterCommand, BIsFourFromTheVectorElement) {
    Deck d("*PARAMETER\na = [1, 2, 3]\nb = %a(2)*2\n");
    EXPECT_EQ(d.r.err, "");
    EXPECT_DOUBLE_EQ(d.scalar("p_b"), 4.0);
}

TEST(ParameterCommand, SplittingAtTopLevelCommas) {
    using V = std::vector<std::string>;
    // Commas inside parentheses, quotes or brackets do not split, and pieces are trimmed. The
    // empty piece between the two adjacent commas is kept, while the blank one after the last
    // comma is dropped, which leaves four.
    EXPECT_EQ(ip::Parameter::splitTopLevel(" f(1, 2) , \"x, y\" ,[3, 4],, "),
              (V{"f(1, 2)", "\"x, y\"", "[3, 4]", ""}));
    EXPECT_EQ(ip::Parameter::splitTopLevel("a,"), (V{"a"}));
    EXPECT_TRUE(ip::Parameter::hasTopLevelComma("1, 2"));
    EXPECT_FALSE(ip::Parameter::hasTopLevelComma("f(1, 2) \"a,b\" [1,2]"));
}

// The evaluator is shared by the whole program, not owned by a parser. The deck without the layer
// has to be read before the install call below.
TEST(ParameterCommand, PythonCallsWithoutAndWithTheLayer) {
    {
        Deck d("*PARAMETER\nx = m.f(1)\n");
        EXPECT_EQ(d.r.err, message("Error", 2, d.file,
                                   "Failed to evaluate Python expression 'm.f(1)': Python engine "
                                   "has not been initialized"));
    }
    std::vector<std::pair<std::string, std::vector<double>>> calls;
    // The lambda refers to the local calls, so it must be taken out again before this test
    // returns.
    ip::python_scalar_evaluator_install([&](const std::string& fn,
                                            const std::vector<double>& args) {
        calls.emplace_back(fn, args);
        ip::PythonScalarResult r;
        r.ok = true;
        r.isList = fn == "m.list";
        double sum = 0.0;
        for (double a : args)
            sum += a;
        r.values = fn == "m.two" ? std::vector<double>{1, 2} : r.isList ? args : std::vector{sum};
        return r;
    });
    Deck d("*PARAMETER\nk = 2\nx = m.f(%k*2, (1 + 2))\ny = m.list(4, 5)\nz = m.none()\n"
           "w = m.two(1)\nv = m.f(1, %nope)\n");
    // The deck was read completely in its constructor, so removing the evaluator here no longer
    // affects the results.
    ip::python_scalar_evaluator_install({});
    EXPECT_EQ(d.r.err,
              message("Error", 6, d.file,
                      "Python scalar expression returned an invalid result: m.two(1)") +
                  message("Error", 7, d.file,
                          "Invalid argument in Python expression 'm.f(1, %nope)': Failed to "
                          "compile expression: %nope"));
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0].first, "m.f");
    // Arguments reach the callback as numbers: %k*2 with k = 2 is 4 and (1 + 2) is 3. Their sum,
    // 7, becomes p_x.
    EXPECT_EQ(calls[0].second, (std::vector<double>{4, 3}));
    EXPECT_TRUE(calls[2].second.empty());
    EXPECT_DOUBLE_EQ(d.scalar("p_x"), 7.0);
    EXPECT_DOUBLE_EQ(d.scalar("p_z"), 0.0);
    std::vector<double> y;
    ASSERT_TRUE(d.parser.engine().getVector("p_y", y));
    EXPECT_EQ(y, (std::vector<double>{4, 5}));
    EXPECT_FALSE(d.parser.engine().hasScalar("p_w"));
}

// Rows are fitted to the column count in the header. With 3 columns, "1, 2" is filled up with a 0
// and "1, 2, 3, 4" loses its last value. table(7, 2, 3) then reads row 2, column 3, both counted
// from 1, which is 3.
TEST(TableCommand, RowsColumnsAndTheEngineName) {
    Deck d("*TABLE\n\"t\"\n7, 3\n1, 2\n1, 2, 3, 4\n*PARAMETER\nv = table(7, 2, 3)\n"
           "*TABLE\n-2.5\n*TABLE\n8, 17\n1\n*TABLE\n9, -1\n*TABLE\n[%nope], 2\n");
    const std::string f = d.file;
    // 17 columns are left to the solver's table reading; a negative count cannot size a row.
    EXPECT_EQ(d.r.err.find(message("Error", 14, f, "Invalid number of data columns")), 0u)
        << d.r.err;
    EXPECT_EQ(d.r.err.find(message("Error", 11, f, "Invalid number of data columns")),
              std::string::npos);
    EXPECT_NE(d.r.err.find("Error at line 16,1 in file " + f + "\nFailed to compile"),
              std::string::npos);
    const auto* t = find<ip::Table>(d.parser, "TABLE");
    ASSERT_NE(t, nullptr);
    // Only the tables 7 and -3 leave a record. Table 8 with its 17 columns, table 9 and the one
    // whose id does not compile are not stored here.
    ASSERT_EQ(t->tables().size(), 2u);
    EXPECT_EQ(t->tables()[0].title, "t");
    EXPECT_EQ(t->tables()[0].rows, (std::vector<std::vector<double>>{{1, 2, 0}, {1, 2, 3}}));
    EXPECT_DOUBLE_EQ(d.scalar("p_v"), 3.0);
    // Header values round halves away from zero; the name keeps the sign.
    EXPECT_EQ(t->tables()[1].id, -3);
    EXPECT_TRUE(t->tables()[1].rows.empty());
}

// The header line "8" gives an id only, so the derivative 3 of the first function carries over.
// Titles do not: the included function has none. The header "9" is followed by a keyword instead
// of an expression and stores nothing.
TEST(FunctionCommand, DefinitionsTakeOverMissingNumbers) {
    Deck d("*PARAMETER\na = 2\n*FUNCTION\n\"first\"\n3.5, 2.5, 1.5, 2, 1, 2\nsin(x) + %a, ignored\n"
           "\"second\"\n8\nx * 2\n9\n*INCLUDE\ninc.k\n0, 0, 0, 0, 0, 0, 0, 100\n",
           "*FUNCTION\n5\nx\n");
    const ip::InputParser& parser = d.parser;
    EXPECT_EQ(d.r.err, "");
    const auto* fn = find<ip::Function>(parser, "FUNCTION");
    ASSERT_NE(fn, nullptr);
    ASSERT_EQ(fn->functions().size(), 3u);
    const ip::FunctionRecord& a = fn->functions()[0];
    EXPECT_EQ(a.title, "first");
    EXPECT_EQ(a.id, 4);
    EXPECT_EQ(a.derivative, 3);
    EXPECT_DOUBLE_EQ(a.valueAtZero, 1.5);
    EXPECT_EQ(a.typeY, 2);
    // Text after the top-level comma is dropped. %a is replaced by its value in parentheses with
    // 17 significant digits, so no precision is lost, and sin(x) stays as written.
    EXPECT_EQ(a.expression, "sin(x) + (2.0000000000000000e+00)");
    const ip::FunctionRecord& b = fn->functions()[1];
    EXPECT_EQ(b.title, "second");
    EXPECT_EQ(b.id, 8);
    EXPECT_EQ(b.derivative, 3);
    EXPECT_EQ(b.typeX, 1);
    EXPECT_EQ(b.expression, "x * 2");
    // The id 5 in the included file plus the reference offset 100 from the eighth field of the
    // include line.
    EXPECT_EQ(fn->functions()[2].id, 105);
    EXPECT_EQ(fn->functions()[2].title, "");
}

TEST(SetCommand, MembersRangesAndOffsets) {
    Deck d("*SET_NODE\n10\n1..3, 7\n*SET_PART\n\"parts\"\n2\n5..2, 3, [1..2], [4]\n"
           "0, 0..4, -3, 1 .. 3, x, %a\n*SET_ELEMENT\n3\n*SET_NODE\n4\n1..2000000000\n"
           "*INCLUDE\ninc.k\n0, 0, 0, 1000, 2000, 3000, 4000, 5\n",
           "*SET_NODE\n1\n2\n*SET_FACE\n1\n2\n*SET_ELEMENT\n1\n2\n");
    EXPECT_EQ(d.r.err, "Error at line 13,1 in file " + d.file +
                           "\nMore than 1000000 ids in one set member in command *SET_NODE\n\n");
    const auto* s = find_class<ip::Set>(d.parser);
    ASSERT_NE(s, nullptr);
    const std::vector<ip::SetRecord>& sets = s->ids();
    // Two sets are missing on purpose: SET_ELEMENT 3 has no member line, and SET_NODE 4 has only
    // the range that is too large. The last three sets come from inc.k.
    ASSERT_EQ(sets.size(), 5u);
    EXPECT_EQ(sets[0].name, "SET_NODE");
    EXPECT_EQ(sets[0].member_ids, (std::vector<std::int32_t>{1, 2, 3, 7}));
    // int_values holds the set id first and then the members.
    EXPECT_EQ(sets[0].int_values, (std::vector<std::int32_t>{10, 1, 2, 3, 7}));
    EXPECT_EQ(sets[0].line, 1);
    EXPECT_EQ(sets[1].name, "SET_PART");
    EXPECT_EQ(sets[1].title, "parts");
    // The reversed range 5..2 is read as 2 to 5, and repeated ids stay in reading order. The whole
    // second member line adds nothing and gives no message: zero, a range from 0, a negative
    // number, a range with blanks, and names.
    EXPECT_EQ(sets[1].member_ids, (std::vector<std::int32_t>{2, 3, 4, 5, 3, 1, 2, 4}));
    // Under the include: set ids get the reference offset, members that of their kind.
    EXPECT_EQ(sets[2].int_values, (std::vector<std::int32_t>{6, 1002}));
    // Set id 1 becomes 1 + 5 = 6. Face members take the same offset as nodes, 2 + 1000, and
    // element members the following one, 2 + 2000.
    EXPECT_EQ(sets[3].name, "SET_FACE");
    EXPECT_EQ(sets[3].int_values, (std::vector<std::int32_t>{6, 1002}));
    EXPECT_EQ(sets[4].int_values, (std::vector<std::int32_t>{6, 2002}));
    EXPECT_EQ(ip::Set::parseIdRange("12").first, 12);
    // -1 reports text that is no id: a sign is not accepted, and 99999999999 does not fit into 32
    // bits.
    EXPECT_EQ(ip::Set::parseIdRange("+1").first, -1);
    EXPECT_EQ(ip::Set::parseIdRange("99999999999").last, -1);
}

TEST(SetCommand, ASetIdThatDoesNotConvertStoresNothing) {
    Deck d("*SET_NODE\n[%nope]\n1\n*SET_NODE\n2\n3\n");
    // rfind with position 0 makes this a test of the beginning only, so text after the compile
    // message does not matter.
    EXPECT_EQ(d.r.err.rfind("Error at line 2,1 in file " + d.file +
                                "\nFailed to compile expression: %nope",
                            0),
              0u)
        << d.r.err;
    const auto* s = find_class<ip::Set>(d.parser);
    ASSERT_NE(s, nullptr);
    // The member line "1" goes with its failed set id and is not taken for the id of another set.
    ASSERT_EQ(s->ids().size(), 1u);
    EXPECT_EQ(s->ids()[0].int_values, (std::vector<std::int32_t>{2, 3}));
}
