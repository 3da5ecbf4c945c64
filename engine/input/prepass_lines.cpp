// The per-line steps of the pre-pass: hidden lines and the ~if family, the '~' directives,
// the keyword rules and the data lines.

#include "app/run_state.hpp"
#include "core/echo.hpp"
#include "core/messages.hpp"
#include "core/text.hpp"
#include "input/data_lines.hpp"
#include "input/command_source.hpp"
#include "input/prepass.hpp"
#include "model/parameters.hpp"

#include <algorithm>
#include <cstdio>

namespace tervane {

namespace {

bool starts(const std::string& s, std::string_view word) {
    return s.compare(0, word.size(), word) == 0;
}

bool exact(const std::string& s, std::string_view word) {
    return text::trim_right(s) == word;
}

bool any_inactive() {
    return std::any_of(prepass.ifs.begin(), prepass.ifs.end(),
                       [](const IfLevel& f) { return f.state != 0; });
}

bool enclosing_inactive() {
    return std::any_of(prepass.ifs.begin(), prepass.ifs.end() - 1,
                       [](const IfLevel& f) { return f.state != 0; });
}

[[noreturn]] void stop_unsupported(const PrepassLine& l, std::string_view what) {
    const std::string text = "Error: " + std::string(what) + " is not supported by this reader (line " +
                             std::to_string(l.line) + " of " + input_file_name(l.file) + ")";
    std::fputs((text + "\n").c_str(), stdout);
    if (echo_enabled) echo_write_line(text);
    program_exit_(1);
}

// A condition in columns first..last; blank columns first..160 are an invalid expression.
bool condition(PrepassLine& l, std::int32_t first, std::int32_t last) {
    if (text::trim(std::string_view(l.text).substr(static_cast<std::size_t>(first - 1))).empty())
        msg_error(kInvalidCommand, 1, l.file, l.line, 49, 1);
    msg_context_set(kInvalidCommand, 1, l.file, l.line);
    std::string text = l.text;
    return prepass_condition(text, first, last);
}

// One line of the ~if family; false when the line is none of them.
bool if_directive(PrepassLine& l) {
    const std::string& t = l.text;
    const bool is_if = starts(t, "~if ");
    const bool is_else_if = starts(t, "~else_if");
    const bool is_elif = !is_else_if && starts(t, "~elif");
    const bool is_else = !is_else_if && !is_elif && starts(t, "~else");
    const bool is_end = starts(t, "~end_if");
    if (!is_if && !is_else_if && !is_elif && !is_else && !is_end) return false;

    if (prepass.repeat_depth > 0) {
        // Evaluated when the recorded body is expanded.
        command_append(t, l.file, l.line, 0, prepass.repeat_depth);
        return true;
    }
    if (!is_if && prepass.ifs.empty()) msg_error(kInvalidCommand, 1, l.file, l.line, 186, 1);

    if (is_if) {
        if (static_cast<std::int32_t>(prepass.ifs.size()) >= kMaxIfLevels)
            stop_unsupported(l, "~if nesting deeper than 100 levels");
        prepass.skip = 0;
        prepass.ifs.push_back({0, l.line});
        if (enclosing_inactive()) {
            prepass.ifs.back().state = 1;
            prepass.skip = 1;
        } else if (!condition(l, 4, 83)) {
            prepass.ifs.back().state = 1;
            prepass.skip = 1;
        }
    } else if (is_else_if || is_elif) {
        IfLevel& f = prepass.ifs.back();
        if (f.state == 0) {
            f.state = -1;
            prepass.skip = 1;
        } else if (f.state == -1) {
            prepass.skip = 1;
        } else {
            prepass.skip = 0;
            if (enclosing_inactive()) {
                prepass.skip = 1;
            } else if (is_else_if ? condition(l, 9, 88) : condition(l, 6, 85)) {
                f.state = 0;
            } else {
                prepass.skip = 1;
            }
        }
    } else if (is_else) {
        IfLevel& f = prepass.ifs.back();
        f.state = f.state == 0 ? -1 : f.state == 1 ? 0 : f.state;
        prepass.skip = any_inactive() ? 1 : 0;
    } else {
        prepass.ifs.pop_back();
        prepass.skip = any_inactive() ? 1 : 0;
    }
    // Inside a brace block every line stays hidden.
    if (prepass.brace_depth > 0) prepass.skip = 1;
    return true;
}

// ---- Directives -----------------------------------------------------------------------------

void scope_open(const PrepassLine&) {
    const std::int32_t id = ++prepass.scopes_issued;
    parm_scope_parent_set(id, command_context.scope);
    command_context.scope = id;
}

void scope_close(const PrepassLine&) {
    command_context.scope = command_context.scope > 0 ? parm_scope_parent(command_context.scope) : 0;
}

void object_open(const PrepassLine& l) {
    scope_open(l);
    command_context.in_object = 1;
    command_context.object_instance = ++prepass.object_count;
}

void object_close(const PrepassLine& l) {
    command_context.in_object = 0;
    scope_close(l);
    command_context.object_instance = 0;
}

void conceal_open(const PrepassLine&) {
    ++concealment_depth;
}

void conceal_close(const PrepassLine&) {
    concealment_depth = std::max(0, concealment_depth - 1);
}

void echo_unsupported(const PrepassLine& l) {
    stop_unsupported(l, "~echo");
}

void repeat_unsupported(const PrepassLine& l) {
    stop_unsupported(l, "~repeat");
}

enum class Match { Prefix, Exact };

struct DirectiveRule {
    std::string_view word;
    Match match;
    bool recorded; // also recorded into a ~repeat body
    void (*apply)(const PrepassLine&);
};

// Tested in this order on the lower-cased line.
constexpr DirectiveRule kDirectives[] = {
    {"~echo", Match::Prefix, false, echo_unsupported},
    {"~end_echo", Match::Prefix, false, echo_unsupported},
    {"~secret", Match::Prefix, false, conceal_open},
    {"~conceal", Match::Prefix, false, conceal_open},
    {"~end_secret", Match::Prefix, false, conceal_close},
    {"~end_conceal", Match::Prefix, false, conceal_close},
    {"~repeat ", Match::Prefix, false, repeat_unsupported},
    {"~end_repeat", Match::Prefix, false, repeat_unsupported},
    {"~begin_scope", Match::Exact, true, scope_open},
    {"~begin_object", Match::Exact, true, object_open},
    {"~end_scope", Match::Exact, true, scope_close},
    {"~end_object", Match::Exact, true, object_close},
};

// ---- Keyword rules --------------------------------------------------------------------------

void keyword_append(PrepassLine& l) {
    prepass_append(l);
}

void keyword_table(PrepassLine& l) {
    prepass_append(l);
    prepass.table_mode = 1;
}

void keyword_function(PrepassLine& l) {
    prepass_append(l);
    prepass.function_lines = 1;
}

void keyword_parameter_global(PrepassLine& l) {
    prepass_append(l);
    prepass.parameter_mode = 1;
    prepass.parameter_kind = 1;
}

void keyword_parameter_default(PrepassLine& l) {
    prepass_append(l);
    prepass.parameter_mode = 1;
    prepass.parameter_kind = 2;
}

void keyword_parameter(PrepassLine& l) {
    prepass_append(l);
    prepass.parameter_mode = 1;
    prepass.parameter_kind = 0;
}

void keyword_optimisation(PrepassLine& l) {
    prepass_append(l);
    prepass.optimisation_mode = 1;
}

void keyword_end(PrepassLine&) {
    prepass_end_of_file();
}

void keyword_script_code(PrepassLine& l) {
    prepass_append(l);
    prepass.script_mode = 2;
}

void keyword_script(PrepassLine& l) {
    prepass_append(l);
    prepass.script_mode = 1;
}

struct KeywordRule {
    std::string_view keyword; // with its '*'
    Match match;
    void (*apply)(PrepassLine&);
};

// The first rule that matches decides; any other keyword line is appended as it is.
constexpr KeywordRule kKeywordRules[] = {
    {"*TABLE", Match::Exact, keyword_table},
    {"*INCLUDE", Match::Prefix, prepass_include},
    {"*FUNCTION", Match::Exact, keyword_function},
    {"*PARAMETER_GLOBAL", Match::Exact, keyword_parameter_global},
    {"*PARAMETER_DEFAULT", Match::Exact, keyword_parameter_default},
    {"*PARAMETER ", Match::Prefix, keyword_parameter},
    {"*OPTIMIZATION_GA", Match::Exact, keyword_optimisation},
    {"*END ", Match::Prefix, keyword_end},
    {"*SCRIPT_PYTHON_CODE", Match::Prefix, keyword_script_code},
    {"*SCRIPT_PYTHON", Match::Prefix, keyword_script},
};

void keyword_modes_reset() {
    prepass.skip_mode = 0;
    prepass.function_lines = 0;
    prepass.parameter_mode = 0;
    prepass.parameter_kind = 0;
    prepass.table_mode = 0;
    prepass.script_mode = 0;
    prepass.optimisation_mode = 0;
    prepass.optimisation_lines = 0;
    prepass.element_mode = 0;
}

// With the newer parser on, it has read the nodes, the solid and shell elements and the
// binary mesh includes: their data lines are dropped here.
void parser_skip_mode(const PrepassLine& l) {
    if (new_parser_enabled == 0) return;
    if (exact(l.text, "*NODE") ||
        (starts(l.text, "*ELEMENT_") && !exact(l.text, "*ELEMENT_REBAR"))) {
        prepass.skip_mode = 1;
    } else if (starts(l.text, "*INCLUDE")) {
        std::string next;
        if (prepass_peek_line(next, 1) && next.find(".tbm") != std::string::npos)
            prepass.skip_mode = 1;
    }
}

} // namespace

bool prepass_hidden(PrepassLine& l) {
    std::string& t = l.text;
    if (t[0] == '{') {
        ++prepass.brace_depth;
        prepass.skip = 1;
        return true;
    }
    if (t[0] == '}') {
        prepass.brace_depth = std::max(0, prepass.brace_depth - 1);
        if (prepass.brace_depth == 0) prepass.skip = any_inactive() ? 1 : 0;
        return true;
    }
    if (prepass.brace_depth == 0) {
        if (t[0] == '*') prepass.comment = 0;
        if (t[0] == '!' || t[0] == '@') prepass.comment = 1;
    }
    if (t[0] == '~') {
        // Directive words in any case; parameter names keep theirs.
        const std::size_t end = std::min(t.find('%'), t.size());
        for (std::size_t k = 0; k < end; ++k)
            if (t[k] >= 'A' && t[k] <= 'Z') t[k] = static_cast<char>(t[k] - 'A' + 'a');
    }
    if (if_directive(l)) return true;
    return prepass.skip == 1 || prepass.comment == 1;
}

bool prepass_directive(PrepassLine& l) {
    for (const DirectiveRule& r : kDirectives) {
        const bool hit = r.match == Match::Exact ? exact(l.text, r.word) : starts(l.text, r.word);
        if (!hit) continue;
        if (r.recorded && prepass.repeat_depth > 0)
            command_append(l.text, l.file, l.line, 0, prepass.repeat_depth);
        r.apply(l);
        return true;
    }
    return false;
}

void prepass_keyword(PrepassLine& l) {
    keyword_line_normalise(l.text);
    keyword_modes_reset();
    parser_skip_mode(l);
    for (const KeywordRule& r : kKeywordRules) {
        const bool hit =
            r.match == Match::Exact ? exact(l.text, r.keyword) : starts(l.text, r.keyword);
        if (!hit) continue;
        r.apply(l);
        return;
    }
    keyword_append(l);
}

void prepass_data_line(PrepassLine& l) {
    const char c = l.text[0];
    if (c == '#' || c == '$') return;
    if (c == '~') {
        prepass.function_lines = 0;
        prepass.parameter_mode = 0;
    }
    if (prepass.skip_mode == 1) return;
    const bool keeps_text = prepass.function_lines > 2 || prepass.parameter_mode != 0 ||
                            prepass.script_mode != 0 || prepass.optimisation_mode != 0;
    if (!keeps_text) data_line_normalise(l.text);
    prepass_append(l);
}

} // namespace tervane
