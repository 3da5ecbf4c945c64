// Whole runs of glued and spot-welded blocks and sheets: welds and glue pulled apart to failure
// dissipate their energies, a weld that may not fail does not, points that find no sheet are
// logged and dropped, node welds keep their result file, the thread count changes no number,
// and bad input stops the run naming the command, line and field.

#include "support/deck_edit.hpp"
#include "support/deck_run.hpp"
#include "support/result_rows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using tervane::testing::DeckRun;
using tervane::testing::run_program;
using tervane::testing::slurp;
namespace fs = std::filesystem;

namespace {

// The trailing slash matters, since deck() appends a bare file name to this string.
const std::string kDecks = std::string(TERVANE_TEST_DECKS) + "/connectors/";

bool has(const DeckRun& r, const std::string& name) {
    return fs::exists(r.dir.path() / "out" / name);
}

// The stream is a temporary, so the deck is flushed and closed at the end of its statement, before
// the program starts. The program runs inside the temporary directory with relative names, which
// is why its error messages can be matched against plain "deck.k".
void run(DeckRun& r, const std::string& deck) {
    fs::create_directory(r.dir.path() / "out");
    std::ofstream(r.dir.path() / "deck.k") << deck;
    r.res = run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "out"}, r.dir.str());
}

std::string deck(const std::string& name) {
    return slurp(kDecks + name);
}

using tervane::testing::replaced;

