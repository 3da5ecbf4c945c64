// A bar of four hexahedra whose damage splits nodes, stretched about its middle: the copies made
// at set-up, the crack area that appears once the damage has reached 1, the momentum that the
// opening must not change, and the pieces that must then move apart.

#include "support/result_rows.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

using tervane::testing::run_program;
using tervane::testing::slurp;
using tervane::testing::TempDir;

namespace {

const std::string kDeck = std::string(TERVANE_TEST_DECKS) + "/fracture/split_bar.k";

// Columns of a part.out row (from 0).
constexpr std::size_t kTime = 0, kPart = 1, kMomentumX = 15, kCrackArea = 27;
// Columns of a node.out row: time, node, x, y, z, three displacements, vx.
constexpr std::size_t kNode = 1, kX = 2, kVx = 8;
// element.out: time, element, point, ..., damage last. energy.out: balance last.

// Initial kinetic energy: 8960 kg/m3 x 0.004 m3 with the speed 100 /s x (x - 0.2) over the bar.
constexpr double kEnergy0 = 2688.0;

// One run of the deck shared by the tests.
class SplitBarRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>();
        std::filesystem::create_directory(dir_->path() / "out");
        const auto r = run_program(TERVANE_EXE, {"-i", kDeck, "-o", "out"}, dir_->str());
        exit_code_ = r.exitCode;
        err_ = r.err;
    }
    static void TearDownTestSuite() { dir_.reset(); }

    void SetUp() override { ASSERT_EQ(exit_code_, 0) << err_; }

    static std::vector<std::vector<double>> rows(const std::string& file) {
        return result_rows(slurp(dir_->str() + "/out/" + file));
    }

    // Output time of the first part.out row with an open crack.
    static double cracked_at() {
        for (const auto& row : rows("part.out"))
            if (row[kPart] == 1.0 && row[kCrackArea] > 0.0) return row[kTime];
        return 1.0e20;
    }

    static std::unique_ptr<TempDir> dir_;
    static int exit_code_;
    static std::string err_;
};

std::unique_ptr<TempDir> SplitBarRun::dir_;
int SplitBarRun::exit_code_ = -1;
std::string SplitBarRun::err_;

TEST_F(SplitBarRun, CracksOpenWhereTheDamageIsCompleteAndMomentumStays) {
    // 20 nodes and a copy of each of the 4 nodes of the three inner planes.
    const std::string info = slurp(dir_->str() + "/out/tervane.info");
    const std::size_t s = info.find("[ NUMBER OF NODES ]\n\n");
    ASSERT_NE(s, std::string::npos);
    EXPECT_EQ(std::stol(info.substr(s + 21)), 32);

    // First output time at which some point of some element has damage 1 (all four elements
    // are in element.out: the inner ones are damaged first).
    double damaged_at = 1.0e20;
    for (const auto& row : rows("element.out"))
        if (row.back() >= 1.0) damaged_at = std::min(damaged_at, row[0]);
    ASSERT_LT(damaged_at, 1.0e20) << "the deck must damage the bar completely";

    // Mass 8960 kg/m3 x 0.004 m3, end speeds 20 m/s.
    const double momentum_bound = 1e-10 * 35.84 * 20.0;
    const double face = 0.1 * 0.1;
    double area = 0.0;
    int rows_seen = 0;
    for (const auto& row : rows("part.out")) {
        if (row[kPart] != 1.0) continue;
        ++rows_seen;
        EXPECT_LE(std::fabs(row[kMomentumX]), momentum_bound) << "t = " << row[kTime];
        const double a = row[kCrackArea];
        if (row[kTime] < damaged_at) {
            EXPECT_EQ(a, 0.0) << "t = " << row[kTime];
        }
        // Opened pairs only add: each adds both its faces, at their current area (the stretched
        // bar has narrowed by a few tenths of a per cent).
        EXPECT_GE(a, area);
        const double pairs = a / (2.0 * face);
        EXPECT_NEAR(pairs, std::round(pairs), 0.02) << "t = " << row[kTime];
        area = a;
    }
    EXPECT_GT(rows_seen, 10);
    EXPECT_GE(area, 2.0 * face * 0.99) << "no face pair opened";
    EXPECT_LE(area, 3 * 2.0 * face + 1e-12); // three inner planes at most
}

