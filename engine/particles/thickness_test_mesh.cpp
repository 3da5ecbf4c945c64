/*
 * Writes a solid mesh, test_mesh.k, that spans the thickness of selected parts, by joining
 * opposite external faces into hexahedra or prisms. For each selected part, test_mesh_write
 * collects the external faces and part_pairs matches those that look away from each other at about
 * the shortest distance found. The used flags, indexed by face, then choose the nodes to write,
 * and each pair becomes one element whose corner order comes from pair_rotation. The face centres,
 * normals and owners must be up to date before the call. The text is built in memory and written
 * in one go.
 */
#include "particles/thickness_test_mesh.hpp"

#include "core/fortran_format.hpp"
#include "core/named_arrays.hpp"
#include "core/node_ids.hpp"
#include "core/run_state.hpp"
#include "core/vector_tensor.hpp"
#include "model/command_words.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/faces.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <set>
#include <string>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kCollapse = 210;
constexpr std::int32_t kEntityPart = 6, kEntityPartSet = 7;

// Six words per face, faces numbered from 1. The first four are corner nodes, and a fourth of 0
// marks a triangle.
const std::int32_t* corners(std::int32_t f) {
    return ptr(ip_face_1) + 6 * std::int64_t{f - 1};
}

void node_point(std::int32_t n, double* x) {
    const double* c = ptr(ip_node_coord) + 3 * std::int64_t{n - 1};
    x[0] = c[0], x[1] = c[1], x[2] = c[2];
}

void unit_edge(std::int32_t from, std::int32_t to, double* u) {
    double a[3], b[3];
    node_point(from, a);
    node_point(to, b);
    for (int k = 0; k < 3; ++k)
        u[k] = b[k] - a[k];
    double length = 0.0;
    vec_normalize(u, length);
}

// The edge of face B (1..4) that runs most against the first edge of face A.
std::int32_t pair_rotation(std::int32_t a, std::int32_t b) {
    const std::int32_t* A = corners(a);
    const std::int32_t* B = corners(b);
    double u[3];
    unit_edge(A[0], A[1], u);
    // A triangle's third and fourth entries below are both the closing edge B[2] to B[0]. As a
    // later edge must be strictly lower to win, a triangle never returns 4.
    const bool tri = B[3] == 0;
    const std::int32_t edges[4][2] = {
        {B[0], B[1]}, {B[1], B[2]}, {B[2], tri ? B[0] : B[3]}, {tri ? B[2] : B[3], B[0]}};
    std::int32_t best = 1;
    double lowest = 0.0;
    for (std::int32_t j = 0; j < 4; ++j) {
        double e[3];
        unit_edge(edges[j][0], edges[j][1], e);
        // Cosine between the two edges. Facing sides of a solid wind in opposite senses, so the
        // edge lying across from A's first one gives a value near -1.
        const double d = vec_dot(e, u);
        if (j == 0 || d < lowest) lowest = d, best = j + 1;
    }
    return best;
}

