#pragma once
// Runs of the connector decks of tests/decks/connectors with lines of them replaced, and the
// check that a bad command stops the run naming its keyword, line and field.

#include "support/deck_edit.hpp"
#include "support/deck_run.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace connectortest {

inline const std::string kDecks = std::string(TERVANE_TEST_DECKS) + "/connectors/";

inline std::string deck(const std::string& name) {
    return tervane::testing::slurp(kDecks + name);
}

using tervane::testing::replaced;

inline void run(tervane::testing::DeckRun& r, const std::string& deck) {
    std::filesystem::create_directory(r.dir.path() / "out");
    std::ofstream(r.dir.path() / "deck.k") << deck;
    r.res = tervane::testing::run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "out"}, r.dir.str());
}

// File line (from 1) of line k after the keyword's line (a title is line 1).
inline int command_line(const std::string& deck, const std::string& keyword, int k) {
    std::istringstream in(deck);
    int line = 0, after = -1;
    for (std::string s; std::getline(in, s);) {
        ++line;
        if (after < 0) {
            if (s == keyword) after = 0;
            continue;
        }
        if (++after == k) return line;
    }
    return 0;
}

// A replacement that spoils a command, and where and what the run says: line k after the
// keyword's line, field, text.
struct BadCommand {
    std::string from, to;
    int line, field;
    std::string text;
};

inline void expect_stops(const std::string& deck, const std::string& keyword,
                         const std::vector<BadCommand>& cases) {
    for (const BadCommand& c : cases) {
        const std::string bad = replaced(deck, c.from, c.to);
        tervane::testing::DeckRun r;
        run(r, bad);
        const std::string all = r.res.out + r.res.err;
        EXPECT_EQ(r.res.exitCode, 1) << c.text << all;
        const std::string where = "Error in command " + keyword + " at line " +
                                  std::to_string(command_line(bad, keyword, c.line)) + "," +
                                  std::to_string(c.field) + " in file";
        EXPECT_NE(all.find(where), std::string::npos) << where << "\n" << all;
        EXPECT_NE(all.find(c.text), std::string::npos) << c.text << "\n" << all;
    }
}

} // namespace connectortest
