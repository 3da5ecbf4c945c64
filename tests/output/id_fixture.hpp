#pragma once
// Pools with node and part id maps for the writer tests: node i has user id 100 + i, part p
// user id 10 p.

#include "core/named_arrays.hpp"
#include "core/pool_fixture.hpp"
#include "model/model_counts.hpp"
#include "output/output_writer.hpp"
#include "output/trv_reader.hpp"

#include <sstream>

namespace outtest {

class IdFixture : public pooltest::PoolFixture {
  protected:
    void ids(std::int32_t nodes, std::int32_t parts) {
        tervane::db_resize(tervane::ip_node_i2u, 0, nodes);
        for (std::int32_t i = 1; i <= nodes; ++i)
            tervane::at(tervane::ip_node_i2u, i) = 100 + i;
        tervane::db_resize(tervane::ip_part_i2u, 0, parts);
        for (std::int32_t p = 1; p <= parts; ++p)
            tervane::at(tervane::ip_part_i2u, p) = 10 * p;
        tervane::part_total = parts;
    }

    // Chunks a writer call leaves in a stream.
    template <class Call> std::vector<trv_reader::Chunk> chunks(Call call, std::int32_t flags = 0) {
        std::ostringstream os;
        call(os);
        const std::string s = os.str();
        return trv_reader::walkChunks(trv_reader::Bytes(s.begin(), s.end()), 0, flags);
    }

    trv_output::OutputAttributeSettings settings;
    trv_output::OutputAttributeTable table;
};

// The i32 words of a payload from an offset on.
inline std::vector<std::int32_t> words(const trv_reader::Chunk& c, std::size_t from = 8) {
    std::vector<std::int32_t> w;
    for (std::size_t at = from; at + 4 <= c.payload.size(); at += 4)
        w.push_back(trv_reader::i32At(c.payload, at));
    return w;
}
inline std::vector<float> reals(const trv_reader::Chunk& c, std::size_t from) {
    std::vector<float> r;
    for (std::size_t at = from; at + 4 <= c.payload.size(); at += 4)
        r.push_back(trv_reader::f32At(c.payload, at));
    return r;
}
inline std::vector<std::uint32_t> tags(const std::vector<trv_reader::Chunk>& chunks) {
    std::vector<std::uint32_t> t;
    for (const auto& c : chunks)
        t.push_back(c.tag);
    return t;
}

} // namespace outtest