// The pairs of one part's external faces (list in increasing face index).
void part_pairs(const std::vector<std::int32_t>& list, std::int32_t part_id,
                std::vector<std::uint8_t>& used, std::vector<ThicknessFacePair>& pairs) {
    const std::size_t k = list.size();
    const double* centre = ptr(ip_face_center);
    const double* normal = ptr(ip_face_norm);
    const auto c = [&](std::size_t l) { return centre + 3 * std::int64_t{list[l] - 1}; };
    const auto n = [&](std::size_t l) { return normal + 3 * std::int64_t{list[l] - 1}; };
    // Partner positions from 1 (0: none) and the distance found for each entry.
    std::vector<std::size_t> partner(k, 0);
    std::vector<double> distance(k, 0.0);
    for (std::size_t l = 0; l < k; ++l) {
        // Already claimed by an earlier face. Claimed faces can still be chosen as candidates
        // below, so a later face may take a partner over.
        if (partner[l] != 0) continue;
        double best = 1.0e20;
        std::size_t found = 0;
        for (std::size_t j = l + 1; j < k; ++j) {
            // The outward normals must be nearly opposite, at least about 154 degrees apart.
            if (vec_dot(n(l), n(j)) > -0.9) continue;
            double d[3];
            for (int q = 0; q < 3; ++q)
                d[q] = c(j)[q] - c(l)[q];
            double t = 0.0;
            vec_normalize(d, t);
            // The direction from l to j must follow j's outward normal, which puts the material
            // between the faces; two faces across an open gap fail this. On equal distances the
            // later face wins.
            if (t <= best && vec_dot(d, n(j)) >= 0.9) best = t, found = j + 1;
        }
        if (found == 0) continue;
        partner[l] = found;
        partner[found - 1] = l + 1;
        // Recorded for the searching face alone; its partner keeps 0, which tells the two sides
        // apart below.
        distance[l] = best;
    }
    double d_min = 1.0e20;
    for (const double d : distance)
        if (d != 0.0) d_min = std::min(d_min, d);
    for (std::size_t e = 0; e < k; ++e) {
        const std::size_t j = partner[e];
        // Kept pairs must still name each other, which drops a face whose partner was taken over,
        // and must be near the smallest thickness. A 10 by 10 by 2 block of one element has pairs
        // at 10, 10 and 2; the limit is 3, so the pair at 2 remains.
        if (j == 0 || partner[j - 1] != e + 1 || distance[e] == 0.0 || distance[e] > 1.5 * d_min)
            continue;
        partner[j - 1] = 0;
        const std::int32_t a = list[e], b = list[j - 1];
        used[static_cast<std::size_t>(a)] = used[static_cast<std::size_t>(b)] = 1;
        // The pair takes the element ID of face A's first owner, looked up through two words per
        // owner.
        const std::int64_t owner = at(ip_face_2, a);
        const std::int32_t element =
            element_i2u_(at(ip_face_3, 2 * owner - 1), at(ip_face_3, 2 * owner));
        pairs.push_back({a, b, part_id, pair_rotation(a, b), element});
    }
}

// Node 0 is written as 0 without asking for a user number.
std::string user(std::int32_t n) {
    return ffmt::I(n > 0 ? node_i2u(n) : 0, 8);
}

} // namespace

