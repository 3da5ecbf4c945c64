#pragma once
// The Python execution mode of a run and the start and end of the Python layer. Modes:
// 0 disabled, 1 sandboxed, 2 unrestricted. There is no embedded interpreter in this build:
// the layer keeps the paths and the mode, and every call of a Python function stops the run
// with a message naming it (functions/python_functions.hpp).

#include <cstdint>
#include <string>
#include <string_view>

namespace tervane {

inline constexpr std::int32_t kPythonDisabled = 0;
inline constexpr std::int32_t kPythonSandboxed = 1;
inline constexpr std::int32_t kPythonUnrestricted = 2;

// The mode named by TERVANE_PYTHON_MODE; sandboxed when it is unset, empty or names no mode.
void py_mode_env_(std::int32_t& mode);

// The mode of a text (case does not matter, trailing blanks ignored): status 1 and the mode
// for "disabled", "sandboxed" or "unrestricted", status 0 (mode unchanged) for anything else.
void py_mode_set_(std::string_view text, std::int32_t length, std::int32_t& mode,
                  std::int32_t& status);

// Keeps the executable path, output folder, working directory and mode for the Python layer.
// A mode outside 0..2 prints " Python error: invalid Python execution mode" on standard error
// and ends the process with exit code 1.
void py_init_(std::string_view executable, std::string_view output_folder,
              std::string_view working_directory, const std::int32_t& mode);

// Ends the Python layer once after the last cycle.
void py_finalize_();

// The mode given to py_init_ (-1 before).
std::int32_t py_mode();

// The layer as before py_init_: no paths and no mode.
void py_layer_reset();

} // namespace tervane
