#pragma once
// Per-state records of glue lines (1054, one per line), spot-weld lists (1055, one per list)
// and material directions (1056 element ids and 1057 direction vectors, one pair per listed
// material). None of them reads the attribute settings or the range table.

#include "output/output_writer.hpp"

namespace trv_output {

class GlueWriter : public OutputWriter {
  public:
    using OutputWriter::OutputWriter;
    void writeData(std::ostream& os, std::int32_t state, const GlueView& glue);
    // One 1054 chunk: line id, point count, end flag, then per point x, y, z and damage.
    void writeLine(std::ostream& os, std::int32_t state, const double* firstPoint,
                   std::int32_t lineId, std::int32_t pointCount, std::int32_t endFlag);
};

class SpotWeldWriter : public OutputWriter {
  public:
    using OutputWriter::OutputWriter;
    void writeData(std::ostream& os, std::int32_t state, const SpotWeldView& welds);
    // One 1055 chunk: list id, weld count, radius, height, then per weld its number, position,
    // axis direction and damage.
    void writeList(std::ostream& os, std::int32_t state, const std::int32_t* firstWeld,
                   const double* firstWeldReals, std::int32_t listId, std::int32_t weldCount,
                   float radius, float height);
};

class MaterialWriter : public OutputWriter {
  public:
    using OutputWriter::OutputWriter;
    void writeData(std::ostream& os, std::int32_t state, const MaterialDirectionView& materials);
    // Chunk 1056: material id, then the element user ids.
    void writeElements(std::ostream& os, std::int32_t state, const std::int32_t* elementIds,
                       std::int32_t materialId, std::int32_t count);
    // Chunk 1057: material id, directions per element, then the vectors' reals as f32.
    void writeDirections(std::ostream& os, std::int32_t state, const double* vectors,
                         std::int32_t materialId, std::int32_t directionsPerElement,
                         std::int32_t realCount);
};

} // namespace trv_output
