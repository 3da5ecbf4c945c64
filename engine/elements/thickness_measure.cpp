#include "elements/thickness_measure.hpp"

#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "elements/element_axes.hpp"
#include "model/element_accessors.hpp"
#include "model/element_connectivity.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/faces.hpp"
#include "model/face_shape_nodes.hpp"
#include "model/feature_counts.hpp"
#include "model/id_maps.hpp"
#include "model/ip_state.hpp"
#include "model/node_tables.hpp"
#include "model/parts.hpp"
#include "model/solid_families.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <utility>
#include <vector>

namespace tervane {

ThicknessSwitches thickness_switches;

void thickness_measure_reset() {
    thickness_switches = {};
}

namespace {

constexpr double kNone = 1.0e20;
constexpr int kRings = 21;
constexpr int kSmoothingPasses = 20;
constexpr int kFillPasses = 20;
constexpr std::int32_t kPartEntity = 6;
// The damage type of the material block (slot 80; slot 79 holds no damage code, so reading it
// would leave every regularised-damage part unmeasured).
constexpr std::int32_t kDamageSlot = 80;
constexpr double kMaxCellsPerAxis = 1048576.0;

bool triangular(std::int32_t kind) {
    return kind == 1 || kind == 3 || kind == 5;
}

bool regularised_damage(double code) {
    const long k = std::lround(code);
    return k == 14 || k == 16 || k == 17 || k == 19;
}

// Element (e, t) of a solid family as one running index, for the per-element values.
struct ElementIndex {
    std::array<std::int64_t, kSolidFamilyCount + 1> first{};
    ElementIndex() {
        for (std::int32_t t = 1; t <= kSolidFamilyCount; ++t)
            first[static_cast<std::size_t>(t)] =
                first[static_cast<std::size_t>(t - 1)] + std::max(element_count(t), 0);
    }
    std::int64_t total() const { return first[kSolidFamilyCount]; }
    // -1 for an owner that is no solid.
    std::int64_t of(std::int32_t e, std::int32_t t) const {
        if (!is_solid_type(t)) return -1;
        return first[static_cast<std::size_t>(t - 1)] + e - 1;
    }
};

// Boundary faces of one part listed by the cell of their centroid, with their working normals:
// (cell key, face, normal) sorted by key, faces of one cell in list order. The keys run x
// fastest, so the cells of one row of the grid are one stretch of the store.
struct CellEntry {
    std::int64_t key;
    std::int32_t face;
    double normal[3];
};

struct CellStore {
    double start[3] = {0, 0, 0}, edge[3] = {1, 1, 1};
    std::int64_t cells[3] = {1, 1, 1};
    std::vector<CellEntry> entries;
    // First entry of each row (y, z) when there are not many more rows than faces; else empty
    // and rows are found by searching the whole store.
    std::vector<std::size_t> row_start;

