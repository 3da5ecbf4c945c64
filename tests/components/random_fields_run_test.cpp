// Random and function-defined initial damage through the program: the first element.out block
// of a 1000-element copper cube (8000 points of 1.25e-7 m^3) against the flaw law, the
// smoothing and the seed, and the decks that stop at set-up.

#include "support/deck_edit.hpp"
#include "support/result_rows.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

using tervane::testing::run_program;
using tervane::testing::slurp;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

const std::string kDecks = std::string(TERVANE_TEST_DECKS) + "/components/";
constexpr const char* kDamageLine = "P, 1, 2.3654e7, 4.0, 0.694";

using tervane::testing::replaced;

struct DeckRun {
    tervane::testing::ProgramResult result;
    std::string element_out, info;
    // Damage of the first block by (element, point).
    std::map<std::pair<int, int>, double> damage;
};

DeckRun run(const std::string& deck) {
    TempDir dir;
    fs::create_directory(dir.path() / "out");
    std::ofstream(dir.path() / "deck.k") << deck;
    DeckRun r;
    r.result = run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "out"}, dir.str());
    r.element_out = slurp(dir.str() + "/out/element.out");
    r.info = slurp(dir.str() + "/out/tervane.info");
    const auto rows = result_rows(r.element_out);
    for (const auto& row : rows) {
        if (row.size() < 18 || row[0] != rows.front()[0]) continue;
        r.damage[{static_cast<int>(row[1]), static_cast<int>(row[2])}] = row[17];
    }
    return r;
}

double zero_share(const DeckRun& r) {
    const auto zeros = std::count_if(r.damage.begin(), r.damage.end(),
                                     [](const auto& d) { return d.second == 0.0; });
    return static_cast<double>(zeros) / static_cast<double>(r.damage.size());
}

double mean(const DeckRun& r) {
    double sum = 0.0;
    for (const auto& d : r.damage)
        sum += d.second;
    return sum / static_cast<double>(r.damage.size());
}

} // namespace

// The share of undamaged points is exp(-(AV/B)(1 - exp(-B D_max))): 0.5 for the points of the
// deck, 0.128 in the B = 0 limit exp(-A V D_max), 0.0036 for whole elements (V eight times
// larger). No draw exceeds D_max, none is NaN, and A = 0 does nothing, not even echo.
TEST(DamageRandomRun, FieldFollowsTheFlawLaw) {
    const struct Case {
        const char* name;
        const char* line;
        double zero, zero_tol, mean, mean_tol; // mean < 0: not checked
        bool whole_elements;
        bool echoed;
    } cases[] = {
        {"points", kDamageLine, 0.500, 0.017, 0.1183, 0.006, false, true},
        {"element level", "P, 1, 2.3654e7, 4.0, 0.694\n1", 0.004, 0.006, -1, 0, true, true},
        {"B = 0", "P, 1, 2.3654e7, 0.0, 0.694", 0.128, 0.015, -1, 0, false, true},
        {"A = 0", "P, 1, 0.0, 4.0, 0.694", 1.0, 0.0, 0.0, 0.0, false, false},
        // A geometry holding the half x <= 0.05: the other half keeps no damage.
        {"geometry", "9, 1, 2.3654e7, 4.0, 0.694\n*GEOMETRY_BOX\n1\n-1, -1, -1, 0.0501, 1, 1", 0.75,
         0.012, 0.1183 / 2, 0.004, false, true},
        // A flaw density A exp(-B dmg) as a function gives the law above by integration.
        {"function", "P, 1, [fcn(8)], 0.0, 0.694", 0.500, 0.017, 0.1183, 0.006, false, true},
    };
    const std::string deck = replaced(slurp(kDecks + "damage_random.k"), "*INITIAL_DAMAGE_RANDOM",
                                      "*FUNCTION\n8\n2.3654e7*exp(-4*dmg)\n*INITIAL_DAMAGE_RANDOM");
    for (const Case& c : cases) {
        const DeckRun r = run(replaced(deck, kDamageLine, c.line));
        ASSERT_EQ(r.result.exitCode, 0) << c.name << r.result.out << r.result.err;
        ASSERT_EQ(r.damage.size(), 8000u) << c.name;
        EXPECT_NEAR(zero_share(r), c.zero, c.zero_tol) << c.name;
        if (c.mean >= 0) {
            EXPECT_NEAR(mean(r), c.mean, c.mean_tol) << c.name;
        }
        for (const auto& [point, d] : r.damage) {
            ASSERT_TRUE(d >= 0.0 && d <= 0.694) << c.name << " element " << point.first << ": " << d;
            if (c.whole_elements) {
                EXPECT_EQ(d, r.damage.at({point.first, 1})) << c.name << " " << point.first;
            }
        }
        EXPECT_EQ(r.info.find("[ INITIAL DAMAGE RANDOM ]") != std::string::npos, c.echoed) << c.name;
    }
}

