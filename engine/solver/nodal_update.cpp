#include "solver/nodal_update.hpp"
#include "connectors/dampers.hpp"
#include "connectors/spr.hpp"
#include "contact/contact.hpp"
#include "contact/penetration_relax.hpp"
#include "core/gpu_solver_entry.hpp"
#include "gpu/gpu_entries.hpp"
#include "gpu/nodal_bodies.hpp"
#include "gpu/tervane_solver.hpp"
#include "gpu/time_integration.hpp"
#include "model/gpu_phases.hpp"
#include "solver/added_mass.hpp"
#include "solver/damping.hpp"
#include "solver/frequency_cutoff.hpp"
#include "solver/nodal_lanes.hpp"

#include "cfd/cfd_coupling.hpp"
#include "core/echo.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/smp.hpp"
#include "core/timers.hpp"
#include "elements/erosion.hpp"
#include "elements/solid_support.hpp"
#include "fracture/erosion_handoffs.hpp"
#include "fracture/order_constraints.hpp"
#include "fracture/split_run.hpp"
#include "functions/expression_parser.hpp"
#include "loads/periodic_boundaries.hpp"
#include "loads/petrify.hpp"
#include "loads/radial_deformation.hpp"
#include "model/command_words.hpp"
#include "model/element_accessors.hpp"
#include "model/element_connectivity.hpp"
#include "model/element_types.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"
#include "model/run_settings.hpp"
#include "shells/rebar_run.hpp"
#include "shells/shell_setup.hpp"
#include "solver/energy_account.hpp"
#include "solver/sms.hpp"
#include "solver/sms_variants.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iostream>
#include <vector>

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

// The weight lists, dependency lists and level groups of a model with higher-order nodes (or
// ties): present and sized for the current node count.
bool constraint_lists_ready() {
    const std::int64_t n = node_total;
    const std::int32_t levels = order_constraint_levels();
    return order_constraint_lists_active() && levels > 0 && room(ip_icon1) >= n + 1 &&
           room(ip_jcon1) >= 2 * n + 2 && room(ip_jcon_ptr_free) > levels &&
           room(ip_jcon_ptr_node) > levels && room(ip_jcon_free) >= 1 && room(ip_jcon_node) >= 0 &&
           room(ip_icon2) >= at(ip_icon1, n + 1) - 1 &&
           room(ip_jcon2) >= at(ip_jcon1, 2 * n + 1) - 1;
}

// Read-only views of the lists for one phase (1-based starts, as stored).
struct ConstraintLists {
    std::int32_t levels;
    const std::int32_t* ptr_free;
    const std::int32_t* free;
    const std::int32_t* ptr_node;
    const std::int32_t* node;
    const std::int32_t* icon1;
    const std::int32_t* icon2;
    const double* rcon2;
    const std::int32_t* jcon1;
    const std::int32_t* jcon2;
    const double* scon2;
    std::int32_t* n2f; // null without merge ties

    ConstraintLists()
        : levels(order_constraint_levels()), ptr_free(ptr(ip_jcon_ptr_free)),
          free(ptr(ip_jcon_free)), ptr_node(ptr(ip_jcon_ptr_node)), node(ptr(ip_jcon_node)),
          icon1(ptr(ip_icon1)), icon2(ptr(ip_icon2)), rcon2(ptr(ip_rcon2)), jcon1(ptr(ip_jcon1)),
          jcon2(ptr(ip_jcon2)), scon2(ptr(ip_scon2)),
          n2f(room(ip_merge_n2f) >= node_total ? ptr(ip_merge_n2f) : nullptr) {}

    // Node k (from 1): its tie-release state, 0 when there are no merge ties.
    std::int32_t tie(std::int32_t k) const { return n2f ? n2f[k - 1] : 0; }
    nodal::ConstraintListView view() const { return {icon1, icon2, rcon2, jcon1, jcon2, scon2}; }
};

