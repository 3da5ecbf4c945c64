// The fragment flood over the solid elements.
#include "fracture/fragment_analysis.hpp"
#include "fracture/split_setup.hpp"

#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "elements/erosion.hpp"
#include "fracture/erosion_handoffs.hpp"
#include "model/element_accessors.hpp"
#include "model/element_connectivity.hpp"
#include "model/element_types.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"
#include "model/run_settings.hpp"
#include "model/user_exports.hpp"
#include "particles/fragment_shape.hpp"

#include <algorithm>
#include <cassert>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kShell = 100;
constexpr std::int32_t kLocalPosition = 6;

// State of one flood, built afresh for each call of fragment_analysis. The flags are a view of the
// caller's array and are read until the last seed is spent, so fragment numbers gather in mark and
// are copied out afterwards.
struct Flood {
    std::span<const std::int32_t> flags;
    std::int32_t mode;
    std::vector<std::int32_t> mark; // per node: 0 unmarked, -f reached, f member
    // Stops an element from being taken again when the flood meets it from another of its nodes.
    std::vector<char> seen;         // per user element id
    bool split = false;
    // Results mode: the user ids of the elements taken, in flood order, and per fragment
    // (from 1) its element count.
    std::vector<std::int32_t> elements;
    // Slot 0 is a filler so that counts[f] belongs to fragment f; each seed appends one slot.
    std::vector<std::int32_t> counts;

    std::int32_t row_word(std::int32_t r, std::int32_t w) const {
        return at(ip_split_list, std::int64_t{split_copy::kWords} * (r - 1) + w);
    }
    // Two words per node, the row first and the group second: node 3 has its row in word 5 and its
    // group in word 6.
    std::int32_t node_row(std::int32_t n) const {
        return at(ip_split_n2g, 2 * std::int64_t{n} - 1);
    }
    std::int32_t node_group(std::int32_t n) const { return at(ip_split_n2g, 2 * std::int64_t{n}); }

    // Leaves the element's node list in nodes as a by-product, which expand then uses. In
    // node-numbering mode one node flagged 1 keeps the whole element out; in results mode node
    // flags are not looked at here, so a flagged node can still be reached through an element.
    bool takes_part(std::int32_t e, std::int32_t t, std::int32_t* nodes) const {
        if (t < 1 || t > 9 || element_fail(e, t) != 0) return false;
        element_nodes_(e, t, nodes);
        if (mode == kFragmentNodeNumbering)
            for (std::int32_t k = 0; k < element_node_count(t); ++k)
                if (nodes[k] >= 1 && flags[static_cast<std::size_t>(nodes[k] - 1)] == 1)
                    return false;
        return true;
    }

    // The node must be unflagged and belong to some element, the first of which is not of type
    // kShell. Failure is not looked at, so a node whose solids have all failed still starts a
    // fragment, one with no elements counted.
    bool may_seed(std::int32_t n) const {
        if (flags[static_cast<std::size_t>(n - 1)] != 0) return false;
        std::int64_t first = 0, end = 0;
        node_incidence_range(n, first, end);
        if (end <= first) return false;
        std::int32_t e = 0, t = 0;
        node_incidence_entry(first, e, t);
        return t != kShell;
    }

    bool split_seed(std::int32_t n) const {
        const std::int32_t r = node_row(n);
        return flags[static_cast<std::size_t>(n - 1)] == 0 && r > 0 &&
               row_word(r, kLocalPosition) != 0;
    }

    // Searches from node 1 at each call and relies on mark to pass over what earlier floods
    // reached. Split nodes come before ordinary ones, which affects the fragment numbers. 0 means
    // no seed is left.
    std::int32_t next_seed() const {
        if (split)
            for (std::int32_t n = 1; n <= node_total; ++n)
                if (mark[static_cast<std::size_t>(n - 1)] == 0 && split_seed(n)) return n;
        for (std::int32_t n = 1; n <= node_total; ++n)
            if (mark[static_cast<std::size_t>(n - 1)] == 0 && may_seed(n)) return n;
        return 0;
    }

