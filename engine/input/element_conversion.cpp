#include "input/element_conversion.hpp"

#include "core/run_state.hpp"
#include "core/messages.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <string>

namespace tervane {

namespace {

constexpr std::int32_t kElementSolidContext = 40002; // messages name *ELEMENT_SOLID
constexpr std::int32_t kCannotRead = 212;

std::string_view columns(std::string_view line, std::size_t from, std::size_t to) {
    if (from >= line.size()) return {};
    return line.substr(from, std::min(to, line.size()) - from);
}

// How a field reads: a signed integer filling the whole (trimmed) text, blank as 0; text that
// is no integer; or an integer beyond the 4-byte range of ids.
enum class Read { ok, bad, too_large };

Read parse_int(std::string_view s, std::int32_t& v) {
    s = text::trim(s);
    if (s.empty()) {
        v = 0;
        return Read::ok;
    }
    if (s.front() == '+') s.remove_prefix(1);
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ptr != s.data() + s.size()) return Read::bad;
    if (ec == std::errc::result_out_of_range) return Read::too_large;
    return ec == std::errc() ? Read::ok : Read::bad;
}

// The outcome of reading a line: the field (from 1) that failed and its first column.
struct LineRead {
    Read result = Read::ok;
    int field = 0;
    std::size_t column = 0;
};

// n fields of 8 columns from column 1.
LineRead read_fixed(std::string_view line, std::int32_t* out, int n) {
    for (int k = 0; k < n; ++k)
        if (const Read r = parse_int(columns(line, 8u * k, 8u * (k + 1)), out[k]); r != Read::ok)
            return {r, k + 1, 8u * k + 1};
    return {};
}

// Up to n values separated by commas or blanks; an empty field between two commas is a value
// left at 0. count gets the number of values met; a "/" ends the list.
LineRead read_free(std::string_view line, std::int32_t* out, int n, int& count) {
    count = 0;
    std::size_t p = 0;
    bool after_value = false;
    while (p < line.size() && count < n) {
        const char c = line[p];
        if (c == ' ' || c == '\t') {
            ++p;
        } else if (c == ',') {
            if (!after_value) ++count; // null value
            after_value = false;
            ++p;
        } else if (c == '/') {
            break;
        } else {
            std::size_t q = p;
            while (q < line.size() && line[q] != ' ' && line[q] != ',' && line[q] != '\t' &&
                   line[q] != '/')
                ++q;
            if (const Read r = parse_int(line.substr(p, q - p), out[count]); r != Read::ok)
                return {r, count + 1, p + 1};
            ++count;
            after_value = true;
            p = q;
        }
    }
    return {};
}

struct Scan {
    bool bracket = false; // a "]": the line goes through unconverted
    bool fixed = true;
};

Scan scan(std::string_view line) {
    Scan s;
    const std::string_view head = columns(line, 0, 80);
    bool quoted = false;
    for (const char c : head) {
        if (c == '"') quoted = !quoted;
        if (c == ']') s.bracket = true;
        if (c == '%' || (c == ',' && !quoted)) s.fixed = false;
    }
    if (text::trim(columns(line, 15, 80)).empty()) s.fixed = false;
    return s;
}

[[noreturn]] void cannot_read(std::int32_t file, std::int32_t line_number) {
    msg_error(kElementSolidContext, 1, file, line_number, kCannotRead, 1);
    program_exit_(1); // not reached: the message stops the run
}

constexpr const char* kFieldNames[10] = {"element ID", "part ID", "N1", "N2", "N3",
                                         "N4",         "N5",      "N6", "N7", "N8"};

// A line that failed to read: an id beyond the range says which field and what is accepted,
// showing the line with a caret under the value.
[[noreturn]] void cannot_read(const LineRead& r, std::string_view line, int first_field,
                              std::int32_t file, std::int32_t line_number) {
    if (r.result != Read::too_large) cannot_read(file, line_number);
    const int field = first_field + r.field - 1;
    std::size_t caret = r.column;
    while (caret <= line.size() && caret >= 1 && line[caret - 1] == ' ')
        ++caret;
    const std::string note = std::string(kFieldNames[std::clamp(field, 1, 10) - 1]) +
                             ": the largest id accepted is " +
                             std::to_string(std::numeric_limits<std::int32_t>::max());
    msg_error_text_note(kElementSolidContext, 1, file, line_number, kCannotRead,
                        columns(line, 0, 160), static_cast<std::int32_t>(caret), note);
}

// Decimal digits of v with its sign.
int digits(std::int32_t v) {
    return static_cast<int>(std::to_string(v).size());
}

} // namespace

