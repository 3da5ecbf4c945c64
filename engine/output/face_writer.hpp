#pragma once
// Exterior faces of the model: the face list (1066) in the geometry file and again in every
// state, one value chunk (1067) per switched-on face quantity with per-part ranges, and the
// refinement interfaces (1059) in the geometry file.

#include "output/output_writer.hpp"

namespace trv_output {

class FaceWriter : public OutputWriter {
  public:
    using OutputWriter::OutputWriter;

    // Chunk 1066: per exterior face element id, part user id and four node user ids.
    void writeGeometry(std::ostream& os, std::int32_t state, const FaceView& faces);

    // Chunk 1066, then one 1067 per non-zero switch; ranges of slot p from part p + 1.
    void writeState(std::ostream& os, std::int32_t state, RangeTable& ranges, std::int32_t slots,
                    const FaceView& faces);

    // Chunk 1059: interface count, then the records (c, 4(c+1) node ids, c+1 element ids)
    // as stored.
    void writeRefinementInterfaces(std::ostream& os, std::int32_t state,
                                   const RefinementView& interfaces);

  private:
    void writeFaceValues(std::ostream& os, std::int32_t state, RangeTable& ranges,
                         std::int32_t slots, const FaceView& faces, int quantity);
};

} // namespace trv_output
