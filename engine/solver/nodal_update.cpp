#include "solver/nodal_update.hpp"

#include "fracture/erosion_handoffs.hpp"
#include "fracture/fracture_standins.hpp"
#include "model/feature_counts.hpp"
#include "core/timers.hpp"
#include "core/echo.hpp"
#include "core/named_arrays.hpp"
#include "elements/solid_support.hpp"
#include "model/element_accessors.hpp"
#include "model/element_connectivity.hpp"
#include "model/element_types.hpp"
#include "functions/expression_parser.hpp"
#include "model/model_counts.hpp"
#include "core/run_phase.hpp"
#include "model/run_settings.hpp"
#include "solver/energy_account.hpp"
#include "elements/erosion.hpp"
#include "core/smp.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iostream>

namespace tervane {

double acceleration_max = 0.0;
std::int32_t velocity_cap_reported = 0;

namespace {

bool has(NamedArray<Pool::r> a, std::int64_t per_node) {
    return room(a) >= per_node * node_total;
}
bool has(NamedArray<Pool::i> a, std::int64_t per_node) {
    return room(a) >= per_node * node_total;
}

const std::array<double, 3>& multipliers(std::int32_t code) {
    return kBcMultiplierTable[code >= 0 && code <= 7 ? static_cast<std::size_t>(code) : 0];
}

// True when some integration point of the element has a stress sum that is not finite.
bool stress_not_finite(std::int32_t e, std::int32_t t) {
    const std::int32_t points = element_point_count(t);
    const double* s = ptr(solid_family(t).stress) + std::int64_t{e - 1} * 6 * points;
    for (std::int32_t q = 0; q < points; ++q) {
        const double* v = s + 6 * q;
        if (!std::isfinite(v[0] + v[1] + v[2] + v[3] + v[4] + v[5])) return true;
    }
    return false;
}

void velocity_cap_message() {
    if (velocity_cap_reported != 0) return;
    velocity_cap_reported = 1;
    std::cout << "\nNodal velocity cap triggered\n\n";
    std::cout.flush();
    if (echo_enabled != 0) {
        echo_write_line("");
        echo_write_line("Nodal velocity cap triggered");
        echo_write_line("");
    }
}

} // namespace

void nodal_update_reset() {
    acceleration_max = 0.0;
    velocity_cap_reported = 0;
    energy_account.velocity_cap_dissipated = energy_account.external_work = 0.0;
}

void infinite_force_check() {
    const PoolGuard guard("the non-finite force check");
    double* force = ptr(ip_node_force);
    // The look for a non-finite force runs on the threads; what one leads to, on the main
    // thread.
    std::atomic<bool> any{false};
    smp_for(node_total, [&](std::int64_t from, std::int64_t to, std::int32_t) {
        for (std::int64_t k = 3 * from; k < 3 * to; ++k)
            if (!std::isfinite(force[k])) {
                any.store(true, std::memory_order_relaxed);
                return;
            }
    });
    if (!any.load()) return;
    const bool incidence = room(ip_node_ccon1) > node_total;
    for (std::int32_t n = 1; n <= node_total; ++n) {
        double* f = force + 3 * std::int64_t{n - 1};
        // Any component: a NaN or infinite y or z force would carry on into the coordinates.
        if (std::isfinite(f[0]) && std::isfinite(f[1]) && std::isfinite(f[2])) continue;
        f[0] = f[1] = f[2] = 0.0;
        if (!incidence) continue;
        std::int64_t first = 0, end = 0;
        node_incidence_range(n, first, end);
        for (std::int64_t j = first; j < end; ++j) {
            std::int32_t e = 0, t = 0;
            node_incidence_entry(j, e, t);
            if (!is_solid_type(t) || element_fail(e, t) != 0) continue;
            if (!stress_not_finite(e, t)) continue;
            solid_erode(e, t, kErodeInvalidStress);
            element_fail_set_guarded(e, t, kErodeInvalidStress);
        }
    }
}

void nodal_accelerations() {
    const PoolGuard guard("the nodal accelerations");
    const std::int32_t nodes = node_total;
    double* force = ptr(ip_node_force);
    const std::int32_t* free_flag = has(ip_node_free, 1) ? ptr(ip_node_free) : nullptr;
    const double* ef = has(ip_node_eforce, 3) ? ptr(ip_node_eforce) : nullptr;
    // With every node independent, the transfers of the ties leave the force as it is and the
    // mass of each node is its own plus its added mass.
    const double* mass = ptr(ip_node_mass);
    const double* added = has(ip_node_addmass, 1) ? ptr(ip_node_addmass) : nullptr;
    double* acc = ptr(ip_node_acc);
    const bool amax_on = acceleration_max_switch != 0;
    double amax[kSmpMaxRanges] = {};
    // Each node by itself; the largest acceleration is the largest of the ranges'.
    smp_for(nodes, [&](std::int64_t from, std::int64_t to, std::int32_t thread) {
        if (free_flag)
            for (std::int64_t n = from; n < to; ++n)
                if (free_flag[n] == 1) force[3 * n] = force[3 * n + 1] = force[3 * n + 2] = 0.0;
        if (ef)
            for (std::int64_t k = 3 * from; k < 3 * to; ++k) force[k] += ef[k];
        for (std::int64_t n = from; n < to; ++n) {
            const double j = mass[n] + (added ? added[n] : 0.0);
            if (j == 0.0) continue; // no mass: the previous acceleration stands
            const double r = 1.0 / j;
            for (int k = 0; k < 3; ++k) acc[3 * n + k] = force[3 * n + k] * r;
        }
        if (!amax_on) return;
        double a = 0.0;
        for (std::int64_t n = from; n < to; ++n) {
            if (!(mass[n] > 0.0)) continue; // a massless node has no acceleration to report
            const double* f = force + 3 * n;
            a = std::max(a, std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]) / mass[n]);
        }
        amax[thread] = a;
    });
    if (amax_on) {
        double a = 0.0;
        for (std::int32_t k = 0; k < smp_range_slots(); ++k) a = std::max(a, amax[k]);
        acceleration_max = a;
    }
}