void test_mesh_write() {
    std::FILE* file = std::fopen("test_mesh.k", "w");
    if (file == nullptr) {
        std::cout << "\n Error: cannot write test_mesh.k\n";
        program_exit_(1);
    }
    // The tables below have one extra place so that face, part and node numbers from 1 index them
    // directly; place 0 stays unused.
    const std::int32_t faces = face_total;
    // Part of every external face: that of its first owner.
    std::vector<std::int32_t> face_part_of(static_cast<std::size_t>(faces) + 1, 0);
    for (std::int32_t f = 1; f <= faces; ++f)
        if (at(ip_face_ext, f) != 0)
            face_part_of[static_cast<std::size_t>(f)] = face_owner_part(at(ip_face_2, f));
    std::vector<std::uint8_t> used(static_cast<std::size_t>(faces) + 1, 0);
    std::vector<ThicknessFacePair> pairs;
    std::vector<std::int32_t> selected(static_cast<std::size_t>(part_total) + 1, 0);
    for (std::int32_t c = 1; c <= cmd::count(kCollapse); ++c) {
        // The selection starts afresh for each command entry. It holds the user part ID at the
        // internal part number, so a part listed twice in one set is processed once.
        std::fill(selected.begin(), selected.end(), 0);
        // Each entry has three words, with the type second and the ID third: entry 2 reads words 5
        // and 6.
        const std::int32_t type = cmd::int_word(kCollapse, 3 * std::int64_t{c - 1} + 2);
        std::int32_t id = cmd::int_word(kCollapse, 3 * std::int64_t{c - 1} + 3);
        std::vector<std::int32_t> ids;
        if (type == kEntityPart) ids.push_back(id);
        if (type == kEntityPartSet) part_set_parts(ids, id, 0);
        // IDs that match no part are passed over.
        for (const std::int32_t u : ids)
            if (const std::int32_t p = part_u2i(u, 0); p > 0)
                selected[static_cast<std::size_t>(p)] = u;
        for (std::int32_t p = 1; p <= part_total; ++p) {
            const std::int32_t part_id = selected[static_cast<std::size_t>(p)];
            if (part_id == 0) continue;
            std::cout << " Processing part ID:" << ffmt::ld_int(part_id) << '\n';
            std::vector<std::int32_t> list;
            // Interior faces carry part 0 and never match, and the scan gives the increasing order
            // that part_pairs expects.
            for (std::int32_t f = 1; f <= faces; ++f)
                if (face_part_of[static_cast<std::size_t>(f)] == p) list.push_back(f);
            part_pairs(list, part_id, used, pairs);
        }
    }

    // Nodes are marked first and written afterwards, so a node shared by several faces appears
    // once, in increasing internal order.
    std::vector<std::uint8_t> node_used(static_cast<std::size_t>(node_total) + 1, 0);
    for (std::int32_t f = 1; f <= faces; ++f)
        if (used[static_cast<std::size_t>(f)] != 0)
            for (int q = 0; q < 4; ++q)
                if (const std::int32_t n = corners(f)[q]; n > 0)
                    node_used[static_cast<std::size_t>(n)] = 1;
    std::string out = "*NODE\n";
    for (std::size_t n = 1; n < node_used.size(); ++n) {
        if (node_used[n] == 0) continue;
        double x[3];
        node_point(static_cast<std::int32_t>(n), x);
        out += ffmt::I(node_i2u(static_cast<std::int32_t>(n)), 8) + ffmt::E(x[0], 16, 9) +
               ffmt::E(x[1], 16, 9) + ffmt::E(x[2], 16, 9) + '\n';
    }
    out += "*ELEMENT_SOLID\n";
    // An element that gives several pairs (a cube) would write one id twice, and the file
    // could not be read back: later pairs take ids above the model's largest.
    std::int32_t next_id = element_id_max;
    std::set<std::int32_t> written;
    for (ThicknessFacePair& p : pairs) {
        // The first pair keeps the element's own ID. If element 7 gives three pairs and the
        // largest ID is 50, they become 7, 51 and 52.
        if (!written.insert(p.element_id).second) p.element_id = ++next_id;
        const std::int32_t* A = corners(p.face_a);
        const std::int32_t* B = corners(p.face_b);
        std::int32_t nodes[8];
        if (A[3] != 0) {
            // Row r lists the corners of B that lie opposite A[0] to A[3]. For rotation 1, B[0] to
            // B[1] runs against A[0] to A[1], so A[0] faces B[1] and A[1] faces B[0]. Nodes q and
            // q + 4 are therefore joined through the thickness.
            static constexpr int kB[4][4] = {
                {1, 0, 3, 2}, {2, 1, 0, 3}, {3, 2, 1, 0}, {0, 3, 2, 1}};
            for (int q = 0; q < 4; ++q) {
                nodes[q] = B[kB[p.rotation - 1][q]];
                nodes[4 + q] = A[q];
            }
        } else {
            // A prism as a collapsed hexahedron; a triangle pairs with a triangle, so the
            // fourth rotation does not occur and falls back to the first.
            static constexpr int kB[3][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}};
            const int r = p.rotation <= 3 ? p.rotation - 1 : 0;
            // The first four nodes form the side through both matched edges; the third corners are
            // doubled to close the hexahedron into a prism.
            const std::int32_t list[8] = {A[0], A[1], B[kB[r][0]], B[kB[r][1]],
                                          A[2], A[2], B[kB[r][2]], B[kB[r][2]]};
            std::copy(list, list + 8, nodes);
        }
        out += ffmt::I(p.element_id, 8) + ffmt::I(p.part_id, 8);
        for (const std::int32_t n : nodes)
            out += user(n);
        out += '\n';
    }
    out += "*END\n";
    // The close is checked as well, because buffered data may reach the disk, and fail, at that
    // point.
    const bool ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    if (std::fclose(file) != 0 || !ok) {
        std::cout << "\n Error: cannot write test_mesh.k\n";
        program_exit_(1);
    }
}

} // namespace tervane