    std::int64_t cell(const double* x, int a) const {
        const double c = std::floor((x[a] - start[a]) / edge[a]) + 1.0;
        if (!(c >= 1.0)) return 1; // also a NaN position
        return std::min(static_cast<std::int64_t>(std::min(c, 1.0e15)), cells[a]);
    }
    std::int64_t key(std::int64_t x, std::int64_t y, std::int64_t z) const {
        return ((z - 1) * cells[1] + (y - 1)) * cells[0] + (x - 1);
    }
    void build(const std::vector<std::int32_t>& faces, const double* lo, const double* hi,
               double s_max, const std::vector<double>& centroid,
               const std::vector<double>& normal) {
        // All boundary faces collapsed leave no size: one cell holds them all.
        const double pad = 0.001 * s_max;
        for (int a = 0; a < 3; ++a) {
            start[a] = lo[a] - pad;
            const double extent = (hi[a] + pad) - start[a];
            // At most 2^20 cells an axis keeps the keys within range for any extent.
            const double n = s_max > 0.0 ? std::floor(extent / s_max) + 1.0 : 1.0;
            cells[a] = static_cast<std::int64_t>(std::min(n, kMaxCellsPerAxis));
            edge[a] = extent > 0.0 ? extent / static_cast<double>(cells[a]) : 1.0;
        }
        entries.clear();
        entries.reserve(faces.size());
        for (const std::int32_t f : faces) {
            const double* m = centroid.data() + 3 * std::int64_t{f - 1};
            const double* n = normal.data() + 3 * std::int64_t{f - 1};
            entries.push_back({key(cell(m, 0), cell(m, 1), cell(m, 2)), f, {n[0], n[1], n[2]}});
        }
        std::stable_sort(entries.begin(), entries.end(),
                         [](const CellEntry& p, const CellEntry& q) { return p.key < q.key; });
        row_start.clear();
        const std::int64_t rows = cells[1] * cells[2];
        if (rows > 4 * static_cast<std::int64_t>(entries.size()) + 1024) return;
        row_start.resize(static_cast<std::size_t>(rows) + 1);
        std::size_t k = 0;
        for (std::int64_t r = 0; r < rows; ++r) {
            while (k < entries.size() && entries[k].key < r * cells[0])
                ++k;
            row_start[static_cast<std::size_t>(r)] = k;
        }
        row_start[static_cast<std::size_t>(rows)] = entries.size();
    }
    // Entries of the cells x0..x1 of row (y, z).
    std::pair<std::size_t, std::size_t> row(std::int64_t x0, std::int64_t x1, std::int64_t y,
                                            std::int64_t z) const {
        auto first = entries.begin();
        auto last = entries.end();
        if (!row_start.empty()) {
            const std::size_t r = static_cast<std::size_t>((z - 1) * cells[1] + (y - 1));
            first = entries.begin() + static_cast<std::ptrdiff_t>(row_start[r]);
            last = entries.begin() + static_cast<std::ptrdiff_t>(row_start[r + 1]);
        }
        const auto lo =
            std::lower_bound(first, last, key(x0, y, z),
                             [](const CellEntry& p, std::int64_t k) { return p.key < k; });
        const auto hi = std::upper_bound(
            lo, last, key(x1, y, z), [](std::int64_t k, const CellEntry& p) { return k < p.key; });
        return {static_cast<std::size_t>(lo - entries.begin()),
                static_cast<std::size_t>(hi - entries.begin())};
    }
};

struct Computation {
    std::int32_t nf = 0, nn = 0;
    bool split = false;
    const double* x = nullptr;
    const std::int32_t* face1 = nullptr;
    const std::int32_t* face2 = nullptr;
    const std::int32_t* face3 = nullptr;
    ElementIndex index;
    std::vector<double> normal, working, centroid; // 3 per face
    std::vector<double> reach;                     // per face: farthest corner from the centroid
    double reach_max = 0.0; // over all faces; not finite when any reach is not
    std::vector<double> node_min, saved, sum;
    std::vector<std::int32_t> direct, count, face_marks, element_marks;
    std::vector<double> elem_min;
    std::vector<std::int32_t> corner_nodes; // 8 per solid element (running index), unsubstituted
    CellStore store;

