// Whole *VAA runs with the assessment on a (host) device: the solver core hands the frames to
// the module's frame run, which writes va.out itself. The plate in front of a cube (see
// tests/vaa/vaa_run_test.cpp): from the front a line meets T = 10, D = 1.25; from behind none.
// The device run shows its per-frame progress line ("| Frame   n (") where the host march
// shows "Trajectory" counts, so the two paths are told apart on the console.

#include "support/deck_run.hpp"
#include "support/run_program.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace tervane::testing;

namespace {

const std::string kPlate = std::string(TERVANE_TEST_DECKS) + "/vaa/plate.k";
const std::string kOnADevice = "*GPU\n0, 0, 0, 0, 0, 1\n";
const std::string kHostDevices = " No GPU device found: the GPU phases run on host devices";

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string frame(const char* head, int ones) {
    std::string s = head;
    for (int k = 1; k <= 20; ++k)
        s += k <= ones ? " 1.000" : " 0.000";
    return s;
}

const std::string kFront = frame("       1    0.00    0.00 0.926E+02", 12);
const std::string kBehind = frame("       2  180.00    0.00 0.926E+02", 20);
const std::string kVital = "*VAA_VITAL_VOLUME\n\"core\"\n7, P, 2, 0.5\n";

std::string edited(std::string deck, const std::string& from, const std::string& to) {
    deck.replace(deck.find(from), from.size(), to);
    return deck;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The run of the deck with the assessment on a device; checks that the frames came from the
// device's frame run and that the console told once where the GPU phases run.
void run_on_device(DeckRun& r, const std::string& deck, const std::string& what) {
    run_deck_text(r, with_before_end(deck, kOnADevice));
    ASSERT_EQ(r.res.exitCode, 0) << what << r.res.out << r.res.err;
    EXPECT_EQ(occurrences(r.res.out, kHostDevices), 1U) << what << r.res.out;
    EXPECT_NE(r.res.out.find("| Frame   1 ("), std::string::npos) << what << r.res.out;
    EXPECT_EQ(r.res.out.find("Trajectory"), std::string::npos) << what << r.res.out;
}

// The frame table of the device run is the host march's byte for byte, in protected-volume
// mode and with a vital volume (whose block follows the header, with no frame line before it).
TEST(VaaGpuRun, FrameTableAsTheHostAssessment) {
    const std::string plate = slurp(kPlate);
    const struct {
        const char* what;
        std::string deck;
        std::vector<std::string> tail; // the lines after the 24 header lines
    } cases[] = {
        {"plate 10 thick", plate, {kFront, kBehind}},
        {"plate 20 thick", edited(plate, "10, -10, -10, 20, 10, 10", "10, -10, -10, 30, 10, 10"),
         {frame("       1    0.00    0.00 0.926E+02", 6), kBehind}},
        {"vital volume",
         with_before_end(plate, kVital),
         {"#", "#% VITAL VOLUME ID          7  NAME core", kFront, kBehind}},
    };
    for (const auto& c : cases) {
        DeckRun host, device;
        run_deck_text(host, c.deck);
        ASSERT_EQ(host.res.exitCode, 0) << c.what << host.res.out << host.res.err;
        run_on_device(device, c.deck, c.what);
        const std::string va = device.file("va.out");
        EXPECT_EQ(va, host.file("va.out")) << c.what;
        const std::vector<std::string> lines = lines_of(va);
        ASSERT_EQ(lines.size(), 24U + c.tail.size()) << c.what << va;
        EXPECT_EQ(lines[0], "#.Frame ID");
        EXPECT_EQ(lines[23], "#!D > 200%");
        for (std::size_t k = 0; k < c.tail.size(); ++k)
            EXPECT_EQ(lines[24 + k], c.tail[k]) << c.what << " line " << 25 + k;
    }
}

// Fragment cones behind the plate with the vital volume: the run completes, and its frame
// table is the same on 1 and on 4 *SMP threads, and the host march's.
TEST(VaaGpuRun, SpallTheSameForAnyThreadCount) {
    const std::string deck = with_before_end(slurp(kPlate), kVital + "*VAA_SPALL\n1, 60.0, 5.0, 1.0\n");
    DeckRun host, one, four;
    run_deck_text(host, deck);
    ASSERT_EQ(host.res.exitCode, 0) << host.res.out << host.res.err;
    run_on_device(one, with_before_end(deck, "*SMP\n1\n"), "1 thread");
    run_on_device(four, with_before_end(deck, "*SMP\n4\n"), "4 threads");
    const std::string va = one.file("va.out");
    EXPECT_EQ(lines_of(va).size(), 28U) << va;
    EXPECT_EQ(four.file("va.out"), va);
    EXPECT_EQ(host.file("va.out"), va);
}

// A terminate request in the run-control file, there while frame 1 runs, ends the device's
// frame loop after frame 1: that frame is in the table, complete, and the run ends normally.
TEST(VaaGpuRun, TerminateRequestEndsAfterTheFirstFrame) {
    const std::string deck = edited(slurp(kPlate), "0.0, 180.0, 2,", "0.0, 360.0, 20,");
    DeckRun r;
    std::atomic<bool> done{false};
    // Written once the header is out (the run clears a stale file at its start); the set-up's
    // second pass and frame 1 follow, and the file is read after frame 1.
    std::thread writer([&] {
        const std::filesystem::path va = r.dir.path() / "out" / "va.out";
        while (!done) {
            std::error_code ec;
            if (std::filesystem::exists(va, ec) && lines_of(slurp(va.string())).size() >= 24) {
                std::ofstream(r.dir.path() / ".tervane.command") << "t\n";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    run_on_device(r, deck, "terminate");
    done = true;
    writer.join();
    const std::vector<std::string> va = lines_of(r.file("va.out"));
    ASSERT_EQ(va.size(), 25U) << r.file("va.out");
    EXPECT_EQ(va[24], kFront);
    EXPECT_EQ(r.res.out.find("| Frame   2 ("), std::string::npos) << r.res.out;
}

} // namespace
