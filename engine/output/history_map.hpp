#pragma once
// Where a kind of history quantity (a channel: 0 density, 1 effective plastic strain, 3
// temperature, 4 damage, 7 back-stress tensor, ...) sits in the history block of one
// integration point of a material type.

#include <cstdint>

namespace trv_output {

// 0-based position of the channel in the type's history block, -1 when the type lacks it.
// Types without a row of their own (user types 10-19 among them, and numbers outside 1-73)
// answer channel 1 with 0 and every other channel with -1.
std::int32_t historyVariableIndex(std::int32_t channel, std::int32_t materialType);

} // namespace trv_output
