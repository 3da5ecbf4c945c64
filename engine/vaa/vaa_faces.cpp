/*
 * Finds the external faces that form the edges of plates and lists them for the grid cells they
 * can influence. vaa_target_faces drives the steps: it marks the target faces, measures
 * through-thickness from each to the opposite face of the same part, keeps the result at the
 * nodes, and uses that to drop the broad sides. The remaining faces are spread over the cells
 * through a bounding box widened by the edge width. Flags and thickness are worked out anew on
 * each pass, and pass 2 depends on the pointers that pass 1 left behind.
 */
#include "vaa/vaa_faces.hpp"

#include "core/named_arrays.hpp"
#include "core/node_ids.hpp"
#include "elements/element_axes.hpp"
#include "model/element_accessors.hpp"
#include "model/element_connectivity.hpp"
#include "model/faces.hpp"
#include "model/model_counts.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kEdgeFaceSetId = 4321;
constexpr double kUnset = 1.0e20;
// The face-centre grid never gets more cells than this; a larger grid takes bigger cells, so
// that the layers searched reach as far as they would have (at least).
constexpr double kMaxCentreCells = 1.6e7;

// A face record has six words: words 1 to 4 are the corner nodes, with 0 as the fourth for a
// triangle, and word 5 is the kind.
std::int32_t corner(std::int32_t f, std::int32_t k) {
    return at(ip_face_1, 6 * std::int64_t{f - 1} + k);
}
std::int32_t kind(std::int32_t f) {
    return at(ip_face_1, 6 * std::int64_t{f - 1} + 5);
}
// With node splitting on, a split node maps to its master, so results meet at one node. A corner
// of 0 passes through unchanged and still means no node.
std::int32_t master(std::int32_t n) {
    return node_split_switch == 1 && n > 0 ? at(ip_split_n2m, n) : n;
}
// The entry in ip_face_2 is the number of an (element, type) pair in ip_face_3. Only that first
// pair is read, so a face takes its material and part from one owner.
void first_owner(std::int32_t f, std::int32_t& e, std::int32_t& t) {
    const std::int64_t j = at(ip_face_2, f);
    e = at(ip_face_3, 2 * j - 1);
    t = at(ip_face_3, 2 * j);
}
const double* node_x(std::int32_t n) {
    return ptr(ip_node_coord) + 3 * std::int64_t{n - 1};
}
const double* normal(std::int32_t f) {
    return ptr(ip_face_norm) + 3 * std::int64_t{f - 1};
}
bool triangle_kind(std::int32_t k) {
    return k == 1 || k == 3 || k == 5;
}

// Face-centre grid of the target faces over the domain (counting sort).
struct CentreGrid {
    std::int64_t g[3] = {1, 1, 1};
    double lo[3] = {0, 0, 0}, size[3] = {1, 1, 1};
    // Faces of cell c (from 0) are entries start[c] to start[c + 1] - 1 of faces, which holds face
    // numbers counted from 1.
    std::vector<std::int32_t> start, faces;

    // Returns false for a point outside the grid, and the negated comparison also turns away NaN.
    // The test comes before the cast, since converting an out-of-range double to an integer is
    // undefined.
    bool cell_of(const double* x, std::int64_t* c) const {
        for (std::int32_t a = 0; a < 3; ++a) {
            const double v = std::floor((x[a] - lo[a]) / size[a]);
            if (!(v >= 0.0) || v >= static_cast<double>(g[a])) return false;
            c[a] = static_cast<std::int64_t>(v);
        }
        return true;
    }
    std::int64_t index(const std::int64_t* c) const { return c[0] + g[0] * (c[1] + g[1] * c[2]); }
};

