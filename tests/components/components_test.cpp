/*
 * Drives components_setup directly on stored command records. The fixture helpers append component
 * commands in the stored layout, the setup turns them into NODE and hexahedron records, and
 * further helpers read those back for comparison. All of this goes through shared global pools and
 * counters, so order matters: parts, existing nodes and coordinate systems have to be in place
 * before the setup runs. Refused input ends the process, so those cases run as death tests. The
 * last fixture feeds a deck file through the reader instead of adding records by hand.
 */
#include "model/part_set_fixture.hpp"

#include "core/include_transforms.hpp"
#include "input/keyword_reader.hpp"
#include "input/prepass.hpp"
#include "components/components.hpp"
#include "model/element_types.hpp"
#include "model/id_maps.hpp"
#include "model/node_tables.hpp"

#include <gmock/gmock.h>

#include <array>
#include <cmath>

using namespace tervane;
using namespace modeltest;
using ::testing::HasSubstr;

namespace {

constexpr std::int32_t kBoxKind = 1;
constexpr std::int32_t kIrregularKind = 6;

class Components : public CommandDataFixture {
  protected:
    void SetUp() override {
        CommandDataFixture::SetUp();
        // Threadsafe style starts the test binary anew for a death test and replays the test up to
        // that statement, so records added earlier in the body exist in the child too.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        parts_built({1, 2});
    }

    // A component command: kind, reals (line 1 from real 1, line 2 from real 9, ...).
    static void component(std::int32_t kind, std::vector<double> reals,
                          const std::string& title = "", std::int32_t include = 0) {
        // Padding with zeros lets a caller give just the leading fields; the rest then read as not
        // set, for instance no remesh directions.
        reals.resize(kComponentReals, 0.0);
        add(kComponentKeyword, {kind, include}, reals, text::field(title, 160));
    }
    // COMPONENT_BOX with divisions n and corners p, q.
    static void box(std::array<double, 3> n, std::array<double, 3> p, std::array<double, 3> q,
                    double csys = 0.0, std::int32_t include = 0, std::int32_t part = 1) {
        component(
            kBoxKind,
            {1, double(part), n[0], n[1], n[2], csys, 0, 0, p[0], p[1], p[2], q[0], q[1], q[2]}, "",
            include);
    }
    // COMPONENT_BOX_IRREGULAR with divisions n, eight corners and (number, x, y, z) groups.
    static void irregular(std::array<double, 3> n, const std::array<std::array<double, 3>, 8>& c,
                          std::vector<std::array<double, 4>> mid = {}) {
        std::vector<double> r(kComponentReals, 0.0);
        r[0] = 1;
        r[1] = 1;
        for (int d = 0; d < 3; ++d)
            r[2 + d] = n[static_cast<std::size_t>(d)];
        // One-based positions of the corners' x values, two corners to a line. The lines start at
        // reals 9, 17, 24 and 32, which is not an even spacing, so a single stride would misplace
        // corners 5 to 8.
        constexpr int kFirst[8] = {9, 12, 17, 20, 24, 27, 32, 35};
        for (int a = 0; a < 8; ++a)
            for (int d = 0; d < 3; ++d)
                r[static_cast<std::size_t>(kFirst[a] - 1 + d)] =
                    c[static_cast<std::size_t>(a)][static_cast<std::size_t>(d)];
        for (std::size_t g = 0; g < mid.size(); ++g)
            for (std::size_t d = 0; d < 4; ++d)
                r[39 + 4 * g + d] = mid[g][d];
        component(kIrregularKind, r);
    }
    static void nodes(std::int32_t n) {
        for (std::int32_t id = 1; id <= n; ++id)
            add(cmd::kNode, {id}, {0.0, 0.0, 0.0, 0.0, 0.0});
    }

