/*
 * Tests the commands that steer a run from tervane_interact.txt, from the splitting of a line into
 * words up to the effect on the global settings. The word tests call the reader directly. The
 * RuntimeCommands tests append lines to the file, step through cycles and then compare the
 * settings, the log and runtime_lines_done, the count of lines consumed. One call of
 * runtime_commands_apply takes at most one line, so the number of cycles and the time at each of
 * them decide what a test may expect.
 */
#include "output/runtime_commands.hpp"

#include "core/pool_fixture.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "model/run_settings.hpp"
#include "support/run_program.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace tervane;

namespace {

// A number has code 0 and its value; a command word has its own code and the value 0. Both lists
// therefore have the same length, one entry per word.
struct WordCase {
    const char* line;
    std::vector<std::int32_t> codes; // codes of the words before the end of the line
    std::vector<double> values;
};

// Reads every word of a line as the command loop does.
void read_words(std::string_view line, std::vector<std::int32_t>& codes,
                std::vector<double>& values) {
    // The position counts from 1 and is carried from call to call by the reader, as is the end
    // flag.
    std::int32_t pos = 1;
    bool eol = false;
    // The bound turns a position that never moves on into a test failure instead of an endless
    // loop.
    for (int guard = 0; guard < 100; ++guard) {
        std::int32_t code = 0;
        double value = 0.0;
        runtime_command_word(line, pos, code, value, eol);
        // The call that reports the end of the line delivers no word, so its code and value are
        // dropped.
        if (eol) return;
        codes.push_back(code);
        values.push_back(value);
    }
    FAIL() << "no end of line: " << line;
}

TEST(RuntimeCommandWord, WordsCodesAndNumbers) {
    // Blanks, tabs and commas separate words, and a run of them counts as one separator. Exponents
    // may be written with d or with a bare sign: 1.5d2 is 150 and 5-1 is 5e-1, or 0.5. A word that
    // is neither command nor number hides the rest of the line, so "set term xyz 1" yields two
    // words and the 1 is not reached.
    const WordCase cases[] = {
        {"set dt_out 1.0e-4", {kRcSet, kRcDtOut, 0}, {0, 0, 1.0e-4}},
        {"  time,0.5 ,, set\tterm 1", {kRcTime, 0, kRcSet, kRcTerm, 0}, {0, 0.5, 0, 0, 1}},
        {"delete E 12.4", {kRcDelete, kRcElement, 0}, {0, 0, 12.4}},
        {"set ms_max 1.5d2", {kRcSet, kRcMsMax, 0}, {0, 0, 150}},
        {"set sf_dt 5-1", {kRcSet, kRcSfDt, 0}, {0, 0, 0.5}},
        // Case counts: Set is no command word and no number, so it ends the line.
        {"Set term 1", {}, {}},
        {"set term xyz 1", {kRcSet, kRcTerm}, {0, 0}},
        // A number that is not finite ends the line too.
        {"set term nan", {kRcSet, kRcTerm}, {0, 0}},
        {"set term inf", {kRcSet, kRcTerm}, {0, 0}},
        {"set term 1e999", {kRcSet, kRcTerm}, {0, 0}},
        {"set term 0x10", {kRcSet, kRcTerm}, {0, 0}},
        {"", {}, {}},
        {"   ,  ", {}, {}},
    };
    for (const WordCase& c : cases) {
        std::vector<std::int32_t> codes;
        std::vector<double> values;
        read_words(c.line, codes, values);
        EXPECT_EQ(codes, c.codes) << c.line;
        EXPECT_EQ(values, c.values) << c.line;
    }
}

TEST(RuntimeCommandWord, TimeTextReadsBackToTheSameDouble) {
    // 1/3 and 2.000000000000001e-4 do not survive rounding to a few digits, so these catch a text
    // that is too short. Log entries rely on this when they are replayed as time gates.
    for (double t : {0.0, 1.0e-3, 1.0 / 3.0, 2.000000000000001e-4, 1.0e20}) {
        const std::string s = runtime_time_text(t);
        EXPECT_EQ(std::strtod(s.c_str(), nullptr), t) << s;
    }
    EXPECT_EQ(runtime_time_text(0.0), "0");
    EXPECT_EQ(runtime_time_text(1.0e-3), "0.001");
}

class RuntimeCommands : public pooltest::PoolFixture {
  protected:
    // These start values serve as the "unchanged" marks of the tests: an end time still at 1.0 or
    // a step scale still at 0.9 means that no command reached it.
    void SetUp() override {
        PoolFixture::SetUp();
        result_file_names();
        time_data[kCurrentTime] = 0.0;
        time_data[kEndTime] = 1.0;
        time_data[kTextInterval] = 0.1;
        time_data[kStepScale] = 0.9;
    }
    void write(const std::string& text) {
        // Appending leaves the lines already consumed in place, so the count of lines done stays
        // valid. The stream closes at the end of the statement, which puts the text on disk before
        // the next cycle.
        std::ofstream(dir_ / "tervane_interact.txt", std::ios::app) << text;
    }
    std::vector<std::string> log() const {
        std::vector<std::string> lines;
        std::istringstream in(tervane::testing::slurp((dir_ / "tervane_interact.log").string()));
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        return lines;
    }
    // Commands are applied before the time moves, so the first cycle sees the starting time: three
    // cycles of 0.25 run at 0, 0.25 and 0.5. With dt left at 0 the time stands still.
    void cycles(int n, double dt = 0.0) {
        for (int k = 0; k < n; ++k) {
            runtime_commands_apply();
            time_data[kCurrentTime] += dt;
        }
    }
};

TEST_F(RuntimeCommands, NoFileNoLogNothingChanged) {
    cycles(3);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "tervane_interact.log"));
    // -1 means that no command file was taken up; a file whose first line is still held gives 0.
    EXPECT_EQ(runtime_lines_done, -1);
}