// The caller passes the largest target face size as h. An extent of 10 with h = 3 gives
// floor(3.33) + 1 = 4 cells of 2.5, so before the limit applies a cell is no wider than h.
CentreGrid centre_grid(const VaaFaceInputs& in, std::span<const std::int32_t> target, double h) {
    CentreGrid grid;
    double cells = 1.0;
    for (std::int32_t a = 0; a < 3; ++a) {
        const double extent = std::max(in.upper[a] - in.lower[a], 0.0);
        grid.g[a] = static_cast<std::int64_t>(std::min(std::floor(extent / h) + 1.0, 1.0e6));
        cells *= static_cast<double>(grid.g[a]);
    }
    if (cells > kMaxCentreCells) {
        // The cube root spreads the reduction evenly over the axes: 400 x 400 x 400 cells are
        // 6.4e7, the factor is about 0.63, and 251 cells remain along each axis.
        const double shrink = std::cbrt(kMaxCentreCells / cells);
        for (std::int64_t& n : grid.g)
            n = std::max<std::int64_t>(1,
                                       static_cast<std::int64_t>(static_cast<double>(n) * shrink));
    }
    for (std::int32_t a = 0; a < 3; ++a) {
        grid.lo[a] = in.lower[a];
        const double extent = std::max(in.upper[a] - in.lower[a], 0.0);
        // The size follows from the final count, so the cells fill the extent exactly. A flat axis
        // gets size 1 to avoid a division by zero in cell_of.
        grid.size[a] = extent > 0.0 ? extent / static_cast<double>(grid.g[a]) : 1.0;
    }
    const std::int64_t total = grid.g[0] * grid.g[1] * grid.g[2];
    grid.start.assign(static_cast<std::size_t>(total) + 1, 0);
    const double* centre = ptr(ip_face_center);
    std::vector<std::int64_t> cell_of_face(target.size(), -1);
    for (std::size_t f = 0; f < target.size(); ++f) {
        std::int64_t c[3];
        // A face whose centre lies outside the domain enters no cell, so no search can find it as
        // an opposite face.
        if (target[f] == 0 || !grid.cell_of(centre + 3 * f, c)) continue;
        cell_of_face[f] = grid.index(c);
        // Counts go one entry late, so the running sum below turns start[c] directly into the
        // first position of cell c.
        ++grid.start[static_cast<std::size_t>(cell_of_face[f]) + 1];
    }
    for (std::size_t c = 1; c < grid.start.size(); ++c)
        grid.start[c] += grid.start[c - 1];
    grid.faces.assign(static_cast<std::size_t>(grid.start.back()), 0);
    // The fill positions are a copy because they advance with each face placed, while start has to
    // keep the cell bounds.
    std::vector<std::int32_t> fill(grid.start.begin(), grid.start.end() - 1);
    for (std::size_t f = 0; f < target.size(); ++f)
        if (cell_of_face[f] >= 0)
            grid.faces[static_cast<std::size_t>(
                fill[static_cast<std::size_t>(cell_of_face[f])]++)] =
                static_cast<std::int32_t>(f + 1);
    return grid;
}

