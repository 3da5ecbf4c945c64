// The confined start of the sandboxed worker: its environment, a start that fails at each stage
// and leaves nothing behind, and whole runs whose Python meets the confinement.

#include "python/python_modes.hpp"
#include "python/sandbox_journal.hpp"
#include "python/worker_launch.hpp"
#include "python/worker_protocol.hpp"
#include "support/deck_edit.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tervane;
using namespace tervane::testing;
namespace fs = std::filesystem;

namespace {

const std::string kDeck = std::string(TERVANE_TEST_DECKS) + "/python/confined/";

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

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
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ec;
        if (fs::read_symlink(e.path() / "cwd", ec) != folder || ec) continue;
        const std::string stat = slurp(e.path() / "stat");
        const std::size_t close = stat.rfind(')');
        if (close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'Z')
            continue;
        found.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return found;
}

// Journals of the launches go to the test's own folder.
struct JournalFolder {
    TempDir dir;
    fs::path path = fs::canonical(dir.path());
    JournalFolder() { setenv("TERVANE_PYTHON_SANDBOX_JOURNAL_DIR", path.c_str(), 1); }
    ~JournalFolder() { unsetenv("TERVANE_PYTHON_SANDBOX_JOURNAL_DIR"); }
};

// D holds the deck, the probe and inside.txt; outside.txt lies next to D.
fs::path probe_folder(const TempDir& dir, const std::string& deck) {
    const fs::path d = fs::canonical(dir.path()) / "D";
    fs::create_directories(d / "out");
    std::ofstream(d / "deck.k") << deck;
    fs::copy_file(kDeck + "probe.py", d / "probe.py");
    std::ofstream(d / "inside.txt") << "in";
    std::ofstream(dir.path() / "outside.txt") << "out";
    return d;
}

} // namespace

TEST(WorkerLaunch, EnvironmentNamesTheWorkingDirectoryForEveryHomeAndTemporaryFolder) {
    SandboxLayout layout;
    layout.workingDirectory = "/w/d";
    const std::vector<std::string> expected{
        "HOME=/w/d", "LANG=C.UTF-8", "LOCALAPPDATA=/w/d", "PATH=/usr/bin:/bin",
        "TEMP=/w/d", "TMP=/w/d",     "TMPDIR=/w/d"};
    EXPECT_EQ(buildWorkerEnvironment(layout), expected);
}

TEST(WorkerLaunch, EachFailingStageIsNamedAndLeavesNothing) {
    if (landlockAbi() == 0) GTEST_SKIP() << "this machine offers no Landlock";
    struct Case {
        const char* stage;
        const char* message;
    };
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
    const int before = open_descriptors();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage);
        py_init_(TERVANE_EXE, dir.str(), dir.str(), kPythonSandboxed);
        setWorkerLaunchFault(c.stage);
        const PythonResult r = startWorker();
        setWorkerLaunchFault("");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message.rfind(c.message, 0), 0u) << r.message;
        EXPECT_NE(r.message.find(std::string("stage=") + c.stage), std::string::npos) << r.message;
        const WorkerProcessState& w = python_state().worker;
        EXPECT_EQ(w.processId, 0u);
        EXPECT_EQ(w.requestDescriptor, -1);
        EXPECT_EQ(w.responseDescriptor, -1);
        EXPECT_EQ(w.launchStartTick, 0u);
        EXPECT_TRUE(w.storageKind.empty());
        int status = 0;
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
    EXPECT_EQ(activeJournalPath().parent_path(), journals.path);
    EXPECT_TRUE(fs::exists(activeJournalPath()));
    py_finalize_();
    EXPECT_TRUE(fs::is_empty(journals.path));
    int status = 0;
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(open_descriptors(), before);
}

TEST(WorkerLaunch, AWholeRunsPythonReachesOnlyItsFolderAndTheEngine) {
    if (landlockAbi() == 0) GTEST_SKIP() << "this machine offers no Landlock";
    JournalFolder journals;
    TempDir dir;
    const fs::path d = probe_folder(dir, slurp(kDeck + "deck.k"));
    const ProgramResult r = run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "out"}, d.string());
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    for (const char* line : {"passwd blocked", "socket blocked", "spawn blocked", "outside blocked",
                             "inside ok", "write ok"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    EXPECT_EQ(slurp(d / "out" / "w.txt"), "x");
    EXPECT_TRUE(processes_in(d).empty());
    EXPECT_TRUE(fs::is_empty(journals.path));
}

TEST(WorkerLaunch, TheWorkerDiesWithAKilledEngine) {
    if (landlockAbi() == 0) GTEST_SKIP() << "this machine offers no Landlock";
    JournalFolder journals;
    TempDir dir;
    const fs::path d =
        probe_folder(dir, replaced(slurp(kDeck + "deck.k"), "probe.run(1)", "probe.run(2)"));
    const pid_t engine = ::fork();
    ASSERT_GE(engine, 0);
    if (engine == 0) {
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
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(engine, SIGKILL);
    ::waitpid(engine, nullptr, 0);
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
