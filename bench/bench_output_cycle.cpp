// The output driver of a cycle that writes nothing (only the face values are rebuilt) on a mesh
// of 1,000,000 faces, and the formatting of the element.out and node.out lines. One full result
// state of a block of 100,000 linear hexahedra: what the main thread spends building it on 1 and
// 8 *SMP threads (every chunk computed; the cycle waits for this much), and what the writer
// thread then spends writing it to disk beside the cycles.

#include "app/engine_reset.hpp"
#include "app/run_control.hpp"
#include "core/echo.hpp"
#include "core/named_arrays.hpp"
#include "core/pools.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/smp.hpp"
#include "core/timers.hpp"
#include "model/faces.hpp"
#include "model/run_settings.hpp"
#include "output/output_manager.hpp"
#include "output/result_output.hpp"
#include "output/result_text_output.hpp"

#include "hex_block_model.hpp"

#include <benchmark/benchmark.h>

#include <fstream>

#include <filesystem>
#include <string>

namespace {

using namespace tervane;

trv_output::ByteBuffer& scratch() {
    static trv_output::ByteBuffer b;
    return b;
}

constexpr std::int32_t kFaces = 1000000;

void set_up() {
    static bool ready = false;
    if (ready) return;
    ready = true;
    engine_reset();
    output_folder = std::filesystem::temp_directory_path().string() + "/";
    echo_enabled = 0;
    timers_init_(timer_values);
    face_total = kFaces;
    db_resize(ip_face_val, 0, std::int64_t{kFaceValueColumns} * kFaces);
    float* v = ptr(ip_face_val);
    for (std::int64_t i = 0; i < kFaces; ++i) {
        v[kFaceContactPressure * std::int64_t{kFaces} + i] = 1.0f + 1.0e-6f * static_cast<float>(i);
        v[kFaceGasPressure * std::int64_t{kFaces} + i] = 0.5f;
        v[kFaceFriction * std::int64_t{kFaces} + i] = 0.3f;
    }
    // Mid-run: no interval has elapsed and nothing is requested.
    auto& td = time_data;
    td[kCurrentTime] = 0.5;
    td[kEndTime] = 1.0;
    td[kStateInterval] = 0.01;
    td[kTextInterval] = 0.001;
    td[kDumpInterval] = 1.0e20;
    td[kSinceState] = td[kSinceText] = td[kSinceDump] = 0.0;
}

void BM_NonOutputCycle(benchmark::State& state) {
    set_up();
    for (auto _ : state) {
        // The contact pass hands fresh friction values every cycle.
        face_friction_refreshed();
        result_output(0);
        benchmark::ClobberMemory();
    }
    state.counters["ns/face"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFaces,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NonOutputCycle)->Unit(benchmark::kMillisecond);

void BM_ElementLine(benchmark::State& state) {
    const double stress[6] = {1.25e8, -3.5e7, 2.0e6, 1.0e5, -4.75e4, 3.0e3};
    const double strain[6] = {1.0e-3, -2.5e-4, 3.0e-5, 0.0, 1.5e-6, -7.0e-7};
    std::string line;
    double t = 1.0e-4;
    for (auto _ : state) {
        element_text_line(line, t, 123456, 8, stress, strain, 1.25e-7, 0.0125, 0.5);
        benchmark::DoNotOptimize(line.data());
        t += 1.0e-9;
    }
    // 18 formatted values per line.
    state.counters["ns/value"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 18,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ElementLine);

void BM_NodeLine(benchmark::State& state) {
    double values[16];
    for (int k = 0; k < 16; ++k)
        values[k] = 1.0e-3 * (k + 1) - 0.0075;
    std::string line;
    double t = 1.0e-4;
    for (auto _ : state) {
        node_text_line(line, t, 987654, values);
        benchmark::DoNotOptimize(line.data());
        t += 1.0e-9;
    }
    state.counters["ns/value"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 18,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NodeLine);

// The manager of the block's database in a folder of its own, its quantity lists built (the
// database there exists, so no geometry is written).
struct BlockDatabase {
    std::string folder = std::filesystem::temp_directory_path().string() + "/tervane_bench_states/";
    trv_output::OutputManager manager{folder, "tervane.trv"};
    trv_output::StateViews views;
    trv_output::StateFiles files;
    BlockDatabase() {
        hexblock::Model& m = hexblock::hexBlockModel();
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "tervane.trv", std::ios::trunc);
        manager.setUp(1, 0, 1);
        views.nodes = m.nodes;
        for (auto& e : views.elements)
            e.partCount = hexblock::kParts;
        views.elements[1] = m.view; // linear hexahedra
        views.materials = m.materials;
        trv_output::GeometryViews geometry;
        geometry.nodes = views.nodes;
        geometry.elements = views.elements;
        geometry.materials = views.materials;
        manager.writeGeometry(geometry);
    }
    ~BlockDatabase() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

BlockDatabase& block() {
    set_up();
    static BlockDatabase b;
    return b;
}

void BM_ResultStateBuild(benchmark::State& state) {
    BlockDatabase& b = block();
    smp_start(static_cast<std::int32_t>(state.range(0)));
    std::int32_t k = 0;
    for (auto _ : state) {
        b.manager.buildState(1.0e-3f, 1.0e-6f, k++ % 10, b.views, b.files);
        benchmark::DoNotOptimize(b.files.state.chunkCount());
    }
    smp_stop();
    state.counters["ns/element"] = benchmark::Counter(
        double(hexblock::kElements),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["MB"] = double(b.files.state.framed(0, scratch()).size()) / 1.0e6;
}
BENCHMARK(BM_ResultStateBuild)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ResultStateWrite(benchmark::State& state) {
    BlockDatabase& b = block();
    b.manager.buildState(1.0e-3f, 1.0e-6f, 0, b.views, b.files);
    for (auto _ : state) {
        const std::string failure = trv_output::writeStateFiles(b.files, scratch());
        if (!failure.empty()) state.SkipWithError(failure.c_str());
    }
}
BENCHMARK(BM_ResultStateWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
