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

#include "output/attribute_settings.hpp"
#include "output/attribute_table.hpp"
#include "output/result_views.hpp"

#include <cstdint>
#include <cstring>
#include <ctime>
#include <fstream>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trv_output {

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

class OutputWriter {
  public:
    OutputWriter(std::int32_t version, std::int32_t flags, const OutputAttributeSettings& switches,
                 const OutputAttributeTable& attributes)
        : version_(version), flags_(flags), switches_(&switches), attributes_(&attributes) {}
    virtual ~OutputWriter() = default;
    OutputWriter(const OutputWriter&) = delete;
    OutputWriter& operator=(const OutputWriter&) = delete;

    // Makes room for size bytes (the content moves when the buffer grows); clear empties it.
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

    // Writes the buffer as one chunk, plain or compressed by the flags.
    void writeChunk(std::ostream& os);

    // Writes a payload in the compressed form (head bytes uncompressed); returns the length
    // field written.
    static std::uint32_t writeCompressedChunk(std::ostream& os,
                                              std::span<const unsigned char> payload,
                                              std::size_t headLength = kChunkHeadLength);

    const std::vector<unsigned char>& buffer() const { return buffer_; }
    std::int32_t version() const { return version_; }
    std::int32_t flags() const { return flags_; }

  protected:
    const OutputAttributeSettings& switches() const { return *switches_; }
    const OutputAttributeTable& attributes() const { return *attributes_; }

    std::int32_t version_;
    std::int32_t flags_;
    const OutputAttributeSettings* switches_;
    const OutputAttributeTable* attributes_;
    std::vector<unsigned char> buffer_;

  private:
    // The host is little-endian (x86-64), so raw bytes are the file's byte order.
    void appendRaw(const void* data, std::size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        buffer_.insert(buffer_.end(), p, p + n);
    }
};

// Meta chunk 1022: per entry u32 1, key length, value length, key, value.
class MetaWriter : public OutputWriter {
  public:
    using OutputWriter::OutputWriter;
    // Entries with an empty key are left out; nothing is written when none remains.
    void writeMeta(std::ostream& os, std::int32_t state, const MetaEntries& meta);
};

} // namespace trv_output
