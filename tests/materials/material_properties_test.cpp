// Material property processing from material commands: ordering, derived constants and
// defaults, the echo block, curve references, failure settings and the stops.

#include "model/element_tables.hpp"
#include "model/gpu_phases.hpp"
#include "material_deck_fixture.hpp"

#include "core/attn_log.hpp"
#include "core/named_arrays.hpp"
#include "core/pool_fixture.hpp"
#include "input/field_reader.hpp"
#include "materials/property_records.hpp"
#include "model/parts.hpp"

#include <gmock/gmock.h>

#include <cmath>
#include <map>
#include <numbers>
#include <sstream>

using namespace tervane;
using ::testing::HasSubstr;

namespace {

using mattest::curve;
using mattest::mat;

// This empty subclass only gives the tests their suite name. The deck helpers and readers they
// call, such as build(), slot() and material_echo(), come from the fixture it derives from.
class MaterialProperties : public mattest::MaterialDeck {};

// The deck gives the ids as 30, 10, 20, so neither deck order nor reverse order would pass. In
// slot(m, s) both numbers count from 1, and m is the position after sorting, not the material id.
TEST_F(MaterialProperties, MaterialsAreStoredInAscendingIdsWithARigidDummyAfterThem) {
    build(mat("ELASTIC", 30, {{1, 7800}, {2, 2e11}, {3, 0.3}}) +
          mat("RIGID", 10, {{1, 7800}, {3, 0.25}}) +
          mat("ELASTIC", 20, {{1, 2700}, {2, 7e10}, {3, 0.33}}));
    // The dummy is not counted: the total stays 3 although position 4 is filled and read below.
    EXPECT_EQ(material_total, 3);
    const std::vector<std::int32_t> ids = {at(ip_mat_i2u, 1), at(ip_mat_i2u, 2), at(ip_mat_i2u, 3),
                                           at(ip_mat_i2u, 4)};
    // The trailing 0 is the id of the dummy. It cannot clash with a deck material, because id 0 is
    // refused as an invalid value (see the IdZero stop).
    EXPECT_EQ(ids, (std::vector<std::int32_t>{10, 20, 30, 0}));
    // Position 1 is id 10, the rigid material of the deck. The dummy at position 4 has to carry
    // the same type number.
    EXPECT_EQ(at(ip_mat_type, 1), 4);
    EXPECT_EQ(at(ip_mat_type, 4), 4);
    // The dummy has a density that is tiny but not 0. The comparison is exact, so a dummy left
    // with an empty block would fail here.
    EXPECT_EQ(slot(4, 1), 1.0e-30);
    // Position 2 is id 20 with density 2700, which shows that the slots moved together with the
    // ids when the materials were sorted.
    EXPECT_EQ(slot(2, 1), 2700.0);
    // The rigid material's moduli come from E = 1 whatever slot 2 holds.
    EXPECT_DOUBLE_EQ(slot(1, 196), 1.0 / 2.5);
    // K = E / (3 (1 - 2 nu)) with E = 1 and nu = 0.25 is 1 / (3 * 0.5) = 0.667. The shear modulus
    // checked before it is E / (2 (1 + nu)) = 1 / 2.5 = 0.4.
    EXPECT_DOUBLE_EQ(slot(1, 198), 1.0 / 3.0 / 0.5);
    EXPECT_EQ(slot(1, 42), slot(1, 196));
    // Not all rigid: the GPU element processing stays as it was.
    EXPECT_EQ(gpu_phase_switches[kGpuElements], 1);
}

// Counterpart of the mixed deck above, where two elastic materials leave the switch at 1. Here the
// single deck material is rigid and so is the dummy after it.
TEST_F(MaterialProperties, ModelOfRigidMaterialsOnlySwitchesGpuElementProcessingOff) {
    build(mat("RIGID", 1, {{1, 7800}, {3, 0.3}}));
    EXPECT_EQ(gpu_phase_switches[kGpuElements], 0);
}

// The values b and c are not in the deck and still get a line with 0.0, unlike damp and pc. A
// minus sign takes the column before the digits, so the numbers stay aligned, and large values
// change to the exponent form.
TEST_F(MaterialProperties, EchoOfAMaterialWithTitleAndItsTypeLines) {
    // The echo has to be open before build(), because the block is written while the materials are
    // processed.
    echo_open();
    build(mat("ELASTIC", 5, {{1, 7850}, {2, 2.1e11}, {3, 0.3}, {7, 1.5}, {10, -2}}, "Steel"));
    // damp and pc (slots 11 and 12) are 0: no line of theirs.
    EXPECT_EQ(material_echo(), "[ MATERIAL PROPERTIES ]\n"
                               "\n"
                               "  MATERIAL ID                 5\n"
                               "  TITLE                       Steel\n"
                               "  Type                        elastic\n"
                               "  Density                     7850.0\n"
                               "  Young's modulus             2.1000E+11\n"
                               "  Poisson's ratio             0.3\n"
                               "  a                           1.5\n"
                               "  b                           0.0\n"
                               "  c                           0.0\n"
                               "  cdec                       -2.0\n"
                               "\n");
}

// The block is the same with the echo on and off.
TEST_F(MaterialProperties, DefaultsAndDerivationsRunWithTheEchoOffToo) {
    // Only five slots are given, so most of the block compared below consists of defaults and
    // derived values.
    const std::string deck = mat("JC", 1, {{1, 8960}, {2, 1.17e11}, {3, 0.355}, {7, 6.5e7}});
    build(deck, 3);
    std::vector<double> off;
    // Keeps a copy of the whole block as the run without the echo left it. Slots count from 1 and
    // the vector from 0, hence the s - 1 in the comparison further down.
    for (std::int32_t s = 1; s <= kMaterialSlots; ++s)
        off.push_back(slot(1, s));
    echo_open();
    // Only the processing is repeated, on the records that build() has already read. Unit system 3
    // has to be passed again, because the eps0 default in slot 14 depends on it. The comparison is
    // exact, since equal input must go through equal arithmetic.
    materials(3);
    for (std::int32_t s = 1; s <= kMaterialSlots; ++s)
        EXPECT_EQ(slot(1, s), off[static_cast<std::size_t>(s - 1)]) << s;
    // This is 1e20 rounded to single precision and widened to double again. A plain 1e20 would
    // fail the exact comparison, although the echo prints both as 1.0000E+20.
    EXPECT_EQ(slot(1, 13), 1.0000000200408773e20); // Tm
    EXPECT_EQ(slot(1, 14), 1.0e-6);                // eps0 in a microsecond system
    EXPECT_EQ(slot(1, 17), 1.0);
    EXPECT_THAT(material_echo(), HasSubstr("  Tm                          1.0000E+20\n"));
}

// One deck with the slots it must lead to. Each pair is a slot number, counted from 1, and its
// expected value; slots that a case does not list are not checked.
struct BlockCase {
    const char* name;
    std::string deck;
    std::int32_t unit_system;
    std::vector<std::pair<std::int32_t, double>> slots; // of the first material
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of BlockCase. Without it a failing case would be reported as a dump of the bytes of the struct
// instead of its name.
void PrintTo(const BlockCase& c, std::ostream* os) {
    *os << c.name;
}

// Adding WithParamInterface to the deck fixture is what makes GetParam() available beside build()
// and slot().
class MaterialBlocks : public mattest::MaterialDeck,
                       public ::testing::WithParamInterface<BlockCase> {};

// EXPECT_DOUBLE_EQ allows a few units in the last place, which the table needs: its expected
// values are formulas that may round differently from the processing.
TEST_P(MaterialBlocks, SlotsHoldTheDerivedValues) {
    build(GetParam().deck, GetParam().unit_system);
    for (const auto& [s, v] : GetParam().slots)
        EXPECT_DOUBLE_EQ(slot(1, s), v) << "slot " << s;
}

const double kSteelNu = 0.3;
// In CeramicGivenInShearAndBulkModuli slot 2 enters as G = 9.016e10 and slot 20 as K = 1.3095e11.
// Then nu = (3K - 2G) / (6K + 2G) = 0.22 goes to slot 3, and slot 2 is overwritten with E = 2G (1
// + nu) = 2.2e11. In ConcreteLegacyXiFromFcAndP0 slot 32 is 3 * 8 / 22 = 1.09 and slot 31 is -120
// / 48 = -2.5. The two HJC cases belong together: slot 20 becomes 1e20 only if slot 21 is 0 as
// well. The multilayer case turns 90 degrees into pi / 2 and forces slot 12 positive and slot 13
// negative.
INSTANTIATE_TEST_SUITE_P(
    Types, MaterialBlocks,
    ::testing::Values(
        BlockCase{"JcEps0WithoutUnits",
                  mat("JC", 1, {{1, 1}, {2, 1}, {3, 0.3}}),
                  0,
                  {{14, 1.0}, {13, 1.0000000200408773e20}, {18, 1.0}}},
        BlockCase{
            "JcEps0InMilliseconds", mat("JC", 1, {{1, 1}, {2, 1}, {3, 0.3}}), 5, {{14, 1.0e-3}}},
        BlockCase{"MetalEps0IsOneInEverySystem",
                  curve(4, "0, 1e8\n1, 2e8\n") +
                      mat("METAL", 1, {{1, 1}, {2, 1}, {3, 0.3}, {7, 4}}),
                  3,
                  {{11, 1.0}, {7, 1.0}, {15, 1.0000000200408773e20}}},
        BlockCase{"FluidModuliFromBulkModulusAndShearStiffness",
                  mat("FLUID", 1, {{1, 1000}, {2, 2.2e9}, {3, 1e-3}, {7, 0.5}}),
                  0,
                  {{197, 0.5}, {198, 2.2e9}, {4, -1.0e20}}},
        BlockCase{
            "CeramicFailureSettingsFromItsOwnSlots",
            mat("CERAMIC", 1, {{1, 3800}, {2, 1.5e11}, {7, 2e9}, {13, 0.5}, {14, 0.7}, {15, 2e11}}),
            0,
            {{19, 1.0e20},
             {23, 3.0},
             {80, 8.0},
             {81, 3.0},
             {82, 2e9},
             {83, 1e20},
             {84, 0.5},
             {85, 0.7},
             {12, 1e9},
             {20, 1e20}}},
        BlockCase{"HjcDamageDefaultsOnlyWhenBothAreZero",
                  mat("HJC_CONCRETE", 1,
                      {{1, 2400},
                       {2, 1.5e10},
                       {11, 4.8e7},
                       {12, 4e6},
                       {16, 1.6e7},
                       {17, 0.001},
                       {18, 8e8},
                       {19, 0.1},
                       {22, 8.5e10}}),
                  0,
                  {{20, 1.0e20}, {27, (8e8 - 1.6e7) / (0.1 - 0.001)}, {13, 1.0}}},
        BlockCase{"HjcKeepsD1ZeroBesideD2",
                  mat("HJC_CONCRETE", 1,
                      {{1, 2400},
                       {2, 1.5e10},
                       {11, 4.8e7},
                       {12, 4e6},
                       {17, 0.001},
                       {19, 0.1},
                       {21, 0.5},
                       {22, 8.5e10}}),
                  0,
                  {{20, 0.0}}},
        BlockCase{"MultilayerSignsAndRadians",
                  mat("MULTILAYER_ORTHOTROPIC", 1,
                      {{1, 1600},
                       {2, 5e10},
                       {3, 1e10},
                       {5, 0.3},
                       {12, -0.02},
                       {13, 0.03},
                       {14, 2},
                       {16, 90}}),
                  0,
                  {{12, 0.02}, {13, -0.03}, {16, std::numbers::pi / 2}, {81, 2.0}}},
        BlockCase{
            "ConcreteLegacyXiFromFcAndP0",
            mat("CONCRETE_2017", 1,
                {{1, 2400},
                 {2, 1e10},
                 {7, 2e10},
                 {9, 10},
                 {10, 100},
                 {11, 0.05},
                 {13, 2},
                 {14, 20},
                 {17, 0.01},
                 {18, 0.05}}),
            0,
            {{21, 1.0},
             {32, 3.0 * (10 - 2) / 22.0},
             {31, -3.0 * 20 * 2 / (2.0 * 22 * (3.0 * 8 / 22))},
             {16, 1.0},
             {81, 3.0}}},
        BlockCase{"CeramicGivenInShearAndBulkModuli",
                  mat("JH_CERAMIC", 1,
                      {{1, 3700}, {2, 9.016e10}, {15, 2.79e9}, {16, 1.46e9}, {20, 1.3095e11}}),
                  0,
                  {{3, (3 * 1.3095e11 - 2 * 9.016e10) / (6 * 1.3095e11 + 2 * 9.016e10)},
                   {2, 2 * 9.016e10 *
                           (1 + (3 * 1.3095e11 - 2 * 9.016e10) / (6 * 1.3095e11 + 2 * 9.016e10))},
                   {28, 1.5 * (2.79e9 - 1.46e9)},
                   {24, 1.0e20}}}));

// Slot 16 is left out of the deck, so phel has to be computed from the elastic limit in slot 15.
// The test solves the same equation on its own and compares the results.
TEST_F(MaterialProperties, JhCeramicComputesPhelFromTheHugoniotElasticLimit) {
    // The moduli and the limit are those of the ceramic case in the table above, which gives phel
    // itself as 1.46e9. The value computed here comes out close to that.
    const double G = 9.016e10, K1 = 1.3095e11, hel = 2.79e9;
    build(mat("JH_CERAMIC", 1, {{1, 3700}, {2, G}, {15, hel}, {20, K1}, {23, 1}}));
    // The volumetric strain at which the elastic limit is reached, by bisection.
    double lo = 0.0, hi = 1.0;
    // The stress grows with mu, from 0 at mu = 0 to about 1.9e11 at mu = 1, so the interval holds
    // exactly one crossing of 2.79e9. Well before 200 halvings the interval is down to the
    // resolution of a double; the further rounds change nothing that matters.
    for (int i = 0; i < 200; ++i) {
        // The conditional expression below yields hi or lo itself, not a copy, so the assignment
        // moves one end of the interval to mu: the upper end if the stress is already above the
        // limit, otherwise the lower.
        const double mu = 0.5 * (lo + hi);
        (4.0 / 3.0 * G * mu / (1 + mu) + K1 * mu > hel ? hi : lo) = mu;
    }
    // The root is near mu = 0.0112, which gives a pressure of about 1.46e9.
    const double phel = K1 * lo;
    // The tolerance of 0.2 percent, about 2.9e6 here, leaves the processing free to solve the
    // equation less finely than the bisection does.
    EXPECT_NEAR(slot(1, 16), phel, 2e-3 * phel);
    // Built from the phel in slot 16 and not from the bisection result, so that the 0.2 percent of
    // the line before does not enter. The value is about 1.5 * (2.79e9 - 1.46e9) = 2.0e9.
    EXPECT_DOUBLE_EQ(slot(1, 28), 1.5 * (hel - slot(1, 16)));
    EXPECT_EQ(slot(1, 81), 1.0); // erode
    // All three switches are compared, so the middle one has to stay 0. The first and third are
    // the ones that the brittle node splitting test below looks at too.
    EXPECT_EQ(node_split_switches, (std::array<std::int32_t, 3>{1, 0, 1}));
    EXPECT_EQ(damage_array_request, 1);
}

// Slot 2 enters as the bulk modulus 2e9 and is overwritten with E = 6 (4e5 + 1e5) = 3e6. With nu =
// (6e9 - 3e6) / 1.2e10 = 0.49975 the shear modulus is about 1.0e6, and the bulk modulus given
// survives only in slot 198. A small bulk modulus makes nu negative: 1e5 gives -4.5, which is the
// MooneyRivlinWithNegativePoisson stop.
TEST_F(MaterialProperties, MooneyRivlinTurnsItsConstantsIntoElasticModuli) {
    build(mat("MOONEY_RIVLIN", 1, {{1, 1100}, {2, 2e9}, {7, 4e5}, {8, 1e5}}));
    const double E = 6 * 5e5, nu = (3 * 2e9 - E) / (6 * 2e9);
    EXPECT_DOUBLE_EQ(slot(1, 2), E);
    EXPECT_DOUBLE_EQ(slot(1, 3), nu);
    EXPECT_DOUBLE_EQ(slot(1, 197), E / (2 + 2 * nu));
    EXPECT_DOUBLE_EQ(slot(1, 198), 2e9);
}

// The curves stand in the deck as 71, 72, 73 and so have the indices 1, 2, 3. The granular
// material names 72 before 71, so that an index taken from the order of use would be noticed.
TEST_F(MaterialProperties, CurveReferencesBecomeIndicesAndTheEchoShowsTheIds) {
    echo_open();
    build(curve(71, "0, 1\n1, 2\n") + curve(72, "0, 1\n1, 2\n") +
          curve(73, "0, 3e8\n0.5, 2e8\n1, 4e8\n") +
          mat("METAL", 1, {{1, 7800}, {2, 2e11}, {3, 0.3}, {7, 73}}) +
          mat("GRANULAR", 2, {{1, 2000}, {2, 1e8}, {3, 0.2}, {7, 72}, {8, 71}}));
    EXPECT_EQ(slot(1, 7), 3.0);
    EXPECT_EQ(slot(2, 7), 2.0);
    EXPECT_EQ(slot(2, 8), 1.0);
    // Slot 9 is a reference that the deck does not give. It stays 0 and does not stop the run,
    // whereas a missing second curve in slot 8 does (GranularWithoutSecondCurve).
    EXPECT_EQ(slot(2, 9), 0.0);
    // By now slot 7 holds the index 3, yet the echo has to show 73, the id that the user wrote.
    EXPECT_THAT(material_echo(), HasSubstr("  lcid                        73\n"));
    EXPECT_THAT(material_echo(), HasSubstr("  lcid2                       71\n"));
}

TEST_F(MaterialProperties, CreepModulusGivenAsAFunctionLeavesTheGpuAndGivesE) {
    echo_open();
    // The helper takes numbers only, so 12345 is put in as a marker and replaced by the function
    // reference in the next step. The marker must not occur anywhere else in the deck text,
    // because only its first occurrence is replaced.
    std::string deck = mat("CREEP", 1, {{1, 7800}, {2, 12345}, {3, 0.3}});
    deck.replace(deck.find("12345"), 5, "[fcn(9)]");
    // The term 0*t makes this a function of time with the constant value 2.0e11, so the derived
    // modulus can be given exactly.
    build("*FUNCTION\n9\n2.0e11 + 0*t\n" + deck);
    // An ASSERT, because the checks after it mean nothing if the reference was not read as
    // function 9.
    ASSERT_EQ(fcn(1, 2), 9);
    EXPECT_EQ(slot(1, 22), 1.0); // the function's index
    // A modulus that comes from a function takes the element processing off the devices.
    EXPECT_EQ(gpu_element_switch, 0);
    // G = E / (2 (1 + nu)) with the function value as E: 2.0e11 / 2.6 = 7.7e10. The number in slot
    // 2 plays no part.
    EXPECT_DOUBLE_EQ(slot(1, 197), 0.5 * 2.0e11 / 1.3);
    EXPECT_THAT(material_echo(), HasSubstr("  Young's modulus (curve ID)  9\n"));
    // The four blanks at the end matter. The line with the curve ID also begins with the words
    // Young's modulus, but has a single blank and a bracket after them, so only the plain value
    // line would match here.
    EXPECT_THAT(material_echo(), ::testing::Not(HasSubstr("  Young's modulus    ")));
}

// A curve slot naming a function (evaluated through the run-wide context) keeps the stress
// update off the devices; the same slot naming a tabulated curve leaves it there.
struct CurveSlotRoute {
    // The material word and its slots as mat() takes them. The map leaves out the curve slot,
    // which the test fills in itself.
    const char* word;
    std::int32_t curve_slot; // holds id 9
    std::map<int, double> slots;
    bool function;
};

// Each parameter is one material word with one kind of reference, so a failure points at the pair
// that went wrong.
class CurveSlotRoutes : public mattest::MaterialDeck,
                        public ::testing::WithParamInterface<CurveSlotRoute> {};

TEST_P(CurveSlotRoutes, FunctionsKeepTheStressUpdateOnTheCpu) {
    const CurveSlotRoute& r = GetParam();
    // A copy, since the parameter is const and operator[] on a map may insert an entry.
    std::map<int, double> slots = r.slots;
    slots[r.curve_slot] = 9;
    // The function and the curve share the id 9 and are the only entry of their deck. Both
    // therefore get index 1, and the kind of the reference is the one thing that can change the
    // switch.
    build((r.function ? "*FUNCTION\n9\n3.0e8 + 1.0e6*t\n" : curve(9, "0, 3e8\n1, 4e8\n")) +
          mat(r.word, 1, slots));
    EXPECT_EQ(slot(1, r.curve_slot), 1.0); // the curve-table index
    EXPECT_EQ(gpu_element_switch, r.function ? 0 : 1);
}

// Slot 12 is missing here and slot 7 in the map for FORMING_R, because those are the curve slots
// that the cases fill with id 9.
const std::map<int, double> kVpSlots = {{1, 7800}, {2, 2e11}, {3, 0.3}, {7, 3e8}};
const std::map<int, double> kFormingSlots = {{1, 7800}, {2, 2e11}, {3, 0.3},
                                             {9, 1.8},  {10, 1.6}, {11, 2.2}};

// Each word appears once with a curve and once with a function. The curve case shows that the
// switch goes to 0 because of the function and not because of the material type.
INSTANTIATE_TEST_SUITE_P(Library, CurveSlotRoutes,
                         ::testing::Values(CurveSlotRoute{"VISCO_PLASTIC", 12, kVpSlots, false},
                                           CurveSlotRoute{"VISCO_PLASTIC", 12, kVpSlots, true},
                                           CurveSlotRoute{"FORMING_R", 7, kFormingSlots, false},
                                           CurveSlotRoute{"FORMING_R", 7, kFormingSlots, true}));

TEST_F(MaterialProperties, DamagePropertiesOfListedConcealedMaterialsAreRememberedAtEveryPosition) {
    // Position 150 is the last of the list and the 149 before it are 0, so a search that stops at
    // the first 0 or after a smaller fixed number of positions would miss material 12.
    concealed_material_list.assign(150, 0);
    concealed_material_list[149] = 12; // position 150
    echo_open();
    // Property 77 has failure type 3 and the value 0.25. The material refers to it through slot 4.
    build("*PROP_DAMAGE_STRAIN\n77, 3\n0.25\n" +
          mat("ELASTIC", 12, {{1, 7800}, {2, 2e11}, {3, 0.3}, {4, 77}}, "Library steel"));
    // Concealment passes from the material to the damage property it names: 77 is remembered,
    // while 78, which nothing refers to, is not.
    EXPECT_TRUE(concealed_damage_property(77));
    EXPECT_FALSE(concealed_damage_property(78));
    // Hiding acts on the echo alone. The damage type, the value 0.25 and the split increment still
    // reach the block, as they would for an open material.
    EXPECT_EQ(slot(1, 80), 5.0);
    EXPECT_EQ(slot(1, 82), 0.25);
    EXPECT_EQ(slot(1, 104), 1.0);
    EXPECT_EQ(stress_split_flag, 1);
    // Only the header shows.
    EXPECT_EQ(material_echo(), "[ MATERIAL PROPERTIES ]\n\n"
                               "  MATERIAL ID                 12\n"
                               "  TITLE                       Library steel\n\n");
}

// ---- Damage types against material types ---------------------------------------------------

struct DamageCase {
    // Two type numbers and the start of the message expected for the pair. One test body serves
    // the accepted and the refused pairs, and the text decides which branch runs.
    std::int32_t material_type;
    std::int32_t damage_type;
    const char* text; // empty: accepted
};

class DamageTypes : public mattest::MaterialDeck,
                    public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamageTypes, AreCheckedAgainstTheMaterialType) {
    // In the threadsafe style the child process starts the test binary anew and runs this test up
    // to the EXPECT_EXIT, so everything before that statement takes place in the child too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The check is called directly, without a deck. The work record only points at these arrays,
    // so they have to live as long as it does; they start with zeros, so each value checked below
    // was written by the call.
    std::array<double, kMaterialSlots> slots{};
    std::array<std::int32_t, kMaterialSlots> fcns{};
    MaterialWork m;
    m.type = GetParam().material_type;
    m.slots = slots.data();
    m.fcns = fcns.data();
    DamageRecord d;
    d.damage_type = GetParam().damage_type;
    d.failure_type = 1;
    // A split increment of 0 counts as not given: the accepted pairs expect 1 in slot 104.
    d.split_increment = 0.0;
    if (std::string(GetParam().text).empty()) {
        // An accepted pair runs in this process, because the block it writes is looked at
        // afterwards. Slot 80 takes the damage type and slot 81 the failure type.
        material_damage_apply(m, d);
        EXPECT_EQ(m.slot(80), d.damage_type);
        EXPECT_EQ(m.slot(81), 1.0);
        EXPECT_EQ(m.slot(104), 1.0);
    } else {
        // A refused pair ends the process, so it runs in a child. GoogleTest matches the text
        // against the error stream only, which is why standard output is redirected first.
        EXPECT_EXIT(
            {
                pooltest::stdout_to_stderr();
                material_damage_apply(m, d);
            },
            ::testing::ExitedWithCode(1), GetParam().text);
    }
}

// Damage type 17 is tried on both sides: materials 3 and 33 take it, 1 and 2 do not. Material 33
// is refused type 14 all the same, so the regularised types do not share one list of materials.
// Damage type 2 on material 1 gives the general message instead of one that names the command.
INSTANTIATE_TEST_SUITE_P(
    Combinations, DamageTypes,
    ::testing::Values(DamageCase{3, 17, ""}, DamageCase{33, 17, ""},
                      DamageCase{2, 17, "CL_0_45_90_REGULARIZE can only be combined"},
                      DamageCase{1, 17, "CL_0_45_90_REGULARIZE can only be combined"},
                      DamageCase{33, 14, "CL_REGULARIZE can only be combined"},
                      DamageCase{2, 16, "JC_REGULARIZE can only be combined"},
                      DamageCase{6, 19, "CL_EXTENDED_REGULARIZE can only be combined"},
                      DamageCase{1, 6, ""}, DamageCase{1, 2, "Invalid damage type"},
                      DamageCase{3, 2, ""}));

// ---- Curve references of the types that used to drop unknown ids ----------------------------

TEST_F(MaterialProperties, ReferenceThatNamesNothingStopsEvenWhereItWasDropped) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::array<double, kMaterialSlots> slots{};
    std::array<std::int32_t, kMaterialSlots> fcns{};
    // Curve 5 is the only one in the table, so its index is 1, which differs from its id and from
    // the unknown id 6 used later.
    add_pairs(5, {{0, 1}, {1, 2}});
    MaterialWork m;
    m.slots = slots.data();
    m.fcns = fcns.data();
    m.type = 65;
    m.slot(7) = 5;
    // The id is replaced in place: slot 7 goes in as 5 and comes out as 1.
    material_references(m);
    EXPECT_EQ(m.slot(7), 1.0);
    // The slot has to be set again, as it now holds an index and no longer an id. No curve or
    // function has the id 6.
    m.slot(7) = 6;
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            material_references(m);
        },
        ::testing::ExitedWithCode(1), "Invalid curve/function ID");
}

