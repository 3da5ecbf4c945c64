#pragma once
// The FunctionTable: every compiled expression (the analytic functions of *FUNCTION, inline
// expressions of command lines, expressions inside curves and part-set definitions) lives in
// one slot, numbered in the index space of the curve table; slot 1 is the scratch slot of
// inline expressions. A slot holds the expression's token list and the operation records that
// the compiler produced for it; the evaluator runs the records over a working copy of the
// token values.
//
// Storage, named pool arrays, slot n (from 1):
//   ip_function_type    i   100 per slot   OperandCode of token slots 1..100
//   ip_function_rval    r   100 per slot   value of token slots (literal number; else 0)
//   ip_function_ival    i   100 per slot   integer of token slots (entity id; the negated
//                                           integer part of a literal with a folded sign)
//   ip_function_length  i     1 per slot   number of operation records
//   ip_function_oper    i  1000 per slot   up to 100 FunctionOp records of 10 words
// Token k of slot n is element 100(n-1)+k; word w of record r is element 1000(n-1)+10(r-1)+w.
//
// Stored OperandCode of a token slot:
//   0            empty
//   6 7 9 10 11  part, part set, geometry, node, node set (id in ival)
//   100..109     + - * / ^ .. , *- /- ;
//   200..618     intrinsic function or model quantity (functions/expression_parser.hpp)
//   900..908     && || = > < != <= >= ==
//   998, 999     bounds of an expanded vector or matrix parameter
//   1000, 1001   ( and ) (square brackets too)
//   2000..2999   user Python function, registry index code - 2000
//   3001..3900   context value code - 3000, read at each evaluation
//   3901..3999   built-in run-time quantity code - 3900, read at each evaluation
//   4000         literal, its value in rval
//   above 4000   element e (1..20) of command-file parameter p: 4000 + 20(p-1) + e

#include <cstdint>

namespace tervane {

inline constexpr int kFunctionTokens = 100; // token slots per function slot
inline constexpr int kFunctionOpWords = 10; // words per FunctionOp
inline constexpr int kFunctionMaxOps = 100; // records per function slot
inline constexpr int kFunctionOperWords = kFunctionMaxOps * kFunctionOpWords; // 1000

// Operation codes the compiler writes beyond the token codes.
namespace fop {
inline constexpr std::int32_t negate = 5;
inline constexpr std::int32_t add = 100, subtract = 101, multiply = 102, divide = 103;
inline constexpr std::int32_t power = 104, multiply_neg = 107, divide_neg = 108;
inline constexpr std::int32_t select = 500;     // x(i): element i of the named vector x
inline constexpr std::int32_t group_open = 998; // bounds of an expanded vector parameter
inline constexpr std::int32_t group_close = 999;
inline constexpr std::int32_t literal = 4000;
inline constexpr std::int32_t named_value = 4001; // compile-time working copy: an operand
} // namespace fop

// One operation record. Slots are token-slot numbers 1..100 of the same function. What the
// words hold depends on the record's family:
//
//   word  unary / function     binary range (+ - * / *- /-)  power          list function
//   1     operand slot         left operand, first slot      base slot      first argument
//   2     0                    destination, first slot       exponent slot  last argument
//   3     result slot          destination, last slot        base (result)  result (name slot)
//   4     operation code       operation code                104            operation code
//   5     transform word or 0  0                             0              transform word/0
//   6     0 / second operand   other operand, first slot     0              0
//   7     0                    other operand, last slot      0              0
//   8     0                    additive: values of the left  0              0
//   9     0                    additive: values of the right 0              0
//   10    0 / negate flag      0                             0              0
//
// A record whose word 1 is 0 ends the list. Word 5 is a word of the include transformation
// record active at compilation (word 1 for node functions 203..209, word 5 for 210..213 and
// 231..234, 235 and 262); the evaluator adds it to the operand first. Word 10 negates the
// result of vector and matrix intrinsics, "fuser", "hist", "hists" and Python calls.
struct FunctionOp {
    std::int32_t w1 = 0, w2 = 0, w3 = 0, w4 = 0, w5 = 0, w6 = 0, w7 = 0, w8 = 0, w9 = 0, w10 = 0;
};
static_assert(sizeof(FunctionOp) == kFunctionOpWords * sizeof(std::int32_t));

// Number of values of the result of the function last compiled or evaluated (1 scalar, 3 a
// vector, 9 a 3 by 3 matrix; 20 for a text parameter).
extern std::int32_t function_result_count;
// No result counted yet (the arrays themselves live in the pools).
void function_table_reset();

// Grows the five arrays so that they hold `slots` slots (creating them from nothing on the
// first call); never shrinks. Slots beyond the old count are empty.
void function_table_reserve(std::int32_t slots);
// Number of slots the arrays hold.
std::int32_t function_table_slots();

// Element k (1..100) of slot n.
std::int32_t& function_code(std::int32_t n, std::int32_t k);
double& function_value(std::int32_t n, std::int32_t k);
std::int32_t& function_int(std::int32_t n, std::int32_t k);
// Number of operation records of slot n.
std::int32_t& function_length(std::int32_t n);

// Record r (1..100) of slot n. A record number outside 1..100 stops the run (a function
// needing more records than a slot holds is refused, not written into the next slot).
FunctionOp function_op_get(std::int32_t n, std::int32_t r);
void function_op_set(std::int32_t n, std::int32_t r, const FunctionOp& op);

// Clears the 100 codes, values and integers of slot n (compilation starts with this).
void function_slot_clear(std::int32_t n);

// Operand code of element e of parameter p. False (code untouched) for e outside 1..20: the
// code of element 21 would be that of element 1 of the next parameter.
bool function_parm_code(std::int32_t p, std::int32_t e, std::int32_t& code);
// Parameter p and element e of an operand code above 4000.
void function_parm_decode(std::int32_t code, std::int32_t& p, std::int32_t& e);

// Record families of the intrinsic codes.
bool function_code_is_unary(std::int32_t code);    // (operand, 0, operand, code, word 5)
bool function_code_is_arg_list(std::int32_t code); // (first arg, last arg, name slot, code)

} // namespace tervane
