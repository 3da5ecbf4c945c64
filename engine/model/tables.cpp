/*
 * Turns the *TABLE command data into indexed records and serves cells and interpolated values from
 * them. Setup sizes the records, lets a first pass lay out every table, sizes the value and text
 * arrays from the resulting total, and lets a second pass fill them. Cell reads pick their source
 * by run phase, because the same arrays hold pre-pass rows before setup and built tables after it.
 * Interpolation and the validity test work on the built records alone.
 */
#include "model/tables.hpp"

#include "core/run_state.hpp"
#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/text.hpp"
#include "input/prepass.hpp"
#include "input/prepass_collections.hpp"
#include "model/curve_input.hpp"
#include "functions/function_eval.hpp"
#include "model/id_maps.hpp"
#include "model/parts.hpp"
#include "core/run_phase.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>

namespace tervane {

std::int32_t table_source_switch = -1;

namespace {

constexpr std::int32_t kTableInts = 4;
constexpr std::int32_t kRowReals = kTableMaxColumns;
constexpr std::int32_t kRowText = kTableMaxColumns * kTableCellText;
constexpr std::int32_t kTitle = 160;
constexpr std::int32_t kPrepassInts = 4;

// Rounds by the current rounding mode, by default ties to even, so 2.5 gives 2. NaN gives 0, and
// the clamp comes before the cast because converting an out-of-range double to an integer is
// undefined.
std::int32_t nint(double x) {
    if (!(x == x)) return 0;
    return static_cast<std::int32_t>(std::clamp(std::nearbyint(x), -2147483648.0, 2147483647.0));
}

// Both indices start at 1: word 3 of table 2 is position 100 * 1 + 3 = 103.
std::int32_t& word(std::int32_t t, std::int32_t w) {
    return at(ip_table_idata, std::int64_t{kTableRecordWords} * (t - 1) + w);
}

// Writes the character codes of a 20-character text; the marker to return.
double text_codes(std::string_view cell, double* text) {
    if (text != nullptr)
        for (std::int32_t i = 0; i < kTableCellText; ++i)
            text[i] = i < static_cast<std::int32_t>(cell.size())
                          ? static_cast<double>(static_cast<unsigned char>(cell[i]))
                          : 32.0;
    return text_cell_marker;
}

// An empty view counts as blank, a NUL character does not. This test decides whether a cell is a
// number or a text, so text wins wherever both are present.
bool blank(std::string_view s) {
    return s.find_first_not_of(' ') == std::string_view::npos &&
           s.find('\0') == std::string_view::npos;
}

// Walks the *TABLE command data table by table.
struct RawTable {
    std::int32_t id = 0, columns = 0, include = 0, rows = 0;
    std::int64_t first_real = 0; // index in the reals of row 1
    std::int64_t first_text = 0; // index in the text of the title
};

// A forward-only cursor: the start of a table is known only after the rows of the tables before it
// were counted. Each lookup or pass therefore builds a new object and begins at table 1.
class RawTables {
  public:
    RawTables() : d_(keyword_data(kTableKeyword)) {}
    std::int32_t count() const { return d_.count; }
    // Table k (from 1), read in order: call with k = 1, 2, ...
    RawTable next() {
        RawTable t;
        const std::int64_t i = std::int64_t{kTableInts} * k_;
        if (i + 2 < d_.int_count) {
            t.id = d_.ints[i];
            t.columns = d_.ints[i + 1] == 0 ? kTableMaxColumns : d_.ints[i + 1];
            t.include = d_.ints[i + 2];
        }
        ++k_;
        t.first_real = real_;
        if (real_ < d_.real_count && d_.reals[real_] != kListEndReal) {
            // Only the first value of each 16-value row is compared with the end mark, so the mark
            // ends a table at a row boundary. A table whose first value is the mark has no rows.
            while (real_ < d_.real_count && d_.reals[real_] != kListEndReal) {
                ++t.rows;
                real_ += kRowReals;
            }
        }
        real_ = std::min(real_ + 1, d_.real_count); // past the separator
        t.first_text = text_;
        // The text length follows from the row count just found in the reals. With 3 rows the
        // reals advance by 48 + 1 and the text by 160 + 960, plus 1 for the star.
        text_ += kTitle + std::int64_t{kRowText} * t.rows;
        if (text_ < d_.text_count && d_.text[text_] == '*') ++text_;
        return t;
    }
    double real(std::int64_t i) const { return i < d_.real_count ? d_.reals[i] : 0.0; }
    std::string_view text(std::int64_t i, std::int64_t n) const {
        if (i >= d_.text_count) return {};
        return std::string_view(d_.text + i,
                                static_cast<std::size_t>(std::min(n, d_.text_count - i)));
    }

