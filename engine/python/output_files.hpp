#pragma once
// The one folder in which Python code may write and read files (tervane.write_file and
// tervane.read_file): bound by an open directory descriptor, files opened relative to it by a
// single validated name, links never followed, regular files only. In sandboxed mode every
// file is limited to 1 MiB.

#include <cstddef>
#include <string>
#include <string_view>

namespace tervane {

inline constexpr std::size_t kSandboxFileLimit = 1048576;

// Binds the folder (an empty path unbinds) and sets the size limit. False, and nothing bound,
// when the folder cannot be made canonical or opened as a directory.
bool openOutputDirectory(const std::string& path, bool sizeLimit);

// The last component of name (after the last '/' or '\') when it is an acceptable file name.
bool validateOutputFileName(std::string_view name, std::string& fileName);

// A descriptor of fileName in the bound folder: forWrite creates or replaces it, otherwise it
// must exist. -1 without a bound folder, for a link, a directory or another failure.
int openOutputFile(const std::string& fileName, bool forWrite);

bool writeOutputFile(std::string_view name, std::string_view content, std::string& error);
bool readOutputFile(std::string_view name, std::string& content, std::string& error);

} // namespace tervane
