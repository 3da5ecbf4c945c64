// The parameter blocks of material types 40 to 73: defaults, derived constants and stops of
// the processing, read from small decks.

#include "material_deck_fixture.hpp"

#include "core/attn_log.hpp"
#include "core/pool_fixture.hpp"
#include "materials/material_standin_steps.hpp"
#include "model/feature_counts.hpp"

#include <gmock/gmock.h>

#include <cmath>
#include <functional>

using namespace tervane;
using mattest::curve;
using mattest::mat;
using ::testing::HasSubstr;

namespace {

// Property 3 takes two lines, which moves the positions reported for any command after it down by
// two. Its heat capacity, the third field, is 0: the TRIP test expects 1e20 in its place, and one
// Steinberg-Guinan stop depends on it being absent.
const std::string kThermal = "*PROP_THERMAL\n3, 1.2e-5, 0, 45, 0, 293, 0, 1\n";
// The ordinate peaks at the middle point, so the expected 5e8 and 0.1 tell the largest value of
// the curve from its last one. The command takes five lines, which counts in the positions
// reported after it.
const std::string kCompaction = curve(5, "0, 3e7\n0.1, 5e8\n0.2, 4e8\n");

// One deck with a single material and the slots to check after processing. Slot numbers count from
// 1.
struct BlockCase {
    const char* name;
    std::string deck;
    std::int32_t unit_system;
    std::vector<std::pair<std::int32_t, double>> slots; // of the first material
};

// GoogleTest finds this through argument-dependent lookup when it prints a parameter; without it a
// failing case would be shown as a dump of raw bytes.
void PrintTo(const BlockCase& c, std::ostream* os) {
    *os << c.name;
}

// Gives the TEST_F cases a suite name of their own, since one suite cannot mix TEST_F and TEST_P.
class LateBlockDecks : public mattest::MaterialDeck {};

class LateBlocks : public mattest::MaterialDeck, public ::testing::WithParamInterface<BlockCase> {};

// Only the slots listed in a case are compared, so a case says nothing about the others.
// EXPECT_DOUBLE_EQ allows 4 units in the last place, enough for derived values that are computed
// here in a different order of operations.
TEST_P(LateBlocks, SlotsHoldTheDefaultsAndDerivedValues) {
    build(GetParam().deck, GetParam().unit_system);
    for (const auto& [s, v] : GetParam().slots)
        EXPECT_DOUBLE_EQ(slot(1, s), v) << "slot " << s;
}

// Moduli of a type given in G and K.
double nu_of(double g, double k) {
    // Poisson's ratio from the shear and bulk moduli: g = 1e10 and k = 2e10 give 4e10 / 14e10,
    // about 0.286. It turns negative once 3 k falls below 2 g, which the YEOH and HVRB stop cases
    // use.
    return (3.0 * k - 2.0 * g) / (6.0 * k + 2.0 * g);
}

// The tensile pressure and slope of the concrete 2018 type for f_t, f_c, gamma.
double c2018_eta(double ft, double fc, double gamma) {
    // For 3e6, 30e6 and 0.5 this is 3 (20e6 - 3e6) / 33e6, about 1.545. The slope reaches zero
    // when ft equals fc / (2 - gamma), and gamma = 2 would divide by zero.
    return 3.0 * (fc / (2.0 - gamma) - ft) / (ft + fc);
}

// Numbers behind some expected slots. ZA slot 30 adds slot 8 over the root of slot 9 to slot 7:
// 5e7 + 2 / sqrt(4). MM_CERAMIC slot 23 is the slope (3e9 - 1e9) / (3e9 / 3 + 2e8). MHJC slot 198
// is 1.6e7 / 0.001 = 1.6e10. MM_CONCRETE slot 40 is 1.35e14 / -3.6e7 = -3.75e6, and slot 41 is
// then 3e7 / (1e7 + 3.75e6), about 2.18. HVRB slot 198 is density times sound speed squared, 1.8 *
// 0.25 * 0.25 = 0.1125.
INSTANTIATE_TEST_SUITE_P(
    Types, LateBlocks,
    ::testing::Values(
        BlockCase{"BergstromBoyceLegacyTakesItsModuliFromMu",
                  mat("BERGSTROM_BOYCE", 1, {{1, 1100}, {2, 2e9}, {7, 1e6}, {27, 1}}),
                  0,
                  {{2, 3e6}, {3, 0.49}, {197, 1e6}, {198, 2e9}, {81, 1.0}}},
        BlockCase{"ZaGrainSizeDefaultsToOne",
                  kThermal +
                      mat("ZA", 1, {{1, 7800}, {2, 2e11}, {3, 0.3}, {5, 3}, {7, 5e7}, {8, 2e6}}),
                  5,
                  {{9, 1.0}, {30, 5e7 + 2e6}, {19, 1.0e-3}}},
        BlockCase{
            "ZaGrainSizeFour",
            kThermal +
                mat("ZA", 1, {{1, 7800}, {2, 2e11}, {3, 0.3}, {5, 3}, {7, 5e7}, {8, 2}, {9, 4}}),
            0,
            {{30, 5e7 + 1.0}}},
        BlockCase{"FabricAnglesInRadiansAndUnsetStrains",
                  mat("FABRIC", 1,
                      {{1, 1000},
                       {2, 1e9},
                       {3, 0.3},
                       {8, 0.01},
                       {15, 45},
                       {18, -90},
                       {19, 0.5},
                       {20, 0.5}}),
                  0,
                  {{15, 0.7853981633974483},
                   {18, -1.5707963267948966},
                   {9, 1.0e20},
                   {10, 1.0e20},
                   {11, 1.0e20}}},
        BlockCase{"HssSofteningDefaults",
                  mat("HSS", 1, {{1, 7800}, {2, 2e11}, {3, 0.3}, {7, 3e8}}),
                  0,
                  {{19, 1.0e20}, {24, 1.0}, {197, 2e11 / 2.6}}},
        BlockCase{"Concrete2018TensilePressure",
                  mat("CONCRETE_2018", 1,
                      {{1, 2400},
                       {2, 1e10},
                       {7, 2e10},
                       {8, 3e10},
                       {9, 20e6},
                       {11, 0.05},
                       {13, 3e6},
                       {14, 30e6},
                       {26, 0.5}}),
                  0,
                  {{21, 0.75},
                   {24, 1.0},
                   {32, c2018_eta(3e6, 30e6, 0.5)},
                   {31, -2.5 * 3e6 * 30e6 / (1.5 * 33e6 * c2018_eta(3e6, 30e6, 0.5))},
                   {3, nu_of(1e10, 2e10)},
                   {81, 3.0}}},
        BlockCase{
            "MmCeramicCapConstants",
            mat("MM_CERAMIC", 1,
                {{1, 3800}, {2, 1.5e11}, {7, 3e9}, {8, 1e9}, {9, -2e8}, {10, 6e9}, {15, 2e11}}),
            0,
            {{23, 2e9 / 1.2e9},
             {24, (1.0 - 2.0 / 3.6) * 3e9},
             {25, (2e9 / 1.2e9) / (6e9 - (2e9 / 1.2e9 * 1e9 + (1.0 - 2.0 / 3.6) * 3e9))},
             {17, 1.0e20}}},
        BlockCase{"MhjcCompactionSlopeAndModuli",
                  mat("MHJC", 1,
                      {{1, 2400},
                       {2, 1.5e10},
                       {11, 4.8e7},
                       {18, 1.6e7},
                       {19, 0.001},
                       {20, 8e8},
                       {21, 0.1},
                       {23, 8.5e10}}),
                  0,
                  {{27, (8e8 - 1.6e7) / (0.1 - 0.001)}, {13, 1.0}, {198, 1.6e10}}},
        BlockCase{"MmConcreteRaisesLambdaAndClearsStrainsOfXiYOne",
                  kCompaction + mat("MM_CONCRETE", 1,
                                    {{1, 2400},
                                     {2, 1e10},
                                     {7, 2e10},
                                     {9, 5},
                                     {10, 3e6},
                                     {11, 3e7},
                                     {13, 0.0002},
                                     {17, 0.01},
                                     {21, 0.02}}),
                  0,
                  {{13, 0.001},
                   {15, 1.0},
                   {17, 0.0},
                   {21, 0.0},
                   {12, 0.5},
                   {30, 1.0e20},
                   {37, 3e7},
                   {38, 5e8},
                   {39, 0.1},
                   {40, 3e6 * 3e7 * 1.5 / (3.0 * (3e6 - 1.5e7))},
                   {41, 3e7 / (1e7 - 3e6 * 3e7 * 1.5 / (3.0 * (3e6 - 1.5e7)))}}},
        BlockCase{"MmConcreteKeepsStrainsBesideXiYBelowOne",
                  kCompaction + mat("MM_CONCRETE", 1,
                                    {{1, 2400},
                                     {2, 1e10},
                                     {7, 2e10},
                                     {9, 5},
                                     {10, 3e6},
                                     {11, 3e7},
                                     {13, 0.7},
                                     {15, 0.4},
                                     {17, 0.01},
                                     {34, 2}}),
                  0,
                  {{13, 0.7}, {17, 0.01}, {81, 1.0}}},
        BlockCase{"YeohShearModulusIsTwiceC10",
                  mat("YEOH", 1, {{1, 1100}, {2, 1e9}, {7, 1e6}}),
                  0,
                  {{197, 2e6},
                   {198, 1e9},
                   {3, nu_of(2e6, 1e9)},
                   {2, 4e6 * (1.0 + nu_of(2e6, 1e9))},
                   {81, 1.0}}},
        BlockCase{"BergstromBoyceRateInMicroseconds",
                  mat("BB", 1, {{1, 1.1e-3}, {2, 2e3}, {7, 1.0}, {25, 1}}),
                  3,
                  {{21, 1.0e-6}, {2, 3.0}, {81, 1.0}}},
        BlockCase{"HvrbTakesKFromTheSoundSpeedAndXInMicroseconds",
                  mat("EXPLOSIVE_HVRB", 1, {{1, 1.8}, {2, 0.03}, {10, 0.25}}),
                  3,
                  {{27, 1.0}, {23, 1.0e20}, {26, 1.0}, {197, 0.03}, {198, 1.8 * 0.25 * 0.25}}},
        // c1_0 = (sig_c - sig_x) / (sig_c / 3 - p_x), c2_0 = (1 - c1_0 / 3) sig_c; the caps
        // meet the lines at max(sig_c / 3, p_x) and at p_f = max(sig_c, sig_x) cap_f /
        // (cap_0 c1_f), cap_f 1e20 when not given.
        BlockCase{"MmVelCeramicDerivedStrengthConstants",
                  mat("MM_VEL_CERAMIC", 1,
                      {{1, 3800},
                       {2, 1.5e11},
                       {7, 3e9},
                       {8, 4.5e9},
                       {9, 2e9},
                       {10, 6e9},
                       {11, 0.5},
                       {15, 2e11}}),
                  0,
                  {{31, 1.5},
                   {32, 1.5e9},
                   {33, 1.0e-9},
                   {34, 2.0 + std::log(0.25)},
                   {12, 1.0e20},
                   {38, 1.5e20},
                   {35, 2.0e-20},
                   {36, 3.0 + std::log(0.25)},
                   {10, 6e9}}},
        BlockCase{"IcoceSigCapUnset",
                  mat("CERAMIC_ICOCE", 1,
                      {{1, 3800}, {2, 1.5e11}, {7, 2e11}, {10, 3e9}, {11, 3e8}, {20, 1}}),
                  0,
                  {{12, 1.0e20}, {81, 3.0}}}));

TEST_F(LateBlockDecks, PorousPowderBurnKeepsT0BesideItsHeatingFunction) {
    // The slot list carries numbers, so 12345 marks the place in slot 14 where the function
    // reference goes.
    std::string deck =
        mat("POWDER_BURN_POROUS", 1, {{1, 1600}, {2, 1e9}, {3, 0.3}, {14, 12345}, {19, 293}});
    // This relies on the number being written as plain digits. If it were not found, replace would
    // throw on npos and the test would fail here rather than run with a wrong deck.
    deck.replace(deck.find("12345"), 5, "[fcn(9)]");
    build("*FUNCTION\n9\n1 + 0*t\n" + deck);
    EXPECT_EQ(slot(1, 19), 293.0);
    EXPECT_EQ(slot(1, 21), 1.0);
    // A global set by the processing, not a slot of the material.
    EXPECT_EQ(explosive_present, 1);
}

// In a Celsius model the hot-forming types add the offset in slot 104, where a damage property
// keeps its split increment: with a node-splitting property the run stops.
TEST_F(LateBlockDecks, HotFormingInCelsiusTakesTheOffset) {
    // Must be set before build, because the processing decides by it what goes into slot 104.
    temperature_unit_mode = 1;
    // Slot 4 names damage property 8 and slot 5 thermal property 3. The second field of the damage
    // property is 1 here, which splits no nodes and leaves slot 104 free; the next two tests give
    // 3.
    build(kThermal + "*PROP_DAMAGE_BRITTLE\n8, 1\n1e8\n" +
          mat("HOT_FORMING", 1, {{1, 7800}, {2, 2e11}, {3, 0.3}, {4, 8}, {5, 3}}));
    // This is 273.15 rounded to single precision. The comparison is exact, so an offset stored as
    // the double 273.15 would fail.
    EXPECT_EQ(slot(1, 104), 273.1499938964844);
    // The molar gas constant in J/(mol K), as the SI units of this deck need it.
    EXPECT_DOUBLE_EQ(slot(1, 103), 8.3144598);
}

TEST_F(LateBlockDecks, HotFormingInCelsiusStopsWhenANodeSplitNeedsTheOffsetSlot) {
    // The threadsafe style runs the test binary afresh for the child process instead of continuing
    // from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // EXPECT_EXIT matches its pattern against stderr only, so stdout is redirected first. The
    // block runs in a child process, and the Celsius mode set there does not reach later tests.
    // Field 5 in the message is slot 4, the damage property, since the material ID is field 1.
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            temperature_unit_mode = 1;
            build(kThermal + "*PROP_DAMAGE_BRITTLE\n8, 3\n1e8\n" +
                  mat("HOT_FORMING", 1, {{1, 7800}, {2, 2e11}, {3, 0.3}, {4, 8}, {5, 3}}));
        },
        ::testing::ExitedWithCode(1),
        "\\*MAT \\(type 56\\) \\(material 1, command 1, line 1, field 5\\): a node-splitting "
        "damage property in a Celsius model");
}

