#pragma once
// Prescribed motion (*BC_MOTION): nodes and rigid bodies held, or driven by acceleration,
// velocity and displacement curves (for rotations: angular acceleration, spin, rotation),
// and the reactions of the nodes in prescribed.out.
//
// The run works on entries, one per prescribed or held degree of freedom (DOF 1..3 the
// translations along x, y, z, 4..6 the rotations about them), ordered DOF first: all items'
// DOF 1 entries in item order, then DOF 2, ... Within one item and DOF the entries of later
// commands come first, and within one command the constraint entry comes before the slots,
// slot 6 before slot 1.
//
//   ip_node_ptr_pre   6 per node and a closing row: the entries of node i and DOF d are
//                     ptr(i, d) .. ptr(i + 1, d) - 1, ptr(i, d) being word d of row i
//   ip_node_ipresc    10 per entry: 1 curve index (0: constraint), 2 kind (0 acceleration,
//                     1 velocity, 2 displacement), 3 command number, 4 coordinate-system index
//                     (0: global axes), 5 node, 6 activation function index (0: none)
//   ip_node_rpresc    10 per entry: 1 scale factor (0 for a constraint), 2 activation time,
//                     3 deactivation time (1e20: never), 4..6 the node's position at set-up
//                     (moved on by phase 1), 7 the largest time step seen by phase 1
//   ip_rigid_ptr_pre, ip_rigid_ipresc, ip_rigid_rpresc   the same for rigid bodies; integers
//                     1 curve, 2 kind, 3 negative rotational system given, 4 system, 5 command,
//                     6 activation function; reals 1 scale, 2 activation, 3 deactivation time
//   ip_presc_id       per command its id, or its number when it has none
//   ip_presc_data     100 per command: 1..3 reaction force of the step, 4..6 reaction torque,
//                     7..9 and 31..33 those of the previous step, 10..12 motion recorded in the
//                     step (x, y, z), 13..15 imposed displacement (running sum), 16..18 imposed
//                     velocity
//
// Rigid-body entries are applied by the rigid-body update; node entries by bc_motion_apply.

#include <array>
#include <cstdint>
#include <span>

namespace tervane {

inline constexpr std::int32_t kPrescribedEntryWords = 10;
inline constexpr std::int32_t kPrescribedOutputWords = 100;

// Reads, checks and echoes the commands (pass 1: title table of prescribed.out, counts; pass
// 2: the entries). prescribed_nodes receives the number of node entries, rigid_prescribed the
// number of rigid-body entries (both from pass 1). Pass 2 does nothing once an input error has
// been reported.
void bc_motion_input(std::int32_t pass, std::int32_t& prescribed_nodes,
                     std::int32_t& rigid_prescribed);

// Whether rigid body `body` stands for the marked nodes on it (two or more of them), and the
// DOFs it holds then: the rows of the translational and rotational codes, with the rotations a
// held translation implies for spread nodes or nodes along an axis. A body with exactly one
// marked node marks it 2 and is left alone.
bool bc_motion_rigid_dofs(std::int32_t body, std::span<std::int32_t> marks,
                          std::int32_t translational, std::int32_t rotational,
                          std::array<std::int32_t, 6>& held);

// Motion of the discrete particles inside the geometries of the commands of entity type 9:
// ip_pdomain_ibc (3 per particle: 0 free, -1 held, else the curve index of a prescribed
// translation) and ip_pdomain_rbc (5 per particle: scale factors x, y, z, activation and
// deactivation time). inside(geometry id, point) tells whether a point lies in a geometry.
using GeometryPointTest = bool (*)(std::int32_t geometry_id, const double* point);
void bc_motion_setup(GeometryPointTest inside);

// Phase 1 (force phase): entries of nodes on rigid bodies become nodal forces. Phase 2 (after
// the accelerations and the rigid-body update): the velocities and accelerations of the other
// nodes, the reactions, the symmetry planes, the prescribed.out lines.
void bc_motion_apply(std::int32_t phase);

// The counts the run-time phases read: commands, node entries and rigid-body entries. They
// belong to the run state, so that a continued run applies the motion the first run applied.
struct BcMotionCounts {
    std::int32_t commands = 0; // *BC_MOTION commands read
    std::int32_t node_entries = 0;
    std::int32_t rigid_entries = 0;
};
BcMotionCounts& bc_motion_counts();

// The command (1..) whose id in ip_presc_id is this id, for the functions that read its
// reactions in ip_presc_data; 0 when none has it.
std::int32_t bc_motion_u2i(std::int32_t id);

// Start values of the module state (a new run; tests).
void bc_motion_reset();

} // namespace tervane
