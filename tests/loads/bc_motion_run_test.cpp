// Runs of the program with prescribed motion and symmetry planes: a steel bar striking a wall
// at 10 m/s, held by *BC_MOTION (A), by a symmetry plane (B) and cut to a quarter by three
// planes (C); and the bad commands that end the run naming the command.
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using tervane::testing::run_program;
using tervane::testing::slurp;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

const std::string kDecks = std::string(TERVANE_TEST_DECKS) + "/loads/";

// Rod of 0.05 m, 1 cm2, steel at 10 m/s: its momentum, and the force of a rigid wall while
// the wave runs, rho c0 v0 A.
constexpr double kMomentum = 7850.0 * 1.0e-4 * 0.05 * 10.0;
const double kWallForce = 7850.0 * std::sqrt(2.1e11 / 7850.0) * 10.0 * 1.0e-4;

struct Row {
    double t = 0.0;
    int id = 0;
    std::vector<double> v;
};

// Rows of a text result file: the time, the id, then 13-column values.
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

// The value column (from 0, after time and id) whose "#!" header line holds the name.
std::size_t column(const std::string& text, const std::string& name) {
    std::istringstream in(text);
    std::size_t k = 0;
    for (std::string l; std::getline(in, l);) {
        if (l.rfind("#!", 0) != 0) continue;
        if (l.find(name) != std::string::npos) return k;
        ++k;
    }
    ADD_FAILURE() << name << " not in\n" << text;
    return 0;
}

struct DeckRun {
    TempDir dir;
    tervane::testing::ProgramResult res;
    std::string file(const std::string& name) const { return slurp(dir.str() + "/out/" + name); }
    // Momentum in z of part 1, line by line.
    std::vector<std::pair<double, double>> momentum() const {
        const std::string part = file("part.out");
        const std::size_t mz = column(part, "Momentum in Z-direction");
        std::vector<std::pair<double, double>> m;
        for (const Row& r : rows(part))
            if (r.id == 1) m.emplace_back(r.t, r.v.at(mz));
        return m;
    }
};

void run_file(DeckRun& r, const std::string& path) {
    fs::create_directory(r.dir.path() / "out");
    r.res = run_program(TERVANE_EXE, {"-i", path, "-o", "out"}, r.dir.str());
}

void run_text(DeckRun& r, const std::string& deck) {
    std::ofstream(r.dir.path() / "deck.k") << deck;
    run_file(r, "deck.k");
}

// One run per deck for all the tests that read it.
const DeckRun& deck_run(const std::string& name) {
    static std::vector<std::pair<std::string, std::unique_ptr<DeckRun>>> runs;
    for (const auto& [n, r] : runs)
        if (n == name) return *r;
    auto r = std::make_unique<DeckRun>();
    run_file(*r, kDecks + name);
    runs.emplace_back(name, std::move(r));
    return *runs.back().second;
}

