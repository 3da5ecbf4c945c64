#pragma once
// The fragments of a state in the result database: the live solid elements and SPH particles
// grouped by the fragment finder, one chunk 1053 per fragment and list (elements, SPH
// particles, or both in the mixed form of mode 3) with mass, centre of gravity, velocity, spin
// and box shape.

#include "fracture/fragment_finder.hpp"
#include "output/output_writer.hpp"

#include <array>

namespace trv_output {

class FragmentWriter : public OutputWriter {
  public:
    using OutputWriter::OutputWriter;

    // elements: the nine solid families in solver order 1 to 9.
    void writeData(std::ostream& os, std::int32_t state, std::int32_t mode, const NodeView& nodes,
                   const ElementView* elements, const PdomainView& particles,
                   const MaterialView& materials);

    void writeFragment(std::ostream& os, std::int32_t state, std::int32_t kind,
                       const tervane::FragmentRecord& f, const std::int32_t* members,
                       std::int32_t number, std::int64_t count);
    void writeMixedFragment(std::ostream& os, std::int32_t state, std::int32_t kind,
                            const tervane::FragmentRecord& f, const std::int32_t* elements,
                            const std::int32_t* particles, std::int32_t number, std::int64_t b,
                            std::int64_t c);
};

} // namespace trv_output
