/*
 * Frames payloads as chunks and brings them to a stream, or parks them in a memory sink that is
 * framed later. A writer calls prepareBuffer, appends its words and ends with writeChunk, which
 * uses start_ to tell the current payload from chunks the buffer already holds. The serial and the
 * threaded route both frame through frameChunkAt, so they give the same bytes. Failures end the
 * process through fatal, so callers get no error to handle.
 */
#include "output/output_writer.hpp"

#include "core/run_state.hpp"
#include "core/smp.hpp"

#include <lz4.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <limits>

namespace trv_output {

namespace {

[[noreturn]] void fatal(const std::string& line) {
    std::cerr << line << '\n';
    tervane::program_exit_(1);
}

[[noreturn]] void writeFailed() {
    fatal(" Error: Unable to write data to disk.");
}

// One stream write; a stream that raises on failure and one that only sets its state are
// treated alike.
void put(std::ostream& os, const void* data, std::size_t n) {
    try {
        os.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
    } catch (const std::ios_base::failure&) {
        writeFailed();
    }
    if (!os) writeFailed();
}

void putU32(std::ostream& os, std::uint32_t v) {
    put(os, &v, sizeof v);
}

} // namespace

void writeDatabaseHeader(std::ostream& os, std::int32_t version, std::int32_t flags,
                         std::int64_t createdSeconds) {
    unsigned char header[kHeaderLength];
    // Going through the unsigned type keeps the low 32 bits: 4294967301 seconds are stored as 5.
    // The tag's 4 bytes and these 16 fill the 20 bytes of the header, so no byte goes out unset.
    const std::int32_t words[4] = {
        version, kHeaderLength, flags,
        static_cast<std::int32_t>(static_cast<std::uint32_t>(createdSeconds))};
    std::memcpy(header, "TRDB", 4);
    std::memcpy(header + 4, words, sizeof words);
    put(os, header, sizeof header);
}

void writeDatabaseHeader(std::ostream& os, std::int32_t version, std::int32_t flags) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    writeDatabaseHeader(os, version, flags,
                        std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

void writeBytes(std::ostream& os, const ByteBuffer& bytes) {
    if (!bytes.empty()) put(os, bytes.data(), bytes.size());
}

void closeResultFile(std::ofstream& file) {
    try {
        file.close();
    } catch (const std::ios_base::failure&) {
        writeFailed();
    }
    if (file.fail()) writeFailed();
}

std::string stateFileName(std::string_view databaseName, std::int32_t state) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04d", static_cast<int>(state));
    // Without a dot, rfind gives npos and substr(0, npos) takes the whole name. For state 7,
    // "run.db" becomes "run_0007.db" and "run" becomes "run_0007".
    const std::size_t dot = databaseName.rfind('.');
    std::string name(databaseName.substr(0, dot));
    name += '_';
    name += digits;
    if (dot != std::string_view::npos) name += databaseName.substr(dot);
    return name;
}

std::string slotText(const char* slot, std::size_t width) {
    std::size_t n = 0;
    // The width is tested before the byte is read, since a full slot has no NUL to stop at. "AB  "
    // in a slot of 4 gives n = 4 here and 2 after the blanks are dropped; a slot of blanks gives
    // an empty string.
    while (n < width && slot[n] != '\0')
        ++n;
    while (n > 0 && slot[n - 1] == ' ')
        --n;
    return std::string(slot, n);
}

void mergeMinMax(std::vector<MinMax>& slot, const MinMax& record) {
    for (MinMax& m : slot) {
        if (m.category == record.category && m.attribute == record.attribute &&
            m.quantity == record.quantity && m.location == record.location &&
            m.owner == record.owner && m.layer == record.layer && m.name == record.name) {
            // Both ends are tested on their own, as one record can widen both: 2 to 5 merged with
            // 1 to 9 becomes 1 to 9.
            if (record.minimum < m.minimum) m.minimum = record.minimum;
            if (record.maximum > m.maximum) m.maximum = record.maximum;
            return;
        }
    }
    slot.push_back(record);
}

std::vector<MinMax>& rangeSlot(RangeTable& table, std::size_t index) {
    // The index is unsigned, so a negative number converted by the caller arrives as a huge one
    // and is caught here too.
    if (index >= table.size())
        fatal(" Error: Range table slot " + std::to_string(index) + " outside a table of " +
              std::to_string(table.size()) + " slots.");
    return table[index];
}

OutputWriter::~OutputWriter() {
    // Cuts off a payload that was begun but not written. ChunkSink::framed hands out bytes_ whole
    // when uncompressed, so the leftover would otherwise end up in the file.
    if (sink_ != nullptr) sink_->bytes_.resize(sink_->written_);
}

void OutputWriter::prepareBuffer(std::size_t size, bool clear) {
    if (clear) {
        if (sink_ != nullptr) {
            // Room for the length word, filled when the chunk is written, behind the last
            // chunk written.
            start_ = sink_->written_ + 4;
            buffer_.reserve(start_ + size);
            buffer_.resize(start_);
            return;
        }
        buffer_.clear();
    }
    // The size counts from the payload's start, not from its present end: a caller that extends a
    // payload passes the new total. Without a sink start_ stays 0.
    buffer_.reserve(start_ + size);
}

void OutputWriter::appendName(std::string_view name) {
    // A name of 50 bytes is cut to 40 and gets no NUL; one of 3 bytes is followed by 37.
    const std::size_t n = std::min(name.size(), kNameFieldLength);
    appendRaw(name.data(), n);
    buffer_.appendZeros(kNameFieldLength - n);
}

namespace {

bool packs(std::size_t payloadLength, std::int32_t flags, std::size_t headLength) {
    // The strict comparison keeps the subtraction in packedBound from wrapping and LZ4 from
    // getting an empty block. A payload of just the 12 head bytes therefore stays plain even in a
    // compressed file.
    return (flags & kFlagCompressed) != 0 && payloadLength > headLength;
}

// The LZ4 bound of a compressed chunk's body; the limits are checked before any thread packs.
int packedBound(std::size_t payloadLength, std::size_t headLength) {
    const std::size_t n = payloadLength - headLength;
    if (n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        fatal(" Error: Output buffer payload exceeds LZ4 input size limit.");
    // LZ4's own input limit lies somewhat below the largest int. LZ4_compressBound returns 0 above
    // it, so the next test catches sizes that passed the first one.
    const int bound = LZ4_compressBound(static_cast<int>(n));
    if (bound <= 0) fatal(" Error: LZ4 compression bound failed.");
    return bound;
}

// Frames a payload at `at`, which has room for framedChunkBound bytes; returns the bytes
// framed, 0 when LZ4 failed. Touches nothing else, so that threads may frame side by side.
std::size_t frameChunkAt(unsigned char* at, std::span<const unsigned char> payload,
                         std::int32_t flags, std::size_t headLength, int bound) {
    if (!packs(payload.size(), flags, headLength)) {
        // The length field counts its own 4 bytes: a payload of 10 bytes is stored with length 14.
        const auto length = static_cast<std::uint32_t>(payload.size() + 4);
        std::memcpy(at, &length, 4);
        if (!payload.empty()) std::memcpy(at + 4, payload.data(), payload.size());
        return payload.size() + 4;
    }
    const std::size_t n = payload.size() - headLength;
    unsigned char* packedAt = at + 4 + headLength + 4;
    // The output room passed is the full LZ4 bound, so data that does not shrink still fits, and
    // the call cannot write past the room set aside for this chunk.
    const int packed =
        LZ4_compress_default(reinterpret_cast<const char*>(payload.data() + headLength),
                             reinterpret_cast<char*>(packedAt), static_cast<int>(n), bound);
    if (packed <= 0) return 0;
    // With the 12-byte head, a payload of 1012 bytes packed to 300 gets length 320 and raw size
    // 1000, and 320 bytes are returned. The raw size is what a reader needs to make room for
    // unpacking.
    const auto length = static_cast<std::uint32_t>(packed) + 20u;
    const auto raw = static_cast<std::uint32_t>(n);
    std::memcpy(at, &length, 4);
    std::memcpy(at + 4, payload.data(), headLength);
    std::memcpy(at + 4 + headLength, &raw, 4);
    return 4 + headLength + 4 + static_cast<std::size_t>(packed);
}

} // namespace

std::size_t framedChunkBound(std::size_t payloadLength, std::int32_t flags,
                             std::size_t headLength) {
    // Exact for a plain chunk, an upper limit for a compressed one. A payload too long for LZ4
    // ends the process here, before any room is made.
    if (!packs(payloadLength, flags, headLength)) return payloadLength + 4;
    return 4 + headLength + 4 + static_cast<std::size_t>(packedBound(payloadLength, headLength));
}

std::uint32_t appendFramedChunk(ByteBuffer& out, std::span<const unsigned char> payload,
                                std::int32_t flags, std::size_t headLength) {
    const std::size_t at = out.size();
    const int bound =
        packs(payload.size(), flags, headLength) ? packedBound(payload.size(), headLength) : 0;
    // Makes room for the worst case, then cuts back to the bytes framed. The resize may move the
    // buffer, so the place is kept as an offset and the payload must not lie inside out.
    out.resize(at + framedChunkBound(payload.size(), flags, headLength));
    const std::size_t n = frameChunkAt(out.data() + at, payload, flags, headLength, bound);
    if (n == 0) fatal(" Error: Compression failed.");
    out.resize(at + n);
    std::uint32_t length;
    std::memcpy(&length, out.data() + at, 4);
    return length;
}

const ByteBuffer& ChunkSink::framed(std::int32_t flags, ByteBuffer& scratch) const {
    // The length words were filled in by writeChunk, so nothing is left to do. The result refers
    // to the sink or to scratch and holds only until that one changes.
    if ((flags & kFlagCompressed) == 0) return bytes_;
    scratch.clear();
    for (std::size_t i = 0; i < chunks_.size(); ++i)
        appendFramedChunk(scratch, payload(i), flags);
    return scratch;
}

void ChunkSink::framedOnThreads(std::int32_t flags, ByteBuffer& out, PackRoom& pack) const {
    // The work is handed out in pieces of payload bytes: a range of the loop frames the chunks
    // that start in its share of the bytes, so that the ranges get about equal work.
    constexpr std::size_t kPiece = 4096;
    using Slot = PackRoom::Slot;
    const std::size_t count = chunks_.size();
    // The slots may still hold values of an earlier file, so each field is set again before it is
    // read: bound, at and piece here, length by the first loop on the threads, to by the pass
    // after it.
    pack.slots.resize(count);
    std::size_t room = 0, bytes = 0;
    for (std::size_t i = 0; i < count; ++i) {
        Slot& s = pack.slots[i];
        const std::size_t length = chunks_[i].second;
        s.bound = packs(length, flags, kChunkHeadLength) ? packedBound(length, kChunkHeadLength)
                                                         : 0;
        s.at = room;
        room += framedChunkBound(length, flags);
        // Payloads of 3000, 3000 and 3000 bytes start at 0, 3000 and 6000, which gives pieces 0, 0
        // and 1. A chunk longer than a piece belongs whole to the piece it starts in.
        s.piece = bytes / kPiece;
        bytes += length;
    }
    pack.room.resize(room);
    // The 9000 bytes above make 3 pieces. The extra one covers the remainder, and an empty chunk
    // at the very end.
    const auto pieces = static_cast<std::int64_t>(bytes / kPiece + 1);
    Slot* const slots = pack.slots.data();
    unsigned char* const roomBytes = pack.room.data();
    // Piece numbers never fall from slot to slot, so a binary search finds the range's chunks.
    // Neighbouring ranges meet at the same boundary, so a chunk is handled once: with pieces 0, 0,
    // 1 the range 0 to 1 gets the first two and 1 to 3 the last.
    const auto each = [&](std::int64_t first, std::int64_t end, auto&& body) {
        const auto starts = [](const Slot& s, std::size_t piece) { return s.piece < piece; };
        Slot* from = std::lower_bound(slots, slots + count, static_cast<std::size_t>(first), starts);
        Slot* to = std::lower_bound(from, slots + count, static_cast<std::size_t>(end), starts);
        for (Slot* s = from; s != to; ++s)
            body(*s, static_cast<std::size_t>(s - slots));
    };
    tervane::smp_for(pieces, [&](std::int64_t first, std::int64_t end, std::int32_t) {
        each(first, end, [&](Slot& s, std::size_t i) {
            s.length = frameChunkAt(roomBytes + s.at, payload(i), flags, kChunkHeadLength, s.bound);
        });
    });
    // A chunk's place in the file depends on the lengths of those before it, so this waits for the
    // first loop to finish. A failed chunk shows as length 0 and is reported here, off the worker
    // threads.
    std::size_t length = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (slots[i].length == 0) fatal(" Error: Compression failed.");
        slots[i].to = length;
        length += slots[i].length;
    }
    out.resize(length);
    unsigned char* const outBytes = out.data();
    // Closes the gaps left by the worst-case room: chunks of 320 and 50 bytes framed at 0 and 1000
    // land at 0 and 320. The targets do not overlap, so the threads need no lock.
    tervane::smp_for(pieces, [&](std::int64_t first, std::int64_t end, std::int32_t) {
        each(first, end, [&](const Slot& s, std::size_t) {
            std::memcpy(outBytes + s.to, roomBytes + s.at, s.length);
        });
    });
}

void OutputWriter::writeChunk(std::ostream& os) {
    const std::size_t size = buffer_.size() - start_;
    // Leaves space for the 4 added to the length field, which would otherwise wrap in 32 bits.
    if (size > std::numeric_limits<std::uint32_t>::max() - 4)
        fatal(" Error: Data size exceeds the maximum supported format.");
    if (sink_ != nullptr) {
        const auto length = static_cast<std::uint32_t>(size + 4);
        std::memcpy(buffer_.data() + start_ - 4, &length, 4);
        // Records an offset, not a pointer, because the sink's bytes move when they grow. Moving
        // written_ on makes the next prepareBuffer start behind this chunk.
        sink_->chunks_.emplace_back(start_, size);
        sink_->written_ = buffer_.size();
        return;
    }
    if ((flags_ & kFlagCompressed) != 0 && size > kChunkHeadLength) {
        // The whole buffer is the payload here, since start_ is 0 without a sink.
        writeCompressedChunk(os, buffer_);
        return;
    }
    putU32(os, static_cast<std::uint32_t>(size + 4));
    put(os, buffer_.data(), size);
}

std::uint32_t OutputWriter::writeCompressedChunk(std::ostream& os,
                                                 std::span<const unsigned char> payload,
                                                 std::size_t headLength) {
    // Kept between calls to reuse its room, and one per thread so that writers on different
    // threads do not share it.
    thread_local ByteBuffer framed;
    framed.clear();
    const std::uint32_t length = appendFramedChunk(framed, payload, kFlagCompressed, headLength);
    put(os, framed.data(), framed.size());
    return length;
}

void MetaWriter::writeMeta(std::ostream& os, std::int32_t state, const MetaEntries& meta) {
    if (meta.count <= 0) return;
    std::vector<std::string> keys, values;
    // The 8 bytes are tag and state number, and each entry adds three words and its text: a key of
    // 6 and a value of 1 give 8 + 19 = 27.
    std::size_t size = 8;
    for (std::int32_t i = 0; i < meta.count; ++i) {
        const std::size_t at = static_cast<std::size_t>(i) * kMetaFieldWidth;
        std::string key = slotText(meta.keys + at, kMetaFieldWidth);
        // A caller may pass more slots than it filled; an entry without key carries nothing.
        if (key.empty()) continue;
        keys.push_back(std::move(key));
        values.push_back(slotText(meta.values + at, kMetaFieldWidth));
        size += 12 + keys.back().size() + values.back().size();
    }
    if (keys.empty()) return;
    prepareBuffer(size, true);
    appendHead(1022, state);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        appendU32(1);
        appendU32(static_cast<std::uint32_t>(keys[i].size()));
        appendU32(static_cast<std::uint32_t>(values[i].size()));
        appendBytes(keys[i].data(), keys[i].size());
        appendBytes(values[i].data(), values[i].size());
    }
    writeChunk(os);
}

} // namespace trv_output
