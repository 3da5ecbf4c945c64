/*
 * Turns joint commands into fixed-size integer and real records, then works those records every
 * cycle into forces and moments on pairs of rigid bodies. joint_input must run first: it resolves
 * bodies, curves and frames and zeroes the history words. joint_forces then moves each joint's
 * points and frames one step on, measures offset and angles, and adds opposite loads to the two
 * bodies in ip_rigid_force. The record carries the last cycle's separation, angles, axis, torques
 * and friction anchors, so rates and work come from differences between cycles. Energies and the
 * step bound summed over the joints leave through one registered callback.
 */
#include "connectors/joints.hpp"

#include "model/command_instance.hpp"
#include "connectors/connector_groups.hpp"
#include "connectors/rigid_bodies.hpp"
#include "core/title_tables.hpp"
#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/timers.hpp"
#include "core/vector_tensor.hpp"
#include "functions/function_eval.hpp"
#include "model/command_words.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/entity_selection.hpp"
#include "model/feature_counts.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/part_reals.hpp"
#include "model/parts.hpp"
#include "model/run_settings.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace tervane {

namespace {

// Numbers handed to msg_error. kInvalidPart serves both for an id that finds no part and for a
// part or connector that has no rigid body.
constexpr std::int32_t kInvalidPart = 1;
constexpr std::int32_t kInvalidCurve = 10;
constexpr std::int32_t kInvalidEntityType = 11;
constexpr std::int32_t kInvalidCsys = 13;
constexpr std::int32_t kMustBeRigid = 17;
constexpr std::int32_t kMassless = 97;
// Titles are read and echoed at 160 characters, but only the first 80 are kept per joint, which
// fixes the stride of ip_joint_title.
constexpr std::int32_t kTitleLength = 160;
constexpr std::int32_t kStoredTitle = 80;
constexpr std::int32_t kPartEntity = 6;
constexpr std::int32_t kConnectorEntity = 41;
constexpr std::int32_t kRigidMaterial = 4;
constexpr double kRadians = 0.017453292519943295;
constexpr double kDegrees = 57.29577951308232;
constexpr double kTwoPi = 6.283185307179586;

// The joint context of the function language: "theta" (the torque curve's angle), "thetax"
// .. "thetaz" (the angles in degrees), "spinx" .. "spinz" (their rates), "dispx" .. "dispz"
// (the local displacements).
constexpr int kTorqueAngleSlot = 175;
// First of three consecutive slots, as are the rate and displacement slots: x, y and z go to the
// base plus 0, 1 and 2.
constexpr int kAngleSlot = 179;
constexpr int kRateSlot = 182;
constexpr int kDisplacementSlot = 187;

// Indexed directly by the constraint code, like the table below, so a code must be checked to be 0
// to 7 before either is read.
constexpr const char* kCodeNames[8] = {"none", "X", "Y", "Z", "XY", "YZ", "ZX", "XYZ"};
// Free flags (1 free) of x, y, z by constraint code.
constexpr double kFree[8][3] = {{1, 1, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 0},
                                {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}};

// While this is null, joint_forces still does all its work and only the totals are dropped.
JointTotalsSink totals_sink = nullptr;

// Grows the array when it is too short and never shrinks it, so a repeated call with the same
// count changes nothing.
template <Pool P> void size_to(NamedArray<P> a, std::int64_t n) {
    if (room(a) < n) db_resize(a, 0, n - room(a));
}

// Body numbers count from 1. A zero would point ahead of the array, which is why side_of stops on
// body 0 before it comes here.
double* body_reals(std::int32_t b) {
    return ptr(ip_rigid_rdata) + std::int64_t{kRigidRealWords} * (b - 1);
}

// The body of one side and its candidate effective mass, or the run stops naming the field.
struct Side {
    std::int32_t body = 0;
    double mass = 0.0, inertia = 0.0;
};

// type_field holds the entity type and the next field its id. The mass is what the body offers at
// the joint point: the smaller of its own mass and its smallest principal inertia over the squared
// distance to its centre. With mass 10, inertia 2 and distance 1 the result is min(10, 2) = 2.
Side side_of(const CommandInstance& c, std::int32_t type_field, const double* point) {
    const std::int32_t type = c.integer(type_field), id = c.integer(type_field + 1);
    const std::int32_t line = c.line(2), field = type_field;
    // Connectors are looked up under their negated id, parts under a positive internal number, so
    // one call to part_rigid_body serves both kinds.
    std::int32_t key = -id;
    if (type == kPartEntity) {
        const std::int32_t p = part_u2i(id, 0);
        if (p == 0) msg_error(kJointKeyword, c.n, line, field, kInvalidPart, 1);
        // A part that belongs to a merged rigid body is replaced by its master part, and it is the
        // master that must exist and have the rigid material.
        key = static_cast<std::int32_t>(std::lround(part_real(p, PartReal::rigid_master_part)));
        if (key < 1 || key > part_total || part_mat_type(key) != kRigidMaterial)
            msg_error(kJointKeyword, c.n, line, field, kMustBeRigid, 1);
    }
    Side s;
    s.body = part_rigid_body(key);
    if (s.body == 0) msg_error(kJointKeyword, c.n, line, field, kInvalidPart, 1);
    const double* rec = body_reals(s.body);
    const double m = rec[rigid_word::mass - 1];
    if (m == 0.0) msg_error(kJointKeyword, c.n, line, field, kMassless, 1);
    const double* centre = rec + rigid_word::centre - 1;
    const double r[3] = {point[0] - centre[0], point[1] - centre[1], point[2] - centre[2]};
    // The floor keeps the division below finite when the joint sits on the mass centre. The
    // quotient then becomes huge for a nonzero inertia, and min picks the plain mass.
    const double dist = std::max(std::sqrt(vec_dot(r, r)), 1.0e-20);
    const double* j = rec + rigid_word::inertia - 1;
    // The record holds a 3 by 3 matrix, while the solver takes six values in the order xx, yy, zz,
    // xy, yz, zx.
    const double tensor[6] = {j[0], j[4], j[8], j[1], j[5], j[2]};
    double principal[3];
    sym3_principal_values(tensor, principal);
    s.inertia = principal[1]; // the smallest
    s.mass = std::min(m, s.inertia / (dist * dist));
    return s;
}

// Prints the values as they will be used: limits carry their final signs and default bounds but
// are still in degrees, and damping already has its default filled in.
void echo_joint(const CommandInstance& c, const std::string& title, const double* limits,
                double damping) {
    const auto id_line = [](const char* label, std::int32_t v) {
        echo_title(echo_label(label), v, 30, 1);
    };
    id_line("  JOINT ID", c.integer(1));
    echo_string(echo_label("  TITLE"), title, 30, kTitleLength);
    id_line(c.integer(2) == kPartEntity ? "  First part" : "  First connector", c.integer(3));
    id_line(c.integer(4) == kPartEntity ? "  Second part" : "  Second connector", c.integer(5));
    echo_string(echo_label("  Translational constraints"), kCodeNames[c.integer(6)], 30, 4);
    echo_string(echo_label("  Rotational constraints"), kCodeNames[c.integer(7)], 30, 4);
    id_line("  First coordinate system", c.integer(8));
    id_line("  Second coordinate system", c.integer(9));
    static constexpr const char* kLimits[6] = {
        "  Max rotation x-negative", "  Max rotation x-positive", "  Max rotation y-negative",
        "  Max rotation y-positive", "  Max rotation z-negative", "  Max rotation z-positive"};
    for (int k = 0; k < 6; ++k)
        echo_real(echo_label(kLimits[k]), limits[k], 30);
    echo_real(echo_label("  Joint clearance"), c.real(7), 30);
    echo_real(echo_label("  Damping"), damping, 30);
    echo_real(echo_label("  Stiffness"), c.real(9), 30);
    static constexpr const char* kAxes[3] = {"x", "y", "z"};
    for (int k = 0; k < 3; ++k)
        id_line(("  Torque curve ID " + std::string(kAxes[k]) + "-axis").c_str(),
                c.integer(10 + k));
    for (int k = 0; k < 3; ++k)
        echo_real(echo_label("  Frictional torque " + std::string(kAxes[k]) + "-axis"),
                  c.real(10 + k), 30);
    for (int k = 0; k < 3; ++k)
        id_line(("  Stiffness curve " + std::string(kAxes[k]) + "-direction").c_str(),
                c.integer(13 + k));
    echo_blank();
}

// Rows of a frame times v (global to frame axes) and its transpose (frame axes to global).
void to_frame(const double* m, const double* v, double* out) {
    // All three products are formed before out is written, so out may be the same array as v.
    const double a = vec_dot(m, v), b = vec_dot(m + 3, v), c = vec_dot(m + 6, v);
    out[0] = a;
    out[1] = b;
    out[2] = c;
}
// Writes out while v is still being read, so unlike to_frame the two arrays must not overlap.
void from_frame(const double* m, const double* v, double* out) {
    for (int k = 0; k < 3; ++k)
        out[k] = m[k] * v[0] + m[3 + k] * v[1] + m[6 + k] * v[2];
}

// x + dt (v + w x (x - p)) of a point moving with a body.
void predict(const double* x, const double* rec, double dt, double* out) {
    // A first-order step from the body's current reference point, velocity and spin. With no
    // velocity, spin (0, 0, 2), arm (1, 0, 0) and dt 0.1, the point moves by (0, 0.2, 0).
    const double* p = rec + rigid_word::reference - 1;
    const double* v = rec + rigid_word::velocity - 1;
    const double* w = rec + rigid_word::spin - 1;
    const double r[3] = {x[0] - p[0], x[1] - p[1], x[2] - p[2]};
    double wr[3];
    vec_cross(w, r, wr);
    for (int k = 0; k < 3; ++k)
        out[k] = x[k] + dt * (v[k] + wr[k]);
}

// A curve of the joint at the abscissa; functions read the joint context, which changes from
// one look-up to the next at the same time, so every look-up is fresh.
double joint_curve(std::int32_t curve, double x) {
    return curve_value_fresh(curve, x);
}

} // namespace

