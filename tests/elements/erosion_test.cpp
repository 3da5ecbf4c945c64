// Element erosion, the list of eroded elements, reactivation, node-splitting links and the
// part-level erosion criteria, on the small mixed model of the element tests.

#include "elements/erosion.hpp"

#include "model/feature_counts.hpp"
#include "core/echo.hpp"
#include "core/io_units.hpp"
#include "model/material_type_table.hpp"
#include "model/element_accessors.hpp"
#include "model/element_fixture.hpp"
#include "model/ip_state.hpp"
#include "model/parts.hpp"
#include "core/run_phase.hpp"
#include "core/result_files.hpp"
#include "core/run_state.hpp"
#include "model/part_reals.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace tervane;
using elementtest::fill;
using elementtest::zeros;

// Two kinds of test use this value: in the criteria a NaN strain or history value either erodes
// the element under another code or leaves it alone, depending on the check.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Returns an empty vector when the file cannot be opened, so a missing list shows up as a failed
// size check. The size has to be asserted before a line is indexed.
std::vector<std::string> read_lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Puts the small element model into a state with nothing eroded: the failure flags of two solid
// and two shell families are zero and one rebar truss exists. Elements are named by index and
// family, so (2, 2) is the second element of solid family 2, and family 200 stands for the rebar
// trusses.
class Erosion : public elementtest::ElementModel {
  protected:
    void SetUp() override {
        ElementModel::SetUp();
        zeros(solid_family(1).fail, 1);
        zeros(solid_family(2).fail, 2);
        zeros(shell_family(91).fail, 1);
        zeros(shell_family(92).fail, 1);
        zeros(ip_rebar_itruss, 100);
        at(ip_rebar_itruss, 10) = 8; // truss 1 in part user id 8
        element_counts.rebar = 1;
    }
    // The path is asked for at each use and not stored, because one test moves the output folder
    // halfway through.
    static std::string list_path() { return output_file_path(OutputFile::ErodedElements); }
    // Takes the code by value on purpose. element_erode takes it by reference and may rewrite it,
    // so a named constant could not be passed directly; the test that looks at the rewritten code
    // calls element_erode itself.
    static void erode(std::int32_t e, std::int32_t t, std::int32_t code) {
        element_erode(e, t, code);
    }
};

TEST_F(Erosion, RecordHasFixedColumns) {
    EXPECT_EQ(eroded_elements_record(21, 7, 0.000123456789, 2),
              "        21           7     0.123457E-03     2");
    EXPECT_EQ(eroded_elements_record(12345678, 99, -2.5, 206),
              "  12345678          99    -0.250000E+01   206");
    // 10 + 12 + 17 + 6 = 45 characters. The code therefore starts at offset 39, which is where the
    // later tests cut the record with substr(39).
    EXPECT_EQ(eroded_elements_record(1, 1, 0.0, 4).size(), 45u);
}

TEST_F(Erosion, FirstErosionCreatesTheListAndEveryErosionAddsOneFlushedRecord) {
    // Nothing may create the list before an element is eroded; a run without erosion leaves no
    // file.
    EXPECT_FALSE(std::ifstream(list_path()).good());
    time_data[kCurrentTime] = 1.5e-4;
    erode(2, 2, kErodeVolumetricStrain);
    // Flushed: readable while the unit stays open.
    std::vector<std::string> lines = read_lines(list_path());
    // Twenty header lines plus one record. The other tests rely on this count: 21 lines mean
    // exactly one listed erosion, 22 mean two.
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(lines[0], "#");
    EXPECT_EQ(lines[1], "# List of eroded elements");
    EXPECT_EQ(lines[4], "# 1  - small time step size                  ");
    EXPECT_EQ(lines[15], "# 12 - large damage                          ");
    EXPECT_EQ(lines[16], "#");
    EXPECT_EQ(lines[17], "#------------|-----------|--------------|------|");
    EXPECT_EQ(lines[18], "# element ID |  part ID  |     time     | code |");
    EXPECT_EQ(lines[19], "#------------|-----------|--------------|------|");
    // The record shows user ids, not the indices passed in: element 2 of family 2 has user id 12
    // and lies in part 7. The time is the 1.5e-4 set above.
    EXPECT_EQ(lines[20], "        12           7     0.150000E-03     3");
    // The twelve legend lines are padded with blanks to the 45 characters of a record.
    for (int k = 4; k <= 15; ++k)
        EXPECT_EQ(lines[static_cast<std::size_t>(k)].size(), 45u) << k;

    erode(1, 91, kErodeDeactivationNoSph); // a shell, its part 8, listed as 6
    erode(1, 200, kErodeTimeStep);         // a rebar truss, its own index as id
    lines = read_lines(list_path());
    ASSERT_EQ(lines.size(), 23u);
    EXPECT_EQ(lines[21], "        32           8     0.150000E-03     6");
    EXPECT_EQ(lines[22], "         1           8     0.150000E-03     1");
    EXPECT_EQ(element_fail(2, 2), 1);
    EXPECT_EQ(element_fail(1, 91), 1);
    EXPECT_EQ(element_fail(1, 200), 1);
    EXPECT_EQ(element_fail(1, 2), 0);
}

