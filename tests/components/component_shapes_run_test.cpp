/*
 * Runs the built program on input decks, each in its own temporary directory, and judges it by its
 * exit code and the text files it leaves in "out". Accepted decks are checked through the echo
 * file tervane.info, from which node_count and echo_value pick numbers by searching for headings.
 * Refused decks are checked through the records in tervane.err. The tests therefore depend on the
 * wording and layout of both files.
 */
#include "components/prepacked_centres.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

using tervane::testing::run_program;
using tervane::testing::slurp;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// Writes the deck and runs the program on it. The deck and output names are relative, so the
// message records quote plain "deck.k" and not a temporary path. Callers pass a fresh directory,
// so files of an earlier run cannot be read by mistake.
tervane::testing::ProgramResult run_deck(const TempDir& dir, const std::string& deck) {
    fs::create_directory(dir.path() / "out");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // deck before the program opens it.
    std::ofstream(dir.path() / "deck.k") << deck;
    return run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "out"}, dir.str());
}

// The text of the line after the first `label` line of the echo that starts with `field`.
std::string echo_value(const std::string& info, const std::string& section,
                       const std::string& field) {
    // The search for the field starts at the section heading, so the same words earlier in the
    // echo are not picked up. A missing heading or field gives an empty string, on which std::stol
    // in the callers throws and so fails the test.
    const std::size_t s = info.find(section);
    if (s == std::string::npos) return "";
    const std::size_t f = info.find(field, s);
    if (f == std::string::npos) return "";
    const std::size_t begin = info.find_first_not_of(' ', f + field.size());
    return info.substr(begin, info.find('\n', begin) - begin);
}

// The "[ NUMBER OF NODES ]" count.
long node_count(const std::string& info) {
    const std::size_t s = info.find("[ NUMBER OF NODES ]\n\n");
    // The heading with its two line ends is 21 characters long, so the number starts right after
    // it. The result -1 cannot equal a real count.
    return s == std::string::npos ? -1 : std::stol(info.substr(s + 21));
}

// Each deck of tests/decks/components runs; counts, "[ PART DATA ]" mass of part 1 (density
// 1000, so the volume in thousandths) to the printed digits or relative 1e-5, whichever is
// looser, and no element check message (an inverted element would give one).
TEST(ComponentShapesRun, DecksGiveTheirCountsAndMasses) {
    // The meshes have flat facets, so the expected masses belong to polygons and not to circles. A
    // 24-sided prism of radius 1 and height 1 has the volume 24 * 0.5 * sin(15 degrees) = 12 * s15
    // = 3.10583, hence 3105.83 at density 1000; the half and the quarter take 6 and 3 times s15.
    // ball_n1 is the cube inscribed in the unit sphere, with edge 2 / sqrt(3).
    const double s15 = std::sin(3.141592653589793 / 12.0);
    const struct {
        const char* deck;
        long nodes, hexahedra, pentahedra;
        double mass;
    } cases[] = {
        {"ball_n1", 16, 7, 0, 8000.0 / (3.0 * std::sqrt(3.0))},
        {"ball_n2", 79, 56, 0, 3210.343},
        {"ball_n4", 517, 448, 0, 3917.491},
        {"ball_n6", 1651, 1512, 0, 4065.852},
        {"hemisphere", 52, 28, 0, 1605.172},
        {"quarter_sphere", 34, 14, 0, 802.586},
        {"shell", 52, 24, 0, 2809.050},
        {"sector", 355, 224, 96, 502.860},
        {"cylinder", 34, 12, 0, 2000.0 * std::sqrt(2.0)},
        {"cylinder_n6", 242, 108, 0, 12000.0 * s15},
        {"cylinder_half", 134, 54, 0, 6000.0 * s15},
        {"cylinder_quarter", 74, 27, 0, 3000.0 * s15},
        {"cone", 484, 324, 0, 1811.733},
        {"pipe_solid", 18, 4, 4, 2000.0},
        {"tube", 48, 16, 0, 8485.281},
        {"t7_components", 1651 + 4851, 1512 + 4000, 0, 4065.852 * 1.25e-7},
        {"t8_components", 2541 + 72, 2160 + 25, 0, 1.941143e-7 * 1000.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deck);
        TempDir dir;
        const auto res = run_deck(
            dir, slurp(std::string(TERVANE_TEST_DECKS) + "/components/" + c.deck + ".k"));
        ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
        const std::string info = slurp(dir.str() + "/out/tervane.info");
        EXPECT_EQ(node_count(info), c.nodes);
        EXPECT_EQ(std::stol(echo_value(info, "[ NUMBER OF ELEMENTS ]", "Linear hexahedra")),
                  c.hexahedra);
        EXPECT_EQ(std::stol(echo_value(info, "[ NUMBER OF ELEMENTS ]", "Linear pentahedra")),
                  c.pentahedra);
        const std::string mass = echo_value(info, "[ PART DATA ]", "  Mass");
        ASSERT_FALSE(mass.empty()) << info;
        // Half a unit of the last printed digit: three decimals give 0.0005. For 3210.343 the
        // relative bound of about 0.032 is looser and decides; for very small masses the printed
        // digits do. Everything after the point counts as a decimal, so the value must be printed
        // in plain notation with nothing behind it.
        const std::size_t point = mass.find('.');
        const double printed =
            point == std::string::npos ? 0.5 : 0.5 * std::pow(10.0, -double(mass.size() - point - 1));
        EXPECT_NEAR(std::stod(mass), c.mass, std::max(printed, 1.0e-5 * c.mass)) << mass;
        // A missing message file counts as no messages.
        const std::string messages = fs::exists(dir.path() / "out/tervane.err")
                                         ? slurp(dir.str() + "/out/tervane.err")
                                         : std::string();
        // Leaving out the first letter matches both "Element" and "element".
        EXPECT_EQ(messages.find("lement"), std::string::npos) << messages;
    }
}