TEST(DamageRandomRun, EchoShowsTheCommand) {
    const DeckRun r = run(slurp(kDecks + "damage_random.k"));
    ASSERT_EQ(r.result.exitCode, 0) << r.result.out << r.result.err;
    std::size_t at = r.info.find("[ INITIAL DAMAGE RANDOM ]\n\n");
    ASSERT_NE(at, std::string::npos) << r.info;
    for (const char* line :
         {"  COMMAND ID                  1\n", "  Entity type                 Part\n",
          "  Entity ID                   1\n", "  A                           2.3654E+07\n",
          "  B                           4.0\n", "  D_max                       0.694\n",
          "  R                           0.0\n", "  cid                         0\n",
          "  did                         0\n", "  Element level               no\n\n"}) {
        const std::size_t next = r.info.find(line, at);
        ASSERT_NE(next, std::string::npos) << line << r.info.substr(at, 600);
        at = next;
    }
}

// The seed alone decides the field; the smoothing (R = 0.015, more than a cell) only raises
// damage, so nearly every point ends up with a damaged neighbour's value.
TEST(DamageRandomRun, SeedDecidesAndSmoothingOnlyRaises) {
    const std::string deck = slurp(kDecks + "damage_random.k");
    const DeckRun first = run(deck);
    const DeckRun again = run(deck);
    const DeckRun other = run(replaced(deck, "seed = 123", "seed = 124"));
    const DeckRun smooth = run(replaced(deck, kDamageLine, std::string(kDamageLine) + ", 0.015"));
    for (const DeckRun* r : {&first, &again, &other, &smooth})
        ASSERT_EQ(r->result.exitCode, 0) << r->result.out << r->result.err;
    EXPECT_EQ(first.element_out, again.element_out);
    EXPECT_NE(first.element_out, other.element_out);
    ASSERT_EQ(smooth.damage.size(), first.damage.size());
    int raised = 0;
    for (const auto& [point, d] : first.damage) {
        EXPECT_GE(smooth.damage.at(point), d) << point.first << " " << point.second;
        raised += smooth.damage.at(point) > d;
    }
    EXPECT_LT(zero_share(smooth), 0.1);
    EXPECT_GT(raised, 4000);
}

// One element: all centres coincide, so the grid is a single cell; within R every point takes
// the element's largest draw.
TEST(DamageRandomRun, SingleElementSmoothsToItsLargestDraw) {
    std::string deck = replaced(slurp(kDecks + "damage_random.k"), "1, 1, 10, 10, 10", "1, 1, 1, 1, 1");
    deck = replaced(deck, "0, 0, 0, 0.1, 0.1, 0.1", "0, 0, 0, 0.01, 0.01, 0.01");
    deck = deck.substr(0, deck.find("*SET_ELEMENT")) + "*OUTPUT_ELEMENT\n4, 1\n*END\n";
    const DeckRun plain = run(deck);
    const DeckRun smooth = run(replaced(deck, kDamageLine, std::string(kDamageLine) + ", 0.015"));
    ASSERT_EQ(plain.result.exitCode, 0) << plain.result.out << plain.result.err;
    ASSERT_EQ(smooth.result.exitCode, 0) << smooth.result.out << smooth.result.err;
    ASSERT_EQ(smooth.damage.size(), 8u);
    double largest = 0.0;
    for (const auto& d : plain.damage)
        largest = std::max(largest, d.second);
    for (const auto& d : smooth.damage)
        EXPECT_EQ(d.second, largest) << d.first.second;
}

