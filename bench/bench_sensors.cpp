// One pass of 1,000 finite-element sensors, one in each hexahedron of a 10 x 10 x 10 block of
// linear hexahedra: the values computed (the pass of benchmark and check runs) and the values
// computed and written to sensor.out (a text-output cycle). The counter allocs_per_pass counts
// heap allocations inside the timed loop; seconds_per_sensor is the time per sensor and pass.

#include "allocation_count.hpp"
#include "app/engine_reset.hpp"
#include "core/echo.hpp"
#include "core/io_units.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "model/element_types.hpp"
#include "model/material_type_table.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"
#include "model/solid_families.hpp"
#include "output/output_sensors.hpp"
#include "output/sensor_values.hpp"
#include "sensor_block_model.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <vector>

namespace {

using namespace tervane;

constexpr std::int32_t kSensors = sensorblock::kElements;

void set_up() {
    static bool ready = false;
    if (ready) return;
    ready = true;
    const std::vector<std::int32_t> nodes = sensorblock::build();
    db_resize(ip_sensor_idata, 0, kSensorIntWords * kSensors);
    db_resize(ip_sensor_rdata, 0, kSensorRealWords * kSensors);
    for (std::int32_t s = 1; s <= kSensors; ++s) {
        sensor_int(s, 1) = s;
        sensor_int(s, 2) = nodes[8 * static_cast<std::size_t>(s - 1) + 6];
        sensor_int(s, 3) = s;
        sensor_int(s, 4) = kHexLinear;
        sensor_int(s, 5) = 1 + s % 8;
        sensor_int(s, 20) = kSensorElement;
        sensor_real(s, 10) = -0.3;
        sensor_real(s, 11) = 0.2;
        sensor_real(s, 12) = 0.55;
    }
    time_data[kCurrentTime] = 1.0e-4;
    time_data[kEndTime] = 1.0;
    time_data[kTextInterval] = 1.0e-5;
    time_data[kSinceText] = 1.0e-5;
}

void sensor_passes(benchmark::State& state, bool write) {
    set_up();
    const int unit = output_file_unit(OutputFile::SensorOut);
    if (write) io::unit_open(unit, output_file_path(OutputFile::SensorOut), io::OpenMode::Replace);
    echo_enabled = write ? 1 : 0;
    sensor_output(1); // the line buffer takes its size
    allocations = 0;
    for (auto _ : state) {
        sensor_output(1);
        benchmark::ClobberMemory();
    }
    state.counters["allocs_per_pass"] = benchmark::Counter(static_cast<double>(allocations.load()),
                                                           benchmark::Counter::kAvgIterations);
    state.counters["seconds_per_sensor"] = benchmark::Counter(
        static_cast<double>(kSensors),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    if (write) {
        io::unit_close(unit);
        std::filesystem::remove(output_file_path(OutputFile::SensorOut));
    }
}

void BM_SensorPassCompute(benchmark::State& state) {
    sensor_passes(state, false);
}
BENCHMARK(BM_SensorPassCompute)->Unit(benchmark::kMicrosecond);

void BM_SensorPassWrite(benchmark::State& state) {
    sensor_passes(state, true);
}
BENCHMARK(BM_SensorPassWrite)->Unit(benchmark::kMicrosecond);

} // namespace
