// Runs of the program on a free steel cube with teleports, petrified parts, periodic surfaces,
// radial deformation and smoothing: the part.out lines against closed forms, the event lines,
// the echo blocks, and the bad commands that end the run with their message.
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using tervane::testing::run_program;
using tervane::testing::slurp;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

const std::string kFreeCube = std::string(TERVANE_TEST_DECKS) + "/loads/free_cube.k";

struct DeckRun {
    TempDir dir;
    tervane::testing::ProgramResult res;
    std::string file(const std::string& name) const { return slurp(dir.str() + "/out/" + name); }
    std::string echo_block(const std::string& title) const {
        const std::string info = file("tervane.info");
        const std::size_t at = info.find(title);
        if (at == std::string::npos) return {};
        const std::size_t end = info.find("\n[ ", at + title.size());
        return info.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
    // part.out lines of part 1: time and column k (from 3, 13 characters after 23).
    std::vector<std::pair<double, std::vector<double>>> part_lines() const {
        std::vector<std::pair<double, std::vector<double>>> out;
        std::istringstream in(file("part.out"));
        for (std::string l; std::getline(in, l);) {
            if (l.empty() || l[0] == '#' || l.size() < 23 || std::stoi(l.substr(13, 10)) != 1)
                continue;
            std::vector<double> v(3, 0.0); // v[k] is column k
            for (std::size_t c = 23; c + 13 <= l.size() && v.size() < 33; c += 13)
                v.push_back(std::stod(l.substr(c, 13)));
            out.emplace_back(std::stod(l.substr(0, 13)), v);
        }
        return out;
    }
};

void run_deck(DeckRun& r, const std::string& deck, const std::string& commands) {
    std::ofstream(r.dir.path() / "deck.k") << slurp(deck) << commands << "*END\n";
    fs::create_directory(r.dir.path() / "out");
    r.res = run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "out"}, r.dir.str());
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

constexpr std::size_t kElastic = 10, kVx = 13, kCogZ = 24;

// The cube flying at 10 m/s jumps 1 cm up once, after 5 us, keeping its velocity (the
// velocity flag adds a zero velocity).
TEST(TeleportRun, CubeJumpsOnceAndKeepsItsVelocity) {
    DeckRun r;
    run_deck(r, kFreeCube,
             "*TIME\n1.0e-5\n*INITIAL_VELOCITY\nP, 1, 10.0\n*BC_TELEPORT\n1\nP, 1, 0, 5.0e-6, 0, "
             "1\n0.0, 0.0, 0.01, 0, 0, 0, 0, 0, 0\n");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    EXPECT_EQ(occurrences(r.res.out, " Teleportation ID 1 active at time "), 1u) << r.res.out;
    EXPECT_EQ(occurrences(r.file("tervane.info"), " Teleportation ID 1 active at time "), 1u);
    const std::string echo = r.echo_block("[ BC TELEPORT ]");
    for (const char* line :
         {"  Command ID                  1\n", "  Entity type                 Part",
          "  Trig time                   5.0000E-06\n", "  z-displacement              0.01\n",
          "  Velocity flag               1\n"})
        EXPECT_NE(echo.find(line), std::string::npos) << line << echo;

    const auto lines = r.part_lines();
    ASSERT_GT(lines.size(), 5u);
    int jumps = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_NEAR(lines[i].second[kVx], 10.0, 1.0e-4) << lines[i].first;
        const double z = lines[i].second[kCogZ];
        const bool up = std::abs(z - 0.015) < 1.0e-9;
        EXPECT_TRUE(up || std::abs(z - 0.005) < 1.0e-9) << z;
        if (up) {
            EXPECT_GT(lines[i].first, 5.0e-6);
        }
        if (i > 0 && std::abs(z - lines[i - 1].second[kCogZ] - 0.01) < 1.0e-9) ++jumps;
    }
    EXPECT_EQ(jumps, 1);
}

