// output_section_write on one sampling section holding every integration point of a 10 x 10 x
// 10 block of linear hexahedra (8,000 points, outside a text-output step), and
// damage_mapping_apply with one mapping pending far ahead (the cost of every cycle); and the
// reads of the section pass alone, the floor its memory traffic sets.
// seconds_per_point is the time per sampling point and pass; allocs_per_pass counts heap
// allocations inside the timed loop.

#include "allocation_count.hpp"
#include "core/lane_width.hpp"
#include "lane_width_arg.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "elements/hexl.hpp"
#include "model/feature_counts.hpp"
#include "model/solid_families.hpp"
#include "output/damage_maps.hpp"
#include "output/output_sections.hpp"
#include "sensor_block_model.hpp"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace tervane;

constexpr std::int32_t kElements = sensorblock::kElements;
constexpr std::int32_t kPoints = 8 * kElements;

void set_up() {
    static bool ready = false;
    if (ready) return;
    ready = true;
    sensorblock::build();
    const auto ne = static_cast<std::size_t>(kElements);
    const SolidFamilyArrays& hex = solid_family(kHexLinear);
    using sensorblock::fill;
    // Identity deformation gradients.
    std::vector<double> fmat(72 * ne, 0.0);
    for (std::size_t q = 0; q < 8 * ne; ++q)
        fmat[9 * q] = fmat[9 * q + 4] = fmat[9 * q + 8] = 1.0;
    fill(hex.fmat, fmat);
    hexl_shape_tables();

    section_count = 1;
    fill(ip_section_idata, std::vector<std::int32_t>(kSectionIntWords, 0));
    fill(ip_section_rdata, std::vector<double>(kSectionRealWords, 0.0));
    at(ip_section_idata, 1) = 1;
    at(ip_section_idata, 8) = 1;
    at(ip_section_idata, 9) = kPoints;
    const double axes[9] = {0, 1, 0, 0, 0, 1, 1, 0, 0};
    for (int k = 0; k < 9; ++k)
        at(ip_section_rdata, 1 + k) = axes[k];
    at(ip_section_rdata, 10) = 1.0e-6;
    std::vector<std::int32_t> slots;
    for (std::int32_t e = 1; e <= kElements; ++e)
        for (std::int32_t q = 1; q <= 8; ++q)
            slots.insert(slots.end(), {e, kHexLinear, q, 1 + q % 2});
    fill(ip_section_ip, slots);
    // Each slot's points a little off its integration point, as a sampled cut leaves them.
    std::vector<double> offsets(3 * static_cast<std::size_t>(kPoints));
    for (std::size_t k = 0; k < offsets.size(); ++k)
        offsets[k] = 1.0e-3 * static_cast<double>(k % 7) - 3.0e-3;
    fill(ip_section_offset, offsets);

    fill(ip_inidmap_idata, std::vector<std::int32_t>(100, 0));
    fill(ip_inidmap_rdata, std::vector<double>(100, 0.0));
    at(ip_inidmap_rdata, 1) = 1.0;

    time_data[kCurrentTime] = 1.0e-4;
    time_data[kEndTime] = 1.0;
    time_data[kTextInterval] = 1.0e-5;
    time_data[kSinceText] = 0.0;
}

void BM_SectionWrite(benchmark::State& state) {
    if (!lane_width_arg(state, 0)) return;
    set_up();
    output_section_write();
    allocations = 0;
    for (auto _ : state) {
        output_section_write();
        benchmark::ClobberMemory();
    }
    state.counters["allocs_per_pass"] = benchmark::Counter(static_cast<double>(allocations.load()),
                                                           benchmark::Counter::kAvgIterations);
    state.counters["seconds_per_point"] = benchmark::Counter(
        static_cast<double>(kPoints),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// Argument: the lane width (core/lane_width.hpp).
BENCHMARK(BM_SectionWrite)
    ->ArgName("lanes")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMicrosecond);

// The memory floor of the pass above: one read of every word it takes per sampling point
// (slot, local stress, rotation, deformation gradient, offset, temperature), summed.
void BM_SectionReadsAlone(benchmark::State& state) {
    set_up();
    const SolidFamilyArrays& hex = solid_family(kHexLinear);
    const std::int32_t* slots = ptr(ip_section_ip);
    const double* stress = ptr(hex.stress);
    const double* rmat = ptr(hex.rmat);
    const double* fmat = ptr(hex.fmat);
    const double* history = ptr(hex.history);
    const double* offsets = ptr(ip_section_offset);
    for (auto _ : state) {
        // Independent sums, so that the adds do not hide the memory time.
        double sum[8] = {};
        for (std::int32_t k = 0; k < kPoints; ++k) {
            const std::int64_t q = std::int64_t{slots[4 * k] - 1} * 8 + slots[4 * k + 2] - 1;
            for (int j = 0; j < 6; ++j)
                sum[j] += stress[6 * q + j];
            for (int j = 0; j < 8; ++j)
                sum[j] += rmat[9 * q + j] + fmat[9 * q + j];
            for (int j = 0; j < 3; ++j)
                sum[j] += offsets[3 * k + j];
            sum[7] += rmat[9 * q + 8] + fmat[9 * q + 8] + history[4 * q + 1] * slots[4 * k + 3];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["seconds_per_point"] = benchmark::Counter(
        static_cast<double>(kPoints),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SectionReadsAlone)->Unit(benchmark::kMicrosecond);

void BM_DamageMappingPending(benchmark::State& state) {
    set_up();
    damage_mapping_pending_reset();
    damage_mapping_apply(0);
    allocations = 0;
    for (auto _ : state) {
        damage_mapping_apply(0);
        benchmark::ClobberMemory();
    }
    state.counters["allocs_per_pass"] = benchmark::Counter(static_cast<double>(allocations.load()),
                                                           benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DamageMappingPending);

} // namespace
