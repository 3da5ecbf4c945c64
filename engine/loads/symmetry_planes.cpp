/*
 * Turns the symmetry command into node codes, face flags, plane normals, intersection lines and
 * points, all left in shared arrays. symmetry_planes_input settles the tolerance and the planes,
 * projects external nodes, flags faces from their corner codes, passes codes on to higher-order
 * nodes and then decides which moved coordinates stay. The later steps read codes written by the
 * earlier ones, so their order matters. symmetry_planes_need_normals answers beforehand whether
 * node normals will be read, as they are when a plane is given by a node.
 */
#include "loads/symmetry_planes.hpp"

#include "core/attn_log.hpp"
#include "core/echo.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/node_ids.hpp"
#include "core/run_phase.hpp"
#include "core/text.hpp"
#include "core/vector_tensor.hpp"
#include "model/command_words.hpp"
#include "model/element_accessors.hpp"
#include "model/element_connectivity.hpp"
#include "model/element_types.hpp"
#include "model/geometry_grids.hpp"
#include "model/faces.hpp"
#include "model/face_shape_nodes.hpp"
#include "model/feature_counts.hpp"
#include "model/id_maps.hpp"
#include "model/material_type_table.hpp"
#include "model/model_counts.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kKeyword = 56;
constexpr std::int32_t kAttnTag = 2;
constexpr std::int32_t kBnfoPlaneNodes = 5001;

constexpr std::int32_t kInvalidCombination = 140;
constexpr std::int32_t kInvalidSystem = 90;
constexpr std::int32_t kCollapsedElement = 150;

constexpr std::int32_t kRebarRecord = 100;
constexpr std::int32_t kSplitMemberWords = 12;

// Indexed by the plane code, which is not a bit mask: code 4 is XY, while bit value 4 means the
// third plane. plane_bits and plane_code convert between the two.
constexpr std::string_view kCodeLabels[8] = {"0", "X", "Y", "Z", "XY", "YZ", "ZX", "XYZ"};
constexpr std::string_view kOrdinals[3] = {"1st", "2nd", "3rd"};

// Most nodes one face of each solid family holds (families 1..9).
constexpr std::int32_t kFaceNodesOfFamily[10] = {0, 3, 4, 6, 9, 10, 16, 4, 9, 16};

struct Plane {
    double point[3] = {0.0, 0.0, 0.0};
    double normal[3] = {0.0, 0.0, 0.0};
};

std::string label(std::string_view name) {
    return text::field(std::string("  ") + std::string(name), 30);
}

std::int32_t command_code() {
    return cmd::int_word(kKeyword, 1);
}

// Word 1 is the plane code, so systems 1 to 3 sit in words 2 to 4.
std::int32_t command_system(int k) {
    return cmd::int_word(kKeyword, 1 + k);
}

// Working "external" flags: the node classes, rebar nodes, and split copies of external nodes.
std::vector<char> external_flags() {
    const std::int32_t n = node_total;
    std::vector<char> ext(static_cast<std::size_t>(n), 0);
    const std::int32_t* node_ext = ptr(ip_node_ext);
    for (std::int32_t k = 0; k < n; ++k)
        ext[static_cast<std::size_t>(k)] = node_ext[k] != 0;
    const std::int64_t rebar_nodes = room(ip_rebar_inode) / kRebarRecord;
    for (std::int64_t r = 0; r < rebar_nodes; ++r) {
        const std::int32_t m = at(ip_rebar_inode, r * kRebarRecord + 2);
        if (m >= 1 && m <= n) ext[static_cast<std::size_t>(m - 1)] = 1;
    }
    const std::int64_t groups = room(ip_split_ptr) - 1;
    if (split_group_count > 0 && groups > 0 && room(ip_split_n2g) >= 2 * std::int64_t{n}) {
        for (std::int32_t k = 1; k <= n; ++k) {
            // The sign of the stored group number plays no part here, and zero means that the node
            // is in no group.
            const std::int32_t g = std::abs(at(ip_split_n2g, 2 * std::int64_t{k}));
            if (g < 1 || g > groups) continue;
            for (std::int32_t j = at(ip_split_ptr, g); j < at(ip_split_ptr, g + 1); ++j) {
                const std::int32_t m =
                    at(ip_split_list, kSplitMemberWords * std::int64_t{j - 1} + 1);
                // Reads node_ext and not the flags being built, so a flag set for rebar or earlier
                // in this loop is not passed on to other copies.
                if (m >= 1 && m <= n && node_ext[m - 1] != 0) {
                    ext[static_cast<std::size_t>(k - 1)] = 1;
                    break;
                }
            }
        }
    }
    return ext;
}

