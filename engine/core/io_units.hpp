#pragma once
// The I/O unit table: the fixed unit numbers of the solver core (the echo file, the message
// file, the text result files on units 100 to 199, ...) mapped to open C streams. Units are
// opened and closed on the main thread; a stream handed out stays valid until its unit is
// closed.

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace tervane::io {

enum class OpenMode {
    Replace, // create or truncate for writing
    Append,  // create or append
    Read,
    CreateNew // create for writing; fails when the file exists
};

// Opens path on unit; a unit already open is closed first. False when the file cannot be
// opened (errno tells why).
bool unit_open(int unit, const std::string& path, OpenMode mode, bool binary = false);

// The stream of an open unit, or nullptr.
std::FILE* unit_file(int unit);
bool unit_is_open(int unit);
std::string unit_path(int unit);

// Writes one formatted record: the text and a line end. Does nothing on a closed unit; a
// failed write is kept for unit_write_failed.
void unit_write(int unit, std::string_view line);

// Writes one unformatted sequential record framed by 4-byte length markers before and after
// (gfortran's layout). False on a closed unit, a write error or a record of 2 GiB or more.
bool unit_write_record(int unit, const void* data, std::size_t bytes);

// Reads one unformatted record into out; false at end of file or on a damaged frame.
bool unit_read_record(int unit, std::string& out);

void unit_close(int unit, bool delete_file = false);
void unit_flush(int unit);
void unit_flush_range(int first, int last);
void unit_flush_all();
void unit_close_all();

// Writes, flushes and closes check that the bytes reached the file; the first that did not is
// kept. True once any has failed.
bool unit_write_failed();
// " Error: writing <path> failed: <reason>", or empty when nothing failed.
std::string unit_write_failure();
void unit_write_failure_reset();

} // namespace tervane::io
