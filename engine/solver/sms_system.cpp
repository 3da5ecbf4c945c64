/*
 * Builds the sparse symmetric mass matrix for selective mass scaling and keeps it ready for later
 * element changes. The build numbers the nodes, counts and writes the row pattern, then fills in
 * nodal masses, element contributions and tied mass. It next zeroes couplings that conflict with
 * constraints, scales by the diagonal and compacts the rows. The order matters: assembly needs the
 * pattern and unit scale factors, and the scaling needs the finished diagonal. Element matrix and
 * assembly are separate steps, so the same pair can add or remove one element.
 */
#include "solver/sms.hpp"

#include "core/named_arrays.hpp"
#include "fracture/order_constraints.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"
#include "model/part_reals.hpp"
#include "model/solid_families.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

// One past the last stored entry, counted from 1. Pattern counting sets it to size the column and
// value arrays, and compaction lowers it at the end of the build.
std::int64_t sms_entry_end = 0;

namespace {

// Values are 4-byte reals; every accumulation reads, adds in 8-byte reals and rounds back.
void add_to(float& v, double x) {
    v = static_cast<float>(static_cast<double>(v) + x);
}

// Coupling factor of the linear types; base factor of the higher ones.
double coupling_constant(std::int32_t t) {
    // For the linear types a node's couplings add up to its node weight: type 1 has three
    // partners, 3 / 12 = 0.25, and type 2 has seven, 7 / 56 = 0.125. An unlisted type gets 0 and
    // so couples nothing.
    switch (t) {
    case 1: return 1.0 / 12.0;
    case 2: return 1.0 / 56.0;
    case 7: return 1.0 / 30.0;
    case 3: return 1.0 / 20.0;
    case 4: return 0.020370370370370372;
    case 5: return 1.0 / 40.0;
    case 6: return 1.0 / 128.0;
    case 8: return 1.0 / 36.0;
    case 9: return 1.0 / 80.0;
    default: return 0.0;
    }
}

bool linear_type(std::int32_t t) {
    return t == 1 || t == 2 || t == 7;
}

// Node k tied to master nodes (its tie range is not empty and the tie was not released).
struct Ties {
    // A null merge stands for a model without usable ties. The other three pointers may be read
    // only after tied() has returned true or merge has been tested.
    const std::int32_t* merge = nullptr;
    const std::int32_t* jcon1 = nullptr;
    const std::int32_t* jcon2 = nullptr;
    const double* scon2 = nullptr;
    Ties() {
        const std::int64_t n = node_total;
        // The lengths are checked before a pointer is taken, so a short or absent array turns ties
        // off instead of causing a read past its end.
        if (n <= 0 || room(ip_node_merge) < n || room(ip_jcon1) < 2 * n + 1) return;
        // Element 2n + 1 closes the last node's range, so its value less 1 is the number of tie
        // entries; each entry has one master and three reals.
        const std::int32_t entries = at(ip_jcon1, 2 * n + 1) - 1;
        if (room(ip_jcon2) < entries || room(ip_scon2) < 3 * std::int64_t{entries}) return;
        merge = ptr(ip_node_merge);
        jcon1 = ptr(ip_jcon1);
        jcon2 = ptr(ip_jcon2);
        scon2 = ptr(ip_scon2);
    }
    bool tied(std::int32_t k) const {
        // Range starts lie two apart: node k's entries run from jcon1[2k - 2] up to, but not
        // including, jcon1[2k]. Equal values mean an empty range.
        return merge && merge[k - 1] != 0 && jcon1[2 * k] > jcon1[2 * k - 2];
    }
};

// The first stored entry of row a (from 1) whose column is c, searched after the diagonal;
// -1 when the row holds none. Indices as stored, shifted by 1 - base.
std::int64_t find_entry(const std::int32_t* row, const std::int32_t* col, std::int32_t a,
                        std::int32_t c, std::int32_t base) {
    // With base 0 the shift is 1: starts 0 and 3 become 1 and 4, and entries 2 and 3 are searched
    // after the diagonal at 1.
    const std::int32_t shift = 1 - base;
    const std::int64_t first = row[a - 1] + shift, end = row[a] + shift;
    // The scan is linear because the pattern writes a row's columns in the order its elements are
    // met, not sorted.
    for (std::int64_t k = first + 1; k < end; ++k)
        if (col[k - 1] + shift == c) return k;
    return -1;
}

} // namespace