// Elsewhere slot 104 keeps the split increment (1.0 when the property leaves it 0).
TEST_F(LateBlockDecks, HotFormingLegacyOutsideCelsiusKeepsTheSplitIncrement) {
    temperature_unit_mode = 0;
    // The same node-splitting property that stops the Celsius run is accepted here, as no offset
    // competes for slot 104. The material values are in mm, ton and s, matching unit system 2.
    build(kThermal + "*PROP_DAMAGE_BRITTLE\n8, 3\n1e8\n" +
              mat("HOT_FORMING_LEGACY", 1, {{1, 7.8e-9}, {2, 2e5}, {3, 0.3}, {4, 8}, {5, 3}}),
          2);
    // The property gives no increment, so this is the default and not a value from the deck.
    EXPECT_EQ(slot(1, 104), 1.0);
    EXPECT_DOUBLE_EQ(slot(1, 103), 8314.4598); // J in N mm
    EXPECT_EQ(slot(1, 9), 1.0);
}

// TRIP names two thermal properties of its own, both required.
TEST_F(LateBlockDecks, TripTakesItsTwoThermalProperties) {
    // The echo has to be open before build, as material_echo() is checked for what the processing
    // wrote.
    echo_open();
    // Property 4 differs from property 3 in every value checked below, so swapped properties would
    // show up.
    build(kThermal + "*PROP_THERMAL\n4, 2e-5, 500, 30, 0.8, 300\n" +
          mat("TRIP", 1, {{1, 7800}, {2, 2e11}, {3, 0.3}, {29, 3}, {30, 4}}));
    // Three times the linear expansion coefficient, 3 * 1.2e-5. Slots from 50 belong to the first
    // property, and the same quantities of the second sit five slots higher, from 55.
    EXPECT_DOUBLE_EQ(slot(1, 50), 3.6e-5);
    // A heat capacity of 0 in the deck becomes 1e20, while the 500 of the second property stays as
    // given in slot 56.
    EXPECT_EQ(slot(1, 51), 1.0e20);
    EXPECT_EQ(slot(1, 52), 45.0);
    EXPECT_DOUBLE_EQ(slot(1, 55), 6e-5);
    EXPECT_EQ(slot(1, 56), 500.0);
    EXPECT_EQ(slot(1, 58), 0.8);
    EXPECT_EQ(slot(1, 59), 300.0);
    EXPECT_EQ(trip_switch, 1);
    EXPECT_THAT(material_echo(), HasSubstr("  Thermal property ID1        3\n"
                                           "  Thermal property ID2        4\n"
                                           "  Type                        TRIP\n"));
    EXPECT_THAT(material_echo(), HasSubstr("[ THERMAL PROPERTIES ]"));
}