// Each ErosionCode name against the meaning the list header gives its number.
TEST_F(Erosion, CodeNamesMatchTheListHeader) {
    const struct {
        std::int32_t code;
        const char* meaning;
    } codes[] = {
        {kErodeTimeStep, "small time step size"},
        {kErodeGeometricStrain, "large geometric strain"},
        {kErodeVolumetricStrain, "large volumetric strain"},
        {kErodeMaterialFailure, "material failure"},
        {kErodeNegativeVolume, "negative volume"},
        {kErodeDeactivation, "programmed deactivation"},
        {kErodeInvalidStress, "invalid stress component"},
        {kErodeStrainIncrement, "large strain increment"},
        {kErodePlasticStrain, "large effective plastic strain"},
        {kErodeBoltFailure, "bolt failure"},
        {kErodeTemperature, "high temperature"},
        {kErodeDamage, "large damage"},
    };
    // Which code is used here does not matter, since the whole legend is written along with the
    // first record.
    erode(1, 2, kErodeGeometricStrain);
    const std::vector<std::string> lines = read_lines(list_path());
    // Code 12 is looked up at index 3 + 12 = 15, so at least 16 lines must be there before the
    // loop indexes them.
    ASSERT_GE(lines.size(), 16u);
    for (const auto& c : codes) {
        const std::string number = std::to_string(c.code);
        // The number is filled up to three columns before the dash, which gives "1  - " for code 1
        // and "12 - " for code 12. A code of more than three digits would make the blank count
        // wrap around.
        const std::string want =
            "# " + number + std::string(3 - number.size(), ' ') + "- " + c.meaning;
        EXPECT_EQ(lines[static_cast<std::size_t>(3 + c.code)].substr(0, want.size()), want);
    }
}

TEST_F(Erosion, ErosionRewrites106To6AndRaisesTheSwitches) {
    // A named variable is needed because the call writes the replaced code back to its caller. The
    // list and the caller thus agree on 6, while the request with 106 is still known inside the
    // call.
    std::int32_t code = kErodeDeactivationNoSph;
    element_erode(1, 1, code);
    EXPECT_EQ(code, kErodeDeactivation);
    EXPECT_EQ(mesh_changed, 1);
    EXPECT_EQ(contact_update_request, 1);
    EXPECT_EQ(split_update_request, 1);
}

TEST_F(Erosion, SecondRequestForAnErodedElementIsIgnored) {
    erode(1, 2, kErodeGeometricStrain);
    // The first erosion has raised these switches. They are cleared so that a value of 1
    // afterwards could come from the second request alone.
    mesh_changed = contact_update_request = split_update_request = 0;
    erode(1, 2, kErodeStrainIncrement);
    const std::vector<std::string> lines = read_lines(list_path());
    ASSERT_EQ(lines.size(), 21u);
    // The code column still holds the 2 of the first request; the later strain increment code
    // leaves no trace.
    EXPECT_EQ(lines[20].substr(39), "     2");
    EXPECT_EQ(mesh_changed, 0);
    EXPECT_EQ(contact_update_request, 0);
}

