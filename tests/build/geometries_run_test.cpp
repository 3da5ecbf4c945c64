// Geometries, part id changes and logical node selections through a whole run: the echo
// blocks, the element counts they leave in the parts and the stops on bad input.

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

using tervane::testing::run_program;
using tervane::testing::slurp;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// Decks are taken from several folders under this root (geometries, property_phases, benchmark),
// so callers add the folder themselves.
const std::string kDecks = std::string(TERVANE_TEST_DECKS);

// Four unit hexahedra of part 1 along x; geometry 1 holds the two at x 2..4, which
// CHANGE_PART_ID moves to part 2.
std::string region() {
    return slurp(kDecks + "/geometries/region.k");
}

// The region deck with its geometry and part-id commands replaced.
std::string region_with(const std::string& geometry, const std::string& change,
                        const std::string& parts = "") {
    // std::regex_replace hands back its input unchanged when a pattern finds nothing, so the three
    // patterns below must stay in step with the text of region.k. In the replacement texts a
    // dollar sign would be read as a reference to a match, not as a plain character.
    std::string deck = region();
    // The pattern takes the command line, the id line and one row of any coordinates, newline
    // included. An empty replacement therefore removes the whole command and leaves no blank line,
    // which keeps the line numbers in the expected errors countable.
    deck = std::regex_replace(deck, std::regex("\\*GEOMETRY_BOX\n1\n[^\n]*\n"), geometry);
    // The replacement need not be a part id change: the logical expression case puts
    // *INITIAL_VELOCITY here, and an empty text leaves all four elements in part 1.
    deck = std::regex_replace(deck, std::regex("\\*CHANGE_PART_ID\n1\n1, 2, 1\n"), change);
    // Extra part rows go between the row "2, 1" and *TIME. With "3, 1\n7, 1\n" the deck defines
    // parts 1, 2, 3 and 7, which lets later commands name parts 3 and 7.
    deck = std::regex_replace(deck, std::regex("2, 1\n\\*TIME"), "2, 1\n" + parts + "*TIME");
    return deck;
}

// Keeps the directory of a run together with its result, so that the output files can still be
// read after the program has ended. run_deck fills it in place and has to be called before info()
// or geometry_records().
struct DeckRun {
    TempDir dir;
    tervane::testing::ProgramResult res;
    // Reads the file anew on each call; the path matches the "-o out" that run_deck passes.
    std::string info() const { return slurp(dir.str() + "/out/tervane.info"); }
};

// Writes the deck, and the include file if one is named, into the directory of r and runs the
// program there. The deck is passed by its relative name, which is why the expected errors say "in
// file deck.k". The exit code is left for the caller to check, since some decks are meant to stop.
void run_deck(DeckRun& r, const std::string& deck, const std::string& include_name = "",
              const std::string& include = "", bool classic = false) {
    fs::create_directory(r.dir.path() / "out");
    // The stream is a temporary, destroyed at the end of the statement, so the deck is flushed and
    // closed before the program starts. The include file below relies on the same.
    std::ofstream(r.dir.path() / "deck.k") << deck;
    // The name must equal the one the deck gives after *INCLUDE, such as turned.k.
    if (!include_name.empty()) std::ofstream(r.dir.path() / include_name) << include;
    std::vector<std::string> args = {"-i", "deck.k", "-o", "out"};
    if (classic) args.push_back("--disable-new-parser");
    r.res = run_program(TERVANE_EXE, args, r.dir.str());
}

// The binary info records with tag 3001 (nodes) or 3002 (faces): id -> number of values.
std::map<std::pair<int, int>, std::size_t> geometry_records(const DeckRun& r) {
    // The file is walked as records of a four-byte length n, n bytes of content and four closing
    // bytes. The content of the wanted records is two integers, tag and geometry id, followed by
    // four-byte values. For 12 nodes n is 4 * (2 + 12) = 56, which gives 56 / 4 - 2 = 12 values,
    // and the next record starts 64 bytes further on.
    const std::string data = slurp(r.dir.str() + "/out/tervane.bnfo");
    std::map<std::pair<int, int>, std::size_t> records;
    std::size_t p = 0;
    while (p + 4 <= data.size()) {
        std::int32_t n = 0;
        std::memcpy(&n, data.data() + p, 4);
        // A record must hold both head integers and lie wholly within the data before its head is
        // copied. Shorter records are stepped over like those with other tags.
        if (n >= 8 && p + 4 + static_cast<std::size_t>(n) <= data.size()) {
            std::int32_t head[2];
            std::memcpy(head, data.data() + p + 4, 8);
            // The key is the pair of tag and id, so the nodes and faces of one geometry stay
            // apart. If a pair occurred twice, the later record would replace the earlier one.
            if (head[0] == 3001 || head[0] == 3002)
                records[{head[0], head[1]}] = static_cast<std::size_t>(n) / 4 - 2;
        }
        p += static_cast<std::size_t>(n) + 8;
    }
    return records;
}