TEST_F(SplitBarRun, CopiesMoveAsOneNodeUntilTheCrackAndApartAfterIt) {
    const double crack = cracked_at();
    ASSERT_LT(crack, 1.0e20) << "no crack opened";
    // All three inner planes open: the pieces are the four elements.
    double area = 0.0;
    for (const auto& row : rows("part.out"))
        if (row[kPart] == 1.0) area = row[kCrackArea];
    ASSERT_NEAR(area / (2.0 * 0.1 * 0.1), 3.0, 0.02);

    // Rows per output time; the nodes of the inner planes paired with their copies by their
    // position at the start.
    std::map<double, std::map<int, std::vector<double>>> at;
    for (const auto& row : rows("node.out"))
        at[row[0]][static_cast<int>(row[kNode])] = row;
    ASSERT_GT(at.size(), 20u);
    const auto& start = at.begin()->second;
    std::vector<std::array<int, 2>> pairs;
    for (const auto& [a, ra] : start)
        for (const auto& [b, rb] : start)
            if (a < b && ra[kX] == rb[kX] && ra[kX + 1] == rb[kX + 1] && ra[kX + 2] == rb[kX + 2])
                pairs.push_back({a, b});
    ASSERT_EQ(pairs.size(), 12u) << "every inner-plane node has one copy";

    // Before the crack every pair moves as one node; at the end of the run each pair lies across
    // an open plane and its copies have moved apart along the bar.
    for (const auto& [time, nodes] : at) {
        if (time >= crack) break;
        for (const auto& [a, b] : pairs)
            for (std::size_t c = kX; c <= kVx + 2; ++c)
                EXPECT_EQ(nodes.at(a)[c], nodes.at(b)[c]) << "t = " << time << ", nodes " << a
                                                          << " and " << b << ", column " << c;
    }
    const auto& last = at.rbegin()->second;
    for (const auto& [a, b] : pairs)
        EXPECT_GT(std::fabs(last.at(a)[kX] - last.at(b)[kX]), 1.0e-3)
            << "nodes " << a << " and " << b << " at t = " << at.rbegin()->first;

    // The end blocks keep flying outwards: a bar held together turns this motion into plastic
    // work and its ends swing back within 0.13 ms; node 1 is at x = 0, node 5 at x = 0.4.
    for (const auto& [time, nodes] : at) {
        if (time < crack) continue;
        EXPECT_LT(nodes.at(1)[kVx], -4.0) << "t = " << time;
        EXPECT_GT(nodes.at(5)[kVx], 4.0) << "t = " << time;
    }
}

TEST_F(SplitBarRun, EnergyBalanceStaysInItsBand) {
    // The half-step kinetic energy of so coarse a mesh swings the balance by some 12 % above
    // the initial energy; opening the planes only sets elastic energy free as motion, so the
    // balance stays in that band through the crack and after it.
    const double crack = cracked_at();
    ASSERT_LT(crack, 1.0e20);
    int after = 0;
    for (const auto& row : rows("energy.out")) {
        EXPECT_GE(row.back(), 0.97 * kEnergy0) << "t = " << row[0];
        EXPECT_LE(row.back(), 1.15 * kEnergy0) << "t = " << row[0];
        if (row[0] < crack) continue;
        ++after;
        EXPECT_LE(row.back(), 1.10 * kEnergy0) << "t = " << row[0];
    }
    EXPECT_GT(after, 10);
}

} // namespace

// The same bar in glass, which fails at once when its largest principal stress passes sig_c:
// stretched along the bar, its cracks must open across the bar, on the three inner planes, and
// not before some point has failed.
TEST(GlassBarRun, CracksOpenAcrossTheLargestPrincipalStress) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "out");
    const auto r = run_program(
        TERVANE_EXE, {"-i", std::string(TERVANE_TEST_DECKS) + "/fracture/glass_bar.k", "-o", "out"},
        dir.str());
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    double failed_at = 1.0e20;
    for (const auto& row : result_rows(slurp(dir.str() + "/out/element.out")))
        if (row.back() >= 1.0) failed_at = std::min(failed_at, row[0]);
    ASSERT_LT(failed_at, 1.0e20) << "the glass never failed";
    double area = 0.0;
    for (const auto& row : result_rows(slurp(dir.str() + "/out/part.out"))) {
        if (row[kPart] != 1.0) continue;
        if (row[kTime] < failed_at) {
            EXPECT_EQ(row[kCrackArea], 0.0) << "t = " << row[kTime];
        }
        EXPECT_LE(std::fabs(row[kMomentumX]), 1e-10 * 10.0 * 20.0) << "t = " << row[kTime];
        area = row[kCrackArea];
    }
    // Any plane other than the cross-section (a crack along the bar) would not give whole
    // cross-section pairs.
    EXPECT_NEAR(area / (2.0 * 0.1 * 0.1), 3.0, 0.02);
}
