// A user material library built by the tests, through the program: its elasticity against the
// built-in one, its damage property, and the ways loading a library can go wrong.

#include "support/deck_edit.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using tervane::testing::run_program;
using tervane::testing::slurp;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

const std::string kDecks = std::string(TERVANE_TEST_DECKS) + "/materials/";

// element.out rows: time, element, point, six stresses, ... , damage last.
using Row = std::vector<double>;

// Turns a whitespace-separated table into numbers, dropping empty lines and those starting with
// '#'. Callers index columns 3 to 8 without a check, so a data line must begin with at least nine
// numbers.
std::vector<Row> rows_of(const std::string& path) {
    std::vector<Row> rows;
    std::istringstream in(slurp(path));
    // Matches a three-digit exponent printed without its letter: "1.5-300" becomes "1.5E-300".
    // Unrepaired, the stream would read 1.5 and -300 as two values and shift every later column.
    // "1.5E-300" is left alone, since no digit stands directly before its sign.
    static const std::regex kBareExponent("([0-9])([+-][0-9]{3})");
    for (std::string text; std::getline(in, text);) {
        if (text.empty() || text[0] == '#') continue;
        std::istringstream f(std::regex_replace(text, kBareExponent, "$1E$2"));
        Row r;
        // Stops at the first field that is not a number, so back() of a row is the last number
        // before it.
        for (double v; f >> v;)
            r.push_back(v);
        rows.push_back(r);
    }
    return rows;
}

struct DeckRun {
    tervane::testing::ProgramResult result;
    std::vector<Row> element, dt;
};

// Runs the program on the deck in a directory of its own and parses both tables before returning,
// so the results outlive that directory. The exit code is not judged here; each test checks it.
DeckRun run(const std::string& deck, const std::vector<std::string>& extra) {
    TempDir dir;
    fs::create_directory(dir.path() / "out");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // deck before the program starts.
    std::ofstream(dir.path() / "deck.k") << deck;
    std::vector<std::string> args = {"-i", "deck.k", "-o", "out"};
    args.insert(args.end(), extra.begin(), extra.end());
    DeckRun r;
    r.result = run_program(TERVANE_EXE, args, dir.str());
    r.element = rows_of(dir.str() + "/out/element.out");
    r.dt = rows_of(dir.str() + "/out/dt.out");
    return r;
}

using tervane::testing::replaced;

const std::string kLibrary = TERVANE_UMAT_LIB;

// The library's user material 1 is linear elasticity with the deck's E and nu and writes G and
// K into the stiffness values: its stresses and its step are those of *MAT_ELASTIC.
TEST(UserMaterialRun, LibraryElasticityMatchesTheBuiltInModel) {
    const std::string deck = slurp(kDecks + "user_stretch.k");
    for (const std::string velocity : {"50.0", "-50.0"}) {
        SCOPED_TRACE(velocity);
        // The sign of the velocity is flipped to cover both loading directions; the first pass
        // leaves the deck as it is.
        const std::string base = replaced(deck, "V, 1, 1, 50.0", "V, 1, 1, " + velocity);
        const DeckRun elastic = run(base, {});
        const DeckRun user = run(replaced(base, "*MAT_ELASTIC", "*MAT_USER_1"),
                             {"--user-mat", kLibrary});
        ASSERT_EQ(elastic.result.exitCode, 0) << elastic.result.out;
        ASSERT_EQ(user.result.exitCode, 0) << user.result.out << user.result.err;
        ASSERT_GT(elastic.element.size(), 100u);
        ASSERT_EQ(user.element.size(), elastic.element.size());
        double largest = 0.0;
        for (const Row& r : elastic.element)
            for (int c = 3; c < 9; ++c)
                largest = std::max(largest, std::abs(r[static_cast<std::size_t>(c)]));
        // Without a substantial stress the comparison below could pass on two nearly unloaded
        // runs.
        ASSERT_GT(largest, 1.0e9);
        for (std::size_t k = 0; k < elastic.element.size(); ++k)
            for (std::size_t c = 3; c < 9; ++c) {
                const double a = elastic.element[k][c], b = user.element[k][c];
                // Relative tolerance with a floor for components near zero: with a largest stress
                // of 2e9 the reference counts as at least 2000, so differences up to 0.2 pass.
                EXPECT_LE(std::abs(a - b), 1e-4 * std::max(std::abs(a), 1e-6 * largest))
                    << "row " << k << " column " << c;
            }
        ASSERT_FALSE(elastic.dt.empty());
        ASSERT_FALSE(user.dt.empty());
        ASSERT_EQ(user.dt[0].size(), elastic.dt[0].size());
        // Just the first row is compared, without its column 0. There is no floor here, so a zero
        // in the elastic run must be matched exactly.
        for (std::size_t c = 1; c < elastic.dt[0].size(); ++c)
            EXPECT_NEAR(user.dt[0][c], elastic.dt[0][c], 1e-4 * std::abs(elastic.dt[0][c]))
                << c;
    }
}

