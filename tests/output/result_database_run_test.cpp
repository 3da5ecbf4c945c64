/*
 * Runs the program on small decks and reads back the binary results it leaves in the output
 * folder. Each test works in a fresh TempDir, against which the relative paths handed to
 * run_program resolve. It opens tervane.trv first, because readStateFile takes the flags that
 * readDatabase returns, and then goes on to the numbered state files. Contents are checked through
 * chunk tags, lengths and fixed payload offsets, so a change of the file layout has to be followed
 * here.
 */
#include "output/trv_reader.hpp"

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using tervane::testing::run_program;
using tervane::testing::TempDir;
using trv_reader::Chunk;
namespace fs = std::filesystem;

namespace {

// A 4 x 4 x 2 box of hexahedra (75 nodes, 32 elements, 64 exterior faces) run for ten output
// intervals.
const std::string kDeck = std::string(TERVANE_TEST_DECKS) + "/output/small_box.k";

// Pads the number with zeros to four digits: 7 gives tervane_0007.trv.
std::string stateName(std::size_t k) {
    char name[32];
    std::snprintf(name, sizeof name, "tervane_%04zu.trv", k);
    return name;
}

// Reads the code at payload offset 8 of the vector chunks, so a test can compare which vectors a
// state holds, and in which order, with one list.
std::vector<std::int32_t> vectorCodes(const std::vector<Chunk>& chunks) {
    std::vector<std::int32_t> codes;
    for (const Chunk* c : trv_reader::chunksWithTag(chunks, 1007))
        codes.push_back(trv_reader::i32At(c->payload, 8));
    return codes;
}

} // namespace

TEST(ResultDatabaseRun, DatabaseAndStatesTileTheirFiles) {
    TempDir dir;
    const fs::path out = dir.path() / "out";
    fs::create_directory(out);
    const auto res = run_program(TERVANE_EXE, {"-i", kDeck, "-o", "out"}, dir.str());
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;

    // The reader checks that the chunks meet the end of the file exactly.
    const auto db = trv_reader::readDatabase((out / "tervane.trv").string());
    std::ifstream raw(out / "tervane.trv", std::ios::binary);
    unsigned char head[16];
    raw.read(reinterpret_cast<char*>(head), 16);
    // Compared as raw bytes, so the start of the file is pinned down independently of how
    // trv_reader interprets it.
    const unsigned char expected[16] = {0x54, 0x52, 0x44, 0x42, 5, 0, 0, 0,
                                        20,   0,    0,    0,    2, 0, 0, 0};
    EXPECT_TRUE(std::equal(head, head + 16, expected));

    // The geometry chunks stand once at the front, in this order. The fixed indexes below and the
    // position of the first state frame depend on it.
    const std::vector<std::uint32_t> geometry = {1022, 1004, 1066, 1005, 1006, 1064, 1009};
    ASSERT_GT(db.chunks.size(), geometry.size());
    for (std::size_t i = 0; i < geometry.size(); ++i)
        EXPECT_EQ(db.chunks[i].tag, geometry[i]) << i;
    // 12 fixed bytes plus 4 per node: 312 for the 75 nodes. The next check has 24 bytes per
    // exterior face, 1548 for 64 faces.
    EXPECT_EQ(db.chunks[1].length, 4u + 8 + 4 * 75);
    EXPECT_EQ(db.chunks[2].length, 4u + 8 + 24 * 64);
    EXPECT_EQ(trv_reader::i32At(db.chunks[3].payload, 8), 2);
    EXPECT_EQ(db.chunks[5].length, 4u + 12 + 4 * 32);

    // After the geometry come two chunks per state. The division rounds down, so the next check
    // catches a chunk without its partner: 30 chunks give 11 frames, but 7 + 2 * 11 is only 29.
    const std::size_t frames = (db.chunks.size() - geometry.size()) / 2;
    EXPECT_EQ(db.chunks.size(), geometry.size() + 2 * frames);
    // Ten intervals end in ten states, and the state at time zero makes eleven.
    EXPECT_GE(frames, 11u);
    float last = 0.0f;
    for (std::size_t k = 0; k < frames; ++k) {
        SCOPED_TRACE(k);
        // State k has its frame at 7 + 2k and its ranges right behind: 11 and 12 for k = 2.
        const Chunk& frame = db.chunks[geometry.size() + 2 * k];
        const Chunk& ranges = db.chunks[geometry.size() + 2 * k + 1];
        ASSERT_EQ(frame.tag, 1000u);
        ASSERT_EQ(ranges.tag, 1021u);
        EXPECT_EQ(frame.state, k);
        const float t = trv_reader::f32At(frame.payload, 8);
        if (k == 0) {
            EXPECT_EQ(t, 0.0f);
        }
        // Times may repeat but not go back. The first pass compares with the initial 0.
        EXPECT_GE(t, last);
        last = t;
        EXPECT_EQ(trv_reader::i32At(ranges.payload, 8), 1); // one part, no shells
        EXPECT_FALSE(trv_reader::parseRanges(ranges).entries.empty());

        const auto state = trv_reader::readStateFile((out / stateName(k)).string(), db.flags);
        // Guards the fixed indexes below: five opening chunks and at least one more.
        ASSERT_GE(state.size(), 6u);
        const std::vector<std::uint32_t> opening = {1007, 1007, 1020, 1020, 1066};
        for (std::size_t i = 0; i < opening.size(); ++i)
            EXPECT_EQ(state[i].tag, opening[i]) << i;
        EXPECT_EQ(trv_reader::nameAt(state[0].payload, 12), "Coordinate");
        EXPECT_EQ(trv_reader::nameAt(state[1].payload, 12), "Velocity");
        EXPECT_EQ(trv_reader::nameAt(state[2].payload, 12), "Contact penetration");
        EXPECT_EQ(trv_reader::nameAt(state[3].payload, 12), "Added mass (%)");
        EXPECT_FALSE(trv_reader::chunksWithTag(state, 1065).empty());
    }
    // The number after the last indexed state has no file, so the folder holds no state that the
    // database leaves out at its end.
    EXPECT_FALSE(fs::exists(out / stateName(frames)));
}

