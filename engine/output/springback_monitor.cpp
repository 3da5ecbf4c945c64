/*
 * Lets a formed part spring back past the termination time and decides when it has come to rest.
 * The first update in that phase stops the nodes and stores their displacements as reference;
 * later ones take a sample whenever enough time has built up. A sample first goes through the
 * settling test, which can turn the switch off, then its work value joins a block of 50 whose
 * strongest harmonic sets the damping factor. Settings and flags live in ip_sback_data, the
 * samples in a file-wide history.
 */
#include "output/springback_monitor.hpp"

#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tervane {

namespace {

// ip_sback_data words.
enum SpringbackWord : std::int64_t {
    // Word numbers count from 1, so the array is read as data[word - 1].
    kTolerance = 1,
    kSampleInterval = 2,
    kDampingFactor = 3,
    kSinceSample = 4,
    kSampleKinetic = 5,
    kStarted = 6,
};

// Equals the length of the energy and amplitude arrays of SpringbackHistory; a larger value would
// write past their ends.
constexpr std::int32_t kHarmonics = 50;
constexpr double kHarmonicStep = 0.1;
// More than the six slots of the ring, so the spread is never taken over slots that still hold
// their initial 0.
constexpr std::int32_t kSettleSamples = 11;
// Displacements of a model at rest still wander by a few ulps of its coordinates. Against a
// largest sample of that size the relative spread stays near 1, and the phase would never end.
constexpr double kRoundOffSpread = 1.0e-12;

SpringbackHistory history;

double largest_displacement(std::int64_t nodes) {
    const double* d = ptr(ip_node_disp);
    const double* ref = ptr(ip_sback_coord);
    double largest = 0.0;
    for (std::int64_t k = 0; k < 3 * nodes; k += 3) {
        const double x = d[k] - ref[k], y = d[k + 1] - ref[k + 1], z = d[k + 2] - ref[k + 2];
        largest = std::max(largest, std::sqrt(x * x + y * y + z * z));
    }
    return largest;
}

} // namespace

double harmonic_amplitudes(std::span<const double> x, std::int32_t harmonics, double step,
                           std::span<double> amplitudes) {
    const auto n = static_cast<std::int32_t>(x.size());
    if (n == 0) return 0.0;
    double sum = 0.0;
    for (double v : x) sum += v;
    const double mean = sum / static_cast<double>(static_cast<float>(n));
    const std::int32_t q_max = std::min(n, harmonics);
    // One sample spans no angle.
    const double span = n > 1 ? static_cast<double>(n - 1) : 1.0;
    // With step 0.1, harmonic 20 turns through 20 * 0.1 * pi = 2 pi from the first to the last
    // sample, one full period. Harmonic q is stored at index q - 1.
    for (std::int32_t q = 1; q <= q_max; ++q) {
        double c = 0.0, s = 0.0;
        for (std::int32_t j = 0; j < n; ++j) {
            const double theta = q * step * std::numbers::pi * j / span;
            const double dev = x[static_cast<std::size_t>(j)] - mean;
            c += dev * std::cos(theta);
            s += dev * std::sin(theta);
        }
        amplitudes[static_cast<std::size_t>(q - 1)] = std::sqrt(c * c + s * s) / n;
    }
    return mean;
}

// The strict comparison keeps the lowest harmonic on a tie, and q_star stays 0 when nothing
// exceeds 0, giving exp(0) = 1. Harmonic 50 gives exp(-0.0157), about 0.984.
double springback_damping_factor(std::span<const double> amplitudes) {
    std::int32_t q_star = 0;
    double best = 0.0;
    for (std::size_t q = 1; q <= amplitudes.size(); ++q) {
        const double a = std::fabs(amplitudes[q - 1]);
        if (a > best) {
            best = a;
            q_star = static_cast<std::int32_t>(q);
        }
    }
    return std::exp(-std::numbers::pi * q_star / 10000.0);
}

