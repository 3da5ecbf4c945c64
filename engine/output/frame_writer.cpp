/*
 * Condenses a state's range table into a dense summary and writes it, after a small state header,
 * as chunks of the database file. buildRangeSummary gives every distinct quantity a full block of
 * slots times layers, so that a reader can find an entry by position, and writeRangeSummary
 * streams those blocks. Both need the same slots and layerCount, which writeRangeTable passes to
 * them.
 */
#include "output/frame_writer.hpp"

namespace trv_output {

namespace {

// Owner, layer and the two limits are left out, since these vary between the entries of one
// quantity.
bool sameQuantity(const MinMax& a, const MinMax& b) {
    return a.attribute == b.attribute && a.location == b.location && a.category == b.category &&
           a.quantity == b.quantity && a.name == b.name;
}

// Points into the range table, so the table must stay unchanged while the summary is built.
struct Flat {
    const MinMax* record;
    std::size_t slot;
};

} // namespace

std::int32_t summaryLayers(std::int32_t layerCount) {
    return layerCount >= 2 ? layerCount : 1;
}

std::vector<MinMax> buildRangeSummary(const RangeTable& table, std::int32_t slots,
                                      std::int32_t layerCount) {
    const std::int32_t L = summaryLayers(layerCount);
    std::vector<MinMax> summary;
    if (table.empty() || slots <= 0) return summary;

    std::vector<Flat> flat;
    for (std::size_t s = 0; s < table.size(); ++s)
        for (const MinMax& m : table[s])
            flat.push_back({&m, s});

    std::vector<const MinMax*> quantities;
    for (const Flat& f : flat) {
        bool known = false;
        for (const MinMax* q : quantities)
            if (sameQuantity(*q, *f.record)) {
                known = true;
                break;
            }
        // Compared with the quantities found so far, which keeps the order of first appearance
        // that the file relies on.
        if (!known) quantities.push_back(f.record);
    }

    const auto S = static_cast<std::size_t>(slots);
    const auto layers = static_cast<std::size_t>(L);
    summary.reserve(quantities.size() * S * layers);
    for (const MinMax* q : quantities) {
        const std::size_t first = summary.size();
        // The whole block is laid down first with zero ranges, so slots and layers without a
        // record still take their place.
        for (std::size_t e = 0; e < S * layers; ++e) {
            MinMax m = *q;
            m.minimum = m.maximum = 0.0f;
            m.location = m.owner = 0;
            m.layer = static_cast<std::int32_t>(e % layers) + 1;
            summary.push_back(std::move(m));
        }
        for (const Flat& f : flat) {
            // Records of slots beyond S are dropped here, though their quantity still received a
            // block of zeros above.
            if (f.slot >= S || !sameQuantity(*q, *f.record)) continue;
            const std::int32_t layer = f.record->layer;
            const std::int32_t lambda = (layer >= 1 && layer <= L) ? layer - 1 : 0;
            // With L = 2, slot 1 and layer 2 land at first + 1 * 2 + 1 = first + 3. A layer
            // outside 1..L is filed under layer 1, and a later record for the same place replaces
            // the earlier one.
            MinMax& entry = summary[first + f.slot * layers + static_cast<std::size_t>(lambda)];
            entry = *f.record;
            entry.layer = lambda + 1;
            // A range that never received a value (minimum still above maximum) reads as 0..0.
            if (entry.minimum > entry.maximum) entry.minimum = entry.maximum = 0.0f;
        }
    }
    return summary;
}

void writeRangeSummary(FrameWriter& writer, std::ostream& os, std::int32_t state,
                       const std::vector<MinMax>& summary, std::int32_t slots,
                       std::int32_t layerCount) {
    const std::int32_t L = summaryLayers(layerCount);
    const bool withLayer = writer.version() == 5;
    // Upper bound: it allows a group head for every entry and 20 bytes of values, although heads
    // are mostly shared and the layer word may be absent.
    writer.prepareBuffer(12 + summary.size() * (kNameFieldLength + 8 + 20), true);
    writer.appendHead(1021, state);
    writer.appendI32(slots * L);
    const MinMax* previous = nullptr;
    for (const MinMax& m : summary) {
        if (previous == nullptr || m.name != previous->name || m.category != previous->category ||
            m.attribute != previous->attribute) {
            writer.appendName(m.name);
            writer.appendI32(m.category);
            writer.appendI16(static_cast<std::int16_t>(m.attribute));
            writer.appendI16(static_cast<std::int16_t>(m.quantity));
        }
        writer.appendI32(m.location);
        writer.appendI32(m.owner);
        if (withLayer) writer.appendI32(m.layer);
        writer.appendF32(m.minimum);
        writer.appendF32(m.maximum);
        previous = &m;
    }
    writer.writeChunk(os);
}

void FrameWriter::writeStateHeader(std::ostream& os, std::int32_t state, float time) {
    prepareBuffer(12, true);
    appendHead(1000, state);
    appendF32(time);
    writeChunk(os);
}

void FrameWriter::writeRangeTable(std::ostream& os, std::int32_t state, const RangeTable& table,
                                  std::int32_t slots, std::int32_t layerCount) {
    // An empty table still yields a chunk, holding just the 12 leading bytes.
    const std::vector<MinMax> summary = buildRangeSummary(table, slots, layerCount);
    writeRangeSummary(*this, os, state, summary, slots, layerCount);
}

} // namespace trv_output
