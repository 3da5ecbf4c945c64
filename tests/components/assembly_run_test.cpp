// Whole runs of the bolt components and the component distribution generation.
#include "support/deck_edit.hpp"
#include "support/deck_run.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using tervane::testing::DeckRun;
using tervane::testing::run_deck_text;
using tervane::testing::run_program;
using tervane::testing::slurp;
namespace fs = std::filesystem;

namespace {

// The tests below read a deck from this directory, at times with one piece of text replaced, run
// the program on it, and judge the run by its exit code, its console output and the files it
// writes. The trailing slash lets a test append a bare file name.
const std::string kDecks = std::string(TERVANE_TEST_DECKS) + "/components/";

// The value of the first echo line with this label after position from.
std::string echo_value(const std::string& info, const std::string& label, std::size_t from = 0) {
    // Labels carry their two leading blanks, because the value's column is counted from where the
    // match starts.
    const std::size_t at = info.find(label, from);
    if (at == std::string::npos) return {};
    const std::size_t end = info.find('\n', at);
    // An echo line gives its first 30 characters to label and padding, so the value starts at
    // offset 30 even if the caller passes the label without its padding. On a last line without a
    // newline, end is npos and substr stops at the end of the text.
    std::string v = info.substr(at + 30, end - at - 30);
    return v;
}

// Masses of the parts in the order of "[ PART DATA ]".
std::vector<double> part_masses(const std::string& info) {
    std::vector<double> m;
    std::size_t at = info.find("[ PART DATA ]");
    // Starting at the heading skips mass lines echoed before it. Without the heading, at is npos,
    // the next find fails at once and the result is empty.
    while ((at = info.find("  Mass                        ", at)) != std::string::npos) {
        m.push_back(std::stod(echo_value(info, "  Mass                        ", at)));
        // Stepping one character past the match keeps the next search from finding the same line
        // again.
        ++at;
    }
    return m;
}

} // namespace

