/*
 * Builds a frame of three directions for solid elements and writes it into the history variables
 * of their integration points, through direction_point_store in both input routes. Node lines fill
 * a nodal buffer whose interpolated values go straight to the points. The vector, path and wrap
 * commands are handled one at a time: read, build a frame for each selected element, then smooth.
 * Elements that cannot form a frame are marked as waiting, and directions_smooth fills them from
 * their neighbours. The state and frame tables that connect these two stages are indexed by user
 * element id and cleared for each command.
 */
#include "components/material_directions.hpp"

#include "components/nodal_mapping.hpp"
#include "core/echo.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/run_state.hpp"
#include "core/text.hpp"
#include "core/vector_tensor.hpp"
#include "functions/function_eval.hpp"
#include "model/command_titles.hpp"
#include "model/command_words.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/element_shapes.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/faces.hpp"
#include "model/id_maps.hpp"
#include "model/ip_state.hpp"
#include "model/material_type_table.hpp"
#include "model/model_counts.hpp"
#include "model/paths.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kNodeDirections = 96;
constexpr std::int32_t kMsgInvalidNode = 16;

} // namespace

// The material type's table entry gives the first of nine consecutive history slots, so frame[i]
// goes to slot d + i. With d = 5 the first direction fills slots 5 to 7, the second 8 to 10 and
// the third 11 to 13.
void direction_point_store(std::int32_t e, std::int32_t t, std::int32_t q, const double* frame) {
    const std::int32_t d =
        material_type_entry(material_type_table.material_direction, element_mat_type(e, t));
    if (d == 0) return;
    for (std::int32_t i = 0; i < 9; ++i)
        ip_history_set(e, t, q, d + i, frame[i]);
}

void material_direction_nodes_input() {
    // The block is echoed whatever the count is. material_direction_input leaves out its own title
    // when node lines exist, which keeps the title from appearing twice.
    const std::int32_t lines = cmd::count(kNodeDirections);
    constexpr std::string_view kTitle = "[ INITIAL MATERIAL DIRECTION ]";
    echo_title(kTitle, 0, static_cast<std::int32_t>(kTitle.size()), 0);
    echo_blank();
    echo_string(echo_label("  Direction type"), "node values", 30, 11);
    echo_title(echo_label("  Number of nodes"), lines, 30, 1);
    echo_blank();

    NodalFieldBuffer b(node_total);
    for (std::int32_t k = 1; k <= lines; ++k) {
        const std::int32_t n = node_u2i(cmd::int_word(kNodeDirections, k), 0);
        if (n == 0) {
            msg_error_plain(kNodeDirections, k, 1, 1, kMsgInvalidNode);
            continue;
        }
        double v[6];
        for (std::int64_t j = 0; j < 6; ++j)
            v[j] = cmd::real_word(kNodeDirections, 6 * std::int64_t{k - 1} + j + 1);
        // A node named on several lines keeps the values of the last one.
        b.set(n, v, 1);
    }
    nodal_mapping_walk(b, [](std::int32_t e, std::int32_t t, std::int32_t q, const double* v) {
        // Entries 6 to 8 start at zero and are filled by the cross product of the two interpolated
        // directions. It is formed at the point, after interpolation, so it matches the two
        // directions stored beside it.
        double frame[9] = {v[0], v[1], v[2], v[3], v[4], v[5]};
        vec_cross(frame, frame + 3, frame + 6);
        direction_point_store(e, t, q, frame);
    });
}

// ---- directions from vectors, paths and wrap axes ------------------------------------------

