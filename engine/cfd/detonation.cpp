// *DETONATION: records, arming of deferred commands, lighting times (direct pass and
// propagation around obstacles), the path obstruction test and the run-time trigger.
#include "cfd/detonation.hpp"

#include "core/echo.hpp"
#include "core/gpu_element_data.hpp"
#include "core/include_transforms.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/text.hpp"
#include "materials/mat_explosive_jwl.hpp"
#include "materials/material_blocks.hpp"
#include "model/command_titles.hpp"
#include "model/command_words.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/element_shapes.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/face_projection.hpp"
#include "model/faces.hpp"
#include "model/face_shape_nodes.hpp"
#include "model/feature_counts.hpp"
#include "model/geometries.hpp"
#include "model/geometry_queries.hpp"
#include "model/gpu_phases.hpp"
#include "model/id_maps.hpp"
#include "model/ip_state.hpp"
#include "model/model_counts.hpp"
#include "model/point_location.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kKeyword = 223;
constexpr std::int32_t kMaterialKeyword = 9;
constexpr std::int32_t kBetaKeyword = 115;
// Integer and real words stored per command; command_read steps through the input by these
// strides.
constexpr std::int32_t kInts = 5;
constexpr std::int32_t kReals = 6;
constexpr std::int32_t kTitleLength = 160;
constexpr std::int32_t kJwlType = 71;
constexpr std::int32_t kLighting = explosive_jwl_history::kLightingTime;
constexpr std::int32_t kFactor = explosive_jwl_history::kDensityFactor;
// Lighting time of a point waiting for its trigger: so late that any real time computed by
// point_times is smaller and replaces it.
constexpr double kArmed = 1.0e20;
// Stands in for a lighting time of exactly zero, because a stored zero is read as not yet set.
constexpr double kTiny = static_cast<double>(1.0e-20f);

// Words of the type-71 parameter block used here.
constexpr std::int32_t kSlotD = 21, kSlotKappa = 28, kSlotR0 = 29, kSlotA = 30;

constexpr std::int32_t kMsgInvalidGeometry = 5, kMsgInvalidEntity = 141;
constexpr std::int32_t kMsgInvalidFunction = 143, kMsgInvalidValue = 171;
constexpr std::int32_t kMsgZeroVelocity = 315, kMsgDeferredEntity = 340;
constexpr std::int32_t kMsgDeferredRadius = 341, kMsgOverlap = 342;
constexpr std::int32_t kMsgNotFinite = 343, kMsgDeferredGeometry = 344;

// One command as the input gives it, before any include transformation. fcn holds, for each of the
// six reals, the ID of a function given in its place, or zero for a plain number.
struct Command {
    std::int32_t number = 0, id = 0, transform = 0, type = 0, entity = 0, geometry = 0;
    double point[3] = {0, 0, 0}, td = 0, rd = 0, phi = 0;
    std::int32_t fcn[6] = {0, 0, 0, 0, 0, 0};
    std::string title;
    bool has_title = false;
    std::int32_t line(std::int32_t card) const { return has_title ? card + 1 : card; }
};

Command command_read(std::int32_t k) {
    Command c;
    c.number = k;
    // Offsets of the command's first words: command 3 has integers 11 to 15 and reals 13 to 18.
    const std::int64_t iw = std::int64_t{kInts} * (k - 1), rw = std::int64_t{kReals} * (k - 1);
    c.id = cmd::int_word(kKeyword, iw + 1);
    c.transform = cmd::int_word(kKeyword, iw + 2);
    c.type = cmd::int_word(kKeyword, iw + 3);
    c.entity = cmd::int_word(kKeyword, iw + 4);
    c.geometry = cmd::int_word(kKeyword, iw + 5);
    for (int j = 0; j < 3; ++j)
        c.point[j] = cmd::real_word(kKeyword, rw + 1 + j);
    c.td = cmd::real_word(kKeyword, rw + 4);
    c.rd = cmd::real_word(kKeyword, rw + 5);
    c.phi = cmd::real_word(kKeyword, rw + 6);
    const NamedArray<Pool::r> markers = sub(ip_rfcn, kKeyword);
    // A marker list shorter than the reals leaves the remaining entries at zero, meaning plain
    // numbers. The IDs are stored as reals, hence the rounding.
    for (int j = 0; j < 6; ++j)
        if (room(markers) >= rw + 1 + j)
            c.fcn[j] = static_cast<std::int32_t>(std::lround(at(markers, rw + 1 + j)));
    std::int32_t flag = 0;
    c.title =
        title_normalize(cmd::text(kKeyword, std::int64_t{kTitleLength} * (k - 1) + 1, kTitleLength),
                        kTitleLength, flag);
    c.has_title = flag != 0;
    return c;
}

// Five run-time integers per command: words 1 to 3 are the curve indices of the coordinates, 4
// that of the trigger, and 5 the state, with 0 for a command lit at set-up, 1 for armed and 2 for
// fired.
std::int32_t& idata(std::int32_t k, std::int32_t w) {
    return at(ip_detonation_idata, std::int64_t{5} * (k - 1) + w);
}
// Four run-time reals per command: the point and the detonation time. The trigger writes them and
// command_light reads them back when lighting a fired command.
double& rdata(std::int32_t k, std::int32_t w) {
    return at(ip_detonation_rdata, std::int64_t{4} * (k - 1) + w);
}

std::int32_t command_total() {
    return cmd::count(kKeyword);
}

std::string label(std::string_view name) {
    return text::field(std::string("  ") + std::string(name), 30);
}

// Internal part marks (index p at p - 1) of a part or part set; the list grows with the set.
void part_marks_add(const Command& c, std::vector<std::int32_t>& marks) {
    std::vector<std::int32_t> parts;
    msg_context_set(kKeyword, c.number, c.line(2), 2);
    entity_part_list(parts, c.type, c.entity, kKeyword);
    for (const std::int32_t uid : parts) {
        // The selection speaks in user IDs while the marks are by internal index; an ID without a
        // part in the model is passed over.
        const std::int32_t p = part_u2i(uid, 0);
        if (p > 0 && p <= part_total) marks[static_cast<std::size_t>(p - 1)] = 1;
    }
}

const double* material_block(std::int32_t m) {
    return ptr(ip_mat_parm) + std::int64_t{kMatParmWords} * (m - 1);
}

// ---- records and arming ------------------------------------------------------------------

void records_init() {
    const std::int32_t nc = command_total();
    // Every record is cleared before the loops below, since the second of them tells the deferred
    // commands by the state word alone.
    for (std::int32_t k = 1; k <= nc; ++k) {
        for (int w = 1; w <= 5; ++w)
            idata(k, w) = 0;
        for (int w = 1; w <= 4; ++w)
            rdata(k, w) = 0.0;
    }
    std::vector<std::int32_t> deferred(static_cast<std::size_t>(std::max(part_total, 0)), 0);
    for (std::int32_t k = 1; k <= nc; ++k) {
        const Command c = command_read(k);
        // A function in the fourth real, the detonation time, is what makes a command deferred;
        // all others are left for the second loop.
        if (c.fcn[3] == 0) continue;
        if (c.type != entity_part && c.type != entity_part_set)
            msg_error(kKeyword, k, c.line(2), 1, kMsgDeferredEntity, 1);
        if (c.geometry != 0) msg_error(kKeyword, k, c.line(3), 1, kMsgDeferredGeometry, 1);
        // Radius and phi have to be plain numbers in a deferred command; only the point and the
        // time may be functions.
        if (c.fcn[4] != 0 || c.fcn[5] != 0)
            msg_error(kKeyword, k, c.line(2), 7, kMsgDeferredRadius, 1);
        for (int j = 0; j < 4; ++j) {
            if (c.fcn[j] == 0) continue;
            // The function ID is turned into a curve index once here, so that the trigger can
            // evaluate it each cycle without a search. Index zero means that no such function
            // exists.
            const std::int32_t n = curve_index(c.fcn[j], 0);
            if (n == 0)
                msg_error_entity(kKeyword, k, c.line(2), 3 + j, kMsgInvalidFunction, 1, c.fcn[j], 0,
                                 0);
            idata(k, 1 + j) = n;
        }
        idata(k, 5) = 1;
        // The plain coordinates are kept for the axes without a function; the time stays at the
        // armed value until the trigger fires.
        for (int j = 0; j < 3; ++j)
            rdata(k, 1 + j) = c.point[j];
        rdata(k, 4) = kArmed;
        part_marks_add(c, deferred);
    }
    // A second loop, because a set-up command may come before the deferred one it clashes with:
    // the deferred marks have to be complete before any overlap is judged.
    for (std::int32_t k = 1; k <= nc; ++k) {
        if (idata(k, 5) == 1) continue;
        const Command c = command_read(k);
        std::vector<std::int32_t> marks(deferred.size(), 0);
        if (c.type == entity_part || c.type == entity_part_set) {
            part_marks_add(c, marks);
        } else {
            std::vector<std::int32_t> nodes(static_cast<std::size_t>(std::max(node_total, 0)), 0);
            std::int32_t type = c.type, id = c.entity;
            msg_context_set(kKeyword, k, c.line(2), 2);
            entity_node_flags(nodes, type, id, kKeyword);
            std::int32_t en[kMaxElementNodes];
            for (std::int32_t t = 1; t <= 9; ++t) {
                const std::int32_t corners = element_corner_count(t);
                for (std::int32_t e = 1; e <= element_count(t); ++e) {
                    element_nodes_(e, t, en);
                    // One selected corner is enough to mark the element's part, so a node set that
                    // only touches a deferred part also counts as an overlap.
                    for (std::int32_t j = 0; j < corners; ++j)
                        if (en[j] > 0 && nodes[static_cast<std::size_t>(en[j] - 1)] != 0) {
                            const std::int32_t p = element_part(e, t);
                            if (p > 0 && p <= part_total)
                                marks[static_cast<std::size_t>(p - 1)] = 1;
                            break;
                        }
                }
            }
        }
        // A part may be lit at set-up or by a trigger, not both: the early lighting would leave
        // the trigger nothing to decide.
        for (std::int32_t p = 1; p <= part_total; ++p)
            if (marks[static_cast<std::size_t>(p - 1)] != 0 &&
                deferred[static_cast<std::size_t>(p - 1)] != 0)
                msg_error_entity(kKeyword, k, c.line(2), 2, kMsgOverlap, 1, part_i2u(p), 0, 0);
    }
}

