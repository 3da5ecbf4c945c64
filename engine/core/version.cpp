/*
 * Turns the version and build constants into strings for callers.
 */
#include "core/version.hpp"

namespace tervane {

std::string version_text() {
    return kSolverVersion;
}

std::string build_text() {
    return std::to_string(kBuildNumber);
}

} // namespace tervane
