// The per-advance exchanges of the CFD gas with what drives it, each over its listed items:
// BM_WindTunnel over the cells of an n x n x n grid (a changed inflow, so every open cell is
// shifted and the inflow layers rewritten), BM_ParticleMomentum over particles spread through
// a 32^3 grid, BM_ReactiveGroup over burning reactive particles. Reported per item;
// allocs_per_step counts heap allocations inside the timed loop.
#include "allocation_count.hpp"

#include "cfd/cfd_particle_momentum.hpp"
#include "cfd/cfd_reactive_particles.hpp"
#include "cfd/cfd_wind_tunnel.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

using namespace tervane;

namespace {

void report(benchmark::State& state, std::int64_t items, std::int64_t before) {
    state.SetItemsProcessed(state.iterations() * items);
    state.counters["allocs_per_step"] = benchmark::Counter(
        static_cast<double>(allocations.load() - before), benchmark::Counter::kAvgIterations);
}

void BM_WindTunnel(benchmark::State& state) {
    const std::int32_t n = static_cast<std::int32_t>(state.range(0));
    const std::int64_t cells = std::int64_t{n} * n * n;
    std::vector<float> densg(cells, 1.2f), enrg(cells, 2.5e5f), ohm(cells, 0.4f), ebuf(cells, 0.0f),
        pres(cells, 1e5f), velo(4 * cells, 0.0f);
    std::vector<std::int32_t> block(cells, 0), geo(cells, 0);
    cfd::WindTunnelCall c;
    c.density = 1.2;
    c.temperature = 293.0;
    c.cv = 718.0;
    c.gamma = 1.4;
    c.nx = c.ny = c.nz = n;
    cfd::WindTunnelArrays a{densg.data(), enrg.data(), ohm.data(),   velo.data(),
                            ebuf.data(),  pres.data(), block.data(), geo.data(),
                            nullptr,      nullptr,     nullptr};
    double v = 0.0;
    const std::int64_t before = allocations.load();
    for (auto _ : state) {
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
            seed = seed * 1664525u + 1013904223u;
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

} // namespace