void face_corners(std::int32_t f, std::int32_t c[4]) {
    const std::int32_t* r = ptr(ip_face_1) + 6 * std::int64_t{f - 1};
    for (int k = 0; k < 4; ++k)
        c[k] = r[k];
    // A triangle has no fourth corner. Repeating the third lets callers treat every face as
    // four-cornered; the area from the diagonals and the test for a common plane both still hold.
    if (c[3] == 0) c[3] = c[2];
}

// The square root of each face's area, smallest over the faces of each corner node.
std::vector<double> characteristic_lengths() {
    // A node that is no face corner keeps 1e20, so it cannot set off the warning about a large
    // tolerance.
    std::vector<double> length(static_cast<std::size_t>(node_total), 1.0e20);
    const double* x = ptr(ip_node_coord);
    for (std::int32_t f = 1; f <= face_total; ++f) {
        std::int32_t c[4];
        face_corners(f, c);
        const double* a = x + 3 * std::int64_t{c[0] - 1};
        const double* b = x + 3 * std::int64_t{c[1] - 1};
        const double* cc = x + 3 * std::int64_t{c[2] - 1};
        const double* d = x + 3 * std::int64_t{c[3] - 1};
        const double p[3] = {cc[0] - a[0], cc[1] - a[1], cc[2] - a[2]};
        const double q[3] = {d[0] - b[0], d[1] - b[1], d[2] - b[2]};
        double pq[3];
        vec_cross(p, q, pq);
        // Half the cross product of the diagonals is the area of a flat face. A 2 by 2 square has
        // diagonals (2, 2) and (-2, 2), a product of 8, an area of 4 and so a length of 2.
        const double l = std::sqrt(0.5 * std::sqrt(vec_dot(pq, pq)));
        for (int k = 0; k < 4; ++k) {
            double& m = length[static_cast<std::size_t>(c[k] - 1)];
            m = std::min(m, l);
        }
    }
    return length;
}

double tolerance_in_effect(double given) {
    double lo[3] = {1.0e10, 1.0e10, 1.0e10}, hi[3] = {-1.0e10, -1.0e10, -1.0e10};
    const double* x = ptr(ip_node_coord);
    for (std::int32_t n = 0; n < node_total; ++n)
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], x[3 * n + k]);
            hi[k] = std::max(hi[k], x[3 * n + k]);
        }
    // Zero asks for a default of one millionth of the model's largest extent along an axis: a
    // model 2 long gets 2e-6.
    if (given == 0.0) given = 1.0e-6 * std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
    // A negative input ends as zero. Plane 1 then takes nodes at a distance of exactly zero, and
    // planes 2 and 3, whose test is strict, take none.
    return std::max(given, 0.0);
}

// Plane k (0..2) from a coordinate system, or in the old form from a node and its normal.
// Returns true for the node form.
bool plane_from_system(std::int32_t k, std::int32_t id, Plane& plane) {
    // The id is tried as a coordinate system first, so a number that names both a system and a
    // node means the system.
    const std::int32_t s = csys_u2i(id, 0);
    if (s != 0) {
        const double* r = ptr(ip_csys_rdat) + std::int64_t{kCsysRecordReals} * (s - 1);
        std::copy(r, r + 3, plane.point);
        if (r[13] == 0.0) {
            // Given by its origin alone: the normal of the nearest external face.
            double distance = 0.0;
            double no_direction[3] = {0.0, 0.0, 0.0};
            std::int32_t f = 1;
            face_list_nearest(plane.point, nullptr, face_total, distance, 0, 1, 0, no_direction, f);
            if (face_total > 0)
                std::copy_n(ptr(ip_face_norm) + 3 * std::int64_t{f - 1}, 3, plane.normal);
        } else {
            std::copy(r + 3, r + 6, plane.normal);
        }
    } else {
        const std::int32_t node = node_u2i(id, 0);
        if (node == 0) msg_error(kKeyword, 1, 1, 2 + k, kInvalidSystem, 1);
        std::copy_n(ptr(ip_node_coord) + 3 * std::int64_t{node - 1}, 3, plane.point);
        std::copy_n(ptr(ip_node_norm) + 3 * std::int64_t{node - 1}, 3, plane.normal);
    }
    double length = 0.0;
    vec_normalize(plane.normal, length);
    // A plane without a direction would put every external node on it.
    if (length == 0.0) msg_error(kKeyword, 1, 1, 2 + k, kInvalidSystem, 1);
    return s == 0;
}

