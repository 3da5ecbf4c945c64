#pragma once
// Normalisation of command lines before they are stored: plain fields in upper case and a
// fixed vocabulary of words (directions, entity kinds, named explosives and media, unit
// systems) replaced in place by their numeric codes, so that "X", "NS" or "TNT" read as
// integers. A replacement is written over its word and blank-padded to the word's length, so
// every other character keeps its column. Quoted text, bracket and parameter expressions and
// function references are protected columns and never change (the named-material step is the
// one exception: it searches the whole line).
//
//   "1, x, ns"        ->  "1, 1, 1 "
//   "TNT, 5"          ->  "-2 , 5"
//   "\"a title\""     ->  unchanged (a line that is one quoted text)

#include <array>
#include <cstdint>
#include <string>

namespace tervane {

using LineMask = std::array<std::int32_t, 160>; // per column: 1 protected, 0 free

// Finds the protected columns of a 160-character line (changed in place: a '#' comment outside
// quotes is blanked) and recognises a title line. title_flag is 1 when the line is exactly one
// quoted text; title then holds that text without its quotes (160 characters, brackets
// expanded once the reader has switched the expansion on).
void line_quoted_title(std::string& line, std::int32_t& title_flag, std::string& title,
                       LineMask& mask);

// Replaces the first occurrence of each named explosive or medium (USER, TNT, ..., WET) by its
// code, when it is not preceded by '%' and is followed by a comma, a blank or the line's end.
void explosive_names_to_codes(std::string& line);

// The whole treatment of a data line (or a '~' line no directive consumes), in place. With
// coded, the columns whose letters became the code of a word or letter are marked 1 there
// (all else 0), so that a reader can tell a "P" from a 6.
void data_line_normalise(std::string& line, LineMask* coded = nullptr);

// The treatment of a keyword line: plain fields in upper case, nothing protected.
void keyword_line_normalise(std::string& line);

} // namespace tervane
