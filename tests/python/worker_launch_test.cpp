// The confined start of the sandboxed worker: its environment, a start that fails at each stage
// and leaves nothing behind, and whole runs whose Python meets the confinement.

#include "python/python_modes.hpp"
#include "python/sandbox_journal.hpp"
#include "python/worker_launch.hpp"
#include "python/worker_namespaces.hpp"
#include "python/worker_protocol.hpp"
#include "support/deck_edit.hpp"
#include "support/run_program.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tervane;
using namespace tervane::testing;
namespace fs = std::filesystem;

namespace {

// Folder of the confinement deck and its probe script. The trailing slash lets a file name be
// appended directly.
const std::string kDeck = std::string(TERVANE_TEST_DECKS) + "/python/confined/";

// Reads to end of file without asking for the size first, which also suits /proc files, whose
// reported size is zero. A file that cannot be opened gives an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The count includes the descriptor the directory iterator itself holds, so a single result is one
// too high; compare two results instead.
int open_descriptors() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// Processes whose current directory is the folder: the workers a run there started.
std::vector<pid_t> processes_in(const fs::path& folder) {
    std::vector<pid_t> found;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        // Entries of /proc with a purely numeric name are processes; the rest, such as "self" or
        // "meminfo", are passed over.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ec;
        // The kernel reports the resolved path, so the folder passed in must be canonical to
        // match. A process that has gone, or whose link may not be read, sets ec and is skipped.
        if (fs::read_symlink(e.path() / "cwd", ec) != folder || ec) continue;
        const std::string stat = slurp(e.path() / "stat");
        // The command name stands in parentheses and may itself contain spaces or ')', so the
        // search runs from the end. In "42 (worker) Z 1" the state letter is two characters after
        // the last ')'; Z marks a zombie, which no longer runs and is not counted.
        const std::size_t close = stat.rfind(')');
        if (close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'Z')
            continue;
        found.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return found;
}

// Journals of the launches go to the test's own folder.
struct JournalFolder {
    // The order of these members matters: path is computed from dir and env from path. Destruction
    // runs in reverse, so env goes before the folder its value names.
    TempDir dir;
    fs::path path = fs::canonical(dir.path());
    ScopedEnv env{"TERVANE_PYTHON_SANDBOX_JOURNAL_DIR", path.string()};
};

// D holds the deck, the probe and inside.txt; outside.txt lies next to D.
fs::path probe_folder(const TempDir& dir, const std::string& deck) {
    // Canonical because processes_in compares this path with the kernel's resolved link. Creating
    // "out" below also creates D.
    const fs::path d = fs::canonical(dir.path()) / "D";
    fs::create_directories(d / "out");
    // Each stream is a temporary that closes at the end of its statement, so the files are
    // complete before a run reads them.
    std::ofstream(d / "deck.k") << deck;
    fs::copy_file(kDeck + "probe.py", d / "probe.py");
    std::ofstream(d / "inside.txt") << "in";
    std::ofstream(dir.path() / "outside.txt") << "out";
    return d;
}

} // namespace

// Comparing whole vectors pins the order as well as the contents, and a variable leaking in from
// the test's own environment would make the list too long.
TEST(WorkerLaunch, EnvironmentNamesTheWorkingDirectoryForEveryHomeAndTemporaryFolder) {
    SandboxLayout layout;
    layout.workingDirectory = "/w/d";
    const std::vector<std::string> expected{
        "HOME=/w/d", "LANG=C.UTF-8", "LOCALAPPDATA=/w/d", "PATH=/usr/bin:/bin",
        "TEMP=/w/d", "TMP=/w/d",     "TMPDIR=/w/d"};
    EXPECT_EQ(buildWorkerEnvironment(layout), expected);
}

