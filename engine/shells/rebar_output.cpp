// The rebar lines of the text output: one per rebar sensor in sensor_rebar.out, one per rebar
// part in rebar.out.

#include "shells/rebar_run.hpp"

#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "model/element_shapes.hpp"
#include "model/element_types.hpp"
#include "model/feature_counts.hpp"
#include "model/user_exports.hpp"
#include "shells/rebar_setup.hpp"

#include <cmath>

namespace tervane {

namespace {

// Turns the sensor and part records into fixed-width text lines stamped with the current time.
// Both writers share rebar_out_line and differ in where the values come from. The sensor writer
// first brings the node records up to date from the lines of the cycle, then combines node, bar
// and host data; the part writer copies totals that are already stored.
constexpr std::int64_t kW = kRebarTrussRecordSize;
constexpr std::int64_t kSensorWords = 20;
constexpr std::int32_t kRebarSensorKind = 3;

} // namespace

// The width is 23 characters plus 13 for each value: 88 for the five part values, 205 for the
// fourteen of a sensor.
std::string rebar_out_line(double time, std::int32_t id, const double* values, int count) {
    std::string line = ffmt::E(time, 13, 6) + ffmt::I(id, 10);
    for (int k = 0; k < count; ++k)
        line += ffmt::E(values[k], 13, 5);
    return line;
}

void rebar_sensor_output() {
    if (rebar_sensor_count == 0) return;
    rebar_node_records_write(); // bond stress and surface
    // Taken from the size of the array, so it covers sensors of all kinds.
    const std::int64_t sensors = room(ip_sensor_idata) / kSensorWords;
    const int unit = output_file_unit(OutputFile::SensorRebarOut);
    const double* x = ptr(ip_node_coord);
    const double* v = ptr(ip_node_velo);
    for (std::int64_t s = 0; s < sensors; ++s) {
        const std::int32_t* rec = ptr(ip_sensor_idata) + kSensorWords * s - 1;
        if (rec[20] != kRebarSensorKind) continue;
        const std::int32_t node = rec[2], rebar = rec[3], truss = rec[4];
        // A sensor whose node, rebar node or bar is not set writes no line.
        if (node < 1 || rebar < 1 || rebar > rebar_node_count || truss < 1 ||
            truss > element_counts.rebar)
            continue;
        std::int32_t* in = ptr(ip_rebar_inode) + (rebar - 1) * kW - 1;
        const double* rn = ptr(ip_rebar_rnode) + (rebar - 1) * kW - 1;
        const double* rt = ptr(ip_rebar_rtruss) + (truss - 1) * kW - 1;
        const double* xn = x + 3 * std::int64_t{node - 1};
        const double* vn = v + 3 * std::int64_t{node - 1};
        // Slip is exactly 0 while the node keeps the natural point it started at.
        double slip = 0.0;
        if ((rn[1] != rn[21] || rn[2] != rn[22] || rn[3] != rn[23]) && in[23] != 0) {
            std::int32_t hn[kMaxElementNodes];
            double sv[kMaxElementNodes];
            // Uses the starting host, not the current one, so the slip stays measurable after the
            // node has moved into another element.
            element_nodes_(in[23], in[24], hn);
            shape_values(rn + 21, in[24], sv);
            // The starting natural point placed with the current coordinates of its element. It
            // moves and deforms with the solid, so the distance to it is slip and not the motion
            // of the whole.
            double anchor[3] = {0.0, 0.0, 0.0};
            for (std::int32_t i = 0; i < element_node_count(in[24]); ++i)
                for (int k = 0; k < 3; ++k)
                    anchor[k] += sv[i] * x[3 * std::int64_t{hn[i] - 1} + k];
            slip = std::sqrt((xn[0] - anchor[0]) * (xn[0] - anchor[0]) +
                             (xn[1] - anchor[1]) * (xn[1] - anchor[1]) +
                             (xn[2] - anchor[2]) * (xn[2] - anchor[2]));
        }
        // The tenth value, surface times stress, is the bond force.
        const double values[14] = {xn[0],  xn[1],  xn[2],          vn[0], vn[1],  vn[2], rt[11],
                                   rn[16], rt[12], rn[8] * rn[16], rt[9], rt[16], rt[8], slip};
        io::unit_write(unit, rebar_out_line(time_data[kCurrentTime], rec[1], values, 14));
    }
}

void rebar_part_output() {
    if (rebar_part_count <= 0 || room(ip_rebar_rglob) < kW * rebar_part_count) return;
    const int unit = output_file_unit(OutputFile::RebarOut);
    for (std::int32_t b = 0; b < rebar_part_count; ++b) {
        // Not shifted by one as the pointers above are: g[0] to g[4] are words 1 to 5.
        const double* g = ptr(ip_rebar_rglob) + b * kW;
        io::unit_write(
            unit, rebar_out_line(time_data[kCurrentTime], at(ip_rebar_iglob, b * kW + 1), g, 5));
    }
}

} // namespace tervane