// ---- Stops ----------------------------------------------------------------------------------

struct StopCase {
    // The name is used for the report only. The text is a regular expression that has to match
    // somewhere in the error output.
    const char* name;
    std::string deck;
    const char* text;
};

// Needed for the same reason as the overload for BlockCase: the report names the case instead of
// dumping its bytes.
void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class MaterialStops : public mattest::MaterialDeck,
                      public ::testing::WithParamInterface<StopCase> {};

// The whole build runs in the child, so the tables of this process are not filled by a deck that
// is refused halfway.
TEST_P(MaterialStops, WithTheirMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            build(GetParam().deck);
        },
        ::testing::ExitedWithCode(1), GetParam().text);
}

// The patterns are regular expressions, so brackets and asterisks of the messages are escaped. A
// position such as 2,6 is the line and the field: the id is field 1, so slot 5 is field 6, slot 4
// is field 5 and slot 6 is field 7. ConcreteWithSmallP0 has p0 = 10 below 30 / 2 = 15, whereas the
// concrete case among the blocks has 10 against 20 / 2 and is accepted. ClExtendedPhiAboveOne lies
// just above the limit of 1.
INSTANTIATE_TEST_SUITE_P(
    Decks, MaterialStops,
    ::testing::Values(
        StopCase{"MetalWithoutCurve", mat("METAL", 1, {{1, 7800}, {2, 2e11}, {3, 0.3}}, "M"),
                 "MAT_METAL at line 4,1 .*\n.*Invalid curve/function ID"},
        StopCase{"GranularWithoutSecondCurve",
                 curve(3, "0, 1\n1, 2\n") +
                     mat("GRANULAR", 1, {{1, 2000}, {2, 1e8}, {3, 0.2}, {7, 3}}),
                 "MAT_GRANULAR at line 7,2 .*\n.*Invalid curve/function ID"},
        StopCase{"JcReferenceAboveMelting",
                 mat("JC", 1, {{1, 8960}, {2, 1.17e11}, {3, 0.355}, {12, 300}, {13, 200}}),
                 "Reference temperature \\(T0\\) must not be higher"},
        StopCase{"PhelFarFromTheComputedOne",
                 mat("JH_CERAMIC", 1,
                     {{1, 3700}, {2, 9.016e10}, {15, 2.79e9}, {16, 1.3e9}, {20, 1.3095e11}}),
                 "phel is inconsistent with HEL"},
        StopCase{"MooneyRivlinWithNegativePoisson",
                 mat("MOONEY_RIVLIN", 1, {{1, 1100}, {2, 1e5}, {7, 4e5}, {8, 1e5}}),
                 "Inconsistent elastic properties \\( *1\\)"},
        StopCase{"ConcreteWithSmallP0",
                 mat("CONCRETE_2017", 1, {{1, 2400}, {2, 1e10}, {7, 2e10}, {9, 10}, {14, 30}}),
                 "p0 must be equal to or larger than fc/2"},
        StopCase{"IdZero", mat("ELASTIC", 0, {{1, 7800}, {2, 2e11}, {3, 0.3}}), "Invalid value"},
        StopCase{"IdTooLarge", mat("ELASTIC", 1000000000, {{1, 7800}, {2, 2e11}, {3, 0.3}}),
                 "Invalid value"},
        StopCase{"UnknownThermalProperty",
                 mat("JC", 4, {{1, 7800}, {2, 2e11}, {3, 0.3}, {5, 2}}),
                 "Error in command \\*MAT_JC at line 2,6 in file .*\n.*Invalid thermal property "
                 "command ID"},
        // Damage properties: an unknown id, the range checks of the extended Cockcroft-Latham
        // type, the parameters a formula divides by, a field reference to no field, and the
        // direction-reading types on a model that has no directions.
        StopCase{"UnknownDamageProperty",
                 mat("JC", 4, {{1, 7800}, {2, 2e11}, {3, 0.3}, {4, 9}}),
                 "Error in command \\*MAT_JC at line 2,5 in file .*\n.*Invalid damage property "
                 "command ID"},
        StopCase{"ClExtendedPhiAboveOne",
                 "*PROP_DAMAGE_CL_EXTENDED\n5, 1\n1e6, 1.0000001\n" +
                     mat("JC", 4, {{1, 7800}, {2, 2e11}, {3, 0.3}, {4, 5}}),
                 "Error in command \\*PROP_DAMAGE_CL_EXTENDED at line 3,2 .*\n.*Invalid value"},
        StopCase{"TrvIsoWithoutWtrv",
                 "*PROP_DAMAGE_TRV_ISO\n5, 1\n1e-6, 1e-6, 0\n" +
                     mat("JC", 4, {{1, 7800}, {2, 2e11}, {3, 0.3}, {4, 5}}),
                 "Error in command \\*PROP_DAMAGE_TRV_ISO at line 3,3 .*\n.*Invalid value"},
        StopCase{"ShearBandWithoutDecayTime",
                 "*PROP_DAMAGE_ADIABATIC_SHEAR_BAND\n5, 1\n1, 1, 1, 1, 0, 1\n" +
                     mat("JC", 4, {{1, 7800}, {2, 2e11}, {3, 0.3}, {4, 5}}),
                 "Error in command \\*PROP_DAMAGE_ADIABATIC_SHEAR_BAND at line 3,5 .*\n.*Invalid "
                 "value"},
        StopCase{"FieldReferenceToAFunctionThatIsNoField",
                 "*FUNCTION\n9\n2.0e6 + 0*t\n*PROP_DAMAGE_CL\n5, 1\n[fcn(9)]\n" +
                     mat("JC", 4, {{1, 7800}, {2, 2e11}, {3, 0.3}, {4, 5}}),
                 "Error in command \\*PROP_DAMAGE_CL at line 6,1 .*\n.*Invalid curve/function ID"},
        StopCase{"DirectionTypeOnJohnsonCook",
                 "*PROP_DAMAGE_CL_0_45_90\n5, 1\n1e6, 1e6, 1e6\n" +
                     mat("JC", 4, {{1, 7800}, {2, 2e11}, {3, 0.3}, {4, 5}}),
                 "Error in command \\*MAT_JC at line 5,5 .*\n.*Invalid damage type"},
        StopCase{"UnknownEquationOfState",
                 mat("JC", 4, {{1, 7800}, {2, 2e11}, {3, 0.3}, {6, 3}}),
                 "Error in command \\*MAT_JC at line 2,7 .*\n.*Invalid EOS ID"}));

