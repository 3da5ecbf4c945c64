// The per-cycle kernels of periodic pairs and radial deformation on nodes laid out by hand, and
// the rigid mapping of a teleport.
#include "core/lane_width.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "loads/periodic_boundaries.hpp"
#include "loads/radial_deformation.hpp"
#include "loads/teleport.hpp"
#include "model/model_counts.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

using namespace tervane;

namespace {

// Room of exactly n elements, however often a case lays the arrays out again.
template <class A> void size_to(A a, std::int64_t n) {
    db_resize(a, 0, n - room(a));
}

using Vec = std::array<double, 3>;

void nodes(const std::vector<Vec>& x, const std::vector<Vec>& f) {
    const auto n = static_cast<std::int64_t>(x.size());
    node_total = static_cast<std::int32_t>(n);
    size_to(ip_node_coord, 3 * n);
    size_to(ip_node_force, 3 * n);
    for (std::int64_t k = 0; k < n; ++k)
        for (int c = 0; c < 3; ++c) {
            at(ip_node_coord, 3 * k + c + 1) = x[static_cast<std::size_t>(k)][c];
            at(ip_node_force, 3 * k + c + 1) = f[static_cast<std::size_t>(k)][c];
        }
}

Vec force(std::int64_t node) {
    return {at(ip_node_force, 3 * node - 2), at(ip_node_force, 3 * node - 1),
            at(ip_node_force, 3 * node)};
}

// One command with the pairs (1, 2), (3, 4) and the frames of two opposite faces normal to x.
void periodic_pairs(const std::vector<std::pair<std::int32_t, std::int32_t>>& pairs) {
    size_to(ip_bc_periodic_ptr, 2);
    size_to(ip_bc_periodic_rdata, 100);
    size_to(ip_bc_periodic_list, 2 * static_cast<std::int64_t>(pairs.size()));
    at(ip_bc_periodic_ptr, 1) = 1;
    at(ip_bc_periodic_ptr, 2) = static_cast<std::int32_t>(pairs.size()) + 1;
    for (std::size_t p = 0; p < pairs.size(); ++p) {
        at(ip_bc_periodic_list, 2 * static_cast<std::int64_t>(p) + 1) = pairs[p].first;
        at(ip_bc_periodic_list, 2 * static_cast<std::int64_t>(p) + 2) = pairs[p].second;
    }
    // N = (1, 0, 0), E = (0, 0, -1), F = N x E = (0, 1, 0) on both sides.
    for (const std::int64_t base : {10, 20}) {
        at(ip_bc_periodic_rdata, base + 1) = 1.0;
        at(ip_bc_periodic_rdata, base + 6) = -1.0;
        at(ip_bc_periodic_rdata, base + 8) = 1.0;
    }
}

TEST(PeriodicApply, PairsShareTheirForceByMass) {
    const struct {
        Vec f1, f2;
        double m1, m2;
        Vec g1, g2;
    } cases[] = {
        {{1, 0, 0}, {3, 0, 0}, 1.0, 1.0, {2, 0, 0}, {2, 0, 0}},
        {{4, 2, 0}, {0, 0, 6}, 1.0, 3.0, {1, 0.5, 1.5}, {3, 1.5, 4.5}},
        {{1, 1, 1}, {1, 1, 1}, 0.0, 0.0, {1, 1, 1}, {1, 1, 1}}, // no mass: left alone
    };
    for (const auto& c : cases) {
        nodes({{0, 0, 0}, {1, 0, 0}}, {c.f1, c.f2});
        periodic_pairs({{1, 2}});
        const double mass[2] = {c.m1, c.m2};
        pbc_apply(ptr(ip_node_force), mass);
        for (int k = 0; k < 3; ++k) {
            EXPECT_DOUBLE_EQ(force(1)[k], c.g1[k]) << c.m1 << " " << k;
            EXPECT_DOUBLE_EQ(force(2)[k], c.g2[k]) << c.m2 << " " << k;
        }
        // Both nodes take one acceleration.
        if (c.m1 > 0.0) {
            for (int k = 0; k < 3; ++k)
                EXPECT_DOUBLE_EQ(force(1)[k] / c.m1, force(2)[k] / c.m2);
        }
    }
}

// One radial command over all n nodes, active from t_beg to t_end.
void radial_set(std::int32_t n, double t_beg, double t_end) {
    size_to(ip_radial_def_idata, kRadialWords);
    size_to(ip_radial_def_rdata, kRadialWords);
    size_to(ip_radial_def_list, n);
    at(ip_radial_def_idata, 1) = 1;
    at(ip_radial_def_idata, 2) = n;
    at(ip_radial_def_rdata, 1) = t_beg;
    at(ip_radial_def_rdata, 2) = t_end;
    for (std::int32_t k = 1; k <= n; ++k)
        at(ip_radial_def_list, k) = k;
}

// Four nodes on a square about the origin: a point force on one spreads into one common
// translation plus one common radial pull.
TEST(RadialApply, PointForceBecomesTranslationPlusRadialPull) {
    nodes({{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}},
          {{4, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
    radial_set(4, 0.0, 1.0);
    time_data[kCurrentTime] = 0.5;
    const double mass[4] = {1.0, 1.0, 1.0, 1.0};
    radial_deformation_apply(mass);
    // T = F / W = (1, 0, 0); R / W = 4 / 4 = 1 along each node's own direction.
    const Vec expected[4] = {{2, 0, 0}, {1, 1, 0}, {0, 0, 0}, {1, -1, 0}};
    Vec total{};
    for (std::int64_t n = 1; n <= 4; ++n)
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(force(n)[k], expected[n - 1][k], 1e-15) << n << " " << k;
            total[k] += force(n)[k];
        }
    EXPECT_NEAR(total[0], 4.0, 1e-14); // the force sum is kept
}

TEST(RadialApply, OutsideItsWindowOrWithoutMassNothingChanges) {
    const struct {
        double t, t_beg, t_end;
        double mass;
    } cases[] = {{0.4, 0.5, 1.0, 1.0}, {1.5, 0.5, 1.0, 1.0}, {0.7, 0.5, 1.0, 0.0}};
    for (const auto& c : cases) {
        nodes({{1, 0, 0}, {-1, 0, 0}}, {{4, 0, 0}, {0, 2, 0}});
        radial_set(2, c.t_beg, c.t_end);
        time_data[kCurrentTime] = c.t;
        const double mass[2] = {c.mass, c.mass};
        radial_deformation_apply(mass);
        EXPECT_EQ(force(1), (Vec{4, 0, 0})) << c.t;
        EXPECT_EQ(force(2), (Vec{0, 2, 0})) << c.t;
    }
}

// On the symmetry plane x = 0 the centre keeps x = 0 and no translation along x remains.
TEST(RadialApply, SymmetryPlaneHoldsTheCentreAndTheTranslation) {
    nodes({{0, 1, 0}, {0, -1, 0}, {2, 0, 0}}, {{3, 0, 0}, {3, 0, 0}, {0, 0, 0}});
    radial_set(3, 0.0, 1.0e20);
    size_to(ip_symm_plane_node, 3);
    at(ip_symm_plane_node, 1) = 1;
    at(ip_symm_plane_node, 2) = 1;
    time_data[kCurrentTime] = 0.0;
    const double mass[3] = {1.0, 1.0, 1.0};
    radial_deformation_apply(mass);
    // Centre (0, 0, 0); radial sum R = 0 + 0 + 0; T = (0, 0, 0) after the x switch.
    for (std::int64_t n = 1; n <= 3; ++n)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(force(n)[k], 0.0, 1e-15) << n;
}

// Commands over runs of nodes given by (first node, count, step): positions in the list follow
// one another, command after command.
struct NodeRun {
    std::int32_t first, count, step;
};
void radial_runs(const std::vector<NodeRun>& runs) {
    const auto s = static_cast<std::int64_t>(runs.size());
    std::int32_t total = 0;
    for (const NodeRun& r : runs)
        total += r.count;
    size_to(ip_radial_def_idata, kRadialWords * s);
    size_to(ip_radial_def_rdata, kRadialWords * s);
    size_to(ip_radial_def_list, total);
    std::int32_t at_list = 0;
    for (std::int64_t k = 0; k < s; ++k) {
        const NodeRun& r = runs[static_cast<std::size_t>(k)];
        at(ip_radial_def_idata, kRadialWords * k + 1) = at_list + 1;
        for (std::int32_t j = 0; j < r.count; ++j)
            at(ip_radial_def_list, ++at_list) = r.first + j * r.step;
        at(ip_radial_def_idata, kRadialWords * k + 2) = at_list;
        at(ip_radial_def_rdata, kRadialWords * k + 1) = 0.0;
        at(ip_radial_def_rdata, kRadialWords * k + 2) = 1.0e20;
    }
}

// The forces after one application of a kernel at every lane width the CPU runs (width 1
// first); radial deformation unless another kernel is given.
template <class Kernel>
std::vector<std::vector<double>> kernel_forces_at_every_width(const std::vector<double>& f0,
                                                              Kernel apply) {
    std::vector<std::vector<double>> out;
    const std::int32_t widest = lane_width();
    for (const std::int32_t w : {1, 2, 4, 8}) {
        if (!lane_width_runs(w)) continue;
        std::copy(f0.begin(), f0.end(), ptr(ip_node_force));
        lane_width_select(w);
        apply();
        out.emplace_back(ptr(ip_node_force), ptr(ip_node_force) + f0.size());
    }
    lane_width_select(widest);
    return out;
}
std::vector<std::vector<double>> forces_at_every_width(const std::vector<double>& f0,
                                                       const double* mass) {
    return kernel_forces_at_every_width(f0, [mass] { radial_deformation_apply(mass); });
}

// Sets of lengths on both sides of multiples of eight (where a kernel summing in blocks of lanes
// changes path) and long enough for the four-lane second pass to run whole laps of eight fours
// between its first and its last lap (from 64 nodes on, with a partial lap or four after them),
// on nodes with gaps between them, a second command starting inside such a
// block and ending on the model's last node (whose coordinates and forces end the arrays: in
// the partial block, or in the second four of a whole block), one node on a symmetry plane and
// one without mass, with values that round: the formula (summed in long double) to rounding,
// and the same bits at every lane width.
TEST(RadialApply, LongSetsFollowTheFormulaWithTheSameBitsAtEveryWidth) {
    const struct {
        std::int32_t n1, n2;
    } sizes[] = {{1, 13},  {7, 13},  {8, 13}, {9, 13}, {16, 13},
                 {21, 13}, {40, 13}, {8, 8},  {9, 16}, {21, 8},
                 {64, 13}, {67, 13}, {95, 72}, {131, 64}};
    for (const auto [n1, n2] : sizes) {
        const std::vector<NodeRun> runs = {{2, n1, 2}, {2 * n1 + 3, n2, 1}};
        const std::int32_t total_nodes = 2 * n1 + 3 + n2;
        std::vector<Vec> x(static_cast<std::size_t>(total_nodes)), f(x.size());
        std::vector<double> mass(x.size());
        for (std::size_t k = 0; k < x.size(); ++k) {
            const double s = static_cast<double>(k + 1);
            x[k] = {std::sin(0.7 * s) + 0.3, std::cos(1.3 * s), 0.1 * std::sin(2.9 * s) - 0.2};
            f[k] = {std::cos(0.4 * s), std::sin(0.9 * s) - 0.25, 1.0 / s};
            mass[k] = 1.0 + 0.5 * std::sin(1.7 * s);
        }
        mass[2 * n1 + 3 + 3 - 1] = 0.0; // fourth node of the second set
        nodes(x, f);
        radial_runs(runs);
        size_to(ip_symm_plane_node, total_nodes);
        for (std::int32_t n = 1; n <= total_nodes; ++n)
            at(ip_symm_plane_node, n) = 0;
        at(ip_symm_plane_node, 2 * n1 + 3 + 5) = 1; // the sixth: x = 0 is a symmetry plane
        time_data[kCurrentTime] = 0.0;
        const std::vector<double> f0(ptr(ip_node_force), ptr(ip_node_force) + 3 * x.size());
        const auto widths = forces_at_every_width(f0, mass.data());
        for (std::size_t w = 1; w < widths.size(); ++w)
            EXPECT_TRUE(widths[w] == widths[0]) << n1 << "+" << n2 << " width index " << w;

        std::vector<long double> expected(f0.begin(), f0.end());
        for (std::size_t r = 0; r < runs.size(); ++r) {
            const NodeRun& run = runs[r];
            std::vector<std::size_t> set;
            for (std::int32_t j = 0; j < run.count; ++j)
                set.push_back(static_cast<std::size_t>(run.first + j * run.step - 1));
            const bool plane_x = r == 1;
            long double w = 0, c[3] = {}, t[3] = {}, radial = 0;
            for (const std::size_t k : set) {
                w += mass[k];
                for (int i = 0; i < 3; ++i)
                    c[i] += mass[k] * static_cast<long double>(x[k][i]);
            }
            for (int i = 0; i < 3; ++i)
                c[i] = i == 0 && plane_x ? 0 : c[i] / w;
            std::vector<std::array<long double, 3>> d(set.size());
            for (std::size_t j = 0; j < set.size(); ++j) {
                long double len = 0;
                for (int i = 0; i < 3; ++i) {
                    d[j][i] = x[set[j]][i] - c[i];
                    len += d[j][i] * d[j][i];
                }
                len = std::sqrt(len);
                for (int i = 0; i < 3; ++i) {
                    d[j][i] = len > 0 ? d[j][i] / len : 0; // a node alone is its centre
                    radial += d[j][i] * f0[3 * set[j] + static_cast<std::size_t>(i)];
                    t[i] += f0[3 * set[j] + static_cast<std::size_t>(i)];
                }
            }
            for (int i = 0; i < 3; ++i)
                t[i] = i == 0 && plane_x ? 0 : t[i] / w;
            for (std::size_t j = 0; j < set.size(); ++j)
                for (int i = 0; i < 3; ++i)
                    expected[3 * set[j] + static_cast<std::size_t>(i)] =
                        mass[set[j]] * (d[j][i] * radial / w + t[i]);
        }
        for (std::size_t q = 0; q < expected.size(); ++q)
            EXPECT_NEAR(widths[0][q], static_cast<double>(expected[q]), 1.0e-13)
                << n1 << "+" << n2 << " node " << q / 3 + 1 << " component " << q % 3;
    }
}

// A node standing on the centre (exact in integers) has no direction: it takes the common
// translation alone, at every width, wherever it falls in a block of eight.
TEST(RadialApply, NodeOnTheCentreTakesTheTranslationAlone) {
    for (const std::size_t centre : {0u, 5u, 8u}) {
        std::vector<Vec> x = {{1, 0, 0},  {-1, 0, 0}, {0, 2, 0},   {0, -2, 0},  {0, 0, 3},
                              {0, 0, -3}, {1, 1, 1},  {-1, -1, -1}, {2, -1, 0}, {-2, 1, 0}};
        x.insert(x.begin() + static_cast<std::ptrdiff_t>(centre), Vec{0, 0, 0});
        std::vector<Vec> f(x.size(), Vec{0, 0, 0});
        f[1] = {11, 0, 0};
        f[7] = {0, -22, 33};
        nodes(x, f);
        radial_runs({{1, static_cast<std::int32_t>(x.size()), 1}});
        size_to(ip_symm_plane_node, 0);
        time_data[kCurrentTime] = 0.0;
        const std::vector<double> mass(x.size(), 1.0);
        const std::vector<double> f0(ptr(ip_node_force), ptr(ip_node_force) + 3 * x.size());
        for (const auto& g : forces_at_every_width(f0, mass.data()))
            for (int i = 0; i < 3; ++i) {
                const double sum = f[1][i] + f[7][i];
                EXPECT_EQ(g[3 * centre + static_cast<std::size_t>(i)], sum / 11.0)
                    << centre << " " << i;
            }
    }
}

// Periodic commands given as (frame of side 1, frame of side 2, pairs): a frame is N, E and F.
using Frame = std::array<Vec, 3>;
struct PeriodicCommand {
    Frame side1, side2;
    std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
};
void periodic_commands(const std::vector<PeriodicCommand>& commands) {
    const auto s = static_cast<std::int64_t>(commands.size());
    std::int64_t total = 0;
    for (const PeriodicCommand& c : commands)
        total += static_cast<std::int64_t>(c.pairs.size());
    size_to(ip_bc_periodic_ptr, s + 1);
    size_to(ip_bc_periodic_rdata, kPeriodicWords * s);
    size_to(ip_bc_periodic_list, 2 * total);
    std::int32_t position = 1;
    for (std::int64_t k = 0; k < s; ++k) {
        const PeriodicCommand& c = commands[static_cast<std::size_t>(k)];
        at(ip_bc_periodic_ptr, k + 1) = position;
        for (const auto& [a, b] : c.pairs) {
            at(ip_bc_periodic_list, 2 * std::int64_t{position} - 1) = a;
            at(ip_bc_periodic_list, 2 * std::int64_t{position}) = b;
            ++position;
        }
        for (int axis = 0; axis < 3; ++axis)
            for (int j = 0; j < 3; ++j) {
                at(ip_bc_periodic_rdata, kPeriodicWords * k + 11 + 3 * axis + j) =
                    c.side1[static_cast<std::size_t>(axis)][j];
                at(ip_bc_periodic_rdata, kPeriodicWords * k + 21 + 3 * axis + j) =
                    c.side2[static_cast<std::size_t>(axis)][j];
            }
    }
    at(ip_bc_periodic_ptr, s + 1) = position;
}

// Pairs are applied one after another in list order, also where the kernel takes several side
// by side: a node in two pairs of one group of four, or in two commands, takes the second pair's
// share of the force the first pair left it. With frames of whole numbers and masses whose
// shares are exact, the forces are known exactly: both nodes of a pair of masses m1, m2 end
// with m1 / (m1 + m2) and m2 / (m1 + m2) of the pair's summed force.
TEST(PeriodicApply, PairsApplyInListOrderAtEveryWidth) {
    const Frame axes = {Vec{1, 0, 0}, Vec{0, 0, -1}, Vec{0, 1, 0}};
    const std::vector<Vec> f0 = {{2, 0, 0}, {4, 0, 0},  {0, 2, 0}, {0, 6, 0}, {1, 0, 0},
                                 {0, 0, 2}, {0, 0, 6},  {1, 1, 1}, {3, 3, 3}, {8, 0, 4},
                                 {0, 0, 0}, {-4, 8, 0}};
    const std::vector<double> mass = {1, 1, 1, 3, 1, 1, 1, 1, 1, 1, 3, 1};
    const struct {
        std::vector<std::pair<std::int32_t, std::int32_t>> first, second;
        std::vector<Vec> expected;
    } cases[] = {
        // Four pairs on eight nodes side by side, a fifth alone, a second command over nodes
        // of the first: node 10 meets node 1 as the first one left it.
        {{{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}},
         {{10, 1}, {11, 12}},
         {{4.25, 0.75, 1.75}, {3, 0, 0}, {0, 2, 0}, {0, 6, 0}, {0.5, 0, 1}, {0.5, 0, 1},
          {0.5, 0.5, 3.5}, {0.5, 0.5, 3.5}, {5.5, 1.5, 3.5}, {4.25, 0.75, 1.75}, {-3, 6, 0},
          {-1, 2, 0}}},
        // Node 2 in the first and the third pair of one group of four; a missing node (0) and a
        // node paired with itself without mass leave their pairs alone in the next four.
        {{{1, 2}, {3, 4}, {2, 5}, {6, 7}, {8, 9}, {0, 12}, {11, 11}, {10, 12}},
         {},
         {{3, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0, 6, 0}, {2, 0, 0}, {0, 0, 4}, {0, 0, 4},
          {2, 2, 2}, {2, 2, 2}, {2, 4, 2}, {0, 0, 0}, {2, 4, 2}}},
    };
    std::vector<double> massless = mass;
    massless[10] = 0.0; // node 11, paired with itself in the second case
    for (const auto& c : cases) {
        nodes(std::vector<Vec>(f0.size(), Vec{0, 0, 0}), f0);
        std::vector<PeriodicCommand> commands = {{axes, axes, c.first}};
        if (!c.second.empty()) commands.push_back({axes, axes, c.second});
        periodic_commands(commands);
        const double* m = c.second.empty() ? massless.data() : mass.data();
        const std::vector<double> flat(ptr(ip_node_force), ptr(ip_node_force) + 3 * f0.size());
        for (const auto& g :
             kernel_forces_at_every_width(flat, [m] { pbc_apply(ptr(ip_node_force), m); }))
            for (std::size_t n = 0; n < f0.size(); ++n)
                for (int k = 0; k < 3; ++k)
                    EXPECT_EQ(g[3 * n + static_cast<std::size_t>(k)], c.expected[n][k])
                        << c.first.size() << " pairs, node " << n + 1 << " component " << k;
    }
}

// Frames and forces whose products round, pair counts on both sides of multiples of four and
// nodes in more than one pair (within a group of four, across groups, across commands): every
// width gives the bits of pairs taken one by one in list order, each with its dot products
// summed component by component, the two sides' sums added, and each share formed as
// w * ((L n + Q e) + P f).
TEST(PeriodicApply, ManyPairsHaveTheBitsOfOnePairAtATime) {
    const auto frame = [](double s) {
        return Frame{Vec{std::cos(s), std::sin(s), 0.3 * s}, Vec{-std::sin(1.1 * s), 0.7, 0.2},
                     Vec{0.1 * s, -std::cos(0.9 * s), std::sin(s) + 0.4}};
    };
    for (const std::int32_t count : {3, 4, 5, 8, 11, 13}) {
        const std::int32_t total_nodes = 2 * count + 7;
        std::vector<Vec> f(static_cast<std::size_t>(total_nodes));
        std::vector<double> mass(f.size());
        for (std::size_t k = 0; k < f.size(); ++k) {
            const double s = static_cast<double>(k + 1);
            f[k] = {std::cos(0.4 * s) * 3.7, std::sin(0.9 * s) - 0.25, 1.0 / s};
            mass[k] = 1.0 + 0.5 * std::sin(1.7 * s);
        }
        mass[3] = 0.0;
        mass[4] = 0.0; // the pair (4, 5) has no mass
        std::vector<std::pair<std::int32_t, std::int32_t>> first, second;
        for (std::int32_t j = 0; j < count; ++j)
            first.emplace_back(2 * j + 1, total_nodes - j);
        first.emplace_back(4, 5);
        first.emplace_back(3, 1);  // nodes of the first pair, maybe in its group
        first.emplace_back(2, 0);  // a missing node
        first.emplace_back(6, 6);  // a node paired with itself
        for (std::int32_t j = 0; j < count / 2 + 2; ++j)
            second.emplace_back(total_nodes - 2 * j, 2 * j + 2);
        const std::vector<PeriodicCommand> commands = {{frame(0.3), frame(1.9), first},
                                                       {frame(2.6), frame(-0.8), second}};
        nodes(std::vector<Vec>(f.size(), Vec{0, 0, 0}), f);
        periodic_commands(commands);
        const std::vector<double> flat(ptr(ip_node_force), ptr(ip_node_force) + 3 * f.size());
        const auto widths = kernel_forces_at_every_width(
            flat, [&mass] { pbc_apply(ptr(ip_node_force), mass.data()); });

        std::vector<double> expected = flat;
        for (const PeriodicCommand& c : commands)
            for (const auto& [i, j] : c.pairs) {
                if (i < 1 || j < 1) continue;
                const double m1 = mass[static_cast<std::size_t>(i - 1)];
                const double m2 = mass[static_cast<std::size_t>(j - 1)];
                const double m = m1 + m2;
                if (!(m > 0.0)) continue;
                double* fa = expected.data() + 3 * (i - 1);
                double* fb = expected.data() + 3 * (j - 1);
                double t[3];
                for (int axis = 0; axis < 3; ++axis) {
                    const Vec& x = c.side1[static_cast<std::size_t>(axis)];
                    const Vec& y = c.side2[static_cast<std::size_t>(axis)];
                    t[axis] = (fa[0] * x[0] + fa[1] * x[1] + fa[2] * x[2]) +
                              (fb[0] * y[0] + fb[1] * y[1] + fb[2] * y[2]);
                }
                const double w1 = m1 / m, w2 = m2 / m;
                double ga[3], gb[3];
                for (int k = 0; k < 3; ++k) {
                    ga[k] = w1 * (t[0] * c.side1[0][k] + t[1] * c.side1[1][k] +
                                  t[2] * c.side1[2][k]);
                    gb[k] = w2 * (t[0] * c.side2[0][k] + t[1] * c.side2[1][k] +
                                  t[2] * c.side2[2][k]);
                }
                for (int k = 0; k < 3; ++k)
                    fa[k] = ga[k];
                for (int k = 0; k < 3; ++k)
                    fb[k] = gb[k];
            }
        ASSERT_GE(widths.size(), 2u);
        for (std::size_t w = 0; w < widths.size(); ++w)
            for (std::size_t q = 0; q < expected.size(); ++q)
                EXPECT_EQ(widths[w][q], expected[q])
                    << count << " pairs, width index " << w << ", node " << q / 3 + 1
                    << " component " << q % 3;
    }
}

// A quarter turn about z in a system at (1, 0, 0) with global axes takes (2, 0, 0) to (1, 1, 0);
// a system turned by a quarter about z turns a displacement along its x into global y.
TEST(TeleportMapping, RotationAndDisplacementInTheSystem) {
    const double half_pi = std::numbers::pi / 2;
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const double turned[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1}; // e1 = y, e2 = -x, e3 = z
    const struct {
        const double* axes;
        Vec origin, r, d, x, expected;
    } cases[] = {
        {identity, {1, 0, 0}, {0, 0, half_pi}, {0, 0, 0}, {2, 0, 0}, {1, 1, 0}},
        {identity, {0, 0, 0}, {0, 0, 0}, {0, 0, 0.01}, {3, 4, 5}, {3, 4, 5.01}},
        {turned, {0, 0, 0}, {0, 0, 0}, {2, 0, 0}, {0, 0, 0}, {0, 2, 0}},
        {turned, {1, 1, 0}, {0, 0, half_pi}, {0, 0, 0}, {2, 1, 0}, {1, 2, 0}},
    };
    for (const auto& c : cases) {
        double rot[9];
        rotation_from_vector(c.r.data(), rot);
        Vec x = c.x;
        teleport_point(c.origin.data(), c.axes, rot, c.d.data(), x.data());
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(x[k], c.expected[k], 1e-15) << k;
    }
}

} // namespace
