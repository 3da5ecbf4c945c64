// The cell grid of the older assessment: sizes, spacing and angle steps from the boxes and the
// command; the two-pass cell lists; and the checks a whole run makes of the command.

#include "support/deck_run.hpp"
#include "vaa/vaa_cpu_grid.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace tervane;
using namespace tervane::testing;

namespace {

// The plate (10..20 by +-10 by +-10) over the box (-10..0 by +-5 by +-5), T = 12.5, G = 1.
VaaCpuGridInput plate_over_box() {
    VaaCpuGridInput in;
    const double lo[3] = {-10.0, -10.0, -10.0}, hi[3] = {20.0, 10.0, 10.0};
    const double plo[3] = {-10.0, -5.0, -5.0}, phi[3] = {0.0, 5.0, 5.0};
    for (int a = 0; a < 3; ++a) {
        in.lo[a] = lo[a];
        in.hi[a] = hi[a];
        in.protected_lo[a] = plo[a];
        in.protected_hi[a] = phi[a];
    }
    in.protected_given = true;
    in.thickness = 12.5;
    in.grid_size = 1.0;
    in.tolerance = 0.01;
    in.nh = 2;
    in.h_end = 180.0;
    return in;
}

TEST(VaaCpuGrid, CellsAndShotLinesFromTheBoxes) {
    // Coarse: h = 0.2 T = 2.5 over the domain -11.5..21.5 by +-11.5.
    VaaCpuGrid g = vaa_cpu_grid_compute(plate_over_box());
    EXPECT_DOUBLE_EQ(g.lo[0], -11.5);
    EXPECT_DOUBLE_EQ(g.hi[2], 11.5);
    EXPECT_DOUBLE_EQ(g.h, 2.5);
    EXPECT_EQ(g.n[0] * g.n[1] * g.n[2], 1400);
    // Diagonal 10 sqrt 3 of the box over G = 1: 18 lines a side.
    EXPECT_EQ(g.w, 18);
    EXPECT_DOUBLE_EQ(g.diagonal, std::sqrt(300.0));

    // Fine: 0.1 T.
    VaaCpuGridInput in = plate_over_box();
    in.coarse = false;
    g = vaa_cpu_grid_compute(in);
    EXPECT_DOUBLE_EQ(g.h, 1.25);
    EXPECT_EQ(g.n[0], 27);
    EXPECT_EQ(g.n[1], 19);

    // Defaults: G = 0.2 T, tolerance 0.01; no protected volume: the domain box is the target.
    in = plate_over_box();
    in.grid_size = 0.0;
    in.tolerance = 0.0;
    in.protected_given = false;
    g = vaa_cpu_grid_compute(in);
    EXPECT_DOUBLE_EQ(g.spacing, 2.5);
    EXPECT_DOUBLE_EQ(g.tolerance, 0.01);
    EXPECT_DOUBLE_EQ(g.target_lo[0], -11.5);
    EXPECT_DOUBLE_EQ(g.target_hi[1], 11.5);
    EXPECT_EQ(
        g.w, static_cast<std::int64_t>(std::floor(std::sqrt(33.0 * 33 + 2 * 23.0 * 23) / 2.5)) + 1);

    // A huge domain: the volume rule, not the thickness, sets the size.
    in = plate_over_box();
    in.hi[0] = 1.0e5;
    g = vaa_cpu_grid_compute(in);
    EXPECT_GT(g.h, 2.5);
}

TEST(VaaCpuGrid, AngleSteps) {
    const struct {
        double start, end;
        std::int32_t nh;
        double step;
    } horizontal[] = {{0.0, 360.0, 4, 90.0},
                      {0.0, 180.0, 4, 60.0},
                      {0.0, 180.0, 1, 180.0},
                      {0.0, 360.0, 1, 360.0},
                      {0.0, 180.0, 0, 180.0}};
    for (const auto& c : horizontal) {
        VaaCpuGridInput in = plate_over_box();
        in.h_start = c.start;
        in.h_end = c.end;
        in.nh = c.nh;
        EXPECT_DOUBLE_EQ(vaa_cpu_grid_compute(in).h_step, c.step) << c.end << " " << c.nh;
    }
    // Vertical: no full-turn rule.
    VaaCpuGridInput in = plate_over_box();
    in.v_start = 0.0;
    in.v_end = 360.0;
    in.nv = 4;
    EXPECT_DOUBLE_EQ(vaa_cpu_grid_compute(in).v_step, 120.0);
    in.nv = 1;
    EXPECT_DOUBLE_EQ(vaa_cpu_grid_compute(in).v_step, 360.0);
}

TEST(VaaCpuGrid, CellListsHoldElementsInDescendingOrder) {
    // Cells 1..3; element k lists the cells of its row.
    const std::vector<std::vector<std::int64_t>> cells_of = {{}, {2}, {1, 2}, {3},      {},
                                                             {}, {2}, {},     {1, 2, 3}};
    std::vector<std::int32_t> ptr(4, 0), list;
    for (std::int32_t pass = 1; pass <= 2; ++pass) {
        for (std::size_t k = 1; k <= cells_of.size(); ++k)
            for (std::int64_t c : cells_of[k - 1])
                vaa_cpu_bucket_add(pass, ptr, list, c, static_cast<std::int32_t>(k));
        vaa_cpu_bucket_finish(pass, ptr);
        if (pass == 1) {
            EXPECT_EQ(ptr, (std::vector<std::int32_t>{2, 6, 8, 8}));
            list.assign(static_cast<std::size_t>(ptr[3]), 0);
        }
    }
    EXPECT_EQ(ptr, (std::vector<std::int32_t>{1, 3, 7, 9}));
    EXPECT_EQ(list, (std::vector<std::int32_t>{9, 3, 9, 7, 3, 2, 9, 4}));
}

const std::string kPlate = std::string(TERVANE_TEST_DECKS) + "/vaa/plate.k";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The plate deck with the older command.
std::string older(const std::string& second, const std::string& third, const std::string& fourth) {
    std::string deck = slurp(kPlate);
    const std::size_t from = deck.find("*VAA\n");
    deck.erase(from, deck.find("*END") - from);
    return replaced(deck, "*END",
                    "*VULNERABLE_AREA_ASSESSMENT\n\"plate over box\"\n1, 0\n" + second + "\n" +
                        third + "\n" + fourth + "\n0\n*END");
}

TEST(VaaCpuGridRun, CommandChecksStopTheRun) {
    const std::string second = "P, 1, P, 2, 5, 12.5", third = "0.0, 180.0, 2, 0.0, 0.0, 1",
                      fourth = "0, 0.01, 1.0, 0.0";
    const struct {
        const char* what;
        std::string deck;
        std::string text;
    } cases[] = {
        {"critical thickness 0", older("P, 1, P, 2, 5, 0.0", third, fourth), " Invalid value"},
        {"negative tolerance", older(second, third, "0, -0.01, 1.0, 0.0"), " Invalid value"},
        {"more horizontal frames than the table holds",
         older(second, "0.0, 180.0, 361, 0.0, 0.0, 1", fourth), " Invalid value"},
        {"more vertical frames than the table holds",
         older(second, "0.0, 180.0, 2, 0.0, 0.0, 91", fourth), " Invalid value"},
        {"unknown armour part", older("P, 9, P, 2, 5, 12.5", third, fourth), " Invalid part ID"},
        {"unknown protected part", older("P, 1, P, 9, 5, 12.5", third, fourth), " Invalid part ID"},
        {"unknown thickness curve", older("P, 1, P, 2, 5, 0.0, 44.0", third, fourth),
         " Invalid curve/function ID"},
        {"thickness and its curve",
         with_before_end(older("P, 1, P, 2, 5, 12.5, 44.0", third, fourth),
                         "*CURVE\n44\n0.0, 12.5\n1.0, 12.5\n"),
         " Ambiguous definitions of critical equivalent RHA thickness"},
    };
    for (const auto& c : cases) {
        DeckRun r;
        run_deck_text(r, c.deck);
        EXPECT_EQ(r.res.exitCode, 1) << c.what;
        EXPECT_NE((r.res.out + r.res.err).find(c.text), std::string::npos)
            << c.what << "\n"
            << r.res.out << r.res.err;
    }
}

// A valid command passes the grid phases of model initialisation, with T given and from its
// curve, and the run ends with the frame table written.
TEST(VaaCpuGridRun, ValidCommandPassesTheGridPhases) {
    for (const std::string& curve : {std::string(""), std::string(", 44.0, 0.5")}) {
        std::string deck =
            older("P, 1, P, 2, 5, " + std::string(curve.empty() ? "12.5" : "0.0") + curve,
                  "0.0, 180.0, 2, 0.0, 0.0, 1", "0, 0.01, 1.0, 0.0");
        deck = with_before_end(deck, "*CURVE\n44\n0.0, 12.5\n1.0, 12.5\n");
        DeckRun r;
        run_deck_text(r, deck);
        const std::string all = r.res.out + r.res.err;
        EXPECT_EQ(r.res.exitCode, 0) << curve << "\n" << all;
        EXPECT_NE(r.file("va.out").find("       2 180.00   0.00"), std::string::npos) << curve;
        EXPECT_EQ(all.find(" Invalid"), std::string::npos) << all;
    }
}

} // namespace
