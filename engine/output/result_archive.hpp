#pragma once
// The result archive: the output folder's text results ("*.out*", "*.info*"), the binary
// result files (tervane.trv, tervane_0000.trv, tervane.bnfo) and the curve files ("*.bout",
// after the binary files, byte for byte) packed into one file beside each
// continuation database (its name with ".dat" for ".bin"), so that a run continued from that
// database in another folder finds the earlier results there and appends to them.
//
// Records back to back, all integers little-endian:
//   8 bytes   L, the bytes that follow (4 + 128 + payload)
//   4 bytes   type: 1 header, 2 text file, 3 binary file, 4 trailer (others are skipped)
//   128 bytes name, zero-ended, zero-filled
//   L - 132   payload
// The header ("TERVANE DATABASE DATA", payload the number 2) comes first. The trailer comes last:
// the number of records before it (8 bytes), the database's length (8 bytes) and CRC-32, and the
// CRC-32 of every archive byte before the trailer. Text is stored line by line, each line ended
// by one line feed (a carriage return before it dropped).
//
// Extraction checks the whole archive and its database before it writes anything, and writes
// each file under a temporary name in the folder first, so a refused or failed extraction leaves
// the folder as it was. Main thread only.

#include <cstdint>
#include <string>
#include <string_view>

namespace tervane {

inline constexpr std::int32_t kArchiveHeader = 1;
inline constexpr std::int32_t kArchiveText = 2;
inline constexpr std::int32_t kArchiveBinary = 3;
inline constexpr std::int32_t kArchiveTrailer = 4;
inline constexpr std::size_t kArchiveNameField = 128;

// The archive path of a database path: its last four characters replaced by ".dat" (empty when
// the path is shorter than four characters).
std::string result_archive_path(const std::string& database_path);

// A record name that is one plain file name: not empty, not "." or "..", no "/", "\" or ":",
// at most 127 bytes, no reserved device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9 before the
// first "." or blank, in any case).
bool archive_name_valid(std::string_view name);

// Packs the result files of folder ("" or ending in "/") into archive_path, which is written
// durably (checked writes, fsync) but not renamed. database_length and database_crc go into the
// trailer. A name over 127 bytes is skipped with a warning on standard error; a missing binary
// file is skipped. False with error ("<path>: <reason>"); the file is then removed.
bool result_archive_pack(const std::string& folder, const std::string& archive_path,
                         std::uint64_t database_length, std::uint32_t database_crc,
                         std::string& error);

// Checks the archive beside database_path and the database itself (length and CRC-32 as the
// trailer records them), then extracts the files into folder ("" for the working directory).
// False with reason when anything is wrong; the folder is then unchanged.
bool result_archive_extract(const std::string& folder, const std::string& database_path,
                            std::string& reason);

} // namespace tervane
