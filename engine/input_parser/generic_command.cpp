/*
 * Turns the body lines of a command block into GenericInstance records, led by a schema that lists
 * the field types of each line. parse() collects converted rows in a Pending buffer;
 * finishInstance() passes it to buildInstance(), which lets flattenRows() sort the values into
 * arrays by type and then stores the record in instances_. After the last line, keywordChecks()
 * applies extra rules to a few command types and drops the offending instance and those after it.
 * command_ids_ must follow instances_: an id is registered with its instance and released when no
 * remaining instance uses it.
 */
#include "input_parser/generic_command.hpp"

#include "input_parser/expression_engine.hpp"
#include "input_parser/fields.hpp"
#include "input_parser/input_parser.hpp"
#include "input_parser/parser_hooks.hpp"
#include "input_parser/text_helpers.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <set>

namespace tervane::input_parser {

namespace fs = std::filesystem;

namespace {

// Command types that need more than the schema-driven path; schema_.type() is compared with these
// numbers.
constexpr std::int32_t kDebug = 49;
constexpr std::int32_t kGpuAdvanced = 73;
constexpr std::int32_t kRandomSeed = 166;
constexpr std::int32_t kScriptPython = 179;
constexpr std::int32_t kVaaSpall = 197;
constexpr std::int32_t kVaaVitalVolume = 198;

bool names_existing_entry(const std::string& text) {
    std::error_code ec;
    // A path whose existence cannot be determined counts as none: the line is then split.
    return fs::exists(fs::path(text), ec) && !ec;
}

// Each text takes exactly kInstanceTextWidth characters, cut or padded with blanks, so text number
// k, counted from 0, starts at k * kInstanceTextWidth.
void append_chars(std::vector<char>& out, const std::string& text) {
    const std::size_t n = std::min(text.size(), kInstanceTextWidth);
    out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
    out.insert(out.end(), kInstanceTextWidth - n, ' ');
}

bool has_visible(const std::string& s) {
    return std::any_of(s.begin(), s.end(),
                       [](char c) { return c != ' ' && c != '\t' && c != '\n' && c != '\r'; });
}

// Gives the same id that buildInstance() registers: the integer in the first field of the first
// row, or 0 when there is none. dropInstancesFrom() relies on this match to release the right ids.
std::int32_t first_int(const GenericInstance& in) {
    if (in.rows.empty() || in.rows[0].empty()) return 0;
    const auto* v = std::get_if<std::int32_t>(&in.rows[0][0]);
    return v ? *v : 0;
}

// Column widths of a line written without separators. *DEBUG keeps the two ten-column
// integers of its fixed layout, so that twenty digits read as two values, not one.
const std::vector<std::int32_t>& fixed_widths(std::int32_t type) {
    static const std::vector<std::int32_t> none, debug{10, 10};
    return type == kDebug ? debug : none;
}

} // namespace

Generic::~Generic() = default;

// The argument counts body lines from 0. When bodyFileLine() gives 0, the number is counted from
// firstLine_ instead: with firstLine_ 10, the first body line is 11.
std::int32_t Generic::instanceLine(std::int32_t first) const {
    const std::int32_t own = bodyFileLine(first + 1);
    return own != 0 ? own : firstLine_ + first + 1;
}

// A wrong field count only warns, and the first such warning is returned at the end; a conversion
// error stops the block at once. An instance still incomplete at such a stop is lost, since
// pending lives only in this call.
ParseResult Generic::parse() {
    resetErrorPosition();
    if (!bodyLines_.empty() && schema_.signatures().empty()) {
        clearLines();
        return {kError, "Missing command structure for *" + keywordName_};
    }
    const std::size_t before = instances_.size();
    const std::int32_t perInstance = schema_.linesPerInstance();
    const std::int32_t last = schema_.repeatFrom();
    const auto& signatures = schema_.signatures();
    auto signature = [&](std::int32_t i) -> const std::vector<std::string>& {
        const std::int32_t s = std::min(i, last);
        return signatures[static_cast<std::size_t>(
            std::min<std::int64_t>(s, static_cast<std::int64_t>(signatures.size()) - 1))];
    };
    Pending pending;
    ParseResult warning = parse_ok();
    std::int32_t warningLine = 0, warningFileLine = 0;
    std::vector<std::string> fields;
    std::vector<PartExpansion> expansions;
    for (std::size_t jj = 0; jj < bodyLines_.size(); ++jj) {
        const auto j = static_cast<std::int32_t>(jj);
        const std::string t = trimWhitespace(bodyLines_[jj]);
        // A title does not raise pending.lines, so this is set again on the line after it, and the
        // instance carries the number of its first data line, not of its title.
        if (pending.lines == 0) pending.first = j;
        if (pending.lines == 0 && schema_.titleAllowed() && t.size() >= 2 && t.front() == '"' &&
            t.back() == '"' && pending.title.empty()) {
            pending.title = unquote(t);
            continue;
        }
        const std::vector<std::string>* s = &signature(pending.lines);
        // A line with a single string field that names an existing file or directory is kept
        // whole, so that a comma in the path does not split it.
        if (s->size() == 1 && (*s)[0] == "string" && t.find('"') == std::string::npos &&
            names_existing_entry(t)) {
            fields.assign(1, t);
        } else {
            splitFieldsInto(t, fixed_widths(schema_.type()), fields);
        }
        // Two or more fields where a lone id may stand mean that the id line was left out. A row
        // holding -1 takes its place and the line is read with signature 1, so later rows keep
        // their positions in both forms.
        if (pending.lines == 0 && fields.size() >= 2 && schema_.idLineOptional() != 0) {
            pending.rows.push_back(FieldRow{std::int32_t{-1}});
            pending.lines = 1;
            s = &signature(1);
        }
        FieldRow row = defaultFieldValues(*s);
        const ParseResult count = checkFieldCount(*this, fields, *s, j);
        if (count.first != kSuccess && warning.first == kSuccess) {
            warning = count;
            warningLine = errorLine_;
            warningFileLine = errorFileLine_;
        }
        expansions.clear();
        const ParseResult converted = convertFields(*this, row, expansions, fields, *s, j);
        if (converted.first != kSuccess) {
            clearLines();
            return converted;
        }
        if (schema_.type() == kGpuAdvanced && !row.empty()) {
            const auto* v = std::get_if<std::int32_t>(&row[0]);
            // The cast turns negative counts into very large numbers, so one comparison refuses
            // both -1 and 8.
            if (v && static_cast<std::uint32_t>(*v) > 7u) {
                setErrorLine(j + 1);
                clearLines();
                return {kError, "GPU_ADVANCED group " + std::to_string(pending.lines + 1) +
                                    " count must be between 0 and 7"};
            }
        }
        if (expansions.empty()) {
            pending.rows.push_back(std::move(row));
            ++pending.lines;
            // A perInstance below 1 never equals pending.lines, so without part expansions the
            // whole block becomes one instance, finished after the loop.
            if (pending.lines == perInstance) finishInstance(pending);
        } else {
            // A field that stands for several parts gives one instance per id: ids 3 and 8 yield
            // two copies of the row that differ only at position. Each copy is finished at once,
            // whatever perInstance is, and a title goes to the first, since buildInstance()
            // empties pending.
            for (const auto& [position, id] : expansions) {
                FieldRow copy = row;
                copy[static_cast<std::size_t>(position)] = id;
                pending.rows.push_back(std::move(copy));
                finishInstance(pending);
                // Each listed part starts an instance at the same line.
                pending.first = j;
            }
        }
    }
    // A last instance that was cut short is filled with default rows: with perInstance 3 and one
    // line read, signature(1) and signature(2) supply the other two.
    if (perInstance >= 1 && pending.lines > 0 && pending.lines < perInstance) {
        while (pending.lines < perInstance) {
            pending.rows.push_back(defaultFieldValues(signature(pending.lines)));
            ++pending.lines;
        }
    }
    // When the loop has already finished the last instance, pending.rows is empty and this call
    // adds nothing.
    finishInstance(pending);
    const ParseResult checked = keywordChecks(before);
    clearLines();
    if (checked.first != kSuccess) return checked;
    // A later count warning moved the position; the one returned is the first.
    if (warning.first != kSuccess) {
        errorColumn_ = 0;
        errorLine_ = warningLine;
        errorFileLine_ = warningFileLine;
    }
    return warning;
}

void Generic::finishInstance(Pending& pending) {
    if (pending.rows.empty()) {
        pending.lines = 0;
        return;
    }
    const std::int32_t line = instanceLine(pending.first);
    const std::size_t before = instances_.size();
    const ParseResult r = buildInstance(pending);
    // An instance with a duplicate id is stored all the same; the warning goes to the log here and
    // does not reach the result of parse().
    if (r.first != kSuccess && inputParser_ != nullptr)
        inputParser_->log().report(r, sourceFile_, static_cast<std::uint64_t>(line));
    // Seeding happens as soon as the instance exists, not after the block. The size test ensures
    // that back() is the instance just built.
    if (schema_.type() == kRandomSeed && instances_.size() > before &&
        !instances_.back().int_values.empty())
        expressionEngine_->seed(instances_.back().int_values.front());
    pending.lines = 0;
}

ParseResult Generic::buildInstance(Pending& pending) {
    ParseResult result = parse_ok();
    const bool check = schema_.hasCommandId();
    std::int32_t id = 0;
    if (check && !pending.rows.empty() && !pending.rows[0].empty()) {
        if (const auto* v = std::get_if<std::int32_t>(&pending.rows[0][0])) id = *v;
        // An id of -1 stands for an omitted one and may repeat. Ids are looked up together with
        // the command type, so commands of different types may use the same number.
        if (id != -1 && command_ids_.count({schema_.type(), id}) != 0)
            result = {kWarning, "Multiple defined command id (" + std::to_string(id) + ") for *" +
                                    keywordName_};
    }
    GenericInstance in;
    static_cast<InstanceHeader&>(in) =
        instanceHeader(instanceLine(pending.first), std::move(pending.title));
    in.rows = std::move(pending.rows);
    flattenRows(in, schema_);
    instances_.push_back(std::move(in));
    if (check) command_ids_.insert({schema_.type(), id});
    // Moving from a container leaves its content unspecified, so both are cleared before pending
    // takes the next instance.
    pending.rows.clear();
    pending.title.clear();
    return result;
}

void Generic::flattenRows(GenericInstance& in, const CommandSchema& schema) {
    const auto& signatures = schema.signatures();
    for (std::size_t r = 0; r < in.rows.size(); ++r) {
        // This must pick the same signature that parse() used for the row, or values would be
        // sorted under the wrong types.
        const auto s = std::min<std::int64_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(r), schema.repeatFrom()),
            static_cast<std::int64_t>(signatures.size()) - 1);
        if (s < 0) break;
        const std::vector<std::string>& signature = signatures[static_cast<std::size_t>(s)];
        const FieldRow& row = in.rows[r];
        for (std::size_t k = 0; k < row.size() && k < signature.size(); ++k) {
            const std::string& t = signature[k];
            const FieldValue& v = row[k];
            // real_values and function_ids grow together so that one index serves both: the number
            // 2.5 adds 2.5 and 0, while the text "7" adds 0.0 and function id 7. The text must
            // begin with an integer, because std::stol throws otherwise.
            if (t == "double") {
                if (const auto* d = std::get_if<double>(&v)) {
                    in.real_values.push_back(*d);
                    in.function_ids.push_back(0);
                } else if (const auto* text = std::get_if<std::string>(&v)) {
                    in.real_values.push_back(0.0);
                    in.function_ids.push_back(static_cast<std::int32_t>(std::stol(*text)));
                }
            } else if (t == "string") {
                if (const auto* text = std::get_if<std::string>(&v)) {
                    in.string_values.push_back(*text);
                    append_chars(in.char_values, *text);
                }
            } else if (t == "entype") {
                // An entity type is stored as text, as fixed-width characters and as a code among
                // the integers, where it keeps its place in field order. An unknown name gives
                // code 0.
                if (const auto* text = std::get_if<std::string>(&v)) {
                    in.string_values.push_back(*text);
                    const auto [code, found] = parseEntityType(*text);
                    in.int_values.push_back(found ? code : 0);
                    append_chars(in.char_values, *text);
                }
            } else if (const auto* n = std::get_if<std::int32_t>(&v)) {
                // A value whose type does not fit its signature adds nothing, so the arrays can be
                // shorter than the signature suggests; keywordChecks() therefore tests sizes
                // before it indexes.
                in.int_values.push_back(*n);
            }
        }
    }
}

