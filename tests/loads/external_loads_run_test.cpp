// Runs of the program with external loads on a steel cube held at its bottom nodes: pressure
// and shear on its top face, point forces on its top nodes and gravity, each against the
// reaction of the support in prescribed.out; and the bad commands that end the run naming the
// command.
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using tervane::testing::run_program;
using tervane::testing::slurp;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

const std::string kCube = std::string(TERVANE_TEST_DECKS) + "/loads/cube.k";
const std::string kCubeOnPlate = std::string(TERVANE_TEST_DECKS) + "/loads/cube_on_plate.k";

// The cube's mass (1 cm3 of steel) and its weight under 9.81.
constexpr double kMass = 7850.0 * 1.0e-6;
constexpr double kWeight = kMass * 9.81;

struct Row {
    double t = 0.0;
    int id = 0;
    std::vector<double> v;
};

std::vector<Row> rows(const std::string& text) {
    std::vector<Row> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        if (l.empty() || l[0] == '#') continue;
        Row r;
        r.t = std::stod(l.substr(0, 13));
        r.id = std::stoi(l.substr(13, 10));
        for (std::size_t c = 23; c + 13 <= l.size(); c += 13)
            r.v.push_back(std::stod(l.substr(c, 13)));
        out.push_back(r);
    }
    return out;
}

// Time average of column k of the rows of one id over [a, b] (trapezoids between the lines:
// the lines of a text file are not evenly spaced in time).
double time_mean(const std::vector<Row>& rs, int id, std::size_t k, double a, double b) {
    double sum = 0.0, span = 0.0;
    const Row* prev = nullptr;
    for (const Row& r : rs) {
        if (r.id != id) continue;
        if (prev != nullptr && prev->t >= a && r.t <= b) {
            sum += 0.5 * (prev->v.at(k) + r.v.at(k)) * (r.t - prev->t);
            span += r.t - prev->t;
        }
        prev = &r;
    }
    EXPECT_GT(span, 0.8 * (b - a));
    return span > 0.0 ? sum / span : 0.0;
}

// Last line of the id at or before t.
const Row& line_at(const std::vector<Row>& rs, int id, double t) {
    const Row* found = nullptr;
    for (const Row& r : rs)
        if (r.id == id && r.t <= t) found = &r;
    EXPECT_NE(found, nullptr);
    static const Row none;
    return found != nullptr ? *found : none;
}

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
};

// The deck with the commands added before the end.
void run_deck(DeckRun& r, const std::string& deck, const std::string& commands) {
    std::ofstream(r.dir.path() / "deck.k") << slurp(deck) << commands << "*END\n";
    fs::create_directory(r.dir.path() / "out");
    r.res = run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "out"}, r.dir.str());
}

void run_cube(DeckRun& r, const std::string& commands) { run_deck(r, kCube, commands); }

// prescribed.out columns after time and id: |F|, |M|, |D|, |V|, then F x, y, z.
constexpr std::size_t kReactionX = 4, kReactionZ = 6;
// load_pressure.out: |F|, Fx, Fy, Fz, area, work, volume; load_force.out: |F|, Fx, Fy, Fz, work.
constexpr std::size_t kForce = 0, kFz = 3, kArea = 4, kVolume = 6;
// part.out: the centre of gravity along x and z.
constexpr std::size_t kCentreX = 19, kCentreZ = 21;

