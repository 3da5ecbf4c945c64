// The bubble's mass control on a handful of cells: the buffered explosive share goes back to
// the pure explosive cells by density only when the grid has lost explosive; otherwise the
// buffers stay for the cell update.
#include "cfd/cfd_bubble_control.hpp"

#include "support/deck_run.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using tervane::cfd::bubble_mass_control;
using namespace tervane::testing;

namespace {

struct Cells {
    // Cells 0 and 1 pure explosive (density 2 and 4), cell 2 mixed, cell 3 air.
    std::vector<float> eta = {1.0f, 1.0f, 0.5f, 0.0f}, densg = {2.0f, 4.0f, 2.0f, 1.0f},
                       enrg = {10.0f, 10.0f, 10.0f, 10.0f}, dbuf = {0.5f, 0.0f, 1.0f, 7.0f},
                       ebuf = {3.0f, 0.0f, 2.0f, 9.0f};
    float sum = 0.0f;
    bool run() {
        return bubble_mass_control(4, eta.data(), densg.data(), enrg.data(), dbuf.data(),
                                   ebuf.data(), sum);
    }
};

TEST(CfdBubbleControl, GivesTheBufferedShareBackByDensityWhenExplosiveWasLost) {
    Cells c;
    c.sum = 8.0f; // the grid held 8 at the previous call, now 2 + 4 + 1 = 7
    ASSERT_TRUE(c.run());
    EXPECT_EQ(c.sum, 7.0f);
    // A_m = 0.5 + 0.5 = 1, A_e = 3 + 1 = 4, shared as 2/7 and 4/7.
    EXPECT_FLOAT_EQ(c.densg[0], 2.0f + 2.0f / 7.0f);
    EXPECT_FLOAT_EQ(c.densg[1], 4.0f + 4.0f / 7.0f);
    EXPECT_FLOAT_EQ(c.enrg[0], 10.0f + 8.0f / 7.0f);
    EXPECT_FLOAT_EQ(c.enrg[1], 10.0f + 16.0f / 7.0f);
    // The mixed and the air cell receive nothing; every buffer is emptied.
    EXPECT_EQ(c.densg[2], 2.0f);
    EXPECT_EQ(c.densg[3], 1.0f);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(c.dbuf[k] + c.ebuf[k], 0.0f) << k;
}

TEST(CfdBubbleControl, NothingGivenBackLeavesTheBuffersToTheCellUpdate) {
    struct Case {
        const char* what;
        float previous;
        bool pure_cells;
    };
    for (const Case& k :
         {Case{"first call", 0.0f, true}, Case{"explosive grew", 6.0f, true},
          Case{"explosive unchanged", 7.0f, true}, Case{"no pure explosive cell", 8.0f, false}}) {
        Cells c;
        c.sum = k.previous;
        if (!k.pure_cells) c.eta[0] = c.eta[1] = 0.99f;
        const std::vector<float> densg = c.densg, dbuf = c.dbuf, ebuf = c.ebuf;
        EXPECT_FALSE(c.run()) << k.what;
        EXPECT_EQ(c.densg, densg) << k.what;
        EXPECT_EQ(c.dbuf, dbuf) << k.what;
        EXPECT_EQ(c.ebuf, ebuf) << k.what;
        EXPECT_FLOAT_EQ(c.sum, k.pure_cells ? 7.0f : 6.0f * 0.99f + 1.0f) << k.what;
    }
}

// A closed shock tube with the control on runs, and with no structure to buffer gas its mass is
// that of the two fills at every line of cfd.out, to the file's digits.
TEST(CfdBubbleControlRun, ClosedTubeKeepsItsMass) {
    const std::string sod = slurp(std::string(TERVANE_TEST_DECKS) + "/cfd/cfd_sod.k");
    DeckRun r;
    run_deck_text(r, with_before_end(sod, "*UNDEX_CONTROL\n1, 1, 0\n"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    EXPECT_NE(r.file("tervane.info").find("  Bubble mass control         yes"), std::string::npos);
    std::istringstream in(r.file("cfd.out"));
    std::string line;
    const double fill = (10.0 + 1.25) * 0.5 * 0.005 * 0.005;
    int lines = 0;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::vector<double> v;
        double x = 0;
        while (f >> x)
            v.push_back(x);
        if (v.size() != 14) continue;
        ++lines;
        EXPECT_NEAR(v[12], fill, 5e-5 * fill) << v[0]; // the file's five digits
    }
    EXPECT_GT(lines, 5);
}

} // namespace

// Shear exchange on a 4 x 3 x 1 grid of cells 1 x 2 x 1 with v_x = 6 j (a shear rate of 3)
// over dt 0.5: every cell's shear term is 0.75 across its y faces (component x) and its x faces
// (component y); pairs cancel inside, so only the edge rows and columns move, by
// +-1.5 / (rho d_a), and the momentum stays.
TEST(CfdShearExchange, MovesTheEdgesOfALinearShearAndKeepsTheMomentum) {
    const std::int32_t dims[3] = {4, 3, 1};
    const double size[3] = {1.0, 2.0, 1.0};
    const auto field = [&] {
        std::vector<float> v(4 * 12, 0.0f);
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 4; ++i)
                v[4 * (i + 4 * j)] = 6.0f * static_cast<float>(j);
        return v;
    };
    std::vector<float> density(12, 2.0f), scratch(3 * 12, 99.0f);
    std::vector<std::int32_t> blocking(12, 0);
    std::vector<float> v = field();
    tervane::cfd::shear_exchange(dims, size, 0.5, v.data(), density.data(), blocking.data(),
                                 scratch.data());
    const auto at = [&](int i, int j, int a) { return v[4 * (i + 4 * j) + a]; };
    EXPECT_FLOAT_EQ(at(1, 0, 0), -0.75f);
    EXPECT_FLOAT_EQ(at(1, 1, 0), 6.0f);
    EXPECT_FLOAT_EQ(at(1, 2, 0), 12.75f);
    EXPECT_FLOAT_EQ(at(0, 1, 1), -0.375f);
    EXPECT_FLOAT_EQ(at(2, 1, 1), 0.0f);
    EXPECT_FLOAT_EQ(at(3, 1, 1), 0.375f);
    double momentum[2] = {0.0, 0.0}, before = 0.0;
    const std::vector<float> start = field();
    for (int c = 0; c < 12; ++c) {
        momentum[0] += 2.0 * v[4 * c];
        momentum[1] += 2.0 * v[4 * c + 1];
        before += 2.0 * start[4 * c];
    }
    EXPECT_NEAR(momentum[0], before, 1e-5);
    EXPECT_NEAR(momentum[1], 0.0, 1e-5);

    // A uniform flow has no shear; cells without gas and blocked cells pass nothing on.
    struct Case {
        const char* what;
        float vx_of_row[3];
        float density;
        std::int32_t blocking;
    };
    for (const Case& c : {Case{"uniform flow", {5.0f, 5.0f, 5.0f}, 2.0f, 0},
                          Case{"no gas", {0.0f, 6.0f, 12.0f}, 0.0f, 0},
                          Case{"all blocked", {0.0f, 6.0f, 12.0f}, 2.0f, 2}}) {
        std::vector<float> w(4 * 12, 0.0f);
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 4; ++i)
                w[4 * (i + 4 * j)] = c.vx_of_row[j];
        const std::vector<float> w0 = w;
        std::fill(density.begin(), density.end(), c.density);
        std::fill(blocking.begin(), blocking.end(), c.blocking);
        tervane::cfd::shear_exchange(dims, size, 0.5, w.data(), density.data(), blocking.data(),
                                     scratch.data());
        EXPECT_EQ(w, w0) << c.what;
    }
}
