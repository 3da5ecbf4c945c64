// The acceleration and coordinate phases through weight and dependency lists: force and mass
// moved to masters, positions by weighted velocities, released ties, and the same bits for any
// thread count.

#include "solver/nodal_update.hpp"

#include "core/echo.hpp"
#include "core/pool_fixture.hpp"
#include "core/run_phase.hpp"
#include "core/smp.hpp"
#include "core/timers.hpp"
#include "fracture/order_constraints.hpp"
#include "model/model_counts.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

using namespace tervane;

namespace {

struct ListEntry {
    std::int32_t node;
    double weight;
};
struct Tie {
    std::int32_t master;
    double force, kinematic, mass;
};

// n nodes of unit mass at rest; weight lists and ties given per node, every other node itself.
class ConstraintTransfer : public pooltest::PoolFixture {
  protected:
    void SetUp() override {
        PoolFixture::SetUp();
        timers_init_(timer_values);
        echo_enabled = 0;
    }
    void model(std::int32_t n, const std::map<std::int32_t, std::vector<ListEntry>>& lists,
               const std::map<std::int32_t, std::vector<Tie>>& ties) {
        node_total = n;
        for (auto a : {ip_node_coord, ip_node_old_coord, ip_node_disp, ip_node_velo, ip_node_acc,
                       ip_node_force, ip_node_eforce})
            db_resize(a, 0, 3LL * n);
        for (auto a : {ip_node_mass, ip_node_addmass, ip_node_vabs})
            db_resize(a, 0, n);
        for (auto a : {ip_node_bc, ip_node_free, ip_node_type, ip_node_merge, ip_merge_type,
                       ip_jcon_free, ip_jcon_node})
            db_resize(a, 0, n);
        for (std::int32_t k = 1; k <= n; ++k) {
            at(ip_node_mass, k) = 1.0;
            at(ip_node_type, k) = 1;
        }
        db_resize(ip_icon1, 0, n + 1LL);
        db_resize(ip_jcon1, 0, 2LL * n + 2);
        std::vector<ListEntry> w;
        std::vector<Tie> t;
        for (std::int32_t k = 1; k <= n; ++k) {
            at(ip_icon1, k) = static_cast<std::int32_t>(w.size()) + 1;
            if (lists.count(k))
                w.insert(w.end(), lists.at(k).begin(), lists.at(k).end());
            else
                w.push_back({k, 1.0});
            at(ip_jcon1, 2 * k - 1) = static_cast<std::int32_t>(t.size()) + 1;
            at(ip_jcon1, 2 * k) = ties.count(k) ? 2 : 0;
            if (ties.count(k)) t.insert(t.end(), ties.at(k).begin(), ties.at(k).end());
        }
        at(ip_icon1, n + 1) = static_cast<std::int32_t>(w.size()) + 1;
        at(ip_jcon1, 2 * n + 1) = static_cast<std::int32_t>(t.size()) + 1;
        db_resize(ip_icon2, 0, static_cast<std::int64_t>(w.size()));
        db_resize(ip_rcon2, 0, static_cast<std::int64_t>(w.size()));
        for (std::size_t e = 0; e < w.size(); ++e) {
            at(ip_icon2, static_cast<std::int64_t>(e + 1)) = w[e].node;
            at(ip_rcon2, static_cast<std::int64_t>(e + 1)) = w[e].weight;
        }
        db_resize(ip_jcon2, 0, static_cast<std::int64_t>(t.size()));
        db_resize(ip_scon2, 0, 3 * static_cast<std::int64_t>(t.size()));
        for (std::size_t e = 0; e < t.size(); ++e) {
            const auto j = static_cast<std::int64_t>(e + 1);
            at(ip_jcon2, j) = t[e].master;
            at(ip_scon2, 3 * j - 2) = t[e].force;
            at(ip_scon2, 3 * j - 1) = t[e].kinematic;
            at(ip_scon2, 3 * j) = t[e].mass;
        }
        for (auto a : {ip_jcon_ptr_free, ip_jcon_ptr_node})
            db_resize(a, 0, 10000);
        ASSERT_EQ(order_constraint_levels_build(), 0);
        time_data[kPreviousStep] = time_data[kTimeStep] = 0.1;
    }
    static void set(NamedArray<Pool::r> a, std::int32_t k, double x, double y = 0.0,
                    double z = 0.0) {
        at(a, 3LL * k - 2) = x;
        at(a, 3LL * k - 1) = y;
        at(a, 3LL * k) = z;
    }
    static double x_of(NamedArray<Pool::r> a, std::int32_t k) { return at(a, 3LL * k - 2); }
};

// Node 3 hangs on nodes 1 and 2 (half each); node 6 spreads a quarter of its own force over
// nothing and three eighths over each of nodes 4 and 5.
const std::map<std::int32_t, std::vector<ListEntry>> kSpread = {
    {6, {{6, 0.25}, {4, 0.375}, {5, 0.375}}}};
const std::map<std::int32_t, std::vector<Tie>> kHalfTie = {
    {3, {{1, 0.5, 0.5, 0.5}, {2, 0.5, 0.5, 0.5}}}};

TEST_F(ConstraintTransfer, ForceAndMassGoToTheMastersAndTheLists) {
    model(6, kSpread, kHalfTie);
    ASSERT_TRUE(order_constraint_lists_active());
    set(ip_node_force, 1, 1.0);
    set(ip_node_force, 3, 2.0, 0.0, -4.0);
    set(ip_node_force, 6, 4.0);
    set(ip_node_eforce, 6, 0.0, 8.0); // external loads join before the transfers
    accelerations();
    struct Case {
        std::int32_t node;
        double fx, fz, ax;
    };
    // Node 1: its own 1 plus half of node 3's 2, over its mass 1 plus half of node 3's.
    for (const Case& c :
         {Case{1, 2.0, -2.0, 2.0 / 1.5}, Case{2, 1.0, -2.0, 1.0 / 1.5}, Case{3, 0.0, 0.0, 0.0},
          Case{4, 1.5, 0.0, 1.5}, Case{5, 1.5, 0.0, 1.5}, Case{6, 1.0, 0.0, 1.0}}) {
        SCOPED_TRACE("node " + std::to_string(c.node));
        EXPECT_DOUBLE_EQ(x_of(ip_node_force, c.node), c.fx);
        EXPECT_DOUBLE_EQ(at(ip_node_force, 3LL * c.node), c.fz);
        EXPECT_DOUBLE_EQ(x_of(ip_node_acc, c.node), c.ax);
    }
    // The y load of node 6 is spread like its x force.
    EXPECT_DOUBLE_EQ(at(ip_node_force, 3LL * 4 - 1), 3.0);
    EXPECT_DOUBLE_EQ(at(ip_node_force, 3LL * 6 - 1), 2.0);
}

TEST_F(ConstraintTransfer, TiedNodesFollowTheirMastersAndListsWeighVelocities) {
    model(6, kSpread, kHalfTie);
    set(ip_node_velo, 1, 1.0);
    set(ip_node_velo, 2, 3.0);
    set(ip_node_velo, 3, 100.0); // replaced by its masters'
    set(ip_node_velo, 4, 1.0);
    set(ip_node_velo, 5, 3.0);
    set(ip_node_velo, 6, 7.0);
    set(ip_node_coord, 6, 10.0);
    nodal_coordinate_update();
    EXPECT_DOUBLE_EQ(x_of(ip_node_velo, 3), 2.0);
    EXPECT_DOUBLE_EQ(x_of(ip_node_disp, 3), 0.2);
    EXPECT_DOUBLE_EQ(x_of(ip_node_coord, 3), 0.2);
    // Node 6 moves by 0.1 (0.25 * 7 + 0.375 * 1 + 0.375 * 3); its displacement by its own speed.
    EXPECT_DOUBLE_EQ(x_of(ip_node_coord, 6), 10.325);
    EXPECT_DOUBLE_EQ(x_of(ip_node_disp, 6), 0.7);
    EXPECT_DOUBLE_EQ(x_of(ip_node_old_coord, 6), 10.0);
    EXPECT_DOUBLE_EQ(x_of(ip_node_coord, 1), 0.1);
}

TEST_F(ConstraintTransfer, ReleasedAndInactiveTiedNodesMoveByThemselves) {
    struct Case {
        const char* name;
        std::int32_t tie_state, node3_free, master_free;
        std::int32_t tie_after;
        double v3_after, force3_after;
    };
    // A released tie keeps its node's force; a tie whose master lost its last element is
    // released in the step; a node of no active element keeps its velocity.
    for (const Case& c :
         {Case{"released", -1, 0, 0, -1, 5.0, 2.0}, Case{"master lost", 0, 0, 1, -1, 5.0, 0.0},
          Case{"node inactive", 0, 1, 0, 0, 5.0, 0.0}}) {
        SCOPED_TRACE(c.name);
        model(6, kSpread, kHalfTie);
        db_resize(ip_merge_n2f, 0, 6);
        at(ip_merge_n2f, 3) = c.tie_state;
        at(ip_node_free, 3) = c.node3_free;
        at(ip_node_free, 1) = c.master_free;
        set(ip_node_force, 3, 2.0);
        accelerations();
        EXPECT_DOUBLE_EQ(x_of(ip_node_force, 3), c.force3_after);
        set(ip_node_velo, 1, 1.0);
        set(ip_node_velo, 2, 3.0);
        set(ip_node_velo, 3, 5.0);
        nodal_coordinate_update();
        EXPECT_EQ(at(ip_merge_n2f, 3), c.tie_after);
        EXPECT_DOUBLE_EQ(x_of(ip_node_velo, 3), c.v3_after);
        EXPECT_DOUBLE_EQ(x_of(ip_node_coord, 3), 0.5);
        TearDown();
        SetUp();
    }
}

// A row of nodes, each in a 3-entry list, every tenth node hanging on its two neighbours. A
// master's list keeps clear of the node that hangs on it (as a corner's does in a mesh).
std::map<std::int32_t, std::vector<ListEntry>> block_lists(std::int32_t n) {
    std::map<std::int32_t, std::vector<ListEntry>> lists;
    for (std::int32_t k = 1; k <= n; ++k) {
        std::int32_t a = k - 1, b = k + 1;
        if (k % 10 == 9 || k == n) b = k - 2;
        if (k % 10 == 1 || k == 1) a = k + 2;
        lists[k] = {{k, 0.5}, {a, 0.25}, {b, 0.25}};
    }
    return lists;
}
std::map<std::int32_t, std::vector<Tie>> block_ties(std::int32_t n) {
    std::map<std::int32_t, std::vector<Tie>> ties;
    for (std::int32_t k = 10; k < n; k += 10)
        ties[k] = {{k - 1, 0.5, 0.5, 0.6}, {k + 1, 0.5, 0.5, 0.4}};
    return ties;
}

TEST_F(ConstraintTransfer, EveryThreadCountGivesTheSameBits) {
    constexpr std::int32_t n = 60000;
    const auto lists = block_lists(n);
    const auto ties = block_ties(n);
    std::vector<double> first;
    for (const std::int32_t threads : {1, 2, 3, 8}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        model(n, lists, ties);
        smp_start(threads);
        for (std::int32_t k = 1; k <= n; ++k) {
            set(ip_node_coord, k, 0.01 * k, 0.0, 1.0);
            set(ip_node_velo, k, std::sin(0.1 * k), std::cos(0.3 * k), 0.0);
            at(ip_node_mass, k) = 1.0 + 0.001 * (k % 17);
        }
        for (int cycle = 0; cycle < 3; ++cycle) {
            for (std::int32_t k = 1; k <= n; ++k)
                set(ip_node_force, k, std::cos(0.7 * k + cycle), 0.5 * std::sin(k), 0.1);
            accelerations();
            time_integration_step();
        }
        std::vector<double> state;
        for (auto a : {ip_node_coord, ip_node_velo, ip_node_disp, ip_node_acc, ip_node_force})
            state.insert(state.end(), ptr(a), ptr(a) + 3LL * n);
        if (first.empty())
            first = state;
        else
            EXPECT_EQ(std::memcmp(first.data(), state.data(), state.size() * sizeof(double)), 0);
        smp_stop();
        TearDown();
        SetUp();
    }
}

} // namespace
