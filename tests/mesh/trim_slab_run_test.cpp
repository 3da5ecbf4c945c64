// Slabs cut off through the program: the acceptance box, its echo, and the input errors.

#include "output/trv_reader.hpp"

#include "support/result_rows.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using tervane::testing::run_program;
using tervane::testing::slurp;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// The deck is read anew on each call, so a test can edit its copy without touching another's.
std::string slab_deck() {
    return slurp(std::string(TERVANE_TEST_DECKS) + "/mesh/slab.k");
}

// Changes the first occurrence of `from` and leaves later ones alone. When `from` is absent, find
// gives npos and replace throws std::out_of_range, so a changed deck file breaks the test instead
// of running unedited.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

// Needs a fresh directory per run. The deck goes by its bare name, so the messages expected below
// read "in file deck.k" whatever the temporary path is.
tervane::testing::ProgramResult run_deck(const TempDir& dir, const std::string& deck) {
    fs::create_directory(dir.path() / "out");
    // The stream is a temporary, closed at the end of this statement, so the deck is complete on
    // disk before the program starts.
    std::ofstream(dir.path() / "deck.k") << deck;
    return run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "out"}, dir.str());
}

// Node coordinates (code 2000) of result state k, node by node.
std::vector<std::array<double, 3>> state_coordinates(const TempDir& dir, int k) {
    // The flags read from the database file are needed to read the state files.
    const auto db = trv_reader::readDatabase(dir.str() + "/out/tervane.trv");
    char name[32];
    std::snprintf(name, sizeof name, "/out/tervane_%04d.trv", k);
    const auto state = trv_reader::readStateFile(dir.str() + name, db.flags);
    for (const trv_reader::Chunk* c : trv_reader::chunksWithTag(state, 1007)) {
        if (trv_reader::i32At(c->payload, 8) != 2000) continue;
        // The code word sits at bytes 8 to 11 and the coordinates start at byte 52, three 8-byte
        // doubles per node: 189 nodes take 52 + 24 * 189 = 4588 bytes.
        const std::size_t first = 12 + 40;
        const std::size_t n = (c->payload.size() - first) / 24;
        std::vector<std::array<double, 3>> x(n);
        for (std::size_t j = 0; j < n; ++j)
            for (std::size_t i = 0; i < 3; ++i)
                x[j][i] = trv_reader::f64At(c->payload, first + 24 * j + 8 * i);
        return x;
    }
    // No matching chunk gives an empty list, which the callers' size check turns into a failure.
    return {};
}

TEST(TrimSlabRun, BoxLosesTheSlabBeyondThePlaneAndKeepsItsFarNodes) {
    TempDir dir;
    const auto res = run_deck(dir, slab_deck());
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;

    const std::string info = slurp(dir.str() + "/out/tervane.info");
    const std::string block = "[ TRIM SLAB ]\n\n"
                              "  TITLE                       -no title-\n"
                              "  Command ID                  1\n"
                              "  Entity type                 Part\n"
                              "  Entity ID                   1\n"
                              "  Coordinate system ID        5\n"
                              "  Function ID                 7\n\n";
    EXPECT_NE(info.find(block), std::string::npos) << info;

    // part.out: time, part id, volume; the part's rows before and after the cut.
    double before = 0.0, after = 0.0;
    // The last row on either side of 1.0e-4 wins. If a side has no row, its volume stays 0 and the
    // check on it fails.
    for (const auto& row : result_rows(slurp(dir.str() + "/out/part.out"))) {
        if (row.size() < 3 || row[1] != 1.0) continue;
        if (row[0] < 1.0e-4) before = row[2];
        if (row[0] > 1.0e-4) after = row[2];
    }
    EXPECT_NEAR(before, 0.08, 1e-12);
    // Half the volume remains, within 3 %: 0.0388 to 0.0412.
    EXPECT_NEAR(after, 0.04, 0.03 * 0.04);

    // Removed by flag only: no erosion record.
    const fs::path eroded = dir.path() / "out" / "eroded_elements.info";
    // A missing file and a file without rows both pass.
    if (fs::exists(eroded)) {
        for (const auto& row : result_rows(slurp(eroded.string())))
            ADD_FAILURE() << "erosion record of " << row.size() << " values";
    }

    // Nodes far from the plane are not moved by the cut (the box at rest drifts by round-off
    // alone); the nodes the cut reached (first beyond the plane, at x = 1.1) lie on it.
    const auto x0 = state_coordinates(dir, 0);
    const auto x1 = state_coordinates(dir, 4);
    ASSERT_EQ(x0.size(), 21u * 3u * 3u);
    // Fatal, because the loop indexes x1 with the node numbers of x0.
    ASSERT_EQ(x1.size(), x0.size());
    int far = 0, cut = 0;
    for (std::size_t n = 0; n < x0.size(); ++n) {
        if (x0[n][0] < 0.25) {
            ++far;
            for (std::size_t i = 0; i < 3; ++i)
                EXPECT_NEAR(x1[n][i], x0[n][i], 1e-15) << "node " << n + 1;
        }
        if (std::abs(x0[n][0] - 1.1) < 1e-6) { // the box places its nodes in single precision
            ++cut;
            EXPECT_NEAR(x1[n][0], 1.0, 1e-9) << "node " << n + 1;
            EXPECT_NEAR(x1[n][1], x0[n][1], 1e-9);
            EXPECT_NEAR(x1[n][2], x0[n][2], 1e-9);
        }
    }
    // The counts keep the loop from passing without a match: three layers of 3 x 3 nodes lie below
    // x = 0.25, and one layer lies at 1.1.
    EXPECT_EQ(far, 27);
    EXPECT_EQ(cut, 9);
}