// The last sink set replaces the one before; passing null turns the reporting off.
void joint_totals_sink_set(JointTotalsSink sink) {
    totals_sink = sink;
}

// Splits each row into a part along the spin axis, which stays, and a part across it, which turns
// by theta. Spin (0, 0, 1) over a time of pi/2 takes row (1, 0, 0) to (0, 1, 0). Rows turn one by
// one in place and are not made orthogonal again.
void joint_frame_rotate(double* frame, const double* spin, double dt) {
    double n[3] = {spin[0], spin[1], spin[2]}, w = 0.0;
    vec_normalize(n, w);
    // Without spin there is no axis to turn about, and the frame stays exactly as it was.
    if (w == 0.0) return;
    const double theta = w * dt, c = std::cos(theta), s = std::sin(theta);
    for (int r = 0; r < 3; ++r) {
        double* row = frame + 3 * r;
        const double along = vec_dot(row, n);
        // A row parallel to the axis does not change. The negated test also skips a row whose
        // projection rounds to slightly more than 1 or is not a number.
        if (!(std::fabs(along) < 1.0)) continue;
        const double perp[3] = {row[0] - along * n[0], row[1] - along * n[1],
                                row[2] - along * n[2]};
        double turned[3];
        vec_cross(n, perp, turned);
        for (int k = 0; k < 3; ++k)
            row[k] = along * n[k] + c * perp[k] + s * turned[k];
    }
}

