// A propellant grain burning inside a closed air box: the mass it loses arrives as gas in the
// CFD domain.
#include "cfd/cfd_domain_internal.hpp"
#include "cfd/powder_burn.hpp"
#include "core/named_arrays.hpp"
#include "model/ip_state.hpp"
#include "model/solid_families.hpp"
#include "support/deck_run.hpp"
#include "support/in_process_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

using namespace tervane;
using namespace tervane::testing;

namespace {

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

std::string deck_text() {
    return slurp(std::string(TERVANE_TEST_DECKS) + "/cfd/powder_grain_in_air.k");
}

// The deck with the domain box (and the gas filling it) moved to lower corner lo, edge 0.06.
std::string with_box(std::string deck, double lo) {
    const std::string from = "-0.02, -0.02, -0.02, 0.04, 0.04, 0.04";
    std::ostringstream to;
    to << lo << ", " << lo << ", " << lo << ", " << lo + 0.06 << ", " << lo + 0.06 << ", "
       << lo + 0.06;
    for (std::size_t at = deck.find(from); at != std::string::npos;
         at = deck.find(from, at + to.str().size()))
        deck.replace(at, from.size(), to.str());
    return deck;
}

} // namespace

TEST(PowderBurnCfd, BurntGrainMassArrivesAsGasInTheDomain) {
    DeckRun r;
    run_deck_text(r, deck_text());
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const auto burn = rows(r.file("powder_burn.out"));
    const auto gas = rows(r.file("cfd.out"));
    ASSERT_GE(burn.size(), 5u) << r.file("powder_burn.out");
    ASSERT_GE(gas.size(), 5u) << r.file("cfd.out");
    ASSERT_EQ(burn.front().size(), 13u);
    // The grain is ignited by its sphere from the first update on.
    EXPECT_EQ(burn.back()[1], 1.0);
    const double m0 = burn.front()[2], m1 = burn.back()[2];
    const double g0 = gas.front()[12], g1 = gas.back()[12];
    EXPECT_LT(m1, m0);
    for (std::size_t i = 1; i < burn.size(); ++i)
        EXPECT_LE(burn[i][2], burn[i - 1][2]) << "row " << i;
    // Rows of both files stand at the same output times.
    EXPECT_NEAR(burn.back()[0], gas.back()[0], 1e-12);
    EXPECT_NEAR(burn.front()[0], gas.front()[0], 1e-12);
    const double burnt = m0 - m1, gained = g1 - g0;
    EXPECT_NEAR(gained, burnt, 0.01 * burnt) << "burnt " << burnt << " gained " << gained;
}

