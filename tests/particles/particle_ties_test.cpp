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

} // namespace
