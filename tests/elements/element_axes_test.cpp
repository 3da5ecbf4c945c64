// Element axes of bricks, a tetrahedron and a wedge, and the line-triangle test.
#include "elements/element_axes.hpp"

#include "model/element_fixture.hpp"
#include "model/node_tables.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace elementtest {
namespace {

// The fixture's model with its face tables, their centres taken from the corners, and a
// linear pentahedron on nodes 1 2 3 4 5 8 (a wedge of the first hexahedron).
class ElementAxes : public ElementModel {
  protected:
    void SetUp() override {
        ElementModel::SetUp();
        element_counts.solid[6] = 1;
        fill(solid_family(7).node, {1, 2, 3, 4, 5, 8});
        fill(solid_family(7).pid, {1});
    }
    void faces_and_centres(const std::vector<std::pair<int, int>>& elements) {
        build_faces(elements);
        zeros(ip_face_center, 3 * std::int64_t{face_total});
        for (std::int32_t f = 1; f <= face_total; ++f) {
            const std::int32_t* rec = ptr(ip_face_1) + 6 * (f - 1);
            const int corners = rec[3] != 0 ? 4 : 3;
            for (int k = 0; k < 3; ++k) {
                double sum = 0.0;
                for (int j = 0; j < corners; ++j)
                    sum += at(ip_node_coord, 3 * std::int64_t{rec[j] - 1} + k + 1);
                at(ip_face_center, 3 * std::int64_t{f - 1} + k + 1) = sum / corners;
            }
        }
    }
    void point_volumes(std::int32_t t, std::int32_t points, double each) {
        db_resize(solid_family(t).volume, 0, points);
        for (std::int32_t q = 1; q <= points; ++q)
            at(solid_family(t).volume, q) = each;
    }
    void box(double lx, double ly, double lz) {
        for (int n = 0; n < 8; ++n) {
            double* c = ptr(ip_node_coord) + 3 * n;
            c[0] = kHexSign[n][0] > 0 ? lx : 0.0;
            c[1] = kHexSign[n][1] > 0 ? ly : 0.0;
            c[2] = kHexSign[n][2] > 0 ? lz : 0.0;
        }
    }
    static void expect_axes(const double* axes, const double (&want)[9], const char* what) {
        for (int k = 0; k < 9; ++k)
            EXPECT_NEAR(axes[k], want[k], 1e-12) << what << ' ' << k;
    }
};

TEST_F(ElementAxes, BricksLongestFirstInARightHandedFrame) {
    const struct {
        const char* name;
        double lx, ly, lz;
        std::int32_t type; // 4 reads hexahedron 1's faces with the quadratic factor
        double axes[9];
    } cases[] = {
        // Equal lengths: longest x, shortest the first other (y), middle z.
        {"unit cube", 1, 1, 1, 2, {3, 0, 0, 0, 0, 3, 0, -3, 0}},
        {"2 x 1 x 3", 2, 1, 3, 2, {0, 0, 9, 6, 0, 0, 0, 3, 0}},
        {"2 x 1 x 0.5, factor 1.5", 2, 1, 0.5, 4, {3, 0, 0, 0, 1.5, 0, 0, 0, 0.75}},
    };
    for (const auto& c : cases) {
        box(c.lx, c.ly, c.lz);
        faces_and_centres({{1, 2}});
        if (c.type == 4) {
            element_counts.solid[3] = 1;
            fill(solid_family(4).face, {1, 2, 3, 4, 5, 6});
        }
        double axes[9];
        element_axes(1, c.type, axes);
        expect_axes(axes, c.axes, c.name);
    }
}

// What the regularised damage reads: the axes of a 2 x 2 x 1 brick over its thickness measure;
// without a measure the axes given are kept.
TEST_F(ElementAxes, PerThicknessMeasure) {
    box(2, 2, 1);
    faces_and_centres({{1, 2}});
    db_resize(solid_family(2).thick, 0, 1);
    element_thick_set(1, 2, 0.5f);
    double thickness = -1.0, axes[9];
    element_axes_per_thickness(1, 2, thickness, axes);
    EXPECT_EQ(thickness, 0.5);
    const double want[9] = {12, 0, 0, 0, 12, 0, 0, 0, 6};
    expect_axes(axes, want, "brick over 0.5");
    element_thick_set(1, 2, 0.0f);
    const double kept[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::copy(kept, kept + 9, axes);
    element_axes_per_thickness(1, 2, thickness, axes);
    EXPECT_EQ(thickness, 0.0);
    expect_axes(axes, kept, "no measure");
}

TEST_F(ElementAxes, TetrahedronIsTheRegularOneOfItsVolume) {
    const double edge = 2.0;
    point_volumes(1, 1, edge * edge * edge / (6.0 * std::sqrt(2.0)));
    double axes[9];
    element_axes_compute(1, 1, axes, nullptr);
    const double want[9] = {edge, 0, 0, 0, edge, 0, 0, 0, edge};
    expect_axes(axes, want, "tetrahedron");
}

TEST_F(ElementAxes, WedgeAlongItsTrianglesAndAcrossByItsMeanSection) {
    faces_and_centres({{1, 7}});
    point_volumes(7, 6, 0.5); // the wedge holds 3: half of 2 x 3, one deep
    double axes[9];
    element_axes(1, 7, axes);
    const double side = std::sqrt(2.0 / std::sqrt(3.0) * 3.0);
    const double want[9] = {0, 1, 0, side, 0, 0, 0, 0, -side};
    expect_axes(axes, want, "wedge");
}

TEST(TriangleLineHit, MarginsParallelLinesAndTheStickyFlag) {
    // Triangle in z = 0 with A at the origin; its height over BC is 1 / sqrt(2).
    const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {0, 1, 0};
    const double down[3] = {0, 0, -1};
    const double h = 1.0 / std::sqrt(2.0);
    const double u = std::sqrt(0.5); // unit normal of BC pointing away from A: (u, u)
    const struct {
        const char* name;
        double p[3];
        std::int32_t hit;
        double beta[3];
    } cases[] = {
        {"through corner A", {0, 0, 5}, 1, {1, 0, 0}},
        {"through the middle", {0.25, 0.25, -2}, 1, {0.5, 0.25, 0.25}},
        {"0.5 % beyond BC",
         {0.5 + 0.005 * h * u, 0.5 + 0.005 * h * u, 1},
         1,
         {-0.005, 0.5025, 0.5025}},
        {"2 % beyond BC", {0.5 + 0.02 * h * u, 0.5 + 0.02 * h * u, 1}, 0, {-0.02, 0.51, 0.51}},
    };
    for (const auto& k : cases) {
        std::int32_t hit = 0;
        double beta[3] = {9, 9, 9};
        triangle_line_hit(a, b, c, k.p, down, hit, beta);
        EXPECT_EQ(hit, k.hit) << k.name;
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(beta[j], k.beta[j], 1e-12) << k.name << ' ' << j;
    }
    // A miss never clears a hit already found.
    std::int32_t hit = 1;
    double beta[3];
    const double far[3] = {5, 5, 1};
    triangle_line_hit(a, b, c, far, down, hit, beta);
    EXPECT_EQ(hit, 1);
    // A line in the triangle's plane leaves flag and coordinates alone.
    hit = 0;
    double untouched[3] = {7, 7, 7};
    const double along_x[3] = {1, 0, 0}, in_plane[3] = {-1, 0.2, 0};
    triangle_line_hit(a, b, c, in_plane, along_x, hit, untouched);
    EXPECT_EQ(hit, 0);
    EXPECT_EQ(untouched[0], 7.0);
    EXPECT_EQ(untouched[2], 7.0);
}

} // namespace
} // namespace elementtest
