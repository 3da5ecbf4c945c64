// Path projections onto the faces of the element fixture: which face takes each point, the
// arc fractions, positions, tangents and normals along the projected path against a hand
// computation on the flat tops of the two bricks, the echo and the input errors.

#include "element_fixture.hpp"

#include "core/echo.hpp"
#include "core/io_units.hpp"
#include "core/text.hpp"
#include "model/entity_selection.hpp"
#include "model/paths.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace elementtest {
namespace {

using namespace tervane;

// Both bricks of the fixture (part 7): 2 x 1 x 3 side by side along x, their tops at z = 3.
class PathProjection : public ElementModel {
  protected:
    void SetUp() override {
        ElementModel::SetUp();
        build_faces({{1, 2}, {2, 2}});
        zeros(solid_family(1).fail, 1);
        zeros(solid_family(2).fail, 2);
    }
    static void command(std::int32_t keyword, const std::vector<std::int32_t>& ints,
                        const std::vector<double>& reals, const std::string& text) {
        db_append(ip_ikey, keyword, ints.data(), static_cast<std::int32_t>(ints.size()));
        if (!reals.empty())
            db_append(ip_rkey, keyword, reals.data(), static_cast<std::int32_t>(reals.size()));
        db_append(ip_ckey, keyword, text.data(), static_cast<std::int32_t>(text.size()));
        ++keyword_counts[static_cast<std::size_t>(keyword - 1)];
    }
    static void path(std::int32_t id, std::vector<double> points) {
        points.push_back(-1.0e20);
        command(kPathKeyword, {id, 0, -14378}, points, text::field("", 80) + "*");
    }
    static void projection(std::int32_t id, std::int32_t type, std::int32_t entity,
                           std::int32_t path_id, const std::string& title = "") {
        command(kPathProjectKeyword, {id, 0, type, entity, path_id}, {}, text::field(title, 80));
    }
    // Both passes with the arrays sized between them, as the model build runs them.
    static std::int32_t project() {
        paths_setup();
        const std::int64_t n = keyword_counts[kPathProjectKeyword - 1];
        db_resize(ip_path_proj_idata, 0, 100 * n);
        db_resize(ip_path_proj_rdata, 0, 100 * n);
        const std::int32_t points = path_projection_input(1);
        db_resize(ip_path_proj_ipoint, 0, 10 * std::int64_t{points});
        db_resize(ip_path_proj_rpoint, 0, 10 * std::int64_t{points});
        EXPECT_EQ(path_projection_input(2), points);
        return points;
    }
    static std::vector<double> at_fraction(std::int32_t id, double b, std::int32_t first) {
        std::vector<double> v;
        for (std::int32_t c = first; c < first + 3; ++c)
            v.push_back(path_projection_value(id, b, c));
        return v;
    }
    static void expect_near(const std::vector<double>& got, const std::vector<double>& want,
                            const std::string& what) {
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(got[i], want[i], 1e-9) << what << " component " << i;
    }
};

// The path runs 0.05 above the tops: A (0.5, 0.2) to B (1.5, 0.2) to C (1.5, 0.7) over brick 1,
// then to D (3, 0.7) over brick 2; lengths 1, 0.5 and 1.5, so the fractions are 0, 1/3, 1/2, 1.
TEST_F(PathProjection, ValuesAlongTheProjectedPathOnFlatFaces) {
    path(5, {0.5, 0.2, 3.05, 1.5, 0.2, 3.05, 1.5, 0.7, 3.05, 3.0, 0.7, 3.05});
    projection(8, entity_part, 7, 5);
    ASSERT_EQ(project(), 4);
    EXPECT_EQ(at(ip_path_proj_idata, 1), 8);
    EXPECT_EQ(at(ip_path_proj_idata, 2), 1);
    EXPECT_EQ(at(ip_path_proj_idata, 3), 4);
    EXPECT_DOUBLE_EQ(at(ip_path_proj_rdata, 1), 3.0);
    const double fractions[4] = {0.0, 1.0 / 3.0, 0.5, 1.0};
    for (std::int32_t k = 1; k <= 4; ++k)
        EXPECT_NEAR(at(ip_path_proj_rpoint, 10 * (k - 1) + 7), fractions[k - 1], 1e-15) << k;
    // Points 1 to 3 lie on brick 1's top, point 4 on brick 2's.
    const std::int32_t top1 = at(ip_path_proj_ipoint, 1);
    EXPECT_NE(top1, 0);
    EXPECT_EQ(at(ip_path_proj_ipoint, 11), top1);
    EXPECT_EQ(at(ip_path_proj_ipoint, 21), top1);
    EXPECT_NE(at(ip_path_proj_ipoint, 31), top1);
    EXPECT_NE(at(ip_path_proj_ipoint, 31), 0);

    expect_near(at_fraction(8, 0.0, 1), {0.5, 0.2, 3.0}, "position at 0");
    expect_near(at_fraction(8, 1.0 / 6.0, 1), {1.0, 0.2, 3.0}, "position at 1/6");
    expect_near(at_fraction(8, 1.0 / 6.0, 4), {1.0, 0.0, 0.0}, "tangent at 1/6");
    expect_near(at_fraction(8, 0.4, 1), {1.5, 0.2 + 0.5 * 0.4, 3.0}, "position at 0.4");
    expect_near(at_fraction(8, 0.4, 4), {0.0, 1.0, 0.0}, "tangent at 0.4");
    expect_near(at_fraction(8, 0.75, 1), {2.25, 0.7, 3.0}, "position at 0.75");
    expect_near(at_fraction(8, 0.75, 4), {1.0, 0.0, 0.0}, "tangent at 0.75");
    expect_near(at_fraction(8, 0.75, 7), {0.0, 0.0, 1.0}, "normal at 0.75");
    expect_near(at_fraction(8, 1.0, 1), {3.0, 0.7, 3.0}, "position at 1");

    // The values follow the current coordinates: brick 2's top lifted by 1 (nodes 6 and 7 are
    // brick 1's too, whose top tilts) carries C to z = 3.75 and D to 4.
    for (std::int32_t n : {6, 7, 11, 12})
        at(ip_node_coord, 3 * n) += 1.0;
    expect_near(at_fraction(8, 0.75, 1), {2.25, 0.7, 3.875}, "moved position");

    for (std::int32_t c : {0, 10})
        EXPECT_EQ(path_projection_value(8, 0.5, c), 0.0) << c;
    EXPECT_EQ(path_projection_value(8, 1.0 + 1e-9, 1), 0.0);
    EXPECT_EQ(path_projection_value(9, 0.5, 1), 0.0);
}

// A point over the edge between the bricks, a little on brick 2's side, lies 0.05 outside
// brick 1's top in natural coordinates and inside brick 2's: brick 2 scores lower.
TEST_F(PathProjection, TheLowerScoreWins) {
    path(5, {1.0, 0.5, 3.05, 2.05, 0.5, 3.05});
    projection(1, entity_part, 7, 5);
    ASSERT_EQ(project(), 2);
    const std::int32_t first = at(ip_path_proj_ipoint, 1), second = at(ip_path_proj_ipoint, 11);
    EXPECT_NE(first, second);
    // Brick 2's top holds nodes 6, 11, 12, 7.
    std::int32_t corners[4];
    for (int j = 0; j < 4; ++j)
        corners[j] = at(ip_face_1, 6 * (second - 1) + j + 1);
    EXPECT_NE(std::find(corners, corners + 4, 11), corners + 4);
    EXPECT_NEAR(path_projection_value(1, 1.0, 1), 2.05, 1e-9);
}

TEST_F(PathProjection, EchoNamesEntityAndPathLength) {
    path(5, {0.5, 0.2, 3.05, 1.5, 0.2, 3.05});
    projection(3, entity_part, 7, 5, "top line");
    tervane::testing::TempDir dir;
    echo_enabled = 1;
    echo_muted = 0;
    ASSERT_TRUE(io::unit_open(kEchoUnit, dir.str() + "/tervane.info", io::OpenMode::Replace));
    project();
    io::unit_close(kEchoUnit);
    const std::string echo = tervane::testing::slurp(dir.str() + "/tervane.info");
    const std::size_t at = echo.find("[ PATH PROJECTION ]");
    ASSERT_NE(at, std::string::npos) << echo;
    EXPECT_EQ(echo.substr(at), "[ PATH PROJECTION ]\n"
                               "\n"
                               "  PROJECTION ID               3\n"
                               "  TITLE                       top line\n"
                               "  Entity type                 Part\n"
                               "  Entity ID                   7\n"
                               "  Path ID                     5\n"
                               "  Path length                 1.0\n"
                               "\n");
}

using PathProjectionDeath = PathProjection;

TEST_F(PathProjectionDeath, InputErrorsStopTheRun) {
    const struct {
        std::int32_t type, entity, path;
        std::vector<double> points;
        const char* message;
    } cases[] = {
        {entity_part, 7, 6, {0.5, 0.2, 3.05}, "Invalid path ID"},
        {entity_part, 70, 5, {0.5, 0.2, 3.05}, "Invalid entity ID"},
        {entity_node_set, 4, 5, {0.5, 0.2, 3.05}, "Invalid entity ID"},
        // The second point lies far above the tops: no face takes it.
        {entity_part,
         7,
         5,
         {0.5, 0.2, 3.05, 0.5, 0.2, 30.0},
         "Projected point outside surface \\(2\\)"},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                pooltest::stdout_to_stderr();
                path(5, c.points);
                projection(1, c.type, c.entity, c.path);
                project();
            },
            ::testing::ExitedWithCode(1), c.message);
    }
}

} // namespace
} // namespace elementtest
