// Staged models through the program: a block kept out until its activation time, soft and hard
// records, de-activation, silent records, the one restore after an erosion, and the commands
// that name what does not exist.

#include "support/deck_run.hpp"
#include "support/result_rows.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using tervane::testing::DeckRun;
using tervane::testing::run_deck_text;
using tervane::testing::slurp;

namespace {

const std::string kDeck = slurp(std::string(TERVANE_TEST_DECKS) + "/fracture/activate.k");

// The activate.k deck with its *ACTIVATE_ELEMENT data lines replaced.
std::string deck_with(const std::string& activation) {
    std::string d = kDeck;
    const std::size_t a = d.find("*ACTIVATE_ELEMENT");
    return d.substr(0, a) + activation + "*END\n";
}

std::vector<std::string> lines_with(const std::string& text, const std::string& prefix) {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
}

double time_of(const std::string& line) {
    return std::strtod(line.substr(line.rfind(' ') + 1).c_str(), nullptr);
}

// eroded_elements.info rows: element, part, time, code.
std::vector<std::vector<double>> eroded(const DeckRun& r) {
    return result_rows(r.file("eroded_elements.info"));
}

} // namespace

// The upper block (part 2) is out from the start and comes back at 1.0e-3: its eight elements
// are listed as deactivated at time 0, nothing is printed before 1.0e-3, then one line.
TEST(ElementActivationRun, BlockComesBackAtItsActivationTime) {
    DeckRun r;
    run_deck_text(r, kDeck);
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const auto rows = eroded(r);
    ASSERT_EQ(rows.size(), 8u) << r.file("eroded_elements.info");
    for (const auto& row : rows) {
        EXPECT_EQ(row[1], 2.0);
        EXPECT_EQ(row[2], 0.0);
        EXPECT_EQ(row[3], 6.0);
    }
    const auto on = lines_with(r.res.out, "Activating ");
    ASSERT_EQ(on.size(), 1u) << r.res.out;
    EXPECT_EQ(on[0].rfind("Activating 8 elements at time ", 0), 0u) << on[0];
    const double t = time_of(on[0]);
    EXPECT_GE(t, 1.0e-3);
    EXPECT_LT(t, 1.01e-3);
    EXPECT_TRUE(lines_with(r.res.out, "Deactivating").empty()) << r.res.out;
    // Framed by empty lines on the console and in the echo.
    // (The console's progress line, ended by a carriage return, takes the leading empty line.)
    EXPECT_NE(r.res.out.find("\n" + on[0] + "\n\n"), std::string::npos);
    const std::string echo = r.file("tervane.info");
    EXPECT_NE(echo.find("\n\n" + on[0] + "\n\n"), std::string::npos);
    const std::size_t block = echo.find("[ ELEMENT ACTIVATION CRITERIA ]");
    ASSERT_NE(block, std::string::npos);
    const auto counts = lines_with(echo.substr(block), "  Number of elements");
    ASSERT_GE(counts.size(), 1u);
    EXPECT_NE(counts[0].find(" 8"), std::string::npos) << counts[0];
}

// The cases of one table: what the console says and what eroded_elements.info lists.
TEST(ElementActivationRun, RecordsOfEachKind) {
    struct Case {
        const char* name;
        const char* activation;
        std::size_t eroded_rows; // records in eroded_elements.info
        std::size_t on_lines, off_lines;
        const char* off_prefix; // the de-activation line, when there is one
    };
    const Case cases[] = {
        // Soft: the block stays in the mesh, so no erosion record.
        {"soft", "*ACTIVATE_ELEMENT\n1, P, 2, 1.0e-3, 0, 0.01\n0, 0\n", 0, 1, 0, ""},
        // Present from the start, removed at 1.2e-3 for good.
        {"de-activation", "*ACTIVATE_ELEMENT\n1, P, 2, 0, 1.2e-3, 0\n0, 0\n", 8, 0, 1,
         "Deactivating 8 elements at time 0.12"},
        // Soft, present from the start, held inactive from 1.2e-3 on: no erosion record.
        {"soft de-activation", "*ACTIVATE_ELEMENT\n1, P, 2, 0, 1.2e-3, 0.01\n0, 0\n", 0, 0, 1,
         "Deactivating 8 elements at time 0.12"},
        // Silent: the elements change state but nothing is counted.
        {"silent", "*ACTIVATE_ELEMENT\n1, P, 2, 1.0e-3, 0, 0, 0, 1\n0, 0\n", 8, 0, 0, ""},
        // A geometry around the lower layer of the upper block: the upper layer has nodes
        // outside it and is not selected.
        {"geometry",
         "*GEOMETRY_BOX\n9\n-1, -1, -1, 1, 1, 0.16\n"
         "*ACTIVATE_ELEMENT\n1, P, 2, 1.0e-3, 0, 0\n0, 9\n",
         4, 1, 0, ""},
    };
    for (const Case& c : cases) {
        DeckRun r;
        run_deck_text(r, deck_with(c.activation));
        ASSERT_EQ(r.res.exitCode, 0) << c.name << "\n" << r.res.out << r.res.err;
        EXPECT_EQ(eroded(r).size(), c.eroded_rows) << c.name;
        EXPECT_EQ(lines_with(r.res.out, "Activating ").size(), c.on_lines) << c.name;
        const auto off = lines_with(r.res.out, "Deactivating ");
        ASSERT_EQ(off.size(), c.off_lines) << c.name << "\n" << r.res.out;
        if (!off.empty()) {
            EXPECT_EQ(off[0].rfind(c.off_prefix, 0), 0u) << off[0];
            EXPECT_EQ(off[0].size(), std::string("Deactivating 8 elements at time ").size() + 11)
                << off[0];
        }
    }
}