    std::int32_t master(std::int32_t n) const { return split && n > 0 ? at(ip_split_n2m, n) : n; }
    const double* node(std::int32_t n) const { return x + 3 * std::int64_t{n - 1}; }
    const std::int32_t* record(std::int32_t f) const { return face1 + 6 * std::int64_t{f - 1}; }
    std::int32_t kind(std::int32_t f) const { return record(f)[4]; }
    int corners(std::int32_t f) const { return record(f)[3] != 0 ? 4 : 3; }
    // Owner pairs of face f: first and last.
    std::pair<std::int32_t, std::int32_t> owner(std::int32_t f, bool last) const {
        const std::int32_t k = last ? face2[f] - 1 : face2[f - 1];
        return {face3[2 * std::int64_t{k - 1}], face3[2 * std::int64_t{k - 1} + 1]};
    }
    std::int32_t owners(std::int32_t f) const { return face2[f] - face2[f - 1]; }
    std::int32_t owner_part(std::int32_t f, bool last) const {
        const auto [e, t] = owner(f, last);
        return element_part(e, t);
    }
    // The face-based value of an owner; nullptr for an owner that is no solid.
    double* elem_min_of(std::pair<std::int32_t, std::int32_t> o) {
        const std::int64_t i = index.of(o.first, o.second);
        return i < 0 ? nullptr : &elem_min[static_cast<std::size_t>(i)];
    }
};

void face_geometry(Computation& c) {
    for (std::int32_t f = 1; f <= c.nf; ++f) {
        const std::int32_t* r = c.record(f);
        double* n = c.normal.data() + 3 * std::int64_t{f - 1};
        double* m = c.centroid.data() + 3 * std::int64_t{f - 1};
        const double *x1 = c.node(r[0]), *x2 = c.node(r[1]), *x3 = c.node(r[2]);
        double a[3], b[3], length = 0.0;
        if (triangular(r[4]) || r[3] == 0) {
            for (int k = 0; k < 3; ++k) {
                a[k] = x2[k] - x1[k];
                b[k] = x3[k] - x1[k];
                m[k] = (x1[k] + x2[k] + x3[k]) / 3.0;
            }
        } else {
            const double* x4 = c.node(r[3]);
            for (int k = 0; k < 3; ++k) {
                a[k] = x3[k] - x1[k];
                b[k] = x4[k] - x2[k];
                m[k] = (x1[k] + x2[k] + x3[k] + x4[k]) / 4.0;
            }
        }
        vec_cross(a, b, n);
        vec_normalize(n, length);
        double far = 0.0;
        for (int k = 0; k < c.corners(f); ++k) {
            const double* p = c.node(r[k]);
            const double d[3] = {p[0] - m[0], p[1] - m[1], p[2] - m[2]};
            far = std::max(far, vec_dot(d, d));
        }
        c.reach[static_cast<std::size_t>(f - 1)] = std::sqrt(far);
        c.reach_max = std::isfinite(far) ? std::max(c.reach_max, std::sqrt(far)) : far;
    }
}

// The smallest node value over the element's corner nodes (with master substitution).
// The element's corner nodes as element_nodes_ gives them (8 slots, running element index).
const std::int32_t* corners_of(const Computation& c, std::int32_t e, std::int32_t t) {
    return c.corner_nodes.data() + 8 * c.index.of(e, t);
}

// The smallest node value over the element's corner nodes (with master substitution), which
// are written to nodes.
double corner_min(const Computation& c, std::int32_t e, std::int32_t t, std::int32_t* nodes,
                  int& corners) {
    const std::int32_t* raw = corners_of(c, e, t);
    corners = element_corner_count(t);
    double v = kNone;
    for (int k = 0; k < corners; ++k) {
        nodes[k] = c.master(raw[k]);
        v = std::min(v, c.node_min[static_cast<std::size_t>(nodes[k] - 1)]);
    }
    return v;
}

// True when the line through p along d passes so far from face g that neither of its
// triangles can count it as a hit: a point of a triangle with barycentric coordinates within
// -0.01 .. 1.01 lies within 1.4 times the farthest corner distance of the triangle's centroid,
// and that centroid within the farthest corner distance of the face's.
bool beside(const Computation& c, std::int32_t g, const double* p, const double* d) {
    const double* m = c.centroid.data() + 3 * std::int64_t{g - 1};
    const double r[3] = {m[0] - p[0], m[1] - p[1], m[2] - p[2]};
    const double along = vec_dot(r, d);
    const double across = vec_dot(r, r) - along * along;
    const double limit = 2.5 * c.reach[static_cast<std::size_t>(g - 1)];
    return across > limit * limit;
}

// The cells of a row that can hold a face the line reaches: faces whose centroid lies farther
// from the line than 2.5 times the largest corner reach are beside it (see beside), so a cell
// whose every point lies farther than that is passed over without changing any answer. Off
// with node splitting (copies may stand apart from the corners the centroids were taken from)
// and when a reach is no number.
struct LineCells {
    bool on = false;
    const CellStore* store = nullptr;
    double p[3] = {0, 0, 0}, d[3] = {0, 0, 0}, limit = 0.0;

    LineCells(const Computation& c, const double* source, const double* direction) {
        const double reach = c.reach_max;
        bool finite = std::isfinite(reach);
        for (int k = 0; k < 3; ++k)
            finite = finite && std::isfinite(source[k]) && std::isfinite(direction[k]);
        on = !c.split && finite;
        if (!on) return;
        store = &c.store;
        std::copy_n(source, 3, p);
        std::copy_n(direction, 3, d);
        const double* e = c.store.edge;
        limit = 2.5 * reach + 0.5 * std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
    }

