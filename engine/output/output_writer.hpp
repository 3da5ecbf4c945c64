#pragma once
// Chunk framing of the result database and the base every database writer derives from.
//
// The database file starts with a 20-byte header ("TRDB", version, header length, flags,
// creation time); database and state files are then sequences of chunks. A chunk's payload is
// built in the writer's buffer (tag, state number, mostly a third word, then the data) and
// written plain, as u32 (payload length + 4) and the payload, or - with flags bit 0 set and a
// payload over 12 bytes - compressed, as u32 (compressed length + 20), the 12 head bytes, u32
// (payload length - 12) and one raw LZ4 block of the rest. Either way the length field is the
// chunk's size on disk. Little-endian, nothing padded. Failures that leave the database
// unusable print one " Error: " line and end the process with exit code 1.
//
// A writer given a ChunkSink builds every payload in place at the sink's end and leaves the
// framing, compression and file to whoever writes the sink out, on any thread.

#include "output/attribute_settings.hpp"
#include "output/attribute_table.hpp"
#include "output/result_views.hpp"

#include "core/large_blocks.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <new>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trv_output {

// Bytes of chunks being built. Growing leaves the new bytes as they are, since a writer writes
// every byte it makes room for (a state's megabytes are not cleared first), and the room grows
// by doubling.
class ByteBuffer {
  public:
    ByteBuffer() = default;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    unsigned char* data() { return data_.get(); }
    const unsigned char* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    unsigned char* begin() { return data_.get(); }
    unsigned char* end() { return data_.get() + size_; }
    const unsigned char* begin() const { return data_.get(); }
    const unsigned char* end() const { return data_.get() + size_; }

    void clear() { size_ = 0; }
    // Room for n bytes in all; what is held stays.
    void reserve(std::size_t n) {
        if (n <= capacity_) return;
        n = std::max(n, 2 * capacity_);
        Storage more(static_cast<unsigned char*>(tervane::large_block_alloc(n, false)));
        if (!more) throw std::bad_alloc();
        if (size_ > 0) std::memcpy(more.get(), data_.get(), size_);
        data_ = std::move(more);
        capacity_ = n;
    }
    void resize(std::size_t n) {
        reserve(n);
        size_ = n;
    }
    void append(const void* bytes, std::size_t n) {
        if (n == 0) return;
        reserve(size_ + n);
        std::memcpy(data_.get() + size_, bytes, n);
        size_ += n;
    }
    void appendZeros(std::size_t n) {
        if (n == 0) return;
        reserve(size_ + n);
        std::memset(data_.get() + size_, 0, n);
        size_ += n;
    }

  private:
    // A state's megabytes lie on 2 MB pages where the system gives them: the threads that fill
    // them and the write that copies them out then miss the address-translation cache less.
    struct Free {
        void operator()(unsigned char* p) const { tervane::large_block_free(p); }
    };
    using Storage = std::unique_ptr<unsigned char[], Free>;
    Storage data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

inline constexpr std::int32_t kFormatVersion = 5;
inline constexpr std::int32_t kHeaderLength = 20;
inline constexpr std::int32_t kFlagCompressed = 1;
inline constexpr std::int32_t kFlagReducedPoints = 2;
inline constexpr std::size_t kChunkHeadLength = 12; // tag, state number, third word
inline constexpr std::size_t kNameFieldLength = 40;

// Writes the database file header with the creation time given in seconds since 1970 (its
// low 32 bits are stored). A failed write ends the process like a failed chunk write.
void writeDatabaseHeader(std::ostream& os, std::int32_t version, std::int32_t flags,
                         std::int64_t createdSeconds);
// The same with the system clock's time.
void writeDatabaseHeader(std::ostream& os, std::int32_t version, std::int32_t flags);

// Writes bytes to a result file; a failed write ends the process like a failed chunk write.
void writeBytes(std::ostream& os, const ByteBuffer& bytes);

// Closes a result file; a failed close ends the process like a failed chunk write.
void closeResultFile(std::ofstream& file);

// State file name: "_" and the state number (at least four digits, zero-filled) inserted
// before the last "." of the database file name (appended when it has none).
std::string stateFileName(std::string_view databaseName, std::int32_t state);

// Text of a fixed-width slot: up to its first NUL but never past the slot, trailing blanks
// dropped (slots filled from blank-padded fields may carry no NUL at all).
std::string slotText(const char* slot, std::size_t width);

// Merges a record into one slot of the range table: widens the first record with the same
// six integers and byte-equal name, else appends a copy.
void mergeMinMax(std::vector<MinMax>& slot, const MinMax& record);

// Slot index of the range table; an index outside the table ends the process with one line.
std::vector<MinMax>& rangeSlot(RangeTable& table, std::size_t index);

// Appends a payload framed as a chunk: plain, or compressed when flags bit 0 is set and the
// payload is longer than its head bytes. Returns the length field.
std::uint32_t appendFramedChunk(ByteBuffer& out, std::span<const unsigned char> payload,
                                std::int32_t flags, std::size_t headLength = kChunkHeadLength);

// Most bytes appendFramedChunk can make of a payload.
std::size_t framedChunkBound(std::size_t payloadLength, std::int32_t flags,
                             std::size_t headLength = kChunkHeadLength);

// The chunks of one file kept in memory, in the order written: each payload behind a length
// word that holds its plain framing, so that uncompressed they are the file's bytes already.
// The writers take it as their stream and record into it; it accepts no other write (a direct
// write fails as a failed disk write does). A payload a writer begins and does not write (a
// list that turned out empty) is dropped. Its room is kept from one clear to the next.
class ChunkSink : public std::ostream {
  public:
    ChunkSink() : std::ostream(nullptr) {}
    void clear() {
        bytes_.clear();
        chunks_.clear();
        written_ = 0;
    }
    std::size_t chunkCount() const { return chunks_.size(); }
    std::span<const unsigned char> payload(std::size_t i) const {
        return {bytes_.data() + chunks_[i].first, chunks_[i].second};
    }
    // The file's bytes under flags, once its writers are gone: the kept bytes themselves when
    // uncompressed, else the chunks framed into scratch.
    const ByteBuffer& framed(std::int32_t flags, ByteBuffer& scratch) const;
    // Room for framing the chunks on the threads, kept from one file to the next.
    struct PackRoom {
        struct Slot {
            std::size_t at = 0;     // in room
            std::size_t length = 0; // framed bytes
            std::size_t piece = 0;  // of the work, where the payload starts
            std::size_t to = 0;     // in the file
            int bound = 0;          // of the LZ4 block, 0 for a plain chunk
        };
        ByteBuffer room;
        std::vector<Slot> slots;
    };
    // The same as framed into out, with the chunks framed on the *SMP threads, each whole (so
    // the bytes are framed's): every one into its own slot of the room, then moved together.
    // Main thread, outside a loop.
    void framedOnThreads(std::int32_t flags, ByteBuffer& out, PackRoom& room) const;

