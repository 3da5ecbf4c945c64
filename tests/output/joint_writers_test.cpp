/*
 * Feeds small hand-built tables of glue lines, spot welds and material directions to their output
 * writers and checks the chunks they produce. The tests fill flat arrays, pass pointers to them in
 * a view, and let a fixture helper run the writer into memory and split the bytes with the chunk
 * reader. Ranges and offsets in the tables are 1-based, while the arrays are indexed from 0. The
 * test of backward ranges reads no chunks: there the writer has to end the process.
 */
#include "output/joint_writers.hpp"

#include "id_fixture.hpp"

#include <gtest/gtest.h>

using namespace trv_output;
using outtest::reals;
using outtest::tags;
using outtest::words;

namespace {

struct JointTest : ::testing::Test {
    OutputAttributeSettings settings;
    OutputAttributeTable table;

    // Any callable that takes a stream will do. A call that writes nothing has to come back as an
    // empty list, which the check of the empty view relies on.
    template <class Call> std::vector<trv_reader::Chunk> chunks(Call call) {
        std::ostringstream os;
        call(os);
        const std::string s = os.str();
        return trv_reader::walkChunks(trv_reader::Bytes(s.begin(), s.end()), 0, 0);
    }
};

} // namespace

TEST_F(JointTest, GlueLines) {
    // Line 31 spans points 2..3 with an end point; line 32 is empty (first 4, last 3).
    std::vector<std::int32_t> lines(200, 0);
    const std::int32_t l1[4] = {31, 2, 3, 0}, l2[4] = {32, 4, 3, 1};
    std::copy(l1, l1 + 4, lines.begin());
    std::copy(l2, l2 + 4, lines.begin() + 100);
    std::vector<double> points(4 * 20, 0.0);
    for (int p = 0; p < 4; ++p) {
        // Point records are 20 reals long. Entries 16-18 are written first and entry 12 after
        // them, so point 2, at index 1, comes out as 10, 11, 12, 0.25.
        points[p * 20 + 12] = 0.25 * p;
        for (int j = 0; j < 3; ++j)
            points[p * 20 + 16 + j] = 10.0 * p + j;
    }
    const GlueView glue{2, lines.data(), points.data()};
    const auto c = chunks([&](std::ostream& os) {
        GlueWriter(kFormatVersion, 0, settings, table).writeData(os, 3, glue);
    });
    ASSERT_EQ(tags(c), (std::vector<std::uint32_t>{1054, 1054}));
    EXPECT_EQ(c[0].state, 3u);
    const auto head = words(c[0]);
    // Three header words and two points of four reals. Eight bytes precede the words, so the reals
    // start at byte 8 + 3 * 4 = 20.
    ASSERT_EQ(head.size(), 3u + 8);
    EXPECT_EQ(std::vector<std::int32_t>(head.begin(), head.begin() + 3),
              (std::vector<std::int32_t>{31, 2, 0}));
    EXPECT_EQ(reals(c[0], 20), (std::vector<float>{10, 11, 12, 0.25f, 20, 21, 22, 0.5f}));
    EXPECT_EQ(words(c[1]), (std::vector<std::int32_t>{32, 0, 1}));
}

TEST_F(JointTest, SpotWeldLists) {
    std::vector<std::int32_t> lists(100, 0), welds(3 * 20, 0);
    std::vector<double> listReals(100, 0.0), weldReals(3 * 20, 0.0);
    lists[0] = 61;
    // First and last weld of the list: welds 2 and 3 belong to it, and weld 1 must not show up in
    // the chunk.
    lists[1] = 2;
    lists[2] = 3;
    listReals[6] = 1.5;
    listReals[7] = 2.5;
    for (int w = 0; w < 3; ++w) {
        welds[w * 20] = w + 1;
        for (int j = 12; j <= 18; ++j)
            weldReals[w * 20 + j] = 100.0 * w + j;
    }
    weldReals[2 * 20 + 12] = 1.0; // a failed weld keeps its place and last position
    const SpotWeldView view{1, lists.data(), welds.data(), listReals.data(), weldReals.data()};
    const auto c = chunks([&](std::ostream& os) {
        SpotWeldWriter(kFormatVersion, 0, settings, table).writeData(os, 4, view);
    });
    ASSERT_EQ(tags(c), (std::vector<std::uint32_t>{1055}));
    const auto& b = c[0].payload;
    // 24 bytes come before the first weld, then 32 for each: the ID, six reals from entries 13-18
    // and the real from entry 12 at offset 28.
    ASSERT_EQ(b.size(), 24u + 2 * 32);
    EXPECT_EQ(trv_reader::i32At(b, 8), 61);
    EXPECT_EQ(trv_reader::i32At(b, 12), 2);
    EXPECT_EQ(trv_reader::f32At(b, 16), 1.5f);
    EXPECT_EQ(trv_reader::f32At(b, 20), 2.5f);
    for (int w = 0; w < 2; ++w) {
        const std::size_t at = 24 + 32 * static_cast<std::size_t>(w);
        EXPECT_EQ(trv_reader::i32At(b, at), w + 2);
        for (int j = 0; j < 6; ++j)
            EXPECT_EQ(trv_reader::f32At(b, at + 4 + 4 * j), 100.0f * (w + 1) + 13 + j);
    }
    EXPECT_EQ(trv_reader::f32At(b, 24 + 28), 112.0f);
    EXPECT_EQ(trv_reader::f32At(b, 24 + 32 + 28), 1.0f);
}

