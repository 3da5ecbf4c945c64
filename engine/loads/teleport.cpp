// *BC_TELEPORT: input, echo and the per-cycle firing.
#include "loads/teleport.hpp"

#include "model/command_instance.hpp"
#include "connectors/rigid_bodies.hpp"
#include "contact/contact.hpp"
#include "contact/contact_gpu.hpp"
#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/text.hpp"
#include "core/vector_tensor.hpp"
#include "elements/erosion.hpp"
#include "elements/external_faces.hpp"
#include "loads/load_commands.hpp"
#include "model/coordinate_systems.hpp"
#include "model/curves.hpp"
#include "model/entity_selection.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/part_boundaries.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace tervane {

// Moves whole parts by a rotation and a displacement when a trigger changes from off to on.
// bc_teleport_input runs first and leaves two things behind: the records in the named arrays and
// the part lists in moved_parts, which firing indexes by command number. bc_teleport_update then
// tests the triggers; for one that has come on, transform_of evaluates the mapping at the current
// time and teleport_fire applies it to rigid bodies, nodes and contact triangle marks. After the
// last firing of a call the contact data are rebuilt once, however many teleports fired.
std::int32_t teleport_count = 0;

namespace {

constexpr std::int32_t kReals = 10;
// The part list starts at word 21, so 79 entries end at word 21 + 79 - 1 = 99, inside the 100
// words of a record.
constexpr std::int32_t kRecordPartRoom = 79;

constexpr std::int32_t kInvalidPart = 1;
constexpr std::int32_t kInvalidPartSet = 2;
constexpr std::int32_t kInvalidCurve = 10;
constexpr std::int32_t kInvalidSystem = 13;
constexpr std::int32_t kInvalidEntityType = 123;
constexpr std::int32_t kInvalidFunction = 143;

constexpr std::string_view kComponentLabels[9] = {
    "x-displacement", "y-displacement", "z-displacement", "x-rotation", "y-rotation",
    "z-rotation",     "x-velocity",     "y-velocity",     "z-velocity"};

// User part ids moved by each teleport; a part set may list more than the record holds.
std::vector<std::vector<std::int32_t>> moved_parts;
// Node marks of one firing, kept between cycles.
std::vector<std::int32_t> node_marks;

// The trailing -1 makes the words 1-based like the teleport_word constants: word 1 of command 2 is
// array offset 100 - 1 + 1 = 100. Index 0 is not a word of the record; for the first command it
// lies before the array.
std::int32_t* idata(std::int32_t k) {
    return ptr(ip_teleport_idata) + std::int64_t{kTeleportWords} * (k - 1) - 1;
}
double* rdata(std::int32_t k) {
    return ptr(ip_teleport_rdata) + std::int64_t{kTeleportWords} * (k - 1) - 1;
}

// User id of the curve that real field j of command k names, or 0 when the field is a plain
// number. Field 1 is the trigger, fields 2 to 10 are the nine components.
std::int32_t function_marker(std::int32_t k, std::int32_t j) {
    return load_function_marker(kTeleportKeyword, kReals, k, j);
}

// Turns the user ids of the system and the curves into internal indices once, so that firing needs
// no search for them. Parts stay user ids, because the firing code passes those on and looks up
// the internal number itself.
void teleport_define(std::int32_t k) {
    const CommandInstance c{kTeleportKeyword, k, 160};
    bool titled = false;
    const std::string title = c.title(titled);
    const std::int32_t id = c.integer(1), type = c.integer(2), entity = c.integer(3);
    const std::int32_t system_id = c.integer(4), repeat = c.integer(5), vflag = c.integer(6);
    const std::int32_t line2 = c.line(2), line3 = c.line(3);

    // Index 0 stands for the global axes: transform_of fetches a system only for a nonzero index.
    std::int32_t system = 0;
    if (system_id != 0) {
        system = csys_u2i(system_id, 0);
        if (system == 0)
            msg_error_entity(kTeleportKeyword, k, line2, 3, kInvalidSystem, 1, system_id, 0, 0);
    }
    const std::int32_t trigger_id = function_marker(k, 1);
    std::int32_t trigger = 0;
    if (trigger_id != 0) {
        trigger = curve_index(trigger_id, 0);
        if (trigger == 0)
            msg_error_entity(kTeleportKeyword, k, line2, 4, kInvalidFunction, 1, trigger_id, 0, 0);
    }
    // Entries 0 to 2 are the displacement, 3 to 5 the rotation vector, 6 to 8 the velocity. The
    // user ids are kept for the echo, the indices go into the record.
    std::int32_t component_ids[9] = {}, components[9] = {};
    for (std::int32_t j = 0; j < 9; ++j) {
        component_ids[j] = function_marker(k, j + 2);
        if (component_ids[j] == 0) continue;
        components[j] = curve_index(component_ids[j], 0);
        if (components[j] == 0)
            msg_error_entity(kTeleportKeyword, k, line3, j + 1, kInvalidCurve, 1, component_ids[j],
                             0, 0);
    }
    std::vector<std::int32_t>& parts = moved_parts[static_cast<std::size_t>(k - 1)];
    parts.clear();
    if (type == entity_part) {
        if (part_u2i(entity, 0) == 0)
            msg_error_entity(kTeleportKeyword, k, line2, 2, kInvalidPart, 1, entity, 0, 3);
        parts.push_back(entity);
    } else if (type == entity_part_set) {
        // The call gets a copy, because it reports an unknown set by overwriting its argument with
        // -1; entity still holds the user's number for the message.
        std::int32_t set = entity;
        part_set_parts(parts, set, 0);
        if (set == -1)
            msg_error_entity(kTeleportKeyword, k, line2, 2, kInvalidPartSet, 1, entity, 0, 0);
    } else if (type == entity_all) {
        // Every part: the record keeps the empty list it always had.
        for (std::int32_t p = 1; p <= part_total; ++p)
            parts.push_back(part_i2u(p));
    } else {
        msg_error(kTeleportKeyword, k, line2, 1, kInvalidEntityType, 1);
    }

    if (k == 1) {
        constexpr std::string_view kTitle = "[ BC TELEPORT ]";
        echo_title(kTitle, 0, static_cast<std::int32_t>(kTitle.size()), 0);
        echo_blank();
    }
    echo_string(load_echo_label("TITLE"), text::trim(title), 30, 160);
    echo_title(load_echo_label("Command ID"), id, 30, 1);
    echo_string(load_echo_label("Entity type"), entity_type_name(type), 30, 20);
    echo_title(load_echo_label("Entity ID"), entity, 30, 1);
    echo_title(load_echo_label("Coordinate system ID"), system_id, 30, 1);
    if (trigger_id != 0)
        echo_title(load_echo_label("Trigger function ID"), trigger_id, 30, 1);
    else
        echo_real(load_echo_label("Trig time"), c.real(1), 30);
    echo_title(load_echo_label("Repeat flag"), repeat, 30, 1);
    echo_title(load_echo_label("Velocity flag"), vflag, 30, 1);
    for (std::int32_t j = 0; j < 9; ++j) {
        const std::string name(kComponentLabels[j]);
        if (component_ids[j] != 0)
            echo_title(load_echo_label(name + " (function ID)"), component_ids[j], 30, 1);
        else
            echo_real(load_echo_label(name), c.real(j + 2), 30);
    }
    echo_blank();

    std::int32_t* iw = idata(k);
    double* rw = rdata(k);
    // Clearing also sets the triggered word to 0, so a trigger that is already on at the first
    // update counts as just come on and fires.
    std::fill(iw + 1, iw + kTeleportWords + 1, 0);
    std::fill(rw + 1, rw + kTeleportWords + 1, 0.0);
    iw[teleport_word::id] = id;
    iw[teleport_word::entity_type] = type;
    iw[teleport_word::entity_id] = entity;
    iw[teleport_word::system] = system;
    iw[teleport_word::trigger] = trigger;
    iw[teleport_word::repeat] = repeat;
    iw[teleport_word::velocity_flag] = vflag;
    for (std::int32_t j = 0; j < 9; ++j) {
        // Curve index and constant are both stored for a component; component() lets the curve win
        // whenever its index is nonzero.
        iw[teleport_word::functions + j] = components[j];
        rw[teleport_word::constants + j] = c.real(j + 2);
    }
    rw[teleport_word::trig_time] = c.real(1);
    // The record shows the part ids that fit; the moved list holds them all.
    if (type != entity_all) {
        // A set of 100 parts shows its first 79 here. Firing reads moved_parts, so the cut does
        // not change which parts move.
        const std::size_t shown = std::min<std::size_t>(parts.size(), kRecordPartRoom);
        std::copy_n(parts.begin(), shown, iw + teleport_word::parts);
    }
}

// One teleport evaluated at one time, so that nodes and rigid bodies get exactly the same mapping.
// The defaults are the global origin and axes, which hold when the command names no system.
struct Transform {
    double origin[3] = {0.0, 0.0, 0.0};
    double axes[9] = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0}; // e1, e2, e3
    double rotation[9] = {};
    double d[3] = {};
    double velocity[3] = {};
    double global[9] = {}; // E R E^T
};