TEST(WorkerLaunch, EachFailingStageIsNamedAndLeavesNothing) {
    if (landlockAbi() == 0 && !userNamespacesUsable())
        GTEST_SKIP() << "this machine offers no confinement";
    struct Case {
        const char* stage;
        const char* message;
    };
    // Each message is compared as a prefix. The text for resume-thread stops before its error
    // number, which leaves that number open.
    const Case cases[] = {
        {"prepare-ipc", "failed to create the sandbox worker IPC pipes"},
        {"prepare-handle-allowlist", "failed to prepare the sandbox worker handle allowlist"},
        {"prepare-app-container", "sandboxed Python cannot be confined on this system: neither "
                                  "user namespaces nor Landlock are available"},
        {"prepare-job", "failed to configure the sandbox worker job object"},
        {"prepare-environment",
         "failed to create the sandbox worker environment (Windows error 0)"},
        {"prepare-launch-policy", "failed to allocate the sandbox worker launch policy"},
        {"create-process", "failed to create the AppContainer worker process (Windows error 11)"},
        {"assign-job", "failed to assign the sandbox worker job object (Windows error 0)"},
        {"resume-thread", "failed to resume the sandbox worker (Windows error "},
        {"bind-parent-ipc", "failed to convert the sandbox worker IPC handles"},
    };
    JournalFolder journals;
    TempDir dir;
    // Taken once the temporary folders exist and before the first py_init_, so each later count is
    // measured against a process without an interpreter or worker.
    const int before = open_descriptors();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage);
        py_init_(TERVANE_EXE, dir.str(), dir.str(), kPythonSandboxed);
        // The fault is cleared straight after the start, before any check, so it cannot reach the
        // next case or the start without a fault at the end.
        setWorkerLaunchFault(c.stage);
        const PythonResult r = startWorker();
        setWorkerLaunchFault("");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message.rfind(c.message, 0), 0u) << r.message;
        EXPECT_NE(r.message.find(std::string("stage=") + c.stage), std::string::npos) << r.message;
        // Read before py_finalize_, so these values show that the failed start itself reset the
        // state, not the shutdown after it.
        const WorkerProcessState& w = python_state().worker;
        EXPECT_EQ(w.processId, 0u);
        EXPECT_EQ(w.requestDescriptor, -1);
        EXPECT_EQ(w.responseDescriptor, -1);
        EXPECT_EQ(w.launchStartTick, 0u);
        EXPECT_TRUE(w.storageKind.empty());
        int status = 0;
        // With WNOHANG, -1 means there is no child at all. A result of 0 would mean one still
        // runs, and a positive one would be a dead child nobody had collected.
        EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1) << "a child is left";
        py_finalize_();
        EXPECT_EQ(open_descriptors(), before);
        EXPECT_TRUE(fs::is_empty(journals.path));
    }
    // Without a fault the same start brings the worker up, and it ends with the interpreter.
    py_init_(TERVANE_EXE, dir.str(), dir.str(), kPythonSandboxed);
    const PythonResult r = startWorker();
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_NE(python_state().worker.processId, 0u);
    EXPECT_TRUE(startWorker().ok); // a second start finds it running
    // The launch takes its journal folder from the environment variable that JournalFolder sets.
    // The file exists while the worker runs and is gone after py_finalize_.
    EXPECT_EQ(activeJournalPath().parent_path(), journals.path);
    EXPECT_TRUE(fs::exists(activeJournalPath()));
    py_finalize_();
    EXPECT_TRUE(fs::is_empty(journals.path));
    int status = 0;
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(open_descriptors(), before);
}

// Each layer alone confines as both together do; without either the run is refused.
TEST(WorkerLaunch, AWholeRunsPythonReachesOnlyItsFolderAndTheEngine) {
    const bool landlock = landlockAbi() > 0, namespaces = userNamespacesUsable();
    if (!landlock && !namespaces) GTEST_SKIP() << "this machine offers no confinement";
    struct Case {
        const char* layers;
        bool runs;
    };
    // The empty value must run because the skip above has left at least one layer available. A
    // single named layer is expected to run just where the kernel offers it; otherwise the run has
    // to be refused.
    const Case cases[] = {
        {"", true}, {"landlock", landlock}, {"namespaces", namespaces}, {"none", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layers);
        // The engine runs here as a separate program, so the choice of layers is handed to it
        // through the environment and lasts for one iteration.
        const ScopedEnv layers("TERVANE_PYTHON_SANDBOX_LAYERS", std::string(c.layers));
        JournalFolder journals;
        TempDir dir;
        const fs::path d = probe_folder(dir, slurp(kDeck + "deck.k"));
        const ProgramResult r = run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "out"}, d.string());
        // Checked ahead of the branch, so a refused run is held to the same rule as a completed
        // one: no process in D and no journal.
        EXPECT_TRUE(processes_in(d).empty());
        EXPECT_TRUE(fs::is_empty(journals.path));
        if (!c.runs) {
            EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
            EXPECT_NE((r.out + r.err).find("neither user namespaces nor Landlock"),
                      std::string::npos)
                << r.out << r.err;
            continue;
        }
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        for (const char* line : {"passwd blocked", "socket blocked", "spawn blocked",
                                 "outside blocked", "inside ok", "write ok"})
            EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
        // Read from outside the sandbox: the probe's "write ok" could also be true of a private
        // copy, while this shows the file arrived in the real folder.
        EXPECT_EQ(slurp(d / "out" / "w.txt"), "x");
    }
}