    // What row (y, z) allows before the clip to a ring: the cells whose centres lie within the
    // limit of the line, one cell of margin on each side (c0..c1), nothing, or everything.
    struct RowSpan {
        int kind = 0; // 0 nothing, 1 everything, 2 c0..c1
        double c0 = 0.0, c1 = 0.0;
    };

    RowSpan span(std::int64_t y, std::int64_t z) const {
        const CellStore& s = *store;
        const double a = s.start[1] + (static_cast<double>(y) - 0.5) * s.edge[1] - p[1];
        const double b = s.start[2] + (static_cast<double>(z) - 0.5) * s.edge[2] - p[2];
        // Squared distance of (p_x + u, row centre) from the line: A u^2 + B u + C'.
        const double k = a * d[1] + b * d[2];
        const double qa = 1.0 - d[0] * d[0];
        const double qb = -2.0 * d[0] * k;
        const double qc = a * a + b * b - k * k - limit * limit;
        if (qa <= 1.0e-12) return {qc > 0.0 ? 0 : 1, 0.0, 0.0};
        const double disc = qb * qb - 4.0 * qa * qc;
        if (disc < 0.0) return {};
        const double root = std::sqrt(disc);
        const double u0 = (-qb - root) / (2.0 * qa), u1 = (-qb + root) / (2.0 * qa);
        return {2, std::floor((p[0] + u0 - s.start[0]) / s.edge[0]) + 1.0 - 1.0,
                std::floor((p[0] + u1 - s.start[0]) / s.edge[0]) + 1.0 + 1.0};
    }

    // Narrows x0..x1 to what the row allows; an empty row gives x0 > x1.
    static void apply(const RowSpan& r, std::int64_t& x0, std::int64_t& x1) {
        if (r.kind == 1) return;
        if (r.kind == 0) {
            x1 = x0 - 1;
            return;
        }
        if (r.c0 > static_cast<double>(x0)) x0 = static_cast<std::int64_t>(std::min(r.c0, 1.0e15));
        if (r.c1 < static_cast<double>(x1)) x1 = static_cast<std::int64_t>(std::max(r.c1, -1.0e15));
    }
};

// The spans of the rows around one source cell, kept while its rings grow: a row met again in
// a later ring allows what it allowed before. Rows within kRings - 1 of the source cell in y
// and z; entries of another source carry another stamp.
struct RowSpans {
    static constexpr int kSide = 2 * kRings - 1;
    struct Entry {
        std::int64_t stamp = -1;
        LineCells::RowSpan span;
    };
    std::vector<Entry> entries = std::vector<Entry>(kSide * kSide);
    std::int64_t stamp = 0;

