#include "model/bucket_grids.hpp"

#include "core/named_arrays.hpp"
#include "model/faces.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace tervane {

namespace {

// trunc(v) + 1 held within lo .. hi before any conversion, so that a far or non-finite
// coordinate cannot overflow the integer.
// Within lo - 1 <= v < hi the truncating conversion already gives trunc(v) + 1 in lo .. hi.
std::int32_t cell_number(double v, std::int32_t lo, std::int32_t hi) {
    if (!(v >= static_cast<double>(lo) - 1.0)) return lo;
    if (!(v < static_cast<double>(hi))) return hi;
    return static_cast<std::int32_t>(v) + 1;
}

// The nodes of face f in the order face_nodes gives them, up to its first 0 entry, read in
// place from the face records: the corners (a fourth equal to the third ends the list), then
// the higher-order nodes, at most kFaceNodesMax in all. Returns the count.
int face_node_list(const std::int32_t* records, const std::int32_t* extra_first,
                   const std::int32_t* extra, std::int32_t f, std::int32_t* nodes) {
    const std::int32_t* r = records + 6 * (std::int64_t{f} - 1);
    for (int j = 0; j < 3; ++j) {
        if (r[j] == 0) return j;
        nodes[j] = r[j];
    }
    int k = 3;
    if (r[3] != 0) {
        if (r[3] == r[2]) return 3;
        nodes[k++] = r[3];
    }
    const std::int64_t first = extra_first[f - 1], end = extra_first[f];
    for (std::int64_t j = first; j < end && k < kFaceNodesMax; ++j) {
        const std::int32_t n = extra[j - 1];
        // A first higher-order node equal to the third corner stands where the fourth corner
        // would, and ends the list as such a corner does.
        if (n == 0 || (k == 3 && n == r[2])) return k;
        nodes[k++] = n;
    }
    return k;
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

    // Count pass: each active face's cell range, and one registration per cell of it. The
    // grid's words are copied to locals first: the stores into pointers and entries could
    // otherwise alias them and have them read again at every cell.
    const std::int32_t nx = grid.n[0], ny = grid.n[1];
    const auto cells_of = [nx, ny, ranges](std::int32_t k, auto visit) {
        const std::int32_t* r = ranges + 6 * std::int64_t{k};
        const std::int32_t i0 = r[0], j0 = r[1], k0 = r[2], i1 = r[3], j1 = r[4], k1 = r[5];
        for (std::int32_t k3 = k0; k3 <= k1; ++k3)
            for (std::int32_t j = j0; j <= j1; ++j) {
                const std::int32_t row = nx * ((j - 1) + ny * (k3 - 1));
                for (std::int32_t i = i0; i <= i1; ++i)
                    visit(i + row);
            }
    };
    std::int32_t axis_n[3];
    double axis_edge[3], axis_origin[3];
    for (int a = 0; a < 3; ++a) {
        axis_n[a] = grid.n[a];
        axis_edge[a] = grid.cell[a];
        axis_origin[a] = grid.box[a];
    }
    const std::int32_t* records = ptr(ip_face_1);
    const std::int32_t* extra_first = ptr(ip_face_4);
    const std::int32_t* extra = ptr(ip_face_5);
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t f = faces[k];
        if (active[f - 1] == 0) continue;
        std::int32_t nodes[kFaceNodesMax];
        const int m = face_node_list(records, extra_first, extra, f, nodes);
        double lx = 1.0e20, ly = 1.0e20, lz = 1.0e20, hx = -1.0e20, hy = -1.0e20, hz = -1.0e20;
        for (int j = 0; j < m; ++j) {
            const double* x = coordinates + 3 * (std::int64_t{nodes[j]} - 1);
            lx = std::min(lx, x[0]);
            ly = std::min(ly, x[1]);
            lz = std::min(lz, x[2]);
            hx = std::max(hx, x[0]);
            hy = std::max(hy, x[1]);
            hz = std::max(hz, x[2]);
            if (!sweep) continue;
            const double* v = velocities + 3 * (std::int64_t{nodes[j]} - 1);
            const double y[3] = {x[0] + v[0] * sweep_time, x[1] + v[1] * sweep_time,
                                 x[2] + v[2] * sweep_time};
            lx = std::min(lx, y[0]);
            ly = std::min(ly, y[1]);
            lz = std::min(lz, y[2]);
            hx = std::max(hx, y[0]);
            hy = std::max(hy, y[1]);
            hz = std::max(hz, y[2]);
        }
        const double lo[3] = {lx, ly, lz}, hi[3] = {hx, hy, hz};
        const double grow = 0.2 * std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
        std::int32_t* r = ranges + 6 * std::int64_t{k};
        for (int a = 0; a < 3; ++a) {
            if (axis_n[a] <= 0) { // no cells: the face is in none
                r[a] = 1;
                r[a + 3] = 0;
                continue;
            }
            const double c = axis_edge[a];
            r[a] = cell_number((lo[a] - grow - axis_origin[a]) / c, 1, axis_n[a] + 1);
            r[a + 3] = cell_number((hi[a] + grow - axis_origin[a]) / c, 0, axis_n[a]);
        }
        cells_of(k, [pointers](std::int32_t c) { ++pointers[c - 1]; });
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
        const std::int32_t entry = start + k;
        cells_of(
            k, [pointers, entries, entry](std::int32_t c) { entries[--pointers[c - 1]] = entry; });
    }
    for (std::int32_t c = 0; c <= cells; ++c)
        ++pointers[c];
}

