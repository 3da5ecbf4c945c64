// The per-line steps of the pre-pass: hidden lines and the ~if family, the '~' directives,
// the keyword rules and the data lines.

#include "core/command_source.hpp"
#include "core/echo.hpp"
#include "core/messages.hpp"
#include "core/run_state.hpp"
#include "core/text.hpp"
#include "functions/parameters.hpp"
#include "input/command_parameters.hpp"
#include "input/data_lines.hpp"
#include "input/directives.hpp"
#include "input/element_conversion.hpp"
#include "input/objects.hpp"
#include "input/prepass.hpp"
#include "input/prepass_collections.hpp"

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

// ---- Directives -----------------------------------------------------------------------------

void scope_apply(const PrepassLine& l) {
    scope_directive(l.text);
}

void conceal_open(const PrepassLine&) {
    ++concealment_depth;
}

void conceal_close(const PrepassLine&) {
    concealment_depth = std::max(0, concealment_depth - 1);
}

void echo_open(const PrepassLine&) {
    echo_directive_open();
}

void echo_close(const PrepassLine&) {
    echo_directive_close();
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
    {"~echo", Match::Prefix, false, echo_open},
    {"~end_echo", Match::Prefix, false, echo_close},
    {"~secret", Match::Prefix, false, conceal_open},
    {"~conceal", Match::Prefix, false, conceal_open},
    {"~end_secret", Match::Prefix, false, conceal_close},
    {"~end_conceal", Match::Prefix, false, conceal_close},
    {"~repeat ", Match::Prefix, false, repeat_directive_open},
    {"~end_repeat", Match::Prefix, false, repeat_directive_close},
    {"~begin_scope", Match::Exact, true, scope_apply},
    {"~begin_object", Match::Exact, true, scope_apply},
    {"~end_scope", Match::Exact, true, scope_apply},
    {"~end_object", Match::Exact, true, scope_apply},
};

// ---- Keyword rules --------------------------------------------------------------------------

void keyword_append(PrepassLine& l) {
    prepass_append(l);
}

void keyword_table(PrepassLine& l) {
    prepass_append(l);
    prepass.table_mode = 1;
}

void keyword_element_solid(PrepassLine&) {
    prepass.element_mode = 1;
    prepass.solid_shape = static_cast<std::int32_t>(SolidShape::none);
}