// Tries phi in the whole turn of the previous angle and in the turns on either side, and takes the
// nearest. With previous 3.1 and phi -3.1, the candidates are 3.183, -3.1 and -9.383, so 3.183 is
// returned.
double joint_angle_unwrap(double phi, double previous) {
    const double m = std::trunc(previous / kTwoPi);
    const double up = phi + kTwoPi * (m + 1.0), same = phi + kTwoPi * m,
                 down = phi + kTwoPi * (m - 1.0);
    const double reach = std::min(std::fabs(down - previous), 10.0);
    if (std::fabs(up - previous) < std::min(std::fabs(same - previous), reach)) return up;
    if (std::fabs(same - previous) < reach) return same;
    if (std::fabs(down - previous) < 10.0) return down;
    // For phi within -pi to pi the middle candidate is less than 3 pi, about 9.42, from the
    // previous angle, so this return is reached only by values outside that range or not a number.
    return phi;
}

double joint_friction(double theta, double limit, double stiffness, double& anchor,
                      double& dissipated) {
    // Without a rotational stiffness the anchor cannot be placed: no friction.
    if (!(stiffness > 0.0)) return 0.0;
    // With limit 10, stiffness 100, anchor 0 and theta 0.3 the trial torque is 30. The anchor
    // slides to 0.2, the energy grows by 0.2 times 10 = 2, and the returned torque is 10. Below
    // the limit the anchor stays and nothing is dissipated.
    const double before = anchor;
    const double trial = stiffness * (theta - anchor);
    if (trial > limit)
        anchor = theta - limit / stiffness;
    else if (trial < -limit)
        anchor = theta + limit / stiffness;
    dissipated += std::fabs(anchor - before) * limit;
    return stiffness * (theta - anchor);
}