// Room for the work copies of the transfers: the assembled force (3 per node) and the moved
// mass (1 per node).
void transfer_scratch_size() {
    const std::int64_t need = 4 * std::int64_t{node_total};
    if (room(ip_scratch_2) < need) db_resize(ip_scratch_2, 0, need - room(ip_scratch_2));
}

// The contact added mass of the cycle, when the pass distributed some.
static const float* contact_masses() {
    if (contact_added_mass != 1 || contact_count < 1 ||
        room(ip_csup_addmass) < std::int64_t{contact_count} * node_total)
        return nullptr;
    return ptr(ip_csup_addmass);
}

// The mass-damping forces of the cycle, when damping commands exist.
static double* damping_forces() {
    if (damping_command_count() == 0 || room(ip_node_dforce) < 3 * std::int64_t{node_total})
        return nullptr;
    return ptr(ip_node_dforce);
}

// The merge-tie forces of the cycle, when merge ties exist.
static double* merge_tie_forces() {
    if (merge_tie_count == 0 || room(ip_node_mforce) < 3 * std::int64_t{node_total}) return nullptr;
    return ptr(ip_node_mforce);
}

// The directional added mass of the cycle, when some added mass is directional.
static const double* directional_masses() {
    if (!add_mass_directional() || room(ip_node_vecmass) < 3 * std::int64_t{node_total})
        return nullptr;
    return ptr(ip_node_vecmass);
}

void accelerations_from(const double* h, const double* moved);

// The cluster mass pass runs while the global selective mass scaling (sms_mode 1) is off or
// has not started; the force passes of clusters, linear and rolling scaling run whenever that
// scaling does not solve for the accelerations itself.
bool sms_started() {
    return time_data[kCurrentTime] >= time_data[kSmsStart];
}

void sms_force_passes(double* h, const double* moved) {
    if (!sms_variants_present() || (sms_mode == 1 && sms_started())) return;
    sms_cluster_step(h, moved, 2);
    sms_linear_step(h, moved);
    sms_rolling_step(h, moved);
}

// Periodic pairs and radially deforming surfaces share out the gathered forces of their nodes;
// not while the selective mass scaling solves for the accelerations itself.
bool surface_ties_due() {
    return (pbc_present() || radial_deformation_present()) && !(sms_mode == 1 && sms_started());
}

void surface_tie_forces(double* h, const double* moved) {
    if (!surface_ties_due()) return;
    pbc_apply(h, moved);
    radial_deformation_apply(moved);
}

// The total force of every node gathered in place (held free nodes cleared, external and
// damping forces added), a copy of it in keep when asked, and the working mass of every node
// (nodal, added and contact mass) in moved.
void forces_and_working_masses(double* h, double* keep, double* moved) {
    const std::int32_t nodes = node_total;
    const std::int32_t* free_flag = has(ip_node_free, 1) ? ptr(ip_node_free) : nullptr;
    const double* ef = has(ip_node_eforce, 3) ? ptr(ip_node_eforce) : nullptr;
    const double* mass = ptr(ip_node_mass);
    const double* added = has(ip_node_addmass, 1) ? ptr(ip_node_addmass) : nullptr;
    const float* cm = contact_masses();
    const double* df = damping_forces();
    const double* mf = merge_tie_forces();
    const double* gf = cfd_node_forces();
    const std::int64_t contacts = contact_count;
    const nodal_lanes::ForceArrays fa{free_flag, ef, gf, df, mf, h};
    const nodal_lanes::MassArrays ma{mass, added, cm, contacts};
    smp_for(nodes, [&](std::int64_t from, std::int64_t to, std::int32_t) {
        nodal_lanes::forces_and_masses_range(fa, ma, keep, moved, from, to);
    });
}

