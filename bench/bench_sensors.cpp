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

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <vector>

namespace {

using namespace tervane;

constexpr std::int32_t kN = 10;
constexpr std::int32_t kSensors = kN * kN * kN;
constexpr double kH = 0.01;

template <Pool P> void fill(NamedArray<P> a, const std::vector<pool_elem_t<P>>& v) {
    db_resize(a, 0, static_cast<std::int64_t>(v.size()) - room(a));
    for (std::size_t k = 0; k < v.size(); ++k)
        at(a, static_cast<std::int64_t>(k + 1)) = v[k];
}

std::int32_t node_of(std::int32_t i, std::int32_t j, std::int32_t k) {
    return 1 + i + (kN + 1) * (j + (kN + 1) * k);
}

void set_up() {
    static bool ready = false;
    if (ready) return;
    ready = true;
    engine_reset();
    output_folder = std::filesystem::temp_directory_path().string() + "/";
    result_file_names();

    const std::int32_t n = (kN + 1) * (kN + 1) * (kN + 1);
    std::vector<double> x, v;
    for (std::int32_t k = 0; k <= kN; ++k)
        for (std::int32_t j = 0; j <= kN; ++j)
            for (std::int32_t i = 0; i <= kN; ++i) {
                x.insert(x.end(), {kH * i, kH * j, kH * k});
                v.insert(v.end(), {10.0, 0.1 * j, -0.2 * k});
            }
    fill(ip_node_coord, x);
    fill(ip_node_ini_coord, x);
    fill(ip_node_velo, v);
    fill(ip_node_acc, v);
    node_total = n;

    std::vector<std::int32_t> nodes;
    for (std::int32_t k = 0; k < kN; ++k)
        for (std::int32_t j = 0; j < kN; ++j)
            for (std::int32_t i = 0; i < kN; ++i)
                for (std::int32_t c :
                     {node_of(i, j, k), node_of(i + 1, j, k), node_of(i + 1, j + 1, k),
                      node_of(i, j + 1, k), node_of(i, j, k + 1), node_of(i + 1, j, k + 1),
                      node_of(i + 1, j + 1, k + 1), node_of(i, j + 1, k + 1)})
                    nodes.push_back(c);
    const auto ne = static_cast<std::size_t>(kSensors);
    element_counts.solid[kHexLinear - 1] = kSensors;
    const SolidFamilyArrays& hex = solid_family(kHexLinear);
    fill(hex.node, nodes);
    fill(hex.pid, std::vector<std::int32_t>(ne, 1));
    fill(hex.fail, std::vector<std::int32_t>(ne, 0));
    std::vector<double> stress(48 * ne), rmat(72 * ne, 0.0);
    for (std::size_t k = 0; k < stress.size(); ++k)
        stress[k] = 1.0e6 * std::sin(0.01 * static_cast<double>(k));
    for (std::size_t q = 0; q < 8 * ne; ++q)
        rmat[9 * q] = rmat[9 * q + 4] = rmat[9 * q + 8] = 1.0;
    fill(hex.stress, stress);
    fill(hex.strain, stress);
    fill(hex.rmat, rmat);
    std::vector<std::int64_t> lochis(ne);
    for (std::size_t e = 0; e < ne; ++e)
        lochis[e] = static_cast<std::int64_t>(32 * e + 1);
    fill(hex.lochis, lochis);
    fill(hex.history, std::vector<double>(32 * ne, 0.25));
    fill(ip_part_i2u, std::vector<std::int32_t>{1});
    fill(ip_part_matid, std::vector<std::int32_t>{1});
    part_total = 1;
    fill(ip_mat_i2u, std::vector<std::int32_t>{1});
    fill(ip_mat_type, std::vector<std::int32_t>{1});
    material_total = 1;
    db_resize(ip_mat_parm, 0, kMatParmWords);
    MaterialTypeTable& t = material_type_table;
    t.history_count[1] = 4;
    t.plastic_strain[1] = 1;
    t.temperature[1] = 2;
    t.flow_stress[1] = 3;
    t.damage[1] = 4;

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