// The echo block that starts with the title, up to the next block.
std::string block(const std::string& info, const std::string& title) {
    // A missing title gives an empty string rather than a failure here; the comparison in the test
    // then fails, and part_elements returns an empty list.
    const std::size_t at = info.find(title);
    if (at == std::string::npos) return "";
    // The next block is recognised by a line that starts with "[ ". The newline before that
    // bracket is kept by the + 1 below, so a block ends with its blank line and the expected texts
    // end in two newlines. The last block of the file runs to its end.
    const std::size_t end = info.find("\n[ ", at + 1);
    return info.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
}

// Number of elements of each part in "[ PART DATA ]", in part order.
std::vector<int> part_elements(const std::string& info) {
    std::vector<int> counts;
    // The search is confined to this block so that counts echoed elsewhere are not picked up. Both
    // the text and the regex need to be named variables: the iterator refers to them for as long
    // as it runs.
    const std::string parts = block(info, "[ PART DATA ]");
    // A match takes the newline on both sides, so two such lines directly after one another would
    // count once. This works because the echo puts other lines of a part between them.
    const std::regex line("\n  Number of elements +([0-9]+)\n");
    for (std::sregex_iterator it(parts.begin(), parts.end(), line), end; it != end; ++it)
        counts.push_back(std::stoi((*it)[1]));
    return counts;
}

// The model has 5 * 4 = 20 nodes and, inner faces included, 21 faces. The box from x = 2 to 5
// holds the node planes x = 2, 3 and 4, so 3 * 4 = 12 nodes. The two elements between them have 8
// side faces and 3 faces across x, which makes 11.
TEST(GeometriesRun, RegionMovesTheElementsInsideTheBox) {
    DeckRun r;
    run_deck(r, region());
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string info = r.info();
    EXPECT_EQ(block(info, "[ GEOMETRIES ]"), "[ GEOMETRIES ]\n\n"
                                             "  GEOMETRY ID                 1\n"
                                             "  TITLE                       -no title-\n"
                                             "  Type                        box\n"
                                             "  Coordinate system ID        global\n"
                                             "  x1                          2.0\n"
                                             "  y1                         -1.0\n"
                                             "  z1                         -1.0\n"
                                             "  x2                          5.0\n"
                                             "  y2                          2.0\n"
                                             "  z2                          2.0\n"
                                             "  Number of nodes             12\n"
                                             "  Number of faces             11\n\n");
    EXPECT_EQ(block(info, "[ CHANGE PART ID ]"), "[ CHANGE PART ID ]\n\n"
                                                 "  TITLE                       -no title-\n"
                                                 "  Command ID                  1\n"
                                                 "  Part from                   1\n"
                                                 "  Part to                     2\n"
                                                 "  Geometry ID                 1\n"
                                                 "  Converted solid elements    2\n"
                                                 "  Converted rebar elements    0\n\n");
    const std::string parts = block(info, "[ PART DATA ]");
    // The search for the mass starts at the heading of part 2, so an equal mass line of part 1,
    // printed earlier, cannot satisfy it. Two unit cubes at 2000.0 in total shows that the mass
    // follows the elements to their new part.
    const std::size_t second = parts.find("  PART ID                     2\n");
    ASSERT_NE(second, std::string::npos) << parts;
    EXPECT_NE(parts.find("  Mass                        2000.0\n", second), std::string::npos)
        << parts;
    EXPECT_EQ(part_elements(info), (std::vector<int>{2, 2}));
    using Records = std::map<std::pair<int, int>, std::size_t>;
    // The whole map is compared, so a record for any other geometry would fail the test as well.
    // The counts must agree with those of the text echo above.
    EXPECT_EQ(geometry_records(r), (Records{{{3001, 1}, 12}, {{3002, 1}, 11}}));
}

