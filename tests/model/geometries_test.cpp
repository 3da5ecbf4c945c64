// Geometries on small meshes: the shape records handed out, composites, node marks, part
// geometries with their grids, the per-cycle reset and logical node expressions.

#include "geometry_fixture.hpp"
#include "part_set_fixture.hpp"

#include "model/entity_selection.hpp"
#include "model/geometry_grids.hpp"
#include "model/logical_nodes.hpp"
#include "model/solid_families.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tervane;
using V = std::vector<std::int32_t>;

class Geometries : public meshtest::GeometryModel {
  protected:
    // n x n x n nodes at unit spacing and (n - 1)^3 unit hexahedra; the element with low
    // corner (i, j, k) belongs to part index part_of(i, j, k).
    template <class F> void block(std::int32_t n, F part_of, std::int32_t part_count) {
        grid(n);
        V pids;
        for (std::int32_t k = 0; k + 1 < n; ++k)
            for (std::int32_t j = 0; j + 1 < n; ++j)
                for (std::int32_t i = 0; i + 1 < n; ++i) {
                    element(kHexLinear, grid_cube(n, i, j, k));
                    pids.push_back(part_of(i, j, k));
                }
        V ids;
        for (std::int32_t p = 1; p <= part_count; ++p)
            ids.push_back(p);
        parts(ids);
        load();
        element_parts(kHexLinear, pids);
        faces();
    }
    static bool at_point(std::int32_t id, double x, double y, double z) {
        return inside(id, {x, y, z});
    }
};

TEST_F(Geometries, BoxRecordsAreSortedAndZeroAxesOpen) {
    block(
        3, [](auto...) { return 1; }, 1);
    geometry(1, geo_kind::box, {0, 0, 1, 0, 0, 5});
    geometry(2, geo_kind::box, {2, 2, 2, 2, 3, 4});
    geometry(3, geo_kind::box, {1, 2, 3, -1, -2, -3});
    geometry(4, geo_kind::box, {-1, -2, -3, 1, 2, 3});
    std::int32_t kind = 0;
    const GeometryShape open = fetch(1, kind);
    EXPECT_EQ(kind, geo_kind::box);
    for (std::size_t a : {0u, 1u}) {
        EXPECT_EQ(open[a], -1.0e20);
        EXPECT_EQ(open[a + 3], 1.0e20);
    }
    EXPECT_EQ(open[2], 1.0);
    EXPECT_EQ(open[5], 5.0);
    const GeometryShape flat = fetch(2, kind);
    EXPECT_EQ(flat[0], 2.0);
    EXPECT_EQ(flat[3], 2.0);
    EXPECT_EQ(fetch(3, kind), fetch(4, kind));
    EXPECT_EQ(fetch(3, kind)[0], -1.0);
    EXPECT_TRUE(at_point(1, 1.0e15, -3.0e12, 2.0));
    EXPECT_FALSE(at_point(1, 0.0, 0.0, 5.5));
}

TEST_F(Geometries, PlaneToleranceDefaultsToTheNodeBox) {
    block(
        3, [](auto...) { return 1; }, 1); // node box 2 x 2 x 2
    geometry(1, geo_kind::plane, {0, 0, 0, 0, 1, 0});
    geometry(2, geo_kind::plane, {0, 0, 0, 0, 1, 0, 0.25});
    std::int32_t kind = 0;
    EXPECT_DOUBLE_EQ(fetch(1, kind)[6], 2.0e-6);
    EXPECT_EQ(kind, geo_kind::plane);
    EXPECT_EQ(fetch(2, kind)[6], 0.25);
}

TEST_F(Geometries, UnknownAndDuplicateIds) {
    block(
        2, [](auto...) { return 1; }, 1);
    geometry(1, geo_kind::sphere, {0, 0, 0, 1});
    geometry(2, geo_kind::sphere, {0, 0, 0, 2});
    std::int32_t id = 9, kind = 3;
    GeometryShape s;
    s.fill(5.0);
    geometry_fetch(id, kind, s, 0);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(s, GeometryShape{});
    EXPECT_EQ(geometry_transform_id(9), 0);
    std::int32_t first = 5, last = 5;
    geometry_face_range(9, first, last);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 0);

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            std::int32_t missing = 9;
            std::int32_t k = 0;
            GeometryShape r{};
            geometry_fetch(missing, k, r, 193);
        },
        ::testing::ExitedWithCode(1), "Invalid geometry ID \\(9\\)");
    geometry(1, geo_kind::box, {0, 0, 0, 1, 1, 1});
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            std::int32_t twice = 1;
            std::int32_t k = 0;
            GeometryShape r{};
            geometry_fetch(twice, k, r, 0);
        },
        ::testing::ExitedWithCode(1), "Multiply defined geometry ID");
}

