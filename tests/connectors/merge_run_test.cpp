// Whole runs with *MERGE ties and MERGE_NODE_TO_FACE records: a bar of two separately meshed
// halves tied together moves as the bar in one piece, the choice of ties and the release of
// ties both ways, the titles, notes and echo of the definitions, the bad input that stops the
// run, and quadratic and cubic solids sharing a face.

#include "support/deck_edit.hpp"
#include "support/result_rows.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gmock/gmock.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using tervane::testing::run_program;
using tervane::testing::slurp;
using tervane::testing::TempDir;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

namespace {

const std::string kDecks = TERVANE_TEST_DECKS;

struct MergeDeck {
    TempDir dir;
    tervane::testing::ProgramResult res;
    std::string file(const std::string& name) const { return slurp(dir.str() + "/out/" + name); }
    explicit MergeDeck(const std::string& deck) {
        fs::create_directory(dir.path() / "out");
        std::ofstream(dir.path() / "deck.k") << deck;
        res = run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "out"}, dir.str());
    }
};

using tervane::testing::replaced;

std::string tied_bar() {
    return slurp(kDecks + "/connectors/tied_bar.k");
}

// Records of one tag of the binary info file: id -> values.
std::map<std::int32_t, std::vector<std::int32_t>> bnfo_records(const std::string& data,
                                                               std::int32_t tag) {
    std::map<std::int32_t, std::vector<std::int32_t>> out;
    std::size_t p = 0;
    while (p + 4 <= data.size()) {
        std::int32_t n = 0;
        std::memcpy(&n, data.data() + p, 4);
        if (n < 8 || p + 8 + static_cast<std::size_t>(n) > data.size()) break;
        std::vector<std::int32_t> words(static_cast<std::size_t>(n) / 4);
        std::memcpy(words.data(), data.data() + p + 4, static_cast<std::size_t>(n));
        if (words[0] == tag) out[words[1]].assign(words.begin() + 2, words.end());
        p += 8 + static_cast<std::size_t>(n);
    }
    return out;
}

// The "Number of merged nodes" lines of the echo, in order.
std::vector<int> merged_nodes(const std::string& echo) {
    std::vector<int> counts;
    const std::string label = "  Number of merged nodes      ";
    for (std::size_t at = echo.find(label); at != std::string::npos; at = echo.find(label, at + 1))
        counts.push_back(std::stoi(echo.substr(at + label.size(), 12)));
    return counts;
}

// Two blocks of 0.1 m: block 1 (part 1, one element) and, against its face x = 0.1, block 2
// (part `part2`, n x n elements across that face), each meshed on its own, then the commands.
std::string two_blocks(int n, int part2, const std::string& commands) {
    const std::string ns = std::to_string(n);
    return "*UNIT_SYSTEM\nSI\n*TIME\n2.0e-6\n*OUTPUT\n1.0e-6, 1.0e-6, 1.0\n"
           "*COMPONENT_BOX\n1, 1, 1, 1, 1\n0, 0, 0, 0.1, 0.1, 0.1\n"
           "*COMPONENT_BOX\n2, " +
           std::to_string(part2) + ", 1, " + ns + ", " + ns +
           "\n0.1, 0, 0, 0.2, 0.1, 0.1\n*MAT_ELASTIC\n1, 7800, 2.0e11, 0.3\n"
           "*PART\n1, 1\n*PART\n2, 1\n" +
           commands + "*END\n";
}

// The energies of bar.k and of its two tied halves, both with the step held at 1e-5 so that
// their outputs fall at the same times. The halves' nodes are not bit for bit those of the
// bar (the box generator divides in single precision), which moves each critical step by
// about 3e-7 and with it every later output time.
TEST(MergeRun, TiedBarMovesAsTheBarInOnePiece) {
    MergeDeck tied(tied_bar());
    ASSERT_EQ(tied.res.exitCode, 0) << tied.res.out << tied.res.err;
    EXPECT_EQ(merged_nodes(tied.file("tervane.info")), std::vector<int>{4});
    EXPECT_THAT(tied.file("merge.out"), HasSubstr("#%Slave P1 - Master P2 (1)"));
    // The halves' end nodes lie on each other: no node is to be moved.
    EXPECT_EQ(tied.file("_node_merge_project.k"), "*RELOCATE_NODE\n*END\n");
    const auto ties = bnfo_records(tied.file("tervane.bnfo"), 4001);
    ASSERT_EQ(ties.count(1), 1u);
    EXPECT_EQ(ties.at(1), (std::vector<std::int32_t>{6, 12, 18, 24}));

    const std::string held = "4.0e-4, 0, 0, 1.0e-5\n";
    MergeDeck halves(replaced(tied_bar(), "4.0e-4\n", held));
    MergeDeck whole(replaced(slurp(kDecks + "/energy/bar.k"), "4.0e-4\n", held));
    ASSERT_EQ(halves.res.exitCode, 0);
    ASSERT_EQ(whole.res.exitCode, 0);
    const auto a = result_rows(halves.file("energy.out"));
    const auto b = result_rows(whole.file("energy.out"));
    ASSERT_EQ(a.size(), b.size());
    ASSERT_GE(a.size(), 40u);
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i][0], b[i][0]) << "output " << i;
        for (std::size_t c : {1u, 7u}) { // internal (elastic) and kinetic energy
            const double scale = std::max(std::abs(a[i][c]), std::abs(b[i][c]));
            if (scale > 1.0e-6) {
                EXPECT_LE(std::abs(a[i][c] - b[i][c]), 1.0e-6 * scale) << i;
            }
        }
    }
}

