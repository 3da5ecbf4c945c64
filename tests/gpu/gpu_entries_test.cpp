/*
 * Runs the GPU entry points and the model hand-over on the devices of the HostDevices fixture and
 * checks what they leave in the caller's variables, the global gpuSolver and the global switches.
 * A test sets the memory figures and switches first, then creates the solver, then calls the entry
 * or hand-over that reads them. Solver, figures and switches are global, so the fixture resets the
 * first two around each of its tests, and the tests set the switches they depend on themselves.
 */
#include "gpu/gpu_entries.hpp"

#include "core/gpu_solver_entry.hpp"
#include "core/named_arrays.hpp"
#include "core/run_state.hpp"
#include "gpu/gpu_model_handover.hpp"
#include "gpu/tervane_solver.hpp"
#include "model/feature_counts.hpp"
#include "model/gpu_phases.hpp"
#include "model/model_counts.hpp"
#include "support/host_devices.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace tervane;
using namespace tervane::gpu;

namespace {

// n addresses of zero-filled words: every scalar reads 0, every array is a valid address.
struct Args {
    std::vector<double> words;
    // Points into words, so words must not grow after construction, and a copied Args would still
    // point at the words of its source.
    std::vector<void*> addresses;
    explicit Args(std::size_t n) : words(n, 0.0), addresses(n) {
        for (std::size_t k = 0; k < n; ++k)
            addresses[k] = &words[k];
    }
    GpuArgs span() const { return addresses; }
};

class Entries : public testing_support::HostDevices {
  protected:
    void SetUp() override {
        HostDevices::SetUp();
        standin_figures_reset();
        folder = dir.str() + "/";
        // Filled with -1 first, then slot 0 is set; the other order would wipe out the one phase
        // that gets a device.
        phases.fill(-1);
        phases[0] = 0; // time integration on device 0
    }
    void TearDown() override {
        // A test may end with its solver still alive, so it is dropped here, before the base class
        // takes down the devices it was created on.
        gpu_solver_reset();
        standin_figures_reset();
        HostDevices::TearDown();
    }
    void create(std::int32_t nodes) {
        const std::int32_t count = 1, device = -1, option = 0, debug = 0, model = 0, output = 1;
        gpu_solver_create_(nodes, "1.0", folder.c_str(), "", count, device, option, phases.data(),
                           nullptr, debug, model, output, &stop);
        // ASSERT leaves only this helper, not the test that called it.
        ASSERT_NE(gpuSolver, nullptr);
    }
    tervane::testing::TempDir dir;
    std::string folder;
    std::array<std::int32_t, 70> phases{};
    std::int32_t stop = 0;
};

TEST_F(Entries, WithoutASolverNothingHappensAndTheVaaFlagIsCleared) {
    std::int32_t mb = 5;
    gpu_get_used_memory_(mb);
    // The entry adds to the caller's figure, so without a solver the 5 stays as it was.
    EXPECT_EQ(mb, 5);
    Args vaa(48);
    std::int32_t done = 7;
    // The flag is the last of the 48 addresses; starting it at 7 shows that 0 was really written.
    vaa.addresses[47] = &done;
    gpu_setup_vaa_(vaa.span());
    EXPECT_EQ(done, 0);
    vaa.addresses[47] = nullptr; // no flag: nothing to clear
    gpu_setup_vaa_(vaa.span());
    Args ti(31);
    gpu_setup_time_integration_(ti.span());
    gpu_allocate_device_memory_();
    gpu_get_vaa_model_data_(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    gpu_solver_destroy_();
    // Destroying twice must do no harm, with no solver here and after a real one in the next test.
    gpu_solver_destroy_();
    EXPECT_EQ(gpuSolver, nullptr);
}

TEST_F(Entries, UsedMemoryIsAddedAndTheVaaFlagRaisedAfterSetUp) {
    standin_figures.timeIntegrationMb = 96; // and 4 MB of general node buffers
    create(1000);
    gpu_setup_time_integration_(Args(31).span());
    Args vaa(48);
    std::int32_t done = 7;
    vaa.addresses[47] = &done;
    gpu_setup_vaa_(vaa.span());
    EXPECT_EQ(done, 1);
    EXPECT_NE(gpuSolver->timeIntegrationModule, nullptr);
    gpu_allocate_device_memory_();
    std::int32_t mb = 5;
    // The assessment's empty grid still holds its cell starts and volume counters: 2 MB.
    gpu_get_used_memory_(mb);
    // The caller's 5 plus 96 for time integration, 4 for node buffers and 2 for the assessment
    // make 107.
    EXPECT_EQ(mb, 107);
    gpu_solver_destroy_();
    gpu_solver_destroy_();
    gpu_get_used_memory_(mb);
    // With the solver gone nothing more is added, so 107 stays.
    EXPECT_EQ(mb, 107);
}

TEST(GpuMaterials, SupportComesFromTheRegistryOfTheFirstCall) {
    // Only the first call's library counts: the second names one that does not exist.
    for (const auto& [type, expected] : std::vector<std::pair<std::int32_t, std::int32_t>>{
             {4, 1}, {1, 1}, {10, 0}, {18, 0}, {40, 1}, {67, 1}}) {
        // Neither answer is -1, so a call that writes nothing fails the comparison.
        std::int32_t result = -1;
        gpu_material_supported_("", type, result);
        EXPECT_EQ(result, expected) << type;
        gpu_material_supported_("/no/such/library.so", type, result);
        EXPECT_EQ(result, expected) << type;
    }
}

TEST(GpuMaterials, CheckWithoutGpuElementsTurnsTheStressUpdateOff) {
    gpu_phase_switches[kGpuElements] = 0;
    gpu_element_switch = 1;
    gpu_material_check();
    EXPECT_EQ(gpu_element_switch, 0);
}

TEST_F(Entries, HandOverSetsUpTheTimeIntegrationAndPlansTheMemory) {
    db_init();
    node_total = 10;
    gpu_phase_switches[kGpuTimeIntegration] = 1;
    standin_figures.timeIntegrationMb = 10;
    create(10);
    gpu_model_handover();
    EXPECT_EQ(gpu_phase_switches[kGpuTimeIntegration], 1);
    EXPECT_NE(gpuSolver->timeIntegrationModule, nullptr);
    EXPECT_GT(gpuSolver->getUsedMemory(), 0);
    // Having a time integration module does not bring the element switch with it.
    EXPECT_EQ(gpu_element_switch, 0); // no GPU element module: the CPU stress update runs
}

TEST_F(Entries, HandOverWithoutTheModuleClearsTheSwitch) {
    db_init();
    struct Case {
        std::int32_t nodes, sms;
    };
    // Two separate reasons for no module: a model without nodes, and one with sms_mode set
    // although it has 10 nodes.
    for (const Case c : {Case{0, 0}, Case{10, 1}}) {
        node_total = c.nodes;
        sms_mode = c.sms;
        // Raised again in each round, because the hand-over before it cleared the switch.
        gpu_phase_switches[kGpuTimeIntegration] = 1;
        create(c.nodes);
        gpu_model_handover();
        EXPECT_EQ(gpu_phase_switches[kGpuTimeIntegration], 0) << c.nodes << ' ' << c.sms;
        EXPECT_EQ(gpuSolver->timeIntegrationModule, nullptr);
        gpu_solver_destroy_();
    }
}

TEST_F(Entries, AModelCheckHandsNothingOver) {
    db_init();
    node_total = 10;
    // Everything else is as in the successful hand-over, so the mask alone accounts for the
    // missing module and the 0 MB.
    check_mask = 1;
    gpu_phase_switches[kGpuTimeIntegration] = 1;
    create(10);
    gpu_model_handover();
    EXPECT_EQ(gpuSolver->timeIntegrationModule, nullptr);
    EXPECT_EQ(gpuSolver->getUsedMemory(), 0);
}

} // namespace
