/*
 * Measures the wall thickness of a part at sensor points: it finds a first external face near the
 * point, looks through the wall for an opposing face, and takes the distance between the two hits.
 * The input pass must run first, as it fills the integer and real record of each sensor that the
 * output pass reads, updates and writes back. Later measurements try the stored face pair and its
 * neighbours before searching the whole part. The scratch vectors at file scope are shared between
 * measurements, so two must not run at once.
 */
#include "output/thickness_sensors.hpp"

#include "model/command_instance.hpp"
#include "core/title_tables.hpp"
#include "core/echo.hpp"
#include "core/include_transforms.hpp"
#include "core/io_units.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "elements/element_axes.hpp"
#include "model/command_counts.hpp"
#include "model/element_accessors.hpp"
#include "model/element_shapes.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/face_projection.hpp"
#include "model/faces.hpp"
#include "model/face_shape_nodes.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"
#include "model/run_settings.hpp"
#include "output/result_text_output.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kKeyword = 161;
constexpr std::int32_t kTitleLength = 160;
constexpr std::int64_t kWords = 100;
constexpr std::int32_t kMsgInvalidPart = 1;
constexpr std::int32_t kMsgDuplicate = 110;
constexpr std::int32_t kPartEntity = 6;
constexpr std::int32_t kPartKind = 3;
// Stands for "no thickness found", and for an open end of the time window when td is given as 0.
constexpr double kNone = 1.0e20;

// Scratch of the measurements, grown to the model once and then reused.
std::vector<std::int32_t> face_flags;
// Filled by pair_candidates and read by for_candidates in pair mode, so the first must run before
// the second for the same pair.
std::vector<std::int32_t> candidates;
std::string line_buffer;

// Sensor s and word j both count from 1. Words: 1 id, 2 fixed flag, 3 and 4 the face pair, 5 part
// id, 6 element, 7 element type. Element 0 means the point follows no element.
std::int32_t& int_word(std::int32_t s, std::int64_t j) {
    return at(ip_sensor_thk_idata, kWords * (s - 1) + j);
}
// Words: 1-3 point, 4 thickness, 5-7 direction, 8 and 9 start and end time, 10-13 natural
// coordinates in the element, 14-16 the normal as given. Measurements overwrite the direction but
// not the given normal.
double& real_word(std::int32_t s, std::int64_t j) {
    return at(ip_sensor_thk_rdata, kWords * (s - 1) + j);
}

// Counts the whole records that fit in both arrays: room for 300 integers and 250 reals gives 2
// sensors.
std::int32_t sensor_total() {
    return static_cast<std::int32_t>(
        std::min(room(ip_sensor_thk_idata), room(ip_sensor_thk_rdata)) / kWords);
}

const double* face_normal(std::int32_t f) {
    return ptr(ip_face_norm) + 3 * std::int64_t{f - 1};
}

const double* node_x(std::int32_t n) {
    return ptr(ip_node_coord) + 3 * std::int64_t{n - 1};
}

bool zero(const double* v) {
    return v[0] == 0.0 && v[1] == 0.0 && v[2] == 0.0;
}

// Signed length of a - b along d; it is a distance only when d is a unit vector.
double dot_difference(const double* a, const double* b, const double* d) {
    return (a[0] - b[0]) * d[0] + (a[1] - b[1]) * d[1] + (a[2] - b[2]) * d[2];
}

// The two faces followed by the external faces around their corners, each once.
void pair_candidates(std::int32_t face_1, std::int32_t face_2) {
    candidates.clear();
    candidates.push_back(face_1);
    candidates.push_back(face_2);
    for (const std::int32_t f : {face_1, face_2}) {
        std::int32_t corners[kFaceNodesMax];
        face_nodes(f, corners);
        // Odd face kinds are triangles and even ones quadrilaterals; only the corner nodes lead to
        // neighbours.
        const int count = face_kind(f) % 2 == 1 ? 3 : 4;
        for (int k = 0; k < count; ++k) {
            const std::int32_t n = corners[k];
            if (n < 1) continue;
            // The faces around node n are the list entries from ptr[n] up to, but not including,
            // ptr[n + 1].
            for (std::int32_t j = at(ip_node_face_ptr, n); j < at(ip_node_face_ptr, n + 1); ++j) {
                const std::int32_t g = at(ip_node_face_list, j);
                if (at(ip_face_ext, g) == 0) continue;
                if (std::find(candidates.begin(), candidates.end(), g) == candidates.end())
                    candidates.push_back(g);
            }
        }
    }
}

