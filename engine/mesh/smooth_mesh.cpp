#include "mesh/smooth_mesh.hpp"
#include "mesh/edge_end_normal.hpp"

#include "core/echo.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/text.hpp"
#include "core/vector_tensor.hpp"
#include "model/command_titles.hpp"
#include "model/command_words.hpp"
#include "model/element_accessors.hpp"
#include "model/element_connectivity.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/faces.hpp"
#include "model/face_shape_nodes.hpp"
#include "model/geometry_queries.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/part_reals.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace tervane {
namespace {

using smoothing::EndNormal;
using smoothing::kEndFacesMax;
using smoothing::Work;

constexpr std::int32_t kKeyword = 31;
constexpr std::int32_t kTrimHoleKeyword = 166;
// Stored words per command: command c has its integers at 8 * (c - 1) + 1 onwards and its reals at
// 2 * (c - 1) + 1 onwards, so the second command starts at integer 9 and real 3.
constexpr std::int32_t kInts = 8, kReals = 2, kTitleLength = 160;
constexpr std::int32_t kMsgInvalidGeometry = 5;
constexpr std::int32_t kMsgInvalidCsys = 13;
constexpr std::int32_t kCylindricalFixed = 2;
constexpr double kRadian = 0.017453292519943295;
constexpr double kDegree = 57.29579143313326; // 180 / 3.14159
// Stands for "no length limit". It is large enough to be neutral in the std::min calls that
// combine the limits of several commands.
constexpr double kNoLimit = 1.0e20;
// Words per entry of ip_split_list; words 7 to 9 of an entry are face numbers.
constexpr std::int32_t kSplitWords = 12;

// Nodes the last smoothing moved (index = node - 1); read by the interior re-centring.
std::vector<std::uint8_t> moved_nodes;

// Node n must be at least 1: node 0 would point in front of the array, so callers filter missing
// nodes first. The offset is computed in 64 bits because three times a node number can pass the
// 32-bit range.
double* xyz(std::int32_t n) {
    return ptr(ip_node_coord) + 3 * std::int64_t{n - 1};
}
double* xyz0(std::int32_t n) {
    return ptr(ip_node_ini_coord) + 3 * std::int64_t{n - 1};
}
// Six words per face, w counting from 1: words 1 to 4 are the corners (the fourth is 0 for a
// triangle) and word 6 is the face kind. Word 1 of face 2 is entry 7.
std::int32_t face_word(std::int32_t f, int w) {
    return at(ip_face_1, 6 * std::int64_t{f - 1} + w);
}
// ip_face_2 holds the start of each face's owner range, so a difference of 1 between neighbouring
// entries means one element has this face. That is the test for an outer face throughout the
// smoothing.
bool single_owner(std::int32_t f) {
    return at(ip_face_2, std::int64_t{f} + 1) == at(ip_face_2, f) + 1;
}
// Owners are stored as pairs of element number and element type; owner entry 3 is in words 5 and
// 6.
void owner(std::int64_t j, std::int32_t& e, std::int32_t& t) {
    e = at(ip_face_3, 2 * j - 1);
    t = at(ip_face_3, 2 * j);
}
bool split_on() {
    return node_split_switch == 1;
}
// Maps a split copy to the node that represents it, so that copies of one point compare equal and
// are moved once. Zero passes through unchanged, which keeps the missing fourth corner of a
// triangle recognisable.
std::int32_t stand_in(std::int32_t n) {
    if (!split_on() || n == 0) return n;
    const std::int32_t m = at(ip_split_n2m, n);
    return m != 0 ? m : n;
}

// Corners of face f with the third standing in for a missing fourth.
void corners4(std::int32_t f, std::int32_t* c) {
    for (int k = 0; k < 4; ++k)
        c[k] = face_word(f, k + 1);
    // With the third corner repeated, the second diagonal of a triangle becomes its side from
    // corner 2 to corner 3. The cross product of the diagonals then has twice the triangle's area
    // as its length, the same factor as for a flat quadrilateral.
    if (c[3] == 0) c[3] = c[2];
}

// Normal from the corner diagonals, unit (zero for a face of no area); returns |d1 x d2|.
double diagonal_normal(const std::int32_t* c, double* n) {
    double d1[3], d2[3];
    const double *x1 = xyz(c[0]), *x2 = xyz(c[1]), *x3 = xyz(c[2]), *x4 = xyz(c[3]);
    for (int k = 0; k < 3; ++k) {
        d1[k] = x3[k] - x1[k];
        d2[k] = x4[k] - x2[k];
    }
    // For a unit square the diagonals are (1,1,0) and (-1,1,0) and the product is (0,0,2): the
    // returned length 2 is twice the area. All four entries of c must be valid nodes.
    vec_cross(d1, d2, n);
    double length = 0.0;
    vec_normalize(n, length);
    return length;
}

void unit(double* v) {
    double length = 0.0;
    vec_normalize(v, length);
}

} // namespace

// The start values are neutral for the way they are combined later: end options, length limits and
// part angles are only ever lowered by std::min, and an angle of 0 means "not set by a command",
// which part_angles() then fills. The face arrays have one extra entry so that they can be indexed
// by the face number itself.
smoothing::Work::Work(std::int32_t n, std::int32_t k) : nodes(n), generated_from(k) {
    const auto size = static_cast<std::size_t>(n);
    interior.assign(size, 0);
    end_option.assign(size, 1);
    csys_flag.assign(size, 0);
    refine.assign(size, 0);
    processed.assign(size, 0);
    feature.assign(size, 0);
    angle.assign(size, 0.0);
    length_limit.assign(size, kNoLimit);
    part_angle.assign(size, 100.0);
    origin.assign(3 * size, 0.0);
    axis.assign(3 * size, 0.0);
    u.assign(3 * size, 0.0);
    face_refine.assign(static_cast<std::size_t>(face_total) + 1, 0);
    face_hole.assign(static_cast<std::size_t>(face_total) + 1, 0);
}

