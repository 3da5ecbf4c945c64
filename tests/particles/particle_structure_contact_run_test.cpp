// A free steel plate over the outflow blast of a particle domain: the plate's momentum is the
// impulse the particle contacts delivered, with the gas contact (ctype 0) and with the sphere
// contact selected (ctype 1), and the particle contact file is the same for any thread count;
// a rigid sphere of faces smaller than the water particles it meets; a rigid sphere in water
// continued from its dump.
#include "support/deck_edit.hpp"
#include "support/deck_run.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using tervane::testing::data_lines;
using tervane::testing::DeckRun;
using tervane::testing::replaced;
using tervane::testing::run_deck_in;
using tervane::testing::run_deck_text;
using tervane::testing::run_program;
using tervane::testing::slurp;

std::vector<double> fields(const std::string& line) {
    std::istringstream in(line);
    std::vector<double> v;
    for (double x; in >> x;)
        v.push_back(x);
    return v;
}

// z-momentum of part 1 on the last line of part.out and z-impulse of the last totals line
// (part id 0) of particle_contact.out.
void balance(DeckRun& r, const std::string& deck) {
    run_deck_text(r, deck);
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    double momentum = 0.0, impulse = 0.0;
    for (const std::string& l : data_lines(r.file("part.out"))) {
        const auto v = fields(l);
        if (v.size() > 17 && v[1] == 1) momentum = v[17];
    }
    for (const std::string& l : data_lines(r.file("particle_contact.out"))) {
        const auto v = fields(l);
        if (v.size() == 24 && v[1] == 0) impulse = v[4];
    }
    EXPECT_NE(momentum, 0.0);
    EXPECT_NEAR(momentum, impulse, 0.02 * std::abs(impulse));
}

std::string plate_deck(const std::string& line4) {
    std::string deck = slurp(TERVANE_SOURCE_DIR "/tests/decks/particles/plate_over_blast.k");
    const std::string from = "0, 0, 0, 0, 0, 0\n0, 0\n";
    deck.replace(deck.find(from), from.size(), "0, 0, 0, 0, 0, 0\n" + line4 + "\n");
    return deck;
}

// Also the impulse the nodes received reaches their records: node 61, the centre of the
// plate's lower face, shows a growing impulse in node.out.
TEST(ParticleStructureContactRun, PlateMomentumIsTheDeliveredImpulse) {
    DeckRun r;
    balance(r, tervane::testing::with_before_end(plate_deck("0, 0"), "*OUTPUT_NODE\n0, 61\n"));
    double impulse = 0.0;
    for (const std::string& l : data_lines(r.file("node.out"))) {
        const auto v = fields(l);
        if (v.size() == 18 && v[1] == 61) impulse = v[17];
    }
    EXPECT_GT(impulse, 0.0);
}

TEST(ParticleStructureContactRun, SphereContactTypeStillLoadsThePlate) {
    DeckRun r;
    balance(r, plate_deck("0, 1"));
}

TEST(ParticleStructureContactRun, ThreadCountsGiveTheSameContactFile) {
    std::string files[2];
    int k = 0;
    for (const char* smp : {"*SMP\n1\n", "*SMP\n8\n"}) {
        DeckRun r;
        run_deck_text(r, tervane::testing::with_before_end(plate_deck("0, 0"), smp));
        ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
        files[k++] = r.file("particle_contact.out");
    }
    EXPECT_FALSE(files[0].empty());
    EXPECT_EQ(files[0], files[1]);
}

