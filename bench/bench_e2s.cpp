// Costs of the SPH-driven erosion check, SPH fragments, element-to-SPH conversion and nodal
// pressure smoothing.
//
// BM_PressureSmoothing: one smoothing call per cycle (interval 1: accumulate, average and
// distribute) on a 20 x 20 x 20 block of metal hexahedra built by the model build; per
// element-cycle. Limit: 0.1 x BM_SolidPasses (bench_solid_linear) per element-cycle.
// BM_TriggerCheck: one check of a criterion over 8000 elements with 32768 SPH particles of
// which a quarter trigger, on 1 thread (CPU time) and 4 threads (wall time); per trigger
// particle. Limit: 2 x BM_BoxContains (bench_geometry). xi is never reached there;
// BM_TriggerCheckReachable: the same with an xi some windows hold, searched without erosions.
// BM_SphFragments: the fragment output of 32768 SPH particles in 64 separate balls; per
// particle. Limit: 0.3 us per particle and output.
// BM_Conversion: one linear hexahedron of 1 mm converted into about 64 HCP particles of a
// pool; per element. Limit: 20 us per element. BM_ConversionRandomPacking: the same element
// filled from the random packing table (no limit of its own).
// Every loop reports its heap allocations per call.

#include "allocation_count.hpp"
#include "deck_model.hpp"
#include "scratch_folder.hpp"

#include "core/named_arrays.hpp"
#include "core/smp.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"
#include "model/run_settings.hpp"
#include "model/solid_families.hpp"
#include "particles/e2s_convert.hpp"
#include "particles/e2s_triggers.hpp"
#include "particles/particle_domain.hpp"
#include "particles/pressure_smoothing.hpp"
#include "particles/sph_fragments.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

using namespace tervane;

template <Pool P> void room_for(NamedArray<P> a, std::int64_t n) {
    if (room(a) < n) db_resize(a, 0, n - room(a));
    for (std::int64_t k = 1; k <= n; ++k)
        at(a, k) = pool_elem_t<P>{};
}

void block_model(int n) {
    const std::filesystem::path dir = tervane::bench::scratch_folder("tervane_bench_e2s");
    std::filesystem::create_directories(dir / "out");
    {
        std::ofstream k(dir / "block.k");
        k << "*UNIT_SYSTEM\nSI\n*TIME\n1.0\n*OUTPUT\n1.0, 1.0, 1.0\n"
          << "*COMPONENT_BOX\n1, 1, " << n << ", " << n << ", " << n
          << "\n0, 0, 0, 0.02, 0.02, 0.02\n"
          << "*MAT_METAL\n1, 7800, 2.0e11, 0.3\n1\n*CURVE\n1\n0, 200e6\n1, 200e6\n"
          << "*PART\n1, 1\n*SMOOTH_PRESSURE\n\"s\"\n1\n*END\n";
    }
    bench::model_from_deck(dir / "block.k", dir / "out");
}