// A box of about half a cell filled with balls of radius 0.024 (cell size 1): one ball of 16
// nodes and 7 hexahedra per table centre inside the box (the upper face at 0.4995 lies between
// the table's three-digit values). The inset does not narrow the box: the containment test
// raises tolerances below 1e-20 to 1e-20, so a ball centred inside may stand out of it.
TEST(ComponentShapesRun, PrepackedBallsFillTheBox) {
    // Counts the centres with the strict comparison in float, the type of the table, so that the
    // expected number does not shift through rounding to double.
    long inside = 0;
    for (const auto& p : tervane::prepacked_sphere_centres) {
        bool in = true;
        for (const float x : p)
            in = in && x > 0.0f && x < 0.4995f;
        inside += in ? 1 : 0;
    }
    // Guards against a test that passes on next to nothing: the box holds about 0.4995 cubed, or
    // an eighth, of the cell and so roughly 1246 of the ten thousand centres.
    ASSERT_GT(inside, 1000);
    TempDir dir;
    const auto res = run_deck(dir, "*TIME\n1.0e-7\n*GEOMETRY_BOX\n1\n0, 0, 0, 0.4995, 0.4995, 0.4995\n"
                                   "*COMPONENT_SPHERE_PREPACKED\n1, 1, 1\n1, 0.024, 0.02455\n"
                                   "*MAT_ELASTIC\n1, 1000, 2.0e11, 0.3\n*PART\n1, 1\n*END\n");
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
    const std::string info = slurp(dir.str() + "/out/tervane.info");
    EXPECT_EQ(node_count(info), 16 * inside);
    EXPECT_EQ(std::stol(echo_value(info, "[ NUMBER OF ELEMENTS ]", "Linear hexahedra")),
              7 * inside);
    // Each ball is the inscribed cube of its sphere: 1.5396 * 0.024^3 * 1000 = about 0.02128.
    const double ball = 1000.0 * 8.0 / (3.0 * std::sqrt(3.0)) * std::pow(0.024, 3);
    EXPECT_NEAR(std::stod(echo_value(info, "[ PART DATA ]", "  Mass")), inside * ball,
                1.0e-5 * inside * ball);
}

