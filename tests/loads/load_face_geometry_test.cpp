// The ray-triangle test and the shadowing of faces seen from a point source, on hand-made
// squares.
#include "loads/load_face_geometry.hpp"

#include "model/sensor_records.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

using namespace tervane;

namespace {

TEST(PointFaceProject, LinesAgainstOneTriangle) {
    const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {0, 1, 0};
    const double up[3] = {0, 0, 1}, along[3] = {1, 0, 0};
    const struct {
        double p[3];
        const double* d;
        bool forward;
        double tolerance;
        bool hit;
    } cases[] = {
        {{0.2, 0.2, -1.0}, up, true, 0.0, true},     // inside, ahead
        {{0.2, 0.2, 1.0}, up, true, 0.0, false},     // inside, behind
        {{0.2, 0.2, 1.0}, up, false, 0.0, true},     // any side without the forward test
        {{0.5, 0.5, -1.0}, up, false, 0.0, true},    // on the long edge
        {{0.0, 0.0, -1.0}, up, false, 0.0, true},    // on a corner
        {{0.52, 0.52, -1.0}, up, false, 0.0, false}, // beyond the edge by more than 0.01
        {{0.52, 0.52, -1.0}, up, false, 0.05, true}, {{2.0, 2.0, -1.0}, up, false, 0.0, false},
        {{0.2, 0.2, 0.0}, along, false, 0.0, false}, // in the triangle's plane: parallel
    };
    for (const auto& k : cases) {
        double distance = -1.0;
        EXPECT_EQ(point_face_project(a, b, c, k.p, k.d, k.forward, distance, k.tolerance), k.hit)
            << k.p[0] << " " << k.p[1] << " " << k.p[2];
        if (k.hit && k.forward) {
            EXPECT_DOUBLE_EQ(distance, 1.0);
        }
    }
}

// Unit squares parallel to the xy plane with normal +z, one per (x, y, z) offset.
struct Squares {
    std::vector<double> coord, center, normal, area;
    std::vector<std::int32_t> corners;

