/*
 * Turns the force record gathered on the nodes into a pressure increment and adds it to each
 * node's running impulse. The output function checks the array sizes and builds a view, leaving
 * tie levels or split groups at zero when their arrays are too short; the update then works on
 * that view alone. Its order matters: forces first move through the ties, are then summed over
 * split copies, and are divided by area last. The work buffer stays in the file between calls, so
 * calls must not overlap.
 */
#include "output/node_pressure_impulse.hpp"

#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/units.hpp"
#include "fracture/order_constraints.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

constexpr std::int32_t kSplitCopyWords = 12;
// Kind k is at index k - 1, so kinds 7, 8 and 9 (1.05, 0.93 and 1.24) are the ones that change the
// pressure.
constexpr double kKindFactors[13] = {1.0,  1.0,  1.0, 1.0, 1.0, 1.0, 1.05,
                                     0.93, 1.24, 1.0, 1.0, 1.0, 1.0};

std::vector<double> scratch;

} // namespace

// A kind outside 1..13 gets the neutral factor 1 instead of an index beyond the table.
double node_kind_pressure_factor(std::int32_t kind) {
    return kind >= 1 && kind <= 13 ? kKindFactors[kind - 1] : 1.0;
}

void node_pressure_impulse_update(const NodeImpulseView& v, std::int32_t flag,
                                  std::vector<double>& work) {
    const std::int64_t n = v.nodes;
    if (n <= 0) return;
    // Working force, its unchanged copy, and per node its (sub-group's) area.
    work.assign(static_cast<std::size_t>(7 * n), 0.0);
    double* f = work.data();
    // Keeps the forces as they were before the first level, while f goes on changing from level to
    // level.
    double* copy = f + 3 * n;
    double* asum = f + 6 * n;
    // The sign turned here is turned back where fn is formed, so a node without ties or copies
    // ends with its gathered value.
    for (std::int64_t i = 0; i < 3 * n; ++i)
        f[i] = copy[i] = -v.gathered[i];

    // Without merge ties the result is 0 for each node, which selects the transfer loop below and
    // not the spread call.
    const auto tie = [&](std::int32_t k) { return v.n2f ? v.n2f[k - 1] : 0; };
    // Levels run from the highest down, so force that lands on a transfer node of a lower level is
    // passed on when that level is reached.
    for (std::int32_t g = v.levels; g >= 1; --g) {
        for (std::int32_t j = v.ptr_free[g - 1]; j < v.ptr_free[g]; ++j)
            nodal::list_spread_force(v.lists, v.free[j - 1], copy, f);
        for (std::int32_t j = v.ptr_node[g - 1]; j < v.ptr_node[g]; ++j) {
            const std::int32_t k = v.node[j - 1];
            if (v.area[k - 1] != 0.0 && tie(k) < 0) nodal::list_spread_force(v.lists, k, copy, f);
        }
        for (std::int32_t j = v.ptr_node[g - 1]; j < v.ptr_node[g]; ++j) {
            const std::int32_t k = v.node[j - 1];
            if (tie(k) < 0) continue;
            double* fk = f + 3 * std::int64_t{k - 1};
            // jcon1 has two words per node and holds one-based starts: the entries of node 3 run
            // from jcon1[4] up to, but not including, jcon1[6]. The weight is the first of three
            // words per entry.
            for (std::int32_t e = v.lists.jcon1[2 * k - 2]; e < v.lists.jcon1[2 * k]; ++e) {
                const double w = v.lists.scon2[3 * std::int64_t{e - 1}];
                double* fm = f + 3 * std::int64_t{v.lists.jcon2[e - 1] - 1};
                for (int d = 0; d < 3; ++d)
                    fm[d] += w * fk[d];
            }
            // The force now sits on the receiving nodes; left here as well, it would be counted
            // twice.
            fk[0] = fk[1] = fk[2] = 0.0;
        }
    }

    for (std::int64_t i = 0; i < n; ++i)
        asum[i] = v.area[i];
    for (std::int32_t g = 1; g <= v.groups; ++g) {
        const std::int32_t first = v.split_ptr[g - 1], end = v.split_ptr[g];
        const std::int32_t subs = v.split_idata[10 * std::int64_t{g - 1}];
        const auto word = [&](std::int32_t j, int w) {
            return v.split_list[kSplitCopyWords * std::int64_t{j - 1} + w - 1];
        };
        for (std::int32_t s = 1; s <= std::max(subs, 1); ++s) {
            double F[3] = {0, 0, 0}, A = 0.0;
            // With one sub-group or none, the copies of a group are summed together and their
            // sub-group word is not read.
            const auto member = [&](std::int32_t j) { return subs <= 1 || word(j, 2) == s; };
            for (std::int32_t j = first; j < end; ++j) {
                if (!member(j)) continue;
                const std::int64_t k = word(j, 1) - 1;
                A += v.area[k];
                for (int d = 0; d < 3; ++d)
                    F[d] += f[3 * k + d];
            }
            // A second pass hands out the totals, since writing them during the summing could feed
            // a total back into the sum. Copies with areas 2 and 3 and normal forces 10 and 20
            // both get force 30 and area 5, hence pressure 6 at factor 1.
            for (std::int32_t j = first; j < end; ++j) {
                if (!member(j)) continue;
                const std::int64_t k = word(j, 1) - 1;
                asum[k] = A;
                for (int d = 0; d < 3; ++d)
                    f[3 * k + d] = F[d];
            }
        }
    }

    // Every writer of the gathered record (the particle release, the face loads) books the
    // impulse received along the normal in its first word and a time in its second, so the
    // normal force is the first component in both modes.
    const double atmosphere = 101300.0 * v.pressure_factor;
    for (std::int64_t i = 0; i < n; ++i) {
        const bool split = v.groups > 0 && v.split_n2g != nullptr && v.split_n2g[2 * i + 1] > 0;
        const double A = asum[i];
        // No pressure can be formed without area. An ordinary node restarts from 0, while a split
        // copy keeps its running value. The negated test also catches a NaN area.
        if (!(A > 0.0)) {
            if (!split) v.impulse[i] = 0.0f;
            continue;
        }
        double fn = -f[3 * i];
        if (v.mode == -1 && flag == 1) fn = std::max(fn, 0.0);
        double value = v.impulse[i] + node_kind_pressure_factor(v.kind ? v.kind[i] : 1) * fn / A;
        // Adds ambient pressure times the recorded time minus the current one. With 0.002
        // recorded, 0.005 now and a factor of 1 this is -0.003 * 101300 = -303.9. A recorded time
        // of 0 means there is nothing to add.
        if (v.mode != -1 && v.groups == 0 && v.gathered[3 * i + 1] != 0.0)
            value += (v.gathered[3 * i + 1] - v.time) * atmosphere;
        v.impulse[i] = static_cast<float>(value);
    }
}

