// Local coordinate systems through whole runs: the echo, coordinate_system.out with the frames
// of every kind, the Lagrangian system riding on a moving block, the rotation-rate curve files,
// a geometry given in a rotated system, and the stops on bad systems.

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using tervane::testing::run_program;
using tervane::testing::slurp;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

const std::string kDecks = std::string(TERVANE_TEST_DECKS);

struct DeckRun {
    TempDir dir;
    tervane::testing::ProgramResult res;
    std::string info() const { return slurp(dir.str() + "/out/tervane.info"); }
    std::string file(const std::string& name) const { return slurp(dir.str() + "/" + name); }
};

void run_deck(DeckRun& r, const std::string& deck) {
    fs::create_directory(r.dir.path() / "out");
    std::ofstream(r.dir.path() / "deck.k") << deck;
    r.res = run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "out"}, r.dir.str());
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

// The data lines of coordinate_system.out: time, id, kind and the twelve frame values.
struct Row {
    double time;
    int id, kind;
    double w[12];
};
std::vector<Row> rows(const std::string& text) {
    std::vector<Row> out;
    for (const std::string& l : lines_of(text)) {
        if (l.empty() || l[0] == '#') continue;
        std::istringstream in(l);
        Row r{};
        in >> r.time >> r.id >> r.kind;
        for (double& v : r.w)
            in >> v;
        EXPECT_FALSE(in.fail()) << l;
        out.push_back(r);
    }
    return out;
}

std::string lag_deck() {
    return slurp(kDecks + "/model/lag.k");
}

TEST(CoordinateSystemRun, LagrangianSystemRidesOnTheBlock) {
    DeckRun r;
    run_deck(r, lag_deck());
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string info = r.info();
    EXPECT_NE(info.find("[ LOCAL COORDINATE SYSTEMS ]"), std::string::npos);
    EXPECT_NE(info.find("\n  COORDINATE SYSTEM ID        5\n"), std::string::npos);
    EXPECT_NE(info.find("\n  System type                 Lagrangian\n"), std::string::npos);
    EXPECT_NE(info.find("\n  *CURVE file generation      no\n"), std::string::npos);

    const std::string out = slurp(r.dir.str() + "/out/coordinate_system.out");
    const std::vector<std::string> lines = lines_of(out);
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[0].rfind("# UNIT SYSTEM:", 0), 0u);
    const std::size_t rule = out.find("#---");
    ASSERT_NE(rule, std::string::npos);
    const std::vector<std::string> head = lines_of(out.substr(rule));
    EXPECT_EQ(head[0],
              "#----------------------------------------------------------------------------------|"
              "--------|");
    EXPECT_EQ(head[1],
              "#                                      title                                       |"
              "   id   |");
    EXPECT_EQ(head[2], head[0]);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(head[static_cast<std::size_t>(k)].size(), 93u);
    EXPECT_EQ(head[3], "#%" + std::string(80, ' ') + "         5");

    const std::vector<Row> data = rows(out);
    ASSERT_GE(data.size(), 6u);
    EXPECT_EQ(data.front().time, 0.0);
    for (const Row& row : data) {
        EXPECT_EQ(row.id, 5);
        EXPECT_EQ(row.kind, 5);
        // Five significant digits of about 0.01: printed to 1e-6.
        EXPECT_NEAR(row.w[0], 0.01 + 10.0 * row.time, 5.1e-7) << row.time;
        EXPECT_NEAR(row.w[1], 0.01, 1e-9) << row.time;
        EXPECT_NEAR(row.w[2], 0.01, 1e-9) << row.time;
        const double axes[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (int k = 0; k < 9; ++k)
            EXPECT_NEAR(row.w[3 + k], axes[k], 1e-9) << row.time << ' ' << k;
    }
}