// A rigid cube (beside an elastic one that sets the step) jumps with its body: the body's own
// centre follows, so the cube stays where the teleport put it.
TEST(TeleportRun, RigidBodyFollowsItsNodes) {
    DeckRun r;
    const std::string deck = "*UNIT_SYSTEM\nSI\n*OUTPUT\n1.0e-4, 1.0e-6\n*COMPONENT_BOX\n1, 1, 2, "
                             "2, 2\n0, 0, 0, 0.01, 0.01, 0.01\n*MAT_RIGID\n1, 7850.0\n*PART\n1, "
                             "1\n*COMPONENT_BOX\n2, 2, 2, 2, 2\n0.05, 0, 0, 0.06, 0.01, "
                             "0.01\n*MAT_ELASTIC\n2, 7850.0, 2.1e11, 0.3\n*PART\n2, 2\n";
    std::ofstream(r.dir.path() / "rigid.k") << deck;
    run_deck(r, (r.dir.path() / "rigid.k").string(),
             "*TIME\n1.0e-5\n*INITIAL_VELOCITY\nP, 1, 10.0\n*BC_TELEPORT\n1\nP, 1, 0, 5.0e-6, 0, "
             "1\n0.0, 0.0, 0.01, 0, 0, 0, 0, 0, 0\n");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    EXPECT_EQ(occurrences(r.res.out, " Teleportation ID 1 active at time "), 1u) << r.res.out;
    const auto lines = r.part_lines();
    ASSERT_GT(lines.size(), 5u);
    for (const auto& [t, v] : lines) {
        EXPECT_NEAR(v[kVx], 10.0, 1.0e-9) << t;
        const double z = v[kCogZ];
        EXPECT_TRUE(std::abs(z - 0.005) < 1.0e-9 || (t > 5.0e-6 && std::abs(z - 0.015) < 1.0e-9))
            << t << " " << z;
    }
    EXPECT_NEAR(lines.back().second[kCogZ], 0.015, 1.0e-9);
}

// A trigger curve on from 2 to 3 us and from 6 to 7 us: a repeating teleport fires at each
// rising edge, a single one at the first only; each firing moves the cube 1 mm up.
TEST(TeleportRun, RepeatFiresAtEachRisingEdge) {
    const std::string curve = "*CURVE\n5\n0.0, 0.0\n2.0e-6, 0.0\n2.01e-6, 1.0\n3.0e-6, 1.0\n"
                              "3.01e-6, 0.0\n6.0e-6, 0.0\n6.01e-6, 1.0\n7.0e-6, 1.0\n7.01e-6, "
                              "0.0\n1.0, 0.0\n";
    for (const int repeat : {0, 1}) {
        DeckRun r;
        run_deck(r, kFreeCube,
                 "*TIME\n1.0e-5\n" + curve + "*BC_TELEPORT\n4\nP, 1, 0, crv(5), " +
                     std::to_string(repeat) + ", 0\n0.0, 0.0, 0.001, 0, 0, 0, 0, 0, 0\n");
        ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
        const std::size_t fired = repeat == 1 ? 2 : 1;
        EXPECT_EQ(occurrences(r.res.out, " Teleportation ID 4 active at time "), fired)
            << repeat << r.res.out;
        EXPECT_NE(r.echo_block("[ BC TELEPORT ]").find("  Trigger function ID         5\n"),
                  std::string::npos);
        EXPECT_NEAR(r.part_lines().back().second[kCogZ], 0.005 + 0.001 * double(fired), 1.0e-9);
    }
}

// Bad teleport commands end the run before the first cycle with their message.
TEST(TeleportRun, BadCommandsStopWithTheirMessage) {
    const struct {
        const char* command;
        const char* message;
    } cases[] = {
        {"1\nP, 1, 7, 5.0e-6, 0, 1\n0, 0, 0, 0, 0, 0, 0, 0, 0\n", "Invalid coordinate system ID"},
        {"1\nP, 1, 0, fcn(9), 0, 1\n0, 0, 0, 0, 0, 0, 0, 0, 0\n", "Invalid function ID"},
        {"1\nP, 1, 0, 5.0e-6, 0, 1\n0, 0, fcn(9), 0, 0, 0, 0, 0, 0\n", "Invalid curve/function ID"},
        {"1\nP, 4, 0, 5.0e-6, 0, 1\n0, 0, 0, 0, 0, 0, 0, 0, 0\n", "Invalid part ID"},
        {"1\nPS, 4, 0, 5.0e-6, 0, 1\n0, 0, 0, 0, 0, 0, 0, 0, 0\n", "Invalid part set ID"},
        {"1\nNS, 4, 0, 5.0e-6, 0, 1\n0, 0, 0, 0, 0, 0, 0, 0, 0\n", "Invalid entity type"},
    };
    for (const auto& c : cases) {
        DeckRun r;
        run_deck(r, kFreeCube, std::string("*TIME\n1.0e-5\n*BC_TELEPORT\n") + c.command);
        EXPECT_EQ(r.res.exitCode, 1) << c.command << r.res.out;
        EXPECT_NE(r.file("tervane.err").find(c.message), std::string::npos)
            << c.command << r.file("tervane.err");
    }
}