    const LineCells::RowSpan& get(const LineCells& line, std::int64_t y, std::int64_t z,
                                  std::int64_t cy, std::int64_t cz) {
        const std::size_t i =
            static_cast<std::size_t>((y - cy + kRings - 1) + kSide * (z - cz + kRings - 1));
        Entry& e = entries[i];
        if (e.stamp != stamp) {
            e.stamp = stamp;
            e.span = line.span(y, z);
        }
        return e.span;
    }
};

// Rays of the boundary faces of one part into the part.
void rays(Computation& c, const std::vector<std::int32_t>& boundary) {
    float* stored = ptr(ip_face_thickness);
    RowSpans spans;
    for (const std::int32_t f : boundary) {
        const auto [oe, ot] = c.owner(f, false);
        const double estimate = element_thickness_estimate(oe, ot);
        double local[3] = {0.0, 0.0, 0.0};
        if (triangular(c.kind(f))) local[0] = local[1] = local[2] = 1.0 / 3.0;
        double source[3];
        face_point_coord(f, local, source);
        const double* d = c.working.data() + 3 * std::int64_t{f - 1};
        std::int32_t own[4];
        const int own_corners = c.corners(f);
        for (int k = 0; k < own_corners; ++k)
            own[k] = c.master(c.record(f)[k]);
        double best = kNone;
        const std::int64_t cx = c.store.cell(source, 0), cy = c.store.cell(source, 1),
                           cz = c.store.cell(source, 2);
        // Every ring spans the whole cube around the source cell, but the faces of its inner
        // cube were all examined before: only the cells new to the ring are visited, in the
        // same order, which examines the same faces in the same order. A face is listed in one
        // cell only, so each is examined once per source without a mark.
        const auto scan = [&](std::int64_t from_x, std::int64_t to_x, std::int64_t y,
                              std::int64_t z) {
            const auto [from, to] = c.store.row(from_x, to_x, y, z);
            for (std::size_t i = from; i < to; ++i) {
                const CellEntry& entry = c.store.entries[i];
                if (vec_dot(d, entry.normal) > -0.4) continue;
                const std::int32_t g = entry.face;
                if (g == f) continue;
                if (!c.split && beside(c, g, source, d)) continue;
                std::int32_t nodes[kFaceNodesMax];
                face_shape_nodes(g, nodes);
                const bool quad = c.corners(g) == 4;
                double p[4][3];
                for (int k = 0; k < (quad ? 4 : 3); ++k) {
                    const double* x = c.node(c.master(nodes[k]));
                    p[k][0] = x[0], p[k][1] = x[1], p[k][2] = x[2];
                }
                std::int32_t hit = 0;
                double beta[3] = {0.0, 0.0, 0.0};
                double at_g[3] = {0.0, 0.0, 0.0};
                triangle_line_hit(p[0], p[1], p[2], source, d, hit, beta);
                if (hit == 1) {
                    if (quad) {
                        at_g[0] = -beta[0] + beta[1] + beta[2];
                        at_g[1] = -beta[0] - beta[1] + beta[2];
                    } else {
                        std::copy_n(beta, 3, at_g);
                    }
                } else if (quad) {
                    triangle_line_hit(p[2], p[3], p[0], source, d, hit, beta);
                    at_g[0] = beta[0] - beta[1] - beta[2];
                    at_g[1] = beta[0] + beta[1] - beta[2];
                }
                if (hit == 0) continue;
                double x_hit[3];
                face_point_coord(g, at_g, x_hit);
                const double delta[3] = {source[0] - x_hit[0], source[1] - x_hit[1],
                                         source[2] - x_hit[2]};
                const double length = std::sqrt(vec_dot(delta, delta));
                if (vec_dot(delta, d) > 0.0 && length > 0.9 * estimate && length < best) {
                    stored[f - 1] = static_cast<float>(length);
                    best = length;
                }
            }
        };
        const LineCells near(c, source, d);
        ++spans.stamp;
        std::int64_t px0 = 1, px1 = 0, py0 = 1, py1 = 0, pz0 = 1, pz1 = 0;
        for (std::int64_t r = 0; r < kRings; ++r) {
            const std::int64_t z0 = std::max<std::int64_t>(1, cz - r),
                               z1 = std::min(c.store.cells[2], cz + r);
            const std::int64_t y0 = std::max<std::int64_t>(1, cy - r),
                               y1 = std::min(c.store.cells[1], cy + r);
            const std::int64_t x0 = std::max<std::int64_t>(1, cx - r),
                               x1 = std::min(c.store.cells[0], cx + r);
            // A cube that no longer grows brings no new face.
            if (x0 == px0 && x1 == px1 && y0 == py0 && y1 == py1 && z0 == pz0 && z1 == pz1) break;
            for (std::int64_t z = z0; z <= z1; ++z)
                for (std::int64_t y = y0; y <= y1; ++y) {
                    std::int64_t nx0 = x0, nx1 = x1;
                    if (near.on) LineCells::apply(spans.get(near, y, z, cy, cz), nx0, nx1);
                    const auto part_scan = [&](std::int64_t a, std::int64_t b) {
                        a = std::max(a, nx0);
                        b = std::min(b, nx1);
                        if (a <= b) scan(a, b, y, z);
                    };
                    if (z < pz0 || z > pz1 || y < py0 || y > py1) {
                        part_scan(x0, x1);
                    } else {
                        if (x0 < px0) part_scan(x0, px0 - 1);
                        if (x1 > px1) part_scan(px1 + 1, x1);
                    }
                }
            px0 = x0, px1 = x1, py0 = y0, py1 = y1, pz0 = z0, pz1 = z1;
            if (best < kNone) break;
        }
        // The own corners take the best distance. Updating them after every row of cells, as
        // the search goes, ends in the same values: best only falls, and nothing else touches
        // these nodes meanwhile.
        for (int k = 0; k < own_corners; ++k) {
            const std::size_t n = static_cast<std::size_t>(own[k] - 1);
            if (best < c.node_min[n]) {
                c.node_min[n] = best;
                c.direct[n] = 1;
            }
        }
    }
}

void part_measure(Computation& c, std::int32_t part) {
    const std::int32_t material = part_mat(part);
    const bool damage =
        material >= 1 && material <= material_total &&
        regularised_damage(
            at(ip_mat_parm, std::int64_t{kMatParmWords} * (material - 1) + kDamageSlot));
    if (!(thickness_switches.material_directions != 0 || thickness_switches.forming != 0 || damage))
        return;
    std::copy(c.normal.begin(), c.normal.end(), c.working.begin());
    std::fill(c.node_min.begin(), c.node_min.end(), kNone);
    std::fill(c.direct.begin(), c.direct.end(), 0);

    double volume = 0.0;
    for (std::int32_t t = 1; t <= kSolidFamilyCount; ++t)
        for (std::int32_t e = 1; e <= element_count(t); ++e)
            if (element_part(e, t) == part) volume += element_volume(e, t);

    std::int32_t user = part_i2u(part);
    std::fill(c.face_marks.begin(), c.face_marks.end(), 0);
    entity_face_flags(c.face_marks, kPartEntity, user, 0);
    const std::vector<std::int32_t> part_faces = c.face_marks; // before the removals below
    std::vector<std::int32_t> boundary;
    double area = 0.0, s_max = 0.0, lo[3] = {kNone, kNone, kNone}, hi[3] = {-kNone, -kNone, -kNone};
    for (std::int32_t f = 1; f <= c.nf; ++f) {
        std::int32_t& flag = c.face_marks[static_cast<std::size_t>(f - 1)];
        if (c.owners(f) < 1) {
            flag = 0;
            continue;
        }
        if (c.owners(f) > 1) {
            const std::int32_t first = c.owner_part(f, false);
            if (first == c.owner_part(f, true)) {
                flag = 0;
            } else if (first == part) {
                double* w = c.working.data() + 3 * std::int64_t{f - 1};
                for (int k = 0; k < 3; ++k)
                    w[k] = -w[k];
            }
        } else if (at(ip_face_ext, f) == 0 || c.owner_part(f, false) != part) {
            flag = 0;
        }
        if (c.split) {
            const std::int32_t g = at(ip_split_face_neigh, f);
            if (g > 0 && c.owner_part(g, false) == part) flag = 0;
        }
        if (flag != 1) continue;
        boundary.push_back(f);
        area += at(ip_face_area, f);
        s_max = std::max(s_max, at(ip_face_size, f));
        const double* m = c.centroid.data() + 3 * std::int64_t{f - 1};
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], m[k]);
            hi[k] = std::max(hi[k], m[k]);
        }
    }
    if (boundary.empty()) return;
    c.store.build(boundary, lo, hi, s_max, c.centroid, c.working);
    rays(c, boundary);
    c.saved = c.node_min;

    // Smoothing: a node far thicker than the thinnest corner of an element next to it takes
    // that corner's value.
    const double plate = 2.0 * volume / area;
    std::int32_t nodes[kMaxElementNodes];
    // A pass that changes nothing leaves every later pass nothing to change either.
    bool changed = true;
    for (int pass = 0; pass < kSmoothingPasses && changed; ++pass) {
        changed = false;
        for (std::int32_t t = 1; t <= kSolidFamilyCount; ++t)
            for (std::int32_t e = 1; e <= element_count(t); ++e) {
                const std::int32_t* corner = corners_of(c, e, t);
                const int corners = element_corner_count(t);
                double m = kNone;
                for (int k = 0; k < corners; ++k) {
                    const double v = c.node_min[static_cast<std::size_t>(corner[k] - 1)];
                    if (v > 0.0) m = std::min(m, v);
                }
                const double limit = std::max(2.0 * m, plate);
                for (int k = 0; k < corners; ++k) {
                    const std::size_t n = static_cast<std::size_t>(corner[k] - 1);
                    const double v = c.node_min[n];
                    if (v != kNone && v > 0.0 && v > limit) {
                        c.node_min[n] = m;
                        c.saved[n] = kNone;
                        changed = true;
                    }
                }
            }
    }

    // Face-based element values.
    for (const std::int32_t f : boundary) {
        double u = kNone;
        const std::int32_t* r = c.record(f);
        for (int k = 0; k < 4; ++k)
            if (r[k] != 0) u = std::min(u, c.node_min[static_cast<std::size_t>(r[k] - 1)]);
        if (!(u < kNone)) continue;
        double* v = nullptr;
        if (c.owner_part(f, false) == part)
            v = c.elem_min_of(c.owner(f, false));
        else if (c.owner_part(f, true) == part)
            v = c.elem_min_of(c.owner(f, true));
        if (v != nullptr) *v = std::min(*v, u);
    }

    for (std::int32_t t = 1; t <= kSolidFamilyCount; ++t) {
        const std::int32_t n = element_count(t);
        if (n <= 0) continue;
        c.element_marks.assign(static_cast<std::size_t>(n), 0);
        entity_element_flags(kPartEntity, user, t, c.element_marks, 0);
        for (std::int32_t e = 1; e <= n; ++e) {
            if (c.element_marks[static_cast<std::size_t>(e - 1)] != 1) continue;
            int corners = 0;
            const double v = corner_min(c, e, t, nodes, corners);
            for (int k = 0; k < corners; ++k)
                c.saved[static_cast<std::size_t>(nodes[k] - 1)] = v;
            double& em = c.elem_min[static_cast<std::size_t>(c.index.of(e, t))];
            if (em > std::max(2.0 * v, plate)) em = kNone;
        }
    }
    c.node_min = c.saved;

    // Fill the nodes no ray reached from the faces around them, pass by pass.
    std::vector<std::int32_t> unfilled;
    for (std::int32_t f = 1; f <= c.nf; ++f) {
        if (part_faces[static_cast<std::size_t>(f - 1)] != 1) continue;
        bool open = false;
        for (int k = 0; k < c.corners(f); ++k)
            open =
                open || c.node_min[static_cast<std::size_t>(c.master(c.record(f)[k]) - 1)] == kNone;
        if (open) unfilled.push_back(f);
    }
    for (int pass = 0; pass < kFillPasses && !unfilled.empty(); ++pass) {
        std::fill(c.sum.begin(), c.sum.end(), 0.0);
        std::fill(c.count.begin(), c.count.end(), 0);
        bool complete = true;
        for (const std::int32_t f : unfilled) {
            std::int32_t corner[4];
            const int nc = c.corners(f);
            double total = 0.0;
            int known = 0;
            for (int k = 0; k < nc; ++k) {
                corner[k] = c.master(c.record(f)[k]);
                const double v = c.node_min[static_cast<std::size_t>(corner[k] - 1)];
                if (v != kNone) {
                    total += v;
                    ++known;
                }
            }
            if (known == 0) {
                complete = false;
                continue;
            }
            const double mean = total / known;
            for (int k = 0; k < nc; ++k) {
                const std::size_t n = static_cast<std::size_t>(corner[k] - 1);
                if (c.direct[n] != 0) continue;
                c.sum[n] += mean;
                c.count[n] += 1;
            }
        }
        for (std::size_t n = 0; n < c.node_min.size(); ++n)
            if (c.count[n] > 0) c.node_min[n] = c.sum[n] / c.count[n];
        if (complete) break;
    }

    for (std::int32_t t = 1; t <= kSolidFamilyCount; ++t) {
        const std::int32_t n = element_count(t);
        if (n <= 0) continue;
        c.element_marks.assign(static_cast<std::size_t>(n), 0);
        entity_element_flags(kPartEntity, user, t, c.element_marks, 0);
        for (std::int32_t e = 1; e <= n; ++e) {
            if (c.element_marks[static_cast<std::size_t>(e - 1)] != 1) continue;
            int corners = 0;
            const double h = corner_min(c, e, t, nodes, corners);
            const double em = c.elem_min[static_cast<std::size_t>(c.index.of(e, t))];
            element_thick_set(e, t, static_cast<float>(em < 3.0 * h ? em : h));
        }
    }
}

} // namespace

