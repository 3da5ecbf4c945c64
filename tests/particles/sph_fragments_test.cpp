// SPH fragments on particle domains filled straight into the named arrays: two bodies moving
// apart, the linking rules (damage, the strict reach, particles out of play) and the list order.
#include "core/smp.hpp"
#include "elements/solid_fixture.hpp"
#include "model/feature_counts.hpp"
#include "model/run_settings.hpp"
#include "particles/particle_domain.hpp"
#include "particles/sph_fragments.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <cmath>
#include <vector>

using namespace tervane;
using solidtest::sized;

namespace {

struct Particle {
    std::array<float, 3> x;
    std::array<float, 3> v;
    float m = 1.0f;
    float r = 0.05f;
    float h = 1.0f;
    float damage = 0.0f;
    std::int32_t leak = 0;
};

class SphFragments : public solidtest::SolidModel {
  protected:
    // Two air particles in front of the SPH ones, one SPH sub-domain of material 1 (density
    // rho) over every SPH particle, and a domain box around them all.
    void domain(const std::vector<Particle>& sph, double rho) {
        const std::int64_t before = 2, n = static_cast<std::int64_t>(sph.size());
        const std::int64_t all = before + n;
        sized(ip_pdomain_idata, 100);
        at(ip_pdomain_idata, 1) = static_cast<std::int32_t>(before);
        at(ip_pdomain_idata, 4) = static_cast<std::int32_t>(n);
        at(ip_pdomain_idata, 40) = 1;
        sized(ip_pdomain_rdata, 100);
        for (int a = 0; a < 3; ++a) {
            at(ip_pdomain_rdata, 1 + a) = -100.0f;
            at(ip_pdomain_rdata, 4 + a) = 100.0f;
        }
        sized(ip_pdomain_coord, 8 * all);
        sized(ip_pdomain_velo, 8 * all);
        sized(ip_pdomain_leak, all);
        sized(ip_pdomain_cmat_sph, 3 * n);
        sized(ip_pdomain_hist, 23 * n);
        for (std::int64_t i = 0; i < n; ++i) {
            const Particle& q = sph[static_cast<std::size_t>(i)];
            const std::int64_t p = before + i + 1;
            for (int a = 0; a < 3; ++a) {
                at(ip_pdomain_coord, 8 * (p - 1) + a + 1) = q.x[static_cast<std::size_t>(a)];
                at(ip_pdomain_velo, 8 * (p - 1) + a + 1) = q.v[static_cast<std::size_t>(a)];
            }
            at(ip_pdomain_coord, 8 * (p - 1) + 4) = q.r;
            at(ip_pdomain_velo, 8 * (p - 1) + 4) = q.m;
            at(ip_pdomain_leak, p) = q.leak;
            at(ip_pdomain_cmat_sph, n + i + 1) = q.h;
            at(ip_pdomain_hist, 2 * n + i + 1) = q.damage;
        }
        sized(ip_pdomain_isph, kSphRecordWords);
        at(ip_pdomain_isph, 1) = 1;
        at(ip_pdomain_isph, 3) = 1;
        at(ip_pdomain_isph, 4) = static_cast<std::int32_t>(n);
        sized(ip_mat_parm, kMatParmWords);
        at(ip_mat_parm, 1) = rho;
        sized(ip_scratch_1, 6 * all);
        run_settings.fragment_output_flags = 2;
        sph_fragment_arrays_create();
    }
    // Fragment f's particles as listed.
    std::vector<std::int32_t> members(std::int32_t f) {
        std::vector<std::int32_t> out;
        std::int32_t first = 1;
        for (std::int32_t g = 1; g < f; ++g)
            first += at(ip_sph_frag_num, g);
        for (std::int32_t k = 0; k < at(ip_sph_frag_num, f); ++k)
            out.push_back(at(ip_sph_frag_list, first + k));
        return out;
    }
    void TearDown() override {
        run_settings.fragment_output_flags = 0;
        sph_fragment_count = 0;
        SolidModel::TearDown();
    }
};

// A small ball of seven particles around centre c, spacing 0.4 (reach 0.6 with h = 1).
std::vector<Particle> ball(std::array<float, 3> c, float vx, float m) {
    std::vector<Particle> out;
    const float d[7][3] = {{0, 0, 0},     {0.4f, 0, 0}, {-0.4f, 0, 0}, {0, 0.4f, 0},
                           {0, -0.4f, 0}, {0, 0, 0.4f}, {0, 0, -0.4f}};
    for (const auto& o : d) {
        Particle p;
        p.x = {c[0] + o[0], c[1] + o[1], c[2] + o[2]};
        p.v = {vx, 0.0f, 0.0f};
        p.m = m;
        out.push_back(p);
    }
    return out;
}

double box_volume(const float* s) {
    const double a[3] = {s[0], s[1], s[2]}, b[3] = {s[3], s[4], s[5]}, c[3] = {s[6], s[7], s[8]};
    return std::abs(a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                    a[2] * (b[0] * c[1] - b[1] * c[0]));
}

TEST_F(SphFragments, TwoBodiesMovingApartAreTwoFragmentsWithTheirMassVelocityAndBox) {
    std::vector<Particle> sph = ball({-5.0f, 0.0f, 0.0f}, -10.0f, 0.002f);
    const std::vector<Particle> right = ball({5.0f, 1.0f, 0.0f}, 10.0f, 0.003f);
    sph.insert(sph.end(), right.begin(), right.end());
    const double rho = 7800.0;
    domain(sph, rho);
    sph_fragments_output();
    ASSERT_EQ(sph_fragment_count, 2);
    const double m[2] = {7 * 0.002, 7 * 0.003};
    const double v[2] = {-10.0, 10.0};
    const double cx[2] = {-5.0, 5.0};
    for (std::int32_t f = 1; f <= 2; ++f) {
        EXPECT_EQ(at(ip_sph_frag_num, f), 7);
        EXPECT_NEAR(at(ip_sph_frag_mass, f), m[f - 1], 1e-6 * m[f - 1]);
        EXPECT_NEAR(at(ip_sph_frag_velo, 3 * f - 2), v[f - 1], 1e-6 * 10.0);
        EXPECT_EQ(at(ip_sph_frag_velo, 3 * f - 1), 0.0f);
        EXPECT_NEAR(at(ip_sph_frag_cog, 3 * f - 2), cx[f - 1], 1e-6);
        for (std::int32_t a = 0; a < 3; ++a)
            EXPECT_EQ(at(ip_sph_frag_spin, 3 * f - 2 + a), 0.0f);
        const double volume = box_volume(&at(ip_sph_frag_shape, 9 * f - 8));
        EXPECT_NEAR(volume, m[f - 1] / rho, 1e-5 * m[f - 1] / rho) << f;
    }
}

TEST_F(SphFragments, ARotatingPairGetsItsSpinAndASingularOneNone) {
    // Two particles 0.4 apart on x, moving -+1 along y: spin J^-1 L about z.
    for (const float r : {0.05f, 0.0f}) {
        Particle a, b;
        a.x = {-0.2f, 0.0f, 0.0f};
        a.v = {0.0f, -1.0f, 0.0f};
        b.x = {0.2f, 0.0f, 0.0f};
        b.v = {0.0f, 1.0f, 0.0f};
        a.r = b.r = r;
        domain({a, b}, 1000.0);
        sph_fragments_output();
        ASSERT_EQ(sph_fragment_count, 1);
        // L_z = 2 m 0.2, I_zz = 2 m 0.04 + 2 (0.4 m r^2); with r = 0 the tensor has no
        // moment about x, is singular, and the spin is 0.
        const double izz = 2.0 * 0.04 + 0.8 * double(r) * double(r);
        const double want = r > 0.0f ? 0.4 / izz : 0.0;
        EXPECT_NEAR(at(ip_sph_frag_spin, 3), want, 1e-5) << r;
        EXPECT_EQ(at(ip_sph_frag_spin, 1), 0.0f);
        EXPECT_EQ(at(ip_sph_frag_spin, 2), 0.0f);
    }
}

TEST_F(SphFragments, LinkingRules) {
    const auto at_x = [](float x, float damage, std::int32_t leak = 0) {
        Particle p;
        p.x = {x, 0.0f, 0.0f};
        p.v = {0.0f, 0.0f, 0.0f};
        p.damage = damage;
        p.leak = leak;
        return p;
    };
    const struct {
        const char* name;
        std::vector<Particle> sph;
        // Fragments by their listed global particle numbers (the SPH ones start at 3).
        std::vector<std::vector<std::int32_t>> fragments;
    } cases[] = {
        {"BothFullyDamagedStayApart",
         {at_x(0.0f, 1.0f), at_x(0.4f, 1.0f), at_x(5.0f, 0.0f)},
         {{5}, {3}, {4}}},
        {"FullyDamagedJoinsAnIntactNeighbour",
         {at_x(0.0f, 1.0f), at_x(0.4f, 0.0f), at_x(0.8f, 1.0f)},
         {{5, 4, 3}}},
        // No intact seed: every particle on its own, the 0.99 one too.
        {"AllDamagedNoneGrown", {at_x(0.0f, 0.99f), at_x(0.4f, 1.0f)}, {{3}, {4}}},
        // At exactly 0.6 h the pair is not linked; just inside it is.
        {"ReachIsStrict", {at_x(0.0f, 0.0f), at_x(0.6f, 0.0f)}, {{3}, {4}}},
        {"JustInsideTheReach", {at_x(0.0f, 0.0f), at_x(0.59f, 0.0f)}, {{4, 3}}},
        {"OutOfPlayBelongsToNone",
         {at_x(0.0f, 0.0f), at_x(0.4f, 0.0f, 1), at_x(0.8f, 0.0f)},
         {{3}, {5}}},
        {"ListRunsDownward",
         {at_x(0.0f, 0.0f), at_x(0.4f, 0.0f), at_x(0.8f, 0.0f), at_x(1.2f, 0.0f)},
         {{6, 5, 4, 3}}},
    };
    for (const auto& c : cases) {
        domain(c.sph, 1000.0);
        sph_fragments_output();
        ASSERT_EQ(sph_fragment_count, static_cast<std::int32_t>(c.fragments.size())) << c.name;
        for (std::size_t f = 0; f < c.fragments.size(); ++f)
            EXPECT_EQ(members(static_cast<std::int32_t>(f + 1)), c.fragments[f]) << c.name;
    }
}

// The fragments of a cloud against a plain search over every pair: cells hold many
// particles, so the search takes particles out of the cells' middles and skips candidates four
// at a time. The reach (0.6 h of the searching particle) differs per particle, some pairs are
// both fully damaged, and some particles are out of play or in play but not in the grid.
TEST_F(SphFragments, ACloudGivesTheFragmentsOfAPlainSearch) {
    std::uint32_t seed = 7;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    std::vector<Particle> sph(700);
    for (std::size_t i = 0; i < sph.size(); ++i) {
        Particle& q = sph[i];
        q.x = {4.0f * next(), 4.0f * next(), 4.0f * next()};
        q.v = {0.0f, 0.0f, 0.0f};
        q.h = 0.5f + 0.5f * next();
        const float u = next();
        q.damage = u < 0.2f ? 1.0f : (u < 0.25f ? 0.995f : 0.0f);
        const float w = next();
        q.leak = w < 0.04f ? 1 : (w < 0.07f ? 2 : 0);
    }
    // A fully damaged start, so that the first seed is not the first particle.
    sph[0].damage = 0.995f;
    domain(sph, 1000.0);
    sph_fragments_output();

    const std::int32_t before = 2, n = static_cast<std::int32_t>(sph.size());
    std::vector<std::int32_t> label(static_cast<std::size_t>(n), 0);
    std::int32_t k = 0;
    const auto reaches = [&](std::size_t a, std::size_t b) {
        const Particle &p = sph[a], &q = sph[b];
        if (q.leak != 0 || (p.damage == 1.0f && q.damage == 1.0f)) return false;
        double r2 = 0.0;
        for (std::size_t c = 0; c < 3; ++c) {
            const double d = double(q.x[c] - p.x[c]);
            r2 += d * d;
        }
        return static_cast<float>(std::sqrt(r2)) < 0.6f * p.h;
    };
    const auto grow = [&](std::size_t s) {
        label[s] = ++k;
        std::vector<std::size_t> todo{s};
        while (!todo.empty()) {
            const std::size_t a = todo.back();
            todo.pop_back();
            for (std::size_t b = 0; b < sph.size(); ++b)
                if (label[b] == 0 && reaches(a, b)) {
                    label[b] = k;
                    todo.push_back(b);
                }
        }
    };
    std::size_t first = sph.size();
    for (std::size_t i = 0; i < sph.size() && first == sph.size(); ++i)
        if (sph[i].leak != 1 && sph[i].damage < 0.99f) first = i;
    ASSERT_LT(first, sph.size());
    grow(first);
    for (std::size_t i = first + 1; i < sph.size(); ++i)
        if (sph[i].leak != 1 && sph[i].damage < 1.0f && label[i] == 0) grow(i);
    for (std::size_t i = 0; i < sph.size(); ++i)
        if (sph[i].leak != 1 && label[i] == 0) label[i] = ++k;

    ASSERT_EQ(sph_fragment_count, k);
    std::int32_t grown = 0;
    for (std::int32_t f = 1; f <= k; ++f) {
        std::vector<std::int32_t> expected;
        for (std::int32_t i = n - 1; i >= 0; --i)
            if (label[static_cast<std::size_t>(i)] == f) expected.push_back(before + i + 1);
        grown += expected.size() > 1 ? 1 : 0;
        ASSERT_EQ(members(f), expected) << "fragment " << f;
    }
    // The cloud is neither one body nor dust.
    EXPECT_GT(grown, 5);
    EXPECT_LT(k, n / 2);
}

TEST_F(SphFragments, NothingInPlayNoFragment) {
    Particle p;
    p.x = {0.0f, 0.0f, 0.0f};
    p.v = {0.0f, 0.0f, 0.0f};
    p.leak = 1;
    domain({p}, 1000.0);
    sph_fragment_count = 9;
    sph_fragments_output();
    EXPECT_EQ(sph_fragment_count, 0);
}

TEST_F(SphFragments, AParticleOfNoSubdomainTakesItsReferenceDensity) {
    Particle p;
    p.x = {0.0f, 0.0f, 0.0f};
    p.v = {0.0f, 0.0f, 0.0f};
    p.m = 2.0f;
    p.r = 0.1f;
    domain({p}, 1000.0);
    at(ip_pdomain_isph, 3) = 2; // the record no longer holds particle 1
    at(ip_pdomain_isph, 4) = 2;
    sized(ip_pdomain_dens0, 3);
    at(ip_pdomain_dens0, 3) = 500.0f;
    sph_fragments_output();
    ASSERT_EQ(sph_fragment_count, 1);
    // A lone sphere: a cube of volume m / rho0 along the axes.
    const float* s = &at(ip_sph_frag_shape, 1);
    EXPECT_NEAR(box_volume(s), 2.0 / 500.0, 1e-6 * 2.0 / 500.0);
    EXPECT_NEAR(std::abs(s[0]) + std::abs(s[1]) + std::abs(s[2]), std::cbrt(2.0 / 500.0), 1e-6);
}

TEST_F(SphFragments, ManyFragmentsGiveTheSameBitsOnFourThreads) {
    // Enough balls for the properties loop to be split; each spins and drifts its own way.
    std::vector<Particle> sph;
    for (int b = 0; b < 96; ++b) {
        std::vector<Particle> one = ball({3.0f * float(b % 8), 3.0f * float(b / 8), 0.0f},
                                         0.1f * float(b), 0.001f * float(1 + b % 5));
        for (std::size_t k = 0; k < one.size(); ++k) {
            one[k].v[1] = 0.3f * float(k) - 0.01f * float(b);
            one[k].m *= 1.0f + 0.1f * float(k);
        }
        sph.insert(sph.end(), one.begin(), one.end());
    }
    const auto run = [&](std::int32_t threads) {
        smp_start(threads);
        domain(sph, 2700.0);
        sph_fragments_output();
        smp_start(1);
        std::vector<float> out;
        const auto keep = [&](auto array, std::int64_t words) {
            for (std::int64_t k = 1; k <= words; ++k)
                out.push_back(at(array, k));
        };
        const std::int64_t n = sph_fragment_count;
        keep(ip_sph_frag_mass, n);
        keep(ip_sph_frag_cog, 3 * n);
        keep(ip_sph_frag_velo, 3 * n);
        keep(ip_sph_frag_spin, 3 * n);
        keep(ip_sph_frag_shape, 9 * n);
        return out;
    };
    const std::vector<float> one = run(1);
    ASSERT_EQ(sph_fragment_count, 96);
    const std::vector<float> four = run(4);
    ASSERT_EQ(one.size(), four.size());
    EXPECT_EQ(std::memcmp(one.data(), four.data(), one.size() * sizeof(float)), 0);
    // Every fragment got its own values, not those of a neighbour in its range.
    EXPECT_NE(one[1], one[0]);
}

} // namespace
