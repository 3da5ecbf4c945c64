/*
 * Averages stress and strain over the solid elements of each sensor's part, and sums blast
 * pressure at the air blast sensors, writing both as text lines. sensor_part_input runs first:
 * pass 1 counts nodes and elements, pass 2 also stores them in lists. It leaves each sensor's list
 * ranges in a row of ip_sensor_part_idata and the number of sensors in part_sensor_count, which
 * sensor_part_output then walks. The air blast output needs none of this and reads the output
 * sensors' own words.
 */
#include "output/part_sensors.hpp"

#include "model/command_instance.hpp"
#include "core/title_tables.hpp"
#include "core/echo.hpp"
#include "core/io_units.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "loads/air_blast.hpp"
#include "model/command_counts.hpp"
#include "model/element_types.hpp"
#include "model/feature_counts.hpp"
#include "model/id_maps.hpp"
#include "model/ip_state.hpp"
#include "model/model_counts.hpp"
#include "model/part_boundaries.hpp"
#include "model/parts.hpp"
#include "model/run_settings.hpp"
#include "model/user_exports.hpp"
#include "output/output_sensors.hpp"
#include "output/result_text_output.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kKeyword = 165;
constexpr std::int32_t kTitleLength = 160;
constexpr std::int64_t kWords = 100;
constexpr double kIncidence = 1.570796327;

// Both output functions build their lines in this one string, so they must not run at the same
// time.
std::string line_buffer;

// Sensor and word both count from 1: word 3 of sensor 2 is entry 103. Words 1 and 2 hold the
// sensor and part ids, 3 and 4 the first and last entry in the node list, 5 and 6 the same for the
// element list.
std::int32_t& part_word(std::int32_t s, std::int64_t j) {
    return at(ip_sensor_part_idata, kWords * (s - 1) + j);
}

bool corners_flagged(std::int32_t e, std::int32_t t, const std::vector<std::int32_t>& flags) {
    std::array<std::int32_t, kMaxElementNodes> nodes{};
    element_nodes_(e, t, nodes.data());
    // Only corner nodes decide; further nodes of an element are not looked at. A node number
    // outside 1 to node_total rejects the element before it can be used as an index.
    for (std::int32_t k = 0; k < element_corner_count(t); ++k) {
        const std::int32_t n = nodes[static_cast<std::size_t>(k)];
        if (n < 1 || n > node_total || flags[static_cast<std::size_t>(n - 1)] != 1) return false;
    }
    return true;
}

} // namespace

// Both passes count alike and return the totals in nodes and elements. Pass 2 writes into the
// lists, so they must have room for those totals by then.
void sensor_part_input(std::int32_t pass, std::int32_t& nodes, std::int32_t& elements) {
    // Sensors without a full row of 100 words are left out: room for 250 words serves 2 sensors.
    const std::int32_t total = std::min<std::int32_t>(
        command_count(kKeyword), static_cast<std::int32_t>(room(ip_sensor_part_idata) / kWords));
    const bool table = pass == 1 && echo_enabled != 0;
    if (table && total > 0) title_table_open(OutputFile::SensorPartOut, 102);
    const int unit = output_file_unit(OutputFile::SensorPartOut);
    std::vector<std::int32_t> flags(static_cast<std::size_t>(std::max(node_total, 0)));
    std::int32_t node_count = 0, element_count_all = 0;
    for (std::int32_t s = 1; s <= total; ++s) {
        const CommandInstance c{kKeyword, s, kTitleLength};
        const std::int32_t id = c.integer(1);
        const std::int32_t part_id = c.integer(2);
        // An unknown part would silently report zeros.
        part_u2i(part_id, kKeyword);
        // The flags are shared by the sensors, so without this the nodes of the previous part
        // would count for this one as well.
        std::fill(flags.begin(), flags.end(), 0);
        part_node_flags(part_id, flags);
        part_word(s, 1) = id;
        part_word(s, 2) = part_id;
        // The range opens one past the running count and is closed by word 4 below. A first sensor
        // with 8 nodes gets 1 to 8; a second one with none gets 9 to 8, which a loop from first to
        // last skips.
        part_word(s, 3) = node_count + 1;
        part_word(s, 5) = element_count_all + 1;
        bool titled = false;
        const std::string title = c.title(titled);
        if (table) title_table_row(unit, title_label(title, id, kTitleLength), 100, id);
        for (std::int32_t n = 1; n <= node_total; ++n) {
            if (flags[static_cast<std::size_t>(n - 1)] != 1) continue;
            ++node_count;
            if (pass == 2) at(ip_sensor_part_nlist, node_count) = n;
        }
        for (std::int32_t t = 1; t <= kSolidFamilyCount; ++t) {
            for (std::int32_t e = 1; e <= element_count(t); ++e) {
                // An element belongs to the sensor by its corners, not by a part number of its
                // own. The flags depend on the part alone, so sensors on the same part each list
                // its elements again.
                if (!corners_flagged(e, t, flags)) continue;
                ++element_count_all;
                if (pass == 2) {
                    // Each element takes two entries, number then family: the third one lies at 5
                    // and 6.
                    at(ip_sensor_part_elist, 2 * std::int64_t{element_count_all} - 1) = e;
                    at(ip_sensor_part_elist, 2 * std::int64_t{element_count_all}) = t;
                }
            }
        }
        part_word(s, 4) = node_count;
        part_word(s, 6) = element_count_all;
        if (pass == 2) {
            echo_title(echo_label("  SENSOR ID"), id, 30, 1);
            echo_string(echo_label("  TITLE"), title, 30, kTitleLength);
            echo_title(echo_label("  Part ID"), part_id, 30, 1);
            echo_blank();
        }
    }
    nodes = node_count;
    elements = element_count_all;
    part_sensor_count = total;
}

