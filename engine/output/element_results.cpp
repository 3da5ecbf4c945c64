// Per-state element results of one family: volumes, nodal ranges, the quantity chunks of the
// family's list, the fixed measures, user history outputs, shell thickness, eroded elements.

#include "output/element_writer.hpp"

#include "core/run_state.hpp"
#include "core/smp.hpp"
#include "model/element_accessors.hpp"
#include "model/id_maps.hpp"
#include "model/material_type_table.hpp"
#include "model/parts.hpp"
#include "model/user_exports.hpp"
#include "output/history_map.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <string>

namespace trv_output {

namespace {

constexpr float kRangeStart = std::numeric_limits<float>::max(); // 3.4028235e38
constexpr std::int32_t kCategoryElement = 1;
constexpr std::int32_t kLocationElement = 2;
constexpr std::int32_t kLocationShellList = 1;
constexpr std::int32_t kAttributeGenericScalar = 53;
constexpr std::int32_t kAttributeGenericNodeScalar = 54;
constexpr int kSelectorParameter = 79; // parameter 80, from 0

std::size_t count(std::int32_t n) {
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

bool isTriangularShell(ElementType family) {
    return family == ElementType::TriangularShell;
}
bool isShell(ElementType family) {
    return family == ElementType::TriangularShell || family == ElementType::QuadrilateralShell;
}

// Slot of internal part p. Every element's part is checked against the slots before the
// loops (checkPartSlots), which may not stop the run.
std::size_t partSlot(std::int32_t p, std::int32_t) {
    return static_cast<std::size_t>(p - 1);
}

// A part outside the slots would write past the range accumulators.
void checkPartSlots(const ElementView& v, std::int32_t slots) {
    for (std::int32_t e = 0; e < v.elementCount; ++e) {
        const std::int32_t p = v.partIndex[e];
        if (p < 1 || p > slots) {
            std::cerr << " Error: Element part index " << p << " outside the " << slots
                      << " range slots of the result output.\n";
            tervane::program_exit_(1);
        }
    }
}

// Thickness point read by layer l: bottom, middle and top of five points, else point l.
std::int32_t layerPoint(std::int32_t l, std::int32_t T, std::int32_t L) {
    return (T >= 5 && L == 3) ? 2 * l : l;
}

bool eroded(const ElementView& v, std::int32_t e) {
    return v.erosionFlags != nullptr && v.erosionFlags[e] != 0;
}

std::int32_t partOwner(const ElementView& v, std::int32_t slot) {
    return slot < v.partCount ? tervane::part_i2u(slot + 1) : 0;
}

// Material, type, history count and selector of element e (from 0).
struct ElementMaterial {
    std::size_t slot;
    std::int32_t type;
    std::int32_t historyCount;
    std::int32_t selector;
};

ElementMaterial elementMaterial(const ElementView& v, const MaterialView& m, std::int32_t e,
                                std::int32_t slots) {
    const std::int32_t part = v.partIndex[e];
    ElementMaterial r{partSlot(part, slots), 0, 0, 0};
    const std::int32_t material = m.partMaterials[part - 1];
    r.type = m.materialTypes[material - 1];
    if (m.typeTables != nullptr)
        r.historyCount = tervane::material_type_entry(m.typeTables->history_count, r.type);
    if (m.materialParameters != nullptr)
        r.selector = static_cast<std::int32_t>(std::lround(
            m.materialParameters[static_cast<std::size_t>(material - 1) * tervane::kMatParmWords +
                                 kSelectorParameter]));
    return r;
}

bool isDamageChannel(std::int32_t c) {
    return c == 4 || c == 68 || c == 28 || c == 29 || c == 30 || c == 31;
}

// Written as selections, which keep the held value when v is not a number or an equal zero,
// as the tests would, and compile to minimum and maximum instructions.
inline void widen(float& lo, float& hi, float v) {
    lo = v < lo ? v : lo;
    hi = v > hi ? v : hi;
}

Tensor6 loadTensor(const double* t) {
    return {float(t[0]), float(t[1]), float(t[2]), float(t[3]), float(t[4]), float(t[5])};
}

constexpr double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
constexpr double kZeroTensor[6] = {0, 0, 0, 0, 0, 0};

// Writes the values of a chunk into space made for all of them at once; each element writes
// its own values (zeros for a record it has none of), so the elements can run on any thread.
struct FloatCursor {
    unsigned char* at;
    void put(float v) {
        std::memcpy(at, &v, sizeof v);
        at += sizeof v;
    }
    void put6(const Tensor6& t) {
        std::memcpy(at, t.data(), sizeof t);
        at += sizeof t;
    }
    void skip(std::size_t values) {
        std::memset(at, 0, 4 * values);
        at += 4 * values;
    }
};

// Every element's values of a chunk are computed on the *SMP threads, each into its own place,
// by the operations of one pass in element order. Their ranges are widened per range of the
// loop and folded in range order: widen keeps the first of equal values (+0 or -0), and the
// first range that holds an extreme comes first, so the fold gives the one pass's bits.
template <class Body> void forElements(std::int32_t E, std::int64_t grain, Body&& body) {
    tervane::smp_for(E, grain, [&](std::int64_t first, std::int64_t end, std::int32_t k) {
        for (std::int64_t e = first; e < end; ++e)
            body(static_cast<std::int32_t>(e), k);
    });
}

// Most accumulators the ranges of one loop keep in all: a model of very many parts gets fewer,
// longer ranges (the results do not depend on where they end).
constexpr std::size_t kPartialFloats = std::size_t{1} << 21;

// Fewest elements per range for ranges of rangeFloats accumulators each.
std::int64_t rangeGrain(std::int32_t E, std::size_t rangeFloats) {
    const std::size_t total = count(E) * rangeFloats;
    return std::max<std::int64_t>(
        1, static_cast<std::int64_t>((total + kPartialFloats - 1) / kPartialFloats));
}

// Ranges the element loop over E elements is cut into.
std::size_t loopRanges(std::int32_t E, std::int64_t grain) {
    return static_cast<std::size_t>(tervane::smp_ranges(E, grain, tervane::smp_threads()));
}

// rows minimum and maximum accumulators for each range of an element loop; the loop runs with
// grain().
class PartialRanges {
  public:
    PartialRanges(std::int32_t E, std::size_t rows)
        : rows_(rows), grain_(rangeGrain(E, 2 * rows)),
          lo_(loopRanges(E, grain_) * rows, kRangeStart), hi_(lo_.size(), -kRangeStart) {}
    std::int64_t grain() const { return grain_; }
    float* lo(std::int32_t k) { return lo_.data() + static_cast<std::size_t>(k) * rows_; }
    float* hi(std::int32_t k) { return hi_.data() + static_cast<std::size_t>(k) * rows_; }
    // lo and hi of one pass: rows each, from kRangeStart and -kRangeStart.
    void fold(std::vector<float>& lo, std::vector<float>& hi) const {
        lo.assign(rows_, kRangeStart);
        hi.assign(rows_, -kRangeStart);
        for (std::size_t k = 0; k < lo_.size(); k += rows_)
            for (std::size_t r = 0; r < rows_; ++r) {
                if (lo_[k + r] < lo[r]) lo[r] = lo_[k + r];
                if (hi_[k + r] > hi[r]) hi[r] = hi_[k + r];
            }
    }

  private:
    std::size_t rows_;
    std::int64_t grain_;
    std::vector<float> lo_, hi_;
};

MinMax rangeRecord(std::string name, float lo, float hi, std::int32_t attribute,
                   std::int32_t quantity, std::int32_t location, std::int32_t owner,
                   std::int32_t layer) {
    MinMax r;
    r.name = std::move(name);
    r.minimum = lo;
    r.maximum = hi;
    r.category = kCategoryElement;
    r.attribute = attribute;
    r.quantity = quantity;
    r.location = location;
    r.owner = owner;
    r.layer = layer;
    return r;
}

} // namespace

namespace {

// Positions in a point's block of the channels a history value is the largest of.
struct ChannelList {
    std::int32_t position[2];
    int count;
    bool damage; // never below 0
};

ChannelList channelList(std::int32_t channel, std::int32_t materialType, std::int32_t selector) {
    std::int32_t list[2] = {channel, -1};
    if (channel == kDamageChannel) {
        if (selector == 12 || selector == 2) {
            list[0] = 68;
            list[1] = 28;
        } else if (materialType == 55 || materialType == 53) {
            list[0] = 30;
            list[1] = 28;
        }
    }
    ChannelList r{{0, 0}, 0, isDamageChannel(channel)};
    for (std::int32_t c : list) {
        if (c < 0) continue;
        const std::int32_t v = historyVariableIndex(c, materialType);
        if (v != -1) r.position[r.count++] = v;
    }
    return r;
}

inline float channelValue(const ChannelList& list, const double* block) {
    double best = -1e20;
    for (int i = 0; i < list.count; ++i)
        best = std::max(block[list.position[i]], best);
    if (list.damage && best < 0.0) best = 0.0;
    return static_cast<float>(best);
}

} // namespace

float historyChannelValue(std::int32_t channel, std::int32_t materialType, std::int32_t selector,
                          std::int64_t start, std::int32_t point, std::int32_t count,
                          std::int64_t layerOffset, const double* history) {
    return channelValue(channelList(channel, materialType, selector),
                        history + (start - 1 + layerOffset + std::int64_t(point) * count));
}

Tensor6 tensorToLocal(const double* tensor, const double* matrix, std::int32_t kind) {
    // Unrolled whole, so that the matrices stay in registers: this runs for every point of
    // every tensor chunk.
    Tensor6 s = loadTensor(tensor);
    float q[9];
#pragma GCC unroll 9
    for (int i = 0; i < 9; ++i)
        q[i] = static_cast<float>(matrix[i]);
    if (kind == kTensorStrain) {
        s[3] *= 0.5f;
        s[4] *= 0.5f;
        s[5] *= 0.5f;
    }
    // Q(i, j) = q[3 j + i]; symmetric sigma.
    const float sig[3][3] = {{s[0], s[3], s[5]}, {s[3], s[1], s[4]}, {s[5], s[4], s[2]}};
    float a[3][3]; // Q sigma
#pragma GCC unroll 3
    for (int i = 0; i < 3; ++i)
#pragma GCC unroll 3
        for (int j = 0; j < 3; ++j)
            a[i][j] = q[i] * sig[0][j] + q[3 + i] * sig[1][j] + q[6 + i] * sig[2][j];
    auto rotated = [&](int i, int j) {
        return a[i][0] * q[j] + a[i][1] * q[3 + j] + a[i][2] * q[6 + j];
    };
    const float xx = rotated(0, 0), yy = rotated(1, 1);
    const Tensor6 r{xx,           yy, (s[0] + s[1] + s[2]) - xx - yy, rotated(0, 1), rotated(1, 2),
                    rotated(2, 0)};
    // A NaN among the inputs always reaches the result, so the inputs need a look only when
    // the result has one (infinite inputs can make one too and are written as they come).
    bool nan = false;
    for (float v : r)
        nan |= std::isnan(v);
    if (nan) {
        for (float v : s)
            if (std::isnan(v)) return {};
        for (float v : q)
            if (std::isnan(v)) return {};
    }
    return r;
}

TensorRanges::TensorRanges(std::size_t rows, std::int32_t kind)
    : rows_(rows), kind_(kind), derived_(kind == kTensorStress   ? kStressMeasureCount
                                         : kind == kTensorStrain ? 2
                                                                 : 0),
      width_(12 + 2 * derived_) {
    values_.resize(rows * static_cast<std::size_t>(width_));
    for (std::size_t r = 0; r < rows; ++r) {
        float* row = values_.data() + r * static_cast<std::size_t>(width_);
        for (int i = 0; i < 6; ++i) {
            row[i] = kRangeStart;
            row[6 + i] = -kRangeStart;
        }
        for (int n = 0; n < derived_; ++n) {
            row[12 + n] = kRangeStart;
            row[12 + derived_ + n] = -kRangeStart;
        }
    }
}

const float* TensorRanges::at(std::size_t row) const {
    if (row >= rows_) {
        std::cerr << " Error: Tensor range row " << row << " outside " << rows_ << " rows.\n";
        tervane::program_exit_(1);
    }
    return values_.data() + row * static_cast<std::size_t>(width_);
}

void TensorRanges::update(std::size_t r, const Tensor6& c) {
    float* row = const_cast<float*>(at(r));
#pragma GCC unroll 6
    for (int i = 0; i < 6; ++i)
        widen(row[i], row[6 + i], c[static_cast<std::size_t>(i)]);
    if (kind_ == kTensorStress) {
        const auto m = stressMeasures(c);
        for (int n = 0; n < kStressMeasureCount; ++n)
            widen(row[12 + n], row[12 + derived_ + n], m[static_cast<std::size_t>(n)]);
    } else if (kind_ == kTensorStrain) {
        const auto m = strainMeasures(c);
        for (int n = 0; n < 2; ++n)
            widen(row[12 + n], row[12 + derived_ + n], m[static_cast<std::size_t>(n)]);
    }
}

void TensorRanges::fold(const TensorRanges& later) {
    const std::size_t n = std::min(values_.size(), later.values_.size());
    const auto w = static_cast<std::size_t>(width_);
    const auto d = static_cast<std::size_t>(derived_);
    for (std::size_t at = 0; at < n; ++at) {
        const std::size_t c = at % w;
        const bool minimum = c < 6 || (c >= 12 && c < 12 + d);
        float& v = values_[at];
        const float o = later.values_[at];
        if (minimum ? o < v : o > v) v = o;
    }
}

void TensorRanges::zero() {
    std::fill(values_.begin(), values_.end(), 0.0f);
}

void ElementWriter::appendResultHead(std::int32_t tag, std::int32_t state, ElementType family,
                                     std::int32_t kind, std::int32_t layers,
                                     std::string_view name) {
    appendHead(tag, state);
    appendI32(static_cast<std::int32_t>(family));
    appendI32(kind);
    appendI32(layers);
    appendName(name);
}

unsigned char* ElementWriter::reserveValueBytes(std::size_t values) {
    const std::size_t at = buffer_.size();
    buffer_.resize(at + 4 * values);
    return buffer_.data() + at;
}

void ElementWriter::writeVolumes(std::ostream& os, std::int32_t state, std::int32_t n,
                                 ElementType family) {
    const std::int32_t c = solverElementType(family);
    prepareBuffer(12 + 4 * count(n), true);
    appendHead(1065, state);
    appendI32(static_cast<std::int32_t>(family));
    unsigned char* out = reserveValueBytes(count(n));
    forElements(n, 1, [&](std::int32_t e, std::int32_t) {
        FloatCursor{out + 4 * std::size_t(e)}.put(
            static_cast<float>(tervane::element_volume(e + 1, c)));
    });
    writeChunk(os);
}

void ElementWriter::writeErodedElements(std::ostream& os, std::int32_t state,
                                        const std::int32_t* erosion, std::int32_t n,
                                        ElementType family) {
    const std::int32_t c = solverElementType(family);
    prepareBuffer(12 + 4 * count(n), true);
    appendHead(1016, state);
    appendI32(static_cast<std::int32_t>(family));
    for (std::int32_t i = 1; i <= n; ++i)
        if (erosion != nullptr && erosion[i - 1] == 1) appendI32(element_i2u_(i, c));
    writeChunk(os);
}

void ElementWriter::collectNodalVectorRanges(RangeTable& ranges, const ElementView& elements,
                                             const NodeView& nodes, std::int32_t slotCount,
                                             std::int32_t nodesPerElement, const double* values,
                                             const double* reference, const VectorAttributes& attr,
                                             ElementType family) {
    if (values == nullptr) return;
    checkPartSlots(elements, slotCount);
    const std::size_t S = count(slotCount);
    // Per slot: x, y, z, magnitude.
    PartialRanges partial(elements.elementCount, 4 * S);
    const std::size_t k = count(nodesPerElement);
    forElements(elements.elementCount, partial.grain(), [&](std::int32_t e, std::int32_t range) {
        const std::size_t row = 4 * partSlot(elements.partIndex[e], slotCount);
        float* lo = partial.lo(range) + row;
        float* hi = partial.hi(range) + row;
        const std::int32_t* conn = elements.connectivity + static_cast<std::size_t>(e) * k;
        for (std::size_t j = 0; j < k; ++j) {
            const std::int32_t n = conn[j];
            if (n < 1) continue;
            if (nodes.freeNodes != nullptr && nodes.freeNodes[n - 1] == 1) continue;
            const double* v = values + 3 * static_cast<std::size_t>(n - 1);
            float x = float(v[0]), y = float(v[1]), z = float(v[2]);
            if (reference != nullptr) {
                const double* r = reference + 3 * static_cast<std::size_t>(n - 1);
                x -= float(r[0]);
                y -= float(r[1]);
                z -= float(r[2]);
            }
            const float mag = float(std::sqrt(double(x) * x + double(y) * y + double(z) * z));
            widen(lo[0], hi[0], x);
            widen(lo[1], hi[1], y);
            widen(lo[2], hi[2], z);
            widen(lo[3], hi[3], mag);
        }
    });
    partial.fold(mins_, maxs_);
    const std::int32_t location =
        family == ElementType::CombinedShell ? kLocationShellList : kLocationElement;
    for (std::size_t f = 0; f < S; ++f) {
        const std::int32_t owner = partOwner(elements, static_cast<std::int32_t>(f));
        std::vector<MinMax>& slot = rangeSlot(ranges, f);
        const float* lo = mins_.data() + 4 * f;
        const float* hi = maxs_.data() + 4 * f;
        auto merge = [&](std::int32_t attribute, int i) {
            mergeMinMax(slot, rangeRecord(attributes().attributeName(attribute), lo[i], hi[i],
                                          attribute, attr.quantity, location, owner, 1));
        };
        if (attr.magnitude >= 0) merge(attr.magnitude, 3);
        merge(attr.x, 0);
        merge(attr.y, 1);
        merge(attr.z, 2);
    }
}

void ElementWriter::collectNodalScalarRanges(RangeTable& ranges, const ElementView& elements,
                                             const NodeView& nodes, std::int32_t slotCount,
                                             std::int32_t nodesPerElement, std::int32_t active,
                                             const float* values, std::string_view name,
                                             ElementType family) {
    if (values == nullptr) return;
    checkPartSlots(elements, slotCount);
    const std::size_t S = count(slotCount);
    PartialRanges partial(elements.elementCount, S);
    const std::size_t k = count(nodesPerElement);
    forElements(elements.elementCount, partial.grain(), [&](std::int32_t e, std::int32_t range) {
        if (elements.erosionFlags != nullptr && elements.erosionFlags[e] == 1) return;
        const std::size_t f = partSlot(elements.partIndex[e], slotCount);
        float& lo = partial.lo(range)[f];
        float& hi = partial.hi(range)[f];
        const std::int32_t* conn = elements.connectivity + static_cast<std::size_t>(e) * k;
        for (std::size_t j = 0; j < k; ++j) {
            const std::int32_t n = conn[j];
            if (n < 1) continue;
            if (nodes.freeNodes != nullptr && nodes.freeNodes[n - 1] == 1) continue;
            widen(lo, hi, values[n - 1]);
        }
    });
    partial.fold(mins_, maxs_);
    if (active == 0) {
        std::fill(mins_.begin(), mins_.end(), 0.0f);
        std::fill(maxs_.begin(), maxs_.end(), 0.0f);
    }
    const std::int32_t location =
        family == ElementType::CombinedShell ? kLocationShellList : kLocationElement;
    for (std::size_t f = 0; f < S; ++f)
        mergeMinMax(rangeSlot(ranges, f),
                    rangeRecord(std::string(name), mins_[f], maxs_[f], kAttributeGenericNodeScalar,
                                0, location, partOwner(elements, static_cast<std::int32_t>(f)), 1));
}

void ElementWriter::writeHistoryScalar(std::ostream& os, std::int32_t state, RangeTable& ranges,
                                       const ElementView& elements, const MaterialView& materials,
                                       std::int32_t S, std::int32_t A, std::int32_t N,
                                       std::int32_t P, std::int32_t T, std::int32_t L,
                                       std::string_view name, std::int32_t channel,
                                       ElementType family, std::int32_t quantity) {
    const std::int32_t E = elements.elementCount;
    checkPartSlots(elements, S);
    const bool triangles = isTriangularShell(family);
    const std::size_t points = triangles ? 1 : count(P);
    const std::size_t layers = count(L);
    prepareBuffer(kResultChunkHead + 4 * count(E) * points * layers, true);
    appendResultHead(kScalarChunk, state, family, kScalarPerPoint, L, name);
    unsigned char* values = reserveValueBytes(count(E) * points * layers);
    PartialRanges partial(E, count(S) * layers);

    forElements(E, partial.grain(), [&](std::int32_t e, std::int32_t range) {
        FloatCursor out{values + 4 * std::size_t(e) * points * layers};
        const ElementMaterial m = elementMaterial(elements, materials, e, S);
        const std::int64_t start = elements.historyStarts[e];
        const std::int32_t H = m.historyCount;
        const bool update = !eroded(elements, e) || channel == kDamageChannel;
        const std::size_t row = m.slot * layers;
        float* lo = partial.lo(range) + row;
        float* hi = partial.hi(range) + row;
        const bool user = m.type >= 10 && m.type <= 19;
        std::int32_t userVariable = -1;
        bool present;
        if (user) {
            userVariable = channel - 50 * (m.type - 10);
            present = userVariable >= 0 && userVariable <= 49;
        } else {
            present = historyVariableIndex(channel, m.type) != -1;
        }
        if (!present) {
            out.skip(points * layers);
            return;
        }
        const ChannelList list = user ? ChannelList{} : channelList(channel, m.type, m.selector);
        auto value = [&](std::int32_t q, std::int32_t t) -> float {
            const std::int64_t at = start - 1 + std::int64_t(t) * N * H + std::int64_t(q) * H;
            if (user) return float(elements.history[at + userVariable]);
            return channelValue(list, elements.history + at);
        };
        if (triangles) {
            for (std::int32_t l = 0; l < L; ++l) {
                const std::int32_t t = layerPoint(l, T, L);
                float sum = 0.0f;
                for (std::int32_t q = 0; q < N; ++q)
                    sum += value(q, t);
                const float v = sum * (1.0f / float(N));
                out.put(v);
                if (update) widen(lo[l], hi[l], v);
            }
        } else if (L == 1) {
            // One layer (the solids): the point's values one after another, its range held
            // aside from the chunk's bytes.
            float low = lo[0], high = hi[0];
            for (std::int32_t k = 0; k < P; ++k) {
                const float v = value(k, 0);
                out.put(v);
                if (update) widen(low, high, v);
            }
            lo[0] = low;
            hi[0] = high;
        } else {
            for (std::int32_t k = 0; k < P; ++k)
                for (std::int32_t l = 0; l < L; ++l) {
                    const float v = value(k, layerPoint(l, T, L));
                    out.put(v);
                    if (update) widen(lo[l], hi[l], v);
                }
        }
    });
    partial.fold(mins_, maxs_);

    if (A == 0) {
        std::fill(mins_.begin(), mins_.end(), 0.0f);
        std::fill(maxs_.begin(), maxs_.end(), 0.0f);
    }
    for (std::size_t f = 0; f < count(S); ++f) {
        const std::int32_t owner = partOwner(elements, static_cast<std::int32_t>(f));
        std::vector<MinMax>& slot = rangeSlot(ranges, f);
        for (std::size_t l = 0; l < layers; ++l) {
            float lo = mins_[f * layers + l], hi = maxs_[f * layers + l];
            if (channel == kDamageChannel) lo = std::max(lo, 0.0f);
            if (lo > hi) lo = hi = 0.0f;
            mergeMinMax(slot,
                        rangeRecord(std::string(name), lo, hi, kAttributeGenericScalar, quantity,
                                    kLocationElement, owner, static_cast<std::int32_t>(l) + 1));
        }
    }
    writeChunk(os);
}

void ElementWriter::writeTensorMeasure(std::ostream& os, std::int32_t state, RangeTable& ranges,
                                       const ElementView& elements, const MaterialView& materials,
                                       const double* tensors, std::int32_t S, std::int32_t A,
                                       std::int32_t N, std::int32_t P, std::int32_t T,
                                       std::int32_t L, const Measure& measure,
                                       std::int32_t argument, std::string_view name,
                                       ElementType family, std::int32_t quantity) {
    const std::int32_t E = elements.elementCount;
    checkPartSlots(elements, S);
    const bool triangles = isTriangularShell(family);
    const std::size_t points = triangles ? 1 : count(P);
    const std::size_t layers = count(L);
    prepareBuffer(kResultChunkHead + 4 * count(E) * points * layers, true);
    appendResultHead(kScalarChunk, state, family, kScalarPerPoint, L, name);
    unsigned char* values = reserveValueBytes(count(E) * points * layers);
    PartialRanges partial(E, count(S) * layers);

    auto at = [&](std::int32_t e, std::int32_t q, std::int32_t t) -> Tensor6 {
        if (tensors == nullptr) return {};
        return loadTensor(tensors + ((std::int64_t(e) * T + t) * N + q) * 6);
    };
    forElements(E, partial.grain(), [&](std::int32_t e, std::int32_t range) {
        FloatCursor out{values + 4 * std::size_t(e) * points * layers};
        const std::size_t slot = partSlot(elements.partIndex[e], S);
        const std::int32_t type = elementMaterialType(elements, materials, e + 1);
        if (type == tervane::kRigidMaterial) {
            out.skip(points * layers);
            return;
        }
        const bool update = !eroded(elements, e);
        float* lo = partial.lo(range) + slot * layers;
        float* hi = partial.hi(range) + slot * layers;
        if (triangles) {
            for (std::int32_t l = 0; l < L; ++l) {
                const std::int32_t t = layerPoint(l, T, L);
                float sum = 0.0f;
                for (std::int32_t q = 0; q < N; ++q)
                    sum += measure(at(e, q, t), argument);
                const float v = sum * (1.0f / float(N));
                out.put(v);
                if (update) widen(lo[l], hi[l], v);
            }
        } else {
            for (std::int32_t k = 0; k < P; ++k)
                for (std::int32_t l = 0; l < L; ++l) {
                    const float v = measure(at(e, k, layerPoint(l, T, L)), argument);
                    out.put(v);
                    if (update) widen(lo[l], hi[l], v);
                }
        }
    });
    partial.fold(mins_, maxs_);

    if (A == 0) {
        std::fill(mins_.begin(), mins_.end(), 0.0f);
        std::fill(maxs_.begin(), maxs_.end(), 0.0f);
    }
    for (std::size_t f = 0; f < count(S); ++f) {
        const std::int32_t owner = partOwner(elements, static_cast<std::int32_t>(f));
        std::vector<MinMax>& slot = rangeSlot(ranges, f);
        for (std::size_t l = 0; l < layers; ++l)
            mergeMinMax(slot,
                        rangeRecord(std::string(name), mins_[f * layers + l], maxs_[f * layers + l],
                                    kAttributeGenericScalar, quantity, kLocationElement, owner,
                                    static_cast<std::int32_t>(l) + 1));
    }
    writeChunk(os);
}

void ElementWriter::writeThickness(std::ostream& os, std::int32_t state, RangeTable& ranges,
                                   const ElementView& elements, std::int32_t S, std::int32_t A,
                                   std::int32_t N, std::int32_t R, std::int32_t T,
                                   std::string_view name, ElementType family,
                                   std::int32_t quantity) {
    const std::int32_t E = elements.elementCount;
    checkPartSlots(elements, S);
    const bool triangles = isTriangularShell(family);
    const std::size_t points = triangles ? 1 : count(R);
    prepareBuffer(kResultChunkHead + 4 * count(E) * points, true);
    appendResultHead(kScalarChunk, state, family, kScalarPerPoint, 1, name);
    unsigned char* values = reserveValueBytes(count(E) * points);
    PartialRanges partial(E, count(S));

    const double* thick = elements.thickness;
    auto through = [&](std::int32_t e, std::int32_t q) {
        float sum = 0.0f;
        for (std::int32_t t = 0; t < T; ++t)
            sum += float(thick[(std::int64_t(e) * T + t) * N + q]);
        return sum;
    };
    forElements(E, partial.grain(), [&](std::int32_t e, std::int32_t range) {
        FloatCursor out{values + 4 * std::size_t(e) * points};
        const std::size_t slot = partSlot(elements.partIndex[e], S);
        float& lo = partial.lo(range)[slot];
        float& hi = partial.hi(range)[slot];
        const bool update = !eroded(elements, e);
        if (triangles) {
            float sum = 0.0f;
            for (std::int32_t q = 0; q < N; ++q)
                sum += through(e, q);
            const float v = sum * (1.0f / float(N));
            out.put(v);
            if (update) widen(lo, hi, v);
        } else {
            for (std::int32_t k = 0; k < R; ++k) {
                const float v = through(e, k);
                out.put(v);
                if (update) widen(lo, hi, v);
            }
        }
    });
    partial.fold(mins_, maxs_);

    if (A == 0) {
        std::fill(mins_.begin(), mins_.end(), 0.0f);
        std::fill(maxs_.begin(), maxs_.end(), 0.0f);
    }
    for (std::size_t f = 0; f < count(S); ++f) {
        float lo = mins_[f], hi = maxs_[f];
        if (lo > hi) lo = hi = 0.0f;
        mergeMinMax(rangeSlot(ranges, f),
                    rangeRecord(std::string(name), lo, hi, kAttributeGenericScalar, quantity,
                                kLocationElement, partOwner(elements, static_cast<std::int32_t>(f)),
                                1));
    }
    writeChunk(os);
}

void ElementWriter::writeTensor(std::ostream& os, std::int32_t state, RangeTable& ranges,
                                const ElementView& elements, const MaterialView& materials,
                                const double* tensors, std::int32_t S, std::int32_t A,
                                std::int32_t N, std::int32_t P, std::int32_t T, std::int32_t L,
                                std::string_view name, ElementType family, std::int32_t kind) {
    const std::int32_t E = elements.elementCount;
    checkPartSlots(elements, S);
    const bool triangles = isTriangularShell(family);
    const bool shell = isShell(family);
    const std::size_t points = triangles ? 1 : count(P);
    const std::size_t layers = count(L);
    const std::int64_t grain = rangeGrain(E, 36 * count(S) * layers); // a row's widest
    std::vector<TensorRanges> partial(loopRanges(E, grain), TensorRanges(count(S) * layers, kind));
    prepareBuffer(kResultChunkHead + 24 * count(E) * points * layers, true);
    appendResultHead(kTensorChunk, state, family, kind, L, name);
    unsigned char* values = reserveValueBytes(6 * count(E) * points * layers);

    forElements(E, grain, [&](std::int32_t e, std::int32_t range) {
        FloatCursor out{values + 24 * std::size_t(e) * points * layers};
        TensorRanges& rows = partial[static_cast<std::size_t>(range)];
        const ElementMaterial m = elementMaterial(elements, materials, e, S);
        std::int32_t w = 0;
        if (kind == kTensorBackStress) w = historyVariableIndex(kBackStressChannel, m.type);
        if (m.type == tervane::kRigidMaterial || w == -1) {
            out.skip(6 * points * layers);
            return;
        }
        const bool active = !eroded(elements, e);
        const std::size_t row = m.slot * layers;
        const std::int64_t start = kind == kTensorBackStress ? elements.historyStarts[e] : 0;
        auto source = [&](std::int32_t q, std::int32_t t) -> const double* {
            if (kind == kTensorBackStress)
                return elements.history +
                       (start - 1 + w + (std::int64_t(t) * N + q) * m.historyCount);
            if (tensors == nullptr) return kZeroTensor;
            return tensors + ((std::int64_t(e) * T + t) * N + q) * 6;
        };
        auto matrix = [&](std::int32_t q, std::int32_t t) -> const double* {
            if (elements.orientation == nullptr) return kIdentity;
            if (shell) return elements.orientation + std::int64_t(e) * 9;
            return elements.orientation + ((std::int64_t(e) * T + t) * N + q) * 9;
        };
        if (triangles) {
            for (std::int32_t l = 0; l < L; ++l) {
                Tensor6 mean{};
                if (active) {
                    const std::int32_t t = layerPoint(l, T, L);
                    for (std::int32_t q = 0; q < N; ++q) {
                        const Tensor6 c = tensorToLocal(source(q, t), matrix(q, t), kind);
                        for (int i = 0; i < 6; ++i)
                            mean[i] += c[i];
                    }
                    for (float& v : mean)
                        v *= 1.0f / float(N);
                    rows.update(row + static_cast<std::size_t>(l), mean);
                }
                out.put6(mean);
            }
        } else {
            for (std::int32_t k = 0; k < P; ++k)
                for (std::int32_t l = 0; l < L; ++l) {
                    Tensor6 c{};
                    if (active) {
                        const std::int32_t t = layerPoint(l, T, L);
                        c = tensorToLocal(source(k, t), matrix(k, t), kind);
                        rows.update(row + static_cast<std::size_t>(l), c);
                    }
                    out.put6(c);
                }
        }
    });
    TensorRanges& rows = partial.front();
    for (std::size_t k = 1; k < partial.size(); ++k)
        rows.fold(partial[k]);

    if (A == 0) rows.zero();
    const std::int32_t base = kind == kTensorStress ? 0 : kind == kTensorStrain ? 6 : 12;
    const std::int32_t componentQuantity = kind == kTensorStrain ? 32 : 31;
    for (std::size_t f = 0; f < count(S); ++f) {
        const std::int32_t owner = partOwner(elements, static_cast<std::int32_t>(f));
        std::vector<MinMax>& slot = rangeSlot(ranges, f);
        for (std::size_t l = 0; l < layers; ++l) {
            const std::size_t r = f * layers + l;
            const auto layer = static_cast<std::int32_t>(l) + 1;
            for (int i = 0; i < 6; ++i)
                mergeMinMax(slot,
                            rangeRecord(attributes().attributeName(base + i),
                                        rows.componentMin(r, i), rows.componentMax(r, i), base + i,
                                        componentQuantity, kLocationElement, owner, layer));
            for (int n = 0; n < rows.derivedCount(); ++n) {
                std::int32_t a, q;
                if (kind == kTensorStress) {
                    a = 41 + n;
                    if (a >= 43 && a <= 45) continue; // principal stresses: no range of their own
                    q = n == 0 ? 26 : n <= 8 ? 31 : 0;
                } else {
                    a = 60 + n;
                    q = 32;
                }
                mergeMinMax(slot, rangeRecord(attributes().attributeName(a), rows.derivedMin(r, n),
                                              rows.derivedMax(r, n), a, q, kLocationElement, owner,
                                              layer));
            }
        }
    }
    writeChunk(os);
}

void ElementWriter::writeData(std::ostream& os, std::int32_t state, RangeTable& ranges,
                              const std::vector<ContourHistory>& histories,
                              const ElementView& elements, const NodeView& nodes,
                              const MaterialView& materials, const PdomainView& particles,
                              std::int32_t slotCount, std::int32_t nodesPerElement, std::int32_t N,
                              std::int32_t R, std::int32_t T, std::int32_t layerCount,
                              float timeStep, ElementType family) {
    const std::int32_t E = elements.elementCount;
    if (E <= 0) return;
    const std::int32_t L = std::max(layerCount, 1);
    const std::int32_t S = slotCount;
    std::int32_t A = E;
    if (family != ElementType::CombinedShell && elements.erosionFlags != nullptr)
        A = static_cast<std::int32_t>(
            std::count(elements.erosionFlags, elements.erosionFlags + E, 0));

    if (nodes.nodeSplit != 0)
        writeConnectivity(os, state, elements.connectivity, nodes.splitMap, nodesPerElement, E,
                          nodes.nodeSplit, family);
    writeVolumes(os, state, E, family);

    const OutputAttributeSettings& settings = switches();
    auto vectorRanges = [&](const double* values, const double* reference,
                            const VectorAttributes& attr) {
        collectNodalVectorRanges(ranges, elements, nodes, S, nodesPerElement, values, reference,
                                 attr, family);
    };
    vectorRanges(nodes.coordinates, nullptr, {18, 19, 20, -1, 7});
    vectorRanges(nodes.coordinates, nodes.initialCoordinates, {21, 22, 23, 24, 10});
    if (attributeWritten(settings, AttributeSetting::FeVectorVelocity))
        vectorRanges(nodes.velocities, nullptr, {25, 26, 27, 28, 40});
    if (attributeWritten(settings, AttributeSetting::FeVectorAcceleration))
        vectorRanges(nodes.accelerations, nullptr, {29, 30, 31, 32, 1});
    if (attributeWritten(settings, AttributeSetting::FeVectorContactForce))
        vectorRanges(nodes.contactForces, nullptr, {63, 64, 65, 66, 13});

    const OutputAttributeTable& names = attributes();
    using AE = AttributeEntry;
    auto scalarRanges = [&](const float* values, AE entry) {
        collectNodalScalarRanges(ranges, elements, nodes, S, nodesPerElement, A, values,
                                 names.entry(entry), family);
    };
    scalarRanges(nodes.contactPenetration, AE::ContactPenetration);
    scalarRanges(nodes.addedMass, AE::AddedMassPercent);
    if (nodes.frictionSwitch != 0) scalarRanges(nodes.frictionEnergy, AE::FrictionEnergy);
    if (nodes.thicknessSwitch != 0) {
        scalarRanges(nodes.thicknessReduction, AE::ThicknessReduction);
        scalarRanges(nodes.thickness, AE::Thickness);
    }
    if (particles.impulseSwitch != 0)
        scalarRanges(nodes.impulseIntensity, particles.particleCount > 0
                                                 ? AE::BlastImpulseIntensity
                                                 : AE::BlastAndSPHImpulseIntensity);

    if (family != ElementType::CombinedShell) {
        const std::int32_t P = (flags_ & kFlagReducedPoints) != 0 ? R : N;
        const Measure strainRate = effectiveStrainRateMeasure(timeStep);
        for (const ContourHistory& h : histories) {
            if (!h.active) continue;
            if (h.chunkTag == kTensorChunk) {
                if (h.tensorKind == kTensorStress)
                    writeTensor(os, state, ranges, elements, materials, elements.stress, S, A, N, P,
                                T, L, h.name, family, kTensorStress);
                else if (h.tensorKind == kTensorStrainRate)
                    writeTensorMeasure(os, state, ranges, elements, materials,
                                       elements.strainIncrement, S, A, N, P, T, L, strainRate, 0,
                                       h.name, family, h.quantity);
                else
                    writeTensor(os, state, ranges, elements, materials, elements.strain, S, A, N, P,
                                T, L, h.name, family, h.tensorKind);
            } else if (h.chunkTag == kScalarChunk) {
                writeHistoryScalar(os, state, ranges, elements, materials, S, A, N, P, T, L, h.name,
                                   h.channel, family, h.quantity);
            }
        }

        auto measureChunk = [&](const double* tensors, const Measure& measure,
                                std::int32_t argument, AE entry, std::int32_t quantity) {
            writeTensorMeasure(os, state, ranges, elements, materials, tensors, S, A, N, P, T, L,
                               measure, argument, names.entry(entry), family, quantity);
        };
        const bool stressListed = std::any_of(histories.begin(), histories.end(), [](auto& h) {
            return h.chunkTag == kTensorChunk && h.tensorKind == kTensorStress;
        });
        if (!stressListed) {
            measureChunk(elements.stress, pressure, 0, AE::Pressure, 26);
            measureChunk(elements.stress, effectiveStress, 0, AE::EffectiveStress, 31);
        }
        if (attributeWritten(settings, AttributeSetting::FeScalarEffStressSigned))
            measureChunk(elements.stress, signedEffectiveStress, 0, AE::EffectiveStressSigned, 31);
        if (attributeWritten(settings, AttributeSetting::FeScalarPrincipalStress)) {
            const AE stresses[3] = {AE::FirstPrincipalStress, AE::SecondPrincipalStress,
                                    AE::ThirdPrincipalStress};
            for (std::int32_t k = 0; k < 3; ++k)
                measureChunk(elements.stress, principalValue, k, stresses[k], 31);
        }
        if (attributeWritten(settings, AttributeSetting::FeScalarPrincipalStrain)) {
            // Stored strains carry engineering shear; principal strains need tensor shear.
            const Measure principalStrain = [](const Tensor6& t, std::int32_t k) {
                Tensor6 h = t;
                h[3] *= 0.5f;
                h[4] *= 0.5f;
                h[5] *= 0.5f;
                return principalValue(h, k);
            };
            const AE strains[3] = {AE::FirstPrincipalStrain, AE::SecondPrincipalStrain,
                                   AE::ThirdPrincipalStrain};
            for (std::int32_t k = 0; k < 3; ++k)
                measureChunk(elements.strain, principalStrain, k, strains[k], 32);
        }

        if (materials.userOutputSwitches != nullptr) {
            for (std::int32_t j = 0; j < kUserOutputSlots; ++j) {
                if (materials.userOutputSwitches[j] != 1) continue;
                std::string_view name;
                if (materials.userOutputNames != nullptr) {
                    const char* field =
                        materials.userOutputNames + std::size_t(j) * kUserOutputNameWidth;
                    std::size_t n = 0;
                    while (n < std::size_t(kUserOutputNameWidth) && field[n] != '\0')
                        ++n;
                    name = std::string_view(field, n);
                }
                writeHistoryScalar(os, state, ranges, elements, materials, S, A, N, P, T, L, name,
                                   j, family, 0);
            }
        }
        if (isShell(family) && elements.thickness != nullptr)
            writeThickness(os, state, ranges, elements, S, A, N, R, T, names.entry(AE::Thickness),
                           family, 18);
    }

    if (A < E) writeErodedElements(os, state, elements.erosionFlags, E, family);
}

} // namespace trv_output