// A curve is read at the time of firing, so a repeated teleport can jump by a different amount
// each time, while a constant repeats the same jump.
double component(const std::int32_t* iw, const double* rw, std::int32_t j, double t) {
    const std::int32_t f = iw[teleport_word::functions + j];
    return f != 0 ? curve_value(f, t) : rw[teleport_word::constants + j];
}

Transform transform_of(std::int32_t k, double t) {
    const std::int32_t* iw = idata(k);
    const double* rw = rdata(k);
    Transform tr;
    if (const std::int32_t s = iw[teleport_word::system]; s != 0) {
        double v[3];
        csys_fetch(s, 0, 0, tr.origin, tr.axes, tr.axes + 3, tr.axes + 6, v);
    }
    double r[3];
    for (int j = 0; j < 3; ++j) {
        tr.d[j] = component(iw, rw, j, t);
        r[j] = component(iw, rw, 3 + j, t);
        // The velocity is later applied along the global axes, unlike the displacement d, which
        // teleport_point takes along the axes of the system.
        tr.velocity[j] = component(iw, rw, 6 + j, t);
    }
    rotation_from_vector(r, tr.rotation);
    // G = E R E^T with E's columns the axes: G_ij = sum_ab e_a[i] R_ab e_b[j].
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Points are mapped through local coordinates, but the inertia tensor needs the
            // rotation in global axes in one matrix. Since e_a is stored as row a of axes, e_a[i]
            // is axes[3a + i]. With the default axes the sum reduces to the rotation itself.
            double s = 0.0;
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b)
                    s += tr.axes[3 * a + i] * tr.rotation[3 * a + b] * tr.axes[3 * b + j];
            tr.global[3 * i + j] = s;
        }
    return tr;
}

