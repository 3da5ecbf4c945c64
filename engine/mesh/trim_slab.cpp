/*
 * Cuts solid parts along a plane once a command's curve value turns positive. Input packs each
 * command into a record in ip_trim_islab; the update evaluates the curves and runs each slab one
 * time, marking its record as spent before the work starts. A cut classifies nodes by their signed
 * distance from the plane, removes elements beyond it, then places and smooths the remaining nodes
 * in a scratch copy of the coordinates. While the old mesh is still in ip_node_coord, stresses and
 * history are carried over for a single-part slab. Only afterwards are the new positions written,
 * the touched elements rebuilt and the orphaned sensors moved, so the order of these steps
 * matters. The Cut object carries the node flags, distances and new positions through all of them.
 */
#include "mesh/trim_slab.hpp"

#include "core/echo.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "elements/erosion.hpp"
#include "elements/trimmed_reinit.hpp"
#include "mesh/high_order_refit.hpp"
#include "model/command_titles.hpp"
#include "model/command_words.hpp"
#include "model/coordinate_systems.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/element_connectivity.hpp"
#include "model/element_shapes.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/face_projection.hpp"
#include "model/faces.hpp"
#include "model/id_maps.hpp"
#include "model/ip_state.hpp"
#include "model/model_counts.hpp"
#include "model/part_boundaries.hpp"
#include "model/solid_families.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace tervane {

// Set from the number of commands at input and used as the loop bound in the update, so a value of
// zero turns the whole feature off.
std::int32_t trim_slab_count = 0;

namespace {

// Integers per command in the input array; command c starts after (c - 1) * 6 of them.
constexpr std::int32_t kInts = 6;
constexpr std::int32_t kTitleLength = 160;
constexpr std::int32_t kTypePart = 6;
constexpr std::int32_t kTypePartSet = 7;
constexpr std::int32_t kTypeAllParts = 100;
constexpr std::int32_t kMsgInvalidPart = 1;
constexpr std::int32_t kMsgInvalidPartSet = 2;
constexpr std::int32_t kMsgInvalidCsys = 13;
constexpr std::int32_t kMsgInvalidEntityType = 123;
constexpr std::int32_t kMsgInvalidFunction = 143;
// Cap on the neighbours stored per node for smoothing. Further ones are dropped silently, so the
// average then covers the first 99 found.
constexpr std::int32_t kMaxNeighbours = 99;
constexpr int kSmoothingSweeps = 10;

// Record of slab s, both indices 1-based: word 1 the command ID, or -1 once the cut has run; 2 the
// internal coordinate system; 3 the internal curve; 4 the part count; 11 onwards the user part
// IDs. With 90 parts the last one lands in word 11 + 89 = 100.
std::int32_t& slab_word(std::int32_t s, std::int32_t j) {
    return at(ip_trim_islab, std::int64_t{kTrimSlabWords} * (s - 1) + j);
}

// Types are 1-based while kSolidFamilies is 0-based, hence the t - 1 here and in the other
// lookups.
std::int32_t corner_count(std::int32_t t) {
    return kSolidFamilies[t - 1].corners;
}

// Node k (1-based) of element e, from a flat list with a fixed stride per family. With 8 nodes per
// element, node 3 of element 2 is entry 8 * 1 + 3 = 11. The result can be 0 for an unused field,
// so callers test it or go through flag_of.
std::int32_t node_of(std::int32_t e, std::int32_t t, std::int32_t k) {
    return at(solid_family(t).node, std::int64_t{kSolidFamilies[t - 1].nodes} * (e - 1) + k);
}

// The families whose reference the cut re-bases; the others would turn a move into strain.
bool rebased_family(std::int32_t t) {
    return t == kHexLinear || t == kHexCubic || t == kPrismLinear || t == kPrismCubic;
}

// Calls f(e, t) for every solid, family by family, failed elements included; callers that want
// live elements must test element_fail themselves. A return inside the callback ends the work on
// that element, not the loop.
template <class F> void each_solid(F f) {
    for (std::int32_t t = 1; t <= kSolidFamilyCount; ++t)
        for (std::int32_t e = 1; e <= element_count(t); ++e)
            f(e, t);
}

// Refuses parts the cut could only damage: their nodes would move under a stale reference.
void unbased_parts_stop(std::int32_t c, std::int32_t line, const std::vector<std::int32_t>& parts) {
    // An empty list means all parts, so then every element of an unsupported family stops the run.
    // The list holds user IDs, which is why the element's internal part number is converted before
    // the comparison.
    each_solid([&](std::int32_t e, std::int32_t t) {
        if (rebased_family(t)) return;
        const std::int32_t part = part_i2u(at(solid_family(t).pid, e));
        if (!parts.empty() && std::find(parts.begin(), parts.end(), part) == parts.end()) return;
        command_stop(kTrimSlabKeyword, c, line, 2,
                     "part " + std::to_string(part) +
                         " holds tetrahedra or quadratic solids, whose reference a slab cut "
                         "cannot rebuild; a slab cuts linear and cubic hexahedra and "
                         "pentahedra only");
    });
}

// --- the cut ---

struct Cut {
    // Node count at the moment of the cut; all the per-node vectors are sized from it and indexed
    // by node - 1.
    std::int32_t n = 0;
    // State 2 is set only on nodes that were 1, so a test for 1 selects the nodes that stay and a
    // test for non-zero selects all nodes of the slab's parts.
    std::vector<std::int32_t> flag;  // per node: 0, 1 in the parts, 2 beyond the plane
    std::vector<std::int32_t> cut;   // per node: 1 on the cut
    // Starts as an exact copy of ip_node_coord. Placement, smoothing and straightening work here,
    // which leaves the old mesh readable until the state transfer is done.
    std::vector<double> xnew;        // per node 3: new positions
    std::vector<double> s;           // per node: signed distance from the plane
    std::vector<double> weight;      // per node: smoothing weight
    // Gathered before any flag becomes 2, so faces beyond the plane are included and cut nodes can
    // still be projected onto the uncut outer surface.
    std::vector<std::int32_t> faces; // flagged external faces
    // A point on the plane and the plane's normal. The side that e1 points to is the one removed.
    double origin[3] = {0, 0, 0}, e1[3] = {1, 0, 0};

