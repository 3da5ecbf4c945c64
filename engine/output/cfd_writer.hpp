#pragma once
// The cell fields of the CFD grid in every state of the result database: the gas velocity
// (1068 as a vector, or 1062 as its magnitude), pressure, explosive, density and temperature
// (1062 each), every field with its value range. The view carries one grid, that of the first
// domain, so the fields are written once, with their ranges in the first slot.

#include "output/output_writer.hpp"

namespace trv_output {

class CfdWriter : public OutputWriter {
  public:
    using OutputWriter::OutputWriter;
    void writeData(std::ostream& os, std::int32_t state, RangeTable& ranges, const CfdView& cfd);
};

} // namespace trv_output