// Gives every explosive point of the deferred parts the armed time. It has to run after the set-up
// lighting, because an element of a deferred part that shares nodes with a lit part receives times
// there, and those must be overwritten.
void deferred_arm() {
    const std::int32_t nc = command_total();
    std::vector<std::int32_t> marks(static_cast<std::size_t>(std::max(part_total, 0)), 0);
    bool any = false;
    for (std::int32_t k = 1; k <= nc; ++k)
        if (idata(k, 5) == 1) {
            part_marks_add(command_read(k), marks);
            any = true;
        }
    // Without a deferred command the sweep over all elements is saved.
    if (!any) return;
    for (std::int32_t t = 1; t <= 9; ++t)
        for (std::int32_t e = 1; e <= element_count(t); ++e) {
            const std::int32_t p = element_part(e, t);
            if (p < 1 || p > part_total || marks[static_cast<std::size_t>(p - 1)] == 0) continue;
            if (element_mat_type(e, t) != kJwlType) continue;
            for (std::int32_t q = 1; q <= element_point_count(t); ++q)
                ip_history_set(e, t, q, kLighting, kArmed);
        }
}

void echo_head(const Command& c) {
    echo_title(label("COMMAND ID"), c.id, 30, 1);
    if (c.has_title)
        echo_string(label("TITLE"), text::trim(c.title), 30, kTitleLength);
    else
        echo_string(label("TITLE"), "not defined", 30, 11);
    echo_string(label("Entity type"), entity_type_name(c.type), 30, 30);
    echo_title(label("Entity ID"), c.entity == kAllPartsWithMaterial ? 0 : c.entity, 30, 1);
}

void echo_deferred(const Command& c) {
    echo_head(c);
    static const char* const kNames[3] = {"xd", "yd", "zd"};
    for (int j = 0; j < 3; ++j) {
        // A coordinate is echoed as its function ID when it has one and as a number otherwise; the
        // stored curve index is turned back into the user's ID.
        const std::int32_t n = idata(c.number, 1 + j);
        if (n != 0)
            echo_title(label(std::string(kNames[j]) + " (function ID)"), curve_i2u(n), 30, 1);
        else
            echo_real(label(kNames[j]), c.point[j], 30);
    }
    echo_title(label("td (function ID)"), curve_i2u(idata(c.number, 4)), 30, 1);
    echo_blank();
}

} // namespace

// ---- grid --------------------------------------------------------------------------------

std::int32_t DetonationGrid::cell(std::int32_t a, double x) const {
    // Zero-based cell, with points outside put into the edge cells. For x0 = 0, dx = 2 and five
    // cells, 7 gives 3, 11 gives 4 and -1 gives 0. The negated test also sends a result that is no
    // number to cell 0.
    const double r = (x - x0[a]) / dx[a];
    if (!(r >= 0.0)) return 0;
    if (r >= n[a] - 1) return n[a] - 1;
    return static_cast<std::int32_t>(r);
}

void DetonationGrid::range(std::int32_t a, double lo, double hi, std::int32_t& first,
                           std::int32_t& last) const {
    // Truncation toward zero, then one-based, clamped to the grid; the doubles are clamped
    // before the conversion so that a far point cannot overflow it.
    const auto idx = [&](double x) {
        const double r = std::clamp((x - x0[a]) / dx[a], -2.0e9, 2.0e9);
        return static_cast<std::int64_t>(r) + 1;
    };
    // An interval that lies wholly past the upper end yields first > last, which callers treat as
    // empty. With x0 = 0, dx = 2 and five cells, 3 to 7 gives cells 2 to 4, while 11 to 13 gives 6
    // and 5.
    first = static_cast<std::int32_t>(std::max<std::int64_t>(1, idx(lo)));
    last = static_cast<std::int32_t>(std::min<std::int64_t>(n[a], idx(hi)));
}

// Travel time of a front that runs at D - A/r at radius r, held at its r0 value inside r0. The
// logarithms are the integral of 1/(D - A/r) from r0 to d. With D = 2, A = 1 and r0 = 1 the inner
// speed is 1: distance 0.5 takes 0.5, and distance 2 takes 0.5 + 1 + 0.25 ln 3, about 1.775. The
// caller must ensure r0 D > A, or a logarithm has no value.
float detonation_arrival_time(double t0, double d, double D, double r0, double A) {
    double t = 0.0;
    if (r0 > 0.0 && A > 0.0) {
        const double D0 = D - A / r0;
        if (d < r0) {
            t = d / D0;
        } else {
            t = (d - r0) / D + r0 / D0 +
                (A / (D * D)) * (std::log(d * D) - std::log(r0 * D) - std::log(1.0 - A / (r0 * D)) +
                                 std::log(1.0 - A / (d * D)));
        }
    } else {
        // Without both r0 and A the front runs at the constant speed D.
        t = d / D;
    }
    return static_cast<float>(t + t0);
}

namespace {

// Coordinates of node n, current configuration.
inline const double* node_xyz(std::int32_t n) {
    return ptr(ip_node_coord) + 3 * (std::int64_t{n} - 1);
}

// Four lanes of the cheap rejections; element-wise IEEE operations, so each lane rounds as
// the scalar form does.
using V4 = double __attribute__((vector_size(32)));
using M4 = long long __attribute__((vector_size(32)));

bool triangle_blocks(const double* a, const double* b, const double* c, const double* p,
                     const double* u) {
    double e1[3], e2[3], n[3];
    for (int k = 0; k < 3; ++k) {
        e1[k] = b[k] - a[k];
        e2[k] = c[k] - a[k];
    }
    n[0] = e1[1] * e2[2] - e1[2] * e2[1];
    n[1] = e1[2] * e2[0] - e1[0] * e2[2];
    n[2] = e1[0] * e2[1] - e1[1] * e2[0];
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // The normal is formed only to recognise a triangle without area, such as a collapsed face,
    // which cannot block; its length would otherwise be divided by in a projection.
    if (!(len > 0.0)) return false;
    double dist = 0.0;
    return point_face_project(a, b, c, p, u, false, dist, 0.01);
}

} // namespace