void node_pressure_impulse_output(const double* pforce, float* impulse, std::int32_t flag) {
    const std::int64_t n = node_total;
    if (n <= 0 || pforce == nullptr || impulse == nullptr || room(ip_node_impulse) < n ||
        room(ip_node_area) < n)
        return;
    NodeImpulseView v;
    v.nodes = node_total;
    v.gathered = pforce;
    v.area = ptr(ip_node_area);
    v.kind = room(ip_node_type2) >= n ? ptr(ip_node_type2) : nullptr;
    v.impulse = impulse;
    const std::int32_t levels = order_constraint_levels();
    // The pointer arrays are read at index levels, so they need more than levels entries. If a
    // test fails, levels stays 0 and the update moves no force through ties.
    if (order_constraint_lists_active() && levels > 0 && room(ip_icon1) >= n + 1 &&
        room(ip_jcon1) >= 2 * n + 2 && room(ip_jcon_ptr_free) > levels &&
        room(ip_jcon_ptr_node) > levels) {
        v.levels = levels;
        v.ptr_free = ptr(ip_jcon_ptr_free);
        v.free = ptr(ip_jcon_free);
        v.ptr_node = ptr(ip_jcon_ptr_node);
        v.node = ptr(ip_jcon_node);
        v.lists = {ptr(ip_icon1), ptr(ip_icon2), ptr(ip_rcon2),
                   ptr(ip_jcon1), ptr(ip_jcon2), ptr(ip_scon2)};
        v.n2f = room(ip_merge_n2f) >= n ? ptr(ip_merge_n2f) : nullptr;
    }
    if (split_group_count > 0 && room(ip_split_n2g) >= 2 * n &&
        room(ip_split_ptr) > split_group_count &&
        room(ip_split_idata) >= 10 * std::int64_t{split_group_count}) {
        v.groups = split_group_count;
        v.split_idata = ptr(ip_split_idata);
        v.split_ptr = ptr(ip_split_ptr);
        v.split_list = ptr(ip_split_list);
        v.split_n2g = ptr(ip_split_n2g);
    }
    // Blast and particle loads press along the surface normal; other runs read the first
    // component as the normal force.
    v.mode = pdomain_count > 0 || cfd_domain_flag > 0 ? -1 : 1;
    v.time = time_data[kCurrentTime];
    v.pressure_factor = current_unit_factors[4];
    node_pressure_impulse_update(v, flag, scratch);
}

} // namespace tervane
