/*
 * Builds uniform cell grids over the boundary faces of part geometries and answers inside,
 * distance and volume queries from them, plus a nearest-face search that needs no grid. Building
 * takes two passes: part_grid_size stores cell counts and box and counts entries; then, with the
 * geometry's first cell set in ip_geo_buk0, part_grid_fill writes cell pointers and signed faces.
 * The grid queries reread the stored grid at each call and use current node coordinates.
 * entry_faces, written by the second pass and read by the inside test, and face_seen, used by the
 * volume sum, are shared by all calls, so calls must not overlap.
 */
#include "model/geometry_grids.hpp"

#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/vector_tensor.hpp"
#include "model/faces.hpp"
#include "model/part_boundaries.hpp"
#include "model/triangle_distance.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kPartGeometryFamily = 3006; // GEOMETRY_PART
constexpr std::int32_t kNoExternalFaces = 112;

// The 18 triangles of a sixteen-node face, as positions (from 1) in its face_nodes list.
constexpr std::int32_t kSixteenNodeTriangles[18][3] = {
    {1, 5, 12},   {5, 13, 12},  {6, 14, 5},   {13, 5, 14},  {2, 7, 6},  {7, 14, 6},
    {13, 16, 12}, {11, 12, 16}, {14, 15, 13}, {16, 13, 15}, {7, 8, 14}, {15, 14, 8},
    {11, 16, 10}, {4, 11, 10},  {15, 9, 16},  {10, 16, 9},  {15, 8, 9}, {3, 9, 8}};

struct Grid {
    std::int32_t n[3];
    double lo[3], hi[3], edge[3];
    std::int64_t cell0; // cells of the geometries before this one
};

Grid grid_of(std::int32_t i) {
    Grid g{};
    for (int d = 0; d < 3; ++d) {
        // Geometry i owns three words of ip_geo_list_nbuk and six of ip_geo_list_bbuk, minima
        // first: i = 2 reads counts 4..6, minima 7..9 and maxima 10..12. The floor of 1 keeps
        // later divisions by n[d] away from zero.
        g.n[d] = std::max(at(ip_geo_list_nbuk, 3 * std::int64_t{i - 1} + d + 1), 1);
        g.lo[d] = at(ip_geo_list_bbuk, 6 * std::int64_t{i - 1} + d + 1);
        g.hi[d] = at(ip_geo_list_bbuk, 6 * std::int64_t{i - 1} + d + 4);
        g.edge[d] = g.hi[d] - g.lo[d];
    }
    g.cell0 = at(ip_geo_buk0, i);
    return g;
}

// Cell index (from 1) along axis d of coordinate x, limited to the grid: a curved face can
// reach beyond the box built from the corners, and a grid of zero extent has one cell.
std::int32_t cell_index(const Grid& g, int d, double x) {
    // The negated comparisons here and below also send a NaN to cell 1 before it can reach the
    // integer cast.
    if (!(g.edge[d] > 0.0)) return 1;
    // With n = 4, lo = 0 and edge = 2, x = 1.2 gives floor(2.4) = 2, so cell 3; x = 2, on the
    // upper side of the box, gives 4 and is held at cell 4. The limit is tested in reals, so a far
    // coordinate cannot overflow the cast.
    const double c = std::floor(g.n[d] * (x - g.lo[d]) / g.edge[d]);
    if (!(c >= 0.0)) return 1;
    if (c >= g.n[d] - 1) return g.n[d];
    return static_cast<std::int32_t>(c) + 1;
}

// Cell number (from 1, over all geometries) of (ix, iy, iz).
std::int64_t cell_number(const Grid& g, std::int32_t ix, std::int32_t iy, std::int32_t iz) {
    // x runs fastest, which part_grid_distance relies on. With n = (4, 3, 2) and cell0 = 10, cell
    // (2, 3, 2) is 10 + 2 + 4 (2 + 3) = 32 and the last cell is 34.
    return g.cell0 + ix + std::int64_t{g.n[0]} * ((iy - 1) + std::int64_t{g.n[1]} * (iz - 1));
}

struct CellRange {
    std::int32_t lo[3], hi[3];
};