// A pressure reaching 1 MPa at 2e-5 s on the top face (1 cm2): 100 N down, held by the
// support; the echo names the faces and their area.
TEST(ExternalLoadsRun, PressureOnTheTopFaceIsCarriedByTheSupport) {
    DeckRun r;
    run_cube(r, "*LOAD_PRESSURE\nFS, 1, 1, 1.0\n");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string echo = r.echo_block("[ LOAD PRESSURE ]");
    for (const char* line :
         {"  DEFINITION                  1\n", "  COMMAND ID                  1\n",
          "  Face set ID                 1\n", "  Number of element faces     4\n",
          "  Pressure function ID        1\n", "  Pressure scale factor       1.0\n",
          "  End time                    1.0000E+20\n", "  Initial area                0.0001\n",
          "  Shadowing ID                not active\n"})
        EXPECT_NE(echo.find(line), std::string::npos) << line << echo;

    const std::string out = r.file("load_pressure.out");
    EXPECT_NE(out.find("#%1                                                                    "
                       "                    1\n"),
              std::string::npos)
        << out;
    const std::vector<Row> load = rows(out);
    ASSERT_GT(load.size(), 50u);
    EXPECT_NEAR(line_at(load, 1, 1.0e-5).v[kForce], 50.0, 4.0);
    for (const double t : {3.0e-5, 1.0e-4}) {
        const Row& l = line_at(load, 1, t);
        // The weights of the rule sum to 3.99996 of the face's 4.
        EXPECT_NEAR(l.v[kForce], 99.999, 1.0e-3) << t;
        EXPECT_NEAR(l.v[kFz], -99.999, 1.0e-3) << t;
        EXPECT_NEAR(l.v[kArea], 1.0e-4, 1.0e-9) << t;
        EXPECT_EQ(l.v[kVolume], 0.0) << t; // an open surface encloses nothing
    }
    const std::vector<Row> presc = rows(r.file("prescribed.out"));
    EXPECT_NEAR(time_mean(presc, 1, kReactionZ, 5.0e-5, 1.0e-4), 100.0, 2.0);
}

// Gravity along -z: the support carries the cube's weight.
TEST(ExternalLoadsRun, GravityPullsTowardsNegativeZ) {
    DeckRun r;
    run_cube(r, "*LOAD_GRAVITY\nZ, 2\n");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string echo = r.echo_block("[ GRAVITY LOADING ]");
    for (const char* line :
         {"  TITLE                       -no title-\n", "  Direction                   Z\n",
          "  Curve ID                    2\n", "  Gravity load on added mass  yes\n"})
        EXPECT_NE(echo.find(line), std::string::npos) << line << echo;
    const std::vector<Row> presc = rows(r.file("prescribed.out"));
    EXPECT_NEAR(time_mean(presc, 1, kReactionZ, 5.0e-5, 1.0e-4), kWeight, 0.02 * kWeight);
}

// Two pressure commands on one curve: the second, open from 5e-5 to 9e-5 s, sees the curve
// from its own start; before and after its window it loads nothing. A point force on the top
// nodes adds its own share.
TEST(ExternalLoadsRun, LoadsRunOnTheirOwnClocksAndWindows) {
    DeckRun r;
    run_cube(r, "*LOAD_PRESSURE\nFS, 1, 1\n*LOAD_PRESSURE\n7\nFS, 1, 1, 1.0, 5.0e-5, 9.0e-5\n"
                "*LOAD_FORCE\nNS, 2, Z, 2, 0.5\n");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::vector<Row> load = rows(r.file("load_pressure.out"));
    const struct {
        double t;
        double first, second;
    } cases[] = {
        {4.9e-5, 100.0, 0.0}, {6.0e-5, 100.0, 50.0}, {8.5e-5, 100.0, 100.0}, {9.95e-5, 100.0, 0.0}};
    for (const auto& c : cases) {
        EXPECT_NEAR(line_at(load, 1, c.t).v[kForce], c.first, 0.04 * c.first + 1.0e-9) << c.t;
        EXPECT_NEAR(line_at(load, 7, c.t).v[kForce], c.second, 0.1 * c.second + 1.0e-9) << c.t;
    }
    // The point force: 0.5 x 9.81 up, its shares summing to the whole on the top nodes.
    const std::vector<Row> force = rows(r.file("load_force.out"));
    ASSERT_FALSE(force.empty());
    for (const Row& l : force)
        EXPECT_NEAR(l.v[kFz], 4.905, 1.0e-9) << l.t;
    const std::vector<Row> presc = rows(r.file("prescribed.out"));
    const double reaction = time_mean(presc, 1, kReactionZ, 4.0e-6, 4.8e-5);
    EXPECT_NEAR(reaction, 100.0 * 0.9 - 4.905, 5.0); // the first pressure ramps until 2e-5
}

