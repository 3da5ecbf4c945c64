/*
 * Runs the text output of one cycle and formats the element, node and motion data itself.
 * result_text_output is the entry: it forms the contact sums, copies them into energy_account,
 * calls the writers and clears the sums at the end, so that order is part of the contract. The
 * line functions build fixed-width records with append_e and append_i in one shared buffer, which
 * ties the code to a single thread. node_text_write also feeds the motion record, whose arrays
 * grow on demand and are indexed by motion_sample_count.
 */
#include "output/result_text_output.hpp"

#include "cfd/cfd_standins.hpp"
#include "cfd/cfd_step.hpp"
#include "connectors/bolts.hpp"
#include "contact/contact.hpp"
#include "model/feature_counts.hpp"
#include "output/output_sections.hpp"
#include "output/part_sensors.hpp"
#include "output/sensor_paths.hpp"
#include "output/jintegral.hpp"
#include "output/user_outputs.hpp"
#include "output/witness_plates.hpp"
#include "output/sensor_values.hpp"
#include "output/thickness_sensors.hpp"
#include "particles/particle_contact_output.hpp"
#include "particles/particle_sensors.hpp"
#include "shells/rebar_run.hpp"
#include "core/progress.hpp"
#include "core/timers.hpp"
#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/named_arrays.hpp"
#include "core/gpu_element_data.hpp"
#include "model/material_type_table.hpp"
#include "model/curve_input.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/ip_state.hpp"
#include "model/model_counts.hpp"
#include "core/node_ids.hpp"
#include "model/output_selections.hpp"
#include "model/run_settings.hpp"
#include "core/run_phase.hpp"
#include "model/user_exports.hpp"
#include "core/result_files.hpp"
#include "output/result_text_files.hpp"
#include "solver/energy_account.hpp"
#include "solver/part_sums.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace tervane {

// Serves both as the number of stored samples and as the zero-based index of the next one.
std::int32_t motion_sample_count = 0;

namespace {

// One line buffer for all text lines: its room is kept from line to line.
std::string line_buffer;

// Ew.d and Iw appended without a temporary string: the text lines are many, and most of their
// cost is number formatting. The digits come from the shortest-exact conversion with d
// significant digits (rounding as the shared formatter does); anything unusual (not finite,
// negative zero, an exponent beyond two digits, a field too narrow) goes to the shared formatter.
void append_e(std::string& line, double v, int w, int d) {
    char buf[40];
    // Zero is written directly: "0.", d zeros and "E+00" take d + 6 characters, so E13.5 gets 2
    // leading blanks. The width must be at least d + 6, which the 13.5 and 13.6 used here satisfy.
    if (v == 0.0 && !std::signbit(v)) {
        line.append(static_cast<std::size_t>(w - d - 6), ' ');
        line += "0.";
        line.append(static_cast<std::size_t>(d), '0');
        line += "E+00";
        return;
    }
    // Positive zero has already returned, so the comparison with 0.0 catches only negative zero
    // here. The limit of 20 digits also keeps the conversion within buf: at most 27 characters
    // with sign, point and a three-digit exponent.
    if (!std::isfinite(v) || v == 0.0 || d < 1 || d > 20) {
        line += ffmt::E(v, w, d);
        return;
    }
    // "[-]D.DDDDe+XX": d significant digits.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, d - 1);
    // The digits are rearranged, not converted again. For 1234.5 with d = 5 the buffer holds
    // "1.2345e+03"; first is '1', fraction starts at "2345", and the result is "0.12345E+04" after
    // 2 blanks in a field of 13.
    const char* p = buf;
    const bool negative = *p == '-';
    if (negative) ++p;
    const char first = *p;
    const char* fraction = p + 2;
    const char* e =
        static_cast<const char*>(std::memchr(p, 'e', static_cast<std::size_t>(r.ptr - p)));
    int exponent = 0;
    // from_chars accepts a minus but no plus sign, so "e+" is skipped whole while for "e-" only
    // the letter is.
    std::from_chars(e + (e[1] == '+' ? 2 : 1), r.ptr, exponent);
    // Moving the point in front of the first digit raises the exponent by one: 1.2345e+03 equals
    // 0.12345E+04.
    ++exponent;
    const int size = (negative ? 1 : 0) + 2 + d + 4;
    // Tested after the shift: 1e99 would need exponent 100 and goes to the shared formatter, while
    // 1e-100 becomes exponent -99 and stays here. size counts the sign, "0.", d digits and the
    // four characters of the exponent.
    if (exponent > 99 || exponent < -99 || size > w) {
        line += ffmt::E(v, w, d);
        return;
    }
    line.append(static_cast<std::size_t>(w - size), ' ');
    if (negative) line += '-';
    line += "0.";
    line += first;
    line.append(fraction, static_cast<std::size_t>(d - 1));
    line += exponent < 0 ? "E-" : "E+";
    const int a = exponent < 0 ? -exponent : exponent;
    line += static_cast<char>('0' + a / 10);
    line += static_cast<char>('0' + a % 10);
}

void append_i(std::string& line, std::int64_t v, int w) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    const auto n = static_cast<int>(r.ptr - buf);
    // A number that does not fit fills its field with asterisks, as Fortran does, so the following
    // columns keep their place. An 11-digit value in I10 gives ten asterisks.
    if (n > w) {
        line.append(static_cast<std::size_t>(w), '*');
        return;
    }
    line.append(static_cast<std::size_t>(w - n), ' ');
    line.append(buf, static_cast<std::size_t>(n));
}