    // Node 0 (an unused node field) reads as a node outside the slab.
    std::int32_t& flag_of(std::int32_t node) {
        // The dummy is cleared on each call, so a write through the returned reference for node 0
        // cannot leak into a later read.
        none = 0;
        return node >= 1 ? flag[static_cast<std::size_t>(node - 1)] : none;
    }
    std::int32_t none = 0;
    // Unlike flag_of, this and xn do not accept node 0; callers check the flag first, which is 0
    // for such a node.
    std::int32_t& cut_of(std::int32_t node) { return cut[static_cast<std::size_t>(node - 1)]; }
    double* xn(std::int32_t node) { return &xnew[3 * static_cast<std::size_t>(node - 1)]; }
};

const double* node_x(std::int32_t n) {
    return &at(ip_node_coord, 3 * std::int64_t{n} - 2);
}

void unit(double* v) {
    double length = 0.0;
    vec_normalize(v, length);
}

// Cut node onto the plane, or along the outer surface next to its plane point.
void cut_node_place(Cut& c, std::int32_t n) {
    // The starting position is the foot of the node on the plane, x - s * e1. With s = 2 and e1 =
    // (1, 0, 0), a node at x = 7 goes to x = 5. An interior node keeps this foot; an exterior one
    // may be shifted from it onto the outer surface, so that the cut does not dent or bulge a
    // curved boundary.
    const double* x = node_x(n);
    const double s = c.s[static_cast<std::size_t>(n - 1)];
    double p[3];
    for (int k = 0; k < 3; ++k)
        p[k] = x[k] - s * c.e1[k];
    double* out = c.xn(n);
    std::copy_n(p, 3, out);
    if (at(ip_node_ext, n) == 0) return;
    const double* normal = &at(ip_node_norm, 3 * std::int64_t{n} - 2);
    double best = 1.0e20;
    for (const std::int32_t f : c.faces) {
        double xi[3] = {0, 0, 0}, distance = 0.0, outside = 0.0;
        face_project_point(p, f, xi, distance, outside, 0);
        // Combines the distance off the face with the distance outside its edges, so a face whose
        // extension passes close to the foot does not win over one that really lies beneath it.
        const double d = std::sqrt(distance * distance + outside * outside);
        // Written as a negated comparison so that a NaN distance is skipped as well.
        if (!(d < best)) continue;
        best = d;
        double q[3];
        face_point_coord(f, xi, q);
        double u[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
        unit(u);
        // The surface point is taken only when the shift from the foot lies within 60 degrees of
        // the node normal, in either sense (cosine above 0.5). A mostly sideways shift would slide
        // the node along the surface and away from its place on the cut.
        if (std::abs(vec_dot(u, normal)) > 0.5) std::copy_n(q, 3, out);
    }
}

// Spreads the distortion of the cut into the mesh behind it by weighted averaging with
// neighbouring nodes. Nodes on the cut stay where cut_node_place put them, so it must run first.
// Exterior nodes move in their tangent plane, and nodes on a sharp edge only along that edge.
void trim_slab_smooth(Cut& c) {
    // Neighbours of every node in the parts.
    std::vector<std::int32_t> start(static_cast<std::size_t>(c.n) + 1, 0);
    // Compressed lists: the neighbours of node n are entries start[n - 1] up to, not including,
    // start[n]. Nodes outside the slab also get a start value, so their range is empty rather than
    // undefined.
    std::vector<std::int32_t> list;
    for (std::int32_t n = 1; n <= c.n; ++n) {
        start[static_cast<std::size_t>(n - 1)] = static_cast<std::int32_t>(list.size());
        if (c.flag_of(n) != 1) continue;
        const std::size_t first = list.size();
        std::int64_t j0 = 0, j1 = 0;
        node_incidence_range(n, j0, j1);
        for (std::int64_t j = j0; j < j1; ++j) {
            std::int32_t e = 0, t = 0;
            node_incidence_entry(j, e, t);
            if (!is_solid_type(t)) continue;
            // Neighbours are all flagged corners of the adjoining solids, not just those joined by
            // an element edge. The search below starts at this node's own section of the list,
            // since the same corner is met again through each shared element.
            for (std::int32_t k = 1; k <= corner_count(t); ++k) {
                const std::int32_t m = node_of(e, t, k);
                if (m == n || m < 1 || c.flag_of(m) != 1) continue;
                if (std::find(list.begin() + static_cast<std::ptrdiff_t>(first), list.end(), m) !=
                    list.end())
                    continue;
                if (list.size() - first < kMaxNeighbours) list.push_back(m);
            }
        }
    }
    start[static_cast<std::size_t>(c.n)] = static_cast<std::int32_t>(list.size());

    // Positions are updated in place, so a node sees the already moved neighbours of lower number
    // within the same sweep. The result therefore depends on node numbering, and reordering or
    // parallelising this loop changes it.
    for (int sweep = 0; sweep < kSmoothingSweeps; ++sweep)
        for (std::int32_t n = 1; n <= c.n; ++n) {
            if (c.flag_of(n) != 1 || c.cut_of(n) != 0) continue;
            const double w = c.weight[static_cast<std::size_t>(n - 1)];
            if (w == 0.0) continue;
            const double* normal = &at(ip_node_norm, 3 * std::int64_t{n} - 2);
            double* x = c.xn(n);
            // The edge of the outer surface the node may sit on.
            bool edge = false;
            double tangent[3] = {0, 0, 0};
            double lowest = 1.0e20;
            std::int32_t edge_face = 0;
            // Looks for the exterior face at the node whose normal departs most from the nodal
            // normal.
            for (std::int32_t j = at(ip_node_face_ptr, n); j < at(ip_node_face_ptr, n + 1); ++j) {
                const std::int32_t f = at(ip_node_face_list, j);
                if (at(ip_face_ext, f) == 0) continue;
                const double d = vec_dot(normal, &at(ip_face_norm, 3 * std::int64_t{f} - 2));
                if (d < lowest) {
                    lowest = d;
                    edge_face = f;
                }
            }
            // A cosine below 0.8 means a face tilted by more than about 37 degrees from the nodal
            // normal, which is treated as a sharp edge. The edge direction is perpendicular to
            // both normals, hence the cross product.
            if (edge_face != 0 && lowest < 0.8) {
                vec_cross(normal, &at(ip_face_norm, 3 * std::int64_t{edge_face} - 2), tangent);
                unit(tangent);
                edge = true;
            }
            const std::int32_t a = start[static_cast<std::size_t>(n - 1)];
            const std::int32_t b = start[static_cast<std::size_t>(n)];
            double target[3] = {x[0], x[1], x[2]};
            for (std::int32_t k = a; k < b; ++k) {
                const double* y = c.xn(list[static_cast<std::size_t>(k)]);
                for (int i = 0; i < 3; ++i)
                    target[i] += y[i];
            }
            // The node itself counts in the average. At 0 with neighbours at 3 and 6 the target is
            // (0 + 3 + 6) / 3 = 3. Without neighbours the divisor is 1 and the node stays put.
            for (double& v : target)
                v /= 1.0 + (b - a);
            if (at(ip_node_ext, n) == 1) {
                // Adding back the normal part of x - target puts the target in the tangent plane
                // through x, so smoothing does not shrink the body inwards.
                const double dn = (x[0] - target[0]) * normal[0] + (x[1] - target[1]) * normal[1] +
                                  (x[2] - target[2]) * normal[2];
                for (int i = 0; i < 3; ++i)
                    target[i] += dn * normal[i];
            }
            double delta[3] = {target[0] - x[0], target[1] - x[1], target[2] - x[2]};
            // On an edge just the component along the tangent survives; otherwise the node would
            // leave the edge and round it off.
            if (edge) {
                const double along = vec_dot(delta, tangent);
                for (int i = 0; i < 3; ++i)
                    delta[i] = along * tangent[i];
            }
            for (int i = 0; i < 3; ++i)
                x[i] += w * delta[i];
        }
}

// --- state transfer ---

// Natural coordinates moved into the reference element of the type.
void natural_clamp(std::int32_t t, double* s) {
    // Keeps the host evaluation an interpolation: a point slightly outside the old mesh takes the
    // values at the element's border instead of extrapolated ones.
    const auto clamp1 = [](double& v) { v = std::clamp(v, -1.0, 1.0); };
    if (t == kHexLinear || t == kHexQuadratic || t == kHexCubic) {
        for (int k = 0; k < 3; ++k)
            clamp1(s[k]);
        return;
    }
    clamp1(s[3]);
    // Triangle of the pentahedra: (a, b) of the linear one, (L1, L2, L3) of the others.
    const int count = t == kPrismLinear ? 2 : 3;
    double sum = 0.0;
    for (int k = 0; k < count; ++k) {
        s[k] = std::max(s[k], 0.0);
        sum += s[k];
    }
    // The linear pentahedron stores two coordinates, which need scaling only when their sum passes
    // 1: (0.8, 0.4) becomes (0.667, 0.333). Three area coordinates must sum to 1, so they are
    // rescaled whenever the sum is positive.
    if (t == kPrismLinear ? sum > 1.0 : sum > 0.0)
        for (int k = 0; k < count; ++k)
            s[k] /= sum;
}

// Uniform search grid in compressed form: the items of cell b run from start[b] up to, not
// including, start[b + 1]. An element is listed in each cell that its bounding box touches.
struct Grid {
    double lo[3] = {0, 0, 0}, cell[3] = {1, 1, 1};
    std::int32_t cells[3] = {1, 1, 1};
    std::vector<std::int32_t> start, items; // items are indices into the element list

    // Clamping sends points outside the grid to the nearest border cell, so a new point lying
    // beyond the old mesh still gets candidates.
    std::int32_t index(int axis, double v) const {
        const auto i = static_cast<std::int64_t>(std::floor((v - lo[axis]) / cell[axis]));
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(i, 0, cells[axis] - 1));
    }
    // The first axis runs fastest. With 4 by 5 cells in the first two axes, cell (1, 2, 0) is 1 +
    // 4 * 2 = 9.
    std::int32_t bucket(const std::int32_t* i) const {
        return i[0] + cells[0] * (i[1] + cells[1] * i[2]);
    }
};

struct Affected {
    std::int32_t e, t;
};

// Builds the grid over the old positions of the elements, aiming at about one cell per element.
// The element list must stay unchanged while the grid is in use, because the items are indices
// into it.
Grid grid_build(const std::vector<Affected>& elements, const std::vector<double>& x_old) {
    Grid g;
    std::vector<std::array<double, 6>> boxes;
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    for (const Affected& a : elements) {
        std::array<double, 6> b = {1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
        for (std::int32_t k = 1; k <= kSolidFamilies[a.t - 1].nodes; ++k) {
            const std::int32_t n = node_of(a.e, a.t, k);
            if (n < 1) continue;
            for (int i = 0; i < 3; ++i) {
                const double v = x_old[3 * static_cast<std::size_t>(n - 1) + i];
                b[i] = std::min(b[i], v);
                b[3 + i] = std::max(b[3 + i], v);
            }
        }
        for (int i = 0; i < 3; ++i) {
            lo[i] = std::min(lo[i], b[i]);
            hi[i] = std::max(hi[i], b[3 + i]);
        }
        boxes.push_back(b);
    }
    const double extent = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
    double length[3];
    // The margin of 0.1 percent of the largest extent gives a flat set of elements some thickness,
    // so the volume and the cell sizes do not drop to zero.
    for (int i = 0; i < 3; ++i) {
        lo[i] -= 0.001 * extent;
        hi[i] += 0.001 * extent;
        length[i] = hi[i] - lo[i];
    }
    const auto count = static_cast<std::int64_t>(elements.size());
    const double volume = length[0] * length[1] * length[2];
    // Cells per unit length if the elements filled the box evenly.
    const double density = volume > 0.0 ? std::cbrt(static_cast<double>(count) / volume) : 0.0;
    for (int i = 0; i < 3; ++i)
        g.cells[i] = static_cast<std::int32_t>(
            std::max(1.0, std::min(std::round(length[i] * density), static_cast<double>(count))));
    // Rounding up to at least one cell on a thin axis can overshoot. For 100 elements in a box of
    // 10 by 10 by 0.1 the first guess is 20 by 20 by 1 = 400 cells; taking one off the longest
    // axis at a time ends at 10 by 10 by 1.
    while (std::int64_t{g.cells[0]} * g.cells[1] * g.cells[2] > count) {
        const int axis = g.cells[0] >= g.cells[1] && g.cells[0] >= g.cells[2] ? 0
                         : g.cells[1] >= g.cells[2]                           ? 1
                                                                              : 2;
        if (g.cells[axis] == 1) break;
        --g.cells[axis];
    }
    for (int i = 0; i < 3; ++i) {
        g.lo[i] = lo[i];
        g.cell[i] = length[i] > 0.0 ? length[i] / g.cells[i] : 1.0;
    }
    // Each element in every cell its box touches: counted, then filled.
    const std::int32_t total = g.cells[0] * g.cells[1] * g.cells[2];
    g.start.assign(static_cast<std::size_t>(total) + 1, 0);
    // The first pass counts into start[b + 1] and sums up, so counts of 2, 0, 1 give starts 0, 2,
    // 2, 3. The second pass writes the items through a copy of the starts, which leaves the
    // originals intact for lookups.
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<std::int32_t> fill(g.start.begin(), g.start.end() - 1);
        for (std::size_t a = 0; a < boxes.size(); ++a) {
            std::int32_t i0[3], i1[3];
            for (int i = 0; i < 3; ++i) {
                i0[i] = g.index(i, boxes[a][static_cast<std::size_t>(i)]);
                i1[i] = g.index(i, boxes[a][static_cast<std::size_t>(3 + i)]);
            }
            std::int32_t i[3];
            for (i[2] = i0[2]; i[2] <= i1[2]; ++i[2])
                for (i[1] = i0[1]; i[1] <= i1[1]; ++i[1])
                    for (i[0] = i0[0]; i[0] <= i1[0]; ++i[0]) {
                        const std::int32_t b = g.bucket(i);
                        if (pass == 0)
                            ++g.start[static_cast<std::size_t>(b) + 1];
                        else
                            g.items[static_cast<std::size_t>(fill[static_cast<std::size_t>(b)]++)] =
                                static_cast<std::int32_t>(a);
                    }
        }
        if (pass == 0) {
            for (std::int32_t b = 0; b < total; ++b)
                g.start[static_cast<std::size_t>(b) + 1] += g.start[static_cast<std::size_t>(b)];
            g.items.assign(static_cast<std::size_t>(g.start.back()), 0);
        }
    }
    return g;
}

// Stresses and history variables of the reshaped elements, from nodal averages of the old mesh
// (ip_node_coord) at their points' new positions (ip_node_ini_coord during this step).
void trim_slab_state_transfer(Cut& c) {
    // Live solids with at least one corner kept in the slab; removed elements neither give nor
    // receive state. An element is listed once, at its first matching corner.
    std::vector<Affected> elements;
    each_solid([&](std::int32_t e, std::int32_t t) {
        if (element_fail(e, t) != 0) return;
        for (std::int32_t k = 1; k <= corner_count(t); ++k)
            if (c.flag_of(node_of(e, t, k)) == 1) {
                elements.push_back({e, t});
                return;
            }
    });
    if (elements.empty()) return;
    // The history length of the first element is applied to all of them. Each row holds 6 stresses
    // followed by the history variables, so variable k sits at values[5 + k].
    std::int32_t history = 0;
    ip_history_block(elements.front().e, elements.front().t, history);
    const std::int32_t width = 6 + history;

    // Nodal averages over the affected elements' corners.
    std::vector<double> sums(static_cast<std::size_t>(c.n) * width, 0.0);
    std::vector<std::int32_t> contributions(static_cast<std::size_t>(c.n), 0);
    std::vector<double> values(static_cast<std::size_t>(width));
    const auto point_values = [&](const Affected& a, std::int32_t q) {
        ip_stress(a.e, a.t, q, values.data());
        for (std::int32_t k = 1; k <= history; ++k)
            values[static_cast<std::size_t>(5 + k)] = ip_history_get(a.e, a.t, q, k);
    };
    const auto add = [&](std::int32_t n) {
        double* sum = &sums[static_cast<std::size_t>(n - 1) * width];
        for (std::int32_t k = 0; k < width; ++k)
            sum[k] += values[static_cast<std::size_t>(k)];
        ++contributions[static_cast<std::size_t>(n - 1)];
    };
    for (const Affected& a : elements) {
        const std::int32_t corners = corner_count(a.t);
        // The single value of a linear tetrahedron goes to all four corners.
        if (a.t == kTetLinear) {
            point_values(a, 1);
            for (std::int32_t k = 1; k <= 4; ++k)
                add(node_of(a.e, a.t, k));
            continue;
        }
        // Point q is credited to corner q, so points beyond the corner count do not enter the
        // averages.
        const std::int32_t points = std::min(corners, element_point_count(a.t));
        for (std::int32_t q = 1; q <= points; ++q) {
            point_values(a, q);
            add(node_of(a.e, a.t, q));
        }
    }
    for (std::int32_t n = 1; n <= c.n; ++n) {
        // The floor of 1 avoids a division by zero at nodes that received nothing; their sums stay
        // zero.
        const double d = std::max(contributions[static_cast<std::size_t>(n - 1)], 1);
        for (std::int32_t k = 0; k < width; ++k)
            sums[static_cast<std::size_t>(n - 1) * width + static_cast<std::size_t>(k)] /= d;
    }

    const std::vector<double> x_old(ptr(ip_node_coord), ptr(ip_node_coord) + 3 * std::int64_t{c.n});
    const Grid grid = grid_build(elements, x_old);
    std::vector<double> shape(64);
    // All averages are complete before the first write here, so overwriting the stress of one
    // element cannot affect what a later one receives.
    for (const Affected& a : elements)
        for (std::int32_t q = 1; q <= element_point_count(a.t); ++q) {
            double p[3];
            // Gives the point's new location, because the caller has put the new positions into
            // ip_node_ini_coord for the duration of this call.
            ip_coord_initial(a.e, a.t, q, p);
            std::int32_t i[3];
            for (int k = 0; k < 3; ++k)
                i[k] = grid.index(k, p[k]);
            const std::int32_t b = grid.bucket(i);
            double best = 1e300, best_s[4] = {0, 0, 0, 0};
            const Affected* host = nullptr;
            for (std::int32_t j = grid.start[static_cast<std::size_t>(b)];
                 j < grid.start[static_cast<std::size_t>(b) + 1]; ++j) {
                const Affected& cand =
                    elements[static_cast<std::size_t>(grid.items[static_cast<std::size_t>(j)])];
                double s[4] = {0, 0, 0, 0}, outside = 0.0;
                // Mapped against the old positions in x_old: the host is the old shape of the
                // element, since that is the one the averages describe.
                solid_inverse_map_compute(cand.e, cand.t, p, s, 0.0, x_old.data());
                natural_outside_distance(s, cand.t, 0.0, outside);
                // Candidates compete on how far the point lies outside them; on a tie the earlier
                // one stays.
                if (outside < best) {
                    best = outside;
                    std::copy_n(s, 4, best_s);
                    host = &cand;
                }
            }
            // With no candidate in the cell the point keeps the state it had.
            if (host == nullptr) continue;
            natural_clamp(host->t, best_s);
            solid_shape(host->t, best_s, shape.data());
            // Corner weights, made to sum to one: the corner values of a higher-order shape
            // alone would not carry even a uniform state over.
            const std::int32_t corners = corner_count(host->t);
            double total = 0.0;
            for (std::int32_t k = 0; k < corners; ++k)
                total += shape[static_cast<std::size_t>(k)];
            // Guards the division below; weights of 0.2 and 0.3 would become 0.4 and 0.6, but a
            // sum near zero would blow them up.
            if (std::abs(total) < 1e-12) continue;
            std::fill(values.begin(), values.end(), 0.0);
            for (std::int32_t k = 0; k < corners; ++k) {
                const double w = shape[static_cast<std::size_t>(k)] / total;
                const double* avg =
                    &sums[static_cast<std::size_t>(node_of(host->e, host->t, k + 1) - 1) * width];
                for (std::int32_t v = 0; v < width; ++v)
                    values[static_cast<std::size_t>(v)] += w * avg[v];
            }
            ip_stress_set(a.e, a.t, q, values.data());
            for (std::int32_t k = 1; k <= history; ++k)
                ip_history_set(a.e, a.t, q, k, values[static_cast<std::size_t>(5 + k)]);
        }
}

// --- sensors ---

void sensors_rehost(Cut& c) {
    // Records have 20 integers each, so the count follows from the array size, and unused records
    // are filtered out by the tests below.
    const std::int64_t sensors = room(ip_sensor_idata) / 20;
    const auto word = [](std::int64_t s, std::int32_t j) -> std::int32_t& {
        return at(ip_sensor_idata, 20 * (s - 1) + j);
    };
    for (std::int64_t s = 1; s <= sensors; ++s) {
        if (word(s, 20) != 1) continue;
        const std::int32_t node = word(s, 2);
        // A flag of 0 means a node outside the slab's parts. State 2 must pass, since nodes beyond
        // the plane are the ones most likely to have lost their element.
        if (node < 1 || node > c.n || c.flag_of(node) == 0) continue;
        const std::int32_t old_type = word(s, 4);
        if (!is_solid_type(old_type) || word(s, 3) < 1 || word(s, 3) > element_count(old_type) ||
            element_fail(word(s, 3), old_type) == 0)
            continue;
        const double* x = node_x(node);
        std::int32_t anchor = 0;
        double nearest = 1e300;
        // Finds the nearest kept corner of a live element, comparing squared distances since only
        // the order matters. The coordinates are already those of the cut mesh.
        each_solid([&](std::int32_t e, std::int32_t t) {
            if (element_fail(e, t) != 0) return;
            for (std::int32_t k = 1; k <= corner_count(t); ++k) {
                const std::int32_t m = node_of(e, t, k);
                if (c.flag_of(m) != 1) continue;
                const double* y = node_x(m);
                const double d = (x[0] - y[0]) * (x[0] - y[0]) + (x[1] - y[1]) * (x[1] - y[1]) +
                                 (x[2] - y[2]) * (x[2] - y[2]);
                if (d < nearest) {
                    nearest = d;
                    anchor = m;
                }
            }
        });
        if (anchor == 0) continue;
        std::int32_t host = 0, type = 0;
        // The first live element holding the anchor becomes the host, in order of family and then
        // number, which makes the choice repeatable.
        for (std::int32_t t = 1; t <= kSolidFamilyCount && host == 0; ++t)
            for (std::int32_t e = 1; e <= element_count(t) && host == 0; ++e) {
                if (element_fail(e, t) != 0) continue;
                for (std::int32_t k = 1; k <= kSolidFamilies[t - 1].nodes; ++k)
                    if (node_of(e, t, k) == anchor) {
                        host = e;
                        type = t;
                        break;
                    }
            }
        if (host == 0) continue;
        const double* a = node_x(anchor);
        std::int32_t point = 1;
        double closest = 1e300, where[3] = {0, 0, 0};
        // Picks the host's integration point closest to the anchor and remembers its position for
        // the inverse map.
        for (std::int32_t q = 1; q <= element_point_count(type); ++q) {
            double y[3];
            ip_coord_(host, type, q, y);
            const double d = (a[0] - y[0]) * (a[0] - y[0]) + (a[1] - y[1]) * (a[1] - y[1]) +
                             (a[2] - y[2]) * (a[2] - y[2]);
            if (d < closest) {
                closest = d;
                point = q;
                std::copy_n(y, 3, where);
            }
        }
        // Node, element, type and point must change together with the natural coordinates stored
        // below, or the sensor would read one element with the location of another.
        word(s, 2) = anchor;
        word(s, 3) = host;
        word(s, 4) = type;
        word(s, 5) = point;
        word(s, 8) = 0;
        double natural[4] = {0, 0, 0, 0};
        solid_inverse_map(host, type, where, natural, 0.0);
        for (std::int32_t k = 0; k < 4; ++k)
            at(ip_sensor_rdata, 100 * (s - 1) + 10 + k) = natural[k];
    }
}

} // namespace

