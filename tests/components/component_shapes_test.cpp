/*
 * Builds component records directly in the model arrays, calls components_setup in the same
 * process and examines the nodes, elements or rigid shape records it produced. Most shapes are
 * rows of one table: component writes the record, node_map and summarise read the mesh back, and
 * counts, volume and cell quality are compared with the row. Separate tests cover placement,
 * cylinders without divisions and the table of prepacked sphere centres. Records must be added
 * before components_setup runs, and the mesh is read only afterwards.
 */
#include "model/part_set_fixture.hpp"

#include "components/components.hpp"
#include "core/include_transforms.hpp"
#include "model/id_maps.hpp"
#include "components/prepacked_centres.hpp"
#include "core/named_arrays.hpp"
#include "model/element_types.hpp"
#include "model/model_counts.hpp"

#include <gmock/gmock.h>

#include <array>
#include <cctype>
#include <string>
#include <cmath>
#include <map>
#include <vector>

using namespace tervane;
using namespace modeltest;

namespace {

// The shape kind is the first integer of a component record.
constexpr std::int32_t kSphere = 2, kPipe = 4, kCylinder = 5;
// Keywords under which the generated elements are stored; summarise reads both lists.
constexpr std::int32_t kHexKeyword = 3, kPrismKeyword = 34;
constexpr double kPi = 3.141592653589793;

using P3 = std::array<double, 3>;

class ComponentShapes : public CommandDataFixture {
  protected:
    // The base set-up comes first because the part is added to the model it prepares. Part 1 must
    // exist before components_setup, as the shapes here name it in real 2. The "threadsafe" style
    // makes an exit test start the test program anew and repeat the test up to the exiting
    // statement, this set-up included.
    void SetUp() override {
        CommandDataFixture::SetUp();
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        parts_built({1});
    }
    // A component command: line 1 from real 1, line 2 from real 9, line 3 from real 17.
    static void component(std::int32_t kind, std::vector<double> line1, std::vector<double> line2,
                          std::vector<double> line3 = {}) {
        // Values left out stay zero. For example line1 {1, 1, 4, 8, 0, 45} puts the angle 45 in
        // real 6 and leaves reals 7 and 8 at 0. A data line holds at most eight values; more would
        // run into the reals of the next line.
        std::vector<double> r(kComponentReals, 0.0);
        std::copy(line1.begin(), line1.end(), r.begin());
        std::copy(line2.begin(), line2.end(), r.begin() + 8);
        std::copy(line3.begin(), line3.end(), r.begin() + 16);
        add(kComponentKeyword, {kind, 0}, r, std::string(160, ' '));
    }