    // Coordinates of the NODE record holding user id (searched), and the node ids of hexahedron
    // record k (from 1) with its element and part ids in front.
    static std::array<double, 3> node_at(std::int32_t id) {
        // A NODE record has one integer, the id, and five reals: x, y, z, constraint and include.
        // Record i starts at real 5(i - 1) + 1, for example 501 for record 101.
        for (std::int32_t i = 1; i <= cmd::count(cmd::kNode); ++i)
            if (cmd::int_word(cmd::kNode, i) == id)
                return {cmd::real_word(cmd::kNode, 5LL * (i - 1) + 1),
                        cmd::real_word(cmd::kNode, 5LL * (i - 1) + 2),
                        cmd::real_word(cmd::kNode, 5LL * (i - 1) + 3)};
        // The failure is recorded without leaving the test, so a missing node is reported even
        // where the zeros returned here equal the expected point.
        ADD_FAILURE() << "no node " << id;
        return {};
    }
    static std::vector<std::int32_t> hex(std::int32_t k) {
        std::vector<std::int32_t> r;
        for (std::int64_t j = 1; j <= 10; ++j)
            r.push_back(cmd::int_word(3, 10LL * (k - 1) + j));
        return r;
    }
    // Signed volume measure of hexahedron record k: (n2 - n1) x (n4 - n1) . (n5 - n1).
    static double hex_orientation(std::int32_t k) {
        // The first two words are the element and part ids, so n1, n2, n4 and n5 are at indices 2,
        // 3, 5 and 6.
        const auto h = hex(k);
        const auto a = node_at(h[2]), b = node_at(h[3]), d = node_at(h[5]), e = node_at(h[6]);
        const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const double v[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
        const double w[3] = {e[0] - a[0], e[1] - a[1], e[2] - a[2]};
        return (u[1] * v[2] - u[2] * v[1]) * w[0] + (u[2] * v[0] - u[0] * v[2]) * w[1] +
               (u[0] * v[1] - u[1] * v[0]) * w[2];
    }
};

using P3 = std::array<double, 3>;

TEST_F(Components, BoxAfterExistingNodesContinuesBothNumberings) {
    nodes(100);
    node_id_check();
    // No element records exist, yet the new elements must be 41 and 42: numbering continues from
    // the highest id, not from the record count.
    element_id_max = 40;
    // Corners in reverse order give the sorted box: lower corner (1, 0, 0), edges 2, 2, 1.
    box({2, 1, 1}, {3, 2, 1}, {1, 0, 0});
    components_setup();

    // Divisions 2, 1, 1 give 3 * 2 * 2 = 12 nodes, ids 101-112, with x running fastest, then y,
    // then z. Node 106 is the sixth, two steps in x and one in y from the lower corner, hence (3,
    // 2, 0).
    EXPECT_EQ(cmd::count(cmd::kNode), 112);
    EXPECT_EQ(cmd::count(3), 2);
    EXPECT_EQ(node_total, 112);
    EXPECT_EQ(node_id_max, 112);
    EXPECT_EQ(element_id_max, 42);
    EXPECT_EQ(element_counts.solid[1], 2);
    EXPECT_EQ(node_at(101), (P3{1, 0, 0}));
    EXPECT_EQ(node_at(106), (P3{3, 2, 0}));
    EXPECT_EQ(node_at(112), (P3{3, 2, 1}));
    EXPECT_EQ(hex(1), (std::vector<std::int32_t>{41, 1, 101, 102, 105, 104, 107, 108, 111, 110}));
    EXPECT_EQ(hex(2), (std::vector<std::int32_t>{42, 1, 102, 103, 106, 105, 108, 109, 112, 111}));
    EXPECT_GT(hex_orientation(1), 0.0);
    // Generated nodes carry 0 in the constraint and include words.
    EXPECT_EQ(cmd::real_word(cmd::kNode, 5LL * 100 + 4), 0.0);
    EXPECT_EQ(cmd::real_word(cmd::kNode, 5LL * 100 + 5), 0.0);
}

TEST_F(Components, ComponentsInARowShareOneNumberingFromOne) {
    box({0, 1, 1}, {0, 0, 0}, {1, 1, 1}); // Nx 0 is one division
    // The first box takes nodes 1-8 and element 1, so this one starts at node 9 and element 2. Its
    // 2 * 2 * 3 = 12 nodes end at 20, the upper corner.
    box({1, 1, 2}, {0, 0, 5}, {1, 1, 7}, 0.0, 0, 2);
    components_setup();

    EXPECT_EQ(cmd::count(cmd::kNode), 8 + 12);
    EXPECT_EQ(cmd::int_word(cmd::kNode, 1), 1);
    EXPECT_EQ(cmd::int_word(cmd::kNode, 9), 9);
    EXPECT_EQ(hex(1)[0], 1);
    EXPECT_EQ(hex(2), (std::vector<std::int32_t>{2, 2, 9, 10, 12, 11, 13, 14, 16, 15}));
    EXPECT_EQ(hex(3)[0], 3);
    EXPECT_EQ(node_at(20), (P3{1, 1, 7}));
}

TEST_F(Components, TenMillionElementsAreCountedNotRefused) {
    // The product is exactly 10,000,000 and must still pass; one more division in x gives
    // 10,010,000, which the next test expects to be refused.
    box({1000, 100, 100}, {0, 0, 0}, {1, 1, 1});
    const ComponentCounts c = component_definitions(1);
    EXPECT_EQ(c.hexahedra, 10'000'000);
    EXPECT_EQ(c.nodes, 1001LL * 101 * 101);
    EXPECT_EQ(c.pentahedra, 0);
    EXPECT_EQ(cmd::count(cmd::kNode), 0); // pass 1 appends nothing
}

TEST_F(Components, BadBoxesStopWithTheirMessage) {
    const struct {
        P3 n, q;
        double csys;
        std::int32_t part;
        const char* message;
    } cases[] = {
        {{1001, 100, 100}, {1, 1, 1}, 0, 1, "line 10,3 in file model.k\n Too many elements\n"},
        // 2^31 - 1 per direction: a 64-bit product must not wrap below the limit.
        {{2147483647, 2147483647, 2}, {1, 1, 1}, 0, 1, "line 10,3 in file model.k\n Too many"},
        {{-1, 1, 1},
         {1, 1, 1},
         0,
         1,
         "line 10,3 in file model.k\n Invalid discretization of component \\(-1\\)"},
        {{1, 1, -3},
         {1, 1, 1},
         0,
         1,
         "line 10,5 in file model.k\n Invalid discretization of component \\(-3\\)"},
        {{1, 1, 1}, {1, 1, 1}, 0, 7, "line 10,2 in file model.k\n Invalid part ID \\(7\\)"},
        {{1, 1, 1}, {1, 1, 0}, 0, 1, "line 11 in file model.k\n Zero volume of component"},
        {{1, 1, 1},
         {1, 1, 1},
         5,
         1,
         "line 10,6 in file model.k\n Invalid coordinate system ID \\(5\\)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // EXPECT_EXIT matches stderr, hence the redirection, and reads the message as a regular
        // expression, hence the escaped asterisk and parentheses. The box is added in the child
        // process, so the parent's records do not grow and the box is the first command in every
        // case, with its first data line at 10.
        EXPECT_EXIT(
            {
                pooltest::stdout_to_stderr();
                box(c.n, {0, 0, 0}, c.q, c.csys, 0, c.part);
                components_setup();
            },
            ::testing::ExitedWithCode(1),
            std::string("Error in command \\*COMPONENT_BOX at ") + c.message);
    }
}

TEST_F(Components, TitleMovesTheMessageLineAndIsEchoed) {
    component(kBoxKind, {4, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1}, "  Block  ");
    components_setup();
    EXPECT_THAT(echo_file(), HasSubstr("  TITLE                       Block\n"
                                       "  Component ID                4\n"));
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            component(kBoxKind, {4, 1, -2, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1}, "Block");
            components_setup();
        },
        ::testing::ExitedWithCode(1), "line 21,3 in file model.k\n Invalid discretization");
}

TEST_F(Components, IrregularBoxIsMadeRightHandedAndEchoesItsCorners) {
    // Corners 5-8 given below corners 1-4.
    irregular(
        {2, 2, 2},
        {{{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}});
    // As given, the edges from corner 1 are (1, 0, 0), (0, 1, 0) and (0, 0, -1), with triple
    // product -1. Swapping the two faces makes it positive, and the echo shows the corners after
    // the swap: x1 at z = 0, x5 at z = 1.
    components_setup();
    for (std::int32_t k = 1; k <= 8; ++k)
        EXPECT_GT(hex_orientation(k), 0.0) << k;
    EXPECT_EQ(node_at(1), (P3{0, 0, 0}));
    const std::string echo = echo_file();
    EXPECT_THAT(echo, HasSubstr("  Component type              irregular box\n"));
    EXPECT_THAT(echo,
                HasSubstr("  x1                          0.0000E+00  0.0000E+00  0.0000E+00\n"
                          "  x2                          1.0000E+00  0.0000E+00  0.0000E+00\n"));
    EXPECT_THAT(echo,
                HasSubstr("  x5                          0.0000E+00  0.0000E+00  1.0000E+00\n"));
}

TEST_F(Components, IrregularBoxOfABoxsCornersGivesTheBoxNodes) {
    const P3 lo{-1, 2, 0.5}, hi{3, 2.5, 4};
    box({3, 2, 5}, lo, hi);
    irregular({3, 2, 5}, {{{lo[0], lo[1], lo[2]},
                           {hi[0], lo[1], lo[2]},
                           {hi[0], hi[1], lo[2]},
                           {lo[0], hi[1], lo[2]},
                           {lo[0], lo[1], hi[2]},
                           {hi[0], lo[1], hi[2]},
                           {hi[0], hi[1], hi[2]},
                           {lo[0], hi[1], hi[2]}}});
    components_setup();
    // Each block has 72 nodes, and coincident ones stay separate: ids 1-72 and 73-144. The
    // comparison is exact although steps such as 4/3 in x have no exact binary value, so both ways
    // of placing nodes must round alike.
    const std::int32_t n = 4 * 3 * 6;
    ASSERT_EQ(cmd::count(cmd::kNode), 2 * n);
    for (std::int32_t id = 1; id <= n; ++id)
        EXPECT_EQ(node_at(id), node_at(id + n)) << id;
}

TEST_F(Components, OneMidEdgePointBendsOnlyItsEdge) {
    const double d = 0.2;
    // Node 9 on edge 1-2 moved by d in y; the unit cube otherwise.
    irregular(
        {4, 1, 1},
        {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}},
        {{9, 0.5, d, 0.0}});
    components_setup();
    // Nodes of edge 1-2 are ids 1..5 at xi = i/4; of edge 4-3 ids 6..10.
    for (std::int32_t i = 0; i <= 4; ++i) {
        const double xi = i / 4.0;
        const P3 p = node_at(1 + i);
        EXPECT_DOUBLE_EQ(p[0], xi);
        // The edge is the parabola through its two corners and the given point: at xi = 0.25 the
        // offset is 4 * 0.25 * 0.75 * 0.2 = 0.15, at xi = 0.5 the full 0.2.
        EXPECT_NEAR(p[1], 4.0 * xi * (1.0 - xi) * d, 1e-15) << i;
        EXPECT_EQ(node_at(6 + i)[1], 1.0);
        EXPECT_NEAR(node_at(11 + i)[1], 0.0, 1e-15); // edge 5-6 stays straight
    }
    EXPECT_THAT(echo_file(), HasSubstr("  x9                          5.0000E-01  2.0000E-01"));
}

TEST_F(Components, MidEdgeNumberOutsideTheBlockStopsNamingItsField) {
    // Number 9 is valid and sits at the middle of its straight edge, so the 25 is what stops the
    // run.
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            // The second group: line 6, field 5.
            irregular({1, 1, 1},
                      {{{0, 0, 0},
                        {1, 0, 0},
                        {1, 1, 0},
                        {0, 1, 0},
                        {0, 0, 1},
                        {1, 0, 1},
                        {1, 1, 1},
                        {0, 1, 1}}},
                      {{9, 0.5, 0, 0}, {25, 0, 0, 0}});
            components_setup();
        },
        ::testing::ExitedWithCode(1),
        "\\*COMPONENT_BOX_IRREGULAR at line 15,5 in file model.k\n Invalid number \\(25\\)");
}