// dt.out: the time of each cycle and the step taken from it.
std::vector<std::pair<double, double>> steps(const DeckRun& r) {
    std::vector<std::pair<double, double>> out;
    std::istringstream in(r.file("dt.out"));
    for (std::string l; std::getline(in, l);)
        if (!l.empty() && l[0] != '#')
            out.emplace_back(std::stod(l.substr(0, 15)), std::stod(l.substr(15, 15)));
    return out;
}

// A constant 1 N along x on one corner of the petrified cube: until 2e-5 s it moves as one body
// without straining, at F t / m but for the half step by which the velocity of the explicit
// update trails the line's time; then the set lets go once.
TEST(PetrifyRun, CubeMovesRigidlyUntilItsDeactivation) {
    DeckRun r;
    run_deck(r, kFreeCube,
             "*TIME\n4.0e-5\n*CURVE\n1\n0.0, 1.0\n1.0, 1.0\n*LOAD_FORCE\nN, 1, X, 1, 1.0\n"
             "*PETRIFY\n1\nP, 1, 0.0, 2.0e-5\n");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    EXPECT_EQ(occurrences(r.res.out, " Petrify ID 1 activated at time 0.000E+00\n"), 1u)
        << r.res.out;
    EXPECT_EQ(occurrences(r.res.out, " Petrify ID 1 deactivated at time "), 1u) << r.res.out;
    EXPECT_EQ(occurrences(r.file("tervane.info"), " Petrify ID 1 activated at time 0.000E+00\n"),
              1u);
    const std::string echo = r.echo_block("[ PETRIFY ]");
    for (const char* line :
         {"  COMMAND ID                  1\n", "  Entity type                 Part",
          "  Activation time             0.0\n", "  Deactivation time           0.00002\n"})
        EXPECT_NE(echo.find(line), std::string::npos) << line << echo;

    constexpr double kMass = 7850.0e-6;
    const auto dt = steps(r);
    const auto lines = r.part_lines();
    ASSERT_GT(lines.size(), 10u);
    std::size_t checked = 0;
    for (const auto& [t, v] : lines) {
        if (t == 0.0 || t > 2.0e-5) continue;
        EXPECT_LT(v[kElastic], 1.0e-12) << t;
        double step = 0.0;
        for (const auto& [ti, h] : dt)
            if (ti < t) step = h;
        EXPECT_NEAR(v[kVx], 1.0 * (t - 0.5 * step) / kMass, 0.01 * t / kMass) << t;
        ++checked;
    }
    EXPECT_GT(checked, 5u);
    // Once let go, the corner force strains the cube.
    EXPECT_GT(lines.back().second[kElastic], 1.0e-12);
}

// A second cube of part 2 beside the first: separate cubes petrified through one part set form
// two groups, so the force on the first moves only the first; cubes joined by merged nodes and
// petrified by two commands form one group that moves as one.
TEST(PetrifyRun, GroupsFollowTheConnectionsOfThePetrifiedNodes) {
    const struct {
        const char* commands;
        bool joined;
    } cases[] = {
        {"*COMPONENT_BOX\n2, 2, 2, 2, 2\n0.02, 0, 0, 0.03, 0.01, 0.01\n*PART\n2, 1\n"
         "*SET_PART\n9\n1, 2\n*PETRIFY\n1\nPS, 9, 0.0, 0.0\n",
         false},
        {"*COMPONENT_BOX\n2, 2, 2, 2, 2\n0.01, 0, 0, 0.02, 0.01, 0.01\n*PART\n2, 1\n"
         "*MERGE_DUPLICATED_NODES\nP, 2, P, 1, 1.0e-4\n*PETRIFY\n1\nP, 1, 0.0, 0.0\n"
         "*PETRIFY\n2\nP, 2, 0.0, 0.0\n",
         true},
    };
    for (const auto& c : cases) {
        DeckRun r;
        run_deck(r, kFreeCube,
                 std::string(c.commands) + "*TIME\n1.0e-5\n*CURVE\n1\n0.0, 1.0\n1.0, 1.0\n"
                                           "*LOAD_FORCE\nN, 1, X, 1, 1.0\n");
        ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
        EXPECT_EQ(occurrences(r.res.out, " deactivated"), 0u); // never on their own
        std::istringstream in(r.file("part.out"));
        double v1 = 0.0, v2 = -1.0, e1 = 1.0, e2 = 1.0;
        for (std::string l; std::getline(in, l);) {
            if (l.empty() || l[0] == '#') continue;
            const int id = std::stoi(l.substr(13, 10));
            const double vx = std::stod(l.substr(23 + 13 * 10, 13));
            const double elastic = std::stod(l.substr(23 + 13 * 7, 13));
            if (id == 1) v1 = vx, e1 = elastic;
            if (id == 2) v2 = vx, e2 = elastic;
        }
        EXPECT_GT(v1, 0.0) << c.joined;
        EXPECT_LT(e1, 1.0e-12) << c.joined;
        EXPECT_LT(e2, 1.0e-12) << c.joined;
        if (c.joined) {
            EXPECT_NEAR(v2, v1, 1.0e-9 * v1);
        } else {
            EXPECT_EQ(v2, 0.0);
        }
    }
}