double distance(const double* a, const double* b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// The thickness through face f at point p along n, from the faces of the visited layers.
struct Search {
    const CentreGrid& grid;
    std::span<const std::int32_t> face_part;
    // Holds the number of the last face whose search tested each entry. Face numbers start at 1,
    // so the initial zeros match no search and the array needs no clearing between faces.
    std::vector<std::int32_t>& examined;
    std::int32_t f;
    double p[3], n[3], min_distance;
    double best = kUnset;

    // Accepts g as the opposite side when it belongs to the same part, faces the other way, is
    // crossed by the line through p along n, and lies behind p by more than min_distance.
    void test(std::int32_t g) {
        if (g == f ||
            face_part[static_cast<std::size_t>(g - 1)] !=
                face_part[static_cast<std::size_t>(f - 1)] ||
            examined[static_cast<std::size_t>(g - 1)] == f)
            return;
        examined[static_cast<std::size_t>(g - 1)] = f;
        const double* ng = normal(g);
        // For unit normals, -0.9 admits faces up to about 26 degrees away from exactly opposite.
        if (n[0] * ng[0] + n[1] * ng[1] + n[2] * ng[2] > -0.9) return;
        const std::int32_t c1 = corner(g, 1), c2 = corner(g, 2), c3 = corner(g, 3),
                           c4 = corner(g, 4);
        std::int32_t hit = 0;
        double beta[3] = {0, 0, 0}, local[3] = {0, 0, 0};
        triangle_line_hit(node_x(c1), node_x(c2), node_x(c3), p, n, hit, beta);
        const bool quad = !triangle_kind(kind(g));
        if (hit == 1) {
            if (quad) {
                // Turns the weights of triangle 1-2-3 into quad coordinates from -1 to 1: weights
                // (1, 0, 0) give corner 1 at (-1, -1), (0, 1, 0) corner 2 at (1, -1) and (0, 0, 1)
                // corner 3 at (1, 1).
                local[0] = -beta[0] + beta[1] + beta[2];
                local[1] = -beta[0] - beta[1] + beta[2];
            } else {
                std::copy_n(beta, 3, local);
            }
        } else if (c4 != 0) {
            // The other half of a quad is triangle 3-4-1, so the signs below differ: weights (0,
            // 1, 0) give corner 4 at (-1, 1).
            triangle_line_hit(node_x(c3), node_x(c4), node_x(c1), p, n, hit, beta);
            if (hit != 1) return;
            local[0] = beta[0] - beta[1] - beta[2];
            local[1] = beta[0] + beta[1] - beta[2];
        } else {
            return;
        }
        double q[3];
        face_point_coord(g, local, q);
        const double d = distance(p, q);
        // Positive when q lies on the side of p that n points away from; a hit in front of the
        // face is not a thickness.
        const double behind = (p[0] - q[0]) * n[0] + (p[1] - q[1]) * n[1] + (p[2] - q[2]) * n[2];
        // The lower limit keeps out faces that lie closer than nearly one element size, and the
        // comparison with best keeps the nearest hit.
        if (behind > 0.0 && d > min_distance && d <= best) best = d;
    }

    // Cells at exactly s cells from c in the widest axis: the nearer ones were visited before.
    void layer(const std::int64_t* c, std::int64_t s) {
        std::int64_t lo[3], hi[3];
        for (std::int32_t a = 0; a < 3; ++a) {
            // The range is clipped to the grid, so near a border a layer is only the part of the
            // cube's surface that exists.
            lo[a] = std::max<std::int64_t>(0, c[a] - s);
            hi[a] = std::min<std::int64_t>(grid.g[a] - 1, c[a] + s);
        }
        for (std::int64_t k = lo[2]; k <= hi[2]; ++k)
            for (std::int64_t j = lo[1]; j <= hi[1]; ++j)
                for (std::int64_t i = lo[0]; i <= hi[0]; ++i) {
                    const std::int64_t reach = std::max(
                        {std::llabs(i - c[0]), std::llabs(j - c[1]), std::llabs(k - c[2])});
                    if (reach != s) continue;
                    const std::int64_t q[3] = {i, j, k};
                    const std::int64_t cell = grid.index(q);
                    for (std::int32_t m = grid.start[static_cast<std::size_t>(cell)];
                         m < grid.start[static_cast<std::size_t>(cell) + 1]; ++m)
                        test(grid.faces[static_cast<std::size_t>(m)]);
                }
    }
};

// Cell numbers start at 1 and are left unclipped, so the caller can tell a range outside the grid.
// With x = 2.5 in 0 to 10 and 4 cells the result is 2. NaN and minus infinity, possible when x1
// equals x0, give the lowest 32-bit value, and large values are capped before the cast.
std::int64_t cell_index(double x, double x0, double x1, std::int32_t n) {
    const double v = std::floor((x - x0) * n / (x1 - x0)) + 1.0;
    if (!(v > -1.0e18)) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int64_t>(std::min(std::max(v, -1.0e18), 1.0e18));
}

} // namespace