// Room for one more motion sample: the arrays hold N samples, N from the text-output interval
// at the first sample; later cycles can be more (the forced last cycles, a shorter interval from
// a function or the run-time commands), so a full array doubles instead of being overrun.
void motion_room(std::int64_t count) {
    const std::int64_t needed = std::int64_t{motion_sample_count} + 1;
    // The smaller of the two arrays decides how many samples fit. With 2 recorded nodes each
    // sample takes 6 values, so a room of 60 values holds 10 samples. count must be above 0
    // because of the division; motion_record checks this first.
    const std::int64_t held = std::min(room(ip_node_rtime), room(ip_node_rcurve) / (3 * count));
    if (held >= needed) return;
    std::int64_t samples = held * 2;
    if (held == 0) {
        const double interval = time_data[kTextInterval];
        // End time 2.0 with interval 0.5 gives 5 samples, the start included. Without a positive
        // interval one sample is reserved, and a result that is not a number, not positive or a
        // million and more falls back to 1000.
        const double n = interval > 0.0 ? time_data[kEndTime] / interval + 1.0 : 1.0;
        samples = (n > 0.0 && n < 1.0e6) ? static_cast<std::int64_t>(n) : 1000;
    }
    // Makes sure the sample about to be written fits whatever the estimate gave, for example when
    // a value below 1 was cut to 0.
    samples = std::max(samples, needed);
    // The amount passed is the difference between the wanted and the present room, not the new
    // size. Growing from 10 to 20 samples with 2 nodes adds 60 values to the curve array.
    db_resize(ip_node_rtime, 0, samples - room(ip_node_rtime));
    db_resize(ip_node_rcurve, 0, 3 * count * samples - room(ip_node_rcurve));
}

void motion_record() {
    const std::int64_t count = motion_node_count;
    if (count <= 0) return;
    // Room is made before any pointer is taken, because a pointer from before a resize might no
    // longer point to the array.
    motion_room(count);
    const PoolGuard guard("the node motion record");
    const std::int64_t s = motion_sample_count++;
    at(ip_node_rtime, s + 1) = time_data[kCurrentTime];
    const std::int32_t* curves = ptr(ip_node_icurve);
    const double* x = ptr(ip_node_coord);
    const double* x0 = ptr(ip_node_ini_coord);
    const double* v = ptr(ip_node_velo);
    const double* a = ptr(ip_node_acc);
    double* out = ptr(ip_node_rcurve);
    for (std::int64_t j = 0; j < count; ++j) {
        // curves holds pairs of node number and kind. Node numbers start at 1, so node 4 has its
        // components at offsets 9 to 11.
        const std::int64_t c = 3 * (std::int64_t{curves[2 * j]} - 1);
        // Samples lie one after the other, each with 3 values per node. With 2 nodes, the second
        // node (j = 1) of sample s = 3 starts at 3 * (2 * 3 + 1) = 21.
        double* r = out + 3 * (count * s + j);
        // Kind 1 records the displacement from the initial position, 2 the velocity and 3 the
        // acceleration.
        switch (curves[2 * j + 1]) {
        case 1:
            for (int k = 0; k < 3; ++k)
                r[k] = x[c + k] - x0[c + k];
            break;
        case 2:
            std::copy(v + c, v + c + 3, r);
            break;
        case 3:
            std::copy(a + c, a + c + 3, r);
            break;
        // Another kind leaves its three values as they are, but the slot stays reserved, so the
        // offsets of the other nodes still hold.
        default:
            break;
        }
    }
}

} // namespace

