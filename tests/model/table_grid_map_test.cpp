// Grid maps: set-up from the command data, multilinear interpolation with extrapolation from
// the edge cells, and the cell look-up of the damage maps.

#include "curve_fixture.hpp"

#include "model/grid_maps.hpp"

#include <gtest/gtest.h>

using namespace tervane;

namespace {

class GridMap : public modeltest::CurveFixture {
  protected:
    void map(std::int32_t id, std::int32_t nx, std::int32_t ny, std::int32_t nz,
             std::vector<double> values) {
        values.push_back(-1.0e20);
        command(kMapKeyword, {id, nx, ny, nz, -14378}, values, field("", 160) + "*");
    }
    static double at_point(double id, double u, double v, double w, std::int32_t mode) {
        double value = -99.0;
        map_value(id, u, v, w, mode, value);
        return value;
    }
};

TEST_F(GridMap, InterpolatesTwoAndThreeDimensionalMaps) {
    // 3 x 2 nodes, value = i + 10 j (i, j from 1); nz of 0 makes it two-dimensional. Padding
    // between the last value and the separator is skipped.
    map(1, 3, 2, 0, {11, 12, 13, 21, 22, 23, 0, 0});
    // 2 x 2 x 2 nodes, value = i + 10 j + 100 k.
    map(2, 2, 2, 2, {111, 112, 121, 122, 211, 212, 221, 222});
    // A map with nx = 0 has no values; the map after it still reads its own.
    map(3, 0, 2, 1, {5, 5});
    map(4, 2, 1, 1, {1, 3});
    maps_setup();
    ASSERT_EQ(map_count, 4);
    struct Case {
        double id, u, v, w;
        int mode;
        double expected;
    } cases[] = {
        {1, 0.0, 0.0, 0.0, 1, 11.0},  {1, 0.5, 0.0, 0.0, 1, 12.0},  {1, 0.25, 0.5, 0.0, 1, 16.5},
        {1, 1.0, 1.0, 0.0, 1, 23.0}, // last node, weight 0 below
        {1, 1.5, 0.0, 0.0, 1, 14.0}, // extrapolated from the last cell
        {1, -0.5, 0.0, 0.0, 1, 10.0}, {2, 0.5, 0.5, 0.5, 1, 166.5}, {2, 1.0, 0.0, 1.0, 1, 212.0},
        {4, 0.5, 0.7, 0.3, 1, 2.0},   {1, 1.0, 0.0, 0.0, 0, 13.0}, // cells: the last one at u = 1
        {1, -0.2, 0.0, 0.0, 0, 11.0}, {1, 0.4, 0.6, 0.0, 0, 22.0},  {2, 0.9, 0.1, 0.6, 0, 212.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(at_point(c.id, c.u, c.v, c.w, c.mode), c.expected)
            << c.id << " (" << c.u << ", " << c.v << ", " << c.w << ") mode " << c.mode;
    EXPECT_EQ(at_point(3, 0.5, 0.5, 0.0, 1), -99.0); // no values: left as it was
    EXPECT_EQ(at_point(9, 0.5, 0.5, 0.0, 1), -99.0); // no such map
    EXPECT_DOUBLE_EQ(value("map(1,0.25,0.5,0)"), 16.5);
}

TEST_F(GridMap, TheLastMapWithAnIdAnswers) {
    map(5, 2, 2, 1, {1, 1, 1, 1});
    map(5, 2, 2, 1, {2, 2, 2, 2});
    maps_setup();
    EXPECT_EQ(at_point(5.2, 0.5, 0.5, 0.0, 1), 2.0);
}

} // namespace
