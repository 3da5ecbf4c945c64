#pragma once
// What the sections of the model build share: command counts by code or name, the stop for a
// command this build cannot set up, and the progress line of each phase.

#include "model/model_build.hpp"

#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace tervane::build {

// Instances of the command with this KeywordId (0 outside 1..kMaxKeywordIds) or name.
std::int32_t count(std::int32_t code);
std::int32_t count(std::string_view name);
std::int32_t count_sum(std::initializer_list<std::string_view> names);

// The first integer word of the command's stored record.
std::int32_t first_integer(std::int32_t code);

bool gpu_device_present();

// Ends the run (exit 1) naming the command, whose set-up this build does not have.
[[noreturn]] void unbuilt_stop(std::int32_t code);

class Progress {
  public:
    explicit Progress(const PhaseActiveFlags& flags);
    // Shows the line of phase i when it is active; true then.
    bool phase(std::int32_t i);

  private:
    const PhaseActiveFlags& flags_;
    std::int32_t percent_ = 0;
};

} // namespace tervane::build
