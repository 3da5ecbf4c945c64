#pragma once
// The Python execution mode of a run and the start and end of the Python layer. Modes:
// 0 disabled, 1 sandboxed (the default), 2 unrestricted (the engine's own interpreter, where
// inline code still runs under RestrictedPython). py_init_ starts nothing: the interpreter
// starts with the first module that is registered.

#include <cstdint>
#include <string>
#include <string_view>

namespace tervane {

inline constexpr std::int32_t kPythonDisabled = 0;
inline constexpr std::int32_t kPythonSandboxed = 1;
inline constexpr std::int32_t kPythonUnrestricted = 2;

// The text cut at its first NUL and stripped of white space at both ends.
std::string trimWhitespace(std::string_view text);
// The mode of a trimmed text (any case): valid for "disabled", "sandboxed", "unrestricted";
// anything else is mode 1 and not valid.
std::int32_t parsePythonMode(std::string_view trimmed, bool& valid);

// The mode named by TERVANE_PYTHON_MODE; sandboxed when it is unset, empty or names no mode.
void py_mode_env_(std::int32_t& mode);

// The mode of the first length bytes of text: status 1 and the mode for a mode name, status 0
// and mode 1 for anything else.
void py_mode_set_(std::string_view text, std::int32_t length, std::int32_t& mode,
                  std::int32_t& status);

// Starts the Python layer for the mode with the program path, the output folder and the
// working directory. A mode outside 0..2 prints " Python error: invalid Python execution mode"
// on standard error and ends the process with exit code 1. In the in-process modes the output
// folder (the current directory when it is empty) becomes the folder of the file callbacks.
void py_init_(std::string_view executable, std::string_view output_folder,
              std::string_view working_directory, const std::int32_t& mode);

// Ends the Python layer: the interpreter, the registered modules, functions and code. True
// when the folder of the file callbacks was let go.
bool py_finalize_();

// The mode given to py_init_ (-1 before).
std::int32_t py_mode();

// The layer as before py_init_: the interpreter ended, nothing registered, no paths.
void py_layer_reset();

// Installs the layer's routines into the slots of the layers below (module registration and
// function calls); part of the engine's start.
void python_services_install();

} // namespace tervane
