/*
 * Turns views of glue lines, spot-weld lists and material directions into chunks on a stream. Each
 * writeData walks its view, gets a checked member count from memberCount, and passes one item at a
 * time to the chunk methods of its class. Those methods keep one order: prepareBuffer with the
 * byte size, appendHead with chunk number and state, the fixed fields, the values per member, and
 * writeChunk last. The size is computed apart from the appends, so a field added to a chunk must
 * be added to its size as well.
 */
#include "output/joint_writers.hpp"

#include "core/run_state.hpp"

#include <iostream>

namespace trv_output {

namespace {

// Strides and 0-based offsets within one record: a point takes 20 reals, with x, y, z at 16 to 18
// and damage at 12.
constexpr int kGlueLineWords = 100;
constexpr int kGluePointReals = 20;
constexpr int kGlueDamage = 12;
constexpr int kGluePosition = 16;

constexpr int kListWords = 100;
constexpr int kWeldWords = 20;
constexpr int kWeldDamage = 12;
constexpr int kWeldPosition = 13; // position 13..15, axis 16..18
constexpr int kListRadius = 6;
constexpr int kListHeight = 7;

// Members from first to last (1-based, inclusive). An empty range has last = first - 1; a
// range running further backwards would size the chunk from a negative count.
std::int32_t memberCount(std::int32_t first, std::int32_t last) {
    // Widened before subtracting, so extreme int32 values cannot overflow. First 5 with last 4
    // gives 0 and passes; last 3 gives -1 and ends the run.
    const std::int64_t n = std::int64_t{last} - first + 1;
    if (n < 0 || n > (std::int64_t{1} << 26)) {
        std::cerr << " Error: Output buffer array size exceeds addressable size.\n";
        tervane::program_exit_(1);
    }
    return static_cast<std::int32_t>(n);
}

// Clamps before the conversion to unsigned, where a negative count would become a huge size.
std::size_t count(std::int32_t n) {
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

} // namespace

void GlueWriter::writeLine(std::ostream& os, std::int32_t state, const double* firstPoint,
                           std::int32_t lineId, std::int32_t pointCount, std::int32_t endFlag) {
    // 20 bytes are three 4-byte fields and 8 for the head; each point adds four floats, so 3
    // points need 68.
    prepareBuffer(20 + 16 * count(pointCount), true);
    appendHead(1054, state);
    appendI32(lineId);
    appendI32(pointCount);
    appendI32(endFlag);
    for (std::int32_t p = 0; p < pointCount; ++p) {
        const double* r = firstPoint + static_cast<std::ptrdiff_t>(p) * kGluePointReals;
        for (int j = 0; j < 3; ++j)
            appendF32(static_cast<float>(r[kGluePosition + j]));
        appendF32(static_cast<float>(r[kGlueDamage]));
    }
    writeChunk(os);
}

void GlueWriter::writeData(std::ostream& os, std::int32_t state, const GlueView& glue) {
    for (std::int32_t i = 0; i < glue.count; ++i) {
        const std::int32_t* w = glue.lines + static_cast<std::ptrdiff_t>(i) * kGlueLineWords;
        const std::int32_t n = memberCount(w[1], w[2]);
        // Slots are 1-based, hence w[1] - 1. An empty range keeps the base pointer, as its first
        // slot need not exist.
        const double* first =
            n > 0 ? glue.points + static_cast<std::ptrdiff_t>(w[1] - 1) * kGluePointReals
                  : glue.points;
        writeLine(os, state, first, w[0], n, w[3]);
    }
}

void SpotWeldWriter::writeList(std::ostream& os, std::int32_t state, const std::int32_t* firstWeld,
                               const double* firstWeldReals, std::int32_t listId,
                               std::int32_t weldCount, float radius, float height) {
    // 32 bytes per weld: the number, six floats of position and axis, and the damage.
    prepareBuffer(24 + 32 * count(weldCount), true);
    appendHead(1055, state);
    appendI32(listId);
    appendI32(weldCount);
    appendF32(radius);
    appendF32(height);
    for (std::int32_t w = 0; w < weldCount; ++w) {
        const std::int32_t* iw = firstWeld + static_cast<std::ptrdiff_t>(w) * kWeldWords;
        const double* rw = firstWeldReals + static_cast<std::ptrdiff_t>(w) * kWeldWords;
        appendI32(iw[0]);
        for (int j = 0; j < 6; ++j)
            appendF32(static_cast<float>(rw[kWeldPosition + j]));
        appendF32(static_cast<float>(rw[kWeldDamage]));
    }
    writeChunk(os);
}

void SpotWeldWriter::writeData(std::ostream& os, std::int32_t state, const SpotWeldView& welds) {
    for (std::int32_t j = 0; j < welds.count; ++j) {
        const std::int32_t* w = welds.lists + static_cast<std::ptrdiff_t>(j) * kListWords;
        const double* r = welds.listReals + static_cast<std::ptrdiff_t>(j) * kListWords;
        const std::int32_t n = memberCount(w[1], w[2]);
        // One offset serves both weld arrays because their records share the 20-word stride.
        const std::ptrdiff_t first = n > 0 ? static_cast<std::ptrdiff_t>(w[1] - 1) * kWeldWords : 0;
        writeList(os, state, welds.welds + first, welds.weldReals + first, w[0], n,
                  static_cast<float>(r[kListRadius]), static_cast<float>(r[kListHeight]));
    }
}

void MaterialWriter::writeElements(std::ostream& os, std::int32_t state,
                                   const std::int32_t* elementIds, std::int32_t materialId,
                                   std::int32_t count) {
    // Qualified because the parameter count hides the helper of the same name.
    prepareBuffer(12 + 4 * trv_output::count(count), true);
    appendHead(1056, state);
    appendI32(materialId);
    if (count > 0) appendBytes(elementIds, 4 * static_cast<std::size_t>(count));
    writeChunk(os);
}

void MaterialWriter::writeDirections(std::ostream& os, std::int32_t state, const double* vectors,
                                     std::int32_t materialId, std::int32_t directionsPerElement,
                                     std::int32_t realCount) {
    prepareBuffer(16 + 4 * count(realCount), true);
    appendHead(1057, state);
    appendI32(materialId);
    appendI32(directionsPerElement);
    for (std::int32_t i = 0; i < realCount; ++i)
        appendF32(static_cast<float>(vectors[i]));
    writeChunk(os);
}

void MaterialWriter::writeData(std::ostream& os, std::int32_t state,
                               const MaterialDirectionView& m) {
    for (std::int32_t i = 0; i < m.count; ++i) {
        // Offsets are 1-based and entry i + 1 ends item i, so both arrays need m.count + 1
        // entries. Offsets 4 and 10 mean members 4 to 9, six in all; equal offsets mean none.
        const std::int32_t e0 = m.elementOffsets[i], e1 = m.elementOffsets[i + 1];
        const std::int32_t v0 = m.directionOffsets[i], v1 = m.directionOffsets[i + 1];
        const std::int32_t elements = memberCount(e0, e1 - 1);
        const std::int32_t vectors = memberCount(v0, v1 - 1);
        writeElements(os, state, m.elementIds + (e0 - 1), m.materialIds[i], elements);
        // Offsets count vectors, not reals: from vector 4, six vectors start at real 9 and give 18
        // reals.
        writeDirections(os, state, m.directions + 3 * static_cast<std::ptrdiff_t>(v0 - 1),
                        m.materialIds[i], m.directionCounts[i], 3 * vectors);
    }
}

} // namespace trv_output
