// Frequency cut-off: the grid filter on a small cloud of nodes (what it keeps, what it scales,
// what it leaves alone), the activity flip of the member maps, and runs of the bar with a target
// step above its elements' critical step.
#include "solver/frequency_cutoff.hpp"

#include "energy_columns.hpp"
#include "support/deck_run.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using tervane::CutoffNodes;
using tervane::CutoffResult;
using tervane::CutoffSettings;
using tervane::testing::data_lines;
using tervane::testing::DeckRun;
using tervane::testing::run_deck_with;
using tervane::testing::run_program;
using tervane::testing::slurp;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// A 5 x 3 x 3 block of nodes 0.1 apart with masses 1..45 and an acceleration field a(x).
struct Cloud {
    // x, v and a hold three interleaved values per node and m holds one, so direction d of node
    // index n sits at 3 * n + d.
    std::vector<double> x, v, a, m;
    std::vector<std::int32_t> list, bc, free_flag;
    Cloud() {
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 3; ++j)
                for (int i = 0; i < 5; ++i) {
                    // Taken before the push, so n is the node's zero-based index, with i running
                    // fastest: i = 2, j = 1, k = 1 gives n = 22.
                    const auto n = static_cast<std::int32_t>(m.size());
                    x.insert(x.end(), {0.1 * i, 0.1 * j, 0.1 * k});
                    v.insert(v.end(), {1.0, -0.5 * j, 0.1 * i});
                    // The field follows the node number rather than a smooth function of position,
                    // so neighbouring nodes differ and the filter has a deviation to cut.
                    a.insert(a.end(), {std::sin(3.0 * n), std::cos(5.0 * n), 0.3 * (n % 4)});
                    m.push_back(1.0 + n);
                    // Entries are one-based node numbers while the arrays are indexed from zero:
                    // node 8 has its data at index 7.
                    list.push_back(n + 1);
                }
        // One entry per node and direction here, against one per node for free_flag below.
        bc.assign(x.size(), 0);
        free_flag.assign(m.size(), 0);
    }
    // Four values per node. The 45 is written out, so it has to change together with the loop
    // bounds above.
    std::vector<double> work = std::vector<double>(4 * 45);
    // Hands out pointers into this object's vectors: the cloud must outlive the returned struct
    // and its vectors must not be resized meanwhile. The filter writes the new accelerations
    // straight into a.
    CutoffNodes nodes() {
        return {list,      x.data(),         v.data(), a.data(), m.data(),
                bc.data(), free_flag.data(), nullptr,  nullptr,  work.data()};
    }
    // Sums mass times acceleration per direction over the whole block, including nodes that a test
    // leaves out of the filter.
    std::vector<double> momentum() const {
        std::vector<double> p(3, 0.0);
        for (std::size_t n = 0; n < m.size(); ++n)
            for (int d = 0; d < 3; ++d)
                p[static_cast<std::size_t>(d)] += m[n] * a[3 * n + d];
        return p;
    }
};

// The lengths follow from the numbers set here: c_max * target = 5000 * 1.0e-5 = 0.05, and five
// times that is the h of 0.25 that the cases compare h_max with.
CutoffSettings settings(double factor, double h_max) {
    CutoffSettings s{};
    s.target = 1.0e-5;
    s.c_max = 5000.0;
    s.s_min = 0.0; // no member mass scaled
    s.k_h = 5.0;   // h = 0.25
    s.h_max = h_max;
    s.factor = factor;
    s.rho_b = 1.0e-9;
    s.dt = 1.0e-6;
    s.face_size = 0.05;
    // GridStore sizes its arrays for this many vertices, so raising the budget alone would let the
    // grid outgrow them.
    s.budget = 1045;
    s.text = true;
    return s;
}

// Caller-owned grid storage for up to 1045 vertices: six values per vertex in val, four in velo
// and one in cell.
struct GridStore {
    std::vector<double> val = std::vector<double>(6 * 1045), velo = std::vector<double>(4 * 1045),
                        cell = std::vector<double>(1045);
};

