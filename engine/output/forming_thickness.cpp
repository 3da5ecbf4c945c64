/*
 * Measures the thickness of solid elements at their nodes and the thinning against a start
 * thickness. Setup picks for each element the pair of opposite faces that are its outer surfaces,
 * stores it as a direction, and reads the start values given by the user. The compute step then
 * follows the node lines of that direction, projects each on a surface normal and writes the
 * result to all nodes of the line. Results share one array of three blocks of node_total values:
 * current thickness, start thickness and thinning in percent. Directions and given start values
 * must be in place before the first compute.
 */
#include "output/forming_thickness.hpp"

#include "core/named_arrays.hpp"
#include "core/run_state.hpp"
#include "core/vector_tensor.hpp"
#include "input/field_reader.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/solid_families.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

using Line = std::int32_t[4];

// Counted from 1, so the keyword tables are read at index 103.
constexpr std::int32_t kInitialThickness = 104;

// clang-format off
constexpr Line kHexl1[] = {{1, 0, 0, 2}, {5, 0, 0, 6}, {8, 0, 0, 7}, {4, 0, 0, 3}};
// A row is one line through the thickness, in local node numbers from 1. The outer columns are its
// ends, the middle two the nodes between, with 0 for none. For direction c the first column must
// lie on face 2c - 1 and the last on face 2c, because the normals are evaluated at those nodes on
// those faces.
constexpr Line kHexl2[] = {{1, 0, 0, 4}, {2, 0, 0, 3}, {6, 0, 0, 7}, {5, 0, 0, 8}};
constexpr Line kHexl3[] = {{1, 0, 0, 5}, {4, 0, 0, 8}, {3, 0, 0, 7}, {2, 0, 0, 6}};
// Nine lines of three nodes name each of the 27 nodes once, so a measured element leaves none of
// its nodes without a value.
constexpr Line kHexq1[] = {{1, 9, 0, 2}, {12, 25, 0, 10}, {4, 11, 0, 3}, {17, 23, 0, 18},
                           {21, 27, 0, 22}, {20, 24, 0, 19}, {5, 13, 0, 6}, {16, 26, 0, 14},
                           {8, 15, 0, 7}};
constexpr Line kHexq2[] = {{1, 12, 0, 4}, {9, 25, 0, 11}, {2, 10, 0, 3}, {17, 21, 0, 20},
                           {23, 27, 0, 24}, {18, 22, 0, 19}, {5, 16, 0, 8}, {13, 26, 0, 15},
                           {6, 14, 0, 7}};
constexpr Line kHexq3[] = {{1, 17, 0, 5}, {9, 23, 0, 13}, {2, 18, 0, 6}, {12, 21, 0, 16},
                           {25, 27, 0, 26}, {10, 22, 0, 14}, {4, 20, 0, 8}, {11, 24, 0, 15},
                           {3, 19, 0, 7}};
// Sixteen lines of four nodes, again each of the 64 nodes once. Here both middle columns are
// filled.
constexpr Line kHexc1[] = {{1, 9, 10, 2}, {25, 41, 42, 27}, {26, 44, 43, 28}, {5, 17, 18, 6},
                           {16, 49, 52, 11}, {33, 57, 58, 37}, {34, 61, 62, 40}, {24, 53, 54, 19},
                           {15, 50, 51, 12}, {36, 60, 59, 38}, {35, 64, 63, 39}, {23, 56, 55, 20},
                           {4, 14, 13, 3}, {31, 45, 48, 29}, {32, 46, 47, 30}, {8, 22, 21, 7}};
constexpr Line kHexc2[] = {{1, 16, 15, 4}, {25, 33, 36, 31}, {26, 34, 35, 32}, {5, 24, 23, 8},
                           {9, 49, 50, 14}, {41, 57, 60, 45}, {44, 61, 64, 46}, {17, 53, 56, 22},
                           {10, 52, 51, 13}, {42, 58, 59, 48}, {43, 62, 63, 47}, {18, 54, 55, 21},
                           {2, 11, 12, 3}, {27, 37, 38, 29}, {28, 40, 39, 30}, {6, 19, 20, 7}};