void echo_plane_block(std::int32_t code, const std::array<std::int32_t, 3>& systems,
                      double tolerance, const std::array<Plane, 3>& planes,
                      const std::int32_t* node_code) {
    constexpr std::string_view kTitle = "[ SYMMETRY PLANES ]";
    echo_title(kTitle, 0, static_cast<std::int32_t>(kTitle.size()), 0);
    echo_blank();
    echo_string(label("Cartesian planes"), kCodeLabels[code & 7], 30, 3);
    for (int k = 0; k < 3; ++k)
        echo_title(label("Coordinate system " + std::to_string(k + 1)),
                   systems[static_cast<std::size_t>(k)], 30, 1);
    echo_real(label("Tolerance"), tolerance, 30);
    echo_blank();
    std::int32_t running = 0;
    std::vector<std::int32_t> ids;
    for (int p = 0; p < 3; ++p) {
        if (symmetry_switches[static_cast<std::size_t>(p)] == 0) continue;
        // Numbers count the active planes alone: with the first and third plane in use, the third
        // is reported as 2, in the echo and in the node block alike.
        ++running;
        ids.clear();
        for (std::int32_t n = 1; n <= node_total; ++n)
            if ((plane_bits(node_code[n - 1]) >> p) & 1) ids.push_back(node_i2u(n));
        const Plane& pl = planes[static_cast<std::size_t>(p)];
        echo_title(label("Symmetry plane ID"), running, 30, 1);
        echo_title(label("Number of nodes on plane"), static_cast<std::int32_t>(ids.size()), 30, 1);
        echo_real(label("x-coordinate"), pl.point[0], 30);
        echo_real(label("y-coordinate"), pl.point[1], 30);
        echo_real(label("z-coordinate"), pl.point[2], 30);
        echo_real(label("x-normal"), pl.normal[0], 30);
        echo_real(label("y-normal"), pl.normal[1], 30);
        echo_real(label("z-normal"), pl.normal[2], 30);
        echo_blank();
        if (!ids.empty())
            bnfo_write_ints(kBnfoPlaneNodes, running, ids, static_cast<std::int32_t>(ids.size()));
    }
}

} // namespace

// A code outside 0 to 7 switches all three directions off. The tolerance is stored in the same
// call, so the value passed replaces whatever was there.
void direction_switches_set(std::int32_t code, double value) {
    for (std::size_t p = 0; p < 3; ++p)
        symmetry_switches[p] =
            code >= 0 && code <= 7 ? kPlaneMembership[static_cast<std::size_t>(code)][p] : 0;
    time_data[kSymmetryTolerance] = value;
}

bool symmetry_planes_need_normals() {
    if (cmd::count(kKeyword) != 1 || command_code() != 0) return false;
    for (int k = 1; k <= 3; ++k) {
        const std::int32_t id = command_system(k);
        // An id that is no coordinate system counts as a node here. Whether such a node exists is
        // checked later, in plane_from_system.
        if (id != 0 && csys_u2i(id, 0) == 0) return true;
    }
    return false;
}

