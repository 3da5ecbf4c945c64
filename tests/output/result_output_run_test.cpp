// Runs of the program that write text results: one linear hexahedron to the end, and a run
// whose dumps fall due.
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using tervane::testing::run_program;
using tervane::testing::slurp;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// One steel hexahedron of 1 cm, t_end 1.0e-5: states every 1.0e-6, text every 1.0e-7 (so every
// cycle), dumps at the given interval.
std::string one_hex(const std::string& dump_interval, const std::string& extra = "") {
    return "*UNIT_SYSTEM\nSI\n*TIME\n1.0e-5\n*OUTPUT\n1.0e-6, 1.0e-7, " + dump_interval +
           "\n*NODE\n1, 0.0, 0.0, 0.0\n2, 0.01, 0.0, 0.0\n3, 0.01, 0.01, 0.0\n"
           "4, 0.0, 0.01, 0.0\n5, 0.0, 0.0, 0.01\n6, 0.01, 0.0, 0.01\n7, 0.01, 0.01, 0.01\n"
           "8, 0.0, 0.01, 0.01\n*ELEMENT_SOLID\n1, 1, 1, 2, 3, 4, 5, 6, 7, 8\n"
           "*MAT_ELASTIC\n1, 7800.0, 2.1e11, 0.3\n*PART\n\"Block\"\n1, 1\n" +
           extra + "*END\n";
}

std::vector<std::string> data_lines(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(slurp(path));
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    return lines;
}

tervane::testing::ProgramResult run_deck(const TempDir& dir, const std::string& deck) {
    std::ofstream(dir.path() / "deck.k") << deck;
    fs::remove_all(dir.path() / "out");
    fs::create_directory(dir.path() / "out");
    return run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "out"}, dir.str());
}

TEST(ResultOutputRun, OneHexahedronToTheEnd) {
    TempDir dir;
    // A dump interval past the termination time: no dump at all, not even at the end.
    const auto res = run_deck(dir, one_hex("1.0"));
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
    EXPECT_NE(res.out.find(" Termination at time "), std::string::npos);
    for (const auto& entry : fs::directory_iterator(dir.path() / "out"))
        EXPECT_EQ(entry.path().filename().string().find("tervane_database"), std::string::npos);

    // Every cycle is a text-output cycle: one energy line each, the first at the start time.
    const auto energy = data_lines(dir.str() + "/out/energy.out");
    ASSERT_GE(energy.size(), 5u);
    EXPECT_EQ(energy[0].substr(0, 13), " 0.000000E+00");
    const auto part = data_lines(dir.str() + "/out/part.out");
    EXPECT_FALSE(part.empty());
    EXPECT_EQ(part[0].substr(0, 13), " 0.000000E+00");
}

TEST(ResultOutputRun, NodeAndElementHistories) {
    TempDir dir;
    const auto res = run_deck(dir, one_hex("1.0", "*OUTPUT_NODE\n0, 1\n*OUTPUT_ELEMENT\n4, 1\n"));
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
    std::istringstream in(slurp(dir.str() + "/out/node.out"));
    int labels = 0;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("#!", 0) == 0 || line.rfind("#$", 0) == 0 || line.rfind("#.", 0) == 0)
            ++labels;
    EXPECT_EQ(labels, 18);
    const auto nodes = data_lines(dir.str() + "/out/node.out");
    const auto elements = data_lines(dir.str() + "/out/element.out");
    ASSERT_GE(nodes.size(), 5u);
    EXPECT_EQ(nodes[0].substr(0, 23), " 0.000000E+00         1");
    for (const std::string& l : nodes)
        EXPECT_EQ(l.size(), 231u);
    // One node line and eight element lines per text-output cycle.
    ASSERT_EQ(elements.size(), 8 * nodes.size());
    for (std::size_t k = 0; k < elements.size(); ++k) {
        EXPECT_EQ(elements[k].size(), 228u);
        EXPECT_EQ(elements[k].substr(13, 20),
                  "         1" + std::string(9, ' ') + std::to_string(k % 8 + 1))
            << k;
        EXPECT_EQ(elements[k].substr(0, 13), nodes[k / 8].substr(0, 13)) << "same time";
    }
}

TEST(ResultOutputRun, DueDumpsWriteDatabasePairsAndTheRunGoesOn) {
    TempDir dir;
    const auto res = run_deck(dir, one_hex("5.0e-6"));
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
    EXPECT_NE(res.out.find(" Termination at time "), std::string::npos);
    // One at 5.0e-6, one at the end; each database beside its archive, no temporary left.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path() / "out"))
        if (e.path().filename().string().find("database") != std::string::npos)
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"tervane_database01.bin", "tervane_database01.dat",
                                               "tervane_database02.bin", "tervane_database02.dat"}));
}

} // namespace
