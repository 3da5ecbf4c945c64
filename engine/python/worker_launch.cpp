/*
 * Starts the sandboxed Python worker and brings it to the point where it answers requests.
 * startWorker checks the layout, finds the worker program, calls launchWorkerProcess and then goes
 * through a handshake of first frame, version check and initialization. The launch opens pipes and
 * folder descriptors, forks a child that confines itself, and steers it over two extra pipes: the
 * child reports on one and waits on the other for permission to run the program. Launch state is
 * kept in python_state().worker, and a launch that fails resets it.
 */
#include "python/worker_launch.hpp"

#include "core/run_state.hpp"
#include "python/direct_unc.hpp"
#include "python/output_files.hpp"
#include "python/sandbox_journal.hpp"
#include "python/worker_diagnostics.hpp"
#include "python/worker_frames.hpp"
#include "python/worker_namespaces.hpp"
#include "python/worker_protocol.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string_view>
#include <strings.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace tervane {

namespace fs = std::filesystem;

namespace {

// Names the one launch step that is to be treated as failed; it stays in force until
// setWorkerLaunchFault changes it.
std::string injected_fault;

bool injected(const char* stage) {
    return injected_fault == stage;
}

// The Landlock interface, declared here so that older kernel headers build too.
struct RulesetAttr {
    std::uint64_t handledFs;
    std::uint64_t handledNet;
    std::uint64_t scoped;
};
// Packed because the kernel expects 12 bytes here, without padding after the descriptor.
struct __attribute__((packed)) PathBeneathAttr {
    std::uint64_t allowed;
    std::int32_t parentFd;
};
constexpr long kSysCreateRuleset = 444;
constexpr long kSysAddRule = 445;
constexpr long kSysRestrictSelf = 446;
constexpr unsigned kRulesetVersion = 1;
constexpr int kRulePathBeneath = 1;

// Bits 6 and 9 to 12 have no name here, yet handled_fs covers them. Landlock denies a handled
// right that no rule grants, so those operations are refused everywhere.
constexpr std::uint64_t kExecute = 1ULL << 0, kWriteFile = 1ULL << 1, kReadFile = 1ULL << 2,
                        kReadDir = 1ULL << 3, kRemoveDir = 1ULL << 4, kRemoveFile = 1ULL << 5,
                        kMakeDir = 1ULL << 7, kMakeReg = 1ULL << 8, kRefer = 1ULL << 13,
                        kTruncate = 1ULL << 14, kIoctlDev = 1ULL << 15;
constexpr std::uint64_t kNetBindTcp = 1, kNetConnectTcp = 2;
constexpr std::uint64_t kScopeAbstractUnix = 1, kScopeSignal = 2;

// Asks for just the rights the kernel's ABI knows, as an unknown bit makes it reject the ruleset.
// ABI 1 gives 0x1FFF, ABI 2 0x3FFF, ABI 3 and 4 0x7FFF, and ABI 5 0xFFFF.
std::uint64_t handled_fs(int abi) {
    std::uint64_t h = (1ULL << 13) - 1;
    if (abi >= 2) h |= kRefer;
    if (abi >= 3) h |= kTruncate;
    if (abi >= 5) h |= kIoctlDev;
    return h;
}

// What the child reports on its report pipe: a stage code and an errno.
enum ChildStage : std::int32_t { kReady = 0, kPolicy = 1, kJob = 2, kExec = 3 };
struct ChildReport {
    std::int32_t stage;
    std::int32_t error;
};

// Everything the child needs, made before the fork: after it only system calls run.
struct ChildPlan {
    pid_t parent = 0;
    int workerIn = -1, workerOut = -1, nullDevice = -1, report = -1, start = -1;
    int abi = 0;
    const NamespaceRoot* root = nullptr; // null: no namespaces
    // ruleFds and ruleRights run in parallel: entry i of one belongs to entry i of the other.
    std::vector<int> ruleFds;
    std::vector<std::uint64_t> ruleRights;
    const char* program = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
};

// Reports the errno of the call that just failed, so nothing may run between that call and this
// one. _exit skips the exit handlers and buffered output inherited from the engine.
[[noreturn]] void child_fail(int report, std::int32_t stage) {
    const ChildReport r{stage, errno};
    [[maybe_unused]] const ssize_t n = ::write(report, &r, sizeof r);
    _exit(1);
}

// Only the granted folders (and the null device) stay reachable, and no TCP port or abstract
// socket, nor any process outside the domain for signals, where the kernel offers that.
void apply_landlock(const ChildPlan& c) {
    RulesetAttr attr{handled_fs(c.abi), 0, 0};
    // The size tells the kernel which fields are present: 8 bytes below ABI 4, 16 for ABI 4 and 5,
    // and 24 from ABI 6. No network rule is ever added, so handling the two TCP rights denies them
    // outright.
    std::size_t size = sizeof(std::uint64_t);
    if (c.abi >= 4) {
        attr.handledNet = kNetBindTcp | kNetConnectTcp;
        size = 2 * sizeof(std::uint64_t);
    }
    if (c.abi >= 6) {
        attr.scoped = kScopeAbstractUnix | kScopeSignal;
        size = sizeof attr;
    }
    const long ruleset = ::syscall(kSysCreateRuleset, &attr, size, 0U);
    if (ruleset < 0) child_fail(c.report, kPolicy);
    for (std::size_t i = 0; i < c.ruleFds.size(); ++i) {
        // A rule may hold only rights that the ruleset handles, otherwise the kernel rejects it.
        // On ABI 1 the mask removes kRefer and kTruncate from the writable folder's rights.
        const PathBeneathAttr rule{c.ruleRights[i] & attr.handledFs, c.ruleFds[i]};
        if (::syscall(kSysAddRule, ruleset, kRulePathBeneath, &rule, 0U) != 0)
            child_fail(c.report, kPolicy);
    }
    if (::syscall(kSysRestrictSelf, ruleset, 0U) != 0) child_fail(c.report, kPolicy);
    ::close(static_cast<int>(ruleset));
}

[[noreturn]] void run_child(const ChildPlan& c) {
    // Linux ties this signal to the thread that made the child, so that thread has to live as long
    // as the worker.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) child_fail(c.report, kJob);
    // The engine may have ended before the death signal was armed. In a PID namespace of its
    // own the child sees no parent (0); there the start pipe's end of file tells.
    if (c.root == nullptr && ::getppid() != c.parent) _exit(1);
    // A session of its own cuts the worker off from the engine's terminal and its Ctrl-C.
    if (::setsid() < 0) child_fail(c.report, kJob);
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_CORE, &none) != 0) child_fail(c.report, kJob);
    // Must precede apply_landlock: without this flag the kernel lets only a privileged process
    // restrict itself.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) child_fail(c.report, kPolicy);
    // Comes before Landlock, whose domain forbids changing mounts afterwards.
    if (c.root != nullptr && !enterNamespaceRoot(*c.root)) child_fail(c.report, kPolicy);
    if (c.abi > 0) apply_landlock(c);

    // Above every target number first, so that no move overwrites a source.
    const int in = ::fcntl(c.workerIn, F_DUPFD, 10);
    const int out = ::fcntl(c.workerOut, F_DUPFD, 10);
    const int err = ::fcntl(c.nullDevice, F_DUPFD, 10);
    const int report = ::fcntl(c.report, F_DUPFD, 10);
    const int start = ::fcntl(c.start, F_DUPFD, 10);
    if (in < 0 || out < 0 || err < 0 || report < 0 || start < 0) child_fail(c.report, kPolicy);
    // The report pipe gets its final number first. The moves to 0, 1, 2 and 4 may overwrite
    // c.report, so failures from here on are sent to 3.
    if (::dup2(report, 3) < 0) child_fail(c.report, kPolicy);
    if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::dup2(start, 4) < 0)
        child_fail(3, kPolicy);
    // Besides the temporary copies, this drops the child's own copy of the start pipe's write end.
    // Were it left open, the read on 4 would never see end of file if the engine died.
    if (::syscall(SYS_close_range, 5U, ~0U, 0U) != 0) child_fail(3, kPolicy);
    // dup2 clears close-on-exec, which is right for 0 to 2 but not here: 3 has to close on a
    // successful execve, because the engine takes that end of file as success.
    if (::fcntl(3, F_SETFD, FD_CLOEXEC) != 0 || ::fcntl(4, F_SETFD, FD_CLOEXEC) != 0)
        child_fail(3, kPolicy);

    const ChildReport ready{kReady, 0};
    if (::write(3, &ready, sizeof ready) != static_cast<ssize_t>(sizeof ready)) _exit(1);
    // Held here, as if suspended, until the engine has seen every step succeed.
    char go = 0;
    // End of file instead of a byte means that the engine ended or gave up the launch.
    if (::read(4, &go, 1) != 1) _exit(1);
    ::execve(c.program, c.argv, c.envp);
    // Reached only if execve failed, since on success it does not return.
    child_fail(3, kExec);
}

