// Whole runs of *VAA decks: the sub-command checks stop the run with their messages; a valid
// deck builds the assessment model and writes its echo block, the frame table header and the
// edge face set.

#include "support/deck_run.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using namespace tervane::testing;

namespace {

const std::string kPlate = std::string(TERVANE_TEST_DECKS) + "/vaa/plate.k";
const std::string kEdgePlate = std::string(TERVANE_TEST_DECKS) + "/vaa/edge_plate.k";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The value after the 30-character label of an echo line.
std::string echo_value(const std::string& echo, const std::string& label) {
    const std::size_t block = echo.find("[ VULNERABLE AREA ASSESSMENT ]");
    std::istringstream in(block == std::string::npos ? std::string() : echo.substr(block));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("  " + label, 0) == 0 && line.size() > 30) {
            std::string v = line.substr(30);
            while (!v.empty() && v.front() == ' ')
                v.erase(v.begin());
            return v;
        }
    return "(missing)";
}

TEST(VaaInputRun, ChecksStopWithTheirMessages) {
    const std::string plate = slurp(kPlate);
    const std::string vital = "*VAA_VITAL_VOLUME\n\"core\"\n7, P, 2, 0.5\n";
    const struct {
        const char* what;
        std::string deck;
        std::string text;
        // The newer parser's own message, when it refuses the sub-command first.
        std::string parser = "";
    } cases[] = {
        {"cone angle 180", with_before_end(plate, vital + "*VAA_SPALL\n1, 180.0, 5.0, 1.0\n"),
         " Fragment cone angle must be finite and between 0 and 180 degrees",
         "\nVAA fragment cone angle must be finite and between 0 and 180 degrees\n"},
        {"spall without vital volume", with_before_end(plate, "*VAA_SPALL\n1, 60.0, 5.0, 1.0\n"),
         " Requires at least one *VAA_VITAL_VOLUME command"},
        {"vital volume outside the protected part",
         with_before_end(plate, "*VAA_VITAL_VOLUME\n\"core\"\n7, P, 1, 0.5\n"),
         " Vital volume part is not contained in the protected entity"},
        {"sensitivity above 1",
         with_before_end(plate, "*VAA_VITAL_VOLUME\n\"core\"\n7, P, 2, 1.5\n"),
         " Fragment sensitivity must be finite and between 0 and 1",
         "\nVAA vital volume fragment sensitivity must be finite and between 0 and 1\n"},
        {"spall material not in the table",
         with_before_end(plate, vital + "*VAA_SPALL\n2, 60.0, 5.0, 1.0\n"),
         " Fragment material is not present in the VAA material property table"},
        {"spall height 0", with_before_end(plate, vital + "*VAA_SPALL\n1, 60.0, 0.0, 1.0\n"),
         " Fragment cone height must be finite and positive",
         "\nVAA fragment cone height must be finite and positive\n"},
        {"repeated vital volume id",
         with_before_end(plate, vital + "*VAA_VITAL_VOLUME\n\"shell\"\n7, P, 2, 0.5\n"),
         " Multiply defined command ID", "\nVAA vital volume command IDs must be unique\n"},
        {"unknown masking part", with_before_end(plate, "*VAA_MASKING\n1, P, 9\n"),
         "Error: Unknown *VAA_MASKING part: 9"},
        {"repeated masking id",
         with_before_end(plate, "*VAA_MASKING\n3, P, 1\n*VAA_MASKING\n3, P, 2\n"),
         "Error: Duplicate *VAA_MASKING command ID: 3"},
        {"masking with the older assessment",
         with_before_end(replaced(plate, "*VAA\n", "*VULNERABLE_AREA_ASSESSMENT\n"),
                         "*VAA_MASKING\n1, P, 1\n"),
         "Error: *VAA_MASKING is not supported with *VULNERABLE_AREA_ASSESSMENT"},
        {"more frames than the frame table holds",
         replaced(plate, "0.0, 180.0, 2,", "0.0, 180.0, 400,"), " Invalid value"},
        {"unknown angle table", replaced(plate, "0.0, 180.0, 2,", "77.0, 180.0, 0,"),
         " Invalid value"},
        {"unknown armour part", replaced(plate, "P, 1, P, 2, 5", "P, 9, P, 2, 5"),
         " Invalid part ID"},
        {"unknown protected part", replaced(plate, "P, 1, P, 2, 5", "P, 1, P, 9, 5"),
         " Invalid part ID"},
        {"unknown angle dependency curve", replaced(plate, "0, 0.0, 1\n0\n", "0, 0.0, 1\n0, 99\n"),
         " Invalid curve/function ID"},
        {"more shot lines than 4-byte counts hold", replaced(plate, "12.5, 1.0", "12.5, 0.0001"),
         " Failed to allocate CPU memory"},
        {"unknown material table", replaced(plate, "P, 1, P, 2, 5", "P, 1, P, 2, 6"),
         " Invalid table ID"},
        {"unknown face property table", replaced(plate, "0, 0.0, 1\n0\n", "0, 0.0, 1\n77\n"),
         " Invalid table ID"},
    };
    for (const auto& c : cases)
        for (const bool classic : {false, true}) {
            if (classic && c.parser.empty()) continue;
            DeckRun r;
            run_deck_text(r, c.deck,
                          classic ? std::vector<std::string>{kClassicReader}
                                  : std::vector<std::string>{});
            const std::string& text = classic || c.parser.empty() ? c.text : c.parser;
            EXPECT_EQ(r.res.exitCode, 1) << c.what;
            EXPECT_NE((r.res.out + r.res.err).find(text), std::string::npos)
                << c.what << (classic ? " classic\n" : "\n") << r.res.out << r.res.err;
        }
}

