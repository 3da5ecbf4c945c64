#pragma once
// Function discretisation (*FUNCTION_DISCRETIZE): a function of up to four context quantities
// of the evaluator (plastic strain, strain rate, damage, stress invariants, ...) tabulated on a
// grid at set-up, so that a material's point update can interpolate in the table instead of
// evaluating the expression. Each command also writes its table to
// function_discretize_<id>.txt in the working directory, for inspection.
//
// Storage (named arrays, record r from 1, words from 1):
//   ip_function_idisc     20 integers per record: 1 id, 2 function id, 3 curve-table index,
//                         4-7 points n_k as given, 8-11 grid flags g_k (0 uniform, else
//                         doubling), 12-15 context elements of the arguments (0 none), 16 first
//                         value in ip_function_vdisc, 17 the running value count after it
//   ip_function_rdisc     20 reals per record: 1-4 lower bounds, 5-8 upper bounds
//   ip_function_vdisc     N1 N2 N3 N4 values per record (N_k = max(n_k, 1)), argument 1
//                         varying fastest
//   ip_function_disc_i2l  per curve-table entry: its record, 0 for none
// Grid point j = 1..N_k of argument k: lo + d_j (hi - lo) / max(D, 1), with d_j = j - 1 and
// D = N_k - 1 on a uniform grid, d_j = 2^j - 2 and D = 2^N_k - 2 on a doubling grid (each gap
// twice the one before).

#include <cstdint>
#include <string_view>

namespace tervane {

inline constexpr std::int32_t kDiscretizeKeyword = 198;
inline constexpr std::int32_t kDiscIntWords = 20;
inline constexpr std::int32_t kDiscRealWords = 20;
// A doubling grid of more points would not be represented exactly; tables of more values (all
// commands together) would take more memory than set-up tables should.
inline constexpr std::int32_t kDiscDoublingPointsMax = 30;
inline constexpr std::int64_t kDiscValuesMax = 50000000;

// The context element that an argument name sets (the whole 10-character field compared,
// blank-padded); 0 for a name outside the table.
std::int32_t discretize_argument_element(std::string_view name);

// One pass over the commands: pass 1 checks them and counts the values, pass 2 fills the
// records and the values and writes the files; both return the total value count. An unknown
// function id stops the run with message 10, an argument name outside the table or a grid too
// large to tabulate with message 171, each naming the command and its line.
std::int64_t function_discretize_setup(std::int32_t pass);

// The arrays and both passes (model build, once the curve table is complete).
void function_discretize_build();

// The record of curve-table entry n (0: none).
std::int32_t function_disc_record(std::int32_t n);

// Multilinear interpolation in the table of record r at the current context values, each
// clamped to its axis; on a doubling axis the position is the inverse of the grid formula.
double function_disc_lookup(std::int32_t r);

} // namespace tervane
