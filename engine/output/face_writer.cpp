/*
 * Writes the exterior faces, their values and the refinement interfaces as chunks of the result
 * stream. The face list and the value chunks both walk the faces in index order and skip those
 * with a zero exterior flag, so the n-th value belongs to the n-th listed face. Values also widen
 * a minimum and maximum per part, which are merged into the range table once the chunk is written.
 * The list is filled by several threads, the values by one loop.
 */
#include "output/face_writer.hpp"

#include "core/run_state.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "core/node_ids.hpp"
#include "core/smp.hpp"

#include <cstring>
#include <iostream>
#include <limits>

namespace trv_output {

namespace {

// Stride of faceNodes from one face to the next; the list takes the first four words of a face.
constexpr int kFaceNodeWords = 6;
// Element id, part id and four node ids of an exterior face in the list.
constexpr std::size_t kFaceListBytes = 24;
// Faces a range of the list takes at least: below it a range costs more than its faces.
constexpr std::int64_t kFaceGrain = 2048;
constexpr std::int32_t kFaceValueCode = 3995;
constexpr float kLargest = std::numeric_limits<float>::max();

std::size_t count(std::int32_t n) {
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// Sizes the value chunk, so its test must stay the same as the one in the loop that appends the
// values.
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
    // Written again with every state: counted and filled on the threads, each range of faces
    // at the place that the exterior faces of the ranges before it leave.
    std::size_t counts[tervane::kSmpMaxRanges + 1] = {};
    tervane::smp_for(faces.count, kFaceGrain,
                     [&](std::int64_t first, std::int64_t end, std::int32_t k) {
                         std::size_t m = 0;
                         for (std::int64_t i = first; i < end; ++i)
                             if (faces.exterior[i] != 0) ++m;
                         counts[k + 1] = m;
                     });
    // Ranges that were not used add 0, so the last entry is the total however many ranges ran.
    for (std::size_t k = 1; k <= tervane::kSmpMaxRanges; ++k)
        counts[k] += counts[k - 1];
    const std::size_t exterior = counts[tervane::kSmpMaxRanges];
    prepareBuffer(8 + kFaceListBytes * exterior, true);
    appendHead(1066, state);
    const std::size_t at = buffer_.size();
    buffer_.resize(at + kFaceListBytes * exterior);
    unsigned char* list = buffer_.data() + at;
    // Needs the same split into ranges as the counting pass, hence the same count and grain. Each
    // range then writes only its own stretch of the list, and no lock is needed.
    tervane::smp_for(
        faces.count, kFaceGrain, [&](std::int64_t first, std::int64_t end, std::int32_t k) {
            unsigned char* out = list + kFaceListBytes * counts[k];
            for (std::int64_t i = first; i < end; ++i) {
                if (faces.exterior[i] == 0) continue;
                const std::int32_t* nodes = faces.faceNodes + i * kFaceNodeWords;
                const std::int32_t words[6] = {
                    faces.elementIds[i],         tervane::part_i2u(faces.partIds[i]),
                    tervane::node_i2u(nodes[0]), tervane::node_i2u(nodes[1]),
                    tervane::node_i2u(nodes[2]), tervane::node_i2u(nodes[3])};
                std::memcpy(out, words, kFaceListBytes);
                out += kFaceListBytes;
            }
        });
    writeChunk(os);
}

void FaceWriter::writeFaceValues(std::ostream& os, std::int32_t state, RangeTable& ranges,
                                 std::int32_t slots, const FaceView& faces, int quantity) {
    const std::string name =
        slotText(faces.valueNames + static_cast<std::ptrdiff_t>(quantity) * kNameFieldLength,
                 kNameFieldLength);
    const float* values = faces.values + static_cast<std::ptrdiff_t>(quantity) * faces.count;
    const std::size_t S = count(slots);
    // Reversed start values mark a part without exterior faces: its low stays above its high, and
    // the test before the merge turns both into 0.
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
        // A face whose part lies outside 1..S still has its value in the chunk; it only takes no
        // part in the ranges.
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
        // Slots beyond the last part have no user id to look up and get owner 0.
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
        // Tested before the length is used, as it decides where the next record is read. The sum
        // is formed in 64 bits; c = -1 passes and gives a record of one word.
        if (c + 1 < 0 || c + 1 >= (std::int64_t{1} << 29)) arrayTooLarge();
        // One word for c, 4(c + 1) node ids and c + 1 element ids make 5c + 6 words. For c = 3
        // that is 1 + 16 + 4 = 21.
        words += static_cast<std::size_t>(5 * c + 6);
    }
    prepareBuffer(12 + 4 * words, true);
    appendHead(1059, state);
    appendI32(interfaces.count);
    appendBytes(interfaces.interfaces, 4 * words);
    writeChunk(os);
}

} // namespace trv_output
