/*
 * Books stress work into point energies and part totals, and pressure work into the
 * equation-of-state energy. internal_energy_increment and energy_volume_correction are thin forms
 * of the booked and range versions, so their rules live there. The stress bookings carry a factor
 * of one half and expect a second call with the other stress of the cycle.
 */
#include "elements/element_energy.hpp"

#include "elements/eos_energy_body.hpp"
#include "model/parts.hpp"

#include <cmath>

namespace tervane {

void internal_energy_increment(const double* stress, const double* deps, const double* volume,
                               float* energy, double& part_work, std::int64_t n) {
    part_work += internal_energy_booked(stress, deps, volume, energy, n);
}

double internal_energy_booked(const double* stress, const double* deps, const double* volume,
                              float* energy, std::int64_t n) {
    double sum = 0.0;
    for (std::int64_t i = 0; i < n; ++i) {
        const double* s = stress + 6 * i;
        const double* d = deps + 6 * i;
        if (std::isnan(s[0]) || std::isnan(d[0])) continue;
        const double b =
            0.5 * volume[i] *
            (s[0] * d[0] + s[1] * d[1] + s[2] * d[2] + s[3] * d[3] + s[4] * d[4] + s[5] * d[5]);
        // The point keeps a float while sum keeps b in double, so the two can drift apart: at an
        // energy of 1e8 an added 1 is lost in the point but counted in the sum.
        energy[i] = static_cast<float>(energy[i] + b);
        sum += b;
    }
    return sum;
}

void shell_internal_energy_increment(const double* stress, const double* deps, const double* volume,
                                     float* energy, double& part_work) {
    constexpr int kPoints = 15;
    double dm[6];
    for (int k = 0; k < 6; ++k)
        dm[k] = (deps[6 * 6 + k] + deps[6 * 7 + k] + deps[6 * 8 + k]) / 3.0;
    double sum = 0.0;
    for (int i = 0; i < kPoints; ++i) {
        const double* s = stress + 6 * i;
        const double* d = deps + 6 * i;
        if (std::isnan(s[0]) || std::isnan(d[0])) continue;
        double bending = 0.0, membrane = 0.0;
        for (int k = 0; k < 6; ++k) {
            // When all points share one strain increment the bending part is zero and b becomes
            // 0.25 V (dm . sigma).
            bending += (d[k] - dm[k]) * s[k];
            membrane += dm[k] * s[k];
        }
        const double b = 0.5 * volume[i] * (2.1 * bending + 0.5 * membrane);
        energy[i] = static_cast<float>(energy[i] + b);
        sum += b;
    }
    part_work += sum;
}

void energy_volume_correction(const double* deps, const double* volume, double* eosdata,
                              std::int64_t n) {
    energy_volume_correction_range(deps, volume, eosdata, n, 0, n);
}

void energy_volume_correction_range(const double* deps, const double* volume, double* eosdata,
                                    std::int64_t n, std::int64_t first, std::int64_t end) {
    if (eos_in_use == 0) return;
    // n stays the full family size even for a part range, because it sets the distance between the
    // planes of eosdata.
    for (std::int64_t i = first; i < end; ++i)
        eos_energy_point(deps, volume, eosdata, n, i);
}

} // namespace tervane