TEST_F(Erosion, ContinuedRunAppendsToTheListItBroughtAlong) {
    erode(1, 2, kErodeGeometricStrain);
    // Makes the module forget the list it has open, without deleting the file. The next erosion
    // then has to decide again whether to append or to start over, and continuation_run makes that
    // choice.
    erosion_reset(); // the run ends; its list stays in the folder
    continuation_run = 1;
    erode(2, 2, kErodeNegativeVolume);
    std::vector<std::string> lines = read_lines(list_path());
    // 20 header lines + 2 records = 22. A header written a second time would give 42.
    ASSERT_EQ(lines.size(), 22u) << "one header, both records";
    EXPECT_EQ(lines[20].substr(39), "     2");
    EXPECT_EQ(lines[21].substr(39), "     5");

    // A fresh run starts its own list.
    erosion_reset();
    continuation_run = 0;
    erode(1, 1, kErodeGeometricStrain);
    // Back to one header and one record: the two older records were overwritten because the run is
    // not a continuation.
    EXPECT_EQ(read_lines(list_path()).size(), 21u);
}

// A flag may hold an erosion code before the element is actually eroded. Such a value must not be
// taken for "already eroded", which is what 1 means, or the request would be dropped and neither
// the flag nor the list would be brought up to date.
TEST_F(Erosion, PendingCodeInTheFlagIsReplacedByOne) {
    element_fail_set(2, 2, kErodeNegativeVolume);
    erode(2, 2, kErodeNegativeVolume);
    EXPECT_EQ(element_fail(2, 2), 1);
    EXPECT_EQ(read_lines(list_path()).size(), 21u);
}

TEST_F(Erosion, WithTheEchoOffElementsAreErodedButNotListed) {
    // The echo switch governs the list alone. The failure flag must be set regardless, since it
    // decides whether the element still takes part.
    echo_enabled = 0;
    erode(1, 1, kErodeGeometricStrain);
    EXPECT_EQ(element_fail(1, 1), 1);
    EXPECT_FALSE(std::ifstream(list_path()).good());
}

TEST_F(Erosion, CodeWithoutAPartIsListedWithPartZeroAndBooksNothing) {
    // Family 150 has no element in the model, so no user id or part can be looked up and both are
    // written as 0. The code 206 goes into the list unchanged, and the mesh still counts as
    // changed.
    erode(3, 150, 206);
    const std::vector<std::string> lines = read_lines(list_path());
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(lines[20], "         0           0     0.000000E+00   206");
    EXPECT_EQ(mesh_changed, 1);
}

TEST_F(Erosion, ListThatCannotBeCreatedIsReportedOnceAndErosionGoesOn) {
    // Two folder levels are missing, so opening the file fails. result_file_names has to run after
    // the folder is changed, because the output paths are built from it.
    output_folder = (dir_ / "missing" / "deeper").string();
    result_file_names();
    ::testing::internal::CaptureStderr();
    erode(1, 2, kErodeGeometricStrain);
    erode(2, 2, kErodeGeometricStrain);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(list_path()), std::string::npos) << err;
    // The second search starts one character after the first hit. Finding nothing there proves
    // that the path was reported once, although two elements were eroded.
    EXPECT_EQ(err.find(list_path(), err.find(list_path()) + 1), std::string::npos) << err;
    EXPECT_EQ(element_fail(1, 2), 1);
    EXPECT_EQ(element_fail(2, 2), 1);
}

TEST_F(Erosion, ReactivationClearsTheFlagOfSolidsShellsAndTrusses) {
    // The pairs cover two solid families, two shell families and the rebar trusses. Only the first
    // pair spells out its type; the other braces are converted to it.
    for (auto [e, t] : {std::pair{1, 1}, {2, 2}, {1, 91}, {1, 92}, {1, 200}}) {
        erode(e, t, kErodeMaterialFailure);
        // Erosion has just raised the switch. Without this reset the check below would pass even
        // if reactivation did not report a changed mesh.
        mesh_changed = 0;
        element_reactivate(e, t);
        EXPECT_EQ(element_fail(e, t), 0) << t;
        EXPECT_EQ(mesh_changed, 1);
    }
}

