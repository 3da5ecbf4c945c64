#include "input/keyword_table.hpp"
#include "model/gpu_phases.hpp"
#include "model/selection_mesh_fixture.hpp"

#include "core/attn_log.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "build/model_build.hpp"
#include "model/model_counts.hpp"
#include "build/property_phases.hpp"
#include "build/refine_faces.hpp"
#include "core/named_arrays.hpp"
#include "elements/thickness_measure.hpp"
#include "support/run_program.hpp"

#include <gmock/gmock.h>

#include <string>
#include <vector>

using namespace tervane;
using ::testing::HasSubstr;

namespace {

class PropertyPhases : public pooltest::PoolFixture {
  protected:
    void SetUp() override {
        PoolFixture::SetUp();
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        attn_log_open(attn_path(), "1", "1");
    }
    std::string attn_path() const { return (dir_ / "tervane.attn").string(); }
    std::string attn() const { return tervane::testing::slurp(attn_path()); }
    static void set_count(const std::string& name, std::int32_t n) {
        const std::int32_t code = keyword_code_of(name);
        ASSERT_NE(code, 0) << name;
        keyword_counts[static_cast<std::size_t>(code - 1)] = n;
    }
    static std::size_t occurrences(const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos;
             at = text.find(what, at + 1))
            ++n;
        return n;
    }
};

// The arrays every model gets, whatever it holds: fixed sizes that do not follow the model,
// per-node and per-face sizes that do, and none of the feature arrays of absent commands.
TEST_F(PropertyPhases, ArraysOfEveryModelHaveTheirSizes) {
    node_total = 8;
    face_total = 6;
    // What phase 2 leaves for the smoothing: external-face counts per node and their values.
    db_resize(ip_cnorm_ptr, 0, 9);
    db_resize(ip_cnorm_val, 0, 18);

    element_properties_pass1();
    EXPECT_EQ(room(ip_cnorm_ptr), 0);
    EXPECT_EQ(room(ip_cnorm_val), 0);
    EXPECT_EQ(room(ip_icon1), 9);
    EXPECT_EQ(room(ip_jcon1), 18);
    for (auto a : {ip_jcon_ptr_free, ip_jcon_ptr_node, ip_jcon_ptr_edge, ip_jcon_ptr_face})
        EXPECT_EQ(room(a), 10000);
    EXPECT_EQ(room(ip_icon2), 8); // every node's weight list: itself
    EXPECT_EQ(room(ip_jcon2), 0); // no order transition, no masters
    EXPECT_EQ(room(ip_node_merge), 8);
    EXPECT_EQ(property_work.merge_slots.size(), 8u * 40u);
    EXPECT_EQ(room(ip_merge_data), 0); // no merge, no refinement, no fragments
    EXPECT_EQ(room(ip_spring_data), 0);
    EXPECT_EQ(room(ip_geo_idata), 0);

    boundary_condition_phase();
    EXPECT_EQ(room(ip_pre_temp_ptr), 101);
    EXPECT_EQ(room(ip_node_ipresc), 0);

    set_count("CONTACT", 2); // friction and pressure: one row per contact and one more
    initial_velocity_phase();
    EXPECT_EQ(room(ip_node_fricenrg), 8);
    EXPECT_EQ(room(ip_cont_pressure), 24);
    set_count("CONTACT", 0);

    external_loads_pass1();
    EXPECT_EQ(room(ip_face_shield), 6);
    EXPECT_EQ(room(ip_load_ioutput), 0);
    EXPECT_EQ(room(ip_cont_active), 0);
    EXPECT_EQ(room(ip_spring_fail), 0);
}

// Mixed particle/structure fragments without merges: one merge record whose 20th value marks
// it.
TEST_F(PropertyPhases, FragmentFlagAloneAddsOneMarkedMergeRecord) {
    property_counts.fragment_mixed = 1;
    element_properties_pass1();
    ASSERT_EQ(room(ip_merge_data), 50);
    EXPECT_EQ(at(ip_merge_data, 20), -7.0);
    EXPECT_EQ(at(ip_merge_data, 19), 0.0);
    EXPECT_EQ(property_counts.merges, 0);
}

