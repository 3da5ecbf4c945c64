/*
 * Formats input values as lines of the echo file and writes tagged records of raw values to a
 * binary file. Both go to numbered units that echo_files_open must have opened. The text functions
 * build a line and hand it to echo_write_line, which tests no switch itself, so each caller checks
 * first. Labelled single values obey both echo_enabled and echo_muted, whereas lists, runs, blank
 * lines and binary records look at echo_enabled alone.
 */
#include "core/echo.hpp"

#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/node_ids.hpp"
#include "core/result_files.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace tervane {

std::int32_t echo_enabled = 1;
// Silences echo_title, echo_real and echo_string while lists and binary records continue.
std::int32_t echo_muted = 0;

namespace {

// Field widths are laid out as three decimal digits.
constexpr std::int32_t kMaxWidth = 999;
// Lines of integer runs are 100 characters; a new run starts a new line from 71 characters on.
constexpr std::size_t kRangesLineWidth = 100;
// A run is started only on a text of at most 70 characters. With ", ", two numbers of at most 8
// characters and ".." it reaches 90 at most, so it fits the line width.
constexpr std::size_t kRangesWrapAt = 71;

bool writes_values() {
    return echo_enabled != 0 && echo_muted == 0;
}

// Widths outside 0..999 are brought to the nearer limit, which also covers the -1 that
// labelled_line can form from a width of 0.
std::string label_field(std::string_view label, std::int32_t width) {
    return ffmt::A(label, std::clamp(width, 0, kMaxWidth));
}

// The label in a field of width characters (one less before a minus sign when minus_rule is
// set, so that digits line up) followed by the value text.
void labelled_line(std::string_view label, std::string_view value, std::int32_t width,
                   bool minus_rule) {
    // With width 30, "-5" has its sign in column 30 and its digit in column 31, just where "5"
    // alone would stand.
    const std::int32_t w =
        (minus_rule && !value.empty() && value.front() == '-') ? width - 1 : width;
    echo_write_line(label_field(label, w) + std::string(value));
}

// Shared by echo_real_text and echo_real_list, so single values and lists have the same exponent
// form.
std::string e_form(double x) {
    return ffmt::E(x, 12, 4, 0, 1);
}

// Indices first..last in the order the list writers take them; empty when either lies outside
// the array.
std::vector<std::int32_t> index_walk(std::size_t size, std::int32_t first, std::int32_t last) {
    std::vector<std::int32_t> walk;
    const auto inside = [size](std::int32_t i) {
        return i >= 1 && static_cast<std::size_t>(i) <= size;
    };
    // Builds with assertions stop here; others return an empty walk and the list writers print
    // nothing.
    assert(inside(first) && inside(last));
    if (!inside(first) || !inside(last)) return walk;
    const std::int32_t step = first <= last ? 1 : -1;
    // Ending on equality serves both directions and never steps past last: 5 to 2 visits 5, 4, 3,
    // 2.
    for (std::int32_t i = first;; i += step) {
        walk.push_back(i);
        if (i == last) break;
    }
    return walk;
}

// The record is the tag, the id and then the values, 4 bytes each, so three values make 20 bytes.
// values must point to 4-byte elements, as both callers ensure.
void write_binary_record(std::int32_t tag, std::int32_t id, const void* values, std::size_t size,
                         std::int32_t count) {
    if (!echo_enabled) return;
    // A count of 0 or less still writes a record, holding just the tag and the id.
    const std::size_t n = count <= 0 ? 0 : std::min(static_cast<std::size_t>(count), size);
    assert(count <= 0 || static_cast<std::size_t>(count) <= size);
    std::vector<char> record(8 + 4 * n);
    std::memcpy(record.data(), &tag, 4);
    std::memcpy(record.data() + 4, &id, 4);
    if (n) std::memcpy(record.data() + 8, values, 4 * n);
    io::unit_write_record(kBinaryInfoUnit, record.data(), record.size());
}

} // namespace