TEST_F(Components, PlacementByIncludeOrByCoordinateSystem) {
    IncludeOwnData own;
    own.q = {10.0, 0.0, 0.0};
    const std::int32_t include = include_record_compose(0, own);
    // System 3 (fixed cartesian): origin (1, 2, 3), axes turned 90 degrees about z.
    db_resize(ip_csys_idat, 0, kCsysRecordInts);
    db_resize(ip_csys_rdat, 0, 100);
    at(ip_csys_idat, 1) = 3;
    at(ip_csys_idat, 2) = 3;
    // Each row of axes is a local axis in global coordinates. Local (1, 1, 0) lands at (1, 2, 3) +
    // (0, 1, 0) + (-1, 0, 0) = (0, 3, 3), the value expected for node 12. With the include's shift
    // added as well, x would be 10.
    const double origin[3] = {1, 2, 3}, axes[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    for (int k = 0; k < 3; ++k)
        at(ip_csys_rdat, 1 + k) = origin[k];
    for (int k = 0; k < 9; ++k)
        at(ip_csys_rdat, 73 + k) = axes[k];
    csys_total = 1;

    box({1, 1, 1}, {0, 0, 0}, {1, 1, 1}, 0.0, include);
    box({1, 1, 1}, {0, 0, 0}, {1, 1, 1}, 3.0, include); // the system wins over the include
    components_setup();
    EXPECT_EQ(node_at(2), (P3{11, 0, 0}));
    EXPECT_EQ(node_at(8 + 2), (P3{1, 3, 3}));
    EXPECT_EQ(node_at(8 + 3), (P3{0, 2, 3}));
    EXPECT_EQ(node_at(8 + 4), (P3{0, 3, 3}));

    at(ip_csys_idat, 2) = 2; // fixed cylindrical
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            components_setup();
        },
        ::testing::ExitedWithCode(1), "line 20,6 in file model.k\n Invalid coordinate system type");
}

