/*
 * Turns missing mass at the masters of dependent nodes into caps on element size, and sums the
 * energy words of the merge records. The step guard first gathers one deficit per node from the
 * constraint levels, then sweeps the elements of types 1 to 9 and lets the worst node of each
 * decide its cap. The constraint tables, level count and nodal masses must therefore be filled
 * before it runs. The energy sum is independent of this and only reads the merge records.
 */
#include "connectors/merge_guard.hpp"

#include "core/echo.hpp"
#include "core/named_arrays.hpp"
#include "model/element_tables.hpp"
#include "model/element_types.hpp"
#include "model/model_counts.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tervane {

std::int32_t constraint_level_count = 0;

void merge_guard_reset() {
    constraint_level_count = 0;
}

namespace {

constexpr int kMergeWords = 50;
constexpr std::int32_t kTagGuardElements = 4003;
constexpr std::int32_t kTagGuardReduction = 4004;

// The mass the masters of a dependent node should carry, as a multiple of its own: edge nodes
// 8, face nodes 12; ordinary nodes and any other type none.
double target_ratio(std::int32_t node_type) {
    return node_type == 2 ? 8.0 : (node_type == 3 ? 12.0 : 0.0);
}

// The node's own mass, raised by its selective-mass-scaling cluster when it has one.
double own_mass(std::int32_t n) {
    double m = at(ip_node_mass, n);
    if (room(ip_sms_cluster_n2c) < node_total) return m;
    const std::int32_t cluster = at(ip_sms_cluster_n2c, n);
    if (cluster <= 0) return m;
    // Cluster records are 20 words long and this reads the first, so cluster 3 is looked up at
    // word 41. An index outside the factor array leaves the nodal mass unscaled.
    const auto k = static_cast<std::int64_t>(at(ip_sms_cluster_data, 20 * std::int64_t{cluster} - 19));
    if (k < 1 || k > room(ip_sms_cluster_sf)) return m;
    const double s = at(ip_sms_cluster_sf, k);
    return m * (3.0 * s + 3.0);
}

std::vector<double> mass_deficits() {
    std::vector<double> deficit(static_cast<std::size_t>(node_total), 0.0);
    // Without a type for every node, all nodes count as corner nodes and every deficit stays zero.
    const bool typed = room(ip_node_type) >= node_total;
    for (std::int32_t l = 1; l <= constraint_level_count; ++l) {
        const std::int32_t first = at(ip_jcon_ptr_node, l), end = at(ip_jcon_ptr_node, l + 1);
        for (std::int32_t k = first; k < end; ++k) {
            const std::int32_t n = at(ip_jcon_node, k);
            const std::int32_t type = typed ? at(ip_node_type, n) : 1;
            if (type == 1) continue; // corner nodes carry themselves
            const double u = target_ratio(type);
            const double m = own_mass(n);
            if (u == 0.0 || m <= 0.0) continue; // no target, or no mass to compare with
            double s = 0.0;
            // The odd words of ip_jcon1 delimit each node's master entries, the end being the next
            // node's start. Every third word of ip_scon2 weights the master's mass.
            for (std::int32_t e = at(ip_jcon1, 2 * n - 1); e < at(ip_jcon1, 2 * n + 1); ++e) {
                const std::int32_t master = at(ip_jcon2, e);
                if (master != 0) s += at(ip_node_mass, master) * at(ip_scon2, 3 * std::int64_t{e});
            }
            // An edge node of mass 1 whose masters carry 6 gets a deficit of 8 - 6 = 2. A node
            // listed more than once accumulates its deficits.
            if (u > s / m) deficit[static_cast<std::size_t>(n - 1)] += u - s / m;
        }
    }
    return deficit;
}

} // namespace

void merge_step_guard() {
    const std::vector<double> deficit = mass_deficits();
    std::vector<std::int32_t> ids;
    std::vector<float> reduction;
    for (std::int32_t t = 1; t <= 9; ++t) {
        const std::int32_t count = element_count(t);
        for (std::int32_t e = 1; e <= count; ++e) {
            std::int32_t nodes[kMaxElementNodes] = {};
            element_nodes_(e, t, nodes);
            double v = 1.0;
            // The node list ends at the first zero. A deficit of 2 gives v = 1 / 1.6 = 0.625,
            // reported below as a reduction of about 20.9 per cent.
            for (int k = 0; k < kMaxElementNodes && nodes[k] != 0; ++k)
                v = std::min(v, 1.0 / (1.0 + 0.3 * deficit[static_cast<std::size_t>(nodes[k] - 1)]));
            element_size_sf_limit(e, t, v);
            if (v < 1.0) {
                ids.push_back(element_i2u_(e, t));
                reduction.push_back(static_cast<float>(100.0 - 100.0 * std::sqrt(v)));
            }
        }
    }
    // The caps are already applied here; only the output is skipped.
    if (ids.empty()) return;
    const auto n = static_cast<std::int32_t>(ids.size());
    bnfo_write_ints(kTagGuardElements, 0, ids, n);
    bnfo_write_reals(kTagGuardReduction, 0, reduction, n);
}

double merge_data_sum() {
    // Integer division ignores an incomplete last record.
    const std::int64_t records = room(ip_merge_data) / kMergeWords;
    double sum = 0.0;
    for (std::int64_t k = 0; k < records; ++k)
        sum += at(ip_merge_data, kMergeWords * k + 14) + at(ip_merge_data, kMergeWords * k + 15);
    return sum;
}

} // namespace tervane
