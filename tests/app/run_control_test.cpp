/*
 * Checks how a running simulation takes orders: a one-word command file that a poll reads, acts on
 * and deletes, and a console prompt that turns a typed answer into that file. The last test covers
 * the progress bar and the estimate of time left. The code under test works on global switches and
 * times, so tests that change them call engine_reset, and the file tests each work in their own
 * temporary directory because the command file has a relative name.
 */
#include "app/engine_reset.hpp"
#include "model/feature_counts.hpp"
#include "app/run_control.hpp"
#include "core/run_state.hpp"
#include "core/timers.hpp"
#include "core/echo.hpp"
#include "core/run_phase.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace tervane;
using tervane::testing::ScopedCwd;
using tervane::testing::TempDir;

namespace {

// A file that cannot be opened reads as an empty string, which equals no answer expected below.
std::string read_file(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

} // namespace

TEST(RunControl, PollActsOnTheFirstLowerCaseLetter) {
    TempDir dir;
    ScopedCwd cwd(dir.path());
    engine_reset();
    echo_enabled = 0;
    timers_init_(timer_values);
    struct Row {
        const char* content; // nullptr: no file
        RunControlSwitches want;
        bool prints;
    };
    // The first byte alone decides: "terminate now" acts like "t", which asks for a dump as well
    // as the end. "T", "Kill" and "\nc" set no switch, yet the file is used up and the time line
    // printed.
    const Row rows[] = {
        {nullptr, {}, false},
        {"", {}, false},
        {"c", {0, 0, 0, 1, 0}, true},
        {"flush\n", {0, 0, 0, 0, 1}, true},
        {"o", {0, 1, 0, 0, 0}, true},
        {"dump", {0, 0, 1, 0, 0}, true},
        {"t", {1, 0, 1, 0, 0}, true},
        {"terminate now", {1, 0, 1, 0, 0}, true},
        {"T", {}, true},
        {"Kill", {}, true},
        {"\nc", {}, true},
    };
    for (const Row& r : rows) {
        // Switches stay set between polls, so without this a row would inherit those of the row
        // before.
        run_control_reset();
        time_data[kCurrentTime] = 0.5;
        time_data[kTimeStep] = 0.25;
        // The unnamed stream closes at the end of the statement, so the text is on disk before the
        // poll.
        if (r.content) std::ofstream(kRunControlFile) << r.content;
        ::testing::internal::CaptureStdout();
        command_file_poll();
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string name = r.content ? r.content : "(none)";
        // An empty file may still be being written: it waits for the next cycle.
        const bool empty = r.content && *r.content == '\0';
        EXPECT_EQ(std::filesystem::exists(kRunControlFile), empty) << name;
        std::filesystem::remove(kRunControlFile);
        EXPECT_EQ(run_control.terminate, r.want.terminate) << name;
        EXPECT_EQ(run_control.output, r.want.output) << name;
        EXPECT_EQ(run_control.dump, r.want.dump) << name;
        EXPECT_EQ(run_control.timing, r.want.timing) << name;
        EXPECT_EQ(run_control.flush, r.want.flush) << name;
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test.
        EXPECT_EQ(out.rfind(" Time, dt:", 0) == 0, r.prints) << name << ": " << out;
    }
    // The assessment keeps the console quiet.
    vaa_switch = 1;
    std::ofstream(kRunControlFile) << "c";
    ::testing::internal::CaptureStdout();
    command_file_poll();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    engine_reset();
}

TEST(RunControlDeathTest, KillEndsTheRunWithCodeZero) {
    TempDir dir;
    ScopedCwd cwd(dir.path());
    // The statement runs in a child process, so the exit does not end the test program.
    EXPECT_EXIT(
        {
            echo_enabled = 0;
            std::ofstream(kRunControlFile) << "kill";
            command_file_poll();
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / kRunControlFile));
}

TEST(RunControl, PromptWritesTheAnswerAsTyped) {
    TempDir dir;
    ScopedCwd cwd(dir.path());
    struct Row {
        const char* input;
        const char* file; // nullptr: nothing written
    };
    // "t" needs a second answer: "t y" writes "t", while "t n" and a bare "t" at the end of input
    // write nothing.
    const Row rows[] = {
        {"clock", "clock"},   {"d", "d"},       {"flush", "flush"},
        {"kill", "kill"},     {"output", "output"}, {"x", nullptr},
        {"Terminate", nullptr}, {"t y", "t"},   {"terminate yes", "terminate"},
        {"t n", nullptr},     {"t", nullptr},   {"", nullptr},
    };
    for (const Row& r : rows) {
        // A file left by "output" would otherwise make the refused "x" look accepted.
        std::filesystem::remove(kRunControlFile);
        std::istringstream in(r.input);
        std::ostringstream out;
        console_command_prompt(in, out);
        EXPECT_EQ(out.str().rfind(" (t=terminate c=clock o=output d=dump f=flush):\n", 0), 0u);
        if (r.file)
            EXPECT_EQ(read_file(kRunControlFile), r.file) << r.input;
        else
            EXPECT_FALSE(std::filesystem::exists(kRunControlFile)) << r.input;
    }
    EXPECT_FALSE(std::filesystem::exists(std::string(kRunControlFile) + ".new"));
    std::istringstream in("t maybe");
    std::ostringstream out;
    console_command_prompt(in, out);
    EXPECT_NE(out.str().find("Do you really want to terminate the simulation (y=yes n=no)?\n"),
              std::string::npos);
}

TEST(RunControl, ProgressLineAndTimeToComplete) {
    // The bar is 33 wide: 50% gives 16.5, rounded up to 17 signs and 16 blanks.
    EXPECT_EQ(progress_line(50, "Reading"),
              "  50% |" + std::string(17, '=') + std::string(16, ' ') + "| Reading");
    EXPECT_EQ(progress_line(0, "x"), "   0% |" + std::string(33, ' ') + "| x");
    // The view holds all nine characters, but the text must end at the embedded null.
    EXPECT_EQ(progress_line(100, std::string_view("Done\0junk", 9)),
              " 100% |" + std::string(33, '=') + "| Done");
    // Seven characters lead up to the bar, two follow it, and the 70-letter text is cut to 59.
    EXPECT_EQ(progress_line(1, std::string(70, 'a')).size(), 7u + 33 + 2 + 59);

    ::testing::internal::CaptureStdout();
    // 3725 s = 3600 + 2 * 60 + 5.
    print_time_to_complete_(3725);
    progress_enable_(0);
    progress_show_(10, "hidden");
    progress_enable_(1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              " Estimated time to complete: 1h:2m:5s \r");

    // No estimate while the termination time is unset or the time has not moved on.
    engine_reset();
    time_data[kCurrentTime] = 0.0;
    time_data[kEndTime] = 1.0;
    ::testing::internal::CaptureStdout();
    time_to_complete_update();
    time_data[kCurrentTime] = 0.5;
    // 1.0e20 stands for an unset termination time.
    time_data[kEndTime] = 1.0e20;
    time_to_complete_update();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    // The time is still 0.5, so the silent call before must not have counted as an estimate.
    time_data[kEndTime] = 1.0;
    ::testing::internal::CaptureStdout();
    time_to_complete_update();
    EXPECT_EQ(::testing::internal::GetCapturedStdout().rfind(" Estimated time to complete: ", 0),
              0u);
    EXPECT_EQ(estimate_state.time, 0.5f);
    engine_reset();
}
