#pragma once
// The tokeniser of the expression language: the analytic functions of *FUNCTION, inline
// expressions in square brackets, expression fields, table cells, part-set lists and logical
// node expressions all pass through expr_parse. It turns the characters of one expression into
// a flat token list in source order (a code, an integer and a real per token) and classifies
// the whole expression by the data it depends on. It builds no tree and applies no precedence:
// the compiler reduces the list into operation records (functions/function_table.hpp) and the
// evaluator resolves the codes at run time.
//
// Two side duties belong here because only the tokeniser sees the text: id literals written
// after certain names in an included file are shifted by the include's id offsets (by
// rewriting the text), and "module.function" references are recorded for the Python layer.
//
// Every error ends the run through the message routines (49 "Invalid expression" with a caret,
// 119 "Invalid input format", 132 "Unbalanced parentheses"); there is never a partial list.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tervane {

inline constexpr int kExprMaxTokens = 100; // token arrays hold this many entries
inline constexpr int kExprMaxText = 160;   // an expression lies within a field of this size
inline constexpr int kExprWindow = 40;     // characters the scan looks ahead
inline constexpr int kExprFlagWords = 10;  // ArgumentFlags

// Token codes (the stored OperandCode of a token slot; see function_table.hpp for the codes
// that only the compiler writes).
namespace tok {
inline constexpr std::int32_t empty = 0;
inline constexpr std::int32_t part = 6, part_set = 7, geometry = 9, node = 10, node_set = 11;
inline constexpr std::int32_t plus = 100, minus = 101, times = 102, divide = 103, power = 104;
inline constexpr std::int32_t range = 105, comma = 106, times_neg = 107, divide_neg = 108;
inline constexpr std::int32_t semicolon = 109;
inline constexpr std::int32_t and_ = 900, or_ = 901, eq = 902, gt = 903, lt = 904;
inline constexpr std::int32_t ne = 905, le = 906, ge = 907, eqeq = 908;
inline constexpr std::int32_t open = 1000, close = 1001;
inline constexpr std::int32_t python_first = 2000, python_last = 2999;
inline constexpr std::int32_t context_first = 3001, context_last = 3900;
inline constexpr std::int32_t builtin_first = 3901, builtin_last = 3999;
inline constexpr std::int32_t literal = 4000; // the value is in the token real
// 4000 + p: command-file parameter p as the tokeniser writes it (the compiler turns it into
// the element code 4000 + 20(p - 1) + e).
} // namespace tok

// ExpressionClass: 0 constant-like, 1 conditions, lists, entity references and time-like
// names, 2 model quantities addressed by an id, 3 quantities of the point of evaluation.
// ArgumentFlags (10 words, cleared by the caller): word 1 "epsp"/"epsc", word 2 "rate",
// word 3 "T"; the tokeniser writes no other word.

// Module state read by the tokeniser, kept by the command reader.
extern std::int32_t expr_blank_quotes; // 1 while *TABLE commands are read: quoted text blanked
extern std::array<std::int32_t, 6> repeat_cycle_counters; // cycles of the open ~repeat levels

// Module state the tokeniser writes and never clears.
extern std::int32_t impulse_intensity_switch; // set by "mine_dry"
extern std::int32_t element_damage_switch;    // set by "dmg_es" and "dmgp"
extern std::int32_t acceleration_max_switch;  // set by "amax"
// Python references: one 41-character record per "module.function" candidate is appended to
// the named array ip_script_python; this counts them (kept with the continuation database).
extern std::int32_t python_function_ref_count;

// Tokenises text positions first..last (1-based; last < first is an empty expression).
//
//   codes, ints, reals, bracket_flags: token arrays of kExprMaxTokens entries. codes and
//     bracket_flags are cleared here; ints (entity ids) and reals (literal values) are written
//     only for the tokens that carry them, so callers clear them beforehand.
//   count: number of tokens; expr_class: the ExpressionClass; arg_flags: ArgumentFlags.
//   text, text_length: the caller's field. Positions beyond text_length read as blanks.
//     The field is changed between first and last when rewrite is 1 (shifted ids) or when
//     expr_blank_quotes is 1 (quoted text blanked).
//   keep_class: 1 makes "fcn" and "crv" leave the class alone.
//   include_offsets: the five id offsets of the include the text came from (node, element,
//     part, material, geometry); only part and geometry are used. nullptr means none.
//   rewrite: 1 shifts the first number after a name that takes an id offset by that offset.
void expr_parse(std::int32_t first, std::int32_t last, std::int32_t* codes, std::int32_t* ints,
                double* reals, std::int32_t* bracket_flags, std::int32_t& count, char* text,
                std::int32_t text_length, std::int32_t& expr_class, std::int32_t* arg_flags,
                std::int32_t keep_class, const std::int32_t* include_offsets, std::int32_t rewrite);

// Rewrites the number at positions number_first..number_last of the working copy (positions
// from 1, copy[k - 1] is position k, already moved by earlier rewrites) as the nearest integer
// to number + offset, right-justified in a field wide enough for it. What stands behind the
// number moves right; shift grows by the move. False, with nothing changed, when a character
// other than a blank would be pushed past position last.
bool expr_rewrite_id(char* copy, std::int32_t last, std::int32_t number_first,
                     std::int32_t number_last, std::int32_t& shift, double number,
                     std::int32_t offset);

// The first name of the language with the given code ("" when none), for messages.
std::string_view expr_name_of(std::int32_t code);

// The token list of one expression, for callers that keep their own copy (logical node
// expressions, tests). Cleared by construction.
struct ExprTokens {
    std::array<std::int32_t, kExprMaxTokens> code{};
    std::array<std::int32_t, kExprMaxTokens> ival{};
    std::array<double, kExprMaxTokens> rval{};
    std::array<std::int32_t, kExprMaxTokens> bracket{};
    std::array<std::int32_t, kExprFlagWords> flags{};
    std::int32_t count = 0;
    std::int32_t expr_class = 0;
};

// expr_parse of a whole std::string (positions first..last of it) into tokens.
void expr_parse(std::int32_t first, std::int32_t last, std::string& text, ExprTokens& tokens,
                std::int32_t keep_class = 0, const std::int32_t* include_offsets = nullptr,
                std::int32_t rewrite = 0);

// The tokeniser's module state back to its start values: quotes kept, no ~repeat cycles, no
// switch set and no Python reference counted.
void expression_state_reset();

} // namespace tervane
