/*
 * Answers questions about element faces from flat tables: the nodes, owners, kind and outer flag
 * of a face, and what follows from them, such as normals, points, centroids, boxes and parts. A
 * query starts from an element and reaches face numbers through element_face_index, or starts from
 * a face and reaches its elements through the owner entries. Face, element and node numbers count
 * from 1, with 0 for none. Surface geometry runs from face_shape_nodes through the shape routines
 * to sums over node coordinates. The tables must be filled before the queries run; the shared
 * state written here is face_total and ip_cnorm_ptr.
 */
#include "model/faces.hpp"
#include "model/face_shape_nodes.hpp"

#include "core/named_arrays.hpp"
#include "model/face_shapes.hpp"
#include "model/element_accessors.hpp"
#include "model/element_connectivity.hpp"
#include "model/element_types.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/user_exports.hpp"
#include "core/vector_tensor.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

// Highest valid face number; faces run from 1 to this value.
std::int32_t face_total = 0;

namespace {

// Words 1 to 4 of a record are the corner nodes, word 5 is the face kind, and word 6 is handed out
// by face_kind_info.
constexpr std::int32_t kFaceRecordInts = 6;
constexpr std::int32_t kSplitEntryInts = 12;

// Local corners by family shape: tetrahedra, hexahedra, pentahedra.
constexpr std::int32_t kTetCorners[4][4] = {{1, 3, 2, 0}, {1, 2, 4, 0}, {3, 4, 2, 0}, {1, 4, 3, 0}};
// A zero in the fourth place of a row marks a triangular face. The rows follow the local face
// numbers, and face_integration_points begins its own rows in the same corner order, so the tables
// must change together.
constexpr std::int32_t kHexCorners[6][4] = {{1, 5, 8, 4}, {2, 3, 7, 6}, {1, 2, 6, 5},
                                            {4, 8, 7, 3}, {1, 4, 3, 2}, {5, 6, 7, 8}};
constexpr std::int32_t kPrismCorners[5][4] = {
    {1, 4, 3, 2}, {2, 3, 6, 5}, {5, 6, 4, 1}, {1, 2, 5, 0}, {3, 4, 6, 0}};

// Word w (1..6) of the record of face f.
inline std::int32_t face_word(std::int32_t f, std::int32_t w) {
    // Both at and f count from 1: word 5 of face 3 is entry 2 * 6 + 5 = 17.
    return at(ip_face_1, static_cast<std::int64_t>(f - 1) * kFaceRecordInts + w);
}

inline void face_corners(std::int32_t f, std::int32_t* c) {
    // ptr gives a raw pointer to the first entry, so no extra 1 is added here, unlike in
    // face_word.
    const std::int32_t* r = ptr(ip_face_1) + static_cast<std::int64_t>(f - 1) * kFaceRecordInts;
    for (int k = 0; k < 4; ++k)
        c[k] = r[k];
}

// Owner entries of face f: first and one past the last.
inline void face_owner_range(std::int32_t f, std::int64_t& first, std::int64_t& end) {
    // The range is half open and read from two neighbouring pointers, so the pointer table needs
    // one entry more than there are faces.
    first = at(ip_face_2, f);
    end = at(ip_face_2, static_cast<std::int64_t>(f) + 1);
}

// Owner entry j is a pair of words, element number then type: entry 3 sits in words 5 and 6.
inline void owner_entry(std::int64_t j, std::int32_t& e, std::int32_t& t) {
    e = at(ip_face_3, 2 * j - 1);
    t = at(ip_face_3, 2 * j);
}

// Faces per element for the face queries: solids by shape, one for the shell list.
inline std::int32_t faces_of(std::int32_t t) {
    // Types outside these two groups give 0, which makes the callers' loops over local faces do
    // nothing.
    return is_solid_type(t) || t == kShellList ? element_face_count(t) : 0;
}

inline const double* node_xyz(NamedArray<Pool::r> coords, std::int32_t n) {
    // Three doubles per node. Node 0 would point in front of the array, so callers must sort out
    // empty node slots first.
    return ptr(coords) + 3 * (static_cast<std::int64_t>(n) - 1);
}

// The owner entry that stands for the face seen from outside, or its second owner; a face
// with one owner has no second and gives its first.
std::int64_t owner_pick(std::int32_t f, bool second) {
    std::int64_t first = 0, end = 0;
    face_owner_range(f, first, end);
    return second && end - first >= 2 ? first + 1 : first;
}

template <std::size_t N>
bool contains(const std::int32_t (&list)[N], std::int32_t count, std::int32_t q) {
    return std::find(list, list + std::min<std::int32_t>(count, N), q) != list + count;
}

} // namespace

// Fills four local corner numbers, counted from 1, for local face j. A type that is not solid, or
// a j out of range, gives four zeros, and the fourth is also zero on triangular faces.
void local_face_corners(std::int32_t t, std::int32_t j, std::int32_t* corners) {
    const std::int32_t* row = nullptr;
    if (j >= 1 && j <= element_face_count(t) && is_solid_type(t)) {
        // The number of faces tells the shape apart: 4 is a tetrahedron, 6 a hexahedron, and what
        // remains a pentahedron.
        switch (element_face_count(t)) {
        case 4:
            row = kTetCorners[j - 1];
            break;
        case 6:
            row = kHexCorners[j - 1];
            break;
        default:
            row = kPrismCorners[j - 1];
            break;
        }
    }
    for (int k = 0; k < 4; ++k)
        corners[k] = row ? row[k] : 0;
}

// Turns local face j of an element into its face number. Solids of a family are stored with a
// fixed number of faces each, so face 2 of hexahedron 3 is entry 2 * 6 + 2 = 14. An entry of the
// shell list has one face and ignores j; other types give 0. The range of j is not checked.
std::int32_t element_face_index(std::int32_t j, std::int32_t e, std::int32_t t) {
    if (is_solid_type(t))
        return at(solid_family(t).face,
                  static_cast<std::int64_t>(e - 1) * element_face_count(t) + j);
    if (t == kShellList) return at(ip_shell_face, e);
    return 0;
}

