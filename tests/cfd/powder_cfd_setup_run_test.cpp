// Propellant grains inside a CFD domain: the coupled set-up finds the grains through powder
// elements only, gives each powder part its burn-area curve, echoes the grains and the IB
// control, and stops on bad input with the command's message.
#include "support/deck_run.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace tervane::testing;

namespace {

// A closed air box of 1 cm cells around a cube grain of 4 x 4 x 4 hexahedra, edge 0.02 m.
// more_cards: the material's cards after its first.
std::string grain_deck(const std::string& grain, const std::string& extra,
                       const std::string& more_cards = "") {
    return "*UNIT_SYSTEM\nSI\n"
           "*TIME\n1.0e-5, 0.9, 0, 1.0e-6\n"
           "*OUTPUT\n1.0e-5, 1.0e-6, 1.0e-5\n"
           "*CFD_DOMAIN\n1, 1\n0, 0, 0.01, 0, 0, 0, 0, 1\n"
           "-0.02, -0.02, -0.02, 0.04, 0.04, 0.04, 0\n1, 1, 1, 1, 1, 1\n0, 0, 0\n"
           "*GEOMETRY_BOX\n1\n-0.02, -0.02, -0.02, 0.04, 0.04, 0.04\n"
           "*CFD_GAS\n1\n-1, 1, 0\n1.2, 1.4, 1.0e5, 0, 0, 0, 0, 0\n"
           "0, 0, 0, 0, 0, 0, 0, 0\n0, 0, 0, 0, 0, 0, 0, 0\n" +
           grain + "*MAT_POWDER_BURN\n1, 1600, 0, 0.3\n" + more_cards + "*PART\n1, 1\n" + extra +
           "*GPU\n0, 0, 0, 0, 1\n*END\n";
}

const std::string kCube = "*COMPONENT_BOX\n1, 1, 4, 4, 4\n0, 0, 0, 0.02, 0.02, 0.02\n";

std::string echo_of(DeckRun& r) {
    return slurp(r.dir.str() + "/out/tervane.info");
}

} // namespace

TEST(PowderBurnCfdSetup, GrainWithoutCurveEchoesUnknownVolumeAndDefaultIbSettings) {
    DeckRun r;
    run_deck_text(r, grain_deck(kCube, "*POWDER_BURN_IGNITE\n1\n0, 0, 0, 0, 0.001, 600, 0, 0\n"));
    const std::string echo = echo_of(r);
    EXPECT_NE(echo.find("[ POWDER BURN CFD ]"), std::string::npos) << r.res.out << r.res.err;
    EXPECT_NE(echo.find("  Part ID                     1\n"
                        "  Number of grains            1\n"
                        "  Grain volume                unknown\n"
                        "  Grain burn area             true\n"),
              std::string::npos)
        << echo;
    EXPECT_EQ(echo.find("[ IB CONTROL ]"), std::string::npos) << echo;
    // The set-up is complete and the coupled run goes on to its end.
    EXPECT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
}

TEST(PowderBurnCfdSetup, CurveAndIbControlAreTakenAndEchoed) {
    // Two shape functions for part 1: the first wins. The curve's area is 2e-3 m^2 down to
    // 0.01 m, so the grain volume is 2e-5 m^3. A zero energy correction factor is echoed as
    // read; a non-zero width selects the coordinate system and ignores the geometry.
    DeckRun r;
    run_deck_text(r, grain_deck(kCube, "*CURVE\n7\n0, 2.0e-3\n0.01, 2.0e-3\n"
                                       "*CURVE\n8\n0, 1.0\n1.0, 1.0\n"
                                       "*POWDER_BURN_SHAPE_FUNCTION\n1\n1, 7\n"
                                       "*POWDER_BURN_SHAPE_FUNCTION\n2\n1, 8\n"
                                       "*COORDINATE_SYSTEM\n5, 0, 0, 0, 1\n1, 0, 0, 0, 1, 0\n"
                                       "*IB_CONTROL\n3, 5, 0.002, 0, 0.5, 1.0e-4, 1\n"));
    const std::string echo = echo_of(r);
    EXPECT_NE(echo.find("  Grain volume                0.00002\n"
                        "  Grain burn area curve ID    7\n"),
              std::string::npos)
        << echo;
    EXPECT_NE(echo.find("[ IB CONTROL ]"), std::string::npos) << echo;
    EXPECT_NE(echo.find("  Command ID                  3\n"), std::string::npos) << echo;
    EXPECT_NE(echo.find("  Coordinate system ID        5\n"), std::string::npos) << echo;
    const std::size_t ib = echo.find("[ IB CONTROL ]");
    const std::string ib_block = echo.substr(ib, echo.find("\n\n", ib) - ib);
    EXPECT_EQ(ib_block.find("  Geometry ID"), std::string::npos) << ib_block;
    EXPECT_NE(echo.find("  Energy correction factor    0.0\n"), std::string::npos) << echo;
    EXPECT_NE(echo.find("  Fast gas deposit            yes\n"), std::string::npos) << echo;
}