// ---- Damage, thermal and equation-of-state properties -----------------------------------

// The material receives the defaults, the echo shows the values as given.
TEST_F(MaterialProperties, DamagePropertyDefaultsReachTheMaterialNotTheEcho) {
    echo_open();
    // The deck gives failure type 0 and three constants. What the checks look for beyond these,
    // eps0 and the split increment, has to come from defaults.
    build("*PROP_DAMAGE_JC\n7, 0\n-0.1, 0.5, -0.5\n" +
          mat("JC", 1, {{1, 7800}, {2, 2e11}, {3, 0.3}, {4, 7}}));
    EXPECT_EQ(slot(1, 80), 1.0);
    EXPECT_EQ(slot(1, 81), 0.0);
    EXPECT_EQ(slot(1, 84), -0.5);
    EXPECT_EQ(slot(1, 87), 1.0);  // eps0
    EXPECT_EQ(slot(1, 104), 1.0); // split damage increment
    const std::string echo = echo_text();
    const std::size_t at = echo.find("[ DAMAGE PROPERTIES ]");
    // An ASSERT, since substr() throws when it is given npos.
    ASSERT_NE(at, std::string::npos) << echo;
    // The comparison runs from the header to the end of the echo, so it also fails if anything is
    // written after this block.
    EXPECT_EQ(echo.substr(at), "[ DAMAGE PROPERTIES ]\n"
                               "\n"
                               "  DAMAGE ID                   7\n"
                               "  TITLE                       -no title-\n"
                               "  Type                        Johnson-Cook\n"
                               "  Failure type                zero stress\n"
                               "  D1                         -0.1\n"
                               "  D2                          0.5\n"
                               "  D3                          0.5\n"
                               "  D4                          0.0\n"
                               "  D5                          0.0\n"
                               "  eps0                        0.0\n"
                               "  T0                          0.0\n"
                               "  Tm                          0.0\n"
                               "  eps_m                       0.0\n"
                               "\n");
}

