// NODE and ELEMENT_ blocks read by the newer parser: stores, offsets, placement, orientation,
// copy-out and the messages at file, line and field.

#include "deck_support.hpp"

#include "input_parser/mesh_commands.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ip = tervane::input_parser;
using namespace parsertest;
using tervane::testing::TempDir;

namespace {

// Writes the deck, and the include if there is one, to a temporary directory and reads it during
// construction, so a test finds the messages in r.err and the parsed data in parser. The
// references from nodes() and elements() come from that parser; keep the Deck alive while using
// them.
struct Deck {
    TempDir dir;
    ip::InputParser parser{2, 0, 1000};
    Read r;
    std::string file, inc;
    explicit Deck(const std::string& text, const std::string& included = {}) {
        file = (dir.path() / "d.k").string();
        inc = (dir.path() / "inc.k").string();
        write(dir.path() / "d.k", text);
        if (!included.empty()) write(dir.path() / "inc.k", included);
        r = read(parser, file);
    }
    const ip::Node& nodes() const {
        const auto* n = find_class<ip::Node>(parser);
        EXPECT_NE(n, nullptr);
        return *n;
    }
    const ip::Element& elements() const {
        const auto* e = find_class<ip::Element>(parser);
        EXPECT_NE(e, nullptr);
        return *e;
    }
};

// Sizes the buffer with elementCount and fills it with copyElements. Both need the same pad,
// because padding changes the size: a six-node pentahedron takes 10 integers padded (id, part,
// eight nodes) and 8 without. The -1 fill makes an unwritten slot show up in a comparison.
std::vector<std::int32_t> copied(const ip::Element& e, std::int32_t type, bool pad = true) {
    const auto [n, ints] = e.elementCount(type, pad);
    std::vector<std::int32_t> out(static_cast<std::size_t>(ints), -1);
    e.copyElements(type, out.data(), pad);
    EXPECT_EQ(n == 0, ints == 0);
    return out;
}

} // namespace

TEST(NodeCommand, IdsCodesDefaultsOffsetsPlacementAndCopyOut) {
    // The include adds node offset 1000 and moves its nodes by (10, 0, 0).
    Deck d("*NODE\n7.6, 1, 1, 1, 3\n-2.5, 0, 0, 0\n, 4, 5, 6\n*INCLUDE\ninc.k\n1, 1, 1, 1000\n"
           "0, 0, 0, 10, 0, 0\n*NODE\n9, 1\n",
           "*NODE\n5, 1.0, 2.0, 3.0\n       6             1.5\n");
    EXPECT_EQ(d.r.err, "");
    const ip::Node& n = d.nodes();
    // Ids are rounded to the nearest integer, the half away from zero: 7.6 gives 8 and -2.5 gives
    // -3. A blank id becomes 0. The offset turns the include's 5 and 6 into 1005 and 1006 but
    // leaves 9, read after the include, alone.
    EXPECT_EQ(n.nodeIds, (std::vector<std::int32_t>{8, -3, 0, 1005, 1006, 9}));
    EXPECT_EQ(n.nodeCodes, (std::vector<std::int32_t>{3, 0, 0, 0, 0, 0}));
    ASSERT_EQ(n.nodeCoordinates.size(), 6u);
    EXPECT_EQ(n.nodeCoordinates[3], (ip::Vec3{11.0, 2.0, 3.0}));
    // Fixed columns 8, 16, ...: the second field is x.
    EXPECT_EQ(n.nodeCoordinates[4], (ip::Vec3{11.5, 0.0, 0.0}));
    // The include's placement ends with the include.
    EXPECT_EQ(n.nodeCoordinates[5], (ip::Vec3{1.0, 0.0, 0.0}));
    std::vector<std::int32_t> ids(6);
    // Six nodes at five doubles each need 30: x, y, z, the node code, and a last value that is 0
    // for the nodes compared here.
    std::vector<double> data(30, -1.0);
    n.copyNodes(ids.data(), data.data());
    EXPECT_EQ(ids, n.nodeIds);
    EXPECT_EQ(std::vector<double>(data.begin(), data.begin() + 10),
              (std::vector<double>{1, 1, 1, 3, 0, 0, 0, 0, 0, 0}));
}

