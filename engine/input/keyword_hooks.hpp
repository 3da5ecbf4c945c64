#pragma once
// Commands that act, or need handling of their own, while the field reader reads them. The
// field reader (input/field_reader.hpp) calls these at fixed points of an instance:
//
//   line fetched (list lines)   TABLE          table_line_labels
//   first data line             CONTACT        contact_header_check
//   integer value               CURVE 4, 5     curve_quantity_capture
//                               FUNCTION 7     function_unit_field
//                               UNIT_SYSTEM 1  unit_system_select
//                               RANDOM_NUMBER_GENERATOR_SEED  random_seed_set
//   real value (data pairs)     CURVE          curve_value_convert
//   text value                  SET_PART, OUTPUT_USER  text_field_expand
//                               FUNCTION       function_operand_block
//                               OUTPUT_DEBUG, OUTPUT_ERROR  output_debug_block
//   after the last field        solid elements of a mirroring include  solid_mirror_reorder

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tervane {

// KeywordIds served here.
namespace hook_kw {
inline constexpr std::int32_t element_ltet = 2, element_lhex = 3, set_part = 11, curve = 23;
inline constexpr std::int32_t element_lprism = 34, function = 76, unit_system = 82;
inline constexpr std::int32_t contact = 110, output_user = 141, table = 145;
inline constexpr std::int32_t output_error = 183, random_seed = 197, output_debug = 208;
} // namespace hook_kw

// ---- TABLE ------------------------------------------------------------------------------
// The column labels of a table row: the line (160 characters) is cut at every comma; of each
// piece the first 20 characters (a comma inside them taken along) keep only the text between
// their first pair of double quotes, left-adjusted; each becomes a 20-character entry appended
// to ip_ckey under TABLE, blank entries up to 16 per line. Then every quoted text of the line,
// quotes included, is blanked, so that the numbers of the row read 0.0 where labels stood.
void table_line_labels(std::string& line);

// ---- CONTACT ----------------------------------------------------------------------------
// Three or more commas in the first data line (trimmed) stop the run with message 246:
// the command id or the entity type is missing.
void contact_header_check(std::string_view line, std::int32_t instance,
                          std::int32_t lines_consumed);

// ---- CURVE ------------------------------------------------------------------------------
// Fields 4 and 5 of an instance are the quantity codes of abscissa and ordinate (0: none).
void curve_quantity_capture(std::int32_t field, std::int32_t value);
// A value of a data pair (position 1 abscissa, 2 ordinate, others left) written in
// source_units: converted by its quantity into the model's system. When the systems differ
// and neither quantity is given the run stops with message 195.
void curve_value_convert(double& value, std::int32_t position, std::int32_t source_units,
                         std::int32_t instance, std::int32_t lines_consumed);
void curve_quantities_reset();

// ---- FUNCTION ---------------------------------------------------------------------------
// Field 7 holds the unit system the expression is written in, whatever the line says.
std::int32_t function_unit_field(std::int32_t source_units);
// Compiles the expression text (its first width characters) into the scratch slot and appends
// its 100-real operand block to ip_rkey under FUNCTION: reals 1..99 the literal and parameter
// operands of token slots 1..99 (a parameter with a unit scale other than 1 scaled, and real
// 100 then 1.0), 0.0 for every other slot. A comparison or logic operand stops the run with
// message 49. The caller appends the text itself as for any text field.
void function_operand_block(const std::string& text, std::int32_t width, std::int32_t transform,
                            std::int32_t instance, std::int32_t lines_consumed);

// ---- UNIT_SYSTEM, RANDOM_NUMBER_GENERATOR_SEED -------------------------------------------
// The value of field 1 becomes the model's unit system.
void unit_system_select(std::int32_t system);

// ---- SET_PART, OUTPUT_USER ---------------------------------------------------------------
// SET_PART texts get their parameter references replaced, OUTPUT_USER texts their bracketed
// expressions, both in the first 80 characters; other keywords leave the text alone.
void text_field_expand(std::int32_t keyword, std::string& text);

// ---- OUTPUT_DEBUG, OUTPUT_ERROR ----------------------------------------------------------
// The include in force for a command: its id offsets (node, element, part, material,
// geometry), translation x0 and matrix A stored by columns (identity without an include).
struct IncludeView {
    std::array<std::int32_t, 5> offsets{};
    std::array<double, 3> x0{};
    std::array<double, 9> a{1, 0, 0, 0, 1, 0, 0, 0, 1};
};

// Writes the message block of one OUTPUT_DEBUG or OUTPUT_ERROR instance to the echo file:
// the text (80 characters, bracket expressions replaced, in place) in double quotes, the file
// name and line of the command (line - 1: the keyword line before its first data line), the
// repeat cycles r1..r3, the include offsets, x0 and the rows of A. The first OUTPUT_DEBUG
// instance of the run (instance_count 0) writes the "[ OUTPUT DEBUG ]" title and a notice on
// the console first. OUTPUT_ERROR then writes " Error termination:" with file, line and
// message on the console and ends the run with exit code 1.
void output_debug_block(std::int32_t keyword, std::string& text, std::int32_t instance_count,
                        std::int32_t file, std::int32_t line, const IncludeView& include);

// ---- Solid elements read from a mirroring include ----------------------------------------
// A reflection turns every solid inside out; the node order is rearranged so that it is right
// again: a hexahedron (ELEMENT_LHEX, 8 nodes) and a prism or tetrahedron given with 8 corner
// nodes swap the first and the last four; a prism of six nodes (ELEMENT_LPRISM, nodes 7 and 8
// zero) swaps its two triangles; a tetrahedron (ELEMENT_LTET, 4 nodes) reverses its base.
// nodes holds the node fields of the instance: 8 for ELEMENT_LHEX and ELEMENT_LPRISM, 4 for
// ELEMENT_LTET. Other keywords are left alone.
void solid_mirror_reorder(std::int32_t keyword, std::int32_t* nodes);
// The node field count solid_mirror_reorder takes for a keyword (0 for other keywords).
std::int32_t solid_mirror_node_count(std::int32_t keyword);

} // namespace tervane
