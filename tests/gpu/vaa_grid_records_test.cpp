// One thread of the assessment's edge kernel, run on the host over hand-made records: a unit
// cube element, its face at x = 0, and a face of another fragment at x = 0.4 facing it.

#include "gpu/vaa_grid_records.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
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
