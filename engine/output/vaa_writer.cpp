/*
 * Turns an assessment view into chunks of raw words. writeData checks the view, works out where
 * each vital volume and frame begins in the flat arrays, and hands those slices to writeGrid,
 * writeHitPoints and writeLayers. Each of these calls prepareBuffer with the chunk's byte count,
 * appends the head and payload in file order and ends with writeChunk. Failures rely on
 * program_exit_ not returning.
 */
#include "output/vaa_writer.hpp"

#include "core/run_state.hpp"

#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <vector>

namespace trv_output {

namespace {

[[noreturn]] void vaaFailed(const char* message) {
    std::cerr << " Error: " << message << "\n";
    tervane::program_exit_(1);
}

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Tests by division, so the product itself is never formed; both arguments must be non-negative.
// With a = 10 the quotient is 922337203685477580, so b = 922337203685477581 is the first value
// reported.
bool mulOverflows(std::int64_t a, std::int64_t b) {
    return a != 0 && b > kMax / a;
}

} // namespace

void VaaWriter::writeGrid(std::ostream& os, std::int32_t tag, std::int32_t state,
                          std::int32_t constant, std::int32_t frame, std::int32_t volume,
                          const std::int32_t* nxy, const float* angles, const float* settings,
                          const float* origin, const float* directions, const float* values) {
    if (nxy[0] < 1 || nxy[1] < 1) vaaFailed("Invalid VAA grid dimensions.");
    const std::size_t cells = static_cast<std::size_t>(nxy[0]) * static_cast<std::size_t>(nxy[1]);
    // Twenty words come before the values: five for head, constant, frame and volume, then 2 + 2 +
    // 2 + 3 + 6. A 4 x 3 grid takes 80 + 48 = 128 bytes. A field appended below must be added to
    // this sum too.
    prepareBuffer(4 * (5 + 2 + 2 + 2 + 3 + 6) + 4 * cells, true);
    appendHead(tag, state);
    appendI32(constant);
    // The argument counts frames from 0, the file from 1.
    appendI32(frame + 1);
    appendI32(volume);
    appendI32(nxy[0]);
    appendI32(nxy[1]);
    appendBytes(angles, 2 * sizeof(float));
    appendBytes(settings, 2 * sizeof(float));
    appendBytes(origin, 3 * sizeof(float));
    appendBytes(directions, 6 * sizeof(float));
    appendBytes(values, cells * sizeof(float));
    writeChunk(os);
}

void VaaWriter::writeHitPoints(std::ostream& os, std::int32_t tag, std::int32_t state,
                               std::int32_t constant, std::int32_t frame, std::int32_t volume,
                               const std::int32_t* nxy, const float* points, const float* filter) {
    if (nxy[0] < 1 || nxy[1] < 1) vaaFailed("Invalid VAA grid dimensions.");
    const std::int64_t cells = std::int64_t{nxy[0]} * nxy[1];
    if (mulOverflows(12, cells))
        vaaFailed("VAA hit point payload byte count exceeds addressable size.");
    prepareBuffer(28 + 12 * static_cast<std::size_t>(cells), true);
    appendHead(tag, state);
    appendI32(constant);
    appendI32(frame + 1);
    appendI32(volume);
    appendI32(nxy[0]);
    appendI32(nxy[1]);
    std::uint32_t nanBits = 0x7FC00000u;
    float nan;
    std::memcpy(&nan, &nanBits, sizeof nan);
    for (std::int64_t c = 0; c < cells; ++c) {
        const float* p = points + 3 * c;
        // A cell is kept or masked as a whole: one non-finite coordinate turns all three into NaN,
        // and so does a filter value that is zero, negative or NaN. A masked cell still takes its
        // 12 bytes, so its position in the chunk identifies it.
        const bool kept = filter == nullptr || (filter[c] > 0.0f && std::isfinite(p[0]) &&
                                                std::isfinite(p[1]) && std::isfinite(p[2]));
        for (int a = 0; a < 3; ++a)
            appendF32(kept ? p[a] : nan);
    }
    writeChunk(os);
}

void VaaWriter::writeLayers(std::ostream& os, std::int32_t state, std::int32_t constant,
                            std::int32_t frame, std::int32_t volume, std::int32_t hitPoint,
                            std::int64_t layers, const std::int32_t* materials,
                            const float* thicknesses, const float* angles,
                            const std::int32_t* parts, const float* lineOfFire) {
    if (layers < 0) {
        std::cerr << " Error: Output buffer array size exceeds addressable size.\n";
        tervane::program_exit_(1);
    }
    const std::size_t L = static_cast<std::size_t>(layers);
    // Six head words make 24 bytes, and each layer adds one 4-byte entry to each of five arrays,
    // written one whole array after another. Three layers give 24 + 60 = 84 bytes.
    prepareBuffer(24 + 20 * L, true);
    appendHead(1070, state);
    appendI32(constant);
    appendI32(frame + 1);
    appendI32(volume);
    appendI32(hitPoint);
    appendBytes(materials, 4 * L);
    appendBytes(thicknesses, 4 * L);
    appendBytes(angles, 4 * L);
    appendBytes(parts, 4 * L);
    appendBytes(lineOfFire, 4 * L);
    writeChunk(os);
}

void VaaWriter::writeData(std::ostream& os, const VaaView& v) {
    const std::int32_t V = v.vitalVolumeCount;
    if (V < 0) vaaFailed("Invalid VAA vital-volume count.");
    // Must come before settings is read below. The layer arrays are left to the cell loop, because
    // a view in which no cell has layers may lack them.
    if (v.settings == nullptr || v.realSettings == nullptr || v.frameAngles == nullptr ||
        v.frameOrigins == nullptr || v.frameDirections == nullptr || v.damage == nullptr ||
        v.layerPointers == nullptr || v.hitPoints == nullptr ||
        (V > 0 && (v.fragmentDamage == nullptr || v.vitalVolumes == nullptr)))
        vaaFailed("Incomplete VAA vital-volume output data.");
    const std::int32_t nxy[2] = {v.settings[2], v.settings[3]};
    const std::int32_t frames = v.settings[14];
    if (frames < 1) vaaFailed("Invalid VAA frame count.");
    if (nxy[0] < 1 || nxy[1] < 1) vaaFailed("Invalid VAA grid dimensions.");
    const std::int64_t C = std::int64_t{nxy[0]} * nxy[1];
    if (mulOverflows(frames, C)) vaaFailed("VAA vital-volume data exceeds addressable size.");
    const std::int64_t G = frames * C;
    if (mulOverflows(10, G)) vaaFailed("VAA vital-volume layer pool exceeds addressable size.");
    // C counts the cells of a frame, G the cells of a volume and P the layer slots of a volume's
    // pool. A 4 x 3 grid with 2 frames gives 12, 24 and 240; for i = 1 and j = 1 the cells start
    // at 24 + 12 = 36 and the pool at 240.
    const std::int64_t P = 10 * G;
    std::vector<std::int32_t> ids;
    // With no vital volumes the loop still runs once under id 1, writing the damage grid and
    // unfiltered hit points but no fragment chunks.
    for (std::int32_t i = 0; i < std::max(V, 1); ++i) {
        std::int32_t id = 1;
        if (V > 0) {
            id = v.vitalVolumes[3 * std::int64_t{i}];
            if (id < 1) vaaFailed("VAA vital-volume ID must be positive.");
            for (std::int32_t earlier : ids)
                if (earlier == id) vaaFailed("VAA vital-volume IDs must be unique.");
            ids.push_back(id);
        }
        if (mulOverflows(i, G)) vaaFailed("VAA vital-volume data offset exceeds addressable size.");
        if (mulOverflows(i, P))
            vaaFailed("VAA vital-volume layer offset exceeds addressable size.");
        const std::int64_t cellBase = i * G, poolBase = i * P;
        for (std::int32_t j = 0; j < frames; ++j) {
            if (j == std::numeric_limits<std::int32_t>::max())
                vaaFailed("VAA window id exceeds output format limit.");
            const std::int64_t o = cellBase + j * C;
            if (o > kMax / 3)
                vaaFailed("VAA vital-volume hit point offset exceeds addressable size.");
            const float* angles = v.frameAngles + 2 * std::int64_t{j};
            const float* origin = v.frameOrigins + 3 * std::int64_t{j};
            const float* dirs = v.frameDirections + 6 * std::int64_t{j};
            writeGrid(os, 1069, 0, 1, j, id, nxy, angles, v.realSettings + 4, origin, dirs,
                      v.damage + o);
            if (V > 0)
                writeGrid(os, 1072, 0, 1, j, id, nxy, angles, v.realSettings + 4, origin, dirs,
                          v.fragmentDamage + o);
            writeHitPoints(os, 1071, 0, 1, j, id, nxy, v.hitPoints + 3 * o,
                           V > 0 ? v.damage + o : nullptr);
            if (V > 0)
                writeHitPoints(os, 1073, 0, 1, j, id, nxy, v.hitPoints + 3 * o,
                               v.fragmentDamage + o);
            for (std::int64_t k = 0; k < C; ++k) {
                const std::int64_t cell = o + k;
                // layerPointers holds running end positions within one volume's pool, so a cell
                // starts where the cell before it ended. The count restarts at 0 with each volume
                // but runs on across its frames. Ends of 3, 3 and 7 mean 3 layers, none, then 4.
                const std::int64_t start = (j == 0 && k == 0) ? 0 : v.layerPointers[cell - 1];
                const std::int64_t end = v.layerPointers[cell];
                // The upper bound is the volume's pool, not a share per cell, so a single cell may
                // hold more than 10 layers.
                if (start < 0 || end < start || end > P)
                    vaaFailed("Invalid VAA vital-volume layer pointers.");
                if (start == end) continue;
                if (v.layerMaterials == nullptr || v.layerParts == nullptr ||
                    v.layerThicknesses == nullptr || v.layerAngles == nullptr ||
                    v.layerLineOfFire == nullptr)
                    vaaFailed("Incomplete VAA vital-volume layer data.");
                if (k >= 2147483648LL) vaaFailed("VAA hit point id exceeds output format limit.");
                const std::int64_t at = poolBase + start;
                writeLayers(os, 0, 1, j, id, static_cast<std::int32_t>(k), end - start,
                            v.layerMaterials + at, v.layerThicknesses + at, v.layerAngles + at,
                            v.layerParts + at, v.layerLineOfFire + at);
            }
        }
    }
}

} // namespace trv_output
