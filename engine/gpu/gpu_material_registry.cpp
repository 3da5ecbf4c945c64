/*
 * Maps material type numbers to the device code that updates stresses, and runs that code for one
 * group between shared steps. The constructor joins a fixed table with two switches, one for host
 * launchers and one for CUDA functions, then asks the user library about types 10 to 17. A caller
 * tests a type with isSupported, reads its properties and passes their stiffness codes back in the
 * MatParam given to run. From there runBuiltin or runUser puts temperatures into the history,
 * calls the model and derives the outputs. Failures found on the way print a message and call
 * program_exit_.
 */
#include "gpu/gpu_material_registry.hpp"

#include "core/run_state.hpp"
#include "gpu/gpu_material_steps.hpp"
#include "gpu/host_launch.hpp"
#include "materials/damage.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_registry.hpp"
#include "model/curves.hpp"

#ifdef TERVANE_HAVE_CUDA
#include "gpu/cuda/mat_units.hpp"
#endif

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

namespace tervane::gpu {

namespace {

// Rows are found by type number, not by position, so they need not be in numeric order: 57 stands
// between 50 and 51, and 59 between 68 and 69.
struct BuiltinRow {
    std::int32_t type;
    const char* unit;
    // Two-bit fields packed as in stiffness_codes_from_dispatch, so 138 is 128 + 8 + 2. The
    // constructor keeps this value as table_codes, while properties() reports the codes derived
    // from the CPU dispatch row.
    std::int32_t codes;
};

// The device units in registration order, with the stiffness codes each declares.
constexpr BuiltinRow kBuiltinRows[47] = {
    {1, "kernel_mat_elastic", 130},
    {2, "kernel_mat_jc", 0},
    {3, "kernel_mat_metal", 0},
    {7, "kernel_mat_soil", 0},
    {8, "kernel_mat_fluid", 32},
    {9, "kernel_mat_orthotropic", 2},
    {20, "kernel_mat_jh_ceramic", 32},
    {21, "kernel_mat_hjc_concrete", 32},
    {22, "kernel_mat_foam", 0},
    {24, "kernel_mat_creep", 160},
    {26, "kernel_mat_ml_orthotropic", 0},
    {27, "kernel_mat_granular_cap", 0},
    {28, "kernel_mat_mooney_rivlin", 1},
    {29, "kernel_mat_jc_field", 0},
    {30, "kernel_mat_tissue_dispersed", 160},
    {31, "kernel_mat_ceramic", 32},
    {32, "kernel_mat_visco_plastic", 138},
    {33, "kernel_mat_forming_r", 0},
    {34, "kernel_mat_concrete_legacy", 34},
    {35, "kernel_mat_cable", 160},
    {40, "kernel_mat_bergstrom_boyce", 1},
    {41, "kernel_mat_za", 0},
    {42, "kernel_mat_hoek_brown", 0},
    {43, "kernel_mat_hybrix", 0},
    {44, "kernel_mat_fabric", 0},
    {45, "kernel_mat_viscous_foam", 1},
    {46, "kernel_mat_lee_tarver", 32},
    {47, "kernel_mat_glass", 1},
    {48, "kernel_mat_trip", 160},
    {50, "kernel_mat_hss", 10},
    {57, "kernel_mat_steinberg_guinan", 128},
    {51, "kernel_mat_concrete", 34},
    {53, "kernel_mat_mm_ceramic", 34},
    {54, "kernel_mat_hot_forming_legacy", 0},
    {55, "kernel_mat_mm_vel_ceramic", 34},
    {56, "kernel_mat_hot_forming", 0},
    {60, "kernel_mat_concrete_2021", 34},
    {61, "kernel_mat_mm_concrete", 32},
    {62, "kernel_mat_yeoh", 1},
    {63, "kernel_mat_bergstrom_boyce_classic", 1},
    {67, "kernel_mat_fabric_isotropic", 1},
    {68, "kernel_mat_explosive_initiation", 32},
    {59, "kernel_mat_mhjc_concrete", 32},
    {69, "kernel_mat_concrete_internal", 32},
    {71, "kernel_mat_explosive_jwl", 32},
    {72, "kernel_mat_explosive_hvrb", 32},
    {73, "kernel_mat_ceramic_icoce", 32},
};

// The launcher of each model whose device body is built.
MaterialLauncher launcher_of(std::int32_t type) {
    // Go by the number, since names differ between this switch and device_unit_of: type 51 is
    // mat_concrete_2018_launcher here and cl::mat_concrete there, while mat_concrete_launcher
    // belongs to type 60. A case here serves host devices only; the CUDA backend needs its own
    // case there, and neither is reached without a row in kBuiltinRows.
    switch (type) {
    case 1:
        return mat_elastic_launcher;
    case 2:
        return mat_jc_launcher;
    case 3:
        return mat_metal_launcher;
    case 29:
        return mat_jc_field_launcher;
    case 41:
        return mat_za_launcher;
    case 50:
        return mat_hss_launcher;
    case 57:
        return mat_steinberg_guinan_launcher;
    case 24:
        return mat_creep_launcher;
    case 32:
        return mat_visco_plastic_launcher;
    case 33:
        return mat_forming_r_launcher;
    case 48:
        return mat_trip_launcher;
    case 54:
        return mat_hot_forming_legacy_launcher;
    case 56:
        return mat_hot_forming_launcher;
    case 46:
        return mat_lee_tarver_launcher;
    case 68:
        return launch_mat_explosive_init;
    case 71:
        return launch_mat_explosive_jwl;
    case 72:
        return launch_mat_explosive_hvrb;
    // Orthotropic, foam, rubber, tissue, cable and fabric models.
    case 9:
        return mat_orthotropic_launcher;
    case 22:
        return mat_foam_launcher;
    case 26:
        return mat_ml_orthotropic_launcher;
    case 28:
        return mat_mooney_rivlin_launcher;
    case 30:
        return mat_tissue_launcher;
    case 35:
        return mat_cable_launcher;
    case 40:
        return mat_bb_legacy_launcher;
    case 44:
        return mat_fabric_launcher;
    case 45:
        return mat_viscous_foam_launcher;
    case 62:
        return mat_yeoh_launcher;
    case 63:
        return mat_bb_launcher;
    case 67:
        return mat_fabric_isotropic_launcher;
    // Ceramics, soils, rock, fluids and glass.
    case 7:
        return mat_granular_launcher;
    case 8:
        return mat_fluid_launcher;
    case 20:
        return mat_jh_ceramic_launcher;
    case 31:
        return mat_ceramic_launcher;
    case 47:
        return mat_glass_launcher;
    case 27:
        return mat_granular_cap_launcher;
    case 42:
        return mat_hoek_brown_launcher;
    case 43:
        return mat_hybrix_launcher;
    case 53:
        return mat_mm_ceramic_launcher;
    case 55:
        return mat_mm_vel_ceramic_launcher;
    case 73:
        return mat_ceramic_icoce_launcher;
    // Concrete models.
    case 21:
        return mat_hjc_concrete_launcher;
    case 34:
        return mat_concrete_legacy_launcher;
    case 51:
        return mat_concrete_2018_launcher;
    case 59:
        return mat_mhjc_concrete_launcher;
    case 60:
        return mat_concrete_launcher;
    case 61:
        return mat_mm_concrete_launcher;
    case 69:
        return mat_concrete_internal_launcher;
    default:
        // An empty std::function tests false, which is what isSupported and run check before a
        // launch; calling it would throw.
        return {};
    }
}

// The CUDA unit of each model whose unit is built.
DeviceUnitLaunch device_unit_of([[maybe_unused]] std::int32_t type) {
#ifdef TERVANE_HAVE_CUDA
    namespace cl = cuda_launch;
    switch (type) {
    case 1:
        return cl::mat_elastic;
    case 7:
        return cl::mat_soil;
    case 8:
        return cl::mat_fluid;
    case 20:
        return cl::mat_jh_ceramic;
    case 21:
        return cl::mat_hjc_concrete;
    case 34:
        return cl::mat_concrete_legacy;
    case 51:
        return cl::mat_concrete;
    case 56:
        return cl::mat_hot_forming;
    case 59:
        return cl::mat_mhjc_concrete;
    case 60:
        return cl::mat_concrete_2021;
    case 61:
        return cl::mat_mm_concrete;
    case 69:
        return cl::mat_concrete_internal;
    case 73:
        return cl::mat_ceramic_icoce;
    case 29:
        return cl::mat_jc_field;
    case 41:
        return cl::mat_za;
    case 57:
        return cl::mat_steinberg_guinan;
    case 53:
        return cl::mat_mm_ceramic;
    case 55:
        return cl::mat_mm_vel_ceramic;
    case 54:
        return cl::mat_hot_forming_legacy;
    // Metals, forming, creep, ceramics, rock and glass.
    case 2:
        return cl::mat_jc;
    case 3:
        return cl::mat_metal;
    case 50:
        return cl::mat_hss;
    case 24:
        return cl::mat_creep;
    case 48:
        return cl::mat_trip;
    case 32:
        return cl::mat_visco_plastic;
    case 33:
        return cl::mat_forming_r;
    case 47:
        return cl::mat_glass;
    case 31:
        return cl::mat_ceramic;
    case 42:
        return cl::mat_hoek_brown;
    case 43:
        return cl::mat_hybrix;
    case 27:
        return cl::mat_granular_cap;
    // The soft solids and the explosives.
    case 35:
        return cl::mat_cable;
    case 67:
        return cl::mat_fabric_isotropic;
    case 44:
        return cl::mat_fabric;
    case 62:
        return cl::mat_yeoh;
    case 28:
        return cl::mat_mooney_rivlin;
    case 45:
        return cl::mat_viscous_foam;
    case 22:
        return cl::mat_foam;
    case 9:
        return cl::mat_orthotropic;
    case 26:
        return cl::mat_ml_orthotropic;
    case 30:
        return cl::mat_tissue_dispersed;
    case 63:
        return cl::mat_bergstrom_boyce_classic;
    case 40:
        return cl::mat_bergstrom_boyce;
    case 71:
        return cl::mat_explosive_jwl;
    case 68:
        return cl::mat_explosive_initiation;
    case 72:
        return cl::mat_explosive_hvrb;
    case 46:
        return cl::mat_lee_tarver;
    default:
        return nullptr;
    }
#else
    // Built without CUDA, each table entry gets a null device_fn, so isSupported answers 0 for the
    // table's types whenever cuda_launches() is true.
    return nullptr;
#endif
}

// User types are numbered from 10, so type 12 with suffix "_gpu" gives "mat_user_3_gpu". dlsym
// receives this string as it stands, so it must equal the symbol the library exports.
std::string user_name(std::int32_t type, const char* suffix) {
    return "mat_user_" + std::to_string(type - 9) + suffix;
}

// Does not return, and its callers depend on that: they go on to use records that only the missing
// library function could have filled.
[[noreturn]] void user_stop(const char* what, std::int32_t type) {
    std::fprintf(stderr, " Error, couldn't find user %s for *MAT_USER_%d\n", what, type - 9);
    std::fflush(stderr);
    program_exit_(1);
}

} // namespace

// Packs four two-bit fields into one integer, where 0 means the word is not written, 1 keeps the
// smallest value and 2 the largest. A type writing G and K gives 128 + 32 = 160; one writing G and
// D without d_one gives 128 + 2 = 130. The result -1 marks a type with no CPU update, as distinct
// from 0 for a row that writes none of these words.
std::int32_t stiffness_codes_from_dispatch(std::int32_t type) {
    const MaterialDescriptor* d = material_descriptor(type);
    if (d == nullptr || d->update == nullptr) return -1;
    const unsigned words = d->dispatch.words;
    std::int32_t codes = 0;
    // The CPU loop's accumulators keep the largest value over the element's points; the
    // fourth, where it starts at 1, the smallest.
    if (words & kWordG) codes |= 2 << 6;
    if (words & kWordK) codes |= 2 << 4;
    if (words & kWordQ) codes |= 2 << 2;
    if (words & kWordD) codes |= d->dispatch.d_one ? 1 : 2;
    return codes;
}

void gpu_material_group_check(std::int32_t type, const double* P, std::int32_t material_id) {
    // The units with one kernel per damage type.
    constexpr std::int32_t kTemplated[] = {1, 2, 3, 22, 24, 31, 32, 33, 41, 48, 50, 54, 56, 57};
    bool templated = false;
    for (const std::int32_t t : kTemplated)
        templated = templated || t == type;
    if (!templated) return;
    // Slot 80 of the block, counted from 1, holds the damage type as a double. It is rounded, not
    // truncated, so 20.4 passes as 20 while 20.5 becomes 21 and stops the run. Types outside the
    // list above return before P is read.
    const double word = P[79];
    const long damage = std::lround(word);
    if (damage < 0 || damage > 20) {
        std::fprintf(stderr,
                     " Error, material %d: damage type %ld has no GPU form (0 to 20 are known)\n",
                     material_id, damage);
        std::fflush(stderr);
        program_exit_(1);
    }
    // The CPU loop loads a point's field values before its update; a device group has none to
    // load yet, and its damage would silently use the plain parameter values.
    if (damage_uses_fields(P)) {
        std::fprintf(stderr,
                     " Error, material %d: damage parameters given as fields cannot run on a GPU "
                     "yet\n",
                     material_id);
        std::fflush(stderr);
        program_exit_(1);
    }
}

bool gpu_curve_entry_unreadable(std::int32_t c, const std::int32_t* curve_records,
                                std::int32_t curve_entries) {
    if (c <= 0) return false;
    // The entry number must be tested before the record is read, as the index below would
    // otherwise run past the table.
    if (c > curve_entries || curve_records == nullptr) return true;
    // Entries count from 1 and take 10 integers, with the kind in the fourth: entry 3 is read at
    // 10 * 2 + 3 = 23. The product is formed in 64 bits so that a large entry number cannot
    // overflow.
    return curve_records[10 * static_cast<std::int64_t>(c - 1) + 3] != kCurvePairs;
}

// Returns the number of the curve, not of the slot that names it, and stops at the first one
// found: the type's own references come first, then the thermal slots. An unknown type or a null
// block gives 0, the same answer as a block whose curves can all be read.
std::int32_t gpu_material_unreadable_curve(std::int32_t type, const double* P,
                                           const std::int32_t* curve_records,
                                           std::int32_t curve_entries) {
    const MaterialDescriptor* d = material_descriptor(type);
    if (d == nullptr || P == nullptr) return 0;
    // The units take a curve word to the nearest integer; 0 names no curve.
    const auto unreadable = [&](std::int32_t slot) -> std::int32_t {
        // Slots count from 1 in a block of 200 values, so slot 77 is P[76]. A reference target
        // outside that range is passed over.
        if (slot < 1 || slot > 200) return 0;
        const double word = P[slot - 1];
        // Written as a negated comparison so that NaN is caught too, since it compares false. The
        // limit also keeps the rounded value inside 32 bits for the cast below.
        if (!(std::fabs(word) < 2147483647.0)) return 0;
        const auto c = static_cast<std::int32_t>(std::lround(word));
        return gpu_curve_entry_unreadable(c, curve_records, curve_entries) ? c : 0;
    };
    for (const CurveReference& r : d->references)
        if (const std::int32_t c = unreadable(r.target); c != 0) return c;
    // The thermal property's curves (slots 77 to 79), or the two of a pair (60 to 67).
    if (d->parameters.thermal_slot)
        for (std::int32_t s = 77; s <= 79; ++s)
            if (const std::int32_t c = unreadable(s); c != 0) return c;
    if (d->parameters.thermal_pair)
        for (std::int32_t s = 60; s <= 67; ++s)
            if (const std::int32_t c = unreadable(s); c != 0) return c;
    return 0;
}

// ---- user library --------------------------------------------------------------------------

MaterialModelUser::MaterialModelUser(const std::string& path) {
    std::error_code ec;
    // A name with a slash makes dlopen open that very file, where a bare name would be searched
    // for in the loader's directories. If the absolute path cannot be formed, ec is set and the
    // path is used as given.
    const std::string full = std::filesystem::absolute(path, ec).string();
    // RTLD_NOW resolves the library's undefined functions here, so a missing one shows up at load
    // and not in the middle of a run. RTLD_LOCAL keeps its symbols from being used to resolve
    // those of libraries loaded later.
    module_ = dlopen((ec ? path : full).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module_ == nullptr) {
        // dlerror clears its message when read, so it is called once and the pointer kept; it may
        // be null.
        const char* why = dlerror();
        std::cout << " Error loading " << path << '\n'
                  << " Error: " << (why ? why : "") << '\n'
                  << std::flush;
        loaded_ = false;
        program_exit_(1);
    }
    loaded_ = true;
    last_gpu_fn_ = last_config_fn_ = nullptr;
}

void* MaterialModelUser::find(Cache& cache, const std::string& name) {
    for (const auto& [known, address] : cache)
        if (known == name) return address;
    ++lookups_;
    void* address = dlsym(module_, name.c_str());
    // A null address is stored as well, so a function the library lacks costs one dlsym call and
    // then answers null from the cache.
    cache.emplace_back(name, address);
    return address;
}

void* MaterialModelUser::findConfigFunction(const std::string& name) {
    return find(config_cache_, name);
}

void* MaterialModelUser::findGpuFunction(const std::string& name) {
    return find(gpu_cache_, name);
}

// Returns false, with config and prop left untouched, when the library has no such function.
// Callers must therefore fill in the defaults first.
bool MaterialModelUser::callConfig(const std::string& name, UserMatConfig* config,
                                   UserMatProp* prop) {
    last_config_fn_ = findConfigFunction(name);
    if (last_config_fn_ == nullptr) return false;
    using Fn = void (*)(UserMatConfig*, UserMatProp*);
    // The cast carries no type check: the library function must have exactly this signature and a
    // matching layout of both records.
    reinterpret_cast<Fn>(last_config_fn_)(config, prop);
    return true;
}

bool MaterialModelUser::callGpu(const std::string& name, UserMatHost host,
                                const UserMatDevice& device, GpuStream stream) {
    last_gpu_fn_ = findGpuFunction(name);
    if (last_gpu_fn_ == nullptr) return false;
    using Fn = void (*)(UserMatHost, UserMatDevice, void*);
    // The library function takes the record by value, so it may change its own copy without
    // touching the caller's. The pointers inside still lead to the same arrays.
    const UserMatDevice copy = device;
    reinterpret_cast<Fn>(last_gpu_fn_)(host, copy, stream);
    return true;
}

// Zeroes the record, then sets to -1 the words whose unset value is not 0. Byte 0 stays 0, which
// the constructor reads as a model that is not there.
void user_mat_config_defaults(UserMatConfig& config) {
    std::memset(config.bytes, 0, sizeof config.bytes);
    // The record is a plain byte buffer, so each integer is copied in with memcpy, which needs
    // neither alignment nor an integer object at that offset.
    const auto put = [&](std::size_t offset, std::int32_t v) {
        std::memcpy(config.bytes + offset, &v, sizeof v);
    };
    put(20, -1);
    // Fills 51 consecutive integers from byte 28 to byte 231, ending just where the next block
    // begins.
    for (std::size_t k = 0; k < 51; ++k)
        put(28 + 4 * k, -1);
    // Sets only the first integer of each of 50 records of 44 bytes; the last one starts at 232 +
    // 44 * 49 = 2388. The rest of each record stays 0.
    for (std::size_t r = 0; r < 50; ++r)
        put(232 + 44 * r, -1);
}

// Word 0 holds the stiffness codes, where 0 asks for none. The eight words after it start at -1,
// since 0 is itself a valid history index.
void user_mat_prop_defaults(UserMatProp& prop) {
    prop.words[0] = 0;
    for (int k = 1; k < 9; ++k)
        prop.words[k] = -1;
}

// Gathers the arrays and step values a user model sees into one record. Pointers are passed on,
// not the data behind them, and the parameter block is left out because it travels separately in
// UserMatHost.
UserMatDevice user_mat_device(const MatArray& a, const MatParam& p) {
    UserMatDevice d{};
    d.point_failed = a.point_failed;
    d.element_status = a.element_status;
    d.curve_records = a.curve_records;
    d.curve_pairs = a.curve_pairs;
    d.strain = a.strain;
    d.strain_increment = a.strain_increment;
    d.stress = a.stress;
    d.fmat = a.fmat;
    d.umat = a.umat;
    d.point_data_17 = a.point_data_17;
    d.point_data_16 = a.point_data_16;
    d.history = a.history;
    d.eos_pressure = a.eos_pressure;
    d.unused = nullptr;
    d.shear_stiffness = a.shear_stiffness;
    d.bulk_stiffness = a.bulk_stiffness;
    d.stiffness_2 = a.stiffness_2;
    d.stiffness_3 = a.stiffness_3;
    d.eos_id = p.eos_id;
    d.history_count = p.history_count;
    // Keeps the low 32 bits only, as the user record has a 32-bit field here.
    d.points_per_element = static_cast<std::int32_t>(p.points_per_element & 0xffffffffu);
    d.point_count = p.point_count;
    d.soa_stride = p.soa_stride;
    d.dt_prev = p.dt_prev;
    d.dt = p.dt;
    d.time = p.time;
    return d;
}

// ---- registry ------------------------------------------------------------------------------

GpuMaterialRegistry::GpuMaterialRegistry(const char* userMaterialLibrary) {
    has_library_ = userMaterialLibrary != nullptr && userMaterialLibrary[0] != '\0';
    if (has_library_) library_ = std::make_unique<MaterialModelUser>(userMaterialLibrary);
    builtin_.reserve(std::size(kBuiltinRows));
    for (const BuiltinRow& row : kBuiltinRows) {
        const std::int32_t type = row.type;
        builtin_.push_back({type, row.unit, row.codes,
                            [type] {
                                MatProperties m;
                                // A type without a CPU model yields -1, which as a bit pattern
                                // would set every field; the clamp turns it into 0, no codes.
                                m.stiffness_codes =
                                    std::max(0, stiffness_codes_from_dispatch(type));
                                return m;
                            },
                            launcher_of(type), device_unit_of(type)});
    }
    if (has_library_) {
        // The lambdas below hold this raw pointer. It stays valid because library_ owns the object
        // for the registry's lifetime and the registry cannot be copied.
        MaterialModelUser* lib = library_.get();
        for (std::int32_t n = 1; n <= 8; ++n) {
            UserMatConfig config;
            UserMatProp prop;
            user_mat_config_defaults(config);
            user_mat_prop_defaults(prop);
            const std::string name = user_name(9 + n, "_config");
            // The result can be ignored: if the function is missing, the defaults remain and byte
            // 0 is still 0, so the next line skips the model. With n = 3 the name is
            // "mat_user_3_config" and the type 12.
            lib->callConfig(name, &config, &prop);
            if (config.bytes[0] == 0) continue;
            user_.push_back({9 + n,
                             [lib](const std::string& s, UserMatConfig* c, UserMatProp* q) {
                                 return lib->callConfig(s, c, q);
                             },
                             [lib](const std::string& s, UserMatHost h, const UserMatDevice& d,
                                   GpuStream st) { return lib->callGpu(s, h, d, st); }});
        }
    }
    // One block of 200 doubles, allocated once and refilled by each runUser call. Two runs at the
    // same time would overwrite each other's parameters.
    user_params_ = std::make_unique<double[]>(200);
}

GpuMaterialRegistry::~GpuMaterialRegistry() = default;

const GpuMaterialEntry* GpuMaterialRegistry::builtinEntry(std::int32_t type) const {
    for (const GpuMaterialEntry& e : builtin_)
        if (e.type == type) return &e;
    return nullptr;
}

const GpuUserMaterialEntry* GpuMaterialRegistry::userEntry(std::int32_t type) const {
    if (!has_library_) return nullptr;
    for (const GpuUserMaterialEntry& e : user_)
        if (e.type == type) return &e;
    return nullptr;
}

std::int32_t GpuMaterialRegistry::isSupported(std::int32_t type) const {
    // Type 4 has no table row, so it is answered before the lookup; run accepts it and does
    // nothing.
    if (type == 4) return 1;
    // The built launchers run the point bodies on host devices, the CUDA units on a CUDA
    // device; a type without either stays on the CPU.
    if (const GpuMaterialEntry* e = builtinEntry(type))
        return (cuda_launches() ? e->device_fn != nullptr : static_cast<bool>(e->launcher_fn)) ? 1
                                                                                               : 0;
    return userEntry(type) != nullptr ? 1 : 0;
}

// An unknown type gets default properties, not an error. For a user type the library's config
// function is called again each time, though its address is looked up only once.
MatProperties GpuMaterialRegistry::properties(std::int32_t type) const {
    if (const GpuMaterialEntry* e = builtinEntry(type)) return e->properties_fn();
    if (const GpuUserMaterialEntry* e = userEntry(type)) {
        UserMatConfig config;
        UserMatProp prop;
        user_mat_config_defaults(config);
        user_mat_prop_defaults(prop);
        if (!e->config_fn(user_name(type, "_config"), &config, &prop))
            user_stop("properties", type);
        MatProperties m;
        m.stiffness_codes = prop.words[0];
        // Word 0 went to the stiffness codes, so prop[k] takes word k + 1, and the ninth word is
        // not carried over. runUser asks the library again and hands on all the words after the
        // first.
        for (int k = 0; k < 7; ++k)
            m.prop[k] = prop.words[k + 1];
        return m;
    }
    return MatProperties{};
}

void GpuMaterialRegistry::run(std::int32_t type, const MatArray* arrays, const MatParam* param,
                              GpuStream stream) {
    // The same test as in isSupported, so a type it accepted finds its function here. arrays and
    // param are dereferenced for built-in and user types and must not be null; for type 4 they are
    // not read.
    if (const GpuMaterialEntry* e = builtinEntry(type);
        e != nullptr &&
        (cuda_launches() ? e->device_fn != nullptr : static_cast<bool>(e->launcher_fn))) {
        runBuiltin(*e, *arrays, *param, stream);
        return;
    }
    if (const GpuUserMaterialEntry* e = userEntry(type)) {
        runUser(*e, *arrays, *param, stream);
        return;
    }
    // Rigid material has nothing to update.
    if (type == 4) return;
    std::fprintf(stderr, " Internal error: no GPU material model for material type %d\n", type);
    std::fflush(stderr);
    program_exit_(1);
}

namespace {

// Guards both directions, so temperatures are either copied into the history and back out in the
// same run or not at all.
bool temperature_exchange(const MatParam& p) {
    return p.thermal_step != 0 && p.thermal_enabled;
}

void temperature_in(const MatArray& a, const MatParam& p, GpuStream stream) {
    if (temperature_exchange(p))
        launch_mat_modify_hist(a.point_temperature, a.history, p.history_count, p.hist_temperature,
                               p.point_count, stream);
}

void temperature_out(const MatArray& a, const MatParam& p, GpuStream stream) {
    if (temperature_exchange(p))
        launch_mat_extract_temperature(a.point_temperature, a.history, p.history_count,
                                       p.hist_temperature, p.point_count, stream);
}

void plastic_strain_out(const MatArray& a, const MatParam& p, GpuStream stream) {
    // This launch is used here with the plastic strain index, so what it copies out is set by the
    // arguments and not by its name. Unlike the temperature copy it has no condition.
    launch_mat_extract_damage(a.plastic_strain_out, a.history, p.history_count,
                              p.hist_plastic_strain, p.point_count, stream);
}

} // namespace

void GpuMaterialRegistry::runBuiltin(const GpuMaterialEntry& entry, const MatArray& a,
                                     const MatParam& p, GpuStream stream) {
    // The temperature has to be in the history before the model runs, as the model works on that
    // array; the steps after the model take their values from what it leaves there.
    temperature_in(a, p, stream);
    if (cuda_launches())
        entry.device_fn(a, p, stream);
    else
        entry.launcher_fn(a, p, stream);
    temperature_out(a, p, stream);
    mat_output_poststep(entry.type, a, p, stream);
    plastic_strain_out(a, p, stream);
    // The codes come from the caller's MatParam, not from the entry, so the caller must have
    // stored the result of properties() for this type in it.
    mat_stiffness_poststep(p.properties.stiffness_codes, a, p, stream);
    // The equation of state follows the model and its element words, in the CPU loop's order
    // and arithmetic, for the types whose CPU loop has one.
    if (const MaterialDescriptor* d = material_descriptor(entry.type);
        d != nullptr && d->dispatch.eos)
        mat_eos_poststep(a, p, d->dispatch.q_from_word3, stream);
}

void GpuMaterialRegistry::runUser(const GpuUserMaterialEntry& entry, const MatArray& a,
                                  const MatParam& p, GpuStream stream) {
    // The library is given this copy, so anything it writes there leaves the group's own block
    // alone and is gone at the next run. The source must be readable by the host and hold 200
    // doubles.
    std::memcpy(user_params_.get(), a.param_block, 200 * sizeof(double));
    temperature_in(a, p, stream);
    const UserMatHost host{user_params_.get()};
    if (!entry.gpu_fn(user_name(entry.type, "_gpu"), host, user_mat_device(a, p), stream))
        user_stop("material", entry.type);
    // Damage type 0 means no damage, and the library is then not asked for its properties. The
    // word is read from the group's block, not from the copy the library was handed.
    if (std::lround(a.param_block[79]) != 0) {
        // The damage step reads the history indices the model declares with its properties.
        UserMatConfig config;
        UserMatProp prop;
        user_mat_config_defaults(config);
        user_mat_prop_defaults(prop);
        if (!entry.config_fn(user_name(entry.type, "_config"), &config, &prop))
            user_stop("properties", entry.type);
        // Skips the stiffness codes in word 0 and passes the eight words after it.
        launch_user_damage(prop.words + 1, a, p, stream);
    }
    // Follows the damage step, so the outputs reflect the history after damage. No equation of
    // state step is launched on this path, unlike in runBuiltin.
    plastic_strain_out(a, p, stream);
    temperature_out(a, p, stream);
    mat_output_poststep(entry.type, a, p, stream);
    mat_stiffness_poststep(p.properties.stiffness_codes, a, p, stream);
}

} // namespace tervane::gpu
