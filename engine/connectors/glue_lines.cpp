// Glue lines: input, glue points along the path and their attachment, and the forces and damage
// of every cycle.
#include "connectors/bonds.hpp"

#include "connectors/bond_points.hpp"
#include "model/command_instance.hpp"
#include "core/title_tables.hpp"
#include "core/attn_log.hpp"
#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "model/entity_selection.hpp"
#include "model/face_projection.hpp"
#include "model/faces.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tervane {

// Splits the gap into normal and tangential parts, finds the undamaged traction and raises the
// damage once that traction passes the mixed strength. Damage is read and written, and never falls
// here. With kn = 1000, a pure opening of 0.03, sig_f = 20 and g_i = 0.5: d0 = 0.02, df = 0.05 and
// damage = 0.05 * 0.01 / (0.03 * 0.03) = 0.556. The traction drops from 30 to 13.3, which lies on
// the straight line from 20 at d0 to 0 at df.
void glue_line_point_law(const GlueLineLaw& law, const double* g, const double* m, double area,
                         double& damage, double* force, double& elastic, double& dissipated) {
    const double gn = vec_dot(g, m);
    const double gt[3] = {g[0] - gn * m[0], g[1] - gn * m[1], g[2] - gn * m[2]};
    const double t = std::sqrt(vec_dot(gt, gt));
    // Closing does not count as separation, so pure pressure gives d = 0.
    const double open = std::max(gn, 0.0);
    const double d = std::sqrt(open * open + t * t);
    double u[3] = {g[0], g[1], g[2]}, length = 0.0;
    vec_normalize(u, length);

    double step = 0.0;
    // A strength of 0 in either mode switches damage growth off; the damage passed in still scales
    // the force.
    if (law.sig_f != 0.0 && law.tau_f != 0.0) {
        const double sn = law.kn * gn, st = law.kt * t;
        const double tension = std::max(sn, 0.0);
        const double traction = std::sqrt(tension * tension + st * st);
        // c is the cosine between gap and normal. Its square weighs the opening mode and the
        // remainder the sliding mode, in the strength and in the fracture energy alike; at 45
        // degrees each counts half.
        const double c = vec_dot(u, m);
        const double c2 = c * c, s2 = 1.0 - c2;
        const double strength = s2 * law.tau_f + c2 * law.sig_f;
        if (traction > strength) {
            // For a fixed gap direction the traction grows in proportion to d, so this scales the
            // separation back to where the strength was reached.
            const double d0 = strength * d / traction;
            const double magnitude = std::sqrt(sn * sn + st * st);
            const double s = std::sqrt(std::max(s2, 0.0));
            // b is the cosine between traction and gap, which falls below 1 when kn and kt differ
            // in mixed loading. The floor of 0.5 keeps the division from more than doubling df.
            const double b =
                magnitude > 0.0 ? (std::abs(c * sn) + std::abs(s * st)) / magnitude : 0.0;
            const double df =
                std::max(2.0 * (c2 * law.g_i + s2 * law.g_ii) / strength, d0) / std::max(b, 0.5);
            double trial = 1.0;
            // Past the strength d exceeds d0, so d < df also means df > d0 and the divisor is
            // positive. From df on, trial is exactly 1, a value glue_line_forces tests for.
            if (d < df) trial = d > 0.0 ? std::min(df * (d - d0) / (d * (df - d0)), 1.0) : 0.0;
            if (trial > damage) {
                step = trial - damage;
                damage = trial;
            }
        }
    }
    const double scale = area * (1.0 - damage);
    for (int k = 0; k < 3; ++k)
        force[k] = scale * (law.kn * gn * m[k] + law.kt * gt[k]);
    elastic = 0.5 * vec_dot(u, force) * d;
    // elastic already contains the raised damage, so the divisor is 1 less the mean damage of the
    // step: from 0.4 to 0.5 it is 0.5 + 0.05 = 0.55. A positive step keeps it above 0 even at
    // damage 1.
    dissipated = step > 0.0 ? elastic * step / ((1.0 - damage) + 0.5 * step) : 0.0;
}