// Accelerations through the weight and dependency lists. The assembled force F is kept in the
// scratch copy while the total force is gathered in place; the transfers run in the fixed order
// of the level groups on the main thread, so that every sum is taken in the same order for any
// thread count. A tied node passes its own mass (nodal plus added), not what reached it.
void nodal_accelerations_lists() {
    transfer_scratch_size();
    const PoolGuard guard("the nodal accelerations");
    const std::int32_t nodes = node_total;
    double* h = ptr(ip_node_force);
    const std::int32_t* free_flag = has(ip_node_free, 1) ? ptr(ip_node_free) : nullptr;
    const double* mass = ptr(ip_node_mass);
    const double* added = has(ip_node_addmass, 1) ? ptr(ip_node_addmass) : nullptr;
    const float* cm = contact_masses();
    double* f = ptr(ip_scratch_2);
    double* moved = f + 3 * std::int64_t{nodes};
    forces_and_working_masses(h, f, moved);

    const ConstraintLists c;
    const nodal::ConstraintListView view = c.view();
    double* rfail = room(ip_merge_rfail) > 0 ? ptr(ip_merge_rfail) : nullptr;
    const std::int64_t records = rfail ? room(ip_merge_rfail) / 20 : 0;
    for (std::int32_t g = c.levels; g >= 1; --g)
        nodal::level_force_transfers(view, c.free, c.ptr_free[g - 1], c.ptr_free[g], c.node,
                                     c.ptr_node[g - 1], c.ptr_node[g], c.n2f, free_flag, mass,
                                     added, cm, contact_count, rfail, records, f, h, moved);

    sms_force_passes(h, moved);
    surface_tie_forces(h, moved);
    accelerations_from(h, moved);
}

// Accelerations from the working forces and masses, and the largest acceleration when an
// expression asks for it.
void accelerations_from(const double* h, const double* moved) {
    const std::int32_t nodes = node_total;
    const double* mass = ptr(ip_node_mass);
    double* acc = ptr(ip_node_acc);
    const double* vm = directional_masses();
    const bool amax_on = acceleration_max_switch != 0;
    double amax[kSmpMaxRanges] = {};
    smp_for(nodes, [&](std::int64_t from, std::int64_t to, std::int32_t thread) {
        nodal_lanes::accelerations_from_range(h, moved, mass, vm, acc, from, to,
                                              amax_on ? amax + thread : nullptr);
    });
    if (amax_on) {
        double a = 0.0;
        for (std::int32_t k = 0; k < smp_range_slots(); ++k)
            a = std::max(a, amax[k]);
        acceleration_max = a;
    }
}

// Accelerations of a model without ties whose forces the cluster, linear or rolling mass
// scaling, periodic pairs or radial deformation change: the working masses are kept in the
// scratch copy for those steps.
void nodal_accelerations_working() {
    transfer_scratch_size();
    const PoolGuard guard("the nodal accelerations");
    double* h = ptr(ip_node_force);
    double* moved = ptr(ip_scratch_2) + 3 * std::int64_t{node_total};
    forces_and_working_masses(h, nullptr, moved);
    sms_force_passes(h, moved);
    surface_tie_forces(h, moved);
    accelerations_from(h, moved);
}