// The same ties made by MERGE_NODE_TO_FACE records (a record naming no node is passed over)
// give the same energies.
TEST(MergeRun, NodeToFaceRecordsTieLikeTheCommand) {
    MergeDeck command(tied_bar());
    std::string records = "*MERGE_NODE_TO_FACE\n999, 25, 31, 43, 37\n";
    for (int n : {6, 12, 18, 24})
        records += "*MERGE_NODE_TO_FACE\n" + std::to_string(n) + ", 25, 31, 43, 37\n";
    MergeDeck automatic(replaced(tied_bar(), "*MERGE\nP, 1, P, 2\n", records));
    ASSERT_EQ(automatic.res.exitCode, 0) << automatic.res.out << automatic.res.err;
    EXPECT_THAT(automatic.file("tervane.info"),
                HasSubstr("  COMMAND ID                  1\n  TITLE                       "
                          "automatic merge\n"));
    EXPECT_FALSE(fs::exists(automatic.dir.path() / "out" / "merge.out"));
    EXPECT_EQ(result_rows(automatic.file("energy.out")), result_rows(command.file("energy.out")));
}

// A slave node on a face of the master list is never tied to that face, even where the
// opposition angle would let it (100 degrees).
TEST(MergeRun, ANodeIsNeverTiedToAFaceItLiesOn) {
    const std::string mesh =
        "*UNIT_SYSTEM\nSI\n*TIME\n2.0e-6\n*OUTPUT\n1.0e-6, 1.0e-6, 1.0\n*NODE\n"
        "1, 0, 0, 0\n2, 0.1, 0, 0\n3, 0.1, 0.1, 0\n4, 0, 0.1, 0\n5, 0, 0, 0.1\n6, 0.1, 0, 0.1\n"
        "7, 0.1, 0.1, 0.1\n8, 0, 0.1, 0.1\n9, 0.2, 0, 0\n10, 0.2, 0.1, 0\n11, 0.2, 0, 0.1\n"
        "12, 0.2, 0.1, 0.1\n*ELEMENT_SOLID\n1, 1, 1, 2, 3, 4, 5, 6, 7, 8\n"
        "2, 2, 2, 9, 10, 3, 6, 11, 12, 7\n*MAT_ELASTIC\n1, 7800, 2.0e11, 0.3\n"
        "*PART\n1, 1\n*PART\n2, 1\n*MERGE\nP, 1, P, 2, 0, 0, 0, 0, 100\n*END\n";
    MergeDeck r(mesh);
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    EXPECT_EQ(merged_nodes(r.file("tervane.info")), std::vector<int>{0});
}

// Candidates of equal alignment score: the later in the cell's order, the master face first in
// the list, wins. Node 2, the corner (1, 0, 0) of a unit cube, meets two master blocks placed
// mirror-wise about the plane through it and its face's centre, on coordinates that make the
// scores exactly equal; whichever block is element 2 has the lower face numbers and takes the
// tie, which the state file names by the face's corners.
TEST(MergeRun, EqualScoresGoToTheLaterCandidate) {
    const auto deck = [](bool swapped) {
        constexpr int corners[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                       {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
        int origins[3][3] = {{0, 0, 0}, {1, -1, 0}, {1, 0, -1}};
        if (swapped) std::swap(origins[1], origins[2]);
        std::string nodes = "*NODE\n", elements = "*ELEMENT_SOLID\n";
        for (int e = 0; e < 3; ++e) {
            elements += std::to_string(e + 1) + ", " + std::to_string(e + 1);
            for (int j = 0; j < 8; ++j) {
                const std::string id = std::to_string(10 * e + j + 1);
                nodes += id;
                for (int a = 0; a < 3; ++a)
                    nodes += ", " + std::to_string(origins[e][a] + corners[j][a]);
                nodes += "\n";
                elements += ", " + id;
            }
            elements += "\n";
        }
        return "*UNIT_SYSTEM\nSI\n*TIME\n2.0e-5\n*OUTPUT\n1.0e-5, 1.0e-5, 1.0e-5\n"
               "*OUTPUT_STATE\n100\n" +
               nodes + elements +
               "*MAT_ELASTIC\n1, 7800, 2.0e11, 0.3\n*PART\n1, 1\n*PART\n2, 1\n*PART\n3, 1\n"
               "*SET_NODE\n1\n2\n*SET_PART\n1\n2, 3\n*MERGE\nNS, 1, PS, 1\n*END\n";
    };
    for (bool swapped : {false, true}) {
        MergeDeck r(deck(swapped));
        ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
        std::vector<int> record;
        std::istringstream in(r.file("tervane_state_merge01.k"));
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '*') continue;
            std::istringstream fields(line);
            for (std::string v; std::getline(fields, v, ',');)
                record.push_back(std::stoi(v));
        }
        // Element 2's face x = 1: its nodes 1, 5, 8, 4.
        EXPECT_EQ(record, (std::vector<int>{2, 11, 15, 18, 14})) << swapped;
    }
}

