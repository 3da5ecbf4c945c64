#pragma once
// Python code found in the command files, kept for the Python layer: the script modules named
// by *SCRIPT_PYTHON and *SCRIPT_PYTHON_CODE, and the code text of *SCRIPT_PYTHON_CODE blocks
// under their names. Nothing runs while the command files are read; the interpreter takes the
// code when it starts. Main thread only.

#include <cstdint>
#include <string>

namespace tervane {

// Registers code text under a name once; a later registration of the same name is ignored.
// Both are zero-terminated.
void py_code_add_(const char* name, const char* code);

// Registers a script (a zero-terminated name of at most 320 characters) as a Python module.
// A name registered before is not added again.
void py_register_module_(const char* name);

// Registered code blocks and modules, in registration order (from 0).
std::int32_t py_code_block_count();
std::string py_code_block_name(std::int32_t index);
std::string py_code_block_text(std::int32_t index);
std::int32_t py_module_count();
std::string py_module_name(std::int32_t index);

// Empties both registries (a new run; tests).
void py_code_reset();

} // namespace tervane
