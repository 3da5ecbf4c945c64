/*
 * Checks FaceWriter through the chunks it leaves: the list of exterior faces, a value chunk for
 * each block switched on, the refinement interfaces, and the range records that writing a state
 * adds to a RangeTable. The fixture's FaceView refers to member arrays, so a test shapes its case
 * by changing these or by pointing the view at longer ones before it calls the writer. Face order
 * ties the chunks together: value n of a value chunk belongs to face n of the list, and interior
 * faces are left out of both.
 */
#include "output/face_writer.hpp"

#include "core/smp.hpp"
#include "id_fixture.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace trv_output;
using outtest::tags;
using outtest::words;
using trv_reader::Chunk;

namespace {

// Three faces of two parts; face 2 is interior. Value block k holds 10 k + face.
class FaceWriterTest : public outtest::IdFixture {
  protected:
    void SetUp() override {
        IdFixture::SetUp();
        ids(8, 2);
        // The blocks lie one after the other with a value for interior faces as well: block 12
        // holds 121, 122, 123.
        for (int k = 0; k < kFaceValueBlocks; ++k) {
            for (int i = 0; i < 3; ++i)
                values[k * 3 + i] = 10.0f * k + static_cast<float>(i + 1);
            // Names sit in fixed 40-byte fields, so name k starts at byte 40 k.
            std::snprintf(names + k * 40, 40, "Face value %d", k);
        }
        faces.count = 3;
        faces.exterior = exterior;
        faces.faceNodes = faceNodes;
        faces.elementIds = elementIds;
        faces.partIds = partIds;
        faces.values = values;
        faces.valueNames = names;
        faces.valueSwitches = switches;
    }

    std::vector<Chunk> state(RangeTable& ranges, std::int32_t slots) {
        return chunks([&](std::ostream& os) {
            FaceWriter(kFormatVersion, 0, settings, table).writeState(os, 2, ranges, slots, faces);
        });
    }

    FaceView faces;
    // Faces 1 and 3 both count as exterior although their values differ; what matters is that they
    // are not zero.
    std::int32_t exterior[3] = {1, 0, 5};
    // Each face has six node slots, of which the list takes the first four. The last two of face 3
    // name node 9, for which the fixture has no user id.
    std::int32_t faceNodes[18] = {1, 2, 3, 4, 0, 0, 5, 6, 7, 8, 0, 0, 2, 4, 6, 8, 9, 9};
    std::int32_t elementIds[3] = {501, 502, 503};
    std::int32_t partIds[3] = {1, 2, 1};
    float values[kFaceValueBlocks * 3];
    char names[kFaceValueBlocks * 40] = {};
    std::int32_t switches[kFaceValueBlocks] = {};
};

} // namespace

TEST_F(FaceWriterTest, ExteriorFacesOnly) {
    const auto geometry = chunks([&](std::ostream& os) {
        FaceWriter(kFormatVersion, 0, settings, table).writeGeometry(os, 0, faces);
    });
    ASSERT_EQ(tags(geometry), (std::vector<std::uint32_t>{1066}));
    EXPECT_EQ(geometry[0].state, 0u);
    // Six words per face: the element id as it stands, the user id of the part, then those of four
    // nodes. Face 3 with part 1 and nodes 2, 4, 6, 8 gives 503, 10, 102, 104, 106, 108.
    EXPECT_EQ(words(geometry[0]), (std::vector<std::int32_t>{501, 10, 101, 102, 103, 104, 503, 10,
                                                             102, 104, 106, 108}));

    // All switches off: the state holds the face list alone, ranges untouched.
    RangeTable ranges(2);
    const auto plain = state(ranges, 2);
    ASSERT_EQ(tags(plain), (std::vector<std::uint32_t>{1066}));
    EXPECT_EQ(plain[0].payload.size() - 8, geometry[0].payload.size() - 8);
    EXPECT_TRUE(ranges[0].empty() && ranges[1].empty());
}

TEST_F(FaceWriterTest, ValueChunksAndPartRanges) {
    switches[0] = 1;
    // A switch value of 3 turns its block on just as 1 does.
    switches[12] = 3;
    RangeTable ranges(3); // more slots than parts
    const auto c = state(ranges, 3);
    ASSERT_EQ(tags(c), (std::vector<std::uint32_t>{1066, 1067, 1067}));
    for (std::size_t i : {1u, 2u}) {
        EXPECT_EQ(trv_reader::i32At(c[i].payload, 8), 3995);
        EXPECT_EQ(c[i].payload.size(), 12u + 40 + 2 * 4); // one value per face of 1066
    }
    EXPECT_EQ(trv_reader::nameAt(c[1].payload, 12), "Face value 0");
    EXPECT_EQ(outtest::reals(c[1], 52), (std::vector<float>{1.0f, 3.0f}));
    EXPECT_EQ(trv_reader::nameAt(c[2].payload, 12), "Face value 12");
    EXPECT_EQ(outtest::reals(c[2], 52), (std::vector<float>{121.0f, 123.0f}));

    struct Expect {
        std::size_t slot;
        float lo, hi;
        std::int32_t owner;
    };
    // Part 2's only face is interior; slot 2 belongs to no part.
    const Expect expected[] = {{0, 1, 3, 10}, {1, 0, 0, 20}, {2, 0, 0, 0}};
    // Slot s stands for part s + 1. Part 1 owns the exterior faces 1 and 3, hence the range 1 to
    // 3. Part 2 still gets a record with its user id, but the range stays 0, 0.
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.slot);
        ASSERT_EQ(ranges[e.slot].size(), 2u);
        const MinMax& m = ranges[e.slot][0];
        EXPECT_EQ(m.name, "Face value 0");
        EXPECT_EQ(m.minimum, e.lo);
        EXPECT_EQ(m.maximum, e.hi);
        EXPECT_EQ(m.owner, e.owner);
        EXPECT_EQ(m.category, 1);
        EXPECT_EQ(m.attribute, 62);
        EXPECT_EQ(m.quantity, 0);
        EXPECT_EQ(m.location, 2);
        EXPECT_EQ(m.layer, 1);
        EXPECT_EQ(ranges[e.slot][1].name, "Face value 12");
    }
}

