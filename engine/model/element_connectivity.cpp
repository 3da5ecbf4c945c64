#include "model/element_connectivity.hpp"

#include "core/run_state.hpp"
#include "core/named_arrays.hpp"
#include "model/element_types.hpp"
#include "core/node_ids.hpp"
#include "model/user_exports.hpp"

#include <cstdio>

namespace tervane {

std::int32_t node_split_switch = 0;

namespace {
constexpr std::int32_t kSplitEntryInts = 12;
} // namespace

void node_incidence_range(std::int32_t n, std::int64_t& first, std::int64_t& end) {
    first = at(ip_node_ccon1, n);
    end = at(ip_node_ccon1, static_cast<std::int64_t>(n) + 1);
}

void node_incidence_entry(std::int64_t j, std::int32_t& element, std::int32_t& type) {
    element = at(ip_node_ccon2, 2 * j - 1);
    type = at(ip_node_ccon2, 2 * j);
}

void element_corner_nodes(std::int32_t e, std::int32_t t, std::int32_t* nodes) {
    const std::int32_t c = element_corner_count(t);
    if (c == 0) return;
    std::int32_t all[kMaxElementNodes];
    element_nodes_(e, t, all);
    for (std::int32_t k = 0; k < c; ++k)
        nodes[k] = all[k];
}

std::int32_t node_split_group(std::int32_t n) {
    if (node_split_switch != 1) return 0;
    const std::int32_t g = at(ip_split_n2g, 2 * static_cast<std::int64_t>(n));
    return g > 0 ? g : 0;
}

void node_split_copies(std::int32_t n, std::int32_t& count, std::int32_t* nodes,
                       std::int32_t capacity) {
    count = 0;
    const std::int32_t g = at(ip_split_n2g, 2 * static_cast<std::int64_t>(n));
    if (g <= 0) return;
    const std::int64_t first = at(ip_split_ptr, g);
    const std::int64_t end = at(ip_split_ptr, static_cast<std::int64_t>(g) + 1);
    for (std::int64_t j = first; j < end; ++j) {
        if (count < capacity) nodes[count] = at(ip_split_list, (j - 1) * kSplitEntryInts + 1);
        ++count;
    }
}

void node_split_members(std::int32_t n, std::int32_t* nodes, std::int32_t& count,
                        std::int32_t capacity) {
    node_split_copies(n, count, nodes, capacity);
    if (count == 0) {
        if (capacity > 0) nodes[0] = n;
        count = 1;
    }
}

std::int32_t element_lone_corner_count(std::int32_t e, std::int32_t t) {
    if (!is_solid_type(t)) return 0;
    std::int32_t nodes[kMaxElementNodes];
    element_nodes_(e, t, nodes);
    std::int32_t lone = 0;
    for (std::int32_t k = 0; k < element_corner_count(t); ++k) {
        const std::int32_t n = nodes[k];
        if (n == 0) continue;
        std::int64_t first = 0, end = 0;
        node_incidence_range(n, first, end);
        if (end - first != 1) continue;
        if (node_split_switch == 1 && at(ip_split_n2g, 2 * static_cast<std::int64_t>(n)) > 0)
            continue;
        ++lone;
    }
    return lone;
}

void element_find_at_node(const double* point, std::int32_t n, double* natural,
                          std::int32_t& element, std::int32_t& type) {
    element = 0;
    type = 0;
    for (int k = 0; k < 4; ++k)
        natural[k] = 0.0;
    std::fprintf(stderr,
                 " Error: locating point (%g, %g, %g) in the elements around node %d needs the "
                 "inverse mapping of solid elements, which this build does not have\n",
                 point[0], point[1], point[2], node_i2u(n));
    program_exit_(1);
}

void element_connectivity_reset() {
    node_split_switch = 0;
}

} // namespace tervane