// The sign of a link says whether it is active: negative while an element next to it is eroded,
// positive otherwise. Mode 1 of split_element_links makes the links of an element negative, mode 2
// makes them positive again and also marks the split groups of its nodes.
TEST_F(Erosion, SplitLinksTurnNegativeWhileEitherSideIsErodedAndBackOnReactivation) {
    build_faces({{1, 2}, {2, 2}, {1, 1}});
    // Face 2 (hexahedron 1, local face 2) split from face 9; nodes 2 and 3 in split groups
    // 1 and 2; group 2 holds entries 2 and 3.
    zeros(ip_split_face_neigh, face_total);
    at(ip_split_face_neigh, 2) = 9;
    at(ip_split_face_neigh, 9) = 2;
    std::int32_t faces[6], count = 0;
    // The global number of the face is looked up in the element's own face list, where index 1 is
    // local face 2. The link must be entered in both directions, f to 9 and 9 to f, because the
    // two entries are changed together.
    element_faces(1, 2, faces, count);
    const std::int32_t f = faces[1];
    at(ip_split_face_neigh, f) = 9;
    at(ip_split_face_neigh, 9) = f;
    // Two words per node: node n uses words 2n - 1 and 2n, the second of which is its split group.
    // Node 2 thus has words 3 and 4, node 3 has 5 and 6, and node 9 starts at word 17.
    zeros(ip_split_n2g, 2 * kNodes);
    at(ip_split_n2g, 3) = 4; // node 2
    at(ip_split_n2g, 4) = 1;
    // Already negative before the first call. It must still be -3 afterwards, which shows that
    // mode 1 sets the sign and does not flip it.
    at(ip_split_n2g, 5) = -3; // node 3
    at(ip_split_n2g, 6) = 2;
    at(ip_split_n2g, 17) = 6; // node 9, not of hexahedron 1
    // Group g owns the entries from its pointer up to the one before the next pointer: group 1 has
    // entry 1, group 2 has entries 2 and 3.
    fill(ip_split_ptr, {1, 2, 4});
    // Three entries of 12 words each, so word 2 of entry e is at 12 (e - 1) + 2, that is at 2, 14
    // and 26.
    zeros(ip_split_list, 36);

    split_element_links(1, 2, 1);
    EXPECT_EQ(at(ip_split_face_neigh, f), -9);
    EXPECT_EQ(at(ip_split_face_neigh, 9), -f);
    EXPECT_EQ(at(ip_split_n2g, 3), -4);
    EXPECT_EQ(at(ip_split_n2g, 4), -1);
    EXPECT_EQ(at(ip_split_n2g, 5), -3);
    EXPECT_EQ(at(ip_split_n2g, 17), 6);
    // Mode 1 changes the links only and leaves the entries of the groups unmarked.
    EXPECT_EQ(at(ip_split_list, 2), 0);

    split_element_links(1, 2, 2);
    EXPECT_EQ(at(ip_split_face_neigh, f), 9);
    EXPECT_EQ(at(ip_split_face_neigh, 9), f);
    EXPECT_EQ(at(ip_split_n2g, 3), 4);
    EXPECT_EQ(at(ip_split_n2g, 5), 3);
    EXPECT_EQ(at(ip_split_n2g, 6), 2);
    // Groups 1 (node 2) and 2 (node 3): word 2 of entries 1, 2 and 3.
    EXPECT_EQ(at(ip_split_list, 2), 1);
    EXPECT_EQ(at(ip_split_list, 14), 1);
    EXPECT_EQ(at(ip_split_list, 26), 1);
    EXPECT_EQ(at(ip_split_list, 1), 0);

    // Through erosion and reactivation while node splitting is on.
    split_group_count = 1;
    erode(1, 2, kErodeGeometricStrain);
    EXPECT_EQ(at(ip_split_face_neigh, f), -9);
    element_reactivate(1, 2);
    EXPECT_EQ(at(ip_split_face_neigh, f), 9);
}

