#pragma once
// What explains a failing sandboxed worker: the wait for its first answers (at most five
// seconds), its exit state, and the bracketed start-up diagnostics that tell an administrator
// where a start stopped and in which environment, without a path, a user name or an id
// beyond process ids.

#include <cstdint>
#include <string>

namespace tervane {

inline constexpr int kWorkerFrameWaitMs = 5000;

// True when a whole frame (or a header announcing more than a frame may hold) waits on the
// response descriptor. False when the worker ended, with timedOut after five seconds, or with
// pipeError (an errno value) when the descriptor could not be examined.
bool waitForWorkerFrame(bool& timedOut, int& pipeError);

// Empty when there is no worker, else a text beginning with a blank: the exit code with its
// explanation, the signal that ended the worker, or that it is still running.
std::string workerExitDiagnostics();

// " [worker-startup stage=<stage> build=... ]" for the caller's stage and error (0: none).
std::string workerStartupDiagnostics(const std::string& stage, std::uint32_t error);

// "app-container" for a process without new privileges under a seccomp filter, "regular"
// for any other, "unknown" for pid 0 or a process whose status cannot be read.
std::string describeTokenKind(std::uint32_t pid);

// The kind of storage that holds path: "local-fixed", "remote", "ram-disk", "other", or
// "unknown" when the file system cannot be asked.
std::string sandboxStorageKind(const std::string& path);

// Milliseconds of the steady clock, the time base of launchStartTick.
std::uint64_t workerTickMs();

} // namespace tervane
