// The frames between the engine and the sandboxed worker: layout, limits, split transfers and
// the sticky failure of the payload reader.

#include "python/worker_frames.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

using namespace tervane;

namespace {

// Real pipes carry the frames here, so the tests see the bytes as they travel: a four-byte type, a
// four-byte payload length and the payload. Each end is closed on destruction unless its member is
// -1, so a test that closes an end itself must set that member to -1 or the descriptor would be
// closed twice. The count of unread bytes shows how much a call wrote or left behind. Some tests
// bypass the frame writer to send headers it would not produce, or to split one across writes.
struct Pipe {
    int r = -1, w = -1;
    Pipe() {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        r = fds[0];
        w = fds[1];
    }
    ~Pipe() {
        if (r >= 0) ::close(r);
        if (w >= 0) ::close(w);
    }
    int available() const {
        int n = 0;
        ::ioctl(r, FIONREAD, &n);
        return n;
    }
};

// No thread reads meanwhile, so the bytes must be few enough to fit in the pipe's buffer.
void write_raw(int fd, const std::vector<unsigned char>& bytes) {
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

} // namespace

TEST(WorkerFrames, ValuesRoundTripLittleEndian) {
    Pipe p;
    ASSERT_TRUE(writeFrame(p.w, 4, {}));
    // An empty payload still costs the full header of 8 bytes.
    EXPECT_EQ(p.available(), 8);
    WorkerFrame f;
    ASSERT_TRUE(readFrame(p.r, f));
    EXPECT_EQ(f.type, 4);
    EXPECT_TRUE(f.payload.empty());

    WorkerMessageWriter w;
    w.writeInt32(-2);
    w.writeBool(true);
    w.writeDouble(1.5);
    w.writeString("ab");
    // -2 is fe ff ff ff, the bool takes four bytes like an integer, and 1.5 is 3ff8000000000000 in
    // hex, so its two nonzero bytes come last. The text has a four-byte length and one byte per
    // character.
    const std::vector<unsigned char> expected = {0xfe, 0xff, 0xff, 0xff, 1, 0, 0, 0, 0,   0,  0, 0,
                                                 0,    0,    0xf8, 0x3f, 2, 0, 0, 0, 'a', 'b'};
    EXPECT_EQ(w.payload(), expected);
    ASSERT_TRUE(writeFrame(p.w, 100, w.payload()));
    ASSERT_TRUE(readFrame(p.r, f));
    EXPECT_EQ(f.type, 100);
    WorkerMessageReader in(f.payload);
    std::int32_t i = 0, b = 0;
    double d = 0;
    std::string s;
    EXPECT_TRUE(in.readInt32(i) && in.readInt32(b) && in.readDouble(d) && in.readString(s));
    EXPECT_EQ(i, -2);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(d, 1.5);
    EXPECT_EQ(s, "ab");
    EXPECT_TRUE(in.atEnd());
}

TEST(WorkerFrames, HeaderInPiecesAndOversizedHeader) {
    Pipe p;
    std::thread writer([&] {
        const unsigned char header[8] = {7, 0, 0, 0, 1, 0, 0, 0};
        // The pieces of 3, 3 and 2 bytes cut through both header fields. The pauses give the
        // reader time to take each piece as a short read.
        for (auto [at, n] : {std::pair{0, 3}, {3, 3}, {6, 2}}) {
            ASSERT_EQ(::write(p.w, header + at, n), n);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_EQ(::write(p.w, "x", 1), 1);
    });
    WorkerFrame f;
    EXPECT_TRUE(readFrame(p.r, f));
    writer.join();
    EXPECT_EQ(f.type, 7);
    EXPECT_EQ(f.payload, std::vector<unsigned char>{'x'});

    // 8,388,609 announced: refused before any payload is read.
    write_raw(p.w, {1, 0, 0, 0, 0x01, 0x00, 0x80, 0x00, 'y'});
    EXPECT_FALSE(readFrame(p.r, f));
    // Only the header was consumed; the 'y' is still in the pipe.
    EXPECT_EQ(p.available(), 1);

    // A payload cut short by the writer's end.
    write_raw(p.w, {1, 0, 0, 0, 4, 0, 0, 0, 'z'});
    ::close(p.w);
    p.w = -1;
    char y;
    // The leftover 'y' has to go first, or it would be taken as the first byte of the next header.
    ASSERT_EQ(::read(p.r, &y, 1), 1);
    EXPECT_FALSE(readFrame(p.r, f));
}

TEST(WorkerFrames, PoisonLimits) {
    WorkerMessageWriter text;
    text.writeString(std::string(1048576, 'a'));
    EXPECT_FALSE(text.poisoned());
    EXPECT_EQ(text.payload().size(), 4u + 1048576u);
    text.writeString(std::string(1048577, 'a'));
    EXPECT_TRUE(text.poisoned());
    // A text one byte too long poisons the writer, which leaves the payload at 8,388,609 bytes,
    // one above the frame limit. Writing such a frame then fails before a byte is sent.
    EXPECT_EQ(text.payload().size(), 8388609u);
    Pipe p;
    EXPECT_FALSE(writeFrame(p.w, 3, text.payload()));
    EXPECT_EQ(p.available(), 0);

    WorkerMessageWriter full;
    // 8,388,604 bytes plus a four-byte integer fill the payload to exactly the limit, which is
    // still allowed.
    full.payload().resize(8388604);
    full.writeInt32(1);
    EXPECT_EQ(full.payload().size(), 8388608u);
    EXPECT_FALSE(full.poisoned());
    WorkerFrame f;
    bool read_ok = false;
    // The frame is far larger than a pipe's buffer, so writing it would block without a reader
    // running alongside. The result is examined only after the join.
    std::thread reader([&] { read_ok = readFrame(p.r, f); });
    EXPECT_TRUE(writeFrame(p.w, 3, full.payload()));
    reader.join();
    EXPECT_TRUE(read_ok);
    EXPECT_EQ(f.payload.size(), 8388608u);
    full.writeInt32(1);
    EXPECT_TRUE(full.poisoned());
    // Once poisoned, further writes leave the size as it is.
    full.writeDouble(1.0);
    full.writeString("x");
    EXPECT_EQ(full.payload().size(), 8388609u);

    // A real that does not fit, and a run of reals that does not fit, poison alike.
    WorkerMessageWriter reals;
    // 8,388,601 plus 8 is one byte over the limit.
    reals.payload().resize(8388601);
    reals.writeDouble(1.0);
    EXPECT_TRUE(reals.poisoned());
    WorkerMessageWriter many;
    std::vector<double> v(1048576, 1.0);
    many.writeInt32(0);
    // 4 bytes plus 1,048,576 reals of 8 bytes make 8,388,612, over the limit by the size of the
    // leading integer.
    many.writeDoubles(v.data(), v.size());
    EXPECT_TRUE(many.poisoned());
}

TEST(WorkerFrames, ReaderFailureIsSticky) {
    // The length announces 10 characters but only 9 follow.
    std::vector<unsigned char> payload = {10, 0, 0, 0};
    payload.insert(payload.end(), 9, 'q');
    WorkerMessageReader in(payload);
    std::string s;
    std::int32_t i = 0;
    EXPECT_FALSE(in.readString(s));
    EXPECT_FALSE(in.readInt32(i)); // bytes remain, the reader stays failed
    EXPECT_FALSE(in.atEnd());

    const std::vector<unsigned char> trailing = {1, 0, 0, 0, 0};
    WorkerMessageReader t(trailing);
    EXPECT_TRUE(t.readInt32(i));
    EXPECT_FALSE(t.atEnd());

    // A text length above the text limit fails even when the bytes are there.
    std::vector<unsigned char> big = {0x01, 0x00, 0x10, 0x00};
    big.resize(4 + 1048577, 'a');
    WorkerMessageReader b(big);
    EXPECT_FALSE(b.readString(s));
}

TEST(WorkerFrames, ClosedReaderIsAFailedWriteNotASignal) {
    Pipe p;
    ::close(p.r);
    p.r = -1;
    // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process, so
    // merely getting a result back is part of the test.
    EXPECT_FALSE(writeFrame(p.w, 1, {1, 2, 3}));
    // With no payload, the header alone must still report the failure.
    EXPECT_FALSE(writeFrame(p.w, 1, {}));
}