TEST(WorkerLaunch, ARunEndedByAPythonErrorTakesItsWorkerAndJournal) {
    if (landlockAbi() == 0 && !userNamespacesUsable())
        GTEST_SKIP() << "this machine offers no confinement";
    JournalFolder journals;
    TempDir dir;
    // The deck now calls a function the probe module does not have, so Python raises an error in
    // the middle of a run whose worker is already up.
    const fs::path d =
        probe_folder(dir, replaced(slurp(kDeck + "deck.k"), "probe.run(1)", "probe.absent(1)"));
    const ProgramResult r = run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "out"}, d.string());
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("has no attribute 'absent'"), std::string::npos) << r.err;
    EXPECT_TRUE(processes_in(d).empty());
    EXPECT_TRUE(fs::is_empty(journals.path));
}

namespace {

// Returns the text after the colon and leading blanks, keeping inner tabs: "NSpid:\t4711\t1" asked
// for "NSpid" gives "4711\t1". A field without a value gives "", and a missing field or process
// gives "?", so neither can pass for an expected value.
std::string status_field(pid_t pid, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name + ":", 0) == 0) {
            const std::size_t v = line.find_first_not_of(" \t", name.size() + 1);
            return v == std::string::npos ? "" : line.substr(v);
        }
    return "?";
}

// Mount point and options of each mount the process sees, from its mountinfo.
std::vector<std::pair<std::string, std::string>> mounts_of(pid_t pid) {
    std::vector<std::pair<std::string, std::string>> found;
    std::ifstream in("/proc/" + std::to_string(pid) + "/mountinfo");
    for (std::string line; std::getline(in, line);) {
        // The first six fields are separated by blanks, and the kernel escapes blanks inside
        // paths, so plain extraction splits them correctly. "501 480 0:52 / /dev/null rw,nosuid"
        // gives "/dev/null" with "rw,nosuid".
        std::istringstream fields(line);
        std::string id, parent, dev, root, point, options;
        fields >> id >> parent >> dev >> root >> point >> options;
        found.emplace_back(point, options);
    }
    return found;
}

// The links read like "mnt:[4026531841]" and are equal exactly when both processes share the
// namespace. A link that cannot be read gives an empty path, which compares as different.
bool same_namespace(pid_t pid, const char* kind) {
    std::error_code ec;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/ns/" + kind, ec) ==
           fs::read_symlink(std::string("/proc/self/ns/") + kind, ec);
}

} // namespace

TEST(WorkerLaunch, InNamespacesTheWorkerSeesOnlyItsGrantsOnAReadOnlyRootWithoutCapabilities) {
    if (!userNamespacesUsable()) GTEST_SKIP() << "this kernel refuses user namespaces";
    JournalFolder journals;
    TempDir dir;
    py_init_(TERVANE_EXE, dir.str(), dir.str(), kPythonSandboxed);
    const PythonResult r = startWorker();
    ASSERT_TRUE(r.ok) << r.message;
    const WorkerProcessState& w = python_state().worker;
    const auto pid = static_cast<pid_t>(w.processId);
    EXPECT_EQ(w.confinement, landlockAbi() > 0 ? "namespaces+landlock" : "namespaces");
    for (const char* kind : {"user", "mnt", "pid", "ipc", "uts", "net"})
        EXPECT_FALSE(same_namespace(pid, kind)) << kind;
    // Each set is printed as a 64-bit mask in 16 hex digits, so this string means that no
    // capability is left in it.
    for (const char* caps : {"CapInh", "CapPrm", "CapEff", "CapBnd", "CapAmb"})
        EXPECT_EQ(status_field(pid, caps), "0000000000000000") << caps;
    EXPECT_EQ(status_field(pid, "NoNewPrivs"), "1");
    // NSpid lists the process's number in each nested namespace, starting with the reader's.
    // Ending in 1 after a single tab, it shows the worker is one level down and the first process
    // there.
    EXPECT_EQ(status_field(pid, "NSpid"), std::to_string(pid) + "\t1");

    // "/" (the read-only tmpfs), each grant at its own path (only the working folder
    // writable) and the null device; nothing else of the engine's mounts.
    std::map<std::string, std::string> expected{{"/", "ro"}, {"/dev/null", "rw"}};
    const fs::path worker = fs::canonical(fs::path(TERVANE_EXE).parent_path() / "python-worker");
    // The layout is rebuilt from the interpreter's state and passed through confinementPlan, so
    // the expected mounts follow the folders of this machine's Python instead of a fixed list.
    SandboxLayout layout;
    layout.workingDirectory = python_state().sandboxWorkingDirectory;
    layout.runtimeFolders = python_state().sandboxRuntimePaths;
    for (const GrantedPath& g : confinementPlan(layout, worker))
        expected[g.path.string()] = g.writable ? "rw" : "ro";
    std::map<std::string, std::string> seen;
    // Several mounts may share one point, and the first listed is kept. Mount options begin with
    // "ro" or "rw", so two characters are enough.
    for (const auto& [point, options] : mounts_of(pid))
        if (seen.count(point) == 0) seen[point] = options.substr(0, 2);
    // Map equality works both ways: an extra mount fails the test just as a missing one does.
    EXPECT_EQ(seen, expected);
    py_finalize_();
    EXPECT_TRUE(fs::is_empty(journals.path));
}

