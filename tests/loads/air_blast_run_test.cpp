// Runs of the program with 1 kg of TNT 2 m above a held plate: the support carries the blast
// from its arrival on, with the peak worked by hand from the fits; the free-field table; the
// air-blast sensors; and the commands that stop the run before any file is written.
#include "support/deck_run.hpp"
#include "support/result_rows.hpp"

#include "core/run_phase.hpp"
#include "core/units.hpp"
#include "loads/air_blast.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using tervane::testing::DeckRun;
using tervane::testing::slurp;
namespace fs = std::filesystem;

namespace {

const std::string kPlate = std::string(TERVANE_TEST_DECKS) + "/loads/air_blast_plate.k";

void run_plate(DeckRun& r, const std::string& commands, const std::string& end = "2.1e-3") {
    std::string deck = slurp(kPlate);
    deck.replace(deck.find("2.1e-3"), 6, end);
    tervane::testing::run_deck_text(r, deck + commands + "*END\n");
}

std::string blast(const std::string& charge, const std::string& table = "0") {
    return "*LOAD_AIR_BLAST\n1\nP, 1, " + charge + ", 0.0, 0.0, 2.0, " + table +
           ", 0\n0, 0, 0.0, 0.0, 0, 0.0\n";
}

// (time, z-reaction) of the lines of prescribed.out.
std::vector<std::pair<double, double>> reactions(const std::string& text) {
    std::vector<std::pair<double, double>> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        if (l.empty() || l[0] == '#') continue;
        std::istringstream fields(l);
        double t = 0.0, v = 0.0;
        int id = 0;
        fields >> t >> id;
        std::vector<double> vs;
        while (fields >> v)
            vs.push_back(v);
        if (vs.size() > 6) out.emplace_back(t, vs[6]);
    }
    return out;
}

