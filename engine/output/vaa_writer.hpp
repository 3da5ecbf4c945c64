#pragma once
// The results of a vulnerable-area assessment in the geometry file of the result database:
// per vital volume and frame ("window") the damage grid (1069) and fragment-damage grid (1072),
// the hit points filtered by each (1071, 1073), and the layers each shot line crossed (1070,
// one chunk per cell with layers). A view that does not hold together ends the process with
// one " Error: " line; chunks written before stay in the file.

#include "output/output_writer.hpp"

namespace trv_output {

class VaaWriter : public OutputWriter {
  public:
    using OutputWriter::OutputWriter;

    void writeData(std::ostream& os, const VaaView& view);

    void writeGrid(std::ostream& os, std::int32_t tag, std::int32_t state, std::int32_t constant,
                   std::int32_t frame, std::int32_t volume, const std::int32_t* nxy,
                   const float* angles, const float* settings, const float* origin,
                   const float* directions, const float* values);
    // filter: null copies every hit point as stored.
    void writeHitPoints(std::ostream& os, std::int32_t tag, std::int32_t state,
                        std::int32_t constant, std::int32_t frame, std::int32_t volume,
                        const std::int32_t* nxy, const float* points, const float* filter);
    void writeLayers(std::ostream& os, std::int32_t state, std::int32_t constant,
                     std::int32_t frame, std::int32_t volume, std::int32_t hitPoint,
                     std::int64_t layers, const std::int32_t* materials, const float* thicknesses,
                     const float* angles, const std::int32_t* parts, const float* lineOfFire);
};

} // namespace trv_output