// Self merge off keeps a part's nodes off its own faces; two blocks of one part touching tie
// when it is on.
TEST(MergeRun, SelfMergeOff) {
    MergeDeck on(two_blocks(1, 1, "*MERGE\nP, 1, P, 1\n"));
    MergeDeck off(two_blocks(1, 1, "*MERGE\nP, 1, P, 1, 0, 0, 0, 0, 0, 1\n"));
    ASSERT_EQ(on.res.exitCode, 0) << on.res.out << on.res.err;
    ASSERT_EQ(off.res.exitCode, 0);
    EXPECT_EQ(merged_nodes(on.file("tervane.info")), std::vector<int>{8});
    EXPECT_EQ(merged_nodes(off.file("tervane.info")), std::vector<int>{0});
    EXPECT_THAT(off.file("tervane.info"), HasSubstr("  Self merge turned off       yes"));
}

// Faces tied both ways: the coarser side's ties back to the finer one are released, and of
// two faces of equal size the first tied keeps its ties. Released ties leave the tie lists.
TEST(MergeRun, TiesBothWaysKeepTheFinerSide) {
    const std::string both = "*MERGE\nP, 1, P, 2\n*MERGE\nP, 2, P, 1\n";
    const struct {
        int n;
        std::size_t first, second; // tied nodes listed for the two definitions
    } cases[] = {{2, 0, 9}, {1, 4, 0}};
    for (const auto& c : cases) {
        MergeDeck r(two_blocks(c.n, 2, both));
        ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
        EXPECT_THAT(r.res.out + r.res.err, Not(HasSubstr("cyclic")));
        const auto ties = bnfo_records(r.file("tervane.bnfo"), 4001);
        const auto faces = bnfo_records(r.file("tervane.bnfo"), 4002);
        const std::size_t listed[2] = {ties.count(1) ? ties.at(1).size() : 0,
                                       ties.count(2) ? ties.at(2).size() : 0};
        EXPECT_EQ(listed[0], c.first) << c.n;
        EXPECT_EQ(listed[1], c.second) << c.n;
        for (const auto& [k, v] : ties)
            EXPECT_EQ(faces.at(k).size(), v.size());
    }
}