constexpr Line kHexc3[] = {{1, 25, 26, 5}, {9, 41, 44, 17}, {10, 42, 43, 18}, {2, 27, 28, 6},
                           {16, 33, 34, 24}, {49, 57, 61, 53}, {52, 58, 62, 54}, {11, 37, 40, 19},
                           {15, 36, 35, 23}, {50, 60, 64, 56}, {51, 59, 63, 55}, {12, 38, 39, 20},
                           {4, 31, 32, 8}, {14, 45, 46, 22}, {13, 48, 47, 21}, {3, 29, 30, 7}};
// Prisms have one table per order, as they are measured only between their faces 4 and 5.
constexpr Line kPril[] = {{1, 0, 0, 4}, {2, 0, 0, 3}, {5, 0, 0, 6}};
constexpr Line kPriq[] = {{1, 10, 0, 4}, {12, 18, 0, 15}, {5, 11, 0, 6}, {7, 16, 0, 9},
                          {13, 17, 0, 14}, {2, 8, 0, 3}};
constexpr Line kPric[] = {{1, 14, 13, 4}, {7, 25, 26, 12}, {8, 28, 27, 11}, {2, 9, 10, 3},
                          {17, 36, 35, 23}, {37, 39, 40, 38}, {19, 29, 30, 21}, {18, 33, 34, 24},
                          {20, 32, 31, 22}, {5, 15, 16, 6}};
// clang-format on

// The families measured, in the order the last value at a shared node is decided.
constexpr std::int32_t kFamilies[] = {kHexLinear,   kHexQuadratic,   kHexCubic,
                                      kPrismLinear, kPrismQuadratic, kPrismCubic};

NamedArray<Pool::i> direction_array(std::int32_t t) {
    switch (t) {
    case kHexLinear:
        return ip_hexl_forming_dir;
    case kHexQuadratic:
        return ip_hexq_forming_dir;
    case kHexCubic:
        return ip_hexc_forming_dir;
    case kPrismLinear:
        return ip_pril_forming_dir;
    case kPrismQuadratic:
        return ip_priq_forming_dir;
    default:
        return ip_pric_forming_dir;
    }
}

bool is_prism(std::int32_t t) {
    return t == kPrismLinear || t == kPrismQuadratic || t == kPrismCubic;
}

// 1 on the free surface (one owner), -1 between parts (first and last owner in different
// parts), 0 inside a part.
std::int32_t surface_flag(std::int32_t f) {
    // The owners of face f are the entries from first to end - 1, each a pair of element and type.
    // With first = 5 and end = 7 the pairs are at 9, 10 and 11, 12.
    const std::int32_t first = at(ip_face_2, f), end = at(ip_face_2, f + 1);
    if (end - first == 1) return 1;
    // A face without owners must leave here, since the reads below need at least one pair.
    if (end - first < 1) return 0;
    const std::int32_t a = element_part(at(ip_face_3, 2 * first - 1), at(ip_face_3, 2 * first));
    const std::int32_t b =
        element_part(at(ip_face_3, 2 * (end - 1) - 1), at(ip_face_3, 2 * (end - 1)));
    return a != b ? -1 : 0;
}

void face_centre(std::int32_t f, double* c) {
    const std::int32_t* q = &at(ip_face_1, 6 * std::int64_t{f - 1} + 1);
    // A fourth node that is 0 or repeats the third marks a triangle. Counting it would pull the
    // centre towards that corner or read a node 0.
    const int corners = (q[3] != 0 && q[3] != q[2]) ? 4 : 3;
    c[0] = c[1] = c[2] = 0.0;
    for (int k = 0; k < corners; ++k)
        for (int d = 0; d < 3; ++d)
            c[d] += at(ip_node_coord, 3 * std::int64_t{q[k] - 1} + d + 1);
    for (int d = 0; d < 3; ++d)
        c[d] /= corners;
}

} // namespace