// The message names the *VAA command's line and field of the frame count.
TEST(VaaInputRun, FrameCountMessageNamesItsField) {
    DeckRun r;
    run_deck_text(r, replaced(slurp(kPlate), "0.0, 0.0, 1\n", "0.0, 0.0, 91\n"));
    EXPECT_EQ(r.res.exitCode, 1);
    const std::string all = r.res.out + r.res.err;
    EXPECT_NE(all.find(" Invalid value"), std::string::npos) << all;
    EXPECT_NE(all.find(",6"), std::string::npos) << all;
}

TEST(VaaInputRun, PlateOverBoxBuildsGridAndEcho) {
    DeckRun r;
    run_deck_text(r, with_before_end(slurp(kPlate), "*VAA_VITAL_VOLUME\n\"core\"\n7, P, 2, 0.5\n"));
    EXPECT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string echo = r.file("tervane.info");
    ASSERT_NE(echo.find("[ VULNERABLE AREA ASSESSMENT ]"), std::string::npos) << echo;
    EXPECT_EQ(echo_value(echo, "Number of cells"), "1400");
    EXPECT_EQ(echo_value(echo, "Number of trajectories"), "648");
    EXPECT_EQ(echo_value(echo, "Horizontal frames"), "2");
    EXPECT_EQ(echo_value(echo, "Vertical frames"), "1");
    EXPECT_EQ(echo_value(echo, "Horizontal end angle"), "180.0");
    EXPECT_EQ(echo_value(echo, "Geoemtry ID"), "0");
    EXPECT_EQ(echo_value(echo, "TITLE"), "plate over box");
    EXPECT_EQ(echo_value(echo, "Armour type"), "Part");
    EXPECT_EQ(echo_value(echo, "Material table ID"), "5");
    // Domain -11.5 .. 21.5 in x and +-11.5 across: 33 x 23 x 23, in 14 x 10 x 10 cells.
    EXPECT_EQ(echo_value(echo, "Global domain size"), "3.3000E+01  2.3000E+01  2.3000E+01");
    EXPECT_EQ(echo_value(echo, "Cell size"), "2.3571E+00  2.3000E+00  2.3000E+00");

    std::vector<std::string> header;
    std::istringstream va(r.file("va.out"));
    for (std::string line; std::getline(va, line);)
        header.push_back(line);
    // With a vital volume the frames follow as its table.
    ASSERT_GE(header.size(), 25U);
    EXPECT_EQ(header[24], "#");
    EXPECT_EQ(header[0], "#.Frame ID");
    EXPECT_EQ(header[3], "#!Projected target area");
    EXPECT_EQ(header[23], "#!D > 200%");
    // Two columns in the material table: no edge width, so no target face and no edge face.
    EXPECT_EQ(slurp(r.dir.str() + "/vaa_edge_face_set.k"), "*SET_FACE\n4321\n*END\n");
}

