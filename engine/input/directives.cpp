/*
 * Applies the '~' directives that steer the reading of command files: conditions, scopes, echo and
 * repeated blocks. While a ~repeat is open its body is only recorded, and blocks notes which range
 * of the repeat list belongs to each level. Closing the outermost block starts repeat_expand,
 * which walks its range once per cycle, calls itself for nested blocks, and sends each line
 * through if_directive and scope_directive before appending it to the main list. Scope numbers,
 * the cycle counters and the command context are shared state, so lines must be handled strictly
 * in input order.
 */
#include "input/directives.hpp"

#include "core/run_state.hpp"
#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/messages.hpp"
#include "core/text.hpp"
#include "input/command_parameters.hpp"
#include "input/command_records.hpp"
#include "core/command_source.hpp"
#include "functions/expression_parser.hpp"
#include "functions/function_compiler.hpp"
#include "functions/function_eval.hpp"
#include "functions/parameters.hpp"
#include "core/result_files.hpp"

#include <algorithm>
#include <cstdio>

namespace tervane {

std::array<std::int32_t, kMaxRepeatLevels> repeat_cycles{};

namespace {

// Compiled into afresh for each repeat count, so nothing may rely on its content from one call to
// the next.
constexpr std::int32_t kScratchSlot = 1;

// One recorded ~repeat block: lines first..last of the repeat list.
struct RepeatBlock {
    // While this is true, last has not been set yet.
    bool open = true;
    // Counted from 1 and inclusive. With 4 lines already recorded, a body of 3 lines is 5..7, and
    // an empty body is 5..4.
    std::int64_t first = 0, last = 0;
    std::int32_t level = 0;
    std::int32_t file = 0, line = 0; // of its ~repeat
    std::string expression;          // columns 9-88 of the ~repeat line
};

// Kept in order of opening, so index 0 is the outermost block and a nested block always has a
// higher index than the one around it.
std::vector<RepeatBlock> blocks; // of the outermost block being recorded
// Shared by all recursion levels, so the limit applies to the whole outermost block and not to
// each nested one.
std::int64_t expanded_lines = 0; // lines appended by the expansion of the current block

bool starts(std::string_view s, std::string_view word) {
    return s.substr(0, word.size()) == word;
}

bool exact(std::string_view s, std::string_view word) {
    return text::trim_right(s) == word;
}

// Looks at the first count levels only. Callers pass size - 1 to ask about the enclosing levels
// without the innermost one.
bool any_inactive(const std::vector<IfLevel>& ifs, std::size_t count) {
    return std::any_of(ifs.begin(), ifs.begin() + static_cast<std::ptrdiff_t>(count),
                       [](const IfLevel& f) { return f.state != 0; });
}

// A limit of the preprocessor was exceeded: the line that did it is named and the run ends.
[[noreturn]] void stop_at(std::int32_t file, std::int32_t line, const std::string& what) {
    const std::string text =
        "Error: " + what + " (line " + std::to_string(line) + " of " + input_file_name(file) + ")";
    std::fputs((text + "\n").c_str(), stdout);
    if (echo_enabled == 1) echo_write_line(text);
    program_exit_(1);
}

// Columns count from 1 and both ends are included; first must be at least 1. A range past the end
// of the text is shortened or comes back empty.
std::string columns(std::string_view s, std::size_t first, std::size_t last) {
    if (first > s.size()) return {};
    return std::string(s.substr(first - 1, std::min(last, s.size()) - first + 1));
}

// A condition in columns first..last; blank columns first..160 are an invalid expression.
bool condition(const PrepassLine& l, std::int32_t first, std::int32_t last) {
    if (text::trim(columns(l.text, static_cast<std::size_t>(first), 160)).empty())
        msg_error(kInvalidCommand, 1, l.file, l.line, 49, 1);
    // Set before the evaluation, so that a message raised in it can name this line.
    msg_context_set(kInvalidCommand, 1, l.file, l.line);
    std::string copy = text::field(l.text, 160);
    return prepass_condition(copy, first, last);
}

void scope_open() {
    if (prepass.scopes_issued >= kParmMaxScopes)
        stop_at(prepass_current_file(), 0, "more than 1000 scopes and objects");
    // Numbers start above 0 and are not given back by scope_close, so the limit counts scopes
    // opened in total, not those open at once.
    const std::int32_t id = ++prepass.scopes_issued;
    // The parent has to be recorded before the current scope changes, or the new scope would
    // become its own parent.
    parm_scope_parent_set(id, command_context.scope);
    command_context.scope = id;
    parm_scope_current = id;
}

// Scope 0 is the outermost and closes to itself. The current scope is held in two places, which
// have to change together.
void scope_close() {
    command_context.scope =
        command_context.scope > 0 ? parm_scope_parent(command_context.scope) : 0;
    parm_scope_current = command_context.scope;
}

} // namespace

bool scope_directive(std::string_view t) {
    if (exact(t, "~begin_scope")) {
        scope_open();
    } else if (exact(t, "~begin_object")) {
        scope_open();
        command_context.in_object = 1;
        // Instances are counted apart from scopes: if the third scope opened is the second object,
        // it has scope 3 and instance 2.
        command_context.object_instance = ++prepass.object_count;
    } else if (exact(t, "~end_scope")) {
        scope_close();
    } else if (exact(t, "~end_object")) {
        command_context.in_object = 0;
        scope_close();
        command_context.object_instance = 0;
    } else {
        return false;
    }
    return true;
}

namespace {

// Builds the marker line with the level right-aligned in columns 20-29 and the cycle in columns
// 30-39. The final 0 sends it to the main list instead of the repeat list.
void append_cycle_line(std::int32_t level, std::int32_t cycle, std::int32_t file,
                       std::int32_t line) {
    const std::string text =
        text::field(text::field("*REPEAT_CYCLE", 19) + ffmt::I(level, 10) + ffmt::I(cycle, 10), 80);
    command_append(text, file, line, 0, 0);
}

void count_expanded(const RepeatBlock& b) {
    if (++expanded_lines > kMaxRepeatLines)
        stop_at(b.file, b.line, "~repeat expansion longer than 10000000 lines");
}

// Compiles and evaluates the count at each expansion of the block, so the count of a nested
// ~repeat can depend on r1 of the outer one. A result of 0 or less passes through and yields no
// cycles.
std::int32_t repeat_count(const RepeatBlock& b) {
    msg_context_set(kInvalidCommand, 1, b.file, b.line);
    std::string expression = text::field(b.expression, 80);
    std::int32_t expr_class = 0;
    function_compile(kScratchSlot, expression, 1, 80, expr_class);
    std::int32_t result[100] = {};
    function_eval(kScratchSlot, EvalBuffer{nullptr, result, 100}, 1, 0, 2, 0, 0);
    if (result[0] > kMaxRepeatCycles)
        stop_at(b.file, b.line,
                "~repeat count " + std::to_string(result[0]) + " above " +
                    std::to_string(kMaxRepeatCycles));
    return result[0];
}

// Appends all cycles of one block to the main list. Nested blocks are expanded at the point where
// their range begins, once per cycle of this block.
void repeat_expand(std::size_t index) {
    const RepeatBlock b = blocks[index];
    // Direct children in table order; grandchildren lie inside their parents' ranges.
    std::vector<std::size_t> children;
    for (std::size_t j = index + 1; j < blocks.size(); ++j)
        if (blocks[j].level == b.level + 1 && blocks[j].first >= b.first &&
            blocks[j].last <= b.last)
            children.push_back(j);

    const std::int32_t n = repeat_count(b);
    std::int32_t last_file = 0, last_line = 0;
    for (std::int32_t cycle = 1; cycle <= n; ++cycle) {
        // Set before any line of the cycle is handled, because conditions and nested counts read
        // it.
        repeat_cycle_set(b.level, cycle);
        append_cycle_line(b.level, cycle, last_file, last_line);
        count_expanded(b);
        // Started anew in each cycle, like the skip flag and the parameter state, so that nothing
        // carries over from the previous pass.
        std::vector<IfLevel> ifs;
        std::int32_t skip = 0;
        std::int32_t parameter_kind = -1;
        std::size_t next_child = 0;
        std::int64_t k = b.first;
        // The second test is for an empty nested block at the end of the body: its first line
        // number is b.last + 1, which the first test alone would miss.
        while (k <= b.last ||
               (next_child < children.size() && blocks[children[next_child]].first == k)) {
            if (next_child < children.size() && blocks[children[next_child]].first == k) {
                const std::size_t c = children[next_child++];
                // A nested block in a hidden ~if branch is not expanded, and its count is not
                // evaluated, but its lines are still stepped over.
                if (skip == 0) repeat_expand(c);
                // With a body of 1..5 and a nested block of 3..4, reading resumes at 5. For an
                // empty block k stays where it is, and the advance of next_child keeps the loop
                // moving.
                k = blocks[c].last + 1;
                continue;
            }
            PrepassLine l;
            repeat_line_fetch(k++, l.text, l.file, l.line, l.wide);
            last_file = l.file;
            last_line = l.line;
            // The ~if family is looked at before the skip flag, since a hidden ~else or ~end_if
            // must still be able to end the hiding.
            if (if_directive(l, ifs, skip, 0, 0) || skip == 1) continue;
            // Scope directives take effect here and are not copied to the main list. Each cycle
            // opens new scopes: one ~begin_scope in a body of 600 cycles uses 600 of the 1000
            // numbers.
            if (scope_directive(l.text)) continue;
            const std::int32_t concealed = command_context.concealed;
            if (l.text[0] == '*') {
                // The blank in "*PARAMETER " keeps longer keywords with the same beginning out of
                // the scoped kind. Any other keyword gives -1 and ends the parameter section.
                parameter_kind = exact(l.text, "*PARAMETER_GLOBAL")    ? kParmKindGlobal
                                 : exact(l.text, "*PARAMETER_DEFAULT") ? kParmKindDefault
                                 : starts(l.text, "*PARAMETER ")       ? kParmKindScoped
                                                                       : -1;
            } else if (l.text[0] != '~' && parameter_kind >= 0) {
                // Parameters are defined during the expansion, so that later conditions and counts
                // in the same block can use them. The line is still appended below.
                msg_context_set(kPrepassContext, 1, l.file, l.line);
                parm_define_line(
                    l.text, 0, 0, parameter_kind, -1, 0, 0,
                    ParmPlace{command_context.scope, command_context.object_instance, concealed});
            } else if (l.text[0] == '~') {
                // Another '~' line ends the parameter section; ~if and scope lines were dealt with
                // above and leave it open.
                parameter_kind = -1;
            }
            command_append(l.text, l.file, l.line, l.wide, 0, concealed);
            count_expanded(b);
        }
        // Each ~if opened in the body has to end in the same cycle.
        if (!ifs.empty()) msg_error(kFileLineContext, 1, b.file, ifs.back().line, 294, 1);
    }
    // Cycle 0 marks the end of the block, and it is written even when the count gave no cycles.
    append_cycle_line(b.level, 0, last_file, last_line);
    count_expanded(b);
    repeat_cycle_set(b.level, 0);
}

} // namespace

void repeat_cycle_set(std::int32_t level, std::int32_t cycle) {
    if (level < 1 || level > kMaxRepeatLevels) return;
    repeat_cycles[static_cast<std::size_t>(level - 1)] = cycle;
    // The counters read by expressions cover fewer levels than repeat_cycles, so deeper levels are
    // stored only in the latter.
    if (level <= static_cast<std::int32_t>(repeat_cycle_counters.size()))
        repeat_cycle_counters[static_cast<std::size_t>(level - 1)] = cycle;
}

void repeat_cycles_reset() {
    repeat_cycles.fill(0);
    repeat_cycle_counters = {};
}

// Each open level has a state: 0 means its current branch is active, 1 that no branch has been
// taken yet, -1 that one was taken and the rest stay hidden. A false ~if gives 1, a true ~else_if
// then 0, and a following ~else -1. Lines are read only while all levels are 0.
bool if_directive(const PrepassLine& l, std::vector<IfLevel>& ifs, std::int32_t& skip,
                  std::int32_t brace_depth, std::int32_t repeat_depth) {
    const std::string& t = l.text;
    const bool is_if = starts(t, "~if ");
    const bool is_else_if = starts(t, "~else_if");
    const bool is_elif = !is_else_if && starts(t, "~elif");
    // "~else" is also the beginning of "~else_if", so the longer word has to be ruled out first.
    const bool is_else = !is_else_if && !is_elif && starts(t, "~else");
    const bool is_end = starts(t, "~end_if");
    if (!is_if && !is_else_if && !is_elif && !is_else && !is_end) return false;

    if (repeat_depth > 0) {
        // Evaluated when the recorded body is expanded.
        command_append(t, l.file, l.line, 0, repeat_depth);
        return true;
    }
    if (!is_if && ifs.empty()) msg_error(kInvalidCommand, 1, l.file, l.line, 186, 1);

    if (is_if) {
        if (static_cast<std::int32_t>(ifs.size()) >= kMaxIfLevels)
            stop_at(l.file, l.line, "~if clauses nested deeper than 100 levels");
        skip = 0;
        ifs.push_back({0, l.line});
        // The enclosing levels are tested first, so a condition inside a hidden branch is never
        // evaluated. The 80 condition columns begin right after the directive word: 4 for ~if, 6
        // for ~elif, 9 for ~else_if.
        if (any_inactive(ifs, ifs.size() - 1) || !condition(l, 4, 83)) {
            ifs.back().state = 1;
            skip = 1;
        }
    } else if (is_else_if || is_elif) {
        IfLevel& f = ifs.back();
        if (f.state == 0) {
            f.state = -1;
            skip = 1;
        } else if (f.state == -1) {
            skip = 1;
        } else {
            skip = 0;
            if (any_inactive(ifs, ifs.size() - 1)) {
                skip = 1;
            } else if (is_else_if ? condition(l, 9, 88) : condition(l, 6, 85)) {
                f.state = 0;
            } else {
                skip = 1;
            }
        }
    } else if (is_else) {
        IfLevel& f = ifs.back();
        // The state may become 0 inside a hidden outer branch; skip still comes out as 1, because
        // the next line looks at all levels.
        f.state = f.state == 0 ? -1 : f.state == 1 ? 0 : f.state;
        skip = any_inactive(ifs, ifs.size()) ? 1 : 0;
    } else {
        ifs.pop_back();
        // The level just closed no longer counts, so reading resumes only if all the remaining
        // ones are active.
        skip = any_inactive(ifs, ifs.size()) ? 1 : 0;
    }
    // Inside a brace block every line stays hidden.
    if (brace_depth > 0) skip = 1;
    return true;
}

void echo_directive_open() {
    // A negative count stands for a file not opened yet. Opening sets it to 0, so nested and later
    // ~echo lines only raise the count.
    if (prepass.echo_count < 0) {
        const std::string& path = output_file_path(OutputFile::CommandFileK);
        if (!io::unit_open(kCommandEchoUnit, path, io::OpenMode::Append))
            stop_at(prepass_current_file(), 0, "can not open " + path);
        prepass.echo_count = 0;
    }
    ++prepass.echo_count;
}

void echo_directive_close() {
    prepass.echo_count = std::max(0, prepass.echo_count - 1);
}

void repeat_directive_open(const PrepassLine& l) {
    const std::string expression = columns(l.text, 9, 88);
    if (text::trim(expression).empty()) msg_error(kFileLineContext, 1, l.file, l.line, 298, 1);
    if (prepass.repeat_depth >= kMaxRepeatLevels)
        stop_at(l.file, l.line, "~repeat blocks nested deeper than 100 levels");
    // A new outermost block starts with an empty table, which keeps it at index 0, where
    // repeat_directive_close expects it.
    if (prepass.repeat_depth == 0) blocks.clear();
    if (static_cast<std::int32_t>(blocks.size()) >= kMaxRepeatBlocks)
        stop_at(l.file, l.line, "more than 100 ~repeat blocks inside one outermost ~repeat");
    ++prepass.repeat_depth;
    RepeatBlock b;
    // The next line to be recorded will get this number.
    b.first = command_lists.repeat_count + 1;
    b.level = prepass.repeat_depth;
    b.file = l.file;
    b.line = l.line;
    b.expression = expression;
    blocks.push_back(std::move(b));
}

void repeat_directive_close(const PrepassLine& l) {
    if (prepass.repeat_depth <= 0) msg_error(kFileLineContext, 1, l.file, l.line, 295, 1);
    repeat_cycle_set(prepass.repeat_depth, 0);
    // Searching from the back finds the innermost open block, since blocks are stored in order of
    // opening.
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
        if (!it->open) continue;
        it->open = false;
        it->last = command_lists.repeat_count;
        break;
    }
    // An inner block is only closed here; its expansion has to wait, because its count and
    // conditions may depend on the cycles of the outer ones.
    if (--prepass.repeat_depth > 0) return;
    expanded_lines = 0;
    repeat_expand(0);
    blocks.clear();
}

std::int32_t repeat_open_line() {
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
        if (it->open) return it->line;
    return 0;
}

void repeat_table_reset() {
    blocks.clear();
    expanded_lines = 0;
    repeat_cycles_reset();
}

} // namespace tervane
