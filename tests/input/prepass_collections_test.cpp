/*
 * Feeds table lines, script names and Python code to the collectors of the prepass and checks what
 * they store. Tables go in line by line with a mode the caller keeps between calls, and the
 * results are read back from two shared arrays, one of headers and one of rows. Python code is
 * pulled through a peek and a read callback, so the collector can stop in front of a keyword line
 * without taking it. The last test drives two of the limits until the run stops.
 */
#include "functions/function_fixture.hpp"

#include "core/named_arrays.hpp"
#include "core/text.hpp"
#include "input/prepass_collections.hpp"
#include "input/python_code.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

using namespace tervane;

namespace {

// Table and row numbers in the tests are absolute and count from 1, so each test relies on
// prepass_collections_start in SetUp.
class PrepassCollections : public modeltest::FunctionFixture {
  protected:
    void SetUp() override {
        FunctionFixture::SetUp();
        prepass_collections_start();
    }
    // Four integers per table, counted from 1: table 2 is at 5 to 8. They are the id, the second
    // header value, the number of rows stored before the table and the number of its last row.
    static std::vector<std::int32_t> table(std::int32_t t) {
        return {at(ip_table_idata, 4LL * t - 3), at(ip_table_idata, 4LL * t - 2),
                at(ip_table_idata, 4LL * t - 1), at(ip_table_idata, 4LL * t)};
    }
    // Rows of all tables follow each other, 16 values apiece: row 2, column 3 is value 19.
    static double cell(std::int32_t row, std::int32_t column) {
        return at(ip_table_val, 16LL * (row - 1) + column);
    }
};

TEST_F(PrepassCollections, TablesOfHeadersAndRows) {
    define("w", {2.0});
    std::int32_t mode = 1;
    // The title and the comment must not count as header or row. With w = 2 the bracketed
    // expression gives 4.
    for (const char* line : {"\"a title\"", "7, 3", "1.0, \"x\", [%w*2]", "# comment", "4, 5, 6"})
        table_line_collect(line, mode, 0, 1, 1);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(table(1), (std::vector<std::int32_t>{7, 3, 0, 2}));
    EXPECT_EQ(cell(1, 1), 1.0);
    EXPECT_EQ(cell(1, 2), 0.0); // the quoted label reads 0
    EXPECT_EQ(cell(1, 3), 4.0);
    EXPECT_EQ(cell(2, 3), 6.0);
    EXPECT_EQ(cell(2, 4), 0.0);

    // A table of a file included with geometry id offset 100.
    mode = 1;
    // Mode 1 makes the next data line a header. The offset is added to the id, 7 + 100 = 107, and
    // the one row of this table is row 3 overall, so its range reads 2, 3.
    table_line_collect("7, 2", mode, 100, 2, 1);
    table_line_collect("1, 2", mode, 100, 2, 2);
    EXPECT_EQ(table(2), (std::vector<std::int32_t>{107, 2, 2, 3}));
    EXPECT_EQ(prepass_table_count, 2);
    EXPECT_EQ(prepass_row_count, 3);
}

TEST_F(PrepassCollections, ScriptNamesAndPythonCode) {
    // The reader's part alone: the Python layer takes nothing here.
    py_register_module_install([](const char*) {});
    const std::string name = script_name("sub/", "  tools.py   ", 1, 3);
    EXPECT_EQ(name.size(), 320u);
    // The name has a fixed size of 320 with a zero byte after the text; c_str() cuts it there for
    // the comparison.
    EXPECT_EQ(std::string(name.c_str()), "sub/tools.py");
    script_register(name);
    script_register(name);
    EXPECT_EQ(prepass_script_count, 2);
    // Each registration counts as a script, but the same name makes only one module.
    EXPECT_EQ(py_module_count(), 1);
    EXPECT_EQ(py_module_name(0), "sub/tools.py");

    // Five code lines (one comment passed over) up to the next keyword line.
    std::deque<std::string> file = {"def f(x):", "    # a note", "#skipped", "    return 2*x   ",
                                    "",          "y = 1",        "z = 2",    "*END"};
    auto peek = [&](std::string& l) {
        if (file.empty()) return false;
        l = file.front();
        return true;
    };
    auto read = [&](std::string& l) {
        if (file.empty()) return false;
        l = file.front();
        file.pop_front();
        return true;
    };
    python_code_collect(name, peek, read);
    ASSERT_EQ(py_code_block_count(), 1);
    EXPECT_EQ(py_code_block_text(0), "def f(x):\n    # a note\n    return 2*x\n\ny = 1\nz = 2\n");
    EXPECT_EQ(file.front(), "*END");

    // A block right before a keyword line has no code; a name registered again is ignored.
    python_code_collect("other", peek, read);
    python_code_collect(
        name,
        [](std::string& l) {
            l = "x = 1";
            return true;
        },
        [](std::string&) { return false; });
    EXPECT_EQ(py_code_block_count(), 2);
    EXPECT_EQ(py_code_block_text(1), "");
    EXPECT_EQ(py_code_block_text(0).substr(0, 9), "def f(x):");
}

using PrepassCollectionsDeath = PrepassCollections;

TEST_F(PrepassCollectionsDeath, LimitsStopTheRun) {
    // 60 lines of 999 characters make 59940, well past the limit of 50000. The code runs in a
    // child process, so the collectors of this process stay as they are.
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            std::string code;
            const std::string line(999, 'x');
            for (int k = 0; k < 60; ++k)
                python_code_add_line(code, line, "big");
        },
        ::testing::ExitedWithCode(1), "Python code of big longer than 50000 characters");
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            std::int32_t mode = 1;
            for (int t = 0; t <= 250; ++t) {
                mode = 1;
                table_line_collect("1, 1", mode, 0, 0, 0);
            }
        },
        ::testing::ExitedWithCode(1), "more than 250 tables");
}

} // namespace
