/*
 * Sends messages through the msg_error family and compares what reaches the console, the echo file
 * and the message file. The fixture registers input files and command positions, and the expected
 * file names and line numbers follow from those records. Console text is captured around a
 * callable, while the two files are flushed and read back whole, so records pile up until
 * msg_state_reset starts the message file anew. The message context, the error level and the check
 * switches are shared state that outlives a single message, so the order of calls within a test
 * matters. Messages that end the run are tried in a child process, and the parent then reads the
 * file the child left behind.
 */
#include "app/engine_reset.hpp"
#include "core/run_state.hpp"
#include "core/echo.hpp"
#include "core/io_units.hpp"
#include "core/message_catalogue.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/pools.hpp"
#include "core/gpu_solver_entry.hpp"
#include "core/command_source.hpp"
#include "core/result_files.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <thread>
#include <vector>

using namespace tervane;
using tervane::testing::slurp;

namespace {

// A run with the echo on and its report files in a fresh output folder; the command file
// model.k holds two CURVE commands (lines 30 and 40) and a TIME command (line 12).
class Messages : public ::testing::Test {
  protected:
    // The reset comes first so that the settings below start from a known state. The output folder
    // is set before the file names are formed and the echo files are opened, which puts the
    // reports into the temporary directory.
    void SetUp() override {
        engine_reset();
        output_folder = dir_.str();
        result_file_names();
        echo_enabled = 1;
        ASSERT_TRUE(echo_files_open(false));
        // Files are numbered from 1 in the order they are added. The blanks around the second name
        // do not show up in messages, as PositionIds checks.
        input_file_add("model.k");
        input_file_add("  other/b.k  ");
        command_position_add(23, 1, 30);
        command_position_add(23, 1, 40);
        command_position_add(21, 1, 12);
    }
    void TearDown() override { engine_reset(); }
    // The file is read back through its path, so the unit must be flushed first or records still
    // in its buffer would be missing. echo_file does the same for its own unit.
    std::string err_file() {
        io::unit_flush(kMessageUnit);
        return slurp(output_file_path(OutputFile::MessageFile));
    }
    std::string echo_file() {
        io::unit_flush(kEchoUnit);
        return slurp(output_file_path(OutputFile::EchoFile));
    }
    // The console output of f.
    template <class F> std::string console(F f) {
        ::testing::internal::CaptureStdout();
        f();
        return ::testing::internal::GetCapturedStdout();
    }

