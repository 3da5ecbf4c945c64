// Tables: input with its checks and echo, the three sources of a cell, text cells and the
// interpolation that never reads beyond the table.

#include "curve_fixture.hpp"

#include "input/prepass_collections.hpp"
#include "model/id_maps.hpp"
#include "core/run_phase.hpp"
#include "model/tables.hpp"

#include <gtest/gtest.h>

using namespace tervane;

namespace {

// Writes *TABLE commands as raw records and reads their cells back. The globals data_phase and
// table_source_switch decide where a cell comes from: phase 0 uses the records made by
// tables_setup, phase 1 with switch 0 the raw command data, and phase -1 with switch -1 the
// pre-pass arrays. A test must set them before it reads a cell.
class Table : public modeltest::CurveFixture {
  protected:
    // One *TABLE instance: rows of up to 16 values, cell texts by (row, column).
    void table(std::int32_t id, std::int32_t columns, const std::string& title,
               const std::vector<std::vector<double>>& rows,
               const std::vector<std::tuple<int, int, std::string>>& texts = {}) {
        std::vector<double> reals;
        std::string text = field(title, 160);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            std::vector<double> row = rows[r];
            // Every row takes 16 values whatever the column count, so row r, column c is value 16
            // (r - 1) + c of the table.
            row.resize(16, 0.0);
            reals.insert(reals.end(), row.begin(), row.end());
            // 16 labels of 20 characters per row; the label of column 2 starts at offset 20. Blank
            // labels leave the number in force.
            std::string labels(320, ' ');
            for (const auto& [tr, tc, t] : texts)
                if (tr == static_cast<int>(r) + 1) labels.replace(20 * (tc - 1), t.size(), t);
            text += labels;
        }
        // Ends the values. A table without rows has this mark as its first value, which is how its
        // row count becomes 0.
        reals.push_back(-1.0e20);
        text += "*";
        command(kTableKeyword, {id, columns, 0, -14378}, reals, text);
    }
};

TEST_F(Table, InputEchoesEveryTableAndServesCellsFromTheRecords) {
    // The first cell has both the number 0.0 and the label "rate"; the echo and the cell look-up
    // must prefer the label.
    table(7, 3, "Yield table", {{0.0, 100.0, 200.0}, {1.0, 10.0, 20.0}, {2.0, 30.0, 50.0}},
          {{1, 1, "rate"}});
    table(9, 0, "", {});
    echo_open();
    tables_setup();
    EXPECT_EQ(echo_text(),
              "[ TABLES ]\n"
              "\n"
              "  TABLE ID                    7\n"
              "  TITLE                       Yield table\n"
              "  Table data:                 rate                       0.1000000E+03       "
              "0.2000000E+03\n"
              "                                     0.1000000E+01       0.1000000E+02       "
              "0.2000000E+02\n"
              "                                     0.2000000E+01       0.3000000E+02       "
              "0.5000000E+02\n"
              "\n"
              "  TABLE ID                    9\n"
              "  TITLE                       -no title-\n"
              "\n");
    ASSERT_EQ(table_total, 2);
    data_phase = 0;
    EXPECT_EQ(table_value(7, 3, 2, nullptr), 30.0);
    EXPECT_EQ(table_value(7, 2, 3, nullptr), 20.0);
    // A text cell returns the marker and puts its 20 characters into codes, one per double and
    // padded with blanks. The calls for numeric cells pass no buffer.
    double codes[20] = {};
    EXPECT_EQ(table_value(7, 1, 1, codes), text_cell_marker);
    EXPECT_EQ(codes[0], 'r');
    EXPECT_EQ(codes[3], 'e');
    EXPECT_EQ(codes[4], ' ');
    // An unknown table, row 4 of 3, column 4 of 3 and row 0 all read as 0.0 without a stop. As 0.0
    // can also be a real value, table_cell_valid is what tells the two apart.
    for (const auto& [id, r, c] : {std::tuple{8, 1, 1}, {7, 4, 1}, {7, 1, 4}, {7, 0, 1}})
        EXPECT_EQ(table_value(id, r, c, nullptr), 0.0) << id << " " << r << " " << c;
    // 16 columns for a column count of 0, no rows when the data start with the separator.
    EXPECT_EQ(at(ip_table_idata, 102), 16);
    EXPECT_EQ(at(ip_table_idata, 103), 0);
    EXPECT_TRUE(table_cell_valid(7, 3, 3));
    EXPECT_FALSE(table_cell_valid(7, 0, 1));
    EXPECT_FALSE(table_cell_valid(7, 1, 4));
    EXPECT_FALSE(table_cell_valid(7, 4, 1));
    EXPECT_FALSE(table_cell_valid(8, 1, 1));
}

