// undex_apply on a steel plate of 64 x 64 x 1 linear hexahedra (1 cm each) whose every external
// face (8448 four-node faces) a 1 kg charge 1 m below it loads, in the shock phase and in the
// bubble phase. The model is built from a generated command file by the model build of a run,
// one thread; no undex.out rows are due.
//
// Limit: 1 us per loaded face and cycle.

#include "deck_model.hpp"

#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "loads/undex.hpp"
#include "scratch_folder.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace {

using namespace tervane;

bool built = false;
std::vector<double> bubble; // the load's real words after the build

void build() {
    if (built) return;
    const std::filesystem::path dir =
        tervane::bench::scratch_folder("tervane_bench_undex");
    std::filesystem::create_directories(dir / "out");
    {
        std::ofstream k(dir / "undex.k");
        k << "*UNIT_SYSTEM\nSI\n*TIME\n1.0\n*OUTPUT\n1.0, 1.0, 1.0\n"
          << "*COMPONENT_BOX\n1, 1, 64, 64, 1\n0.0, 0.0, 0.0, 0.64, 0.64, 0.01\n"
          << "*MAT_ELASTIC\n1, 7850.0, 2.1e11, 0.3\n*PART\n1, 1\n"
          << "*LOAD_UNDEX\n1\nP, 1, 0.32, 0.32, -1.0, 0, 10.0\n"
          << "1.0, 1600.0, 5.24e7, 530.0, 0.13, 0.18, 1.3, 1.045e9\n0.5, 2.0, 0.0, 0.0, 0.0\n"
          << "*END\n";
    }
    bench::model_from_deck(dir / "undex.k", dir / "out");
    bubble.assign(ptr(ip_undex_rdata), ptr(ip_undex_rdata) + 100);
    time_data[kTextInterval] = 1.0e20;
    time_data[kSinceText] = 0.0;
    time_data[kEndTime] = 1.0e20;
    time_data[kTimeStep] = 1.0e-7;
    built = true;
}

// t: the time of every cycle (the bubble state is put back before each repetition).
void undex(benchmark::State& state, double t) {
    build();
    std::copy(bubble.begin(), bubble.end(), ptr(ip_undex_rdata));
    at(ip_undex_idata, 5) = 0;
    time_data[kCurrentTime] = t;
    const std::int64_t faces = at(ip_undex_idata, 3) - at(ip_undex_idata, 2) + 1;
    for (auto _ : state) {
        undex_apply();
        benchmark::ClobberMemory();
    }
    state.counters["faces"] = static_cast<double>(faces);
    state.counters["per_face"] = benchmark::Counter(static_cast<double>(faces),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

// The shock phase lasts 7 time constants, 0.7 ms for this charge.
void BM_UndexShockPhase(benchmark::State& s) {
    undex(s, 2.0e-4);
}
void BM_UndexBubblePhase(benchmark::State& s) {
    undex(s, 2.0e-3);
}
BENCHMARK(BM_UndexShockPhase)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UndexBubblePhase)->Unit(benchmark::kMicrosecond);

} // namespace
