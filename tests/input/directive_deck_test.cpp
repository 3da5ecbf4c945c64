// The directive decks of tests/decks/directives through the pre-pass: what reaches the main
// command list, and the messages of the broken decks.

#include "core/io_units.hpp"
#include "core/text.hpp"
#include "input/command_records.hpp"
#include "core/command_source.hpp"
#include "input/keyword_reader.hpp"
#include "input/prepass.hpp"
#include "functions/function_fixture.hpp"
#include "functions/parameters.hpp"
#include "support/run_program.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using namespace tervane;

namespace {

const std::string kDecks = std::string(TERVANE_TEST_DECKS) + "/directives/";

// One line of the main list, reduced to the number of its file and its text without trailing
// blanks. Files count in the order they are opened: 1 is the deck itself, 2 and 3 its includes.
struct Listed {
    std::int32_t file;
    std::string text;
    bool operator==(const Listed&) const = default;
};

// Lets GoogleTest print a differing list as readable pairs instead of raw bytes.
std::ostream& operator<<(std::ostream& o, const Listed& l) {
    return o << "(" << l.file << ", \"" << l.text << "\")";
}

class DirectiveDeck : public modeltest::FunctionFixture {
  protected:
    // The base fixture sets up the tables first. Then the newer parser is switched off, so that
    // the decks go through the classic reader alone.
    void SetUp() override {
        FunctionFixture::SetUp();
        new_parser_enabled = 0;
    }
    // Reads the deck as a run does (pre-pass, then the keyword reader) with the echo on.
    std::string read_with_echo(const std::string& deck) {
        // The echo has to be switched on and its unit opened before the pre-pass, since both
        // passes may write to it.
        echo_enabled = 1;
        const std::string info = dir_.string() + "/tervane.info";
        EXPECT_TRUE(io::unit_open(kEchoUnit, info, io::OpenMode::Replace));
        ::testing::internal::CaptureStdout();
        input_prepass({kDecks + deck});
        input_read_keywords();
        console_ = ::testing::internal::GetCapturedStdout();
        // The unit stays open, so its buffered text must be flushed before the file is read back.
        io::unit_flush(kEchoUnit);
        return tervane::testing::slurp(info);
    }
    // What the last read_with_echo call printed on standard output.
    std::string console_;
    // Walks the list through the same cursor the keyword reader uses: it rewinds it first and
    // leaves it behind the last line.
    static std::vector<Listed> main_list() {
        std::vector<Listed> out;
        command_lists.cursor = 0;
        std::string t;
        std::int32_t file = 0, line = 0, wide = 0;
        while (command_lists.cursor < command_lists.main_count) {
            command_next(t, file, line, wide);
            out.push_back({file, std::string(text::trim_right(t))});
        }
        return out;
    }
};

// The marker line the pre-pass puts in front of each repeat cycle, with level and cycle number
// right-aligned in ten columns each. Cycle 0 closes the repeat.
std::string cycle(int level, int c) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "*REPEAT_CYCLE      %10d%10d", level, c);
    return buf;
}

TEST_F(DirectiveDeck, IncludesBranchesRepeatsAndBraces) {
    // Only the pre-pass runs here, so expressions such as [%n_rep] are still text in the list,
    // while branches, repeats and includes are already resolved. With n_rep = 2 the repeat body
    // appears twice between three cycle markers. Each include is enclosed by *TRANSFORM and
    // *TRANSFORM_END, and only the first carries a line of offsets.
    input_prepass({kDecks + "main.k"});
    const std::vector<Listed> want = {
        {1, "*PARAMETER"},
        {1, "n_rep = 2"},
        {1, "mode = 1 \"selects the branch\""},
        {1, "*TRANSFORM"},
        {1, ""},
        {1, "0, 0, 0, 100, 200, 300, 400, 500"},
        {2, "*OUTPUT_DEBUG"},
        {2, "\"inside part a\""},
        {2, "*TRANSFORM_END"},
        {2, "         1"},
        {1, "*TRANSFORM"},
        {1, ""},
        {3, "*OUTPUT_DEBUG"},
        {3, "\"inside part b\""},
        {3, "*TRANSFORM_END"},
        {3, "         1"},
        {1, "*OUTPUT_DEBUG"},
        {1, "\"branch one with mode [%mode]\""},
        {0, cycle(1, 1)},
        {1, "*OUTPUT_DEBUG"},
        {1, "\"cycle [r1] of [%n_rep]\""},
        {1, cycle(1, 2)},
        {1, "*OUTPUT_DEBUG"},
        {1, "\"cycle [r1] of [%n_rep]\""},
        {1, cycle(1, 0)},
        {1, "*TRANSFORM_END"},
        {1, "         1"},
        {1, "*END"},
    };
    EXPECT_EQ(main_list(), want);
}