TEST_F(JointTest, BackwardMemberRangesStop) {
    std::vector<std::int32_t> lines(100, 0), lists(100, 0);
    std::vector<double> reals100(100, 0.0);
    // The count would be 2 - 5 + 1 = -2 here and 1 - 9 + 1 = -7 for the weld list. Only last =
    // first - 1 passes as empty.
    lines[1] = 5;
    lines[2] = 2; // last < first - 1
    lists[1] = 9;
    lists[2] = 1;
    const GlueView glue{1, lines.data(), reals100.data()};
    const SpotWeldView welds{1, lists.data(), lists.data(), reals100.data(), reals100.data()};
    const char* message = "Error: Output buffer array size exceeds addressable size.";
    // The block runs in a child process, so the exit leaves the test program alive to check the
    // second writer.
    EXPECT_EXIT(
        {
            std::ostringstream os;
            GlueWriter(kFormatVersion, 0, settings, table).writeData(os, 0, glue);
        },
        ::testing::ExitedWithCode(1), message);
    EXPECT_EXIT(
        {
            std::ostringstream os;
            SpotWeldWriter(kFormatVersion, 0, settings, table).writeData(os, 0, welds);
        },
        ::testing::ExitedWithCode(1), message);
}

TEST_F(JointTest, MaterialDirections) {
    // Material 41: two elements with three directions each; material 42: one element, one
    // direction.
    std::int32_t dirCounts[2] = {3, 1}, elementOffsets[3] = {1, 3, 4}, vectorOffsets[3] = {1, 7, 8};
    // The offsets carry a closing entry: material 41 owns elements 1-2 and vectors 1-6 (two
    // elements times three directions), material 42 element 3 and vector 7, whose values 18-20 are
    // 9, 9.5 and 10.
    std::int32_t elementIds[3] = {1001, 1002, 1003}, materialIds[2] = {41, 42};
    double vectors[7 * 3];
    for (int i = 0; i < 21; ++i)
        vectors[i] = 0.5 * i;
    const MaterialDirectionView view{2,          dirCounts, elementOffsets, vectorOffsets,
                                     elementIds, vectors,   materialIds};
    const auto c = chunks([&](std::ostream& os) {
        MaterialWriter(kFormatVersion, 0, settings, table).writeData(os, 2, view);
    });
    ASSERT_EQ(tags(c), (std::vector<std::uint32_t>{1056, 1057, 1056, 1057}));
    EXPECT_EQ(words(c[0]), (std::vector<std::int32_t>{41, 1001, 1002}));
    EXPECT_EQ(trv_reader::i32At(c[1].payload, 8), 41);
    EXPECT_EQ(trv_reader::i32At(c[1].payload, 12), 3);
    const auto first = reals(c[1], 16);
    ASSERT_EQ(first.size(), 18u);
    EXPECT_EQ(first[17], 8.5f);
    EXPECT_EQ(words(c[2]), (std::vector<std::int32_t>{42, 1003}));
    EXPECT_EQ(reals(c[3], 16), (std::vector<float>{9.0f, 9.5f, 10.0f}));

    // Without materials not even a pair of empty chunks may be written.
    const MaterialDirectionView none{};
    EXPECT_TRUE(chunks([&](std::ostream& os) {
                    MaterialWriter(kFormatVersion, 0, settings, table).writeData(os, 2, none);
                }).empty());
}
