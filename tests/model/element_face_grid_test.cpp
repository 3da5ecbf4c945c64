#include "model/face_bucket_grid.hpp"

#include "element_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace elementtest {
namespace {

// Faces straight into the face tables: corner nodes only, no higher-order nodes.
void set_faces(const std::vector<std::array<std::int32_t, 4>>& corners) {
    std::vector<std::int32_t> f1, f4;
    for (const auto& c : corners) {
        f1.insert(f1.end(), {c[0], c[1], c[2], c[3], c[3] == 0 ? 1 : 2, 0});
        f4.push_back(1);
    }
    f4.push_back(1);
    fill(ip_face_1, f1);
    fill(ip_face_4, f4);
    zeros(ip_face_5, 1);
    face_total = static_cast<std::int32_t>(corners.size());
}

struct Grid {
    std::vector<std::int32_t> starts, entries;
    std::int32_t dims[3] = {};
    double box[6] = {};
    std::vector<std::int32_t> cell(std::int32_t c) const {
        return {entries.begin() + starts[static_cast<std::size_t>(c - 1)] - 1,
                entries.begin() + starts[static_cast<std::size_t>(c)] - 1};
    }
};

Grid grid_of(const std::vector<std::int32_t>& faces, const std::vector<double>& coords) {
    const std::int32_t n = static_cast<std::int32_t>(faces.size());
    Grid g;
    g.starts.assign(static_cast<std::size_t>(n) + 1, -1);
    g.entries.assign(static_cast<std::size_t>(40 * n + 1), 0);
    face_bucket_grid_build(faces.data(), n, 40, g.starts.data(), g.entries.data(), g.dims, g.box,
                           coords.data());
    return g;
}

class FaceGrid : public ElementModel {};

TEST_F(FaceGrid, SingleFaceGivesOneCell) {
    build_faces({{1, 2}});
    const Grid g = grid_of({3}, std::vector<double>(ptr(ip_node_coord), ptr(ip_node_coord) + 45));
    EXPECT_EQ(g.dims[0] * g.dims[1] * g.dims[2], 1);
    EXPECT_EQ(g.starts[0], 1);
    EXPECT_EQ(g.starts[1], 2);
    EXPECT_EQ(g.entries[0], 3);
    // Face 3 is y = 0, x 0..2, z 0..3: the box is widened by 0.003 on every side.
    EXPECT_NEAR(g.box[0], -0.003, 1e-12);
    EXPECT_NEAR(g.box[1], -0.003, 1e-12);
    EXPECT_NEAR(g.box[4], 0.003, 1e-12);
    EXPECT_NEAR(g.box[5], 3.003, 1e-12);
}

TEST_F(FaceGrid, ThinLayerGivesAPlaneGridWithNeighboursInTwoCells) {
    // Sixteen unit squares in the plane z = 0, nodes (i, j) at index 5 j + i + 1.
    std::vector<double> coords;
    for (int j = 0; j <= 4; ++j)
        for (int i = 0; i <= 4; ++i)
            coords.insert(coords.end(), {double(i), double(j), 0.0});
    std::vector<std::array<std::int32_t, 4>> corners;
    std::vector<std::int32_t> faces;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            const std::int32_t a = 5 * j + i + 1;
            corners.push_back({a, a + 1, a + 6, a + 5});
            faces.push_back(static_cast<std::int32_t>(corners.size()));
        }
    set_faces(corners);
    const Grid g = grid_of(faces, coords);
    EXPECT_EQ(g.dims[0], 4);
    EXPECT_EQ(g.dims[1], 4);
    EXPECT_EQ(g.dims[2], 1);
    const std::int32_t total = g.starts[16] - 1;
    EXPECT_LT(total, 40 * 16);
    // The box starts 0.004 below the faces and a cell is 1.002 wide, so a widened square
    // covers two cells per axis: x cells 1-2, 2-3, 2-3, 3-4 for columns 0 to 3.
    EXPECT_EQ(total, 64);
    EXPECT_EQ(g.cell(1), (std::vector<std::int32_t>{1}));
    EXPECT_EQ(g.cell(2), (std::vector<std::int32_t>{3, 2, 1})); // later faces first
    EXPECT_EQ(g.cell(16), (std::vector<std::int32_t>{16}));
    for (std::int32_t f = 1; f <= 16; ++f) {
        // The cell of the square's centre lists it.
        const std::int32_t i = (f - 1) % 4, j = (f - 1) / 4;
        const std::int32_t cx = static_cast<std::int32_t>((i + 0.504) / 1.002) + 1;
        const std::int32_t cy = static_cast<std::int32_t>((j + 0.504) / 1.002) + 1;
        const auto list = g.cell(cx + 4 * (cy - 1));
        EXPECT_NE(std::find(list.begin(), list.end(), f), list.end()) << f;
    }
}

TEST_F(FaceGrid, PointLikeFacesShareOneCell) {
    const std::vector<double> coords = {1, 2, 3, 1, 2, 3, 1, 2, 3};
    set_faces({{1, 2, 3, 0}, {1, 2, 3, 0}, {3, 2, 1, 0}});
    const Grid g = grid_of({1, 2, 3}, coords);
    EXPECT_EQ(g.dims[0] * g.dims[1] * g.dims[2], 1);
    EXPECT_EQ(g.cell(1), (std::vector<std::int32_t>{3, 2, 1}));
    EXPECT_EQ(g.box[0], 1.0);
    EXPECT_EQ(g.box[5], 3.0);
}

TEST_F(FaceGrid, LargeFacesLowerTheCellCountUntilTheEntriesFit) {
    // Twenty faces spanning the whole box fill every cell; with a capacity factor of 2 the
    // grid shrinks until fewer than 40 entries remain.
    std::vector<double> coords = {0, 0, 0, 10, 0, 0, 10, 10, 10, 0, 10, 10};
    set_faces(std::vector<std::array<std::int32_t, 4>>(20, {1, 2, 3, 4}));
    std::vector<std::int32_t> faces(20);
    for (std::int32_t k = 0; k < 20; ++k)
        faces[static_cast<std::size_t>(k)] = k + 1;
    std::vector<std::int32_t> starts(21), entries(41);
    std::int32_t dims[3];
    double box[6];
    face_bucket_grid_build(faces.data(), 20, 2, starts.data(), entries.data(), dims, box,
                           coords.data());
    const std::int32_t cells = dims[0] * dims[1] * dims[2];
    EXPECT_EQ(cells, 1);
    EXPECT_EQ(starts[1] - 1, 20);
    EXPECT_EQ(entries[0], 20);
}

} // namespace
} // namespace elementtest
