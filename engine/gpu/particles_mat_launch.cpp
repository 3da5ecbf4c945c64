// The launchers of the SPH particle models (see particles_mat_launch.hpp).
#include "gpu/particles_mat_launch.hpp"

#include "core/gpu_errors.hpp"
#include "gpu/device_curve.hpp"
#include "gpu/gpu_material_registry.hpp"
#include "gpu/host_launch.hpp"
#include "particles/sph_kernels.hpp"
#include "particles/sph_mat_table.hpp"

#ifdef TERVANE_HAVE_CUDA
#include "gpu/cuda/particles_mat_cuda.hpp"
#endif

namespace tervane::gpu {

namespace {

// The curve lookup of the host bodies over the device copy of the curve table; base 1 for
// records that hold curve numbers from 1.
struct TableCurve {
    const std::int32_t* records;
    const double* pairs;
    // Subtracted from the curve number before the lookup: with base 1, curve number 3 reads record
    // 2; with base 0, index 2 reads that same record.
    std::int32_t base;
    double operator()(std::int32_t c, double x) const {
        return device_curve_value(records, pairs, c - base, x);
    }
};

// One group on a host device: the rotation bracket (pre before, post after; 0 none) and the
// body on each active particle; a particle the body switches off skips the second rotation,
// as the rotation kernel skips it on a device.
template <class Body>
void host_group(const ParticlesMatArray& a, const ParticlesMatGroup& g, int pre, int post,
                Body&& body) {
    // S, the stride between components, counts all SPH particles and not just those of this group,
    // so the group arrays are spaced by it too.
    const auto S = static_cast<std::int64_t>(g.sph_count);
    const std::uint64_t first = g.first;
    host_launch(g.count, [&](std::uint64_t i) {
        // An inactive particle is left before anything of it is touched: no rotation, no strain
        // increment, no model update.
        if (a.inactive[i] != 0) return;
        // Gathers the nine components from an array over all SPH particles, hence the added first:
        // with S = 1000 and first = 200, component 2 of particle 5 is read at 2205.
        float grad[9];
        for (int c = 0; c < 9; ++c)
            grad[c] = a.vel_grad[static_cast<std::uint64_t>(c) * g.sph_count + first + i];
        // This array and the other group arrays below begin at the group's own first particle, so
        // i alone indexes them; adding first would hit the wrong particle in every group that does
        // not start at 0.
        float* stress = a.stress + i;
        float* de = a.strain_increment + i;
        // Has to precede the body, which works on the stress already turned by the first half spin
        // and on the strain increment written here.
        if (pre != 0) sph_models::jaumann(grad, pre, g.dt, stress, S, de, S);
        // Stress, strain increment, pressure and history go in as pointers into the group arrays,
        // so the body can update them in place. Without positions the radius is 0, and without the
        // fluid array its pointer is null.
        sph_models::Item it{stress,
                            S,
                            de,
                            S,
                            a.pressure + i,
                            a.vol_strain_increment[i],
                            a.history + i,
                            S,
                            a.particle_pos != nullptr ? a.particle_pos[4 * (first + i) + 3] : 0.0f,
                            a.fluid_aux != nullptr ? a.fluid_aux + i : nullptr,
                            S};
        // The flag outlasts this launch: later launches over the same arrays skip the particle at
        // the test above for as long as the flag stays set.
        if (body(it).switch_off) {
            a.inactive[i] = 1;
            return;
        }
        if (post != 0) sph_models::jaumann(grad, post, g.dt, stress, S, de, S);
    });
    platform::host_device_note_launch();
    check_kernel_launch("kernel", __FILE__, __LINE__);
}

#ifdef TERVANE_HAVE_CUDA
// A macro and not a function because its return must leave the launcher that uses it: once the
// device kernel is launched, the host loop must not run as well. It expects a, g and s in scope
// and pastes the model name into the kernel launcher's name.
#define TERVANE_PARTICLES_MAT_CUDA(model, block)                                                   \
    if (cuda_launches()) {                                                                         \
        cuda_launch::particles_mat_##model(a, g, block, s);                                        \
        return;                                                                                    \
    }
#else
// Without the CUDA backend control falls through to the host loop; the cast keeps the unused
// stream from raising a warning.
#define TERVANE_PARTICLES_MAT_CUDA(model, block) (void)s;
#endif

// The nine models of the shared table: constant block, then the device or the host loop.
#define TERVANE_PARTICLES_MAT_TABLE(model, member, type, body_call)                                \
    void launch_particles_mat_##model(const ParticlesMatArray& a, const ParticlesMatGroup& g,      \
                                      GpuStream s) {                                               \
        if (g.count == 0) return;                                                                  \
        const sph_models::Params p = sph_models::params_of(type, a.param_block, g.dt);             \
        TERVANE_PARTICLES_MAT_CUDA(model, p.member)                                                \
        const TableCurve curve{a.curve_records, a.curve_pairs, 0};                                 \
        (void)curve;                                                                               \
        host_group(a, g, 3, 2, [&](const sph_models::Item& it) { return body_call; });             \
    }

} // namespace

