/*
 * Runs the input prepass on decks from the test folder or written on the spot, and checks the
 * single command list it makes of all files. A test writes its files, calls input_prepass and
 * reads the list back with main_list(), which walks the shared cursor of the command lists from
 * the start. Other checks read the tables filled in the same pass: file names, the file tree, id
 * offsets and the flag words of each record. Cases that end the program run as death tests, in a
 * child process.
 */
#include "core/command_source.hpp"
#include "core/echo.hpp"
#include "core/io_units.hpp"
#include "core/text.hpp"
#include "input/binary_store.hpp"
#include "input/command_records.hpp"
#include "input/prepass.hpp"
#include "model/model_fixture.hpp"
#include "support/run_program.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace tervane;
namespace fs = std::filesystem;

namespace {

// One line of the list: number of the file it came from, line number in that file, and text. The
// defaulted comparison lets a test compare whole lists at once.
struct Listed {
    std::int32_t file;
    std::int32_t line;
    std::string text;
    bool operator==(const Listed&) const = default;
};

// Found by the test library when a comparison fails, so that the lists are printed as readable
// triples and not as raw bytes.
std::ostream& operator<<(std::ostream& o, const Listed& l) {
    return o << "(" << l.file << ", " << l.line << ", \"" << l.text << "\")";
}

class Prepass : public modeltest::ModelFixture {
  protected:
    void SetUp() override {
        ModelFixture::SetUp();
        // Tests start with the classic reader, for which the list keeps all data lines; a test of
        // the newer parser switches it on after this.
        new_parser_enabled = 0;
    }

    // The whole main list, texts without trailing blanks.
    static std::vector<Listed> main_list() {
        std::vector<Listed> out;
        // The cursor is global and command_next moves it on, so it is set to 0 for a complete
        // walk. Afterwards it stands at the end of the list.
        command_lists.cursor = 0;
        std::string line_text;
        std::int32_t file = 0, line = 0, wide = 0;
        while (command_lists.cursor < command_lists.main_count) {
            command_next(line_text, file, line, wide);
            out.push_back({file, line, std::string(tervane::text::trim_right(line_text))});
        }
        return out;
    }