TEST_F(FaceWriterTest, RefinementInterfaces) {
    // c = 1 (11 integers), then c = 0 (6 integers).
    std::int32_t records[17] = {1,   11,  12, 13, 14, 15, 16, 17, 18,
                                901, 902, 0,  21, 22, 23, 24, 903};
    // The first integer of a record sets its length, so the second record can be found only by way
    // of the first: 11 + 6 = 17 integers.
    const RefinementView two{2, records};
    const auto c = chunks([&](std::ostream& os) {
        FaceWriter(kFormatVersion, 0, settings, table).writeRefinementInterfaces(os, 0, two);
    });
    ASSERT_EQ(tags(c), (std::vector<std::uint32_t>{1059}));
    std::vector<std::int32_t> expected = {2};
    // The records follow their count unchanged; numbers such as 11 or 901 are not turned into user
    // ids.
    expected.insert(expected.end(), records, records + 17);
    EXPECT_EQ(words(c[0]), expected);
}

TEST_F(FaceWriterTest, InterfaceCountOutOfRangeStops) {
    for (std::int32_t c : {-2, 1 << 29}) {
        std::int32_t record[6] = {c, 0, 0, 0, 0, 0};
        const RefinementView bad{1, record};
        // The call ends the process with code 1, so GoogleTest runs it in a child process and the
        // loop can go on to the next count.
        EXPECT_EXIT(
            {
                std::ostringstream os;
                FaceWriter(kFormatVersion, 0, settings, table)
                    .writeRefinementInterfaces(os, 0, bad);
            },
            ::testing::ExitedWithCode(1),
            "Error: Output buffer array size exceeds addressable size.");
    }
}

// The per-state face list is filled on the threads: every exterior face in face order at the
// place the faces before it leave, whatever the ranges.
TEST_F(FaceWriterTest, LongListInFaceOrderOnAnyThreadCount) {
    // This count divides by neither 3 nor 8, so those threads cannot all get ranges of equal
    // length.
    constexpr std::int32_t kFaces = 10'007;
    std::vector<std::int32_t> ext(kFaces), nodes(6 * kFaces), elements(kFaces), parts(kFaces);
    std::vector<std::int32_t> expected;
    for (std::int32_t i = 0; i < kFaces; ++i) {
        // Runs of interior faces of changing length, a long one across a range's end.
        ext[i] = (i % 7 == 3 || i % 11 == 5 || (i >= 4000 && i < 4200)) ? 0 : 1 + i % 3;
        elements[i] = 7 * i + 1;
        parts[i] = 1 + i % 2;
        for (int j = 0; j < 6; ++j)
            nodes[6 * i + j] = 1 + (i + 3 * j) % 8;
        if (ext[i] == 0) continue;
        // Face i = 1 has element 8, part 2 and nodes 2, 5, 8, 3, so it adds 8, 20, 102, 105, 108,
        // 103.
        expected.insert(expected.end(), {elements[i], 10 * parts[i]});
        for (int j = 0; j < 4; ++j)
            expected.push_back(100 + nodes[6 * i + j]);
    }
    // Only the face arrays are replaced. The value blocks still hold three faces each, so the
    // value switches must stay off at this count.
    faces.count = kFaces;
    faces.exterior = ext.data();
    faces.faceNodes = nodes.data();
    faces.elementIds = elements.data();
    faces.partIds = parts.data();
    for (const int threads : {1, 3, 8}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        tervane::smp_start(threads);
        RangeTable ranges(2);
        const auto c = state(ranges, 2);
        ASSERT_EQ(tags(c), (std::vector<std::uint32_t>{1066}));
        EXPECT_EQ(words(c[0]), expected);
        // Into a sink behind a chunk already there, as a state is built.
        ChunkSink sink;
        FaceWriter first(kFormatVersion, 0, settings, table, &sink);
        first.writeGeometry(sink, 2, faces);
        first.writeGeometry(sink, 3, faces);
        ASSERT_EQ(sink.chunkCount(), 2u);
        EXPECT_EQ(sink.payload(1).size(), 8 + 4 * expected.size());
        // The comparison starts at byte 8, behind the state number, which differs between the two
        // chunks (2 and 3).
        for (std::size_t k = 0; k < 2; ++k)
            EXPECT_EQ(std::memcmp(sink.payload(k).data() + 8, expected.data(), 4 * expected.size()),
                      0)
                << "chunk " << k;
        tervane::smp_stop();
    }
}
