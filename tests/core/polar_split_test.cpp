#include "core/polar_split.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tervane {
namespace {

using Gradient = std::array<double, 9>; // column order

Gradient product(const Gradient& a, const Gradient& b) {
    Gradient c{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                c[i + 3 * j] += a[i + 3 * k] * b[k + 3 * j];
    return c;
}

// Rotation by angle about the unit axis n, column order.
Gradient rotation(double angle, double x, double y, double z) {
    const double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
    return {c + t * x * x,     t * x * y + s * z, t * x * z - s * y,
            t * x * y - s * z, c + t * y * y,     t * y * z + s * x,
            t * x * z + s * y, t * y * z - s * x, c + t * z * z};
}

// Exact bit patterns: a signed zero or a last-bit difference counts.
void expect_same_bits(const double* a, const double* b, int n, const char* what, int lane) {
    for (int k = 0; k < n; ++k)
        EXPECT_EQ(std::bit_cast<std::uint64_t>(a[k]), std::bit_cast<std::uint64_t>(b[k]))
            << what << " lane " << lane << " component " << k << ": " << a[k] << " " << b[k];
}

// The eight-lane split against the single one, lane by lane.
void expect_lanes_match_single(const std::array<Gradient, 8>& batch) {
    double f[72], r[72], u[48], ui[48];
    for (int q = 0; q < 8; ++q)
        for (int k = 0; k < 9; ++k)
            f[9 * q + k] = batch[q][k];
    defgrad_polar_decompose<8>(f, r, u, ui);
    for (int q = 0; q < 8; ++q) {
        double r1[9], u1[6], ui1[6];
        defgrad_polar_decompose<1>(batch[q].data(), r1, u1, ui1);
        expect_same_bits(r + 9 * q, r1, 9, "R", q);
        expect_same_bits(u + 6 * q, u1, 6, "U", q);
        expect_same_bits(ui + 6 * q, ui1, 6, "U^-1", q);
    }
}

// Every path of the split, each case in every lane: the closed form, no deviator (identity,
// isotropic stretch, a shear too faint to split, a reflection), round-off of a rotation,
// stretches just above and below 0.1 (the latter by the sums over the directions), a repeated
// stretch and large ones. A last batch has no lane in the closed form.
TEST(PolarSplit, EightLanesGiveTheSinglePointNumbers) {
    const Gradient identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const Gradient rot =
        rotation(0.7, 1 / std::sqrt(14.0), 2 / std::sqrt(14.0), 3 / std::sqrt(14.0));
    const Gradient general = {1.02, -0.01, 0.015, 0.03, 0.99, 0.004, -0.011, 0.02, 1.01};
    const Gradient crushed = {0.05, 0, 0, 0.01, 1.2, 0, 0, 0, 0.9};
    const Gradient shear = {1, 0, 0, 0.4, 1, 0, 0, 0, 1};
    const std::vector<Gradient> cases = {
        general,
        identity,
        {1.1, 0, 0, 0, 1.1, 0, 0, 0, 1.1},
        {1, 0, 0, 1e-30, 1, 0, 0, 0, 1},
        {-1, 0, 0, 0, 1, 0, 0, 0, 1},
        rot,
        crushed,
        product(rot, crushed),
        {0.11, 0.002, 0, 0, 1.05, 0, 0.001, 0, 0.98},
        product(rot, {1.2, 0, 0, 0, 1.2, 0, 0, 0, 0.8}),
        product(rot, shear),
        product(rot, general),
        {3.0, 0.5, 0, -0.2, 2.5, 0.1, 0, 0.3, 0.4},
    };
    const int n = static_cast<int>(cases.size());
    for (int start = 0; start < n; ++start) {
        SCOPED_TRACE(start);
        std::array<Gradient, 8> batch;
        for (int q = 0; q < 8; ++q)
            batch[q] = cases[(start + q) % n];
        expect_lanes_match_single(batch);
    }
    std::array<Gradient, 8> spectral;
    for (int q = 0; q < 8; ++q)
        spectral[q] = product(rotation(0.3 * q, 0, 0.6, 0.8), crushed);
    SCOPED_TRACE("no lane in the closed form");
    expect_lanes_match_single(spectral);
}

} // namespace
} // namespace tervane