    void write(const std::string& name, const std::string& content) {
        const fs::path p = dir_ / name;
        fs::create_directories(p.parent_path());
        // Binary mode keeps the bytes as given, which the unformatted files need. The stream is a
        // temporary and is closed at the end of the statement.
        std::ofstream(p, std::ios::binary) << content;
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
};

const std::string kDecks = std::string(TERVANE_TEST_DECKS) + "/includes/";

TEST_F(Prepass, IncludeTreeBecomesOneListWithFileAndLine) {
    // An *INCLUDE turns into a *TRANSFORM record at the line of the command, followed by the lines
    // of the file and a *TRANSFORM_END at that file's last line. The main file gets a closing
    // record too, though nothing opened it, and then the *END.
    input_prepass({kDecks + "main.k"});
    // An *INCLUDE_BINARY is not opened as a deck: it keeps its place in the list with its name
    // completed to a full path, and it is not among the three input files counted below.
    const std::string tbm = kDecks + "mesh.tbm";
    const std::vector<Listed> want = {
        {1, 1, "*PART"},
        {1, 3, "1, 1, 1"},
        {1, 4, "*TRANSFORM"},
        {1, 4, "plate"},
        {1, 7, ",,,1000,2000,3000,4000,5000"},
        {2, 1, "*NODE"},
        {2, 2, "1, 0.0, 0.0, 0.0"},
        {2, 3, "*TRANSFORM"},
        {2, 3, ""},
        {2, 5, "1,2,3,1,1,1,1,1"},
        {3, 1, "*NODE"},
        {3, 2, "5, 1.0, 2.0, 3.0"},
        {3, 2, "*TRANSFORM_END"},
        {3, 2, "         1"},
        {2, 5, "*TRANSFORM_END"},
        {2, 5, "         1"},
        {1, 8, "*INCLUDE_BINARY"},
        {1, 8, tbm},
        {1, 10, "*TRANSFORM_END"},
        {1, 10, "         1"},
        {1, 10, "*END"},
    };
    EXPECT_EQ(main_list(), want);

    // Stops here on a wrong count, as the lookups that follow need all three files.
    ASSERT_EQ(input_file_count(), 3);
    EXPECT_EQ(input_file_name(1), kDecks + "main.k");
    EXPECT_EQ(input_file_name(2), kDecks + "sub/part.k");
    EXPECT_EQ(input_file_name(3), kDecks + "sub/deeper/x.k");
    // File tree: part.k from main.k line 4, x.k from part.k line 3.
    EXPECT_EQ(at(ip_file_tree, 3), 1);
    // Two words per file, the including file and the line there: file k has them at 2k - 1 and 2k,
    // so words 3 and 4 belong to part.k and 5 and 6 to x.k.
    EXPECT_EQ(at(ip_file_tree, 4), 4);
    EXPECT_EQ(at(ip_file_tree, 5), 2);
    EXPECT_EQ(at(ip_file_tree, 6), 3);
    // Offsets add up through the two levels.
    EXPECT_EQ(prepass_file_offsets(1), (std::array<std::int32_t, 5>{0, 0, 0, 0, 0}));
    EXPECT_EQ(prepass_file_offsets(2), (std::array<std::int32_t, 5>{1000, 2000, 3000, 4000, 5000}));
    // x.k is included with offsets of 1 inside part.k, which has 1000 and up, hence 1001, 2001 and
    // so on.
    EXPECT_EQ(prepass_file_offsets(3), (std::array<std::int32_t, 5>{1001, 2001, 3001, 4001, 5001}));
}

TEST_F(Prepass, NewerParserKeepsOnlyTheKeywordLinesOfWhatItRead) {
    // Beams are no command of the parser: their lines stay with the classic reader. The mesh
    // of an *INCLUDE is the parser's and leaves nothing; an *INCLUDE_BINARY keeps its record
    // for the checks of state files.
    write("m.k", "*NODE\n1, 0, 0, 0\n*ELEMENT_BEAM\n1, 1\n*ELEMENT_REBAR\n2, 2\n"
                 "*ELEMENT_LTET\n3, 1, 1, 2, 3, 4\n*INCLUDE\nmesh.tbm\n"
                 "*INCLUDE_BINARY\nother.tbm\n");
    new_parser_enabled = 1;
    input_prepass({path("m.k")});
    std::vector<std::string> texts;
    for (const Listed& l : main_list())
        texts.push_back(l.text);
    // *NODE and *ELEMENT_LTET stay without their data, while the two other element commands keep
    // theirs.
    const std::vector<std::string> want = {"*NODE",
                                           "*ELEMENT_BEAM",
                                           "1, 1",
                                           "*ELEMENT_REBAR",
                                           "2, 2",
                                           "*ELEMENT_LTET",
                                           "*INCLUDE_BINARY",
                                           path("other.tbm"),
                                           "*TRANSFORM_END",
                                           "         1",
                                           "*END"};
    EXPECT_EQ(texts, want);
}

// Everything between the braces is dropped, the ~if in there included, so it does not count as an
// open clause. The conditions work in either case and nested, and of each ~if chain only the first
// true branch remains.
TEST_F(Prepass, CommentsBracesAndIfBranchesAreSkipped) {
    write("m.k", "*A\n"
                 "{\n*HIDDEN\n~if 1\n*ALSO_HIDDEN\n~end_if\n}\n"
                 "~IF 1 > 2\n*NO\n~ELSE\n*YES\n~end_if\n"
                 "~if 0\n*NO\n~elif 1\n*ELIF\n~else\n*NO\n~end_if\n"
                 "~if 1\n~if 0\n*NO\n~else_if 1\n*NESTED\n~end_if\n~end_if\n"
                 "! region\n1, 2\n*B\n"
                 "  $ shifted comment\n"
                 "2, 3 # trailing comment\n");
    input_prepass({path("m.k")});
    std::vector<std::string> texts;
    for (const Listed& l : main_list())
        texts.push_back(l.text);
    // "1, 2" is missing because the lines after "! region" are dropped up to the next keyword
    // line, *B. The trailing comment of the last line is cut off and its data kept.
    const std::vector<std::string> want = {"*A",   "*YES",           "*ELIF",      "*NESTED", "*B",
                                           "2, 3", "*TRANSFORM_END", "         1", "*END"};
    EXPECT_EQ(texts, want);
}

// i.k is read twice but listed once, with the number of its uses in brackets. A file used once,
// like m.k, gets no number.
TEST_F(Prepass, EchoListsEachFileOnceWithItsCount) {
    write("m.k", "*INCLUDE\ni.k\n*INCLUDE\ni.k\n");
    write("i.k", "*A\n");
    output_folder = dir_.string();
    // The echo goes to a unit that has to be open, and echo_enabled has to be set, before the
    // prepass runs.
    ASSERT_TRUE(io::unit_open(kEchoUnit, path("echo.txt"), io::OpenMode::Replace));
    echo_enabled = 1;
    ::testing::internal::CaptureStdout();
    input_prepass({path("m.k")});
    const std::string console = ::testing::internal::GetCapturedStdout();
    // Closed before the file is read back, so that all of the echo is on disk.
    io::unit_close(kEchoUnit);
    EXPECT_EQ(console, "Input files:\n " + path("m.k") + "\n " + path("i.k") + " [2]\n");
    EXPECT_EQ(tervane::testing::slurp(path("echo.txt")),
              "[ INPUT FILES ]\n\n  " + path("m.k") + "\n  " + path("i.k") +
                  " [2]\n[ OUTPUT FOLDER ]\n\n  " + dir_.string() + "\n\n");
}

// Builds a file of records framed by their byte counts, as Fortran writes them: first the number
// of lines, then all lines as one record of 80 characters each. Two lines give 4, 2, 4, 160, the
// 160 characters and 160 again, 180 bytes in all. Without lines the file ends after the first
// marker, which makes it a truncated one.
std::string unformatted(const std::vector<std::string>& lines, bool with_lines = true) {
    std::string bytes;
    const auto marker = [&bytes](std::int32_t v) {
        // The integers are written in the byte order of the machine the test runs on.
        bytes.append(reinterpret_cast<const char*>(&v), 4);
    };
    marker(4);
    if (!with_lines) return bytes;
    marker(static_cast<std::int32_t>(lines.size()));
    marker(4);
    marker(static_cast<std::int32_t>(80 * lines.size()));
    for (const std::string& l : lines)
        bytes += tervane::text::field(l, 80);
    marker(static_cast<std::int32_t>(80 * lines.size()));
    return bytes;
}

// Three includes that are no plain deck at first sight: a file of framed records, a file that
// exists only in the binary store, and a mesh name with an upper-case ending, which is read as an
// ordinary text deck.
TEST_F(Prepass, UnformattedStoredAndUpperCaseMeshIncludes) {
    write("m.k", "*INCLUDE\nu.bin\n*INCLUDE\nheld.k\n*INCLUDE\nmesh.TBM\n");
    write("u.bin", unformatted({"*NODE", "1, 2, 3"}));
    write("mesh.TBM", "*UPPER\n");
    const std::string held = "*HELD\n1\n";
    std::int32_t status = -1;
    // held.k is never written to disk. It is stored under the full path, the name the *INCLUDE in
    // m.k resolves to.
    bindata_load_(path("held.k").c_str(), held.data(), static_cast<std::int32_t>(held.size()),
                  status);
    ASSERT_EQ(status, 0);
    input_prepass({path("m.k")});
    // The store is emptied before the list is read, so the lines of held.k must be in the list
    // itself by now. It also keeps the entry out of later tests.
    bindata_clear_();
    const std::vector<Listed> want = {
        {1, 1, "*TRANSFORM"},     {1, 1, ""},
        {2, 1, "*NODE"},          {2, 2, "1, 2, 3"},
        {2, 2, "*TRANSFORM_END"}, {2, 2, "         1"},
        {1, 3, "*TRANSFORM"},     {1, 3, ""},
        {3, 1, "*HELD"},          {3, 2, "1"},
        {3, 2, "*TRANSFORM_END"}, {3, 2, "         1"},
        {1, 5, "*TRANSFORM"},     {1, 5, ""},
        {4, 1, "*UPPER"},         {4, 1, "*TRANSFORM_END"},
        {4, 1, "         1"},     {1, 6, "*TRANSFORM_END"},
        {1, 6, "         1"},     {1, 6, "*END"},
    };
    EXPECT_EQ(main_list(), want);
    // Record 3 of the list is the *NODE line of u.bin, after the two records of the *TRANSFORM.
    EXPECT_EQ(command_record_word(kMainListSub, 3, 3), 0); // lines of an unformatted file: 80
}

TEST_F(Prepass, ScopesObjectsAndConcealmentTravelWithTheLines) {
    write("m.k", "*A\n~begin_scope\n*B\n~Conceal\n*C\n~end_conceal\n~begin_object\n*D\n"
                 "~end_object\n~end_scope\n*E\n");
    input_prepass({path("m.k")});
    struct Want {
        std::int32_t scope, object, in_object, concealed;
    };
    // One row per keyword, *A to *E. *D has scope 3 because an object opens a scope of its own
    // inside scope 2, and *E is back in scope 1 after both ends.
    const Want want[] = {{1, 0, 0, 0}, {2, 0, 0, 0}, {2, 0, 0, 1}, {3, 1, 1, 0}, {1, 0, 0, 0}};
    // Records count from 1, the array from 0. Only the five keywords are checked, not the closing
    // records after them.
    for (std::int64_t k = 1; k <= 5; ++k) {
        const Want& w = want[k - 1];
        EXPECT_EQ(command_record_word(kMainListSub, k, 6), w.scope) << k;
        EXPECT_EQ(command_record_word(kMainListSub, k, 7), w.object) << k;
        EXPECT_EQ(command_record_word(kMainListSub, k, 8), w.in_object) << k;
        EXPECT_EQ(command_record_word(kMainListSub, k, 9), w.concealed) << k;
    }
}

// The run ends with a message on the console; the death test reads standard error.
void prepass_to_stderr(const std::vector<std::string>& files) {
    // Must come before the prepass, as the messages would otherwise not reach the stream the death
    // test matches.
    pooltest::stdout_to_stderr();
    input_prepass(files);
    // Ends with 0 when the prepass returns, so a deck that is accepted by mistake shows up as a
    // wrong exit code.
    std::exit(0);
}

// One deck per way to fail, all written up front, and a last one that must pass. The expected
// texts are regular expressions, hence the escaped star in \\*INCLUDE.
TEST_F(Prepass, FailuresEndTheRun) {
    write("missing.k", "*A\n*INCLUDE\nnone.k\n");
    write("self.k", "*INCLUDE\nself.k\n");
    write("long.k", "*A\n" + std::string(161, '1') + "\n");
    write("if.k", "*A\n~if 1\n*B\n");
    write("short.k", "*INCLUDE\nshort.bin\n");
    // Holds only the first marker, so reading the line count runs into the end of the file.
    write("short.bin", unformatted({}, false));
    // Writes one file more than kMaxIncludeLevels, each including the next, so following the chain
    // from chain0.k goes past the limit.
    for (int k = 0; k <= kMaxIncludeLevels; ++k)
        write("chain" + std::to_string(k) + ".k",
              "*INCLUDE\nchain" + std::to_string(k + 1) + ".k\n");
    // Two lines at the edge of the limit: the first has exactly 160 characters, the second has
    // 200, but its comment starts at character 150 and leaves 149 that count.
    write("ok160.k",
          std::string(160, '1') + "\n" + std::string(149, '2') + "#" + std::string(50, 'c') + "\n");
    EXPECT_EXIT(prepass_to_stderr({path("nofile.k")}), ::testing::ExitedWithCode(1),
                "Error: can not find input file " + path("nofile.k"));
    EXPECT_EXIT(prepass_to_stderr({path("missing.k")}), ::testing::ExitedWithCode(1),
                "Error in command \\*INCLUDE at line 2 in file .*missing.k\n Can not find file");
    EXPECT_EXIT(prepass_to_stderr({path("self.k")}), ::testing::ExitedWithCode(1),
                "Can not open file recursively");
    EXPECT_EXIT(prepass_to_stderr({path("long.k")}), ::testing::ExitedWithCode(1),
                "at line 2 in file .*long.k\n Maximum line length of 160 characters exceeded");
    EXPECT_EXIT(prepass_to_stderr({path("if.k")}), ::testing::ExitedWithCode(1),
                "at line 2 in file .*if.k\n Unclosed ~if clause");
    EXPECT_EXIT(prepass_to_stderr({path("short.k")}), ::testing::ExitedWithCode(1),
                "\\*INCLUDE at line 1 in file .*short.k\n Unexpected end of file");
    EXPECT_EXIT(prepass_to_stderr({path("chain0.k")}), ::testing::ExitedWithCode(1),
                "Error: includes nested deeper than 79 levels");
    EXPECT_EXIT(prepass_to_stderr({path("ok160.k")}), ::testing::ExitedWithCode(0), "");
}

} // namespace

// m.k lies in folder a and names x.k by its full path, which must not get folder a put in front.
// x.k then includes y.k by its bare name, which must be looked up in folder b, next to x.k.
TEST_F(Prepass, AbsoluteIncludeNamesStandForThemselvesAndCarryTheirFolder) {
    write("a/m.k", "*INCLUDE\n" + path("b/x.k") + "\n*AFTER\n");
    write("b/x.k", "*X\n*INCLUDE\ny.k\n");
    write("b/y.k", "*Y\n");
    input_prepass({path("a/m.k")});
    std::vector<std::string> keywords;
    // Leaves out the transformation records and *END. *Y comes before *AFTER because an included
    // file is placed where its *INCLUDE stood.
    for (const Listed& l : main_list())
        if (l.text == "*X" || l.text == "*Y" || l.text == "*AFTER") keywords.push_back(l.text);
    EXPECT_EQ(keywords, (std::vector<std::string>{"*X", "*Y", "*AFTER"}));
    EXPECT_EQ(text::trim_right(input_file_name(2)), path("b/x.k"));
    EXPECT_EQ(text::trim_right(input_file_name(3)), path("b/y.k"));
}
