#pragma once
// The expression compiler: function_compile turns the text of one expression into a slot of
// the FunctionTable (functions/function_table.hpp). It has the text tokenised (expr_parse),
// rewrites the token list (signs folded into literals, parameter references turned into
// element codes, indexed parameters resolved, vector and matrix parameters expanded into
// groups), stores it in the slot and runs the code generator expr_codegen, which reduces a
// working copy of the list group by group, innermost brackets first, and writes the operation
// records that the evaluator (functions/function_eval.hpp) runs.
//
// Within a group the passes are: powers (left-associative), the sign that opens the group,
// element selection x(i), function application and the signs after "," and ";", powers
// again, then "*" "/" "*-" "/-", then "+" "-", each from the left; last, when the name in
// front of the group takes an argument list, the whole group becomes its arguments.
// An operand is a run of operand slots; a vector or matrix written in its own brackets (or
// an expanded vector parameter) is one operand, so "(1,2)*2" doubles both values while a
// "," at the level of the group separates operands.
//
// Every failure ends the run with the current command context: 49 " Invalid expression",
// 71 " Can not take the square root of a negative number", 186 " Invalid operation",
// 196 " Missing operator before left parenthesis", 197 " Missing operator after right
// parenthesis", 238 " Invalid vector length in cross product function", 239 " Invalid vector
// length in add or subtract operation", 258 " Undefined variable" (with the parameter name),
// 305 " No arguments are allowed when calling intrinsic function vmax_cfd"; "Invalid index"
// and "Error: matmul" go to the console only. Nothing is allocated.

#include <cstdint>
#include <string>

namespace tervane {

// Compiles text positions start..end (1-based) into `slot` (1 is the scratch slot of inline
// expressions); the function table grows to hold the slot when needed.
//   expr_class (out): the ExpressionClass; flags (out): the 10 ArgumentFlags words, cleared
//     on entry. When one of the first three is set and the class is 2 or more, the class
//     becomes 3 and the flags are cleared.
//   keep_class: 1 makes "fcn" and "crv" leave the class alone.
//   transform: the include whose id offsets apply (0: none): the tokeniser shifts ids with
//     them (rewrite 1 rewrites the text), and the node offset (node intrinsics) or the
//     geometry offset (contact, prescribed-motion and function references) goes into word 5
//     of the records, which the evaluator adds to the id.
// function_result_count afterwards holds the number of values of the result.
void function_compile(std::int32_t slot, char* text, std::int32_t text_length, std::int32_t start,
                      std::int32_t end, std::int32_t& expr_class, std::int32_t* flags,
                      std::int32_t keep_class, std::int32_t transform, std::int32_t rewrite);

// The same over a std::string (positions start..end of it); flags may be nullptr.
void function_compile(std::int32_t slot, std::string& text, std::int32_t start, std::int32_t end,
                      std::int32_t& expr_class, std::int32_t* flags = nullptr,
                      std::int32_t keep_class = 0, std::int32_t transform = 0,
                      std::int32_t rewrite = 0);

// Compiles a whole text into slot; returns the class.
std::int32_t function_compile(std::int32_t slot, const std::string& text);

} // namespace tervane
