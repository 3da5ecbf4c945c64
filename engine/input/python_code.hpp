#pragma once
// The Python code that the command files bring along, kept under the names by which it is used
// as a module (the script names of *SCRIPT_PYTHON_CODE blocks, .py objects), and the modules
// registered with the Python layer. Pure data: the registry packs into and out of the
// continuation database, so that a continued run needs none of the Python files of the first.
// Main thread only.

#include <array>
#include <cstdint>
#include <string>

namespace tervane {

// Packed form: per entry a 256-byte name field (the name and a NUL), then the code and a NUL.
inline constexpr std::size_t kPythonCodeNameField = 256;

// Registers the pair unless the name already has code; the first registration of a name wins.
// A name that does not fit the packed name field (256 bytes or more) ends the run with a
// message naming it (the command-file reader refuses such names first, naming the command).
void py_code_add_(const char* name, const char* code);

// The code of the first entry with exactly that name ("" when there is none).
std::string findPythonCode(const std::string& name);

// count = number of entries; size += their packed size.
void py_code_size_(std::int32_t& count, std::int32_t& size);
// Packs every entry into buffer (at least the packed size) and their offsets into positions.
void py_code_store_(char* buffer, std::int32_t* positions);
// Registers every packed entry; the buffer of `length` bytes is trusted only as far as it
// goes: false, with nothing registered, when an offset or text lies outside it.
bool py_code_load_(const char* buffer, std::int64_t length, const std::int32_t* positions,
                   std::int32_t count);

// Registers a script (a zero-terminated module file name) with the Python layer, which
// installs itself at engine start and ends the run on a failure; the name is kept (once) for
// the continuation database.
void py_register_module_(const char* name);
using PythonModuleRoutine = void (*)(const char* name);
void py_register_module_install(PythonModuleRoutine routine);

// Registered code entries and modules, in registration order (from 0).
std::int32_t py_code_block_count();
std::string py_code_block_name(std::int32_t index);
std::string py_code_block_text(std::int32_t index);
std::int32_t py_module_count();
std::string py_module_name(std::int32_t index);

// The Python registries in the named arrays that travel with the continuation database:
// ip_python_buffer and ip_python_position hold the packed code, ip_script_python one
// 320-character entry per module and then one 41-character entry per function name, in the
// order of their identifiers. Made at the end of the reading of the command files; the
// expression parser appends the function names it meets later.
inline constexpr std::int64_t kScriptEntryLength = 320;
inline constexpr std::int64_t kFunctionEntryLength = 41;
void python_registry_pack();
// Code entries, modules and function entries for the database being written.
std::array<std::int32_t, 3> python_registry_counts();
// Registers what a database holds (code, then modules, then function names, in order). False
// with a reason, and nothing registered, when the arrays do not hold what the counts say.
bool python_registry_unpack(const std::array<std::int32_t, 3>& counts, std::string& reason);

// Empties both registries (a new run; the end of the Python layer; tests).
void py_code_reset();

} // namespace tervane