// A brittle property splitting nodes: Kc = 0 becomes 1e20, node splitting fetches histories
// and rotations, and the fracture energy is booked.
TEST_F(MaterialProperties, BrittleNodeSplittingProperty) {
    echo_open();
    // Failure type 3 and a strength of 1e8 are given; Kc is left out.
    build("*PROP_DAMAGE_BRITTLE\n8, 3\n1e8\n" +
          mat("JC", 1, {{1, 7800}, {2, 2e11}, {3, 0.3}, {4, 8}}));
    EXPECT_EQ(slot(1, 83), 1.0e20);
    EXPECT_EQ(node_split_switches[0], 1);
    EXPECT_EQ(node_split_switches[2], 1);
    EXPECT_EQ(fracture_energy_switch, 1);
    // Failure type 3 takes its crack direction from the stress, as the echo line below states. The
    // concealed property above has the same failure type and sets the same flag.
    EXPECT_EQ(stress_split_flag, 1);
    EXPECT_THAT(echo_text(), HasSubstr("  Failure type                node splitting\n"
                                       "  Crack direction             stress based\n"
                                       "  Split damage increment      0.0\n"
                                       "  Material interface cracks   allowed\n"
                                       "  sigs                        1.0000E+08\n"
                                       "  Kc                          0.0\n"));
}

