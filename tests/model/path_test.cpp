// Paths: input and echo, positions along a path and nearest points per path and per piece.

#include "curve_fixture.hpp"

#include "core/include_transforms.hpp"
#include "model/id_maps.hpp"
#include "model/paths.hpp"

#include <gtest/gtest.h>

using namespace tervane;

namespace {

// A triple that starts with this value splits the path into separate pieces; the two zeros after
// it only fill the triple.
constexpr double kSplit = 1.0e20;

class Path : public modeltest::CurveFixture {
  protected:
    // Queues the command without evaluating it; paths_setup does that later. The points come by
    // value because the end marker is appended to them here.
    void path(std::int32_t id, std::vector<double> points, std::int32_t include = 0) {
        points.push_back(-1.0e20);
        command(kPathKeyword, {id, include, -14378}, points, field("", 80) + "*");
    }
    // The -1 start values expose an output that path_position leaves untouched, which matters for
    // the unknown path, where zeros are expected.
    static std::vector<double> position(std::int32_t id, double s, std::int32_t mode) {
        double p[3] = {-1, -1, -1};
        path_position(id, s, mode, p);
        return {p[0], p[1], p[2]};
    }
};

TEST_F(Path, InputEchoesThePointsAndSplitMarkers) {
    path(4, {0, 0, 0, 1, 0, 0, 1, 1, 0});
    path(9, {0, 0, 0, 1, 0, 0, kSplit, 0, 0, 5, 5, 5, 5, 5, 6.5});
    echo_open();
    paths_setup();
    EXPECT_EQ(echo_text(), "[ PATHS ]\n"
                           "\n"
                           "  PATH ID                     4\n"
                           "  Number of coordinates       3\n"
                           "\n"
                           "  0.0000E+00  0.0000E+00  0.0000E+00\n"
                           "  1.0000E+00  0.0000E+00  0.0000E+00\n"
                           "  1.0000E+00  1.0000E+00  0.0000E+00\n"
                           "\n"
                           "  PATH ID                     9\n"
                           "  Number of coordinates       5\n"
                           "\n"
                           "  0.0000E+00  0.0000E+00  0.0000E+00\n"
                           "  1.0000E+00  0.0000E+00  0.0000E+00\n"
                           "  ------------- SPLIT --------------\n"
                           "  5.0000E+00  5.0000E+00  5.0000E+00\n"
                           "  5.0000E+00  5.0000E+00  6.5000E+00\n"
                           "\n");
    EXPECT_EQ(path_u2i(9), 2);
    // The paths share one point table: path 4 takes points 1 to 3, so path 9 runs from 4 to 8, its
    // split marker included.
    EXPECT_EQ(at(ip_lc3d_idat, 12), 4);
    EXPECT_EQ(at(ip_lc3d_idat, 13), 8);
    // Lengths accumulate along a path, 1 + 1 = 2 at point 3, and restart from 0 at the next path's
    // first point.
    EXPECT_DOUBLE_EQ(at(ip_lc3d_length, 3), 2.0);
    EXPECT_DOUBLE_EQ(at(ip_lc3d_length, 4), 0.0);
}

// In mode 0 s is a length, in mode 1 a fraction of the total: path 4 is 2 long, so 0.5 in mode 1
// is its corner at length 1. s = 3 runs 1 past the end, to (1, 2, 0). A path of one point returns
// that point, and the undefined path 6 gives zeros.
TEST_F(Path, PositionAlongThePathExtendsTheEndSegments) {
    path(4, {0, 0, 0, 1, 0, 0, 1, 1, 0});
    path(5, {2, 3, 4});
    paths_setup();
    struct Case {
        std::int32_t id;
        double s;
        std::int32_t mode;
        std::vector<double> expected;
    } cases[] = {
        {4, 1.5, 0, {1, 0.5, 0}}, {4, 0.5, 1, {1, 0, 0}}, {4, -1.0, 0, {-1, 0, 0}},
        {4, 3.0, 0, {1, 2, 0}},   {4, 1.0, 0, {1, 0, 0}}, {5, 7.0, 0, {2, 3, 4}},
        {6, 1.0, 0, {0, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(position(c.id, c.s, c.mode), c.expected) << c.id << " s = " << c.s;
}

TEST_F(Path, NearestPointsOfTheWholePathAndOfEachPiece) {
    path(1, {0, 0, 0, 2, 0, 0, kSplit, 0, 0, 10, 0, 0, 10, 4, 0});
    paths_setup();
    const double q[3] = {1, 1, 0};
    double foot[3] = {}, d = 0.0;
    path_nearest_point(q, 1, foot, d);
    EXPECT_DOUBLE_EQ(d, 1.0);
    EXPECT_EQ(std::vector<double>(foot, foot + 3), (std::vector<double>{1, 0, 0}));

    // Unlike path_position, the nearest point stops at the end of the path: (2, 3) away from (10,
    // 4, 0) gives sqrt(4 + 9).
    const double beyond[3] = {12, 7, 0}; // past the end of the last segment
    path_nearest_point(beyond, 1, foot, d);
    EXPECT_DOUBLE_EQ(d, std::sqrt(13.0));
    EXPECT_EQ(std::vector<double>(foot, foot + 3), (std::vector<double>{10, 4, 0}));

    double distances[4], directions[12], feet[12];
    // The gap between the pieces is not bridged, or the foot would be (6, 0, 0) at distance 1.
    // Each piece reports its own foot and the unit direction of its segment.
    const double r[3] = {6, 1, 0};
    ASSERT_EQ(path_nearest_points(r, 1, distances, directions, feet, 4), 2);
    EXPECT_DOUBLE_EQ(distances[0], std::sqrt(17.0));
    EXPECT_EQ(std::vector<double>(feet, feet + 3), (std::vector<double>{2, 0, 0}));
    EXPECT_EQ(std::vector<double>(directions, directions + 3), (std::vector<double>{1, 0, 0}));
    EXPECT_DOUBLE_EQ(distances[1], 4.0);
    EXPECT_EQ(std::vector<double>(feet + 3, feet + 6), (std::vector<double>{10, 1, 0}));
    EXPECT_EQ(std::vector<double>(directions + 3, directions + 6), (std::vector<double>{0, 1, 0}));
    // The last argument caps the number of pieces written, so two pieces yield one result here.
    EXPECT_EQ(path_nearest_points(r, 1, distances, directions, feet, 1), 1);
}

TEST_F(Path, PointsOfAnIncludedFileAreTransformed) {
    IncludeRecord shifted = include_record_identity();
    shifted.reals[0] = 10.0; // x0 = (10, 0, 0), A = 2 I
    for (int i : {3, 7, 11})
        shifted.reals[static_cast<std::size_t>(i)] = 2.0;
    const std::int32_t include = include_record_append(shifted);
    path(2, {0, 0, 0, 1, 0, 0}, include);
    paths_setup();
    // Scaling comes before the shift: 10 + 2 * 1 = 12, not 2 * (10 + 1) = 22. The stored length is
    // also that of the transformed points.
    EXPECT_EQ(position(2, 1.0, 1), (std::vector<double>{12, 0, 0}));
    EXPECT_DOUBLE_EQ(at(ip_lc3d_length, 2), 2.0);
    include_records_clear();
}

TEST_F(Path, InputErrorsStopTheRun) {
    // Queueing a duplicate ID is accepted; the check sits in paths_setup, so only that call needs
    // to run in the death test.
    path(3, {0, 0, 0, 1, 0, 0});
    path(3, {0, 0, 0, 1, 0, 0});
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            paths_setup();
        },
        ::testing::ExitedWithCode(1), "Multiply defined curve/function ID \\(3\\)");
}

} // namespace