// Gives the table and, in lines, its number of rows. An unknown family, or a hexahedron direction
// outside 1..3, gives null and 0 lines, so a loop over the rows does nothing. Prisms ignore the
// direction.
const std::int32_t (*thickness_lines(std::int32_t family, std::int32_t direction,
                                     std::int32_t& lines))[4] {
    const auto pick = [&lines](const auto& table) -> const std::int32_t(*)[4] {
        lines = static_cast<std::int32_t>(std::size(table));
        return table;
    };
    lines = 0;
    switch (family) {
    case kHexLinear:
        return direction == 1   ? pick(kHexl1)
               : direction == 2 ? pick(kHexl2)
               : direction == 3 ? pick(kHexl3)
                                : nullptr;
    case kHexQuadratic:
        return direction == 1   ? pick(kHexq1)
               : direction == 2 ? pick(kHexq2)
               : direction == 3 ? pick(kHexq3)
                                : nullptr;
    case kHexCubic:
        return direction == 1   ? pick(kHexc1)
               : direction == 2 ? pick(kHexc2)
               : direction == 3 ? pick(kHexc3)
                                : nullptr;
    case kPrismLinear:
        return pick(kPril);
    case kPrismQuadratic:
        return pick(kPriq);
    case kPrismCubic:
        return pick(kPric);
    default:
        return nullptr;
    }
}

void forming_nodes_mark() {
    const std::int64_t n = node_total;
    // Cleared before the early returns, so that a model without rigid bodies ends with all flags 0
    // and a repeated call keeps no old marks.
    std::fill_n(ptr(ip_forming_rigid), n, 0);
    const std::int32_t bodies = rigid_body_count;
    if (bodies < 1 || room(ip_rigid_nptr) < bodies + 1) return;
    // The entry after the last body is one past the end of the node list: a value of 6 means
    // entries 1 to 5, and below 2 the list is empty.
    const std::int64_t e = at(ip_rigid_nptr, bodies + 1);
    if (e < 2) return;
    for (std::int64_t j = 1; j <= e - 1 && j <= room(ip_rigid_node); ++j) {
        const std::int32_t k = at(ip_rigid_node, j);
        if (k >= 1 && k <= n) at(ip_forming_rigid, k) = 1;
    }
}

void forming_direction_setup() {
    for (std::int32_t t : kFamilies) {
        const NamedArray<Pool::i> dir = direction_array(t);
        for (std::int32_t e = 1; e <= element_count(t); ++e) {
            std::int32_t faces[6] = {};
            std::int32_t count = 0;
            element_faces(e, t, faces, count);
            const bool prism = is_prism(t);
            // Faces 4 and 5 are the two ends of a prism. A hexahedron uses all six, paired as 1-2,
            // 3-4 and 5-6.
            const int first = prism ? 4 : 1, last = prism ? 5 : 6;
            std::int32_t s[7] = {};
            double centre[7][3] = {};
            for (int j = first; j <= last; ++j) {
                s[j] = surface_flag(faces[j - 1]);
                face_centre(faces[j - 1], centre[j]);
            }
            const auto distance = [&](int a, int b) {
                // One face of the pair must be free and the other free or between two parts. Two
                // part interfaces, or a face inside a part, rule the pair out. The 1.0e20 returned
                // then loses against real distances and is recognised by the 1.0e10 tests.
                const bool usable =
                    (std::abs(s[a]) == 1 && s[b] == 1) || (s[a] == 1 && std::abs(s[b]) == 1);
                if (!usable) return 1.0e20;
                const double d[3] = {centre[a][0] - centre[b][0], centre[a][1] - centre[b][1],
                                     centre[a][2] - centre[b][2]};
                return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            };
            if (prism) {
                if (distance(4, 5) < 1.0e10) at(dir, e) = 1;
                continue;
            }
            const double d12 = distance(1, 2), d34 = distance(3, 4), d56 = distance(5, 6);
            const double g = std::min({d12, d34, d56});
            // No pair qualifies, so the element's entry is left as it is; the compute step skips
            // entries of 0.
            if (g >= 1.0e10) continue;
            // The closest pair gives the direction: distances 2.0, 0.1 and 2.0 give 2. On a tie
            // the later pair wins, so a cube with six free faces gets 3.
            at(dir, e) = d56 == g ? 3 : d34 == g ? 2 : 1;
        }
    }
}