void map_point(const Transform& tr, double* x) {
    teleport_point(tr.origin, tr.axes, tr.rotation, tr.d, x);
}

// The bodies whose master part is moved follow the same mapping; their inertia turns with it.
void rigid_bodies_move(std::int32_t k, const Transform& tr) {
    if (rigid_body_count == 0) return;
    const std::int32_t vflag = idata(k)[teleport_word::velocity_flag];
    for (const std::int32_t id : moved_parts[static_cast<std::size_t>(k - 1)]) {
        const std::int32_t part = part_u2i(id, 0);
        if (part == 0) continue;
        const std::int32_t b = part_rigid_body2(part);
        if (b < 1) continue;
        double* rec = ptr(ip_rigid_rdata) + std::int64_t{kRigidRealWords} * (b - 1) - 1;
        double* c = rec + rigid_word::centre;
        // map_point overwrites the centre in place, so the old position is saved first; the
        // difference is what the jump adds to the body's accumulated displacement.
        const double old[3] = {c[0], c[1], c[2]};
        map_point(tr, c);
        for (int i = 0; i < 3; ++i)
            rec[rigid_word::displacement + i] += c[i] - old[i];
        map_point(tr, rec + rigid_word::reference);
        double* m = rec + rigid_word::inertia;
        // The turned tensor is G M G^T, formed as gm = G M and then out = gm G^T. Separate buffers
        // are needed because the products still read m while they are being built. A quarter turn
        // about z, for example, exchanges the xx and yy entries and leaves zz as it was.
        double gm[9] = {}, out[9] = {};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int a = 0; a < 3; ++a)
                    gm[3 * i + j] += tr.global[3 * i + a] * m[3 * a + j];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int a = 0; a < 3; ++a)
                    out[3 * i + j] += gm[3 * i + a] * tr.global[3 * j + a];
        std::copy_n(out, 9, m);
        // The body carries its own velocity: it takes what its nodes take.
        for (int i = 0; i < 3; ++i) {
            double& v = rec[rigid_word::velocity + i];
            double& vc = rec[rigid_word::centre_velocity + i];
            v = vflag != 0 ? v + tr.velocity[i] : tr.velocity[i];
            vc = vflag != 0 ? vc + tr.velocity[i] : tr.velocity[i];
            // When the velocity is set, all moved nodes get the same one, which is a pure
            // translation, so a spin left in the body would contradict its nodes. When it is
            // added, the spin stays.
            if (vflag == 0) rec[rigid_word::spin + i] = 0.0;
        }
    }
}