// Runs visit(f) over the candidate faces that are external.
template <class Visit>
void for_candidates(bool pair, std::span<const std::int32_t> flags, Visit visit) {
    if (pair) {
        // The pair itself enters the list without the external test its neighbours get, so the
        // test is needed here.
        for (const std::int32_t f : candidates)
            if (at(ip_face_ext, f) != 0) visit(f);
        return;
    }
    const auto faces = static_cast<std::int32_t>(std::min<std::size_t>(flags.size(), face_total));
    for (std::int32_t f = 1; f <= faces; ++f)
        if (flags[static_cast<std::size_t>(f - 1)] == 1 && at(ip_face_ext, f) != 0) visit(f);
}

void flags_of_part(std::int32_t part_id) {
    // Reassigned for each search: flags of the previous sensor's part must not survive, and the
    // length has to follow the current face count.
    face_flags.assign(static_cast<std::size_t>(std::max(face_total, 0)), 0);
    std::int32_t id = part_id;
    entity_face_flags(face_flags, kPartEntity, id, kKeyword);
}

// First element of the part (in element id order) that holds the point.
bool element_holding(std::int32_t part, const double* point, std::int32_t& element,
                     std::int32_t& type, double* natural) {
    for (std::int32_t id = 1; id <= element_id_max; ++id) {
        const std::int32_t e = at(ip_element_u2i, 3 * std::int64_t{id - 1} + 1);
        const std::int32_t t = at(ip_element_u2i, 3 * std::int64_t{id - 1} + 3);
        if (e < 1 || !is_solid_type(t) || element_part(e, t) != part) continue;
        double box[6];
        // The bounding box is a cheap filter that spares most elements the inverse mapping.
        element_bbox(e, t, box);
        bool inside = true;
        for (int k = 0; k < 3; ++k)
            inside = inside && point[k] >= box[k] && point[k] <= box[3 + k];
        if (!inside) continue;
        double s[4] = {};
        solid_inverse_map(e, t, point, s, 1.0e-7);
        // Largest violation of the natural coordinate ranges, so zero or less means inside. The
        // first branch wants four coordinates in 0..1: (0.2, 0.3, 0.6, -0.1) gives 0.1 and is
        // rejected. The second wants three in -1..1, the last three in 0..1 and a fourth in -1..1.
        double outside = 0.0;
        if (t == 1 || t == 3 || t == 5) {
            outside = -std::min({s[0], s[1], s[2], s[3]});
            for (int k = 0; k < 4; ++k)
                outside = std::max(outside, s[k] - 1.0);
        } else if (t == 2 || t == 4 || t == 6) {
            outside = std::max({std::abs(s[0]), std::abs(s[1]), std::abs(s[2])}) - 1.0;
        } else {
            outside = std::max({s[0] - 1.0, s[1] - 1.0, s[2] - 1.0, std::abs(s[3]) - 1.0,
                                -std::min({s[0], s[1], s[2]})});
        }
        // Written as a negation so that a value that is not a number also rejects the element. A
        // point on a shared boundary, with outside equal to 0, goes to the lowest element id.
        if (!(outside <= 0.0)) continue;
        element = e;
        type = t;
        std::copy_n(s, 4, natural);
        return true;
    }
    return false;
}

} // namespace

// Intersects the line through point along direction with face f. On a miss hit is 0 and local and
// x are left unset, so callers must test hit before using them.
void thickness_face_hit(std::int32_t f, const double* point, const double* direction, double* local,
                        double* x, std::int32_t& hit) {
    std::int32_t nodes[kFaceNodesMax];
    face_shape_nodes(f, nodes);
    const std::int32_t kind = face_kind(f);
    const bool triangle = kind % 2 == 1;
    double b[3] = {};
    hit = 0;
    triangle_line_hit(node_x(nodes[0]), node_x(nodes[1]), node_x(nodes[2]), point, direction, hit,
                      b);
    // A quadrilateral is tried as triangles 0-1-2 and then 2-3-0; hit records which one was met,
    // because the weights in b belong to different corners in each.
    if (hit == 0 && !triangle) {
        triangle_line_hit(node_x(nodes[2]), node_x(nodes[3]), node_x(nodes[0]), point, direction,
                          hit, b);
        if (hit != 0) hit = 2;
    }
    if (hit == 0) return;
    if (triangle) {
        std::copy_n(b, 3, local);
    } else if (hit == 1) {
        // Turns the weights of corners 0, 1, 2 at (-1,-1), (1,-1), (1,1) into face coordinates: b
        // = (0.2, 0.3, 0.5) gives (0.6, 0).
        local[0] = b[1] - b[0] + b[2];
        local[1] = b[2] - (b[1] + b[0]);
        local[2] = 0.0;
    } else {
        // Same mapping for corners 2, 3, 0 at (1,1), (-1,1), (-1,-1), in the order they were
        // passed.
        local[0] = b[0] - (b[1] + b[2]);
        local[1] = b[1] + b[0] - b[2];
        local[2] = 0.0;
    }
    face_point_coord(f, local, x);
}

