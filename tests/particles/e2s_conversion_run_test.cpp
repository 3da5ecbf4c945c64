// Element-to-SPH conversion in a whole run: a metal hexahedron whose damage fails its points
// (so it fails by the point count, without a line in eroded_elements.info) is refilled with the
// particles of its part's SPH sub-domain, which carry its mass and its drift velocity.
#include "core/named_arrays.hpp"
#include "model/element_accessors.hpp"
#include "model/faces.hpp"
#include "output/output_sensors.hpp"
#include "output/sensor_values.hpp"
#include "particles/particle_ties.hpp"
#include "support/deck_run.hpp"
#include "support/in_process_run.hpp"
#include "support/result_rows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using tervane::testing::DeckRun;
using tervane::testing::InProcessRun;
using tervane::testing::run_deck_text;
using tervane::testing::slurp;

const std::string kDecks = TERVANE_TEST_DECKS;

// Columns of particle_sub_domain.out.
constexpr std::size_t kMass = 2, kVx = 3, kVy = 4, kVz = 5, kCount = 12;
// The x-momentum column of part.out.
constexpr std::size_t kPartPx = 15;

// The pool's particles each weigh the nominal mass under packing 2; packing 1 scales them by the
// element's mass over the nominal masses of the particles it got, held within [0.9, 1.5].
TEST(E2sConversionRun, AFailedMetalElementBecomesParticlesWithItsMassAndVelocity) {
    const double element_mass = 7800.0 * 1.0e-6;
    struct Last {
        double mass, vx, vy, vz, count;
    };
    const auto run = [](const char* packing) {
        std::string deck = slurp(kDecks + "/particles/e2s_metal_cube.k");
        const std::string line = "1, 5, 200, 0, 0, 1\n";
        deck.replace(deck.find(line), line.size(),
                     std::string("1, 5, 200, 0, 0, ") + packing + "\n");
        DeckRun r;
        run_deck_text(r, deck);
        EXPECT_EQ(r.res.exitCode, 0) << packing << r.res.out << r.res.err;
        EXPECT_NE(r.res.out.find("eroded mass                   7.800E-03   (100%)"),
                  std::string::npos)
            << packing << r.res.out;
        const auto rows = result_rows(r.file("particle_sub_domain.out"));
        EXPECT_FALSE(rows.empty()) << packing;
        if (rows.empty() || rows.back().size() <= kCount) return Last{};
        const auto& l = rows.back();
        // Before the element fails its sub-domain holds nothing.
        EXPECT_EQ(rows.front()[kCount], 0.0) << packing;
        return Last{l[kMass], l[kVx], l[kVy], l[kVz], l[kCount]};
    };
    const Last corrected = run("1"), plain = run("2");
    for (const Last& l : {corrected, plain}) {
        ASSERT_GT(l.count, 0.0) << "no particle took the element over";
        // The drift along z goes on in the particles; the stretch along x and y is symmetric
        // about the cube's centre, so its mean is small.
        EXPECT_NEAR(l.vz, 50.0, 1.0);
        EXPECT_NEAR(l.vx, 0.0, 3.0);
        EXPECT_NEAR(l.vy, 0.0, 3.0);
    }
    const double nominal = plain.mass / plain.count;
    const double per_particle = corrected.mass / corrected.count;
    EXPECT_GE(per_particle, 0.9 * nominal * (1.0 - 1e-5));
    EXPECT_LE(per_particle, 1.5 * nominal * (1.0 + 1e-5));
    const double f = element_mass / (corrected.count * nominal);
    if (f > 0.9 && f < 1.5)
        EXPECT_NEAR(corrected.mass, element_mass, 1e-4 * element_mass);
    else
        EXPECT_NEAR(per_particle, std::clamp(f, 0.9, 1.5) * nominal, 1e-4 * nominal);
}

