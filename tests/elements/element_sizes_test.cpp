#include "elements/element_sizes.hpp"

#include "core/lane_width.hpp"
#include "model/element_types.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace tervane;

namespace {

// One element of the type over faces 1..nf with the given areas and point volumes.
double size_of(std::int32_t type, std::vector<double> areas, std::vector<double> volumes,
               std::vector<double> sf, double previous = -1.0) {
    std::vector<std::int32_t> faces;
    for (std::size_t j = 1; j <= areas.size(); ++j) faces.push_back(static_cast<std::int32_t>(j));
    double size = previous;
    element_sizes_compute(areas.data(), volumes.data(), faces.data(), &size, sf.data(), type,
                          static_cast<std::int32_t>(volumes.size()),
                          static_cast<std::int32_t>(areas.size()), 1, element_size_factor(type),
                          static_cast<std::int32_t>(sf.size()));
    return size;
}

} // namespace

TEST(ElementSizes, FamilyFactorsAndFaceDivisors) {
    const std::vector<double> cube(8, 0.125);
    EXPECT_DOUBLE_EQ(size_of(kHexLinear, std::vector<double>(6, 1.0), cube, {0, 0, 0, 1}), 0.96);
    // Direction factor 3 halves the weight of the two faces normal to xi.
    EXPECT_DOUBLE_EQ(size_of(kHexLinear, {2, 2, 1, 1, 1, 1}, cube, {3, 0, 0, 1}), 0.96);
    EXPECT_DOUBLE_EQ(size_of(kHexLinear, {2, 2, 1, 1, 1, 1}, cube, {0, 0, 0, 1}), 0.48);
    // The size cap shrinks the size by itself.
    EXPECT_DOUBLE_EQ(size_of(kHexLinear, std::vector<double>(6, 1.0), cube, {0, 0, 0, 0.75}),
                     0.96 * 0.75);

    // Regular tetrahedron of edge a: 2.7 x 2a / (3 sqrt 6), about 0.735 a.
    const double a = 2.0;
    const double area = std::sqrt(3.0) / 4.0 * a * a;
    const double volume = a * a * a / (6.0 * std::sqrt(2.0));
    const double tet = size_of(kTetLinear, std::vector<double>(4, area), {volume}, {0, 1});
    EXPECT_NEAR(tet, 2.7 * 2.0 * a / (3.0 * std::sqrt(6.0)), 1e-12);
    EXPECT_NEAR(tet / a, 0.735, 5e-4);

    // A pentahedron whose largest face is a quadrilateral counts it with 0.6 of its area.
    const std::vector<double> prism(6, 1.0 / 6.0);
    EXPECT_DOUBLE_EQ(size_of(kPrismLinear, {2, 1, 1, 0.5, 0.5}, prism, {0, 0, 1}),
                     0.8 * 1.0 / 1.2);
    EXPECT_DOUBLE_EQ(size_of(kPrismLinear, {1, 1, 1, 1, 0.5}, prism, {0, 0, 1}), 0.8);
    // Quadratic tetrahedron over its four points; the cubic one with its 8-byte factor.
    EXPECT_DOUBLE_EQ(size_of(kTetQuadratic, {1, 1, 1, 1}, {0.25, 0.25, 0.25, 0.25}, {0, 1}), 1.5);
    EXPECT_EQ(element_size_factor(kTetCubic), 1.2000000000000002);
    EXPECT_EQ(element_size_factor(kHexCubic), 0.0);
}

TEST(ElementSizes, CollapsedElementKeepsItsPreviousSize) {
    const double size =
        size_of(kHexLinear, std::vector<double>(6, 0.0), std::vector<double>(8, 0.0), {0, 0, 0, 1},
                0.5);
    EXPECT_EQ(size, 0.5);
}

TEST(ElementSizes, ElementsReadTheirOwnGlobalFaces) {
    // Two tetrahedra sharing face 2; element 2's largest face is face 5.
    const double areas[] = {1.0, 1.0, 1.0, 1.0, 4.0, 1.0, 1.0};
    const std::int32_t faces[] = {1, 2, 3, 4, 2, 5, 6, 7};
    const double volumes[] = {1.0, 1.0};
    const double sf[] = {0, 1, 0, 1};
    double sizes[2] = {0, 0};
    element_sizes_compute(areas, volumes, faces, sizes, sf, kTetLinear, 1, 4, 2, 2.7, 2);
    EXPECT_DOUBLE_EQ(sizes[0], 2.7);
    EXPECT_DOUBLE_EQ(sizes[1], 2.7 / 4.0);
}

TEST(ElementSizes, HexahedraSideBySideGiveTheSizesOfOneAtATime) {
    // Nine hexahedra with their own faces, volumes and factors, the largest face at another
    // place in each: every width's groups and its remainder, and a collapsed element (all areas
    // zero) at a lane inside a group.
    constexpr std::int32_t kCount = 9;
    std::vector<double> areas, volumes, sf;
    std::vector<std::int32_t> faces;
    for (std::int32_t e = 0; e < kCount; ++e) {
        for (int j = 0; j < 6; ++j) {
            areas.push_back(e == 2 ? 0.0 : 0.3 + 0.01 * j + ((j + e) % 6 == 0 ? 0.4 : 0.0));
            faces.push_back(static_cast<std::int32_t>(areas.size()));
        }
        for (int p = 0; p < 8; ++p)
            volumes.push_back(0.0137 + 0.00317 * p + 0.00113 * e);
        sf.insert(sf.end(), {0.3 * (e % 4), 0.5 * (e % 3), 0.2 * (e % 2), 1.0 - 0.05 * e});
    }
    // Element e alone: the one-element call, whatever the width.
    std::vector<double> alone(kCount);
    for (std::int32_t e = 0; e < kCount; ++e) {
        alone[e] = -1.0 - e;
        element_sizes_compute(areas.data(), volumes.data() + 8 * e, faces.data() + 6 * e, &alone[e],
                              sf.data() + 4 * e, kHexLinear, 8, 6, 1,
                              element_size_factor(kHexLinear), 4);
    }
    EXPECT_EQ(alone[2], -3.0);
    for (const std::int32_t width : {1, 2, 4, 8}) {
        if (!lane_width_runs(width)) continue;
        lane_width_select(width);
        std::vector<double> sizes(kCount);
        for (std::int32_t e = 0; e < kCount; ++e)
            sizes[e] = -1.0 - e;
        element_sizes_compute(areas.data(), volumes.data(), faces.data(), sizes.data(), sf.data(),
                              kHexLinear, 8, 6, kCount, element_size_factor(kHexLinear), 4);
        for (std::int32_t e = 0; e < kCount; ++e)
            EXPECT_EQ(sizes[e], alone[e]) << "width " << width << ", element " << e;
    }
    lane_width_select(0);
}
