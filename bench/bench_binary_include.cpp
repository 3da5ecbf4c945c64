// A state file of 10^6 solid point entries (record type 1003, 60 history values each) read
// into a block of 125,000 linear hexahedra, against the polar split of the same 10^6
// deformation gradients alone. The file is written once to the temporary folder and streamed
// through the page cache at every read.

#include "app/engine_reset.hpp"
#include "core/echo.hpp"
#include "core/named_arrays.hpp"
#include "core/polar_split.hpp"
#include "core/pools.hpp"
#include "core/run_state.hpp"
#include "core/text.hpp"
#include "input/command_records.hpp"
#include "model/element_types.hpp"
#include "model/id_maps.hpp"
#include "model/material_type_table.hpp"
#include "model/model_counts.hpp"
#include "model/part_reals.hpp"
#include "model/solid_families.hpp"
#include "output/binary_include.hpp"
#include "output/durable_file.hpp"
#include "output/state_binary.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace tervane;

constexpr std::int32_t kElements = 125000;
constexpr std::int32_t kPoints = 8;
// The product is 1,000,000 entries. It also sizes the per-point arrays, and both benchmarks divide
// their time by it, so their per-item figures compare directly.
constexpr std::int32_t kEntries = kElements * kPoints;
constexpr std::int32_t kHistory = 8; // per point of the material type
constexpr std::int32_t kIncludeBinary = 108;

// At file scope because the exit handler that removes the file is a lambda without captures. The
// string is constructed before that handler is registered, so it is destroyed only after the
// handler has run.
std::string state_file;
// The same values go into the state file, so the split alone and the full read work on identical
// gradients.
std::vector<double> gradients; // 9 per entry, column by column

// A deformation gradient near the identity, different for every entry.
void gradient(std::int32_t j, double* f) {
    // k % 4 is 0 for k = 0, 4 and 8, the diagonal. No term is more than 1e-3 from the identity, so
    // every matrix stays invertible with a positive determinant.
    for (int k = 0; k < 9; ++k)
        f[k] = (k % 4 == 0 ? 1.0 : 0.0) + 1e-3 * std::sin(0.37 * j + 1.3 * k);
}

// db_resize takes the change in length, not the new length: a present room of 10 and n = 48 pass
// 38. The difference is negative if the array is already longer than n.
template <Pool P> void sized(NamedArray<P> a, std::int64_t n) {
    db_resize(a, 0, n - room(a));
}

