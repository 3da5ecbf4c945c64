#pragma once
// The element functions that user material libraries call back into the solver, exported by
// name from the executable with the Fortran-style calling convention: unmangled lower-case
// names ending in an underscore, every argument by reference, 4-byte integers, 8-byte reals,
// no text arguments. A library declares them external and resolves them at load time. The
// solver core calls the same functions.
//
// Elements are (internal index, type code) pairs (model/element_types.hpp); node numbers are
// internal node indices (node_i2u gives the user id). No export reports an error: an
// unsupported code gives 0, count 0, nothing written or (0, 0, 0); an index or point number
// out of range is not detected.

#include <cstdint>

extern "C" {

// User element id: codes 1..9 from the family's i2u, 91 and 92 through the shell list, 100
// from the shell list, 200 the index itself; 0 for any other code.
std::int32_t element_i2u_(const std::int32_t& index, const std::int32_t& type);

// Writes the element's internal node indices: 4, 8, 10, 27, 20, 64, 6, 18, 40 for codes 1..9,
// 3 for 91, 4 for 92 and 100, 2 for 101 and 200; nothing for another code. A caller that does
// not fix the code beforehand passes room for 64 (kMaxElementNodes).
void element_nodes_(const std::int32_t& index, const std::int32_t& type, std::int32_t* nodes);

} // extern "C"
