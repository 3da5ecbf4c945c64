// The host-device launches of the GPU runtime layer against bare loops over the same items:
// a vector add, a float sum and the CSR product (per stored entry), on one host device and one
// thread.

#include "core/gpu_scratch.hpp"
#include "gpu/reductions.hpp"
#include "gpu/vector_operations.hpp"
#include "platform/gpu_runtime.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace tervane;
using namespace tervane::gpu;

namespace {

// Each launch benchmark calls this before its first launch, so that the launch finds exactly one
// default-constructed host device; the bare loops need no device and skip it.
void one_host_device() {
    platform::HostDeviceSetup s;
    s.devices.resize(1);
    platform::use_host_devices(s);
}

void BM_VectorAddLaunch(benchmark::State& state) {
    one_host_device();
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    // y is tiny because x accumulates across iterations: after a million of them an entry has
    // grown only from 1 to about 1.001, so the operands stay ordinary doubles.
    std::vector<double> x(n, 1.0), y(n, 1e-9);
    for (auto _ : state) {
        launch_vector_add(x.data(), y.data(), 2147483647, n, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

void BM_VectorAddBare(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    std::vector<double> x(n, 1.0), y(n, 1e-9);
    for (auto _ : state) {
        double* xp = x.data();
        const double* yp = y.data();
        for (std::size_t i = 0; i < n; ++i)
            xp[i] = xp[i] + yp[i];
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

void BM_ReduceSumFloat(benchmark::State& state) {
    one_host_device();
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    std::vector<float> p(n, 0.5f);
    // Declared outside the loop, so one storage object serves every call and its construction is
    // not timed.
    CubStorage storage;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            *reduce_sum_float(p.data(), storage, static_cast<int>(n), nullptr));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

void BM_SumFloatBare(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    std::vector<float> p(n, 0.5f);
    for (auto _ : state) {
        // The sum is exact in float: partial sums are multiples of 0.5 up to 500000 for the
        // 1000000 items registered below, so the order of addition cannot change the result.
        float s = 0;
        for (std::size_t i = 0; i < n; ++i)
            s = s + p[i];
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

// A banded node matrix of 27 entries per row, as a hexahedral mesh couples its nodes.
struct Csr {
    // Zero-based CSR: the entries of row r lie from rows[r] up to but not including rows[r + 1],
    // so rows starts with a 0 and ends up with nodes + 1 elements.
    std::vector<float> values;
    std::vector<int> rows, cols;
    // Three interleaved components per node; one stored entry couples two nodes and multiplies all
    // three components.
    std::vector<double> x, y;
    explicit Csr(int nodes)
        : rows(1, 0), x(3 * static_cast<std::size_t>(nodes), 1.0),
          y(3 * static_cast<std::size_t>(nodes)) {
        for (int r = 0; r < nodes; ++r) {
            for (int k = -13; k <= 13; ++k) {
                // Columns outside the matrix are dropped. The band reaches 13 * 37 = 481 columns
                // to either side, so with 20000 nodes rows 481 to 19518 hold all 27 entries, while
                // row 0 keeps only k = 0 to 13, which is 14. In total 533266 entries remain of
                // 540000.
                const int c = r + k * 37;
                if (c < 0 || c >= nodes) continue;
                cols.push_back(c);
                values.push_back(1.0f / static_cast<float>(k * k + 1));
            }
            rows.push_back(static_cast<int>(cols.size()));
        }
    }
};

void BM_SpmvLaunch(benchmark::State& state) {
    one_host_device();
    Csr m(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // The last argument counts scalar components, not nodes: 60000 for 20000 nodes.
        launch_spmv_csr(m.values.data(), m.rows.data(), m.cols.data(), m.x.data(), m.y.data(),
                        2147483647, static_cast<std::uint32_t>(m.x.size()));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * m.values.size()));
}

void BM_SpmvBare(benchmark::State& state) {
    Csr m(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const std::size_t rows = m.rows.size() - 1;
        for (std::size_t r = 0; r < rows; ++r) {
            double sx = 0, sy = 0, sz = 0;
            for (int j = m.rows[r]; j < m.rows[r + 1]; ++j) {
                // The float entry is widened before the fma calls, so the accumulation is wholly
                // in double.
                const double a = m.values[static_cast<std::size_t>(j)];
                const std::size_t c =
                    3 * static_cast<std::size_t>(m.cols[static_cast<std::size_t>(j)]);
                sx = std::fma(a, m.x[c], sx);
                sy = std::fma(a, m.x[c + 1], sy);
                sz = std::fma(a, m.x[c + 2], sz);
            }
            m.y[3 * r] = sx;
            m.y[3 * r + 1] = sy;
            m.y[3 * r + 2] = sz;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * m.values.size()));
}

} // namespace

BENCHMARK(BM_VectorAddLaunch)->Arg(300000);
BENCHMARK(BM_VectorAddBare)->Arg(300000);
BENCHMARK(BM_ReduceSumFloat)->Arg(1000000);
BENCHMARK(BM_SumFloatBare)->Arg(1000000);
BENCHMARK(BM_SpmvLaunch)->Arg(20000);
BENCHMARK(BM_SpmvBare)->Arg(20000);