// Counts the distinct corners of a solid that lie on a face with a nonzero outer flag. A
// hexahedron with faces 1 and 3 outside marks corners 1, 4, 5, 8 and then 1, 2, 5, 6, which gives
// 6 and not 8.
std::int32_t element_outer_corner_count(std::int32_t e, std::int32_t t) {
    if (!is_solid_type(t)) return 0;
    bool outer[8] = {};
    for (std::int32_t j = 1; j <= element_face_count(t); ++j) {
        const std::int32_t f = element_face_index(j, e, t);
        // A number beyond face_total is not a valid face, so this test has to come before the flag
        // is read.
        if (f <= 0 || f > face_total || at(ip_face_ext, f) == 0) continue;
        std::int32_t local[4];
        local_face_corners(t, j, local);
        for (const std::int32_t k : local)
            if (k > 0) outer[k - 1] = true;
    }
    return static_cast<std::int32_t>(std::count(outer, outer + element_corner_count(t), true));
}

// Edge counterpart of element_face_index; here a shell does use j, as it holds four edge slots.
std::int32_t element_edge_index(std::int32_t j, std::int32_t e, std::int32_t t) {
    if (is_solid_type(t))
        return at(solid_family(t).edge,
                  static_cast<std::int64_t>(e - 1) * element_edge_count(t) + j);
    if (t == kShellList) return at(ip_shell_edge, static_cast<std::int64_t>(e - 1) * 4 + j);
    return 0;
}

// Unit normal from the current coordinates, taken from the corner order of the element and not
// from the outer flag as face_normal_at does. The normal stays zero for other types and when one
// of the first three corners is missing. Shells ignore j.
void element_face_normal(std::int32_t e, std::int32_t t, std::int32_t j, double* normal) {
    normal[0] = normal[1] = normal[2] = 0.0;
    std::int32_t nodes[kMaxElementNodes] = {};
    std::int32_t c[4] = {};
    if (is_solid_type(t)) {
        element_nodes_(e, t, nodes);
        std::int32_t local[4];
        local_face_corners(t, j, local);
        for (int k = 0; k < 4; ++k)
            c[k] = local[k] ? nodes[local[k] - 1] : 0;
    } else if (is_shell_family(t) || t == kShellList) {
        element_nodes_(e, t, nodes); // a code-91 shell leaves the fourth entry 0
        for (int k = 0; k < 4; ++k)
            c[k] = nodes[k];
    } else {
        return;
    }
    if (c[0] == 0 || c[1] == 0 || c[2] == 0) return;
    const double* x1 = node_xyz(ip_node_coord, c[0]);
    const double* x2 = node_xyz(ip_node_coord, c[1]);
    const double* x3 = node_xyz(ip_node_coord, c[2]);
    double d1[3], d2[3];
    for (int k = 0; k < 3; ++k)
        d1[k] = x3[k] - x1[k];
    // The cross product of the two diagonals gives the quadrilateral's normal. On a triangle the
    // third corner stands in for the fourth, which leaves two edges meeting there and keeps the
    // same direction. For the unit square the diagonals (1, 1, 0) and (-1, 1, 0) give (0, 0, 2),
    // then (0, 0, 1).
    const double* x4 = c[3] != 0 ? node_xyz(ip_node_coord, c[3]) : x3;
    for (int k = 0; k < 3; ++k)
        d2[k] = x4[k] - x2[k];
    vec_cross(d1, d2, normal);
    double length = 0.0;
    vec_normalize(normal, length);
}

// Lists corners first and then the additional nodes, padding with zeros; nodes must have room for
// kFaceNodesMax entries. The additional nodes of a triangle begin in the fourth slot, directly
// after its corners.
void face_nodes(std::int32_t f, std::int32_t* nodes) {
    for (int k = 4; k < kFaceNodesMax; ++k)
        nodes[k] = 0;
    face_corners(f, nodes);
    const std::int64_t first = at(ip_face_4, f);
    const std::int64_t end = at(ip_face_4, static_cast<std::int64_t>(f) + 1);
    // The slot is chosen while a repeated fourth corner is still in place, so on such a
    // quadrilateral the additional nodes begin at the fifth slot, where the shape routines expect
    // them.
    std::int32_t k = nodes[3] != 0 ? 4 : 3;
    for (std::int64_t j = first; j < end && k < kFaceNodesMax; ++j)
        nodes[k++] = at(ip_face_5, j);
    // Has to stay last: clearing the repeated corner earlier would shift the additional nodes by
    // one slot.
    if (nodes[3] == nodes[2]) nodes[3] = 0;
}

// The node list for shape function sums. Even kinds are quadrilaterals and need a real node in the
// fourth slot, so a collapsed one gets its third corner back; a zero there would make node_xyz
// point in front of the coordinates.
void face_shape_nodes(std::int32_t f, std::int32_t* nodes) {
    face_nodes(f, nodes);
    const std::int32_t kind = face_word(f, 5);
    if (kind > 0 && kind % 2 == 0 && nodes[3] == 0) nodes[3] = nodes[2];
}

std::int32_t face_kind(std::int32_t f) {
    return face_word(f, 5);
}

// Note the order: a receives word 6 and b receives the kind, word 5.
void face_kind_info(std::int32_t f, std::int32_t& a, std::int32_t& b) {
    a = face_word(f, 6);
    b = face_word(f, 5);
}

// Part of one owner, both returned and stored in part. With two owners it takes the end of the
// range opposite to the one face_ext_part takes: the first for flag -1, the last for flag 1 or 0.
std::int32_t face_part(std::int32_t f, std::int32_t& part) {
    std::int64_t first = 0, end = 0;
    face_owner_range(f, first, end);
    const std::int64_t j = (end - first == 1 || at(ip_face_ext, f) == -1) ? first : end - 1;
    std::int32_t e = 0, t = 0;
    owner_entry(j, e, t);
    part = element_part(e, t);
    return part;
}

// Here j is an owner entry, as given by face_owner_range, and not a face number.
std::int32_t face_owner_part(std::int64_t j) {
    std::int32_t e = 0, t = 0;
    owner_entry(j, e, t);
    return element_part(e, t);
}

