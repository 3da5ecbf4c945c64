// How a damper splits its force and moment over the entries of its two groups.
#include "connectors/dampers.hpp"

#include "core/vector_tensor.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace tervane;

namespace {

// Each side carries its share of the force (the slave group -F, the master group +F) and a
// couple of forces along its normal whose axial parts sum to zero; with the arms in the plane
// normal to the side, the couple's part along the moment is the moment: opposite to it on the
// slave side, along it on the master side.
TEST(DamperForces, SidesCarryOppositeForcesAndTheMomentAsACouple) {
    // Five nodes of a side in the plane z = 0 around p, with uneven weights.
    const std::vector<double> x = {0.01, 0.0, 0.0,   -0.01, 0.0,   0.0,   0.0, 0.01,
                                   0.0,  0.0, -0.02, 0.0,   0.004, 0.003, 0.0};
    const std::vector<std::int32_t> nodes = {1, 2, 3, 4, 5};
    const std::vector<double> w = {0.3, 0.1, 0.2, 0.15, 0.25};
    const double p[3] = {0.0, 0.0, 0.0}, n[3] = {0.0, 0.0, 1.0};
    const double f[3] = {3.0, -1.0, 20.0};
    const struct {
        double moment[3];
    } cases[] = {{{5.0, 0.0, 0.0}}, {{0.0, -2.0, 0.0}}, {{1.0, 1.0, 0.0}}, {{0.0, 0.0, 0.0}}};
    for (const auto& c : cases) {
        double unit[3] = {c.moment[0], c.moment[1], c.moment[2]}, size = 0.0;
        vec_normalize(unit, size);
        for (double sign : {1.0, -1.0}) {
            std::vector<double> out(15);
            damper_side_forces(nodes.data(), w.data(), 5, x.data(), p, n, f, size, unit, sign,
                               out.data());
            double sum[3] = {0, 0, 0}, couple[3] = {0, 0, 0};
            for (int j = 0; j < 5; ++j) {
                const double* r = x.data() + 3 * j;
                double fj[3] = {out[3 * j], out[3 * j + 1], out[3 * j + 2]}, m[3];
                vec_cross(r, fj, m);
                for (int k = 0; k < 3; ++k) {
                    sum[k] += fj[k];
                    couple[k] += m[k];
                }
            }
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(sum[k], -sign * f[k], 1e-12) << sign;
            // The moment of the force share about p: -sign x (sum w r) x F.
            double centroid[3] = {0, 0, 0}, share[3];
            for (int j = 0; j < 5; ++j)
                for (int k = 0; k < 3; ++k)
                    centroid[k] += w[j] * x[3 * j + k];
            vec_cross(centroid, f, share);
            double along = 0.0;
            for (int k = 0; k < 3; ++k)
                along += (couple[k] + sign * share[k]) * unit[k];
            EXPECT_NEAR(along, -sign * size, 1e-12) << sign;
        }
    }
}

} // namespace