// The suspicious-parameter notes: the legacy Bergstrom-Boyce command always, the MHJC concrete
// when its initial bulk modulus exceeds the compacted one.
TEST_F(LateBlockDecks, NotesOfTheLegacyAndMhjcTypes) {
    const std::string path = dir_.string() + "/tervane.attn";
    // Opened before build, so that the notes issued during processing land in this file.
    attn_log_open(path, "1", "1");
    // Materials 2 and 3 differ only in slot 18. Divided by the 0.001 of slot 19 it gives the
    // initial bulk modulus: 1.6e11 for material 2, above the compacted 8.5e10 of slot 23, and
    // 1.6e10 for material 3, below it. So only material 2 earns a note.
    build(mat("BERGSTROM_BOYCE", 1, {{1, 1100}, {2, 2e9}, {7, 1e6}}) +
          mat("MHJC", 2,
              {{1, 2400},
               {2, 1.5e10},
               {11, 4.8e7},
               {18, 1.6e8},
               {19, 0.001},
               {21, 0.1},
               {23, 8.5e10}}) +
          mat("MHJC", 3,
              {{1, 2400},
               {2, 1.5e10},
               {11, 4.8e7},
               {18, 1.6e7},
               {19, 0.001},
               {21, 0.1},
               {23, 8.5e10}}));
    // Closed before the file is read back, so that no text is still waiting in a buffer.
    attn_log_close();
    const std::string log = tervane::testing::slurp(path);
    EXPECT_THAT(log, HasSubstr("note = \"*MAT_BERGSTROM_BOYCE is obsolete (it is recommended to "
                               "shift to *MAT_BB)\"\n"));
    const std::size_t at = log.find("Suspicious material parameters in *MAT_MHJC.");
    ASSERT_NE(at, std::string::npos) << log;
    // Searching from the note onwards ties the ID to this note and not to anything logged earlier.
    EXPECT_THAT(log.substr(at), HasSubstr("material_id = 2\n"));
    EXPECT_EQ(log.find("material_id = 3"), std::string::npos) << log;
    // Starting one character further on skips the note already found; a second one anywhere after
    // it would fail.
    EXPECT_EQ(log.find("Suspicious", at + 1), std::string::npos) << log;
}