// Pressure on every outer face of the cube: a closed surface of 6 cm2 around 1 cm3. A uniform
// pressure has no resultant; a field function that reads the initial volume and the point's
// height presses only the top face (100 N) once the initial volume is known, after the first
// cycle.
TEST(ExternalLoadsRun, ClosedSurfaceEnclosesItsVolume) {
    DeckRun r;
    run_cube(r, "*FUNCTION\n5\n1.0e6*vol0/1.0e-6*H(z-0.005)\n*LOAD_PRESSURE\nP, 1, 5\n"
                "*LOAD_PRESSURE\nP, 1, 1\n");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    EXPECT_NE(r.echo_block("[ LOAD PRESSURE ]").find("  Number of element faces     24\n"),
              std::string::npos);
    const std::vector<Row> load = rows(r.file("load_pressure.out"));
    for (const double t : {0.0, 5.0e-5, 1.0e-4})
        for (const int id : {1, 2}) {
            const Row& l = line_at(load, id, t);
            EXPECT_NEAR(l.v[kArea], 6.0e-4, 1.0e-8) << t;
            EXPECT_NEAR(l.v[kVolume], 1.0e-6, 1.0e-10) << t;
        }
    EXPECT_LT(line_at(load, 1, 0.0).v[kForce], 1.0e-9);
    EXPECT_NEAR(line_at(load, 1, 5.0e-5).v[kFz], -99.999, 1.0e-2);
    for (const Row& l : load) {
        if (l.id == 2) {
            EXPECT_LT(l.v[kForce], 1.0e-9) << l.t;
        }
    }
}

// A force function of position is read at each loaded node: 2 x / 1 cm over the top nodes,
// shared by their masses about the middle, sums to 1.
TEST(ExternalLoadsRun, PointForceFunctionReadsEachNode) {
    DeckRun r;
    run_cube(r, "*FUNCTION\n8\n2.0*x/0.01\n*LOAD_FORCE\nNS, 2, Z, 8\n");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::vector<Row> force = rows(r.file("load_force.out"));
    ASSERT_FALSE(force.empty());
    EXPECT_NEAR(force.front().v[kFz], 1.0, 1.0e-9);
}

// A traction rising to 1 MPa against a prescribed sliding at -1000 m/s along x (far faster
// than the face ever moves): the face is dragged along -x with 100 N, opposing its motion
// relative to the prescribed velocity. A second command with its id line and no traction
// (curve 8) adds nothing but its echo.
TEST(ExternalLoadsRun, ShearDragsTheFaceAgainstItsRelativeSliding) {
    DeckRun r;
    run_cube(r, "*CURVE\n4\n0.0, -1000.0\n1.0, -1000.0\n*LOAD_SHEAR\nFS, 1, 1, 4\n"
                "*CURVE\n8\n0.0, 0.0\n1.0, 0.0\n*LOAD_SHEAR\n\"no traction\"\n15\n"
                "FS, 1, 8, 4\n");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string echo = r.echo_block("[ LOAD SHEAR ]");
    const std::size_t second = echo.find("  DEFINITION                  2\n");
    ASSERT_NE(second, std::string::npos) << echo;
    for (const char* line :
         {"  COMMAND ID                  not defined\n", "  Number of faces             4\n",
          "  Traction curve ID           1\n", "  x-velocity curve ID         4\n"})
        EXPECT_NE(echo.substr(0, second).find(line), std::string::npos) << line << echo;
    for (const char* line :
         {"  COMMAND ID                  15\n", "  TITLE                       no traction\n",
          "  Traction curve ID           8\n"})
        EXPECT_NE(echo.find(line, second), std::string::npos) << line << echo;
    const std::vector<Row> presc = rows(r.file("prescribed.out"));
    EXPECT_NEAR(time_mean(presc, 1, kReactionX, 5.0e-5, 1.0e-4), 100.0, 3.0);
    EXPECT_NEAR(time_mean(presc, 1, kReactionZ, 5.0e-5, 1.0e-4), 0.0, 3.0);
}

