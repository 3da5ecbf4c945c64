// The free plate over the outflow blast with GPU particles: the contacts run on the device's
// contact pass, the plate's momentum is the impulse that pass booked, and the contact file is
// the same for any thread count and device request.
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

TEST(ParticleContactRun, ContactFileIsTheSameForThreadsAndDeviceRequests) {
    std::string files[3];
    const std::string runs[3][2] = {
        {"0, 0, 1", "*SMP\n1\n"}, {"0, 0, 1", "*SMP\n8\n"}, {"0, 0, 2", "*SMP\n4\n"}};
    for (int k = 0; k < 3; ++k) {
        DeckRun r;
        run_deck_text(r, with_before_end(plate(runs[k][0], "0"), runs[k][1]));
        ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
        files[k] = r.file("particle_contact.out");
    }
    EXPECT_FALSE(files[0].empty());
    EXPECT_EQ(files[0], files[1]);
    EXPECT_EQ(files[0], files[2]);
}

} // namespace