// Each flag is written afresh, but face_part only gets a value for target faces, so it may be read
// only where the flag is set.
double vaa_mark_target_faces(const VaaFaceInputs& in, std::span<std::int32_t> target,
                             std::span<std::int32_t> face_part) {
    double largest = 0.0;
    const std::size_t materials = in.material_rows.size() / kVaaMaterialWords;
    for (std::int32_t f = 1; f <= face_total; ++f) {
        target[static_cast<std::size_t>(f - 1)] = 0;
        if (at(ip_face_ext, f) == 0) continue;
        // The length test lets the property table be short or empty; a face without an entry is
        // not excluded by it.
        if (2 * static_cast<std::size_t>(f) <= in.face_props.size() &&
            in.face_props[2 * static_cast<std::size_t>(f - 1)] < 0.0F)
            continue;
        std::int32_t e = 0, t = 0;
        first_owner(f, e, t);
        const std::int32_t m = element_mat(e, t);
        if (m < 1 || static_cast<std::size_t>(m) > materials) continue;
        const float* row = in.material_rows.data() + kVaaMaterialWords * std::size_t(m - 1);
        if (row[0] == 0.0F || row[1] == 0.0F) continue;
        target[static_cast<std::size_t>(f - 1)] = 1;
        face_part[static_cast<std::size_t>(f - 1)] = element_part(e, t);
        largest = std::max(largest, at(ip_face_size, f));
    }
    return largest;
}

// While the faces are visited, direction holds normal times thickness, so its length is the
// smallest thickness found so far. The last loop splits it into a unit vector and a length.
void vaa_node_thickness(const VaaFaceInputs& in, std::span<const std::int32_t> target,
                        std::span<const std::int32_t> face_part, double largest,
                        std::span<VaaNodeThickness> thickness) {
    for (VaaNodeThickness& t : thickness)
        t = {{kUnset, kUnset, kUnset}, kUnset};
    if (largest > 0.0) {
        const double layers = std::round(in.cref / largest);
        // The search reaches about cref plus two cells: cref = 100 and a largest face of 30 give
        // round(3.33) + 2 = 5, so layers 0 to 5.
        const std::int64_t last =
            static_cast<std::int64_t>(std::min(std::max(layers, 0.0), 1.0e6)) + 2;
        const CentreGrid grid = centre_grid(in, target, largest);
        std::vector<std::int32_t> examined(target.size(), 0);
        for (std::int32_t f = 1; f <= face_total; ++f) {
            if (target[static_cast<std::size_t>(f - 1)] == 0) continue;
            double local[3] = {0.0, 0.0, 0.0};
            // The starting point is the face's middle: equal thirds for a triangle, (0, 0) for a
            // quad.
            if (triangle_kind(kind(f))) local[0] = local[1] = local[2] = 1.0 / 3.0;
            std::int32_t e = 0, t = 0;
            first_owner(f, e, t);
            Search s{grid, face_part, examined, f, {}, {}, 0.9 * element_size(e, t)};
            face_point_coord(f, local, s.p);
            std::copy_n(normal(f), 3, s.n);
            std::int64_t c[3];
            if (!grid.cell_of(s.p, c)) continue;
            // No cell is further away than the largest cell count, so a bigger cref adds no empty
            // layers.
            const std::int64_t reach = std::max({grid.g[0], grid.g[1], grid.g[2]});
            for (std::int64_t layer = 0; layer <= std::min(last, reach); ++layer) {
                s.layer(c, layer);
                // The first layer with a hit ends the search; the result is the nearest hit among
                // the faces visited up to then.
                if (s.best < kUnset) break;
            }
            for (std::int32_t k = 1; k <= 4; ++k) {
                const std::int32_t node = master(corner(f, k));
                if (node < 1) continue;
                VaaNodeThickness& nt = thickness[static_cast<std::size_t>(node - 1)];
                const double* v = nt.direction;
                // The starting vector has length 1.73e20, so a face without a hit may store 1e20
                // here, but it can never replace a real thickness, which is smaller.
                if (s.best < std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]))
                    for (std::int32_t a = 0; a < 3; ++a)
                        nt.direction[a] = s.n[a] * s.best;
            }
        }
    }
    for (VaaNodeThickness& t : thickness) {
        const double* v = t.direction;
        const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        // Lengths of 1e20 and above mark nodes without a result. They become zeros, which
        // vaa_edge_faces reads as no thickness.
        if (l < 1.0e10 && l > 0.0) {
            for (double& d : t.direction)
                d /= l;
            t.thickness = l;
        } else {
            t = {{0.0, 0.0, 0.0}, 0.0};
        }
    }
}