namespace {

constexpr std::int32_t kDirectionForms = 111;
constexpr std::int32_t kFormMessageBase = 5000;
constexpr std::int32_t kWrap = 1, kVector = 2, kPath = 3;
constexpr std::int32_t kTitleLength = 160;
constexpr std::int32_t kMsgInvalidFunction = 143;
constexpr std::int32_t kMsgInvalidPath = 244;
constexpr std::int32_t kContextNormal = 159; // "xnorm", "ynorm", "znorm"
constexpr double kDegree = 0.017453292519943302;
constexpr std::int32_t kSweeps = 20;
// The limit applies to squared lengths, so it corresponds to a sine of 1.0e-12.
constexpr double kParallel = 1.0e-24; // squared sine below which a face normal is along a
// kNotSelected is zero, the value a cleared state table holds, and directions_smooth ignores
// elements in that state.
constexpr std::int8_t kNotSelected = 0, kBuilt = kDirectionBuilt, kWaiting = kDirectionWaiting;

// One command as read: the form's vectors (VECTOR: a, b; WRAP: P and the unit axis), the
// curve-table index of each VECTOR component given by a function (0: a number), the angle and
// the diagnostic switch.
struct DirectionCommand {
    std::int32_t id = 0, entity_type = 0, entity_id = 0, form = 0, path = 0;
    double a[3] = {}, b[3] = {};
    std::int32_t function[6] = {};
    // The defaults describe a zero angle, so frame_from leaves the axes unrotated for a form that
    // reads no angle. Only the wrap form sets the cosine and sine.
    double cos_t = 1.0, sin_t = 0.0, diagnostic = 0.0;
};

// Turns the first and second directions about n by the command's angle and copies n unchanged. At
// 90 degrees (cos_t = 0, sin_t = 1) the first direction becomes q and the second becomes -e1. The
// inputs should be perpendicular unit vectors, since nothing is normalised here.
void frame_from(const double* e1, const double* q, const double* n, const DirectionCommand& c,
                double* frame) {
    for (int i = 0; i < 3; ++i) {
        frame[i] = c.cos_t * e1[i] + c.sin_t * q[i];
        frame[3 + i] = c.cos_t * q[i] - c.sin_t * e1[i];
        frame[6 + i] = n[i];
    }
}

} // namespace

std::int32_t boundary_face_choice(std::int32_t e, std::int32_t t, const double* a, double* n) {
    std::int32_t faces[6] = {}, count = 0;
    element_faces(e, t, faces, count);
    // Starting at best = 1 and area 0 lets the first qualifying face win even if its normal has a
    // cosine of 1 with a. Such a face spans no frame, which is why material_direction_input tests
    // for it afterwards.
    double best = 1.0, best_area = 0.0;
    std::int32_t chosen = 0;
    for (std::int32_t k = 1; k <= count; ++k) {
        const std::int32_t f = faces[k - 1];
        // No measure (or a face it discarded) gives no face.
        if (f < 1 || room(ip_face_thickness) < f || at(ip_face_thickness, f) == 0.0F) continue;
        // ip_face_2 holds the start of each face's owner range, and the next face's start closes
        // it. Entry f + 1 must therefore exist for the last face too.
        const std::int32_t first = at(ip_face_2, f), last = at(ip_face_2, f + 1) - 1;
        const std::int32_t p1 = face_owner_part(first),
                           p2 = last > first ? face_owner_part(last) : 0;
        // A face with a single owner has p2 = 0 and so differs from its part, which keeps outer
        // faces. A face shared by two elements of one part has equal numbers and is passed over.
        if (p1 == p2) continue;
        double normal[3];
        element_face_normal(e, t, k, normal);
        // The smallest absolute dot product wins: a normal perpendicular to a means that the face
        // itself runs along a. The sign is dropped because it only tells which way the normal
        // points.
        const double s = std::abs(vec_dot(a, normal));
        const double area = at(ip_face_area, f);
        // The second test is the tie rule. With best = 0.100 and area 2, a face with s = 0.1005
        // and area 3 replaces it, and best then moves to 0.1005. When no face qualifies, n is left
        // as the caller passed it.
        if (s < best - 0.001 || (s < best + 0.001 && area > best_area)) {
            best = s;
            best_area = area;
            chosen = k;
            double length = 0.0;
            std::copy(normal, normal + 3, n);
            vec_normalize(n, length);
        }
    }
    return chosen;
}