    // Generated nodes by user id.
    static std::map<std::int32_t, P3> node_map() {
        // Each node takes five reals, of which the first three are its coordinates: node 2 reads
        // reals 6, 7 and 8. A repeated user id would overwrite an entry and make the map smaller
        // than the node count.
        std::map<std::int32_t, P3> m;
        for (std::int32_t i = 1; i <= cmd::count(cmd::kNode); ++i)
            m[cmd::int_word(cmd::kNode, i)] = {cmd::real_word(cmd::kNode, 5LL * (i - 1) + 1),
                                               cmd::real_word(cmd::kNode, 5LL * (i - 1) + 2),
                                               cmd::real_word(cmd::kNode, 5LL * (i - 1) + 3)};
        return m;
    }
};

// Volume of a trilinear hexahedron (or a pentahedron held as one with collapsed corners) by
// 2x2x2 Gauss points, which integrate its Jacobian exactly; smallest Jacobian seen.
struct CellVolume {
    double volume = 0.0;
    double smallest_jacobian = 1.0e300;
};

// The Gauss points lie inside the cell. A pentahedron's Jacobian vanishes on its collapsed edge
// but is still positive at these points, so the test for a positive smallest value holds for both
// element types.
CellVolume cell_volume(const std::array<P3, 8>& x) {
    constexpr int kCorner[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                   {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    const double g = 1.0 / std::sqrt(3.0);
    CellVolume out;
    for (int a = 0; a < 8; ++a) {
        const double s[3] = {kCorner[a][0] * g, kCorner[a][1] * g, kCorner[a][2] * g};
        double j[3][3] = {};
        for (int n = 0; n < 8; ++n)
            for (int d = 0; d < 3; ++d) {
                // Derivative of corner n's shape function by direction d; the other two directions
                // keep their linear factors.
                double dn = 0.125 * kCorner[n][d];
                for (int e = 0; e < 3; ++e)
                    if (e != d) dn *= 1.0 + kCorner[n][e] * s[e];
                for (int c = 0; c < 3; ++c)
                    j[d][c] += dn * x[static_cast<std::size_t>(n)][static_cast<std::size_t>(c)];
            }
        const double det = j[0][0] * (j[1][1] * j[2][2] - j[1][2] * j[2][1]) -
                           j[0][1] * (j[1][0] * j[2][2] - j[1][2] * j[2][0]) +
                           j[0][2] * (j[1][0] * j[2][1] - j[1][1] * j[2][0]);
        out.volume += det;
        out.smallest_jacobian = std::min(out.smallest_jacobian, det);
    }
    return out;
}

struct MeshSummary {
    std::int32_t nodes = 0, hexahedra = 0, pentahedra = 0;
    double volume = 0.0;
    double smallest_jacobian = 1.0e300;
    double closest_nodes = 1.0e300; // smallest distance between two generated nodes
    bool every_node_used = true;
};

// Collects everything the shape test compares. Counts come from the element lists, while volume
// and Jacobian come from the node positions, so a wrong corner order shows even when the counts
// are right.
MeshSummary summarise(const std::map<std::int32_t, P3>& nodes) {
    MeshSummary s;
    s.nodes = static_cast<std::int32_t>(nodes.size());
    s.hexahedra = cmd::count(kHexKeyword);
    s.pentahedra = cmd::count(kPrismKeyword);
    std::map<std::int32_t, int> used;
    for (const std::int32_t keyword : {kHexKeyword, kPrismKeyword})
        for (std::int32_t e = 0; e < cmd::count(keyword); ++e) {
            std::array<P3, 8> x{};
            for (int a = 0; a < 8; ++a) {
                // An element record has ten integers with the corner ids in places 3 to 10, so the
                // second element reads integers 13 to 20. Pentahedra fill all eight places by
                // repeating ids.
                const std::int32_t id = cmd::int_word(keyword, 10LL * e + 3 + a);
                // An id without a generated node makes at() throw, which fails the test.
                x[static_cast<std::size_t>(a)] = nodes.at(id);
                ++used[id];
            }
            const CellVolume v = cell_volume(x);
            s.volume += v.volume;
            s.smallest_jacobian = std::min(s.smallest_jacobian, v.smallest_jacobian);
        }
    // Every id in used was found in nodes above, so equal sizes mean that no node was left out.
    s.every_node_used = used.size() == nodes.size();
    std::vector<P3> p;
    for (const auto& [id, x] : nodes)
        p.push_back(x);
    // Compares all pairs. The largest shape has 2541 nodes, or about 3.2 million pairs, so a much
    // finer shape in the table would slow the test noticeably.
    for (std::size_t a = 0; a < p.size(); ++a)
        for (std::size_t b = a + 1; b < p.size(); ++b)
            s.closest_nodes = std::min(s.closest_nodes, std::hypot(p[a][0] - p[b][0],
                                                                   p[a][1] - p[b][1],
                                                                   p[a][2] - p[b][2]));
    return s;
}

// One row of the table: the lines go to component unchanged. The name becomes part of the test
// name, so names must still differ after their blanks and signs are replaced.
struct ShapeCase {
    const char* name;
    std::int32_t kind;
    std::vector<double> line1, line2, line3;
    std::int32_t nodes, hexahedra, pentahedra; // nodes 0: not checked
    double volume;                             // 0: not checked
};

// Must stand above kShapes, whose rows use it: within one source file such objects are initialised
// in order of definition.
const double s15 = std::sin(kPi / 12.0);

// Solid balls have 7 * N^3 hexahedra: 7, 56, 448 and 1512 for N 1, 2, 4 and 6. The hemisphere with
// N 1 has 28, half of the full ball with N 2. Volumes scale with the cube of the radius, so radius
// 2 gives 8 * 3.210343 and the shell from 0.5 to 1 gives 3.210343 * (1 - 0.125) = 2.809050. Full
// cylinders have 3 * N2^2 hexahedra per layer, so 20 layers with N2 6 make 2160. The open tube
// sector is one cell with straight sides, 0.5 * (4 - 1) * sin(90 degrees) = 1.5.
const ShapeCase kShapes[] = {
        {"ball N 2", kSphere, {1, 1, 2}, {0, 0, 0, 1.0}, {}, 79, 56, 0, 3.210343},
        {"ball N 1", kSphere, {1, 1, 1}, {0, 0, 0, 1.0}, {}, 16, 7, 0, 8.0 / (3.0 * std::sqrt(3.0))},
        {"ball N 4", kSphere, {1, 1, 4}, {0, 0, 0, 1.0}, {}, 517, 448, 0, 3.917491},
        {"ball N 6 of t7", kSphere, {1, 1, 6}, {0, 0, 0, 1.0}, {}, 1651, 1512, 0, 4.065852},
        {"radii 0 and 2", kSphere, {1, 1, 2}, {0, 0, 0, 0.0, 2.0}, {}, 79, 56, 0, 8 * 3.210343},
        {"hemisphere", kSphere, {1, 1, 1, 0, 0, 180}, {0, 0, 0, 1.0}, {}, 52, 28, 0, 1.605172},
        {"quarter", kSphere, {1, 1, 1, 0, 0, 90}, {0, 0, 0, 1.0}, {}, 34, 14, 0, 0.802586},
        {"360 without layers", kSphere, {1, 1, 2, 0, 0, 360}, {0, 0, 0, 1.0}, {}, 79, 56, 0,
         3.210343},
        {"shell", kSphere, {1, 1, 2}, {0, 0, 0, 1.0, 0.5}, {}, 52, 24, 0, 2.809050},
        {"hollow hemisphere", kSphere, {1, 1, 2, 0, 0, 180}, {0, 0, 0, 0.5, 1.0}, {}, 34, 12, 0,
         2.809050 / 2},
        {"sector", kSphere, {1, 1, 4, 8, 0, 45}, {0, 0, 0, 1.0}, {}, 355, 224, 96, 0.502860},
        {"sector N 5 as 4", kSphere, {1, 1, 5, 8, 0, 45}, {0, 0, 0, 1.0}, {}, 355, 224, 96,
         0.502860},
        {"hollow sector", kSphere, {1, 1, 4, 6, 0, 45}, {0, 0, 0, 1.0, 0.5}, {}, 0, 36, 12, 0.0},
        {"swept full turn", kSphere, {1, 1, 2, 8, 0, 360}, {0, 0, 0, 1.0}, {}, 0, 32, 48, 0.0},
        {"swept hollow full turn", kSphere, {1, 1, 2, 8, 0, 360}, {0, 0, 0, 1.0, 0.5}, {}, 0, 16,
         16, 0.0},
        {"cylinder", kCylinder, {1, 1, 1, 2}, {0, 0, 0, 0, 0, 1, 1}, {}, 34, 12, 0,
         2.0 * std::sqrt(2.0)},
        {"cylinder N2 6", kCylinder, {1, 1, 1, 6}, {0, 0, 0, 0, 0, 1, 1}, {}, 242, 108, 0,
         12.0 * s15},
        {"half", kCylinder, {1, 1, 1, 6, 0, 1}, {0, 0, 0, 0, 0, 1, 1}, {}, 134, 54, 0, 6.0 * s15},
        {"quarter cylinder", kCylinder, {1, 1, 1, 6, 0, 2}, {0, 0, 0, 0, 0, 1, 1}, {}, 74, 27, 0,
         3.0 * s15},
        {"symmetry 3 is full", kCylinder, {1, 1, 1, 6, 0, 3}, {0, 0, 0, 0, 0, 1, 1}, {}, 242, 108,
         0, 12.0 * s15},
        {"N2 3 as 4", kCylinder, {1, 1, 1, 3}, {0, 0, 0, 0, 0, 1, 1}, {}, 114, 48, 0, 0.0},
        {"cone", kCylinder, {1, 1, 3, 6}, {0, 0, 0, 0, 0, 1, 1, 0.5}, {}, 484, 324, 0, 1.811733},
        {"cylinder of t8", kCylinder, {1, 1, 20, 6}, {0.01, 0, 0, 0.02, 0, 0, 0.0025}, {}, 2541,
         2160, 0, 1.941143e-7},
        {"solid pipe", kPipe, {1, 1, 1, 4, 2}, {0, 0, 0, 0, 0, 1, 0, 1}, {}, 18, 4, 4, 2.0},
        {"tube", kPipe, {1, 1, 2, 8, 1}, {0, 0, 0, 0, 0, 1, 1, 2}, {}, 48, 16, 0, 8.485281},
        {"tube radii swapped", kPipe, {1, 1, 2, 8, 1}, {0, 0, 0, 0, 0, 1, 2, 1}, {}, 48, 16, 0,
         8.485281},
        {"open sector of a tube", kPipe, {1, 1, 1, 1, 1, 0, 90}, {0, 0, 0, 0, 0, 1, 1, 2}, {}, 8,
         1, 0, 1.5},
        {"tapered tube", kPipe, {1, 1, 1, 4, 1}, {0, 0, 0, 0, 0, 1, 1, 2}, {0.5, 1}, 16, 4, 0,
         0.0},
};

class ComponentShapeCases : public ComponentShapes,
                            public ::testing::WithParamInterface<ShapeCase> {};

// Every shape: counts, enclosed volume (relative 1e-5), no inverted or collapsed cell, no node
// left out and no two nodes on one spot (a seam of duplicates would split the body).
TEST_P(ComponentShapeCases, CountsVolumesAndSoundCells) {
    const ShapeCase& c = GetParam();
    component(c.kind, c.line1, c.line2, c.line3);
    components_setup();
    const MeshSummary s = summarise(node_map());
    if (c.nodes > 0) {
        EXPECT_EQ(s.nodes, c.nodes);
    }
    EXPECT_EQ(s.hexahedra, c.hexahedra);
    EXPECT_EQ(s.pentahedra, c.pentahedra);
    // The program's own total against the number of distinct ids, which also catches ids given
    // twice.
    EXPECT_EQ(node_total, s.nodes);
    // The counts by element type are kept apart from the element lists and must agree with them.
    EXPECT_EQ(element_counts.solid[1], c.hexahedra);
    EXPECT_EQ(element_counts.solid[6], c.pentahedra);
    if (c.volume > 0.0) {
        EXPECT_NEAR(s.volume, c.volume, 1.0e-5 * c.volume);
    }
    EXPECT_GT(s.smallest_jacobian, 0.0);
    EXPECT_TRUE(s.every_node_used);
    // The limit is a thousandth of the mean cell size. For the ball with N 2 that is cbrt(3.210343
    // / 56) = 0.386, so nodes closer than about 0.0004 count as one spot.
    EXPECT_GT(s.closest_nodes, 1.0e-3 * std::cbrt(s.volume / (s.hexahedra + s.pentahedra)));
}

INSTANTIATE_TEST_SUITE_P(Shapes, ComponentShapeCases, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<ShapeCase>& info) {
                             // GoogleTest takes only letters, digits and underscores in such
                             // names, so "ball N 2" becomes "ball_N_2". The cast is needed because
                             // std::isalnum is undefined for negative char values.
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

// Without a coordinate system the include transformation places the nodes; with one its origin
// and axes do (the sphere accepts any kind of system, the cylinder and pipe not a cylindrical
// one).
TEST_F(ComponentShapes, PlacementByIncludeOrCoordinateSystem) {
    // The include shifts by 10 along x. Both components below belong to it, but only the pipe,
    // which names no coordinate system, may move by it.
    IncludeOwnData own;
    own.q = {10.0, 0.0, 0.0};
    const std::int32_t include = include_record_compose(0, own);
    // System 3, fixed cylindrical: origin (1, 2, 3), axes turned 90 degrees about z.
    db_resize(ip_csys_idat, 0, kCsysRecordInts);
    db_resize(ip_csys_rdat, 0, 100);
    at(ip_csys_idat, 1) = 3;
    at(ip_csys_idat, 2) = 2;
    const double origin[3] = {1, 2, 3}, axes[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    for (int k = 0; k < 3; ++k)
        at(ip_csys_rdat, 1 + k) = origin[k];
    for (int k = 0; k < 9; ++k)
        at(ip_csys_rdat, 73 + k) = axes[k];
    csys_total = 1;

    // Real 5 names system 3, reals 9 to 11 are the centre (1, 0, 0) in that system and real 12 is
    // the radius.
    std::vector<double> sphere(kComponentReals, 0.0);
    sphere[1] = 1, sphere[2] = 1, sphere[4] = 3, sphere[8] = 1, sphere[11] = 0.5;
    add(kComponentKeyword, {kSphere, include}, sphere, std::string(160, ' '));
    // Solid rod along z, first ring turned by the start angle of 90 degrees onto e2 = y.
    std::vector<double> pipe(kComponentReals, 0.0);
    // Four cells around and one across, from the origin to (0, 0, 1), inner radius 0 and outer
    // radius 2. Each of the two end faces has an axis node and four ring nodes, ten in all.
    pipe[1] = 1, pipe[2] = 1, pipe[3] = 4, pipe[4] = 1, pipe[7] = 90, pipe[13] = 1, pipe[15] = 2;
    add(kComponentKeyword, {kPipe, include}, pipe, std::string(160, ' '));
    components_setup();

    const auto nodes = node_map();
    // Fixes the numbering used below: the ball holds ids 1 to 16 and the rod starts at 17.
    ASSERT_EQ(nodes.size(), 16u + 10u);
    P3 mean{0, 0, 0};
    // The ball's nodes lie symmetrically about its centre, so their mean is the centre whatever
    // their order.
    for (std::int32_t id = 1; id <= 16; ++id)
        for (int c = 0; c < 3; ++c)
            mean[std::size_t(c)] += nodes.at(id)[std::size_t(c)] / 16.0;
    const P3 centre{1, 3, 3}; // origin + 1 * ex, no include shift
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(mean[std::size_t(c)], centre[std::size_t(c)], 1.0e-12);
    EXPECT_EQ(nodes.at(17), (P3{10, 0, 0})); // the rod's axis node at x0, shifted
    // The cosine of 90 degrees is not exactly zero in floating point, hence a tolerance here but
    // none for the axis node.
    EXPECT_NEAR(nodes.at(18)[0], 10.0, 1.0e-15);
    EXPECT_NEAR(nodes.at(18)[1], 2.0, 1.0e-15);
    EXPECT_EQ(nodes.at(18)[2], 0.0);

    // Each kind with the real that holds its system id. The same position must appear in the
    // message as the field number.
    const double fields[2][2] = {{kCylinder, 5}, {kPipe, 6}};
    for (const auto& f : fields) {
        std::vector<double> r(kComponentReals, 0.0);
        // One set of values serves both kinds, since the axis ends and radii stand in the same
        // reals. The system id is written last because for the cylinder it replaces the 1 set in
        // real 5.
        r[1] = 1, r[2] = 1, r[3] = 4, r[4] = 1, r[13] = 1, r[14] = 1, r[15] = 2;
        r[std::size_t(f[1]) - 1] = 3;
        // components_setup ends the process here, so it runs in a child process. EXPECT_EXIT
        // compares only what the child writes to stderr, which is why the redirect comes before
        // the other calls.
        EXPECT_EXIT(
            {
                pooltest::stdout_to_stderr();
                add(kComponentKeyword, {std::int32_t(f[0]), 0}, r, std::string(160, ' '));
                components_setup();
            },
            ::testing::ExitedWithCode(1),
            "line [0-9]+," + std::to_string(int(f[1])) +
                " in file model.k\n Invalid coordinate system type");
    }
}

// Without divisions a cylinder is an analytic rigid shape of its part: no mesh, one record.
TEST_F(ComponentShapes, RigidCylinderWritesItsShapeRecord) {
    // Both division counts, reals 3 and 4, are zero. The first cylinder gives one radius, the
    // second gives two and so tapers.
    component(kCylinder, {1, 1, 0, 0}, {1, 2, 3, 1, 2, 8, 0.5});
    component(kCylinder, {2, 1, 0, 0}, {0, 0, 0, 4, 0, 0, 0.5, 0.25});
    components_setup();
    EXPECT_EQ(cmd::count(cmd::kNode), 0);
    EXPECT_EQ(cmd::count(kHexKeyword), 0);
    ASSERT_EQ(rigid_shape_count, 2);
    // Two end points followed by a radius for each end. The single radius 0.5 of the first
    // cylinder is expected at both ends.
    const double expected[2][8] = {{1, 2, 3, 1, 2, 8, 0.5, 0.5}, {0, 0, 0, 4, 0, 0, 0.5, 0.25}};
    for (std::int64_t k = 0; k < 2; ++k) {
        // Records are 100 words apart in both arrays and words count from 1, so the second shape
        // starts at word 101.
        EXPECT_EQ(at(ip_efc_idata, 100 * k + 1), 5);
        EXPECT_EQ(at(ip_efc_idata, 100 * k + 2), 1); // internal part index
        for (std::int64_t w = 0; w < 8; ++w)
            EXPECT_EQ(at(ip_efc_rdata, 100 * k + 1 + w), expected[k][w]) << k << " " << w;
    }
}

// The packing table: its first rows as published, every centre in the unit cube, no two
// centres closer than 0.048 also across the faces of the periodic cell, and with spheres of half
// the smallest distance the table packs 0.58 of the cell.
TEST(PrepackedCentres, PeriodicDensePackingOfTenThousand) {
    const float first[5][3] = {{0.0471f, 0.141f, 0.773f},
                               {0.437f, 0.56f, 0.237f},
                               {0.0304f, 0.733f, 0.677f},
                               {0.956f, 0.427f, 0.52f},
                               {0.822f, 0.0098f, 0.0388f}};
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(prepacked_sphere_centres[r][c], first[r][c]) << r << " " << c;
    // Cells of 0.05 (20 per side): any pair closer than that lies in neighbouring cells.
    constexpr int kCells = 20;
    std::vector<std::vector<int>> cells(kCells * kCells * kCells);
    // A coordinate of exactly 1.0 would give cell 20, so it is held in the last cell, 19.
    const auto cell_of = [](double x) { return std::min(int(x * kCells), kCells - 1); };
    for (int p = 0; p < kPrepackedCentres; ++p) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_GE(prepacked_sphere_centres[p][c], 0.0002f);
            EXPECT_LE(prepacked_sphere_centres[p][c], 1.0f);
        }
        const float* x = prepacked_sphere_centres[p];
        // The x index runs fastest; the lookup further down must use the same order.
        cells[std::size_t(cell_of(x[0]) + kCells * (cell_of(x[1]) + kCells * cell_of(x[2])))]
            .push_back(p);
    }
    // Larger than any possible result, because the nearest periodic copies are at most sqrt(3) / 2
    // = 0.866 apart.
    double smallest = 1.0;
    for (int p = 0; p < kPrepackedCentres; ++p) {
        const float* x = prepacked_sphere_centres[p];
        const int ci[3] = {cell_of(x[0]), cell_of(x[1]), cell_of(x[2])};
        for (int a = -1; a <= 1; ++a)
            for (int b = -1; b <= 1; ++b)
                for (int c = -1; c <= 1; ++c) {
                    // Adding kCells keeps the remainder from going negative: the neighbour below
                    // cell 0 is cell 19, on the opposite face. Each pair is met twice, which does
                    // not change a minimum.
                    const int i = (ci[0] + a + kCells) % kCells, j = (ci[1] + b + kCells) % kCells,
                              k = (ci[2] + c + kCells) % kCells;
                    for (const int q : cells[std::size_t(i + kCells * (j + kCells * k))]) {
                        if (q == p) continue;
                        double d2 = 0.0;
                        for (int e = 0; e < 3; ++e) {
                            double d = double(prepacked_sphere_centres[q][e]) - double(x[e]);
                            // Coordinates 0.99 and 0.01 differ by 0.98; taking off the rounded 1
                            // leaves -0.02, the distance across the face.
                            d -= std::round(d); // nearest periodic copy
                            d2 += d * d;
                        }
                        smallest = std::min(smallest, std::sqrt(d2));
                    }
                }
    }
    EXPECT_GE(smallest, 0.048);
    // At a distance of 0.048 the radius is 0.024 and one sphere fills 5.79e-5 of the cell, so ten
    // thousand fill 0.579. The tolerance on the fraction thus also bounds the smallest distance
    // from above.
    const double fraction = kPrepackedCentres * 4.0 / 3.0 * kPi * std::pow(0.5 * smallest, 3);
    EXPECT_NEAR(fraction, 0.58, 0.01);
}

} // namespace
