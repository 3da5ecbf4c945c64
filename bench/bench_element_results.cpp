// The element results of one state for 100,000 linear hexahedra of material type 2 with the
// default settings (three tensor chunks, seven scalar chunks, the nodal ranges), and the
// stress measure set alone. Counters: time per integration point, and heap allocations per
// call of the writer (these must not grow with the element count).

#include "app/engine_reset.hpp"
#include "core/run_state.hpp"
#include "core/named_arrays.hpp"
#include "core/pools.hpp"
#include "model/material_type_table.hpp"
#include "output/element_writer.hpp"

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

constexpr std::int32_t kSide = 46; // 46^3 = 97,336 hexahedra ...
constexpr std::int32_t kElements = 100000; // ... rounded up to 100,000 by a partial layer
constexpr std::int32_t kPoints = 8;
constexpr std::int32_t kHistory = 8;
constexpr std::int32_t kParts = 4;

// Discards what it is given, as a file would take it.
class NullBuffer : public std::streambuf {
  protected:
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
    int overflow(int c) override { return c; }
};

struct Model {
    std::vector<double> stress, strain, increment, orientation, history, coords, initial, velo;
    std::vector<std::int64_t> starts;
    std::vector<std::int32_t> parts, erosion, connectivity;
    std::vector<float> penetration;
    std::int32_t materialTypes[kParts] = {2, 2, 2, 2};
    std::int32_t partMaterials[kParts] = {1, 2, 3, 4};
    std::vector<double> parameters = std::vector<double>(200 * kParts, 0.0);
    tervane::MaterialTypeTable table;
    ElementView view;
    NodeView nodes;
    MaterialView materials;
    PdomainView particles;
    OutputAttributeSettings settings;
    OutputAttributeTable attributes;
    std::vector<ContourHistory> histories;
};

Model& model() {
    static Model* m = [] {
        auto* m = new Model;
        tervane::engine_reset();
        tervane::db_resize(tervane::ip_hexl_i2u, 0, kElements);
        tervane::db_resize(tervane::ip_hexl_volume, 0, std::int64_t{kElements} * kPoints);
        tervane::db_resize(tervane::ip_part_i2u, 0, kParts);
        for (std::int32_t p = 1; p <= kParts; ++p)
            tervane::at(tervane::ip_part_i2u, p) = 10 * p;
        const std::int32_t n1 = kSide + 1;
        const std::int32_t layers = (kElements + kSide * kSide - 1) / (kSide * kSide);
        const std::int32_t nodeCount = n1 * n1 * (layers + 1);
        auto node = [&](int i, int j, int k) { return 1 + i + n1 * (j + n1 * k); };
        const std::size_t nq = std::size_t{kElements} * kPoints;
        m->stress.resize(6 * nq);
        m->strain.resize(6 * nq);
        m->increment.resize(6 * nq);
        m->orientation.resize(9 * nq);
        m->history.resize(kHistory * nq);
        for (std::size_t p = 0; p < nq; ++p) {
            const double a = 0.001 * double(p % 9973);
            for (int i = 0; i < 6; ++i) {
                m->stress[6 * p + i] = 100.0 * std::sin(a + i);
                m->strain[6 * p + i] = 0.01 * std::cos(a + 2 * i);
                m->increment[6 * p + i] = 1e-5 * std::sin(3 * a + i);
            }
            const double c = std::cos(a), s = std::sin(a);
            const double q[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
            for (int i = 0; i < 9; ++i)
                m->orientation[9 * p + i] = q[i];
            for (int v = 0; v < kHistory; ++v)
                m->history[kHistory * p + v] = a * (v + 1);
        }
        for (std::int32_t e = 0; e < kElements; ++e) {
            const int i = e % kSide, j = (e / kSide) % kSide, k = e / (kSide * kSide);
            const int corners[8] = {node(i, j, k),         node(i + 1, j, k),
                                    node(i + 1, j + 1, k), node(i, j + 1, k),
                                    node(i, j, k + 1),     node(i + 1, j, k + 1),
                                    node(i + 1, j + 1, k + 1), node(i, j + 1, k + 1)};
            m->connectivity.insert(m->connectivity.end(), corners, corners + 8);
            m->starts.push_back(1 + std::int64_t{e} * kPoints * kHistory);
            m->parts.push_back(1 + k * kParts / (layers + 1));
            m->erosion.push_back(0);
            tervane::at(tervane::ip_hexl_i2u, e + 1) = e + 1;
            for (std::int32_t q = 1; q <= kPoints; ++q)
                tervane::at(tervane::ip_hexl_volume, std::int64_t{e} * kPoints + q) = 1.25e-4;
        }
        m->coords.resize(3 * std::size_t(nodeCount));
        for (std::size_t i = 0; i < m->coords.size(); ++i)
            m->coords[i] = 0.01 * double(i % 997);
        m->initial = m->coords;
        m->velo.assign(m->coords.size(), 1.5);
        m->penetration.assign(std::size_t(nodeCount), 0.0f);
        m->table.history_count[2] = kHistory;

        ElementView& v = m->view;
        v.elementCount = kElements;
        v.partCount = kParts;
        v.nodesPerElement = 8;
        v.cornerNodes = 8;
        v.integrationPoints = kPoints;
        v.history = m->history.data();
        v.historyStarts = m->starts.data();
        v.connectivity = m->connectivity.data();
        v.partIndex = m->parts.data();
        v.erosionFlags = m->erosion.data();
        v.orientation = m->orientation.data();
        v.strain = m->strain.data();
        v.strainIncrement = m->increment.data();
        v.stress = m->stress.data();
        m->nodes.nodeCount = nodeCount;
        m->nodes.coordinates = m->coords.data();
        m->nodes.initialCoordinates = m->initial.data();
        m->nodes.velocities = m->velo.data();
        m->nodes.contactPenetration = m->penetration.data();
        m->nodes.addedMass = m->penetration.data();
        m->materials.materialTypes = m->materialTypes;
        m->materials.typeTables = &m->table;
        m->materials.partMaterials = m->partMaterials;
        m->materials.materialParameters = m->parameters.data();
        m->histories = buildContourHistories(m->settings, v, m->materials, kElements);
        return m;
    }();
    return *m;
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
                         kParts, 8, kPoints, kPoints, 1, 1, 1e-6f,
                         ElementType::LinearHexahedron);
        allocs = allocations.load() - before;
        benchmark::DoNotOptimize(ranges.data());
    }
    state.counters["point"] = benchmark::Counter(
        double(kElements) * kPoints,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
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
