#pragma once
// The GPU material registry: which material types an element module may update on its device,
// what each declares (MatProperties), and the stress update of one material group, with the
// steps every model shares around its own launcher. Built-in models come from a fixed table in
// the type order of the device units; user GPU models from the user-material library.
//
// One registry belongs to one element module and is used from its device thread only (a run
// fills the one host copy of the parameter block that user models read).

#include "gpu/gpu_material_records.hpp"
#include "platform/gpu_runtime.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tervane::gpu {

using platform::GpuStream;

using MaterialLauncher = std::function<void(MatArray, MatParam, GpuStream)>;
using DeviceUnitLaunch = void (*)(const MatArray&, const MatParam&, GpuStream);

struct GpuMaterialEntry {
    std::int32_t type = 0;
    const char* unit = "";        // the device unit of the model's kernels
    std::int32_t table_codes = 0; // the stiffness codes the device unit declares
    std::function<MatProperties()> properties_fn;
    // Empty while the model's device body is not built: the type then stays on the CPU.
    MaterialLauncher launcher_fn;
    // The model's CUDA unit, null where nvcc was not found or the unit is not built: under the
    // CUDA backend the type then stays on the CPU.
    DeviceUnitLaunch device_fn = nullptr;
};

// The library side of the user GPU models: the library loaded by absolute path, and the
// addresses of its functions by name, misses included, so that a name is asked for once.
class MaterialModelUser {
  public:
    explicit MaterialModelUser(const std::string& path); // a load failure ends the process
    MaterialModelUser(const MaterialModelUser&) = delete;
    MaterialModelUser& operator=(const MaterialModelUser&) = delete;

    void* findConfigFunction(const std::string& name);
    void* findGpuFunction(const std::string& name);
    bool callConfig(const std::string& name, UserMatConfig* config, UserMatProp* prop);
    bool callGpu(const std::string& name, UserMatHost host, const UserMatDevice& device,
                 GpuStream stream);
    // How often the system loader was asked for an address (a cache hit does not count).
    std::int64_t systemLookups() const { return lookups_; }
    bool loaded() const { return loaded_; }

  private:
    using Cache = std::vector<std::pair<std::string, void*>>;
    void* find(Cache& cache, const std::string& name);

    void* module_ = nullptr;
    bool loaded_ = false;
    void* last_gpu_fn_ = nullptr;
    void* last_config_fn_ = nullptr;
    Cache gpu_cache_;
    Cache config_cache_;
    std::int64_t lookups_ = 0;
};

struct GpuUserMaterialEntry {
    std::int32_t type = 0; // 9 + n
    std::function<bool(const std::string&, UserMatConfig*, UserMatProp*)> config_fn;
    std::function<bool(const std::string&, UserMatHost, const UserMatDevice&, GpuStream)> gpu_fn;
};

class GpuMaterialRegistry {
  public:
    explicit GpuMaterialRegistry(const char* userMaterialLibrary);
    ~GpuMaterialRegistry();
    GpuMaterialRegistry(const GpuMaterialRegistry&) = delete;
    GpuMaterialRegistry& operator=(const GpuMaterialRegistry&) = delete;

    std::int32_t isSupported(std::int32_t type) const;
    MatProperties properties(std::int32_t type) const;
    // The stress update of one group. A type without a model is an internal fault of the
    // caller (the element module hands over supported types only): it stops the run.
    void run(std::int32_t type, const MatArray* arrays, const MatParam* param, GpuStream stream);

    const std::vector<GpuMaterialEntry>& builtin() const { return builtin_; }
    const std::vector<GpuUserMaterialEntry>& user() const { return user_; }
    MaterialModelUser* library() const { return library_.get(); }

  private:
    const GpuMaterialEntry* builtinEntry(std::int32_t type) const;
    const GpuUserMaterialEntry* userEntry(std::int32_t type) const;
    void runBuiltin(const GpuMaterialEntry& entry, const MatArray& a, const MatParam& p,
                    GpuStream stream);
    void runUser(const GpuUserMaterialEntry& entry, const MatArray& a, const MatParam& p,
                 GpuStream stream);

    std::vector<GpuMaterialEntry> builtin_;
    std::vector<GpuUserMaterialEntry> user_;
    // The object goes with the registry; the library it opened stays loaded until the process ends.
    std::unique_ptr<MaterialModelUser> library_;
    std::unique_ptr<double[]> user_params_;
    bool has_library_ = false;
};

// The stiffness codes of a built-in type from its CPU dispatch row: the element maximum of
// each stiffness word the row writes. -1 for a type without a built CPU model.
std::int32_t stiffness_codes_from_dispatch(std::int32_t type);

// The check of a group when an element module first runs its stress update on a device: a
// damage-templated device model has one kernel per damage type 0 to 20, so any other damage
// type of material `material_id` (user id) would leave the group without its damage. Such a
// group stops the run, naming the material. (A group whose damage reads fields never gets
// here: the module keeps it on the host update.)
void gpu_material_group_check(std::int32_t type, const double* param_block,
                              std::int32_t material_id);