// Coordinates through the level groups, from the first up: masters move before the nodes tied
// to them, every other node by the weighted velocities of its list. A tied node reads only
// masters of lower groups, so each group's tied nodes go first (in order: one may read another's
// velocity) and then its free nodes, each writing only itself, on the threads.
void nodal_coordinate_update_lists(double dt) {
    double* x = ptr(ip_node_coord);
    double* x0 = ptr(ip_node_old_coord);
    double* disp = ptr(ip_node_disp);
    double* v = ptr(ip_node_velo);
    const std::int32_t* bc = ptr(ip_node_bc);
    const std::int32_t* free_flag = has(ip_node_free, 1) ? ptr(ip_node_free) : nullptr;
    const std::int32_t* rigid = has(ip_node_rigid, 1) ? ptr(ip_node_rigid) : nullptr;
    const ConstraintLists c;
    const nodal::ConstraintListView view = c.view();
    // A tie whose master has lost its last element is released for good.
    if (c.n2f && free_flag)
        for (std::int32_t g = 1; g <= c.levels; ++g)
            for (std::int32_t j = c.ptr_node[g - 1]; j < c.ptr_node[g]; ++j) {
                const std::int32_t k = c.node[j - 1];
                if (c.n2f[k - 1] < 0 || !nodal::merge_master_lost(view, k, free_flag)) continue;
                c.n2f[k - 1] = -1;
                erosion_active = 1; // the contact set-up rebuilds
            }
    for (std::int32_t g = 1; g <= c.levels; ++g) {
        nodal::level_merged_coordinates(view, c.node, c.ptr_node[g - 1], c.ptr_node[g], c.n2f,
                                        free_flag, bc, v, disp, x, x0, dt);
        const std::int64_t f0 = c.ptr_free[g - 1], f1 = c.ptr_free[g];
        smp_for(f1 - f0, [&](std::int64_t from, std::int64_t to, std::int32_t) {
            for (std::int64_t j = f0 + from; j < f0 + to; ++j)
                nodal::free_node_coordinates(view, c.free[j - 1], free_flag, rigid, bc, v, disp, x,
                                             x0, dt);
        });
    }
}

// The nodal update runs in the GPU host's time-integration module when the hand-over set it
// up and the cycle needs none of the CPU-only passes (mass-scaling variants, periodic or
// radially deforming surfaces, gas forces, rebar). The module walks the constraint lists only
// when it was set up with the level groups the cycle walks.
bool gpu_nodal_path() {
    if (gpu_phase_switches[kGpuTimeIntegration] <= 0 || node_total <= 0 ||
        gpu::gpuSolver == nullptr || sms_mode != 0 || sms_variants_present() ||
        surface_ties_due() || cfd_node_forces() != nullptr || element_counts.rebar != 0)
        return false;
    const gpu::TimeIntegrationModule* module = gpu::gpuSolver->timeIntegrationModule;
    const std::int32_t groups = module ? module->groupCount() : 0;
    return constraint_lists_ready() ? groups == order_constraint_levels() : groups == 0;
}

// The level-group pointers for the module, or null while every node moves by itself.
void* level_pointers(NamedArray<Pool::i> a) {
    return constraint_lists_ready() ? ptr(a) : nullptr;
}
void* merge_states() {
    return constraint_lists_ready() && room(ip_merge_n2f) >= node_total ? ptr(ip_merge_n2f)
                                                                        : nullptr;
}
void* failure_records() {
    return constraint_lists_ready() && merge_tie_count > 0 &&
                   room(ip_merge_rfail) >= 20 * std::int64_t{merge_tie_count}
               ? ptr(ip_merge_rfail)
               : nullptr;
}

// Released merges among the merged nodes (their count tells the host a tie let go).
std::int64_t released_merges() {
    const auto* n2f = static_cast<const std::int32_t*>(merge_states());
    if (!n2f) return 0;
    std::int64_t count = 0;
    for (std::int32_t n = 0; n < node_total; ++n)
        count += n2f[n] < 0 ? 1 : 0;
    return count;
}

template <Pool P> void* nodal_or_null(NamedArray<P> a, std::int64_t per_node) {
    return room(a) >= per_node * node_total ? ptr(a) : nullptr;
}

// The force inputs of the acceleration phase. Contact and damper forces are in the nodal force
// already (added on the host, as on the CPU path).
void gpu_force_upload() {
    void* data[7] = {nodal_or_null(ip_node_free, 1),
                     nullptr,
                     nodal_or_null(ip_node_eforce, 3),
                     damping_forces(),
                     nullptr,
                     merge_tie_forces(),
                     nullptr};
    gpu::gpu_set_time_integration_data_(data);
}