TEST(ResultDatabaseRun, AttributeSettingsOfTheWorkingDirectory) {
    TempDir dir;
    const fs::path out = dir.path() / "out";
    fs::create_directory(out);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the program starts.
    std::ofstream(dir.path() / "_attr.conf")
        << "[fe.vector]\nacceleration = \"enabled\"\nvelocity = \"disabled\"\n"
           "[fe.scalar]\nDamage = \"enabled\"\n";
    // Files of an earlier run are removed, other files stay.
    std::ofstream(out / "tervane_0099.trv") << "old";
    std::ofstream(out / "notes.txt") << "keep";
    const auto res = run_program(TERVANE_EXE, {"-i", kDeck, "-o", "out"}, dir.str());
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
    // An unknown tag only draws a warning; the run still ends with exit code 0.
    EXPECT_NE(res.err.find("Warning: Unknown attribute tag 'Damage' in group 'fe.scalar'.\n"),
              std::string::npos)
        << res.err;
    // Ten intervals come nowhere near state 99, so this run cannot have replaced the file; it must
    // have been deleted.
    EXPECT_FALSE(fs::exists(out / "tervane_0099.trv"));
    EXPECT_TRUE(fs::exists(out / "notes.txt"));
    const auto db = trv_reader::readDatabase((out / "tervane.trv").string());
    const auto state = trv_reader::readStateFile((out / "tervane_0001.trv").string(), db.flags);
    // Against the default 2000, 2001 seen in the compressed run, 2001 is gone and 2002 has come
    // in. 2000 stays.
    EXPECT_EQ(vectorCodes(state), (std::vector<std::int32_t>{2000, 2002}));
}

TEST(ResultDatabaseRun, CompressOptionCompressesEveryFile) {
    TempDir dir;
    const fs::path out = dir.path() / "out";
    fs::create_directory(out);
    const auto res = run_program(TERVANE_EXE, {"-i", kDeck, "-o", "out", "--compress"}, dir.str());
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
    const auto db = trv_reader::readDatabase((out / "tervane.trv").string());
    EXPECT_EQ(db.flags, 3);
    EXPECT_TRUE(db.chunks[1].compressed);
    const auto state = trv_reader::readStateFile((out / "tervane_0002.trv").string(), db.flags);
    ASSERT_FALSE(state.empty());
    EXPECT_TRUE(state[0].compressed);
    // The same codes as without other settings: compression changes how payloads are stored, not
    // what is read back.
    EXPECT_EQ(vectorCodes(state), (std::vector<std::int32_t>{2000, 2001}));
}

