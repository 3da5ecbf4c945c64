// Relaxation runs: two cubes, the upper one pushed 0.05 mm into the lower one. The relocation
// file of a command lists the nodes that the contact pushed out, and only those; the rest of
// the model stays where it started.

#include "contact/penetration_relax.hpp"

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using tervane::testing::run_program;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

const std::string kDecks = TERVANE_TEST_DECKS;

std::string slurp(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct RelaxRun {
    TempDir dir;
    tervane::testing::ProgramResult res;
    std::string file(const std::string& name) const { return slurp(dir.path() / "out" / name); }
};

// The cube deck with texts replaced (pairs of from, to).
void run_relax(RelaxRun& r, const std::vector<std::pair<std::string, std::string>>& changes = {}) {
    std::string text = slurp(kDecks + "/contact/relax_cubes.k");
    for (const auto& [from, to] : changes) {
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    }
    fs::create_directory(r.dir.path() / "out");
    std::ofstream(r.dir.path() / "deck.k") << text;
    r.res = run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "out"}, r.dir.str());
}

struct Moved {
    int id;
    double d[3];
};

// The node lines of a relocation file, checking its frame and the fixed line layout.
std::vector<Moved> relocations(const std::string& text) {
    std::vector<Moved> out;
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    EXPECT_GE(lines.size(), 2u);
    if (lines.size() < 2) return out;
    EXPECT_EQ(lines.front(), "*RELOCATE_NODE");
    EXPECT_EQ(lines.back(), "*END");
    for (std::size_t k = 1; k + 1 < lines.size(); ++k) {
        const std::string& l = lines[k];
        EXPECT_EQ(l.size(), 46u) << l;
        if (l.size() != 46u) continue;
        EXPECT_EQ(l.substr(10, 2), ", ") << l;
        Moved m{std::stoi(l.substr(0, 10)), {}};
        for (int c = 0; c < 3; ++c)
            m.d[c] = std::stod(l.substr(12 + 12 * c, 10));
        out.push_back(m);
    }
    return out;
}

// Cube 2 (one element thick) holds user nodes 28..45, its bottom layer 28..36.
TEST(PenetrationRelaxRun, OverlappingCubesRelocateOnlyTheBottomOfTheUpperCube) {
    RelaxRun r;
    run_relax(r);
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const auto moved = relocations(r.file("_node_contact_project_7.k"));
    ASSERT_FALSE(moved.empty());
    for (const Moved& m : moved) {
        EXPECT_GE(m.id, 28) << m.id;
        EXPECT_LE(m.id, 36) << m.id;
        const double len = std::sqrt(m.d[0] * m.d[0] + m.d[1] * m.d[1] + m.d[2] * m.d[2]);
        EXPECT_LE(len, 1e-4) << m.id;
        // Pushed out of the lower cube: upwards.
        EXPECT_GT(m.d[2], 0.0) << m.id;
    }
}

TEST(PenetrationRelaxRun, FilesByCommand) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> changes;
        int moved_7, moved_8; // relocated nodes in the files of commands 7 and 8 (-1: no file)
        int internal;         // a node id that must be among the relocated of command 7, or 0
    };
    const std::string second = "*CONTACT_PENETRATION_RELAXATION\n8\nP, 2\n*END";
    const Case cases[] = {
        {"apart by 0.1 mm: nothing penetrates, nothing moves",
         {{"0, 0, 0.00995, 0.01, 0.01, 0.01995", "0, 0, 0.0101, 0.01, 0.01, 0.0201"}},
         0,
         -1,
         0},
        {"a later command takes the nodes", {{"*END", second}}, 0, 9, 0},
        // The centre node of a two-element-thick cube is inside: free to follow its neighbours.
        {"an internal node moves freely", {{"2, 2, 2, 2, 1", "2, 2, 2, 2, 2"}}, 10, -1, 41},
    };
    for (const Case& c : cases) {
        RelaxRun r;
        run_relax(r, c.changes);
        ASSERT_EQ(r.res.exitCode, 0) << c.what << r.res.out << r.res.err;
        EXPECT_EQ(static_cast<int>(relocations(r.file("_node_contact_project_7.k")).size()),
                  c.moved_7)
            << c.what;
        if (c.moved_7 == 0) {
            EXPECT_EQ(r.file("_node_contact_project_7.k"), "*RELOCATE_NODE\n*END\n") << c.what;
        }
        if (c.moved_8 >= 0) {
            EXPECT_EQ(static_cast<int>(relocations(r.file("_node_contact_project_8.k")).size()),
                      c.moved_8)
                << c.what;
        } else {
            EXPECT_FALSE(fs::exists(r.dir.path() / "out" / "_node_contact_project_8.k")) << c.what;
        }
        if (c.internal != 0) {
            bool found = false;
            for (const Moved& m : relocations(r.file("_node_contact_project_7.k")))
                found |= m.id == c.internal;
            EXPECT_TRUE(found) << c.what;
        }
    }
}

// An entity that names nothing stops the run with its message instead of relaxing nothing.
TEST(PenetrationRelaxRun, EntityThatNamesNothingStops) {
    const std::pair<const char*, const char*> cases[] = {
        {"P, 99", "Invalid part ID"},
        {"NS, 5", "Invalid node set ID"},
        {"PS, 5", "Invalid part set ID"},
    };
    for (const auto& [entity, message] : cases) {
        RelaxRun r;
        run_relax(r, {{"7\nP, 2", std::string("7\n") + entity}});
        EXPECT_EQ(r.res.exitCode, 1) << entity;
        EXPECT_NE(r.res.out.find(message), std::string::npos) << entity << r.res.out;
        EXPECT_NE(r.res.out.find("CONTACT_PENETRATION_RELAXATION"), std::string::npos) << r.res.out;
        EXPECT_FALSE(fs::exists(r.dir.path() / "out" / "_node_contact_project_7.k")) << entity;
    }
}

// The node rule of one cycle, on four nodes: an external set node that penetrates, an
// external set node that does not (dropped at the first cycle, then held like any corner
// node), an external extra node outside the sets, and a held corner node.
TEST(PenetrationRelaxNodes, MovesSetNodesAlongTheirPenetrationAndHoldsTheRest) {
    std::int32_t relax[4] = {1, 1, 0, 0};
    const float npene[20] = {1e-5f, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::int32_t ext[4] = {1, 1, 1, 1}, type[4] = {1, 1, 0, 1};
    const double norm[12] = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
    const double x0[12] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0};
    double x[12] = {0, 0, 1, 1, 0, 1, 2, 0, 1, 3, 0, 1};
    double v[12] = {1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3};
    tervane::contact_relax_nodes(4, true, relax, npene, ext, type, norm, x0, x, v);
    EXPECT_EQ(relax[0], 1);
    EXPECT_EQ(relax[1], 0);
    const double v_want[12] = {0, 0, 3, 0, 0, 0, 0, 2, 3, 0, 0, 0};
    const double x_want[12] = {0, 0, 1, 1, 0, 0, 2, 0, 1, 3, 0, 0};
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(v[k], v_want[k]) << k;
        EXPECT_EQ(x[k], x_want[k]) << k;
    }
    // Later cycles keep the set as it is: a node without penetration now stays in it.
    relax[1] = 1;
    tervane::contact_relax_nodes(4, false, relax, npene, ext, type, norm, x0, x, v);
    EXPECT_EQ(relax[1], 1);
}

} // namespace
