// The grading laws of the mesh redistribution on one coordinate.

#include "mesh/mesh_transform.hpp"

#include <gtest/gtest.h>

#include <cmath>

using tervane::redistribute_coordinate;

namespace {

// Box [0, 1] with the centre at 0.25 (H = 0.75) unless said otherwise.
TEST(RedistributeCoordinate, LawsKeepTheirFixedPoints) {
    struct Case {
        const char* name;
        std::int32_t law;
        double c, r, a, u, uc, expected;
    };
    const Case cases[] = {
        // Power c_1 = 1: the far side keeps its nodes; the near side shrinks by 0.25 / 0.75.
        {"power far side", 1, 1.0, 0, 0, 0.7, 0.25, 0.7},
        {"power near face", 1, 1.0, 0, 0, 0.0, 0.25, 0.25 - 0.25 * (0.25 / 0.75)},
        {"power c2 half", 1, 2.0, 0, 0, 0.5, 0.0, 0.25 * 1.0},
        // Exponential: both faces stay.
        {"exponential upper face", 2, 3.0, 0, 0, 1.0, 0.25, 1.0},
        {"exponential lower face", 2, 3.0, 0, 0, 0.0, 0.25, 0.0},
        // Two-zone with a = 0, r = 1: the identity.
        {"two-zone identity", 3, 0, 1.0, 0.0, 0.6, 0.25, 0.6},
        {"two-zone face", 3, 0, 4.0, 0.5, 1.0, 0.25, 1.0},
        // The centre keeps its coordinate under every law.
        {"centre", 3, 0, 4.0, 0.5, 0.25, 0.25, 0.25},
        {"no law", 0, 0, 0, 0, 0.6, 0.25, 0.6},
    };
    for (const Case& c : cases) {
        const double h = std::max(c.uc, 1.0 - c.uc);
        EXPECT_NEAR(redistribute_coordinate(c.u, c.uc, 0.0, 1.0, h, c.law, c.c, c.r, c.a),
                    c.expected, 1e-14)
            << c.name;
    }
}

TEST(RedistributeCoordinate, TwoZoneCoreSpacingIsTheRatioBelowTheOuter) {
    // a = 0.5, r = 4: inside the core the spacing is uniform, a quarter of that at the face.
    const auto g = [](double t) {
        return redistribute_coordinate(t, 0.0, 0.0, 1.0, 1.0, 3, 0.0, 4.0, 0.5);
    };
    const double core = g(0.2) - g(0.1);
    EXPECT_NEAR(g(0.4) - g(0.3), core, 1e-14);
    const double dt = 1e-6;
    const double outer = (g(1.0) - g(1.0 - dt)) / dt;
    EXPECT_NEAR(outer / (core / 0.1), 4.0, 1e-4);
}

} // namespace
