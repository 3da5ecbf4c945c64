// Whole runs that ask for the contact phase on a device: the contact surfaces are kept on a
// host device and followed every cycle; the contact pass takes its pairs from the device
// search, or from the CPU search when the environment forces it.

#include "support/deck_run.hpp"
#include "support/scoped_env.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

using namespace tervane::testing;

namespace {

const std::string kBar = std::string(TERVANE_TEST_DECKS) + "/contact/bar_onto_block.k";
const std::string kDeviceContact = "*GPU\n0, 0, 0, 1\n";

TEST(PolygonRun, ContactSurfacesFollowTheCycleWithoutChangingTheCpuContact) {
    DeckRun cpu, gpu;
    run_deck_text(cpu, slurp(kBar));
    {
        const ScopedEnv cpuSearch("TERVANE_CPU_CONTACT_SEARCH", std::string("1"));
        run_deck_text(gpu, kDeviceContact + slurp(kBar));
    }
    ASSERT_EQ(cpu.res.exitCode, 0) << cpu.res.out << cpu.res.err;
    ASSERT_EQ(gpu.res.exitCode, 0) << gpu.res.out << gpu.res.err;
    const std::string a = cpu.file("part.out"), b = gpu.file("part.out");
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(a == b) << "part.out differs";
    const std::string info = gpu.file("gpu.info");
    EXPECT_NE(info.find("  Polygon:                "), std::string::npos) << info;
    // The module's timers ran: the pre-pass of every cycle is under "setup"; no device search.
    const auto at = info.find("[ GPU TIMING INFO ]");
    ASSERT_NE(at, std::string::npos) << info;
    EXPECT_NE(info.find("Polygon", at), std::string::npos) << info;
    EXPECT_NE(info.find("setup", at), std::string::npos) << info;
    EXPECT_EQ(info.find("   broad", at), std::string::npos) << info;
}

// Largest |fz| of contact.out and the bar's (part 1) z velocity at the end of part.out.
double peak_force(const DeckRun& r) {
    double peak = 0.0;
    for (const std::string& line : data_lines(r.file("contact.out"))) {
        std::istringstream in(line);
        double t = 0, id = 0, fx = 0, fy = 0, fz = 0;
        in >> t >> id >> fx >> fy >> fz;
        peak = std::max(peak, std::fabs(fz));
    }
    return peak;
}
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

// Without the environment's switch the same request runs the device search (gpu.info times
// its broad phase): the bar's peak contact force and rebound speed are the CPU search's within
// the device-search contact path's 1 %. The two searches hold different candidates (the device
// keeps the nearest polygon of every point, which holds the contact's step down before the
// bar touches), so the files are not the same bytes.
TEST(PolygonRun, DeviceSearchGivesTheCpuSearchForceAndRebound) {
    const ScopedEnv deviceSearch("TERVANE_CPU_CONTACT_SEARCH", std::nullopt);
    DeckRun cpu, gpu;
    run_deck_text(cpu, slurp(kBar));
    run_deck_text(gpu, kDeviceContact + slurp(kBar));
    ASSERT_EQ(cpu.res.exitCode, 0) << cpu.res.out << cpu.res.err;
    ASSERT_EQ(gpu.res.exitCode, 0) << gpu.res.out << gpu.res.err;
    const std::string info = gpu.file("gpu.info");
    EXPECT_NE(info.find("   broad", info.find("[ GPU TIMING INFO ]")), std::string::npos) << info;
    const double f = peak_force(cpu), v = rebound(cpu);
    ASSERT_GT(f, 1.0e4);
    ASSERT_GT(v, 9.0); // the bar came back
    EXPECT_NEAR(peak_force(gpu), f, 0.01 * f);
    EXPECT_NEAR(rebound(gpu), v, 0.01 * v);
}

} // namespace
