#pragma once
// The particles of the particle domains in every state of the result database, sub-domain by
// sub-domain: activity (1050), coordinates and output velocities (1052), the scalar quantities
// (1051; for SPH sub-domains the history quantities, Lode angle and triaxiality) and the list
// of free-surface SPH particles (1063), each quantity with its value range over the active
// particles in the sub-domain's range slot.
//
// The per-particle loops run on the *SMP threads in fixed slices; ranges are combined slice by
// slice in slice order, so the bytes do not depend on the thread count.

#include "output/output_writer.hpp"

#include <functional>

namespace trv_output {

class ParticleDomainWriter : public OutputWriter {
  public:
    using OutputWriter::OutputWriter;
    using ValueTransform = std::function<float(const float*, std::size_t)>;

    void writeData(std::ostream& os, std::int32_t state, RangeTable& ranges,
                   const PdomainView& view);

    void writeActivity(std::ostream& os, std::int32_t state, const std::int32_t* removed,
                       std::int32_t id, std::int32_t type, std::int32_t n);
    // vectors: stride values per particle, the first three written.
    void writeVector(std::ostream& os, std::int32_t state, std::vector<MinMax>& slot,
                     const std::int32_t* removed, const float* vectors, std::int32_t id,
                     std::int32_t type, std::int32_t stride, std::int32_t kind, std::int32_t n,
                     std::int32_t quantity);
    void displacementRanges(std::vector<MinMax>& slot, const std::int32_t* removed,
                            const float* coordinates, std::int32_t coordinateStride,
                            const float* initial, std::int32_t initialStride, std::int32_t id,
                            std::int32_t n);
    void writeScalar(std::ostream& os, std::int32_t state, std::vector<MinMax>& slot,
                     const std::int32_t* removed, std::int32_t id, std::int32_t type,
                     const float* values, const ValueTransform& transform, const std::string& name,
                     std::int32_t m, std::int32_t quantity);
    // surface: 4 per particle, or null (no particle listed).
    void writeSurface(std::ostream& os, std::int32_t state, const float* surface, std::int32_t id,
                      std::int32_t type, std::int32_t n);

  private:
    std::vector<float> scratch_; // computed quantities of one sub-domain, kept between states
};

// Lode angle (degrees) and triaxiality of one SPH particle from its six stress components
// (xx, yy, zz, xy, yz, zx) and pressure, in four-byte arithmetic.
float sphLodeAngle(const float* s, float p);
float sphTriaxiality(const float* s, float p);

} // namespace trv_output