// Both benchmarks call this, and the library may enter each of them several times while it looks
// for an iteration count. The flag keeps the model and the file from being built again.
void set_up() {
    static bool ready = false;
    if (ready) return;
    ready = true;
    engine_reset();
    // The closing slash is needed because file names are appended to the folder as plain text.
    output_folder = std::filesystem::temp_directory_path().string() + "/";
    echo_enabled = 0;

    part_total = material_total = 1;
    sized(ip_part_matid, 1);
    at(ip_part_matid, 1) = 1;
    sized(ip_mat_type, 1);
    at(ip_mat_type, 1) = 2;
    sized(ip_part_rdata, kPartRealWords);
    material_type_table.history_count[2] = kHistory;

    // Arrays of length n hold one value per element; those built on q hold theirs per integration
    // point, 8 times as many.
    const SolidFamilyArrays& f = solid_family(kHexLinear);
    const std::int64_t n = kElements, q = kEntries;
    sized(f.pid, n);
    sized(f.inifmat_flg, n);
    sized(f.restart, n);
    sized(f.lochis, n);
    sized(f.inivol, q);
    sized(f.eint, q);
    sized(f.stress, 6 * q);
    sized(f.strain, 6 * q);
    sized(f.umat, 6 * q);
    sized(f.uinv, 6 * q);
    sized(f.fmat, 9 * q);
    sized(f.ini_fmat, 9 * q);
    sized(f.rmat, 9 * q);
    sized(f.history, kHistory * q);
    std::vector<std::int32_t> ids(static_cast<std::size_t>(n));
    for (std::int32_t e = 1; e <= n; ++e) {
        at(f.pid, e) = 1;
        // The start of the element's history, counted from 1. With 8 values at each of 8 points
        // the stride is 64: element 1 starts at 1, element 2 at 65, and the last block ends at
        // 8,000,000, the length of f.history.
        at(f.lochis, e) = 1 + std::int64_t{kHistory} * kPoints * (e - 1);
        ids[static_cast<std::size_t>(e - 1)] = e;
    }
    element_counts.solid[kHexLinear - 1] = kElements;
    // The ids are 1 to n in order, so an element's id, its row in the map and its index in the
    // block are the same number.
    element_u2i_map.build(ids);
    for (std::int32_t e = 1; e <= n; ++e) {
        element_u2i_map.word(e, 1) = e;
        element_u2i_map.word(e, 2) = kHexLinear;
        element_u2i_map.word(e, 3) = kHexLinear;
    }

    // The file, as the state writer frames it.
    state_file = output_folder + "bench_binary_include_" + std::to_string(::getpid()) + ".bin";
    // Removes the file at normal exit, whichever benchmark ran last. The process id in its name
    // keeps simultaneous runs apart.
    std::atexit([] { std::remove(state_file.c_str()); });
    std::vector<std::int32_t> keys(static_cast<std::size_t>(q) * kPointKeyInts);
    std::vector<double> reals(static_cast<std::size_t>(q) * kSolidPointReals, 0.0);
    gradients.resize(static_cast<std::size_t>(9 * q));
    for (std::int32_t j = 0; j < kEntries; ++j) {
        std::int32_t* key = keys.data() + std::int64_t{kPointKeyInts} * j;
        // Eight consecutive entries belong to one element. Entry j = 10 gives element 2, point 3.
        key[0] = j / kPoints + 1;
        key[1] = kHexLinear;
        key[2] = j % kPoints + 1;
        key[3] = 2;
        double* r = reals.data() + std::int64_t{kSolidPointReals} * j;
        double* g = gradients.data() + 9 * std::int64_t{j};
        gradient(j, g);
        r[0] = 1.5625e-8;
        // The record holds the gradient row by row while g is column by column, so this
        // transposes: r[2], row 0 and column 1, comes from g[3].
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
                r[1 + 3 * row + col] = g[3 * col + row];
        for (int k = 10; k < 82; ++k)
            r[k] = 1e-3 * k;
        r[82] = 1.0;
    }
    DurableWriter w;
    const std::int32_t kind = kStateFileKind;
    // The order is the file's layout: the kind first, then the group of point records, then the
    // finish. The first failure skips the rest and ends the program, since there would be nothing
    // to read.
    if (!w.open(state_file) || !framed_record_write(w, &kind, sizeof kind) ||
        !state_group_write(w, kSolidPointRecord, kEntries, keys, reals) || !w.finish())
        std::abort();

    const std::string name = text::field(state_file, 160);
    // binary_include_read is given no path, so the file name has to be entered in the command
    // pools, together with two integer words and a count of one command.
    db_append(ip_ckey, kIncludeBinary, name.data(), static_cast<std::int32_t>(name.size()));
    const std::int32_t words[2] = {0, 0};
    db_append(ip_ikey, kIncludeBinary, words, 2);
    keyword_counts[kIncludeBinary - 1] = 1;
    sized(ip_restart_idata, 1);
}

void BM_PolarSplitAlone(benchmark::State& state) {
    set_up();
    double r[9], u[6], u_inv[6];
    for (auto _ : state) {
        // One iteration covers all the entries. The results overwrite the same three small arrays,
        // so storing them in the model is no part of this time.
        for (std::int32_t j = 0; j < kEntries; ++j) {
            defgrad_polar_decompose(gradients.data() + 9 * std::int64_t{j}, r, u, u_inv);
            benchmark::DoNotOptimize(r);
            benchmark::DoNotOptimize(u);
        }
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_PolarSplitAlone)->Unit(benchmark::kMillisecond);

void BM_BinaryIncludeRead1003(benchmark::State& state) {
    set_up();
    // The clearing of the energies lies inside the timed loop, so its pass over 10^6 floats counts
    // in the result.
    for (auto _ : state) {
        // Every point takes its energy again: the part total is not what is timed.
        std::fill(ptr(solid_family(kHexLinear).eint), ptr(solid_family(kHexLinear).eint) + kEntries,
                  0.0f);
        binary_include_read(1, 0);
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_BinaryIncludeRead1003)->Unit(benchmark::kMillisecond);

} // namespace
