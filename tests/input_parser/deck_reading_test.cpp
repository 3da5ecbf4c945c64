// Reading whole decks with the newer parser: files, includes, line classification, the
// command list and where each message is reported.

#include "input_parser/generic_command.hpp"
#include "input_parser/include_command.hpp"
#include "input_parser/input_parser.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ip = tervane::input_parser;
namespace fs = std::filesystem;
using tervane::testing::TempDir;

namespace {

// Binary mode keeps \r\n and the byte order mark exactly as given. The stream is a temporary,
// closed at the end of the statement, so the text is on disk before a parser opens the file.
void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Keywords in the order of the command list, which is not always deck order: a command used again
// moves to the end.
std::vector<std::string> names(const ip::InputParser& parser) {
    std::vector<std::string> out;
    for (const auto& c : parser.commands())
        out.push_back(c->keywordName());
    return out;
}

// Null means either that no command has this keyword or that the first one that has it is not a
// Generic.
const ip::Generic* generic(const ip::InputParser& parser, const std::string& name) {
    for (const auto& c : parser.commands())
        if (c->keywordName() == name) return dynamic_cast<const ip::Generic*>(c.get());
    return nullptr;
}

// Errors and warnings arrive in err, the notice about a skipped cyclic include in out.
struct Read {
    std::string err, out;
};

// Reads one top-level file with a log that never ends the run.
Read read(ip::InputParser& parser, const std::string& file) {
    // googletest allows one capture per stream at a time, so both must be ended before the next
    // read starts.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    parser.readTopLevelFile(file);
    Read r;
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

} // namespace

TEST(DeckReading, EnergyCubeGivesItsCommandsInOrderWithoutMessages) {
    ip::InputParser parser(2, 0, 100);
    const Read r = read(parser, std::string(TERVANE_TEST_DECKS) + "/energy/cube.k");
    EXPECT_EQ(r.err, "");
    // Neither count can be negative, so a sum of 0 means that both are 0.
    EXPECT_EQ(parser.log().errors() + parser.log().warnings(), 0);
    EXPECT_EQ(names(parser),
              (std::vector<std::string>{"UNIT_SYSTEM", "TIME", "OUTPUT", "COMPONENT_BOX",
                                        "MAT_ELASTIC", "PART", "INITIAL_VELOCITY", "END"}));
    const ip::Generic* velocity = generic(parser, "INITIAL_VELOCITY");
    ASSERT_NE(velocity, nullptr);
    ASSERT_EQ(velocity->instanceCount(), 1u);
    // One line given of two: the second is the default row.
    EXPECT_EQ(velocity->instance(0).rows.size(), 2u);
    EXPECT_EQ(velocity->instance(0).line, 15);
    EXPECT_EQ(velocity->instance(0).int_values, (std::vector<std::int32_t>{6, 1, 0, 0}));
}

TEST(DeckReading, DuplicateIdsWarnAtTheSecondInstanceOwnLine) {
    TempDir dir;
    write(dir.path() / "d.k", "*ADD_MASS\n5, P, 1, 2.0\n*TIME\n1\n*ADD_MASS\n# note\n\n"
                              "$ more\n5, P, 2, 3.0\n*END\n");
    ip::InputParser parser(2, 0, 100);
    const Read r = read(parser, (dir.path() / "d.k").string());
    // The blank line after the keyword is a data line "0": the instance of id 0 comes first.
    EXPECT_EQ(r.err, "Warning at line 9 in file " + (dir.path() / "d.k").string() +
                         "\nMultiple defined command id (5) for *ADD_MASS\n\n");
    const ip::Generic* mass = generic(parser, "ADD_MASS");
    ASSERT_NE(mass, nullptr);
    ASSERT_EQ(mass->instanceCount(), 3u);
    EXPECT_EQ(mass->instance(1).int_values.front(), 0);
    EXPECT_EQ(mass->instance(2).line, 9);
    // The re-targeted command moved behind TIME.
    EXPECT_EQ(names(parser), (std::vector<std::string>{"TIME", "ADD_MASS", "END"}));
}

TEST(DeckReading, UnknownKeywordsAndKeywordsOfTheClassicReader) {
    TempDir dir;
    write(dir.path() / "d.k", "*TIME\n1\n*NOT_A_KEYWORD\n1, 2\n*SMP\n4\n*OUTPUT_STATE\n1\n"
                              "*MAT_GLASS\n1, 2\n*COORDINATE_SYSTEM_POINT\n1\n*KEYWORD\n*TIME\n2\n"
                              "*time\n3\n* TIME\n4\n");
    ip::InputParser parser(2, 0, 100);
    const Read r = read(parser, (dir.path() / "d.k").string());
    EXPECT_EQ(r.err, "Error at line 3 in file " + (dir.path() / "d.k").string() +
                         "\nUnsupported command *NOT_A_KEYWORD\n\n" + "Error at line 18 in file " +
                         (dir.path() / "d.k").string() + "\nUnsupported command * TIME\n\n");
    // No command for the classic reader's keywords, and their lines reach no other command.
    EXPECT_EQ(names(parser), (std::vector<std::string>{"TIME"}));
    EXPECT_EQ(generic(parser, "TIME")->instanceCount(), 3u);
}

TEST(DeckReading, NoDeckOfTheTestsUsesAKeywordNeitherReaderKnows) {
    // Keywords outside the schema that the classic reader reads must not fail a valid deck.
    std::size_t decks = 0;
    // Each deck gets a parser of its own, so no command or message carries over to the next file.
    // Other errors are allowed here, as only the text "Unsupported command" fails the test.
    for (const auto& e : fs::recursive_directory_iterator(TERVANE_TEST_DECKS)) {
        const std::string ext = e.path().extension().string();
        if (!e.is_regular_file() || (ext != ".k" && ext != ".key")) continue;
        const std::string rel = fs::relative(e.path(), TERVANE_TEST_DECKS).string();
        // Decks that are wrong on purpose, and one that writes the classic reader's own repeat
        // marker line.
        if (rel.rfind("bad_input", 0) == 0 || rel.rfind("fuzz", 0) == 0 ||
            rel == "keyword_reader/unknown_keyword.k" || rel == "keyword_reader/bad_family.k" ||
            rel == "keyword_reader/skipped.k")
            continue;
        ip::InputParser parser(2, 0, 1000000);
        const Read r = read(parser, e.path().string());
        EXPECT_EQ(r.err.find("Unsupported command"), std::string::npos) << rel << "\n" << r.err;
        ++decks;
    }
    // Keeps the test from passing without reading anything, for instance when the deck directory
    // is wrong or nearly empty.
    EXPECT_GT(decks, 50u);
}

// The box of part.k gets 1 + 1000 = 1001, and the box of inner.k, one include deeper, 3 + 1000 +
// 20 = 1023. The 100 in the fourth field is an offset of another kind and does not touch box ids.
TEST(DeckReading, IncludeOffsetsAndPlacement) {
    TempDir dir;
    write(dir.path() / "main.k", "*INCLUDE\nsub/part.k\n1, 1, 1, 100, 0, 0, 0, 1000\n"
                                 "0, 0, 0, 10, 0, 0\n*COMPONENT_BOX\n2, 1, 2, 2, 2\n");
    // The nested path is taken relative to the directory of part.k, not of main.k, and backslashes
    // work as separators.
    write(dir.path() / "sub/part.k", "*COMPONENT_BOX\n1, 1, 2, 2, 2, 7\n0,0,0,1,1,1\n"
                                     "*INCLUDE\n..\\sub\\inner.k\n0, 0, 0, 0, 0, 0, 0, 20\n");
    write(dir.path() / "sub/inner.k", "*COMPONENT_BOX\n3, 1, 2, 2, 2\n");
    ip::InputParser parser(2, 0, 100);
    const Read r = read(parser, (dir.path() / "main.k").string());
    EXPECT_EQ(r.err, "");
    const ip::Generic* box = generic(parser, "COMPONENT_BOX");
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->instanceCount(), 3u);
    const ip::GenericInstance& a = box->instance(0);
    EXPECT_EQ(a.int_values[0], 1001);
    EXPECT_EQ(a.int_values[5], 1007); // gid gets the reference offset too
    EXPECT_EQ(a.src_file, (dir.path() / "sub/part.k").string());
    // The matrix is stored row by row here: index 3 is the translation in x and index 7 the one in
    // y.
    EXPECT_DOUBLE_EQ(a.transform[3], 10.0);
    EXPECT_DOUBLE_EQ(a.transform[7], 0.0);
    EXPECT_DOUBLE_EQ(a.transform[0], 1.0);
    // Offsets add up over nested includes; a scale of 0 stands for 1.
    const ip::GenericInstance& b = box->instance(1);
    EXPECT_EQ(b.int_values[0], 1023);
    EXPECT_DOUBLE_EQ(b.transform[0], 1.0);
    EXPECT_DOUBLE_EQ(b.transform[3], 10.0);
    // This box follows the include in main.k. Offset and placement must have been undone by then,
    // or its id would not still be 2.
    const ip::GenericInstance& c = box->instance(2);
    EXPECT_EQ(c.int_values[0], 2);
    EXPECT_DOUBLE_EQ(c.transform[3], 0.0);
    // Whatever the includes put on the parser's state has to be taken off again once the top-level
    // file is done.
    EXPECT_TRUE(parser.includeDirectories().empty());
    EXPECT_EQ(parser.cursor(), 0u);
}

