#pragma once
// The process-wide state of the Python layer: the mode, the folders the interpreter and the
// worker use, the modules registered so far and the worker connection. One record, plain
// global state, main thread only. The function names ("module.function", functions/) and the
// code registry (input/) live in the layers below, which read them without the interpreter.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tervane {

enum class PythonMode : std::int32_t { Disabled = 0, Sandboxed = 1, Unrestricted = 2 };

// The ok flag and message of an operation that can fail without ending the run.
struct PythonResult {
    bool ok = false;
    std::string message;
    static PythonResult success() { return {true, {}}; }
    static PythonResult failure(std::string m) { return {false, std::move(m)}; }
};

class PythonReader;

// The one sandboxed worker, a child process of the engine: processId 0 when there is none.
// Once the child has been reaped its wait status is kept here, and its id is never signalled
// again (the number may belong to another process by then).
struct WorkerProcessState {
    int requestDescriptor = -1;
    int responseDescriptor = -1;
    std::uint32_t processId = 0;
    std::uint32_t threadId = 0;
    bool reaped = false;
    int waitStatus = 0;
    std::uint64_t launchStartTick = 0; // steady clock, milliseconds; 0 when no launch
    std::string storageKind;
    std::string confinement; // "namespaces+landlock", "namespaces" or "landlock"
};

struct PythonEngineState {
    PythonMode mode = PythonMode::Sandboxed;
    bool initialised = false;
    bool modulesLoaded = false;
    std::string programPath;
    std::string outputFolder;
    std::string modulesFolderName;
    std::string librariesFolderName;
    std::vector<std::string> builtinModuleNames;
    std::filesystem::path baseDirectory;
    std::filesystem::path sandboxWorkingDirectory;
    std::filesystem::path sandboxOutputDirectory;
    std::vector<std::filesystem::path> sandboxRuntimePaths;
    std::vector<std::unique_ptr<PythonReader>> moduleReaders; // registration order
    std::vector<std::string> workerModuleNames;
    WorkerProcessState worker;

    PythonEngineState();
    ~PythonEngineState();
    PythonEngineState(PythonEngineState&&) noexcept;
    PythonEngineState& operator=(PythonEngineState&&) noexcept;
};

PythonEngineState& python_state();

// " Python error: <message>" on standard error, then exit status 1; nothing is cleaned up.
[[noreturn]] void pythonFatal(const std::string& message);

// Identifier rule of module and function names: a letter or "_" first, then letters, digits
// and "_" (ASCII).
bool isPythonIdentifier(std::string_view s);

// The text for a failed operation of the given status followed by name, unless detail (the
// Python error text) says more.
std::string formatPythonError(std::int32_t status, const std::string& name,
                              const std::string& detail);

} // namespace tervane