std::string_view solid_shape_keyword(SolidShape shape) {
    switch (shape) {
    case SolidShape::tetrahedron:
        return "*ELEMENT_LTET";
    case SolidShape::prism:
        return "*ELEMENT_LPRISM";
    case SolidShape::hexahedron:
        return "*ELEMENT_LHEX";
    default:
        return "*ELEMENT_SOLID";
    }
}

SolidShape solid_shape_sort(std::int32_t* n) {
    if (n[4] == 0) {
        n[4] = n[5] = n[6] = n[7] = n[3];
    } else if (n[6] == 0) {
        const std::int32_t r[8] = {n[1], n[0], n[3], n[4], n[2], n[2], n[5], n[5]};
        std::copy(r, r + 8, n);
    }
    if (n[3] == n[7]) return SolidShape::tetrahedron;
    if (n[4] == n[5] && n[6] == n[7]) return SolidShape::prism;
    return SolidShape::hexahedron;
}

bool solid_element_line(const SolidElement& e, std::string& line, std::int32_t& wide) {
    std::int32_t values[10] = {e.id, e.part};
    int count = 0, width = 9, narrow = 0;
    switch (e.shape) {
    case SolidShape::tetrahedron:
        std::copy(e.nodes, e.nodes + 4, values + 2);
        count = 6;
        narrow = 5; // the first five fields are 8 columns wide
        break;
    case SolidShape::prism:
        std::copy(e.nodes, e.nodes + 5, values + 2);
        values[7] = e.nodes[6];
        count = 8;
        break;
    case SolidShape::hexahedron:
        std::copy(e.nodes, e.nodes + 8, values + 2);
        count = 10;
        break;
    default:
        return false;
    }
    line.clear();
    for (int k = 0; k < count; ++k) {
        // A value longer than its field widens the field: the comma after each value keeps the
        // line readable, and every id the reader accepts goes through.
        const int w = std::max(k < narrow ? 8 : width, digits(values[k]));
        char buf[16];
        std::snprintf(buf, sizeof buf, "%*d", w, values[k]);
        line += buf;
        if (k + 1 < count) line += ',';
    }
    wide = line.size() > 80 ? 1 : 0;
    line = text::field(line, wide ? 160 : 80);
    return true;
}

bool element_solid_line(std::string_view line, std::int32_t wide, SolidShape& shape,
                        const RawLineFetch& next, const ConvertedLineAppend& append,
                        std::int32_t file, const std::int32_t& line_number) {
    // A blank line carries no element.
    if (text::trim(columns(line, 0, 160)).empty()) return true;
    const Scan first = scan(line);
    if (first.bracket) {
        append(text::field(solid_shape_keyword(SolidShape::none), 80), 0);
        const std::size_t width = wide ? 160 : 80;
        append(text::field(columns(line, 0, width), width), wide);
        shape = SolidShape::none;
        return true;
    }

    SolidElement e;
    std::int32_t values[10] = {};
    int count = 10;
    const LineRead read = first.fixed ? read_fixed(line, values, 10)
                                      : read_free(columns(line, 0, 160), values, 10, count);
    if (read.result != Read::ok) cannot_read(read, line, 1, file, line_number);
    // An element needs its nodes: ids alone (free format) cannot be converted.
    if (count < 3) cannot_read(file, line_number);
    e.id = values[0];
    e.part = values[1];
    std::copy(values + 2, values + 10, e.nodes);

    if (count == 10 && e.nodes[0] == 0 && e.nodes[1] == 0 && e.nodes[2] == 0 && e.nodes[3] == 0) {
        std::string second;
        if (!next(second)) return false;
        const Scan s = scan(second);
        std::int32_t nodes[8] = {};
        int got = 8;
        const LineRead read = s.fixed && !s.bracket
                                  ? read_fixed(second, nodes, 8)
                                  : read_free(columns(second, 0, 160), nodes, 8, got);
        if (read.result != Read::ok) cannot_read(read, second, 3, file, line_number);
        if (got < 1) cannot_read(file, line_number);
        std::copy(nodes, nodes + 8, e.nodes);
    }

    e.shape = solid_shape_sort(e.nodes);
    std::string out;
    std::int32_t out_wide = 0;
    if (!solid_element_line(e, out, out_wide)) cannot_read(file, line_number);
    if (e.shape != shape) append(text::field(solid_shape_keyword(e.shape), 80), 0);
    append(out, out_wide);
    shape = e.shape;
    return true;
}

bool element_shell_thickness_line(std::string_view line, const RawLineFetch& next,
                                  const ConvertedLineAppend& append) {
    append(text::field(columns(line, 0, 80), 80), 0);
    std::string dropped;
    return next(dropped);
}

} // namespace tervane