// Inclusive block of cells that the box of face f overlaps. Both passes take their blocks from
// here, so pass 2 writes as many entries as pass 1 counted, provided the coordinates do not change
// in between.
CellRange face_cells(const Grid& g, std::int32_t f) {
    double lower[3], upper[3];
    face_bbox(f, lower, upper);
    CellRange r{};
    for (int d = 0; d < 3; ++d) {
        r.lo[d] = cell_index(g, d, lower[d]);
        r.hi[d] = cell_index(g, d, upper[d]);
    }
    return r;
}

const double* node_x(const double* x, std::int32_t node) {
    return x + 3 * std::int64_t{node - 1};
}

// Corners 1..4 of face f, the third standing in for a missing fourth.
void corners(const std::int32_t* face1, std::int32_t f, std::int32_t* k) {
    const std::int32_t* r = face1 + 6 * std::int64_t{f - 1};
    k[0] = r[0], k[1] = r[1], k[2] = r[2], k[3] = r[3] != 0 ? r[3] : r[2];
}

// Unit normal of the stored corner order, (K3 - K1) x (K4 - K2), current coordinates.
void corner_normal(const double* x, const std::int32_t* k, double* n) {
    double a[3], b[3];
    for (int d = 0; d < 3; ++d) {
        a[d] = node_x(x, k[2])[d] - node_x(x, k[0])[d];
        b[d] = node_x(x, k[3])[d] - node_x(x, k[1])[d];
    }
    vec_cross(a, b, n);
    double length = 0.0;
    vec_normalize(n, length);
}

// Ray test of one triangle along axis k (i, j the other two): m is the nearest hit so far and
// v its value; v is 0 for a face whose outward normal points along the ray.
void ray_triangle(const double* a, const double* b, const double* c, const double* p, int k, int i,
                  int j, double sign, double& m, double& v) {
    // Twice the signed area of the triangle seen along k. Because (k, i, j) is a cyclic order of
    // the axes, d is the k component of (b - a) x (c - a), and its sign tells whether the stored
    // normal points along or against the ray.
    const double d = (b[i] - a[i]) * (c[j] - a[j]) - (c[i] - a[i]) * (b[j] - a[j]);
    if (0.5 * std::abs(d) < 1.0e-20) return;
    // Weights of b and c where the ray pierces the triangle's plane; they also give the height h
    // along k. The slack of 1e-5 below keeps a ray through an edge shared by two triangles from
    // slipping between them through rounding.
    const double lb = ((c[j] - a[j]) * (p[i] - a[i]) - (c[i] - a[i]) * (p[j] - a[j])) / d;
    const double lc = ((b[i] - a[i]) * (p[j] - a[j]) - (b[j] - a[j]) * (p[i] - a[i])) / d;
    const double la = 1.0 - lb - lc;
    if (la < -1.0e-5 || lb < -1.0e-5 || lc < -1.0e-5) return;
    const double h = la * a[k] + lb * b[k] + lc * c[k];
    // Scales with the triangle: d = 8 gives 2e-6. Hits farther behind the point than this are
    // refused, while a point on the face still meets it.
    const double delta = std::sqrt(0.5 * std::abs(d)) * 1.0e-6;
    if (std::abs(p[k] - h) < m && h - p[k] >= -delta) {
        m = std::abs(p[k] - h);
        // For a hit 2 ahead, p[k] - h is -2. An outward normal along the ray gives v = -2, raised
        // to 0, which votes inside; one against the ray gives v = 2, which votes outside.
        v = sign * (d >= 0.0 ? 1.0 : -1.0) * (p[k] - h);
        if (v < delta) v = 0.0;
    }
}

std::vector<std::uint8_t> face_seen; // per face, for the volume sum; grows once

// Per position q of ip_geo_list in a part grid (words 6 (q - 1) ..): the entry, the face's
// four corners (the third repeated on a triangle) and its kind, so that the ray walks its
// cells' faces in list order instead of gathering them from the face table. A word 0 that does
// not match the list (a list filled elsewhere) sends the test back to the face table.
constexpr std::size_t kEntryWords = 6;
std::vector<std::int32_t> entry_faces;

} // namespace

