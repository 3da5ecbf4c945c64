// Whole runs with the contact search on a host device: the contact pass takes its pairs from
// the device search, and the ball's contact force and rebound match the CPU bucket search.

#include "support/deck_run.hpp"
#include "support/result_rows.hpp"
#include "support/scoped_env.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

using namespace tervane::testing;

namespace {

const std::string kBall = std::string(TERVANE_TEST_DECKS) + "/gpu/ball_on_plate.k";
const std::string kDeviceContact = "*GPU\n0, 0, 0, 1\n";
const std::string kQuadratic = "*CHANGE_P-ORDER\nP, 1, 2\n*CHANGE_P-ORDER\nP, 2, 2\n";

// A deck asking for contact on a device runs the device search; the CPU runs have no *GPU.
class ContactSearchRun : public ::testing::Test {
  protected:
    ScopedEnv deviceSearch{"TERVANE_CPU_CONTACT_SEARCH", std::nullopt};
};

// Largest |z force| of the contact-force output.
double peak_force(const DeckRun& r) {
    double peak = 0.0;
    for (const std::string& line : data_lines(r.file("contact_force.out"))) {
        std::istringstream in(line);
        double t = 0, id = 0, fx = 0, fy = 0, fz = 0;
        in >> t >> id >> fx >> fy >> fz;
        peak = std::max(peak, std::fabs(fz));
    }
    return peak;
}

// The ball's (part 1) z velocity at the last output of part.out.
double rebound(const DeckRun& r) {
    double v = 0.0;
    for (const std::string& line : data_lines(r.file("part.out"))) {
        std::istringstream in(line);
        double col[15] = {};
        for (double& c : col)
            in >> c;
        if (col[1] == 1.0) v = col[14];
    }
    return v;
}

void expect_close(const DeckRun& cpu, const DeckRun& gpu, double tolerance) {
    const double f = peak_force(cpu), v = rebound(cpu);
    ASSERT_GT(f, 1.0e3);
    ASSERT_GT(v, 5.0); // the ball bounced
    EXPECT_NEAR(peak_force(gpu), f, tolerance * f);
    EXPECT_NEAR(rebound(gpu), v, tolerance * v);
}

TEST_F(ContactSearchRun, BallOnPlateMatchesTheCpuSearchAndIsTheSameOnAnyThreadCount) {
    DeckRun cpu, one, four;
    run_deck_with(cpu, kBall, "");
    run_deck_text(one, kDeviceContact + with_before_end(slurp(kBall), "*SMP\n1\n"));
    run_deck_text(four, kDeviceContact + with_before_end(slurp(kBall), "*SMP\n4\n"));
    for (const DeckRun* r : {&cpu, &one, &four})
        ASSERT_EQ(r->res.exitCode, 0) << r->res.out << r->res.err;
    expect_close(cpu, one, 0.01);
    // The device search ran: its broad and fine phases have times.
    const std::string info = one.file("gpu.info");
    const auto at = info.find("  Contact  ");
    ASSERT_NE(at, std::string::npos) << info;
    EXPECT_NE(info.find("   broad", at), std::string::npos) << info;
    EXPECT_NE(info.find("   fine", at), std::string::npos) << info;
    for (const char* name : {"part.out", "contact_force.out", "energy.out", "contact.out"}) {
        const std::string a = one.file(name), b = four.file(name);
        EXPECT_FALSE(a.empty()) << name;
        EXPECT_TRUE(a == b) << name << " differs between 1 and 4 threads";
    }
}

TEST_F(ContactSearchRun, QuadraticBallOnPlateMatchesTheCpuSearch) {
    DeckRun cpu, gpu;
    run_deck_with(cpu, kBall, kQuadratic);
    run_deck_text(gpu, kDeviceContact + with_before_end(slurp(kBall), kQuadratic));
    ASSERT_EQ(cpu.res.exitCode, 0) << cpu.res.out << cpu.res.err;
    ASSERT_EQ(gpu.res.exitCode, 0) << gpu.res.out << gpu.res.err;
    expect_close(cpu, gpu, 0.02);
}

TEST_F(ContactSearchRun, DebugLogPutsTheSearchFilesBesideTheReport) {
    DeckRun r;
    run_deck_text(r, kDeviceContact + with_before_end(slurp(kBall), "*DEBUG\n8\n"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string colls = r.file("contact_max_colls.txt"),
                      info = r.file("contact_gpu_info.txt");
    EXPECT_EQ(colls.rfind("broad\tfine\tforce\trsearch\tfac\ttol\tpene\n", 0), 0u) << colls;
    EXPECT_GT(std::count(colls.begin(), colls.end(), '\n'), 100) << colls;
    EXPECT_NE(info.find(" Contact information\n"), std::string::npos) << info;
    EXPECT_NE(info.find(" Multiple: 30\n"), std::string::npos) << info;
    EXPECT_NE(info.find(" | grid_size: ("), std::string::npos) << info;
    EXPECT_NE(info.find(" Num fine searches:  "), std::string::npos) << info;
}

// The last value of column `col` (from 0) of contact 1 in contact.out.
double last_contact_value(const DeckRun& r, std::size_t col) {
    double v = 0.0;
    for (const std::vector<double>& row : result_rows(r.file("contact.out")))
        if (row.size() > col && row[1] == 1.0) v = row[col];
    return v;
}

// With the nodal update on the device too, the first cycle's contact pass comes before the
// update's first step has written the device coordinates: the search must still see the
// host's nodes, not the zeroed buffer (every polygon at the origin crashed the cell ranges).
// The host device's nodal update gives the host's numbers, so the run is the contact-only one.
TEST_F(ContactSearchRun, CeramicTileWithEveryPhaseOnTheDeviceIsTheContactOnlyRun) {
    const std::string deck = slurp(std::string(TERVANE_TEST_DECKS) + "/gpu/ceramic_tile_impact.k");
    DeckRun cpu, contactOnly, all;
    run_deck_text(cpu, deck);
    run_deck_text(contactOnly, kDeviceContact + deck);
    run_deck_text(all, "*GPU\n1, 1, 1, 1\n" + deck);
    for (const DeckRun* r : {&cpu, &contactOnly, &all})
        ASSERT_EQ(r->res.exitCode, 0) << r->res.out << r->res.err;
    for (const char* name : {"contact.out", "energy.out", "part.out"}) {
        const std::string a = contactOnly.file(name);
        EXPECT_FALSE(a.empty()) << name;
        EXPECT_TRUE(a == all.file(name)) << name << " differs from the contact-only run";
    }
    // The damping energy of the contact at the end, against the CPU search's.
    const double e = last_contact_value(cpu, 7);
    ASSERT_GT(e, 10.0);
    EXPECT_NEAR(last_contact_value(all, 7), e, 0.1 * e);
}

} // namespace

// Named devices: the search runs on device 1 while the elements are spread over devices 0
// and 1, with the CPU search's forces and rebound.
TEST_F(ContactSearchRun, BallOnPlateOverNamedDevicesMatchesTheCpuSearch) {
    DeckRun cpu, gpu;
    run_deck_with(cpu, kBall, "");
    run_deck_text(gpu, "*GPU_ADVANCED\n0\n2, 0, 1\n0\n1, 1\n0\n0\n0\n" + slurp(kBall));
    for (const DeckRun* r : {&cpu, &gpu})
        ASSERT_EQ(r->res.exitCode, 0) << r->res.out << r->res.err;
    expect_close(cpu, gpu, 0.01);
    const std::string info = gpu.file("gpu.info");
    EXPECT_NE(info.find("[device 0 (50%), 1 (50%)]\n  Polygon:"), std::string::npos) << info;
    EXPECT_NE(info.find(" MB [device 1]\n  Total:"), std::string::npos) << info; // the contact row
    EXPECT_NE(info.find("   broad"), std::string::npos) << info;
}
