#pragma once
// What the tables below the material models need to know of a material type code: the name
// messages give its command, the sub-type words of its MAT command, the unit tags of its
// command fields and history variables, and where the variables that other features look for
// sit in its history. The material registry owns these facts (one descriptor per model, a
// stand-in row per type without one) and installs its lookup at engine start; until then every
// type reads as unknown.

#include <cstdint>
#include <string_view>

namespace tervane {

// History of one integration point of a type: its variable count and the positions (from 1)
// of the variables other features look for; 0 means the type has no such variable.
struct MaterialHistoryLayout {
    std::int32_t count = 0;
    std::int32_t damage = 0;
    std::int32_t damage_override = 0; // variable that damage increments go to instead of damage
    std::int32_t crack_damage = 0;    // damage that opens cracks and drives crack regularisation
    std::int32_t increment_1 = 0;     // first variable of the damage property (kind 1)
    std::int32_t increment_2 = 0;     // second variable of the damage property (kind 2)
    std::int32_t plastic_strain = 0;  // effective plastic strain
    std::int32_t temperature = 0;
    std::int32_t material_direction = 0; // first of 9 variables holding the material axes
    std::int32_t plastic_strain_rate = 0;
    std::int32_t flow_stress = 0;
    std::int32_t initial_damage = 0; // variable the initial-damage commands write
    std::int32_t extra = 0;          // a further index kept by the continuation database
};

struct MaterialTypeFacts {
    std::int32_t type = 0;
    std::string_view command{}; // message name of the command, "MAT_JC"; may be empty
    std::string_view words{};   // sub-type words after "*MAT_" naming the type, blank-separated
    // Unit tags as "field:tag" items ("first-last:tag" for a run) separated by blanks: of the
    // fields of the command (from 1, the id is field 1) and of the history variables (from 1).
    std::string_view field_unit_tags{};
    std::string_view history_unit_tags{};
    MaterialHistoryLayout history{};
};

// The lookup the registry installs: the facts of a type code, nullptr for a code it does not
// know.
using MaterialTypeFactsLookup = const MaterialTypeFacts* (*)(std::int32_t type);
void material_type_facts_install(MaterialTypeFactsLookup lookup);

// The facts of type code `type`; nullptr for an unknown code or before the installation.
const MaterialTypeFacts* material_type_facts(std::int32_t type);

} // namespace tervane