namespace {

constexpr double kDiscArea = 0.7853981633974483; // pi / 4

// The number of points on a segment of the given length: the length over dx rounded, at least
// 1 (also for dx = 0).
double segment_points(double length, double dx) {
    if (dx == 0.0) return 1.0;
    // A length of 10 with dx = 4 gives 2.5, rounded to 3 points, so the real spacing can be
    // smaller or larger than dx.
    const double ratio = std::round(length / dx);
    return ratio >= 1.0 ? ratio : 1.0;
}

} // namespace

// Writes x, y, z and area per point. Half the area of each interval goes to the point at either
// end, so the areas add up to length times width: a straight path 10 long with dx 5 and width 2
// gives areas 5, 10 and 5. Returns false with out empty when more than `most` points are needed;
// an empty path succeeds with no points.
bool glue_path_points(std::span<const double> p, double dx, double width, std::int64_t most,
                      std::vector<double>& out, bool& closed) {
    out.clear();
    const std::size_t n = p.size() / 3;
    closed = false;
    if (n == 0) return true;
    // Settled before the closure test, which a lone point would pass by being equal to itself. Its
    // area is that of a disc with diameter width.
    if (n == 1) {
        if (most < 1) return false;
        out = {p[0], p[1], p[2], kDiscArea * width * width};
        return true;
    }
    // The ends must agree exactly; a nearly closed path is treated as open.
    closed = p[0] == p[3 * n - 3] && p[1] == p[3 * n - 2] && p[2] == p[3 * n - 1];
    const auto length = [&p](std::size_t s, double* d) {
        for (int k = 0; k < 3; ++k)
            d[k] = p[3 * s + 3 + k] - p[3 * s + k];
        return std::sqrt(vec_dot(d, d));
    };
    // Each segment counts its start point but not its end, so an open path needs one more for its
    // last point.
    double total = closed ? 0.0 : 1.0;
    for (std::size_t s = 0; s + 1 < n; ++s) {
        double d[3];
        total += segment_points(length(s, d), dx);
    }
    // Compared as a double before any conversion, so a huge count cannot overflow an integer; the
    // negated form also refuses NaN.
    if (!(total <= static_cast<double>(most))) return false;
    out.reserve(4 * static_cast<std::size_t>(total));
    double carry = 0.0; // the half interval that the next point receives
    for (std::size_t s = 0; s + 1 < n; ++s) {
        const double* a = &p[3 * s];
        double d[3];
        const double u = length(s, d);
        const auto count = static_cast<std::int64_t>(segment_points(u, dx));
        const double half = 0.5 * (u / static_cast<double>(count)) * width;
        for (std::int64_t l = 0; l < count; ++l) {
            // The fraction is formed in single precision and then widened; doing it in double
            // would shift points by rounding wherever the fraction is not exact.
            const double t = static_cast<float>(l) / static_cast<float>(count);
            out.insert(out.end(),
                       {a[0] + t * d[0], a[1] + t * d[1], a[2] + t * d[2], carry + half});
            carry = half;
        }
    }
    // On a closed path the last half interval ends at the first point, whose entry already holds
    // its own half. An open path gets a new end point with this half alone.
    if (closed)
        out[3] += carry;
    else
        out.insert(out.end(), {p[3 * n - 3], p[3 * n - 2], p[3 * n - 1], carry});
    return true;
}

