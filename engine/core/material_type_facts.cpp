#include "core/material_type_facts.hpp"

namespace tervane {

namespace {

MaterialTypeFactsLookup installed_lookup = nullptr;

} // namespace

void material_type_facts_install(MaterialTypeFactsLookup lookup) {
    installed_lookup = lookup;
}

const MaterialTypeFacts* material_type_facts(std::int32_t type) {
    return installed_lookup != nullptr ? installed_lookup(type) : nullptr;
}

} // namespace tervane
