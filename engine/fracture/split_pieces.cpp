// How a split divides the copies of a group between the old piece and the new one: each must
// be one face-connected group of elements, and where one is not, the part that moves is the
// one whose faces against the rest line up best with the crack direction.
#include "fracture/split_run.hpp"

#include "core/named_arrays.hpp"
#include "core/vector_tensor.hpp"
#include "fracture/split_rows.hpp"
#include "model/element_accessors.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tervane {

using namespace split_rows;

namespace {

// Working storage sized to the longest range met, then kept.
struct PieceWork {
    std::vector<std::int32_t> labels, candidate, list, state, group, queue;
};
PieceWork pw;

template <class T> void fit(std::vector<T>& v, std::size_t n) {
    if (v.size() < n) v.resize(n);
}

std::int32_t& label(std::int32_t r) {
    return row(r, split_copy::kPiece);
}

bool element_failed(std::int32_t r) {
    return element_fail(row(r, split_copy::kElement), row(r, split_copy::kElementType)) == 1;
}

bool holds_face(std::int32_t r, std::int32_t f) {
    return f > 0 && (row_face(r, 0) == f || row_face(r, 1) == f || row_face(r, 2) == f);
}

// Rows a and b are face neighbours: one has an internal face whose coinciding face the other
// has.
bool face_neighbours(std::int32_t a, std::int32_t b) {
    for (const auto& [x, y] : {std::pair{a, b}, std::pair{b, a}})
        for (std::int32_t i = 0; i < 3; ++i) {
            const std::int32_t f = row_face(x, i);
            if (f <= 0 || at(ip_face_ext, f) != 0) continue;
            if (holds_face(y, at(ip_split_face_neigh, f))) return true;
        }
    return false;
}

// Unit vector of v, a zero vector staying zero.
void unit(double* v) {
    double length = 0.0;
    vec_normalize(v, length);
    if (!(length > 0.0)) v[0] = v[1] = v[2] = 0.0;
}

// How well the faces of label l under `labels` (indexed from `first`) line up with d: |T . d|
// with T the unit sum of the unit sums of its separating and of its external faces.
double candidate_score(const std::int32_t* labels, std::int32_t first, std::int32_t last,
                       std::int32_t l, const double* d) {
    double S[3] = {0.0, 0.0, 0.0}, E[3] = {0.0, 0.0, 0.0};
    const auto labelled = [&](std::int32_t r) { return labels[r - first] == l; };
    for (std::int32_t r = first; r <= last; ++r) {
        if (!labelled(r)) continue;
        for (std::int32_t i = 0; i < 3; ++i) {
            const std::int32_t f = row_face(r, i);
            if (f == 0) continue;
            const std::int32_t g = at(ip_split_face_neigh, f);
            if (g < 1) continue;
            double n[3];
            face_diagonal_normal(f, n);
            if (at(ip_face_ext, f) != 0) {
                for (int c = 0; c < 3; ++c)
                    E[c] += n[c];
                continue;
            }
            bool inside = false;
            for (std::int32_t j = first; j <= last && !inside; ++j) {
                if (!labelled(j)) continue;
                for (std::int32_t k = 0; k < 3 && !inside; ++k)
                    inside = !(j == r && k == i) && row_face(j, k) == g;
            }
            if (!inside)
                for (int c = 0; c < 3; ++c)
                    S[c] += n[c];
        }
    }
    unit(S);
    unit(E);
    double T[3] = {S[0] + E[0], S[1] + E[1], S[2] + E[2]};
    unit(T);
    return std::fabs(vec_dot(T, d));
}

// The face-connected group of label A from the first row of the range with it, marked in
// pw.group (indexed from first); its size, 0 when no row has A.
std::int32_t connected_group(std::int32_t first, std::int32_t last, std::int32_t A) {
    const auto n = static_cast<std::size_t>(last - first + 1);
    std::fill(pw.group.begin(), pw.group.begin() + static_cast<std::ptrdiff_t>(n), 0);
    std::int32_t seed = 0;
    for (std::int32_t r = first; r <= last && seed == 0; ++r)
        if (label(r) == A) seed = r;
    if (seed == 0) return 0;
    std::size_t head = 0, tail = 0;
    pw.queue[tail++] = seed;
    pw.group[static_cast<std::size_t>(seed - first)] = 1;
    while (head < tail) {
        const std::int32_t r = pw.queue[head++];
        for (std::int32_t j = first; j <= last; ++j) {
            std::int32_t& mark = pw.group[static_cast<std::size_t>(j - first)];
            if (mark != 0 || label(j) != A || !face_neighbours(r, j)) continue;
            mark = 1;
            pw.queue[tail++] = j;
        }
    }
    return static_cast<std::int32_t>(tail);
}

} // namespace