// Damage 0.5 x / 0.1 at each point: the eight points of a hexahedron sit at the centre
// +- h / (2 sqrt 3) along x (h = 0.01), so x mod h takes two values; the column has five
// digits.
TEST(DamageFunctionRun, DamageFromThePointPosition) {
    const DeckRun r = run(slurp(kDecks + "damage_function.k"));
    ASSERT_EQ(r.result.exitCode, 0) << r.result.out << r.result.err;
    ASSERT_EQ(r.damage.size(), 8000u);
    const double h = 0.01, offset = h / (2.0 * std::sqrt(3.0));
    std::set<int> cells;
    for (const auto& [point, d] : r.damage) {
        const double x = d * 0.1 / 0.5;
        const double cell = std::floor(x / h);
        const double local = x - cell * h;
        EXPECT_NEAR(std::min(std::abs(local - (h / 2 - offset)), std::abs(local - (h / 2 + offset))),
                    0.0, 5e-5 * x + 1e-9)
            << point.first << " " << point.second << ": " << d;
        cells.insert(static_cast<int>(cell));
    }
    EXPECT_EQ(cells.size(), 10u);
    EXPECT_NE(r.info.find("[ INITIAL DAMAGE FUNCTION ]\n\n  COMMAND ID                  1\n"),
              std::string::npos);
    EXPECT_NE(r.info.find("  fid                         7\n\n"), std::string::npos);
}

// A function that does not exist, or none at all, stops the run at field 3 (the function).
TEST(DamageFunctionRun, MissingFunctionStopsAtItsField) {
    const std::string deck = slurp(kDecks + "damage_function.k");
    const struct {
        const char* line;
        const char* value;
    } cases[] = {{"P, 1, 99, 0", "(99)"}, {"P, 1, 0, 0", "(0)"}};
    for (const auto& c : cases) {
        const DeckRun r = run(replaced(deck, "P, 1, 7, 0", c.line));
        EXPECT_EQ(r.result.exitCode, 1) << c.line << r.result.out;
        const std::string text = r.result.out + r.result.err;
        EXPECT_NE(text.find(",3 in file"), std::string::npos) << c.line << text;
        EXPECT_NE(text.find(std::string("Invalid curve/function ID ") + c.value), std::string::npos)
            << c.line << text;
    }
}

namespace {

// Columns of the first element.out block: stresses 3..8, strains 9..14, plastic strain 16.
std::vector<std::vector<double>> first_block(const std::string& text) {
    const auto rows = result_rows(text);
    std::vector<std::vector<double>> out;
    for (const auto& row : rows)
        if (row.size() >= 18 && row[0] == rows.front()[0]) out.push_back(row);
    return out;
}

// Index of the value in the list that lies within tol of v, or -1.
int nearest_of(double v, const std::vector<double>& list, double tol) {
    for (std::size_t k = 0; k < list.size(); ++k)
        if (std::abs(v - list[k]) <= tol) return static_cast<int>(k);
    return -1;
}

} // namespace

