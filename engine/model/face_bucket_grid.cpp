#include "model/face_bucket_grid.hpp"

#include "core/named_arrays.hpp"
#include "model/faces.hpp"
#include "model/face_shape_nodes.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {
namespace {

// Bounding box of a face's nodes; false for a face without nodes.
bool face_box(std::int32_t f, const double* coords, double* lo, double* hi) {
    std::int32_t nodes[kFaceNodesMax];
    face_shape_nodes(f, nodes);
    for (int d = 0; d < 3; ++d) {
        lo[d] = 1.0e20;
        hi[d] = -1.0e20;
    }
    bool any = false;
    for (int k = 0; k < kFaceNodesMax && nodes[k] != 0; ++k) {
        const double* x = coords + 3 * (static_cast<std::int64_t>(nodes[k]) - 1);
        for (int d = 0; d < 3; ++d) {
            lo[d] = std::min(lo[d], x[d]);
            hi[d] = std::max(hi[d], x[d]);
        }
        any = true;
    }
    return any;
}

// Cell range (from 1) of a face's widened box along one axis of the grid.
void axis_range(double lo, double hi, double w, double origin, double length, std::int32_t cells,
                std::int32_t& first, std::int32_t& last) {
    if (length <= 0.0) {
        first = last = 1;
        return;
    }
    const double n = static_cast<float>(cells);
    first = std::max<std::int32_t>(
        1, static_cast<std::int32_t>(std::floor((lo - w - origin) * n / length)) + 1);
    last = std::min<std::int32_t>(
        cells, static_cast<std::int32_t>(std::floor((hi + w - origin) * n / length)) + 1);
}

struct Grid {
    std::int32_t n[3];
    double origin[3];
    double length[3];
    std::int32_t cell(std::int32_t i, std::int32_t j, std::int32_t k) const {
        return i + n[0] * (j - 1) + n[0] * n[1] * (k - 1);
    }
};

// Calls visit(cell) for every cell of the face's range; false for a face without nodes.
template <class Visit>
bool for_face_cells(const Grid& g, std::int32_t f, const double* coords, Visit visit) {
    double lo[3], hi[3];
    if (!face_box(f, coords, lo, hi)) return false;
    const double w = 0.001 * std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
    std::int32_t a[3], b[3];
    for (int d = 0; d < 3; ++d)
        axis_range(lo[d], hi[d], w, g.origin[d], g.length[d], g.n[d], a[d], b[d]);
    for (std::int32_t k = a[2]; k <= b[2]; ++k)
        for (std::int32_t j = a[1]; j <= b[1]; ++j)
            for (std::int32_t i = a[0]; i <= b[0]; ++i)
                visit(g.cell(i, j, k));
    return true;
}

} // namespace

void face_bucket_grid_build(const std::int32_t* faces, std::int32_t n, std::int32_t r,
                            std::int32_t* starts, std::int32_t* entries, std::int32_t* dims,
                            double* box, const double* coords) {
    if (n <= 0) {
        for (int d = 0; d < 6; ++d)
            box[d] = 0.0;
        dims[0] = dims[1] = dims[2] = 1;
        starts[0] = 1;
        return;
    }
    // Grid box over all nodes of all faces, widened by 0.001 of its largest extent.
    double lo[3] = {1.0e20, 1.0e20, 1.0e20}, hi[3] = {-1.0e20, -1.0e20, -1.0e20};
    for (std::int32_t k = 0; k < n; ++k) {
        double a[3], b[3];
        if (!face_box(faces[k], coords, a, b)) continue;
        for (int d = 0; d < 3; ++d) {
            lo[d] = std::min(lo[d], a[d]);
            hi[d] = std::max(hi[d], b[d]);
        }
    }
    if (lo[0] > hi[0]) // no face has nodes: an empty box at the origin
        for (int d = 0; d < 3; ++d)
            lo[d] = hi[d] = 0.0;
    const double widen = 0.001 * std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
    Grid g{};
    for (int d = 0; d < 3; ++d) {
        box[d] = lo[d] - widen;
        box[d + 3] = hi[d] + widen;
        g.origin[d] = box[d];
        g.length[d] = box[d + 3] - box[d];
    }

    // About one cell per face; a box without volume (all faces on one point) gets one cell.
    const std::int64_t capacity = static_cast<std::int64_t>(std::max(r, 1)) * n;
    float h = static_cast<float>(std::max(n, 1));
    const double volume = g.length[0] * g.length[1] * g.length[2];
    if (volume > 0.0) {
        const double p = std::cbrt(static_cast<double>(h) / volume);
        for (int d = 0; d < 3; ++d)
            g.n[d] =
                std::max<std::int32_t>(1, static_cast<std::int32_t>(std::floor(p * g.length[d])));
    } else {
        g.n[0] = g.n[1] = g.n[2] = 1;
    }

    std::int32_t cells = 0;
    std::int64_t total = 0;
    for (;;) {
        while (static_cast<double>(g.n[0]) * g.n[1] * g.n[2] > h) {
            const std::int32_t m = std::max({g.n[0], g.n[1], g.n[2]});
            for (int d = 0; d < 3; ++d)
                if (g.n[d] == m) --g.n[d];
        }
        cells = g.n[0] * g.n[1] * g.n[2];
        std::fill(starts, starts + cells + 1, 0);
        for (std::int32_t k = 0; k < n; ++k)
            for_face_cells(g, faces[k], coords, [&](std::int32_t c) { ++starts[c - 1]; });
        for (std::int32_t c = 1; c <= cells; ++c)
            starts[c] += starts[c - 1];
        total = starts[cells];
        // One cell holds every face once, which always fits.
        if (total < capacity || cells == 1) break;
        h = std::max(1.0f, std::floor(0.9f * h));
    }

    // Fill each cell from its end, so the last face of the list comes first.
    for (std::int32_t k = 0; k < n; ++k)
        for_face_cells(g, faces[k], coords, [&](std::int32_t c) {
            const std::int32_t pos = starts[c - 1];
            entries[pos - 1] = faces[k];
            starts[c - 1] = pos - 1;
        });
    for (std::int32_t c = 0; c <= cells; ++c)
        starts[c] += 1;
    for (int d = 0; d < 3; ++d)
        dims[d] = g.n[d];
}

void face_bucket_grid(const std::int32_t* faces, std::int32_t n, std::int32_t r,
                      std::int32_t* starts, std::int32_t* entries, std::int32_t* dims,
                      double* box) {
    face_bucket_grid_build(faces, n, r, starts, entries, dims, box, ptr(ip_node_coord));
}

} // namespace tervane
