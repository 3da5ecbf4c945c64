// Every test program starts with the material rows of the lower tables (command names, words,
// unit tags, history layout) reachable, as the driver has them after engine_reset().

#include "core/material_type_facts.hpp"
#include "materials/material_registry.hpp"

#include <gtest/gtest.h>

namespace {

class MaterialRegistryInstall : public ::testing::Environment {
  public:
    void SetUp() override {
        tervane::material_type_facts_install(tervane::material_registry_facts);
    }
};

[[maybe_unused]] ::testing::Environment* const kInstall =
    ::testing::AddGlobalTestEnvironment(new MaterialRegistryInstall);

} // namespace