// A rigid sphere of fine faces into SPH water whose particles are bigger than the faces: the
// water takes the sphere's momentum (the particles once passed through such faces untouched,
// and the run still reported success), and what the sphere lost is the impulse booked.
TEST(ParticleStructureContactRun, SphereOfFacesSmallerThanTheParticlesIsSlowed) {
    DeckRun r;
    run_deck_text(r,
                  slurp(std::string(TERVANE_TEST_DECKS) + "/particles/sph_fine_sphere_impact.k"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    std::vector<double> momentum;
    for (const std::string& l : data_lines(r.file("part.out"))) {
        const auto v = fields(l);
        if (v.size() > 17 && v[1] == 1) momentum.push_back(v[15]);
    }
    double impulse = 0.0;
    for (const std::string& l : data_lines(r.file("particle_contact.out"))) {
        const auto v = fields(l);
        if (v.size() == 24 && v[1] == 0) impulse = v[2];
    }
    ASSERT_GT(momentum.size(), 10u);
    const double lost = momentum.back() - momentum.front();
    EXPECT_LT(lost, -0.1 * momentum.front());
    EXPECT_GT(momentum.back(), 0.0); // slowed, not thrown back
    EXPECT_NEAR(lost, impulse, 0.02 * std::abs(impulse));
}

// A rigid sphere into SPH water, dumped half-way and continued, with the contact on the host
// and on the device's contact pass: the continued run's first steps keep the contact's step
// bound, and the contact works the energy account had not taken yet are booked, so the steps
// and the contact and particle energies are the uninterrupted run's, line by line. The sphere's
// cubic faces hand their inner nodes' forces on through the order constraints, and the device
// pass goes on from its last positions, depths and slot memory, so the sphere's spin and the
// contact and domain sums after the dump are the uninterrupted run's too.
TEST(ParticleStructureContactRun, SphereInWaterContinuedFromItsDumpKeepsStepsAndContactWorks) {
    std::string deck = slurp(std::string(TERVANE_TEST_DECKS) + "/particles/sph_sphere_impact.k");
    deck = replaced(deck, "*TIME\n2.5e-5\n", "*TIME\n2.0e-5\n");
    deck = replaced(deck, "1.0e-5, 1.0e-9, 1.0\n", "1.0e-6, 1.0e-6, 1.0e-5\n");
    for (const char* gpu : {"", "*GPU\n0, 0, 1\n"}) {
        SCOPED_TRACE(*gpu != 0 ? "device contact" : "host contact");
        tervane::testing::TempDir dir;
        const auto a = run_deck_in(dir.path() / "A", gpu + deck);
        ASSERT_EQ(a.exitCode, 0) << a.out << a.err;
        std::filesystem::create_directories(dir.path() / "B");
        const auto b =
            run_program(TERVANE_EXE, {"-d", "A/out/tervane_database01.bin", "-o", "B"}, dir.str());
        ASSERT_EQ(b.exitCode, 0) << b.out << b.err;
        const auto file = [&](const char* run, const char* name) {
            return data_lines(slurp((dir.path() / run / name).string()));
        };
        // Steps: every column but the clock.
        const auto dt_a = file("A/out", "dt.out"), dt_b = file("B", "dt.out");
        ASSERT_EQ(dt_a.size(), dt_b.size());
        ASSERT_GT(dt_a.size(), 20u);
        for (std::size_t l = 0; l < dt_a.size(); ++l) {
            auto x = fields(dt_a[l]), y = fields(dt_b[l]);
            ASSERT_EQ(x.size(), y.size());
            x.pop_back(), y.pop_back();
            EXPECT_EQ(x, y) << dt_a[l];
        }
        // Contact elastic, friction and damping energies, and the particle energies.
        const auto e_a = file("A/out", "energy.out"), e_b = file("B", "energy.out");
        ASSERT_EQ(e_a.size(), e_b.size());
        for (std::size_t l = 0; l < e_a.size(); ++l) {
            const auto x = fields(e_a[l]), y = fields(e_b[l]);
            ASSERT_EQ(x.size(), y.size());
            ASSERT_GT(x.size(), 20u);
            for (std::size_t c = 14; c <= 20; ++c)
                EXPECT_EQ(x[c], y[c]) << "column " << c << " at " << x[0];
        }
        // The sphere's motion and the contact, domain and part sums: every line (no clock).
        for (const char* name :
             {"rigid.out", "particle_contact.out", "particle_domain.out", "part.out"}) {
            const auto x = file("A/out", name), y = file("B", name);
            EXPECT_GT(x.size(), 20u) << name;
            EXPECT_EQ(x, y) << name;
        }
    }
}

} // namespace