// An element eroding next to one that stays, in a whole run: the face they share must turn
// external before the particles' ties are next evaluated (a tie to a face that is not external
// is let go, and its particle loses its tied flag and element record for good), and the
// particles converted next to it must stay tied to it to the end and be held by it.
TEST(E2sConversionRun, ParticlesNextToTheFaceOfARemainingElementStayTiedToIt) {
    namespace t = tervane;
    constexpr std::int32_t kHex = 2;
    InProcessRun run;
    run.build(slurp(kDecks + "/particles/e2s_shared_face.k"));
    // The face of element 2 on x = 0.01, nodes 2, 5, 8 and 11.
    std::int32_t faces[6] = {}, count = 0, shared = 0;
    t::element_faces(2, kHex, faces, count);
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t nodes[t::kFaceNodesMax] = {};
        t::face_nodes(faces[i], nodes);
        std::set<std::int32_t> ids;
        for (int k = 0; k < 4; ++k)
            ids.insert(t::at(t::ip_node_i2u, nodes[k]));
        if (ids == std::set<std::int32_t>{2, 5, 8, 11}) shared = faces[i];
    }
    ASSERT_GT(shared, 0);
    EXPECT_EQ(t::at(t::ip_face_ext, shared), 0) << "the shared face is inside at the start";
    run.run();

    EXPECT_EQ(t::element_fail(1, kHex), 1);
    EXPECT_EQ(t::element_fail(2, kHex), 0);
    EXPECT_NE(t::at(t::ip_face_ext, shared), 0) << "the shared face did not turn external";
    ASSERT_GT(t::particle_tie_count, 0) << "no converted particle was tied";
    const std::int64_t before = std::int64_t{t::at(t::ip_pdomain_idata, 1)} +
                                t::at(t::ip_pdomain_idata, 2);
    std::int32_t held = 0;
    for (std::int32_t k = 0; k < t::particle_tie_count; ++k) {
        const std::int32_t* ti = t::ptr(t::ip_pdomain_imerge) + t::kParticleTieWords * k;
        const std::int32_t p = ti[0];
        EXPECT_EQ(ti[2], shared) << "tie " << k;
        held += t::at(t::ip_pdomain_cparm, p - before) == 1 ? 1 : 0;
        EXPECT_EQ(t::at(t::ip_pdomain_element, 2 * p - 1), 2) << "particle " << p;
        EXPECT_EQ(t::at(t::ip_pdomain_element, 2 * p), kHex) << "particle " << p;
    }
    EXPECT_EQ(held, t::particle_tie_count) << "ties let go on the way";

    // The ties are the only forces between the particles and the element that stays: the
    // momentum the particles lose in x after their conversion the element gains. Untied, both
    // keep theirs.
    const auto sph = result_rows(run.file("particle_sub_domain.out"));
    std::vector<std::vector<double>> part2;
    for (const auto& r : result_rows(run.file("part.out")))
        if (r.size() > kPartPx && r[1] == 2.0) part2.push_back(r);
    ASSERT_EQ(sph.size(), part2.size());
    std::size_t first = 0;
    while (first < sph.size() && sph[first][kCount] == 0.0)
        ++first;
    ASSERT_LT(first + 2, sph.size()) << "converted too late";
    ASSERT_EQ(sph[first][0], part2[first][0]);
    const double d_sph = sph.back()[kMass] * sph.back()[kVx] - sph[first][kMass] * sph[first][kVx];
    const double d_part = part2.back()[kPartPx] - part2[first][kPartPx];
    EXPECT_GT(std::abs(d_sph), 0.01 * std::abs(sph[first][kMass] * sph[first][kVx]));
    EXPECT_NEAR(d_sph + d_part, 0.0, 0.05 * std::abs(d_sph)) << d_sph << " " << d_part;
}