void part_grid_cells(const double* edges, std::int64_t faces, double cubed_sizes, std::int32_t* n) {
    n[0] = n[1] = n[2] = 1;
    const double volume = edges[0] * edges[1] * edges[2];
    // A box of zero extent (or no face) keeps its one cell.
    if (!(volume > 0.0) || faces < 1) return;
    // h is the edge of a cube holding one face's share of the volume. Edges 4, 2, 1 with 8 faces
    // give h = 1 and n = (5, 3, 2). Those 30 cells exceed 8, so the largest counts drop, through
    // (4, 3, 2) and (3, 3, 2), to (2, 2, 2). The cap of 1e6 protects the cast and the 64-bit
    // product.
    const double h = std::cbrt(volume / static_cast<double>(faces));
    for (int d = 0; d < 3; ++d)
        n[d] = static_cast<std::int32_t>(std::min(edges[d] / h, 1.0e6)) + 1;
    // Equal largest counts drop together. None reaches zero, because faces is at least 1 and the
    // loop ends when all counts are 1.
    while (std::int64_t{n[0]} * n[1] * n[2] > faces) {
        const std::int32_t m = std::max({n[0], n[1], n[2]});
        for (int d = 0; d < 3; ++d)
            if (n[d] == m) --n[d];
    }
    // Faces much larger than the cells would each fill many cells: coarsen.
    const double cell = (edges[0] / n[0]) * (edges[1] / n[1]) * (edges[2] / n[2]);
    // Compares the mean cubed face size with 25 cell volumes. beta = 8 halves each count, 10 to 5.
    // Counts can only shrink here, so there are still no more cells than faces.
    const double beta = (cubed_sizes / static_cast<double>(faces)) / (25.0 * cell);
    if (beta > 1.0) {
        const double g = std::cbrt(beta);
        for (int d = 0; d < 3; ++d)
            n[d] = std::max(static_cast<std::int32_t>(std::round(n[d] / g)), 1);
    }
}

std::int64_t part_grid_size(std::int32_t i, std::int32_t p, std::int32_t line,
                            std::int32_t& cells) {
    std::vector<BoundaryFace> faces;
    part_boundary_faces(p, faces);
    const std::int64_t v = static_cast<std::int64_t>(faces.size());
    if (v == 0) msg_error(kPartGeometryFamily, i, line, 1, kNoExternalFaces, 1);

    const double* x = ptr(ip_node_coord);
    const std::int32_t* face1 = ptr(ip_face_1);
    double lo[3] = {1.0e20, 1.0e20, 1.0e20}, hi[3] = {-1.0e20, -1.0e20, -1.0e20};
    double s = 0.0;
    for (const BoundaryFace& b : faces) {
        const std::int32_t* r = face1 + 6 * std::int64_t{b.face - 1};
        for (int c = 0; c < 4; ++c) {
            // Zero marks the absent fourth corner of a triangle; node_x would address memory
            // before the array for it.
            if (r[c] == 0) continue;
            for (int d = 0; d < 3; ++d) {
                lo[d] = std::min(lo[d], node_x(x, r[c])[d]);
                hi[d] = std::max(hi[d], node_x(x, r[c])[d]);
            }
        }
        const double size = at(ip_face_size, b.face);
        s += size * size * size;
    }
    // The margin gives a flat part some thickness: a 10 x 10 x 0 sheet gets delta = 0.01 and a box
    // 0.02 thick, whose positive volume part_grid_cells can divide.
    const double delta = 0.001 * std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
    double e[3];
    for (int d = 0; d < 3; ++d) {
        lo[d] -= delta;
        hi[d] += delta;
        e[d] = hi[d] - lo[d];
    }

    std::int32_t n[3];
    part_grid_cells(e, v, s, n);
    for (int d = 0; d < 3; ++d) {
        at(ip_geo_list_nbuk, 3 * std::int64_t{i - 1} + d + 1) = n[d];
        at(ip_geo_list_bbuk, 6 * std::int64_t{i - 1} + d + 1) = lo[d];
        at(ip_geo_list_bbuk, 6 * std::int64_t{i - 1} + d + 4) = hi[d];
    }
    cells = n[0] * n[1] * n[2];

    // Every cell a face's box overlaps gets an entry.
    const Grid g = grid_of(i);
    std::int64_t entries = 0;
    for (const BoundaryFace& b : faces) {
        const CellRange r = face_cells(g, b.face);
        entries +=
            std::int64_t{r.hi[0] - r.lo[0] + 1} * (r.hi[1] - r.lo[1] + 1) * (r.hi[2] - r.lo[2] + 1);
    }
    return entries;
}

