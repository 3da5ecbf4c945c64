#pragma once
// User output files (*OUTPUT_USER) and user collections (*OUTPUT_USER_COLLECTION).
//
// A user output file has one abscissa column and value columns, each a curve or function of
// time, and gets one line per text-output step. A collection evaluates one function at many
// nodes, solid elements or parts and writes a history line (".out") or a snapshot file (".txt")
// whenever its schedule is due.
//
//   ip_output_idat      10 integers per column record (abscissa record, then one per value
//                       column, files in command order): 1 the file number on the last record
//                       of its file, 0 on the others; 2 the curve index (0: time)
//   ip_output_cdat      160 characters per file: its path
//   ip_output_uc_idata  100 integers per collection: 1 id; 2 schedule; 3 file kind; 4 data
//                       point type; 5 function index; 6 extensive flag; 7-8 first and last
//                       data point; 9 outputs written
//   ip_output_uc_cdata  160 characters per collection: history path, or snapshot base name
//   ip_output_uc_list   data points: node indices, element user ids or part user ids
//   ip_output_uc_val    one value per data point, from the last output
//
// File f is written on unit 400 + f, collection k on unit 400 + U + k (U files). Main thread
// only.

#include <cstdint>
#include <string_view>

namespace tervane {

inline constexpr std::int32_t kUserOutputUnitBase = 400;
// A line holds the abscissa and at most this many value columns.
inline constexpr std::int32_t kUserOutputMostColumns = 99;
// Paths are kept in 160 characters for the reopen on continuation.
inline constexpr std::int32_t kUserPathLength = 160;

// Mode 1 counts the column records into records; mode 2 also looks the functions up, fills
// ip_output_idat (which must hold 10 * records), opens the files and writes their headers.
// Both modes store the paths in ip_output_cdat (160 per file).
void user_output_open(std::int32_t mode, std::int32_t& records);

// One line per file at a text-output step; nothing without files.
void user_output_write();

// On continuation: the user output files and the history files of the collections are opened
// again for appending. A file that no longer exists stops the run naming it.
void user_files_reopen();

// Mode 1 counts the data points of all collections into points (and echoes the block title);
// mode 2 fills ip_output_uc_list, opens the history files and echoes each collection.
void user_collection_input(std::int32_t mode, std::int32_t& points);

// Writes every collection whose schedule is due in this call.
void user_collection_export();

// Stops the run unless title can become part of a file name inside the output folder: no "/"
// or "\" and no ".." as the whole name.
void file_title_check(std::int32_t keyword, std::int32_t instance, std::int32_t line,
                      std::string_view title);

// Number of user output files and of collections (from the sizes of their arrays).
std::int32_t user_output_file_count();
std::int32_t user_collection_total();

} // namespace tervane