void gpu_nodal_accelerations() {
    const PoolGuard guard("the nodal accelerations");
    std::int32_t split_changed = 0;
    std::int32_t contact_mass = contact_masses() ? 1 : 0;
    void* args[15] = {level_pointers(ip_jcon_ptr_free),
                      level_pointers(ip_jcon_ptr_node),
                      nullptr,
                      nullptr,
                      merge_states(),
                      failure_records(),
                      ptr(ip_node_mass),
                      nodal_or_null(ip_node_addmass, 1),
                      const_cast<double*>(directional_masses()),
                      const_cast<float*>(contact_masses()),
                      ptr(ip_node_acc),
                      ptr(ip_node_force),
                      nullptr,
                      &split_changed,
                      &contact_mass};
    gpu::gpu_run_accelerations_(args);
    if (acceleration_max_switch == 0) return;
    // The largest acceleration, from the total forces the module returned.
    const double* force = ptr(ip_node_force);
    const double* mass = ptr(ip_node_mass);
    double amax[kSmpMaxRanges] = {};
    smp_for(node_total, [&](std::int64_t from, std::int64_t to, std::int32_t thread) {
        double a = 0.0;
        for (std::int64_t n = from; n < to; ++n) {
            if (!(mass[n] > 0.0)) continue;
            const double* f = force + 3 * n;
            a = std::max(a, std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]) / mass[n]);
        }
        amax[thread] = a;
    });
    double a = 0.0;
    for (std::int32_t k = 0; k < smp_range_slots(); ++k)
        a = std::max(a, amax[k]);
    acceleration_max = a;
}

// Set when the petrified groups changed since the module last took their list (a cycle on the
// CPU path may regroup them in between), and at the start of a run: a new module holds no
// list, and a continued run's groups may already stand.
bool petrify_list_unsent = true;

// The petrified-node list and its targets for the module, or null while there are no sets.
void* petrify_list() {
    return room(ip_petrify_node) >= node_total &&
                   room(ip_petrify_coord) >= 3 * std::int64_t{node_total}
               ? ptr(ip_petrify_node)
               : nullptr;
}

// Velocities and coordinates in the module, the petrified nodes' landing included. The host's
// coordinates go down every cycle: host passes after the update (contact relaxation, teleports)
// move nodes too.
void gpu_nodal_update() {
    const PoolGuard guard("the nodal update");
    auto& td = time_data;
    td[kCriticalStep] = 0.5 * (td[kPreviousStep] + td[kTimeStep]);
    std::int32_t cap_hit = 0;
    double cap = run_settings.velocity_cap_nodes;
    double previous = td[kPreviousStep], step = td[kTimeStep];
    void* petrified = petrify_list();
    std::int32_t petrify = petrified && petrify_list_unsent ? 1 : 0, coordinates_changed = 1;
    petrify_list_unsent = false;
    const std::int64_t released = released_merges();
    void* args[24] = {&cap_hit,
                      level_pointers(ip_jcon_ptr_free),
                      level_pointers(ip_jcon_ptr_node),
                      ptr(ip_node_bc),
                      petrified,
                      merge_states(),
                      ptr(ip_node_acc),
                      ptr(ip_node_velo),
                      ptr(ip_node_coord),
                      ptr(ip_node_old_coord),
                      petrified ? ptr(ip_petrify_coord) : nullptr,
                      nodal_or_null(ip_node_eforce, 3),
                      damping_forces(),
                      merge_tie_forces(),
                      &energy_account.external_work,
                      &energy_account.damping_dissipated,
                      &energy_account.velocity_cap_dissipated,
                      nodal_or_null(ip_node_vabs, 1),
                      &cap,
                      &previous,
                      &step,
                      &petrify,
                      &coordinates_changed,
                      ptr(ip_node_disp)};
    gpu::gpu_run_time_integration_(args);
    if (released_merges() != released) erosion_active = 1; // the contact set-up rebuilds
    if (cap_hit != 0) velocity_cap_message();
    nodal_forces_zero();
}

} // namespace

