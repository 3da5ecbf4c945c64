// Discretised functions: the look-up in a table (uniform and doubling axes, clamping at the ends,
// axes without extent), the argument names, and runs that write the tables' files or stop on a
// command that cannot be tabulated.

#include "core/pool_fixture.hpp"
#include "functions/function_eval.hpp"
#include "model/function_discretize.hpp"
#include "support/deck_run.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace tervane;

struct Axis {
    std::int32_t n = 0, grid = 0, element = 0;
    double lo = 0.0, hi = 0.0;
};

class DiscretizedTable : public pooltest::PoolFixture {
  protected:
    // Record 1 with these axes and values (argument 1 fastest).
    static void table(const std::vector<Axis>& axes, const std::vector<double>& values) {
        db_resize(ip_function_idisc, 0, kDiscIntWords);
        db_resize(ip_function_rdisc, 0, kDiscRealWords);
        db_resize(ip_function_vdisc, 0, static_cast<std::int64_t>(values.size()));
        for (std::size_t k = 0; k < axes.size(); ++k) {
            const auto j = static_cast<std::int64_t>(k);
            at(ip_function_idisc, 4 + j) = axes[k].n;
            at(ip_function_idisc, 8 + j) = axes[k].grid;
            at(ip_function_idisc, 12 + j) = axes[k].element;
            at(ip_function_rdisc, 1 + j) = axes[k].lo;
            at(ip_function_rdisc, 5 + j) = axes[k].hi;
        }
        at(ip_function_idisc, 16) = 1;
        for (std::size_t i = 0; i < values.size(); ++i)
            at(ip_function_vdisc, static_cast<std::int64_t>(i) + 1) = values[i];
    }
    static double at_value(std::int32_t e, double x) {
        eval_context[static_cast<std::size_t>(e)] = x;
        return function_disc_lookup(1);
    }
};

TEST_F(DiscretizedTable, UniformAxisInterpolatesAndClamps) {
    table({{3, 0, 162, 0.0, 1.0}}, {0.0, 1.0, 2.0});
    EXPECT_DOUBLE_EQ(at_value(162, 0.25), 0.5);
    EXPECT_DOUBLE_EQ(at_value(162, 1.0), 2.0);
    EXPECT_DOUBLE_EQ(at_value(162, 7.0), 2.0); // beyond the last point: its value
    EXPECT_DOUBLE_EQ(at_value(162, -3.0), 0.0);
    EXPECT_DOUBLE_EQ(at_value(162, std::nan("")), 0.0);
    // An axis without extent keeps its first point.
    table({{3, 0, 162, 0.5, 0.5}}, {4.0, 5.0, 6.0});
    EXPECT_DOUBLE_EQ(at_value(162, 0.7), 4.0);
}

TEST_F(DiscretizedTable, DoublingAxisFollowsTheInverseOfItsGrid) {
    // Points at 0, 2, 6, 14: at 4 the position is log2(6), between the second and third.
    table({{4, 1, 170, 0.0, 14.0}}, {10.0, 20.0, 30.0, 40.0});
    const double f = std::log2(6.0) - 2.0;
    EXPECT_NEAR(at_value(170, 4.0), (1.0 - f) * 20.0 + f * 30.0, 1e-12);
    EXPECT_NEAR(f, 0.585, 1e-3);
    EXPECT_DOUBLE_EQ(at_value(170, 6.0), 30.0);
    EXPECT_DOUBLE_EQ(at_value(170, 14.0), 40.0);
    // A single point gives its value whole.
    table({{1, 1, 170, 0.0, 1.0}}, {7.0});
    EXPECT_DOUBLE_EQ(at_value(170, 0.5), 7.0);
}

TEST_F(DiscretizedTable, FourAxesAreMultilinear) {
    // f = 1 + x1 + 10 x2 + 100 x3 + 1000 x4 on uniform axes of 2, 3, 2 and 2 points over 0..1,
    // and an axis without a context element that stays at its first point.
    std::vector<double> values;
    for (int j4 = 0; j4 < 2; ++j4)
        for (int j3 = 0; j3 < 2; ++j3)
            for (int j2 = 0; j2 < 3; ++j2)
                for (int j1 = 0; j1 < 2; ++j1)
                    values.push_back(1.0 + j1 + 10.0 * j2 / 2.0 + 100.0 * j3 + 1000.0 * j4);
    table({{2, 0, 162, 0, 1}, {3, 0, 170, 0, 1}, {2, 0, 171, 0, 1}, {2, 0, 168, 0, 1}}, values);
    eval_context[162] = 0.3, eval_context[170] = 0.6, eval_context[171] = 0.1;
    eval_context[168] = 0.9;
    EXPECT_NEAR(function_disc_lookup(1), 1.0 + 0.3 + 6.0 + 10.0 + 900.0, 1e-12);
    at(ip_function_idisc, 15) = 0; // the fourth axis without an element
    EXPECT_NEAR(function_disc_lookup(1), 1.0 + 0.3 + 6.0 + 10.0, 1e-12);
}

