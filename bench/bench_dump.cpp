// A dump of 256 MiB of pool contents to /dev/shm: the continuation database with its archive
// against a plain fwrite of the same bytes, and the checksum alone.

#include "app/engine_reset.hpp"
#include "core/echo.hpp"
#include "core/named_arrays.hpp"
#include "core/pools.hpp"
#include "core/result_files.hpp"
#include "core/run_state.hpp"
#include "core/timers.hpp"
#include "output/continuation_database.hpp"
#include "output/durable_file.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using namespace tervane;

// Counted in 8-byte reals: 268,435,456 bytes / 8 = 33,554,432 elements.
constexpr std::int64_t kReals = (std::int64_t{256} << 20) / 8;
const std::string kFolder = "/dev/shm/tervane_bench_dump/";

// The benchmark library may call a benchmark function several times while it settles the iteration
// count, and all three benchmarks call this, so the static flag keeps the reset and the fill to
// one pass per process.
void set_up() {
    static bool ready = false;
    if (ready) return;
    ready = true;
    engine_reset();
    std::filesystem::create_directories(kFolder);
    output_folder = kFolder;
    result_file_names();
    echo_enabled = 0;
    timers_init_(timer_values);
    db_init();
    db_resize(ip_node_coord, 0, kReals);
    double* x = ptr(ip_node_coord);
    for (std::int64_t k = 0; k < kReals; ++k)
        x[k] = 1.0e-3 * static_cast<double>(k);
}

// Each used count is in elements, so it is scaled by the element width that BM_PlainFwrite passes
// for the same pool; both write benchmarks thus report rates over equal byte counts.
std::int64_t pool_bytes() {
    return pool_i.used * 4 + pool_r.used * 8 + pool_s.used * 4 + pool_c.used + pool_l.used * 8;
}

void BM_DatabaseWrite(benchmark::State& state) {
    set_up();
    for (auto _ : state)
        database_write(1);
    state.SetBytesProcessed(state.iterations() * pool_bytes());
}
BENCHMARK(BM_DatabaseWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainFwrite(benchmark::State& state) {
    set_up();
    const std::string path = kFolder + "plain.bin";
    for (auto _ : state) {
        // Mode wb truncates, so each pass rewrites the file from empty instead of growing it.
        std::FILE* f = std::fopen(path.c_str(), "wb");
        // Elements 1 to used are written; element 0 is skipped in every pool.
        std::fwrite(pool_i.data + 1, 4, static_cast<std::size_t>(pool_i.used), f);
        std::fwrite(pool_r.data + 1, 8, static_cast<std::size_t>(pool_r.used), f);
        std::fwrite(pool_s.data + 1, 4, static_cast<std::size_t>(pool_s.used), f);
        std::fwrite(pool_c.data + 1, 1, static_cast<std::size_t>(pool_c.used), f);
        std::fwrite(pool_l.data + 1, 8, static_cast<std::size_t>(pool_l.used), f);
        // Closing inside the loop makes the flush of stdio's buffer part of the timing.
        std::fclose(f);
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(state.iterations() * pool_bytes());
}
BENCHMARK(BM_PlainFwrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Checksum(benchmark::State& state) {
    set_up();
    // Covers the real pool alone, so the rate uses this size and not pool_bytes().
    const std::size_t bytes = static_cast<std::size_t>(pool_r.used) * 8;
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32_update(0, pool_r.data + 1, bytes));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_Checksum)->Unit(benchmark::kMillisecond);

} // namespace
