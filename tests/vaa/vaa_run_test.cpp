// Whole *VAA runs on the plate in front of a cube: a plate 10 thick of equivalence factor 1
// (Cref 12.5 over capacity 12.5) before a 10-cube, 18 x 18 lines of area (17.3205 / 18)^2 per
// frame, 100 of which reach the cube. From the front (psi 0) a line meets T = 10, D = 1.25;
// from behind (psi 180) it meets no armour, D = 1e6.

#include "output/trv_reader.hpp"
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

std::string slurp_if(const std::filesystem::path& file) {
    std::error_code ec;
    return std::filesystem::exists(file, ec) ? slurp(file.string()) : std::string();
}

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

std::string edited(std::string deck, const std::string& from, const std::string& to) {
    deck.replace(deck.find(from), from.size(), to);
    return deck;
}

// The cases: the plate 10 thick; 20 thick (D = 0.625); and an edge width of 2 with face-end
// value -0.5 in front of a cube of 24 x 24 (36 x 36 lines of 0.966, 576 reach the cube): the
// lines within 2 of the plate's narrow faces meet half the plate (D = 2.5), those beside it
// none, so 320 of 576 reach D >= 1.3.
TEST(VaaRun, PlateFramesInVaOut) {
    const std::string plate = slurp(kPlate);
    const std::string edge =
        edited(edited(edited(plate, "-10, -5, -5, 0, 5, 5", "-10, -12, -12, 0, 12, 12"), "\n5, 2\n",
                      "\n5, 4\n"),
               "1, 12.5\n", "1, 12.5, 2.0, -0.5\n");
    std::string edge_front = "       1    0.00    0.00 0.556E+03";
    for (int k = 1; k <= 20; ++k)
        edge_front += k <= 12 ? " 1.000" : " 0.556";
    const struct {
        const char* what;
        std::string deck;
        std::string first, second;
    } cases[] = {
        {"plate 10 thick", plate, kFront, kBehind},
        {"plate 20 thick", edited(plate, "10, -10, -10, 20, 10, 10", "10, -10, -10, 30, 10, 10"),
         frame("       1    0.00    0.00 0.926E+02", 6), kBehind},
        {"edges", edge, edge_front, frame("       2  180.00    0.00 0.556E+03", 20)},
    };
    for (const auto& c : cases) {
        DeckRun r;
        run_deck_text(r, c.deck);
        ASSERT_EQ(r.res.exitCode, 0) << c.what << r.res.out << r.res.err;
        const std::vector<std::string> va = lines_of(r.file("va.out"));
        ASSERT_EQ(va.size(), 26U) << c.what << r.file("va.out");
        EXPECT_EQ(va[0], "#.Frame ID");
        EXPECT_EQ(va[4], "#!D > 10%");
        EXPECT_EQ(va[23], "#!D > 200%");
        EXPECT_EQ(va[24], c.first) << c.what;
        EXPECT_EQ(va[25], c.second) << c.what;
        EXPECT_NE(r.res.out.find(" grid mapping"), std::string::npos) << r.res.out;
        EXPECT_NE(r.res.out.find(" vulnerable area assessment"), std::string::npos);
        EXPECT_EQ(r.res.out.find("Termination at time"), std::string::npos);
    }
}

