// The gas loads the structure standing in the CFD domain: a plate closing the end of a box of
// gas at rest takes (p - p0) A, its impulse grows with it, and a free plate picks up that
// impulse as momentum while the gas pays the work; a shell in still gas is loaded alike from
// both sides; porous plates are dragged, alternative ones loaded across their partial cells,
// and hot gas heats a wall that carries a temperature; a plate in the shadow of another is not
// loaded by the gas beyond it.
#include "cfd/cfd_coupling.hpp"
#include "cfd/cfd_domain.hpp"
#include "core/named_arrays.hpp"
#include "model/faces.hpp"
#include "support/deck_run.hpp"
#include "support/in_process_run.hpp"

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

TEST(CfdCoupling, PorousPlateIsDraggedByTheGasAndNeverPushedByItsFaces) {
    // Held in gas at rest: the faces' net pressure of 1e5 Pa is capped at 1e-20 and the drag
    // has no relative velocity to act on.
    {
        DeckRun r;
        run_deck_text(
            r, replaced(slurp(kPlate), "6, 1, 0, 0, 0, 0, 0, 0", "6, 1, 2, 1000, 0, 0, 0, 0.5"));
        ASSERT_EQ(r.res.exitCode, 0) << r.res.err;
        const auto c = rows(r.file("cfd_contact.out"));
        ASSERT_GT(c.size(), 20u);
        for (const auto& row : c)
            EXPECT_LT(std::fabs(row[kFx]), 1e-12) << row[kTime];
    }
    // Moving at 10 m/s through the still gas: the drag holds it back, and the gas takes the
    // momentum the plate gives up (until it reaches the closed end of the box).
    std::string deck =
        replaced(slurp(kPlate), "6, 1, 0, 0, 0, 0, 0, 0", "6, 1, 2, 1000, 0, 0, 0, 0.5");
    deck = replaced(deck, kHold, "*INITIAL_VELOCITY\nP, 1, 10.0\n");
    DeckRun r;
    run_deck_text(r, deck);
    ASSERT_EQ(r.res.exitCode, 0) << r.res.err;
    const auto c = rows(r.file("cfd_contact.out"));
    const auto gas = rows(r.file("cfd.out"));
    ASSERT_GT(c.size(), 2u);
    ASSERT_GT(gas.size(), 2u);
    for (std::size_t k = 1; k < c.size(); ++k) {
        SCOPED_TRACE(c[k][kTime]);
        EXPECT_LT(c[k][kFx], 0.0);
        EXPECT_LT(std::fabs(c[k][kFy]) + std::fabs(c[k][kFz]), 1e-9 * std::fabs(c[k][kFx]));
    }
    // Four cells of ambient air (1.2 kg/m3, 0.05 m cells) at C1 = 1000 /s and 10 m/s: 6 N.
    EXPECT_NEAR(c[1][kFx], -4 * 1.2 * 1.25e-4 * 1000 * 10, 0.6);
    ASSERT_EQ(gas[1][0], c[1][kTime]);
    EXPECT_NEAR(gas[1][7], -c[1][kIx], 0.02 * std::fabs(c[1][kIx])); // x-momentum of the gas
}