// Clears a flag when some corner's thickness direction is nearly along the face normal, as on a
// broad side. On an edge face the two are roughly perpendicular, so it stays. Each face depends
// only on its own flag and the thickness, so the order of faces does not matter.
void vaa_edge_faces(std::span<std::int32_t> target, std::span<const VaaNodeThickness> thickness) {
    for (std::int32_t f = 1; f <= face_total; ++f) {
        if (at(ip_face_ext, f) == 0 || target[static_cast<std::size_t>(f - 1)] == 0) continue;
        std::int32_t c[4];
        for (std::int32_t k = 0; k < 4; ++k)
            c[k] = master(corner(f, k + 1));
        if (c[3] == 0) c[3] = c[2];
        double m = 1.0e10;
        for (std::int32_t node : c)
            if (node > 0) {
                const double t = thickness[static_cast<std::size_t>(node - 1)].thickness;
                if (t > 0.0) m = std::min(m, t);
            }
        // Corners much thicker than the thinnest one have no say: with thicknesses 10, 12 and 40
        // the limit is 15, and the 40 is ignored.
        const double w = 1.5 * m;
        const double* n = normal(f);
        for (std::int32_t node : c) {
            if (node < 1) continue;
            const VaaNodeThickness& nt = thickness[static_cast<std::size_t>(node - 1)];
            const double* u = nt.direction;
            // The limit of 0.5 means within 60 degrees of the normal, whichever way it points. A
            // node without thickness has a zero direction, gives 0 and never clears the face.
            if (nt.thickness <= w && std::fabs(n[0] * u[0] + n[1] * u[1] + n[2] * u[2]) > 0.5)
                target[static_cast<std::size_t>(f - 1)] = 0;
        }
    }
}

