// The entries *BC_MOTION commands make, on the two stacked hexahedra of the selection tests
// (nodes 1..4 at z = 0, 5..8 at z = 1, 9..12 at z = 2, each layer the unit square): their
// DOF-major layout, and which rigid bodies the selected nodes stand for.
#include "model/selection_mesh_fixture.hpp"

#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "loads/bc_motion.hpp"
#include "model/command_words.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/entity_selection.hpp"
#include "model/feature_counts.hpp"
#include "model/id_maps.hpp"
#include "model/material_type_table.hpp"
#include "model/model_counts.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using namespace tervane;

namespace {

constexpr int kBcMotion = 20;

struct Slot {
    std::int32_t kind = 0, dof = 0, curve = 0, function = 0;
    double scale = 0.0;
};

class BcMotionEntries : public modeltest::SelectionMesh {
  protected:
    void SetUp() override {
        SelectionMesh::SetUp();
        time_data[kEndTime] = 1.0;
        // Curve 1: constant 1 up to t = 10.
        db_resize(ip_lc_val, 0, 4);
        db_resize(ip_lc_u2i, 0, 2);
        const std::int32_t n = ++curve_entry_count;
        eval_record_reserve(n);
        eval_record_int(n, 1) = 1;
        eval_record_int(n, 2) = 1;
        eval_record_int(n, 3) = 2;
        eval_record_int(n, 4) = kCurvePairs;
        at(ip_lc_u2i, 1) = n;
        curve_id_max = 1;
        ++curve_count;
        const double pairs[4] = {0.0, 1.0, 10.0, 1.0};
        std::copy(pairs, pairs + 4, ptr(ip_lc_val));
    }

    // One command as the reader stores it: 32 integers, 8 reals, a blank title.
    static void motion(std::int32_t type, std::int32_t entity, std::int32_t translational,
                       std::int32_t rotational, const std::vector<Slot>& slots = {}) {
        std::vector<std::int32_t> ints(32, 0);
        std::vector<double> reals(8, 0.0);
        ints[1] = type;
        ints[2] = entity;
        ints[3] = translational;
        ints[4] = rotational;
        for (std::size_t s = 0; s < slots.size(); ++s) {
            ints[7 + 4 * s] = slots[s].kind;
            ints[8 + 4 * s] = slots[s].dof;
            ints[9 + 4 * s] = slots[s].curve;
            ints[10 + 4 * s] = slots[s].function;
            reals[2 + s] = slots[s].scale;
        }
        modeltest::add(kBcMotion, ints, reals, std::string(160, ' '));
    }

    // Removes the commands given so far.
    static void motions_clear() {
        std::int32_t& n = keyword_counts[kBcMotion - 1];
        db_append(ip_ikey, kBcMotion, static_cast<const std::int32_t*>(nullptr), -32 * n);
        db_append(ip_rkey, kBcMotion, static_cast<const double*>(nullptr), -8 * n);
        db_append(ip_ckey, kBcMotion, static_cast<const char*>(nullptr), -160 * n);
        n = 0;
    }

    // Rigid bodies by their node lists and ip_rigid_pid values.
    static void bodies(const std::vector<std::vector<std::int32_t>>& lists,
                       const std::vector<std::int32_t>& pids) {
        rigid_body_count = static_cast<std::int32_t>(lists.size());
        std::int64_t total = 0;
        for (const auto& l : lists)
            total += static_cast<std::int64_t>(l.size());
        db_resize(ip_rigid_nptr, 0, rigid_body_count + 1);
        db_resize(ip_rigid_node, 0, total);
        db_resize(ip_rigid_pid, 0, rigid_body_count);
        std::int32_t j = 1;
        for (std::size_t b = 0; b < lists.size(); ++b) {
            at(ip_rigid_nptr, static_cast<std::int64_t>(b) + 1) = j;
            at(ip_rigid_pid, static_cast<std::int64_t>(b) + 1) = pids[b];
            for (std::int32_t m : lists[b])
                at(ip_rigid_node, j++) = m;
        }
        at(ip_rigid_nptr, rigid_body_count + 1) = j;
    }