TEST(CfdCoupling, AlternativePlateTakesThePressureAcrossItsPartialCells) {
    // The x = 0.95 cells (code 1) lie between gas at 2e5 Pa and the plate's fully blocked
    // cells at 0: 2e5 Pa on 4 x 0.0025 m2. Along y and z every cell is on the border.
    DeckRun r;
    run_deck_text(r, replaced(slurp(kPlate), "6, 1, 0, 0, 0, 0, 0, 0", "6, 1, 3, 0, 0, 0, 0, 0"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.err;
    const auto c = rows(r.file("cfd_contact.out"));
    ASSERT_GT(c.size(), 20u);
    for (std::size_t k = 1; k < c.size(); ++k) {
        SCOPED_TRACE(c[k][kTime]);
        EXPECT_NEAR(c[k][kFx], 2000.0, 0.5);
        EXPECT_EQ(c[k][kFy], 0.0);
        EXPECT_EQ(c[k][kFz], 0.0);
        EXPECT_EQ(c[k][kWork], 0.0);
    }
    EXPECT_NEAR(c.back()[kIx], 2000.0 * c.back()[kTime], 0.01 * 2000.0 * c.back()[kTime]);
}

TEST(CfdCoupling, HeatFlowsFromTheGasIntoTheWallAndIsCountedInTheEnergyReport) {
    // Gas at 5e5 / (711.14 x 2.4) = 292.96 K against steel at 193 K, h = 1e4 W/m2K on the
    // 0.01 m2 front face: at most 9996 W while the gas next to the wall cools.
    const std::string heat = "6, 1, 0, 0, 0, 0, 0, 0\n5\n*CURVE\n5\n0, 1.0e4\n1, 1.0e4\n";
    const std::string steel = "1, 7850, 2.1e11, 0.3, 0, 1\n*PROP_THERMAL\n"
                              "1, 0.0, 450.0, 50.0, 0.9, 193.0, 1.0, 1\n";
    const std::string base = replaced(slurp(kPlate), "1, 7850, 2.1e11, 0.3\n", steel);
    DeckRun cold, hot;
    run_deck_text(cold, base);
    run_deck_text(hot, replaced(base, "6, 1, 0, 0, 0, 0, 0, 0\n0\n", heat));
    ASSERT_EQ(cold.res.exitCode, 0) << cold.res.err;
    ASSERT_EQ(hot.res.exitCode, 0) << hot.res.err;
    // energy.out, from 1: 4 thermal energy, 26 CFD internal energy, 30 heat to the structure,
    // 31 balance.
    const auto a = rows(cold.file("energy.out"));
    const auto b = rows(hot.file("energy.out"));
    ASSERT_EQ(a.size(), b.size());
    ASSERT_GT(b.size(), 10u);
    const auto& last = b.back();
    const double most = 99.96 * 0.01 * 1.0e4 * last[0];
    EXPECT_EQ(a.back()[29], 0.0);
    EXPECT_LT(last[29], most);
    EXPECT_GT(last[29], 0.9 * most);
    // The wall holds what the gas gave, and the balance stays within one exchange (~0.7 J).
    EXPECT_NEAR(last[3], last[29], 1e-4 * last[29]);
    EXPECT_NEAR(a.back()[25] - last[25], last[29], 1.0);
    for (std::size_t k = 0; k < b.size(); ++k)
        EXPECT_NEAR(b[k][30], a[k][30], 1.0) << b[k][0];

    // A wall without a temperature exchanges nothing, and the set-up says so once.
    std::string ceramic = replaced(slurp(kPlate), "6, 1, 0, 0, 0, 0, 0, 0\n0\n", heat);
    ceramic = replaced(ceramic, "*MAT_ELASTIC\n1, 7850, 2.1e11, 0.3\n",
                       "*MAT_CERAMIC\n1, 3800, 1.5e11, 0, 0, 0, 0\n"
                       "2.0e9, 1.0, 0.2e9, 0.5, 0.01, 0, 0, 0\n2.0e11, 0, 0, 1.0, 0, 0, 0, 0\n1\n");
    DeckRun r;
    run_deck_text(r, ceramic);
    ASSERT_EQ(r.res.exitCode, 0) << r.res.err;
    const std::string note = " Note: *CFD_STRUCTURE_INTERACTION 1: part 1 has a heat-transfer "
                             "function but its material carries no temperature";
    const std::size_t at = r.res.out.find(note);
    EXPECT_NE(at, std::string::npos) << r.res.out;
    EXPECT_EQ(r.res.out.find(note, at + 1), std::string::npos);
    for (const auto& row : rows(r.file("energy.out")))
        EXPECT_EQ(row[29], 0.0) << row[0];
}

TEST(CfdCoupling, PlateInTheShadowOfAnotherTakesNoPressureFromTheGasBeyondIt) {
    // Two held plates across the box: a thin front one F (part 1, x 0.905..0.915) and behind it
    // a rear one R (part 2, x 0.935..1.0), both in the cell layer x 0.90..0.95 with a gap of
    // 0.4 cells between them. The face-to-cell lists are built on the first advance only, so
    // the states they set must last. The gas in front of F is at 2e5 Pa, the ambient 1e5 Pa.
    std::string base = replaced(slurp(kPlate), "1, 1, 2, 2, 2\n0.9, 0, 0, 1.0, 0.1, 0.1\n",
                                "1, 1, 1, 2, 2\n0.905, 0, 0, 0.915, 0.1, 0.1\n*COMPONENT_BOX\n"
                                "2, 2, 1, 2, 2\n0.935, 0, 0, 1.0, 0.1, 0.1\n");
    base = replaced(base, "*PART\n1, 1\n", "*PART\n1, 1\n*PART\n2, 1\n");
    base = replaced(base, kHold,
                    kHold + "*BC_MOTION\nP, 2, XYZ, 0\n*CFD_STRUCTURE_INTERACTION\n2, 0, 0\n"
                            "6, 2, 0, 0, 0, 0, 0, 0\n0\n");
    struct Case {
        const char* domain;            // fsi_blocking (lists) and the thick-structure mode
        std::int32_t rear, front_back; // state of R's front faces and of F's back faces
        double fx_front, fx_rear;
    };
    const Case cases[] = {
        // Thin mode: the layer is fully blocked, so nothing partial lies before F's faces: the
        // facing faces are shielded and get nothing. F keeps the push of the gas in front.
        {"0, 0, 0.05, 0, 0, 0, 1000, 0", 1, 1, 1000.0, 0.0},
        // Without the lists R sees through F to the gas beyond it: the fault the lists prevent.
        {"0, 0, 0.05, 0, 0, 0, 0, 0", 0, 0, 1000.0, 1000.0},
        // Thick mode: the one-cell layer stays partial, so both facing faces are shielded behind
        // it and keep its pressure; F, loaded alike from both sides, takes nothing.
        {"0, 0, 0.05, 0, 0, 0, 1000, 1", 2, 2, 0.0, 1000.0},
    };
    namespace t = tervane;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.domain);
        InProcessRun r;
        r.build(replaced(base, "0, 0, 0.05, 0, 0, 0, 0, 1", k.domain));
        r.run();
        std::int32_t seen[2] = {0, 0};
        for (std::int32_t j = 1; j <= t::at(t::ip_cfd_idata, 6); ++j) {
            const std::int32_t f = t::at(t::ip_cfd_face, j);
            std::int32_t part = 0;
            t::face_part(f, part);
            const double nx = t::at(t::ip_face_norm, 3 * std::int64_t{f} - 2);
            const std::int32_t state = t::at(t::ip_cfd_fblock, j);
            SCOPED_TRACE(::testing::Message() << "face " << f << " part " << part << " nx " << nx);
            if (part == 2 && nx < -0.99) {
                ++seen[0];
                EXPECT_EQ(state, k.rear);
            } else if (part == 1 && nx > 0.99) {
                ++seen[1];
                EXPECT_EQ(state, k.front_back);
            } else {
                EXPECT_EQ(state, 0);
            }
            if (state != 2) continue;
            // Searched again, a face behind the partial layer still reports that layer's cell
            // of its own row, with the cell's pressure over its permeable part.
            const double* s = &t::at(t::ip_face_center, 3 * std::int64_t{f} - 2);
            const double* n = &t::at(t::ip_face_norm, 3 * std::int64_t{f} - 2);
            double pr = 1.0e5;
            const t::CfdFaceCell hit =
                t::cfd_face_cell_search(s, n, j, f, t::face_element_user_id(f), false, false, pr);
            const t::CfdGrid g = t::cfd_grid();
            const std::int64_t cell = g.cell(19, s[1] < 0.05 ? 1 : 2, s[2] < 0.05 ? 1 : 2);
            ASSERT_TRUE(hit.found);
            EXPECT_EQ(hit.cell, cell);
            EXPECT_EQ(hit.p, t::at(t::ip_cfd_pres, cell) / (1.0f - t::at(t::ip_cfd_imperm, cell)));
            EXPECT_EQ(pr, 1.0e5);
            EXPECT_EQ(t::at(t::ip_cfd_fblock, j), 2);
        }
        EXPECT_EQ(seen[0], 4);
        EXPECT_EQ(seen[1], 4);
        const auto c = rows(r.file("cfd_contact.out"));
        ASSERT_GT(c.size(), 20u);
        for (const auto& row : c) {
            if (row[kTime] == 0.0) continue;
            SCOPED_TRACE(::testing::Message() << row[kTime] << " part " << row[kPid]);
            EXPECT_NEAR(row[kFx], row[kPid] == 1.0 ? k.fx_front : k.fx_rear, 20.0);
            if (row[kPid] == 2.0 && k.fx_rear == 0.0) {
                EXPECT_EQ(row[kFx], 0.0);
            }
        }
    }
}

