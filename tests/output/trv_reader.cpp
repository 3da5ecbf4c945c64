/*
 * Loads a whole file into a byte vector and decodes it in layers, with reads of single values and
 * texts passing one bounds check before bytes are copied. Chunked files are first split by
 * walkChunks, which undoes LZ4 so that a payload has the same layout either way; parseMeta and
 * parseRanges then take a single chunk by its tag and rely on that layout. Curve files have no
 * chunk layer and are read front to back through a cursor. Results own their data, except for
 * chunksWithTag, whose pointers refer into the caller's vector.
 */
#include "output/trv_reader.hpp"

#include <lz4.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace trv_reader {

namespace {

[[noreturn]] void bad(const std::string& what) {
    throw std::runtime_error(what);
}

// Compares in two steps because offset + n could wrap around; the subtraction is reached only once
// offset is known not to exceed the size. With 10 bytes and offset 6, n = 4 passes and n = 5
// throws.
void need(const Bytes& b, std::size_t offset, std::size_t n, const char* what) {
    if (offset > b.size() || b.size() - offset < n)
        bad(std::string(what) + ": " + std::to_string(n) + " bytes at " + std::to_string(offset) +
            " run past " + std::to_string(b.size()));
}

// Copies with memcpy because a field may sit at an offset that is not aligned for T. The bytes are
// taken in the host's byte order.
template <class T> T valueAt(const Bytes& b, std::size_t offset) {
    need(b, offset, sizeof(T), "value");
    T v;
    std::memcpy(&v, b.data() + offset, sizeof v);
    return v;
}

// Cursor over a byte vector for the sequential formats.
struct Cursor {
    // Held by reference, so the byte vector must outlive the cursor.
    const Bytes& b;
    std::size_t at = 0;
    std::uint32_t u32() {
        const auto v = valueAt<std::uint32_t>(b, at);
        at += 4;
        return v;
    }
    std::int32_t i32() {
        const auto v = valueAt<std::int32_t>(b, at);
        at += 4;
        return v;
    }
    double f64() {
        const auto v = valueAt<double>(b, at);
        at += 8;
        return v;
    }
    std::string text(std::size_t n) {
        // Checked before the string is built, so a corrupt length throws instead of reading beyond
        // the bytes.
        need(b, at, n, "text");
        std::string s(reinterpret_cast<const char*>(b.data() + at), n);
        at += n;
        return s;
    }
    std::string lengthText() { return text(u32()); }
    // Equality is enough, as a read that would pass the end throws before the position moves.
    bool done() const { return at == b.size(); }
};

} // namespace

Bytes readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) bad("cannot open " + path);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::vector<Chunk> walkChunks(const Bytes& bytes, std::size_t offset, std::int32_t flags) {
    std::vector<Chunk> chunks;
    std::size_t o = offset;
    while (o < bytes.size()) {
        Chunk c;
        c.offset = o;
        c.length = valueAt<std::uint32_t>(bytes, o);
        // The length counts its own four bytes, so with tag and state 12 is the smallest chunk. A
        // zero length would also keep the loop from advancing.
        if (c.length < 12) bad("chunk at " + std::to_string(o) + " is too short");
        need(bytes, o, c.length, "chunk");
        c.tag = valueAt<std::uint32_t>(bytes, o + 4);
        c.state = valueAt<std::uint32_t>(bytes, o + 8);
        // Short chunks are plain even when bit 0 of flags is set: length 16 is copied as it
        // stands, 17 to 19 cannot hold the raw length field and throw below, and from 20 on the
        // LZ4 path is taken.
        c.compressed = (flags & 1) != 0 && c.length > 16;
        if (!c.compressed) {
            // Copies from the tag on, leaving out the length field: tag at payload offset 0, state
            // at 4, data from 8.
            c.payload.assign(bytes.begin() + static_cast<std::ptrdiff_t>(o + 4),
                             bytes.begin() + static_cast<std::ptrdiff_t>(o + c.length));
        } else {
            if (c.length < 20) bad("compressed chunk at " + std::to_string(o) + " too short");
            const std::uint32_t raw = valueAt<std::uint32_t>(bytes, o + 16);
            const std::size_t packed = c.length - 20;
            // Tag, state and the first four data bytes are stored unpacked; the raw length after
            // them is left out of the payload. A chunk of length 120 with raw 300 has 100 packed
            // bytes and gives a payload of 312.
            c.payload.assign(bytes.begin() + static_cast<std::ptrdiff_t>(o + 4),
                             bytes.begin() + static_cast<std::ptrdiff_t>(o + 16));
            c.payload.resize(12 + static_cast<std::size_t>(raw));
            const int got =
                LZ4_decompress_safe(reinterpret_cast<const char*>(bytes.data() + o + 20),
                                    reinterpret_cast<char*>(c.payload.data() + 12),
                                    static_cast<int>(packed), static_cast<int>(raw));
            // LZ4 returns a negative number for bad input, otherwise the bytes written. Passing
            // raw as the capacity only stops longer output, so a shorter result has to be caught
            // here.
            if (got < 0 || static_cast<std::uint32_t>(got) != raw)
                bad("chunk at " + std::to_string(o) + " does not decompress to " +
                    std::to_string(raw) + " bytes");
        }
        o += c.length;
        chunks.push_back(std::move(c));
    }
    // Differs only when offset already lay beyond the end, since each chunk was checked to fit.
    // Empty bytes with offset 0 give an empty list.
    if (o != bytes.size()) bad("chunks do not end at the end of the file");
    return chunks;
}