// The text must end with an open bracket and the words before the number; EAGAIN yields "(Windows
// error 11)".
std::string with_error(const char* text, int error) {
    return std::string(text) + std::to_string(static_cast<std::uint32_t>(error)) + ")";
}

std::string sandbox_identity;

// This clock also counts time spent suspended. Joined to the process id, it keeps profile names
// apart when an id is used again.
std::uint64_t ms_since_boot() {
    timespec t{};
    ::clock_gettime(CLOCK_BOOTTIME, &t);
    return static_cast<std::uint64_t>(t.tv_sec) * 1000U +
           static_cast<std::uint64_t>(t.tv_nsec) / 1000000U;
}

// TERVANE_PYTHON_SANDBOX_LAYERS, when set, names the layers a launch may use ("namespaces",
// "landlock", separated by commas), so that each can be tried alone; unset, both are used
// where the kernel offers them. Neither named leaves no confinement, which the launch refuses.
bool layer_allowed(std::string_view layer) {
    // An empty value counts as unset. Names must match exactly, so in "landlock, namespaces" the
    // blank keeps the second one from being recognized.
    const char* v = std::getenv("TERVANE_PYTHON_SANDBOX_LAYERS");
    if (v == nullptr || *v == '\0') return true;
    std::string_view rest(v);
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        if (rest.substr(0, comma) == layer) return true;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return false;
}