// A force on a rigid part goes to its body's load slots and reaches load_force.out through
// them; a force on one node takes the whole of it.
const char* const kRigidBlock = "*COMPONENT_BOX\n2, 2, 1, 1, 1\n0.1, 0, 0, 0.11, 0.01, 0.01\n"
                                "*MAT_RIGID\n2, 7850\n*PART\n2, 2\n";

TEST(ExternalLoadsRun, ForcesOnARigidPartAndOnANode) {
    DeckRun r;
    run_cube(r, std::string(kRigidBlock) +
                    "*LOAD_FORCE\nP, 2, X, 2\n*LOAD_FORCE\n4\nN, 27, Y, 2, 2.0\n");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string echo = r.echo_block("[ LOAD FORCE ]");
    for (const char* line :
         {"  Part ID                     2\n", "  Node ID                     27\n",
          "  Force direction             Y\n"})
        EXPECT_NE(echo.find(line), std::string::npos) << line << echo;
    const std::vector<Row> force = rows(r.file("load_force.out"));
    ASSERT_GT(force.size(), 100u);
    for (const Row& l : force) {
        const double expected[2][3] = {{9.81, 0.0, 0.0}, {0.0, 19.62, 0.0}};
        const int k = l.id == 1 ? 0 : 1;
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(l.v[1 + c], expected[k][c], 1.0e-9) << l.id << " " << l.t;
    }
    // The free rigid block: its work is its kinetic energy, (F t)^2 / 2m.
    const Row& last = line_at(force, 1, 1.0e-4);
    const double momentum = 9.81 * last.t;
    EXPECT_NEAR(last.v[4], momentum * momentum / (2.0 * kMass),
                0.03 * momentum * momentum / (2.0 * kMass));
}

// A curve that ends before the loads do is noted once per command in the log, tagged by the
// kind of load; the run goes on. A curve that lasts past a command's own end is not noted.
TEST(ExternalLoadsRun, ShortCurvesAreNotedAndTheRunGoesOn) {
    DeckRun r;
    run_cube(r, "*CURVE\n6\n0.0, 1.0\n5.0e-5, 1.0\n*LOAD_PRESSURE\nFS, 1, 6\n"
                "*LOAD_PRESSURE\nFS, 1, 6, 1.0, 0.0, 4.0e-5\n*LOAD_SHEAR\nFS, 1, 1, 6\n"
                "*LOAD_FORCE\nNS, 2, Z, 6\n*LOAD_GRAVITY\nZ, 6\n");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string attn = r.file("tervane.attn");
    for (const auto& [tag, command] : std::vector<std::pair<int, std::string>>{
             {11, "LOAD_PRESSURE"}, {12, "LOAD_SHEAR"}, {9, "LOAD_FORCE"}, {10, "LOAD_GRAVITY"}}) {
        const std::string note = "tag = " + std::to_string(tag) +
                                 "\nnote = \"Curve is being used beyond its last data point in *" +
                                 command + "\"\ncurve_id = 6\n";
        const std::size_t first = attn.find(note);
        EXPECT_NE(first, std::string::npos) << note << attn;
        EXPECT_EQ(attn.find(note, first + 1), std::string::npos) << note << attn;
    }
}

