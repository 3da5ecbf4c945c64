#pragma once
// The registry of material model types: the built models (one line each in
// material_registry.cpp) and, for every other type code, its stand-in row
// (material_standin_types.cpp). A registered model takes the place of its type's stand-in.
//
// A new model is one file, mat_<name>.cpp, and one line in material_registry.cpp. The file
// holds the point update, its initialisation (an InitRoutine), the parameter steps its type
// needs, a group update made from update_group (material_update_loop.hpp) with the point
// update, and the descriptor with external linkage:
//
//   extern constinit const MaterialDescriptor mat_<name>_model{.facts = {.type = ...}, ...};
//
// Its facts, block lines, references and channels take over those of the type's stand-in row,
// which may stay where it is.

#include "materials/material_descriptor.hpp"

#include <cstdint>
#include <span>

namespace tervane {

// The descriptor of type code `type`; nullptr for a code neither registered nor stood in for.
const MaterialDescriptor* material_descriptor(std::int32_t type);

// The built models in registry order.
std::span<const MaterialDescriptor* const> material_models();

// The stand-in rows of the types whose model is not built yet, types ascending.
std::span<const MaterialDescriptor> material_standins();

// The facts of a type for the lower tables (the lookup material_type_facts_install takes).
const MaterialTypeFacts* material_registry_facts(std::int32_t type);

} // namespace tervane
