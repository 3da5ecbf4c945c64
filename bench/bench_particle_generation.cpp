// Particle generation: the Poisson-disk sampler in a box (cost per point and per candidate,
// against the box inside test of bench_geometry), the sampler's own arithmetic alone (the
// three draws, then the draws with the sine/cosine pair and the candidate, per candidate),
// the sampling of the sphere with its inside filter, and the relaxation of a sphere filled at
// spacings 0.005 and 0.0025 (about 4,200 and 34,000 particles; cost per particle and
// iteration, wall time) on one *SMP thread and on two. The relaxation runs with a particle
// domain count of 1, so its rows go to the echo (which is off) and the list is written once.

#include "app/engine_reset.hpp"
#include "core/command_source.hpp"
#include "core/echo.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_state.hpp"
#include "core/smp.hpp"
#include "core/text.hpp"
#include "model/geometries.hpp"
#include "particles/particle_distribution.hpp"
#include "particles/poisson_disk.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

using namespace tervane;

void BM_PoissonSampleUniform(benchmark::State& state) {
    const auto distance = std::make_shared<const geometry::GeometryDistance>();
    std::int64_t points = 0, attempts = 0;
    // Boxes of edge 24 and 48 spacings: about 14,600 and 115,000 points; 21 is the box of the
    // sphere case below.
    const auto edge = static_cast<float>(state.range(0));
    for (auto _ : state) {
        PoissonDiskSampler s(distance, 1.0f, 1.0f, true, {0, 0, 0}, {edge, edge, edge}, -1, {},
                             20.0f, static_cast<std::int64_t>(2.2f * edge * edge * edge));
        const std::vector<geometry::Point3f> p = s.sample();
        points += static_cast<std::int64_t>(p.size());
        attempts += s.attempts();
        benchmark::DoNotOptimize(p.data());
    }
    state.counters["ns_per_point"] =
        benchmark::Counter(static_cast<double>(points) * 1.0e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["ns_per_candidate"] =
        benchmark::Counter(static_cast<double>(attempts) * 1.0e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// What every candidate costs whatever the grid: its three draws, and with them its sine and
// cosine pair and its position, as the sampler forms them (one parent per 30 candidates).
template <bool kAngles> void candidate_loop(benchmark::State& state) {
    Mt19937Block random(1U);
    const auto draw = [&](float a, float b) {
        return a + (b - a) * (5.9604645e-08f * static_cast<float>(random() >> 8));
    };
    std::int64_t candidates = 0;
    float sx = 0, sy = 0, sz = 0;
    for (auto _ : state) {
        for (int attempt = 0; attempt < 30; ++attempt) {
            const float rho = draw(0.9f, 1.8f), theta = draw(0.0f, 6.2831855f),
                        phi = draw(0.0f, 3.1415927f);
            if constexpr (kAngles) {
                sx += rho * (std::sin(phi) * std::cos(theta));
                sy += rho * (std::sin(phi) * std::sin(theta));
                sz += rho * std::cos(phi);
            } else {
                sx += rho, sy += theta, sz += phi;
            }
        }
        candidates += 30;
    }
    benchmark::DoNotOptimize(sx + sy + sz);
    state.counters["ns_per_candidate"] =
        benchmark::Counter(static_cast<double>(candidates) * 1.0e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
void BM_PoissonCandidateDraws(benchmark::State& state) {
    candidate_loop<false>(state);
}
void BM_PoissonCandidateAngles(benchmark::State& state) {
    candidate_loop<true>(state);
}

void set_up() {
    static bool ready = false;
    if (ready) return;
    ready = true;
    engine_reset();
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    output_folder = std::filesystem::temp_directory_path().string() + "/";
    result_file_names();
    echo_enabled = 0;
    input_file_add("bench.k");
    std::vector<std::int32_t> ints{1, 0, geo_kind::sphere, 0};
    std::vector<double> reals(21, 0.0);
    reals[8] = 0.05;
    const std::string title = text::field("", 80);
    db_append(ip_ikey, kGeometryKeyword, ints.data(), 4);
    db_append(ip_rkey, kGeometryKeyword, reals.data(), 21);
    db_append(ip_ckey, kGeometryKeyword, title.data(), 80);
    ++keyword_counts[kGeometryKeyword - 1];
}

void BM_DistributionRelaxation(benchmark::State& state) {
    set_up();
    const auto inside = std::make_shared<const geometry::GeometryInside>(0);
    const auto distance = std::make_shared<const geometry::GeometryDistance>();
    const std::int32_t iterations = 12;
    // The spacing in micrometres: 5000 gives about 4,200 particles, 2500 about 34,000.
    const double spacing = 1.0e-6 * static_cast<double>(state.range(0));
    DistributionCommand c{{9, 0, 1, 0, 0, 0, iterations, 0}, {spacing}, ""};
    smp_start(static_cast<std::int32_t>(state.range(1)));
    std::int64_t work = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ParticleDistributionGenerator g(c, 160, 0, 0, 1, inside, distance);
        g.generate_particle_distribution();
        state.ResumeTiming();
        g.relax_particle_distribution();
        work += static_cast<std::int64_t>(g.particle_count()) * iterations;
    }
    smp_reset();
    state.counters["ns_per_particle_iteration"] =
        benchmark::Counter(static_cast<double>(work) * 1.0e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The sphere of the relaxation cases sampled (its whole box, 21 spacings wide) and filtered by
// the inside and distance tests: against BM_PoissonSampleUniform/21, what the filter adds.
void BM_DistributionSampleSphere(benchmark::State& state) {
    set_up();
    const auto inside = std::make_shared<const geometry::GeometryInside>(0);
    const auto distance = std::make_shared<const geometry::GeometryDistance>();
    DistributionCommand c{{9, 0, 1, 0, 0, 0, 1, 0}, {1.0e-6 * static_cast<double>(state.range(0))},
                          ""};
    std::int64_t kept = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ParticleDistributionGenerator g(c, 160, 0, 0, 1, inside, distance);
        g.prepare();
        state.ResumeTiming();
        g.sample_particles();
        kept += static_cast<std::int64_t>(g.particle_count());
    }
    state.counters["ns_per_kept_point"] =
        benchmark::Counter(static_cast<double>(kept) * 1.0e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_PoissonCandidateDraws);
BENCHMARK(BM_PoissonCandidateAngles);
BENCHMARK(BM_DistributionSampleSphere)->Unit(benchmark::kMillisecond)->Arg(5000)->Iterations(5);
BENCHMARK(BM_PoissonSampleUniform)->Unit(benchmark::kMillisecond)->Arg(21)->Arg(24)->Arg(48);
BENCHMARK(BM_DistributionRelaxation)
    ->Unit(benchmark::kMillisecond)
    ->Args({5000, 1})
    ->Args({2500, 1})
    ->Args({2500, 2})
    ->Iterations(3)
    ->UseRealTime(); // the workers' time counts too
