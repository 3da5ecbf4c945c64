#pragma once
// Writes binary mesh files for tests and benchmarks: blocks are added one by one, optionally
// LZ4-compressed, and any header field can be set by hand to build a faulty file.

#include "input_parser/binary_mesh.hpp"

#include <lz4.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace tervane::testing {

class TbmWriter {
  public:
    explicit TbmWriter(bool compressed = false, std::uint8_t version = 1) {
        header_.version = version;
        header_.compression = compressed ? 1 : 0;
    }
    TBM::FileHeader& header() { return header_; }

    // A block of the given kind and type whose data are `bytes` (compressed when the file is);
    // the header can be edited through the returned reference before save().
    TBM::BlockHeader& block(std::uint8_t kind, std::uint8_t type, std::uint32_t count,
                            const void* bytes, std::size_t size) {
        Block b;
        b.header.kind = kind;
        b.header.elementType = type;
        b.header.count = count;
        const auto* p = static_cast<const char*>(bytes);
        if (header_.compression == 1) {
            b.data.resize(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(size))));
            const int n = LZ4_compress_default(p, b.data.data(), static_cast<int>(size),
                                               static_cast<int>(b.data.size()));
            b.data.resize(static_cast<std::size_t>(n));
            b.header.rawSize = static_cast<std::uint32_t>(size);
        } else {
            b.data.assign(p, p + size);
        }
        b.header.dataSize = b.data.size();
        blocks_.push_back(std::move(b));
        return blocks_.back().header;
    }
    TBM::BlockHeader& nodes(const std::vector<TBM::Node>& n) {
        return block(TBM::kNodeBlock, 0, 0, n.data(), n.size() * sizeof(TBM::Node));
    }
    template <class Record> TBM::BlockHeader& elements(const std::vector<Record>& e) {
        return block(TBM::kElementBlock, static_cast<std::uint8_t>(Record::kType),
                     static_cast<std::uint32_t>(e.size()), e.data(), e.size() * sizeof(Record));
    }

    std::string bytes() const {
        std::string out(reinterpret_cast<const char*>(&header_), sizeof header_);
        for (const Block& b : blocks_) {
            out.append(reinterpret_cast<const char*>(&b.header), sizeof b.header);
            out.append(b.data.data(), b.data.size());
        }
        return out;
    }
    void save(const std::string& path) const { std::ofstream(path, std::ios::binary) << bytes(); }

  private:
    struct Block {
        TBM::BlockHeader header;
        std::vector<char> data;
    };
    TBM::FileHeader header_;
    std::vector<Block> blocks_;
};

} // namespace tervane::testing