  private:
    friend class OutputWriter;
    ByteBuffer bytes_;
    std::vector<std::pair<std::size_t, std::size_t>> chunks_; // payload start and length
    std::size_t written_ = 0; // bytes up to the end of the last chunk written
};

class OutputWriter {
  public:
    // With a sink, every chunk goes into it and the stream passed to writeChunk is not used.
    OutputWriter(std::int32_t version, std::int32_t flags, const OutputAttributeSettings& switches,
                 const OutputAttributeTable& attributes, ChunkSink* sink = nullptr)
        : version_(version), flags_(flags), switches_(&switches), attributes_(&attributes),
          sink_(sink), buffer_(sink != nullptr ? sink->bytes_ : own_) {}
    virtual ~OutputWriter();
    OutputWriter(const OutputWriter&) = delete;
    OutputWriter& operator=(const OutputWriter&) = delete;

    // Makes room for a payload of size bytes (the content moves when the buffer grows); clear
    // starts a new payload (with a sink, behind the ones it holds). Every chunk starts so.
    void prepareBuffer(std::size_t size, bool clear);

    void appendI32(std::int32_t v) { appendRaw(&v, sizeof v); }
    void appendU32(std::uint32_t v) { appendRaw(&v, sizeof v); }
    void appendI16(std::int16_t v) { appendRaw(&v, sizeof v); }
    void appendF32(float v) { appendRaw(&v, sizeof v); }
    void appendF64(double v) { appendRaw(&v, sizeof v); }
    void appendBytes(const void* data, std::size_t n) { appendRaw(data, n); }
    // A 40-byte name field: the name's bytes (at most 40), then NULs.
    void appendName(std::string_view name);
    // Tag and state number.
    void appendHead(std::int32_t tag, std::int32_t state) {
        appendI32(tag);
        appendI32(state);
    }

    // Writes the payload as one chunk, plain or compressed by the flags; with a sink, records it
    // there.
    void writeChunk(std::ostream& os);

    // Writes a payload in the compressed form (head bytes uncompressed); returns the length
    // field written.
    static std::uint32_t writeCompressedChunk(std::ostream& os,
                                              std::span<const unsigned char> payload,
                                              std::size_t headLength = kChunkHeadLength);

    // The payload built so far (with a sink: everything the sink holds).
    const ByteBuffer& buffer() const { return buffer_; }
    std::int32_t version() const { return version_; }
    std::int32_t flags() const { return flags_; }

  protected:
    const OutputAttributeSettings& switches() const { return *switches_; }
    const OutputAttributeTable& attributes() const { return *attributes_; }

    std::int32_t version_;
    std::int32_t flags_;
    const OutputAttributeSettings* switches_;
    const OutputAttributeTable* attributes_;
    ChunkSink* sink_;
    ByteBuffer own_;
    ByteBuffer& buffer_;
    std::size_t start_ = 0; // of the payload in buffer_

  private:
    // The host is little-endian (x86-64), so raw bytes are the file's byte order.
    void appendRaw(const void* data, std::size_t n) { buffer_.append(data, n); }
};

// Meta chunk 1022: per entry u32 1, key length, value length, key, value.
class MetaWriter : public OutputWriter {
  public:
    using OutputWriter::OutputWriter;
    // Entries with an empty key are left out; nothing is written when none remains.
    void writeMeta(std::ostream& os, std::int32_t state, const MetaEntries& meta);
};

} // namespace trv_output
