// The main state set of a small model whose tables are filled as the model build leaves them:
// curved-edge elements, a shell, a rigid body of nodes and a split node, all written in the
// element layouts a later run reads back.
#include "core/pool_fixture.hpp"
#include "support/run_program.hpp"

#include "core/command_source.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_state.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/id_maps.hpp"
#include "model/material_type_table.hpp"
#include "model/model_counts.hpp"
#include "model/run_settings.hpp"
#include "model/solid_families.hpp"
#include "output/state_files.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace tervane;
using tervane::testing::slurp;

namespace {

std::vector<std::string> file_lines(const std::filesystem::path& p) {
    std::vector<std::string> lines;
    const std::string s = slurp(p.string());
    std::size_t start = 0;
    for (std::size_t nl; (nl = s.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(s.substr(start, nl - start));
    return lines;
}

std::string ids(std::initializer_list<int> list) {
    std::string s;
    for (int v : list)
        s += (s.empty() ? "" : ",") + std::string(10 - std::to_string(v).size(), ' ') +
             std::to_string(v);
    return s;
}

// Part 7 (selected): a quadratic hexahedron on nodes 1..27, a quadratic pentahedron on nodes
// 28..45 and a shell on nodes 1..4. Part 8: a quadratic tetrahedron on nodes 46..55. Node 45
// was split off node 44; a rigid body of nodes 2 and 60. Node k has user id 100 + k.
class StateSet : public pooltest::PoolFixture {
  protected:
    void SetUp() override {
        PoolFixture::SetUp();
        result_file_names();
        node_total = 60;
        part_total = 2;
        db_resize(ip_part_i2u, 0, 2);
        at(ip_part_i2u, 1) = 7;
        at(ip_part_i2u, 2) = 8;
        db_resize(ip_node_i2u, 0, 60);
        db_resize(ip_node_coord, 0, 180);
        db_resize(ip_node_velo, 0, 180);
        for (std::int32_t k = 1; k <= 60; ++k) {
            at(ip_node_i2u, k) = 100 + k;
            at(ip_node_coord, 3 * k - 2) = k;
        }
        family(kHexQuadratic, 501, 1, 1);
        family(kPrismQuadratic, 601, 1, 28);
        family(kTetQuadratic, 701, 2, 46);
        element_counts.shell = 1;
        db_resize(ip_shell_pid, 0, 1);
        db_resize(ip_shell_node, 0, 4);
        db_resize(ip_shell_i2u, 0, 1);
        at(ip_shell_pid, 1) = 1;
        at(ip_shell_i2u, 1) = 801;
        for (int k = 1; k <= 4; ++k)
            at(ip_shell_node, k) = k;
        rigid_body_count = 1;
        db_resize(ip_rigid_pid, 0, 1);
        db_resize(ip_rigid_nptr, 0, 2);
        db_resize(ip_rigid_node, 0, 2);
        at(ip_rigid_nptr, 1) = 1;
        at(ip_rigid_nptr, 2) = 3;
        at(ip_rigid_node, 1) = 2;
        at(ip_rigid_node, 2) = 60;
        split_group_count = 1;
        db_resize(ip_split_n2m, 0, 60);
        at(ip_split_n2m, 44) = 44;
        at(ip_split_n2m, 45) = 44;
        db_resize(ip_restart_list, 0, 1);
        at(ip_restart_list, 1) = 1;
        run_settings.state_output = {0, 1, 0, 0, 0, 0}; // no binary file
    }

    static void family(std::int32_t t, std::int32_t id, std::int32_t part, std::int32_t first) {
        const SolidFamilyArrays& a = solid_family(t);
        const std::int32_t n = solid_descriptor(t).nodes;
        element_counts.solid[static_cast<std::size_t>(t - 1)] = 1;
        db_resize(a.node, 0, n);
        db_resize(a.pid, 0, 1);
        db_resize(a.fail, 0, 1);
        db_resize(a.i2u, 0, 1);
        for (std::int32_t k = 1; k <= n; ++k)
            at(a.node, k) = first + k - 1;
        at(a.pid, 1) = part;
        at(a.i2u, 1) = id;
    }
};

TEST_F(StateSet, CurvedElementsShellsRigidNodesAndSplitNodes) {
    state_set_write(3);
    const auto main = file_lines(dir_ / "tervane_state03.k");
    // Nodes 1..44 and 60: the split copy 45 is left out, the rigid body brings node 60.
    ASSERT_GE(main.size(), 46u);
    EXPECT_EQ(main[0], "*NODE");
    EXPECT_EQ(main[44].substr(0, 10), "       144");
    EXPECT_EQ(main[45].substr(0, 10), "       160");
    const std::vector<std::string> elements(main.begin() + 46, main.end());
    EXPECT_EQ(elements,
              (std::vector<std::string>{
                  "*ELEMENT_SHELL", ids({801, 7, 101, 102, 103, 104}), "*ELEMENT_QHEX",
                  "501,         7       ", ids({101, 102, 103, 104, 105, 106, 107, 108, 109, 110}),
                  ids({111, 112, 113, 114, 115, 116, 117, 118, 119, 120}),
                  ids({121, 122, 123, 124, 125, 126, 127}), "*ELEMENT_QPRISM",
                  ids({601, 7, 128, 129, 130, 131, 132, 133, 134, 135}),
                  ids({136, 137, 138, 139, 140, 141, 142, 143, 144, 144}), "*END"}));

    const auto mesh = file_lines(dir_ / "tervane_state_mesh03.k");
    const std::vector<std::string> mesh_elements(mesh.begin() + 46, mesh.end());
    EXPECT_EQ(mesh_elements,
              (std::vector<std::string>{
                  "*ELEMENT_SHELL", ids({801, 7, 101, 102, 103, 104}), "*ELEMENT_SOLID",
                  ids({501, 7, 101, 102, 103, 104, 105, 106, 107, 108}), "*ELEMENT_SOLID",
                  ids({601, 7, 128, 129, 130, 131, 132, 132, 133, 133}), "*END"}));
    EXPECT_EQ(std::vector<std::string>(main.begin(), main.begin() + 46),
              std::vector<std::string>(mesh.begin(), mesh.begin() + 46));

    // Velocities of the 45 nodes; no binary file with its switch set.
    EXPECT_EQ(std::filesystem::file_size(dir_ / "tervane_state_velo03.bin"),
              std::uintmax_t{12 + 16 + (45 * 4 + 8) + (45 * 24 + 8)});
    EXPECT_FALSE(std::filesystem::exists(dir_ / "tervane_state03.bin"));
}

// A binary state file named like a file the run read goes under "_" and the include names it
// so; the integration points of both curved elements are stored, the failed tetrahedron's not.
TEST_F(StateSet, BinaryFileApartFromTheRunsInputAndNamedAsWritten) {
    const std::filesystem::path input = dir_ / "tervane_state03.bin";
    std::ofstream(input) << "input";
    input_file_add(input.string());
    db_resize(ip_part_matid, 0, 2);
    db_resize(ip_mat_type, 0, 1);
    at(ip_part_matid, 1) = 1;
    at(ip_part_matid, 2) = 1;
    at(ip_mat_type, 1) = 2;
    for (std::int32_t t : {kHexQuadratic, kPrismQuadratic, kTetQuadratic}) {
        const SolidFamilyArrays& a = solid_family(t);
        const std::int32_t p = solid_descriptor(t).points;
        const std::int32_t h = material_type_table.history_count[2];
        db_resize(a.inivol, 0, p);
        db_resize(a.fmat, 0, 9 * p);
        db_resize(a.stress, 0, 6 * p);
        db_resize(a.strain, 0, 6 * p);
        db_resize(a.eint, 0, p);
        db_resize(a.lochis, 0, 1);
        db_resize(a.history, 0, std::int64_t{h} * p + 1);
        at(a.lochis, 1) = 1;
    }
    at(ip_tetq_pid, 1) = 1;
    at(ip_tetq_fail, 1) = 1;
    // The shell as a quadrilateral of 20 points.
    const ShellFamilyArrays& q = shell_family(kShellQuad);
    element_counts.shellq = 1;
    for (auto a : {q.to_shell, q.pid, q.fail})
        db_resize(a, 0, 1);
    at(q.to_shell, 1) = 1;
    at(q.pid, 1) = 1;
    db_resize(q.stress, 0, 120);
    db_resize(q.strain, 0, 120);
    db_resize(q.eint, 0, 20);
    db_resize(q.lochis, 0, 1);
    db_resize(q.history, 0, 1);
    db_resize(ip_shellq_thick, 0, 20);
    at(q.lochis, 1) = 1;
    at(ip_shellq_thick, 20) = 0.003;
    run_settings.state_output[1] = 0;
    state_set_write(3);

    EXPECT_EQ(slurp(input.string()), "input");
    const auto main = file_lines(dir_ / "tervane_state03.k");
    EXPECT_EQ(main[0], "*INCLUDE_BINARY");
    EXPECT_EQ(main[1], "_tervane_state03.bin");
    EXPECT_EQ(main[2], "*NODE");
    const std::string bin = slurp((dir_ / "_tervane_state03.bin").string());
    // The kind record once, the solid group, then the shell group.
    const std::int32_t points = 27 + 9;
    const std::size_t solids = 16 + (points * 16 + 8) + (points * 83 * 8 + 8);
    ASSERT_EQ(bin.size(), 12 + solids + 16 + (20 * 16 + 8) + (20 * 74 * 8 + 8));
    std::int32_t head[4];
    std::memcpy(head, bin.data() + 12, sizeof head);
    EXPECT_EQ(head[1], 1003);
    EXPECT_EQ(head[2], points);
    std::memcpy(head, bin.data() + 12 + solids, sizeof head);
    EXPECT_EQ(head[1], 1101);
    EXPECT_EQ(head[2], 20);
    // Last point of the shell: key (801, 92, 20, 2), thickness at position 73.
    const std::size_t keys = 12 + solids + 16 + 4;
    std::memcpy(head, bin.data() + keys + 19 * 16, sizeof head);
    EXPECT_EQ(head[0], 801);
    EXPECT_EQ(head[1], 92);
    EXPECT_EQ(head[2], 20);
    EXPECT_EQ(head[3], 2);
    double thick = 0.0;
    std::memcpy(&thick, bin.data() + keys + 20 * 16 + 8 + (19 * 74 + 72) * 8, 8);
    EXPECT_EQ(thick, 0.003);
}

// A merge file that would stay empty is not left behind, also not the one of an earlier lap;
// merge-failure records without a merge command still get their merge file.
TEST_F(StateSet, MergeFileOnlyWithTies) {
    const std::filesystem::path merge = dir_ / "tervane_state_merge03.k";
    std::ofstream(merge) << "*MERGE_NODE_TO_FACE\nfrom an earlier lap\n*END\n";
    keyword_counts[35 - 1] = 1; // *MERGE
    db_resize(ip_merge_n2f, 0, 60);
    db_resize(ip_node_merge_face, 0, 60);
    db_resize(ip_node_refmerge, 0, 60);
    db_resize(ip_face_1, 0, 6);
    for (int k = 1; k <= 4; ++k)
        at(ip_face_1, k) = 10 + k;
    state_set_write(3);
    EXPECT_FALSE(std::filesystem::exists(merge));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "tervane_state_merge03.k.tmp"));

    keyword_counts[35 - 1] = 0;
    keyword_counts[83 - 1] = 1; // *MERGE_FAILURE
    at(ip_node_merge_face, 20) = 1;
    state_set_write(3);
    EXPECT_EQ(
        file_lines(merge),
        (std::vector<std::string>{"*MERGE_NODE_TO_FACE", ids({120, 111, 112, 113, 114}), "*END"}));
}

} // namespace
