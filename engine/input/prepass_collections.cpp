/*
 * Turns table lines, script names and Python code lines into stored records while the command
 * files are still being walked. prepass_collections_start must run before the first table line,
 * because it makes the room and the function slot that table_line_collect uses. The caller keeps
 * the mode between lines: a header opens a table record, and the rows after it extend that record
 * through the shared table and row counters. Script and code names travel as NUL-ended fields, and
 * whatever does not fit ends the run through stop.
 */
#include "input/prepass_collections.hpp"

#include "core/command_source.hpp"
#include "core/echo.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/run_state.hpp"
#include "core/text.hpp"
#include "functions/expression_parser.hpp"
#include "functions/function_compiler.hpp"
#include "functions/function_eval.hpp"
#include "functions/function_table.hpp"
#include "input/python_code.hpp"

#include <cmath>
#include <cstdio>

namespace tervane {

std::int32_t solver_debug_counter = 0;
std::int32_t prepass_table_count = 0;
std::int32_t prepass_row_count = 0;
std::int32_t prepass_script_count = 0;

namespace {

constexpr std::int32_t kScratchSlot = 1;
constexpr std::int32_t kFileLineContext = 50001; // "Error at line .. in file .."

// Does not return, so callers need no error path after it. File 0 leaves the position out, for
// callers that do not know it.
[[noreturn]] void stop(std::int32_t file, std::int32_t line, const std::string& what) {
    std::string text = "Error: " + what;
    if (file > 0) text += " (line " + std::to_string(line) + " of " + input_file_name(file) + ")";
    std::fputs((text + "\n").c_str(), stdout);
    if (echo_enabled == 1) echo_write_line(text);
    program_exit_(1);
}

} // namespace

void prepass_collections_start() {
    db_room_at_least(ip_table_idata, kPrepassTableRoom);
    db_room_at_least(ip_table_val, kPrepassRowRoom);
    // Clears the whole room, not just the used part, so no table id of an earlier run remains. The
    // values need no clearing, since a row is written with all 16 cells.
    for (std::int64_t k = 1; k <= room(ip_table_idata); ++k)
        at(ip_table_idata, k) = 0;
    if (function_table_slots() < kScratchSlot) function_table_reserve(kScratchSlot);
    eval_record_reserve(kScratchSlot);
    prepass_table_count = 0;
    prepass_row_count = 0;
    prepass_script_count = 0;
}

void table_line_collect(std::string_view line, std::int32_t& mode, std::int32_t geometry_offset,
                        std::int32_t file, std::int32_t line_number) {
    if (line.empty() || line[0] == '"' || line[0] == '#') return;
    // A quoted label stands for a cell of 0, as the table command reads it, so that the
    // values keep their columns.
    std::string work = text::field(line, 160);
    bool quoted = false;
    // The opening quote becomes 0 and the rest of the label blanks, so "ab" 5 reads as the two
    // values 0 and 5.
    for (char& c : work) {
        if (c == '"') {
            c = quoted ? ' ' : '0';
            quoted = !quoted;
        } else if (quoted) {
            c = ' ';
        }
    }
    msg_context_set(kFileLineContext, 1, file, line_number);
    expr_blank_quotes = 1;
    std::int32_t expr_class = 0;
    function_compile(kScratchSlot, work, 1, 160, expr_class);
    expr_blank_quotes = 0;
    double values[100] = {};
    function_eval(kScratchSlot, EvalBuffer{values, nullptr, 100}, 0, 0, 2, 0, 0);
    // The buffer takes 100 results but a row stores 16, so further values are dropped.
    const std::int32_t count = std::min(eval_result_count, kTableRowValues);

    if (mode == 1) {
        // Tests the room before counting: with 1000 integers, table 250 still fits and table 251
        // stops the run.
        if (4LL * (prepass_table_count + 1) > room(ip_table_idata))
            stop(file, line_number,
                 "more than " + std::to_string(kPrepassTableRoom / 4) +
                     " tables in the command files");
        const std::int64_t t = ++prepass_table_count;
        at(ip_table_idata, 4 * t - 3) =
            static_cast<std::int32_t>(std::lround(values[0])) + geometry_offset;
        at(ip_table_idata, 4 * t - 2) = static_cast<std::int32_t>(std::lround(values[1]));
        // Both row fields start equal, which marks an empty table. With 3 rows stored before, the
        // header writes 3 and 3; two rows later the record holds 3 and 5, so its rows are 4 to 5.
        at(ip_table_idata, 4 * t - 1) = prepass_row_count;
        at(ip_table_idata, 4 * t) = prepass_row_count;
        mode = 2;
        return;
    }
    if (std::int64_t{kTableRowValues} * (prepass_row_count + 1) > room(ip_table_val))
        stop(file, line_number,
             "more than " + std::to_string(kPrepassRowRoom / kTableRowValues) +
                 " table rows in the command files");
    const std::int64_t r = ++prepass_row_count;
    for (std::int32_t k = 1; k <= kTableRowValues; ++k)
        at(ip_table_val, kTableRowValues * (r - 1) + k) = k <= count ? values[k - 1] : 0.0;
    // A row met before any header is stored but belongs to no table; without the test the index
    // would be 0, below the first element.
    if (prepass_table_count > 0) at(ip_table_idata, 4LL * prepass_table_count) = prepass_row_count;
}

std::string script_name(std::string_view relative_dir, std::string_view line, std::int32_t file,
                        std::int32_t line_number) {
    std::string name = std::string(text::trim_right(relative_dir)) +
                       std::string(text::trim_right(text::adjustl(line)));
    // The extra 1 keeps a place for the NUL, without which C string readers would run into the
    // field's padding.
    if (name.size() + 1 > kScriptNameLength)
        stop(file, line_number, "Python script name longer than 319 characters");
    name += '\0';
    return text::field(name, kScriptNameLength);
}

void python_code_name_check(const std::string& name, std::int32_t file, std::int32_t line_number) {
    // The name field of the packed code that travels with the continuation database holds 255
    // characters and the NUL.
    if (std::string_view(name.c_str()).size() >= kPythonCodeNameField)
        stop(file, line_number,
             "*SCRIPT_PYTHON_CODE name longer than " + std::to_string(kPythonCodeNameField - 1) +
                 " characters");
}

void script_register(const std::string& name) {
    py_register_module_(name.c_str());
    ++prepass_script_count;
}

void python_code_add_line(std::string& code, std::string_view line, const std::string& name) {
    const std::string_view t = text::trim_right(line);
    // The line feed counts towards the limit. name.c_str() cuts the name at its NUL, keeping the
    // padding out of the message.
    if (code.size() + t.size() + 1 > kPythonCodeMax)
        stop(0, 0, "Python code of " + std::string(name.c_str()) + " longer than 50000 characters");
    code.append(t);
    code += '\n';
}

void python_code_register(const std::string& name, const std::string& code) {
    py_code_add_(name.c_str(), code.c_str());
}

// Unlike prepass_collections_start, this also clears solver_debug_counter, and it leaves the
// arrays untouched.
void prepass_collections_reset() {
    solver_debug_counter = 0;
    prepass_table_count = 0;
    prepass_row_count = 0;
    prepass_script_count = 0;
}

} // namespace tervane