// Commands act in order on what earlier ones left; part-from 0 takes every part; the surface
// option keeps the one hexahedron of a 3 x 3 x 3 block that touches no outer face.
TEST(GeometriesRun, PartIdChangesChainAndSurfaceOption) {
    {
        // The first command moves two elements from part 1 to 2, the second moves everything in
        // part 2 on to 3, and the third finds part 7 empty. Left at the end are 2, 0, 2 and 0
        // elements in parts 1, 2, 3 and 7.
        DeckRun r;
        run_deck(r, region_with("*GEOMETRY_BOX\n1\n2.0, -1.0, -1.0, 5.0, 2.0, 2.0\n",
                                "*CHANGE_PART_ID\n1\n1, 2, 1\n*CHANGE_PART_ID\n\"onwards\"\n2\n"
                                "2, 3\n*CHANGE_PART_ID\n3\n7, 1\n",
                                "3, 1\n7, 1\n"));
        ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
        const std::string echo = block(r.info(), "[ CHANGE PART ID ]");
        // Part 2 starts empty, so the count of 2 can only come from the elements the first command
        // put there. Without a third value on the row the geometry is echoed as 0 and the command
        // acts on the whole part.
        EXPECT_NE(echo.find("  TITLE                       onwards\n"
                            "  Command ID                  2\n"
                            "  Part from                   2\n"
                            "  Part to                     3\n"
                            "  Geometry ID                 0\n"
                            "  Converted solid elements    2\n"),
                  std::string::npos)
            << echo;
        // A part that exists but holds no elements is no error: the command is echoed with a count
        // of zero.
        EXPECT_NE(echo.find("  Part from                   7\n  Part to                     1\n"
                            "  Geometry ID                 0\n  Converted solid elements    0\n"),
                  std::string::npos)
            << echo;
        EXPECT_EQ(part_elements(r.info()), (std::vector<int>{2, 0, 2, 0}));
    }
    {
        // The row reads from any part, to part 2, no geometry, surface option on. The box is
        // removed because nothing refers to it.
        std::string deck = region_with("", "*CHANGE_PART_ID\n1\n0, 2, 0, 1\n");
        // Element counts and extents change together, from 4 x 1 x 1 to 3 x 3 x 3, so the cells
        // remain unit cubes.
        deck = std::regex_replace(deck, std::regex("1, 1, 4, 1, 1\n0, 0, 0, 4, 1, 1\n"),
                                  "1, 1, 3, 3, 3\n0, 0, 0, 3, 3, 3\n");
        DeckRun r;
        run_deck(r, deck);
        ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
        // Of the 3 * 3 * 3 = 27 elements the 26 with an outer face go to part 2 and the centre one
        // stays in part 1.
        EXPECT_EQ(part_elements(r.info()), (std::vector<int>{1, 26}));
    }
}

// A box read under an include that turns it by 90 degrees about z becomes a box in its own
// axes; corners given in decreasing order select the same elements as in increasing order.
TEST(GeometriesRun, BoxFromATurnedIncludeInEitherCornerOrder) {
    // The last row gives the images of the x and y axes, (0, 1, 0) and (-1, 0, 0), so a point (x,
    // y, z) of the include lands at (-y, x, z). The corner (-1, -5, -1) becomes (5, -1, -1), the
    // origin echoed below, and the box covers x from 2 to 5 and y from -1 to 2, the same region as
    // the box of region.k.
    const std::string main =
        region_with("*INCLUDE\nturned.k\n1, 1, 1\n0, 0, 0, 0, 0, 0\n0, 1, 0, -1, 0, 0\n",
                    "*CHANGE_PART_ID\n1\n1, 2, 1\n");
    // The second row holds the same two corners swapped. Both must give the same origin and
    // positive lengths in the echo.
    for (const char* corners :
         {"-1.0, -5.0, -1.0, 2.0, -2.0, 2.0", "2.0, -2.0, 2.0, -1.0, -5.0, -1.0"}) {
        DeckRun r;
        run_deck(r, main, "turned.k", std::string("*GEOMETRY_BOX\n1\n") + corners + "\n");
        ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
        const std::string info = r.info();
        EXPECT_EQ(block(info, "[ GEOMETRIES ]"), "[ GEOMETRIES ]\n\n"
                                                 "  GEOMETRY ID                 1\n"
                                                 "  TITLE                       -no title-\n"
                                                 "  Type                        box\n"
                                                 "  Coordinate system ID        global\n"
                                                 "  x0                          5.0\n"
                                                 "  y0                         -1.0\n"
                                                 "  z0                         -1.0\n"
                                                 "  Lx                          3.0\n"
                                                 "  Ly                          3.0\n"
                                                 "  Lz                          3.0\n"
                                                 "  xn1                         0.0\n"
                                                 "  yn1                         1.0\n"
                                                 "  zn1                         0.0\n"
                                                 "  xn2                        -1.0\n"
                                                 "  yn2                         0.0\n"
                                                 "  zn2                         0.0\n"
                                                 "  Number of nodes             12\n"
                                                 "  Number of faces             11\n\n")
            << corners;
        EXPECT_EQ(part_elements(info), (std::vector<int>{2, 2})) << corners;
    }
}

