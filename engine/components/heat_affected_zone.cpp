/*
 * Gives integration points of solid elements a yield value and a damage value, both read from
 * curves over the distance to a weld. The weld is a path or a list of parts; for parts, each
 * command collects the bounding weld faces and buckets them in a grid. A base element draws
 * candidate faces from the grid and thins them with the balls around the faces, then each of its
 * points searches the remainder for its nearest face. Points of the weld itself skip the search
 * when weld and base share a material. The distance must be in the evaluation context before a
 * curve is read.
 */
#include "components/heat_affected_zone.hpp"

#include "components/nodal_mapping.hpp"
#include "core/echo.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/vector_tensor.hpp"
#include "functions/function_eval.hpp"
#include "model/command_words.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/faces.hpp"
#include "model/face_shape_nodes.hpp"
#include "model/geometry_grids.hpp"
#include "model/id_maps.hpp"
#include "model/paths.hpp"
#include "model/triangle_distance.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace tervane {

namespace {

constexpr std::int32_t kHaz = 89;
constexpr std::int32_t kMsgInvalidPart = 1;
constexpr std::int32_t kMsgInvalidPartSet = 2;
constexpr std::int32_t kMsgInvalidCurve = 10;
constexpr std::int32_t kMsgInvalidEntityType = 11;
constexpr std::int32_t kMsgInvalidPath = 244;
constexpr std::int32_t kContextDist = 167;
// Doubles as the start of running minima and as the distance of a point that found no face. Such a
// point lies beyond the last abscissa of a curve, so it reads the last ordinate.
constexpr double kFar = 1.0e20;

// A curve read at a distance, held beyond its last abscissa at its last ordinate.
struct DistanceCurve {
    // Zero means that no curve was given; at() then returns 0 for any distance.
    std::int32_t index = 0;
    double x_last = 0.0, y_last = 0.0;
    double at(double d) const {
        if (index == 0) return 0.0;
        // Functions of "dist" change with every point: evaluate anew.
        return d > x_last ? y_last : curve_value_fresh(index, d);
    }
};

// An ID of 0 is allowed and gives the empty curve, while a nonzero ID that does not resolve is
// reported against command k and the given field (5 for yield, 6 for damage).
DistanceCurve distance_curve(std::int32_t id, std::int32_t k, std::int32_t field) {
    DistanceCurve c;
    if (id == 0) return c;
    c.index = curve_index(id, 0);
    if (c.index == 0) msg_error_entity(kHaz, k, 1, field, kMsgInvalidCurve, 1, id, 0, 0);
    curve_last_pair(c.index, c.x_last, c.y_last);
    return c;
}

// Internal part indices of a part (6) or part set (7); other types stop with message 11.
std::vector<std::int32_t> part_list(std::int32_t type, std::int32_t id, std::int32_t k,
                                    std::int32_t type_field) {
    std::vector<std::int32_t> parts;
    if (type == entity_part) {
        const std::int32_t p = part_u2i(id, 0);
        if (p == 0) msg_error_entity(kHaz, k, 1, type_field + 1, kMsgInvalidPart, 1, id, 0, 0);
        parts.push_back(p);
    } else if (type == entity_part_set) {
        std::vector<std::int32_t> users;
        // The lookup writes -1 into its ID argument when the set is unknown. Passing a copy keeps
        // the original ID for the message.
        std::int32_t sid = id;
        part_set_parts(users, sid, 0);
        if (sid == -1)
            msg_error_entity(kHaz, k, 1, type_field + 1, kMsgInvalidPartSet, 1, id, 0, 0);
        // Set members are user part numbers. Those without an internal part are skipped silently,
        // so the result may be shorter than the set, or empty.
        for (const std::int32_t u : users)
            if (const std::int32_t p = part_u2i(u, 0); p != 0) parts.push_back(p);
    } else {
        msg_error(kHaz, k, 1, type_field, kMsgInvalidEntityType, 1);
    }
    return parts;
}

bool listed(const std::vector<std::int32_t>& parts, std::int32_t p) {
    return std::find(parts.begin(), parts.end(), p) != parts.end();
}

// Node numbers start at 1 and coordinates are consecutive triples: node 1 is at offset 0, node 4
// at offset 9. The index is widened before the multiplication so that the offset cannot overflow
// 32 bits.
const double* node_x(std::int32_t n) {
    return ptr(ip_node_coord) + 3 * std::int64_t{n - 1};
}

// The corners of a face (3 or 4); returns their number.
std::int32_t face_corners(std::int32_t f, std::int32_t* corners) {
    // Relies on the corners coming first among the shape nodes, as only the leading 3 or 4 entries
    // are copied. The caller's array needs room for 4.
    std::int32_t nodes[kFaceNodesMax];
    face_shape_nodes(f, nodes);
    const std::int32_t kind = face_kind(f);
    const std::int32_t n = kind == 1 || kind == 3 || kind == 5 ? 3 : 4;
    std::copy(nodes, nodes + n, corners);
    return n;
}

// Centre of the corners and the largest corner distance from it: every point of the face lies
// in that ball. A face the search passes over (no normal) gets an infinite radius, so that it
// is never left out nor bounds the others.
void face_sphere(std::int32_t f, double* sphere) {
    // Entries 0 to 2 become the centre and entry 3 the radius. A unit square gets its midpoint and
    // a radius of about 0.707.
    std::int32_t corners[4];
    const std::int32_t n = face_corners(f, corners);
    std::fill(sphere, sphere + 4, 0.0);
    for (std::int32_t k = 0; k < n; ++k)
        for (int a = 0; a < 3; ++a)
            sphere[a] += node_x(corners[k])[a] / n;
    for (std::int32_t k = 0; k < n; ++k) {
        double r[3];
        for (int a = 0; a < 3; ++a)
            r[a] = node_x(corners[k])[a] - sphere[a];
        sphere[3] = std::max(sphere[3], std::sqrt(vec_dot(r, r)));
    }
    // The normal is the cross product of the two diagonals. For a triangle the last corner stands
    // in for the fourth, which leaves two edges meeting at that corner; collinear or coincident
    // corners give a zero normal either way.
    double a[3], b[3], normal[3];
    const std::int32_t fourth = corners[n == 4 ? 3 : 2];
    for (int k = 0; k < 3; ++k) {
        a[k] = node_x(corners[2])[k] - node_x(corners[0])[k];
        b[k] = node_x(fourth)[k] - node_x(corners[1])[k];
    }
    vec_cross(a, b, normal);
    if (vec_dot(normal, normal) == 0.0) sphere[3] = std::numeric_limits<double>::infinity();
}

// The search ranks faces by a value slightly below the distance; the curves need the distance
// itself.
double face_distance(std::int32_t f, const double* x) {
    std::int32_t c[4];
    const std::int32_t n = face_corners(f, c);
    // A quadrilateral is measured as two triangles sharing the diagonal from corner 0 to corner 2,
    // and the nearer one counts. On a warped face this choice of diagonal affects the result.
    double d = point_triangle_distance(node_x(c[0]), node_x(c[1]), node_x(c[2]), x);
    if (n == 4)
        d = std::min(d, point_triangle_distance(node_x(c[0]), node_x(c[2]), node_x(c[3]), x));
    return d;
}

double squared(const double* a, const double* b) {
    const double r[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return vec_dot(r, r);
}

// Box over the element's integration points.
void points_box(std::int32_t e, std::int32_t t, double* box) {
    // The box starts inside out, so the first point sets both its lower and upper limits.
    std::fill(box, box + 3, kFar);
    std::fill(box + 3, box + 6, -kFar);
    for (std::int32_t q = 1; q <= element_point_count(t); ++q) {
        double x[3];
        ip_coord_(e, t, q, x);
        for (int a = 0; a < 3; ++a) {
            box[a] = std::min(box[a], x[a]);
            box[3 + a] = std::max(box[3 + a], x[a]);
        }
    }
}

// The face search ranks a face by a value between 0.999 times its distance and 1.001 times the
// distance through a corner (at most |x - centre| + radius). A face so far that 0.998 times its
// least distance exceeds a value that some candidate is sure to stay below can neither win
// nor tie the search: it is left out, the rest keep their order, and the search over them
// chooses what it would over all of them.
//
// Drops the candidates that no point of the box can have as its nearest face (in place, order
// kept).
void candidates_near(const double* box, std::vector<std::int32_t>& faces,
                     std::vector<double>& spheres) {
    if (faces.empty()) return;
    double centre[3], half = 0.0;
    for (int a = 0; a < 3; ++a) {
        centre[a] = 0.5 * (box[a] + box[3 + a]);
        half += 0.25 * (box[3 + a] - box[a]) * (box[3 + a] - box[a]);
    }
    // Now half the box diagonal: no point of the box is farther than this from its centre.
    half = std::sqrt(half);
    double bound = kFar;
    // For any point of the box, the distance through the centres plus the radius limits what a
    // face can score, and the smallest such limit over all faces holds for the winner. An infinite
    // radius never lowers the minimum.
    for (std::size_t i = 0; i < faces.size(); ++i)
        bound = std::min(bound, 1.001 * (std::sqrt(squared(centre, &spheres[4 * i])) + half +
                                         spheres[4 * i + 3]));
    std::size_t n = 0;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        const double* c = &spheres[4 * i];
        double gap = 0.0;
        for (int a = 0; a < 3; ++a) {
            const double outside = std::max({box[a] - c[a], c[a] - box[3 + a], 0.0});
            gap += outside * outside;
        }
        // The gap runs from the ball centre to the box and is zero inside it. Example: for a cube
        // of side 2, half is 1.732; a face of radius 1 centred in it gives a bound of 2.735, so
        // another face of radius 1 is dropped only when its gap exceeds about 3.74.
        if (std::sqrt(gap) > bound / 0.998 + c[3]) continue;
        // Survivors move forward over dropped entries. Faces and balls must move together, because
        // entry i of one belongs to entries 4i to 4i+3 of the other.
        faces[n] = faces[i];
        std::copy(c, c + 4, &spheres[4 * n]);
        ++n;
    }
    faces.resize(n);
    spheres.resize(4 * n);
}

// Distance from x to the candidate face that the face search ranks nearest (1e20 without
// candidates).
double nearest_face_distance(const double* x, const std::vector<std::int32_t>& faces,
                             const std::vector<double>& spheres, std::vector<std::int32_t>& kept) {
    if (faces.empty()) return kFar;
    // Two passes: the face with the closest ball centre is searched alone to obtain a tight bound,
    // then only faces that could still beat or tie it are searched. The first guess need not be
    // the nearest face; it merely limits the second search.
    std::size_t closest = 0;
    double best = kFar;
    for (std::size_t i = 0; i < faces.size(); ++i)
        if (const double r = squared(x, &spheres[4 * i]); r < best) best = r, closest = i;
    double direction[3] = {};
    double bound = kFar;
    std::int32_t position = 0;
    face_list_nearest(x, &faces[closest], 1, bound, 1, 0, 0, direction, position);
    kept.clear();
    for (std::size_t i = 0; i < faces.size(); ++i) {
        // |x - c| > bound / 0.998 + r compared squared.
        const double reach = bound / 0.998 + spheres[4 * i + 3];
        // If the first search left the bound at 1e20 there is nothing to prune with, so every face
        // is kept. A face with an infinite radius passes the comparison as well.
        if (bound >= kFar || squared(x, &spheres[4 * i]) <= reach * reach) kept.push_back(faces[i]);
    }
    double value = kFar;
    face_list_nearest(x, kept.data(), static_cast<std::int32_t>(kept.size()), value, 1, 0, 0,
                      direction, position);
    // The position counts from 1 within the kept list, not within the original candidates. The
    // searched value only ranks faces, so the distance is computed again for the winner.
    return face_distance(kept[static_cast<std::size_t>(position - 1)], x);
}

// Weld faces bucketed by the cell of their centre (counting sort).
struct FaceGrid {
    double origin[3] = {}, cell[3] = {};
    std::int32_t n[3] = {1, 1, 1};
    double edge = 0.0;
    // Cell c owns members start[c] up to, but not including, start[c + 1]; start therefore has one
    // entry more than there are cells.
    std::vector<std::int32_t> start, members;
    std::vector<double> spheres; // per member: centre and radius of a ball holding the face

