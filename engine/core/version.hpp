#pragma once
// The version and build of the solver, as the banner, the suspicious-parameter log and the
// database compare them.

#include <string>

namespace tervane {

inline constexpr const char* kSolverVersion = "11.0.2";
inline constexpr int kBuildNumber = 5791;

// "11.0.2": major, minor and patch joined by '.'.
std::string version_text();
// The build number, left-adjusted: "5791".
std::string build_text();

} // namespace tervane