// A part set that does not exist and an entity that is not a part or part set end the run
// before the first cycle.
TEST(PetrifyRun, BadCommandsStopBeforeTheFirstCycle) {
    const struct {
        const char* command;
        const char* message;
    } cases[] = {
        {"1\nP, 4, 0.0, 2.0e-5\n", "Invalid part ID"},
        {"1\nPS, 4, 0.0, 2.0e-5\n", "Part set does not exist"},
        {"1\nNS, 4, 0.0, 2.0e-5\n", "Part set does not exist"},
        {"1\nP, 1, fcn(9), 2.0e-5\n", "Invalid function ID"},
    };
    for (const auto& c : cases) {
        DeckRun r;
        run_deck(r, kFreeCube, std::string("*TIME\n1.0e-5\n*PETRIFY\n") + c.command);
        EXPECT_EQ(r.res.exitCode, 1) << c.command << r.res.out;
        EXPECT_NE(r.file("tervane.err").find(c.message), std::string::npos)
            << c.command << r.file("tervane.err");
        EXPECT_EQ(r.res.out.find("Termination at time"), std::string::npos) << c.command;
    }
}

// A corner force on the cube whose outer nodes deform radially: the whole surface takes the
// force's translation, straight along x (the radial share has no net force on the symmetric
// surface), the inner node being carried along by the elements.
TEST(RadialDeformationRun, SurfaceMovesWithTheForceAlongItsLine) {
    DeckRun r;
    run_deck(r, kFreeCube,
             "*TIME\n1.0e-5\n*CURVE\n1\n0.0, 1.0\n1.0, 1.0\n*LOAD_FORCE\nN, 1, X, 1, 1.0\n"
             "*RADIAL_DEFORMATION\n1\nP, 1, 0.0, 0.0\n");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string echo = r.echo_block("[ RADIAL DEFORMATION ]");
    for (const char* line :
         {"  COMMAND ID                  1\n", "  t_end                       1.0000E+20\n",
          "  Number of nodes             26\n"})
        EXPECT_NE(echo.find(line), std::string::npos) << line << echo;
    constexpr double kMass = 7850.0e-6;
    const auto dt = steps(r);
    const auto lines = r.part_lines();
    ASSERT_GT(lines.size(), 5u);
    for (const auto& [t, v] : lines) {
        double step = 0.0;
        for (const auto& [ti, h] : dt)
            if (ti < t) step = h;
        EXPECT_NEAR(v[kVx], (t - 0.5 * step) / kMass, 0.01 * t / kMass) << t;
        EXPECT_NEAR(v[kVx + 1], 0.0, 1.0e-12) << t;
        EXPECT_NEAR(v[kVx + 2], 0.0, 1.0e-12) << t;
    }
}

// A 5 x 5 x 5 cube of 1 cm: a node set of each x-face (node (i, j, k) is 1 + i + 6 j + 36 k),
// and a second box beside it whose face at x = 0.02 holds as many nodes on another spacing.
std::string periodic_deck(const std::string& commands) {
    std::string deck = "*UNIT_SYSTEM\nSI\n*TIME\n2.0e-6\n*COMPONENT_BOX\n1, 1, 5, 5, 5\n0, 0, 0, "
                       "0.01, 0.01, 0.01\n*COMPONENT_BOX\n2, 1, 5, 5, 5\n0.02, 0, 0, 0.03, 0.012, "
                       "0.01\n*MAT_ELASTIC\n1, 7850.0, 2.1e11, 0.3\n*PART\n1, 1\n";
    for (const auto& [set, first] : {std::pair{1, 1}, std::pair{2, 6}, std::pair{3, 217}}) {
        deck += "*SET_NODE\n" + std::to_string(set) + "\n";
        for (int j = 0; j < 6; ++j)
            for (int k = 0; k < 6; ++k)
                deck += std::to_string(first + 6 * j + 36 * k) + (k == 5 ? "\n" : ", ");
    }
    return deck + commands + "*END\n";
}