void accelerations() {
    timer_start_(kTimerAcceleration);
    if (node_total > 0 && has(ip_node_force, 3) && has(ip_node_acc, 3) && has(ip_node_mass, 1)) {
        infinite_force_check();
        erosion_commit(); // elements with a non-finite force
        nodal_accelerations();
        node_split_step(1);
    }
    timer_stop_(kTimerAcceleration);
}

void nodal_forces_zero() {
    if (has(ip_node_eforce, 3)) {
        double* ef = ptr(ip_node_eforce);
        smp_for(node_total, [&](std::int64_t from, std::int64_t to, std::int32_t) {
            std::fill(ef + 3 * from, ef + 3 * to, 0.0);
        });
    }
}

void node_velocity_reset() {
    if (!has(ip_node_free, 1) || !has(ip_perode_node, 1)) return;
    const std::int32_t* free_flag = ptr(ip_node_free);
    const std::int32_t* perode = ptr(ip_perode_node);
    double* v = ptr(ip_node_velo);
    for (std::int32_t n = 0; n < node_total; ++n)
        if (free_flag[n] == 1 && perode[n] == 1) v[3 * n] = v[3 * n + 1] = v[3 * n + 2] = 0.0;
}

void nodal_velocity_update() {
    const PoolGuard guard("the nodal velocity update");
    auto& td = time_data;
    const double half = 0.5 * (td[kPreviousStep] + td[kTimeStep]);
    td[kCriticalStep] = half;
    const std::int32_t nodes = node_total;
    double* v = ptr(ip_node_velo);
    const double* a = ptr(ip_node_acc);
    const std::int32_t* bc = ptr(ip_node_bc);
    const std::int32_t* rigid = has(ip_node_rigid, 1) ? ptr(ip_node_rigid) : nullptr;
    smp_for(nodes, [&](std::int64_t from, std::int64_t to, std::int32_t) {
        for (std::int64_t n = from; n < to; ++n) {
            const auto& b = multipliers(bc[n]);
            double* vn = v + 3 * n;
            if (rigid && rigid[n] != 0) {
                for (int k = 0; k < 3; ++k) vn[k] *= b[static_cast<std::size_t>(k)];
            } else {
                for (int k = 0; k < 3; ++k)
                    vn[k] = b[static_cast<std::size_t>(k)] * (vn[k] + half * a[3 * n + k]);
            }
        }
    });
    // The cap books energy and may write a message: main thread.
    const double cap = run_settings.velocity_cap_nodes;
    if (cap != 0.0) {
        const double* mass = ptr(ip_node_mass);
        for (std::int32_t n = 0; n < nodes; ++n) {
            double* vn = v + 3 * n;
            const double s = std::sqrt(vn[0] * vn[0] + vn[1] * vn[1] + vn[2] * vn[2]);
            if (!(s > cap)) continue;
            const double r = cap / s;
            for (int k = 0; k < 3; ++k) vn[k] *= r;
            energy_account.velocity_cap_dissipated += 0.5 * mass[n] * (s * s - cap * cap);
            velocity_cap_message();
        }
    }
}

