// The classic keyword reader: the walk over the main command list, the conversion blocks and
// the include records of the transformation chain.
#include "input/keyword_reader.hpp"

#include "core/run_state.hpp"
#include "core/echo.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/text.hpp"
#include "core/units.hpp"
#include "input/command_layouts.hpp"
#include "input/command_parameters.hpp"
#include "input/command_records.hpp"
#include "input/field_reader.hpp"
#include "core/include_transforms.hpp"
#include "input/keyword_table.hpp"
#include "functions/expression_parser.hpp"
#include "functions/inline_expressions.hpp"
#include "functions/parameters.hpp"

#include <algorithm>
#include <iostream>

namespace tervane {

std::int32_t input_parser_ran = 0;

namespace {

// Width every line is brought to before it is looked at. next() pads or cuts each line to it, so
// reads at fixed places such as line[13] stay inside the string.
constexpr std::size_t kLine = 160;
constexpr std::int32_t kTitleWidth = 80; // of a *TRANSFORM instance

// Cuts s to n characters or fills it with blanks up to n, so the result has exactly n characters
// whatever comes in; an empty s gives n blanks.
std::string padded(std::string_view s, std::size_t n = kLine) {
    std::string t(s.substr(0, std::min(s.size(), n)));
    t.resize(n, ' ');
    return t;
}

// Does the keyword field hold word followed by blanks (over columns 2..80)?
bool word_is(const std::string& line, std::string_view word) {
    // Index 0 holds the asterisk, so the word starts at index 1. The search below starts right
    // behind it: for PARAMETER the line *PARAMETER_GLOBAL finds the underscore at index 10 and is
    // refused. Text from index 80 on does not count, and an all-blank rest gives npos, which
    // passes too.
    if (line.compare(1, word.size(), word) != 0) return false;
    return line.find_first_not_of(' ', 1 + word.size()) >= 80;
}

// Prefix test only. A caller that needs the whole word puts a blank at its end, as in "END ".
bool begins(const std::string& line, std::string_view word) {
    return line.compare(1, word.size(), word) == 0;
}

// Is the transform of chain event k (from 1) closed by a later event?
bool closed_later(const std::vector<std::int32_t>& events, std::size_t k) {
    // Event k sits at index k - 1, so the search from index k starts at the event after it. With
    // events 1, 2, -2, event 2 is closed and event 1 is still open.
    const std::int32_t v = events[k - 1];
    return std::find(events.begin() + static_cast<std::ptrdiff_t>(k), events.end(), -v) !=
           events.end();
}

// The own data of *TRANSFORM instance v as its fields hold them.
IncludeOwnData transform_own_data(std::int32_t v) {
    IncludeOwnData own;
    const NamedArray<Pool::i> ik = sub(ip_ikey, kw::transform);
    const NamedArray<Pool::r> rk = sub(ip_rkey, kw::transform);
    // Each instance owns 6 integers and 15 reals, stored one instance after the other and counted
    // from 1. Instance 2 has integers 7..12 and reals 16..30.
    const std::int64_t i0 = 6LL * (v - 1), r0 = 15LL * (v - 1);
    // Instance v has no complete data until command_read has stored it; the default-constructed
    // data are returned then instead of reading past the used part.
    if (used_length(ik) < i0 + 6 || used_length(rk) < r0 + 15) return own;
    for (std::size_t k = 0; k < 5; ++k)
        own.offsets[k] = at(ik, i0 + 1 + static_cast<std::int64_t>(k));
    own.mirror = at(ik, i0 + 6);
    const auto real = [&](std::int64_t k) { return at(rk, r0 + k); };
    for (std::size_t k = 0; k < 3; ++k) {
        const auto j = static_cast<std::int64_t>(k);
        own.scale[k] = real(1 + j);
        own.p[k] = real(4 + j);
        own.q[k] = real(7 + j);
        own.e1[k] = real(10 + j);
        own.e2[k] = real(13 + j);
    }
    return own;
}

// Appends the 80-character title of *TRANSFORM instance v (brackets expanded) to the prefix.
void prefix_add_title(std::string& prefix, std::int32_t v) {
    const NamedArray<Pool::c> ck = sub(ip_ckey, kw::transform);
    // Titles lie end to end, so instance 2 owns characters 81..160.
    const std::int64_t c0 = std::int64_t{kTitleWidth} * (v - 1);
    if (used_length(ck) < c0 + kTitleWidth) return;
    std::string title = padded(std::string_view(&at(ck, c0 + 1), kTitleWidth));
    line_expand_brackets(title);
    const std::string t(text::trim(title));
    // A blank title adds nothing, not even its slash, so the prefix never gets an empty level.
    if (t.empty()) return;
    // The old prefix is trimmed first because transform_context leaves it padded. "a/" with the
    // title "b" becomes "a/b/"; what goes beyond 160 characters is cut off.
    prefix = (std::string(text::trim(prefix)) + t + "/").substr(0, kLine);
}

// Builds the record that follows chain event n (records 1..n-1 exist).
void record_for_event(TransformChain& chain, std::size_t n) {
    const std::vector<std::int32_t>& ev = chain.events;
    chain.title_prefix.clear();
    // Index of the last event before n that opened a transform still open. Since record k belongs
    // to event k, it also names the record to build on; 0 means none is open.
    std::size_t innermost = 0;
    for (std::size_t k = 1; k < n; ++k) {
        // The search for a closing event includes event n itself, so a *TRANSFORM_END already
        // takes its transform out here. For events 1, 2, -2 and n = 3, event 1 stays open, event 2
        // drops out, and record 1 is restored.
        if (ev[k - 1] <= 0 || closed_later(ev, k)) continue;
        prefix_add_title(chain.title_prefix, ev[k - 1]);
        innermost = k;
    }
    const std::int32_t entry = ev[n - 1];
    std::int32_t index = 0;
    if (entry > 0) {
        msg_context_set(kw::transform, keyword_counts[kw::transform - 1], 1, -1);
        prefix_add_title(chain.title_prefix, entry);
        index =
            include_record_compose(static_cast<std::int32_t>(innermost), transform_own_data(entry));
    } else {
        index = include_record_restore(static_cast<std::int32_t>(innermost));
    }
    (void)index;
    // Counted last: transform_context takes the next event from this number, so each event gets
    // one record, in chain order.
    ++chain.records_built;
}

} // namespace

// Builds the records still lacking one by one, because a later record is composed on an earlier
// one. With nothing to build, the prefix of the last record stays and is only padded again; an
// empty chain gives offsets of zero.
std::int32_t transform_context(TransformChain& chain) {
    const auto n = static_cast<std::int32_t>(chain.events.size());
    while (chain.records_built < n)
        record_for_event(chain, static_cast<std::size_t>(chain.records_built) + 1);
    chain.title_prefix = padded(chain.title_prefix);
    chain.offsets = n > 0 ? include_record_get(n).ints : std::array<std::int32_t, 6>{};
    return n;
}

void input_read_keywords() {
    // The *PARAMETER commands define their parameters again, in command order; only the seed
    // and the design variables the pre-pass declared stay.
    parm_count = std::min<std::int32_t>(parm_count, 1);
    parm_declarations_replay();
    convert_from_system = current_unit_system;
    // Record n follows chain event n, so the records start again with the chain.
    include_records_clear();
    TransformChain chain;
    chain.title_prefix = padded("");
    // Stack of the unit systems of the open ~CONVERT_FROM blocks; the one in force is at depth -
    // 1.
    std::array<std::int32_t, kConversionLevels> conversions{};
    std::int32_t depth = 0;
    inline_expansion_switch = 1;
    command_lists.cursor = 0;
    reading_progress_shown = 2;
    // The codes whose records the parser delivered, from the keyword table's one list.
    std::array<bool, 301> skip{};
    if (input_parser_ran != 0)
        for (std::size_t k = 1; k < skip.size(); ++k)
            skip[k] = keyword_parser_read(static_cast<std::int32_t>(k));

    std::string line;
    std::int32_t file = 0, line_number = 0, wide = 0;
    // Past the end of the list this supplies an *END line of its own, so the main loop ends even
    // when the deck has none. File and line number then still name the last line fetched.
    const auto next = [&] {
        if (command_lists.cursor >= command_lists.main_count) {
            line = padded("*END");
            return;
        }
        command_next(line, file, line_number, wide);
        line = padded(line);
        parm_scope_current = command_context.scope;
    };
    // The callers go straight on after this call, so they depend on program_exit_ ending the run.
    const auto invalid = [&] {
        msg_error(kInvalidCommand, 0, file, line_number, 133, 1);
        program_exit_(1);
    };
    next();
    for (;;) {
        if (line.compare(0, 13, "~CONVERT_FROM") == 0 ||
            line.compare(0, 13, "~convert_from") == 0) {
            if (depth >= kConversionLevels) {
                std::cout << " Error: more than " << kConversionLevels
                          << " nested ~CONVERT_FROM blocks" << std::endl;
                program_exit_(1);
            }
            // "~CONVERT_FROM SI" would name its system one column late for one reader and
            // not at all for the other: the values inside would keep their units silently.
            if (line[13] != '_')
                msg_error_text_note(kInvalidCommand, 1, file, line_number, 133, line, 1,
                                    "~CONVERT_FROM and its unit system are joined by an "
                                    "underscore, as in ~CONVERT_FROM_SI");
            std::int32_t system = 0;
            unit_system_id(line, system);
            conversions[static_cast<std::size_t>(depth++)] = system;
            next();
            continue;
        }
        if (line.compare(0, 12, "~END_CONVERT") == 0 || line.compare(0, 12, "~end_convert") == 0) {
            // With no block open the values before it were never converted: the block's
            // opening line is missing or misspelt, which a user must be told.
            if (depth == 0)
                msg_error_text_note(kInvalidCommand, 1, file, line_number, 133, line, 1,
                                    "~END_CONVERT without an open ~CONVERT_FROM block");
            conversions[static_cast<std::size_t>(--depth)] = 0;
            convert_from_system =
                depth == 0 ? current_unit_system : conversions[static_cast<std::size_t>(depth - 1)];
            next();
            continue;
        }
        // Data lines are used up by the command they belong to. A line that reaches this place
        // without an asterisk must be a comment or blank, otherwise it belongs to no command and
        // stops the run.
        if (line[0] != '*') {
            if (line[0] == '#' || line[0] == '$' || text::len_trim(line) == 0) {
                next();
                continue;
            }
            invalid();
        }
        // Unit system of the innermost open block, 0 outside of any block.
        const std::int32_t source =
            depth > 0 ? conversions[static_cast<std::size_t>(depth - 1)] : 0;
        const std::int32_t transform = static_cast<std::int32_t>(chain.events.size());

        // Parameter definitions: the parameter reader takes the command's lines.
        const std::int32_t parameter_kind = word_is(line, "PARAMETER")           ? kParmKindScoped
                                            : word_is(line, "PARAMETER_GLOBAL")  ? kParmKindGlobal
                                            : word_is(line, "PARAMETER_DEFAULT") ? kParmKindDefault
                                                                                 : -1;
        if (parameter_kind >= 0) {
            msg_context_set(kSilentPosition, 1, file, line_number);
            // The line that ends the command is already in line when the loop stops. The main loop
            // must look at it next, so no further line is fetched.
            for (;;) {
                next();
                const ParmPlace place{command_context.scope, command_context.object_instance,
                                      command_context.concealed};
                const ParmLine r =
                    parm_define_line(line, transform, source, parameter_kind, file, line_number,
                                     parm_trailing_quantity(line), place);
                if (r == ParmLine::ends_command) break;
            }
            continue;
        }

        const KeywordMatch m = keyword_find(line);
        std::string layout;
        CommandReadSettings settings;
        if (m.code > 0) {
            if (!m.valid) invalid();
            // keyword_find gives -1 for the two codes below, which have no sub-type words; their
            // layout is chosen by the scope of the command and by the source units instead.
            std::int32_t subtype = m.subtype;
            if (m.code == kw::function) subtype = command_context.scope;
            if (m.code == kw::include_binary) subtype = source;
            if (!command_layout(m.code, subtype, layout, settings)) invalid();
            settings.source_units = source;
            if (m.code == kw::transform || m.code == kw::transform_end) {
                if (chain.events.size() >= kTransformEventsMax) {
                    std::cout << " Error: more than " << kTransformEventsMax
                              << " *TRANSFORM and *TRANSFORM_END commands" << std::endl;
                    program_exit_(1);
                }
            }
            if (m.code == kw::transform) {
                // command_read has not stored this instance yet, so its number is the count so far
                // plus one.
                chain.events.push_back(keyword_counts[kw::transform - 1] + 1);
            } else if (m.code == kw::transform_end) {
                std::int32_t entry = 0;
                // Looks backwards for the innermost open transform. After events 1, 2, -2 the next
                // end skips -2 and the closed 2 and adds -1. With nothing open, 0 is added all the
                // same, which keeps one record per event.
                for (std::size_t k = chain.events.size(); k >= 1; --k) {
                    if (chain.events[k - 1] > 0 && !closed_later(chain.events, k)) {
                        entry = -chain.events[k - 1];
                        break;
                    }
                }
                chain.events.push_back(entry);
            }
            expr_blank_quotes = settings.table_mode; // table cells may hold quoted labels
        } else if (begins(line, "KEYWORD") || begins(line, "INCLUDE ")) {
            next();
            continue;
        } else if (begins(line, "END ")) {
            return;
        } else if (begins(line, "REPEAT_CYCLE")) {
            repeat_cycle_line(line);
            next();
            continue;
        } else {
            invalid();
        }

        if (continuation_run != 0 && !keyword_continuation_allowed(m.code)) {
            std::cout << line << '\n' << "Error: command not allowed during restart" << std::endl;
            if (echo_enabled != 0) {
                echo_write_line(line);
                echo_write_line("Error: command not allowed during restart");
            }
            program_exit_(1);
        }

        if (skip[static_cast<std::size_t>(m.code)]) {
            // The input parser delivered these; pass over their lines.
            for (;;) {
                // Lines are dropped up to the next command or conversion line, which the main loop
                // then handles. A *REPEAT_CYCLE in between is still carried out and does not end
                // the skipping.
                next();
                if (line.compare(0, 13, "*REPEAT_CYCLE") == 0) {
                    repeat_cycle_line(line);
                    continue;
                }
                if (line[0] == '*' || line[0] == '~') break;
            }
            continue;
        }

        // No line is fetched after this call, so command_read has to leave line at the first line
        // that is not its own.
        command_read(layout, m.code, line, settings, file, line_number, chain);
        expr_blank_quotes = 0;
        // Only now are the fields and the title of the instance in the keyword arrays; built
        // earlier, the record would lack them.
        if (m.code == kw::transform) transform_context(chain);
    }
}

void keyword_reader_reset() {
    input_parser_ran = 0;
}

} // namespace tervane