// Pass 1 adds to the pointers, so they have to be zero on entry. Inputs and model must stay the
// same until pass 2, or the list no longer fits the counts.
std::int64_t vaa_target_faces(const VaaFaceInputs& in, VaaEdgeOutputs& out, std::int32_t pass) {
    const std::size_t faces = static_cast<std::size_t>(face_total);
    std::vector<std::int32_t> target(faces, 0), face_part(faces, 0);
    const double largest = vaa_mark_target_faces(in, target, face_part);
    std::vector<VaaNodeThickness> thickness(static_cast<std::size_t>(node_total));
    vaa_node_thickness(in, target, face_part, largest, thickness);
    vaa_edge_faces(target, thickness);

    const std::int32_t* n = in.cells;
    const std::int64_t nx = n[0], nxy = std::int64_t{n[0]} * n[1];
    const std::int64_t cells = nxy * n[2];
    std::ofstream file;
    if (pass == 1) {
        file.open("vaa_edge_face_set.k");
        file << "*SET_FACE\n";
        char id[16];
        std::snprintf(id, sizeof id, "%4d", kEdgeFaceSetId);
        file << id << '\n';
    }
    const std::size_t materials = in.material_rows.size() / kVaaMaterialWords;
    std::int64_t count = 0;
    for (std::int32_t k = 1; k <= face_total; ++k) {
        if (target[static_cast<std::size_t>(k - 1)] == 0) continue;
        std::int32_t e = 0, t = 0;
        first_owner(k, e, t);
        const std::int32_t m = element_mat(e, t);
        if (pass != 0 && static_cast<std::size_t>(k) <= out.edge_material.size())
            out.edge_material[static_cast<std::size_t>(k - 1)] = m;
        double r = 0.0;
        if (m >= 1 && static_cast<std::size_t>(m) <= materials)
            r = in.material_rows[kVaaMaterialWords * std::size_t(m - 1) + 1];
        // The wider of material and face value wins: a material width of 20 and a face width of 35
        // give r = 35.
        if (2 * static_cast<std::size_t>(k) <= in.face_props.size())
            r = std::max(r, static_cast<double>(in.face_props[2 * std::size_t(k - 1)]));
        if (pass == 1) {
            // A triangle repeats its third node, so each line of the set has four node numbers.
            const std::int32_t c3 = corner(k, 3), c4 = corner(k, 4) != 0 ? corner(k, 4) : c3;
            char line[64];
            std::snprintf(line, sizeof line, "%8d,%8d,%8d,%8d", node_i2u(corner(k, 1)),
                          node_i2u(corner(k, 2)), node_i2u(c3), node_i2u(c4));
            file << line << '\n';
        }
        double lo[3] = {kUnset, kUnset, kUnset}, hi[3] = {-kUnset, -kUnset, -kUnset};
        for (std::int32_t j = 1; j <= 4; ++j) {
            const std::int32_t node = corner(k, j);
            if (node == 0) continue;
            for (std::int32_t a = 0; a < 3; ++a) {
                const double x = std::clamp(node_x(node)[a], -kUnset, kUnset);
                lo[a] = std::min(lo[a], x);
                hi[a] = std::max(hi[a], x);
            }
        }
        std::int64_t first[3], end[3];
        bool empty = false;
        // Along an axis from 0 to 100 with 10 cells, a face from 42 to 48 with r = 5 covers 37 to
        // 53, which is cells 4 to 6.
        for (std::int32_t a = 0; a < 3; ++a) {
            first[a] =
                std::max<std::int64_t>(1, cell_index(lo[a] - r, in.lower[a], in.upper[a], n[a]));
            end[a] =
                std::min<std::int64_t>(n[a], cell_index(hi[a] + r, in.lower[a], in.upper[a], n[a]));
            empty = empty || first[a] > end[a];
        }
        if (empty) continue;
        const std::int64_t span =
            (end[0] - first[0] + 1) * (end[1] - first[1] + 1) * (end[2] - first[2] + 1);
        count += span;
        // Pass 0 has its count from the span alone and touches none of the outputs.
        if (pass == 0) continue;
        for (std::int64_t kk = first[2]; kk <= end[2]; ++kk)
            for (std::int64_t j = first[1]; j <= end[1]; ++j)
                for (std::int64_t i = first[0]; i <= end[0]; ++i) {
                    const std::int64_t c = i + nx * (j - 1) + nxy * (kk - 1);
                    std::int32_t& p = out.pointers[static_cast<std::size_t>(c - 1)];
                    if (pass == 1) {
                        ++p;
                        at(ip_va_cell_edge, c) = 1;
                    } else {
                        // The pointer is the last free position of the cell and moves down with
                        // each face, which is why rising face numbers end up in descending order.
                        out.list[static_cast<std::size_t>(p - 1)] = k;
                        --p;
                    }
                }
    }
    if (pass == 1) {
        file << "*END\n";
        file.flush();
        std::int64_t sum = 0;
        // Counts 2, 0, 3 and the spare 0 become ends 2, 2, 5, 5. Pass 2 lowers them to 0, 2, 2, 5,
        // and adding 1 gives starts 1, 3, 3, 6, where the spare entry closes the last cell.
        for (std::int64_t c = 1; c <= cells + 1; ++c) {
            sum += out.pointers[static_cast<std::size_t>(c - 1)];
            out.pointers[static_cast<std::size_t>(c - 1)] = static_cast<std::int32_t>(
                std::min<std::int64_t>(sum, std::numeric_limits<std::int32_t>::max()));
        }
    } else if (pass == 2) {
        for (std::int64_t c = 1; c <= cells + 1; ++c)
            ++out.pointers[static_cast<std::size_t>(c - 1)];
    }
    return count;
}

} // namespace tervane