void nodal_update_reset() {
    acceleration_max = 0.0;
    velocity_cap_reported = 0;
    petrify_list_unsent = true;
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
    const bool variants = sms_variants_present();
    if (variants && (sms_mode == 0 || !sms_started())) sms_cluster_step(nullptr, nullptr, 1);
    if (constraint_lists_ready()) {
        nodal_accelerations_lists();
        return;
    }
    if (variants || surface_ties_due()) {
        nodal_accelerations_working();
        return;
    }
    const PoolGuard guard("the nodal accelerations");
    const std::int32_t nodes = node_total;
    double* force = ptr(ip_node_force);
    const std::int32_t* free_flag = has(ip_node_free, 1) ? ptr(ip_node_free) : nullptr;
    const double* ef = has(ip_node_eforce, 3) ? ptr(ip_node_eforce) : nullptr;
    // With every node independent, the transfers of the ties leave the force as it is and the
    // mass of each node is its own plus its added mass.
    const double* mass = ptr(ip_node_mass);
    const double* added = has(ip_node_addmass, 1) ? ptr(ip_node_addmass) : nullptr;
    const float* cm = contact_masses();
    double* acc = ptr(ip_node_acc);
    const double* vm = directional_masses();
    const double* df = damping_forces();
    const double* mf = merge_tie_forces();
    const double* gf = cfd_node_forces();
    const bool amax_on = acceleration_max_switch != 0;
    double amax[kSmpMaxRanges] = {};
    // Each node by itself; the largest acceleration (of the nodes with mass) is the largest of
    // the ranges'.
    const std::int64_t contacts = contact_count;
    const nodal_lanes::ForceArrays fa{free_flag, ef, gf, df, mf, force};
    const nodal_lanes::MassArrays ma{mass, added, cm, contacts};
    smp_for(nodes, [&](std::int64_t from, std::int64_t to, std::int32_t thread) {
        nodal_lanes::accelerations_range(fa, ma, vm, acc, from, to,
                                         amax_on ? amax + thread : nullptr);
    });
    if (amax_on) {
        double a = 0.0;
        for (std::int32_t k = 0; k < smp_range_slots(); ++k)
            a = std::max(a, amax[k]);
        acceleration_max = a;
    }
}

// The contact forces of the cycle join the nodal forces.
static void contact_forces_add() {
    if (contact_count == 0 || room(ip_csup_force) < 3 * std::int64_t{node_total}) return;
    double* force = ptr(ip_node_force);
    const float* cf = ptr(ip_csup_force);
    for (std::int64_t k = 0; k < 3 * std::int64_t{node_total}; ++k)
        force[k] += cf[k];
}

// The damper forces of the cycle join the nodal forces; the accumulator starts the next cycle
// cleared.
static void damper_forces_add() {
    if (cmd::count(kDamperKeyword) == 0 || !has(ip_node_jforce, 3)) return;
    double* force = ptr(ip_node_force);
    double* jf = ptr(ip_node_jforce);
    for (std::int64_t k = 0; k < 3 * std::int64_t{node_total}; ++k)
        force[k] += jf[k];
    std::fill(jf, jf + 3 * std::int64_t{node_total}, 0.0);
}