void symmetry_planes_input() {
    const std::int32_t n = node_total;
    const std::int32_t code = command_code();
    const std::array<std::int32_t, 3> systems = {command_system(1), command_system(2),
                                                 command_system(3)};

    // Flags and lengths are gathered before the projection below moves nodes, so the lengths
    // describe the mesh as given.
    const std::vector<char> ext = external_flags();
    const std::vector<double> char_length = characteristic_lengths();
    const double tolerance = tolerance_in_effect(cmd::real_word(kKeyword, 1));
    time_data[kSymmetryTolerance] = tolerance;

    // The planes.
    direction_switches_set(code, tolerance);
    // A plane code and a coordinate system exclude each other. The switches are cleared again and
    // the routine leaves before a coordinate is changed.
    if (code != 0 && systems[0] != 0) {
        msg_error(kKeyword, 1, 1, 2, kInvalidCombination, 0);
        symmetry_switches = {0, 0, 0};
        return;
    }
    std::array<Plane, 3> planes{};
    if (code != 0) {
        // With a code, the planes pass through the origin with the axes as normals. All three are
        // filled in, and the switches decide which are used.
        for (int p = 0; p < 3; ++p)
            planes[static_cast<std::size_t>(p)].normal[p] = 1.0;
    } else {
        bool old_form = false;
        for (int k = 0; k < 3; ++k) {
            if (systems[static_cast<std::size_t>(k)] == 0) continue;
            symmetry_switches[static_cast<std::size_t>(k)] = 1;
            // The call has to stand on the left of the ||. The other way round, one plane in the
            // node form would stop the later planes from being read at all.
            old_form = plane_from_system(k, systems[static_cast<std::size_t>(k)],
                                         planes[static_cast<std::size_t>(k)]) ||
                       old_form;
        }
        if (old_form) {
            attn_begin(kAttnTag);
            attn_add_string("note", "Obsolete symmetry plane definition, see manual description of "
                                    "*BC_SYMMETRY");
            attn_end();
        }
    }

    // Nodes on the planes: plane 1 takes a distance equal to the tolerance, planes 2 and 3 only
    // a smaller one.
    double* x = ptr(ip_node_coord);
    double* x0 = ptr(ip_node_ini_coord);
    std::int32_t* node_code = ptr(ip_symm_plane_node);
    // Records which planes each node was moved onto, for the collapse test. It is kept apart from
    // node_code, whose values for higher-order nodes are replaced further down.
    std::vector<std::array<char, 3>> projected(static_cast<std::size_t>(n), {0, 0, 0});
    bool positive[3] = {false, false, false}, negative[3] = {false, false, false};
    bool suspicious = false;
    for (std::int32_t k = 0; k < n; ++k) {
        node_code[k] = 0;
        if (!ext[static_cast<std::size_t>(k)]) continue;
        std::int32_t bits = 0;
        double* xk = x + 3 * std::int64_t{k};
        for (int p = 0; p < 3; ++p) {
            if (symmetry_switches[static_cast<std::size_t>(p)] == 0) continue;
            const Plane& pl = planes[static_cast<std::size_t>(p)];
            // Measured from the current position, so the distance to plane 2 already includes the
            // move onto plane 1. When planes are not perpendicular, the order of projection
            // affects the result.
            const double r[3] = {xk[0] - pl.point[0], xk[1] - pl.point[1], xk[2] - pl.point[2]};
            const double d = vec_dot(r, pl.normal);
            const bool hit = p == 0 ? std::abs(d) <= tolerance : std::abs(d) < tolerance;
            if (hit) {
                for (int c = 0; c < 3; ++c)
                    xk[c] -= d * pl.normal[c];
                projected[static_cast<std::size_t>(k)][static_cast<std::size_t>(p)] = 1;
                bits |= 1 << p;
                // Nodes within the tolerance are moved, which distorts small elements. The limit
                // is 0.3 of the node's shortest face length: for faces of length 0.1, a tolerance
                // above 0.03 gives the warning.
                if (tolerance > 0.3 * char_length[static_cast<std::size_t>(k)]) suspicious = true;
            } else if (d > tolerance) {
                positive[p] = true;
            } else if (d < -tolerance) {
                negative[p] = true;
            }
        }
        node_code[k] = plane_code(bits);
    }
    if (suspicious) {
        attn_begin(kAttnTag);
        attn_add_string("note", "Suspiciously large symmetry plane tolerance");
        attn_end();
    }

    // Faces in a plane: every corner on one plane.
    const auto bits_of = [node_code](std::int32_t m) {
        // A missing node yields no planes, so a face or edge that refers to one shares none.
        return m > 0 ? plane_bits(node_code[m - 1]) : 0;
    };
    std::int32_t* face_flag = ptr(ip_symm_plane_face);
    for (std::int32_t f = 1; f <= face_total; ++f) {
        std::int32_t c[4];
        face_corners(f, c);
        // The bits that survive the & are planes common to all corners. Corners with 1, 1, 3 and 1
        // share plane 1; with 1, 2, 3 and 3 they share none, although each lies on some plane.
        face_flag[f - 1] = (bits_of(c[0]) & bits_of(c[1]) & bits_of(c[2]) & bits_of(c[3])) != 0;
    }

    // Higher-order nodes take the planes their edge's ends or their face's corners share.
    const std::int32_t* edge = ptr(ip_edge_1);
    for (std::int32_t e = 0; e < edge_total; ++e) {
        const std::int32_t* r = edge + 6 * std::int64_t{e};
        const std::int32_t common = bits_of(r[0]) & bits_of(r[1]);
        // The code from the node's own distance is replaced. A middle node that happens to lie
        // near a plane its edge does not lie in loses that plane, and one between two ends on a
        // plane gains it.
        for (int w = 2; w < 4; ++w)
            if (r[w] > 0) node_code[r[w] - 1] = plane_code(common);
    }
    for (std::int32_t f = 1; f <= face_total; ++f) {
        const std::int32_t kind = face_kind(f);
        if (kind != 4 && kind != 5 && kind != 6) continue;
        std::int32_t nodes[kFaceNodesMax];
        face_shape_nodes(f, nodes);
        const int corners = kind == 5 ? 3 : 4;
        // Starts with all three planes and drops those that some corner is not on.
        std::int32_t common = 7;
        for (int c = 0; c < corners; ++c)
            common &= bits_of(nodes[c]);
        // Inner nodes follow the corner and edge nodes: entry 8 on kind 4, entry 9 on kind 5 and
        // entries 12 to 15 on kind 6. The edge nodes before them were handled by the loop over
        // edges.
        const int first = kind == 4 ? 8 : kind == 5 ? 9 : 12;
        const int last = kind == 6 ? 15 : first;
        for (int j = first; j <= last; ++j)
            if (nodes[j] > 0) node_code[nodes[j] - 1] = plane_code(common);
    }

    // Only nodes on plane 1 keep their projected position; it becomes their initial one.
    for (std::int32_t k = 0; k < n; ++k) {
        double* xk = x + 3 * std::int64_t{k};
        double* x0k = x0 + 3 * std::int64_t{k};
        if (plane_bits(node_code[k]) & 1) {
            std::copy(xk, xk + 3, x0k);
        } else {
            // Going back to the initial position also undoes moves onto planes 2 and 3, while
            // node_code keeps their bits. The projection record is cleared to match the restored
            // coordinates.
            std::copy(x0k, x0k + 3, xk);
            projected[static_cast<std::size_t>(k)] = {0, 0, 0};
        }
    }

    // An element with more nodes on one plane than one of its faces holds has collapsed.
    for (std::int32_t t = 1; t <= kSolidFamilyCount; ++t) {
        const std::int32_t count = element_count(t);
        if (count <= 0) continue;
        const std::int32_t width = element_node_count(t);
        const std::int32_t* node = ptr(solid_family(t).node);
        for (std::int32_t e = 1; e <= count; ++e) {
            // Elements of a rigid material are exempt from the collapse test.
            if (element_mat_type(e, t) == kRigidMaterial) continue;
            const std::int32_t* en = node + std::int64_t{e - 1} * width;
            for (int p = 0; p < 3; ++p) {
                std::int32_t on = 0;
                for (std::int32_t j = 0; j < width; ++j)
                    if (en[j] > 0 &&
                        projected[static_cast<std::size_t>(en[j] - 1)][static_cast<std::size_t>(p)])
                        ++on;
                // A family 1 element may have 3 nodes on a plane, one whole face; a fourth means
                // that it was flattened into the plane.
                if (on > kFaceNodesOfFamily[t])
                    msg_error_entity(kKeyword, 1, 1, 5, kCollapsedElement, 1, element_i2u_(e, t), 0,
                                     0);
            }
        }
    }

    // Normals, the lines where two planes meet, and the points.
    double* dir = ptr(ip_symm_plane_dir);
    double* point = ptr(ip_symm_plane_coord);
    for (int p = 0; p < 3; ++p) {
        std::copy_n(planes[static_cast<std::size_t>(p)].normal, 3, dir + 3 * p);
        std::copy_n(planes[static_cast<std::size_t>(p)].point, 3, point + 3 * p);
    }
    for (int p = 0; p < 3; ++p) {
        double* line = dir + 9 + 3 * p;
        // The line common to two planes is perpendicular to both normals: x and y normals give z.
        // The modulo yields the pairs 1-2, 2-3 and 3-1. A plane not given in the system form has a
        // zero normal, so its lines are zero too.
        vec_cross(dir + 3 * p, dir + 3 * ((p + 1) % 3), line);
        double length = 0.0;
        vec_normalize(line, length);
    }

    for (int p = 0; p < 3; ++p) {
        // Nodes within the tolerance count for neither side, so the note needs external nodes
        // clearly beyond the plane in both directions.
        if (!(positive[p] && negative[p])) continue;
        attn_begin(kAttnTag);
        attn_add_string("note", "Nodes are located on both sides of " + std::string(kOrdinals[p]) +
                                    " symmetry plane");
        attn_add_real_array("point", planes[static_cast<std::size_t>(p)].point, 3);
        attn_add_real_array("normal", planes[static_cast<std::size_t>(p)].normal, 3);
        attn_end();
    }

    // Comes last because the node counts it prints must include the codes given to higher-order
    // nodes.
    echo_plane_block(code, systems, tolerance, planes, node_code);
}

} // namespace tervane
