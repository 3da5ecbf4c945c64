/*
 * Keeps the command-file parameters as numbered records, counted from 1, spread over parallel pool
 * arrays, with names stored as blank-padded character codes. Records are appended with cleared
 * fields and then found by name, either along the current scope chain or across all scopes. A
 * look-up from an expression marks its parameter as used, and the echo table reports the ones
 * never marked. The arrays must be created before anything is appended. The random seed is held as
 * an ordinary parameter, so it can be read back by name.
 */
#include "functions/parameters.hpp"

#include "core/run_state.hpp"
#include "core/attn_log.hpp"
#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/named_arrays.hpp"
#include "core/text.hpp"
#include "core/unit_labels.hpp"
#include "core/command_source.hpp"
#include "functions/random_generator.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <iostream>
#include <vector>

namespace tervane {

std::int32_t parm_count = 0;
std::int32_t parm_scope_current = 0;

namespace {

// One entry more than there are scopes, so that the scope id is the index; entry 0 stands for no
// scope.
std::array<std::int32_t, kParmMaxScopes + 1> scope_parent{}; // by scope id; 0: none
// Empty until the arrays are created and again after a reset, which is why each use checks the
// size first.
std::vector<std::int32_t> concealed;                         // by parameter number
std::int32_t parm_capacity = kParmMax;                       // room of the arrays

constexpr std::string_view kSeedName = "seed";
constexpr std::string_view kSeedDescription = "seed to random number generator";

bool is_name_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Offset of the element before the record's first one, so that items are added counting from 1:
// with width 2, the second item of record 3 is element 4 + 2 = 6.
std::int64_t base(std::int32_t p, std::int32_t width) {
    return static_cast<std::int64_t>(width) * (p - 1);
}

// A line on the console and in the echo file, for the look-up errors that end the run.
void console_and_echo(std::string_view line) {
    std::cout << line << '\n';
    if (echo_enabled == 1) echo_write_line(line);
}

bool name_matches(std::int32_t p, std::string_view name) {
    // An overlong name matches nothing, rather than matching on its leading characters.
    if (name.size() > static_cast<std::size_t>(kParmNameLength)) return false;
    const std::int64_t b = base(p, kParmNameLength);
    for (std::int32_t k = 0; k < kParmNameLength; ++k) {
        std::int32_t code = at(ip_parm_name, b + k + 1);
        // A code of 0 counts as a blank, so a name compares equal whether its tail was padded or
        // never written.
        if (code == 0) code = ' ';
        const char want =
            k < static_cast<std::int32_t>(name.size()) ? name[static_cast<std::size_t>(k)] : ' ';
        // Stored codes are unsigned, so the wanted character is converted the same way; a negative
        // char would not match otherwise.
        if (code != static_cast<unsigned char>(want)) return false;
    }
    return true;
}

// The parameter called name visible from the current scope: the innermost scope of the chain
// first, then the global level.
std::int32_t find_visible(std::string_view name) {
    std::int32_t scope = parm_scope_current;
    // The depth limit ends the walk even if the parent links form a loop.
    for (int depth = 0; scope > 0 && depth <= kParmMaxScopes; ++depth) {
        for (std::int32_t p = 1; p <= parm_count; ++p)
            if (at(ip_parm_scope, base(p, 2) + 1) == scope && name_matches(p, name)) return p;
        scope = parm_scope_parent(scope);
    }
    // Scope 0 and negative scopes both count as global. Among equal names in a scope the lowest
    // number wins.
    for (std::int32_t p = 1; p <= parm_count; ++p)
        if (at(ip_parm_scope, base(p, 2) + 1) <= 0 && name_matches(p, name)) return p;
    return 0;
}

// Ignores scopes altogether: the first parameter of that name is returned, even one the current
// scope cannot see.
std::int32_t find_any(std::string_view name) {
    for (std::int32_t p = 1; p <= parm_count; ++p)
        if (name_matches(p, name)) return p;
    return 0;
}

double scaled_value(std::int32_t p, std::int32_t k) {
    const double v = at(ip_parm_value, base(p, kParmValueCount) + k);
    const double sf = at(ip_parm_unit_sf, p);
    // A factor of 0, as set on appending, means that no scaling applies.
    return sf != 0.0 ? v * sf : v;
}

std::int32_t value_count(std::int32_t p) {
    // A freshly appended parameter has size 0 but still counts as holding one value.
    return std::clamp(at(ip_parm_size, p), 1, kParmValueCount);
}

// Every value integral and small enough to be shown as an integer.
bool all_small_integers(std::int32_t p) {
    for (std::int32_t k = 1; k <= value_count(p); ++k) {
        const double v = scaled_value(p, k);
        // Written as a negated comparison so that NaN is refused too. 9999 passes and 10000 does
        // not.
        if (!(std::fabs(v) < 10000.0) || v != std::round(v)) return false;
    }
    return true;
}

std::string file_heading(std::int32_t f) {
    if (f <= 0) return "  Intrinsic:";
    std::string line = "  " + input_file_name(f);
    // Each file has a pair of entries, its parent and the line of the include, so file f needs 2f
    // elements; without them the plain name is shown.
    if (room(ip_file_tree) >= 2LL * f) {
        const std::int32_t parent = at(ip_file_tree, 2LL * f - 1);
        const std::int32_t where = at(ip_file_tree, 2LL * f);
        if (parent > 0 && where > 0)
            line +=
                " included from " + input_file_name(parent) + " at line " + std::to_string(where);
        else if (parent > 0)
            line += " included from object";
    }
    return line;
}

void echo_parameter(std::int32_t p) {
    const std::int32_t size = at(ip_parm_size, p);
    const std::int32_t rows = at(ip_parm_nrow, p);
    const bool is_text = at(ip_parm_type, p) == kParmTypeText;
    // Decided for the parameter as a whole, so one fractional element makes all its elements print
    // as reals.
    const bool integers = !is_text && all_small_integers(p);
    const std::string name = parm_name(p);
    // A parameter without a unit quantity shows no dimension.
    const std::int32_t quantity = at(ip_parm_unit, base(p, 2) + 1);
    const std::string dimension = text::field(quantity != 0 ? unit_text(quantity) : "", 17);
    // Left-adjusted, under its column title, so that it never runs into the description.
    const std::string line = text::field(std::to_string(at(ip_parm_line, p)), 8);
    // Record 1 is shown with the seed's description whatever it holds, so the table relies on the
    // seed being appended first.
    std::string description = p == 1 ? std::string(kSeedDescription) : parm_description_get(p);
    description = std::string(text::trim_right(description));

    // A text parameter takes a single line with a blank value column, and its content is not
    // printed.
    const std::int32_t count = is_text ? 1 : value_count(p);
    // Elements are labelled row by row. With size 6 and 2 rows there are 3 per row, so element 5
    // is shown as (2,2).
    const std::int32_t per_row = rows > 1 ? std::max(1, size / rows) : 0;
    for (std::int32_t k = 1; k <= count; ++k) {
        std::string label = name;
        if (!is_text && size >= 2) {
            label += per_row > 0 ? "(" + std::to_string((k - 1) / per_row + 1) + "," +
                                       std::to_string((k - 1) % per_row + 1) + ")"
                                 : "(" + std::to_string(k) + ")";
        }
        std::string value(13, ' ');
        if (!is_text) {
            const double v = scaled_value(p, k);
            value = integers ? parm_int_text(static_cast<std::int32_t>(std::lround(v)))
                             : parm_value_text(v);
        }
        // The widths 29, 13, 17 and 8 line up with the column titles that parm_echo writes, so the
        // two must change together.
        const std::string out = text::field("  " + label, 29) + value + dimension + line;
        echo_write_line(description.empty() ? std::string(text::trim_right(out))
                                            : out + description);
    }
}

} // namespace

void parm_arrays_create(std::int32_t capacity) {
    // This is the limit parm_append enforces, so it has to agree with the room made below.
    parm_capacity = capacity;
    const std::int64_t n = capacity;
    db_resize(ip_parm_size, 0, n);
    db_resize(ip_parm_nrow, 0, n);
    db_resize(ip_parm_unit, 0, 2 * n);
    db_resize(ip_parm_scope, 0, 2 * n);
    db_resize(ip_parm_file, 0, n);
    db_resize(ip_parm_line, 0, n);
    db_resize(ip_parm_used, 0, n);
    db_resize(ip_parm_name, 0, kParmNameLength * n);
    db_resize(ip_parm_value, 0, kParmValueCount * n);
    db_resize(ip_parm_unit_sf, 0, n);
    db_resize(ip_parm_cname, 0, kParmDescriptionLength * n);
    db_resize(ip_parm_type, 0, n);
    // One extra entry lets the parameter number serve as the index.
    concealed.assign(static_cast<std::size_t>(capacity) + 1, 0);
}

void parm_scope_parent_set(std::int32_t scope, std::int32_t parent) {
    if (scope >= 1 && scope <= kParmMaxScopes)
        scope_parent[static_cast<std::size_t>(scope)] = parent;
}

std::int32_t parm_scope_parent(std::int32_t scope) {
    // An id out of range has no parent, which ends the search in find_visible.
    if (scope < 1 || scope > kParmMaxScopes) return 0;
    return scope_parent[static_cast<std::size_t>(scope)];
}

void parm_scopes_reset() {
    scope_parent.fill(0);
    parm_scope_current = 0;
}

// The pool arrays keep their contents; a count of 0 puts the old records out of reach, and
// parm_append overwrites them one by one.
void parameters_reset() {
    parm_count = 0;
    parm_capacity = kParmMax;
    parm_scopes_reset();
    concealed.clear();
}

// Does not look for an existing parameter of that name, so callers search first when they want
// only one. A name beyond kParmNameLength is cut.
std::int32_t parm_append(std::string_view name, std::int32_t scope, std::int32_t object) {
    if (parm_count >= parm_capacity) {
        console_and_echo("Error: More than " + std::to_string(parm_capacity) +
                         " command file parameters");
        program_exit_(1);
    }
    const std::int32_t p = ++parm_count;
    const std::int64_t b = base(p, kParmNameLength);
    for (std::int32_t k = 0; k < kParmNameLength; ++k)
        at(ip_parm_name, b + k + 1) =
            k < static_cast<std::int32_t>(name.size())
                ? static_cast<unsigned char>(name[static_cast<std::size_t>(k)])
                : ' ';
    // Every field is written because the record may hold data from before a reset.
    for (std::int32_t k = 1; k <= kParmValueCount; ++k)
        at(ip_parm_value, base(p, kParmValueCount) + k) = 0.0;
    for (std::int32_t k = 1; k <= 2; ++k)
        at(ip_parm_unit, base(p, 2) + k) = 0;
    at(ip_parm_scope, base(p, 2) + 1) = scope;
    at(ip_parm_scope, base(p, 2) + 2) = object;
    at(ip_parm_size, p) = 0;
    at(ip_parm_nrow, p) = 0;
    at(ip_parm_unit_sf, p) = 0.0;
    at(ip_parm_type, p) = 0;
    at(ip_parm_used, p) = 0;
    at(ip_parm_file, p) = 0;
    at(ip_parm_line, p) = 0;
    parm_description_set(p, "");
    if (static_cast<std::size_t>(p) < concealed.size()) concealed[static_cast<std::size_t>(p)] = 0;
    return p;
}

std::string parm_name(std::int32_t p) {
    std::string name(kParmNameLength, ' ');
    const std::int64_t b = base(p, kParmNameLength);
    for (std::int32_t k = 0; k < kParmNameLength; ++k) {
        const std::int32_t code = at(ip_parm_name, b + k + 1);
        name[static_cast<std::size_t>(k)] = code == 0 ? ' ' : static_cast<char>(code);
    }
    return std::string(text::trim_right(name));
}

bool parm_name_is(std::int32_t p, std::string_view name) {
    return name_matches(p, name);
}

// Has no effect for a number outside the created range, so the arrays must exist before a
// parameter can be hidden.
void parm_concealed_set(std::int32_t p, std::int32_t flag) {
    if (p >= 1 && static_cast<std::size_t>(p) < concealed.size())
        concealed[static_cast<std::size_t>(p)] = flag;
}

std::string parm_description_get(std::int32_t p) {
    std::string text(kParmDescriptionLength, ' ');
    const std::int64_t b = base(p, kParmDescriptionLength);
    for (std::int32_t k = 0; k < kParmDescriptionLength; ++k) {
        const char c = at(ip_parm_cname, b + k + 1);
        text[static_cast<std::size_t>(k)] = c == '\0' ? ' ' : c;
    }
    return text;
}

void parm_description_set(std::int32_t p, std::string_view description) {
    const std::string f = text::field(description, kParmDescriptionLength);
    const std::int64_t b = base(p, kParmDescriptionLength);
    for (std::int32_t k = 0; k < kParmDescriptionLength; ++k)
        at(ip_parm_cname, b + k + 1) = f[static_cast<std::size_t>(k)];
}

// Accepts the name with or without its "%", ends it at the first blank or zero byte, and updates
// only the first value of the parameter.
void parm_set(std::string_view text, double value) {
    std::size_t k = 0;
    while (k < text.size() && k < static_cast<std::size_t>(kParmNameLength) &&
           (text[k] == ' ' || text[k] == '%'))
        ++k;
    std::size_t end = k;
    while (end < text.size() && text[end] != ' ' && text[end] != '\0')
        ++end;
    const std::string_view name = text.substr(k, std::min<std::size_t>(end - k, kParmNameLength));
    std::int32_t p = find_any(name);
    // A new parameter goes to the global level, but an existing one is updated in whatever scope
    // it was found.
    if (p == 0) p = parm_append(name, 0, 0);
    at(ip_parm_value, base(p, kParmValueCount) + 1) = value;
}

std::int32_t parm_lookup(std::string_view text, std::int32_t& pos, std::int32_t expr_start,
                         std::int32_t text_end, double& value, std::int32_t mode) {
    const std::int32_t end =
        std::min<std::int32_t>(text_end, static_cast<std::int32_t>(text.size()));
    std::int32_t q = pos;
    // The bounds are tested before the character is read, and pos counts from 1. The name ends at
    // the first character that is not a letter, digit or underscore.
    while (q <= end && q >= 1 && is_name_char(text[static_cast<std::size_t>(q - 1)]))
        ++q;
    const std::int32_t length = q - pos;
    auto expression = [&] {
        const std::int32_t a = std::max(expr_start, 1);
        if (a > end) return std::string();
        return std::string(text::trim_right(
            text.substr(static_cast<std::size_t>(a - 1), static_cast<std::size_t>(end - a + 1))));
    };
    // Stops the run instead of cutting the name, which could otherwise match a different
    // parameter.
    if (length > kParmNameLength) {
        console_and_echo("Error: Invalid parameter in expression");
        console_and_echo("       Expression " + expression());
        program_exit_(1);
    }
    const std::string_view name = length > 0 ? text.substr(static_cast<std::size_t>(pos - 1),
                                                           static_cast<std::size_t>(length))
                                             : std::string_view();
    const std::int32_t p = length > 0 ? find_visible(name) : 0;
    if (p == 0) {
        // Modes 1 and 2 end the run and differ only in the message. Any other mode yields value 0
        // and index 0 and leaves pos where it was.
        if (mode == 1 || mode == 2) {
            console_and_echo(mode == 1 ? "Error: Undefined parameter in expression"
                                       : "Error: Undefined parameter");
            if (mode == 1) console_and_echo("       Expression " + expression());
            console_and_echo("       Parameter  " + std::string(name));
            program_exit_(1);
        }
        value = 0.0;
        return 0;
    }
    // The stored value is returned without its unit factor, unlike in parm_value.
    value = at(ip_parm_value, base(p, kParmValueCount) + 1);
    at(ip_parm_used, p) = 1;
    // Leaves pos on the last character of the name, not behind it: in "%thick+1", 2 becomes 6, the
    // "k".
    pos += length - 1;
    return p;
}

// Leaves all three outputs untouched when nothing is found, so the caller must preset them.
// Finding a parameter this way does not mark it as used.
void parm_find(std::string_view name, std::int32_t& index, std::int32_t& size,
               std::int32_t& integer_flag) {
    if (name.size() > static_cast<std::size_t>(kParmNameLength)) return;
    const std::int32_t p = find_any(text::trim_right(name));
    if (p == 0) return;
    index = p;
    size = at(ip_parm_size, p);
    integer_flag = all_small_integers(p) ? 1 : 0;
}

void parm_value(std::int32_t p, std::int32_t k, double& value) {
    // For a text parameter the caller's value stays as it was.
    if (at(ip_parm_type, p) == kParmTypeText) return;
    value = scaled_value(p, k);
}

std::string parm_value_text(double x) {
    const double a = std::fabs(x);
    std::string magnitude;
    // The single-precision bound lies just below 1e-5, so 1e-5 itself is still written in fixed
    // form, as 0.00001.
    if ((a > static_cast<double>(1e-5f) && a < 1e5) || x == 0.0) {
        const int decimals =
            std::clamp(static_cast<int>(7.0 - std::log10(std::max(a, 1e-5))), 1, 8);
        magnitude = std::string(text::trim(ffmt::F(a, 12, decimals)));
        // Trailing zeros go, but one digit stays after the point.
        const std::size_t point = magnitude.find('.');
        if (point != std::string::npos) {
            std::size_t last = magnitude.find_last_not_of('0');
            if (last == point) ++last;
            magnitude.erase(last + 1);
        }
    } else {
        // |x| / 10 in E form puts the first significant digit right after "0."; moving the
        // point one place right gives d.dddE+ee with the right exponent.
        std::string e = std::string(text::trim(ffmt::E(a / 10.0, 11, 4)));
        const std::size_t point = e.find('.');
        if (point != std::string::npos && point + 1 < e.size()) {
            // For 123456 the text is "0.1235E+05"; the swap gives "01.235E+05", and dropping the
            // zero leaves "1.235E+05".
            std::swap(e[point], e[point + 1]);
            if (point >= 1 && e[point - 1] == '0') e.erase(point - 1, 1);
        }
        magnitude = e;
    }
    return text::field(std::string(x < 0.0 ? "-" : " ") + magnitude, 13);
}

std::string parm_int_text(std::int32_t n) {
    // Positive numbers get a blank where the sign would be, so the digits line up with those of
    // parm_value_text.
    return text::field(n < 0 ? std::to_string(n) : " " + std::to_string(n), 13);
}

void parm_echo() {
    if (echo_enabled != 1 || parm_count <= 0) return;
    constexpr std::string_view title = "[ COMMAND FILE PARAMETERS ]";
    echo_title(title, 0, static_cast<std::int32_t>(title.size()), 0);
    echo_blank();

    std::int32_t last_file = 0;
    for (std::int32_t p = 1; p <= parm_count; ++p)
        last_file = std::max(last_file, at(ip_parm_file, p));
    std::vector<std::int32_t> order;
    // Starts at 0 to take in parameters that belong to no file; negative file numbers are counted
    // there as well.
    for (std::int32_t f = 0; f <= last_file; ++f) {
        order.clear();
        for (std::int32_t p = 1; p <= parm_count; ++p) {
            const std::int32_t pf = std::max(at(ip_parm_file, p), 0);
            const bool hidden = static_cast<std::size_t>(p) < concealed.size() &&
                                concealed[static_cast<std::size_t>(p)] != 0;
            if (pf == f && !hidden) order.push_back(p);
        }
        if (order.empty()) continue;
        // The sort is stable, so parameters of the same scope stay in order of definition.
        std::stable_sort(order.begin(), order.end(), [](std::int32_t a, std::int32_t b) {
            return at(ip_parm_scope, base(a, 2) + 1) < at(ip_parm_scope, base(b, 2) + 1);
        });
        echo_write_line(file_heading(f));
        echo_write_line(
            "  PARAMETER                   VALUE       DIMENSION        LINE    DESCRIPTION");
        for (const std::int32_t p : order) {
            echo_parameter(p);
            // Concealed parameters never reach this loop, so they cause no note either.
            if (at(ip_parm_used, p) == 0) {
                attn_begin();
                attn_add_string("note", "Unreferenced command file parameter");
                attn_add_string("parameter", parm_name(p));
                attn_end();
            }
        }
    }
}

void random_seed_set(std::int32_t& seed) {
    if (seed == 0) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        // Taken from minutes and seconds only, so the range repeats every hour. The caller's
        // variable is changed and holds the seed actually used.
        seed = local.tm_min * 60 + local.tm_sec;
    }
    // The value passes through single precision, so the recorded seed is exact for every integer
    // only up to 2^24 = 16777216; the generator is filled from the integer itself.
    parm_set(kSeedName, static_cast<double>(static_cast<float>(seed)));
    random_seed_fill(seed);
    // The first 25 numbers are thrown away, so callers start with the 26th.
    for (int k = 0; k < 25; ++k)
        (void)random_draw_single();
    generator_seeded = 1;
}

void random_seed_from_parm(std::int32_t seed) {
    // A seed of 0 asks for the value of the "seed" parameter and stays 0 if there is none.
    if (seed == 0) {
        const std::int32_t p = find_any(kSeedName);
        if (p > 0)
            seed = static_cast<std::int32_t>(
                std::lround(at(ip_parm_value, base(p, kParmValueCount) + 1)));
    }
    // Seed 1, passed in or read from the parameter, leaves the generator as it is. Other seeds
    // refill it, without the discarded draws of random_seed_set.
    if (seed == 1) return;
    random_seed_fill(seed);
}

} // namespace tervane
