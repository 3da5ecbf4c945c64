/*
 * Sums energies over nodes and parts from the current model arrays. kinetic_energy_total only
 * reads and returns its sum, while part_material_sums writes into the part records: it clears four
 * sums, refills them from the point histories, then compares the chemical energy with the value
 * and time kept from its previous call. Those kept values make its results depend on when and how
 * often it is called.
 */
#include "elements/energy_sums.hpp"

#include "core/run_state.hpp"
#include "core/named_arrays.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/ip_state.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"
#include "core/run_phase.hpp"
#include "model/material_type_table.hpp"
#include "model/part_reals.hpp"

#include <algorithm>

namespace tervane {

namespace {
// Counts from 1, while keyword_counts is indexed from 0.
constexpr std::int32_t kSmsRollingKeyword = 164;
} // namespace

double kinetic_energy_total(std::int32_t mode) {
    if ((mode != 1 && mode != 2) || node_total <= 0) return 0.0;
    const double* m = ptr(ip_node_mass);
    const double* a = ptr(ip_node_addmass);
    const double* v = ptr(ip_node_velo);
    const bool rolling = keyword_counts[kSmsRollingKeyword - 1] > 0;
    // The rolling arrays are fetched only if the keyword occurs; otherwise the pointers stay null
    // and the test on rolling keeps them from being read.
    const std::int32_t* mark = rolling ? ptr(ip_sms_roll_mark) : nullptr;
    const double* roll = rolling ? ptr(ip_sms_roll_energy) : nullptr;
    double sum = 0.0;
    for (std::int64_t n = 0; n < node_total; ++n) {
        const double v2 = v[3 * n] * v[3 * n] + v[3 * n + 1] * v[3 * n + 1] +
                          v[3 * n + 2] * v[3 * n + 2];
        // roll is already an energy, so it is doubled to cancel the final 0.5. With m = 2, v2 = 9
        // and roll = 4, mode 1 adds 8 + 18 = 26, which is 13 after halving: 9 kinetic plus 4
        // rolling.
        if (rolling && mark[n] != 0)
            sum += mode == 1 ? 2.0 * roll[n] + m[n] * v2 : 2.0 * roll[n];
        else
            sum += mode == 1 ? (m[n] + a[n]) * v2 : a[n] * v2;
    }
    return 0.5 * sum;
}

void part_material_sums(const double* mat_parm, double* part_rdata) {
    // The loops below only add, so the sums must start from 0. The start, last and time values are
    // kept, as the rate needs them.
    for (std::int32_t p = 1; p <= part_total; ++p) {
        const PartReals r = part_reals(part_rdata, p);
        r[PartReal::material_thermal_energy] = r[PartReal::explosive_plastic_work] = 0.0;
        r[PartReal::chemical_energy] = r[PartReal::balance_energy] = 0.0;
    }

    for (std::int32_t t = 1; t <= 9; ++t) {
        const std::int32_t points = element_point_count(t);
        for (std::int32_t e = 1; e <= element_count(t); ++e) {
            // Whatever energy a failed element held leaves the sums, so the rate below sees that
            // as a fall too.
            if (element_fail(e, t) == 1) continue;
            const std::int32_t type = element_mat_type(e, t);
            if (type != kLeeTarverMaterial && type != kExplosiveInitiationMaterial &&
                type != kPorousPowderBurnMaterial && type != kJwlExplosiveMaterial &&
                type != kHvrbExplosiveMaterial)
                continue;
            const std::int32_t m = element_mat(e, t);
            const PartReals r = part_reals(part_rdata, element_part(e, t));
            // Word k of the material's parameter block, k counted from 1.
            auto slot = [&](std::int32_t k) {
                return mat_parm[static_cast<std::int64_t>(m - 1) * kMatParmWords + k - 1];
            };
            for (std::int32_t q = 1; q <= points; ++q) {
                auto h = [&](std::int32_t k) { return ip_history_get(e, t, q, k); };
                switch (type) {
                case kLeeTarverMaterial:
                    r[PartReal::chemical_energy] += (1.0 - h(2)) * slot(20) * h(11);
                    r[PartReal::balance_energy] += h(12) - h(11) * slot(39);
                    break;
                case kExplosiveInitiationMaterial:
                    r[PartReal::material_thermal_energy] += h(12);
                    r[PartReal::explosive_plastic_work] += h(11);
                    r[PartReal::chemical_energy] += (1.0 - h(10)) * h(8);
                    break;
                case kPorousPowderBurnMaterial:
                    r[PartReal::chemical_energy] += (1.0 - h(2)) * h(6) / (1.0 - slot(15));
                    break;
                // Reached only by the two types named here, because the filter above skips the
                // rest. A type added to that filter needs its own case, or it is summed with these
                // history variables.
                default: // kJwlExplosiveMaterial, kHvrbExplosiveMaterial
                    r[PartReal::material_thermal_energy] += h(12);
                    r[PartReal::explosive_plastic_work] += h(13);
                    r[PartReal::chemical_energy] += h(9);
                    break;
                }
            }
        }
    }

    const double now = time_data[kCurrentTime];
    for (std::int32_t p = 1; p <= part_total; ++p) {
        const PartReals w = part_reals(part_rdata, p);
        const double c = w[PartReal::chemical_energy], r = w[PartReal::chemical_energy_start];
        const double s = w[PartReal::chemical_energy_last];
        // The lower bound avoids a division by zero when two calls fall on the same time.
        const double dt = std::max(now - w[PartReal::chemical_time_last], 1.0e-20);
        // Positive while the energy falls: from 10 to 8 in 0.5 gives 4. Without a positive
        // previous value the rate is 0.
        const double rate = s > 0.0 ? (s - c) / dt : 0.0;
        // Must follow the reads of s and dt above, which use the previous values.
        w[PartReal::chemical_energy_last] = c;
        w[PartReal::chemical_time_last] = now;
        w[PartReal::chemical_rate] = rate;
        // The stall time restarts at the starting value or on a fall, and grows by dt when the
        // rate is 0. A rise from a positive value gives a negative rate and leaves it as it is.
        if (c == r || s > c)
            w[PartReal::chemical_stall_time] = 0.0;
        else if (rate == 0.0)
            w[PartReal::chemical_stall_time] += dt;
    }
}

} // namespace tervane