    // Fragment 1 starts at the first usable row in split-list order, later ones in node order. The
    // rows are not checked against mark, so this has to run before anything is marked.
    std::int32_t first_seed() const {
        if (split)
            for (std::int32_t r = 1; r <= split_group_count; ++r) {
                const std::int32_t n = row_word(r, split_copy::kNode);
                if (n >= 1 && n <= node_total && split_seed(n)) return n;
            }
        return next_seed();
    }

    // Expands node j of fragment f; true when it reached a node not reached before.
    bool expand(std::int32_t j, std::int32_t f) {
        // Takes the live solids around j and marks their free nodes, then crosses to the other
        // copies in j's split group. The marks are -f rather than f so that new nodes wait for the
        // next front.
        bool grew = false;
        std::int32_t nodes[64];
        std::int64_t first = 0, end = 0;
        node_incidence_range(j, first, end);
        for (std::int64_t i = first; i < end; ++i) {
            std::int32_t e = 0, t = 0;
            node_incidence_entry(i, e, t);
            if (!takes_part(e, t, nodes)) continue;
            const std::int32_t id = element_i2u_(e, t);
            if (id >= 0) {
                // User ids can be higher than any met so far; new places start at 0, not yet
                // taken.
                if (static_cast<std::size_t>(id) >= seen.size())
                    seen.resize(static_cast<std::size_t>(id) + 1, 0);
                if (seen[static_cast<std::size_t>(id)] != 0) continue;
                seen[static_cast<std::size_t>(id)] = 1;
            }
            if (mode == kFragmentResults) {
                elements.push_back(id);
                ++counts[static_cast<std::size_t>(f)];
            }
            for (std::int32_t k = 0; k < element_node_count(t); ++k) {
                const std::int32_t m = nodes[k];
                // A node that has a mark keeps it, so it ends in one fragment at most. For
                // fragment 3 a free corner node gets -3, a higher-order node 3 at once.
                if (m < 1 || m > node_total || mark[static_cast<std::size_t>(m - 1)] != 0) continue;
                // Higher-order nodes join without being expanded.
                mark[static_cast<std::size_t>(m - 1)] = k < element_corner_count(t) ? -f : f;
                grew = grew || k < element_corner_count(t);
            }
        }
        if (!split) return grew;
        // Copies of one base node are linked here without needing a shared element, as long as
        // both rows name the same piece.
        const std::int32_t g = node_group(j), own = node_row(j);
        if (g <= 0 || own <= 0) return grew;
        const std::int32_t piece = row_word(own, split_copy::kPiece);
        // The rows of group g end just before the start of group g + 1, so the pointer table needs
        // one entry past the last group.
        for (std::int32_t r = at(ip_split_ptr, g); r < at(ip_split_ptr, g + 1); ++r) {
            const std::int32_t m = row_word(r, split_copy::kNode);
            if (m < 1 || m > node_total || m == j) continue;
            if (flags[static_cast<std::size_t>(m - 1)] != 0 || node_row(m) <= 0) continue;
            if (row_word(r, split_copy::kPiece) != piece) continue;
            if (mark[static_cast<std::size_t>(m - 1)] != 0) continue;
            mark[static_cast<std::size_t>(m - 1)] = -f;
            grew = true;
        }
        return grew;
    }
};

} // namespace

