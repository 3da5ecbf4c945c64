#pragma once
// What the sections of the model build share: command counts by code or name and the progress
// line of each phase.

#include "build/model_build.hpp"
#include "model/command_counts.hpp"

#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace tervane::build {

// The command counts under the short names the build's sections use.
inline std::int32_t count(std::int32_t code) { return command_count(code); }
inline std::int32_t count(std::string_view name) { return command_count(name); }
inline std::int32_t count_sum(std::initializer_list<std::string_view> names) {
    return command_count_sum(names);
}
inline std::int32_t first_integer(std::int32_t code) { return command_first_integer(code); }

bool gpu_device_present();
// Creates the run's GPU solver object from the GPU settings (a new run and a continued one).
void gpu_solver_build();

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