// Tells whether a boundary face stands between point p and node nt. The work goes from cheap to
// dear: cells along the line, then a vector test of slope and side, then the centre cell, the
// source node and at last the triangles. sn is the node the path starts from, or 0 when it starts
// from a free point.
bool detonation_path_blocked(std::int32_t nt, std::int32_t sn, const double* p, const double* u,
                             const DetonationGrid& g) {
    const double* xn = node_xyz(nt);
    // Candidates are found by their centres, so the box grows by 0.7 of the largest face diagonal,
    // more than the half diagonal that a square face reaches from its centre.
    const double h = 0.7 * g.face_size_max;
    // The candidates: faces whose centre cell overlaps the segment's box grown by h.
    std::int32_t lo[3], hi[3];
    for (int a = 0; a < 3; ++a)
        g.range(a, std::min(p[a], xn[a]) - h, std::max(p[a], xn[a]) + h, lo[a], hi[a]);
    if (lo[2] > hi[2] || lo[1] > hi[1] || lo[0] > hi[0]) return false;
    // Of those, only faces that a point of the line through p along u can hit block, and that
    // point lies within ob_reach beyond the segment's ends (u along the segment; its rounding
    // deviation widens the reach). Every obstacle stands in each cell its blocking points can
    // lie in, so the cells this lengthened piece of the line passes through hold every face
    // that can block: only they are visited, each face's centre cell decides as above.
    const double dvec[3] = {xn[0] - p[0], xn[1] - p[1], xn[2] - p[2]};
    const double length = std::sqrt(dvec[0] * dvec[0] + dvec[1] * dvec[1] + dvec[2] * dvec[2]);
    double reach = g.ob_reach, t_lo = 0.0, t_hi = 0.0;
    if (length > 0.0) {
        // u may run either way along the segment. For a geometry source command_light passes the
        // direction from the node to the source, which is against p to xn; sigma is then -1 and
        // the segment covers -length to 0 in t.
        const double sigma = dvec[0] * u[0] + dvec[1] * u[1] + dvec[2] * u[2] >= 0.0 ? 1.0 : -1.0;
        double dev = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double d = u[k] - sigma * dvec[k] / length;
            dev += d * d;
        }
        // A small error in u moves the hit point by up to a hundredfold, since faces down to |n .
        // u| = 0.01 are kept; hence the factor of about 100.
        reach += 100.1 * length * std::sqrt(dev);
        t_lo = std::min(0.0, sigma * length);
        t_hi = std::max(0.0, sigma * length);
    }
    t_lo -= reach;
    t_hi += reach;
    // From here on the lengthened piece is q0 + t dq with t from 0 to 1, the form the cell
    // clipping needs.
    const double q0[3] = {p[0] + t_lo * u[0], p[1] + t_lo * u[1], p[2] + t_lo * u[2]};
    const double dq[3] = {(t_hi - t_lo) * u[0], (t_hi - t_lo) * u[1], (t_hi - t_lo) * u[2]};
    const double m =
        g.ob_round +
        1.0e-12 * (std::max({std::abs(p[0]), std::abs(p[1]), std::abs(p[2])}) + t_hi - t_lo);
    const double s = g.spacing;
    // Reciprocals in place of divisions: the margin covers their rounding. Cells beyond the
    // grid count as its edge cells, as the obstacles were filed.
    const double inv[3] = {1.0 / dq[0], 1.0 / dq[1], 1.0 / dq[2]};
    const double inv_dx[3] = {1.0 / g.dx[0], 1.0 / g.dx[1], 1.0 / g.dx[2]};
    // One-based cell with everything outside put into the edge cells: with five cells, a floor of
    // 0 gives 1, 3 gives 4, and 4 or 9 gives 5.
    const auto edge_cell = [&](int a, double v) {
        const double r = std::floor((v - g.x0[a]) * inv_dx[a]);
        if (!(r >= 1.0)) return 1;
        return r >= g.n[a] - 1 ? g.n[a] : static_cast<std::int32_t>(r) + 1;
    };
    std::int32_t first[3], last[3];
    for (int a = 0; a < 3; ++a) {
        first[a] = edge_cell(a, std::min(q0[a], q0[a] + dq[a]) - m);
        last[a] = edge_cell(a, std::max(q0[a], q0[a] + dq[a]) + m);
    }
    const double *nx_ = g.ob_nx.data(), *ny_ = g.ob_ny.data(), *nz_ = g.ob_nz.data();
    const double *sx_ = g.ob_sx.data(), *sy_ = g.ob_sy.data(), *sz_ = g.ob_sz.data();
    // Cuts the interval t0 to t1 down to the part of the line inside slab i of axis a, and returns
    // false when nothing is left. Edge cells reach out to 1e300, because faces beyond the grid
    // were filed in them.
    const auto clip = [&](int a, std::int32_t i, double& t0, double& t1) {
        const double lo_a = i == 1 ? -1.0e300 : g.x0[a] + (i - 1) * g.dx[a] - m;
        const double hi_a = i == g.n[a] ? 1.0e300 : g.x0[a] + i * g.dx[a] + m;
        if (std::abs(dq[a]) < 1.0e-300) return q0[a] >= lo_a && q0[a] <= hi_a;
        double ta = (lo_a - q0[a]) * inv[a], tb = (hi_a - q0[a]) * inv[a];
        if (ta > tb) std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        return t0 <= t1;
    };
    // Narrows a range of cells along axis a to those the line covers between t0 and t1. It can
    // only shrink the range, and it may leave it empty.
    const auto run = [&](int a, double t0, double t1, std::int32_t& run_first,
                         std::int32_t& run_last) {
        const double xa = q0[a] + t0 * dq[a], xb = q0[a] + t1 * dq[a];
        run_first = std::max(run_first, edge_cell(a, std::min(xa, xb) - m));
        run_last = std::min(run_last, edge_cell(a, std::max(xa, xb) + m));
    };
    // The slab of each y row gives the same parameter interval in every layer: taken once.
    constexpr std::int32_t kRows = 512;
    double ty0[kRows], ty1[kRows];
    // The row table lives on the stack with a fixed size; a grid with more rows than that clips
    // each row anew in every layer and gets the same result.
    const bool rows_kept = last[1] - first[1] < kRows;
    if (rows_kept)
        for (std::int32_t iy = first[1]; iy <= last[1]; ++iy) {
            double a0 = -1.0e300, a1 = 1.0e300;
            // A row the line misses is given a reversed interval, so that the t0 <= t1 test
            // further down drops it in every layer.
            if (!clip(1, iy, a0, a1)) a0 = 1.0e300, a1 = -1.0e300;
            ty0[iy - first[1]] = a0;
            ty1[iy - first[1]] = a1;
        }
    for (std::int32_t iz = first[2]; iz <= last[2]; ++iz) {
        double tz0 = 0.0, tz1 = 1.0;
        if (!clip(2, iz, tz0, tz1)) continue;
        std::int32_t ylo = first[1], yhi = last[1];
        run(1, tz0, tz1, ylo, yhi);
        for (std::int32_t iy = ylo; iy <= yhi; ++iy) {
            const std::int64_t row =
                std::int64_t{g.n[0]} * ((iy - 1) + std::int64_t{g.n[1]} * (iz - 1));
            // Most rows inside a charge hold no obstacle at all.
            if (g.obstacle_start[static_cast<std::size_t>(row + first[0] - 1)] ==
                g.obstacle_start[static_cast<std::size_t>(row + last[0])])
                continue;
            double t0 = tz0, t1 = tz1;
            if (rows_kept) {
                t0 = std::max(t0, ty0[iy - first[1]]);
                t1 = std::min(t1, ty1[iy - first[1]]);
                if (!(t0 <= t1)) continue;
            } else if (!clip(1, iy, t0, t1)) {
                continue;
            }
            std::int32_t xlo = first[0], xhi = last[0];
            run(0, t0, t1, xlo, xhi);
            if (xlo > xhi) continue;
            // Cells next to each other in x are next to each other in the list, so the whole x run
            // is one range of entries. A face filed in several of these cells is tested more than
            // once, which cannot change a yes or no answer.
            std::int32_t j = g.obstacle_start[static_cast<std::size_t>(row + xlo - 1)];
            const std::int32_t end = g.obstacle_start[static_cast<std::size_t>(row + xhi)];
            // The cheap rejections (parallel faces, both ends on one side of the moved plane)
            // run without branches over a block of faces; only the survivors get the node and
            // triangle tests.
            while (j < end) {
                constexpr std::int32_t kBlock = 64;
                const std::int32_t stop = std::min(end, j + kBlock);
                std::int32_t keep[kBlock];
                std::int32_t kept = 0;
                // Copied byte by byte because the lists are not guaranteed to start on a 32-byte
                // boundary, which a direct vector load would need.
                const auto load = [](const double* x) {
                    V4 v;
                    std::memcpy(&v, x, sizeof v);
                    return v;
                };
                std::int32_t i = j;
                for (; i + 4 <= stop; i += 4) {
                    const V4 nx = load(nx_ + i), ny = load(ny_ + i), nz = load(nz_ + i);
                    const V4 nu = nx * u[0] + ny * u[1] + nz * u[2];
                    const V4 sx = load(sx_ + i), sy = load(sy_ + i), sz = load(sz_ + i);
                    const V4 sn_n = (xn[0] - sx) * nx + (xn[1] - sy) * ny + (xn[2] - sz) * nz;
                    const V4 sp_n = (p[0] - sx) * nx + (p[1] - sy) * ny + (p[2] - sz) * nz;
                    const V4 anu = nu < 0.0 ? -nu : nu;
                    // A face passes when it is not nearly parallel to the line and the two ends
                    // are not strictly on one side of its moved plane; an end lying exactly on the
                    // plane gives a product of zero and passes too.
                    const M4 pass = (anu >= 0.01) & ~(sn_n * sp_n > 0.0);
                    for (int l = 0; l < 4; ++l) {
                        // The index is written regardless and the count moves on only for a pass,
                        // so a rejected entry is overwritten by the next one. The slot stays
                        // inside keep, since no more can be kept than the 64 entries of a block.
                        keep[kept] = i + l;
                        kept += pass[l] != 0;
                    }
                }
                // The up to three faces left over from the groups of four take the same test in
                // scalar form; the plain & evaluates both sides without a branch.
                for (; i < stop; ++i) {
                    const std::size_t fi = static_cast<std::size_t>(i);
                    const double nx = nx_[fi], ny = ny_[fi], nz = nz_[fi];
                    const double nu = nx * u[0] + ny * u[1] + nz * u[2];
                    const double sx = sx_[fi], sy = sy_[fi], sz = sz_[fi];
                    const double sn_n = (xn[0] - sx) * nx + (xn[1] - sy) * ny + (xn[2] - sz) * nz;
                    const double sp_n = (p[0] - sx) * nx + (p[1] - sy) * ny + (p[2] - sz) * nz;
                    keep[kept] = i;
                    kept += (std::abs(nu) >= 0.01) & !(sn_n * sp_n > 0.0);
                }
                j = stop;
                for (std::int32_t r = 0; r < kept; ++r) {
                    const std::size_t fi = static_cast<std::size_t>(keep[r]);
                    const std::int32_t* cc = &g.ob_cell[3 * fi];
                    // The cells visited are those a face's box overlaps, while the candidate rule
                    // goes by the cell of its centre; a face whose centre lies outside the grown
                    // box is dropped here.
                    if (cc[0] < lo[0] || cc[0] > hi[0] || cc[1] < lo[1] || cc[1] > hi[1] ||
                        cc[2] < lo[2] || cc[2] > hi[2])
                        continue;
                    const std::int32_t f = g.ob_face[fi];
                    const double nf[3] = {nx_[fi], ny_[fi], nz_[fi]};
                    std::int32_t nodes[kFaceNodesMax];
                    face_nodes(f, nodes);
                    const std::int32_t kind = face_kind(f);
                    // A path that starts at a node is not blocked by the faces this node belongs
                    // to, or no front could leave an obstacle's surface. With sn = 0 this
                    // exemption does not apply.
                    if (sn != 0) {
                        const std::int32_t count =
                            kind >= 1 && kind <= 6 ? kFaceKindNodes[kind] : 4;
                        if (std::find(nodes, nodes + count, sn) != nodes + count) continue;
                    }
                    const bool quad = kind == 2 || kind == 4 || kind == 6;
                    double q[4][3];
                    for (int v = 0; v < (quad ? 4 : 3); ++v) {
                        const double* x = node_xyz(nodes[v]);
                        for (int k = 0; k < 3; ++k)
                            q[v][k] = x[k] + 0.01 * s * nf[k];
                    }
                    // A quadrilateral is tested as the triangles 0-1-2 and 0-2-3, which share the
                    // diagonal from its first corner.
                    if (triangle_blocks(q[0], q[1], q[2], p, u)) return true;
                    if (quad && triangle_blocks(q[0], q[2], q[3], p, u)) return true;
                }
            }
        }
    }
    return false;
}