// Share of the element mass carried by local node k, counted from 1. The shares of a type sum to
// 1, up to rounding of the decimals: for type 3, 4 * 0.15625 + 6 * 0.0625 = 1. An unlisted type
// gives 0.
double sms_node_weight(std::int32_t t, std::int32_t k) {
    switch (t) {
    case 1: return 0.25;
    case 2: return 0.125;
    case 7: return 1.0 / 6.0;
    case 3: return k <= 4 ? 0.15625 : 0.0625;
    case 4:
        if (k <= 8) return 27.0 / 512.0;
        if (k <= 20) return 9.0 / 256.0;
        if (k <= 26) return 3.0 / 128.0;
        return 1.0 / 64.0;
    case 5:
        if (k <= 4) return 0.080153;
        if (k <= 16) return 0.034335;
        return 0.066843;
    case 6:
        if (k <= 8) return 1.0 / 27.0;
        if (k <= 32) return 1.0 / 54.0;
        if (k <= 56) return 1.0 / 108.0;
        return 1.0 / 216.0;
    case 8:
        if (k <= 6) return 0.075;
        if (k <= 15) return 0.05;
        return 1.0 / 30.0;
    case 9:
        if (k <= 6) return 25.0 / 448.0;
        // This test has to precede k <= 16, because nodes 7, 8, 11 and 12 fall in that range too
        // but take another weight.
        if (k == 7 || k == 8 || k == 11 || k == 12 || (k >= 17 && k <= 24)) return 5.0 / 224.0;
        if (k <= 16) return 25.0 / 896.0;
        if (k <= 36) return 5.0 / 448.0;
        if (k <= 38) return 0.03198939732142857;
        return 0.015994977937745194;
    default: return 0.0;
    }
}

// Fills the leading n x n block of a 64-wide matrix: extra lumped mass on the diagonal, positive
// coupling strengths elsewhere. c1 - c2 is the change in coupling, so 1 and 0 add an element while
// 0 and 1 remove it. The assembly later turns the strengths into matrix entries with their signs.
void sms_element_matrix(const std::int32_t& e, const std::int32_t& t, double& s, double& r,
                        const double& c1, const double& c2, std::int32_t* nodes, float* matrix) {
    // r is a reference, so the caller sees the raised value too. A factor below 1 would otherwise
    // give negative extra mass.
    r = std::max(r, 1.0);
    const std::int32_t n = element_node_count(t);
    // With s zero the couplings are not computed below, so the block is cleared to keep values of
    // an earlier element from being assembled.
    if (s == 0.0)
        for (std::int32_t i = 0; i < n; ++i) std::fill_n(matrix + 64 * i, n, 0.0f);
    element_nodes_(e, t, nodes);
    const double kappa = c1 - c2;
    const double m = element_mass(e, t);
    const bool linear = linear_type(t);
    double g = m * r, h = 0.0;
    if (linear)
        g *= coupling_constant(t);
    else
        h = coupling_constant(t) * g;
    // The extra lumped mass goes in and out with the couplings: an element taken out of the
    // system (kappa < 0) takes its extra mass with it instead of adding it once more.
    const double sign = kappa < 0.0 ? -1.0 : 1.0;
    // The closing loop multiplies the diagonal by s as well, and this division cancels that for s
    // of 1 or more. With type 1, m = 2, r = 1.5 and s = 4, extra is 0.25, the entry is 0.0625, and
    // after scaling it is 0.25, which is a quarter of the added mass 1.
    const double extra = sign * (r - 1.0) * m / std::max(s, 1.0);
    for (std::int32_t i = 0; i < n; ++i)
        matrix[65 * i] = static_cast<float>(sms_node_weight(t, i + 1) * extra);
    // Without coupling the diagonal is already final, since the divisor above was 1.
    if (s == 0.0) return;
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = i + 1; j < n; ++j) {
            // Linear types couple each pair equally. The higher types weight a pair by the sum of
            // its two node weights, so heavier nodes are coupled more strongly.
            const double c = linear ? kappa * g
                                    : kappa * h * (sms_node_weight(t, i + 1) + sms_node_weight(t, j + 1));
            matrix[64 * i + j] = matrix[64 * j + i] = static_cast<float>(c);
        }
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = 0; j < n; ++j) {
            float& v = matrix[64 * i + j];
            v = static_cast<float>(static_cast<double>(v) * s);
        }
}

