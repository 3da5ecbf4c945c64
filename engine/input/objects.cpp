/*
 * Expands an object command into ordinary command lines. object_command collects the command's
 * data lines, object_lines_parse splits them into title, name, integers, placement and evaluated
 * parameters, the object library builds keyword text from these, and the text goes line by line
 * into prepass.string_queue. An object's text is wrapped in a *TRANSFORM pair, and a *MAT_OBJECT
 * inside it goes through the same routine as one given directly. The id base, the record count and
 * the delivery buffer are file-level state carried between calls, so objects_reset must run before
 * another model is read.
 */
#include "input/objects.hpp"

#include "core/command_source.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/run_state.hpp"
#include "core/text.hpp"
#include "core/unit_tags.hpp"
#include "functions/function_compiler.hpp"
#include "functions/function_eval.hpp"
#include "functions/function_table.hpp"
#include "input/binary_store.hpp"
#include "input/command_records.hpp"
#include "input/prepass.hpp"
#include "input/python_code.hpp"
#include "platform/object_library.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

namespace tervane {

// Model ids, include or placement offset already added, of the material objects expanded while
// concealment_depth was above zero. An id is appended per expansion, without a check for repeats.
std::vector<std::int32_t> concealed_material_list;

namespace {

constexpr std::int32_t kMaterialObjectContext = 40003;
constexpr std::int32_t kObjectContext = 40004;
constexpr std::int32_t kMsgMissingInput = 245;
constexpr std::int32_t kSlot = 1; // the pre-pass's own function slot
constexpr std::int32_t kFieldsMax = 8;
constexpr std::int32_t kObjectWords = 10;
constexpr std::size_t kNameLength = 80;

// First id offered to the library for the next material object; it moves on by kObjectIdStep after
// each one, so that two objects do not start from the same base.
std::int32_t id_base = kObjectIdBase;
// Number of records appended to both ip_object_idata and ip_object_cdata. Record k has the same
// position in the two arrays, so they and this count must grow together.
std::int32_t object_records = 0;

// Text the library delivers during one object build.
std::string delivered;

std::string_view trimmed(std::string_view s) {
    return text::trim(s);
}

// Blanks are trimmed outside and again inside the quotes. A lone quote character is too short to
// be a pair and stays as it is.
std::string unquoted(std::string_view s) {
    s = trimmed(s);
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
    return std::string(trimmed(s));
}

// Splits at commas into at most kFieldsMax trimmed fields; what follows the eighth is dropped. An
// empty line still gives one empty field, so element 0 always exists, and "a,,b" gives three
// fields with the middle one empty.
std::vector<std::string> fields_of(std::string_view line) {
    std::vector<std::string> f;
    std::size_t at = 0;
    while (static_cast<std::int32_t>(f.size()) < kFieldsMax) {
        const std::size_t comma = line.find(',', at);
        f.emplace_back(trimmed(
            line.substr(at, comma == std::string_view::npos ? line.size() - at : comma - at)));
        if (comma == std::string_view::npos) break;
        at = comma + 1;
    }
    return f;
}

bool blank(std::string_view s) {
    return trimmed(s).empty();
}

// Prefix test that ignores leading blanks and the case of s; word itself must be given in upper
// case.
bool starts_upper(std::string_view s, std::string_view word) {
    const std::string t = text::upper(trimmed(s));
    return t.compare(0, word.size(), word) == 0;
}

// The keyword of a line, upper-cased, without trailing fields.
bool is_keyword(std::string_view s, std::string_view keyword) {
    // The text before the first comma must equal the keyword in full, unlike the prefix test of
    // starts_upper.
    std::string t = text::upper(trimmed(s));
    const std::size_t comma = t.find(',');
    if (comma != std::string::npos) t = std::string(trimmed(t.substr(0, comma)));
    return t == keyword;
}

// Compiles the expression into the one pre-pass slot and evaluates it at once. Each call
// overwrites that slot, so nothing compiled here survives the next call; the slot and its
// evaluation record must be reserved before compiling.
double evaluate(const std::string& expression) {
    if (function_table_slots() < kSlot) function_table_reserve(kSlot);
    eval_record_reserve(kSlot);
    std::string work = text::field(expression, kCommandLineLength);
    std::int32_t expr_class = 0;
    function_compile(kSlot, work, 1, kCommandLineLength, expr_class);
    std::array<double, 100> values{};
    function_eval(kSlot, EvalBuffer{values.data(), nullptr, 100}, 0, 0, 2, 0, 0);
    return values[0];
}

std::int32_t rounded(const std::string& expression) {
    const double v = evaluate(expression);
    // Written as a negated "less than" so that NaN, which fails every comparison, also gives 0.
    // The bound keeps the result inside 32 bits; halves round away from zero, so 2.5 gives 3 and
    // -2.5 gives -3.
    if (!(std::fabs(v) < 2.0e9)) return 0;
    return static_cast<std::int32_t>(std::lround(v));
}

std::string number_text(double v) {
    char buffer[40];
    // Fifteen significant digits keep a decimal such as 0.1 as "0.1", where seventeen would print
    // 0.10000000000000001.
    std::snprintf(buffer, sizeof buffer, "%.15g", v);
    return buffer;
}

bool identifier_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// "%name" of an earlier parameter of the command replaced by its value.
std::string substitute(const std::string& value, const std::vector<std::string>& names,
                       const std::vector<std::string>& values) {
    std::string out;
    for (std::size_t k = 0; k < value.size();) {
        if (value[k] != '%') {
            out += value[k++];
            continue;
        }
        // The name is the longest run of identifier characters after "%". With t = 2.5, "%t*4"
        // becomes "2.5*4", while "%t4" looks for a parameter named t4.
        std::size_t end = k + 1;
        while (end < value.size() && identifier_char(value[end]))
            ++end;
        const std::string name = value.substr(k + 1, end - k - 1);
        std::size_t found = names.size();
        // The scan runs to the end without stopping, so the latest of several parameters with the
        // same name supplies the value.
        for (std::size_t n = 0; n < names.size(); ++n)
            if (names[n] == name) found = n;
        if (found < names.size()) {
            out += values[found];
            k = end;
        } else {
            // For an unknown name just the "%" is copied here; the following characters then pass
            // through as ordinary text.
            out += value[k++];
        }
    }
    return out;
}

[[noreturn]] void stop_text(const std::string& text) {
    std::printf("\n %s\n\n", text.c_str());
    // Flushed before the exit so that the message is not left in the output buffer. The abort
    // below keeps the noreturn promise should program_exit_ come back.
    std::fflush(stdout);
    program_exit_(1);
    std::abort();
}

[[noreturn]] void library_failed(std::int32_t code) {
    stop_text(trvlib_error_text(code));
}

// Queues one line, cut to kCommandLineLength, under the position the caller gives. Generated lines
// therefore carry the position of the command they came from.
void push(std::string_view text, std::int32_t file, std::int32_t line) {
    prepass.string_queue.push_back(
        PrepassLine{std::string(text.substr(0, static_cast<std::size_t>(kCommandLineLength))), file,
                    line, 0, true});
}

// Splits at line feeds and strips a carriage return before them. The empty piece after a final
// line feed is removed: "a\nb\n" gives two lines, "a\n\n" gives "a" and one empty line, and empty
// text gives none.
std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t end = text.find('\n', at);
        std::string l(text.substr(at, end == std::string_view::npos ? text.size() - at : end - at));
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(std::move(l));
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// Appends rather than assigns, so the library may deliver the text in several pieces. The length
// governs, not a terminating zero.
extern "C" void object_text_receive(const char* text, const std::int32_t* length, void*) {
    if (text != nullptr && length != nullptr && *length > 0)
        delivered.append(text, static_cast<std::size_t>(*length));
}

extern "C" void object_data_receive(const char* name, const std::int32_t* name_length,
                                    const char* data, const std::int32_t* length, void*) {
    if (name == nullptr || name_length == nullptr || length == nullptr || *length < 0) return;
    const std::string n(name, static_cast<std::size_t>(std::clamp(*name_length, 0, 100)));
    const std::string key(trimmed(n));
    // A name ending in ".py" with something before it is stored as Python code; other data goes to
    // the binary store under its trimmed name.
    if (key.size() > 3 && key.compare(key.size() - 3, 3, ".py") == 0) {
        // Copied into a string because py_code_add_ receives no length and needs the terminating
        // zero that c_str supplies.
        const std::string code(data, static_cast<std::size_t>(*length));
        py_code_add_(key.c_str(), code.c_str());
        return;
    }
    std::int32_t status = 0;
    bindata_load_(key.c_str(), data, *length, status);
}

// Under the id the material has in the model (the include's material offset applied).
void record_material_object(const ObjectInput& in, std::int32_t material_id) {
    // Word 1 is the kind, word 2 the model's material id, words 3 and 4 the two integers, raised
    // to at least 1 when absent or zero. The remaining words are zero.
    std::int32_t words[kObjectWords] = {1, material_id,
                                        std::max(1, in.integers.size() > 1 ? in.integers[1] : 1),
                                        std::max(1, in.integers.size() > 2 ? in.integers[2] : 1)};
    db_append(ip_object_idata, 0, words, kObjectWords);
    const std::string text = text::field(in.name, kNameLength) + text::field(in.title, kNameLength);
    db_append(ip_object_cdata, 0, text.data(), static_cast<std::int32_t>(text.size()));
    ++object_records;
}

void material_object_expand(const std::vector<ObjectLine>& lines, std::int32_t offset,
                            std::int32_t file, std::int32_t line) {
    // Messages point to the first data line, or to the command itself when it has no data.
    const std::int32_t at_file = lines.empty() ? file : lines.front().file;
    const std::int32_t at_line = lines.empty() ? line : lines.front().line;
    msg_context_set(kMaterialObjectContext, 1, at_file, at_line);
    const ObjectInput in = object_lines_parse(lines, true);
    const std::int32_t material_id = in.integers.empty() ? 0 : in.integers[0];
    if (in.name.empty() || material_id == 0)
        msg_error(kMaterialObjectContext, 1, at_file, at_line, kMsgMissingInput, 1);
    std::string text;
    const std::int32_t i1 = in.integers.size() > 1 ? in.integers[1] : 0;
    const std::int32_t i2 = in.integers.size() > 2 ? in.integers[2] : 0;
    const std::int32_t concealed = concealment_depth > 0 ? 1 : 0;
    // The library gets the id as written, without the offset; the record and the concealed list
    // below use the id with the offset. An id of 3 under an offset of 500 is built as 3 and
    // recorded as 503.
    const ObjectBuildResult r = trvlib_material_build(in.name, i1, i2, material_id, id_base,
                                                      concealed, in.parameters, text);
    if (r.error != 0) library_failed(r.error);
    record_material_object(in, material_id + offset);
    if (concealed != 0) concealed_material_list.push_back(material_id + offset);

    // Just the first word of the unit text names the system. The conversion opened here covers the
    // generated lines up to ~END_CONVERT, so the two pushes must stay paired around the loop.
    const std::string units(trimmed(r.units.substr(0, r.units.find(' '))));
    push("~CONVERT_FROM_" + units, file, line);
    bool script = false;
    for (std::string l : split_lines(text)) {
        // The flag is decided anew at each line with "*" in column 1 and holds for the lines below
        // it. Script lines skip the unit step, which could otherwise rewrite names inside Python
        // code.
        if (!l.empty() && l[0] == '*') script = starts_upper(l, "*SCRIPT_PYTHON_CODE");
        if (!script) {
            // unit_names_to_numbers works in place on a fixed span, so the line is padded to full
            // width first to give a number longer than its unit name room. The padding is trimmed
            // again when the line is queued.
            l.resize(std::max(l.size(), static_cast<std::size_t>(kCommandLineLength)), ' ');
            unit_names_to_numbers(std::span<char>(l.data(), l.size()));
        }
        push(text::trim_right(l), file, line);
        // The user's title follows the *MAT line directly, as a quoted line of its own.
        if (starts_upper(l, "*MAT") && !blank(in.title)) push("\"" + in.title + "\"", file, line);
    }
    push("~END_CONVERT", file, line);
    id_base += kObjectIdStep;
}

void object_expand(const std::vector<ObjectLine>& lines, std::int32_t file, std::int32_t line) {
    const std::int32_t at_file = lines.empty() ? file : lines.front().file;
    const std::int32_t at_line = lines.empty() ? line : lines.front().line;
    msg_context_set(kObjectContext, 1, at_file, at_line);
    const ObjectInput in = object_lines_parse(lines, false);
    if (in.name.empty()) msg_error(kObjectContext, 1, at_file, at_line, kMsgMissingInput, 1);
    // Emptied before the build because the callback appends; leftover text would become part of
    // this object.
    delivered.clear();
    const std::int32_t i1 = !in.integers.empty() ? in.integers[0] : 0;
    const std::int32_t i2 = in.integers.size() > 1 ? in.integers[1] : 0;
    const ObjectBuildResult r = trvlib_object_build(in.name, i1, i2, object_text_receive,
                                                    object_data_receive, in.parameters);
    if (r.error != 0) library_failed(r.error);
    const std::string text = std::move(delivered);
    // A moved-from string has an unspecified value, so it is cleared explicitly.
    delivered.clear();

    push("*TRANSFORM", file, line);
    push("\"" + in.title + "\"", file, line);
    for (const std::string& p : in.placement)
        push(p, file, line);
    // placement[0] is present even when the user gave no placement, since the parser fills in
    // defaults. The seventh field is the material offset: "1, 1, 1, 0, 0, 0, 500" gives 500, and
    // the default line gives 0.
    const std::vector<std::string> fields = fields_of(in.placement[0]);
    const std::int32_t material_offset = fields.size() > 6 ? rounded(fields[6]) : 0;
    const std::vector<std::string> generated = split_lines(text);
    for (std::size_t k = 0; k < generated.size(); ++k) {
        const std::string& l = generated[k];
        // End lines of the generated text are left out, so that they do not come before the
        // *TRANSFORM_END queued below.
        if (starts_upper(l, "END") || starts_upper(l, "*END")) continue;
        if (!is_keyword(l, "*MAT_OBJECT")) {
            push(l, file, line);
            continue;
        }
        // A nested material object is expanded here instead of being queued. Its data run to the
        // next line starting with "*"; the inner loop advances k past them, so the outer loop does
        // not queue them a second time.
        std::vector<ObjectLine> nested;
        while (k + 1 < generated.size() && !starts_upper(generated[k + 1], "*"))
            nested.push_back(ObjectLine{generated[++k], file, line});
        material_object_expand(nested, material_offset, file, line);
    }
    push("*TRANSFORM_END", file, line);
    push("1", file, line);
}

} // namespace

std::vector<ObjectLine> object_lines_read() {
    std::vector<ObjectLine> lines;
    std::int32_t braces = 0;
    std::string next;
    // The next line is peeked at before it is read, so the keyword or "~" line that ends the data
    // stays unread for whoever reads next.
    while (prepass_peek_line(next, 0)) {
        const char c = next.empty() ? ' ' : next[0];
        // Within braces a "*" or "~" in column 1 does not end the command, because the whole
        // braced block is skipped.
        if (braces == 0 && (c == '*' || c == '~')) break;
        PrepassLine l;
        if (!prepass_read_line(l)) break;
        const std::string_view t = trimmed(l.text);
        const char first = t.empty() ? ' ' : t[0];
        // Braces count when they are the first nonblank character of a line, and they may nest.
        // The line with the opening brace is dropped by the depth test below, the closing one by
        // the continue.
        if (first == '{') ++braces;
        if (first == '}' && braces > 0) {
            --braces;
            continue;
        }
        if (braces > 0 || first == '#' || first == '$') continue;
        if (static_cast<std::int32_t>(lines.size()) == kObjectLinesMax)
            stop_text("Error: more than " + std::to_string(kObjectLinesMax) +
                      " data lines in an object command at line " + std::to_string(l.line) +
                      " of " + input_file_name(l.file));
        lines.push_back(ObjectLine{std::string(text::trim_right(l.text)), l.file, l.line});
    }
    return lines;
}

ObjectInput object_lines_parse(const std::vector<ObjectLine>& lines, bool material) {
    ObjectInput in;
    // Defaults for placement lines the user leaves out; the vector thus always has three entries.
    in.placement = {"1, 1, 1, 0, 0, 0, 0, 0", "0, 0, 0, 0, 0, 0", "1, 0, 0, 0, 1, 0"};
    std::size_t k = 0;
    const auto skip_blank = [&] {
        while (k < lines.size() && blank(lines[k].text))
            ++k;
    };
    skip_blank();
    // A first nonblank line without a comma is taken as the title, and the name is then sought on
    // the next nonblank line. "Plate" followed by "obj_a, 7, 2" gives title Plate, name obj_a and
    // integers 7 and 2.
    if (k < lines.size() && fields_of(lines[k].text).size() == 1) {
        in.title = unquoted(lines[k].text);
        ++k;
        skip_blank();
    }
    // With no name line the name stays empty, which both callers report as missing input.
    if (k >= lines.size()) return in;
    const std::vector<std::string> name_line = fields_of(lines[k].text);
    in.name = unquoted(name_line[0]);
    for (std::size_t f = 1; f < name_line.size(); ++f)
        in.integers.push_back(blank(name_line[f]) ? 0 : rounded(name_line[f]));
    ++k;
    // Up to three placement lines replace the defaults in order; the first line with "=" ends them
    // early and starts the parameters.
    if (!material)
        for (std::size_t p = 0;
             p < 3 && k < lines.size() && lines[k].text.find('=') == std::string::npos; ++p, ++k)
            in.placement[p] = lines[k].text;
    std::vector<std::string> names, values;
    // Parameters run until the first line without "=", a blank one included. Each may refer to
    // those above it: after "w=0.1", the line "h=2*%w, 1" is evaluated as 2*0.1 and stored as
    // "h=0.2, 1", the text from the comma on being kept.
    for (; k < lines.size() && lines[k].text.find('=') != std::string::npos; ++k) {
        const std::string& l = lines[k].text;
        const std::size_t eq = l.find('=');
        const std::size_t comma = l.find(',', eq + 1);
        const std::string value =
            l.substr(eq + 1, comma == std::string::npos ? std::string::npos : comma - eq - 1);
        const std::string number = number_text(evaluate(substitute(value, names, values)));
        names.emplace_back(trimmed(l.substr(0, eq)));
        values.push_back(number);
        in.parameters.push_back(l.substr(0, eq + 1) + number +
                                (comma == std::string::npos ? "" : l.substr(comma)));
    }
    return in;
}

void object_command(bool material, std::int32_t file, std::int32_t line) {
    const std::vector<ObjectLine> lines = object_lines_read();
    if (material)
        material_object_expand(lines, prepass_current_offsets()[3], file, line);
    else
        object_expand(lines, file, line);
}

// Finds the first record with this kind and id; with no match the default ObjectRecord is
// returned. Records and array positions count from 1: record 2 has its integers from word 11 and
// its name from character 161, with the title 80 characters later.
ObjectRecord object_param_lookup(std::int32_t kind, std::int32_t material_id) {
    ObjectRecord r;
    for (std::int32_t k = 1; k <= object_records; ++k) {
        const std::int64_t w = std::int64_t{kObjectWords} * (k - 1);
        if (at(ip_object_idata, w + 1) != kind || at(ip_object_idata, w + 2) != material_id)
            continue;
        r.record = k;
        r.i1 = at(ip_object_idata, w + 3);
        r.i2 = at(ip_object_idata, w + 4);
        const char* c = &at(ip_object_cdata, std::int64_t{2 * kNameLength} * (k - 1) + 1);
        r.name.assign(c, kNameLength);
        r.title.assign(c + kNameLength, kNameLength);
        return r;
    }
    return r;
}

// Puts the id base back to its start, so that the next model numbers its objects as a first one
// would, and resets the library's own state along with it.
void objects_reset() {
    id_base = kObjectIdBase;
    object_records = 0;
    concealed_material_list.clear();
    delivered.clear();
    object_library_reset();
}

} // namespace tervane
