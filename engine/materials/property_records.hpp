#pragma once
// The damage, thermal and equation-of-state properties that material commands name by ID:
// their lookups (defaults and checks applied, run-wide switches raised) and their echo lines.
//
// Damage property records (*PROP_DAMAGE_<variant>, KeywordId 78), per command in reading order:
//   integers  1 id, 2 FailureType, 3 interface-cracks switch, 4 DamageType (from the variant)
//   reals     1 split damage increment, 2 unused, 3..18 the damage parameters D1..D16
//   markers   beside every real the field-function id given in its place (0: a plain value)
//   title     80 characters
// Thermal property records (*PROP_THERMAL, KeywordId 80):
//   integers  1 id, 2 kind (0 none, 1 constant, 2 temperature dependent)
//   reals     1 linear expansion coefficient, 2 heat capacity, 3 conductivity, 4 plastic work
//             conversion, 5 reference temperature, 6 emissivity; markers of 1..3 are curve ids
//
// Set-up only, main thread.

#include "materials/material_properties.hpp"

#include <array>
#include <cstdint>

namespace tervane {

// Raised by the lookups and the damage echo, never lowered during a run.
extern std::int32_t solid_thickness_switch; // a regularised damage type needs element thickness
extern std::int32_t mixed_crack_switch;     // a damage property splits with mixed directions
extern std::int32_t split_normals_switch;   // a damage property with fracture energy splits

// What the thermal lookup returns: kind, the six values (value 1 already the volumetric
// coefficient, defaults applied) and the curves (1 the running-integral entry of the expansion
// curve, 2 and 3 the heat-capacity and conductivity entries, 4 the expansion curve's own entry,
// 5 and 6 the markers of reals 5 and 6).
struct ThermalRecord {
    std::int32_t kind = 0;
    std::array<double, 6> values{};
    std::array<double, 6> curves{};
};

// Damage property `id` for a material of `material_type`: the record, defaults applied;
// message 61 (family 1000 + material_type, line and field of the material's slot 4) when no
// command has the id, 171 for a parameter the formula of the type divides by, 10 for a field
// reference that names no field. The material's own message context must be set (line
// `material_line`).
void damage_property_lookup(std::int32_t id, DamageRecord& record, std::int32_t material_type,
                            std::int32_t material_line);

// Thermal property `id`; message 63 when no command has the id (at the material's line
// `material_line`, field `material_field`), 10 for a curve id that names nothing.
void thermal_property_lookup(std::int32_t id, ThermalRecord& record, std::int32_t material_type,
                             std::int32_t material_line, std::int32_t material_field = 6);

// Equation of state `id` of a material: message 162 when none has the id, the EOS lines of the
// material's echo, and the constants the material keeps of it (slots 45, 46, 199, 200).
// instance is the material's command number; line its first line (after the title).
void eos_echo(std::int32_t id, const std::int32_t* eos_i2u, const std::int32_t* eos_type,
              const double* eos_parm, std::int32_t instance, std::int32_t material_type,
              double* slots, std::int32_t line);

// The "[ DAMAGE PROPERTIES ]" and "[ THERMAL PROPERTIES ]" blocks after all materials: every
// property in reading order except those of concealed materials; duplicate damage ids stop the
// run (message 229). A block is written only when a material that is not concealed names a
// property of its kind (damage_named, thermal_named).
void property_blocks_echo(bool damage_named, bool thermal_named);

void property_records_reset();

} // namespace tervane
