#pragma once
// The device assessment's constant block (156 bytes, one per device, kept current by the frame
// run), its fill from the grid records, the sample lattice that the three grid kernels share,
// and the echo block of a model the device builder made.
//
// Sample x of line (row0 + y, z) of a slice lies at P = P1 - (h x) d, with P1 = c - R d + a u +
// b v + 2R d the shooter's end; a and b place the line across the target, 2W wide.

#include "core/device_callable.hpp"
#include "gpu/vaa_initializer.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tervane::gpu::vaa {

struct dp_params {
    float boxMin[3];              // 0
    float boxMax[3];              // 12
    float centre[3];              // 24: target centre
    float cell[3];                // 36
    float direction[3];           // 48: from the target towards the shooter
    float axisU[3];               // 60
    float axisV[3];               // 72
    std::uint32_t n[3];           // 84: cells nx, ny, nz
    std::uint32_t lines;          // 96: N, shot-grid points per row and column
    std::uint32_t steps;          // 100: samples per line
    std::uint32_t row0;           // 104
    std::uint32_t rows;           // 108
    std::int32_t curve[4];        // 112: 0-based curve numbers, -1 none
    float radius;                 // 128: R, half length of a shot line
    float halfWidth;              // 132: W
    float step;                   // 136: h
    float capacity;               // 140: reference capacity
    float edgeSwitch;             // 144
    std::uint32_t faceProperties; // 148
    std::uint32_t tieBreak;       // 152
};
static_assert(sizeof(dp_params) == 156);

// The block from the two records; frame axes (1, 0, 0), (0, 1, 0), (0, 0, 1) and no slice.
dp_params fillConstantRecord(const VaaGridCounts& counts, const VaaGridGeometry& geometry);

// Sample x of line (row0 + y, z). A grid of one line per row puts its line through the
// centre (a line spacing of 2W / (N - 1) has no meaning there). Inline and device-callable:
// the grid kernels and the host frame run place their samples with this one body.
TV_HD inline void samplePoint(const dp_params& p, std::uint32_t x, std::uint32_t y,
                              std::uint32_t z, float* point) {
    float a = 0.0F, b = 0.0F;
    if (p.lines > 1) {
        const double last = static_cast<double>(p.lines) - 1.0;
        a = static_cast<float>((2.0 * z / last - 1.0) * p.halfWidth);
        b = static_cast<float>((2.0 * (p.row0 + y) / last - 1.0) * p.halfWidth);
    }
    const float r = p.radius, along = p.step * static_cast<float>(x);
    for (int k = 0; k < 3; ++k) {
        const float far = p.centre[k] - r * p.direction[k] + a * p.axisU[k] + b * p.axisV[k];
        const float shooter = far + 2.0F * r * p.direction[k];
        point[k] = shooter - along * p.direction[k];
    }
}

} // namespace tervane::gpu::vaa

namespace tervane::gpu {

// Echo rows: the label cut or padded to 30 characters, then the value.
std::string vaaEchoIntegerRow(std::string_view label, std::int64_t value);
std::string vaaEchoRealRow(std::string_view label, double value);
std::string vaaEchoVectorRow(std::string_view label, const double* value);
std::string vaaEntityTypeName(std::int32_t type);

// The lines of the block "[ VULNERABLE AREA ASSESSMENT ]" (command fields from 1; title of 160
// characters or none), and their output to the echo file.
std::vector<std::string> vaaEchoLines(const std::int32_t* commandIntegers,
                                      const double* commandReals, const char* title,
                                      const VaaGridCounts& counts, const VaaGridGeometry& geometry);
void vaaWriteEcho(const std::vector<std::string>& lines);

// The progress line after a frame, ended by a carriage return: percentage, a bar of 33
// characters, the frame number and its time (seconds with 2 decimals above 1000 ms, else ms).
std::string vaaFrameProgressLine(std::int32_t frame, std::int32_t frames, float milliseconds);

} // namespace tervane::gpu
