#include "output/output_writer.hpp"
#include "output/trv_reader.hpp"

#include "core/smp.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <sstream>

using namespace trv_output;
using trv_reader::Bytes;

namespace {

Bytes bytesOf(const std::ostringstream& os) {
    const std::string s = os.str();
    return Bytes(s.begin(), s.end());
}

// A writer with the default settings and table, for building chunks by hand.
struct Fixture {
    OutputAttributeSettings settings;
    OutputAttributeTable table;
};

// A device that takes nothing.
struct RefusingBuffer : std::streambuf {
    int overflow(int) override { return traits_type::eof(); }
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

Bytes payloadOf(std::size_t size) {
    Bytes p(size);
    for (std::size_t i = 0; i < size; ++i)
        p[i] = static_cast<std::uint8_t>(i % 7 + (i / 100));
    return p;
}

} // namespace

TEST(TrvFraming, DatabaseHeader) {
    std::ostringstream os;
    writeDatabaseHeader(os, kFormatVersion, kFlagReducedPoints, 1234);
    const Bytes b = bytesOf(os);
    const Bytes head = {0x54, 0x52, 0x44, 0x42, 0x05, 0x00, 0x00, 0x00,
                        0x14, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00};
    ASSERT_EQ(b.size(), 20u);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 16), head);
    EXPECT_EQ(trv_reader::i32At(b, 16), 1234);

    // Past 2038-01-19 03:14:07 the low 32 bits of the count read negative.
    std::ostringstream late;
    writeDatabaseHeader(late, kFormatVersion, 0, 2147483648LL + 5);
    EXPECT_EQ(trv_reader::u32At(bytesOf(late), 16), 2147483653u);
    EXPECT_LT(trv_reader::i32At(bytesOf(late), 16), 0);

    std::ostringstream now;
    const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    writeDatabaseHeader(now, kFormatVersion, 1);
    EXPECT_NEAR(trv_reader::u32At(bytesOf(now), 16), static_cast<std::uint32_t>(before), 2.0);
}

TEST(TrvFraming, PlainAndCompressedChunks) {
    struct Case {
        std::int32_t flags;
        std::size_t payload;
        bool compressed;
    };
    const Case cases[] = {
        {0, 12, false},   {0, 13, false},
        {0, 5000, false}, {1, 12, false}, // never compressed: nothing behind the head
        {1, 13, true},    {1, 5000, true},
    };
    Fixture f;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.flags) + " " + std::to_string(c.payload));
        OutputWriter w(kFormatVersion, c.flags, f.settings, f.table);
        const Bytes payload = payloadOf(c.payload);
        w.prepareBuffer(payload.size(), true);
        w.appendBytes(payload.data(), payload.size());
        std::ostringstream os;
        w.writeChunk(os);
        const Bytes disk = bytesOf(os);
        const auto chunks = trv_reader::walkChunks(disk, 0, c.flags);
        ASSERT_EQ(chunks.size(), 1u);
        EXPECT_EQ(chunks[0].length, disk.size());
        EXPECT_EQ(chunks[0].compressed, c.compressed);
        EXPECT_EQ(chunks[0].payload, payload);
        if (c.compressed) {
            EXPECT_EQ(trv_reader::u32At(disk, 16), c.payload - 12);
        } else {
            EXPECT_EQ(disk.size(), c.payload + 4);
        }
    }
    // The regular payload shrinks under compression.
    OutputWriter w(kFormatVersion, 1, f.settings, f.table);
    const Bytes big(5000, 7);
    w.appendBytes(big.data(), big.size());
    std::ostringstream os;
    w.writeChunk(os);
    EXPECT_LT(os.str().size(), 200u);
}

