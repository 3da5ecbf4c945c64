#include "solver/element_phases.hpp"

#include "cfd/cfd_erosion.hpp"
#include "core/gpu_element_data.hpp"
#include "core/gpu_element_phases.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/smp.hpp"
#include "core/timers.hpp"
#include "elements/erosion.hpp"
#include "elements/node_normals.hpp"
#include "elements/solid_phases.hpp"
#include "elements/solid_support.hpp"
#include "fracture/element_activation.hpp"
#include "fracture/erosion_handoffs.hpp"
#include "fracture/split_run.hpp"
#include "materials/material_registry.hpp"
#include "materials/stress_update.hpp"
#include "model/element_types.hpp"
#include "model/feature_counts.hpp"
#include "particles/e2s_resync.hpp"
#include "particles/e2s_triggers.hpp"
#include "particles/pressure_smoothing.hpp"
#include "shells/shell_kinematics.hpp"
#include "solver/damping.hpp"
#include "solver/energy_account.hpp"

#include <vector>

namespace tervane {

void solid_strains_rotations() {
    timer_start_(kTimerStrains);
    solid_defgrad_passes();
    shell_strains_rotations();
    erosion_commit();
}

void solid_strains_post() {
    solid_strain_passes();
    shell_strains_post();
    erosion_commit();
    timer_stop_(kTimerStrains);
}

namespace {

// The module data codes of F and of the right stretch U.
constexpr std::int32_t kGpuDeformationGradient = 2;
constexpr std::int32_t kGpuStretch = 4;

// The family's stress update on its element modules; the host then erodes what their criteria
// and kinematics marked.
void device_stress_update(std::int32_t f) {
    const SolidFamilyArrays& a = solid_family(f);
    float* damage = room(a.gpu_dmg) > 0 ? ptr(a.gpu_dmg) : nullptr;
    // Elements the modules fail by their points or by a model's own flag come back with flag
    // 1, as from the host update, and are treated as the host update treats them: failed by
    // their points, they are handed over (not listed); failed by a model that marks the mesh
    // changed with its flag, the mesh is marked.
    static std::vector<std::int32_t> before;
    const std::int32_t n = element_count(f);
    before.assign(ptr(a.fail), ptr(a.fail) + n);
    gpu::gpu_run_element_stress_update_(f, ptr(a.fail), ptr(a.stiffness), ptr(ip_mat_parm),
                                        room(ip_eos_parm) > 0 ? ptr(ip_eos_parm) : nullptr,
                                        room(a.eosdata) > 0 ? ptr(a.eosdata) : nullptr, damage,
                                        thermal_analysis, damage ? 1 : 0, time_data[kPreviousStep],
                                        time_data[kTimeStep], time_data[kCurrentTime],
                                        ptr(ip_part_rdata), ptr(a.eint));
    for (std::int32_t j = 1; j <= n; ++j) {
        if (at(a.fail, j) != 1 || before[static_cast<std::size_t>(j - 1)] != 0) continue;
        const MaterialDescriptor* d =
            material_descriptor(at(ip_mat_type, at(ip_part_matid, at(a.pid, j))));
        if (d != nullptr && d->dispatch.failure == Failure::Flag) {
            if (d->dispatch.flag_marks_mesh) mesh_changed_mark();
        } else {
            element_failed_by_points(j, f);
        }
    }
    material_update_device_flags(f);
}

} // namespace

void stress_update() {
    timer_start_(kTimerStress);
    element_activation_factor(2);
    // No GPU device on these machines: the kinematics stay on the host, nothing to fetch.
    // With the stress update on the element devices the modules smooth their own stresses
    // into their own history.
    if (pressure_smoothing > 0 && gpu_elements_switch() > 0 && gpu_stress_switch() == 1)
        gpu::gpu_run_element_pressure_smoothing_(0);
    else if (pressure_smoothing > 0)
        node_pressure_smoothing();
    {
        const PoolGuard guard("the material update");
        for (std::int32_t f = 1; f <= 9; ++f) {
            if (element_count(f) == 0) continue;
            if (gpu_elements_switch() > 0 && gpu_stress_switch() == 1) {
                smp_side_task_finish();
                device_stress_update(f);
                continue;
            }
            if (gpu_elements_switch() > 0) {
                // The host update reads F and U (the hyperelastic and tissue models), which the
                // modules' kinematics keep: the host copies would be the start values.
                const SolidFamilyArrays& a = solid_family(f);
                gpu::gpu_get_element_data_(f, kGpuDeformationGradient, ptr(a.fmat));
                gpu::gpu_get_element_data_(f, kGpuStretch, ptr(a.umat));
            }
            material_update(f, element_point_count(f), true);
        }
    }
    // The last split group's work is added beside the solid force passes only when nothing
    // up to them can read or move a part's work: not with erosion hand-overs, conversion
    // triggers, CFD coupling or element devices.
    if (gpu_elements_switch() > 0 || pdomain_count > 0 || cfd_domain_count > 0 ||
        e2s_trigger_count() > 0)
        smp_side_task_finish();
    erosion_commit();
    e2s_trigger_step();
    erosion_commit();
    element_activation_factor(1);
    if (cfd_domain_count > 0) cfd_fsi_update();
    if (pdomain_count > 0 && allocated(ip_pdomain_idata) && at(ip_pdomain_idata, 33) == 1)
        gpu_resync_eroded();
    timer_stop_(kTimerStress);
}

void solid_forces() {
    if (stiffness_damping_switch == 1) smp_side_task_finish();
    if (gpu_elements_switch() == 0 && stiffness_damping_switch == 1) stiffness_damping(1);
    timer_start_(kTimerInternalForces);
    solid_force_passes(&energy_account.damping_dissipated);
    // Their first split loop has added the material work; without one it is added here.
    smp_side_task_finish();
    timer_stop_(kTimerInternalForces);
    if (stiffness_damping_switch == 1) {
        if (gpu_elements_switch() == 0) stiffness_damping(2);
        stiffness_damping_decay();
    }
}

void node_normals_update() {
    timer_start_(kTimerGeometry);
    node_normals_refresh();
    node_split_step(2);
    timer_stop_(kTimerGeometry);
}

} // namespace tervane