// Adds one element matrix to the compressed rows, scaled by the current d. A coupling e adds e to
// both diagonals and subtracts e between them, so it cancels when both nodes accelerate alike and
// only the lumped mass resists common motion. With d = 1 and e = 0.5 in host storage, each
// diagonal gains 0.25 and the upper entry loses 0.5.
void sms_element_assemble(std::int32_t t, const std::int32_t* nodes, const float* matrix,
                          bool host, std::int32_t base) {
    const std::int32_t n = element_node_count(t);
    // Host rows hold the upper triangle only. Adding that triangle to its transpose counts the
    // diagonal twice, hence the half.
    const double c = host ? 0.5 : 1.0;
    const std::int32_t* reorder = ptr(ip_sms_reorder);
    const std::int32_t* row = ptr(ip_sms_row);
    const std::int32_t* col = ptr(ip_sms_col);
    float* val = ptr(ip_sms_val);
    const double* d = ptr(ip_sms_precon);
    const std::int32_t shift = 1 - base;
    const auto diag = [&](std::int32_t a) -> float* {
        // The diagonal is the first entry of its row. An empty row yields null, and the addition
        // is then skipped.
        const std::int64_t k = row[a - 1] + shift;
        return k < row[a] + shift ? val + (k - 1) : nullptr;
    };
    const auto diag_add = [&](std::int32_t a, double x) {
        if (float* v = diag(a)) add_to(*v, c * d[a - 1] * d[a - 1] * x);
    };
    const Ties ties;
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t ki = nodes[i];
        if (ki <= 0) continue;
        // reorder interleaves two maps: offset 2k - 2 gives the row of node k, and offset 2p - 1
        // gives the node at row p.
        const std::int32_t a = reorder[2 * ki - 2];
        const bool tied = ties.tied(ki);
        // The matrix is symmetric, so starting at i handles each pair once, with j == i standing
        // for the lumped term.
        for (std::int32_t j = i; j < n; ++j) {
            const std::int32_t kj = nodes[j];
            if (kj <= 0) continue;
            const std::int32_t b = reorder[2 * kj - 2];
            if (a == b) {
                // Two local nodes on one node couple nothing: (u_P - u_P) = 0.
                if (j != i) continue;
                const double eii = matrix[65 * i];
                if (!tied) {
                    diag_add(a, eii);
                    continue;
                }
                // A tied node's lumped mass goes to its masters instead of its own row, split by
                // the third real of each tie entry.
                for (std::int32_t en = ties.jcon1[2 * ki - 2]; en < ties.jcon1[2 * ki]; ++en) {
                    const std::int32_t m = reorder[2 * ties.jcon2[en - 1] - 2];
                    diag_add(m, ties.scon2[3 * std::int64_t{en - 1} + 2] * eii);
                }
                continue;
            }
            if (tied) continue;
            const double e = matrix[64 * j + i];
            // Host storage keeps a pair only in the row of its lower index, so the indices are
            // ordered before the search.
            const std::int32_t lo = std::min(a, b), hi = std::max(a, b);
            diag_add(lo, e);
            diag_add(hi, e);
            const double off = d[lo - 1] * d[hi - 1] * e;
            if (const std::int64_t k = find_entry(row, col, lo, hi, base); k > 0)
                add_to(val[k - 1], -off);
            // Full storage holds the pair in both rows, and the mirrored entry must change by the
            // same amount to keep the matrix symmetric.
            if (!host)
                if (const std::int64_t k = find_entry(row, col, hi, lo, base); k > 0)
                    add_to(val[k - 1], -off);
        }
    }
}