// Chunks recorded in a sink and framed afterwards are the bytes the writers give a stream,
// plain and compressed; a payload begun and never written (an empty list's) leaves nothing,
// whether the same writer or another one goes on.
TEST(TrvFraming, SinkHoldsWhatTheStreamWouldGet) {
    Fixture f;
    auto chunks = [&](OutputWriter& a, OutputWriter& b, std::ostream& os) {
        a.prepareBuffer(8, true);
        a.appendHead(1027, 1); // begun, not written
        a.prepareBuffer(100, true);
        const Bytes p = payloadOf(100);
        a.appendBytes(p.data(), p.size());
        a.writeChunk(os);
        a.prepareBuffer(12, true);
        a.appendHead(1000, 1);
        a.appendF32(0.5f);
        a.writeChunk(os);
        a.prepareBuffer(8, true);
        a.appendHead(1027, 2); // begun, not written, and the next writer goes on
        b.prepareBuffer(4000, true);
        const Bytes q = payloadOf(4000);
        b.appendBytes(q.data(), q.size());
        b.writeChunk(os);
        b.prepareBuffer(8, true);
        b.appendHead(1016, 2); // the last one begun, not written
    };
    for (const std::int32_t flags : {0, kFlagCompressed}) {
        SCOPED_TRACE(flags);
        std::ostringstream os;
        {
            OutputWriter a(kFormatVersion, flags, f.settings, f.table);
            OutputWriter b(kFormatVersion, flags, f.settings, f.table);
            chunks(a, b, os);
        }
        ChunkSink sink;
        for (int round = 0; round < 2; ++round) { // the sink's room is used again
            sink.clear();
            {
                OutputWriter a(kFormatVersion, flags, f.settings, f.table, &sink);
                OutputWriter b(kFormatVersion, flags, f.settings, f.table, &sink);
                chunks(a, b, sink);
            }
            EXPECT_EQ(sink.chunkCount(), 3u);
            ByteBuffer scratch;
            const ByteBuffer& framed = sink.framed(flags, scratch);
            EXPECT_EQ(Bytes(framed.begin(), framed.end()), bytesOf(os));
        }
    }
}

// Framed on the threads, a sink's chunks are the bytes framed() gives, for any thread count:
// chunks of a few bytes (kept plain), of one piece of the work and of many, several starting in
// one piece, runs of random bytes that LZ4 cannot shrink; the room used again for a smaller
// sink after a larger one.
TEST(TrvFraming, SinkFramedOnThreadsIsTheSinkFramed) {
    Fixture f;
    std::uint32_t seed = 12345;
    const auto fill = [&](ChunkSink& sink, std::int32_t flags, std::size_t chunks) {
        sink.clear();
        OutputWriter w(kFormatVersion, flags, f.settings, f.table, &sink);
        const std::size_t sizes[] = {8, 12, 13, 14, 100, 4095, 4096, 4097, 70000, 1 << 20};
        for (std::size_t c = 0; c < chunks; ++c) {
            seed = seed * 1664525u + 1013904223u;
            const std::size_t size = sizes[(seed >> 8) % std::size(sizes)] + (seed >> 28);
            w.prepareBuffer(size, true);
            w.appendHead(1000 + static_cast<std::int32_t>(c), 3);
            Bytes body = payloadOf(size - 8);
            if (c % 3 == 0) // a stretch LZ4 cannot shrink
                for (std::size_t i = 0; i < body.size() / 2; ++i) {
                    seed = seed * 1664525u + 1013904223u;
                    body[i] = static_cast<std::uint8_t>(seed >> 24);
                }
            w.appendBytes(body.data(), body.size());
            w.writeChunk(sink);
        }
    };
    for (const int threads : {1, 3, 8}) {
        tervane::smp_start(threads);
        for (const std::int32_t flags : {0, kFlagCompressed}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, flags " << flags);
            ChunkSink::PackRoom room;
            ChunkSink sink;
            for (const std::size_t chunks : {150u, 40u, 1u, 0u}) {
                fill(sink, flags, chunks);
                ByteBuffer scratch, out;
                const ByteBuffer& framed = sink.framed(flags, scratch);
                sink.framedOnThreads(flags, out, room);
                ASSERT_EQ(out.size(), framed.size()) << chunks << " chunks";
                EXPECT_TRUE(std::equal(out.begin(), out.end(), framed.begin())) << chunks;
            }
        }
        tervane::smp_stop();
    }
}

TEST(TrvFraming, ThirteenBytesCompressedByteForByte) {
    Fixture f;
    OutputWriter w(kFormatVersion, kFlagCompressed, f.settings, f.table);
    w.prepareBuffer(13, true);
    w.appendHead(1007, 3);
    w.appendI32(2000);
    const std::uint8_t last = 0xAB;
    w.appendBytes(&last, 1);
    std::ostringstream os;
    w.writeChunk(os);
    const Bytes b = bytesOf(os);
    Bytes expected = {0x16, 0, 0, 0};
    expected.insert(expected.end(), w.buffer().begin(), w.buffer().begin() + 12);
    // Raw length 1, then the LZ4 block of one literal: token 0x10 and the byte.
    for (std::uint8_t x : {0x01, 0x00, 0x00, 0x00, 0x10, 0xAB})
        expected.push_back(x);
    EXPECT_EQ(b, expected);
    EXPECT_EQ(OutputWriter::writeCompressedChunk(os, w.buffer()), 22u);
}

