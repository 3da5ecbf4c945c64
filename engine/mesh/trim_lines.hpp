#pragma once
// Trim lines (*TRIM): a polyline swept along a direction that cuts the cubic solids of some parts
// at a given time, keeping the side of a seed node.
//
// Stored command (KeywordId 41), per command: integers entity type (6 part, 7 part set), entity
// id, seed node id, include index, then the list end mark; reals trim time, direction n (3),
// cut-corner limit, then 3 per point and the end mark -1.0e20.
//
//   ip_trim_idata      20 integers per line: 1 seed node (internal index, 0 none), 2 the
//                      cut-corner limit K
//   ip_trim_rdata      20 reals per line: 1 trim time (1.0e20 once cut), 2-4 n as read
//   ip_trim_ptr_plist  lines + 1: first entry of line i in ip_trim_plist (from 1)
//   ip_trim_plist      internal part indices
//   ip_trim_ptr_line   lines + 1: first point of line i in ip_trim_line (from 1)
//   ip_trim_line       3 reals per point; within a line the points in reverse input order
//
// Main thread only.

#include <cstdint>

namespace tervane {

inline constexpr std::int32_t kTrimKeyword = 41;
inline constexpr std::int32_t kTrimLineWords = 20;

// Number of trim lines (0 until the input has run).
extern std::int32_t trim_line_count;

// Pass 1 counts parts and points into the pointer arrays and echoes "[ TRIM LINES ]"; pass 2
// fills ip_trim_plist and ip_trim_line (sized by the caller from the pass-1 totals in entry
// count + 1 of the pointer arrays). Both passes store the records and stop the run on an
// unknown node, part, part set or entity type, and on a seed node outside every quadratic and
// cubic hexahedron.
void trim_line_input(std::int32_t pass);

// Cuts every line whose trim time lies below the current time, in input order, each on the
// coordinates the previous one left; one comparison per line otherwise.
void trim_lines_update();

// Sizes the arrays and runs both passes (the model build's call).
void trim_lines_setup();

// No trim lines (a new run; tests).
void trim_lines_reset();

} // namespace tervane
