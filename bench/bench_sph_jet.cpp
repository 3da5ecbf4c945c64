// One measurement of an SPH jet (sph_jet_measure): stations, counts, fragments and tip, both
// radii, centre, velocities, strain rates, station sums and the correction, over a stretching
// rod of rings of particles with an outer surface ring. Arguments: particles (about), *SMP
// threads. Counters: ns per jet particle and measurement (wall clock) and heap allocations per
// measurement.
//
// Limits: at most 1.5 x the per-element-cycle time of BM_SolidPasses (bench_solid_linear,
// linear hexahedron, pass 0) per jet particle and measurement on one thread; no allocation per
// measurement.
#include "allocation_count.hpp"

#include "core/smp.hpp"
#include "particles/sph_jet.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

using namespace tervane;

struct Rod {
    std::vector<float> coord, velo, surface, smoothing;
    std::vector<std::int32_t> leak;
    SphJetInput in;

    explicit Rod(std::int64_t particles) {
        const std::int64_t rings = std::max<std::int64_t>(particles / 25, 2);
        const double length = 0.1, a = 0.002, dx = length / static_cast<double>(rings - 1);
        for (std::int64_t i = 0; i < rings; ++i) {
            const double x = dx * static_cast<double>(i);
            const double vx = 500.0 + 15000.0 * x;
            const double wobble = 1.0 + 0.03 * std::sin(37.0 * x);
            for (int k = 0; k < 25; ++k) {
                const double phi = 2.0 * 3.141592653589793 * (k % 12) / 12.0 + 0.1 * x;
                const double r = k == 24 ? 0.0 : (k < 12 ? 0.5 : 1.0) * a * wobble;
                coord.insert(coord.end(), {float(x), float(r * std::cos(phi)),
                                           float(r * std::sin(phi)), 5e-5f, 0, 0, 0, 0});
                velo.insert(velo.end(), {float(vx), float(20.0 * std::cos(phi)),
                                         float(20.0 * std::sin(phi)), 1e-6f, 0, 0, 0, 0});
                const bool outer = k >= 12 && k < 24;
                surface.insert(surface.end(),
                               {0.0f, float(outer ? std::cos(phi) : 0.0),
                                float(outer ? std::sin(phi) : 0.0), outer ? 1.0f : 0.0f});
                smoothing.push_back(2e-4f);
                leak.push_back(0);
            }
        }
        in.coord = coord.data();
        in.velo = velo.data();
        in.leak = leak.data();
        in.smoothing = smoothing.data();
        in.surface = surface.data();
        in.first = 1;
        in.last = static_cast<std::int32_t>(leak.size());
        in.x2[0] = 0.2;
        in.R = 0.01;
        const double size = length / 1000.0; // about a thousand stations
        in.volume = size * size * size;
        in.eps = 0.1;
        in.dt = 1e-9;
    }
};

void BM_SphJetMeasure(benchmark::State& state) {
    Rod rod(state.range(0));
    smp_start(static_cast<std::int32_t>(state.range(1)));
    SphJetProfile p;
    sph_jet_measure(rod.in, p); // sizes the stations and block partials once
    const std::int64_t a0 = allocations.load();
    std::int64_t measurements = 0;
    for (auto _ : state) {
        sph_jet_measure(rod.in, p);
        benchmark::DoNotOptimize(p.impulse);
        ++measurements;
    }
    const std::int64_t allocated = allocations.load() - a0;
    const double n = static_cast<double>(rod.leak.size());
    state.counters["ns_per_particle"] =
        benchmark::Counter(static_cast<double>(measurements) * n * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_measurement"] =
        static_cast<double>(allocated) /
        static_cast<double>(std::max<std::int64_t>(measurements, 1));
    state.counters["stations"] = p.nb;
    smp_stop();
}
BENCHMARK(BM_SphJetMeasure)
    ->ArgNames({"particles", "threads"})
    ->ArgsProduct({{10000, 250000}, {1, 4}})
    ->Unit(benchmark::kMillisecond);

} // namespace
