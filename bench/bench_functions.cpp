// Evaluations per second of compiled functions as material models call them: once per
// integration point and cycle, with the point's values in the evaluator's context.

#include "app/engine_reset.hpp"
#include "core/run_state.hpp"
#include "core/echo.hpp"
#include "core/named_arrays.hpp"
#include "core/pools.hpp"
#include "functions/function_compiler.hpp"
#include "functions/function_eval.hpp"
#include "functions/function_table.hpp"
#include "functions/parameters.hpp"
#include "core/run_phase.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using namespace tervane;

constexpr std::int32_t kSlot = 2;

// Empty pools, the parameter store and one compiled function in slot 2.
void set_up(const std::string& expression, std::int32_t kind) {
    static bool ready = false;
    if (!ready) {
        engine_reset();
        output_folder = std::filesystem::temp_directory_path().string() + "/";
        echo_enabled = 0;
        parm_count = 0;
        parm_arrays_create();
        parm_set("seed", 1.0);
        function_table_reserve(4);
        eval_record_reserve(4);
        ready = true;
    }
    run_phase_reset();
    function_eval_reset();
    function_compile(kSlot, expression);
    eval_record_int(kSlot, 4) = kind;
    // After the start time, so that a scalar function may be cached.
    time_data[kCurrentTime] = 1.0e-3;
}

// A hardening law evaluated at every integration point (a field function: no cache).
void BM_HardeningLaw(benchmark::State& state) {
    set_up("220.0e6 + 150.0e6*epsp^0.2", 3);
    double epsp = 0.0, sum = 0.0;
    for (auto _ : state) {
        epsp += 1.0e-7;
        eval_context[kContextPlasticStrain] = epsp;
        sum += function_eval_value(kSlot);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HardeningLaw);

// A Johnson-Cook style flow stress of strain, strain rate and temperature.
void BM_JohnsonCookLaw(benchmark::State& state) {
    set_up("(792e6 + 510e6*epsp^0.26)*(1 + 0.014*log(max(rate, 1)))*"
           "(1 - ((T - 293)/(1793 - 293))^1.03)",
           3);
    double epsp = 0.0, sum = 0.0;
    eval_context[kContextStrainRate] = 1.0e3;
    eval_context[kContextTemperature] = 400.0;
    for (auto _ : state) {
        epsp += 1.0e-7;
        eval_context[kContextPlasticStrain] = epsp;
        sum += function_eval_value(kSlot);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_JohnsonCookLaw);

// The same hardening law as a scalar function asked for again within one cycle: the stored
// value answers.
void BM_HardeningLawCached(benchmark::State& state) {
    set_up("220.0e6 + 150.0e6*epsp^0.2", 2);
    eval_context[kContextPlasticStrain] = 0.01;
    double sum = 0.0;
    for (auto _ : state)
        sum += function_eval_value(kSlot);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HardeningLawCached);

} // namespace