// A failure type above 4 is node splitting without a crack direction of the list: the echo shows
// only the interface line, and the brittle damage books its fracture energy.
TEST_F(MaterialProperties, FailureTypeAboveFourSplitsNodes) {
    echo_open();
    build("*PROP_DAMAGE_BRITTLE\n8, 7, 1\n1e8\n" +
          mat("JC", 1, {{1, 7800}, {2, 2e11}, {3, 0.3}, {4, 8}}));
    // The number is kept as it was given and not mapped to one of the listed types.
    EXPECT_EQ(slot(1, 81), 7.0);
    EXPECT_EQ(fracture_energy_switch, 1);
    const std::string echo = echo_text();
    EXPECT_THAT(echo, HasSubstr("  Type                        brittle\n"
                                "  Material interface cracks   not allowed\n"
                                "  sigs                        1.0000E+08\n"));
    // Searched in the whole echo, so the line may not turn up in the material block either.
    EXPECT_THAT(echo, ::testing::Not(HasSubstr("Failure type")));
}

TEST_F(MaterialProperties, ThermalPropertyValuesAndEcho) {
    echo_open();
    // The fields are the id, the expansion, the heat capacity, the conductivity, the plastic work
    // conversion and the reference temperature. The last one is the emissivity. The zeros for heat
    // capacity and work conversion ask for the defaults.
    build("*PROP_THERMAL\n3, 1.2e-5, 0, 45, 0, 293, 0, 1\n" +
          mat("JC", 1, {{1, 7800}, {2, 2e11}, {3, 0.3}, {5, 3}}));
    EXPECT_EQ(slot(1, 120), 1.0);
    // The block holds three times the linear coefficient, the volumetric expansion: 3 * 1.2e-5 =
    // 3.6e-5. The echo keeps the linear value.
    EXPECT_DOUBLE_EQ(slot(1, 71), 3.6e-5);
    EXPECT_EQ(slot(1, 72), 1.0e20);
    EXPECT_EQ(slot(1, 73), 45.0);
    // The two defaults differ in the echo: the work conversion becomes 0.9 in the block and is
    // printed as 0.0, while the heat capacity is printed with its replaced value of 1e20.
    EXPECT_EQ(slot(1, 74), 0.9);
    EXPECT_EQ(slot(1, 75), 293.0);
    const std::string echo = echo_text();
    const std::size_t at = echo.find("[ THERMAL PROPERTIES ]");
    ASSERT_NE(at, std::string::npos) << echo;
    EXPECT_EQ(echo.substr(at), "[ THERMAL PROPERTIES ]\n"
                               "\n"
                               "  THERMAL ID                  3\n"
                               "  TITLE                       -no title-\n"
                               "  Type                        constant\n"
                               "  Heat expansion coefficient  0.000012\n"
                               "  Heat capacity               1.0000E+20\n"
                               "  Thermal conductivity        45.0\n"
                               "  Plastic work conversion     0.0\n"
                               "  Reference temperature       293.0\n"
                               "  Emissivity                  1.0\n"
                               "\n");
}

