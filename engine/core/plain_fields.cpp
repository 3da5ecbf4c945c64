/*
 * Upper-cases a command line in place, one comma-separated field at a time, scanning each whole
 * field for expression marks before changing it.
 */
#include "core/plain_fields.hpp"

#include <algorithm>

namespace tervane {

namespace {

bool expression_field(std::span<const char> line, std::size_t first, std::size_t end) {
    for (std::size_t k = first; k < end; ++k) {
        const char c = line[k];
        if (c == '(' || c == '[' || c == '%') return true;
        // Also keeps line[k - 1] in range. k counts from the line's start, so a sign opening a
        // later field marks an expression: "a,-b" becomes "A,-b".
        if (k == 0) continue; // a keyword line's leading '*', a leading sign
        if (c == '*' || c == '/') return true;
        if ((c == '+' || c == '-') && line[k - 1] != 'e' && line[k - 1] != 'E') return true;
    }
    return false;
}

} // namespace

void plain_fields_to_upper(std::span<char> line, std::span<const std::int32_t> mask) {
    std::size_t first = 0;
    while (first <= line.size()) {
        const auto comma =
            std::find(line.begin() + static_cast<std::ptrdiff_t>(first), line.end(), ',');
        const std::size_t end = static_cast<std::size_t>(comma - line.begin());
        if (!expression_field(line, first, end)) {
            for (std::size_t k = first; k < end; ++k) {
                const bool free = k >= mask.size() || mask[k] == 0;
                if (free && line[k] >= 'a' && line[k] <= 'z')
                    line[k] = static_cast<char>(line[k] - 'a' + 'A');
            }
        }
        // Steps past the comma; after the last field this is size + 1, which ends the loop.
        first = end + 1;
    }
}

} // namespace tervane
