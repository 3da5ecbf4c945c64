// The laws of one glue line point, one glue surface point and one spot weld point, and the glue
// points a glue line places along its path.

#include "connectors/bonds.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace tervane;

namespace {

const double kZ[3] = {0.0, 0.0, 1.0};

// Opens a point along direction u (unit) from 0 to `end` in `steps` equal steps; returns the
// dissipated energy summed over the steps and leaves the last force and damage.
template <class Law>
double open_steadily(Law law, const double* u, double end, int steps, double& damage,
                     double* force) {
    double total = 0.0;
    damage = 0.0;
    for (int i = 1; i <= steps; ++i) {
        const double s = end * i / steps;
        const double g[3] = {s * u[0], s * u[1], s * u[2]};
        double elastic = 0.0, dissipated = 0.0;
        law(g, damage, force, elastic, dissipated);
        total += dissipated;
    }
    return total;
}

TEST(GlueLineLaw, ElasticOpeningDamageAndCompression) {
    // No gap: no force and no energy.
    {
        const GlueLineLaw law{20, 20, 0.05, 0.05, 1000, 500};
        const double g[3] = {0, 0, 0};
        double d = 0.0, f[3], e = 1.0, w = 1.0;
        glue_line_point_law(law, g, kZ, 2.0, d, f, e, w);
        EXPECT_EQ(f[0], 0.0);
        EXPECT_EQ(f[2], 0.0);
        EXPECT_EQ(e, 0.0);
        EXPECT_EQ(w, 0.0);
    }
    // Below the strength: F = A kn g_n along m, e = 0.5 F g.
    {
        const GlueLineLaw law{20, 20, 0.05, 0.05, 1000, 500};
        const double g[3] = {0, 0, 0.01};
        double d = 0.0, f[3], e = 0.0, w = 0.0;
        glue_line_point_law(law, g, kZ, 2.0, d, f, e, w);
        EXPECT_DOUBLE_EQ(f[2], 20.0);
        EXPECT_DOUBLE_EQ(e, 0.1);
        EXPECT_EQ(d, 0.0);
    }
    // Linear softening: onset at 0.005, damage 0.8 at 0.0125, failed from 0.02 on.
    const GlueLineLaw law{5, 5, 0.05, 0.05, 1000, 1000};
    const struct {
        double gap, damage;
    } rows[] = {{0.004, 0.0}, {0.0125, 0.8}, {0.02, 1.0}, {0.03, 1.0}};
    for (const auto& row : rows) {
        const double g[3] = {0, 0, row.gap};
        double d = 0.0, f[3], e = 0.0, w = 0.0;
        glue_line_point_law(law, g, kZ, 1.0, d, f, e, w);
        EXPECT_NEAR(d, row.damage, 1e-12) << row.gap;
        EXPECT_NEAR(f[2], 1000.0 * row.gap * (1.0 - row.damage), 1e-9) << row.gap;
    }
    // Opened slowly to failure, the point dissipates G_I per area.
    double d = 0.0, f[3];
    const double total =
        open_steadily([&](const double* g, double& dd, double* ff, double& e,
                          double& w) { glue_line_point_law(law, g, kZ, 1.0, dd, ff, e, w); },
                      kZ, 0.025, 5000, d, f);
    EXPECT_EQ(d, 1.0);
    EXPECT_NEAR(total, 0.05, 0.05 * 0.01);
    // Compression: no damage grows, the normal force still pushes back, scaled by old damage.
    {
        const double g[3] = {0, 0, -0.05};
        double dd = 0.5, ff[3], e = 0.0, w = 0.0;
        glue_line_point_law(law, g, kZ, 1.0, dd, ff, e, w);
        EXPECT_EQ(dd, 0.5);
        EXPECT_DOUBLE_EQ(ff[2], -25.0);
    }
    // Without a strength the point is elastic for ever.
    {
        const GlueLineLaw elastic_only{0, 5, 0.05, 0.05, 1000, 1000};
        const double g[3] = {0, 0, 1.0};
        double dd = 0.0, ff[3], e = 0.0, w = 0.0;
        glue_line_point_law(elastic_only, g, kZ, 1.0, dd, ff, e, w);
        EXPECT_EQ(dd, 0.0);
        EXPECT_DOUBLE_EQ(ff[2], 1000.0);
    }
}

TEST(GlueSurfaceLaw, QuadraticSofteningInEachModeAndCompression) {
    struct Mode {
        const char* name;
        double u[3];
        double strength, stiffness, energy;
    };
    const GlueSurfaceLaw law{4.0, 2.0, 0.03, 0.05, 800.0, 300.0};
    const Mode modes[] = {{"opening", {0, 0, 1}, 4.0, 800.0, 0.03},
                          {"shear", {1, 0, 0}, 2.0, 300.0, 0.05}};
    for (const Mode& m : modes) {
        const double d0 = m.strength / m.stiffness;
        const double df = 0.25 * d0 + 1.5 * m.energy / m.strength;
        const auto at = [&](double s, double& damage) {
            const double g[3] = {s * m.u[0], s * m.u[1], s * m.u[2]};
            double f[3], e = 0.0, w = 0.0;
            glue_surface_point_law(law, g, kZ, 1.0, damage, f, e, w);
            return std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
        };
        double d = 0.0;
        EXPECT_NEAR(at(0.999 * d0, d), 0.999 * m.strength, 1e-12) << m.name;
        EXPECT_EQ(d, 0.0) << m.name;
        // Halfway through the softening the traction is strength (1 - 0.25).
        EXPECT_NEAR(at(0.5 * (d0 + df), d), 0.75 * m.strength, 1e-12) << m.name;
        EXPECT_NEAR(d, 0.5, 1e-12) << m.name;
        EXPECT_NEAR(at(0.999 * df, d), 0.0, 0.01 * m.strength) << m.name;
        EXPECT_LT(d, 1.0) << m.name;
        at(df, d);
        EXPECT_EQ(d, 1.0) << m.name;
        // The area under the whole curve is the fracture energy, all of it dissipated once the
        // point has failed.
        double f[3];
        const double total =
            open_steadily([&](const double* g, double& dd, double* ff, double& e,
                              double& w) { glue_surface_point_law(law, g, kZ, 1.0, dd, ff, e, w); },
                          m.u, 1.01 * df, 20000, d, f);
        EXPECT_NEAR(total, m.energy, 0.01 * m.energy) << m.name;
    }
    // Compression pushes back with kn and does not damage.
    const double g[3] = {0, 0, -1.0};
    double d = 0.0, f[3], e = 0.0, w = 0.0;
    glue_surface_point_law(law, g, kZ, 2.0, d, f, e, w);
    EXPECT_EQ(d, 0.0);
    EXPECT_DOUBLE_EQ(f[2], -1600.0);
    // Without a shear strength the point is a linear spring for ever.
    const GlueSurfaceLaw elastic_only{4.0, 0.0, 0.03, 0.05, 800.0, 300.0};
    const double far[3] = {0.0, 0.0, 1.0};
    glue_surface_point_law(elastic_only, far, kZ, 1.0, d, f, e, w);
    EXPECT_EQ(d, 0.0);
    EXPECT_DOUBLE_EQ(f[2], 800.0);
}

TEST(SpotWeldLaw, TriangleUnloadingCompressionAndNeverFailing) {
    const SpotWeldLaw law{100.0, 100.0, 1.0, 1.0, 1.0e4};
    // Pure pull: up to 100 at 0.01, down to 0 at 0.02, Wn dissipated.
    double d = 0.0, total = 0.0, largest = 0.0;
    for (int i = 1; i <= 3000; ++i) {
        double w = 0.0;
        const double f = spot_weld_point_law(law, 0.025 * i / 3000, 1.0, d, w);
        largest = std::max(largest, f);
        total += w;
        if (i == 1200) {
            EXPECT_NEAR(f, 100.0, 1e-9);
        }
        if (i == 1800) {
            EXPECT_NEAR(f, 50.0, 1e-9);
        }
    }
    EXPECT_LE(largest, 100.0);
    EXPECT_EQ(d, 1.0);
    EXPECT_NEAR(total, 1.0, 1e-12);
    // Unloading after partial damage follows the secant to the origin.
    d = 0.0;
    double w = 0.0;
    EXPECT_NEAR(spot_weld_point_law(law, 0.015, 1.0, d, w), 50.0, 1e-9);
    EXPECT_NEAR(d, 0.5, 1e-12);
    EXPECT_NEAR(spot_weld_point_law(law, 0.0075, 1.0, d, w), 25.0, 1e-9);
    EXPECT_EQ(w, 0.0);
    // Compression while undamaged: k |delta|, no damage.
    d = 0.0;
    EXPECT_NEAR(spot_weld_point_law(law, -0.003, 0.2, d, w), 30.0, 1e-9);
    EXPECT_EQ(d, 0.0);
    // A failure force given as 0 (stored as 1.0e20) never fails: 2 W / F_f is far below F_f / k.
    const SpotWeldLaw never{1.0e20, 1.0e20, 1.0, 1.0, 1.0e4};
    d = 0.0;
    for (double delta : {0.01, 0.5, 5.0}) {
        EXPECT_NEAR(spot_weld_point_law(never, delta, 1.0, d, w), 1.0e4 * delta, 1e-6 * delta);
        EXPECT_EQ(d, 0.0);
        EXPECT_EQ(w, 0.0);
    }
}

TEST(GluePathPoints, SpacingAreasClosedPathsAndTheBound) {
    struct Case {
        const char* name;
        std::vector<double> path;
        double dx, width;
        std::vector<double> x, areas;
        bool closed;
    };
    const std::vector<double> line = {0, 0, 0, 10, 0, 0};
    const std::vector<double> square = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0};
    const double third = 10.0 / 3.0;
    const Case cases[] = {
        {"dx 3",
         line,
         3.0,
         2.0,
         {0, third, 2 * third, 10},
         {third, 2 * third, 2 * third, third},
         false},
        {"dx 4 rounds 2.5 up",
         line,
         4.0,
         2.0,
         {0, third, 2 * third, 10},
         {third, 2 * third, 2 * third, third},
         false},
        {"dx 0", line, 0.0, 2.0, {0, 10}, {10, 10}, false},
        {"closed square", square, 1.0, 1.0, {0, 1, 1, 0}, {1, 1, 1, 1}, true},
        {"one point", {0, 0, 0}, 1.0, 2.0, {0}, {3.141592653589793}, false},
    };
    for (const Case& c : cases) {
        std::vector<double> out;
        bool closed = false;
        ASSERT_TRUE(glue_path_points(c.path, c.dx, c.width, 1000, out, closed)) << c.name;
        ASSERT_EQ(out.size(), 4 * c.areas.size()) << c.name;
        EXPECT_EQ(closed, c.closed) << c.name;
        for (std::size_t k = 0; k < c.areas.size(); ++k) {
            EXPECT_NEAR(out[4 * k], c.x[k], 1e-6) << c.name << " point " << k;
            EXPECT_NEAR(out[4 * k + 3], c.areas[k], 1e-12) << c.name << " point " << k;
        }
    }
    // t = l / n is formed in single precision.
    std::vector<double> out;
    bool closed = false;
    ASSERT_TRUE(glue_path_points(line, 3.0, 2.0, 1000, out, closed));
    EXPECT_EQ(out[4], 10.0 * static_cast<double>(1.0f / 3.0f));
    // A spacing too fine for the storage places nothing.
    EXPECT_FALSE(glue_path_points(line, 1.0e-9, 2.0, 1000, out, closed));
    EXPECT_TRUE(out.empty());
}

} // namespace
