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

double shell_element_step(double c, double T, double h, double lambda, double w3, double w4) {
    const double bend = T * c / (h * h), membrane = c / h;
    double dt = 1.0 / std::sqrt(bend * bend + membrane * membrane);
    if (w3 > 0.0) {
        const double z = (1.0 - w4) * w3 / lambda;
        dt *= std::sqrt(z * z + 1.0) - z;
    }
    return dt;
}

namespace {

double distance(const double* x, std::int32_t a, std::int32_t b) {
    const double* p = x + 3 * std::int64_t{a - 1};
    const double* q = x + 3 * std::int64_t{b - 1};
    const double d0 = q[0] - p[0], d1 = q[1] - p[1], d2 = q[2] - p[2];
    return std::sqrt(d0 * d0 + d1 * d1 + d2 * d2);
}

void family_step(const ShellView& v, double& smallest, std::int32_t& element, std::int32_t& type) {
    auto& td = time_data;
    const double* x = ptr(ip_node_coord);
    const double* area = ptr(ip_face_area);
    const std::int32_t* face = ptr(ip_shell_face);
    const double d8 = td[kAllowedStepMin];
    const double fmax = run_settings.mass_scaling_max;
    const bool scaling_off = frequency_cutoff_switch != 0;
    // Erosion by the step waits for the first step to be taken, as the solids' does.
    const bool started = td[kCurrentTime] > time_start;
    std::int32_t p_last = -1, m = 0;
    bool rigid = false;
    double c = 0.0;
    for (std::int32_t e = 0; e < v.n; ++e) {
        if (v.fail[e] == 1) continue;
        const std::int32_t p = v.pid[e];
        if (p != p_last) {
            p_last = p;
            m = part_mat(p);
            rigid = mat_type(m) == kRigidMaterial;
            const double E = shell_mat_slot(m, 2), nu = shell_mat_slot(m, 3);
            const double rho = shell_mat_slot(m, 1);
            c = std::sqrt(E / ((1.0 - nu * nu) * rho));
        }
        if (rigid) continue;
        const std::int32_t s = v.to_shell[e];
        const double A = area[face[s - 1] - 1];
        double T = 0.0;
        for (std::int32_t j = 0; j < v.k; ++j) {
            double sum = 0.0;
            for (int L = 0; L < 5; ++L)
                sum += v.thick[std::int64_t{e} * v.np + L * v.k + j];
            T = std::max(T, sum);
        }
        const std::int32_t* nd = v.node + std::int64_t{e} * v.k;
        double l_min = 1.0e20, l_max = 0.0;
        for (std::int32_t j = 0; j < v.k; ++j) {
            const double l = distance(x, nd[j], nd[(j + 1) % v.k]);
            l_min = std::min(l_min, l);
            l_max = std::max(l_max, l);
        }
        double h, lambda;
        if (v.t == kShellTri) {
            h = 2.0 * A / l_max;
            lambda = h;
        } else {
            h = std::min(l_min, A / l_max);
            lambda = l_min;
        }
        const double* w = v.stiffness + 6 * std::int64_t{e};
        double dt = shell_element_step(c, T, h, lambda, w[2], w[3]);
        td[kPreviousStep] = dt;
        if (started && dt < part_real(p, PartReal::erosion_time_step)) {
            std::int32_t code = kErodeTimeStep;
            element_erode(e + 1, v.t, code);
            continue;
        }
        shell_min_time_step = std::min(shell_min_time_step, dt);
        if (dt < part_real(p, PartReal::smallest_step)) {
            part_real(p, PartReal::smallest_step_element) = element_i2u_(s, kShellList);
            part_real(p, PartReal::smallest_step) = dt;
        }
        if (dt < smallest) {
            smallest = dt;
            element = e + 1;
            type = v.t;
        }
        double* ms = v.mscale + 2 * std::int64_t{e};
        if (dt >= d8 || scaling_off) {
            ms[0] = 0.0;
        } else {
            ms[1] = std::max(ms[0], ms[1]);
            double f = (d8 / dt) * (d8 / dt);
            double scaled = d8;
            if (f > fmax) {
                scaled = d8 * std::sqrt(fmax / f);
                f = fmax;
            }
            ms[0] = f;
            td[kPreviousStep] = scaled;
            if (f > part_real(p, PartReal::largest_mass_scaling)) {
                part_real(p, PartReal::largest_mass_scaling) = f;
                part_real(p, PartReal::largest_mass_scaling_element) = element_i2u_(e + 1, v.t);
            }
            dt = scaled;
        }
        td[kCriticalStep] = std::min(td[kCriticalStep], dt);
    }
}

} // namespace

void shell_time_step(double& smallest, std::int32_t& element, std::int32_t& type) {
    shell_min_time_step = 1.0e20;
    if (element_counts.shell == 0) return;
    const PoolGuard guard("the shell time step");
    if (shell_family_ready(kShellTri)) family_step(shell_view(kShellTri), smallest, element, type);
    if (shell_family_ready(kShellQuad)) family_step(shell_view(kShellQuad), smallest, element, type);
}

void shell_time_step_reset() {
    shell_min_time_step = 1.0e20;
}

} // namespace tervane
