#include "model/bucket_grids.hpp"

#include "model/faces.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace tervane {

namespace {

// trunc(v) + 1 held within lo .. hi before any conversion, so that a far or non-finite
// coordinate cannot overflow the integer.
std::int32_t cell_number(double v, std::int32_t lo, std::int32_t hi) {
    if (!(v >= static_cast<double>(lo) - 1.0)) return lo;
    if (!(v < static_cast<double>(hi))) return hi;
    return std::clamp(static_cast<std::int32_t>(std::trunc(v)) + 1, lo, hi);
}

} // namespace

void bucket_grid_dims(std::int32_t target, BucketGrid& grid) {
    double extent[3];
    for (int a = 0; a < 3; ++a)
        extent[a] = grid.box[a + 3] - grid.box[a];
    const double volume = extent[0] * extent[1] * extent[2];
    if (volume == 0.0) {
        grid.n[0] = grid.n[1] = grid.n[2] = 0;
        return;
    }
    const double edge = std::cbrt(volume / static_cast<double>(static_cast<float>(target)));
    // A count above the target would only be lowered to it by the loop below, one step at a
    // time, so it starts there.
    const std::int32_t top = std::max(target, 1);
    for (int a = 0; a < 3; ++a) {
        const double q = extent[a] / edge;
        grid.n[a] = q >= 2.0 && q < static_cast<double>(top)
                        ? static_cast<std::int32_t>(std::trunc(q))
                        : (q >= static_cast<double>(top) ? top : 1);
    }
    while (std::int64_t{grid.n[0]} * grid.n[1] * grid.n[2] > target) {
        const std::int32_t largest = std::max({grid.n[0], grid.n[1], grid.n[2]});
        for (int a = 0; a < 3; ++a)
            if (grid.n[a] == largest) --grid.n[a];
    }
    for (int a = 0; a < 3; ++a)
        grid.cell[a] = extent[a] / static_cast<double>(static_cast<float>(grid.n[a]));
}

std::int32_t bucket_cell_of(const BucketGrid& grid, int a, double x) {
    return cell_number((x - grid.box[a]) / grid.cell[a], 1, std::max(grid.n[a], 1));
}

void face_bucket_fill(const std::int32_t* faces, std::int32_t count, const std::int32_t* active,
                      const double* coordinates, const double* velocities, double sweep_time,
                      const BucketGrid& grid, std::int32_t start, std::int32_t* pointers,
                      std::int32_t* entries, std::int32_t* ranges, std::int32_t& retry,
                      float& scale) {
    retry = 0;
    const std::int32_t cells = grid.cells();
    assert(cells <= count);
    std::fill(pointers, pointers + count + 1, 0);
    const bool sweep = sweep_time != 0.0 && velocities != nullptr;

    // Count pass: each active face's cell range, and one registration per cell of it.
    const auto cells_of = [&](std::int32_t k, auto visit) {
        std::int32_t* r = ranges + 6 * std::int64_t{k};
        for (std::int32_t k3 = r[2]; k3 <= r[5]; ++k3)
            for (std::int32_t j = r[1]; j <= r[4]; ++j)
                for (std::int32_t i = r[0]; i <= r[3]; ++i)
                    visit(i + grid.n[0] * ((j - 1) + grid.n[1] * (k3 - 1)));
    };
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t f = faces[k];
        if (active[f - 1] == 0) continue;
        std::int32_t nodes[kFaceNodesMax];
        face_nodes(f, nodes);
        double lo[3] = {1.0e20, 1.0e20, 1.0e20}, hi[3] = {-1.0e20, -1.0e20, -1.0e20};
        for (int j = 0; j < kFaceNodesMax && nodes[j] != 0; ++j) {
            const std::int64_t p = 3 * (std::int64_t{nodes[j]} - 1);
            for (int a = 0; a < 3; ++a) {
                const double x = coordinates[p + a];
                const double y = sweep ? x + velocities[p + a] * sweep_time : x;
                lo[a] = std::min({lo[a], x, y});
                hi[a] = std::max({hi[a], x, y});
            }
        }
        const double grow = 0.2 * std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
        std::int32_t* r = ranges + 6 * std::int64_t{k};
        for (int a = 0; a < 3; ++a) {
            if (grid.n[a] <= 0) { // no cells: the face is in none
                r[a] = 1;
                r[a + 3] = 0;
                continue;
            }
            const double c = grid.cell[a];
            r[a] = cell_number((lo[a] - grow - grid.box[a]) / c, 1, grid.n[a] + 1);
            r[a + 3] = cell_number((hi[a] + grow - grid.box[a]) / c, 0, grid.n[a]);
        }
        cells_of(k, [&](std::int32_t c) { ++pointers[c - 1]; });
    }
    for (std::int32_t c = 1; c <= cells; ++c)
        pointers[c] += pointers[c - 1];
    const std::int64_t total = pointers[cells];
    const std::int64_t capacity = std::int64_t{kBucketEntriesPerFace} * count;
    if (total > capacity) {
        retry = 1;
        scale = 0.99f * static_cast<float>(capacity) / static_cast<float>(total);
        return;
    }

    // Place pass: each cell filled from its end, so a later face of the list comes first.
    for (std::int32_t k = 0; k < count; ++k) {
        if (active[faces[k] - 1] == 0) continue;
        cells_of(k, [&](std::int32_t c) { entries[--pointers[c - 1]] = start + k; });
    }
    for (std::int32_t c = 0; c <= cells; ++c)
        ++pointers[c];
}

} // namespace tervane