    // A member outlives TearDown, so engine_reset runs while the directory object still exists.
    tervane::testing::TempDir dir_;
};

TEST_F(Messages, RecordsOfTheTwoExamplesAndTheirConsoleHeaders) {
    // The arguments are command id, instance, line within the command, field, message number and
    // stop flag. A stop flag of 0 lets the run go on.
    const std::string curve = console([] { msg_error(23, 2, 0, 0, 10, 0); });
    EXPECT_EQ(curve, "\n\n Error in command *CURVE at line 40 in file model.k\n"
                     " Invalid curve/function ID\n\n");
    const std::string time = console([] { msg_error(21, 1, 1, 3, 175, 0); });
    EXPECT_EQ(time, "\n\n Error in command *TIME at line 12,3 in file model.k\n"
                    " Mass scaling time step size can not be negative\n\n");
    // A line number alone is right-aligned to eight characters in the record, while a line with a
    // field, such as 12,3, is written without padding. The blank in front of the console text is
    // dropped here.
    EXPECT_EQ(err_file(),
              "#E#CURVE#model.k#      40#Invalid curve/function ID#\n"
              "#E#TIME#model.k#12,3#Mass scaling time step size can not be negative#\n");
    // The echo file receives what the console did.
    EXPECT_EQ(echo_file(), curve + time);
    EXPECT_EQ(error_level.load(), 1);
}

TEST_F(Messages, PositionWithinTheCommand) {
    struct Case {
        std::int32_t instance, line, field;
        const char* header;
        const char* record;
    };
    const Case cases[] = {
        {2, 3, 0, " Error in command *CURVE at line 42 in file model.k",
         "#E#CURVE#model.k#      42#Invalid curve/function ID#"},
        {2, 0, 5, " Error in command *CURVE at line 40,5 in file model.k",
         "#E#CURVE#model.k#40,5#Invalid curve/function ID#"},
        {0, 0, 0, " Error in command *CURVE", "#E#CURVE# # #Invalid curve/function ID#"},
        // An instance without a position record names no file.
        {7, 0, 0, " Error in command *CURVE at line 0 in file ",
         "#E#CURVE##       0#Invalid curve/function ID#"},
    };
    for (const Case& c : cases) {
        // Without this reset the record of the previous case would still be in the message file
        // and the exact comparison below would fail.
        msg_state_reset();
        const std::string out = console([&] { msg_error(23, c.instance, c.line, c.field, 10, 0); });
        EXPECT_EQ(out, std::string("\n\n") + c.header + "\n Invalid curve/function ID\n\n");
        EXPECT_EQ(err_file(), std::string(c.record) + "\n");
    }
}

TEST_F(Messages, ContextKeptByMinusOneAndClearedByZero) {
    msg_context_set(23, 2, 0, 0);
    console([] { msg_error(-1, -1, -1, -1, 10, 0); });
    // Keyword 0 makes a generic message; in check mode it does not end the run.
    check_mask = 4;
    // The switches are derived from the mask by a separate call, so both are set. Outside check
    // mode a generic message ends the run even with a stop flag of 0, which would take the test
    // program down with it.
    check_switches_from_mask(4);
    console([] { msg_error(0, -1, -1, -1, 104, 0); });
    EXPECT_EQ(err_file(), "#E#CURVE#model.k#      40#Invalid curve/function ID#\n"
                          "#E# # # #Error: Can not find tervane.trv#\n");
}

TEST_F(Messages, ValuesBehindTheText) {
    struct Case {
        std::int32_t number, value;
        const char* text;
    };
    // The value is put in parentheses behind most of these texts, but follows directly where the
    // text ends in "ID=". A small negative such as -5 is shown, while -12345 and -123456 leave the
    // bare text.
    const Case cases[] = {
        {16, 1234, "Invalid node ID (1234)"},
        {278, 12, "Empty part set with ID=12"},
        {1, 12, "Invalid part ID (12)"},
        {1, -5, "Invalid part ID (-5)"},
        {1, -12345, "Invalid part ID"},
        {1, -123456, "Invalid part ID"},
        // 92 characters, " (", seven digits and ")" cut to 100: the last digit is lost.
        {230, 1234567,
         "Strain at onset of fiber damage (eps_f0) must not be smaller than the "
         "locking strain (eps_l) (123456"},
    };
    for (const Case& c : cases) {
        msg_state_reset();
        const std::string out =
            console([&] { msg_error_entity(23, 2, 0, 0, c.number, 0, c.value, 0, 0); });
        // The search includes the line break and blank before the text and the line break after
        // it, so a value with extra characters behind it is not accepted.
        EXPECT_NE(out.find(std::string("\n ") + c.text + "\n"), std::string::npos) << out;
        EXPECT_EQ(err_file(), std::string("#E#CURVE#model.k#      40#") + c.text + "#\n");
    }
    // The value belongs to its own message only.
    msg_state_reset();
    // Both calls use message 1. The 77 given to the first must not turn up in the second, which
    // passes no value.
    console([] { msg_error_entity(23, 2, 0, 0, 1, 0, 77, 0, 0); });
    console([] { msg_error(23, 2, 0, 0, 1, 0); });
    EXPECT_EQ(err_file(), "#E#CURVE#model.k#      40#Invalid part ID (77)#\n"
                          "#E#CURVE#model.k#      40#Invalid part ID#\n");
}

TEST_F(Messages, IncludeOffsetByEntityKind) {
    include_record_add({100, 200, 300, 400, 500, 0});
    include_record_add({1, 2, 3, 4, 5, 0});
    // The returned number names the record in later messages. Records count from 1, as the call
    // with record 1 further down shows by printing 100.
    const int third = include_record_add({10, 20, 30, 40, 50, 0});
    const std::string head =
        "\n\n Error in command *CURVE at line 40 in file model.k\n Invalid material ID (9)\n";
    // Kind 4 picks the fourth number of the third record, which is 40. The kinds 0 and 6 below
    // print no offset line at all.
    EXPECT_EQ(console([&] { msg_error_entity(23, 2, 0, 0, 3, 0, 9, third, 4); }),
              head + " *INCLUDE offset (40)\n\n");
    for (int kind : {0, 6})
        EXPECT_EQ(console([&] { msg_error_entity(23, 2, 0, 0, 3, 0, 9, third, kind); }),
                  head + "\n");
    // A series (group flag -1) still shows it, without the leading empty lines.
    message_group_flag = -1;
    // Dropping two characters from head removes its two leading line breaks, which a message of a
    // series does not print.
    EXPECT_EQ(console([&] { msg_error_entity(23, 2, 0, 0, 3, 0, 9, 1, 1); }),
              head.substr(2) + " *INCLUDE offset (100)\n\n");
    // The record never carries it.
    EXPECT_NE(err_file().find("#E#CURVE#model.k#      40#Invalid material ID (9)#\n"),
              std::string::npos);
}

TEST_F(Messages, CallerTextWithCaret) {
    const std::string head = "\n\n Error in command *CURVE at line 40 in file model.k\n";
    // The last two arguments are the caret column and the text length. The text is printed behind
    // one blank, so a caret in column 1 also has one blank before it.
    EXPECT_EQ(console([] { msg_error_text(23, 2, 0, 0, 132, 0, "x = (a+b", 1, 8); }),
              head + " Unbalanced parentheses\n x = (a+b\n ^\n\n");
    // Ten characters of the text end in two blanks, which are trimmed, so the line shown stops at
    // "b". Column 5 puts the caret under the parenthesis, behind five blanks.
    EXPECT_EQ(console([] { msg_error_text(23, 2, 0, 0, 132, 0, "x = (a+b   tail", 5, 10); }),
              head + " Unbalanced parentheses\n x = (a+b\n     ^\n\n");
    // Caret and length are held to the 160 columns of a command line.
    const std::string long_line(300, 'y');
    // Column 900 becomes 160, which gives the leading blank plus 159 more before the caret, under
    // the last "y" shown.
    EXPECT_EQ(console([&] { msg_error_text(23, 2, 0, 0, 132, 0, long_line, 900, 900); }),
              head + " Unbalanced parentheses\n " + std::string(160, 'y') + "\n " +
                  std::string(159, ' ') + "^\n\n");
    // A column below 1 is raised to 1, so the caret stands under the first character.
    EXPECT_EQ(console([] { msg_error_text(23, 2, 0, 0, 132, 0, "ab", -3, 2); }),
              head + " Unbalanced parentheses\n ab\n ^\n\n");
    // The text mode ends with its message.
    EXPECT_EQ(console([] { msg_error(23, 2, 0, 0, 132, 0); }),
              head + " Unbalanced parentheses\n\n");
}

// With the object flag set, the catalogue text is replaced by a fixed one in both messages, and
// the value 5 is left out. The caller's text is blanked as well, but its caret line is still
// printed at column 2. The flag is not used up by the first message.
TEST_F(Messages, CommandFromAnObject) {
    command_object_flag = 1;
    const std::string out = console([] {
        msg_error_entity(23, 2, 0, 0, 1, 0, 5, 0, 0);
        msg_error_text(23, 2, 0, 0, 132, 0, "abc", 2, 3);
    });
    EXPECT_EQ(err_file(), "#E#CURVE#model.k#      40#Invalid Object data#\n"
                          "#E#CURVE#model.k#      40#Invalid Object data#\n");
    EXPECT_NE(out.find(" Invalid Object data\n \n  ^\n"), std::string::npos) << out;
}

TEST_F(Messages, NumbersWithoutCatalogueText) {
    const std::string head = "\n\n Error in command *CURVE at line 40 in file model.k\n";
    // A number without text still gives a complete, located message that names the number. 183 is
    // a gap inside the catalogue and 364 lies just behind 363, which has a text.
    EXPECT_EQ(console([] { msg_error(23, 2, 0, 0, 183, 0); }),
              head + " Unknown message number 183\n\n");
    EXPECT_EQ(console([] { msg_error(23, 2, 0, 0, 364, 0); }),
              head + " Unknown message number 364\n\n");
    // 133 is empty on purpose: the header of the invalid-command position says it all.
    EXPECT_EQ(console([] { msg_error(23, 2, 0, 0, 133, 0); }), head + " \n\n");
    EXPECT_EQ(err_file(), "#E#CURVE#model.k#      40#Unknown message number 183#\n"
                          "#E#CURVE#model.k#      40#Unknown message number 364#\n"
                          "#E#CURVE#model.k#      40##\n");
}

// The instance named by the fast setter locates the next message, also when the same instance
// is named again after the context was changed in between: by another setter, a message, a
// reset or another thread.
TEST_F(Messages, RepeatedInstanceIsSetAgainAfterAnyChange) {
    const std::string at_40 = "\n\n Error in command *CURVE at line 40 in file model.k\n"
                              " Invalid curve/function ID\n\n";
    msg_context_instance_set(2);
    EXPECT_EQ(console([] { msg_error(23, -1, -1, -1, 10, 0); }), at_40);
    msg_context_set(-1, 1, -1, -1);
    msg_context_instance_set(2);
    EXPECT_EQ(console([] { msg_error(23, -1, -1, -1, 10, 0); }), at_40);
    // Naming instance 1 in a message also stores it in the context, so the setter has to put 2
    // back afterwards.
    EXPECT_EQ(console([] { msg_error(23, 1, -1, -1, 10, 0); }),
              "\n\n Error in command *CURVE at line 30 in file model.k\n"
              " Invalid curve/function ID\n\n");
    msg_context_instance_set(2);
    EXPECT_EQ(message_context.instance, 2);
    // Joining at once makes sure the thread's change is over before the instance is set again.
    std::thread([] { msg_context_set(-1, 1, -1, -1); }).join();
    msg_context_instance_set(2);
    EXPECT_EQ(message_context.instance, 2);
    msg_state_reset();
    msg_context_instance_set(2);
    EXPECT_EQ(message_context.instance, 2);
}

TEST_F(Messages, PositionIds) {
    // The context line holds the file index and the context field the line in that file.
    EXPECT_EQ(console([] { msg_error(30000, 0, 2, 7, 133, 0); }),
              "\n\n Invalid command at line 7 in file other/b.k\n \n\n");
    EXPECT_EQ(console([] { msg_error(50001, 0, 1, 9, 171, 0); }),
              "\n\n Error at line 9 in file model.k\n Invalid value\n\n");
    EXPECT_EQ(
        console([] { msg_error(10000, 0, 1, 3, 258, 0); }),
        "\n\n Error in command *PARAMETER at line 3 in file model.k\n Undefined variable\n\n");
    // The instance was passed as 0, yet after a message for position id 10000 the context holds 1.
    EXPECT_EQ(message_context.instance, 1);
    // A family id shows its variant and is located through the family's records.
    command_position_add(61, 1, 70);
    EXPECT_EQ(console([] { msg_error(9003, 1, 0, 0, 6, 0); }),
              "\n\n Error in command *EOS_TAIT at line 70 in file model.k\n"
              " Invalid equation-of-state ID\n\n");
    EXPECT_EQ(err_file(), "#E##other/b.k#       7##\n"
                          "#E##model.k#       9#Invalid value#\n"
                          "#E#PARAMETER#model.k#       3#Undefined variable#\n"
                          "#E#EOS_TAIT#model.k#      70#Invalid equation-of-state ID#\n");
    // The silent position writes nothing at all.
    EXPECT_EQ(console([] { msg_error(20000, 1, 1, 1, 10, 0); }), "");
    EXPECT_EQ(err_file().find("#E#", 200), std::string::npos);
}

TEST_F(Messages, WarningsOnlyInTheMessageFile) {
    console([] { msg_error(23, 2, 0, 0, 10, 0); });
    // The plain form writes a W record instead of an E record and prints nothing. Its generic
    // message does not end the run either, although check mode is off here.
    const std::string out = console([] {
        msg_error_plain(21, 1, 0, 0, 175);
        msg_error_plain(0, 0, 0, 0, 104);
    });
    EXPECT_EQ(out, "");
    EXPECT_EQ(error_level.load(), 1);
    EXPECT_EQ(err_file(),
              "#E#CURVE#model.k#      40#Invalid curve/function ID#\n"
              "#W#TIME#model.k#      12#Mass scaling time step size can not be negative#\n"
              "#W# # # #Error: Can not find tervane.trv#\n");
    // A warning alone leaves the error level where it was; a level of 2 stays.
    msg_state_reset();
    msg_error_plain(21, 1, 0, 0, 175);
    EXPECT_EQ(error_level.load(), 0);
    // An error raises the level from 0 to 1 but must not lower a level that is already higher.
    error_level = 2;
    console([] { msg_error(23, 2, 0, 0, 10, 0); });
    EXPECT_EQ(error_level.load(), 2);
}

TEST_F(Messages, CheckModeAndEchoSwitch) {
    check_mask = 1;
    check_switches_from_mask(1);
    // Bit 0: no leading empty lines, and a generic message is shown without ending the run.
    EXPECT_EQ(
        console([] { msg_error(23, 2, 0, 0, 10, 0); }),
        " Error in command *CURVE at line 40 in file model.k\n Invalid curve/function ID\n\n");
    // msg_write takes its position from the context, so clearing all four values makes the next
    // message generic.
    msg_context_set(0, 0, 0, 0);
    EXPECT_EQ(console([] { msg_write(0, 100, 55, 0); }),
              "\n Error: Badly shaped element with ID = 55\n\n");
    // Another mask keeps generic messages off the console and out of the echo.
    run_state_reset();
    check_mask = 4;
    check_switches_from_mask(4);
    // The nine digits of 123456789 do not fit the field, so the record shows eight asterisks in
    // their place. The record is written even though the console stays empty.
    EXPECT_EQ(console([] { msg_write(0, 102, 123456789, 0); }), "");
    echo_enabled = 0;
    // The echo file already holds earlier messages, so its content is kept for comparison.
    // Switching the echo off must leave it unchanged while the message file still gains its
    // record.
    const std::string before = echo_file();
    console([] { msg_error(23, 2, 0, 0, 10, 0); });
    EXPECT_EQ(echo_file(), before);
    EXPECT_EQ(err_file(),
              "#E#CURVE#model.k#      40#Invalid curve/function ID#\n"
              "#E# # # #Error: Badly shaped element with ID = 55#\n"
              "#E# # # #Error: Badly shaped element face connected to node with ID = ********#\n"
              "#E#CURVE#model.k#      40#Invalid curve/function ID#\n");
}

TEST_F(Messages, MessagesFromManyThreadsStayWhole) {
    constexpr int kThreads = 4, kEach = 50;
    std::vector<std::thread> threads;
    // The threads are started and joined inside the captured call, so no worker prints after the
    // capture has ended.
    console([&] {
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([t] {
                // t is captured by copy because the loop goes on changing it while the threads
                // run. The values t * 1000 + i differ between threads, from 0 up to 3049.
                for (int i = 0; i < kEach; ++i)
                    msg_error_entity(23, 2, 0, 0, 16, 0, t * 1000 + i, 0, 0);
            });
        for (auto& th : threads)
            th.join();
    });
    std::istringstream lines(err_file());
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        // Two records mixed into one line would break the prefix, the ending or the total of 4 *
        // 50 = 200 lines.
        EXPECT_TRUE(line.starts_with("#E#CURVE#model.k#      40#Invalid node ID (") &&
                    line.ends_with(")#"))
            << line;
    }
    EXPECT_EQ(count, kThreads * kEach);
    EXPECT_FALSE(msg_stop_requested());
}

