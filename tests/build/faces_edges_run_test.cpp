// The faces-and-edges phase through the program: the face record of a hexahedral block, the
// connectivity stops and the stop of models above order 1.

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using tervane::testing::run_program;
using tervane::testing::slurp;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// A block of nx x ny x nz unit hexahedra in part 1, with a polynomial order change to order.
std::string block_deck(int nx, int ny, int nz, int order) {
    std::ostringstream s;
    s << "*TIME\n1.0e-6\n*OUTPUT\n1.0e-7, 0, 1.0\n*NODE\n";
    const auto id = [&](int i, int j, int k) { return 1 + i + (nx + 1) * (j + (ny + 1) * k); };
    for (int k = 0; k <= nz; ++k)
        for (int j = 0; j <= ny; ++j)
            for (int i = 0; i <= nx; ++i)
                s << id(i, j, k) << ", " << i << ", " << j << ", " << k << "\n";
    s << "*ELEMENT_SOLID\n";
    int e = 0;
    for (int k = 0; k < nz; ++k)
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i)
                s << ++e << ", 1, " << id(i, j, k) << ", " << id(i + 1, j, k) << ", "
                  << id(i + 1, j + 1, k) << ", " << id(i, j + 1, k) << ", " << id(i, j, k + 1)
                  << ", " << id(i + 1, j, k + 1) << ", " << id(i + 1, j + 1, k + 1) << ", "
                  << id(i, j + 1, k + 1) << "\n";
    s << "*CHANGE_P-ORDER\nP, 1, " << order << "\n*PART\n1, 0\n*END\n";
    return s.str();
}

tervane::testing::ProgramResult run(TempDir& dir, const std::string& deck) {
    fs::create_directory(dir.path() / "out");
    std::ofstream(dir.path() / "deck.k") << deck;
    return run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "out"}, dir.str());
}

// Integers of the binary info record with the tag: (tag, id, values...) as one record.
std::vector<std::int32_t> bnfo_record(const std::string& path, std::int32_t tag) {
    const std::string d = slurp(path);
    for (std::size_t i = 0; i + 8 <= d.size();) {
        std::int32_t n = 0;
        std::memcpy(&n, d.data() + i, 4);
        std::vector<std::int32_t> v(static_cast<std::size_t>(n) / 4);
        std::memcpy(v.data(), d.data() + i + 4, v.size() * 4);
        if (!v.empty() && v[0] == tag) return v;
        i += 8 + static_cast<std::size_t>(n);
    }
    return {};
}

TEST(FacesEdgesRun, BlockFaceRecordHoldsFourCornersPerFace) {
    TempDir dir;
    const auto res = run(dir, block_deck(20, 20, 10, 1));
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
    EXPECT_NE(res.out.find("Faces and edges"), std::string::npos);
    const auto record = bnfo_record(dir.str() + "/out/tervane.bnfo", 1001);
    ASSERT_EQ(record.size(), 2u + 4u * 12800u);
    // The first face: local face 1 (corners 1 5 8 4) of the first hexahedron, by user id.
    EXPECT_EQ(record[2], 1);
    EXPECT_EQ(record[3], 1 + 21 * 21);
    EXPECT_EQ(record[4], 1 + 21 * 21 + 21);
    EXPECT_EQ(record[5], 1 + 21);
}

TEST(FacesEdgesRun, ConnectivityStops) {
    const std::string tets = "*TIME\n1.0e-6\n*NODE\n1, 0, 0, 0\n2, 1, 0, 0\n3, 0, 1, 0\n"
                             "4, 0, 0, 1\n5, 0, 0, -1\n6, 0.2, 0.2, 1\n*ELEMENT_LTET\n"
                             "11, 1, 1, 2, 3, 4\n12, 1, 1, 3, 2, 5\n";
    const struct {
        std::string third;
        std::string lines;
    } cases[] = {
        {"13, 1, 1, 2, 3, 6\n",
         " Error: Connectivity error at face with corner nodes:       1       3       2       0\n"
         "        Elements connected to this face:" +
             std::string(13, ' ') + "      11"},
        {"13, 1, 1, 2, 3, 4\n", "Error: Two identical overlapping elements\n"
                                "       Elements ID's:      11      13\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto res = run(dir, tets + c.third + "*PART\n1, 0\n*END\n");
        EXPECT_EQ(res.exitCode, 1) << res.out << res.err;
        EXPECT_NE(res.out.find(c.lines), std::string::npos) << res.out;
        EXPECT_NE(slurp(dir.str() + "/out/tervane.info").find(c.lines), std::string::npos);
    }
}

// A family without kernels stops the run once its nodes are numbered; the hexahedra of every
// order go on past that point.
TEST(FacesEdgesRun, RaisedOrdersGoOnPastTheirNodeNumbering) {
    const std::string tet = "*TIME\n1.0e-6\n*NODE\n1, 0, 0, 0\n2, 1, 0, 0\n3, 0, 1, 0\n"
                            "4, 0, 0, 1\n*ELEMENT_LTET\n1, 1, 1, 2, 3, 4\n"
                            "*CHANGE_P-ORDER\nP, 1, 2\n*PART\n1, 0\n*END\n";
    for (const std::string& deck : {tet, block_deck(2, 1, 1, 2), block_deck(2, 1, 1, 3)}) {
        TempDir dir;
        const auto res = run(dir, deck);
        EXPECT_EQ(res.out.find("cannot be integrated yet"), std::string::npos) << res.out;
        EXPECT_NE(slurp(dir.str() + "/out/tervane.info").find("[ CHANGE POLYNOMIAL ORDER ]"),
                  std::string::npos);
    }
}

} // namespace
