/*
 * Derives the distinct faces and edges of the mesh from the element node rows, then gives
 * neighbouring elements common higher-order nodes. faces_edges_build finds the elements around a
 * face or edge through the incidence lists ip_node_ccon1/2, lets the lowest (type, element) create
 * the entry and appends the owners. faces_edges_complete works on those tables: it settles the
 * edge nodes, then the face nodes, writes them back into the element rows, records face and edge
 * numbers per element and finally numbers the interior nodes. The incidence lists must therefore
 * be ready before the build, and the build must precede the completion. Connectivity the tables
 * cannot represent ends the run with a message.
 */
#include "model/faces_edges.hpp"

#include "core/run_state.hpp"
#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/text.hpp"
#include "model/command_words.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/id_maps.hpp"
#include "core/node_ids.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <string>

namespace tervane {

namespace {

// Words 1..4 hold the corners, word 5 the highest and word 6 the lowest FaceKind among the owners;
// face f starts at (f - 1) * 6.
constexpr std::int32_t kFaceWords = 6;
// An edge row holds two end nodes, two interior nodes (0 while unset), then the highest and the
// lowest order among the owners.
constexpr std::int32_t kEdgeWords = 6;
constexpr std::int32_t kBadNodalConnectivity = 107;
constexpr std::int32_t kTooManyElements = 240;

// Local edges by family shape (element-local corner numbers).
constexpr std::int32_t kTetEdges[6][2] = {{1, 2}, {2, 3}, {3, 1}, {2, 4}, {3, 4}, {1, 4}};
// The position in these tables is the local edge number, and edge_node_place derives the interior
// node places from it, so reordering the entries would attach nodes to the wrong edges.
constexpr std::int32_t kHexEdges[12][2] = {{1, 2}, {2, 3}, {3, 4}, {4, 1}, {5, 6}, {6, 7},
                                           {7, 8}, {8, 5}, {1, 5}, {2, 6}, {3, 7}, {4, 8}};
// Corners 1..4 form a quadrilateral; corner 5 joins 1 and 2, corner 6 joins 3 and 4.
constexpr std::int32_t kPrismEdges[9][2] = {{1, 2}, {2, 3}, {3, 4}, {4, 1}, {5, 6},
                                            {1, 5}, {2, 5}, {3, 6}, {4, 6}};
// On a triangular shell the fourth corner stands for the third, so edge 3 collapses to a point and
// edge 4 becomes the closing side.
constexpr std::int32_t kShellEdges[4][2] = {{1, 2}, {2, 3}, {3, 4}, {4, 1}};

// Keyword of the element command of each solid code, for messages.
constexpr std::int32_t kElementKeyword[10] = {0, 2, 3, 4, 5, 6, 7, 34, 53, 50};

// Face visiting order: linear, then quadratic, then cubic families.
constexpr std::int32_t kFaceFamilyOrder[9] = {1, 2, 7, 3, 4, 8, 5, 6, 9};

// An element sharing nodes with the face or edge under study; count is the number of listed nodes
// at which it has been found so far.
struct Candidate {
    std::int32_t e;
    std::int32_t t;
    std::int32_t count;
};

// Per-code constants of the hot loops in one place (the shell list at index 10): node count,
// order used for ownership, local faces with their corner count and kind, local edges.
struct Shape {
    // nodes is also the row length of the family's node array, so node_row depends on it to find
    // an element.
    std::int32_t nodes = 0, corners = 0, order = 0, faces = 0, edges = 0;
    // Corner numbers per local face, corner count, FaceKind and edge ends; the face arrays are
    // indexed by local number minus 1.
    std::int32_t fc[6][4] = {};
    std::int32_t fm[6] = {};
    std::int32_t fk[6] = {};
    std::int32_t ec[12][2] = {};
};

// Filled once at start-up (from constant tables only).
const std::array<Shape, 11> kShapes = [] {
    // Entry 0 stays zero, and shape() returns it for unknown codes, so loops over its faces or
    // edges do nothing.
    std::array<Shape, 11> s{};
    for (std::int32_t k = 1; k <= 10; ++k) {
        const std::int32_t code = k == 10 ? kShellList : k;
        Shape& h = s[static_cast<std::size_t>(k)];
        h.nodes = element_node_count(code);
        h.corners = element_corner_count(code);
        // Shells count as linear, so they can share an edge with quadratic as well as cubic
        // elements.
        h.order = code == kShellList ? 1 : element_order(code);
        // With no local faces, a shell is never matched as a neighbour on a solid's face;
        // faces_build_family gives it a face of its own.
        h.faces = code == kShellList ? 0 : element_face_count(code);
        for (std::int32_t j = 1; j <= h.faces; ++j) {
            local_face_corners(code, j, h.fc[j - 1]);
            h.fm[j - 1] = h.fc[j - 1][3] != 0 ? 4 : 3;
            h.fk[j - 1] = local_face_kind(code, j);
        }
        // The number of faces identifies the solid shape: 4 tetrahedron, 6 hexahedron, otherwise
        // the five-faced prism.
        const std::int32_t(*edges)[2] = nullptr;
        if (code == kShellList) {
            edges = kShellEdges;
            h.edges = 4;
        } else if (h.faces == 4) {
            edges = kTetEdges;
            h.edges = 6;
        } else if (h.faces == 6) {
            edges = kHexEdges;
            h.edges = 12;
        } else {
            edges = kPrismEdges;
            h.edges = 9;
        }
        for (std::int32_t l = 0; l < h.edges; ++l) {
            h.ec[l][0] = edges[l][0];
            h.ec[l][1] = edges[l][1];
        }
    }
    return s;
}();

inline const Shape& shape(std::int32_t t) {
    const std::size_t k =
        t == kShellList ? 10 : (t >= 1 && t <= 9 ? static_cast<std::size_t>(t) : 0);
    return kShapes[k];
}

// Element numbers start at 1. The pointer leads into the stored connectivity itself, so a write
// through it changes the element.
inline std::int32_t* node_row(std::int32_t e, std::int32_t t) {
    if (t == kShellList) return ptr(ip_shell_node) + static_cast<std::int64_t>(e - 1) * 4;
    return ptr(solid_family(t).node) + static_cast<std::int64_t>(e - 1) * shape(t).nodes;
}

// Quadratic and cubic elements place different numbers of nodes on a side, so they do not share a
// face or edge entry; a linear element can share with either.
inline bool quad_cubic_pair(std::int32_t t1, std::int32_t t2) {
    const std::int32_t a = shape(t1).order;
    const std::int32_t b = shape(t2).order;
    return (a == 2 && b == 3) || (a == 3 && b == 2);
}

// Ownership order: type code first, then element number. Element 500 of type 2 precedes element 1
// of type 3. It does not depend on the order in which the families are visited, so each shared
// entry has one creator.
inline bool precedes(std::int32_t t1, std::int32_t e1, std::int32_t t2, std::int32_t e2) {
    return t1 < t2 || (t1 == t2 && e1 < e2);
}

// Node user id and its input record, for message 240.
[[noreturn]] void too_many_elements(std::int32_t node) {
    const std::int32_t id = node_i2u(node);
    std::int32_t record = 0;
    // A negative lookup result becomes record 0.
    record = std::max(0, node_u2k_map.value(id));
    msg_error_entity(cmd::kNode, record, 1, 1, kTooManyElements, 1, id, 0, 1);
    program_exit_(1);
}

// The elements other than (e, t) around the first listed node that also hold every further
// listed node, in the order of the first node's list.
std::int32_t gather(const std::int32_t* nodes, std::int32_t n, std::int32_t e, std::int32_t t,
                    Candidate* cand, const std::int32_t* ccon1, const std::int32_t* ccon2) {
    std::int32_t nc = 0;
    {
        const std::int32_t a = nodes[0];
        // Node and list positions count from 1: the entries of node a are ccon1[a - 1] .. ccon1[a]
        // - 1, and entry j occupies words 2j - 2 and 2j - 1 of ccon2.
        for (std::int64_t j = ccon1[a - 1]; j < ccon1[a]; ++j) {
            const std::int32_t ce = ccon2[2 * j - 2];
            const std::int32_t ct = ccon2[2 * j - 1];
            if (ce == e && ct == t) continue;
            // Tested before the store, because cand has room for exactly kFaceCandidateLimit
            // entries.
            if (nc == kFaceCandidateLimit) too_many_elements(a);
            cand[nc++] = {ce, ct, 1};
        }
    }
    // Only candidates found at every node so far can reach the full count: the others are
    // dropped as soon as a node's list lacks them, which keeps the scans short.
    for (std::int32_t k = 1; k < n && nc > 0; ++k) {
        const std::int32_t a = nodes[k];
        const std::int64_t first = ccon1[a - 1], end = ccon1[a];
        std::int32_t kept = 0;
        for (std::int32_t c = 0; c < nc; ++c) {
            for (std::int64_t j = first; j < end; ++j)
                if (ccon2[2 * j - 2] == cand[c].e && ccon2[2 * j - 1] == cand[c].t) {
                    ++cand[c].count;
                    break;
                }
            // After node index k a surviving element has been counted k + 1 times, for example 3
            // after the third node. Survivors move forward in place, which is possible because
            // kept never exceeds c.
            if (cand[c].count == k + 1) cand[kept++] = cand[c];
        }
        nc = kept;
    }
    return nc;
}

// True when (e, t) is in node a's incidence list.
inline bool listed(std::int32_t a, std::int32_t e, std::int32_t t, const std::int32_t* ccon1,
                   const std::int32_t* ccon2) {
    for (std::int64_t j = ccon1[a - 1]; j < ccon1[a]; ++j)
        if (ccon2[2 * j - 2] == e && ccon2[2 * j - 1] == t) return true;
    return false;
}

// Whether an element that precedes (e, t) and is not of the other of the orders 2 and 3 holds
// all the listed nodes and passes the match: then (e, t) owns nothing here and the full
// gathering is not needed. Also stops the run when the first node has too many elements.
template <class Match>
bool lower_neighbour(const std::int32_t* nodes, std::int32_t n, std::int32_t e, std::int32_t t,
                     const std::int32_t* ccon1, const std::int32_t* ccon2, Match match) {
    const std::int32_t a = nodes[0];
    const std::int64_t first = ccon1[a - 1], end = ccon1[a];
    // The list may include (e, t) itself, which does not count against the limit. The listed()
    // search runs only when the raw length is already over it.
    if (end - first > kFaceCandidateLimit &&
        end - first - (listed(a, e, t, ccon1, ccon2) ? 1 : 0) > kFaceCandidateLimit)
        too_many_elements(a);
    for (std::int64_t j = first; j < end; ++j) {
        const std::int32_t ce = ccon2[2 * j - 2], ct = ccon2[2 * j - 1];
        // The same exclusion of quadratic with cubic as in the build loops; without it a cubic
        // element could give up a face that its quadratic neighbour does not record for it.
        if (!precedes(ct, ce, t, e) || quad_cubic_pair(t, ct)) continue;
        bool all = true;
        for (std::int32_t k = 1; k < n && all; ++k)
            all = listed(nodes[k], ce, ct, ccon1, ccon2);
        // Holding all the nodes is not enough: corners 1 and 3 of a hexahedron both belong to it
        // but form no edge. The match settles that.
        if (all && match(ce, ct)) return true;
    }
    return false;
}

// Sets n to the number of edges; for a solid whose face count is none of 4, 5 and 6 it gives n = 0
// and a null table, so the caller must test its edge number against n before reading.
const std::int32_t (*edge_table(std::int32_t t, std::int32_t& n))[2] {
    if (t == kShellList) {
        n = 4;
        return kShellEdges;
    }
    switch (element_face_count(t)) {
    case 4:
        n = 6;
        return kTetEdges;
    case 6:
        n = 12;
        return kHexEdges;
    case 5:
        n = 9;
        return kPrismEdges;
    default:
        n = 0;
        return nullptr;
    }
}

// ---- Output lines of the connectivity checks ------------------------------------------------

void screen_and_echo(const std::string& line) {
    std::cout << line << '\n';
    echo_write_line(line);
}

std::string user_ids_i8(const std::int32_t* nodes, std::int32_t n) {
    std::string s;
    // Node 0 means an absent fourth corner and is printed as 0 without an id lookup.
    for (std::int32_t k = 0; k < n; ++k)
        s += ffmt::I(nodes[k] != 0 ? node_i2u(nodes[k]) : 0, 8);
    return s;
}

[[noreturn]] void bad_connectivity(std::int32_t e, std::int32_t t) {
    std::cout << " Error: Bad connectivity, please check element"
              << ffmt::ld_int(element_i2u_(e, t)) << "  and its neighbors" << std::endl;
    program_exit_(1);
}

[[noreturn]] void init_face_error() {
    std::cout << " Error: init_face_2" << std::endl;
    program_exit_(1);
}

// A face with more than two owners: the identical pairs, or the face and its owners.
[[noreturn]] void face_owner_error(std::int32_t f, const std::int32_t* owners, std::int32_t n) {
    bool duplicate = false;
    for (std::int32_t a = 0; a < n; ++a)
        for (std::int32_t b = a + 1; b < n; ++b) {
            const std::int32_t ea = owners[2 * a], ta = owners[2 * a + 1];
            const std::int32_t eb = owners[2 * b], tb = owners[2 * b + 1];
            // Shell rows are compared over the corner count of code 92, as the shell list has its
            // own code.
            const std::int32_t c = element_corner_count(ta == kShellList ? 92 : ta);
            if (c != element_corner_count(tb == kShellList ? 92 : tb)) continue;
            const std::int32_t* na = node_row(ea, ta);
            const std::int32_t* nb = node_row(eb, tb);
            // The corners must agree in the same order; two elements with the same nodes listed
            // from a different start are not reported as identical here.
            if (!std::equal(na, na + c, nb)) continue;
            duplicate = true;
            screen_and_echo("Error: Two identical overlapping elements");
            screen_and_echo("       Elements ID's:" + ffmt::I(element_i2u_(ea, ta), 8) +
                            ffmt::I(element_i2u_(eb, tb), 8));
        }
    if (!duplicate) {
        const std::int32_t* c = ptr(ip_face_1) + static_cast<std::int64_t>(f - 1) * kFaceWords;
        screen_and_echo(
            ffmt::A(text::field("Error: Connectivity error at face with corner nodes:", 52), 53) +
            user_ids_i8(c, 4));
        std::string ids;
        // The caller passes more than two owners, so three or four ids are printed; further owners
        // are left out.
        const std::int32_t shown = n == 3 ? 3 : std::min<std::int32_t>(n, 4);
        for (std::int32_t k = 0; k < shown; ++k)
            ids += ffmt::I(element_i2u_(owners[2 * k], owners[2 * k + 1]), 8);
        screen_and_echo(ffmt::A(text::field("       Elements connected to this face:", 52), 53) +
                        ids);
    }
    program_exit_(1);
}

// ---- Local numbering of the higher-order nodes ----------------------------------------------

// Local node of the k-th (0 or 1) interior node of local edge l; 0 for linear codes.
std::int32_t edge_node_place(std::int32_t t, std::int32_t l, std::int32_t k) {
    // Each edge node comes after the corners in edge order. Type 3 edge 1 gives place 5; the cubic
    // type 6 has two per edge, so edge 12 gives 2 * 12 + 7 = 31 and, with k = 1, 32.
    switch (t) {
    case 3:
        return 4 + l;
    case 4:
        return 8 + l;
    case 8:
        return 6 + l;
    case 5:
        return 2 * l + 3 + k;
    case 6:
        return 2 * l + 7 + k;
    case 9:
        return 2 * l + 5 + k;
    default:
        return 0;
    }
}

// Local node of the single interior node of local face j (FaceKinds 4 and 5); 0 when none.
std::int32_t face_centre_place(std::int32_t t, std::int32_t j) {
    // Places follow the edge nodes: type 4 uses 21..26, type 8 16..18 on its quadrilateral faces
    // only, type 5 17..20, type 9 37 and 38 on its triangles. Callers subtract 1 from the result,
    // so they must pass a face that has such a node.
    switch (t) {
    case 4:
        return 20 + j;
    case 8:
        return j <= 3 ? 15 + j : 0;
    case 5:
        return 16 + j;
    case 9:
        return j == 4 ? 37 : j == 5 ? 38 : 0;
    default:
        return 0;
    }
}

// Local node of interior node q (1..4, the element's own order) of quadrilateral face j of a
// cubic hexahedron or pentahedron.
std::int32_t cubic_face_place(std::int32_t t, std::int32_t j, std::int32_t q) {
    // Face 1, q = 1 of type 6 gives 33 and face 6, q = 4 gives 56, just before the interior nodes
    // at 57. Type 9 uses 25..36.
    if (t == 6) return 28 + 4 * j + q;
    if (t == 9 && j <= 3) return 20 + 4 * j + q;
    return 0;
}

// The owner's local edge with the given end nodes (either direction); 0 when none. reversed
// tells that the local edge runs from b to a.
std::int32_t local_edge_of(const std::int32_t* row, std::int32_t t, std::int32_t a, std::int32_t b,
                           bool& reversed) {
    const Shape& h = shape(t);
    const auto* edges = h.ec;
    // Compares node ids, not local numbers. reversed is left unchanged when no edge matches, so
    // callers test for 0 first.
    for (std::int32_t l = 1; l <= h.edges; ++l) {
        const std::int32_t p = row[edges[l - 1][0] - 1];
        const std::int32_t q = row[edges[l - 1][1] - 1];
        if (p == a && q == b) {
            reversed = false;
            return l;
        }
        if (p == b && q == a) {
            reversed = true;
            return l;
        }
    }
    return 0;
}

// Node ids of the corners of local face j of the element (fourth 0 on a triangle).
void local_face_nodes(const std::int32_t* row, std::int32_t t, std::int32_t j, std::int32_t* out) {
    const std::int32_t* c = shape(t).fc[j - 1];
    for (int k = 0; k < 4; ++k)
        out[k] = c[k] != 0 ? row[c[k] - 1] : 0;
}

// The element's local face matching the face corners g in either orientation: local face
// number (0 when none), position and orientation. corners restricts to quadrilateral (4) or
// triangular (3) local faces; 0 takes every face.
std::int32_t local_face_of(const std::int32_t* row, std::int32_t t, const std::int32_t* g,
                           std::int32_t corners, std::int32_t& p, std::int32_t& o) {
    const std::int32_t nf = shape(t).faces;
    for (std::int32_t j = 1; j <= nf; ++j) {
        std::int32_t l[4];
        local_face_nodes(row, t, j, l);
        // Passing over the faces of the other shape keeps the result usable for face_centre_place
        // and cubic_face_place, which give 0 on a face without such nodes.
        if (corners == 4 && l[3] == 0) continue;
        if (corners == 3 && l[3] != 0) continue;
        // The local face plays the part of the corners and g that of the tuple, so p is the
        // position of g's first node within the local face. The reordering of cubic face nodes
        // relies on this direction.
        face_corner_index(l, g, p, o);
        if (p != 0) return j;
    }
    p = o = 0;
    return 0;
}

// The % operator keeps the sign of its left operand, so -1 % 4 is -1; the added 4 brings the
// result into 0..3, here 3.
inline std::int32_t mod4(std::int32_t v) {
    return ((v % 4) + 4) % 4;
}

} // namespace

// ---- Tables -----------------------------------------------------------------------------------

std::int64_t face_count_estimate() {
    // Counts each element's faces as if none were shared, which bounds the number the build
    // creates from above: two hexahedra with a common face give 12 here but 11 stored faces. The
    // elements of c are types 1..9 in order.
    const auto& c = element_counts.solid;
    const std::int64_t tets = std::int64_t{c[0]} + c[2] + c[4];
    const std::int64_t hexes = std::int64_t{c[1]} + c[3] + c[5];
    const std::int64_t prisms = std::int64_t{c[6]} + c[7] + c[8];
    return 4 * tets + 6 * hexes + 5 * prisms + element_counts.shell;
}

// The same kind of upper bound for edges: two hexahedra sharing a face count 24 but have 20
// distinct edges. The sums are formed in 64 bits so that the products do not overflow 32.
std::int64_t edge_count_estimate() {
    const auto& c = element_counts.solid;
    const std::int64_t tets = std::int64_t{c[0]} + c[2] + c[4];
    const std::int64_t hexes = std::int64_t{c[1]} + c[3] + c[5];
    const std::int64_t prisms = std::int64_t{c[6]} + c[7] + c[8];
    return 6 * tets + 12 * hexes + 9 * prisms + 4 * std::int64_t{element_counts.shell};
}

// Both corners are 0 for an unknown type or an edge number outside the type's range.
void local_edge_corners(std::int32_t t, std::int32_t l, std::int32_t& a, std::int32_t& b) {
    a = b = 0;
    if (!is_solid_type(t) && t != kShellList) return;
    std::int32_t n = 0;
    const auto* edges = edge_table(t, n);
    if (l < 1 || l > n) return;
    a = edges[l - 1][0];
    b = edges[l - 1][1];
}

std::int32_t local_face_kind(std::int32_t t, std::int32_t j) {
    if (!is_solid_type(t) || j < 1 || j > element_face_count(t)) return 0;
    const std::int32_t order = element_order(t);
    // A prism has its quadrilaterals at local faces 1..3 and its triangles at 4 and 5.
    const bool triangle = element_face_count(t) == 4 || (element_face_count(t) == 5 && j >= 4);
    // Odd kinds are triangles and even ones quadrilaterals: order 2 gives 3 or 4, order 3 gives 5
    // or 6.
    return triangle ? 2 * order - 1 : 2 * order;
}

std::int32_t face_kind_extra_nodes(std::int32_t kind) {
    // Nodes beyond the corners: the sixteen-node quadrilateral has 16 - 4 = 12, the ten-node
    // triangle 10 - 3 = 7.
    constexpr std::int32_t extra[7] = {0, 0, 0, 3, 5, 7, 12};
    return kind >= 0 && kind <= 6 ? extra[kind] : 0;
}

std::int32_t element_build_order(std::int32_t t) {
    return t == kShellList ? 1 : element_order(t);
}

// Compares the corners as sets, so neither the starting corner nor the direction matters. Returns
// the local face number from 1, or 0 when no face has these len corners.
std::int32_t element_face_match(std::int32_t e, std::int32_t t, const std::int32_t* tuple,
                                std::int32_t len) {
    if (!is_solid_type(t)) return 0;
    const std::int32_t* row = node_row(e, t);
    const Shape& h = shape(t);
    for (std::int32_t j = 1; j <= h.faces; ++j) {
        const std::int32_t m = h.fm[j - 1];
        if (m != len) continue;
        std::int32_t l[4];
        local_face_nodes(row, t, j, l);
        bool same = true;
        for (std::int32_t k = 0; k < len && same; ++k)
            same = std::find(l, l + m, tuple[k]) != l + m;
        // The reverse check matters when the tuple repeats a node: 5, 5, 6, 7 all lie on a face 5,
        // 6, 7, 8, yet the face's node 8 is missing from the tuple.
        for (std::int32_t k = 0; k < m && same; ++k)
            same = std::find(tuple, tuple + len, l[k]) != tuple + len;
        if (same) return j;
    }
    return 0;
}

// Answers 1 or 0, not the local edge number; the direction of the edge does not matter.
std::int32_t element_edge_match(std::int32_t e, std::int32_t t, std::int32_t a, std::int32_t b) {
    if (!is_solid_type(t) && t != kShellList) return 0;
    std::int32_t row[8];
    const std::int32_t* r = node_row(e, t);
    const Shape& h = shape(t);
    // A copy, so that the substituted fourth corner of a triangular shell does not reach the
    // stored connectivity.
    std::copy(r, r + h.corners, row);
    if (t == kShellList && row[3] == 0) row[3] = row[2];
    const auto* edges = h.ec;
    for (std::int32_t l = 0; l < h.edges; ++l) {
        const std::int32_t p = row[edges[l][0] - 1];
        const std::int32_t q = row[edges[l][1] - 1];
        // The collapsed side of a triangular shell is not an edge.
        if (t == kShellList && p == q) continue;
        if ((p == a && q == b) || (p == b && q == a)) return 1;
    }
    return 0;
}

// ---- Build ------------------------------------------------------------------------------------

void faces_build_family(std::int32_t t, std::int32_t count, std::int32_t& faces,
                        std::int64_t& owners) {
    // faces and owners are running totals over the families: each call appends behind the previous
    // one and relies on ip_face_2 already holding the start of the next face.
    if (count <= 0) return;
    const std::int32_t* ccon1 = ptr(ip_node_ccon1);
    const std::int32_t* ccon2 = ptr(ip_node_ccon2);
    std::int32_t* face1 = ptr(ip_face_1);
    std::int32_t* face2 = ptr(ip_face_2);
    std::int32_t* face3 = ptr(ip_face_3);
    Candidate cand[kFaceCandidateLimit];

    if (t == kShellList) {
        // Each shell gets its own face with itself as the only owner, even where it lies on the
        // face of a solid.
        for (std::int32_t s = 1; s <= count; ++s) {
            const std::int32_t* row = node_row(s, t);
            std::int32_t* r = face1 + static_cast<std::int64_t>(faces) * kFaceWords;
            const bool triangle = row[3] == row[2];
            r[0] = row[0];
            r[1] = row[1];
            r[2] = row[2];
            r[3] = triangle ? 0 : row[3];
            r[4] = r[5] = triangle ? 1 : 2;
            face3[2 * owners] = s;
            face3[2 * owners + 1] = t;
            ++owners;
            ++faces;
            // One past the last owner entry, counted from 1, which is also the start of the next
            // face. With one owner on the first face, owners is 1 and face2[1] becomes 2.
            face2[faces] = static_cast<std::int32_t>(owners + 1);
        }
        return;
    }

    const Shape& h = shape(t);
    const std::int32_t order = h.order;
    for (std::int32_t e = 1; e <= count; ++e) {
        const std::int32_t* row = node_row(e, t);
        for (std::int32_t j = 1; j <= h.faces; ++j) {
            std::int32_t corners[4];
            local_face_nodes(row, t, j, corners);
            const std::int32_t k = h.fk[j - 1];
            const std::int32_t m = h.fm[j - 1];
            // Cheap rejection first: if an earlier element has this face, that element records it,
            // and the complete neighbour list is not needed.
            if (lower_neighbour(corners, m, e, t, ccon1, ccon2,
                                [&](std::int32_t ce, std::int32_t ct) {
                                    return element_face_match(ce, ct, corners, m) != 0;
                                }))
                continue;
            const std::int32_t nc = gather(corners, m, e, t, cand, ccon1, ccon2);
            bool owner = true;
            std::int32_t high = k, low = k;
            std::int32_t neighbours[kFaceCandidateLimit];
            std::int32_t nn = 0;
            for (std::int32_t c = 0; c < nc && owner; ++c) {
                if (cand[c].count != m) continue;
                const std::int32_t jj = element_face_match(cand[c].e, cand[c].t, corners, m);
                if (jj == 0) continue;
                const std::int32_t tt = cand[c].t;
                const std::int32_t o2 = shape(tt).order;
                // A quadratic and a cubic element on the same corners therefore each record a face
                // of their own.
                if ((order == 2 && o2 == 3) || (order == 3 && o2 == 2)) continue;
                if (precedes(tt, cand[c].e, t, e)) owner = false;
                const std::int32_t kk = shape(tt).fk[jj - 1];
                high = std::max(high, kk);
                low = std::min(low, kk);
                neighbours[nn++] = c;
            }
            if (!owner) continue;
            std::int32_t* r = face1 + static_cast<std::int64_t>(faces) * kFaceWords;
            for (int q = 0; q < 4; ++q)
                r[q] = corners[q];
            // Kinds differ where orders meet: a type 2 element (kind 2) against a type 4 element
            // (kind 4) stores 4 and 2. The highest kind decides later which nodes the face
            // carries.
            r[4] = high;
            r[5] = low;
            // The creating element is the first owner; its neighbours follow in the order of the
            // first corner's incidence list.
            face3[2 * owners] = e;
            face3[2 * owners + 1] = t;
            ++owners;
            for (std::int32_t q = 0; q < nn; ++q) {
                face3[2 * owners] = cand[neighbours[q]].e;
                face3[2 * owners + 1] = cand[neighbours[q]].t;
                ++owners;
            }
            ++faces;
            face2[faces] = static_cast<std::int32_t>(owners + 1);
        }
    }
}

// The edge counterpart of faces_build_family, with the same running totals. Unlike for faces,
// shells take part as neighbours here, so a shell and a solid can own one edge together.
void edges_build_family(std::int32_t t, std::int32_t count, std::int32_t& edges,
                        std::int64_t& owners) {
    if (count <= 0) return;
    const std::int32_t* ccon1 = ptr(ip_node_ccon1);
    const std::int32_t* ccon2 = ptr(ip_node_ccon2);
    std::int32_t* edge1 = ptr(ip_edge_1);
    std::int32_t* edge2 = ptr(ip_edge_2);
    std::int32_t* edge3 = ptr(ip_edge_3);
    Candidate cand[kFaceCandidateLimit];
    const Shape& h = shape(t);
    const std::int32_t n = h.edges;
    const auto* table = h.ec;
    const std::int32_t order = h.order;
    const bool hexahedron = h.faces == 6;

    for (std::int32_t e = 1; e <= count; ++e) {
        const std::int32_t* row = node_row(e, t);
        std::int32_t fourth = row[3];
        // A triangle stored with fourth corner 0 is treated like one that repeats its third node;
        // its side 3-4 then collapses and is skipped below.
        if (t == kShellList && fourth == 0) fourth = row[2];
        for (std::int32_t l = 0; l < n; ++l) {
            const std::int32_t ia = table[l][0], ib = table[l][1];
            const std::int32_t a = ia == 4 ? fourth : row[ia - 1];
            const std::int32_t b = ib == 4 ? fourth : row[ib - 1];
            if (a == b) {
                // Equal end nodes stop the run on a hexahedron; on the other shapes the side is
                // passed over without an entry.
                if (hexahedron) {
                    std::int32_t position = 0, kind = 0;
                    element_input_index(e, t, position, kind);
                    msg_error(kElementKeyword[t], position, 0, 0, kBadNodalConnectivity, 1);
                    program_exit_(1);
                }
                continue;
            }
            const std::int32_t pair[2] = {a, b};
            if (lower_neighbour(pair, 2, e, t, ccon1, ccon2, [&](std::int32_t ce, std::int32_t ct) {
                    return element_edge_match(ce, ct, a, b) != 0;
                }))
                continue;
            const std::int32_t nc = gather(pair, 2, e, t, cand, ccon1, ccon2);
            bool owner = true;
            std::int32_t high = order, low = order;
            std::int32_t neighbours[kFaceCandidateLimit];
            std::int32_t nn = 0;
            for (std::int32_t c = 0; c < nc && owner; ++c) {
                if (cand[c].count != 2) continue;
                if (element_edge_match(cand[c].e, cand[c].t, a, b) == 0) continue;
                const std::int32_t tt = cand[c].t;
                const std::int32_t o2 = shape(tt).order;
                if ((order == 2 && o2 == 3) || (order == 3 && o2 == 2)) continue;
                if (precedes(tt, cand[c].e, t, e)) owner = false;
                high = std::max(high, o2);
                low = std::min(low, o2);
                neighbours[nn++] = c;
            }
            if (!owner) continue;
            std::int32_t* r = edge1 + static_cast<std::int64_t>(edges) * kEdgeWords;
            r[0] = a;
            r[1] = b;
            // Interior nodes are unknown at this stage; faces_edges_complete fills them in.
            r[2] = r[3] = 0;
            r[4] = high;
            r[5] = low;
            edge3[2 * owners] = e;
            edge3[2 * owners + 1] = t;
            ++owners;
            for (std::int32_t q = 0; q < nn; ++q) {
                edge3[2 * owners] = cand[neighbours[q]].e;
                edge3[2 * owners + 1] = cand[neighbours[q]].t;
                ++owners;
            }
            ++edges;
            edge2[edges] = static_cast<std::int32_t>(owners + 1);
        }
    }
}

void faces_edges_build(std::int32_t& faces, std::int32_t& edges, std::int64_t& n5) {
    faces = edges = 0;
    n5 = 0;
    std::int64_t owners = 0;
    // Owner positions count from 1, so the first entry starts at 1. The builders write only the
    // starts that follow. An array without room is left alone.
    if (room(ip_face_2) > 0) at(ip_face_2, 1) = 1;
    if (room(ip_edge_2) > 0) at(ip_edge_2, 1) = 1;
    // This order numbers the faces: linear solids first, then quadratic, cubic and finally shells.
    for (std::int32_t t : kFaceFamilyOrder)
        faces_build_family(t, element_count(t), faces, owners);
    faces_build_family(kShellList, element_counts.shell, faces, owners);
    // Edge owners go into their own array and so are counted from zero again.
    owners = 0;
    for (std::int32_t t = 1; t <= 9; ++t)
        edges_build_family(t, element_count(t), edges, owners);
    edges_build_family(kShellList, element_counts.shell, edges, owners);
    // The highest kind of each face gives its number of higher-order nodes; the sum n5 is the
    // number of entries ip_face_5 needs.
    const std::int32_t* face1 = ptr(ip_face_1);
    for (std::int64_t f = 0; f < faces; ++f)
        n5 += face_kind_extra_nodes(face1[f * kFaceWords + 4]);
}

// ---- Completion -------------------------------------------------------------------------------

void element_connectivity_error(std::int32_t e, std::int32_t t) {
    // Ends the run, which is why its callers go on to use the local face number without another
    // test.
    std::int32_t corners[8] = {};
    const std::int32_t c = t == kShellList ? 4 : element_corner_count(t);
    std::copy(node_row(e, t), node_row(e, t) + c, corners);
    screen_and_echo("Error: Connectivity error at element with id: " +
                    ffmt::I(element_i2u_(e, t), 8));
    screen_and_echo("       Corner nodes: " + user_ids_i8(corners, c));
    program_exit_(1);
}

// nodes enters as the highest node number in use and grows with each node created. The steps
// number edge nodes first, then face nodes, then element interiors, so reordering them would
// change the numbering.
void faces_edges_complete(std::int32_t faces, std::int32_t edges, std::int32_t& nodes) {
    std::int32_t* edge1 = ptr(ip_edge_1);
    const std::int32_t* edge2 = ptr(ip_edge_2);
    const std::int32_t* edge3 = ptr(ip_edge_3);
    std::int32_t* face1 = ptr(ip_face_1);
    const std::int32_t* face2 = ptr(ip_face_2);
    const std::int32_t* face3 = ptr(ip_face_3);

    // Interior edge nodes.
    for (std::int32_t d = 1; d <= edges; ++d) {
        std::int32_t* r = edge1 + static_cast<std::int64_t>(d - 1) * kEdgeWords;
        if (r[4] == 2) {
            std::int32_t node = 0;
            for (std::int32_t j = edge2[d - 1]; j < edge2[d]; ++j) {
                const std::int32_t e = edge3[2 * j - 2], t = edge3[2 * j - 1];
                // Other owners, such as linear solids and shells, have no place for a mid node in
                // their rows.
                if (t != 3 && t != 4 && t != 8) continue;
                const std::int32_t* row = node_row(e, t);
                bool reversed = false;
                const std::int32_t l = local_edge_of(row, t, r[0], r[1], reversed);
                if (l == 0) {
                    if (t != 3) init_face_error();
                    continue;
                }
                const std::int32_t mid = row[edge_node_place(t, l, 0) - 1];
                // Type 3 supplies a node only while none is known, whereas types 4 and 8 replace
                // an earlier one. Mid nodes 50 and 60 from two type 3 owners give 50, from two
                // type 4 owners 60.
                if (t == 3) {
                    if (node == 0) node = mid;
                } else if (mid != 0) {
                    node = mid;
                }
            }
            r[2] = node != 0 ? node : ++nodes;
        } else if (r[4] == 3) {
            std::int32_t n1 = 0, n2 = 0;
            for (std::int32_t j = edge2[d - 1]; j < edge2[d]; ++j) {
                const std::int32_t e = edge3[2 * j - 2], t = edge3[2 * j - 1];
                if (t != 5 && t != 6 && t != 9) continue;
                const std::int32_t* row = node_row(e, t);
                bool reversed = false;
                const std::int32_t l = local_edge_of(row, t, r[0], r[1], reversed);
                if (l == 0) continue;
                const std::int32_t p = row[edge_node_place(t, l, 0) - 1];
                const std::int32_t q = row[edge_node_place(t, l, 1) - 1];
                // An owner with only one of the two nodes is ignored, so the pair comes from a
                // single element. The last owner with both decides.
                if (p == 0 || q == 0) continue;
                // The pair is stored running from r[0] to r[1]. If the edge is 10-20 and the
                // element runs 20-10 with nodes 31, 32, then n1 = 32 and n2 = 31.
                n1 = reversed ? q : p;
                n2 = reversed ? p : q;
            }
            if (n1 == 0) {
                n1 = ++nodes;
                n2 = ++nodes;
            }
            r[2] = n1;
            r[3] = n2;
        }
    }

    // Per-element edge indices and the edge nodes in the elements.
    for (std::int32_t d = 1; d <= edges; ++d) {
        // A second pass, because the node of an edge is settled only after its owners have been
        // looked through.
        const std::int32_t* r = edge1 + static_cast<std::int64_t>(d - 1) * kEdgeWords;
        for (std::int32_t j = edge2[d - 1]; j < edge2[d]; ++j) {
            const std::int32_t e = edge3[2 * j - 2], t = edge3[2 * j - 1];
            std::int32_t* row = node_row(e, t);
            if (t == kShellList) {
                const bool triangle = row[3] == 0 || row[3] == row[2];
                const std::int32_t n = triangle ? 3 : 4;
                for (std::int32_t l = 1; l <= n; ++l) {
                    const std::int32_t p = row[l - 1];
                    // The last side returns to the first corner. On a triangle the closing side is
                    // therefore slot 3, and slot 4 is not written here.
                    const std::int32_t q = row[l == n ? 0 : l];
                    if ((p == r[0] && q == r[1]) || (p == r[1] && q == r[0])) {
                        at(ip_shell_edge, static_cast<std::int64_t>(e - 1) * 4 + l) = d;
                        break;
                    }
                }
                continue;
            }
            if (!is_solid_type(t)) continue;
            bool reversed = false;
            const std::int32_t l = local_edge_of(row, t, r[0], r[1], reversed);
            if (l == 0) continue;
            at(solid_family(t).edge, static_cast<std::int64_t>(e - 1) * shape(t).edges + l) = d;
            const std::int32_t order = shape(t).order;
            // The common nodes replace whatever the row held, so owners that came with different
            // nodes agree afterwards. Linear rows contain corners only and are left alone.
            if (order == 2) {
                row[edge_node_place(t, l, 0) - 1] = r[2];
            } else if (order == 3) {
                // Turned back into the element's own direction, the reverse of the swap made when
                // the pair was collected.
                row[edge_node_place(t, l, 0) - 1] = reversed ? r[3] : r[2];
                row[edge_node_place(t, l, 1) - 1] = reversed ? r[2] : r[3];
            }
        }
    }

    // Shared face nodes.
    for (std::int32_t f = 1; f <= faces; ++f) {
        const std::int32_t* g = face1 + static_cast<std::int64_t>(f - 1) * kFaceWords;
        const std::int32_t first = face2[f - 1], end = face2[f];
        // A face separates at most two elements; a third owner stops the run.
        if (end - first > 2) face_owner_error(f, face3 + 2 * (first - 1), end - first);
        const std::int32_t kind = g[4];
        if (kind == 4 || kind == 5) {
            const std::int32_t corners = kind == 4 ? 4 : 3;
            std::int32_t centre = 0;
            // The first pass takes the largest centre node the owners supply, the second writes it
            // to them. Centres 0 and 75 give 75 in both rows; if the owners supply none, a new
            // node is created between the passes.
            for (std::int32_t pass = 0; pass < 2; ++pass) {
                for (std::int32_t j = first; j < end; ++j) {
                    const std::int32_t e = face3[2 * j - 2], t = face3[2 * j - 1];
                    // Only owners of the face's highest kind have a centre place; a linear
                    // neighbour is skipped.
                    if (kind == 4 ? (t != 4 && t != 8) : (t != 5 && t != 9)) continue;
                    std::int32_t* row = node_row(e, t);
                    std::int32_t p = 0, o = 0;
                    const std::int32_t lf = local_face_of(row, t, g, corners, p, o);
                    if (lf == 0) element_connectivity_error(e, t);
                    std::int32_t& place = row[face_centre_place(t, lf) - 1];
                    if (pass == 0)
                        centre = std::max(centre, place);
                    else
                        place = centre;
                }
                if (pass == 0 && centre == 0) centre = ++nodes;
            }
        } else if (kind == 6) {
            std::int32_t values[4] = {};
            bool chosen = false;
            for (std::int32_t j = first; j < end; ++j) {
                const std::int32_t e = face3[2 * j - 2], t = face3[2 * j - 1];
                if (t != 6 && t != 9) continue;
                const std::int32_t* row = node_row(e, t);
                std::int32_t p = 0, o = 0;
                const std::int32_t lf = local_face_of(row, t, g, 4, p, o);
                if (lf == 0) element_connectivity_error(e, t);
                // Stands after the match, so the remaining owners are still checked for a fitting
                // face once the nodes are chosen.
                if (chosen) continue;
                for (std::int32_t q = 1; q <= 4; ++q) {
                    // Converts the face's q-th corner position to the element's. With p = 3, q =
                    // 1..4 gives 3, 4, 1, 2 for orientation 1 and 3, 2, 1, 4 for orientation -1.
                    const std::int32_t pos = o == 1 ? mod4(p + q - 2) + 1 : mod4(p - q) + 1;
                    values[q - 1] = row[cubic_face_place(t, lf, pos) - 1];
                }
                // Only the first value is tested: when it is 0, the next owner's nodes replace all
                // four.
                chosen = values[0] != 0;
            }
            // Places still empty get new nodes, in the order of the face's corners.
            for (std::int32_t q = 0; q < 4; ++q)
                if (values[q] == 0) values[q] = ++nodes;
            for (std::int32_t j = first; j < end; ++j) {
                const std::int32_t e = face3[2 * j - 2], t = face3[2 * j - 1];
                if (t != 6 && t != 9) continue;
                std::int32_t* row = node_row(e, t);
                std::int32_t p = 0, o = 0;
                // No test for 0 is needed, because the loop above has already matched the same
                // owners.
                const std::int32_t lf = local_face_of(row, t, g, 4, p, o);
                for (std::int32_t q = 1; q <= 4; ++q) {
                    const std::int32_t pos = o == 1 ? mod4(p + q - 2) + 1 : mod4(p - q) + 1;
                    row[cubic_face_place(t, lf, pos) - 1] = values[q - 1];
                }
            }
        }
    }

    // Per-element face indices.
    for (std::int32_t f = 1; f <= faces; ++f) {
        const std::int32_t* g = face1 + static_cast<std::int64_t>(f - 1) * kFaceWords;
        for (std::int32_t j = face2[f - 1]; j < face2[f]; ++j) {
            const std::int32_t e = face3[2 * j - 2], t = face3[2 * j - 1];
            if (t == kShellList) {
                at(ip_shell_face, e) = f;
                continue;
            }
            if (!is_solid_type(t)) continue;
            std::int32_t p = 0, o = 0;
            // The fourth corner tells the shapes apart, so a triangular face is compared with
            // triangular local faces only.
            const std::int32_t lf = local_face_of(node_row(e, t), t, g, g[3] != 0 ? 4 : 3, p, o);
            if (lf == 0) bad_connectivity(e, t);
            // Slot (e - 1) * faces + lf, counted from 1; the corner step below reads the same slot
            // from 0.
            at(solid_family(t).face, static_cast<std::int64_t>(e - 1) * shape(t).faces + lf) = f;
        }
    }

    // Pointers to the higher-order face nodes.
    std::int32_t* face4 = ptr(ip_face_4);
    if (room(ip_face_4) > 0) {
        // Running totals from 1, with one entry more than there are faces. Kinds 2, 4 and 3 in
        // sequence give 1, 1, 6, 9, so a linear face has an empty range.
        face4[0] = 1;
        for (std::int32_t f = 1; f <= faces; ++f)
            face4[f] = face4[f - 1] + face_kind_extra_nodes(
                                          face1[static_cast<std::int64_t>(f - 1) * kFaceWords + 4]);
    }

    // Corner order and higher-order nodes of the faces, from the element that owns them last.
    std::int32_t* face5 = ptr(ip_face_5);
    // Families are visited by rising order, and elements of the face's kind overwrite one another,
    // so the last one visited decides the corner order.
    for (std::int32_t t : kFaceFamilyOrder) {
        const std::int32_t count = element_count(t);
        const std::int32_t nf = element_face_count(t);
        const std::int32_t order = element_order(t);
        const std::int32_t* fam = count > 0 ? ptr(solid_family(t).face) : nullptr;
        for (std::int32_t e = 1; e <= count; ++e) {
            const std::int32_t* row = node_row(e, t);
            for (std::int32_t j = 1; j <= nf; ++j) {
                const std::int32_t f = fam[static_cast<std::int64_t>(e - 1) * nf + j - 1];
                // A hexahedron of type 2 or 4 without a face number stops the run; other types
                // pass over the gap.
                if (f == 0) {
                    if (t == 2 || t == 4) bad_connectivity(e, t);
                    continue;
                }
                std::int32_t* g = face1 + static_cast<std::int64_t>(f - 1) * kFaceWords;
                const std::int32_t kind = shape(t).fk[j - 1];
                // Only an element with the face's highest kind has all its nodes. On a face
                // between linear and quadratic solids the quadratic one thus supplies the corners
                // too.
                if (g[4] != kind) continue;
                const std::int32_t* lc = shape(t).fc[j - 1];
                const std::int32_t m = shape(t).fm[j - 1];
                for (std::int32_t q = 0; q < m; ++q)
                    g[q] = row[lc[q] - 1];
                if (order == 1) continue;
                // Converts the start, counted from 1, to an index from 0. The side nodes come
                // first, then those inside the face.
                std::int32_t w = face4[f - 1] - 1;
                for (std::int32_t q = 0; q < m; ++q) {
                    const std::int32_t a = g[q], b = g[(q + 1) % m];
                    bool reversed = false;
                    const std::int32_t l = local_edge_of(row, t, a, b, reversed);
                    if (l == 0) {
                        // Leaves the entries of an unmatched side as they are but moves past them,
                        // so the later nodes keep their positions.
                        w += order - 1;
                    } else if (order == 2) {
                        face5[w++] = row[edge_node_place(t, l, 0) - 1];
                    } else {
                        // Picks the node nearer to a first, whichever way the element's local edge
                        // runs.
                        face5[w++] = row[edge_node_place(t, l, reversed ? 1 : 0) - 1];
                        face5[w++] = row[edge_node_place(t, l, reversed ? 0 : 1) - 1];
                    }
                }
                if (kind == 4 || kind == 5) {
                    face5[w++] = row[face_centre_place(t, j) - 1];
                } else if (kind == 6) {
                    // The corners were just taken from this same local face, so its interior nodes
                    // are already in matching order and need no rotation.
                    for (std::int32_t q = 1; q <= 4; ++q)
                        face5[w++] = row[cubic_face_place(t, j, q) - 1];
                }
            }
        }
    }

    // Interior element nodes.
    const auto fill_interior = [&nodes](std::int32_t t, std::int32_t from, std::int32_t to) {
        // Interior nodes belong to one element, so no neighbour is consulted; places already
        // filled keep their node.
        for (std::int32_t e = 1; e <= element_count(t); ++e) {
            std::int32_t* row = node_row(e, t);
            for (std::int32_t k = from; k <= to; ++k)
                if (row[k - 1] == 0) row[k - 1] = ++nodes;
        }
    };
    // Place 27 follows 8 corners, 12 edge nodes and 6 face centres.
    fill_interior(4, 27, 27);
    // The eight places after 8 corners, 24 edge nodes and 24 face nodes.
    fill_interior(6, 57, 64);
    // The two places after 6 corners, 18 edge nodes, 12 nodes on quadrilaterals and 2 triangle
    // centres.
    fill_interior(9, 39, 40);
}

} // namespace tervane
