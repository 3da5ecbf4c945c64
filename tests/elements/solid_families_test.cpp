#include "elements/solid_families.hpp"
#include "elements/solid_phases.hpp"

#include "solid_fixture.hpp"

#include <gtest/gtest.h>

using namespace solidtest;

// Every code has its own entry with every routine and its kernels; only the linear hexahedron
// adds the GPU's strain increments in its own pass.
TEST(SolidFamilyEntries, OneEntryPerFamilyWithEveryRoutine) {
    for (std::int32_t t = 1; t <= kSolidFamilyCount; ++t) {
        SCOPED_TRACE(t);
        const SolidFamilyKernels& k = solid_kernels(t);
        EXPECT_EQ(k.code, t);
        EXPECT_NE(k.shape_tables, nullptr);
        EXPECT_NE(k.defgrad, nullptr);
        EXPECT_NE(k.strain_update, nullptr);
        EXPECT_NE(k.forces, nullptr);
        EXPECT_NE(k.defgrad_point, nullptr);
        EXPECT_NE(k.shape, nullptr);
        EXPECT_TRUE(k.built);
        EXPECT_EQ(k.adds_gpu_increments, t == kHexLinear);
    }
}

class SolidFamilyShapeTables : public SolidModel {
  protected:
    void TearDown() override {
        shape_value_tables_reset();
        SolidModel::TearDown();
    }
};

// The set-up fills the table of every built family: at each point the shape functions add up
// to 1 (to 6e-7 for the cubic pentahedron, whose point coordinates add up to 0.9999999). The
// tables of the families still without kernels stay 0.
TEST_F(SolidFamilyShapeTables, EveryBuiltFamilysTableIsAPartitionOfUnity) {
    shape_value_tables_reset();
    solid_shape_tables();
    for (std::int32_t t = 1; t <= kSolidFamilyCount; ++t) {
        SCOPED_TRACE(t);
        const double* values = shape_value_table(t);
        ASSERT_NE(values, nullptr);
        const std::int32_t n = element_node_count(t), p = element_point_count(t);
        for (std::int32_t q = 0; q < p; ++q) {
            double sum = 0.0;
            for (std::int32_t k = 0; k < n; ++k)
                sum += values[k * p + q];
            EXPECT_NEAR(sum, solid_kernels(t).built ? 1.0 : 0.0, t == kPrismCubic ? 6e-7 : 1e-14)
                << "point " << q + 1;
        }
    }
}
