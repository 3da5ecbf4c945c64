/*
 * Answers questions about split nodes for the rest of the solver and keeps the data of the copies
 * in a piece consistent. The lookups return the node unchanged, or 0 for a face, when there are no
 * groups. After a mesh change the normals are refreshed first and then merged per piece, which
 * also fills ip_split_n2m. The face remap reads that map, so it gives current corners only after
 * the merge. The force gather selects rows by piece number, the flood fill walks their faces, and
 * neither changes the rows.
 */
#include "fracture/split_run.hpp"

#include "core/named_arrays.hpp"
#include "core/run_state.hpp"
#include "core/vector_tensor.hpp"
#include "elements/node_normals.hpp"
#include "fracture/split_rows.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

namespace tervane {

using namespace split_rows;

namespace {

// Piece tables of split_copy_normals: kept between calls, cleared after each group up to the
// largest piece it used.
std::array<double, 3 * kSplitPiecesMax> piece_normal{};
// The first copy met in each piece; 0 means none yet, which works because node numbers start at 1.
std::array<std::int32_t, kSplitPiecesMax> piece_first{};

} // namespace

// The number printed is the user's id when ip_node_i2u reaches the node, else the internal one, so
// a short map does not lose the message.
void split_pieces_overflow(std::int32_t g) {
    const std::int32_t n = row(first(g), split_copy::kNode);
    std::fprintf(stderr,
                 "tervane: internal error: the split group of node %d would hold more than %d "
                 "pieces\n",
                 n > 0 && room(ip_node_i2u) >= n ? at(ip_node_i2u, n) : n, kSplitPiecesMax);
    program_exit_(1);
}

// A node in no group, or in a group of two or more pieces, stands for itself. With fewer pieces
// the first row's node answers: a group with rows for nodes 7, 12 and 15 gives 7 for each of them.
std::int32_t split_node_master(std::int32_t n) {
    if (split_group_count <= 0 || n <= 0 || room(ip_split_n2g) < 2 * std::int64_t{n}) return n;
    const std::int32_t g = node_group(n);
    if (g <= 0 || group(g, split_group::kPieces) >= 2) return n;
    return row(first(g), split_copy::kNode);
}

std::int32_t split_face_neighbour(std::int32_t f) {
    if (split_group_count <= 0 || f <= 0 || room(ip_split_face_neigh) < f) return 0;
    return at(ip_split_face_neigh, f);
}

void split_side_flood_fill(const std::int32_t* face_map, std::int32_t seed_a, std::int32_t seed_b,
                           const std::int32_t* blocked, const std::int32_t* rows,
                           std::int32_t* state, std::int32_t n) {
    if (n <= 0) {
        state[0] = 2;
        return;
    }
    std::fill(state, state + n, 0);
    std::int32_t seed = -1;
    for (std::int32_t i = 0; i < n && seed < 0; ++i)
        if (rows[i] == seed_a) seed = i;
    for (std::int32_t i = 0; i < n && seed < 0; ++i)
        if (rows[i] == seed_b) seed = i;
    state[seed < 0 ? 0 : seed] = 2;
    // States climb from 0 (untouched) over 1 (found in this sweep) and 2 (to be expanded) to 3
    // (expanded) and do not fall, so the loop ends. For three rows joined in a chain with the seed
    // first, 2,0,0 becomes 3,2,0, then 3,3,2, then 3,3,3.
    for (bool turned = true; turned;) {
        for (std::int32_t i = 0; i < n; ++i) {
            if (state[i] != 2) continue;
            state[i] = 3;
            for (std::int32_t a = 0; a < 3; ++a) {
                const std::int32_t face = row_face(rows[i], a);
                if (face <= 0 || blocked[face - 1] == 1) continue;
                const std::int32_t m = face_map[face - 1];
                if (m <= 0) continue;
                for (std::int32_t j = 0; j < n; ++j)
                    if (state[j] == 0)
                        for (std::int32_t b = 0; b < 3; ++b)
                            if (row_face(rows[j], b) == m) state[j] = 1;
            }
        }
        turned = false;
        for (std::int32_t i = 0; i < n; ++i)
            if (state[i] == 1) state[i] = 2, turned = true;
    }
}

void split_copy_normals() {
    if (split_group_count <= 0 || room(ip_node_ext) < node_total || room(ip_node_free) < node_total ||
        room(ip_split_n2m) < node_total || room(ip_node_norm) < 3 * std::int64_t{node_total})
        return;
    const std::int32_t* ext = ptr(ip_node_ext);
    const std::int32_t* free_flag = ptr(ip_node_free);
    std::int32_t* n2m = ptr(ip_split_n2m);
    double* normal = ptr(ip_node_norm);
    const std::int32_t* list = ptr(ip_split_list);
    const std::int32_t* start = ptr(ip_split_ptr);
    const auto word = [list](std::int32_t r, std::int32_t w) {
        return list[std::int64_t{split_copy::kWords} * (r - 1) + w - 1];
    };
    for (std::int32_t g = 1; g <= split_group_count; ++g) {
        const std::int32_t r0 = start[g - 1], r1 = start[g];
        if (r1 <= r0) continue;
        const std::int32_t base = word(r0, split_copy::kNode);
        // Only the first row's node is tested, and its flags decide for the whole group. The
        // normals of such a group are left alone.
        if (free_flag[base - 1] == 0 && ext[base - 1] == 0) {
            for (std::int32_t r = r0; r < r1; ++r)
                n2m[word(r, split_copy::kNode) - 1] = base;
            continue;
        }
        std::int32_t largest = 0;
        for (std::int32_t r = r0; r < r1; ++r) {
            const std::int32_t n = word(r, split_copy::kNode);
            const std::int32_t p = word(r, split_copy::kPiece);
            // Nodes flagged 1 in ip_node_free and rows in piece 0 add nothing to the sums; piece 0
            // would also index before the tables.
            if (free_flag[n - 1] == 1 || p == 0) continue;
            if (p > kSplitPiecesMax) split_pieces_overflow(g);
            double* sum = piece_normal.data() + 3 * (p - 1);
            for (int c = 0; c < 3; ++c)
                sum[c] += normal[3 * std::int64_t{n - 1} + c];
            if (piece_first[static_cast<std::size_t>(p - 1)] == 0)
                piece_first[static_cast<std::size_t>(p - 1)] = n;
            largest = std::max(largest, p);
        }
        // Normals (1,0,0) and (0,1,0) sum to (1,1,0) and become about (0.707, 0.707, 0), which
        // both copies then receive.
        for (std::int32_t p = 1; p <= largest; ++p) {
            double length = 0.0;
            vec_normalize(piece_normal.data() + 3 * (p - 1), length);
        }
        for (std::int32_t r = r0; r < r1; ++r) {
            const std::int32_t n = word(r, split_copy::kNode);
            if (free_flag[n - 1] == 1) continue;
            const std::int32_t p = word(r, split_copy::kPiece);
            if (p == 0) {
                n2m[n - 1] = n;
                continue;
            }
            for (int c = 0; c < 3; ++c)
                normal[3 * std::int64_t{n - 1} + c] = piece_normal[3 * std::size_t(p - 1) + c];
            n2m[n - 1] = piece_first[static_cast<std::size_t>(p - 1)];
        }
        // This group wrote nothing above largest, so clearing up to it hands zeroed tables to the
        // next group.
        std::fill_n(piece_normal.begin(), 3 * largest, 0.0);
        std::fill_n(piece_first.begin(), largest, 0);
    }
}

void split_node_normals() {
    if (split_group_count <= 0) return;
    node_normals_refresh();
    split_copy_normals();
}

// Each piece is walked twice: first to find its tied copy, the last in row order if there are
// several, then to move the forces onto it. Adding and zeroing together keep the total force of
// the piece unchanged.
void split_node_gather(double* force) {
    if (split_group_count <= 0 || room(ip_merge_n2f) < node_total) return;
    const std::int32_t* tie = ptr(ip_merge_n2f);
    for (std::int32_t g = 1; g <= split_group_count; ++g) {
        const std::int32_t pieces = group(g, split_group::kPieces);
        for (std::int32_t p = 1; p <= pieces; ++p) {
            std::int32_t tied = 0;
            bool untied = false;
            for (std::int32_t r = first(g); r < end(g); ++r) {
                if (row(r, split_copy::kPiece) != p) continue;
                const std::int32_t n = row(r, split_copy::kNode);
                if (tie[n - 1] >= 1)
                    tied = n;
                else
                    untied = true;
            }
            if (tied == 0 || !untied) continue;
            for (std::int32_t r = first(g); r < end(g); ++r) {
                const std::int32_t n = row(r, split_copy::kNode);
                if (row(r, split_copy::kPiece) != p || tie[n - 1] >= 1) continue;
                for (int c = 0; c < 3; ++c) {
                    force[3 * std::int64_t{tied - 1} + c] += force[3 * std::int64_t{n - 1} + c];
                    force[3 * std::int64_t{n - 1} + c] = 0.0;
                }
            }
        }
    }
}

void split_faces_remap(std::int32_t mode) {
    const std::int64_t faces = face_total;
    if (faces <= 0 || room(ip_face_1) < 6 * faces || room(ip_face_1_ns) < 6 * faces) return;
    const std::int32_t* source = ptr(ip_face_1);
    std::int32_t* target = ptr(ip_face_1_ns);
    if (split_group_count <= 0) {
        if (mode == 0) std::copy_n(source, 6 * faces, target);
        return;
    }
    if (mode != 0 && mode != 1) return;
    const std::int32_t* n2m = ptr(ip_split_n2m);
    for (std::int64_t f = 0; f < faces; ++f) {
        // Both modes take the corners from ip_face_1, so a repeated remap does not send a corner
        // through the map twice. Mode 1 leaves words five and six of the target as they are.
        const std::int32_t* s = source + 6 * f;
        std::int32_t* t = target + 6 * f;
        if (mode == 0) t[4] = s[4], t[5] = s[5];
        const std::int32_t corners = s[4] % 2 == 1 ? 3 : 4;
        for (std::int32_t k = 0; k < corners; ++k)
            t[k] = s[k] > 0 ? n2m[s[k] - 1] : s[k];
    }
}

} // namespace tervane