void forming_node_values_set() {
    const std::int64_t n = node_total;
    // The second block of the array. A 0 in it means that no start thickness was given, which the
    // first compute relies on to fill the gaps.
    float* initial = ptr(ip_forming_thick) + n;
    std::fill_n(initial, n, 0.0f);
    const std::int32_t lines = keyword_counts[kInitialThickness - 1];
    const KeywordRecordSize& size = keyword_record_sizes[kInitialThickness - 1];
    for (std::int32_t k = 1; k <= lines; ++k) {
        const std::int32_t id = at(sub(ip_ikey, kInitialThickness), (k - 1) * size.ints + 1);
        const double h = at(sub(ip_rkey, kInitialThickness), (k - 1) * size.reals + 1);
        const std::int32_t i = node_u2i(id, kInitialThickness);
        // Ids that give no internal node are passed over. If a node is listed twice, the later
        // record stands.
        if (i >= 1) ptr(ip_forming_thick)[n + i - 1] = static_cast<float>(h);
    }
}

// Refreshes current thickness and thinning from the present coordinates. With initial equal to 1
// it also completes the start block; other values keep the start thickness, so that later calls
// measure against the same reference.
void forming_directions_compute(std::int32_t initial) {
    const std::int64_t n = node_total;
    if (room(ip_forming_thick) < 3 * n) return;
    float* current = ptr(ip_forming_thick);
    float* start = current + n;
    float* thinning = current + 2 * n;
    // Nodes that no measured line reaches keep this 0, for example when all their elements have
    // failed.
    std::fill_n(current, n, 0.0f);
    std::fill_n(thinning, n, 0.0f);
    const double* x = ptr(ip_node_coord);
    const double* nu = ptr(ip_node_norm);
    for (std::int32_t t : kFamilies) {
        const NamedArray<Pool::i> dir = direction_array(t);
        const std::int32_t nodes_per = solid_descriptor(t).nodes;
        const bool prism = is_prism(t);
        // Points on the faces of curved-edge hexahedra are drawn towards the face centres.
        const double shrink = (t == kHexQuadratic || t == kHexCubic) ? 0.7 : 1.0;
        for (std::int32_t e = 1; e <= element_count(t); ++e) {
            const std::int32_t c = at(dir, e);
            if (c == 0 || element_fail(e, t) != 0) continue;
            std::int32_t lines = 0;
            const std::int32_t(*table)[4] = thickness_lines(t, c, lines);
            const std::int32_t* nodes =
                &at(solid_family(t).node, std::int64_t{e - 1} * nodes_per + 1);
            // Direction 2 of a hexahedron takes faces 3 and 4; a prism takes 4 and 5 whatever its
            // direction.
            const std::int32_t fa = element_face_index(prism ? 4 : 2 * c - 1, e, t);
            const std::int32_t fb = element_face_index(prism ? 5 : 2 * c, e, t);
            for (std::int32_t l = 0; l < lines; ++l) {
                const std::int32_t u = nodes[table[l][0] - 1];
                const std::int32_t top = nodes[table[l][3] - 1];
                double d[3];
                for (int k = 0; k < 3; ++k)
                    d[k] = x[3 * std::int64_t{u - 1} + k] - x[3 * std::int64_t{top - 1} + k];
                double xa[3], xb[3];
                face_node_local_coord(fa, u, xa);
                face_node_local_coord(fb, top, xb);
                for (int k = 0; k < 3; ++k) {
                    xa[k] *= shrink;
                    xb[k] *= shrink;
                }
                double na[3], nb[3];
                face_normal_at(fa, xa, na);
                face_normal_at(fb, xb, nb);
                const double* vu = nu + 3 * std::int64_t{u - 1};
                const double* vt = nu + 3 * std::int64_t{top - 1};
                // How well the stored normal at each end agrees with the normal of the face
                // itself. This has to come before the flip below, which would change the sign of
                // jt and with it the choice of normals.
                const double ju = vu[0] * na[0] + vu[1] * na[1] + vu[2] * na[2];
                const double jt = vt[0] * nb[0] + vt[1] * nb[1] + vt[2] * nb[2];
                // The two normals must point opposite ways for their difference to be an average.
                // If both were (0, 0, 1), na - nb would be zero; after the flip it is (0, 0, 2).
                if (na[0] * nb[0] + na[1] * nb[1] + na[2] * nb[2] > 0.0)
                    for (double& v : nb)
                        v = -v;
                double m[3];
                // The nodal normals are used only if both ends agree with their faces, within 60
                // degrees for unit vectors. Otherwise, as can happen at a sharp edge, both ends
                // fall back to the face normals.
                for (int k = 0; k < 3; ++k)
                    m[k] = (ju >= 0.5 && jt >= 0.5) ? vu[k] - vt[k] : na[k] - nb[k];
                double length = 0.0;
                vec_normalize(m, length);
                // The part of the line along the normal, so that a slanted line does not count as
                // thicker: d = (0.3, 0, 1) with m = (0, 0, 1) gives 1.0. The sign of m does not
                // matter.
                const auto h =
                    static_cast<float>(std::abs(d[0] * m[0] + d[1] * m[1] + d[2] * m[2]));
                // The nodes between get the same thickness as the ends. A node shared by several
                // lines or elements keeps the last value written, so the order of the loops is
                // part of the result.
                for (int k = 0; k < 4; ++k)
                    if (table[l][k] != 0) current[nodes[table[l][k] - 1] - 1] = h;
            }
        }
    }
    // Must come after all families are measured. Only gaps are filled; a thickness given by the
    // user stays, and a node filled here starts with thinning 0.
    if (initial == 1)
        for (std::int64_t i = 0; i < n; ++i)
            if (start[i] == 0.0f) start[i] = current[i];
    const std::int32_t* free_flag = room(ip_node_free) >= n ? ptr(ip_node_free) : nullptr;
    for (std::int64_t i = 0; i < n; ++i) {
        // Also guards the division below.
        if (start[i] == 0.0f) continue;
        // Clearing the start value too makes later calls with initial other than 1 skip this node
        // at the test above.
        if (free_flag != nullptr && free_flag[i] != 0) {
            current[i] = start[i] = thinning[i] = 0.0f;
            continue;
        }
        // Percent lost since the start: from 2.0 to 1.5 gives 25, and growth to 2.2 gives about
        // -10.
        thinning[i] = 100.0f - 100.0f * current[i] / start[i];
    }
}

void forming_setup_run() {
    const std::int64_t n = node_total;
    // Only grows an array that is too small, so a repeated setup does not enlarge it again.
    const auto size = [](auto a, std::int64_t want) {
        if (room(a) < want) db_resize(a, 0, want - room(a));
    };
    size(ip_forming_rigid, n);
    size(ip_forming_thick, 3 * n);
    for (std::int32_t t : kFamilies)
        size(direction_array(t), element_count(t));
    forming_nodes_mark();
    forming_direction_setup();
    // Clears the start block before reading the given values, so it has to run before the compute
    // step, which would otherwise have its filled gaps wiped.
    forming_node_values_set();
    forming_directions_compute(1);
}

} // namespace tervane