namespace {

// Position q owns the words from 6 (q - 1), so q = 3 fills 12..17. New words are 0, which matches
// no entry, since an entry is a signed face number from 1. Corners are copied here, so a changed
// face table needs a new fill, whereas moved nodes do not.
void remember_entry(std::int64_t q, std::int32_t entry) {
    const std::size_t w = kEntryWords * static_cast<std::size_t>(q - 1);
    if (entry_faces.size() < w + kEntryWords) {
        const std::size_t room_words = kEntryWords * static_cast<std::size_t>(room(ip_geo_list));
        entry_faces.resize(std::max(room_words, w + kEntryWords), 0);
    }
    const std::int32_t f = std::abs(entry);
    std::int32_t* e = entry_faces.data() + w;
    e[0] = entry;
    corners(ptr(ip_face_1), f, e + 1);
    e[5] = at(ip_face_1, 6 * std::int64_t{f - 1} + 5);
}

} // namespace

std::int64_t part_grid_fill(std::int32_t i, std::int32_t p, std::int64_t first) {
    std::vector<BoundaryFace> faces;
    part_boundary_faces(p, faces);
    const Grid g = grid_of(i);
    const std::int64_t cells = std::int64_t{g.n[0]} * g.n[1] * g.n[2];
    // Serves first as the entry count of each cell, then as its next free list position. Slot 0
    // stays unused because local cell numbers start at 1.
    std::vector<std::int64_t> next(static_cast<std::size_t>(cells) + 1, 0);
    std::vector<CellRange> ranges;
    ranges.reserve(faces.size());
    for (const BoundaryFace& b : faces) {
        ranges.push_back(face_cells(g, b.face));
        const CellRange& r = ranges.back();
        for (std::int32_t iz = r.lo[2]; iz <= r.hi[2]; ++iz)
            for (std::int32_t iy = r.lo[1]; iy <= r.hi[1]; ++iy)
                for (std::int32_t ix = r.lo[0]; ix <= r.hi[0]; ++ix)
                    ++next[static_cast<std::size_t>(cell_number(g, ix, iy, iz) - g.cell0)];
    }
    // Starting positions per cell, in cell order.
    std::int64_t position = first;
    // Counts 2, 0, 3 with first = 5 give pointers 5, 7, 7 and the return value 10. The queries end
    // a cell at the next cell's pointer, so the pointer after this geometry's last cell must hold
    // the returned position; it is not written here.
    for (std::int64_t c = 1; c <= cells; ++c) {
        const std::int64_t count = next[static_cast<std::size_t>(c)];
        at(ip_geo_list_ptr, g.cell0 + c) = static_cast<std::int32_t>(position);
        next[static_cast<std::size_t>(c)] = position;
        position += count;
    }
    // Faces in decreasing index, so that each cell lists them that way.
    for (std::size_t k = faces.size(); k-- > 0;) {
        const CellRange& r = ranges[k];
        const std::int32_t entry = faces[k].sign * faces[k].face;
        for (std::int32_t iz = r.lo[2]; iz <= r.hi[2]; ++iz)
            for (std::int32_t iy = r.lo[1]; iy <= r.hi[1]; ++iy)
                for (std::int32_t ix = r.lo[0]; ix <= r.hi[0]; ++ix) {
                    std::int64_t& slot =
                        next[static_cast<std::size_t>(cell_number(g, ix, iy, iz) - g.cell0)];
                    at(ip_geo_list, slot) = entry;
                    remember_entry(slot++, entry);
                }
    }
    return position;
}