// Line number (from 1) of the first line of text that starts with `line`.
int line_of(const std::string& text, const std::string& line) {
    // The leading newline pins the match to the start of a line, and `line` may be just the
    // beginning of that line. The very first line of the text has no newline before it and so
    // cannot be found.
    const std::size_t at = text.find("\n" + line);
    // Line numbers start at 1, so 0 can only mean that nothing matched.
    if (at == std::string::npos) return 0;
    return 2 + static_cast<int>(
                   std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
}

// The weld values exactly as weld.k spells them, because the tests swap them by text. Field 3 is
// the mass, field 4 the stiffness, fields 5 and 6 the failure forces, and fields 7 and 8 the
// energies. A pull peaks at 100 / 1.0e4 = 0.01 and ends at 2 * 1.0 / 100 = 0.02.
const char* const kWeld = "0.002, 0.002, 1.0e-4, 1.0e4, 100.0, 100.0, 1.0, 1.0";
// Shared by the glue line and glue surface decks. The fields the tests rely on are the thickness
// (1), the modulus (3), Poisson's ratio (4) and, at the end, fracture energies of 1000 per area.
const char* const kGlue = "0.002, 1200.0, 1.0e8, 0.3, 5.0e6, 5.0e6, 1000.0, 1000.0";

// spot_weld.out columns: time, id, enrg_e, enrg_d, F_n, F_t, dmg, nfail, dt.
TEST(SpotWeldRun, PulledApartFailsHavingDissipatedItsEnergy) {
    DeckRun r;
    run(r, deck("weld.k"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const auto rows = result_rows(r.file("spot_weld.out"));
    // Guards the call to back() below and makes sure the run left enough samples for the peak
    // check.
    ASSERT_GT(rows.size(), 10u);
    const auto& last = rows.back();
    EXPECT_EQ(last[6], 1.0);
    EXPECT_EQ(last[7], 1.0);
    // The area under the force curve is 0.5 * 100 * 0.02 = 1.0, the energy given in the deck.
    EXPECT_NEAR(last[3], 1.0, 1e-5);
    double largest = 0.0;
    for (const auto& row : rows)
        largest = std::max(largest, std::max(row[4], row[5]));
    // The upper bound is exact because the law never exceeds the failure force. The lower one
    // allows for the peak falling between two output times.
    EXPECT_LE(largest, 100.0);
    EXPECT_GT(largest, 99.0);
    const std::string info = r.file("tervane.info");
    EXPECT_NE(info.find("[ SPOT WELD (TABLE) ]"), std::string::npos);
    EXPECT_NE(info.find("  Valid spot welds            1\n"), std::string::npos);
}

TEST(SpotWeldRun, ZeroFailureForcesNeverFail) {
    DeckRun r;
    run(r, replaced(deck("weld.k"), kWeld, "0.002, 0.002, 1.0e-4, 1.0e4, 0, 0, 1.0, 1.0"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const auto rows = result_rows(r.file("spot_weld.out"));
    ASSERT_GT(rows.size(), 10u);
    double largest = 0.0;
    // Exact comparisons hold here: a weld that never starts to soften adds nothing to its damage
    // or its dissipated energy.
    for (const auto& row : rows) {
        EXPECT_EQ(row[6], 0.0);
        EXPECT_EQ(row[3], 0.0);
        largest = std::max(largest, row[4]);
    }
    EXPECT_GT(largest, 200.0); // held well beyond the 100 N it would have failed at
    EXPECT_NE(r.file("tervane.info").find("  Fn                          1.0000E+20"),
              std::string::npos);
}

// Two welds at nodes of the lower block's top, a later command on one of the nodes taking it
// over, and one at a node with no sheet opposite.
TEST(SpotWeldRun, NodeWeldsFormListsAndKeepTheirResultFile) {
    const std::string weld = deck("weld.k");
    // Each weld line gives its ID, its node and then the property ID 8. Welds 22 and 23 both name
    // node 7, so 23 takes the node from 22. Weld 24 sits at node 1, where no sheet lies opposite.
    const std::string nodes = "*PROP_SPOT_WELD\n\"Spot\"\n8\n" + std::string(kWeld) +
                              "\n0.001\n*CONNECTOR_SPOT_WELD_NODE\n21, 5, 8, 2, 0, 0\n"
                              "*CONNECTOR_SPOT_WELD_NODE\n22, 7, 8, 2, 0, 0\n"
                              "*CONNECTOR_SPOT_WELD_NODE\n23, 7, 8, 2, 0, 0\n"
                              "*CONNECTOR_SPOT_WELD_NODE\n24, 1, 8, 2, 0, 0\n*END\n";
    DeckRun r;
    // Cutting at *TABLE removes the table-based weld together with the deck's ending, so `nodes`
    // has to bring its own *END.
    run(r, weld.substr(0, weld.find("*TABLE")) + nodes);
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    ASSERT_TRUE(has(r, "spot_weld.out"));
    const std::string out = r.file("spot_weld.out");
    EXPECT_NE(out.find("#%Spot (8)"), std::string::npos);
    const auto rows = result_rows(out);
    ASSERT_FALSE(rows.empty());
    // The row carries the property ID, not a weld ID: welds sharing a property are summed in one
    // row. Two of the four are connected, so two fail and dissipate 2 * 1.0.
    EXPECT_EQ(rows.back()[1], 8.0);
    EXPECT_EQ(rows.back()[7], 2.0);
    EXPECT_NEAR(rows.back()[3], 2.0, 1e-5);
    const std::string info = r.file("tervane.info");
    for (const auto& [id, connected] :
         {std::pair{"21", "yes"}, {"22", "no"}, {"23", "yes"}, {"24", "no"}}) {
        const std::size_t at = info.find("  SPOT WELD ID                " + std::string(id));
        ASSERT_NE(at, std::string::npos) << id;
        // Searching from `at` picks the entry that belongs to this weld and not that of an earlier
        // one.
        const std::size_t c = info.find("  Connected                   ", at);
        // The label is padded to 30 characters, so the value begins at c + 30. Trimming to the
        // length of the expected word lets "no" match without the character that follows it.
        EXPECT_EQ(info.substr(c + 30, 3).substr(0, std::string(connected).size()), connected) << id;
    }
    EXPECT_NE(info.find("[ SPOT WELD PROPERTIES ]"), std::string::npos);
    const std::string attn = r.file("tervane.attn");
    EXPECT_NE(attn.find("note = \"Unconnected spot weld\"\ncommand_id = 8\nspot_weld_id = 24"),
              std::string::npos)
        << attn;
}

// glue_line.out columns: time, id, enrg_e, enrg_d, F_x, F_y, F_z, dmg, A_fail.
TEST(GlueLineRun, PulledApartFailsHavingDissipatedTheFractureEnergy) {
    DeckRun r;
    run(r, deck("glue_line_pull.k"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const auto rows = result_rows(r.file("glue_line.out"));
    ASSERT_GT(rows.size(), 10u);
    const auto& last = rows.back();
    EXPECT_EQ(last[7], 1.0);
    // A failed point carries no force at all, so the three components must be exactly zero.
    EXPECT_EQ(last[4], 0.0);
    EXPECT_EQ(last[5], 0.0);
    EXPECT_EQ(last[6], 0.0);
    // The path is 0.03 long (x from 0.005 to 0.035) and the glue 0.005 wide, which gives 0.03 *
    // 0.005 = 1.5e-4.
    EXPECT_NEAR(last[8], 1.5e-4, 1e-9);
    // Fracture energy per area times area is 0.15; the 3 % covers the error of summing over finite
    // time steps.
    EXPECT_NEAR(last[3], 1000.0 * 1.5e-4, 0.03 * 0.15);
    const std::string info = r.file("tervane.info");
    // 0.03 / 0.0025 = 12 intervals, hence 13 points.
    EXPECT_NE(info.find("  Connected points            13\n"), std::string::npos);
    EXPECT_NE(info.find("  Total glue area             0.00015\n"), std::string::npos);
}

// A second line along the same path: a total row (id 0) follows the rows of the two.
TEST(GlueLineRun, PointsThatFindNoFaceAreLoggedAndDroppedAndTwoLinesAreTotalled) {
    // The added vertex makes the path turn up by 0.004 at its end. 0.004 / 0.0025 = 1.6 rounds to
    // 2 intervals, adding points at z = 0.00425 and 0.00625 that find no face.
    const std::string glue = replaced(deck("glue_line_pull.k"), "0.035, 0.005, 0.00225\n",
                                      "0.035, 0.005, 0.00225\n0.035, 0.005, 0.00625\n");
    // Runs to the end of the deck, so the copy includes *END and closes the deck when it is put in
    // place of the original one.
    const std::string line = glue.substr(glue.find("*CONNECTOR_GLUE_LINE"));
    DeckRun r;
    // The copy drops the title line and changes the ID from 3 to 5, which keeps the two lines
    // apart in the results.
    run(r, replaced(glue, "*END", replaced(line, "\"Bead\"\n3\n", "5\n")));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string info = r.file("tervane.info");
    EXPECT_NE(info.find("  Connected points            13\n"), std::string::npos);
    EXPECT_NE(info.find("  Unconnected points          2\n"), std::string::npos);
    const std::string attn = r.file("tervane.attn");
    EXPECT_NE(attn.find("note = \"Unconnected glue line\"\nglue_id = 3\nglue_points = ["),
              std::string::npos)
        << attn;
    // Coordinates are logged with 17 significant digits, so this match leaves no room for a
    // last-digit change in how the points are placed.
    EXPECT_NE(attn.find("0.0042500000000000003, 0.035000000000000003, 0.0050000000000000001, "
                        "0.0062500000000000003 ]"),
              std::string::npos)
        << attn;
    const std::string out = r.file("glue_line.out");
    EXPECT_NE(out.find("#%TOTAL"), std::string::npos);
    const auto rows = result_rows(out);
    ASSERT_GE(rows.size(), 3u);
    const auto& a = rows[rows.size() - 3];
    const auto& b = rows[rows.size() - 2];
    const auto& total = rows.back();
    EXPECT_EQ(a[1], 3.0);
    EXPECT_EQ(b[1], 5.0);
    EXPECT_EQ(total[1], 0.0);
    EXPECT_NEAR(total[3], a[3] + b[3], 1e-4 * total[3]); // five digits printed
    EXPECT_NEAR(total[8], a[8] + b[8], 1e-4 * total[8]);
}

// glue_surface.out columns: time, id, F, Fx, Fy, Fz, area, Wel, Wdiss, dmg.
TEST(GlueSurfaceRun, PulledApartFailsHavingDissipatedTheFractureEnergy) {
    DeckRun r;
    run(r, deck("glue_surface_pull.k"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const auto rows = result_rows(r.file("glue_surface.out"));
    ASSERT_GT(rows.size(), 10u);
    double largest = 0.0;
    for (const auto& row : rows)
        largest = std::max(largest, row[9]);
    // Damage is taken as the peak over the run, while force and energy below are read from the
    // last row.
    EXPECT_GT(largest, 0.9);
    EXPECT_EQ(rows.back()[2], 0.0);
    // 1000 per area over an area of 4.0e-4 gives 0.4, again within 3 %.
    EXPECT_NEAR(rows.back()[8], 1000.0 * 4.0e-4, 0.03 * 0.4);
    const std::string info = r.file("tervane.info");
    EXPECT_NE(info.find("  Number of connectors        27\n"), std::string::npos);
    EXPECT_NE(info.find("  Area                        0.0004\n"), std::string::npos);
}

// Glue and weld points evaluated on four threads give the one-thread numbers, through
// pre-stress, softening and failure.
TEST(BondRun, ThreadsChangeNoNumber) {
    // The spacing drops from 0.0025 to 0.0001, giving 0.03 / 0.0001 = 300 intervals and the 301
    // points checked below.
    const std::string fine =
        replaced(deck("glue_line_pull.k"), "7, 0.001, 0.0025, 0.005", "7, 0.001, 0.0001, 0.005");
    const std::string blocks = deck("bonded_blocks.k");
    DeckRun one[2], four[2];
    for (int m = 0; m < 2; ++m) {
        const std::string& model = m == 0 ? fine : blocks;
        run(one[m], model);
        run(four[m], replaced(model, "*END", "*SMP\n4\n*END"));
        ASSERT_EQ(one[m].res.exitCode, 0) << one[m].res.out << one[m].res.err;
        ASSERT_EQ(four[m].res.exitCode, 0) << four[m].res.out << four[m].res.err;
        for (const char* file :
             {"glue_line.out", "glue_surface.out", "spot_weld.out", "energy.out"}) {
            // Neither model has to write all four files; those the one-thread run did not write
            // are skipped.
            if (!has(one[m], file)) continue;
            // Without this, two empty files would pass as equal.
            EXPECT_FALSE(one[m].file(file).empty()) << file;
            // The whole text is compared, so any difference that reaches a printed digit fails the
            // test.
            EXPECT_EQ(one[m].file(file), four[m].file(file)) << file;
        }
    }
    // Enough points for several ranges, and every weld through to failure.
    EXPECT_NE(one[0].file("tervane.info").find("  Connected points            301\n"),
              std::string::npos);
    const std::string info = one[1].file("tervane.info");
    EXPECT_NE(info.find("  Number of connectors        100\n"), std::string::npos);
    EXPECT_NE(info.find("  Valid spot welds            81\n"), std::string::npos);
    const auto rows = result_rows(one[1].file("spot_weld.out"));
    ASSERT_FALSE(rows.empty());
    // The pre-stress reaches its 20 N at t0 = 20 us.
    const auto at_t0 = std::find_if(rows.begin(), rows.end(), [](const std::vector<double>& row) {
        // Output times need not hit t0 exactly, so the first row within 0.1 us of it is used.
        return std::abs(row[0] - 2.0e-5) < 1.0e-7;
    });
    ASSERT_NE(at_t0, rows.end());
    EXPECT_NEAR((*at_t0)[4], 20.0, 0.2);
    EXPECT_EQ(rows.back()[7], 81.0);
    // 0.81 over 81 welds is 0.01 each, so a single weld left unbroken would show here.
    EXPECT_NEAR(rows.back()[3], 0.81, 1e-9);
}

// Each case spoils one value in a deck that otherwise runs, so the reported command, line and
// field can be traced to that value alone.
TEST(BondInput, BadValuesStopNamingCommandLineAndField) {
    struct Case {
        const char* name;
        std::string deck;
        std::string command, line; // the line whose field is named
        // Counted from 1 within `line`, as the program reports it.
        int field;
        std::string text;
    };
    const std::string glue = deck("glue_line_pull.k");
    const std::string surface = deck("glue_surface_pull.k");
    const std::string weld = deck("weld.k");
    const std::string nodes_base = weld.substr(0, weld.find("*TABLE"));
    // A single node weld, with the property's optional title left out.
    const std::string node_weld = nodes_base + "*PROP_SPOT_WELD\n8\n" + kWeld +
                                  "\n0.001\n*CONNECTOR_SPOT_WELD_NODE\n21, 5, 8, 2, 0, 0\n*END\n";
    // The shortened replacement lines drop trailing fields, which is enough because the bad field
    // comes earlier. In "weld too brittle" the energy 0.4 gives a failure opening of 2 * 0.4 / 100
    // = 0.008, less than the 0.01 at which the peak is reached, so no softening branch exists. In
    // "property mass 0" the error belongs to *PROP_SPOT_WELD, not to the connector that refers to
    // it.
    const Case cases[] = {
        {"unknown path", replaced(glue, "6, 1, 6, 2, 7,", "6, 1, 6, 2, 9,"), "CONNECTOR_GLUE_LINE",
         "6, 1, 6, 2, 9,", 5, " Invalid path ID"},
        {"unknown part", replaced(glue, "6, 1, 6, 2, 7,", "6, 1, 6, 12, 7,"), "CONNECTOR_GLUE_LINE",
         "6, 1, 6, 12, 7,", 4, " Invalid entity ID"},
        {"path in two pieces",
         replaced(glue, "0.005, 0.005, 0.00225\n", "0.005, 0.005, 0.00225\n1.0e11, 0, 0\n"),
         "CONNECTOR_GLUE_LINE", "6, 1, 6, 2, 7,", 5,
         " Path 7 has several pieces: a glue line follows a path of one piece"},
        {"spacing too fine", replaced(glue, "7, 0.001, 0.0025, 0.005", "7, 0.001, 1.0e-12, 0.005"),
         "CONNECTOR_GLUE_LINE", "6, 1, 6, 2, 7,", 7,
         " Too many glue points: dx is too small for the length of the path"},
        {"glue line pr 0.5", replaced(glue, kGlue, "0.002, 1200.0, 1.0e8, 0.5, 5.0e6, 5.0e6"),
         "CONNECTOR_GLUE_LINE", "0.002, 1200.0, 1.0e8, 0.5", 4, " Invalid Poisson's ratio"},
        {"glue line h 0", replaced(glue, kGlue, "0, 1200.0, 1.0e8, 0.3, 5.0e6, 5.0e6"),
         "CONNECTOR_GLUE_LINE", "0, 1200.0", 1, " The glue thickness h must be above 0"},
        {"glue surface pr 0.5", replaced(surface, kGlue, "0.002, 1200.0, 1.0e8, 0.5, 5.0e6, 5.0e6"),
         "CONNECTOR_GLUE_SURFACE", "0.002, 1200.0, 1.0e8, 0.5", 4, " Invalid Poisson's ratio"},
        {"glue surface E 0", replaced(surface, kGlue, "0.002, 1200.0, 0, 0.3, 5.0e6, 5.0e6"),
         "CONNECTOR_GLUE_SURFACE", "0.002, 1200.0, 0,", 3, " The glue modulus E must be above 0"},
        {"unknown table", replaced(weld, "0, 0, 5, 0.001", "0, 0, 6, 0.001"), "CONNECTOR_SPOT_WELD",
         "0, 0, 6, 0.001", 3, " Invalid table ID"},
        {"unknown weld part", replaced(weld, "0, 0, 5, 0.001", "6, 12, 5, 0.001"),
         "CONNECTOR_SPOT_WELD", "6, 12, 5, 0.001", 2, " Invalid entity ID"},
        {"weld mass 0", replaced(weld, kWeld, "0.002, 0.002, 0, 1.0e4, 100.0"),
         "CONNECTOR_SPOT_WELD", "0.002, 0.002, 0, 1.0e4", 3, " Invalid spot weld mass"},
        {"weld stiffness 0", replaced(weld, kWeld, "0.002, 0.002, 1.0e-4, 0, 100.0"),
         "CONNECTOR_SPOT_WELD", "0.002, 0.002, 1.0e-4, 0,", 4, " Invalid spot weld stiffness"},
        {"weld too brittle", replaced(weld, kWeld, "0.002, 0.002, 1.0e-4, 1.0e4, 100, 100, 0.4, 1"),
         "CONNECTOR_SPOT_WELD", "0.002, 0.002, 1.0e-4, 1.0e4, 100, 100, 0.4", 7,
         " Ductility parameter too small"},
        {"unknown weld node", replaced(node_weld, "21, 5, 8,", "21, 55, 8,"),
         "CONNECTOR_SPOT_WELD_NODE", "21, 55, 8,", 2, " Invalid node ID"},
        {"no such property", replaced(node_weld, "21, 5, 8,", "21, 5, 9,"),
         "CONNECTOR_SPOT_WELD_NODE", "21, 5, 9,", 3, " No *PROP_SPOT_WELD has the property ID 9"},
        {"property mass 0", replaced(node_weld, kWeld, "0.002, 0.002, 0, 1.0e4, 100.0"),
         "PROP_SPOT_WELD", "0.002, 0.002, 0, 1.0e4", 3, " Invalid spot weld mass"},
    };
    for (const Case& c : cases) {
        DeckRun r;
        run(r, c.deck);
        EXPECT_EQ(r.res.exitCode, 1) << c.name << "\n" << r.res.out;
        const std::string where = "Error in command *" + c.command + " at line " +
                                  std::to_string(line_of(c.deck, c.line)) + "," +
                                  std::to_string(c.field) + " in file deck.k\n" + c.text;
        EXPECT_NE(r.res.out.find(where), std::string::npos) << c.name << "\n"
                                                            << where << "\n"
                                                            << r.res.out;
    }
    // Just below one half is a valid Poisson's ratio.
    DeckRun r;
    // At 0.4999 the term 1 - 2 pr is still 0.0002 and so above zero; at 0.5 it vanishes.
    run(r, replaced(replaced(surface, kGlue, "0.002, 1200.0, 1.0e8, 0.4999, 5.0e6, 5.0e6"),
                    "6.0e-4", "1.0e-5"));
    EXPECT_EQ(r.res.exitCode, 0) << r.res.out;
}

} // namespace
