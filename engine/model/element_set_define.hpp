#pragma once
// Function-defined element sets (*DEFINE_ELEMENT_SET): when the run ends, the solid elements of
// the listed parts whose largest plastic strain (and damage) make a curve or function positive
// are collected, padded by layers of neighbouring elements of the same parts, and written as a
// keyword file holding one *SET_ELEMENT command, for the command file of a later run.
//
//   ip_define_iset  per definition, in command order, a record of W = max(1000, 100 + the
//                   largest part count) integers: 1 command id, 2 entity type (6 a part, else
//                   a part set), 3 entity id, 4 curve-table index of the function, 5 part count
//                   np, 6 padding layers; 101 .. 100 + np the internal indices of the parts
//   ip_define_rset  per definition 1000 reals, kept for the continuation database
// File per definition: element_set_<id>.k in the working folder: "*SET_ELEMENT", the id (i8),
// the user element ids ascending, eight to a line (i10), "*END".
// Main thread, at set-up and once after the last cycle.

#include <cstdint>

namespace tervane {

inline constexpr std::int32_t kDefineElementSetKeyword = 192;

// Creates the records and reads, checks and echoes the commands ("[ DEFINE ELEMENT SET ]").
// An unknown function stops the run with message 143, an unknown part set with 277 and an
// unknown part with 1, each at the command's line.
void element_set_define_input();

// Writes the file of every definition.
void element_set_define_export();

} // namespace tervane
