// The eight benchmark decks, cut to small models and a few cycles, run with each reader: the
// newer parser (the default) and the classic reader. Both must give the same run: exit code,
// first message, and the text results and echo but for dates, timers and the clock column.

#include "support/deck_run.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace tervane::testing;

namespace {

struct SmallCopy {
    int test;
    // Parameter lines replaced: each text and its replacement, at its first place.
    std::vector<std::pair<std::string, std::string>> edits;
};

const SmallCopy kCopies[] = {
    {1,
     {{"term = 0.2", "term = 1.0e-4"},
      {"dx   = 20", "dx   = 4"},
      {"dy   = 20", "dy   = 4"},
      {"dz   = 10", "dz   = 2"}}},
    {2,
     {{"term = 0.2", "term = 1.0e-4"},
      {"dx   = 20", "dx   = 2"},
      {"dy   = 20", "dy   = 2"},
      {"dz   = 10", "dz   = 1"}}},
    {3,
     {{"term = 0.2", "term = 1.0e-4"},
      {"dx   = 20", "dx   = 2"},
      {"dy   = 20", "dy   = 2"},
      {"dz   = 10", "dz   = 1"}}},
    {4,
     {{"term = 2.0e-3", "term = 2.0e-6"},
      {"np   = 500000", "np   = 2000"},
      {"dx   = 10", "dx   = 2"},
      {"dy   = 10", "dy   = 2"},
      {"dz   = 2", "dz   = 1"}}},
    {5, {{"term = 3.2e-5", "term = 3.2e-8"}, {"N    = 2.5e5", "N    = 2000"}}},
    {6, {{"term = 7.8e-4", "term = 7.8e-8"}, {"np   = 200000", "np   = 2000"}}},
    {7,
     {{"term = 1.0e-5", "term = 1.0e-8"},
      {"1, 1, 6\n", "1, 1, 2\n"},
      {"2, 2, 20, 20, 10", "2, 2, 4, 4, 2"}}},
    {8, {{"term    = 1.0e-5", "term    = 1.0e-8"}, {"1, 1, 20, 6", "1, 1, 4, 2"}}},
};

std::string small_copy(const SmallCopy& c) {
    std::string deck =
        slurp(std::string(TERVANE_TEST_DECKS) + "/benchmark/t" + std::to_string(c.test) + ".k");
    for (const auto& [from, to] : c.edits) {
        const std::size_t at = deck.find(from);
        if (at == std::string::npos) return ""; // the test names the edit that missed
        deck.replace(at, from.size(), to);
    }
    return deck;
}

// The echo without its dated frame lines and the timers.
std::string info_without_clocks(const std::string& info) {
    static const std::regex date(R"(\|[0-9]+/[0-9]+/[0-9]+ [^|]*\|)");
    std::string s = std::regex_replace(info, date, "|date|");
    const std::size_t timing = s.find(" TIMING INFORMATION\n");
    if (timing != std::string::npos) {
        const std::size_t total = s.find(" total time", timing);
        const std::size_t end = total == std::string::npos ? total : s.find('\n', total);
        s.erase(timing, end == std::string::npos ? std::string::npos : end - timing);
    }
    return s;
}

// dt.out without the clock time, the last column of its rows.
std::string dt_without_clock(const std::string& dt) {
    std::istringstream in(dt);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != '#') {
            const std::size_t last = line.find_last_not_of(' ');
            const std::size_t gap = last == std::string::npos ? last : line.rfind(' ', last);
            if (gap != std::string::npos) line.erase(gap);
        }
        out += line + '\n';
    }
    return out;
}

std::string first_line(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

TEST(BenchmarkReadersRun, SmallCopiesRunAlikeWithBothReaders) {
    for (const SmallCopy& c : kCopies) {
        const std::string deck = small_copy(c);
        ASSERT_FALSE(deck.empty()) << "t" << c.test << ": a parameter edit did not match";
        DeckRun parser, classic;
        run_deck_text(parser, deck);
        run_deck_text(classic, deck, {kClassicReader});
        const std::string what = "t" + std::to_string(c.test);
        EXPECT_EQ(parser.res.exitCode, classic.res.exitCode)
            << what << "\n--- parser:\n"
            << parser.res.out << parser.res.err << "\n--- classic:\n"
            << classic.res.out << classic.res.err;
        EXPECT_EQ(parser.res.err, "") << what;
        EXPECT_EQ(first_line(parser.res.err), first_line(classic.res.err)) << what;
        for (const char* file : {"energy.out", "part.out"})
            EXPECT_EQ(parser.file(file), classic.file(file)) << what << " " << file;
        EXPECT_EQ(dt_without_clock(parser.file("dt.out")), dt_without_clock(classic.file("dt.out")))
            << what;
        EXPECT_EQ(info_without_clocks(parser.file("tervane.info")),
                  info_without_clocks(classic.file("tervane.info")))
            << what;
        // Something ran and was written: the comparison is not one of two empty files.
        EXPECT_FALSE(parser.file("tervane.info").empty()) << what;
        if (parser.res.exitCode == 0) {
            EXPECT_FALSE(data_lines(parser.file("energy.out")).empty()) << what;
        }
    }
}

} // namespace
