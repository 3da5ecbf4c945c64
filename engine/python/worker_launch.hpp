#pragma once
// The start of the sandboxed worker and its confined launch. The worker runs as a child in a
// session of its own, dies with the engine, keeps only its channel (standard input and
// output) and the null device (standard error), cannot gain privileges, writes no core file,
// and reaches only the working directory (read and write, no execute) and the Python runtime
// with the loader's library folders (read and execute): through namespaces of its own on a
// read-only root holding just those folders, and through a Landlock domain of the same
// folders; where the kernel lacks one of the two, the other alone. The worker itself then
// refuses processes and sockets by a system-call filter before any user code.

#include "python/python_state.hpp"
#include "python/sandbox_paths.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace tervane {

PythonResult startWorker();

bool launchWorkerProcess(const SandboxLayout& layout, const std::filesystem::path& worker,
                         std::string& message);

// The environment of the worker, entries sorted without regard to letter case.
std::vector<std::string> buildWorkerEnvironment(const SandboxLayout& layout);

// What the launch grants: the paths and whether each is writable.
struct GrantedPath {
    std::filesystem::path path;
    bool writable = false;
};
std::vector<GrantedPath> confinementPlan(const SandboxLayout& layout,
                                         const std::filesystem::path& worker);

// The Landlock ABI the kernel offers, 0 when none.
int landlockAbi();

// Tests make the named stage of the launch fail (empty: none).
void setWorkerLaunchFault(const std::string& stage);

} // namespace tervane