// The bar held along z at its struck end: the echo, the held motion in prescribed.out, the
// wall force of the wave, the rebound, and the reaction's impulse against the momentum.
TEST(BcMotionRun, BarAgainstAWallHeldByItsEndNodes) {
    const DeckRun& a = deck_run("bar_wall.k");
    ASSERT_EQ(a.res.exitCode, 0) << a.res.out << a.res.err;
    const std::string info = a.file("tervane.info");
    const std::size_t block = info.find("[ BC MOTION ]");
    ASSERT_NE(block, std::string::npos) << info;
    const std::string echo = info.substr(block, info.find("\n\n", block + 15) - block);
    for (const char* line :
         {"  Node set ID                 1\n", "  Translational constraint    Z",
          "  Rotational constraint       none", "  Coord. system ID (transl)   global",
          "  Number of nodes             9"})
        EXPECT_NE(echo.find(line), std::string::npos) << line << "\n" << echo;

    const std::string presc = a.file("prescribed.out");
    EXPECT_NE(presc.find("#----------------------------------------------------------------------"
                         "------------|--------|\n#                                      title   "
                         "                                    |   id   |\n"),
              std::string::npos)
        << presc;
    EXPECT_NE(presc.find("\n#%1                                                                    "
                         "                    1\n#\n"),
              std::string::npos)
        << presc;
    const std::vector<Row> p = rows(presc);
    ASSERT_GT(p.size(), 20u);
    // Columns: |F|, |M|, |D|, |V|, F x y z, M x y z, D x y z, V x y z.
    double sum = 0.0;
    int n = 0;
    for (const Row& r : p) {
        ASSERT_EQ(r.v.size(), 16u);
        EXPECT_EQ(r.id, 1);
        EXPECT_EQ(r.v[12], 0.0) << r.t;
        EXPECT_EQ(r.v[15], 0.0) << r.t;
        if (r.t >= 2.0e-6 && r.t <= 17.0e-6) {
            sum += r.v[6];
            ++n;
        }
    }
    ASSERT_GT(n, 5);
    EXPECT_NEAR(sum / n, kWallForce, 0.15 * kWallForce);

    const auto m = a.momentum();
    ASSERT_EQ(m.size(), p.size());
    double rebound = -1.0;
    for (const auto& [t, mz] : m)
        if (t >= 15.0e-6 && t <= 25.0e-6) rebound = std::max(rebound, mz);
    EXPECT_GT(rebound, 0.27);

    // The reaction is what changes the bar's momentum: its integral from the first line after
    // the start follows the momentum to one cycle's impulse.
    double impulse = 0.0, cycle = 0.0;
    for (std::size_t k = 2; k < p.size(); ++k) {
        ASSERT_EQ(p[k].t, m[k].first);
        const double dt = p[k].t - p[k - 1].t;
        impulse += 0.5 * (p[k].v[6] + p[k - 1].v[6]) * dt;
        cycle = std::max(cycle, std::abs(p[k].v[6]) * dt);
        EXPECT_NEAR(impulse, m[k].second - m[1].second, 0.02 * kMomentum + cycle) << p[k].t;
    }
}