void joint_input() {
    const std::int32_t n = cmd::count(kJointKeyword);
    if (n <= 0) return;
    size_to(ip_joint_idata, std::int64_t{kJointWords} * n);
    size_to(ip_joint_rdata, std::int64_t{kJointWords} * n);
    size_to(ip_joint_title, std::int64_t{kStoredTitle} * n);
    echo_title("[ RIGID BODY JOINTS ]", 0, 21, 0);
    echo_blank();
    const bool table = echo_enabled != 0;
    const int unit = output_file_unit(OutputFile::RigidBodyJointOut);
    for (std::int32_t j = 1; j <= n; ++j) {
        const CommandInstance c{kJointKeyword, j, kTitleLength};
        bool titled = false;
        const std::string title = c.title(titled);
        for (std::int32_t k = 0; k < kStoredTitle; ++k)
            at(ip_joint_title, std::int64_t{kStoredTitle} * (j - 1) + k + 1) =
                title[static_cast<std::size_t>(k)];
        const std::string label = title_label(title, c.integer(1), kTitleLength);
        // Zero stands for an empty field, so it selects the default ratio of 0.01 and cannot be
        // used to ask for no damping.
        const double damping = c.real(8) == 0.0 ? 0.01 : c.real(8);

        // Entries 0 to 2 are the torque curves, 3 to 5 the stiffness curves. They hold internal
        // indices rather than user ids, and 0 means no curve.
        std::int32_t curves[6] = {};
        for (int k = 0; k < 6; ++k) {
            const std::int32_t id = c.integer(10 + k);
            if (id == 0) continue;
            curves[k] = curve_index(id, 0);
            if (curves[k] == 0)
                msg_error(kJointKeyword, j, c.line(4), k < 3 ? k + 1 : k + 4, kInvalidCurve, 1);
        }
        if (table) {
            if (j == 1) title_table_open(OutputFile::RigidBodyJointOut, 82);
            title_table_row(unit, label.substr(0, 80), 80, c.integer(1));
        }

        for (const std::int32_t field : {2, 4})
            if (c.integer(field) != kPartEntity && c.integer(field) != kConnectorEntity)
                msg_error(kJointKeyword, j, c.line(2), field - 1, kInvalidEntityType, 1);
        // The constraint codes index the tables of free flags and names.
        for (const std::int32_t field : {6, 7})
            if (c.integer(field) < 0 || c.integer(field) > 7)
                command_stop(kJointKeyword, j, c.line(2), field - 1,
                             "Constraint code " + std::to_string(c.integer(field)) +
                                 ": it must be 0 to 7");
        const std::int32_t translation = c.integer(6), rotation = c.integer(7);
        ConnectorAxis first, second;
        if (!connector_axis(c.integer(8), first))
            msg_error(kJointKeyword, j, c.line(2), 7, kInvalidCsys, 1);
        // Without a second system both frames start out equal, so the relative rotation begins at
        // zero.
        second = first;
        if (c.integer(9) != 0 && !connector_axis(c.integer(9), second))
            msg_error(kJointKeyword, j, c.line(2), 8, kInvalidCsys, 1);

        // The sign typed for a bound is ignored: 30 as a lower bound becomes -30, and zero means
        // unbounded. Multiplying by the free flag closes a constrained axis to -0 and 0, whatever
        // was entered.
        double limits[6];
        for (int k = 0; k < 3; ++k) {
            const double lo = c.real(1 + 2 * k), hi = c.real(2 + 2 * k);
            const double free = kFree[rotation][k];
            limits[2 * k] = (lo == 0.0 ? -1.0e20 : -std::fabs(lo)) * free;
            limits[2 * k + 1] = (hi == 0.0 ? 1.0e20 : std::fabs(hi)) * free;
        }
        echo_joint(c, title, limits, damping);

        // Both sides are measured at the origin of the first system. The second system supplies
        // only axes, and both stored points start at this origin, so the initial separation is
        // zero.
        const Side a = side_of(c, 2, first.p);
        const Side b = side_of(c, 4, first.p);

        std::int32_t* iw = ptr(ip_joint_idata) + std::int64_t{kJointWords} * (j - 1);
        double* rw = ptr(ip_joint_rdata) + std::int64_t{kJointWords} * (j - 1);
        // Clearing the whole record also sets the history to zero: separation, angles, unwrapped
        // angle, anchors, last axis and accumulated work. The first call of joint_forces relies on
        // that.
        std::fill(iw, iw + kJointWords, 0);
        std::fill(rw, rw + kJointWords, 0.0);
        iw[joint_int::first_body - 1] = a.body;
        iw[joint_int::second_body - 1] = b.body;
        iw[joint_int::translation_code - 1] = translation;
        iw[joint_int::rotation_code - 1] = rotation;
        iw[joint_int::id - 1] = c.integer(1);
        for (int k = 0; k < 4; ++k)
            iw[joint_int::first_entity - 1 + k] = c.integer(2 + k);
        for (int k = 0; k < 3; ++k) {
            iw[joint_int::torque_curves - 1 + k] = curves[k];
            iw[joint_int::stiffness_curves - 1 + k] = curves[3 + k];
        }
        iw[joint_int::systems - 1] = c.integer(8);
        iw[joint_int::systems] = c.integer(9);
        for (int k = 0; k < 3; ++k) {
            rw[joint_real::first_point - 1 + k] = first.p[k];
            rw[joint_real::second_point - 1 + k] = first.p[k];
            rw[joint_real::friction - 1 + k] = c.real(10 + k);
            // A row of the frame starts every three words, so the offsets -1, 2 and 5 from the
            // 1-based word address the x, y and z axes.
            rw[joint_real::first_frame - 1 + k] = first.e1[k];
            rw[joint_real::first_frame + 2 + k] = first.e2[k];
            rw[joint_real::first_frame + 5 + k] = first.e3[k];
            rw[joint_real::second_frame - 1 + k] = second.e1[k];
            rw[joint_real::second_frame + 2 + k] = second.e2[k];
            rw[joint_real::second_frame + 5 + k] = second.e3[k];
        }
        rw[joint_real::stiffness - 1] = c.real(9);
        // The weaker side governs, so that the penalty stiffness scaled from these values suits
        // both bodies.
        rw[joint_real::mass - 1] = std::min(a.mass, b.mass);
        rw[joint_real::inertia - 1] = std::min(a.inertia, b.inertia);
        rw[joint_real::clearance - 1] = c.real(7);
        rw[joint_real::damping - 1] = damping;
        for (int k = 0; k < 6; ++k)
            rw[joint_real::limits - 1 + k] = limits[k] * kRadians;
        // Bodies held by a joint move their nodes by velocity.
        at(ip_rigid_idata, std::int64_t{kRigidIntWords} * (a.body - 1) + 2) = 1;
        at(ip_rigid_idata, std::int64_t{kRigidIntWords} * (b.body - 1) + 2) = 1;
    }
}