// Kinds echo their own lines: a specimen has no type line, a composite lists all eight
// entries and no node or face counts; counts are of the nodes and faces inside.
TEST(GeometriesRun, EchoByKind) {
    DeckRun r;
    // With no part id change all 20 nodes and 21 faces stay with part 1. The sphere of radius 1.5
    // takes the seven nodes within sqrt(2) of the origin but not (1, 1, 1) at 1.73, and the three
    // faces meeting at the origin. The plane takes the side its normal points away from, x up to
    // 1: 8 nodes and the 6 faces of one element. Nodes lie 0.707 from the specimen's line, beyond
    // both 0.6 and 0.3, so none are counted.
    run_deck(r, region_with("*GEOMETRY_SPHERE\n2\n0.0, 0.0, 0.0, 1.5\n"
                            "*GEOMETRY_PLANE\n\"the low end\"\n3\n1.0, 0.0, 0.0, 1.0, 0.0, 0.0\n"
                            "*GEOMETRY_COMBINE\n4\n3, -2\n*GEOMETRY_PART\n5\n1\n"
                            "*GEOMETRY_SPECIMEN\n6\n0.0, 0.5, 0.5, 4.0, 0.5, 0.5, 0.6, 0.3\n",
                            ""));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    EXPECT_EQ(block(r.info(), "[ GEOMETRIES ]"), "[ GEOMETRIES ]\n\n"
                                                 "  GEOMETRY ID                 2\n"
                                                 "  TITLE                       -no title-\n"
                                                 "  Type                        sphere\n"
                                                 "  Coordinate system ID        global\n"
                                                 "  x                           0.0\n"
                                                 "  y                           0.0\n"
                                                 "  z                           0.0\n"
                                                 "  R1                          1.5\n"
                                                 "  R2                          0.0\n"
                                                 "  Number of nodes             7\n"
                                                 "  Number of faces             3\n\n"
                                                 "  GEOMETRY ID                 3\n"
                                                 "  TITLE                       the low end\n"
                                                 "  Type                        plane\n"
                                                 "  Coordinate system ID        global\n"
                                                 "  x0                          1.0\n"
                                                 "  y0                          0.0\n"
                                                 "  z0                          0.0\n"
                                                 "  xn                          1.0\n"
                                                 "  yn                          0.0\n"
                                                 "  zn                          0.0\n"
                                                 "  Number of nodes             8\n"
                                                 "  Number of faces             6\n\n"
                                                 "  GEOMETRY ID                 4\n"
                                                 "  TITLE                       -no title-\n"
                                                 "  Type                        composite\n"
                                                 "  Geometry 1                  3\n"
                                                 "  Geometry 2                 -2\n"
                                                 "  Geometry 3                  0\n"
                                                 "  Geometry 4                  0\n"
                                                 "  Geometry 5                  0\n"
                                                 "  Geometry 6                  0\n"
                                                 "  Geometry 7                  0\n"
                                                 "  Geometry 8                  0\n\n"
                                                 "  GEOMETRY ID                 5\n"
                                                 "  TITLE                       -no title-\n"
                                                 "  Type                        part\n"
                                                 "  Part ID                     1\n"
                                                 "  Number of nodes             20\n"
                                                 "  Number of faces             21\n\n"
                                                 "  GEOMETRY ID                 6\n"
                                                 "  TITLE                       -no title-\n"
                                                 "  Number of nodes             0\n"
                                                 "  Number of faces             0\n\n");
    // Records only where something lies inside, composites included: the plane's nodes but
    // the sphere's leave the node at (1, 1, 1) and no whole face.
    using Records = std::map<std::pair<int, int>, std::size_t>;
    EXPECT_EQ(geometry_records(r), (Records{{{3001, 2}, 7},
                                            {{3002, 2}, 3},
                                            {{3001, 3}, 8},
                                            {{3002, 3}, 6},
                                            {{3001, 4}, 1},
                                            {{3001, 5}, 20},
                                            {{3002, 5}, 21}}));
}

