/*
 * Checks the flat one-based layout behind the function table by writing through the slot and
 * record accessors and reading the named arrays directly. A slot owns 100 entries in the type,
 * real and integer arrays and 1000 words of operations, ten per record. The remaining tests cover
 * the number that packs a parameter and its element, the grouping of operation codes, and the stop
 * on a record past the end of a slot.
 */
#include "core/named_arrays.hpp"
#include "core/pool_fixture.hpp"
#include "functions/function_table.hpp"

#include <gtest/gtest.h>

using namespace tervane;

namespace {

class FunctionTable : public pooltest::PoolFixture {};

TEST_F(FunctionTable, SlotLayoutInTheNamedArrays) {
    function_table_reserve(2);
    EXPECT_EQ(function_table_slots(), 2);
    EXPECT_EQ(room(ip_function_type), 200);
    EXPECT_EQ(room(ip_function_oper), 2000);
    function_table_reserve(3); // grows, keeping what is there
    function_table_reserve(1); // never shrinks
    EXPECT_EQ(function_table_slots(), 3);

    // Entry e of slot s lies at 100*(s-1)+e, so entry 100 of slot 2 is index 200 and entry 1 of
    // slot 3 is the very next one, 201.
    function_code(2, 100) = 4000;
    function_value(2, 100) = 1.5;
    function_int(3, 1) = -7;
    function_length(2) = 100;
    EXPECT_EQ(at(ip_function_type, 200), 4000);
    EXPECT_EQ(at(ip_function_rval, 200), 1.5);
    EXPECT_EQ(at(ip_function_ival, 201), -7);
    EXPECT_EQ(at(ip_function_length, 2), 100);

    const FunctionOp op{3, 0, 3, 200, 17, 0, 0, 0, 0, 1};
    function_op_set(2, 100, op); // the last record of slot 2 ends at word 2000
    EXPECT_EQ(at(ip_function_oper, 1000 + 990 + 1), 3);
    EXPECT_EQ(at(ip_function_oper, 2000), 1);
    EXPECT_EQ(at(ip_function_oper, 2001), 0); // slot 3 untouched
    const FunctionOp back = function_op_get(2, 100);
    EXPECT_EQ(back.w4, 200);
    EXPECT_EQ(back.w5, 17);
    EXPECT_EQ(back.w10, 1);

    function_slot_clear(2);
    EXPECT_EQ(function_code(2, 100), 0);
    EXPECT_EQ(function_value(2, 100), 0.0);
    EXPECT_EQ(function_length(2), 100); // records and their count belong to the compiler
}

TEST_F(FunctionTable, ParameterElementCodes) {
    std::int32_t code = 0, p = 0, e = 0;
    ASSERT_TRUE(function_parm_code(2, 3, code));
    // Twenty codes per parameter: 4000 + 20*(2-1) + 3 = 4023.
    EXPECT_EQ(code, 4023);
    function_parm_decode(code, p, e);
    EXPECT_EQ(p, 2);
    EXPECT_EQ(e, 3);
    ASSERT_TRUE(function_parm_code(1, 20, code));
    function_parm_decode(code, p, e);
    EXPECT_EQ(p, 1);
    EXPECT_EQ(e, 20);
    // Element 21 would read as element 1 of the next parameter: refused.
    code = -1;
    EXPECT_FALSE(function_parm_code(1, 21, code));
    EXPECT_FALSE(function_parm_code(1, 0, code));
    // A refusal leaves the caller's code untouched.
    EXPECT_EQ(code, -1);
}

TEST_F(FunctionTable, RecordFamilies) {
    for (std::int32_t c : {200, 213, 219, 234, 252, 259, 273, 279})
        EXPECT_TRUE(function_code_is_unary(c)) << c;
    for (std::int32_t c : {214, 215, 220, 235, 280, 284, 500})
        EXPECT_FALSE(function_code_is_unary(c)) << c;
    for (std::int32_t c : {214, 215, 235, 262, 281, 282, 283})
        EXPECT_TRUE(function_code_is_arg_list(c)) << c;
    EXPECT_FALSE(function_code_is_arg_list(284));
}

TEST_F(FunctionTable, RecordBeyondTheSlotIsRefused) {
    // Slot 2 exists here, so record 101 of slot 1 would land in the first record of slot 2 instead
    // of outside the array.
    function_table_reserve(2);
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            function_op_set(1, 101, FunctionOp{});
        },
        ::testing::ExitedWithCode(1), "more than 100 operations");
}

} // namespace
