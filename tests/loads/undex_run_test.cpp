// Runs of the program with 1 kg of explosive 1 m off a steel cube under water: the bubble
// radius of the first undex.out row, the shock pressure worked by hand, faces turned away from
// the charge left unloaded; and the commands that stop the run.
#include "support/deck_run.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

using tervane::testing::DeckRun;
using tervane::testing::slurp;

namespace {

const std::string kCube = std::string(TERVANE_TEST_DECKS) + "/loads/cube.k";
constexpr double kPi = 3.14159265358979323846;

void run_cube(DeckRun& r, const std::string& commands) {
    tervane::testing::run_deck_text(r, slurp(kCube) + commands + "*END\n");
}

std::string undex(const std::string& depth, const std::string& mass) {
    return "*LOAD_UNDEX\n1\nP, 1, -1.0, 0.005, 0.005, 0, " + depth + "\n" + mass +
           ", 1600.0, 5.24e7, 530.0, 0.13, 0.18, 1.3, 1.045e9\n0.5, 2.0, 0.0, 0.0, 0.0\n";
}

std::vector<std::vector<double>> rows(const std::string& text) {
    std::vector<std::vector<double>> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        if (l.empty() || l[0] == '#') continue;
        std::istringstream fields(l);
        std::vector<double> v;
        for (double x = 0.0; fields >> x;)
            v.push_back(x);
        out.push_back(v);
    }
    return out;
}

TEST(UndexRun, ShockLoadsTheFacesThatSeeTheCharge) {
    DeckRun r;
    run_cube(r, undex("10.0", "1.0"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const auto rs = rows(r.file("undex.out"));
    ASSERT_GT(rs.size(), 10u);
    // time, id, centre 3, force 3, mean and largest pressure, area, gas pressure, radius, rise
    const std::vector<double>& first = rs.front();
    ASSERT_EQ(first.size(), 14u);
    EXPECT_EQ(first[0], 0.0);
    const double a_c = std::cbrt(3.0 * 1.0 / (4.0 * kPi * 1600.0));
    EXPECT_NEAR(first[12], a_c, 1e-5 * a_c);
    // At t = 0 the face looking at the charge 1 m away takes twice p_c (a_c / R)^(1 + A).
    const double head_on = 2.0 * 5.24e7 * std::pow(a_c, 1.13);
    EXPECT_NEAR(first[9], head_on, 1e-4 * head_on);
    // Every x force comes from the near side: the far side, turned away, carries nothing, and
    // the faces along the path pull equally both ways.
    for (const auto& row : rs) {
        EXPECT_NEAR(row[5], -row[9] * 1.0e-4, 2e-3 * row[9] * 1.0e-4) << row[0];
        EXPECT_NEAR(row[6], 0.0, 1e-6 * row[9] * 1.0e-4) << row[0];
        EXPECT_NEAR(row[10], 6.0e-4, 1e-8);
    }
    const std::string info = r.file("tervane.info");
    for (const char* line :
         {"[ UNDEX ]", "  Gravity direction           Z\n", "  du_dt0                      1.0\n",
          "  Gravity constant            9.82\n"})
        EXPECT_NE(info.find(line), std::string::npos) << line;
}

TEST(UndexRun, BadCommandsStop) {
    const struct {
        std::string commands, text;
    } cases[] = {
        {undex("0.0", "1.0"), "#Invalid water depth#"},
        {undex("-3.0", "1.0"), "#Invalid water depth#"},
        {undex("10.0", "0.0"), "#Invalid value#"},
    };
    for (const auto& c : cases) {
        DeckRun r;
        run_cube(r, c.commands);
        EXPECT_EQ(r.res.exitCode, 1) << c.commands;
        const std::string err = r.file("tervane.err");
        EXPECT_NE(err.find(c.text), std::string::npos) << c.commands << err;
        EXPECT_NE(err.find("LOAD_UNDEX"), std::string::npos) << err;
    }
}

} // namespace
