// Material types 40 to 73 through the program, one hexahedron and a part of the type: the
// echo lines with their defaults, the notes, and the decks whose parameters stop the run.

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using tervane::testing::run_program;
using tervane::testing::slurp;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// Seven lines: the material command starts on line 8, its first data line is line 9.
const std::string kModel = "*TIME\n1.0e-5\n"
                           "*COMPONENT_BOX\n1, 1, 1, 1, 1\n0, 0, 0, 0.01, 0.01, 0.01\n"
                           "*PART\n1, 1\n";
const std::string kCompaction = "*CURVE\n5\n0, 3e7\n0.1, 5e8\n";

struct DeckRun {
    tervane::testing::ProgramResult result;
    std::string info, attn;
};

DeckRun run_deck(const std::string& material) {
    TempDir dir;
    fs::create_directory(dir.path() / "out");
    std::ofstream(dir.path() / "deck.k") << kModel << material << "*END\n";
    DeckRun r;
    r.result = run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "out"}, dir.str());
    r.info = slurp(dir.str() + "/out/tervane.info");
    r.attn = slurp(dir.str() + "/out/tervane.attn");
    return r;
}

// A label in a field of `width` characters.
std::string field(const std::string& label, std::size_t width) {
    return label + std::string(width - label.size(), ' ');
}

// Every material here either lacks its model and stops at set-up, or stops on its
// parameters or references (exit 1, with the echo written up to the stop), or runs.
struct EchoCase {
    const char* name;
    std::string material;
    std::vector<std::string> info; // texts of tervane.info
    std::string console;           // a text of the console or error output
    int exit_code = 1;
};

TEST(MaterialBlockRun, EchoLinesShowTheDefaultsAndDerivedValues) {
    const EchoCase cases[] = {
        {"MmConcreteLambdaRaised",
         kCompaction + "*MAT_MM_CONCRETE\n1, 2400, 1e10\n2e10, 3e10, 5, 3e6, 3e7, 0, 0.0002\n",
         {"  lambda                      0.001\n", "  cid_cmp                     1\n",
          "  p_L                         5.0000E+08\n"},
         " total time",
         0},
        {"IcoceSigCapUnset",
         "*MAT_CERAMIC_ICOCE\n1, 3800, 1.5e11\n2e11\n",
         {"  sig_cap                     1.0000E+20\n",
          "  G                           1.5000E+11\n"},
         "Invalid value"}, // no strengths: its strength line has no slope
        {"HssLabelsThirtyFourWide",
         // The model runs: an unknown equation of state stops it once the block is echoed.
         "*MAT_HSS\n1, 7800, 2e11, 0.3, 0, 0, 9\n3e8, 0, 0, 0, 0.5\n",
         {field("  c", 30) + "0.0\n" + field("  c_dec", 34) + "0.5\n",
          field("  Tmax_soft", 34) + "1.0000E+20\n", field("  edot_0", 34) + "1.0\n"},
         "Invalid EOS ID"},
        {"ConcreteRateAlwaysTheUnitRate",
         "*MAT_CONCRETE_2021\n1, 2400, 1e10\n2e10, 0, 40e6, 0, 0, 0, 3e6, 30e6\n"
         "0, 0.6, 0, 0, 0, 0, 0, 0\n0, 0, 0, 0, 0, 0, 0, 0\n0, 0, 5\n",
         {"  e                           0.6\n", "  xi                          0.375\n",
          "  edot_0                      1.0\n  p_s  "},
         // eps_L = 0 would divide the compaction state: refused after the echo.
         " Invalid value"},
        {"ConcreteInternalResidualStrainByGrt",
         kCompaction + "*MAT_CONCRETE_INTERNAL\n1, 2400, 1e10\n2e10, 3e10, 5, 3e6, 3e7\n"
                       "0, 0, 0, 0, 0, 0.02, 0, 0\n0, 0, 0, 0, 0, 0, 0, 0\n0, 1e3\n",
         {"  epsp_ut                     0.0\n  epsp_rt - controlled by G_rt\n  epsp_umin",
          "  eps_L                       0.1\n\n  Calculated strengths:\n"
          "  p_s  (hydrostatic tension) -3.3333E+06\n  f_t  (uniaxial tension)     "},
         " total time",
         0},
        {"ConcreteInternalResidualStrainGiven",
         kCompaction + "*MAT_CONCRETE_INTERNAL\n1, 2400, 1e10\n2e10, 3e10, 5, 3e6, 3e7\n"
                       "0, 0, 0, 0, 0, 0.02, 0, 0\n",
         {"  epsp_ut                     0.0\n  epsp_rt                     0.02\n"},
         " total time",
         0},
        {"MhjcEchoesItsGivenShearModulus",
         "*MAT_MHJC\n1, 2400, 1.5e10\n0, 0, 0, 0, 0, 0, 0, 0\n0, 0, 0, 1.6e7, 1e-3, 8e8, 0.1, 0\n"
         "8.5e10\n",
         {"  Type                        MHJC concrete\n  Density                     2400.0\n"
          "  G                           1.5000E+10\n",
          "  edot_0                      1.0\n"},
         // f_c = 0 would divide the normalised pressure: refused after the echo.
         " Invalid value"},
    };
    for (const EchoCase& c : cases) {
        const DeckRun r = run_deck(c.material);
        EXPECT_EQ(r.result.exitCode, c.exit_code) << c.name << r.result.out << r.result.err;
        for (const std::string& text : c.info)
            EXPECT_NE(r.info.find(text), std::string::npos) << c.name << ": " << text << "\n"
                                                            << r.info;
        EXPECT_NE((r.result.out + r.result.err).find(c.console), std::string::npos)
            << c.name << "\n"
            << r.result.out << r.result.err;
    }
}

