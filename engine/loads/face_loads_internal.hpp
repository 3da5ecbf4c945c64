#pragma once
// What the face-load input and the per-cycle application share. Not for other features.

#include <cstdint>

namespace tervane::fl {

inline constexpr int kLoadPressureUnit = 134;

struct State {
    std::int32_t force_commands = 0;    // *LOAD_FORCE commands: their output records come first
    std::int32_t pressure_commands = 0; // *LOAD_PRESSURE commands, particle ones included
    std::int32_t sph_commands = 0;      // *LOAD_PRESSURE commands on particle sub-domains
};
extern State state;

} // namespace tervane::fl
