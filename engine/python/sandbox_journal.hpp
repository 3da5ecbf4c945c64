#pragma once
// The journal of a worker identity: before a launch confines a worker it commits, under a
// lock held for the worker's life, a file naming the identity and every path the worker is
// granted. A run that dies leaves its journal unlocked; the next launch validates and
// removes it. Nothing of a worker outlives it on this system, so undoing a stale journal
// revokes nothing.
//
// File: "ACL1", the path count (1..65), the profile name, the identity text, then the
// paths; integers unsigned 32-bit little-endian, texts as a unit count and UTF-16LE units.

#include <filesystem>
#include <string>
#include <vector>

namespace tervane {

inline constexpr std::size_t kJournalPathLimit = 65;
inline constexpr std::size_t kJournalStringLimit = 32768;

// TERVANE_PYTHON_SANDBOX_JOURNAL_DIR; else LOCALAPPDATA/TERVANE/PythonSandboxJournals; else
// $XDG_STATE_HOME/tervane/PythonSandboxJournals; else $HOME/.local/state/tervane/...; else
// empty.
std::filesystem::path journalDirectory();

// The directory made, resolved and kept out of the working directory; then the stale
// journals in it validated and removed. False with the message of the first failure.
bool prepareJournals(const std::filesystem::path& workingDirectory, std::string& message);

// Writes, commits and locks the journal of this launch.
bool writeAclJournal(const std::string& profileName, const std::string& identity,
                     const std::vector<std::filesystem::path>& entries, std::string& message);

// Unlocks and deletes the journal of this launch, when there is one.
void removeAclJournal();

// The journal of this launch ("" when none).
const std::filesystem::path& activeJournalPath();

} // namespace tervane
