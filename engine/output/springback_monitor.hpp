#pragma once
// The springback phase of a forming run: past the termination time the formed part is let go
// (every node stopped, its displacement taken as the reference) and the run goes on, damped
// through the accelerations, until the largest nodal displacement from the reference has
// settled. Main thread, once per cycle between the accelerations and the nodal update.

#include <array>
#include <cstdint>
#include <span>

namespace tervane {

// What the monitor remembers of its samples. Ending the phase needs only the largest
// displacement sample so far and the six newest, so a phase of any length fits.
struct SpringbackHistory {
    std::int32_t samples = 0;        // displacement samples taken in this phase
    double largest = 0.0;            // largest displacement sample so far
    std::array<double, 6> newest{};  // the six newest samples, newest at (samples - 1) % 6
    double noise = 0.0;              // a spread round-off alone can make: settled at or below it
    std::int32_t energy_count = 0;   // energy samples since the last analysis
    std::array<double, 50> energy{}; // plastic and viscous work at each sample
    std::array<double, 50> amplitude{};
};

// Fills amplitudes[0 .. min(N, K) - 1] with the sizes of the harmonics q = 1 .. min(N, K) of
// the samples about their mean, harmonic q spanning q r / 2 periods over the samples; returns
// the mean. amplitudes must hold min(N, K) values.
double harmonic_amplitudes(std::span<const double> x, std::int32_t harmonics, double step,
                           std::span<double> amplitudes);

// The velocity factor from the amplitudes: exp(-pi q / 10000) for the lowest harmonic q of the
// largest amplitude, 1 when every amplitude is 0.
double springback_damping_factor(std::span<const double> amplitudes);

// Records a displacement sample; true when the phase has settled (at least 11 samples and the
// six newest spread by less than tolerance times the largest, or every sample still 0).
bool springback_sample(SpringbackHistory& h, double displacement, double tolerance);

// The monitor of the cycle (nothing unless the springback switch is on and the termination
// time reached).
void springback_monitor_update();

// The monitor's history emptied (start of a run; tests).
void springback_monitor_reset();

} // namespace tervane
