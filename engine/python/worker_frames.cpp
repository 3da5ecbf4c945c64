/*
 * Moves length-prefixed frames over file descriptors and encodes the values inside them. Outgoing
 * values pile up in a WorkerMessageWriter, whose payload writeFrame sends behind an 8-byte header;
 * readFrame rebuilds the frame, and a WorkerMessageReader takes the values out again. Values carry
 * no type tag, so the order of reads must match the order of writes. Errors stick in both classes:
 * a poisoned writer stays poisoned and a failed reader stays failed, so a caller may chain calls
 * and check once at the end.
 */
#include "python/worker_frames.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <sys/uio.h>
#include <unistd.h>

namespace tervane {

namespace {

// Reals travel as their raw 8 bytes, so a double of another size would break the format.
static_assert(sizeof(double) == 8);

// Lowest byte first: 258 (0x102) goes out as 02 01 00 00.
void put32(unsigned char* p, std::uint32_t v) {
    for (int k = 0; k < 4; ++k)
        p[k] = static_cast<unsigned char>(v >> (8 * k));
}

std::uint32_t get32(const unsigned char* p) {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k)
        v |= static_cast<std::uint32_t>(p[k]) << (8 * k);
    return v;
}

// A write to a pipe whose reader has gone raises SIGPIPE, which would end the engine: the
// signal is held back on this thread for the write and a pending one taken away after, so the
// write fails with EPIPE instead.
class SigpipeGuard {
  public:
    SigpipeGuard() {
        sigemptyset(&pipe_set);
        sigaddset(&pipe_set, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        // A SIGPIPE that was waiting before the write is not ours, and the destructor must leave
        // it pending.
        was_pending = sigismember(&pending, SIGPIPE) == 1;
        blocked = pthread_sigmask(SIG_BLOCK, &pipe_set, &old) == 0;
    }
    ~SigpipeGuard() {
        if (!blocked) return;
        // The signal is taken while still blocked, since restoring the mask first would deliver
        // it. The zero timeout makes this a poll, not a wait.
        if (raised && !was_pending) {
            const timespec zero{0, 0};
            while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;
    bool raised = false;

  private:
    sigset_t pipe_set{}, old{};
    bool was_pending = false, blocked = false;
};

// Header and payload go out in one call where the pipe takes them, so the reader wakes once
// per frame; what a partial write leaves is sent on.
bool write_all(int fd, const unsigned char* head, std::size_t head_n, const unsigned char* body,
               std::size_t body_n, SigpipeGuard& guard) {
    iovec parts[2] = {{const_cast<unsigned char*>(head), head_n},
                      {const_cast<unsigned char*>(body), body_n}};
    iovec* at = parts;
    int count = body_n > 0 ? 2 : 1;
    while (count > 0) {
        const ssize_t w = ::writev(fd, at, count);
        if (w < 0 && errno == EINTR) continue;
        // A result of 0 counts as failure too; retrying it could loop for ever.
        if (w <= 0) {
            if (w < 0 && errno == EPIPE) guard.raised = true;
            return false;
        }
        std::size_t done = static_cast<std::size_t>(w);
        // With an 8-byte header and a 100-byte body, a write of 20 uses up the header, leaves done
        // at 12, and the body resumes at byte 12 with 88 to go.
        while (count > 0 && done >= at->iov_len) {
            done -= at->iov_len;
            ++at;
            --count;
        }
        if (count > 0) {
            at->iov_base = static_cast<unsigned char*>(at->iov_base) + done;
            at->iov_len -= done;
        }
    }
    return true;
}

bool read_all(int fd, unsigned char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t r = ::read(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        // End of file before n bytes is a failure, and the bytes already read are gone from the
        // pipe.
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

} // namespace

bool writeFrame(int fd, std::int32_t type, const std::vector<unsigned char>& payload) {
    if (payload.size() > kWorkerFrameLimit) return false;
    unsigned char header[8];
    put32(header, static_cast<std::uint32_t>(type));
    put32(header + 4, static_cast<std::uint32_t>(payload.size()));
    SigpipeGuard guard;
    return write_all(fd, header, sizeof header, payload.data(), payload.size(), guard);
}

bool readFrame(int fd, WorkerFrame& frame) {
    unsigned char header[8];
    if (!read_all(fd, header, sizeof header)) return false;
    const std::uint32_t length = get32(header + 4);
    // Checked before the resize, so a corrupt header cannot make the engine allocate up to 4 GB.
    if (length > kWorkerFrameLimit) return false;
    frame.type = static_cast<std::int32_t>(get32(header));
    frame.payload.resize(length);
    if (length == 0) return true;
    return read_all(fd, frame.payload.data(), length);
}

bool WorkerMessageWriter::room(std::size_t n) {
    if (poisoned()) return false;
    // A payload may fill the limit exactly: 4 more bytes fit at 8388604 but poison at 8388605.
    if (bytes.size() + n > kWorkerFrameLimit) {
        poison();
        return false;
    }
    return true;
}

void WorkerMessageWriter::writeInt32(std::int32_t v) {
    if (!room(4)) return;
    const std::size_t at = bytes.size();
    bytes.resize(at + 4);
    put32(bytes.data() + at, static_cast<std::uint32_t>(v));
}

void WorkerMessageWriter::writeDouble(double v) {
    writeDoubles(&v, 1);
}

void WorkerMessageWriter::writeDoubles(const double* v, std::size_t n) {
    if (poisoned()) return;
    // Dividing the space left avoids the overflow that 8 * n could have. The subtraction cannot
    // wrap, because a poisoned buffer has already returned.
    if (n > (kWorkerFrameLimit - bytes.size()) / 8) {
        // As many reals as fit would have gone in one by one before the one that poisons.
        poison();
        return;
    }
    const std::size_t at = bytes.size();
    bytes.resize(at + 8 * n);
    // The machine is little-endian (x86-64), so the bytes of the reals are their encoding.
    if (n > 0) std::memcpy(bytes.data() + at, v, 8 * n);
}

void WorkerMessageWriter::writeString(std::string_view s) {
    if (s.size() > kWorkerTextLimit) {
        if (!poisoned()) poison();
        return;
    }
    writeInt32(static_cast<std::int32_t>(s.size()));
    if (poisoned()) return;
    // The length prefix is already in the buffer here, but poisoning makes the half-written string
    // unsendable.
    if (s.size() > kWorkerFrameLimit - bytes.size()) {
        poison();
        return;
    }
    bytes.insert(bytes.end(), s.begin(), s.end());
}

bool WorkerMessageReader::take(void* out, std::size_t n) {
    // The offset never passes the end of the payload, so this subtraction cannot wrap.
    if (!ok || bytes.size() - offset < n) {
        ok = false;
        return false;
    }
    if (n > 0) std::memcpy(out, bytes.data() + offset, n);
    offset += n;
    return true;
}

bool WorkerMessageReader::readInt32(std::int32_t& v) {
    unsigned char b[4];
    if (!take(b, 4)) return false;
    v = static_cast<std::int32_t>(get32(b));
    return true;
}

bool WorkerMessageReader::readDouble(double& v) {
    return take(&v, 8);
}

bool WorkerMessageReader::readDoubles(double* v, std::size_t n) {
    if (!ok || (bytes.size() - offset) / 8 < n) {
        ok = false;
        return false;
    }
    return take(v, 8 * n);
}

bool WorkerMessageReader::readString(std::string& s) {
    std::int32_t n = 0;
    if (!readInt32(n)) return false;
    const std::uint32_t length = static_cast<std::uint32_t>(n);
    // A negative length turns into at least 2147483648 as unsigned and fails the text limit.
    if (length > kWorkerTextLimit || bytes.size() - offset < length) {
        ok = false;
        return false;
    }
    s.assign(reinterpret_cast<const char*>(bytes.data() + offset), length);
    offset += length;
    return true;
}

bool WorkerMessageReader::readCount(std::int32_t& n) {
    if (!readInt32(n)) return false;
    // On failure n still holds the rejected number, so callers must test the result before using
    // it.
    if (n < 0 || n > kWorkerListLimit) {
        ok = false;
        return false;
    }
    return true;
}

} // namespace tervane
