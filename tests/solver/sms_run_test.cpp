// Runs with selective mass scaling: the steel cube's first step grows by (0.9 sf + 1)^0.48,
// the free bar vibrates with its momentum kept, and *SMS with *SMS_LINEAR stops.
#include "energy_columns.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using tervane::testing::run_program;
using tervane::testing::slurp;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> data_lines(const fs::path& path) {
    std::vector<std::string> lines;
    std::istringstream in(slurp(path.string()));
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    return lines;
}

struct SmsRun {
    TempDir dir;
    tervane::testing::ProgramResult res;
    explicit SmsRun(const std::string& deck) {
        fs::create_directory(dir.path() / "out");
        res = run_program(TERVANE_EXE,
                          {"-i", std::string(TERVANE_TEST_DECKS) + "/energy/" + deck, "-o", "out"},
                          dir.str());
    }
    fs::path out(const char* name) const { return dir.path() / "out" / name; }
};

double field(const std::string& line, std::size_t k, std::size_t width = 15) {
    return std::stod(line.substr(k * width, width));
}

TEST(SmsRun, CubeStepGrowsWithTheFactor) {
    const double unscaled = 1.5997388e-06;
    struct Case {
        const char* deck;
        double dt_el, dt, tolerance;
    };
    const Case cases[] = {
        // sf_sms 10: (0.9 sf + 1)^0.48 = 10^0.48.
        {"cube_sms.k", unscaled * std::pow(10.0, 0.48), 4.34802e-06, 1e-6},
        // A target step of 3.2e-6, twice the element's own, caps sf_sms at 4 (the cap's
        // constant 1.333333 and 4-byte factors leave 1.2e-4 of difference).
        {"cube_sms_target.k", unscaled * std::pow(4.6, 0.48), 0.9 * unscaled * std::pow(4.6, 0.48),
         3e-4},
    };
    for (const Case& c : cases) {
        SmsRun run(c.deck);
        ASSERT_EQ(run.res.exitCode, 0) << run.res.out << run.res.err;
        const std::string info = slurp(run.out("tervane.info").string());
        EXPECT_NE(info.find("[ SELECTIVE MASS SCALING ]"), std::string::npos);
        EXPECT_NE(info.find("  sf_sms                      10.0"), std::string::npos) << info;
        const auto dt = data_lines(run.out("dt.out"));
        ASSERT_FALSE(dt.empty());
        EXPECT_NEAR(field(dt[0], 2), c.dt_el, c.tolerance * c.dt_el) << c.deck;
        EXPECT_NEAR(field(dt[0], 1), c.dt, c.tolerance * c.dt) << c.deck;
    }
}

TEST(SmsRun, BarVibratesWithItsMomentumKept) {
    SmsRun run("bar_sms.k");
    ASSERT_EQ(run.res.exitCode, 0) << run.res.out << run.res.err;
    EXPECT_EQ(run.res.out.find("Slow convergence"), std::string::npos);
    const auto part = data_lines(run.out("part.out"));
    ASSERT_GE(part.size(), 8u);
    double ke_min = 1e30, ke_max = 0.0;
    for (std::size_t i = 0; i < part.size(); i += 2) {
        const std::string& l = part[i];
        EXPECT_NEAR(std::stod(energytest::part_col(l, 16)), 78.0, 0.078) << l;
        const double ke = std::stod(energytest::part_col(l, 7));
        ke_min = std::min(ke_min, ke);
        ke_max = std::max(ke_max, ke);
    }
    // 78 kg at 1 m/s carry 39 J; the vibration adds and trades the rest with strain energy.
    EXPECT_LT(ke_min, 0.5 * ke_max);
    EXPECT_GT(ke_min, 39.0 * 0.99);
}

TEST(SmsRun, InputErrorsStop) {
    struct Case {
        const char* deck;
        std::vector<const char*> texts;
    };
    const Case cases[] = {
        {"sms_linear.k", {"Can not be combined with *SMS"}},
        {"cluster_twice.k", {"Node can only occur in one cluster"}},
        {"cluster_no_set.k", {"Invalid node set ID"}},
        {"cluster_no_part.k", {"at line 17,2 in file", "Invalid part ID"}},
        {"cluster_no_part_set.k", {"Invalid part set ID"}},
        {"cluster_bad_type.k", {"at line 17,1 in file", "Invalid entity type"}},
    };
    for (const Case& c : cases) {
        SmsRun run(c.deck);
        EXPECT_EQ(run.res.exitCode, 1) << c.deck;
        const std::string err = slurp(run.out("tervane.err").string()) + run.res.out + run.res.err;
        for (const char* text : c.texts)
            EXPECT_NE(err.find(text), std::string::npos) << c.deck << ": " << text << err;
    }
}