// 591.93 kPa reflected head-on at 2.0002e-3 s on 25 cm2: 1480 N.
TEST(AirBlastRun, PlateTakesTheReflectedPeakAtArrival) {
    DeckRun r;
    run_plate(r, blast("1.0"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const auto rs = reactions(r.file("prescribed.out"));
    ASSERT_GT(rs.size(), 1000u);
    double before = 0.0, peak = 0.0;
    for (const auto& [t, fz] : rs) {
        if (t < 2.0e-3) before = std::max(before, std::abs(fz));
        if (t >= 2.0002e-3 && t <= 2.0042e-3) peak = std::max(peak, std::abs(fz));
    }
    EXPECT_LT(before, 1e-12);
    EXPECT_NEAR(peak, 1480.0, 0.02 * 1480.0);

    const std::string info = r.file("tervane.info");
    for (const char* line :
         {"[ LOAD AIR BLAST ]", "  Charge size (kg TNT)        1.0\n",
          "  Ground reflection           no\n", "  Arrival time                0.00200022\n",
          "  Diffraction level           0\n"})
        EXPECT_NE(info.find(line), std::string::npos) << line;

    // The table sits in the working directory, not the output folder.
    const std::string table = slurp(r.dir.str() + "/load_air_blast_1.out");
    std::istringstream in(table);
    std::vector<std::string> head;
    int rows = 0;
    for (std::string l; std::getline(in, l);)
        l[0] == '#' ? head.push_back(l) : (void)++rows;
    EXPECT_EQ(rows, 101);
    ASSERT_EQ(head.size(), 7u) << table;
    EXPECT_EQ(head[0], "# UNIT SYSTEM: m/kg/s/K");
    for (std::size_t k = 0; k < 5; ++k)
        EXPECT_EQ(head[2 + k].rfind(
                      std::vector<std::string>{"#. Time", "#! Radius", "#! Reflected overpressure",
                                               "#! Incident overpressure", "#! Velocity"}[k],
                      0),
                  0u)
            << head[2 + k];
    EXPECT_NE(table.find("\n   0.0000E+00   0.0000E+00   0.0000E+00   0.0000E+00   0.0000E+00\n"),
              std::string::npos);
}

// The same charge with the ground at z = 0, where the plate's top lies: a surface burst of the
// full 1 kg (Z = 2 exactly, the far column of the reflected fit), carried half by the charge and
// half by its image, which the top face cannot see: 529.61 kPa at 1.69296e-3 s, 1324 N.
TEST(AirBlastRun, GroundBurstLoadsTheTopWithHalfTheFullCharge) {
    DeckRun r;
    run_plate(r, "*LOAD_AIR_BLAST\n1\nP, 1, 1.0, 0.0, 0.0, 2.0, 0, 0\n0, 3, 0.0, 0.0, 0, 0.0\n");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    double before = 0.0, peak = 0.0;
    for (const auto& [t, fz] : reactions(r.file("prescribed.out"))) {
        if (t < 1.692e-3) before = std::max(before, std::abs(fz));
        if (t >= 1.69296e-3 && t <= 1.69696e-3) peak = std::max(peak, std::abs(fz));
    }
    EXPECT_LT(before, 1e-12);
    EXPECT_NEAR(peak, 1324.0, 0.02 * 1324.0);
    EXPECT_NE(r.file("tervane.info").find("  Ground reflection           Z"), std::string::npos);
}

// A charge beside and above the plate: its bottom and far side are hidden, and diffraction
// round the edges loads them, so that the bottom pushes back against the top. Level 5 acts as 2.
TEST(AirBlastRun, DiffractionLoadsTheHiddenFaces) {
    double net[2] = {0.0, 0.0};
    for (int level : {0, 5}) {
        DeckRun r;
        run_plate(r, "*LOAD_AIR_BLAST\n1\nP, 1, 1.0, 0.3, 0.0, 0.5, 0, " + std::to_string(level) +
                         "\n0, 0, 0.0, 0.0, 0, 0.0\n");
        ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
        EXPECT_NE(r.file("tervane.info")
                      .find(std::string("  Diffraction level           ") +
                            (level == 0 ? "0" : "2") + "\n"),
                  std::string::npos);
        for (const auto& [t, fz] : reactions(r.file("prescribed.out")))
            if (t <= 1.2e-3) net[level == 0 ? 0 : 1] = std::abs(fz);
    }
    EXPECT_GT(net[0], 1.0);
    EXPECT_GT(net[1], 0.0);
    EXPECT_LT(net[1], 0.99 * net[0]);
}

// Sensors in any part follow the blast at their point: one 1 m below the charge reads the
// incident pressure of the model at 1 m, with the command's detonation time and arrival shift
// (which moves it as it moves the plate's records, by the 2 m arrival); one under the plate
// sees no charge and reads 0; one in part 1 stays a finite-element sensor.
TEST(AirBlastRun, SensorsReadTheBlastAtTheirPoint) {
    const double kArrival = tervane::air_blast_arrival(2.0 / 0.82207, 0.82207);
    const struct {
        double detonation;
        int shift;
        double offset;
    } cases[] = {{0.0, 0, 0.0}, {2.0e-4, 0, -2.0e-4}, {0.0, 1, kArrival}};
    for (const auto& c : cases) {
        DeckRun r;
        std::ostringstream commands;
        commands << "*LOAD_AIR_BLAST\n1\nP, 1, 1.0, 0.0, 0.0, 2.0, 0, 0\n"
                 << c.shift << ", 0, 0.0, " << c.detonation << ", 0, 0.0\n"
                 << "*OUTPUT_SENSOR\n1, 0, 0.0, 0.0, 1.0\n*OUTPUT_SENSOR\n2, 0, 0.0, 0.0, -0.5\n"
                 << "*OUTPUT_SENSOR\n3, 1, 0.0, 0.0, -0.005\n";
        run_plate(r, commands.str());
        ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
        const auto rows = result_rows(r.file("sensor_air_blast.out"));
        ASSERT_GT(rows.size(), 100u) << c.detonation;
        tervane::units_reset();
        int seen = 0, loaded = 0;
        double peak = 0.0;
        for (const auto& row : rows) {
            ASSERT_EQ(row.size(), 6u);
            if (row[1] == 2.0) {
                EXPECT_EQ(row[5], 0.0) << row[0];
                continue;
            }
            ASSERT_EQ(row[1], 1.0);
            EXPECT_EQ(row[4], 1.0);
            ++seen;
            tervane::time_data[tervane::kCurrentTime] = row[0];
            double b = 0.0;
            const double p = tervane::air_blast_empirical(1.0, c.offset, 1.0, b, 1.570796327, 0);
            // Away from the front, where the printed time is too coarse.
            const double later =
                tervane::air_blast_empirical(1.0, c.offset + 1e-8, 1.0, b, 1.570796327, 0);
            if ((p == 0.0) != (later == 0.0)) continue;
            EXPECT_NEAR(row[5], p, 1e-4 * std::abs(p) + 1e-3) << row[0];
            loaded += p != 0.0;
            peak = std::max(peak, row[5]);
        }
        tervane::time_data[tervane::kCurrentTime] = 0.0;
        EXPECT_GT(seen, 100);
        EXPECT_GT(loaded, 100) << c.detonation;
        // Shifted by the plate's arrival, the sensor's own front has passed before the start.
        EXPECT_EQ(peak > 1.0e5, c.shift == 0) << peak;
        EXPECT_EQ(result_rows(r.file("sensor.out")).front()[1], 3.0);
        const std::string info = r.file("tervane.info");
        EXPECT_NE(info.find("  Sensor type                 air blast"), std::string::npos);
    }
}

// A sensor 2 dm under the plate's edge is in its shadow: only diffraction round the edge
// reaches it, along a path a little longer than the straight 2.2 m. The sensor above sees the
// charge itself and takes no diffracted source.
TEST(AirBlastRun, DiffractionReachesASensorInTheShadow) {
    std::vector<std::vector<double>> above[2];
    double first[2] = {0.0, 0.0};
    for (int level : {0, 1}) {
        DeckRun r;
        run_plate(r,
                  "*LOAD_AIR_BLAST\n1\nP, 1, 1.0, 0.0, 0.0, 2.0, 0, " + std::to_string(level) +
                      "\n0, 0, 0.0, 0.0, 0, 0.0\n*OUTPUT_SENSOR\n1, 0, 0.0, 0.0, 1.0\n"
                      "*OUTPUT_SENSOR\n2, 0, 0.02, 0.0, -0.2\n",
                  "2.5e-3");
        ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
        for (const auto& row : result_rows(r.file("sensor_air_blast.out"))) {
            if (row[1] == 1.0) above[level].push_back(row);
            if (row[1] == 2.0 && row[5] != 0.0 && first[level] == 0.0) first[level] = row[0];
        }
    }
    EXPECT_EQ(first[0], 0.0);
    EXPECT_GT(first[1], tervane::air_blast_arrival(2.2 / 0.82207, 0.82207));
    EXPECT_LT(first[1], tervane::air_blast_arrival(2.21 / 0.82207, 0.82207));
    EXPECT_EQ(above[0], above[1]);
}

// The blast's push on the 25 top faces of the plate (1 cm squares at z = 0) at time t from the
// charge at q, each face's pressure times the factor its reflection point gives it.
double top_force(double t, const double* q, double (*scale)(const double* centre)) {
    tervane::time_data[tervane::kCurrentTime] = t;
    double sum = 0.0;
    for (int i = -2; i <= 2; ++i)
        for (int j = -2; j <= 2; ++j) {
            const double centre[3] = {0.01 * i, 0.01 * j, 0.0};
            const double u[3] = {q[0] - centre[0], q[1] - centre[1], q[2]};
            const double r = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
            double b = 0.0;
            sum += 1.0e-4 * scale(centre) *
                   tervane::air_blast_empirical(1.0, 0.0, r, b, std::acos(u[2] / r), 0);
        }
    return sum;
}

// A wall at x = 1 beside the charge (the plane of a system whose normal faces the charge)
// reflects it: its image at x = 2 loads the top after the direct blast, in full where the
// rectangle reaches 1.41 m (the path from each face to the wall) and in part where it is 1 m
// wide; a rectangle that the paths miss, or a wall turned away from the charge, adds nothing.
// The plate's side faces that look at the wall take the image alone.
TEST(AirBlastRun, ReflectingWallLoadsThePlateWithTheImage) {
    using Scale = double (*)(const double*);
    // The reflection point of a top face lies (1 - x) R / (2 - x) from it, R its distance from
    // the image, about 1.41 m; the 1 m wide wall gives the ratio 1 m to that.
    const Scale full = [](const double*) { return 1.0; };
    const Scale partial = [](const double* c) {
        const double r = std::sqrt((2.0 - c[0]) * (2.0 - c[0]) + c[1] * c[1] + 4.0);
        return (2.0 - c[0]) / ((1.0 - c[0]) * r);
    };
    const Scale none = [](const double*) { return 0.0; };
    const struct {
        const char* what;
        std::string system; // origin, then the in-plane axes e1 and e2 of the wall
        std::string extents;
        Scale scale;
    } cases[] = {
        {"wide wall", "1.0, -2.0, -1.0\n0, 0, 1, 0, 1, 0", "4.0, 4.0", full},
        {"narrow wall", "1.0, -0.5, 0.5\n0, 0, 1, 0, 1, 0", "1.0, 1.0", partial},
        {"missed wall", "1.0, 0.5, 0.5\n0, 0, 1, 0, 1, 0", "1.0, 1.0", none},
        {"wall turned away", "1.0, -2.0, -1.0\n0, 1, 0, 0, 0, 1", "4.0, 4.0", none},
    };
    const double charge[3] = {0.0, 0.0, 2.0}, image[3] = {2.0, 0.0, 2.0};
    tervane::units_reset();
    for (const auto& c : cases) {
        DeckRun r;
        run_plate(r,
                  blast("1.0", "7") + "*COORDINATE_SYSTEM_FIXED\n5, " + c.system +
                      "\n*TABLE\n7, 3\n5.0, " + c.extents + "\n",
                  "4.2e-3");
        ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
        int compared = 0, reflected = 0;
        double side = 0.0;
        for (const auto& row : result_rows(r.file("prescribed.out"))) {
            const double t = row[0];
            const auto expected = [&](double at) {
                return top_force(at, charge, full) + top_force(at, image, c.scale);
            };
            // Rows at a front, where the printed time is too coarse, are left out.
            const double f = expected(t);
            if (std::abs(expected(t + 2e-9) - expected(t - 2e-9)) > 1e-3 * std::abs(f) + 1e-3)
                continue;
            ++compared;
            EXPECT_NEAR(row[8], f, 1e-4 * std::abs(f) + 1e-3) << c.what << " at " << t;
            reflected += top_force(t, image, c.scale) != 0.0;
            side = std::max(side, std::abs(row[6]));
        }
        EXPECT_GT(compared, 1000) << c.what;
        EXPECT_EQ(reflected > 100, c.scale != none) << c.what;
        EXPECT_EQ(side > 1.0, c.scale != none) << c.what << " " << side;
    }
    tervane::time_data[tervane::kCurrentTime] = 0.0;
}

TEST(AirBlastRun, BadCommandsStopBeforeAnyFile) {
    const struct {
        std::string commands, text;
    } cases[] = {
        {blast("0.0"), "#Invalid value#"},
        {blast("-1.0"), "#Invalid value#"},
        {blast("1.0", "7"), "#Invalid table ID (7)#"},
        // A table of two columns cannot name a plane.
        {blast("1.0", "7") + "*TABLE\n7, 2\n1.0, 2.0\n", "#Invalid table ID (7)#"},
        {blast("1.0", "7") + "*TABLE\n7, 3\n5.0, 1.0, 1.0\n", "#Invalid coordinate system ID (7)#"},
    };
    for (const auto& c : cases) {
        DeckRun r;
        run_plate(r, c.commands);
        EXPECT_EQ(r.res.exitCode, 1) << c.commands;
        const std::string err = r.file("tervane.err");
        EXPECT_NE(err.find(c.text), std::string::npos) << c.commands << err;
        EXPECT_NE(err.find("LOAD_AIR_BLAST"), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(r.dir.path() / "load_air_blast_1.out")) << c.commands;
    }
}

} // namespace