void teleport_fire(std::int32_t k, double t) {
    const Transform tr = transform_of(k, t);
    const std::int32_t n = node_total;
    // Marks are collected over all parts before anything moves, so a node shared by two moved
    // parts is mapped once, not twice. assign also clears the marks of the previous firing and
    // follows a changed node count.
    node_marks.assign(static_cast<std::size_t>(n), 0);
    for (const std::int32_t id : moved_parts[static_cast<std::size_t>(k - 1)])
        part_node_flags(id, node_marks);
    rigid_bodies_move(k, tr);

    const bool add = idata(k)[teleport_word::velocity_flag] != 0;
    double* x = ptr(ip_node_coord);
    double* x0 = ptr(ip_node_old_coord);
    double* v = ptr(ip_node_velo);
    double* disp = ptr(ip_node_disp);
    const double* xi = ptr(ip_node_ini_coord);
    for (std::int64_t m = 0; m < n; ++m) {
        if (node_marks[static_cast<std::size_t>(m)] == 0) continue;
        map_point(tr, x + 3 * m);
        // The old coordinates go through the same mapping, so the difference between new and old
        // position is only turned and does not contain the jump.
        map_point(tr, x0 + 3 * m);
        for (int i = 0; i < 3; ++i) {
            v[3 * m + i] = add ? v[3 * m + i] + tr.velocity[i] : tr.velocity[i];
            // Recomputed from the initial coordinates rather than incremented, so the jump is part
            // of the nodal displacement.
            disp[3 * m + i] = x[3 * m + i] - xi[3 * m + i];
        }
    }
    // The marks are written only when both arrays are large enough for the present triangle count;
    // otherwise the step is skipped.
    if (contact_triangle_count > 0 && room(ip_csup_teleport) >= contact_triangle_count &&
        room(ip_csup_conn) >= 3 * std::int64_t{contact_triangle_count}) {
        const std::int32_t* conn = ptr(ip_csup_conn);
        std::int32_t* moved = ptr(ip_csup_teleport);
        for (std::int64_t tri = 0; tri < contact_triangle_count; ++tri)
            for (int j = 0; j < 3; ++j) {
                const std::int32_t node = conn[3 * tri + j];
                // One moved corner is enough to mark the triangle. Marks are only set here, never
                // cleared, so several teleports firing in the same cycle add up;
                // bc_teleport_update clears them beforehand.
                if (node >= 1 && node <= n && node_marks[static_cast<std::size_t>(node - 1)] != 0)
                    moved[tri] = 1;
            }
    }
    const std::string line = " Teleportation ID " + std::to_string(idata(k)[teleport_word::id]) +
                             " active at time " + std::string(text::trim(ffmt::E(t, 10, 3)));
    std::cout << line << '\n';
    if (echo_enabled != 0) echo_write_line(line);
}

// The contact data follow the moved nodes at once.
void contact_refresh() {
    // Runs once after all firings, when the coordinates are final. A contact task still in flight
    // is joined before contact_setup, so that the rebuild does not run alongside it.
    mesh_changed = 1;
    if (contact_count > 0) {
        erosion_active = 1;
        if (contact_task_in_flight()) contact_task_join();
        contact_setup();
    }
    if (room(ip_face_static) >= face_total) std::fill_n(ptr(ip_face_static), face_total, 0);
    external_faces_update(0);
    // The device surfaces take the jump as where the nodes were, not as motion.
    if (room(ip_node_coord) >= 3 * std::int64_t{node_total})
        contact_device_previous_coordinates(ptr(ip_node_coord));
}

} // namespace

