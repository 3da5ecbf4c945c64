// Merging of coincident nodes and moved nodes on the command records: which node survives,
// chains, the strict tolerance, the early and late merges and their summed echo, the moves of
// *INITIAL_DISPLACEMENT, and the messages that stop the run.

#include "model/part_set_fixture.hpp"

#include "core/include_transforms.hpp"
#include "input/field_reader.hpp"
#include "mesh/merge_nodes.hpp"
#include "mesh/mesh_translate.hpp"

#include <gmock/gmock.h>

#include <array>

using namespace tervane;
using namespace modeltest;
using ::testing::HasSubstr;

namespace {

constexpr int kSolid = 3;
using P3 = std::array<double, 3>;

class MergeNodes : public CommandDataFixture {
  protected:
    void SetUp() override {
        CommandDataFixture::SetUp();
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        keyword_record_sizes[cmd::kNode - 1].ints = 1;
        keyword_record_sizes[cmd::kNode - 1].reals = 5;
        keyword_record_sizes[kSolid - 1].ints = 10;
        parts_built({1, 2, 3});
    }

    // A unit cube of part at x0 with node ids first .. first + 7.
    static void cube(std::int32_t first, std::int32_t part, double x0) {
        constexpr double kCorner[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                          {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
        std::vector<std::int32_t> record{first, part};
        for (std::int32_t k = 0; k < 8; ++k) {
            add(cmd::kNode, {first + k},
                {x0 + kCorner[k][0], kCorner[k][1], kCorner[k][2], 0.0, 0.0});
            record.push_back(first + k);
        }
        add(kSolid, record);
    }
    static void merge(std::int32_t t1, std::int32_t id1, std::int32_t t2, std::int32_t id2,
                      double tolerance, std::int32_t early = 0, const std::string& title = "") {
        add(kMergeDuplicatedKeyword, {t1, id1, t2, id2, early, 0}, {tolerance},
            text::field(title, 160));
    }
    static std::vector<std::int32_t> node_ids() {
        std::vector<std::int32_t> ids;
        for (std::int32_t r = 1; r <= cmd::count(cmd::kNode); ++r)
            ids.push_back(cmd::int_word(cmd::kNode, r));
        return ids;
    }
    static std::vector<std::int32_t> hex_nodes(std::int32_t e) {
        std::vector<std::int32_t> n;
        for (std::int32_t w = 3; w <= 10; ++w)
            n.push_back(cmd::int_word(kSolid, 10LL * (e - 1) + w));
        return n;
    }
    static void merge_all() {
        MergeResults results;
        merge_duplicated_nodes(0, results);
        merge_duplicated_nodes(2, results);
    }
};

TEST_F(MergeNodes, WithinOnePartLargerIdsEndOnTheSmallestThroughChains) {
    // B touches A; C lies on B, so the nodes of B's left face are met three times.
    cube(1, 1, 0.0);
    cube(11, 1, 1.0);
    cube(21, 1, 1.0);
    merge(6, 1, 6, 1, 1.0e-4);
    merge_all();
    EXPECT_EQ(node_ids(), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 12, 13, 16, 17}));
    EXPECT_EQ(node_total, 12);
    EXPECT_EQ(node_id_max, 17);
    const std::vector<std::int32_t> shared{2, 12, 13, 3, 6, 16, 17, 7};
    EXPECT_EQ(hex_nodes(2), shared);
    EXPECT_EQ(hex_nodes(3), shared);
    EXPECT_EQ(hex_nodes(1), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_THAT(echo_file(), HasSubstr("  Number of merged nodes      12\n"));
}

TEST_F(MergeNodes, Entity1NodesGoIntoEntity2WhateverTheIds) {
    cube(11, 1, 0.0);
    cube(1, 2, 1.0);
    merge(6, 2, 6, 1, 1.0e-4);
    merge_all();
    // B's left face (1, 4, 5, 8) goes; A's right face (12, 13, 16, 17) stays.
    EXPECT_EQ(node_ids(), (std::vector<std::int32_t>{11, 12, 13, 14, 15, 16, 17, 18, 2, 3, 6, 7}));
    EXPECT_EQ(hex_nodes(2), (std::vector<std::int32_t>{12, 2, 3, 13, 16, 6, 7, 17}));
}

TEST_F(MergeNodes, DistanceEqualToTheToleranceIsNotMerged) {
    cube(1, 1, 0.0);
    cube(11, 2, 1.25);
    merge(6, 2, 6, 1, 0.25);
    merge(6, 2, 6, 1, 0.2500001);
    merge_all();
    EXPECT_EQ(node_total, 12);
    EXPECT_THAT(echo_file(), HasSubstr("  Number of merged nodes      0\n"));
    EXPECT_THAT(echo_file(), HasSubstr("  Number of merged nodes      4\n"));
}

TEST_F(MergeNodes, EarlyAndLateMergesSumInTheEcho) {
    // C is moved onto B between the merges: the early merge joins A and B, the late one B and
    // C. The second command merges nothing new and shows early merge 2 as "no".
    cube(1, 1, 0.0);
    cube(11, 2, 1.0);
    cube(21, 3, 2.5);
    merge(100, 0, 100, 0, 1.0e-4, 1, "All");
    merge(100, 0, 100, 0, 1.0e-4, 2);
    add(kInitialDisplacementKeyword, {6, 3, 0}, {-0.5, 0.0, 0.0});
    MergeResults results;
    merge_duplicated_nodes(0, results);
    EXPECT_EQ(node_total, 20);
    mesh_translate();
    merge_duplicated_nodes(2, results);
    EXPECT_EQ(node_total, 16);
    EXPECT_THAT(echo_file(), HasSubstr("[ MERGE DUPLICATED NODES ]\n\n"
                                       "  TITLE                       All\n"
                                       "  Entity type 1               Part set\n"
                                       "  Entity ID 1                -100\n"
                                       "  Entity type 2               Part set\n"
                                       "  Entity ID 2                -100\n"
                                       "  Tolerance                   0.0001\n"
                                       "  Early merge                 yes\n"
                                       "  Number of merged nodes      8\n\n"));
    EXPECT_THAT(echo_file(), HasSubstr("  Early merge                 no\n"
                                       "  Number of merged nodes      0\n"));
}

TEST_F(MergeNodes, BadInputStopsNamingTheField) {
    struct Case {
        std::int32_t t1, id1, t2, id2;
        double tolerance;
        const char* message;
    };
    // Eight corner nodes: the cell size is about 0.5.
    const Case cases[] = {
        {6, 1, 6, 1, 1.0, ",5 in file model.k\n Too large distance tolerance"},
        {6, 1, 6, 1, 0.0, ",5 in file model.k\n Too small tolerance"},
        {6, 7, 6, 1, 1.0e-4, ",2 in file model.k\n Invalid part ID \\(7\\)"},
        {6, 1, 7, 9, 1.0e-4, ",4 in file model.k\n Invalid part set ID"},
        {3, 1, 6, 1, 1.0e-4, ",1 in file model.k\n Invalid entity type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EXIT(
            {
                pooltest::stdout_to_stderr();
                cube(1, 1, 0.0);
                merge(c.t1, c.id1, c.t2, c.id2, c.tolerance);
                merge_all();
            },
            ::testing::ExitedWithCode(1),
            std::string("Error in command \\*MERGE_DUPLICATED_NODES at line 10") + c.message);
    }
}

TEST_F(MergeNodes, GridKeepsNoMoreCellsThanNodes) {
    const double widths[3] = {10.0, 1.0, 1.0};
    double size = 0.0;
    std::int32_t n[3];
    merge_grid_counts(widths, 10, size, n);
    EXPECT_NEAR(size, 1.0, 1e-12);
    EXPECT_LE(std::int64_t{n[0]} * n[1] * n[2], 10);
    // A flat box: the cell size, and the tolerance it allows, shrink with the thickness.
    const double flat[3] = {1.0, 1.0, 2.0e-4};
    merge_grid_counts(flat, 8, size, n);
    EXPECT_LT(size, 0.05);
}

TEST_F(MergeNodes, InitialDisplacementMovesNodesAndPartsOnce) {
    cube(1, 1, 0.0);
    cube(11, 2, 5.0);
    add(kInitialDisplacementKeyword, {0, 1, 0}, {0.5, 0.0, 0.0});
    add(kInitialDisplacementKeyword, {0, 1, 0}, {0.0, 0.25, 0.0});
    add(kInitialDisplacementKeyword, {0, 99, 0}, {9.0, 9.0, 9.0});
    add(kInitialDisplacementKeyword, {6, 2, 0}, {0.0, 0.0, 1.0});
    mesh_translate();
    EXPECT_EQ(node_id_max, 18);
    const auto x = [](std::int32_t r) {
        return P3{cmd::real_word(cmd::kNode, 5LL * (r - 1) + 1),
                  cmd::real_word(cmd::kNode, 5LL * (r - 1) + 2),
                  cmd::real_word(cmd::kNode, 5LL * (r - 1) + 3)};
    };
    EXPECT_EQ(x(1), (P3{0.5, 0.25, 0.0}));
    EXPECT_EQ(x(2), (P3{1.0, 0.0, 0.0}));
    EXPECT_EQ(x(9), (P3{5.0, 0.0, 1.0}));
    EXPECT_EQ(x(15), (P3{6.0, 1.0, 2.0}));
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            add(kInitialDisplacementKeyword, {1, 1, 0}, {1.0, 0.0, 0.0});
            mesh_translate();
        },
        ::testing::ExitedWithCode(1),
        "INITIAL_DISPLACEMENT at line 50,1 in file model.k\n Invalid entity type");
}

