// A whole run whose mesh comes from a binary mesh file: the classic reader imports it through
// the one block reader, the element phases see it, and the cube moves with its kinetic energy.

#include "input_parser/binary_mesh.hpp"
#include "support/deck_run.hpp"
#include "support/tbm_writer.hpp"

#include <gtest/gtest.h>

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

} // namespace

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
