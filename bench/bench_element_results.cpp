// The element results of one state for 100,000 linear hexahedra of material type 2 with the
// default settings (three tensor chunks, seven scalar chunks, the nodal ranges), and the
// stress measure set alone. Counters: time per integration point, and heap allocations per
// call of the writer (these must not grow with the element count).

#include "app/engine_reset.hpp"
#include "core/named_arrays.hpp"
#include "core/pools.hpp"
#include "core/run_state.hpp"
#include "model/material_type_table.hpp"
#include "output/element_writer.hpp"

#include "hex_block_model.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <ostream>
#include <streambuf>
#include <vector>

namespace {

std::atomic<std::int64_t> allocations{0};

} // namespace

// The counting operator new takes its memory from malloc, so free is the matching release.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using namespace trv_output;

// Discards what it is given, as a file would take it.
class NullBuffer : public std::streambuf {
  protected:
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
    int overflow(int c) override { return c; }
};

using namespace hexblock;

hexblock::Model& model() {
    static const bool reset = (tervane::engine_reset(), true);
    (void)reset;
    return hexBlockModel();
}

void BM_ElementWriteData(benchmark::State& state) {
    Model& m = model();
    NullBuffer sink;
    std::ostream os(&sink);
    ElementWriter writer(kFormatVersion, kFlagReducedPoints, m.settings, m.attributes);
    RangeTable ranges(kParts);
    std::int64_t allocs = 0;
    for (auto _ : state) {
        for (auto& slot : ranges)
            slot.clear();
        const std::int64_t before = allocations.load();
        writer.writeData(os, 1, ranges, m.histories, m.view, m.nodes, m.materials, m.particles,
                         kParts, 8, kPoints, kPoints, 1, 1, 1e-6f, ElementType::LinearHexahedron);
        allocs = allocations.load() - before;
        benchmark::DoNotOptimize(ranges.data());
    }
    state.counters["point"] = benchmark::Counter(double(kElements) * kPoints,
                                                 benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
    state.counters["allocs/call"] = double(allocs);
}
BENCHMARK(BM_ElementWriteData)->Unit(benchmark::kMillisecond);

void BM_StressMeasures(benchmark::State& state) {
    Model& m = model();
    const std::size_t nq = std::size_t{kElements} * kPoints;
    for (auto _ : state) {
        float sum = 0.0f;
        for (std::size_t p = 0; p < nq; ++p) {
            const double* s = m.stress.data() + 6 * p;
            const Tensor6 t{float(s[0]), float(s[1]), float(s[2]),
                            float(s[3]), float(s[4]), float(s[5])};
            sum += stressMeasures(t)[11];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["point"] = benchmark::Counter(
        double(nq), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StressMeasures)->Unit(benchmark::kMillisecond);

} // namespace
