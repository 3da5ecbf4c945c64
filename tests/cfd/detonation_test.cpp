// *DETONATION whole runs: lighting times of a straight bar against the closed form, the front
// around the corner of an L-shaped charge, the radius limit, deferred detonations fired by
// their time function, and the input errors.
#include "support/deck_run.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

using namespace tervane::testing;

namespace {

const std::string kDecks = std::string(TERVANE_TEST_DECKS) + "/cfd/";

// The value of the first echo line with the label (the 30-character label field included),
// NaN when there is none.
double echo_value(const std::string& info, const std::string& label, std::size_t from = 0) {
    const std::string key = "\n" + label;
    const std::size_t at = info.find(key, from);
    if (at == std::string::npos) return std::nan("");
    std::istringstream in(info.substr(at + 1 + 30, 40));
    double v = std::nan("");
    in >> v;
    return v;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Front arrival time at distance d for D = 8000 m/s: a constant speed without curvature data,
// else D - A/r0 within r0 and D - A/r beyond.
double arrival(double d, double r0, double A) {
    const double D = 8000.0;
    if (r0 <= 0.0 || A <= 0.0) return d / D;
    const double D0 = D - A / r0;
    if (d < r0) return d / D0;
    return (d - r0) / D + r0 / D0 + A / (D * D) * std::log((d * D - A) / (r0 * D - A));
}

// Point times of the bar: the node times arrival(|x - p|) + td interpolated at the 2 x 2 x 2
// Gauss points of element [x0, x0 + h] x [0, 0.01]^2.
void gauss_point_times(double x0, double& lo, double& hi, double r0 = 0.0, double A = 0.0) {
    const double g[2] = {(1.0 - 1.0 / std::sqrt(3.0)) / 2.0, (1.0 + 1.0 / std::sqrt(3.0)) / 2.0};
    lo = 1e20;
    hi = -1e20;
    for (const double a : g)
        for (const double b : g)
            for (const double c : g) {
                double t = 0.0;
                for (int i = 0; i < 2; ++i)
                    for (int j = 0; j < 2; ++j)
                        for (int k = 0; k < 2; ++k) {
                            const double w = (i ? a : 1 - a) * (j ? b : 1 - b) * (k ? c : 1 - c);
                            const double x = x0 + 0.01 * i, y = 0.01 * j - 0.005,
                                         z = 0.01 * k - 0.005;
                            t += w * (arrival(std::sqrt(x * x + y * y + z * z), r0, A) + 1.0e-6);
                        }
                lo = std::min(lo, t);
                hi = std::max(hi, t);
            }
}

TEST(Detonation, StraightBarTakesTheDirectTimesAtItsPoints) {
    DeckRun r;
    run_deck_text(r, slurp(kDecks + "detonation_bar.k"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string info = r.file("tervane.info");
    ASSERT_NE(info.find("[ DETONATION ]"), std::string::npos);
    double first = 0, unused = 0, last = 0;
    gauss_point_times(0.0, first, unused);
    gauss_point_times(0.19, unused, last);
    EXPECT_NEAR(echo_value(info, "  td (first element)"), first, 1e-4 * first);
    EXPECT_NEAR(echo_value(info, "  td (last element)"), last, 1e-4 * last);
    EXPECT_NEAR(first, 2.0206e-6, 1e-4 * first);
    EXPECT_NEAR(last, 2.5752e-5, 1e-4 * last);
    EXPECT_EQ(echo_value(info, "  Number of iterations"), 1.0);
    EXPECT_EQ(echo_value(info, "  td"), 1.0e-6);
}

// A curved front (r0 = 0.05 m, A = 50 m^2/s) moves at 7000 m/s near the point and speeds up
// beyond r0; the bar's far end lies beyond r0, its near end within it.
TEST(Detonation, CurvedFrontSlowsNearThePoint) {
    const std::string deck = slurp(kDecks + "detonation_bar.k");
    const std::string jwl = "7.0e9, 8000, 0\n";
    DeckRun r;
    run_deck_text(r, replaced(deck, jwl, jwl + "0, 0, 0, 0, 0, 0, 0.05, 50\n"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string info = r.file("tervane.info");
    double first = 0, unused = 0, last = 0;
    gauss_point_times(0.0, first, unused, 0.05, 50.0);
    gauss_point_times(0.19, unused, last, 0.05, 50.0);
    EXPECT_NEAR(echo_value(info, "  td (first element)"), first, 1e-4 * first);
    EXPECT_NEAR(echo_value(info, "  td (last element)"), last, 1e-4 * last);

    // With A >= r0 D the arrival time has no value: the material is refused.
    DeckRun bad;
    run_deck_text(bad, replaced(deck, jwl, jwl + "0, 0, 0, 0, 0, 0, 0.001, 100\n"));
    EXPECT_EQ(bad.res.exitCode, 1);
    EXPECT_NE(bad.res.out.find("Error in command *MAT"), std::string::npos) << bad.res.out;
    EXPECT_NE(bad.res.out.find(" Invalid value"), std::string::npos) << bad.res.out;
}

// A radius lights only the nodes within it and never propagates; the farthest point time stays
// below the time the front needs to cross the radius.
TEST(Detonation, RadiusLimitsTheDirectPass) {
    DeckRun r;
    run_deck_text(r,
                  replaced(slurp(kDecks + "detonation_bar.k"), "1.0e-6, 0, 0", "1.0e-6, 0.05, 0"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string info = r.file("tervane.info");
    EXPECT_EQ(echo_value(info, "  Number of iterations"), 1.0);
    EXPECT_EQ(echo_value(info, "  Rd"), 0.05);
    EXPECT_LT(echo_value(info, "  td (last element)"), 1.0e-6 + 0.05 / 8000.0);
}

// Leg B is out of sight from the point: propagation passes reach it, later than a straight
// front would, and a turning delay makes it later still.
TEST(Detonation, FrontBendsAroundTheCornerOfAnLShapedCharge) {
    const std::string deck = slurp(kDecks + "detonation_l_shape.k");
    // The far corner of leg B seen straight from the point (0.1, 0.01).
    const double straight = std::hypot(0.1, 0.09) / 8000.0;
    double last_without_delay = 0.0;
    for (const char* phi : {"0", "2.0e-6"}) {
        DeckRun r;
        run_deck_text(
            r, replaced(deck, "0.005, 0, 0, 0\n", std::string("0.005, 0, 0, ") + phi + "\n"));
        ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
        const std::string info = r.file("tervane.info");
        EXPECT_GT(echo_value(info, "  Number of iterations"), 1.0) << phi;
        const double last = echo_value(info, "  td (last element)");
        EXPECT_GT(last, straight) << phi;
        // The path along the legs: 0.08 along A, then 0.08 up B, within a few node spacings.
        EXPECT_LT(last, 0.2 / 8000.0) << phi;
        if (std::string(phi) == "0") {
            last_without_delay = last;
        } else {
            EXPECT_GT(last, last_without_delay + 1.0e-6);
        }
    }
}

// Stress xx of element id at each output time, as (time, value) pairs.
std::vector<std::pair<double, double>> stress_rows(const DeckRun& r, int id) {
    std::vector<std::pair<double, double>> rows;
    for (const std::string& line : data_lines(r.file("element.out"))) {
        std::istringstream in(line);
        double t = 0, s = 0;
        int e = 0, q = 0;
        in >> t >> e >> q >> s;
        if (e == id && q == 1) rows.emplace_back(t, s);
    }
    return rows;
}

// A gas point carries the JWL pressure (order 1e9 Pa); an unlit one stays nearly unloaded.
constexpr double kUnlit = 1.0e3, kGas = 1.0e8;

TEST(Detonation, DeferredDetonationFiresWhenItsFunctionTurnsPositive) {
    DeckRun r;
    run_deck_text(r, slurp(kDecks + "detonation_deferred.k"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string info = r.file("tervane.info");
    // The echo of the armed command: a number for xd, function ids for yd and td.
    EXPECT_EQ(echo_value(info, "  xd"), 0.0);
    EXPECT_EQ(echo_value(info, "  yd (function ID)"), 8.0);
    EXPECT_EQ(echo_value(info, "  td (function ID)"), 7.0);
    const std::size_t at = info.find("[ DETONATION TRIGGER ]");
    ASSERT_NE(at, std::string::npos);
    const double fired = echo_value(info, "  Time", at);
    EXPECT_EQ(echo_value(info, "  yd", at), 0.005);
    // The first cycle at or after 5 us: the cycle before it lies before 5 us.
    EXPECT_GE(fired, 5.0e-6);
    double before = 0.0;
    for (const std::string& line : data_lines(r.file("dt.out"))) {
        const double t = std::stod(line);
        if (t < fired) before = std::max(before, t);
    }
    EXPECT_LT(before, 5.0e-6);
    EXPECT_LT(fired - before, 5.0e-6);

    // Element 1 reacts about 1 us after the firing; element 20, about 25 us from the point,
    // still holds at the end of the run (it would have reacted by then had the times been
    // counted from 0).
    bool gas = false;
    for (const auto& [t, s] : stress_rows(r, 1)) {
        if (t < fired) {
            EXPECT_LT(std::abs(s), kUnlit) << t;
        }
        if (t > fired + 2.0e-6 && std::abs(s) > kGas) gas = true;
    }
    EXPECT_TRUE(gas);
    for (const auto& [t, s] : stress_rows(r, 20)) {
        if (t < fired + 0.185 / 8000.0) {
            EXPECT_LT(std::abs(s), kUnlit) << t;
        }
    }
}

TEST(Detonation, DeferredDetonationWhoseFunctionStaysNegativeNeverFires) {
    DeckRun r;
    run_deck_text(r, replaced(slurp(kDecks + "detonation_deferred.k"), "t - 5.0e-6", "-1.0"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    EXPECT_EQ(r.file("tervane.info").find("[ DETONATION TRIGGER ]"), std::string::npos);
    const auto rows = stress_rows(r, 1);
    ASSERT_FALSE(rows.empty());
    for (const auto& [t, s] : rows)
        EXPECT_LT(std::abs(s), kUnlit) << t;
}

TEST(Detonation, BadInputStopsNamingTheCommandAndField) {
    const std::string bar = slurp(kDecks + "detonation_bar.k");
    const std::string deferred = slurp(kDecks + "detonation_deferred.k");
    const std::string line = "6, 1, 0, 0.005, 0.005, 1.0e-6, 0, 0\n0\n";
    const std::string dline = "6, 1, 0, fcn(8), 0.005, fcn(7), 0, 0\n0\n";
    // Line numbers count from the *DETONATION line (its card 2 is line + 2).
    const struct {
        std::string deck, text;
        int card_line, field;
    } cases[] = {
        {replaced(deferred, dline, "1, 1, 0, fcn(8), 0.005, fcn(7), 0, 0\n0\n"),
         " Deferred detonation only supports parts and part sets", 2, 1},
        {replaced(deferred, dline, "6, 1, 0, fcn(8), 0.005, fcn(7), 0, 0\n4\n"),
         " Geometry is not supported for deferred detonation", 3, 1},
        {replaced(deferred, dline, "6, 1, 0, fcn(8), 0.005, fcn(7), fcn(8), 0\n0\n"),
         " Rd and phi functions are not supported for deferred detonation", 2, 7},
        {replaced(deferred, dline, "6, 1, 0, fcn(9), 0.005, fcn(7), 0, 0\n0\n"),
         " Invalid function ID", 2, 4},
        // A static detonation by node set whose node touches the deferred command's part.
        {replaced(deferred, "*SET_ELEMENT",
                  "*SET_NODE\n4\n1\n*DETONATION\n2\n1, 4, 0, 0, 0, 0, 0, 0\n0\n*SET_ELEMENT"),
         " Static and deferred detonation overlap on part ID=", 2, 2},
        // A selected node of a part that is no explosive.
        {replaced(replaced(bar, "*PART\n1, 1\n",
                           "*PART\n1, 1\n*PART\n2, 2\n*MAT_ELASTIC\n2, 7850, "
                           "2.1e11, 0.3\n*COMPONENT_BOX\n2, 2, 1, 1, 1\n0, "
                           "0.02, 0, 0.01, 0.03, 0.01\n"),
                  line, "7, 6, 0, 0.005, 0.005, 1.0e-6, 0, 0\n0\n*SET_PART\n6\n1, 2\n"),
         " Invalid part or material with zero detonation velocity", 2, 2},
        // A part without elements selects no node.
        {replaced(replaced(bar, "*PART\n1, 1\n", "*PART\n1, 1\n*PART\n3, 1\n"), line,
                  "6, 3, 0, 0.005, 0.005, 1.0e-6, 0, 0\n0\n"),
         " Invalid entity ID", 2, 2},
        {replaced(bar, line, "6, 1, 0, 0.005, 0.005, 1.0e-6, 0, 0\n9\n"), " Invalid geometry ID", 3,
         1},
    };
    for (const auto& c : cases) {
        DeckRun r;
        run_deck_text(r, c.deck);
        EXPECT_EQ(r.res.exitCode, 1) << c.text;
        const std::string all = r.res.out + r.res.err;
        EXPECT_NE(all.find(c.text), std::string::npos) << c.text << "\n" << all;
        EXPECT_NE(all.find("Error in command *DETONATION"), std::string::npos) << c.text;
        // The file line of the card: the command line of the last *DETONATION plus the card.
        std::istringstream in(c.deck);
        int n = 0, command = 0;
        for (std::string l; std::getline(in, l);) {
            ++n;
            if (l == "*DETONATION") command = n;
        }
        const std::string where =
            "at line " + std::to_string(command + c.card_line) + "," + std::to_string(c.field);
        EXPECT_NE(all.find(where), std::string::npos) << c.text << " " << where << "\n" << all;
    }
}

} // namespace
