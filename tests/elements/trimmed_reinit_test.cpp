/*
 * Squeezes single elements and checks what trimmed_elements_reinit makes of the new shape: the
 * volume ratio it returns, the initial volumes, size and flag it stores, and the deformation
 * gradient that the next pass computes. Each test builds an element on its undeformed nodes, moves
 * the nodes, then calls the function. The ratio is set to -1 before the first call of each element
 * kind under test or loop pass, a value no result can equal.
 */
#include "elements/trimmed_reinit.hpp"

#include "elements/solid_phases.hpp"
#include "solid_fixture.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace solidtest;

namespace {

class TrimmedReinit : public SolidModel {
  protected:
    // The base fixture comes first, then the shape tables that the element set-up works from.
    void SetUp() override {
        SolidModel::SetUp();
        solid_shape_tables();
    }
    // One element of type t on the given nodes, set up on them.
    void one_element(std::int32_t t, const std::vector<Xyz>& xyz) {
        // Tests build several elements in turn, so the counts of all families are cleared;
        // otherwise an earlier element of another family would still be counted. The reference
        // set-up comes last because it needs nodes, part and connectivity in place.
        for (std::int32_t& count : element_counts.solid)
            count = 0;
        set_nodes(xyz);
        set_parts({{1, 1.0}});
        std::vector<std::int32_t> nodes;
        for (std::int32_t n = 1; n <= static_cast<std::int32_t>(xyz.size()); ++n)
            nodes.push_back(n);
        set_family(t, nodes, {1});
        solid_reference_setup();
    }
    std::vector<double> values(NamedArray<Pool::r> a) {
        // Copies the whole array, so the snapshot stays as it was when the engine rewrites its
        // own.
        return std::vector<double>(ptr(a), ptr(a) + room(a));
    }
};

const std::vector<Xyz> kPrism = {{0, 0, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}, {1, 0, 0}, {1, 0, 1}};

TEST_F(TrimmedReinit, SqueezedElementsReportTheirVolumeRatioAndRunOnUnchanged) {
    struct Case {
        std::int32_t type;
        const std::vector<Xyz>* nodes;
        double scale; // of the y coordinates
    };
    // The last case, scale 1, changes nothing and must give ratio 1.
    for (const Case& c : {Case{kHexLinear, &kUnitCube, 0.05}, Case{kPrismLinear, &kPrism, 0.05},
                          Case{kHexLinear, &kUnitCube, 1.0}}) {
        SCOPED_TRACE(c.type);
        one_element(c.type, *c.nodes);
        const SolidFamilyArrays& f = solid_family(c.type);
        // Some deformation first, so that F0 has something to carry.
        move_nodes({{{1.1, 0.05, 0}, {0, 1, 0}, {0, 0, 0.9}}});
        solid_kernels(c.type).defgrad(ptr(ip_node_coord), false);
        const std::vector<double> f_before = values(f.fmat);
        const std::vector<double> inivol = values(f.inivol);
        const double esize = at(f.esize, 1);
        // The matrix acts on the original nodes, not on the moved ones. The unit cube goes from
        // volume 0.99 to 0.99 * 0.05 = 0.0495, a ratio of 0.05, and dividing 0.0495 by the
        // determinant 0.99 of the carried F gives the initial volume 0.05.
        move_nodes({{{1.1, 0.05, 0}, {0, c.scale, 0}, {0, 0, 0.9}}});
        double ratio = -1.0;
        trimmed_elements_reinit(1, c.type, ratio);
        EXPECT_NEAR(ratio, c.scale, 1e-13);
        EXPECT_EQ(at(f.inifmat_flg, 1), 1);
        for (std::size_t q = 0; q < inivol.size(); ++q)
            EXPECT_NEAR(at(f.inivol, static_cast<std::int64_t>(q + 1)), inivol[q] * c.scale, 1e-14);
        // The hexahedron's size follows its new shape; the pentahedron keeps its own.
        if (c.type == kPrismLinear) {
            EXPECT_EQ(at(f.esize, 1), esize);
        } else if (c.scale < 1.0) {
            // Across the squeezed 0.05: d(eta)/dy = 2 / 0.05.
            EXPECT_NEAR(at(f.esize, 1), 1.8 / 40.0, 1e-12);
        }
        // On the moved nodes the next pass reproduces the F the element had.
        solid_kernels(c.type).defgrad(ptr(ip_node_coord), false);
        // The squeeze must not count as strain: measured from the original nodes, the yy term
        // would have dropped from 1 to 0.05.
        const std::vector<double> f_after = values(f.fmat);
        for (std::size_t k = 0; k < f_after.size(); ++k)
            EXPECT_NEAR(f_after[k], f_before[k], 1e-12) << k;
    }
}

TEST_F(TrimmedReinit, FailedAndUnhandledElementsAreLeftAlone) {
    // A failed hexahedron: nothing rewritten, yet flagged, ratio 1.
    one_element(kHexLinear, kUnitCube);
    const SolidFamilyArrays& hex = solid_family(kHexLinear);
    at(hex.fail, 1) = 1;
    // Halves the volume, so a ratio of 1 below shows that the element was passed over.
    move_nodes({{{0.5, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
    const std::vector<double> volume = values(hex.volume), dxi_dx = values(hex.dxi_dx);
    double ratio = -1.0;
    trimmed_elements_reinit(1, kHexLinear, ratio);
    EXPECT_EQ(ratio, 1.0);
    EXPECT_EQ(at(hex.inifmat_flg, 1), 1);
    EXPECT_EQ(values(hex.volume), volume);
    EXPECT_EQ(values(hex.dxi_dx), dxi_dx);

    // A tetrahedron: no reset at all, not flagged.
    one_element(kTetLinear, kUnitTet);
    const SolidFamilyArrays& tet = solid_family(kTetLinear);
    move_nodes({{{0.5, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
    const std::vector<double> tet_volume = values(tet.volume);
    // The hexahedron left 1.0 here, which is also the value expected for the tetrahedron.
    ratio = -1.0;
    trimmed_elements_reinit(1, kTetLinear, ratio);
    EXPECT_EQ(ratio, 1.0);
    EXPECT_EQ(at(tet.inifmat_flg, 1), 0);
    EXPECT_EQ(values(tet.volume), tet_volume);
}

TEST_F(TrimmedReinit, AnElementFlattenedToNothingReadsAsCollapsed) {
    one_element(kHexLinear, kUnitCube);
    move_nodes({{{1, 0, 0}, {0, 1, 0}, {0, 0, 0}}});
    double ratio = -1.0;
    trimmed_elements_reinit(1, kHexLinear, ratio);
    EXPECT_EQ(ratio, 0.0);
    // No old volume at all: 0, never NaN.
    one_element(kPrismLinear, kPrism);
    // Zeroes the stored volume at the prism's six points and leaves its nodes in place, so it is
    // the divisor of the ratio that vanishes.
    std::fill_n(ptr(solid_family(kPrismLinear).volume), 6, 0.0);
    trimmed_elements_reinit(1, kPrismLinear, ratio);
    EXPECT_EQ(ratio, 0.0);
}

} // namespace