void launch_particles_mat_jc(const ParticlesMatArray& a, const ParticlesMatGroup& g, GpuStream s) {
    // An empty group returns before the parameter block is read.
    if (g.count == 0) return;
    // Filled once per launch and shared by all particles. The host body captures it by reference,
    // so host_group has to be done with it before the launcher returns.
    const SphJcParams c = sph_jc_params(a.param_block, g.dt);
    TERVANE_PARTICLES_MAT_CUDA(jc, c)
    host_group(a, g, 3, 2,
               [&](const sph_models::Item& it) { return sph_models::jc_update(it, c); });
}

void launch_particles_mat_metal(const ParticlesMatArray& a, const ParticlesMatGroup& g,
                                GpuStream s) {
    if (g.count == 0) return;
    // This model counts its yield curve from 1, which is why the lookup below takes base 1; base 0
    // would read the record of the following curve.
    const SphMetalParams c = sph_metal_params(a.param_block, g.dt);
    TERVANE_PARTICLES_MAT_CUDA(metal, c)
    const TableCurve curve{a.curve_records, a.curve_pairs, 1};
    host_group(a, g, 3, 2,
               [&](const sph_models::Item& it) { return sph_models::metal_update(it, c, curve); });
}

void launch_particles_mat_fluid(const ParticlesMatArray& a, const ParticlesMatGroup& g,
                                GpuStream s) {
    if (g.count == 0) return;
    const SphFluidParams c = sph_fluid_params(a.param_block, g.dt);
    TERVANE_PARTICLES_MAT_CUDA(fluid, c)
    // The viscous variant writes its strain increment first and rotates after; the other
    // carries no deviatoric stress and needs neither.
    const bool viscous = sph_models::fluid_viscous(c);
    // Mode 1 writes the strain increment, 2 rotates, 3 as used by the other models does both, and
    // 0 skips the call. For a fluid that is not viscous the strain increment array therefore keeps
    // what it held before.
    host_group(a, g, viscous ? 1 : 0, viscous ? 2 : 0,
               [&](const sph_models::Item& it) { return sph_models::fluid_update(it, c); });
}

namespace {
using namespace sph_models;
}

// Each line defines one launcher. The number is the material type params_of is called with,
// whatever type the dispatcher below was given, and the member must be the part of Params which
// that type fills. The update functions are found unqualified through the using directive above.
TERVANE_PARTICLES_MAT_TABLE(hss, hss, 50, hss_update(it, p.hss, curve))
TERVANE_PARTICLES_MAT_TABLE(za, za, 41, za_update(it, p.za, curve))
TERVANE_PARTICLES_MAT_TABLE(jh_ceramic, jh, 20, jh_ceramic_update(it, p.jh))
TERVANE_PARTICLES_MAT_TABLE(hjc_concrete, hjc, 21, hjc_concrete_update(it, p.hjc))
TERVANE_PARTICLES_MAT_TABLE(granular_cap, granular, 27, granular_cap_update(it, p.granular, curve))
TERVANE_PARTICLES_MAT_TABLE(mm_concrete, mm_concrete, 61,
                            mm_concrete_update(it, p.mm_concrete, curve))
TERVANE_PARTICLES_MAT_TABLE(ceramic_icoce, icoce, 73, ceramic_icoce_update(it, p.icoce))
TERVANE_PARTICLES_MAT_TABLE(mm_vel_ceramic, mm_vel, 55, mm_vel_ceramic_update(it, p.mm_vel, curve))
TERVANE_PARTICLES_MAT_TABLE(mm_ceramic, mm_ceramic, 53, mm_ceramic_update(it, p.mm_ceramic))

