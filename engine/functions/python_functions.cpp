/*
 * Turns a "module.function" name into a small integer that stays valid until the registry is
 * reset, and later turns that integer back into a call. Names are only checked for form and stored
 * here; the call itself goes through a routine installed at run time, so this code needs no Python
 * of its own.
 */
#include "functions/python_functions.hpp"

#include "core/run_state.hpp"

#include <cstring>
#include <iostream>
#include <string_view>
#include <vector>

namespace tervane {

namespace {

// A name's position is its index, so entries are only appended or cleared together, never
// reordered.
std::vector<std::string> function_names;
PythonCallRoutine call_routine = nullptr;

bool is_identifier(std::string_view s) {
    if (s.empty()) return false;
    auto letter = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    };
    if (!letter(s[0])) return false;
    for (char c : s)
        if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    return true;
}

} // namespace

void py_find_function_(const char* name, std::int32_t& index, std::int32_t& failure) {
    failure = 0;
    const std::string_view n(name, std::strlen(name));
    // The split is at the first dot: "a.b.c" gives "a" and "b.c", and the second dot fails the
    // identifier test. "a." fails too, on its empty second part.
    const auto dot = n.find('.');
    if (dot == std::string_view::npos || !is_identifier(n.substr(0, dot)) ||
        !is_identifier(n.substr(dot + 1))) {
        failure = 1;
        return;
    }
    for (std::size_t k = 0; k < function_names.size(); ++k) {
        if (function_names[k] == n) {
            index = static_cast<std::int32_t>(k);
            return;
        }
    }
    function_names.emplace_back(n);
    index = static_cast<std::int32_t>(function_names.size() - 1);
}

std::int32_t py_function_count() {
    return static_cast<std::int32_t>(function_names.size());
}

std::string py_function_name(std::int32_t index) {
    if (index < 0 || index >= py_function_count()) return {};
    return function_names[static_cast<std::size_t>(index)];
}

void py_call_function_(const std::int32_t& index, const std::int32_t& count, const double* args,
                       std::int32_t& result_count, double* results) {
    if (call_routine != nullptr) {
        call_routine(index, count, args, result_count, results);
        return;
    }
    const std::string name = py_function_name(index);
    // Flushed first so that earlier output appears before the error.
    std::cout.flush();
    std::cerr << " Python error: cannot call Python function "
              << (name.empty() ? std::string("(unknown)") : name)
              << ": the Python layer is not started" << std::endl;
    program_exit_(1);
}

void py_call_function_install(PythonCallRoutine routine) {
    call_routine = routine;
}

void py_functions_reset() {
    // Numbering restarts at 0, so indices handed out earlier no longer hold; the installed call
    // routine stays.
    function_names.clear();
}

} // namespace tervane
