#pragma once
// Upper-casing of the plain fields of a command line. Command words and letter codes may be
// typed in either case, while expressions, parameter names and function references keep theirs.

#include <cstdint>
#include <span>

namespace tervane {

// Cuts line at every comma into fields (the last one ends with the line) and turns the letters
// a..z of every plain field into capitals, except in columns whose mask value is not 0 (mask
// entries beyond its end count as 0). A field is an expression, and keeps its case, when it
// holds '(', '[' or '%' anywhere, or, from column 2 of the line on, '*', '/', or a '+' or '-'
// that does not follow an 'e' or 'E' (so 1.5e-3 stays plain). Only the line is written.
void plain_fields_to_upper(std::span<char> line, std::span<const std::int32_t> mask);

} // namespace tervane
