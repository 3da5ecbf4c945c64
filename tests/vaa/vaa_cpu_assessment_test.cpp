// The older assessment's analysis: whole runs of the plate over the box with both walking
// methods and both readers, the command's phase-4 checks, and the ring sample points.

#include "app/command_line.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "support/deck_run.hpp"
#include "support/run_program.hpp"
#include "vaa/vaa_cpu_assessment.hpp"
#include "vaa/vaa_grid.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace tervane;
using namespace tervane::testing;

namespace {

const std::string kPlate = std::string(TERVANE_TEST_DECKS) + "/vaa/plate.k";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The plate deck with the older command and the table row given.
std::string older(const std::string& row, const std::string& second = "P, 1, P, 2, 5, 12.5",
                  const std::string& fourth = "0, 0.01, 1.0, 0.0") {
    const std::string columns = std::to_string(std::count(row.begin(), row.end(), ',') + 1);
    std::string deck =
        replaced(slurp(kPlate), "5, 2\n1, 12.5\n", "5, " + columns + "\n" + row + "\n");
    const std::size_t from = deck.find("*VAA\n");
    deck.erase(from, deck.find("*END") - from);
    return replaced(deck, "*END",
                    "*VULNERABLE_AREA_ASSESSMENT\n\"plate over box\"\n1, 0\n" + second +
                        "\n0.0, 180.0, 2, 0.0, 0.0, 1\n" + fourth + "\n0\n*END");
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

std::string frame(const std::string& head, int ones) {
    std::string s = head;
    for (int k = 0; k < 20; ++k)
        s += k < ones ? " 1.000" : " 0.000";
    return s;
}

std::string echo_value(const std::string& echo, const std::string& label) {
    const std::size_t block = echo.find("[ VULNERABLE AREA ASSESSMENT ]");
    std::istringstream in(block == std::string::npos ? std::string() : echo.substr(block));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("  " + label, 0) == 0 && line.size() > 30) {
            std::string v = line.substr(30);
            v.erase(0, v.find_first_not_of(' '));
            return v;
        }
    return "(missing)";
}

// Through the plate from +x the line meets 10 of armour of factor 1 (D = 1.25); from -x it
// meets none (D = 1e6). 10 x 10 of the 18 x 18 lines reach the box, each 4 (R / 18)^2.
TEST(VaaCpuAssessmentRun, PlateOverBoxBothMethods) {
    for (const std::string row : {"1, 1.0", "1, 1.0, 0.5"}) {
        DeckRun r;
        run_deck_text(r, older(row));
        ASSERT_EQ(r.res.exitCode, 0) << row << "\n" << r.res.out << r.res.err;
        const std::vector<std::string> va = lines_of(r.file("va.out"));
        ASSERT_EQ(va.size(), 26U) << row << "\n" << r.file("va.out");
        EXPECT_EQ(va[0], "#.Frame ID");
        EXPECT_EQ(va[23], "#!D > 200%");
        EXPECT_EQ(va[24], frame("       1   0.00   0.00 0.926E+02", 12)) << row;
        EXPECT_EQ(va[25], frame("       2 180.00   0.00 0.926E+02", 20)) << row;
        const std::string echo = r.file("tervane.info");
        // Three columns with a factor of 1 ask for the fine grid.
        EXPECT_EQ(echo_value(echo, "Number of cells"), row == "1, 1.0" ? "1400" : "9747") << row;
        EXPECT_EQ(echo_value(echo, "Number of trajectories"), "648") << row;
        EXPECT_EQ(echo_value(echo, "Protected volume type"), "Part");
        EXPECT_NE(echo.find("  Geoemtry ID"), std::string::npos);
        EXPECT_NE(r.res.out.find(" grid mapping"), std::string::npos) << r.res.out;
        EXPECT_NE(r.res.out.find(" vulnerable area assessment"), std::string::npos);
    }
}

// Both readers give the same frame table.
TEST(VaaCpuAssessmentRun, BothReadersGiveTheSameFile) {
    for (const std::string row : {"1, 1.0", "1, 1.0, 0.5"}) {
        DeckRun a, b;
        run_deck_text(a, older(row));
        std::filesystem::create_directories(b.dir.path() / "out");
        std::ofstream(b.dir.path() / "deck.k") << older(row);
        b.res = run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "out", "--disable-new-parser"},
                            b.dir.str());
        ASSERT_EQ(a.res.exitCode, 0) << a.res.out << a.res.err;
        ASSERT_EQ(b.res.exitCode, 0) << b.res.out << b.res.err;
        EXPECT_EQ(a.file("va.out"), b.file("va.out")) << row;
        EXPECT_EQ(lines_of(a.file("va.out")).size(), 26U);
    }
}

