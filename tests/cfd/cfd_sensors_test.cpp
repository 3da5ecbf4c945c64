// CFD sensors: the cell a sensor reads when its own cell has no gas, the drift of flow-following
// sensors at closed and open faces, and whole runs: the cfd_sensor.out lines of a Sod tube,
// a sensor drifting with the gas behind the shock, a sensor riding on a reactive particle,
// and the stop for such a sensor without reactive particles.
#include "cfd/cfd_sensors.hpp"

#include "support/deck_run.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace tervane::cfd;
using namespace tervane::testing;

namespace {

// An n^3 grid of 1 m cells from the origin.
SensorGrid cube(std::int32_t n) {
    SensorGrid g;
    for (int a = 0; a < 3; ++a) {
        g.n[a] = n;
        g.upper[a] = static_cast<float>(n);
    }
    return g;
}

std::int64_t cell(std::int32_t n, std::int32_t i, std::int32_t j, std::int32_t l) {
    return i + std::int64_t{n} * (j + std::int64_t{n} * l);
}

TEST(CfdSensors, CellWithoutGasGivesWayToANeighbourOrTheNearestGasInTheRadius) {
    constexpr std::int32_t n = 5;
    struct Gas {
        std::int32_t i, j, l;
        float p;
    };
    struct Case {
        const char* what;
        std::vector<Gas> gas; // cells with gas; all others have pressure 0
        double x[3];
        double radius;
        std::int64_t expect;
    };
    const Case cases[] = {
        {"own cell has gas", {{2, 2, 2, 1e5f}, {3, 2, 2, 3e5f}}, {2.5, 2.5, 2.5}, 0.0,
         cell(n, 2, 2, 2)},
        {"blocked: the neighbour of highest pressure",
         {{3, 2, 2, 2e5f}, {1, 1, 1, 3e5f}, {2, 3, 2, 1e5f}, {4, 2, 2, 9e5f}},
         {2.5, 2.5, 2.5},
         0.0,
         cell(n, 1, 1, 1)},
        {"blocked, no neighbour with gas, radius 0: its own cell",
         {{4, 2, 2, 9e5f}},
         {2.5, 2.5, 2.5},
         0.0,
         cell(n, 2, 2, 2)},
        {"blocked: the last nearest within the radius",
         {{0, 2, 2, 9e5f}, {4, 2, 2, 1e5f}, {4, 4, 4, 9e5f}},
         {2.5, 2.5, 2.5},
         2.0,
         cell(n, 4, 2, 2)},
        {"blocked: gas beyond the radius is not taken",
         {{4, 2, 2, 1e5f}},
         {2.5, 2.5, 2.5},
         1.9,
         cell(n, 2, 2, 2)},
        {"outside the grid: the border cell", {{4, 0, 0, 1e5f}}, {7.0, -3.0, 0.2}, 0.0,
         cell(n, 4, 0, 0)},
    };
    const SensorGrid g = cube(n);
    for (const Case& c : cases) {
        std::vector<float> pres(n * n * n, 0.0f);
        for (const Gas& s : c.gas)
            pres[cell(n, s.i, s.j, s.l)] = s.p;
        EXPECT_EQ(sensor_cell(g, pres.data(), c.x, c.radius), c.expect) << c.what;
    }
}

TEST(CfdSensors, DriftStopsAtClosedFacesOnly) {
    struct Case {
        const char* what;
        std::int32_t code; // of the x-min face
        double x;
        float v;
        double x_after;
        float v_after;
    };
    const Case cases[] = {
        {"inside moves freely", 1, 1.0, -10.0f, 0.9, -10.0f},
        {"crossed a closed face moving out: held on it", 1, -0.2, -10.0f, 0.0, 0.0f},
        {"crossed a closed face moving back: leaves it", 1, -0.2, 10.0f, 0.1, 10.0f},
        {"open face: goes on out", 0, -0.2, -10.0f, -0.3, -10.0f},
    };
    for (const Case& c : cases) {
        SensorGrid g = cube(3);
        g.bc[0] = c.code;
        double x[3] = {c.x, 1.5, 1.5};
        float v[3] = {c.v, 0.0f, 0.0f};
        sensor_drift(g, x, v, 0.01);
        EXPECT_NEAR(x[0], c.x_after, 1e-9) << c.what;
        EXPECT_EQ(v[0], c.v_after) << c.what;
        EXPECT_EQ(x[1], 1.5) << c.what;
    }
    // The upper face likewise keeps only the velocity back into the domain.
    SensorGrid g = cube(3);
    g.bc[5] = 1;
    double x[3] = {1.5, 1.5, 3.4};
    float v[3] = {0.0f, 0.0f, 5.0f};
    sensor_drift(g, x, v, 0.01);
    EXPECT_EQ(x[2], 3.0);
    EXPECT_EQ(v[2], 0.0f);
}

const std::string kDecks = std::string(TERVANE_TEST_DECKS) + "/cfd/";

std::string deck_text(const std::string& name) {
    std::ifstream in(kDecks + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::vector<double>> rows(const std::string& text) {
    std::vector<std::vector<double>> out;
    for (const std::string& line : data_lines(text)) {
        std::istringstream in(line);
        std::vector<double> v;
        for (double x; in >> x;)
            v.push_back(x);
        out.push_back(v);
    }
    return out;
}

enum { kTime, kId, kX, kY, kZ, kVx, kVy, kVz, kVabs, kPres, kDensGas, kDensHe, kT, kColumns };

TEST(CfdSensorsRun, SodTubeSensorsReadTheGasAndOneDriftsWithIt) {
    // Sensor 1 in the driver gas, sensor 2 in the driven gas, sensor 3 follows the flow from
    // 0.6 m.
    DeckRun r;
    run_deck_text(r, with_before_end(deck_text("sod.k"), "*OUTPUT_SENSOR\n"
                                                         "1, -10, 0.1, 0.0025, 0.0025\n"
                                                         "*OUTPUT_SENSOR\n"
                                                         "2, -10, 0.95, 0.0025, 0.0025\n"
                                                         "*OUTPUT_SENSOR\n"
                                                         "3, -10, 0.6, 0.0025, 0.0025, 0, 0, 0, 1\n"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string text = r.file("cfd_sensor.out");
    ASSERT_NE(text.find("#    time    |   id    |     x      |"), std::string::npos) << text;
    const auto lines = rows(text);
    const auto cfd = rows(r.file("cfd.out"));
    // One line per sensor and output time, in sensor order.
    ASSERT_EQ(lines.size(), 3 * cfd.size());
    for (std::size_t k = 0; k < lines.size(); ++k) {
        ASSERT_EQ(lines[k].size(), static_cast<std::size_t>(kColumns));
        EXPECT_EQ(lines[k][kId], double(k % 3 + 1));
        EXPECT_EQ(lines[k][kTime], cfd[k / 3][0]);
    }
    // At the start: 1e6 Pa and 10 kg/m3 on the left, 1e5 Pa and 1.25 kg/m3 on the right, read
    // against the 1e5 Pa ambient; no explosive.
    EXPECT_NEAR(lines[0][kPres], 9.0e5, 1.0);
    EXPECT_NEAR(lines[0][kDensGas], 10.0, 1e-4);
    EXPECT_NEAR(lines[1][kPres], 0.0, 1.0);
    EXPECT_NEAR(lines[1][kDensGas], 1.25, 1e-5);
    EXPECT_EQ(lines[1][kDensHe], 0.0);
    // One heat capacity on both sides: T = E / (rho cv) with E 2.5e6 and 2.5e5 J/m3.
    EXPECT_NEAR(lines[0][kT] / lines[1][kT], 1.25, 1e-4);
    EXPECT_GT(lines[1][kT], 0.0);

    // At the end the shock (0.85 m) has not reached sensor 2; sensor 3 was overtaken at about
    // 1.8e-4 s and has moved with the gas behind it at u* = 293 m/s since: about 0.73 m.
    const auto& s2 = lines[lines.size() - 2];
    const auto& s3 = lines.back();
    EXPECT_NEAR(s2[kPres], 0.0, 1.0);
    EXPECT_NEAR(s3[kVx], 293.3, 0.05 * 293.3);
    EXPECT_NEAR(s3[kPres], 3.0313e5 - 1.0e5, 0.05 * 3.0313e5);
    EXPECT_NEAR(s3[kX], 0.6 + 293.3 * (6.3246e-4 - 0.1 / 554.0), 0.01);
    EXPECT_EQ(s3[kY], 0.0025);
    // The fixed sensors stay where they are.
    EXPECT_EQ(s2[kX], 0.95);
}

TEST(CfdSensorsRun, ReactiveParticleSensorRidesOnTheNearestParticle) {
    std::string deck = deck_text("reactive_box.k");
    // A second particle, far from the sensor.
    const std::string one = "*TABLE\n1, 3\n0.1, 0.1, 0.1\n";
    ASSERT_NE(deck.find(one), std::string::npos);
    deck.replace(deck.find(one), one.size(), "*TABLE\n1, 3\n0.03, 0.03, 0.03\n0.15, 0.1, 0.1\n");
    DeckRun r;
    run_deck_text(r, with_before_end(deck, "*OUTPUT_SENSOR\n7, -6, 0.17, 0.1, 0.1\n"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const auto lines = rows(r.file("cfd_sensor.out"));
    ASSERT_GT(lines.size(), 2u);
    EXPECT_EQ(lines.front()[kId], 7.0);
    EXPECT_NEAR(lines.front()[kX], 0.15, 1e-6);
    EXPECT_NEAR(lines.front()[kY], 0.1, 1e-6);
    // It reads the gas at the particle: air at rest, ambient pressure, at the start.
    EXPECT_NEAR(lines.front()[kPres], 0.0, 1.0);
    EXPECT_NEAR(lines.front()[kDensGas], 1.2, 1e-4);
}

TEST(CfdSensorsRun, ReactiveParticleSensorWithoutParticlesStops) {
    DeckRun r;
    run_deck_text(r, with_before_end(deck_text("sod.k"),
                                     "*OUTPUT_SENSOR\n12, -6, 0.1, 0.0025, 0.0025\n"));
    EXPECT_EQ(r.res.exitCode, 1);
    EXPECT_NE((r.res.out + r.res.err).find("*OUTPUT_SENSOR 12"), std::string::npos)
        << r.res.out << r.res.err;
    EXPECT_NE((r.res.out + r.res.err).find("*CFD_REACTIVE_PARTICLE"), std::string::npos);
}

} // namespace
