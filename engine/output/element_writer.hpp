#pragma once
// Element results of one family in the result database. Geometry: user element ids (1005),
// user part ids (1006), masses (1064) and the connectivity in user node ids (1009
// "Structure"). Per state: volumes (1065), one chunk per result quantity (1010 tensors, 1008
// scalars), eroded elements (1016), and the per-part value ranges merged into the range table.

#include "output/contour_history.hpp"
#include "output/output_writer.hpp"
#include "output/tensor_measures.hpp"

#include <array>
#include <memory>
#include <vector>

namespace trv_output {

// Head of a 1008 or 1010 chunk: tag, state, family, kind, layer count, 40-byte name.
inline constexpr std::size_t kResultChunkHead = 20 + kNameFieldLength;
inline constexpr std::int32_t kScalarPerPoint = 3999;

// Six components xx, yy, zz, xy, yz, zx of a tensor in the local axes of a rotation matrix
// stored column by column (row i of Q is local axis i). Strain (4000) shear is halved first;
// the trace is kept. Any component or matrix entry not a number gives six zeros.
Tensor6 tensorToLocal(const double* tensor, const double* matrix, std::int32_t kind);
// The same for four points at once (out[k] from tensors[k] and matrices[k]), to the bit.
void tensorsToLocal4(const double* const (&tensors)[4], const double* const (&matrices)[4],
                     std::int32_t kind, Tensor6 (&out)[4]);

// Per range slot and layer (row (p - 1) L + l) the component ranges of a tensor chunk and,
// for stress and strain, the ranges of their derived measures.
struct LodeWindow;

class TensorRanges {
  public:
    TensorRanges(std::size_t rows, std::int32_t kind);
    ~TensorRanges();
    TensorRanges(TensorRanges&&) noexcept;
    TensorRanges& operator=(TensorRanges&&) noexcept;
    // Rows from the start values again; the room is kept.
    void reset(std::size_t rows, std::int32_t kind);
    void update(std::size_t row, const Tensor6& c);
    // Row r's accumulators (checked), for a caller that widens it point after point.
    float* rowFor(std::size_t row);
    // What row r's stress measures are known by between points (stress rows only).
    LodeWindow* windowFor(std::size_t row);
    // Widens these ranges by those of a later part of the same pass (same rows and kind), as
    // updating with its values after these would.
    void fold(const TensorRanges& later);
    void zero(); // a family without active elements
    std::size_t rows() const { return rows_; }
    int derivedCount() const { return derived_; }
    float componentMin(std::size_t row, int i) const { return at(row)[i]; }
    float componentMax(std::size_t row, int i) const { return at(row)[6 + i]; }
    float derivedMin(std::size_t row, int n) const { return at(row)[12 + n]; }
    float derivedMax(std::size_t row, int n) const { return at(row)[12 + derived_ + n]; }

  private:
    const float* at(std::size_t row) const;
    std::size_t rows_;
    std::int32_t kind_;
    int derived_;
    int width_;
    std::vector<float> values_; // a line's gap, per row: 6 min, 6 max, derived min, derived
                                // max, a line's gap
    std::vector<LodeWindow> windows_;
};

// Room a family's state pass keeps from state to state (its chunk plan, per-part tables and
// range accumulators); made on first use.
class ElementScratch {
  public:
    ElementScratch();
    ~ElementScratch();
    ElementScratch(const ElementScratch&) = delete;
    ElementScratch& operator=(const ElementScratch&) = delete;
    struct Data;
    Data& data();

  private:
    std::unique_ptr<Data> data_;
};

class ElementWriter : public OutputWriter {
  public:
    using OutputWriter::OutputWriter;

    // Room kept beyond this writer, for a writer made anew for every state.
    void keepScratch(ElementScratch& scratch) { scratch_ = &scratch; }

    // Chunks 1005, 1006 and 1064 with state 0; then 1009 unless nodes can be split (the
    // states carry the connectivity then). k is the family's nodes per element.
    void writeGeometry(std::ostream& os, const ElementView& elements, const NodeView& nodes,
                       std::int32_t k, ElementType code);