namespace {

// First direction from a path: the nearest piece's direction, blended towards the nearest
// piece on the other side of the centre by the share of the distances.
void path_direction(const double* c, std::int32_t path, std::vector<double>& scratch, double* a) {
    // Words 2 and 3 of the path's record bound its range of pieces, and the length of that range
    // sizes the scratch arrays.
    const std::int32_t first = at(ip_lc3d_idat, std::int64_t{kPathRecordWords} * (path - 1) + 2);
    const std::int32_t last = at(ip_lc3d_idat, std::int64_t{kPathRecordWords} * (path - 1) + 3);
    const std::int32_t most = std::max(last - first + 1, 1);
    // One block holds three arrays in a row: one distance, three direction components and three
    // foot components per piece, seven reals in total. The vector belongs to the caller and is
    // reused from one element to the next.
    scratch.resize(7 * static_cast<std::size_t>(most));
    double* distance = scratch.data();
    double* direction = distance + most;
    double* foot = direction + 3 * std::int64_t{most};
    // The returned count is capped at the capacity, so the loops below stay within the scratch
    // arrays.
    const std::int32_t pieces =
        std::min(path_nearest_points(c, path, distance, direction, foot, most), most);
    std::fill(a, a + 3, 0.0);
    if (pieces < 1) return;
    std::int32_t f = 0;
    double d_f = 1.0e20;
    for (std::int32_t i = 0; i < pieces; ++i)
        if (distance[i] < d_f) d_f = distance[i], f = i;
    const double* dir_f = direction + 3 * f;
    std::copy(dir_f, dir_f + 3, a);
    // With one piece there is nothing to blend, and its direction is returned as it stands,
    // without normalising.
    if (pieces == 1) return;
    double to_f[3];
    for (int i = 0; i < 3; ++i)
        to_f[i] = foot[3 * f + i] - c[i];
    std::int32_t g = -1;
    double d_g = 1.0e20;
    for (std::int32_t i = 0; i < pieces; ++i) {
        if (i == f) continue;
        double to_i[3];
        for (int j = 0; j < 3; ++j)
            to_i[j] = foot[3 * i + j] - c[j];
        // A negative dot product means the two foot points lie on opposite sides of the centre. If
        // the centre lies on the path, to_f is zero, no piece passes the test and the nearest
        // direction is used alone.
        if (vec_dot(to_f, to_i) < 0.0 && distance[i] < d_g) d_g = distance[i], g = i;
    }
    if (g < 0) return;
    double dir_g[3] = {direction[3 * g], direction[3 * g + 1], direction[3 * g + 2]};
    // Neighbouring pieces may run in opposite senses. Without the flip, blending two nearly
    // opposite directions would almost cancel them.
    if (vec_dot(dir_g, dir_f) < 0.0)
        for (double& x : dir_g)
            x = -x;
    // The nearer piece weighs more: with d_f = 1 and d_g = 3 the share is 0.25, so the result is
    // three quarters of the near direction and one quarter of the far one. As f is the nearest
    // piece, the share stays at or below one half, and equal distances give the plain mean.
    const double share = d_f / (d_f + d_g);
    for (int i = 0; i < 3; ++i)
        a[i] = dir_f[i] + share * (dir_g[i] - dir_f[i]);
    double length = 0.0;
    vec_normalize(a, length);
}

DirectionCommand direction_command_read(std::int32_t k) {
    DirectionCommand c;
    // Each command owns eight integer words and eight real words, so one offset serves both:
    // command 2 starts after word 8. Titles have their own stride of kTitleLength characters.
    const std::int64_t w = 8 * std::int64_t{k - 1};
    c.id = cmd::int_word(kDirectionForms, w + 1);
    c.entity_type = cmd::int_word(kDirectionForms, w + 2);
    c.entity_id = cmd::int_word(kDirectionForms, w + 3);
    const std::int32_t path_id = cmd::int_word(kDirectionForms, w + 4);
    c.form = cmd::int_word(kDirectionForms, w + 8);
    const std::int32_t message_id = kFormMessageBase + c.form;
    std::int32_t has_title = 0;
    const std::string title = title_normalize(
        cmd::text(kDirectionForms, std::int64_t{kTitleLength} * (k - 1) + 1, kTitleLength),
        kTitleLength, has_title);
    // Form values other than wrap and vector are treated as a path, both here and in the last
    // branch below.
    const char* form_name = c.form == kWrap ? "wrap" : c.form == kVector ? "vector" : "path";
    echo_title(echo_label("  COMMAND ID"), c.id, 30, 1);
    echo_string(echo_label("  TITLE"), has_title != 0 ? title : "-no title-", 30, kTitleLength);
    echo_string(echo_label("  Direction type"), form_name, 30, 20);
    echo_string(echo_label("  Entity type"), entity_type_name(c.entity_type), 30, 20);
    echo_title(echo_label("  Entity ID"), c.entity_id, 30, 1);

    double r[8];
    for (std::int64_t j = 0; j < 8; ++j)
        r[j] = cmd::real_word(kDirectionForms, w + j + 1);
    // Wrap reals are the point (0 to 2), the axis (3 to 5), the angle in degrees (6) and the
    // diagnostic switch (7). The axis is normalised at once because it later serves as the first
    // direction.
    if (c.form == kWrap) {
        echo_blank();
        std::copy(r, r + 3, c.a);
        std::copy(r + 3, r + 6, c.b);
        double length = 0.0;
        vec_normalize(c.b, length);
        c.cos_t = std::cos(r[6] * kDegree);
        c.sin_t = std::sin(r[6] * kDegree);
        c.diagnostic = r[7];
    } else if (c.form == kVector) {
        // The marker array runs parallel to the real words and holds a function id where a
        // component is a function and zero where it is a number. Ids are stored as reals, hence
        // the rounding. Positions beyond the end of the array count as plain numbers.
        const NamedArray<Pool::r> markers = sub(ip_rfcn, kDirectionForms);
        for (std::int32_t j = 0; j < 6; ++j) {
            double* component = j < 3 ? c.a + j : c.b + j - 3;
            *component = r[j];
            const std::int32_t fid =
                room(markers) >= w + j + 1
                    ? static_cast<std::int32_t>(std::lround(at(markers, w + j + 1)))
                    : 0;
            std::string label = j < 3 ? "  x" : "  y";
            // The digit repeats for each vector: j = 1 gives x2 and j = 4 gives y2.
            label += static_cast<char>('1' + j % 3);
            if (fid != 0) {
                echo_title(echo_label(label + " (function ID)"), fid, 30, 1);
                // An id with no curve is reported and leaves the index at zero, which later
                // selects the number already stored in the component.
                c.function[j] = curve_index(fid, 0);
                if (c.function[j] == 0)
                    msg_error_entity(message_id, k, 2, j + 1, kMsgInvalidFunction, 1, fid, 0, 0);
            } else {
                echo_real(echo_label(label), r[j], 30);
            }
        }
        echo_blank();
        c.diagnostic = r[7];
    } else {
        echo_title(echo_label("  Path ID"), path_id, 30, 1);
        echo_blank();
        c.path = path_u2i(path_id);
        if (c.path == 0) msg_error_entity(message_id, k, 1, 4, kMsgInvalidPath, 1, path_id, 0, 0);
    }
    return c;
}

// Kept as a float and widened where it is used, so the step is the float nearest to 0.01.
// Declaring it as a double would slightly change the computed directions.
constexpr float kWrapStep = 0.01F;

// Opens its file at the first line written, so a run without diagnostic output creates none. One
// object lives through the whole command loop, so the lines of successive commands go to the same
// file.
class DiagnosticFile {
  public:
    void line(std::int32_t user_id, const double* frame) {
        if (!out_.is_open())
            out_.open(std::string(text::trim_right(output_folder)) + "material_direction.out");
        char buffer[160];
        // A line takes about 100 characters: eight for the id, fifteen for each of the six reals
        // and the line end. Adding columns means checking the buffer size.
        std::snprintf(buffer, sizeof buffer, "%8d %14.6E %14.6E %14.6E %14.6E %14.6E %14.6E\n",
                      user_id, frame[0], frame[1], frame[2], frame[3], frame[4], frame[5]);
        out_ << buffer;
    }