void element_text_line(std::string& line, double time, std::int32_t id, std::int32_t point,
                       const double* stress, const double* strain, double volume,
                       double plastic_strain, double damage) {
    line.clear();
    append_e(line, time, 13, 6);
    append_i(line, id, 10);
    append_i(line, point, 10);
    // An ordinary E13.5 value takes 11 characters, or 12 when negative, so at least one blank
    // separates neighbouring columns.
    for (int k = 0; k < 6; ++k)
        append_e(line, stress[k], 13, 5);
    for (int k = 0; k < 6; ++k)
        append_e(line, strain[k], 13, 5);
    append_e(line, volume, 13, 5);
    append_e(line, plastic_strain, 13, 5);
    append_e(line, std::min(damage, 1.0), 13, 5);
}

void values_text_line(std::string& line, double time, std::int32_t id, const double* values,
                      int count) {
    line.clear();
    append_e(line, time, 13, 6);
    append_i(line, id, 10);
    for (int k = 0; k < count; ++k)
        append_e(line, values[k], 13, 5);
}

// The count is fixed at 16, so values must point to that many doubles even where a model has no
// forces or impulse.
void node_text_line(std::string& line, double time, std::int32_t id, const double* values) {
    values_text_line(line, time, id, values, 16);
}

void element_text_write() {
    const std::int32_t count = output_element_count;
    if (count <= 0) return;
    const int unit = output_file_unit(OutputFile::ElementOut);
    const double t = time_data[kCurrentTime];
    const PoolGuard guard("the element text output");
    const std::int32_t* list = ptr(ip_output_element);
    const bool on_gpu = gpu::gpu_element_state_flag == 1;
    // Sized for the element type with the most points and reused for each element, so only the
    // first 6 * points values belong to the current one.
    std::array<double, 6 * kMaxElementPoints> stress{}, strain{};
    std::array<double, kMaxElementPoints> plastic{};
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t e = list[2 * k];
        const std::int32_t type = list[2 * k + 1];
        if (!is_solid_type(type)) continue; // shells have no element.out lines
        const std::int32_t id = element_i2u_(e, type);
        const std::int32_t points = element_point_count(type);
        const SolidFamilyArrays& f = solid_family(type);
        if (on_gpu) {
            gpu::gpu_get_element_value_(type, gpu::kGpuStress, e, stress.data());
            gpu::gpu_get_element_value_(type, gpu::kGpuStrain, e, strain.data());
            // The modules' one float per point is the plastic strain, where a model has one:
            // the column is the first history variable in double, as on the host path, and
            // the damage column reads the history too.
            gpu::gpu_get_element_data_(type, gpu::kGpuHistory, ptr(f.history));
        } else {
            // Element numbers start at 1 and each element owns 6 values per point. Element 3 with
            // 8 points starts at 6 * 8 * 2 = 96.
            const std::int64_t block = 6 * std::int64_t{points} * (e - 1);
            std::copy_n(ptr(f.stress) + block, 6 * points, stress.begin());
            std::copy_n(ptr(f.strain) + block, 6 * points, strain.begin());
        }
        // The first history variable of each point; none when the type keeps no history.
        const std::int32_t n =
            material_type_entry(material_type_table.history_count, element_mat_type(e, type));
        // The history position counts from 1, and each point's variables lie together. With n = 5
        // and a start of 11, the first variable of the third point (p = 2) is at 21.
        const std::int64_t lochis = at(f.lochis, e);
        for (std::int32_t p = 0; p < points; ++p)
            plastic[static_cast<std::size_t>(p)] =
                n > 0 ? at(f.history, lochis + std::int64_t{n} * p) : 0.0;
        for (std::int32_t p = 1; p <= points; ++p) {
            // Two counts of the same point: p from 1 for the printed line and the ip_ accessors, q
            // from 0 for the local arrays.
            const auto q = static_cast<std::size_t>(p - 1);
            element_text_line(line_buffer, t, id, p, stress.data() + 6 * q, strain.data() + 6 * q,
                              ip_volume(e, type, p), plastic[q], ip_damage(e, type, p));
            result_line_write(unit, line_buffer);
        }
    }
}