// Marks boundary faces that lie against each other, as where two separately meshed charges touch,
// so that the front can pass between them. Each face looks for partners in the grid cells around
// its centre.
void detonation_face_pairs(DetonationGrid& g) {
    // Wide enough to miss no partner: pairs lie at most half the larger face size apart, and 0.7
    // of the largest size covers that.
    const double h = 0.7 * g.face_size_max;
    const double* centres = ptr(ip_face_center);
    const double* sizes = ptr(ip_face_size);
    const std::int32_t cells = g.n[0] * g.n[1] * g.n[2];
    for (std::int32_t cell = 0; cell < cells; ++cell)
        for (std::int32_t ja = g.face_start[static_cast<std::size_t>(cell)];
             ja < g.face_start[static_cast<std::size_t>(cell) + 1]; ++ja) {
            const std::int32_t fa = g.face_list[static_cast<std::size_t>(ja)];
            const std::size_t ai = static_cast<std::size_t>(fa - 1);
            // A mark of -1 keeps a face out of the pairing altogether. A face already paired stays
            // in play, so one large face can pair with several small ones.
            if (g.pair[ai] < 0) continue;
            const double* ca = centres + 3 * ai;
            const float* na = &g.normal[3 * ai];
            std::int32_t lo[3], hi[3];
            for (int a = 0; a < 3; ++a)
                g.range(a, ca[a] - h, ca[a] + h, lo[a], hi[a]);
            for (std::int32_t iz = lo[2]; iz <= hi[2]; ++iz)
                for (std::int32_t iy = lo[1]; iy <= hi[1]; ++iy) {
                    const std::int64_t row =
                        std::int64_t{g.n[0]} * ((iy - 1) + std::int64_t{g.n[1]} * (iz - 1));
                    const std::int32_t first =
                        g.face_start[static_cast<std::size_t>(row + lo[0] - 1)];
                    const std::int32_t end = g.face_start[static_cast<std::size_t>(row + hi[0])];
                    for (std::int32_t jb = first; jb < end; ++jb) {
                        const std::int32_t fb = g.face_list[static_cast<std::size_t>(jb)];
                        const std::size_t bi = static_cast<std::size_t>(fb - 1);
                        if (fb == fa || g.pair[bi] < 0) continue;
                        const float* nb = &g.normal[3 * bi];
                        // Partners must look at each other: the cosine of their normals has to be
                        // -0.9 or less, within about 26 degrees of opposite.
                        if (na[0] * nb[0] + na[1] * nb[1] + na[2] * nb[2] > -0.9) continue;
                        const double* cb = centres + 3 * bi;
                        double v[3], l = 0.0;
                        for (int k = 0; k < 3; ++k) {
                            v[k] = cb[k] - ca[k];
                            l += v[k] * v[k];
                        }
                        l = std::sqrt(l);
                        if (l > 0.5 * std::max(sizes[ai], sizes[bi])) continue;
                        // The share of the centre offset that runs along the normal. Up to 0.2 the
                        // faces are shifted within one plane and count as touching; an offset
                        // straight along the normal gives 1 and is no pair. Coinciding centres
                        // count as 0.
                        const double dn =
                            l > 0.0 ? std::abs(na[0] * v[0] + na[1] * v[1] + na[2] * v[2]) / l
                                    : 0.0;
                        if (dn > 0.2) continue;
                        g.pair[ai] = 1;
                        g.pair[bi] = 1;
                    }
                }
        }
}

