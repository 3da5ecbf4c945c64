/*
 * Cuts a command line into text fields and turns fields into doubles. splitFieldsInto cuts in one
 * pass and falls back to fixed columns when a long line gave a single field; splitFields wraps it
 * for callers without a vector to reuse. In fieldToNumber a field is tried as a literal by
 * plainNumber first, and only text that fails there reaches the expression engine.
 * parseNumericLine joins both halves for a whole line.
 */
#include "input_parser/fields.hpp"

#include "input_parser/expression_engine.hpp"
#include "input_parser/text_helpers.hpp"

#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tervane::input_parser {

void splitFieldsInto(std::string_view line, const std::vector<std::int32_t>& widths,
                     std::vector<std::string>& fields) {
    // Strings already in fields are overwritten in place; used counts the valid ones, and the
    // later resize cuts off leftovers of a longer previous line.
    std::size_t used = 0;
    auto emit = [&](std::string_view field) {
        if (used == fields.size()) fields.emplace_back();
        fields[used++].assign(trimView(field));
    };
    // Only six characters change the state; the scan skips everything else quickly.
    static constexpr auto special = [] {
        std::array<bool, 256> t{};
        for (unsigned char c : std::string_view("\"()[],"))
            t[c] = true;
        return t;
    }();
    bool quoted = false;
    int parens = 0, brackets = 0;
    std::size_t start = 0;
    const std::size_t n = line.size();
    for (std::size_t i = 0; i < n; ++i) {
        while (i < n && !special[static_cast<unsigned char>(line[i])])
            ++i;
        if (i == n) break;
        const char c = line[i];
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (quoted) continue;
        if (c == ',') {
            if (parens == 0 && brackets == 0) {
                emit(line.substr(start, i - start));
                start = i + 1;
            }
        } else if (c == '(') {
            ++parens;
        } else if (c == ')') {
            // A closing sign without an opening one leaves the depth at 0, so "a),b" still splits
            // at its comma.
            parens = parens > 0 ? parens - 1 : 0;
        } else if (c == '[') {
            ++brackets;
        } else {
            brackets = brackets > 0 ? brackets - 1 : 0;
        }
    }
    // A trailing comma adds no field: "1,2," gives two, and an empty line gives none.
    if (start < line.size()) emit(line.substr(start));
    fields.resize(used);
    // With widths {10, 10}, twenty digits in a row give one field, and 10 < 20, so the line is cut
    // into two ten-character pieces. These pieces are not trimmed, and text beyond the last width
    // is dropped.
    if (!widths.empty() && used == 1 &&
        static_cast<std::size_t>(std::max(widths[0], 0)) < line.size()) {
        fields.clear();
        std::size_t at = 0;
        for (std::int32_t w : widths) {
            if (at >= line.size()) break;
            const std::size_t take =
                std::min(static_cast<std::size_t>(std::max(w, 0)), line.size() - at);
            fields.emplace_back(line.substr(at, take));
            at += take;
        }
    }
}

std::vector<std::string> splitFields(std::string_view line,
                                     const std::vector<std::int32_t>& widths) {
    std::vector<std::string> fields;
    splitFieldsInto(line, widths, fields);
    return fields;
}

bool plainNumber(std::string_view text, double& value) {
    if (text.empty()) return false;
    const char* b = text.data();
    const char* e = b + text.size();
    // from_chars takes neither a "+" sign nor hexadecimal; those rare forms go to strtod.
    const auto r = std::from_chars(b, e, value);
    if (r.ec == std::errc() && r.ptr == e) {
        // strtod reports underflow for results that lose precision; from_chars may not.
        if (value != 0.0 && std::fpclassify(value) != FP_SUBNORMAL) return true;
        if (value == 0.0) {
            // A result of 0 is accepted here only if the digits before the exponent are all zero:
            // "0e5" passes, while a nonzero literal that came out as 0 goes on to strtod and its
            // ERANGE test.
            bool nonzeroDigit = false;
            for (char c : text) {
                if (c == 'e' || c == 'E') break;
                if (c >= '1' && c <= '9') nonzeroDigit = true;
            }
            if (!nonzeroDigit) return true;
        }
    } else if (r.ec == std::errc::result_out_of_range) {
        return false;
    } else {
        // from_chars stops at the x of "0x1F" after reading 0, while strtod reads the whole text
        // as 31. Text such as "2*3" returns false here, though value then already holds 2.
        const unsigned char first = static_cast<unsigned char>(text.front());
        if (!(first == '+' || std::isspace(first) ||
              text.find_first_of("xX") != std::string_view::npos))
            return false;
    }
    const std::string copy(text);
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(copy.c_str(), &end);
    if (end != copy.c_str() + copy.size() || errno == ERANGE) return false;
    value = v;
    return true;
}

ParseResult fieldToNumber(ExpressionEngine& engine, std::string_view text, double& value) {
    if (plainNumber(text, value)) return parse_ok();
    if (text.empty()) {
        value = std::numeric_limits<double>::quiet_NaN();
        return {kError, "Empty expression"};
    }
    ParseResult r = engine.evaluate(std::string(text), value);
    if (r.first != kSuccess) return r;
    if (std::isnan(value)) return {kError, "Not a number"};
    return parse_ok();
}

std::vector<double> parseNumericLine(ExpressionEngine& engine, std::string_view line,
                                     const std::vector<std::int32_t>& widths) {
    const std::vector<std::string> fields = splitFields(line, widths);
    std::vector<double> values;
    values.reserve(fields.size());
    for (const std::string& field : fields) {
        double v = 0.0;
        // The status is ignored, so a refused field still takes its place and the values keep the
        // positions of the fields.
        fieldToNumber(engine, trimView(field), v);
        values.push_back(v);
    }
    return values;
}

} // namespace tervane::input_parser
