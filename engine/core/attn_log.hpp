#pragma once
// The suspicious-parameter log "tervane.attn": input values that are legal but doubtful (a
// time-step scale factor above 1, a curve used beyond its last point, an empty set, ...), one
// TOML entry per finding. The document holds a table [engine] that identifies the run and one
// [[log]] table per finding, every table with its keys in the order they were added:
//
//   attn_begin(12);                                   // the caller's code for its command kind
//   attn_add_string("note", "Suspicious time step scale factor");
//   attn_add_real("dt_sf", 1.5);
//   attn_end();                                       // the whole file is written again
//
// Before attn_open (and so for a whole run with the echo off) every call does nothing and no
// file is written; a run without a finished entry writes no file either. Names and texts are
// blank-padded fields: their trailing blanks are removed, inner blanks of a name become '_'.
// A name given twice in one entry keeps both values, the second under name_2 (then name_3, ...)
// so that the document stays readable. Main thread only.

#include <cstdint>
#include <span>
#include <string_view>

namespace tervane {

// Starts the log for path (the output folder followed by "tervane.attn"), with the solver's
// version and build. Writes nothing yet.
void attn_open(std::string_view path);

// Starts an entry, with the integer key tag unless tag is -1; an unfinished entry is dropped.
void attn_begin(std::int32_t tag = -1);

// Finishes the entry and writes the whole document; a file that cannot be written is tried
// again at the next attn_end. Nothing without a begun entry.
void attn_end();

void attn_add_int(std::string_view name, std::int32_t value);
void attn_add_real(std::string_view name, double value);
void attn_add_string(std::string_view name, std::string_view value);

// The first count values (no more than values holds): with row_length 0 a single value for a
// count of 1 and a flat array otherwise; with row_length > 0 an array of rows of row_length
// values, the last row holding what is left. Nothing for a count of 0 or less.
void attn_add_int_array(std::string_view name, std::span<const std::int32_t> values,
                        std::int32_t count, std::int32_t row_length = 0);
void attn_add_real_array(std::string_view name, std::span<const double> values, std::int32_t count,
                         std::int32_t row_length = 0);

// count pieces of width characters of packed (fewer where it ends), each without trailing white
// space, as an array of strings; with a count of 1 the whole of packed as one string.
void attn_add_string_array(std::string_view name, std::string_view packed, std::int32_t count,
                           std::int32_t width);

// attn_open with the version and build texts given: the build text becomes an integer when it
// reads as one in the 32-bit range (leading blanks and a sign allowed, anything after the
// digits ignored), otherwise it stays text. Replaces any earlier log.
void attn_log_open(std::string_view path, std::string_view version, std::string_view build);

// Drops the log and any open entry without writing (end of run; tests).
void attn_log_close();

} // namespace tervane