bool springback_sample(SpringbackHistory& h, double displacement, double tolerance) {
    h.newest[static_cast<std::size_t>(h.samples % 6)] = displacement;
    ++h.samples;
    h.largest = std::max(h.largest, displacement);
    if (h.samples < kSettleSamples) return false;
    // A model that has not moved at all since it was let go has nothing left to spring back.
    if (h.largest == 0.0) return true;
    // With a tolerance of 0.01, a largest sample of 5.0 and a spread of 0.04, the ratio is 0.008
    // and the phase has settled. The zero test above keeps this division from being 0 / 0.
    const auto [lo, hi] = std::minmax_element(h.newest.begin(), h.newest.end());
    if (*hi - *lo <= h.noise) return true;
    return tolerance > (*hi - *lo) / h.largest;
}

void springback_monitor_update() {
    auto& td = time_data;
    if (springback_monitor != 1 || td[kCurrentTime] < td[kEndTime]) return;
    if (room(ip_sback_data) < 8) return;
    const std::int64_t nodes = std::min<std::int64_t>(
        {std::int64_t{node_total}, room(ip_node_velo) / 3, room(ip_node_disp) / 3,
         room(ip_node_acc) / 3, room(ip_sback_coord) / 3});
    double* data = ptr(ip_sback_data);

    // Runs once per phase, guarded by the started word. The history must be emptied before the
    // noise is set, since the reset clears that too. An extent of 2000 gives a noise of 2e-9.
    if (data[kStarted - 1] == 0.0) {
        std::fill(ptr(ip_node_velo), ptr(ip_node_velo) + 3 * nodes, 0.0);
        std::copy(ptr(ip_node_disp), ptr(ip_node_disp) + 3 * nodes, ptr(ip_sback_coord));
        history = SpringbackHistory{};
        double extent = 0.0;
        const double* x = ptr(ip_node_coord);
        for (std::int64_t k = 0; k < 3 * std::min(nodes, room(ip_node_coord) / 3); ++k)
            extent = std::max(extent, std::fabs(x[k]));
        history.noise = kRoundOffSpread * extent;
        data[kStarted - 1] = 1.0;
    }
    const double dt = td[kPreviousStep];
    data[kSinceSample - 1] += dt;
    if (data[kSinceSample - 1] < data[kSampleInterval - 1]) return;

    // Settling only clears the switch: the rest of this cycle still runs, and the next call
    // returns at the top.
    if (springback_sample(history, largest_displacement(nodes), data[kTolerance - 1]))
        springback_monitor = 0;

    SpringbackHistory& h = history;
    // The count goes back to 0 after each full block, so the index stays below 50. Between
    // analyses the damping factor keeps its last value.
    h.energy[static_cast<std::size_t>(h.energy_count)] = td[kPlasticWork];
    if (++h.energy_count == kHarmonics) {
        harmonic_amplitudes(h.energy, kHarmonics, kHarmonicStep, h.amplitude);
        data[kDampingFactor - 1] = springback_damping_factor(h.amplitude);
        h.energy_count = 0;
    }

    // Damping acts only when kinetic energy has fallen since the last sample. Adding v * (b - 1) /
    // dt to the acceleration turns v + a * dt into b * v + a * dt. The energy totals follow with b
    // * b, and the scaled total is what the next sample compares against.
    const double b = data[kDampingFactor - 1];
    // The next velocity update then leaves every velocity scaled by b; without a step there is
    // nothing to scale through.
    if (data[kSampleKinetic - 1] > td[kKineticTotal] && dt > 0.0) {
        double* v = ptr(ip_node_velo);
        double* a = ptr(ip_node_acc);
        const double f = (b - 1.0) / dt;
        for (std::int64_t k = 0; k < 3 * nodes; ++k) a[k] += v[k] * f;
        td[kKineticTotal] *= b * b;
        td[kKineticPhysical] *= b * b;
    }
    data[kSampleKinetic - 1] = td[kKineticTotal];
    data[kSinceSample - 1] = 0.0;
}

// Clears the samples only; the started word and the reference displacements stay in their named
// arrays.
void springback_monitor_reset() {
    history = SpringbackHistory{};
}

} // namespace tervane