// The default that stands for a microsecond: 1.0 in a microsecond system, 1.0e-6 in SI.
TEST(LateBlockDefaults, MicrosecondInTheModelsTimeUnit) {
    // System 5 expects 1.0e-3, a microsecond counted in milliseconds.
    const struct {
        std::int32_t system;
        double value;
    } cases[] = {{3, 1.0}, {1, 1.0e-6}, {0, 1.0e-6}, {5, 1.0e-3}};
    for (const auto& c : cases) {
        current_unit_system = c.system;
        // The tables are rebuilt after each change of current_unit_system, so that the default is
        // looked up for the system just set.
        unit_systems_init();
        EXPECT_DOUBLE_EQ(slot_default_value(SlotDefault::microsecond), c.value) << c.system;
    }
    // No fixture cleans up after a plain TEST, so the last system tried would otherwise stay in
    // force for the tests that follow in this process.
    units_reset();
}

// The averaging iteration settles on the fixed point of its own update; a pass limit it
// cannot reach it reports as a failure rather than leaving a half-way p_s.
TEST(ConcreteTensilePressure, SettlesOrReportsWhyNot) {
    // p0 * xi is 2e7, above fc / 3 = 1e7. With a negative ps this keeps the ratio r below between
    // 0 and 1 and its denominator away from zero.
    const double ft = 3e6, fc = 3e7, p0 = 4e7, xi = 0.5, k = 1.0 / 0.6 - 1.0;
    double ps = 0.0, eta = 0.0;
    // The 1000 is the pass limit; ps and eta are filled in by reference. ASSERT is used because
    // the checks below mean nothing without a settled pair.
    ASSERT_TRUE(standin_steps::concrete_tensile_pressure(ft, fc, p0, xi, k, 1000, ps, eta));
    // One more update is worked out by hand from the returned ps. At the fixed point it must give
    // the same values back: r is about 0.55, q about 0.13, eta about 2.13 and ps about -2.4e6.
    const double r = (fc / 3.0 - ps) / (p0 * xi - ps);
    const double q = k * (r - 1.0) * (r - 1.0);
    EXPECT_NEAR(eta, 3.0 * (fc / (1.0 + q) - ft) / (ft + fc), 1e-5 * eta);
    // The tolerance is scaled by ft, which comes to 30 against a pressure of millions; the one for
    // eta is relative to eta itself.
    EXPECT_NEAR(ps, fc * ft * (-2.0 - q) / ((1.0 + q) * (ft + fc) * eta), 1e-5 * ft);
    // Pressure is positive in compression here, so a tensile pressure has to be negative.
    EXPECT_LT(ps, 0.0);
    // The same input as the settled call, with only the pass limit cut to 2, so the failure can
    // come from nothing but the limit.
    EXPECT_FALSE(standin_steps::concrete_tensile_pressure(ft, fc, p0, xi, k, 2, ps, eta));
    // f_t beyond what f_c allows: the slope is not positive.
    EXPECT_FALSE(standin_steps::concrete_tensile_pressure(4e7, fc, p0, xi, k, 1000, ps, eta));
}

