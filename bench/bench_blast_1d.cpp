// The one-dimensional blast step on 4000 cells after the charge has burnt (a blast wave
// running out through air): BM_Blast1dStep is one whole step (wave speed, update with its
// spherical sources, pressures and temperatures, air-blast detection) per iteration, reported
// per cell; BM_Blast1dBareFlux is the HLL flux alone over the same arrays, the floor to compare
// with. allocs_per_step counts heap allocations inside the timed loop.
#include "allocation_count.hpp"

#include "cfd/blast_1d.hpp"

#include <benchmark/benchmark.h>

#include <vector>

using namespace tervane;

namespace {

constexpr std::int32_t kCells = 4000;

struct Run {
    std::vector<double> r, P, U, Q, F, vol, pos, neg, dur, peak, imp, shock;
    Blast1dRun run;

    Run() {
        const std::int32_t n = kCells;
        r.assign(n + 1, 0);
        P.assign(n + 2, 0);
        U.assign(4 * n + 8, 0);
        Q.assign(4 * n, 0);
        F.assign(4 * n + 4, 0);
        for (auto* a : {&vol, &dur, &peak, &imp, &shock})
            a->assign(n, 0);
        pos.assign(2 * n, 0);
        neg.assign(2 * n, 0);
        Blast1dRun& b = run;
        b.c.cell_count = n;
        b.c.simulation_type = 1;
        b.c.explosive_mass = 1.0;
        b.c.outer_radius = 12.0;
        b.c.termination_radius = 11.0;
        b.c.switch_density = 10.0;
        b.m = Blast1dMaterial{1630, 3.712e11, 3.23e9, 4.15, 0.95,        0.3,    7.0e9,
                              6930, 711.14,   1.2,    1.4,  2.5e5 / 1.2, 711.14, 0};
        b.r = r.data();
        b.P = P.data();
        b.U = U.data();
        b.Q = Q.data();
        b.F = F.data();
        b.vol = vol.data();
        b.pos = pos.data();
        b.neg = neg.data();
        b.duration = dur.data();
        b.peak = peak.data();
        b.impulse = imp.data();
        b.shock = shock.data();
        b.t_end = 1.0;
        blast_1d_setup(b);
        // Burn the charge and let the wave leave it.
        for (int s = 0; s < 2000; ++s)
            step();
    }
    void step() {
        blast_1d_step_size(run);
        blast_1d_advance(run);
        blast_1d_detect(run);
        run.t += run.dt;
    }
};

void BM_Blast1dStep(benchmark::State& state) {
    Run r;
    const std::int64_t before = allocations.load();
    for (auto _ : state) {
        r.step();
        benchmark::DoNotOptimize(r.U.data());
    }
    state.counters["allocs_per_step"] = benchmark::Counter(
        static_cast<double>(allocations.load() - before), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * kCells);
}
BENCHMARK(BM_Blast1dStep);

void BM_Blast1dBareFlux(benchmark::State& state) {
    Run r;
    const double* u = r.U.data();
    const double* p = r.P.data();
    double* f = r.F.data();
    for (auto _ : state) {
        for (std::int32_t k = 1; k <= kCells + 1; ++k)
            cfd_blast_1d_hll_flux(u + 4 * (k - 1), u + 4 * k, p[k - 1], p[k], 1.4, f + 4 * (k - 1));
        benchmark::DoNotOptimize(f);
    }
    state.SetItemsProcessed(state.iterations() * kCells);
}
BENCHMARK(BM_Blast1dBareFlux);

} // namespace

BENCHMARK_MAIN();
