// Runs of the program with 1 kg of TNT 2 m above a held plate: the support carries the blast
// from its arrival on, with the peak worked by hand from the fits; the free-field table; and
// the commands that stop the run before any file is written.
#include "support/deck_run.hpp"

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

void run_plate(DeckRun& r, const std::string& commands) {
    tervane::testing::run_deck_text(r, slurp(kPlate) + commands + "*END\n");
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