void accelerations() {
    timer_start_(kTimerAcceleration);
    if (node_total > 0 && has(ip_node_force, 3) && has(ip_node_acc, 3) && has(ip_node_mass, 1)) {
        contact_forces_add();
        damper_forces_add();
        // Hosted rebar nodes hand their force and mass to the concrete (leaving 0/0 at the
        // rebar node: its previous acceleration stands, the velocity follows the host).
        rebar_coupling_forces();
        rebar_contact_forces_add();
        infinite_force_check();
        erosion_commit(); // elements with a non-finite force
        split_node_gather(ptr(ip_node_force));
        if (gpu_nodal_path()) {
            gpu_force_upload();
            gpu_nodal_accelerations();
        } else {
            nodal_accelerations();
        }
        // With selective mass scaling the scaled system gives the accelerations instead.
        if (sms_solve_due()) sms_solve();
        node_split_step(1);
        frequency_cutoff_update(1);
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
    if (double* df = damping_forces()) std::fill(df, df + 3 * std::int64_t{node_total}, 0.0);
    if (double* mf = merge_tie_forces()) std::fill(mf, mf + 3 * std::int64_t{node_total}, 0.0);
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
    const nodal_lanes::MotionArrays m{bc, rigid, a, v, nullptr, nullptr, nullptr};
    smp_for(nodes, [&](std::int64_t from, std::int64_t to, std::int32_t) {
        nodal_lanes::velocities_range(m, half, from, to);
    });
    // The cap books energy and may write a message: main thread.
    const double cap = run_settings.velocity_cap_nodes;
    if (cap != 0.0) {
        const double* mass = ptr(ip_node_mass);
        for (std::int32_t n = 0; n < nodes; ++n) {
            double removed = 0.0;
            if (!nodal::node_velocity_cap(n, cap, mass, v, removed)) continue;
            energy_account.velocity_cap_dissipated += removed;
            velocity_cap_message();
        }
    }
    if (element_counts.rebar > 0) rebar_time_integration();
}

void symmetry_plane_crossing() {
    if (symmetry_switches[0] == 0 && symmetry_switches[1] == 0 && symmetry_switches[2] == 0) return;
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
            for (std::int64_t n = from; n < to; ++n)
                nodal::node_symmetry_wall(n, p, code, rigid, nrm, pt, x0, x, v);
        });
    }
}

// The velocity, coordinate and speed updates of a model whose nodes are all independent, the
// work of the external forces and the clearing of those forces, in one pass over the nodes: one
// wake of the threads instead of four, and the node arrays read once. The work's terms are kept
// per node, because the forces are cleared before the sum in node order (main thread) reads
// them.
namespace {

// The work of the damping forces over the step is dissipated: one sum in node order.
void book_damping_dissipation(std::int32_t nodes, const double* x, const double* x0) {
    if (const double* df = damping_forces()) {
        double dissipated = 0.0;
        for (std::int64_t k = 0; k < 3 * std::int64_t{nodes}; ++k)
            dissipated -= df[k] * (x[k] - x0[k]);
        energy_account.damping_dissipated += dissipated;
    }
}

bool nodal_single_pass_due() {
    return run_settings.velocity_cap_nodes == 0.0 && element_counts.rebar == 0 &&
           symmetry_switches[0] == 0 && symmetry_switches[1] == 0 && symmetry_switches[2] == 0 &&
           !constraint_lists_ready();
}

std::vector<double> work_terms;

void nodal_single_pass() {
    const PoolGuard guard("the nodal update");
    auto& td = time_data;
    const double half = 0.5 * (td[kPreviousStep] + td[kTimeStep]);
    td[kCriticalStep] = half;
    const double dt = td[kTimeStep];
    const std::int32_t nodes = node_total;
    double* x = ptr(ip_node_coord);
    double* x0 = ptr(ip_node_old_coord);
    double* disp = ptr(ip_node_disp);
    double* v = ptr(ip_node_velo);
    const double* a = ptr(ip_node_acc);
    const std::int32_t* bc = ptr(ip_node_bc);
    const std::int32_t* rigid = has(ip_node_rigid, 1) ? ptr(ip_node_rigid) : nullptr;
    double* vabs = has(ip_node_vabs, 1) && dt > 0.0 ? ptr(ip_node_vabs) : nullptr;
    double* ef = has(ip_node_eforce, 3) ? ptr(ip_node_eforce) : nullptr;
    const bool work_due = ef != nullptr && dt > 0.0;
    if (work_due && work_terms.size() < static_cast<std::size_t>(nodes))
        work_terms.resize(static_cast<std::size_t>(nodes));
    double* terms = work_terms.data();
    struct Range {
        std::int64_t from = 0, to = 0;
        bool work = false;
    };
    Range ranges[kSmpMaxRanges] = {};
    const nodal_lanes::MotionArrays m{bc, rigid, a, v, x, x0, disp};
    smp_for(nodes, [&](std::int64_t from, std::int64_t to, std::int32_t k) {
        Range& r = ranges[k];
        r.from = from;
        r.to = to;
        r.work = nodal_lanes::motion_range(m, half, dt, vabs, work_due ? ef : nullptr, terms, ef,
                                           from, to);
    });
    if (dt > 0.0) {
        // A term of exactly 0 leaves the sum as it is (it starts at +0 and can never become
        // -0): only ranges with a term that is not 0 are visited.
        double work = 0.0;
        for (const Range& r : ranges)
            if (r.work)
                for (std::int64_t n = r.from; n < r.to; ++n)
                    work += terms[n];
        energy_account.external_work += work;
        book_damping_dissipation(nodes, x, x0);
    }
    if (double* df = damping_forces()) std::fill(df, df + 3 * std::int64_t{node_total}, 0.0);
    if (double* mf = merge_tie_forces()) std::fill(mf, mf + 3 * std::int64_t{node_total}, 0.0);
}

} // namespace

