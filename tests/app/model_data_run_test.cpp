// Functions that read the running model, in runs of a steel cube of eight hexahedra (0.02 m,
// 0.0628 kg) whose largest time step is function 7: the first step of dt.out shows the value
// the function gave, and an unknown id stops the run with its message.

#include "support/deck_run.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using tervane::testing::data_lines;
using tervane::testing::DeckRun;
using tervane::testing::run_deck_with;

const std::string kCube = std::string(TERVANE_TEST_DECKS) + "/functions/cube.k";

std::string step_function(const std::string& text, const std::string& more = "") {
    return "*FUNCTION\n7\n" + text + "\n" + more;
}

// The step of the first line of dt.out.
double first_step(const DeckRun& r) {
    const auto lines = data_lines(r.file("dt.out"));
    if (lines.empty()) return -1.0;
    std::istringstream in(lines.front());
    double t = 0.0, dt = -1.0;
    in >> t >> dt;
    return dt;
}

struct ValueCase {
    const char* value; // an expression of the model, v
    double expected;
};

// Each case runs with the step 1e-8 (1 + v).
void expect_values(const ValueCase* cases, std::size_t n, const std::string& more) {
    for (std::size_t i = 0; i < n; ++i) {
        const ValueCase& c = cases[i];
        DeckRun r;
        run_deck_with(r, kCube, step_function("1e-8*(1 + " + std::string(c.value) + ")", more));
        ASSERT_EQ(r.res.exitCode, 0) << c.value << "\n" << r.res.out;
        EXPECT_NEAR(first_step(r), 1e-8 * (1.0 + c.expected), 1e-15) << c.value;
    }
}

TEST(ModelDataRun, StepFunctionReadsANode) {
    DeckRun r;
    run_deck_with(r, kCube, step_function("1.0e-7 + 0.0*xn(1)"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out;
    ASSERT_FALSE(data_lines(r.file("dt.out")).empty());
    EXPECT_EQ(data_lines(r.file("dt.out")).front().substr(15, 15), "  1.0000000E-07");
}

TEST(ModelDataRun, PartsShapesAndNodesOfTheResting) {
    const ValueCase cases[] = {
        {"mpp(1)", 0.0628},
        {"mpa(1)", 0.0},
        {"cog_part(1, 1) + 10*cog_part(1, 3)", 0.11},
        {"xmax_p(1, 1, 0, 0)", 0.02},
        {"xmax_p(1, -1, 0, 0)", 0.0},
        {"slabz(1, 0, 0, 1)", 0.02},
        {"slabx(1, -1, 0, 0)", 0.0},
        {"xn(27) + yn(27) + zn(27)", 0.06},
        {"dist_surf(0, 0, 1)", 0.02},
        // Nothing to find, and no message: 0.
        {"epsp_part(5) + vmax_dp(3, 0) + specimen(1, 0.5) + hists(4, 1) + T_sensor(4)", 0.0},
        {"cog_part(99, 1) + wd_part(1, 4) + sig_eff(0) + sc_jet(7) + vmax_cfd", 0.0},
        // An elastic material: no plastic strain, damage or rate; nothing pressed yet.
        {"epsp_part(1) + dmg_part(1) + rate_part(1) + pres_part(1) + dmgp(1) + dmg_es(1)", 0.0},
    };
    expect_values(cases, std::size(cases), "");
}

TEST(ModelDataRun, MotionOfTheMovingCube) {
    const ValueCase cases[] = {
        {"vxn(1)", 10.0}, {"vn(5)", 10.0}, {"vxp(1)", 10.0},          {"vmax_p(1, 1, 0, 0)", 10.0},
        {"wkp(1)", 3.14}, {"wk", 3.14},    {"wi + we + sxp(1)", 0.0},
    };
    expect_values(cases, std::size(cases), "*INITIAL_VELOCITY\nP, 1, 10.0, 0, 0\n");
}

TEST(ModelDataRun, UnknownIdsStopNamingTheFunction) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"xn(999)", " Invalid node ID referenced in *FUNCTION with ID=7"},
        {"wip(2)", " Invalid part ID referenced in *FUNCTION with ID=7"},
        {"slabx(3, 1, 0, 0)", " Invalid part ID referenced in *FUNCTION with ID=7"},
        {"fc(1)", " Reference to invalid contact ID"},
        {"fxr(1)", " Reference to invalid BC motion ID"},
        {"dxp(1)", " Reference to part displacement (dxp,dyp,dzp) only works for rigid bodies"},
        {"rzp(1)", " Reference to part rotation (rxp,ryp,rzp) only works for rigid bodies"},
        {"axs(3)", " Invalid sensor ID (3)"},
        {"thicks(2)", " Invalid sensor ID (2)"},
        {"fxj(1)", " Invalid rigid body joint ID"},
        {"fxsec(2)", " Invalid entity ID (2)"},
        {"epsp_part(5, 1)", " Invalid part ID (5)"},
    };
    for (const auto& c : cases) {
        DeckRun r;
        run_deck_with(r, kCube, step_function(c.text));
        const std::string all = r.res.out + r.res.err;
        EXPECT_EQ(r.res.exitCode, 1) << c.text << "\n" << all;
        EXPECT_NE(all.find("Error in command *FUNCTION"), std::string::npos) << c.text;
        EXPECT_NE(all.find(c.message), std::string::npos) << c.text << "\n" << all;
    }
}

} // namespace

