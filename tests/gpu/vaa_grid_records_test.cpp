// One thread of the assessment's edge and angle kernels, run on the host over hand-made records.
// Edge kernel: a unit cube element, its face at x = 0, and a face of another fragment at x = 0.4
// facing it. Angle kernel: the cube's faces y = 0 and x = 0, and a neighbour's face at z = 0.6.

#include "gpu/vaa_grid_records.hpp"
#include "gpu/vaa_line_records.hpp"

#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace tervane::gpu;

namespace {

struct EdgeCase {
    const char* name;
    float x;          // the sample lies at (x, 0.5, 0.5)
    float width, end; // the material's edge width and edge value
    float seam;       // its seam factor
    std::uint32_t mask;
    std::int32_t index; // signed element index of the sample's element
    bool otherFace;     // the face of fragment 2 is listed too
    float expected;
};

float edge_factor_of(const EdgeCase& c) {
    // Nodes of the unit cube in hexahedron order, then the other face's four corners at x = 0.4.
    const float cube[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                              {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    std::vector<float> nodes;
    for (const auto& p : cube)
        nodes.insert(nodes.end(), {p[0], p[1], p[2], 0.0F});
    const float other[4][3] = {{0.4F, 0, 0}, {0.4F, 0, 1}, {0.4F, 1, 1}, {0.4F, 1, 0}};
    for (const auto& p : other)
        nodes.insert(nodes.end(), {p[0], p[1], p[2], 0.0F});
    // Own face x = 0 circulating (0,0,0) (0,1,0) (0,1,1) (0,0,1): its first corner triangle's
    // normal is +x; the other face the other way round: -x.
    const std::int32_t faceList[8] = {0, 3, 7, 4, 8, 9, 10, 11};
    const std::int32_t faceStart[2] = {0, 4}, faceKind[2] = {2, 2}, faceMaterial[2] = {1, 1},
                       faceFragment[2] = {1, 2};
    const float faceEdge[4] = {0, 0, 0, 0};
    const std::int32_t index[1] = {c.index}, type[1] = {2}, record[4] = {1, 1, 0, 0},
                       corners[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const float capacity[1] = {1.0F};
    const float material[10] = {1.0F, c.width, c.end, c.seam, 0, 0, 0, 0, 0, 0};
    const std::int32_t cellFaceStarts[2] = {1, c.otherFace ? 3 : 2}, cellFaces[2] = {1, 2};

    vaa::ElementArrays e;
    e.nodes = nodes.data();
    e.index = index;
    e.type = type;
    e.record = record;
    e.corners = corners;
    e.capacity = capacity;
    e.materialTable = material;
    vaa::FaceArrays f;
    f.kind = faceKind;
    f.fragment = faceFragment;
    f.nodeStart = faceStart;
    f.nodeList = faceList;
    f.material = faceMaterial;
    f.edge = faceEdge;
    vaa::PointerArrays p;
    p.cellFaceStarts = cellFaceStarts;
    p.cellFaces = cellFaces;
    float edge = -1.0F;
    std::int32_t element = 0;
    std::uint32_t line = 1;
    vaa::GridArrays g;
    g.edgeFactor = &edge;
    g.element = &element;
    g.lineHit = &line;
    // One cell over the cube; one line of one sample, at the target centre (R = 0).
    vaa::dp_params k{};
    for (int a = 0; a < 3; ++a) {
        k.boxMin[a] = 0.0F;
        k.boxMax[a] = 1.0F;
        k.n[a] = 1;
    }
    k.centre[0] = c.x;
    k.centre[1] = k.centre[2] = 0.5F;
    k.direction[0] = 1.0F;
    k.lines = k.rows = k.steps = 1;
    switch (c.mask) {
    case 0:
        vaa::find_edges_sample<0>(g, p, e, f, k, 0, 0, 0);
        break;
    case 1:
        vaa::find_edges_sample<1>(g, p, e, f, k, 0, 0, 0);
        break;
    default:
        vaa::find_edges_sample<3>(g, p, e, f, k, 0, 0, 0);
        break;
    }
    return edge;
}

} // namespace

TEST(VaaGridEdgeKernel, EdgeFactorOfOneSample) {
    // Seam: own value 0.3 + 0.7 (0.2 / 0.5) = 0.58, raised by (1 - 0.2 / 0.5)(1 - 0.3) 0.5 = 0.21.
    const EdgeCase cases[] = {
        {"own face at distance 0", 0.0F, 0.5F, 0.3F, 0.0F, 3, 1, false, 0.3F},
        {"half the width", 0.25F, 0.5F, 0.3F, 0.0F, 3, 1, false, 0.65F},
        {"at the width", 0.5F, 0.5F, 0.3F, 0.0F, 3, 1, false, 1.0F},
        {"beyond the width", 0.75F, 0.5F, 0.3F, 0.0F, 3, 1, false, 1.0F},
        {"constant edge value", 0.1F, 0.5F, -0.4F, 0.0F, 3, 1, false, 0.4F},
        {"no edge width", 0.0F, 0.0F, 0.3F, 0.0F, 3, 1, false, 1.0F},
        {"no faces in the mask", 0.0F, 0.5F, 0.3F, 0.0F, 0, 1, false, 1.0F},
        {"quadrilaterals outside the mask", 0.0F, 0.5F, 0.3F, 0.0F, 1, 1, false, 1.0F},
        {"protected-volume-only element", 0.0F, 0.5F, 0.3F, 0.0F, 3, -1, false, 1.0F},
        {"seam of two fragments", 0.2F, 0.5F, 0.3F, 0.5F, 3, 1, true, 0.79F},
        {"no seam factor", 0.2F, 0.5F, 0.3F, 0.0F, 3, 1, true, 0.58F},
    };
    for (const EdgeCase& c : cases)
        EXPECT_NEAR(edge_factor_of(c), c.expected, 2.0e-7) << c.name;
}

TEST(VaaGridEdgeKernel, SampleOutsideTheHitLinesKeepsItsValue) {
    float edge = -1.0F;
    std::int32_t element = -1;
    std::uint32_t line = 1;
    vaa::GridArrays g;
    g.edgeFactor = &edge;
    g.element = &element;
    g.lineHit = &line;
    vaa::dp_params k{};
    k.lines = k.rows = k.steps = 1;
    // No element at the sample, then an element on a line without hits, then a thread beyond
    // the extent: nothing is read or written.
    vaa::find_edges_sample<3>(g, {}, {}, {}, k, 0, 0, 0);
    EXPECT_EQ(edge, -1.0F);
    element = 0;
    line = 0;
    vaa::find_edges_sample<3>(g, {}, {}, {}, k, 0, 0, 0);
    EXPECT_EQ(edge, -1.0F);
    line = 1;
    vaa::find_edges_sample<3>(g, {}, {}, {}, k, 1, 0, 0);
    EXPECT_EQ(edge, -1.0F);
}

namespace {

struct AngleCase {
    const char* name;
    float p[3];          // the sample point
    float d[3];          // the frame direction
    float h;             // the step length
    std::int32_t type;   // 2: the cube, 100: a surface element whose face is the z = 0.6 square
    std::int32_t index;  // signed element index
    bool ownExterior;    // the cube's faces y = 0 and x = 0 are exterior
    bool otherExterior;  // the neighbour's face is exterior
    std::uint32_t mask;
    float expected;      // NaN: no face qualified
};

float face_cosine_of(const AngleCase& c) {
    const float points[12][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1},
                                 {1, 0, 1}, {1, 1, 1}, {0, 1, 1}, {0, 0, 0.6F}, {1, 0, 0.6F},
                                 {1, 1, 0.6F}, {0, 1, 0.6F}};
    std::vector<float> nodes;
    for (const auto& q : points)
        nodes.insert(nodes.end(), {q[0], q[1], q[2], 0.0F});
    // Face 1 (y = 0): normal of its first corner triangle -y; face 2 (x = 0): +x; face 3
    // (z = 0.6): +z.
    const std::int32_t faceList[12] = {0, 1, 5, 4, 0, 3, 7, 4, 8, 9, 10, 11};
    const std::int32_t faceStart[3] = {0, 4, 8}, faceKind[3] = {2, 2, 2};
    const std::int32_t exterior[3] = {c.ownExterior ? 1 : 0, c.ownExterior ? 1 : 0,
                                      c.otherExterior ? 1 : 0};
    // Hexahedra 1 (the cube: faces y = 0 before x = 0) and 2 (its neighbour: the z = 0.6 face);
    // surface element 1: the z = 0.6 face.
    const std::int32_t hexFaces[12] = {1, 2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0}, shellFaces[1] = {3};
    const std::int32_t hexNeighbours[2] = {2, 2}, hexStarts[3] = {0, 1, 1};
    const std::int32_t index[1] = {c.index}, type[1] = {c.type};

    vaa::ElementArrays e;
    e.nodes = nodes.data();
    e.index = index;
    e.type = type;
    e.neighbours[1] = hexNeighbours;
    e.neighbourStarts[1] = hexStarts;
    vaa::FaceArrays f;
    f.faceTables[1] = hexFaces;
    f.faceTables[9] = shellFaces;
    f.exterior = exterior;
    f.kind = faceKind;
    f.nodeStart = faceStart;
    f.nodeList = faceList;
    float cosine = -7.0F;
    std::int32_t element = 0;
    std::uint32_t line = 1;
    vaa::GridArrays g;
    g.faceCosine = &cosine;
    g.element = &element;
    g.lineHit = &line;
    // One line of one sample: with R = 0 it lies at the target centre.
    vaa::dp_params k{};
    std::copy_n(c.p, 3, k.centre);
    std::copy_n(c.d, 3, k.direction);
    k.step = c.h;
    k.lines = k.rows = k.steps = 1;
    switch (c.mask) {
    case 1:
        vaa::find_angles_sample<1, 4>(g, e, f, k, 0, 0, 0);
        break;
    case 2:
        vaa::find_angles_sample<2, 4>(g, e, f, k, 0, 0, 0);
        break;
    default:
        vaa::find_angles_sample<3, 8>(g, e, f, k, 0, 0, 0);
        break;
    }
    return cosine;
}

} // namespace

TEST(VaaGridAngleKernel, FaceCosineOfOneSample) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // d = (0.8, 0.6, 0): |n . d| is 0.6 on the face y = 0 and 0.8 on the face x = 0.
    const AngleCase cases[] = {
        {"own face along the shot", {0.1F, 0.5F, 0.5F}, {1, 0, 0}, 0.2F, 2, 1, true, false, 3,
         1.0F},
        {"sign of n . d kept", {0.1F, 0.5F, 0.5F}, {-1, 0, 0}, 0.2F, 2, 1, true, false, 3, -1.0F},
        {"nearer face replaced by a squarer one within h", {0.18F, 0.08F, 0.5F}, {0.8F, 0.6F, 0},
         0.2F, 2, 1, true, false, 3, 0.8F},
        {"squarer face farther than the nearer one plus h", {0.3F, 0.08F, 0.5F}, {0.8F, 0.6F, 0},
         0.2F, 2, 1, true, false, 3, -0.6F},
        {"no exterior face within h, none on the neighbour", {0.5F, 0.5F, 0.5F}, {0, 0, 1}, 0.2F,
         2, 1, true, false, 3, nan},
        {"the neighbour's face", {0.5F, 0.5F, 0.5F}, {0, 0, 1}, 0.2F, 2, 1, true, true, 3, 1.0F},
        {"quadrilateral-only mask searches no neighbour", {0.5F, 0.5F, 0.5F}, {0, 0, 1}, 0.2F, 2,
         1, true, true, 2, nan},
        {"quadrilaterals outside the mask", {0.1F, 0.5F, 0.5F}, {1, 0, 0}, 0.2F, 2, 1, true, true,
         1, nan},
        {"surface element's own face", {0.5F, 0.5F, 0.5F}, {0, 0, -1}, 0.2F, 100, 1, false, true,
         2, -1.0F},
        {"protected-volume-only element", {0.1F, 0.5F, 0.5F}, {1, 0, 0}, 0.2F, 2, -1, true, true,
         3, nan},
    };
    for (const AngleCase& c : cases) {
        const float got = face_cosine_of(c);
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(got)) << c.name << ": " << got;
        else
            EXPECT_NEAR(got, c.expected, 1.0e-6) << c.name;
    }
}

