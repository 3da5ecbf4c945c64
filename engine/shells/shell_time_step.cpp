/*
 * Finds the stable step of each live, deformable shell and lowers the cycle's critical step to it,
 * scaling mass where the step falls below an allowed minimum. shell_time_step goes through the
 * triangles and then the quadrilaterals, passing the caller's smallest step with its element and
 * type from one to the other. The unscaled steps go to the minima, while the critical step takes
 * the scaled ones. shell_min_time_step has to be set back before a pass, since both families only
 * lower it.
 */
#include "shells/shell_time_step.hpp"

#include "core/pools.hpp"
#include "core/run_phase.hpp"
#include "elements/erosion.hpp"
#include "model/feature_counts.hpp"
#include "model/material_type_table.hpp"
#include "model/part_reals.hpp"
#include "model/run_settings.hpp"
#include "model/user_exports.hpp"
#include "shells/shell_common.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

double shell_min_time_step = 1.0e20;

namespace {

// 1 / sqrt((T c / h^2)^2 + (c / h)^2) from h^2, with one root and one division.
double undamped_step(double c, double T, double h2) {
    // Thickness shortens the step: with c = 1 and h = 4 it is 4 for T = 0 and 16 / 5 = 3.2 for T =
    // 3.
    return h2 / (c * std::sqrt(T * T + h2));
}

double viscous_factor(double lambda, double w3, double w4) {
    // With z = 0.75 the factor is 1.25 - 0.75 = 0.5 and halves the step; w4 = 1 gives z = 0 and
    // leaves the step unchanged.
    const double z = (1.0 - w4) * w3 / lambda;
    return std::sqrt(z * z + 1.0) - z;
}

} // namespace

double shell_element_step(double c, double T, double h, double lambda, double w3, double w4) {
    double dt = undamped_step(c, T, h * h);
    if (w3 > 0.0) dt *= viscous_factor(lambda, w3, w4);
    return dt;
}

