// Initial material state of the solid points: which elements are handed to which model, the
// stiffness words around them, and the stops for material types that cannot be set up.

#include "app/engine_reset.hpp"
#include "core/run_state.hpp"
#include "core/named_arrays.hpp"
#include "core/pool_fixture.hpp"
#include "materials/material_init.hpp"
#include "materials/material_registry.hpp"
#include "model/material_type_table.hpp"
#include "model/element_tables.hpp"
#include "model/element_types.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tervane {
namespace {

constexpr double kSentinel = -777.0;
constexpr double kE = 200e9, kNu = 0.3, kRho = 7850.0;
constexpr double kG = kE / 2.6, kK = kE / 1.2;

// Four linear hexahedra of one family: elements 1-2 of part 1 (material 1, Johnson-Cook),
// elements 3-4 of part 2 (material 2, of the type under test). Element 2 has failed.
struct HexFamily {
    static constexpr std::int32_t kPoints = 8;
    static constexpr std::int32_t kElements = 4;
    std::vector<std::int32_t> part_matid{1, 2};
    std::vector<std::int32_t> mat_type{2, 0};
    std::vector<double> mat_parm = std::vector<double>(400, 0.0);
    std::vector<std::int32_t> mat_fcn = std::vector<std::int32_t>(400, 0);
    std::vector<std::int32_t> pid{1, 1, 2, 2};
    std::vector<std::int32_t> fail{0, 1, 0, 0};
    std::vector<double> strain = std::vector<double>(kElements * kPoints * 6, 0.0);
    std::vector<double> stress = std::vector<double>(kElements * kPoints * 6, 0.0);
    std::vector<double> volume = std::vector<double>(kElements * kPoints, 1.0);
    std::vector<std::int64_t> lochis;
    std::vector<double> history;
    std::vector<double> stiffness = std::vector<double>(kElements * 6, kSentinel);
    // Rows of ip_solid_group: column 2 holds the hexahedra; the closing row ends group 2.
    std::vector<std::int32_t> groups = std::vector<std::int32_t>(30, 0);
    std::vector<double> field = std::vector<double>(kElements * kPoints, 0.0);

