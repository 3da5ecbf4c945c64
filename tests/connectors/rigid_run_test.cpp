// Whole runs of decks with rigid bodies: the echo, rigid.out, energy.out and node.out of a
// spinning rigid box, the grouping of parts and connectors, and the input errors.

#include "support/result_rows.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using tervane::testing::run_program;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

const std::string kDecks = TERVANE_TEST_DECKS;

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct DeckRun {
    TempDir dir;
    tervane::testing::ProgramResult res;
    std::string file(const std::string& name) const { return slurp(dir.str() + "/out/" + name); }
    bool exists(const std::string& name) const { return fs::exists(dir.path() / "out" / name); }
};

void run_deck(DeckRun& r, const std::string& deck) {
    fs::create_directory(r.dir.path() / "out");
    std::ofstream(r.dir.path() / "deck.k") << deck;
    r.res = run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "out"}, r.dir.str());
}

// The spinning box with commands added before its end.
std::string spin_deck(const std::string& commands = "") {
    std::string deck = slurp(kDecks + "/connectors/rigid_spin.k");
    deck.insert(deck.find("*END"), commands);
    return deck;
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A rigid 0.1 m cube of 7.8 kg, flying at (1, 2, 3) m/s and spinning at 10 rad/s about z.
TEST(RigidRun, SpinningBoxFliesAsOneBody) {
    DeckRun r;
    run_deck(r, spin_deck());
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;

    const std::string echo = r.file("tervane.info");
    for (const char* line : {"[ RIGID BODIES ]\n\n  RIGID BODY ID               1\n"
                             "  Master part ID              1\n"
                             "  Mass                        7.8\n",
                             "  Rotational inertia          1.9500E-02  0.0000E+00  0.0000E+00\n"
                             "                              0.0000E+00  1.9500E-02  0.0000E+00\n"
                             "                              0.0000E+00  0.0000E+00  1.9500E-02\n",
                             "  Translational velocity      1.0000E+00  2.0000E+00  3.0000E+00\n"})
        EXPECT_NE(echo.find(line), std::string::npos) << line << echo;

    // Every row shows the displacement and rotation at its own time (the start call's step of
    // 1e-20 aside).
    const auto body = result_rows(r.file("rigid.out"));
    ASSERT_EQ(body.size(), 1000u);
    for (const auto& row : body) {
        ASSERT_EQ(row.size(), 24u);
        const double t = row[0];
        EXPECT_EQ(row[1], 1.0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(row[2 + i], (i + 1) * t, 5e-6 * (i + 1) * t + 1e-18) << row[0];
            EXPECT_EQ(row[5 + i], i + 1.0) << row[0];
        }
        EXPECT_NEAR(row[13], 10.0 * t, 5e-6 * 10.0 * t + 1e-18) << row[0];
        EXPECT_EQ(row[16], 10.0) << row[0];
        for (int k = 17; k < 24; ++k)
            EXPECT_NEAR(row[static_cast<std::size_t>(k)], 0.0, 1e-20) << row[0] << " " << k;
    }

    // The rigid kinetic energy: 1/2 m v.v + 1/2 w.I w = 54.6 + 0.975.
    for (const auto& row : result_rows(r.file("energy.out")))
        EXPECT_EQ(row[6], 55.575) << row[0];

    // A corner keeps its distance from the centre, which moves at (1, 2, 3).
    const double corner = 0.05 * std::sqrt(3.0);
    for (const auto& row : result_rows(r.file("node.out"))) {
        const double t = row[0];
        double d2 = 0.0;
        for (int i = 0; i < 3; ++i)
            d2 += std::pow(row[2 + i] - (i + 1) * t, 2);
        EXPECT_NEAR(std::sqrt(d2), corner, 2e-5 * corner) << t;
    }
}

// Which parts and connectors become which bodies.
TEST(RigidRun, PartsAndConnectorsGroupIntoBodies) {
    const std::string second_box = "*COMPONENT_BOX\n2, 2, 1, 1, 1\n0.2, 0.2, 0.2, 0.3, 0.3, 0.3\n"
                                   "*MAT_RIGID\n2, 2700\n*PART\n2, 2\n";
    const struct {
        const char* what;
        std::string deck;
        std::size_t bodies;
        const char* slaves; // the echo after "  Slave parts:", or "" for none
    } cases[] = {
        {"shared face", slurp(kDecks + "/connectors/two_parts.k"), 1, "\n         2\n"},
        {"apart", spin_deck(second_box), 2, ""},
        {"merged", spin_deck(second_box + "*SET_PART\n1\n2, 1\n*RIGID_BODY_MERGE\n1\n"), 1,
         "\n         2\n"},
    };
    for (const auto& c : cases) {
        DeckRun r;
        run_deck(r, c.deck);
        ASSERT_EQ(r.res.exitCode, 0) << c.what << r.res.out << r.res.err;
        const std::string echo = r.file("tervane.info");
        EXPECT_EQ(occurrences(echo, "  RIGID BODY ID"), c.bodies) << c.what;
        const std::size_t at = echo.find("  Slave parts:                ");
        if (*c.slaves == '\0') {
            EXPECT_EQ(at, std::string::npos) << c.what;
        } else {
            ASSERT_NE(at, std::string::npos) << c.what;
            EXPECT_EQ(echo.substr(at + 30, std::string(c.slaves).size()), c.slaves) << c.what;
            EXPECT_NE(echo.find("  Master part ID              1\n"), std::string::npos) << c.what;
        }
        EXPECT_EQ(occurrences(r.file("rigid.out"), "\n#%"), c.bodies) << c.what;
    }
}

// A connector through a rigid part joins its body; one on its own nodes is a body of its own.
// Both are echoed and listed in connector_rigid.out, whose lines are those of the lone one.
TEST(RigidRun, ConnectorsJoinABodyOrStandAlone) {
    DeckRun r;
    run_deck(r, slurp(kDecks + "/connectors/two_parts.k"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string echo = r.file("tervane.info");
    EXPECT_NE(echo.find("[ RIGID CONNECTORS ]\n\n  CONNECTOR ID                5\n"
                        "  TITLE                       Through the upper block\n"
                        "  List of nodes:              \n        12\n\n"
                        "  CONNECTOR ID                6\n"),
              std::string::npos)
        << echo;
    const std::string table = r.file("connector_rigid.out");
    std::string label = "Through the upper block (5)";
    label.resize(80, ' ');
    EXPECT_NE(table.find("#%" + label + "         5\n"), std::string::npos) << table;
    const auto lines = result_rows(table);
    ASSERT_FALSE(lines.empty());
    for (const auto& row : lines)
        EXPECT_EQ(row[1], 6.0);
    // Both blocks fall together at 2 m/s.
    for (const auto& row : result_rows(r.file("rigid.out")))
        EXPECT_EQ(row[7], -2.0) << row[0];
}

// Prescribed motion of the part and a symmetry plane through the box's middle layer of nodes.
TEST(RigidRun, PrescribedMotionAndSymmetryPlanesDriveTheBody) {
    const std::string one = "*CURVE\n1\n0.0, 1.0\n1.0, 1.0\n";
    const struct {
        std::string commands;
        std::array<double, 3> v, w;
    } cases[] = {
        {one + "*BC_MOTION\nP, 1, 0, 0\nV, X, 1, 5.0\n", {5, 2, 3}, {0, 0, 10}},
        {"*BC_MOTION\nP, 1, Z, Z\n", {1, 2, 0}, {0, 0, 0}},
        {one + "*BC_MOTION\nP, 1, 0, 0\nV, RZ, 1, 4.0\n", {1, 2, 3}, {0, 0, 4}},
        {"*BC_SYMMETRY\nZ, 0, 0, 0, 0.0\n", {1, 2, 0}, {0, 0, 10}},
    };
    for (const auto& c : cases) {
        DeckRun r;
        run_deck(r, spin_deck(c.commands));
        ASSERT_EQ(r.res.exitCode, 0) << c.commands << r.res.out << r.res.err;
        const auto body = result_rows(r.file("rigid.out"));
        ASSERT_EQ(body.size(), 1000u) << c.commands;
        for (const auto& row : body)
            for (int i = 0; i < 3; ++i) {
                EXPECT_NEAR(row[5 + i], c.v[i], 1e-20) << c.commands << row[0];
                EXPECT_NEAR(row[14 + i], c.w[i], 1e-14) << c.commands << row[0];
            }
    }
}

// The added-nodes echo: "all" shows entity id 0 and counts every node and its mass.
TEST(RigidRun, AddedNodesAreEchoedWithTheirMass) {
    DeckRun r;
    run_deck(r, spin_deck("*RIGID_BODY_ADD_NODES\n\"Everything\"\n4\n1, 100, 0\n"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    EXPECT_NE(r.file("tervane.info")
                  .find("[ RIGID BODY ADD NODES ]\n\n  COMMAND ID                  4\n"
                        "  TITLE                       Everything\n"
                        "  Part ID                     1\n"
                        "  Entity type                 ALL\n"
                        "  Entity ID                   0\n"
                        "  Number of added nodes       27\n"
                        "  Mass of added nodes         7.8\n"),
              std::string::npos)
        << r.file("tervane.info");
}

// A rigid quadratic hexahedron sharing a face with a deformable cubic one: the twelve
// higher-order nodes of the cubic face hang on the rigid face's nodes alone, so they move with the
// body and their mass counts for it. The body is heavier than its own 7.8 kg by that mass, its
// centre lies where the extra mass sits (the shared face, x = 0.1), and in free flight at 10 m/s
// the kinetic energy splits between the body and the deformable part with nothing lost.
TEST(RigidRun, DependentNodesOfASharedFaceJoinTheBody) {
    std::string deck = slurp(kDecks + "/connectors/mixed_order_faces.k");
    deck.insert(deck.find("*MAT_ELASTIC"), "*MAT_RIGID\n2, 7800\n");
    deck.replace(deck.find("*PART\n1, 1\n"), 11, "*PART\n1, 2\n");
    DeckRun r;
    run_deck(r, deck);
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string echo = r.file("tervane.info");
    const std::string head = "  RIGID BODY ID               1\n"
                             "  Master part ID              1\n"
                             "  Mass                        ";
    const std::size_t at = echo.find(head);
    ASSERT_NE(at, std::string::npos) << echo;
    const double mass = std::stod(echo.substr(at + head.size()));
    EXPECT_GT(mass, 7.8 + 1.0);
    const std::string centre = "  Center of gravity          ";
    const std::size_t c = echo.find(centre, at);
    ASSERT_NE(c, std::string::npos);
    const double x = std::stod(echo.substr(c + centre.size()));
    EXPECT_NEAR(x, (7.8 * 0.05 + (mass - 7.8) * 0.1) / mass, 1e-4 * x);
    const auto rows = result_rows(r.file("energy.out"));
    ASSERT_GE(rows.size(), 10u);
    for (const auto& row : rows) {
        EXPECT_NEAR(row[6], 0.5 * mass * 100.0, 1e-4 * row[6]) << row[0];
        EXPECT_NEAR(row[6] + row[7], 0.5 * 15.6 * 100.0, 1e-3 * row[6]) << row[0];
    }
}

// Input errors stop the run with their message before rigid.out gets a line.
TEST(RigidRun, InputErrorsStopBeforeAnyTable) {
    const std::string deformable = "*COMPONENT_BOX\n2, 2, 1, 1, 1\n0.1, 0.1, 0.1, 0.2, 0.2, 0.2\n"
                                   "*MAT_JC\n2, 8960, 117e9, 0.355\n"
                                   "65e6, 356e6, 0.37, 0.013, 1.05, 293, 1377, 1\n*PART\n2, 2\n";
    const struct {
        std::string commands;
        const char* message;
    } cases[] = {
        {"*CONNECTOR_RIGID\n\"By part\"\n1, 6, 1\n",
         " Error in command *CONNECTOR_RIGID at line 17,2 in file deck.k\n Invalid entity type"},
        {"*RIGID_BODY_INERTIA\n1, 0\n0, 0, 0, 0, 0, 0\n",
         " Error in command *RIGID_BODY_INERTIA at line 16,2 in file deck.k\n"
         " Mass must be positive"},
        {"*RIGID_BODY_INERTIA\n99, 1\n0, 0, 0, 0, 0, 0\n",
         " Error in command *RIGID_BODY_INERTIA at line 16,1 in file deck.k\n"
         " Invalid part ID (99)"},
        {deformable + "*SET_PART\n1\n1, 2\n*RIGID_BODY_MERGE\n1\n",
         " Error in command *RIGID_BODY_MERGE at line 27,1 in file deck.k\n"
         " Part set contains deformable part"},
        {"*MAT_RIGID\n3, 7800\n*PART\n3, 3\n*SET_PART\n1\n3\n*RIGID_BODY_MERGE\n1\n",
         " Error in command *RIGID_BODY_MERGE at line 23,1 in file deck.k\n"
         " Invalid master part ID"},
        {deformable + "*RIGID_BODY_DAMPING\n1, 2, 1.0\n",
         " Error in command *RIGID_BODY_DAMPING at line 24,2 in file deck.k\n"
         " Part must be rigid"},
        // A slave part of a merged body is the master of no body.
        {"*COMPONENT_BOX\n2, 2, 1, 1, 1\n0.2, 0.2, 0.2, 0.3, 0.3, 0.3\n*MAT_RIGID\n2, 2700\n"
         "*PART\n2, 2\n*SET_PART\n1\n1, 2\n*RIGID_BODY_MERGE\n1\n"
         "*RIGID_BODY_DAMPING\n1, 2, 1.0\n",
         " Error in command *RIGID_BODY_DAMPING at line 28,2 in file deck.k\n"
         " Part must be rigid"},
    };
    for (const auto& c : cases) {
        DeckRun r;
        run_deck(r, spin_deck(c.commands));
        EXPECT_EQ(r.res.exitCode, 1) << c.commands << r.res.out;
        EXPECT_NE(r.res.out.find(c.message), std::string::npos) << c.commands << r.res.out;
        EXPECT_FALSE(r.exists("rigid.out")) << c.commands;
    }
}

} // namespace
