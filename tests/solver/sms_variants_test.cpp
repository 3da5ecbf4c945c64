// Clusters, rolling and linear selective mass scaling on small node sets: how clusters form
// over the grid, the direction codes of the elements, the mass properties, and what the
// linear and rolling steps do to forces and velocities.
#include "solver/sms_variants.hpp"

#include "core/named_arrays.hpp"
#include "core/pool_fixture.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "model/element_types.hpp"
#include "model/model_counts.hpp"
#include "model/solid_families.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

using namespace tervane;

namespace {

using Points = std::vector<std::array<double, 3>>;

// Lays the points out as x, y, z of one node after the other, the layout sms_cluster_form reads:
// node k, counted from 0, starts at 3 k.
std::vector<double> flat(const Points& p) {
    std::vector<double> x;
    for (const auto& q : p)
        x.insert(x.end(), q.begin(), q.end());
    return x;
}

// The return value is the number of clusters kept, or a negative code when the forming stops; the
// last argument receives one cluster number per node, from 1, with 0 for a node in no cluster. Two
// nodes connect when their distance is strictly below dist_max, connections chain, and a group of
// one node is dropped. So the case with {1, 1, 2, 2, 0, 0} keeps 2 clusters: node 5 is flagged but
// alone, and node 6 lies between nodes 1 and 2 but is not flagged.
TEST(SmsClusterForm, Cases) {
    struct Case {
        const char* what;
        Points points;
        std::vector<std::int32_t> flag;
        double dist_max;
        std::int32_t kept;
        std::vector<std::int32_t> cluster;
    };
    const Case cases[] = {
        {"dist_max 0 joins all, whatever the distance",
         {{0, 0, 0}, {100, 0, 0}, {0, 50, 7}},
         {1, 1, 1},
         0.0,
         1,
         {1, 1, 1}},
        {"dist_max 0 and a single node: nothing kept",
         {{0, 0, 0}, {1, 0, 0}},
         {0, 1},
         0.0,
         0,
         {0, 0}},
        {"exactly dist_max apart is not connected", {{0, 0, 0}, {1, 0, 0}}, {1, 1}, 1.0, 0, {0, 0}},
        {"slightly closer is", {{0, 0, 0}, {0.999, 0, 0}}, {1, 1}, 1.0, 1, {1, 1}},
        {"a chain joins nodes beyond the distance",
         {{0, 0, 0}, {0.8, 0, 0}, {1.6, 0, 0}, {2.4, 0, 0}},
         {1, 1, 1, 1},
         1.0,
         1,
         {1, 1, 1, 1}},
        {"two groups and an isolated node; unflagged nodes stay out",
         {{0, 0, 0}, {0.5, 0, 0}, {10, 10, 10}, {10.5, 10, 10}, {5, 5, 5}, {0.2, 0, 0}},
         {1, 1, 1, 1, 1, 0},
         1.0,
         2,
         {1, 1, 2, 2, 0, 0}},
        {"no node while dist_max is not 0", {{0, 0, 0}}, {0}, 1.0, -130, {0}},
    };
    for (const Case& c : cases) {
        const std::vector<double> x = flat(c.points);
        // Starting from -1 shows that the zeros in the expected lists are written by the call and
        // not left over.
        std::vector<std::int32_t> cl(c.flag.size(), -1);
        EXPECT_EQ(sms_cluster_form(x, c.flag, c.dist_max, cl), c.kept) << c.what;
        // After a negative return only the code is compared, not the cluster numbers.
        if (c.kept >= 0) {
            EXPECT_EQ(cl, c.cluster) << c.what;
        }
    }
}

TEST(SmsClusterForm, FrontOverTheLimit) {
    // The seed reaches 100,001 nodes in its first growth step.
    const std::size_t n = 100002;
    std::vector<double> x(3 * n, 0.0);
    // The x values repeat from 0 to 6e-6, far below the distance of 1.0, so every other node is a
    // direct neighbour of the seed and 100,002 - 1 nodes enter the front at once instead of along
    // a chain.
    for (std::size_t k = 0; k < n; ++k)
        x[3 * k] = 1e-6 * static_cast<double>(k % 7);
    std::vector<std::int32_t> flag(n, 1), cl(n, 0);
    EXPECT_EQ(sms_cluster_form(x, flag, 1.0, cl), -111);
}

// The code is not a bit mask. For the hexahedron 7 means that the whole element lies in one
// cluster, and 4, 5 and 6 that one direction is cut: between corners 1 and 5, 1 and 2, or 1 and 4.
// The tetrahedron knows only 1 for inside and 0, so one differing corner is enough for 0. For the
// prism, 1 keeps the corners {1, 2, 5} and {3, 4, 6} together, 2 keeps the pairs {1, 4}, {2, 3}
// and {5, 6}, and 3 is both.
TEST(SmsClusterDirection, Codes) {
    struct Case {
        std::int32_t family;
        std::vector<std::int32_t> c; // cluster of each corner
        std::int32_t code;
    };
    const Case cases[] = {
        {kHexLinear, {1, 1, 1, 1, 1, 1, 1, 1}, 7},
        // Split across the third direction: the first and second directions stay inside.
        {kHexLinear, {1, 1, 1, 1, 2, 2, 2, 2}, 4},
        {kHexLinear, {1, 2, 2, 1, 1, 2, 2, 1}, 5},
        {kHexLinear, {1, 1, 2, 2, 1, 1, 2, 2}, 6},
        {kHexLinear, {1, 2, 3, 4, 5, 6, 7, 8}, 0},
        {kTetLinear, {3, 3, 3, 3}, 1},
        {kTetLinear, {3, 3, 4, 3}, 0},
        {kPrismLinear, {1, 1, 2, 2, 1, 2}, 1},
        {kPrismLinear, {1, 2, 2, 1, 3, 3}, 2},
        {kPrismLinear, {1, 1, 1, 1, 1, 1}, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sms_cluster_direction_code(c.family, c.c.data()), c.code)
            << c.family << " " << c.c[0] << c.c[4];
}

TEST(SmsClusterMassProperties, RegularisedAndIsotropic) {
    // Four unit masses in the z = 1 plane around (1, 2, 1): I_xx = I_yy = 2, I_zz = 4.
    const std::vector<double> x = {2, 2, 1, 0, 2, 1, 1, 3, 1, 1, 1, 1};
    const std::vector<double> m = {1, 1, 1, 1};
    // Node 2 appears negated and again as itself. Were the negated entry counted too, the total
    // would be 5 and the centre's x would move from 1 to 0.8.
    const std::vector<std::int32_t> list = {1, -2, 2, 3, 4}; // a negated entry is skipped
    double inv[9], total = 0.0, c[3];
    // The span 1 to 5 covers the whole list; without its last entry the total would be 3. The
    // factor 2.0 multiplies the inertia before it is inverted, hence the 2 in the expected values
    // below.
    sms_cluster_mass_properties(list.data(), 1, 5, m.data(), x.data(), 2.0, inv, total, c, 0);
    EXPECT_DOUBLE_EQ(total, 4.0);
    EXPECT_DOUBLE_EQ(c[0], 1.0);
    EXPECT_DOUBLE_EQ(c[1], 2.0);
    EXPECT_DOUBLE_EQ(c[2], 1.0);
    // The inertia is 0.99 of the computed one plus a hundredth of the largest moment, 4, on the
    // diagonal: 0.99 * 2 + 0.04 = 2.02 about x. About z it gives 0.99 * 4 + 0.04 = 4, so the
    // largest moment comes out unchanged.
    EXPECT_NEAR(inv[0], 1.0 / (2.0 * (0.99 * 2 + 0.04)), 1e-14);
    EXPECT_NEAR(inv[8], 1.0 / (2.0 * 4.0), 1e-14);
    EXPECT_NEAR(inv[1], 0.0, 1e-14);
    // With the last argument 1 the largest moment, 4, stands on all three axes, which gives 1 / (2
    // * 4) on the diagonal and nothing beside it.
    sms_cluster_mass_properties(list.data(), 1, 5, m.data(), x.data(), 2.0, inv, total, c, 1);
    for (int k = 0; k < 9; ++k)
        EXPECT_NEAR(inv[k], k % 4 == 0 ? 1.0 / 8.0 : 0.0, 1e-14) << k;
    // Without mass there is no centre to divide out. The total and the centre must then be written
    // as 0; c[0] still holds 1 from the call before.
    const std::vector<double> none = {0, 0, 0, 0};
    sms_cluster_mass_properties(list.data(), 1, 5, none.data(), x.data(), 2.0, inv, total, c, 0);
    EXPECT_EQ(total, 0.0);
    EXPECT_EQ(c[0], 0.0);
}

// Four nodes around the origin in the z = 0 plane, set straight into the arrays.
class SmsVariantsModel : public pooltest::PoolFixture {
  protected:
    static constexpr std::int32_t kNodes = 4;
    const std::vector<double> x = {1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1, 0};
    void SetUp() override {
        PoolFixture::SetUp();
        node_total = kNodes;
        fill(ip_node_coord, x);
        fill(ip_node_velo, std::vector<double>(3 * kNodes, 0.0));
        // These are the physical masses. The steps take a second mass array as an argument, and in
        // the rolling test the added mass of a node is that array's value minus the 2.0 here.
        fill(ip_node_mass, {2.0, 2.0, 2.0, 2.0});
    }
    template <Pool P> void fill(NamedArray<P> a, const std::vector<pool_elem_t<P>>& v) {
        // Only the shortfall is added, so a test can refill the same array for each case. An array
        // that is already longer keeps its old entries behind the new ones.
        if (room(a) < static_cast<std::int64_t>(v.size()))
            db_resize(a, 0, static_cast<std::int64_t>(v.size()) - room(a));
        for (std::size_t k = 0; k < v.size(); ++k)
            at(a, static_cast<std::int64_t>(k + 1)) = v[k];
    }
    // One *SMS_LINEAR group of all four nodes, flags by row.
    void linear_group(const std::array<std::int32_t, 9>& flags, double sf, double q) {
        keyword_counts[131 - 1] = 1;
        std::vector<std::int32_t> idata(100, 0);
        idata[1] = 1;
        idata[2] = kNodes;
        // Vector index j becomes array position j + 1 in fill, so the nine flags end up at
        // positions 11 to 19.
        for (int j = 0; j < 9; ++j)
            idata[10 + static_cast<std::size_t>(j)] = flags[static_cast<std::size_t>(j)];
        fill(ip_sms_l_idata, idata);
        std::vector<double> rdata(100, 0.0);
        rdata[0] = sf;
        rdata[1] = q;
        rdata[12] = -1.0; // reference point below the plane: the three terms are independent
        fill(ip_sms_l_rdata, rdata);
        fill(ip_sms_l_node, {1, 2, 3, 4});
    }
};

// Each case states its result in closed form. With sf 3 and no terms a force is divided by 1 + 3 =
// 4; with q = 2, a time step of 0.5 and an end time of 1, a velocity grows by 2^0.5 = 1.414. The
// group and the pointers are filled anew for each case, since the step changes forces and
// velocities in place.
TEST_F(SmsVariantsModel, LinearStep) {
    struct Case {
        const char* what;
        std::array<std::int32_t, 9> flags;
        double q, end;
        bool x_prescribed_on_node1;
        bool linear_force; // F = m (2 x, 0, 0): a field the fit reproduces
    };
    const Case cases[] = {
        {"no terms: forces divided by 1 + sf, velocities kept", {}, 1.0, 1.0, false, false},
        {"no terms and q = 2: velocities times 2^(dt / T)", {}, 2.0, 1.0, false, false},
        {"no termination time: velocities kept", {}, 2.0, 0.0, false, false},
        {"a prescribed x keeps its force and velocity", {}, 2.0, 1.0, true, false},
        {"a field in the fit keeps its physical mass",
         {1, 0, 0, 0, 0, 0, 0, 0, 0},
         1.0,
         1.0,
         false,
         true},
    };
    const std::vector<double> m = {1.0, 2.0, 3.0, 4.0};
    for (const Case& c : cases) {
        linear_group(c.flags, 3.0, c.q);
        time_data[kTimeStep] = 0.5;
        time_data[kEndTime] = c.end;
        std::vector<std::int32_t> pre(6 * (kNodes + 1), 1);
        // The pointers hold six entries per node, and an entry's range ends where the same entry
        // of the next node begins. Raising that entry to 2 from the second node on leaves the
        // range 1 to 2 for node 1 in x and empty ranges, 2 to 2, for the later nodes.
        if (c.x_prescribed_on_node1)
            for (int k = 1; k <= kNodes; ++k)
                pre[6 * static_cast<std::size_t>(k)] = 2;
        fill(ip_node_ptr_pre, pre);
        std::vector<double> f(3 * kNodes), v0(3 * kNodes);
        for (std::size_t k = 0; k < f.size(); ++k) {
            f[k] = c.linear_force ? (k % 3 == 0 ? m[k / 3] * 2.0 * x[k] : 0.0) : 1.0 + k;
            v0[k] = 0.5 - 0.1 * static_cast<double>(k);
        }
        fill(ip_node_velo, v0);
        std::vector<double> out = f;
        sms_linear_step(out.data(), m.data());
        // An end time of 0 must not reach the division in the exponent; the expected factor is
        // then 1.
        const double g = c.end > 0.0 ? std::pow(c.q, 0.5 / c.end) : 1.0;
        for (std::size_t k = 0; k < f.size(); ++k) {
            const bool fixed = c.x_prescribed_on_node1 && k == 0;
            const double fe = fixed || c.linear_force ? f[k] : f[k] / 4.0;
            const double ve = fixed || c.linear_force ? v0[k] : v0[k] * g;
            EXPECT_NEAR(out[k], fe, 1e-12 * std::abs(f[k]) + 1e-12) << c.what << " " << k;
            EXPECT_NEAR(at(ip_node_velo, static_cast<std::int64_t>(k + 1)), ve, 1e-12)
                << c.what << " " << k;
        }
    }
}

TEST_F(SmsVariantsModel, RollingStep) {
    keyword_counts[164 - 1] = 1;
    std::vector<std::int32_t> idata(100, 0);
    idata[0] = 1;
    idata[1] = kNodes;
    fill(ip_sms_roll_idata, idata);
    fill(ip_sms_roll_rdata, std::vector<double>(100, 0.0));
    at(ip_sms_roll_rdata, 1) = 1.0;
    fill(ip_sms_roll_list, {1, 2, 3, 4});
    // The energies start at -1, so the zeros expected after the first step must have been written
    // by it.
    fill(ip_sms_roll_energy, std::vector<double>(kNodes, -1.0));
    // Rigid motion: translation plus a spin about z, the axis of the largest moment, whose
    // regularised inertia is exact.
    const double a0[3] = {1.0, 2.0, 3.0}, alpha = 5.0, v0[3] = {0.5, -1.0, 2.0}, w = 3.0;
    std::vector<double> f(3 * kNodes), v(3 * kNodes);
    const std::vector<double> working = {2.0, 3.0, 2.5, 10.0}; // added mass 0, 1, 0.5, 8
    for (std::size_t n = 0; n < kNodes; ++n) {
        const double rx = x[3 * n], ry = x[3 * n + 1];
        const double a[3] = {a0[0] - alpha * ry, a0[1] + alpha * rx, a0[2]};
        const double vv[3] = {v0[0] - w * ry, v0[1] + w * rx, v0[2]};
        for (std::size_t d = 0; d < 3; ++d) {
            // The forces going in belong to the physical mass 2, but the result is divided by the
            // working mass. The step therefore has to raise the force of the rigid motion: for
            // node 4 in z from 2 * 3 = 6 to 10 * 3 = 30.
            f[3 * n + d] = 2.0 * a[d];
            v[3 * n + d] = vv[d];
        }
    }
    fill(ip_node_velo, v);
    sms_rolling_step(f.data(), working.data());
    for (std::size_t n = 0; n < kNodes; ++n) {
        const double rx = x[3 * n], ry = x[3 * n + 1];
        const double a[3] = {a0[0] - alpha * ry, a0[1] + alpha * rx, a0[2]};
        for (std::size_t d = 0; d < 3; ++d)
            EXPECT_NEAR(f[3 * n + d] / working[n], a[d], 1e-12) << n << " " << d;
        EXPECT_NEAR(at(ip_sms_roll_energy, static_cast<std::int64_t>(n + 1)), 0.0, 1e-12);
    }
    // A deviation from the rigid motion is energy of the added mass only.
    at(ip_node_velo, 3 * 4) += 2.0;
    // Only the energies are checked after this second call; the forces it starts from are already
    // those of the first.
    sms_rolling_step(f.data(), working.data());
    EXPECT_GT(at(ip_sms_roll_energy, 4), 0.0);
    EXPECT_NEAR(at(ip_sms_roll_energy, 1), 0.0, 1e-12); // no added mass
    // The group's total carries the factor one half of a kinetic energy and the node entries do
    // not, so twice the total equals their sum.
    EXPECT_NEAR(2.0 * at(ip_sms_roll_rdata, 2),
                at(ip_sms_roll_energy, 1) + at(ip_sms_roll_energy, 2) + at(ip_sms_roll_energy, 3) +
                    at(ip_sms_roll_energy, 4),
                1e-12);
    // A group without physical mass is left alone.
    fill(ip_node_mass, {0.0, 0.0, 0.0, 0.0});
    // The comparison is exact: a division by the zero total mass would show up, as NaN is not
    // equal to itself.
    std::vector<double> g = f;
    sms_rolling_step(g.data(), working.data());
    EXPECT_EQ(g, f);
}

} // namespace

namespace {

// One cluster of the four nodes, sf 3, sf_rot 4, no inertia flag.
TEST_F(SmsVariantsModel, ClusterForcePass) {
    fill(ip_sms_cluster_sf, {3.0});
    fill(ip_sms_cluster_ptr, {1, 5});
    // The list runs backwards so that list position and node number differ: position 1 holds node
    // 4, which the checks on the negated entry rely on.
    fill(ip_sms_cluster_node, {4, 3, 2, 1});
    fill(ip_sms_cluster_n2c, {1, 1, 1, 1});
    std::vector<double> record(20, 0.0);
    record[0] = 1.0;
    record[1] = 4.0;
    fill(ip_sms_cluster_data, record);
    fill(ip_node_rigid, {0, 0, 0, 0});
    fill(ip_node_velo, {1, 0, 0, 1, 0, 0, 1, 0, 0, 5, 0, 0});
    const std::vector<double> m = {1.0, 2.0, 3.0, 4.0};
    sms_cluster_count = 1;
    struct Case {
        const char* what;
        std::vector<double> f;
        bool unchanged;
    };
    // The first force set is m times (1, 2, 3), the same acceleration at each node. The second
    // raises node 1's x force from 1 to 9 and lowers node 4's z force from 12 to 1; its x forces
    // sum to 18, a mean acceleration of 1.8 over the mass of 10.
    const Case cases[] = {
        {"a rigid translation keeps its forces", {1, 2, 3, 2, 4, 6, 3, 6, 9, 4, 8, 12}, true},
        {"a deviation shrinks, the total stays", {9, 2, 3, 2, 4, 6, 3, 6, 9, 4, 8, 1}, false},
    };
    for (const Case& c : cases) {
        std::vector<double> f = c.f;
        sms_cluster_step(f.data(), m.data(), 2);
        double before[3] = {}, after[3] = {};
        for (std::size_t k = 0; k < f.size(); ++k) {
            before[k % 3] += c.f[k];
            after[k % 3] += f[k];
            if (c.unchanged) {
                EXPECT_NEAR(f[k], c.f[k], 1e-12) << c.what << k;
            }
        }
        // Only the deviation from the rigid motion is scaled, so the sum of the forces, and with
        // it the motion of the cluster's centre of mass, must not change.
        for (int d = 0; d < 3; ++d)
            EXPECT_NEAR(after[d], before[d], 1e-12) << c.what;
        if (!c.unchanged) {
            // Node 1's x acceleration 9 stood far above the others' 1; it comes closer.
            EXPECT_LT(f[0] / m[0], 9.0) << c.what;
            EXPECT_GT(f[0] / m[0], 1.0) << c.what;
        }
    }
    // Centre-of-mass velocity of the cluster: (1 + 2 + 3 + 20) / 10.
    EXPECT_DOUBLE_EQ(at(ip_sms_cluster_data, 6), 2.6);
    // A node that joined a rigid body leaves the cluster for good and keeps its force.
    at(ip_node_rigid, 4) = 1;
    // The forces are taken fresh from the second case, so that node 4's three components, 9 to 11,
    // can be compared with their input values.
    std::vector<double> f = cases[1].f;
    sms_cluster_step(f.data(), m.data(), 2);
    EXPECT_EQ(at(ip_sms_cluster_node, 1), -4);
    for (int k = 9; k < 12; ++k)
        EXPECT_EQ(f[static_cast<std::size_t>(k)], cases[1].f[static_cast<std::size_t>(k)]);
    // Clearing the rigid body mark does not bring the node back: the negated list entry is what
    // keeps it out, and the next step must leave it negated.
    at(ip_node_rigid, 4) = 0;
    sms_cluster_step(f.data(), m.data(), 2);
    EXPECT_EQ(at(ip_sms_cluster_node, 1), -4);
    // The count is a global that this test set itself, so it goes back to 0 for tests that run
    // later in the same process.
    sms_cluster_count = 0;
}

} // namespace
