#pragma once
// A working directory on a network share named by a UNC path ("\\server\share\...") is never
// confined by grants: only a system sandbox interface that takes the folders in a
// layout buffer could confine it. This system offers no such interface, so the
// admission ends at its probe; NFS or SMB folders mounted here are ordinary local paths and
// are confined like any other.

#include "python/sandbox_paths.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tervane {

// At least five characters, two leading backslashes, and not a device path (\\?\, \\.\).
bool isNativeUncPath(const std::wstring& path);
// The same for a path of this system; a name that is no valid UTF-8 is none.
bool isNativeUncPath(const std::filesystem::path& path);

// The admission of a UNC working directory: its form, its canonical form, both the same place,
// then the probe. False with the message of the first step that fails.
bool checkUncWorkingDirectory(const std::wstring& workingDirectory, std::string& message);

// Whether the system's direct-UNC sandbox interface is present and enabled.
bool probeDirectUncSupport(std::string& message);

// The layout buffer of the working directory (writable) and the runtime folders (read-only)
// handed to that interface, in its binary table format with the identifier "SBOX".
bool buildDirectUncSpecification(const SandboxLayout& layout, std::vector<std::uint8_t>& buffer,
                                 std::string& message);

} // namespace tervane
