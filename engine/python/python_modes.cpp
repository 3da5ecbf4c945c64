/*
 * Turns texts and the environment into an execution mode, then fills and clears the shared state
 * behind python_state(). py_init_ stores the paths, folder names and mode and raises the
 * initialised flag; module registration and scalar evaluation are refused until it has run.
 * py_finalize_ and py_layer_reset let the module readers go first, because destroying a reader
 * ends the interpreter, and clear the shared fields after that. python_services_install connects
 * the slots of the engine and the input parser to the functions that work on this state.
 */
#include "python/python_modes.hpp"

#include "functions/python_functions.hpp"
#include "input/python_code.hpp"
#include "input_parser/parser_hooks.hpp"
#include "python/callbacks.hpp"
#include "python/output_files.hpp"
#include "python/python_modules.hpp"
#include "python/python_reader.hpp"
#include "python/python_state.hpp"
#include "python/tervane_module.hpp"
#include "python/worker_protocol.hpp"

#include <cctype>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <utility>

namespace tervane {

namespace {

bool is_space(char c) {
    // std::isspace is undefined for negative values other than EOF, and a plain char above 127 may
    // be negative, so it goes through unsigned char.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

} // namespace

std::string trimWhitespace(std::string_view text) {
    // The cut comes before the trimming, so blanks ahead of the NUL go too. Without a NUL, find
    // gives npos and substr keeps the whole text.
    text = text.substr(0, text.find('\0'));
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    return std::string(text);
}

std::int32_t parsePythonMode(std::string_view trimmed, bool& valid) {
    std::string lower(trimmed);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    valid = true;
    if (lower == "disabled") return kPythonDisabled;
    if (lower == "sandboxed") return kPythonSandboxed;
    if (lower == "unrestricted") return kPythonUnrestricted;
    valid = false;
    return kPythonSandboxed;
}

void py_mode_env_(std::int32_t& mode) {
    const char* v = std::getenv("TERVANE_PYTHON_MODE");
    mode = kPythonSandboxed;
    if (v == nullptr || *v == '\0') return;
    bool valid = false;
    const std::int32_t m = parsePythonMode(trimWhitespace(v), valid);
    if (valid) mode = m;
}

void py_mode_set_(std::string_view text, std::int32_t length, std::int32_t& mode,
                  std::int32_t& status) {
    // A length of zero or below reads nothing, and one beyond the text is cut to its size: length
    // 50 on an 8-byte text reads 8 bytes. The sign is tested first because a negative length cast
    // to size_t would be huge.
    const std::size_t n = length <= 0 ? 0 : std::min(text.size(), static_cast<std::size_t>(length));
    bool valid = false;
    mode = parsePythonMode(trimWhitespace(text.substr(0, n)), valid);
    status = valid ? 1 : 0;
}

void py_init_(std::string_view executable, std::string_view output_folder,
              std::string_view working_directory, const std::int32_t& mode) {
    // The unsigned cast checks both ends at once: -1 becomes 4294967295 and fails like 3 does. It
    // also makes the cast to PythonMode below meet one of the three modes.
    if (static_cast<std::uint32_t>(mode) > 2) pythonFatal("invalid Python execution mode");
    setPythonCallbackHandler(dispatchCallback);
    PythonEngineState& s = python_state();
    s.programPath = std::string(executable.substr(0, executable.find('\0')));
    s.outputFolder = std::string(output_folder.substr(0, output_folder.find('\0')));
    s.modulesFolderName = "pymodules";
    s.librariesFolderName = "pylibs";
    s.mode = static_cast<PythonMode>(mode);
    // registerPythonModule refuses names in this list, so a file test.py cannot be registered.
    s.builtinModuleNames = {"test"};
    s.sandboxWorkingDirectory.clear();
    s.sandboxOutputDirectory.clear();
    s.sandboxRuntimePaths.clear();
    s.baseDirectory = std::filesystem::path(
        std::string(working_directory.substr(0, working_directory.find('\0'))));
    // When the current directory cannot be resolved, ec is set and the folder stays empty.
    if (s.outputFolder.empty() && s.mode != PythonMode::Sandboxed) {
        std::error_code ec;
        const auto here = std::filesystem::canonical(std::filesystem::current_path(ec), ec);
        if (!ec) s.outputFolder = here.string();
    }
    if (s.mode != PythonMode::Sandboxed) openOutputDirectory(s.outputFolder, false);
    // With the flag down, the first registration in unrestricted mode loads through
    // ensureModulesLoaded, which goes over the whole list of readers.
    s.modulesLoaded = false;
    s.initialised = true;
}

bool py_finalize_() {
    PythonEngineState& s = python_state();
    if (s.mode == PythonMode::Sandboxed) stopWorker();
    // The first reader destroyed ends the interpreter for all of them.
    for (auto& reader : s.moduleReaders)
        reader.reset();
    s.moduleReaders.clear();
    py_functions_reset();
    py_code_reset();
    s.builtinModuleNames.clear();
    s.workerModuleNames.clear();
    s.sandboxWorkingDirectory.clear();
    s.sandboxOutputDirectory.clear();
    s.sandboxRuntimePaths.clear();
    s.baseDirectory.clear();
    const bool unbound = openOutputDirectory("", false);
    s.modulesLoaded = false;
    s.initialised = false;
    return unbound;
}

std::int32_t py_mode() {
    const PythonEngineState& s = python_state();
    return s.initialised ? static_cast<std::int32_t>(s.mode) : -1;
}

void py_layer_reset() {
    PythonEngineState& s = python_state();
    for (auto& reader : s.moduleReaders)
        reader.reset();
    // The readers were reset while the state was still whole. A fresh state also clears fields
    // that py_finalize_ leaves alone, such as the program path and the output folder.
    s = PythonEngineState{};
    openOutputDirectory("", false);
}

void python_services_install() {
    py_register_module_install(py_register_module_python);
    py_call_function_install(py_call_function_python);
    // The newer parser's SCRIPT_PYTHON lines register their modules here too.
    input_parser::python_module_registrar_install(
        [](const std::string& path, const std::optional<std::string>& source) {
            // The pointer reaches into the caller's optional, and registerPythonModule copies the
            // text during the call. An absent source becomes null, which sends the lookup to the
            // code registry or the file.
            const PythonResult r = registerPythonModule(path, source ? &*source : nullptr);
            return std::pair<bool, std::string>(r.ok, r.message);
        });
    input_parser::python_scalar_evaluator_install(
        [](const std::string& function, const std::vector<double>& args) {
            PythonScalarResult r = evaluatePythonScalar(function, args);
            return input_parser::PythonScalarResult{r.ok, std::move(r.message), r.isList,
                                                    std::move(r.values)};
        });
    input_parser::python_code_recorder_install(
        [](const std::string& name, const std::string& code) {
            py_code_add_(name.c_str(), code.c_str());
        });
}

} // namespace tervane