TEST(CutoffFilter, KeepsMomentumAndScalesOnlyTheDeviation) {
    const struct {
        const char* what;
        double factor, h_max;
        double ratio; // expected r
    } cases[] = {
        {"no cut (F = 1): accelerations unchanged", 1.0, 1.0e20, 1.0},
        {"cut to a quarter", 0.25, 1.0e20, 1.0},
        {"spacing capped: r = h_max / h", 0.25, 0.2, 0.8},
    };
    for (const auto& c : cases) {
        // Both clouds are built with identical values. Only cl goes through the filter, so before
        // keeps the original accelerations for comparison.
        Cloud cl, before;
        GridStore g;
        const CutoffResult r = tervane::cutoff_filter(settings(c.factor, c.h_max), cl.nodes(),
                                                      g.val.data(), g.velo.data(), g.cell.data());
        ASSERT_EQ(r.scattered, 45) << c.what;
        EXPECT_NEAR(r.ratio, c.ratio, 1e-12) << c.what;
        // In the capped case keep is 0.25 / 0.8 = 0.3125, so that r times keep gives the factor
        // 0.25 again. The min holds it at 1 when nothing is cut.
        EXPECT_NEAR(r.keep, std::min(c.factor / c.ratio, 1.0), 1e-12) << c.what;
        // The spacing never falls below h (or h_max) and the grid covers the block.
        EXPECT_GE(r.delta, 1.001 * std::min(0.25, c.h_max) * (1 - 1e-12)) << c.what;
        // n vertices span n - 1 cells. The block is four gaps of 0.1 long in x and two in y and z,
        // hence 0.4 and 0.2.
        for (int d = 0; d < 3; ++d)
            EXPECT_GE((r.n[d] - 1) * r.delta, d == 0 ? 0.4 : 0.2) << c.what;
        // What the grid carries keeps its momentum (up to the tiny background mass), times r.
        const auto p0 = before.momentum(), p1 = cl.momentum();
        // The tolerance is relative plus a small absolute part, so a direction whose sum happens
        // to be near zero can still pass.
        for (int d = 0; d < 3; ++d)
            EXPECT_NEAR(p1[static_cast<std::size_t>(d)], c.ratio * p0[static_cast<std::size_t>(d)],
                        1e-6 * std::abs(p0[static_cast<std::size_t>(d)]) + 1e-9)
                << c.what << " direction " << d;
        // dev0 and dev1 are mass-weighted squared deviations from the mean acceleration, before
        // and after. Each is taken about its own mean, p0 / mass or p1 / mass, so scaling the mean
        // by r = 0.8 does not itself count as a smaller deviation.
        double dev0 = 0.0, dev1 = 0.0, mass = 0.0;
        for (std::size_t n = 0; n < cl.m.size(); ++n)
            mass += cl.m[n];
        for (std::size_t n = 0; n < cl.m.size(); ++n)
            for (int d = 0; d < 3; ++d) {
                const auto k = static_cast<std::size_t>(d);
                const double e0 = before.a[3 * n + k] - p0[k] / mass;
                const double e1 = cl.a[3 * n + k] - p1[k] / mass;
                dev0 += cl.m[n] * e0 * e0;
                dev1 += cl.m[n] * e1 * e1;
                // Momentum alone could be kept while single nodes change, so without a cut each
                // component is compared with its original.
                if (c.factor == 1.0) {
                    EXPECT_NEAR(cl.a[3 * n + k], before.a[3 * n + k], 1e-9);
                }
            }
        if (c.factor < 1.0) {
            EXPECT_LT(dev1, 0.5 * dev0) << c.what;
        }
        EXPECT_TRUE(std::isfinite(r.energy) && r.energy >= 0.0) << c.what;
        // A capped spacing scales the carried motion itself, so here the energy must be strictly
        // positive, not merely non-negative.
        if (c.ratio < 1.0) {
            EXPECT_GT(r.energy, 0.0) << c.what;
        }
    }
}

TEST(CutoffFilter, PrescribedAndLeftOutNodesKeepTheirAccelerations) {
    Cloud cl, before;
    // The flag belongs to one direction only: y of node 8 must stay as it was while its x is still
    // filtered.
    cl.bc[3 * 7 + 1] = 1; // node 8 prescribed in y
    cl.free_flag[20] = 1; // node 21 free
    std::vector<std::int32_t> rigid(cl.m.size(), 0), merge(cl.m.size(), 0);
    // A nonzero rigid or merge entry takes the whole node out, here nodes 31 and 41.
    rigid[30] = 5;
    merge[40] = 1;
    CutoffNodes nd = cl.nodes();
    nd.rigid = rigid.data();
    nd.merge = merge.data();
    GridStore g;
    const CutoffResult r = tervane::cutoff_filter(settings(0.25, 1.0e20), nd, g.val.data(),
                                                  g.velo.data(), g.cell.data());
    // 45 nodes less the free, the rigid and the merged one. Node 8 still counts, since only one of
    // its directions is prescribed.
    EXPECT_EQ(r.scattered, 42);
    // Compared exactly, without a tolerance: a value that is left alone must not even pass through
    // a round-off.
    EXPECT_EQ(cl.a[3 * 7 + 1], before.a[3 * 7 + 1]);
    EXPECT_NE(cl.a[3 * 7], before.a[3 * 7]);
    for (int n : {20, 30, 40})
        for (int d = 0; d < 3; ++d)
            EXPECT_EQ(cl.a[3 * n + d], before.a[3 * n + d]) << "node " << n + 1;
    // Without the kept places the gather finds the same cells and weights again.
    Cloud again;
    again.bc = before.bc;
    again.bc[3 * 7 + 1] = 1;
    again.free_flag[20] = 1;
    CutoffNodes plain = again.nodes();
    plain.rigid = rigid.data();
    plain.merge = merge.data();
    plain.work = nullptr;
    // The grid arrays still hold the first run's values, so the equality below also requires that
    // the filter does not depend on what it finds in them.
    tervane::cutoff_filter(settings(0.25, 1.0e20), plain, g.val.data(), g.velo.data(),
                           g.cell.data());
    // An exact comparison, so the path with a work array and the path without one must agree to
    // the last bit.
    EXPECT_EQ(again.a, cl.a);
}