void symmetry_plane_crossing() {
    if (symmetry_switches[0] == 0 && symmetry_switches[1] == 0 && symmetry_switches[2] == 0) return;
    // Planes a node's symmetry code puts it on.
    static constexpr bool kOnPlane[8][3] = {{false, false, false}, {true, false, false},
                                            {false, true, false},  {false, false, true},
                                            {true, true, false},   {false, true, true},
                                            {true, false, true},   {true, true, true}};
    double* x = ptr(ip_node_coord);
    double* v = ptr(ip_node_velo);
    const double* x0 = ptr(ip_node_old_coord);
    const double* dir = ptr(ip_symm_plane_dir);
    const double* point = ptr(ip_symm_plane_coord);
    const std::int32_t* code = ptr(ip_symm_plane_node);
    const std::int32_t* rigid = has(ip_node_rigid, 1) ? ptr(ip_node_rigid) : nullptr;
    for (int p = 0; p < 3; ++p) {
        if (symmetry_switches[static_cast<std::size_t>(p)] == 0) continue;
        const double* nrm = dir + 3 * p;
        const double* pt = point + 3 * p;
        smp_for(node_total, [&](std::int64_t from, std::int64_t to, std::int32_t) {
        for (std::int64_t n = from; n < to; ++n) {
            const std::int32_t c = code[n] >= 0 && code[n] <= 7 ? code[n] : 0;
            if ((rigid && rigid[n] != 0) || kOnPlane[c][p]) continue;
            double* xn = x + 3 * n;
            double* vn = v + 3 * n;
            const double* on = x0 + 3 * n;
            const double d_old = (on[0] - pt[0]) * nrm[0] + (on[1] - pt[1]) * nrm[1] + (on[2] - pt[2]) * nrm[2];
            const double d_new = (xn[0] - pt[0]) * nrm[0] + (xn[1] - pt[1]) * nrm[1] + (xn[2] - pt[2]) * nrm[2];
            if (!(d_old * d_new < 0.0)) continue;
            const double vn_dot = vn[0] * nrm[0] + vn[1] * nrm[1] + vn[2] * nrm[2];
            for (int k = 0; k < 3; ++k) {
                xn[k] -= 1.01 * d_new * nrm[k];
                vn[k] -= vn_dot * nrm[k];
            }
        }
        });
    }
}

void nodal_coordinate_update() {
    const PoolGuard guard("the nodal coordinate update");
    const double dt = time_data[kTimeStep];
    const std::int32_t nodes = node_total;
    double* x = ptr(ip_node_coord);
    double* x0 = ptr(ip_node_old_coord);
    double* disp = ptr(ip_node_disp);
    const double* v = ptr(ip_node_velo);
    const std::int32_t* bc = ptr(ip_node_bc);
    // One tie group of independent nodes, each moving by its own velocity.
    smp_for(nodes, [&](std::int64_t from, std::int64_t to, std::int32_t) {
        for (std::int64_t k = 3 * from; k < 3 * to; ++k) x0[k] = x[k];
        for (std::int64_t n = from; n < to; ++n) {
            const auto& b = multipliers(bc[n]);
            for (int k = 0; k < 3; ++k) {
                disp[3 * n + k] += b[static_cast<std::size_t>(k)] * v[3 * n + k] * dt;
                x[3 * n + k] += v[3 * n + k] * dt;
            }
        }
    });
    symmetry_plane_crossing();
    double* vabs = has(ip_node_vabs, 1) ? ptr(ip_node_vabs) : nullptr;
    const double* ef = has(ip_node_eforce, 3) ? ptr(ip_node_eforce) : nullptr;
    if (dt > 0.0) {
        // The work of the external forces is one sum in node order, on the main thread. A term
        // of exactly 0 leaves such a sum as it is (it starts at +0 and can never become -0), so
        // the ranges look for terms that are not 0 and the sum visits only those ranges.
        struct Range {
            std::int64_t from = 0, to = 0;
            bool work = false;
        };
        Range ranges[kSmpMaxRanges] = {};
        const auto term = [&](std::int64_t n) {
            const double dx = x[3 * n] - x0[3 * n], dy = x[3 * n + 1] - x0[3 * n + 1],
                         dz = x[3 * n + 2] - x0[3 * n + 2];
            return ef[3 * n] * dx + ef[3 * n + 1] * dy + ef[3 * n + 2] * dz;
        };
        smp_for(nodes, [&](std::int64_t from, std::int64_t to, std::int32_t k) {
            Range& r = ranges[k];
            r.from = from;
            r.to = to;
            if (vabs)
                for (std::int64_t n = from; n < to; ++n) {
                    const double dx = x[3 * n] - x0[3 * n], dy = x[3 * n + 1] - x0[3 * n + 1],
                                 dz = x[3 * n + 2] - x0[3 * n + 2];
                    vabs[n] = std::sqrt(dx * dx + dy * dy + dz * dz) / dt;
                }
            if (ef)
                for (std::int64_t n = from; n < to && !r.work; ++n) r.work = term(n) != 0.0;
        });
        double work = 0.0;
        for (const Range& r : ranges)
            if (r.work)
                for (std::int64_t n = r.from; n < r.to; ++n) work += term(n);
        energy_account.external_work += work;
    }
    nodal_forces_zero();
}

void time_integration_step() {
    timer_start_(kTimerIntegration);
    const bool ready = node_total > 0 && has(ip_node_velo, 3) && has(ip_node_acc, 3) &&
                       has(ip_node_coord, 3) && has(ip_node_old_coord, 3) &&
                       has(ip_node_disp, 3) && has(ip_node_bc, 1) && has(ip_node_mass, 1);
    if (ready) {
        nodal_velocity_update();
        nodal_coordinate_update();
    }
    timer_stop_(kTimerIntegration);
}

} // namespace tervane