// A plane z = 0 holds the same nodes as the constraint: the part histories are the same.
TEST(BcMotionRun, SymmetryPlaneHoldsTheBarAsTheConstraintDoes) {
    const DeckRun& b = deck_run("bar_plane.k");
    ASSERT_EQ(b.res.exitCode, 0) << b.res.out << b.res.err;
    const std::string info = b.file("tervane.info");
    const std::size_t block = info.find("[ SYMMETRY PLANES ]");
    ASSERT_NE(block, std::string::npos) << info;
    const std::string echo = info.substr(block);
    EXPECT_NE(echo.find("  Cartesian planes            Z\n"), std::string::npos) << echo;
    EXPECT_NE(echo.find("  Number of nodes on plane    9\n"), std::string::npos) << echo;
    EXPECT_EQ(echo.find("  Symmetry plane ID           2"), std::string::npos) << echo;
    // The binary info file lists the plane's nodes by user id.
    const std::string bnfo = b.file("tervane.bnfo");
    bool listed = false;
    for (std::size_t p = 0; p + 4 <= bnfo.size();) {
        std::int32_t n = 0;
        std::memcpy(&n, bnfo.data() + p, 4);
        std::vector<std::int32_t> w(static_cast<std::size_t>(n) / 4);
        std::memcpy(w.data(), bnfo.data() + p + 4, static_cast<std::size_t>(n));
        if (w.size() >= 2 && w[0] == 5001) {
            EXPECT_EQ(w, (std::vector<std::int32_t>{5001, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
            listed = true;
        }
        p += static_cast<std::size_t>(n) + 8;
    }
    EXPECT_TRUE(listed);

    const DeckRun& a = deck_run("bar_wall.k");
    ASSERT_EQ(a.res.exitCode, 0);
    const auto rows_of = [](const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);)
            if (!l.empty() && l[0] != '#') out.push_back(l);
        return out;
    };
    const auto pa = rows_of(a.file("part.out"));
    ASSERT_FALSE(pa.empty());
    EXPECT_EQ(pa, rows_of(b.file("part.out")));
}

// A quarter of the bar on the three Cartesian planes moves as a quarter of the whole.
TEST(BcMotionRun, QuarterBarOnThreePlanesMovesAsAQuarter) {
    const DeckRun& c = deck_run("bar_quarter.k");
    ASSERT_EQ(c.res.exitCode, 0) << c.res.out << c.res.err;
    const std::string info = c.file("tervane.info");
    std::vector<std::string> counts;
    for (std::size_t at = info.find("Number of nodes on plane"); at != std::string::npos;
         at = info.find("Number of nodes on plane", at + 1))
        counts.push_back(info.substr(at + 28, info.find('\n', at) - at - 28));
    EXPECT_EQ(counts, (std::vector<std::string>{"22", "22", "4"}));

    const DeckRun& b = deck_run("bar_plane.k");
    ASSERT_EQ(b.res.exitCode, 0);
    const auto mb = b.momentum(), mc = c.momentum();
    ASSERT_EQ(mb.size(), mc.size());
    ASSERT_GT(mb.size(), 20u);
    for (std::size_t k = 0; k < mb.size(); ++k) {
        EXPECT_EQ(mb[k].first, mc[k].first);
        EXPECT_NEAR(4.0 * mc[k].second, mb[k].second, 1.0e-4 * kMomentum) << mb[k].first;
    }
}

std::string block_deck(const std::string& commands) {
    return slurp(kDecks + "block.k") + commands + "*END\n";
}

// Bad commands end the run with exit code 1 and the message on the screen and in tervane.err.
TEST(BcMotionRun, BadCommandsStopNamingTheCommand) {
    const struct {
        const char* commands;
        const char* message;
    } cases[] = {
        {"*BC_MOTION\nNS, 1, 0, 0\nV, 0, 1, 1.0\n", " Invalid definition of direction"},
        {"*BC_MOTION\nNS, 1, 0, 0\nA, 7, 1, 1.0\n", " Invalid definition of direction"},
        {"*BC_MOTION\nNS, 1, Z, 0\n*BC_MOTION\n5\nNS, 1, X, 0\n",
         " ID's must either be defined for all commands or for none of the commands"},
        {"*BC_MOTION\n5\nNS, 1, Z, 0\n*BC_MOTION\nNS, 1, X, 0\n",
         " ID's must either be defined for all commands or for none of the commands"},
        {"*BC_MOTION\nNS, 1, 8, 0\n", " Invalid translational constraint"},
        {"*BC_MOTION\nN, 1, 0, 8\n", " Invalid rotational constraint"},
        {"*BC_MOTION\nNS, 1, Z, 0, 0, 0, 2.0, 1.0\n",
         " Termination time occurs before activation time"},
        {"*BC_MOTION\nNS, 1, Z, 0, 7\n", " Invalid coordinate system ID"},
        {"*BC_MOTION\nNS, 1, Z, 0, 0, 7\n", " Invalid coordinate system ID"},
        {"*BC_MOTION\nNS, 1, 0, 0\n5, Z, 1, 1.0\n", " Invalid value"},
        {"*BC_MOTION\nNS, 1, 0, 0\nV, Z, 1, 1.0, 9\n", " Invalid function ID"},
        {"*BC_MOTION\nNS, 1, 0, 0\nV, Z, 9, 1.0\n", " Invalid curve/function ID"},
        {"*BC_MOTION\n4, 1, Z, 0\n", " Invalid entity type"},
        {"*BC_MOTION\nN, 99, Z, 0\n", " Invalid node ID"},
        {"*BC_MOTION\nNS, 9, Z, 0\n", " Invalid node set ID"},
        {"*BC_MOTION\nGS, 9, Z, 0\n", " Invalid geometry set ID"},
        {"*BC_MOTION\nG, 9, Z, 0\n", " Invalid geometry ID"},
        {"*BC_MOTION\nPS, 9, Z, 0\n", " Invalid part set ID"},
        {"*BC_MOTION\nP, 9, Z, 0\n", " Invalid part ID (9)"},
        {"*BC_MOTION\nCR, 5, Z, 0\n", " Invalid connector ID"},
        {"*BC_MOTION\nNS, 1, 0, X\n", " Rotational constraints are only allowed for rigid bodies"},
        {"*BC_MOTION\nP, 1, 0, Z\n", " Rotational constraints are only allowed for rigid bodies"},
        // The same DOF of the same nodes driven twice while both windows are open.
        {"*BC_MOTION\nNS, 1, 0, 0\nV, Z, 1, 1.0\n"
         "*BC_MOTION\nN, 2, 0, 0, 0, 0, 0.5e-6\nD, Z, 1, 1.0\n",
         " Conflicting node definitions"},
        {"*BC_SYMMETRY\nZ, 0, 0, 0, 0.0\n*BC_SYMMETRY\nX, 0, 0, 0, 0.0\n",
         " Multiple commands not allowed"},
        {"*BC_SYMMETRY\n0, 99, 0, 0, 0.0\n", " Invalid coordinate system ID"},
        // Every node of the element within the tolerance of the plane x = 0.
        {"*BC_SYMMETRY\nX, 0, 0, 0, 1.0\n",
         " Collapsed element due to large symmetry plane tolerance (1)"},
    };
    for (const auto& c : cases) {
        DeckRun r;
        run_text(r, block_deck(c.commands));
        EXPECT_EQ(r.res.exitCode, 1) << c.commands << r.res.out << r.res.err;
        EXPECT_NE(r.res.out.find(std::string(c.message) + "\n"), std::string::npos)
            << c.commands << r.res.out;
        EXPECT_NE(r.file("tervane.err").find("#E#"), std::string::npos) << c.commands;
    }
}

// A Cartesian code together with a plane's coordinate system is reported without stopping at
// once, but the run ends before its first cycle: nothing is integrated without its planes.
TEST(BcMotionRun, ConflictingPlaneDefinitionsEndTheBuild) {
    DeckRun r;
    run_text(r, block_deck("*BC_SYMMETRY\nZ, 4, 0, 0, 0.0\n"));
    EXPECT_EQ(r.res.exitCode, 1) << r.res.out << r.res.err;
    EXPECT_NE(r.res.out.find(" Invalid combination of symmetry plane definitions\n"),
              std::string::npos)
        << r.res.out;
    EXPECT_TRUE(rows(r.file("part.out")).empty()) << r.file("part.out");
}
// Which boundary nodes each plane takes, echoed plane by plane, and where the nodes end up:
// plane 1 takes a node at exactly the tolerance, planes 2 and 3 only nearer ones; only nodes on
// plane 1 stay moved onto it; an inner node on a plane is no plane node.
TEST(BcMotionRun, PlanesTakeTheBoundaryNodesWithinTheTolerance) {
    const struct {
        const char* box;
        const char* planes;
        std::vector<std::string> counts;
        const char* echo;    // a line the echo holds
        double x, y, volume; // centre of gravity and volume at the start
        const char* note;    // in tervane.attn, or ""
    } cases[] = {
        // clang-format off
        {"1, 1, 1, 1, 1\n0.0, 0.0, 0.0, 2.0, 1.0, 1.0\n", "X, 0, 0, 0, 0.0", {"4"},
         "  Tolerance                   2.0000E-06\n", 1.0, 0.5, 2.0, ""},
        {"1, 1, 2, 2, 2\n-1.0, -1.0, -1.0, 1.0, 1.0, 1.0\n", "Z, 0, 0, 0, 0.0", {"8"},
         "  Cartesian planes            Z\n", 0.0, 0.0, 8.0,
         "Nodes are located on both sides of 3rd symmetry plane"},
        {"1, 1, 1, 1, 1\n0.25, 0.25, 0.0, 2.0, 1.0, 1.0\n", "XY, 0, 0, 0, 0.25", {"4", "0"},
         "  Tolerance                   0.25\n", 1.0, 0.625, 1.5, ""},
        // The two corner edges on both planes keep both moves; the other two nodes near y = 0
        // stay where they were.
        {"1, 1, 1, 1, 1\n0.25, 0.25, 0.0, 2.0, 1.0, 1.0\n", "XY, 0, 0, 0, 0.3", {"4", "4"},
         "  Symmetry plane ID           2\n", 1.0, 0.5625, 1.75, ""},
        {"1, 1, 1, 1, 1\n0.0, 0.0, 0.0, 1.0, 1.0, 1.0\n", "ZX, 0, 0, 0, 0.0", {"4", "4"},
         "  z-normal                    1.0\n", 0.5, 0.5, 1.0, ""},
        {"1, 1, 1, 1, 1\n0.0, 0.0, 0.0, 1.0, 1.0, 1.0\n", "0, 0, 0, 0, 0.0", {},
         "  Cartesian planes            0\n", 0.5, 0.5, 1.0, ""},
        // The old form: a node (the middle of the bottom face) and its normal.
        {"1, 1, 2, 2, 1\n0.0, 0.0, 0.0, 1.0, 1.0, 1.0\n", "0, 5, 0, 0, 0.0", {"9"},
         "  x-normal                    0.0\n  y-normal                    0.0\n"
         "  z-normal                   -1.0\n", 0.5, 0.5, 1.0,
         "Obsolete symmetry plane definition, see manual description of *BC_SYMMETRY"},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.planes);
        DeckRun r;
        run_text(
            r, std::string("*UNIT_SYSTEM\nSI\n*TIME\n1.0e-6\n*OUTPUT\n1.0e-7, 1.0e-7, 1.0e-5\n"
                           "*MAT_ELASTIC\n1, 7850.0, 2.1e11, 0.3\n*PART\n1, 1\n*COMPONENT_BOX\n") +
                   c.box + "*BC_SYMMETRY\n" + c.planes + "\n*END\n");
        ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
        const std::string info = r.file("tervane.info");
        const std::size_t block = info.find("[ SYMMETRY PLANES ]");
        ASSERT_NE(block, std::string::npos);
        const std::string echo = info.substr(block, info.find("\n[", block + 5) - block);
        std::vector<std::string> counts;
        for (std::size_t at = echo.find("Number of nodes on plane"); at != std::string::npos;
             at = echo.find("Number of nodes on plane", at + 1))
            counts.push_back(echo.substr(at + 28, echo.find('\n', at) - at - 28));
        EXPECT_EQ(counts, c.counts) << echo;
        EXPECT_NE(echo.find(c.echo), std::string::npos) << echo;
        const std::string part = r.file("part.out");
        const std::vector<Row> p = rows(part);
        ASSERT_FALSE(p.empty());
        EXPECT_NEAR(p[0].v.at(column(part, "X-center of gravity")), c.x, 1e-9);
        EXPECT_NEAR(p[0].v.at(column(part, "Y-center of gravity")), c.y, 1e-9);
        EXPECT_NEAR(p[0].v.at(column(part, "Volume")), c.volume, 1e-9);
        if (*c.note != 0) {
            EXPECT_NE(r.file("tervane.attn").find(c.note), std::string::npos);
        }
    }
}

