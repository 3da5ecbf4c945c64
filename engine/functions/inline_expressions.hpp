#pragma once
// Inline expressions of command lines. Before the command reader splits a line into fields,
// the expressions in square brackets of the 160-character line are evaluated and replaced by
// their values, the parameter references of an 80-character field ("%thick") by the
// parameter values, and empty comma-separated fields filled with 0:
//
//   "1,[%a+1],3" with a = 4   becomes   "1, 5 ,3"
//
// Each expression is compiled into FunctionTable slot 1 and evaluated at once. A bracket is
// evaluated only when it holds "%", "(", ")", "+" or one of the words r1 .. r9; "[2.5]" or a
// list "[1,2]" stays as it is. Nested brackets are merged into the outer expression. A value
// is written as an integer when it is one (relative tolerance 1e-8, 1e-7 for parameter
// fields), otherwise as a real of 20 characters (1p,e20.13); a string result is written as
// its text.

#include <cstdint>
#include <string>

namespace tervane {

// 1 while the reader expands inline expressions; 0 (the start value) makes the three
// expansion routines below do nothing.
extern std::int32_t inline_expansion_switch;
// Expansion off again.
void inline_expressions_reset();

// Replaces the bracketed expressions of the line (160 characters, blank-padded, in place).
void line_expand_brackets(std::string& line);

// Replaces the parameter references of the first `length` characters of an 80-character
// field (in place).
void line_expand_params(std::string& field, std::int32_t length);

// Writes a 0 before each "," whose previous non-blank character is also a "," (or which is
// the first non-blank character) within the first `length` characters; the text keeps its
// length, what is pushed past the end is lost.
void line_fill_empty_fields(std::string& text, std::int32_t length);

// Removes every blank of the 160-character line from `position` (from 1) to its end, moving
// the rest left and padding with blanks; a position beyond 160 leaves the line as it is.
void line_strip_blanks(std::string& line, std::int32_t position);

} // namespace tervane