namespace {

// Writes the current and the initial coordinates together, so the smoothed position counts as
// undeformed geometry, and records the node for the later refits. x may be the node's own current
// coordinates, as in the hole projection, since each component is read before it is overwritten.
void move_node(std::int32_t n, const double* x) {
    double* c = xyz(n);
    double* c0 = xyz0(n);
    for (int k = 0; k < 3; ++k)
        c[k] = c0[k] = x[k];
    moved_nodes[static_cast<std::size_t>(n - 1)] = 1;
}

// ---------------------------------------------------------------- commands

void commands_apply(Work& w) {
    // Commands are applied in stored order. Where several cover the same node, the smallest length
    // limit and end option win, an interior flag once set stays set, and the angle and coordinate
    // system come from the last command.
    const std::int32_t commands = cmd::count(kKeyword);
    const std::size_t n = static_cast<std::size_t>(w.nodes);
    std::vector<std::int32_t> marks(n), inside(n);
    const auto label = [](std::string_view s) { return text::field(s, 30); };
    for (std::int32_t c = 1; c <= commands; ++c) {
        const std::int64_t iw = std::int64_t{kInts} * (c - 1);
        const std::int64_t rw = std::int64_t{kReals} * (c - 1);
        const auto word = [&](int j) { return cmd::int_word(kKeyword, iw + j); };
        std::int32_t type = word(1), id = word(2);
        const double alpha_degrees = cmd::real_word(kKeyword, rw + 1);
        const std::int32_t interior = word(3), geometry = word(4), end_option = word(5);
        const double given_length = cmd::real_word(kKeyword, rw + 2);
        const std::int32_t csys_id = word(7);
        std::int32_t has_text = 0;
        const std::string title = title_normalize(
            cmd::text(kKeyword, std::int64_t{kTitleLength} * (c - 1) + 1, kTitleLength),
            kTitleLength, has_text);

        if (c == 1) {
            echo_title("[ SMOOTH MESH ]", 0, 15, 0);
            echo_blank();
        }
        echo_title(label("  COMMAND ID"), c, 30, 1);
        echo_string(label("  TITLE"), title, 30, kTitleLength);
        echo_string(label("  Entity type"), entity_type_name(type), 30, 20);
        echo_title(label("  Entity ID"), id == kAllPartsWithMaterial ? 0 : id, 30, 1);
        echo_real(label("  alpha_max"), alpha_degrees, 30);
        echo_title(label("  Interior"), interior, 30, 1);
        echo_title(label("  Geometry ID"), geometry, 30, 1);
        echo_title(label("  Coordinate system ID"), csys_id, 30, 1);
        echo_blank();

        double origin[3] = {0.0, 0.0, 0.0}, axis[3] = {0.0, 0.0, 0.0};
        if (csys_id != 0) {
            const std::int32_t k = csys_u2i(csys_id, 0);
            if (k == 0) msg_error_entity(kKeyword, c, 2, 1, kMsgInvalidCsys, 1, csys_id, 0, 0);
            w.csys_kind_last = csys_type(k);
            // The first three reals of a coordinate system record are used as origin, the next
            // three as axis.
            const std::int64_t base = std::int64_t{kCsysRecordReals} * (k - 1);
            for (int j = 0; j < 3; ++j) {
                origin[j] = at(ip_csys_rdat, base + 1 + j);
                axis[j] = at(ip_csys_rdat, base + 4 + j);
                w.axis_last[j] = axis[j];
            }
        }

        const double alpha = alpha_degrees * kRadian;
        // "Whole model" is rewritten as a part set with a reserved id, so the node selection below
        // handles one case less.
        if (type == entity_all) {
            type = entity_part_set;
            id = kAllPartsWithMaterial;
        }
        // The array is shared by all commands; without clearing it, nodes marked by the previous
        // command would also receive this one's values.
        std::fill(marks.begin(), marks.end(), 0);
        msg_context_set(kKeyword, c, 1, 1);
        entity_node_flags(marks, type, id, kKeyword);
        if (geometry != 0) {
            std::fill(inside.begin(), inside.end(), 0);
            // A copy is passed because the call can change its argument: a value of -1 afterwards
            // is taken as an invalid geometry id.
            std::int32_t g = geometry;
            geometry_node_flags(g, inside, 0);
            if (g == -1) msg_error(kKeyword, c, 1, 5, kMsgInvalidGeometry, 1);
            // With a geometry given, a node must be in the entity and in the geometry to stay
            // marked.
            for (std::size_t k = 0; k < n; ++k)
                marks[k] = marks[k] == 1 && inside[k] == 1 ? 1 : 0;
        }

        // A length of 0 on the command means no limit, not a limit of zero, which would keep every
        // edge straight.
        const double length = given_length == 0.0 ? kNoLimit : given_length;
        for (std::int32_t p = 1; p <= w.nodes; ++p) {
            const std::size_t k = w.i(p);
            if (marks[k] != 1) continue;
            if (interior == 1) w.interior[k] = 1;
            w.length_limit[k] = std::min(w.length_limit[k], length);
            w.end_option[k] = std::min(w.end_option[k], end_option);
            // A marked node inside the body gets the command's angle only when interior smoothing
            // is asked for. Otherwise it gets 0, and part_angles() later replaces that by the
            // angle of its parts.
            w.angle[k] = interior == 1 || node_is_external(p) == 1 ? alpha : 0.0;
            if (csys_id != 0) {
                w.csys_flag[k] = 1;
                for (int j = 0; j < 3; ++j) {
                    w.origin[3 * k + j] = origin[j];
                    w.axis[3 * k + j] = axis[j];
                }
            }
        }
    }
}

// Each node receives the smallest smoothing angle among the parts of its elements, so on a border
// between parts the stricter one decides. Elements without a part are passed over.
void part_angles(Work& w) {
    std::int32_t nodes[64];
    for (std::int32_t t = 1; t <= 9; ++t) {
        const std::int32_t count = element_count(t);
        const std::int32_t m = element_node_count(t);
        for (std::int32_t e = 1; e <= count; ++e) {
            const std::int32_t p = element_part(e, t);
            if (p <= 0) continue;
            const double a = part_real(p, PartReal::smoothing_angle);
            element_nodes_(e, t, nodes);
            for (std::int32_t k = 0; k < m; ++k)
                if (nodes[k] > 0) {
                    double& angle = w.part_angle[w.i(nodes[k])];
                    angle = std::min(angle, a);
                }
        }
    }
    // Must run after commands_apply(): command angles stay, and zeros are filled. A command angle
    // of 0 degrees is therefore the same as giving none.
    for (std::size_t k = 0; k < w.angle.size(); ++k)
        if (w.angle[k] == 0.0) w.angle[k] = w.part_angle[k];
}

// Marks the nodes on refinement interfaces and the faces made up entirely of them, so that edges
// there are not bent and the two sides keep matching. The lists hold user ids; ids that match no
// node are skipped and duplicates do no harm.
void refinement_flags(Work& w, std::span<const std::int32_t> fine,
                      std::span<const std::int32_t> coarse) {
    for (auto list : {fine, coarse})
        for (std::int32_t id : list) {
            const std::int32_t n = node_u2i(id, 0);
            if (n > 0) w.refine[w.i(n)] = 1;
        }
    if (split_on()) {
        const std::vector<std::int32_t> own = w.refine;
        for (std::int32_t n = 1; n <= w.nodes; ++n)
            w.refine[w.i(n)] = own[w.i(stand_in(n))];
    }
    for (std::int32_t f = 1; f <= face_total; ++f) {
        std::int32_t c[4];
        corners4(f, c);
        bool all = true;
        // The test for a positive node number comes first and guards the index. A triangle checks
        // its third corner twice, which changes nothing.
        for (int k = 0; k < 4; ++k)
            all = all && c[k] > 0 && w.refine[w.i(c[k])] == 1;
        w.face_refine[static_cast<std::size_t>(f)] = all ? 1 : 0;
    }
}

// ---------------------------------------------------------------- surface data

void surface_data(Work& w) {
    // Collects, from outer faces only, the averaged unit normal per node, the surface area per
    // node and a separate normal per face corner. Interior nodes keep a zero normal, and later
    // steps use that to tell them from surface nodes.
    const std::int64_t n = w.nodes;
    double* norm = ptr(ip_node_norm);
    double* area = ptr(ip_node_area);
    std::fill(norm, norm + 3 * n, 0.0);
    std::fill(area, area + n, 0.0);
    for (std::int32_t f = 1; f <= face_total; ++f) {
        if (!single_owner(f)) continue;
        std::int32_t c[4];
        corners4(f, c);
        double normal[3];
        const double length = diagonal_normal(c, normal);
        // Half the length of the diagonal product is the area of the face.
        face_area_distribute(f, 0.5 * length, area);
        // Corners (a fourth equal to the third cleared) and higher-order nodes.
        std::int32_t nodes[kFaceNodesMax];
        face_nodes(f, nodes);
        const std::int32_t corners = c[3] != c[2] ? 4 : 3;
        const std::int32_t kind = face_kind(f);
        const std::int32_t total = kind >= 1 && kind <= 6 ? kFaceKindNodes[kind] : 4;
        for (std::int32_t k = 0; k < total; ++k) {
            const std::int32_t p = nodes[k];
            if (p <= 0) continue;
            // Unit normals are added without weighting, so a small face influences the node normal
            // as much as a large one.
            for (int j = 0; j < 3; ++j)
                norm[3 * (p - 1) + j] += normal[j];
        }
        for (std::int32_t k = 0; k < corners; ++k) {
            // Corner normals are filled from the back. On entry the pointer of a node must hold
            // its last slot, and each outer face at that corner writes there and steps down. A
            // node with three faces and pointer 7 fills slots 7, 6 and 5 and is left at 4.
            std::int32_t& slot = at(ip_cnorm_ptr, c[k]);
            double* v = ptr(ip_cnorm_val) + 3 * std::int64_t{slot - 1};
            for (int j = 0; j < 3; ++j)
                v[j] = normal[j];
            --slot;
        }
    }
    // Raises each pointer from one before its first slot to the first slot itself (4 becomes 5 in
    // the example above). Entry n + 1 is raised too and so marks the end of the last node's range.
    for (std::int64_t k = 1; k <= n + 1; ++k)
        ++at(ip_cnorm_ptr, k);
    for (std::int64_t k = 0; k < n; ++k)
        unit(norm + 3 * k);
}

// ---------------------------------------------------------------- edge-end normals

bool list_append(Work& w, std::int32_t f, const double* n, double weight) {
    // The list has a fixed capacity. A full list is reported instead of being cut short, because a
    // normal built from part of the faces would be wrong; curve_edges() then leaves the edge
    // alone. Label 0 means "not yet in a group".
    if (w.list_count == kEndFacesMax) return false;
    const std::int32_t k = w.list_count++;
    w.list_face[static_cast<std::size_t>(k)] = f;
    for (int j = 0; j < 3; ++j)
        w.list_normal[static_cast<std::size_t>(3 * k + j)] = n[j];
    w.list_weight[static_cast<std::size_t>(k)] = weight;
    w.list_label[static_cast<std::size_t>(k)] = 0;
    return true;
}

// Faces around P seen as surface for the edge of the part; false on overflow.
bool node_surface_faces(Work& w, std::int32_t p, std::int32_t q, std::int32_t part, double* d) {
    std::int64_t first = 0, end = 0;
    node_incidence_range(p, first, end);
    for (std::int64_t j = first; j < end; ++j) {
        std::int32_t e = 0, t = 0;
        node_incidence_entry(j, e, t);
        std::int32_t faces[6];
        std::int32_t count = 0;
        element_faces(e, t, faces, count);
        for (std::int32_t i = 0; i < count; ++i) {
            const std::int32_t f = faces[i];
            // Faces on a refinement interface do not count as surface here.
            if (f <= 0 || w.face_refine[static_cast<std::size_t>(f)] != 0) continue;
            std::int32_t c[4];
            for (int k = 0; k < 4; ++k)
                c[k] = stand_in(face_word(f, k + 1));
            if (c[0] != p && c[1] != p && c[2] != p && c[3] != p) continue;
            double sign = 1.0;
            if (!single_owner(f)) {
                // A face between two elements counts as surface only for interior smoothing, and
                // only where it separates the edge's part from another part with elements of the
                // same type. The normal is reversed when the part's element is the second owner,
                // so it is always seen from the same side of the interface.
                if (w.interior[w.i(p)] != 1) continue;
                std::int32_t e1 = 0, t1 = 0, e2 = 0, t2 = 0;
                owner(at(ip_face_2, f), e1, t1);
                owner(at(ip_face_2, std::int64_t{f} + 1) - 1, e2, t2);
                if (t1 != t2) continue;
                const bool in1 = element_part(e1, t1) == part;
                const bool in2 = element_part(e2, t2) == part;
                if (in1 == in2) continue;
                sign = in1 ? 1.0 : -1.0;
            }
            const bool triangle = c[3] == 0;
            const double *xt = xyz(c[0]), *xu = xyz(c[1]), *xv = xyz(c[2]);
            const double* xw = triangle ? xv : xyz(c[3]);
            double a[3], b[3], n[3];
            for (int k = 0; k < 3; ++k) {
                a[k] = xv[k] - xt[k];
                // For a triangle this is the side from corner 2 to corner 3, which gives the same
                // cross product as the repeated corner in diagonal_normal().
                b[k] = triangle ? xv[k] - xu[k] : xw[k] - xu[k];
            }
            vec_cross(a, b, n);
            unit(n);
            for (double& v : n)
                v *= sign;
            // Triangles are weighted by their angle at P, so that cutting a patch into more
            // triangles does not increase its influence: one triangle with 90 degrees weighs
            // 1.571, two with 45 degrees weigh 0.785 each. The clamp keeps rounding from taking
            // the cosine outside the range of acos. Quadrilaterals weigh 1.
            double weight = 1.0;
            if (triangle) {
                std::int32_t others[2];
                std::int32_t m = 0;
                for (int k = 0; k < 3; ++k)
                    if (c[k] != p && m < 2) others[m++] = c[k];
                if (m == 2) {
                    double r1[3], r2[3];
                    for (int k = 0; k < 3; ++k) {
                        r1[k] = xyz(others[0])[k] - xyz(p)[k];
                        r2[k] = xyz(others[1])[k] - xyz(p)[k];
                    }
                    unit(r1);
                    unit(r2);
                    weight = std::acos(std::clamp(vec_dot(r1, r2), -1.0, 1.0));
                }
            }
            if (!list_append(w, f, n, weight)) return false;
            const std::int32_t corners = triangle ? 3 : 4;
            // Faces that also contain Q lie along the edge itself. Their normals are summed
            // separately into d and serve curve_edges() as a check on the direction of bending.
            for (int k = 0; k < corners; ++k)
                if (c[k] == q) {
                    for (int j = 0; j < 3; ++j)
                        d[j] += n[j];
                    break;
                }
        }
    }
    return true;
}

// Faces of P's split group: the three faces of every copy entry that face no split partner.
bool split_node_surface_faces(Work& w, std::int32_t q, std::int32_t g, double* d, bool& linear) {
    const std::int64_t first = at(ip_split_ptr, g);
    const std::int64_t end = at(ip_split_ptr, std::int64_t{g} + 1);
    for (std::int64_t j = first; j < end; ++j)
        for (int slot = 7; slot <= 9; ++slot) {
            // Entry j of the list starts after (j - 1) * 12 words; for j = 2, slot 7 is word 19.
            const std::int32_t f = at(ip_split_list, (j - 1) * kSplitWords + slot);
            if (f <= 0 || w.face_refine[static_cast<std::size_t>(f)] != 0) continue;
            if (at(ip_split_face_neigh, f) != 0) continue;
            std::int32_t c[4];
            corners4(f, c);
            for (std::int32_t& k : c)
                k = stand_in(k);
            double n[3];
            diagonal_normal(c, n);
            if (!list_append(w, f, n, 1.0)) return false;
            if (c[0] == q || c[1] == q || c[2] == q || c[3] == q) {
                for (int k = 0; k < 3; ++k)
                    d[k] += n[k];
                // Reports that a face along the edge belongs to an element of type 1 or 2.
                // edge_end_normal() answers this with an angle of 100 radians, far above a usual
                // limit, so the edge is not bent.
                std::int32_t e = 0, t = 0;
                owner(at(ip_face_2, f), e, t);
                if (t == 1 || t == 2) linear = true;
            }
        }
    return true;
}

// The direction a must have unit length; a zero vector leaves v as it is. For v = (1,2,3) and a =
// (0,0,1) the result is (1,2,0).
void remove_along(double* v, const double* a) {
    const double s = vec_dot(v, a);
    for (int k = 0; k < 3; ++k)
        v[k] -= s * a[k];
}

} // namespace

