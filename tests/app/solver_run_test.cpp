#include "app/engine_reset.hpp"
#include "app/run_control.hpp"
#include "app/solver_run.hpp"
#include "core/echo.hpp"
#include "core/run_state.hpp"
#include "core/text.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <csignal>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tervane;
using tervane::testing::run_program;
using tervane::testing::slurp;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

void write(const fs::path& p, const std::string& text) {
    std::ofstream(p) << text;
}

} // namespace

TEST(SolverRun, InputFolders) {
    struct Row {
        const char* name;
        const char* folder;
        std::int32_t length;
    };
    const Row rows[] = {{"a/b\\c.k", "a/b\\", 4},
                        {"deck.k", "", 0},
                        {"/x/y/z.k", "/x/y/", 5},
                        {"a\\b/c", "a\\b/", 4}};
    for (const Row& r : rows) {
        std::int32_t length = -1;
        const std::string f = input_folder(r.name, length);
        EXPECT_EQ(f.size(), 200u);
        EXPECT_EQ(std::string(text::trim_right(f)), r.folder) << r.name;
        EXPECT_EQ(length, r.length) << r.name;
    }
}

TEST(SolverRun, CheckMaskDecidesSwitchesAndEcho) {
    struct Row {
        std::int32_t mask;
        std::int32_t echo;
        std::array<std::int32_t, 10> switches;
    };
    const Row rows[] = {
        {0, 0, {}},
        {4, 1, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
        {3, 0, {1, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {255, 1, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {-4, 1, {0, 0, 1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const Row& r : rows) {
        engine_reset();
        apply_check_mask(r.mask);
        EXPECT_EQ(check_mask, r.mask);
        EXPECT_EQ(echo_enabled, r.echo) << r.mask;
        EXPECT_EQ(check_switches, r.switches) << r.mask;
    }
    engine_reset();
}

TEST(SolverRun, InvalidPythonModeStopsBeforeAnythingIsDeleted) {
    TempDir dir;
    fs::create_directory(dir.path() / "out");
    write(dir.path() / "deck.k", "*UNIT_SYSTEM\nSI\n*TIME\n1.0\n*END\n");
    const char* stale[] = {"out/tervane.err", "out/eroded_elements.info", "out/tervane.idx",
                           ".tervane.command"};
    for (const char* s : stale)
        write(dir.path() / s, "old");
    for (const char* mode : {"bogus", "sandbox"}) {
        const auto res = run_program(
            TERVANE_EXE, {"--python-mode", mode, "-i", "deck.k", "-o", "out"}, dir.str());
        EXPECT_EQ(res.exitCode, 1) << mode;
        EXPECT_EQ(res.out, " Error: invalid Python mode\n") << mode;
        for (const char* s : stale)
            EXPECT_TRUE(fs::exists(dir.path() / s)) << s;
    }
    EXPECT_FALSE(fs::exists(dir.path() / "out/tervane.info"));
    // Any case of a valid name is accepted, and the files of an earlier run go.
    run_program(TERVANE_EXE, {"--python-mode", "Disabled", "-i", "deck.k", "-o", "out"}, dir.str());
    for (const char* s : stale)
        EXPECT_FALSE(fs::exists(dir.path() / s)) << s;
    EXPECT_TRUE(fs::exists(dir.path() / "out/tervane.info"));
}

TEST(SolverRun, SettingsOnlyDeckRunsToTheEnd) {
    TempDir dir;
    fs::create_directory(dir.path() / "out");
    write(dir.path() / "out/tervane.err", "old");
    write(dir.path() / ".tervane.command", "k");
    const std::string deck = std::string(TERVANE_TEST_DECKS) + "/app/settings_only.k";
    const auto res = run_program(TERVANE_EXE, {"-i", deck, "-o", "out"}, dir.str());
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
    EXPECT_EQ(res.err, "");
    EXPECT_NE(res.out.find("\n TERVANE Solver, version 11.0.2 ["), std::string::npos);
    EXPECT_NE(res.out.find("\n Used CPU memory:"), std::string::npos);
    EXPECT_NE(res.out.find(" Time, dt:"), std::string::npos);
    EXPECT_NE(res.out.find(" Termination at time "), std::string::npos);
    EXPECT_NE(res.out.find("\n TIMING INFORMATION\n initialization"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.path() / "out/tervane.err"));
    EXPECT_FALSE(fs::exists(dir.path() / ".tervane.command"));

    const std::string info = slurp(dir.str() + "/out/tervane.info");
    EXPECT_EQ(info.substr(0, 30), std::string(29, '-') + "|");
    for (const char* block :
         {"\n TERVANE Solver, version 11.0.2 (build 5791) [", "\n[ UNITS ]\n", "\n[ TIME ]\n",
          "\n  Termination time            0.001\n", "\n  Time step scale factor      0.9\n",
          "\n[ OUTPUT ]\n", "\n[ MEMORY USAGE ]\n\n  CPU: ", "\n[ GPU ACCELERATION ]\n",
          "\n Termination at time ", "\n TIMING INFORMATION\n"})
        EXPECT_NE(info.find(block), std::string::npos) << block << "\n" << info;
    // The date line again after the loop.
    EXPECT_NE(info.find(std::string(29, '-') + "|", 30), std::string::npos);

    // A check mask of 0 only switches the echo off: no echo or text files, only the result
    // database.
    fs::remove_all(dir.path() / "out");
    fs::create_directory(dir.path() / "out");
    const auto quiet = run_program(TERVANE_EXE, {"-i", deck, "-o", "out", "m=0"}, dir.str());
    EXPECT_EQ(quiet.exitCode, 0) << quiet.out << quiet.err;
    for (const auto& entry : fs::directory_iterator(dir.path() / "out"))
        EXPECT_EQ(entry.path().extension(), ".trv") << entry.path();
    EXPECT_NE(quiet.out.find(" Termination at time "), std::string::npos);
    // A positive mask ends the run after the first cycle's force phases, with exit code 0.
    const auto check = run_program(TERVANE_EXE, {"-i", deck, "-o", "out", "m=1"}, dir.str());
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    EXPECT_EQ(check.out.find("Termination at time"), std::string::npos);
}

TEST(SolverRun, RunControlFileEndsALongRun) {
    TempDir dir;
    // Steps of at most 1e-9 over one second: far more cycles than the test waits for.
    write(dir.path() / "long.k", "*UNIT_SYSTEM\nSI\n*TIME\n1.0, 0, 0, 1.0e-9\n*END\n");
    for (const char* word : {"kill", "terminate"}) {
        std::atomic<bool> done{false};
        std::thread writer([&] {
            // The driver deletes a stale file at start; write until the run has gone.
            for (int i = 0; i < 300 && !done; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                write(dir.path() / ".tervane.command", word);
            }
        });
        const auto res = run_program(TERVANE_EXE, {"-i", "long.k"}, dir.str());
        done = true;
        writer.join();
        fs::remove(dir.path() / ".tervane.command");
        EXPECT_EQ(res.exitCode, 0) << word << res.err;
        if (std::string(word) == "kill") {
            EXPECT_NE(res.out.find(" Simulation killed at time"), std::string::npos);
            EXPECT_EQ(res.out.find("TIMING INFORMATION"), std::string::npos);
            EXPECT_NE(slurp(dir.str() + "/tervane.info").find(" Simulation killed at time"),
                      std::string::npos);
        } else {
            EXPECT_NE(res.out.find(" Termination at time "), std::string::npos);
            EXPECT_NE(res.out.find("TIMING INFORMATION"), std::string::npos);
        }
    }
}

// Without the newer parser the classic reader is the only one: node and element lines must
// reach it instead of being dropped by the pre-pass.
TEST(SolverRun, NodeAndElementLinesReachTheReaderWithoutTheNewerParser) {
    TempDir dir;
    fs::create_directory(dir.path() / "out");
    const std::string deck = std::string(TERVANE_TEST_DECKS) + "/keyword_reader/block.k";
    const auto res = run_program(TERVANE_EXE, {"-i", deck, "-o", "out"}, dir.str());
    EXPECT_NE(res.out.find("Reading input"), std::string::npos) << res.out << res.err;
    EXPECT_EQ(res.out.find("No input has been defined"), std::string::npos) << res.out;
    EXPECT_EQ(res.err.find("No input has been defined"), std::string::npos) << res.err;
    EXPECT_EQ(slurp(dir.str() + "/out/tervane.err").find("No input has been defined"),
              std::string::npos);
}

TEST(SolverRun, InterruptOpensThePrompt) {
    TempDir dir;
    write(dir.path() / "long.k", "*UNIT_SYSTEM\nSI\n*TIME\n1.0, 0, 0, 1.0e-9\n*END\n");
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    char out_name[] = "/tmp/tervane-prompt-XXXXXX";
    const int out_fd = mkstemp(out_name);
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.str().c_str()) != 0) _exit(127);
        dup2(in[0], 0);
        dup2(out_fd, 1);
        close(in[1]);
        execl(TERVANE_EXE, TERVANE_EXE, "-i", "long.k", static_cast<char*>(nullptr));
        _exit(125);
    }
    close(in[0]);
    // The handler is installed when the cycles start, which the first "Time, dt:" line in the
    // echo shows (the echo is flushed with it; the console output may sit in its buffer).
    std::signal(SIGPIPE, SIG_IGN);
    const fs::path echo = dir.path() / "tervane.info";
    for (int i = 0; i < 600 && slurp(echo.string()).find(" Time, dt:") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::string out;
    kill(pid, SIGINT);
    for (int i = 0; i < 100 && out.find("(t=terminate") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        out = slurp(out_name);
    }
    const std::string answer = "t\ny\n";
    ASSERT_EQ(write(in[1], answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
    // A lost command would leave the run going for hours: give up after a minute.
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 600 && done == 0; ++i) {
        done = waitpid(pid, &status, WNOHANG);
        if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "the run did not end after the prompt's answer";
    }
    close(in[1]);
    close(out_fd);
    out = slurp(out_name);
    std::remove(out_name);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(out.find(" (t=terminate c=clock o=output d=dump f=flush):\n"), std::string::npos);
    EXPECT_NE(out.find("Do you really want to terminate the simulation (y=yes n=no)?\n"),
              std::string::npos);
    EXPECT_NE(out.find(" Termination at time "), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(dir.path() / ".tervane.command"));
}

// A disk that fills up during the run: the text results that cannot be written must not end in
// a run that says it succeeded. The run's files may grow to 3000 bytes, as on a full disk.
TEST(SolverRun, ResultsThatCannotBeWrittenFailTheRun) {
    TempDir dir;
    fs::copy_file(std::string(TERVANE_TEST_DECKS) + "/energy/cube.k", dir.path() / "cube.k");
    fs::create_directory(dir.path() / "out");
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    auto* old_handler = std::signal(SIGXFSZ, SIG_IGN); // the child inherits: EFBIG, no signal
    rlimit small = old;
    small.rlim_cur = 3000;
    setrlimit(RLIMIT_FSIZE, &small);
    const auto r = run_program(TERVANE_EXE, {"-i", "cube.k", "-o", "out"}, dir.str());
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.err.find(" Error: writing "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" failed: File too large"), std::string::npos) << r.err;

    // The same deck with room ends well: the failure above is the disk's.
    TempDir clean;
    fs::copy_file(std::string(TERVANE_TEST_DECKS) + "/energy/cube.k", clean.path() / "cube.k");
    fs::create_directory(clean.path() / "out");
    const auto ok = run_program(TERVANE_EXE, {"-i", "cube.k", "-o", "out"}, clean.str());
    EXPECT_EQ(ok.exitCode, 0) << ok.out << ok.err;
    EXPECT_EQ(ok.err.find(" failed: "), std::string::npos) << ok.err;
}
