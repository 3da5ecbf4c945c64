// The gas loads the structure standing in the CFD domain: a plate closing the end of a box of
// gas at rest takes (p - p0) A, its impulse grows with it, and a free plate picks up that
// impulse as momentum while the gas pays the work; a shell in still gas is loaded alike from
// both sides; interactions that need what is not built stop naming their command.
#include "support/deck_run.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

using namespace tervane::testing;

namespace {

const std::string kPlate = std::string(TERVANE_TEST_DECKS) + "/cfd/plate.k";
const std::string kHold = "*BC_MOTION\nP, 1, XYZ, 0\n";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

std::vector<std::vector<double>> rows(const std::string& text) {
    std::vector<std::vector<double>> out;
    for (const std::string& line : data_lines(text)) {
        std::istringstream in(line);
        std::vector<double> row;
        for (double v; in >> v;)
            row.push_back(v);
        out.push_back(row);
    }
    return out;
}

// Columns of cfd_contact.out.
enum { kTime, kPid, kFx, kFy, kFz, kIx, kIy, kIz, kWork, kCols };

} // namespace

TEST(CfdCoupling, HeldPlateTakesTheNetPressureOfTheGasInFront) {
    // Also with the face-to-cell lists rebuilt every second advance: the plate's own faces and
    // those of its other elements never shield it.
    for (const char* lists : {"0, 0, 0.05, 0, 0, 0, 0, 1", "0, 0, 0.05, 0, 0, 0, 2, 1"}) {
        SCOPED_TRACE(lists);
        DeckRun r;
        run_deck_text(r, replaced(slurp(kPlate), "0, 0, 0.05, 0, 0, 0, 0, 1", lists));
        ASSERT_EQ(r.res.exitCode, 0) << r.res.err;
        const auto c = rows(r.file("cfd_contact.out"));
        ASSERT_GT(c.size(), 20u);
        for (const auto& row : c) {
            ASSERT_EQ(row.size(), std::size_t{kCols});
            SCOPED_TRACE(row[kTime]);
            EXPECT_EQ(row[kPid], 1.0);
            if (row[kTime] == 0.0) continue; // written before the first coupling
            // (2.0e5 - 1.0e5) Pa on 0.01 m2; the side faces look out of the grid and take nothing.
            EXPECT_NEAR(row[kFx], 1000.0, 20.0);
            EXPECT_LT(std::fabs(row[kFy]), 1.0);
            EXPECT_LT(std::fabs(row[kFz]), 1.0);
            EXPECT_EQ(row[kWork], 0.0); // a plate at rest does no work
        }
        const auto& a = c.front();
        const auto& b = c.back();
        EXPECT_NEAR(b[kIx] - a[kIx], 1000.0 * (b[kTime] - a[kTime]), 0.02 * 1000.0 * b[kTime]);
        EXPECT_NEAR(b[kIx], 1000.0 * b[kTime], 0.02 * 1000.0 * b[kTime]);
    }
}

TEST(CfdCoupling, FreePlateGainsTheImpulseAndTheGasPaysTheWork) {
    DeckRun r;
    run_deck_text(r, replaced(slurp(kPlate), kHold, ""));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.err;
    const auto c = rows(r.file("cfd_contact.out"));
    ASSERT_FALSE(c.empty());
    std::vector<double> part;
    for (const auto& row : rows(r.file("part.out")))
        if (row.size() > 15 && row[1] == 1.0) part = row;
    ASSERT_FALSE(part.empty());
    const auto& last = c.back();
    EXPECT_NEAR(part[0], last[kTime], 1e-9);
    // Momentum in x against the impulse.
    EXPECT_NEAR(part[15], last[kIx], 0.02 * last[kIx]);
    // The receding face takes p dV from the gas: twice the plate's kinetic energy, since the
    // plate feels only the pressure above the ambient one. Each advance books its work with the
    // face speed at its end, a few per cent high while the plate speeds up.
    EXPECT_GT(last[kWork], 0.0);
    EXPECT_NEAR(last[kWork], 2.0 * part[6], 0.08 * 2.0 * part[6]);
}

TEST(CfdCoupling, ShellInStillGasIsLoadedAlikeFromBothSides) {
    const std::string shell = "*NODE\n1001, 0.52, 0.01, 0.01\n1002, 0.52, 0.09, 0.01\n"
                              "1003, 0.52, 0.09, 0.09\n1004, 0.52, 0.01, 0.09\n"
                              "*ELEMENT_SHELL\n1001, 2, 1001, 1002, 1003, 1004\n"
                              "*PART\n2, 1, 0, 0.01\n*BC_MOTION\nP, 2, XYZ, 0\n";
    std::string deck =
        replaced(slurp(kPlate), "6, 1, 0, 0, 0, 0, 0, 0", "100, 0, 0, 0, 0, 0, 0, 0");
    deck = replaced(deck, "*END", shell + "*END");
    DeckRun r;
    run_deck_text(r, deck);
    ASSERT_EQ(r.res.exitCode, 0) << r.res.err;
    bool seen = false;
    for (const auto& row : rows(r.file("cfd_contact.out"))) {
        if (row[kPid] != 2.0) continue;
        seen = true;
        EXPECT_EQ(row[kFx], 0.0) << row[kTime];
    }
    EXPECT_TRUE(seen);
}

TEST(CfdCoupling, InteractionsThatAreNotBuiltStopNamingTheirCommand) {
    struct Case {
        const char* what;
        const char* from;
        const char* to;
        const char* command;
    };
    const Case cases[] = {
        {"porous", "6, 1, 0, 0, 0, 0, 0, 0", "6, 1, 2, 0, 0, 0, 0, 0",
         "*CFD_STRUCTURE_INTERACTION"},
        {"blocked (alternative)", "6, 1, 0, 0, 0, 0, 0, 0", "6, 1, 3, 0, 0, 0, 0, 0",
         "*CFD_STRUCTURE_INTERACTION"},
        {"heat exchange", "6, 1, 0, 0, 0, 0, 0, 0\n0\n",
         "6, 1, 0, 0, 0, 0, 0, 0\n5\n*CURVE\n5\n0, 1\n1, 1\n", "*CFD_STRUCTURE_INTERACTION"},
    };
    for (const Case& k : cases) {
        DeckRun r;
        run_deck_text(r, replaced(slurp(kPlate), k.from, k.to));
        EXPECT_EQ(r.res.exitCode, 1) << k.what;
        EXPECT_NE(r.res.err.find(k.command), std::string::npos) << k.what << "\n" << r.res.err;
    }
}