// Finds the surface normal that applies to edge P-Q at its end P, and the arc angle this normal
// implies. Faces around P are sorted into up to three groups of similar direction, one group is
// chosen, and its mean normal is corrected against the others. Mode 0 chooses freely and may come
// back as 1 when the surroundings are flat; mode 2 chooses the group nearest to reference, which
// must then be given.
EndNormal smoothing::edge_end_normal(Work& w, std::int32_t p, std::int32_t q, std::int32_t part,
                                     double alpha, std::int32_t mode, const double* reference,
                                     std::int32_t group) {
    EndNormal r;
    r.mode = mode;
    // Sum of the coordinate system axes of both ends. It is zero when neither end has one, and
    // then no direction is removed from the group normals below.
    double s[3];
    for (int k = 0; k < 3; ++k)
        s[k] = w.axis[3 * w.i(p) + k] + w.axis[3 * w.i(q) + k];
    double s_length = 0.0;
    vec_normalize(s, s_length);
    double v[3];
    for (int k = 0; k < 3; ++k)
        v[k] = xyz(p)[k] - xyz(q)[k];
    unit(v);

    // The face list belongs to Work and is overwritten by each call. The result therefore holds
    // its own copies of the normal and the face sum.
    w.list_count = 0;
    bool linear = false;
    const bool complete = group != 0 ? split_node_surface_faces(w, q, group, r.face_sum, linear)
                                     : node_surface_faces(w, p, q, part, r.face_sum);
    if (!complete) {
        r.overflow = true;
        return r;
    }
    if (linear) {
        r.theta = 100.0;
        return r;
    }
    const std::int32_t count = w.list_count;
    const auto normal = [&](std::int32_t i) { return &w.list_normal[static_cast<std::size_t>(3 * i)]; };
    auto& label = w.list_label;
    const double ca = std::cos(alpha);

    // Extends group g until a full pass adds nothing. Membership is passed on from face to face:
    // with a limit of 25 degrees, normals at 0, 20 and 40 degrees form one group although the
    // outer two are 40 degrees apart. Normals within about 2.6 degrees of parallel or opposite
    // join whatever the limit is.
    const auto grow = [&](std::int32_t g) {
        for (bool changed = true; changed;) {
            changed = false;
            for (std::int32_t i = 0; i < count; ++i) {
                if (label[static_cast<std::size_t>(i)] != g) continue;
                for (std::int32_t j = 0; j < count; ++j) {
                    if (label[static_cast<std::size_t>(j)] != 0) continue;
                    const double d = vec_dot(normal(i), normal(j));
                    if (d > ca || std::abs(d) > 0.999) {
                        label[static_cast<std::size_t>(j)] = g;
                        changed = true;
                    }
                }
            }
        }
    };
    // The first face starts group 1 and the first face left over starts group 2. Whatever remains
    // goes into group 3 without a test of likeness, so that group can hold quite different
    // directions.
    if (count > 0) label[0] = 1;
    grow(1);
    for (std::int32_t i = 0; i < count; ++i)
        if (label[static_cast<std::size_t>(i)] == 0) {
            label[static_cast<std::size_t>(i)] = 2;
            break;
        }
    grow(2);
    for (std::int32_t i = 0; i < count; ++i)
        if (label[static_cast<std::size_t>(i)] == 0) label[static_cast<std::size_t>(i)] = 3;

    std::int32_t k_count[3] = {0, 0, 0};
    double coherence[3] = {1.0, 1.0, 1.0};
    double sums[3][3] = {};
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t m = label[static_cast<std::size_t>(i)] - 1;
        ++k_count[m];
        // Coherence is the smallest cosine between two members of a group: 1 for a flat group,
        // lower the more it curves. An empty group keeps 1.
        for (std::int32_t j = 0; j < count; ++j)
            if (label[static_cast<std::size_t>(j)] == m + 1)
                coherence[m] = std::min(coherence[m], vec_dot(normal(i), normal(j)));
        const double wi = w.list_weight[static_cast<std::size_t>(i)];
        // A normal that points against the sum so far is added reversed, so that opposite normals
        // in one group strengthen the direction instead of cancelling it.
        const double sign = vec_dot(sums[m], normal(i)) >= 0.0 ? wi : -wi;
        for (int k = 0; k < 3; ++k)
            sums[m][k] += sign * normal(i)[k];
    }
    // If every group is flat, this end gives no sign of curvature. Mode 1 tells curve_edges() to
    // choose again here with the help of the other end.
    if (std::min({coherence[0], coherence[1], coherence[2]}) > 0.999 && r.mode == 0) r.mode = 1;
    for (auto& g : sums) {
        // Given an axis, the normals are reduced to the plane across it, so the bend has no
        // component along the axis.
        if (s_length != 0.0) remove_along(g, s);
        unit(g);
    }
    // A group "crosses" when its normal points out of the edge at P, that is, when its faces close
    // off the edge's end. The threshold is a cosine of at least 0.8, or about 37 degrees; a limit
    // of 60 degrees raises it to 1.01 * 0.866 = 0.875.
    const double h = std::max(1.01 * std::sin(alpha), 0.8);
    bool cross[3];
    for (int m = 0; m < 3; ++m)
        cross[m] = vec_dot(sums[m], v) > h;

    int chosen = 0;
    if (r.mode == 2) {
        const double t1 = vec_dot(sums[0], reference), t2 = vec_dot(sums[1], reference),
                     t3 = vec_dot(sums[2], reference);
        chosen = t1 >= t2 && t1 >= t3 ? 0 : (t2 >= t3 ? 1 : 2);
    } else {
        double best = 0.0;
        for (int m = 0; m < 3; ++m) {
            // The lowest score wins, so a curved group (say 0.93) is preferred to a flat one
            // (1.0). Crossing groups and groups with opposing normals get 2 and are taken as a
            // last resort. On a tie the earlier group stays.
            double score = cross[m] ? 2.0 : coherence[m];
            if (score < 0.0) score = 2.0;
            if (m == 0 || score < best) {
                best = score;
                chosen = m;
            }
        }
    }
    double n[3] = {sums[chosen][0], sums[chosen][1], sums[chosen][2]};
    const std::int32_t k = k_count[chosen];

    double a[3];
    for (int m = 0; m < 3; ++m)
        a[m] = std::abs(vec_dot(n, sums[m]));
    // If two other groups are both nearly perpendicular to the chosen one (cosine below 0.2, more
    // than about 78 degrees apart), the normal becomes the line in which their two planes meet,
    // turned to the side of the third group. This keeps the bend within both neighbouring planes,
    // as at a corner of the body.
    const auto corner = [&](int i, int j, int other) {
        if (!(a[i] < 0.2 && a[j] < 0.2 && k_count[i] > 0 && k_count[j] > 0)) return false;
        vec_cross(sums[i], sums[j], n);
        if (vec_dot(n, sums[other]) < 0.0)
            for (double& c : n)
                c = -c;
        return true;
    };
    // The first pair that fits ends the search. Without one, the first nearly perpendicular group
    // alone is removed from the normal, so the bend stays in that group's plane.
    if (!corner(0, 1, 2) && !corner(1, 2, 0) && !corner(2, 0, 1)) {
        for (int m = 0; m < 3; ++m)
            if (a[m] < 0.2 && k_count[m] > 0) {
                remove_along(n, sums[m]);
                break;
            }
    }
    unit(n);
    // With fewer than four faces in the chosen group, the directions of crossing groups are
    // removed as well, which makes the normal perpendicular to the faces that close off the edge.
    if (k < 4) {
        for (int m = 0; m < 3; ++m)
            if (cross[m]) remove_along(n, sums[m]);
        unit(n);
    }
    r.cross = cross[0] || cross[1] || cross[2] ? 1 : 0;
    // The angle between a chord and the tangent at its end is half the angle of the arc, hence the
    // factor 2. If normal and edge direction have the product 0.1736, the chord is tilted by 10
    // degrees and the arc spans 20. The minimum with 1 guards asin against rounding.
    r.theta = 2.0 * std::asin(std::min(std::abs(vec_dot(n, v)), 1.0));
    for (int j = 0; j < 3; ++j)
        r.normal[j] = n[j];
    unit(r.face_sum);
    return r;
}

