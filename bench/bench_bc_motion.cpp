// Phase 2 of prescribed motion on 100,000 nodes, each held along z by one constraint entry
// (a bar standing on a wall), against a bare loop that zeroes the z velocity of every node, and
// against loops that only move the memory a held node must: velocity and acceleration alone,
// then all its arrays. The bytes per second they report are the memory traffic per node over
// the time.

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
// Bytes a held node moves: the lines of velocity, acceleration and external force read and
// written back, of force and coordinates read, its rigid-body word.
constexpr std::int64_t kHeldBytes = 3 * 48 + 2 * 24 + 4;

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
    state.SetBytesProcessed(state.iterations() * kNodes * kHeldBytes);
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
    // each line of the velocities read for ownership and written back: 2 x 24 bytes a node
    state.SetBytesProcessed(state.iterations() * kNodes * 48);
}
BENCHMARK(BM_BareVelocityZero);

// Velocity and acceleration along z cleared, as every held node must have them: already two
// arrays of 2.4 MB, which no longer stay in a core's second-level cache between iterations as
// the velocities alone partly do.
void BM_VelocityAccelerationZero(benchmark::State& state) {
    set_up();
    for (auto _ : state) {
        double* v = ptr(ip_node_velo);
        double* a = ptr(ip_node_acc);
        for (std::int64_t k = 0; k < kNodes; ++k) {
            v[3 * k + 2] = 0.0;
            a[3 * k + 2] = 0.0;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
    state.SetBytesProcessed(state.iterations() * kNodes * 96);
}
BENCHMARK(BM_VelocityAccelerationZero);

// The least a held node must move through memory: the lines of velocity, acceleration and
// external force read and written, force and coordinates read (the moment of the reaction), the
// rigid-body word read. Nothing is carried from node to node, so only the traffic is timed.
void BM_HeldTrafficFloor(benchmark::State& state) {
    set_up();
    for (auto _ : state) {
        double* v = ptr(ip_node_velo);
        double* a = ptr(ip_node_acc);
        double* ef = ptr(ip_node_eforce);
        const double* f = ptr(ip_node_force);
        const double* x = ptr(ip_node_coord);
        const std::int32_t* body = ptr(ip_node_rigid);
        for (std::int64_t k = 0; k < kNodes; ++k) {
            v[3 * k + 2] = 0.0;
            a[3 * k + 2] = 0.0;
            // 0 times a finite number: the loads stay, the sum does not change.
            ef[3 * k + 2] -= f[3 * k + 2] + 0.0 * (x[3 * k] + x[3 * k + 1] + body[k]);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
    // 3 x 48 (velocity, acceleration, external force) + 2 x 24 (force, coordinates) + 4
    state.SetBytesProcessed(state.iterations() * kNodes * kHeldBytes);
}
BENCHMARK(BM_HeldTrafficFloor);

// The same traffic with the support's force and moment summed in node order, as the reactions
// must be for the same numbers on any run: three chains of dependent additions.
void BM_HeldTrafficOrderedSums(benchmark::State& state) {
    set_up();
    for (auto _ : state) {
        double* v = ptr(ip_node_velo);
        double* a = ptr(ip_node_acc);
        double* ef = ptr(ip_node_eforce);
        const double* f = ptr(ip_node_force);
        const double* x = ptr(ip_node_coord);
        const std::int32_t* body = ptr(ip_node_rigid);
        double force = 0.0, moment_x = 0.0, moment_y = 0.0;
        for (std::int64_t k = 0; k < kNodes; ++k) {
            if (body[k] != 0) continue;
            v[3 * k + 2] = 0.0;
            a[3 * k + 2] = 0.0;
            const double fe = f[3 * k + 2];
            ef[3 * k + 2] -= fe;
            force -= fe;
            moment_x -= x[3 * k + 1] * fe;
            moment_y += x[3 * k] * fe;
        }
        benchmark::DoNotOptimize(force);
        benchmark::DoNotOptimize(moment_x);
        benchmark::DoNotOptimize(moment_y);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
    state.SetBytesProcessed(state.iterations() * kNodes * kHeldBytes);
}
BENCHMARK(BM_HeldTrafficOrderedSums);

} // namespace