// Composites act in member order and stop at the first empty entry, while node marks use
// every nonzero entry.
TEST_F(Geometries, CompositesInMemberOrder) {
    block(
        4, [](auto...) { return 1; }, 1); // nodes at 0..3 on every axis
    geometry(1, geo_kind::box, {-0.5, -0.5, -0.5, 1.5, 3.5, 3.5});
    geometry(2, geo_kind::box, {0.5, -0.5, -0.5, 2.5, 3.5, 3.5});
    geometry(10, geo_kind::composite, {1, -2});
    geometry(11, geo_kind::composite, {-2, 1});
    geometry(12, geo_kind::composite, {1, 0, 2});
    geometry(13, geo_kind::composite, {1, 99});
    geometry(14, geo_kind::composite, {10, 2});
    const struct {
        std::int32_t id;
        double x;
        bool inside;
    } cases[] = {
        {10, 0.2, true},  {10, 1.0, false}, {10, 2.0, false}, {11, 1.0, true},  {11, 2.0, false},
        {12, 2.0, false}, {12, 0.2, true},  {13, 0.2, true},  {14, 0.2, false}, {14, 2.0, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(at_point(c.id, c.x, 1.0, 1.0), c.inside) << c.id << " at x = " << c.x;

    // Node marks by x layer: x = 0, 1, 2, 3 hold 16 nodes each.
    const auto layers = [](const V& nodes) {
        V count(4, 0);
        for (std::int32_t n : nodes)
            ++count[static_cast<std::size_t>(at(ip_node_coord, 3LL * (n - 1) + 1))];
        return count;
    };
    EXPECT_EQ(layers(nodes_in(12)), (V{16, 16, 16, 0}));
    std::vector<std::int32_t> marks(static_cast<std::size_t>(node_total), 0);
    std::int32_t id = 2;
    geometry_node_flags(id, marks, 0);
    id = 10;
    geometry_node_flags(id, marks, 0);
    EXPECT_EQ(id, 10);
    V marked;
    for (std::size_t k = 0; k < marks.size(); ++k)
        if (marks[k]) marked.push_back(static_cast<std::int32_t>(k) + 1);
    EXPECT_EQ(layers(marked), (V{16, 0, 0, 0}));
    // A member that does not exist ends the marking with id -1; the first member's marks stay.
    std::fill(marks.begin(), marks.end(), 0);
    id = 13;
    geometry_node_flags(id, marks, 0);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(std::count(marks.begin(), marks.end(), 1), 32);
}

// Geometry sets take their members in order, for nodes and for faces: a subtracted member
// removes what earlier members marked and has no effect before them.
TEST_F(Geometries, GeometrySetsAddAndRemoveInOrder) {
    block(
        4, [](auto...) { return 1; }, 1); // x layers 0..3 of 16 nodes, 3 x 3 faces per layer
    geometry(1, geo_kind::box, {-0.5, -0.5, -0.5, 1.5, 3.5, 3.5}); // layers 0, 1
    geometry(2, geo_kind::box, {0.5, -0.5, -0.5, 2.5, 3.5, 3.5});  // layers 1, 2
    modeltest::list_set(cmd::kSetGeometry, {5, 0, 1, -2});
    modeltest::list_set(cmd::kSetGeometry, {6, 0, -2, 1});
    modeltest::list_set(cmd::kSetGeometry, {7, 0, 2, 1});
    tables();
    geometry_set_input();
    const struct {
        std::int32_t set;
        std::size_t nodes, x_faces;
    } cases[] = {{5, 16, 9}, {6, 32, 18}, {7, 48, 27}};
    for (const auto& c : cases) {
        std::vector<std::int32_t> marks(static_cast<std::size_t>(node_total), 0);
        std::int32_t type = entity_geometry_set, id = c.set;
        entity_node_flags(marks, type, id, 0);
        EXPECT_EQ(id, c.set);
        EXPECT_EQ(static_cast<std::size_t>(std::count(marks.begin(), marks.end(), 1)), c.nodes)
            << "set " << c.set;
        // Faces by their centres: the faces normal to x in the selected layers.
        std::vector<std::int32_t> faces(static_cast<std::size_t>(face_total), 0);
        id = c.set;
        entity_face_flags(faces, entity_geometry_set, id, 0);
        std::size_t x_faces = 0;
        for (std::int32_t f = 1; f <= face_total; ++f) {
            const double cx = at(ip_face_center, 3LL * (f - 1) + 1);
            if (faces[static_cast<std::size_t>(f - 1)] != 0 && cx == std::floor(cx)) ++x_faces;
        }
        EXPECT_EQ(x_faces, c.x_faces) << "set " << c.set;
    }
}

TEST_F(Geometries, StepResetKeepsUnavailableValues) {
    block(
        2, [](auto...) { return 1; }, 1);
    for (std::int32_t id = 1; id <= 3; ++id)
        geometry(id, geo_kind::sphere, {0, 0, 0, 1});
    tables();
    at(ip_geo_rdata, 1) = 4.0;
    at(ip_geo_rdata, 2) = 5.0;
    at(ip_geo_rdata, 12) = -1.0e20;
    at(ip_geo_rdata, 22) = std::nan("");
    geometry_step_reset();
    EXPECT_EQ(at(ip_geo_rdata, 1), 4.0);
    EXPECT_EQ(at(ip_geo_rdata, 2), 0.0);
    EXPECT_EQ(at(ip_geo_rdata, 12), -1.0e20);
    EXPECT_EQ(at(ip_geo_rdata, 22), 0.0);
}

TEST(PartGridCells, CountsForTheFacesAndTheirSize) {
    const struct {
        double edges[3];
        std::int64_t faces;
        double cubed_sizes;
        std::int32_t n[3];
    } cases[] = {
        {{10.02, 1.02, 1.02}, 10, 10.0, {2, 2, 2}},
        {{10.0, 10.0, 10.0}, 1000, 1000.0, {10, 10, 10}},
        {{10.0, 10.0, 10.0}, 1000, 1000.0 * 25.0 * 8.0, {5, 5, 5}},
        {{0.0, 0.0, 0.0}, 6, 6.0, {1, 1, 1}},
        {{4.0, 4.0, 0.0}, 2, 2.0, {1, 1, 1}},
    };
    for (const auto& c : cases) {
        std::int32_t n[3];
        part_grid_cells(c.edges, c.faces, c.cubed_sizes, n);
        EXPECT_EQ((V{n[0], n[1], n[2]}), (V{c.n[0], c.n[1], c.n[2]}))
            << c.edges[0] << " x " << c.edges[1] << " x " << c.edges[2] << ", " << c.faces;
    }
}

TEST_F(Geometries, PartOfOneHexahedron) {
    block(
        2, [](auto...) { return 1; }, 1);
    geometry(1, geo_kind::part, {1});
    tables();
    EXPECT_TRUE(at_point(1, 0.5, 0.5, 0.5));
    EXPECT_FALSE(at_point(1, 0.5, 0.5, 1.0005));
    EXPECT_FALSE(at_point(1, 1.5, 0.5, 0.5));
    std::int32_t kind = 0;
    const GeometryShape part = fetch(1, kind);
    double v = 0.0;
    geometry_volume(part, kind, v);
    EXPECT_NEAR(v, 1.0, 1e-12);
}

// Two parts side by side share the faces at x = 2: each part's grid must orient them its own
// way. Points on a lattice off the faces are compared with the parts' boxes.
TEST_F(Geometries, PartsSharingFacesEachContainTheirOwnPoints) {
    block(
        5, [](std::int32_t i, auto...) { return i < 2 ? 1 : 2; }, 2); // x 0..2 and 2..4
    geometry(1, geo_kind::part, {1});
    geometry(2, geo_kind::part, {2});
    geometry(3, geo_kind::composite, {1, 2});
    tables();
    const auto lattice = [](const char* when) {
        for (double x = -0.7; x < 5.0; x += 0.6)
            for (double y = -0.55; y < 5.0; y += 0.7)
                for (double z = -0.45; z < 5.0; z += 0.8) {
                    const bool in_block = y > 0 && y < 4 && z > 0 && z < 4;
                    EXPECT_EQ(at_point(1, x, y, z), in_block && x > 0 && x < 2)
                        << when << x << ' ' << y << ' ' << z;
                    EXPECT_EQ(at_point(2, x, y, z), in_block && x > 2 && x < 4)
                        << when << x << ' ' << y << ' ' << z;
                    EXPECT_EQ(at_point(3, x, y, z), in_block && x > 0 && x < 4)
                        << when << x << ' ' << y << ' ' << z;
                }
    };
    lattice("");
    // Lists brought back with the model, as a continued run has them, without what the set-up
    // kept beside them.
    geometries_reset();
    lattice("restored: ");
    std::int32_t kind = 0;
    const GeometryShape second = fetch(2, kind);
    double v = 0.0;
    geometry_volume(second, kind, v);
    EXPECT_NEAR(v, 32.0, 1e-9);
    // Nodes on a part's surface belong to it.
    EXPECT_EQ(nodes_in(1).size(), 75u);
    EXPECT_EQ(nodes_in(3).size(), 125u);
    double d = 0.0, g[3];
    const double above[3] = {3.0, 1.5, 4.5};
    geometry_distance(above, second, kind, 10.0, d, g);
    EXPECT_NEAR(d, 0.5, 1e-12);
    EXPECT_NEAR(g[2], -1.0, 1e-12);
    const double far[3] = {3.0, 1.5, 40.0};
    geometry_distance(far, second, kind, 1.0, d, g);
    EXPECT_EQ(d, 1.0e20);
    EXPECT_EQ(g[2], 0.0);
}

// The logical expressions over a row of three unit hexahedra along x, one per part: nodes at
// x = 0, 1, 2, 3 in layers of four (part 1 holds layers 0-1, part 2 layers 1-2, part 3 2-3).
class LogicalNodes : public Geometries {
  protected:
    void SetUp() override {
        Geometries::SetUp();
        for (std::int32_t i = 0; i <= 3; ++i)
            for (std::int32_t k = 0; k < 2; ++k)
                for (std::int32_t j = 0; j < 2; ++j)
                    node(i, j, k);
        for (std::int32_t i = 0; i < 3; ++i) {
            const std::int32_t a = 4 * i + 1, b = a + 4;
            element(kHexLinear, {a, b, b + 1, a + 1, a + 2, b + 2, b + 3, a + 3});
        }
        parts({1, 2, 3});
        load();
        element_parts(kHexLinear, {1, 2, 3});
        faces();
        geometry(7, geo_kind::box, {1.5, -1, -1, 9, 9, 9}); // layers 2 and 3
    }
    // The x layers of the selected nodes, one digit per layer holding four nodes.
    static std::string layers(const std::string& text) {
        std::vector<std::int32_t> marks(static_cast<std::size_t>(node_total), 1);
        logical_nodes_combine(text, marks);
        std::string out;
        for (std::int32_t layer = 0; layer < 4; ++layer) {
            std::int32_t n = 0;
            for (std::int32_t k = 0; k < 4; ++k)
                n += marks[static_cast<std::size_t>(4 * layer + k)];
            EXPECT_TRUE(n == 0 || n == 4) << text << " splits layer " << layer;
            if (n == 4) out += static_cast<char>('0' + layer);
        }
        return out;
    }
};

TEST_F(LogicalNodes, OperatorsBracketsAndOrder) {
    const struct {
        const char* text;
        const char* layers;
    } cases[] = {
        {"P1", "01"},
        {"P1 && P2", "1"},
        {"P1 || P3", "0123"},
        {"P1 | P3", "0123"},
        {"P1 + P3", "0123"},
        {"P2 - P1", "2"},
        {"P1 P3", "0123"},
        {"-P1", ""},
        {"P1 - P2 P3", "0"},
        {"P1 - P2 + P3", "023"},
        {"G7 && (P1 || P2)", "2"},
        {"P1 && P2 || P3", "123"},
        {"P1 || P2 && P3", "2"},
        {"P1 + ()", "01"},
        {"N101 + 5 + P3", "23"},
        {"(P1 - P2) + (P3 - G7)", "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(layers(c.text), c.layers) << c.text;
}

TEST_F(LogicalNodes, UnknownExpressionAndFullStoreStop) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::vector<std::int32_t> marks(static_cast<std::size_t>(node_total), 0);
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            logical_node_flags(5, marks, 0);
        },
        ::testing::ExitedWithCode(1), "Invalid logical expression ID");
    // Every list holds all 16 nodes: the fifth exceeds four times the node count.
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            logical_nodes_combine("P1 P2 P3 G7 P1 P2 P3 G7 P1 P2 P3", marks);
        },
        ::testing::ExitedWithCode(1), "Not enough memory allocated");
}

} // namespace
