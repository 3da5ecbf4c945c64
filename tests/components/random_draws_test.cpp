// The draws of the random initial fields against the laws they sample, and the seeding rule
// that makes a field depend on the seed alone.

#include "model/model_fixture.hpp"

#include "components/random_fields.hpp"
#include "functions/parameters.hpp"
#include "functions/random_generator.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace tervane;

namespace {

class RandomDraws : public modeltest::ModelFixture {};

constexpr int kDraws = 40000;

// Share of draws at or below x.
double empirical(const std::vector<double>& v, double x) {
    int n = 0;
    for (double d : v)
        n += d <= x;
    return static_cast<double>(n) / static_cast<double>(v.size());
}

} // namespace

// Each law: u = exp(-(AV/B)(exp(-BD) - exp(-B D_max))) for the damage, its B = 0 limit
// exp(-AV(D_max - D)), the Weibull law 1 - exp(-V (y/s0)^m) of the yield stress with its
// bounds, and exp(-S ((1 - D)/a)^m) of the surface damage.
TEST_F(RandomDraws, DrawsFollowTheirLaws) {
    parm_set("seed", 123.0);
    const double A = 2.3654e7, V = 1.25e-7, Dmax = 0.694;
    const double s0 = 1.0e8, lower = 0.5e8, upper = 1.5e8;
    const double S = 2.5e-5, a = 6.0056e-3;
    const struct Case {
        const char* name;
        std::function<double()> draw;
        std::function<double(double)> cdf;
        std::vector<double> probes;
    } cases[] = {
        {"exponential", [&] { return damage_draw_exponential(V, A, 4.0, Dmax); },
         [&](double d) { return std::exp(-(A * V / 4.0) * (std::exp(-4.0 * d) - std::exp(-4.0 * Dmax))); },
         {0.0, 0.1, 0.3, 0.6}},
        {"B = 0", [&] { return damage_draw_exponential(V, A, 0.0, Dmax); },
         [&](double d) { return std::exp(-A * V * (Dmax - d)); },
         {0.0, 0.2, 0.5}},
        {"yield stress", [&] { return yield_stress_draw(1.0, s0, 2.0, lower, upper); },
         [&](double y) { return y >= upper ? 1.0 : 1.0 - std::exp(-(y / s0) * (y / s0)); },
         {lower, 1.0e8, 1.4e8, upper}},
        {"surface", [&] { return surface_damage_draw(S, a, 2.0, 0.9); },
         [&](double d) { return d >= 0.9 ? 1.0 : std::exp(-S * std::pow((1.0 - d) / a, 2.0)); },
         {0.0, 0.3, 0.6, 0.9}},
    };
    for (const Case& c : cases) {
        generator_seeded = 0;
        std::vector<double> v(kDraws);
        for (double& d : v)
            d = c.draw();
        for (double p : c.probes)
            EXPECT_NEAR(empirical(v, p), c.cdf(p), 0.01) << c.name << " at " << p;
    }
}

// After the flag is cleared the damage draws start from "%seed" again, whatever was drawn
// before; the surface and yield draws go on with the stream instead.
TEST_F(RandomDraws, DamageDrawsReseedTheOthersContinue) {
    parm_set("seed", 77.0);
    const auto five = [](const std::function<double()>& draw) {
        std::vector<double> v;
        for (int k = 0; k < 5; ++k)
            v.push_back(draw());
        return v;
    };
    const auto damage = [] { return damage_draw_exponential(1.0, 1.0, 1.0, 1.0); };
    const auto yield = [] { return yield_stress_draw(1.0, 1.0, 1.0, 0.0, 1.0e20); };

    generator_seeded = 0;
    const std::vector<double> first = five(damage);
    (void)random_draw_single();
    generator_seeded = 0;
    EXPECT_EQ(five(damage), first);

    generator_seeded = 0;
    const std::vector<double> y1 = five(yield);
    generator_seeded = 0;
    EXPECT_NE(five(yield), y1);
    EXPECT_EQ(generator_seeded, 1);
}
