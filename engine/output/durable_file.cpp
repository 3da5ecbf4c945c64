/*
 * Writes files through one descriptor, gathering small pieces in a buffer and passing large ones
 * straight on, while the length and CRC-32 follow the bytes in the order given. A writer goes
 * through open, writes and finish, or ends in abandon. Text replacement adds a temporary name and
 * a rename; framed records are plain sequences of writes.
 */
#include "output/durable_file.hpp"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace tervane {

namespace {

constexpr std::size_t kBufferBytes = std::size_t{1} << 20;
// Blocks from this size on are written straight from the caller's memory.
constexpr std::size_t kDirectBytes = std::size_t{1} << 18;
// Below this a second thread for the checksum costs more than it saves.
constexpr std::size_t kThreadBytes = std::size_t{1} << 24;

std::string reason_of(int err) {
    return std::strerror(err);
}

} // namespace

std::uint32_t crc32_update(std::uint32_t crc, const void* data, std::size_t bytes) {
    return static_cast<std::uint32_t>(
        crc32_z(crc, static_cast<const Bytef*>(data), static_cast<z_size_t>(bytes)));
}

// finish() leaves fd_ at -1 even when it fails, so removing the file after a failed finish is up
// to the caller, through abandon().
DurableWriter::~DurableWriter() {
    if (fd_ >= 0) abandon();
}

bool DurableWriter::fail(const std::string& reason) {
    if (error_.empty()) error_ = path_ + ": " + reason;
    return false;
}

bool DurableWriter::open(const std::string& path) {
    path_ = path;
    error_.clear();
    length_ = 0;
    crc_ = 0;
    buffer_.clear();
    buffer_.reserve(kBufferBytes);
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) return fail(reason_of(errno));
    return true;
}

bool DurableWriter::write_direct(const void* data, std::size_t bytes) {
    const char* p = static_cast<const char*>(data);
    while (bytes > 0) {
        // One call may take only part of the block, so the loop goes on from where it stopped; a
        // request is kept to 1 GiB.
        const ssize_t n = ::write(fd_, p, std::min<std::size_t>(bytes, std::size_t{1} << 30));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(reason_of(errno));
        }
        if (n == 0) return fail("nothing could be written");
        p += n;
        bytes -= static_cast<std::size_t>(n);
    }
    return true;
}

bool DurableWriter::flush_buffer() {
    if (buffer_.empty()) return true;
    const bool ok = write_direct(buffer_.data(), buffer_.size());
    buffer_.clear();
    return ok;
}

bool DurableWriter::write(const void* data, std::size_t bytes) {
    if (fd_ < 0) return fail("not open");
    if (bytes == 0) return true;
    length_ += bytes;
    if (bytes < kDirectBytes) {
        // A piece here is under 256 KiB and the buffer holds 1 MiB, so it fits once the buffer is
        // emptied.
        if (buffer_.size() + bytes > kBufferBytes && !flush_buffer()) return false;
        const auto* p = static_cast<const unsigned char*>(data);
        crc_ = crc32_update(crc_, p, bytes);
        buffer_.insert(buffer_.end(), p, p + bytes);
        return true;
    }
    // Earlier small pieces must reach the file before this block, or the bytes would be out of
    // order.
    if (!flush_buffer()) return false;
    if (bytes < kThreadBytes) {
        crc_ = crc32_update(crc_, data, bytes);
        return write_direct(data, bytes);
    }
    // The checksum only reads the block, so it runs beside the write of the same memory.
    std::uint32_t block_crc = 0;
    std::thread sum([&] { block_crc = crc32_update(0, data, bytes); });
    const bool ok = write_direct(data, bytes);
    // Joined after a failed write too, since the thread reads the caller's memory and sets
    // block_crc.
    sum.join();
    // The block's checksum was started from 0; combining it by the block's length gives what one
    // run over all the bytes would.
    crc_ = static_cast<std::uint32_t>(
        crc32_combine(crc_, block_crc, static_cast<z_off_t>(bytes)));
    return ok;
}

bool DurableWriter::finish() {
    if (fd_ < 0) return fail("not open");
    bool ok = flush_buffer();
    if (ok && ::fsync(fd_) != 0) ok = fail(reason_of(errno));
    if (::close(fd_) != 0 && ok) ok = fail(reason_of(errno));
    fd_ = -1;
    return ok;
}

void DurableWriter::abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!path_.empty()) ::unlink(path_.c_str());
    buffer_.clear();
}

// Ten bytes with max_sub 4 go as 4, 4 and 2, with leading markers -4, -4, 2 and trailing markers
// 4, -4, -2. An empty payload still gives one record, framed by two markers of 0. max_sub must be
// at least 1 and fit a signed 32-bit integer.
bool framed_record_write(DurableWriter& out, const void* data, std::size_t bytes,
                         std::size_t max_sub) {
    const char* p = static_cast<const char*>(data);
    bool first = true;
    do {
        const std::size_t n = std::min(bytes, max_sub);
        const bool last = n == bytes;
        const auto len = static_cast<std::int32_t>(n);
        const std::int32_t head = last ? len : -len;
        const std::int32_t tail = first ? len : -len;
        if (!out.write(&head, 4) || !out.write(p, n) || !out.write(&tail, 4)) return false;
        p += n;
        bytes -= n;
        first = false;
    } while (bytes > 0);
    return true;
}

bool folder_sync(const std::string& folder, std::string& error) {
    const std::string name = folder.empty() ? "." : folder;
    const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = name + ": " + reason_of(errno);
        return false;
    }
    const bool ok = ::fsync(fd) == 0;
    // errno is read before the close below, which could change it.
    if (!ok) error = name + ": " + reason_of(errno);
    ::close(fd);
    return ok;
}

std::string folder_of(const std::string& path) {
    const std::size_t sep = path.find_last_of('/');
    return sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
}

// The rename runs only after finish() succeeded, so path keeps its old content until the new text
// is complete.
std::string durable_text_replace(const std::string& path, const std::string& text) {
    DurableWriter w;
    std::string error;
    if (!w.open(path + ".tmp") || !w.write(text.data(), text.size()) || !w.finish())
        error = w.error();
    else if (std::rename((path + ".tmp").c_str(), path.c_str()) != 0)
        error = path + ": cannot be renamed into place";
    if (error.empty()) return error;
    w.abandon();
    std::remove((path + ".tmp").c_str());
    return error;
}

} // namespace tervane
