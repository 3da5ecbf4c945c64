#pragma once
// A small deck run in a temporary folder of its own: a deck of tests/decks with extra commands
// put before its *END, and the data lines of the text files the run writes.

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

// Runs the engine on the deck at deck_path with extra inserted before its *END.
inline void run_deck_with(DeckRun& r, const std::string& deck_path, const std::string& extra) {
    std::string deck = slurp(deck_path);
    deck.erase(deck.find("*END"));
    std::ofstream(r.dir.path() / "deck.k") << deck << extra << "*END\n";
    std::filesystem::create_directory(r.dir.path() / "out");
    r.res = run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "out"}, r.dir.str());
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
