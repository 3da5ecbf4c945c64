// The integration points next to an element face and their distances from it, in natural
// coordinates.
#include "model/faces.hpp"
#include "thermal/thermal.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using tervane::face_integration_points;
using tervane::ip_face_distance;

std::vector<std::int32_t> points(std::int32_t t, std::int32_t j) {
    std::int32_t list[16] = {}, count = -1;
    face_integration_points(t, j, list, count);
    return {list, list + count};
}

TEST(FacePoints, ListsThePointsNextToEachFace) {
    struct Case {
        std::int32_t type, face;
        std::vector<std::int32_t> expected;
    };
    const Case cases[] = {
        {1, 3, {1}},
        {2, 1, {1, 5, 8, 4}},
        {2, 6, {5, 6, 7, 8}},
        {3, 4, {1, 4, 3}},
        {7, 2, {2, 3, 6, 5}},
        {7, 5, {3, 4, 6}},
        {8, 1, {1, 4, 3, 2, 7, 8}},
        {9, 4, {1, 2, 5, 7, 15, 16}},
        {2, 7, {}}, // no seventh face
        {7, 6, {}},
        {91, 1, {}}, // not a solid
    };
    for (const auto& c : cases)
        EXPECT_EQ(points(c.type, c.face), c.expected) << "type " << c.type << " face " << c.face;
    EXPECT_EQ(points(4, 5).size(), 9U);
    EXPECT_EQ(points(6, 2).size(), 16U);
    EXPECT_EQ(points(9, 1).size(), 12U);
}

TEST(FacePoints, DistanceRunsFromTheFaceToTheOppositeSide) {
    struct Case {
        std::int32_t type, point, face;
        double expected;
    };
    const Case cases[] = {
        {1, 1, 2, 1.0 / 3.0}, {2, 1, 1, 0.2113250}, // xi = -0.57735 next to face 1
        {2, 1, 2, 0.7886750}, {2, 7, 6, 0.2113250},
        {3, 4, 1, 0.5854},                    // L4 of the point at corner 4
        {3, 1, 3, 0.5854},                    // L1
        {7, 1, 4, 0.2113250},                 // zeta = -0.57735 next to the bottom triangle
        {7, 1, 5, 0.7886750}, {7, 2, 1, 0.6}, // L1 of the second point
        {91, 1, 1, 1.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(ip_face_distance(c.type, c.point, c.face), c.expected, 1e-6)
            << "type " << c.type << " point " << c.point << " face " << c.face;
}

} // namespace
