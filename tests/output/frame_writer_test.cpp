/*
 * Tests the state header and the summary of value ranges, the latter both as written bytes and as
 * the entry list from buildRangeSummary. The input is a RangeTable with a list of MinMax records
 * per slot. The summary gives every distinct quantity a block of slots x layers entries, ordered
 * by slot and then by layer, with zeros where no record falls. The fixture writes a table as state
 * 4 and hands back raw bytes or the single chunk in them, while record() fills in the fields a
 * test leaves open.
 */
#include "output/frame_writer.hpp"
#include "output/trv_reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

using namespace trv_output;
using trv_reader::Bytes;
using trv_reader::Chunk;

namespace {

struct FrameTest : ::testing::Test {
    OutputAttributeSettings settings;
    OutputAttributeTable table;

    Bytes write(const RangeTable& ranges, std::int32_t slots, std::int32_t layers,
                std::int32_t flags = 0) {
        FrameWriter w(kFormatVersion, flags, settings, table);
        std::ostringstream os;
        w.writeRangeTable(os, 4, ranges, slots, layers);
        const std::string s = os.str();
        return Bytes(s.begin(), s.end());
    }
    Chunk chunk(const RangeTable& ranges, std::int32_t slots, std::int32_t layers) {
        const auto chunks = trv_reader::walkChunks(write(ranges, slots, layers), 0, 0);
        // ASSERT_EQ cannot stand in a function that returns a value, so a wrong count is only
        // reported here; at(0) then throws if there is no chunk at all.
        EXPECT_EQ(chunks.size(), 1u);
        return chunks.at(0);
    }
};

// Owner and layer come before category, quantity and location here, unlike in MinMax, so a call
// may stop after the owner. The attribute is fixed at 53.
MinMax record(std::string name, float lo, float hi, std::int32_t owner, std::int32_t layer = 1,
              std::int32_t category = 1, std::int32_t quantity = 31, std::int32_t location = 2) {
    return MinMax{std::move(name), lo, hi, category, 53, quantity, location, owner, layer};
}

} // namespace

TEST_F(FrameTest, StateHeaderIsTwelveBytes) {
    FrameWriter w(kFormatVersion, kFlagCompressed, settings, table);
    std::ostringstream os;
    w.writeStateHeader(os, 7, 2.5f);
    const std::string s = os.str();
    const Bytes b(s.begin(), s.end());
    ASSERT_EQ(b.size(), 16u);
    // Low byte first: 0x10 is 16, the size of the whole output, and 0xE8 0x03 is 1000. The words
    // stand plain even though the writer has the compressed flag.
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 8), (Bytes{0x10, 0, 0, 0, 0xE8, 0x03, 0, 0}));
    EXPECT_EQ(trv_reader::i32At(b, 8), 7);
    EXPECT_EQ(trv_reader::f32At(b, 12), 2.5f);
}

TEST_F(FrameTest, SummaryWithoutRecords) {
    struct Case {
        std::int32_t slots, layers, third;
    };
    // The third word is slots times layers, with 0 layers counted as 1: 3 x 3 = 9, but 2 slots
    // with 0 layers give 2.
    for (const Case c : {Case{3, 1, 3}, Case{3, 3, 9}, Case{2, 0, 2}, Case{0, 3, 0}}) {
        const Bytes b = write(RangeTable(static_cast<std::size_t>(c.slots)), c.slots, c.layers);
        ASSERT_EQ(b.size(), 16u);
        EXPECT_EQ(Bytes(b.begin(), b.begin() + 8), (Bytes{0x10, 0, 0, 0, 0xFD, 0x03, 0, 0}));
        EXPECT_EQ(trv_reader::i32At(b, 8), 4);
        EXPECT_EQ(trv_reader::i32At(b, 12), c.third);
    }
    // Records in a table with S = 0 give no entries either.
    RangeTable one(1);
    one[0].push_back(record("Stress", 1, 2, 10));
    EXPECT_TRUE(buildRangeSummary(one, 0, 1).empty());
}