std::int32_t particles_mat_unreadable_curve(std::int32_t type, const double* P,
                                            const std::int32_t* curve_records,
                                            std::int32_t curve_entries) {
    using sph_models::Model;
    if (P == nullptr) return 0;
    const Model model = sph_models::model_of(type);
    // Handled apart because its curve number counts from 1 and a missing curve is a refusal (-1),
    // while for the other models a missing curve is simply not checked.
    if (model == Model::metal) {
        // A step of 0 will do, as only the curve number is taken from the block.
        const std::int32_t c = sph_metal_params(P, 0.0).yield_curve;
        if (c <= 0) return -1;
        return gpu_curve_entry_unreadable(c, curve_records, curve_entries) ? c : 0;
    }
    // The other models hold their curves as 0-based indices, -1 for none.
    const sph_models::Params p = sph_models::params_of(type, P, 0.0);
    // Six slots, as many as hss needs; slots a model leaves alone stay -1 and are passed over by
    // the loop below.
    std::int32_t indices[6] = {-1, -1, -1, -1, -1, -1};
    switch (p.model) {
    case Model::granular_cap:
        indices[0] = p.granular.e_curve, indices[1] = p.granular.nu_curve;
        indices[2] = p.granular.lcid1, indices[3] = p.granular.lcid2;
        break;
    case Model::za:
        indices[0] = p.za.e_curve, indices[1] = p.za.nu_curve;
        break;
    case Model::hss:
        indices[0] = p.hss.e_curve, indices[1] = p.hss.nu_curve, indices[2] = p.hss.a_curve;
        indices[3] = p.hss.b_curve, indices[4] = p.hss.n_curve, indices[5] = p.hss.cp_curve;
        break;
    case Model::mm_vel_ceramic:
        indices[0] = p.mm_vel.failure_curve;
        break;
    case Model::mm_concrete:
        indices[0] = p.mm_concrete.cid_cmp, indices[1] = p.mm_concrete.cid_src;
        indices[2] = p.mm_concrete.cid_srt;
        break;
    // Models without a case here have no curve to check and end with 0.
    default:
        break;
    }
    // Reports the first unreadable curve in slot order, not the lowest number. Index 4 is checked
    // and returned as entry 5, since 0 has to stay free for "all readable".
    for (const std::int32_t k : indices)
        if (k >= 0 && gpu_curve_entry_unreadable(k + 1, curve_records, curve_entries)) return k + 1;
    return 0;
}

bool particles_mat_group_runs(std::int32_t type, const double* P, const std::int32_t* curve_records,
                              std::int32_t curve_entries) {
    // The model test comes first, so a type without a model is refused without a look at its
    // parameters.
    return sph_models::model_of(type) != sph_models::Model::none &&
           particles_mat_unreadable_curve(type, P, curve_records, curve_entries) == 0;
}

bool launch_particles_mat(std::int32_t type, const ParticlesMatArray& a, const ParticlesMatGroup& g,
                          GpuStream s) {
    using sph_models::Model;
    // Tested before the switch so that a refusal leaves the arrays untouched and the caller can
    // still take the host step.
    if (!particles_mat_group_runs(type, a.param_block, a.curve_records, a.curve_entries))
        return false;
    // The result says that a launcher took the group, not that particles ran: a group with count 0
    // also gives true.
    switch (sph_models::model_of(type)) {
    case Model::jc:
        launch_particles_mat_jc(a, g, s);
        return true;
    case Model::metal:
        launch_particles_mat_metal(a, g, s);
        return true;
    case Model::fluid:
        launch_particles_mat_fluid(a, g, s);
        return true;
    case Model::hss:
        launch_particles_mat_hss(a, g, s);
        return true;
    case Model::za:
        launch_particles_mat_za(a, g, s);
        return true;
    case Model::jh_ceramic:
        launch_particles_mat_jh_ceramic(a, g, s);
        return true;
    case Model::hjc_concrete:
        launch_particles_mat_hjc_concrete(a, g, s);
        return true;
    case Model::granular_cap:
        launch_particles_mat_granular_cap(a, g, s);
        return true;
    case Model::mm_concrete:
        launch_particles_mat_mm_concrete(a, g, s);
        return true;
    case Model::ceramic_icoce:
        launch_particles_mat_ceramic_icoce(a, g, s);
        return true;
    case Model::mm_vel_ceramic:
        launch_particles_mat_mm_vel_ceramic(a, g, s);
        return true;
    case Model::mm_ceramic:
        launch_particles_mat_mm_ceramic(a, g, s);
        return true;
    case Model::none:
        return false;
    }
    return false;
}

} // namespace tervane::gpu