TEST_F(MergeNodes, LateMergeCarriesHoleMarksAndRewritesTheFaceList) {
    cube(1, 1, 0.0);
    cube(11, 2, 1.0);
    merge(6, 2, 6, 1, 1.0e-4);
    std::vector<std::int32_t> marks(16);
    for (std::int32_t r = 1; r <= 16; ++r)
        marks[static_cast<std::size_t>(r - 1)] = r;
    std::vector<std::int32_t> faces{11, 12, 0, 14};
    MergeResults results;
    merge_duplicated_nodes(2, results, faces, &marks);
    // Records 9, 12, 13 and 16 (nodes 11, 14, 15, 18) went.
    EXPECT_EQ(marks,
              (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 14, 15, 0, 0, 0, 0}));
    EXPECT_EQ(faces, (std::vector<std::int32_t>{2, 12, 0, 3}));
}

TEST_F(MergeNodes, InitialDisplacementInATurnedIncludeMovesAlongItsAxes) {
    // A quarter turn about z with node offset 100: node 1 of the include is node 101 and its
    // x direction is the global y direction.
    IncludeOwnData own;
    own.offsets = {100, 0, 0, 0, 0};
    own.e1 = {0, 1, 0};
    own.e2 = {-1, 0, 0};
    const std::int32_t include = include_record_compose(0, own);
    cube(101, 1, 0.0);
    add(kInitialDisplacementKeyword, {0, 1, include}, {1.0, 0.0, 0.0});
    mesh_translate();
    EXPECT_NEAR(cmd::real_word(cmd::kNode, 1), 0.0, 1e-15);
    EXPECT_NEAR(cmd::real_word(cmd::kNode, 2), 1.0, 1e-15);
    EXPECT_NEAR(cmd::real_word(cmd::kNode, 3), 0.0, 1e-15);
}

} // namespace
