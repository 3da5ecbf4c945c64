// A metal hexahedron refilled with SPH particles when its points fail, in a run whose particles
// step on the device (a host device): the particles carry the element's history, stresses and
// pressure into their device steps as they do on the host.
#include "core/named_arrays.hpp"
#include "particles/particle_ties.hpp"
#include "support/deck_run.hpp"
#include "support/in_process_run.hpp"
#include "support/result_rows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

using tervane::testing::DeckRun;
using tervane::testing::InProcessRun;
using tervane::testing::run_deck_text;
using tervane::testing::slurp;

// sensor.out columns (from 0): 0 time, 1 sensor, 13-18 stress, 29 plastic strain, 35 damage.
constexpr std::size_t kTime = 0, kPlastic = 29, kDamage = 35;

using SensorRows = std::map<int, std::vector<std::vector<double>>>;

SensorRows sensor_rows(bool device) {
    std::string deck = slurp(std::string(TERVANE_TEST_DECKS) + "/particles/e2s_shared_face.k");
    deck.replace(deck.rfind("*END"), 4,
                 "*OUTPUT_SENSOR\n1, 1, 0.0025, 0.0025, 0.0025\n"
                 "*OUTPUT_SENSOR\n2, 1, 0.0075, 0.0075, 0.0075\n*END");
    if (device) deck = "*GPU\n0, 0, 1\n" + deck;
    DeckRun r;
    run_deck_text(r, deck);
    EXPECT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    SensorRows rows;
    for (const auto& row : result_rows(r.file("sensor.out")))
        if (row.size() == 42) rows[static_cast<int>(row[1])].push_back(row);
    return rows;
}

// The first line of a sensor without its element's stress tensor: the particle's first.
std::size_t first_particle_line(const std::vector<std::vector<double>>& r) {
    std::size_t k = 1;
    while (k < r.size() &&
           std::any_of(r[k].begin() + 13, r[k].begin() + 19, [](double x) { return x != 0.0; }))
        ++k;
    return k;
}

// The element hands over a plastic strain of 0.0085 (sensor 1) and 0.0074 (sensor 2) and a damage
// of 0.85-0.99; on the host path both particles reach damage 1 within two steps and keep their
// plastic strain from then on. A device step that starts from the pool's blank history gives
// 0.0003 and damage 0.014 instead; one that misses the element's pressure in the particle's
// pressure slot grows sensor 2's damage to 0.856 instead of 0.894 in the step after the
// conversion, so that particle yields one step longer and ends 2.8 % higher. The device stage
// runs the host's bodies, so the printed values agree to the digit. The pressures follow each
// path's own dynamics from then on and are not compared line by line.
TEST(E2sDeviceParticles, ConvertedParticlesKeepTheElementsHistoryThroughTheirDeviceSteps) {
    const SensorRows host = sensor_rows(false), device = sensor_rows(true);
    for (const int s : {1, 2}) {
        const auto& h = host.at(s);
        const auto& d = device.at(s);
        ASSERT_EQ(h.size(), d.size()) << "sensor " << s;
        const std::size_t k = first_particle_line(h);
        ASSERT_EQ(first_particle_line(d), k) << "sensor " << s;
        ASSERT_LT(k + 3, h.size()) << "converted too late to follow";
        for (std::size_t j = k; j < h.size(); ++j) {
            const double ph = h[j][kPlastic], pd = d[j][kPlastic];
            ASSERT_GT(ph, 0.005) << "sensor " << s << " at " << h[j][kTime];
            EXPECT_EQ(pd, ph) << "sensor " << s << " at " << h[j][kTime];
            EXPECT_EQ(d[j][kDamage], h[j][kDamage]) << "sensor " << s << " at " << h[j][kTime];
        }
    }
}

// The particles converted next to the face the element that stays shares with the failed one
// are tied to that face. The ties are the host's (their springs act between the device steps and
// reach the particles as forces); the device step must move a tied particle as the host step
// does, and the element must feel the same pull.
struct TiedState {
    std::vector<std::int32_t> particle, face, held;
    std::vector<float> x, v;                // three per tied particle
    std::vector<std::vector<double>> part2; // part.out lines of the element that stays
};

TiedState tied_state(bool device) {
    namespace t = tervane;
    std::string deck = slurp(std::string(TERVANE_TEST_DECKS) + "/particles/e2s_shared_face.k");
    if (device) deck = "*GPU\n0, 0, 1\n" + deck;
    InProcessRun run;
    run.build(deck);
    run.run();
    TiedState s;
    const std::int64_t before =
        std::int64_t{t::at(t::ip_pdomain_idata, 1)} + t::at(t::ip_pdomain_idata, 2);
    for (std::int32_t k = 0; k < t::particle_tie_count; ++k) {
        const std::int32_t* ti = t::ptr(t::ip_pdomain_imerge) + t::kParticleTieWords * k;
        const std::int32_t p = ti[0];
        s.particle.push_back(p);
        s.face.push_back(ti[2]);
        s.held.push_back(t::at(t::ip_pdomain_cparm, p - before));
        for (int a = 0; a < 3; ++a) {
            s.x.push_back(t::at(t::ip_pdomain_coord, 8 * std::int64_t{p - 1} + a + 1));
            s.v.push_back(t::at(t::ip_pdomain_velo, 8 * std::int64_t{p - 1} + a + 1));
        }
    }
    for (const auto& r : result_rows(run.file("part.out")))
        if (r.size() > 15 && r[1] == 2.0) s.part2.push_back(r);
    return s;
}

