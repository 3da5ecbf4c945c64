// The per-cycle cost of element activation on a block of 40 x 40 x 40 linear hexahedra (the
// block of BM_SolidPasses, so that both sides stream the same amount of element data through
// the caches), every element in one activation record: the end-of-cycle update plus the cycle's
// brackets (five hide/show pairs and the two stress factors of the stress update). Soft records
// that are held inactive are the dear case (flags toggled, stresses scaled twice); their
// stresses are filled with nonzero values first, as a filler under load carries them. Hard
// records whose elements are present only test their conditions. The model is built by the
// model build of a run from a generated command file, one thread, and one untimed cycle runs
// before the timed ones, so that no page is first touched while timed; the loops report their
// heap allocations and minor page faults per cycle (none expected).
//
// Limit: per record at most 0.05 x BM_SolidPasses (bench_solid_linear, type 2, pass 0) per
// hexahedron and cycle, measured in the same session.

#include "allocation_count.hpp"
#include "deck_model.hpp"

#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "fracture/element_activation.hpp"
#include "model/solid_families.hpp"

#include <stdlib.h>
#include <sys/resource.h>

#include <benchmark/benchmark.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace {

using namespace tervane;

std::string built;

// A folder of this process's own: two benchmark programs at once must not read each other's
// command file. Removed at exit.
const std::filesystem::path& folder() {
    struct Folder {
        std::filesystem::path path;
        Folder() {
            std::string t =
                (std::filesystem::temp_directory_path() / "tervane_bench_fracture_XXXXXX").string();
            if (mkdtemp(t.data()) == nullptr) std::abort();
            path = t;
        }
        ~Folder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Folder f;
    return f.path;
}

long minor_faults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

// The pieces of a cycle, to find where its time goes: the five hide/show brackets, the two
// stress factors, the update.
enum Pieces : int { kBrackets = 1, kFactors = 2, kUpdate = 4, kWholeCycle = 7 };

void activation_cycle(int pieces = kWholeCycle);

void build(const std::string& activation, const std::string& functions) {
    if (built == functions + activation) return;
    const std::filesystem::path& dir = folder();
    std::filesystem::create_directories(dir / "out");
    {
        std::ofstream k(dir / "activation.k");
        k << "*UNIT_SYSTEM\nSI\n*TIME\n1.0\n*OUTPUT\n1.0, 1.0, 1.0\n"
          << "*COMPONENT_BOX\n1, 1, 40, 40, 40\n0, 0, 0, 0.4, 0.4, 0.4\n"
          << "*MAT_ELASTIC\n1, 7850.0, 2.1e11, 0.3\n*PART\n1, 1\n"
          << functions
          << "*ACTIVATE_ELEMENT\n"
          << activation << "\n0, 0\n*END\n";
    }
    bench::model_from_deck(dir / "activation.k", dir / "out");
    // Before the first cycle: soft records become inactive, hard ones stay present.
    time_data[kCurrentTime] = time_start;
    element_activation_update();
    time_data[kCurrentTime] = time_start + 1.0e-6;
    // Stresses of a loaded block, different in every component and point.
    const NamedArray<Pool::r> stress = solid_family(kHexLinear).stress;
    for (std::int64_t k = 1; k <= room(stress); ++k)
        at(stress, k) = 1.0e6 * static_cast<double>(1 + k % 97) * (k % 2 == 0 ? 1.0 : -0.5);
    activation_cycle();
    built = functions + activation;
#if __has_include(<valgrind/callgrind.h>)
    // Under callgrind --instr-atstart=no the model build runs uninstrumented.
    CALLGRIND_START_INSTRUMENTATION;
#endif
}

void activation_cycle(int pieces) {
    if ((pieces & kBrackets) != 0) {
        element_activation_set_status(1);
        element_activation_set_status(2);
    }
    if ((pieces & kFactors) != 0) {
        element_activation_factor(2);
        element_activation_factor(1);
    }
    if ((pieces & kBrackets) != 0)
        for (int k = 0; k < 4; ++k) {
            element_activation_set_status(1);
            element_activation_set_status(2);
        }
    if ((pieces & kUpdate) != 0) element_activation_update();
}

void run(benchmark::State& state, const std::string& activation,
         const std::string& functions = "", int pieces = kWholeCycle) {
    build(activation, functions);
    const std::int64_t before = allocations;
    const long faults = minor_faults();
    for (auto _ : state) {
        activation_cycle(pieces);
        benchmark::ClobberMemory();
    }
    state.counters["allocations"] = static_cast<double>(allocations - before);
    state.counters["faults"] = benchmark::Counter(static_cast<double>(minor_faults() - faults),
                                                  benchmark::Counter::kAvgIterations);
    state.counters["per_record"] = benchmark::Counter(
        static_cast<double>(activation_record_count),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Held inactive until t = 1e10, stresses at 1 %.
void BM_ActivationSoftInactive(benchmark::State& state) {
    run(state, "1, P, 1, 1.0e10, 0, 0.01");
}
BENCHMARK(BM_ActivationSoftInactive)->Unit(benchmark::kMicrosecond);

// Its pieces alone: 1 the brackets, 2 the stress factors, 4 the update.
void BM_ActivationSoftInactivePieces(benchmark::State& state) {
    run(state, "1, P, 1, 1.0e10, 0, 0.01", "", static_cast<int>(state.range(0)));
}
BENCHMARK(BM_ActivationSoftInactivePieces)
    ->ArgName("pieces")
    ->Arg(kBrackets)
    ->Arg(kFactors)
    ->Arg(kUpdate)
    ->Unit(benchmark::kMicrosecond);

// The same held inactive by a function of time: the update evaluates it (once per cycle, the
// records share it) and visits every record every cycle.
void BM_ActivationSoftInactiveByFunction(benchmark::State& state) {
    run(state, "1, P, 1, [fcn(73)], 0, 0.01", "*FUNCTION\n73\nt - 1.0e10\n");
}
BENCHMARK(BM_ActivationSoftInactiveByFunction)->Unit(benchmark::kMicrosecond);

// Its update alone.
void BM_ActivationUpdateByFunction(benchmark::State& state) {
    run(state, "1, P, 1, [fcn(73)], 0, 0.01", "*FUNCTION\n73\nt - 1.0e10\n", kUpdate);
}
BENCHMARK(BM_ActivationUpdateByFunction)->Unit(benchmark::kMicrosecond);

// Present from the start, never deactivated.
void BM_ActivationHardPresent(benchmark::State& state) {
    run(state, "1, P, 1, 0, 0, 0");
}
BENCHMARK(BM_ActivationHardPresent)->Unit(benchmark::kMicrosecond);

} // namespace
