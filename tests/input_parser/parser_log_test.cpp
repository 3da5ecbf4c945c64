/*
 * Checks which messages the parser's log prints and counts, how it words them and when it ends the
 * process. The constructor takes a level, a failure policy and a print limit; the tests vary
 * these, call report and compare the output. Messages go to stderr and summaries to stdout, so the
 * two streams are captured apart. Cases that exit run under EXPECT_EXIT, in a child process, so
 * that the test program itself lives on.
 */
#include "input_parser/parser_log.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ip = tervane::input_parser;

namespace {
const ip::ParseResult kErr{ip::kError, "bad field"};
const ip::ParseResult kWarn{ip::kWarning, "odd field"};
} // namespace

// A line of 0 leaves the position out, and an empty name leaves the file out. A name in braces is
// called an object; its line, here 5, is dropped while the second number, 2, stays. A success
// result prints nothing.
TEST(ParserLog, HeadersAndPositions) {
    ip::ParserLog log(2, 0, 100);
    testing::internal::CaptureStderr();
    log.report(kErr, "/abs/deck.k", 12, 3);
    log.report(kWarn, "/abs/deck.k", 0, 0);
    log.report(kErr, "{cube}", 5, 2);
    log.report(kWarn, "", 4, std::nullopt);
    log.report({ip::kSuccess, "nothing"}, "/abs/deck.k", 1, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error at line 12,3 in file /abs/deck.k\nbad field\n\n"
              "Warning in file /abs/deck.k\nodd field\n\n"
              "Error,2 in object {cube}\nbad field\n\n"
              "Warning at line 4\nodd field\n\n");
    EXPECT_EQ(log.errors(), 2);
    EXPECT_EQ(log.warnings(), 2);
}

TEST(ParserLog, LimitStopsPrintingNotCounting) {
    ip::ParserLog log(3, 0, 100);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 150; ++i)
        log.report(kErr, "/d.k", static_cast<std::uint64_t>(i + 1));
    const std::string err = testing::internal::GetCapturedStderr();
    std::size_t printed = 0;
    // A message holds the word Error once, in its header, so the number of hits is the number of
    // messages printed.
    for (std::size_t at = err.find("Error"); at != std::string::npos;
         at = err.find("Error", at + 1))
        ++printed;
    EXPECT_EQ(printed, 100u);
    testing::internal::CaptureStdout();
    log.printSummary();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Suppressed 50 errors and 0 warnings after reaching the log limit of 100.\n"
              "Errors: 150\n");
}

TEST(ParserLog, LevelsAndTotals) {
    {
        ip::ParserLog log(0, 0, 0);
        testing::internal::CaptureStderr();
        log.report(kErr, "/d.k", 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(log.errors(), 0);
    }
    {
        ip::ParserLog log(1, 0, 100); // warnings neither printed nor counted
        testing::internal::CaptureStderr();
        log.report(kWarn, "/d.k", 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(log.warnings(), 0);
    }
    {
        ip::ParserLog log(2, 0, 0); // limit 0: all suppressed
        testing::internal::CaptureStderr();
        for (int i = 0; i < 3; ++i)
            log.report(kErr, "/d.k", 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        testing::internal::CaptureStdout();
        log.printSummary();
        // Level 2 still tells of suppressed messages but prints no Errors line; the totals come
        // with level 3.
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Suppressed 3 errors and 0 warnings after reaching the log limit of 0.\n");
    }
    {
        ip::ParserLog log(3, 0, 100);
        testing::internal::CaptureStdout();
        log.printSummary();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Success: no warnings or errors.\n");
    }
    {
        ip::ParserLog log(3, 0, 100);
        testing::internal::CaptureStderr();
        log.report(kWarn, "/d.k", 1);
        testing::internal::GetCapturedStderr();
        testing::internal::CaptureStdout();
        log.printTotals();
        // A kind with a count of 0 gets no line, so there is no mention of errors.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warnings: 1\n");
    }
    {
        ip::ParserLog log(5, 0, 100); // like level 2: no totals
        testing::internal::CaptureStderr();
        log.report(kWarn, "/d.k", 1);
        EXPECT_NE(testing::internal::GetCapturedStderr(), "");
        testing::internal::CaptureStdout();
        log.printSummary();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
}

TEST(ParserLog, FailurePolicies) {
    // Policy 1 exits on an error even at level 0, which hides it; the pattern demands an empty
    // stderr.
    EXPECT_EXIT(
        {
            ip::ParserLog log(0, 1, 100);
            log.report(kErr, "/d.k", 1);
        },
        testing::ExitedWithCode(1), "^$");
    // Policy 3 exits on a warning too, though level 1 does not print it.
    EXPECT_EXIT(
        {
            ip::ParserLog log(1, 3, 100);
            log.report(kWarn, "/d.k", 1);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            ip::ParserLog log(2, 2, 100);
            log.report(kErr, "/d.k", 1);
            log.report(kErr, "/d.k", 2); // reading goes on
            log.printSummary();
        },
        testing::ExitedWithCode(1), "at line 2");

    ip::ParserLog two(2, 2, 100);
    testing::internal::CaptureStderr();
    two.report(kWarn, "/d.k", 1);
    // The text is not needed, but the capture must be closed: GoogleTest allows one capture of
    // stderr at a time.
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(two.failed());
    // Policy 4 takes a warning as a failure, which policy 2 did not, yet report returns, so
    // failed() can be asked.
    two.setFailurePolicy(4);
    testing::internal::CaptureStderr();
    two.report(kWarn, "/d.k", 2);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(two.failed());
    ip::ParserLog one(2, 1, 100);
    testing::internal::CaptureStderr();
    one.report(kWarn, "/d.k", 1); // policy 1 passes warnings
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(one.failed());
}
