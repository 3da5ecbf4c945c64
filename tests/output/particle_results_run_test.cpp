// A steel plate over the blast of a particle domain, run whole: every state of the result
// database carries the particles of both sub-domains and the plate as one fragment, and the
// particle sensor samples the gas under the plate.
#include "output/trv_reader.hpp"
#include "support/deck_run.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using tervane::testing::data_lines;
using tervane::testing::DeckRun;

std::vector<double> fields(const std::string& line) {
    std::istringstream in(line);
    std::vector<double> v;
    for (double x; in >> x;)
        v.push_back(x);
    return v;
}

} // namespace

TEST(ParticleResultsRun, StatesCarryParticlesFragmentsAndSensorLines) {
    std::string deck =
        tervane::testing::slurp(TERVANE_SOURCE_DIR "/tests/decks/particles/plate_over_blast.k");
    deck.replace(deck.find("5.0e-4"), 6, "1.0e-4");
    deck.replace(deck.find("P, 1, 20000"), 11, "P, 1, 4000");
    DeckRun r;
    tervane::testing::run_deck_text(
        r,
        tervane::testing::with_before_end(
            deck, "*OUTPUT\n2.5e-5, 2.5e-6, 1.0, 1\n*OUTPUT_SENSOR\n7, -7, 0.5, 0.5, 0.4, 0.1\n"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;

    const std::string out = r.dir.str() + "/out/";
    const auto db = trv_reader::readDatabase(out + "tervane.trv");
    int states = 0;
    for (int k = 0;; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "tervane_%04d.trv", k);
        if (!std::filesystem::exists(out + name)) break;
        ++states;
        SCOPED_TRACE(name);
        const auto chunks = trv_reader::readStateFile(out + name, db.flags);
        // Air and explosive sub-domains: activity, coordinates and velocity, three scalars.
        EXPECT_EQ(trv_reader::chunksWithTag(chunks, 1050).size(), 2u);
        EXPECT_EQ(trv_reader::chunksWithTag(chunks, 1052).size(), 4u);
        EXPECT_EQ(trv_reader::chunksWithTag(chunks, 1051).size(), 6u);
        EXPECT_TRUE(trv_reader::chunksWithTag(chunks, 1063).empty());
        // The plate, 10 x 10 x 1 elements of steel 0.02 thick: one fragment of 157 kg.
        const auto fragments = trv_reader::chunksWithTag(chunks, 1053);
        ASSERT_EQ(fragments.size(), 1u);
        const auto& f = fragments[0]->payload;
        EXPECT_EQ(trv_reader::i32At(f, 8), 100);
        EXPECT_EQ(trv_reader::i32At(f, 12), 1);
        EXPECT_NEAR(trv_reader::f32At(f, 16), 157.0f, 0.01f);
        EXPECT_EQ(trv_reader::i32At(f, 20), 0);
        EXPECT_EQ(f.size(), 4u * (6 + 18 + 100));
    }
    EXPECT_GE(states, 5);

    // Sensor 7: time, id, centre, velocity, four densities, pressure, count.
    int lines = 0, sampled = 0;
    for (const std::string& l : data_lines(r.file("particle_sensor.out"))) {
        const auto v = fields(l);
        ASSERT_EQ(v.size(), 14u) << l;
        EXPECT_EQ(v[1], 7.0);
        ++lines;
        if (v[13] > 0) {
            ++sampled;
            EXPECT_GT(v[8] + v[9], 0.0) << l;
        }
    }
    EXPECT_GE(lines, 20);
    EXPECT_GT(sampled, 0);
}
