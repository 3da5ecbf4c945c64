#pragma once
// The pre-pass: walks the command files of a run and every file they include, depth first,
// and turns them into the main command list (input/command_records.hpp). Each raw line goes,
// in this order, through
//   prepass_hidden      brace blocks, '!'/'@' comment regions, the lower-casing of '~' lines
//                       and the ~if family: true when the line is dropped
//   prepass_directive   the other '~' directives: true when the line was one
//   prepass_keyword     '*' lines: one handler per keyword rule (includes, *END, modes)
//   prepass_data_line   every other line: normalisation and append
// The state they share is `prepass`; handlers read further lines through prepass_read_line
// and end a file through prepass_end_of_file.

#include "input/command_records.hpp"

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace tervane {

inline constexpr std::int32_t kMaxIncludeLevels = 79;
inline constexpr std::int32_t kMaxCommandFiles = 100'000;
inline constexpr std::int32_t kMaxIfLevels = 100;

// Message contexts of the pre-pass: the line and field of the context are file index and line.
inline constexpr std::int32_t kPrepassContext = 10000;  // no command named
inline constexpr std::int32_t kIncludeContext = 40000;  // shown as command INCLUDE
inline constexpr std::int32_t kFileLineContext = 50001; // "Error at line .. in file .."

struct PrepassLine {
    std::string text; // 160 characters
    std::int32_t file = 0;
    std::int32_t line = 0;
    std::int32_t wide = 0;
    bool from_queue = false;
};

// One open command file.
struct OpenLevel {
    std::int32_t file = 0;                 // file index
    std::int32_t if_depth = 0;             // open ~if levels when the file was opened
    std::int32_t repeat_depth = 0;         // open ~repeat levels when the file was opened
    std::string relative_dir;              // directory of include names in force below this level
    std::array<std::int32_t, 5> offsets{}; // cumulative id offsets (node .. geometry)
    bool lifts_suspension = false;         // the include suspended the string queue
    std::string canonical;                 // canonical path, for the recursion test
    CommandFile unit;
};

struct IfLevel {
    std::int32_t state = 0; // 0 active branch, 1 no branch taken yet, -1 a branch taken
    std::int32_t line = 0;  // line of its ~if
};

struct PrepassState {
    std::vector<OpenLevel> levels; // levels[0] is nesting level 1
    std::string base_dir;          // directory part of the current input file
    std::string relative_dir;      // directory parts of the include names down to this level
    std::vector<std::int32_t> line_counters;               // per file index (index 0 unused)
    std::vector<std::array<std::int32_t, 5>> file_offsets; // per file index: id offsets in force
    LineBufferState buffer;

    // Lines the object expansion queued; read before the file while not suspended.
    std::deque<PrepassLine> string_queue;
    std::int32_t queue_suspended = 0;

    // Preprocessor.
    std::int32_t brace_depth = 0;
    std::int32_t skip = 0;    // lines are being skipped (brace block or ~if branch)
    std::int32_t comment = 0; // inside a '!'/'@' comment region
    std::vector<IfLevel> ifs;
    std::int32_t repeat_depth = 0;
    std::int32_t echo_count = -1;
    std::int32_t scopes_issued = 1;
    std::int32_t object_count = 0;

    // Keyword modes: set by a keyword line for its data lines.
    std::int32_t skip_mode = 0;
    std::int32_t function_lines = 0;
    std::int32_t parameter_mode = 0;
    std::int32_t parameter_kind = 0;
    std::int32_t table_mode = 0;
    std::int32_t script_mode = 0;
    std::int32_t optimisation_mode = 0;
    std::int32_t optimisation_lines = 0;
    std::int32_t element_mode = 0; // 1 *ELEMENT_SOLID, 2 *ELEMENT_SHELL_THICKNESS
    std::int32_t solid_shape = 0;  // SolidShape of the last converted *ELEMENT_SOLID line
};
extern PrepassState prepass;

// The pre-pass state of a run that has not begun reading: no file open, no mode, no directive
// pending.
void prepass_state_reset();

// Reads the command files (names as given, in order; the first is file 1) and their includes
// into the main command list, appends the closing *END and writes the "[ INPUT FILES ]" and
// "[ OUTPUT FOLDER ]" echo blocks. A missing input file ends the run with exit code 1.
void input_prepass(const std::vector<std::string>& input_files);

// The per-line steps (see above).
bool prepass_hidden(PrepassLine& l);
bool prepass_directive(PrepassLine& l);
void prepass_keyword(PrepassLine& l);
void prepass_data_line(PrepassLine& l);

// Appends a kept line (to the repeat list while a ~repeat body is recorded).
void prepass_append(const PrepassLine& l);

// The next raw line of the current source (string queue, line buffer or file), tested for
// length first (message 279 in the context `context_keyword`). False at the end of the file.
bool prepass_read_line(PrepassLine& l, std::int32_t context_keyword = kFileLineContext);
// The next raw line without consuming it (left-adjusted, comment blanked); false at the end.
bool prepass_peek_line(std::string& text, std::int32_t skip_title);

// The end of the current file (its end or *END): closes the transformation scope, checks the
// ~if and ~repeat balance and returns to the including file.
void prepass_end_of_file();

// *INCLUDE and *INCLUDE_BINARY; the keyword line has been read and upper-cased.
void prepass_include(PrepassLine& l);

// File index and line counter of the file open at the innermost level (0 when none).
std::int32_t prepass_current_file();
// Cumulative id offsets of the innermost level (node, element, part, material, geometry).
std::array<std::int32_t, 5> prepass_current_offsets();
// The id offsets in force for the lines of file index (zeros for an unknown index).
std::array<std::int32_t, 5> prepass_file_offsets(std::int32_t file);

// Evaluates the condition text (positions first..last of line, from 1) in function slot 1:
// true for a non-zero result.
bool prepass_condition(std::string& line, std::int32_t first, std::int32_t last);

} // namespace tervane