// A run that ends by an error takes its worker and the worker's journal with it, as the
// normal end does; the death signal alone would leave the journal for the next launch.
void end_worker_at_exit() {
    // A process id of 0 means that there is no worker, as abandon() in the launch leaves it.
    if (python_state().worker.processId != 0) terminateWorker();
}

// Leaves -1 behind, so abandon() can pass over descriptors that were already closed or handed on.
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

} // namespace

// Takes one of the stage names that launchWorkerProcess compares, such as "prepare-job"; any other
// text has no effect.
void setWorkerLaunchFault(const std::string& stage) {
    injected_fault = stage;
}

// With the version flag the call creates nothing and returns the ABI number. An error, as on a
// kernel without Landlock, becomes 0, which the launch reads as not available.
int landlockAbi() {
    const long abi = ::syscall(kSysCreateRuleset, nullptr, 0, kRulesetVersion);
    return abi > 0 ? static_cast<int>(abi) : 0;
}

// Built from scratch, so nothing of the engine's own environment reaches the worker. The home and
// temporary folders all name the working directory, the one folder that confinementPlan marks
// writable.
std::vector<std::string> buildWorkerEnvironment(const SandboxLayout& layout) {
    const std::string wd = layout.workingDirectory.string();
    std::vector<std::string> env{"PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
    for (const char* name : {"LOCALAPPDATA", "TEMP", "TMP", "TMPDIR", "HOME"})
        env.push_back(std::string(name) + "=" + wd);
    // The resulting order is HOME, LANG, LOCALAPPDATA, PATH, TEMP, TMP, TMPDIR.
    std::stable_sort(env.begin(), env.end(), [](const std::string& a, const std::string& b) {
        return ::strcasecmp(a.c_str(), b.c_str()) < 0;
    });
    return env;
}

// The working directory goes in first, so a later path equal to it is dropped as a duplicate and
// the folder stays writable.
std::vector<GrantedPath> confinementPlan(const SandboxLayout& layout, const fs::path& worker) {
    std::vector<GrantedPath> plan{{layout.workingDirectory, true}};
    auto add = [&plan](const fs::path& p) {
        std::error_code ec;
        const fs::path c = fs::canonical(p, ec);
        // A folder that does not exist on this system is left out instead of failing the launch.
        if (ec) return;
        for (const GrantedPath& g : plan)
            if (g.path == c) return;
        plan.push_back({c, false});
    };
    add(worker.parent_path());
    for (const fs::path& p : layout.runtimeFolders)
        add(p);
    for (const char* p : {"/usr/lib/python3.11", "/usr/lib/x86_64-linux-gnu", "/lib64"})
        add(p);
    return plan;
}

// Every failure goes through fail(), which writes the message and undoes whatever was done so far.
// On success the state holds the worker's process id and the engine's two pipe ends.
bool launchWorkerProcess(const SandboxLayout& layout, const fs::path& worker,
                         std::string& message) {
    WorkerProcessState& w = python_state().worker;
    w.launchStartTick = workerTickMs();
    w.storageKind = sandboxStorageKind(layout.workingDirectory.string());

    int request[2] = {-1, -1}, response[2] = {-1, -1}, report[2] = {-1, -1}, start[2] = {-1, -1};
    int null_device = -1;
    std::vector<int> rule_fds;
    pid_t child = 0;
    auto abandon = [&]() {
        for (int* fd : {&request[0], &request[1], &response[0], &response[1], &null_device,
                        &report[0], &report[1], &start[0], &start[1]})
            close_fd(*fd);
        for (int& fd : rule_fds)
            close_fd(fd);
        // The child is killed and then waited for, so that no zombie remains; the wait is repeated
        // if a signal interrupts it.
        if (child > 0) {
            ::kill(child, SIGKILL);
            while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        w.processId = 0;
        w.threadId = 0;
        w.reaped = false;
        w.waitStatus = 0;
        w.launchStartTick = 0;
        w.storageKind.clear();
        w.confinement.clear();
        sandbox_identity.clear();
        removeAclJournal();
    };
    auto fail = [&](const std::string& text, const char* stage, int error) {
        // The diagnostics are gathered before abandon() clears the process id, start tick and
        // storage kind. Callers may pass message itself as text, because the new string is
        // complete before it is assigned.
        message = text + workerStartupDiagnostics(stage, static_cast<std::uint32_t>(error));
        abandon();
        return false;
    };

    if (injected("prepare-ipc") || ::pipe2(request, O_CLOEXEC) != 0 ||
        ::pipe2(response, O_CLOEXEC) != 0)
        return fail("failed to create the sandbox worker IPC pipes", "prepare-ipc", 0);
    null_device =
        injected("prepare-handle-allowlist") ? -1 : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_device < 0)
        return fail("failed to prepare the sandbox worker handle allowlist",
                    "prepare-handle-allowlist", 0);

    // Stale journals, admission, identity, this launch's journal, the plan of what the worker
    // may reach, and its validation.
    if (!prepareJournals(layout.workingDirectory, message))
        return fail(message, "prepare-app-container", 0);
    // A folder named by a UNC path could be confined only by the system's direct-UNC interface,
    // never by the grants below; its admission ends in the probe's refusal here. The working
    // directory is canonical (it begins with "/"), so this holds only for a foreign text.
    if (isNativeUncPath(layout.workingDirectory) &&
        !checkUncWorkingDirectory(layout.workingDirectory.wstring(), message))
        return fail(message, "prepare-app-container", 0);
    // Landlock adds up the rights granted along a path, so a read-only folder beneath the writable
    // one would be writable as well.
    for (const fs::path& r : layout.runtimeFolders)
        if (pathWithin(layout.workingDirectory, r))
            return fail("Windows cannot enforce a read-only runtime nested in the writable "
                        "Python working directory",
                        "prepare-app-container", 0);
    // The injected fault makes both layers look absent, which leads to the ordinary refusal below.
    const bool refused = injected("prepare-app-container");
    const int abi = refused || !layer_allowed("landlock") ? 0 : landlockAbi();
    const bool namespaces = !refused && layer_allowed("namespaces") && userNamespacesUsable();
    // One layer is enough. With the layers set to "landlock" on a kernel without Landlock,
    // namespaces are not tried and the launch is refused.
    if (abi == 0 && !namespaces)
        return fail("sandboxed Python cannot be confined on this system: neither user "
                    "namespaces nor Landlock are available",
                    "prepare-app-container", 0);
    // Process 4321 at 98765 ms after boot gives "tervane.python.sandbox.4321.98765".
    const std::string profile = "tervane.python.sandbox." + std::to_string(::getpid()) + "." +
                                std::to_string(ms_since_boot());
    sandbox_identity = "linux-sandbox:" + profile;
    const std::vector<GrantedPath> granted = confinementPlan(layout, worker);
    std::vector<fs::path> journaled;
    std::vector<std::pair<fs::path, bool>> binds;
    for (const GrantedPath& g : granted) {
        journaled.push_back(g.path);
        binds.emplace_back(g.path, g.writable);
    }
    // Written before any process exists, so a launch that is cut short later has already recorded
    // its folders.
    if (!writeAclJournal(profile, sandbox_identity, journaled, message))
        return fail(message, "prepare-app-container", 0);
    std::vector<std::uint64_t> rights;
    for (const GrantedPath& g : granted) {
        const int mode = g.writable ? (R_OK | W_OK) : (R_OK | X_OK);
        // Opening with O_PATH needs no read permission on the folder itself, so access() has to
        // test the engine's rights separately.
        const int fd = ::open(g.path.c_str(), O_PATH | O_CLOEXEC);
        if (fd < 0 || ::access(g.path.c_str(), mode) != 0) {
            // This descriptor is not in rule_fds yet, so abandon() would not close it.
            if (fd >= 0) ::close(fd);
            return fail("the AppContainer ACL did not take effect on " + g.path.string(),
                        "prepare-app-container", 0);
        }
        rule_fds.push_back(fd);
        // The writable folder is granted no kExecute and the others no right to write;
        // apply_landlock later removes what an older ABI does not know.
        rights.push_back(g.writable ? (kReadFile | kReadDir | kWriteFile | kRemoveDir |
                                       kRemoveFile | kMakeDir | kMakeReg | kRefer | kTruncate)
                                    : (kReadFile | kReadDir | kExecute));
    }
    // The worker reopens the null device for its standard streams.
    const int null_rule = ::open("/dev/null", O_PATH | O_CLOEXEC);
    if (null_rule < 0)
        return fail("the AppContainer ACL did not take effect on /dev/null",
                    "prepare-app-container", 0);
    rule_fds.push_back(null_rule);
    // Only rights that apply to files: the kernel rejects directory rights such as kReadDir for
    // something that is not a directory.
    rights.push_back(kReadFile | kWriteFile);
    const NamespaceRoot root = namespaces ? planNamespaceRoot(binds) : NamespaceRoot{};

    if (injected("prepare-job"))
        return fail("failed to configure the sandbox worker job object", "prepare-job", 0);

    const std::vector<std::string> env = buildWorkerEnvironment(layout);
    if (injected("prepare-environment"))
        return fail("failed to create the sandbox worker environment (Windows error 0)",
                    "prepare-environment", 0);
    // envp and argv point into env and program, so those strings must stay unchanged until the
    // child has been made.
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const std::string program = worker.string();
    std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};

    // The report pipe carries the child's progress to the engine, and the start pipe carries the
    // single byte that lets it go on.
    if (injected("prepare-launch-policy") || ::pipe2(report, O_CLOEXEC) != 0 ||
        ::pipe2(start, O_CLOEXEC) != 0)
        return fail("failed to allocate the sandbox worker launch policy", "prepare-launch-policy",
                    0);

    // Filled in before the fork because the vectors allocate. Another thread may hold the
    // allocator's lock at that moment, and in the child it would never be released.
    ChildPlan plan;
    plan.parent = ::getpid();
    plan.workerIn = request[0];
    plan.workerOut = response[1];
    plan.nullDevice = null_device;
    plan.report = report[1];
    plan.start = start[0];
    plan.abi = abi;
    plan.root = namespaces ? &root : nullptr;
    plan.ruleFds = rule_fds;
    plan.ruleRights = rights;
    plan.program = program.c_str();
    plan.argv = argv.data();
    plan.envp = envp.data();

    // Both ways of making the child are treated like fork: negative on error, 0 in the child, the
    // process id in the engine.
    child = injected("create-process") ? -1 : namespaces ? cloneIntoNamespaces() : ::fork();
    if (child < 0) {
        const int e = injected("create-process") ? EAGAIN : errno;
        // kill with -1 would signal every process the engine may signal, so the failed result must
        // not survive into abandon().
        child = 0;
        return fail(
            with_error("failed to create the AppContainer worker process (Windows error ", e),
            "create-process", e);
    }
    if (child == 0) run_child(plan);
    // On Linux a process's first thread has the same id as the process.
    w.processId = static_cast<std::uint32_t>(child);
    w.threadId = static_cast<std::uint32_t>(child);
    w.reaped = false;
    // The last case implies abi > 0, since a launch with neither layer was refused above.
    w.confinement = namespaces && abi > 0 ? "namespaces+landlock"
                    : namespaces          ? "namespaces"
                                          : "landlock";
    // Only the worker holds its ends from here on.
    close_fd(request[0]);
    // With this end still open in the engine, reading responses would not see end of file after
    // the worker dies.
    close_fd(response[1]);
    close_fd(null_device);
    // Needed for the second read_report below, which waits for end of file and would otherwise
    // block on the engine's own copy.
    close_fd(report[1]);
    close_fd(start[0]);
    for (int& fd : rule_fds)
        close_fd(fd);

    // True only for a whole 8-byte report; end of file gives false. Writes this small reach a pipe
    // in one piece, so a report is never split.
    auto read_report = [&](ChildReport& r) {
        ssize_t n = 0;
        do {
            n = ::read(report[0], &r, sizeof r);
        } while (n < 0 && errno == EINTR);
        return n == static_cast<ssize_t>(sizeof r);
    };
    ChildReport r{};
    if (!read_report(r) || r.stage != kReady || injected("assign-job")) {
        // kJob covers the death signal, the session and the core limit. A child that ended without
        // reporting leaves r at zero and falls through to the policy message with error 0.
        if (injected("assign-job") || r.stage == kJob)
            return fail(with_error("failed to assign the sandbox worker job object (Windows error ",
                                   r.error),
                        "assign-job", r.error);
        message = "failed to apply the sandbox worker launch policy";
        return fail(message, "create-process", r.error);
    }
    const char go = 1;
    if (injected("resume-thread") || ::write(start[1], &go, 1) != 1)
        return fail(with_error("failed to resume the sandbox worker (Windows error ", errno),
                    "resume-thread", errno);
    close_fd(start[1]);
    // End of file: the program replaced the child; a report: it could not.
    if (read_report(r))
        return fail(with_error("failed to resume the sandbox worker (Windows error ", r.error),
                    "resume-thread", r.error);
    // A child killed just before execve also produces end of file; startWorker notices that while
    // waiting for the first frame.
    close_fd(report[0]);

    if (injected("bind-parent-ipc"))
        return fail("failed to convert the sandbox worker IPC handles", "bind-parent-ipc", 0);
    // The worker state owns these two ends from here on, and -1 marks the local copies as given
    // away.
    w.requestDescriptor = request[1];
    w.responseDescriptor = response[0];
    request[1] = -1;
    response[0] = -1;
    return true;
}

