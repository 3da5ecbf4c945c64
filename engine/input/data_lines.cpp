/*
 * Rewrites a command line in place as a 160-column line in which known words have become numbers.
 * data_line_normalise drives the work: line_quoted_title marks the columns to leave alone, the
 * free ones are put in upper case, and the replacement passes then run in a fixed order, direction
 * triples first and single letters last. The tables hold upper-case words, so each pass depends on
 * the upper-casing before it. The mask from the first step is shared by the later passes, apart
 * from the search for explosive names. keyword_line_normalise takes a short path that only pads
 * and upper-cases.
 */
#include "input/data_lines.hpp"

#include "core/text.hpp"
#include "core/unit_tags.hpp"
#include "input/command_records.hpp"
#include "core/plain_fields.hpp"
#include "functions/inline_expressions.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace tervane {

namespace {

// Has to equal the size of LineMask, because the loops use one column index for both the line and
// the mask.
constexpr std::size_t kWidth = 160;

struct Named {
    std::string_view name;
    std::int32_t code;
};

// Tested in this order; only the first occurrence of each name counts.
constexpr Named kExplosives[] = {
    {"USER", -1},     {"TNT", -2},        {"C4", -3},      {"PETN", -4},      {"ANFO", -5},
    {"M46", -6},      {"HMX", -7},        {"COMPA", -8},   {"COMPB", -9},     {"OCTOL", -10},
    {"LX-10-1", -11}, {"PBXN-9010", -12}, {"TETRYL", -13}, {"PBXN-110", -14}, {"MCX-6100", -15},
    {"NSP-711", -16}, {"LX-14-0", -17},   {"AIR", -2},     {"VOID", -3},      {"DRY", -2},
    {"WET", -3},
};

struct Pair {
    std::string_view pair;
    std::string_view code;
};

// Each code is exactly as long as its word, here and in kWords, because write_at copies the whole
// code: a longer one would run into the next field, a shorter one would leave letters behind.
constexpr Pair kPairs[] = {
    {"RB", "-8"}, {"RX", "4 "}, {"RY", "5 "}, {"RZ", "6 "}, {"NS", "1 "},
    {"FS", "3 "}, {"ES", "5 "}, {"PS", "7 "}, {"GS", "8 "}, {"CR", "41"},
    {"LE", "10"}, {"RP", "-6"}, {"DP", "-7"},
};

struct Word {
    std::string_view word;
    std::string_view code;
};

// Matched at any free column without a test of the neighbouring characters, unlike kPairs.
constexpr Word kWords[] = {{"ALL", "100"}, {"SPH", " -9"}, {"CFD", "-10"}, {"PATH", "-11 "}};

// Returns the NUL character for a letter without a code. That differs from the digit '0' given for
// A and N, so the caller can use the result directly as a condition.
char single_letter_code(char c) {
    switch (c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) {
    case 'A':
    case 'N':
        return '0';
    case 'V':
    case 'X':
        return '1';
    case 'D':
    case 'M':
    case 'Y':
        return '2';
    case 'Z':
        return '3';
    case 'E':
        return '4';
    case 'P':
        return '6';
    case 'G':
        return '9';
    default:
        return 0;
    }
}

bool separator(char c) {
    return c == ',' || c == ' ';
}

// Does no bounds check: the caller makes sure that c plus the code's length stays within the line.
void write_at(std::string& line, std::size_t c, std::string_view code) {
    std::memcpy(line.data() + c, code.data(), code.size());
}

// Cuts longer lines as well as filling shorter ones, so that later loops can index all 160 columns
// unchecked.
void pad_line(std::string& line) {
    line.resize(kWidth, ' ');
}

} // namespace

void line_quoted_title(std::string& line, std::int32_t& title_flag, std::string& title,
                       LineMask& mask) {
    pad_line(line);
    mask.fill(0);
    title_flag = 0;
    title.assign(kWidth, ' ');

    // A '#' outside quotes starts a comment; an unpaired quote leaves the line as it is.
    for (std::size_t i = 0; i < kWidth; ++i) {
        if (line[i] == '"') {
            const std::size_t close = line.find('"', i + 1);
            if (close == std::string::npos) break;
            // Jumping to the closing quote keeps a '#' inside quoted text from being taken for a
            // comment.
            i = close;
        } else if (line[i] == '#') {
            std::fill(line.begin() + static_cast<std::ptrdiff_t>(i), line.end(), ' ');
            break;
        }
    }

    std::size_t last_quoted_length = 0;
    for (std::size_t i = 0; i < kWidth; ++i) {
        if (line[i] != '"') continue;
        const std::size_t close = line.find('"', i + 1);
        if (close == std::string::npos) {
            // An unpaired quote protects everything from itself to the end of the line.
            std::fill(mask.begin() + static_cast<std::ptrdiff_t>(i), mask.end(), 1);
            break;
        }
        std::fill(mask.begin() + static_cast<std::ptrdiff_t>(i),
                  mask.begin() + static_cast<std::ptrdiff_t>(close) + 1, 1);
        // With several quoted texts the last one stays in title, even if the flag is cleared
        // below.
        title = text::field(std::string_view(line).substr(i + 1, close - i - 1), kWidth);
        title_flag = 1;
        last_quoted_length = close - i + 1;
        i = close;
    }
    if (title_flag == 1) {
        // Anything besides the quoted text makes the line longer than it. For "ab" both lengths
        // are 4 and the line is a title; with , 5 added the line has 7 characters against 4, so it
        // is data.
        if (text::trim(line).size() > last_quoted_length)
            title_flag = 0;
        else
            line_expand_brackets(title);
    }

    // Bracket expressions and parameter names run to their ']' or to a ',' outside
    // parentheses.
    std::int32_t depth = 0;
    // In %max(a,b),x the first comma is met at depth 1 and passed over; the second, at depth 0,
    // ends the protected run. Without either terminator the run reaches column 160.
    for (std::size_t i = 0; i < kWidth; ++i) {
        if (line[i] == '(') ++depth;
        if (line[i] == ')') --depth;
        if (line[i] != '[' && line[i] != '%') continue;
        std::size_t j = i;
        for (; j < kWidth; ++j) {
            mask[j] = 1;
            if (j > i) {
                if (line[j] == '(') ++depth;
                if (line[j] == ')') --depth;
            }
            if (line[j] == ']' || (j > i && line[j] == ',' && depth == 0)) break;
        }
        // The terminator itself is already masked, so the scan goes on behind it.
        i = j;
    }

    // Matches lower case only, so it has to run before the line is upper-cased. Just the three
    // letters are protected here, not what follows them.
    for (std::size_t i = 0; i + 3 <= kWidth; ++i) {
        const std::string_view w(line.data() + i, 3);
        if (w == "fcn" || w == "fld") mask[i] = mask[i + 1] = mask[i + 2] = 1;
    }
}

