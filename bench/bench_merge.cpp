// Set-up time of the *MERGE tie building: two blocks of n x n x n hexahedra, each meshed on its
// own, the first (slave) tied to the second (master) with a *MERGE of their parts. The model is
// built as a run builds it; the benchmark then times both passes of merge_pairs_build (the
// constraint list starts between them, as the build makes them, left out). Reported per slave
// node; from n = 10 to n = 28 the slave nodes and master faces grow about 8 times.

#include "app/engine_reset.hpp"
#include "app/solver_run.hpp"
#include "build/model_build.hpp"
#include "connectors/merges.hpp"
#include "core/echo.hpp"
#include "core/named_arrays.hpp"
#include "core/pools.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "fracture/order_constraints.hpp"
#include "functions/parameters.hpp"
#include "model/model_counts.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace tervane;

// A folder of its own for the deck and the files the set-up writes, removed at exit.
std::string folder() {
    static const struct Folder {
        std::string path;
        Folder() {
            std::string p = std::filesystem::temp_directory_path().string() + "/merge_bench_XXXXXX";
            path = std::string(::mkdtemp(p.data())) + "/";
        }
        ~Folder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } f;
    return f.path;
}

// The two blocks and their merge, built up to the end of model initialisation.
void build(std::int32_t n) {
    engine_reset();
    output_folder = folder();
    echo_enabled = 0;
    benchmark_run = 1;
    const std::string cells = std::to_string(n);
    const std::string deck = folder() + "merge.k";
    std::ofstream(deck) << "*TIME\n1.0e-3\n*COMPONENT_BOX\n1, 1, " << cells << ", " << cells << ", "
                        << cells << "\n0, 0, 0, 1, 1, 1\n*COMPONENT_BOX\n2, 2, " << cells << ", "
                        << cells << ", " << cells
                        << "\n1, 0, 0, 2, 1, 1\n*MAT_ELASTIC\n1, 7800, 2.0e11, 0.3\n"
                           "*PART\n1, 1\n*PART\n2, 1\n*MERGE\nP, 1, P, 2\n*END\n";
    db_init();
    parm_arrays_create();
    parm_set("seed", 1.0);
    DriverState& d = driver_state;
    d = DriverState{};
    d.input_names[0] = deck;
    d.input_count = 1;
    result_file_names();
    read_command_files(d);
    data_phase = 1;
    std::int32_t work = 0;
    model_init(work, 0);
}

void BM_merge_pairs_build(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    build(n);
    const auto nodes = static_cast<std::size_t>(node_total);
    std::vector<std::int32_t> slots, numbers, marks(nodes, 0);
    std::vector<double> values;
    const std::int32_t slaves = at(ip_merge_ptr_sn, 2) - at(ip_merge_ptr_sn, 1);
    std::int32_t springs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        slots.assign(40 * nodes, 0);
        values.assign(12 * nodes, 0.0);
        numbers.assign(nodes, 0);
        std::fill(ptr(ip_jcon1), ptr(ip_jcon1) + 2 * nodes + 2, 0);
        const MergeWork w{slots, values, numbers, marks};
        state.ResumeTiming();
        merge_pairs_build(1, springs, w);
        state.PauseTiming();
        std::int32_t c1 = 0, c2 = 0;
        order_constraint_sizes(marks, c1, c2);
        state.ResumeTiming();
        merge_pairs_build(2, springs, w);
    }
    state.counters["slave nodes"] = slaves;
    state.counters["master faces"] = at(ip_merge_ptr_mf, 2) - at(ip_merge_ptr_mf, 1);
    state.counters["per slave node"] = benchmark::Counter(
        slaves, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_merge_pairs_build)->Arg(10)->Arg(28)->Unit(benchmark::kMillisecond);

} // namespace