  private:
    std::ofstream out_;
};

} // namespace

void directions_smooth(std::vector<double>& table, const std::vector<std::int8_t>& state) {
    struct Waiting {
        std::int32_t e, t, id;
    };
    // The neighbours of waiting[w] occupy positions start[w] up to, but not including, start[w +
    // 1] in one flat array. They are stored as user ids because the frame table is indexed that
    // way. The lists are gathered once, as the states do not change during the sweeps.
    std::vector<Waiting> waiting;
    std::vector<std::int32_t> start{0}, neighbours;
    std::vector<std::int32_t> list(2 * static_cast<std::size_t>(kNeighborListBound));
    for (std::int32_t t = 1; t <= kSolidFamilyCount; ++t)
        for (std::int32_t e = 1; e <= element_count(t); ++e) {
            const std::int32_t id = element_i2u_(e, t);
            if (state[static_cast<std::size_t>(id)] != kWaiting) continue;
            waiting.push_back({e, t, id});
            std::int32_t count = 0;
            element_neighbor_list_(e, t, list.data(), count);
            for (std::int32_t i = 0; i < count; ++i) {
                const std::int32_t n = element_i2u_(list[2 * i], list[2 * i + 1]);
                if (n < 1 || n >= static_cast<std::int32_t>(state.size())) continue;
                const std::int8_t s = state[static_cast<std::size_t>(n)];
                // Waiting neighbours are kept as well, so that frames can spread through a group
                // of waiting elements. Unselected ones are left out because they have no frame
                // from this command.
                if (s == kBuilt || s == kWaiting) neighbours.push_back(n);
            }
            start.push_back(static_cast<std::int32_t>(neighbours.size()));
        }
    if (waiting.empty()) return;
    std::vector<double> previous(table.size());
    for (std::int32_t sweep = 0; sweep < kSweeps; ++sweep) {
        // Reading from a copy makes the result independent of element order. It also means that
        // frames travel one layer of elements per sweep, so after twenty sweeps an element 21
        // layers from a built one has received nothing from it.
        previous = table;
        for (std::size_t w = 0; w < waiting.size(); ++w) {
            // m is ordered xx, yy, zz, xy, yz, xz and sums |v|² I - v vᵀ over the second
            // directions, so its smallest principal value lies along their common axis whatever
            // their signs. Directions (1,0,0) and (-1,0,0) give a diagonal of 0.001, 2.001, 2.001
            // and hence the x axis, where a plain sum would cancel. The equal diagonal start does
            // not turn the axes.
            double m[6] = {0.001, 0.001, 0.001, 0.0, 0.0, 0.0}, s1[3] = {};
            for (std::int32_t i = start[w]; i < start[w + 1]; ++i) {
                const double* f = previous.data() + 9 * std::size_t(neighbours[std::size_t(i)]);
                const double* v = f + 3;
                for (int c = 0; c < 3; ++c)
                    s1[c] += f[c];
                m[0] += v[1] * v[1] + v[2] * v[2];
                m[1] += v[2] * v[2] + v[0] * v[0];
                m[2] += v[0] * v[0] + v[1] * v[1];
                m[3] -= v[0] * v[1];
                m[4] -= v[1] * v[2];
                m[5] -= v[0] * v[2];
            }
            double length = 0.0;
            vec_normalize(s1, length);
            double lambda[3], axes[9];
            sym3_principal_values(m, lambda);
            sym3_principal_directions(m, lambda, axes);
            const double* axis = axes + 3; // the smallest value's direction
            double t1[3] = {}, t2[3] = {};
            for (std::int32_t i = start[w]; i < start[w + 1]; ++i) {
                const double* f = previous.data() + 9 * std::size_t(neighbours[std::size_t(i)]);
                // Each neighbour is flipped where needed to agree with the reference before it is
                // summed, so that opposite senses of the same line reinforce each other.
                const double d1 = vec_dot(f, s1) < 0.0 ? -1.0 : 1.0;
                const double d2 = vec_dot(f + 3, axis) < 0.0 ? -1.0 : 1.0;
                for (int c = 0; c < 3; ++c) {
                    t1[c] += d1 * f[c];
                    t2[c] += d2 * f[3 + c];
                }
            }
            vec_normalize(t1, length);
            vec_normalize(t2, length);
            double* out = table.data() + 9 * std::size_t(waiting[w].id);
            std::copy(t1, t1 + 3, out);
            // The averaged directions need not be perpendicular. The first is kept, the third is
            // taken from both, and the second is rebuilt from those two.
            vec_cross(t1, t2, out + 6);
            vec_cross(out + 6, t1, out + 3);
        }
    }
    for (const Waiting& w : waiting)
        for (std::int32_t q = 1; q <= element_point_count(w.t); ++q)
            direction_point_store(w.e, w.t, q, table.data() + 9 * std::size_t(w.id));
}

