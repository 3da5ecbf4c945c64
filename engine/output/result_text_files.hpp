#pragma once
// The text result files (.out): which of them a run has, their opening on their fixed units in
// a fresh and in a continued run, their header block (unit-system line, one label line per
// column, caption block) and the flush of the result units. After result_files_open every file
// a model needs is open and headed, and the data writers only append lines.

#include "core/result_files.hpp"

#include <cstdint>
#include <string_view>

namespace tervane {

// Opens and heads every text result file whose model content exists. mode 0: a fresh run
// (files opened here are created; files opened by their feature's set-up are already open and
// get their label lines and caption block); mode 1: a continued run (a file still present is
// appended to without a second header, a missing one is created with its full header). Any
// other mode opens nothing. A file that cannot be created stops the run naming it (exit 1).
void result_files_open(std::int32_t mode);

// Request 1: flushes units 99 to 163, ignoring errors, and sets the request to 0. Any other
// request does nothing.
void result_units_flush(std::int32_t& flush_request);

// The table entry of the text result file on unit (the soil or blast variant on units 107 and
// 110 as the model decides); the output folder entry for a unit that holds no text result file.
// The namer of result_line_write (core/result_files.hpp).
OutputFile result_unit_file(int unit);

} // namespace tervane