// Projects the point onto the face instead of following a given line; the parity of the face kind
// picks the triangle or quadrilateral routine.
void face_normal_project(const double* point, std::int32_t f, double* local, double& distance,
                         double& outside) {
    std::int32_t nodes[kFaceNodesMax];
    face_shape_nodes(f, nodes);
    const std::int32_t kind = face_kind(f);
    const double* coordinates = ptr(ip_node_coord);
    if (kind % 2 == 1)
        tri_face_project_point(coordinates, point, nodes, kind, local, distance, outside, 0,
                               kThicknessProjection);
    else
        quad_face_project_point(coordinates, point, nodes, kind, local, distance, outside, 0,
                                kThicknessProjection);
}

// With both faces nonzero on entry, only that pair and its neighbours are searched and flags is
// not read; otherwise the flagged faces are. The arguments d, face_1 and face_2 are both input and
// result. A nonzero d sets the search line, else a nonzero n_given filters faces by normal, else
// the nearest projection is used.
void thickness_measure(std::span<const std::int32_t> flags, const double* p, double* d,
                       const double* n_given, double& thickness, std::int32_t& face_1,
                       std::int32_t& face_2) {
    double length = 0.0;
    vec_normalize(d, length);
    double n[3] = {n_given[0], n_given[1], n_given[2]};
    vec_normalize(n, length);
    const bool pair = face_1 != 0 && face_2 != 0;
    if (pair) pair_candidates(face_1, face_2);

    face_1 = 0;
    double best = kNone;
    double first_local[3] = {};
    for_candidates(pair, flags, [&](std::int32_t f) {
        double local[3], x[3];
        std::int32_t hit = 0;
        if (!zero(d)) {
            thickness_face_hit(f, p, d, local, x, hit);
            if (hit == 0) return;
            // The absolute value lets crossings on either side of the point compete; on a tie the
            // earlier face stays.
            const double s = std::abs(dot_difference(x, p, d));
            if (s < best) {
                face_1 = f;
                best = s;
                std::copy_n(local, 3, first_local);
            }
        } else if (!zero(n)) {
            const double* u = face_normal(f);
            // Only faces whose normal lies within about 26 degrees of n qualify (cosine 0.9), and
            // the line then follows the face's own normal, not n.
            if (vec_dot(u, n) < 0.9) return;
            thickness_face_hit(f, p, u, local, x, hit);
            if (hit == 0) return;
            const double s = std::abs(dot_difference(x, p, u));
            if (s < best) {
                face_1 = f;
                best = s;
                std::copy_n(local, 3, first_local);
            }
        } else {
            double distance = 0.0, outside = 0.0;
            face_normal_project(p, f, local, distance, outside);
            // The projection may fall slightly beyond the face edge. Here best keeps the signed
            // distance, hence the absolute values on both sides of the comparison.
            if (outside < 0.1 && std::abs(distance) < std::abs(best)) {
                face_1 = f;
                best = distance;
                std::copy_n(local, 3, first_local);
            }
        }
    });
    if (face_1 == 0) {
        face_2 = 0;
        thickness = kNone;
        return;
    }
    double x1[3];
    face_point_coord(face_1, first_local, x1);
    const double* u1 = face_normal(face_1);
    for (int k = 0; k < 3; ++k)
        d[k] = x1[k] - p[k];
    vec_normalize(d, length);
    // Makes d run against the normal of the first face, so that it leads through the wall to the
    // far side.
    if (vec_dot(d, u1) > 0.0)
        for (int k = 0; k < 3; ++k)
            d[k] = -d[k];

    face_2 = 0;
    double shortest = kNone;
    for_candidates(pair, flags, [&](std::int32_t f) {
        // The far face must have its normal within about 26 degrees of d, which leaves out the
        // first face and the side walls.
        if (vec_dot(d, face_normal(f)) < 0.9) return;
        double local[3], x[3];
        std::int32_t hit = 0;
        thickness_face_hit(f, p, d, local, x, hit);
        if (hit == 0) return;
        const double e =
            std::sqrt((x[0] - x1[0]) * (x[0] - x1[0]) + (x[1] - x1[1]) * (x[1] - x1[1]) +
                      (x[2] - x1[2]) * (x[2] - x1[2]));
        if (e < shortest) {
            shortest = e;
            face_2 = f;
        }
    });
    // Without a second face, thickness becomes kNone while face_1 stays set, so callers must look
    // at thickness or at both faces.
    if (face_2 != 0) {
        const double* u2 = face_normal(face_2);
        // The two normals must be more than about 101 degrees apart to count as opposite sides.
        // Otherwise the pair and d are cleared and thickness keeps the value the caller passed in.
        if (vec_dot(u1, u2) > -0.2) {
            face_1 = face_2 = 0;
            d[0] = d[1] = d[2] = 0.0;
            return;
        }
        // The mean through-wall direction, pointing from face 2 towards face 1: normals (0,0,1)
        // and (0,0,-1) give (0,0,1). Once stored, it sets the search line of the next measurement.
        for (int k = 0; k < 3; ++k)
            d[k] = u1[k] - u2[k];
        vec_normalize(d, length);
    }
    thickness = shortest;
}

