#pragma once
// The '~' directives of command files that need more than a flag: the ~if family, applied by
// the pre-pass and again, with a stack of its own, by every repeat expansion; ~repeat blocks,
// recorded into the repeat list and expanded into the main list once the outermost block
// closes; and ~echo.
//
//   ~repeat [%n]                 *REPEAT_CYCLE      level 1, cycle 1
//   *OUTPUT_DEBUG        ->      *OUTPUT_DEBUG
//   cycle [r1]                   cycle [r1]
//   ~end_repeat                  *REPEAT_CYCLE      level 1, cycle 2 ... and cycle 0 at the end
//
// Conditions and repeat counts are expressions evaluated in function slot 1; inside a repeat
// body r1..r6 are the cycle counters of levels 1..6. Everything taken from input is bounded:
// 100 open ~if levels, 100 ~repeat levels, 100 blocks per outermost ~repeat, 100,000 cycles
// per block and 10,000,000 expanded lines; beyond them the run stops with a message naming
// the line.

#include "input/prepass.hpp"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tervane {

inline constexpr std::int32_t kMaxRepeatLevels = 100;
inline constexpr std::int32_t kMaxRepeatBlocks = 100;
inline constexpr std::int32_t kMaxRepeatCycles = 100'000;
inline constexpr std::int64_t kMaxRepeatLines = 10'000'000;
inline constexpr int kCommandEchoUnit = 555; // _command_file.k, opened by the first ~echo

// Cycle counter of repeat levels 1..100 (entry level - 1); the first six are also the
// expression names r1..r6.
extern std::array<std::int32_t, kMaxRepeatLevels> repeat_cycles;
void repeat_cycle_set(std::int32_t level, std::int32_t cycle);
void repeat_cycles_reset();

// Applies one line of the ~if family (the line lower-cased up to its first "%") to the stack
// ifs and the skip flag; false when the line is none of them. With repeat_depth above 0 the
// line is recorded into the repeat list instead of evaluated. Inside a brace block the skip
// flag stays 1. Errors stop the run: a blank condition (49), ~else/~elif/~end_if without ~if
// (186), more than 100 open levels.
bool if_directive(const PrepassLine& l, std::vector<IfLevel>& ifs, std::int32_t& skip,
                  std::int32_t brace_depth, std::int32_t repeat_depth);

// ~begin_scope, ~begin_object, ~end_scope, ~end_object (the whole lower-cased line): opens a
// scope (an object is a scope with an instance number of its own) or returns to the parent;
// false when the line is none of them. More than 1000 scopes stop the run.
bool scope_directive(std::string_view line);

// ~echo and ~end_echo: the first ~echo of the run opens _command_file.k of the output folder
// (created when missing); the count never goes below 0.
void echo_directive_open();
void echo_directive_close();

// ~repeat: opens a block (blank argument: message 298). ~end_repeat: closes the innermost open
// block; when the outermost closes, its expansion is appended to the main list and the block
// table emptied. An ~end_repeat without an open block is message 295.
void repeat_directive_open(const PrepassLine& l);
void repeat_directive_close(const PrepassLine& l);

// Line number of the ~repeat of the innermost open block (0 when none), for the message on a
// file that ends inside a block.
std::int32_t repeat_open_line();

// Empties the block table and the cycle counters (start of the pre-pass).
void repeat_table_reset();

} // namespace tervane
