#pragma once
// What the pre-pass collects from the command files before any command is read, because later
// stages need it early: the rows of *TABLE commands (so that expressions in the command files
// can read table cells), the parameter definitions (so that later lines can use them), the
// design variables of *OPTIMIZATION_GA, the Python script names and code, and the *DEBUG
// switch.
//
// Table rows during the pre-pass (table t from 1, row r from 1):
//   ip_table_idata  i  4 per table: id (plus the geometry id offset of its file), columns,
//                      rows stored before it, its last row
//   ip_table_val    r  16 per row, values beyond the last given one 0

#include <cstdint>
#include <string>
#include <string_view>

namespace tervane {

inline constexpr std::int32_t kPrepassTableRoom = 1000;  // integers of ip_table_idata
inline constexpr std::int64_t kPrepassRowRoom = 100'000; // reals of ip_table_val
inline constexpr std::int32_t kTableRowValues = 16;
inline constexpr std::size_t kPythonCodeMax = 50'000;
inline constexpr std::size_t kScriptNameLength = 320;

// Set to 999 by the exact command line *DEBUG; read by the time-step control.
extern std::int32_t solver_debug_counter;

// Tables and rows collected so far, and scripts registered.
extern std::int32_t prepass_table_count;
extern std::int32_t prepass_row_count;
extern std::int32_t prepass_script_count;

// Start of the pre-pass: the table arrays grown to their room, function slot 1 made, the
// counters cleared.
void prepass_collections_start();
// Nothing collected and no *DEBUG seen (the arrays themselves live in the pools).
void prepass_collections_reset();

// A table line (not a title or comment): mode 1 is the header (id, columns), which opens a
// table and becomes mode 2; mode 2 a row of up to 16 values. The line is evaluated as a list
// in function slot 1 with quoted labels ignored; geometry_offset is added to the id. Running
// out of room stops the run.
void table_line_collect(std::string_view line, std::int32_t& mode, std::int32_t geometry_offset,
                        std::int32_t file, std::int32_t line_number);

// The name of a script line: the relative directory followed by the left-adjusted line, both
// without trailing blanks, and a zero character, in a 320-character field. A name that does
// not fit stops the run.
std::string script_name(std::string_view relative_dir, std::string_view line, std::int32_t file,
                        std::int32_t line_number);

// A *SCRIPT_PYTHON_CODE name (up to its NUL) of 256 characters or more stops the run.
void python_code_name_check(const std::string& name, std::int32_t file, std::int32_t line_number);

// Registers the script as a module (and counts it).
void script_register(const std::string& name);

// The code of a *SCRIPT_PYTHON_CODE block: the lines up to the next keyword line or the end of
// the file, comment lines passed over, each without trailing blanks and ending with a line
// feed (at most 50,000 characters), registered under the script name. peek looks at the next
// line without taking it; read takes it. Both return false at the end of the file.
template <class Peek, class Read>
void python_code_collect(const std::string& name, Peek peek, Read read);

// The registration step of python_code_collect.
void python_code_register(const std::string& name, const std::string& code);
// Adds a line of code (trailing blanks removed, a line feed added); code growing beyond
// 50,000 characters stops the run.
void python_code_add_line(std::string& code, std::string_view line, const std::string& name);

template <class Peek, class Read>
void python_code_collect(const std::string& name, Peek peek, Read read) {
    std::string code;
    std::string next;
    while (peek(next) && (next.empty() || next[0] != '*')) {
        std::string line;
        if (!read(line)) break;
        if (!line.empty() && line[0] == '#') continue;
        python_code_add_line(code, line, name);
    }
    python_code_register(name, code);
}

} // namespace tervane
