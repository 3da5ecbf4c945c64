// The directive decks through the program itself: the debug blocks reach tervane.info, an
// error in the taken branch ends the run, and broken decks name their line.

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using tervane::testing::run_program;
using tervane::testing::slurp;

const std::string kDecks = std::string(TERVANE_TEST_DECKS) + "/directives/";

std::size_t occurrences(const std::string& s, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1))
        ++n;
    return n;
}

TEST(DirectiveRun, DebugBlocksReachTheEchoFile) {
    tervane::testing::TempDir out;
    const auto r = run_program(TERVANE_EXE, {"-i", kDecks + "main.k", "-o", out.str()}, out.str());
    // The blocks do all their work while read: the run goes on to its end.
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string info = slurp(out.str() + "/tervane.info");
    EXPECT_EQ(occurrences(info, "[ OUTPUT DEBUG ]"), 1u);
    EXPECT_EQ(occurrences(info, "  DEBUG MESSAGE"), 5u);
    for (const char* message :
         {"\"inside part a\"", "\"inside part b\"", "\"branch one with mode 1\"",
          "\"cycle 1 of 2\"", "\"cycle 2 of 2\""})
        EXPECT_NE(info.find(message), std::string::npos) << message;
    EXPECT_EQ(info.find("branch two"), std::string::npos);
    EXPECT_EQ(info.find("hidden by the braces"), std::string::npos);
    // Offsets in the block of the first include only.
    EXPECT_EQ(occurrences(info, "  nid_offset                  100\n"), 1u);
    EXPECT_EQ(occurrences(info, "  nid_offset                  0\n"), 4u);
}

TEST(DirectiveRun, ErrorsEndTheRunWithExitCodeOne) {
    struct Case {
        const char* deck;
        const char* console;     // the classic reader's, on standard output
        std::string parser = ""; // the newer parser's, on standard error, when it stops first
    };
    const Case cases[] = {
        {"error.k", " Error termination:\n  File name  "},
        {"unclosed_if.k", "unclosed_if.k\n Unclosed ~if clause",
         "Error in file " + kDecks + "unclosed_if.k\nUnmatched if/else statement\n"},
        {"bad_repeat.k", "bad_repeat.k\n Invalid ~repeat argument",
         "Error at line 3 in file " + kDecks + "bad_repeat.k\nEmpty expression\n"},
    };
    for (const Case& c : cases)
        for (const bool classic : {false, true}) {
            if (classic && c.parser.empty()) continue;
            tervane::testing::TempDir out;
            std::vector<std::string> args = {"-i", kDecks + c.deck, "-o", out.str()};
            if (classic) args.push_back("--disable-new-parser");
            const auto r = run_program(TERVANE_EXE, args, out.str());
            EXPECT_EQ(r.exitCode, 1) << c.deck;
            if (!classic && !c.parser.empty()) {
                EXPECT_NE(r.err.find(c.parser), std::string::npos) << c.deck << "\n" << r.err;
                continue;
            }
            EXPECT_NE(r.out.find(c.console), std::string::npos) << c.deck << "\n" << r.out;
            if (std::string(c.deck) != "error.k") continue;
            EXPECT_NE(r.out.find("  Line ID    4 "), std::string::npos);
            EXPECT_NE(r.out.find("  Message    limit 3 is too large "), std::string::npos);
            EXPECT_NE(slurp(out.str() + "/tervane.info")
                          .find("  ERROR MESSAGE               \"limit 3 is too large\""),
                      std::string::npos);
        }
}

} // namespace