// The curve-table entry (from 1) of the first curve slot of a type-`type` block `param_block`
// that a CUDA unit cannot look up in the module's copy of the table (`curve_records`, 10
// integers per entry, `curve_entries` entries): an analytic function, whose values only the
// host's evaluator computes, or an index beyond the table. 0 when every curve the block names
// is a table of pairs. The slots are the type's curve references and the thermal property's
// curves; on host devices every entry can be read.
std::int32_t gpu_material_unreadable_curve(std::int32_t type, const double* param_block,
                                           const std::int32_t* curve_records,
                                           std::int32_t curve_entries);

// Whether curve-table entry c (from 1) is one a lookup over the device copy of the table
// cannot give: a function, or a number past the table (or no table). 0 and below name no
// curve and are readable.
bool gpu_curve_entry_unreadable(std::int32_t c, const std::int32_t* curve_records,
                                std::int32_t curve_entries);

// The launchers of the built models, on the current device.
void mat_elastic_launcher(MatArray a, MatParam p, GpuStream stream);
void mat_jc_launcher(MatArray a, MatParam p, GpuStream stream);
void mat_jc_field_launcher(MatArray a, MatParam p, GpuStream stream);
void mat_hss_launcher(MatArray a, MatParam p, GpuStream stream);
void mat_metal_launcher(MatArray a, MatParam p, GpuStream stream);
void mat_za_launcher(MatArray a, MatParam p, GpuStream stream);
void mat_steinberg_guinan_launcher(MatArray a, MatParam p, GpuStream stream);
void mat_creep_launcher(MatArray a, MatParam p, GpuStream stream);
void mat_visco_plastic_launcher(MatArray a, MatParam p, GpuStream stream);
void mat_forming_r_launcher(MatArray a, MatParam p, GpuStream stream);
void mat_trip_launcher(MatArray a, MatParam p, GpuStream stream);
void mat_hot_forming_legacy_launcher(MatArray a, MatParam p, GpuStream stream);
void mat_hot_forming_launcher(MatArray a, MatParam p, GpuStream stream);
void mat_lee_tarver_launcher(MatArray a, MatParam p, GpuStream stream);
void launch_mat_explosive_init(MatArray a, MatParam p, GpuStream stream);
void launch_mat_explosive_jwl(MatArray a, MatParam p, GpuStream stream);
void launch_mat_explosive_hvrb(MatArray a, MatParam p, GpuStream stream);
// Orthotropic (9, 26), foam (22, 45), rubber (28, 40, 62, 63), tissue, cable and fabric models.
void mat_orthotropic_launcher(MatArray a, MatParam p, GpuStream stream);
void mat_ml_orthotropic_launcher(MatArray a, MatParam p, GpuStream stream);
void mat_foam_launcher(MatArray a, MatParam p, GpuStream stream);
void mat_mooney_rivlin_launcher(MatArray a, MatParam p, GpuStream stream);
void mat_tissue_launcher(MatArray a, MatParam p, GpuStream stream);
void mat_cable_launcher(MatArray a, MatParam p, GpuStream stream);
void mat_bb_legacy_launcher(MatArray a, MatParam p, GpuStream stream);
void mat_fabric_launcher(MatArray a, MatParam p, GpuStream stream);
void mat_viscous_foam_launcher(MatArray a, MatParam p, GpuStream stream);
void mat_yeoh_launcher(MatArray a, MatParam p, GpuStream stream);
void mat_bb_launcher(MatArray a, MatParam p, GpuStream stream);
void mat_fabric_isotropic_launcher(MatArray a, MatParam p, GpuStream stream);
// Ceramics, soils, rock, fluids and glass.
void mat_granular_launcher(MatArray a, MatParam p, GpuStream stream);
void mat_fluid_launcher(MatArray a, MatParam p, GpuStream stream);
void mat_jh_ceramic_launcher(MatArray a, MatParam p, GpuStream stream);
void mat_ceramic_launcher(MatArray a, MatParam p, GpuStream stream);
void mat_glass_launcher(MatArray a, MatParam p, GpuStream stream);
void mat_granular_cap_launcher(MatArray a, MatParam p, GpuStream stream);
void mat_hoek_brown_launcher(MatArray a, MatParam p, GpuStream stream);
void mat_hybrix_launcher(MatArray a, MatParam p, GpuStream stream);
void mat_mm_ceramic_launcher(MatArray a, MatParam p, GpuStream stream);
void mat_mm_vel_ceramic_launcher(MatArray a, MatParam p, GpuStream stream);
void mat_ceramic_icoce_launcher(MatArray a, MatParam p, GpuStream stream);
// Concrete models.
void mat_hjc_concrete_launcher(MatArray a, MatParam p, GpuStream stream);
void mat_concrete_legacy_launcher(MatArray a, MatParam p, GpuStream stream);
void mat_concrete_2018_launcher(MatArray a, MatParam p, GpuStream stream);
void mat_mhjc_concrete_launcher(MatArray a, MatParam p, GpuStream stream);
void mat_concrete_launcher(MatArray a, MatParam p, GpuStream stream);
void mat_mm_concrete_launcher(MatArray a, MatParam p, GpuStream stream);
void mat_concrete_internal_launcher(MatArray a, MatParam p, GpuStream stream);

} // namespace tervane::gpu
