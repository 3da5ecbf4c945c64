/*
 * Builds the local coordinate systems of the deck and keeps their origins and axes current while
 * the model moves. csys_tables_create must run first: it sets csys_total and sizes the integer and
 * real tables that the other routines index by system number. csys_input then rereads the commands
 * in passes 1 to 4, first filling the frames and at last resolving nodes, functions and host
 * elements into indices. csys_update uses those indices to recompute the kinds that move, and
 * csys_fetch and csys_point_transform serve the stored frames to callers.
 */
#include "model/coordinate_systems.hpp"

#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/include_transforms.hpp"
#include "core/io_units.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/text.hpp"
#include "core/timers.hpp"
#include "core/unit_labels.hpp"
#include "core/vector_tensor.hpp"
#include "model/command_titles.hpp"
#include "model/command_words.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/element_shapes.hpp"
#include "model/element_types.hpp"
#include "model/feature_counts.hpp"
#include "model/id_maps.hpp"
#include "model/parts.hpp"
#include "model/point_location.hpp"
#include "model/run_settings.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iostream>
#include <string>

namespace tervane {

namespace {

constexpr std::int32_t kInts = 5;  // id, part, curve flag, kind, include
constexpr std::int32_t kReals = 9; // origin (or nodes, or point), two directions (or points)
constexpr std::int32_t kTitleLength = 160;
constexpr std::int32_t kNodeRecordReals = 5;

constexpr std::int32_t kFixed = 0, kNodeBased = 1, kCylindrical = 2, kPoints = 3, kFunction = 4,
                       kLagrangian = 5;

constexpr std::int32_t kMsgInvalidPart = 1;
constexpr std::int32_t kMsgInvalidCsys = 13;
constexpr std::int32_t kMsgInvalidNode = 16;
constexpr std::int32_t kMsgDuplicate = 127;
constexpr std::int32_t kMsgInvalidFunction = 143;
constexpr std::int32_t kMsgInvalidDirections = 211;
constexpr std::int32_t kMsgNoHost = 261;

// Message keyword codes of the variants.
constexpr std::int32_t kCodeFixed = 4001, kCodeNode = 4002, kCodeFunction = 4005,
                       kCodeLagrangian = 4006;

constexpr std::string_view kRule =
    "#----------------------------------------------------------------------------------|--------|";
constexpr std::string_view kHeader =
    "#                                      title                                       |   id   |";

// Systems are numbered from 1, so system i starts i - 1 whole records into the table; the offsets
// used on the returned pointer count from 0.
std::int32_t* ints_of(std::int32_t i) {
    return ptr(ip_csys_idat) + std::int64_t{kCsysRecordInts} * (i - 1);
}
double* reals_of(std::int32_t i) {
    return ptr(ip_csys_rdat) + std::int64_t{kCsysRecordReals} * (i - 1);
}

// One command as the reader stored it.
struct Command {
    // number is the position among the commands and also the record number in the tables. A
    // positive function[k] is the id of the curve that supplies r[k].
    std::int32_t number = 0, id = 0, part = 0, curve_flag = 0, kind = 0, include = 0;
    std::int32_t t = 0; // 1 when the command has a title line
    std::string title;
    double r[kReals] = {};
    std::int32_t function[kReals] = {};