TEST_F(PropertyPhases, NodeCurveLengthCountsTheTextOutputs) {
    const struct {
        double end, interval;
        std::int32_t length;
    } cases[] = {{1.0, 0.1, 33}, {0.2, 0.002, 303}, {1.0, 0.3, 12}, {0.05, 0.1, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(node_curve_length(c.end, c.interval), c.length) << c.end << " " << c.interval;
}

// Thermal properties without initial temperatures leave one note; nothing without them.
TEST_F(PropertyPhases, ThermalPropertiesWithoutTemperaturesAreNotedOnce) {
    element_properties_pass2(false);
    EXPECT_EQ(occurrences(attn(), "Thermal properties"), 0u);
    set_count("PROP_THERMAL", 2);
    element_properties_pass2(false);
    const std::string log = attn();
    EXPECT_EQ(occurrences(log, "[[log]]"), 1u) << log;
    EXPECT_THAT(log, HasSubstr("tag = 20"));
    EXPECT_THAT(log, HasSubstr("note = \"Thermal properties but no initial temperatures have been "
                               "defined\""));
}

// Contacts computed on the CPU are noted once per build; with a contact device or without
// contacts there is no note.
TEST_F(PropertyPhases, ContactWithoutGpuIsNotedOnce) {
    const struct {
        std::int32_t contacts, device;
        std::size_t notes;
    } cases[] = {{1, 0, 1}, {3, 0, 1}, {1, 1, 0}, {0, 0, 0}};
    for (const auto& c : cases) {
        attn_log_open(attn_path(), "1", "1");
        std::remove(attn_path().c_str());
        set_count("CONTACT", c.contacts);
        gpu_phase_switches[kGpuContact] = c.device;
        initial_velocity_phase();
        EXPECT_EQ(occurrences(attn(), "Contact calculations without GPU acceleration may be "
                                      "slow."),
                  c.notes)
            << c.contacts << " " << c.device;
        EXPECT_EQ(occurrences(attn(), "tag = 4"), c.notes);
    }
}

// The forming option switched on (first field 1) asks for the thickness measure; its field 0
// and a model without it do not.
TEST_F(PropertyPhases, FormingAsksForTheThicknessMeasure) {
    const std::int32_t code = keyword_code_of("OUTPUT_FORMING");
    std::int32_t word = 0;
    db_append(sub(ip_ikey, code), 0, &word, 1);
    const struct {
        std::int32_t commands, field, expected;
    } cases[] = {{0, 1, 0}, {1, 0, 0}, {1, 1, 1}};
    for (const auto& c : cases) {
        keyword_counts = {};
        set_count("OUTPUT_FORMING", c.commands);
        at(sub(ip_ikey, code), 1) = c.field;
        thickness_switches = {};
        element_properties_pass3(false);
        EXPECT_EQ(thickness_switches.forming, c.expected) << c.commands << " " << c.field;
        EXPECT_EQ(thickness_switches.material_directions, 0);
    }
}

class RefineFaces : public modeltest::SelectionMesh {
  protected:
    void SetUp() override {
        SelectionMesh::SetUp();
        build_faces();
        db_resize(ip_face_refine, 0, face_total);
    }
    static std::vector<std::int32_t> marked() {
        std::vector<std::int32_t> m;
        for (std::int32_t f = 1; f <= face_total; ++f)
            if (at(ip_face_refine, f) != 0) m.push_back(f);
        return m;
    }
};

// Face 6 is the shared face 5-6-7-8, face 11 the top of hexahedron 2 on 9-10-11-12 (the
// shell's face 12 has the same corners; the search finds the solid's first).
TEST_F(RefineFaces, BothListsStayMarked) {
    using V = std::vector<std::int32_t>;
    const V derived = {5, 6, 7, 8, 8, 7, 6, 5}; // the same face twice, once reversed
    const V commands = {9, 10, 11, 12, 1, 2, 7, 8, 1, 2, 3, 99};
    refine_faces_mark({derived, commands});
    EXPECT_EQ(marked(), (V{6, 11})); // no face 1-2-7-8, no node 99

    // Each call starts from clear flags.
    refine_faces_mark({V{9, 10, 11, 12}});
    EXPECT_EQ(marked(), (V{11}));
    refine_faces_mark({});
    EXPECT_EQ(marked(), (V{}));
}

} // namespace
