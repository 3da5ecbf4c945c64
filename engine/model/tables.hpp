#pragma once
// Tables (*TABLE): small grids of numbers or texts, up to 16 columns, any number of rows, read
// cell by cell by the "table" intrinsic and interpolated with the first row and column as axes
// by "table_fcn". A cell is served from one of three sources, by how far the run has come:
//   1. while the pre-pass reads the command files: the pre-pass rows (input/prepass_collections:
//      ip_table_idata holds four integers per table: id, columns, rows stored before it, its last
//      row; ip_table_val rows of 16 reals), the id shifted by the geometry id offset of the file
//      being read;
//   2. after the pre-pass, before the model build made the tables: the *TABLE command data;
//   3. afterwards: the table records.
//
// Storage of the built tables (table t from 1, words from 1):
//   ip_table_idata  i  100 per table: 1 id, 2 columns, 3 rows, 4 first value in ip_table_val,
//                      5 the command's include index, 6 1 when the title is not blank
//   ip_table_val    r  cells row by row, `columns` per row: cell (r, c) at first + (r-1)*columns
//                      + c - 1
//   ip_table_cval   c  20 characters per value, the text of a text cell (blank for a number)
//
// *TABLE command data (keyword 145), per instance: ints id, columns (0 means 16), include
// index, end mark; reals 16 per row then -1e20; text a 160-character title, 320 characters of
// cell texts per row, "*".

#include <cstdint>

namespace tervane {

inline constexpr std::int32_t kTableKeyword = 145;
inline constexpr std::int32_t kTableRecordWords = 100;
inline constexpr std::int32_t kTableMaxColumns = 16;
inline constexpr std::int32_t kTableCellText = 20;
// A cell read that finds text returns this, then the 20 character codes of the text.
inline constexpr double text_cell_marker = -789987.0;

// The number of built tables is table_total (model/id_maps.hpp), the lookup table_u2i.
// -1 at start; the driver sets 0 once the pre-pass has ended.
extern std::int32_t table_source_switch;

// Pass 1 writes "[ TABLES ]", checks the tables and fills the records, growing `values` by the
// cells of each; pass 2 copies values and texts and writes the echo blocks. Errors stop the
// run: 215 too many columns, 214 a repeated id.
void table_input(std::int32_t pass, std::int64_t& values);
// Both passes with the arrays made in between (the model build).
void tables_setup();

// Cell (row, column) of table id from the source of the current phase; 0 when no table has
// the id or the cell lies outside it. A text cell returns text_cell_marker and writes its 20
// character codes to text (when not null).
double table_value(std::int32_t id, std::int32_t row, std::int32_t column, double* text);
// Source 2. An unknown id ends the run at once; a column beyond the table's stops it with
// message 300.
double table_value_raw(std::int32_t id, std::int32_t row, std::int32_t column, double* text);
// Interpolation with the first column (rows 2..) and first row (columns 2..) as axes; mode 1
// or 3 takes the row axis logarithmic, 2 or 3 the column axis. Values outside the axes take
// the edge rows and columns; a table without data rows or columns gives 0.
double table_interp(std::int32_t id, double a, double b, std::int32_t mode);
bool table_cell_valid(std::int32_t id, std::int32_t row, std::int32_t column);
bool solver_data_ready();

// Installs "table" and "table_fcn" into the evaluator's services.
void table_services_install();

void tables_reset();

} // namespace tervane