// A denser armour weighs more with a reference density: 7850 / 3925 doubles the factor, so the
// plate counts 20 and D = 0.625 reaches six levels.
TEST(VaaCpuAssessmentRun, ReferenceDensityScalesTheFactor) {
    DeckRun r;
    run_deck_text(r, older("1, 1.0", "P, 1, P, 2, 5, 12.5, 0.0, 0.0, 3925.0"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::vector<std::string> va = lines_of(r.file("va.out"));
    ASSERT_EQ(va.size(), 26U);
    EXPECT_EQ(va[24], frame("       1   0.00   0.00 0.926E+02", 6));
}

// One line per side (a grid size above the box diagonal) runs through the centre and stands for
// the whole square 4 R^2.
TEST(VaaCpuAssessmentRun, OneLinePerSide) {
    DeckRun r;
    run_deck_text(r, older("1, 1.0", "P, 1, P, 2, 5, 12.5", "0, 0.01, 100.0, 0.0"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::vector<std::string> va = lines_of(r.file("va.out"));
    ASSERT_EQ(va.size(), 26U) << r.file("va.out");
    EXPECT_EQ(va[24], frame("       1   0.00   0.00 0.300E+03", 12));
    EXPECT_EQ(va[25], frame("       2 180.00   0.00 0.300E+03", 20));
    EXPECT_EQ(echo_value(r.file("tervane.info"), "Number of trajectories"), "2");
}

// A plate of 5 in front of the plate of 10 with a gap between: all parts are armour but the
// protected box. Without air gap curves the two add up (D = 12.5 / 15); an air gap distance
// curve of 0.5 makes the factor after the gap 0.5 x 1 x 1 + 1 = 1.5 (D = 12.5 / (5 + 15)), and
// none before the first plate. Both walking methods agree.
TEST(VaaCpuAssessmentRun, TwoPlatesAndAnAirGap) {
    const std::string second = "100, 0, P, 2, 5, 12.5";
    const std::string extra = "*COMPONENT_BOX\n3, 3, 1, 4, 4\n25, -10, -10, 30, 10, 10\n"
                              "*PART\n3, 1\n*CURVE\n66\n0.0, 0.5\n100.0, 0.5\n";
    const struct {
        const char* fourth;
        int ones;
    } cases[] = {{"0, 0.01, 1.0, 0.0", 8}, {"0, 0.01, 1.0, 0.0, 66", 6}};
    for (const std::string row : {"1, 1.0", "1, 1.0, 0.5"})
        for (const auto& c : cases) {
            DeckRun r;
            run_deck_text(r, with_before_end(older(row, second, c.fourth), extra));
            ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
            const std::vector<std::string> va = lines_of(r.file("va.out"));
            ASSERT_EQ(va.size(), 26U) << r.file("va.out");
            EXPECT_EQ(va[24], frame("       1   0.00   0.00 0.926E+02", c.ones))
                << row << " / " << c.fourth;
            EXPECT_EQ(va[25], frame("       2 180.00   0.00 0.926E+02", 20)) << row;
        }
}

// The result vectors of the single-point run: line 153 (row 9, column 9) of frame 1 meets the
// plate at x = 20 and keeps one layer of 10 at right angles; the same line of frame 2 reaches
// the box at x = -10 with D = 1e6; line 1 misses the box. Every line through the plate keeps
// its layer, reached or not: 324 in frame 1 and the 224 of frame 2 that pass the box.
void report_vectors() {
    const auto layers = [](std::int64_t t) {
        return at(ip_va_layer_ptr, t) - (t > 1 ? at(ip_va_layer_ptr, t - 1) : 0);
    };
    const std::int64_t q = at(ip_va_layer_ptr, 152) + 1;
    std::fprintf(stderr,
                 "D=%.2f x=%.1f,%.1f,%.1f K=%d thick=%.1f lof=%.1f ang=%.1f mat=%d pid=%d\n"
                 "D=%g x=%.1f K=%d nan=%d D=%g K=%d words=%d\n"
                 "view=%.1f,%.1f,%.1f u=%g,%g,%g v=%g,%g,%g\n",
                 at(ip_va_damage, 153), at(ip_va_hit_coord, 3 * 152 + 1),
                 at(ip_va_hit_coord, 3 * 152 + 2), at(ip_va_hit_coord, 3 * 152 + 3), layers(153),
                 at(ip_va_layer_thick, q), at(ip_va_layer_lof, q), at(ip_va_layer_ang, q),
                 at(ip_va_layer_mat, q), at(ip_va_layer_pid, q), at(ip_va_damage, 477),
                 at(ip_va_hit_coord, 3 * 476 + 1), layers(477),
                 std::isnan(at(ip_va_hit_coord, 1)) ? 1 : 0, at(ip_va_damage, 1), layers(1),
                 vaa_int(11), at(ip_va_coord, 1), at(ip_va_coord, 2), at(ip_va_coord, 3),
                 at(ip_va_dir, 1), at(ip_va_dir, 2), at(ip_va_dir, 3), at(ip_va_dir, 4),
                 at(ip_va_dir, 5), at(ip_va_dir, 6));
}

void run_in_process(const std::filesystem::path& dir, const std::string& deck) {
    std::filesystem::create_directories(dir / "out");
    std::ofstream(dir / "deck.k") << deck;
    std::filesystem::current_path(dir);
    const char* argv[] = {"tervane", "-i", "deck.k", "-o", "out"};
    const int code = program_main(5, argv);
    report_vectors();
    std::exit(code);
}

TEST(VaaCpuAssessmentRun, ResultVectors) {
    const TempDir dir;
    EXPECT_EXIT(run_in_process(dir.path(), older("1, 1.0")), ::testing::ExitedWithCode(0),
                "D=1.25 x=20.0,-0.5,-0.5 K=1 thick=10.0 lof=10.0 ang=0.0 mat=1 pid=1\n"
                "D=1e\\+06 x=-10.0 K=0 nan=1 D=0 K=1 words=548\n"
                "view=41.3,0.0,0.0 u=-0,1,0 v=0,-0,1\n");
}

TEST(VaaCpuAssessmentRun, BadInputStopsTheRun) {
    const struct {
        const char* what;
        std::string deck;
        std::string text;
    } cases[] = {
        {"unknown material in the table", older("7, 1.0"), " Invalid material ID"},
        {"unknown angle curve in column 7", older("1, 1.0, 0.0, 0.0, 0.0, 0.0, 55.0"),
         " Invalid curve/function ID"},
        {"unknown air gap distance curve",
         older("1, 1.0", "P, 1, P, 2, 5, 12.5", "0, 0.01, 1.0, 0.0, 66"),
         " Invalid curve/function ID"},
        {"critical thickness 0", older("1, 1.0", "P, 1, P, 2, 5, 0.0"), " Invalid value"},
    };
    for (const auto& c : cases) {
        DeckRun r;
        run_deck_text(r, c.deck);
        EXPECT_EQ(r.res.exitCode, 1) << c.what;
        EXPECT_NE((r.res.out + r.res.err).find(c.text), std::string::npos)
            << c.what << "\n"
            << r.res.out << r.res.err;
    }
}

// Rings: 1, 8 (rings 2..5), then 16 points; the last ring at the lateral extent; odd rings
// turned by half a point step.
TEST(VaaCpuRingPoints, CountsRadiiAndTurns) {
    const double u[3] = {0.0, 1.0, 0.0}, v[3] = {0.0, 0.0, 1.0};
    std::vector<VaaCpuRingPoint> p;
    const struct {
        double extent;
        std::size_t points;
        int rings;
    } cases[] = {{0.5, 1, 1}, {2.0, 9, 2}, {8.0, 33, 5}, {12.0, 65, 7}, {40.0, 113, 10}};
    for (const auto& c : cases) {
        vaa_cpu_ring_points(c.extent, 1.0, u, v, p);
        ASSERT_EQ(p.size(), c.points) << c.extent;
        EXPECT_EQ(p.back().ring, c.rings);
        const double* o = p.back().offset;
        EXPECT_NEAR(std::hypot(o[1], o[2]), c.rings == 1 ? 0.0 : c.extent, 1e-12) << c.extent;
        EXPECT_EQ(o[0], 0.0);
    }
    vaa_cpu_ring_points(2.0, 1.0, u, v, p);
    // Ring 2 is even: its first point lies on u.
    EXPECT_NEAR(p[1].offset[1], 2.0, 1e-12);
    EXPECT_NEAR(p[1].offset[2], 0.0, 1e-12);
    vaa_cpu_ring_points(4.0, 1.0, u, v, p);
    // Ring 3 is odd: its first point is turned by 1/16 of a turn.
    ASSERT_EQ(p.size(), 17U);
    EXPECT_NEAR(std::atan2(p[9].offset[2], p[9].offset[1]), 3.141592653589793 / 8.0, 1e-12);
    EXPECT_NEAR(std::hypot(p[9].offset[1], p[9].offset[2]), 4.0, 1e-12);
    // A negative extent of less than two spacings still gives the centre point.
    vaa_cpu_ring_points(-1.0, 1.0, u, v, p);
    EXPECT_EQ(p.size(), 1U);
    vaa_cpu_ring_points(-3.0, 1.0, u, v, p);
    EXPECT_TRUE(p.empty());
}

} // namespace