    explicit HexFamily(std::int32_t second_type) {
        // History counts of the types used here.
        for (const auto& [type, count] : {std::pair{2, 8}, std::pair{3, 31}, std::pair{4, 1},
                                          std::pair{5, 8}, std::pair{23, 60}})
            material_type_table.history_count[static_cast<std::size_t>(type)] = count;
        mat_type[1] = second_type;
        for (int m = 0; m < 2; ++m) {
            double* P = mat_parm.data() + 200 * m;
            P[0] = kRho;
            P[1] = kE;
            P[2] = kNu;
            P[6] = 300e6; // A of type 2 and 29
            P[8] = 1.0;
            P[11] = 293.0; // T0
            P[196] = kG;
            P[197] = kK;
        }
        mat_parm[200 + 8] = 0.4; // c of the elastic type: a viscous ratio
        groups[1] = 1;
        groups[11] = 3;
        groups[21] = 5;
        // Element blocks of history one after another, with the count of their type.
        std::int64_t next = 1;
        for (int e = 0; e < kElements; ++e) {
            lochis.push_back(next);
            const std::int32_t type = mat_type[static_cast<std::size_t>(pid[e] - 1)];
            next += kPoints * material_type_entry(material_type_table.history_count, type);
        }
        history.assign(static_cast<std::size_t>(next - 1), 0.0);
    }
    double& word(int e, int w) { return stiffness[static_cast<std::size_t>((e - 1) * 6 + w - 1)]; }
    double hist(int e, int p, int k) {
        const std::int32_t type = mat_type[static_cast<std::size_t>(pid[e - 1] - 1)];
        const std::int32_t nh = material_type_entry(material_type_table.history_count, type);
        return history[static_cast<std::size_t>(lochis[e - 1] - 1 + (p - 1) * nh + k - 1)];
    }
    void run(std::int32_t group_count = 2) {
        material_init(part_matid.data(), mat_type.data(), mat_parm.data(), mat_fcn.data(),
                      pid.data(), strain.data(), stress.data(), volume.data(), lochis.data(),
                      history.data(), fail.data(), stiffness.data(), groups.data(), group_count,
                      nullptr, nullptr, nullptr, field.data(), 1, kHexLinear, kPoints);
    }
};

class MaterialInit : public ::testing::Test {
  protected:
    void SetUp() override { engine_reset(); }
    void TearDown() override { engine_reset(); }
};

TEST_F(MaterialInit, JohnsonCookGroupAndFailedElement) {
    HexFamily family(4);
    family.run();
    // Element 1: moduli before the points, word 3 untouched; every point initialised.
    EXPECT_EQ(family.word(1, 1), kG);
    EXPECT_EQ(family.word(1, 2), kK);
    EXPECT_EQ(family.word(1, 3), kSentinel);
    for (int p = 1; p <= 8; ++p) {
        EXPECT_EQ(family.hist(1, p, 3), 293.0) << p; // temperature from T0
        EXPECT_EQ(family.hist(1, p, 6), 300e6);      // the point's A
    }
    // Element 2 has failed: nothing of it changes.
    for (int w = 1; w <= 6; ++w)
        EXPECT_EQ(family.word(2, w), kSentinel);
    for (int p = 1; p <= 8; ++p)
        EXPECT_EQ(family.hist(2, p, 6), 0.0);
    // Derived slots of the Johnson-Cook block.
    EXPECT_EQ(family.mat_parm[16], 1.0);
    EXPECT_EQ(family.mat_parm[17], 1.0);
}

TEST_F(MaterialInit, StiffnessWordsByType) {
    struct Case {
        std::int32_t type;
        double w1, w2, w3;
    };
    const Case cases[] = {
        {4, kSentinel, kSentinel, kSentinel},  // rigid: nothing
        {23, kSentinel, kSentinel, kSentinel}, // no initialisation
        {58, kSentinel, kSentinel, kSentinel},
        {74, kSentinel, kSentinel, kSentinel}, // outside the types
        {5, kG, kK, kSentinel},                // the moduli only
    };
    for (const Case& c : cases) {
        HexFamily family(c.type);
        family.run();
        for (int e = 3; e <= 4; ++e) {
            EXPECT_DOUBLE_EQ(family.word(e, 1), c.w1) << c.type;
            EXPECT_DOUBLE_EQ(family.word(e, 2), c.w2) << c.type;
            EXPECT_DOUBLE_EQ(family.word(e, 3), c.w3) << c.type;
            EXPECT_EQ(family.word(e, 4), kSentinel);
        }
    }
    // No group: nothing happens.
    HexFamily none(5);
    none.run(0);
    EXPECT_EQ(none.word(1, 1), kSentinel);
}

TEST_F(MaterialInit, ElasticPointsTakeTheStrainsPressureAndTheViscousRatio) {
    material_type_table.history_count[1] = 7;
    HexFamily family(1);
    family.mat_parm[200 + 74] = 300.0; // reference temperature
    // Element 3, point 2: a volumetric strain of 3e-4 and a deviatoric stress.
    const std::size_t point = (2 * HexFamily::kPoints + 1) * 6;
    family.strain[point] = 1e-4;
    family.strain[point + 1] = 2e-4;
    family.stress[point] = 5e6;
    family.stress[point + 1] = -5e6;
    family.stress[point + 3] = 1e6;
    family.run();
    const double ratio = 0.4 / std::sqrt(2.0 * kE * kRho);
    for (int e = 3; e <= 4; ++e) {
        EXPECT_EQ(family.word(e, 1), kG);
        EXPECT_EQ(family.word(e, 2), kK);
        EXPECT_DOUBLE_EQ(family.word(e, 3), ratio);
        for (int p = 1; p <= HexFamily::kPoints; ++p)
            EXPECT_EQ(family.hist(e, p, 7), 300.0) << e << " " << p;
    }
    // The mean stress follows the bulk strain; the deviator and shear stay.
    const double mean = kK * 3e-4;
    EXPECT_DOUBLE_EQ(family.stress[point], 5e6 + mean);
    EXPECT_DOUBLE_EQ(family.stress[point + 1], -5e6 + mean);
    EXPECT_DOUBLE_EQ(family.stress[point + 2], mean);
    EXPECT_EQ(family.stress[point + 3], 1e6);
}

// In the child of a death test: standard output to the file, then the family with the second
// group of the given type.
void run_into(const std::string& file, std::int32_t type, bool group_failed) {
    std::freopen(file.c_str(), "w", stdout);
    HexFamily family(type);
    if (group_failed) family.fail = {0, 0, 1, 1};
    family.run();
}

// What a child process printed on standard output.
std::string stop_text(const std::string& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(MaterialInit, UserTypesWithoutDefinitionsStop) {
    testing::TempDir dir;
    struct Case {
        std::int32_t type;
        const char* number;
    };
    for (const Case c : {Case{12, "3"}, Case{18, "9"}, Case{19, "10"}}) {
        const std::string file = (dir.path() / ("out" + std::to_string(c.type))).string();
        // Every element of the group has failed: the check comes first.
        EXPECT_EXIT(run_into(file, c.type, true), ::testing::ExitedWithCode(1), "");
        EXPECT_EQ(stop_text(file), std::string(" Error: user material ") + c.number +
                                       " definitions were not\n"
                                       "        found in the dynamically linked library\n");
    }
}

// A type that still stands in for its model: it has an initialisation but no routine for it.
// (Taken from the registry, so that building models does not wear the test away.)
std::int32_t unbuilt_type() {
    for (const MaterialDescriptor& d : material_standins()) {
        const std::int32_t t = d.facts.type;
        if ((t < 10 || t > 19) && d.init.required && material_descriptor(t)->init.routine == nullptr)
            return t;
    }
    return 0;
}

TEST_F(MaterialInit, TypesWithoutAModelHereStopNamingTheCommand) {
    testing::TempDir dir;
    const std::string file = (dir.path() / "out").string();
    const std::int32_t type = unbuilt_type();
    if (type == 0) GTEST_SKIP() << "every material type that needs an initialisation has one";
    EXPECT_EXIT(run_into(file, type, false), ::testing::ExitedWithCode(1), "");
    const std::string text = stop_text(file);
    EXPECT_NE(text.find(" (material type " + std::to_string(type) + ") cannot be set up"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Error: *MAT"), std::string::npos) << text;
}

class SolidMaterialInit : public pooltest::PoolFixture {};

TEST_F(SolidMaterialInit, FamiliesInOrderAndTheUserSwitch) {
    material_type_table.history_count[2] = 8;
    user_material_loaded = 1;
    // One linear tetrahedron and one linear hexahedron of one Johnson-Cook part.
    auto fill_i = [](NamedArray<Pool::i> a, std::vector<std::int32_t> v) {
        db_resize(a, 0, static_cast<std::int64_t>(v.size()));
        for (std::size_t k = 0; k < v.size(); ++k)
            at(a, static_cast<std::int64_t>(k + 1)) = v[k];
    };
    fill_i(ip_part_matid, {1});
    fill_i(ip_mat_type, {2});
    db_resize(ip_mat_parm, 0, 200);
    db_resize(ip_mat_fcn, 0, 200);
    at(ip_mat_parm, 7) = 250e6;
    at(ip_mat_parm, 197) = kG;
    at(ip_mat_parm, 198) = kK;
    fill_i(ip_solid_group, {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0});
    const std::int32_t saved_counts[2] = {element_counts.solid[0], element_counts.solid[1]};
    element_counts.solid[0] = 1;
    element_counts.solid[1] = 1;
    solid_group_counts = {};
    solid_group_counts[0] = 1;
    solid_group_counts[1] = 1;
    for (const std::int32_t t : {kTetLinear, kHexLinear}) {
        const SolidFamilyArrays& a = solid_family(t);
        const std::int32_t n = element_point_count(t);
        fill_i(a.pid, {1});
        fill_i(a.fail, {0});
        db_resize(a.stress, 0, 6 * n);
        db_resize(a.strain, 0, 6 * n);
        db_resize(a.volume, 0, n);
        db_resize(a.history, 0, 8 * n);
        db_resize(a.stiffness, 0, 6);
        db_resize(a.field, 0, n);
        db_resize(a.lochis, 0, 1);
        at(a.lochis, 1) = 1;
    }
    solid_material_init();
    for (const std::int32_t t : {kTetLinear, kHexLinear}) {
        const SolidFamilyArrays& a = solid_family(t);
        EXPECT_EQ(at(a.stiffness, 1), kG) << t;
        for (std::int32_t p = 1; p <= element_point_count(t); ++p)
            EXPECT_EQ(at(a.history, 8 * (p - 1) + 6), 250e6) << t << " " << p;
    }
    EXPECT_EQ(user_material_loaded, 0);
    element_counts.solid[0] = saved_counts[0];
    element_counts.solid[1] = saved_counts[1];
    solid_group_counts = {};
    material_type_table_reset();
}

} // namespace
} // namespace tervane