namespace {

// ---- lighting times ----------------------------------------------------------------------

// Per-node work arrays of one call.
struct NodeData {
    // Indexed by node - 1. diag is the longest corner distance among the elements at the node, and
    // vel, r0 and A are the largest values of its explosives. pass is the sweep that last lit the
    // node, with 0 for unlit, and dir the direction the front came from the source with.
    std::vector<float> diag, vel, r0, A, time, dir;
    std::vector<std::int32_t> pass;
    void clear(std::size_t n) {
        // Only the properties are reset here; command_light resets time, pass and dir itself, so
        // commands can share one set of properties.
        diag.assign(n, 0.0f);
        vel.assign(n, 0.0f);
        r0.assign(n, 0.0f);
        A.assign(n, 0.0f);
    }
};

// The elements a firing looks at: those of the command's parts that have not failed.
struct ElementFilter {
    bool all = true;
    std::vector<std::int32_t> part_marks;
    bool takes(std::int32_t e, std::int32_t t) const {
        // The default filter takes every element, failed ones included; the part marks and the
        // failure test apply only when a trigger has set the filter up.
        if (all) return true;
        const std::int32_t p = element_part(e, t);
        if (p < 1 || p > static_cast<std::int32_t>(part_marks.size()) ||
            part_marks[static_cast<std::size_t>(p - 1)] == 0)
            return false;
        return element_fail(e, t) == 0;
    }
};

double effective_velocity(std::int32_t e, std::int32_t t, const double* P) {
    const double D = P[kSlotD - 1];
    const double h16 = ip_history_get(e, t, 1, kFactor);
    // Corrects the velocity for the initial density: D = 8000, a factor of 0.95 and a kappa of 2
    // give 8000 * (1 - 0.05 * 2) = 7200. A factor of zero means not set and leaves D as it is.
    // Point 1 stands for the whole element.
    return h16 > 0.0 ? D * (1.0 + (h16 - 1.0) * P[kSlotKappa - 1]) : D;
}

void node_properties(NodeData& nd, const ElementFilter& filter) {
    const std::size_t nn = static_cast<std::size_t>(std::max(node_total, 0));
    nd.clear(nn);
    std::int32_t en[kMaxElementNodes];
    for (std::int32_t t = 1; t <= 9; ++t) {
        const std::int32_t corners = element_corner_count(t);
        const std::int32_t nodes = element_node_count(t);
        for (std::int32_t e = 1; e <= element_count(t); ++e) {
            if (!filter.takes(e, t)) continue;
            element_nodes_(e, t, en);
            // Every pair of corners is measured, so edges and diagonals both count, and elements
            // of any material add to the size. Propagation later searches up to twice this length.
            for (std::int32_t i = 0; i < corners; ++i)
                for (std::int32_t j = i + 1; j < corners; ++j) {
                    if (en[i] <= 0 || en[j] <= 0) continue;
                    const double* a = node_xyz(en[i]);
                    const double* b = node_xyz(en[j]);
                    const float d = static_cast<float>(std::sqrt((a[0] - b[0]) * (a[0] - b[0]) +
                                                                 (a[1] - b[1]) * (a[1] - b[1]) +
                                                                 (a[2] - b[2]) * (a[2] - b[2])));
                    float& di = nd.diag[static_cast<std::size_t>(en[i] - 1)];
                    float& dj = nd.diag[static_cast<std::size_t>(en[j] - 1)];
                    di = std::max(di, d);
                    dj = std::max(dj, d);
                }
            // Only the JWL explosive gives a velocity; a node touching none keeps zero, and
            // region_build reports it when a command selects it.
            if (element_mat_type(e, t) != kJwlType) continue;
            const std::int32_t m = element_mat(e, t);
            const double* P = material_block(m);
            const double r0 = P[kSlotR0 - 1], A = P[kSlotA - 1];
            // The arrival logarithm needs r0 D > A; without it the lighting times are no numbers.
            if (r0 > 0.0 && A > 0.0 && A >= r0 * P[kSlotD - 1])
                msg_error_entity(kMaterialKeyword, m, 0, 0, kMsgInvalidValue, 1, mat_i2u(m), 0, 4);
            const float v = static_cast<float>(effective_velocity(e, t, P));
            // Runs over all the nodes, not only the corners. A node shared by two explosives takes
            // the largest of each value separately.
            for (std::int32_t i = 0; i < nodes; ++i) {
                if (en[i] <= 0) continue;
                const std::size_t n = static_cast<std::size_t>(en[i] - 1);
                nd.vel[n] = std::max(nd.vel[n], v);
                nd.r0[n] = std::max(nd.r0[n], static_cast<float>(r0));
                nd.A[n] = std::max(nd.A[n], static_cast<float>(A));
            }
        }
    }
}

// Cell counts about one node per cell; an extent of zero (nodes in one plane or on a line)
// gets one cell as wide as the cells across the other extents.
void grid_shape(DetonationGrid& g, const double* lo, const double* hi, std::int32_t count,
                double fallback) {
    double L[3];
    double prod = 1.0;
    int dims = 0;
    for (int a = 0; a < 3; ++a) {
        const double ext = hi[a] - lo[a];
        // The box is made 2% wider, 1% on each side, so that the outermost nodes lie inside the
        // grid and not on its edge.
        L[a] = 1.02 * ext;
        g.x0[a] = lo[a] - 0.01 * ext;
        if (L[a] > 0.0) {
            prod *= L[a];
            ++dims;
        }
    }
    // Cell width for one node per cell over the extents that are not zero. With sides of 10 and
    // 300 nodes, c is about 1.49, giving 6 cells of 1.667 each way. If all nodes coincide the
    // element size is used, and 1 if that is zero as well.
    double c = dims > 0 ? std::pow(prod / count, 1.0 / dims) : fallback;
    if (!(c > 0.0)) c = 1.0;
    for (int a = 0; a < 3; ++a)
        if (!(L[a] > 0.0)) {
            L[a] = c;
            g.x0[a] = lo[a] - 0.5 * c;
        }
    // A very flat box would give far more cells than nodes: widen the cells until it does not.
    const double cap = 8.0 * count + 64.0;
    for (int round = 0; round < 200; ++round) {
        double cells = 1.0;
        for (int a = 0; a < 3; ++a)
            cells *= std::max(1.0, std::floor(L[a] / c));
        if (cells <= cap) break;
        c *= 1.25;
    }
    for (int a = 0; a < 3; ++a) {
        // At least one cell each way; the width is then taken from the count, so that whole cells
        // fill the box exactly.
        g.n[a] = std::max(1, static_cast<std::int32_t>(L[a] / c));
        g.dx[a] = L[a] / g.n[a];
    }
}

std::int32_t cell_of(const DetonationGrid& g, const double* x) {
    // Zero-based index with x running fastest, the same order in which the rows of the lists are
    // addressed elsewhere.
    return g.cell(0, x[0]) + g.n[0] * (g.cell(1, x[1]) + g.n[1] * g.cell(2, x[2]));
}

// Counting sort of items by cell: start list of cells + 1 entries; within a cell the items
// stand in decreasing order.
void bucket_fill(const DetonationGrid& g, const std::vector<std::int32_t>& items,
                 const std::vector<std::int32_t>& cells, std::vector<std::int32_t>& start,
                 std::vector<std::int32_t>& list) {
    const std::size_t nc = static_cast<std::size_t>(g.n[0]) * g.n[1] * g.n[2];
    start.assign(nc + 1, 0);
    // Counts are stored one place up, so that the running sum turns them into start positions.
    for (const std::int32_t c : cells)
        ++start[static_cast<std::size_t>(c) + 1];
    for (std::size_t c = 0; c < nc; ++c)
        start[c + 1] += start[c];
    // Each cell is filled from its end downwards, which gives the decreasing order. Items 7, 8, 9
    // in cells 0, 1, 0 give starts 0, 2, 3 and the list 9, 7, 8.
    std::vector<std::int32_t> fill(start.begin() + 1, start.end());
    list.assign(items.size(), 0);
    for (std::size_t j = 0; j < items.size(); ++j)
        list[static_cast<std::size_t>(--fill[static_cast<std::size_t>(cells[j])])] = items[j];
}

// Centre (mean of the corners) and size (larger diagonal) of a boundary face on the current
// coordinates, into the model's face arrays.
void face_geometry_update(std::int32_t f) {
    std::int32_t nodes[kFaceNodesMax];
    face_shape_nodes(f, nodes);
    const std::int32_t kind = face_kind(f);
    const bool quad = kind == 2 || kind == 4 || kind == 6;
    const int nc = quad ? 4 : 3;
    double c[3] = {0, 0, 0};
    for (int v = 0; v < nc; ++v)
        for (int k = 0; k < 3; ++k)
            c[k] += node_xyz(nodes[v])[k] / nc;
    for (int k = 0; k < 3; ++k)
        at(ip_face_center, 3 * std::int64_t{f - 1} + 1 + k) = c[k];
    const auto dist = [](const double* a, const double* b) {
        return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                         (a[2] - b[2]) * (a[2] - b[2]));
    };
    const double* x[4] = {node_xyz(nodes[0]), node_xyz(nodes[1]), node_xyz(nodes[2]),
                          quad ? node_xyz(nodes[3]) : nullptr};
    // For a triangle the two edges that meet at its third corner take the place of the diagonals.
    at(ip_face_size, f) = quad ? std::max(dist(x[2], x[0]), dist(x[3], x[1]))
                               : std::max(dist(x[2], x[0]), dist(x[2], x[1]));
}

// The obstacle lists of the path test. Paired faces never block and are left out. A face
// blocks only where the line meets its triangles, shifted by 0.01 s along the normal, with
// barycentric coordinates within (-0.01, 1.01): inside the box of the shifted corners grown
// by 2% of its largest extent (taken as 2.1%) each side. The face is filed in every cell that
// box overlaps, beyond the grid counted as the edge cell.
void obstacles_file(DetonationGrid& g) {
    const std::size_t ncell = g.face_start.empty() ? 0 : g.face_start.size() - 1;
    const double s = g.spacing;
    double extent = 0.0;
    for (int a = 0; a < 3; ++a)
        extent = std::max(extent, std::abs(g.x0[a]) + g.n[a] * g.dx[a]);
    g.ob_round = 1.0e-3 * s + 1.0e-9 * extent;
    const auto cell0 = [&](int a, double v) {
        const double r = std::floor((v - g.x0[a]) / g.dx[a]);
        if (!(r >= 0.0)) return 0;
        return r >= g.n[a] - 1 ? g.n[a] - 1 : static_cast<std::int32_t>(r);
    };
    struct Filed {
        std::int32_t f, centre_cell;
        std::int32_t lo[3], hi[3];
    };
    std::vector<Filed> filed;
    // The largest distance of a face corner from the plane through its centre along its normal.
    double bend = 0.0;
    for (std::size_t cell = 0; cell < ncell; ++cell) {
        for (std::int32_t j = g.face_start[cell]; j < g.face_start[cell + 1]; ++j) {
            const std::int32_t f = g.face_list[static_cast<std::size_t>(j)];
            const std::size_t fi = static_cast<std::size_t>(f - 1);
            // Only faces marked as paired are left out; those marked -1 still go in as obstacles.
            if (g.pair[fi] == 1) continue;
            const double nf[3] = {g.normal[3 * fi], g.normal[3 * fi + 1], g.normal[3 * fi + 2]};
            const double* c = ptr(ip_face_center) + 3 * fi;
            std::int32_t nodes[kFaceNodesMax];
            face_shape_nodes(f, nodes);
            const std::int32_t kind = face_kind(f);
            const int corners = kind == 2 || kind == 4 || kind == 6 ? 4 : 3;
            double bmin[3] = {1.0e300, 1.0e300, 1.0e300}, bmax[3] = {-1.0e300, -1.0e300, -1.0e300};
            for (int v = 0; v < corners; ++v) {
                const double* x = node_xyz(nodes[v]);
                // A warped quadrilateral does not lie in one plane; its largest deviation
                // lengthens the reach below, so that a hit on a bent corner is still found.
                bend = std::max(bend, std::abs((x[0] - c[0]) * nf[0] + (x[1] - c[1]) * nf[1] +
                                               (x[2] - c[2]) * nf[2]));
                for (int k = 0; k < 3; ++k) {
                    const double q = x[k] + 0.01 * s * nf[k];
                    bmin[k] = std::min(bmin[k], q);
                    bmax[k] = std::max(bmax[k], q);
                }
            }
            const double size = std::max({bmax[0] - bmin[0], bmax[1] - bmin[1], bmax[2] - bmin[2]});
            const double pad = 0.021 * size + g.ob_round;
            Filed e{f, static_cast<std::int32_t>(cell), {}, {}};
            for (int a = 0; a < 3; ++a) {
                e.lo[a] = cell0(a, bmin[a] - pad);
                e.hi[a] = cell0(a, bmax[a] + pad);
            }
            filed.push_back(e);
        }
    }
    // Past the side-test plane (0.05 s out) the line reaches the triangles' plane (0.01 s out,
    // bent by at most 1.04 times the bend) after at most that gap over |n . u| >= 0.01.
    g.ob_reach = (0.0401 * s + 1.05 * bend) / 0.01;
    g.obstacle_start.assign(ncell + 1, 0);
    const auto index = [&](std::int32_t ix, std::int32_t iy, std::int32_t iz) {
        return static_cast<std::size_t>(ix + g.n[0] * (iy + std::int64_t{g.n[1]} * iz));
    };
    // First pass of a two-pass fill: it counts the entries per cell so that the arrays can be
    // sized once, and the pass below puts the faces in place.
    for (const Filed& e : filed)
        for (std::int32_t iz = e.lo[2]; iz <= e.hi[2]; ++iz)
            for (std::int32_t iy = e.lo[1]; iy <= e.hi[1]; ++iy)
                for (std::int32_t ix = e.lo[0]; ix <= e.hi[0]; ++ix)
                    ++g.obstacle_start[index(ix, iy, iz) + 1];
    for (std::size_t c = 0; c < ncell; ++c)
        g.obstacle_start[c + 1] += g.obstacle_start[c];
    const std::size_t total = static_cast<std::size_t>(ncell > 0 ? g.obstacle_start[ncell] : 0);
    for (auto* v : {&g.ob_nx, &g.ob_ny, &g.ob_nz, &g.ob_sx, &g.ob_sy, &g.ob_sz})
        v->assign(total, 0.0);
    g.ob_face.assign(total, 0);
    g.ob_cell.assign(3 * total, 0);
    // Here each cell is filled upwards from its start, so the work is done on a copy and the start
    // list stays intact.
    std::vector<std::int32_t> fill(g.obstacle_start.begin(), g.obstacle_start.end() - 1);
    // The plane of the side test stands 0.05 spacings off the face along its normal, so that a
    // node lying on the face is clearly on one side and not decided by rounding.
    const double shift = 0.05 * s;
    for (const Filed& e : filed) {
        const std::size_t fi = static_cast<std::size_t>(e.f - 1);
        const float* nf = &g.normal[3 * fi];
        const double* c = ptr(ip_face_center) + 3 * fi;
        // Takes the index of the centre cell apart: with 4 by 3 cells per layer, 17 gives x 1, y
        // 1, z 1. It is stored one-based to be compared with what range returns.
        const std::int32_t cx = e.centre_cell % g.n[0];
        const std::int32_t cy = (e.centre_cell / g.n[0]) % g.n[1];
        const std::int32_t cz = e.centre_cell / g.n[0] / g.n[1];
        for (std::int32_t iz = e.lo[2]; iz <= e.hi[2]; ++iz)
            for (std::int32_t iy = e.lo[1]; iy <= e.hi[1]; ++iy)
                for (std::int32_t ix = e.lo[0]; ix <= e.hi[0]; ++ix) {
                    const std::size_t k = static_cast<std::size_t>(fill[index(ix, iy, iz)]++);
                    // Normals and plane points are copied next to each other, one array per
                    // component, so that the path test can load four faces at a time without going
                    // through the face numbers.
                    g.ob_nx[k] = nf[0];
                    g.ob_ny[k] = nf[1];
                    g.ob_nz[k] = nf[2];
                    g.ob_sx[k] = c[0] + shift * nf[0];
                    g.ob_sy[k] = c[1] + shift * nf[1];
                    g.ob_sz[k] = c[2] + shift * nf[2];
                    g.ob_face[k] = e.f;
                    g.ob_cell[3 * k] = cx + 1;
                    g.ob_cell[3 * k + 1] = cy + 1;
                    g.ob_cell[3 * k + 2] = cz + 1;
                }
    }
}