// Part on the side named by the outer flag: the first owner for 1, the last for another nonzero
// flag, and 0 when the flag is zero.
std::int32_t face_ext_part(std::int32_t f) {
    const std::int32_t ext = at(ip_face_ext, f);
    if (ext == 0) return 0;
    std::int64_t first = 0, end = 0;
    face_owner_range(f, first, end);
    std::int32_t e = 0, t = 0;
    owner_entry(ext == 1 ? first : end - 1, e, t);
    return element_part(e, t);
}

// Mean of the corners in the initial coordinates, without area weights. A repeated fourth corner
// counts twice, so a collapsed quadrilateral does not give the plain triangle mean.
void face_ini_center(std::int32_t f, double* point) {
    std::int32_t c[4];
    face_corners(f, c);
    const std::int32_t k = c[3] == 0 ? 3 : 4;
    point[0] = point[1] = point[2] = 0.0;
    for (std::int32_t j = 0; j < k; ++j) {
        const double* x = node_xyz(ip_node_ini_coord, c[j]);
        for (int d = 0; d < 3; ++d)
            point[d] += x[d];
    }
    for (int d = 0; d < 3; ++d)
        point[d] /= k;
}

// Compares two corner loops that may start at different corners or run in opposite directions. The
// position is the place, from 1, of the tuple's first node in corners; the orientation is 1 or -1.
// Corners {1, 2, 3, 4} and tuple {3, 2, 1, 4} give position 3 and orientation -1. Position 0 means
// no match.
void face_corner_index(const std::int32_t* corners, const std::int32_t* tuple,
                       std::int32_t& position, std::int32_t& orientation) {
    position = 0;
    orientation = 0;
    // If either side has no fourth node, the first three corners alone are compared, so a
    // triangular tuple can match a quadrilateral.
    const bool quad = corners[3] != 0 && tuple[3] != 0;
    const std::int32_t m = quad ? 4 : 3;
    std::int32_t p = -1;
    for (std::int32_t k = 0; k < m; ++k)
        if (corners[k] == tuple[0]) {
            p = k;
            break;
        }
    if (p < 0) return;
    bool forward = true, backward = true;
    for (std::int32_t k = 1; k < m; ++k) {
        forward = forward && corners[(p + k) % m] == tuple[k];
        // Adding m keeps the index from going negative before the remainder is taken.
        backward = backward && corners[(p - k + m) % m] == tuple[k];
    }
    if (forward || backward) {
        position = p + 1;
        orientation = forward ? 1 : -1;
    }
}

// Finds the first face whose corners match the tuple in either direction, searching only the
// elements around the tuple's first node. When nodes have been split, copies of one node count as
// equal. The order filter 0 accepts any element, and an entry of the shell list counts as order 1.
// Returns 0 when nothing matches.
std::int32_t face_find_by_nodes(const std::int32_t* tuple, std::int32_t order_filter) {
    // Starting nodes: the tuple's first node, or every copy of its split group.
    std::int32_t starts[64];
    std::int32_t start_count = 1;
    starts[0] = tuple[0];
    const std::int32_t group = node_split_group(tuple[0]);
    // After a split the wanted face may hang on another copy of the first node, so the elements
    // around those copies are searched as well.
    if (group >= 1) {
        node_split_copies(tuple[0], start_count, starts, 64);
        // Keeps the loop below inside starts, whatever count comes back.
        start_count = std::min<std::int32_t>(start_count, 64);
        if (start_count == 0) return 0;
    }
    std::int32_t tuple_groups[4] = {};
    if (node_split_switch == 1)
        for (int k = 0; k < 4; ++k)
            tuple_groups[k] = tuple[k] != 0 ? node_split_group(tuple[k]) : 0;

    for (std::int32_t s = 0; s < start_count; ++s) {
        std::int64_t first = 0, end = 0;
        node_incidence_range(starts[s], first, end);
        for (std::int64_t j = first; j < end; ++j) {
            std::int32_t e = 0, t = 0;
            node_incidence_entry(j, e, t);
            if (t == kShellList) {
                if (order_filter != 0 && order_filter != 1) continue;
            } else if (order_filter != 0 && order_filter != element_order(t)) {
                continue;
            }
            for (std::int32_t i = 1; i <= faces_of(t); ++i) {
                const std::int32_t f = element_face_index(i, e, t);
                if (f == 0) continue;
                std::int32_t c[4];
                face_corners(f, c);
                if (node_split_switch == 1) {
                    for (int k = 0; k < 4; ++k) {
                        const std::int32_t g = c[k] != 0 ? node_split_group(c[k]) : 0;
                        // Group 0 means the node was never split. Without this test two unrelated
                        // unsplit nodes would pass as copies of each other, because tuple_groups
                        // holds 0 for those too.
                        if (g == 0) continue;
                        for (int m = 0; m < 4; ++m)
                            if (tuple_groups[m] == g) {
                                // The corner takes the tuple's own number for that group, so the
                                // plain comparison below works. If nodes 10 and 50 are copies and
                                // the tuple names 10, a corner 50 is read as 10. Only the local
                                // copy c changes, not the face table.
                                c[k] = tuple[m];
                                break;
                            }
                    }
                }
                std::int32_t position = 0, orientation = 0;
                face_corner_index(c, tuple, position, orientation);
                if (position != 0) return f;
            }
        }
    }
    return 0;
}

// Collects the distinct faces that have n as a corner; additional nodes on edges or inside a face
// do not count. Never writes more than capacity entries, and returns false if a further face was
// found that did not fit.
bool node_faces_bounded(std::int32_t n, std::int32_t* faces, std::int32_t capacity,
                        std::int32_t& count) {
    count = 0;
    bool fits = true;
    std::int64_t first = 0, end = 0;
    node_incidence_range(n, first, end);
    for (std::int64_t j = first; j < end; ++j) {
        std::int32_t e = 0, t = 0;
        node_incidence_entry(j, e, t);
        for (std::int32_t i = 1; i <= faces_of(t); ++i) {
            const std::int32_t f = element_face_index(i, e, t);
            if (f == 0) continue;
            std::int32_t c[4];
            face_corners(f, c);
            if (c[0] != n && c[1] != n && c[2] != n && c[3] != n) continue;
            // A face between two elements is met once from each of them, so it must be looked up
            // before it is added.
            if (std::find(faces, faces + count, f) != faces + count) continue;
            if (count >= capacity) {
                fits = false;
                continue;
            }
            faces[count++] = f;
        }
    }
    return fits;
}