namespace {

using namespace bond;
namespace gw = glue_word;
namespace pw = glue_point_word;

constexpr int kKeyword = 144; // CONNECTOR_GLUE_LINE
constexpr std::int32_t kTitleLength = 160;
constexpr std::int32_t kMsgInvalidPoisson = 38;
constexpr std::int32_t kMsgInvalidEntity = 141;
constexpr std::int32_t kMsgInvalidPath = 244;
constexpr std::int32_t kUnconnectedTag = 7;

// Most glue points all lines may hold: their records must stay addressable.
constexpr std::int64_t kMostPoints = std::numeric_limits<std::int32_t>::max() / kBondPointWords;

constexpr Records kLines{ip_glue_line_idata, ip_glue_line_rdata, kBondRecordWords};
constexpr Records kPoints{ip_glue_point_idata, ip_glue_point_rdata, kBondPointWords};

// Integer words 1 to 6: id, the two surfaces and the path; reals tol, dx, width, the layer from
// word 4 on and the projection switch.
struct Command : GlueCommand {
    std::int32_t path = 0, mode = 0;
    double tol = 0, dx = 0, width = 0;
};

// The shared reader fills the base part, with the layer from real 4 on; path, tolerance, spacing,
// width and mode are added here. Any positive real 12 sets mode to 1.
Command read_command(std::int32_t g) {
    const CommandInstance c{kKeyword, g, kTitleLength};
    Command k{glue_command_read(c, 4)};
    k.path = c.integer(6);
    k.tol = c.real(1);
    k.dx = c.real(2);
    k.width = c.real(3);
    k.mode = c.real(12) > 0.0 ? 1 : 0;
    return k;
}

// The path's points; a path of several pieces stops the run.
std::vector<double> path_of(const Command& k, std::int32_t g) {
    const std::int32_t index = path_u2i(k.path);
    if (index == 0) msg_error_entity(kKeyword, g, k.line2, 5, kMsgInvalidPath, 1, k.path, 0, 0);
    const std::int64_t first = at(ip_lc3d_idat, std::int64_t{10} * (index - 1) + 2);
    const std::int64_t last = at(ip_lc3d_idat, std::int64_t{10} * (index - 1) + 3);
    std::vector<double> p;
    // A first index below 1 ends the loop at once and leaves the path empty.
    for (std::int64_t j = first; j <= last && j >= 1; ++j) {
        double q[3];
        for (int d = 0; d < 3; ++d)
            q[d] = at(ip_lc3d_val, 3 * j - 2 + d);
        // Coordinates this large are taken as the separator between pieces and not as a place.
        if (std::abs(q[0]) + std::abs(q[1]) + std::abs(q[2]) > 1.0e10)
            command_stop(kKeyword, g, k.line2, 5,
                         "Path " + std::to_string(k.path) +
                             " has several pieces: a glue line follows a path of one piece");
        p.insert(p.end(), q, q + 3);
    }
    return p;
}

// The candidate faces of one side, in face order, with a bucket grid over them so that a point
// first looks at the faces that could hold its foot.
struct Candidates : FaceGrid {
    // Reused by around, so a list it has returned holds only until the next call.
    std::vector<std::int32_t> near;
    double reach = 0.0; // how far from a point a face that holds its foot may lie

    // Needs faces to be filled by candidate_faces first, and has to run again when they or tol
    // change. With tol 0.5 and a largest face area of 100, reach is 0.5 + 0.1 * 10 = 1.5.
    void build(double tol) {
        FaceGrid::build();
        double largest = 0.0;
        for (std::int32_t f : faces)
            largest = std::max(largest, at(ip_face_area, f));
        // A curved face may bulge a little beyond the box of its nodes.
        reach = tol + 0.1 * std::sqrt(largest);
    }

