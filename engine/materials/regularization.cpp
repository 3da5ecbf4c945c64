/*
 * Turns the strain regularisation commands into per-element group numbers, gathers strain and
 * crack damage extremes for the grouped elements, and builds a node-to-integration-point table for
 * elements whose material opens cracks. Setup sizes the pool arrays, stores the groups and raises
 * the switch; the extremes pass does nothing until then and reads those groups to pick its
 * elements. The crack table depends on neither: its caller runs it once to count, sizes the lists,
 * then runs it again to fill them. Families are numbered from 1, and pool words and elements are
 * addressed from 1 through at().
 */
#include "materials/regularization.hpp"

#include "core/pools.hpp"
#include "model/command_words.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/ip_state.hpp"
#include "model/model_counts.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

namespace tervane {

std::int32_t regularization_switch = 0;

namespace {

constexpr int kRegularize = 129;
// Commands are stored packed, 2 integers and 6 reals each, while the pool keeps 100 words per
// group, so the two sides need different strides.
constexpr std::int32_t kIntsPerCommand = 2;
constexpr std::int32_t kRealsPerCommand = 6;
constexpr std::int64_t kRecordWords = 100;
constexpr std::int64_t kExtremeWords = 5;
constexpr std::int32_t kQuadraticHex = 4;
constexpr std::int32_t kCubicHex = 6;

// Corner points over which the strain extremes are taken, and the corner nodes that get crack
// entries, per solid family 1..9.
constexpr std::array<std::int32_t, 9> kCornerPoints = {1, 8, 4, 8, 4, 8, 6, 6, 6};
// Differs from kCornerPoints only in family 1, where one integration point stands for four corner
// nodes.
constexpr std::array<std::int32_t, 9> kCornerNodes = {4, 8, 4, 8, 4, 8, 6, 6, 6};

// Material types whose elements get crack data.
constexpr std::array<std::int32_t, 1> kCrackTypes = {53};

NamedArray<Pool::i> group_array(std::int32_t t) {
    constexpr std::array<NamedArray<Pool::i>, 9> a = {ip_reg_tetl, ip_reg_hexl, ip_reg_tetq,
                                                      ip_reg_hexq, ip_reg_tetc, ip_reg_hexc,
                                                      ip_reg_pril, ip_reg_priq, ip_reg_pric};
    return a[static_cast<std::size_t>(t - 1)];
}

NamedArray<Pool::r> extremes_array(std::int32_t t) {
    constexpr std::array<NamedArray<Pool::r>, 9> a = {
        ip_reg_eps_tetl, ip_reg_eps_hexl, ip_reg_eps_tetq, ip_reg_eps_hexq, ip_reg_eps_tetc,
        ip_reg_eps_hexc, ip_reg_eps_pril, ip_reg_eps_priq, ip_reg_eps_pric};
    return a[static_cast<std::size_t>(t - 1)];
}

// Grows an array to at least n words and never shrinks it. db_resize takes the increase, not the
// new size: with room for 100 and 300 needed, it is asked for 200.
template <Pool P> void size_to(NamedArray<P> a, std::int64_t n) {
    if (room(a) < n) db_resize(a, 0, n - room(a));
}

bool opens_cracks(std::int32_t e, std::int32_t t) {
    const std::int32_t type = element_mat_type(e, t);
    return std::find(kCrackTypes.begin(), kCrackTypes.end(), type) != kCrackTypes.end();
}

} // namespace

void regularization_setup() {
    const std::int32_t commands = cmd::count(kRegularize);
    if (commands <= 0) return;
    size_to(ip_reg_idata, kRecordWords * commands);
    size_to(ip_reg_rdata, kRecordWords * commands);
    std::int32_t largest = 0;
    for (std::int32_t t = 1; t <= kSolidFamilyCount; ++t) {
        size_to(group_array(t), element_count(t));
        largest = std::max(largest, element_count(t));
    }
    for (std::int32_t t = 1; t <= kSolidFamilyCount; ++t)
        size_to(extremes_array(t), kExtremeWords * element_count(t));
    regularization_switch = 1;

    // One buffer, as long as the largest family, serves every command and family in turn.
    std::vector<std::int32_t> marks(static_cast<std::size_t>(largest), 0);
    for (std::int32_t i = 1; i <= commands; ++i) {
        // Offsets of the words before command i. For i = 3 the integers are words 5 and 6, the
        // reals words 13 to 18, and the group's record starts at word 201.
        const std::int64_t iw = std::int64_t{kIntsPerCommand} * (i - 1);
        const std::int64_t rw = std::int64_t{kRealsPerCommand} * (i - 1);
        for (std::int32_t w = 1; w <= kRealsPerCommand; ++w)
            at(ip_reg_rdata, kRecordWords * (i - 1) + w) = cmd::real_word(kRegularize, rw + w);
        const std::int32_t type = cmd::int_word(kRegularize, iw + 1);
        const std::int32_t id = cmd::int_word(kRegularize, iw + 2);
        for (std::int32_t t = 1; t <= kSolidFamilyCount; ++t) {
            const std::int32_t n = element_count(t);
            if (n == 0) continue;
            std::span<std::int32_t> family(marks.data(), static_cast<std::size_t>(n));
            // The buffer still holds the marks of the previous family or command; any that the
            // selection leaves untouched would otherwise count as selected.
            std::fill(family.begin(), family.end(), 0);
            entity_element_flags(type, id, t, family, kRegularize);
            std::int32_t* group = ptr(group_array(t));
            for (std::int32_t e = 0; e < n; ++e)
                if (family[static_cast<std::size_t>(e)] != 0) group[e] = i;
        }
    }
}

void regularization_strain_extremes() {
    if (regularization_switch == 0) return;
    // Linear tetrahedra have a single point and no extremes of their own.
    for (std::int32_t t = 2; t <= kSolidFamilyCount; ++t) {
        const std::int32_t n = element_count(t);
        const std::int32_t corners = kCornerPoints[static_cast<std::size_t>(t - 1)];
        for (std::int32_t e = 1; e <= n; ++e) {
            if (at(group_array(t), e) == 0) continue;
            // The starting values assume strains from 0 to below 1e20. Corner strains 0.02, 0.05
            // and 0.01 give lo = 0.01 and hi = 0.05.
            double lo = 1.0e20, hi = 0.0, crack = 0.0;
            for (std::int32_t q = 1; q <= corners; ++q) {
                const double eps = ip_plastic_strain_cpu(e, t, q);
                lo = std::min(lo, eps);
                hi = std::max(hi, eps);
                crack = std::max(crack, ip_crack_damage(e, t, q));
            }
            // Element 3 starts 10 words in. Families other than the quadratic and cubic hexahedra
            // write just the first two of their five words.
            double* r = ptr(extremes_array(t)) + kExtremeWords * (e - 1);
            r[0] = lo;
            r[1] = hi;
            if (t == kQuadraticHex) {
                r[2] = crack;
                r[3] = ip_plastic_strain_cpu(e, t, 27);
                r[4] = ip_crack_damage(e, t, 27);
            } else if (t == kCubicHex) {
                double eps_in = 0.0, crack_in = 0.0;
                for (std::int32_t q = 57; q <= 64; ++q) {
                    eps_in = std::max(eps_in, ip_plastic_strain_cpu(e, t, q));
                    crack_in = std::max(crack_in, ip_crack_damage(e, t, q));
                }
                r[2] = crack;
                r[3] = eps_in;
                r[4] = crack_in;
            }
        }
    }
}

// Both passes repeat the whole count, so mesh and material types must not change between them:
// pass 2 writes as many entries as it finds, into arrays sized from pass 1.
void crack_data_setup(std::int32_t pass, std::int32_t& crack_nodes, std::int32_t& entries) {
    // Counting sort of the corner entries by node: counts, running ends, then each entry
    // placed one below its node's running end, so that every node's entries lie together.
    std::vector<std::int32_t> counter(static_cast<std::size_t>(node_total) + 1, 0);
    std::int32_t nodes[kMaxElementNodes];
    entries = 0;
    for (std::int32_t t = 1; t <= kSolidFamilyCount; ++t) {
        const std::int32_t corners = kCornerNodes[static_cast<std::size_t>(t - 1)];
        for (std::int32_t e = 1; e <= element_count(t); ++e) {
            if (!opens_cracks(e, t)) continue;
            element_nodes_(e, t, nodes);
            // Relies on element_nodes_ listing the corner nodes first. A node that appears twice
            // in an element is counted twice here and also gets two entries below.
            for (std::int32_t k = 0; k < corners; ++k)
                ++counter[static_cast<std::size_t>(nodes[k])];
            entries += corners;
        }
    }
    // Keeps the plain counts, since the running sums overwrite counter and the pointer loop still
    // needs each node's own number.
    std::vector<std::int32_t> share(counter);
    // Counts 2, 0, 1 for nodes 1 to 3 become running ends 2, 2, 3. Node 3 then fills slot 2, and
    // node 1 slots 1 and 0, so a node's entries lie in reverse order of the element loop.
    for (std::size_t m = 1; m < counter.size(); ++m)
        counter[m] += counter[m - 1];
    const bool fill = pass == 2;
    for (std::int32_t t = 1; t <= kSolidFamilyCount; ++t) {
        const std::int32_t corners = kCornerNodes[static_cast<std::size_t>(t - 1)];
        for (std::int32_t e = 1; e <= element_count(t); ++e) {
            if (!opens_cracks(e, t)) continue;
            element_nodes_(e, t, nodes);
            for (std::int32_t k = 0; k < corners; ++k) {
                const std::int32_t slot = --counter[static_cast<std::size_t>(nodes[k])];
                if (!fill) continue;
                // The single point of a linear tetrahedron serves all four corners.
                const std::int64_t w = 4 * std::int64_t{slot};
                at(ip_crack_list, w + 1) = e;
                at(ip_crack_list, w + 2) = t == 1 ? 1 : t;
                // Takes corner k's integration point to be number k + 1, so the corner points must
                // be numbered in the order of the corner nodes.
                at(ip_crack_list, w + 3) = t == 1 ? 1 : k + 1;
                at(ip_crack_list, w + 4) = 0;
            }
        }
    }
    crack_nodes = 0;
    if (fill && room(ip_crack_ptr) >= 1) at(ip_crack_ptr, 1) = 1;
    for (std::int32_t m = 1; m <= node_total; ++m) {
        const std::int32_t s = share[static_cast<std::size_t>(m)];
        // Nodes without entries get no pointer, so ip_crack_ptr is indexed by crack node, not by
        // node number. With counts 2, 0, 1 there are two crack nodes and the pointers are 1, 3, 4;
        // the last one closes the final range.
        if (s == 0) continue;
        ++crack_nodes;
        if (fill) at(ip_crack_ptr, crack_nodes + 1) = at(ip_crack_ptr, crack_nodes) + s;
    }
    if (fill && room(ip_crack_idata) >= 1) at(ip_crack_idata, 1) = crack_nodes;
}

void regularization_reset() { regularization_switch = 0; }

} // namespace tervane
