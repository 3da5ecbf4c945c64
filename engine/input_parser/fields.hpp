#pragma once
// The field splitter and numeric conversions every command class reads its lines with.
// Commas separate fields except inside double quotes, parentheses and square brackets; a line
// that gave one field longer than the first column width is read in fixed columns instead.

#include "input_parser/parse_result.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tervane::input_parser {

class ExpressionEngine;

std::vector<std::string> splitFields(std::string_view line,
                                     const std::vector<std::int32_t>& widths = {});
// Fills `fields` in place, reusing its strings (for per-line loops over large meshes).
void splitFieldsInto(std::string_view line, const std::vector<std::int32_t>& widths,
                     std::vector<std::string>& fields);

// True and the value when the whole text is a number literal of the C text-to-real conversion
// (decimal, hexadecimal, inf, infinity, nan) whose value is in range.
bool plainNumber(std::string_view text, double& value);

// A literal, else an expression of the engine; "Empty expression" and "Not a number" give NaN.
ParseResult fieldToNumber(ExpressionEngine& engine, std::string_view text, double& value);

// One value per field; NaN for an empty field, 0 where the engine refuses the field.
std::vector<double> parseNumericLine(ExpressionEngine& engine, std::string_view line,
                                     const std::vector<std::int32_t>& widths = {});

} // namespace tervane::input_parser