void sensor_part_output() {
    const std::int32_t total = part_sensor_count;
    const int unit = output_file_unit(OutputFile::SensorPartOut);
    // Without the echo (benchmark and check runs) the file does not exist: nothing to write.
    if (total <= 0 || !io::unit_is_open(unit)) return;
    const double time = time_data[kCurrentTime];
    for (std::int32_t s = 1; s <= total; ++s) {
        double volume = 0.0;
        std::array<double, 12> sums{};
        for (std::int32_t k = part_word(s, 5); k <= part_word(s, 6); ++k) {
            const std::int32_t e = at(ip_sensor_part_elist, 2 * std::int64_t{k} - 1);
            const std::int32_t t = at(ip_sensor_part_elist, 2 * std::int64_t{k});
            for (std::int32_t q = 1; q <= element_point_count(t); ++q) {
                const double v = ip_volume(e, t, q);
                double stress[6] = {}, strain[6] = {};
                ip_stress_global(e, t, q, stress);
                ip_strain_global(e, t, q, strain);
                volume += v;
                for (int j = 0; j < 6; ++j) {
                    // Weights each integration point by its volume, stress in sums 0 to 5 and
                    // strain in 6 to 11. Points of volume 1 and 3 with stresses 10 and 20 give 70,
                    // and after the division by 4 a mean of 17.5.
                    sums[static_cast<std::size_t>(j)] += v * stress[j];
                    sums[static_cast<std::size_t>(6 + j)] += v * strain[j];
                }
            }
        }
        // The lower limit keeps the division off zero: a sensor without elements writes zeros
        // instead of NaN.
        const double divisor = std::max(volume, 1.0e-20);
        for (double& x : sums)
            x /= divisor;
        values_text_line(line_buffer, time, part_word(s, 1), sums.data(), 12);
        result_line_write(unit, line_buffer);
    }
}

void sensor_air_blast_output() {
    if (echo_enabled == 0 || !text_cycle_due()) return;
    const std::int32_t total = output_sensor_total();
    const int unit = output_file_unit(OutputFile::SensorAirBlastOut);
    if (!io::unit_is_open(unit)) return;
    const double time = time_data[kCurrentTime];
    for (std::int32_t s = 1; s <= total; ++s) {
        // The output sensors are of mixed kinds and word 20 tells which, so the others are passed
        // over.
        if (sensor_int(s, 20) != kSensorAirBlast) continue;
        double pressure = 0.0;
        for (std::int32_t k = 1; k <= kAirBlastSlots; ++k) {
            double decay = 0.0;
            // Adds up the weighted pressures of the sensor's slots, each slot's values lying k
            // words past their base. The decay variable is only there to be passed; its value is
            // not used afterwards.
            pressure += sensor_real(s, kSlotWeight + k) *
                        air_blast_empirical(
                            sensor_real(s, kSlotCharge + k), sensor_real(s, kSlotOffset + k),
                            sensor_real(s, kSlotDistance + k), decay, kIncidence, 0);
        }
        const double values[4] = {sensor_real(s, 1), sensor_real(s, 2), sensor_real(s, 3),
                                  pressure};
        values_text_line(line_buffer, time, sensor_int(s, 1), values, 4);
        result_line_write(unit, line_buffer);
    }
}

} // namespace tervane