// The obstacle set: boundary faces of the region elements (all corners selected), their
// normals, pair marks and face buckets.
void obstacles_build(DetonationGrid& g, const std::vector<std::int32_t>& selected,
                     const ElementFilter& filter, std::int32_t mode) {
    const std::size_t nf = static_cast<std::size_t>(std::max(face_total, 0));
    g.use.assign(nf, 0);
    g.pair.assign(nf, 0);
    g.normal.assign(3 * nf, 0.0f);
    g.has_normal.assign(nf, 0);
    std::int32_t en[kMaxElementNodes], faces[6];
    for (std::int32_t t = 1; t <= 9; ++t) {
        const std::int32_t corners = element_corner_count(t);
        for (std::int32_t e = 1; e <= element_count(t); ++e) {
            if (!filter.takes(e, t)) continue;
            element_nodes_(e, t, en);
            // An element counts only when all its corners are selected; a partly selected one does
            // not shape the boundary.
            bool inside = true;
            for (std::int32_t i = 0; i < corners && inside; ++i)
                inside = en[i] > 0 && selected[static_cast<std::size_t>(en[i] - 1)] != 0;
            if (!inside) continue;
            std::int32_t count = 0;
            element_faces(e, t, faces, count);
            for (std::int32_t j = 0; j < count; ++j) {
                const std::int32_t f = faces[j];
                if (f < 1 || static_cast<std::size_t>(f) > nf) continue;
                const std::size_t fi = static_cast<std::size_t>(f - 1);
                // A face shared by two region elements reaches 2 and is interior; one that stays
                // at 1 bounds the region.
                ++g.use[fi];
                double n[3];
                element_face_normal(e, t, j + 1, n);
                for (int k = 0; k < 3; ++k)
                    g.normal[3 * fi + k] = static_cast<float>(n[k]);
                g.has_normal[fi] = 1;
                // After a trigger, a face whose other side holds an element that is not solid, has
                // failed or belongs to another part is barred from pairing and so remains an
                // obstacle. The neighbours come from an offset list, two words per entry.
                if (mode == 1) {
                    const std::int64_t o1 = at(ip_face_2, f),
                                       o2 = at(ip_face_2, std::int64_t{f} + 1);
                    for (std::int64_t o = o1; o < o2; ++o) {
                        const std::int32_t oe = at(ip_face_3, 2 * o - 1), ot = at(ip_face_3, 2 * o);
                        if (oe == e && ot == t) continue;
                        if (!is_solid_type(ot) || !filter.takes(oe, ot)) g.pair[fi] = -1;
                    }
                }
            }
        }
    }
    std::vector<std::int32_t> items, cells;
    g.face_size_max = 0.0;
    for (std::size_t fi = 0; fi < nf; ++fi) {
        // Interior and untouched faces are both set to 0, so that later a test for 1 means
        // boundary face.
        if (g.use[fi] != 1) {
            g.use[fi] = 0;
            continue;
        }
        const std::int32_t f = static_cast<std::int32_t>(fi + 1);
        // The mesh has moved since set-up, so centre and size are renewed before the size maximum
        // and the cell below are taken from them.
        if (mode == 1) face_geometry_update(f);
        g.face_size_max = std::max(g.face_size_max, at(ip_face_size, f));
        items.push_back(f);
        cells.push_back(cell_of(g, ptr(ip_face_center) + 3 * fi));
    }
    // The order matters: pairing searches the buckets and needs the largest size, and filing
    // leaves out the faces that pairing has marked.
    bucket_fill(g, items, cells, g.face_start, g.face_list);
    detonation_face_pairs(g);
    obstacles_file(g);
}

// The normal of face f for the opposing-face check: the region element's, else the outer
// surface normal of the mesh.
void check_normal(const DetonationGrid& g, std::int32_t f, double* n) {
    const std::size_t fi = static_cast<std::size_t>(f - 1);
    if (g.has_normal[fi] != 0) {
        for (int k = 0; k < 3; ++k)
            n[k] = g.normal[3 * fi + k];
    } else {
        for (int k = 0; k < 3; ++k)
            n[k] = at(ip_face_norm, 3 * std::int64_t{f - 1} + 1 + k);
    }
}

// Tells whether the step from b to a would leap a gap: a face at b looks along the path while a
// face at a looks back at it. With u = (1,0,0), nb = (1,0,0) and na = (-1,0,0) it does; with u
// along the faces the last test gives 0 and it does not.
bool opposing_faces(std::int32_t a, std::int32_t b, const double* u, const DetonationGrid& g,
                    std::int32_t mode) {
    // At set-up the external faces of the whole mesh count; after a trigger, the boundary of the
    // region that is still intact.
    const auto flagged = [&](std::int32_t f) {
        return mode == 0 ? at(ip_face_ext, f) != 0 : g.use[static_cast<std::size_t>(f - 1)] == 1;
    };
    const std::int64_t a1 = at(ip_node_face_ptr, a), a2 = at(ip_node_face_ptr, std::int64_t{a} + 1);
    const std::int64_t b1 = at(ip_node_face_ptr, b), b2 = at(ip_node_face_ptr, std::int64_t{b} + 1);
    for (std::int64_t i = a1; i < a2; ++i) {
        const std::int32_t fa = at(ip_node_face_list, i);
        if (!flagged(fa)) continue;
        double na[3];
        check_normal(g, fa, na);
        for (std::int64_t j = b1; j < b2; ++j) {
            const std::int32_t fb = at(ip_node_face_list, j);
            if (!flagged(fb)) continue;
            double nb[3];
            check_normal(g, fb, nb);
            if (na[0] * nb[0] + na[1] * nb[1] + na[2] * nb[2] >= -0.8) continue;
            // The cosine is compared with a pure number, so that the check does not depend on
            // the length unit.
            if (nb[0] * u[0] + nb[1] * u[1] + nb[2] * u[2] > 0.2) return true;
        }
    }
    return false;
}

std::int32_t beta_level() {
    // Anything but exactly one command of this keyword counts as level 0.
    return cmd::count(kBetaKeyword) == 1 ? cmd::int_word(kBetaKeyword, 1) : 0;
}