void BM_PressureSmoothing(benchmark::State& state) {
    block_model(20);
    // Every element receives.
    at(ip_mat_parm, 105) = 1.0;
    const std::int64_t elements = element_count(2);
    const std::int64_t before = allocations.load();
    std::int64_t calls = 0;
    for (auto _ : state) {
        node_pressure_smoothing();
        ++calls;
    }
    // Read before the counters are filled in, which allocates.
    const std::int64_t allocated = allocations.load() - before;
    state.counters["ns_per_element_cycle"] =
        benchmark::Counter(static_cast<double>(calls * elements) * 1.0e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_call"] = static_cast<double>(allocated) / static_cast<double>(calls);
}

// n SPH particles (no others) in a domain box [0, L]^3, positions from a fixed sequence.
void particles(std::int64_t n, float L) {
    pdomain_count = 1;
    room_for(ip_pdomain_idata, 100);
    at(ip_pdomain_idata, 4) = static_cast<std::int32_t>(n);
    at(ip_pdomain_idata, 33) = 1;
    at(ip_pdomain_idata, 40) = 1;
    room_for(ip_pdomain_rdata, 100);
    for (int a = 0; a < 3; ++a)
        at(ip_pdomain_rdata, 4 + a) = L;
    room_for(ip_pdomain_coord, 8 * n);
    room_for(ip_pdomain_velo, 8 * n);
    room_for(ip_pdomain_leak, n);
    room_for(ip_pdomain_cmat_sph, 3 * n);
    room_for(ip_pdomain_hist, 23 * n);
    room_for(ip_pdomain_isph, kSphRecordWords);
    at(ip_pdomain_isph, 1) = 1;
    at(ip_pdomain_isph, 3) = 1;
    at(ip_pdomain_isph, 4) = static_cast<std::int32_t>(n);
    room_for(ip_scratch_1, 6 * n);
}

// One check a loop. With reachable, xi is one more than the most triggers any element has
// within 1.001 times the distance, so that windows holding as many are searched, yet none
// erodes and every loop does the same work.
void trigger_loop(benchmark::State& state, bool reachable) {
    block_model(20);
    // The element decisions on this many threads (1 without an argument).
    const auto threads = static_cast<std::int32_t>(state.range(0));
    smp_start(threads);
    const std::int64_t n = 32768;
    particles(n, 0.02f);
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    for (std::int64_t p = 1; p <= n; ++p) {
        for (int a = 0; a < 3; ++a)
            at(ip_pdomain_coord, 8 * (p - 1) + a + 1) = 0.02f * next();
        // Damage over the threshold of 0.9 below: a quarter trigger.
        at(ip_pdomain_hist, 2 * n + p) = p % 4 == 0 ? 0.95f : 0.0f;
    }
    const std::int32_t elements = element_count(2);
    room_for(ip_e2s_itrig, 20);
    room_for(ip_e2s_rtrig, 20);
    at(ip_e2s_itrig, 3) = 1;
    at(ip_e2s_itrig, 4) = 1;
    at(ip_e2s_itrig, 5) = elements;
    at(ip_e2s_itrig, 6) = 1;
    at(ip_e2s_itrig, 7) = static_cast<std::int32_t>(n);
    // Never reached: every element keeps being checked.
    at(ip_e2s_rtrig, 1) = 0.9;
    at(ip_e2s_rtrig, 2) = 1.0e20;
    at(ip_e2s_rtrig, 3) = 0.0005;
    at(ip_e2s_rtrig, 4) = 1.0e9;
    room_for(ip_e2s_elist, 2 * std::int64_t{elements});
    for (std::int32_t e = 1; e <= elements; ++e) {
        at(ip_e2s_elist, 2 * e - 1) = e;
        at(ip_e2s_elist, 2 * e) = 2;
    }
    room_for(ip_e2s_pptr, n + 1);
    room_for(ip_e2s_plist, n + 1);
    if (reachable) {
        const SolidFamilyArrays& hex = solid_family(2);
        const std::int32_t* nodes = ptr(hex.node);
        const std::int32_t stride = element_node_count(2);
        const double reach = 1.001 * at(ip_e2s_rtrig, 3);
        std::int32_t most = 0;
        for (std::int32_t e = 0; e < elements; ++e) {
            double c[3] = {0.0, 0.0, 0.0};
            for (int k = 0; k < 8; ++k)
                for (int a = 0; a < 3; ++a)
                    c[a] += at(ip_node_coord, 3 * std::int64_t{nodes[e * stride + k] - 1} + a + 1);
            std::int32_t near = 0;
            for (std::int64_t p = 4; p <= n; p += 4) {
                double r2 = 0.0;
                for (int a = 0; a < 3; ++a) {
                    const double d =
                        double(at(ip_pdomain_coord, 8 * (p - 1) + a + 1)) - c[a] / 8.0;
                    r2 += d * d;
                }
                near += r2 <= reach * reach;
            }
            most = std::max(most, near);
        }
        at(ip_e2s_rtrig, 4) = most + 1.0;
        state.counters["xi"] = most + 1.0;
    }
    const std::int64_t before = allocations.load();
    std::int64_t calls = 0;
    for (auto _ : state) {
        e2s_trigger_step();
        ++calls;
    }
    if (reachable) {
        std::int64_t failed = 0;
        for (std::int32_t e = 1; e <= elements; ++e)
            failed += ptr(solid_family(2).fail)[e - 1] != 0;
        if (failed != 0) state.SkipWithError("an element eroded");
    }
    // Read before the counters are filled in, which allocates.
    const std::int64_t allocated = allocations.load() - before;
    smp_start(1);
    state.counters["ns_per_trigger"] =
        benchmark::Counter(static_cast<double>(calls * n / 4) * 1.0e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_call"] = static_cast<double>(allocated) / static_cast<double>(calls);
    pdomain_count = 0;
}

void BM_TriggerCheck(benchmark::State& state) {
    trigger_loop(state, false);
}
void BM_TriggerCheckReachable(benchmark::State& state) {
    trigger_loop(state, true);
}

void BM_SphFragments(benchmark::State& state) {
    engine_reset();
    const std::int64_t balls = 64, per = 512, n = balls * per;
    particles(n, 100.0f);
    room_for(ip_mat_parm, kMatParmWords);
    at(ip_mat_parm, 1) = 7800.0;
    std::int64_t p = 1;
    for (std::int64_t b = 0; b < balls; ++b)
        for (std::int64_t k = 0; k < per; ++k, ++p) {
            const float c[3] = {10.0f + 20.0f * float(b % 4), 10.0f + 20.0f * float((b / 4) % 4),
                                10.0f + 20.0f * float(b / 16)};
            const float g[3] = {float(k % 8), float((k / 8) % 8), float(k / 64)};
            for (int a = 0; a < 3; ++a) {
                at(ip_pdomain_coord, 8 * (p - 1) + a + 1) = c[a] + 0.4f * g[a];
                at(ip_pdomain_velo, 8 * (p - 1) + a + 1) = a == 0 ? float(b) : 0.0f;
            }
            at(ip_pdomain_coord, 8 * (p - 1) + 4) = 0.2f;
            at(ip_pdomain_velo, 8 * (p - 1) + 4) = 0.01f;
            at(ip_pdomain_cmat_sph, n + p) = 1.0f;
        }
    run_settings.fragment_output_flags = 2;
    sph_fragment_arrays_create();
    const std::int64_t before = allocations.load();
    std::int64_t calls = 0;
    for (auto _ : state) {
        sph_fragments_output();
        ++calls;
    }
    // Read before the counters are filled in, which allocates.
    const std::int64_t allocated = allocations.load() - before;
    state.counters["fragments"] = sph_fragment_count;
    state.counters["ns_per_particle"] =
        benchmark::Counter(static_cast<double>(calls * n) * 1.0e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_call"] = static_cast<double>(allocated) / static_cast<double>(calls);
    run_settings.fragment_output_flags = 0;
    pdomain_count = 0;
}

// One conversion a loop with the given packing: 2 the HCP lattice, 1 the random table.
void conversion_loop(benchmark::State& state, double packing) {
    block_model(1);
    const std::int64_t pool = 1 << 16;
    particles(pool, 0.05f);
    room_for(ip_pdomain_mass, pool);
    room_for(ip_pdomain_active, pool);
    room_for(ip_pdomain_pres, pool);
    room_for(ip_pdomain_stress, 6 * pool);
    room_for(ip_pdomain_isub, 100);
    at(ip_pdomain_isub, 5) = 1;
    at(ip_pdomain_isub, 6) = static_cast<std::int32_t>(pool);
    at(ip_pdomain_isub, 8) = 1;
    // The block is one 20 mm element: particles of 5 mm give about 64 of them.
    at(ip_part_rdata, 132) = 1.0;
    at(ip_part_rdata, 133) = 0.005;
    at(ip_part_rdata, 137) = packing;
    std::int64_t calls = 0, made = 0;
    const std::int64_t before = allocations.load();
    for (auto _ : state) {
        if (at(ip_part_rdata, 135) + 200 > double(pool)) at(ip_part_rdata, 135) = 0.0;
        const double start = at(ip_part_rdata, 135);
        e2s_convert(1, 2);
        made += static_cast<std::int64_t>(at(ip_part_rdata, 135) - start);
        ++calls;
    }
    // Read before the counters are filled in, which allocates.
    const std::int64_t allocated = allocations.load() - before;
    state.counters["particles_per_element"] = double(made) / double(calls);
    state.counters["us_per_element"] =
        benchmark::Counter(static_cast<double>(calls) * 1.0e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_call"] = static_cast<double>(allocated) / static_cast<double>(calls);
    pdomain_count = 0;
}

void BM_Conversion(benchmark::State& state) {
    conversion_loop(state, 2.0);
}
// The random packing's cells of 10 particle sizes hold 1000 points each: the same element
// scans 8000 lattice points for about 70 particles.
void BM_ConversionRandomPacking(benchmark::State& state) {
    conversion_loop(state, 1.0);
}

} // namespace

BENCHMARK(BM_PressureSmoothing);
BENCHMARK(BM_TriggerCheck)->Arg(1);
// Wall time: the other threads' work is not in the main thread's CPU time.
BENCHMARK(BM_TriggerCheck)->Arg(4)->UseRealTime();
BENCHMARK(BM_TriggerCheckReachable)->Arg(1);
BENCHMARK(BM_TriggerCheckReachable)->Arg(4)->UseRealTime();
BENCHMARK(BM_SphFragments);
BENCHMARK(BM_Conversion);
BENCHMARK(BM_ConversionRandomPacking);
