#pragma once
// Node part of the result database: user node ids once in the geometry file (they fix the
// order of every per-node array), then per state the nodal vector fields (1007), scalar
// fields (1020) and the node lists of failing ties (1023, 1024) and free nodes (1032).

#include "output/output_writer.hpp"

namespace trv_output {

class NodeWriter : public OutputWriter {
  public:
    using OutputWriter::OutputWriter;

    // Chunk 1004: the user id of every node, node 1 first.
    void writeGeometry(std::ostream& os, std::int32_t state, std::int32_t nodeCount);

    // Vector fields, 1023, 1024, 1032, then the scalar fields.
    void writeState(std::ostream& os, std::int32_t state, const NodeView& nodes,
                    const MergeFailureView& ties, const PdomainView& particles);

    // Chunk 1007: quantity code, name field, n x 3 f64.
    void writeVectorField(std::ostream& os, std::int32_t state, std::int32_t code,
                          std::string_view name, const double* values, std::int32_t n);
    // Chunk 1020: code 3998, name field, n f32.
    void writeScalarField(std::ostream& os, std::int32_t state, std::string_view name,
                          const float* values, std::int32_t n);

  private:
    // Appends a field's bytes, copied on the *SMP threads.
    void appendField(const void* values, std::size_t bytes);
    // Writes tag, state and the listed words when there is at least one.
    void writeList(std::ostream& os, std::int32_t tag, std::int32_t state,
                   const std::vector<std::int32_t>& words);
};

} // namespace trv_output
