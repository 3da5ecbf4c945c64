#pragma once
// Unit tags of command fields and unit words in command lines.
//
// A command file may write its values in a unit system other than the model's (conversion
// blocks of the reader). What quantity a real field holds, and so how it converts, is its unit
// tag: a UnitQuantity number per command family, command type and field, kept in eleven tables
// of the integer pool (ip_key_unit ... ip_dp_unit). The tag of field j of family code a is
// element (a - base - 1) * width + j of the family's table:
//
//   ip_key_unit    codes 1..999        base 0      width 100
//   ip_mat_unit    MAT_*  1001..1999   base 1000   width 200
//   ip_comp_unit   2001..2999, ip_geo_unit 3001.., ip_csys_unit 4001.., ip_idir_unit 5001..,
//   ip_dmg_unit    6001.., ip_dp_unit 7001.., ip_merge_unit 8001.., ip_eos_unit 9001..
//                                      base 2000..9000, width 100
//   ip_his_unit    history variable j of material type k: element (k - 1) * 100 + j
//
// Where a field itself names a unit system or a quantity, the command file may write it as a
// word (MMTONS, STRESS); the line replacements here turn such words into their numbers.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tervane {

// Writes the default tags into the ten tables given (every other element is left as it is;
// ip_idir_unit has no defaults). A table shorter than its defaults gets those that fit.
void unit_tag_defaults(std::span<std::int32_t> key, std::span<std::int32_t> mat,
                       std::span<std::int32_t> eos, std::span<std::int32_t> comp,
                       std::span<std::int32_t> geo, std::span<std::int32_t> csys,
                       std::span<std::int32_t> dmg, std::span<std::int32_t> his,
                       std::span<std::int32_t> merge, std::span<std::int32_t> dp);

// Gives the eleven tables their room in the integer pool (ip_key_unit 200000, ip_mat_unit
// 20000, ip_eos_unit 10000, ip_comp_unit 10000, ip_geo_unit 5000, ip_csys_unit 1000,
// ip_idir_unit 1000, ip_dmg_unit 10000, ip_his_unit 10000, ip_merge_unit 10000, ip_dp_unit
// 1000) and fills them with unit_tag_defaults. Run once by the input pre-pass.
void unit_tag_tables_create();

// Converts value, written in system from, into the model's system when field (from 1) of
// family code has a tag. Codes and fields outside the tables (fields above the row width, codes
// below 1, the family bases themselves, rows beyond the allocated room, codes of 10000 and
// more) have no tag: the value is left as it is.
void key_unit_factor(std::int32_t code, std::int32_t field, std::int32_t from, double& value);

// The tag of a field as key_unit_factor reads it (0 when there is none).
std::int32_t key_unit_tag(std::int32_t code, std::int32_t field);

// The quantity number of a word that begins with a quantity keyword (the first 10 characters,
// letters capitalised; the longest keyword wins: MOMENTUM 42, not MOMENT 30); 0 for none.
std::int32_t quantity_id(std::string_view word);

// Replaces, at each column 1..80 that mask leaves free (mask value not 1), a unit-system name
// or quantity keyword that stands there as a whole word by a blank and its number, padded with
// blanks to the word's length, so every column keeps its place ("MMTONS" -> " 2    "). Names
// are matched case-sensitively; a word inside a longer word (POSITION) is left alone, and so is
// a word that reaches into a protected column. Columns beyond the mask count as free.
void unit_names_to_numbers_80(std::span<char> line, std::span<const std::int32_t> mask);

// The replacement of a generated command line: the plain fields are capitalised first; a line
// holding '#', '"', '*' or '=' is left unchanged. Otherwise each whole-word system name or
// quantity keyword becomes its number (the names SI, MMTONS, CMGUS, IPS, MMKGMS and CMGS only
// when followed by a blank, which the number takes the place of), so the text moves left; the
// columns freed at the end become blanks.
void unit_names_to_numbers(std::span<char> line);

// Replaces every occurrence of token (zero-terminated) in the first length characters of
// buffer by the decimal text of number, writing the result back from the start of the buffer.
// A result longer than the buffer is cut at its end; the columns a shorter result frees keep
// what they held. An empty token changes nothing.
void replace_token_with_int_(const char* token, std::int32_t number, char* buffer,
                             std::int32_t length);

// Replaces every occurrence of token in s, resuming the search after each inserted text (so an
// inserted text is never searched again). An empty token changes nothing.
void replace_all(std::string& s, std::string_view token, std::string_view replacement);

} // namespace tervane
