/*
 * Reads a binary mesh file block by block and gathers its nodes and elements in flat arrays for
 * callers that copy them out. BinaryMeshReader checks each block header against the file size,
 * skips blocks nobody asked for, unpacks LZ4 data where needed and hands the records to callbacks.
 * The bin_mesh_ functions register callbacks that append to arrays shared by the whole process. A
 * caller reads, sizes its own arrays from the returned counts, fetches nodes and elements, and
 * then clears; without the clear, the next file is added to the previous one.
 */
#include "input_parser/binary_mesh.hpp"

#include <lz4.h>

#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace tervane::TBM {

namespace {

// LZ4_decompress_safe takes its sizes as int, so sizes below this limit survive the casts in
// loadData.
constexpr std::uint64_t kLz4Limit = std::uint64_t{1} << 31;

// Uninitialised 8-byte aligned room, kept across blocks and files (fresh pages for every block
// would cost more than the read itself) until releaseBuffers: every byte handed on is read
// first.
struct Buffer {
    std::unique_ptr<std::uint64_t[]> words;
    std::uint64_t capacity = 0;
    // Growing discards the old contents, and a pointer from an earlier call is then no longer
    // valid. Sizes are rounded up to whole words: 20 bytes take 3 words, a capacity of 24.
    void* reserve(std::uint64_t bytes) {
        if (bytes > capacity) {
            words.reset();
            const std::uint64_t n = (bytes + 7) / 8;
            words.reset(new std::uint64_t[n]);
            capacity = n * 8;
        }
        return words.get();
    }
    void release() {
        words.reset();
        capacity = 0;
    }
};

// Each thread has its own pair, so readers on different threads do not overwrite each other's
// block. Two readers on one thread share them.
thread_local Buffer stored;
thread_local Buffer unpacked;

std::string at_offset(std::uint64_t at) {
    return " (block at byte " + std::to_string(at) + ")";
}

} // namespace

BinaryMeshReader::~BinaryMeshReader() {
    if (file_ != nullptr) std::fclose(file_);
}

// May be called again on the same reader: the earlier file is closed first. After a failure file_
// is null, which read() reports. The size found here is the bound for the block checks in read(),
// and the position is put back to the start, where read() expects the header.
bool BinaryMeshReader::open(const std::string& path) {
    if (file_ != nullptr) std::fclose(file_);
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr) return false;
    if (fseeko(file_, 0, SEEK_END) != 0) {
        std::fclose(file_);
        file_ = nullptr;
        return false;
    }
    const off_t end = ftello(file_);
    // A folder opens on Linux but has no readable end.
    if (end < 0 || fseeko(file_, 0, SEEK_SET) != 0) {
        std::fclose(file_);
        file_ = nullptr;
        return false;
    }
    fileSize_ = static_cast<std::uint64_t>(end);
    return true;
}

// A seek past the end of the file also succeeds, so read() compares the size with the rest of the
// file before it calls this.
bool BinaryMeshReader::skip(std::uint64_t bytes) {
    return fseeko(file_, static_cast<off_t>(bytes), SEEK_CUR) == 0;
}