// Writes both directions of the numbering. The breadth-first form grows outwards from node 1
// through shared elements, so nodes near each other tend to get near numbers. The identity form
// never touches inc, which is why the build may pass an empty one.
void sms_dof_numbering(const SmsIncidence& inc, std::int32_t n, bool breadth_first,
                       std::span<std::int32_t> reorder) {
    if (!breadth_first) {
        for (std::int32_t k = 1; k <= n; ++k) reorder[2 * k - 2] = reorder[2 * k - 1] = k;
        return;
    }
    // A zero in a node's first slot means it has no number yet; the search below relies on this.
    std::fill(reorder.begin(), reorder.begin() + 2 * std::int64_t{n}, 0);
    if (n <= 0) return;
    // One flag per solid element, found by the offset of its type plus its number within the type.
    std::vector<char> marked(static_cast<std::size_t>(inc.element_offset[9]), 0);
    std::vector<std::int32_t> front, next;
    std::int32_t placed = 0, lowest = 1;
    const auto place = [&](std::int32_t k) {
        reorder[2 * k - 2] = ++placed;
        reorder[2 * placed - 1] = k;
    };
    place(1);
    front.push_back(1);
    std::int32_t nodes[kMaxElementNodes];
    while (placed < n) {
        next.clear();
        for (const std::int32_t k : front) {
            for (std::int32_t j = inc.ccon1[k - 1]; j < inc.ccon1[k]; ++j) {
                const std::int32_t e = inc.ccon2[2 * j - 2], t = inc.ccon2[2 * j - 1];
                if (!is_solid_type(t)) continue;
                char& mark = marked[static_cast<std::size_t>(inc.element_offset[t - 1] + e - 1)];
                if (mark) continue;
                // The first visit numbers all valid nodes of the element, so later visits through
                // its other nodes would add nothing.
                mark = 1;
                inc.element_nodes(e, t, nodes);
                const std::int32_t corners = element_corner_count(t);
                for (std::int32_t i = 0; i < element_node_count(t); ++i) {
                    const std::int32_t q = nodes[i];
                    if (q <= 0 || reorder[2 * q - 2] != 0) continue;
                    place(q);
                    // Only corner nodes carry the front onwards; the other nodes receive a number
                    // but are not expanded.
                    if (i < corners) next.push_back(q);
                }
            }
        }
        if (placed >= n) break;
        // An empty front with nodes left over means a separate body or a loose node, so the search
        // restarts at the lowest unnumbered node. lowest only moves up, because a placed node
        // never loses its number.
        if (next.empty()) {
            while (reorder[2 * lowest - 2] != 0) ++lowest;
            place(lowest);
            next.push_back(lowest);
        }
        front.swap(next);
    }
}

// Turns starts and columns from base 1 to base 0, so starts {1, 3, 4} become {0, 2, 3}. The row
// span must hold the closing start as well, since its size less 1 is the row count.
void sms_matrix_zero_base(std::span<std::int32_t> row, std::span<std::int32_t> col) {
    const std::size_t n = row.size() - 1;
    // Columns go first because this loop needs the starts still in base 1.
    for (std::size_t k = 0; k < n; ++k)
        for (std::int32_t j = row[k]; j < row[k + 1]; ++j) --col[static_cast<std::size_t>(j - 1)];
    for (std::int32_t& r : row) --r;
}