TEST(DeckReading, IncludeFieldThatFailsIsReportedAtItsLineAndField) {
    TempDir dir;
    write(dir.path() / "main.k",
          "*INCLUDE\npart.k\n\n0, 0, 0, [%nope], 0, 0\n*INCLUDE\npart.k\n1, 1, 1, 1e300*1e300\n");
    write(dir.path() / "part.k", "*TIME\n1\n");
    ip::InputParser parser(2, 0, 100);
    const Read r = read(parser, (dir.path() / "main.k").string());
    const std::string file = (dir.path() / "main.k").string();
    EXPECT_NE(r.err.find("Error at line 4,4 in file " + file + "\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("in command *INCLUDE\n"), std::string::npos);
    EXPECT_NE(r.err.find("Error at line 7,4 in file " + file +
                         "\nInteger value is out of range in command *INCLUDE"),
              std::string::npos)
        << r.err;
    // Exactly one error per include: a bad field must not set off further messages.
    EXPECT_EQ(parser.log().errors(), 2);
}

TEST(DeckReading, CyclicIncludesAreSkippedAlsoThroughALink) {
    TempDir dir;
    write(dir.path() / "self.k", "*INCLUDE\nself.k\n*TIME\n1\n");
    write(dir.path() / "a.k", "*INCLUDE\nb.k\n*TIME\n1\n");
    write(dir.path() / "b.k", "*INCLUDE\nlink.k\n*PART\n1, 1\n");
    // a.k includes b.k, which includes link.k, which is a.k again. Comparing the paths as written
    // would not notice this.
    fs::create_symlink(dir.path() / "a.k", dir.path() / "link.k");
    {
        ip::InputParser parser(2, 0, 100);
        const Read r = read(parser, (dir.path() / "self.k").string());
        EXPECT_EQ(r.out, "Skipping cyclic include: " + (dir.path() / "self.k").string() + "\n");
        EXPECT_EQ(r.err, "");
        // Only the include itself is skipped. The *TIME after it is still read, and read once.
        EXPECT_EQ(generic(parser, "TIME")->instanceCount(), 1u);
    }
    {
        ip::InputParser parser(2, 0, 100);
        const Read r = read(parser, (dir.path() / "a.k").string());
        // The message keeps the path as written; the cycle is found on the canonical one.
        EXPECT_EQ(r.out, "Skipping cyclic include: " + (dir.path() / "link.k").string() + "\n");
        EXPECT_EQ(parser.log().errors(), 0);
        // The two INCLUDE entries belong to a.k and b.k and stay separate, and the one whose file
        // was skipped keeps its entry. PART comes before TIME because a.k goes on only after b.k
        // is finished.
        EXPECT_EQ(names(parser), (std::vector<std::string>{"INCLUDE", "INCLUDE", "PART", "TIME"}));
    }
    {
        // The same file twice from one parent is no cycle.
        write(dir.path() / "twice.k", "*INCLUDE\nleaf.k\n*INCLUDE\nleaf.k\n");
        write(dir.path() / "leaf.k", "*TIME\n1\n");
        ip::InputParser parser(2, 0, 100);
        const Read r = read(parser, (dir.path() / "twice.k").string());
        // Only files that are still being read can close a cycle. leaf.k is finished when the
        // second include asks for it, so it is read again.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(generic(parser, "TIME")->instanceCount(), 2u);
    }
}

TEST(DeckReading, MissingFilesByteOrderMarksAndLineEnds) {
    TempDir dir;
    // The byte order mark stands directly before *TIME, and each line ends in \r\n. Neither may
    // become part of the keyword, the value 2 or the file name none.k.
    write(dir.path() / "crlf.k", "\xEF\xBB\xBF*TIME\r\n1, 2\r\n*INCLUDE\r\nnone.k\r\n");
    ip::InputParser parser(2, 0, 100);
    const Read r = read(parser, (dir.path() / "crlf.k").string());
    EXPECT_EQ(r.err,
              "Error in file " + (dir.path() / "none.k").string() + "\nCould not open file\n\n");
    ASSERT_NE(generic(parser, "TIME"), nullptr);
    EXPECT_DOUBLE_EQ(generic(parser, "TIME")->instance(0).real_values[1], 2.0);
    // The same parser reads a second top-level file, so a file that could not be opened does not
    // leave it unusable. There is no line number in the message because nothing was read.
    const Read missing = read(parser, (dir.path() / "absent.k").string());
    EXPECT_EQ(missing.err,
              "Error in file " + (dir.path() / "absent.k").string() + "\nCould not open file\n\n");
}

TEST(DeckReading, BraceCommentsNestAndCloseOnALineBeginningWithABrace) {
    TempDir dir;
    write(dir.path() / "d.k", "*TIME\n1\n{ one-line comment }\n*PART\n1, 1\n}\n"
                              "{\n{\n*PART\n2, 2\n}\n*PART\n3, 3\n  } closes\n*PART\n4, 4 # c\n"
                              "*END\n*PART\n5, 5\n");
    ip::InputParser parser(2, 0, 100);
    const Read r = read(parser, (dir.path() / "d.k").string());
    EXPECT_EQ(r.err, "");
    const ip::Generic* part = generic(parser, "PART");
    ASSERT_NE(part, nullptr);
    ASSERT_EQ(part->instanceCount(), 1u);
    EXPECT_EQ(part->instance(0).int_values[0], 4);
    EXPECT_EQ(part->instance(0).line, 16);
}

TEST(DeckReading, TransformRegionPlacesTheLinesUpToItsEnd) {
    TempDir dir;
    write(dir.path() / "d.k", "*TRANSFORM\n\"shift\"\n1, 1, 1, 0, 0, 0, 0, 50\n0,0,0, 0,5,0\n"
                              "*COMPONENT_BOX\n1, 1, 2, 2, 2\n# c\n~if 1\n*TRANSFORM_END\n1\n"
                              "*COMPONENT_BOX\n2, 1, 2, 2, 2\n*TRANSFORM_END\n1\n"
                              "*COMPONENT_BOX\n3, 1, 2, 2, 2\n");
    ip::InputParser parser(2, 0, 100);
    const Read r = read(parser, (dir.path() / "d.k").string());
    // The region is a source of its own: an if chain opened in it ends with it.
    EXPECT_EQ(r.err, "Error in file " + (dir.path() / "d.k").string() +
                         "\nUnmatched if/else statement\n\n");
    const ip::Generic* box = generic(parser, "COMPONENT_BOX");
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->instanceCount(), 3u);
    EXPECT_EQ(box->instance(0).int_values[0], 51);
    EXPECT_DOUBLE_EQ(box->instance(0).transform[7], 5.0);
    // After the region: no offset, no placement; a TRANSFORM_END outside a region ends nothing.
    EXPECT_EQ(box->instance(1).int_values[0], 2);
    EXPECT_DOUBLE_EQ(box->instance(1).transform[7], 0.0);
    EXPECT_EQ(box->instance(2).int_values[0], 3);
    // The region counts as a level of the reader like an include, and the stray *TRANSFORM_END
    // must not take off a level that was never added.
    EXPECT_EQ(parser.reader().includeDepth(), 0u);
}

// The node data has to stop at the next keyword line, or SET_PART and TIME would be lost from the
// list.
TEST(DeckReading, NodeBlocksAreReadAmongOtherCommands) {
    TempDir dir;
    write(dir.path() / "d.k", "*NODE\n1, 0, 0, 0\n*SET_PART\n1\n*TIME\n1\n");
    ip::InputParser parser(2, 0, 100);
    const Read r = read(parser, (dir.path() / "d.k").string());
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(names(parser), (std::vector<std::string>{"NODE", "SET_PART", "TIME"}));
}
