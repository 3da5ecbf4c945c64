/*
 * Holds the one Python state record for the process and the helpers that turn failures into text.
 * Other code reaches the record through python_state(). A failure is either worded by
 * formatPythonError for the caller to pass on, or ends the run in pythonFatal.
 */
#include "python/python_state.hpp"

#include "core/run_state.hpp"
#include "python/python_reader.hpp"

#include <cstdio>
#include <cstdlib>

namespace tervane {

// Defined here, where PythonReader is a complete type: moduleReaders holds unique_ptrs to it, and
// the header only forward-declares the class.
PythonEngineState::PythonEngineState() = default;
PythonEngineState::~PythonEngineState() = default;
PythonEngineState::PythonEngineState(PythonEngineState&&) noexcept = default;
PythonEngineState& PythonEngineState::operator=(PythonEngineState&&) noexcept = default;

PythonEngineState& python_state() {
    static PythonEngineState state;
    return state;
}

void pythonFatal(const std::string& message) {
    // Flushed first so that normal output already buffered comes out ahead of the error.
    std::fflush(stdout);
    std::fprintf(stderr, " Python error: %s\n", message.c_str());
    std::fflush(stderr);
    program_exit_(1);
}

bool isPythonIdentifier(std::string_view s) {
    if (s.empty()) return false;
    const auto letter = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    };
    if (!letter(s[0])) return false;
    for (char c : s)
        if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    return true;
}

std::string formatPythonError(std::int32_t status, const std::string& name,
                              const std::string& detail) {
    // A non-empty detail wins whatever the status. Without one, status 2 and name "m.f" give
    // "Python function is not available: m.f".
    if (!detail.empty()) return detail;
    const char* text = "Python operation failed: ";
    switch (status) {
    case 1:
        text = "Python module is not available: ";
        break;
    case 2:
        text = "Python function is not available: ";
        break;
    case 3:
        text = "Could not convert arguments for Python function: ";
        break;
    case 4:
        text = "Python argument count does not match function: ";
        break;
    case 5:
        text = "Python function call failed: ";
        break;
    case 6:
        text = "Failed to finalize Python while registering module: ";
        break;
    case 7:
        text = "Python module name is reserved: ";
        break;
    default:
        break;
    }
    return text + name;
}

} // namespace tervane