    void add(double x, double y, double z) {
        const std::int32_t first = static_cast<std::int32_t>(coord.size() / 3) + 1;
        for (const auto& [dx, dy] : std::array<std::pair<double, double>, 4>{
                 {{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}, {0.0, 1.0}}})
            coord.insert(coord.end(), {x + dx, y + dy, z});
        for (std::int32_t k = 0; k < 4; ++k)
            corners.push_back(first + k);
        center.insert(center.end(), {x + 0.5, y + 0.5, z});
        normal.insert(normal.end(), {0.0, 0.0, 1.0});
        area.push_back(1.0);
    }
    ShadowFaces data() const {
        return {center.data(), normal.data(), area.data(), corners.data(), 4, coord.data()};
    }
};

TEST(LoadFaceShadowing, FacesTurnedAwayOrBehindOthersAreHidden) {
    const struct {
        const char* what;
        std::vector<std::array<double, 3>> squares;
        std::array<double, 3> source;
        std::vector<std::int32_t> expected;
        double distance;
    } cases[] = {
        {"one face seen from its front", {{0, 0, 0}}, {0.5, 0.5, 5.0}, {1}, 5.0},
        {"one face seen from behind", {{0, 0, 0}}, {0.5, 0.5, -5.0}, {-1}, 1.0e20},
        {"the farther of two on the line", {{0, 0, 0}, {0, 0, -1}}, {0.5, 0.5, 5.0}, {1, -2}, 5.0},
        {"the farther listed first", {{0, 0, -1}, {0, 0, 0}}, {0.5, 0.5, 5.0}, {-1, 2}, 5.0},
        {"two side by side", {{0, 0, 0}, {3, 0, -1}}, {0.5, 0.5, 5.0}, {1, 2}, 5.0},
        {"a corner nearer than the face's size",
         {{0, 0, 0}, {0, 0, -1}},
         {0.0, 0.0, 0.5},
         {1, -2},
         std::sqrt(0.75)},
    };
    for (const auto& c : cases) {
        Squares s;
        for (const auto& p : c.squares)
            s.add(p[0], p[1], p[2]);
        std::vector<std::int32_t> faces;
        for (std::size_t k = 1; k <= c.squares.size(); ++k)
            faces.push_back(static_cast<std::int32_t>(k));
        double source[3] = {c.source[0], c.source[1], c.source[2]};
        double axis[3] = {0.0, 0.0, 0.0};
        double distance = 0.0;
        load_face_shadowing(s.data(), source, faces, distance, 0, source, axis, 0.0, 0.0);
        EXPECT_EQ(faces, c.expected) << c.what;
        EXPECT_NEAR(distance, c.distance, 1.0e-12 * c.distance) << c.what;
    }
}

// Mode 1: the source mirrored in a reflecting plane; a face below the plane is hidden.
TEST(LoadFaceShadowing, ReflectingPlaneMirrorsTheSource) {
    Squares s;
    s.add(0, 0, 1); // above the plane z = 0.5
    s.add(5, 0, 0); // below it
    std::vector<std::int32_t> faces = {1, 2};
    double source[3] = {0.5, 0.5, -3.0}; // its image lies at z = 4
    const double plane_point[3] = {0.0, 0.0, 0.5};
    double axis[3] = {0.0, 0.0, 1.0};
    double distance = 0.0;
    load_face_shadowing(s.data(), source, faces, distance, 1, plane_point, axis, 0.0, 0.0);
    EXPECT_EQ(faces, (std::vector<std::int32_t>{1, -2}));
    EXPECT_DOUBLE_EQ(source[2], 4.0);
    EXPECT_NEAR(distance, 3.0, 1.0e-12);
}

// The air-blast sensors that see a source over a unit square at z = 0: A above the square, B
// under it (the square blocks its line), C a finite-element sensor beside A, D off to the
// side at the height of the source.
TEST(LoadFaceShadowing, SensorsThatSeeTheSourceTakeItsSlot) {
    const double points[4][3] = {
        {0.5, 0.5, 3.0}, {0.5, 0.5, -1.0}, {0.5, 0.5, 3.0}, {3.5, 0.5, 5.0}};
    const std::int32_t kinds[4] = {kSensorAirBlast, kSensorAirBlast, kSensorElement,
                                   kSensorAirBlast};
    const struct {
        const char* what;
        SensorSlotUpdate update;
        std::int32_t mode; // 1: mirrored in the plane z = 4
        double a_before;   // A's distance in the slot before the call
        double a[2], d[2]; // distance and weight of A and D in the slot afterwards
    } cases[] = {
        {"seen from the source", {1, 0.0, 1.0, {0, 0, 0}}, 0, 0.0, {2.0, 1.0}, {3.0, 1.0}},
        // Weight 0.5 c + 0.5 of the factor; D lies square to the direction: not reached.
        {"with offset, factor and direction",
         {2, 0.5, 0.8, {0, 0, -2}},
         0,
         0.0,
         {2.5, 0.8},
         {0.0, 0.0}},
        {"a nearer slot is kept", {3, 0.0, 1.0, {0, 0, 0}}, 0, 1.5, {1.5, 0.0}, {3.0, 1.0}},
        {"a farther slot is replaced", {3, 0.0, 1.0, {0, 0, 0}}, 0, 2.5, {2.0, 1.0}, {3.0, 1.0}},
        {"beyond the twelfth slot nothing",
         {13, 0.0, 1.0, {0, 0, 0}},
         0,
         0.0,
         {0.0, 0.0},
         {0.0, 0.0}},
        // The image lies at z = 3; A is below the plane.
        {"mirrored", {4, 0.0, 1.0, {0, 0, 0}}, 1, 0.0, {0.0, 0.0}, {std::sqrt(13.0), 1.0}},
    };
    for (const auto& c : cases) {
        Squares sq;
        sq.add(0, 0, 0);
        std::vector<std::int32_t> idata(4 * kSensorIntWords, 0);
        std::vector<double> rdata(4 * kSensorRealWords, 0.0);
        for (int j = 0; j < 4; ++j) {
            idata[static_cast<std::size_t>(kSensorIntWords * j + 19)] = kinds[j];
            for (int k = 0; k < 3; ++k)
                rdata[static_cast<std::size_t>(kSensorRealWords * j + k)] = points[j][k];
        }
        const std::int64_t slot = std::min(c.update.slot, kAirBlastSlots);
        const auto word = [&](int j, std::int64_t w) -> double& {
            return rdata[static_cast<std::size_t>(kSensorRealWords * j + w - 1)];
        };
        word(0, kSlotDistance + slot) = c.a_before;
        std::vector<std::int32_t> faces = {1};
        double source[3] = {0.5, 0.5, 5.0};
        const double plane_point[3] = {0.0, 0.0, 4.0};
        double axis[3] = {0.0, 0.0, c.mode == 1 ? 1.0 : 0.0};
        double distance = 0.0;
        const ShadowSensors sensors{4, idata.data(), rdata.data()};
        load_face_shadowing(sq.data(), source, faces, distance, c.mode, plane_point, axis, 0.0, 0.0,
                            sensors, &c.update);
        EXPECT_NEAR(word(0, kSlotDistance + slot), c.a[0], 1e-12) << c.what;
        EXPECT_NEAR(word(0, kSlotWeight + slot), c.a[1], 1e-12) << c.what;
        EXPECT_NEAR(word(3, kSlotDistance + slot), c.d[0], 1e-12) << c.what;
        EXPECT_NEAR(word(3, kSlotWeight + slot), c.d[1], 1e-12) << c.what;
        EXPECT_EQ(word(1, kSlotDistance + slot), 0.0) << c.what;
        EXPECT_EQ(word(2, kSlotDistance + slot), 0.0) << c.what;
    }
}

// Looking down the z axis, a square across the x axis (azimuth 0 of the buckets) hides the one
// behind it, and the air-blast sensor behind both.
TEST(LoadFaceShadowing, FaceAcrossAzimuthZeroHidesWhatLiesBehind) {
    Squares sq;
    sq.add(2.0, -0.5, 0.0);
    sq.add(2.25, -0.5, -1.0);
    const std::int32_t idata[kSensorIntWords] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                 0, 0, 0, 0, 0, 0, 0, 0, 0, kSensorAirBlast};
    std::vector<double> rdata(kSensorRealWords, 0.0);
    rdata[0] = 2.8;
    rdata[2] = -2.0;
    std::vector<std::int32_t> faces = {1, 2};
    double source[3] = {0.0, 0.0, 10.0};
    double axis[3] = {0.0, 0.0, -1.0};
    double distance = 0.0;
    const SensorSlotUpdate update{1, 0.0, 1.0, {0, 0, 0}};
    load_face_shadowing(sq.data(), source, faces, distance, 0, source, axis, 0.0, 0.0,
                        {1, idata, rdata.data()}, &update);
    EXPECT_EQ(faces, (std::vector<std::int32_t>{1, -2}));
    EXPECT_EQ(rdata[kSlotDistance], 0.0);
}

} // namespace
