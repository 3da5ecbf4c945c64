// The checks of the parsed mesh: missing parts and nodes, inverted solids.

#include "deck_support.hpp"

#include "input_parser/model_checks.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace ip = tervane::input_parser;
using namespace parsertest;
using tervane::testing::TempDir;

namespace {

const std::string kCube = "*NODE\n1, 0, 0, 0\n2, 1, 0, 0\n3, 1, 1, 0\n4, 0, 1, 0\n"
                          "5, 0, 0, 1\n6, 1, 0, 1\n7, 1, 1, 1\n8, 0, 1, 1\n";

// Capturing starts after the read, so the returned text is what check_model wrote, without
// messages from reading. The deck lies in a subdirectory, yet the messages are expected to name
// part5.k without its path.
std::string checked(const std::string& deck) {
    TempDir dir;
    write(dir.path() / "sub" / "part5.k", deck);
    ip::InputParser parser(2, 0, 100);
    read(parser, (dir.path() / "sub" / "part5.k").string());
    testing::internal::CaptureStderr();
    ip::check_model(parser);
    return testing::internal::GetCapturedStderr();
}

// One log message with its line and field.
std::string at(const std::string& kind, int line, int field, const std::string& text) {
    return kind + " at line " + std::to_string(line) + "," + std::to_string(field) +
           " in file part5.k\n" + text + "\n\n";
}

} // namespace

