/*
 * Trims and classifies the lines of a command file and maps entity-type letter codes to numbers
 * and back. Both code lookups walk one constant table from the front, so its order decides which
 * of two names with the same code is given. The two line scans, one backwards and one forwards,
 * skip what is not content and judge a line by its first characters after trimming. No function
 * keeps state between calls.
 */
#include "input_parser/text_helpers.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace tervane::input_parser {

namespace {
// "0" and "N" share code 0, so entityTypeNameOfCode gives "0" for it, not "N"; swapping the two
// would change that result.
constexpr std::array<EntityTypeEntry, 20> kEntityTypes{{
    {"0", 0},   {"N", 0},   {"NS", 1},  {"M", 2},    {"FS", 3},    {"E", 4},      {"ES", 5},
    {"P", 6},   {"PS", 7},  {"GS", 8},  {"G", 9},    {"LE", 10},   {"CR", 41},    {"ALL", 100},
    {"RP", -6}, {"DP", -7}, {"RB", -8}, {"SPH", -9}, {"CFD", -10}, {"PATH", -11},
}};
} // namespace

// The result points into the caller's characters and must not outlive them. For all-white text the
// first loop takes b up to e, the second does not run, and the view is empty.
std::string_view trimView(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && is_white(text[b]))
        ++b;
    while (e > b && is_white(text[e - 1]))
        --e;
    return text.substr(b, e - b);
}

std::string trimWhitespace(std::string_view text) {
    return std::string(trimView(text));
}

std::vector<EntityTypeEntry> entityTypeTable() {
    return std::vector<EntityTypeEntry>(kEntityTypes.begin(), kEntityTypes.end());
}

std::string toUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::pair<std::int32_t, bool> parseEntityType(std::string_view text) {
    const std::string upper = toUpper(text);
    for (const EntityTypeEntry& entry : kEntityTypes)
        if (entry.name == upper) return {entry.code, true};
    // Code 0 also belongs to "0" and "N", so only the flag tells an unknown name from those two.
    return {0, false};
}

std::string entityTypeNameOfCode(std::string_view text) {
    std::size_t k = text.size() > 1 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    // Six characters at most keep std::stoi below within the range of int. A lone sign has k at 0
    // and fails the digit test, while "-6" passes and gives "RP".
    if (k == text.size() || text.size() > 6) return std::string(text);
    for (std::size_t i = k; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return std::string(text);
    const int code = std::stoi(std::string(text));
    for (const EntityTypeEntry& entry : kEntityTypes)
        if (entry.code == code) return std::string(entry.name);
    return std::string(text);
}

std::string trimLeft(std::string_view text) {
    std::size_t b = 0;
    while (b < text.size() && is_white(text[b]))
        ++b;
    return std::string(text.substr(b));
}

std::string trimRight(std::string_view text) {
    std::size_t e = text.size();
    while (e > 0 && is_white(text[e - 1]))
        --e;
    return std::string(text.substr(0, e));
}

std::string trim(std::string_view text) {
    return trimLeft(trimRight(text));
}

std::string stripComment(std::string_view text) {
    std::string_view head = text.substr(0, text.find('#'));
    while (!head.empty() && std::isspace(static_cast<unsigned char>(head.back())))
        head.remove_suffix(1);
    return std::string(head);
}

std::string lineOrDefault(std::string_view line, std::string_view fallback) {
    // A line holding only a comment is not blank here, so it becomes an empty string and does not
    // take the default.
    if (!trimView(fallback).empty() && trimView(line).empty()) return std::string(fallback);
    return stripComment(line);
}

std::size_t lastContentLine(const std::vector<std::string>& lines, long long position) {
    if (position < 0) return 0;
    // Brace comments nest and close on a line that begins with "}", as the line reader takes
    // them; walking backwards the closing brace comes first.
    std::int32_t depth = 0;
    for (long long i = position > 0 ? position - 1 : 0; i >= 0; --i) {
        if (static_cast<std::size_t>(i) >= lines.size()) continue;
        const std::string t = trim(lines[static_cast<std::size_t>(i)]);
        if (t.empty()) continue;
        if (t.front() == '}')
            ++depth;
        else if (t.front() == '{')
            depth = std::max(0, depth - 1);
        else if (!isCommentChar(t.front()) && depth == 0)
            return static_cast<std::size_t>(i);
    }
    return 0;
}

bool directiveClosesCommand(const std::vector<std::string>& lines, std::size_t position) {
    for (std::size_t i = position; i < lines.size(); ++i) {
        const std::string t = trim(stripComment(lines[i]));
        if (t.empty()) continue;
        // Judged as the line reader sees a line: trimmed, the comment still on it.
        const std::string raw = trim(lines[i]);
        // raw has a first character because t, a part of it, is not empty.
        if (raw.front() == '*') return true;
        if (raw.front() == '~') {
            std::string lower = raw;
            for (char& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // The whole line must match: "~END_SCOPE" does, "~end_scope # note" does not.
            return lower == "~end_scope" || lower == "~end_secret" || lower == "~end_conceal";
        }
        return false;
    }
    return false;
}

void lowerFirstWord(std::string& line) {
    // Without a blank, find gives npos and the whole line is lowered; a tab does not end the word.
    const std::size_t end = std::min(line.find(' '), line.size());
    for (std::size_t i = 0; i < end; ++i)
        line[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(line[i])));
}

} // namespace tervane::input_parser