TEST(TrvFraming, NameField) {
    Fixture f;
    const std::string longName(45, 'x');
    const std::pair<std::string, std::string> cases[] = {
        {"Velocity", "Velocity"},
        {"", ""},
        {"Second deviatoric principal stress", "Second deviatoric principal stress"},
        {longName, std::string(40, 'x')},
    };
    for (const auto& [name, stored] : cases) {
        OutputWriter w(kFormatVersion, 0, f.settings, f.table);
        w.appendName(name);
        const Bytes b(w.buffer().begin(), w.buffer().end());
        ASSERT_EQ(b.size(), 40u);
        if (stored.size() < 40) {
            EXPECT_EQ(trv_reader::nameAt(b, 0), stored);
        } else {
            EXPECT_EQ(std::string(b.begin(), b.end()), stored);
        }
    }
    OutputWriter w(kFormatVersion, 0, f.settings, f.table);
    w.appendName("Velocity");
    EXPECT_EQ(Bytes(w.buffer().begin() + 8, w.buffer().end()), Bytes(32, 0));
}

TEST(TrvFraming, MetaChunk) {
    Fixture f;
    char keys[2 * kMetaFieldWidth] = {};
    char values[2 * kMetaFieldWidth] = {};
    std::strcpy(keys, "Solver Version");
    std::strcpy(keys + kMetaFieldWidth, "Simulation Date");
    std::strcpy(values, "11.0.2");
    std::strcpy(values + kMetaFieldWidth, "2026-12-16 22:00:00");
    for (std::int32_t flags : {0, 1}) {
        MetaWriter w(kFormatVersion, flags, f.settings, f.table);
        std::ostringstream os;
        w.writeMeta(os, 0, MetaEntries{2, keys, values});
        const auto chunks = trv_reader::walkChunks(bytesOf(os), 0, flags);
        ASSERT_EQ(chunks.size(), 1u);
        EXPECT_EQ(chunks[0].tag, 1022u);
        EXPECT_EQ(chunks[0].state, 0u);
        EXPECT_EQ(chunks[0].payload.size(), 61u + 6 + 19);
        const auto entries = trv_reader::parseMeta(chunks[0]);
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].type, 1u);
        EXPECT_EQ(entries[0].key, "Solver Version");
        EXPECT_EQ(entries[0].value, "11.0.2");
        EXPECT_EQ(entries[1].key, "Simulation Date");
        EXPECT_EQ(entries[1].value, "2026-12-16 22:00:00");
    }
    // No entries, no chunk.
    MetaWriter w(kFormatVersion, 0, f.settings, f.table);
    std::ostringstream none;
    w.writeMeta(none, 0, MetaEntries{0, keys, values});
    EXPECT_TRUE(none.str().empty());

    // A key filling its whole slot without a NUL stops at the slot end, not in the next key;
    // a blank-padded value loses its blanks.
    std::memset(keys, 'k', kMetaFieldWidth);
    std::memset(values, ' ', kMetaFieldWidth);
    std::memcpy(values, "v1", 2);
    std::ostringstream full;
    w.writeMeta(full, 0, MetaEntries{2, keys, values});
    const auto entries = trv_reader::parseMeta(trv_reader::walkChunks(bytesOf(full), 0, 0)[0]);
    EXPECT_EQ(entries[0].key, std::string(kMetaFieldWidth, 'k'));
    EXPECT_EQ(entries[0].value, "v1");
    EXPECT_EQ(entries[1].key, "Simulation Date");

    // Three slots for two pairs: the slot without key is left out, and a record of empty
    // keys only gives no chunk.
    char three[3 * kMetaFieldWidth] = {};
    std::strcpy(three, "Solver Version");
    std::strcpy(three + 2 * kMetaFieldWidth, "Simulation Date");
    std::ostringstream gap;
    w.writeMeta(gap, 0, MetaEntries{3, three, three});
    const auto kept = trv_reader::parseMeta(trv_reader::walkChunks(bytesOf(gap), 0, 0)[0]);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[1].key, "Simulation Date");
    char blank[kMetaFieldWidth] = {};
    std::ostringstream empty;
    w.writeMeta(empty, 0, MetaEntries{1, blank, blank});
    EXPECT_TRUE(empty.str().empty());
}

