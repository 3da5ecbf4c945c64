/*
 * Turns parameter definition lines into entries of the parallel ip_parm arrays, which are
 * addressed by entry number and word. A line is first classified, then its name is resolved to an
 * entry by scope, and the value is kept, copied from an enclosing scope, taken from quoted text,
 * or compiled and evaluated in a scratch function slot. Evaluation switches the shared
 * parm_scope_current for its duration. Design variables take a separate path that also records
 * each declaration in a list, so they can be entered again after the table is reset. Bad
 * definitions end the run instead of returning an error.
 */
#include "input/command_parameters.hpp"

#include "core/run_state.hpp"
#include "core/echo.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/text.hpp"
#include "core/unit_tags.hpp"
#include "core/units.hpp"
#include "functions/function_compiler.hpp"
#include "functions/function_eval.hpp"
#include "functions/function_table.hpp"
#include "functions/parameters.hpp"

#include <algorithm>
#include <array>
#include <iostream>
#include <vector>

namespace tervane {

namespace {

// Holds the arguments of one parm_declare call, with the text copied so it outlives the caller's
// buffer.
struct Declaration {
    std::string text;
    std::int32_t file, line, concealed;
};
std::vector<Declaration> declarations; // of parm_declare, in order

constexpr std::int32_t kCurveReference = 235; // operation code of crv/fcn references
// Each evaluated definition compiles over this slot, so its results must be read before the next
// one.
constexpr std::int32_t kScratchSlot = 1;

// Offset of the word before entry p's block, so that adding k from 1 gives the 1-based index. With
// width 2 and p = 3 it is 4, and the entry owns words 5 and 6. The product is 64-bit so large
// tables do not overflow it.
std::int64_t base(std::int32_t p, std::int32_t width) {
    return static_cast<std::int64_t>(width) * (p - 1);
}

// The scope is word 1 of a two-word record and the object instance is word 2. The lookups here
// treat a scope of 0 or less as global.
std::int32_t scope_of(std::int32_t p) {
    return at(ip_parm_scope, base(p, 2) + 1);
}
std::int32_t object_of(std::int32_t p) {
    return at(ip_parm_scope, base(p, 2) + 2);
}

// A definition line that cannot be taken ends the run with the line shown, as a missing name
// does; what is wrong is said on a second line.
[[noreturn]] void definition_error(std::string_view line, std::string_view why) {
    const std::string head = "Error in command *PARAMETER";
    const std::string shown(
        text::trim_right(line.substr(0, std::min<std::size_t>(80, line.size()))));
    std::cout << head << '\n' << shown << '\n';
    if (!why.empty()) std::cout << why << '\n';
    if (echo_enabled == 1) {
        echo_write_line(head);
        echo_write_line(shown);
        if (!why.empty()) echo_write_line(why);
    }
    // Ends the process with status 1, which is why callers need no clean-up or return after an
    // error.
    program_exit_(1);
}

// Reports a numbered message in the parameter context at the definition's file and line and
// stops: a parameter left without its value would make every later use wrong.
[[noreturn]] void definition_message(std::int32_t number, std::int32_t file, std::int32_t line) {
    // A file number of 0 or less means the position is unknown, and then both file and line are
    // passed as -1.
    msg_error(kParameterPosition, -1, file > 0 ? file : -1, file > 0 ? line : -1, number, 1);
    program_exit_(1); // not reached: stop flag 1 ends the run
}

// The first entry called name that pick accepts (the last one when last is set).
template <class Pick> std::int32_t find_entry(std::string_view name, Pick pick, bool last = false) {
    // Linear search that returns 0 for no match, which is unambiguous because entries count from
    // 1. The cheaper scope test runs before the name comparison.
    std::int32_t found = 0;
    for (std::int32_t p = 1; p <= parm_count; ++p) {
        if (!pick(p) || !parm_name_is(p, name)) continue;
        found = p;
        if (!last) break;
    }
    return found;
}

// Copies values, shape, units, scale factor and type. Name, scope, file, line, used flag and
// description stay those of the target entry.
void copy_entry(std::int32_t from, std::int32_t to) {
    for (std::int32_t k = 1; k <= kParmValueCount; ++k)
        at(ip_parm_value, base(to, kParmValueCount) + k) =
            at(ip_parm_value, base(from, kParmValueCount) + k);
    at(ip_parm_size, to) = at(ip_parm_size, from);
    at(ip_parm_nrow, to) = at(ip_parm_nrow, from);
    at(ip_parm_unit, base(to, 2) + 1) = at(ip_parm_unit, base(from, 2) + 1);
    at(ip_parm_unit, base(to, 2) + 2) = at(ip_parm_unit, base(from, 2) + 2);
    at(ip_parm_unit_sf, to) = at(ip_parm_unit_sf, from);
    at(ip_parm_type, to) = at(ip_parm_type, from);
}

} // namespace

std::int32_t parm_trailing_quantity(std::string_view line, std::int32_t* column) {
    bool quoted = false;
    std::size_t comma = 0;
    // Quotes toggle the state, so a comma inside a description is ignored and the last one outside
    // wins.
    for (std::size_t k = 0; k < line.size(); ++k) {
        if (line[k] == '"')
            quoted = !quoted;
        else if (!quoted && line[k] == ',')
            comma = k + 1;
    }
    if (column) *column = 0;
    if (comma == 0) return 0;
    const std::string_view item = text::trim(line.substr(comma));
    if (item.empty() || item.find('"') != std::string_view::npos) return 0;
    // An item that is no quantity keyword leaves column at 0, so a comma belonging to the
    // expression does not cut it short.
    const std::int32_t q = quantity_id(item);
    if (q != 0 && column) *column = static_cast<std::int32_t>(comma);
    return q;
}

ParmLine parm_define_line(std::string_view raw, std::int32_t transform, std::int32_t source_unit,
                          std::int32_t kind, std::int32_t file, std::int32_t line_number,
                          std::int32_t quantity, const ParmPlace& place) {
    // Columns used below count from the first non-blank character, and text past 160 characters is
    // dropped.
    const std::string line = text::adjustl(raw.substr(0, std::min<std::size_t>(raw.size(), 160)));
    const std::string_view trimmed = text::trim_right(line);
    if (trimmed.empty()) return ParmLine::ends_command;
    const char first = line[0];
    if (first == '"' || first == '#' || first == '$') return ParmLine::skipped;
    if (first == '*' || first == '~') return ParmLine::ends_command;

    // Name: leading "%" and "[" are decoration; "(k)" at its end selects one element.
    std::size_t a = 0;
    while (a < trimmed.size() && (line[a] == ' ' || line[a] == '%' || line[a] == '['))
        ++a;
    std::size_t b = a;
    while (b < trimmed.size() && line[b] != ' ' && line[b] != '=' && line[b] != '\t')
        ++b;
    std::string_view name = std::string_view(line).substr(a, b - a);
    std::int32_t element = 0;
    // Only one or two digits in the brackets count as an element index, which also keeps stoi in
    // range. Thus "t(2)" gives name "t" and element 2, "t(21)" is an error, and "t(100)" stays
    // whole as a name.
    if (name.size() >= 3 && name.back() == ')') {
        const std::size_t open = name.rfind('(');
        const std::string_view digits = open == std::string_view::npos
                                            ? std::string_view()
                                            : name.substr(open + 1, name.size() - open - 2);
        if (!digits.empty() && digits.size() <= 2 &&
            std::all_of(digits.begin(), digits.end(),
                        [](char c) { return c >= '0' && c <= '9'; })) {
            element = std::stoi(std::string(digits));
            name = name.substr(0, open);
            if (element < 1 || element > kParmValueCount)
                definition_error(line, "Element index outside 1..20");
        }
    }
    if (name.empty()) definition_error(line, "");
    if (name.size() > static_cast<std::size_t>(kParmNameLength))
        definition_error(line, "Parameter name longer than 40 characters");

    // Entry.
    std::int32_t p = 0;
    std::int32_t copy_from = 0;
    bool keep_value = false;
    // A parameter called "seed" is global whatever command defines it.
    const bool global = kind == kParmKindGlobal || name == "seed";
    if (global) {
        p = find_entry(name, [](std::int32_t q) { return scope_of(q) <= 0; });
    } else if (kind == kParmKindScoped) {
        p = find_entry(name, [&](std::int32_t q) { return scope_of(q) == place.scope; });
    } else {
        // A default never overrides: a value in this scope stays; at the global level a global
        // definition counts as one of this scope.
        const bool top = place.scope <= 0 || parm_scope_parent(place.scope) <= 0;
        p = find_entry(name, [&](std::int32_t q) {
            return scope_of(q) == place.scope || (top && scope_of(q) <= 0);
        });
        keep_value = p != 0;
        if (p == 0 && !top) {
            // The nearest enclosing scope that defines the name (same object instance) lends
            // its value.
            std::int32_t s = parm_scope_parent(place.scope);
            // Walks outward one scope at a time, so the nearest definition wins, and ends after
            // trying the global level. The depth limit bounds the walk even if the parent links
            // formed a loop.
            for (int depth = 0; copy_from == 0 && depth <= kParmMaxScopes; ++depth) {
                copy_from = find_entry(
                    name,
                    [&](std::int32_t q) {
                        return (scope_of(q) == s || (s <= 0 && scope_of(q) <= 0)) &&
                               object_of(q) == place.object;
                    },
                    true);
                if (s <= 0) break;
                s = parm_scope_parent(s);
            }
        }
    }
    // A kept default updates only position and concealed flag. The expression on this line is not
    // compiled or checked.
    if (keep_value) {
        at(ip_parm_file, p) = file;
        at(ip_parm_line, p) = line_number;
        parm_concealed_set(p, place.concealed);
        return ParmLine::defined;
    }
    if (p == 0) p = global ? parm_append(name, 0, 0) : parm_append(name, place.scope, place.object);
    // A redefinition reuses its entry, so the used mark of the earlier definition is cleared.
    at(ip_parm_used, p) = 0;
    at(ip_parm_file, p) = file;
    at(ip_parm_line, p) = line_number;
    parm_concealed_set(p, place.concealed);
    // The inherited value replaces the one on the line, so the line's expression, units and
    // description are not read.
    if (copy_from != 0) {
        copy_entry(copy_from, p);
        return ParmLine::defined;
    }

    // Description: between the first and the last double quote.
    const std::size_t q1 = line.find('"');
    const std::size_t q2 = line.rfind('"');
    const bool described = q1 != std::string::npos && q2 != q1;
    if (described)
        parm_description_store(p, line, static_cast<std::int32_t>(q1 + 1),
                               static_cast<std::int32_t>(q2 + 1));

    // Expression: after the first "=" up to the first double quote or "#", and before a
    // trailing quantity item when that stands inside this range.
    std::int32_t quantity_comma = 0;
    // In "t=2, LENGTH" the comma is column 4, so the expression ends at column 3. The "=" at index
    // 1 makes it start at column 3 too, leaving just "2".
    const std::int32_t scale_quantity = parm_trailing_quantity(trimmed, &quantity_comma);
    const std::size_t eq = line.find('=');
    const std::int32_t start = eq == std::string::npos ? 1 : static_cast<std::int32_t>(eq + 2);
    std::int32_t end = static_cast<std::int32_t>(trimmed.size());
    for (const char stop_char : {'"', '#'}) {
        // The 0-based index of the stop character equals the 1-based column just before it, so no
        // correction is needed.
        const std::size_t at_char = line.find(stop_char);
        if (at_char != std::string::npos) end = std::min(end, static_cast<std::int32_t>(at_char));
    }
    if (quantity_comma > 0 && quantity_comma - 1 < end) end = quantity_comma - 1;
    bool blank_expression = true;
    for (std::int32_t k = start; k <= end; ++k)
        if (line[static_cast<std::size_t>(k - 1)] != ' ' &&
            line[static_cast<std::size_t>(k - 1)] != '\t')
            blank_expression = false;

    at(ip_parm_unit, base(p, 2) + 1) = quantity;
    at(ip_parm_unit, base(p, 2) + 2) = source_unit;
    // One multiplier is stored per entry, and the values themselves stay as written. Without a
    // quantity on the line it is 1.
    at(ip_parm_unit_sf, p) =
        scale_quantity != 0 ? unit_convert(1.0, scale_quantity, source_unit) : 1.0;

    if (blank_expression) {
        // Neither an expression nor a quoted text means there is no value to store.
        if (!described) definition_message(49, file, line_number);
        // A text parameter: the quoted text, one character code per value.
        const std::string_view txt = std::string_view(line).substr(q1 + 1, q2 - q1 - 1);
        if (txt.size() > static_cast<std::size_t>(kParmValueCount))
            definition_error(line, "Text value longer than 20 characters");
        for (std::int32_t k = 1; k <= kParmValueCount; ++k)
            at(ip_parm_value, base(p, kParmValueCount) + k) =
                k <= static_cast<std::int32_t>(txt.size())
                    ? static_cast<double>(
                          static_cast<unsigned char>(txt[static_cast<std::size_t>(k - 1)]))
                    : 0.0;
        // The text "AB" is stored as 65, 66 and eighteen zeros, yet its size is 1 because a text
        // counts as a single item.
        at(ip_parm_type, p) = kParmTypeText;
        at(ip_parm_size, p) = 1;
        at(ip_parm_nrow, p) = 1;
        return ParmLine::defined;
    }

    if (function_table_slots() < kScratchSlot) function_table_reserve(kScratchSlot);
    eval_record_reserve(kScratchSlot);
    std::string work = text::field(line, 160);
    std::int32_t expr_class = 0;
    std::array<std::int32_t, 10> flags{};
    // The expression sees the parameters visible from the scope of the definition.
    const std::int32_t saved_scope = parm_scope_current;
    // Names inside the expression resolve through this global, so it must be set before compiling
    // and put back after evaluation.
    parm_scope_current = place.scope;
    function_compile(kScratchSlot, work, start, end, expr_class, flags.data(), 0, transform, 0);
    // Compiled operations are scanned before evaluation, so a curve or function reference stops
    // the run without being evaluated.
    for (std::int32_t r = 1; r <= function_length(kScratchSlot); ++r)
        if (function_op_get(kScratchSlot, r).w4 == kCurveReference)
            definition_message(186, file, line_number);
    std::array<double, 100> values{};
    function_eval(kScratchSlot, EvalBuffer{values.data(), nullptr, 100}, 0, 0, 2, 0, 0);
    parm_scope_current = saved_scope;
    const std::int32_t count = eval_result_count;
    if (count <= 0) definition_message(49, file, line_number);

    if (element > 0) {
        // Only the first result is used, and other elements keep their values. Setting element 2
        // of a size 1 entry makes it size 2, while a size 4 entry stays at 4.
        at(ip_parm_value, base(p, kParmValueCount) + element) = values[0];
        at(ip_parm_size, p) = std::max(at(ip_parm_size, p), element);
        if (at(ip_parm_nrow, p) <= 0) at(ip_parm_nrow, p) = 1;
    } else {
        if (count > kParmValueCount) definition_error(line, "More than 20 values");
        // Elements past the new count are zeroed, so nothing remains from a longer earlier
        // definition.
        for (std::int32_t k = 1; k <= kParmValueCount; ++k)
            at(ip_parm_value, base(p, kParmValueCount) + k) =
                k <= count ? values[static_cast<std::size_t>(k - 1)] : 0.0;
        at(ip_parm_size, p) = count;
        at(ip_parm_nrow, p) = std::max(eval_result_rows, 1);
    }
    // Resets the type in case the entry held a text before.
    at(ip_parm_type, p) = 0;
    return ParmLine::defined;
}

std::int32_t parm_declare(std::string_view text, std::int32_t file, std::int32_t line,
                          std::int32_t concealed) {
    // Recorded before the entry is made, which lets the replay call this function without adding
    // to the list itself.
    declarations.push_back({std::string(text), file, line, concealed});
    const std::string s = text::adjustl(text);
    std::size_t end = 0;
    while (end < s.size() && s[end] != ',' && s[end] != ' ' && s[end] != '\0')
        ++end;
    const std::string_view name =
        std::string_view(s).substr(0, std::min<std::size_t>(end, kParmNameLength));
    const std::int32_t p = parm_append(name, 0, 0);
    // Names of design variables are stored with 0 words where they are blank.
    for (std::int32_t k = static_cast<std::int32_t>(name.size()) + 1; k <= kParmNameLength; ++k)
        at(ip_parm_name, base(p, kParmNameLength) + k) = 0;
    at(ip_parm_used, p) = 0;
    at(ip_parm_size, p) = 1;
    at(ip_parm_nrow, p) = 1;
    at(ip_parm_file, p) = file;
    at(ip_parm_line, p) = line;
    parm_concealed_set(p, concealed);
    return p;
}

void parm_declarations_replay() {
    // The list is emptied first because parm_declare appends to it again; iterating over it
    // directly would grow it during the loop.
    const std::vector<Declaration> kept = std::move(declarations);
    declarations.clear();
    for (const Declaration& d : kept) {
        const std::string s = text::adjustl(d.text);
        const std::string name = s.substr(0, std::min(s.find_first_of(", "), s.size()));
        // A variable still in the table is only put back on the list, since declaring it again
        // would append a second entry.
        const bool known = find_entry(name, [](std::int32_t q) { return scope_of(q) <= 0; }) != 0;
        if (known)
            declarations.push_back(d);
        else
            parm_declare(d.text, d.file, d.line, d.concealed);
    }
}

void parm_declarations_clear() {
    declarations.clear();
}

void parm_description_store(std::int32_t p, std::string_view line, std::int32_t first_quote,
                            std::int32_t last_quote) {
    // Adjacent quotes, or a position before column 1, give an empty description.
    if (last_quote <= first_quote + 1 || first_quote < 1) {
        parm_description_set(p, "");
        return;
    }
    // The 1-based column of the opening quote is also the 0-based index of the character after it.
    // Quotes at columns 5 and 9 copy three characters from index 5.
    const std::size_t from = static_cast<std::size_t>(first_quote);
    const std::size_t n = std::min<std::size_t>(
        static_cast<std::size_t>(last_quote - first_quote - 1), kParmDescriptionLength);
    parm_description_set(p,
                         line.substr(from, std::min(n, line.size() - std::min(from, line.size()))));
}

} // namespace tervane