// A Gruneisen equation of state gives every material its s and Gamma; a Tait one only the
// fluid, with Gamma 0.
TEST_F(MaterialProperties, EquationOfStateConstantsAndEcho) {
    // The steps are called one by one here, because the table of the equations of state has to be
    // built between reading the deck and processing the materials, which look up the ids 3 and 4
    // in it. The two JC materials give the id in slot 6, the fluid gives it in slot 5.
    echo_open();
    read("*EOS_GRUNEISEN\n3, 1.5, 2.0, 0.001\n*EOS_TAIT\n4, 7.15\n" +
         mat("JC", 1, {{1, 7800}, {2, 2e11}, {3, 0.3}, {6, 3}}) +
         mat("FLUID", 2, {{1, 1000}, {2, 2.25e9}, {5, 4}}) +
         mat("JC", 3, {{1, 7800}, {2, 2e11}, {3, 0.3}, {6, 4}}));
    eos_table_build();
    materials();
    EXPECT_EQ(slot(1, 45), 1.5);
    EXPECT_EQ(slot(1, 46), 2.0);
    // Slots 199 and 200 repeat slots 45 and 46, so both pairs have to be kept equal.
    EXPECT_EQ(slot(1, 199), 1.5);
    EXPECT_EQ(slot(1, 200), 2.0);
    EXPECT_EQ(slot(2, 45), 7.15);
    EXPECT_EQ(slot(2, 199), 7.15);
    EXPECT_EQ(slot(2, 46), 0.0);
    // Material 3 names the Tait equation but is not a fluid, so its constant stays 0 and the run
    // goes on.
    EXPECT_EQ(slot(3, 45), 0.0);
    EXPECT_THAT(material_echo(), HasSubstr("  Equation-of-state type      Gruneisen\n"
                                           "  s                           1.5\n"
                                           "  Gamma                       2.0\n"
                                           "  L                           0.001\n\n"));
    EXPECT_THAT(material_echo(), HasSubstr("  Equation-of-state type      Tait\n"
                                           "  gamma                       7.15\n\n"));
}