namespace {

// Mass, centre, velocity, spin and shape of every fragment from the node marks.
void fragment_properties(const std::vector<std::int32_t>& mark, std::int32_t count) {
    // Works in passes that build on each other: sums, averages, inertia, spin, volume, shape. A
    // positive mark is used as an index, so none may exceed count.
    const auto fn = static_cast<std::size_t>(count);
    float* mass = ptr(ip_frag_mass);
    float* cog = ptr(ip_frag_cog);
    float* velo = ptr(ip_frag_velo);
    float* spin = ptr(ip_frag_spin);
    // The arrays still hold the previous analysis, and the loops below add to them.
    std::fill(mass, mass + fn, 0.0f);
    std::fill(cog, cog + 3 * fn, 0.0f);
    std::fill(velo, velo + 3 * fn, 0.0f);
    std::fill(spin, spin + 3 * fn, 0.0f);
    const double* x = ptr(ip_node_coord);
    const double* v = ptr(ip_node_velo);
    const double* m = ptr(ip_node_mass);
    std::vector<std::int32_t> members(fn, 0);
    std::vector<double> mean(3 * fn, 0.0);
    for (std::int32_t n = 1; n <= node_total; ++n) {
        const std::int32_t f = mark[static_cast<std::size_t>(n - 1)];
        if (f <= 0) continue;
        const std::size_t k = static_cast<std::size_t>(f - 1), j = 3 * std::size_t(n - 1);
        const double mn = m[n - 1];
        mass[k] += static_cast<float>(mn);
        ++members[k];
        for (int c = 0; c < 3; ++c) {
            cog[3 * k + c] += static_cast<float>(mn * x[j + c]);
            velo[3 * k + c] += static_cast<float>(mn * v[j + c]);
            mean[3 * k + c] += x[j + c];
        }
    }
    for (std::size_t k = 0; k < fn; ++k) {
        if (mass[k] > 0.0f) {
            for (int c = 0; c < 3; ++c) {
                cog[3 * k + c] /= mass[k];
                velo[3 * k + c] /= mass[k];
            }
        } else {
            // Nodes without mass: the mean position, at rest, rather than 0 / 0.
            for (int c = 0; c < 3; ++c) {
                cog[3 * k + c] =
                    members[k] > 0 ? static_cast<float>(mean[3 * k + c] / members[k]) : 0.0f;
                velo[3 * k + c] = 0.0f;
            }
        }
    }
    // Inertia about the centre, then the spin of a rigid body with the same angular momentum.
    std::vector<double> inertia(9 * fn, 0.0), inverse(9 * fn, 0.0);
    // Reads cog and velo as finished averages, so it may be used only after the divisions above.
    auto offset = [&](std::int32_t n, std::size_t k, double* d, double* u) {
        const std::size_t j = 3 * std::size_t(n - 1);
        for (int c = 0; c < 3; ++c) {
            d[c] = x[j + c] - cog[3 * k + c];
            u[c] = v[j + c] - velo[3 * k + c];
        }
    };
    for (std::int32_t n = 1; n <= node_total; ++n) {
        const std::int32_t f = mark[static_cast<std::size_t>(n - 1)];
        if (f <= 0) continue;
        const std::size_t k = static_cast<std::size_t>(f - 1);
        double d[3], u[3];
        offset(n, k, d, u);
        const double mn = m[n - 1];
        // Stored by columns, with I[3], I[7] and I[6] as the xy, yz and zx terms. A node of mass 2
        // at offset (1, 2, 3) adds 2 * (4 + 9) = 26 to I[0] and -4 to I[3].
        double* I = &inertia[9 * k];
        I[0] += mn * (d[1] * d[1] + d[2] * d[2]);
        I[4] += mn * (d[0] * d[0] + d[2] * d[2]);
        I[8] += mn * (d[0] * d[0] + d[1] * d[1]);
        I[3] -= mn * d[0] * d[1];
        I[7] -= mn * d[1] * d[2];
        I[6] -= mn * d[2] * d[0];
    }
    for (std::size_t k = 0; k < fn; ++k) {
        double* I = &inertia[9 * k];
        I[1] = I[3];
        I[5] = I[7];
        I[2] = I[6];
        double det = 0.0;
        mat3_inverse(I, &inverse[9 * k], det);
    }
    std::vector<double> omega(3 * fn, 0.0);
    for (std::int32_t n = 1; n <= node_total; ++n) {
        const std::int32_t f = mark[static_cast<std::size_t>(n - 1)];
        if (f <= 0) continue;
        const std::size_t k = static_cast<std::size_t>(f - 1);
        double d[3], u[3], l[3];
        offset(n, k, d, u);
        // The inverse inertia is applied to each node's angular momentum and the results are
        // summed, which by linearity equals applying it to the total.
        vec_cross(d, u, l);
        const double mn = m[n - 1];
        const double* J = &inverse[9 * k];
        for (int r = 0; r < 3; ++r)
            omega[3 * k + r] += mn * (J[r] * l[0] + J[r + 3] * l[1] + J[r + 6] * l[2]);
    }
    for (std::size_t k = 0; k < 3 * fn; ++k)
        spin[k] = static_cast<float>(omega[k]);
    // Volumes: every solid whose first node is in a fragment, failed ones included.
    std::vector<double> volume(fn, 0.0);
    for (std::int32_t t = 1; t <= 9; ++t)
        for (std::int32_t e = 1; e <= element_count(t); ++e) {
            std::int32_t nodes[64];
            element_nodes_(e, t, nodes);
            // The first node alone decides the fragment, so an element's volume is counted once at
            // most, however its other nodes are marked.
            if (nodes[0] < 1 || nodes[0] > node_total) continue;
            const std::int32_t f = mark[static_cast<std::size_t>(nodes[0] - 1)];
            if (f > 0) volume[static_cast<std::size_t>(f - 1)] += element_volume(e, t);
        }
    float* shape = ptr(ip_frag_shape);
    for (std::size_t k = 0; k < fn; ++k)
        sph_fragments_to_components(static_cast<std::int32_t>(k + 1), &cog[3 * k], &velo[3 * k],
                                    &spin[3 * k], mass[k], volume[k], &inertia[9 * k], 0,
                                    &shape[9 * k]);
}

// The clean-up commands whose time has come: every solid of the command's part in a fragment
// below the mass and kinetic-energy limits is eroded, once.
void fragment_cleanup(const std::vector<std::int32_t>& mark) {
    // Uses the masses and velocities that fragment_properties has just written, so it has to run
    // after it.
    const double time = time_data[kCurrentTime];
    bool any = false;
    for (std::int32_t c = 1; c <= fragment_cleanup_count; ++c) {
        double* r = &at(ip_frag_rclean, 10 * std::int64_t{c - 1} + 1);
        if (!(time >= r[0])) continue;
        // Set before the elements are looked at, so the command is used up even when nothing meets
        // its limits.
        r[0] = 1.0e20;
        const std::int32_t part = at(ip_frag_iclean, 10 * std::int64_t{c - 1} + 1);
        const double min_mass = r[1], min_energy = r[2];
        for (std::int32_t t = 1; t <= 9; ++t)
            for (std::int32_t e = 1; e <= element_count(t); ++e) {
                if (element_part(e, t) != part) continue;
                std::int32_t nodes[64];
                element_nodes_(e, t, nodes);
                if (nodes[0] < 1 || nodes[0] > node_total) continue;
                const std::int32_t f = mark[static_cast<std::size_t>(nodes[0] - 1)];
                if (f <= 0) continue;
                const auto k = static_cast<std::int64_t>(f);
                const double m = at(ip_frag_mass, k);
                // The velocity of fragment k is in words 3k - 2 to 3k: 4 to 6 for fragment 2.
                const float* u = &at(ip_frag_velo, 3 * k - 2);
                const double energy =
                    0.5 * m * (double{u[0]} * u[0] + double{u[1]} * u[1] + double{u[2]} * u[2]);
                // A limit of 0 switches its test off; otherwise the value must be strictly below
                // it, and both tests must pass. With limits 0 and 5, a fragment of mass 0.5 at
                // speed 4 has energy 0.5 * 0.5 * 16 = 4, so its elements go. Spin is not part of
                // this energy.
                if ((min_mass == 0.0 || min_mass > m) &&
                    (min_energy == 0.0 || min_energy > energy)) {
                    std::int32_t code = kErodeDeactivation;
                    element_erode(e, t, code);
                    any = true;
                }
            }
    }
    if (any) erosion_commit();
}

} // namespace