// Finite-element sensors on the converting element (two of them) and on the one that stays:
// the two go on at their particles, each the particle nearest its point, and report what the
// particle carries; the third keeps reading its live element.
TEST(E2sConversionRun, SensorsOfTheConvertedElementGoOnAtTheirParticles) {
    namespace t = tervane;
    constexpr std::int32_t kHex = 2;
    std::string deck = slurp(kDecks + "/particles/e2s_shared_face.k");
    deck.replace(deck.rfind("*END"), 4,
                 "*OUTPUT_SENSOR\n1, 1, 0.0025, 0.0025, 0.0025\n"
                 "*OUTPUT_SENSOR\n2, 1, 0.0075, 0.0075, 0.0075\n"
                 "*OUTPUT_SENSOR\n3, 2, 0.015, 0.005, 0.005\n*END");
    InProcessRun run;
    run.build(deck);
    ASSERT_EQ(t::output_sensor_total(), 3);
    EXPECT_EQ(t::sensor_int(1, 3), 1);
    EXPECT_EQ(t::sensor_int(3, 3), 2);
    run.run();
    ASSERT_EQ(t::element_fail(1, kHex), 1);
    ASSERT_EQ(t::element_fail(2, kHex), 0);

    const std::int64_t before = std::int64_t{t::at(t::ip_pdomain_idata, 1)} +
                                t::at(t::ip_pdomain_idata, 2) + t::at(t::ip_pdomain_idata, 3);
    const std::int64_t sph = t::at(t::ip_pdomain_idata, 4);
    const double Q = t::at(t::ip_part_rdata, 133);
    ASSERT_GT(Q, 0.0);
    EXPECT_EQ(t::sensor_int(3, 9), 0) << "the sensor of the live element keeps it";
    for (const std::int32_t s : {1, 2}) {
        const std::int32_t p = t::sensor_int(s, 9);
        ASSERT_GT(p, before) << "sensor " << s;
        ASSERT_LE(p, before + sph) << "sensor " << s;
        EXPECT_EQ(t::at(t::ip_pdomain_active, p), 1) << "sensor " << s;
    }
    EXPECT_NE(t::sensor_int(1, 9), t::sensor_int(2, 9));

    // sensor.out columns (from 0): 2-4 position, 8-10 velocity, 13-18 stress, 25 effective
    // stress, 26 pressure, 29 plastic strain, 35 damage.
    std::map<int, std::vector<std::vector<double>>> rows;
    for (const auto& r : result_rows(run.file("sensor.out")))
        if (r.size() == 42) rows[static_cast<int>(r[1])].push_back(r);
    ASSERT_EQ(rows[1].size(), rows[3].size());
    ASSERT_EQ(rows[2].size(), rows[3].size());
    const auto stressed = [](const std::vector<double>& r) {
        return std::any_of(r.begin() + 13, r.begin() + 19, [](double x) { return x != 0.0; });
    };
    const auto moving = [](const std::vector<double>& r) {
        return r[8] != 0.0 || r[9] != 0.0 || r[10] != 0.0;
    };
    // The first line after the conversion: the element's stress tensor gone.
    std::size_t k = 1;
    while (k < rows[1].size() && stressed(rows[1][k]))
        ++k;
    ASSERT_LT(k + 3, rows[1].size()) << "converted too late to follow";
    ASSERT_TRUE(stressed(rows[1][k - 1]));
    for (const int s : {1, 2}) {
        const auto& r = rows[s];
        EXPECT_FALSE(stressed(r[k])) << "sensor " << s;
        // Its particle lay nearest the point, within the lattice spacing.
        double jump = 0.0;
        for (int a = 0; a < 3; ++a)
            jump += std::pow(r[k][2 + a] - r[k - 1][2 + a], 2);
        EXPECT_LT(std::sqrt(jump), Q) << "sensor " << s;
        double travelled = 0.0;
        for (std::size_t j = k; j < r.size(); ++j) {
            EXPECT_TRUE(moving(r[j])) << "sensor " << s << " at " << r[j][0];
            EXPECT_GT(r[j][29], 0.0) << "plastic strain of sensor " << s << " at " << r[j][0];
            EXPECT_GT(r[j][35], 0.0) << "damage of sensor " << s << " at " << r[j][0];
        }
        for (int a = 0; a < 3; ++a)
            travelled += std::abs(r.back()[2 + a] - r[k][2 + a]);
        EXPECT_GT(travelled, 1e-6) << "sensor " << s << " stood still";
        // Carried over from the element: the pressure is the element's until the particle's
        // first step, and then its own.
        EXPECT_NE(r[k][26], 0.0) << "sensor " << s;
        EXPECT_NEAR(r[k][26], r[k - 1][26], 0.25 * std::abs(r[k - 1][26])) << "sensor " << s;
    }
    for (const auto& r : rows[3])
        if (r[0] > 0.0) {
            EXPECT_TRUE(stressed(r)) << "the live element at " << r[0];
        }

    // At the end, one more pass: the records hold the particles' own values.
    t::sensor_output(0);
    const std::int64_t first_sph = before + 1;
    for (const std::int32_t s : {1, 2}) {
        const std::int32_t p = t::sensor_int(s, 9);
        const float* x = &t::at(t::ip_pdomain_coord, 8 * std::int64_t{p} - 7);
        const float* v = &t::at(t::ip_pdomain_velo, 8 * std::int64_t{p} - 7);
        const auto slot = [&](std::int64_t c) {
            return double(t::at(t::ip_pdomain_hist, c * sph + (p - first_sph) + 1));
        };
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(t::sensor_real(s, 36 + a), double(x[a])) << "sensor " << s;
            EXPECT_EQ(t::sensor_real(s, 24 + a), double(v[a])) << "sensor " << s;
        }
        EXPECT_EQ(t::sensor_real(s, 39), slot(0)) << "sensor " << s;
        EXPECT_EQ(t::sensor_real(s, 48), slot(2)) << "sensor " << s;
    }
}

} // namespace
