// Conjugate gradients of selective mass scaling on the node system of a 40^3 block of linear
// hexahedra (41^3 nodes, every node coupled with its 26 neighbours): the time per stored
// entry of one product, and the products one direction takes.

#include "solver/sms.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using namespace tervane;

constexpr std::int32_t kSide = 41;
constexpr std::int32_t kNodes = kSide * kSide * kSide;

struct BlockSystem {
    std::vector<std::int32_t> row, col, flag;
    std::vector<float> val;
    std::vector<double> b, y, r, p, q;
    BlockSystem() {
        const auto id = [](std::int32_t i, std::int32_t j, std::int32_t k) {
            return 1 + i + kSide * (j + kSide * k);
        };
        row.push_back(1);
        // D M D of lumped masses with couplings of a scaling factor about 10: unit diagonal
        // (stored halved), rows dominated enough to keep it positive definite.
        for (std::int32_t k = 0; k < kSide; ++k)
            for (std::int32_t j = 0; j < kSide; ++j)
                for (std::int32_t i = 0; i < kSide; ++i) {
                    const std::int32_t a = id(i, j, k);
                    col.push_back(a);
                    val.push_back(0.5f);
                    for (std::int32_t dk = -1; dk <= 1; ++dk)
                        for (std::int32_t dj = -1; dj <= 1; ++dj)
                            for (std::int32_t di = -1; di <= 1; ++di) {
                                const std::int32_t x = i + di, y2 = j + dj, z = k + dk;
                                if (x < 0 || y2 < 0 || z < 0 || x >= kSide || y2 >= kSide ||
                                    z >= kSide)
                                    continue;
                                const std::int32_t c = id(x, y2, z);
                                if (c <= a) continue;
                                col.push_back(c);
                                val.push_back(-0.035f);
                            }
                    row.push_back(static_cast<std::int32_t>(col.size()) + 1);
                }
        flag.assign(kNodes, 1);
        b.assign(kNodes, 0.0);
        for (std::int32_t n = 0; n < kNodes; ++n) b[static_cast<std::size_t>(n)] = (n % 7) - 3.0;
        y.assign(kNodes, 0.0);
        r = p = q = y;
    }
    std::int32_t solve(std::int32_t limit) {
        return sms_conjugate_gradient(kNodes, row.data(), col.data(), val.data(), b.data(),
                                      flag.data(), y.data(), r.data(), p.data(), q.data(), 1e-8,
                                      limit);
    }
};

BlockSystem& block() {
    static BlockSystem s;
    return s;
}

// One iteration: one product plus the vector updates, per stored entry.
void BM_SmsProduct(benchmark::State& state) {
    BlockSystem& s = block();
    for (auto _ : state) benchmark::DoNotOptimize(s.solve(1));
    state.counters["ns_per_entry"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(s.col.size()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SmsProduct)->Unit(benchmark::kMillisecond);

// One direction of the solve to the tolerance.
void BM_SmsSolveDirection(benchmark::State& state) {
    BlockSystem& s = block();
    std::int32_t products = 0;
    for (auto _ : state) products = s.solve(200);
    state.counters["products"] = products;
}
BENCHMARK(BM_SmsSolveDirection)->Unit(benchmark::kMillisecond);

} // namespace