// The writer thread meets a full disk at state 3 (its temporary file leads to /dev/full): the
// run stops with exit code 1 and a line naming the state file, states 0 to 2 stay whole, the
// database indexes exactly those, and nothing of state 3 is left.
TEST(ResultDatabaseRun, FailedStateWriteStopsTheRunAndLeavesNothing) {
    TempDir dir;
    const fs::path out = dir.path() / "out";
    fs::create_directory(out);
    // The link must carry the temporary name that the writer opens. Opening /dev/full succeeds,
    // but writing to it fails with "No space left on device", so the error arises during the
    // write.
    fs::create_symlink("/dev/full", out / "tervane_0003.trv.tmp");
    const auto res = run_program(TERVANE_EXE, {"-i", kDeck, "-o", "out"}, dir.str());
    EXPECT_EQ(res.exitCode, 1) << res.out << res.err;
    // The message names the final file, not the temporary one, with the folder as given to -o.
    EXPECT_NE(res.err.find(" Error: Unable to write data to disk.\n"
                           "        out/tervane_0003.trv: No space left on device\n"),
              std::string::npos)
        << res.err;
    EXPECT_EQ(res.out.find("Termination at time"), std::string::npos) << res.out;
    EXPECT_FALSE(fs::exists(out / "tervane_0003.trv"));
    // symlink_status looks at the link itself; a plain exists would follow it and ask about
    // /dev/full.
    EXPECT_FALSE(fs::exists(fs::symlink_status(out / "tervane_0003.trv.tmp")));
    const auto db = trv_reader::readDatabase((out / "tervane.trv").string());
    // One frame chunk per state, so three frames stand for states 0 to 2.
    ASSERT_EQ(trv_reader::chunksWithTag(db.chunks, 1000).size(), 3u);
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_FALSE(trv_reader::readStateFile((out / stateName(k)).string(), db.flags).empty());
}

TEST(ResultDatabaseRun, CfdTemperaturesCoverEveryCellOfTheGrid) {
    // The Sod tube as a grid of 4 x 2 x 2 cells of 0.25 m: the left two columns at 2.5e5 J/kg,
    // the right two at 2e5 J/kg. Every cell of the first state has its temperature, 5 : 4.
    std::string deck = tervane::testing::slurp(std::string(TERVANE_TEST_DECKS) + "/cfd/cfd_sod.k");
    // Changes the first match only. If the deck's wording has moved on, the assertion names the
    // text that was not found.
    const auto replace = [&deck](const std::string& from, const std::string& to) {
        const std::size_t at = deck.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        deck.replace(at, from.size(), to);
    };
    // The cell size and the extents have to change together: 1.0 / 0.25 gives 4 cells along x, 0.5
    // / 0.25 gives 2 across. The last two replacements widen the left and right halves to the same
    // cross-section.
    replace("0, 0, 0.005, 0, 0, 0, 0, 0", "0, 0, 0.25, 0, 0, 0, 0, 0");
    replace("0, 0, 0, 1.0, 0.005, 0.005, 0", "0, 0, 0, 1.0, 0.5, 0.5, 0");
    replace("0, 0, 0, 0.5, 0.005, 0.005", "0, 0, 0, 0.5, 0.5, 0.5");
    replace("0.5, 0, 0, 1.0, 0.005, 0.005", "0.5, 0, 0, 1.0, 0.5, 0.5");
    // States and text fall due every 5.0e-5, dumps every 1.0.
    replace("*END", "*OUTPUT\n5.0e-5, 5.0e-5, 1.0\n*END");
    TempDir dir;
    fs::create_directory(dir.path() / "out");
    std::ofstream(dir.path() / "deck.k") << deck;
    const auto res = run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "out"}, dir.str());
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
    const std::string out = dir.str() + "/out/";
    const auto db = trv_reader::readDatabase(out + "tervane.trv");
    const auto state = trv_reader::readStateFile(out + "tervane_0000.trv", db.flags);
    const Chunk* temperature = nullptr;
    // Several chunks can share this tag, so the field is picked by the name at offset 56.
    for (const Chunk* c : trv_reader::chunksWithTag(state, 1062))
        if (trv_reader::nameAt(c->payload, 56) == "Temperature") temperature = c;
    ASSERT_NE(temperature, nullptr);
    const auto& b = temperature->payload;
    // The cell counts lie at offsets 44, 48 and 52, just before the name; the values begin at 96,
    // one 4-byte float per cell.
    const std::int32_t cells[3] = {4, 2, 2};
    for (std::size_t a = 0; a < 3; ++a)
        EXPECT_EQ(trv_reader::i32At(b, 44 + 4 * a), cells[a]) << a;
    ASSERT_EQ(b.size(), 96u + 4u * 16u);
    // x runs fastest, so value 0 is the leftmost cell of the first row and value 3 the rightmost.
    const float left = trv_reader::f32At(b, 96), right = trv_reader::f32At(b, 96 + 4 * 3);
    ASSERT_GT(right, 0.0f);
    EXPECT_NEAR(left / right, 1.25, 1.0e-5);
    // i % 4 is the column: cell 5 is in column 1 and equals left, cell 6 is in column 2 and equals
    // right. The comparison is exact, so no cell may deviate within its half.
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_EQ(trv_reader::f32At(b, 96 + 4 * i), i % 4 < 2 ? left : right) << i;
}