TEST(AssemblyRun, BoltAssemblyBuildsFourPartsOfTheTemplateVolumes) {
    DeckRun r;
    run_deck_text(r, slurp(kDecks + "bolt.k"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string info = r.file("tervane.info");
    EXPECT_NE(info.find("  Component type              bolt\n"), std::string::npos) << info;
    EXPECT_NE(info.find("  Washer thickness            0.002\n"), std::string::npos) << info;
    const std::string err = r.file("tervane.err");
    EXPECT_EQ(err.find("#E#"), std::string::npos) << err;
    EXPECT_EQ(err.find("#W#"), std::string::npos) << err;
    EXPECT_EQ(r.res.out.find("eroded at set-up"), std::string::npos) << r.res.out;
    // Elements per part 87, 15, 12, 12: 126 hexahedra on 317 nodes.
    std::vector<std::string> counts;
    for (std::size_t at = 0;
         (at = info.find("  Number of elements          ", at)) != std::string::npos; ++at)
        counts.push_back(echo_value(info, "  Number of elements          ", at));
    EXPECT_EQ(counts, (std::vector<std::string>{"87", "15", "12", "12"}));
    // The blanks around the number make it match as a whole, so 1317 or 3170 would not pass.
    EXPECT_NE(r.file("tervane.launcher").find(" nodes  = 317 "), std::string::npos);
    // Density 1000: the bolt's volume is its mass / 1000.
    const std::vector<double> mass = part_masses(info);
    // The washer area below uses 3 r^2, the area of a regular 12-sided polygon, and not pi r^2: 3
    // * (127.24 - 40.07) = 261.5 mm^2, times 2 mm gives 5.23e-7 m^3. A round ring would give
    // 5.48e-7, far outside the tolerance of 1e-9.
    ASSERT_EQ(mass.size(), 4u) << info;
    EXPECT_NEAR(mass[0] / 1000.0, 4.698e-6, 0.01 * 4.698e-6);
    // Washers 2 mm thick between radii 6.33 and 11.28 (in 1 mm of the template).
    EXPECT_NEAR(mass[2] / 1000.0, 3.0 * (11.28 * 11.28 - 6.33 * 6.33) * 2.0e-9, 1e-9);
}

TEST(AssemblyRun, BoltTableRowsPlaceOneAssemblyEach) {
    DeckRun r;
    run_deck_text(r, slurp(kDecks + "bolt_table.k"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string info = r.file("tervane.info");
    const std::vector<double> mass = part_masses(info);
    ASSERT_EQ(mass.size(), 2u) << info;
    // Three bolts and three nuts; the tilted row is as large as the others.
    const double bolt = (0.5 * std::sqrt(3.0) * 324.0 * 6.253 + 108.0 * 30.0) * 1e-9 * 1000.0;
    // One bolt is a hexagon 18 across flats and 6.253 high plus a 12-sided shank of radius 6 (3 *
    // 36 = 108) and length 30: 1754.5 + 3240 = 4994.5 mm^3, or 4.9945e-3 in mass. The tilted row
    // has direction (1, 1, 0), of length 1.41, so this sum also shows that the direction's length
    // does not scale the bolt.
    EXPECT_NEAR(mass[0], 3.0 * bolt, 1e-5 * bolt); // the echo keeps 6 digits
}

// Each refused bolt ends the run with its message naming line and field.
TEST(AssemblyRun, RefusedBoltsStopNamingLineAndField) {
    const std::string deck = slurp(kDecks + "bolt.k");
    const struct {
        std::string from, to, record;
    } cases[] = {
        {"0.012, 0.027253, 0.010, 0.002", "0.012, 0.027253, 0.010, 0",
         "#Washer thickness must be defined#"},
        {"0.012, 0.027253, 0.010, 0.002", "0.012, 0.027253, 0.010, -0.002",
         "#Zero volume of component#"},
        {"0.012, 0.027253, 0.010, 0.002", "0, 0.027253, 0.010, 0.002",
         "#Zero volume of component#"},
        {"1, 1, 2, 3, 4", "1, 1, 2, 3, 9", "#Invalid part ID (9)#"},
        {"1, 1, 2, 3, 4", "1, 1, 2, 3, 4, 0, 77", "#Invalid table ID#"},
    };
    // A thickness of 0 counts as not given, while a negative one gets past that check and is
    // refused for its volume.
    for (const auto& c : cases) {
        DeckRun r;
        run_deck_text(r, tervane::testing::replaced(deck, c.from, c.to));
        EXPECT_EQ(r.res.exitCode, 1) << c.to << r.res.out;
        const std::string err = r.file("tervane.err");
        EXPECT_NE(err.find("#E#COMPONENT_BOLT#deck.k#"), std::string::npos) << err;
        EXPECT_NE(err.find(c.record), std::string::npos) << c.record << "\n" << err;
    }
    // A row without a direction names the table and the row.
    DeckRun r;
    run_deck_text(r,
                  tervane::testing::replaced(slurp(kDecks + "bolt_table.k"),
                                             "3, 0, 0, 0.05, 1, 1, 0", "3, 0, 0, 0.05, 0, 0, 0"));
    EXPECT_EQ(r.res.exitCode, 1);
    // This refusal is looked for on the console, not in tervane.err as for the cases above.
    EXPECT_NE(r.res.out.find("row 3 of table 5"), std::string::npos) << r.res.out;
}

TEST(AssemblyRun, SphereDistributionWritesAnIncludableListTwiceTheSame) {
    std::string lists[2];
    for (std::string& list : lists) {
        DeckRun r;
        run_deck_text(r, slurp(kDecks + "distribution_spheres.k"));
        ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
        EXPECT_NE(r.res.out.find(" GENERATE COMPONENTS:\n \n Iteration  Components  Max error\n"),
                  std::string::npos)
            << r.res.out;
        const std::string info = r.file("tervane.info");
        EXPECT_NE(info.find("[ COMPONENT DISTRIBUTION GENERATION ]"), std::string::npos);
        EXPECT_NE(info.find("  Component type              sphere\n"), std::string::npos);
        list = r.file("glist_1.k");
        // Finding the text at position 0 with rfind tests that the list starts with it.
        ASSERT_EQ(list.rfind("*PARAMETER\n%N   = 2\n%pid = 1\n%R   = 0.50000E-02\n", 0), 0u)
            << list;
        ASSERT_GE(list.size(), 5u);
        EXPECT_EQ(list.substr(list.size() - 5), "*END\n");
        EXPECT_FALSE(fs::exists(r.dir.path() / "out" / "glist_1.k.tmp"));

        // N = 6 f V / (pi d^3) = 573 asked; every centre inside the box.
        const std::string k = echo_value(info, "  Number of components");
        ASSERT_FALSE(k.empty()) << info;
        // R = 0.005 gives d = 0.01, so 573 spheres correspond to f V of about 3.0e-4. The
        // generator may place fewer than asked, but never more.
        const int placed = std::stoi(k);
        EXPECT_GT(placed, 500);
        EXPECT_LE(placed, 573);
        std::istringstream in(list);
        std::string line;
        int spheres = 0;
        while (std::getline(in, line)) {
            if (line != "*COMPONENT_SPHERE") continue;
            ++spheres;
            // The first line after the keyword is skipped; the second holds the centre.
            std::getline(in, line);
            std::getline(in, line);
            // The length check comes before the cuts below: coordinates fill columns 0-11, 13-24
            // and 26-37, with one separator after each.
            ASSERT_EQ(line.size(), 44u) << line;
            for (int a = 0; a < 3; ++a) {
                const double x = std::stod(line.substr(static_cast<std::size_t>(13 * a), 12));
                EXPECT_GE(x, 0.0);
                EXPECT_LE(x, 0.1);
            }
        }
        EXPECT_EQ(spheres, placed);

        // The list builds a model of its own.
        const std::string spheres_deck =
            "*UNIT_SYSTEM\nSI\n*TIME\n1.0e-8\n*INCLUDE\nout/glist_1.k\n"
            "*MAT_ELASTIC\n1, 2500, 7.0e10, 0.2\n*PART\n1, 1\n*END\n";
        // The temporary stream closes at the end of this statement, so the deck is completely on
        // disk before the program reads it.
        std::ofstream(r.dir.path() / "use.k") << spheres_deck;
        fs::create_directory(r.dir.path() / "out2");
        const auto use = run_program(TERVANE_EXE, {"-i", "use.k", "-o", "out2"}, r.dir.str());
        EXPECT_EQ(use.exitCode, 0) << use.out << use.err;
    }
    // Equality of the whole text means the placement must not vary from run to run.
    EXPECT_EQ(lists[0], lists[1]);
}

TEST(AssemblyRun, RefusedDistributionsStopWithTheirMessages) {
    const std::string deck = slurp(kDecks + "distribution_spheres.k");
    const struct {
        std::string from, to, record;
    } cases[] = {
        {"1, 1, 0.01", "7, 1, 0.01", "#Invalid geometry ID#"},
        {"1, 1, 0.01", "1, 1, 0", "#Value must be larger than 0#"},
        {"1, 1, 0.01", "1, 5, 0.01", "#Invalid geometry type#"},
    };
    for (const auto& c : cases) {
        DeckRun r;
        run_deck_text(r, tervane::testing::replaced(deck, c.from, c.to));
        EXPECT_EQ(r.res.exitCode, 1) << c.to << r.res.out;
        const std::string err = r.file("tervane.err");
        EXPECT_NE(err.find("#E#GENERATE_COMPONENT_DISTRIBUTION#deck.k#"), std::string::npos) << err;
        EXPECT_NE(err.find(c.record), std::string::npos) << c.record << "\n" << err;
        // A refused run must not leave a list that another deck could include.
        EXPECT_FALSE(fs::exists(r.dir.path() / "out" / "glist_1.k"));
    }
}