// The strengths echoed for the concrete-internal type lie on its meridians: uniaxial tension
// at p = -f_t/3 and equibiaxial compression at p = 2 f_bc/3 on the tensile meridian, pure shear
// at p = 0 between the two.
TEST(ConcreteInternalStrengths, LieOnTheMeridians) {
    std::array<double, 200> P{};
    // Maps the slot numbers used in the decks, which count from 1, to array indices; s(10) is
    // P[9]. Slots not set below stay zero.
    const auto s = [&P](int k) -> double& { return P[static_cast<std::size_t>(k - 1)]; };
    const double fbt = 3e6, fc = 3e7;
    s(10) = fbt;
    s(11) = fc;
    s(12) = 0.8;  // xi
    s(13) = 0.5;  // lambda
    s(30) = 1e20; // sig_ymax
    s(35) = 6e7;  // p_0
    // The pressure at which the meridian meets zero strength: 9e13 / -2.7e7, about -3.33e6.
    s(38) = fc * fbt / (fbt - fc);
    // Slope of the compressive meridian, 3 * 2.7e7 / 3.6e7 = 2.25. Together with slot 38 it passes
    // through fc at p = fc / 3, as 2.25 * (1e7 + 3.33e6) = 3e7, and through fbt at p = -2 fbt / 3.
    s(39) = 3.0 * (fc - fbt) / (2.0 * fbt + fc);
    // The two values give the tensile meridian different slopes, 1.125 for gamma = 0 and 1.5 for
    // 0.5, while slots 38 and 39 stay the same.
    for (const double gamma : {0.0, 0.5}) {
        s(14) = gamma;
        const standin_steps::ConcreteStrengths f =
            standin_steps::concrete_internal_strengths(P.data());
        // Slope of the tensile meridian, which shares its zero point in slot 38 with the
        // compressive one.
        const double M = s(39) / (2.0 - gamma);
        // The strength appears on both sides because the pressure depends on it. Solved for it,
        // the line gives about 2.73e6 with gamma = 0 and 3.33e6 with gamma = 0.5.
        EXPECT_NEAR(f.tension, M * (-f.tension / 3.0 - s(38)), 1e-9 * fc) << gamma;
        // Uniaxial compression is f_c on the compressive meridian whatever gamma is; the
        // equibiaxial strength lies above it where the tensile meridian is still steep enough.
        EXPECT_GT(f.biaxial, 0.0) << gamma;
        // In pure shear the equivalent stress is sqrt(3) times the shear stress, so both bounds
        // are divided by sqrt(3) to compare like with like.
        EXPECT_GT(f.shear, f.tension / std::sqrt(3.0)) << gamma;
        EXPECT_LT(f.shear, fc / std::sqrt(3.0)) << gamma;
    }
}