// The printed nodes and the recorded motion nodes are separate lists; either may be empty without
// affecting the other.
void node_text_write() {
    const std::int32_t count = output_node_count;
    if (count > 0) {
        const int unit = output_file_unit(OutputFile::NodeOut);
        const double t = time_data[kCurrentTime];
        const PoolGuard guard("the node text output");
        const std::int32_t* nodes = ptr(ip_output_inode);
        const double* x = ptr(ip_node_coord);
        const double* x0 = ptr(ip_node_ini_coord);
        const double* v = ptr(ip_node_velo);
        const double* a = ptr(ip_node_acc);
        // Forces are printed only when the array has its 10 values for each selected node;
        // otherwise the columns hold 0. The first three of the ten are used.
        const bool forces = room(ip_output_rnode) >= 10 * std::int64_t{count};
        const double* rnode = ptr(ip_output_rnode);
        const bool impulse = impulse_flag != 0 && room(ip_node_impulse) >= node_total;
        const float* impulses = ptr(ip_node_impulse);
        std::array<double, 16> values{};
        for (std::int32_t k = 0; k < count; ++k) {
            const std::int32_t n = nodes[k];
            const std::int64_t c = 3 * (std::int64_t{n} - 1);
            for (int j = 0; j < 3; ++j) {
                values[static_cast<std::size_t>(j)] = x[c + j];
                values[static_cast<std::size_t>(3 + j)] = x[c + j] - x0[c + j];
                values[static_cast<std::size_t>(6 + j)] = v[c + j];
                values[static_cast<std::size_t>(9 + j)] = a[c + j];
                values[static_cast<std::size_t>(12 + j)] = forces ? rnode[10 * k + j] : 0.0;
            }
            // Impulses are indexed by node number, whereas the forces above are indexed by
            // position in the output list.
            values[15] = impulse ? impulses[n - 1] : 0.0;
            node_text_line(line_buffer, t, node_i2u(n), values.data());
            result_line_write(unit, line_buffer);
        }
    }
    // Stands outside the block so that it runs without selected nodes too, and after the guard's
    // scope has ended, as motion_record may resize arrays.
    motion_record();
}

void result_text_output() {
    sensor_thickness_output();
    // Leaves before the timer starts, so start and stop stay paired.
    if (echo_enabled == 0) {
        sensor_output(0);
        return;
    }
    timer_start_(kTimerOutput);
    // Asked once, so that all writers of a cycle act on the same answer.
    const bool text = text_cycle_due();
    contact_output_sums(text);
    contact_text_output(text);
    // Copied after the two contact calls. The values last only until the clearing at the end, so a
    // writer that needs them has to run in between.
    energy_account.contact_elastic = time_data[kContactSum1];
    energy_account.contact_friction = time_data[kContactSum2];
    energy_account.contact_damping = contact_damping_sum;
    contact_force_output_write();
    sensor_output(1);
    sensor_air_blast_output();
    // A request of 1 writes the sections in a cycle without text output as well.
    if (section_count > 0 && (text || section_request == 1)) output_section_write();
    if (failing_bolt_count > 0) bolt_failure_output();
    if (text) {
        part_sums(1);
        if (particle_domains_ready == 1) {
            pdomain_sensor_output(1);
            pdomain_part_output();
        }
        if (cfd_domain_flag != 0) cfd_output();
        rebar_sensor_output();
        rebar_part_output();
        sensor_path_output();
        user_output_write();
        function_output();
        element_text_write();
        node_text_write();
        if (jintegral_count > 0) jintegral_write();
        if (witness_count > 0) witness_path_export();
    } else if (particle_domains_ready == 1) {
        pdomain_sensor_output(2);
    }
    // The contact sums belong to one text-output time.
    energy_account.contact_elastic = 0.0;
    // Both the copies and their sources are cleared, in cycles without text output too. Clearing
    // only the copies could carry old sums into the next cycle.
    energy_account.contact_friction = 0.0;
    energy_account.contact_damping = 0.0;
    time_data[kContactSum1] = 0.0;
    time_data[kContactSum2] = 0.0;
    contact_damping_sum = 0.0;
    timer_stop_(kTimerOutput);
}

void result_text_output_reset() {
    // Only the counter goes back. The arrays keep their room, and the next sample is written over
    // the first one.
    motion_sample_count = 0;
}

} // namespace tervane