TEST_F(RuntimeCommands, SettingsLandWhereTheirOwnersReadThem) {
    struct Case {
        const char* line;
        double* slot;
        double expected;
    };
    RunSettings& rs = run_settings;
    auto& td = time_data;
    // The order matters, because values carry over from case to case: the final "set sf_dt"
    // expects the 0.5 set further up. vcap_sph and vcap_soil share one slot, so each is checked
    // right after its own cycle.
    const Case cases[] = {
        {"set dt_trv 2e-4", &td[kStateInterval], 2e-4},
        {"set dt_out 1.0e-4", &td[kTextInterval], 1e-4},
        {"set term 1.5e-3", &td[kEndTime], 1.5e-3},
        {"set sf_dt 0.5", &td[kStepScale], 0.5},
        {"set ms_max 20", &rs.mass_scaling_max, 20},
        {"set vcap_node 300", &rs.velocity_cap_nodes, 300},
        {"set vcap_sph 100", &rs.velocity_cap_soil, 100},
        {"set vcap_soil 200", &rs.velocity_cap_soil, 200},
        {"set vcap_gas 400", &rs.velocity_cap_gas, 400},
        // A command word in the value position has the value 0.
        {"set term dt_out", &td[kEndTime], 0.0},
        // No value after the target: nothing.
        {"set sf_dt", &td[kStepScale], 0.5},
    };
    for (const Case& c : cases) {
        write(std::string(c.line) + "\n");
        cycles(1);
        EXPECT_EQ(*c.slot, c.expected) << c.line;
    }
    // Two commands on one line both apply in the same cycle.
    write("set dt_min 1e-9, set dt_max 1e-5\n");
    cycles(1);
    EXPECT_EQ(td[kAllowedStepMin], 1e-9);
    EXPECT_EQ(td[kAllowedStepMax], 1e-5);
    // The 11 cases and the double command make 12 lines. The line without a value counts too, and
    // the log has one more for the separator.
    EXPECT_EQ(runtime_lines_done, static_cast<std::int32_t>(std::size(cases)) + 1);
    const std::vector<std::string> l = log();
    ASSERT_EQ(l.size(), std::size(cases) + 2);
    EXPECT_EQ(l[0], "----------------------------------------");
    EXPECT_EQ(l[1], "time, 0, set dt_trv 2e-4");
}

TEST_F(RuntimeCommands, OneLinePerCycleAndFaultyLinesAreConsumed) {
    write("Set term 5\n\nset term nan\nset term 7\n");
    // The three cycles consume the misspelt line, the blank one and the nan; the end time must
    // survive all of them.
    cycles(3, 0.25);
    EXPECT_EQ(time_data[kEndTime], 1.0);
    cycles(1, 0.25);
    EXPECT_EQ(time_data[kEndTime], 7.0);
    EXPECT_EQ(log(), (std::vector<std::string>{"----------------------------------------",
                                                "time, 0, Set term 5", "time, 0.25,",
                                                "time, 0.5, set term nan",
                                                "time, 0.75, set term 7"}));
    // Lines appended later are picked up; the end of the file costs nothing meanwhile.
    cycles(2);
    write("   set dt_out 0.001   \n");
    cycles(1);
    EXPECT_EQ(time_data[kTextInterval], 0.001);
    // Blanks around the command are trimmed in the log; the time is 1 after four steps of 0.25.
    EXPECT_EQ(log().back(), "time, 1, set dt_out 0.001");
}

