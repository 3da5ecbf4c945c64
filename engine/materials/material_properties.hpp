#pragma once
// Material property processing. Before the run every material command (KeywordId 9) becomes a
// complete, checked MaterialParameterBlock in ascending material id order, so that the stress
// updates read slots only:
//
//   ip_mat_i2u   user id per material       ip_mat_type  MaterialType per material
//   ip_mat_parm  200 reals per material     ip_mat_fcn   200 curve/function ids per material
//
// Per material: the elastic constants and moduli, the failure settings some types carry in
// their own parameters, the curve and function references turned into curve-table indices,
// the type's defaults and derivations (material_blocks.hpp), the "[ MATERIAL PROPERTIES ]"
// echo, the plausibility checks and the notes of the suspicious-parameter log. Material n + 1
// is a rigid dummy (id 0, density 1.0e-30). Every input error is a numbered message that stops
// the run; nothing is repaired.
//
// The damage, thermal and equation-of-state properties a material names are looked up and
// echoed by property_records.hpp. A type whose processing needs a model routine this build
// lacks stops the run with a message naming the command.

#include "input/objects.hpp"

#include <array>
#include <cstdint>
#include <string_view>

namespace tervane {

// Switches for later set-up steps and the GPU path; only ever raised here.
extern std::int32_t stress_split_flag;      // some material ends with FailureType 3
extern std::int32_t fracture_energy_switch; // a concrete material dissipates fracture energy
extern std::int32_t trip_switch;            // a TRIP material exists
extern std::int32_t explosive_present;      // chemical-energy and burn-fraction columns
// What node splitting fetches from the GPU: history variables, deformation gradient, rotation.
extern std::array<std::int32_t, 3> node_split_switches;

// Library material objects whose data are concealed: concealed_material_list
// (input/objects.hpp), filled by the reader of library material objects.
// The damage and thermal property ids of the concealed materials, by list position; their
// echo blocks leave such properties out.
bool concealed_damage_property(std::int32_t id);
bool concealed_thermal_property(std::int32_t id);

// The processing. Arrays as the model build hands them over (element 1 at index 0): the
// material commands' integer, real, function-marker and title records (widths from
// keyword_record_sizes), the four material arrays (n + 1 entries), the equation-of-state
// table, the curve table's records and pairs. damage_array_flag (the caller sets 0) comes
// back 1 when the per-element damage arrays are needed.
void material_properties_echo(const std::int32_t* ikey, const double* rkey, const double* rfcn,
                              const char* ckey, std::int32_t* mat_i2u, std::int32_t* mat_type,
                              double* mat_parm, std::int32_t* mat_fcn, const std::int32_t* eos_i2u,
                              const std::int32_t* eos_type, const double* eos_parm,
                              const std::int32_t* lc_idat, const double* lc_val,
                              std::int32_t& damage_array_flag);

// The model build's material step: sizes the four arrays for the material commands read, runs
// material_properties_echo on them and keeps its damage-array request.
void materials_setup();

// Start values of the switches and lists above (a new run; tests).
void material_properties_reset();

// ---- The steps of one material (shared by the processing files and their tests) ----------

// One material while it is processed. Slots and fcn entries count from 1.
struct MaterialWork {
    std::int32_t index = 0;   // storage position
    std::int32_t command = 0; // reading position: the instance messages name
    std::int32_t type = 0;
    std::int32_t id = 0;
    std::int32_t t = 0; // 1 when the title holds a non-blank character (lines n + t)
    double* slots = nullptr;
    std::int32_t* fcns = nullptr;
    std::array<double, 201> given{}; // the slots as the command gave them, at [k]
    // Elastic constants: E and nu as derived for the type, G0 before the type's overrides.
    double E = 0.0, nu = 0.0, G0 = 0.0, G = 0.0, K = 0.0;
    double yield = 0.0, softening = 0.0; // for the notes of types 2, 3 and 6
    std::int32_t damage_array_flag = 0;

    double& slot(std::int32_t k) { return slots[k - 1]; }
    std::int32_t& fcn(std::int32_t k) { return fcns[k - 1]; }
    std::int32_t family() const { return 1000 + type; }
};

// The marker of a yield stress that no single hardening curve gives; the notes skip it.
inline constexpr double kNoYieldStress = -123456.0;

// A material whose processing needs a routine this build does not have stops the run with a
// line naming its command ("<what> not available yet in this build"); line 0: no position.
[[noreturn]] void material_unavailable_stop(const MaterialWork& m, std::string_view what,
                                            std::int32_t line, std::int32_t field);

// G = E / (2 (1 + nu)) and K = E c / (1 - 2 nu) from E and nu, c the double nearest 1/3.
void material_moduli_from_e_nu(MaterialWork& m);

// The curve and function references of the material's type: ids replaced by curve-table
// indices, message 10 for ids that name nothing, the GPU stress update switched off by
// analytic functions, E and nu evaluated from their functions where the type says so.
void material_references(MaterialWork& m);

// The per-type block: derivations before the echo, defaults, the echo lines, checks and
// derivations after it.
void material_block(MaterialWork& m);

// A slot value as an integer: nearest or truncated; 0 for a value no integer holds.
std::int32_t material_slot_integer(double v, bool truncate);

// Raises the switches of what node splitting fetches from the GPU.
void material_node_split_set(bool history, bool defgrad, bool rotation);

// The fields of a damage property as its lookup returns them.
struct DamageRecord {
    std::int32_t damage_type = 0;
    std::int32_t failure_type = 0;
    double interface_cracks = 0.0;
    double split_increment = 1.0;
    std::array<double, 16> parameters{};
    std::array<std::int32_t, 16> field_ids{};
};
// Checks the damage type against the material type (messages 260, 333, 334, 335, 62; the
// direction-reading types 9 and 10 only on models that fill the direction matrix) and
// copies the record into slots 60 to 104.
void material_damage_apply(MaterialWork& m, const DamageRecord& d);

// Rejects a density, Young's modulus or Poisson's ratio no model can use (messages 36, 37 or
// 235, 38) and notes implausible values in SI units in the suspicious-parameter log.
void material_sanity_notes(double density, double youngs_modulus, double poisson_ratio,
                           double yield_stress, double softening, std::int32_t id,
                           std::int32_t type);

} // namespace tervane