namespace {

// Pattern of the host storage: each row's diagonal, then its couplings with higher nodes that
// share a solid element. Pass 1 counts (row[k] = last slot of row k), pass 2 writes.
void pattern_pass(std::int32_t pass, std::vector<std::int32_t>& mark) {
    // Worked example for three nodes with 2, 1 and 0 higher neighbours: the starts come in as 1,
    // 1, 1, 1, counting gives 3, 2, 1, 1, and summing gives 3, 5, 6, 7. Pass 2 fills row 1 from
    // slot 3 down to 2, leaving its start at 1 for the diagonal.
    const std::int32_t n = node_total;
    std::fill(mark.begin(), mark.end(), 0);
    std::int32_t nodes[kMaxElementNodes];
    // Node numbers are used directly as rows, which agrees with the identity numbering chosen by
    // the build.
    for (std::int32_t a = 1; a <= n; ++a) {
        mark[static_cast<std::size_t>(a - 1)] = a;
        const std::int32_t first = at(ip_node_ccon1, a), end = at(ip_node_ccon1, a + 1);
        for (std::int32_t j = first; j < end; ++j) {
            const std::int32_t e = at(ip_node_ccon2, 2 * std::int64_t{j} - 1);
            const std::int32_t t = at(ip_node_ccon2, 2 * std::int64_t{j});
            if (!is_solid_type(t)) continue;
            element_nodes_(e, t, nodes);
            for (std::int32_t i = 0; i < element_node_count(t); ++i) {
                const std::int32_t b = nodes[i];
                // mark holds the last row that took node b, so a neighbour shared by several
                // elements enters the row once, without clearing mark between rows.
                if (b <= a || mark[static_cast<std::size_t>(b - 1)] == a) continue;
                mark[static_cast<std::size_t>(b - 1)] = a;
                if (pass == 1) {
                    ++at(ip_sms_row, a);
                } else {
                    const std::int32_t slot = at(ip_sms_row, a)--;
                    at(ip_sms_col, slot) = b;
                }
            }
        }
    }
    if (pass == 1) {
        for (std::int64_t k = 2; k <= n + 1; ++k) at(ip_sms_row, k) += at(ip_sms_row, k - 1);
        sms_entry_end = at(ip_sms_row, n + 1);
    } else {
        // Pass 2 has moved each start down to the row's first slot, which is left for the
        // diagonal.
        for (std::int32_t a = 1; a <= n; ++a) at(ip_sms_col, at(ip_sms_row, a)) = a;
    }
}

// Nodes with a prescribed motion: bit 1 a translation, bit 2 a rotation, bit 4 one given in a
// local coordinate system.
std::vector<std::int32_t> prescribed_kinds() {
    const std::int32_t n = node_total;
    std::vector<std::int32_t> kind(static_cast<std::size_t>(n), 0);
    constexpr std::int32_t kWords = 10;
    if (room(ip_node_ptr_pre) < 6 * (std::int64_t{n} + 1)) return kind;
    // Each direction has its own unbroken run of records over all nodes, from its start at node 1
    // to its closing value after node n.
    for (std::int32_t dof = 1; dof <= 6; ++dof) {
        const std::int32_t first = at(ip_node_ptr_pre, dof);
        const std::int32_t end = at(ip_node_ptr_pre, 6 * std::int64_t{n} + dof);
        if (room(ip_node_ipresc) < kWords * std::int64_t{end - 1}) continue;
        for (std::int32_t r = first; r < end; ++r) {
            const std::int32_t* ir = ptr(ip_node_ipresc) + kWords * std::int64_t{r - 1};
            const std::int32_t node = ir[4];
            if (node < 1 || node > n) continue;
            std::int32_t& k = kind[static_cast<std::size_t>(node - 1)];
            k |= dof <= 3 ? 1 : 2;
            if (ir[3] != 0) k |= 4;
        }
    }
    return kind;
}

} // namespace