void trim_slab_reset() {
    trim_slab_count = 0;
}

// Checks every command, echoes it and stores its record. Coordinate system and curve are kept as
// internal indices, parts as user IDs.
void trim_slab_input() {
    const std::int32_t commands = cmd::count(kTrimSlabKeyword);
    trim_slab_count = commands;
    if (commands == 0) return;
    constexpr std::string_view kTitle = "[ TRIM SLAB ]";
    echo_title(kTitle, 0, static_cast<std::int32_t>(kTitle.size()), 0);
    echo_blank();
    for (std::int32_t c = 1; c <= commands; ++c) {
        const auto iw = [c](std::int32_t j) {
            return cmd::int_word(kTrimSlabKeyword, std::int64_t{c - 1} * kInts + j);
        };
        const std::int32_t id = iw(1), type = iw(2), entity = iw(3), csys_id = iw(4),
                           function_id = iw(5);
        std::int32_t has_title = 0;
        const std::string title = title_normalize(
            cmd::text(kTrimSlabKeyword, std::int64_t{kTitleLength} * (c - 1) + 1, kTitleLength),
            kTitleLength, has_title);
        // A title takes a line of its own, so the data line reported in messages moves from 2 to
        // 3.
        const std::int32_t line = has_title != 0 ? 3 : 2;
        const std::int32_t csys = csys_u2i(csys_id, 0);
        if (csys == 0)
            msg_error_entity(kTrimSlabKeyword, c, line, 3, kMsgInvalidCsys, 1, csys_id, 0, 0);
        const std::int32_t function = curve_index(function_id, 0);
        if (function == 0)
            msg_error_entity(kTrimSlabKeyword, c, line, 4, kMsgInvalidFunction, 1, function_id, 0,
                             0);
        std::vector<std::int32_t> parts;
        if (type == kTypePart) {
            if (part_u2i(entity, 0) == 0)
                msg_error_entity(kTrimSlabKeyword, c, line, 2, kMsgInvalidPart, 1, entity, 0, 0);
            parts.push_back(entity);
        } else if (type == kTypePartSet) {
            std::int32_t set = entity;
            part_set_parts(parts, set, 0);
            if (set == -1)
                msg_error_entity(kTrimSlabKeyword, c, line, 2, kMsgInvalidPartSet, 1, entity, 0, 0);
            // Stops before the record is written, as more parts would run past the space for them
            // in the record.
            if (parts.size() > static_cast<std::size_t>(kTrimSlabMaxParts))
                command_stop(kTrimSlabKeyword, c, line, 2,
                             "part set " + std::to_string(entity) + " holds " +
                                 std::to_string(parts.size()) +
                                 " parts; a slab cuts at most 90 parts");
        } else if (type != kTypeAllParts) {
            msg_error_entity(kTrimSlabKeyword, c, line, 1, kMsgInvalidEntityType, 1, type, 0, 0);
        }
        unbased_parts_stop(c, line, parts);

        echo_string(echo_label("  TITLE"), title, 30, 40);
        echo_title(echo_label("  Command ID"), id, 30, 1);
        echo_string(echo_label("  Entity type"), entity_type_name(type), 30, 20);
        echo_title(echo_label("  Entity ID"), entity, 30, 1);
        echo_title(echo_label("  Coordinate system ID"), csys_id, 30, 1);
        echo_title(echo_label("  Function ID"), function_id, 30, 1);
        echo_blank();

        slab_word(c, 1) = id;
        slab_word(c, 2) = csys;
        slab_word(c, 3) = function;
        // A count of zero is read by trim_slab_apply as all parts.
        slab_word(c, 4) = static_cast<std::int32_t>(parts.size());
        for (std::size_t k = 0; k < parts.size(); ++k)
            slab_word(c, 11 + static_cast<std::int32_t>(k)) = parts[k];
    }
}

