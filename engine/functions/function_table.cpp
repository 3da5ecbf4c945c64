/*
 * Maps slot and item numbers, both counted from 1, onto five flat pool arrays that grow together.
 * The token accessors hand out references straight into those arrays, while operation records are
 * copied in and out as ten consecutive words. Slot n must have been reserved before it is touched,
 * since the accessors do not compare n with the slot count. The parameter and family helpers work
 * on code numbers alone.
 */
#include "functions/function_table.hpp"

#include "core/run_state.hpp"
#include "core/named_arrays.hpp"

#include <iostream>

namespace tervane {

std::int32_t function_result_count = 0;

namespace {

std::int64_t token_index(std::int32_t n, std::int32_t k) {
    return static_cast<std::int64_t>(kFunctionTokens) * (n - 1) + k;
}

// Gives a zero-based offset, unlike token_index, because the callers add it to a raw pointer: slot
// 2, record 3 starts at 1000 + 20 = 1020.
std::int64_t op_index(std::int32_t n, std::int32_t r) {
    if (r < 1 || r > kFunctionMaxOps) {
        std::cout << "Error: Function " << n << " needs more than " << kFunctionMaxOps
                  << " operations" << std::endl;
        program_exit_(1);
    }
    return static_cast<std::int64_t>(kFunctionOperWords) * (n - 1) +
           static_cast<std::int64_t>(kFunctionOpWords) * (r - 1);
}

} // namespace

void function_table_reserve(std::int32_t slots) {
    const std::int32_t have = function_table_slots();
    if (slots <= have) return;
    // The growth, not the new total, is what gets passed on, times each array's width per slot.
    // All five must grow here together, because function_table_slots judges them by the length
    // array alone.
    const std::int64_t more = slots - have;
    db_resize(ip_function_type, 0, more * kFunctionTokens);
    db_resize(ip_function_rval, 0, more * kFunctionTokens);
    db_resize(ip_function_ival, 0, more * kFunctionTokens);
    db_resize(ip_function_length, 0, more);
    db_resize(ip_function_oper, 0, more * kFunctionOperWords);
}

std::int32_t function_table_slots() {
    return static_cast<std::int32_t>(room(ip_function_length));
}

std::int32_t& function_code(std::int32_t n, std::int32_t k) {
    return at(ip_function_type, token_index(n, k));
}
double& function_value(std::int32_t n, std::int32_t k) {
    return at(ip_function_rval, token_index(n, k));
}
std::int32_t& function_int(std::int32_t n, std::int32_t k) {
    return at(ip_function_ival, token_index(n, k));
}
std::int32_t& function_length(std::int32_t n) {
    return at(ip_function_length, n);
}

FunctionOp function_op_get(std::int32_t n, std::int32_t r) {
    const std::int64_t b = op_index(n, r);
    const std::int32_t* w = ptr(ip_function_oper) + b;
    return FunctionOp{w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9]};
}

void function_op_set(std::int32_t n, std::int32_t r, const FunctionOp& op) {
    const std::int64_t b = op_index(n, r);
    std::int32_t* w = ptr(ip_function_oper) + b;
    const std::int32_t words[kFunctionOpWords] = {op.w1, op.w2, op.w3, op.w4, op.w5,
                                                  op.w6, op.w7, op.w8, op.w9, op.w10};
    for (int k = 0; k < kFunctionOpWords; ++k)
        w[k] = words[k];
}

// The operation count and the records of the slot are left as they were.
void function_slot_clear(std::int32_t n) {
    for (std::int32_t k = 1; k <= kFunctionTokens; ++k) {
        function_code(n, k) = 0;
        function_value(n, k) = 0.0;
        function_int(n, k) = 0;
    }
}

bool function_parm_code(std::int32_t p, std::int32_t e, std::int32_t& code) {
    if (p < 1 || e < 1 || e > 20) return false;
    code = fop::literal + 20 * (p - 1) + e;
    return true;
}

void function_parm_decode(std::int32_t code, std::int32_t& p, std::int32_t& e) {
    // Counting from 4001 keeps element 20 with its own parameter: 4020 gives 19 / 20 + 1 = 1 and
    // then element 20, where counting from 4000 would give parameter 2.
    p = (code - fop::named_value) / 20 + 1;
    e = code - fop::literal - 20 * (p - 1);
}

bool function_code_is_unary(std::int32_t code) {
    return (code >= 200 && code <= 213) || (code >= 216 && code <= 219) ||
           (code >= 231 && code <= 234) || code == 252 || (code >= 257 && code <= 259) ||
           (code >= 273 && code <= 279);
}

bool function_code_is_arg_list(std::int32_t code) {
    return code == 214 || code == 215 || code == 235 || code == 262 || (code >= 281 && code <= 283);
}

void function_table_reset() {
    function_result_count = 0;
}

} // namespace tervane
