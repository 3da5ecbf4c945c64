// The reader's own checks: tests of the writers rely on it rejecting malformed bytes.

#include "output/output_writer.hpp"
#include "output/trv_reader.hpp"

#include <gtest/gtest.h>

#include <sstream>

using namespace trv_output;
using trv_reader::Bytes;

namespace {

// Returns the chunk as it would stand in a file, length field included, so walkChunks can start at
// offset 0.
Bytes framed(OutputWriter& w) {
    std::ostringstream os;
    w.writeChunk(os);
    const std::string s = os.str();
    return Bytes(s.begin(), s.end());
}

} // namespace

TEST(TrvReader, RejectsBrokenFraming) {
    const OutputAttributeSettings settings;
    const OutputAttributeTable table;
    OutputWriter w(kFormatVersion, kFlagCompressed, settings, table);
    w.appendHead(1004, 0);
    // Enough data to pass the 16-byte limit below which the reader treats a chunk as plain. The
    // first integer stays unpacked, so the raw length is 49 * 4 = 196.
    for (int i = 0; i < 50; ++i)
        w.appendI32(i % 3);
    const Bytes good = framed(w);
    EXPECT_NO_THROW(trv_reader::walkChunks(good, 0, kFlagCompressed));

    Bytes shortened(good.begin(), good.end() - 1);
    EXPECT_THROW(trv_reader::walkChunks(shortened, 0, kFlagCompressed), std::runtime_error);
    Bytes trailing = good;
    // A single stray byte cannot hold the length field of another chunk, so the walk throws there.
    trailing.push_back(0);
    EXPECT_THROW(trv_reader::walkChunks(trailing, 0, kFlagCompressed), std::runtime_error);
    Bytes wrongRaw = good;
    wrongRaw[16] += 1; // raw length one more than the block holds
    EXPECT_THROW(trv_reader::walkChunks(wrongRaw, 0, kFlagCompressed), std::runtime_error);

    // The text ends at index 2, and the 'c' at index 3 breaks the NUL tail.
    const Bytes field = {'a', 'b', 0, 'c'};
    Bytes name(40, 0);
    std::copy(field.begin(), field.end(), name.begin());
    EXPECT_THROW(trv_reader::nameAt(name, 0), std::runtime_error);
}

TEST(TrvReader, RangeChunkGroups) {
    // Two blocks of two entries: the first opens a group, the second (another quantity code
    // only) carries no head of its own.
    const OutputAttributeSettings settings;
    const OutputAttributeTable table;
    OutputWriter w(kFormatVersion, 0, settings, table);
    w.appendHead(1021, 6);
    w.appendI32(2);
    w.appendName("Pressure");
    w.appendI32(1);
    w.appendI16(41);
    w.appendI16(26);
    for (int block = 0; block < 2; ++block) {
        for (int entry = 0; entry < 2; ++entry) {
            w.appendI32(entry == 0 ? 2 : 0);
            w.appendI32(entry == 0 ? 7 : 0);
            w.appendI32(entry + 1);
            // Block 0 holds the range -1 to 2, block 1 the range -2 to 4.
            w.appendF32(-1.0f * (block + 1));
            w.appendF32(2.0f * (block + 1));
        }
    }
    const auto chunks = trv_reader::walkChunks(framed(w), 0, 0);
    // The payload is 12 + 48 + 40 + 40 = 140 bytes. The second block starts at 100 with 40 bytes
    // left, fewer than the 48 of a head, so it is read as entries only.
    const auto summary = trv_reader::parseRanges(chunks[0]);
    EXPECT_EQ(summary.entriesPerBlock, 2);
    ASSERT_EQ(summary.entries.size(), 4u);
    EXPECT_TRUE(summary.entries[0].opensGroup);
    EXPECT_FALSE(summary.entries[2].opensGroup);
    // Entry 3 is the last of the block without a head, so its name and codes can only come from
    // the carried head.
    EXPECT_EQ(summary.entries[3].name, "Pressure");
    EXPECT_EQ(summary.entries[3].attribute, 41);
    EXPECT_EQ(summary.entries[3].quantity, 26);
    EXPECT_EQ(summary.entries[2].owner, 7);
    EXPECT_EQ(summary.entries[3].layer, 2);
    EXPECT_EQ(summary.entries[2].maximum, 4.0f);
}