void run_text(DeckRun& r, const std::string& text) {
    std::ofstream(r.dir.path() / "deck.k") << text;
    fs::create_directory(r.dir.path() / "out");
    r.res = run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "out"}, r.dir.str());
}

// node.out of the radially deforming cube, by output time: per node its position at the start
// (coordinate minus displacement, put on the mesh's grid of spacing h: the coordinates are
// printed to five digits), displacement, velocity and acceleration.
struct NodeState {
    double x0[3], u[3], v[3], a[3];
};
std::vector<std::pair<double, std::vector<NodeState>>> node_lines(const std::string& text, double h) {
    std::vector<std::pair<double, std::vector<NodeState>>> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        if (l.empty() || l[0] == '#') continue;
        const double t = std::stod(l.substr(0, 13));
        double c[12];
        for (int k = 0; k < 12; ++k)
            c[k] = std::stod(l.substr(23 + 13 * static_cast<std::size_t>(k), 13));
        NodeState n{};
        for (int i = 0; i < 3; ++i) {
            n.u[i] = c[3 + i];
            n.x0[i] = h * std::round((c[i] - c[3 + i]) / h);
            n.v[i] = c[6 + i];
            n.a[i] = c[9 + i];
        }
        if (out.empty() || out.back().first != t) out.push_back({t, {}});
        out.back().second.push_back(n);
    }
    return out;
}

// The best fit of vectors q_k by one common vector T plus one common length R along the unit
// directions d_k (least squares): the largest misfit, |T| and |R|, each against the largest
// |q_k|.
struct Fit {
    double misfit, translation, radial;
};
Fit translation_plus_radial(const std::vector<std::array<double, 3>>& q,
                            const std::vector<std::array<double, 3>>& d) {
    double m[4][5] = {};
    for (std::size_t k = 0; k < q.size(); ++k)
        for (int i = 0; i < 3; ++i) {
            const double row[4] = {i == 0 ? 1.0 : 0.0, i == 1 ? 1.0 : 0.0, i == 2 ? 1.0 : 0.0,
                                   d[k][static_cast<std::size_t>(i)]};
            for (int r = 0; r < 4; ++r) {
                for (int c = 0; c < 4; ++c)
                    m[r][c] += row[r] * row[c];
                m[r][4] += row[r] * q[k][static_cast<std::size_t>(i)];
            }
        }
    for (int p = 0; p < 4; ++p) { // the matrix is positive definite: no pivoting needed
        for (int r = p + 1; r < 4; ++r) {
            const double s = m[r][p] / m[p][p];
            for (int c = p; c < 5; ++c)
                m[r][c] -= s * m[p][c];
        }
    }
    double sol[4];
    for (int r = 3; r >= 0; --r) {
        double v = m[r][4];
        for (int c = r + 1; c < 4; ++c)
            v -= m[r][c] * sol[c];
        sol[r] = v / m[r][r];
    }
    double worst = 0.0, largest = 0.0;
    for (std::size_t k = 0; k < q.size(); ++k) {
        double e = 0.0, n = 0.0;
        for (std::size_t i = 0; i < 3; ++i) {
            const double r = q[k][i] - sol[i] - sol[3] * d[k][i];
            e += r * r;
            n += q[k][i] * q[k][i];
        }
        worst = std::max(worst, std::sqrt(e));
        largest = std::max(largest, std::sqrt(n));
    }
    if (!(largest > 0.0)) return {0.0, 0.0, 0.0};
    return {worst / largest, std::hypot(sol[0], sol[1], sol[2]) / largest,
            std::abs(sol[3]) / largest};
}

