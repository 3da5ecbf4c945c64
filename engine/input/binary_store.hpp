#pragma once
// The named binary-data store: binary data kept under a name (a file name), handed out later
// instead of a file on disk. Converted input files are deposited here as memory entries; the
// command-file pre-pass reads a held include from the store instead of from disk.
// Names are compared byte for byte, case-sensitive. Main thread only.

#include <cstdint>
#include <string>
#include <string_view>

namespace tervane {

// Creates a memory entry over a copy of `length` bytes of data (length 1 or more), or a file
// entry for the file of that name (length 0 or less). Status 0 on success, 1 when the file
// cannot be read. A name already held: nothing happens and status is left alone.
void bindata_load_(const char* name, const void* data, const std::int32_t& length,
                   std::int32_t& status);

// True when an entry of that name is held (name: NUL-terminated).
bool bindata_exists_(const char* name);

// Empties every entry.
void bindata_clear_();

// The bytes of the entry of that name (empty when none is held).
std::string bindata_bytes(std::string_view name);

} // namespace tervane