namespace {

// ---------------------------------------------------------------- edge curving

std::int32_t split_group(std::int32_t n) {
    // A result of 0 means the node is not in a split group, and edge_end_normal() then collects
    // its faces from the element incidence instead.
    if (!split_on()) return 0;
    const std::int32_t g = at(ip_split_n2g, 2 * std::int64_t{n});
    return g > 0 ? g : 0;
}

// Places the inner nodes of each edge on an arc between its ends. Six words describe an edge:
// words 1 and 2 are the end nodes, 3 and 4 the inner nodes, and word 5 is the order, 2 for one
// inner node and 3 for two. Each test below that fails leaves the edge as generated.
void curve_edges(Work& w) {
    for (std::int32_t edge = 1; edge <= edge_total; ++edge) {
        const std::int64_t base = 6 * std::int64_t{edge - 1};
        const std::int32_t order = at(ip_edge_1, base + 5);
        const std::int32_t e1 = stand_in(at(ip_edge_1, base + 1));
        const std::int32_t e2 = stand_in(at(ip_edge_1, base + 2));
        const std::int32_t i1 = stand_in(at(ip_edge_1, base + 3));
        const std::int32_t i2 = stand_in(at(ip_edge_1, base + 4));
        if (e1 <= 0 || e2 <= 0) continue;

        double chord[3];
        for (int k = 0; k < 3; ++k)
            chord[k] = xyz(e1)[k] - xyz(e2)[k];
        const double length = std::sqrt(vec_dot(chord, chord));
        // A zero-length edge has no direction: nothing to bend.
        if (length == 0.0) continue;
        const double e_hat[3] = {chord[0] / length, chord[1] / length, chord[2] / length};
        // The stricter length limit of the two ends applies.
        if (length > std::min(w.length_limit[w.i(e1)], w.length_limit[w.i(e2)])) continue;
        if (w.refine[w.i(e1)] == 1 && w.refine[w.i(e2)] == 1) continue;
        // Nodes numbered up to generated_from existed before the higher-order nodes were made and
        // keep their place. This also drops edges without an inner node, so the lookup of the raw
        // node number below is never made with 0.
        if (i1 <= w.generated_from) continue;
        if (split_on()) {
            const std::int32_t m = at(ip_split_n2m, at(ip_edge_1, base + 3));
            if ((m != 0 && m <= w.generated_from) || w.processed[w.i(i1)] == 1) continue;
        }
        if (order == 2 || order == 3) w.processed[w.i(i1)] = 1;
        if (order == 3 && i2 > 0) w.processed[w.i(i2)] = 1;

        // The first element listed for the edge determines the part from whose side the surface is
        // seen.
        const std::int32_t j = at(ip_edge_2, edge);
        const std::int32_t part = element_part(at(ip_edge_3, 2 * std::int64_t{j} - 1),
                                               at(ip_edge_3, 2 * std::int64_t{j}));
        const double alpha = std::min(w.angle[w.i(e1)], w.angle[w.i(e2)]);
        const std::int32_t g1 = split_group(e1), g2 = split_group(e2);

        EndNormal end1 = edge_end_normal(w, e1, e2, part, alpha, 0, nullptr, g1);
        EndNormal end2 = edge_end_normal(w, e2, e1, part, alpha, 0, nullptr, g2);
        const double* face_sum = end2.face_sum;
        // When one end is flat and the other is not, the flat end is evaluated again and picks the
        // group nearest to the curved end's normal. Otherwise the two normals could belong to
        // different surfaces that meet at the flat end. The face sum follows the end evaluated
        // last.
        if (end1.mode == 1 && end2.mode == 0) {
            end1 = edge_end_normal(w, e1, e2, part, alpha, 2, end2.normal, g1);
            face_sum = end1.face_sum;
        } else if (end1.mode == 0 && end2.mode == 1) {
            end2 = edge_end_normal(w, e2, e1, part, alpha, 2, end1.normal, g2);
            face_sum = end2.face_sum;
        }
        if (end1.overflow || end2.overflow) continue;
        double theta1 = end1.theta, theta2 = end2.theta;
        // With end option 0 at both ends, an end closed off by a crossing face takes over the
        // larger angle. If theta1 is 0 there, theta2 is 20 degrees and phi is 20 degrees, the edge
        // bends by 20; without this the minimum below would keep it straight.
        if (w.end_option[w.i(e1)] == 0 && w.end_option[w.i(e2)] == 0) {
            if (end1.cross == 1) theta1 = std::max(theta1, theta2);
            if (end2.cross == 1) theta2 = std::max(theta1, theta2);
        }
        const double phi = std::acos(std::clamp(vec_dot(end1.normal, end2.normal), -1.0, 1.0));
        // An angle above the limit counts as a real corner of the part, which is to stay sharp.
        if (phi > alpha || std::abs(theta1) > alpha || std::abs(theta2) > alpha) continue;
        // The smallest of the three estimates is used, so a single one that sees no curvature is
        // enough to keep the edge straight.
        double theta = std::min({phi, theta1, theta2});
        // e_hat points from e2 to e1. On a convex surface the end normals lean apart, the
        // difference is positive and the edge bulges along mid; on a concave one the sign turns
        // and it bends the other way.
        if (vec_dot(end1.normal, e_hat) - vec_dot(end2.normal, e_hat) < 0.0) theta = -theta;
        // Given the test above, this catches the case of equality. In particular, a limit of 0
        // moves no node at all.
        if (alpha <= std::abs(theta)) continue;
        double mid[3];
        for (int k = 0; k < 3; ++k)
            mid[k] = 0.5 * (end1.normal[k] + end2.normal[k]);
        unit(mid);
        // If the mean normal is nearly at right angles to the faces along the edge, bending would
        // slide the nodes within those faces. The angle is set to 0 and the nodes go onto the
        // chord.
        if (std::abs(vec_dot(mid, face_sum)) < 0.1) theta = 0.0;

        std::int32_t placed[2] = {0, 0};
        double target[2][3];
        const double *x1 = xyz(e1), *x2 = xyz(e2);
        if (order == 2) {
            // Height of a circular arc of angle theta over the middle of its chord. For length 10
            // and 60 degrees this is 10 * (0.5 - 0.433) / 0.5 = 1.34. Zero is handled apart
            // because the quotient would be 0 / 0.
            const double h = theta != 0.0 ? length * (0.5 - 0.5 * std::cos(0.5 * theta)) /
                                                std::sin(0.5 * theta)
                                          : 0.0;
            for (int k = 0; k < 3; ++k)
                target[0][k] = 0.5 * (x1[k] + x2[k]) + h * mid[k];
            placed[0] = i1;
        } else if (order == 3) {
            // Height of a flat arc at one third of its chord, for small angles: with length 9 and
            // theta 0.2 both nodes are lifted by 0.2. The first inner node lies nearer to e1, the
            // second nearer to e2.
            const double s = theta * length / 9.0;
            for (int k = 0; k < 3; ++k) {
                target[0][k] = (2.0 / 3.0) * x1[k] + (1.0 / 3.0) * x2[k] + s * mid[k];
                target[1][k] = (1.0 / 3.0) * x1[k] + (2.0 / 3.0) * x2[k] + s * mid[k];
            }
            placed[0] = i1;
            placed[1] = i2;
        }
        for (int m = 0; m < 2; ++m) {
            const std::int32_t p = placed[m];
            if (p <= 0) continue;
            const std::size_t k = w.i(p);
            const double* x0 = xyz0(p);
            double* up = &w.u[3 * k];
            double x[3];
            for (int j2 = 0; j2 < 3; ++j2) {
                // The displacement is kept because interior_relaxation() passes it on from the
                // surface to the nodes below.
                up[j2] = target[m][j2] - x0[j2];
                x[j2] = target[m][j2];
            }
            if (w.csys_flag[k] == 1 && w.csys_kind_last == kCylindricalFixed) {
                double r[3];
                for (int j2 = 0; j2 < 3; ++j2)
                    r[j2] = x0[j2] - w.origin[3 * k + j2];
                const double along = vec_dot(r, w.axis_last);
                for (int j2 = 0; j2 < 3; ++j2)
                    r[j2] -= along * w.axis[3 * k + j2];
                const double radius = std::sqrt(vec_dot(r, r));
                // A node on the axis has no radial direction: it stays where it is.
                const double ur = radius != 0.0 ? vec_dot(up, r) / (radius * radius) : 0.0;
                for (int j2 = 0; j2 < 3; ++j2) {
                    // Just the radial part of the displacement is kept, so the node does not move
                    // around or along the axis. With u = (1,1,0) and r = (2,0,0) the factor is 0.5
                    // and the result (1,0,0).
                    up[j2] = ur * r[j2];
                    x[j2] = x0[j2] + up[j2];
                }
            }
            move_node(p, x);
        }
    }
}

// ---------------------------------------------------------------- trimmed holes

void trim_hole_faces_project(Work& w) {
    // Puts the higher-order nodes of faces on a trimmed hole exactly onto the cylinder. In a hole
    // record of 20 reals, the first three are a point on the axis, the next three its direction
    // and the seventh the radius. This follows curve_edges() so that the cylinder overrules the
    // estimated arc.
    std::int32_t list[kFaceNodesMax];
    for (std::int32_t f = 1; f <= face_total; ++f) {
        const std::int32_t kind = face_kind(f);
        if (kind < 1 || kind > 6) continue;
        face_nodes(f, list);
        const std::int32_t count = kFaceKindNodes[kind];
        const std::int32_t corners = kind % 2 == 1 ? 3 : 4;
        for (std::int32_t k = 0; k < count; ++k)
            list[k] = stand_in(list[k]);
        if (list[0] <= 0) continue;
        const std::int32_t hole = at(ip_trim_nhole, list[0]);
        if (hole == 0) continue;
        const double* rec = ptr(ip_trim_rhole) + 20 * std::int64_t{hole - 1};
        const double *o = rec, *a = rec + 3;
        const double radius = rec[6];
        const auto radial = [&](std::int32_t n, double* r) {
            for (int k = 0; k < 3; ++k)
                r[k] = xyz(n)[k] - o[k];
            remove_along(r, a);
            return std::sqrt(vec_dot(r, r));
        };
        double r[3];
        // The first corner must lie on the cylinder to within 1e-4 of the radius, or 0.001 for a
        // radius of 10. The remaining corners need only belong to the same hole.
        if (radius == 0.0 || std::abs(radial(list[0], r) / radius - 1.0) > 1.0e-4) continue;
        bool on_hole = true;
        for (std::int32_t k = 1; k < corners; ++k)
            on_hole = on_hole && list[k] > 0 && at(ip_trim_nhole, list[k]) == hole;
        if (!on_hole) continue;
        // Keeps face_interior_nodes() away from this face, since its refit would take the inner
        // nodes off the cylinder again.
        w.face_hole[static_cast<std::size_t>(f)] = 1;

        // Faces of kind 6 alternate between projection and averaging for 20 rounds, which spaces
        // their nodes evenly along the curved face. Other kinds are projected once. Corners are
        // not moved in either step.
        const std::int32_t rounds = kind == 6 ? 20 : 1;
        const auto avg = [](double* x, const double* a1, const double* a2) {
            for (int k = 0; k < 3; ++k)
                x[k] = (2.0 * x[k] + a1[k] + a2[k]) / 4.0;
        };
        for (std::int32_t round = 1; round <= rounds; ++round) {
            for (std::int32_t k = corners; k < count; ++k) {
                const std::int32_t p = list[k];
                if (p <= 0) continue;
                const double rl = radial(p, r);
                // On the axis there is no radial direction: the node stays.
                if (rl == 0.0) continue;
                double* x = xyz(p);
                // Moves the node along its own radius: with radius 10 and a distance of 8, a
                // quarter of r is added, which gives 10.
                for (int j = 0; j < 3; ++j)
                    x[j] += (radius - rl) / rl * r[j];
            }
            // The last round stops after the projection, so the nodes end on the cylinder and not
            // at an average beside it.
            if (kind != 6 || round == rounds) continue;
            // Per side: its two corners and the two nodes between them, as positions in the face's
            // node list counted from 1. Each inner node moves halfway to the mean of its
            // neighbours; the second one already uses the new place of the first.
            static constexpr int kSides[4][4] = {{1, 2, 5, 6}, {2, 3, 7, 8}, {3, 4, 9, 10}, {4, 1, 11, 12}};
            for (const auto& s : kSides) {
                double* xp = xyz(list[s[2] - 1]);
                double* xq = xyz(list[s[3] - 1]);
                avg(xp, xyz(list[s[0] - 1]), xq);
                avg(xq, xyz(list[s[1] - 1]), xp);
            }
            // Per row an inner node and its four neighbours. The formula amounts to half the old
            // position plus half the mean of the neighbours.
            static constexpr int kNear[4][5] = {
                {13, 5, 12, 14, 16}, {14, 6, 7, 13, 15}, {15, 8, 9, 14, 16}, {16, 10, 11, 13, 15}};
            for (const auto& s : kNear) {
                double* xi = xyz(list[s[0] - 1]);
                for (int k = 0; k < 3; ++k) {
                    const double around = xyz(list[s[1] - 1])[k] + xyz(list[s[2] - 1])[k] +
                                          xyz(list[s[3] - 1])[k] + xyz(list[s[4] - 1])[k];
                    xi[k] = (2.0 * xi[k] + around / 2.0) / 4.0;
                }
            }
        }
        // Up to here only the current coordinates were changed. This takes them over as initial
        // coordinates and marks the nodes as moved.
        for (std::int32_t k = 0; k < count; ++k)
            if (list[k] > 0) move_node(list[k], xyz(list[k]));
    }
}

void split_copies_follow() {
    if (!split_on()) return;
    for (std::int32_t n = 1; n <= node_total; ++n) {
        const std::int32_t m = stand_in(n);
        if (m == n) continue;
        for (int k = 0; k < 3; ++k) {
            xyz(n)[k] = xyz(m)[k];
            xyz0(n)[k] = xyz0(m)[k];
        }
    }
}

// ---------------------------------------------------------------- relaxation below the surface

// Rows of the faces of quadratic (4 nodes) and cubic (8 nodes) hexahedra, and opposite faces.
constexpr std::int32_t kHexqRows[6][4] = {{17, 16, 20, 12}, {10, 19, 14, 18}, {9, 18, 13, 17},
                                          {20, 15, 19, 11}, {12, 11, 10, 9},  {13, 14, 15, 16}};
// Positions are 1-based in the element's node list. A node of one face is paired with the opposite
// face's row read backwards: entry 25, first in the first row, goes with 27, last in the second. A
// change to the order in one row must be matched in its opposite.
constexpr std::int32_t kHexcRows[6][8] = {
    {25, 26, 24, 23, 32, 31, 15, 16}, {11, 12, 29, 30, 20, 19, 28, 27},
    {9, 10, 27, 28, 18, 17, 26, 25},  {31, 32, 22, 21, 30, 29, 13, 14},
    {16, 15, 14, 13, 12, 11, 10, 9},  {17, 18, 19, 20, 21, 22, 23, 24}};
// Opposite face by face number, counted from 1, hence the -1 where it is used as an index.
constexpr std::int32_t kOpposite[6] = {2, 1, 4, 3, 6, 5};

// Marks nodes where the surface has a ridge: the averaged normal departs from that of an adjoining
// outer face by more than about 26 degrees (cosine below 0.9). It relies on the unit normals from
// surface_data(). An edge with both ends marked passes the mark to its inner nodes.
void feature_nodes(Work& w) {
    const double* norm = ptr(ip_node_norm);
    for (std::int32_t f = 1; f <= face_total; ++f) {
        if (at(ip_face_ext, f) != 1) continue;
        std::int32_t c[4];
        corners4(f, c);
        double n[3];
        diagonal_normal(c, n);
        for (std::int32_t p : c)
            if (std::abs(vec_dot(norm + 3 * std::int64_t{p - 1}, n)) < 0.9) w.feature[w.i(p)] = 1;
    }
    for (std::int32_t d = 1; d <= edge_total; ++d) {
        const std::int64_t base = 6 * std::int64_t{d - 1};
        if (w.feature[w.i(at(ip_edge_1, base + 1))] != 1 ||
            w.feature[w.i(at(ip_edge_1, base + 2))] != 1)
            continue;
        for (int k = 3; k <= 4; ++k)
            if (at(ip_edge_1, base + k) > 0) w.feature[w.i(at(ip_edge_1, base + k))] = 1;
    }
}

// True for a face inside one part: either two owners with the same type and part, or, with
// splitting on, a face with one owner that has a split partner across the gap.
bool inner_face_same_part(std::int32_t f) {
    const std::int64_t first = at(ip_face_2, f), end = at(ip_face_2, std::int64_t{f} + 1);
    if (end - first == 1) return split_on() && at(ip_split_face_neigh, f) != 0;
    if (end - first != 2) return false;
    std::int32_t e1 = 0, t1 = 0, e2 = 0, t2 = 0;
    owner(first, e1, t1);
    owner(first + 1, e2, t2);
    return t1 == t2 && element_part(e1, t1) == element_part(e2, t2);
}

// Carries the bending of the surface into quadratic and cubic hexahedra (types 4 and 6), so that
// elements below a bent surface are not squeezed on one side. Nothing happens unless some node has
// the interior flag.
void interior_relaxation(Work& w) {
    if (std::find(w.interior.begin(), w.interior.end(), 1) == w.interior.end()) return;
    feature_nodes(w);
    const std::size_t n = static_cast<std::size_t>(w.nodes);
    std::vector<double> d(3 * n, 0.0), sum(3 * n), count(n);
    const double* norm = ptr(ip_node_norm);
    std::int32_t nodes[64];
    // Each sweep reads the displacements of the previous one and updates them at its end, so the
    // result does not depend on the order of the elements. A sweep carries the motion about one
    // element layer further in.
    for (int sweep = 0; sweep < 10; ++sweep) {
        std::fill(sum.begin(), sum.end(), 0.0);
        std::fill(count.begin(), count.end(), 0.0);
        for (std::int32_t t : {4, 6}) {
            const bool cubic = t == 6;
            const int width = cubic ? 8 : 4;
            for (std::int32_t e = 1; e <= element_count(t); ++e) {
                element_nodes_(e, t, nodes);
                std::int32_t faces[6];
                std::int32_t nf = 0;
                element_faces(e, t, faces, nf);
                for (int j = 0; j < 6 && j < nf; ++j) {
                    const std::int32_t* row = cubic ? kHexcRows[j] : kHexqRows[j];
                    const std::int32_t* other =
                        cubic ? kHexcRows[kOpposite[j] - 1] : kHexqRows[kOpposite[j] - 1];
                    // All edge nodes of the face must be flagged for interior smoothing, and the
                    // face must lie within one part.
                    bool flagged = true;
                    for (int k = 0; k < width; ++k)
                        flagged = flagged && w.interior[w.i(nodes[row[k] - 1])] == 1;
                    if (!flagged || !inner_face_same_part(faces[j])) continue;
                    std::int32_t c[4];
                    corners4(faces[j], c);
                    double nf_hat[3];
                    diagonal_normal(c, nf_hat);
                    for (int k = 0; k < width; ++k) {
                        std::int32_t a = nodes[row[k] - 1];
                        std::int32_t b = nodes[other[width - 1 - k] - 1];
                        if (cubic) {
                            a = stand_in(a);
                            b = stand_in(b);
                        }
                        const std::size_t ia = w.i(a), ib = w.i(b);
                        double wv[3];
                        // Total displacement of the partner node on the opposite face: what the
                        // edge curving gave it plus what earlier sweeps added.
                        for (int q = 0; q < 3; ++q)
                            wv[q] = w.u[3 * ib + q] + d[3 * ib + q];
                        const double wl = std::sqrt(vec_dot(wv, wv));
                        double wh[3] = {0.0, 0.0, 0.0};
                        if (wl > 0.0)
                            for (int q = 0; q < 3; ++q)
                                wh[q] = wv[q] / wl;
                        const double* na = norm + 3 * ia;
                        // The motion is passed on if it runs mainly through the element, within
                        // about 26 degrees of the face normal, and does not push the receiving
                        // node out of the surface. Nodes inside the body have a zero normal and so
                        // pass the second test.
                        const bool along = std::abs(vec_dot(wh, nf_hat)) > 0.9 &&
                                           std::abs(vec_dot(na, wh)) < 0.1 && wl > 0.0;
                        // The two types average differently. With one partner moving by 0.2 and
                        // another whose motion does not qualify, the quadratic case ignores the
                        // second and gets 0.2, while the cubic case counts it as zero and gets
                        // 0.1.
                        if (!cubic) {
                            if (!along) continue;
                            for (int q = 0; q < 3; ++q)
                                sum[3 * ia + q] += wv[q];
                            count[ia] += 1.0;
                        } else {
                            if (w.feature[ia] == 1) continue;
                            count[ia] += 1.0;
                            if (!along) continue;
                            // Takes out the part along the surface normal, so a surface node
                            // slides in its tangent plane.
                            const double s = vec_dot(wv, na);
                            for (int q = 0; q < 3; ++q)
                                sum[3 * ia + q] += wv[q] - s * na[q];
                        }
                    }
                }
            }
        }
        for (std::size_t k = 0; k < n; ++k)
            for (int q = 0; q < 3; ++q)
                d[3 * k + q] = 0.5 * d[3 * k + q] + 0.5 * sum[3 * k + q] / std::max(count[k], 1.0);
    }
    for (std::int32_t p = 1; p <= w.nodes; ++p) {
        const std::size_t k = w.i(p);
        // Nodes without a displacement are left out so that they are not marked as moved.
        if (d[3 * k] == 0.0 && d[3 * k + 1] == 0.0 && d[3 * k + 2] == 0.0) continue;
        double x[3];
        for (int q = 0; q < 3; ++q)
            x[q] = xyz0(p)[q] + d[3 * k + q];
        move_node(p, x);
    }
    split_copies_follow();
}

// ---------------------------------------------------------------- face-interior nodes

// Moves p along l1 or l2 until it lies (to 0.001 of a line length) on the planes normal to
// the lines through m1 and m2.
void two_plane_point(double* p, const double* m1, const double* l1, const double* m2,
                     const double* l2, int iterations) {
    // A line of zero length defines no plane; the point then stays where it is.
    const double s1 = vec_dot(l1, l1), s2 = vec_dot(l2, l2);
    if (s1 == 0.0 || s2 == 0.0) return;
    for (int it = 0; it < iterations; ++it) {
        double r1[3], r2[3];
        for (int k = 0; k < 3; ++k) {
            r1[k] = p[k] - m1[k];
            r2[k] = p[k] - m2[k];
        }
        // a1 and a2 are the remaining distances to the two planes in units of the line lengths,
        // and the larger one is corrected first. For l1 = (2,0,0), m1 at the origin and p =
        // (1,0,0), a1 is -0.5 and the step brings p to the origin. Lines at an angle disturb each
        // other, hence the repetition.
        const double a1 = -vec_dot(r1, l1) / s1, a2 = -vec_dot(r2, l2) / s2;
        for (int k = 0; k < 3; ++k)
            p[k] += std::abs(a1) > std::abs(a2) ? a1 * l1[k] : a2 * l2[k];
        if (std::max(std::abs(a1), std::abs(a2)) <= 0.001) break;
    }
}

// Refits the nodes inside faces of kind 4, 5 and 6 after their edges were bent; other kinds have
// no such nodes to move. It comes after the relaxation, which can still move edge nodes.
void face_interior_nodes(Work& w) {
    std::int32_t list[kFaceNodesMax];
    for (std::int32_t f = 1; f <= face_total; ++f) {
        if (w.face_hole[static_cast<std::size_t>(f)] != 0) continue;
        const std::int32_t kind = face_word(f, 6);
        if (kind != 4 && kind != 5 && kind != 6) continue;
        face_nodes(f, list);
        const std::int32_t count = kFaceKindNodes[kind];
        // A face none of whose nodes moved keeps its generated nodes: the refit would only
        // give them back up to rounding.
        bool moved = false;
        for (std::int32_t k = 0; k < count; ++k)
            moved = moved || (list[k] > 0 && moved_nodes[static_cast<std::size_t>(list[k] - 1)]);
        if (!moved) continue;
        std::int32_t c[4];
        corners4(f, c);
        double n[3];
        // A face without area has no normal to lift the nodes along.
        if (diagonal_normal(c, n) == 0.0) continue;
        const std::int32_t corners = kind == 5 ? 3 : 4;
        double centre[3] = {0.0, 0.0, 0.0};
        for (std::int32_t k = 0; k < corners; ++k)
            for (int j = 0; j < 3; ++j)
                centre[j] += xyz(list[k])[j] / corners;
        const auto x = [&](int position) { return xyz(list[position - 1]); };
        const auto generated = [&](int position) { return list[position - 1] > w.generated_from; };
        // The test on the first node after the corners tells whether the face's higher-order nodes
        // were generated or given with the model; given ones stay.
        if (kind == 4 && generated(5)) {
            double m1[3], m2[3], l1[3], l2[3];
            for (int j = 0; j < 3; ++j) {
                m1[j] = 0.5 * (x(5)[j] + x(7)[j]);
                m2[j] = 0.5 * (x(6)[j] + x(8)[j]);
                l1[j] = x(7)[j] - x(5)[j];
                l2[j] = x(8)[j] - x(6)[j];
            }
            double r1[3], r2[3];
            for (int j = 0; j < 3; ++j) {
                r1[j] = m1[j] - centre[j];
                r2[j] = m2[j] - centre[j];
            }
            // The offsets of both midlines from the centre of the corners add up. A face raised by
            // 0.1 along one midline alone lifts its centre node by 0.1, one raised along both by
            // 0.2.
            const double h = vec_dot(r1, n) + vec_dot(r2, n);
            double p[3];
            for (int j = 0; j < 3; ++j)
                p[j] = x(9)[j] + h * n[j];
            two_plane_point(p, m1, l1, m2, l2, 100);
            move_node(list[8], p);
        } else if (kind == 5 && generated(4)) {
            double p[3];
            for (int j = 0; j < 3; ++j) {
                double edges = 0.0;
                // A quarter of the six edge nodes minus a sixth of the three corners. On a flat,
                // evenly divided triangle this gives 1.5 - 0.5 = 1 times the centroid, and bent
                // edges pull the node along.
                for (int k = 4; k <= 9; ++k)
                    edges += x(k)[j];
                p[j] = edges / 4.0 - (x(1)[j] + x(2)[j] + x(3)[j]) / 6.0;
            }
            move_node(list[9], p);
        } else if (kind == 6 && generated(5)) {
            // Per row the inner node, then two pairs of edge nodes on opposite sides, the nearer
            // one first. The weights 2/3 and 1/3 mark the point a third of the way along the
            // connecting line, through which the node's plane runs.
            static constexpr int kLines[4][5] = {
                {13, 5, 10, 12, 7}, {14, 6, 9, 7, 12}, {15, 9, 6, 8, 11}, {16, 10, 5, 11, 8}};
            for (const auto& line : kLines) {
                double m1[3], m2[3], l1[3], l2[3];
                for (int j = 0; j < 3; ++j) {
                    m1[j] = (2.0 / 3.0) * x(line[1])[j] + (1.0 / 3.0) * x(line[2])[j];
                    m2[j] = (2.0 / 3.0) * x(line[3])[j] + (1.0 / 3.0) * x(line[4])[j];
                    l1[j] = x(line[2])[j] - x(line[1])[j];
                    l2[j] = x(line[4])[j] - x(line[3])[j];
                }
                if (vec_dot(l1, l1) == 0.0 || vec_dot(l2, l2) == 0.0) continue;
                double r1[3], r2[3];
                for (int j = 0; j < 3; ++j) {
                    r1[j] = m1[j] - centre[j];
                    r2[j] = m2[j] - centre[j];
                }
                const double h = vec_dot(r1, n) + vec_dot(r2, n);
                double p[3];
                for (int j = 0; j < 3; ++j)
                    p[j] = x(line[0])[j] + h * n[j];
                two_plane_point(p, m1, l1, m2, l2, 1000);
                move_node(list[line[0] - 1], p);
            }
        }
    }
}

// ---------------------------------------------------------------- edge feature angles

void edge_feature_angles() {
    // Stores, per edge, the angle in degrees between two outer faces that meet there: 0 on a flat
    // surface, 90 on the edge of a cube. Edges with an end off the surface, or with fewer than two
    // such faces, keep the value they had.
    const double* norm = ptr(ip_node_norm);
    const auto nonzero = [&](std::int32_t p) {
        const double* v = norm + 3 * std::int64_t{p - 1};
        return v[0] != 0.0 || v[1] != 0.0 || v[2] != 0.0;
    };
    for (std::int32_t d = 1; d <= edge_total; ++d) {
        const std::int64_t base = 6 * std::int64_t{d - 1};
        const std::int32_t a = at(ip_edge_1, base + 1), b = at(ip_edge_1, base + 2);
        if (a <= 0 || b <= 0 || !nonzero(a) || !nonzero(b)) continue;
        double normals[2][3];
        std::int32_t found = 0;
        // The search stops at two faces, which is also the size of normals; further outer faces at
        // the same edge are not looked at.
        for (std::int32_t j = at(ip_edge_2, d); j < at(ip_edge_2, std::int64_t{d} + 1) && found < 2;
             ++j) {
            std::int32_t faces[6];
            std::int32_t count = 0;
            element_faces(at(ip_edge_3, 2 * std::int64_t{j} - 1), at(ip_edge_3, 2 * std::int64_t{j}),
                          faces, count);
            for (std::int32_t i = 0; i < count && found < 2; ++i) {
                const std::int32_t f = faces[i];
                if (f <= 0 || !single_owner(f)) continue;
                std::int32_t c[4];
                corners4(f, c);
                const bool has_a = std::find(c, c + 4, a) != c + 4;
                const bool has_b = std::find(c, c + 4, b) != c + 4;
                if (has_a && has_b) diagonal_normal(c, normals[found++]);
            }
        }
        if (found < 2) continue;
        at(ip_edge_sharp, d) =
            std::acos(std::clamp(vec_dot(normals[0], normals[1]), -1.0, 1.0)) * kDegree;
    }
}

// Projects x onto the plane through point o with unit normal e (e of zero length: unchanged).
void plane_project(double* x, const double* o, double* e) {
    // The vector e is normalised in place, so the caller's copy is changed.
    double length = 0.0;
    vec_normalize(e, length);
    if (length == 0.0) return;
    double r[3];
    for (int k = 0; k < 3; ++k)
        r[k] = x[k] - o[k];
    const double s = vec_dot(r, e);
    for (int k = 0; k < 3; ++k)
        x[k] -= s * e[k];
}

} // namespace

