#pragma once
// What the sandboxed worker may touch: one writable working directory (the output directory
// inside it) and the read-only Python runtime. Checks answer with a PathCheckResult and never
// print or throw; the layout check and the content scans answer with a flag and a message.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tervane {

struct PathCheckResult {
    bool ok = false;
    std::filesystem::path path; // canonical or lexically normal; empty when not ok
    std::string message;        // the reason when not ok
};

enum class SandboxEntryKind : std::int32_t { FileOrDirectory = 0, Directory = 1, RegularFile = 2 };

// True when candidate equals base or lies below it, judged on the lexically normal forms,
// element by element, with the case rule of this file system (exact).
bool pathWithin(const std::filesystem::path& base, const std::filesystem::path& candidate);
// The device prefixes \\.\, \??\ and \\?\, which a command file may carry from elsewhere.
bool isDevicePath(const std::filesystem::path& path);
void pathCheckFailure(PathCheckResult& result, std::string message);
PathCheckResult resolveSandboxWorkingDirectory(const std::string& configured);
PathCheckResult checkSandboxPath(const std::filesystem::path& workingDirectory,
                                 const std::string& text, SandboxEntryKind kind, bool resolve);

struct SandboxLayout {
    std::filesystem::path workingDirectory;
    std::filesystem::path outputDirectory;
    std::filesystem::path executablePath;
    // The program's folder (scanned), then the installed standard library (checked for its
    // owner and write permission, not scanned).
    std::vector<std::filesystem::path> runtimeFolders;
};

// The installed standard library folders the worker's interpreter reads.
std::vector<std::string> installedPythonRuntime();

bool checkSandboxLayout(const std::string& workingDirectory, const std::string& outputFolder,
                        const std::string& executable, SandboxLayout& layout, std::string& message,
                        const std::vector<std::string>& systemRuntime = installedPythonRuntime());
bool scanSandboxContent(const SandboxLayout& layout, const std::filesystem::path& folder,
                        bool writable, const std::string& label, std::string& message);

// Appends the names found below <program folder>/<modules folder> (not those beginning with
// "__" or ending in ".pyc"). A missing folder, a link or a non-folder adds nothing; any other
// file-system error is false with a message.
bool collectBuiltinModuleNames(const std::string& programPath, const std::string& modulesFolder,
                               std::vector<std::string>& names, std::string& message);

} // namespace tervane
