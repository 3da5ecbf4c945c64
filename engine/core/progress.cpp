/*
 * Formats the console progress bar and works out the remaining run time from how fast simulated
 * time has advanced against the elapsed clock. Each estimate starts from the state the previous
 * one stored, so it reflects the latest interval and not the whole run. The on/off switch mutes
 * only the bar. Output is flushed at once, since the estimate ends in a carriage return that does
 * not flush by itself.
 */
#include "core/progress.hpp"

#include "core/fortran_format.hpp"
#include "core/run_phase.hpp"
#include "core/timers.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace tervane {

RunControlSwitches run_control;
EstimateState estimate_state;

namespace {

bool progress_on = true;

} // namespace

void progress_enable_(std::int32_t flag) { progress_on = flag == 1; }

std::string progress_line(std::int32_t percent, std::string_view text) {
    const std::size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    if (text.size() > 59) text = text.substr(0, 59);
    // Adding 0.5 before the floor rounds to the nearest bar: 50 percent gives 17.17, so 17 bars.
    // The clamp also keeps both repeat counts from going negative, which would become huge once
    // converted to size_t.
    const float bars = static_cast<float>(percent) * 0.33333334f + 0.5f;
    int n = static_cast<int>(std::floor(bars));
    n = std::clamp(n, 0, 33);
    std::string line = " " + ffmt::I(percent, 3) + "% |" + std::string(static_cast<std::size_t>(n), '=') +
                       std::string(static_cast<std::size_t>(33 - n), ' ') + "| ";
    line += text;
    return line;
}

void progress_show_(std::int32_t percent, std::string_view text) {
    if (!progress_on) return;
    std::cout << progress_line(percent, text) << '\n';
    std::cout.flush();
}

void progress_end_() {
    std::cout << std::string(70, ' ') << "\r\n";
    std::cout.flush();
}

void print_time_to_complete_(std::int64_t s) {
    const std::int64_t h = s / 3600;
    const std::int64_t m = (s % 3600) / 60;
    const std::int64_t r = s % 60;
    std::cout << " Estimated time to complete: " << h << "h:" << m << "m:" << r << "s \r";
    std::cout.flush();
}

void time_to_complete_update() {
    const double t = time_data[kCurrentTime];
    const double t_end = time_data[kEndTime];
    // Written as a negated conjunction so that a NaN time also returns here, leaving the stored
    // state untouched.
    if (!(t > static_cast<double>(estimate_state.time) && t_end > t && t_end < 1.0e20)) return;
    float c = 0.0f;
    elapsed_seconds_(c);
    const float dc = c - estimate_state.clock;
    const double dt = std::max(t - static_cast<double>(estimate_state.time), 1.0e-20);
    // Remaining time times clock seconds per unit of simulated time: from time 1 at clock 10 to
    // time 2 at clock 14, with the end at 5, this is 3 * 4 / 1 = 12 s.
    const double eta = (t_end - t) * static_cast<double>(dc) / dt;
    estimate_state.time = static_cast<float>(t);
    estimate_state.clock = c;
    // A run that has barely started can estimate beyond any clock: keep the count bounded.
    const double bounded = std::min(eta, 9.0e15);
    print_time_to_complete_(static_cast<std::int64_t>(bounded));
}

void run_control_reset() {
    run_control = RunControlSwitches{};
    estimate_state = EstimateState{};
    progress_on = true;
}

} // namespace tervane