    // Chunk 1009: code, name field "Structure", n x k user node ids; with node splitting on,
    // a node with a split-map entry is written as the node it was split from.
    void writeConnectivity(std::ostream& os, std::int32_t state, const std::int32_t* connectivity,
                           const std::int32_t* splitMap, std::int32_t k, std::int32_t n,
                           std::int32_t nodeSplit, ElementType code);

    // Everything of one family for one state. slotCount S: slots of the range table used
    // (slot F = internal part F + 1; every element's part must lie in 1..S); nodesPerElement:
    // connectivity stride; N integration points, R reduced points (written when flags bit 1
    // is set), T thickness points, layerCount layers; timeStep: span of the strain increments.
    void writeData(std::ostream& os, std::int32_t state, RangeTable& ranges,
                   const std::vector<ContourHistory>& histories, const ElementView& elements,
                   const NodeView& nodes, const MaterialView& materials,
                   const PdomainView& particles, std::int32_t slotCount,
                   std::int32_t nodesPerElement, std::int32_t integrationPoints,
                   std::int32_t reducedPoints, std::int32_t thicknessPoints,
                   std::int32_t layerCount, float timeStep, ElementType family);

    // 1016: user ids of the elements whose erosion flag is exactly 1.
    void writeErodedElements(std::ostream& os, std::int32_t state, const std::int32_t* erosion,
                             std::int32_t n, ElementType family);

    // Attributes of the per-part ranges of a nodal vector over the family's nodes: X, Y, Z,
    // magnitude (magnitude < 0: none).
    struct VectorAttributes {
        std::int32_t x, y, z, magnitude, quantity;
    };

    // 1008 of history channel c (for user types 10-19: their variable c - 50 (type - 10)).
    void writeHistoryScalar(std::ostream& os, std::int32_t state, RangeTable& ranges,
                            const ElementView& elements, const MaterialView& materials,
                            std::int32_t S, std::int32_t A, std::int32_t N, std::int32_t P,
                            std::int32_t T, std::int32_t L, std::string_view name,
                            std::int32_t channel, ElementType family, std::int32_t quantity);
    // 1008 of the shell thickness, one layer.
    void writeThickness(std::ostream& os, std::int32_t state, RangeTable& ranges,
                        const ElementView& elements, std::int32_t S, std::int32_t A, std::int32_t N,
                        std::int32_t R, std::int32_t T, std::string_view name, ElementType family,
                        std::int32_t quantity);
    // 1010 of a tensor kind (stress 4001, strain 4000, back stress 4003) in local axes.
    void writeTensor(std::ostream& os, std::int32_t state, RangeTable& ranges,
                     const ElementView& elements, const MaterialView& materials,
                     const double* tensors, std::int32_t S, std::int32_t A, std::int32_t N,
                     std::int32_t P, std::int32_t T, std::int32_t L, std::string_view name,
                     ElementType family, std::int32_t kind);

    // A family's state pass (defined with the writer's loops).
    struct Pass;

  private:
    // Lays out the chunks of the planned jobs, fills them in one loop over the family's
    // elements on the *SMP threads and merges their ranges, all in plan order.
    void runPass(std::ostream& os, std::int32_t state, RangeTable& ranges, const Pass& pass);
    void layOut(std::ostream& os, std::int32_t state, const Pass& pass);
    void finish(RangeTable& ranges, const Pass& pass);
    void appendResultHead(std::int32_t tag, std::int32_t state, ElementType family,
                          std::int32_t kind, std::int32_t layers, std::string_view name);

    ElementScratch ownScratch_;
    ElementScratch* scratch_ = &ownScratch_;
};

// Value of a history channel at one point: the largest of the channel's list present in the
// type (damage 4 reads {68, 28} for selector 12 or 2, {30, 28} for types 55 and 53), damage
// channels never below 0.
float historyChannelValue(std::int32_t channel, std::int32_t materialType, std::int32_t selector,
                          std::int64_t start, std::int32_t point, std::int32_t count,
                          std::int64_t layerOffset, const double* history);

} // namespace trv_output
