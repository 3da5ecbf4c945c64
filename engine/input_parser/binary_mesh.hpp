#pragma once
// Binary mesh files (".tbm"): a 24-byte file header, then blocks back to back, each a 24-byte
// block header and its data, optionally one LZ4 block. Node blocks hold 16-byte records
// (id, x, y, z as 4-byte floats), element blocks `count` records of (element id, part id,
// N node ids). Everything is little-endian. This is the one reader of the format: the newer
// parser's Node and Element commands and the classic reader's external mesh import all use it.
//
// The reader keeps no mesh: it hands each block's records, as one contiguous array in the
// file's own layout, to the callback registered for that kind of record. Every block is checked
// against the file size before anything is allocated, and a block whose sizes disagree ends the
// read with a message, so that no callback ever sees more records than the block holds.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>

namespace tervane::TBM {

static_assert(std::endian::native == std::endian::little,
              "binary mesh records are read in place and are little-endian");

struct FileHeader {
    char magic[4] = {'T', 'B', 'M', '#'};
    std::uint8_t version = 1;
    std::uint8_t compression = 0; // 1: every block's data is one LZ4 block
    std::uint8_t reserved[18] = {};
};
static_assert(sizeof(FileHeader) == 24);

struct BlockHeader {
    std::uint8_t kind = 0;        // 0 nodes, 1 elements, anything else skipped
    std::uint8_t elementType = 0; // record type id of an element block
    std::uint8_t reserved[2] = {};
    std::uint32_t rawSize = 0;  // compressed files: the data's size after decompression
    std::uint64_t dataSize = 0; // bytes that follow in the file
    std::uint32_t count = 0;    // element records of the block
    std::uint8_t reserved2[4] = {};
};
static_assert(sizeof(BlockHeader) == 24);
static_assert(offsetof(BlockHeader, rawSize) == 4 && offsetof(BlockHeader, dataSize) == 8 &&
              offsetof(BlockHeader, count) == 16);

inline constexpr std::uint8_t kNodeBlock = 0;
inline constexpr std::uint8_t kElementBlock = 1;

struct Node {
    std::int32_t id;
    float x;
    float y;
    float z;
};
static_assert(sizeof(Node) == 16);

// One element record of type id T with N nodes; node ids are the file's ids, not indices.
template <std::size_t N, std::uint32_t T> struct Elem {
    static constexpr std::size_t kNodes = N;
    static constexpr std::uint32_t kType = T;
    std::int32_t id;
    std::int32_t partId;
    std::int32_t nodes[N];
};

using LTet = Elem<4, 0>;
using LPen = Elem<6, 1>;
using LHex = Elem<8, 2>;
using QTet = Elem<10, 3>;
using QPen = Elem<18, 4>;
using QHex = Elem<27, 5>;
using CTet = Elem<20, 6>;
using CPen = Elem<40, 7>;
using CHex = Elem<64, 8>;
using Tria = Elem<3, 9>;
using Quad = Elem<4, 10>;
static_assert(sizeof(LTet) == 24 && sizeof(LPen) == 32 && sizeof(LHex) == 40 &&
              sizeof(QTet) == 48 && sizeof(QPen) == 80 && sizeof(QHex) == 116 &&
              sizeof(CTet) == 88 && sizeof(CPen) == 168 && sizeof(CHex) == 264 &&
              sizeof(Tria) == 20 && sizeof(Quad) == 24);

class BinaryMeshReader {
  public:
    using NodeCallback = std::function<void(const Node*, std::uint64_t)>;
    template <class Record>
    using ElementCallback = std::function<void(const Record*, std::uint64_t)>;

    BinaryMeshReader() = default;
    ~BinaryMeshReader();
    BinaryMeshReader(const BinaryMeshReader&) = delete;
    BinaryMeshReader& operator=(const BinaryMeshReader&) = delete;

    bool open(const std::string& path);
    void setNodeCallback(NodeCallback callback) { nodeCallback_ = std::move(callback); }
    template <class Record> void setElementCallback(ElementCallback<Record> callback) {
        elementHandlers_[Record::kType] = {
            sizeof(Record), [cb = std::move(callback)](const void* data, std::uint64_t count) {
                cb(static_cast<const Record*>(data), count);
            }};
    }
    // (true, "") after the whole file, else (false, why); blocks before a failure stay handed on.
    std::pair<bool, std::string> read();

    const FileHeader& header() const { return header_; }
    std::uint64_t fileSize() const { return fileSize_; }

  private:
    struct Handler {
        std::size_t recordSize = 0;
        std::function<void(const void*, std::uint64_t)> call;
    };
    // The block's data, decompressed when the file says so, into buffer_ (8-byte aligned);
    // its size in bytes into `size`. False with the reason in `why`.
    bool loadData(const BlockHeader& block, std::uint64_t at, std::uint64_t& size,
                  std::string& why);
    bool skip(std::uint64_t bytes);

    std::FILE* file_ = nullptr;
    std::uint64_t fileSize_ = 0;
    FileHeader header_{};
    NodeCallback nodeCallback_;
    std::unordered_map<std::uint32_t, Handler> elementHandlers_;
};

// The room the reads of this thread keep for the next block; released at the end of the input.
void releaseBuffers();

// True when the file opens, begins with the magic and, with the check, has version 1.
bool isBinaryMeshFile(const std::string& path, bool checkVersion);

// The name's extension, from its last '.', is exactly ".tbm".
bool hasBinaryMeshExtension(const std::string& name);

} // namespace tervane::TBM

namespace tervane {

// The classic reader's side: the mesh of the binary mesh files read so far, held until
// bin_mesh_clear_. Names are trimmed and end at their first NUL. Eleven element slots: the
// solid type codes 1-9, then triangular shells (10) and quadrilateral shells (11), each element
// stored as element id, part id and its nodes (a linear pentahedron as 1, 2, 3, 4, 5, 5, 6, 6,
// a triangle as 1, 2, 3, 3).
inline constexpr std::int32_t kBinMeshSlots = 11;
void bin_mesh_check_ext_(const char* name, std::int32_t& status);
// status 0 with the counts (nodes held; integers held per slot), 1 when the file cannot be
// opened or is refused; in the second case what was read before the fault stays held.
void bin_mesh_read_(const char* name, std::int32_t& nodeCount, std::int32_t* elementCounts,
                    std::int32_t& status);
// One id per node into ids, x, y, z, 0, 0 per node into data.
void bin_mesh_get_nodes_(std::int32_t* ids, double* data);
void bin_mesh_get_elements_(const std::int32_t& slot, std::int32_t* integers);
void bin_mesh_clear_();
// Integers per element of slot 1-11.
std::int32_t bin_mesh_slot_width(std::int32_t slot);
// The message of the last failed bin_mesh_read_ (empty after a success).
const std::string& bin_mesh_last_error();

} // namespace tervane