TEST(WorkerLaunch, EachLayerAloneIsUsedWhereTheOtherIsMissing) {
    const bool landlock = landlockAbi() > 0, namespaces = userNamespacesUsable();
    struct Case {
        const char* layers;
        bool available;
        const char* confinement;
        bool ownNamespaces;
    };
    const Case cases[] = {
        {"landlock", landlock, "landlock", false},
        {"namespaces", namespaces, "namespaces", true},
        {"namespaces,landlock", landlock && namespaces, "namespaces+landlock", true},
    };
    JournalFolder journals;
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layers);
        // Leaves out a single combination the kernel cannot offer, while the others and the
        // refusal below are still tested.
        if (!c.available) continue;
        const ScopedEnv layers("TERVANE_PYTHON_SANDBOX_LAYERS", std::string(c.layers));
        py_init_(TERVANE_EXE, dir.str(), dir.str(), kPythonSandboxed);
        const PythonResult r = startWorker();
        ASSERT_TRUE(r.ok) << r.message;
        const auto pid = static_cast<pid_t>(python_state().worker.processId);
        EXPECT_EQ(python_state().worker.confinement, c.confinement);
        // Landlock restricts the worker without a mount namespace of its own, so in that case the
        // worker is expected to share the test's.
        EXPECT_EQ(same_namespace(pid, "mnt"), !c.ownNamespaces);
        EXPECT_EQ(status_field(pid, "NoNewPrivs"), "1");
        py_finalize_();
        EXPECT_TRUE(python_state().worker.confinement.empty());
    }
    // Declared outside the loop, after each iteration's own setting has ended, so it holds for the
    // rest of the test.
    const ScopedEnv layers("TERVANE_PYTHON_SANDBOX_LAYERS", std::string("none"));
    py_init_(TERVANE_EXE, dir.str(), dir.str(), kPythonSandboxed);
    const PythonResult r = startWorker();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message.rfind("sandboxed Python cannot be confined on this system: neither user "
                              "namespaces nor Landlock are available",
                              0),
              0u)
        << r.message;
    EXPECT_NE(r.message.find("stage=prepare-app-container"), std::string::npos) << r.message;
    py_finalize_();
    EXPECT_TRUE(fs::is_empty(journals.path));
}

TEST(WorkerLaunch, TheWorkerDiesWithAKilledEngine) {
    if (landlockAbi() == 0 && !userNamespacesUsable())
        GTEST_SKIP() << "this machine offers no confinement";
    JournalFolder journals;
    TempDir dir;
    const fs::path d =
        probe_folder(dir, replaced(slurp(kDeck + "deck.k"), "probe.run(1)", "probe.run(2)"));
    const pid_t engine = ::fork();
    ASSERT_GE(engine, 0);
    if (engine == 0) {
        // The child's standard output goes to /dev/null to keep the run out of the test's output.
        // On failure it leaves by _exit, so the forked copy does not run the test program's exit
        // handlers.
        const int null_fd = ::open("/dev/null", O_WRONLY);
        if (::chdir(d.c_str()) != 0 || null_fd < 0 || ::dup2(null_fd, 1) < 0) _exit(127);
        ::execl(TERVANE_EXE, TERVANE_EXE, "-i", "deck.k", "-o", "out", nullptr);
        _exit(127);
    }
    // The probe sleeps once it has printed its lines: wait for its worker.
    std::vector<pid_t> workers;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (workers.empty() && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (pid_t p : processes_in(d))
            if (p != engine) workers.push_back(p);
    }
    ASSERT_EQ(workers.size(), 1u);
    // Lets the worker get beyond the moment it was first seen before the engine is killed. SIGKILL
    // cannot be caught, so the engine has no chance to stop its worker or remove its journal.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(engine, SIGKILL);
    ::waitpid(engine, nullptr, 0);
    // The end of the worker is not instantaneous, so it is polled for up to one second. The engine
    // has already been reaped and cannot be counted.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!processes_in(d).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(processes_in(d).empty());
    // The killed run's journal stays behind, unlocked, for the next launch to remove.
    EXPECT_FALSE(fs::is_empty(journals.path));
    std::string message;
    EXPECT_TRUE(prepareJournals(d, message)) << message;
    EXPECT_TRUE(fs::is_empty(journals.path));
}