    // The faces of the cells within reach of x, each once, in face order.
    const std::vector<std::int32_t>& around(const double* x) {
        near.clear();
        std::int32_t lo[3], hi[3];
        for (int d = 0; d < 3; ++d) {
            lo[d] = index(d, x[d] - reach);
            hi[d] = index(d, x[d] + reach);
        }
        for (std::int32_t k = lo[2]; k <= hi[2]; ++k)
            for (std::int32_t j = lo[1]; j <= hi[1]; ++j)
                for (std::int32_t i = lo[0]; i <= hi[0]; ++i) {
                    const auto [begin, end] = cell(i, j, k);
                    near.insert(near.end(), begin, end);
                }
        // Neighbouring cells may list the same face. Sorting lets the repeats go and restores face
        // order, which matters because best_face keeps the first of equal candidates.
        std::sort(near.begin(), near.end());
        near.erase(std::unique(near.begin(), near.end()), near.end());
        return near;
    }
};

// The external faces of each surface whose box, widened by the square root of the face area,
// meets the path's box widened by a tenth of its largest extent; in face order.
void candidate_faces(const Command& k, std::int32_t g, const std::vector<double>& p,
                     Candidates (&sides)[2]) {
    // The box starts inside out so that the first point sets both bounds; with an empty path it
    // stays so and no face meets it.
    double lo[3] = {1.0e20, 1.0e20, 1.0e20}, hi[3] = {-1.0e20, -1.0e20, -1.0e20};
    for (std::size_t j = 0; j + 2 < p.size(); j += 3)
        for (int d = 0; d < 3; ++d) {
            lo[d] = std::min(lo[d], p[j + d]);
            hi[d] = std::max(hi[d], p[j + d]);
        }
    // The largest extent widens all directions, so a straight path along one axis still gets a box
    // with thickness: a length of 100 gives 10 on each side.
    const double margin = 0.1 * std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
    std::vector<std::int32_t> marks;
    for (int s = 0; s < 2; ++s) {
        if (!entity_faces(k.type[s], k.entity[s], marks))
            msg_error_entity(kKeyword, g, k.line2, 2 + 2 * s, kMsgInvalidEntity, 1, k.entity[s], 0,
                             0);
        std::vector<std::int32_t>& faces = sides[s].faces;
        // The same lists serve each glue line in turn, so the faces of the line before are
        // dropped.
        faces.clear();
        for (std::int32_t f = 1; f <= face_total; ++f) {
            if (marks[static_cast<std::size_t>(f - 1)] == 0 || at(ip_face_ext, f) == 0) continue;
            const double w = std::sqrt(at(ip_face_area, f));
            bool meets = true;
            double flo[3] = {1.0e20, 1.0e20, 1.0e20}, fhi[3] = {-1.0e20, -1.0e20, -1.0e20};
            for (int c = 1; c <= 4; ++c) {
                const std::int32_t node = at(ip_face_1, std::int64_t{6} * (f - 1) + c);
                // A corner slot of 0 has no node; its coordinates would be read from before the
                // start of the array.
                if (node == 0) continue;
                for (int d = 0; d < 3; ++d) {
                    const double x = at(ip_node_coord, 3 * std::int64_t{node} - 3 + d + 1);
                    flo[d] = std::min(flo[d], x);
                    fhi[d] = std::max(fhi[d], x);
                }
            }
            for (int d = 0; d < 3; ++d)
                meets = meets && flo[d] - w <= hi[d] + margin && fhi[d] + w >= lo[d] - margin;
            if (meets) faces.push_back(f);
        }
    }
}

// The best of the faces for a point: within tol of it, the face whose foot lies least outside,
// among feet on a face the nearest; 0 for none.
std::int32_t best_face(const double* x, const std::vector<std::int32_t>& faces, double tol,
                       std::int32_t mode, double* xi, double& best_outside) {
    std::int32_t chosen = 0;
    double best_distance = 0.0;
    best_outside = 1.0e20;
    for (std::int32_t f : faces) {
        double local[3] = {0, 0, 0}, distance = 0.0, outside = 0.0;
        face_project_point(x, f, local, distance, outside, mode);
        // The test is strict, so a tolerance of 0 accepts no face; written this way it also
        // refuses a NaN distance.
        if (!(std::abs(distance) < tol)) continue;
        // Distance decides only between feet that lie on their faces. With tol 0.5, a foot 0.2
        // outside at distance 0.1 loses to one on its face at distance 0.4. On a tie the earlier
        // face stays, and xi is written only when a face is chosen.
        if (outside < best_outside || (outside == 0.0 && std::abs(distance) < best_distance)) {
            chosen = f;
            best_outside = outside;
            best_distance = std::abs(distance);
            std::copy(local, local + 3, xi);
        }
    }
    return chosen;
}

// The face of a side a point attaches to, as best_face over all candidates gives it. Every face
// that holds the foot lies within reach, so a foot found on a face near the point settles it;
// otherwise all candidates are compared.
std::int32_t attach(const double* x, Candidates& side, double tol, std::int32_t mode, double* xi) {
    double outside = 0.0;
    // A near face whose foot lies outside it leaves its point in xi, but the full search covers
    // that face again and so overwrites xi with its own choice.
    const std::int32_t f = best_face(x, side.around(x), tol, mode, xi, outside);
    if (f != 0 && outside == 0.0) return f;
    return best_face(x, side.faces, tol, mode, xi, outside);
}

// A cleared record has face 0 on both sides, which the force loop reads as unconnected.
void point_clear(std::int32_t p) {
    std::fill_n(kPoints.i(p).p, kBondPointWords, 0);
    std::fill_n(kPoints.r(p).p, kBondPointWords, 0.0);
}

// Has to be called for g = 1 to lines in order, as the first call opens the table and the last
// closes it. The TOTAL row with id 0 matches the extra row glue_line_forces writes when there are
// several lines.
void result_header_row(const Command& k, std::int32_t g, std::int32_t lines) {
    const int unit = output_file_unit(OutputFile::GlueLineOut);
    if (g == 1) title_table_open(OutputFile::GlueLineOut, 102);
    title_table_row(unit, title_label(k.title, k.id, kTitleLength).substr(0, 100), 100, k.id);
    if (g < lines) return;
    if (lines > 1) title_table_row(unit, "TOTAL", 100, 0);
    title_table_close(unit);
}

void echo_line(const Command& k, double tol, std::int32_t connected, std::int32_t unconnected,
               double length, double area) {
    glue_echo_head("  GLUE LINE ID", k);
    echo_title(echo_label("  Path ID"), k.path, 30, 1);
    echo_title(echo_label("  Connected points"), connected, 30, 1);
    echo_title(echo_label("  Unconnected points"), unconnected, 30, 1);
    echo_reals({{"  tol", tol}, {"  dx", k.dx}, {"  width", k.width}});
    glue_echo_layer(k.layer);
    echo_reals({{"  Length of glue string", length}, {"  Total glue area", area}});
    echo_blank();
}

} // namespace