// A rigid slave part turns the ties into penalty springs, noted once; a tolerance above the
// size of the faces is noted once per definition.
TEST(MergeRun, RigidSlaveAndLargeToleranceAreNoted) {
    const std::string deck =
        replaced(two_blocks(1, 2, "*MERGE\nP, 1, P, 2, 0.125\n*MERGE\nP, 1, P, 2, 0.125\n"),
                 "*PART\n1, 1\n", "*MAT_RIGID\n3, 7800\n*PART\n1, 3\n");
    MergeDeck r(deck);
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string log = r.file("tervane.attn");
    const auto occurrences = [&](const std::string& what) {
        int n = 0;
        for (std::size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(occurrences("note = \"Rigid slave part in *MERGE, shifting to penatly based "
                          "method\""),
              2);
    EXPECT_THAT(log, HasSubstr("merge_title = \"Slave P1 - Master P2\""));
    EXPECT_EQ(occurrences("note = \"Large tolerance in *MERGE command\""), 2);
    EXPECT_THAT(log, HasSubstr("tolerance = 0.125"));
    // Four springs per definition, counted as merged nodes; the second definition's ties are
    // the nodes' second ones.
    EXPECT_EQ(merged_nodes(r.file("tervane.info")), (std::vector<int>{4, 4}));
}

// Titles as given, automatic titles (an id beyond eight characters as asterisks), the id of
// a command shown, the TOTAL row and the closing line of the title table.
TEST(MergeRun, TitlesOfTheDefinitions) {
    const std::string commands = "*SET_PART\n123456789\n2\n*SET_NODE\n5\n25\n"
                                 "*MERGE\n\"Lower half\"\nP, 1, P, 2\n"
                                 "*MERGE\n7\nALL, 0, P, 2\n*MERGE\nPS, 123456789, NS, 5\n";
    MergeDeck r(replaced(tied_bar(), "*MERGE\nP, 1, P, 2\n", commands));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string out = r.file("merge.out");
    EXPECT_THAT(out, HasSubstr("\n#%Lower half (1)"));
    EXPECT_THAT(out, HasSubstr("\n#%Slave ALL  - Master P2 (2)"));
    EXPECT_THAT(out, HasSubstr("\n#%Slave PS******** - Master NS5 (3)"));
    EXPECT_THAT(out,
                HasSubstr("\n#%TOTAL" + std::string(75, ' ') + std::string(9, ' ') + "0\n#\n"));
    const std::string echo = r.file("tervane.info");
    EXPECT_THAT(echo, HasSubstr("  COMMAND ID                  7\n"
                                "  TITLE                       Slave ALL  - Master P2\n"));
}

// Bad values stop the run naming the command, line and field; MERGE_NODE_TO_FACE corners that
// name no node too.
TEST(MergeRun, BadInputStopsTheRun) {
    const struct {
        std::string line, where, text;
    } cases[] = {
        {"P, 1, -9, 2", "20,5", " SPH is not a valid option for the master side of a merge"},
        {"P, 1, P, 2, -1.0", "20,5", " Negative tolerance in merge command with ID\n"},
        {"P, 1, P, 2, 0, 0, 77", "20,7", " Invalid geometry ID (77)"},
        {"P, 1, P, 2, 0, 7", "20,6", " Invalid failure ID (7)"},
        {"3, 1, P, 2", "20,1", " Invalid entity type\n"},
        {"NS, 99, P, 2", "20,2", " Invalid node set ID\n"},
        {"P, 99, P, 2", "20,2", " Invalid part ID (99)"},
        {"PS, 99, P, 2", "20,2", " Invalid part set ID (99)"},
        {"G, 99, P, 2", "20,2", " Invalid geometry ID (99)"},
        {"P, 1, 3, 2", "20,3", " Invalid entity type\n"},
        {"P, 1, NS, 99", "20,4", " Invalid node set ID\n"},
        {"P, 1, P, 99", "20,4", " Invalid part ID (99)"},
        {"P, 1, PS, 99", "20,4", " Invalid part set ID\n"},
        {"P, 1, G, 99", "20,4", " Invalid geometry ID\n"},
        {"\"Titled\"\n3\nP, 1, P, 2, -1.0", "22,5", " Negative tolerance"},
    };
    for (const auto& c : cases) {
        MergeDeck r(replaced(tied_bar(), "P, 1, P, 2\n", c.line + "\n"));
        EXPECT_EQ(r.res.exitCode, 1) << c.line;
        EXPECT_THAT(r.res.out, HasSubstr(" Error in command *MERGE at line " + c.where +
                                         " in file deck.k\n" + c.text))
            << c.line;
    }
    MergeDeck record(
        replaced(tied_bar(), "*MERGE\nP, 1, P, 2\n", "*MERGE_NODE_TO_FACE\n6, 25, 31, 999, 37\n"));
    EXPECT_EQ(record.res.exitCode, 1);
    EXPECT_THAT(record.res.out, HasSubstr(" Error in command *MERGE_NODE_TO_FACE at line 20,4 "
                                          "in file deck.k\n Invalid node ID (999)"));
}

// A quadratic and a cubic hexahedron sharing a face, without any *MERGE: the cubic face's
// twelve higher-order nodes are tied to the quadratic face by the interface definition, and
// the pair keeps its kinetic energy in free flight.
TEST(MergeRun, QuadraticAndCubicSolidsSharingAFace) {
    MergeDeck r(slurp(kDecks + "/connectors/mixed_order_faces.k"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    EXPECT_THAT(r.file("merge.out"), HasSubstr("#%refined region merged to base mesh (1)"));
    const auto ties = bnfo_records(r.file("tervane.bnfo"), 4001);
    ASSERT_EQ(ties.count(1), 1u);
    EXPECT_EQ(ties.at(1).size(), 12u);
    const auto rows = result_rows(r.file("energy.out"));
    ASSERT_GE(rows.size(), 10u);
    for (const auto& row : rows) {
        EXPECT_NEAR(row[7], rows[0][7], 1.0e-9 * rows[0][7]);
        EXPECT_LT(std::abs(row[1]), 1.0e-12 * rows[0][7]);
    }
}

} // namespace
