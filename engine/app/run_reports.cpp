/*
 * Builds the start-up and summary texts and sends them to the console and the echo file. Functions
 * that return a string only format and can be called at any time; the report functions print, and
 * use those strings so that the columns agree. The console gets the short form, the echo file the
 * titled blocks. One report also changes state: gpu_acceleration_report clears gpu_element_switch
 * when the model has no solid elements, so it has to run after the elements are counted.
 */
#include "app/run_reports.hpp"

#include "model/feature_counts.hpp"
#include "model/gpu_phases.hpp"
#include "core/version.hpp"
#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/lane_width.hpp"
#include "core/named_arrays.hpp"
#include "core/pools.hpp"
#include "core/text.hpp"
#include "model/element_types.hpp"

#include <sys/utsname.h>

#include <algorithm>
#include <iostream>
#include <string_view>
#include <vector>

namespace tervane {

namespace {

constexpr const char* kWebAddress = "https://tervane.example.org";
constexpr const char* kManualAddress = "https://tervane.example.org/manual";
constexpr const char* kSupportAddress =
    "https://tervane.example.org/support (support@tervane.example.org)";

// Padding the labels to 11 characters makes the addresses start in the same column; a label longer
// than that would break the alignment.
std::vector<std::string> contact_lines() {
    return {" " + text::field("Web:", 11) + kWebAddress,
            " " + text::field("Manual:", 11) + kManualAddress,
            " " + text::field("Support:", 11) + kSupportAddress};
}

const char* on_off(std::int32_t k) { return k > 0 ? "on" : "off"; }

} // namespace

std::string os_version_text() {
    utsname u{};
    if (uname(&u) != 0) return "Linux";
    std::string s = std::string(u.sysname) + " " + u.release;
    // "Linux " takes 6 of the 29 characters, which leaves 23 for the release; a longer release
    // loses its end.
    if (s.size() > 29) s.resize(29);
    return s;
}

void banner_print() {
    const std::string os = os_version_text();
    const std::string version = version_text();
    const std::string build = build_text();
    // The switch silences the console part too, not only the echo file. The build text goes to the
    // echo file alone.
    if (echo_enabled == 0) return;
    std::cout << "\n TERVANE Solver, version " << version << " [" << os << "]\n\n\n";
    for (const std::string& l : contact_lines()) std::cout << l << '\n';
    std::cout << '\n';
    std::cout.flush();
    echo_write_line("");
    echo_write_line(" TERVANE Solver, version " + version + " (build " + build + ")" + " [" + os +
                    "]");
    echo_write_line("");
    echo_write_line("");
    for (const std::string& l : contact_lines()) echo_write_line(l);
    echo_write_line("");
}

float used_cpu_memory_mb() {
    const auto r = static_cast<float>(pool_r.size);
    const auto isc = static_cast<float>(pool_i.size + pool_s.size + pool_c.size);
    // 8 bytes / 2^20 is 2^-17 MB and 4 bytes / 2^20 is 2^-18 MB: 131072 reals make 1 MB, and so do
    // 262144 entries of the other pools.
    return r * 7.62939453125e-6f + isc * 3.814697265625e-6f; // 2^-17 and 2^-18
}

std::string memory_line(std::string_view label, float value, std::string_view unit) {
    // The cast cuts the fraction off: 1.9 MB is shown as 1.
    return ffmt::A(label, 17) + ffmt::I(static_cast<std::int64_t>(value), 6) + ffmt::A(unit, 3);
}

void memory_report(std::int32_t gpu_mb) {
    const float cpu = used_cpu_memory_mb();
    // Below 1 MB the cut value would read 0, so the console changes to kB: 0.5 MB appears as 512
    // kB. The echo block stays in MB and shows 0 for the same run.
    if (cpu < 1.0f)
        std::cout << memory_line("Used CPU memory:", cpu * 1024.0f, " kB") << '\n';
    else
        std::cout << memory_line("Used CPU memory:", cpu, " MB") << '\n';
    if (gpu_mb > 0)
        std::cout << memory_line("Used GPU memory:", static_cast<float>(gpu_mb), " MB") << '\n';
    std::cout.flush();
    echo_title("[ MEMORY USAGE ]", 0, 16, 0);
    echo_title("", 0, 0, 0);
    echo_string("  CPU: ", ffmt::I(static_cast<std::int64_t>(cpu), 6) + " MB", 7, 9);
    if (gpu_mb > 0) echo_string("  GPU: ", ffmt::I(gpu_mb, 6) + " MB", 7, 9);
    std::cout << '\n';
    std::cout.flush();
    echo_blank();
}

std::string thread_line(std::int32_t threads, std::int32_t lanes) {
    // The 14 characters of the label and the 9 of the number end in column 23, where the 17 + 6 of
    // memory_line end as well.
    return " Threads used:" + ffmt::I(threads, 9) + "   SIMD lanes:" + ffmt::I(lanes, 2);
}

std::string lane_kernel_lines() {
    std::string lines;
    const std::int32_t lanes = lane_width();
    for (const std::int32_t w : {4, 2, 1}) {
        // Only widths below the run's are wanted: with 4 lanes the loop looks at 2 and 1, with 1
        // lane at none, and the result is empty. A kernel width other than 4, 2 or 1 needs an
        // entry in the list above to be named.
        if (w >= lanes) continue;
        std::string names;
        for (std::int32_t k = 0; k < kLaneKernelCount; ++k) {
            const auto kind = static_cast<LaneKernel>(k);
            if (lane_width(kind) != w) continue;
            // The first name brings " in the " with it and later ones a comma, so two kernels at
            // width 2 give " SIMD lanes: 2 in the a, b".
            names += (names.empty() ? " in the " : ", ") + std::string(lane_kernel_name(kind));
        }
        if (!names.empty()) lines += " SIMD lanes:" + ffmt::I(w, 2) + names + '\n';
    }
    return lines;
}

void thread_report(std::int32_t threads) {
    const std::int32_t lanes = lane_width();
    std::cout << thread_line(threads, lanes) << '\n' << lane_kernel_lines() << '\n';
    std::cout.flush();
    echo_title("[ THREADS ]", 0, 11, 0);
    echo_blank();
    echo_string("  Threads used: ", ffmt::I(threads, 6), 16, 6);
    echo_string("  SIMD lanes:   ", ffmt::I(lanes, 6), 16, 6);
    // An empty text means that no narrower kernel was found, and the table of widths would then
    // repeat one number.
    if (!lane_kernel_lines().empty())
        for (std::int32_t k = 0; k < kLaneKernelCount; ++k) {
            const auto kind = static_cast<LaneKernel>(k);
            // Left-aligned, so that the widths line up in one column.
            std::string label = "    " + std::string(lane_kernel_name(kind)) + ":";
            label.resize(40, ' ');
            echo_string(label, ffmt::I(lane_width(kind), 6), 40, 6);
        }
    echo_blank();
}

void gpu_acceleration_report() {
    std::int32_t solids = 0;
    for (std::int32_t t = 1; t <= 9; ++t) solids += element_count(t);
    // Must come before the lines are put together, since "Stress update" shows this very switch.
    // The change stays in force after the report.
    if (solids == 0) gpu_element_switch = 0;
    std::array<std::int32_t, 4> pd{};
    // The four numbers are read only when the array has room for them; otherwise pd stays 0 and
    // both particle lines say off. at counts from 1, hence k + 1.
    if (pdomain_count > 0 && room(ip_pdomain_idata) >= 4)
        for (int k = 0; k < 4; ++k) pd[static_cast<std::size_t>(k)] = at(ip_pdomain_idata, k + 1);
    const auto& g = gpu_phase_switches;
    // The smaller of switch and count is above 0 only if both are: switch 1 with 3 contacts gives
    // 1 and "on", switch 1 without contacts gives 0 and "off".
    const std::int32_t lines[7] = {
        std::min(g[kGpuTimeIntegration], std::max(element_count(6), sms_mode)),
        std::min(g[kGpuElements], std::min(solids, 1)),
        gpu_element_switch,
        std::min(g[kGpuContact], contact_count),
        std::min(g[kGpuParticles], pd[0] + pd[1] + pd[2]),
        std::min(g[kGpuParticles], pd[3]),
        std::min(g[kGpuCfd], cfd_domain_count),
    };
    const char* labels[7] = {"  Time integration", "  Element processing", "  Stress update",
                             "  Contact", "  Discrete particle", "  Surface SPH", "  CFD"};
    echo_title("[ GPU ACCELERATION ]", 0, 20, 0);
    echo_blank();
    for (int k = 0; k < 7; ++k) echo_string(text::field(labels[k], 30), on_off(lines[k]), 30, 3);
    echo_blank();
}

void list_out_write() {
    // Unit 300 lies outside the range 100 to 199, so the list does not contain itself. If the file
    // cannot be opened, the list is skipped without a message.
    if (!io::unit_open(kListOutUnit, "list_out.txt", io::OpenMode::Replace)) return;
    for (int unit = 100; unit <= 199; ++unit)
        if (io::unit_is_open(unit)) io::unit_write(kListOutUnit, text::field(io::unit_path(unit), 40));
    io::unit_close(kListOutUnit);
}

} // namespace tervane