TEST_F(MaterialProperties, RecordWiderThanABlockIsAnInternalError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The deck is read while the record size is still right; only the processing is to meet the
    // wrong one.
    read(mat("ELASTIC", 1, {{1, 7800}, {2, 2e11}, {3, 0.3}}));
    // kw::mat counts from 1 and the table from 0. One real more than a block has slots is the
    // smallest excess, and copying such a record would write past the end of the block.
    keyword_record_sizes[kw::mat - 1].reals = kMaterialSlots + 1;
    EXPECT_EXIT(materials(), ::testing::ExitedWithCode(1), "internal error");
}

} // namespace

// ---- Plausibility notes ---------------------------------------------------------------------

struct NoteCase {
    // The values are given in the unit system of the case, not in SI, and the notes in the order
    // in which the log must hold them. An empty list means that no note may appear.
    const char* name;
    std::int32_t type;
    double density, youngs_modulus, poisson_ratio, yield_stress, softening;
    std::int32_t unit_system;
    std::vector<std::string> notes;
};

void PrintTo(const NoteCase& c, std::ostream* os) {
    *os << c.name;
}

// The note function is called directly, so the fixture is used for its directory and its clean-up
// rather than for a deck.
class SanityNotes : public mattest::MaterialDeck, public ::testing::WithParamInterface<NoteCase> {};