// Unknown entity types, entity ids and geometries stop the run naming the command, its line and
// field. (An unknown function in a field is refused by the reader before the set-up sees it.)
TEST(ElementActivationRun, BadReferencesStop) {
    struct Case {
        const char* activation;
        const char* text;
        const char* where;
    };
    const Case cases[] = {
        {"*ACTIVATE_ELEMENT\n1, 3, 2, 1.0e-3, 0, 0\n0, 0\n", " Invalid entity type", "line 18,2"},
        {"*ACTIVATE_ELEMENT\n1, P, 77, 1.0e-3, 0, 0\n0, 0\n", " Invalid entity ID", "line 18,3"},
        {"*ACTIVATE_ELEMENT\n1, P, 2, 1.0e-3, 0, 0\n0, 9\n", " Invalid geometry ID", "line 19,2"},
    };
    for (const Case& c : cases) {
        DeckRun r;
        run_deck_text(r, deck_with(c.activation));
        EXPECT_EQ(r.res.exitCode, 1) << c.activation;
        const std::string all = r.res.out + r.res.err;
        EXPECT_NE(all.find("*ACTIVATE_ELEMENT"), std::string::npos) << all;
        EXPECT_NE(all.find(c.text), std::string::npos) << c.activation << "\n" << all;
        EXPECT_NE(all.find(c.where), std::string::npos) << c.activation << "\n" << all;
    }
}

// A run continued from a dump taken while the block is out goes on with the restored records:
// it does not remove the block again and brings it back at 1.0e-3 as the first run did.
TEST(ElementActivationRun, ContinuedRunKeepsTheRecords) {
    std::string deck = kDeck;
    deck.replace(deck.find("5.0e-4, 5.0e-4, 1.0"), 19, "5.0e-4, 5.0e-4, 7.0e-4");
    DeckRun a;
    run_deck_text(a, deck);
    ASSERT_EQ(a.res.exitCode, 0) << a.res.out << a.res.err;
    const auto first = lines_with(a.res.out, "Activating 8 elements at time ");
    ASSERT_EQ(first.size(), 1u) << a.res.out;
    std::filesystem::create_directory(a.dir.path() / "B");
    const auto b = tervane::testing::run_program(
        TERVANE_EXE, {"-d", "out/tervane_database01.bin", "-o", "B"}, a.dir.str());
    ASSERT_EQ(b.exitCode, 0) << b.out << b.err;
    const auto again = lines_with(b.out, "Activating ");
    ASSERT_EQ(again.size(), 1u) << b.out;
    EXPECT_EQ(again[0], first[0]);
    // The list carried over holds the eight removals at time 0 and nothing since.
    const auto rows = result_rows(slurp(a.dir.str() + "/B/eroded_elements.info"));
    EXPECT_EQ(rows.size(), 8u);
    for (const auto& row : rows)
        EXPECT_EQ(row[2], 0.0);
}

// A soft block in contact, on four threads: the brackets toggle the failure flags while the
// contact pass runs on its worker; the result files are those of the one-thread run.
TEST(ElementActivationRun, SoftActivationWithContactSameBitsOnThreads) {
    std::string deck = slurp(std::string(TERVANE_TEST_DECKS) + "/contact/bar_onto_block.k");
    deck.erase(deck.find("*END"));
    deck += "*ACTIVATE_ELEMENT\n1, P, 1, 3.0e-5, 0, 0.01\n0, 0\n";
    DeckRun one, four;
    run_deck_text(one, deck + "*END\n");
    run_deck_text(four, deck + "*SMP\n4\n*END\n");
    ASSERT_EQ(one.res.exitCode, 0) << one.res.out << one.res.err;
    ASSERT_EQ(four.res.exitCode, 0) << four.res.out << four.res.err;
    EXPECT_EQ(lines_with(four.res.out, "Activating 40 elements at time ").size(), 1u)
        << four.res.out;
    EXPECT_EQ(one.file("node.out"), four.file("node.out"));
    EXPECT_FALSE(one.file("node.out").empty());
}

// A run continued from a dump taken while a soft, stretching block is held inactive (the dump is
// written inside a bracket, with the block's flags raised) goes on as the uninterrupted run.
TEST(ElementActivationRun, ContinuedSoftRunEndsAsTheUninterruptedOne) {
    std::string deck = deck_with("*ACTIVATE_ELEMENT\n1, P, 2, 1.0e-3, 0, 0.01\n0, 0\n"
                                 "*INITIAL_VELOCITY\nP, 2, 0, 0, 0, 0, 0, 0\n"
                                 "0.05, 0.05, 0.15, 0, 0, 100.0\n*OUTPUT_NODE\nN, 54\n");
    deck.replace(deck.find("5.0e-4, 5.0e-4, 1.0"), 19, "5.0e-4, 5.0e-5, 7.0e-4");
    DeckRun a;
    run_deck_text(a, deck);
    ASSERT_EQ(a.res.exitCode, 0) << a.res.out << a.res.err;
    std::filesystem::create_directory(a.dir.path() / "B");
    const auto b = tervane::testing::run_program(
        TERVANE_EXE, {"-d", "out/tervane_database01.bin", "-o", "B"}, a.dir.str());
    ASSERT_EQ(b.exitCode, 0) << b.out << b.err;
    EXPECT_EQ(lines_with(b.out, "Activating "), lines_with(a.res.out, "Activating "));
    const auto last = [](const std::string& text) {
        const auto rows = tervane::testing::data_lines(text);
        return rows.empty() ? std::string() : rows.back();
    };
    const std::string uninterrupted = last(a.file("node.out"));
    ASSERT_FALSE(uninterrupted.empty());
    EXPECT_EQ(last(slurp(a.dir.str() + "/B/node.out")), uninterrupted);
}
