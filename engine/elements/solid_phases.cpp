#include "elements/solid_phases.hpp"

#include "elements/element_standins.hpp"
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

std::int32_t phase_run_counter = 0;
SolidErosionRoutine solid_erosion_hook = nullptr;

namespace {

// Kinematic arrays of each family beside those of SolidFamilyArrays (code order).
struct KinematicArrays {
    NamedArray<Pool::r> dxi_dx, dxi_dy, deps, uinv;
    NamedArray<Pool::i> invflg;
};
const KinematicArrays kKinematics[9] = {
    {ip_tetl_dxi_dx, ip_tetl_dxi_dy, ip_tetl_deps, ip_tetl_uinv, ip_tetl_invflg},
    {ip_hexl_dxi_dx, ip_hexl_dxi_dy, ip_hexl_deps, ip_hexl_uinv, ip_hexl_invflg},
    {ip_tetq_dxi_dx, ip_tetq_dxi_dy, ip_tetq_deps, ip_tetq_uinv, ip_tetq_invflg},
    {ip_hexq_dxi_dx, ip_hexq_dxi_dy, ip_hexq_deps, ip_hexq_uinv, ip_hexq_invflg},
    {ip_tetc_dxi_dx, ip_tetc_dxi_dy, ip_tetc_deps, ip_tetc_uinv, ip_tetc_invflg},
    {ip_hexc_dxi_dx, ip_hexc_dxi_dy, ip_hexc_deps, ip_hexc_uinv, ip_hexc_invflg},
    {ip_pril_dxi_dx, ip_pril_dxi_dy, ip_pril_deps, ip_pril_uinv, ip_pril_invflg},
    {ip_priq_dxi_dx, ip_priq_dxi_dy, ip_priq_deps, ip_priq_uinv, ip_priq_invflg},
    {ip_pric_dxi_dx, ip_pric_dxi_dy, ip_pric_deps, ip_pric_uinv, ip_pric_invflg},
};
const KinematicArrays& kinematics(std::int32_t t) {
    return kKinematics[t - 1];
}

void tetl_defgrad_with(const double* coord, NamedArray<Pool::r> current) {
    tetl_defgrad(ptr(ip_tetl_node), coord, ptr(current), ptr(ip_tetl_dxi_dy), ptr(ip_tetl_volume),
                 ptr(ip_tetl_fmat), ptr(ip_tetl_inifmat_flg), ptr(ip_tetl_ini_fmat),
                 ptr(ip_tetl_fail));
}

void hexl_defgrad_with(const double* coord, NamedArray<Pool::r> current,
                       NamedArray<Pool::r> initial_volume) {
    hexl_defgrad(ptr(ip_hexl_node), coord, ptr(current), ptr(ip_hexl_dxi_dy), ptr(ip_hexl_volume),
                 ptr(initial_volume), ptr(ip_hexl_fmat), ptr(ip_hexl_fail),
                 ptr(ip_hexl_inifmat_flg), ptr(ip_hexl_ini_fmat));
}

// The deformation-gradient passes in their order: tetrahedra, hexahedra, pentahedra. The
// set-up call passes the reference arrays in the places of the current ones.
void defgrad_passes(const double* coord, bool reference) {
    tetl_defgrad_with(coord, reference ? ip_tetl_dxi_dy : ip_tetl_dxi_dx);
    tetq_defgrad();
    tetc_defgrad();
    hexl_defgrad_with(coord, reference ? ip_hexl_dxi_dy : ip_hexl_dxi_dx,
                      reference ? ip_hexl_volume : ip_hexl_inivol);
    hexq_defgrad();
    hexc_defgrad();
    pril_defgrad();
    priq_defgrad();
    pric_defgrad();
}

void force_pass(std::int32_t t) {
    switch (t) {
    case kTetLinear:
        tetl_forces(ptr(ip_tetl_node), ptr(ip_tetl_volume), ptr(ip_tetl_stress),
                    ptr(ip_tetl_dxi_dx), ptr(ip_tetl_rmat), ptr(ip_node_force));
        break;
    case kHexLinear:
        hexl_forces(ptr(ip_hexl_node), ptr(ip_hexl_volume), ptr(ip_hexl_stress),
                    ptr(ip_hexl_dxi_dx), ptr(ip_hexl_rmat), ptr(ip_hexl_fail),
                    ptr(ip_node_force));
        break;
    case kTetQuadratic:
        tetq_forces();
        break;
    case kTetCubic:
        tetc_forces();
        break;
    case kHexQuadratic:
        hexq_forces();
        break;
    case kHexCubic:
        hexc_forces();
        break;
    case kPrismLinear:
        pril_forces();
        break;
    case kPrismQuadratic:
        priq_forces();
        break;
    default:
        pric_forces();
        break;
    }
}

} // namespace

