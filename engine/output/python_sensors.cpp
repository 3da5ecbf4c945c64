/*
 * Runs user Python functions over ranges of output sensors and writes the values they return to
 * one text file per command. python_sensor_setup must come first: it reads the commands, sizes the
 * shared ip_senext arrays, starts the files and seeds one state row per served sensor with the
 * result of the init function. python_sensor_update then passes each row, with the current sensor
 * data, to the update function and stores the result back in the row, so the values of one call
 * are inputs of the next. The files share one unit and are therefore opened and closed one after
 * the other.
 */
#include "output/python_sensors.hpp"

#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/text.hpp"
#include "core/unit_labels.hpp"
#include "functions/python_functions.hpp"
#include "input/field_reader.hpp"
#include "model/command_titles.hpp"
#include "model/command_words.hpp"
#include "model/curves.hpp"
#include "model/entity_selection.hpp"
#include "model/feature_counts.hpp"
#include "model/ip_state.hpp"
#include "model/parts.hpp"
#include "output/output_sensors.hpp"
#include "output/user_outputs.hpp"

#include <algorithm>
#include <array>
#include <iostream>
#include <string>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kKeyword = 168;
constexpr std::int32_t kTitle = 160;
constexpr std::int32_t kLabel = 40;
constexpr std::int32_t kFileName = 80;
constexpr std::int64_t kWords = 100;
constexpr int kUnit = 144;
constexpr std::int32_t kMsgInvalidFunction = 143;
constexpr std::int32_t kMsgInvalidSensor = 209;
// Fixed inputs of an update call: 6 single values, 6 stresses, 6 strains and two groups of 3
// sensor reals. The input array in python_sensor_update is sized with this, so a new input must be
// counted here.
constexpr std::int32_t kInputs = 24;
constexpr std::int32_t kSlots = 5;

// Command and word both count from 1: word 6 of command 2 is at position 106.
std::int32_t& glob_int(std::int32_t c, std::int64_t j) {
    return at(ip_senext_iglob, kWords * (c - 1) + j);
}
double& glob_real(std::int32_t c, std::int64_t j) {
    return at(ip_senext_rglob, kWords * (c - 1) + j);
}

// One command as read. A function id of 0 is an empty slot, and an interval of 0 asks for the
// general text interval.
struct Command {
    std::int32_t id = 0, first = 0, last = 0;
    std::array<std::int32_t, kSlots> functions{};
    double interval = 0.0;
    std::string title;
    std::vector<std::string> labels;
};

// The list reader stores per instance 8 integers, 1 real and the title, the labels and a
// closing "*", each followed by the end marker of the list.
std::vector<Command> commands_read() {
    std::vector<Command> list;
    const std::int32_t n = cmd::count(kKeyword);
    const std::int64_t ints = cmd::int_length(kKeyword), reals = cmd::real_length(kKeyword);
    const std::int64_t chars = cmd::text_length(kKeyword);
    // Cursors into the integer, real and character lists, counted from 1 and carried from one
    // command to the next; each must end up just past its end marker or the following commands are
    // read out of step.
    std::int64_t p = 1, r = 1, c = 1;
    for (std::int32_t k = 1; k <= n; ++k) {
        Command cm;
        std::array<std::int32_t, 8> w{};
        for (std::size_t j = 0; j < w.size() && p <= ints; ++j) {
            // A short list ends early and leaves the remaining words 0.
            if (cmd::int_word(kKeyword, p) == kListEndInt) break;
            w[j] = cmd::int_word(kKeyword, p++);
        }
        // Passes over surplus integers up to the end marker; the increment after the loop steps
        // over the marker itself.
        while (p <= ints && cmd::int_word(kKeyword, p) != kListEndInt)
            ++p;
        ++p;
        cm.id = w[0];
        cm.first = w[1];
        cm.last = w[2];
        for (std::int32_t s = 0; s < kSlots; ++s)
            cm.functions[static_cast<std::size_t>(s)] = w[static_cast<std::size_t>(3 + s)];
        if (r <= reals && cmd::real_word(kKeyword, r) != kListEndReal)
            cm.interval = cmd::real_word(kKeyword, r++);
        while (r <= reals && cmd::real_word(kKeyword, r) != kListEndReal)
            ++r;
        ++r;
        cm.title = cmd::text(kKeyword, c, kTitle);
        c += kTitle;
        // Labels have no count of their own: they run in steps of 40 characters until a "*" stands
        // where the next would begin, so no label can start with "*".
        while (c <= chars && at(sub(ip_ckey, kKeyword), c) != '*') {
            cm.labels.push_back(cmd::text(kKeyword, c, kLabel));
            c += kLabel;
        }
        ++c;
        list.push_back(std::move(cm));
    }
    return list;
}