TEST_F(Erosion, PartFeedingParticlesHandsItsNodalMassesOver) {
    zeros(ip_part_rdata, 2 * kPartRealWords);
    // One total mass per element. A hexahedron spreads it evenly over its eight nodes, so the
    // second one has 16 / 8 = 2 at each node.
    fill(solid_family(2).mass, {8.0, 16.0});
    zeros(solid_family(2).mscale, 4);
    std::vector<double> added(kNodes, 10.0);
    fill(ip_node_addstat, added);
    // The switch is stored as a real number and rounded before it is tested, so the first erosion
    // must leave the added mass of every node at exactly 10.
    part_real(1, PartReal::particle_domain_coupled) = 0.4; // rounds to 0: nothing leaves
    erode(1, 2, kErodeGeometricStrain);
    for (int n = 1; n <= kNodes; ++n)
        EXPECT_EQ(at(ip_node_addstat, n), 10.0) << n;
    part_real(1, PartReal::particle_domain_coupled) = 1.0;
    erode(2, 2, kErodeGeometricStrain); // nodes 2 9 10 3 6 11 12 7, an eighth of 16 each
    // Of the nodal share of 2, the part 0.99 is taken away: 10 - 1.98 = 8.02.
    for (int n : {2, 3, 6, 7, 9, 10, 11, 12})
        EXPECT_DOUBLE_EQ(at(ip_node_addstat, n), 10.0 - 0.99 * 2.0) << n;
    // These nodes do not belong to the second element and keep their value exactly.
    for (int n : {1, 4, 5, 8, 13})
        EXPECT_EQ(at(ip_node_addstat, n), 10.0) << n;
}

// ---- Criteria ------------------------------------------------------------------------------

class ErosionCriteria : public Erosion {
  protected:
    void SetUp() override {
        Erosion::SetUp();
        // Two elements with 8 points each and 6 strain components per point: 2 * 8 * 6 = 96
        // values.
        zeros(solid_family(2).strain, 96);
    }
    double* strain() { return ptr(solid_family(2).strain); }
    std::int32_t* fail() { return ptr(solid_family(2).fail); }
    // Element and point count from 1, the component from 0. Element 2, point 7 starts at (8 + 6) *
    // 6 = 84. The three normal strains come first, then the shears.
    void point_strain(std::int32_t e, std::int32_t q, std::array<double, 6> s) {
        for (int c = 0; c < 6; ++c)
            strain()[((e - 1) * 8 + q - 1) * 6 + c] = s[static_cast<std::size_t>(c)];
    }
    // Gives the code column of the newest record with its leading blanks, or an empty string when
    // there is no record beyond the 20 header lines or no list at all.
    std::string last_code() {
        const auto lines = read_lines(list_path());
        return lines.size() > 20 ? lines.back().substr(39) : "";
    }
};

TEST_F(ErosionCriteria, GeometricStrainReachesTheLimitAtSomePoint) {
    // Pure shear gamma on a point: effective deviatoric strain gamma / sqrt(3).
    const double gamma = 0.3;
    const double eq = gamma / std::sqrt(3.0);
    struct Case {
        double limit;
        double g;
        std::int32_t flag_after;
        const char* code;
    };
    // With gamma 0.3 the effective strain is about 0.1732. A limit of 0.1749 keeps the element,
    // 0.1715 erodes it, and so does the same limit with a minus sign. A NaN strain erodes as well,
    // but is listed as 5 and not as the code 2 handed in.
    for (const Case& c : {Case{eq * 1.01, gamma, 0, ""}, Case{eq * 0.99, gamma, 1, "     2"},
                          Case{-eq * 0.99, gamma, 1, "     2"}, Case{eq, kNaN, 1, "     5"}}) {
        // Each case needs a fresh start: the module lets go of its open list, then the file is
        // removed, then the flag is cleared. A leftover record would spoil the empty string
        // expected from last_code, and a leftover flag would make the check skip the element.
        erosion_reset();
        std::filesystem::remove(list_path());
        element_fail_set(2, 2, 0);
        // Only point 7 is strained; a single point is enough to erode the whole element.
        point_strain(2, 7, {0, 0, 0, 0, c.g, 0});
        erosion_strain_check(strain(), fail(), c.limit, 8, 1, 2, 2, 2);
        EXPECT_EQ(element_fail(2, 2), c.flag_after) << c.limit;
        EXPECT_EQ(element_fail(1, 2), 0);
        EXPECT_EQ(last_code(), c.code);
    }
}

