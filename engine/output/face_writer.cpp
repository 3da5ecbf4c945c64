#include "output/face_writer.hpp"

#include "core/run_state.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "core/node_ids.hpp"

#include <iostream>
#include <limits>

namespace trv_output {

namespace {

constexpr int kFaceNodeWords = 6;
constexpr std::int32_t kFaceValueCode = 3995;
constexpr float kLargest = std::numeric_limits<float>::max();

std::size_t count(std::int32_t n) {
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

std::size_t exteriorCount(const FaceView& faces) {
    std::size_t m = 0;
    for (std::int32_t i = 0; i < faces.count; ++i)
        if (faces.exterior[i] != 0) ++m;
    return m;
}

[[noreturn]] void arrayTooLarge() {
    std::cerr << " Error: Output buffer array size exceeds addressable size.\n";
    tervane::program_exit_(1);
}

} // namespace

void FaceWriter::writeGeometry(std::ostream& os, std::int32_t state, const FaceView& faces) {
    prepareBuffer(8 + 24 * exteriorCount(faces), true);
    appendHead(1066, state);
    for (std::int32_t i = 0; i < faces.count; ++i) {
        if (faces.exterior[i] == 0) continue;
        appendI32(faces.elementIds[i]);
        appendI32(tervane::part_i2u(faces.partIds[i]));
        const std::int32_t* nodes =
            faces.faceNodes + static_cast<std::ptrdiff_t>(i) * kFaceNodeWords;
        for (int j = 0; j < 4; ++j)
            appendI32(tervane::node_i2u(nodes[j]));
    }
    writeChunk(os);
}

void FaceWriter::writeFaceValues(std::ostream& os, std::int32_t state, RangeTable& ranges,
                                 std::int32_t slots, const FaceView& faces, int quantity) {
    const std::string name =
        slotText(faces.valueNames + static_cast<std::ptrdiff_t>(quantity) * kNameFieldLength,
                 kNameFieldLength);
    const float* values = faces.values + static_cast<std::ptrdiff_t>(quantity) * faces.count;
    const std::size_t S = count(slots);
    std::vector<float> low(S, kLargest), high(S, -kLargest);

    prepareBuffer(12 + kNameFieldLength + 4 * exteriorCount(faces), true);
    appendHead(1067, state);
    appendI32(kFaceValueCode);
    appendName(name);
    for (std::int32_t i = 0; i < faces.count; ++i) {
        if (faces.exterior[i] == 0) continue;
        const float v = values[i];
        appendF32(v);
        const std::int32_t part = faces.partIds[i];
        if (part >= 1 && static_cast<std::size_t>(part) <= S) {
            low[part - 1] = std::min(low[part - 1], v);
            high[part - 1] = std::max(high[part - 1], v);
        }
    }
    writeChunk(os);

    for (std::size_t p = 1; p <= S; ++p) {
        MinMax m;
        m.name = name;
        m.minimum = low[p - 1];
        m.maximum = high[p - 1];
        if (m.minimum > m.maximum) m.minimum = m.maximum = 0.0f;
        m.category = 1;
        m.attribute = 62;
        m.quantity = 0;
        m.location = 2;
        m.owner = static_cast<std::int32_t>(p) <= tervane::part_total
                      ? tervane::part_i2u(static_cast<std::int32_t>(p))
                      : 0;
        m.layer = 1;
        mergeMinMax(rangeSlot(ranges, p - 1), m);
    }
}

void FaceWriter::writeState(std::ostream& os, std::int32_t state, RangeTable& ranges,
                            std::int32_t slots, const FaceView& faces) {
    writeGeometry(os, state, faces);
    for (int k = 0; k < kFaceValueBlocks; ++k)
        if (faces.valueSwitches[k] != 0) writeFaceValues(os, state, ranges, slots, faces, k);
}

void FaceWriter::writeRefinementInterfaces(std::ostream& os, std::int32_t state,
                                           const RefinementView& interfaces) {
    // Walk the records first: each record's length comes from its own first word.
    std::size_t words = 0;
    for (std::int32_t r = 0; r < interfaces.count; ++r) {
        const std::int64_t c = interfaces.interfaces[words];
        if (c + 1 < 0 || c + 1 >= (std::int64_t{1} << 29)) arrayTooLarge();
        words += static_cast<std::size_t>(5 * c + 6);
    }
    prepareBuffer(12 + 4 * words, true);
    appendHead(1059, state);
    appendI32(interfaces.count);
    appendBytes(interfaces.interfaces, 4 * words);
    writeChunk(os);
}

} // namespace trv_output