void node_list_bbox(const double* coordinates, const std::int32_t* nodes, std::int32_t count,
                    const std::int32_t* selector, const std::int32_t* exclusion, double* box) {
    for (int a = 0; a < 3; ++a) {
        box[a] = 1.0e20;
        box[a + 3] = -1.0e20;
    }
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t n = nodes[k];
        if (selector != nullptr && (selector[n - 1] != 1 || exclusion[n - 1] != 0)) continue;
        const double* x = coordinates + 3 * (std::int64_t{n} - 1);
        for (int a = 0; a < 3; ++a) {
            box[a] = std::min(box[a], x[a]);
            box[a + 3] = std::max(box[a + 3], x[a]);
        }
    }
}

void face_bucket_grid_build(const double* coordinates, const double* velocities,
                            const std::int32_t* external, const std::int32_t* selector,
                            const std::int32_t* exclusion, const double* speeds,
                            const std::int32_t* nodes, std::int32_t node_count,
                            const std::int32_t* faces, std::int32_t face_count, std::int32_t start,
                            double time_step, std::int32_t* ranges, std::int32_t* entries,
                            std::int32_t* pointers, double* speed_bounds, BucketGrid& grid) {
    node_list_bbox(coordinates, nodes, node_count, selector, exclusion, grid.box);
    const double grow = 0.001 * std::max({grid.box[3] - grid.box[0], grid.box[4] - grid.box[1],
                                          grid.box[5] - grid.box[2]});
    for (int a = 0; a < 3; ++a) {
        grid.box[a] -= grow;
        grid.box[a + 3] += grow;
    }
    // Without a node the box stays inverted: no cells.
    if (!(grid.box[3] >= grid.box[0])) {
        grid.n[0] = grid.n[1] = grid.n[2] = 0;
        std::fill(pointers, pointers + face_count + 1, 1);
        return;
    }
    const double sweep = 10.0 * time_step;
    float target = face_count < 3 ? 1.0f : static_cast<float>(face_count - 1);
    float scale = 1.0f;
    std::int32_t retry = 1;
    while (retry == 1) {
        // A grid of one cell always fits, so the target never needs to fall below it.
        target = std::max(1.0f, std::trunc(target * scale));
        bucket_grid_dims(static_cast<std::int32_t>(target), grid);
        face_bucket_fill(faces, face_count, external, coordinates, velocities, sweep, grid, start,
                         pointers, entries, ranges, retry, scale);
    }
    for (std::int32_t c = 1; c <= grid.cells(); ++c) {
        double bound = 0.0;
        for (std::int32_t e = pointers[c - 1]; e < pointers[c]; ++e) {
            const std::int32_t f = faces[entries[e - 1] - start];
            if (external[f - 1] == 0) continue;
            std::int32_t face[kFaceNodesMax];
            face_nodes(f, face);
            for (int j = 0; j < kFaceKindNodes[face_kind(f)]; ++j)
                if (face[j] > 0) bound = std::max(bound, 1.5 * speeds[face[j] - 1]);
        }
        speed_bounds[2 * (std::int64_t{c} - 1)] = bound;
    }
}

void element_nodes_reverse(std::int32_t* nodes, std::int32_t kind) {
    // New position j takes old node order[j] (from 1).
    static constexpr std::int8_t kOrder[7][16] = {
        {},
        {3, 2, 1},
        {4, 3, 2, 1},
        {3, 2, 1, 5, 4, 6},
        {4, 3, 2, 1, 7, 6, 5, 8, 9},
        {3, 2, 1, 7, 6, 5, 4, 9, 8, 10},
        {4, 3, 2, 1, 10, 9, 8, 7, 6, 5, 12, 11, 16, 15, 14, 13},
    };
    if (kind < 1 || kind > 6) return;
    std::int32_t old[kFaceNodesMax];
    std::copy_n(nodes, kFaceNodesMax, old);
    const std::int32_t n = kFaceKindNodes[kind];
    for (std::int32_t j = 0; j < n; ++j)
        nodes[j] = old[kOrder[kind][j] - 1];
    if (kind == 1) nodes[3] = nodes[2];
}

void face_node_weights(std::int32_t kind, double* weights) {
    std::fill_n(weights, kFaceNodesMax, 0.0);
    const auto set = [weights](int from, int to, double w) {
        for (int j = from; j < to; ++j)
            weights[j] = w;
    };
    switch (kind) {
    case 1:
        set(0, 3, 0.333333);
        break;
    case 2:
        set(0, 4, 0.25);
        break;
    case 3:
        set(3, 6, 1.0 / 3.0);
        break;
    case 4:
        set(0, 4, 0.027778);
        set(4, 8, 0.111111);
        set(8, 9, 0.444444);
        break;
    case 5:
        set(0, 3, 0.03333333);
        set(3, 9, 0.075);
        set(9, 10, 0.45);
        break;
    case 6:
        set(0, 4, 0.015625);
        set(4, 12, 0.046875);
        set(12, 16, 0.140625);
        break;
    default:
        break;
    }
}

} // namespace tervane