    FaceGrid(const std::vector<std::int32_t>& faces, double reach) {
        if (faces.empty()) return; // no grid: every distance stays 1e20
        const double* centre = ptr(ip_face_center);
        double lo[3] = {kFar, kFar, kFar}, hi[3] = {-kFar, -kFar, -kFar};
        double widest = 0.0;
        for (const std::int32_t f : faces) {
            const double s = at(ip_face_size, f);
            widest = std::max(widest, s);
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], centre[3 * (f - 1) + a] - s);
                hi[a] = std::max(hi[a], centre[3 * (f - 1) + a] + s);
            }
        }
        const double volume = (hi[0] - lo[0]) * (hi[1] - lo[1]) * (hi[2] - lo[2]);
        // The edge is at least the distance of interest and the largest face size. The cube root
        // of volume per face keeps the cells from becoming much finer than the face spacing.
        edge = std::max(std::max(reach, widest),
                        std::cbrt(volume / static_cast<double>(faces.size())));
        std::int64_t cells = 1;
        for (int a = 0; a < 3; ++a) {
            origin[a] = lo[a] - edge;
            const double extent = hi[a] - lo[a] + 2.0 * edge;
            // The faces bound the grid: no axis needs more cells than there are faces.
            const double wanted = std::floor(extent / edge);
            // Example: an extent of 14 with an edge of 2 wants 7 cells, but 3 faces allow only 5,
            // each 2.8 wide. Rounding down and capping can only widen cells beyond the edge.
            n[a] = static_cast<std::int32_t>(
                std::clamp(wanted, 1.0, static_cast<double>(faces.size()) + 2.0));
            cell[a] = extent / n[a];
            cells *= n[a];
        }
        start.assign(static_cast<std::size_t>(cells) + 1, 0);
        std::vector<std::int64_t> home(faces.size());
        for (std::size_t i = 0; i < faces.size(); ++i) {
            std::int32_t c[3];
            for (int a = 0; a < 3; ++a)
                c[a] = index(a, centre[3 * (faces[i] - 1) + a]);
            home[i] = c[0] + std::int64_t{n[0]} * (c[1] + std::int64_t{n[1]} * c[2]);
            // Counts are stored one slot late, so that the running sum below turns them directly
            // into the first member of each cell.
            ++start[static_cast<std::size_t>(home[i]) + 1];
        }
        for (std::size_t c = 1; c < start.size(); ++c)
            start[c] += start[c - 1];
        members.resize(faces.size());
        spheres.resize(4 * faces.size());
        // A separate write position per cell leaves start intact. Faces are placed in input order,
        // so that order survives within each cell.
        std::vector<std::int32_t> fill(start.begin(), start.end() - 1);
        for (std::size_t i = 0; i < faces.size(); ++i) {
            const auto m = static_cast<std::size_t>(fill[static_cast<std::size_t>(home[i])]++);
            members[m] = faces[i];
            face_sphere(faces[i], spheres.data() + 4 * m);
        }
    }

    // Clamps to the border cells, so a coordinate outside the grid still yields a valid index;
    // callers that must tell the difference have to check beforehand.
    std::int32_t index(int a, double x) const {
        const double i = std::floor((x - origin[a]) / cell[a]);
        return static_cast<std::int32_t>(std::clamp(i, 0.0, static_cast<double>(n[a] - 1)));
    }

    // The faces (and their balls) of every cell that overlaps the box grown by the cell edge.
    void candidates(const double* box, std::vector<std::int32_t>& out,
                    std::vector<double>& out_spheres) const {
        out_spheres.clear();
        out.clear();
        if (members.empty()) return;
        std::int32_t lo[3], hi[3];
        for (int a = 0; a < 3; ++a) {
            // A box that misses the grid overlaps no cell.
            const double first = std::floor((box[a] - edge - origin[a]) / cell[a]);
            const double last = std::floor((box[3 + a] + edge - origin[a]) / cell[a]);
            // This test must come before index(), whose clamping would otherwise assign the border
            // cells to a box far away. The lists are already cleared, so the early return means no
            // candidates.
            if (last < 0.0 || first > n[a] - 1) return;
            lo[a] = index(a, box[a] - edge);
            hi[a] = index(a, box[3 + a] + edge);
        }
        for (std::int32_t k = lo[2]; k <= hi[2]; ++k)
            for (std::int32_t j = lo[1]; j <= hi[1]; ++j)
                for (std::int32_t i = lo[0]; i <= hi[0]; ++i) {
                    const std::int64_t c = i + std::int64_t{n[0]} * (j + std::int64_t{n[1]} * k);
                    const auto from = static_cast<std::size_t>(start[static_cast<std::size_t>(c)]);
                    const auto to =
                        static_cast<std::size_t>(start[static_cast<std::size_t>(c) + 1]);
                    // Each face sits in exactly one cell, that of its centre, so the list holds no
                    // repeats from overlapping cells.
                    out.insert(out.end(), members.begin() + from, members.begin() + to);
                    out_spheres.insert(out_spheres.end(), spheres.begin() + 4 * from,
                                       spheres.begin() + 4 * to);
                }
    }
};

