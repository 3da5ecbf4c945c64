/*
 * Loads user-written material models from a shared library, or from the running program itself,
 * and calls them point by point. An open creates the host, the check marks which models have their
 * full set of functions, and configuration asks each of those for its declaration, tests it and
 * enters it in the solver's tables. After that, initialisation and update copy a point's state
 * into one shared set of buffers, call the model and copy back what it may change. Configuration
 * has to come before the first point call, because it sizes the history buffer, and two point
 * calls must not overlap.
 */
#include "materials/user_material_host.hpp"

#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "elements/erosion.hpp"
#include "materials/damage.hpp"
#include "materials/material_init.hpp"
#include "materials/material_update_loop.hpp"
#include "materials/user_damage_body.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/ip_state.hpp"
#include "model/material_type_table.hpp"
#include "model/solid_families.hpp"
#include "model/user_exports.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kParmWords = 200;
// Output indices count from 0, so a material has at most 50 output variables. With 60 history
// variables the highest index accepted is 49, with 12 it is 11.
constexpr std::int32_t kOutputIndexMax = 49;
// Serves both as the bound for reading a name the library wrote and as the width of the stored,
// blank-padded label.
constexpr std::int32_t kNameField = 40;
// Largest history count a user material may declare: the point records are sized from it, and
// a count from an uninitialised field would otherwise ask for gigabytes per point.
constexpr std::int32_t kMaterialHistoryReserve = 1000;

// Resolved addresses by exact name, each name looked up in the library once per run.
class FunctionCache {
  public:
    // A linear search, as the few names of a run need no more. A failed lookup is stored as well,
    // so a name that was null once stays null for this cache; the callers stop the run on null.
    void* find(void* handle, const std::string& name) {
        for (const auto& [n, address] : entries_)
            if (n == name) return address;
        void* address = dlsym(handle, name.c_str());
        entries_.emplace_back(name, address);
        return address;
    }

  private:
    std::vector<std::pair<std::string, void*>> entries_;
};

// The per-material arrays have one entry more than there are materials, so that material n sits at
// [n] and entry 0 is unused.
struct UserMaterialLibrary {
    void* handle = nullptr;
    std::int32_t loaded = 0;
    FunctionCache config, init, update;
    std::array<UserMatUpdateFn, kUserMaterialsHosted + 1> update_fn{}; // n at [n], once found
    std::array<UserMatProp, kUserMaterialsHosted + 1> prop{}; // n at [n]
    // One number for two cases: zero or positive is the failure type itself, negative is minus the
    // 1-based parameter slot that holds it.
    std::array<std::int32_t, kUserMaterialsHosted + 1> failure_source{};
    // Parameter slots counted from 1, in the order the material declared them; 0 marks an unused
    // place.
    std::array<std::array<std::int32_t, 50>, kUserMaterialsHosted + 1> curve_slots{};
    std::int32_t largest_history = 0;
};

// The one set of transfer buffers; sized once per configuration.
struct TransferBuffers {
    // The lengths must match the copies in the init and update calls: 6 for tensors in vector
    // form, 9 for the full matrix, 4 stiffness words, 3 faces with 3 normal components each.
    double strain[6], deps[6], stress[6], umat[6], fmat[9], parm[kParmWords], stiffness[4],
        coord[3];
    std::vector<double> history;
    std::int32_t faces[3];
    double face_area[3], face_normal[9];
    std::int32_t failed = 0, mesh_changed = 0;
};
// Shared by every material and point, so a call has to copy its results out before the next one
// starts.
TransferBuffers buffers;

// Created by the first open and kept to the end of the process, as the library is.
std::unique_ptr<UserMaterialLibrary> host;

std::string config_name(std::int32_t n) { return "mat_user_" + std::to_string(n) + "_config"; }

// Standard output is flushed first so that earlier messages appear before this one when both
// streams go to the same place. The attribute lets callers use a pointer right after their null
// test, which holds only as long as program_exit_ does not return.
[[noreturn]] void stop_on_stderr(const std::string& line) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    program_exit_(1);
}