// Linear search that returns the first sensor with the id, or 0 when there is none.
std::int32_t sensor_thk_u2i(std::int32_t id) {
    const std::int32_t total = sensor_total();
    for (std::int32_t s = 1; s <= total; ++s)
        if (int_word(s, 1) == id) return s;
    return 0;
}

void sensor_thickness_input() {
    const std::int32_t total = std::min(command_count(kKeyword), sensor_total());
    const bool table = echo_enabled != 0;
    if (table && total > 0) title_table_open(OutputFile::SensorThicknessOut, 102);
    const int unit = output_file_unit(OutputFile::SensorThicknessOut);
    constexpr std::string_view kBlock = "[ OUTPUT SENSOR THICKNESS ]";
    echo_title(kBlock, 0, static_cast<std::int32_t>(kBlock.size()), 0);
    echo_blank();
    for (std::int32_t i = 1; i <= total; ++i) {
        const std::int32_t id = CommandInstance{kKeyword, i, kTitleLength}.integer(1);
        // Each later sensor with the same id is reported against the earlier one, so an id used
        // three times gives three messages.
        for (std::int32_t j = i + 1; j <= total; ++j) {
            const CommandInstance cj{kKeyword, j, kTitleLength};
            if (cj.integer(1) == id)
                msg_error_entity(kKeyword, j, cj.line(1), 1, kMsgDuplicate, 1, id, 0, 0);
        }
    }
    for (std::int32_t s = 1; s <= total; ++s) {
        const CommandInstance c{kKeyword, s, kTitleLength};
        const std::int32_t id = c.integer(1);
        const std::int32_t part_id = c.integer(2);
        const std::int32_t fixed = c.integer(3);
        const std::int32_t include = c.integer(4);
        double point[3] = {c.real(1), c.real(2), c.real(3)};
        const double tb = c.real(4);
        const double td = c.real(5) == 0.0 ? kNone : c.real(5);
        const double given[3] = {c.real(6), c.real(7), c.real(8)};
        if (include != 0) include_point_transform(point, include);
        const std::int32_t part = part_u2i(part_id, 0);
        if (part == 0)
            msg_error_entity(kKeyword, s, c.line(1), 2, kMsgInvalidPart, 1, part_id, include,
                             kPartKind);
        std::int32_t element = 0, type = 0;
        double natural[4] = {};
        // Only a sensor that is not fixed is tied to an element; if none holds the point, element
        // stays 0 and the point does not move.
        if (fixed == 0) element_holding(part, point, element, type, natural);
        flags_of_part(part_id);
        double thickness = kNone, direction[3] = {};
        std::int32_t face_1 = 0, face_2 = 0;
        // A sensor whose window opens after time 0 is not measured here; its thickness stays 0 and
        // its faces stay 0, which makes its first measurement in the output pass search the whole
        // part.
        if (tb <= 0.0)
            thickness_measure(face_flags, point, direction, given, thickness, face_1, face_2);
        if (thickness == kNone || tb > 0.0) thickness = 0.0;

        // Clears the whole record first, so words not assigned below read as 0.
        std::fill_n(&int_word(s, 1), kWords, 0);
        std::fill_n(&real_word(s, 1), kWords, 0.0);
        int_word(s, 1) = id;
        int_word(s, 2) = fixed;
        int_word(s, 3) = face_1;
        int_word(s, 4) = face_2;
        int_word(s, 5) = part_id;
        int_word(s, 6) = element;
        int_word(s, 7) = type;
        for (int k = 0; k < 3; ++k) {
            real_word(s, 1 + k) = point[k];
            real_word(s, 5 + k) = direction[k];
            real_word(s, 14 + k) = given[k];
        }
        real_word(s, 4) = thickness;
        real_word(s, 8) = tb;
        real_word(s, 9) = td;
        for (int k = 0; k < 4; ++k)
            real_word(s, 10 + k) = natural[k];

        bool titled = false;
        const std::string title = c.title(titled);
        if (table) {
            title_table_row(unit, title_label(title, id, kTitleLength), 100, id);
            // Closes the table with its last row; with no sensors it is neither opened nor closed.
            if (s == total) title_table_close(unit);
        }
        echo_string(echo_label("  TITLE"), title, 30, kTitleLength);
        echo_title(echo_label("  Sensor ID"), id, 30, 1);
        echo_title(echo_label("  Part ID"), part_id, 30, 1);
        echo_real(echo_label("  x0"), point[0], 30);
        echo_real(echo_label("  y0"), point[1], 30);
        echo_real(echo_label("  z0"), point[2], 30);
        echo_string(echo_label("  Fixed"), fixed != 0 ? "yes" : "no", 30, 3);
        echo_real(echo_label("  tb"), tb, 30);
        echo_real(echo_label("  td"), td, 30);
        echo_real(echo_label("  nx"), given[0], 30);
        echo_real(echo_label("  ny"), given[1], 30);
        echo_real(echo_label("  nz"), given[2], 30);
        echo_blank();
    }
}