  private:
    KeywordData d_;
    std::int32_t k_ = 0;
    std::int64_t real_ = 0, text_ = 0;
};

double prepass_value(std::int32_t id, std::int32_t row, std::int32_t column) {
    const std::int64_t tables =
        std::min<std::int64_t>(prepass_table_count, room(ip_table_idata) / kPrepassInts);
    // The stored ids already carry the offset, so it is added to the requested id before
    // comparing.
    const std::int32_t offset = prepass_current_offsets()[4];
    for (std::int64_t t = 0; t < tables; ++t) {
        const std::int32_t* w = ptr(ip_table_idata) + kPrepassInts * t;
        if (w[0] != id + offset) continue;
        // Rows of all tables lie in one sequence. With 5 rows before the table and last row 8 it
        // has 3 rows, and its cell (2, 4) is value 16 * (5 + 2 - 1) + 4 = 100. The column is
        // checked against the fixed width of 16, not the table's own column count.
        const std::int32_t before = w[2], rows = w[3] - w[2];
        if (row < 1 || row > rows || column < 1 || column > kRowReals) return 0.0;
        const std::int64_t i = std::int64_t{kRowReals} * (before + row - 1) + column;
        return i <= room(ip_table_val) ? at(ip_table_val, i) : 0.0;
    }
    return 0.0;
}

double record_value(std::int32_t id, std::int32_t row, std::int32_t column, double* text) {
    const std::int32_t t = table_u2i(id);
    if (t == 0 || row < 1 || row > word(t, 3) || column < 1 || column > word(t, 2)) return 0.0;
    // With first value 11 and 3 columns, cell (2, 3) is value 11 + 3 + 3 - 1 = 16, and its text
    // starts 20 * 15 = 300 characters into the text array.
    const std::int64_t i = word(t, 4) + std::int64_t{word(t, 2)} * (row - 1) + column - 1;
    const std::string_view cell(ptr(ip_table_cval) + kTableCellText * (i - 1), kTableCellText);
    if (!blank(cell)) return text_codes(cell, text);
    return at(ip_table_val, i);
}

std::string cell_text(double v, std::string_view cell) {
    return blank(cell) ? ffmt::E(v, 20, 7) : text::field(cell, kTableCellText);
}

} // namespace

// Pass 1 needs the record array in place and leaves in word 4 where each table's values begin.
// Pass 2 reads that word, so it must follow with the same command data and with the value and text
// arrays already sized; it leaves the running total alone.
void table_input(std::int32_t pass, std::int64_t& values) {
    RawTables raw;
    if (pass == 1) {
        echo_title("[ TABLES ]", 0, 10, 0);
        echo_blank();
        table_total = raw.count();
        for (std::int32_t k = 1; k <= raw.count(); ++k) {
            const RawTable t = raw.next();
            if (t.columns > kTableMaxColumns || t.columns < 0)
                msg_error_entity(kTableKeyword, k, 0, 0, 215, 1, t.columns, 0, 0);
            // The id of table k is stored after this loop, so the comparison meets earlier tables
            // only.
            for (std::int32_t j = 1; j < k; ++j)
                if (word(j, 1) == t.id)
                    msg_error_entity(kTableKeyword, k, 0, 0, 214, 1, t.id, t.include, 5);
            std::int32_t given = 0;
            title_normalize(raw.text(t.first_text, kTitle), kTitle, given);
            word(k, 1) = t.id;
            word(k, 2) = t.columns;
            word(k, 3) = t.rows;
            // The total before this table plus 1 is its first position: after a table of 4 rows
            // and 3 columns the next one starts at 13.
            word(k, 4) = static_cast<std::int32_t>(values + 1);
            word(k, 5) = t.include;
            word(k, 6) = given;
            values += std::int64_t{t.rows} * t.columns;
        }
        return;
    }
    for (std::int32_t k = 1; k <= raw.count(); ++k) {
        const RawTable t = raw.next();
        std::int32_t given = 0;
        echo_title(text::field("  TABLE ID", 30), t.id, 30, 1);
        echo_string(text::field("  TITLE", 30),
                    title_normalize(raw.text(t.first_text, kTitle), kTitle, given), 30, kTitle);
        const std::int64_t first = word(k, 4);
        for (std::int32_t r = 1; r <= t.rows; ++r) {
            std::string line = text::field(r == 1 ? "  Table data:" : "", 30);
            for (std::int32_t c = 1; c <= t.columns; ++c) {
                // Command rows are 16 values wide whatever the column count, stored rows only as
                // wide as the table. With 3 columns, row 2 starts 16 values into the command data
                // but 3 values into the stored table.
                const double v = raw.real(t.first_real + std::int64_t{kRowReals} * (r - 1) + c - 1);
                const std::string_view cell =
                    raw.text(t.first_text + kTitle + std::int64_t{kRowText} * (r - 1) +
                                 std::int64_t{kTableCellText} * (c - 1),
                             kTableCellText);
                line += cell_text(v, cell);
                const std::int64_t i = first + std::int64_t{t.columns} * (r - 1) + c - 1;
                at(ip_table_val, i) = v;
                const std::string padded = text::field(cell, kTableCellText);
                std::copy(padded.begin(), padded.end(),
                          ptr(ip_table_cval) + kTableCellText * (i - 1));
            }
            // Muting suppresses the line only; the values and texts of the row were stored above.
            if (echo_enabled != 0 && echo_muted == 0) echo_write_line(line);
        }
        echo_blank();
    }
}

// The order matters: the old contents go first, then the records are sized for pass 1, whose total
// sizes the other two arrays for pass 2. Without any *TABLE command the arrays stay untouched.
void tables_setup() {
    const std::int32_t tables = keyword_counts[kTableKeyword - 1];
    if (tables <= 0) return;
    // The pre-pass rows are no longer read: the arrays now hold the built tables.
    db_resize(ip_table_idata, 0, -room(ip_table_idata));
    db_resize(ip_table_val, 0, -room(ip_table_val));
    db_resize(ip_table_cval, 0, -room(ip_table_cval));
    db_resize(ip_table_idata, 0, std::int64_t{kTableRecordWords} * tables);
    std::int64_t values = 0;
    table_input(1, values);
    // At least one value is kept, so tables without rows still leave arrays that are not empty.
    db_resize(ip_table_val, 0, std::max<std::int64_t>(values, 1));
    db_resize(ip_table_cval, 0, kTableCellText * std::max<std::int64_t>(values, 1));
    std::fill(ptr(ip_table_cval), ptr(ip_table_cval) + room(ip_table_cval), ' ');
    table_input(2, values);
}

// Data phase 0 reads the built records. In any other phase a nonzero switch selects the pre-pass
// rows, which yield numbers only and leave text unwritten, and a zero switch selects the command
// data.
double table_value(std::int32_t id, std::int32_t row, std::int32_t column, double* text) {
    if (data_phase != 0) {
        if (table_source_switch != 0) return prepass_value(id, row, column);
        return table_value_raw(id, row, column, text);
    }
    return record_value(id, row, column, text);
}

double table_value_raw(std::int32_t id, std::int32_t row, std::int32_t column, double* text) {
    if (row <= 0 || column <= 0) return 0.0;
    RawTables raw;
    for (std::int32_t k = 1; k <= raw.count(); ++k) {
        const RawTable t = raw.next();
        if (t.id != id) continue;
        // The column is checked before the row, so a column too far right is an error even when
        // the row is also outside and would have given 0.
        if (column > t.columns) msg_error_entity(kTableKeyword, k, row, 0, 300, 1, column, 0, 0);
        if (row > t.rows) return 0.0;
        const std::string_view cell =
            raw.text(t.first_text + kTitle + std::int64_t{kRowText} * (row - 1) +
                         std::int64_t{kTableCellText} * (column - 1),
                     kTableCellText);
        if (!blank(cell)) return text_codes(cell, text);
        return raw.real(t.first_real + std::int64_t{kRowReals} * (row - 1) + column - 1);
    }
    std::cout << " Error: Invalid *TABLE ID" << ffmt::ld_int(id) << std::endl;
    program_exit_(1); // stop code 300
}

double table_interp(std::int32_t id, double a, double b, std::int32_t mode) {
    const std::int32_t t = table_u2i(id);
    if (t == 0) return 0.0;
    const std::int32_t rows = word(t, 3), columns = word(t, 2);
    if (rows < 2 || columns < 2) return 0.0; // no data beside the axes
    const std::int64_t first = word(t, 4);
    // Cell (r, c), indices kept inside the table: a table of one data row or column uses it for
    // both ends of its bracket.
    const auto V = [&](std::int32_t r, std::int32_t c) {
        r = std::min(r, rows);
        c = std::min(c, columns);
        return at(ip_table_val, first + std::int64_t{columns} * (r - 1) + c - 1);
    };
    // The floor keeps the logarithm finite for zero and negative axis values.
    const auto ln = [](double x) { return std::log(std::max(x, 1.0e-300)); };

    std::int32_t l = 2;
    double upper = -1.0e20;
    if (rows > 1 && a > -1.0e20) {
        // Row 1 holds the column axis, so data starts at row 2. The search takes the first axis
        // value not below a, which requires an ascending axis. With axis values 0, 10, 20 in rows
        // 2 to 4 and a = 15 it stops at row 4, giving l = 3, bounds 10 and 20, and weight 0.5.
        std::int32_t k = 2;
        while (k < rows && a > V(k, 1))
            ++k;
        l = std::max(k - 1, 2);
        upper = V(k, 1);
    }
    double lower = V(l, 1);
    if (mode == 1 || mode == 3) {
        // The argument is raised to the lower bound while that bound is still linear, so this must
        // precede the next line. Between 10 and 1000, a = 100 then gets weight 0.5 instead of
        // about 0.09.
        a = ln(std::max(lower, a));
        lower = ln(lower);
        upper = ln(upper);
    }
    // The floor on the width avoids dividing by zero when both bounds are the same row, and the
    // clamp then yields exactly 0 or 1, which holds the edge value.
    const double t_row = std::clamp((a - lower) / std::max(upper - lower, 1.0e-20), 0.0, 1.0);

    std::int32_t q = 2;
    double upper_b = -1.0e20;
    if (columns > 1 && b > -1.0e20) {
        std::int32_t k = 2;
        while (k < columns && b > V(1, k))
            ++k;
        q = std::max(k - 1, 2);
        upper_b = V(1, k);
    }
    double lower_b = V(1, q);
    if (mode == 2 || mode == 3) {
        b = ln(b);
        lower_b = ln(lower_b);
        upper_b = ln(upper_b);
    }
    const double s = std::clamp((b - lower_b) / std::max(upper_b - lower_b, 1.0e-20), 0.0, 1.0);

    // Interpolates down two neighbouring columns, then across. With rows 10, 20 and 30, 40, t_row
    // = 0.5 and s = 0.25, g is 20, h is 30 and the result 22.5.
    const double g = (1.0 - t_row) * V(l, q) + t_row * V(l + 1, q);
    const double h = (1.0 - t_row) * V(l, q + 1) + t_row * V(l + 1, q + 1);
    return g + s * (h - g);
}

bool table_cell_valid(std::int32_t id, std::int32_t row, std::int32_t column) {
    if (id <= 0 || row <= 0 || column <= 0) return false;
    const std::int32_t t = table_u2i(id);
    return t != 0 && row <= word(t, 3) && column <= word(t, 2);
}

bool solver_data_ready() {
    return data_phase != -1;
}

void table_services_install() {
    eval_services.table_value = [](const double* args, std::int32_t count, double* text) {
        const auto arg = [&](std::int32_t i) { return i < count ? nint(args[i]) : 0; };
        return table_value(arg(0), arg(1), arg(2), text);
    };
    eval_services.table_interp = [](const double* args, std::int32_t count, double*) {
        // A missing axis argument becomes -1e20, which skips the search and selects the first data
        // row or column; a missing mode means both axes are linear.
        return table_interp(count > 0 ? nint(args[0]) : 0, count > 1 ? args[1] : -1.0e20,
                            count > 2 ? args[2] : -1.0e20, count > 3 ? nint(args[3]) : 0);
    };
}

// The table arrays keep their contents. With the switch back at -1, reads in a nonzero data phase
// use the pre-pass rows again.
void tables_reset() {
    table_total = 0;
    table_source_switch = -1;
}

} // namespace tervane