TEST(DiscretizeNames, WholeFieldsOfTheTable) {
    EXPECT_EQ(discretize_argument_element("epsp"), 162);
    EXPECT_EQ(discretize_argument_element("epsp      "), 162);
    EXPECT_EQ(discretize_argument_element("hist(8)"), 228);
    EXPECT_EQ(discretize_argument_element("T"), 168);
    EXPECT_EQ(discretize_argument_element("triax"), 241);
    EXPECT_EQ(discretize_argument_element("EPSP"), 0); // names are case sensitive
    EXPECT_EQ(discretize_argument_element(" epsp"), 0);
    EXPECT_EQ(discretize_argument_element("hist(9)"), 0);
}

const std::string kDeck = std::string(TERVANE_TEST_DECKS) + "/functions/discretize.k";

std::string file_in(const tervane::testing::DeckRun& r, const std::string& name) {
    return tervane::testing::slurp(r.dir.str() + "/" + name);
}

TEST(DiscretizeRun, TablesAreWrittenToTheWorkingFolder) {
    tervane::testing::DeckRun r;
    // A second table: a doubling axis, and a third argument of one point that the lines leave
    // out.
    run_deck_with(r, kDeck,
                  "*FUNCTION\n3\nepsp + rate + 1000*dmg\n*FUNCTION_DISCRETIZE\n6, 3\n"
                  "\"epsp\", 0.0, 1.0, 2, 0\n\"rate\", 0.0, 60.0, 3, 1\n\"dmg\", 0.5, 1.0, 1, 0\n");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out;
    EXPECT_EQ(file_in(r, "function_discretize_5.txt"), "# epsp      \n"
                                                       "# value\n"
                                                       "       1  0.000E+00  0.000E+00\n"
                                                       "       2  0.500E+00  0.100E+01\n"
                                                       "       3  0.100E+01  0.200E+01\n");
    EXPECT_EQ(file_in(r, "function_discretize_6.txt"),
              "# epsp      \n# rate      \n# dmg       \n# value\n"
              "       1       1  0.000E+00  0.000E+00  0.500E+03\n"
              "       2       1  0.100E+01  0.000E+00  0.501E+03\n"
              "       1       2  0.000E+00  0.200E+02  0.520E+03\n"
              "       2       2  0.100E+01  0.200E+02  0.521E+03\n"
              "       1       3  0.000E+00  0.600E+02  0.560E+03\n"
              "       2       3  0.100E+01  0.600E+02  0.561E+03\n");
}

TEST(DiscretizeRun, CommandsThatCannotBeTabulatedStop) {
    const struct {
        const char* command;
        const char* line; // where the message points: the command is at line 21
        const char* text;
    } cases[] = {
        {"9, 1\nepsp, 0.0, 1.0, 3, 0\n", "Error at line 23,1", " Invalid value\n EPSP\n"},
        {"9, 1\n\"rate\", 0.0, 1.0, 31, 1\n", "Error at line 23,4", "at most 30 points"},
        {"9, 1\n\"rate\", 0.0, 1.0, 10000, 0\n\"epsp\", 0.0, 1.0, 10000, 0\n", "Error at line 24,4",
         "would hold more than 50000000 values"},
        // Each of two is small enough, both together are not.
        {"9, 1\n\"rate\", 0.0, 1.0, 10000, 0\n\"epsp\", 0.0, 1.0, 3000, 0\n"
         "*FUNCTION_DISCRETIZE\n10, 1\n\"rate\", 0.0, 1.0, 10000, 0\n\"epsp\", 0.0, 1.0, 3000, 0\n",
         "Error at line 28,4", "would hold more than 50000000 values"},
        {"9, 4\n\"rate\", 0.0, 1.0, 3, 0\n", "Error at line 22,2", " Invalid curve/function ID"},
    };
    for (const auto& c : cases) {
        tervane::testing::DeckRun r;
        run_deck_with(r, kDeck, std::string("*FUNCTION_DISCRETIZE\n") + c.command);
        const std::string all = r.res.out + r.res.err;
        EXPECT_EQ(r.res.exitCode, 1) << c.command << all;
        EXPECT_NE(all.find(c.line), std::string::npos) << c.command << all;
        EXPECT_NE(all.find(c.text), std::string::npos) << c.command << all;
    }
}

} // namespace