// One cluster over the whole cube with sf 3: every direction of every element lies inside it,
// so the element step doubles (sqrt(1 + sf)).
TEST(SmsRun, ClusterDoublesTheCubeStep) {
    SmsRun run("cube_cluster.k");
    ASSERT_EQ(run.res.exitCode, 0) << run.res.out << run.res.err;
    const std::string info = slurp(run.out("tervane.info").string());
    EXPECT_NE(info.find("[ SMS CLUSTER ]"), std::string::npos) << info;
    EXPECT_NE(info.find("  Number of clusters          1"), std::string::npos) << info;
    const auto dt = data_lines(run.out("dt.out"));
    ASSERT_FALSE(dt.empty());
    EXPECT_NEAR(field(dt[0], 2), 3.19948e-06, 1e-6 * 3.19948e-06);
    EXPECT_NEAR(field(dt[0], 1), 2.87953e-06, 1e-6 * 2.87953e-06);
}

// *SMS_ROLLING reads and echoes its group; *SMS_LINEAR with sf 10 scales the element step as
// *SMS does, (0.9 sf + 1)^0.48.
TEST(SmsRun, RollingEchoAndLinearStep) {
    SmsRun rolling("cube_rolling.k");
    ASSERT_EQ(rolling.res.exitCode, 0) << rolling.res.out << rolling.res.err;
    const std::string info = slurp(rolling.out("tervane.info").string());
    for (const char* line :
         {"[ SMS ROLLING ]", "  COMMAND ID                  7",
          "  TITLE                       spinning cube", "  sf                          1.0",
          "  Number of nodes             27"})
        EXPECT_NE(info.find(line), std::string::npos) << line << info;
    SmsRun linear("cube_linear.k");
    ASSERT_EQ(linear.res.exitCode, 0) << linear.res.out << linear.res.err;
    const auto dt = data_lines(linear.out("dt.out"));
    ASSERT_FALSE(dt.empty());
    const double expected = 1.5997388e-06 * std::pow(10.0, 0.48);
    EXPECT_NEAR(field(dt[0], 2), expected, 1e-6 * expected);
}

// Time of the first kinetic-energy minimum of the vibrating bar: a parabola through the lowest
// energy.out line and its neighbours, moved back by half a step, since the velocities of a
// line are those of the half step before it.
double first_kinetic_minimum(const SmsRun& run) {
    const auto lines = data_lines(run.out("energy.out"));
    const auto dt = data_lines(run.out("dt.out"));
    if (dt.empty()) return -1.0;
    const double half_step = 0.5 * field(dt[0], 1);
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        double t[3], k[3];
        for (std::size_t j = 0; j < 3; ++j) {
            t[j] = std::stod(lines[i - 1 + j].substr(0, 13));
            k[j] = std::stod(energytest::energy_col(lines[i - 1 + j], 8));
        }
        if (!(k[1] < k[0] && k[1] <= k[2])) continue;
        const double h = t[1] - t[0];
        return t[1] + 0.5 * h * (k[0] - k[2]) / (k[0] - 2.0 * k[1] + k[2]) - half_step;
    }
    return -1.0;
}

// The deviation from the cluster's rigid motion carries four times the mass: the bar's
// vibration period, and with it the first kinetic-energy minimum, doubles.
TEST(SmsRun, ClusterDoublesTheBarPeriod) {
    SmsRun plain("bar.k");
    SmsRun scaled("bar_cluster.k");
    ASSERT_EQ(plain.res.exitCode, 0) << plain.res.out << plain.res.err;
    ASSERT_EQ(scaled.res.exitCode, 0) << scaled.res.out << scaled.res.err;
    EXPECT_NEAR(first_kinetic_minimum(plain), 9.9e-5, 0.03 * 9.9e-5);
    EXPECT_NEAR(first_kinetic_minimum(scaled), 1.98e-4, 0.03 * 1.98e-4);
}

} // namespace
