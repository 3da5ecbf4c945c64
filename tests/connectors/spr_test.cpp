// The rivet's force law by itself, and the node weights that the rivets and dampers share.
#include "connectors/spr.hpp"

#include "connectors/connector_groups.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/vector_tensor.hpp"
#include "model/curve_fixture.hpp"
#include "model/model_counts.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

using namespace tervane;

namespace {

constexpr SprLaw kLaw{1000.0, 800.0, 0.002, 0.004, 0.5, 0.4, 1.0, 2.0, 3.0};
const double kAxis[3] = {0.0, 0.0, 1.0};

// The normal force under monotonic opening u = delta_n / dn.
double normal_curve(double u) {
    if (u >= 1.0) return 0.0;
    if (u < kLaw.xin) return kLaw.fn * (1.0 - std::pow(1.0 - u / kLaw.xin, 6));
    return kLaw.fn * (1.0 - (u - kLaw.xin) / (1.0 - kLaw.xin));
}

TEST(SprLaw, OpeningAlongTheAxisPeaksAndSoftensToNothing) {
    double damage = 0.0;
    for (double u : {0.0, 0.1, 0.25, 0.5, 0.6, 0.9, 1.0, 1.3}) {
        const double delta[3] = {0.0, 0.0, u * kLaw.dn};
        const SprState s = spr_law(kLaw, delta, kAxis, damage);
        EXPECT_NEAR(s.force[2], normal_curve(u), 1e-9) << u;
        EXPECT_EQ(s.force[0], 0.0);
        EXPECT_NEAR(s.damage, std::min(u, 1.0), 1e-15) << u;
        EXPECT_NEAR(s.normal_opening, u * kLaw.dn, 1e-18);
        damage = s.damage;
    }
    // Failed: nothing on reloading either.
    const double back[3] = {0.0, 0.0, 0.2 * kLaw.dn};
    const SprState s = spr_law(kLaw, back, kAxis, damage);
    EXPECT_EQ(s.force[2], 0.0);
    EXPECT_EQ(s.damage, 1.0);
}

// Unloading runs along the secant: half the opening gives half the force reached, and the
// damage stays where the loading left it.
TEST(SprLaw, UnloadingFollowsTheSecant) {
    for (double peak : {0.3, 0.7}) {
        const double at_peak[3] = {0.0, 0.0, peak * kLaw.dn};
        const SprState p = spr_law(kLaw, at_peak, kAxis, 0.0);
        const double half[3] = {0.0, 0.0, 0.5 * peak * kLaw.dn};
        const SprState h = spr_law(kLaw, half, kAxis, p.damage);
        EXPECT_NEAR(h.force[2], 0.5 * p.force[2], 1e-9 * p.force[2]) << peak;
        EXPECT_EQ(h.damage, p.damage);
        const double none[3] = {0.0, 0.0, 0.0};
        const SprState z = spr_law(kLaw, none, kAxis, p.damage);
        EXPECT_EQ(z.force[2], 0.0);
        EXPECT_EQ(z.damage, p.damage);
    }
    const double none[3] = {0.0, 0.0, 0.0};
    const SprState z = spr_law(kLaw, none, kAxis, 0.0);
    EXPECT_EQ(z.damage, 0.0);
    EXPECT_EQ(z.force[2], 0.0);
}

// Pure shear and pure opening take the separation as it is, whatever the mixed-mode factor;
// a separation at the mode angle 2/3 is divided by the factor.
TEST(SprLaw, MixedModeFactorWeightsOnlyMixedSeparations) {
    const double shear[3] = {0.8 * kLaw.dt, 0.0, 0.0};
    const SprState s = spr_law(kLaw, shear, kAxis, 0.45); // factor 2 + 0.05 / 0.6 there
    EXPECT_NEAR(s.damage, 0.8, 1e-15);
    const double opening[3] = {0.0, 0.0, 0.8 * kLaw.dn};
    EXPECT_NEAR(spr_law(kLaw, opening, kAxis, 0.45).damage, 0.8, 1e-15);

    const double shear_only[3] = {0.3 * kLaw.dt, 0.0, 0.0};
    const SprState t = spr_law(kLaw, shear_only, kAxis, 0.0);
    EXPECT_NEAR(t.force[0], kLaw.ft * (1.0 - std::pow(1.0 - 0.3 / kLaw.xit, 6)), 1e-9);
    EXPECT_NEAR(t.shear[0], t.force[0], 1e-12);

    // atan(un / ut) = pi / 3: beta 0, so lambda = |u| / a1 at damage 0.
    SprLaw law = kLaw;
    law.a1 = 2.0;
    const double ut = 0.1, un = std::sqrt(3.0) * ut;
    const double mixed[3] = {ut * law.dt, 0.0, un * law.dn};
    EXPECT_NEAR(spr_law(law, mixed, kAxis, 0.0).damage, 0.1, 1e-12);
}

// Least-squares weights put the weighted point on the axis through p for any cloud around it;
// a cloud on one line through the axis gets equal weights.
class ConnectorWeights : public modeltest::CurveFixture {
  protected:
    void nodes(const std::vector<std::array<double, 3>>& x) {
        node_total = static_cast<std::int32_t>(x.size());
        db_resize(ip_node_coord, 0, 3 * std::int64_t{node_total} - room(ip_node_coord));
        for (std::size_t k = 0; k < x.size(); ++k)
            for (int i = 0; i < 3; ++i)
                at(ip_node_coord, 3 * std::int64_t(k) + i + 1) = x[k][i];
    }
};

TEST_F(ConnectorWeights, WeightedPointLiesOnTheAxis) {
    const double p[3] = {1.0, 2.0, 0.5}, u[3] = {1, 0, 0}, v[3] = {0, 1, 0};
    const struct {
        std::vector<std::array<double, 3>> x;
        bool equal;
    } cases[] = {
        {{{2.0, 2.0, 0.5}, {3.0, 2.0, 0.5}, {1.0, 3.0, 0.6}, {1.0, 1.0, 0.4}, {0.0, 2.5, 0.5}},
         false},
        {{{1.5, 2.0, 0.0}, {2.0, 2.0, 0.0}, {3.0, 2.0, 0.0}, {4.0, 2.0, 1.0}}, true},
    };
    for (const auto& c : cases) {
        nodes(c.x);
        const auto n = static_cast<std::int32_t>(c.x.size());
        std::vector<std::int32_t> list;
        for (std::int32_t k = n; k >= 1; --k)
            list.push_back(k);
        std::vector<double> w(c.x.size());
        double point[3];
        connector_node_weights(list.data(), w.data(), n, p, u, v, SideElement{}, point);
        double sum = 0.0;
        for (double x : w)
            sum += x;
        EXPECT_NEAR(sum, 1.0, 1e-14);
        if (c.equal) {
            for (double x : w)
                EXPECT_DOUBLE_EQ(x, 1.0 / n);
        } else {
            EXPECT_NEAR(point[0], p[0], 1e-14);
            EXPECT_NEAR(point[1], p[1], 1e-14);
        }
    }
}

// One rivet between groups of four nodes, opened across and along its axis: the slave group
// carries the law's force f, the master group -f and a couple that is the moment of the
// shear force about the rivet, (L0 + delta_n) n_m x f_t.
class RivetForces : public ConnectorWeights {};

TEST_F(RivetForces, MasterGroupCarriesTheMomentOfTheShearForce) {
    const double l0 = 0.002, shift[3] = {0.0005, 0.0, 0.0004};
    std::vector<std::array<double, 3>> x;
    for (int side = 0; side < 2; ++side)
        for (int c = 0; c < 4; ++c) {
            const double a = c % 2 == 0 ? -0.01 : 0.01, b = c < 2 ? -0.01 : 0.01;
            x.push_back({a + side * shift[0], b + side * shift[1], side * (l0 + shift[2])});
        }
    nodes(x);
    for (auto a : {ip_node_force, ip_node_norm})
        db_resize(a, 0, 3 * std::int64_t{node_total} - room(a));
    for (std::int32_t n = 1; n <= node_total; ++n)
        at(ip_node_norm, 3 * n) = 1.0;
    keyword_counts[kSprKeyword - 1] = 1;
    db_resize(ip_spr_idata, 0, kSprIntWords);
    db_resize(ip_spr_rdata, 0, kSprRealWords);
    for (auto a : {ip_spr_ptr_snode, ip_spr_ptr_mnode})
        db_resize(a, 0, 2);
    for (auto a : {ip_spr_snode, ip_spr_mnode})
        db_resize(a, 0, 4);
    for (auto a : {ip_spr_sfun, ip_spr_mfun})
        db_resize(a, 0, 4);
    for (auto a : {ip_spr_sforce, ip_spr_mforce})
        db_resize(a, 0, 12);
    at(ip_spr_ptr_snode, 1) = at(ip_spr_ptr_mnode, 1) = 1;
    at(ip_spr_ptr_snode, 2) = at(ip_spr_ptr_mnode, 2) = 5;
    for (std::int32_t j = 1; j <= 4; ++j) {
        at(ip_spr_snode, j) = j;
        at(ip_spr_mnode, j) = 4 + j;
        at(ip_spr_sfun, j) = at(ip_spr_mfun, j) = 0.25;
    }
    const SprLaw law{1000.0, 1000.0, 0.002, 0.002, 0.5, 0.5, 1.0, 1.0, 1.0};
    const double* lw = &law.fn;
    for (int q = 0; q < 9; ++q)
        at(ip_spr_rdata, spr_real::law + q) = lw[q];
    at(ip_spr_rdata, spr_real::rest_length) = l0;
    time_data[kCurrentTime] = 1.0e-3;
    time_data[kTextInterval] = 1.0;
    time_data[kEndTime] = 1.0;
    spr_forces();

    const SprState s = spr_law(law, shift, kAxis, 0.0);
    ASSERT_GT(s.damage, 0.0);
    double moment[3];
    vec_cross(kAxis, s.shear, moment);
    for (double& m : moment)
        m *= l0 + s.normal_gap;
    double slave[3] = {}, master[3] = {}, couple[3] = {};
    for (std::int32_t n = 1; n <= 8; ++n) {
        const double f[3] = {at(ip_node_force, 3 * n - 2), at(ip_node_force, 3 * n - 1),
                             at(ip_node_force, 3 * n)};
        double* sum = n <= 4 ? slave : master;
        for (int q = 0; q < 3; ++q)
            sum[q] += f[q];
        if (n <= 4) continue;
        // Arms from the master point, the centroid of the master nodes.
        const double r[3] = {x[n - 1][0] - shift[0], x[n - 1][1] - shift[1], 0.0};
        double m[3];
        vec_cross(r, f, m);
        for (int q = 0; q < 3; ++q)
            couple[q] += m[q];
    }
    for (int q = 0; q < 3; ++q) {
        EXPECT_NEAR(slave[q], s.force[q], 1e-9) << q;
        EXPECT_NEAR(master[q], -s.force[q], 1e-9) << q;
        EXPECT_NEAR(couple[q], moment[q], 1e-12) << q;
    }
    EXPECT_GT(std::fabs(moment[1]), 1e-3);
    EXPECT_NEAR(at(ip_spr_rdata, spr_real::damage), s.damage, 1e-12);
}

} // namespace