void echo_entity(std::string_view type_label, std::string_view id_label, std::int32_t type,
                 std::int32_t id) {
    echo_string(echo_label(type_label), entity_type_name(type), 30, 20);
    // The marker for all parts with a material is not a real ID and is echoed as 0.
    echo_title(echo_label(id_label), id == kAllPartsWithMaterial ? 0 : id, 30, 1);
}

} // namespace

// Keeps faces with exactly one owner in the weld list. With weld parts 5 and 6, a face between 5
// and base part 7 scores 1 and stays, one between 5 and 6 scores 2 and goes, and a free face of 5
// stays. The list must name each part once, as repeats add to the score.
std::vector<std::int32_t> haz_weld_faces(const std::vector<std::int32_t>& weld_parts) {
    std::vector<std::int32_t> faces;
    for (std::int32_t f = 1; f <= face_total; ++f) {
        const std::int32_t first = at(ip_face_2, f), last = at(ip_face_2, f + 1) - 1;
        if (last < first) continue;
        // A face between two elements of the same part is interior and cannot bound the weld.
        if (last > first && face_owner_part(first) == face_owner_part(last)) continue;
        std::int64_t hits = 0;
        for (std::int32_t o = first; o <= last; ++o)
            hits += std::count(weld_parts.begin(), weld_parts.end(), face_owner_part(o));
        if (hits == 1) faces.push_back(f);
    }
    return faces;
}