// Point times from the corner times; returns the smallest and largest.
void point_times(const NodeData& nd, const ElementFilter& filter, double& first, double& last) {
    // These start values survive when no point gets a time, so the echo then shows 1e20 and -1e20.
    first = 1.0e20;
    last = -1.0e20;
    std::int32_t en[kMaxElementNodes];
    for (std::int32_t t = 1; t <= 9; ++t) {
        const std::int32_t corners = element_corner_count(t);
        const std::int32_t code = corners == 4 ? 1 : corners == 8 ? 2 : 7;
        for (std::int32_t e = 1; e <= element_count(t); ++e) {
            if (element_mat_type(e, t) != kJwlType || !filter.takes(e, t)) continue;
            element_nodes_(e, t, en);
            for (std::int32_t q = 1; q <= element_point_count(t); ++q) {
                double s[4] = {0, 0, 0, 0}, w[8];
                ip_natural_coord(t, q, s);
                if (t == 8 || t == 9) {
                    // The higher pentahedra put their first coordinate on corners 1, 4 and the
                    // third on 5, 6; the linear shapes read them the other way round.
                    std::swap(s[0], s[2]);
                }
                shape_values(s, code, w);
                double sw = 0.0, st = 0.0;
                for (std::int32_t i = 0; i < corners; ++i) {
                    if (en[i] <= 0) continue;
                    const float tn = nd.time[static_cast<std::size_t>(en[i] - 1)];
                    // Unlit nodes carry 1e20 and are left out, and the weights of the others are
                    // scaled up to make one. At the centre of a brick with two unlit corners, sw
                    // is 0.75 and the result is the mean of the other six.
                    if (!(tn < 1.0e8f)) continue;
                    sw += w[i];
                    st += w[i] * tn;
                }
                if (!(sw > 0.0)) continue;
                const double tp = st / sw;
                first = std::min(first, tp);
                last = std::max(last, tp);
                const double stored = ip_history_get(e, t, q, kLighting);
                // The earliest time wins, so several commands may light the same charge in any
                // order; zero counts as not set and is always replaced.
                if (tp < stored || stored == 0.0)
                    ip_history_set(e, t, q, kLighting, tp == 0.0 ? kTiny : tp);
            }
        }
    }
}

// The command's selected corner nodes in increasing order, their grid and the obstacle set;
// false for an empty selection (stopping the run at set-up).
bool region_build(const Command& c, std::int32_t mode, const NodeData& nd,
                  const ElementFilter& filter, std::vector<std::int32_t>& nodes,
                  DetonationGrid& g) {
    const std::size_t nn = static_cast<std::size_t>(std::max(node_total, 0));
    std::vector<std::int32_t> selected(nn, 0);
    nodes.clear();
    if (mode == 0) {
        std::int32_t type = c.type, id = c.entity;
        msg_context_set(kKeyword, c.number, c.line(2), 2);
        entity_node_flags(selected, type, id, kKeyword);
    } else {
        // After a trigger the region comes from the surviving elements of the command's parts, not
        // from the entity selection, so failed material no longer carries the front.
        std::int32_t en[kMaxElementNodes];
        for (std::int32_t t = 1; t <= 9; ++t)
            for (std::int32_t e = 1; e <= element_count(t); ++e) {
                if (!filter.takes(e, t)) continue;
                element_nodes_(e, t, en);
                for (std::int32_t i = 0; i < element_node_count(t); ++i)
                    if (en[i] > 0) selected[static_cast<std::size_t>(en[i] - 1)] = 1;
            }
    }
    const bool types = room(ip_node_type) >= static_cast<std::int64_t>(nn);
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    for (std::size_t i = 0; i < nn; ++i) {
        if (selected[i] == 0) continue;
        // Nodes of another type than 1 are taken out of the selection as well as the list, so that
        // the checks on selected corners agree with both.
        if (types && at(ip_node_type, static_cast<std::int64_t>(i) + 1) != 1) {
            selected[i] = 0;
            continue;
        }
        // A node without a velocity belongs to no explosive, and the arrival time would divide by
        // zero.
        if (nd.vel[i] == 0.0f) msg_error(kKeyword, c.number, c.line(2), 2, kMsgZeroVelocity, 1);
        const double* x = node_xyz(static_cast<std::int32_t>(i + 1));
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], x[a]);
            hi[a] = std::max(hi[a], x[a]);
        }
        nodes.push_back(static_cast<std::int32_t>(i + 1));
    }
    const std::int32_t N = static_cast<std::int32_t>(nodes.size());
    if (N == 0) {
        // An empty selection is an input error at set-up; after a trigger it can simply mean that
        // the charge has failed, so the command ends quietly.
        if (mode == 0) msg_error(kKeyword, c.number, c.line(2), 2, kMsgInvalidEntity, 1);
        return false;
    }
    grid_shape(g, lo, hi, N, nd.diag[static_cast<std::size_t>(nodes[0] - 1)]);
    std::vector<std::int32_t> cells(nodes.size());
    for (std::size_t j = 0; j < nodes.size(); ++j)
        cells[j] = cell_of(g, node_xyz(nodes[j]));
    bucket_fill(g, nodes, cells, g.node_start, g.node_list);
    std::int32_t occupied = 0;
    for (std::size_t cc = 0; cc + 1 < g.node_start.size(); ++cc)
        if (g.node_start[cc + 1] > g.node_start[cc]) ++occupied;
    // Mean node distance from the occupied cells only, so that empty space in the box does not
    // stretch it: 400 occupied cells of 2 by 2 by 2 and 3200 nodes give 1. The shifts and
    // tolerances of the path test scale with it.
    g.spacing = std::cbrt(occupied * g.dx[0] * g.dx[1] * g.dx[2] / N);
    // Needs the finished grid and spacing, since the faces are sorted into the same cells and
    // shifted by fractions of the spacing.
    obstacles_build(g, selected, filter, mode);
    return true;
}

