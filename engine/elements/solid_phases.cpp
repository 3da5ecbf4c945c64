/*
 * Runs the solid element passes over the nine families through their kernel entries, or through
 * the GPU calls while gpu_elements_switch() is positive. Order matters: the strain update works
 * from the deformation gradients, and the forces use the point volumes, shape gradients and
 * rotations that the two earlier passes leave in the family arrays. The set-up call fills the
 * reference state first.
 */
#include "elements/solid_phases.hpp"

#include "core/array_copy.hpp"
#include "elements/solid_families.hpp"
#include "elements/solid_force_gather.hpp"
#include "model/feature_counts.hpp"
#include "core/named_arrays.hpp"
#include "elements/solid_support.hpp"
#include "core/gpu_element_phases.hpp"
#include "elements/erosion.hpp"
#include "model/element_types.hpp"
#include "model/model_counts.hpp"
#include "core/run_phase.hpp"

#include <algorithm>

namespace tervane {

// Counts strain passes only; the other passes leave it alone.
std::int32_t phase_run_counter = 0;
SolidErosionRoutine solid_erosion_hook = nullptr;

namespace {

// The GPU strain pass keeps its own order.
constexpr const std::int32_t (&kPassOrder)[9] = kSolidPassOrder;
static_assert(kSolidPassOrder[0] == kTetLinear && kSolidPassOrder[3] == kHexLinear &&
              kSolidPassOrder[6] == kPrismLinear);

void defgrad_passes(const double* coord, bool reference) {
    for (const std::int32_t t : kPassOrder)
        solid_kernels(t).defgrad(coord, reference);
}

} // namespace

// An installed hook replaces element_erode altogether; nothing is passed on after it.
void solid_erode(std::int32_t e, std::int32_t t, std::int32_t code) {
    if (solid_erosion_hook != nullptr) {
        solid_erosion_hook(e, t, code);
        return;
    }
    std::int32_t reason = code;
    element_erode(e, t, reason);
}

void solid_defgrad_passes() {
    const PoolGuard guard("the solid deformation-gradient passes");
    if (gpu_elements_switch() == 0) defgrad_passes(ptr(ip_node_coord), false);
}

void solid_strain_passes() {
    const PoolGuard guard("the solid strain passes");
    ++phase_run_counter;
    if (gpu_elements_switch() > 0) {
        // Linear, quadratic, cubic; tetrahedron, hexahedron, pentahedron within each order.
        constexpr std::int32_t kOrder[9] = {1, 2, 7, 3, 4, 8, 5, 6, 9};
        for (const std::int32_t t : kOrder) {
            const std::int64_t count = element_count(t);
            if (count == 0) continue;
            const SolidFamilyArrays& f = solid_family(t);
            gpu::gpu_run_element_strains_rotations_(t, ptr(f.fail), ptr(ip_node_coord),
                                                    ptr(f.esize), ptr(f.dxi_dx), ptr(f.volume),
                                                    ptr(f.deps), ptr(f.history));
            // A family that adds its own increments does so in strain_update() below, so adding
            // them here too would count them twice.
            if (solid_kernels(t).adds_gpu_increments || gpu_stress_switch() != 0) continue;
            // Six components per point: 10 elements of 4 points give 240 values.
            const std::int64_t n = 6 * element_point_count(t) * count;
            double* strain = ptr(f.strain);
            const double* deps = ptr(f.deps);
            for (std::int64_t j = 0; j < n; ++j)
                strain[j] += deps[j];
        }
    }
    // Runs after the GPU branch as well: kernels still have host work then, such as the pentahedra
    // clearing their inversion flags.
    for (const std::int32_t t : kPassOrder)
        solid_kernels(t).strain_update();
}

void solid_force_passes(double* damping_total) {
    const PoolGuard guard("the solid force passes");
    double unused = 0.0;
    const bool on_gpu = gpu_elements_switch() > 0;
    // On several threads the elements leave their forces in the gather's store, and the nodes
    // take them from there in the order of the one-thread scatter.
    const bool gathered = !on_gpu && solid_force_gather_begin();
    if (on_gpu) {
        gpu::gpu_set_init_force_();
    } else if (node_total > 0 && !gathered) {
        // A gathered pass needs no zeroing, because solid_force_gather_end assigns each node's
        // force instead of adding to it.
        std::fill_n(ptr(ip_node_force), 3 * static_cast<std::int64_t>(node_total), 0.0);
    }
    for (const std::int32_t t : kPassOrder) {
        if (on_gpu && element_count(t) > 0) {
            const SolidFamilyArrays& f = solid_family(t);
            gpu::gpu_run_element_forces_(t, ptr(f.stress), ptr(f.strain), ptr(f.fmat), ptr(f.rmat),
                                         ptr(f.history), time_data[kCurrentTime],
                                         time_data[kTimeStep], time_start);
        } else {
            // With the GPU on, only families without elements get here.
            solid_kernels(t).forces();
        }
    }
    // Must follow the last family, since it sums the finished blocks and then withdraws them.
    if (gathered) solid_force_gather_end(ptr(ip_node_force));
    if (on_gpu && node_total != 0)
        gpu::gpu_get_node_forces_(ptr(ip_node_force), *(damping_total ? damping_total : &unused));
}

void solid_defgrad_point(std::int32_t e, std::int32_t t, std::int32_t q, double* f,
                         std::int32_t apply) {
    // For a type that is not solid, f keeps what the caller had in it.
    if (is_solid_type(t)) solid_kernels(t).defgrad_point(e, q, f, apply);
}

void solid_shape_tables() {
    for (std::int32_t t = 1; t <= kSolidFamilyCount; ++t)
        solid_kernels(t).shape_tables();
}

void solid_reference_setup() {
    const PoolGuard guard("the solid reference set-up");
    defgrad_passes(ptr(ip_node_ini_coord), true);
    // The reference pass left its volumes in the current array; they are kept here before the
    // first cycle overwrites them.
    for (std::int32_t t = 1; t <= 9; ++t) {
        const std::int64_t n = element_point_count(t) * static_cast<std::int64_t>(element_count(t));
        const SolidFamilyArrays& f = solid_family(t);
        array_copy(ptr(f.volume), ptr(f.inivol), n);
    }
}

// Also drops the erosion hook, so a later run that needs one must install it again.
void solid_phases_reset() {
    phase_run_counter = 0;
    solid_erosion_hook = nullptr;
}

} // namespace tervane