void Generic::dropInstancesFrom(std::size_t index) {
    if (index >= instances_.size()) return;
    if (schema_.hasCommandId()) {
        std::set<std::int32_t> kept;
        for (std::size_t i = 0; i < index; ++i)
            kept.insert(first_int(instances_[i]));
        for (std::size_t i = index; i < instances_.size(); ++i) {
            const std::int32_t id = first_int(instances_[i]);
            // An id shared with a kept instance stays registered: when 4 and 5 remain and 5 and 6
            // are dropped, only 6 is erased.
            if (kept.count(id) == 0) command_ids_.erase({schema_.type(), id});
        }
    }
    instances_.erase(instances_.begin() + static_cast<std::ptrdiff_t>(index), instances_.end());
}

ParseResult Generic::keywordChecks(std::size_t from) {
    const std::int32_t type = schema_.type();
    if (type != kVaaVitalVolume && type != kVaaSpall && type != kScriptPython) return parse_ok();
    // Ids of the instances accepted before this block take part in the uniqueness rules.
    std::set<std::int32_t> seen;
    if (type != kScriptPython)
        for (std::size_t i = 0; i < from; ++i)
            if (!instances_[i].int_values.empty()) seen.insert(instances_[i].int_values[0]);
    auto fail = [&](std::size_t i, std::string message) -> ParseResult {
        // The line number has to be read before dropInstancesFrom() destroys the instance.
        setErrorFileLine(instances_[i].line);
        errorColumn_ = 0;
        dropInstancesFrom(i);
        return {kError, std::move(message)};
    };
    for (std::size_t i = from; i < instances_.size(); ++i) {
        const GenericInstance& in = instances_[i];
        if (type == kVaaVitalVolume) {
            if (!has_visible(in.title))
                return fail(i, "VAA vital volume requires a non-empty quoted name");
            if (in.int_values.size() != 3)
                return fail(i, "VAA vital volume requires coid, entype and enid");
            const bool realOk = in.real_values.size() == 1 && std::isfinite(in.real_values[0]) &&
                                in.real_values[0] >= 0.0 && in.real_values[0] <= 1.0;
            if (!realOk)
                return fail(
                    i, "VAA vital volume fragment sensitivity must be finite and between 0 and 1");
            if (in.int_values[0] < 1)
                return fail(i, "VAA vital volume command ID must be positive");
            // The insertion fails if the id is already in seen, whether from an earlier block or
            // from earlier in this one.
            if (!seen.insert(in.int_values[0]).second)
                return fail(i, "VAA vital volume command IDs must be unique");
            // The code comes from parseEntityType() by way of flattenRows(); names unknown there
            // arrive as 0 and are refused here.
            if (in.int_values[1] != 6 && in.int_values[1] != 7)
                return fail(i, "VAA vital volume entity type must be P or PS");
            if (in.int_values[2] < 1) return fail(i, "VAA vital volume entity ID must be positive");
        } else if (type == kVaaSpall) {
            if (in.int_values.size() != 1 || in.real_values.size() != 3)
                return fail(i, "VAA fragment requires MID, ANG, H and F");
            const double angle = in.real_values[0], height = in.real_values[1],
                         intensity = in.real_values[2];
            if (in.int_values[0] < 1) return fail(i, "VAA fragment material ID must be positive");
            if (!seen.insert(in.int_values[0]).second)
                return fail(i, "VAA fragment material IDs must be unique");
            // Both limits are exclusive: 0 and 180 are refused, 179.5 passes. Height must also be
            // above 0, while intensity may be 0.
            if (!(std::isfinite(angle) && angle > 0.0 && angle < 180.0))
                return fail(i,
                            "VAA fragment cone angle must be finite and between 0 and 180 degrees");
            if (!(std::isfinite(height) && height > 0.0))
                return fail(i, "VAA fragment cone height must be finite and positive");
            if (!(std::isfinite(intensity) && intensity >= 0.0))
                return fail(i, "VAA fragment intensity must be finite and non-negative");
        } else {
            if (in.string_values.empty()) return fail(i, "Python module filename is empty");
            std::string text = trimWhitespace(in.string_values[0]);
            if (text.size() > 1 && text.front() == '"' && text.back() == '"') text = unquote(text);
            fs::path path(text);
            // A relative name is taken from the folder of the source file, not from the working
            // directory: "../py/f.py" in "run/main.in" becomes "run/../py/f.py", which
            // lexically_normal() shortens to "py/f.py" without looking at the disk.
            if (!path.is_absolute() && !in.src_file.empty())
                path = fs::path(in.src_file).parent_path() / path;
            const auto [ok, message] = registerPythonModule(path.lexically_normal().string());
            if (!ok) return fail(i, message);
        }
    }
    return parse_ok();
}

void Generic::print() const {
    for (const GenericInstance& in : instances_) {
        if (!in.title.empty()) std::cout << "Title: " << in.title << '\n';
        std::cout << "Source: " << in.src_file << " - " << in.line << '\n';
        std::cout << "Unit system: " << unitSystemName_ << '\n';
        std::cout << "Secret: " << secret_ << '\n';
        std::cout << "Conceal: " << conceal_ << '\n';
        std::cout << std::scientific;
        for (const FieldRow& row : in.rows) {
            for (const FieldValue& v : row) {
                // What is neither integer nor real is taken as text; std::get throws for any other
                // alternative, so a new one in FieldValue would need its own branch.
                if (const auto* n = std::get_if<std::int32_t>(&v))
                    std::cout << "int=" << *n << ", ";
                else if (const auto* d = std::get_if<double>(&v))
                    std::cout << "double=" << *d << ", ";
                else
                    std::cout << "string=" << std::get<std::string>(v) << ", ";
            }
            std::cout << std::endl;
        }
        std::cout << std::endl;
    }
}

} // namespace tervane::input_parser