// Eight hexahedra of 0.01 m: each point coordinate is one of 0.005 +- a and 0.015 +- a
// (a = 0.005 / sqrt 3), so the plastic strain 0.1 + 10 x and the strain 1e-3 y take those four
// positions, each at a quarter of the points; the stress command adds its xy stress to zero.
// The strain column holds the deviator, so zz - xx is the strain given.
TEST(FunctionStatesRun, PointsTakeTheirFunctionValues) {
    const DeckRun r = run(slurp(kDecks + "function_states.k"));
    ASSERT_EQ(r.result.exitCode, 0) << r.result.out << r.result.err;
    const auto rows = first_block(r.element_out);
    ASSERT_EQ(rows.size(), 16u); // elements 1 and 8
    const double a = 0.005 / std::sqrt(3.0);
    const std::vector<double> at = {0.005 - a, 0.005 + a, 0.015 - a, 0.015 + a};
    std::map<std::pair<int, int>, int> seen; // (element, coordinate index) -> points
    for (const auto& row : rows) {
        const int element = static_cast<int>(row[1]);
        std::vector<double> plastic, strain;
        for (const double c : at) {
            plastic.push_back(0.1 + 10.0 * c);
            strain.push_back(1.0e-3 * c);
        }
        const int ix = nearest_of(row[16], plastic, 5e-5 * row[16]);
        const int iy = nearest_of(row[11] - row[9], strain, 1e-4 * (row[11] - row[9]));
        EXPECT_GE(ix, 0) << element << " " << row[2] << ": " << row[16];
        EXPECT_GE(iy, 0) << element << " " << row[2] << ": " << row[11] - row[9];
        ++seen[{element, ix}];
        ++seen[{element + 100, iy}];
        EXPECT_EQ(row[6], -2.0e7) << element << " " << row[2];
    }
    // Element 1 lies at the origin corner, element 8 at the far one.
    EXPECT_EQ(seen[std::make_pair(1, 0)], 4);
    EXPECT_EQ(seen[std::make_pair(1, 1)], 4);
    EXPECT_EQ(seen[std::make_pair(8, 2)], 4);
    EXPECT_EQ(seen[std::make_pair(108, 3)], 4);

    std::size_t pos = 0;
    for (const char* line :
         {"[ INITIAL PLASTIC STRAIN FUNCTION ]\n\n", "  COMMAND ID                  1\n",
          "  TITLE                       Plastic strain along x\n", "  Function ID                 3\n",
          "  multi                       0\n\n", "[ INITIAL STATE VARIABLE FUNCTION ]\n\n",
          "  Variable ID                 5\n", "[ INITIAL STRAIN FUNCTION ]\n\n",
          "  Function Strain ZZ          4\n", "[ INITIAL DENSITY VARIATIONS ]\n\n",
          "  Command ID                  4\n", "  Number of elements          0\n",
          "  Min density                 1.0000E+20\n", "  Max density                 0.0\n\n"}) {
        const std::size_t next = r.info.find(line, pos);
        ASSERT_NE(next, std::string::npos) << line;
        pos = next;
    }
}

// An unknown function stops the run at its field, the data lines counted after the title.
TEST(FunctionStatesRun, UnknownFunctionsStopAtTheirField) {
    const std::string deck = slurp(kDecks + "function_states.k");
    const struct {
        const char* from;
        const char* to;
        const char* place;
        const char* text;
    } cases[] = {
        {"1, 6, 1, 3, 0", "1, 6, 1, 99, 0", ",4 in file", "Invalid function ID (99)"},
        {"6, 1, 0, 0, 4, 0, 0, 0", "6, 1, 0, 0, 4, 0, 98, 0", ",8 in file",
         "Invalid function ID (98)"},
        {"6, 1, 5, 1", "6, 1, 5, 97", ",5 in file", "Invalid function ID (97)"},
        {"4, 6, 1, 2", "4, 6, 1, 96", ",4 in file", "Invalid function ID (96)"},
        {"P, 1, 0, 0, 0, 2, 0, 0", "P, 1, 0, 0, 0, 95, 0, 0", "", "Invalid curve/function ID"},
    };
    for (const auto& c : cases) {
        const DeckRun r = run(replaced(deck, c.from, c.to));
        EXPECT_EQ(r.result.exitCode, 1) << c.to << r.result.out;
        const std::string text = r.result.out + r.result.err;
        EXPECT_NE(text.find(c.place), std::string::npos) << c.to << text;
        EXPECT_NE(text.find(c.text), std::string::npos) << c.to << text;
    }
}

namespace {

// The cube deck with its damage command replaced by another command.
std::string cube_with(const std::string& command) {
    return replaced(slurp(kDecks + "damage_random.k"),
                    std::string("*INITIAL_DAMAGE_RANDOM\n") + kDamageLine + "\n", command);
}

} // namespace

