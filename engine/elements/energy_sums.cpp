#include "elements/energy_sums.hpp"

#include "core/run_state.hpp"
#include "core/named_arrays.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/ip_state.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"
#include "core/run_phase.hpp"

#include <algorithm>

namespace tervane {

namespace {
constexpr std::int32_t kSmsRollingKeyword = 164;
} // namespace

double kinetic_energy_total(std::int32_t mode) {
    if ((mode != 1 && mode != 2) || node_total <= 0) return 0.0;
    const double* m = ptr(ip_node_mass);
    const double* a = ptr(ip_node_addmass);
    const double* v = ptr(ip_node_velo);
    const bool rolling = keyword_counts[kSmsRollingKeyword - 1] > 0;
    const std::int32_t* mark = rolling ? ptr(ip_sms_roll_mark) : nullptr;
    const double* roll = rolling ? ptr(ip_sms_roll_energy) : nullptr;
    double sum = 0.0;
    for (std::int64_t n = 0; n < node_total; ++n) {
        const double v2 = v[3 * n] * v[3 * n] + v[3 * n + 1] * v[3 * n + 1] +
                          v[3 * n + 2] * v[3 * n + 2];
        if (rolling && mark[n] != 0)
            sum += mode == 1 ? 2.0 * roll[n] + m[n] * v2 : 2.0 * roll[n];
        else
            sum += mode == 1 ? (m[n] + a[n]) * v2 : a[n] * v2;
    }
    return 0.5 * sum;
}

void part_material_sums(const double* mat_parm, double* part_rdata) {
    auto real = [&](std::int32_t p, std::int32_t k) -> double& {
        return part_rdata[static_cast<std::int64_t>(p - 1) * kPartRealWords + k - 1];
    };
    for (std::int32_t p = 1; p <= part_total; ++p)
        real(p, 43) = real(p, 44) = real(p, 45) = real(p, 47) = 0.0;

    for (std::int32_t t = 1; t <= 9; ++t) {
        const std::int32_t points = element_point_count(t);
        for (std::int32_t e = 1; e <= element_count(t); ++e) {
            if (element_fail(e, t) == 1) continue;
            const std::int32_t type = element_mat_type(e, t);
            if (type != 46 && type != 68 && type != 70 && type != 71 && type != 72) continue;
            const std::int32_t m = element_mat(e, t);
            const std::int32_t p = element_part(e, t);
            auto slot = [&](std::int32_t k) {
                return mat_parm[static_cast<std::int64_t>(m - 1) * kMatParmWords + k - 1];
            };
            for (std::int32_t q = 1; q <= points; ++q) {
                auto h = [&](std::int32_t k) { return ip_history_get(e, t, q, k); };
                switch (type) {
                case 46:
                    real(p, 45) += (1.0 - h(2)) * slot(20) * h(11);
                    real(p, 47) += h(12) - h(11) * slot(39);
                    break;
                case 68:
                    real(p, 43) += h(12);
                    real(p, 44) += h(11);
                    real(p, 45) += (1.0 - h(10)) * h(8);
                    break;
                case 70:
                    real(p, 45) += (1.0 - h(2)) * h(6) / (1.0 - slot(15));
                    break;
                default: // 71, 72
                    real(p, 43) += h(12);
                    real(p, 44) += h(13);
                    real(p, 45) += h(9);
                    break;
                }
            }
        }
    }

    const double now = time_data[0];
    for (std::int32_t p = 1; p <= part_total; ++p) {
        const double c = real(p, 45), r = real(p, 46), s = real(p, 64);
        const double dt = std::max(now - real(p, 65), 1.0e-20);
        const double rate = s > 0.0 ? (s - c) / dt : 0.0;
        real(p, 64) = c;
        real(p, 65) = now;
        real(p, 66) = rate;
        if (c == r || s > c)
            real(p, 67) = 0.0;
        else if (rate == 0.0)
            real(p, 67) += dt;
    }
}

} // namespace tervane
