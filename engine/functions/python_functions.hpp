#pragma once
// Registry of the Python functions that command files reference as "module.function" (from
// expressions, sensors and the continuation database). A function is known by its position in
// the registry (from 0); the expression language stores it as operand code 2000 + position.
// Main thread only.

#include <cstdint>
#include <string>

namespace tervane {

// Looks the NUL-terminated name up, appending it when it is new. failure becomes 1 (index left
// as it was) unless the name is two identifiers (letter or "_" first, then letters, digits
// and "_") joined by one "."; neither the module nor the function has to exist yet.
void py_find_function_(const char* name, std::int32_t& index, std::int32_t& failure);

// Number of registered functions and the name at a position ("" when out of range).
std::int32_t py_function_count();
std::string py_function_name(std::int32_t index);

// Calls registered function `index` with `count` arguments. result_count is the room of
// `results` on entry (-1: no result wanted) and the number of values written on return. The
// call goes to the Python layer, which installs itself at engine start; every failure ends
// the run.
void py_call_function_(const std::int32_t& index, const std::int32_t& count, const double* args,
                       std::int32_t& result_count, double* results);
using PythonCallRoutine = void (*)(const std::int32_t& index, const std::int32_t& count,
                                   const double* args, std::int32_t& result_count, double* results);
void py_call_function_install(PythonCallRoutine routine);

// Empties the registry (tests and a fresh run).
void py_functions_reset();

} // namespace tervane