// Adds the area of a face to its nodes in fixed shares for corner, edge and inner nodes, chosen by
// the face kind. For kind 4 and area 9 each corner gets 1.5625, each edge node 0.625 and the
// centre 0.25, together 9. Values are added to what node_area holds, so the caller clears it
// first; faces of another kind add nothing.
void face_area_distribute(std::int32_t f, double area, double* node_area) {
    struct Shares {
        double corner, edge, inner;
    };
    static constexpr Shares kShares[7] = {{0.0, 0.0, 0.0},
                                          {1.0 / 3.0, 0.0, 0.0},
                                          {0.25, 0.0, 0.0},
                                          {0.25, 0.0833, 0.0},
                                          {0.1736111111111111, 0.06944444444444445, 0.027777777777777776},
                                          {0.166666, 0.066666, 0.1},
                                          {0.1111, 0.0555, 0.0278}};
    // Number of edge nodes per kind. In the node list the corners come first, then the edge nodes,
    // then the inner ones, and the position alone selects the share.
    static constexpr std::int32_t kEdgeNodes[7] = {0, 0, 0, 3, 4, 6, 8};
    const std::int32_t kind = face_kind(f);
    if (kind < 1 || kind > 6) return;
    std::int32_t list[kFaceNodesMax];
    face_shape_nodes(f, list);
    const std::int32_t corners = kind % 2 == 1 ? 3 : 4;
    const Shares& s = kShares[kind];
    for (std::int32_t k = 0; k < kFaceKindNodes[kind]; ++k) {
        const std::int32_t p = list[k];
        if (p <= 0) continue;
        const double share =
            k < corners ? s.corner : (k < corners + kEdgeNodes[kind] ? s.edge : s.inner);
        node_area[p - 1] += area * share;
    }
}