// The fabric echoes its angles as given (they are turned into radians after the echo) and its
// unset failure strain as 1e20; with its model built the run goes on.
TEST(MaterialBlockRun, FabricEchoesItsAnglesAsGiven) {
    const DeckRun r = run_deck(
        "*MAT_FABRIC\n1, 1000, 1e9, 0.3\n1e10, 0.01, 0.05\n45, 45, 45, 45, 0.5, 0.3, 0.1, 0\n");
    EXPECT_EQ(r.result.exitCode, 0) << r.result.out << r.result.err;
    for (const char* text :
         {"  ang_1                       45.0\n  ang_2                       45.0\n",
          "  eps_f1                      1.0000E+20\n"})
        EXPECT_NE(r.info.find(text), std::string::npos) << text << "\n" << r.info;
}

// The legacy Bergstrom-Boyce command notes that it is obsolete and runs.
TEST(MaterialBlockRun, LegacyBergstromBoyceWritesItsNoteAndRuns) {
    const DeckRun r = run_deck("*MAT_BERGSTROM_BOYCE\n1, 1100, 2e9\n1e6, 3\n");
    EXPECT_EQ(r.result.exitCode, 0) << r.result.out;
    EXPECT_NE(r.attn.find("note = \"*MAT_BERGSTROM_BOYCE is obsolete (it is recommended to shift "
                          "to *MAT_BB)\""),
              std::string::npos)
        << r.attn;
    EXPECT_NE(r.info.find("  bulk                        2.0000E+09\n"), std::string::npos);
}

// Both Bergstrom-Boyce forms refuse a locking stretch that leaves the chains locked at rest.
TEST(MaterialBlockRun, BergstromBoyceLockingStretchAtOrBelowOneStops) {
    for (const std::string& material :
         {std::string("*MAT_BERGSTROM_BOYCE\n1, 1100, 2e9\n1e6\n"),
          std::string("*MAT_BB\n1, 1100, 2e9\n1e6, 1\n")}) {
        const DeckRun r = run_deck(material);
        EXPECT_EQ(r.result.exitCode, 1) << material;
        EXPECT_NE(r.result.out.find("(material 1): lam_lock is "), std::string::npos)
            << r.result.out;
        EXPECT_NE(r.result.out.find("the chains need a locking stretch above 1"),
                  std::string::npos);
    }
}