TEST(ElementGeometry, LinearFamiliesGiveTheirSignedVolumes) {
    const std::vector<ip::Vec3> tet{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // minValue is the lowest signed value over the integration points and minPoint the number of
    // that point, counted from 1. This tetrahedron has the volume 1/6; exchanging two of its
    // vertices turns just the sign.
    ip::ElementGeometryResult r = ip::elementGeometry(1, tet);
    EXPECT_TRUE(r.checked);
    EXPECT_EQ(r.minPoint, 1);
    EXPECT_NEAR(r.minValue, 1.0 / 6.0, 1e-15);
    EXPECT_NEAR(ip::elementGeometry(1, {tet[0], tet[2], tet[1], tet[3]}).minValue, -1.0 / 6.0,
                1e-15);
    r = ip::elementGeometry(1, {tet[0], tet[1], tet[2]});
    EXPECT_TRUE(r.checked);
    // checked tells that the family has this check, while minPoint 0 tells that no point was
    // computed, here because a node is missing. A caller has to look at both before using
    // minValue.
    EXPECT_EQ(r.minPoint, 0);

    const std::vector<ip::Vec3> cube{{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                     {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    r = ip::elementGeometry(2, cube);
    EXPECT_NEAR(r.minValue, 1.0, 1e-12);
    // Edges of length 2 make a volume of 8, shared equally by eight points, so rounding may decide
    // which of them comes out lowest.
    EXPECT_GE(r.minPoint, 1);
    EXPECT_LE(r.minPoint, 8);
    std::vector<ip::Vec3> swapped(cube.begin() + 4, cube.end());
    swapped.insert(swapped.end(), cube.begin(), cube.begin() + 4);
    EXPECT_NEAR(ip::elementGeometry(2, swapped).minValue, -1.0, 1e-12);

    // A at (0,0), C at (1,0), B at (0,1), z = t: positive; B and C exchanged: negative.
    const ip::Vec3 a0{0, 0, -1}, b0{0, 1, -1}, b1{0, 1, 1}, a1{0, 0, 1}, c0{1, 0, -1}, c1{1, 0, 1};
    // The node order is A and B below, B and A above, then C below and above. The volume is 0.5 *
    // 2 = 1, so 1/6 is one point's share and not the total.
    EXPECT_NEAR(ip::elementGeometry(7, {a0, b0, b1, a1, c0, c1}).minValue, 1.0 / 6.0, 1e-12);
    EXPECT_NEAR(ip::elementGeometry(7, {a0, c0, c1, a1, b0, b1}).minValue, -1.0 / 6.0, 1e-12);

    EXPECT_FALSE(ip::elementGeometry(100, {}).checked);
    EXPECT_EQ(ip::elementTypeName(7), "linear pentahedron");
    EXPECT_EQ(ip::elementTypeName(12), "unknown");
}

// The higher families' nodes at their reference places, in each family's node order. A
// hexahedron's reference coordinates are its x, y, z; a tetrahedron's L2, L3, L4; a
// pentahedron's λC, λB and t. There the Jacobian is the identity and each point gives its
// weight.
namespace {

// Maps the grid indices 0 to p onto -1 to 1: with p = 3, index 1 becomes -1 + 2/3 = -1/3. p has to
// fit the table, 2 for kQuadHex and 3 for kCubicHex, or the corners miss the reference cube.
std::vector<ip::Vec3> hex_nodes(int p, const std::vector<std::array<int, 3>>& idx) {
    std::vector<ip::Vec3> x;
    for (const auto& q : idx)
        x.push_back({-1.0 + 2.0 * q[0] / p, -1.0 + 2.0 * q[1] / p, -1.0 + 2.0 * q[2] / p});
    return x;
}

// Eight corners, twelve edge middles, six face centres and the body centre make 27. Index 1 is the
// middle of a direction, so one 1 marks an edge node, two a face centre and three the body centre.
const std::vector<std::array<int, 3>> kQuadHex = {
    {0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 2}, {2, 0, 2}, {2, 2, 2},
    {0, 2, 2}, {1, 0, 0}, {2, 1, 0}, {1, 2, 0}, {0, 1, 0}, {1, 0, 2}, {2, 1, 2},
    {1, 2, 2}, {0, 1, 2}, {0, 0, 1}, {2, 0, 1}, {2, 2, 1}, {0, 2, 1}, {0, 1, 1},
    {2, 1, 1}, {1, 0, 1}, {1, 2, 1}, {1, 1, 0}, {1, 1, 2}, {1, 1, 1}};
// 8 corners, 24 edge nodes, 24 face nodes and 8 inner nodes make 64. The edge pairs of the two end
// faces follow the loop of the corners, so the pair between corners 3 and 4 runs from x index 2
// down to 1.
const std::vector<std::array<int, 3>> kCubicHex = {
    {0, 0, 0}, {3, 0, 0}, {3, 3, 0}, {0, 3, 0}, {0, 0, 3}, {3, 0, 3}, {3, 3, 3}, {0, 3, 3},
    {1, 0, 0}, {2, 0, 0}, {3, 1, 0}, {3, 2, 0}, {2, 3, 0}, {1, 3, 0}, {0, 2, 0}, {0, 1, 0},
    {1, 0, 3}, {2, 0, 3}, {3, 1, 3}, {3, 2, 3}, {2, 3, 3}, {1, 3, 3}, {0, 2, 3}, {0, 1, 3},
    {0, 0, 1}, {0, 0, 2}, {3, 0, 1}, {3, 0, 2}, {3, 3, 1}, {3, 3, 2}, {0, 3, 1}, {0, 3, 2},
    {0, 1, 1}, {0, 1, 2}, {0, 2, 2}, {0, 2, 1}, {3, 1, 1}, {3, 2, 1}, {3, 2, 2}, {3, 1, 2},
    {1, 0, 1}, {2, 0, 1}, {2, 0, 2}, {1, 0, 2}, {1, 3, 1}, {1, 3, 2}, {2, 3, 2}, {2, 3, 1},
    {1, 1, 0}, {1, 2, 0}, {2, 2, 0}, {2, 1, 0}, {1, 1, 3}, {2, 1, 3}, {2, 2, 3}, {1, 2, 3},
    {1, 1, 1}, {2, 1, 1}, {2, 2, 1}, {1, 2, 1}, {1, 1, 2}, {2, 1, 2}, {2, 2, 2}, {1, 2, 2}};

// Positions of the simplex families as written out: volume coordinates L1..L4, or the area
// coordinates (λA, λB, λC) and t.
const std::vector<std::array<double, 4>> kQuadTet = {
    {1, 0, 0, 0},   {0, 1, 0, 0},   {0, 0, 1, 0},   {0, 0, 0, 1},   {.5, .5, 0, 0},
    {0, .5, .5, 0}, {.5, 0, .5, 0}, {0, .5, 0, .5}, {0, 0, .5, .5}, {.5, 0, 0, .5}};
// {a, b, 0, 0} takes two thirds of vertex 1 and one third of vertex 2, so it lies a third of the
// way from 1 to 2. In kCubicPrism the fourth entry is t, where b means the height 1/3 and not an
// area share.
constexpr double a = 2.0 / 3.0, b = 1.0 / 3.0;
const std::vector<std::array<double, 4>> kCubicTet = {
    {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {a, b, 0, 0},
    {b, a, 0, 0}, {0, a, b, 0}, {0, b, a, 0}, {b, 0, a, 0}, {a, 0, b, 0},
    {0, a, 0, b}, {0, b, 0, a}, {0, 0, a, b}, {0, 0, b, a}, {a, 0, 0, b},
    {b, 0, 0, a}, {b, b, b, 0}, {b, b, 0, b}, {0, b, b, b}, {b, 0, b, b}};
// Six places in the triangle at three heights make 18 nodes. The first six keep the corner order
// of the linear pentahedron; kCubicPrism does the same, with ten places at four heights making 40.
const std::vector<std::array<double, 4>> kQuadPrism = {
    {1, 0, 0, -1},  {0, 1, 0, -1},   {0, 1, 0, 1},    {1, 0, 0, 1},   {0, 0, 1, -1},
    {0, 0, 1, 1},   {.5, .5, 0, -1}, {0, 1, 0, 0},    {.5, .5, 0, 1}, {1, 0, 0, 0},
    {0, 0, 1, 0},   {.5, 0, .5, -1}, {0, .5, .5, -1}, {0, .5, .5, 1}, {.5, 0, .5, 1},
    {.5, .5, 0, 0}, {0, .5, .5, 0},  {.5, 0, .5, 0}};
const std::vector<std::array<double, 4>> kCubicPrism = {
    {1, 0, 0, -1}, {0, 1, 0, -1}, {0, 1, 0, 1},  {1, 0, 0, 1},  {0, 0, 1, -1}, {0, 0, 1, 1},
    {a, b, 0, -1}, {b, a, 0, -1}, {0, 1, 0, -b}, {0, 1, 0, b},  {b, a, 0, 1},  {a, b, 0, 1},
    {1, 0, 0, b},  {1, 0, 0, -b}, {0, 0, 1, -b}, {0, 0, 1, b},  {a, 0, b, -1}, {b, 0, a, -1},
    {0, a, b, -1}, {0, b, a, -1}, {0, a, b, 1},  {0, b, a, 1},  {a, 0, b, 1},  {b, 0, a, 1},
    {a, b, 0, -b}, {a, b, 0, b},  {b, a, 0, b},  {b, a, 0, -b}, {0, a, b, -b}, {0, a, b, b},
    {0, b, a, b},  {0, b, a, -b}, {b, 0, a, -b}, {b, 0, a, b},  {a, 0, b, b},  {a, 0, b, -b},
    {b, b, b, -1}, {b, b, b, 1},  {b, b, b, -b}, {b, b, b, b}};

// L1 can be left out because the four coordinates sum to 1: vertex 1 lands on the origin and the
// others at distance 1 along the axes.
std::vector<ip::Vec3> tet_nodes(const std::vector<std::array<double, 4>>& pos) {
    std::vector<ip::Vec3> x;
    for (const auto& l : pos)
        x.push_back({l[1], l[2], l[3]});
    return x;
}

// λC has to go to x and λB to y. The other way round mirrors the prism and turns its points
// negative, as the turned case below shows.
std::vector<ip::Vec3> prism_nodes(const std::vector<std::array<double, 4>>& pos) {
    std::vector<ip::Vec3> x;
    for (const auto& l : pos)
        x.push_back({l[2], l[1], l[3]});
    return x;
}

} // namespace

TEST(ElementGeometry, HigherFamiliesGiveTheirWeightsAtTheReferencePlaces) {
    struct Case {
        int type;
        std::vector<ip::Vec3> nodes;
        double smallest_weight; // each point gives its weight; the smallest is the result
    };
    const std::vector<Case> cases = {
        {3, tet_nodes(kQuadTet), 1.0 / 24.0},
        {4, hex_nodes(2, kQuadHex), 0.55555555555556 * 0.55555555555556 * 0.55555555555556},
        {5, tet_nodes(kCubicTet), 0.0058333},
        {6, hex_nodes(3, kCubicHex), 0.347855 * 0.347855 * 0.347855},
        {8, prism_nodes(kQuadPrism), 0.091784},
        {9, prism_nodes(kCubicPrism), 0.021904276977819},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ip::elementTypeName(c.type));
        ip::ElementGeometryResult r = ip::elementGeometry(c.type, c.nodes);
        EXPECT_TRUE(r.checked);
        EXPECT_GE(r.minPoint, 1);
        // The stored point coordinates are rounded (the cubic prism's sum to 0.9999999).
        EXPECT_NEAR(r.minValue, c.smallest_weight, 1e-5 * c.smallest_weight);

        // Mirrored through x = 0: every point turns negative, so the result is the largest
        // weight with its sign turned.
        std::vector<ip::Vec3> mirrored = c.nodes;
        for (auto& p : mirrored)
            p[0] = -p[0];
        r = ip::elementGeometry(c.type, mirrored);
        // Where a family's weights are all equal, the lowest value is -smallest_weight itself and
        // a strict comparison with it would fail; the factor 0.999 leaves room for that.
        EXPECT_LT(r.minValue, -c.smallest_weight * 0.999);

        // One node short: nothing computed, nothing reported.
        mirrored.pop_back();
        r = ip::elementGeometry(c.type, mirrored);
        EXPECT_TRUE(r.checked);
        EXPECT_EQ(r.minPoint, 0);
        EXPECT_EQ(r.minValue, 0.0);
    }

    // A quadratic tetrahedron whose edge node 5 has been pulled past vertex 2 folds over at
    // the points near vertex 2, not at the one near vertex 1.
    std::vector<ip::Vec3> folded = tet_nodes(kQuadTet);
    // On the edge from vertex 1 to vertex 2 this gives x(s) = 4.6 s - 3.6 s * s. Its slope 4.6 -
    // 7.2 s is 4.6 at vertex 1 and -2.6 at vertex 2, so the mapping runs backwards near vertex 2.
    folded[4] = {1.4, 0.0, 0.0};
    const ip::ElementGeometryResult r = ip::elementGeometry(3, folded);
    EXPECT_LT(r.minValue, 0.0);
    EXPECT_NE(r.minPoint, 1);

    // A pentahedron with B and C exchanged faces the other way: negative at every point.
    std::vector<ip::Vec3> turned = prism_nodes(kQuadPrism);
    for (auto& p : turned)
        std::swap(p[0], p[1]);
    EXPECT_NEAR(ip::elementGeometry(8, turned).minValue, -0.149764, 1e-12);

    EXPECT_TRUE(ip::elementGeometry(10, {}).checked);
    EXPECT_EQ(ip::elementGeometry(10, {}).minPoint, 0);
    EXPECT_EQ(ip::elementTypeName(0), "unknown");
}

TEST(ModelChecks, MissingPartsAndNodesAndInvertedSolidsAtTheElementsLine) {
    // Nodes alone are never checked.
    EXPECT_EQ(checked(kCube), "");
    // Field 2 of the element line is the part id. The deck defines part 5 while the element asks
    // for part 1; the cube is the right way round, so no volume message joins the error.
    const std::string part = checked(kCube + "*ELEMENT_SOLID\n1, 1, 1, 2, 3, 4, 5, 6, 7, 8\n"
                                             "*PART\n5, 1\n");
    EXPECT_EQ(part, at("Error", 11, 2, "Missing PART id 1 referenced by element id 1"));
    // Element 1 has its two faces exchanged: a volume of -1 over eight points gives -0.125, which
    // is a warning, while missing nodes are errors. Element 2 lacks a node and gets no volume
    // message besides.
    const std::string rest = checked(kCube + "*ELEMENT_SOLID\n1, 1, 5, 6, 7, 8, 1, 2, 3, 4\n"
                                             "2, 1, 1, 2, 3, 4, 5, 6, 7, 98\n"
                                             "*ELEMENT_SHELL\n3, 1, 1, 2, 99, 4\n*PART\n1, 1\n");
    EXPECT_EQ(rest, at("Warning", 11, 1,
                       "Collapsed element id 1 (linear hexahedron) has non-positive signed volume "
                       "at integration point 1: -0.125") +
                        at("Error", 12, 1, "Missing NODE id 98 referenced by element id 2") +
                        at("Error", 14, 1, "Missing NODE id 99 referenced by element id 3"));
}

TEST(UserMaterialChecks, EveryUserMaterialNeedsAnExistingLibrary) {
    TempDir dir;
    write(dir.path() / "m.k", "*MAT_ELASTIC\n1, 1000, 2.0e15, 0.3\n*MAT_USER_1\n2, 1000\n"
                              "*MAT_USER_2\n3, 1000\n");
    // Each run takes its own parser, because the log keeps the failure for the summary. The text
    // has to be fetched before EXPECT_EXIT: Google Test allows one stderr capture at a time, and a
    // death test opens its own.
    const auto run = [&](const std::string& library) {
        ip::InputParser parser(2, 0, 100);
        read(parser, (dir.path() / "m.k").string());
        testing::internal::CaptureStderr();
        ip::check_user_materials(parser, library);
        std::string err = testing::internal::GetCapturedStderr();
        // Whatever the policy was, the run now fails at the summary.
        EXPECT_EXIT(parser.log().printSummary(), ::testing::ExitedWithCode(1), "");
        return err;
    };
    EXPECT_EQ(run(""),
              message("Error", 4, "m.k",
                      "Command *MAT_USER_1 requires dll=<path> for user defined material model "
                      "file") +
                  message("Error", 6, "m.k",
                          "Command *MAT_USER_2 requires dll=<path> for user defined material "
                          "model file"));
    const std::string absent = (dir.path() / "none.so").string();
    EXPECT_EQ(run(absent).find(message(
                  "Error", 4, "m.k",
                  "Command *MAT_USER_1 requires user defined material model file: " + absent)),
              0u);
    // A directory is an existing entry.
    ip::InputParser parser(2, 0, 100);
    read(parser, (dir.path() / "m.k").string());
    testing::internal::CaptureStderr();
    ip::check_user_materials(parser, dir.path().string());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(parser.log().failed());
}
