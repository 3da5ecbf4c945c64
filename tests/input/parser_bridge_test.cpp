// The bridge to the newer parser: nodes and elements copied into the keyword arrays with their
// record sizes, instance counts per kind, single instances loaded, and the parse-only run.

#include "core/named_arrays.hpp"
#include "core/run_state.hpp"
#include "input/field_reader.hpp"
#include "input/keyword_reader.hpp"
#include "input/parser_bridge.hpp"
#include "model/model_fixture.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

using namespace tervane;

namespace {

// Copies the used part of a keyword's integer array into a vector, so a test can compare content
// and length in one step. The array counts from 1, the vector from 0; reals() does the same for
// the real values.
std::vector<std::int32_t> ints(int keyword) {
    const auto a = sub(ip_ikey, keyword);
    std::vector<std::int32_t> v;
    for (std::int64_t k = 1; k <= used_length(a); ++k)
        v.push_back(at(a, k));
    return v;
}

std::vector<double> reals(int keyword) {
    const auto a = sub(ip_rkey, keyword);
    std::vector<double> v;
    for (std::int64_t k = 1; k <= used_length(a); ++k)
        v.push_back(at(a, k));
    return v;
}

// Keywords are numbered from 1 and the array starts at 0, hence the shift; the record sizes
// further down are indexed the same way, keyword 34 at [33].
std::int32_t count(int keyword) {
    return keyword_counts[static_cast<std::size_t>(keyword - 1)];
}

// Gives each test a small deck on disk and a way to run the bridge on it with the console output
// captured. The tests set new_parser_enabled and check_mask themselves before the run.
class ParserBridge : public modeltest::ModelFixture {
  protected:
    void SetUp() override {
        ModelFixture::SetUp();
        deck_ = (dir_.path() / "d.k").string();
        std::ofstream(deck_) << "*NODE\n1, 0, 0, 0\n2, 1, 0, 0, 4\n*ELEMENT_LTET\n"
                                "7, 1, 1, 2, 3, 4\n*ELEMENT_LPRISM\n8, 1, 1, 2, 3, 4, 5, 6\n"
                                "*TIME\n1.0e-3, 0.5\n";
    }
    // The level goes in and out by reference, so the caller can check whether the bridge changed
    // it.
    void run(std::int32_t& level) {
        // The model checks report the parts and nodes this small deck lacks.
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        new_parser_run({deck_}, "", level, 0, 100);
        out_ = ::testing::internal::GetCapturedStdout();
        ::testing::internal::GetCapturedStderr();
    }
    tervane::testing::TempDir dir_;
    std::string deck_;
    std::string out_;
};

// With the parser off the call must return without touching counts or flags, although the deck is
// a readable one.
TEST_F(ParserBridge, NothingRunsWithTheParserOff) {
    new_parser_enabled = 0;
    std::int32_t level = 2;
    run(level);
    EXPECT_EQ(count(1), 0);
    EXPECT_EQ(parsed_instance_count[187], 0);
    EXPECT_EQ(input_parser_ran, 0);
}

TEST_F(ParserBridge, NodesElementsAndCountsReachTheSolverCore) {
    new_parser_enabled = 1;
    check_mask = 0;
    std::int32_t level = 2;
    run(level);
    EXPECT_EQ(level, 2);
    EXPECT_EQ(input_parser_ran, 1);
    EXPECT_EQ(count(1), 2);
    EXPECT_EQ(ints(1), (std::vector<std::int32_t>{1, 2}));
    // Five reals per node: the second node gives four values after its id, so its record is 1, 0,
    // 0, 4 with a 0 filled in for the missing fifth. The first node gives three and gets two
    // zeros.
    EXPECT_EQ(reals(1), (std::vector<double>{0, 0, 0, 0, 0, 1, 0, 0, 4, 0}));
    EXPECT_EQ(keyword_record_sizes[0].ints, 1);
    EXPECT_EQ(keyword_record_sizes[0].reals, 5);
    // Each family in its own command, as many integers per instance as it writes.
    EXPECT_EQ(ints(2), (std::vector<std::int32_t>{7, 1, 1, 2, 3, 4}));
    EXPECT_EQ(keyword_record_sizes[1].ints, 6);
    // The prism fills 8 of the 10 integers of its record; the other two stay 0.
    EXPECT_EQ(ints(34), (std::vector<std::int32_t>{8, 1, 1, 2, 3, 4, 5, 6, 0, 0}));
    EXPECT_EQ(keyword_record_sizes[33].ints, 10);
    EXPECT_EQ(count(3), 0);

    // The count is found at kind - 1, while parser_command_load takes the kind itself and an
    // instance counted from 1.
    EXPECT_EQ(parsed_instance_count[kParserKindTime - 1], 1);
    std::int32_t status = -1;
    parser_command_load(kParserKindTime, 1, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(parsed_command.name, "TIME");
    EXPECT_EQ(parsed_command.line, 9);
    ASSERT_GE(parsed_command.real_count, 2);
    EXPECT_EQ(parsed_command.reals[0], 1.0e-3);
    EXPECT_EQ(parsed_command.reals[1], 0.5);
    // The deck has no transformation, so the command carries one that starts like an identity.
    EXPECT_EQ(parsed_command.transform[0], 1.0);
    EXPECT_EQ(parsed_command.transform[1], 0.0);
    // The stops write their line on the console.
    const auto load = [&](std::int32_t kind, std::int32_t instance) {
        // EXPECT_EXIT matches its pattern against standard error only. The redirection takes place
        // in the child process of the death test, so the output of this process is not affected.
        std::cout.rdbuf(std::cerr.rdbuf());
        parser_command_load(kind, instance, status);
    };
    // The deck has one *TIME, so 1 is the only valid instance; 2 and 0 try the first value on
    // either side of it.
    EXPECT_EXIT(load(kParserKindTime, 2), ::testing::ExitedWithCode(1),
                "Parser error: instance ID out-of-bounds");
    EXPECT_EXIT(load(kParserKindTime, 0), ::testing::ExitedWithCode(1),
                "Parser error: instance ID out-of-bounds");
    EXPECT_EXIT(load(203, 1), ::testing::ExitedWithCode(1),
                "Parser error: command ID out-of-bounds");
}

TEST_F(ParserBridge, CheckMaskOneParsesOnly) {
    new_parser_enabled = 1;
    // All three masks have the lowest bit set. Alone it ends the process with code 0 after
    // parsing, while with a further bit (3 = 1 + 2, 9 = 1 + 8) the bridge returns and raises the
    // level from 2 to 3.
    for (const std::int32_t mask : {1, 3, 9}) {
        check_mask = mask;
        std::int32_t level = 2;
        if (mask == 1) {
            EXPECT_EXIT(new_parser_run({deck_}, "", level, 0, 100), ::testing::ExitedWithCode(0),
                        "");
        } else {
            // The nodes of successive runs add up in the same arrays, so the check compares with
            // the count before the run: 0 to 2 for mask 3, then 2 to 4 for mask 9.
            const std::int32_t before = count(1);
            run(level);
            EXPECT_EQ(level, 3) << mask;
            EXPECT_EQ(count(1), before + 2) << mask;
        }
    }
    // The mask is a global, so it is cleared for the tests that follow in this process.
    check_mask = 0;
}

} // namespace
