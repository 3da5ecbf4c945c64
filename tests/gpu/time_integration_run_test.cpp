// Whole runs of the nodal update on host devices against the CPU path.

#include "support/deck_run.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>

using namespace tervane::testing;

namespace {

const std::string kBox = std::string(TERVANE_TEST_DECKS) + "/gpu/box.k";
const char* kGpu = "*GPU\n1, 1, 1, 1\n";

std::string box(const std::string& head, const std::string& extra = "") {
    return head + with_before_end(slurp(kBox), extra);
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The state files (the node histories) and the part sums of two runs are the same bytes; the
// energies agree within rel (the module sums the cap energy in 4-byte reals).
void expect_same_results(const DeckRun& a, const DeckRun& b, double rel) {
    for (const char* f : {"part.out", "tervane_0005.trv", "tervane_0020.trv"}) {
        const std::string x = a.file(f), y = b.file(f);
        ASSERT_FALSE(x.empty()) << f;
        EXPECT_TRUE(x == y) << f << " differs";
    }
    const auto ea = data_lines(a.file("energy.out")), eb = data_lines(b.file("energy.out"));
    ASSERT_EQ(ea.size(), eb.size());
    ASSERT_GT(ea.size(), 5u);
    for (std::size_t l = 0; l < ea.size(); ++l) {
        std::istringstream sa(ea[l]), sb(eb[l]);
        double x = 0, y = 0;
        while (sa >> x && sb >> y)
            EXPECT_LE(std::abs(x - y), rel * std::abs(x)) << ea[l] << "\n" << eb[l];
    }
}

// A moving box against a symmetry plane and under the velocity cap: the GPU run goes through
// the module on a host device and gives the CPU run's bits.
TEST(TimeIntegrationRun, HostDeviceRunGivesTheCpuResults) {
    DeckRun cpu, gpu;
    run_deck_text(cpu, box(""));
    run_deck_text(gpu, box(kGpu));
    ASSERT_EQ(cpu.res.exitCode, 0) << cpu.res.out << cpu.res.err;
    ASSERT_EQ(gpu.res.exitCode, 0) << gpu.res.out << gpu.res.err;
    EXPECT_EQ(
        occurrences(gpu.res.out, " No GPU device found: the GPU phases run on host devices\n"), 1u)
        << gpu.res.out;
    EXPECT_EQ(occurrences(cpu.res.out, "No GPU device found"), 0u);
    EXPECT_NE(gpu.res.out.find("Nodal velocity cap triggered"), std::string::npos);
    expect_same_results(cpu, gpu, 1e-6);
    const std::string info = gpu.file("gpu.info");
    for (const char* s : {"[ GENERAL INFO ]", "[ DEVICE(S) IN USE ]", "[ INITIAL MEMORY USAGE ]",
                          "  Time integration:       ", "[ GPU TIMING INFO ]", "   acceleration ",
                          "   time integration "})
        EXPECT_NE(info.find(s), std::string::npos) << s << "\n" << info;
    EXPECT_FALSE(std::filesystem::exists(cpu.dir.path() / "out" / "gpu.info"));
}

// The module's node loops on 1 and 4 threads give the same bits.
TEST(TimeIntegrationRun, SameBitsOnOneAndFourThreads) {
    DeckRun one, four;
    run_deck_text(one, box(kGpu, "*SMP\n1\n"));
    run_deck_text(four, box(kGpu, "*SMP\n4\n"));
    ASSERT_EQ(one.res.exitCode, 0) << one.res.out << one.res.err;
    ASSERT_EQ(four.res.exitCode, 0) << four.res.out << four.res.err;
    expect_same_results(one, four, 0.0);
}

// The box petrified for the first half of the run under a corner force: the module lands the
// petrified nodes on their group's rigid motion, and after the set lets go the nodes move on
// their own. On 1 and 4 threads, the CPU path's bits.
TEST(TimeIntegrationRun, PetrifiedBoxOnOneAndFourThreads) {
    const std::string petrify = "*CURVE\n1\n0.0, 1.0\n1.0, 1.0\n*LOAD_FORCE\nN, 1, Y, 1, 1.0e6\n"
                                "*PETRIFY\n1\nP, 1, 0.0, [%term/2]\n";
    DeckRun cpu, one, four;
    run_deck_text(cpu, box("", petrify));
    run_deck_text(one, box(kGpu, "*SMP\n1\n" + petrify));
    run_deck_text(four, box(kGpu, "*SMP\n4\n" + petrify));
    for (const DeckRun* r : {&cpu, &one, &four}) {
        ASSERT_EQ(r->res.exitCode, 0) << r->res.out << r->res.err;
        EXPECT_EQ(occurrences(r->res.out, " Petrify ID 1 deactivated at time "), 1u) << r->res.out;
    }
    EXPECT_NE(one.file("gpu.info").find("   time integration "), std::string::npos);
    expect_same_results(cpu, one, 1e-6);
    expect_same_results(one, four, 0.0);
}

// A model of two boxes with merged shared nodes: on 1 and 4 threads through the module, the same
// bits as each other and as the CPU path.
TEST(TimeIntegrationRun, MergedNodeModelOnOneAndFourThreads) {
    const std::string deck = slurp(std::string(TERVANE_TEST_DECKS) + "/gpu/merged_boxes.k");
    DeckRun cpu, one, four;
    run_deck_text(cpu, deck);
    run_deck_text(one, std::string(kGpu) + "*SMP\n1\n" + deck);
    run_deck_text(four, std::string(kGpu) + "*SMP\n4\n" + deck);
    for (const DeckRun* r : {&cpu, &one, &four})
        ASSERT_EQ(r->res.exitCode, 0) << r->res.out << r->res.err;
    EXPECT_NE(one.file("gpu.info").find("   time integration "), std::string::npos);
    expect_same_results(one, four, 0.0);
    expect_same_results(cpu, one, 0.0);
}

// Two bars tied by *MERGE (merged nodes follow their masters' velocities): through the module on
// 1 and 4 threads, the CPU path's bits.
TEST(TimeIntegrationRun, MergeTiedModelOnOneAndFourThreads) {
    const std::string deck = slurp(std::string(TERVANE_TEST_DECKS) + "/connectors/tied_bar.k");
    DeckRun cpu, one, four;
    run_deck_text(cpu, deck);
    run_deck_text(one, std::string(kGpu) + "*SMP\n1\n" + deck);
    run_deck_text(four, std::string(kGpu) + "*SMP\n4\n" + deck);
    for (const DeckRun* r : {&cpu, &one, &four})
        ASSERT_EQ(r->res.exitCode, 0) << r->res.out << r->res.err;
    EXPECT_NE(one.file("gpu.info").find("   time integration "), std::string::npos);
    expect_same_results(cpu, one, 0.0);
    expect_same_results(cpu, four, 0.0);
}

// The same bar whose masters' part stops being active halfway: the module releases the ties
// (the host sees them go through the merge states) and the released nodes move on through the
// weight lists. On 1 and 4 threads, the CPU path's bits, the tie forces included.
TEST(TimeIntegrationRun, ReleasedTiesOnOneAndFourThreads) {
    const std::string deck = slurp(std::string(TERVANE_TEST_DECKS) + "/gpu/released_ties.k");
    DeckRun cpu, one, four;
    run_deck_text(cpu, deck);
    run_deck_text(one, std::string(kGpu) + "*SMP\n1\n" + deck);
    run_deck_text(four, std::string(kGpu) + "*SMP\n4\n" + deck);
    for (const DeckRun* r : {&cpu, &one, &four}) {
        ASSERT_EQ(r->res.exitCode, 0) << r->res.out << r->res.err;
        EXPECT_NE(r->res.out.find("Deactivating 5 elements"), std::string::npos) << r->res.out;
    }
    EXPECT_NE(one.file("gpu.info").find("   time integration "), std::string::npos);
    for (const DeckRun* r : {&one, &four}) {
        expect_same_results(cpu, *r, 0.0);
        EXPECT_TRUE(cpu.file("merge.out") == r->file("merge.out"));
    }
}

// Quadratic hexahedra: the higher-order nodes move through the constraint lists, which the
// module walks level group by level group; on 1 and 4 threads the CPU path's bits.
TEST(TimeIntegrationRun, HigherOrderModelOnOneAndFourThreads) {
    const std::string deck = slurp(std::string(TERVANE_TEST_DECKS) + "/gpu/quadratic_box.k");
    DeckRun cpu, one, four;
    run_deck_text(cpu, deck);
    run_deck_text(one, std::string(kGpu) + "*SMP\n1\n" + deck);
    run_deck_text(four, std::string(kGpu) + "*SMP\n4\n" + deck);
    for (const DeckRun* r : {&cpu, &one, &four})
        ASSERT_EQ(r->res.exitCode, 0) << r->res.out << r->res.err;
    EXPECT_NE(one.file("gpu.info").find("   time integration "), std::string::npos);
    expect_same_results(cpu, one, 0.0);
    expect_same_results(cpu, four, 0.0);
}

} // namespace
