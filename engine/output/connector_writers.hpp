#pragma once
// One-dimensional members in the result database: springs (1026 geometry, 1027 failed
// springs), self-piercing rivet connectors (1033 geometry, 1034 state values, 1035 damage with
// one range per connector) and rebar trusses (1029 geometry, 1030 failure flags, six named
// 1031 quantities, ranges per rebar group including the nodal vectors of the trusses' nodes).

#include "output/output_writer.hpp"

namespace trv_output {

class SpringWriter : public OutputWriter {
  public:
    using OutputWriter::OutputWriter;
    // Chunk 1026: per spring its user id and the user ids of its slave and master nodes.
    void writeGeometry(std::ostream& os, std::int32_t state, const SpringView& springs);
    // Chunk 1027 with the user ids of the failed springs; nothing when none failed.
    void writeState(std::ostream& os, std::int32_t state, const SpringView& springs);
};

class SprWriter : public OutputWriter {
  public:
    using OutputWriter::OutputWriter;
    // Chunk 1033: word 1 (the id) of every connector.
    void writeGeometry(std::ostream& os, std::int32_t state, const SprView& sprs);
    // Chunk 1034 (reals 30..43 of each connector), then 1035 "Damage" (real 44) with one
    // range record per connector in the slot of its index.
    void writeState(std::ostream& os, std::int32_t state, RangeTable& ranges, const SprView& sprs);
};

class RebarWriter : public OutputWriter {
  public:
    using OutputWriter::OutputWriter;
    // Chunk 1029: per truss its part word and the user ids of its two nodes.
    void writeGeometry(std::ostream& os, std::int32_t state, const RebarView& rebars);
    // Chunk 1030, the six 1031 chunks with their group ranges, then the nodal ranges.
    void writeState(std::ostream& os, std::int32_t state, RangeTable& ranges,
                    const RebarView& rebars, const NodeView& nodes);
};

// Rebar groups in order of first appearance among the trusses: the part word of each group's
// first truss. Position g stands for group g + 1.
std::vector<std::int32_t> rebarGroups(const RebarView& rebars);

} // namespace trv_output
