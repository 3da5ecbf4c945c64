// A bar of four hexahedra whose damage splits nodes, stretched about its middle: the copies made
// at set-up, the crack area that appears once the damage has reached 1 and the momentum that the
// opening must not change.

#include "support/result_rows.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

using tervane::testing::run_program;
using tervane::testing::slurp;
using tervane::testing::TempDir;

namespace {

const std::string kDeck = std::string(TERVANE_TEST_DECKS) + "/fracture/split_bar.k";

// Columns of a part.out row (from 0).
constexpr std::size_t kTime = 0, kPart = 1, kMomentumX = 15, kCrackArea = 27;
// element.out: time, element, point, ..., damage last.

TEST(SplitBarRun, CracksOpenWhereTheDamageIsCompleteAndMomentumStays) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "out");
    const auto r = run_program(TERVANE_EXE, {"-i", kDeck, "-o", "out"}, dir.str());
    ASSERT_EQ(r.exitCode, 0) << r.err;

    // 20 nodes and a copy of each of the 4 nodes of the three inner planes.
    const std::string info = slurp(dir.str() + "/out/tervane.info");
    const std::size_t s = info.find("[ NUMBER OF NODES ]\n\n");
    ASSERT_NE(s, std::string::npos);
    EXPECT_EQ(std::stol(info.substr(s + 21)), 32);

    // First output time at which some point's damage has reached 1.
    double damaged_at = 1.0e20;
    for (const auto& row : result_rows(slurp(dir.str() + "/out/element.out")))
        if (row.back() >= 1.0) damaged_at = std::min(damaged_at, row[0]);
    ASSERT_LT(damaged_at, 1.0e20) << "the deck must damage the bar completely";

    // Mass 8960 kg/m3 x 0.004 m3, end speeds 20 m/s.
    const double momentum_bound = 1e-10 * 35.84 * 20.0;
    const double face = 0.1 * 0.1;
    double area = 0.0;
    int rows = 0;
    for (const auto& row : result_rows(slurp(dir.str() + "/out/part.out"))) {
        if (row[kPart] != 1.0) continue;
        ++rows;
        EXPECT_LE(std::fabs(row[kMomentumX]), momentum_bound) << "t = " << row[kTime];
        const double a = row[kCrackArea];
        if (row[kTime] < damaged_at) {
            EXPECT_EQ(a, 0.0) << "t = " << row[kTime];
        }
        // Opened pairs only add: each adds both its faces.
        EXPECT_GE(a, area);
        const double pairs = a / (2.0 * face);
        EXPECT_NEAR(pairs, std::round(pairs), 1e-4) << "t = " << row[kTime];
        area = a;
    }
    EXPECT_GT(rows, 10);
    EXPECT_GE(area, 2.0 * face) << "no face pair opened";
    EXPECT_LE(area, 3 * 2.0 * face + 1e-12); // three inner planes at most
}

} // namespace
