/*
 * Gives certain commands the treatment that plain field reading does not cover: labels cut out of
 * text, unit conversion, operand capture, parameter expansion, echo blocks and node reordering.
 * Most functions stand alone and either rewrite the caller's line, value or node list in place or
 * append to the keyword arrays with db_append. The curve functions instead share two file-level
 * quantities that must be captured before a value is converted. They also compare against
 * current_unit_system, which unit_system_select sets, so the order of the commands matters. Bad
 * input is reported through msg_error with the instance and its data line.
 */
#include "input/keyword_hooks.hpp"

#include "core/run_state.hpp"
#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/text.hpp"
#include "core/units.hpp"
#include "core/command_source.hpp"
#include "functions/expression_parser.hpp"
#include "functions/function_compiler.hpp"
#include "functions/function_table.hpp"
#include "functions/inline_expressions.hpp"
#include "functions/parameters.hpp"

#include <algorithm>
#include <iostream>

namespace tervane {

namespace {

constexpr std::int32_t kScratchSlot = 1;
constexpr std::size_t kLabelWidth = 20;
constexpr std::int32_t kLabelsPerLine = 16;

// Quantities of the two curve axes, kept between calls; 0 means none given.
std::int32_t curve_abscissa = 0;
std::int32_t curve_ordinate = 0;

// System 0 counts as system 1, so a source of 1 and a current system of 0 compare as equal.
std::int32_t system_or_si(std::int32_t s) {
    return s == 0 ? 1 : s;
}

std::string e10_3(double v) {
    return ffmt::E(v, 10, 3);
}

} // namespace

// ---- TABLE ------------------------------------------------------------------------------

void table_line_labels(std::string& line) {
    // Padding to 160 columns fixes the length, so the blanking at the end can work in place
    // without moving any column.
    line = text::field(line, 160);
    std::int32_t entries = 0;
    auto append = [&](const std::string& label) {
        db_append(ip_ckey, hook_kw::table, label.data(), static_cast<std::int32_t>(kLabelWidth));
        ++entries;
    };
    std::size_t start = 0;
    while (start < line.size()) {
        const std::size_t comma = line.find(',', start);
        const std::size_t window_end = std::min(start + kLabelWidth, line.size());
        // A label is searched only in the 20 columns from the start of the entry. If the closing
        // quote lies beyond them, the label stays blank; with both quotes inside, it has at most
        // 18 characters.
        const std::string_view window = std::string_view(line).substr(start, window_end - start);
        std::string label;
        const std::size_t q1 = window.find('"');
        if (q1 != std::string_view::npos) {
            const std::size_t q2 = window.find('"', q1 + 1);
            if (q2 != std::string_view::npos) label = window.substr(q1 + 1, q2 - q1 - 1);
        }
        // An entry without a label still stores a blank one, so that label k belongs to entry k.
        append(text::field(text::adjustl(label), kLabelWidth));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // A line with 3 entries gets 13 blank labels, so each line takes at least 16 slots of 20
    // characters.
    while (entries < kLabelsPerLine)
        append(std::string(kLabelWidth, ' '));

    // The quotes and the text between them become blanks, which leaves only the unquoted part of
    // each entry for reading numbers.
    bool quoted = false;
    for (char& c : line) {
        if (c == '"') {
            quoted = !quoted;
            c = ' ';
        } else if (quoted) {
            c = ' ';
        }
    }
}

// ---- CONTACT ----------------------------------------------------------------------------

void contact_header_check(std::string_view line, std::int32_t instance,
                          std::int32_t lines_consumed) {
    const std::string_view t = text::trim(line);
    // Three commas mean at least four items, which is reported as message 246; two commas still
    // pass.
    if (std::count(t.begin(), t.end(), ',') >= 3)
        msg_error(hook_kw::contact, instance, lines_consumed + 1, 1, 246, 1);
}

// ---- CURVE ------------------------------------------------------------------------------

void curve_quantity_capture(std::int32_t field, std::int32_t value) {
    // Only fields 4 and 5 carry a quantity, so this can be called for every integer field.
    if (field == 4) curve_abscissa = value;
    if (field == 5) curve_ordinate = value;
}

// Without this, a curve that gives no quantities would be converted with those of the curve
// before.
void curve_quantities_reset() {
    curve_abscissa = 0;
    curve_ordinate = 0;
}

// Converts one curve value in place: position 1 by the abscissa quantity, position 2 by the
// ordinate quantity, any other not at all. Message 195 is raised only when the systems differ and
// both quantities are 0; if just one is 0, the values of that axis stay as read.
void curve_value_convert(double& value, std::int32_t position, std::int32_t source_units,
                         std::int32_t instance, std::int32_t lines_consumed) {
    if (source_units == 0) return;
    if (system_or_si(source_units) != system_or_si(current_unit_system) && curve_abscissa == 0 &&
        curve_ordinate == 0)
        msg_error(hook_kw::curve, instance, lines_consumed + 1, 5, 195, 1);
    const std::int32_t quantity = position == 1   ? curve_abscissa
                                  : position == 2 ? curve_ordinate
                                                  : 0;
    if (quantity != 0) value = unit_convert(value, quantity, source_units);
}

// ---- FUNCTION ---------------------------------------------------------------------------

std::int32_t function_unit_field(std::int32_t source_units) {
    return source_units;
}

// Compiles the text and stores 100 reals: entry k holds the operand value of code k, or 0 where
// that code is no operand, and entry 100 is a flag. The values must be taken out before slot 1 is
// compiled into again, as field_expression_eval does.
void function_operand_block(const std::string& text, std::int32_t width, std::int32_t transform,
                            std::int32_t instance, std::int32_t lines_consumed) {
    msg_context_set(hook_kw::function, instance, lines_consumed + 2, 0);
    std::string work = text::field(text, static_cast<std::size_t>(std::max(width, 1)));
    std::int32_t expr_class = 0;
    function_compile(kScratchSlot, work, 1, width, expr_class, nullptr, 0, transform, 0);

    double block[100] = {};
    for (std::int32_t k = 1; k <= 99; ++k) {
        const std::int32_t c = function_code(kScratchSlot, k);
        if (c == fop::literal) {
            block[k - 1] = function_value(kScratchSlot, k);
        } else if (c > fop::literal) {
            std::int32_t p = 0, e = 0;
            function_parm_decode(c, p, e);
            // The value is found by the code's distance from fop::literal, the unit scale by the
            // decoded p.
            double v = at(ip_parm_value, c - fop::literal);
            // A scale of 0 is a parameter stored without a unit: nothing to scale.
            const double sf = at(ip_parm_unit_sf, p);
            if (sf != 1.0 && sf != 0.0) {
                v *= sf;
                // The loop stops at 99, so this last entry is free to record that at least one
                // parameter was scaled.
                block[99] = 1.0;
            }
            block[k - 1] = v;
        } else if (c >= 900 && c <= 908) {
            msg_error(hook_kw::function, instance, lines_consumed + 2, 0, 49, 1);
        }
    }
    db_append(ip_rkey, hook_kw::function, block, 100);
}

// ---- UNIT_SYSTEM ------------------------------------------------------------------------

void unit_system_select(std::int32_t system) {
    current_unit_system = system;
}

// ---- SET_PART, OUTPUT_USER ---------------------------------------------------------------

void text_field_expand(std::int32_t keyword, std::string& text) {
    // Only the first 80 characters are expanded and written back, over no more than the text's own
    // length: a 30-character text takes back 30, and a longer expansion is cut.
    if (keyword == hook_kw::set_part) {
        std::string f = text::field(text, std::max<std::size_t>(text.size(), 80));
        line_expand_params(f, 80);
        text.replace(0, std::min<std::size_t>(text.size(), 80), f, 0,
                     std::min<std::size_t>(text.size(), 80));
    } else if (keyword == hook_kw::output_user) {
        // Padding to 160 gives the expansion room to grow past 80 before the cut.
        std::string line = text::field(text.substr(0, std::min<std::size_t>(text.size(), 80)), 160);
        line_expand_brackets(line);
        text.replace(0, std::min<std::size_t>(text.size(), 80), line, 0,
                     std::min<std::size_t>(text.size(), 80));
    }
}

// ---- OUTPUT_DEBUG, OUTPUT_ERROR ----------------------------------------------------------

void output_debug_block(std::int32_t keyword, std::string& text, std::int32_t instance_count,
                        std::int32_t file, std::int32_t line, const IncludeView& include) {
    const bool is_error = keyword == hook_kw::output_error;
    // The heading appears once, ahead of the first debug instance.
    if (keyword == hook_kw::output_debug && instance_count == 0) {
        constexpr std::string_view title = "[ OUTPUT DEBUG ]";
        echo_title(title, 0, static_cast<std::int32_t>(title.size()), 0);
        echo_blank();
        std::cout << "\n\nCommand file debug information is written to tervane.info\n";
    }

    std::string expanded = text::field(text, 160);
    line_expand_brackets(expanded);
    // The caller's text is replaced too, by at most 80 expanded characters.
    text = expanded.substr(0, 80);
    const std::string message(text::trim(text));
    const std::string file_name = input_file_name(file);
    // The number shown is one below the one passed in: 42 gives 41.
    const std::int32_t shown_line = line - 1;

    constexpr std::int32_t w = 30;
    auto label = [](std::string_view s) { return text::field(s, w); };
    echo_string(label(is_error ? "  ERROR MESSAGE" : "  DEBUG MESSAGE"), "\"" + message + "\"", w,
                1000);
    echo_string(label("  File name"), file_name, w, 1000);
    echo_title(label("  Line number"), shown_line, w, 1);
    echo_title(label("  Repeat cycle r1"), repeat_cycle_counters[0], w, 1);
    echo_title(label("  Repeat cycle r2"), repeat_cycle_counters[1], w, 1);
    echo_title(label("  Repeat cycle r3"), repeat_cycle_counters[2], w, 1);
    // Label k names include.offsets[k], so both must keep the same order.
    constexpr std::string_view offset_labels[5] = {"  nid_offset", "  eid_offset", "  pid_offset",
                                                   "  mid_offset", "  gid_offset"};
    for (int k = 0; k < 5; ++k)
        echo_title(label(offset_labels[k]), include.offsets[static_cast<std::size_t>(k)], w, 1);
    auto three = [](double a, double b, double c) {
        return e10_3(a) + " " + e10_3(b) + " " + e10_3(c);
    };
    const auto& a = include.a; // by columns: row i is a[i], a[3 + i], a[6 + i]
    echo_string(label("  x0(:)"), three(include.x0[0], include.x0[1], include.x0[2]), w, 1000);
    echo_string(label("  A(1,:)"), three(a[0], a[3], a[6]), w, 1000);
    echo_string(label("  A(2,:)"), three(a[1], a[4], a[7]), w, 1000);
    echo_string(label("  A(3,:)"), three(a[2], a[5], a[8]), w, 1000);
    echo_blank();

    // An error command echoes the whole block first and then ends the run with status 1.
    if (!is_error) return;
    std::cout << " Error termination:\n"
              << "  File name  " << text::field(file_name, 80) << '\n'
              << "  Line ID    " << text::field(std::to_string(shown_line), 30) << '\n'
              << "  Message    " << text::field(text, 80) << '\n'
              << '\n';
    program_exit_(1);
}

// ---- Mirrored solids ---------------------------------------------------------------------

std::int32_t solid_mirror_node_count(std::int32_t keyword) {
    switch (keyword) {
    case hook_kw::element_lhex:
    case hook_kw::element_lprism:
        return 8;
    case hook_kw::element_ltet:
        return 4;
    default:
        return 0;
    }
}

// Mirroring turns a solid inside out; the new order restores its orientation. The list must hold
// as many nodes as solid_mirror_node_count gives, and for a count of 0 it is not touched.
void solid_mirror_reorder(std::int32_t keyword, std::int32_t* n) {
    const std::int32_t count = solid_mirror_node_count(keyword);
    if (count == 4) {
        // Nodes 1 2 3 4 become 1 3 2 4.
        std::swap(n[1], n[2]);
    } else if (count == 8 && keyword == hook_kw::element_lprism && n[6] == 0 && n[7] == 0) {
        // A six-node prism swaps its two triangles, 1 2 3 4 5 6 to 4 5 6 1 2 3, and keeps the
        // zeros last; turning by four would move them into the middle.
        std::rotate(n, n + 3, n + 6);
    } else if (count == 8) {
        // The two four-node faces change places: 1 to 8 become 5 6 7 8 1 2 3 4.
        std::rotate(n, n + 4, n + 8);
    }
}

} // namespace tervane