// Expects the file to stand at the block's data and dataSize to have been checked against the
// file. Leaves the bytes in unpacked for a compressed file and in stored otherwise, with their
// number in size; read() picks the buffer by the same test.
bool BinaryMeshReader::loadData(const BlockHeader& block, std::uint64_t at, std::uint64_t& size,
                                std::string& why) {
    const bool compressed = header_.compression == 1;
    if (compressed && (block.dataSize >= kLz4Limit || block.rawSize >= kLz4Limit)) {
        why = "Compressed block sizes must be below 2^31 bytes" + at_offset(at);
        return false;
    }
    // An LZ4 block gives at most 255 bytes per byte of data (and a few more at its end): a raw
    // size beyond that cannot be true, and would size the output buffer from a header alone.
    if (compressed && block.rawSize > 255 * block.dataSize + 64) {
        // For example, 10 bytes of data admit at most 255 * 10 + 64 = 2614 raw bytes. The product
        // cannot wrap, as dataSize is below 2^31 here.
        why = "Compressed block raw size of " + std::to_string(block.rawSize) +
              " bytes exceeds what its " + std::to_string(block.dataSize) +
              " bytes of data can hold" + at_offset(at);
        return false;
    }
    void* data = stored.reserve(block.dataSize);
    if (block.dataSize > 0 && std::fread(data, 1, block.dataSize, file_) != block.dataSize) {
        why = "File ends inside a block" + at_offset(at);
        return false;
    }
    // Without compression the stored size counts and rawSize is not looked at.
    if (!compressed) {
        size = block.dataSize;
        return true;
    }
    void* out = unpacked.reserve(block.rawSize);
    const int n =
        LZ4_decompress_safe(static_cast<const char*>(data), static_cast<char*>(out),
                            static_cast<int>(block.dataSize), static_cast<int>(block.rawSize));
    // A negative result means malformed data. A short result is refused too, because the rest of
    // the reused buffer would hold bytes of an earlier block.
    if (n < 0 || static_cast<std::uint64_t>(n) != block.rawSize) {
        why = "Compressed block data do not decompress to its raw size" + at_offset(at);
        return false;
    }
    size = block.rawSize;
    return true;
}

// Blocks are delivered as they are met, so callbacks may already have run when a later block makes
// this return false. The caller then holds part of the mesh.
std::pair<bool, std::string> BinaryMeshReader::read() {
    if (file_ == nullptr) return {false, "Could not open file"};
    header_ = FileHeader{};
    if (std::fread(&header_, 1, sizeof header_, file_) != sizeof header_ ||
        std::memcmp(header_.magic, "TBM#", 4) != 0)
        return {false, "File is not Tervane Binary Mesh format."};
    if (header_.version != 1) return {false, "Unexpected file version."};
    const bool compressed = header_.compression == 1;
    for (;;) {
        const off_t pos = ftello(file_);
        if (pos < 0) return {false, "Could not read file"};
        const auto at = static_cast<std::uint64_t>(pos);
        // The file may end only between blocks; a header with no block after it is a valid, empty
        // mesh.
        if (at >= fileSize_) return {true, std::string()};
        BlockHeader block;
        // at is below fileSize_ here, so the subtraction cannot wrap. Once a whole header is known
        // to fit, the subtraction in the data size check below cannot wrap either.
        if (fileSize_ - at < sizeof block ||
            std::fread(&block, 1, sizeof block, file_) != sizeof block)
            return {false, "File ends inside a block header" + at_offset(at)};
        // Sizes are checked against the file before anything is allocated for them.
        if (block.dataSize > fileSize_ - at - sizeof block)
            return {false, "Block data of " + std::to_string(block.dataSize) +
                               " bytes run past the end of the file" + at_offset(at)};
        // Stays null for node blocks, for kinds not known here and for element types without a
        // callback.
        const Handler* handler = nullptr;
        if (block.kind == kElementBlock) {
            const auto it = elementHandlers_.find(block.elementType);
            if (it != elementHandlers_.end()) handler = &it->second;
        }
        const bool wanted =
            handler != nullptr || (block.kind == kNodeBlock && static_cast<bool>(nodeCallback_));
        // Unwanted blocks are passed over without being read or unpacked, so unknown kinds do not
        // make the file fail.
        if (!wanted) {
            if (!skip(block.dataSize)) return {false, "Could not read file" + at_offset(at)};
            continue;
        }
        std::uint64_t size = 0;
        std::string why;
        if (!loadData(block, at, size, why)) return {false, why};
        // Points into this thread's buffer, which the next block overwrites: a callback must copy
        // what it wants to keep.
        const void* data = compressed ? static_cast<const void*>(unpacked.words.get())
                                      : static_cast<const void*>(stored.words.get());
        if (handler != nullptr) {
            // The count comes from the file, so it is checked against the bytes present before the
            // handler walks the records. It is widened to 64 bits before the multiplication; bytes
            // beyond the last record are ignored.
            if (std::uint64_t{block.count} * handler->recordSize > size)
                return {false, "Element block of " + std::to_string(block.count) +
                                   " records holds only " + std::to_string(size) + " bytes" +
                                   at_offset(at)};
            handler->call(data, block.count);
        } else {
            // The number of nodes follows from the data size, not from the header's count; a
            // remainder smaller than one record is dropped.
            nodeCallback_(static_cast<const Node*>(data), size / sizeof(Node));
        }
    }
}