// Tells two states apart: no open was ever called, or an open ran but gave no handle, which
// user_material_library_open_self can leave behind.
UserMaterialLibrary& loaded_host() {
    if (!host) stop_on_stderr(" Error, user material file not specified!");
    if (host->loaded != 1) stop_on_stderr(" Error, couldn't find user material file!");
    return *host;
}

// A declaration the host cannot hold: the run stops naming the material and the field.
[[noreturn]] void declaration_refused(std::int32_t n, const std::string& field, std::int32_t value,
                                      std::int32_t limit) {
    std::printf(" Error: user material %d declares its %s = %d, beyond the host's limit of %d\n",
                n, field.c_str(), value, limit);
    std::fflush(stdout);
    program_exit_(1);
}

// Tests the upper end only. A negative value means "not declared" and passes, since
// register_configuration enters these fields only when they are zero or more, and a history count
// only when it is positive.
void check_index(std::int32_t n, const char* field, std::int32_t value, std::int32_t limit) {
    if (value > limit) declaration_refused(n, field, value, limit);
}

// Every index a configuration declares, against the tables it will be written into.
void declarations_check(std::int32_t n, const UserMatConfig& c, const UserMatProp& p) {
    const std::int32_t reserved = kMaterialHistoryReserve;
    const std::int32_t count = c.history_count;
    check_index(n, "history count", count, reserved);
    // History indices count from 0 and must name one of the point's own variables.
    const std::int32_t last = std::max(count, 0) - 1;
    // With no history variables last is -1; the limit is then raised to 0, so index 0 still passes
    // here and for the temperature, while the damage index below is held to last itself.
    check_index(n, "plastic strain history index", c.plastic_strain, last < 0 ? 0 : last);
    check_index(n, "temperature history index", c.temperature, last < 0 ? 0 : last);
    // A direction matrix takes nine consecutive variables from its index on. With 20 history
    // variables last is 19 and the highest start is 11, which covers 11 to 19.
    check_index(n, "material direction history index", c.direction,
                std::max(last - 8, 0));
    check_index(n, "damage history index", c.damage, last);
    check_index(n, "failure type parameter index", c.failure_type_parm, kParmWords - 1);
    // The list ends at the first -1 or after 50 entries. Other negative values are refused,
    // because each entry becomes a slot number.
    for (std::int32_t k = 0; k < 50 && c.curve_parms[k] != -1; ++k)
        if (c.curve_parms[k] < 0 || c.curve_parms[k] > kParmWords - 1)
            declaration_refused(n, "curve parameter index " + std::to_string(k + 1),
                                c.curve_parms[k], kParmWords - 1);
    for (std::int32_t k = 0; k < 50 && c.outputs[k].index != -1; ++k)
        if (c.outputs[k].index < 0 || c.outputs[k].index > std::min(kOutputIndexMax, last))
            declaration_refused(n, "output " + std::to_string(k + 1) + " history index",
                                c.outputs[k].index, std::min(kOutputIndexMax, last));
    // These indices are later used directly on the history of a point in the damage step, where -1
    // is the only value treated as "none"; hence anything below -1 is refused too.
    const std::pair<const char*, std::int32_t> coupling[] = {
        {"damage coupling plastic strain index", p.plastic_strain},
        {"damage coupling plastic strain increment index", p.plastic_increment},
        {"damage coupling strain rate index", p.strain_rate},
        {"damage coupling temperature index", p.temperature},
        {"damage coupling volumetric strain index", p.volumetric_strain},
        {"damage coupling damage index", p.damage},
        {"damage coupling second damage index", p.damage2},
        {"damage coupling gate index", p.gate}};
    for (const auto& [field, value] : coupling)
        if (value < -1 || value > last) declaration_refused(n, field, value, last);
}

