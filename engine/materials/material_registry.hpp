#pragma once
// The registry of material model types: the built models (one line each in
// material_registry.cpp) and, for every other type code, its stand-in row
// (material_standin_types.cpp). A registered model takes the place of its type's stand-in.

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