TEST_F(FrameTest, OneQuantityTwoSlots) {
    RangeTable ranges(2);
    ranges[1].push_back(record("Stress", -1.0f, 3.0f, 20));
    const Chunk c = chunk(ranges, 2, 1);
    ASSERT_EQ(c.payload.size(), 100u); // 12 + 48 + 2 x 20
    const auto s = trv_reader::parseRanges(c);
    EXPECT_EQ(s.entriesPerBlock, 2);
    ASSERT_EQ(s.entries.size(), 2u);
    // Slot 0 has no record: zeros, location and owner 0; slot 1 carries the record.
    EXPECT_TRUE(s.entries[0].opensGroup);
    // An entry without a record still takes the name, category, attribute and quantity of its
    // block, and its layer number.
    EXPECT_EQ(s.entries[0].name, "Stress");
    EXPECT_EQ(s.entries[0].category, 1);
    EXPECT_EQ(s.entries[0].attribute, 53);
    EXPECT_EQ(s.entries[0].quantity, 31);
    EXPECT_EQ(s.entries[0].location, 0);
    EXPECT_EQ(s.entries[0].owner, 0);
    EXPECT_EQ(s.entries[0].layer, 1);
    EXPECT_EQ(s.entries[0].minimum, 0.0f);
    EXPECT_EQ(s.entries[0].maximum, 0.0f);
    EXPECT_FALSE(s.entries[1].opensGroup);
    EXPECT_EQ(s.entries[1].location, 2);
    EXPECT_EQ(s.entries[1].owner, 20);
    EXPECT_EQ(s.entries[1].minimum, -1.0f);
    EXPECT_EQ(s.entries[1].maximum, 3.0f);
}

TEST_F(FrameTest, LayersAndEntryRules) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    RangeTable ranges(3);
    ranges[0].push_back(record("Stress", 1, 2, 10, 2));  // layer 2 of slot 0
    ranges[0].push_back(record("Stress", 5, 4, 10, 3));  // min > max: written 0, 0
    ranges[1].push_back(record("Stress", 7, 8, 11, 0));  // layer 0 lands on layer 1
    ranges[1].push_back(record("Stress", 9, 10, 12, 7)); // above L: layer 1, later wins
    // A NaN maximum does not count as a reversed range like 5, 4 above, so it is not replaced by
    // zeros.
    ranges[2].push_back(record("Particles", 0.5f, nan, 3, 1, 32, 0, 7));
    ranges[2].push_back(record("Outside", 1, 2, 5)); // slot 2 is beyond S = 2
    const std::vector<MinMax> summary = buildRangeSummary(ranges, 2, 3);
    // Only quantities of the whole table count, in first appearance: slot 2's come last.
    ASSERT_EQ(summary.size(), 3u * 6);
    // Two slots of three layers make six entries per quantity, so an entry's index is 6 x quantity
    // + 3 x slot + layer - 1, with quantity and slot counted from 0.
    EXPECT_EQ(summary[0].name, "Stress");
    EXPECT_EQ(summary[6].name, "Particles");
    EXPECT_EQ(summary[12].name, "Outside");

    struct Expect {
        std::size_t entry;
        std::int32_t location, owner, layer;
        float lo, hi;
    };
    const Expect expected[] = {
        {0, 0, 0, 1, 0, 0}, {1, 2, 10, 2, 1, 2}, {2, 2, 10, 3, 0, 0}, {3, 2, 12, 1, 9, 10},
        {4, 0, 0, 2, 0, 0}, {5, 0, 0, 3, 0, 0},  {6, 0, 0, 1, 0, 0},  {7, 0, 0, 2, 0, 0},
        {8, 0, 0, 3, 0, 0}, {12, 0, 0, 1, 0, 0}, {17, 0, 0, 3, 0, 0},
    };
    // In entry 3 the records of layers 0 and 7 both land on layer 1 and the second replaces the
    // first: owner 12, range 9 to 10. Entry 2 loses its reversed range but keeps location 2 and
    // owner 10.
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.entry);
        const MinMax& m = summary[e.entry];
        EXPECT_EQ(m.location, e.location);
        EXPECT_EQ(m.owner, e.owner);
        EXPECT_EQ(m.layer, e.layer);
        EXPECT_EQ(m.minimum, e.lo);
        EXPECT_EQ(m.maximum, e.hi);
    }
    // The particle quantity has no record in slots 0 and 1, so its block is empty; with three
    // slots its layer-1 entry of slot 2 carries the record, NaN maximum as it stands.
    const std::vector<MinMax> wide = buildRangeSummary(ranges, 3, 3);
    // Slot 2 starts six entries into the block, so this is entry 15.
    const std::size_t particles = 9 + 2 * 3; // after the 3 x 3 entries of "Stress"
    const MinMax& p = wide[particles];
    EXPECT_EQ(p.name, "Particles");
    EXPECT_EQ(p.owner, 3);
    EXPECT_EQ(p.location, 7);
    EXPECT_EQ(p.minimum, 0.5f);
    EXPECT_TRUE(std::isnan(p.maximum));
    EXPECT_EQ(wide[particles + 1].owner, 0);
    EXPECT_EQ(wide[particles + 1].layer, 2);
}