TEST_F(RuntimeCommands, TimeGateHoldsTheFileAndReappliesCommandsBeforeIt) {
    write("set dt_out 0.001 time 0.5\ntime 0.5, set term 2.0\nset sf_dt 0.7\n");
    cycles(1, 0.25);
    EXPECT_EQ(time_data[kTextInterval], 0.001);
    time_data[kTextInterval] = 0.1; // changed meanwhile: the held line sets it again
    cycles(1, 0.25);
    EXPECT_EQ(time_data[kTextInterval], 0.001);
    // A held line is neither counted nor logged, although the command in front of its gate has
    // already run twice.
    EXPECT_EQ(runtime_lines_done, 0);
    EXPECT_EQ(log().size(), 1u);
    cycles(1); // t = 0.5: a gate equal to the time is due
    EXPECT_EQ(runtime_lines_done, 1);
    cycles(1);
    EXPECT_EQ(time_data[kEndTime], 2.0);
    cycles(1);
    EXPECT_EQ(time_data[kStepScale], 0.7);
    const std::vector<std::string> l = log();
    ASSERT_EQ(l.size(), 4u);
    // A gate anywhere in the line keeps the time prefix away, not just one at its start.
    EXPECT_EQ(l[1], "set dt_out 0.001 time 0.5");
    EXPECT_EQ(l[2], "time 0.5, set term 2.0");
    EXPECT_EQ(l[3], "time, 0.5, set sf_dt 0.7");
}

TEST_F(RuntimeCommands, ContinuedRunSkipsAppliedLinesAndWritesNoSeparator) {
    write("set term 3\nset term 4\n");
    // Stands for the count a continued run takes over. The line skipped costs no cycle: the second
    // one applies in the first cycle.
    runtime_lines_done = 1;
    cycles(1);
    EXPECT_EQ(time_data[kEndTime], 4.0);
    EXPECT_EQ(log(), (std::vector<std::string>{"time, 0, set term 4"}));
}

TEST_F(RuntimeCommands, LongLineCountsForItsFirst160Characters) {
    // 10 characters plus 140 blanks plus "set sf_dt " make exactly 160, so the cut falls right
    // before 0.25 and leaves a target without a value.
    const std::string line = "set term 9" + std::string(140, ' ') + "set sf_dt 0.25";
    ASSERT_GT(line.size(), 160u);
    write(line + "\n");
    cycles(1);
    EXPECT_EQ(time_data[kEndTime], 9.0);
    EXPECT_EQ(time_data[kStepScale], 0.9); // cut before its value
    const std::string entry = log().back();
    EXPECT_LE(entry.size(), 160u);
    EXPECT_EQ(entry.substr(0, 19), "time, 0, set term 9");
}

TEST_F(RuntimeCommands, RecordsWithoutTheirFeatureMatchNothing) {
    // Cut-offs, petrify commands and particle sub-domains: records as their set-ups leave them.
    db_resize(ip_freq_cut_idata, 0, 200);
    db_resize(ip_freq_cut_rdata, 0, 200);
    // Each record takes 100 slots with its ID in the first, so the second record starts at 101 and
    // its slot 3 is 103.
    at(ip_freq_cut_idata, 1) = 4;
    at(ip_freq_cut_idata, 101) = 5;
    db_resize(ip_petrify_idata, 0, 200);
    at(ip_petrify_idata, 1) = 3;
    at(ip_petrify_idata, 101) = 8;
    db_resize(ip_pdomain_isub, 0, 100);
    at(ip_pdomain_isub, 5) = 2;
    at(ip_pdomain_isub, 6) = 4;
    at(ip_pdomain_isub, 7) = 11;
    db_resize(ip_pdomain_leak, 0, 6);
    write("set dt_fcut 5 2.5e-7\nactivate petrify 8\ndeactivate petrify 3\ndelete DP 11\n"
          "set dt_fcut 9 1.0\nset petrify 8\ndelete DP 12\n");
    // Seven lines need seven cycles. The last three match no record or no command form and must
    // leave the earlier results alone.
    cycles(7);
    EXPECT_EQ(at(ip_freq_cut_rdata, 3), 0.0);
    EXPECT_EQ(at(ip_freq_cut_rdata, 103), 2.5e-7);
    EXPECT_EQ(at(ip_petrify_idata, 9), -1);
    EXPECT_EQ(at(ip_petrify_idata, 109), 1);
    // Deleting sub-domain 11 flags entries 2 to 4, the bounds stored in slots 5 and 6 beside its
    // ID.
    for (std::int64_t p = 1; p <= 6; ++p)
        EXPECT_EQ(at(ip_pdomain_leak, p), (p >= 2 && p <= 4) ? 1 : 0) << p;
}

} // namespace