// A deck that must end the run with exit code 1, and the message it must leave.
struct StopCase {
    const char* name;
    std::string deck;
    // Optional set-up of global state, run in the child process just before the deck is built;
    // null when a case needs none.
    std::function<void()> before;
    // A regular expression, not plain text, so parentheses that belong to the message are escaped.
    // It also carries the expected line and field.
    std::string text;
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class LateStops : public mattest::MaterialDeck, public ::testing::WithParamInterface<StopCase> {};

// Each case runs in its own child process: redirect the output, run the hook, build the deck.
// Whatever the hook or the stopped build changes in the globals ends with that process.
TEST_P(LateStops, WithTheirMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            if (GetParam().before) GetParam().before();
            build(GetParam().deck);
        },
        ::testing::ExitedWithCode(1), GetParam().text);
}

// Clears the per-phase switches and the overall request together. Either one could count as asking
// for the GPU, and the explosive types stop only when the run asked for none.
void no_gpu() {
    gpu_phase_switches.fill(0);
    gpu_phases_requested = 0;
}

INSTANTIATE_TEST_SUITE_P(
    Decks, LateStops,
    ::testing::Values(
        StopCase{"ZaWithoutThermalProperty", mat("ZA", 1, {{1, 7800}, {2, 2e11}, {3, 0.3}}),
                 nullptr, "MAT_ZA at line 2,6 .*\n.*Thermal property command ID is missing"},
        StopCase{"TripWithoutItsSecondThermalProperty",
                 kThermal + mat("TRIP", 1, {{1, 7800}, {2, 2e11}, {3, 0.3}, {29, 3}}), nullptr,
                 "MAT_TRIP at line 7,8 .*\n.*Invalid thermal property command ID"},
        StopCase{"TripStartingFullyTransformed",
                 kThermal +
                     mat("TRIP", 1, {{1, 7800}, {2, 2e11}, {3, 0.3}, {29, 3}, {30, 3}, {31, 1.0}}),
                 nullptr, "MAT_TRIP at line 8,1 .*\n.*Invalid value"},
        StopCase{"FabricFailureBeforeOnset",
                 mat("FABRIC", 1, {{1, 1000}, {2, 1e9}, {3, 0.3}, {9, 0.2}, {10, 0.1}}), nullptr,
                 "MAT_FABRIC at line 3,4 .*\n.*Failure strain \\(eps_f\\) must not be smaller"},
        StopCase{"ViscousFoamWithoutItsCurve",
                 mat("VISCOUS_FOAM", 1, {{1, 100}, {2, 1e6}, {3, 0.0}}), nullptr,
                 "MAT_VISCOUS_FOAM at line 3,2 .*\n.*Invalid curve/function ID"},
        StopCase{"Concrete2018WithFtAtTheLimitOfGamma",
                 mat("CONCRETE_2018", 1,
                     {{1, 2400}, {2, 1e10}, {7, 2e10}, {9, 20e6}, {13, 3e6}, {14, 30e6}, {26, 2}}),
                 nullptr, "MAT_CONCRETE_2018 at line 3,3 .*\n.*Invalid relationship between ft"},
        StopCase{"MmConcreteWithAnInfiniteTensilePressure",
                 kCompaction +
                     mat("MM_CONCRETE", 1,
                         {{1, 2400}, {2, 1e10}, {7, 2e10}, {9, 5}, {10, 1.5e7}, {11, 3e7}}),
                 nullptr, "MAT_MM_CONCRETE at line 8,3 .*\n.*Invalid relationship between ft"},
        StopCase{
            "MmConcreteWithXiP0BelowFcThird",
            kCompaction +
                mat("MM_CONCRETE", 1,
                    {{1, 2400}, {2, 1e10}, {7, 2e10}, {9, 5}, {10, 3e6}, {11, 3e7}, {12, 0.2}}),
            nullptr, "MAT_MM_CONCRETE at line 8,3 .*\n.*Invalid combination of xi, p0"},
        StopCase{"ConcreteInternalWithFbtAboveFc",
                 kCompaction + mat("CONCRETE_INTERNAL", 1,
                                   {{1, 2400}, {2, 1e10}, {7, 2e10}, {9, 5}, {10, 3e7}, {11, 3e6}}),
                 nullptr, "MAT_CONCRETE_INTERNAL at line 8,3 .*\n.*Invalid relationship"},
        StopCase{
            "ConcreteInternalWithoutCompactionCurve",
            mat("CONCRETE_INTERNAL", 1, {{1, 2400}, {2, 1e10}, {7, 2e10}, {10, 3e6}, {11, 3e7}}),
            nullptr, "MAT_CONCRETE_INTERNAL at line 3,3 .*\n.*Undefined ID of curve"},
        StopCase{"ConcreteWithSmallP0",
                 mat("CONCRETE_2021", 1,
                     {{1, 2400},
                      {2, 1e10},
                      {7, 2e10},
                      {9, 10e6},
                      {13, 3e6},
                      {14, 30e6},
                      {16, 0.6},
                      {17, 0.5}}),
                 nullptr, "MAT_CONCRETE at line 3,3 .*\n.*p0 must be equal to or larger"},
        StopCase{
            "ConcreteWithoutCompactionStrain",
            mat("CONCRETE_2021", 1,
                {{1, 2400}, {2, 1e10}, {7, 2e10}, {9, 40e6}, {13, 3e6}, {14, 30e6}, {16, 0.6}}),
            nullptr, "MAT_CONCRETE at line 3,5 .*\n.*Invalid value"},
        StopCase{"YeohWithNegativePoissonRatio", mat("YEOH", 7, {{1, 1100}, {2, 1e5}, {7, 1e6}}),
                 nullptr, "Inconsistent elastic properties \\( *7\\)"},
        StopCase{"HvrbWithNegativePoissonRatio",
                 mat("EXPLOSIVE_HVRB", 1, {{1, 1.8}, {2, 0.03}, {10, 0.05}}), nullptr,
                 "MAT_EXPLOSIVE_HVRB at line 2,5 .*\n.*Inconsistent elastic properties"},
        StopCase{"ZennoDamageHistoryPastThePointsThirty",
                 mat("ZENNO", 1, {{1, 7800}, {2, 2e11}, {3, 0.3}, {37, 31}}), nullptr,
                 "MAT_ZENNO at line 6,7 .*\n.*Invalid value"},
        StopCase{"ZennoNegativeDamageHistory",
                 mat("ZENNO", 1, {{1, 7800}, {2, 2e11}, {3, 0.3}, {37, -1}}), nullptr,
                 "MAT_ZENNO at line 6,7 .*\n.*Invalid value"},
        StopCase{"IcoceWithWeibullModulusBelowOne",
                 mat("CERAMIC_ICOCE", 1, {{1, 3800}, {2, 1.5e11}, {7, 2e11}, {18, 0.5}}), nullptr,
                 "MAT_CERAMIC_ICOCE at line 4,4 .*\n.*Weibull modulus"},
        StopCase{"SteinbergGuinanWithoutBulkModulus", mat("SG", 1, {{1, 7800}, {2, 8e10}}), nullptr,
                 "MAT_SG at line 2,4 .*\n.*reference bulk modulus K0 must be positive"},
        StopCase{"SteinbergGuinanWithoutThermalProperty",
                 mat("SG", 1, {{1, 7800}, {2, 8e10}, {3, 1.6e11}}), nullptr,
                 "MAT_SG at line 2,6 .*\n.*requires valid thermal properties"},
        StopCase{"SteinbergGuinanWithY0AboveYmax",
                 kThermal + mat("SG", 1,
                                {{1, 7800},
                                 {2, 8e10},
                                 {3, 1.6e11},
                                 {5, 3},
                                 {6, 1},
                                 {7, 5e8},
                                 {8, 4e8},
                                 {15, 300},
                                 {16, 1800}}),
                 nullptr, "MAT_SG at line 5,1 .*\n.*Invalid Steinberg-Guinan strength"},
        StopCase{"SteinbergGuinanWithoutHeatCapacity",
                 kThermal + mat("SG", 1,
                                {{1, 7800},
                                 {2, 8e10},
                                 {3, 1.6e11},
                                 {5, 3},
                                 {6, 1},
                                 {7, 3e8},
                                 {8, 4e8},
                                 {15, 300},
                                 {16, 1800}}),
                 nullptr, "MAT_SG at line 4,6 .*\n.*heat capacity must be positive"},
        // Without a slope of the fractured line its cap constants would be 0 / 0.
        StopCase{"MmVelCeramicWithoutFracturedSlope",
                 mat("MM_VEL_CERAMIC", 1, {{1, 3800}, {2, 1.5e11}, {15, 2e11}}), nullptr,
                 "MAT_MM_VEL_CERAMIC at line 3,5 .*\n.*Invalid value"},
        StopCase{"ExplosiveJwlWithoutGpuRequest",
                 mat("EXPLOSIVE_JWL", 1, {{1, 1800}, {2, 1e9}, {3, 0.3}}), no_gpu,
                 "MAT_EXPLOSIVE_JWL at line 2 .*\n.*Please activate GPU acceleration"},
        StopCase{"ExplosiveInitiationWithoutGpuRequest",
                 mat("EXPLOSIVE_INITIATION", 1, {{1, 1800}, {2, 1e9}, {7, 2e9}}), no_gpu,
                 "MAT_EXPLOSIVE_INITIATION at line 2 .*\n.*Please activate GPU acceleration"},
        StopCase{"ExplosiveHvrbWithoutGpuRequest",
                 mat("EXPLOSIVE_HVRB", 1, {{1, 1630}, {2, 1e9}, {10, 2390}}), no_gpu,
                 "MAT_EXPLOSIVE_HVRB at line 2 .*\n.*Please activate GPU acceleration"}));

