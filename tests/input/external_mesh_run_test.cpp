// A whole run whose mesh comes from a binary mesh file: the classic reader imports it through
// the one block reader, the element phases see it, and the cube moves with its kinetic energy.

#include "input_parser/binary_mesh.hpp"
#include "support/deck_run.hpp"
#include "support/tbm_writer.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace tervane::testing;
namespace TBM = tervane::TBM;

namespace {

// Column c (from 1) of the first data line of energy.out.
std::string first_row_column(const std::string& energy, std::size_t c) {
    const std::vector<std::string> rows = data_lines(energy);
    if (rows.empty()) return "";
    std::istringstream in(rows.front());
    std::string v;
    for (std::size_t k = 0; k < c && (in >> v); ++k) {
    }
    return v;
}

const char* kDeck = "*UNIT_SYSTEM\nSI\n*TIME\n1.0e-6\n*OUTPUT\n1.0e-7, 1.0e-7, 1.0\n"
                    "*INCLUDE\ncube.tbm\n*MAT_ELASTIC\n1, 1000, 2.0e15, 0.3\n*PART\n1, 1\n"
                    "*INITIAL_VELOCITY\nP, 1, 10.0\n*END\n";

// The same deck with one node of its own and the mesh listed by *INCLUDE_BINARY (line 9).
const char* kBinaryDeck = "*UNIT_SYSTEM\nSI\n*TIME\n1.0e-6\n*OUTPUT\n1.0e-7, 1.0e-7, 1.0\n"
                          "*NODE\n9, 5.0, 5.0, 5.0\n*INCLUDE_BINARY\ncube.tbm\n"
                          "*MAT_ELASTIC\n1, 1000, 2.0e15, 0.3\n*PART\n1, 1\n"
                          "*INITIAL_VELOCITY\nP, 1, 10.0\n*END\n";

// The unit cube, its node ids from first on; the hexahedron's last node can be another id.
TbmWriter cube(std::int32_t first, std::int32_t lastNode = 0) {
    TbmWriter w;
    std::vector<TBM::Node> nodes{{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 1, 1, 0}, {0, 0, 1, 0},
                                 {0, 0, 0, 1}, {0, 1, 0, 1}, {0, 1, 1, 1}, {0, 0, 1, 1}};
    TBM::LHex hex{1, 1, {}};
    for (std::int32_t k = 0; k < 8; ++k) {
        nodes[static_cast<std::size_t>(k)].id = first + k;
        hex.nodes[k] = first + k;
    }
    if (lastNode != 0) hex.nodes[7] = lastNode;
    w.nodes(nodes);
    w.elements(std::vector<TBM::LHex>{hex});
    return w;
}

// The echo without its dated frame lines and its timers.
std::string info_without_clocks(const std::string& info) {
    static const std::regex date(R"(\|[0-9]+/[0-9]+/[0-9]+ [^|]*\|)");
    std::string s = std::regex_replace(info, date, "|date|");
    const std::size_t timing = s.find(" TIMING INFORMATION\n");
    if (timing != std::string::npos) s.erase(timing);
    return s;
}

} // namespace

TEST(ExternalMeshRun, BothReadersBuildTheSameModelFromAnIncludeBinaryMesh) {
    DeckRun parser, classic;
    for (DeckRun* r : {&parser, &classic}) {
        std::filesystem::create_directories(r->dir.path());
        cube(1).save((r->dir.path() / "cube.tbm").string());
    }
    run_deck_text(parser, kBinaryDeck);
    run_deck_text(classic, kBinaryDeck, {kClassicReader});
    ASSERT_EQ(parser.res.exitCode, 0) << parser.res.out << parser.res.err;
    ASSERT_EQ(classic.res.exitCode, 0) << classic.res.out << classic.res.err;
    // Read once: one hexahedron, and the kinetic energy of one cube.
    EXPECT_NE(parser.file("tervane.info").find("  Linear hexahedra            1\n"),
              std::string::npos);
    EXPECT_EQ(first_row_column(parser.file("energy.out"), 8), "0.50000E+05");
    EXPECT_EQ(parser.file("energy.out"), classic.file("energy.out"));
    EXPECT_EQ(info_without_clocks(parser.file("tervane.info")),
              info_without_clocks(classic.file("tervane.info")));
}