// Drops the overflow result, so a list cut off at kNodeFaceListBound looks like a full one; call
// node_faces_bounded where the difference matters. The array must hold kNodeFaceListBound entries.
void node_faces(std::int32_t n, std::int32_t* faces, std::int32_t& count) {
    node_faces_bounded(n, faces, kNodeFaceListBound, count);
}

// Takes the user's element number and looks up the internal number and type. Here additional nodes
// count too, unlike in node_faces_bounded. An unknown number or an element that is not solid gives
// an empty list.
void element_faces_with_node(std::int32_t n, std::int32_t user_id, std::int32_t* faces,
                             std::int32_t& count) {
    count = 0;
    const std::int64_t s = element_u2i_map.slot(user_id);
    if (s == 0) return;
    const std::int32_t e = element_u2i_map.word(s, 1);
    const std::int32_t t = element_u2i_map.word(s, 2);
    if (!is_solid_type(t)) return;
    for (std::int32_t i = 1; i <= element_face_count(t); ++i) {
        const std::int32_t f = element_face_index(i, e, t);
        if (f == 0) continue;
        std::int32_t nodes[kFaceNodesMax];
        face_nodes(f, nodes);
        bool has = false;
        for (int k = 0; k < kFaceNodesMax; ++k)
            has = has || (nodes[k] != 0 && nodes[k] == n);
        if (has && std::find(faces, faces + count, f) == faces + count) faces[count++] = f;
    }
}