// Surface damage on the cube: a point draws once per surface face it touches, with a face
// share S of a quarter of 1e-4 m^2, and stays undamaged with probability exp(-S / a^m) = 1/2
// per draw. The 20^3 points have 1944 next to one face, 216 next to two and 8 next to three:
// 972 + 162 + 7 damaged on average; the 5832 inner points never. Smoothing fills the whole
// surface layer and never lowers a value.
TEST(SurfaceDamageRun, SurfacePointsOnlyAndSmoothingRaises) {
    const std::string line = "*INITIAL_DAMAGE_SURFACE_RANDOM\nP, 1, 6.0056e-3, 2.0, 0.9";
    const DeckRun plain = run(cube_with(line + "\n"));
    const DeckRun again = run(cube_with(line + "\n"));
    const DeckRun smooth = run(cube_with(line + ", 0.015\n"));
    for (const DeckRun* r : {&plain, &smooth})
        ASSERT_EQ(r->result.exitCode, 0) << r->result.out << r->result.err;
    ASSERT_EQ(plain.damage.size(), 8000u);
    EXPECT_EQ(plain.element_out, again.element_out);
    EXPECT_NEAR(1.0 - zero_share(plain), 1141.0 / 8000.0, 0.012);
    EXPECT_NEAR(1.0 - zero_share(smooth), 2168.0 / 8000.0, 1e-9);
    for (const auto& [point, d] : plain.damage) {
        EXPECT_LE(d, 0.9);
        EXPECT_GE(smooth.damage.at(point), d) << point.first << " " << point.second;
    }
}

// Commands whose values element.out does not show: they run, echo where they have an echo,
// and stop with the message of a bad selection or material.
TEST(RandomFieldsRun, CommandsRunOrStopWithTheirMessages) {
    const struct {
        const char* command;
        int exit_code;
        const char* text; // in the console text, or in the echo when the run ends well
    } cases[] = {
        {"*INITIAL_YIELD_STRESS_RANDOM\n6, 1, 1e8, 2, 0, 0, 0.015\n", 0, "[ PART DATA ]"},
        {"*INITIAL_YIELD_STRESS_RANDOM\n6, 9, 1e8, 2, 0, 0, 0.015\n", 1, "Invalid part ID (9)"},
        {"*INITIAL_YIELD_STRESS_RANDOM\n7, 9, 1e8, 2, 0, 0, 0.015\n", 1, "Invalid part set ID"},
        {"*INITIAL_YIELD_STRESS_RANDOM\n2, 1, 1e8, 2, 0, 0, 0.015\n", 1, "Invalid entity type"},
        {"*INITIAL_DAMAGE_SURFACE_RANDOM\n6, 9, 1.0, 2.0, 0.9\n", 1, "Invalid part ID (9)"},
        {"*INITIAL_DAMAGE_SURFACE_RANDOM\n4, 1, 1.0, 2.0, 0.9\n", 1, "Invalid entity type"},
        {"*INITIAL_DAMAGE_SURFACE_RANDOM\n6, 1, 1.0, 2.0, 0.9, 0, 77\n", 1,
         "Invalid curve/function ID (77)"},
        {"*INITIAL_DAMAGE_RANDOM\n6, 1, 1.0, 2.0, 0.9, 0, 77\n", 1, "Invalid curve/function ID (77)"},
        {"*INITIAL_DAMAGE_RANDOM\n7, 9, 1.0, 2.0, 0.9\n", 1, "Invalid part set ID (9)"},
        // The flaws belong to glass; a copper face stops the run.
        {"*INITIAL_FLAW_SURFACE_RANDOM\n1\n6, 1, 1e6, 1.0, 1e-4, 0.5\n", 1, "Invalid material type"},
        {"*RANDOM_FLOW_STRESS_VARIATION\n\"Scatter\"\n5\n6, 1, 0.1, 1.25e-7, 0.05\n", 0,
         "[ RANDOM FLOW STRESS VARIATION ]\n\n  COMMAND ID                  5\n"
         "  TITLE                       Scatter\n  Entity type                 Part\n"
         "  Entity ID                   1\n  alpha                       0.1\n"
         "  V_ref                       1.2500E-07\n  cap                         0.05\n\n"},
    };
    for (const auto& c : cases) {
        const DeckRun r = run(cube_with(c.command));
        EXPECT_EQ(r.result.exitCode, c.exit_code) << c.command << r.result.out;
        const std::string& where = c.exit_code == 0 ? r.info : r.result.out;
        EXPECT_NE(where.find(c.text), std::string::npos) << c.command << where;
    }
}