void solid_erode(std::int32_t e, std::int32_t t, std::int32_t code) {
    if (solid_erosion_hook != nullptr) {
        solid_erosion_hook(e, t, code);
        return;
    }
    std::int32_t reason = code;
    element_erode(e, t, reason);
}

void solid_defgrad_passes() {
    if (gpu_elements_switch() == 0) defgrad_passes(ptr(ip_node_coord), false);
}

void solid_strain_passes() {
    ++phase_run_counter;
    if (gpu_elements_switch() > 0) {
        // Linear, quadratic, cubic; tetrahedron, hexahedron, pentahedron within each order.
        constexpr std::int32_t kOrder[9] = {1, 2, 7, 3, 4, 8, 5, 6, 9};
        for (const std::int32_t t : kOrder) {
            const std::int64_t count = element_count(t);
            if (count == 0) continue;
            const SolidFamilyArrays& f = solid_family(t);
            const KinematicArrays& k = kinematics(t);
            gpu::gpu_run_element_strains_rotations_(t, ptr(f.fail), ptr(ip_node_coord),
                                                    ptr(f.esize), ptr(k.dxi_dx), ptr(f.volume),
                                                    ptr(k.deps), ptr(f.history));
            // The linear hexahedron accumulates in its own pass, before its volume correction.
            if (t == kHexLinear || gpu_stress_switch() != 0) continue;
            const std::int64_t n = 6 * element_point_count(t) * count;
            double* strain = ptr(f.strain);
            const double* deps = ptr(k.deps);
            for (std::int64_t j = 0; j < n; ++j)
                strain[j] += deps[j];
        }
    }
    tetl_strain_update(ptr(ip_tetl_fmat), ptr(ip_tetl_rmat), ptr(ip_tetl_umat), ptr(ip_tetl_uinv),
                       ptr(ip_tetl_strain), ptr(ip_tetl_deps));
    tetq_strain_update();
    tetc_strain_update();
    hexl_strain_update(ptr(ip_hexl_fmat), ptr(ip_hexl_rmat), ptr(ip_hexl_umat), ptr(ip_hexl_uinv),
                       ptr(ip_hexl_strain), ptr(ip_hexl_deps), ptr(ip_hexl_volume),
                       ptr(ip_hexl_inivol), ptr(ip_hexl_invflg), ptr(ip_hexl_fail));
    hexq_strain_update();
    hexc_strain_update();
    pril_strain_update();
    priq_strain_update();
    pric_strain_update();
}

void solid_force_passes() {
    const bool on_gpu = gpu_elements_switch() > 0;
    if (on_gpu) {
        gpu::gpu_set_init_force_();
    } else if (node_total > 0) {
        std::fill_n(ptr(ip_node_force), 3 * static_cast<std::int64_t>(node_total), 0.0);
    }
    constexpr std::int32_t kOrder[9] = {1, 3, 5, 2, 4, 6, 7, 8, 9};
    for (const std::int32_t t : kOrder) {
        if (on_gpu && element_count(t) > 0) {
            const SolidFamilyArrays& f = solid_family(t);
            gpu::gpu_run_element_forces_(t, ptr(f.stress), ptr(f.strain), ptr(f.fmat), ptr(f.rmat),
                                         ptr(f.history), time_data[kCurrentTime],
                                         time_data[kTimeStep], time_start);
        } else {
            force_pass(t);
        }
    }
    if (on_gpu && node_total != 0)
        gpu::gpu_get_node_forces_(ptr(ip_node_force), damping_energy_total);
}

void solid_defgrad_point(std::int32_t e, std::int32_t t, std::int32_t q, double* f,
                         std::int32_t apply) {
    switch (t) {
    case kTetLinear:
        tetl_defgrad_point(ptr(ip_node_coord), ptr(ip_tetl_dxi_dy), e, f);
        break;
    case kHexLinear:
        hexl_defgrad_point(e, q, ptr(ip_node_coord), ptr(ip_hexl_inivol), ptr(ip_hexl_dxi_dy),
                           ptr(ip_hexl_inifmat_flg), ptr(ip_hexl_ini_fmat), apply, f);
        break;
    default:
        if (is_solid_type(t)) solid_family_defgrad_point(t, e, q, f, apply);
        break;
    }
}

void solid_reference_setup() {
    defgrad_passes(ptr(ip_node_ini_coord), true);
    for (std::int32_t t = 1; t <= 9; ++t) {
        const std::int64_t n = element_point_count(t) * static_cast<std::int64_t>(element_count(t));
        if (n == 0) continue;
        const SolidFamilyArrays& f = solid_family(t);
        std::copy_n(ptr(f.volume), n, ptr(f.inivol));
    }
}

} // namespace tervane