void explosive_names_to_codes(std::string& line) {
    pad_line(line);
    for (const Named& n : kExplosives) {
        const std::size_t at = line.find(n.name);
        if (at == std::string::npos) continue;
        const std::size_t end = at + n.name.size();
        if (at > 0 && line[at - 1] == '%') continue;
        if (end < kWidth && !separator(line[end])) continue;
        // Padding to the name's length wipes the rest of the name: LX-10-1 becomes -11 and four
        // blanks.
        write_at(line, at, text::field(std::to_string(n.code), n.name.size()));
    }
}

void keyword_line_normalise(std::string& line) {
    pad_line(line);
    const LineMask none{};
    plain_fields_to_upper(line, none);
}

void data_line_normalise(std::string& line, LineMask* coded) {
    std::int32_t title_flag = 0;
    // Kept between calls so their buffers can be reused, one set per thread. Each is assigned
    // before it is read.
    static thread_local std::string title, before;
    LineMask mask;
    if (coded != nullptr) coded->fill(0);
    line_quoted_title(line, title_flag, title, mask);
    plain_fields_to_upper(line, mask);

    const auto free = [&](std::size_t c) { return mask[c] == 0; };
    bool letters = false;
    for (std::size_t c = 0; c + 1 < kWidth && !letters; ++c)
        letters = free(c) && line[c] >= 'A' && line[c] <= 'Z';
    // A title or a line without free letters has nothing to encode; coded then stays all 0.
    if (!letters || title_flag == 1) return;
    before = line;

    // Direction triples and pairs look at no field boundaries: MAXY becomes "MA 4".
    for (std::size_t c = 0; c + 3 <= kWidth; ++c) {
        if (!free(c)) continue;
        std::string t = line.substr(c, 3);
        // Sorting lets one comparison cover all six orders of X, Y and Z. Triples go before pairs,
        // otherwise XYZ would become " 4Z" instead of "  7".
        std::sort(t.begin(), t.end());
        if (t == "XYZ") write_at(line, c, "  7");
    }
    for (std::size_t c = 0; c + 2 <= kWidth; ++c) {
        if (!free(c)) continue;
        // Ordering the two letters makes YX read the same as XY.
        const char a = std::min(line[c], line[c + 1]);
        const char b = std::max(line[c], line[c + 1]);
        if (a == 'X' && b == 'Y') write_at(line, c, " 4");
        if (a == 'Y' && b == 'Z') write_at(line, c, " 5");
        if (a == 'X' && b == 'Z') write_at(line, c, " 6");
    }

    explosive_names_to_codes(line);
    // A ~CONVERT line skips this step, so its unit names are not turned into numbers here.
    if (line.compare(0, 8, "~CONVERT") != 0) unit_names_to_numbers_80(line, mask);

    for (std::size_t c = 0; c + 4 <= kWidth; ++c) {
        if (!free(c)) continue;
        for (const Word& w : kWords)
            if (c + w.word.size() <= kWidth && line.compare(c, w.word.size(), w.word) == 0)
                write_at(line, c, w.code);
    }

    for (std::size_t c = 0; c + 2 <= kWidth; ++c) {
        if (!free(c)) continue;
        // A pair counts only as a whole field, bounded by commas, blanks or the line's ends.
        const bool alone =
            (c == 0 || separator(line[c - 1])) && (c + 2 == kWidth || separator(line[c + 2]));
        if (!alone) continue;
        for (const Pair& p : kPairs)
            if (line.compare(c, 2, p.pair) == 0) write_at(line, c, p.code);
    }

    for (std::size_t c = 0; c < kWidth; ++c) {
        if (!free(c)) continue;
        const bool alone =
            (c == 0 || separator(line[c - 1])) && (c + 1 == kWidth || separator(line[c + 1]));
        if (!alone) continue;
        if (const char d = single_letter_code(line[c])) line[c] = d;
    }

    // The copy was taken after upper-casing, so a mere change of case is not marked. For C4, which
    // becomes -3, only the C column is marked, because the 4 was no letter.
    if (coded != nullptr)
        for (std::size_t c = 0; c < kWidth; ++c)
            (*coded)[c] = before[c] >= 'A' && before[c] <= 'Z' && line[c] != before[c] ? 1 : 0;
}

} // namespace tervane
