#pragma once
// A file written so that it is either complete on disk or not there at all: written under a
// temporary name, every write, the flush, fsync and close checked, and a CRC-32 (zlib) kept of
// every byte written. The owner renames it into place only once finish() succeeded, and fsyncs
// the folder afterwards (folder_sync). Main thread only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tervane {

class DurableWriter {
  public:
    DurableWriter() = default;
    DurableWriter(const DurableWriter&) = delete;
    DurableWriter& operator=(const DurableWriter&) = delete;
    ~DurableWriter(); // an unfinished file is removed

    // Creates (truncates) path. False with error() set when it cannot be created.
    bool open(const std::string& path);
    // Appends bytes. Small pieces are gathered in a buffer; a large block goes straight from the
    // caller's memory, its checksum taken on a second thread while it is written.
    bool write(const void* data, std::size_t bytes);
    // Writes what is buffered, fsyncs and closes. False with error() set on any failure.
    bool finish();
    // Closes and removes the file (a failed or abandoned write).
    void abandon();

    std::uint64_t length() const { return length_; }
    std::uint32_t crc() const { return crc_; } // of every byte written so far
    const std::string& path() const { return path_; }
    // "<path>: <reason>" of the first failure.
    const std::string& error() const { return error_; }

  private:
    bool flush_buffer();
    bool write_direct(const void* data, std::size_t bytes);
    bool fail(const std::string& reason);

    int fd_ = -1;
    std::string path_;
    std::string error_;
    std::vector<unsigned char> buffer_;
    std::uint64_t length_ = 0;
    std::uint32_t crc_ = 0;
};

// Largest payload of one record of an unformatted sequential file.
inline constexpr std::size_t kMaxRecordBytes = 2147483647;

// One record of an unformatted sequential file: the payload framed by its byte length, a
// 4-byte little-endian integer before and after it. A payload over max_sub bytes goes as
// sub-records, every one but the last with a negative leading marker and every one but the
// first with a negative trailing marker. False with out.error() set on a failed write.
bool framed_record_write(DurableWriter& out, const void* data, std::size_t bytes,
                         std::size_t max_sub = kMaxRecordBytes);

// Replaces the file at path by text as a whole: written to path + ".tmp", then renamed into
// place. Empty when done; otherwise "<path>: <reason>", and neither file is left behind.
std::string durable_text_replace(const std::string& path, const std::string& text);

// CRC-32 of bytes, continuing crc (start with 0).
std::uint32_t crc32_update(std::uint32_t crc, const void* data, std::size_t bytes);

// fsyncs a folder so that renames in it are durable ("" stands for the working directory).
// False with error set ("<folder>: <reason>").
bool folder_sync(const std::string& folder, std::string& error);

// The folder part of a path, with its closing "/" ("" when the path has none).
std::string folder_of(const std::string& path);

} // namespace tervane