TEST_F(LateBlockDecks, GpuTypesRunTheirHostUpdateWhenTheRunAskedForTheGpu) {
    gpu_phase_switches.fill(0);
    // The request is set while every phase switch is off, which is enough to get past the stop of
    // the cases above.
    gpu_phases_requested = 1;
    // Reading is kept apart from materials(), so that the capture holds only what the processing
    // prints. Two materials of the same type show that the notice names the first and is not
    // repeated for the second.
    read(mat("EXPLOSIVE_JWL", 1, {{1, 1800}, {2, 1e9}, {3, 0.3}}) +
         mat("EXPLOSIVE_JWL", 2, {{1, 1800}, {2, 1e9}, {3, 0.3}}));
    ::testing::internal::CaptureStdout();
    materials();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, " No GPU device: *MAT_EXPLOSIVE_JWL (material 1, command 1) runs its host "
                   "update\n");
    // A flag and not a count: it is 1 although the deck holds two explosives.
    EXPECT_EQ(explosive_present, 1);
}

// The initiation and HVRB explosives run like the JWL one: on the host with a GPU request but
// no device, said once.
TEST_F(LateBlockDecks, InitiationAndHvrbRunTheirHostUpdateWhenTheRunAskedForTheGpu) {
    gpu_phase_switches.fill(0);
    gpu_phases_requested = 1;
    // Two different types this time, and still one line naming the first, so the notice is given
    // once per run and not once per type.
    read(mat("EXPLOSIVE_INITIATION", 1, {{1, 1800}, {2, 1e9}, {7, 2e9}}) +
         mat("EXPLOSIVE_HVRB", 2, {{1, 1630}, {2, 1e9}, {10, 2390}}));
    ::testing::internal::CaptureStdout();
    materials();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, " No GPU device: *MAT_EXPLOSIVE_INITIATION (material 1, command 1) runs its "
                   "host update\n");
    EXPECT_EQ(explosive_present, 1);
}