// Ends the program when the file cannot be opened. Standard output is flushed first so that
// earlier messages appear before the error.
void file_open(const std::string& name, io::OpenMode mode) {
    if (io::unit_open(kUnit, name, mode)) return;
    std::cout.flush();
    std::cerr << " Error: cannot open the Python sensor file " << name << '\n';
    program_exit_(1);
}

std::string file_name(std::int32_t c) {
    std::string s(kFileName, ' ');
    for (std::int32_t j = 0; j < kFileName; ++j)
        s[static_cast<std::size_t>(j)] =
            at(ip_senext_title, std::int64_t{kFileName} * (c - 1) + j + 1);
    return std::string(text::trim(s));
}

std::int32_t function_index(const Command& cm, std::int32_t k, const std::string& name) {
    std::int32_t index = 0, failure = 0;
    py_find_function_(name.c_str(), index, failure);
    if (failure != 0)
        command_stop(kKeyword, k, 0, 0,
                     "The title names no Python function " + name +
                         ": the title must be a module name (a letter or \"_\" first, then "
                         "letters, digits and \"_\")");
    (void)cm;
    return index;
}

} // namespace

void python_sensor_setup() {
    const std::vector<Command> list = commands_read();
    const std::int32_t n = static_cast<std::int32_t>(list.size());
    // Set before the early return, so that python_sensor_update finds 0 commands and does nothing.
    python_sensor_count = n;
    if (n == 0) return;
    // The first pass checks the ids and counts the state rows, since the arrays must have their
    // size before the second pass fills them. Sensors 5 to 8 need 4 rows; a range whose last id is
    // below its first needs none.
    std::int64_t rows = 0;
    for (std::int32_t k = 1; k <= n; ++k) {
        const Command& cm = list[static_cast<std::size_t>(k - 1)];
        // A served id must name a sensor: a record 0 would be read in its place.
        for (std::int32_t s = cm.first; s <= cm.last; ++s)
            if (sensor_u2i(s) == 0)
                msg_error_entity(kKeyword, k, 1, 1, kMsgInvalidSensor, 1, s, 0, 0);
        if (cm.last >= cm.first) rows += cm.last - cm.first + 1;
    }
    // The last argument is the difference between the wanted length and the present room.
    db_resize(ip_senext_iglob, 0, kWords * n - room(ip_senext_iglob));
    db_resize(ip_senext_rglob, 0, kWords * n - room(ip_senext_rglob));
    db_resize(ip_senext_title, 0, std::int64_t{kFileName} * n - room(ip_senext_title));
    db_resize(ip_senext_idata, 0, kWords * rows - room(ip_senext_idata));
    db_resize(ip_senext_rdata, 0, kWords * rows - room(ip_senext_rdata));
    // Runs on over all commands: with 4 and then 3 sensors, the first command owns rows 1 to 4 and
    // the second rows 5 to 7.
    std::int32_t row = 0;
    for (std::int32_t k = 1; k <= n; ++k) {
        const Command& cm = list[static_cast<std::size_t>(k - 1)];
        std::int32_t flag = 0;
        const std::string t(text::trim(title_normalize(cm.title, kTitle, flag)));
        file_title_check(kKeyword, k, 0, t);
        // A title "brake" needs brake.init and brake.update. init is used only during set-up; the
        // index of update is kept in word 5 for the calls in every cycle.
        const std::int32_t init = function_index(cm, k, t + ".init");
        const std::int32_t update = function_index(cm, k, t + ".update");
        std::int32_t given = 0;
        for (std::int32_t s = 0; s < kSlots; ++s) {
            const std::int32_t fid = cm.functions[static_cast<std::size_t>(s)];
            // Empty slots are closed up: ids 12, 0, 7 fill words 6 and 7 with given = 2, so the
            // update function receives two curve values without a gap.
            if (fid == 0) continue;
            const std::int32_t fi = curve_index(fid, 0);
            if (fi == 0) msg_error_entity(kKeyword, k, 2, 4 + s, kMsgInvalidFunction, 1, fid, 0, 0);
            glob_int(k, 6 + given) = fi;
            ++given;
        }
        const std::string name = t + "_" + std::string(text::trim(ffmt::I(cm.id, 10))) + ".out";
        // The name is kept in 80 characters, and python_sensor_update reopens the file by that
        // stored name.
        if (name.size() > static_cast<std::size_t>(kFileName))
            command_stop(kKeyword, k, 0, 0,
                         "The file name " + name + " is longer than " + std::to_string(kFileName) +
                             " characters");
        const std::string field = text::field(name, kFileName);
        for (std::int32_t j = 0; j < kFileName; ++j)
            at(ip_senext_title, std::int64_t{kFileName} * (k - 1) + j + 1) =
                field[static_cast<std::size_t>(j)];
        file_open(name, io::OpenMode::Replace);
        write_unit_system_line(kUnit);
        for (std::int32_t s = cm.first; s <= cm.last; ++s) {
            const std::int32_t rec = sensor_u2i(s);
            std::string title(kSensorTitleLength, ' ');
            for (std::int64_t j = 0; j < kSensorTitleLength; ++j)
                title[static_cast<std::size_t>(j)] =
                    at(ip_sensor_title, kSensorTitleLength * (rec - 1) + j + 1);
            io::unit_write(kUnit,
                           "#%" + text::field(title_label(title, s, 80), 60) + ffmt::I(s, 10));
        }
        io::unit_write(kUnit, "#");
        io::unit_write(kUnit, "#. Time");
        io::unit_write(kUnit, "#$ Sensor ID");
        for (const std::string& label : cm.labels)
            io::unit_write(kUnit, "#! " + text::field(label, kLabel));
        std::int32_t m = static_cast<std::int32_t>(cm.labels.size());
        if (m > kPythonSensorMostValues) msg_error(kKeyword, k, 3, 1, 215, 1);
        std::array<double, kPythonSensorMostValues> values{};
        // init runs once per command, without inputs; its values become the starting state of
        // every sensor the command serves.
        py_call_function_(init, 0, values.data(), m, values.data());
        glob_int(k, 12) = row + 1;
        for (std::int32_t s = cm.first; s <= cm.last; ++s) {
            ++row;
            at(ip_senext_idata, kWords * (row - 1) + 1) = sensor_u2i(s);
            for (std::int32_t j = 0; j < m; ++j)
                at(ip_senext_rdata, kWords * (row - 1) + j + 1) =
                    values[static_cast<std::size_t>(j)];
        }
        // For an empty range this is one less than word 12, so the row loop of the update does not
        // run.
        glob_int(k, 13) = row;
        glob_int(k, 1) = cm.first;
        glob_int(k, 2) = cm.last;
        glob_int(k, 3) = m;
        glob_int(k, 4) = given;
        glob_int(k, 5) = update;
        glob_int(k, 11) = cm.id;
        const double interval = cm.interval != 0.0 ? cm.interval : time_data[kTextInterval];
        glob_real(k, 1) = interval;
        // The elapsed time starts at a full interval, which makes the first update due at once.
        glob_real(k, 2) = interval;
        io::unit_write(kUnit, "#");
        io::unit_close(kUnit);
    }
}

