// Concrete models through the program: one hexahedron under equal stretch rates on the three
// axes, whose mean stress follows the elastic bulk modulus pc/uc, and the parameter sets that
// stop the run at set-up.

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using tervane::testing::run_program;
using tervane::testing::slurp;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

const std::string kDecks = std::string(TERVANE_TEST_DECKS) + "/materials/";

struct DeckRun {
    tervane::testing::ProgramResult result;
    std::vector<std::vector<double>> element; // element.out rows
    std::string strength;                     // the strength-surface file asked for
};

// strength_file: a file of the output folder to read back; blocked: it is made a folder
// before the run, so that it cannot be written.
DeckRun run(const std::string& deck_text, const std::string& strength_file = "",
            bool blocked = false) {
    TempDir dir;
    fs::create_directory(dir.path() / "out");
    if (blocked) fs::create_directory(dir.path() / "out" / strength_file);
    std::ofstream(dir.path() / "deck.k") << deck_text;
    DeckRun r;
    r.result = run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "out"}, dir.str());
    if (!strength_file.empty() && !blocked) r.strength = slurp(dir.str() + "/out/" + strength_file);
    std::istringstream in(slurp(dir.str() + "/out/element.out"));
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        std::vector<double> row;
        for (double v; f >> v;)
            row.push_back(v);
        r.element.push_back(row);
    }
    return r;
}

std::string deck(const std::string& name) {
    return slurp(kDecks + name);
}

// Every line below the crushing strain: -mean stress = (pc/uc)(1 - V/V0), in compression and
// in tension above the cut-off.
TEST(ConcreteRun, HydrostaticStretchFollowsTheElasticBulkModulus) {
    for (const char* name : {"hjc_hydrostatic.k", "mhjc_hydrostatic.k"}) {
        const DeckRun r = run(deck(name));
        ASSERT_EQ(r.result.exitCode, 0) << name << r.result.out << r.result.err;
        int checked = 0;
        for (const auto& v : r.element) {
            ASSERT_GE(v.size(), 15u);
            const double mu = 1.0 - std::exp(v[9] + v[10] + v[11]);
            if (std::abs(mu) < 1e-6 || mu >= 0.001) continue;
            ++checked;
            const double mean = (v[3] + v[4] + v[5]) / 3.0;
            EXPECT_NEAR(-mean / (16e9 * mu), 1.0, 5e-3) << name << " t " << v[0];
        }
        EXPECT_GE(checked, 100) << name;
    }
}

// Concrete 2018 and the legacy concrete add their bulk viscosity to the pressure only while
// the volume shrinks: the pressure is K_0 ev or above it, and equal to it on the lines of an
// expanding step.
void expect_bulk_law_plus_viscosity(const DeckRun& r) {
    int checked = 0, plain = 0;
    for (const auto& v : r.element) {
        ASSERT_GE(v.size(), 15u);
        const double ev = -(v[9] + v[10] + v[11]);
        if (std::abs(ev) < 1e-6) continue;
        ++checked;
        const double pressure = -(v[3] + v[4] + v[5]) / 3.0;
        EXPECT_GE(pressure - 1.5e10 * ev, -2e-4 * std::abs(pressure)) << "t " << v[0];
        EXPECT_LT(pressure - 1.5e10 * ev, 0.2 * std::abs(pressure)) << "t " << v[0];
        if (std::abs(pressure / (1.5e10 * ev) - 1.0) < 2e-4) ++plain;
    }
    EXPECT_GE(checked, 100);
    EXPECT_GE(plain, 20);
}

TEST(ConcreteRun, Concrete2018PressureIsTheBulkLawPlusItsViscosity) {
    const DeckRun r = run(deck("concrete_2018_hydrostatic.k"));
    ASSERT_EQ(r.result.exitCode, 0) << r.result.out << r.result.err;
    expect_bulk_law_plus_viscosity(r);
}

// The legacy model always fails its points by node splitting: until that runs in this build,
// its deck stops before the first cycle and the check is skipped.
TEST(ConcreteRun, ConcreteLegacyPressureIsTheBulkLawPlusItsViscosity) {
    const DeckRun r = run(deck("concrete_legacy_hydrostatic.k"));
    const std::string said = r.result.out + r.result.err;
    if (r.result.exitCode == 1 &&
        said.find("(node splitting), which is not available yet") != std::string::npos)
        GTEST_SKIP() << "waits for node splitting";
    ASSERT_EQ(r.result.exitCode, 0) << said;
    expect_bulk_law_plus_viscosity(r);
}

// The concrete model of material 7 writes its strength surface: three header lines and 211
// lines of three 14-character numbers in MPa, the compressive meridian reaching f_c at
// f_c/3; its elastic lines follow the bulk law.
TEST(ConcreteRun, ConcreteWritesItsStrengthSurfaceAndRuns) {
    const DeckRun r = run(deck("concrete_cube.k"), "mat_concrete_7.out");
    ASSERT_EQ(r.result.exitCode, 0) << r.result.out << r.result.err;
    std::istringstream in(r.strength);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 214u);
    EXPECT_EQ(lines[0], "#.p");
    EXPECT_EQ(lines[1], "#!s1");
    EXPECT_EQ(lines[2], "#!s2");
    for (std::size_t k = 3; k < lines.size(); ++k) {
        ASSERT_EQ(lines[k].size(), 42u) << k;
        for (std::size_t c = 0; c < 3; ++c)
            EXPECT_EQ(lines[k].substr(14 * c + 3, 1), ".") << lines[k];
    }
    EXPECT_EQ(lines[3 + 10], "  0.133333E+02 -0.378896E+02  0.400000E+02");
    expect_bulk_law_plus_viscosity(r);
}

