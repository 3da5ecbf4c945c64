#pragma once
// Element geometry of one family in the result database: user element ids (1005), user part
// ids (1006), masses (1064) and the connectivity in user node ids (1009 "Structure").

#include "output/output_writer.hpp"

namespace trv_output {

class ElementWriter : public OutputWriter {
  public:
    using OutputWriter::OutputWriter;

    // Chunks 1005, 1006 and 1064 with state 0; then 1009 unless nodes can be split (the
    // states carry the connectivity then). k is the family's nodes per element.
    void writeGeometry(std::ostream& os, const ElementView& elements, const NodeView& nodes,
                       std::int32_t k, ElementType code);

    // Chunk 1009: code, name field "Structure", n x k user node ids; with node splitting on,
    // a node with a split-map entry is written as the node it was split from.
    void writeConnectivity(std::ostream& os, std::int32_t state, const std::int32_t* connectivity,
                           const std::int32_t* splitMap, std::int32_t k, std::int32_t n,
                           std::int32_t nodeSplit, ElementType code);
};

} // namespace trv_output