void wrap_point_direction(std::int32_t e, std::int32_t t, std::int32_t face, const double* p,
                          double* out) {
    std::fill(out, out + 3, 0.0);
    if ((t != 2 && t != 4 && t != 6) || face < 1 || face > 6) return;
    // Odd faces step in the positive sense and even ones in the negative, and each pair shares an
    // axis: face 4 gives axis 1 and a step of -0.01. The result is the difference of two mapped
    // positions, so it follows the element's curved geometry at p.
    const double step = (face % 2 == 1 ? 1.0 : -1.0) * static_cast<double>(kWrapStep);
    double moved[3] = {p[0], p[1], p[2]};
    moved[(face - 1) / 2] += step;
    double x0[3], x1[3];
    element_point_coord(e, t, p, x0);
    element_point_coord(e, t, moved, x1);
    for (int i = 0; i < 3; ++i)
        out[i] = x1[i] - x0[i];
    double length = 0.0;
    vec_normalize(out, length);
}

void material_direction_input() {
    const std::int32_t commands = cmd::count(kDirectionForms);
    if (commands > 0 && cmd::count(kNodeDirections) == 0) {
        constexpr std::string_view kTitle = "[ INITIAL MATERIAL DIRECTION ]";
        echo_title(kTitle, 0, static_cast<std::int32_t>(kTitle.size()), 0);
        echo_blank();
    }
    // The tables are indexed directly by user id, hence the extra entry for index 0. Their size
    // grows with the largest id and not with the number of elements.
    const std::size_t ids = static_cast<std::size_t>(std::max(element_id_max, 0)) + 1;
    std::vector<std::int8_t> state(ids);
    std::vector<double> table(9 * ids);
    std::vector<std::int32_t> selected;
    std::vector<double> path_scratch;
    DiagnosticFile diagnostics;
    for (std::int32_t k = 1; k <= commands; ++k) {
        DirectionCommand c = direction_command_read(k);
        // Clearing both tables keeps one command's frames out of the smoothing of the next. Frames
        // already stored at the points are not touched.
        std::fill(state.begin(), state.end(), kNotSelected);
        std::fill(table.begin(), table.end(), 0.0);
        for (std::int32_t t = 1; t <= kSolidFamilyCount; ++t) {
            const std::int32_t n = element_count(t);
            if (n == 0) continue;
            selected.assign(static_cast<std::size_t>(n), 0);
            entity_element_flags(c.entity_type, c.entity_id, t, selected,
                                 kFormMessageBase + c.form);
            for (std::int32_t e = 1; e <= n; ++e) {
                if (selected[static_cast<std::size_t>(e - 1)] == 0) continue;
                const std::int32_t id = element_i2u_(e, t);
                state[static_cast<std::size_t>(id)] = kBuilt;
                // b stays zero for the path and wrap forms, and that zero length is what sends
                // them to the face search below. A vector command with a zero second vector takes
                // the same way.
                double centre[3], a[3], b[3] = {}, n_dir[3] = {};
                element_center(e, t, centre);
                if (c.form == kVector) {
                    // The context must hold this element's centre before the curves are evaluated.
                    // The normal entries are set to zero so that no values from an earlier
                    // evaluation remain.
                    for (int i = 0; i < 3; ++i) {
                        eval_context[kContextPoint + i] = centre[i];
                        eval_context[kContextPoint0 + i] = centre[i];
                        eval_context[kContextNormal + i] = 0.0;
                    }
                    for (int j = 0; j < 6; ++j) {
                        double& v = j < 3 ? a[j] : b[j - 3];
                        v = c.function[j] != 0 ? curve_value_fresh(c.function[j], 0.0)
                                               : (j < 3 ? c.a[j] : c.b[j - 3]);
                    }
                } else if (c.form == kPath) {
                    path_direction(centre, c.path, path_scratch, a);
                } else {
                    std::copy(c.b, c.b + 3, a);
                }
                double length = 0.0;
                vec_normalize(b, length);
                std::int32_t face = 0;
                if (length > 0.0) {
                    vec_cross(a, b, n_dir);
                    vec_normalize(n_dir, length);
                } else {
                    face = boundary_face_choice(e, t, a, n_dir);
                    if (face == 0) {
                        state[static_cast<std::size_t>(id)] = kWaiting;
                        continue;
                    }
                }
                double q[3], e1[3];
                // The two cross products remove from a its part along n_dir. With n_dir = (0,0,1)
                // and a = (1,0,1), q is (0,1,0) and e1 is (1,0,0), and e1, q, n_dir form a
                // right-handed set.
                vec_cross(n_dir, a, q);
                // A face across the first direction (its normal along it) spans no frame: the
                // element waits for its neighbours' frames instead of keeping zero directions.
                if (face != 0 && vec_dot(q, q) <= kParallel * vec_dot(a, a)) {
                    state[static_cast<std::size_t>(id)] = kWaiting;
                    continue;
                }
                vec_cross(q, n_dir, e1);
                vec_normalize(e1, length);
                vec_normalize(q, length);
                vec_normalize(n_dir, length);
                // This frame at the element centre is the one that smoothing and the diagnostic
                // line read, even where the wrap branch stores different frames at the points.
                double* frame = table.data() + 9 * static_cast<std::size_t>(id);
                frame_from(e1, q, n_dir, c, frame);
                if (c.form == kWrap && (t == 4 || t == 6)) {
                    // Each point follows the face's own curvature, its first direction carried
                    // on from the point before.
                    const auto rows = mapping_point_rows(t);
                    // Starts from the unrotated first direction; frame_from applies the angle
                    // separately at each point. Carrying the rotated direction instead would add
                    // the angle again at every point.
                    double carried[3] = {e1[0], e1[1], e1[2]};
                    for (std::int32_t p = 1; p <= element_point_count(t); ++p) {
                        double nk[3], qk[3], point_frame[9];
                        wrap_point_direction(e, t, face, rows.data() + 4 * (p - 1), nk);
                        vec_cross(nk, carried, qk);
                        vec_cross(qk, nk, carried);
                        vec_normalize(carried, length);
                        vec_normalize(qk, length);
                        vec_normalize(nk, length);
                        // The vector from the wrap point to the element centre decides the sense
                        // of the third direction, which is turned to point away from that point.
                        const double out[3] = {centre[0] - c.a[0], centre[1] - c.a[1],
                                               centre[2] - c.a[2]};
                        if (vec_dot(out, nk) < 0.0)
                            for (double& x : nk)
                                x = -x;
                        frame_from(carried, qk, nk, c, point_frame);
                        direction_point_store(e, t, p, point_frame);
                    }
                } else {
                    for (std::int32_t p = 1; p <= element_point_count(t); ++p)
                        direction_point_store(e, t, p, frame);
                }
                // Elements marked as waiting have already left this pass and get no line. The
                // switch must equal 1 exactly.
                if (c.diagnostic == 1.0) diagnostics.line(id, frame);
            }
        }
        // Runs after all families are done, since a neighbour may belong to another family, and
        // before the next command clears the tables.
        directions_smooth(table, state);
    }
}

} // namespace tervane
