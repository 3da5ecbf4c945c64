/*
 * Cuts the solids chosen by the refinement commands into smaller ones and rewrites the command
 * records. Each pass loads nodes and solids, settles one request per solid, sorts the element
 * faces into a table, and lets three kernels append new nodes and sub-elements. Nodes made twice
 * by neighbouring solids are then merged, faces with unequal divisions are listed, and the records
 * are counted or written. refine_mesh_run counts first, makes room and then writes, so both passes
 * must reach the same decisions. Until the merge, a new node is known as the largest user id plus
 * its number.
 */
#include "mesh/refine_mesh.hpp"

#include "connectors/merges.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/run_state.hpp"
#include "core/vector_tensor.hpp"
#include "input/field_reader.hpp"
#include "mesh/merge_nodes.hpp"
#include "mesh/node_records.hpp"
#include "model/command_words.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/geometries.hpp"
#include "model/geometry_queries.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <string>

namespace tervane {

namespace {

constexpr std::int32_t kTetKeyword = 2;
constexpr std::int32_t kHexKeyword = 3;
constexpr std::int32_t kPrismKeyword = 34;
constexpr std::int32_t kSetElementKeyword = 14;
// A tetrahedron record is element id, part id and four nodes; the ten-integer records have eight
// node fields instead.
constexpr std::int32_t kTetInts = 6;
constexpr std::int32_t kElementInts = 10;
constexpr std::int32_t kRefineInts = 6;
constexpr std::int32_t kRefineReals = 2;

constexpr std::int32_t kMsgInvalidPart = 1;
constexpr std::int32_t kMsgInvalidPartSet = 2;
constexpr std::int32_t kMsgInvalidGeometry = 5;
constexpr std::int32_t kMsgInvalidEntityType = 11;
constexpr std::int32_t kMsgInvalidNode = 16;
constexpr std::int32_t kMsgInvalidConstraint = 136;
constexpr std::int32_t kMsgInvalidElementSet = 144;
constexpr std::int32_t kMsgBadConnectivity = 223;
constexpr std::int32_t kMsgTetLevel = 252;
constexpr std::int32_t kMsgPrismLevel = 253;
constexpr std::int32_t kMsgThickOption = 254;

constexpr std::int32_t kMaxLevel = 100; // the lattice holds 101 points per direction
constexpr double kNoLimit = 100.0;      // angle limit of a node no command reached
// Degrees to radians with pi taken as 3.141592.
constexpr double kDegree = 0.01745328888888889;
// Outer-face normals within 0.01 rad, about 0.57 degrees, count as one direction in node_normals.
constexpr double kClusterAngle = 0.01;
// A face normal less than about 72.5 degrees from a thin direction of a neighbour has a cosine
// above 0.3 and marks its element direction in exclusion_flags.
constexpr double kExclusionCosine = 0.3;
constexpr double kCurvedTest = 0.55;
constexpr double kWeightTolerance = 1.0e-5;
// The single-precision 1.0e-4 of the merge grid's padding.
constexpr double kBoxPadding = 9.999999747378752e-05;
constexpr std::size_t kMaxOuterFaces = 1000;
constexpr std::size_t kMaxClusters = 50;

// Local faces (local nodes from 1; a triangle repeats its third corner).
constexpr int kTetFaces[4][4] = {{1, 3, 2, 2}, {1, 2, 4, 4}, {3, 4, 2, 2}, {1, 4, 3, 3}};
constexpr int kPrismFaces[5][4] = {
    {1, 4, 3, 2}, {2, 3, 6, 5}, {5, 6, 4, 1}, {1, 2, 5, 5}, {3, 4, 6, 6}};
// The order is relied on: each pair of rows holds the two ends of one element direction, so f / 2
// gives the direction, and the corner order makes face_normal_of point out of the element.
constexpr int kHexFaces[6][4] = {{1, 5, 8, 4}, {2, 3, 7, 6}, {1, 2, 6, 5},
                                 {4, 8, 7, 3}, {1, 4, 3, 2}, {5, 6, 7, 8}};
// The three hexahedron faces at each corner, in the order the curved correction tries them.
constexpr int kCornerFaces[8][3] = {{1, 3, 5}, {2, 3, 5}, {2, 4, 5}, {1, 4, 5},
                                    {1, 3, 6}, {2, 3, 6}, {2, 4, 6}, {1, 4, 6}};
// Natural coordinates of the hexahedron corners.
constexpr double kCornerSign[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                      {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
// Constraint code -> flags (x, y, z), and flags (x + 2y + 4z) -> code.
constexpr int kCodeFlags[8][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                                  {1, 1, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}};
// Inverse of kCodeFlags: x and y together give index 1 + 2 = 3 and code 4, while z alone gives
// index 4 and code 3.
constexpr int kFlagsCode[8] = {0, 1, 2, 4, 3, 6, 5, 7};
// Tetrahedron edges and the faces (T1..T4) that hold them.
constexpr int kTetEdges[6][2] = {{1, 2}, {2, 3}, {3, 1}, {2, 4}, {3, 4}, {1, 4}};
// Faces count from 1 here; refine_tetrahedra subtracts 1 before it indexes its own face array.
constexpr int kTetEdgeFaces[6][2] = {{1, 2}, {1, 3}, {1, 4}, {2, 3}, {3, 4}, {4, 2}};

// Converts the type and subtracts nothing, as many arrays here count from 1 and leave slot 0
// unused. A negative argument would wrap to a huge index.
std::size_t at1(std::int64_t i) {
    return static_cast<std::size_t>(i);
}

// One linear solid of the records: user node ids and their NODE records.
struct Solid {
    // record counts from 1. node holds user ids and rec the matching NODE record numbers, which
    // index Pass::x and the face table. Entries beyond corners stay 0.
    std::int32_t record = 0, id = 0, part = 0, corners = 0;
    std::array<std::int32_t, 8> node{}, rec{};
};

// What one solid takes from the command that won it, copied whole so that level, layers and limits
// belong together. A level below 2 leaves the solid uncut. The angle is in radians, and command is
// kept for the warning of late_merge_check.
struct Request {
    std::int32_t level = 0, layers = 0, code = 0, command = 0;
    double min_size = 0.0, angle = 0.0;
};

// Describes a node by how it was made: up to eight parent user ids with weights that sum to 1,
// which the merge compares. tag holds up to two numbers of faces the node lies on, 0 for none.
struct NewNode {
    double x[3] = {0.0, 0.0, 0.0};
    std::int32_t parent[8] = {};
    double w[8] = {};
    std::int32_t tag[2] = {0, 0};
    std::int32_t code = 0;
};

// A sub-element: eight node references (user ids, or L0 + k for new node k; an eighth of 0
// makes a pentahedron) and the hexahedron record it takes over (0 for an appended record).
struct NewElement {
    std::int32_t replaces = 0;
    std::int32_t part = 0;
    std::array<std::int32_t, 8> node{};
};

// The words of one command and what command_resolve derives from them: sorted members for an
// element set, otherwise a part list. The angle is in degrees until command_resolve has run.
struct Command {
    std::int32_t number = 0, type = 0, id = 0, level = 0, entered_level = 0, geometry = 0;
    std::int32_t layers = 0, code = 0, kind = 0;
    double min_size = 0.0, angle = 0.0;
    GeometryShape shape{};
    std::vector<std::int32_t> parts, members;
};

// The working data of one pass. Nothing in it carries over, so pass 2 repeats the whole
// computation; the pass number decides whether records are written.
struct Pass {
    std::int32_t pass = 1;
    NodeRecordMap map;
    std::int32_t n = 0;    // NODE records
    std::int32_t l0 = 0;   // largest node user id at the start
    // Component j of record r sits at 3 r + j: record 2 uses entries 6 to 8, and entries 0 to 2
    // stay zero.
    std::vector<double> x; // node record (from 1), component
    std::vector<Solid> tets, prisms, hexes;
    std::vector<Request> rq_tet, rq_prism, rq_hex;
    // Kept beside the requests because the smallest-size test can leave a pentahedron of level 2
    // or more whole, and its record must then not be deleted.
    std::vector<std::uint8_t> prism_split; // pentahedra the kernel replaced
    std::vector<double> limit; // per node record: angle limit in radians, kNoLimit unreached
    std::int64_t estimate_nodes = 0, estimate_elements = 0;

    RefineFaceTable t;
    std::vector<std::int32_t> owner_keyword, owner_index; // per face, for the face check
    std::vector<double> direction, feature;               // node record, component; node record
    std::vector<std::array<std::int32_t, 3>> exclusion;   // hexahedron, element direction

    std::vector<NewNode> nodes;
    std::vector<NewElement> elements;
    double box[6] = {1.0e20, -1.0e20, 1.0e20, -1.0e20, 1.0e20, -1.0e20};
    std::vector<std::int32_t> grid;   // node grid of one hexahedron, i fastest
    std::vector<double> offsets;      // its curved-boundary offsets, 3 per point
    std::vector<std::int32_t> alias;  // per new node: the earlier new node it is, 0 none
    std::vector<std::int32_t> new_id; // per new node (from 1): its user id, 0 for an alias

    const double* xyz(std::int32_t record) const { return &x[3 * at1(record)]; }
    // References to new nodes go on from l0: with l0 = 100 and three nodes made, the next one is
    // 104. Its final user id can be lower, since merged nodes get none.
    std::int32_t largest() const { return l0 + static_cast<std::int32_t>(nodes.size()); }
    void widen(const double* p) {
        for (int j = 0; j < 3; ++j) {
            box[2 * j] = std::min(box[2 * j], p[j]);
            box[2 * j + 1] = std::max(box[2 * j + 1], p[j]);
        }
    }
    // An alias points to a lower number, so the chain descends and ends: with 9 leading to 5 and 5
    // to 2, node 9 resolves to 2.
    std::int32_t final_node(std::int32_t k) const {
        while (alias[at1(k)] != 0)
            k = alias[at1(k)];
        return k;
    }
};

// Outlives the passes: four node ids per coarse face, filled by refine_mesh_run and handed out by
// refine_coarse_faces.
std::vector<std::int32_t> coarse_face_list;

// ---- Records --------------------------------------------------------------------------------

std::vector<Solid> solids_load(const Pass& p, std::int32_t keyword) {
    // List index e belongs to record e + 1. Word j of record r sits at (r - 1) * width + j, so the
    // second tetrahedron starts at word 7.
    const std::int32_t width = keyword == kTetKeyword ? kTetInts : kElementInts;
    const std::int32_t records = cmd::count(keyword);
    std::vector<Solid> list(at1(records));
    for (std::int32_t r = 1; r <= records; ++r) {
        Solid& s = list[at1(r - 1)];
        const auto word = [&](std::int32_t j) {
            return cmd::int_word(keyword, std::int64_t{r - 1} * width + j);
        };
        s.record = r;
        s.id = word(1);
        s.part = word(2);
        s.corners = keyword == kTetKeyword ? 4 : keyword == kPrismKeyword ? 6 : 8;
        for (int k = 0; k < s.corners; ++k)
            s.node[at1(k)] = word(k + 3);
        // The eight-field pentahedron repeats its fifth node, and its sixth is field 7.
        if (keyword == kPrismKeyword && word(7) == word(8)) s.node[5] = word(9);
        for (int k = 0; k < s.corners; ++k) {
            // The user id becomes a record number once, here, and the geometry and face steps use
            // the record. A missing node is reported with its field, k + 3, because fields 1 and 2
            // hold the element and part ids.
            s.rec[at1(k)] = p.map.record(s.node[at1(k)]);
            if (s.rec[at1(k)] == 0)
                msg_error_entity(keyword, r, 1, k + 3, kMsgInvalidNode, 1, s.node[at1(k)], 0, 1);
        }
    }
    return list;
}

// Plain mean of the corners. It is the point tested against a command's geometry, so a solid on
// the edge of the region is taken or left as a whole.
void centroid(const Pass& p, const Solid& s, double c[3]) {
    c[0] = c[1] = c[2] = 0.0;
    for (int k = 0; k < s.corners; ++k)
        for (int j = 0; j < 3; ++j)
            c[j] += p.xyz(s.rec[at1(k)])[j];
    for (int j = 0; j < 3; ++j)
        c[j] /= s.corners;
}

// ---- Commands -------------------------------------------------------------------------------

Command command_read(std::int32_t c) {
    // Six integers and two reals per command: the level of command 2 is integer word 6 + 3 = 9.
    // Ids are not checked until command_resolve.
    Command k;
    const auto iw = [c](std::int32_t j) {
        return cmd::int_word(kRefineKeyword, std::int64_t{c - 1} * kRefineInts + j);
    };
    const auto rw = [c](std::int32_t j) {
        return cmd::real_word(kRefineKeyword, std::int64_t{c - 1} * kRefineReals + j);
    };
    k.number = c;
    k.type = iw(1);
    k.id = iw(2);
    k.entered_level = iw(3);
    k.level = std::min(k.entered_level, kMaxLevel);
    k.geometry = iw(4);
    // More layers than the lattice holds are used as its largest count, as levels are.
    k.layers = std::min(iw(5), kMaxLevel);
    k.code = iw(6);
    k.min_size = rw(1);
    k.angle = rw(2);
    return k;
}

// Turns type and id into the list that selected searches and reports ids that do not exist. It
// must run once per command: a second call would convert the angle again and append the set's
// members twice.
void command_resolve(Command& k) {
    switch (k.type) {
    case entity_element_set: {
        std::int32_t id = k.id;
        std::int64_t first = 0, last = 0;
        set_lookup(id, kSetElementKeyword, first, last);
        if (id == -1) msg_error(kRefineKeyword, k.number, 1, 2, kMsgInvalidElementSet, 1);
        for (std::int64_t j = first; j <= last; ++j)
            k.members.push_back(cmd::int_word(kSetElementKeyword, j));
        // selected uses a binary search on this list, which needs it sorted.
        std::sort(k.members.begin(), k.members.end());
        break;
    }
    case entity_part:
        if (part_u2i(k.id, 0) == 0) msg_error(kRefineKeyword, k.number, 1, 2, kMsgInvalidPart, 1);
        k.parts = {k.id};
        break;
    case entity_part_set: {
        std::int32_t id = k.id;
        part_set_parts(k.parts, id, 0);
        if (id == -1 || k.parts.empty())
            msg_error(kRefineKeyword, k.number, 1, 2, kMsgInvalidPartSet, 1);
        break;
    }
    case entity_all:
        break;
    default:
        msg_error(kRefineKeyword, k.number, 1, 1, kMsgInvalidEntityType, 1);
    }
    if (k.geometry != 0) {
        msg_context_set(0, 0, 0, 0);
        std::int32_t id = k.geometry;
        geometry_fetch(id, k.kind, k.shape, 0);
        if (k.kind == geo_kind::none)
            msg_error(kRefineKeyword, k.number, 1, 4, kMsgInvalidGeometry, 1);
        // Their inside test needs the element tables, which the refinement comes before.
        if (geometry_uses_part_grid(k.geometry))
            command_stop(kRefineKeyword, k.number, 1, 4,
                         "a geometry made of parts cannot select elements before the element "
                         "tables exist; give the region as a box, sphere, pipe or ellipsoid");
    }
    // 90 degrees becomes 1.570796. The later comparisons with acos results rely on radians.
    k.angle *= kDegree;
}

// Element sets match on the element id, parts and part sets on the part id. The lists must have
// been filled by command_resolve; an empty one selects nothing.
bool selected(const Command& k, const Solid& s) {
    switch (k.type) {
    case entity_element_set:
        return std::binary_search(k.members.begin(), k.members.end(), s.id);
    case entity_all:
        return true;
    default:
        return std::find(k.parts.begin(), k.parts.end(), s.part) != k.parts.end();
    }
}

// Quadrilaterals and points of a triangle split at level n.
std::int64_t split_quads(std::int64_t n) {
    // Three patches of (n / 2) x (n / 2) cells: level 4 gives 12. This holds for even n, which
    // command_apply demands of pentahedra.
    return 3 * n * n / 4;
}
std::int64_t split_points(std::int64_t n) {
    // Level 4 gives 12 + 6 + 1 = 19 points: 3 corners, 9 on the edges, the centre, 3 on the lines
    // from the edge midpoints to the centre and 3 inside the patches.
    return split_quads(n) + 3 * n / 2 + 1;
}

// Merges one command into the requests of one solid type; requests runs parallel to list. As the
// commands come in input order, a solid ends with the largest level, and with the earlier command
// on a tie.
void command_apply(Pass& p, const Command& k, std::int32_t keyword, std::vector<Solid>& list,
                   std::vector<Request>& requests) {
    for (std::size_t e = 0; e < list.size(); ++e) {
        const Solid& s = list[e];
        if (!selected(k, s)) continue;
        for (int c = 0; c < s.corners; ++c) {
            // Stands before the inside test, so the limit also drops for corners of selected
            // solids whose centre lies outside the geometry. The smallest angle among the commands
            // that reach a node wins.
            double& l = p.limit[at1(s.rec[at1(c)])];
            l = std::min(l, k.angle);
        }
        if (k.geometry != 0) {
            double c[3];
            centroid(p, s, c);
            std::int32_t inside = 0;
            geometry_contains(c, k.shape, k.kind, inside, 0.0);
            if (inside == 0) continue;
        }
        if (keyword == kTetKeyword && k.entered_level >= 3)
            msg_error(kRefineKeyword, k.number, 1, 3, kMsgTetLevel, 1);
        if (keyword == kPrismKeyword && k.level % 2 != 0)
            msg_error(kRefineKeyword, k.number, 1, 3, kMsgPrismLevel, 1);
        Request& r = requests[e];
        // A request of level 4 survives a later level 2 or 4, while a later level 6 replaces it
        // whole, layers and sizes included.
        if (r.level >= k.level) continue;
        r = Request{k.level,  k.layers,   keyword == kHexKeyword ? k.code : 0,
                    k.number, k.min_size, k.angle};
        // Layers of 0 stand for as many as the level. The sums serve to reserve memory; a replaced
        // request is not subtracted, so overlapping commands merely raise them.
        const std::int64_t n = k.level, m = k.layers != 0 ? k.layers : k.level;
        if (keyword == kTetKeyword) {
            // Four hexahedra, with 6 edge nodes, 4 face nodes and 1 body node.
            p.estimate_elements += 4;
            p.estimate_nodes += 11;
        } else if (keyword == kPrismKeyword) {
            p.estimate_elements += split_quads(n) * m;
            p.estimate_nodes += split_points(n) * (m + 1);
        } else {
            // Level 2 without layers gives 8 hexahedra and 27 lattice points, the 8 existing
            // corners included.
            p.estimate_elements += n * n * m;
            p.estimate_nodes += (n + 1) * (n + 1) * (m + 1);
        }
    }
}

void commands_apply(Pass& p) {
    for (std::int32_t c = 1; c <= cmd::count(kRefineKeyword); ++c) {
        Command k = command_read(c);
        // A command whose larger count is 1 cuts nothing and is passed over before its ids are
        // checked.
        if (std::max(k.level, k.layers) == 1) continue;
        command_resolve(k);
        command_apply(p, k, kTetKeyword, p.tets, p.rq_tet);
        command_apply(p, k, kPrismKeyword, p.prisms, p.rq_prism);
        command_apply(p, k, kHexKeyword, p.hexes, p.rq_hex);
    }
}

// ---- Face table -----------------------------------------------------------------------------

struct FaceKey {
    // Identifies a set of corners whatever their order. Corners 7, 3, 9, 4 give 3, 9, 7 and the
    // sum 23, and the sum fixes the fourth corner: 23 - 19 = 4.
    std::int32_t smallest = 0, largest = 0, second = 0, sum = 0;
    bool operator==(const FaceKey&) const = default;
};

// Key over the first count entries (absolute values).
FaceKey face_key(const std::int32_t* f, int count) {
    FaceKey k;
    k.smallest = std::numeric_limits<std::int32_t>::max();
    for (int j = 0; j < count; ++j) {
        const std::int32_t v = std::abs(f[j]);
        k.sum += v;
        if (v == 0) continue;
        k.smallest = std::min(k.smallest, v);
        k.largest = std::max(k.largest, v);
    }
    // Needs the final largest, hence a loop of its own. Entries equal to the largest are skipped,
    // so the repeated corner of a triangle cannot pass as the second.
    for (int j = 0; j < count; ++j) {
        const std::int32_t v = std::abs(f[j]);
        if (v != k.largest) k.second = std::max(k.second, v);
    }
    // Without a nonzero entry, smallest would still hold the largest integer and index far outside
    // the pointer array.
    if (k.largest == 0) k.smallest = 0;
    return k;
}

// A triangle repeats its third corner, so equal third and fourth entries mean a triangle. Signs
// are ignored because they mark unrefined owners.
bool is_quad(const std::int32_t* f) {
    return std::abs(f[2]) != std::abs(f[3]);
}

void normalize(std::array<std::int32_t, 4>& face) {
    for (std::int32_t& v : face)
        v = std::abs(v);
    // A triangle given with 0 as its fourth corner takes the repeated form that the table stores.
    if (face[3] == 0) face[3] = face[2];
}

// Visits the faces in a fixed order: tetrahedra, pentahedra, hexahedra. Corners are passed as NODE
// records, negative when the owner is not refined, so the requests must be final before the first
// walk.
template <typename Visit> void each_face(const Pass& p, Visit visit) {
    const auto walk = [&](std::int32_t keyword, const std::vector<Solid>& list,
                          const std::vector<Request>& rq, const int(*local)[4], int faces) {
        for (std::size_t e = 0; e < list.size(); ++e)
            for (int f = 0; f < faces; ++f) {
                std::array<std::int32_t, 4> c{};
                const std::int32_t sign = rq[e].level < 2 ? -1 : 1;
                for (int j = 0; j < 4; ++j)
                    c[at1(j)] = sign * list[e].rec[at1(local[f][j] - 1)];
                visit(keyword, static_cast<std::int32_t>(e), list[e].part, c);
            }
    };
    walk(kTetKeyword, p.tets, p.rq_tet, kTetFaces, 4);
    walk(kPrismKeyword, p.prisms, p.rq_prism, kPrismFaces, 5);
    walk(kHexKeyword, p.hexes, p.rq_hex, kHexFaces, 6);
}

// Normalised cross product of the two diagonals, which also suits a warped quadrilateral. With the
// third corner repeated it is the triangle's normal: (0,0,0), (1,0,0), (0,1,0) gives (0,0,1).
void face_normal_of(const Pass& p, const std::int32_t* c, double n[3]) {
    const double* x1 = p.xyz(std::abs(c[0]));
    const double* x2 = p.xyz(std::abs(c[1]));
    const double* x3 = p.xyz(std::abs(c[2]));
    const double* x4 = p.xyz(std::abs(c[3]));
    const double a[3] = {x3[0] - x1[0], x3[1] - x1[1], x3[2] - x1[2]};
    const double b[3] = {x4[0] - x2[0], x4[1] - x2[1], x4[2] - x2[2]};
    vec_cross(a, b, n);
    double length = 0.0;
    vec_normalize(n, length);
}

// Prints the corners as user ids, reports the owning element and ends the program. The owner
// arrays must be filled before it is called.
[[noreturn]] void bad_face(const Pass& p, std::int32_t f) {
    std::cout << "Error: Bad nodal connectivity at face with corner nodes";
    for (int j = 0; j < 4; ++j)
        std::cout << ' ' << node_record_id(std::abs(p.t.corner(f, j)));
    std::cout << std::endl;
    const std::int32_t keyword = p.owner_keyword[at1(f)];
    const std::vector<Solid>& list = keyword == kTetKeyword     ? p.tets
                                     : keyword == kPrismKeyword ? p.prisms
                                                                : p.hexes;
    const Solid& s = list[at1(p.owner_index[at1(f)])];
    msg_error_entity(keyword, s.record, 1, 0, kMsgBadConnectivity, 1, s.id, 0, 2);
    program_exit_(1);
}

// Stores one entry per element face, so a face between two solids appears twice. Sorting by
// smallest corner lets a lookup scan one short run instead of the whole table.
void face_table_build(Pass& p) {
    RefineFaceTable& t = p.t;
    const std::int64_t faces = 4 * std::int64_t{static_cast<std::int64_t>(p.tets.size())} +
                               5 * static_cast<std::int64_t>(p.prisms.size()) +
                               6 * static_cast<std::int64_t>(p.hexes.size());
    // Up to four incidence entries per face are counted in 32-bit integers, hence a quarter of
    // their range as the limit.
    if (faces > std::numeric_limits<std::int32_t>::max() / 4)
        not_available("REFINE", "the model has too many element faces for the refinement");
    t = RefineFaceTable{};
    t.faces = static_cast<std::int32_t>(faces);
    const std::size_t F = at1(faces), n = at1(p.n);
    t.list.assign(4 * F, 0);
    t.group.assign(F + 1, 0);
    t.state.assign(F + 1, 0);
    t.divisions.assign(2 * F + 2, 0);
    t.interface.assign(2 * F + 2, 0);
    // The faces of node i run from pointer[i] to pointer[i + 1] - 1. The extra slots make this
    // hold for the last node too.
    t.pointer.assign(n + 2, 0);
    t.incidence_pointer.assign(n + 2, 0);
    p.owner_keyword.assign(F + 1, 0);
    p.owner_index.assign(F + 1, 0);

    // Counting sorts by smallest corner and by every distinct corner, filled from the end.
    const auto distinct = [](const std::array<std::int32_t, 4>& c, int j) {
        for (int i = 0; i < j; ++i)
            if (std::abs(c[at1(i)]) == std::abs(c[at1(j)])) return false;
        return true;
    };
    const auto smallest = [](const std::array<std::int32_t, 4>& c) {
        std::int32_t s = std::abs(c[0]);
        for (int j = 1; j < 4; ++j)
            s = std::min(s, std::abs(c[at1(j)]));
        return s;
    };
    each_face(p,
              [&](std::int32_t, std::int32_t, std::int32_t, const std::array<std::int32_t, 4>& c) {
                  ++t.pointer[at1(smallest(c))];
                  for (int j = 0; j < 4; ++j)
                      if (distinct(c, j)) ++t.incidence_pointer[at1(std::abs(c[at1(j)]))];
              });
    // Running sums turn the counts into the last position of each node's run: 2 faces at node 1
    // and 1 at node 2 give 2 and 3.
    for (std::size_t i = 1; i <= n + 1; ++i) {
        t.pointer[i] += t.pointer[i - 1];
        t.incidence_pointer[i] += t.incidence_pointer[i - 1];
    }
    t.incidence.assign(at1(t.incidence_pointer[n + 1]) + 1, 0);
    each_face(p, [&](std::int32_t keyword, std::int32_t index, std::int32_t part,
                     const std::array<std::int32_t, 4>& c) {
        // Takes the last free position of the run and moves down. This walk must visit the same
        // faces as the counting walk, or the runs would overlap.
        const std::int32_t f = t.pointer[at1(smallest(c))]--;
        for (int j = 0; j < 4; ++j)
            t.list[4 * at1(f - 1) + at1(j)] = c[at1(j)];
        t.group[at1(f)] = part;
        p.owner_keyword[at1(f)] = keyword;
        p.owner_index[at1(f)] = index;
        for (int j = 0; j < 4; ++j)
            if (distinct(c, j))
                t.incidence[at1(t.incidence_pointer[at1(std::abs(c[at1(j)]))]--)] = f;
    });
    // After filling, each pointer stands one before its run. In the example 0 and 2 become 1 and
    // 3, the first entries.
    for (std::size_t i = 0; i <= n + 1; ++i) {
        ++t.pointer[i];
        ++t.incidence_pointer[i];
    }

    // Needs the finished pointers and parts, since a face is judged by the entries around its
    // smallest corner. A face between two parts counts as outer on both sides, because entries of
    // another part are not counted.
    for (std::int32_t f = 1; f <= t.faces; ++f) {
        std::array<std::int32_t, 4> c{};
        for (int j = 0; j < 4; ++j)
            c[at1(j)] = t.corner(f, j);
        t.state[at1(f)] = refine_face_state(c, t.group[at1(f)], t);
        if (t.state[at1(f)] == -1) bad_face(p, f);
    }
}

[[noreturn]] void capacity_stop(std::int32_t record, const char* what) {
    not_available("REFINE", "node " + std::to_string(node_record_id(record)) + " " + what);
}

// Per node reached by a command: the clusters of the outer-face normals around it, and of
// those the widest pair within its angle limit.
void node_normals(Pass& p) {
    const std::size_t n = at1(p.n);
    p.direction.assign(3 * (n + 1), 0.0);
    p.feature.assign(n + 1, 0.0);
    std::vector<std::array<double, 3>> normals, clusters;
    for (std::int32_t r = 1; r <= p.n; ++r) {
        // A limit still at its start value means that no command lowered it; direction and feature
        // then stay zero.
        if (p.limit[at1(r)] == kNoLimit) continue;
        normals.clear();
        for (std::int32_t i = p.t.incidence_pointer[at1(r)]; i < p.t.incidence_pointer[at1(r + 1)];
             ++i) {
            const std::int32_t f = p.t.incidence[at1(i)];
            if (p.t.state[at1(f)] != 1) continue;
            if (normals.size() == kMaxOuterFaces)
                capacity_stop(r, "touches more than 1000 outer element faces");
            std::array<double, 3> v{};
            face_normal_of(p, &p.t.list[4 * at1(f - 1)], v.data());
            normals.push_back(v);
        }
        if (normals.empty()) continue;
        clusters.clear();
        std::vector<std::array<double, 3>> sums;
        // A normal joins the first cluster close enough to it, so the result depends on the order
        // of the faces, which is the same in both passes.
        for (const auto& v : normals) {
            bool joined = false;
            for (std::size_t c = 0; c < clusters.size() && !joined; ++c) {
                // Rounding can lift the product of two unit vectors above 1, where acos would
                // return NaN.
                const double d = std::clamp(vec_dot(clusters[c].data(), v.data()), -1.0, 1.0);
                if (std::acos(d) > kClusterAngle) continue;
                for (int j = 0; j < 3; ++j)
                    sums[c][at1(j)] += v[at1(j)];
                // Recomputed from the sum before normalising, so that each member counts equally;
                // adding to the unit vector would favour the later normals.
                clusters[c] = sums[c];
                double length = 0.0;
                vec_normalize(clusters[c].data(), length);
                joined = true;
            }
            if (joined) continue;
            if (clusters.size() == kMaxClusters)
                capacity_stop(r, "has outer faces in more than 50 directions");
            clusters.push_back(v);
            sums.push_back(v);
        }
        // If no pair qualifies, a and b stay 0, and the node gets the direction of its first
        // cluster with a feature of 0.
        double best = 0.0;
        std::size_t a = 0, b = 0;
        for (std::size_t i = 0; i < clusters.size(); ++i)
            for (std::size_t j = i + 1; j < clusters.size(); ++j) {
                const double d =
                    std::clamp(vec_dot(clusters[i].data(), clusters[j].data()), -1.0, 1.0);
                const double angle = std::acos(d);
                // Two faces whose normals are 90 degrees apart give, under a limit of 100 degrees,
                // a feature of 1.5708 and a direction halfway between them. Under a limit of 60
                // the pair is ignored, which keeps the edge sharp.
                if (angle <= p.limit[at1(r)] && angle > best) {
                    best = angle;
                    a = i;
                    b = j;
                }
            }
        double* dir = &p.direction[3 * at1(r)];
        for (int j = 0; j < 3; ++j)
            dir[j] = clusters[a][at1(j)] + clusters[b][at1(j)];
        double length = 0.0;
        vec_normalize(dir, length);
        p.feature[at1(r)] = best;
    }
}

std::array<std::int32_t, 4> hex_face(const Solid& s, int f) {
    std::array<std::int32_t, 4> c{};
    for (int j = 0; j < 4; ++j)
        c[at1(j)] = s.rec[at1(kHexFaces[f][j] - 1)];
    return c;
}

// Per hexahedron, the element directions in which a neighbouring hexahedron is one element
// thick.
void exclusion_flags(Pass& p) {
    const std::size_t H = p.hexes.size();
    // Owners are hexahedra counted from 1, so that 0 can mean a free place.
    std::vector<std::array<std::int32_t, 2>> owners(at1(p.t.faces) + 1, {0, 0});
    std::vector<std::array<std::int32_t, 6>> faces(H);
    for (std::size_t h = 0; h < H; ++h)
        for (int f = 0; f < 6; ++f) {
            // The set search ignores corner order, so both hexahedra of a shared face arrive at
            // the same entry and can be paired. refine_face_find would lead each to its own entry.
            const std::int32_t g = refine_face_find_set(hex_face(p.hexes[h], f), p.t);
            faces[h][at1(f)] = g;
            if (g == 0) continue;
            auto& o = owners[at1(g)];
            const auto id = static_cast<std::int32_t>(h + 1);
            if (o[0] == 0)
                o[0] = id;
            else if (o[1] == 0)
                o[1] = id;
        }
    p.exclusion.assign(H, {0, 0, 0});
    std::vector<std::array<double, 3>> collected;
    for (std::size_t h = 0; h < H; ++h) {
        collected.clear();
        const auto id = static_cast<std::int32_t>(h + 1);
        for (int f = 0; f < 6; ++f) {
            const std::int32_t g = faces[h][at1(f)];
            if (g == 0) continue;
            const auto& o = owners[at1(g)];
            const std::int32_t neighbour = o[0] == id ? o[1] : o[0];
            if (neighbour == 0) continue;
            const auto& nf = faces[at1(neighbour - 1)];
            bool single[6];
            // A face of the neighbour is single when no second hexahedron holds it.
            for (int j = 0; j < 6; ++j)
                single[j] = nf[at1(j)] == 0 || owners[at1(nf[at1(j)])][1] == 0;
            for (int j = 1; j < 6; j += 2) {
                // Two opposite single faces mean that the neighbour is one element thick between
                // them, as in a plate with one layer of solids. The normal of one of them stands
                // for the direction.
                if (!single[j - 1] || !single[j]) continue;
                std::array<double, 3> v{};
                const auto c = hex_face(p.hexes[at1(neighbour - 1)], j);
                face_normal_of(p, c.data(), v.data());
                collected.push_back(v);
            }
        }
        for (int f = 0; f < 6; ++f) {
            double v[3];
            const auto c = hex_face(p.hexes[h], f);
            face_normal_of(p, c.data(), v);
            // Compared as directions in space, because the neighbour's local axes may be turned
            // against these. The absolute value makes the sense of a normal irrelevant.
            for (const auto& u : collected)
                if (std::abs(vec_dot(v, u.data())) > kExclusionCosine)
                    p.exclusion[h][at1(f / 2)] = 1;
        }
    }
}

// ---- Kernels --------------------------------------------------------------------------------

void set_divisions(Pass& p, std::int32_t face, std::int32_t a, std::int32_t b) {
    // A face that was not found has nothing to record. The smaller count goes first so that faces
    // compare alike whichever way their sides run: 4 x 2 and 2 x 4 both store 2, 4.
    if (face == 0) return;
    p.t.divisions[2 * at1(face)] = std::min(a, b);
    p.t.divisions[2 * at1(face) + 1] = std::max(a, b);
}

// Classifies one local face and reports bad connectivity. refine_tetrahedra and refine_prisms call
// it for that report and drop the result.
std::int32_t state_of(Pass& p, std::int32_t keyword, const Solid& s, const int* local) {
    std::array<std::int32_t, 4> c{};
    for (int j = 0; j < 4; ++j)
        c[at1(j)] = s.rec[at1(local[j] - 1)];
    const std::int32_t state = refine_face_state(c, s.part, p.t);
    if (state == -1) msg_error_entity(keyword, s.record, 1, 0, kMsgBadConnectivity, 1, s.id, 0, 2);
    return state;
}

// Finds the solid's own entry: corners are compared place by place, and the solid on the other
// side lists them in the opposite sense.
std::int32_t own_face(const Pass& p, const Solid& s, const int* local) {
    std::array<std::int32_t, 4> c{};
    for (int j = 0; j < 4; ++j)
        c[at1(j)] = s.rec[at1(local[j] - 1)];
    return refine_face_find(c, p.t);
}

double distance(const double* a, const double* b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// Splits a tetrahedron into four hexahedra, one per corner, whatever level above 1 is asked for;
// command_apply reports levels from 3 up.
void refine_tetrahedra(Pass& p) {
    for (std::size_t e = 0; e < p.tets.size(); ++e) {
        const Solid& s = p.tets[e];
        const std::int32_t n = p.rq_tet[e].level;
        if (n <= 1) continue;
        std::int32_t face[4];
        for (int f = 0; f < 4; ++f) {
            state_of(p, kTetKeyword, s, kTetFaces[f]);
            face[f] = own_face(p, s, kTetFaces[f]);
            set_divisions(p, face[f], n, n);
        }
        for (int k = 0; k < 4; ++k)
            p.widen(p.xyz(s.rec[at1(k)]));
        // Must be read before the first node is appended: the eleven nodes become first + 1 to
        // first + 11.
        const std::int32_t first = p.largest();
        // Appends the mean of the given corners with weights of 1/2, 1/3 or 1/4, by their number.
        // Parents and weights later let the merge recognise the same node made by a neighbour.
        const auto add = [&](std::initializer_list<int> corners, std::int32_t t1, std::int32_t t2) {
            NewNode node;
            const double w = 1.0 / static_cast<double>(corners.size());
            int i = 0;
            for (int c : corners) {
                node.parent[i] = s.node[at1(c - 1)];
                node.w[i] = w;
                for (int j = 0; j < 3; ++j)
                    node.x[j] += w * p.xyz(s.rec[at1(c - 1)])[j];
                ++i;
            }
            node.tag[0] = t1;
            node.tag[1] = t2;
            p.nodes.push_back(node);
        };
        // An edge node carries both faces that meet in its edge. The order of the add calls fixes
        // the node numbers used in the connectivity, so neither can change alone.
        for (int k = 0; k < 6; ++k)
            add({kTetEdges[k][0], kTetEdges[k][1]}, face[kTetEdgeFaces[k][0] - 1],
                face[kTetEdgeFaces[k][1] - 1]);
        for (int f = 0; f < 4; ++f)
            add({kTetFaces[f][0], kTetFaces[f][1], kTetFaces[f][2]}, face[f], 0);
        add({1, 2, 3, 4}, 0, 0);
        // Edge nodes m12 m23 m31 m24 m34 m14, face nodes of T1..T4, the body node.
        const auto m = [first](int k) { return first + k; };
        const std::int32_t m12 = m(1), m23 = m(2), m31 = m(3), m24 = m(4), m34 = m(5), m14 = m(6);
        const std::int32_t c1 = m(7), c2 = m(8), c3 = m(9), c4 = m(10), g = m(11);
        const auto v = [&s](int k) { return s.node[at1(k - 1)]; };
        // Each row joins one corner with the three edge nodes and three face nodes around it and
        // the body node.
        const std::array<std::int32_t, 8> hexes[4] = {
            {v(1), m12, c1, m31, m14, c2, g, c4},
            {m12, v(2), m23, c1, c2, m24, c3, g},
            {c1, m23, v(3), m31, g, c3, m34, c4},
            {m14, c2, g, c4, v(4), m24, c3, m34},
        };
        // No record is taken over, since the tetrahedron's six integers cannot hold a hexahedron.
        // results_write deletes that record instead.
        for (const auto& h : hexes)
            p.elements.push_back(NewElement{0, s.part, h});
    }
}

// A pentahedron being refined: its local frame is the triangle (a, b, c) = (P1, P5, P2) at
// level 0 and (d, e, f) = (P4, P6, P3) at level 1; faces holds its own copies of F1..F5.
struct PrismFrame {
    const Solid* s = nullptr;
    std::int32_t faces[5] = {};

    // The six weights of cross-section weights (ca, cb, cc) at level lambda, in the element's
    // node order P1 = a, P2 = c, P3 = f, P4 = d, P5 = b, P6 = e.
    static void weights(double ca, double cb, double cc, double lambda, double w[6]) {
        // If ca, cb and cc sum to 1, so do the six weights: the centre of the triangle at lambda
        // 0.5 gives 1/6 for each.
        w[0] = ca * (1.0 - lambda);
        w[1] = cc * (1.0 - lambda);
        w[2] = cc * lambda;
        w[3] = ca * lambda;
        w[4] = cb * (1.0 - lambda);
        w[5] = cb * lambda;
    }
};

// Places a node by its weights and keeps them with it; nearest_node and the merge both search by
// them.
void prism_node(Pass& p, const PrismFrame& fr, double ca, double cb, double cc, double lambda,
                std::int32_t t1, std::int32_t t2) {
    NewNode node;
    double w[6];
    PrismFrame::weights(ca, cb, cc, lambda, w);
    for (int i = 0; i < 6; ++i) {
        node.parent[i] = fr.s->node[at1(i)];
        node.w[i] = w[i];
        for (int j = 0; j < 3; ++j)
            node.x[j] += w[i] * p.xyz(fr.s->rec[at1(i)])[j];
    }
    node.tag[0] = t1;
    node.tag[1] = t2;
    p.nodes.push_back(node);
}

// Makes the lattice level by level, with u divisions along the triangle's sides and v along the
// length. The order of the nodes is free, because refine_prism_elements finds them by weights.
void refine_prism_nodes(Pass& p, const PrismFrame& fr, std::int32_t u, std::int32_t v) {
    const std::int32_t m = u / 2;
    const std::int32_t F1 = fr.faces[0], F2 = fr.faces[1], F3 = fr.faces[2], F4 = fr.faces[3],
                       F5 = fr.faces[4];
    for (std::int32_t j = 1; j <= v + 1; ++j) {
        const double lambda = static_cast<double>(j - 1) / v;
        // On the two end levels these points are the element's own nodes. Between them, each
        // lengthwise edge belongs to two side faces, hence two tags.
        if (j > 1 && j < v + 1) {
            prism_node(p, fr, 1, 0, 0, lambda, F3, F1);
            prism_node(p, fr, 0, 1, 0, lambda, F2, F3);
            prism_node(p, fr, 0, 0, 1, lambda, F1, F2);
        }
        const std::int32_t end = j == 1 ? F4 : j == v + 1 ? F5 : 0;
        // On an end level the end face takes the place of the side face as the tag.
        const auto tag = [end](std::int32_t face) { return end != 0 ? end : face; };
        if (u > 1) {
            for (std::int32_t k = 1; k < u; ++k) {
                const double s = static_cast<double>(k) / u;
                prism_node(p, fr, 1 - s, s, 0, lambda, tag(F3), 0);
            }
            for (std::int32_t k = 1; k < u; ++k) {
                const double s = static_cast<double>(k) / u;
                prism_node(p, fr, 0, 1 - s, s, lambda, tag(F2), 0);
            }
            for (std::int32_t k = 1; k < u; ++k) {
                const double s = static_cast<double>(k) / u;
                prism_node(p, fr, s, 0, 1 - s, lambda, tag(F1), 0);
            }
            prism_node(p, fr, 1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0, lambda, end, 0);
        }
        if (u > 3) {
            for (std::int32_t k = 1; k < m; ++k) {
                // tau runs from 0 at the edge midpoint towards 1/3 at the centre. For u = 4 and k
                // = 1 it is 1/6, which gives the weights 5/12, 5/12 and 1/6, halfway between the
                // two.
                const double tau = (2.0 / 3.0) * k / u;
                prism_node(p, fr, (1 - tau) / 2, (1 - tau) / 2, tau, lambda, end, 0);
            }
            for (std::int32_t k = 1; k < m; ++k) {
                const double tau = (2.0 / 3.0) * k / u;
                prism_node(p, fr, tau, (1 - tau) / 2, (1 - tau) / 2, lambda, end, 0);
            }
            for (std::int32_t k = 1; k < m; ++k) {
                const double tau = (2.0 / 3.0) * k / u;
                prism_node(p, fr, (1 - tau) / 2, tau, (1 - tau) / 2, lambda, end, 0);
            }
            // Inner nodes of Q1 (corner a), Q3 (corner b), Q2 (corner c).
            for (int quad = 0; quad < 3; ++quad)
                for (std::int32_t q = 1; q < m; ++q)
                    for (std::int32_t pp = 1; pp < m; ++pp) {
                        // The factor 1 - (2/3) s narrows the patch towards the centre: s = 1/2 and
                        // q / u = 1/2 would give t = 1/3, the centre itself. For u = 4 and pp = q
                        // = 1, t is 0.2083, x 0.5938 and y 0.1979.
                        const double s = static_cast<double>(pp) / u;
                        const double t = (static_cast<double>(q) / u) * (1 - (2.0 / 3.0) * s);
                        const double x = (1 - t) * (1 - s), y = (1 - t) * s;
                        if (quad == 0) prism_node(p, fr, x, y, t, lambda, end, 0);
                        if (quad == 1) prism_node(p, fr, t, x, y, lambda, end, 0);
                        if (quad == 2) prism_node(p, fr, y, t, x, lambda, end, 0);
                    }
        }
    }
}

// The node this prism made (records from first) nearest the target weights.
std::int32_t nearest_node(const Pass& p, std::size_t first, const double target[6]) {
    // Compares weights instead of positions, so the element's size and shape do not matter, and
    // the first of equal candidates wins. The prism must have made at least one node, or the
    // reference would point past the list.
    std::size_t best = first;
    double best_sum = std::numeric_limits<double>::infinity();
    for (std::size_t k = first; k < p.nodes.size(); ++k) {
        double sum = 0.0;
        for (int i = 0; i < 6; ++i)
            sum += std::abs(p.nodes[k].w[i] - target[i]);
        if (sum < best_sum) {
            best_sum = sum;
            best = k;
        }
    }
    return p.l0 + static_cast<std::int32_t>(best) + 1;
}

void refine_prism_elements(Pass& p, const PrismFrame& fr, std::size_t first, std::int32_t u,
                           std::int32_t v) {
    const Solid& s = *fr.s;
    const auto P = [&s](int k) { return s.node[at1(k - 1)]; };
    // With the triangle uncut, the result is v slices stacked along the length. Each is a
    // pentahedron, marked by 0 as its eighth node.
    if (u == 1) {
        // Corners a, c, f, d, b, e: vertex weights on a (0), c (1), b (2) at either level.
        const auto corner = [&](int vertex, std::int32_t level) {
            static constexpr int kBottom[3] = {1, 2, 5}, kTop[3] = {4, 3, 6};
            if (level == 0) return P(kBottom[vertex]);
            if (level == v) return P(kTop[vertex]);
            double target[6];
            // The vertices are numbered a, c, b here while weights takes a, b, c, so vertex 2
            // feeds the second argument and vertex 1 the third.
            PrismFrame::weights(vertex == 0, vertex == 2, vertex == 1,
                                static_cast<double>(level) / v, target);
            return nearest_node(p, first, target);
        };
        for (std::int32_t L = 1; L <= v; ++L) {
            NewElement e{0, s.part, {}};
            e.node = {corner(0, L - 1),
                      corner(1, L - 1),
                      corner(1, L),
                      corner(0, L),
                      corner(2, L - 1),
                      corner(2, L),
                      0,
                      0};
            p.elements.push_back(e);
        }
        return;
    }
    const std::int32_t m = u / 2;
    // Quadrilateral corners: Q1 at a (P1, P4), Q2 at c (P2, P3), Q3 at b (P5, P6).
    static constexpr int kVertexBottom[3] = {1, 2, 5}, kVertexTop[3] = {4, 3, 6};
    for (std::int32_t L = 1; L <= v; ++L)
        for (int quad = 0; quad < 3; ++quad)
            for (std::int32_t cp = 0; cp < m; ++cp)
                for (std::int32_t cq = 0; cq < m; ++cq) {
                    // Returns the element's own node where the lattice point is one, since those
                    // are not in p.nodes, and searches by weights for the rest.
                    const auto corner = [&](std::int32_t pp, std::int32_t q, std::int32_t level) {
                        if (pp == 0 && q == 0 && level == 0) return P(kVertexBottom[quad]);
                        if (pp == 0 && q == 0 && level == v) return P(kVertexTop[quad]);
                        const double sv = static_cast<double>(pp) / u;
                        const double t = (static_cast<double>(q) / u) * (1 - (2.0 / 3.0) * sv);
                        const double x = (1 - sv) * (1 - t), y = sv * (1 - t);
                        double target[6];
                        const double lambda = static_cast<double>(level) / v;
                        // Patch 1 sits at corner c and patch 2 at corner b, the reverse of the
                        // numbering in refine_prism_nodes. The weights must follow the numbering
                        // used here.
                        if (quad == 0) PrismFrame::weights(x, y, t, lambda, target);
                        if (quad == 1) PrismFrame::weights(y, t, x, lambda, target);
                        if (quad == 2) PrismFrame::weights(t, x, y, lambda, target);
                        // Along the side q = m the target differs a little from the node made
                        // there: for u = 4 and pp = 1 patch 0 asks for 0.4375, 0.1458, 0.4167, and
                        // the node has 0.4167, 0.1667, 0.4167. Hence the nearest node is taken,
                        // not an equal one.
                        return nearest_node(p, first, target);
                    };
                    NewElement e{0, s.part, {}};
                    e.node = {corner(cp, cq, L - 1),
                              corner(cp + 1, cq, L - 1),
                              corner(cp + 1, cq + 1, L - 1),
                              corner(cp, cq + 1, L - 1),
                              corner(cp, cq, L),
                              corner(cp + 1, cq, L),
                              corner(cp + 1, cq + 1, L),
                              corner(cp, cq + 1, L)};
                    p.elements.push_back(e);
                }
}

void refine_prisms(Pass& p) {
    for (std::size_t e = 0; e < p.prisms.size(); ++e) {
        const Solid& s = p.prisms[e];
        const Request& r = p.rq_prism[e];
        if (r.level <= 1) continue;
        // Layers of 0 stand for as many as the level.
        std::int32_t u = r.level, v = r.layers == 0 ? r.level : r.layers;
        for (int f = 0; f < 5; ++f)
            state_of(p, kPrismKeyword, s, kPrismFaces[f]);
        const auto X = [&](int k) { return p.xyz(s.rec[at1(k - 1)]); };
        if (r.min_size > 0.0) {
            // The shortest of the three lengthwise edges decides: edges of 1.5, 2 and 2 with a
            // smallest size of 1.8 leave the length uncut.
            if (r.min_size >
                std::min({distance(X(4), X(1)), distance(X(6), X(5)), distance(X(3), X(2))}))
                v = 1;
            // The cross-section is judged by the triangle at level 0 alone.
            if (r.min_size >
                std::min({distance(X(5), X(1)), distance(X(2), X(5)), distance(X(1), X(2))}))
                u = 1;
        }
        // Leaving before the mark is set keeps the whole pentahedron's record from being deleted
        // in results_write.
        if (u == 1 && v == 1) continue;
        p.prism_split[e] = 1;
        PrismFrame fr{&s, {}};
        for (int f = 0; f < 5; ++f) {
            fr.faces[f] = own_face(p, s, kPrismFaces[f]);
            // A side face is cut u times along the triangle and v times along the length; an end
            // triangle stores u twice.
            if (f < 3)
                set_divisions(p, fr.faces[f], u, v);
            else
                set_divisions(p, fr.faces[f], u, u);
        }
        for (int k = 1; k <= 6; ++k)
            p.widen(X(k));
        // nearest_node searches from here, so that it cannot pick a node of an earlier solid with
        // similar weights.
        const std::size_t first = p.nodes.size();
        refine_prism_nodes(p, fr, u, v);
        refine_prism_elements(p, fr, first, u, v);
    }
}

std::int32_t constraint_code(std::int32_t record) {
    // The code is stored as a real and rounded here. It must lie in 0 to 7, because it indexes
    // kCodeFlags.
    const long code = std::lround(node_record_real(record, 4));
    if (!(code >= 0 && code <= 7))
        msg_error_entity(kNodeKeyword, record, 1, 5, kMsgInvalidConstraint, 1,
                         node_record_id(record), 0, 1);
    return static_cast<std::int32_t>(code);
}

// Turns each requested hexahedron into a lattice of D[0] x D[1] x D[2] cells. The counts come
// first, then the nodes with their curved offsets, then a second sweep that spreads the offsets
// inward, and last the sub-elements.
void refine_hexahedra(Pass& p) {
    for (std::size_t e = 0; e < p.hexes.size(); ++e) {
        const Solid& s = p.hexes[e];
        const Request& r = p.rq_hex[e];
        const std::int32_t n = r.level;
        if (n <= 1) continue;
        const double alpha = r.angle;
        const std::int32_t m = r.layers;
        double X[8][3], d[8][3], a[8];
        for (int k = 0; k < 8; ++k) {
            const std::int32_t rec = s.rec[at1(k)];
            for (int j = 0; j < 3; ++j)
                X[k][j] = p.xyz(rec)[j];
            const bool keep = std::abs(p.feature[at1(rec)]) <= alpha;
            for (int j = 0; j < 3; ++j)
                d[k][j] = keep ? p.direction[3 * at1(rec) + at1(j)] : 0.0;
            a[k] = keep ? p.feature[at1(rec)] : 0.0;
        }
        std::int32_t state[6], own[6], curved[6];
        double normal[6][3];
        bool any_outer = false;
        int outer_count = 0;
        for (int f = 0; f < 6; ++f) {
            state[f] = state_of(p, kHexKeyword, s, kHexFaces[f]);
            own[f] = own_face(p, s, kHexFaces[f]);
            const auto c = hex_face(s, f);
            face_normal_of(p, c.data(), normal[f]);
            any_outer = any_outer || state[f] == 1;
            outer_count += state[f] == 1 ? 1 : 0;
            // Counts the corners whose averaged outer direction lies within half the command's
            // angle of this face's normal. One such corner is enough to treat an outer face as
            // curved.
            int within = 4;
            for (int j = 0; j < 4; ++j) {
                const double* dir = &p.direction[3 * at1(c[at1(j)])];
                const double angle = std::acos(std::clamp(vec_dot(dir, normal[f]), -1.0, 1.0));
                if (angle > alpha / 2) --within;
            }
            curved[f] = state[f] == 0 ? 0 : within > 0 ? 1 : 0;
        }
        double A[3][3], L[3];
        // A[dd] is the mean vector from the first to the second end face of direction dd, made a
        // unit vector, and L[dd] is its length, the element's mean size that way.
        for (int dd = 0; dd < 3; ++dd) {
            for (int j = 0; j < 3; ++j) {
                double sum = 0.0;
                for (int k = 0; k < 4; ++k)
                    sum += X[kHexFaces[2 * dd + 1][k] - 1][j] - X[kHexFaces[2 * dd][k] - 1][j];
                A[dd][j] = 0.25 * sum;
            }
            vec_normalize(A[dd], L[dd]);
        }
        const auto outer = [&state](int f) { return state[f - 1] == 1; };
        std::int32_t D[3] = {1, 1, 1};
        if (m == 0) {
            D[0] = D[1] = D[2] = n;
        } else if (outer_count <= 1) {
            // With at most one outer face there is no pair of outer faces to measure a thickness
            // between. Directions in which a neighbour is one element thick stay uncut, and the
            // others take n.
            for (int dd = 0; dd < 3; ++dd)
                D[dd] = p.exclusion[e][at1(dd)] != 0 ? 1 : n;
        } else {
            // The thickness runs along the shortest direction whose two end faces are both outer,
            // and 1.0e20 stands for a first direction without such a pair. With three outer pairs
            // and lengths 10, 10 and 1, direction 3 takes m and the others n. On a tie the lower
            // direction wins.
            const double R = outer(1) && outer(2) ? L[0] : 1.0e20;
            const bool second = outer(3) && outer(4) && R > L[1];
            const double running = second ? L[1] : R;
            int thick = 0;
            if (outer(5) && outer(6) && running > L[2])
                thick = 3;
            else if (second)
                thick = 2;
            else if (outer(1) && outer(2))
                thick = 1;
            else
                msg_error_entity(kRefineKeyword, 0, 1, 5, kMsgThickOption, 1, s.id, 0, 2);
            D[0] = D[1] = D[2] = n;
            D[thick - 1] = m;
        }
        // Axes along which the command wants no cut, coded as in kCodeFlags: code 6 excludes x and
        // z.
        const bool exclude[3] = {r.code == 1 || r.code == 4 || r.code == 6 || r.code == 7,
                                 r.code == 2 || r.code == 4 || r.code == 5 || r.code == 7,
                                 r.code == 3 || r.code == 5 || r.code == 6 || r.code == 7};
        // A size of 0 is replaced by a tiny one, so the test below acts on practically vanishing
        // lengths alone.
        const double min_size = r.min_size == 0.0 ? 1.0e-20 : r.min_size;
        for (int dd = 0; dd < 3; ++dd) {
            double q = 0.0;
            for (int j = 0; j < 3; ++j)
                if (!exclude[j]) q += A[dd][j] * A[dd][j];
            // A[dd] has length 1, so q is 1 when no axis is excluded. With x excluded, a direction
            // along x gives 0 and one at 45 degrees to x gives 0.5; both stay uncut.
            if (q < 0.9) D[dd] = 1;
            if (min_size > L[dd]) D[dd] = 1;
        }
        // A face is cut by the two directions that run within it, so the faces at the ends of
        // direction 1 take the counts of directions 2 and 3.
        set_divisions(p, own[0], D[1], D[2]);
        set_divisions(p, own[1], D[1], D[2]);
        set_divisions(p, own[2], D[0], D[2]);
        set_divisions(p, own[3], D[0], D[2]);
        set_divisions(p, own[4], D[0], D[1]);
        set_divisions(p, own[5], D[0], D[1]);

        const std::int32_t ni = D[0] + 1, nj = D[1] + 1, nk = D[2] + 1;
        const std::size_t points = at1(ni) * at1(nj) * at1(nk);
        // The scratch arrays are shared by all hexahedra. The offsets must restart at 0, because
        // points without curvature do not write theirs.
        p.grid.assign(points, 0);
        p.offsets.assign(3 * points, 0.0);
        const auto index = [ni, nj](std::int32_t i, std::int32_t j, std::int32_t k) {
            return at1(i - 1) + at1(ni) * (at1(j - 1) + at1(nj) * at1(k - 1));
        };
        // The corners keep their user ids; the remaining points receive references above l0.
        p.grid[index(1, 1, 1)] = s.node[0];
        p.grid[index(ni, 1, 1)] = s.node[1];
        p.grid[index(ni, nj, 1)] = s.node[2];
        p.grid[index(1, nj, 1)] = s.node[3];
        p.grid[index(1, 1, nk)] = s.node[4];
        p.grid[index(ni, 1, nk)] = s.node[5];
        p.grid[index(ni, nj, nk)] = s.node[6];
        p.grid[index(1, nj, nk)] = s.node[7];
        int flags[3];
        // New nodes are held along an axis if all eight corners are: corners with codes 4 and 7
        // give the flags 1, 1, 0 and code 4.
        for (int j = 0; j < 3; ++j) {
            flags[j] = 1;
            for (int k = 0; k < 8; ++k)
                flags[j] = std::min(flags[j], kCodeFlags[constraint_code(s.rec[at1(k)])][j]);
        }
        const std::int32_t code = kFlagsCode[flags[0] + 2 * flags[1] + 4 * flags[2]];

        const auto boundary = [&](std::int32_t i, std::int32_t j, std::int32_t k, bool b[6]) {
            // Each direction has at least two points, so the count tells the place: 3 for a
            // corner, 2 for an edge, 1 for a face and 0 inside.
            b[0] = i == 1;
            b[1] = i == ni;
            b[2] = j == 1;
            b[3] = j == nj;
            b[4] = k == 1;
            b[5] = k == nk;
            return int(b[0]) + int(b[1]) + int(b[2]) + int(b[3]) + int(b[4]) + int(b[5]);
        };
        for (std::int32_t i = 1; i <= ni; ++i)
            for (std::int32_t j = 1; j <= nj; ++j)
                for (std::int32_t k = 1; k <= nk; ++k) {
                    bool b[6];
                    const int count = boundary(i, j, k, b);
                    if (count == 3) continue;
                    NewNode node;
                    const std::size_t g = index(i, j, k);
                    // Formed before the node is appended, when largest() + 1 is the reference that
                    // node will have.
                    p.grid[g] = p.largest() + 1;
                    const double xi = -1.0 + 2.0 * (i - 1) / D[0];
                    const double eta = -1.0 + 2.0 * (j - 1) / D[1];
                    const double zeta = -1.0 + 2.0 * (k - 1) / D[2];
                    double P0[3] = {0.0, 0.0, 0.0};
                    for (int c = 0; c < 8; ++c) {
                        // Trilinear weights, which sum to 1. The midpoint of an edge gets 0.5 from
                        // each end and 0 from the other corners, so it matches a node that a
                        // neighbour makes on the same edge.
                        node.w[c] = 0.125 * (1.0 + kCornerSign[c][0] * xi) *
                                    (1.0 + kCornerSign[c][1] * eta) *
                                    (1.0 + kCornerSign[c][2] * zeta);
                        for (int q = 0; q < 3; ++q)
                            P0[q] += node.w[c] * X[c][q];
                    }
                    double mean[3] = {0.0, 0.0, 0.0};
                    int used = 0;
                    for (int c = 0; c < 8; ++c) {
                        // Corners with practically no share are left out, so a point on a face
                        // averages the directions of that face's corners.
                        if (!(node.w[c] > 0.001)) continue;
                        for (int q = 0; q < 3; ++q)
                            mean[q] += p.direction[3 * at1(s.rec[at1(c)]) + at1(q)];
                        ++used;
                    }
                    for (double& v : mean)
                        v /= std::max(used, 1);
                    double offset[3] = {0.0, 0.0, 0.0};
                    // Corners without a direction, or with directions that point apart, shorten
                    // the mean. The point then stays on the straight lattice.
                    if (std::sqrt(vec_dot(mean, mean)) > kCurvedTest) {
                        if (any_outer)
                            for (int c = 0; c < 8; ++c) {
                                int chosen = 0;
                                double best = 0.0;
                                // Picks the face at this corner that is best aligned with the
                                // corner's direction. A corner with a zero direction leaves chosen
                                // at 0 and adds nothing.
                                for (int f : kCornerFaces[c]) {
                                    const double q = std::abs(vec_dot(d[c], normal[f - 1]));
                                    if (q > best) {
                                        best = q;
                                        chosen = f;
                                    }
                                }
                                if (chosen == 0 || node.w[c] == 0.0) continue;
                                const double* nf = normal[chosen - 1];
                                // The step from the corner to the point, flattened into the chosen
                                // face, then split into a unit vector and its length ell. At
                                // length 0 there is no direction to use.
                                double v[3] = {P0[0] - X[c][0], P0[1] - X[c][1], P0[2] - X[c][2]};
                                const double vn = vec_dot(v, nf);
                                for (int q = 0; q < 3; ++q)
                                    v[q] -= vn * nf[q];
                                double ell = 0.0;
                                vec_normalize(v, ell);
                                if (ell == 0.0) continue;
                                // t is negative where the surface bends away from the corner's
                                // direction, which turns the offset outward. On an arc of radius
                                // 1, an edge whose end directions lean 0.1 rad apart from its
                                // normal has t = -0.0998 and ell = 0.0998 at its midpoint. Both
                                // ends add 0.5 * 0.5 * 0.0998 * 0.0998, together about 0.005, the
                                // true rise of the arc.
                                const double t = vec_dot(d[c], v);
                                if (a[c] > std::abs(t))
                                    for (int q = 0; q < 3; ++q)
                                        offset[q] -= 0.5 * node.w[c] * t * ell * d[c][q];
                            }
                        for (int q = 0; q < 3; ++q)
                            p.offsets[3 * g + at1(q)] = offset[q];
                        // A curved point inside a face marks that face as curved as well, so the
                        // marks are complete only after the whole lattice.
                        if (count == 1)
                            for (int f = 0; f < 6; ++f)
                                if (b[f]) curved[f] = 1;
                    }
                    for (int q = 0; q < 3; ++q)
                        node.x[q] = P0[q] + offset[q];
                    // Measured after the offset, since a curved node can lie outside the box of
                    // the corners.
                    p.widen(node.x);
                    node.code = code;
                    for (int c = 0; c < 8; ++c)
                        node.parent[c] = s.node[at1(c)];
                    int tags = 0;
                    // A point that is not a corner lies on at most two faces, so two tags are
                    // enough.
                    for (int f = 0; f < 6 && tags < 2; ++f)
                        if (b[f]) node.tag[tags++] = own[f];
                    p.nodes.push_back(node);
                }
        // Spreads the normal part of a curved outer face's offset into the element, falling
        // linearly to 0 at the opposite face; halfway, a node moves by half of it. The sweep needs
        // offsets of points that come later in the order, so it cannot join the first loop.
        if (alpha != 0.0)
            for (std::int32_t i = 1; i <= ni; ++i)
                for (std::int32_t j = 1; j <= nj; ++j)
                    for (std::int32_t k = 1; k <= nk; ++k) {
                        bool b[6];
                        if (boundary(i, j, k, b) == 3) continue;
                        NewNode& node = p.nodes[at1(p.grid[index(i, j, k)] - p.l0 - 1)];
                        const double xi = static_cast<double>(i - 1) / D[0];
                        const double eta = static_cast<double>(j - 1) / D[1];
                        const double zeta = static_cast<double>(k - 1) / D[2];
                        const double weight[6] = {1 - xi, xi, 1 - eta, eta, 1 - zeta, zeta};
                        const std::size_t projection[6] = {index(1, j, k), index(ni, j, k),
                                                           index(i, 1, k), index(i, nj, k),
                                                           index(i, j, 1), index(i, j, nk)};
                        for (int f = 0; f < 6; ++f) {
                            // Points on the face itself already contain their offset.
                            if (b[f] || curved[f] != 1 || state[f] != 1) continue;
                            const double* o = &p.offsets[3 * projection[f]];
                            const double on = vec_dot(o, normal[f]);
                            for (int q = 0; q < 3; ++q)
                                node.x[q] += weight[f] * on * normal[f][q];
                        }
                    }
        // The first cell takes over the hexahedron's record, the others are appended. A lattice of
        // one cell writes the record back with its own nodes.
        for (std::int32_t i = 1; i <= D[0]; ++i)
            for (std::int32_t j = 1; j <= D[1]; ++j)
                for (std::int32_t k = 1; k <= D[2]; ++k) {
                    NewElement sub{i == 1 && j == 1 && k == 1 ? s.record : 0, s.part, {}};
                    sub.node = {p.grid[index(i, j, k)],
                                p.grid[index(i + 1, j, k)],
                                p.grid[index(i + 1, j + 1, k)],
                                p.grid[index(i, j + 1, k)],
                                p.grid[index(i, j, k + 1)],
                                p.grid[index(i + 1, j, k + 1)],
                                p.grid[index(i + 1, j + 1, k + 1)],
                                p.grid[index(i, j + 1, k + 1)]};
                    p.elements.push_back(sub);
                }
    }
}

// ---- Merging of coincident new nodes --------------------------------------------------------

bool same_making(const NewNode& t, const NewNode& c) {
    // Each parent with a weight in t must have the same weight in c. Comparing user ids instead of
    // positions keeps apart nodes that coincide on unconnected meshes. Entries of weight 0 are
    // skipped, so a tetrahedron's two-parent edge node can match a hexahedron's eight-parent one.
    for (int i = 0; i < 8; ++i) {
        if (t.w[i] == 0.0) continue;
        bool found = false;
        for (int j = 0; j < 8 && !found; ++j)
            found = c.parent[j] == t.parent[i] && std::abs(c.w[j] - t.w[i]) < kWeightTolerance;
        if (!found) return false;
    }
    return true;
}

bool faces_touch(const RefineFaceTable& table, const NewNode& t, const NewNode& c) {
    // Asks for a tagged face of either node with a corner in common. A node without tags, inside
    // its solid, fails here and is not merged.
    for (std::int32_t ft : t.tag) {
        if (ft == 0) continue;
        for (std::int32_t fc : c.tag) {
            if (fc == 0) continue;
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                    if (std::abs(table.corner(ft, i)) == std::abs(table.corner(fc, j))) return true;
        }
    }
    return false;
}

// Finds the nodes that neighbouring solids made twice and numbers the survivors. The cell grid
// narrows the candidates; same_making and faces_touch decide.
void new_nodes_merge(Pass& p) {
    const auto K = static_cast<std::int32_t>(p.nodes.size());
    p.alias.assign(at1(K) + 1, 0);
    p.new_id.assign(at1(K) + 1, 0);
    if (K == 0) return;
    double lo[3], len[3];
    double widest = 0.0;
    for (int j = 0; j < 3; ++j)
        widest = std::max(widest, p.box[2 * j + 1] - p.box[2 * j]);
    // Padding by a fraction of the widest extent gives a flat set of nodes some thickness, so the
    // volume does not vanish with one extent.
    const double pad = kBoxPadding * widest;
    for (int j = 0; j < 3; ++j) {
        lo[j] = p.box[2 * j] - pad;
        len[j] = p.box[2 * j + 1] + pad - lo[j];
    }
    std::int64_t cells[3] = {1, 1, 1};
    double width[3] = {1.0, 1.0, 1.0};
    const double volume = len[0] * len[1] * len[2];
    // All new nodes at one point: one cell.
    if (volume > 0.0) {
        // h is the side of a cube that holds one node on average. The extra cell per direction can
        // multiply the count of a thin box, so h grows until at most 8 K + 64 cells remain.
        double h = std::pow(volume / static_cast<double>(static_cast<float>(K)), 1.0 / 3.0);
        // About one node per cell; a grid far larger than that only costs room.
        const std::int64_t most = 8 * std::int64_t{K} + 64;
        for (;;) {
            for (int j = 0; j < 3; ++j)
                cells[j] = std::llround(len[j] / h) + 1;
            if (cells[0] * cells[1] * cells[2] <= most) break;
            h *= 1.25;
        }
        for (int j = 0; j < 3; ++j)
            width[j] = len[j] / static_cast<double>(cells[j]);
    }
    const auto cell_index = [&](const double* x, std::int64_t c[3]) {
        // Clamped because the second sweep of refine_hexahedra can move a node out of the box
        // after it was measured.
        for (int j = 0; j < 3; ++j)
            c[j] = std::clamp<std::int64_t>(std::llround((x[j] - lo[j]) / width[j]), 1, cells[j]);
    };
    const auto number = [&](std::int64_t ix, std::int64_t iy, std::int64_t iz) {
        return at1(ix + cells[0] * ((iy - 1) + cells[1] * (iz - 1)));
    };
    const std::size_t total = at1(cells[0] * cells[1] * cells[2]);
    std::vector<std::int32_t> pointer(total + 2, 0), list(at1(K) + 1, 0);
    std::vector<std::size_t> cell_of(at1(K) + 1, 0);
    for (std::int32_t k = 1; k <= K; ++k) {
        std::int64_t c[3];
        cell_index(p.nodes[at1(k - 1)].x, c);
        cell_of[at1(k)] = number(c[0], c[1], c[2]);
        ++pointer[cell_of[at1(k)]];
    }
    // The same counting sort as in face_table_build: once the pointers are raised by one, cell i
    // holds list[pointer[i]] to list[pointer[i + 1] - 1].
    for (std::size_t i = 1; i <= total + 1; ++i)
        pointer[i] += pointer[i - 1];
    for (std::int32_t k = 1; k <= K; ++k)
        list[at1(pointer[cell_of[at1(k)]]--)] = k;
    for (std::int32_t& v : pointer)
        ++v;

    for (std::int32_t q = 1; q <= K; ++q) {
        std::int32_t t = q;
        std::int64_t c[3];
        cell_index(p.nodes[at1(q - 1)].x, c);
        // Rounding can put two copies of a node into adjacent cells, so the surrounding cells, up
        // to 27 with its own, are searched.
        for (std::int64_t ix = std::max<std::int64_t>(c[0] - 1, 1);
             ix <= std::min(c[0] + 1, cells[0]); ++ix)
            for (std::int64_t iy = std::max<std::int64_t>(c[1] - 1, 1);
                 iy <= std::min(c[1] + 1, cells[1]); ++iy)
                for (std::int64_t iz = std::max<std::int64_t>(c[2] - 1, 1);
                     iz <= std::min(c[2] + 1, cells[2]); ++iz) {
                    const std::size_t cell = number(ix, iy, iz);
                    for (std::int32_t i = pointer[cell]; i < pointer[cell + 1]; ++i) {
                        const std::int32_t cand = list[at1(i)];
                        if (cand == t) continue;
                        const NewNode& nt = p.nodes[at1(t - 1)];
                        const NewNode& nc = p.nodes[at1(cand - 1)];
                        // Accepting lower numbers alone keeps the alias chains free of loops.
                        // After a hit the search goes on from the node found, and a still lower
                        // match in a later cell can replace it; the break leaves this cell only.
                        if (cand < t && same_making(nt, nc) && faces_touch(p.t, nt, nc)) {
                            p.alias[at1(q)] = cand;
                            t = cand;
                            break;
                        }
                    }
                }
    }
    // Survivors get ids without gaps: with l0 = 100 and node 3 an alias of node 1, nodes 1 to 4
    // get 101, 102, 0 and 103.
    std::int32_t counter = p.l0;
    for (std::int32_t k = 1; k <= K; ++k)
        p.new_id[at1(k)] = p.alias[at1(k)] != 0 ? 0 : ++counter;
}

// ---- Late merge check -----------------------------------------------------------------------

// A neighbour that only the late merge joins to the refined region still has nodes of its own
// here, so no interface is found and the fine nodes on the shared face would hang untied after
// that merge. Warns, once per command, for an outer face of the region whose corners all lie
// within the merge tolerance of nodes of unrefined solids.
void late_merge_check(const Pass& p) {
    const double tolerance = late_merge_tolerance();
    if (tolerance <= 0.0) return;
    // Marks the nodes of unrefined solids, including those they share with refined ones.
    std::vector<std::uint8_t> outside(at1(p.n) + 1, 0);
    const auto mark = [&](const std::vector<Solid>& list, const std::vector<Request>& rq) {
        for (std::size_t e = 0; e < list.size(); ++e)
            if (rq[e].level <= 1)
                for (int k = 0; k < list[e].corners; ++k)
                    outside[at1(list[e].rec[at1(k)])] = 1;
    };
    mark(p.tets, p.rq_tet);
    mark(p.prisms, p.rq_prism);
    mark(p.hexes, p.rq_hex);
    std::vector<std::int32_t> sorted; // records of those nodes by x
    for (std::int32_t r = 1; r <= p.n; ++r)
        if (outside[at1(r)] != 0) sorted.push_back(r);
    if (sorted.empty()) return;
    std::sort(sorted.begin(), sorted.end(),
              [&](std::int32_t a, std::int32_t b) { return p.xyz(a)[0] < p.xyz(b)[0]; });
    const auto matched = [&](std::int32_t r) {
        const double* x = p.xyz(r);
        // The list is sorted by x, so the distance is computed only for nodes within the tolerance
        // in x. The node itself is left out, as it would match at distance 0.
        auto o = std::lower_bound(sorted.begin(), sorted.end(), x[0] - tolerance,
                                  [&](std::int32_t a, double v) { return p.xyz(a)[0] < v; });
        for (; o != sorted.end() && p.xyz(*o)[0] <= x[0] + tolerance; ++o)
            if (*o != r && distance(p.xyz(*o), x) < tolerance) return true;
        return false;
    };

    const RefineFaceTable& t = p.t;
    std::vector<std::int32_t> warned;
    for (std::int32_t f = 1; f <= t.faces; ++f) {
        // A negative corner marks an unrefined owner, and a partner means that the mesh already
        // joins the face. Neither needs the warning.
        if (t.corner(f, 0) < 0 || refine_face_partner(f, t) != 0) continue;
        bool all = true;
        for (int j = 0; j < 4 && all; ++j)
            all = matched(t.corner(f, j));
        if (!all) continue;
        const std::int32_t keyword = p.owner_keyword[at1(f)];
        const std::int32_t e = p.owner_index[at1(f)];
        const std::int32_t command = (keyword == kTetKeyword     ? p.rq_tet
                                      : keyword == kPrismKeyword ? p.rq_prism
                                                                 : p.rq_hex)[at1(e)]
                                         .command;
        if (std::find(warned.begin(), warned.end(), command) != warned.end()) continue;
        warned.push_back(command);
        msg_warning_text(kRefineKeyword, command, 1, 0,
                         "The refined region touches elements that only the late "
                         "*MERGE_DUPLICATED_NODES joins to it: its fine nodes there stay untied. "
                         "Set the early-merge flag (field 6) of that command.");
    }
}

// ---- Interface lists ------------------------------------------------------------------------

void interface_lists(Pass& p, RefineResult& out) {
    RefineFaceTable& t = p.t;
    // Takes each face as the possible fine side: k with 4, 4 against an uncut m with 0, 0 makes m
    // coarse. Both counts are compared, so 4, 4 against 2, 8 marks each of the two faces as coarse
    // and fine.
    for (std::int32_t k = 1; k <= t.faces; ++k) {
        const std::int32_t m = refine_face_partner(k, t);
        if (m == 0) continue;
        const std::int32_t* dk = &t.divisions[2 * at1(k)];
        const std::int32_t* dm = &t.divisions[2 * at1(m)];
        if (!(dm[0] < dk[0] || dm[1] < dk[1])) continue;
        // The odd entry of a face is its fine mark, the even one its coarse mark.
        t.interface[2 * at1(k) + 1] = 1;
        t.interface[2 * at1(m)] = 1;
        for (int j = 0; j < 4; ++j) {
            const std::int32_t id = node_record_id(std::abs(t.corner(m, j)));
            out.coarse_faces.push_back(id);
            out.coarse.push_back(id);
        }
    }
    for (std::int32_t q = 1; q <= static_cast<std::int32_t>(p.nodes.size()); ++q) {
        const NewNode& node = p.nodes[at1(q - 1)];
        bool coarse = false, fine = false;
        for (std::int32_t f : node.tag) {
            if (f == 0) continue;
            coarse = coarse || t.interface[2 * at1(f)] != 0;
            fine = fine || t.interface[2 * at1(f) + 1] != 0;
        }
        // An alias is followed to the node that was kept, so the id is not 0. The same id can
        // therefore enter a list more than once.
        const std::int32_t id = p.new_id[at1(p.final_node(q))];
        if (coarse) out.coarse.push_back(id);
        if (fine) out.fine.push_back(id);
    }
}

// ---- Writing --------------------------------------------------------------------------------

std::int32_t node_reference(const Pass& p, std::int32_t ref) {
    // With l0 = 100, reference 57 is an existing node and 103 is new node 3, whose alias is
    // resolved before its id is taken.
    if (ref <= p.l0) return ref;
    return p.new_id[at1(p.final_node(ref - p.l0))];
}

void records_compact(std::int32_t keyword, std::int32_t width) {
    // Removes the records whose id is 0 and keeps the order of the rest. They move towards the
    // front, so no record is overwritten before it has been read.
    const std::int32_t records = cmd::count(keyword);
    std::int32_t kept = 0;
    for (std::int32_t r = 1; r <= records; ++r) {
        if (cmd::int_word(keyword, std::int64_t{r - 1} * width + 1) == 0) continue;
        ++kept;
        if (kept == r) continue;
        for (std::int32_t j = 1; j <= width; ++j)
            cmd::int_word_ref(keyword, std::int64_t{kept - 1} * width + j) =
                cmd::int_word(keyword, std::int64_t{r - 1} * width + j);
    }
    // The integers behind the last kept record, passed on as a negative length to shorten the
    // table.
    const std::int64_t cut = cmd::int_length(keyword) - std::int64_t{kept} * width;
    if (cut > 0)
        db_append(ip_ikey, keyword, static_cast<const std::int32_t*>(nullptr),
                  -static_cast<std::int32_t>(cut));
    keyword_counts[at1(keyword - 1)] = kept;
}

void results_write(Pass& p, RefineResult& out) {
    // Ids continue after the largest element id. Both passes run this loop and count alike;
    // writing is tied to pass 2.
    std::int32_t next_id = element_id_max;
    const std::int32_t hex_records = cmd::count(kHexKeyword);
    const std::int32_t prism_records = cmd::count(kPrismKeyword);
    for (const NewElement& e : p.elements) {
        std::array<std::int32_t, kElementInts> w{};
        w[1] = e.part;
        for (int k = 0; k < 8; ++k)
            w[at1(k) + 2] = e.node[at1(k)] == 0 ? 0 : node_reference(p, e.node[at1(k)]);
        // The eighth node decides between the hexahedron and the pentahedron table.
        const bool hex = e.node[7] != 0;
        // Word 1, the element id, is left alone, so the first cell keeps the id of the hexahedron
        // it came from.
        if (e.replaces != 0) {
            if (p.pass == 2)
                for (std::int32_t j = 2; j <= kElementInts; ++j)
                    cmd::int_word_ref(kHexKeyword, std::int64_t{e.replaces - 1} * kElementInts +
                                                       j) = w[at1(j - 1)];
            continue;
        }
        w[0] = ++next_id;
        if (hex)
            ++out.hexahedra;
        else
            ++out.pentahedra;
        if (p.pass == 2)
            db_append(ip_ikey, hex ? kHexKeyword : kPrismKeyword, w.data(), kElementInts);
    }
    // The ids have no gaps, so the number of nonzero entries gives the last one. Slot 0 belongs to
    // no node and is skipped.
    const std::int32_t last_id =
        p.l0 + static_cast<std::int32_t>(std::count_if(p.new_id.begin() + 1, p.new_id.end(),
                                                       [](std::int32_t v) { return v != 0; }));
    out.nodes = last_id - p.l0;
    if (p.pass != 2) return;

    for (std::int32_t k = 1; k <= static_cast<std::int32_t>(p.nodes.size()); ++k) {
        // An alias gets no record, as its references go to the node that was kept.
        if (p.new_id[at1(k)] == 0) continue;
        const NewNode& node = p.nodes[at1(k - 1)];
        const std::int32_t id = p.new_id[at1(k)];
        const double reals[kNodeRecordReals] = {node.x[0], node.x[1], node.x[2],
                                                static_cast<double>(node.code), 0.0};
        db_append(ip_ikey, kNodeKeyword, &id, 1);
        db_append(ip_rkey, kNodeKeyword, reals, kNodeRecordReals);
    }
    // The counts must be raised before records_compact, which walks only the counted records; the
    // appended pentahedra would otherwise be cut off as surplus.
    keyword_counts[kNodeKeyword - 1] += out.nodes;
    keyword_counts[kHexKeyword - 1] = hex_records + out.hexahedra;
    keyword_counts[kPrismKeyword - 1] = prism_records + out.pentahedra;
    // Split records are first marked with id 0 and removed afterwards, because the record numbers
    // kept in p hold only until the compaction.
    for (std::size_t e = 0; e < p.tets.size(); ++e)
        if (p.rq_tet[e].level > 1)
            cmd::int_word_ref(kTetKeyword, std::int64_t{p.tets[e].record - 1} * kTetInts + 1) = 0;
    for (std::size_t e = 0; e < p.prisms.size(); ++e)
        if (p.prism_split[e] != 0)
            cmd::int_word_ref(kPrismKeyword,
                              std::int64_t{p.prisms[e].record - 1} * kElementInts + 1) = 0;
    records_compact(kPrismKeyword, kElementInts);
    records_compact(kTetKeyword, kTetInts);
    node_total = keyword_counts[kNodeKeyword - 1];
    node_id_max = std::max(node_id_max, last_id);
    element_id_max = next_id;
    // Taken after the compaction, so the split tetrahedra and pentahedra no longer count.
    element_counts.solid[0] = cmd::count(kTetKeyword);
    element_counts.solid[1] = cmd::count(kHexKeyword);
    element_counts.solid[6] = cmd::count(kPrismKeyword);
}

} // namespace

// ---- Face operations ------------------------------------------------------------------------

std::int32_t refine_face_state(std::array<std::int32_t, 4>& face, std::int32_t group,
                               const RefineFaceTable& t) {
    // Changes the caller's array: signs are dropped and a fourth corner of 0 is filled. Matching
    // faces have the same smallest corner, so its run is the only one to search.
    normalize(face);
    const FaceKey key = face_key(face.data(), 4);
    const std::int32_t s = key.smallest;
    // A smallest corner outside the table would index past the pointer array and counts as bad
    // connectivity.
    if (s < 1 || at1(s) + 1 >= t.pointer.size()) return -1;
    const std::int32_t first = t.pointer[at1(s)], last = t.pointer[at1(s) + 1];
    if (first >= last) return -1;
    int count = 0;
    for (std::int32_t g = first; g < last; ++g) {
        if (t.group[at1(g)] != group) continue;
        const std::int32_t* c = &t.list[4 * at1(g - 1)];
        const FaceKey other = face_key(c, 4);
        if (other.smallest != key.smallest || other.largest != key.largest ||
            other.second != key.second)
            continue;
        // Two triangles can repeat different corners: 3, 7, 9, 9 sums to 28 and 3, 9, 7, 7 to 26.
        // The sum is therefore compared only when a quadrilateral is involved.
        if ((is_quad(face.data()) || is_quad(c)) && other.sum != key.sum) continue;
        ++count;
    }
    // The face's own entry is counted too: 1 means outer, 2 shared by two solids of the part, and
    // any other count is an error.
    return count == 1 ? 1 : count == 2 ? 0 : -1;
}

// Finds the entry from the other side of a face, across parts as well, since parts are not
// compared. Entries with the same corners in the same places, the face itself among them, are
// skipped. Returns 0 if there is none.
std::int32_t refine_face_partner(std::int32_t f, const RefineFaceTable& t) {
    const std::int32_t* c = &t.list[4 * at1(f - 1)];
    // A triangle is keyed on three corners, which keeps the repeated one out of the sum.
    const int entries = is_quad(c) ? 4 : 3;
    const FaceKey key = face_key(c, entries);
    for (std::int32_t g = t.pointer[at1(key.smallest)]; g < t.pointer[at1(key.smallest) + 1]; ++g) {
        const std::int32_t* o = &t.list[4 * at1(g - 1)];
        bool same = true;
        for (int j = 0; j < entries && same; ++j)
            same = std::abs(o[j]) == std::abs(c[j]);
        if (same) continue;
        if (face_key(o, entries) == key) return g;
    }
    return 0;
}

namespace {

// The first stored face around the query's smallest corner that matches.
template <typename Match>
std::int32_t first_face(std::array<std::int32_t, 4>& face, const RefineFaceTable& t, Match match) {
    // Drops the signs, so a query may come from a refined or an unrefined owner. The smallest
    // corner then selects the run to scan, and 0 means not found.
    normalize(face);
    const std::int32_t s = *std::min_element(face.begin(), face.end());
    if (s < 1 || at1(s) + 1 >= t.pointer.size()) return 0;
    for (std::int32_t g = t.pointer[at1(s)]; g < t.pointer[at1(s) + 1]; ++g)
        if (match(g)) return g;
    return 0;
}

} // namespace

// Demands the same corners in the same places, which tells the two entries of a shared face apart.
std::int32_t refine_face_find(std::array<std::int32_t, 4> face, const RefineFaceTable& t) {
    return first_face(face, t, [&](std::int32_t g) {
        for (int j = 0; j < 4; ++j)
            if (std::abs(t.corner(g, j)) != face[at1(j)]) return false;
        return true;
    });
}

// Demands that each query corner occurs somewhere in the stored face. Either side of a shared face
// is led to the same entry, the one stored first.
std::int32_t refine_face_find_set(std::array<std::int32_t, 4> face, const RefineFaceTable& t) {
    return first_face(face, t, [&](std::int32_t g) {
        for (int i = 0; i < 4; ++i) {
            bool found = false;
            for (int j = 0; j < 4 && !found; ++j)
                found = std::abs(t.corner(g, j)) == face[at1(i)];
            if (!found) return false;
        }
        return true;
    });
}

// ---- Driver ---------------------------------------------------------------------------------

void refine_mesh(std::int32_t pass, RefineResult& result) {
    // Each call rebuilds everything from the records, so pass 2 relies on the records being as
    // pass 1 saw them.
    result = RefineResult{};
    Pass p;
    p.pass = pass;
    p.map.build();
    p.n = cmd::count(kNodeKeyword);
    p.l0 = p.map.largest_id();
    p.x.assign(3 * (at1(p.n) + 1), 0.0);
    for (std::int32_t r = 1; r <= p.n; ++r)
        for (int j = 0; j < 3; ++j)
            p.x[3 * at1(r) + at1(j)] = node_record_real(r, j + 1);
    p.tets = solids_load(p, kTetKeyword);
    p.prisms = solids_load(p, kPrismKeyword);
    p.hexes = solids_load(p, kHexKeyword);
    p.rq_tet.assign(p.tets.size(), Request{});
    p.rq_prism.assign(p.prisms.size(), Request{});
    p.rq_hex.assign(p.hexes.size(), Request{});
    p.prism_split.assign(p.prisms.size(), 0);
    p.limit.assign(at1(p.n) + 1, kNoLimit);

    // The order matters: the face table takes its signs from the requests, the normals need the
    // face states, and the hexahedron kernel needs the normals and the exclusion flags.
    commands_apply(p);
    face_table_build(p);
    node_normals(p);
    exclusion_flags(p);
    // Tied to pass 2 so that the warning does not appear twice.
    if (pass == 2) late_merge_check(p);

    // Limits the reservation to 16777216 entries; beyond that the vectors grow as needed.
    constexpr std::int64_t kReserveCap = 1 << 24;
    p.nodes.reserve(at1(std::min(p.estimate_nodes, kReserveCap)));
    p.elements.reserve(at1(std::min(p.estimate_elements, kReserveCap)));
    refine_tetrahedra(p);
    refine_prisms(p);
    refine_hexahedra(p);
    // Counts the nodes before merging and also the sub-elements that take over a record, so the
    // test errs on the high side.
    if (std::int64_t{p.l0} + static_cast<std::int64_t>(p.nodes.size()) >
            std::numeric_limits<std::int32_t>::max() ||
        std::int64_t{element_id_max} + static_cast<std::int64_t>(p.elements.size()) >
            std::numeric_limits<std::int32_t>::max())
        not_available("REFINE", "the added nodes and elements exceed the 4-byte id range");

    // The interface lists need the final ids that the merge assigns.
    new_nodes_merge(p);
    interface_lists(p, result);
    results_write(p, result);
}

void refine_mesh_run() {
    // Cleared before the early return, so that the list of an earlier run does not survive a model
    // without commands.
    coarse_face_list.clear();
    if (cmd::count(kRefineKeyword) == 0) return;
    keyword_record_sizes[kNodeKeyword - 1].ints = 1;
    keyword_record_sizes[kNodeKeyword - 1].reals = kNodeRecordReals;
    keyword_record_sizes[kTetKeyword - 1].ints = kTetInts;
    keyword_record_sizes[kHexKeyword - 1].ints = kElementInts;
    keyword_record_sizes[kPrismKeyword - 1].ints = kElementInts;
    RefineResult counted;
    refine_mesh(1, counted);
    // Without a new node no solid was cut, and the records stay as they are.
    if (counted.nodes < 1) return;
    const std::int64_t nodes_before = cmd::int_length(kNodeKeyword);
    const std::int64_t hex_before = cmd::int_length(kHexKeyword);
    command_records_room(ip_ikey, kNodeKeyword, counted.nodes);
    command_records_room(ip_rkey, kNodeKeyword, std::int64_t{kNodeRecordReals} * counted.nodes);
    command_records_room(ip_ikey, kHexKeyword, std::int64_t{kElementInts} * counted.hexahedra);
    command_records_room(ip_ikey, kPrismKeyword, std::int64_t{kElementInts} * counted.pentahedra);
    RefineResult written;
    refine_mesh(2, written);
    // A difference means that the two passes decided differently, so the room made may not fit.
    // The length of the pentahedron table is not compared, because compaction shortens it.
    if (written.nodes != counted.nodes || written.hexahedra != counted.hexahedra ||
        written.pentahedra != counted.pentahedra || written.fine != counted.fine ||
        written.coarse != counted.coarse || written.coarse_faces != counted.coarse_faces ||
        cmd::int_length(kNodeKeyword) != nodes_before + written.nodes ||
        cmd::int_length(kHexKeyword) != hex_before + std::int64_t{kElementInts} * written.hexahedra)
        not_available("REFINE",
                      "the written records differ from the counted ones (internal error)");
    // Handed over only after the comparison; refine_interface_setup reads the slaves as fine nodes
    // and the masters as coarse ones.
    merge_interface.slaves = std::move(written.fine);
    merge_interface.masters = std::move(written.coarse);
    coarse_face_list = std::move(written.coarse_faces);
    // The face marks and the late merge take a triangle with 0 as its fourth corner.
    for (std::size_t f = 0; f + 3 < coarse_face_list.size(); f += 4)
        if (coarse_face_list[f + 3] == coarse_face_list[f + 2]) coarse_face_list[f + 3] = 0;
}

// Returns the list itself, not a copy, so a caller's change stays until the next run or reset.
std::vector<std::int32_t>& refine_coarse_faces() {
    return coarse_face_list;
}

void refine_mesh_reset() {
    coarse_face_list.clear();
}

} // namespace tervane