// Local coordinates of node n on face f, by its place in the list from face_nodes. They stay zero
// if the kind is out of range or n is not listed; no row of the tables is all zero, so that result
// cannot be mistaken for a node.
void face_node_local_coord(std::int32_t f, std::int32_t n, double* xi) {
    // Natural coordinates of the listed nodes per kind, thirds to four decimals.
    static constexpr double kTri[10][3] = {{1, 0, 0},           {0, 1, 0},
                                           {0, 0, 1},           {0.6667, 0.3333, 0},
                                           {0.3333, 0.6667, 0}, {0, 0.6667, 0.3333},
                                           {0, 0.3333, 0.6667}, {0.3333, 0, 0.6667},
                                           {0.6667, 0, 0.3333}, {0.3333, 0.3333, 0.3333}};
    static constexpr double kTri6[3][3] = {{0.5, 0.5, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5}};
    static constexpr double kQuad[4][3] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    static constexpr double kQuad9[4][3] = {{0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
    static constexpr double kQuad16[12][3] = {
        {-0.3333, -1, 0},      {0.3333, -1, 0},      {1, -0.3333, 0},     {1, 0.3333, 0},
        {0.3333, 1, 0},        {-0.3333, 1, 0},      {-1, 0.3333, 0},     {-1, -0.3333, 0},
        {-0.3333, -0.3333, 0}, {0.3333, -0.3333, 0}, {0.3333, 0.3333, 0}, {-0.3333, 0.3333, 0}};
    xi[0] = xi[1] = xi[2] = 0.0;
    const std::int32_t kind = face_kind(f);
    if (kind < 1 || kind > 6) return;
    std::int32_t nodes[kFaceNodesMax];
    face_nodes(f, nodes);
    const std::int32_t listed = kind == 4 ? 8 : kFaceKindNodes[kind]; // the centre node of
                                                                      // kind 4 is not listed
    std::int32_t k = -1;
    // Empty slots hold 0, so the test on n keeps a zero argument from matching one.
    for (std::int32_t j = 0; j < listed; ++j)
        if (nodes[j] == n && n != 0) {
            k = j;
            break;
        }
    if (k < 0) return;
    const double* row = nullptr;
    if (kind % 2 == 1) {
        // The quadratic triangle has one node per edge and its own rows; the cubic one runs
        // straight through kTri. Place 3 is (0.5, 0.5, 0) for kind 3 but (0.6667, 0.3333, 0) for
        // kind 5.
        row = (kind == 3 && k >= 3) ? kTri6[k - 3] : kTri[k];
    } else {
        // The first four places are the corners for each even kind, so the tables for additional
        // nodes start at place 4: place 5 of a kind 4 face is (1, 0, 0).
        row = k < 4 ? kQuad[k] : kind == 4 ? kQuad9[k - 4] : kQuad16[k - 4];
    }
    for (int d = 0; d < 3; ++d)
        xi[d] = row[d];
}

namespace {

// Tangents of the face at a local point from the face shape derivatives.
void face_tangents(std::int32_t kind, const std::int32_t* nodes, double* local, double* t1,
                   double* t2) {
    double n[kFaceNodesMax], dn[32];
    const std::int32_t count = kFaceKindNodes[kind];
    // Start of the second derivative block in dn, which must agree with the layout the shape
    // routines write: 16 for quadrilaterals, 10 for triangles.
    std::int32_t second = 16;
    if (kind % 2 == 1) {
        tri_face_shape(n, dn, local, kind);
        second = 10;
    } else {
        quad_face_shape(n, dn, local, kind);
    }
    for (int d = 0; d < 3; ++d)
        t1[d] = t2[d] = 0.0;
    for (std::int32_t k = 0; k < count; ++k) {
        const double* x = node_xyz(ip_node_coord, nodes[k]);
        for (int d = 0; d < 3; ++d) {
            t1[d] += dn[k] * x[d];
            t2[d] += dn[second + k] * x[d];
        }
    }
}

// The plain 3- and 4-node faces (distinct corners) without the general shape tables: the same
// sums in the same order as face_tangents. False where the general path must decide.
bool linear_face_tangents(std::int32_t kind, const std::int32_t* c, double* local, double* t1,
                          double* t2) {
    if (kind == 1) {
        // Written back for the caller, as the shape routine for triangles also does.
        local[2] = 1.0 - local[0] - local[1];
        const double* x[3] = {node_xyz(ip_node_coord, c[0]), node_xyz(ip_node_coord, c[1]),
                              node_xyz(ip_node_coord, c[2])};
        for (int d = 0; d < 3; ++d) {
            // The factors 0.0 and 1.0 are the constant derivatives of the linear triangle.
            // Dropping those terms could change the sign of a zero or hide a coordinate that is
            // not finite.
            t1[d] = 0.0 + 1.0 * x[0][d];
            t1[d] += 0.0 * x[1][d];
            t1[d] += -1.0 * x[2][d];
            t2[d] = 0.0 + 0.0 * x[0][d];
            t2[d] += 1.0 * x[1][d];
            t2[d] += -1.0 * x[2][d];
        }
        return true;
    }
    // A collapsed quadrilateral is left to the general path, which can move the point away from
    // the corner where the tangents line up.
    if (kind != 2 || c[3] == 0 || c[3] == c[2]) return false;
    double dn[32];
    quad4_face_derivatives(dn, local);
    for (int d = 0; d < 3; ++d)
        t1[d] = t2[d] = 0.0;
    for (int k = 0; k < 4; ++k) {
        const double* x = node_xyz(ip_node_coord, c[k]);
        for (int d = 0; d < 3; ++d) {
            t1[d] += dn[k] * x[d];
            t2[d] += dn[16 + k] * x[d];
        }
    }
    return true;
}

} // namespace

// Unit normal at a local point, turned round when the outer flag is -1. Linear faces take a short
// path, the rest go through the shape tables. The local point is both input and output: the third
// triangle coordinate is filled in, and on quadrilaterals the point may be moved towards the
// centre. A kind outside 1 to 6 gives a zero normal.
void face_normal_at(std::int32_t f, double* local, double* normal) {
    const std::int32_t kind = face_kind(f);
    normal[0] = normal[1] = normal[2] = 0.0;
    if (kind < 1 || kind > 6) return;
    if (kind <= 2) {
        std::int32_t c[4];
        face_corners(f, c);
        double t1[3], t2[3], length = 0.0;
        if (linear_face_tangents(kind, c, local, t1, t2)) {
            if (kind == 2) {
                // Unit length makes the dot product below the cosine of the angle between the
                // tangents; 0.99 is about 8 degrees.
                vec_normalize(t1, length);
                vec_normalize(t2, length);
            }
            // Nearly parallel tangents go to the general path, which moves the point inwards.
            if (kind == 1 || std::abs(vec_dot(t1, t2)) <= 0.99) {
                vec_cross(t1, t2, normal);
                vec_normalize(normal, length);
                if (at(ip_face_ext, f) == -1)
                    for (int d = 0; d < 3; ++d)
                        normal[d] = -normal[d];
                return;
            }
        }
    }
    std::int32_t nodes[kFaceNodesMax];
    face_shape_nodes(f, nodes);
    double t1[3], t2[3], length = 0.0;
    if (kind % 2 == 1) {
        face_tangents(kind, nodes, local, t1, t2);
    } else {
        // Near a collapsed corner the tangents are almost parallel and their cross product has no
        // reliable direction. Each round pulls the point 5 percent closer to the centre, from 1 to
        // 0.95 to 0.9025, and tries again. After 100 rounds the last tangents are used as they
        // are.
        for (int attempt = 0; attempt < 100; ++attempt) {
            face_tangents(kind, nodes, local, t1, t2);
            vec_normalize(t1, length);
            vec_normalize(t2, length);
            if (std::abs(vec_dot(t1, t2)) <= 0.99) break;
            // The factor is the single precision 0.95 widened to double, which is not quite the
            // double 0.95; writing 0.95 would change results in the last digits.
            local[0] *= static_cast<double>(0.95f);
            local[1] *= static_cast<double>(0.95f);
        }
    }
    vec_cross(t1, t2, normal);
    vec_normalize(normal, length);
    if (at(ip_face_ext, f) == -1)
        for (int d = 0; d < 3; ++d)
            normal[d] = -normal[d];
}

// Maps a local point to space by weighting the current node coordinates with the shape values. For
// triangles the third local coordinate is computed from the first two and written back. A kind
// outside 1 to 6 gives the origin.
void face_point_coord(std::int32_t f, double* local, double* point) {
    const std::int32_t kind = face_kind(f);
    point[0] = point[1] = point[2] = 0.0;
    if (kind < 1 || kind > 6) return;
    std::int32_t nodes[kFaceNodesMax];
    face_shape_nodes(f, nodes);
    double n[kFaceNodesMax], dn[32];
    if (kind % 2 == 1)
        tri_face_shape(n, dn, local, kind);
    else
        quad_face_shape(n, dn, local, kind);
    for (std::int32_t k = 0; k < kFaceKindNodes[kind]; ++k) {
        const double* x = node_xyz(ip_node_coord, nodes[k]);
        for (int d = 0; d < 3; ++d)
            point[d] += n[k] * x[d];
    }
}

// For integration point q of a solid, gives up to three faces it lies next to, one per direction,
// with the part of each face's area that belongs to it. Only faces with outer flag 1 are reported;
// other slots, and types not handled below, stay zero.
void ip_external_faces(std::int32_t e, std::int32_t t, std::int32_t q, std::int32_t* faces,
                       double* shares) {
    for (int k = 0; k < 3; ++k) {
        faces[k] = 0;
        shares[k] = 0.0;
    }
    // Candidate local face per direction, 0 for none.
    std::int32_t local[3] = {};
    double d = 0.0;
    switch (t) {
    case kHexLinear: {
        static constexpr std::int32_t x1[] = {1, 4, 5, 8}, y1[] = {1, 2, 5, 6};
        // Each direction has two opposite faces, and the point belongs to one of them. Point 7 is
        // in neither list and above 4, so its candidates are faces 2, 4 and 6.
        local[0] = contains(x1, 4, q) ? 1 : 2;
        local[1] = contains(y1, 4, q) ? 3 : 4;
        local[2] = q <= 4 ? 5 : 6;
        // Four points share each face equally; the types with 9 and 16 points per face do the same
        // with their own fraction.
        d = 0.25;
        break;
    }
    case kHexQuadratic: {
        static constexpr std::int32_t f1[] = {1, 4, 5, 8, 12, 16, 17, 20, 21};
        static constexpr std::int32_t f2[] = {2, 3, 6, 7, 10, 14, 18, 19, 22};
        static constexpr std::int32_t f3[] = {1, 2, 5, 6, 9, 13, 17, 18, 23};
        static constexpr std::int32_t f4[] = {3, 4, 7, 8, 11, 15, 19, 20, 24};
        static constexpr std::int32_t f5[] = {1, 2, 3, 4, 9, 10, 11, 12, 25};
        static constexpr std::int32_t f6[] = {5, 6, 7, 8, 13, 14, 15, 16, 26};
        // With three points per direction a point can lie midway and touch neither face: point 9
        // is only in f3 and f5, so the first direction has no candidate.
        local[0] = contains(f1, 9, q) ? 1 : contains(f2, 9, q) ? 2 : 0;
        local[1] = contains(f3, 9, q) ? 3 : contains(f4, 9, q) ? 4 : 0;
        local[2] = contains(f5, 9, q) ? 5 : contains(f6, 9, q) ? 6 : 0;
        d = 1.0 / 9.0;
        break;
    }
    case kHexCubic: {
        static constexpr std::int32_t f1[] = {1,  4,  5,  8,  15, 16, 23, 24,
                                              25, 26, 31, 32, 33, 34, 35, 36};
        static constexpr std::int32_t f2[] = {2,  3,  6,  7,  11, 12, 19, 20,
                                              27, 28, 29, 30, 37, 38, 39, 40};
        static constexpr std::int32_t f3[] = {1,  2,  5,  6,  9,  10, 17, 18,
                                              25, 26, 27, 28, 41, 42, 43, 44};
        static constexpr std::int32_t f4[] = {3,  4,  7,  8,  13, 14, 21, 22,
                                              29, 30, 31, 32, 45, 46, 47, 48};
        static constexpr std::int32_t f5[] = {1,  2,  3,  4,  9,  10, 11, 12,
                                              13, 14, 15, 16, 49, 50, 51, 52};
        static constexpr std::int32_t f6[] = {5,  6,  7,  8,  17, 18, 19, 20,
                                              21, 22, 23, 24, 53, 54, 55, 56};
        local[0] = contains(f1, 16, q) ? 1 : contains(f2, 16, q) ? 2 : 0;
        local[1] = contains(f3, 16, q) ? 3 : contains(f4, 16, q) ? 4 : 0;
        local[2] = contains(f5, 16, q) ? 5 : contains(f6, 16, q) ? 6 : 0;
        d = 1.0 / 16.0;
        break;
    }
    case kPrismCubic: {
        static constexpr std::int32_t f4[] = {1, 2, 5, 7, 8, 12, 13, 15, 16, 19, 21, 23, 25, 27};
        local[0] = 2;
        local[1] = 3;
        local[2] = contains(f4, 14, q) ? 4 : 5;
        d = 1.0 / 16.0;
        break;
    }
    default:
        return;
    }
    for (int k = 0; k < 3; ++k) {
        if (local[k] == 0) continue;
        const std::int32_t f = element_face_index(local[k], e, t);
        if (f == 0 || at(ip_face_ext, f) != 1) continue;
        faces[k] = f;
        shares[k] = at(ip_face_area, f) * d;
    }
}

// Clears six slots whatever the type, so faces needs room for six. An entry below count can still
// be 0 if that local face has no number.
void element_faces(std::int32_t e, std::int32_t t, std::int32_t* faces, std::int32_t& count) {
    for (int k = 0; k < 6; ++k)
        faces[k] = 0;
    count = faces_of(t);
    for (std::int32_t j = 1; j <= count; ++j)
        faces[j - 1] = element_face_index(j, e, t);
}

// Centroid from the corners alone, in current coordinates; the additional nodes of higher kinds
// are not used. Returns the face kind as well.
std::int32_t face_centroid(std::int32_t f, double* point) {
    std::int32_t c[4];
    face_corners(f, c);
    const std::int32_t kind = face_kind(f);
    const double* p1 = node_xyz(ip_node_coord, c[0]);
    const double* p2 = node_xyz(ip_node_coord, c[1]);
    const double* p3 = node_xyz(ip_node_coord, c[2]);
    if (kind % 2 == 1 || c[3] == 0) {
        for (int d = 0; d < 3; ++d)
            point[d] = (p1[d] + p2[d] + p3[d]) / 3.0;
        return kind;
    }
    const double* p4 = node_xyz(ip_node_coord, c[3]);
    // The quadrilateral is cut along the diagonal from corner 1 to 3, and the centroids of the two
    // triangles are weighted by area. Corners (0, 0), (4, 0), (2, 2), (0, 2) give weights 8 and 4
    // and the centroid (1.556, 0.889). The weights are twice the areas, which cancels in the
    // division.
    double a[3], b[3], g[3], w[3];
    for (int d = 0; d < 3; ++d) {
        a[d] = p3[d] - p1[d];
        b[d] = p2[d] - p1[d];
        g[d] = p4[d] - p3[d];
    }
    vec_cross(a, b, w);
    const double a1 = std::sqrt(vec_dot(w, w));
    vec_cross(a, g, w);
    // A repeated fourth corner makes g zero and so a2 zero, which leaves the centroid of the first
    // triangle.
    const double a2 = std::sqrt(vec_dot(w, w));
    // Both triangles flat: the mean of the four corners.
    if (a1 + a2 == 0.0) {
        for (int d = 0; d < 3; ++d)
            point[d] = (p1[d] + p2[d] + p3[d] + p4[d]) / 4.0;
        return kind;
    }
    for (int d = 0; d < 3; ++d)
        point[d] =
            (a1 * (p1[d] + p2[d] + p3[d]) / 3.0 + a2 * (p1[d] + p3[d] + p4[d]) / 3.0) / (a1 + a2);
    return kind;
}

// Box around the nodes of the face, not around the surface itself, so a curved face can reach
// beyond it.
void face_bbox(std::int32_t f, double* lower, double* upper) {
    for (int d = 0; d < 3; ++d) {
        lower[d] = 1.0e20;
        upper[d] = -1.0e20;
    }
    std::int32_t nodes[kFaceNodesMax];
    face_shape_nodes(f, nodes);
    // The loop ends at the first empty slot. It needs the list from face_shape_nodes, because on a
    // collapsed quadrilateral face_nodes has a zero in the fourth slot and the additional nodes
    // behind it would be missed.
    for (int k = 0; k < kFaceNodesMax && nodes[k] != 0; ++k) {
        const double* x = node_xyz(ip_node_coord, nodes[k]);
        for (int d = 0; d < 3; ++d) {
            lower[d] = std::min(lower[d], x[d]);
            upper[d] = std::max(upper[d], x[d]);
        }
    }
}

// Lists the element's integration points that belong to local face j. Only count entries are
// written, so callers that read further must clear points first. A type that is not solid, or a j
// out of range, gives count 0.
void face_integration_points(std::int32_t t, std::int32_t j, std::int32_t* points,
                             std::int32_t& count) {
    // Rows per type and local face, zero-terminated.
    static constexpr std::int32_t kRows[9][6][17] = {
        {{1}, {1}, {1}, {1}},
        {{1, 5, 8, 4}, {2, 3, 7, 6}, {1, 2, 6, 5}, {4, 8, 7, 3}, {1, 4, 3, 2}, {5, 6, 7, 8}},
        {{1, 3, 2}, {1, 2, 4}, {3, 4, 2}, {1, 4, 3}},
        {{1, 5, 8, 4, 12, 16, 17, 20, 21},
         {2, 3, 7, 6, 10, 14, 18, 19, 22},
         {1, 2, 6, 5, 9, 13, 17, 18, 23},
         {4, 8, 7, 3, 11, 15, 19, 20, 24},
         {1, 4, 3, 2, 9, 10, 11, 12, 25},
         {5, 6, 7, 8, 13, 14, 15, 16, 26}},
        {{1, 3, 2, 7, 9, 10}, {1, 2, 4, 6, 7, 8}, {2, 3, 4, 5, 8, 10}, {1, 3, 4, 5, 6, 9}},
        {{1, 5, 8, 4, 15, 16, 23, 24, 25, 26, 31, 32, 33, 34, 35, 36},
         {2, 3, 7, 6, 11, 12, 19, 20, 27, 28, 29, 30, 37, 38, 39, 40},
         {1, 2, 6, 5, 9, 10, 17, 18, 25, 26, 27, 28, 41, 42, 43, 44},
         {4, 8, 7, 3, 13, 14, 21, 22, 29, 30, 31, 32, 45, 46, 47, 48},
         {1, 4, 3, 2, 9, 10, 11, 12, 13, 14, 15, 16, 49, 50, 51, 52},
         {5, 6, 7, 8, 17, 18, 19, 20, 21, 22, 23, 24, 53, 54, 55, 56}},
        {{1, 4, 3, 2}, {2, 3, 6, 5}, {5, 6, 4, 1}, {1, 2, 5}, {3, 4, 6}},
        {{1, 4, 3, 2, 7, 8}, {2, 3, 6, 5, 8, 9}, {5, 6, 4, 1, 7, 9}, {1, 2, 5}, {3, 4, 6}},
        {{1, 4, 3, 2, 7, 8, 9, 10, 11, 12, 19, 20},
         {2, 3, 6, 5, 8, 9, 13, 14, 16, 17, 21, 22},
         {5, 6, 4, 1, 11, 12, 13, 14, 15, 18, 23, 24},
         {1, 2, 5, 7, 15, 16},
         {3, 4, 6, 10, 17, 18}},
    };
    count = 0;
    if (!is_solid_type(t) || j < 1 || j > element_face_count(t)) return;
    // The type code is the row number, so the solid types must stay numbered 1 to 9 in the order
    // of this table. The rows are 17 wide so that a full one of 16 points still ends in a zero.
    const std::int32_t* row = kRows[t - 1][j - 1];
    for (int k = 0; k < kFaceNodesMax && row[k] != 0; ++k)
        points[count++] = row[k];
}

// Integration points next to face f in one of its owners, padded with zeros. Flag 1 takes the
// first owner, another flag the second if there is one.
void face_owner_points(std::int32_t f, std::int32_t* points) {
    for (int k = 0; k < kFaceNodesMax; ++k)
        points[k] = 0;
    const std::int64_t j = owner_pick(f, at(ip_face_ext, f) != 1);
    std::int32_t e = 0, t = 0;
    owner_entry(j, e, t);
    std::int32_t count = 0;
    // ip_face_7 runs parallel to the owner entries and gives the local number of this face within
    // that owner.
    face_integration_points(t, at(ip_face_7, j), points, count);
}

// Takes the second owner only for flag -1, so a face with flag 0 reports its first owner here,
// while face_owner_points uses the second.
std::int32_t face_element_user_id(std::int32_t f) {
    const std::int64_t j = owner_pick(f, at(ip_face_ext, f) == -1);
    std::int32_t e = 0, t = 0;
    owner_entry(j, e, t);
    return element_i2u_(e, t);
}

// Only the first owner entry is examined; a shell stored as a later owner is not found.
std::int32_t face_shell_index(std::int32_t f) {
    std::int32_t e = 0, t = 0;
    owner_entry(at(ip_face_2, f), e, t);
    return t == kShellList ? e : 0;
}

// Replaces a shell list number by the type code and number in the triangle or quadrilateral
// family. Both arguments are input and output, and they stay unchanged when the shell is in
// neither map.
void shell_family_of(std::int32_t& code, std::int32_t& s) {
    const std::int32_t tri = at(ip_shell_to_shellt, s);
    if (tri > 0) {
        code = kShellTri;
        s = tri;
        return;
    }
    const std::int32_t quad = at(ip_shell_to_shellq, s);
    if (quad > 0) {
        code = kShellQuad;
        s = quad;
    }
}

// Finds the edge a-b in shell s. The size is the place of a, counted from 1, and the sign is
// positive when b follows a and negative when b comes before it. With nodes {5, 6, 7, 8}, the pair
// 7, 8 gives 3 and 7, 6 gives -3. Returns 0 if the two are not neighbours.
std::int32_t shell_edge_position(std::int32_t s, std::int32_t a, std::int32_t b) {
    const std::int32_t* c = ptr(ip_shell_node) + static_cast<std::int64_t>(s - 1) * 4;
    // A missing or repeated fourth node makes the shell a triangle, so the loop closes from the
    // third node to the first.
    const std::int32_t m = (c[2] != c[3] && c[3] != 0) ? 4 : 3;
    for (std::int32_t k = 0; k < m; ++k) {
        if (c[k] != a) continue;
        if (c[(k + 1) % m] == b) return k + 1;
        if (c[(k + m - 1) % m] == b) return -(k + 1);
    }
    return 0;
}

// Finds an axis that two axis codes share, preferring z, then y, then x. Code 4 is x and y, code 5
// is y and z, so their bits 3 and 6 share 2 and the answer is 2. A code outside 0 to 7 counts as
// having no axis.
std::int32_t axis_code_common(std::int32_t p, std::int32_t q) {
    // Axis sets as bits x 1, y 2, z 4.
    static constexpr std::int32_t kAxes[8] = {0, 1, 2, 4, 3, 6, 5, 7};
    const std::int32_t both = (p >= 0 && p <= 7 ? kAxes[p] : 0) & (q >= 0 && q <= 7 ? kAxes[q] : 0);
    if (both & 4) return 3;
    if (both & 2) return 2;
    if (both & 1) return 1;
    return 0;
}

// Gathers the distinct parts of the elements that own faces around node n. Once capacity is
// reached, further parts are left out and count stays there.
void node_parts(std::int32_t n, std::int32_t& count, std::int32_t* parts, std::int32_t capacity) {
    count = 0;
    const std::int64_t first = at(ip_node_face_ptr, n);
    const std::int64_t end = at(ip_node_face_ptr, static_cast<std::int64_t>(n) + 1);
    for (std::int64_t k = first; k < end; ++k) {
        const std::int32_t f = at(ip_node_face_list, k);
        std::int64_t o1 = 0, o2 = 0;
        face_owner_range(f, o1, o2);
        for (std::int64_t j = o1; j < o2; ++j) {
            std::int32_t e = 0, t = 0;
            owner_entry(j, e, t);
            const std::int32_t p = element_part(e, t);
            if (std::find(parts, parts + count, p) != parts + count) continue;
            if (count < capacity) parts[count++] = p;
        }
    }
}

// Outer flag of a node. A split node is also external if another copy on the same side of the
// split is, so its own flag alone does not decide.
std::int32_t node_is_external(std::int32_t n) {
    const std::int32_t g =
        node_split_switch == 1 ? at(ip_split_n2g, 2 * static_cast<std::int64_t>(n)) : 0;
    if (g <= 0) return at(ip_node_ext, n);
    const std::int64_t first = at(ip_split_ptr, g);
    const std::int64_t end = at(ip_split_ptr, static_cast<std::int64_t>(g) + 1);
    if (end <= first) return 0;
    auto word = [](std::int64_t j, int w) {
        return at(ip_split_list, (j - 1) * kSplitEntryInts + w);
    };
    std::int32_t sub = 0;
    // Word 1 of an entry is the node and word 2 the subgroup it belongs to; the subgroup of n must
    // be known before the copies can be compared.
    for (std::int64_t j = first; j < end; ++j)
        if (word(j, 1) == n) sub = word(j, 2);
    for (std::int64_t j = first; j < end; ++j)
        if (word(j, 2) == sub && at(ip_node_ext, word(j, 1)) == 1) return 1;
    return 0;
}

// Builds, for each node, the end of its run of entries, one entry per face with a single owner
// that has the node as a corner, and returns the total. Counts 2, 1 and 3 for three nodes turn
// into 2, 3, 6, 6.
std::int32_t cnorm_ptr_build() {
    const std::int64_t nodes = node_total;
    // A set-up step: the pointer array gets its room here when the build has not given it.
    if (room(ip_cnorm_ptr) < nodes + 1) db_resize(ip_cnorm_ptr, 0, nodes + 1 - room(ip_cnorm_ptr));
    // Taken after the resize, so it does not rely on the storage having stayed in place.
    std::int32_t* ptrs = ptr(ip_cnorm_ptr);
    for (std::int64_t k = 0; k <= nodes; ++k)
        ptrs[k] = 0;
    for (std::int32_t f = 1; f <= face_total; ++f) {
        // Two neighbouring pointers that differ by one mean exactly one owner; faces shared by
        // elements are passed over.
        if (at(ip_face_2, static_cast<std::int64_t>(f) + 1) != at(ip_face_2, f) + 1) continue;
        std::int32_t c[4];
        face_corners(f, c);
        for (int k = 0; k < 3; ++k)
            ++ptrs[c[k] - 1];
        // A repeated fourth corner was already counted as the third.
        if (c[3] != 0 && c[3] != c[2]) ++ptrs[c[3] - 1];
    }
    // The running sum includes the node's own count, so slot k - 1 holds where node k ends and not
    // where it starts. The extra last slot had no count and ends up with the total.
    for (std::int64_t k = 1; k <= nodes; ++k)
        ptrs[k] += ptrs[k - 1];
    return ptrs[nodes];
}

// Gives for each local face the element and type on its other side, as pairs in the order of the
// local faces; pairs needs room for 12 words. A pair stays 0, 0 without a neighbour.
void element_face_neighbours(std::int32_t e, std::int32_t t, std::int32_t* pairs) {
    for (int k = 0; k < 12; ++k)
        pairs[k] = 0;
    std::int32_t faces[6];
    std::int32_t count = 0;
    element_faces(e, t, faces, count);
    for (std::int32_t i = 0; i < count; ++i) {
        if (faces[i] == 0) continue;
        std::int64_t first = 0, end = 0;
        face_owner_range(faces[i], first, end);
        for (std::int64_t j = first; j < end; ++j) {
            std::int32_t oe = 0, ot = 0;
            owner_entry(j, oe, ot);
            // Element numbers may repeat between types, so both must agree before an owner is
            // taken for the element itself.
            if (oe == e && ot == t) continue;
            // A failed element does not count as a neighbour. If several others own the face, the
            // last one stays in the pair.
            if (element_fail(oe, ot) != 0) continue;
            pairs[2 * i] = oe;
            pairs[2 * i + 1] = ot;
        }
    }
}

void faces_reset() {
    // Only the count is cleared and the tables keep their contents; the loop of cnorm_ptr_build
    // then visits no face.
    face_total = 0;
}

} // namespace tervane