// Builds cos(theta) I + (1 - cos(theta)) u u^T + sin(theta) [u]x, with the angle in radians. For r
// = (0, 0, pi/2), u is (0, 0, 1), the cosine 0 and the sine 1, giving rows (0, -1, 0), (1, 0, 0),
// (0, 0, 1): the x axis turns onto y.
void rotation_from_vector(const double r[3], double m[9]) {
    const double theta = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    for (int i = 0; i < 9; ++i)
        m[i] = (i % 4 == 0) ? 1.0 : 0.0;
    // A zero vector has no axis and dividing by theta would give NaN; the identity set above is
    // the result.
    if (theta == 0.0) return;
    const double u[3] = {r[0] / theta, r[1] / theta, r[2] / theta};
    const double c = std::cos(theta), s = std::sin(theta);
    const double cross[9] = {0.0, -u[2], u[1], u[2], 0.0, -u[0], -u[1], u[0], 0.0};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[3 * i + j] = (i == j ? c : 0.0) + (1.0 - c) * u[i] * u[j] + s * cross[3 * i + j];
}

// The axes must be orthonormal, because their transpose serves as the inverse. With origin (1, 0,
// 0), global axes, a quarter turn about z and no displacement, the point (2, 0, 0) becomes local
// (1, 0, 0), turned (0, 1, 0) and finally (1, 1, 0).
void teleport_point(const double origin[3], const double axes[9], const double rotation[9],
                    const double d[3], double x[3]) {
    // Local coordinates of x - O, rotated and displaced, then back to global axes.
    double local[3], turned[3];
    for (int a = 0; a < 3; ++a)
        local[a] = axes[3 * a] * (x[0] - origin[0]) + axes[3 * a + 1] * (x[1] - origin[1]) +
                   axes[3 * a + 2] * (x[2] - origin[2]);
    for (int a = 0; a < 3; ++a)
        turned[a] = rotation[3 * a] * local[0] + rotation[3 * a + 1] * local[1] +
                    rotation[3 * a + 2] * local[2] + d[a];
    // x is written only here, after local has taken all it needs from the old values, so the
    // mapping works in place.
    for (int i = 0; i < 3; ++i)
        x[i] = origin[i] + axes[i] * turned[0] + axes[3 + i] * turned[1] + axes[6 + i] * turned[2];
}

void bc_teleport_input() {
    teleport_count = cmd::count(kTeleportKeyword);
    // One empty list per command must exist before teleport_define fills the entry k - 1.
    moved_parts.assign(static_cast<std::size_t>(teleport_count), {});
    for (std::int32_t k = 1; k <= teleport_count; ++k)
        teleport_define(k);
}

// The repeat word doubles as the state of the teleport: -1 is finished, -2 means it fired in the
// previous call and sits this one out, and other values are armed. The triangle marks are cleared
// even when nothing fires, so they describe this cycle alone.
void bc_teleport_update() {
    if (teleport_count == 0) return;
    if (contact_triangle_count > 0 && room(ip_csup_teleport) >= contact_triangle_count)
        std::fill_n(ptr(ip_csup_teleport), contact_triangle_count, 0);
    const double t = time_data[kCurrentTime];
    bool fired = false;
    for (std::int32_t k = 1; k <= teleport_count; ++k) {
        std::int32_t* iw = idata(k);
        const std::int32_t h = iw[teleport_word::repeat];
        if (h == -1) continue;
        // With repeat 1 and a firing in cycle 10, cycle 11 only restores the 1 and cycle 12 tests
        // the trigger again. The triggered word keeps its 1 meanwhile, so a trigger that simply
        // stays on does not fire a second time.
        if (h == -2) {
            iw[teleport_word::repeat] = 1;
            continue;
        }
        const std::int32_t before = iw[teleport_word::triggered];
        const std::int32_t f = iw[teleport_word::trigger];
        // A curve is on while above zero. A trigger time is on strictly after it and stays on as
        // time advances, so it gives a single change from off to on even with repeat 1.
        const bool on = f != 0 ? curve_value(f, t) > 0.0 : t > rdata(k)[teleport_word::trig_time];
        iw[teleport_word::triggered] = on ? 1 : 0;
        if (!on || before == 1) continue;
        // The state is changed before firing: 1 pauses for a call, 0 ends the teleport for good.
        // Another value that is not negative stays armed and fires at the next change from off to
        // on.
        if (h == 1) iw[teleport_word::repeat] = -2;
        if (h == 0) iw[teleport_word::repeat] = -1;
        teleport_fire(k, t);
        fired = true;
    }
    if (fired) contact_refresh();
}

void teleport_reset() {
    teleport_count = 0;
    moved_parts.clear();
    node_marks.clear();
}

} // namespace tervane