    std::int32_t line(std::int32_t d) const { return d + t; }
};

Command command_read(std::int32_t i) {
    Command c;
    c.number = i;
    // Command i owns a fixed stretch of each array: for i = 2 the integers are words 6 to 10, the
    // reals 10 to 18 and the title characters 161 to 320.
    const std::int64_t iw = std::int64_t{kInts} * (i - 1);
    const std::int64_t rw = std::int64_t{kReals} * (i - 1);
    c.id = cmd::int_word(kCsysKeyword, iw + 1);
    c.part = cmd::int_word(kCsysKeyword, iw + 2);
    c.curve_flag = cmd::int_word(kCsysKeyword, iw + 3);
    c.kind = cmd::int_word(kCsysKeyword, iw + 4);
    c.include = cmd::int_word(kCsysKeyword, iw + 5);
    c.title = title_normalize(
        cmd::text(kCsysKeyword, std::int64_t{kTitleLength} * (i - 1) + 1, kTitleLength),
        kTitleLength, c.t);
    c.t = c.t != 0 ? 1 : 0;
    const NamedArray<Pool::r> markers = sub(ip_rfcn, kCsysKeyword);
    for (std::int32_t k = 0; k < kReals; ++k) {
        c.r[k] = cmd::real_word(kCsysKeyword, rw + 1 + k);
        // The marker array may be shorter than the reals; a component without a marker keeps
        // function 0.
        if (room(markers) >= rw + 1 + k)
            c.function[k] = static_cast<std::int32_t>(std::lround(at(markers, rw + 1 + k)));
    }
    return c;
}

// Origin and axes of one system while it is being worked out. directions counts the directions
// given beyond the origin (0, 1 or 2) and is a real because it is stored in the real table.
struct Frame {
    double o[3] = {0.0, 0.0, 0.0};
    double x[3] = {0.0, 0.0, 0.0}, y[3] = {0.0, 0.0, 0.0}, z[3] = {0.0, 0.0, 0.0};
    double directions = 0.0;
};

// z = x cross y', y = z cross x, all three normalised; returns |z| before normalising.
double frame_complete(Frame& f, const double* y_prime) {
    // y' need not be at right angles to x, nor either of them of unit length. With x = (1,0,0) and
    // y' = (1,1,0), z becomes (0,0,1) and y becomes (0,1,0). Both cross products come before any
    // normalising, since the returned |z| must still show whether x and y' were parallel.
    vec_cross(f.x, y_prime, f.z);
    vec_cross(f.z, f.x, f.y);
    double lx = 0.0, ly = 0.0, lz = 0.0;
    vec_normalize(f.x, lx);
    vec_normalize(f.y, ly);
    vec_normalize(f.z, lz);
    return lz;
}

// Axes from the first direction a and the second b (both as rotated by the include).
double direction_rule(Frame& f, const double* a, const double* b) {
    const double la = std::sqrt(vec_dot(a, a)), lb = std::sqrt(vec_dot(b, b));
    double yp[3];
    // Scaling both to unit length makes the |z| returned later the sine of the angle between them,
    // whatever lengths the deck gave.
    if (la != 0.0 && lb != 0.0) {
        f.directions = 2.0;
        for (int k = 0; k < 3; ++k) {
            f.x[k] = a[k] / la;
            yp[k] = b[k] / lb;
        }
    } else if (la != 0.0) {
        f.directions = 1.0;
        for (int k = 0; k < 3; ++k)
            f.x[k] = a[k] / la;
        // A y' across x from its largest component (ties to the earlier axis).
        const double m0 = std::fabs(f.x[0]), m1 = std::fabs(f.x[1]), m2 = std::fabs(f.x[2]);
        // Each formula carries the largest component into y', so y' cannot vanish, and makes it
        // perpendicular to x: x = (0.8,0.6,0) gives y' = (-0.6,0.8,0) and z = (0,0,1).
        if (m0 >= m1 && m0 >= m2) {
            yp[0] = -f.x[1], yp[1] = f.x[0], yp[2] = 0.0;
        } else if (m1 >= m2) {
            yp[0] = 0.0, yp[1] = -f.x[2], yp[2] = f.x[1];
        } else {
            yp[0] = f.x[2], yp[1] = 0.0, yp[2] = -f.x[0];
        }
    } else {
        f.directions = 0.0;
        // With no first direction the global x-axis is used, and the 1 in y' keeps x cross y' at
        // length 1 or more, so this case is not reported as invalid directions.
        f.x[0] = 1.0, f.x[1] = 0.0, f.x[2] = 0.0;
        yp[0] = b[0], yp[1] = 1.0, yp[2] = b[2];
    }
    double z[3];
    vec_cross(f.x, yp, z);
    const double before = std::sqrt(vec_dot(z, z));
    frame_complete(f, yp);
    return before;
}

void frame_store(std::int32_t i, const Frame& f) {
    // Words 0 to 11 hold origin, x, y and z, and word 13 the direction count. frame_load mirrors
    // this layout, and csys_fetch, csys_point_transform and the output routines read the same
    // offsets directly.
    double* w = reals_of(i);
    std::copy_n(f.o, 3, w);
    std::copy_n(f.x, 3, w + 3);
    std::copy_n(f.y, 3, w + 6);
    std::copy_n(f.z, 3, w + 9);
    w[13] = f.directions;
}

Frame frame_load(std::int32_t i) {
    Frame f;
    const double* w = reals_of(i);
    std::copy_n(w, 3, f.o);
    std::copy_n(w + 3, 3, f.x);
    std::copy_n(w + 6, 3, f.y);
    std::copy_n(w + 9, 3, f.z);
    f.directions = w[13];
    return f;
}

// Node-based frame from the node positions (nullptr: node not given); N1 alone gives the
// global axes.
void node_frame(Frame& f, const double* p1, const double* p2, const double* p3) {
    std::copy_n(p1, 3, f.o);
    std::fill_n(f.x, 3, 0.0);
    std::fill_n(f.y, 3, 0.0);
    std::fill_n(f.z, 3, 0.0);
    if (p2 == nullptr) {
        f.x[0] = f.y[1] = f.z[2] = 1.0;
        return;
    }
    for (int k = 0; k < 3; ++k)
        f.x[k] = p2[k] - p1[k];
    // Two nodes fix only the x-axis; y and z stay zero, and a reader of the record gets them as
    // zero vectors.
    if (p3 == nullptr) {
        double l = 0.0;
        vec_normalize(f.x, l);
        return;
    }
    double yp[3];
    for (int k = 0; k < 3; ++k)
        yp[k] = p3[k] - p1[k];
    frame_complete(f, yp);
}

const double* node_coord(std::int32_t n) {
    return ptr(ip_node_coord) + 3 * std::int64_t{n - 1};
}

void node_based(const Command& c, std::int32_t pass, Frame& f) {
    std::int32_t ids[3];
    // A node-based command holds its node ids as reals in the first three words, where other kinds
    // have the origin; rounding restores the integers.
    for (int k = 0; k < 3; ++k)
        ids[k] = static_cast<std::int32_t>(std::lround(c.r[k]));
    if (pass == 3) {
        // The frame stays as pass 2 left it; the nodes are checked.
        f = frame_load(c.number);
        // N1 is required, so it is looked up even when its id is 0; N2 and N3 are checked only
        // when given.
        for (int k = 0; k < 3; ++k)
            if ((k == 0 || ids[k] != 0) && node_u2i(ids[k], 0) == 0)
                msg_error(kCodeNode, c.number, c.line(1), 2 + k, kMsgInvalidNode, 1);
        return;
    }
    double p[3][3] = {};
    bool found[3] = {false, false, false};
    for (int k = 0; k < 3; ++k) {
        if (ids[k] == 0 && k > 0) continue;
        // Pass 1 takes coordinates from the stored node commands, the other passes from the node
        // coordinate array. A node that is not found is left out here without a message; pass 3
        // reports it.
        if (pass == 1) {
            const std::int32_t n = node_input_index(ids[k]);
            if (n == 0) continue;
            for (int d = 0; d < 3; ++d)
                p[k][d] =
                    cmd::real_word(cmd::kNode, std::int64_t{kNodeRecordReals} * (n - 1) + 1 + d);
        } else {
            const std::int32_t n = node_u2i(ids[k], 0);
            if (n == 0) continue;
            std::copy_n(node_coord(n), 3, p[k]);
        }
        found[k] = true;
    }
    // N3 counts only together with N2. A missing N1 leaves the origin at zero.
    node_frame(f, p[0], found[1] ? p[1] : nullptr, found[1] && found[2] ? p[2] : nullptr);
    f.directions = ids[2] != 0 ? 2.0 : ids[1] != 0 ? 1.0 : 0.0;
}

// The default tolerance of the inverse map settles a step of about 1e-3 in natural
// coordinates, which would start the system a few parts in ten thousand of the element size
// away from its given origin. A tight second mapping keeps the given origin; where it cannot
// settle (rounding of large coordinates, strong distortion) the first answer stands.
// limit: how far outside the element the refined point may lie.
void natural_refine(std::int32_t e, std::int32_t t, const double* x, double* s, double limit) {
    double fine[4] = {s[0], s[1], s[2], s[3]}, outside = 0.0;
    solid_inverse_map(e, t, x, fine, 1.0e-20);
    natural_outside_distance(fine, t, 0.0, outside);
    // The comparison with limit is false for a NaN, and the finite test covers the components that
    // the stall bound does not look at. s is overwritten as a whole or not at all, so the two
    // answers are never mixed.
    bool usable = outside <= limit && std::fabs(fine[0]) < kInverseHexStalled &&
                  std::fabs(fine[1]) < kInverseHexStalled;
    for (int k = 0; k < 4; ++k)
        usable = usable && std::isfinite(fine[k]);
    if (usable) std::copy_n(fine, 4, s);
}

// Host element of a Lagrangian system: the element whose reference shape holds the origin most
// nearly, searched family by family in element order.
void lagrangian_host(const Command& c, const Frame& f) {
    const std::int32_t part = c.part != 0 ? part_u2i(c.part, 0) : 0;
    // best doubles as the found flag: an accepted distance is at most 0.001, so a value above 1
    // after the loops means that no element took the origin.
    double best = 1.0e20;
    std::int32_t* iw = ints_of(c.number);
    double* rw = reals_of(c.number);
    for (std::int32_t t = 1; t <= kSolidFamilyCount; ++t) {
        const std::int32_t n = element_count(t);
        for (std::int32_t e = 1; e <= n; ++e) {
            if (part != 0 && element_part(e, t) != part) continue;
            double box[6];
            element_bbox(e, t, box);
            bool near = true;
            double smallest = 1.0e20;
            for (int k = 0; k < 3; ++k) {
                const double extent = box[3 + k] - box[k];
                // The box, widened by a tenth of its extent on each side, filters elements before
                // the inverse map: one reaching from 0 to 2 along an axis admits origins from -0.2
                // to 2.2.
                smallest = std::min(smallest, extent);
                if (f.o[k] < box[k] - 0.1 * extent || f.o[k] > box[3 + k] + 0.1 * extent)
                    near = false;
            }
            if (!near) continue;
            double s[4] = {0.0, 0.0, 0.0, 0.0}, distance = 0.0;
            solid_inverse_map(e, t, f.o, s, 0.0);
            natural_outside_distance(s, t, 0.001, distance);
            // Written as a negated acceptance so that a NaN distance is rejected too. The strict
            // comparison leaves a tie with the element found first.
            if (!(distance <= 0.001 && distance < best)) continue;
            best = distance;
            // Two helper points, a thousandth of the smallest box extent along x and y, carry the
            // axes: with an extent of 2 they sit about 0.002 from the origin. Their natural
            // coordinates stay fixed in the element, which lets csys_update rebuild the axes from
            // its deformed shape.
            const double h = static_cast<double>(0.001f) * smallest;
            double px[3], py[3], sx[4] = {0.0, 0.0, 0.0, 0.0}, sy[4] = {0.0, 0.0, 0.0, 0.0};
            for (int k = 0; k < 3; ++k) {
                px[k] = f.o[k] + h * f.x[k];
                py[k] = f.o[k] + h * f.y[k];
            }
            solid_inverse_map(e, t, px, sx, 0.0);
            solid_inverse_map(e, t, py, sy, 0.0);
            // The origin must stay within 0.001 of the element, but a helper point may fall
            // outside when the origin lies on a face or edge, hence the wider limit of 1.
            natural_refine(e, t, f.o, s, 0.001);
            natural_refine(e, t, px, sx, 1.0);
            natural_refine(e, t, py, sy, 1.0);
            // csys_update reads these words back: host element and family, then four natural
            // coordinates each for the origin, the x point and the y point.
            iw[7] = e;
            iw[8] = t;
            std::copy_n(s, 4, rw + 20);
            std::copy_n(sx, 4, rw + 24);
            std::copy_n(sy, 4, rw + 28);
            // Nothing later in this family can lie closer than inside.
            if (distance == 0.0) break;
        }
    }
    if (best > 1.0) msg_error(kCodeLagrangian, c.number, c.line(1), 2, kMsgNoHost, 1);
}

// Kinds 0, 2, 3, 4 and 5: origin and the two directions, the include applied, then the axes.
void given_frame(const Command& c, std::int32_t pass, Frame& f) {
    double r[kReals];
    std::copy_n(c.r, kReals, r);
    // Function ids are resolved only in pass 4; the earlier passes build the frame from the stored
    // reals as they are.
    if (c.kind == kFunction && pass == 4) {
        std::int32_t* iw = ints_of(c.number);
        for (std::int32_t k = 1; k <= kReals; ++k) {
            const std::int32_t id = c.function[k - 1];
            if (id <= 0) continue;
            const std::int32_t index = curve_index(id, 0);
            if (index == 0) {
                const std::int32_t line = k <= 3 ? c.line(1) : c.line(2);
                const std::int32_t column = k <= 3 ? k + 1 : k - 3;
                msg_error_entity(kCodeFunction, c.number, line, column, kMsgInvalidFunction, 1, id,
                                 0, 0);
            }
            // csys_update counts components from 0 and reads iw[10 + k], the same word: component
            // 4 is iw[13] in both. The frame starts from the function's value at time 0.
            iw[9 + k] = index;
            r[k - 1] = curve_value(index, 0.0);
        }
    }
    double a[3], b[3];
    std::copy_n(r, 3, f.o);
    for (int k = 0; k < 3; ++k) {
        a[k] = r[3 + k];
        b[k] = r[6 + k];
        // Points become directions before the include is applied, so that a and b are only rotated
        // while the origin takes the whole point transform.
        if (c.kind == kPoints) {
            a[k] -= r[k];
            b[k] -= r[k];
        }
    }
    if (c.include != 0) {
        include_point_transform(f.o, c.include);
        if (vec_dot(a, a) != 0.0) include_vector_rotate(a, c.include);
        if (vec_dot(b, b) != 0.0) include_vector_rotate(b, c.include);
    }
    const double z = direction_rule(f, a, b);
    // Only an exact zero is reported, as for directions (1,0,0) and (2,0,0); kinds 3 and 4 are not
    // tested here. The sum kCodeFixed + kind gives 4001 or 4003.
    if (z == 0.0 && (c.kind == kFixed || c.kind == kCylindrical || c.kind == kLagrangian)) {
        const std::int32_t code = c.kind == kLagrangian ? kCodeLagrangian : kCodeFixed + c.kind;
        msg_error(code, c.number, c.line(2), 1, kMsgInvalidDirections, 1);
    }
}

void echo_vector(std::string_view name, const double* v) {
    echo_real(echo_label(name), v[0], 30);
    echo_real(echo_label(""), v[1], 30);
    echo_real(echo_label(""), v[2], 30);
}

void echo_system(const Command& c, const Frame& f) {
    // Indexed by c.kind, which must therefore be 0 to 5; csys_input skips other kinds before it
    // calls this.
    constexpr std::string_view kKinds[] = {"fixed cartesian",   "node based cartesian",
                                           "fixed cylindrical", "fixed cartesian",
                                           "function",          "Lagrangian"};
    echo_title(echo_label("  COORDINATE SYSTEM ID"), c.id, 30, 1);
    echo_string(echo_label("  TITLE"), text::trim(c.title), 30, kTitleLength);
    const std::string_view kind = kKinds[c.kind];
    echo_string(echo_label("  System type"), kind, 30, static_cast<std::int32_t>(kind.size()));
    switch (c.kind) {
    case kNodeBased: {
        // The ids as written, before the include's node offset.
        const std::int32_t offset = c.include != 0 ? include_record_get(c.include).ints[0] : 0;
        constexpr std::string_view kNames[] = {"  Node 1 (origin)", "  Node 2", "  Node 3"};
        for (int k = 0; k < 3; ++k) {
            std::int32_t id = static_cast<std::int32_t>(std::lround(c.r[k]));
            if (id != 0) id -= offset;
            echo_title(echo_label(kNames[k]), id, 30, 1);
        }
        break;
    }
    case kCylindrical:
        echo_vector("  Origin", f.o);
        echo_vector("  Central axis", f.x);
        echo_vector("  Radial axis", f.y);
        break;
    default:
        echo_vector("  Origin", f.o);
        echo_vector("  Local x-axis", f.x);
        echo_vector("  Local y-axis", f.y);
        echo_vector("  Local z-axis", f.z);
        if (c.kind == kLagrangian)
            echo_string(echo_label("  *CURVE file generation"), c.curve_flag == 1 ? "yes" : "no",
                        30, c.curve_flag == 1 ? 3 : 2);
        break;
    }
    echo_blank();
}

bool files_on() {
    return echo_enabled != 0;
}

void table_line(std::int32_t i) {
    if (!io::unit_is_open(kCsysOutUnit)) return;
    const std::int32_t* iw = ints_of(i);
    const double* w = reals_of(i);
    std::string line = ffmt::E(time_data[kCurrentTime], 13, 6);
    line += ffmt::I(iw[0], 10);
    line += ffmt::I(iw[1], 10);
    for (int k = 0; k < 12; ++k)
        line += ffmt::E(w[k], 13, 5);
    io::unit_write(kCsysOutUnit, line);
}

// Rotation-rate curves of one flagged system: the mean rates since the last curve output.
void rate_curves(std::int32_t i, std::int32_t ordinal) {
    double* w = reals_of(i);
    const double t = time_data[kCurrentTime];
    double v[3] = {0.0, 0.0, 0.0}, omega[3] = {0.0, 0.0, 0.0};
    std::int32_t append = 0;
    // The call at the start time begins the files afresh with zero rates and records the reference
    // state; later calls append and need a due text cycle. An early return leaves the reference
    // alone, so the next rate covers the longer interval.
    if (t != time_start) {
        if (!text_cycle_due()) return;
        const double dt = t - w[72];
        // A second output at the same time has no interval to take a rate over.
        if (!(dt > 0.0)) return;
        append = 1;
        double rate[3][3];
        for (int k = 0; k < 3; ++k) {
            // An origin coordinate going from 1.0 to 1.5 in 0.25 time units gives 2.0. rate[a] is
            // the same quotient for axis a (0 = x, 1 = y, 2 = z).
            v[k] = (w[k] - w[60 + k]) / dt;
            for (int a = 0; a < 3; ++a)
                rate[a][k] = (w[3 + 3 * a + k] - w[63 + 3 * a + k]) / dt;
        }
        const double* ex = w + 3;
        const double* ey = w + 6;
        const double* ez = w + 9;
        // Each component, taken along the present local axes, averages two dot products that a
        // rotation makes equal and opposite. Turning at rate q about z gives dx/dt = q y and dy/dt
        // = -q x, so omega[2] = 0.5 * (q + q) = q.
        omega[0] = 0.5 * (vec_dot(rate[1], ez) - vec_dot(rate[2], ey));
        omega[1] = 0.5 * (vec_dot(rate[2], ex) - vec_dot(rate[0], ez));
        omega[2] = 0.5 * (vec_dot(rate[0], ey) - vec_dot(rate[1], ex));
    }
    csys_rate_curves_write(ints_of(i)[0], v, omega, ordinal, append);
    // The present frame and time become the reference for the next interval.
    std::copy_n(w, 12, w + 60);
    w[72] = t;
}

} // namespace

void csys_tables_create() {
    const std::int32_t n = cmd::count(kCsysKeyword);
    // Set even when it is zero, since the other routines loop to csys_total and rely on it to do
    // nothing.
    csys_total = n;
    if (n <= 0) return;
    const auto grow = [](auto array, std::int64_t words) {
        if (room(array) < words) db_resize(array, 0, words - room(array));
    };
    grow(ip_csys_idat, std::int64_t{kCsysRecordInts} * n);
    grow(ip_csys_rdat, std::int64_t{kCsysRecordReals} * n);
}

void csys_input(std::int32_t pass) {
    const std::int32_t n = csys_total;
    for (std::int32_t i = 1; i <= n; ++i) {
        // Ids are compared pair by pair in each pass, and the message names the later command.
        const std::int32_t id = cmd::int_word(kCsysKeyword, std::int64_t{kInts} * (i - 1) + 1);
        for (std::int32_t j = i + 1; j <= n; ++j)
            if (cmd::int_word(kCsysKeyword, std::int64_t{kInts} * (j - 1) + 1) == id)
                msg_error(kCsysKeyword, j, 1, 1, kMsgDuplicate, 1);
    }
    if (pass == 1 && files_on()) {
        const std::string& path = output_file_path(OutputFile::CoordinateSystemOut);
        if (!io::unit_open(kCsysOutUnit, path, io::OpenMode::Replace)) {
            std::cout << "\n Error: cannot open the result file " << path << '\n';
            program_exit_(1);
        }
        write_unit_system_line(kCsysOutUnit);
    }
    if (pass == 4 && n > 0) {
        constexpr std::string_view kTitle = "[ LOCAL COORDINATE SYSTEMS ]";
        echo_title(kTitle, 0, static_cast<std::int32_t>(kTitle.size()), 0);
        echo_blank();
    }
    const bool table = pass == 3 && files_on() && io::unit_is_open(kCsysOutUnit);
    for (std::int32_t i = 1; i <= n; ++i) {
        const Command c = command_read(i);
        if (table) {
            if (i == 1) {
                io::unit_write(kCsysOutUnit, kRule);
                io::unit_write(kCsysOutUnit, kHeader);
                io::unit_write(kCsysOutUnit, kRule);
            }
            const std::string name = title_label(c.title, c.id, kTitleLength);
            io::unit_write(kCsysOutUnit, "#%" + text::field(name, 80) + ffmt::I(c.id, 10));
        }
        // The record of an unknown kind is not filled.
        if (c.kind < 0 || c.kind > kLagrangian) continue;
        if (c.kind == kLagrangian && c.part != 0 && part_u2i(c.part, 0) == 0)
            msg_error_entity(kCodeLagrangian, i, c.line(1), 5, kMsgInvalidPart, 1, c.part, 0, 0);
        Frame f;
        if (c.kind == kNodeBased)
            node_based(c, pass, f);
        else
            given_frame(c, pass, f);
        // The host search places its helper points along the axes, so it has to follow
        // given_frame.
        if (c.kind == kLagrangian && pass == 4) lagrangian_host(c, f);

        std::int32_t* iw = ints_of(i);
        double* w = reals_of(i);
        // These passes set the id and kind words that csys_fetch and csys_update read; pass 4 does
        // not write them again and depends on an earlier pass.
        if (pass < 4) {
            frame_store(i, f);
            iw[0] = c.id;
            iw[1] = c.kind;
        } else if (c.kind == kNodeBased) {
            for (int k = 0; k < 3; ++k) {
                const std::int32_t node = static_cast<std::int32_t>(std::lround(c.r[k]));
                iw[2 + k] = node != 0 ? node_u2i(node, 0) : 0;
            }
            // The frame computed in this pass is dropped for the stored one, which pass 2 built
            // and pass 3 wrote back unchanged.
            f = frame_load(i);
        } else {
            frame_store(i, f);
            // Words 6 to 11 are the y and z axes. The echo below still shows the radial axis
            // because it prints f and not the record.
            if (c.kind == kCylindrical) std::fill_n(w + 6, 6, 0.0);
        }
        if (pass == 4) echo_system(c, f);
        std::copy_n(w, 12, w + 40);
        iw[19] = c.curve_flag;
    }
    if (table) io::unit_write(kCsysOutUnit, "#");
}

void csys_update(std::int32_t mode) {
    const std::int32_t n = csys_total;
    if (n <= 0) return;
    timer_start_(kTimerGeometry);
    const bool files = files_on();
    const bool lines = mode == 1 && files && text_cycle_due();
    std::int32_t ordinal = 0;
    for (std::int32_t i = 1; i <= n; ++i) {
        std::int32_t* iw = ints_of(i);
        double* w = reals_of(i);
        // Has to precede the switch, which overwrites the frame: words 40 to 51 keep the state
        // before this update.
        std::copy_n(w, 12, w + 40);
        // Starting from the stored record carries the direction count through: frame_store writes
        // it back, while the cases below set only origin and axes.
        Frame f = frame_load(i);
        switch (iw[1]) {
        case kNodeBased: {
            const std::int32_t n1 = iw[2], n2 = iw[3], n3 = iw[4];
            if (n1 == 0) break;
            node_frame(f, node_coord(n1), n2 != 0 ? node_coord(n2) : nullptr,
                       n2 != 0 && n3 != 0 ? node_coord(n3) : nullptr);
            frame_store(i, f);
            std::copy_n(ptr(ip_node_velo) + 3 * std::int64_t{n1 - 1}, 3, w + 14);
            break;
        }
        case kFunction: {
            double r[kReals];
            std::copy_n(w, kReals, r);
            for (int k = 0; k < kReals; ++k)
                if (iw[10 + k] != 0) r[k] = curve_value(iw[10 + k], time_data[kCurrentTime]);
            std::copy_n(r, 3, f.o);
            std::copy_n(r + 3, 3, f.x);
            frame_complete(f, r + 6);
            frame_store(i, f);
            break;
        }
        case kLagrangian: {
            const std::int32_t e = iw[7], t = iw[8];
            // A system without a host element keeps the frame it has.
            if (e == 0) break;
            double p1[3], p2[3], yp[3];
            element_point_coord(e, t, w + 20, f.o);
            element_point_coord(e, t, w + 24, p1);
            element_point_coord(e, t, w + 28, p2);
            for (int k = 0; k < 3; ++k) {
                f.x[k] = p1[k] - f.o[k];
                yp[k] = p2[k] - f.o[k];
            }
            frame_complete(f, yp);
            frame_store(i, f);
            break;
        }
        default:
            break;
        }
        // The ordinal counts flagged systems in table order, so a system keeps the same number,
        // and with it the same curve ids, from call to call.
        if (mode == 2 && files && iw[19] == 1) rate_curves(i, ++ordinal);
        if (lines) table_line(i);
    }
    timer_stop_(kTimerGeometry);
}

void csys_rate_curves_write(std::int32_t id, const double* v, const double* omega,
                            std::int32_t ordinal, std::int32_t append) {
    constexpr std::string_view kPrefixes[] = {"csys_curve_vx_",   "csys_curve_vy_",
                                              "csys_curve_vz_",   "csys_curve_ohmx_",
                                              "csys_curve_ohmy_", "csys_curve_ohmz_"};
    const double values[6] = {v[0], v[1], v[2], omega[0], omega[1], omega[2]};
    const std::string number(text::trim(ffmt::I(id, 12)));
    for (int k = 0; k < 6; ++k) {
        const std::string name = std::string(kPrefixes[k]) + number + ".k";
        std::ofstream out(name, append == 0 ? std::ios::trunc : std::ios::app);
        if (!out) {
            std::cout << "\n Error: cannot open the curve file " << name << '\n';
            program_exit_(1);
        }
        // Each system has a block of 100 curve ids: the second flagged one gets 201 to 206. The
        // header belongs only at the top of a fresh file.
        if (append == 0) out << "*CURVE\n" << ffmt::I(ordinal * 100 + k + 1, 8) << '\n';
        out << ffmt::E(time_data[kCurrentTime], 12, 4) << ',' << ffmt::E(values[k], 12, 4) << '\n';
    }
}

std::int32_t csys_fetch(std::int32_t id_or_index, std::int32_t by_id, std::int32_t keyword,
                        double* origin, double* x, double* y, double* z, double* velocity) {
    std::int32_t i = 0;
    if (by_id == 1) {
        for (std::int32_t k = 1; k <= csys_total && i == 0; ++k)
            if (ints_of(k)[0] == id_or_index) i = k;
        if (i == 0 && keyword != 0) msg_error(keyword, 0, 0, 0, kMsgInvalidCsys, 1);
    } else if (id_or_index >= 1 && id_or_index <= csys_total) {
        i = id_or_index;
    }
    // Without a match the caller gets the global axes at a zero origin and -1, which is no kind's
    // number. A failed lookup by index gives no message, one by id only when keyword is not 0.
    if (i == 0) {
        std::fill_n(origin, 3, 0.0);
        std::fill_n(velocity, 3, 0.0);
        const double ex[3] = {1.0, 0.0, 0.0}, ey[3] = {0.0, 1.0, 0.0}, ez[3] = {0.0, 0.0, 1.0};
        std::copy_n(ex, 3, x);
        std::copy_n(ey, 3, y);
        std::copy_n(ez, 3, z);
        return -1;
    }
    const double* w = reals_of(i);
    std::copy_n(w, 3, origin);
    std::copy_n(w + 3, 3, x);
    std::copy_n(w + 6, 3, y);
    std::copy_n(w + 9, 3, z);
    std::copy_n(w + 14, 3, velocity);
    return ints_of(i)[1];
}

void csys_point_transform(const double* point, double* out, std::int32_t index,
                          std::int32_t direction) {
    // Index 0 stands for the global system; any other index must lie in 1 to csys_total, which is
    // not checked here.
    if (index == 0) {
        std::copy_n(point, 3, out);
        return;
    }
    const double* w = reals_of(index);
    // Copied first so that out may be the same array as point.
    const double p[3] = {point[0], point[1], point[2]};
    if (direction == 0) {
        point_local_to_global(out, p, w, w + 3, w + 6, w + 9);
        return;
    }
    // The offset from the origin is projected on each axis: with origin (1,0,0) and x = (0,1,0),
    // the point (1,2,0) leaves d = (0,2,0) and out[0] = 2.
    const double d[3] = {p[0] - w[0], p[1] - w[1], p[2] - w[2]};
    out[0] = vec_dot(d, w + 3);
    out[1] = vec_dot(d, w + 6);
    out[2] = vec_dot(d, w + 9);
}

} // namespace tervane
