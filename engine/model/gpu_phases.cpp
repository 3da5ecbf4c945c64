/*
 * Settles at the start of a run which phases go to GPUs and keeps the answer in namespace-level
 * variables shared by all the functions here. gpu_phase_select turns the parsed command words into
 * switches, device lists, device and priority; gpu_phases_host_devices must follow it, because it
 * records those switches as requests and then turns some of them off. A continued run goes back to
 * the recorded requests and repeats both steps. The memory table is built separately and depends
 * on neither.
 */
#include "model/gpu_phases.hpp"

#include "core/echo.hpp"
#include "core/gpu_api.hpp"
#include "core/gpu_device_handler.hpp"
#include "core/named_arrays.hpp"
#include "core/run_state.hpp"
#include "model/bucket_grids.hpp"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>

namespace tervane {

std::array<std::int32_t, 8> gpu_phase_switches{};
std::int32_t gpu_phases_requested = 0;
std::int32_t gpu_cfd_requested = 0;
std::int32_t gpu_contact_requested = 0;
std::int32_t gpu_particles_requested = 0;
std::array<std::int32_t, 8> gpu_phase_requests{};
std::int32_t gpu_device = -1;
std::int32_t gpu_priority = 0;
std::array<std::int32_t, 6> gpu_settings_extra{};
GpuDeviceLists gpu_device_lists{};
GpuMemoryTable gpu_memory_table{};

namespace {

constexpr std::int32_t kGpu = 30;
constexpr std::int32_t kTrim = 41;
constexpr std::int32_t kMergeFailure = 83;
constexpr std::int32_t kGpuDevice = 101;
constexpr std::int32_t kGpuPriority = 103;
constexpr std::int32_t kBeta = 115;
constexpr std::int32_t kGpuAdvanced = 150;
constexpr std::int32_t kVulnerableArea = 175;
constexpr std::int32_t kTrimSlab = 177;
constexpr std::int32_t kBcPeriodic = 203;
constexpr std::int32_t kGpuMemory = 227;
constexpr std::int32_t kRadialDeformation = 235;
// GPU and GPU_ADVANCED are both read in groups of this many words: eight switches for the first, a
// count followed by up to seven devices for the second.
constexpr std::int32_t kGroupWords = 8;
constexpr std::int32_t kBetaAssessment = 2024;

std::int32_t count(std::int32_t code) {
    return keyword_counts[static_cast<std::size_t>(code - 1)];
}

// Word j of the command's integers; 0 beyond what was read.
std::int32_t word(std::int32_t code, std::int64_t j) {
    // j counts from 1. Because a missing word reads as 0, a GPU_ADVANCED command that stops early
    // leaves its remaining groups with count 0, which means off.
    const NamedArray<Pool::i> data = sub(ip_ikey, code);
    return j >= 1 && j <= used_length(data) ? at(data, j) : 0;
}

} // namespace

void gpu_phases_host_devices() {
    // The copy and the four flags below must be taken before any switch is cleared further down,
    // or a continued run would lose the phases that were sent back to the CPU.
    gpu_phase_requests = gpu_phase_switches;
    const bool any = std::any_of(gpu_phase_switches.begin(), gpu_phase_switches.end(),
                                 [](std::int32_t s) { return s > 0; });
    gpu_phases_requested = any ? 1 : 0;
    gpu_cfd_requested = gpu_phase_switches[kGpuCfd] > 0 ? 1 : 0;
    gpu_contact_requested = gpu_phase_switches[kGpuContact] > 0 ? 1 : 0;
    gpu_particles_requested = gpu_phase_switches[kGpuParticles] > 0 ? 1 : 0;
    if (!any) return;
    // The element phases and the contact search go to their device modules whenever the deck
    // asks for them. TERVANE_CPU_ELEMENT_PHASES=1 / TERVANE_CPU_CONTACT_SEARCH=1 keep them on
    // the CPU, for runs that compare both paths on the same deck.
    const auto forced_cpu = [](const char* name) {
        // Only the first character counts: "1" and "10" force the CPU, while "0", an empty value
        // or an unset variable do not.
        const char* v = std::getenv(name);
        return v != nullptr && v[0] == '1';
    };
    const bool elements_on_cpu = forced_cpu("TERVANE_CPU_ELEMENT_PHASES");
    const bool contact_on_cpu = forced_cpu("TERVANE_CPU_CONTACT_SEARCH");
    // The particle and CFD phases go back to the CPU here: their device paths are chosen from
    // the requests recorded above. The assessment module takes the *VAA model only.
    if (count(kVulnerableArea) == 0) gpu_phase_switches[kGpuAssessment] = 0;
    for (int k : {kGpuParticles, kGpuCfd})
        gpu_phase_switches[static_cast<std::size_t>(k)] = 0;
    if (elements_on_cpu) gpu_phase_switches[kGpuElements] = 0;
    if (contact_on_cpu) gpu_phase_switches[kGpuContact] = 0;
    if (gpu::count_cuda_devices() > 0) return;
    std::cout << " No GPU device found: the GPU phases run on host devices\n";
}

void gpu_settings_reset() {
    gpu_phase_switches.fill(0);
    gpu_phases_requested = 0;
    gpu_cfd_requested = 0;
    gpu_contact_requested = 0;
    gpu_particles_requested = 0;
    gpu_phase_requests.fill(0);
    gpu_device = -1;
    gpu_priority = 0;
    gpu_settings_extra.fill(0);
    // Unused entries are -1 because 0 passes as a device number; the command line test accepts any
    // value from 0 up.
    for (auto& list : gpu_device_lists)
        list.fill(-1);
    for (auto& pair : gpu_memory_table)
        pair = {-1, -1};
}

void gpu_phase_select(std::int32_t reset, std::int32_t command_line_device) {
    // Runs whatever reset is, so device lists from an earlier call never survive; without
    // GPU_ADVANCED they all stay -1.
    for (auto& list : gpu_device_lists)
        list.fill(-1);
    if (reset == 1) {
        gpu_phase_switches.fill(0);
        gpu_priority = 0;
        gpu_settings_extra.fill(0);
        gpu_device = -1;
    }
    const bool checking = check_mask != 0;
    if (count(kGpuAdvanced) > 0 && !checking) {
        // All seven groups are checked before any is stored. The limit of 7 keeps a group's
        // devices inside its own eight words and inside the ten entries of its list.
        for (std::int32_t g = 1; g <= 7; ++g) {
            const std::int32_t n = word(kGpuAdvanced, std::int64_t{g - 1} * kGroupWords + 1);
            if (group_count_valid(n)) continue;
            const std::string line =
                "Error: GPU_ADVANCED group " + std::to_string(g) + " count must be between 0 and 7";
            std::cout << line << '\n';
            if (echo_enabled == 1) echo_write_line(line);
            program_exit_(1);
        }
        gpu::check_driver_version();
        gpu_phase_switches.fill(0);
        for (std::int32_t g = 1; g <= 7; ++g) {
            // Group 3, for example, has base 16: its count is word 17 and its devices start at
            // word 18.
            const std::int64_t base = std::int64_t{g - 1} * kGroupWords;
            const std::int32_t n = word(kGpuAdvanced, base + 1);
            auto& list = gpu_device_lists[static_cast<std::size_t>(g - 1)];
            if (g != 5)
                for (std::int32_t k = 1; k <= n; ++k)
                    list[static_cast<std::size_t>(k - 1)] = word(kGpuAdvanced, base + 1 + k);
            const std::int32_t on = n > 0 ? 1 : 0;
            switch (g) {
            case 1:
                gpu_phase_switches[kGpuTimeIntegration] = on;
                break;
            case 2:
                // Keeps the count itself: three devices give 3 here, where the other phases get 1.
                gpu_phase_switches[kGpuElements] = n;
                break;
            case 3:
                gpu_phase_switches[kGpuParticles] = on;
                break;
            case 4:
                gpu_phase_switches[kGpuContact] = on;
                // Devices fill at most the first seven entries, so this last one never collides
                // with them; it becomes 0 even when the group is empty.
                list[9] = 0;
                break;
            case 6:
                gpu_phase_switches[kGpuAssessment] = on;
                break;
            case 7:
                gpu_phase_switches[kGpuCfd] = on;
                break;
            default:
                break;
            }
        }
    } else {
        if (count(kGpu) > 0 && !checking) {
            if (std::any_of(gpu_phase_switches.begin(), gpu_phase_switches.end(),
                            [](std::int32_t s) { return s > 0; }))
                gpu::check_driver_version();
            // The last GPU command wins. With three of them last is 16, and words 17 to 24 become
            // the eight switches.
            const std::int64_t last = std::int64_t{count(kGpu) - 1} * kGroupWords;
            for (std::int32_t k = 1; k <= 8; ++k)
                gpu_phase_switches[static_cast<std::size_t>(k - 1)] = word(kGpu, last + k);
        }
        // A command line device replaces whatever the GPU command chose and turns all eight
        // switches on. Under GPU_ADVANCED this branch is not reached, and the device only takes
        // effect through gpu_device below.
        if (command_line_device >= 0 && !checking) {
            gpu::check_driver_version();
            gpu_phase_switches.fill(1);
        }
    }

    // These overrides come after the switches are read, so they win over every GPU command, and
    // they apply in check mode too. One such command in the deck is enough to keep time
    // integration off the GPU.
    if (count(kBcPeriodic) + count(kTrim) + count(kTrimSlab) + count(kRadialDeformation) +
            count(kMergeFailure) >
        0)
        gpu_phase_switches[kGpuTimeIntegration] = 0;
    const std::int32_t beta = count(kBeta) > 0 ? word(kBeta, 1) : 0;
    if (beta >= kBetaAssessment) gpu_phase_switches[kGpuAssessment] = 1;
    // Clears the first five switches and leaves the assessment switch, index 5, as it stands.
    if (count(kVulnerableArea) > 0)
        for (int k = 0; k < 5; ++k)
            gpu_phase_switches[static_cast<std::size_t>(k)] = 0;
    if (count(kGpuDevice) > 0) gpu_device = word(kGpuDevice, 1);
    // Comes after GPU_DEVICE so that the command line takes precedence.
    if (command_line_device >= 0) gpu_device = command_line_device;
    if (count(kGpuPriority) > 0) gpu_priority = word(kGpuPriority, 1);
}

void gpu_phases_continue(std::int32_t command_line_device) {
    // The current switches may already have phases removed, so the requests are restored first.
    // Reset 0 then keeps them unless the continuation's own commands change them, and the last
    // call records the result as the new requests.
    gpu_phase_switches = gpu_phase_requests;
    gpu_phase_select(0, command_line_device);
    gpu_phases_host_devices();
}

void gpu_memory_table_build() {
    for (auto& pair : gpu_memory_table)
        pair = {-1, -1};
    const std::int32_t pairs = count(kGpuMemory);
    if (pairs == 0 || check_mask != 0) return;
    gpu::check_driver_version();
    std::size_t stored = 0;
    for (std::int32_t j = 1; j <= pairs; ++j) {
        // Pairs are stored one after another, key at word 2j - 1 and value at word 2j. The pairs
        // (3, 10), (-2, 5), (3, 20) leave two rows: (3, 20) and (0, 5).
        const std::int32_t a = std::max(word(kGpuMemory, 2 * std::int64_t{j} - 1), 0);
        const std::int32_t b = word(kGpuMemory, 2 * std::int64_t{j});
        if (b <= 0) continue;
        // Only the first stored rows are searched; the rows after them still hold -1.
        auto known = std::find_if(gpu_memory_table.begin(), gpu_memory_table.begin() + stored,
                                  [a](const auto& p) { return p[0] == a && p[1] > 0; });
        if (known != gpu_memory_table.begin() + stored) {
            (*known)[1] = b;
            continue;
        }
        // Keeps the next write inside the table: reading ends at the first new key once all 100
        // rows are taken.
        if (stored == gpu_memory_table.size()) break;
        gpu_memory_table[stored++] = {a, b};
    }
}

} // namespace tervane
