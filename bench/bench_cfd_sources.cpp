// The per-advance exchanges of the CFD gas with what drives it, each over its listed items:
// BM_WindTunnel over the cells of an n x n x n grid (a changed inflow, so every open cell is
// shifted and the inflow layers rewritten), BM_ParticleMomentum over particles spread through
// a 32^3 grid, BM_ReactiveGroup over burning reactive particles, BM_CfdSources over the cells
// of one source and one state record (half the listed cells each). Reported per item;
// allocs_per_step counts heap allocations inside the timed loop.
#include "allocation_count.hpp"

#include "cfd/cfd_domain_internal.hpp"
#include "cfd/cfd_particle_momentum.hpp"
#include "cfd/cfd_reactive_particles.hpp"
#include "cfd/cfd_sources.hpp"
#include "cfd/cfd_wind_tunnel.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "functions/function_eval.hpp"
#include "model/curves.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

using namespace tervane;

namespace {

// Takes the difference from before instead of clearing the shared counter, so set-up allocations
// stay out. Without a warm-up call, first-use allocations are included and averaged: 2 in 1,000
// iterations show as 0.002.
void report(benchmark::State& state, std::int64_t items, std::int64_t before) {
    state.SetItemsProcessed(state.iterations() * items);
    state.counters["allocs_per_step"] = benchmark::Counter(
        static_cast<double>(allocations.load() - before), benchmark::Counter::kAvgIterations);
}

void BM_WindTunnel(benchmark::State& state) {
    const std::int32_t n = static_cast<std::int32_t>(state.range(0));
    const std::int64_t cells = std::int64_t{n} * n * n;
    // The starting gas nearly matches the inflow set below: 1.2 * 718 * 293 is about 2.52e5
    // against an energy of 2.5e5, and 0.4 is gamma - 1.
    std::vector<float> densg(cells, 1.2f), enrg(cells, 2.5e5f), ohm(cells, 0.4f), ebuf(cells, 0.0f),
        pres(cells, 1e5f), velo(4 * cells, 0.0f);
    std::vector<std::int32_t> block(cells, 0), geo(cells, 0);
    cfd::WindTunnelCall c;
    c.density = 1.2;
    c.temperature = 293.0;
    c.cv = 718.0;
    c.gamma = 1.4;
    c.nx = c.ny = c.nz = n;
    // Filled by position, so the order must follow the members of the struct; the last three
    // pointers are left null.
    cfd::WindTunnelArrays a{densg.data(), enrg.data(), ohm.data(),   velo.data(),
                            ebuf.data(),  pres.data(), block.data(), geo.data(),
                            nullptr,      nullptr,     nullptr};
    double v = 0.0;
    const std::int64_t before = allocations.load();
    for (auto _ : state) {
        // The old velocity is stored before v grows, so each call sees a change of 1.0e-3. With
        // equal velocities the case of a changed inflow would not be measured.
        c.previous_velocity = v;
        v += 1.0e-3;
        c.velocity = v;
        cfd::wind_tunnel_apply(c, a);
        benchmark::DoNotOptimize(velo.data());
    }
    report(state, cells, before);
}
BENCHMARK(BM_WindTunnel)->Arg(16)->Arg(32)->Arg(64);

void BM_ParticleMomentum(benchmark::State& state) {
    const std::int64_t count = state.range(0);
    constexpr std::int32_t n = 32;
    const std::int64_t cells = std::int64_t{n} * n * n;
    cfd::ParticleMomentumGrid g;
    for (int a = 0; a < 3; ++a) {
        g.n[a] = n;
        g.upper[a] = 1.0f;
    }
    std::vector<float> coord(8 * count, 0.0f), velo(8 * count, 0.0f), cell_velo(4 * cells, 0.0f),
        densg(cells, 1.2f);
    std::vector<std::int32_t> leak(count, 0), type(count, 2);
    std::uint32_t seed = 12345u;
    for (std::int64_t p = 0; p < count; ++p)
        for (int a = 0; a < 3; ++a) {
            // A fixed-seed generator whose unsigned overflow wraps modulo 2^32, so every run gets
            // the same positions.
            seed = seed * 1664525u + 1013904223u;
            // Dropping 8 bits leaves a 24-bit integer, which a float holds exactly. Divided by
            // 2^24 it lies in [0, 1): the largest, 16,777,215, gives 0.99999994, so no particle
            // lands on the upper bound of 1.
            coord[8 * p + a] = static_cast<float>(seed >> 8) / 16777216.0f;
            velo[8 * p + a] = a == 0 ? 10.0f : 0.0f;
            velo[8 * p + 3] = 1e-6f;
        }
    const std::int64_t before = allocations.load();
    for (auto _ : state) {
        cfd::particle_momentum_exchange(g, 1, count, coord.data(), velo.data(), leak.data(),
                                        type.data(), cell_velo.data(), densg.data());
        benchmark::DoNotOptimize(cell_velo.data());
    }
    report(state, count, before);
}
BENCHMARK(BM_ParticleMomentum)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_ReactiveGroup(benchmark::State& state) {
    const std::int64_t count = state.range(0);
    constexpr std::int32_t n = 32;
    const std::int64_t cells = std::int64_t{n} * n * n;
    cfd::ReactiveGrid g;
    for (int a = 0; a < 3; ++a) {
        g.n[a] = n;
        g.upper[a] = 1.0f;
    }
    std::vector<float> velo(4 * cells, 5.0f), densg(cells, 1.2f), pres(cells, 1e5f),
        enrg(cells, 2.5e5f), ohm(cells, 0.4f), cv(cells, 718.0f);
    std::vector<std::int32_t> block(cells, 0);
    std::vector<std::int32_t> gi(20, 0);
    // Each particle has 20 consecutive floats in states, so value q of particle p is at 20 * p +
    // q. The count in gi[2] must agree with this size.
    std::vector<float> gr(20, 0.0f), states(20 * count, 0.0f);
    gi[1] = 1;
    gi[2] = static_cast<std::int32_t>(count);
    gi[3] = 1;
    gr[0] = 1600.0f;
    gr[2] = 1.0f;
    gr[4] = 0.3f;
    gr[5] = 5e6f;
    std::uint32_t seed = 777u;
    for (std::int64_t p = 0; p < count; ++p) {
        for (int a = 0; a < 3; ++a) {
            seed = seed * 1664525u + 1013904223u;
            states[20 * p + a] = static_cast<float>(seed >> 8) / 16777216.0f;
        }
        states[20 * p + 6] = 1e-3f;
        states[20 * p + 8] = 1.0f;
    }
    cfd::ReactiveCells c{velo.data(), densg.data(), pres.data(), enrg.data(),
                         ohm.data(),  cv.data(),    block.data()};
    // A burn rate so slow that the particles outlast any run of the benchmark.
    const cfd::ReactiveCurve rate = [](std::int32_t, double, double, double) { return 1e-9; };
    const std::int64_t before = allocations.load();
    for (auto _ : state) {
        cfd::reactive_group_advance(g, c, gi.data(), gr.data(), states.data(), 1e-6f, rate);
        benchmark::DoNotOptimize(states.data());
    }
    report(state, count, before);
}
BENCHMARK(BM_ReactiveGroup)->Arg(1000)->Arg(10000)->Arg(100000);

// A 64^3 grid whose first `count` cells are listed: the first half fed by a mass source, the
// second half held by a state record; both rates are constant curves of two pairs.
void BM_CfdSources(benchmark::State& state) {
    const std::int32_t count = static_cast<std::int32_t>(state.range(0));
    constexpr std::int32_t n = 64;
    const std::int64_t cells = std::int64_t{n} * n * n;
    // The named arrays are global and outlive a run of this function. Only the missing part is
    // added: room for 10,000 and a need of 100,000 grows by 90,000. Arrays never shrink, and old
    // contents may remain, so the values needed are written again below.
    const auto grow = [](auto array, std::int64_t size) {
        if (room(array) < size) db_resize(array, 0, size - room(array));
    };
    grow(ip_cfd_idata, 100);
    grow(ip_cfd_rdata, 100);
    for (int a = 0; a < 3; ++a) {
        cfd::iw(2 + a) = n;
        cfd::rw(12 + a) = 0.0f;
        cfd::rw(15 + a) = 1.0f;
    }
    cfd::iw(80) = 2;
    grow(ip_cfd_densg, cells);
    grow(ip_cfd_enrg, cells);
    grow(ip_cfd_pres, cells);
    grow(ip_cfd_ohm, cells);
    grow(ip_cfd_velo, 4 * cells);
    grow(ip_cfd_prop, 13 * cells);
    // These arrays count from 1. The four velocity floats of cell c start at 4 * c - 3, so cell 1
    // uses 1 to 4 and cell 2 uses 5 to 8; only the first is set.
    for (std::int64_t c = 1; c <= cells; ++c) {
        at(ip_cfd_densg, c) = 1.2f;
        at(ip_cfd_enrg, c) = 2.5e5f;
        at(ip_cfd_ohm, c) = 0.4f;
        at(ip_cfd_velo, 4 * c - 3) = 10.0f;
    }
    grow(ip_cfd_source_list, count);
    // Lists cells 1 to count in order. The largest argument, 100,000, stays below the 262,144
    // cells of the grid.
    for (std::int32_t j = 1; j <= count; ++j)
        at(ip_cfd_source_list, j) = j;
    grow(ip_cfd_source_idata, 40);
    grow(ip_cfd_source_rdata, 40);
    const std::int32_t half = count / 2;
    for (std::int32_t s = 0; s < 2; ++s) {
        // Records are 20 entries long, so the second starts after entry 20. Entries 5 and 6 hold
        // the first and last list positions, both inclusive: a count of 1,000 gives 1 to 500 and
        // 501 to 1,000, without overlap.
        const std::int64_t b = 20 * s;
        at(ip_cfd_source_idata, b + 2) = s == 0 ? 2 : 1;
        at(ip_cfd_source_idata, b + 3) = 1;
        at(ip_cfd_source_idata, b + 4) = 1;
        at(ip_cfd_source_idata, b + 5) = s == 0 ? 1 : half + 1;
        at(ip_cfd_source_idata, b + 6) = s == 0 ? half : count;
        at(ip_cfd_source_rdata, b + 5) = 718.0;
        at(ip_cfd_source_rdata, b + 6) = 0.4;
    }
    grow(ip_lc_val, 4);
    eval_record_reserve(1);
    eval_record_int(1, 2) = 1;
    eval_record_int(1, 3) = 2;
    eval_record_int(1, 4) = kCurvePairs;
    // Pairs of time and value, (0, 1.0e-3) and (1, 1.0e-3), so the rate is the same at every time
    // between 0 and 1.
    at(ip_lc_val, 1) = 0.0, at(ip_lc_val, 2) = 1.0e-3, at(ip_lc_val, 3) = 1.0,
                  at(ip_lc_val, 4) = 1.0e-3;
    curve_count = curve_entry_count = 1;
    // The clock is global too, so each run has to set it back. At 1.0e-7 per iteration it takes
    // ten million iterations to reach the end of the curve at time 1.
    time_data[kCurrentTime] = 0.0;
    const std::int64_t before = allocations.load();
    for (auto _ : state) {
        time_data[kCurrentTime] += 1.0e-7;
        cfd_sources_apply();
        benchmark::ClobberMemory();
    }
    report(state, count, before);
}
BENCHMARK(BM_CfdSources)->Arg(1000)->Arg(10000)->Arg(100000);

} // namespace