// Seed surfaces on one hexahedron: two seed nodes share two faces; a wide angle takes the
// whole surface; a seed point takes the face nearest to it, within its part or among all.
TEST(GeometriesRun, SeedSurfacesGrowFromNodesAndPoints) {
    DeckRun r;
    // Neighbouring faces of the element join a surface at 100 degrees but not at 10. Nodes 1 and 2
    // lie on a common edge, so geometry 3 gets two faces with 4 + 4 - 2 = 6 nodes. Geometry 5
    // stays at the one face nearest its point, while 4 and 6 spread over all 6 faces and 8 nodes.
    run_deck(r, slurp(kDecks + "/property_phases/block.k") +
                    "*GEOMETRY_SEED_NODE\n3\n1, 2, 10.0\n*GEOMETRY_SEED_NODE\n4\n1, 0, 100.0\n"
                    "*GEOMETRY_SEED_COORDINATE\n5\n0.05, 0.05, -0.01, 10.0, 1\n"
                    "*GEOMETRY_SEED_COORDINATE\n6\n0.05, 0.05, -0.01, 100.0\n*END\n");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string echo = block(r.info(), "[ GEOMETRIES ]");
    std::vector<std::string> counts;
    // The closing newline is left out of the pattern on purpose of matching: the faces line
    // follows the nodes line directly and needs that newline for its own match.
    const std::regex line("\n  Number of (nodes|faces) +([0-9]+)");
    for (std::sregex_iterator it(echo.begin(), echo.end(), line), end; it != end; ++it)
        counts.push_back((*it)[2]);
    EXPECT_EQ(counts, (std::vector<std::string>{"6", "2", "8", "6", "4", "1", "8", "6"})) << echo;
}

// The deck is an owned string because most are put together on the spot, while the messages are
// literals.
struct StopCase {
    const char* name;
    std::string deck;
    const char* message;  // the two lines of the error on the console
    bool classic = false; // read by the classic reader
};