std::int32_t fragment_cleanup_count = 0;

// Seeds and floods until no seed is left, f counting the seeds. In results mode the marks then
// feed fragment_properties and fragment_cleanup, in that order.
std::int32_t fragment_analysis(std::int32_t mode, std::span<std::int32_t> node_flags) {
    assert(mode == kFragmentNodeNumbering || mode == kFragmentResults);
    assert(node_flags.size() >= static_cast<std::size_t>(node_total));
    Flood fl{node_flags, mode,  std::vector<std::int32_t>(static_cast<std::size_t>(node_total), 0),
             {},         false, {},
             {0}};
    // Both split tables must be present before the flood reads them; otherwise copies of a node
    // count as unrelated nodes.
    fl.split = split_group_count > 0 && room(ip_split_n2g) >= 2 * std::int64_t{node_total} &&
               room(ip_split_ptr) > 0;
    // The node-to-element table needs more than node_total entries. Without it node-numbering mode
    // writes 0 for each node, so the caller does not take its own flags for fragment numbers.
    if (room(ip_node_ccon1) <= node_total) {
        if (mode == kFragmentNodeNumbering)
            std::fill(node_flags.begin(), node_flags.begin() + node_total, 0);
        return 0;
    }
    std::int32_t f = 0;
    std::vector<std::int32_t> front;
    for (std::int32_t seed = fl.first_seed(); seed != 0; seed = fl.next_seed()) {
        ++f;
        fl.counts.push_back(0);
        fl.mark[static_cast<std::size_t>(seed - 1)] = f;
        front.assign(1, seed);
        while (!front.empty()) {
            bool grew = false;
            // expand stands to the left of ||, so it runs for each front node even once grew is
            // true; the other way round, the rest of the front would be skipped.
            for (const std::int32_t j : front)
                grew = fl.expand(j, f) || grew;
            front.clear();
            if (!grew) break;
            // Turning -f into f here lets a node enter the front once, and the scan puts the next
            // front in ascending node order.
            for (std::int32_t n = 1; n <= node_total; ++n)
                if (fl.mark[static_cast<std::size_t>(n - 1)] == -f) {
                    fl.mark[static_cast<std::size_t>(n - 1)] = f;
                    front.push_back(n);
                }
        }
    }
    if (mode == kFragmentNodeNumbering) {
        std::copy(fl.mark.begin(), fl.mark.end(), node_flags.begin());
        return f;
    }
    // There are never more fragments than elements, for which the arrays are sized; a mesh of
    // bare nodes could still seed more, and those are left out.
    f = static_cast<std::int32_t>(std::min<std::int64_t>(f, room(ip_frag_num)));
    for (std::int32_t k = 1; k <= f; ++k)
        at(ip_frag_num, k) = fl.counts[static_cast<std::size_t>(k)];
    const std::int64_t listed =
        std::min<std::int64_t>(static_cast<std::int64_t>(fl.elements.size()), room(ip_frag_list));
    std::copy_n(fl.elements.begin(), listed, ptr(ip_frag_list));
    // Fragments beyond the cut have no slot in the ip_frag_ arrays; clearing their marks keeps the
    // routines below from indexing past the end.
    for (auto& m : fl.mark)
        if (m > f) m = 0;
    fragment_count = f;
    if (f > 0) fragment_properties(fl.mark, f);
    fragment_cleanup(fl.mark);
    return f;
}

void fragments_update(bool output_cycle) {
    fragment_count = 0;
    if ((run_settings.fragment_output_flags & 1) == 0 || !output_cycle) return;
    // Without these arrays there is no analysis and the count stays 0. The second test also meets
    // the size that fragment_analysis asserts.
    if (room(ip_frag_num) == 0 || room(ip_node_free) < node_total) return;
    fragment_analysis(kFragmentResults, std::span<std::int32_t>(ptr(ip_node_free), node_total));
}

} // namespace tervane
