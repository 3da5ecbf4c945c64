// The material type codes that features single out, against the type each names in the
// material echo: a renumbered code would treat another material as rigid or as an explosive.

#include "materials/material_registry.hpp"
#include "model/material_type_table.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using namespace tervane;

TEST(MaterialTypeCodes, EachCodeIsTheTypeItNames) {
    const struct {
        std::int32_t code;
        const char* type;
    } codes[] = {
        {kRigidMaterial, "rigid"},
        {kFieldJohnsonCookMaterial, "Johnson-Cook (field version)"},
        {kPowderBurnMaterial, "powder burn"},
        {kLeeTarverMaterial, "Lee-Tarver"},
        {kExplosiveInitiationMaterial, "explosive initiation"},
        {kPorousPowderBurnMaterial, "powder burn porous"},
        {kJwlExplosiveMaterial, "explosive JWL"},
        {kHvrbExplosiveMaterial, "explosive HVRB"},
    };
    for (const auto& c : codes) {
        const MaterialDescriptor* d = material_descriptor(c.code);
        ASSERT_NE(d, nullptr) << c.code;
        EXPECT_EQ(d->type_name, c.type) << c.code;
    }
}

} // namespace
