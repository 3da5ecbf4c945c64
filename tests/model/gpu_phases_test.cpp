#include "part_set_fixture.hpp"

#include "model/gpu_phases.hpp"
#include "support/scoped_env.hpp"

#include <gmock/gmock.h>

#include <optional>
#include <string>

using namespace tervane;
using namespace modeltest;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

constexpr int kGpu = 30, kTrim = 41, kGpuDevice = 101, kGpuAdvanced = 150, kGpuMemory = 227;
constexpr int kVulnerableArea = 175, kBeta = 115;

class GpuPhases : public CommandDataFixture {
  protected:
    // A GPU_ADVANCED command: (count, devices...) per group, seven groups of eight integers.
    static void advanced(std::vector<std::vector<std::int32_t>> groups) {
        std::vector<std::int32_t> words;
        groups.resize(7);
        for (auto& g : groups) {
            g.resize(8, 0);
            words.insert(words.end(), g.begin(), g.end());
        }
        add(kGpuAdvanced, words);
    }
};

TEST_F(GpuPhases, SwitchesFromCommandsAndCommandLine) {
    using S = std::array<std::int32_t, 8>;
    const struct {
        const char* what;
        std::vector<std::int32_t> gpu; // GPU command, empty for none
        std::int32_t device;           // command-line device
        std::int32_t trim, vaa, beta;  // override commands
        S switches;
        std::int32_t device_after;
    } cases[] = {
        {"nothing", {}, -1, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}, -1},
        {"command line", {}, 0, 0, 0, 0, {1, 1, 1, 1, 1, 1, 1, 1}, 0},
        {"command line, trim", {}, 0, 1, 0, 0, {0, 1, 1, 1, 1, 1, 1, 1}, 0},
        {"command line, assessment", {}, 2, 0, 1, 0, {0, 0, 0, 0, 0, 1, 1, 1}, 2},
        {"GPU", {1, 1, 1, 1, 0, 0, 0, 0}, -1, 0, 0, 0, {1, 1, 1, 1, 0, 0, 0, 0}, -1},
        {"GPU and command line", {1, 0, 0, 0, 0, 0, 0, 0}, 1, 0, 0, 0, {1, 1, 1, 1, 1, 1, 1, 1}, 1},
        {"beta", {}, -1, 0, 0, 2024, {0, 0, 0, 0, 0, 1, 0, 0}, -1},
    };
    for (const auto& c : cases) {
        keyword_counts = {};
        command_records_clear();
        if (!c.gpu.empty()) add(kGpu, c.gpu);
        if (c.trim) add(kTrim, {1});
        if (c.vaa) add(kVulnerableArea, {1});
        if (c.beta) add(kBeta, {c.beta});
        gpu_phase_select(1, c.device);
        EXPECT_EQ(gpu_phase_switches, c.switches) << c.what;
        EXPECT_EQ(gpu_device, c.device_after) << c.what;
    }
    // In check mode only the reset and the overrides apply.
    keyword_counts = {};
    command_records_clear();
    add(kGpu, {1, 1, 1, 1, 1, 1, 1, 1});
    check_mask = 1;
    gpu_phase_select(1, 0);
    EXPECT_EQ(gpu_phase_switches, (S{0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(GpuPhases, AdvancedGroupsFillDeviceLists) {
    advanced({{0}, {3, 0, 1, 2}, {0}, {1, 5}, {2, 1, 1}, {0}, {1, 4}});
    add(kGpuDevice, {6});
    gpu_phase_select(1, 3);
    EXPECT_THAT(gpu_phase_switches, ElementsAre(0, 3, 0, 1, 1, 0, 0, 0));
    EXPECT_THAT(gpu_device_lists[1], ElementsAre(0, 1, 2, -1, -1, -1, -1, -1, -1, -1));
    EXPECT_THAT(gpu_device_lists[3], ElementsAre(5, -1, -1, -1, -1, -1, -1, -1, -1, 0));
    EXPECT_THAT(gpu_device_lists[4], ElementsAre(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    EXPECT_THAT(gpu_device_lists[6], ElementsAre(4, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    EXPECT_EQ(gpu_device, 3); // the command line wins over GPU_DEVICE
    // The element phases and the contact search stay on their devices beside the nodal
    // update; the other phases go back to the CPU.
    gpu_phases_host_devices();
    EXPECT_THAT(gpu_phase_switches, ElementsAre(0, 3, 0, 1, 0, 0, 0, 0));
    gpu_phase_switches = {1, 2, 1, 1, 1, 1, 0, 0};
    gpu_phases_host_devices();
    EXPECT_THAT(gpu_phase_switches, ElementsAre(1, 2, 0, 1, 0, 0, 0, 0));
}

// One device, named or not: the element phases and the contact search stay on it beside the
// nodal update unless the environment forces them onto the CPU; particles and CFD go back.
TEST_F(GpuPhases, OneDeviceKeepsTheElementsAndTheContactSearch) {
    const struct {
        bool advanced;
        std::optional<std::string> cpuElements, cpuContact; // the environment's, none: unset
        std::array<std::int32_t, 8> switches;
    } cases[] = {
        {true, std::nullopt, std::nullopt, {1, 2, 0, 1, 0, 0, 0, 0}},
        {false, std::nullopt, std::nullopt, {1, 1, 0, 1, 0, 0, 0, 0}},
        {false, "1", std::nullopt, {1, 0, 0, 1, 0, 0, 0, 0}},
        {false, std::nullopt, "1", {1, 1, 0, 0, 0, 0, 0, 0}},
        {true, "1", "1", {1, 0, 0, 0, 0, 0, 0, 0}},
        {false, "0", "", {1, 1, 0, 1, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        keyword_counts = {};
        command_records_clear();
        if (c.advanced)
            advanced({{1, 0}, {2, 0, 0}, {1, 0}, {1, 0}, {0}, {0}, {1, 0}});
        else
            add(kGpu, {1, 1, 1, 1, 1, 0, 0, 0});
        const tervane::testing::ScopedEnv elements("TERVANE_CPU_ELEMENT_PHASES", c.cpuElements);
        const tervane::testing::ScopedEnv contact("TERVANE_CPU_CONTACT_SEARCH", c.cpuContact);
        gpu_phase_select(1, -1);
        gpu_phases_host_devices();
        EXPECT_EQ(gpu_phase_switches, c.switches)
            << c.advanced << " " << c.cpuElements.value_or("-") << " "
            << c.cpuContact.value_or("-");
        // The requests are recorded before any switch goes back.
        EXPECT_EQ(gpu_contact_requested, 1);
        EXPECT_EQ(gpu_particles_requested, 1);
        EXPECT_EQ(gpu_cfd_requested, 1);
    }
}

// The assessment module takes a *VAA model; an assessment switch without one (from *BETA) goes
// back off.
TEST_F(GpuPhases, AssessmentStaysOnADeviceWithAVaaCommand) {
    for (const bool vaa : {true, false}) {
        keyword_counts = {};
        command_records_clear();
        add(kBeta, {2024});
        if (vaa) add(kVulnerableArea, {1});
        gpu_phase_select(1, -1);
        gpu_phases_host_devices();
        EXPECT_EQ(gpu_phase_switches[5], vaa ? 1 : 0) << vaa;
    }
}

// A continued run starts from the dumped run's requests, not from the switches its host devices
// left: a request made on the command line alone comes back without it, and a GPU command of the
// continuation (the last one) replaces the requests.
TEST_F(GpuPhases, AContinuedRunTakesUpTheDumpedRunsRequests) {
    const struct {
        const char* what;
        std::vector<std::int32_t> dumped; // the dumped run's GPU command, empty for none
        std::int32_t device;              // the dumped run's command-line device
        std::vector<std::int32_t> added;  // the continuation's GPU command, empty for none
        std::int32_t particles, contact, cfd;
    } cases[] = {
        {"command line", {}, 0, {}, 1, 1, 1},
        {"GPU command", {0, 0, 1, 0, 0, 0, 0, 0}, -1, {}, 1, 0, 0},
        {"the continuation's GPU command",
         {0, 0, 1, 0, 0, 0, 0, 0},
         -1,
         {0, 0, 0, 1, 1, 0, 0, 0},
         0,
         1,
         1},
        {"none", {}, -1, {}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        keyword_counts = {};
        command_records_clear();
        // Two GPU records in one case: the words of earlier cases go first.
        if (const std::int64_t n = used_length(sub(ip_ikey, kGpu)); n > 0)
            db_append(ip_ikey, kGpu, nullptr, -static_cast<std::int32_t>(n));
        if (!c.dumped.empty()) add(kGpu, c.dumped);
        gpu_phase_select(1, c.device);
        gpu_phases_host_devices();
        // What the continued process holds after reading the dump: the saved switches and
        // requests, every other setting as a new process has it.
        const auto switches = gpu_phase_switches, requests = gpu_phase_requests;
        gpu_settings_reset();
        gpu_phase_switches = switches;
        gpu_phase_requests = requests;
        if (!c.added.empty()) add(kGpu, c.added);
        gpu_phases_continue(-1);
        EXPECT_EQ(gpu_particles_requested, c.particles) << c.what;
        EXPECT_EQ(gpu_contact_requested, c.contact) << c.what;
        EXPECT_EQ(gpu_cfd_requested, c.cfd) << c.what;
        // The particle and CFD phases went back to their own paths again.
        EXPECT_EQ(gpu_phase_switches[kGpuParticles], 0) << c.what;
        EXPECT_EQ(gpu_phase_switches[kGpuCfd], 0) << c.what;
    }
}

TEST_F(GpuPhases, AdvancedGroupCountOutOfRangeStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (std::int32_t n : {8, -1}) {
        EXPECT_EXIT(
            {
                pooltest::stdout_to_stderr();
                advanced({{1, 0}, {0}, {n}});
                gpu_phase_select(1, -1);
            },
            ::testing::ExitedWithCode(1),
            "^Error: GPU_ADVANCED group 3 count must be between 0 and 7\n$");
    }
}

TEST_F(GpuPhases, MemoryTable) {
    for (auto [a, b] : {std::pair{0, 500}, {0, 800}, {1, 300}, {-4, 200}, {2, 0}})
        add(kGpuMemory, {a, b});
    gpu_memory_table_build();
    EXPECT_THAT(gpu_memory_table[0], ElementsAre(0, 200));
    EXPECT_THAT(gpu_memory_table[1], ElementsAre(1, 300));
    EXPECT_THAT(gpu_memory_table[2], ElementsAre(-1, -1));
    check_mask = 1;
    gpu_memory_table_build();
    EXPECT_THAT(gpu_memory_table[0], ElementsAre(-1, -1));
}

} // namespace