TEST(TrimSlabRun, SensorOfARemovedElementMovesNextToTheCut) {
    TempDir dir;
    // The sensor is asked for at x = 1.5, beyond the plane at x = 1, so its element is among those
    // cut away.
    const auto res =
        run_deck(dir, replaced(slab_deck(), "*END", "*OUTPUT_SENSOR\n3, 1, 1.5, 0.1, 0.1\n*END"));
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
    // sensor.out: time, id, position.
    int before = 0, after = 0;
    for (const auto& row : result_rows(slurp(dir.str() + "/out/sensor.out"))) {
        ASSERT_GE(row.size(), 5u);
        if (row[0] < 1.0e-4) {
            ++before;
            EXPECT_NEAR(row[2], 1.5, 1e-5);
        } else {
            ++after;
            // An integration point of a surviving element at the plane.
            EXPECT_LE(row[2], 1.0);
            // The nodes stand 0.1 apart along x, so 0.9 to 1.0 is the last layer of elements
            // before the plane.
            EXPECT_GT(row[2], 0.9);
            EXPECT_GT(row[3], 0.0);
            EXPECT_LT(row[3], 0.2);
        }
    }
    // Both counts must be positive, or the position checks of one branch would never have run.
    EXPECT_GT(before, 0);
    EXPECT_GT(after, 0);
}

TEST(TrimSlabRun, InputErrorsStopNamingTheField) {
    struct Case {
        std::string from, to, expected;
    };
    const Case cases[] = {
        {"6, 1, 5, 7", "6, 1, 9, 7",
         "Error at line 16,3 in file deck.k\n Invalid coordinate system ID (9)"},
        {"6, 1, 5, 7", "6, 1, 5, 8", "Error at line 16,4 in file deck.k\n Invalid function ID (8)"},
        {"6, 1, 5, 7", "6, 4, 5, 7", "Error at line 16,2 in file deck.k\n Invalid part ID (4)"},
        {"6, 1, 5, 7", "7, 4, 5, 7", "Error at line 16,2 in file deck.k\n Invalid part set ID (4)"},
        {"6, 1, 5, 7", "2, 1, 5, 7", "Error at line 16,1 in file deck.k\n Invalid entity type (2)"},
        // Quadratic elements would move under a stale reference: refused, naming the part.
        {"*MAT_ELASTIC", "*CHANGE_P-ORDER\nP, 1, 2\n*MAT_ELASTIC",
         "Error in command *TRIM_SLAB at line 16,2 in file deck.k\n part 1 holds tetrahedra or "
         "quadratic solids"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        // A new directory per case keeps output of an earlier run out of the next.
        TempDir dir;
        const std::string deck = replaced(slab_deck(), c.from, c.to);
        const auto res = run_deck(dir, deck);
        EXPECT_EQ(res.exitCode, 1);
        EXPECT_NE(res.out.find(c.expected), std::string::npos) << res.out << res.err;
    }
}

// Parts 2 to 91 join the deck's own part 1, making 91, one above the limit.
TEST(TrimSlabRun, PartSetOfMoreThanNinetyPartsIsRefused) {
    std::string extra;
    for (int p = 2; p <= 91; ++p)
        extra += "*PART\n" + std::to_string(p) + ", 1\n";
    extra += "*SET_PART\n50\n";
    for (int p = 1; p <= 91; ++p)
        extra += std::to_string(p) + (p % 8 == 0 || p == 91 ? "\n" : ", ");
    std::string deck = replaced(slab_deck(), "6, 1, 5, 7", "7, 50, 5, 7");
    deck = replaced(deck, "*END", extra + "*END");
    TempDir dir;
    const auto res = run_deck(dir, deck);
    EXPECT_EQ(res.exitCode, 1);
    EXPECT_NE(res.out.find("Error in command *TRIM_SLAB at line 16,2 in file deck.k\n part set 50 "
                           "holds 91 parts; a slab cuts at most 90 parts"),
              std::string::npos)
        << res.out;
}

} // namespace
