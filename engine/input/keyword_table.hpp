#pragma once
// The keyword table of the command reader: every command keyword has a fixed code, the
// KeywordId (1..244), which selects the command's field layout, the sub-arrays of the keyword
// arrays ip_ikey, ip_rkey, ip_ckey and ip_ipos that hold its instances, and the keyword slot of
// the message context. A command line (column 1 "*") is matched form by form, in ascending
// order of code:
//
//   whole word over w columns: columns 2 .. w+1 hold the word followed by blanks (w is 79, the
//                              keyword field, unless the form says otherwise);
//   prefix:                    the keyword field begins with the word.
//
// Comparison is case-sensitive; the pre-pass has upper-cased keyword lines already.
//
// Some keywords carry a sub-type word at a fixed column (MAT_JC, GEOMETRY_BOX, ...). Its value
// goes into a field of each instance, and the message context names the command by a family
// id built from code and sub-type (1002 MAT_JC, 4006 COORDINATE_SYSTEM, ...). The keyword
// names shown in messages come from the message catalogue (core/message_catalogue.hpp).

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tervane {

// Codes the reader treats by themselves.
namespace kw {
inline constexpr int node = 1;
inline constexpr int mat = 9;
inline constexpr int part = 10;
inline constexpr int time = 21;
inline constexpr int output = 36;
inline constexpr int coordinate_system = 38;
inline constexpr int geometry = 54;
inline constexpr int eos = 61;
inline constexpr int transform = 74;
inline constexpr int function = 76;
inline constexpr int prop_damage = 78;
inline constexpr int prop_thermal = 80;
inline constexpr int merge_failure = 83;
inline constexpr int component = 92;
inline constexpr int analysis_type = 94;
inline constexpr int include_binary = 108;
inline constexpr int initial_material_direction = 111;
inline constexpr int component_rebar = 117;
inline constexpr int particle = 133;
inline constexpr int transform_end = 142;
inline constexpr int table = 145;
inline constexpr int vaa = 175;
inline constexpr int cfd_gas = 200;
inline constexpr int cfd_state = 204;
} // namespace kw

inline constexpr int kKeywordCodeMax = 244;
// Sub-arrays 997..999 of the keyword arrays hold the command lists, never a keyword.
inline constexpr int kKeywordArraySlots = 1000;

struct KeywordForm {
    std::int16_t code;
    std::string_view word;
    std::int16_t width; // whole word compared over this many columns from column 2; 0: prefix
};

// Every form, in the order of trial (ascending code, the forms of a code as listed; the first
// form of a code is its name).
std::span<const KeywordForm> keyword_forms();

// The KeywordId of a command name (without "*"); 0 for no such name.
std::int32_t keyword_code_of(std::string_view name);

struct KeywordMatch {
    std::int32_t code = 0;     // 0: no form matched
    std::int32_t subtype = -1; // sub-type value; -1 for a keyword without one
    bool valid = false;        // false for no match and for a family without a valid sub-type
};

// Looks up the keyword of a command line (column 1 "*"); columns beyond the end of line count
// as blanks. A sub-type family without a matching sub-type word gives its code, valid false.
// PROP_THERMAL and ANALYSIS_TYPE give their fixed sub-types 1 and 0; FUNCTION and
// INCLUDE_BINARY take theirs from the reader (parameter scope, source unit system) and give -1.
KeywordMatch keyword_find(std::string_view line);

// The MaterialType (1..73) of a model word, compared as a whole word over 95 columns; 0 when
// the word names no model.
std::int32_t material_type_find(std::string_view word);

// The sub-type values keyword_find can give for code, in table order (repeats removed); empty
// for a keyword without a sub-type word. FUNCTION and INCLUDE_BINARY, whose sub-type the reader
// supplies, give none.
std::vector<std::int32_t> keyword_subtypes(std::int32_t code);

// True for the codes whose sub-type forms a family id (MAT, COMPONENT, GEOMETRY, ...).
bool keyword_has_family(std::int32_t code);

// The message keyword of a command: the family id for the sub-type families (1000 + t for MAT,
// 4001 + t for COORDINATE_SYSTEM, ...), else the code itself.
std::int32_t keyword_message_id(std::int32_t code, std::int32_t subtype);

// The name of a code as messages show it (empty for an unassigned code).
std::string_view keyword_name(std::int32_t code);

// Codes a continuation run accepts (SET_PART, TIME, GPU, OUTPUT, SPRINGBACK, TRANSFORM, the GPU
// settings and TRANSFORM_END).
bool keyword_continuation_allowed(std::int32_t code);

// Codes the input parser reads in place of this reader: NODE and the solid and shell ELEMENT_
// keywords.
bool keyword_parser_read(std::int32_t code);

// KeywordId of an element family of the input parser (1..9, 100); 0 for any other value.
std::int32_t keyword_of_parser_family(std::int32_t family);

} // namespace tervane