// A linear search that returns the 1-based position of the first joint with this user id, or 0 if
// there is none or the records have not been sized yet.
std::int32_t joint_u2i(std::int32_t id) {
    const std::int32_t n = cmd::count(kJointKeyword);
    if (n <= 0 || room(ip_joint_idata) < std::int64_t{kJointWords} * n) return 0;
    const std::int32_t* iw = ptr(ip_joint_idata);
    for (std::int32_t j = 0; j < n; ++j)
        if (iw[std::int64_t{kJointWords} * j + joint_int::id - 1] == id) return j + 1;
    return 0;
}

void joint_forces() {
    const std::int32_t n = cmd::count(kJointKeyword);
    const auto& td = time_data;
    const double t = td[kCurrentTime], dt = td[kTimeStep];
    // On this early return the sink is not called either, so it hears nothing for such a cycle.
    if (n <= 0 || room(ip_joint_rdata) < std::int64_t{kJointWords} * n || dt > t) return;
    timer_start_(kTimerRigidBodies);
    const bool rows = t == time_start || text_cycle_due();
    const int unit = output_file_unit(OutputFile::RigidBodyJointOut);
    double elastic_total = 0.0, dissipated_total = 0.0, step = 1.0e20;

    for (std::int32_t j = 0; j < n; ++j) {
        // No curve look-up below grows a pool once the curves are set up.
        const std::int32_t* iw = ptr(ip_joint_idata) + std::int64_t{kJointWords} * j;
        double* rw = ptr(ip_joint_rdata) + std::int64_t{kJointWords} * j;
        const auto word = [rw](int w) -> double& { return rw[w - 1]; };
        const std::int32_t b1 = iw[joint_int::first_body - 1], b2 = iw[joint_int::second_body - 1];
        const double* rec1 = body_reals(b1);
        const double* rec2 = body_reals(b2);
        // Points into the record, which keeps the point of the last cycle until the history is
        // written back near the end of the loop.
        const double* x1 = rw + joint_real::first_point - 1;
        double x1n[3], x2n[3];
        predict(x1, rec1, dt, x1n);
        predict(rw + joint_real::second_point - 1, rec2, dt, x2n);
        // The default stiffness below is scaled by the largest step seen so far. It can therefore
        // only soften as the run goes on and does not jump up when the step shrinks.
        const double largest = std::max(word(joint_real::largest_step), dt);
        word(joint_real::largest_step) = largest;

        const double k = word(joint_real::stiffness), me = word(joint_real::mass),
                     ie = word(joint_real::inertia), zeta = word(joint_real::damping);
        double kt, kr, ct, cr;
        // An entered stiffness bounds the step, while a default one is derived from the step and
        // sets no bound. Both use the same relation: mass 2 and stiffness 2000 give a step of
        // sqrt(0.2 / 2000) = 0.01, and mass 2 with step 0.01 gives back 2000.
        if (k != 0.0) {
            kt = k;
            kr = me > 0.0 ? ie * k / me : 0.0;
            step = std::min(step, std::sqrt(0.1 * me / k));
            ct = 2.0 * zeta * std::sqrt(k * me);
            // The form of ct with the rotational stiffness and inertia, so that the damping
            // torque scales as every torque does when the units change.
            cr = 2.0 * zeta * std::sqrt(kr * ie);
        } else {
            kt = 0.1 * me / (largest * largest);
            ct = zeta * me / largest;
            kr = 0.1 * ie / (largest * largest);
            cr = 0.1 * ie / largest;
        }

        double* m1 = rw + joint_real::first_frame - 1;
        double* m2 = rw + joint_real::second_frame - 1;
        const double delta[3] = {x2n[0] - x1n[0], x2n[1] - x1n[1], x2n[2] - x1n[2]};
        double local[3], old[3];
        // New and old separation are both stored in global axes and projected on the same frame,
        // before it is turned. Their difference is then true relative motion, without a false part
        // from the frame's own rotation.
        to_frame(m1, delta, local);
        to_frame(m1, rw + joint_real::separation - 1, old);
        const double gap2 = vec_dot(delta, delta);
        // A spring acting over the gap as a lever also resists rotation, by keff times the gap
        // squared. The cap keeps that at or below kr: with kt 2000, kr 5 and gap 0.1, keff drops
        // to 500.
        const double keff = gap2 == 0.0 ? kt : std::min(kt, kr / gap2);

        joint_frame_rotate(m2, rec2 + rigid_word::spin - 1, dt);
        joint_frame_rotate(m1, rec1 + rigid_word::spin - 1, dt);
        const std::int32_t tcode = iw[joint_int::translation_code - 1];
        const std::int32_t rcode = iw[joint_int::rotation_code - 1];
        // s is the sine of the angle between the two shared axes and mis the unit direction of
        // their misalignment. For other codes s stays 0, which also switches off the damping
        // projection further down.
        double mis[3] = {0.0, 0.0, 0.0}, s = 0.0;
        if (rcode >= 4 && rcode <= 6) {
            // The axis that stays shared: z for XY, x for YZ, y for ZX.
            const int shared = rcode == 4 ? 2 : rcode == 5 ? 0 : 1;
            vec_cross(m1 + 3 * shared, m2 + 3 * shared, mis);
            vec_normalize(mis, s);
        }

        double e2 = 0.0, fd[3], fs[3];
        for (int i = 0; i < 3; ++i) {
            const double free = kFree[tcode][i];
            if (free == 0.0) e2 += local[i] * local[i];
            fd[i] = ct * (local[i] - old[i]) / dt;
        }
        // Used for the output row alone; the spring forces below start from the local offsets
        // themselves.
        const double pen_t = std::max(std::sqrt(e2) - word(joint_real::clearance), 0.0);
        for (int i = 0; i < 3; ++i) {
            const std::int32_t curve = iw[joint_int::stiffness_curves - 1 + i];
            if (kFree[tcode][i] == 0.0) {
                fs[i] = keff * local[i];
                // Equals half of keff times the change of the squared offset. From 0.01 to 0.02
                // with keff 1000 the work is 0.15.
                word(joint_real::spring_work) +=
                    0.5 * keff * (local[i] - old[i]) * (old[i] + local[i]);
            } else if (curve != 0) {
                // This refers to the global clock, set back one step so that a function-based
                // curve sees the old time together with the old displacements. The clock must be
                // back at t before the new value is read, since all later look-ups depend on it.
                double& now = time_data[kCurrentTime];
                now = t - dt;
                eval_context[kContextTime] = now;
                for (int q = 0; q < 3; ++q)
                    eval_context[static_cast<std::size_t>(kDisplacementSlot + q)] = old[q];
                const double f_old = joint_curve(curve, old[i]);
                now = t;
                eval_context[kContextTime] = t;
                for (int q = 0; q < 3; ++q)
                    eval_context[static_cast<std::size_t>(kDisplacementSlot + q)] = local[q];
                const double f_new = joint_curve(curve, local[i]);
                fs[i] = f_new;
                // Along a direction driven by a curve only one percent of the penalty damping is
                // kept.
                fd[i] *= 0.01;
                word(joint_real::spring_work) += 0.5 * (f_new + f_old) * (local[i] - old[i]);
            } else {
                fs[i] = fd[i] = 0.0;
            }
        }
        double f_local[3], dissipated = 0.0;
        for (int i = 0; i < 3; ++i) {
            f_local[i] = fs[i] + fd[i];
            dissipated += fd[i] * (local[i] - old[i]);
        }

        // Relative rotation of the second frame against the first, first-frame components.
        double rel[9];
        // Stored by columns: entry a + 3b is the first frame's axis a dotted with the second
        // frame's axis b.
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                rel[a + 3 * b] = vec_dot(m1 + 3 * a, m2 + 3 * b);
        double axis[3], phi = 0.0;
        mat3_rotation_axis_angle(rel, axis, phi);
        // An axis with an angle and the reversed axis with the negated angle describe the same
        // rotation. Keeping the direction of the last cycle lets the angle run on, so this must
        // come before the unwrapping. In the first cycle the stored axis is zero and nothing is
        // flipped.
        if (vec_dot(axis, rw + joint_real::axis - 1) < -0.5) {
            for (double& q : axis)
                q = -q;
            phi = -phi;
        }
        phi = joint_angle_unwrap(phi, word(joint_real::unwrapped));
        double angle[3];
        for (int i = 0; i < 3; ++i)
            angle[i] = axis[i] * phi;
        // With two axes constrained, their angles come from the misalignment of the shared axis
        // instead of the rotation vector, so a large turn about the shared axis does not leak into
        // them. They are sines, close to the angle only while the misalignment is small.
        if (rcode >= 4 && rcode <= 6) {
            const int kept = rcode == 4 ? 2 : rcode == 5 ? 0 : 1;
            for (int i = 0; i < 3; ++i)
                if (i != kept) angle[i] = vec_dot(m1 + 3 * i, mis) * s;
        }
        double rate[3];
        for (int i = 0; i < 3; ++i)
            rate[i] = (angle[i] - rw[joint_real::angles - 1 + i]) / dt;

        double limit_torque[3], pen2 = 0.0;
        const double* lim = rw + joint_real::limits - 1;
        for (int i = 0; i < 3; ++i) {
            // The overshoot keeps its sign: limit -0.5 and angle -0.6 give -0.1, and with kr 50 a
            // torque of -5. On a constrained axis both limits are zero, so any angle at all is an
            // overshoot.
            const double lo = lim[2 * i], hi = lim[2 * i + 1], th = angle[i];
            double p = 0.0;
            if (th < lo)
                p = th - lo;
            else if (th > hi)
                p = th - hi;
            limit_torque[i] = p * kr;
            pen2 += p * p;
        }

        // The angles and rates of all three axes are set before the first torque look-up, so the
        // curve of one axis may depend on the others. Angles go in as degrees, rates as radians
        // per unit of time.
        for (int i = 0; i < 3; ++i) {
            eval_context[static_cast<std::size_t>(kAngleSlot + i)] = angle[i] * kDegrees;
            eval_context[static_cast<std::size_t>(kRateSlot + i)] = rate[i];
        }
        double curve_torque[3];
        for (int i = 0; i < 3; ++i) {
            const std::int32_t curve = iw[joint_int::torque_curves - 1 + i];
            eval_context[kTorqueAngleSlot] = angle[i] * kDegrees;
            curve_torque[i] = curve != 0 ? joint_curve(curve, angle[i] * kDegrees) : 0.0;
        }
        // Still holds the torques of the last cycle here; the work is the mean of old and new
        // torque times the rotation of this step.
        double* before = rw + joint_real::curve_torques - 1;
        word(joint_real::curve_work) +=
            0.5 * dt * (vec_dot(before, rate) + vec_dot(curve_torque, rate));

        double friction[3], damping[3];
        for (int i = 0; i < 3; ++i) {
            const double lo = lim[2 * i], hi = lim[2 * i + 1], th = angle[i];
            const double tf = rw[joint_real::friction - 1 + i];
            // Friction acts strictly between the limits, damping at or beyond them. On a
            // constrained axis the two limits coincide, so it gets damping and no friction; a free
            // axis without bounds gets no damping.
            const bool inside = lo < th && th < hi;
            friction[i] =
                tf != 0.0 && inside
                    ? joint_friction(th, tf, kr, rw[joint_real::anchors - 1 + i], dissipated)
                    : 0.0;
            damping[i] = inside ? 0.0 : cr * rate[i];
        }
        // Keeps only the damping about the misalignment direction. That direction is perpendicular
        // to the shared axis, so no damping torque about the shared axis remains.
        if (s != 0.0) {
            double global[3];
            from_frame(m1, damping, global);
            const double along = vec_dot(global, mis);
            for (int q = 0; q < 3; ++q)
                global[q] = along * mis[q];
            to_frame(m1, global, damping);
        }
        double t_local[3], force[3], moment[3];
        for (int i = 0; i < 3; ++i)
            t_local[i] = limit_torque[i] + friction[i] + damping[i] + curve_torque[i];
        from_frame(m1, f_local, force);
        from_frame(m1, t_local, moment);

        // Six reals per body, force first and then moment. Loads are added rather than assigned
        // because several joints may act on the same body.
        double* acc1 = ptr(ip_rigid_force) + 6 * std::int64_t{b1 - 1};
        double* acc2 = ptr(ip_rigid_force) + 6 * std::int64_t{b2 - 1};
        const double* p1 = rec1 + rigid_word::reference - 1;
        const double* p2 = rec2 + rigid_word::reference - 1;
        const double r1[3] = {x1[0] - p1[0], x1[1] - p1[1], x1[2] - p1[2]};
        const double r2[3] = {x1n[0] - p2[0], x1n[1] - p2[1], x1n[2] - p2[2]};
        double c1[3], c2[3];
        vec_cross(r1, force, c1);
        vec_cross(r2, force, c2);
        for (int q = 0; q < 3; ++q) {
            acc1[q] += force[q];
            acc1[3 + q] += c1[q] + moment[q];
            acc2[q] -= force[q];
            acc2[3 + q] -= c2[q] + moment[q];
        }

        word(joint_real::dissipated) += dissipated;
        const double lt2 = vec_dot(limit_torque, limit_torque);
        // Half the squared torque over kr is the energy stored in the limit springs: torque 5 with
        // kr 50 gives 0.25. The test avoids dividing by a zero stiffness.
        const double elastic = (kr > 0.0 ? 0.5 * lt2 / kr : 0.0) + word(joint_real::spring_work);
        // The history is overwritten only now, after the old point, separation, angles and torques
        // have been used. Moving this up would turn the differences between cycles into zeros. The
        // axis is stored after any flip, so its direction carries over.
        for (int q = 0; q < 3; ++q) {
            rw[joint_real::first_point - 1 + q] = x1n[q];
            rw[joint_real::second_point - 1 + q] = x2n[q];
            rw[joint_real::separation - 1 + q] = delta[q];
            rw[joint_real::angles - 1 + q] = angle[q];
            rw[joint_real::shown_angles - 1 + q] = angle[q];
            before[q] = curve_torque[q];
            rw[joint_real::axis - 1 + q] = axis[q];
            rw[joint_real::force - 1 + q] = f_local[q];
            rw[joint_real::moment - 1 + q] = t_local[q];
            rw[joint_real::rates - 1 + q] = rate[q];
        }
        word(joint_real::unwrapped) = phi;
        dissipated_total += word(joint_real::dissipated);
        // The run-wide sum includes the work of the torque curves, while the elastic value in the
        // joint's own output row does not.
        elastic_total += word(joint_real::curve_work) + elastic;

        if (rows) {
            std::string line = ffmt::E(t, 13, 6) + ffmt::I(iw[joint_int::id - 1], 10);
            const auto add = [&line](double v) { line += ffmt::E(v, 13, 5); };
            // The row gives the midpoint of the two predicted points, then offsets, angles in
            // radians, forces and moments along the first frame's axes, and last the energies and
            // overshoots.
            for (int q = 0; q < 3; ++q)
                add(0.5 * (x1n[q] + x2n[q]));
            for (const double* v : {local, angle, f_local, t_local})
                for (int q = 0; q < 3; ++q)
                    add(v[q]);
            for (double v : {word(joint_real::dissipated), elastic, pen_t, std::sqrt(pen2)})
                add(v);
            result_line_write(unit, line);
        }
    }
    // Called once after all joints, with sums over the joints and the smallest step bound among
    // them.
    if (totals_sink != nullptr) totals_sink(elastic_total, dissipated_total, step);
    timer_stop_(kTimerRigidBodies);
}

} // namespace tervane