void solid_thickness_update(std::int32_t mode) {
    const ThicknessSwitches& s = thickness_switches;
    const bool at_start = time_data[kCurrentTime] <= time_start;
    if (s.forming == 0 && s.regularised_damage == 0 && !(s.material_directions != 0 && at_start))
        return;
    if (mode == 1)
        solid_thickness_compute();
    else
        thickness_history_copy();
}

void solid_thickness_compute() {
    Computation c;
    c.nf = face_total;
    c.nn = node_total;
    if (c.nf <= 0 || c.nn <= 0) return;
    c.split = split_group_count > 0 && node_split_switch == 1 && room(ip_split_n2m) >= c.nn &&
              room(ip_split_face_neigh) >= c.nf;
    c.x = ptr(ip_node_coord);
    c.face1 = ptr(ip_face_1);
    c.face2 = ptr(ip_face_2);
    c.face3 = ptr(ip_face_3);
    const std::size_t faces = static_cast<std::size_t>(c.nf);
    const std::size_t nodes = static_cast<std::size_t>(c.nn);
    c.normal.assign(3 * faces, 0.0);
    c.working.assign(3 * faces, 0.0);
    c.centroid.assign(3 * faces, 0.0);
    c.reach.assign(faces, 0.0);
    c.node_min.assign(nodes, kNone);
    c.saved.assign(nodes, kNone);
    c.sum.assign(nodes, 0.0);
    c.direct.assign(nodes, 0);
    c.count.assign(nodes, 0);
    c.face_marks.assign(faces, 0);
    c.elem_min.assign(static_cast<std::size_t>(c.index.total()), kNone);
    c.corner_nodes.assign(8 * static_cast<std::size_t>(c.index.total()), 0);
    for (std::int32_t t = 1; t <= kSolidFamilyCount; ++t)
        for (std::int32_t e = 1; e <= element_count(t); ++e) {
            std::int32_t nodes[kMaxElementNodes];
            element_nodes_(e, t, nodes);
            std::copy_n(nodes, element_corner_count(t),
                        c.corner_nodes.data() + 8 * c.index.of(e, t));
        }
    face_geometry(c);
    for (std::int32_t p = 1; p <= part_total; ++p)
        part_measure(c, p);
    // A face value far above the thinnest measure of its owners is discarded.
    float* stored = ptr(ip_face_thickness);
    for (std::int32_t f = 1; f <= c.nf; ++f) {
        if (c.owners(f) < 1) continue;
        for (const bool last : {false, true}) {
            const double* v = c.elem_min_of(c.owner(f, last));
            if (v != nullptr && stored[f - 1] > 2.0 * *v) stored[f - 1] = 0.0f;
        }
    }
}