void split_pieces_connect(std::int32_t node, std::int32_t h, std::int32_t l, std::int32_t first,
                          std::int32_t last) {
    if (last < first) return;
    const auto n = static_cast<std::size_t>(last - first + 1);
    fit(pw.group, n);
    fit(pw.queue, n);
    for (std::int32_t pass = 1; pass <= 2; ++pass) {
        // The label of the row at the split node, when the range starts with it, keeps its
        // seed group.
        std::int32_t reference = 0;
        if (row(first, split_copy::kNode) == node) reference = label(first) == h ? h : l;
        std::int32_t count_h = 0, count_l = 0;
        for (std::int32_t r = first; r <= last; ++r) {
            count_h += label(r) == h ? 1 : 0;
            count_l += label(r) == l ? 1 : 0;
        }
        bool changed = false;
        for (const auto& [A, B] : {std::pair{h, l}, std::pair{l, h}}) {
            const std::int32_t count = A == h ? count_h : count_l;
            const std::int32_t g = connected_group(first, last, A);
            if (g == 0 || g >= count) continue;
            // Single precision, as the counts have always been compared.
            const bool move_group =
                A != reference && 0.5f * static_cast<float>(count) > static_cast<float>(g);
            for (std::int32_t r = first; r <= last; ++r) {
                if (label(r) != A) continue;
                const bool in_group = pw.group[static_cast<std::size_t>(r - first)] != 0;
                if (in_group == move_group) label(r) = B;
            }
            changed = true;
        }
        if (!changed) return;
    }
}

void split_piece_divide(std::int32_t reference, std::int32_t first, std::int32_t last,
                        std::int32_t second, std::int32_t h, std::int32_t l, std::int32_t s,
                        const double* direction, std::int32_t& reject) {
    if (last < first) return;
    const auto n = static_cast<std::size_t>(last - first + 1);
    fit(pw.labels, n);
    fit(pw.candidate, n);
    fit(pw.list, n);
    fit(pw.state, std::max<std::size_t>(n, 1));
    const std::int32_t* map = ptr(ip_split_face_neigh);
    const std::int32_t* ext = ptr(ip_face_ext);
    for (std::int32_t sweep = 1; sweep <= 2; ++sweep)
        for (const auto& [P, O] : {std::pair{h, l}, std::pair{l, h}}) {
            std::int32_t members = 0;
            for (std::int32_t r = first; r <= last; ++r) {
                pw.labels[static_cast<std::size_t>(r - first)] = label(r);
                if (label(r) == P && !element_failed(r))
                    pw.list[static_cast<std::size_t>(members++)] = r;
            }
            if (members < 2) continue;
            split_side_flood_fill(map, reference, second, ext, pw.list.data(), pw.state.data(),
                                  members);
            bool all = true;
            for (std::int32_t i = 0; i < members; ++i)
                all = all && pw.state[static_cast<std::size_t>(i)] == 3;
            if (sweep == 2 && P == l && s == 1 && !all) {
                reject = 1;
                return;
            }
            if (all) continue;
            // A moves the members the fill did not reach, B those it reached; A wins a tie.
            double best = -10.0;
            for (const bool reached_move : {false, true}) {
                std::copy(pw.labels.begin(), pw.labels.begin() + static_cast<std::ptrdiff_t>(n),
                          pw.candidate.begin());
                for (std::int32_t i = 0; i < members; ++i) {
                    const bool reached = pw.state[static_cast<std::size_t>(i)] == 3;
                    if (reached == reached_move)
                        pw.candidate[static_cast<std::size_t>(pw.list[static_cast<std::size_t>(i)] -
                                                              first)] = O;
                }
                const double score =
                    candidate_score(pw.candidate.data(), first, last, l, direction);
                if (score > best) {
                    best = score;
                    for (std::int32_t r = first; r <= last; ++r)
                        label(r) = pw.candidate[static_cast<std::size_t>(r - first)];
                }
            }
        }
}

} // namespace tervane
