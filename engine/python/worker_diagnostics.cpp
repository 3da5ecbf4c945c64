/*
 * Waits for a worker's answer and puts into words why one failed to come or to start.
 * waitForWorkerFrame polls the response channel without consuming data, so the frame reader still
 * finds the whole frame. The process id, descriptor and exit status live in the shared worker
 * state of python_state(). A process can be reaped only once, so whichever function here reaps the
 * worker records its status there for the others. The remaining functions turn process and
 * file-system facts into short texts for messages.
 */
#include "python/worker_diagnostics.hpp"

#include "python/python_state.hpp"
#include "python/worker_frames.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/magic.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tervane {

namespace {

void sleep_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Whether the worker has ended, reaping it when it has; a failed wait counts as not ended,
// as a failed wait on a process does on the platforms where handles are waited on.
bool worker_ended(WorkerProcessState& w) {
    // A reaped process id must not be waited on again: the call would fail and the worker would
    // seem to be still running.
    if (w.reaped) return true;
    int status = 0;
    const pid_t r = ::waitpid(static_cast<pid_t>(w.processId), &status, WNOHANG);
    if (r == static_cast<pid_t>(w.processId)) {
        w.reaped = true;
        w.waitStatus = status;
        return true;
    }
    return false;
}

// Up to eight bytes at the head of a pipe or socket without taking them away: tee() copies a
// pipe's content into a scratch pipe, and a socket answers a peeking receive.
ssize_t peek_header(int fd, unsigned char* out, std::size_t n) {
    // Only a descriptor that is not a socket falls through to the pipe route; another error, such
    // as EAGAIN on an empty socket, is returned as it is.
    const ssize_t s = ::recv(fd, out, n, MSG_PEEK | MSG_DONTWAIT);
    if (s >= 0 || errno != ENOTSOCK) return s;
    int scratch[2];
    if (::pipe2(scratch, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    // tee duplicates the bytes and leaves them in the source pipe; the read then empties only the
    // scratch pipe.
    ssize_t got = ::tee(fd, scratch[1], n, SPLICE_F_NONBLOCK);
    if (got > 0) got = ::read(scratch[0], out, static_cast<std::size_t>(got));
    // Closing the scratch pipe may overwrite errno, which the caller examines to tell an empty
    // pipe from a broken one.
    const int saved = errno;
    ::close(scratch[0]);
    ::close(scratch[1]);
    errno = saved;
    return got;
}

// A line "Key:\tvalue" of /proc/<pid>/status as a number; false when absent.
bool status_field(std::uint32_t pid, const char* key, long& value) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    if (!f) return false;
    // The colon is part of the prefix, so "Seccomp" does not match the line "Seccomp_filters:".
    const std::string prefix = std::string(key) + ":";
    for (std::string line; std::getline(f, line);) {
        if (line.compare(0, prefix.size(), prefix) != 0) continue;
        try {
            // The conversion skips the tab before the number and ignores what follows it; a value
            // that isn't a number throws and counts as absent.
            value = std::stol(line.substr(prefix.size()));
        } catch (...) {
            return false;
        }
        return true;
    }
    return false;
}

const char* exit_explanation(int code) {
    switch (code) {
    case 10:
        return " (worker could not bind its inherited IPC handles)";
    case 11:
        return " (worker input IPC channel closed)";
    case 12:
        return " (worker received an invalid startup message)";
    case 13:
        return " (worker could not write its startup response)";
    default:
        return "";
    }
}

} // namespace

// The clock is monotonic and its starting point arbitrary, so only differences between two ticks
// have a meaning.
std::uint64_t workerTickMs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// True means that a complete frame is waiting, or one whose length the reader will refuse. False
// comes with timedOut set, with the error number in pipeError, or with neither when the worker has
// ended.
bool waitForWorkerFrame(bool& timedOut, int& pipeError) {
    timedOut = false;
    pipeError = 0;
    WorkerProcessState& w = python_state().worker;
    // A descriptor number may be left over after closing, so fcntl confirms that it is still open.
    // Each of these cases is reported as EBADF.
    if (w.responseDescriptor < 0 || w.processId == 0 ||
        ::fcntl(w.responseDescriptor, F_GETFD) < 0) {
        pipeError = EBADF;
        return false;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kWorkerFrameWaitMs);
    while (!worker_ended(w)) {
        int available = 0;
        if (::ioctl(w.responseDescriptor, FIONREAD, &available) != 0) {
            pipeError = errno;
            return false;
        }
        // A frame starts with an eight-byte header, so with fewer bytes its length isn't known
        // yet.
        if (available >= 8) {
            unsigned char header[8];
            const ssize_t got = peek_header(w.responseDescriptor, header, sizeof header);
            // EAGAIN means only that nothing can be read at this moment, so the loop tries again.
            if (got < 0 && errno != EAGAIN) {
                pipeError = errno;
                return false;
            }
            if (got == 8) {
                // The length is in the last four header bytes, lowest first: 10 01 00 00 in
                // hexadecimal is 272, and the frame is complete once 280 bytes are available.
                const std::uint32_t length = static_cast<std::uint32_t>(header[4]) |
                                             static_cast<std::uint32_t>(header[5]) << 8 |
                                             static_cast<std::uint32_t>(header[6]) << 16 |
                                             static_cast<std::uint32_t>(header[7]) << 24;
                // The frame reader refuses such a frame at once; no need to wait for it.
                if (length > kWorkerFrameLimit) return true;
                // The sum is formed in 64 bits, so a length near the 32-bit maximum can't wrap
                // round to a small number.
                if (static_cast<std::uint64_t>(available) >= std::uint64_t{length} + 8) return true;
            }
        }
        // The deadline is tested after the channel, so a frame that is complete by then is still
        // accepted.
        if (std::chrono::steady_clock::now() >= deadline) {
            timedOut = true;
            return false;
        }
        // An empty pipe is waited on, so an answer costs no sleep; part of a frame, or a
        // closed writer, would wake the poll at once, so then the step is a plain sleep.
        pollfd p{w.responseDescriptor, POLLIN, 0};
        // Each step lasts about 10 ms at most, so the worker's end and the deadline are noticed
        // soon even when no data arrives.
        if (available > 0 || ::poll(&p, 1, 10) > 0) {
            if (available > 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) sleep_ms(10);
        }
    }
    return false;
}

// Gives a worker that has just closed its channel up to a second to end, looking every 5 ms,
// because the channel can close shortly before the process is gone. The text starts with a space,
// to be appended to a message; without a worker it is empty.
std::string workerExitDiagnostics() {
    WorkerProcessState& w = python_state().worker;
    if (w.processId == 0) return {};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
    while (!w.reaped) {
        int status = 0;
        const pid_t r = ::waitpid(static_cast<pid_t>(w.processId), &status, WNOHANG);
        if (r < 0) {
            return " (could not inspect worker state; error " + std::to_string(errno) + ")";
        }
        if (r > 0) {
            // Storing the status lets a later call skip the wait and report the same result.
            w.reaped = true;
            w.waitStatus = status;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return " (worker process was still running; the IPC channel closed or was malformed)";
        sleep_ms(5);
    }
    // A signal death carries no exit code, so it has to be told apart before the code is read.
    if (WIFSIGNALED(w.waitStatus)) {
        const int sig = WTERMSIG(w.waitStatus);
        if (sig == SIGSEGV || sig == SIGBUS) return " (worker access violation)";
        return " (worker killed by signal " + std::to_string(sig) + ")";
    }
    const int code = WIFEXITED(w.waitStatus) ? WEXITSTATUS(w.waitStatus) : w.waitStatus;
    char hex[16];
    // The code is shown in hexadecimal while exit_explanation takes the number itself: exit code
    // 11 reads 0xb and is explained as a closed input channel.
    std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(code));
    return std::string(" (worker exit code 0x") + hex + ")" + exit_explanation(code);
}

// Judged by the two marks that applyWorkerSyscallFilter leaves on a process: no new privileges,
// and seccomp in state 2, which is filter mode. A process with only one of them is "regular"; one
// whose status can't be read is "unknown".
std::string describeTokenKind(std::uint32_t pid) {
    if (pid == 0) return "unknown";
    long no_new_privs = 0, seccomp = 0;
    if (!status_field(pid, "NoNewPrivs", no_new_privs) || !status_field(pid, "Seccomp", seccomp))
        return "unknown";
    return no_new_privs == 1 && seccomp == 2 ? "app-container" : "regular";
}

// Classifies the file system that holds the path by its magic number. The path must exist; an
// empty or unreachable one gives "unknown", while a file system not listed here gives "other".
std::string sandboxStorageKind(const std::string& path) {
    struct statfs s {};
    if (path.empty() || ::statfs(path.c_str(), &s) != 0) return "unknown";
    switch (static_cast<unsigned long>(s.f_type)) {
    case EXT4_SUPER_MAGIC: // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case 0x3153464a: // jfs
    case REISERFS_SUPER_MAGIC:
    case 0x2fc12fc1:            // zfs
    case 0xca451a4e:            // bcachefs
    case OVERLAYFS_SUPER_MAGIC: // a container's disk, layered over a local one
        return "local-fixed";
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case 0xff534d42: // cifs
    case 0xfe534d42: // smb2
        return "remote";
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
        return "ram-disk";
    default:
        return "other";
    }
}

// Collects the facts about a failed start into one bracketed text of key=value pairs. Facts that
// can't be determined read "unknown" instead of ending the report, so it can be built at whatever
// stage the start stopped.
std::string workerStartupDiagnostics(const std::string& stage, std::uint32_t error) {
    const WorkerProcessState& w = python_state().worker;
    const pid_t sid = ::getsid(0);
    const std::uint32_t self = static_cast<std::uint32_t>(::getpid());
    long seccomp = 0;
    // Tells whether the engine itself runs under a system-call filter; an unreadable status is
    // kept apart from the value 0.
    const bool job_known = status_field(self, "Seccomp", seccomp);
    std::string t = " [worker-startup stage=" + stage;
    t += " build=";
    t += kWorkerPackage;
    t += " parent-pid=" + std::to_string(self);
    t += " child-pid=" + std::to_string(w.processId);
    t += " session=" + (sid < 0 ? std::string("unknown") : std::to_string(sid));
    t += std::string(" account=") + (::geteuid() == 0 ? "local-system" : "user-or-managed-service");
    t += " parent-token=" + describeTokenKind(self);
    // After reaping, the number may belong to an unrelated process, so 0 is passed and the answer
    // is "unknown".
    t += " child-token=" + describeTokenKind(w.reaped ? 0 : w.processId);
    t += std::string(" parent-job=") + (!job_known ? "unknown" : seccomp != 0 ? "yes" : "no");
    t += " cwd=" + (w.storageKind.empty() ? std::string("unknown") : w.storageKind);
    // The start tick must come from workerTickMs, or the difference is meaningless; 0 means that
    // no start was recorded, and the pair is left out.
    if (w.launchStartTick != 0)
        t += " elapsed-ms=" + std::to_string(workerTickMs() - w.launchStartTick);
    if (error != 0) t += " windows-error=" + std::to_string(error);
    t += "]";
    return t;
}

} // namespace tervane