PythonResult startWorker() {
    PythonEngineState& s = python_state();
    if (!s.sandboxWorkingDirectory.empty()) return PythonResult::success();
    SandboxLayout layout;
    std::string message;
    if (!checkSandboxLayout(s.baseDirectory.string(), s.outputFolder, s.programPath, layout,
                            message))
        return PythonResult::failure(message);
    // From here on the settings hold the checked forms from the layout, and the steps below rely
    // on those, not on the caller's spelling.
    s.programPath = layout.executablePath.string();
    s.outputFolder = layout.outputDirectory.string();
    s.sandboxWorkingDirectory = layout.workingDirectory;
    s.baseDirectory = layout.workingDirectory;
    s.sandboxOutputDirectory = layout.outputDirectory;
    s.sandboxRuntimePaths = layout.runtimeFolders;
    if (!openOutputDirectory(s.outputFolder, true))
        return PythonResult::failure("failed to open the sandbox output directory safely");
    if (!collectBuiltinModuleNames(s.programPath, s.modulesFolderName, s.builtinModuleNames,
                                   message))
        return PythonResult::failure(message);

    fs::path worker;
    {
        std::error_code ec;
        const fs::path install = fs::canonical(layout.executablePath.parent_path(), ec);
        const fs::path candidate = install / "python-worker";
        // symlink_status does not follow links, so a link named python-worker is refused even if
        // it leads to a regular file.
        const fs::file_status st = ec ? fs::file_status{} : fs::symlink_status(candidate, ec);
        if (ec || !fs::is_regular_file(st))
            return PythonResult::failure("dedicated sandboxed Python worker is missing from the "
                                         "trusted engine installation directory");
        worker = fs::canonical(candidate, ec);
        if (ec)
            return PythonResult::failure("could not resolve the dedicated sandboxed Python worker "
                                         "from the trusted engine installation directory");
        // Each folder within the other means that they are the same folder, so the worker must lie
        // directly in the installation folder.
        if (!pathWithin(install, worker.parent_path()) ||
            !pathWithin(worker.parent_path(), install))
            return PythonResult::failure("dedicated sandboxed Python worker resolves outside the "
                                         "trusted engine installation directory");
    }
    if (!launchWorkerProcess(layout, worker, message))
        return PythonResult::failure(message.empty() ? "failed to start sandboxed Python worker"
                                                     : message);
    // Registered only once a worker runs; launch failures before this have already cleaned up
    // after themselves.
    program_exit_cleanup_add(end_worker_at_exit);

    bool timedOut = false;
    int pipeError = 0;
    // readFrame has no time limit of its own, so this bounded wait comes first and keeps a silent
    // worker from blocking the engine.
    if (!waitForWorkerFrame(timedOut, pipeError)) {
        message = timedOut ? "sandboxed Python worker did not acknowledge worker entry within 5 "
                             "seconds"
                           : "sandboxed Python worker failed before acknowledging worker entry";
        if (pipeError != 0)
            message += " (IPC pipe Windows error " +
                       std::to_string(static_cast<std::uint32_t>(pipeError)) + ")";
        // The exit state is described before terminateWorker() is called, so the text tells how
        // the worker was found and not how it was ended.
        message += workerExitDiagnostics();
        message += workerStartupDiagnostics("awaiting-worker-entry",
                                            static_cast<std::uint32_t>(pipeError));
        terminateWorker();
        return PythonResult::failure(message);
    }
    WorkerFrame frame;
    if (!readFrame(s.worker.responseDescriptor, frame) ||
        frame.type != static_cast<std::int32_t>(WorkerMessageType::WorkerEntry)) {
        message = "sandboxed Python worker sent an invalid worker-entry acknowledgement" +
                  workerExitDiagnostics() + workerStartupDiagnostics("worker-entry-protocol", 0);
        terminateWorker();
        return PythonResult::failure(message);
    }
    // The reader keeps a reference to the payload, so frame has to outlive it.
    WorkerMessageReader in(frame.payload);
    std::int32_t protocol = 0;
    std::string package;
    // atEnd() also rejects surplus bytes: protocol 1 with package "11.0.2" must be exactly 4 + 4 +
    // 6 = 14 bytes.
    if (!in.readInt32(protocol) || !in.readString(package) || !in.atEnd()) {
        message = "sandboxed Python worker sent a malformed worker-entry acknowledgement" +
                  workerStartupDiagnostics("worker-entry-protocol", 0);
        terminateWorker();
        return PythonResult::failure(message);
    }
    // Both must be equal; there is no range of acceptable versions.
    if (protocol != kWorkerProtocol || package != kWorkerPackage) {
        message = "sandboxed Python worker is incompatible with this engine (engine protocol " +
                  std::to_string(kWorkerProtocol) + ", package " + kWorkerPackage +
                  "; worker identity did not match)" +
                  workerStartupDiagnostics("worker-entry-version", 0);
        terminateWorker();
        return PythonResult::failure(message);
    }
    // Sent only after the versions matched, so both sides agree on how the payload is laid out.
    const WorkerResponse reply = workerRequest(1, workerInitPayload());
    if (reply.status != 0) {
        stopWorker();
        return PythonResult::failure(
            reply.message.empty() ? "failed to initialize sandboxed Python worker" : reply.message);
    }
    return PythonResult::success();
}

} // namespace tervane
