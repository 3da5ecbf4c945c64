#pragma once
// The build of the run-time model from the command records: one fixed sequence of set-up steps
// and progress phases. Each feature counts its entities from the command counts, creates its
// arrays and fills them while writing its echo block. Features whose set-up does not exist in
// this build are not skipped silently: a deck with one of their commands stops before the build
// starts, with a message naming the command.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tervane {

inline constexpr int kPhaseCount = 36;
inline constexpr int kPhaseNameLength = 60;

// Percentage share of one progress phase of the build (the progress step).
extern std::int32_t model_init_step_share;
// No share set (the build sets it from the phases it will run).
void model_build_reset();

// PhaseNameTable: the text of progress phase i (1..36) at entry i-1, blank-padded to
// kPhaseNameLength; phases 29 and 33 are blank.
using PhaseNameTable = std::array<std::string, kPhaseCount>;
const PhaseNameTable& phase_name_table();
std::string_view phase_name(std::int32_t i);

// PhaseActiveFlags: entry i-1 is 1 when phase i runs for the model of the current command
// counts, check mode and GPU phase switches.
using PhaseActiveFlags = std::array<std::int32_t, kPhaseCount>;
PhaseActiveFlags phase_active_flags();

// round(100 / n), half away from zero; n = active phases + 1, or + 2 with a GPU device.
std::int32_t progress_step(const PhaseActiveFlags& flags, bool gpu_device);


// The first command of the deck that this build cannot set up (a KeywordId), 0 when none.
std::int32_t model_unbuilt_command();

// The model's unit system from *UNIT_SYSTEM and its temperature scale; stops the run with
// message 64 for a second command and 73 when a command that needs units has none.
void model_unit_system_read();

// The first part of the build, up to and with the run settings of *TIME and *OUTPUT: the
// early checks and switches, the unit system, the id and part tables, generated meshes,
// paths, curves and functions. Returns the progress phases the build will run. model_init
// begins with it; the fuzz target of the command reader ends there.
PhaseActiveFlags model_settings_build(std::int32_t gpu_device);

// Builds the model; work receives a work size that nobody reads. gpu_device -1: none.
void model_init(std::int32_t& work, std::int32_t gpu_device);

} // namespace tervane
