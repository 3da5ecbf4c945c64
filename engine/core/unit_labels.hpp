#pragma once
// Header lines of the text result files: the unit-system line, the column headers made of a
// caller's label and a unit label such as "{Pressure [MPa]}", the unit label of every column
// quantity and the plain unit text of every UnitQuantity in the current unit system. Nothing
// here converts values.

#include <cstdint>
#include <string>
#include <string_view>

namespace tervane {

// ColumnQuantity: the quantity code of a result-file column. Codes 1 to 10 and 12 are the
// UnitQuantity of the same number; 13 is a rotation, 16 a momentum, 48 a curvature, 100 a time
// always in seconds. 0: a column without unit.

// The 80-character unit label of a column code in the current system: "{Stress [MPa]}", or
// "{Stress}" while no system is set; blanks for a code without a label.
std::string unit_label(std::int32_t code);

// The 20-character unit text of a UnitQuantity in the current system ("MPa"); "-unknown-" for
// most quantities while no system is set, "-" for quantities without a unit.
std::string unit_text(std::int32_t quantity);

// Writes one header line to unit: the label up to its first '*' (searched in the first 120
// characters; without one, 119 characters are used), a blank and the first 40 characters of
// unit_label(code), trailing blanks removed. A line left empty is not written.
void write_column_header(int unit, std::string_view label, std::int32_t code);
// The same for labels of at most 59 characters ('*' searched in the first 60).
void write_column_header_short(int unit, std::string_view label, std::int32_t code);

// Writes "# UNIT SYSTEM: " and the current system's length, mass, time and temperature names
// joined by '/' ("# UNIT SYSTEM: mm/ton/s/K"), or "# UNIT SYSTEM: undefined", then a line "#".
void write_unit_system_line(int unit);

// Appends the first length characters (at most 1000) of text to the echo file as they are and
// flushes it; the caller's text carries its own line feed. Nothing while the echo is off or
// muted, or for a length of 0 or less. The entry for modules outside the solver core.
void echo_text_(const char* text, std::int32_t length);

} // namespace tervane