TEST(CutoffFilter, BudgetBoundsTheGrid) {
    Cloud cl;
    GridStore g;
    CutoffSettings s = settings(0.5, 1.0e20);
    // At this spacing the 0.4 x 0.2 x 0.2 block would need about 161 x 81 x 81 vertices, over a
    // million, so the filter has to coarsen the grid to meet the budget.
    s.k_h = 0.05; // h = 0.0025: far more vertices than allowed
    s.face_size = 0.0;
    s.budget = 40;
    const CutoffResult r =
        tervane::cutoff_filter(s, cl.nodes(), g.val.data(), g.velo.data(), g.cell.data());
    // Widening the first factor makes the whole product 64-bit, so an oversized grid fails the
    // check instead of overflowing past it.
    EXPECT_LE(std::int64_t{r.n[0]} * r.n[1] * r.n[2], 40);
    // Two vertices make one cell, the least a direction needs to place a node between vertices.
    for (int d = 0; d < 3; ++d)
        EXPECT_GE(r.n[d], 2);
    for (double a : cl.a)
        EXPECT_TRUE(std::isfinite(a));
}

// A map entry is 0 for no member, otherwise the command's id, negative while that command is
// inactive. A call changes the sign of its own id's entries only, and entries already in the
// wanted state stay: switching 2 on turns -2 into 2 and leaves 2 as it is.
TEST(CutoffMaps, MembersFollowTheActivity) {
    // Elements and rebar trusses alike: a released command's members stop reporting the target.
    std::vector<std::int32_t> map{1, 0, 2, 1, -2, 1};
    tervane::cutoff_map_activity(map, 1, false);
    EXPECT_EQ(map, (std::vector<std::int32_t>{-1, 0, 2, -1, -2, -1}));
    tervane::cutoff_map_activity(map, 2, true);
    EXPECT_EQ(map, (std::vector<std::int32_t>{-1, 0, 2, -1, 2, -1}));
    tervane::cutoff_map_activity(map, 1, true);
    EXPECT_EQ(map, (std::vector<std::int32_t>{1, 0, 2, 1, 2, 1}));
}

void run_bar(DeckRun& r, const std::string& extra) {
    run_deck_with(r, std::string(TERVANE_TEST_DECKS) + "/energy/bar.k", extra);
}