// Both units are tried even if the first fails. append affects the echo file only; the binary file
// is replaced in either case.
bool echo_files_open(bool append) {
    const bool echo_ok = io::unit_open(kEchoUnit, output_file_path(OutputFile::EchoFile),
                                       append ? io::OpenMode::Append : io::OpenMode::Replace);
    const bool bnfo_ok = io::unit_open(
        kBinaryInfoUnit, output_file_path(OutputFile::BinaryInfoFile), io::OpenMode::Replace, true);
    return echo_ok && bnfo_ok;
}

// Closes the binary unit only; the echo unit stays as it is.
void bnfo_close() {
    io::unit_close(kBinaryInfoUnit);
}

void echo_reset() {
    echo_enabled = 1;
    echo_muted = 0;
}

// Does nothing while the echo unit has no file.
void echo_write_line(std::string_view line) {
    std::FILE* f = io::unit_file(kEchoUnit);
    if (!f) return;
    // One write per line, so that a message from another thread never splits it.
    std::string record(line);
    record += '\n';
    std::fwrite(record.data(), 1, record.size(), f);
}

void echo_blank() {
    if (echo_enabled) echo_write_line("");
}

std::string echo_label(std::string_view name) {
    return text::field(name, 30);
}

void echo_title(std::string_view label, std::int32_t value, std::int32_t width, std::int32_t show) {
    if (!writes_values()) return;
    // With show 0 the value is left out: the line is the label alone, or blank for a width of 0.
    if (show == 0) {
        echo_write_line(width == 0 ? std::string() : label_field(label, width));
        return;
    }
    labelled_line(label, text::trim(ffmt::I(value, 10)), width, true);
}

std::string echo_real_text(double x) {
    const double ax = std::fabs(x);
    // Written as a negated test so that NaN, for which every comparison is false, also takes the
    // exponent form. Zero is let through to the fixed form.
    if (!((ax < 1.0e4 && ax > static_cast<double>(1.0e-5f)) || x == 0.0))
        return std::string(text::trim(e_form(x)));
    // Decimals shrink as the value grows: 1234.5 gets 2 and 0.5 gets 6. The floor of 1.0e-5 keeps
    // log10 away from zero, whose infinite result could not be converted to int; zero gets 8
    // decimals.
    const int d = std::clamp(static_cast<int>(6.0 - std::log10(std::max(ax, 1.0e-5))), 1, 8);
    std::string s(text::trim(ffmt::F(x, 12, d)));
    // Removes trailing zeros but leaves one digit after the point: "1234.50" becomes "1234.5" and
    // "0.00000000" becomes "0.0".
    while (s.size() >= 2 && s.back() == '0' && s[s.size() - 2] != '.')
        s.pop_back();
    return s;
}

void echo_real(std::string_view label, double value, std::int32_t width, std::int32_t) {
    if (!writes_values()) return;
    labelled_line(label, echo_real_text(value), width, true);
}

void echo_string(std::string_view label, std::string_view value, std::int32_t width,
                 std::int32_t length) {
    if (!writes_values()) return;
    const std::size_t n =
        length <= 0 ? 0 : std::min(static_cast<std::size_t>(length), value.size());
    // length is applied before the trimming, so blanks inside the field count towards it.
    const std::string_view v = text::trim(value.substr(0, n));
    // The minus rule is off for text, so a string starting with '-' begins in the same column as
    // any other.
    if (v.empty())
        echo_write_line(label_field(label, width));
    else
        labelled_line(label, v, width, false);
    io::unit_flush(kEchoUnit);
}