TEST(MessageCatalogue, KeywordNamesFamiliesAndPositions) {
    struct Case {
        int id;
        const char* name;
        int code;
    };
    // The code is the id under which positions are recorded. A family variant is mapped to its
    // family, as 9202 to 204, while an unknown id such as 12345 or -4 comes back unchanged with an
    // empty name. A name does not identify a code: 71 and 116 share one.
    const Case cases[] = {
        {23, "CURVE", 23},
        {6003, "PROP_DAMAGE_TRV_ISO", 78},
        {1074, "", 9},
        {177, "", 177},
        {71, "INITIAL_CONTACT", 71},
        {116, "INITIAL_CONTACT", 116},
        {111, "INITIAL_MATERIAL_DIRECTION_WRAP", 111},
        {5001, "INITIAL_MATERIAL_DIRECTION_WRAP", 111},
        {3, "ELEMENT_SOLID", 3},
        {40002, "ELEMENT_SOLID", 40002},
        {204, "CFD_SOURCE", 204},
        {9202, "CFD_SOURCE", 204},
        {9003, "EOS_TAIT", 61},
        {10000, "PARAMETER", 10000},
        {30000, "", 30000},
        {50001, "", 50001},
        {-4, "", -4},
        {12345, "", 12345},
        {244, "INITIAL_DENSITY", 244},
        {1, "NODE", 1},
    };
    for (const Case& c : cases) {
        const KeywordLookup k = keyword_lookup(c.id);
        EXPECT_EQ(k.name, c.name) << c.id;
        EXPECT_EQ(k.code, c.code) << c.id;
    }
    EXPECT_EQ(*message_catalogue_text(1), " Invalid part ID");
    EXPECT_EQ(*message_catalogue_text(363), " itype=3 requires blocking_type=1 in *CFD_DOMAIN");
    // An empty text is a valid entry and differs from a missing one, for which the lookup gives a
    // false result, as in the loop below.
    EXPECT_EQ(*message_catalogue_text(133), "");
    for (int n : {0, -1, 183, 364})
        EXPECT_FALSE(message_catalogue_text(n)) << n;
}