// Frees the buffers of the calling thread only. Nodes and elements already collected are not
// affected.
void releaseBuffers() {
    stored.release();
    unpacked.release();
}

bool isBinaryMeshFile(const std::string& path, bool checkVersion) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    FileHeader header;
    const std::size_t n = std::fread(&header, 1, sizeof header, f);
    std::fclose(f);
    // A folder opens but reads nothing; the preset magic must not make it a mesh.
    if (n < 4) return false;
    return std::memcmp(header.magic, "TBM#", 4) == 0 && (!checkVersion || header.version == 1);
}

// Looks at the last dot only and minds the case: "part.tbm" matches, "part.TBM" and "part.tbm.bak"
// do not.
bool hasBinaryMeshExtension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot != std::string::npos && name.compare(dot, std::string::npos, ".tbm") == 0;
}

} // namespace tervane::TBM

namespace tervane {

namespace {

// Entry k belongs to the five values from 5 * k in meshNodeData, so the two must grow together.
std::vector<std::int32_t> meshNodeIds;
std::vector<double> meshNodeData;
// One flat array per slot, slot s at index s - 1, with kSlotWidth[s - 1] integers per element.
std::array<std::vector<std::int32_t>, kBinMeshSlots> meshElements;
std::string lastError;

// Integers per element: id, part and node numbers. Slot 10 has 2 + 4 = 6 because a triangle is
// stored with four nodes, slot 7 has 2 + 8 = 10 because a six-node LPen is stored with eight.
constexpr std::array<std::int32_t, kBinMeshSlots> kSlotWidth{6,  10, 12, 29, 22, 66,
                                                             10, 20, 42, 6,  6};

// Strips spaces at both ends, so blank-padded names work; a null or all-blank name becomes empty.
std::string name_of(const char* name) {
    std::string s = name != nullptr ? std::string(name) : std::string();
    const std::size_t first = s.find_first_not_of(' ');
    const std::size_t last = s.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
}

// Registers a callback that appends records of this type to the given slot, counted from 1. What
// it appends per element must match kSlotWidth, by which callers split the array.
template <class Record> void register_slot(TBM::BinaryMeshReader& reader, std::size_t slot) {
    reader.setElementCallback<Record>([slot](const Record* r, std::uint64_t n) {
        std::vector<std::int32_t>& out = meshElements[slot - 1];
        out.reserve(out.size() + n * static_cast<std::size_t>(kSlotWidth[slot - 1]));
        for (std::uint64_t e = 0; e < n; ++e) {
            out.push_back(r[e].id);
            out.push_back(r[e].partId);
            // The last two nodes are doubled to fill eight places: 1 2 3 4 5 6 becomes 1 2 3 4 5 5
            // 6 6. A triangle 1 2 3 likewise becomes 1 2 3 3.
            if constexpr (Record::kType == TBM::LPen::kType) {
                const std::int32_t* k = r[e].nodes;
                out.insert(out.end(), {k[0], k[1], k[2], k[3], k[4], k[4], k[5], k[5]});
            } else if constexpr (Record::kType == TBM::Tria::kType) {
                const std::int32_t* k = r[e].nodes;
                out.insert(out.end(), {k[0], k[1], k[2], k[2]});
            } else {
                out.insert(out.end(), r[e].nodes, r[e].nodes + Record::kNodes);
            }
        }
    });
}

} // namespace

// Gives 0 for a slot out of range. Dividing a slot's count from bin_mesh_read_ by its width gives
// the number of elements: 20 integers in slot 2 are 2 elements.
std::int32_t bin_mesh_slot_width(std::int32_t slot) {
    return slot >= 1 && slot <= kBinMeshSlots ? kSlotWidth[static_cast<std::size_t>(slot - 1)] : 0;
}

const std::string& bin_mesh_last_error() {
    return lastError;
}

// Judges by the name alone, without opening the file; status 0 means that the extension matches.
void bin_mesh_check_ext_(const char* name, std::int32_t& status) {
    status = TBM::hasBinaryMeshExtension(name_of(name)) ? 0 : 1;
}

// status is 0 on success and 1 on failure, with the reason in bin_mesh_last_error. elementCounts
// needs kBinMeshSlots places. The counts are left unset when the file does not open or the totals
// are too large, but are set when reading fails midway, covering what arrived until then.
void bin_mesh_read_(const char* name, std::int32_t& nodeCount, std::int32_t* elementCounts,
                    std::int32_t& status) {
    lastError.clear();
    TBM::BinaryMeshReader reader;
    if (!reader.open(name_of(name))) {
        lastError = "Could not open file";
        status = 1;
        return;
    }
    reader.setNodeCallback([](const TBM::Node* r, std::uint64_t n) {
        meshNodeIds.reserve(meshNodeIds.size() + n);
        meshNodeData.reserve(meshNodeData.size() + 5 * n);
        for (std::uint64_t k = 0; k < n; ++k) {
            meshNodeIds.push_back(r[k].id);
            // Each node takes five values: the coordinates widened to double, then two zeros.
            meshNodeData.insert(meshNodeData.end(),
                                {double(r[k].x), double(r[k].y), double(r[k].z), 0.0, 0.0});
        }
    });
    // These numbers tie each record type to its place in kSlotWidth and meshElements; changing one
    // means changing all.
    register_slot<TBM::LTet>(reader, 1);
    register_slot<TBM::LHex>(reader, 2);
    register_slot<TBM::QTet>(reader, 3);
    register_slot<TBM::QHex>(reader, 4);
    register_slot<TBM::CTet>(reader, 5);
    register_slot<TBM::CHex>(reader, 6);
    register_slot<TBM::LPen>(reader, 7);
    register_slot<TBM::QPen>(reader, 8);
    register_slot<TBM::CPen>(reader, 9);
    register_slot<TBM::Tria>(reader, 10);
    register_slot<TBM::Quad>(reader, 11);
    const auto [ok, why] = reader.read();
    // Counts must fit the 4-byte integers of the callers' records.
    constexpr std::size_t kLimit = std::numeric_limits<std::int32_t>::max();
    bool fits = meshNodeIds.size() <= kLimit;
    for (const auto& slot : meshElements)
        fits = fits && slot.size() <= kLimit;
    if (!fits) {
        lastError = "Binary mesh holds more than 2147483647 values of one kind";
        status = 1;
        return;
    }
    // Totals over all files read since the last clear. nodeCount counts nodes, but elementCounts
    // counts integers, not elements.
    nodeCount = static_cast<std::int32_t>(meshNodeIds.size());
    for (std::size_t k = 0; k < meshElements.size(); ++k)
        elementCounts[k] = static_cast<std::int32_t>(meshElements[k].size());
    if (!ok) lastError = why;
    status = ok ? 0 : 1;
}

// ids needs room for nodeCount integers and data for 5 * nodeCount doubles. The arrays are kept,
// so the call can be repeated until bin_mesh_clear_.
void bin_mesh_get_nodes_(std::int32_t* ids, double* data) {
    if (meshNodeIds.empty()) return;
    std::memcpy(ids, meshNodeIds.data(), meshNodeIds.size() * sizeof(std::int32_t));
    std::memcpy(data, meshNodeData.data(), meshNodeData.size() * sizeof(double));
}

// integers needs room for the slot's elementCounts value. For an empty slot or one out of range
// nothing is written.
void bin_mesh_get_elements_(const std::int32_t& slot, std::int32_t* integers) {
    if (slot < 1 || slot > kBinMeshSlots) return;
    const auto& v = meshElements[static_cast<std::size_t>(slot - 1)];
    if (!v.empty()) std::memcpy(integers, v.data(), v.size() * sizeof(std::int32_t));
}

// Empties the arrays but leaves the last error text, which the next bin_mesh_read_ clears.
void bin_mesh_clear_() {
    meshNodeIds.clear();
    meshNodeData.clear();
    for (auto& slot : meshElements)
        slot.clear();
}

} // namespace tervane