// With the element phases asked for on a device the notice waits for the element modules:
// said when the stress update stayed on the host, dropped when the modules took it.
TEST_F(LateBlockDecks, GpuTypeNoticeWaitsForTheElementModules) {
    gpu_phase_switches.fill(0);
    // With this switch on, materials() cannot know yet where the stress update will run, so it
    // holds the notice back.
    gpu_phase_switches[kGpuElements] = 1;
    gpu_phases_requested = 1;
    // Read once; both passes of the loop process the same stored deck again.
    read(mat("EXPLOSIVE_HVRB", 1, {{1, 1630}, {2, 1e9}, {10, 2390}}));
    // The first pass settles with false, which drops the notice; the second settles with true,
    // which prints it.
    for (const bool hostUpdate : {false, true}) {
        SCOPED_TRACE(hostUpdate);
        standin_steps::gpu_host_notice_reset(); // a new run
        ::testing::internal::CaptureStdout();
        materials();
        // Nothing may be printed yet in either pass, as the decision comes only with the settle
        // call.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        ::testing::internal::CaptureStdout();
        standin_steps::gpu_host_notice_settle(hostUpdate);
        // In the first pass this also shows that a dropped notice stays dropped, even when a later
        // call reports a host update.
        standin_steps::gpu_host_notice_settle(true); // said once at most
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  hostUpdate ? " No GPU device: *MAT_EXPLOSIVE_HVRB (material 1, command 1) runs "
                               "its host update\n"
                             : "");
    }
}

} // namespace