TEST(VaaGridAngleKernel, SampleOutsideTheHitLinesKeepsItsValue) {
    float cosine = -7.0F;
    std::int32_t element = -1;
    std::uint32_t line = 1;
    vaa::GridArrays g;
    g.faceCosine = &cosine;
    g.element = &element;
    g.lineHit = &line;
    vaa::dp_params k{};
    k.lines = k.rows = k.steps = 1;
    vaa::find_angles_sample<3, 4>(g, {}, {}, k, 0, 0, 0);
    EXPECT_EQ(cosine, -7.0F);
    element = 0;
    line = 0;
    vaa::find_angles_sample<3, 4>(g, {}, {}, k, 0, 0, 0);
    EXPECT_EQ(cosine, -7.0F);
    line = 1;
    vaa::find_angles_sample<3, 4>(g, {}, {}, k, 0, 1, 0);
    EXPECT_EQ(cosine, -7.0F);
}

// The line kernels' curves over the 4-byte table: the segment whose upper end is the first
// point at or beyond x, either end extended, a one-point curve constant, a vertical segment its
// upper value, and no value for a curve the table does not hold.
TEST(VaaLineCurve, RecordCurveValues) {
    std::vector<std::int32_t> records(30, 0);
    const auto points_of = [&](int n, int first, int last) {
        records[std::size_t(10 * (n - 1) + 1)] = first;
        records[std::size_t(10 * (n - 1) + 2)] = last;
    };
    points_of(1, 1, 3);
    points_of(2, 4, 4);
    points_of(3, 5, 6);
    const std::vector<float> points = {0, 1, 10, 3, 20, 7, 5, 9, 2, 4, 2, 6};
    struct Case {
        std::int32_t n;
        double x, value;
    };
    const Case cases[] = {{1, 5.0, 2.0},   {1, 10.0, 3.0}, {1, 15.0, 5.0}, {1, -10.0, -1.0},
                          {1, 30.0, 11.0}, {2, 100.0, 9.0}, {3, 2.0, 6.0}, {0, 1.0, 0.0},
                          {4, 1.0, 0.0}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(vaa::record_curve(records.data(), points.data(), 3, c.n, c.x), c.value)
            << "curve " << c.n << " at " << c.x;
}