namespace {

inline double distance2(const double* p, const double* q) {
    const double d0 = q[0] - p[0], d1 = q[1] - p[1], d2 = q[2] - p[2];
    return d0 * d0 + d1 * d1 + d2 * d2;
}

// Corners k (3 or 4) of family arrays in view v: one pass over the family. The cycle's
// candidate, the scratch step and the part minima are kept in locals and written back, so that
// the loop's stores cannot be taken for the arrays it reads.
template <int K>
void family_step(const ShellView& v, double& smallest, std::int32_t& element, std::int32_t& type) {
    constexpr int NP = 5 * K;
    auto& td = time_data;
    const double* x = ptr(ip_node_coord);
    const double* area = ptr(ip_face_area);
    const std::int32_t* face = ptr(ip_shell_face);
    const double d8 = td[kAllowedStepMin];
    const double fmax = run_settings.mass_scaling_max;
    const bool scaling_off = frequency_cutoff_switch != 0;
    // Erosion by the step waits for the first step to be taken, as the solids' does.
    const bool started = td[kCurrentTime] > time_start;
    double critical = td[kCriticalStep];
    double last = td[kPreviousStep];
    double least = shell_min_time_step;
    std::int32_t p_last = -1;
    bool rigid = false;
    double c = 0.0, erosion_step = 0.0, part_least = 1.0e20, part_least_id = 0.0;
    // Writes back only a real improvement. Elements of a part need not be adjacent: when a part
    // returns, its minimum is read again from the stored value.
    const auto part_flush = [&] {
        if (p_last > 0 && part_least < part_real(p_last, PartReal::smallest_step)) {
            part_real(p_last, PartReal::smallest_step) = part_least;
            part_real(p_last, PartReal::smallest_step_element) = part_least_id;
        }
    };
    for (std::int32_t e = 0; e < v.n; ++e) {
        if (v.fail[e] == 1) continue;
        const std::int32_t p = v.pid[e];
        if (p != p_last) {
            part_flush();
            p_last = p;
            const std::int32_t m = part_mat(p);
            rigid = mat_type(m) == kRigidMaterial;
            const double E = shell_mat_slot(m, 2), nu = shell_mat_slot(m, 3);
            const double rho = shell_mat_slot(m, 1);
            c = std::sqrt(E / ((1.0 - nu * nu) * rho));
            erosion_step = part_real(p, PartReal::erosion_time_step);
            part_least = part_real(p, PartReal::smallest_step);
            part_least_id = part_real(p, PartReal::smallest_step_element);
        }
        if (rigid) continue;
        const std::int32_t s = v.to_shell[e];
        const double A = area[face[s - 1] - 1];
        const double* th = v.thick + std::int64_t{e} * NP;
        // Each in-plane point adds up its five layers, and the thickest point counts because it
        // gives the shortest step.
        double T = 0.0;
#pragma GCC unroll 4
        for (int j = 0; j < K; ++j)
            T = std::max(T, th[j] + th[K + j] + th[2 * K + j] + th[3 * K + j] + th[4 * K + j]);
        const std::int32_t* nd = v.node + std::int64_t{e} * K;
        const double* corner[K];
#pragma GCC unroll 4
        for (int j = 0; j < K; ++j)
            corner[j] = x + 3 * std::int64_t{nd[j] - 1};
        // Squared lengths: the root only of the two that count.
        double q_min = 1.0e40, q_max = 0.0;
#pragma GCC unroll 4
        for (int j = 0; j < K; ++j) {
            const double q = distance2(corner[j], corner[j + 1 < K ? j + 1 : 0]);
            q_min = std::min(q_min, q);
            q_max = std::max(q_max, q);
        }
        // The height h (triangle: 2 A / l_max; quadrilateral: the smaller of l_min and
        // A / l_max) as its square; the viscosity length (h, or l_min) only when it counts.
        const double h2 = K == 3 ? 4.0 * A * A / q_max : std::min(q_min, A * A / q_max);
        const double* w = v.stiffness + 6 * std::int64_t{e};
        double dt = undamped_step(c, T, h2);
        if (w[2] > 0.0) dt *= viscous_factor(std::sqrt(K == 3 ? h2 : q_min), w[2], w[3]);
        last = dt;
        // An eroded shell leaves here, so its step enters neither the minima nor the critical
        // step. An erosion step of 0 removes nothing, as dt is not negative.
        if (started && dt < erosion_step) {
            std::int32_t code = kErodeTimeStep;
            element_erode(e + 1, v.t, code);
            continue;
        }
        least = std::min(least, dt);
        if (dt < part_least) {
            part_least_id = element_i2u_(s, kShellList);
            part_least = dt;
        }
        // Strictly below, so on a tie the element found earlier stays.
        if (dt < smallest) {
            smallest = dt;
            element = e + 1;
            type = v.t;
        }
        double* ms = v.mscale + 2 * std::int64_t{e};
        if (dt >= d8 || scaling_off) {
            ms[0] = 0.0;
        } else {
            // Has to precede the new ms[0], because it takes in the factor that the previous pass
            // left there.
            ms[1] = std::max(ms[0], ms[1]);
            double f = (d8 / dt) * (d8 / dt);
            double scaled = d8;
            // The limit on f shortens the step gained: with d8 = 2, dt = 1 and fmax = 2.25, f = 4
            // is cut to 2.25 and the step becomes 2 x sqrt(2.25 / 4) = 1.5.
            if (f > fmax) {
                scaled = d8 * std::sqrt(fmax / f);
                f = fmax;
            }
            ms[0] = f;
            last = scaled;
            if (f > part_real(p, PartReal::largest_mass_scaling)) {
                part_real(p, PartReal::largest_mass_scaling) = f;
                part_real(p, PartReal::largest_mass_scaling_element) = element_i2u_(e + 1, v.t);
            }
            dt = scaled;
        }
        critical = std::min(critical, dt);
    }
    // The loop flushes a part only when the next one starts, so the last part is still open here.
    part_flush();
    td[kCriticalStep] = critical;
    td[kPreviousStep] = last;
    shell_min_time_step = least;
}

} // namespace

void shell_time_step(double& smallest, std::int32_t& element, std::int32_t& type) {
    // Comes before the return, so a model without shells also reports 1e20.
    shell_min_time_step = 1.0e20;
    if (element_counts.shell == 0) return;
    const PoolGuard guard("the shell time step");
    if (shell_family_ready(kShellTri))
        family_step<3>(shell_view(kShellTri), smallest, element, type);
    if (shell_family_ready(kShellQuad))
        family_step<4>(shell_view(kShellQuad), smallest, element, type);
}

void shell_time_step_reset() {
    shell_min_time_step = 1.0e20;
}

} // namespace tervane