// A second cube stacked on the first, both resting through contact on the held plate under
// 9.81 down: once the first settling has passed, the plate's support carries the weight of
// all three (2 cm3 of cubes and 2 cm3 of plate).
TEST(ExternalLoadsRun, StackedCubesRestOnThePlateThroughContact) {
    DeckRun r;
    run_deck(r, kCubeOnPlate,
             "*COMPONENT_BOX\n3, 3, 2, 2, 2\n0, 0, 0.01, 0.01, 0.01, 0.02\n*PART\n3, 1\n"
             "*CONTACT\n1\nP, 1, P, 2\n*CONTACT\n2\nP, 3, P, 1\n"
             "*CURVE\n2\n0.0, 9.81\n1.0, 9.81\n*LOAD_GRAVITY\nZ, 2\n");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::vector<Row> presc = rows(r.file("prescribed.out"));
    EXPECT_NEAR(time_mean(presc, 1, kReactionZ, 2.5e-4, 5.0e-4), 4.0 * kWeight,
                0.03 * 4.0 * kWeight);
    // Neither cube sinks into what it rests on.
    const std::vector<Row> parts = rows(r.file("part.out"));
    for (const auto& [part, height] : {std::pair{1, 0.005}, std::pair{3, 0.015}})
        EXPECT_NEAR(line_at(parts, part, 5.0e-4).v[kCentreZ], height, 1.0e-5) << part;
}

// A cube launched at 1 m/s along x over the held plate, friction 0.3, under a gravity of 1e4
// (so that it stops within the run): Coulomb friction brakes it uniformly at 0.3 g, so it stops
// after v0 / (mu g) = 3.33e-4 s having slid v0^2 / (2 mu g) = 1.667e-4 m, and stays there.
TEST(ExternalLoadsRun, FrictionStopsASlidingCubeAfterItsBrakingDistance) {
    DeckRun r;
    run_deck(r, kCubeOnPlate,
             "*INITIAL_VELOCITY\nP, 1, 1.0, 0.0, 0.0\n*CONTACT\n1\nP, 1, P, 2, 0.3\n"
             "*CURVE\n2\n0.0, 1.0e4\n1.0, 1.0e4\n*LOAD_GRAVITY\nZ, 2\n");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::vector<Row> parts = rows(r.file("part.out"));
    const double start = line_at(parts, 1, 0.0).v.at(kCentreX);
    EXPECT_NEAR(start, 0.005, 1.0e-9);
    const double braking = 1.0 / (2.0 * 0.3 * 1.0e4);
    // Halfway through the braking time it has covered three quarters of the distance.
    EXPECT_NEAR(line_at(parts, 1, 1.667e-4).v.at(kCentreX) - start, 0.75 * braking,
                0.05 * braking);
    int after = 0;
    for (const Row& l : parts) {
        if (l.id != 1 || l.t < 3.6e-4) continue;
        ++after;
        EXPECT_NEAR(l.v.at(kCentreX) - start, braking, 0.05 * braking) << l.t;
        EXPECT_NEAR(l.v.at(kCentreZ), 0.005, 1.0e-5) << l.t; // held up by the plate
    }
    EXPECT_GT(after, 100);
}