TEST(MaterialBlockRun, ParameterChecksStopWithTheirMessage) {
    const struct {
        const char* name;
        std::string material;
        const char* message; // with the command, line and field in front of it
    } cases[] = {
        {"FillFractionsAboveOne",
         "*MAT_FABRIC\n1, 1000, 1e9, 0.3\n1e10, 0.01, 0.05\n45, 45, 45, 45, 0.5, 0.3, 0.3, 0\n",
         "*MAT_FABRIC at line 11,5 in file deck.k\n"
         " Sum of fiber fill fractions must not be larger than 1\n"},
        {"NoFillFractions",
         "*MAT_FABRIC\n1, 1000, 1e9, 0.3\n1e10, 0.01, 0.05\n45, 45, 45, 45, 0, 0, 0, 0\n",
         "*MAT_FABRIC at line 11,5 in file deck.k\n"
         " Sum of fiber fill fractions must be larger than 0\n"},
        {"LockingStrainAboveDamageOnset",
         "*MAT_FABRIC\n1, 1000, 1e9, 0.3\n1e10, 0.1, 0.05\n45, 45, 45, 45, 0.5, 0.3, 0.1, 0\n",
         "*MAT_FABRIC at line 10,3 in file deck.k\n"
         " Strain at onset of fiber damage (eps_f0) must not be smaller than the locking strain "
         "(eps_l)\n"},
        {"WeibullModulusBelowOne", "*MAT_CERAMIC_ICOCE\n1, 3800, 1.5e11\n2e11\n0, 0, 0, 0.5\n",
         "*MAT_CERAMIC_ICOCE at line 11,4 in file deck.k\n"
         " Weibull modulus must be greater or equal to 1.0 (parameter k)\n"},
        {"FoamCurveSteeperThanE",
         "*CURVE\n4\n0, 0\n0.1, 2e6\n*MAT_VISCOUS_FOAM\n1, 100, 1e6, 0\n0, 4\n",
         "*MAT_VISCOUS_FOAM at line 13,3 in file deck.k\n Young's modulus is too small\n"},
        {"ZaWithoutThermalProperty", "*MAT_ZA\n1, 7800, 2e11, 0.3\n",
         "*MAT_ZA at line 9,6 in file deck.k\n Thermal property command ID is missing\n"},
        {"Concrete2018WithSmallP0",
         "*MAT_CONCRETE_2018\n1, 2400, 1e10\n2e10, 0, 10e6, 0, 0, 0, 3e6, 30e6\n",
         "*MAT_CONCRETE_2018 at line 10,3 in file deck.k\n"
         " p0 must be equal to or larger than fc/2\n"},
        {"MmConcreteWithoutCompactionCurve",
         "*MAT_MM_CONCRETE\n1, 2400, 1e10\n2e10, 3e10, 0, 3e6, 3e7\n",
         "*MAT_MM_CONCRETE at line 10,3 in file deck.k\n"
         " Undefined ID of curve with pressure vs. inelastic volumetric strain\n"},
        {"HotFormingWithoutGpuRequest", "*MAT_HOT_FORMING\n1, 7800, 2e11, 0.3\n",
         "Error at line 9 in file deck.k\n Please activate GPU acceleration\n"},
    };
    for (const auto& c : cases) {
        const DeckRun r = run_deck(c.material);
        EXPECT_EQ(r.result.exitCode, 1) << c.name;
        EXPECT_NE(r.result.out.find(c.message), std::string::npos) << c.name << "\n"
                                                                   << r.result.out << r.result.err;
    }
}

} // namespace