TEST_F(Table, CellsWhileTheCommandFilesAreReadComeFromTheRawDataOrThePrepass) {
    table(3, 2, "t", {{5.0, 6.0}, {7.0, 8.0}}, {{2, 2, "label"}});
    table(4, 1, "u", {{9.0}});
    // tables_setup has not run here, so the cells must come straight from the command data.
    data_phase = 1;
    table_source_switch = 0;
    // Table 4 lies behind table 3, so the search has to step over the whole of the first table to
    // find it.
    EXPECT_EQ(table_value(4, 1, 1, nullptr), 9.0);
    EXPECT_EQ(table_value(3, 2, 1, nullptr), 7.0);
    double codes[20] = {};
    EXPECT_EQ(table_value(3, 2, 2, codes), text_cell_marker);
    EXPECT_EQ(codes[0], 'l');
    EXPECT_EQ(table_value(3, 0, 1, nullptr), 0.0);

    // The pre-pass rows: id (with the include's offset), columns, rows before, last row.
    data_phase = -1;
    table_source_switch = -1;
    // Table 108 has two rows before it and its last row is 3, so it owns one row. Its row 1,
    // column 2 is value 16 * (2 + 1 - 1) + 2 = 34, and its row 2 would be row 4 of the array,
    // beyond the end.
    const std::int32_t prepass[] = {107, 3, 0, 2, 108, 2, 2, 3};
    db_resize(ip_table_idata, 0, 8);
    std::copy(prepass, prepass + 8, ptr(ip_table_idata));
    db_resize(ip_table_val, 0, 48);
    at(ip_table_val, 2) = 1.5;  // table 107, row 1, column 2
    at(ip_table_val, 17) = 2.5; // table 107, row 2, column 1
    at(ip_table_val, 34) = 3.5; // table 108, row 1, column 2
    prepass_table_count = 2;
    EXPECT_EQ(table_value(107, 1, 2, nullptr), 1.5);
    EXPECT_EQ(table_value(107, 2, 1, nullptr), 2.5);
    EXPECT_EQ(table_value(108, 1, 2, nullptr), 3.5);
    EXPECT_EQ(table_value(108, 2, 1, nullptr), 0.0); // beyond its last row
    // The stored IDs already include the offset, so the bare number 7 matches neither table.
    EXPECT_EQ(table_value(7, 1, 1, nullptr), 0.0);
    prepass_table_count = 0;

    // Through the evaluator.
    data_phase = 1;
    table_source_switch = 0;
    EXPECT_EQ(value("table(3,1,2)"), 6.0);
}

// Unlike the look-up in the finished records, which answers 0.0, the raw read stops the run when
// the column or the table does not exist.
TEST_F(Table, RawReadOfAMissingColumnOrTableStops) {
    table(3, 2, "t", {{5.0, 6.0}});
    data_phase = 1;
    table_source_switch = 0;
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            table_value(3, 1, 3, nullptr);
        },
        ::testing::ExitedWithCode(1), "non-existing data column \\(3\\)");
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            table_value(5, 1, 1, nullptr);
        },
        ::testing::ExitedWithCode(1), "Error: Invalid \\*TABLE ID +5");
}

TEST_F(Table, InputErrorsStopTheRun) {
    // One more than the 16 values that a row can hold.
    table(3, 17, "t", {{5.0, 6.0}});
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            tables_setup();
        },
        ::testing::ExitedWithCode(1), "Invalid number of data columns \\(17\\)");
}

TEST_F(Table, RepeatedIdStops) {
    table(3, 2, "t", {{5.0, 6.0}});
    // Only the ID is the same; the title differs, and that does not make it another table.
    table(3, 2, "u", {{5.0, 6.0}});
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            tables_setup();
        },
        ::testing::ExitedWithCode(1), "Multiply defined table ID \\(3\\)");
}

TEST_F(Table, InterpolatesBetweenTheAxesAndKeepsToTheEdges) {
    // Row axis 1, 2, 4 in column 1; column axis 10, 20 in row 1.
    table(1, 3, "", {{0.0, 10.0, 20.0}, {1.0, 1.0, 2.0}, {2.0, 3.0, 6.0}, {4.0, 5.0, 10.0}});
    // One data row, one data column.
    table(2, 2, "", {{0.0, 10.0}, {1.0, 7.0}});
    // Only the axis row.
    table(3, 3, "", {{0.0, 10.0, 20.0}});
    tables_setup();
    data_phase = 0;
    // For a = 1.5, b = 15 the rows at 1 and 2 give 2 in column 10 and 4 in column 20, and halfway
    // between them is 3. Mode 1 makes the row axis logarithmic: sqrt(8) is the middle of 2 and 4,
    // giving (3 + 5) / 2 = 4. Mode 2 does the same for the columns: sqrt(200) lies midway between
    // 10 and 20, giving (3 + 6) / 2 = 4.5. Table 2 has a single data cell, so even negative
    // arguments give 7. A table with only its axis row, or no table, gives 0.
    struct Case {
        int id;
        double a, b;
        int mode;
        double expected;
    } cases[] = {
        {1, 1.5, 10.0, 0, 2.0},
        {1, 1.5, 15.0, 0, 3.0},
        {1, 3.0, 20.0, 0, 8.0},
        {1, 0.0, 10.0, 0, 1.0},  // below the row axis: first data row
        {1, 9.0, 25.0, 0, 10.0}, // beyond both axes: last row and column
        {1, 2.0, 10.0, 1, 3.0},  // logarithmic row axis at a node
        {1, std::sqrt(8.0), 10.0, 1, 4.0},
        {1, 2.0, std::sqrt(200.0), 2, 4.5},
        {2, 5.0, 50.0, 0, 7.0},
        {2, -5.0, -50.0, 3, 7.0},
        {3, 1.0, 10.0, 0, 0.0},
        {4, 1.0, 10.0, 0, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(table_interp(c.id, c.a, c.b, c.mode), c.expected, 1e-12)
            << c.id << " " << c.a << " " << c.b << " " << c.mode;
    // The evaluator's function must give the same result as the direct call with these arguments.
    EXPECT_DOUBLE_EQ(value("table_fcn(1,1.5,15)"), 3.0);
}

} // namespace