void python_sensor_update() {
    // The count is held to what the array really has room for.
    const std::int32_t n = std::min<std::int32_t>(
        python_sensor_count, static_cast<std::int32_t>(room(ip_senext_iglob) / kWords));
    const auto& td = time_data;
    const double t = td[kCurrentTime];
    std::array<double, kPythonSensorMostValues + kInputs + kSlots> in{};
    std::array<double, kPythonSensorMostValues> out{};
    std::string line;
    for (std::int32_t k = 1; k <= n; ++k) {
        // Time since the last line, this step included. With interval 1.0, 0.9 elapsed and a step
        // of 0.3, a is 1.2: a line is due and 0.2 is carried over, so the lines do not drift. One
        // cycle writes at most one line per sensor.
        double a = td[kTimeStep] + glob_real(k, 2);
        bool due = false;
        if (a >= glob_real(k, 1)) {
            glob_real(k, 2) = a - glob_real(k, 1);
            due = true;
        } else {
            glob_real(k, 2) = a;
            // The end time always gets a line, even within an interval.
            due = t >= td[kEndTime];
        }
        if (due) file_open(file_name(k), io::OpenMode::Append);
        const std::int32_t given = glob_int(k, 4);
        std::array<double, kSlots> g{};
        for (std::int32_t j = 0; j < given; ++j)
            g[static_cast<std::size_t>(j)] = curve_value(glob_int(k, 6 + j), t);
        const std::int32_t m = glob_int(k, 3);
        // Rows were created in id order, so the id can be counted along with the row.
        std::int32_t s_id = glob_int(k, 1);
        for (std::int32_t row = glob_int(k, 12); row <= glob_int(k, 13); ++row, ++s_id) {
            const std::int32_t rec = at(ip_senext_idata, kWords * (row - 1) + 1);
            std::size_t w = 0;
            // The order of the inputs is what the Python code relies on: the m stored values, the
            // 24 fixed ones, then the curve values. With m = 2 and one curve that makes 27.
            for (std::int32_t j = 1; j <= m; ++j)
                in[w++] = at(ip_senext_rdata, kWords * (row - 1) + j);
            in[w++] = t;
            in[w++] = td[kTimeStep];
            in[w++] = sensor_real(rec, 39);
            in[w++] = sensor_real(rec, 49);
            const std::int32_t e = sensor_int(rec, 3), type = sensor_int(rec, 4),
                               q = sensor_int(rec, 5);
            // Damage, stress and strain exist only for a sensor at an integration point of an
            // element of type 1 to 9. Other sensors pass zeros, which keeps the later inputs in
            // their places.
            const bool solid = e > 0 && type >= 1 && type <= 9 && q > 0;
            in[w++] = solid ? ip_damage(e, type, q) : 0.0;
            in[w++] = sensor_real(rec, 9);
            double s6[6] = {}, e6[6] = {};
            if (solid) {
                ip_stress_global(e, type, q, s6);
                ip_strain_global(e, type, q, e6);
            }
            for (double v : s6)
                in[w++] = v;
            for (double v : e6)
                in[w++] = v;
            for (std::int64_t j = 30; j <= 32; ++j)
                in[w++] = sensor_real(rec, j);
            for (std::int64_t j = 24; j <= 26; ++j)
                in[w++] = sensor_real(rec, j);
            for (std::int32_t j = 0; j < given; ++j)
                in[w++] = g[static_cast<std::size_t>(j)];
            // A copy, so that m stays as it is for the next row.
            std::int32_t count = m;
            py_call_function_(glob_int(k, 5), static_cast<std::int32_t>(w), in.data(), count,
                              out.data());
            // Stored in every cycle, whether or not a line is due, because the next call starts
            // from these values.
            for (std::int32_t j = 0; j < count; ++j)
                at(ip_senext_rdata, kWords * (row - 1) + j + 1) = out[static_cast<std::size_t>(j)];
            if (!due) continue;
            line = ffmt::E(t, 13, 6) + ffmt::I(s_id, 10);
            for (std::int32_t j = 0; j < count; ++j)
                line += ffmt::E(out[static_cast<std::size_t>(j)], 13, 5);
            io::unit_write(kUnit, line);
        }
        if (due) io::unit_close(kUnit);
    }
}

} // namespace tervane
