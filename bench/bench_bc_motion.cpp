// Phase 2 of prescribed motion on 100,000 nodes, each held along z by one constraint entry
// (a bar standing on a wall), against a bare loop that zeroes the z velocity of every node.

#include "app/engine_reset.hpp"
#include "core/echo.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "loads/bc_motion.hpp"
#include "loads/bc_motion_internal.hpp"
#include "model/model_counts.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace tervane;

constexpr std::int32_t kNodes = 100000;

void set_up() {
    static bool ready = false;
    if (ready) return;
    ready = true;
    engine_reset();
    echo_enabled = 0;
    node_total = kNodes;
    const std::int64_t n = kNodes;
    for (auto a : {ip_node_coord, ip_node_ini_coord, ip_node_velo, ip_node_acc, ip_node_force,
                   ip_node_eforce})
        db_resize(a, 0, 3 * n);
    db_resize(ip_node_mass, 0, n);
    db_resize(ip_node_rigid, 0, n);
    db_resize(ip_node_ptr_pre, 0, 6 * n + 6);
    db_resize(ip_node_ipresc, 0, kPrescribedEntryWords * n);
    db_resize(ip_node_rpresc, 0, kPrescribedEntryWords * n);
    db_resize(ip_presc_data, 0, kPrescribedOutputWords);
    db_resize(ip_presc_id, 0, 1);
    at(ip_presc_id, 1) = 1;
    // DOF 3 holds entry k for node k; the groups of the other DOFs are empty.
    std::int32_t* p = ptr(ip_node_ptr_pre);
    for (std::int64_t row = 0; row <= n; ++row)
        for (int d = 0; d < 6; ++d)
            p[6 * row + d] = d < 2 ? 1 : d == 2 ? static_cast<std::int32_t>(row + 1) : kNodes + 1;
    for (std::int32_t k = 1; k <= kNodes; ++k) {
        std::int32_t* ir = ptr(ip_node_ipresc) + kPrescribedEntryWords * std::int64_t{k - 1};
        double* rr = ptr(ip_node_rpresc) + kPrescribedEntryWords * std::int64_t{k - 1};
        ir[2] = 1; // command 1
        ir[4] = k; // node
        rr[2] = 1.0e20;
        at(ip_node_mass, k) = 1.0e-3;
        at(ip_node_coord, 3 * k - 2) = 1.0e-3 * (k % 100);
        at(ip_node_coord, 3 * k - 1) = 1.0e-3 * (k / 100);
        at(ip_node_force, 3 * k) = -1.0;
        at(ip_node_velo, 3 * k) = -10.0;
    }
    bcm::state.commands = 1;
    bcm::state.node_entries = kNodes;
    bcm::entries_changed();
    time_data[kCurrentTime] = 1.0e-5;
    time_data[kTimeStep] = time_data[kPreviousStep] = 1.0e-7;
    time_data[kEndTime] = 1.0;
    time_data[kTextInterval] = 1.0;
}

void BM_PhaseTwoConstraints(benchmark::State& state) {
    set_up();
    for (auto _ : state) {
        bc_motion_apply(2);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_PhaseTwoConstraints);

void BM_BareVelocityZero(benchmark::State& state) {
    set_up();
    for (auto _ : state) {
        double* v = ptr(ip_node_velo);
        for (std::int32_t k = 0; k < kNodes; ++k)
            v[3 * k + 2] = 0.0;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_BareVelocityZero);

} // namespace
