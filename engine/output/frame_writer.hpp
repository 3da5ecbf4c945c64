#pragma once
// The database file's index of the states: after every state file, chunk 1000 (state number
// and time) and chunk 1021 (the value range of every quantity per owner slot and layer) are
// appended to the database file, so a reader learns the states and their ranges without
// opening the state files.

#include "output/output_writer.hpp"

namespace trv_output {

class FrameWriter : public OutputWriter {
  public:
    using OutputWriter::OutputWriter;

    // Chunk 1000: tag, state number, f32 time (12 bytes, never compressed).
    void writeStateHeader(std::ostream& os, std::int32_t state, float time);

    // Chunk 1021 from the state's range table with S slots and layerCount layers; the table is
    // only read.
    void writeRangeTable(std::ostream& os, std::int32_t state, const RangeTable& table,
                         std::int32_t slots, std::int32_t layerCount);
};

// Layers of the summary: layerCount when it is at least 2, else 1.
std::int32_t summaryLayers(std::int32_t layerCount);

// One block of S x L entries per distinct quantity (name, category, attribute, quantity,
// location) in the order of first appearance slot by slot; entry s L + (l - 1) holds the record
// of slot s and layer l, or zeros (location and owner 0) where there is none.
std::vector<MinMax> buildRangeSummary(const RangeTable& table, std::int32_t slots,
                                      std::int32_t layerCount);

// Chunk 1021: tag, state, S x L, then per entry (location, owner, layer, minimum, maximum),
// a group head (name field, category, i16 attribute, i16 quantity) before each entry whose
// name, category or attribute differs from the entry before it. The layer is written in
// format version 5 only.
void writeRangeSummary(FrameWriter& writer, std::ostream& os, std::int32_t state,
                       const std::vector<MinMax>& summary, std::int32_t slots,
                       std::int32_t layerCount);

} // namespace trv_output