TEST_F(Components, RemeshDirectionsAreTruncatedIntoTheRemeshRecord) {
    nodes(5);
    component(kBoxKind, {1, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 1, 1, 1, 2.7, 0});
    box({1, 1, 1}, {0, 0, 0}, {1, 1, 1}); // no remesh directions: no record
    components_setup();
    // Real 15, the first remesh direction, is 2.7 and is stored as 2. The record starts with 6,
    // the first node after the five existing ones, then holds the divisions 2, 3, 4 and the three
    // directions.
    EXPECT_EQ(remesh_box_count, 1);
    const std::vector<std::int32_t> words{
        at(ip_remesh_box, 1), at(ip_remesh_box, 2), at(ip_remesh_box, 3), at(ip_remesh_box, 4),
        at(ip_remesh_box, 5), at(ip_remesh_box, 6), at(ip_remesh_box, 7)};
    EXPECT_EQ(words, (std::vector<std::int32_t>{6, 2, 3, 4, 2, 0, 0}));
}

// The deck as the reader stores it: 4851 nodes and 4000 hexahedra join the records.
class ComponentDeck : public CommandDataFixture {
  protected:
    void SetUp() override {
        CommandDataFixture::SetUp();
        new_parser_enabled = 0;
        attn_open(dir_.string() + "/tervane.attn");
    }
};

TEST_F(ComponentDeck, BoxOfTheBenchmarkDeckFillsTheRecords) {
    input_prepass({std::string(TERVANE_TEST_DECKS) + "/components/box.k"});
    input_read_keywords();
    std::vector<std::int32_t> taken;
    // The part mapping has to exist before the setup, which checks the part ID of a component. The
    // other fixture gets its parts from parts_built.
    part_count();
    part_u2i_build(taken);
    components_setup();
    EXPECT_EQ(cmd::count(cmd::kNode), 21 * 21 * 11);
    EXPECT_EQ(cmd::count(3), 4000);
    // The echo block itself is checked on the program's output (tests/app).
    EXPECT_EQ(cmd::int_word(cmd::kNode, 4851), 4851);
    // The index is the third real of the last record, 5 * 4850 + 3 = 24253: the z of the box's
    // upper corner.
    EXPECT_EQ(cmd::real_word(cmd::kNode, 5 * 4851 - 2), 0.5);
}

} // namespace