TEST_F(Messages, StopEndsTheRunAfterReleasingTheGpuSolver) {
    // The block runs in a child process, which must exit with code 1. The pattern covers the whole
    // error output, so the solver has to be released before the exit and "went on" must not
    // appear. The fixture's address only serves as a handle, and the release function given here
    // never reads through it.
    EXPECT_EXIT(
        {
            gpu::gpu_solver_adopt(
                reinterpret_cast<gpu::TervaneSolver*>(&dir_),
                [](gpu::TervaneSolver*) { std::fputs("solver released\n", stderr); });
            msg_error(23, 2, 0, 0, 10, 1);
            std::fputs("went on\n", stderr);
        },
        ::testing::ExitedWithCode(1), "^solver released\n$");
    // The child wrote this record before it exited, and the parent finds it under the same path.
    EXPECT_EQ(err_file(), "#E#CURVE#model.k#      40#Invalid curve/function ID#\n");
    // A generic message stops outside check mode; the silent position stops silently.
    EXPECT_EXIT(msg_error(0, 0, 0, 0, 101, 0), ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(err_file(), "#E# # # #Error: Automatic termination of simulation due to infinite "
                          "internal energy#\n");
    // Without removing the file, the record left by the previous child would still be read, and
    // the empty result below would not show that the silent position wrote nothing.
    std::remove(output_file_path(OutputFile::MessageFile).c_str());
    EXPECT_EXIT(msg_error(20000, 1, 0, 0, 10, 1), ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(err_file(), "");
}

// A message with the stop flag set on a worker thread only leaves a request, so the join returns
// and "requested" is printed. The main thread then ends the run in msg_stop_if_requested, before
// the last line of the block.
TEST_F(Messages, StopOnAWorkerIsCarriedOutByTheMainThread) {
    EXPECT_EXIT(
        {
            std::thread worker([] { msg_error(23, 2, 0, 0, 10, 1); });
            worker.join();
            std::fputs(msg_stop_requested() ? "requested\n" : "lost\n", stderr);
            msg_stop_if_requested();
            std::fputs("went on\n", stderr);
        },
        ::testing::ExitedWithCode(1), "^requested\n$");
    EXPECT_EQ(err_file(), "#E#CURVE#model.k#      40#Invalid curve/function ID#\n");
}

} // namespace
