// A metal hexahedron refilled with SPH particles when its points fail, in a run whose particles
// step on the device (a host device): the particles carry the element's history, stresses and
// pressure into their device steps as they do on the host.
#include "support/deck_run.hpp"
#include "support/result_rows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

using tervane::testing::DeckRun;
using tervane::testing::run_deck_text;
using tervane::testing::slurp;

// sensor.out columns (from 0): 0 time, 1 sensor, 13-18 stress, 29 plastic strain, 35 damage.
constexpr std::size_t kTime = 0, kPlastic = 29, kDamage = 35;

using SensorRows = std::map<int, std::vector<std::vector<double>>>;

SensorRows sensor_rows(bool device) {
    std::string deck =
        slurp(std::string(TERVANE_TEST_DECKS) + "/particles/e2s_shared_face.k");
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
    while (k < r.size() && std::any_of(r[k].begin() + 13, r[k].begin() + 19,
                                       [](double x) { return x != 0.0; }))
        ++k;
    return k;
}

// The element hands over a plastic strain of 0.0085 (sensor 1) and 0.0074 (sensor 2) and a damage
// of 0.85-0.99; on the host path both particles reach damage 1 within two steps and keep their
// plastic strain from then on. A device step that starts from the pool's blank history gives
// 0.0003 and damage 0.014 instead. The device's damage growth is not the host's to the bit (0.856
// against 0.894 one step after the conversion, with the same plastic strain and pressure), so the
// second particle yields one step longer and ends 2.8 % higher; the test allows 5 %. The
// pressures follow each path's own dynamics from then on and are not compared line by line.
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
            EXPECT_NEAR(pd, ph, 0.05 * ph) << "sensor " << s << " at " << h[j][kTime];
            EXPECT_NEAR(d[j][kDamage], h[j][kDamage], 0.05 * h[j][kDamage] + 1e-6)
                << "sensor " << s << " at " << h[j][kTime];
        }
    }
}

} // namespace