// Runs each pending slab whose curve is above zero at the current time. Records with word 1 at
// zero or below are passed over, which keeps a finished slab from cutting again while its curve
// stays positive.
void trim_slab_update() {
    bool cut = false;
    for (std::int32_t s = 1; s <= trim_slab_count; ++s) {
        if (slab_word(s, 1) <= 0) continue;
        if (curve_value(slab_word(s, 3), time_data[kCurrentTime]) > 0.0) {
            trim_slab_apply(s);
            cut = true;
        }
    }
    if (cut) {
        // The node classes, normals and contact surfaces must forget the removed elements.
        mesh_changed = 1;
        contact_update_request = 1;
    }
}

// Performs one cut from start to end. It changes failure flags, coordinates, displacements,
// stresses and sensors, and leaves the request for a mesh and contact update to trim_slab_update.
void trim_slab_apply(std::int32_t s) {
    slab_word(s, 1) = -1;
    Cut c;
    c.n = node_total;
    const auto nn = static_cast<std::size_t>(c.n);
    double y[3], z[3], velocity[3];
    csys_fetch(slab_word(s, 2), 0, 0, c.origin, c.e1, y, z, velocity);
    c.flag.assign(nn, 0);
    c.cut.assign(nn, 0);
    c.s.assign(nn, 0.0);
    c.weight.assign(nn, 0.0);
    c.xnew.assign(ptr(ip_node_coord), ptr(ip_node_coord) + 3 * std::int64_t{c.n});

    // Node flags of the slab's parts.
    const std::int32_t parts = slab_word(s, 4);
    if (parts == 0)
        std::fill(c.flag.begin(), c.flag.end(), 1);
    else
        for (std::int32_t k = 1; k <= parts; ++k)
            part_node_flags(slab_word(s, 10 + k), c.flag);

    // Size of the smallest element touched, and the tolerance beyond the plane.
    double smallest = 1.0e20;
    // Takes in any live solid with a flagged corner, so the smallest volume also reflects elements
    // that merely share nodes with the parts.
    each_solid([&](std::int32_t e, std::int32_t t) {
        if (element_fail(e, t) != 0) return;
        for (std::int32_t k = 1; k <= corner_count(t); ++k)
            if (c.flag_of(node_of(e, t, k)) == 1) {
                smallest = std::min(smallest, element_volume(e, t));
                return;
            }
    });
    const double h = smallest < 1.0e20 ? std::cbrt(smallest) : 1.0e20;
    // Nodes slightly beyond the plane are pulled back instead of costing their elements. A
    // smallest volume of 8 gives h = 2, so nodes up to 3.6 past the plane remain.
    const double tolerance = 1.8 * h;

    double smax = 0.0;
    // Must precede the loop over nodes, which turns flags beyond the plane into 2 and would drop
    // those faces from the list.
    for (std::int32_t f = 1; f <= face_total; ++f) {
        if (at(ip_face_ext, f) == 0 || c.flag_of(at(ip_face_1, 6 * std::int64_t{f - 1} + 1)) != 1)
            continue;
        c.faces.push_back(f);
        smax = std::max(smax, at(ip_face_size, f));
    }

    for (std::int32_t n = 1; n <= c.n; ++n) {
        if (c.flag_of(n) != 1) continue;
        const double* x = node_x(n);
        const double d[3] = {x[0] - c.origin[0], x[1] - c.origin[1], x[2] - c.origin[2]};
        const double sn = vec_dot(d, c.e1);
        c.s[static_cast<std::size_t>(n - 1)] = sn;
        if (sn > tolerance) c.flag_of(n) = 2;
        // The smoothing weight falls linearly from 1 on the plane to 0 at five times the largest
        // face size. With smax = 2, a node 5 away gets 1 - 0.2 * 5 / 2 = 0.5.
        c.weight[static_cast<std::size_t>(n - 1)] =
            smax > 0.0 ? std::max(0.0, 1.0 - 0.2 * std::abs(sn) / smax) : 0.0;
    }

    // Removal beyond the plane, then of the elements the cut would flatten.
    const auto cut_corners = [&](std::int32_t e, std::int32_t t) {
        for (std::int32_t k = 1; k <= corner_count(t); ++k) {
            const std::int32_t m = node_of(e, t, k);
            if (c.flag_of(m) == 1) c.cut_of(m) = 1;
        }
    };
    // One corner beyond the tolerance removes the element. Its other corners, still flagged 1, now
    // bound the hole and become the cut.
    each_solid([&](std::int32_t e, std::int32_t t) {
        if (element_fail(e, t) != 0) return;
        for (std::int32_t k = 1; k <= corner_count(t); ++k)
            if (c.flag_of(node_of(e, t, k)) == 2) {
                element_fail_set(e, t, 1);
                cut_corners(e, t);
                return;
            }
    });
    // A hexahedron resting on the cut with one face has 4 corners there and stays; with 5 or more
    // it would be squashed onto the plane, so it goes and hands the cut on to its remaining
    // corners. That can push neighbours over the limit, hence the repetition. It ends because
    // every further round has removed at least one element.
    for (bool failed = true; failed;) {
        failed = false;
        each_solid([&](std::int32_t e, std::int32_t t) {
            if (element_fail(e, t) != 0) return;
            std::int32_t on_cut = 0;
            for (std::int32_t k = 1; k <= corner_count(t); ++k) {
                const std::int32_t m = node_of(e, t, k);
                on_cut += c.flag_of(m) == 1 && c.cut_of(m) == 1 ? 1 : 0;
            }
            if (on_cut <= 4) return;
            element_fail_set(e, t, 1);
            cut_corners(e, t);
            failed = true;
        });
    }

    // The set of cut nodes has to be final here, since smoothing treats exactly these as fixed.
    for (std::int32_t n = 1; n <= c.n; ++n)
        if (c.cut_of(n) == 1) cut_node_place(c, n);
    trim_slab_smooth(c);

    // Smoothing moves nodes one by one without regard to the cubic layout, so each touched cubic
    // hexahedron has its 64 nodes realigned in the scratch positions. The first 8 are the corners
    // that decide whether it is touched.
    for (std::int32_t e = 1; e <= element_count(kHexCubic); ++e) {
        std::int32_t nodes[64], flags[64];
        bool touched = false;
        for (std::int32_t k = 0; k < 64; ++k) {
            nodes[k] = node_of(e, kHexCubic, k + 1);
            flags[k] = c.flag_of(nodes[k]);
            touched = touched || (k < 8 && flags[k] == 1);
        }
        if (touched) hexc_straighten_nodes(nodes, c.xnew.data(), flags);
    }

    // Transfer runs only when the slab names exactly one part. The new positions are lent to
    // ip_node_ini_coord so that old and new mesh can be read side by side; the true initial
    // positions must be back before the displacements are computed below.
    if (parts == 1) {
        const std::vector<double> initial(ptr(ip_node_ini_coord),
                                          ptr(ip_node_ini_coord) + 3 * std::int64_t{c.n});
        std::copy(c.xnew.begin(), c.xnew.end(), ptr(ip_node_ini_coord));
        trim_slab_state_transfer(c);
        std::copy(initial.begin(), initial.end(), ptr(ip_node_ini_coord));
    }

    for (std::int64_t k = 1; k <= 3 * std::int64_t{c.n}; ++k) {
        const double x = c.xnew[static_cast<std::size_t>(k - 1)];
        // Exact comparison is intended: untouched entries are bitwise copies, so their
        // displacements are left alone rather than recomputed with rounding.
        if (x == at(ip_node_coord, k)) continue;
        at(ip_node_coord, k) = x;
        at(ip_node_disp, k) = x - at(ip_node_ini_coord, k);
    }
    mesh_high_order_nodes_refit();

    // Needs the final coordinates, so it follows the refit. Each solid with a kept node among its
    // first 8 is reinitialised once, and one whose ratio comes back below 0.1 is removed.
    each_solid([&](std::int32_t e, std::int32_t t) {
        const std::int32_t first = std::min(8, kSolidFamilies[t - 1].nodes);
        for (std::int32_t k = 1; k <= first; ++k)
            if (c.flag_of(node_of(e, t, k)) == 1) {
                double ratio = 1.0;
                trimmed_elements_reinit(e, t, ratio);
                if (ratio < 0.1) element_fail_set(e, t, 1);
                return;
            }
    });

    // Comes last because the step above can still remove elements, and a sensor must not be given
    // a host that is about to go.
    sensors_rehost(c);
}

} // namespace tervane