void sensor_thickness_output() {
    const std::int32_t total = sensor_total();
    if (total == 0) return;
    const double t = time_data[kCurrentTime];
    const int unit = output_file_unit(OutputFile::SensorThicknessOut);
    // Governs only the text lines. Points and thicknesses are updated on every call, so the stored
    // face pair keeps up with the deformation between written cycles.
    const bool write = echo_enabled != 0 && text_cycle_due() && io::unit_is_open(unit);
    for (std::int32_t s = 1; s <= total; ++s) {
        double point[3] = {real_word(s, 1), real_word(s, 2), real_word(s, 3)};
        // A point in no element stays where it was given.
        if (int_word(s, 2) == 0 && int_word(s, 6) != 0) {
            const double natural[4] = {real_word(s, 10), real_word(s, 11), real_word(s, 12),
                                       real_word(s, 13)};
            // Carries the point along with its element by evaluating the stored natural
            // coordinates at the current node positions.
            element_point_coord(int_word(s, 6), int_word(s, 7), natural, point);
        }
        double thickness = real_word(s, 4);
        double direction[3] = {real_word(s, 5), real_word(s, 6), real_word(s, 7)};
        const double given[3] = {real_word(s, 14), real_word(s, 15), real_word(s, 16)};
        std::int32_t face_1 = int_word(s, 3), face_2 = int_word(s, 4);
        // Both ends of the window count as inside. Outside it, thickness, faces and direction keep
        // their stored values while the point still moves.
        if (t >= real_word(s, 8) && t <= real_word(s, 9)) {
            if (face_1 != 0 && face_2 != 0)
                thickness_measure({}, point, direction, given, thickness, face_1, face_2);
            // Reached when no pair was stored or the pair search lost a face. The direction left
            // by that attempt is passed on, so after a cleared pair it is zero and the given
            // normal or the projection decides.
            if (face_1 == 0 || face_2 == 0) {
                flags_of_part(int_word(s, 5));
                face_1 = face_2 = 0;
                thickness_measure(face_flags, point, direction, given, thickness, face_1, face_2);
            }
        }
        // After a failed search the stored faces, point and direction stay as they were, so the
        // next call tries the old pair again; only the thickness drops to 0.
        if (thickness != kNone) {
            int_word(s, 3) = face_1;
            int_word(s, 4) = face_2;
            for (int k = 0; k < 3; ++k) {
                real_word(s, 1 + k) = point[k];
                real_word(s, 5 + k) = direction[k];
            }
        } else {
            thickness = 0.0;
        }
        real_word(s, 4) = thickness;
        if (!write) continue;
        const double values[7] = {real_word(s, 1), real_word(s, 2), real_word(s, 3), thickness,
                                  real_word(s, 5), real_word(s, 6), real_word(s, 7)};
        values_text_line(line_buffer, t, int_word(s, 1), values, 7);
        result_line_write(unit, line_buffer);
    }
}

} // namespace tervane