TEST_P(SanityNotes, AreJudgedInSiUnits) {
    const NoteCase& c = GetParam();
    const std::string path = dir_.string() + "/tervane.attn";
    attn_log_open(path, "1", "1");
    // unit_systems_init() takes no argument, so the number has to be set before the call.
    current_unit_system = c.unit_system;
    unit_systems_init();
    material_sanity_notes(c.density, c.youngs_modulus, c.poisson_ratio, c.yield_stress, c.softening,
                          8, c.type);
    attn_begin(1); // a closing entry, so that the file exists in every case
    attn_end();
    // The log is read while it is still open, so the entries have to be in the file as soon as
    // attn_end() returns.
    const std::string log = tervane::testing::slurp(path);
    attn_log_close();
    std::vector<std::string> notes;
    // Collects the text between the quotes after each note key. The 8 is the length of the key
    // with its opening quote, and the next quote ends the text.
    for (std::size_t at = log.find("note = \""); at != std::string::npos;
         at = log.find("note = \"", at + 1))
        notes.push_back(log.substr(at + 8, log.find('"', at + 8) - at - 8));
    // Comparing the whole list catches missing, additional and reordered notes alike; the log is
    // printed on failure.
    EXPECT_EQ(notes, c.notes) << log;
}

// SteelInMillimetres would look absurd if its 7.85e-9 and 210000 were read as SI values; converted
// they are 7850 and 2.1e11. The two JC cases with a yield stress of 5e8 differ only in the
// softening value: 0 draws the note, 5e8 does not. The last case has a yield stress of 1 and stays
// silent only because unit system 0 gives no way to convert.
INSTANTIATE_TEST_SUITE_P(
    Materials, SanityNotes,
    ::testing::Values(
        NoteCase{"SteelInMillimetres", 1, 7.85e-9, 210000, 0.3, 0, 0, 2, {}},
        NoteCase{"FoamIsLightByNature", 22, 30, 1e6, 0.0, 0, 0, 1, {}},
        NoteCase{"RigidWithAnyPoissonRatio", 4, 7800, 1.0, 0.6, 0, 0, 1, {}},
        NoteCase{"JcWithNegativeHardening",
                 2,
                 7800,
                 2e11,
                 0.3,
                 5e8,
                 0,
                 1,
                 {"Unusual softening in material"}},
        NoteCase{"JcWithoutHardening", 2, 7800, 2e11, 0.3, 5e8, 5e8, 1, {}},
        NoteCase{
            "WeakMetal", 3, 7800, 2e11, 0.3, 5e5, 5e5, 1, {"Unusual yield stress in material"}},
        NoteCase{"MetalWithoutASingleCurve", 3, 7800, 2e11, 0.3, kNoYieldStress, 0, 1, {}},
        NoteCase{"NoUnitSystemNoNotes", 2, 7.85e-6, 210000, 0.3, 1, 0, 0, {}}));

// Type 20 derives its Young's modulus from the shear and bulk moduli, so for this type a negative
// value is reported as a conflict between those two.
TEST_F(MaterialProperties, JhCeramicWithInconsistentModuliNamesItsCommand) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            material_sanity_notes(3700, -1.0, 0.2, 0, 0, 1, 20);
        },
        ::testing::ExitedWithCode(1), "Shear and bulk moduli are inconsistent");
}
