// The free plate over the outflow blast and a sphere into SPH water with GPU particles: the
// contacts run on the device's contact pass, the structure's momentum is the impulse that pass
// booked, and the contact file is the same for any thread count and device request.
#include "support/deck_run.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

using tervane::testing::data_lines;
using tervane::testing::DeckRun;
using tervane::testing::run_deck_text;
using tervane::testing::slurp;
using tervane::testing::with_before_end;

std::vector<double> fields(const std::string& line) {
    std::istringstream in(line);
    std::vector<double> v;
    for (double x; in >> x;)
        v.push_back(x);
    return v;
}

std::string plate(const std::string& gpu, const std::string& ctype) {
    std::string deck = slurp(TERVANE_SOURCE_DIR "/tests/decks/particles/plate_over_blast.k");
    const std::string from = "0, 0, 0, 0, 0, 0\n0, 0\n";
    deck.replace(deck.find(from), from.size(), "0, 0, 0, 0, 0, 0\n0, " + ctype + "\n");
    // Shortened, with coarser particles: the blast reaches the plate at about 4e-5.
    deck.replace(deck.find("\n5.0e-4\n"), 8, "\n1.5e-4\n");
    deck.replace(deck.find("P, 1, 20000"), 11, "P, 1, 2000");
    return "*GPU\n" + gpu + "\n" + deck;
}

// z-momentum of part 1 (last line of part.out) and z-impulse of the last "TOTAL" line.
void balance(const DeckRun& r, double& momentum, double& impulse) {
    momentum = impulse = 0.0;
    for (const std::string& l : data_lines(r.file("part.out"))) {
        const auto v = fields(l);
        if (v.size() > 17 && v[1] == 1) momentum = v[17];
    }
    for (const std::string& l : data_lines(r.file("particle_contact.out"))) {
        const auto v = fields(l);
        if (v.size() == 24 && v[1] == 0) impulse = v[4];
    }
}

TEST(ParticleContactRun, PlateMomentumIsTheDeviceImpulseForBothContactTypes) {
    for (const char* ctype : {"0", "1"}) {
        DeckRun r;
        run_deck_text(r, plate("0, 0, 1", ctype));
        ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
        double momentum = 0.0, impulse = 0.0;
        balance(r, momentum, impulse);
        EXPECT_GT(impulse, 0.0) << ctype;
        EXPECT_NEAR(momentum, impulse, 0.02 * std::abs(impulse)) << ctype;
    }
}

// A rigid sphere into a column of SPH water, its particles on a host device.
std::string sphere_into_water(const std::string& gpu) {
    return "*GPU\n" + gpu + "\n" +
           slurp(TERVANE_SOURCE_DIR "/tests/decks/particles/sph_sphere_impact.k");
}

TEST(ParticleContactRun, ContactFileIsTheSameForThreadsAndDeviceRequests) {
    const auto plate_deck = [](const std::string& gpu) { return plate(gpu, "0"); };
    for (const auto& deck :
         std::vector<std::string (*)(const std::string&)>{plate_deck, sphere_into_water}) {
        std::string files[3];
        const std::string runs[3][2] = {
            {"0, 0, 1", "*SMP\n1\n"}, {"0, 0, 1", "*SMP\n8\n"}, {"0, 0, 2", "*SMP\n4\n"}};
        for (int k = 0; k < 3; ++k) {
            DeckRun r;
            run_deck_text(r, with_before_end(deck(runs[k][0]), runs[k][1]));
            ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
            files[k] = r.file("particle_contact.out");
        }
        EXPECT_FALSE(files[0].empty());
        EXPECT_EQ(files[0], files[1]);
        EXPECT_EQ(files[0], files[2]);
    }
}

// The device contact pushes SPH particles out by penalty too: the sphere's loss of x-momentum
// is the impulse that the water's particles passed to it, booked in the SPH columns. With 900
// coarser particles one of them lies near more than 100 of the sphere's polygons.
TEST(ParticleContactRun, SphereLosesTheMomentumTheWaterTook) {
    for (const char* count : {"1000", "900"}) {
        SCOPED_TRACE(count);
        std::string deck = sphere_into_water("0, 0, 1");
        const std::string from = "P, 1, 1000,";
        deck.replace(deck.find(from), from.size(), std::string("P, 1, ") + count + ",");
        DeckRun r;
        run_deck_text(r, deck);
        ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
        std::vector<double> first, last;
        for (const std::string& l : data_lines(r.file("part.out"))) {
            const auto v = fields(l);
            if (v.size() <= 17 || v[1] != 1) continue;
            if (first.empty()) first = v;
            last = v;
        }
        std::vector<double> total;
        for (const std::string& l : data_lines(r.file("particle_contact.out"))) {
            const auto v = fields(l);
            if (v.size() == 24 && v[1] == 0) total = v;
        }
        ASSERT_FALSE(last.empty());
        ASSERT_FALSE(total.empty());
        const double lost = last[15] - first[15], impulse = total[2], sph = total[14];
        EXPECT_LT(impulse, -0.05 * first[15]); // the water slowed it by more than 5 %
        EXPECT_NEAR(lost, impulse, 0.02 * std::abs(impulse));
        EXPECT_EQ(sph, impulse); // all of it from the SPH particles
    }
}

// With a solver object on the host devices, the timing report lists the contact pass's rows
// behind the particle module's.
TEST(ParticleContactRun, TimingReportListsTheContactRows) {
    DeckRun r;
    run_deck_text(r, plate("0, 0, 1, 1", "0"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string info = r.file("gpu.info");
    std::size_t from = info.find("\n  Particles ", info.find("[ GPU TIMING INFO ]"));
    ASSERT_NE(from, std::string::npos) << info;
    for (const char* row : {"\n   ps sort ", "\n   ps broad ", "\n   ps fine ", "\n   ps force "}) {
        const std::size_t next = info.find(row, from);
        ASSERT_NE(next, std::string::npos) << row << info;
        from = next;
    }
    EXPECT_EQ(info.find("ps ascii"), std::string::npos); // only under its debug option
}

} // namespace
