// The fill template: radii within their bounds, the sum of their cubes, no two spheres
// overlapping, also across the faces of the cube, where copies of it meet, and the two fixed
// spheres that eroded elements rely on.
#include "particles/packing_template.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

using namespace tervane;

double radius(int k) {
    return packing_template_radius[k / kPackingTableLength][k % kPackingTableLength];
}
const double* centre(int k) {
    return packing_template_centre[k / kPackingTableLength][k % kPackingTableLength];
}

TEST(PackingTemplate, RadiiAndTheirCubesMatchTheTemplate) {
    double lo = 1.0, hi = 0.0, sum = 0.0;
    for (int k = 0; k < kPackingSpheres; ++k) {
        lo = std::min(lo, radius(k));
        hi = std::max(hi, radius(k));
        sum += radius(k);
        for (int x = 0; x < 3; ++x) {
            EXPECT_GT(centre(k)[x], 0.0);
            EXPECT_LE(centre(k)[x], 1.0);
        }
    }
    EXPECT_GE(lo, 0.023939);
    EXPECT_LE(hi, 0.025665);
    EXPECT_NEAR(sum / kPackingSpheres, 0.024634, 2e-6);
    EXPECT_NEAR(packing_template_cube_sum(), 0.14951, 1e-4);
}

TEST(PackingTemplate, FirstTwoSpheresAreFixedAndTheArrayViewMatches) {
    const double fixed[2][4] = {{0.0471, 0.141, 0.773, 0.024485}, {0.437, 0.56, 0.237, 0.024696}};
    for (int k = 0; k < 2; ++k) {
        for (int x = 0; x < 3; ++x)
            EXPECT_DOUBLE_EQ(centre(k)[x], fixed[k][x]) << "sphere " << k + 1;
        EXPECT_NEAR(radius(k), fixed[k][3], 1e-9) << "sphere " << k + 1;
    }
    // Eroded elements size the cube by the reciprocal of the radius of sphere 1.
    EXPECT_DOUBLE_EQ(1.0 / radius(0), kSpherePackingScale);

    const auto& table = sphere_packing_table();
    for (const int k : {0, 1, 999, 1000, 5432, kPackingSpheres - 1}) {
        const PackedSphere& s = table[static_cast<std::size_t>(k)];
        EXPECT_EQ(s.x, centre(k)[0]);
        EXPECT_EQ(s.y, centre(k)[1]);
        EXPECT_EQ(s.z, centre(k)[2]);
        EXPECT_EQ(s.r, radius(k));
    }
}

TEST(PackingTemplate, NoTwoSpheresOverlapInTheTiledCube) {
    // Cells of at least the largest contact distance; the nearest periodic copy of each pair.
    constexpr int n = 19; // 1 / 19 > 2 x 0.025665
    std::vector<std::vector<int>> cells(n * n * n);
    const auto cell = [](double v) { return std::min(int(v * n), n - 1); };
    for (int k = 0; k < kPackingSpheres; ++k)
        cells[cell(centre(k)[0]) + n * (cell(centre(k)[1]) + n * cell(centre(k)[2]))].push_back(k);
    int overlaps = 0;
    for (int k = 0; k < kPackingSpheres; ++k) {
        const int c[3] = {cell(centre(k)[0]), cell(centre(k)[1]), cell(centre(k)[2])};
        for (int a = -1; a <= 1; ++a)
            for (int b = -1; b <= 1; ++b)
                for (int e = -1; e <= 1; ++e)
                    for (const int q : cells[(c[0] + a + n) % n +
                                             n * ((c[1] + b + n) % n + n * ((c[2] + e + n) % n))]) {
                        if (q <= k) continue;
                        double d2 = 0.0;
                        for (int x = 0; x < 3; ++x) {
                            double d = centre(q)[x] - centre(k)[x];
                            d -= std::round(d);
                            d2 += d * d;
                        }
                        if (std::sqrt(d2) < radius(k) + radius(q)) ++overlaps;
                    }
    }
    EXPECT_EQ(overlaps, 0);
}

} // namespace
