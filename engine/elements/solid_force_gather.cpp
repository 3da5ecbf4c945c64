#include "elements/solid_force_gather.hpp"

#include "core/named_arrays.hpp"
#include "core/smp.hpp"
#include "elements/erosion.hpp"
#include "elements/solid_families.hpp"
#include "model/element_types.hpp"
#include "model/model_counts.hpp"
#include "model/solid_families.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tervane {

namespace {

struct Gather {
    // Element-node force entries, three values each, families in pass order.
    std::vector<double> store;
    // First entry of family t at [t]; -1 for a family without elements.
    std::int64_t family_first[kSolidFamilyCount + 1] = {};
    // Entries of node n (from 0) at entry[first[n] .. first[n + 1]), ascending.
    std::vector<std::int64_t> first;
    std::vector<std::int64_t> entry;
    // The node arrays the incidence was made from, in pass order.
    std::vector<std::int32_t> connectivity;
    std::int32_t nodes = -1;
    bool active = false;
};
Gather gather;

std::int64_t entries_of(std::int32_t t) {
    return static_cast<std::int64_t>(element_count(t)) * element_node_count(t);
}

// The node arrays as they stand are those the incidence was made from.
bool connectivity_unchanged() {
    std::int64_t at_entry = 0;
    for (const std::int32_t t : kSolidPassOrder) {
        const std::int64_t n = entries_of(t);
        if (n == 0) continue;
        if (at_entry + n > static_cast<std::int64_t>(gather.connectivity.size()) ||
            std::memcmp(gather.connectivity.data() + at_entry, ptr(solid_family(t).node),
                        static_cast<std::size_t>(n) * sizeof(std::int32_t)) != 0)
            return false;
        at_entry += n;
    }
    return true;
}

void incidence_build(std::int64_t total) {
    Gather& g = gather;
    g.connectivity.resize(static_cast<std::size_t>(total));
    std::int64_t at_entry = 0;
    for (std::int32_t t = 1; t <= kSolidFamilyCount; ++t)
        g.family_first[t] = -1;
    for (const std::int32_t t : kSolidPassOrder) {
        const std::int64_t n = entries_of(t);
        if (n == 0) continue;
        g.family_first[t] = at_entry;
        std::copy_n(ptr(solid_family(t).node), n, g.connectivity.begin() + at_entry);
        at_entry += n;
    }
    const std::int32_t nodes = node_total;
    g.first.assign(static_cast<std::size_t>(nodes) + 1, 0);
    // A node index outside 1..nodes receives nothing (the scatter would not reach a node).
    for (const std::int32_t n : g.connectivity)
        if (n >= 1 && n <= nodes) ++g.first[static_cast<std::size_t>(n)];
    for (std::int32_t n = 0; n < nodes; ++n)
        g.first[static_cast<std::size_t>(n) + 1] += g.first[static_cast<std::size_t>(n)];
    g.entry.resize(static_cast<std::size_t>(g.first[static_cast<std::size_t>(nodes)]));
    std::vector<std::int64_t> next(g.first.begin(), g.first.end() - 1);
    for (std::int64_t j = 0; j < total; ++j) {
        const std::int32_t n = g.connectivity[static_cast<std::size_t>(j)];
        if (n >= 1 && n <= nodes) g.entry[static_cast<std::size_t>(next[n - 1]++)] = j;
    }
    g.store.assign(static_cast<std::size_t>(3 * total), 0.0);
    g.nodes = nodes;
}

} // namespace

bool solid_force_gather_begin() {
    Gather& g = gather;
    g.active = false;
    if (smp_threads() <= 1 || node_total <= 0) return false;
    std::int64_t total = 0;
    for (std::int32_t t = 1; t <= kSolidFamilyCount; ++t) {
        const std::int64_t n = entries_of(t);
        if (n == 0) continue;
        if (!solid_kernels(t).forces_to_store) return false;
        total += n;
    }
    if (total == 0) return false;
    bool current = g.nodes == node_total && static_cast<std::int64_t>(g.connectivity.size()) == total;
    // Only a cycle that changed the mesh can have changed the node arrays of the elements; a
    // debug build looks every cycle.
#ifndef NDEBUG
    const bool look = true;
#else
    const bool look = mesh_changed != 0;
#endif
    if (current && look) current = connectivity_unchanged();
    if (!current) incidence_build(total);
    g.active = true;
    return true;
}

double* solid_force_store(std::int32_t t) {
    if (!gather.active || t < 1 || t > kSolidFamilyCount || gather.family_first[t] < 0)
        return nullptr;
    return gather.store.data() + 3 * gather.family_first[t];
}

void solid_force_gather_end(double* force) {
    Gather& g = gather;
    if (!g.active) return;
    g.active = false;
    const double* s = g.store.data();
    const std::int64_t* first = g.first.data();
    const std::int64_t* entry = g.entry.data();
    smp_for(g.nodes, [&](std::int64_t from, std::int64_t to, std::int32_t) {
        for (std::int64_t n = from; n < to; ++n) {
            double fx = 0.0, fy = 0.0, fz = 0.0;
            for (std::int64_t k = first[n]; k < first[n + 1]; ++k) {
                const double* f = s + 3 * entry[k];
                fx -= f[0];
                fy -= f[1];
                fz -= f[2];
            }
            force[3 * n] = fx;
            force[3 * n + 1] = fy;
            force[3 * n + 2] = fz;
        }
    });
}

void solid_force_gather_reset() {
    gather = Gather{};
}

} // namespace tervane