TEST(ExternalMeshRun, TheParserReportsABadIncludeBinaryMeshWithItsFile) {
    enum Mesh { kNone, kCut, kIdClash, kMissingNode };
    struct Case {
        Mesh mesh;
        // Where the message stands: 0 the command's line of deck.k, 1 the mesh file itself,
        // 2 the solver core's check of the records (the parser takes a file's ids unchecked),
        // which names the mesh file for its nodes.
        int where;
        const char* message;
    };
    const Case cases[] = {
        {kNone, 0, "Could not open file"},
        {kCut, 0, "Could not open file"},
        {kMissingNode, 1, "Missing NODE id 99 referenced by element id 1"},
        {kIdClash, 2, " Multiply defined node ID (9)"},
    };
    for (const Case& c : cases) {
        DeckRun r;
        std::filesystem::create_directories(r.dir.path());
        const std::string file = (r.dir.path() / "cube.tbm").string();
        if (c.mesh == kCut) {
            std::string bytes = cube(1).bytes();
            bytes.resize(bytes.size() - 4); // inside the element block
            std::ofstream(file, std::ios::binary) << bytes;
        } else if (c.mesh == kIdClash) {
            cube(2).save(file); // its last node is the deck's node 9
        } else if (c.mesh == kMissingNode) {
            cube(1, 99).save(file);
        }
        run_deck_text(r, kBinaryDeck);
        EXPECT_EQ(r.res.exitCode, 1) << c.message;
        if (c.where == 2) {
            // Both places of the id, the deck's line and the mesh file (which has no lines),
            // with both readers.
            DeckRun q;
            std::filesystem::create_directories(q.dir.path());
            cube(2).save((q.dir.path() / "cube.tbm").string());
            run_deck_text(q, kBinaryDeck, {kClassicReader});
            EXPECT_EQ(q.res.exitCode, 1);
            for (const DeckRun* d : {&r, &q})
                for (const char* where :
                     {"at line 8,1 in file deck.k\n", "at line 0,1 in file cube.tbm\n"})
                    EXPECT_NE(d->res.out.find(std::string("Error in command *NODE ") + where +
                                              c.message + "\n"),
                              std::string::npos)
                        << where << d->res.out;
        } else {
            const std::string where = c.where == 0
                                          ? "Error at line 9 in file " + r.dir.str() + "/deck.k"
                                          : std::string("Error,1 in file cube.tbm");
            EXPECT_NE(r.res.err.find(where + "\n" + c.message + "\n"), std::string::npos)
                << c.message << '\n'
                << r.res.err;
        }
        EXPECT_EQ(r.res.out.find("Termination"), std::string::npos) << c.message;
    }
}

TEST(ExternalMeshRun, ABinaryMeshCubeRunsWithItsKineticEnergy) {
    for (const bool compressed : {false, true}) {
        DeckRun r;
        TbmWriter w(compressed);
        w.nodes({{1, 0, 0, 0},
                 {2, 1, 0, 0},
                 {3, 1, 1, 0},
                 {4, 0, 1, 0},
                 {5, 0, 0, 1},
                 {6, 1, 0, 1},
                 {7, 1, 1, 1},
                 {8, 0, 1, 1}});
        w.elements(std::vector<TBM::LHex>{{1, 1, {1, 2, 3, 4, 5, 6, 7, 8}}});
        w.save((r.dir.path() / "cube.tbm").string());
        run_deck_text(r, kDeck);
        EXPECT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
        EXPECT_NE(r.file("tervane.info").find("  Linear hexahedra            1\n"),
                  std::string::npos);
        EXPECT_EQ(first_row_column(r.file("energy.out"), 8), "0.50000E+05") << compressed;
    }
}

TEST(ExternalMeshRun, AFileTheReaderRefusesStopsTheRun) {
    // Cut inside its element block.
    DeckRun r;
    TbmWriter w;
    w.nodes({{1, 0, 0, 0}});
    w.elements(std::vector<TBM::LHex>{{1, 1, {1, 2, 3, 4, 5, 6, 7, 8}}});
    std::string bytes = w.bytes();
    bytes.resize(bytes.size() - 4);
    std::filesystem::create_directories(r.dir.path());
    std::ofstream((r.dir.path() / "cube.tbm").string(), std::ios::binary) << bytes;
    // The newer parser refuses the file as a whole; the classic import names the block.
    run_deck_text(r, kDeck);
    EXPECT_EQ(r.res.exitCode, 1);
    EXPECT_NE(r.res.err.find("Error in file " + r.dir.str() + "/cube.tbm\nCould not open file\n"),
              std::string::npos)
        << r.res.err;
    EXPECT_EQ(r.res.out.find("Termination"), std::string::npos) << r.res.out;
    DeckRun classic;
    std::filesystem::create_directories(classic.dir.path());
    std::ofstream((classic.dir.path() / "cube.tbm").string(), std::ios::binary) << bytes;
    run_deck_text(classic, kDeck, {tervane::testing::kClassicReader});
    EXPECT_EQ(classic.res.exitCode, 1);
    EXPECT_NE(classic.res.out.find(" Error: binary mesh file 'cube.tbm' cannot be read: Block data "
                                   "of 40 bytes run past the end of the file (block at byte 64)"),
              std::string::npos)
        << classic.res.out << classic.res.err;
}
