#pragma once
// Rigid body joints (*RIGID_BODY_JOINT): two rigid bodies (rigid parts or rigid connectors)
// joined at one point, each with a joint frame. Every cycle the joint predicts both joint
// points and frames one step ahead, measures the translation of the second point in the first
// frame and the rotation of the second frame against the first, and turns them into a force
// and a moment: penalty springs on constrained translations, force curves on free ones,
// penalty torques beyond rotation limits (a constrained axis has the limits -0 and 0), torque
// curves, stick-slip friction and damping. Force and moment go with opposite signs into the
// joint accumulators of the two bodies (ip_rigid_force), which the rigid body update applies.
//
// Named arrays (n joints): ip_joint_idata and ip_joint_rdata, 100 per joint (joint_int::,
// joint_real::); ip_joint_title, the first 80 characters of each title.
//
// Main thread only.

#include <cstdint>

namespace tervane {

inline constexpr std::int32_t kJointKeyword = 49;
inline constexpr std::int32_t kJointWords = 100;

// Words of the JointRecord, counted from 1.
namespace joint_int {
inline constexpr int first_body = 3;
inline constexpr int second_body = 4;
inline constexpr int translation_code = 5; // 0..7: none, X, Y, Z, XY, YZ, ZX, XYZ constrained
inline constexpr int rotation_code = 6;
inline constexpr int id = 7;
inline constexpr int first_entity = 9; // type and id as entered
inline constexpr int second_entity = 11;
inline constexpr int torque_curves = 13; // x, y, z (0 for none)
inline constexpr int systems = 16;       // first and second coordinate system as entered
inline constexpr int stiffness_curves = 18;
} // namespace joint_int
namespace joint_real {
inline constexpr int first_point = 1; // advanced to the predicted point every cycle
inline constexpr int second_point = 4;
inline constexpr int stiffness = 7;
inline constexpr int mass = 10;    // effective mass
inline constexpr int inertia = 11; // effective inertia
inline constexpr int clearance = 15;
inline constexpr int damping = 16;     // damping ratio
inline constexpr int dissipated = 18;  // damping and friction, accumulated
inline constexpr int separation = 19;  // of the last cycle, global axes
inline constexpr int angles = 28;      // of the last cycle
inline constexpr int curve_work = 31;  // of the torque curves, accumulated
inline constexpr int friction = 32;    // limit torques x, y, z
inline constexpr int spring_work = 35; // of the translational springs, accumulated
inline constexpr int anchors = 38;     // friction stick angles
inline constexpr int limits = 41;      // x-, x+, y-, y+, z-, z+ (radians)
inline constexpr int first_frame = 51; // rows: the x, y, z axes
inline constexpr int second_frame = 61;
inline constexpr int unwrapped = 70;
inline constexpr int largest_step = 71;
inline constexpr int curve_torques = 72; // of the last cycle
inline constexpr int axis = 75;          // relative rotation axis of the last cycle
inline constexpr int force = 81;         // first-frame axes
inline constexpr int moment = 84;
inline constexpr int shown_angles = 87;
inline constexpr int rates = 90;
} // namespace joint_real

// Model initialisation, KeywordId 49, after the rigid bodies, coordinate systems and curves:
// the arrays sized, every command checked, echoed in "[ RIGID BODY JOINTS ]" and turned into
// a record; both bodies switched to the velocity update of their nodes; with the echo on, the
// title table of rigid_body_joint.out. Stops the run with messages 10, 11, 13, 1, 17 and 97
// in that order, naming the command, instance, line and field, and on a constraint code
// outside 0..7.
void joint_input();

// Once per cycle, before the rigid body update: every joint's force and moment into the
// bodies' accumulators, the run-wide joint energies and the joint step bound (handed to the
// sink), and the rigid_body_joint.out rows. Nothing while the time step exceeds the time.
void joint_forces();

// Where the run-wide joint totals of a cycle go: elastic and dissipated energy and the largest
// stable step (1.0e20 for none).
using JointTotalsSink = void (*)(double elastic, double dissipated, double step);
void joint_totals_sink_set(JointTotalsSink sink);

// Rotates the three rows of a frame (9 reals, rows the axes) about the spin by |spin| dt.
void joint_frame_rotate(double* frame, const double* spin, double dt);

// The angle phi (from an axis-angle extraction, within -pi..pi) moved by whole turns to lie
// next to the previous angle, so that an angle passing +-pi keeps growing; jumps of 10 rad or
// more are left alone.
double joint_angle_unwrap(double phi, double previous);

// Stick-slip friction about one axis: the anchor follows theta so that the elastic torque
// k (theta - anchor) stays within the limit; returns the torque and adds the dissipated
// energy.
double joint_friction(double theta, double limit, double stiffness, double& anchor,
                      double& dissipated);

} // namespace tervane