TEST(PowderBurnCfdSetup, TwoIbControlsLeaveItOffWithoutAnEcho) {
    DeckRun r;
    run_deck_text(r, grain_deck(kCube, "*IB_CONTROL\n1, 0, 0, 0, 0, 0, 0\n"
                                       "*IB_CONTROL\n2, 0, 0, 0, 0, 0, 0\n"));
    const std::string echo = echo_of(r);
    EXPECT_NE(echo.find("[ POWDER BURN CFD ]"), std::string::npos) << r.res.out << r.res.err;
    EXPECT_EQ(echo.find("[ IB CONTROL ]"), std::string::npos) << echo;
}

TEST(PowderBurnCfdSetup, BadInputStopsNamingTheCommand) {
    const std::string tet = "*NODE\n1, 0, 0, 0\n2, 0.01, 0, 0\n3, 0, 0.01, 0\n4, 0, 0, 0.01\n"
                            "*ELEMENT_LTET\n1, 1, 1, 2, 3, 4\n"
                            // The powder part comes from the second *PART command: the message
                            // names that command's line, not the part's place in the id order.
                            "*MAT_ELASTIC\n2, 7850, 2.1e11, 0.3\n*PART\n2, 2\n";
    // Only a steel cube is meshed: the powder part has no element, so nothing can ignite.
    const std::string steel_only = "*COMPONENT_BOX\n1, 2, 2, 2, 2\n0, 0, 0, 0.02, 0.02, 0.02\n"
                                   "*MAT_ELASTIC\n2, 7850, 2.1e11, 0.3\n*PART\n2, 2\n";
    struct Case {
        std::string grain, extra, command, text;
    };
    const Case cases[] = {
        {tet, "", "*PART at line 36,2 ",
         " *MAT_POWDER_BURN only supports linear hexhedra and pentahedra elements"},
        {steel_only, "*POWDER_BURN_IGNITE\n1\n0, 0, 0, 0, 0.001, 600, 0, 0\n",
         "*POWDER_BURN at line 34,1", " No elements to ignite"},
        {kCube, "*POWDER_BURN_SHAPE_FUNCTION\n1\n9, 7\n", "*POWDER_BURN_SHAPE_FUNCTION",
         " Invalid part ID (9)"},
        {kCube, "*POWDER_BURN_SHAPE_FUNCTION\n1\n1, 7\n", "*POWDER_BURN_SHAPE_FUNCTION",
         " Invalid curve/function ID (7)"},
        {kCube, "*IB_CONTROL\n1, 4, 0.002, 0, 0, 0, 0\n", "*IB_CONTROL",
         " Invalid coordinate system ID"},
        {kCube, "*IB_INHIBITION\n1, 9\n", "*IB_INHIBITION", " Invalid geometry ID (9)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DeckRun r;
        run_deck_text(r, grain_deck(c.grain, c.extra));
        EXPECT_EQ(r.res.exitCode, 1);
        const std::string all = r.res.out + r.res.err;
        EXPECT_NE(all.find("Error in command " + c.command), std::string::npos) << all;
        EXPECT_NE(all.find(c.text), std::string::npos) << all;
    }
}

TEST(PowderBurnCfdSetup, LocalBurnWithABurnAreaCurveStops) {
    // The local burn leaves the burnt distance alone, so such a grain would never give gas.
    DeckRun r;
    run_deck_text(r, grain_deck(kCube,
                                "*CURVE\n7\n0, 2.0e-3\n0.01, 2.0e-3\n"
                                "*POWDER_BURN_SHAPE_FUNCTION\n4\n1, 7\n",
                                "0, 0, 0, 0, 0, 0, 0, 0\n1\n"));
    EXPECT_EQ(r.res.exitCode, 1);
    EXPECT_NE(r.res.err.find("*MAT_POWDER_BURN 1: a local burn cannot follow the burn-area curve "
                             "of *POWDER_BURN_SHAPE_FUNCTION 4 (part 1)"),
              std::string::npos)
        << r.res.out << r.res.err;
}
