// The command field reader: layouts, record sizes and the reading of number fields.
#include "input/field_reader.hpp"

#include <cstdlib>
#include <limits>

namespace tervane {

std::array<KeywordRecordSize, 1000> keyword_record_sizes{};

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The first item of a list-directed read: blanks before it skipped; it ends at a blank, comma
// or slash. A repeat prefix "r*" is taken off. empty (out) tells a null value.
bool first_item(std::string_view text, std::string_view& item, bool& empty) {
    std::size_t b = 0;
    while (b < text.size() && text[b] == ' ')
        ++b;
    std::size_t e = b;
    while (e < text.size() && text[e] != ' ' && text[e] != ',' && text[e] != '/')
        ++e;
    item = text.substr(b, e - b);
    if (const std::size_t star = item.find('*'); star != std::string_view::npos) {
        if (star == 0) return false;
        for (std::size_t k = 0; k < star; ++k)
            if (!is_digit(item[k])) return false;
        item.remove_prefix(star + 1);
    }
    empty = item.empty();
    return true;
}

bool equal_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        const char x = a[k] >= 'a' && a[k] <= 'z' ? static_cast<char>(a[k] - 32) : a[k];
        if (x != b[k]) return false;
    }
    return true;
}

} // namespace

std::vector<FieldSpec> field_layout_parse(std::string_view layout) {
    std::vector<FieldSpec> fields;
    const std::size_t n = std::min<std::size_t>(layout.size(), kLayoutWidth);
    for (std::size_t p = 0; p < n; ++p) {
        const char c = layout[p];
        if (c != 'i' && c != 'e' && c != 'a' && c != 'L') continue;
        std::size_t b = p;
        while (b > 0 && is_digit(layout[b - 1]))
            --b;
        std::int32_t repeat = 0;
        for (std::size_t k = b; k < p; ++k)
            repeat = 10 * repeat + (layout[k] - '0');
        if (b == p) repeat = 1;
        std::size_t e = p + 1;
        std::int32_t width = 0;
        while (e < n && is_digit(layout[e]) && width < 100000)
            width = 10 * width + (layout[e++] - '0');
        if (e == p + 1) width = 1;
        const std::int32_t line = static_cast<std::int32_t>(p / kLayoutLineWidth) + 1;
        for (std::int32_t k = 0; k < repeat; ++k) {
            if (fields.size() >= static_cast<std::size_t>(kMaxFields)) return fields;
            fields.push_back({c, width, line});
        }
    }
    return fields;
}

KeywordRecordSize keyword_record_size(std::string_view layout, const CommandReadSettings& s) {
    KeywordRecordSize r;
    for (const FieldSpec& f : field_layout_parse(layout)) {
        if (f.type == 'i') ++r.ints;
        if (f.type == 'e') ++r.reals;
        if (f.type == 'a') r.chars += f.width;
    }
    r.ints += s.id_line;
    if (s.list_line > 0) {
        ++r.ints;
        ++r.reals;
        ++r.chars;
    }
    return r;
}

std::int8_t offset_kind_of_entity(std::int32_t entity_type) {
    if (entity_type < 0) return offset_kind::geometry;
    switch (entity_type) {
    case 0:
        return offset_kind::node;
    case 2:
        return offset_kind::material;
    case 4:
        return offset_kind::element;
    case 6:
        return offset_kind::part;
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 9:
    case 41:
        return offset_kind::geometry;
    default:
        return offset_kind::none;
    }
}

bool list_read_int(std::string_view text, std::int32_t& value) {
    std::string_view item;
    bool empty = false;
    if (!first_item(text, item, empty)) return false;
    if (empty) {
        value = 0;
        return true;
    }
    std::size_t k = 0;
    const bool negative = item[0] == '-';
    if (item[0] == '+' || item[0] == '-') ++k;
    if (k == item.size()) return false;
    std::int64_t v = 0;
    for (; k < item.size(); ++k) {
        if (!is_digit(item[k])) return false;
        v = 10 * v + (item[k] - '0');
        if (v > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return false;
    }
    v = negative ? -v : v;
    if (v > std::numeric_limits<std::int32_t>::max()) return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

bool list_read_real(std::string_view text, double& value) {
    std::string_view item;
    bool empty = false;
    if (!first_item(text, item, empty)) return false;
    if (empty) {
        value = 0.0;
        return true;
    }
    std::string norm; // the number in the form strtod reads
    std::size_t k = 0;
    if (item[0] == '+' || item[0] == '-') norm += item[k++];
    const std::string_view rest = item.substr(k);
    if (equal_nocase(rest, "INF") || equal_nocase(rest, "INFINITY")) {
        value = norm == "-" ? -std::numeric_limits<double>::infinity()
                            : std::numeric_limits<double>::infinity();
        return true;
    }
    if (equal_nocase(rest, "NAN")) {
        value = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    int digits = 0;
    bool point = false;
    for (; k < item.size(); ++k) {
        if (is_digit(item[k])) {
            ++digits;
        } else if (item[k] == '.' && !point) {
            point = true;
        } else {
            break;
        }
        norm += item[k];
    }
    if (digits == 0) return false;
    if (k < item.size()) {
        // Exponent: a letter and an optional sign, or a sign alone; then at least one digit.
        const char c = item[k];
        if (c == 'e' || c == 'E' || c == 'd' || c == 'D' || c == 'q' || c == 'Q')
            ++k;
        else if (c != '+' && c != '-')
            return false;
        norm += 'e';
        if (k < item.size() && (item[k] == '+' || item[k] == '-')) norm += item[k++];
        if (k == item.size()) return false;
        for (; k < item.size(); ++k) {
            if (!is_digit(item[k])) return false;
            norm += item[k];
        }
    }
    // An exponent beyond the range gives an infinity (or 0), as the list-directed read does.
    char* end = nullptr;
    const double v = std::strtod(norm.c_str(), &end);
    if (end != norm.c_str() + norm.size()) return false;
    value = v;
    return true;
}

} // namespace tervane