TEST(CfdCoupling, ThreadCountsGiveTheSameBytes) {
    // A free plate of 4 x 8 x 8 elements, so that the blocking's elements and the coupled faces
    // split between threads; the plate moves, so the gas pays work and the cells change owner.
    std::string deck = replaced(slurp(kPlate), kHold, "");
    deck = replaced(deck, "1, 1, 2, 2, 2", "1, 1, 4, 8, 8");
    std::string contact[3], part[3], cfd[3];
    const int threads[3] = {1, 3, 8};
    for (int k = 0; k < 3; ++k) {
        DeckRun r;
        run_deck_text(r, with_before_end(deck, "*SMP\n" + std::to_string(threads[k]) + "\n"));
        ASSERT_EQ(r.res.exitCode, 0) << r.res.err;
        contact[k] = r.file("cfd_contact.out");
        part[k] = r.file("part.out");
        cfd[k] = r.file("cfd.out");
    }
    const auto c = rows(contact[0]);
    ASSERT_GT(c.size(), 10u);
    EXPECT_GT(c.back()[kWork], 0.0);
    for (int k = 1; k < 3; ++k) {
        SCOPED_TRACE(threads[k]);
        EXPECT_EQ(contact[0], contact[k]);
        EXPECT_EQ(part[0], part[k]);
        EXPECT_EQ(cfd[0], cfd[k]);
    }
}
