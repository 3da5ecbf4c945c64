#include "python/python_modes.hpp"

#include "core/run_state.hpp"
#include "core/text.hpp"

#include <cstdlib>
#include <iostream>

namespace tervane {

namespace {

std::int32_t current_mode = -1;
std::string layer_executable, layer_output, layer_working;

// 0, 1 or 2 for a mode name (any case, trailing blanks ignored), -1 otherwise.
std::int32_t mode_of(std::string_view text) {
    static constexpr std::string_view names[] = {"disabled", "sandboxed", "unrestricted"};
    for (std::int32_t k = 0; k < 3; ++k)
        if (text::equal_nocase(text, names[k])) return k;
    return -1;
}

} // namespace

void py_mode_env_(std::int32_t& mode) {
    const char* v = std::getenv("TERVANE_PYTHON_MODE");
    const std::int32_t m = v ? mode_of(v) : -1;
    mode = m >= 0 ? m : kPythonSandboxed;
}

void py_mode_set_(std::string_view text, std::int32_t length, std::int32_t& mode,
                  std::int32_t& status) {
    if (length >= 0 && static_cast<std::size_t>(length) < text.size()) text = text.substr(0, length);
    const std::int32_t m = mode_of(text);
    status = m >= 0 ? 1 : 0;
    if (m >= 0) mode = m;
}

void py_init_(std::string_view executable, std::string_view output_folder,
              std::string_view working_directory, const std::int32_t& mode) {
    if (mode < 0 || mode > 2) {
        std::cerr << " Python error: invalid Python execution mode\n";
        program_exit_(1);
    }
    layer_executable = executable;
    layer_output = output_folder;
    layer_working = working_directory;
    current_mode = mode;
}

void py_finalize_() {}

std::int32_t py_mode() { return current_mode; }

void py_layer_reset() {
    layer_executable.clear();
    layer_output.clear();
    layer_working.clear();
    current_mode = -1;
}

} // namespace tervane