TEST(GeometriesRun, BadInputStopsNamingTheCommand) {
    const std::string block_deck = slurp(kDecks + "/property_phases/block.k");
    const auto with = [&](const std::string& commands) { return block_deck + commands + "*END\n"; };
    // The element row holds id, part and eight nodes, so replacing node 8 by 99 puts the bad id in
    // tenth place, reported as 18,10. This deck goes to the classic reader; the same row read by
    // the newer parser is reported at 18,1 with another message.
    std::string unknown_node = std::regex_replace(with("*CHANGE_PART_ID\n1\n0, 1, 0, 1\n"),
                                                  std::regex("1, 1, 1, 2, 3, 4, 5, 6, 7, 8\n"),
                                                  "1, 1, 1, 2, 3, 4, 5, 6, 7, 99\n");
    const StopCase cases[] = {
        {"unknown geometry",
         region_with("*GEOMETRY_BOX\n1\n2, -1, -1, 5, 2, 2\n", "*CHANGE_PART_ID\n1\n1, 2, 7\n"),
         " Error in command *CHANGE_PART_ID at line 9,3 in file deck.k\n"
         " Invalid geometry ID (7)"},
        {"unknown part to",
         region_with("*GEOMETRY_BOX\n1\n2, -1, -1, 5, 2, 2\n", "*CHANGE_PART_ID\n1\n1, 9, 1\n"),
         " Error in command *CHANGE_PART_ID at line 9,2 in file deck.k\n"
         " Invalid part ID (9)"},
        {"unknown part to in a titled command",
         region_with("*GEOMETRY_BOX\n1\n2, -1, -1, 5, 2, 2\n",
                     "*CHANGE_PART_ID\n\"moved\"\n1\n1, 9, 1\n"),
         " Error in command *CHANGE_PART_ID at line 10,2 in file deck.k\n"
         " Invalid part ID (9)"},
        {"unknown logical expression", region_with("", "*INITIAL_VELOCITY\nLE, 5, 10.0\n"),
         " Error in command *INITIAL_VELOCITY at line 5,2 in file deck.k\n"
         " Invalid logical expression ID"},
        {"part geometry before part surfaces exist",
         with("*GEOMETRY_PART\n3\n1\n*CHANGE_PART_ID\n1\n1, 1, 3\n"),
         " Error in command *CHANGE_PART_ID at line 29,3 in file deck.k\n"
         " Geometry 3 is a part geometry or holds one: part surfaces do not exist yet when part "
         "ids are changed"},
        {"composite with a part geometry in an order change",
         with("*GEOMETRY_PART\n3\n1\n*GEOMETRY_COMBINE\n4\n3\n*CHANGE_P-ORDER\n6, 1, 2, 4\n"),
         " Error in command *CHANGE_P-ORDER at line 31,4 in file deck.k\n"
         " Geometry 4 holds a part geometry: part surfaces do not exist yet when the element "
         "order is changed"},
        {"element naming an unknown node", unknown_node,
         " Error in command *ELEMENT_SOLID at line 18,10 in file deck.k\n"
         " Invalid node ID (99)",
         true},
        // The newer parser's model check finds it before the build.
        {"element naming an unknown node (parser)",
         std::regex_replace(with(""), std::regex("1, 1, 1, 2, 3, 4, 5, 6, 7, 8\n"),
                            "1, 1, 1, 2, 3, 4, 5, 6, 7, 99\n"),
         "Error at line 18,1 in file deck.k\nMissing NODE id 99 referenced by element id 1\n"},
        {"seed node that does not exist", with("*GEOMETRY_SEED_NODE\n3\n99\n"),
         " Error in command *GEOMETRY_SEED_NODE at line 26,1 in file deck.k\n"
         " Invalid node ID (99)"},
        {"geometry id twice", with("*GEOMETRY_BOX\n3\n0,0,0,1,1,1\n*GEOMETRY_SPHERE\n3\n0,0,0,1\n"),
         " Error in command *GEOMETRY at line 28,1 in file deck.k\n"
         " Multiply defined geometry ID"},
        {"coordinate system that does not exist", with("*GEOMETRY_BOX\n3, 5\n0,0,0,1,1,1\n"),
         " Error in command *GEOMETRY at line 25,2 in file deck.k\n"
         " Invalid coordinate system ID"},
        {"efp with R1 > R2", with("*GEOMETRY_EFP\n3\n0,0,0,0,0,1,2,1,3\n"),
         " Error in command *GEOMETRY_EFP at line 26,8 in file deck.k\n"
         " R2 must be larger than R1"},
        {"efp dish deeper than the charge", with("*GEOMETRY_EFP\n3\n0,0,0,0,0,0.1,1,1.01,3\n"),
         " Error in command *GEOMETRY_EFP at line 26,8 in file deck.k\n R2 is too small"},
        {"part geometry of no part", with("*GEOMETRY_PART\n3\n7\n"),
         " Error in command *GEOMETRY_PART at line 26,1 in file deck.k\n Invalid part ID (7)"},
    };
    for (const StopCase& c : cases) {
        DeckRun r;
        run_deck(r, c.deck, "", "", c.classic);
        EXPECT_EQ(r.res.exitCode, 1) << c.name << "\n" << r.res.out;
        // Both output streams are joined, so the check does not depend on which one carries the
        // error. Text before and after the message is allowed.
        EXPECT_NE((r.res.out + r.res.err).find(c.message), std::string::npos)
            << c.name << "\n"
            << r.res.out << r.res.err;
    }
}

// The particle benchmark reads its geometries and, shortened to a few cycles, runs: its domain
// names the structure, whose faces the particles meet.
TEST(GeometriesRun, ParticleBenchmarkGetsPastItsGeometries) {
    std::string deck = slurp(kDecks + "/benchmark/t4.k");
    const std::string term = "term = 2.0e-3";
    // The assertion has to come before the replacement, because std::string::replace throws when
    // given the position npos.
    ASSERT_NE(deck.find(term), std::string::npos);
    // The particles move from the first cycle on (half a million of them), so a few cycles
    // past the set-up are enough here.
    deck.replace(deck.find(term), term.size(), "term = 1.0e-6");
    DeckRun r;
    run_deck(r, deck);
    EXPECT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    // The exit code and this line together show that the run reached its end time after the
    // geometries were set up.
    EXPECT_NE(r.res.out.find("Termination at time"), std::string::npos) << r.res.out;
}

} // namespace
