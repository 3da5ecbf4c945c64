// Element sets written when the run ends: the selection by a function of an element's largest
// plastic strain, the padding by neighbouring elements of the listed parts only, the file's
// lines, the echo, and the messages of definitions that name nothing.

#include "support/deck_run.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using tervane::testing::DeckRun;
using tervane::testing::slurp;

const std::string kDecks = std::string(TERVANE_TEST_DECKS) + "/functions/";

std::string written(const DeckRun& r, const std::string& name) {
    return slurp(r.dir.str() + "/" + name);
}

std::string set_file(const char* id, const char* members) {
    return std::string("*SET_ELEMENT\n") + id + "\n" + members + "*END\n";
}

TEST(ElementSetDefine, EveryElementOfTheCubeOrNone) {
    DeckRun r;
    run_deck_with(r, kDecks + "element_set.k",
                  "*FUNCTION\n10\n-1.0\n*DEFINE_ELEMENT_SET\n8\nP, 1, 10, 2\n");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out;
    EXPECT_EQ(written(r, "element_set_7.k"),
              set_file("       7", "         1         2         3         4         5         6"
                                   "         7         8\n"));
    // A function value of no more than 0 selects nothing, and padding adds nothing to nothing.
    EXPECT_EQ(written(r, "element_set_8.k"), set_file("       8", ""));
}

// Plastic strain 10 x: only element 5 (part 2) and element 4 (part 1) exceed 0.35.
TEST(ElementSetDefine, PaddingGrowsThroughTheListedPartsOnly) {
    DeckRun r;
    run_deck_with(r, kDecks + "element_set_row.k",
                  "*DEFINE_ELEMENT_SET\n7\nP, 1, 9, 0\n"
                  "*DEFINE_ELEMENT_SET\n\"one layer\"\n8\nP, 1, 9, 1\n"
                  "*DEFINE_ELEMENT_SET\n11\nPS, 4, 9, 1\n"
                  "*DEFINE_ELEMENT_SET\n12\nPS, 4, 9, 2\n"
                  // Seventeen elements of a part 3 away from the row, all taken.
                  "*PART\n3, 1\n*COMPONENT_BOX\n3, 3, 17, 1, 1\n1, 1, 1, 1.17, 1.01, 1.01\n"
                  "*FUNCTION\n10\n1.0 + 0*epsp\n*DEFINE_ELEMENT_SET\n13\nP, 3, 10, 0\n");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out;
    EXPECT_EQ(written(r, "element_set_7.k"), set_file("       7", "         4\n"));
    // Element 5 is selected by the value but not listed: it is neither taken nor reached.
    EXPECT_EQ(written(r, "element_set_8.k"), set_file("       8", "         3         4\n"));
    EXPECT_EQ(written(r, "element_set_11.k"),
              set_file("      11", "         3         4         5\n"));
    EXPECT_EQ(written(r, "element_set_12.k"),
              set_file("      12", "         2         3         4         5\n"));
    EXPECT_EQ(written(r, "element_set_13.k"),
              set_file("      13", "         6         7         8         9        10        11"
                                   "        12        13\n"
                                   "        14        15        16        17        18        19"
                                   "        20        21\n"
                                   "        22\n"));
    const std::string echo = r.file("tervane.info");
    EXPECT_NE(echo.find("[ DEFINE ELEMENT SET ]\n\n  COMMAND ID                  7\n"
                        "  TITLE                       -no title-\n"
                        "  Entity type                 Part\n"
                        "  Entity ID                   1\n"
                        "  Function ID                 9\n"
                        "  Padding                     0\n"),
              std::string::npos)
        << echo;
    EXPECT_NE(echo.find("  TITLE                       one layer\n"), std::string::npos);
}

TEST(ElementSetDefine, DefinitionsThatNameNothingStop) {
    const struct {
        const char* command;
        const char* where; // the command starts at line 59
        const char* message;
    } cases[] = {
        {"7\nP, 1, 19, 0\n", "at line 61,3", " Invalid function ID"},
        {"\"titled\"\n7\nPS, 5, 9, 0\n", "at line 62,2", " Part set does not exist (5)"},
        {"7\nP, 3, 9, 0\n", "at line 61,2", " Invalid part ID (3)"},
    };
    for (const auto& c : cases) {
        DeckRun r;
        run_deck_with(r, kDecks + "element_set_row.k",
                      std::string("*DEFINE_ELEMENT_SET\n") + c.command);
        const std::string all = r.res.out + r.res.err;
        EXPECT_EQ(r.res.exitCode, 1) << c.command << all;
        EXPECT_NE(all.find(std::string("Error in command *DEFINE_ELEMENT_SET ") + c.where),
                  std::string::npos)
            << c.command << all;
        EXPECT_NE(all.find(c.message), std::string::npos) << c.command << all;
    }
}

} // namespace