void part_grid_contains(const double* point, std::int32_t i, double tolerance,
                        std::int32_t& inside) {
    inside = 0;
    const double a = std::max(tolerance, 1.0e-20);
    const Grid g = grid_of(i);
    for (int d = 0; d < 3; ++d)
        if (!(point[d] >= g.lo[d] && point[d] <= g.hi[d])) return;
    std::int32_t cell[3];
    for (int d = 0; d < 3; ++d)
        cell[d] = cell_index(g, d, point[d]);

    // Along the axis with the fewest cells, so that the ray crosses few of them.
    const int k = g.n[0] <= std::min(g.n[1], g.n[2]) ? 0 : g.n[1] <= g.n[2] ? 1 : 2;
    // The other two axes follow k cyclically, as the sign of d in ray_triangle requires.
    const int ti = k == 0 ? 1 : k == 1 ? 2 : 0;
    const int tj = k == 0 ? 2 : k == 1 ? 0 : 1;

    const double* x = ptr(ip_node_coord);
    const std::int32_t* face1 = ptr(ip_face_1);
    const std::int32_t* list = ptr(ip_geo_list);
    const std::int32_t* cell_ptr = ptr(ip_geo_list_ptr);

    double best = 1.0e20, value = 1.0e20;
    // The candidates are taken in ray order as they are found, so their number is not bounded
    // by a list.
    for (std::int32_t step = cell[k]; step <= g.n[k]; ++step) {
        std::int32_t c3[3] = {cell[0], cell[1], cell[2]};
        c3[k] = step;
        const std::int64_t c = cell_number(g, c3[0], c3[1], c3[2]);
        for (std::int32_t q = cell_ptr[c - 1]; q < cell_ptr[c]; ++q) {
            const std::int32_t entry = list[q - 1];
            const std::int32_t f = std::abs(entry);
            std::int32_t kn[4], kind = 0;
            const std::size_t w = kEntryWords * static_cast<std::size_t>(q - 1);
            if (w + kEntryWords <= entry_faces.size() && entry_faces[w] == entry) {
                const std::int32_t* e = entry_faces.data() + w;
                kn[0] = e[1], kn[1] = e[2], kn[2] = e[3], kn[3] = e[4], kind = e[5];
            } else {
                corners(face1, f, kn);
                kind = face1[6 * std::int64_t{f - 1} + 4];
            }
            double lo_i = 1.0e20, hi_i = -1.0e20, lo_j = 1.0e20, hi_j = -1.0e20;
            for (std::int32_t n : kn) {
                const double* xn = node_x(x, n);
                lo_i = std::min(lo_i, xn[ti]), hi_i = std::max(hi_i, xn[ti]);
                lo_j = std::min(lo_j, xn[tj]), hi_j = std::max(hi_j, xn[tj]);
            }
            // Widened by a tenth because a curved face can bulge past the box of its corners.
            const double wi = 0.1 * (hi_i - lo_i), wj = 0.1 * (hi_j - lo_j);
            if (point[ti] < lo_i - wi || point[ti] > hi_i + wi || point[tj] < lo_j - wj ||
                point[tj] > hi_j + wj)
                continue;
            // A flat face seen edge-on along the ray has no area for it to cross.
            if (kind != 6 && (hi_i == lo_i || hi_j == lo_j)) continue;

            const double sign = entry < 0 ? -1.0 : 1.0;
            double m = 1.0e20, v = 1.0e20;
            if (kind == 1 || kind == 3 || kind == 5) {
                ray_triangle(node_x(x, kn[0]), node_x(x, kn[1]), node_x(x, kn[2]), point, k, ti, tj,
                             sign, m, v);
            } else if (kind == 2 || kind == 4) {
                ray_triangle(node_x(x, kn[0]), node_x(x, kn[1]), node_x(x, kn[2]), point, k, ti, tj,
                             sign, m, v);
                // The second half, corners 1, 3, 4, shares m and v with the first, so the nearer
                // hit remains.
                ray_triangle(node_x(x, kn[0]), node_x(x, kn[2]), node_x(x, kn[3]), point, k, ti, tj,
                             sign, m, v);
            } else if (kind == 6) {
                std::int32_t nodes[kFaceNodesMax];
                face_nodes(f, nodes);
                for (const auto& t : kSixteenNodeTriangles) {
                    const std::int32_t n1 = nodes[t[0] - 1], n2 = nodes[t[1] - 1],
                                       n3 = nodes[t[2] - 1];
                    if (n1 == 0 || n2 == 0 || n3 == 0) continue;
                    ray_triangle(node_x(x, n1), node_x(x, n2), node_x(x, n3), point, k, ti, tj,
                                 sign, m, v);
                }
            }
            if (m >= 1.0e20) continue;
            // Near ties go to a face that says outside.
            if (v > a && std::abs(value) > v) m *= 0.99;
            // With best = 2, an outside vote wins up to 2.0002, while an inside vote must come
            // below 1.9998. Two equal hits with opposite votes therefore end outside, whichever is
            // met first.
            if ((v > a && m < 1.0001 * best) || (v <= a && m < 0.9999 * best)) {
                best = m;
                value = v;
            }
        }
    }
    // Without a hit, value is still 1e20 and the point is outside.
    if (a >= value) inside = 1;
}