// Runs after declarations_check has passed, as the indices are used here without a further test.
// The library counts from 0 and the solver's tables from 1, so a plastic strain index of 3 is
// entered as 4; an undeclared field leaves the table entry as it was.
void register_configuration(std::int32_t n, const UserMatConfig& c, std::int32_t* history_counts,
                            std::int32_t* direction, std::int32_t* temperature,
                            std::int32_t* plastic_strain) {
    UserMaterialLibrary& h = *host;
    const auto at_n = static_cast<std::size_t>(n - 1);
    if (c.history_count > 0) {
        history_counts[at_n] = c.history_count;
        h.largest_history = std::max(h.largest_history, c.history_count);
    }
    if (c.plastic_strain >= 0) plastic_strain[at_n] = c.plastic_strain + 1;
    if (c.temperature >= 0) temperature[at_n] = c.temperature + 1;
    if (c.direction >= 0) direction[at_n] = c.direction + 1;
    auto& slots = h.curve_slots[static_cast<std::size_t>(n)];
    // Cleared first so that a shorter list from a new configuration leaves no slots of the
    // previous one behind.
    slots.fill(0);
    for (std::int32_t k = 0; k < 50 && c.curve_parms[k] != -1; ++k)
        slots[static_cast<std::size_t>(k)] = c.curve_parms[k] + 1;
    auto& flags = user_material_tables.output_flags[at_n];
    auto& names = user_material_tables.output_names[at_n];
    for (std::int32_t k = 0; k < 50 && c.outputs[k].index != -1; ++k) {
        const auto v = static_cast<std::size_t>(c.outputs[k].index);
        flags[v] = 1;
        const char* name = c.outputs[k].name;
        // The name may fill its whole field without a terminating zero, so the read is bounded.
        const std::size_t length = strnlen(name, kNameField);
        std::string label = "User: " + std::string(name, length);
        // The prefix takes 6 characters, so at most the first 34 of the name are kept.
        label.resize(std::min<std::size_t>(label.size(), kNameField));
        std::string& field = names[v];
        // Padded to full width before the label is written over its start; replacing a part of a
        // shorter string would leave names of differing length.
        if (field.size() < kNameField) field.resize(kNameField, ' ');
        field.replace(0, label.size(), label);
    }
    // A parameter index wins over a fixed type. Index 4 gives -5, and index 0 gives -1, which the
    // added one keeps distinct from failure type 0.
    const std::int32_t source = c.failure_type_parm >= 0 ? -(c.failure_type_parm + 1)
                                                         : std::max(c.failure_type, 0);
    h.failure_source[static_cast<std::size_t>(n)] = source;
    user_material_counts_set(n, c.damage >= 0 ? c.damage + 1 : 0, std::max(c.failure_type, 0),
                             c.failure_type_parm >= 0 ? c.failure_type_parm + 1 : 0);
}

} // namespace

