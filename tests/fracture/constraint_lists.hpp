#pragma once
// Dependency lists filled by hand for n nodes: each (slave, master) pair ties the slave to the
// master, a node with several masters sharing its weight equally; every node keeps itself as
// its weight list. The levels are then built as the set-up builds them; returns the number of
// dependencies dropped.

#include "core/named_arrays.hpp"
#include "fracture/order_constraints.hpp"
#include "model/model_counts.hpp"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace constrainttest {

inline std::int32_t
constraint_lists_build(std::int32_t n,
                       const std::vector<std::pair<std::int32_t, std::int32_t>>& ties) {
    using namespace tervane;
    node_total = n;
    db_resize(ip_icon1, 0, n + 1);
    db_resize(ip_icon2, 0, n);
    db_resize(ip_rcon2, 0, n);
    for (std::int32_t k = 1; k <= n; ++k) {
        at(ip_icon1, k) = k;
        at(ip_icon2, k) = k;
        at(ip_rcon2, k) = 1.0;
    }
    at(ip_icon1, n + 1) = n + 1;
    std::map<std::int32_t, std::vector<std::int32_t>> by_node;
    for (auto [slave, master] : ties)
        by_node[slave].push_back(master);
    db_resize(ip_jcon1, 0, 2LL * n + 2);
    db_resize(ip_jcon2, 0, static_cast<std::int64_t>(ties.size()));
    db_resize(ip_scon2, 0, 3 * static_cast<std::int64_t>(ties.size()));
    std::int32_t e = 1;
    for (std::int32_t k = 1; k <= n; ++k) {
        at(ip_jcon1, 2 * k - 1) = e;
        at(ip_jcon1, 2 * k) = by_node.count(k) ? 2 : 0;
        for (std::int32_t m : by_node[k]) {
            const double w = 1.0 / static_cast<double>(by_node[k].size());
            at(ip_jcon2, e) = m;
            for (int j = 0; j < 3; ++j)
                at(ip_scon2, 3LL * e - 2 + j) = w;
            ++e;
        }
    }
    at(ip_jcon1, 2LL * n + 1) = e;
    for (auto a : {ip_jcon_ptr_free, ip_jcon_ptr_node})
        db_resize(a, 0, 10000);
    for (auto a : {ip_jcon_free, ip_jcon_node, ip_node_merge, ip_merge_type, ip_node_type})
        db_resize(a, 0, n);
    for (std::int32_t k = 1; k <= n; ++k)
        at(ip_node_type, k) = 1;
    return order_constraint_levels_build();
}

} // namespace constrainttest