void nodal_coordinate_update() {
    const PoolGuard guard("the nodal coordinate update");
    const double dt = time_data[kTimeStep];
    const std::int32_t nodes = node_total;
    double* x = ptr(ip_node_coord);
    double* x0 = ptr(ip_node_old_coord);
    double* disp = ptr(ip_node_disp);
    const std::int32_t* bc = ptr(ip_node_bc);
    if (constraint_lists_ready()) {
        nodal_coordinate_update_lists(dt);
    } else {
        // One tie group of independent nodes, each moving by its own velocity.
        const nodal_lanes::MotionArrays m{bc, nullptr, nullptr, ptr(ip_node_velo), x, x0, disp};
        smp_for(nodes, [&](std::int64_t from, std::int64_t to, std::int32_t) {
            nodal_lanes::advances_range(m, dt, from, to);
        });
    }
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
        const auto term = [&](std::int64_t n) { return nodal::node_external_work(n, x, x0, ef); };
        smp_for(nodes, [&](std::int64_t from, std::int64_t to, std::int32_t k) {
            Range& r = ranges[k];
            r.from = from;
            r.to = to;
            if (vabs) nodal_lanes::speeds_range(x, x0, dt, vabs, from, to);
            if (ef) r.work = nodal_lanes::work_due_range(x, x0, ef, from, to);
        });
        double work = 0.0;
        for (const Range& r : ranges)
            if (r.work)
                for (std::int64_t n = r.from; n < r.to; ++n)
                    work += term(n);
        energy_account.external_work += work;
        book_damping_dissipation(nodes, x, x0);
    }
    nodal_forces_zero();
}

void time_integration_step() {
    timer_start_(kTimerIntegration);
    const bool ready = node_total > 0 && has(ip_node_velo, 3) && has(ip_node_acc, 3) &&
                       has(ip_node_coord, 3) && has(ip_node_old_coord, 3) && has(ip_node_disp, 3) &&
                       has(ip_node_bc, 1) && has(ip_node_mass, 1);
    if (ready) {
        // The point connectors' work over the step, half with the velocities before the update
        // and half with those after it.
        energy_account.spr_dissipated += spr_energy_step();
        damper_energy_step();
        // Petrified groups land exactly where their rigid motion puts them.
        if (petrify_changed != 0) petrify_list_unsent = true;
        if (gpu_nodal_path()) {
            gpu_nodal_update();
        } else if (nodal_single_pass_due()) {
            nodal_single_pass();
            petrify_coordinates_copy();
        } else {
            nodal_velocity_update();
            nodal_coordinate_update();
            petrify_coordinates_copy();
        }
        contact_relax_update();
        energy_account.spr_dissipated += spr_energy_step();
        damper_energy_step();
        if (contact_count > 0) shell_edge_cyl_update();
    }
    timer_stop_(kTimerIntegration);
}

} // namespace tervane
