// Whole runs that ask for the contact phase on a device: the contact surfaces are kept on a
// host device while the contact forces stay on the CPU.

#include "support/deck_run.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace tervane::testing;

namespace {

const std::string kBar = std::string(TERVANE_TEST_DECKS) + "/contact/bar_onto_block.k";

TEST(PolygonRun, ContactSurfacesFollowTheCycleWithoutChangingTheCpuContact) {
    DeckRun cpu, gpu;
    run_deck_text(cpu, slurp(kBar));
    run_deck_text(gpu, "*GPU\n0, 0, 0, 1\n" + slurp(kBar));
    ASSERT_EQ(cpu.res.exitCode, 0) << cpu.res.out << cpu.res.err;
    ASSERT_EQ(gpu.res.exitCode, 0) << gpu.res.out << gpu.res.err;
    const std::string a = cpu.file("part.out"), b = gpu.file("part.out");
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(a == b) << "part.out differs";
    const std::string info = gpu.file("gpu.info");
    EXPECT_NE(info.find("  Polygon:                "), std::string::npos) << info;
    // The module's timers ran: the pre-pass of every cycle is under "setup".
    const auto at = info.find("[ GPU TIMING INFO ]");
    ASSERT_NE(at, std::string::npos) << info;
    EXPECT_NE(info.find("Polygon", at), std::string::npos) << info;
    EXPECT_NE(info.find("setup", at), std::string::npos) << info;
}

} // namespace