// Nodes numbered above nodes_before are the generated ones that may move. The steps depend on
// their order: the parts fill angles the commands left at zero, the relaxation needs the surface
// normals and the displacements of the edges, and the face refit needs the final edge nodes and
// the marks of hole faces.
void smooth_mesh(std::int32_t nodes_before, std::span<const std::int32_t> fine_side,
                 std::span<const std::int32_t> coarse_side) {
    const std::int32_t n = node_total;
    // Sized and cleared for the present node count, before the first call of move_node(), which
    // indexes it.
    moved_nodes.assign(static_cast<std::size_t>(n), 0);
    Work w(n, nodes_before);
    refinement_flags(w, fine_side, coarse_side);
    commands_apply(w);
    part_angles(w);
    surface_data(w);
    curve_edges(w);
    if (cmd::count(kTrimHoleKeyword) > 0) trim_hole_faces_project(w);
    split_copies_follow();
    interior_relaxation(w);
    face_interior_nodes(w);
    edge_feature_angles();
    // Makes the smoothed mesh the initial geometry for all nodes, including those whose current
    // coordinates were written without move_node().
    std::copy(ptr(ip_node_coord), ptr(ip_node_coord) + 3 * std::int64_t{n}, ptr(ip_node_ini_coord));
}

// Re-centres the nodes inside hexahedra of types 4 and 6 and elements of type 9 if a node of the
// element was moved. Does nothing when the list of moved nodes does not fit the present node
// count, for example after a reset.
void hexq_center_nodes_update(std::int32_t nodes_before) {
    if (moved_nodes.size() != static_cast<std::size_t>(node_total)) return;
    std::int32_t nodes[64];
    const auto touched = [&](std::int32_t m) {
        for (std::int32_t k = 0; k < m; ++k)
            if (nodes[k] > 0 && moved_nodes[static_cast<std::size_t>(nodes[k] - 1)] != 0) return true;
        return false;
    };
    const auto generated = [&](std::int32_t local) { return nodes[local - 1] > nodes_before; };
    const auto x = [&](std::int32_t local) { return xyz(nodes[local - 1]); };
    // Moves a node onto the plane across the line from a to b, through the point with weight w1 at
    // a: 0.5 is the middle, 2/3 is a third of the way from a. It changes the current coordinates
    // only, so a move_node() call has to follow.
    const auto third_plane = [&](std::int32_t node, std::int32_t a, std::int32_t b, double w1) {
        double o[3], e[3];
        for (int k = 0; k < 3; ++k) {
            o[k] = w1 * x(a)[k] + (1.0 - w1) * x(b)[k];
            e[k] = x(a)[k] - x(b)[k];
        }
        plane_project(x(node), o, e);
    };
    for (std::int32_t e = 1; e <= element_count(4); ++e) {
        element_nodes_(e, 4, nodes);
        if (!generated(27) || !touched(27)) continue;
        // Pairs of nodes 21-22, 23-24 and 25-26 give three planes whose projections are applied in
        // turn. The common point is reached exactly when the three lines are perpendicular, and
        // approximately otherwise.
        for (std::int32_t a : {21, 23, 25})
            third_plane(27, a, a + 1, 0.5);
        move_node(nodes[26], x(27));
    }
    // One row per inner node 57 to 64, holding three pairs of nodes. The first of a pair is the
    // nearer one and gets the weight 2/3.
    static constexpr std::int32_t kPlanes[8][6] = {
        {41, 45, 33, 37, 49, 53}, {42, 48, 37, 33, 52, 54}, {48, 42, 38, 36, 51, 55},
        {45, 41, 36, 38, 50, 56}, {44, 46, 34, 40, 53, 49}, {43, 47, 40, 34, 54, 52},
        {47, 43, 39, 35, 55, 51}, {46, 44, 35, 39, 56, 50}};
    for (std::int32_t e = 1; e <= element_count(6); ++e) {
        element_nodes_(e, 6, nodes);
        if (!touched(64)) continue;
        for (std::int32_t k = 0; k < 8; ++k) {
            const std::int32_t node = 57 + k;
            if (!generated(node)) continue;
            for (int plane = 0; plane < 3; ++plane)
                third_plane(node, kPlanes[k][2 * plane], kPlanes[k][2 * plane + 1], 2.0 / 3.0);
            move_node(nodes[node - 1], x(node));
        }
    }
    // Nodes 39 and 40 divide the line from 37 to 38 into thirds: with 37 at 0 and 38 at 3 they go
    // to 1 and 2. Each is moved only if it was generated.
    for (std::int32_t e = 1; e <= element_count(9); ++e) {
        element_nodes_(e, 9, nodes);
        if (!touched(40)) continue;
        double p[3];
        if (generated(39)) {
            for (int k = 0; k < 3; ++k)
                p[k] = (2.0 / 3.0) * x(37)[k] + (1.0 / 3.0) * x(38)[k];
            move_node(nodes[38], p);
        }
        if (generated(40)) {
            for (int k = 0; k < 3; ++k)
                p[k] = (1.0 / 3.0) * x(37)[k] + (2.0 / 3.0) * x(38)[k];
            move_node(nodes[39], p);
        }
    }
}

// Afterwards the size no longer matches a model that has nodes, so hexq_center_nodes_update()
// stays idle until the next smoothing.
void smooth_mesh_reset() {
    moved_nodes.clear();
}

} // namespace tervane
