// The per-cycle kernels of periodic pairs and radial deformation on nodes laid out by hand, and
// the rigid mapping of a teleport.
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