    // Both passes, with the arrays sized between them as the model build does.
    static std::pair<std::int32_t, std::int32_t> build() {
        const std::int64_t commands = keyword_counts[kBcMotion - 1];
        db_resize(ip_node_ptr_pre, 0, 6 * (std::int64_t{node_total} + 1));
        db_resize(ip_rigid_ptr_pre, 0, 6 * (std::int64_t{rigid_body_count} + 1));
        std::int32_t nodes = 0, rigid = 0;
        bc_motion_input(1, nodes, rigid);
        db_resize(ip_node_ipresc, 0, 10 * std::int64_t{nodes});
        db_resize(ip_node_rpresc, 0, 10 * std::int64_t{nodes});
        db_resize(ip_rigid_ipresc, 0, 10 * std::int64_t{rigid});
        db_resize(ip_rigid_rpresc, 0, 10 * std::int64_t{rigid});
        db_resize(ip_presc_data, 0, 100 * (commands + rigid));
        db_resize(ip_presc_id, 0, commands + rigid);
        bc_motion_input(2, nodes, rigid);
        return {nodes, rigid};
    }

    static std::int32_t pointer(NamedArray<Pool::i> p, std::int32_t row, std::int32_t dof) {
        return at(p, 6 * std::int64_t{row - 1} + dof);
    }
    // Integer words 1..6 of node entry k.
    static std::array<std::int32_t, 6> ints(NamedArray<Pool::i> a, std::int32_t k) {
        std::array<std::int32_t, 6> w;
        for (int j = 0; j < 6; ++j)
            w[j] = at(a, 10 * std::int64_t{k - 1} + j + 1);
        return w;
    }
};

// Entries are grouped by DOF, then by node; in a group the later command comes first. Each
// carries its curve, kind, command, system, node and window, and the node's position.
TEST_F(BcMotionEntries, EntriesAreGroupedByDofWithLaterCommandsFirst) {
    motion(entity_node, 1, 3, 0);
    motion(entity_node, 1, 7, 0);
    motion(entity_node, 2, 0, 0, {{1, 1, 1, 0, 0.0}, {2, 3, 1, 0, 2.5}});
    const auto [nodes, rigid] = build();
    ASSERT_EQ(nodes, 6);
    EXPECT_EQ(rigid, 0);
    using P = std::array<std::int32_t, 6>;
    // node 1, node 2, every other node and the closing row
    EXPECT_EQ((P{pointer(ip_node_ptr_pre, 1, 1), pointer(ip_node_ptr_pre, 1, 2),
                 pointer(ip_node_ptr_pre, 1, 3), pointer(ip_node_ptr_pre, 1, 4),
                 pointer(ip_node_ptr_pre, 1, 5), pointer(ip_node_ptr_pre, 1, 6)}),
              (P{1, 3, 4, 7, 7, 7}));
    EXPECT_EQ((P{pointer(ip_node_ptr_pre, 2, 1), pointer(ip_node_ptr_pre, 2, 2),
                 pointer(ip_node_ptr_pre, 2, 3), 0, 0, 0}),
              (P{2, 4, 6, 0, 0, 0}));
    for (std::int32_t row : {3, 13})
        EXPECT_EQ((P{pointer(ip_node_ptr_pre, row, 1), pointer(ip_node_ptr_pre, row, 2),
                     pointer(ip_node_ptr_pre, row, 3), 0, 0, 0}),
                  (P{3, 4, 7, 0, 0, 0}));

    using W = std::array<std::int32_t, 6>;
    const W expected[6] = {
        {0, 0, 2, 0, 1, 0},                     // x of node 1, held by command 2
        {1, 1, 3, 0, 2, 0},                     // x of node 2, velocity of command 3
        {0, 0, 2, 0, 1, 0},                     // y of node 1
        {0, 0, 2, 0, 1, 0},                     // z of node 1: command 2 before command 1
        {0, 0, 1, 0, 1, 0}, {1, 2, 3, 0, 2, 0}, // z of node 2, displacement
    };
    for (std::int32_t k = 1; k <= 6; ++k)
        EXPECT_EQ(ints(ip_node_ipresc, k), expected[k - 1]) << k;
    const double scales[6] = {0.0, 1.0, 0.0, 0.0, 0.0, 2.5};
    for (std::int32_t k = 1; k <= 6; ++k) {
        const double* r = ptr(ip_node_rpresc) + 10 * (k - 1);
        EXPECT_EQ(r[0], scales[k - 1]) << k;
        EXPECT_EQ(r[1], 0.0);
        EXPECT_EQ(r[2], 1.0e20);
    }
    // node 2 lies at (1, 0, 0)
    EXPECT_EQ(at(ip_node_rpresc, 14), 1.0);
    EXPECT_EQ(at(ip_node_rpresc, 15), 0.0);
    EXPECT_EQ((std::array{at(ip_presc_id, 1), at(ip_presc_id, 2), at(ip_presc_id, 3)}),
              (std::array{1, 2, 3}));
}

// Which DOFs a rigid body holds for the marked nodes on it: the codes' rows, plus the rotations
// a held translation of spread nodes, or of nodes along an axis, rules out.
TEST_F(BcMotionEntries, RigidBodyTakesTheDofsItsMarkedNodesImply) {
    bodies({{1, 2, 3, 4, 5, 6, 7, 8}}, {1});
    using H = std::array<std::int32_t, 6>;
    const struct {
        std::vector<std::int32_t> marked;
        std::int32_t translational, rotational;
        bool taken;
        H held;
    } cases[] = {
        {{1}, 1, 0, false, {}},
        {{1, 2}, 2, 0, true, {0, 1, 0, 0, 0, 0}}, // along x, held y: nothing more
        {{1, 2}, 1, 0, true, {1, 0, 0, 0, 1, 1}}, // along x, held x: rotations y, z
        {{1, 5}, 3, 0, true, {0, 0, 1, 1, 1, 0}}, // along z, held z
        {{1, 3}, 1, 0, true, {1, 0, 0, 0, 0, 0}}, // a diagonal: along no axis
        {{1, 2, 3}, 1, 0, true, {1, 0, 0, 0, 1, 1}},
        {{1, 2, 3}, 3, 0, true, {0, 0, 1, 1, 1, 0}},
        {{1, 2, 3}, 0, 3, true, {0, 0, 0, 0, 0, 1}},
        {{1, 2, 3, 7}, 4, 0, true, {1, 1, 0, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        std::vector<std::int32_t> marks(12, 0);
        for (std::int32_t m : c.marked)
            marks[static_cast<std::size_t>(m - 1)] = 1;
        H held{};
        EXPECT_EQ(bc_motion_rigid_dofs(1, marks, c.translational, c.rotational, held), c.taken);
        EXPECT_EQ(held, c.held) << c.marked.size() << " " << c.translational;
        if (c.marked.size() == 1) {
            EXPECT_EQ(marks[0], 2);
        }
    }
}

// A node set reaching one node of a rigid body keeps that node; reaching three nodes of
// another body (a rigid connector, listed after the rigid parts) moves them to the body.
TEST_F(BcMotionEntries, NodeSetSplitsBetweenNodesAndRigidBodies) {
    bodies({{1, 2, 3, 4}, {9, 10, 11, 12}}, {1, -7});
    modeltest::list_set(cmd::kSetNode, {40, 1, 5, 9, 10, 11});
    motion(entity_node_set, 40, 3, 0);
    const auto [nodes, rigid] = build();
    // Nodes 1 and 5 along z; body 2 along z and about x and y.
    EXPECT_EQ(nodes, 2);
    ASSERT_EQ(rigid, 3);
    EXPECT_EQ(at(ip_node_ipresc, 5), 1);
    EXPECT_EQ(at(ip_node_ipresc, 15), 5);
    using P = std::array<std::int32_t, 6>;
    P body1, body2, end;
    for (int d = 1; d <= 6; ++d) {
        body1[d - 1] = pointer(ip_rigid_ptr_pre, 1, d);
        body2[d - 1] = pointer(ip_rigid_ptr_pre, 2, d);
        end[d - 1] = pointer(ip_rigid_ptr_pre, 3, d);
    }
    EXPECT_EQ(body1, (P{1, 1, 1, 2, 3, 4}));
    EXPECT_EQ(body2, (P{1, 1, 1, 2, 3, 4}));
    EXPECT_EQ(end, (P{1, 1, 2, 3, 4, 4}));
    // command 1 on each entry
    for (std::int32_t k = 1; k <= 3; ++k)
        EXPECT_EQ(at(ip_rigid_ipresc, 10 * (k - 1) + 5), 1);
}

// Rigid parts: a part that is a rigid body takes body entries for its slots and held DOFs;
// a rigid part that is no body stops the run, and so do two motions of one body's DOF that
// follow different curves or kinds while both are on.
TEST_F(BcMotionEntries, RigidPartsAreDrivenAsTheirBody) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Part 1 (hexahedron 1) and part 4 (no elements) of rigid material.
    db_resize(ip_mat_type, 0, 2 - room(ip_mat_type));
    at(ip_mat_type, part_mat(part_u2i(1, 0))) = kRigidMaterial;
    at(ip_mat_type, part_mat(part_u2i(4, 0))) = kRigidMaterial;
    bodies({{1, 2, 3, 4, 5, 6, 7, 8}}, {part_u2i(1, 0)});
    motion(entity_part, 1, 1, 3, {{1, 2, 1, 0, 1.0}});
    motion(entity_part, 1, 0, 0, {{1, 2, 1, 0, 1.0}});
    const auto [nodes, rigid] = build();
    EXPECT_EQ(nodes, 0);
    // x and rotation about z held, y driven by both commands along the same curve
    ASSERT_EQ(rigid, 4);
    using P = std::array<std::int32_t, 6>;
    P body, end;
    for (int d = 1; d <= 6; ++d) {
        body[d - 1] = pointer(ip_rigid_ptr_pre, 1, d);
        end[d - 1] = pointer(ip_rigid_ptr_pre, 2, d);
    }
    EXPECT_EQ(body, (P{1, 2, 4, 4, 4, 4}));
    EXPECT_EQ(end, (P{2, 4, 4, 4, 4, 5}));
    // curve, kind, negative system, system, command, activation function
    EXPECT_EQ(ints(ip_rigid_ipresc, 2), (std::array<std::int32_t, 6>{1, 1, 0, 0, 2, 0}));
    EXPECT_EQ(ints(ip_rigid_ipresc, 3), (std::array<std::int32_t, 6>{1, 1, 0, 0, 1, 0}));

    const struct {
        std::int32_t part;
        std::int32_t kind2; // kind of the second command's slot
        const char* message;
    } stops[] = {
        {1, 2, "Conflicting part definitions"},
        {4, 1, "Can not prescribe motion of an empty part"},
    };
    for (const auto& c : stops) {
        motions_clear();
        motion(entity_part, c.part, 0, 0, {{1, 2, 1, 0, 1.0}});
        motion(entity_part, c.part, 0, 0, {{c.kind2, 2, 1, 0, 1.0}});
        EXPECT_EXIT(
            {
                pooltest::stdout_to_stderr();
                build();
            },
            ::testing::ExitedWithCode(1), c.message);
    }
    // A rigid part whose body is another's.
    bodies({{1, 2, 3, 4, 5, 6, 7, 8}}, {part_u2i(2, 0)});
    motions_clear();
    motion(entity_part, 1, 3, 0);
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            build();
        },
        ::testing::ExitedWithCode(1), "Can not prescribe motion of a rigid body slave part");
}

} // namespace