TEST(TrvFraming, MergeMinMax) {
    std::vector<MinMax> slot;
    MinMax stress{"Stress", 0.0f, 5.0f, 1, 53, 31, 2, 7, 1};
    mergeMinMax(slot, stress);
    MinMax narrower = stress;
    narrower.minimum = 1.0f;
    narrower.maximum = 2.0f;
    mergeMinMax(slot, narrower);
    ASSERT_EQ(slot.size(), 1u);
    EXPECT_EQ(slot[0].minimum, 0.0f);
    EXPECT_EQ(slot[0].maximum, 5.0f);
    MinMax wider = stress;
    wider.minimum = -1.0f;
    wider.maximum = 7.0f;
    mergeMinMax(slot, wider);
    EXPECT_EQ(slot[0].minimum, -1.0f);
    EXPECT_EQ(slot[0].maximum, 7.0f);

    // Another case of the name, or any one integer different, is another quantity.
    MinMax otherCase = stress;
    otherCase.name = "stress";
    mergeMinMax(slot, otherCase);
    MinMax otherLayer = stress;
    otherLayer.layer = 2;
    mergeMinMax(slot, otherLayer);
    ASSERT_EQ(slot.size(), 3u);
    EXPECT_EQ(slot[1].name, "stress");
    EXPECT_EQ(slot[2].layer, 2);
}

TEST(TrvFraming, StateFileNamesAndSlotTexts) {
    EXPECT_EQ(stateFileName("tervane.trv", 0), "tervane_0000.trv");
    EXPECT_EQ(stateFileName("tervane.trv", 7), "tervane_0007.trv");
    EXPECT_EQ(stateFileName("tervane.trv", 10000), "tervane_10000.trv");
    EXPECT_EQ(stateFileName("run.v2.trv", 12), "run.v2_0012.trv");

    const char slot[12] = {'a', 'b', ' ', ' ', 'c', ' ', ' ', ' ', 'X', 'Y', 'Z', 'W'};
    EXPECT_EQ(slotText(slot, 8), "ab  c");  // no NUL: the slot end stops it
    EXPECT_EQ(slotText("ab\0cd", 5), "ab"); // the NUL stops it
    EXPECT_EQ(slotText("    ", 4), "");
}

TEST(TrvFramingDeath, FailuresEndWithOneLine) {
    Fixture f;
    auto chunkTo = [&](std::ostream& os, std::int32_t flags) {
        OutputWriter w(kFormatVersion, flags, f.settings, f.table);
        const Bytes p = payloadOf(64);
        w.appendBytes(p.data(), p.size());
        w.writeChunk(os);
    };
    // A stream that only sets its state and one that raises are handled alike.
    EXPECT_EXIT(
        {
            RefusingBuffer refuse;
            std::ostream os(&refuse);
            chunkTo(os, 0);
        },
        ::testing::ExitedWithCode(1), "^ Error: Unable to write data to disk.\n$");
    EXPECT_EXIT(
        {
            RefusingBuffer refuse;
            std::ostream os(&refuse);
            os.exceptions(std::ios::badbit | std::ios::failbit);
            chunkTo(os, 1);
        },
        ::testing::ExitedWithCode(1), "^ Error: Unable to write data to disk.\n$");
    EXPECT_EXIT(
        {
            std::ostream os(nullptr);
            writeDatabaseHeader(os, kFormatVersion, 0);
        },
        ::testing::ExitedWithCode(1), "^ Error: Unable to write data to disk.\n$");
    // A full device takes the buffered bytes and fails when the close flushes them.
    EXPECT_EXIT(
        {
            std::ofstream file("/dev/full", std::ios::binary);
            writeDatabaseHeader(file, kFormatVersion, 0);
            closeResultFile(file);
        },
        ::testing::ExitedWithCode(1), "^ Error: Unable to write data to disk.\n$");
    EXPECT_EXIT(
        {
            RangeTable table(2);
            rangeSlot(table, 1).push_back(MinMax{});
            rangeSlot(table, 2);
        },
        ::testing::ExitedWithCode(1), "^ Error: Range table slot 2 outside a table of 2 slots.\n$");
}