// A translating block turns no axis: the origin rate is the block's speed, every rotation rate
// is zero; six files named after the system in the working directory.
TEST(CoordinateSystemRun, RateCurvesOfAFlaggedSystem) {
    DeckRun r;
    run_deck(r, std::regex_replace(lag_deck(), std::regex("5, 0.01, 0.01, 0.01, 1\n"),
                                   "5, 0.01, 0.01, 0.01, 1, 1\n"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    EXPECT_NE(r.info().find("\n  *CURVE file generation      yes\n"), std::string::npos);
    const std::vector<std::pair<std::string, double>> files = {
        {"vx", 10.0}, {"vy", 0.0}, {"vz", 0.0}, {"ohmx", 0.0}, {"ohmy", 0.0}, {"ohmz", 0.0}};
    int curve = 101;
    for (const auto& [name, value] : files) {
        const std::vector<std::string> lines = lines_of(r.file("csys_curve_" + name + "_5.k"));
        ASSERT_GE(lines.size(), 5u) << name;
        EXPECT_EQ(lines[0], "*CURVE");
        EXPECT_EQ(lines[1], std::string(5, ' ') + std::to_string(curve++));
        EXPECT_EQ(lines[2], "  0.0000E+00,  0.0000E+00") << name;
        // The update follows the nodal integration, before the clock moves on, so a step shorter
        // than the one before (the last, cut to the end time) reads as a slower interval.
        for (std::size_t k = 3; k + 1 < lines.size(); ++k) {
            ASSERT_EQ(lines[k].size(), 25u) << name << ' ' << lines[k];
            EXPECT_EQ(lines[k][12], ',');
            EXPECT_NEAR(std::stod(lines[k].substr(13)), value, 1e-3 + 1e-3 * value)
                << name << ' ' << lines[k];
        }
    }
}

// Every kind's frame at the start: the direction rule for missing directions, points, a
// cylinder that keeps only its axis, a function of time and node-based systems with one, two
// and three nodes.
TEST(CoordinateSystemRun, FramesOfEveryKind) {
    DeckRun r;
    run_deck(r, slurp(kDecks + "/model/csys_kinds.k"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const double s = std::sqrt(0.5);
    const std::map<int, std::pair<int, std::vector<double>>> expected = {
        {11, {0, {1, 2, 3, 1, 0, 0, 0, 1, 0, 0, 0, 1}}},
        {12, {0, {0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0}}},
        {13, {0, {0, 0, 0, s, s, 0, -s, s, 0, 0, 0, 1}}},
        {14, {2, {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}}},
        {15, {3, {1, 0, 0, 0, 1, 0, -1, 0, 0, 0, 0, 1}}},
        {16, {4, {0.5, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}}},
        {17, {1, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}}},
        {18, {1, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}}},
        {19, {1, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}}},
    };
    const std::vector<Row> data = rows(slurp(r.dir.str() + "/out/coordinate_system.out"));
    ASSERT_GE(data.size(), 2 * expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        const Row& row = data[k];
        ASSERT_EQ(expected.count(row.id), 1u) << row.id;
        const auto& [kind, w] = expected.at(row.id);
        EXPECT_EQ(row.kind, kind) << row.id;
        for (int j = 0; j < 12; ++j)
            EXPECT_NEAR(row.w[j], w[static_cast<std::size_t>(j)], 1e-5) << row.id << ' ' << j;
    }
    // Later lines: the function origin follows 0.5 + 1000 t, the node-based origins node 1.
    for (const Row& row : data) {
        if (row.id == 16) {
            EXPECT_NEAR(row.w[0], 0.5 + 1000.0 * row.time, 1e-5) << row.time;
        }
        if (row.id == 19) {
            EXPECT_NEAR(row.w[0], 10.0 * row.time, 1e-9) << row.time;
        }
    }
    const std::string info = r.info();
    EXPECT_NE(info.find("  System type                 fixed cylindrical\n"
                        "  Origin                      0.0\n"
                        "                              0.0\n"
                        "                              0.0\n"
                        "  Central axis                0.0\n"
                        "                              0.0\n"
                        "                              1.0\n"
                        "  Radial axis                 1.0\n"),
              std::string::npos);
    EXPECT_NE(info.find("  System type                 node based cartesian\n"
                        "  Node 1 (origin)             1\n"
                        "  Node 2                      3\n"
                        "  Node 3                      7\n"),
              std::string::npos);
}

// The region of the geometry tests, given as a box in axes turned a quarter about z around
// (2, 0, 0): the same twelve nodes.
TEST(CoordinateSystemRun, GeometryBoxInARotatedSystem) {
    std::string deck = slurp(kDecks + "/geometries/region.k");
    deck = std::regex_replace(deck, std::regex("\\*GEOMETRY_BOX\n1\n[^\n]*\n"),
                              "*COORDINATE_SYSTEM_FIXED\n2, 2.0, 0, 0\n0, 1, 0, -1, 0, 0\n"
                              "*GEOMETRY_BOX\n1, 2\n-1.0, -3.0, -1.0, 2.0, 0.0, 2.0\n");
    DeckRun r;
    run_deck(r, deck);
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string info = r.info();
    EXPECT_NE(info.find("\n  Coordinate system ID        2\n"), std::string::npos);
    EXPECT_NE(info.find("\n  Number of nodes             12\n"), std::string::npos);
}

// A centrifugal load about the z axis of a fixed system, which stopped the run while systems
// were not read.
TEST(CoordinateSystemRun, CentrifugalLoadFindsItsSystem) {
    std::string deck = lag_deck();
    deck.replace(deck.find("*COORDINATE_SYSTEM\n"), std::string::npos,
                 "*CURVE\n7\n0, 1000\n1, 1000\n"
                 "*COORDINATE_SYSTEM_FIXED\n3, 0, 0, 0\n0, 0, 1, 1, 0, 0\n"
                 "*LOAD_CENTRIFUGAL\nP, 1, 7, 3\n*END\n");
    DeckRun r;
    run_deck(r, deck);
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string info = r.info();
    const std::size_t load = info.find("[ CENTRIFUGAL LOADING ]");
    ASSERT_NE(load, std::string::npos);
    EXPECT_NE(info.find("\n  Coordinate system ID        3\n", load), std::string::npos);
}

TEST(CoordinateSystemRun, BadSystemsStopTheRun) {
    const std::string lag = lag_deck();
    const std::string system = "*COORDINATE_SYSTEM\n5, 0.01, 0.01, 0.01, 1\n1, 0, 0, 0, 1, 0\n";
    const struct {
        const char* name;
        std::string replacement;
        const char* message;
    } cases[] = {
        {"parallel directions", "*COORDINATE_SYSTEM_FIXED\n3, 0, 0, 0\n1, 0, 0, 2, 0, 0\n",
         " Invalid directions"},
        {"parallel Lagrangian directions",
         "*COORDINATE_SYSTEM\n5, 0.01, 0.01, 0.01\n0, 0, 1, 0, 0, -3\n", " Invalid directions"},
        {"one id twice",
         "*COORDINATE_SYSTEM_FIXED\n3, 0, 0, 0\n1, 0, 0, 0, 1, 0\n"
         "*COORDINATE_SYSTEM_FIXED\n3, 0, 0, 0\n1, 0, 0, 0, 1, 0\n",
         " Multiply defined systems"},
        {"origin outside the mesh", "*COORDINATE_SYSTEM\n5, 1, 1, 1, 1\n1, 0, 0, 0, 1, 0\n",
         " The coordinate system origin is not inside an element"},
        {"unknown host part", "*COORDINATE_SYSTEM\n5, 0.01, 0.01, 0.01, 9\n1, 0, 0, 0, 1, 0\n",
         " Invalid part ID"},
        {"unknown node", "*COORDINATE_SYSTEM_NODE\n6, 1, 3, 99\n", " Invalid node ID"},
        {"unknown function", "*COORDINATE_SYSTEM_FUNCTION\n4, fcn(8), 0, 0\n1, 0, 0, 0, 1, 0\n",
         " Invalid function ID"},
    };
    for (const auto& c : cases) {
        std::string deck = lag;
        deck.replace(deck.find(system), system.size(), c.replacement);
        DeckRun r;
        run_deck(r, deck);
        EXPECT_EQ(r.res.exitCode, 1) << c.name;
        EXPECT_NE(r.res.out.find(c.message), std::string::npos) << c.name << '\n' << r.res.out;
    }
}

} // namespace
