#pragma once
// The CUDA units of the built-in material models (kernel_mat_<model>.cu), built where nvcc is
// found. Each copies the group's parameter block into its constant block on the group's
// stream and runs the CPU loop's point body over the group, one thread per element so that an
// element's points keep the CPU loop's order through the element accumulators. The registry
// calls them only while the CUDA backend is in use.

#include "gpu/gpu_material_records.hpp"
#include "platform/gpu_runtime.hpp"

#include <cstdint>

struct UserMatProp; // materials/user_material_host.hpp

namespace tervane::gpu::cuda_launch {

using platform::GpuStream;

// The shared steps around a model's launch (gpu_material_steps.hpp), one item per thread.
void mat_modify_hist(const double* in, double* hist, std::int32_t H, std::int32_t k,
                     std::uint64_t n, GpuStream s);
void mat_extract_hist(double* out, const double* hist, std::int32_t H, std::int32_t k,
                      std::uint64_t n, GpuStream s);
void mat_extract_hist(float* out, const double* hist, std::int32_t H, std::int32_t k,
                      std::uint64_t n, GpuStream s);
void mat_extract_prop_damage(float* out, const double* hist, std::int32_t type, std::int32_t H,
                             std::int32_t a, std::int32_t b, std::uint64_t n, GpuStream s);
void mat_check_failure(const std::int32_t* point_failed, std::int32_t* status, std::uint64_t ppe,
                       std::uint64_t elements);
void mat_stiff_fold(const double* values, double* record, std::int32_t slot, std::uint64_t ppe,
                    std::uint64_t elements, bool minimum, GpuStream s);

// The equation-of-state pass after a group's model (mat_eos_poststep), one thread per element.
void mat_eos(const MatArray& a, const MatParam& p, bool q_from_slot2, GpuStream s);
// The energy update of a module's points (launch_update_eos), one thread per point.
void update_eos(const double* deps, double* dvol, const double* volume, double* eos,
                std::uint64_t plane, std::uint32_t store, std::uint64_t n, GpuStream s);

// The damage step after a user GPU material's update (launch_user_damage).
void mat_user_damage(const ::UserMatProp& prop, const MatArray& a, const MatParam& p,
                     GpuStream s);

// The model units, named as the registry's table names them.
void mat_elastic(const MatArray& a, const MatParam& p, GpuStream s);
void mat_soil(const MatArray& a, const MatParam& p, GpuStream s);
void mat_fluid(const MatArray& a, const MatParam& p, GpuStream s);
void mat_jh_ceramic(const MatArray& a, const MatParam& p, GpuStream s);
void mat_hjc_concrete(const MatArray& a, const MatParam& p, GpuStream s);
void mat_concrete_legacy(const MatArray& a, const MatParam& p, GpuStream s);
void mat_concrete(const MatArray& a, const MatParam& p, GpuStream s);
void mat_hot_forming(const MatArray& a, const MatParam& p, GpuStream s);
void mat_mhjc_concrete(const MatArray& a, const MatParam& p, GpuStream s);
void mat_concrete_2021(const MatArray& a, const MatParam& p, GpuStream s);
void mat_mm_concrete(const MatArray& a, const MatParam& p, GpuStream s);
void mat_concrete_internal(const MatArray& a, const MatParam& p, GpuStream s);
void mat_ceramic_icoce(const MatArray& a, const MatParam& p, GpuStream s);
void mat_jc_field(const MatArray& a, const MatParam& p, GpuStream s);
void mat_za(const MatArray& a, const MatParam& p, GpuStream s);
void mat_steinberg_guinan(const MatArray& a, const MatParam& p, GpuStream s);
void mat_mm_ceramic(const MatArray& a, const MatParam& p, GpuStream s);
void mat_mm_vel_ceramic(const MatArray& a, const MatParam& p, GpuStream s);
void mat_hot_forming_legacy(const MatArray& a, const MatParam& p, GpuStream s);
// Metals, forming, creep, ceramics, rock and glass.
void mat_jc(const MatArray& a, const MatParam& p, GpuStream s);
void mat_metal(const MatArray& a, const MatParam& p, GpuStream s);
void mat_hss(const MatArray& a, const MatParam& p, GpuStream s);
void mat_creep(const MatArray& a, const MatParam& p, GpuStream s);
void mat_trip(const MatArray& a, const MatParam& p, GpuStream s);
void mat_visco_plastic(const MatArray& a, const MatParam& p, GpuStream s);
void mat_forming_r(const MatArray& a, const MatParam& p, GpuStream s);
void mat_glass(const MatArray& a, const MatParam& p, GpuStream s);
void mat_ceramic(const MatArray& a, const MatParam& p, GpuStream s);
void mat_hoek_brown(const MatArray& a, const MatParam& p, GpuStream s);
void mat_hybrix(const MatArray& a, const MatParam& p, GpuStream s);
void mat_granular_cap(const MatArray& a, const MatParam& p, GpuStream s);

// The soft solids and the explosives.
void mat_cable(const MatArray& a, const MatParam& p, GpuStream s);
void mat_fabric_isotropic(const MatArray& a, const MatParam& p, GpuStream s);
void mat_fabric(const MatArray& a, const MatParam& p, GpuStream s);
void mat_yeoh(const MatArray& a, const MatParam& p, GpuStream s);
void mat_mooney_rivlin(const MatArray& a, const MatParam& p, GpuStream s);
void mat_viscous_foam(const MatArray& a, const MatParam& p, GpuStream s);
void mat_foam(const MatArray& a, const MatParam& p, GpuStream s);
void mat_orthotropic(const MatArray& a, const MatParam& p, GpuStream s);
void mat_ml_orthotropic(const MatArray& a, const MatParam& p, GpuStream s);
void mat_tissue_dispersed(const MatArray& a, const MatParam& p, GpuStream s);
void mat_bergstrom_boyce_classic(const MatArray& a, const MatParam& p, GpuStream s);
void mat_bergstrom_boyce(const MatArray& a, const MatParam& p, GpuStream s);
void mat_explosive_jwl(const MatArray& a, const MatParam& p, GpuStream s);
void mat_explosive_initiation(const MatArray& a, const MatParam& p, GpuStream s);
void mat_explosive_hvrb(const MatArray& a, const MatParam& p, GpuStream s);
void mat_lee_tarver(const MatArray& a, const MatParam& p, GpuStream s);

} // namespace tervane::gpu::cuda_launch
