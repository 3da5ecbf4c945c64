#pragma once
// Rigid bodies: every part of a rigid material (grouped with the rigid parts it shares corner
// nodes with, or merged by *RIGID_BODY_MERGE) and every *CONNECTOR_RIGID that touches no rigid
// part moves as one body. Set-up builds the records below once; rigid_body_update moves every
// body by one step in each cycle, between the accelerations and the nodal update.
//
// Body b (1-based; part bodies first, in the order of their root parts, then connector bodies):
//   ip_rigid_idata   10 per body: 1 symmetry-plane code 0..7, 2 connected flag (the body shares
//                    nodes with deformable elements, springs or dependent nodes)
//   ip_rigid_rdata   100 per body, words named in rigid_word below
//   ip_rigid_nptr    n + 1: the nodes of body b are ip_rigid_node(nptr(b) .. nptr(b + 1) - 1)
//   ip_rigid_pid     master part index, or minus the user id of a connector body
//   ip_node_rigid    per node its body, 0 for none
//   ip_rigid_force   6 per body: force and moment added by joints during the cycle
//   ip_rigid_iload / ip_rigid_rload   600 per body: load slots, 100 per degree of freedom
//                    (force x, y, z, moment x, y, z), 10 slots of 10 words each
//   ip_rigid_idamp / ip_rigid_rdamp   10 per *RIGID_BODY_DAMPING: bodies 1 and 2; coefficient,
//                    start, end (1e10 for none), the damping force of the cycle
//   ip_rigid_ptr_pre, ip_rigid_ipresc, ip_rigid_rpresc   prescribed motion of the bodies
//                    (entries of body b and degree of freedom k: ptr(6(b-1)+k) .. ptr(6b+k)-1)
//
// Main thread only.

#include <cstdint>
#include <span>

namespace tervane {

// Words of the real block of a body (1-based within its 100).
namespace rigid_word {
inline constexpr std::int32_t mass = 1;
inline constexpr std::int32_t centre = 2;        // centre of gravity x, y, z
inline constexpr std::int32_t velocity = 5;      // velocity of the reference point
inline constexpr std::int32_t reference = 8;     // reference point at the end of the step
inline constexpr std::int32_t displacement = 11; // of the reference point, accumulated
inline constexpr std::int32_t fixed = 14;        // 1.0 where a node holds x, y, z
inline constexpr std::int32_t spin = 17;         // angular velocity, global axes
inline constexpr std::int32_t rotation = 20;     // accumulated spin x step
inline constexpr std::int32_t centre_velocity = 23;
inline constexpr std::int32_t impulse = 31; // angular impulse carried to the next step
inline constexpr std::int32_t inertia = 41; // 3 x 3 about the centre, global axes
inline constexpr std::int32_t external_work = 50;
inline constexpr std::int32_t inertia_inverse = 51; // 3 x 3, as set up
inline constexpr std::int32_t inertia_given = 60;   // 1.0 with a *RIGID_BODY_INERTIA
inline constexpr std::int32_t kinetic_energy = 61;
inline constexpr std::int32_t node_mass_sum = 62; // of the previous step
} // namespace rigid_word

inline constexpr std::int32_t kRigidIntWords = 10;
inline constexpr std::int32_t kRigidRealWords = 100;
inline constexpr std::int32_t kRigidLoadWords = 600;
inline constexpr std::int32_t kRigidDampWords = 10;

// Kinds of body for the mass properties.
inline constexpr std::int32_t kPartBody = 1;
inline constexpr std::int32_t kConnectorBody = 2;

// The first integer of *RIGID_BODY_UPDATE (0 without the command): how the node velocities of
// a body are set (see rigid_body_update).
extern std::int32_t rigid_node_update_mode;

// A *RIGID_BODY_INERTIA command as the mass properties take it.
struct RigidInertia {
    double mass = 0.0;
    double centre[3] = {};
    double diagonal[3] = {}; // Ixx, Iyy, Izz
    double products[3] = {}; // Ixy, Iyz, Ixz
};

// Mass, centroid, local frame and inertia of every cylinder component record (kind 5) from its
// end points, radii and its part's density. Component records must exist.
void rigid_frustum_setup(std::int32_t shapes);

// Counts the bodies before any grouping (rigid parts with nodes plus connectors) and the node
// entries ip_rigid_node needs; checks the connector entity types (message 11).
void rigid_bodies_count(std::int32_t& bodies, std::int32_t& nodes);

// Groups the rigid parts and connectors into bodies and fills every array above but the loads,
// the damping pairs and the prescribed motion; writes "[ RIGID BODIES ]", "[ RIGID CONNECTORS ]"
// and the title tables of rigid.out and connector_rigid.out. All input checks run before the
// first line is written. Sets rigid_body_count to the final number of bodies.
void rigid_body_input();

// Marks with -1 every dependent higher-order node (of the order constraint lists, level by
// level) that is not marked yet and whose masters are all marked: it moves with the body and
// its mass counts for it. True when it marked one.
bool rigid_body_dependent_nodes(std::span<std::int32_t> marks);

// Body b's mass properties from its node flags (1 body node, -1 a node whose mass counts but
// which stays out of the node list) and, for a part body, the cylinder components of its master
// part; an inertia command (or nullptr) replaces the result. fill is the running count of
// ip_rigid_node entries written.
void rigid_body_mass_properties(std::int32_t body, std::int32_t kind, std::int32_t master,
                                std::span<const std::int32_t> flags, const RigidInertia* inertia,
                                std::int64_t& fill);

// "[ RIGID BODY ADD NODES ]": per command its nodes and their mass.
void rigid_body_add_nodes_input();

// The damping pairs of *RIGID_BODY_DAMPING (ip_rigid_idamp and ip_rigid_rdamp sized 10 each).
void rigid_body_damping_setup();

// Number of damping pairs set up.
extern std::int32_t rigid_damping_pairs;

// Integer word 1 of every body from the symmetry planes its nodes lie on; nothing without a
// plane in use.
void rigid_body_symmetry_setup();

// Moves every body by one step: mode 1 once before the first cycle, mode 0 in every cycle.
void rigid_body_update(std::int32_t mode);

// Where the update hands the bodies' kinetic energy of the step and the external work it did
// (the energy account lives above this layer; the engine installs the receiver at start).
using RigidEnergySink = void (*)(double kinetic, double work);
void rigid_energy_sink_set(RigidEnergySink sink);

// Start values of the module state.
void rigid_bodies_reset();

} // namespace tervane
