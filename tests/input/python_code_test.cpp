/*
 * Checks a process-wide registry of Python texts by name: adding, lookup, packing into one flat
 * buffer with offsets, and loading back. The later part sends code, module names and function
 * names through the database arrays, then rebuilds the registries from those arrays alone. State
 * outlives a single call, so the tests reset between stages, and a load or unpack is judged by
 * what it registers afterwards.
 */
#include "input/python_code.hpp"

#include "core/named_arrays.hpp"
#include "core/pool_fixture.hpp"
#include "functions/python_functions.hpp"
#include "input/prepass_collections.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace tervane;

TEST(PythonCodeRegistry, FirstRegistrationWinsAndEmptyCodeDoesNotCount) {
    py_code_add_("a.py", "X");
    py_code_add_("a.py", "Y");
    std::int32_t count = -1, size = 0;
    py_code_size_(count, size);
    EXPECT_EQ(count, 1);
    // An entry takes a 256-byte name field, the text and its NUL: 256 + 1 + 1 = 258 for "X".
    EXPECT_EQ(size, 257 + 1);
    EXPECT_EQ(findPythonCode("a.py"), "X");
    EXPECT_EQ(findPythonCode("A.py"), ""); // case matters

    py_code_reset();
    py_code_add_("a.py", "");
    // An empty first text does not block this add, so both entries are stored, yet the lookup
    // below still returns the first, empty one.
    py_code_add_("a.py", "Y");
    py_code_size_(count, size = 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(size, 257 + 258);
    EXPECT_EQ(findPythonCode("a.py"), "");

    py_code_reset();
    size = 7;
    // With nothing registered, count is overwritten but size keeps its incoming 7, so a caller
    // must zero size beforehand.
    py_code_size_(count, size);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(size, 7);
    EXPECT_TRUE(py_code_load_(nullptr, 0, nullptr, 0));
    EXPECT_EQ(py_code_block_count(), 0);
}

TEST(PythonCodeRegistry, PacksAndUnpacksInTheDatabaseLayout) {
    py_code_add_("m1.py", "x=1");
    py_code_add_("m2.py", "y=22");
    std::int32_t count = 0, size = 0;
    py_code_size_(count, size);
    ASSERT_EQ(size, 521);
    std::vector<char> buffer(static_cast<std::size_t>(size), '\0');
    std::int32_t positions[2] = {-1, -1};
    py_code_store_(buffer.data(), positions);
    EXPECT_EQ(positions[0], 0);
    // The first entry fills 256 + 3 + 1 = 260 bytes, so the second starts there and its text lies
    // at 260 + 256 = 516.
    EXPECT_EQ(positions[1], 260);
    EXPECT_STREQ(buffer.data() + 256, "x=1");
    EXPECT_STREQ(buffer.data() + 260, "m2.py");
    EXPECT_STREQ(buffer.data() + 516, "y=22");

    py_code_reset();
    ASSERT_TRUE(py_code_load_(buffer.data(), size, positions, 2));
    EXPECT_EQ(py_code_block_count(), 2);
    EXPECT_EQ(findPythonCode("m2.py"), "y=22");

    // A buffer that does not hold what the offsets say registers nothing.
    py_code_reset();
    // The entry at 0 is valid, but 400 + 256 runs past the 521 bytes; the final count of 0 shows
    // that the valid one is not kept either.
    const std::int32_t outside[2] = {0, 400};
    EXPECT_FALSE(py_code_load_(buffer.data(), size, outside, 2));
    const std::int32_t negative[1] = {-5};
    EXPECT_FALSE(py_code_load_(buffer.data(), size, negative, 1));
    std::vector<char> unterminated(buffer.begin(), buffer.begin() + 259); // "x=1" without NUL
    EXPECT_FALSE(py_code_load_(unterminated.data(), 259, positions, 1));
    EXPECT_EQ(py_code_block_count(), 0);
}

TEST(PythonCodeRegistryDeathTest, NamesThatDoNotFitTheNameFieldAreRefused) {
    const std::string name(256, 'n');
    // The exit happens in a child process, so the registry here stays empty and the 255-character
    // name below counts as 1.
    EXPECT_EXIT(py_code_add_(name.c_str(), "x = 1"), ::testing::ExitedWithCode(1),
                "Python code name n+ has 256 bytes; at most 255 fit");
    py_code_add_(std::string(255, 'n').c_str(), "x = 1");
    EXPECT_EQ(py_code_block_count(), 1);
    std::string field = std::string(256, 'n') + '\0';
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            python_code_name_check(field, 0, 0);
        },
        ::testing::ExitedWithCode(1),
        "Error: \\*SCRIPT_PYTHON_CODE name longer than 255 characters");
}

class PythonRegistryArrays : public pooltest::PoolFixture {};

TEST_F(PythonRegistryArrays, TheDatabaseArraysCarryCodeModulesAndFunctionsInOrder) {
    std::vector<std::string> registered;
    py_register_module_install([](const char*) {});
    py_code_add_("lib.py", "def f(x):\n    return x\n");
    py_register_module_("lib.py");
    py_register_module_("tools/other.py");
    std::int32_t id = 0, failure = 0;
    py_find_function_("lib.f", id, failure);
    py_find_function_("other.g", id, failure);
    python_registry_pack();
    const auto counts = python_registry_counts();
    EXPECT_EQ(counts, (std::array<std::int32_t, 3>{1, 2, 2}));
    // Module names take 320 bytes each and function names 41, functions following modules: 640 +
    // 82 = 722.
    EXPECT_EQ(used_length(ip_script_python), 2 * 320 + 2 * 41);
    EXPECT_STREQ(ptr(ip_script_python) + 320, "tools/other.py");
    EXPECT_STREQ(ptr(ip_script_python) + 640 + 41, "other.g");
    // A name the parser meets later follows them.
    const char later[41] = "lib.h";
    db_append(ip_script_python, 0, later, 41);
    EXPECT_EQ(python_registry_counts()[2], 3);

    // What a continued run registers from the arrays alone.
    py_code_reset();
    py_functions_reset();
    static std::vector<std::string>* modules = nullptr;
    // A lambda without captures cannot reach the local vector, but it can use a static pointer to
    // it.
    modules = &registered;
    py_register_module_install([](const char* n) { modules->push_back(n); });
    std::string reason;
    ASSERT_TRUE(python_registry_unpack({1, 2, 3}, reason)) << reason;
    EXPECT_EQ(registered, (std::vector<std::string>{"lib.py", "tools/other.py"}));
    EXPECT_EQ(findPythonCode("lib.py"), "def f(x):\n    return x\n");
    EXPECT_EQ(py_function_count(), 3);
    EXPECT_EQ(py_function_name(1), "other.g");
    EXPECT_EQ(py_function_name(2), "lib.h");

    // Counts that the arrays cannot hold are refused before anything is registered.
    py_code_reset();
    // Emptied so that the check at the end sees only what the refused calls might have registered.
    registered.clear();
    for (const std::array<std::int32_t, 3>& bad :
         {std::array<std::int32_t, 3>{2, 2, 3}, {1, 3, 3}, {1, 2, 4}, {-1, 0, 0}}) {
        EXPECT_FALSE(python_registry_unpack(bad, reason));
        EXPECT_EQ(reason, "its Python code registry is damaged");
    }
    EXPECT_TRUE(registered.empty());
    EXPECT_EQ(py_code_block_count(), 0);
}