void part_grid_distance(const double* point, std::int32_t i, double radius, double& distance,
                        double* direction) {
    distance = 1.0e20;
    direction[0] = direction[1] = direction[2] = 0.0;
    const Grid g = grid_of(i);
    std::int32_t lo[3], hi[3];
    for (int d = 0; d < 3; ++d) {
        const double size = g.edge[d] / g.n[d];
        if (!(size > 0.0)) {
            lo[d] = hi[d] = 1;
            continue;
        }
        // In reals first: a search radius of 1e20 must not overflow the cell index.
        const double a = std::trunc((point[d] - radius - g.lo[d]) / size);
        const double b = std::trunc((point[d] + radius - g.lo[d]) / size) + 1.0;
        // Cells of width 0.5 from lo = 0 with n = 4, a point at 1.2 and a radius of 0.4 give a =
        // 1, b = 4 and cells 2..4. Limits off the grid become n + 1 or 0, so that lo exceeds hi
        // and the search ends.
        lo[d] = !(a >= 1.0) ? 1 : a > g.n[d] ? g.n[d] + 1 : static_cast<std::int32_t>(a) + 1;
        hi[d] = !(b >= 0.0) ? 0 : b > g.n[d] ? g.n[d] : static_cast<std::int32_t>(b);
        if (lo[d] > hi[d]) return;
    }
    const double* x = ptr(ip_node_coord);
    const double* centre = ptr(ip_face_center);
    const std::int32_t* face1 = ptr(ip_face_1);
    const std::int32_t* list = ptr(ip_geo_list);
    const std::int32_t* cell_ptr = ptr(ip_geo_list_ptr);
    double best = 1.0e20;
    for (std::int32_t iy = lo[1]; iy <= hi[1]; ++iy)
        for (std::int32_t iz = lo[2]; iz <= hi[2]; ++iz) {
            // Cells along x have consecutive numbers, so the entries of a whole row form one
            // unbroken range of the list.
            const std::int64_t c1 = cell_number(g, lo[0], iy, iz);
            const std::int64_t c2 = cell_number(g, hi[0], iy, iz);
            for (std::int32_t q = cell_ptr[c1 - 1]; q < cell_ptr[c2]; ++q) {
                const std::int32_t entry = list[q - 1];
                const std::int32_t f = std::abs(entry);
                std::int32_t kn[4];
                corners(face1, f, kn);
                // The outward normal: the stored corner order turned by the face's sign.
                double n[3];
                corner_normal(x, kn, n);
                if (entry < 0)
                    for (double& c : n)
                        c = -c;
                const double* c = centre + 3 * std::int64_t{f - 1};
                const double r[3] = {point[0] - c[0], point[1] - c[1], point[2] - c[2]};
                const double s = vec_dot(r, n);
                // A plane is never farther away than a flat face lying in it, so this face cannot
                // beat best and the costlier triangle test is spared.
                if (std::abs(s) > best) continue;
                const std::int32_t k4 = face1[6 * std::int64_t{f - 1} + 3];
                double dt = point_triangle_distance(node_x(x, kn[0]), node_x(x, kn[1]),
                                                    node_x(x, kn[2]), point);
                if (k4 != 0 && k4 != kn[2])
                    dt = std::min(dt, point_triangle_distance(node_x(x, kn[2]), node_x(x, k4),
                                                              node_x(x, kn[0]), point));
                // The triangle distance dt picks the face, but the result is the signed distance s
                // to its plane. For a point off to the side with s = 3 and dt = 5 the answer is 3,
                // while later faces must beat 5.
                if (dt < best) {
                    distance = s;
                    const double toward = s < 0.0 ? 1.0 : -1.0;
                    for (int d = 0; d < 3; ++d)
                        direction[d] = toward * n[d];
                    best = std::abs(dt);
                }
            }
        }
}