void echo_real_list(std::string_view label, std::span<const double> values, std::int32_t width,
                    std::int32_t count) {
    if (!echo_enabled) return;
    const std::size_t n = count <= 0 ? 0 : std::min(static_cast<std::size_t>(count), values.size());
    assert(count <= 0 || static_cast<std::size_t>(count) <= values.size());
    std::string list;
    for (std::size_t i = 0; i < n; ++i)
        list += e_form(values[i]);
    // Only the blanks before the first number are removed, so that it follows the label directly
    // and the minus rule can see its sign. The list stays on one line however long it is.
    labelled_line(label, text::trim_left(list), width, true);
}

void echo_int_list(std::span<const std::int32_t> values, std::int32_t first, std::int32_t last,
                   std::int32_t mode) {
    if (!echo_enabled || last == 0 || (mode != 0 && mode != 1)) return;
    std::string line;
    int on_line = 0;
    for (std::int32_t i : index_walk(values.size(), first, last)) {
        const std::int32_t v = values[static_cast<std::size_t>(i) - 1];
        // Mode 1 passes each value through node_i2u before printing; mode 0 prints it as stored.
        line += ffmt::I(mode == 1 ? node_i2u(v) : v, 10);
        // Eight fields of 10 make a line of 80 characters; ten values give lines of 8 and 2.
        if (++on_line == 8) {
            echo_write_line(line);
            line.clear();
            on_line = 0;
        }
    }
    if (on_line) echo_write_line(line);
}

// Consecutive values are joined into runs: 1, 2, 3, 7, 8, 10 becomes "1..3, 7, 8, 10". With ids
// set, the comparison is made on the numbers from node_i2u, not on the stored ones.
void echo_int_ranges(std::span<const std::int32_t> values, std::int32_t first, std::int32_t last,
                     std::int32_t ids) {
    if (!echo_enabled || last == 0) return;
    const auto as_text = [](std::int64_t v) {
        std::string s = std::to_string(v);
        // Longer numbers become eight asterisks, which keeps the bound behind kRangesWrapAt.
        return s.size() > 8 ? std::string(8, '*') : s;
    };
    const auto write = [](const std::string& t) {
        echo_write_line("  " + text::field(t, std::max(kRangesLineWidth, t.size())));
    };
    std::string text;
    std::int64_t prev = 0;
    int run = 0; // values in the current run
    // The first value of a run is already in the text, so a run of one adds nothing, a pair adds
    // its second value and a longer run adds its end.
    const auto end_run = [&] {
        if (run == 2) text += ", " + as_text(prev);
        if (run >= 3) text += ".." + as_text(prev);
    };
    const std::vector<std::int32_t> walk = index_walk(values.size(), first, last);
    if (walk.empty()) return;
    for (std::int32_t i : walk) {
        const std::int32_t raw = values[static_cast<std::size_t>(i) - 1];
        const std::int64_t v = ids ? node_i2u(raw) : raw;
        // run > 0 keeps a first value of 1 from passing as the successor of the initial prev of 0.
        // The 64-bit prev lets the addition go past the 32-bit range.
        if (run > 0 && v == prev + 1) {
            ++run;
        } else {
            if (run > 0) end_run();
            // Tested only between runs, so a run is never split over two lines; the separator is
            // added afterwards, so no line starts or ends with a comma.
            if (text.size() >= kRangesWrapAt) {
                write(text);
                text.clear();
            }
            if (!text.empty()) text += ", ";
            text += as_text(v);
            run = 1;
        }
        prev = v;
    }
    // The loop closes a run only when the next one begins, so the last run is closed here.
    end_run();
    write(text);
}

void bnfo_write_ints(std::int32_t tag, std::int32_t id, std::span<const std::int32_t> values,
                     std::int32_t count) {
    write_binary_record(tag, id, values.data(), values.size(), count);
}

// The values go out as 4-byte floats, bit for bit; the record carries no mark of its own to tell
// them from integers, so a reader has to know that from the tag.
void bnfo_write_reals(std::int32_t tag, std::int32_t id, std::span<const float> values,
                      std::int32_t count) {
    write_binary_record(tag, id, values.data(), values.size(), count);
}

} // namespace tervane