TEST(ExternalLoadsRun, BadCommandsStopNamingTheCommand) {
    const struct {
        const char* commands;
        const char* message;
    } cases[] = {
        {"*PART\n2, 1\n*LOAD_PRESSURE\nP, 2, 1\n", " No external faces"},
        {"*LOAD_PRESSURE\nP, 9, 1\n", " Invalid part ID"},
        {"*LOAD_PRESSURE\nPS, 9, 1\n", " Invalid part set ID"},
        {"*LOAD_PRESSURE\nFS, 9, 1\n", " Invalid face set ID"},
        {"*LOAD_PRESSURE\nG, 9, 1\n", " Invalid geometry ID"},
        {"*LOAD_PRESSURE\nGS, 9, 1\n", " Invalid geometry set ID"},
        {"*LOAD_PRESSURE\nFS, 1, 9\n", " Invalid curve/function ID"},
        {"*LOAD_PRESSURE\n4, 1, 1\n", " Invalid entity type"},
        {"*LOAD_PRESSURE\nFS, 1, 1, 1.0, 0.0, 0.0, 5\n", " Invalid coordinate system ID"},
        {"*LOAD_SHEAR\nFS, 1, 1, 0, 9\n", " Invalid curve/function ID"},
        {"*LOAD_FORCE\nN, 99, Z, 2\n", " Invalid node ID"},
        {"*LOAD_FORCE\nNS, 9, Z, 2\n", " Invalid node set ID"},
        {"*LOAD_FORCE\nNS, 2, Z, 9\n", " Invalid curve/function ID"},
        {"*LOAD_FORCE\nP, 1, Z, 2\n", " Part must be rigid"},
        {"*LOAD_FORCE\nP, 9, Z, 2\n", " Invalid part ID"},
        {"*LOAD_FORCE\nNS, 2, Z, 2, 1.0, 3\n", " Invalid coordinate system ID"},
        {"*LOAD_FORCE\n4, 1, Z, 2\n", " Invalid entity type"},
        {"*LOAD_FORCE\nNS, 2, 4, 2\n", " Invalid definition of direction"},
        {"*COMPONENT_BOX\n2, 2, 1, 1, 1\n0.1, 0, 0, 0.11, 0.01, 0.01\n*MAT_RIGID\n2, 7850\n"
         "*PART\n2, 2\n*LOAD_FORCE\nP, 2, X, 2\n*LOAD_FORCE\nP, 2, X, 2\n*LOAD_FORCE\nP, 2, X, 2\n"
         "*LOAD_FORCE\nP, 2, X, 2\n*LOAD_FORCE\nP, 2, X, 2\n*LOAD_FORCE\nP, 2, X, 2\n"
         "*LOAD_FORCE\nP, 2, X, 2\n*LOAD_FORCE\nP, 2, X, 2\n*LOAD_FORCE\nP, 2, X, 2\n"
         "*LOAD_FORCE\nP, 2, X, 2\n*LOAD_FORCE\nP, 2, X, 2\n",
         " Maximum 10 commands allowed for each rigid body"},
        {"*LOAD_GRAVITY\nZ, 9\n", " Invalid curve/function ID"},
        {"*LOAD_GRAVITY\nZ, 2, 0, 4\n", " Invalid coordinate system ID"},
        {"*LOAD_CENTRIFUGAL\nP, 1, 2, 1\n", " Invalid coordinate system ID"},
    };
    for (const auto& c : cases) {
        DeckRun r;
        run_cube(r, c.commands);
        EXPECT_EQ(r.res.exitCode, 1) << c.commands << r.res.out << r.res.err;
        EXPECT_NE(r.res.out.find(std::string(c.message)), std::string::npos)
            << c.commands << r.res.out;
        const std::string text = c.commands;
        const std::size_t at = text.rfind("*LOAD");
        const std::string command = text.substr(at, text.find('\n', at) - at);
        EXPECT_NE(r.res.out.find(" Error in command " + command + " at line "), std::string::npos)
            << c.commands << r.res.out;
    }
}

// The fourth gravity command is the one refused.
TEST(ExternalLoadsRun, AFourthGravityCommandIsRefusedByItsOwnNumber) {
    DeckRun r;
    run_cube(
        r, "*LOAD_GRAVITY\nZ, 2\n*LOAD_GRAVITY\nX, 2\n*LOAD_GRAVITY\nY, 2\n*LOAD_GRAVITY\nZ, 2\n");
    EXPECT_EQ(r.res.exitCode, 1) << r.res.out;
    EXPECT_NE(r.res.out.find(" Multiple commands not allowed"), std::string::npos) << r.res.out;
    EXPECT_NE(r.file("tervane.err").find("#E#"), std::string::npos);
}

} // namespace