Database readDatabase(const std::string& path) {
    const Bytes bytes = readFile(path);
    // Must come before memcmp, which checks no bounds itself.
    need(bytes, 0, 20, "header");
    if (std::memcmp(bytes.data(), "TRDB", 4) != 0) bad("no TRDB tag");
    Database db;
    db.version = i32At(bytes, 4);
    db.headerLength = i32At(bytes, 8);
    db.flags = i32At(bytes, 12);
    db.created = i32At(bytes, 16);
    if (db.headerLength != 20) bad("header length is not 20");
    db.chunks = walkChunks(bytes, 20, db.flags);
    return db;
}

std::vector<Chunk> readStateFile(const std::string& path, std::int32_t flags) {
    return walkChunks(readFile(path), 0, flags);
}

// The pointers stay valid only while the caller's vector lives and is not reallocated, so do not
// pass a temporary.
std::vector<const Chunk*> chunksWithTag(const std::vector<Chunk>& chunks, std::uint32_t tag) {
    std::vector<const Chunk*> found;
    for (const Chunk& c : chunks)
        if (c.tag == tag) found.push_back(&c);
    return found;
}

std::int32_t i32At(const Bytes& b, std::size_t offset) {
    return valueAt<std::int32_t>(b, offset);
}
std::uint32_t u32At(const Bytes& b, std::size_t offset) {
    return valueAt<std::uint32_t>(b, offset);
}
std::int16_t i16At(const Bytes& b, std::size_t offset) {
    return valueAt<std::int16_t>(b, offset);
}
float f32At(const Bytes& b, std::size_t offset) {
    return valueAt<float>(b, offset);
}
double f64At(const Bytes& b, std::size_t offset) {
    return valueAt<double>(b, offset);
}

std::string nameAt(const Bytes& b, std::size_t offset) {
    need(b, offset, 40, "name field");
    const char* p = reinterpret_cast<const char*>(b.data() + offset);
    // Stops at 40, so a name that fills the field without any NUL is accepted and the tail loop
    // has nothing to check.
    const std::size_t n = strnlen(p, 40);
    for (std::size_t i = n; i < 40; ++i)
        if (p[i] != '\0') bad("name field at " + std::to_string(offset) + " has no NUL tail");
    return std::string(p, n);
}

std::vector<MetaEntry> parseMeta(const Chunk& chunk) {
    if (chunk.tag != 1022) bad("not a meta chunk");
    // Starts behind tag and state; a payload of just those 8 bytes yields no entries.
    Cursor c{chunk.payload, 8};
    std::vector<MetaEntry> entries;
    while (!c.done()) {
        MetaEntry e;
        e.type = c.u32();
        const std::uint32_t keyLength = c.u32();
        // Both lengths are stored ahead of both texts, so they are read before either text.
        const std::uint32_t valueLength = c.u32();
        e.key = c.text(keyLength);
        e.value = c.text(valueLength);
        entries.push_back(std::move(e));
    }
    return entries;
}

