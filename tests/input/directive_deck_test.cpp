// The directive decks of tests/decks/directives through the pre-pass: what reaches the main
// command list, and the messages of the broken decks.

#include "core/text.hpp"
#include "input/command_records.hpp"
#include "input/command_source.hpp"
#include "input/prepass.hpp"
#include "model/function_fixture.hpp"
#include "model/parameters.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tervane;

namespace {

const std::string kDecks = std::string(TERVANE_TEST_DECKS) + "/directives/";

struct Listed {
    std::int32_t file;
    std::string text;
    bool operator==(const Listed&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Listed& l) {
    return o << "(" << l.file << ", \"" << l.text << "\")";
}

class DirectiveDeck : public modeltest::FunctionFixture {
  protected:
    void SetUp() override {
        FunctionFixture::SetUp();
        command_records_clear();
        new_parser_enabled = 0;
    }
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

std::string cycle(int level, int c) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "*REPEAT_CYCLE      %10d%10d", level, c);
    return buf;
}

TEST_F(DirectiveDeck, IncludesBranchesRepeatsAndBraces) {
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

// The run ends with a message on the console; the death test reads standard error.
void prepass_to_stderr(const std::string& file) {
    pooltest::stdout_to_stderr();
    input_prepass({file});
    std::exit(0);
}

TEST_F(DirectiveDeck, UnclosedIfAndBadRepeat) {
    EXPECT_EXIT(prepass_to_stderr(kDecks + "unclosed_if.k"), ::testing::ExitedWithCode(1),
                "at line 3 in file .*unclosed_if.k\n Unclosed ~if clause");
    EXPECT_EXIT(prepass_to_stderr(kDecks + "bad_repeat.k"), ::testing::ExitedWithCode(1),
                "at line 3 in file .*bad_repeat.k\n Invalid ~repeat argument");
}

} // namespace