// User material 4 (failure type 1) with Cockcroft-Latham damage: the stresses grow with the
// stretch until the damage column reaches 1, and are 0 from then on.
TEST(UserMaterialRun, StressesDropToZeroOnceTheDamageReachesOne) {
    const DeckRun r = run(slurp(kDecks + "user_damage.k"), {"--user-mat", kLibrary});
    ASSERT_EQ(r.result.exitCode, 0) << r.result.out << r.result.err;
    ASSERT_GT(r.element.size(), 50u);
    // Both flags span all rows, whatever their element or point: after one row reaches damage 1,
    // every later row must too.
    bool failed = false, loaded = false;
    for (const Row& row : r.element) {
        const double damage = row.back();
        double largest = 0.0;
        for (std::size_t c = 3; c < 9; ++c)
            largest = std::max(largest, std::abs(row[c]));
        if (damage >= 1.0) {
            failed = true;
            // Exact zero is expected because failure type 1 overwrites the stresses instead of
            // scaling them down.
            EXPECT_EQ(largest, 0.0) << row[0];
        } else {
            EXPECT_FALSE(failed) << "damage fell back below 1 at " << row[0];
            // Counts stress only before failure, proving that the later zeros follow real loading.
            loaded = loaded || largest > 1.0e9;
        }
    }
    EXPECT_TRUE(loaded);
    // If no row failed, the zero-stress check above would never have run.
    EXPECT_TRUE(failed);
}

// Loading failures end the run with exit 1 and their messages.
TEST(UserMaterialRun, LoadingFailuresStopTheRun) {
    const std::string deck = slurp(kDecks + "user_stretch.k");
    const std::string missing_path = "/nonexistent/folder/libnothing.so";
    const std::string long_path = "/" + std::string(300, 'a');
    // The slash and 300 letters make the 301 that the expected message quotes.
    ASSERT_EQ(long_path.size(), 301u);
    // The missing-library text ends at "Error: ", leaving the system loader's own wording, which
    // varies, out of the match.
    const struct {
        std::string what, material, library, out, err;
    } cases[] = {
        {"a part of user material 2, which lacks its device initialisation", "*MAT_USER_2",
         kLibrary, " Error: user material 2 definitions were not", ""},
        {"a library that does not exist", "*MAT_USER_1", missing_path,
         " Error loading " + missing_path + "\n Error: ", ""},
        {"a path of 301 characters", "*MAT_USER_1", long_path,
         " Error: the user material library path (--user-mat) has 301 characters", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const DeckRun r =
            run(replaced(deck, "*MAT_ELASTIC", c.material), {"--user-mat", c.library});
        EXPECT_EQ(r.result.exitCode, 1);
        EXPECT_NE(r.result.out.find(c.out), std::string::npos) << r.result.out;
        // The run must stop before any data row reaches element.out.
        EXPECT_TRUE(r.element.empty());
    }
}

} // namespace