TEST_F(ErosionCriteria, VolumetricStrainMustExceedTheLimit) {
    point_strain(1, 3, {0.1, 0.1, 0.1, 0, 0, 0});
    // In double precision 0.1 + 0.1 + 0.1 is 0.30000000000000004, the very limit given here. Being
    // equal is not enough to erode.
    erosion_volumetric_check(strain(), fail(), 0.30000000000000004, 8, 1, 2, 2, 3);
    EXPECT_EQ(element_fail(1, 2), 0);
    // The sum is -0.4, and its magnitude exceeds 0.35, so compression counts like expansion.
    point_strain(1, 3, {-0.2, -0.1, -0.1, 0, 0, 0});
    // A NaN sum is not greater than the limit, so this element stays, unlike in the geometric
    // strain check.
    point_strain(2, 1, {kNaN, 0, 0, 0, 0, 0});
    erosion_volumetric_check(strain(), fail(), 0.35, 8, 1, 2, 2, 3);
    EXPECT_EQ(element_fail(1, 2), 1);
    EXPECT_EQ(element_fail(2, 2), 0);
    EXPECT_EQ(last_code(), "     3");
}

TEST_F(ErosionCriteria, ElementsAlreadyErodedAreSkipped) {
    erode(1, 2, kErodeInvalidStress);
    point_strain(1, 1, {1, 1, 1, 0, 0, 0});
    // The volumetric strain of 3 is far above 0.1. Only the flag set by the first erosion keeps
    // the element from being listed again under code 3.
    erosion_volumetric_check(strain(), fail(), 0.1, 8, 1, 2, 2, 3);
    EXPECT_EQ(read_lines(list_path()).size(), 21u);
    EXPECT_EQ(last_code(), "     7");
}

TEST_F(ErosionCriteria, HistoryCriteriaReadTheTypesVariables) {
    // Material 1 is type 3: plastic strain 1, temperature 2, damage 3 of 31 per point.
    material_type_tables();
    // Position of the first history value of each element: 8 points of 31 values make 248, so the
    // second element starts at 249.
    fill(solid_family(2).lochis, {1, 249});
    zeros(solid_family(2).history, 2 * 8 * 31);
    const auto set = [](std::int32_t e, std::int32_t q, std::int32_t k, double v) {
        ip_history_set(e, 2, q, k, v);
    };
    struct Case {
        // The three checks share one signature, so a single table can run them all by pointer.
        void (*check)(const std::int32_t*, std::int32_t, double, std::int32_t, std::int32_t,
                      std::int32_t, std::int32_t, std::int32_t);
        std::int32_t variable;
        double value;
        double limit;
        std::int32_t code;
        std::int32_t flag_after;
    };
    // Reaching the limit is enough here: 0.5 against 0.5 erodes, 0.49 does not. A NaN damage value
    // leaves the element alone.
    for (const Case& c : {Case{erosion_plastic_strain_check, 1, 0.5, 0.5, 9, 1},
                          Case{erosion_plastic_strain_check, 1, 0.49, 0.5, 9, 0},
                          Case{erosion_temperature_check, 2, 1200.0, 1000.0, 11, 1},
                          Case{erosion_damage_check, 3, kNaN, 0.5, 12, 0},
                          Case{erosion_damage_check, 3, 1.0, 1.0, 12, 1}}) {
        // Clears the flag left by the row before, since a check skips elements that are already
        // eroded.
        element_fail_set(2, 2, 0);
        set(2, 5, c.variable, c.value);
        c.check(fail(), 3, c.limit, 8, 1, 2, 2, c.code);
        EXPECT_EQ(element_fail(2, 2), c.flag_after) << c.code << " " << c.value;
        EXPECT_EQ(element_fail(1, 2), 0);
        set(2, 5, c.variable, 0.0);
    }
    // Type 42 has no damage variable: never eroded by damage, whatever the limit.
    ip_history_set(1, 2, 1, 3, 5.0);
    // The value 5.0 sits in the slot that type 3 uses for damage and is well above 0.1, so only
    // the type argument can prevent the erosion.
    erosion_damage_check(fail(), 42, 0.1, 8, 1, 2, 2, 12);
    EXPECT_EQ(element_fail(1, 2), 0);
}

} // namespace