namespace {

// While the command file is read, a parameter reads the position a node command gave; a node
// that no command read so far has stops the run at the parameter's line.
TEST(ModelDataRun, ParametersReadNodeCommands) {
    const std::string deck = std::string(TERVANE_TEST_DECKS) + "/functions/parameter_node.k";
    DeckRun good;
    run_deck_with(good, deck, "");
    ASSERT_EQ(good.res.exitCode, 0) << good.res.out;
    EXPECT_NE(good.file("tervane.info").find("Termination time            0.00001"),
              std::string::npos);
    DeckRun bad;
    run_deck_with(bad, deck, "*PARAMETER\nfar = xn(7)\n");
    const std::string all = bad.res.out + bad.res.err;
    EXPECT_EQ(bad.res.exitCode, 1) << all;
    EXPECT_NE(all.find("Error in command *PARAMETER at line 22"), std::string::npos) << all;
    EXPECT_NE(all.find(" Invalid node ID (7)"), std::string::npos) << all;
}

} // namespace

namespace {

// A deck whose termination time field `field` becomes function 10, with `value` as that
// function; the time at which the run ends, -1 when it failed or did not say.
struct TerminationRun {
    std::string deck;
    double end(const std::string& value) const {
        DeckRun r;
        std::ofstream(r.dir.path() / "deck.k") << deck << "*FUNCTION\n10\n" << value << "\n*END\n";
        std::filesystem::create_directory(r.dir.path() / "out");
        r.res =
            tervane::testing::run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "out"}, r.dir.str());
        const std::size_t at = r.res.out.find("Termination at time");
        EXPECT_EQ(r.res.exitCode, 0) << value << r.res.out;
        if (r.res.exitCode != 0 || at == std::string::npos) return -1.0;
        return std::stod(r.res.out.substr(at + 19, 30));
    }
};

TerminationRun termination_run(const std::string& deck_name, const std::string& field,
                               const std::string& by) {
    std::string deck = tervane::testing::slurp(std::string(TERVANE_TEST_DECKS) + "/" + deck_name);
    deck.replace(deck.find(field), field.size(), by);
    deck.erase(deck.find("*END"));
    return {deck};
}

// A bar strikes a held block: a termination function of the contact force, or of the reaction
// of the block's prescribed motion, ends the run at the impact, long before 40 us.
TEST(ModelDataRun, ContactForceAndReactionEndTheRunAtTheImpact) {
    const TerminationRun run =
        termination_run("contact/bar_sliding.k", "\n4.0e-5\n", "\nfcn(10)\n");
    for (const char* value : {"fc(1)", "abs(fzr(1))"}) {
        const double end = run.end("max(" + std::string(value) + " - 1000, t - 4e-5)");
        EXPECT_GT(end, 5e-6) << value;
        EXPECT_LT(end, 2e-5) << value;
    }
}

// Two rigid cubes, one at rest and one at 1 m/s, held together by a joint: a termination
// function of the joint's axial force ends the run as the joint takes up the pull, while its
// force across and its moment stay 0 for the whole run.
TEST(ModelDataRun, JointForceEndsTheRunAsTheJointPulls) {
    const TerminationRun run =
        termination_run("connectors/joint.k", "\n0.05, 0.9", "\nfcn(10), 0.9");
    const double pulled = run.end("max(abs(fxj(1)) - 1, t - 0.01)");
    EXPECT_GT(pulled, 0.0);
    EXPECT_LT(pulled, 1e-4);
    const double across =
        run.end("max(abs(fyj(1)) + abs(fzj(1)) + abs(txj(1)) + abs(tyj(1)) + abs(tzj(1)) - 1e-9, "
                "t - 0.01)");
    EXPECT_GE(across, 0.01);
    EXPECT_LT(across, 0.0101);
}

} // namespace