TEST_F(FrameTest, GroupHeadsStandOnlyWhereNameCategoryOrAttributeChange) {
    RangeTable ranges(1);
    ranges[0].push_back(record("Stress", 1, 2, 10, 1, 1, 31, 2));
    ranges[0].push_back(record("Stress", 3, 4, 10, 1, 1, 32, 2)); // only the quantity differs
    ranges[0].push_back(record("Stress", 5, 6, 10, 1, 1, 31, 5)); // only the location differs
    ranges[0].push_back(record("Damage", 0, 1, 10, 1, 1, 8, 2));
    const Chunk c = chunk(ranges, 1, 1);
    // Four blocks of one entry; heads before the first and the last only.
    ASSERT_EQ(c.payload.size(), 12u + 2 * 48 + 4 * 20);
    const Bytes& b = c.payload;
    EXPECT_EQ(trv_reader::nameAt(b, 12), "Stress");
    // A head is 48 bytes: the name, the category at 40, then attribute and quantity as 16-bit
    // numbers at 44 and 46. It carries the quantity of the block right after it, so the 32 of the
    // second block stands in no head.
    EXPECT_EQ(trv_reader::i16At(b, 12 + 44), 53);
    EXPECT_EQ(trv_reader::i16At(b, 12 + 46), 31);
    // An entry is 20 bytes, with the location at 0 and the minimum at 12. Three entries follow the
    // first head without a break, so the second head starts at 60 + 3 x 20 = 120.
    const std::size_t entries = 12 + 48;
    EXPECT_EQ(trv_reader::f32At(b, entries + 12), 1.0f);
    EXPECT_EQ(trv_reader::f32At(b, entries + 20 + 12), 3.0f);
    EXPECT_EQ(trv_reader::i32At(b, entries + 40), 5); // third block's location
    EXPECT_EQ(trv_reader::nameAt(b, entries + 60), "Damage");
    EXPECT_EQ(trv_reader::i16At(b, entries + 60 + 46), 8);
}

TEST_F(FrameTest, AttributeAndQuantityKeepTheirLowSixteenBits) {
    RangeTable ranges(1);
    // 0x10041 loses its upper half and leaves 0x41, while -2 fits into sixteen bits and keeps its
    // sign. The category is read as a full 32-bit word.
    ranges[0].push_back(MinMax{"Wide", 1, 2, 64, 0x10041, -2, 8, 1, 1});
    // Binding the reference to a member of the returned Chunk keeps that whole temporary alive to
    // the end of the test.
    const Bytes& b = chunk(ranges, 1, 1).payload;
    EXPECT_EQ(trv_reader::i32At(b, 12 + 40), 64);
    EXPECT_EQ(trv_reader::i16At(b, 12 + 44), 0x41);
    EXPECT_EQ(trv_reader::i16At(b, 12 + 46), -2);
}
