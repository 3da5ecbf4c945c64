#pragma once
// Names of the numbered files a run writes into its output folder.

#include <string>

namespace tervane {

// Where a numbered file of the output folder goes: its folder, then as many "_" before its file
// name as keep it apart from every file the run read (by file identity and by name).
std::string state_file_safe_path(const std::string& path);

} // namespace tervane