// The bar's elements run at about 2e-5; with a target of 3.4e-5 (as a number or a function)
// the step grows to 0.9 times the target and stays there while the grid keeps the run stable.
void bar_runs_at_the_target(const char* commands, const char* echo) {
    DeckRun r;
    run_bar(r, commands);
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const auto dt = data_lines(r.file("dt.out"));
    ASSERT_GE(dt.size(), 3u);
    // The first step is still near the elements' own step, which shows that the later 3.06e-5 =
    // 0.9 * 3.4e-5 is reached by growth.
    EXPECT_LT(std::stod(dt.front().substr(15, 15)), 2.5e-5) << dt.front();
    // The size doubles as "not found": if no line shows the target step, the assertion after the
    // loop fails and prints the file.
    std::size_t reached = dt.size();
    for (std::size_t k = 0; k < dt.size(); ++k)
        if (std::abs(std::stod(dt[k].substr(15, 15)) - 3.06e-5) < 1e-12) {
            reached = k;
            break;
        }
    ASSERT_LT(reached, dt.size()) << r.file("dt.out");
    // The last step only reaches the termination time.
    for (std::size_t k = reached; k + 1 < dt.size(); ++k)
        EXPECT_NEAR(std::stod(dt[k].substr(15, 15)), 3.06e-5, 1e-12) << dt[k];
    const auto energy = data_lines(r.file("energy.out"));
    ASSERT_GE(energy.size(), 3u);
    // An unstable run would blow up into infinite or NaN energies, so finite values in columns 2
    // to 31 stand for stability here.
    for (const std::string& l : energy)
        for (int k = 2; k <= 31; ++k)
            EXPECT_TRUE(std::isfinite(std::stod(energytest::energy_col(l, k)))) << l;

    const std::string out = r.file("frequency_cutoff.out");
    std::istringstream in(out);
    std::vector<std::string> head;
    // The size is tested before getline, so reading stops at eight lines; the header has to fit in
    // them.
    for (std::string line; head.size() < 8 && std::getline(in, line);)
        head.push_back(line);
    ASSERT_GE(head.size(), 6u) << out;
    EXPECT_EQ(head[0].substr(0, 14), "# UNIT SYSTEM:") << out;
    const std::string rule = "#------------------------------------------------------------------"
                             "------------------------------------|--------|";
    std::size_t k = 1;
    while (k < head.size() && head[k] == "#")
        ++k; // the unit block's closing line
    // Guards the reads of head[k] to head[k + 3] below, as the number of lines skipped above
    // varies.
    ASSERT_LE(k + 4, head.size()) << out;
    EXPECT_EQ(head[k], rule);
    EXPECT_EQ(head[k + 1], "#                                                title                "
                           "                                 |   id   |");
    EXPECT_EQ(head[k + 2], rule);
    EXPECT_EQ(head[k + 3].substr(0, 2), "#%");
    // The id is right-aligned in ten characters from column 102, after the title field.
    EXPECT_EQ(head[k + 3].substr(102), "         5");
    const auto lines = data_lines(out);
    ASSERT_GE(lines.size(), 3u) << out;
    // Cutting lines: time, id, 4 x spacing, T / dt_r above 1, the energy.
    const std::string& last = lines.back();
    // 13 + 10 + 3 * 13 = 62 characters. This must hold before the fixed offsets below are read: id
    // at 13, spacing at 23, ratio at 36.
    ASSERT_EQ(last.size(), 13u + 10 + 3 * 13) << last;
    EXPECT_EQ(std::stoi(last.substr(13, 10)), 5);
    EXPECT_GT(std::stod(last.substr(23, 13)), 0.0);
    EXPECT_GT(std::stod(last.substr(36, 13)), 1.0);

    const std::string info = r.file("tervane.info");
    for (const char* text : {"[ FREQUENCY CUTOFF ]", echo, "  Deactivation time           1",
                             "  Number of nodes             44"})
        EXPECT_NE(info.find(text), std::string::npos) << text << '\n' << info;
}

TEST(FrequencyCutoffRun, BarRunsAtTheTargetStep) {
    const struct {
        const char* commands;
        const char* echo;
    } cases[] = {
        {"*FREQUENCY_CUTOFF\n5\nP, 1, 3.4e-5\n", "  Target time step size       "},
        {"*FUNCTION\n7\n3.4e-5\n*FREQUENCY_CUTOFF\n5\nP, 1, fcn(7)\n",
         "  Target time step function   7\n"},
    };
    for (const auto& c : cases) {
        // The checks sit in a shared helper, so the trace tells which of the two command blocks a
        // failure came from.
        SCOPED_TRACE(c.commands);
        bar_runs_at_the_target(c.commands, c.echo);
    }
}

TEST(FrequencyCutoffRun, BadCommandsStop) {
    const struct {
        const char* commands;
        const char* message;
    } cases[] = {
        {"*FREQUENCY_CUTOFF\n5\nP, 1, 3.4e-5\n*FREQUENCY_CUTOFF\n6\nP, 1, 3.4e-5\n",
         " Multiple commands not allowed"},
        {"*FREQUENCY_CUTOFF\n5\nP, 7, 3.4e-5\n", " Invalid part ID (7)"},
        {"*FREQUENCY_CUTOFF\n5\nP, 1, fcn(9)\n", " Invalid curve/function ID"},
    };
    for (const auto& c : cases) {
        DeckRun r;
        run_bar(r, c.commands);
        EXPECT_EQ(r.res.exitCode, 1) << c.commands << r.res.out << r.res.err;
        // Both streams are searched together, so the test does not fix which of them carries the
        // message.
        EXPECT_NE((r.res.out + r.res.err).find(c.message), std::string::npos)
            << c.commands << r.res.out << r.res.err;
    }
}

} // namespace