// Refused commands end the run (exit 1) with a record of the message file naming the
// command, the line and the field.
TEST(ComponentShapesRun, RefusedShapesStopWithARecord) {
    const struct {
        const char* command;
        const char* record;
    } cases[] = {
        {"*COMPONENT_SPHERE\n1, 1, 2\n0, 0, 0, -1, 2",
         "#E#COMPONENT_SPHERE#deck.k#5,4#Zero volume of component#"},
        {"*COMPONENT_SPHERE\n1, 1, 2\n0, 0, 0, 1, 1",
         "#E#COMPONENT_SPHERE#deck.k#5,5#Zero volume of component#"},
        {"*COMPONENT_SPHERE\n1, 1, 2\n0, 0, 0, 0",
         "#E#COMPONENT_SPHERE#deck.k#5,4#Zero volume of component#"},
        {"*COMPONENT_SPHERE\n1, 1, 2, -1\n0, 0, 0, 1",
         "#E#COMPONENT_SPHERE#deck.k#4,4#Invalid discretization of component (-1)#"},
        {"*COMPONENT_SPHERE\n1, 1, 2, 0, 0, 45\n0, 0, 0, 1",
         "#E#COMPONENT_SPHERE#deck.k#4,4#Invalid discretization of component#"},
        {"*COMPONENT_SPHERE\n1, 1, 2, 4, 0, -45\n0, 0, 0, 1",
         "#E#COMPONENT_SPHERE#deck.k#4,6#Invalid value#"},
        {"*COMPONENT_SPHERE\n1, 1, 2, 4, 0, 400\n0, 0, 0, 1",
         "#E#COMPONENT_SPHERE#deck.k#4,6#Invalid value#"},
        {"*COMPONENT_SPHERE\n1, 1, 2, 0, 7\n0, 0, 0, 1",
         "#E#COMPONENT_SPHERE#deck.k#4,5#Invalid coordinate system ID (7)#"},
        {"*COMPONENT_CYLINDER\n1, 1, 1, 351\n0, 0, 0, 0, 0, 1, 1",
         "#E#COMPONENT_CYLINDER#deck.k#4,4#Invalid discretization of component#"},
        {"*COMPONENT_CYLINDER\n1, 1, 0, 2\n0, 0, 0, 0, 0, 1, 1",
         "#E#COMPONENT_CYLINDER#deck.k#4,3#Invalid discretization of component#"},
        {"*COMPONENT_CYLINDER\n1, 1, -2, -2\n0, 0, 0, 0, 0, 1, 1",
         "#E#COMPONENT_CYLINDER#deck.k#4,3#Invalid discretization of component#"},
        {"*COMPONENT_CYLINDER\n1, 1, 1, 2\n0, 0, 0, 0, 0, 1, -1",
         "#E#COMPONENT_CYLINDER#deck.k#5,7#Zero volume of component#"},
        {"*COMPONENT_CYLINDER\n1, 1, 1, 2\n0, 0, 1, 0, 0, 1, 1",
         "#E#COMPONENT_CYLINDER#deck.k#       5#Zero volume of component#"},
        {"*COMPONENT_PIPE\n1, 1, 1, 3, 1\n0, 0, 0, 0, 0, 1, 1, 2",
         "#E#COMPONENT_PIPE#deck.k#4,4#Minimum number of elements in circumferential direction "
         "is 4#"},
        {"*COMPONENT_PIPE\n1, 1, 1, 4, 1\n0, 0, 0, 0, 0, 1, 0, 1\n0.5, 1",
         "#E#COMPONENT_PIPE#deck.k#6,1#Zero volume of component#"},
        {"*COMPONENT_SPHERE_PREPACKED\n1, 1, 1\n9, 0.1",
         "#E#COMPONENT_SPHERE_PREPACKED#deck.k#5,1#Invalid geometry ID (9)#"},
        {"*COMPONENT_SPHERE_PREPACKED\n1, 1, 1\n1, 0\n*GEOMETRY_BOX\n1\n0, 0, 0, 1, 1, 1",
         "#E#COMPONENT_SPHERE_PREPACKED#deck.k#5,2#Zero volume of component#"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        TempDir dir;
        const auto res = run_deck(dir, std::string("*TIME\n1.0e-7\n") + c.command +
                                           "\n*MAT_ELASTIC\n1, 1000, 2.0e11, 0.3\n*PART\n1, 1\n"
                                           "*END\n");
        EXPECT_EQ(res.exitCode, 1) << res.out << res.err;
        const std::string messages = fs::exists(dir.path() / "out/tervane.err")
                                         ? slurp(dir.str() + "/out/tervane.err")
                                         : std::string();
        // Looks for the record anywhere in the file, so further messages beside it do not matter.
        EXPECT_NE(messages.find(c.record), std::string::npos) << c.record << "\n" << messages;
    }
}

} // namespace