// Both passes lay out the points alike and write the line records; pass 1 stops there, so it gives
// the total in points without touching a point record. Pass 2 attaches the points, closes the gaps
// left by unconnected ones and cuts each line's range to fit.
void glue_line_input(std::int32_t pass, std::int32_t& points) {
    const std::int32_t lines = cmd::count(kKeyword);
    points = 0;
    if (pass == 1) {
        echo_title("[ GLUE LINES ]", 0, 14, 0);
        echo_blank();
    }
    Candidates sides[2];
    std::vector<double> placed; // x, y, z, area per point
    for (std::int32_t g = 1; g <= lines; ++g) {
        const Command k = read_command(g);
        glue_layer_check(kKeyword, g, k.line3, k.layer);
        kLines.i(g)[gw::id] = k.id;
        glue_layer_store(k.layer, kLines.r(g));
        // A tolerance of 0 asks for the default, a twentieth of the width: 0.5 for a width of 10.
        const double tol = k.tol == 0.0 ? 0.05 * k.width : k.tol;
        const std::vector<double> path = path_of(k, g);
        candidate_faces(k, g, path, sides);
        bool closed = false;
        // The limit is shared by all lines, so each may use only what the lines before have left.
        if (!glue_path_points(path, k.dx, k.width, kMostPoints - points, placed, closed))
            command_stop(kKeyword, g, k.line2, 7,
                         "Too many glue points: dx is too small for the length of the path");
        const std::int32_t first = points + 1;
        const auto count = static_cast<std::int32_t>(placed.size() / 4);
        // points keeps counting unconnected points too. The next line therefore starts behind the
        // full range of this one, even after last is lowered below.
        points += count;
        kLines.i(g)[gw::first] = first;
        kLines.i(g)[gw::last] = points;
        kLines.i(g)[gw::closed] = closed ? 1 : 0;
        if (pass == 1) {
            if (echo_enabled != 0) result_header_row(k, g, lines);
            continue;
        }
        for (Candidates& side : sides)
            side.build(tol);

        // Attach every point to a face of each side.
        std::vector<double> unconnected;
        for (std::int32_t j = 0; j < count; ++j) {
            const std::int32_t p = first + j;
            const double* x = &placed[4 * static_cast<std::size_t>(j)];
            point_clear(p);
            const Words<std::int32_t> iw = kPoints.i(p);
            const Words<double> rw = kPoints.r(p);
            std::copy(x, x + 3, rw.from(pw::position));
            rw[pw::area] = x[3];
            iw[pw::face1] = attach(x, sides[0], tol, k.mode, rw.from(pw::xi1));
            iw[pw::face2] = attach(x, sides[1], tol, k.mode, rw.from(pw::xi2));
            // Missing a face on one side is enough to leave the point out.
            if (iw[pw::face1] == 0 || iw[pw::face2] == 0)
                unconnected.insert(unconnected.end(), x, x + 3);
        }
        if (echo_enabled != 0 && !unconnected.empty()) {
            attn_begin(kUnconnectedTag);
            attn_add_string("note", "Unconnected glue line");
            attn_add_int("glue_id", k.id);
            attn_add_real_array("glue_points", unconnected,
                                static_cast<std::int32_t>(unconnected.size()));
            attn_end();
        }

        // The connected points, moved to the front of the line's range.
        double area = 0.0, length = 0.0;
        std::int32_t kept = first - 1;
        // kept never runs ahead of p, so moving a record forward cannot overwrite one still to be
        // looked at. With points 5 to 8 and 6 unconnected, 7 moves to 6 and 8 to 7, record 8 is
        // cleared and last becomes 7.
        for (std::int32_t p = first; p <= points; ++p) {
            if (kPoints.i(p)[pw::face1] == 0 || kPoints.i(p)[pw::face2] == 0) continue;
            glue_point_finish(kPoints.i(p), kPoints.r(p), k.layer, 1.0e-12);
            area += kPoints.r(p)[pw::area];
            // The length is recovered from area over width, so it covers connected points only and
            // stays 0 for a width of 0.
            if (k.width != 0.0) length += kPoints.r(p)[pw::area] / k.width;
            if (++kept == p) continue;
            std::copy_n(kPoints.i(p).p, kBondPointWords, kPoints.i(kept).p);
            std::copy_n(kPoints.r(p).p, kBondPointWords, kPoints.r(kept).p);
        }
        for (std::int32_t p = kept + 1; p <= points; ++p)
            point_clear(p);
        kLines.i(g)[gw::last] = kept;
        echo_line(k, tol, kept - first + 1, static_cast<std::int32_t>(unconnected.size() / 3),
                  length, area);
    }
}