// The cube of tests/decks/loads/radial_cube.k pulled at a corner: while the command acts, the
// outer nodes' accelerations are one common vector plus one common length along each node's
// direction from the set's mass centre, and so (the cube barely deforms) are their velocities
// along the directions at the start. Without the command, or after its end time, the corner
// pull shows as a wave that no such field fits.
TEST(RadialDeformationRun, OuterNodesMoveByOneTranslationPlusOneRadialPart) {
    const std::string deck = slurp(std::string(TERVANE_TEST_DECKS) + "/loads/radial_cube.k");
    const std::string command = "*RADIAL_DEFORMATION\n1\nP, 1, 0.0, 0.0\n";
    ASSERT_NE(deck.find(command), std::string::npos);
    const struct {
        const char* name;
        std::string replacement;
        double t_end; // the fit holds up to here, and not after it
    } cases[] = {
        {"as written", command, 1.0},
        {"ending at 1e-5 s", "*RADIAL_DEFORMATION\n1\nP, 1, 0.0, 1.0e-5\n", 1.0e-5},
        {"without the command", "", -1.0},
    };
    constexpr double kL = 0.01;
    for (const auto& c : cases) {
        std::string text = deck;
        text.replace(text.find(command), command.size(), c.replacement);
        DeckRun r;
        run_text(r, text);
        ASSERT_EQ(r.res.exitCode, 0) << c.name << r.res.out << r.res.err;
        const auto lines = node_lines(r.file("node.out"), kL / 3);
        ASSERT_EQ(lines.size(), 21u) << c.name;
        double radial = 0.0, free = 0.0;
        for (const auto& [t, nodes] : lines) {
            ASSERT_EQ(nodes.size(), 64u) << c.name << " t = " << t;
            if (t == 0.0) continue;
            // Outer nodes carry 1, 2 or 4 of the equal elements' eighths (corner, edge, face).
            std::vector<const NodeState*> outer;
            double w = 0.0, centre[3] = {0.0, 0.0, 0.0};
            for (const NodeState& n : nodes) {
                int on_sides = 0;
                for (const double x : n.x0)
                    on_sides += std::abs(x) < 1e-6 || std::abs(x - kL) < 1e-6 ? 1 : 0;
                if (on_sides == 0) continue;
                outer.push_back(&n);
                const double m = std::ldexp(1.0, 3 - on_sides);
                w += m;
                for (int i = 0; i < 3; ++i)
                    centre[i] += m * (n.x0[i] + n.u[i]);
            }
            ASSERT_EQ(outer.size(), 56u);
            std::vector<std::array<double, 3>> a, v, d_now, d_start;
            for (const NodeState* n : outer) {
                std::array<double, 3> now{}, start{};
                for (std::size_t i = 0; i < 3; ++i) {
                    now[i] = n->x0[i] + n->u[i] - centre[i] / w;
                    start[i] = n->x0[i] - 0.5 * kL;
                }
                const double ln = std::hypot(now[0], now[1], now[2]);
                const double ls = std::hypot(start[0], start[1], start[2]);
                d_now.push_back({now[0] / ln, now[1] / ln, now[2] / ln});
                d_start.push_back({start[0] / ls, start[1] / ls, start[2] / ls});
                a.push_back({n->a[0], n->a[1], n->a[2]});
                v.push_back({n->v[0], n->v[1], n->v[2]});
            }
            const Fit fa = translation_plus_radial(a, d_now);
            const Fit fv = translation_plus_radial(v, d_start);
            if (t <= c.t_end) {
                EXPECT_LT(fa.misfit, 1.0e-3) << c.name << " t = " << t;
                EXPECT_LT(fv.misfit, 1.0e-3) << c.name << " t = " << t;
                // The pull along x is there throughout; the radial part breathes.
                EXPECT_GT(fa.translation, 0.3) << c.name << " t = " << t;
                radial = std::max(radial, fa.radial);
            } else {
                free = std::max({free, fa.misfit, fv.misfit});
            }
        }
        if (c.t_end > 0.0) {
            EXPECT_GT(radial, 0.3) << c.name;
        }
        if (c.t_end < 1.0) {
            EXPECT_GT(free, 0.1) << c.name;
        }
    }
}