double part_grid_volume(std::int32_t i) {
    const Grid g = grid_of(i);
    const std::int64_t cells = std::int64_t{g.n[0]} * g.n[1] * g.n[2];
    if (face_seen.size() < static_cast<std::size_t>(face_total) + 1)
        face_seen.resize(static_cast<std::size_t>(face_total) + 1);
    // Cleared at each call, since a face is listed in every cell its box overlaps and must enter
    // the sum once.
    std::fill(face_seen.begin(), face_seen.end(), 0);
    const double* x = ptr(ip_node_coord);
    const std::int32_t* face1 = ptr(ip_face_1);
    double volume = 0.0;
    // Signed volume of the tetrahedron from the coordinate origin to a triangle. Over a closed
    // surface the parts beyond the body cancel: for a unit cube with a corner at the origin, the
    // three faces through that corner give 0 and the other three 1/3 each.
    const auto tet = [x](std::int32_t a, std::int32_t b, std::int32_t c) {
        double bc[3];
        vec_cross(node_x(x, b), node_x(x, c), bc);
        return vec_dot(node_x(x, a), bc) / 6.0;
    };
    for (std::int64_t c = g.cell0 + 1; c <= g.cell0 + cells; ++c)
        for (std::int32_t q = at(ip_geo_list_ptr, c); q < at(ip_geo_list_ptr, c + 1); ++q) {
            const std::int32_t entry = at(ip_geo_list, q);
            const std::int32_t f = std::abs(entry);
            if (f > face_total || face_seen[static_cast<std::size_t>(f)] != 0) continue;
            face_seen[static_cast<std::size_t>(f)] = 1;
            std::int32_t kn[4];
            corners(face1, f, kn);
            double part = tet(kn[0], kn[1], kn[2]);
            if (face1[6 * std::int64_t{f - 1} + 3] != 0) part += tet(kn[0], kn[2], kn[3]);
            volume += entry < 0 ? -part : part;
        }
    return volume;
}

void face_list_nearest(const double* point, const std::int32_t* list, std::int32_t count,
                       double& distance, std::int32_t use_list, std::int32_t external_only,
                       std::int32_t direction_flag, double* direction, std::int32_t& position) {
    distance = 1.0e20;
    position = 1;
    if (direction_flag == 1) {
        double length = 0.0;
        vec_normalize(direction, length);
    }
    // Both vectors have unit length by then, so the dot product is a cosine and 0.3 admits normals
    // within about 72.5 degrees.
    const bool filter = direction_flag == 1 && vec_dot(direction, direction) > 0.0;
    const double* x = ptr(ip_node_coord);
    const std::int32_t* face1 = ptr(ip_face_1);
    for (std::int32_t i = 1; i <= count; ++i) {
        const std::int32_t f = use_list == 1 ? list[i - 1] : i;
        if (f < 1 || f > face_total) continue;
        if (external_only == 1 && at(ip_face_ext, f) == 0) continue;
        std::int32_t kn[4];
        corners(face1, f, kn);
        double n[3];
        corner_normal(x, kn, n);
        if (vec_dot(n, n) == 0.0) continue;
        if (filter && vec_dot(direction, n) < 0.3) continue;
        double value = 1.0e10, plane = 0.0;
        const std::int32_t kind = face1[6 * std::int64_t{f - 1} + 4];
        triangle_point_distance(node_x(x, kn[0]), node_x(x, kn[1]), node_x(x, kn[2]), point, plane,
                                value);
        if (kind != 1 && kind != 3 && kind != 5)
            triangle_point_distance(node_x(x, kn[0]), node_x(x, kn[2]), node_x(x, kn[3]), point,
                                    plane, value);
        // position counts within the list and is not the face number when use_list is 1. If no
        // face qualifies it stays 1, so callers must check the distance before using it.
        if (value < distance) {
            distance = value;
            position = i;
        }
    }
}

void geometry_grids_reset() {
    // With entry_faces empty, part_grid_contains reads corners from the face table until the next
    // fill; part_grid_volume regrows face_seen itself.
    face_seen = {};
    entry_faces = {};
}

} // namespace tervane
