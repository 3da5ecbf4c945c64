// The fragment flood over the solid elements.
#include "fracture/fragment_analysis.hpp"
#include "fracture/split_setup.hpp"

#include "core/named_arrays.hpp"
#include "model/element_accessors.hpp"
#include "model/element_connectivity.hpp"
#include "model/element_types.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <cassert>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kShell = 100;
constexpr std::int32_t kLocalPosition = 6;

struct Flood {
    std::span<const std::int32_t> flags;
    std::int32_t mode;
    std::vector<std::int32_t> mark; // per node: 0 unmarked, -f reached, f member
    std::vector<char> seen;         // per user element id
    bool split = false;

    std::int32_t row_word(std::int32_t r, std::int32_t w) const {
        return at(ip_split_list, std::int64_t{split_copy::kWords} * (r - 1) + w);
    }
    std::int32_t node_row(std::int32_t n) const {
        return at(ip_split_n2g, 2 * std::int64_t{n} - 1);
    }
    std::int32_t node_group(std::int32_t n) const { return at(ip_split_n2g, 2 * std::int64_t{n}); }

    bool takes_part(std::int32_t e, std::int32_t t, std::int32_t* nodes) const {
        if (t < 1 || t > 9 || element_fail(e, t) != 0) return false;
        element_nodes_(e, t, nodes);
        if (mode == kFragmentNodeNumbering)
            for (std::int32_t k = 0; k < element_node_count(t); ++k)
                if (nodes[k] >= 1 && flags[static_cast<std::size_t>(nodes[k] - 1)] == 1)
                    return false;
        return true;
    }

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

    std::int32_t next_seed() const {
        if (split)
            for (std::int32_t n = 1; n <= node_total; ++n)
                if (mark[static_cast<std::size_t>(n - 1)] == 0 && split_seed(n)) return n;
        for (std::int32_t n = 1; n <= node_total; ++n)
            if (mark[static_cast<std::size_t>(n - 1)] == 0 && may_seed(n)) return n;
        return 0;
    }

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
                if (static_cast<std::size_t>(id) >= seen.size())
                    seen.resize(static_cast<std::size_t>(id) + 1, 0);
                if (seen[static_cast<std::size_t>(id)] != 0) continue;
                seen[static_cast<std::size_t>(id)] = 1;
            }
            for (std::int32_t k = 0; k < element_node_count(t); ++k) {
                const std::int32_t m = nodes[k];
                if (m < 1 || m > node_total || mark[static_cast<std::size_t>(m - 1)] != 0) continue;
                // Higher-order nodes join without being expanded.
                mark[static_cast<std::size_t>(m - 1)] = k < element_corner_count(t) ? -f : f;
                grew = grew || k < element_corner_count(t);
            }
        }
        if (!split) return grew;
        const std::int32_t g = node_group(j), own = node_row(j);
        if (g <= 0 || own <= 0) return grew;
        const std::int32_t piece = row_word(own, split_copy::kPiece);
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

std::int32_t fragment_analysis(std::int32_t mode, std::span<std::int32_t> node_flags) {
    assert(mode == kFragmentNodeNumbering);
    assert(node_flags.size() >= static_cast<std::size_t>(node_total));
    Flood fl{node_flags,
             mode,
             std::vector<std::int32_t>(static_cast<std::size_t>(node_total), 0),
             {},
             false};
    fl.split = split_group_count > 0 && room(ip_split_n2g) >= 2 * std::int64_t{node_total} &&
               room(ip_split_ptr) > 0;
    if (room(ip_node_ccon1) <= node_total) {
        std::fill(node_flags.begin(), node_flags.begin() + node_total, 0);
        return 0;
    }
    std::int32_t f = 0;
    std::vector<std::int32_t> front;
    for (std::int32_t seed = fl.first_seed(); seed != 0; seed = fl.next_seed()) {
        ++f;
        fl.mark[static_cast<std::size_t>(seed - 1)] = f;
        front.assign(1, seed);
        while (!front.empty()) {
            bool grew = false;
            for (const std::int32_t j : front)
                grew = fl.expand(j, f) || grew;
            front.clear();
            if (!grew) break;
            for (std::int32_t n = 1; n <= node_total; ++n)
                if (fl.mark[static_cast<std::size_t>(n - 1)] == -f) {
                    fl.mark[static_cast<std::size_t>(n - 1)] = f;
                    front.push_back(n);
                }
        }
    }
    std::copy(fl.mark.begin(), fl.mark.end(), node_flags.begin());
    return f;
}

} // namespace tervane