void keyword_element_shell_thickness(PrepassLine& l) {
    l.text = text::field("*ELEMENT_SHELL", kCommandLineLength);
    prepass_append(l);
    prepass.element_mode = 2;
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

// Object commands are expanded here; their text comes back through the string queue.
void keyword_object(PrepassLine& l) {
    object_command(false, l.file, l.line);
}

void keyword_mat_object(PrepassLine& l) {
    object_command(true, l.file, l.line);
}

struct KeywordRule {
    std::string_view keyword; // with its '*'
    Match match;
    void (*apply)(PrepassLine&);
};

// The first rule that matches decides; any other keyword line is appended as it is.
constexpr KeywordRule kKeywordRules[] = {
    {"*TABLE", Match::Exact, keyword_table},
    {"*ELEMENT_SOLID", Match::Prefix, keyword_element_solid},
    {"*ELEMENT_SHELL_THICKNESS", Match::Prefix, keyword_element_shell_thickness},
    {"*INCLUDE", Match::Prefix, prepass_include},
    {"*FUNCTION", Match::Exact, keyword_function},
    {"*PARAMETER_GLOBAL", Match::Exact, keyword_parameter_global},
    {"*PARAMETER_DEFAULT", Match::Exact, keyword_parameter_default},
    {"*PARAMETER ", Match::Prefix, keyword_parameter},
    {"*OPTIMIZATION_GA", Match::Exact, keyword_optimisation},
    {"*END ", Match::Prefix, keyword_end},
    {"*SCRIPT_PYTHON_CODE", Match::Prefix, keyword_script_code},
    {"*SCRIPT_PYTHON", Match::Prefix, keyword_script},
    // Whole keywords: *MAT_OBJECT_PTX is a material of its own.
    {"*MAT_OBJECT", Match::Exact, keyword_mat_object},
    {"*OBJECT", Match::Exact, keyword_object},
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
    if (new_parser_enabled != 1) return;
    // Exactly the blocks the parser delivers: *ELEMENT_REBAR, its alias and
    // *ELEMENT_SHELL_THICKNESS stay with the classic reader, or their elements would vanish.
    static constexpr std::string_view kDelivered[] = {
        "*NODE",           "*ELEMENT_SOLID", "*ELEMENT_LHEX",   "*ELEMENT_SHELL",
        "*ELEMENT_LTET",   "*ELEMENT_QTET",  "*ELEMENT_CTET",   "*ELEMENT_QHEX",
        "*ELEMENT_QPRISM", "*ELEMENT_CHEX",  "*ELEMENT_CPRISM", "*ELEMENT_LPRISM"};
    if (std::any_of(std::begin(kDelivered), std::end(kDelivered),
                    [&](std::string_view k) { return exact(l.text, k); })) {
        prepass.skip_mode = 1;
    } else if (starts(l.text, "*INCLUDE") && !starts(l.text, "*INCLUDE_BINARY")) {
        // The parser reads a mesh named by an include. *INCLUDE_BINARY keeps its record, which
        // the checks of state files and the counts read; the parser reads its mesh too.
        std::string next;
        if (prepass_peek_line(next, 1) && next.find(".tbm") != std::string::npos)
            prepass.skip_mode = 1;
    }
}

// A data line of *ELEMENT_SOLID or *ELEMENT_SHELL_THICKNESS: converted; a second line of the
// element is read from the file, and the end of the file met there ends it here.
void element_mode_line(PrepassLine& l) {
    std::int32_t file = l.file, line = l.line;
    auto fetch = [&](std::string& next) {
        PrepassLine n;
        if (!prepass_read_line(n)) return false;
        next = n.text;
        file = n.file;
        line = n.line;
        return true;
    };
    auto append = [&](std::string_view text, std::int32_t wide) {
        prepass_append(PrepassLine{std::string(text), file, line, wide});
    };
    bool more = true;
    if (prepass.element_mode == 1) {
        auto shape = static_cast<SolidShape>(prepass.solid_shape);
        more = element_solid_line(l.text, l.wide, shape, fetch, append, l.file, line);
        prepass.solid_shape = static_cast<std::int32_t>(shape);
    } else {
        more = element_shell_thickness_line(l.text, fetch, append);
    }
    if (!more) prepass_end_of_file();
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
    if (if_directive(l, prepass.ifs, prepass.skip, prepass.brace_depth, prepass.repeat_depth))
        return true;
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
    if (exact(l.text, "*DEBUG")) solver_debug_counter = 999;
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

    // Design variables: the third and later lines of *OPTIMIZATION_GA that are no titles.
    if (prepass.optimisation_mode != 0 && c != '"' && c != '~' && ++prepass.optimisation_lines >= 3)
        parm_declare(l.text, l.file, l.line, concealment_depth > 0 ? 1 : 0);

    if (prepass.element_mode != 0 && c != '~') {
        element_mode_line(l);
        return;
    }

    // Later lines may use the value at once; inside a repeat body it is defined at expansion.
    if (prepass.parameter_mode != 0 && prepass.repeat_depth == 0 && c != '~')
        parm_define_line(l.text, 0, 0, prepass.parameter_kind, -1, 0, 0,
                         ParmPlace{command_context.scope, command_context.object_instance,
                                   concealment_depth > 0 ? 1 : 0});

    const bool keeps_text = prepass.function_lines > 2 || prepass.parameter_mode != 0 ||
                            prepass.script_mode != 0 || prepass.optimisation_mode != 0;
    if (!keeps_text) {
        LineMask coded;
        data_line_normalise(l.text, &coded);
        coded_columns_note(l.file, l.line, coded);
    }

    if (prepass.script_mode != 0 && c != '~' && c != '"') {
        const std::string name = script_name(prepass.relative_dir, l.text, l.file, l.line);
        if (prepass.script_mode == 2) python_code_name_check(name, l.file, l.line);
        if (prepass.script_mode == 2)
            python_code_collect(
                name, [](std::string& next) { return prepass_peek_line(next, 0); },
                [](std::string& line) {
                    PrepassLine code;
                    if (!prepass_read_line(code)) return false;
                    line = code.text;
                    return true;
                });
        script_register(name);
    }

    prepass_append(l);

    if (prepass.table_mode != 0 && c != '"' && c != '#' && c != '~')
        table_line_collect(l.text, prepass.table_mode, prepass_current_offsets()[4], l.file,
                           l.line);
}

} // namespace tervane