namespace {

// Peeks without throwing, unlike nameAt. The offset must not exceed the size, which the loop in
// parseRanges ensures. The 48 bytes are the name, a 4-byte category and two 2-byte codes.
bool looksLikeName(const Bytes& b, std::size_t offset) {
    if (b.size() - offset < 48) return false;
    const auto* p = b.data() + offset;
    if (p[0] < 0x20 || p[0] > 0x7e) return false;
    std::size_t i = 0;
    while (i < 40 && p[i] != 0) {
        if (p[i] < 0x20 || p[i] > 0x7e) return false;
        ++i;
    }
    for (; i < 40; ++i)
        if (p[i] != 0) return false;
    return true;
}

} // namespace

RangeSummary parseRanges(const Chunk& chunk) {
    if (chunk.tag != 1021) bad("not a range chunk");
    const Bytes& b = chunk.payload;
    RangeSummary s;
    s.entriesPerBlock = i32At(b, 8);
    std::size_t at = 12;
    RangeEntry head;
    bool haveHead = false;
    while (at < b.size()) {
        // Without this a block with no head would consume nothing and the loop would not end. A
        // count of zero passes when no bytes follow it.
        if (s.entriesPerBlock <= 0) bad("range entries without blocks");
        const bool opens = looksLikeName(b, at);
        if (!opens && !haveHead) bad("first range block without a group head");
        if (opens) {
            head.name = nameAt(b, at);
            head.category = i32At(b, at + 40);
            head.attribute = i16At(b, at + 44);
            head.quantity = i16At(b, at + 46);
            at += 48;
            haveHead = true;
        }
        for (std::int32_t i = 0; i < s.entriesPerBlock; ++i) {
            // Copies the last head read, so a block without its own head inherits name and codes
            // from the block before.
            RangeEntry e = head;
            e.opensGroup = opens && i == 0;
            e.location = i32At(b, at);
            e.owner = i32At(b, at + 4);
            e.layer = i32At(b, at + 8);
            e.minimum = f32At(b, at + 12);
            e.maximum = f32At(b, at + 16);
            at += 20;
            s.entries.push_back(std::move(e));
        }
    }
    if (at != b.size()) bad("range chunk does not end after its last entry");
    return s;
}

BoutFile readBout(const std::string& path) {
    const Bytes bytes = readFile(path);
    Cursor c{bytes, 0};
    BoutFile f;
    if (c.lengthText() != "BOUT") bad("no BOUT signature");
    f.version = c.u32();
    f.unitSystem = c.lengthText();
    const std::uint32_t attributeCount = c.u32();
    std::uint32_t idCount = 0;
    // Only version 2 stores an id name and ids; otherwise idCount stays 0 and the id loop is
    // skipped.
    if (f.version == 2) {
        f.idName = c.lengthText();
        idCount = c.u32();
    }
    for (std::uint32_t i = 0; i < attributeCount; ++i) {
        BoutAttribute a;
        a.type = c.u32();
        a.name = c.lengthText();
        a.quantity = c.lengthText();
        a.unit = c.lengthText();
        f.attributes.push_back(std::move(a));
    }
    for (std::uint32_t i = 0; i < idCount; ++i) {
        f.ids.push_back(c.i32());
        f.titles.push_back(c.lengthText());
    }
    f.headerSize = c.at;
    // A file without ids still has one slot of rows in each time block.
    const std::size_t slots = std::max<std::size_t>(idCount, 1);
    while (!c.done()) {
        BoutBlock block;
        block.offset = c.at;
        if (c.lengthText() != "TIME") bad("time block without its TIME tag");
        block.time = c.f64();
        block.slots.resize(slots);
        for (auto& slot : block.slots) {
            const std::uint32_t rows = c.u32();
            for (std::uint32_t r = 0; r < rows; ++r) {
                std::vector<double> row;
                for (std::uint32_t k = 0; k < attributeCount; ++k)
                    row.push_back(c.f64());
                slot.push_back(std::move(row));
            }
        }
        // Includes the tag with its length: one slot of 3 rows and 2 attributes takes 8 + 8 + 4 +
        // 48 = 68 bytes.
        block.size = c.at - block.offset;
        f.blocks.push_back(std::move(block));
    }
    return f;
}

} // namespace trv_reader