// A masking box in front of the plate, over the whole cube: every line of frame 1 that would
// reach the cube ends in it, so no area is left and the fractions read 0.000. From behind the
// lines reach the cube before the box.
TEST(VaaRun, MaskedFrameHasNoArea) {
    DeckRun r;
    run_deck_text(r, with_before_end(slurp(kPlate), "*COMPONENT_BOX\n3, 3, 1, 1, 1\n"
                                                    "30, -5, -5, 40, 5, 5\n*PART\n3, 1\n"
                                                    "*VAA_MASKING\n1, P, 3\n"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::vector<std::string> va = lines_of(r.file("va.out"));
    ASSERT_EQ(va.size(), 26U) << r.file("va.out");
    EXPECT_EQ(va[24], frame("       1    0.00    0.00 0.000E+00", 0));
    EXPECT_EQ(va[25], kBehind);
}

// The newer parser (the default) hands the sub-commands over, the classic reader stores them
// itself: both give the same va.out, byte for byte, with each sub-command and a title.
TEST(VaaRun, ClassicReaderGivesTheSameFile) {
    const std::string plate = slurp(kPlate);
    const std::string vital = "*VAA_VITAL_VOLUME\n\"core\"\n7, P, 2, 0.5\n";
    const struct {
        const char* what;
        std::string deck;
    } cases[] = {
        {"plate", plate},
        {"vital volumes",
         with_before_end(plate, vital + "*VAA_VITAL_VOLUME\n\"cube\"\n9, P, 2, 1.0\n")},
        {"masking", with_before_end(plate, "*COMPONENT_BOX\n3, 3, 1, 1, 1\n30, -5, -5, 40, 5, 5\n"
                                           "*PART\n3, 1\n*VAA_MASKING\n1, P, 3\n")},
        {"spall", with_before_end(plate, vital + "*VAA_SPALL\n1, 60.0, 15.0, 1.0\n")},
    };
    for (const auto& c : cases) {
        DeckRun a, b;
        run_deck_text(a, c.deck);
        run_deck_text(b, c.deck, {kClassicReader});
        ASSERT_EQ(a.res.exitCode, 0) << c.what << a.res.out << a.res.err;
        ASSERT_EQ(b.res.exitCode, 0) << c.what << b.res.out << b.res.err;
        EXPECT_GT(lines_of(a.file("va.out")).size(), 25U) << c.what;
        EXPECT_EQ(a.file("va.out"), b.file("va.out")) << c.what;
    }
}

TEST(VaaRun, VitalVolumeTableAfterTheFrames) {
    DeckRun r;
    run_deck_text(r, with_before_end(slurp(kPlate), "*VAA_VITAL_VOLUME\n\"core\"\n7, P, 2, 0.5\n"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::vector<std::string> va = lines_of(r.file("va.out"));
    ASSERT_EQ(va.size(), 28U) << r.file("va.out");
    EXPECT_EQ(va[23], "#!D > 200%");
    EXPECT_EQ(va[24], "#");
    EXPECT_EQ(va[25], "#% VITAL VOLUME ID          7  NAME core");
    EXPECT_EQ(va[26], kFront);
    EXPECT_EQ(va[27], kBehind);
}

// A "t" in the run-control file ends the frame loop after the frame in which it is read: the
// frames up to there are in the file, complete, and the run ends normally. The file is written
// once the first frame line is out (the run clears a stale one at its start).
TEST(VaaRun, TerminateEndsTheFrameLoop) {
    std::string deck = slurp(kPlate);
    deck.replace(deck.find("0.0, 180.0, 2,"), 14, "0.0, 360.0, 20,");
    DeckRun r;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        const std::filesystem::path va = r.dir.path() / "out" / "va.out";
        while (!done) {
            if (lines_of(slurp_if(va)).size() > 24) {
                std::ofstream(r.dir.path() / ".tervane.command") << "t\n";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    run_deck_text(r, deck);
    done = true;
    writer.join();
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::vector<std::string> va = lines_of(r.file("va.out"));
    ASSERT_GT(va.size(), 24U);
    EXPECT_LT(va.size(), 24U + 20U) << "the loop did not end early";
    EXPECT_EQ(va[24], kFront);
    for (std::size_t k = 24; k < va.size(); ++k)
        EXPECT_EQ(va[k].size(), 154U) << va[k];
    // The result database still lists every frame; the layers are those of the frames run.
    const auto db = trv_reader::readDatabase(r.dir.str() + "/out/tervane.trv");
    EXPECT_EQ(trv_reader::chunksWithTag(db.chunks, 1069).size(), 20U);
    const auto layers = trv_reader::chunksWithTag(db.chunks, 1070);
    EXPECT_FALSE(layers.empty());
    for (const trv_reader::Chunk* c : layers)
        EXPECT_LE(trv_reader::i32At(c->payload, 12), static_cast<std::int32_t>(va.size() - 24));
}

} // namespace
