#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using tervane::testing::ProgramResult;
using tervane::testing::run_program;
using tervane::testing::slurp;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// A unit cube's nodes, two parts without material and the time.
const std::string kHead = R"(*NODE
1, 0, 0, 0
2, 1, 0, 0
3, 1, 1, 0
4, 0, 1, 0
5, 0, 0, 1
6, 1, 0, 1
7, 1, 1, 1
8, 0, 1, 1
*PART
"One"
1, 0
*PART
"Two"
2, 0
*TIME
1.0e-3
)";

struct DeckRun {
    ProgramResult res;
    std::string info;
};

DeckRun run_deck(const std::string& body, bool classic = false) {
    TempDir dir;
    fs::create_directory(dir.path() / "out");
    std::ofstream(dir.path() / "deck.k") << kHead << body << "*END\n";
    DeckRun r;
    std::vector<std::string> args = {"-i", "deck.k", "-o", "out"};
    if (classic) args.push_back("--disable-new-parser");
    r.res = run_program(TERVANE_EXE, args, dir.str());
    r.info = slurp(dir.str() + "/out/tervane.info");
    return r;
}

TEST(ElementConnectivityRun, BrokenMeshesStopWithTheirMessages) {
    const struct {
        const char* body;
        const char* console; // standard output and error
        const char* echo;    // in tervane.info
        // The newer parser's model check, when it stops the run before the classic reader.
        const char* parser = nullptr;
    } cases[] = {
        {"*ELEMENT_SOLID\n5, 1, 1, 2, 3, 4, 5, 6, 7, 8\n*ELEMENT_LTET\n5, 1, 1, 2, 3, 5\n",
         "\n\nError in command *ELEMENT_SOLID\nThe model contains duplicated element ID's (see "
         "tervane.info)\n",
         "  Error: The model contains duplicated element ID's\n\n  List of duplicated "
         "elements:\n         5\n"},
        {"*ELEMENT_SOLID\n500000001, 1, 1, 2, 3, 4, 5, 6, 7, 8\n",
         " Element ID must be below 500,000,000 (500000001)", ""},
        {"*ELEMENT_LTET\n7, 1, 1, 2, 3, 2\n", " Collapsed element (7)", ""},
        {"*ELEMENT_LPRISM\n9, 1, 1, 2, 99, 4, 5, 6\n",
         "Error in command *ELEMENT_LPRISM at line 19,5 in file deck.k\n Bad nodal connectivity "
         "of element (9)",
         "", "Error at line 19,1 in file deck.k\nMissing NODE id 99 referenced by element id 9\n"},
        {"*ELEMENT_SOLID\n1, 1, 1, 2, 3, 4, 5, 6, 7, 8\n2, 1, 1, 2, 3, 4, 5, 6, 7, 8\n",
         "\n\nError: Overlapping elements (see tervane.info)\n",
         "\n Error: Overlapping elements (1 pairs)\n\n First 1 pairs:\n         2         1\n"},
        {"*ELEMENT_SHELL\n3, 1, 1, 2, 3, 99\n", " Invalid node ID (99)", "",
         "Error at line 19,1 in file deck.k\nMissing NODE id 99 referenced by element id 3\n"},
    };
    for (const auto& c : cases)
        for (const bool classic : {false, true}) {
            if (classic && c.parser == nullptr) continue; // one reader's message for both
            const DeckRun r = run_deck(c.body, classic);
            const char* console = c.parser != nullptr && !classic ? c.parser : c.console;
            EXPECT_EQ(r.res.exitCode, 1) << c.body << r.res.out << r.res.err;
            EXPECT_NE((r.res.out + r.res.err).find(console), std::string::npos)
                << c.body << "\n"
                << r.res.out << r.res.err;
            EXPECT_NE(r.info.find(c.echo), std::string::npos) << c.body << "\n" << r.info;
        }
}

TEST(ElementConnectivityRun, ModelsThatRun) {
    const struct {
        const char* body;
        const char* console;
    } cases[] = {
        // The same two hexahedra in two parts do not overlap.
        {"*ELEMENT_SOLID\n1, 1, 1, 2, 3, 4, 5, 6, 7, 8\n2, 2, 1, 2, 3, 4, 5, 6, 7, 8\n",
         "Element connectivity"},
        {"*GPU\n1, 1, 1, 1\n*ELEMENT_LTET\n1, 1, 1, 2, 3, 5\n",
         " No GPU device found: the GPU phases run on host devices\n"},
    };
    for (const auto& c : cases) {
        const DeckRun r = run_deck(c.body);
        EXPECT_EQ(r.res.exitCode, 0) << c.body << r.res.out << r.res.err;
        EXPECT_NE(r.res.out.find(c.console), std::string::npos) << c.body << "\n" << r.res.out;
    }
    const DeckRun r = run_deck("*GPU\n1, 1, 1, 1\n*ELEMENT_SOLID\n1, 1, 1, 2, 3, 4, 5, 6, 7, 8\n");
    const std::size_t first = r.res.out.find("No GPU device found");
    EXPECT_EQ(r.res.out.find("No GPU device found", first + 1), std::string::npos);
    EXPECT_NE(r.info.find("  Element processing          off"), std::string::npos) << r.info;
}

TEST(ElementConnectivityRun, OverlapReportKeepsTheFirstThousandPairs) {
    // 1500 separate hexahedra, each given twice in part 1.
    std::string body = "*NODE\n";
    for (int e = 0; e < 1500; ++e)
        for (int c = 0; c < 8; ++c)
            body += std::to_string(100 + 8 * e + c) + ", " + std::to_string(2 * e + (c & 1)) +
                    ", " + std::to_string((c >> 1) & 1) + ", " + std::to_string(c >> 2) + "\n";
    body += "*ELEMENT_SOLID\n";
    for (int copy = 0; copy < 2; ++copy)
        for (int e = 0; e < 1500; ++e) {
            const int n = 100 + 8 * e;
            body += std::to_string(1 + e + 1500 * copy) + ", 1";
            for (int c : {0, 1, 3, 2, 4, 5, 7, 6})
                body += ", " + std::to_string(n + c);
            body += "\n";
        }
    const DeckRun r = run_deck(body);
    EXPECT_EQ(r.res.exitCode, 1) << r.res.out << r.res.err;
    EXPECT_NE(r.info.find(" Error: Overlapping elements (1500 pairs)\n\n First 1000 pairs:\n"),
              std::string::npos);
    const std::size_t list = r.info.find(" First 1000 pairs:\n") + 19;
    std::size_t lines = 0;
    for (std::size_t p = list; p < r.info.size(); ++p)
        lines += r.info[p] == '\n';
    EXPECT_EQ(lines, 1000u);
}

// Checked and run: the linear pentahedron has its kernels.
TEST(ElementConnectivityRun, CheckedPentahedronRuns) {
    const DeckRun r = run_deck("*ELEMENT_LPRISM\n9, 1, 1, 2, 3, 5, 6, 7\n");
    EXPECT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
}

} // namespace