TEST(E2sDeviceParticles, ConvertedParticlesTiedToTheRemainingElementMoveAsOnTheHost) {
    const TiedState h = tied_state(false), d = tied_state(true);
    ASSERT_GT(h.particle.size(), 10u) << "too few converted particles were tied";
    ASSERT_EQ(d.particle, h.particle);
    EXPECT_EQ(d.face, h.face);
    // All still held at the end, on both paths.
    EXPECT_EQ(h.held, std::vector<std::int32_t>(h.particle.size(), 1));
    EXPECT_EQ(d.held, h.held);
    // The tied particles end where the host puts them, at its speeds (the device stage runs
    // the host's bodies in the host's order).
    double fastest = 0.0;
    for (std::size_t k = 0; k < h.x.size(); ++k) {
        EXPECT_EQ(d.x[k], h.x[k]) << "tie " << k / 3 << " axis " << k % 3;
        EXPECT_EQ(d.v[k], h.v[k]) << "tie " << k / 3 << " axis " << k % 3;
        fastest = std::max(fastest, std::abs(double(h.v[k])));
    }
    ASSERT_GT(fastest, 1.0) << "the tied particles hardly moved: nothing to compare";
    // The element that stays takes the ties' pull alike: its momentum line by line.
    constexpr std::size_t kPartPx = 15;
    ASSERT_EQ(d.part2.size(), h.part2.size());
    ASSERT_GT(h.part2.size(), 3u);
    EXPECT_NE(h.part2.back()[kPartPx], h.part2.front()[kPartPx]) << "the element felt no pull";
    for (std::size_t j = 0; j < h.part2.size(); ++j)
        EXPECT_EQ(d.part2[j][kPartPx], h.part2[j][kPartPx]) << "at " << h.part2[j][0];
}

// Device runs that must give the host run's files line by line (the device stage runs the
// host's bodies in the host's order):
// - the element's pool belongs to a sub-domain of a ceramic model, one of those that carry a
//   deviatoric stress without raising the domain's stress flag: the converted particles take
//   the element's stresses on the host, and the device's material update must start from them
//   too (from the pool's zero stresses the device run drifted from its first step after the
//   conversion on, 81 of 101 sub-domain lines off);
// - the element erodes because its time step falls below its part's limit, which happens in
//   the time-step phase, after the stress update's re-sync: its particles must reach the device
//   before that cycle's particle step (else they started from the pool's blank history, plastic
//   strain 0.0003 for the element's 0.0052).
TEST(E2sDeviceParticles, DeviceRunsOfConvertedParticlesGiveTheHostsFiles) {
    struct Case {
        const char* name;
        std::string from, to;
    };
    const std::vector<Case> cases = {
        {"ceramic pool", "*PARTICLE_SPH\n1\n1, 5, 200, 0, 0, 1\n",
         "*MAT_JH_CERAMIC\n4, 7800, 1.935e11, 0, 0, 0, 0\n"
         "0.96, 0.35, 0, 1.0, 0.65, 1.0, 3.7e8, 0\n"
         "1.17e10, 0, 1.0, 0.48, 0.48, 2.204e11, 3.61e11, 0\n0, 0, 0, 0, 0\n"
         "*PARTICLE_SPH\n1\n4, 5, 200, 0, 0, 1\n"},
        {"time-step erosion", "*PART\n1, 1\n", "*PART\n1, 1, 0, 0, 0, 1.22e-6\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string deck = slurp(std::string(TERVANE_TEST_DECKS) + "/particles/e2s_shared_face.k");
        const auto at = deck.find(c.from);
        ASSERT_NE(at, std::string::npos);
        deck.replace(at, c.from.size(), c.to);
        DeckRun host, device;
        run_deck_text(host, deck);
        run_deck_text(device, "*GPU\n0, 0, 1\n" + deck);
        ASSERT_EQ(host.res.exitCode, 0) << host.res.out << host.res.err;
        ASSERT_EQ(device.res.exitCode, 0) << device.res.out << device.res.err;
        constexpr std::size_t kCount = 12; // particle_sub_domain.out: particles in the sub-domain
        const auto sph = result_rows(host.file("particle_sub_domain.out"));
        ASSERT_GT(sph.size(), 3u);
        ASSERT_EQ(sph.front()[kCount], 0.0);
        ASSERT_GT(sph[sph.size() - 3][kCount], 0.0) << "converted too late to follow";
        for (const char* name : {"particle_sub_domain.out", "particle_domain.out", "part.out"}) {
            const auto h = result_rows(host.file(name)), d = result_rows(device.file(name));
            ASSERT_EQ(d.size(), h.size()) << name;
            for (std::size_t j = 0; j < h.size(); ++j)
                EXPECT_EQ(d[j], h[j]) << name << " line " << j << " at " << h[j][0];
        }
    }
}

} // namespace
