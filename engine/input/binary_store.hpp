#pragma once
// The named binary-data store: binary data kept under a name and handed out piece by piece.
// Converted input files are deposited here as memory entries (the command-file pre-pass reads a
// held include from the store instead of from disk); the binary include readers load the state
// files of an earlier run as file entries, which stay on disk and are streamed.
//
// Data are records of an unformatted sequential file: a 4-byte little-endian leading marker L,
// |L| payload bytes, a 4-byte trailing marker. A record split into sub-records carries a
// negative leading marker on every sub-record but the last; trailing markers are compared by
// magnitude (the writer, framed_record_write, signs them too). A reader asks for n values of
// width w; the store walks the markers. A request never crosses from one record into the next.
//
// Names are compared byte for byte, case-sensitive. Failures of a read (no such entry, a
// request beyond its record, a marker mismatch, data that end inside a record, a negative
// count or width) write one line on standard error and end the run with exit code 1.
// Main thread only.

#include <cstdint>
#include <string>
#include <string_view>

namespace tervane {

// Creates a memory entry over a copy of `length` bytes of data (length 1 or more), or a file
// entry for the file of that name (length 0 or less). Status 0 on success, 1 when the file
// cannot be opened. A name already held: nothing happens and status is left alone.
void bindata_load_(const char* name, const void* data, const std::int32_t& length,
                   std::int32_t& status);

// Ends the current use of an entry: a memory entry is rewound, a file entry closed and removed.
void bindata_find_(const char* name);

// Reads count values of width bytes into buffer; end becomes 1 when the data are exhausted
// (nothing is read and the buffer is untouched when they already were).
void readBinaryValues(const char* name, std::int32_t& end, void* buffer, const std::int32_t& count,
                      const std::int32_t& width);
void bindata_read_int_(const char* name, std::int32_t& end, std::int32_t* buffer,
                       const std::int32_t& count);
void bindata_read_real_(const char* name, std::int32_t& end, double* buffer,
                        const std::int32_t& count);
void bindata_read_char_(const char* name, std::int32_t& end, char* buffer,
                        const std::int32_t& count);

// True when an entry of that name is held (name: NUL-terminated).
bool bindata_exists_(const char* name);

// Destroys every entry (closing its file); the slots stay, emptied.
void bindata_clear_();

// The bytes of the memory entry of that name (empty when none is held or it is a file entry).
std::string bindata_bytes(std::string_view name);

} // namespace tervane
