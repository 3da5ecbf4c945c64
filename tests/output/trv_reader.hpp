#pragma once
// Test reader of the result database and curve files: walks the bytes the way a
// post-processor would and reports every framing error, so tests can check fields one by one
// instead of comparing whole files. Every reading function throws std::runtime_error with a
// description when the bytes do not follow the format.

#include <cstdint>
#include <string>
#include <vector>

namespace trv_reader {

using Bytes = std::vector<std::uint8_t>;

Bytes readFile(const std::string& path);

struct Chunk {
    std::uint64_t offset = 0; // of the length field
    std::uint32_t length = 0; // the length field: the chunk's size on disk
    std::uint32_t tag = 0;
    std::uint32_t state = 0;
    bool compressed = false;
    Bytes payload; // the whole payload, head included, decompressed
};

struct Database {
    std::int32_t version = 0;
    std::int32_t headerLength = 0;
    std::int32_t flags = 0;
    std::int32_t created = 0;
    std::vector<Chunk> chunks;
};

// Walks chunks from offset to the end of the bytes, which the last chunk must meet exactly.
std::vector<Chunk> walkChunks(const Bytes& bytes, std::size_t offset, std::int32_t flags);
// The database file: header "TRDB" with header length 20, then chunks.
Database readDatabase(const std::string& path);
// A state file: chunks only, framed by the database's flags.
std::vector<Chunk> readStateFile(const std::string& path, std::int32_t flags);

// Chunks of a tag, in file order.
std::vector<const Chunk*> chunksWithTag(const std::vector<Chunk>& chunks, std::uint32_t tag);

std::int32_t i32At(const Bytes& b, std::size_t offset);
std::uint32_t u32At(const Bytes& b, std::size_t offset);
std::int16_t i16At(const Bytes& b, std::size_t offset);
float f32At(const Bytes& b, std::size_t offset);
double f64At(const Bytes& b, std::size_t offset);
// A 40-byte name field: the text before its first NUL; everything after it must be NUL.
std::string nameAt(const Bytes& b, std::size_t offset);

struct MetaEntry {
    std::uint32_t type = 0;
    std::string key;
    std::string value;
};
// Chunk 1022: entries until the chunk ends.
std::vector<MetaEntry> parseMeta(const Chunk& chunk);

struct RangeEntry {
    std::string name;
    std::int32_t category = 0;
    std::int16_t attribute = 0;
    std::int16_t quantity = 0;
    bool opensGroup = false;
    std::int32_t location = 0;
    std::int32_t owner = 0;
    std::int32_t layer = 0;
    float minimum = 0.0f;
    float maximum = 0.0f;
};
struct RangeSummary {
    std::int32_t entriesPerBlock = 0;
    std::vector<RangeEntry> entries; // group head fields carried into every entry of a group
};
// Chunk 1021 of format version 5. The chunk has no marker of a group head; a block of
// entries starts with a head when its first 40 bytes read as a name field (a printable first
// byte, text, NUL tail), which an entry (location, owner, layer, ...) never does.
RangeSummary parseRanges(const Chunk& chunk);

// Curve files.
struct BoutAttribute {
    std::uint32_t type = 0;
    std::string name, quantity, unit;
};
struct BoutBlock {
    double time = 0.0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;                              // bytes on disk
    std::vector<std::vector<std::vector<double>>> slots; // slot, row, value
};
struct BoutFile {
    std::uint32_t version = 0;
    std::string unitSystem, idName;
    std::vector<BoutAttribute> attributes;
    std::vector<std::int32_t> ids;
    std::vector<std::string> titles;
    std::uint64_t headerSize = 0;
    std::vector<BoutBlock> blocks;
};
// Header and every time block; the last block must end exactly at the end of the file.
BoutFile readBout(const std::string& path);

} // namespace trv_reader