TEST(PowderBurnCfd, AGrainBurnsOnlyWhileItsMassCentreIsInTheDomain) {
    // The cube spans 0..0.02 with its centre at 0.01; the origin is one of its corners.
    struct Case {
        const char* name;
        double lo;
        bool burns;
    };
    const Case cases[] = {
        {"centre and origin inside", -0.02, true},
        {"centre inside, origin outside", 0.005, true},
        {"centre outside", 0.012, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeckRun r;
        run_deck_text(r, with_box(deck_text(), c.lo));
        ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
        const auto burn = rows(r.file("powder_burn.out"));
        ASSERT_GE(burn.size(), 2u);
        // Lit by its sphere either way; only the burn speed tells.
        EXPECT_EQ(burn.back()[1], 1.0);
        EXPECT_EQ(burn.back()[12], c.burns ? 1.0 : 0.0);
        if (c.burns)
            EXPECT_LT(burn.back()[2], burn.front()[2]);
        else
            EXPECT_EQ(burn.back()[2], burn.front()[2]);
    }
}

// A grain that has burnt and then stops (its mass centre now outside the domain) shows burn
// speed 0: at its surface nodes and in history 3 of its elements, not the speed it had.
TEST(PowderBurnCfd, AGrainThatStopsBurningShowsNoBurnSpeed) {
    InProcessRun r;
    r.build(deck_text());
    r.run();
    const std::int32_t n0 = at(ip_pburn_ptr_node, 1), n1 = at(ip_pburn_ptr_node, 2);
    const std::int32_t j0 = at(ip_pburn_ptr_element, 1), j1 = at(ip_pburn_ptr_element, 2);
    const auto largest_speeds = [&](double& node, double& history) {
        node = history = 0.0;
        for (std::int32_t j = n0; j < n1; ++j)
            node = std::max(node, at(ip_pburn_ndata, 5 * std::int64_t{at(ip_pburn_node, j) - 1} + 1));
        for (std::int32_t j = j0; j < j1; ++j) {
            std::int32_t stride = 0;
            const double* h = ip_history_block_mutable(at(ip_pburn_element, 2 * j - 1),
                                                       at(ip_pburn_element, 2 * j), stride);
            ASSERT_NE(h, nullptr);
            ASSERT_GE(stride, 4);
            history = std::max(history, h[2]);
        }
    };
    double node = 0.0, history = 0.0;
    largest_speeds(node, history);
    EXPECT_EQ(node, 1.0);
    EXPECT_EQ(history, 1.0);
    // The domain's lower corner moved past the grain's centre (0.01, 0.01, 0.01).
    for (std::int32_t w = 12; w <= 14; ++w)
        cfd::rw(w) = 0.012f;
    powder_burn_cfd_grains();
    largest_speeds(node, history);
    EXPECT_EQ(node, 0.0);
    EXPECT_EQ(history, 0.0);
}

// After an update every point of every grain element holds the grain pressure in history 2,
// and an element without an external face holds (0, P, 0, 0), whatever its histories held
// before: while the grain burns (its update writes the interior beside the node moves) and
// once it has stopped (the history pass writes every element).
TEST(PowderBurnCfd, EveryGrainElementPointGetsTheGrainHistories) {
    struct Case {
        const char* name;
        bool burns;
    };
    const Case cases[] = {{"burning", true}, {"stopped: mass centre outside the domain", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InProcessRun r;
        r.build(deck_text());
        r.run();
        if (!c.burns)
            for (std::int32_t w = 12; w <= 14; ++w)
                cfd::rw(w) = 0.012f;
        const std::int32_t j0 = at(ip_pburn_ptr_element, 1), j1 = at(ip_pburn_ptr_element, 2);
        ASSERT_EQ(j1 - j0, 64);
        const auto block = [&](std::int32_t j, std::int32_t& stride) {
            return ip_history_block_mutable(at(ip_pburn_element, 2 * j - 1),
                                            at(ip_pburn_element, 2 * j), stride);
        };
        for (std::int32_t j = j0; j < j1; ++j) {
            std::int32_t stride = 0;
            double* h = block(j, stride);
            ASSERT_NE(h, nullptr);
            ASSERT_GE(stride, 4);
            for (std::int32_t q = 0; q < 8; ++q)
                for (std::int32_t k = 0; k < 4; ++k)
                    h[q * stride + k] = -7.0;
        }
        powder_burn_cfd_grains();
        double rate = 0.0;
        for (std::int32_t j = at(ip_pburn_ptr_node, 1); j < at(ip_pburn_ptr_node, 2); ++j)
            rate =
                std::max(rate, at(ip_pburn_ndata, 5 * std::int64_t{at(ip_pburn_node, j) - 1} + 1));
        EXPECT_EQ(rate, c.burns ? 1.0 : 0.0);
        const double P = at(ip_pburn_rgrain, 4); // the grain pressure
        EXPECT_GT(P, 0.0);
        std::int32_t interior = 0;
        for (std::int32_t j = j0; j < j1; ++j) {
            const std::int32_t e = at(ip_pburn_element, 2 * j - 1), t = at(ip_pburn_element, 2 * j);
            const SolidFamily& family = solid_descriptor(t);
            bool outer = false;
            for (std::int32_t k = 1; k <= family.faces; ++k) {
                const std::int32_t f =
                    at(family.arrays.face, std::int64_t{e - 1} * family.faces + k);
                outer = outer || (f > 0 && at(ip_face_ext, f) != 0);
            }
            interior += outer ? 0 : 1;
            std::int32_t stride = 0;
            const double* h = block(j, stride);
            for (std::int32_t q = 0; q < 8; ++q) {
                const double* v = h + q * stride;
                SCOPED_TRACE("element " + std::to_string(e) + " point " + std::to_string(q + 1));
                EXPECT_EQ(v[1], P);
                for (const std::int32_t k : {0, 2, 3}) {
                    if (outer)
                        EXPECT_GE(v[k], 0.0) << "history " << k + 1;
                    else
                        EXPECT_EQ(v[k], 0.0) << "history " << k + 1;
                }
            }
        }
        EXPECT_EQ(interior, 8);
    }
}

// After an update every corner of a healthy grain element (its smallest point volume above a
// fifth of its set-up volume) has lost the small-element mark, each cube corner node too, which
// only one element reaches, each through another of its eight corners.
TEST(PowderBurnCfd, HealthyElementsClearTheSmallMarkAtEveryCorner) {
    InProcessRun r;
    r.build(deck_text());
    r.run();
    powder_burn_cfd_grains();
    const std::int32_t j0 = at(ip_pburn_ptr_element, 1), j1 = at(ip_pburn_ptr_element, 2);
    ASSERT_EQ(j1 - j0, 64);
    std::int32_t corners = 0;
    for (std::int32_t j = j0; j < j1; ++j) {
        const std::int32_t e = at(ip_pburn_element, 2 * j - 1), t = at(ip_pburn_element, 2 * j);
        const SolidFamily& family = solid_descriptor(t);
        ASSERT_EQ(family.corners, 8);
        for (std::int32_t q = 1; q <= family.corners; ++q) {
            const std::int32_t n = at(family.arrays.node, std::int64_t{e - 1} * family.nodes + q);
            EXPECT_EQ(at(ip_pburn_nsmall, n), 0) << "element " << e << " corner " << q;
            ++corners;
        }
    }
    EXPECT_EQ(corners, 64 * 8);
}