TEST(NodeCommand, DuplicatesAndBadFieldsAreReportedAtTheirLineAndKeepTheListsParallel) {
    Deck d("*NODE\n12, 0, 0, 0\n*NODE\n13, 1, 1, 1\n12, 2, 2, 2\n14, 3, 3, 3\n"
           "*NODE\n20, 1, oops + , 0\n21, 0, 0, 0\n");
    EXPECT_EQ(d.r.err.substr(0, d.r.err.find('\n')), "Error at line 5 in file " + d.file);
    EXPECT_NE(d.r.err.find("Duplicate node ID found: 12\n"), std::string::npos);
    EXPECT_NE(d.r.err.find("Error at line 8,3 in file " + d.file + "\nField 3 of command *NODE"),
              std::string::npos)
        << d.r.err;
    const ip::Node& n = d.nodes();
    // The line before each failure is kept with its coordinates; nothing after it.
    EXPECT_EQ(n.nodeIds, (std::vector<std::int32_t>{12, 13}));
    ASSERT_EQ(n.nodeCoordinates.size(), 2u);
    EXPECT_EQ(n.nodeCoordinates[1], (ip::Vec3{1.0, 1.0, 1.0}));
    EXPECT_EQ(n.nodeCodes.size(), 2u);

    // fieldToNumber accepts the text nan as a success, so it is the node command that refuses it
    // as a coordinate.
    Deck nan("*NODE\n4, 0.0, 0.0, nan\n");
    EXPECT_NE(
        nan.r.err.find("Error at line 2,4 in file " + nan.file +
                       "\nField 4 of command *NODE is not a valid number: not a finite number"),
        std::string::npos)
        << nan.r.err;
}