// One command: selection, grid, obstacles, direct pass, propagation and point times.
void command_light(const Command& c, std::int32_t mode, NodeData& nd, const ElementFilter& filter) {
    double point[3] = {c.point[0], c.point[1], c.point[2]};
    double td = c.td, rd = c.rd;
    // A fired command uses the point and time that the trigger has stored; those are taken as they
    // are, without the include transformation.
    if (mode == 1) {
        for (int k = 0; k < 3; ++k)
            point[k] = rdata(c.number, 1 + k);
        td = rdata(c.number, 4);
    } else if (c.transform != 0) {
        include_point_transform(point, c.transform);
        include_length_scale(rd, c.transform);
    }
    std::int32_t gkind = 0;
    GeometryShape shape{};
    if (c.geometry != 0) {
        std::int32_t gid = c.geometry;
        geometry_fetch(gid, gkind, shape, 0);
        if (gkind == 0) msg_error(kKeyword, c.number, c.line(3), 1, kMsgInvalidGeometry, 1);
    }
    const std::size_t nn = static_cast<std::size_t>(std::max(node_total, 0));
    std::vector<std::int32_t> nodes;
    DetonationGrid g;
    if (!region_build(c, mode, nd, filter, nodes, g)) return;
    const std::int32_t N = static_cast<std::int32_t>(nodes.size());

    nd.time.assign(nn, 1.0e20f);
    nd.pass.assign(nn, 0);
    nd.dir.assign(3 * nn, 0.0f);

    // Direct pass.
    const double reach = c.rd != 0.0 ? rd : 1.0e20;
    std::int32_t reached = 0;
    for (const std::int32_t n : nodes) {
        const std::size_t i = static_cast<std::size_t>(n - 1);
        const double* x = node_xyz(n);
        double src[3], u[3] = {0, 0, 0}, d = 0.0;
        if (gkind == 0) {
            for (int k = 0; k < 3; ++k) {
                src[k] = point[k];
                u[k] = x[k] - point[k];
                d += u[k] * u[k];
            }
            d = std::sqrt(d);
            if (d > 0.0)
                for (double& v : u)
                    v /= d;
        } else {
            double gd = 0.0;
            // For a geometry the source is the nearest point on it, found by going gd along u from
            // the node. A node inside has distance zero and lights at td, without a path test.
            geometry_distance(x, shape, gkind, 1.0e20, gd, u);
            if (gd <= 0.0) {
                for (int k = 0; k < 3; ++k)
                    src[k] = x[k];
                d = 0.0;
            } else {
                for (int k = 0; k < 3; ++k)
                    src[k] = x[k] + gd * u[k];
                d = gd;
            }
        }
        // Strictly within the radius: a node at exactly that distance is not lit.
        if (!(reach > d)) continue;
        if (d > 0.0 && detonation_path_blocked(n, 0, src, u, g)) continue;
        nd.time[i] = detonation_arrival_time(td, d, nd.vel[i], nd.r0[i], nd.A[i]);
        nd.pass[i] = 1;
        for (int k = 0; k < 3; ++k)
            nd.dir[3 * i + k] = static_cast<float>(u[k]);
        ++reached;
    }

    // Propagation around obstacles.
    std::int32_t iterations = 1;
    // Corners are turned only without a radius, since a given radius is meant to bound the lit
    // region; it is also skipped when the direct pass has reached every node.
    if (c.rd == 0.0 && reached < N) {
        const double R = 10.0 * g.spacing;
        const bool beta = beta_level() == 1;
        for (std::int32_t k = 2;; ++k) {
            iterations = k;
            std::int32_t count = 0;
            for (const std::int32_t a : nodes) {
                const std::size_t ai = static_cast<std::size_t>(a - 1);
                const double* xa = node_xyz(a);
                double T = nd.time[ai];
                // The search stays within ten spacings and twice the longest element diagonal at
                // the node, so that the front moves in short steps that follow the obstacle.
                const double r = std::min(R, 2.0 * nd.diag[ai]);
                std::int32_t lo3[3], hi3[3];
                for (int ax = 0; ax < 3; ++ax) {
                    const std::int32_t ia = g.cell(ax, xa[ax]);
                    const std::int32_t m = static_cast<std::int32_t>(std::min(r / g.dx[ax], 2.0e9));
                    // ia is zero-based while the limits are one-based, which leaves a spare cell
                    // at each end for the part cut off in m. With ia = 5 and r/dx = 2.7, m is 2
                    // and the range is 3 to 9 around cell 6.
                    lo3[ax] = std::max(1, ia - m);
                    hi3[ax] = static_cast<std::int32_t>(
                        std::min<std::int64_t>(g.n[ax], std::int64_t{ia} + m + 2));
                }
                for (std::int32_t iz = lo3[2]; iz <= hi3[2]; ++iz)
                    for (std::int32_t iy = lo3[1]; iy <= hi3[1]; ++iy)
                        for (std::int32_t ix = lo3[0]; ix <= hi3[0]; ++ix) {
                            const std::size_t cell = static_cast<std::size_t>(
                                (ix - 1) + g.n[0] * ((iy - 1) + std::int64_t{g.n[1]} * (iz - 1)));
                            for (std::int32_t j = g.node_start[cell]; j < g.node_start[cell + 1];
                                 ++j) {
                                const std::int32_t b = g.node_list[static_cast<std::size_t>(j)];
                                const std::size_t bi = static_cast<std::size_t>(b - 1);
                                // A source has to be lit and no later than the node itself. One
                                // lit in this same sweep waits for the next, so a sweep carries
                                // the front a single hop.
                                if (nd.time[bi] > T || nd.pass[bi] == 0 || nd.pass[bi] == k)
                                    continue;
                                const double* xb = node_xyz(b);
                                double u[3], l = 0.0;
                                for (int q = 0; q < 3; ++q) {
                                    u[q] = xa[q] - xb[q];
                                    l += u[q] * u[q];
                                }
                                l = std::sqrt(l);
                                // Also drops the node itself and any that coincide with it, for
                                // which no direction exists.
                                if (l > r || !(l > 0.0)) continue;
                                for (double& v : u)
                                    v /= l;
                                const double cosine =
                                    std::clamp(nd.dir[3 * bi] * u[0] + nd.dir[3 * bi + 1] * u[1] +
                                                   nd.dir[3 * bi + 2] * u[2],
                                               -1.0, 1.0);
                                // Turning costs time: 90 degrees with phi 1e-7 adds 1.57e-7, and
                                // 0.008 at a mean velocity of 8000 adds 1e-6, so from 5e-6 the
                                // front arrives at about 6.16e-6. The clamp above keeps rounding
                                // from taking the cosine outside the range of acos.
                                const double cand = std::acos(cosine) * c.phi + nd.time[bi] +
                                                    l / ((nd.vel[ai] + nd.vel[bi]) / 2.0);
                                // Requires a gain of at least a thousandth, so that rounding does
                                // not light nodes again and again. It comes before the path test
                                // because that is by far the dearer one.
                                if (!(cand < 0.999 * T)) continue;
                                if (detonation_path_blocked(a, b, xb, u, g)) continue;
                                if (beta && opposing_faces(a, b, u, g, mode)) continue;
                                nd.time[ai] = static_cast<float>(cand);
                                // The improved time becomes the bar for the remaining neighbours,
                                // so the best of them stands at the end of the search.
                                T = nd.time[ai];
                                nd.pass[ai] = k;
                                for (int q = 0; q < 3; ++q)
                                    nd.dir[3 * ai + q] = static_cast<float>(u[q]);
                            }
                        }
                if (nd.time[ai] < 1.0e10f) ++count;
            }
            // Stops after the first sweep that leaves no node unlit, or at the hundredth, which
            // ends the search when part of the region cannot be reached at all.
            if (count >= N || k == 100) break;
        }
    }

    double first = 0.0, last = 0.0;
    point_times(nd, filter, first, last);
    // The echo belongs to the set-up listing; the trigger writes its own.
    if (mode != 0) return;
    echo_head(c);
    echo_real(label("xd"), point[0], 30);
    echo_real(label("yd"), point[1], 30);
    echo_real(label("zd"), point[2], 30);
    echo_real(label("td"), td, 30);
    echo_real(label("td (first element)"), first, 30);
    echo_real(label("td (last element)"), last, 30);
    echo_real(label("Rd"), rd, 30);
    echo_real(label("phi"), c.phi, 30);
    echo_title(label("Geometry ID"), c.geometry, 30, 1);
    echo_title(label("Number of iterations"), iterations, 30, 1);
    echo_blank();
}

} // namespace

bool detonation_region_grid(std::int32_t k, std::vector<std::int32_t>& nodes, DetonationGrid& g) {
    NodeData nd;
    // The default filter takes all elements, so the grid is the one the set-up lighting builds for
    // this command.
    const ElementFilter filter;
    node_properties(nd, filter);
    return region_build(command_read(k), 0, nd, filter, nodes, g);
}

void detonation_lighting_times(std::int32_t mode, std::int32_t k) {
    NodeData nd;
    ElementFilter filter;
    if (mode == 0) {
        // The node properties do not depend on the command at set-up, so they are computed once
        // for all of them.
        node_properties(nd, filter);
        echo_title("[ DETONATION ]", 0, 14, 0);
        echo_blank();
        for (std::int32_t j = 1; j <= command_total(); ++j) {
            const Command c = command_read(j);
            if (idata(j, 5) == 1) {
                echo_deferred(c);
                continue;
            }
            command_light(c, 0, nd, filter);
        }
        return;
    }
    // A trigger lights one command, and its properties are computed anew from its own parts, with
    // the present coordinates and without the failed elements.
    const Command c = command_read(k);
    filter.all = false;
    filter.part_marks.assign(static_cast<std::size_t>(std::max(part_total, 0)), 0);
    part_marks_add(c, filter.part_marks);
    node_properties(nd, filter);
    command_light(c, 1, nd, filter);
}

void detonation_setup() {
    // The order is fixed: the records give each command its state, the lighting skips those marked
    // as deferred, and arming then overwrites whatever their parts have received.
    records_init();
    detonation_lighting_times(0, 0);
    deferred_arm();
    std::int32_t armed = 0;
    for (std::int32_t k = 1; k <= command_total(); ++k)
        if (idata(k, 5) == 1) ++armed;
    // Counts the commands still waiting at the end of set-up.
    detonation_trigger_count = armed;
}

void detonation_history_sync(std::int32_t direction) {
    // With the elements on the host there is one copy of the history, and nothing needs moving.
    if (gpu_phase_switches[kGpuElements] <= 0) return;
    for (std::int32_t t = 1; t <= 9; ++t) {
        if (element_count(t) == 0) continue;
        // The lighting times written on the host go back to the modules that update the
        // explosives (a module without a history copy takes nothing).
        if (direction == 1)
            gpu::gpu_get_element_data_(t, gpu::kGpuHistory, ptr(solid_family(t).history));
        else
            gpu::gpu_set_element_data_(t, gpu::kGpuHistory, ptr(solid_family(t).history));
    }
}

void detonation_trigger() {
    const double t = time_data[kCurrentTime];
    std::vector<std::int32_t> fired;
    for (std::int32_t k = 1; k <= command_total(); ++k) {
        if (idata(k, 5) != 1) continue;
        const double v = curve_value(idata(k, 4), t);
        // The trigger function fires its command as soon as it is positive; zero still waits.
        if (v <= 0.0) continue;
        const Command c = command_read(k);
        double x[3];
        for (int j = 0; j < 3; ++j) {
            // The position is read at the moment of firing, so a point given by functions may
            // travel until then.
            x[j] = idata(k, 1 + j) != 0 ? curve_value(idata(k, 1 + j), t) : c.point[j];
            // Written as a negated comparison so that it catches infinities and also results that
            // are no number, for which every comparison is false.
            if (!(std::abs(x[j]) <= std::numeric_limits<double>::max()))
                msg_error(kKeyword, k, c.line(2), 3 + j, kMsgNotFinite, 1);
        }
        // Stored before any lighting, because command_light takes the point and the time of a
        // fired command from here.
        for (int j = 0; j < 3; ++j)
            rdata(k, 1 + j) = x[j];
        rdata(k, 4) = t;
        // State 2 takes the command out of this loop for good, so it fires once even if its
        // function stays positive.
        idata(k, 5) = 2;
        fired.push_back(k);
        echo_title("[ DETONATION TRIGGER ]", 0, 22, 0);
        echo_title(label("COMMAND ID"), c.id, 30, 1);
        echo_real(label("Time"), t, 30);
        echo_real(label("xd"), x[0], 30);
        echo_real(label("yd"), x[1], 30);
        echo_real(label("zd"), x[2], 30);
        echo_blank();
    }
    if (fired.empty()) return;
    // The lighting compares with the stored times and changes only some of them, so the host copy
    // has to be current first and goes back afterwards. Collecting the fired commands lets one
    // pair of transfers serve them all.
    detonation_history_sync(1);
    for (const std::int32_t k : fired)
        detonation_lighting_times(1, k);
    detonation_history_sync(2);
}

} // namespace tervane
