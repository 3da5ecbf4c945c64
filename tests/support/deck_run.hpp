#pragma once
// A small deck run in a temporary folder of its own: a deck text, or a deck of tests/decks with
// extra commands put before its *END, and the data lines of the text files the run writes.

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tervane::testing {

struct DeckRun {
    TempDir dir;
    ProgramResult res;
    std::string file(const std::string& name) const { return slurp(dir.str() + "/out/" + name); }
};

// The command-line option that selects the classic reader in place of the newer parser.
inline const std::string kClassicReader = "--disable-new-parser";

// Runs the engine in folder on deck, written there as deck.k, with its files in folder/out and
// the extra arguments after the usual ones.
inline ProgramResult run_deck_in(const std::filesystem::path& folder, const std::string& deck,
                                 const std::vector<std::string>& extra = {}) {
    std::filesystem::create_directories(folder / "out");
    std::ofstream(folder / "deck.k") << deck;
    std::vector<std::string> args = {"-i", "deck.k", "-o", "out"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_program(TERVANE_EXE, args, folder.string());
}

// Runs the engine on the deck text as it stands.
inline void run_deck_text(DeckRun& r, const std::string& deck,
                          const std::vector<std::string>& extra = {}) {
    r.res = run_deck_in(r.dir.path(), deck, extra);
}

// The deck text with extra inserted before its *END.
inline std::string with_before_end(std::string deck, const std::string& extra) {
    deck.erase(deck.find("*END"));
    return deck + extra + "*END\n";
}

// Runs the engine on the deck at deck_path with extra inserted before its *END.
inline void run_deck_with(DeckRun& r, const std::string& deck_path, const std::string& extra) {
    run_deck_text(r, with_before_end(slurp(deck_path), extra));
}

// The lines of a text result file that are neither empty nor comments.
inline std::vector<std::string> data_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    return lines;
}

} // namespace tervane::testing