void initial_state_haz_input() {
    msg_context_set(0, 0, 0, 0);
    std::vector<std::int32_t> nearby, kept;
    std::vector<double> nearby_spheres;
    for (std::int32_t k = 1; k <= cmd::count(kHaz); ++k) {
        // Each command occupies six consecutive integer words: type and ID of the weld, type and
        // ID of the base, then the two curve IDs.
        const std::int64_t iw = 6 * std::int64_t{k - 1};
        const std::int32_t weld_type = cmd::int_word(kHaz, iw + 1);
        const std::int32_t weld_id = cmd::int_word(kHaz, iw + 2);
        const std::int32_t base_type = cmd::int_word(kHaz, iw + 3);
        const std::int32_t base_id = cmd::int_word(kHaz, iw + 4);
        const std::int32_t yield_id = cmd::int_word(kHaz, iw + 5);
        const std::int32_t damage_id = cmd::int_word(kHaz, iw + 6);

        const DistanceCurve yield = distance_curve(yield_id, k, 5);
        const DistanceCurve damage = distance_curve(damage_id, k, 6);
        // The abscissa of the yield peak and the first zero of the damage curve set the search
        // reach of the grid; without a curve its share is 0.
        const double x_max = yield.index != 0 ? curve_x_of_max(yield.index) : 0.0;
        const double y_max = yield.index != 0 ? curve_value(yield.index, x_max) : 0.0;
        const double x_zero = damage.index != 0 ? curve_first_zero_x(damage.index) : 0.0;

        std::int32_t path = 0;
        std::vector<std::int32_t> weld;
        if (weld_type == entity_path) {
            path = path_u2i(weld_id);
            if (path == 0) msg_error_entity(kHaz, k, 1, 2, kMsgInvalidPath, 1, weld_id, 0, 0);
        } else {
            weld = part_list(weld_type, weld_id, k, 1);
        }
        const std::vector<std::int32_t> base = part_list(base_type, base_id, k, 3);
        // The last part in each list supplies the material for the whole list. A path has no
        // parts, so its material stays 0.
        const std::int32_t weld_mat = weld.empty() ? 0 : part_mat(weld.back());
        const std::int32_t base_mat = base.empty() ? 0 : part_mat(base.back());

        if (k == 1) {
            constexpr std::string_view kTitle = "[ INITIAL STATE HAZ ]";
            echo_title(kTitle, 0, static_cast<std::int32_t>(kTitle.size()), 0);
            echo_blank();
        }
        echo_entity("  Weld entity type", "  Weld ID", weld_type, weld_id);
        echo_entity("  Base entity type", "  Base ID", base_type, base_id);
        echo_title(echo_label("  Yield stress curve ID"), yield_id, 30, 1);
        echo_title(echo_label("  Damage curve ID"), damage_id, 30, 1);
        echo_blank();

        // A path needs no faces and gets an empty grid. For parts, the grid is rebuilt for each
        // command because both the weld and the reach can change.
        const FaceGrid grid(path == 0 ? haz_weld_faces(weld) : std::vector<std::int32_t>{},
                            std::max(x_max, x_zero));
        for (std::int32_t t = 1; t <= kSolidFamilyCount; ++t)
            for (std::int32_t e = 1; e <= element_count(t); ++e) {
                const std::int32_t p = element_part(e, t);
                // Role 1 reads the curves by distance, role 2 is weld material and 0 is left
                // untouched. The weld test comes second, so a part in both lists counts as weld
                // when the materials agree; when they differ, a part only in the weld list is
                // skipped.
                std::int32_t role = listed(base, p) ? 1 : 0;
                if (listed(weld, p) && weld_mat == base_mat) role = 2;
                if (role == 0) continue;
                if (path == 0 && role == 1) {
                    double box[6];
                    // The element box gathers faces from the grid, then the box over the
                    // integration points, which are what is actually searched from, thins them.
                    // Both lists serve all points of this element.
                    element_bbox(e, t, box);
                    grid.candidates(box, nearby, nearby_spheres);
                    points_box(e, t, box);
                    candidates_near(box, nearby, nearby_spheres);
                }
                for (std::int32_t q = 1; q <= element_point_count(t); ++q) {
                    if (role == 2) {
                        haz_state_store(e, t, q, y_max, 0.0);
                        continue;
                    }
                    double x[3], d = kFar;
                    ip_coord_(e, t, q, x);
                    if (path != 0) {
                        double foot[3];
                        path_nearest_point(x, path, foot, d);
                    } else {
                        d = nearest_face_distance(x, nearby, nearby_spheres, kept);
                    }
                    d = std::abs(d);
                    // Must precede both curve reads, since a curve defined as a function of the
                    // distance takes it from this slot.
                    eval_context[kContextDist] = d;
                    double y = yield.at(d);
                    // Past its peak the yield curve is replaced by the peak value. If it falls
                    // linearly from 350 at distance 5 to 300 at 10, a point at 8 gets 350 rather
                    // than 320.
                    if (yield.index != 0 && d > x_max) y = y_max;
                    // Negative curve values are cut to zero; without a damage curve the result is
                    // zero too.
                    const double dmg = std::max(damage.at(d), 0.0);
                    haz_state_store(e, t, q, y, dmg);
                }
            }
    }
}

} // namespace tervane
