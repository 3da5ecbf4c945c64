// The walk of the pre-pass over the command-file tree: input files in order, includes depth
// first, the file list and file tree, include paths, unformatted command files, the end of
// each file and the echo of the files read.

#include "core/run_state.hpp"
#include "core/echo.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/text.hpp"
#include "core/unit_tags.hpp"
#include "input/command_parameters.hpp"
#include "core/command_source.hpp"
#include "input/data_lines.hpp"
#include "input/directives.hpp"
#include "input/prepass.hpp"
#include "input/prepass_collections.hpp"
#include "functions/expression_parser.hpp"
#include "functions/function_compiler.hpp"
#include "functions/function_eval.hpp"
#include "functions/inline_expressions.hpp"
#include "functions/parameters.hpp"
#include "input/binary_store.hpp"

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace tervane {

// Turns the given input files and their includes into one flat command list. input_prepass opens
// each file as the bottom of a stack of levels and takes lines until that stack is empty; an
// include pushes a level, an end of file pops one, and so the included lines land where the
// include stood. Lines come from the string queue, from a buffered unformatted file or from the
// unit of the top level, in that order of preference. The object declared here holds the walk's
// state, so prepass_reset must run before the first line is read.
PrepassState prepass;

namespace {

namespace fs = std::filesystem;

constexpr std::int32_t kFunctionSlot = 1;
constexpr std::int32_t kListSize = 100;
constexpr std::int64_t kFileTreeRoom = 300'000;

std::string blank_line() {
    return std::string(static_cast<std::size_t>(kCommandLineLength), ' ');
}

// Console and echo file: an error that ends the run before any command is read.
[[noreturn]] void stop_with(const std::string& text) {
    std::fputs((text + "\n").c_str(), stdout);
    std::fflush(stdout);
    if (echo_enabled) echo_write_line(text);
    program_exit_(1);
}

// The text up to and including the last '/' or '\'; empty without one.
std::string directory_part(std::string_view name) {
    const std::size_t k = name.find_last_of("/\\");
    return k == std::string_view::npos ? std::string() : std::string(name.substr(0, k + 1));
}

bool is_absolute_name(std::string_view name) {
    return !name.empty() && (name[0] == '/' || name[0] == '\\');
}

std::string slashes(std::string s) {
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

// A name line: left-adjusted, a '#' comment removed, blanks around it removed.
std::string name_of(std::string_view line) {
    // Two trims are needed, because cutting the comment exposes the blanks before it: "  door.k  #
    // left" becomes "door.k  " and then "door.k". A line that starts with '#' gives an empty name.
    std::string s(text::trim(line));
    if (const std::size_t hash = s.find('#'); hash != std::string::npos) s.erase(hash);
    return std::string(text::trim(s));
}

// The binary mesh files: the extension, after the last '.', is exactly "tbm".
bool binary_mesh_name(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    return dot != std::string_view::npos && name.substr(dot) == ".tbm";
}

// The tree is a flat array counted from 1 with two entries per file: file 3 has its parent in
// entry 5 and the including line in entry 6. Parent 0 marks an input file given to input_prepass,
// which relies on it to find the last of them.
void file_tree_set(std::int32_t file, std::int32_t parent, std::int32_t line) {
    const std::int64_t need = 2LL * file;
    if (room(ip_file_tree) < need)
        db_resize(ip_file_tree, 0, std::max(kFileTreeRoom, need - room(ip_file_tree)));
    at(ip_file_tree, need - 1) = parent;
    at(ip_file_tree, need) = line;
}

std::int32_t register_file(const std::string& name, std::int32_t parent, std::int32_t line,
                           const std::array<std::int32_t, 5>& offsets) {
    if (input_file_count() >= kMaxCommandFiles)
        stop_with("Error: more than " + std::to_string(kMaxCommandFiles) +
                  " command files are read, at " + name);
    // File numbers count from 1. Entry 0 of the two tables below is set up by prepass_reset and
    // stands for no file, hence the size of index + 1.
    const std::int32_t index = input_file_add(name);
    file_tree_set(index, parent, line);
    if (static_cast<std::int32_t>(prepass.line_counters.size()) <= index)
        prepass.line_counters.resize(static_cast<std::size_t>(index) + 1, 0);
    prepass.line_counters[static_cast<std::size_t>(index)] = 0;
    if (static_cast<std::int32_t>(prepass.file_offsets.size()) <= index)
        prepass.file_offsets.resize(static_cast<std::size_t>(index) + 1);
    prepass.file_offsets[static_cast<std::size_t>(index)] = offsets;
    return index;
}

// An unformatted command file begins with the record of its line count: the markers 4, the
// count and 4 again, then the record of the lines.
bool unformatted_count(std::FILE* f, std::int64_t& n) {
    std::int32_t head[3] = {};
    const bool framed = std::fread(head, 4, 3, f) == 3 && head[0] == 4 && head[2] == 4;
    if (framed) n = head[1];
    return framed;
}

bool is_unformatted(std::FILE* f) {
    std::int32_t head = 0;
    const bool marker = std::fread(&head, 4, 1, f) == 1 && head == 4;
    // Puts the four bytes back for whichever reader follows, and clears the end-of-file state that
    // a file shorter than four bytes leaves behind.
    std::rewind(f);
    return marker;
}

// Canonical form of a path for the recursion test; the path itself when it has none.
fs::path canonical_or_self(const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::weakly_canonical(p, ec);
    return ec ? p : c;
}

// Reads the include's transformation lines up to the next '*' or '~' line; they are stored
// with 160 characters, and the first one also gives the new level's id offsets (values 4 to 8).
std::array<std::int32_t, 5> include_transform_lines(const PrepassLine& include,
                                                    std::array<std::int32_t, 5> offsets) {
    bool first = true;
    std::string peek;
    // Peeking first leaves the '*' or '~' line unread in the including file, where the walk takes
    // it up once the include has ended.
    while (prepass_peek_line(peek, 0)) {
        if (peek[0] == '*' || peek[0] == '~') break;
        PrepassLine l;
        if (!prepass_read_line(l, kIncludeContext)) break;
        if (l.text[0] == '#' || l.text[0] == '$') continue;
        if (l.text[0] == '{') {
            // A brace block hides everything up to its closing brace.
            std::int32_t depth = 1;
            while (depth > 0 && prepass_read_line(l, kIncludeContext)) {
                if (l.text[0] == '{') ++depth;
                if (l.text[0] == '}') --depth;
            }
            continue;
        }
        l.wide = 1;
        prepass_append(l);
        // A blank line holds no values; the first line with text gives the offsets.
        if (!first || text::trim(l.text).empty()) continue;
        first = false;
        std::string values = l.text;
        // The fill is tied to the reader's expansion switch, which is still off here.
        const std::int32_t expansion = inline_expansion_switch;
        inline_expansion_switch = 1;
        line_fill_empty_fields(values, kCommandLineLength);
        inline_expansion_switch = expansion;
        msg_context_set(kIncludeContext, 1, include.file, include.line);
        std::int32_t expr_class = 0;
        function_compile(kFunctionSlot, values, 1, kCommandLineLength, expr_class);
        std::int32_t list[kListSize] = {};
        function_eval(kFunctionSlot, EvalBuffer{nullptr, list, kListSize}, 1, 0, 2, 0, 0);
        // Value 4 is list[3] and goes to offsets[0], value 8 is list[7] and goes to offsets[4].
        // They are added to the enclosing level's offsets: 1000 there and 200 here give 1200.
        for (std::size_t k = 0; k < 5; ++k)
            offsets[k] += list[3 + k];
    }
    return offsets;
}

} // namespace

std::int32_t prepass_current_file() {
    return prepass.levels.empty() ? 0 : prepass.levels.back().file;
}

// The offsets of the innermost level are already totals, since prepass_include starts from this
// result and adds to it; do not sum over the levels.
std::array<std::int32_t, 5> prepass_current_offsets() {
    return prepass.levels.empty() ? std::array<std::int32_t, 5>{} : prepass.levels.back().offsets;
}

void prepass_append(const PrepassLine& l) {
    command_append(l.text, l.file, l.line, l.wide, prepass.repeat_depth);
}

std::array<std::int32_t, 5> prepass_file_offsets(std::int32_t file) {
    if (file < 1 || file >= static_cast<std::int32_t>(prepass.file_offsets.size())) return {};
    return prepass.file_offsets[static_cast<std::size_t>(file)];
}

// Delivers the next line of the current level and returns false at the end of that level, not of
// the run. It never moves on to the including file: the caller has to run prepass_end_of_file for
// that. A suspended queue is passed over, so an included file is read to its end before the lines
// queued behind the include.
bool prepass_read_line(PrepassLine& l, std::int32_t context_keyword) {
    if (!prepass.string_queue.empty() && prepass.queue_suspended == 0) {
        l = std::move(prepass.string_queue.front());
        prepass.string_queue.pop_front();
        l.text.resize(static_cast<std::size_t>(kCommandLineLength), ' ');
        // Only marker lines are moved left: "   *NODE" becomes "*NODE" with three blanks added at
        // the end. Data lines keep their leading blanks, because their fields may go by column.
        const std::size_t first = l.text.find_first_not_of(' ');
        if (first != std::string::npos && first > 0 &&
            std::strchr("#$*~", l.text[first]) != nullptr) {
            l.text.erase(0, first);
            l.text.append(first, ' ');
        }
        l.from_queue = true;
        return true;
    }
    if (prepass.levels.empty()) return false;
    OpenLevel& level = prepass.levels.back();
    std::int32_t& counter = prepass.line_counters[static_cast<std::size_t>(level.file)];
    std::int32_t eof = 0;
    if (prepass.buffer.buffered == 1) {
        line_read(l.text, level.unit, prepass.buffer, eof, counter, l.wide);
    } else {
        // The length test of the record and the line made of it from one read, so that no
        // line costs a copy.
        static std::string record;
        eof = level.unit.read_record(record) ? 0 : 1;
        if (eof == 0) {
            if (line_significant_length(record) > kCommandLineLength)
                msg_error(context_keyword, 1, level.file, counter + 1, 279, 1);
            line_from_record(l.text, record, counter, l.wide);
        }
    }
    l.file = level.file;
    l.line = counter;
    l.from_queue = false;
    return eof == 0;
}

// Looks ahead without moving the queue, the cursor or the line counter. Queued lines come out
// fully left-adjusted here, data lines included, unlike in prepass_read_line. skip_title has an
// effect only on lines taken from the unit.
bool prepass_peek_line(std::string& text, std::int32_t skip_title) {
    if (!prepass.string_queue.empty() && prepass.queue_suspended == 0) {
        text = prepass.string_queue.front().text;
        text.resize(static_cast<std::size_t>(kCommandLineLength), ' ');
        const std::size_t first = text.find_first_not_of(' ');
        if (first != std::string::npos) text = text::field(text.substr(first), text.size());
        return true;
    }
    if (prepass.levels.empty()) return false;
    if (prepass.buffer.buffered == 1) {
        if (prepass.buffer.cursor >= prepass.buffer.count) return false;
        text = blank_line();
        // Buffered lines lie end to end, 80 characters each, counted from 1: with two lines taken
        // the cursor is 2 and the next line starts at 161. The rest of the text stays blank.
        std::memcpy(text.data(), &at(sub(ip_ckey, kLineBufferSub), prepass.buffer.cursor * 80 + 1),
                    80);
        return true;
    }
    std::string record;
    if (!prepass.levels.back().unit.peek_record(0, record)) return false;
    line_peek_name(text, prepass.levels.back().unit, skip_title);
    return true;
}

// Closes the top level in a fixed order: the closing lines and the checks need the level still in
// place, then it is popped, and last the directory of the level below is restored.
void prepass_end_of_file() {
    if (prepass.levels.empty()) return;
    OpenLevel& level = prepass.levels.back();
    const std::int32_t counter = prepass.line_counters[static_cast<std::size_t>(level.file)];
    prepass.buffer.buffered = 0;

    // Closes the file's transformation scope for the keyword reader.
    PrepassLine end{text::field("*TRANSFORM_END", kCommandLineLength), level.file, counter, 0};
    prepass_append(end);
    PrepassLine one{text::field("         1", kCommandLineLength), level.file, counter, 0};
    prepass_append(one);

    // A file must leave as many conditions open as it found. One included inside 2 open conditions
    // fails with 3 left, and also with 1 left, when it closed one of its parent's.
    if (static_cast<std::int32_t>(prepass.ifs.size()) != level.if_depth)
        msg_error(kFileLineContext, 1, level.file,
                  prepass.ifs.empty() ? counter : prepass.ifs.back().line, 294, 1);
    if (prepass.repeat_depth != level.repeat_depth)
        msg_error(kFileLineContext, 1, level.file, repeat_open_line(), 295, 1);

    if (level.lifts_suspension && prepass.queue_suspended > 0) --prepass.queue_suspended;
    // The reference level ends here and must not be used below.
    prepass.levels.pop_back();
    prepass.relative_dir = prepass.levels.empty() ? std::string() : prepass.levels.back().relative_dir;
}

// l is the include keyword line. The name, title and transformation lines are read from the
// including file; only then is the new level pushed, so the lines of the include follow on the
// next read. A binary include pushes nothing and just stores its keyword and path.
void prepass_include(PrepassLine& l) {
    // The newer parser has read the binary mesh of this include: its name lines are dropped
    // as data lines, and no record is left for the mesh import to read a second time.
    if (prepass.skip_mode == 1) return;
    const std::int32_t file = l.file;
    const std::int32_t line = l.line;
    bool binary = l.text.compare(0, 15, "*INCLUDE_BINARY") == 0;
    if (!binary) {
        std::string next;
        // The name is only peeked at, so the loop below still finds it.
        if (prepass_peek_line(next, 1) && binary_mesh_name(name_of(next))) {
            binary = true;
            l.text = text::field("*INCLUDE_BINARY", kCommandLineLength);
        }
    }

    // Name lines: comments and brace blocks are passed over, a quoted text is the title.
    std::string title;
    PrepassLine name;
    bool found = false;
    std::int32_t braces = 0;
    while (prepass_read_line(name, kIncludeContext)) {
        const char c = name.text[0];
        if (c == '{') ++braces;
        if (c == '}' && braces > 0) {
            --braces;
            continue;
        }
        if (braces > 0 || c == '#' || c == '$') continue;
        std::int32_t title_flag = 0;
        std::string text = name.text, quoted;
        LineMask mask;
        line_quoted_title(text, title_flag, quoted, mask);
        if (title_flag == 1) {
            title = quoted;
            continue;
        }
        found = true;
        break;
    }
    if (!found) msg_error(kIncludeContext, 1, file, line, 142, 1);

    const std::string file_name = name_of(name.text);
    // An absolute name stands for itself, and so do the relative names below it.
    const bool absolute_name = is_absolute_name(file_name);
    // Examples with base_dir "run/": under relative_dir "parts/" the name "a.k" gives
    // "run/parts/a.k"; under "/lib/" it gives "/lib/a.k", without base_dir; "/x/a.k" stays as it
    // is.
    const std::string path = absolute_name ? file_name
                             : is_absolute_name(prepass.relative_dir)
                                 ? prepass.relative_dir + file_name
                                 : prepass.base_dir + prepass.relative_dir + file_name;

    if (binary) {
        prepass_append(l);
        PrepassLine full{text::field(path, kCommandLineLength), file, line, 1};
        prepass_append(full);
        return;
    }

    // The keyword reader gets *TRANSFORM, the title, the transformation lines, the included lines
    // and *TRANSFORM_END, in this order. The title line is written even when blank, so the lines
    // after it keep their place.
    PrepassLine transform{text::field("*TRANSFORM", kCommandLineLength), file, line, 0};
    prepass_append(transform);
    PrepassLine title_line{text::field(text::trim(title), kCommandLineLength), file, line, 0};
    prepass_append(title_line);
    // Has to come before the push, while reads still go to the including file and the current
    // offsets are still its own.
    const std::array<std::int32_t, 5> offsets =
        include_transform_lines(l, prepass_current_offsets());

    if (static_cast<std::int32_t>(prepass.levels.size()) >= kMaxIncludeLevels)
        stop_with("Error: includes nested deeper than " + std::to_string(kMaxIncludeLevels) +
                  " levels at " + path);

    OpenLevel level;
    level.offsets = offsets;
    level.if_depth = static_cast<std::int32_t>(prepass.ifs.size());
    level.repeat_depth = prepass.repeat_depth;
    const fs::path target(slashes(path));
    if (bindata_exists_(path.c_str())) {
        // A held name stands for itself: no file on disk has it as its canonical path.
        level.canonical = "store:" + path;
        for (const OpenLevel& open : prepass.levels)
            if (open.canonical == level.canonical)
                msg_error(kIncludeContext, 1, file, line, 139, 1);
        level.unit.open_memory(bindata_bytes(path));
    } else {
        // The list keeps 200 characters of a name; the open levels keep the whole path.
        level.canonical = canonical_or_self(target).string();
        // Only levels still open are compared. Two includes of one file after another are
        // accepted; one that reaches itself again through its own includes is an error.
        for (const OpenLevel& open : prepass.levels)
            if (open.canonical == level.canonical)
                msg_error(kIncludeContext, 1, file, line, 139, 1);
        if (!level.unit.open(target)) msg_error(kIncludeContext, 1, file, line, 138, 1);
    }

    bool buffered = false;
    std::int64_t n = 0;
    if (level.unit.stream() && is_unformatted(level.unit.stream())) {
        if (!unformatted_count(level.unit.stream(), n) || n < 0)
            msg_error(kIncludeContext, 1, file, line, 142, 1);
        if (!line_buffer_load(level.unit.stream(), n))
            msg_error(kIncludeContext, 1, file, line, 142, 1);
        buffered = true;
    }

    // When the include came from the queue, the lines queued behind it must wait until the
    // included file ends. The level remembers this, so that prepass_end_of_file takes back exactly
    // this one suspension.
    const bool suspend = name.from_queue;
    level.lifts_suspension = suspend;
    if (suspend) ++prepass.queue_suspended;
    // An absolute name replaces the directory, a relative one extends it: inside "parts/" the name
    // "sub/b.k" makes "parts/sub/".
    if (absolute_name)
        prepass.relative_dir = directory_part(file_name);
    else
        prepass.relative_dir += directory_part(file_name);
    level.relative_dir = prepass.relative_dir;
    level.file = register_file(slashes(path), file, suspend ? 0 : line, offsets);
    prepass.levels.push_back(std::move(level));
    if (buffered) prepass.buffer = LineBufferState{1, 0, n};
}

// Evaluates columns first to last of the line to an integer; any nonzero value is true. The result
// starts at 0, so an evaluation that writes nothing counts as false.
bool prepass_condition(std::string& line, std::int32_t first, std::int32_t last) {
    std::int32_t expr_class = 0;
    function_compile(kFunctionSlot, line, first, last, expr_class);
    std::int32_t result[kListSize] = {};
    function_eval(kFunctionSlot, EvalBuffer{nullptr, result, kListSize}, 1, 0, 2, 0, 0);
    return result[0] != 0;
}

namespace {

void prepass_reset() {
    command_lists_reset();
    command_context = CommandContext{};
    concealment_depth = 0;
    prepass = PrepassState{};
    prepass.line_counters.assign(1, 0);
    prepass.file_offsets.assign(1, {});
    repeat_table_reset();
    parm_declarations_clear();
    // Takes the scope of the fresh command_context, so it must follow the reset of that above.
    parm_scope_current = command_context.scope;
    prepass_collections_start();
}

// The order matters: hidden lines drop out before any directive or keyword is acted on. A '~' line
// that prepass_directive does not take is handled as a data line.
void process_line(PrepassLine& l) {
    if (prepass.function_lines > 0 && std::strchr("\"#$*~", l.text[0]) == nullptr)
        ++prepass.function_lines;
    if (prepass_hidden(l)) return;
    msg_context_set(kPrepassContext, 1, l.file, l.line);
    if (l.text[0] == '~' && prepass_directive(l)) return;
    if (l.text[0] == '*')
        prepass_keyword(l);
    else
        prepass_data_line(l);
}

// Prints each name once with the number of times it was read: files a, b, a give "a [2]" and "b".
// Repeats are marked with '*' in the stored list itself, so this must come after anything that
// still needs those names.
void echo_input_files() {
    echo_title("[ INPUT FILES ]", 0, 15, 0);
    echo_blank();
    std::fputs("Input files:\n", stdout);
    const std::int32_t files = input_file_count();
    char* list2 = &at(ip_file_list2, 1);
    for (std::int32_t k = 1; k <= files; ++k) {
        char* entry = list2 + std::int64_t{k - 1} * kFileNameLength;
        if (entry[0] == '*') continue;
        std::int32_t count = 1;
        for (std::int32_t j = k + 1; j <= files; ++j) {
            char* later = list2 + std::int64_t{j - 1} * kFileNameLength;
            if (std::memcmp(entry, later, kFileNameLength) == 0) {
                ++count;
                later[0] = '*';
            }
        }
        std::string name(text::trim_right(std::string_view(entry, kFileNameLength)));
        if (count >= 2) name += " [" + std::to_string(count) + "]";
        echo_string("", name, 2, static_cast<std::int32_t>(name.size()));
        std::fputs((" " + name + "\n").c_str(), stdout);
    }
    std::fflush(stdout);
    if (!text::trim(output_folder).empty()) {
        echo_title("[ OUTPUT FOLDER ]", 0, 17, 0);
        echo_blank();
        echo_string("", output_folder, 2, static_cast<std::int32_t>(output_folder.size()));
        echo_blank();
    }
}

} // namespace

// Reads the input files one after another into a single list that ends in one *END. Each file is
// finished with all its includes before the next is opened, and its own directory becomes the base
// of its include paths.
void input_prepass(const std::vector<std::string>& input_files) {
    prepass_reset();
    unit_tag_tables_create();
    if (const auto n = used_length(ip_file_list); n > 0)
        db_append(ip_file_list, 0, nullptr, -static_cast<std::int32_t>(n));
    if (const auto n = used_length(ip_file_list2); n > 0)
        db_append(ip_file_list2, 0, nullptr, -static_cast<std::int32_t>(n));

    std::int32_t last_file = 0, last_line = 0;
    for (const std::string& given : input_files) {
        const std::string name(text::trim(given));
        OpenLevel level;
        if (name.empty() || !level.unit.open(fs::path(slashes(name))))
            stop_with("Error: can not find input file " + name);
        level.canonical = canonical_or_self(fs::path(slashes(name))).string();
        prepass.base_dir = directory_part(name);
        prepass.relative_dir.clear();
        // Every input file is a file of its own, so messages name it and its own lines.
        level.file = register_file(name, 0, 0, {});
        prepass.levels.push_back(std::move(level));
        while (!prepass.levels.empty()) {
            PrepassLine l;
            // False means the top file has ended. Popping it lets the loop go on in the including
            // file, or leave when it was the input file.
            if (!prepass_read_line(l)) {
                prepass_end_of_file();
                continue;
            }
            process_line(l);
        }
        last_file = input_file_count() > 0 ? 1 : 0;
        // Looks backwards for the last file with parent 0, since includes are registered after the
        // file that names them: with main file 1 and includes 2 and 3 the search ends at 1, and
        // *END gets the position of the main file.
        for (std::int32_t k = input_file_count(); k >= 1; --k)
            if (at(ip_file_tree, 2LL * k - 1) == 0) {
                last_file = k;
                break;
            }
        last_line = prepass.line_counters[static_cast<std::size_t>(last_file)];
    }

    PrepassLine end{text::field("*END", kCommandLineLength), last_file, last_line, 0};
    command_append(end.text, end.file, end.line, 0, 0);
    repeat_cycles_reset();
    echo_input_files();
}

// Drops the whole state, including entry 0 of the tables; input_prepass sets up a new one before
// it reads.
void prepass_state_reset() {
    prepass = PrepassState{};
}

} // namespace tervane
