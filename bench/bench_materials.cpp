// Cost of one Johnson-Cook point update as the stress update calls it: a sweep over a block
// of points of one material, each with its own stress and history, per benchmark iteration.
// The item rate is points per second.

#include "materials/mat_jc.hpp"
#include "core/run_phase.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

namespace {

using namespace tervane;

constexpr int kPoints = 1024;
constexpr double kE = 200e9, kNu = 0.3;

struct Block {
    std::array<double, 200> params{};
    std::vector<std::array<double, 8>> history;
    std::vector<std::array<double, 6>> stress;
    std::vector<std::array<double, 6>> strain;
    std::int32_t failed = 0;

    // Rate and temperature terms and heating all on.
    Block() : history(kPoints), stress(kPoints), strain(kPoints) {
        auto slot = [&](int k) -> double& { return params[static_cast<std::size_t>(k - 1)]; };
        slot(1) = 7850.0;
        slot(2) = kE;
        slot(3) = kNu;
        slot(7) = 350e6;
        slot(8) = 275e6;
        slot(9) = 0.36;
        slot(10) = 0.022;
        slot(11) = 1.0;
        slot(12) = 293.0;
        slot(13) = 1793.0;
        slot(14) = 1.0;
        slot(72) = 477.0;
        slot(74) = 0.9;
        slot(75) = 293.0;
        slot(197) = kE / (2.0 * (1.0 + kNu));
        slot(198) = kE / (3.0 * (1.0 - 2.0 * kNu));
        for (int p = 0; p < kPoints; ++p)
            mat_jc_init(params.data(), stress[p].data(), history[p].data());
    }

    void sweep(double d) {
        const double increment[6] = {d, -0.5 * d, -0.5 * d, 0.0, 0.0, 0.0};
        for (int p = 0; p < kPoints; ++p) {
            for (int i = 0; i < 6; ++i)
                strain[p][static_cast<std::size_t>(i)] += increment[i];
            mat_jc_update(strain[p].data(), increment, stress[p].data(), failed, history[p].data(),
                          params.data());
        }
    }
};

// Points oscillating well inside the yield surface.
void BM_MatJcElastic(benchmark::State& state) {
    Block block;
    time_data[kTimeStep] = 1e-7;
    double d = 1e-5;
    for (auto _ : state) {
        block.sweep(d);
        d = -d;
        benchmark::DoNotOptimize(block.stress.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_MatJcElastic);

// Points loaded past yield and kept flowing at 1000 per second, heating as they go.
void BM_MatJcYielding(benchmark::State& state) {
    Block block;
    time_data[kTimeStep] = 1e-7;
    for (int k = 0; k < 20; ++k)
        block.sweep(1e-4);
    for (auto _ : state) {
        block.sweep(1e-4);
        benchmark::DoNotOptimize(block.stress.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_MatJcYielding);

} // namespace