// A second stress command over the shear of the first (-2e7): it adds (mode 1), keeps the
// larger magnitude (mode 2) or replaces it; the elastic material's strain follows as tau / G.
TEST(FunctionStatesRun, StressModesAndTheElasticStrain) {
    const double G = 2.1e11 / 2.6;
    const struct {
        const char* mode;
        double xy;
    } cases[] = {{"1", -1.0e7}, {"2", -2.0e7}, {"0", 1.0e7}, {"3", 1.0e7}};
    const std::string deck = slurp(kDecks + "stress_function.k");
    const std::string second = "P, 1, 0, 0, 0, 2, 0, 0\n0\n";
    for (const auto& c : cases) {
        const DeckRun r =
            run(replaced(deck, second, "P, 1, 0, 0, 0, 2, 0, 0\n" + std::string(c.mode) + "\n"));
        ASSERT_EQ(r.result.exitCode, 0) << c.mode << r.result.out << r.result.err;
        const auto rows = first_block(r.element_out);
        ASSERT_EQ(rows.size(), 8u) << c.mode;
        for (const auto& row : rows) {
            EXPECT_EQ(row[6], c.xy) << "mode " << c.mode;
            EXPECT_NEAR(row[12], c.xy / G, 1e-4 * std::abs(c.xy / G)) << "mode " << c.mode;
        }
    }
}

// The fracture benchmark's damage command is no longer what stops it.
TEST(DamageRandomRun, BenchmarkDeckGetsPastItsDamageCommand) {
    // A few cycles: the whole benchmark takes minutes.
    std::string deck = slurp(std::string(TERVANE_TEST_DECKS) + "/benchmark/t8.k");
    const std::string term = "term    = 1.0e-5";
    ASSERT_NE(deck.find(term), std::string::npos);
    deck.replace(deck.find(term), term.size(), "term    = 1.0e-8");
    const DeckRun r = run(deck);
    EXPECT_EQ(r.result.out.find("*INITIAL_DAMAGE_RANDOM is not available"), std::string::npos)
        << r.result.out;
    EXPECT_EQ(r.result.out.find("Error in command *INITIAL_DAMAGE_RANDOM"), std::string::npos)
        << r.result.out;
}

// Radii at the ends of the range: one that spans the cube gives every point the largest draw;
// a negative one finds no neighbour and changes nothing; on a flat mesh (one layer, so the
// grid has a single cell across it) smoothing still only raises.
TEST(DamageRandomRun, RadiusExtremesAndAFlatMesh) {
    const std::string cube = slurp(kDecks + "damage_random.k");
    const std::string flat = replaced(replaced(cube, "1, 1, 10, 10, 10", "1, 1, 10, 10, 1"),
                                      "0, 0, 0, 0.1, 0.1, 0.1", "0, 0, 0, 0.1, 0.1, 0.01");
    const std::string flat_deck = flat.substr(0, flat.find("*SET_ELEMENT")) +
                                  "*SET_ELEMENT\n\"Layer\"\n1\n" + [] {
                                      std::string s;
                                      for (int k = 1; k <= 100; ++k)
                                          s += std::to_string(k) + (k % 8 == 0 ? "\n" : ", ");
                                      return s + "\n*OUTPUT_ELEMENT\n5, 1\n*END\n";
                                  }();
    const std::string with_r = std::string(kDamageLine) + ", ";
    const DeckRun plain = run(cube);
    const DeckRun wide = run(replaced(cube, kDamageLine, with_r + "1.0"));
    const DeckRun negative = run(replaced(cube, kDamageLine, with_r + "-0.01"));
    const DeckRun flat_plain = run(flat_deck);
    const DeckRun flat_smooth = run(replaced(flat_deck, kDamageLine, with_r + "0.015"));
    for (const DeckRun* r : {&plain, &wide, &negative, &flat_plain, &flat_smooth})
        ASSERT_EQ(r->result.exitCode, 0) << r->result.out << r->result.err;
    double largest = 0.0;
    for (const auto& d : plain.damage)
        largest = std::max(largest, d.second);
    ASSERT_EQ(wide.damage.size(), 8000u);
    for (const auto& d : wide.damage)
        ASSERT_EQ(d.second, largest) << d.first.first << " " << d.first.second;
    EXPECT_EQ(negative.element_out, plain.element_out);
    ASSERT_EQ(flat_smooth.damage.size(), 800u);
    int raised = 0;
    for (const auto& [point, d] : flat_plain.damage) {
        EXPECT_GE(flat_smooth.damage.at(point), d);
        raised += flat_smooth.damage.at(point) > d;
    }
    EXPECT_GT(raised, 200);
}