void thickness_history_copy() {
    for (std::int32_t t = 1; t <= kSolidFamilyCount; ++t) {
        const std::int32_t points = element_point_count(t);
        for (std::int32_t e = 1; e <= element_count(t); ++e) {
            const std::int32_t type = element_mat_type(e, t);
            const std::int32_t k = type == 45 ? 18 : type == 3 ? 28 : 0;
            if (k == 0) continue;
            const double value = element_thick(e, t);
            for (std::int32_t q = 1; q <= points; ++q)
                ip_history_set(e, t, q, k, value);
        }
    }
}

double element_thickness_estimate(std::int32_t e, std::int32_t t) {
    double estimate = 0.0;
    element_thickness_estimate_with(e, t, ptr(ip_face_area), estimate);
    return estimate;
}

void element_thickness_estimate_with(std::int32_t e, std::int32_t t, const double* areas,
                                     double& estimate) {
    const std::int32_t points = element_point_count(t);
    double smallest = kNone;
    for (std::int32_t q = 1; q <= points; ++q)
        smallest = std::min(smallest, ip_volume(e, t, q));
    std::int32_t faces[6] = {}, count = 0;
    element_faces(e, t, faces, count);
    double largest = 0.0;
    for (std::int32_t j = 0; j < count; ++j)
        if (faces[j] > 0) largest = std::max(largest, areas[faces[j] - 1]);
    estimate = smallest * points / largest;
}

} // namespace tervane