// The block of one OUTPUT_DEBUG instance as the echo shows it; no include moves anything here.
std::string debug_block(const std::string& message, const std::string& file, int line, int r1,
                        const std::array<int, 5>& offsets) {
    // Labels are indented by two blanks and padded to 30 columns, where the value begins.
    auto label = [](const std::string& l) { return text::field("  " + l, 30); };
    std::string b = label("DEBUG MESSAGE") + "\"" + message + "\"\n" + label("File name") + file +
                    "\n" + label("Line number") + std::to_string(line) + "\n" +
                    label("Repeat cycle r1") + std::to_string(r1) + "\n" +
                    label("Repeat cycle r2") + "0\n" + label("Repeat cycle r3") + "0\n";
    const char* names[] = {"nid_offset", "eid_offset", "pid_offset", "mid_offset", "gid_offset"};
    // Names and offsets are matched by position, so both arrays must keep the order node, element,
    // part, material, group as the echo writes them.
    for (std::size_t k = 0; k < 5; ++k)
        b += label(names[k]) + std::to_string(offsets[k]) + "\n";
    // No shift and the identity matrix: the transform in force when nothing is moved.
    b += label("x0(:)") + "0.000E+00  0.000E+00  0.000E+00\n";
    b += label("A(1,:)") + "0.100E+01  0.000E+00  0.000E+00\n";
    b += label("A(2,:)") + "0.000E+00  0.100E+01  0.000E+00\n";
    b += label("A(3,:)") + "0.000E+00  0.000E+00  0.100E+01\n\n";
    return b;
}

TEST_F(DirectiveDeck, DebugBlocksInTheEcho) {
    const std::string info = read_with_echo("main.k");
    // Only the include of part a sets offsets; the empty braces make the other five-number array
    // all zeros.
    const std::array<int, 5> none{}, part_a{100, 200, 300, 400, 500};
    const std::string want = "[ OUTPUT DEBUG ]\n\n" +
                             debug_block("inside part a", kDecks + "part_a.k", 1, 0, part_a) +
                             debug_block("inside part b", kDecks + "part_b.k", 1, 0, none) +
                             debug_block("branch one with mode 1", kDecks + "main.k", 12, 0, none) +
                             debug_block("cycle 1 of 2", kDecks + "main.k", 19, 1, none) +
                             debug_block("cycle 2 of 2", kDecks + "main.k", 19, 2, none);
    const std::size_t at = info.find("[ OUTPUT DEBUG ]");
    ASSERT_NE(at, std::string::npos) << info;
    EXPECT_EQ(info.substr(at, want.size()), want);
    // Searches behind the five expected blocks, so a sixth from a branch not taken or from hidden
    // lines would fail here.
    EXPECT_EQ(info.find("DEBUG MESSAGE", at + want.size()), std::string::npos);
    EXPECT_NE(console_.find("\n\nCommand file debug information is written to tervane.info\n"),
              std::string::npos);
}

// Copies the integers stored for one keyword number. Indices count from one and stop at the used
// length, because the array may be longer than its contents.
std::vector<std::int32_t> stored_ints(int keyword) {
    const auto a = sub(ip_ikey, keyword);
    std::vector<std::int32_t> v;
    for (std::int64_t k = 1; k <= used_length(a); ++k)
        v.push_back(at(a, k));
    return v;
}

TEST_F(DirectiveDeck, MirroringIncludesTurnEveryFamilyRightAgain) {
    // Both passes are needed here: the pre-pass only lists the lines, and the keyword reader
    // stores the elements.
    input_prepass({kDecks + "mirror.k"});
    input_read_keywords();
    using V = std::vector<std::int32_t>;
    // Each family read plainly first, then through the mirroring include.
    EXPECT_EQ(stored_ints(2), (V{1, 10, 1, 2, 3, 4, 1, 10, 1, 3, 2, 4}));
    EXPECT_EQ(stored_ints(34), (V{2, 10, 1, 2, 3, 4, 5, 6, 0, 0, 2, 10, 4, 5, 6, 1, 2, 3, 0, 0}));
    EXPECT_EQ(stored_ints(3), (V{3, 10, 1, 2, 3, 4, 5, 6, 7, 8, 3, 10, 5, 6, 7, 8, 1, 2, 3, 4}));
}

// Runs in the child process of a death test. Standard output is redirected before reading, as the
// message is printed there. Should the deck be read without an error, the exit with 0 fails the
// expected code 1.
void read_to_stderr(const std::string& file) {
    pooltest::stdout_to_stderr();
    input_prepass({file});
    input_read_keywords();
    std::exit(0);
}

TEST_F(DirectiveDeck, ErrorInTheTakenBranchEndsTheRun) {
    // Needs the keyword reader as well as the pre-pass, unlike the two decks below. The closing $
    // demands that nothing is printed after the message.
    EXPECT_EXIT(read_to_stderr(kDecks + "error.k"), ::testing::ExitedWithCode(1),
                " Error termination:\n  File name  .*error.k *\n  Line ID    4 *\n"
                "  Message    limit 3 is too large *\n\n$");
}

// The run ends with a message on the console; the death test reads standard error.
void prepass_to_stderr(const std::string& file) {
    pooltest::stdout_to_stderr();
    input_prepass({file});
    std::exit(0);
}

TEST_F(DirectiveDeck, UnclosedIfAndBadRepeat) {
    // The pre-pass alone finds both faults, so the keyword reader never starts. Each message has
    // to name the line and the file of the directive, not just the kind of error.
    EXPECT_EXIT(prepass_to_stderr(kDecks + "unclosed_if.k"), ::testing::ExitedWithCode(1),
                "at line 3 in file .*unclosed_if.k\n Unclosed ~if clause");
    EXPECT_EXIT(prepass_to_stderr(kDecks + "bad_repeat.k"), ::testing::ExitedWithCode(1),
                "at line 3 in file .*bad_repeat.k\n Invalid ~repeat argument");
}

} // namespace