TEST(PeriodicRun, OppositeFacesPairEveryNode) {
    DeckRun r;
    run_text(r, periodic_deck("*BC_PERIODIC\n1\nNS, 1, NS, 2\n*INITIAL_VELOCITY\nNS, 1, 5.0\n"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string info = r.file("tervane.info");
    EXPECT_EQ(occurrences(info, "[ PERIODIC BOUNDARY CONDITIONS ]"), 2u);
    const std::string echo = r.echo_block("[ PERIODIC BOUNDARY CONDITIONS ]");
    for (const char* line :
         {"  Command ID                  1\n", "  Entity type 1               Node set",
          "  Entity ID 2                 2\n", "  Number of node pairs        36\n"})
        EXPECT_NE(echo.find(line), std::string::npos) << line << echo;
}

TEST(PeriodicRun, BadSurfacesStopWithTheirMessage) {
    const struct {
        const char* command;
        const char* message;
    } cases[] = {
        // The second box's face: 36 nodes, none where the first face has its own.
        {"*BC_PERIODIC\n1\nNS, 1, NS, 3\n", "Surfaces do not match"},
        // The 5 x 5 face against the 4 x 4 face of a third box (its nodes from 433 on).
        {"*COMPONENT_BOX\n3, 1, 4, 4, 4\n0.04, 0, 0, 0.05, 0.01, 0.01\n*SET_NODE\n4\n"
         "433, 458, 483, 508, 533, 438, 463, 488\n"
         "513, 538, 443, 468, 493, 518, 543, 448\n"
         "473, 498, 523, 548, 453, 478, 503, 528\n"
         "553\n"
         "*BC_PERIODIC\n1\nNS, 1, NS, 4\n",
         "Surfaces do not match"},
        // One node: no face of the cube lies in it.
        {"*SET_NODE\n5\n1\n*BC_PERIODIC\n1\nNS, 5, NS, 2\n", "No external faces"},
        {"*BC_PERIODIC\n1\nALL, 0, NS, 2\n", "Invalid entity type"},
        {"*BC_PERIODIC\n1\nNS, 1, ALL, 0\n", "Invalid entity type"},
    };
    for (const auto& c : cases) {
        DeckRun r;
        run_text(r, periodic_deck(c.command));
        EXPECT_EQ(r.res.exitCode, 1) << c.command << r.res.out;
        EXPECT_NE(r.file("tervane.err").find(c.message), std::string::npos)
            << c.command << r.file("tervane.err");
    }
}

// A 1 kN force on one corner of the free cube, for the smoothing runs.
constexpr const char* kCornerPush =
    "*TIME\n2.0e-5\n*CURVE\n1\n0.0, 1000.0\n1.0, 1000.0\n*LOAD_FORCE\nN, 1, X, 1, 1.0\n";

struct SmoothingLine {
    double t, impulse, spread;
    int id;
};

std::vector<SmoothingLine> smoothing_lines(const DeckRun& r) {
    std::vector<SmoothingLine> out;
    std::istringstream in(r.file("load_surface_smoothing.out"));
    for (std::string l; std::getline(in, l);) {
        if (l.empty() || l[0] == '#') continue;
        EXPECT_EQ(l.size(), 49u) << l; // E13.6, I10, 2 E13.5
        out.push_back({std::stod(l.substr(0, 13)), std::stod(l.substr(23, 13)),
                       std::stod(l.substr(36, 13)), std::stoi(l.substr(13, 10))});
    }
    return out;
}

// The normal-velocity damping acts on the pushed cube and adds up its impulse; with vdiff_min
// above every spread nothing acts.
TEST(SurfaceSmoothingRun, DampingImpulseGrowsUnlessTheSpreadStaysBelowItsMinimum) {
    for (const double vdiff_min : {0.0, 1.0e6}) {
        DeckRun r;
        run_deck(r, kFreeCube,
                 std::string(kCornerPush) +
                     "*LOAD_SURFACE_SMOOTHING\n7\nP, 1, 0, 1.0e11, 0, 0, 0, " +
                     std::to_string(vdiff_min) + "\n");
        ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
        const std::string echo = r.echo_block("[ SURFACE SMOOTHING ]");
        for (const char* line :
             {"  COMMAND ID                  7\n", "  pfac                        1.0000E+11\n",
              "  xi                          1.0\n", "  t_end                       1.0000E+20\n",
              "  Number of faces             24\n"})
            EXPECT_NE(echo.find(line), std::string::npos) << line << echo;
        EXPECT_EQ(r.file("load_surface_smoothing.out").rfind("# UNIT SYSTEM: m/kg/s/K\n", 0), 0u);
        const auto lines = smoothing_lines(r);
        ASSERT_GT(lines.size(), 10u);
        EXPECT_EQ(lines.front().t, 0.0);
        EXPECT_EQ(lines.front().impulse, 0.0); // not active at t_beg itself
        for (std::size_t i = 1; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].id, 7);
            EXPECT_GE(lines[i].impulse, lines[i - 1].impulse);
            EXPECT_GE(lines[i].spread, 0.0);
        }
        if (vdiff_min == 0.0) {
            EXPECT_GT(lines.back().impulse, 0.0);
            EXPECT_GT(lines.back().spread, 0.0);
        } else {
            EXPECT_EQ(lines.back().impulse, 0.0);
        }
    }
}