// The horizontal frames: uniform over a full turn (the last frame short of 360), or the rows of
// an angle table; with a *VAA_SPALL the target box is the whole domain, so K grows to 47.
TEST(VaaInputRun, FramesAndTargetBoxFollowTheCommand) {
    const std::string plate =
        with_before_end(slurp(kPlate), "*VAA_VITAL_VOLUME\n\"core\"\n7, P, 2, 0.5\n");
    const struct {
        const char* what;
        std::string deck;
        const char* frames;
        const char* start;
        const char* end;
        const char* trajectories;
    } cases[] = {
        {"full turn", replaced(plate, "0.0, 180.0, 2,", "0.0, 360.0, 4,"), "4", "0.0", "270.0",
         "1296"},
        {"angle table",
         replaced(replaced(plate, "0.0, 180.0, 2,", "8.0, 0.0, 0,"), "*TIME\n",
                  "*TABLE\n8, 1\n10.0\n40.0\n75.0\n*TIME\n"),
         "3", "10.0", "75.0", "972"},
        {"spall", with_before_end(plate, "*VAA_SPALL\n1, 60.0, 5.0, 1.0\n"), "2", "0.0", "180.0",
         "4418"},
    };
    for (const auto& c : cases) {
        DeckRun r;
        run_deck_text(r, c.deck);
        const std::string echo = r.file("tervane.info");
        EXPECT_EQ(echo_value(echo, "Horizontal frames"), c.frames) << c.what << r.res.out;
        EXPECT_EQ(echo_value(echo, "Horizontal start angle"), c.start) << c.what;
        EXPECT_EQ(echo_value(echo, "Horizontal end angle"), c.end) << c.what;
        EXPECT_EQ(echo_value(echo, "Number of trajectories"), c.trajectories) << c.what;
    }
}

// A masking part beyond armour and protected volume widens the domain: x from -10 to 40, so a
// margin of 2.5 on every side.
TEST(VaaInputRun, MaskingPartWidensTheDomain) {
    DeckRun r;
    run_deck_text(r, with_before_end(slurp(kPlate), "*COMPONENT_BOX\n3, 3, 1, 1, 1\n"
                                                    "30, -5, -5, 40, 5, 5\n*PART\n3, 1\n"
                                                    "*VAA_MASKING\n1, P, 3\n"));
    const std::string echo = r.file("tervane.info");
    EXPECT_EQ(echo_value(echo, "Global domain size"), "5.5000E+01  2.5000E+01  2.5000E+01")
        << r.res.out << r.res.err;
}

// A plate 10 thick and 40 wide, meshed at about 4: its broad faces find the opposite side 10
// away and fail the edge test; the search does not reach across the width, so all the narrow
// faces around it (4 x 3 x 10 quadrilaterals) form the edge face set.
TEST(VaaInputRun, OnlyTheNarrowFacesOfAPlateAreEdgeFaces) {
    DeckRun r;
    run_deck_text(r, slurp(kEdgePlate));
    EXPECT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string set = slurp(r.dir.str() + "/vaa_edge_face_set.k");
    std::istringstream in(set);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_GE(lines.size(), 3U) << set;
    EXPECT_EQ(lines.front(), "*SET_FACE");
    EXPECT_EQ(lines[1], "4321");
    EXPECT_EQ(lines.back(), "*END");
    EXPECT_EQ(lines.size() - 3, 120U) << set;
    for (std::size_t k = 2; k + 1 < lines.size(); ++k)
        EXPECT_EQ(lines[k].size(), 35U) << lines[k];
}

} // namespace