TEST(ElementCommand, SolidLinesAreSortedByShapeWithSplitHeadersAndTheirLines) {
    // Repeated nodes decide the shape of a full line: 4, 4, 4, 4, 4 leaves a tetrahedron and 5, 5,
    // 6, 6 a pentahedron, while the 3, 3 of element 4 fits no shape and is an error. A line with
    // just id and part is a header whose nodes stand on the next line.
    Deck d("*ELEMENT_SOLID\n1, 5, 1, 2, 3, 4, 5, 6, 7, 8\n2, 5, 1, 2, 3, 4, 4, 4, 4, 4\n"
           "$ a comment line\n3, 5, 1, 2, 3, 4, 5, 5, 6, 6\n7, 5\n11, 12, 13, 14, 15, 16, 17, 18\n"
           "*ELEMENT_LHEX\n4, 5, 1, 2, 3, 3, 5, 6, 7, 8\n*ELEMENT_LHEX\n1, 2, 3, 4, 5, 6, 7, 8, 9, "
           "10, 11\n"
           "*ELEMENT_SOLID\n8, 5\n");
    const ip::Element& e = d.elements();
    EXPECT_EQ(copied(e, 2), (std::vector<std::int32_t>{1, 5, 1,  2,  3,  4,  5,  6,  7,  8,
                                                       7, 5, 11, 12, 13, 14, 15, 16, 17, 18}));
    EXPECT_EQ(copied(e, 1), (std::vector<std::int32_t>{2, 5, 1, 2, 3, 4}));
    EXPECT_EQ(copied(e, 7), (std::vector<std::int32_t>{3, 5, 1, 2, 3, 4, 5, 6, 0, 0}));
    EXPECT_EQ(copied(e, 7, false), (std::vector<std::int32_t>{3, 5, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(e.lhex.lines, (std::vector<std::int32_t>{2, 6}));
    EXPECT_EQ(e.lpen.lines, (std::vector<std::int32_t>{5}));
    EXPECT_EQ(e.lhex.files, (std::vector<std::string>{d.file, d.file}));
    EXPECT_EQ(d.r.err,
              message("Error", 9, d.file, "Unknown format") +
                  message("Error", 11, d.file,
                          "Invalid number of elements in line 0 for command ELEMENT_SOLID") +
                  message("Error", 13, d.file,
                          "Missing node line after split ELEMENT_SOLID header in line 0"));

    // Short lines as the classic reader reads them: a tetrahedron of four nodes, a pentahedron
    // of six (in the classic reader's order), blank nodes as 0.
    Deck s(
        "*ELEMENT_SOLID\n20, 5, 1, 2, 3, 3\n21, 5, 1, 2, 3, 4, 5, 6\n22, 5, 1, 2, 3, 4, 5, 6, 7\n");
    EXPECT_EQ(s.r.err, "");
    const ip::Element& f = s.elements();
    EXPECT_EQ(copied(f, 1), (std::vector<std::int32_t>{20, 5, 1, 2, 3, 3}));
    // Nodes 1 to 6 of the short form are stored as 2, 1, 4, 5, 3, 6, whereas the full line of
    // element 3 above kept its order.
    EXPECT_EQ(copied(f, 7, false), (std::vector<std::int32_t>{21, 5, 2, 1, 4, 5, 3, 6}));
    EXPECT_EQ(copied(f, 2), (std::vector<std::int32_t>{22, 5, 1, 2, 3, 4, 5, 6, 7, 0}));
}

TEST(ElementCommand, MultiLineFamiliesShellsPrismsAndTheirErrors) {
    Deck d("*ELEMENT_QTET\n1, 2, 1, 2, 3, 4, 5, 6, 7, 8\n9, 10\n2, 2, 1, 2, 3, 4, 5, 6\n"
           "7, 8, 9, 10\n3, 2, 1, 2, 3, 4, 5, 6, 7, 8\n9, 10, 11\n"
           "*ELEMENT_SHELL\n1, 3, 1, 2, 3, 4, 0, 0, 0, 0\n2, 3, 5, 6, 7, 7\n3, 3, 1, 2, 3\n"
           "*ELEMENT_LPRISM\n1, 1, 1, 2, 3, 4, 5, 6\n2, 1, 7, 8, 9, 10, 11, 12, 0, 0\n"
           "*ELEMENT_LTET\n1, 1, 1, 2, 3, 4\n1, 1, 5, 6, 7, 8\n*ELEMENT_SOLID\n"
           "1, 1, 1, 2, 3, 4, 5, 6, 7, 8\n*ELEMENT_CHEX\n1, 1, 1, 2, 3, 4, 5, 6, 7, 8\n");
    const ip::Element& e = d.elements();
    EXPECT_EQ(e.qtet.ids, (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(e.qtet.lines, (std::vector<std::int32_t>{2, 4}));
    EXPECT_EQ(copied(e, 100), (std::vector<std::int32_t>{1, 3, 1, 2, 3, 4, 2, 3, 5, 6, 7, 7}));
    // One line per prism, its trailing zeros skipped: both prisms are kept apart.
    EXPECT_EQ(copied(e, 7, false),
              (std::vector<std::int32_t>{1, 1, 1, 2, 3, 4, 5, 6, 2, 1, 7, 8, 9, 10, 11, 12}));
    // The same id in another family is no duplicate.
    EXPECT_EQ(e.ltet.ids, (std::vector<std::int32_t>{1}));
    EXPECT_EQ(e.lhex.ids, (std::vector<std::int32_t>{1}));
    EXPECT_TRUE(e.chex.ids.empty());
    EXPECT_EQ(d.r.err,
              message("Error", 6, d.file, "Unexpected number of nodes. 11, expected=10") +
                  message("Error", 11, d.file, "Unexpected number of nodes. 3, expected=4") +
                  message("Error", 17, d.file, "Duplicate element ID found: 1") +
                  message("Error", 21, d.file,
                          "Element id 1 of command *ELEMENT_CHEX has 1 of its 8 lines"));
    const std::vector<ip::ElementRecord> records = e.elementRecords();
    // One LTET, one hexahedron, two prisms, two QTET and two shells make 8; refused elements leave
    // no record. The order goes by family, not by place in the deck: the LTET comes first although
    // the QTET block was read before it.
    ASSERT_EQ(records.size(), 8u);
    EXPECT_EQ(records[0].type, 1);
    EXPECT_EQ(records[1].type, 2);
    EXPECT_EQ(records[2].type, 7);
    EXPECT_EQ(records.back().type, 100);
    EXPECT_EQ(records.back().nodes, (std::vector<std::int32_t>{5, 6, 7, 7}));
    EXPECT_EQ(records.back().line, 10);
}

TEST(ElementCommand, IncludesOffsetAndReverseSolidsButNeverShells) {
    // Values four to six of the first include line are the offsets for nodes (100), elements
    // (1000) and parts (50), so element 1 of part 2 becomes 1001, 52. Reversing exchanges the
    // first two nodes of the tetrahedron and the two four-node faces of the hexahedron; either
    // exchange turns the sign of the volume.
    Deck d("*INCLUDE\ninc.k\n1, 1, 1, 100, 1000, 50\n0, 0, 0, 0, 0, 0\n1, 0, 0, 0, 1, 0, 1\n",
           "*ELEMENT_LTET\n1, 2, 10, 20, 30, 40\n*ELEMENT_SHELL\n1, 2, 10, 20, 30, 40\n"
           "*ELEMENT_SOLID\n1, 2, 1, 2, 3, 4, 5, 6, 7, 8\n");
    EXPECT_EQ(d.r.err, "");
    const ip::Element& e = d.elements();
    EXPECT_EQ(copied(e, 1), (std::vector<std::int32_t>{1001, 52, 120, 110, 130, 140}));
    EXPECT_EQ(copied(e, 100), (std::vector<std::int32_t>{1001, 52, 110, 120, 130, 140}));
    EXPECT_EQ(copied(e, 2),
              (std::vector<std::int32_t>{1001, 52, 105, 106, 107, 108, 101, 102, 103, 104}));
    EXPECT_EQ(e.ltet.files, (std::vector<std::string>{d.inc}));
}

TEST(ElementCommand, FieldsThatDoNotConvertAreReportedAndFixedColumnsRead) {
    Deck d("*ELEMENT_LTET\n1, 1, 1, 2, three, 4\n");
    EXPECT_EQ(d.r.err.substr(0, d.r.err.find('\n')), "Error at line 2,5 in file " + d.file);
    EXPECT_NE(d.r.err.find("Field 5 of command *ELEMENT_LTET is not a valid number"),
              std::string::npos);
    // Each column is eight wide. The blank one becomes the smallest 32-bit integer, written below
    // as -2147483647 - 1 because 2147483648 does not fit a 32-bit int before the minus applies.
    Deck f("*ELEMENT_LTET\n       2       1       1       2       3       4\n"
           "       3       1       1               3       4\n");
    EXPECT_EQ(f.r.err, "");
    // A blank column is no node: the model checks find the id that no node has.
    EXPECT_EQ(copied(f.elements(), 1),
              (std::vector<std::int32_t>{2, 1, 1, 2, 3, 4, 3, 1, 1, -2147483647 - 1, 3, 4}));
}

TEST(ElementCommandDeathTest, UnknownTypeCodesEndTheProcess) {
    Deck d("*ELEMENT_LTET\n1, 1, 1, 2, 3, 4\n");
    // EXPECT_EXIT runs the call in a child process, so the exit does not end the test run.
    EXPECT_EXIT(d.elements().elementCount(91, true), ::testing::ExitedWithCode(1),
                "Unknown element type");
}