// Without external faces the command lists none and takes the stiffness cap as its penalty
// factor.
TEST(SurfaceSmoothingRun, EntityWithoutFacesTakesTheCap) {
    DeckRun r;
    run_deck(r, kFreeCube,
             std::string(kCornerPush) + "*SET_NODE\n3\n1\n*LOAD_SURFACE_SMOOTHING\n1\nNS, 3\n");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string echo = r.echo_block("[ SURFACE SMOOTHING ]");
    for (const char* line :
         {"  Number of faces             0\n", "  pfac                        1.0000E+13\n"})
        EXPECT_NE(echo.find(line), std::string::npos) << line << echo;
}

// Element smoothing on the quadratic cube keeps its momentum (the corner force's impulse) and
// books the kinetic energy it takes out as damping.
TEST(ElementSmoothingRun, KeepsMomentumAndBooksTheRemovedEnergy) {
    const std::string base = std::string(kCornerPush) + "*CHANGE_P-ORDER\nP, 1, 2\n";
    DeckRun plain, smoothed;
    run_deck(plain, kFreeCube, base);
    run_deck(smoothed, kFreeCube, base + "*LOAD_ELEMENT_SMOOTHING\n3\nP, 1, 0, 0, 0, 0, 0\n");
    ASSERT_EQ(plain.res.exitCode, 0) << plain.res.out << plain.res.err;
    ASSERT_EQ(smoothed.res.exitCode, 0) << smoothed.res.out << smoothed.res.err;
    const std::string echo = smoothed.echo_block("[ ELEMENT SMOOTHING ]");
    for (const char* line :
         {"  COMMAND ID                  3\n", "  Number of elements          8\n",
          "  xi                          1.0\n"})
        EXPECT_NE(echo.find(line), std::string::npos) << line << echo;

    constexpr std::size_t kMomentumX = 16;
    const auto a = plain.part_lines(), b = smoothed.part_lines();
    ASSERT_GT(b.size(), 10u);
    // The corner force's impulse, but for the half step by which the velocities trail the
    // line's time.
    const auto dt = steps(smoothed);
    for (const auto& [t, v] : b) {
        double step = 0.0;
        for (const auto& [ti, h] : dt)
            if (ti < t) step = h;
        EXPECT_NEAR(v[kMomentumX], 1000.0 * (t - 0.5 * step), 0.005 * 1000.0 * t) << t;
    }
    // The artificial damping column of energy.out (column 14 after the time).
    const auto damping = [](const DeckRun& r) {
        std::istringstream in(r.file("energy.out"));
        double last = 0.0;
        for (std::string l; std::getline(in, l);)
            if (!l.empty() && l[0] != '#') last = std::stod(l.substr(13 + 13 * 12, 13));
        return last;
    };
    EXPECT_EQ(damping(plain), 0.0);
    EXPECT_GT(damping(smoothed), 1.0e-4);
    EXPECT_LT(b.back().second[kElastic], a.back().second[kElastic]);
}

// All of them in one run give the same text results, byte for byte, for one and three threads.
TEST(RigidHoldsRun, SameResultsForAnyThreadCount) {
    const std::string commands =
        std::string(kCornerPush) +
        "*CHANGE_P-ORDER\nP, 1, 2\n*PETRIFY\n1\nP, 1, 0.0, 3.0e-6\n"
        "*RADIAL_DEFORMATION\n2\nP, 1, 5.0e-6, 1.0e-5\n"
        "*LOAD_SURFACE_SMOOTHING\n3\nP, 1, 0, 1.0e11, 0, 0, 0, 0\n"
        "*LOAD_ELEMENT_SMOOTHING\n4\nP, 1, 0, 0, 0, 0, 0\n"
        "*BC_TELEPORT\n5\nP, 1, 0, 1.5e-5, 0, 1\n0.0, 0.01, 0.0, 0, 0, 0.1, 0, 0, 0\n";
    std::string files[2][3];
    for (const int threads : {1, 3}) {
        DeckRun r;
        run_deck(r, kFreeCube, commands + "*SMP\n" + std::to_string(threads) + "\n");
        ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
        EXPECT_EQ(occurrences(r.res.out, " Teleportation ID 5 active at time "), 1u);
        const int k = threads == 1 ? 0 : 1;
        files[k][0] = r.file("part.out");
        files[k][1] = r.file("energy.out");
        files[k][2] = r.file("load_surface_smoothing.out");
    }
    for (int j = 0; j < 3; ++j) {
        EXPECT_FALSE(files[0][j].empty()) << j;
        EXPECT_TRUE(files[0][j] == files[1][j]) << j;
    }
}

} // namespace
