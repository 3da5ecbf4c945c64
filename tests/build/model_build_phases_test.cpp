/*
 * These tests check how the command counts of a model decide which build phases are active, how
 * large a progress step follows from them, and which command is reported as having no set-up. The
 * fixture writes counts straight into the global keyword_counts, so no deck is read.
 * phase_active_flags then turns counts and switches into flags, which the tests compare as lists
 * of phase numbers or pass on to progress_step.
 */
#include "app/engine_reset.hpp"
#include "build/model_build.hpp"
#include "core/run_state.hpp"
#include "input/keyword_table.hpp"
#include "model/gpu_phases.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tervane;

namespace {

class ModelBuildPhases : public ::testing::Test {
  protected:
    // The counts and switches are globals that outlive the fixture object, so a value left by one
    // test would activate phases in the next.
    void SetUp() override { engine_reset(); }
    void TearDown() override { engine_reset(); }
    static void set_count(const std::string& name, std::int32_t n) {
        const std::int32_t code = keyword_code_of(name);
        // Code 0 means an unknown name and would give index -1 below. The assertion leaves only
        // this helper; the calling test goes on with the count unset.
        ASSERT_NE(code, 0) << name;
        keyword_counts[static_cast<std::size_t>(code - 1)] = n;
    }
    static std::vector<std::int32_t> active(const PhaseActiveFlags& f) {
        std::vector<std::int32_t> v;
        // Phase numbers start at 1 and flags at index 0: flags set at 0 and 4 give {1, 5}, in
        // ascending order.
        for (std::int32_t i = 1; i <= kPhaseCount; ++i)
            if (f[static_cast<std::size_t>(i - 1)] != 0) v.push_back(i);
        return v;
    }
};

TEST_F(ModelBuildPhases, NamesArePaddedAndTwoAreBlank) {
    const PhaseNameTable& names = phase_name_table();
    for (const std::string& n : names)
        EXPECT_EQ(n.size(), static_cast<std::size_t>(kPhaseNameLength));
    EXPECT_EQ(phase_name(1).substr(0, 21), "Element connectivity ");
    EXPECT_EQ(phase_name(36).substr(0, 23), "Component distribution ");
    // A blank name still has the full length. Phases 29 and 33 appear in no rule of the next test.
    EXPECT_EQ(phase_name(29), std::string(kPhaseNameLength, ' '));
    EXPECT_EQ(phase_name(33), std::string(kPhaseNameLength, ' '));
}

// Every activation rule, one command at a time: the rule's names must be real command names.
TEST_F(ModelBuildPhases, EachRuleActivatesItsPhases) {
    const struct {
        const char* name;
        std::vector<std::int32_t> phases;
    } cases[] = {
        {"NODE", {1, 2, 3, 4, 30, 32}},
        {"COMPONENT", {1, 2, 3, 4, 30, 32}},
        {"CONTACT", {5}},
        {"BC_MOTION", {6}},
        {"CONNECTOR_RIGID", {6}},
        {"BC_TEMPERATURE", {6}},
        {"LOAD_PRESSURE", {7}},
        {"LOAD_FORCE", {7}},
        {"LOAD_SHEAR", {7}},
        {"LOAD_AIR_BLAST", {7}},
        {"BC_PERIODIC", {7}},
        {"WELD", {8}},
        {"SMS_CLUSTER", {10}},
        {"SMS_ROLLING", {10}},
        {"SMS", {10}},
        {"FREQUENCY_CUTOFF", {11}},
        {"PARTICLE_DOMAIN", {12, 13, 14, 15, 16}},
        {"LOAD_GRAVITY", {17}},
        {"LOAD_DAMPING", {17}},
        {"LOAD_CENTRIFUGAL", {17}},
        {"CONNECTOR_SPR", {18}},
        {"CONNECTOR_DAMPER", {19}},
        {"ADD_MASS", {20}},
        {"COMPONENT_REBAR", {21}},
        {"ELEMENT_REBAR", {21}},
        {"CONNECTOR_GLUE_LINE", {22}},
        {"CONNECTOR_GLUE_SURFACE", {23}},
        {"PROP_SPOT_WELD", {24}},
        {"CONNECTOR_SPOT_WELD", {24}},
        {"CONNECTOR_SPOT_WELD_NODE", {24}},
        {"OUTPUT_SECTION", {25}},
        {"REGULARIZE", {26}},
        {"VULNERABLE_AREA_ASSESSMENT", {27}},
        {"CFD_DOMAIN", {28}},
        {"INITIAL_STATE_HAZ", {31}},
        {"PATH_PROJECT", {34}},
        {"GENERATE_PARTICLE_DISTRIBUTION", {35}},
        {"GENERATE_COMPONENT_DISTRIBUTION", {36}},
    };
    for (const auto& c : cases) {
        // Without clearing, the phases of the earlier rows would add to this row's list.
        keyword_counts = {};
        set_count(c.name, 1);
        EXPECT_EQ(active(phase_active_flags()), c.phases) << c.name;
    }
}

TEST_F(ModelBuildPhases, SwitchesAndCountsThatKeepPhasesOff) {
    set_count("CFD_DOMAIN", 2); // only exactly one domain
    set_count("VULNERABLE_AREA_ASSESSMENT", 1);
    // One VULNERABLE_AREA_ASSESSMENT alone gives phase 27, as in the rules above; with the mask at
    // 1 the list stays empty.
    check_mask = 1;
    EXPECT_TRUE(active(phase_active_flags()).empty());
    check_mask = 0;
    // With the mask back at 0 the old counts would bring phase 27 back beside phase 9.
    keyword_counts = {};
    gpu_phase_switches[kGpuContact] = 1;
    EXPECT_EQ(active(phase_active_flags()), std::vector<std::int32_t>{9});
}

TEST_F(ModelBuildPhases, ProgressStep) {
    // The divisor is the number of active phases plus one, so no active phase gives 100 / 1.
    EXPECT_EQ(progress_step(phase_active_flags(), false), 100);
    set_count("NODE", 4);
    const PhaseActiveFlags mesh = phase_active_flags();
    EXPECT_EQ(progress_step(mesh, false), 14); // 100 / 7
    PhaseActiveFlags with_gpu = mesh;
    // Index 8 is phase 9. Seven phases plus one make 8, and the true argument adds another share,
    // hence 9.
    with_gpu[8] = 1;
    EXPECT_EQ(progress_step(with_gpu, true), 11); // 100 / 9
    PhaseActiveFlags three{};
    three[0] = three[1] = three[2] = 1;
    EXPECT_EQ(progress_step(three, false), 25);
    PhaseActiveFlags seven{}; // n = 8: 12.5 rounds away from zero
    for (int i = 0; i < 7; ++i)
        seven[static_cast<std::size_t>(i)] = 1;
    EXPECT_EQ(progress_step(seven, false), 13);
}

TEST_F(ModelBuildPhases, CommandsWithoutSetUpAreNamed) {
    EXPECT_EQ(model_unbuilt_command(), 0);
    set_count("NODE", 3);
    set_count("CURVE", 1);
    EXPECT_EQ(model_unbuilt_command(), 0);
    set_count("CONTACT", 1);
    EXPECT_EQ(model_unbuilt_command(), 0);
    // The counts pile up through the test, so the code returned here is picked out among three
    // commands that do have set-up.
    set_count("POWDER_BURN_IGNITE", 1);
    EXPECT_EQ(model_unbuilt_command(), keyword_code_of("POWDER_BURN_IGNITE"));
}

} // namespace
