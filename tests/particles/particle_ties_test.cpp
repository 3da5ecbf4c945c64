// The spring-damper of a particle tie: pull only, damping both ways, and the reference step
// when no SPH step estimate exists.
#include "particles/particle_ties.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using tervane::particle_tie_force;

struct TieCase {
    const char* name;
    double d[3];
    double rest;
    double v_rel[3];
    double dt, estimate;
    double fx, fz; // expected force components (fy is 0 in every case)
};

// m = 2, so k = 0.2 / t_ref^2 and c = 0.4 / t_ref.
constexpr double kMass = 2.0;

TEST(ParticleTieForce, PullsOnlyAndDamps) {
    const TieCase cases[] = {
        // Stretched by 0.5 along z with t_ref = 0.1 (estimate larger than dt): k = 20.
        {"stretched", {0, 0, 1.5}, 1.0, {0, 0, 0}, 0.05, 0.1, 0.0, 20.0 * 0.5},
        // Closer than the rest length: no spring, but the damping still acts (c = 4).
        {"compressed", {0, 0, 0.5}, 1.0, {-1, 0, 0}, 0.05, 0.1, -4.0, 0.0},
        // No SPH estimate: dt alone is the reference step (k = 0.2 / 0.01 = 20, c = 4).
        {"unset estimate", {0, 0, 1.5}, 1.0, {0, 0, 1}, 0.1, 1.0e20, 0.0, 10.0 + 4.0},
        // Estimate below the current step: the step counts (t_ref = 0.1).
        {"small estimate", {0, 0, 1.5}, 1.0, {0, 0, 0}, 0.1, 0.01, 0.0, 10.0},
        // A particle right at the tie point: no direction, no spring force.
        {"zero distance", {0, 0, 0}, 0.0, {2, 0, 0}, 0.1, 1.0e20, 8.0, 0.0},
    };
    for (const TieCase& c : cases) {
        const auto F = particle_tie_force(c.d, c.rest, c.v_rel, kMass, c.dt, c.estimate);
        EXPECT_NEAR(F.f[0], c.fx, 1e-9) << c.name;
        EXPECT_NEAR(F.f[1], 0.0, 1e-12) << c.name;
        EXPECT_NEAR(F.f[2], c.fz, 1e-9) << c.name;
        EXPECT_TRUE(std::isfinite(F.k) && F.k > 0.0) << c.name;
    }
}

// Mass shares of a slave with reach D = 1.5: the closer pair gets the larger share, and the
// shares sum to the smaller of the masses (so never more than the slave's own).
TEST(ParticlePairTies, MassSharesFavourTheClosestPair) {
    struct Case {
        const char* name;
        double rest[3], master[3], slave;
        std::int64_t n;
        double sum;
    };
    const Case cases[] = {
        {"three equal masters", {0.5, 1.0, 1.4}, {2, 2, 2}, 3.0, 3, 2.0},
        {"lighter slave", {0.5, 1.0, 1.4}, {2, 2, 2}, 1.0, 3, 1.0},
        {"one pair", {1.0, 0, 0}, {5, 0, 0}, 1.0, 1, 1.0},
    };
    for (const Case& c : cases) {
        double share[3] = {};
        tervane::pair_mass_shares(1.5, c.rest, c.master, c.slave, c.n, share);
        double sum = 0.0;
        for (std::int64_t i = 0; i < c.n; ++i) {
            sum += share[i];
            if (i > 0) {
                EXPECT_GT(share[i - 1], share[i]) << c.name;
            }
        }
        EXPECT_NEAR(sum, c.sum, 1e-12) << c.name;
        EXPECT_LE(sum, c.slave + 1e-12) << c.name;
    }
    // Pairs right at the reach (S = 0): finite shares of 0, no division by zero.
    const double rest[2] = {1.5, 1.5}, master[2] = {1, 1};
    double share[2] = {-1, -1};
    tervane::pair_mass_shares(1.5, rest, master, 1.0, 2, share);
    EXPECT_EQ(share[0], 0.0);
    EXPECT_EQ(share[1], 0.0);
}

// The pair spring pulls when stretched and pushes when compressed, along the line between
// the particles: share 2, t_ref 0.1 gives k = 20 per metre of stretch.
TEST(ParticlePairTies, ActsInTensionAndCompression) {
    struct Case {
        const char* name;
        double d[3], rest, fx;
    };
    const Case cases[] = {
        {"stretched", {1.5, 0, 0}, 1.0, 10.0},
        {"compressed", {0.5, 0, 0}, 1.0, -10.0},
        {"at rest", {1.0, 0, 0}, 1.0, 0.0},
        {"coincident", {0, 0, 0}, 1.0, 0.0},
    };
    for (const Case& c : cases) {
        double f[3] = {-1, -1, -1};
        tervane::particle_pair_force(c.d, c.rest, 2.0, 0.1, f);
        EXPECT_NEAR(f[0], c.fx, 1e-9) << c.name;
        EXPECT_EQ(f[1], 0.0) << c.name;
        EXPECT_EQ(f[2], 0.0) << c.name;
    }
}

} // namespace