void glue_line_forces() {
    const std::int32_t lines = records_held(kKeyword, ip_glue_line_idata);
    // Reset before the early return, so that no energy of an earlier cycle remains when there are
    // no lines.
    glue_line_energy = {};
    if (lines == 0) return;
    const int unit = output_file_unit(OutputFile::GlueLineOut);
    const bool rows = text_rows_due(unit);
    const double* coords = ptr(ip_node_coord);
    double* force = ptr(ip_node_force);
    double total_force[3] = {0, 0, 0}, total_damage = 0.0, total_failed = 0.0;

    struct Result {
        bool scatter = false, counted = false, failed = false;
        double force[3] = {0, 0, 0};
        double elastic = 0.0, dissipated = 0.0, damage = 0.0, area = 0.0;
    };
    // Static so that its memory is kept from cycle to cycle; all lines share it, one after the
    // other.
    static std::vector<Result> store;

    for (std::int32_t g = 1; g <= lines; ++g) {
        // Applied in every cycle, whether or not the line still has points that carry force.
        time_data[kSpringStep] = std::min(time_data[kSpringStep], kLines.r(g)[gw::step]);
        const GlueLineLaw law{kLines.r(g)[gw::sig_f], kLines.r(g)[gw::tau_f], kLines.r(g)[gw::g_i],
                              kLines.r(g)[gw::g_ii],  kLines.r(g)[gw::kn],    kLines.r(g)[gw::kt]};
        const std::int32_t first = kLines.i(g)[gw::first];
        // Dissipation continues from the total in the record and is written back after the points;
        // elastic energy, force and failed area are summed anew each cycle.
        double dissipated = kLines.r(g)[gw::dissipated];
        double elastic = 0.0, line_force[3] = {0, 0, 0}, largest = 0.0, failed = 0.0;

        // Point i counts from 0 within the line. The second side is the host element stored with
        // the point, while face2 only tells whether the point is connected.
        const auto sides = [&](std::int64_t i, Side& a, Side& b) {
            const Words<std::int32_t> iw = kPoints.i(first + static_cast<std::int32_t>(i));
            const Words<double> rw = kPoints.r(first + static_cast<std::int32_t>(i));
            face_side(iw[pw::face1], rw.from(pw::xi1), a);
            element_side(iw[pw::host], iw[pw::host_type], rw.from(pw::host_point), b);
        };
        // Writes nothing but the point's own record and result; sums and nodal forces are left to
        // apply.
        const auto eval = [&](std::int64_t i, Side& a, Side& b, Result& r) {
            const Words<std::int32_t> iw = kPoints.i(first + static_cast<std::int32_t>(i));
            const Words<double> rw = kPoints.r(first + static_cast<std::int32_t>(i));
            if (iw[pw::face1] == 0 || iw[pw::face2] == 0) return;
            r.counted = true;
            r.area = rw[pw::area];
            double m[3], x1[3], x2[3];
            glue_point_face({iw.p}, {rw.p}, coords, a, m, x1);
            // Stored before the failure test, so the position of a failed point keeps following
            // its face.
            std::copy(x1, x1 + 3, rw.from(pw::x1));
            r.damage = rw[pw::damage];
            // The exact comparison holds because the law caps damage at 1.0. A point that reaches
            // 1 in this cycle still passes through the law with zero force, and its area counts as
            // failed from the next cycle on.
            if (r.damage == 1.0) {
                r.failed = true;
                return;
            }
            element_side(iw[pw::host], iw[pw::host_type], rw.from(pw::host_point), b);
            side_point(b, coords, x2);
            const double gap[3] = {x2[0] - x1[0], x2[1] - x1[1], x2[2] - x1[2]};
            glue_line_point_law(law, gap, m, r.area, r.damage, r.force, r.elastic, r.dissipated);
            rw[pw::damage] = r.damage;
            r.scatter = true;
        };
        const auto apply = [&](std::int64_t, const Side& a, const Side& b, const Result& r) {
            if (!r.counted) return;
            if (r.failed) {
                failed += r.area;
                largest = 1.0;
                return;
            }
            for (int d = 0; d < 3; ++d)
                line_force[d] += r.force[d];
            elastic += r.elastic;
            dissipated += r.dissipated;
            // The gap runs from the first side to the second, so a positive force draws the first
            // side towards the second, which receives the opposite.
            side_force(a, r.force, 1.0, force);
            side_force(b, r.force, -1.0, force);
            largest = std::max(largest, r.damage);
        };
        // The count is 0 when no point of the line is connected, since last is then first - 1.
        points_run(std::int64_t{kLines.i(g)[gw::last]} - first + 1, store, sides, eval, apply);

        glue_line_energy.elastic += elastic;
        glue_line_energy.dissipated += dissipated;
        kLines.r(g)[gw::dissipated] = dissipated;
        for (int d = 0; d < 3; ++d)
            total_force[d] += line_force[d];
        // The damage of the total row is the largest of the lines, unlike the other columns, which
        // are sums.
        total_damage = std::max(total_damage, largest);
        total_failed += failed;
        if (rows) {
            std::string row =
                ffmt::E(time_data[kCurrentTime], 13, 6) + ffmt::I(kLines.i(g)[gw::id], 10);
            for (double v : {elastic, dissipated, line_force[0], line_force[1], line_force[2],
                             largest, failed})
                row += ffmt::E(v, 13, 5);
            result_line_write(unit, row);
        }
    }
    if (rows && lines > 1) {
        std::string row = ffmt::E(time_data[kCurrentTime], 13, 6) + ffmt::I(0, 10);
        for (double v : {glue_line_energy.elastic, glue_line_energy.dissipated, total_force[0],
                         total_force[1], total_force[2], total_damage, total_failed})
            row += ffmt::E(v, 13, 5);
        result_line_write(unit, row);
    }
    // Comes after the loop, when the energies of all lines have been added.
    energies_publish();
}

} // namespace tervane
