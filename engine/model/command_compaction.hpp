#pragma once
// Removal of repeated material and part commands: a later command that repeats an earlier one
// word for word (integers and reals; the title is not compared) is dropped before the material
// and part tables are built, so that a deck assembled from pieces that each define the same
// material or part still builds. Commands that share an id but differ stay for the table
// builders to judge.
//
//   group 9  (*MAT_...)  2 integers, 62 reals, 160 characters and a function marker beside
//                        every integer and real, per command
//   group 10 (*PART)     a length word n, then n + 3 words (ids, material, eos, include index);
//                        8 reals and 160 characters per command; no markers
//
// Reals compare exactly: a NaN never equals anything, so a command holding one always stays.

#include <cstdint>
#include <string>
#include <vector>

namespace tervane {

inline constexpr std::int32_t kCompactMaterialGroup = 9;
inline constexpr std::int32_t kCompactPartGroup = 10;

// The command data of one group, command after command.
struct CommandGroupData {
    std::vector<std::int32_t> ints;
    std::vector<double> reals;
    std::string text;
    std::vector<std::int32_t> int_markers; // group 9 only; empty when not kept
    std::vector<double> real_markers;      // group 9 only; empty when not kept
};

// Drops the later duplicates among the count commands of group k in d, closing the gaps.
// Returns per command (index c - 1) whether it was removed. Data that do not hold count whole
// commands, or markers not one per integer and real of them, are left as they are.
std::vector<bool> command_data_compact_in(CommandGroupData& d, std::int32_t k, std::int32_t count);

// The same on the stored command data of group k; the command count and the command positions
// of messages follow the removal.
void command_data_compact(std::int32_t k);

} // namespace tervane