void user_material_library_open_(const char* path, const std::int32_t&) {
    host = std::make_unique<UserMaterialLibrary>();
    std::error_code ec;
    // dlopen searches the library path for a name without a slash. Making the path absolute ties
    // it to the working directory; if that fails, the path is tried as given.
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    const std::string full = ec ? std::string(path) : absolute.string();
    // Clears any older error, so that the text read after a failed dlopen belongs to that call.
    dlerror();
    // Immediate binding makes an unresolved symbol fail here at set-up and not at some later call
    // in the middle of a run. Local scope keeps the library's symbols from resolving those of
    // libraries loaded later.
    host->handle = dlopen(full.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (host->handle == nullptr) {
        const char* why = dlerror();
        std::printf(" Error loading %s\n", path);
        std::printf(" Error: %s\n", why != nullptr ? why : "");
        std::fflush(stdout);
        program_exit_(1);
    }
    host->loaded = 1;
}

void user_material_library_open_self() {
    host = std::make_unique<UserMaterialLibrary>();
    // A null path gives a handle to the program itself, so models linked into it are found by name
    // if their symbols are exported. A failure does not stop the run here; loaded stays 0 and the
    // first use through loaded_host stops it.
    host->handle = dlopen(nullptr, RTLD_NOW);
    host->loaded = host->handle != nullptr ? 1 : 0;
}

bool user_material_library_loaded() { return host && host->loaded == 1; }

// A material counts as present only when all five of its functions are found, the two device ones
// included, even for a run on the host. The array is indexed by n from 1, so it needs
// kUserMaterialsHosted + 1 entries.
void user_material_check_(std::int32_t* present) {
    UserMaterialLibrary& h = loaded_host();
    for (std::int32_t n = 1; n <= kUserMaterialsHosted; ++n) {
        const std::string k = std::to_string(n);
        const std::string names[] = {config_name(n), "init_mat_user_" + k, "mat_user_" + k,
                                     "init_mat_user_" + k + "_gpu", "mat_user_" + k + "_gpu"};
        present[n] = 1;
        for (const std::string& name : names)
            if (dlsym(h.handle, name.c_str()) == nullptr) {
                present[n] = 0;
                break;
            }
    }
}

// The present array is indexed by n, but the four output arrays by n - 1.
void user_material_configure_(std::int32_t* history_counts, const std::int32_t* present,
                              std::int32_t* direction, std::int32_t* temperature,
                              std::int32_t* plastic_strain) {
    UserMaterialLibrary& h = loaded_host();
    for (std::int32_t n = 1; n <= kUserMaterialsHosted; ++n) {
        if (present[n] == 0) continue;
        const std::string name = config_name(n);
        const auto fn = reinterpret_cast<UserMatConfigFn>(h.config.find(h.handle, name));
        if (fn == nullptr) stop_on_stderr(" Error, couldn't find function: " + name);
        UserMatConfig c{};
        // Presets for what a configuration function may leave alone. In these fields 0 is a valid
        // index, so -1 has to stand for "none"; in the two lists it also makes an untouched list
        // end at its first entry.
        c.damage = -1;
        c.failure_type_parm = -1;
        std::fill(std::begin(c.curve_parms), std::end(c.curve_parms), -1);
        for (UserMatOutput& o : c.outputs)
            o.index = -1;
        UserMatProp p{0, -1, -1, -1, -1, -1, -1, -1, -1};
        fn(&c, &p);
        // Checked before anything is stored, so a refused declaration stops the run with no index
        // of that material written to the tables.
        declarations_check(n, c, p);
        h.prop[static_cast<std::size_t>(n)] = p;
        register_configuration(n, c, history_counts, direction, temperature, plastic_strain);
    }
    // Sized once all materials are known, to the largest history among them, so the point calls
    // can copy without allocating. At least one entry is kept so that the library gets a valid
    // pointer even when no material has history.
    buffers.history.assign(static_cast<std::size_t>(std::max(h.largest_history, 1)), 0.0);
}

void user_material_register() {
    std::int32_t present[kUserMaterials] = {};
    user_material_check_(present);
    for (std::int32_t n = 1; n <= kUserMaterialsHosted; ++n)
        user_material_tables.available[static_cast<std::size_t>(n - 1)] = present[n];
    // User material 1 starts at entry 10 of the type tables, which puts material n at 9 + n;
    // history_count_of reads the counts back by the same rule.
    MaterialTypeTable& t = material_type_table;
    user_material_configure_(&t.history_count[10], present, &t.material_direction[10],
                             &t.temperature[10], &t.plastic_strain[10]);
}

// Returns 0 for an unknown material or before any open, the same value as for failure type 0.
std::int32_t user_material_failure_source(std::int32_t n) {
    if (!host || n < 1 || n > kUserMaterialsHosted) return 0;
    return host->failure_source[static_cast<std::size_t>(n)];
}

std::int32_t user_material_curve_slot(std::int32_t n, std::int32_t k) {
    if (!host || n < 1 || n > kUserMaterialsHosted || k < 1 || k > 50) return 0;
    return host->curve_slots[static_cast<std::size_t>(n)][static_cast<std::size_t>(k - 1)];
}

void user_material_damage_step(const UserMatProp& prop, const double* P, double* strain,
                               double* stress, double* history, std::int32_t history_count,
                               double volume, std::int32_t& failed_points) {
    // The shared step leaves the choice of damage evaluator to its caller, and on the host that is
    // damage_update, which selects by type at run time. Damage, equivalent stress and rate are
    // passed as plain references, so the evaluator can change them in place.
    user_damage_body::step(
        prop, P, strain, stress, history, history_count, volume, failed_points,
        [](std::int32_t type, std::int32_t failure_type, const double* references,
           const double* params, double& damage, double& damage2, const double* s,
           double& sigma_eq, const double& pressure, const double* e, const double& ep,
           const double& dep, double& rate, const double& temperature, const double& volumetric,
           const double* direction, const std::int32_t& size_cap, const double& v) {
            damage_update(type, failure_type, references, params, damage, damage2, s, sigma_eq,
                          pressure, e, ep, dep, rate, temperature, volumetric, direction,
                          size_cap, v);
        });
}

namespace {

// The external faces next to the point, with their areas and normals (no face: area 0).
void faces_next_to(std::int32_t e, std::int32_t t, std::int32_t q) {
    // Filled by the call but not used here; only the face numbers matter.
    double shares[3] = {};
    ip_external_faces(e, t, q, buffers.faces, shares);
    for (int k = 0; k < 3; ++k) {
        const std::int32_t f = buffers.faces[k];
        // All three places are written at every call, zeros included, because the buffers still
        // hold the faces of the previous point.
        buffers.face_area[k] = f > 0 ? at(ip_face_area, f) : 0.0;
        for (int c = 0; c < 3; ++c)
            buffers.face_normal[3 * k + c] =
                f > 0 ? at(ip_face_norm, 3 * std::int64_t{f - 1} + c + 1) : 0.0;
    }
}

// Volumes of the element and of the point, at the start and now. A solid's are read straight
// from its family arrays, summed in point order as the accessors sum them: the host asks for
// them at every point and cycle.
struct Volumes {
    double element0, element, point0, point;
};
Volumes volumes_of(std::int32_t e, std::int32_t t, std::int32_t q) {
    if (!is_solid_type(t))
        return {element_ini_volume(e, t), element_volume(e, t), ip_ini_volume(e, t, q),
                ip_volume(e, t, q)};
    const SolidFamilyArrays& a = solid_family(t);
    const std::int64_t n = element_point_count(t);
    // Points of one element lie together: with 8 points per element, element 3 starts at offset
    // 16. Elements and points count from 1, hence the e - 1 here and the q - 1 below.
    const double* v = ptr(a.volume) + std::int64_t{e - 1} * n;
    const double* v0 = ptr(a.inivol) + std::int64_t{e - 1} * n;
    double sum = 0.0, sum0 = 0.0;
    for (std::int64_t k = 0; k < n; ++k) {
        sum += v[k];
        sum0 += v0[k];
    }
    return {sum0, sum, v0[q - 1], v[q - 1]};
}

std::int32_t history_count_of(std::int32_t n) {
    return material_type_entry(material_type_table.history_count, 9 + n);
}

} // namespace

// The function name comes from the caller and is looked up in the cache at each call. The model
// works on copies, so whatever it writes to strain, stress or coordinates is dropped.
void user_material_init_(const char* name, std::int32_t n, double* history, double* parm,
                         const double* stress, const double* strain, double* stiffness,
                         std::int32_t element, std::int32_t point, std::int32_t part,
                         std::int32_t element_type) {
    UserMaterialLibrary& h = loaded_host();
    const auto fn = reinterpret_cast<UserMatInitFn>(h.init.find(h.handle, name));
    if (fn == nullptr) stop_on_stderr(std::string(" Error, couldn't find function: ") + name);
    const std::int32_t nh = history_count_of(n);
    std::copy_n(strain, 6, buffers.strain);
    std::copy_n(stress, 6, buffers.stress);
    if (nh > 0) std::copy_n(history, nh, buffers.history.data());
    std::copy_n(parm, kParmWords, buffers.parm);
    std::copy_n(stiffness, 4, buffers.stiffness);
    faces_next_to(element, element_type, point);
    ip_coord_(element, element_type, point, buffers.coord);
    UserMatInitArgs a{ptr(ip_lc_idat),  ptr(ip_lc_val),      buffers.strain, buffers.stress,
                      buffers.coord,    buffers.history.data(), buffers.parm, buffers.stiffness,
                      element,          point,               element_type,   part,
                      buffers.faces,    buffers.face_area,   buffers.face_normal};
    fn(&a);
    // Strain and stress stay the solver's: only history, parameters and stiffness come back.
    if (nh > 0) std::copy_n(buffers.history.data(), nh, history);
    // Unlike an update, initialisation may change the parameter block, so the caller's block holds
    // the model's changes once this returns.
    std::copy_n(buffers.parm, kParmWords, parm);
    std::copy_n(buffers.stiffness, 4, stiffness);
}

void user_material_update_(std::int32_t n, double* strain, double* deps, double* stress,
                           double* fmat, double* umat, std::int32_t& failed_points,
                           double* history, const double* parm, double* stiffness,
                           std::int32_t element, std::int32_t point, std::int32_t part,
                           std::int32_t element_type) {
    UserMaterialLibrary& h = loaded_host();
    // A reference into the table, so the address found at the first call is kept and later calls
    // skip both building the name and searching the cache. The number n is used unchecked and must
    // lie in 1 to kUserMaterialsHosted.
    UserMatUpdateFn& fn = h.update_fn[static_cast<std::size_t>(n)];
    if (fn == nullptr) {
        const std::string name = "mat_user_" + std::to_string(n);
        fn = reinterpret_cast<UserMatUpdateFn>(h.update.find(h.handle, name));
        if (fn == nullptr) stop_on_stderr(" Error, couldn't find function: " + name);
    }
    const std::int32_t nh = history_count_of(n);
    std::copy_n(strain, 6, buffers.strain);
    std::copy_n(deps, 6, buffers.deps);
    std::copy_n(stress, 6, buffers.stress);
    std::copy_n(umat, 6, buffers.umat);
    std::copy_n(fmat, 9, buffers.fmat);
    if (nh > 0) std::copy_n(history, nh, buffers.history.data());
    std::copy_n(parm, kParmWords, buffers.parm);
    std::copy_n(stiffness, 4, buffers.stiffness);
    // Taken in as well as handed back, so the count runs on from the value the caller passes; the
    // model and the damage step may both add to it.
    buffers.failed = failed_points;
    buffers.mesh_changed = mesh_changed;
    faces_next_to(element, element_type, point);
    UserMatUpdateArgs a{};
    a.failed_points = &buffers.failed;
    a.mesh_changed = &buffers.mesh_changed;
    a.lc_idat = ptr(ip_lc_idat);
    a.lc_val = ptr(ip_lc_val);
    a.strain = buffers.strain;
    a.deps = buffers.deps;
    a.stress = buffers.stress;
    a.fmat = buffers.fmat;
    a.umat = buffers.umat;
    a.history = buffers.history.data();
    a.parm = buffers.parm;
    a.stiffness = buffers.stiffness;
    const Volumes v = volumes_of(element, element_type, point);
    a.element_volume0 = v.element0;
    a.element_volume = v.element;
    a.point_volume0 = v.point0;
    a.point_volume = v.point;
    a.element = element;
    a.point = point;
    a.element_type = element_type;
    a.dt = time_data[kTimeStep];
    a.time = time_data[kCurrentTime];
    a.part = part;
    a.faces = buffers.faces;
    a.face_area = buffers.face_area;
    a.face_normal = buffers.face_normal;
    fn(&a);
    // Works on the buffers before they are copied back, so the solver receives the stress already
    // reduced by damage. It reads the solver's own parameters, not the copy the model could have
    // altered.
    user_material_damage_step(h.prop[static_cast<std::size_t>(n)], parm, buffers.strain,
                              buffers.stress, buffers.history.data(), nh, a.point_volume,
                              buffers.failed);
    // The parameters are the solver's: an update never changes them.
    std::copy_n(buffers.strain, 6, strain);
    std::copy_n(buffers.deps, 6, deps);
    std::copy_n(buffers.stress, 6, stress);
    std::copy_n(buffers.umat, 6, umat);
    std::copy_n(buffers.fmat, 9, fmat);
    if (nh > 0) std::copy_n(buffers.history.data(), nh, history);
    std::copy_n(buffers.stiffness, 4, stiffness);
    failed_points = buffers.failed;
    // The model can set this run-wide flag through its pointer; the current value went in
    // beforehand, so a model that leaves it alone does not clear it.
    mesh_changed = buffers.mesh_changed;
}

// Clears what the configurations declared but keeps the library handle and the function addresses
// found so far, which stay valid while the library is loaded. The largest history goes back to 0
// so that the next configuration sizes the buffer from its own materials.
void user_material_host_reset() {
    if (!host) return;
    host->prop.fill(UserMatProp{});
    host->failure_source.fill(0);
    for (auto& row : host->curve_slots)
        row.fill(0);
    host->largest_history = 0;
}

} // namespace tervane