// The concrete-internal model of material 7 writes its meridians: seven header lines and 101
// lines of seven numbers; the compressive meridian reaches f_c at f_c/3, the tensile one
// f_c/(2 - gamma) there, with a minus sign.
TEST(ConcreteRun, ConcreteInternalWritesItsMeridiansAndRuns) {
    const DeckRun r = run(deck("concrete_internal_cube.k"), "mat_concrete_internal_7.out");
    ASSERT_EQ(r.result.exitCode, 0) << r.result.out << r.result.err;
    std::istringstream in(r.strength);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 108u);
    EXPECT_EQ(lines[0], "#.pressure");
    EXPECT_EQ(lines[3], "#!sig_r - compressive meridian");
    EXPECT_EQ(lines[6], "#!sig_r - tensile meridian");
    for (std::size_t k = 7; k < lines.size(); ++k)
        ASSERT_EQ(lines[k].size(), 98u) << k;
    EXPECT_EQ(lines[7 + 40].substr(0, 14 * 3), "  0.100000E+08  0.240000E+08  0.300000E+08");
    EXPECT_EQ(lines[7 + 40].substr(14 * 5, 14), " -0.200000E+08");
    int checked = 0;
    for (const auto& v : r.element) {
        const double ev = -(v[9] + v[10] + v[11]);
        if (std::abs(ev) < 1e-6) continue;
        ++checked;
        const double pressure = -(v[3] + v[4] + v[5]) / 3.0;
        EXPECT_GE(pressure - 1.5e10 * ev, -2e-4 * std::abs(pressure)) << "t " << v[0];
    }
    EXPECT_GE(checked, 100);
}

// MM concrete runs its cube; the bulk viscosity only ever adds pressure.
TEST(ConcreteRun, MmConcreteRunsItsCube) {
    const DeckRun r = run(deck("mm_concrete_cube.k"));
    ASSERT_EQ(r.result.exitCode, 0) << r.result.out << r.result.err;
    int checked = 0, plain = 0;
    for (const auto& v : r.element) {
        const double ev = -(v[9] + v[10] + v[11]);
        if (std::abs(ev) < 1e-6) continue;
        ++checked;
        const double pressure = -(v[3] + v[4] + v[5]) / 3.0;
        EXPECT_GE(pressure - 1.5e10 * ev, -2e-4 * std::abs(pressure)) << "t " << v[0];
        if (std::abs(pressure / (1.5e10 * ev) - 1.0) < 2e-4) ++plain;
    }
    EXPECT_GE(checked, 100);
    EXPECT_GE(plain, 20);
}

TEST(ConcreteRun, StrengthFileThatCannotBeWrittenStopsTheRun) {
    const DeckRun r = run(deck("concrete_cube.k"), "mat_concrete_7.out", true);
    EXPECT_EQ(r.result.exitCode, 1);
    EXPECT_NE(r.result.err.find("*MAT_CONCRETE (material 7): the strength-surface file"),
              std::string::npos)
        << r.result.out << r.result.err;
    EXPECT_TRUE(r.element.empty());
}

// The parameter sets that cannot run stop at set-up with exit 1 and their message.
TEST(ConcreteRun, ParameterSetsThatCannotRunStopAtSetUp) {
    const struct {
        const char* name;
        std::string from, to; // a line of the deck replaced
        std::string deck;
        const char* message;
    } cases[] = {
        {"HJC pc/uc above K1", "7.0, 16e6, 0.001, 800e6, 0.1, 0.04, 1.0, 85e9",
         "7.0, 16e6, 0.0001, 800e6, 0.1, 0.04, 1.0, 85e9", "hjc_hydrostatic.k",
         " K0 must not be larger than K1"},
        {"HJC without tensile strength", "0.79, 1.6, 0.61, 0.007, 48e6, 4e6, 1.0, 0.01",
         "0.79, 1.6, 0.61, 0.007, 48e6, 0, 1.0, 0.01", "hjc_hydrostatic.k", " Invalid value"},
        {"HJC locking at the crushing strain", "7.0, 16e6, 0.001, 800e6, 0.1, 0.04, 1.0, 85e9",
         "7.0, 16e6, 0.1, 800e6, 0.1, 0.04, 1.0, 85e9", "hjc_hydrostatic.k", " Invalid value"},
        {"Concrete 2018 without a compaction strain",
         "1.5e10, 3e10, 40e6, 400e6, 0.05, 0, 3e6, 30e6",
         "1.5e10, 3e10, 40e6, 400e6, 0, 0, 3e6, 30e6", "concrete_2018_hydrostatic.k",
         " Invalid value"},
        {"Concrete legacy without a cap pressure", "1.5e10, 3e10, 40e6, 400e6, 0.05, 0, 3e6, 30e6",
         "1.5e10, 3e10, 0, 400e6, 0.05, 0, 3e6, 30e6", "concrete_legacy_hydrostatic.k",
         " Invalid value"},
        {"MM concrete with a flat compaction curve", "0.1, 5e8", "0.1, 3e7", "mm_concrete_cube.k",
         " Invalid value"},
        {"MHJC K1 equal to pc/uc", "17.4e9, 38.8e9, 29.8e9", "16e9, 38.8e9, 29.8e9",
         "mhjc_hydrostatic.k", " Invalid value"},
    };
    for (const auto& c : cases) {
        std::string text = deck(c.deck);
        const std::size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.name;
        text.replace(at, c.from.size(), c.to);
        const DeckRun r = run(text);
        EXPECT_EQ(r.result.exitCode, 1) << c.name;
        EXPECT_NE((r.result.out + r.result.err).find(c.message), std::string::npos)
            << c.name << r.result.out << r.result.err;
        EXPECT_TRUE(r.element.empty()) << c.name;
    }
}

} // namespace