// Does nothing unless mode 1 is set and the node-to-element lists are present. Resizes are given
// as the needed length less the current one, so the lengths also come out right on a repeated
// call.
void sms_system_build() {
    const std::int32_t n = node_total;
    if (sms_mode != 1 || n <= 0 || room(ip_node_ccon1) < std::int64_t{n} + 1) return;
    db_resize(ip_sms_reorder, 0, 2 * std::int64_t{n} - room(ip_sms_reorder));
    db_resize(ip_sms_row, 0, std::int64_t{n} + 1 - room(ip_sms_row));
    {
        std::span<std::int32_t> reorder(ptr(ip_sms_reorder), 2 * static_cast<std::size_t>(n));
        sms_dof_numbering(SmsIncidence{}, n, false, reorder);
    }
    std::vector<std::int32_t> mark(static_cast<std::size_t>(n), 0);
    // The 1 in each row counts its diagonal; the one in the last slot makes the sum end one past
    // the last entry.
    std::fill(ptr(ip_sms_row), ptr(ip_sms_row) + n + 1, 1);
    pattern_pass(1, mark);
    db_resize(ip_sms_col, 0, sms_entry_end - room(ip_sms_col));
    db_resize(ip_sms_bc, 0, 3 * std::int64_t{n} - room(ip_sms_bc));
    db_resize(ip_sms_val, 0, sms_entry_end - room(ip_sms_val));
    db_resize(ip_sms_precon, 0, std::int64_t{n} - room(ip_sms_precon));
    pattern_pass(2, mark);
    // Every direction free until a prescribed motion says otherwise (the prescribed-motion step
    // rewrites the flags only in models that have such motions).
    std::fill(ptr(ip_sms_bc), ptr(ip_sms_bc) + 3 * std::int64_t{n}, 1);

    constexpr double c = 0.5; // the host storage keeps half the diagonal
    {
        double* d = ptr(ip_sms_precon);
        // Unit factors let the elements go in as plain masses; the real scaling is known only once
        // the diagonal is complete.
        std::fill(d, d + n, 1.0);
        for (std::int32_t k = 1; k <= n; ++k)
            at(ip_sms_val, at(ip_sms_row, k)) = static_cast<float>(c * at(ip_node_mass, k));
    }

    // Element contributions.
    float matrix[64 * 64];
    std::int32_t nodes[kMaxElementNodes];
    for (std::int32_t t = 1; t <= 9; ++t) {
        const std::int32_t count = element_count(t);
        const SolidFamilyArrays& fa = solid_family(t);
        if (count <= 0 || room(fa.sms) < 3 * std::int64_t{count}) continue;
        for (std::int32_t e = 1; e <= count; ++e) {
            const std::int32_t p = at(fa.pid, e);
            double s = part_real(p, PartReal::sms_factor);
            // A zero factor leaves the element out altogether, including its lumped factor.
            if (s == 0.0) continue;
            double r = part_real(p, PartReal::sms_lumped_factor);
            const double target = part_real(p, PartReal::sms_target_step);
            // With a target step, s is cut to what this element needs, and never raised: the step
            // grows with the square root of mass, so a computed step of 1 and a target of 2 need a
            // factor of 4 even if 100 was given.
            if (target != 0.0) {
                const double* st = ptr(fa.stiffness) + 6 * std::int64_t{e - 1};
                const double g = st[0], k = st[1], w = st[2], v = st[3];
                const double h = at(fa.esize, e);
                // 0.2 k / g is held between 1 and 2, so k / g = 7.5 gives 1.5. The step below is
                // element size over the resulting compression wave speed.
                const double f = std::min(std::max(0.2 * k / g, 1.0), 2.0);
                double dt = h * std::sqrt(element_density(e, t) / (f * k + 1.333333 * g));
                const double q = h != 0.0 ? w / h : 0.0;
                if (q != 0.0) {
                    const double xi = (1.0 - v) * q;
                    // The damping term shortens the step: xi = 0.75 gives 1.25 - 0.75, half the
                    // undamped value.
                    dt *= std::sqrt(1.0 + xi * xi) - xi;
                }
                // A step that cannot be computed leaves the factor as given.
                if (dt > 0.0 && std::isfinite(dt)) s = std::min(s, (target / dt) * (target / dt));
            }
            const std::int64_t j = 3 * std::int64_t{e - 1};
            at(fa.sms, j + 1) = static_cast<float>(s);
            at(fa.sms, j + 2) = static_cast<float>(s);
            // Stored before the matrix routine raises r to at least 1, so this slot keeps the
            // factor as given.
            at(fa.sms, j + 3) = static_cast<float>(r);
            sms_element_matrix(e, t, s, r, 1.0, 0.0, nodes, matrix);
            sms_element_assemble(t, nodes, matrix, true, 1);
            at(fa.mscale, 2 * std::int64_t{e} - 1) = 1.0;
            at(fa.mscale, 2 * std::int64_t{e}) = 1.0;
        }
    }

    // Ties: the masters carry the tied nodes' mass, from the last tie level to the first.
    const Ties ties;
    std::vector<char> tied(static_cast<std::size_t>(n), 0);
    const std::int32_t levels = order_constraint_levels();
    if (ties.merge && levels > 0 && room(ip_jcon_ptr_node) > levels) {
        for (std::int32_t g = levels; g >= 1; --g)
            for (std::int32_t j = at(ip_jcon_ptr_node, g); j < at(ip_jcon_ptr_node, g + 1); ++j)
                tied[static_cast<std::size_t>(at(ip_jcon_node, j) - 1)] = 1;
        // Going down the levels lets a master that is itself tied at a lower level collect its
        // share before passing its own mass on. The values are halved diagonals on both sides, so
        // no further factor is needed.
        for (std::int32_t g = levels; g >= 1; --g)
            for (std::int32_t j = at(ip_jcon_ptr_node, g); j < at(ip_jcon_ptr_node, g + 1); ++j) {
                const std::int32_t k = at(ip_jcon_node, j);
                const double v = at(ip_sms_val, at(ip_sms_row, k));
                for (std::int32_t en = ties.jcon1[2 * k - 2]; en < ties.jcon1[2 * k]; ++en) {
                    const std::int32_t m = ties.jcon2[en - 1];
                    add_to(at(ip_sms_val, at(ip_sms_row, m)),
                           ties.scon2[3 * std::int64_t{en - 1} + 2] * v);
                }
            }
    }

    // Couplings that would carry a constraint from one node to another are dropped.
    const std::vector<std::int32_t> kind = prescribed_kinds();
    for (std::int32_t a = 1; a <= n; ++a)
        for (std::int32_t k = at(ip_sms_row, a) + 1; k < at(ip_sms_row, a + 1); ++k) {
            const std::int32_t b = at(ip_sms_col, k);
            const std::int32_t ka = kind[static_cast<std::size_t>(a - 1)];
            const std::int32_t kb = kind[static_cast<std::size_t>(b - 1)];
            // Kinds 1 and 1 combine to 1 and the coupling stays; 1 and 2 combine to 3 and it goes,
            // as does any pair with a local-system motion. Only the off-diagonal entry is zeroed,
            // while the diagonals keep what it added.
            const bool drop = tied[static_cast<std::size_t>(a - 1)] ||
                              tied[static_cast<std::size_t>(b - 1)] || ((ka | kb) & 4) != 0 ||
                              ((ka | kb) & 3) == 3;
            if (drop) at(ip_sms_val, k) = 0.0f;
        }

    // Symmetric scaling by the diagonal: D M D has unit diagonal.
    for (std::int32_t k = 1; k <= n; ++k) {
        const double m = at(ip_sms_val, at(ip_sms_row, k)) / c;
        // A massless node keeps factor 1, which avoids dividing by zero.
        if (m != 0.0) at(ip_sms_precon, k) = 1.0 / std::sqrt(m);
    }
    for (std::int32_t a = 1; a <= n; ++a)
        for (std::int32_t k = at(ip_sms_row, a); k < at(ip_sms_row, a + 1); ++k) {
            float& v = at(ip_sms_val, k);
            v = static_cast<float>(static_cast<double>(v) * at(ip_sms_precon, a) *
                                   at(ip_sms_precon, at(ip_sms_col, k)));
        }

    // Exact zeros are dropped (a NaN stays: it shows in the results instead of vanishing).
    std::int64_t kept = 0;
    // start remembers the old beginning of the row, because the row array is overwritten during
    // compaction. kept never passes k, so copying in place cannot destroy an entry not yet read.
    std::int32_t start = 1;
    for (std::int32_t a = 1; a <= n; ++a) {
        const std::int32_t end = at(ip_sms_row, a + 1);
        at(ip_sms_row, a) = static_cast<std::int32_t>(kept + 1);
        for (std::int32_t k = start; k < end; ++k) {
            if (at(ip_sms_val, k) == 0.0f) continue;
            ++kept;
            at(ip_sms_val, kept) = at(ip_sms_val, k);
            at(ip_sms_col, kept) = at(ip_sms_col, k);
        }
        start = end;
    }
    at(ip_sms_row, n + 1) = static_cast<std::int32_t>(kept + 1);
    sms_entry_end = kept + 1;
}

} // namespace tervane