// Notes in the suspicious-parameter log: a curve that ends before the motion does (not when
// the motion ends first), and a deformable part driven as a whole.
TEST(BcMotionRun, LogNotesOfShortCurvesAndDeformableParts) {
    DeckRun r;
    run_text(r, block_deck("*CURVE\n2\n0.0, 1.0\n0.5e-6, 1.0\n"
                           "*BC_MOTION\nP, 1, 0, 0\nV, Z, 2, 1.0\n"
                           "*BC_MOTION\nNS, 1, 0, 0, 0, 0, 0.0, 0.4e-6\nV, X, 2, 1.0\n"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string attn = r.file("tervane.attn");
    const std::string curve =
        "note = \"Curve is being used beyond its last data point in *BC_MOTION\"\n"
        "curve_id = 2\n";
    const std::size_t first = attn.find(curve);
    EXPECT_NE(first, std::string::npos) << attn;
    EXPECT_EQ(attn.find(curve, first + 1), std::string::npos) << attn;
    EXPECT_NE(attn.find("note = \"*BC_MOTION applied to a deformable part\"\npart_id = 1\n"),
              std::string::npos)
        << attn;
}

// Commands that share nodes without clashing run through: constraints on a DOF held twice,
// motions of one DOF one after the other, and a window of one instant.
TEST(BcMotionRun, SharedNodesWithoutConflictRunThrough) {
    const char* cases[] = {
        "*BC_MOTION\nNS, 1, Z, 0\n*BC_MOTION\nN, 1, XYZ, 0\n",
        "*BC_MOTION\nNS, 1, 0, 0, 0, 0, 0.0, 0.4e-6\nV, Z, 1, 1.0\n"
        "*BC_MOTION\nNS, 1, 0, 0, 0, 0, 0.5e-6, 0.0\nD, Z, 1, 1.0\n",
        "*BC_MOTION\nNS, 1, 0, 0, 0, 0, 0.0, 0.4e-6\nV, Z, 1, 1.0\n"
        "*BC_MOTION\nNS, 1, 0, 0, 0, 0, 0.4e-6, 0.0\nV, Z, 1, 2.0\n",
        "*BC_MOTION\nNS, 1, Z, 0, 0, 0, 0.5e-6, 0.5e-6\n",
    };
    for (const char* c : cases) {
        DeckRun r;
        run_text(r, block_deck(c));
        EXPECT_EQ(r.res.exitCode, 0) << c << r.res.out << r.res.err;
        EXPECT_FALSE(rows(r.file("prescribed.out")).empty()) << c;
    }
}

} // namespace

namespace {

// A free cube moving at 10 m/s along x, with initial 5 m/s along y, driven or held in a frame
// turned 90 degrees about z (its x axis is the global y axis): node.out of node 1, line by
// line.
std::vector<Row> cube_in_turned_frame(const std::string& motion) {
    DeckRun r;
    run_text(r, "*UNIT_SYSTEM\nSI\n*TIME\n2.0e-5\n*OUTPUT\n1.0e-5, 1.0e-6\n"
                "*COMPONENT_BOX\n1, 1, 1, 1, 1\n0, 0, 0, 0.01, 0.01, 0.01\n"
                "*MAT_ELASTIC\n1, 7850.0, 2.1e11, 0.3\n*PART\n1, 1\n"
                "*INITIAL_VELOCITY\nP, 1, 10.0, 5.0\n"
                "*COORDINATE_SYSTEM_FIXED\n2, 0, 0, 0\n0, 1, 0, -1, 0, 0\n"
                "*CURVE\n1\n0, 1\n1, 1\n" +
                    motion + "*OUTPUT_NODE\nN, 1\n*END\n");
    EXPECT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    return rows(r.file("node.out"));
}

} // namespace

// Node rows: x, y, z, three displacements, then the velocity.
TEST(BcMotionRun, TranslationsInALocalFrame) {
    const struct {
        const char* motion;
        double vy; // the frame's x axis is the global y axis
    } cases[] = {
        {"*BC_MOTION\nP, 1, 0, 0, 2\nV, X, 1, 3.0\n", 3.0},
        {"*BC_MOTION\nP, 1, X, 0, 2\n", 0.0},
    };
    for (const auto& c : cases) {
        const std::vector<Row> lines = cube_in_turned_frame(c.motion);
        ASSERT_GT(lines.size(), 10u) << c.motion;
        for (const Row& l : lines) {
            if (l.t == 0.0) continue;
            ASSERT_GE(l.v.size(), 9u);
            EXPECT_NEAR(l.v[6], 10.0, 1e-9) << c.motion << " t = " << l.t; // untouched
            EXPECT_NEAR(l.v[7], c.vy, 1e-9) << c.motion << " t = " << l.t;
            EXPECT_NEAR(l.v[8], 0.0, 1e-9) << c.motion << " t = " << l.t;
        }
    }
}

// The bar at order 2 and 3 on its symmetry plane: the plane takes the higher-order nodes of its
// faces too, and holds the bar as it holds the linear one.
TEST(BcMotionRun, SymmetryPlaneTakesHigherOrderNodes) {
    const std::string deck = slurp(kDecks + "bar_plane.k");
    for (const auto& [order, on_plane] : {std::pair{2, 25}, std::pair{3, 49}}) {
        std::string text = deck;
        text.insert(text.find("*COMPONENT_BOX"),
                    "*CHANGE_P-ORDER\nP, 1, " + std::to_string(order) + "\n");
        DeckRun r;
        run_text(r, text);
        ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
        const std::string info = r.file("tervane.info");
        const std::string count =
            "  Number of nodes on plane    " + std::to_string(on_plane) + "\n";
        EXPECT_NE(info.find(count), std::string::npos) << order;
        // Held by the plane, the bar's momentum turns round within its first period 2L/c.
        double most = -1.0;
        for (const auto& [t, mz] : r.momentum())
            if (t < 2.0e-5) most = std::max(most, mz);
        EXPECT_GT(most, 0.5 * kMomentum) << "order " << order << ": the plane did not hold";
    }
}
