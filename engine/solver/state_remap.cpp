// *REMAP: one part's solid state onto another part's solids, once at set-up.
#include "solver/state_remap.hpp"

#include "core/echo.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/pools.hpp"
#include "model/command_words.hpp"
#include "model/element_accessors.hpp"
#include "model/element_shapes.hpp"
#include "model/element_types.hpp"
#include "model/id_maps.hpp"
#include "model/ip_state.hpp"
#include "model/material_type_table.hpp"
#include "model/model_counts.hpp"
#include "model/solid_families.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace tervane {
namespace {

constexpr std::int32_t kInvalidPart = 1;
constexpr std::int32_t kIceMaterial = 24; // its variable 2 is a smooth field as well
// Stands for "nothing found yet" in the searches and seeds the box limits, so it must exceed any
// real coordinate or distance.
constexpr double kNoCandidate = 1.0e20;
// A node lying this far or further outside its candidates, in natural coordinates, keeps its own
// velocity. Integration points have no such practical limit.
constexpr double kNodeSearchStart = 10.0;
// Passed to the inverse mapping for nodes; integration points pass 0 instead.
constexpr double kNodeTolerance = 1.0e-6;

// A solid is known by its number within a family together with the family code.
struct SourceElement {
    std::int32_t e;
    std::int32_t t;
};

bool is_tet(std::int32_t t) {
    return t == 1 || t == 3 || t == 5;
}
// Families that are neither tetrahedra nor hexahedra are treated as pentahedra in the helpers
// below.
bool is_hex(std::int32_t t) {
    return t == 2 || t == 4 || t == 6;
}

// Natural coordinates pulled into the reference element; barycentric sets stay summing to 1.
void clamp_natural(std::int32_t t, const double* s, double* c) {
    if (is_tet(t)) {
        for (int k = 0; k < 3; ++k)
            c[k] = std::clamp(s[k], 0.0, 1.0);
        // Recomputing the last coordinate keeps the sum at 1, so a constant field is reproduced:
        // (1.2, -0.1, 0, -0.1) becomes (1, 0, 0, 0).
        c[3] = 1.0 - c[0] - c[1] - c[2];
    } else if (is_hex(t)) {
        for (int k = 0; k < 3; ++k)
            c[k] = std::clamp(s[k], -1.0, 1.0);
        c[3] = 0.0;
    } else {
        c[0] = std::clamp(s[0], 0.0, 1.0);
        c[1] = std::clamp(s[1], 0.0, 1.0);
        c[2] = 1.0 - c[0] - c[1];
        // The fourth value is the pentahedron's coordinate along its axis, running from -1 to 1,
        // and is independent of the three that sum to 1.
        c[3] = std::clamp(s[3], -1.0, 1.0);
    }
}

// Linear shape values on the corners of any solid family at clamped natural coordinates.
// The higher pentahedra put their first coordinate on corners 1, 4 and their third on 5, 6,
// the linear one the other way round, so their coordinates are reordered for it.
int corner_shape(std::int32_t t, const double* c, double* n) {
    // Returns the number of corners written, so n needs room for eight values. Higher families are
    // reduced to their corners because the nodal averages exist only there.
    if (is_tet(t)) {
        shape_values(c, kTetLinear, n);
        return 4;
    }
    if (is_hex(t)) {
        shape_values(c, kHexLinear, n);
        return 8;
    }
    if (t == kPrismLinear) {
        shape_values(c, kPrismLinear, n);
    } else {
        const double p[4] = {c[2], c[1], c[0], c[3]};
        shape_values(p, kPrismLinear, n);
    }
    return 6;
}

// Buckets of source elements over the model's node box: no more cells than source elements.
class Grid {
  public:
    // Sets up the lookup in two sweeps, counting entries per cell and then placing them. The box
    // covers the nodes of the whole model, not just the source part, so target points also fall
    // inside it. There must be at least one source element, which the caller checks.
    void build(std::span<const double> coord, const std::vector<SourceElement>& sources) {
        const std::int64_t nodes = static_cast<std::int64_t>(coord.size() / 3);
        std::array<double, 3> lo{kNoCandidate, kNoCandidate, kNoCandidate};
        std::array<double, 3> hi{-kNoCandidate, -kNoCandidate, -kNoCandidate};
        for (std::int64_t k = 0; k < nodes; ++k)
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], coord[static_cast<std::size_t>(3 * k + a)]);
                hi[a] = std::max(hi[a], coord[static_cast<std::size_t>(3 * k + a)]);
            }
        const double extent = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
        // The margin also gives a flat model some thickness: with a largest extent of 10 it is
        // 0.01 per side, so a flat direction gets length 0.02.
        const double widen = 0.001 * extent;
        for (int a = 0; a < 3; ++a) {
            lo_[a] = lo[a] - widen;
            len_[a] = hi[a] - lo[a] + 2.0 * widen;
            // All nodes in one point: one cell of any size holds them.
            if (!(len_[a] > 0.0)) len_[a] = 1.0;
        }
        const auto n = static_cast<std::int64_t>(sources.size());
        // Cells per unit length that would give about one cell per source element: 1000 elements
        // in a box of 10 x 10 x 10 give 1, hence 10 cells per axis.
        const double c = std::cbrt(static_cast<double>(n) / (len_[0] * len_[1] * len_[2]));
        for (int a = 0; a < 3; ++a) {
            const long r = std::lround(c * len_[a]);
            n_[a] = r < 2 ? 1 : static_cast<std::int32_t>(r);
        }
        // Rounding can push the product above the element count, so the longest axes are trimmed
        // until it fits: for 10 elements, 3 x 2 x 2 = 12 becomes 2 x 2 x 2 = 8.
        while (std::int64_t{n_[0]} * n_[1] * n_[2] > n) {
            const std::int32_t top = std::max({n_[0], n_[1], n_[2]});
            for (int a = 0; a < 3; ++a)
                if (n_[a] == top) --n_[a];
        }
        const std::int64_t cells = std::int64_t{n_[0]} * n_[1] * n_[2];

        // Count, then fill each cell's run from its end, so that the last registered comes
        // first when a cell is searched.
        start_.assign(static_cast<std::size_t>(cells + 1), 0);
        // Counts go one place to the right, so the running sum turns them into starts, with the
        // total in the last place.
        for (const SourceElement& s : sources)
            each_cell(s, [&](std::int64_t cell) { ++start_[static_cast<std::size_t>(cell + 1)]; });
        for (std::int64_t k = 0; k < cells; ++k)
            start_[static_cast<std::size_t>(k + 1)] += start_[static_cast<std::size_t>(k)];
        list_.assign(static_cast<std::size_t>(start_[static_cast<std::size_t>(cells)]), 0);
        std::vector<std::int64_t> next(start_.begin() + 1, start_.end());
        for (std::size_t i = 0; i < sources.size(); ++i)
            each_cell(sources[i], [&](std::int64_t cell) {
                list_[static_cast<std::size_t>(--next[static_cast<std::size_t>(cell)])] =
                    static_cast<std::int32_t>(i);
            });
    }

    // Source list positions registered in the cell of point x, in search order.
    std::span<const std::int32_t> candidates(const double* x) const {
        // Cells are numbered with x running fastest. Searching a single cell is enough because an
        // element is registered in each cell its bounding box touches.
        const std::int64_t cell =
            axis_cell(x[0], 0) +
            std::int64_t{n_[0]} * (axis_cell(x[1], 1) + std::int64_t{n_[1]} * axis_cell(x[2], 2));
        const auto first = static_cast<std::size_t>(start_[static_cast<std::size_t>(cell)]);
        const auto last = static_cast<std::size_t>(start_[static_cast<std::size_t>(cell + 1)]);
        return std::span<const std::int32_t>(list_).subspan(first, last - first);
    }

  private:
    std::array<double, 3> lo_{};
    std::array<double, 3> len_{};
    std::array<std::int32_t, 3> n_{1, 1, 1};
    std::vector<std::int64_t> start_;
    std::vector<std::int32_t> list_;

    // A point outside the box (an element turned inside out, a NaN) goes to the nearest cell.
    std::int32_t axis_cell(double x, int a) const {
        const double r = (x - lo_[a]) * n_[a] / len_[a];
        // Written as a negation so that a NaN, which fails every comparison, lands in cell 0 and
        // never reaches the integer cast.
        if (!(r >= 0.0)) return 0;
        if (r >= n_[a]) return n_[a] - 1;
        return static_cast<std::int32_t>(r);
    }

    template <class F> void each_cell(const SourceElement& s, F&& f) const {
        // Both sweeps of the build go through here, and they must visit the same cells or the
        // filled runs would not match their counts. The box holds three lower limits, then three
        // upper ones.
        double box[6];
        element_bbox(s.e, s.t, box);
        std::int32_t from[3], to[3];
        for (int a = 0; a < 3; ++a) {
            from[a] = axis_cell(box[a], a);
            to[a] = axis_cell(box[a + 3], a);
        }
        for (std::int32_t iz = from[2]; iz <= to[2]; ++iz)
            for (std::int32_t iy = from[1]; iy <= to[1]; ++iy)
                for (std::int32_t ix = from[0]; ix <= to[0]; ++ix)
                    f(ix + std::int64_t{n_[0]} * (iy + std::int64_t{n_[1]} * iz));
    }
};

// What one command maps; options other than exactly 1 are off.
struct Options {
    // The weights multiply squared distances when the nearest source point is chosen.
    bool velocity, stress, history, deformation;
    double weight[3];
};

// What is collected once per command from the source part and then only read while target elements
// are mapped.
struct Source {
    std::int32_t part = 0;
    std::int32_t histories = 0; // history variables per point of the source material type
    std::vector<SourceElement> elements;
    std::vector<double> averages; // node, variable: averages[(node - 1) rows + h - 1]
    // At least 1 even without history variables, so the table of averages keeps a valid stride.
    std::int32_t rows = 1;
    std::vector<std::uint8_t> interpolated; // per variable h at [h]
};

void gather(Source& src, std::int32_t nodes) {
    // Collects the source solids and averages their history variables at the corner nodes. The
    // averages exist so that smooth variables can be interpolated at a target point instead of
    // copied from one source point.
    const std::int32_t type = part_mat_type(src.part);
    src.histories = material_type_entry(material_type_table.history_count, type);
    src.rows = std::max(src.histories, 1);
    src.interpolated.assign(static_cast<std::size_t>(src.histories) + 1, 0);
    // Marks the smooth variables. A position outside 1 to histories, such as the 0 used for other
    // materials here, marks nothing.
    for (std::int32_t h :
         {material_type_entry(material_type_table.plastic_strain, type),
          material_type_entry(material_type_table.temperature, type), type == kIceMaterial ? 2 : 0})
        if (h >= 1 && h <= src.histories) src.interpolated[static_cast<std::size_t>(h)] = 1;

    src.averages.assign(static_cast<std::size_t>(nodes) * static_cast<std::size_t>(src.rows), 0.0);
    std::vector<std::int32_t> contributions(static_cast<std::size_t>(nodes), 0);
    for (std::int32_t t = 1; t <= kSolidFamilyCount; ++t) {
        const std::int32_t count = element_count(t);
        const std::int32_t corners = element_corner_count(t);
        for (std::int32_t e = 1; e <= count; ++e) {
            if (element_part(e, t) != src.part) continue;
            src.elements.push_back({e, t});
            std::int32_t node[kMaxElementNodes];
            element_nodes_(e, t, node);
            for (std::int32_t i = 1; i <= corners; ++i) {
                // A linear tetrahedron gives the values of its point 1 to all its corners; in the
                // other families corner i takes those of point i.
                const std::int32_t q = t == kTetLinear ? 1 : i;
                const auto base =
                    static_cast<std::size_t>(node[i - 1] - 1) * static_cast<std::size_t>(src.rows);
                for (std::int32_t h = 1; h <= src.histories; ++h)
                    src.averages[base + static_cast<std::size_t>(h - 1)] +=
                        ip_history_get(e, t, q, h);
                if (src.histories > 0) ++contributions[static_cast<std::size_t>(node[i - 1] - 1)];
            }
        }
    }
    for (std::int32_t n = 0; n < nodes; ++n) {
        // Nodes the source part does not touch have no contributions; dividing by 1 leaves their
        // zeros alone. A node that received 0.1 and 0.3 ends up with 0.2.
        const double d = std::max(contributions[static_cast<std::size_t>(n)], 1);
        for (std::int32_t h = 0; h < src.rows; ++h)
            src.averages[static_cast<std::size_t>(n) * static_cast<std::size_t>(src.rows) +
                         static_cast<std::size_t>(h)] /= d;
    }
}

// One target point from the source element that contains it best.
void map_point(const Source& src, const Grid& grid, const Options& opt, std::int32_t e,
               std::int32_t t, std::int32_t q) {
    // Works in two stages: the source element whose natural coordinates fit the point best is
    // found first, then its nearest integration point supplies whatever is not interpolated.
    double xq[3];
    ip_coord_(e, t, q, xq);
    double best = kNoCandidate;
    SourceElement win{0, 0};
    double natural[4] = {0.0, 0.0, 0.0, 0.0};
    for (std::int32_t i : grid.candidates(xq)) {
        const SourceElement& s = src.elements[static_cast<std::size_t>(i)];
        double trial[4];
        solid_inverse_map(s.e, s.t, xq, trial, 0.0);
        double outside = 0.0;
        natural_outside_distance(trial, s.t, 0.0, outside);
        // The strict comparison keeps the first of several equally good elements, which is the one
        // registered last. That settles points lying on a shared face.
        if (outside < best) {
            best = outside;
            win = s;
            std::copy_n(trial, 4, natural);
        }
    }
    // No source element reaches this cell, or none gave a usable distance, so the target point
    // keeps its own state.
    if (win.e == 0) return;

    std::int32_t nearest = 1;
    double nearest_d = kNoCandidate;
    for (std::int32_t p = 1; p <= element_point_count(win.t); ++p) {
        double xp[3];
        ip_coord_(win.e, win.t, p, xp);
        double d = 0.0;
        for (int a = 0; a < 3; ++a)
            d += opt.weight[a] * (xp[a] - xq[a]) * (xp[a] - xq[a]);
        if (d < nearest_d) {
            nearest_d = d;
            nearest = p;
        }
    }

    // Stress is copied whole from one point rather than interpolated, so the six components stay a
    // state that the source really had.
    if (opt.stress) {
        double s[6] = {};
        ip_stress(win.e, win.t, nearest, s);
        ip_stress_set(e, t, q, s);
    }
    if (opt.history) {
        // Only the variables both material types keep: reading further would leave the
        // source point's block.
        const std::int32_t count =
            std::min(src.histories, material_type_entry(material_type_table.history_count,
                                                        element_mat_type(e, t)));
        double clamped[4];
        double shape[8];
        std::int32_t node[kMaxElementNodes];
        // Stays 0 for a linear tetrahedron, which sends its variables to the nearest-point copy
        // below.
        int corners = 0;
        if (win.t != kTetLinear) {
            clamp_natural(win.t, natural, clamped);
            corners = corner_shape(win.t, clamped, shape);
            element_nodes_(win.e, win.t, node);
        }
        for (std::int32_t h = 1; h <= count; ++h) {
            double v = 0.0;
            // count never exceeds the source's history count, so h stays inside both the marks and
            // the averages.
            if (corners > 0 && src.interpolated[static_cast<std::size_t>(h)] != 0) {
                for (int k = 0; k < corners; ++k)
                    v += shape[k] * src.averages[static_cast<std::size_t>(node[k] - 1) *
                                                     static_cast<std::size_t>(src.rows) +
                                                 static_cast<std::size_t>(h - 1)];
            } else {
                v = ip_history_get(win.e, win.t, nearest, h);
            }
            ip_history_set(e, t, q, h, v);
        }
    }
    if (opt.deformation) {
        // Starts as the identity, and the rotation below does too, so that a reader that writes
        // nothing would still leave a neutral value.
        double f[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        ip_fmat(win.e, win.t, nearest, f);
        // The same gradient is stored as the initial and the current one, so the target starts
        // from the deformation it takes over.
        ip_ini_fmat_set(e, t, q, f);
        ip_fmat_set(e, t, q, f);
        double strain[6] = {};
        ip_strain(win.e, win.t, nearest, strain);
        ip_strain_set(e, t, q, strain);
        double user[6] = {};
        ip_umat_get(win.e, win.t, nearest, user);
        ip_umat_set(e, t, q, user);
        double r[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        ip_rmat(win.e, win.t, nearest, r);
        ip_rmat_set(e, t, q, r);
        // The trace of the strain is taken as the logarithm of the volume ratio, so the initial
        // volume is worked back from the present one: a trace of 0.1 gives about 0.905 of the
        // current volume. It needs the strain read above.
        ip_ini_volume_set(e, t, q,
                          std::exp(-(strain[0] + strain[1] + strain[2])) * ip_volume(e, t, q));
    }
}

// The target element's nodes take the velocity interpolated in the source element holding them.
void map_velocities(const Source& src, const Grid& grid, std::span<const double> coord,
                    std::span<double> velo, std::int32_t e, std::int32_t t) {
    std::int32_t target[kMaxElementNodes];
    element_nodes_(e, t, target);
    // Runs over the higher-order nodes as well. A node shared by several target elements is
    // searched again for each of them.
    for (std::int32_t k = 0; k < element_node_count(t); ++k) {
        const auto n = static_cast<std::size_t>(target[k] - 1);
        const double* x = &coord[3 * n];
        double best = kNodeSearchStart;
        for (std::int32_t i : grid.candidates(x)) {
            const SourceElement& s = src.elements[static_cast<std::size_t>(i)];
            double natural[4];
            solid_inverse_map(s.e, s.t, x, natural, kNodeTolerance);
            double outside = 0.0;
            natural_outside_distance(natural, s.t, 0.0, outside);
            // Also rejects a NaN distance, which a plain test for a larger value would let
            // through.
            if (!(outside < best)) continue;
            best = outside;
            double clamped[4];
            clamp_natural(s.t, natural, clamped);
            double shape[kMaxElementNodes];
            // Uses the source family's full shape functions, unlike the history variables, because
            // velocities exist at all its nodes.
            shape_values(clamped, s.t, shape);
            std::int32_t node[kMaxElementNodes];
            element_nodes_(s.e, s.t, node);
            // The sum is finished here before it is stored, because the target node may itself
            // belong to the source element and changing it midway would disturb the remaining
            // terms.
            double v[3] = {0.0, 0.0, 0.0};
            for (std::int32_t j = 0; j < element_node_count(s.t); ++j)
                for (int a = 0; a < 3; ++a)
                    v[a] += shape[j] * velo[3 * static_cast<std::size_t>(node[j] - 1) +
                                            static_cast<std::size_t>(a)];
            std::copy_n(v, 3, &velo[3 * n]);
            // Zero means the node lies inside this element and no other candidate can do better.
            if (outside == 0.0) break;
        }
    }
}

void remap_command(std::int32_t c, std::span<const std::int32_t> w, std::span<const double> coord,
                   std::span<double> velo) {
    // Carries out one command: word 1 is the source part, word 2 the target, words 3 to 6 the
    // switches and word 8 the favoured axis.
    const std::int32_t source = part_u2i(w[1], 0);
    if (source == 0) msg_error(kRemapKeyword, c, 2, 1, kInvalidPart, 1);
    const std::int32_t target = part_u2i(w[2], 0);
    if (target == 0) msg_error(kRemapKeyword, c, 2, 2, kInvalidPart, 1);
    // Both parts are checked before leaving, so a command with two bad ids reports both.
    if (source == 0 || target == 0) return;

    Options opt{w[3] == 1, w[4] == 1, w[5] == 1, w[6] == 1, {1.0, 1.0, 1.0}};
    // Any other value leaves the three axes equal.
    if (w[8] >= 1 && w[8] <= 3) opt.weight[w[8] - 1] = 4.0;

    const auto nodes = static_cast<std::int32_t>(coord.size() / 3);
    Source src;
    src.part = source;
    gather(src, nodes);
    if (src.elements.empty()) {
        if (echo_enabled != 0)
            echo_write_line(" *REMAP " + std::to_string(c) + ": source part " +
                            std::to_string(w[1]) + " has no solid elements; nothing remapped");
        return;
    }
    Grid grid;
    grid.build(coord, src.elements);

    for (std::int32_t t = 1; t <= kSolidFamilyCount; ++t) {
        const std::int32_t count = element_count(t);
        for (std::int32_t e = 1; e <= count; ++e) {
            // Target elements with no matching source keep their state, since the mapping routines
            // return without writing.
            if (element_part(e, t) != target) continue;
            for (std::int32_t q = 1; q <= element_point_count(t); ++q)
                map_point(src, grid, opt, e, t, q);
            if (opt.velocity) map_velocities(src, grid, coord, velo, e, t);
        }
    }
}

} // namespace

void state_remap_apply(std::span<const std::int32_t> fields, std::span<const double> coord,
                       std::span<double> velo) {
    // Whole division ignores an incomplete command at the end. Commands run in order and gather
    // their source afresh, so a later one sees what an earlier one has mapped.
    const std::size_t commands = fields.size() / kRemapWords;
    for (std::size_t c = 0; c < commands; ++c)
        remap_command(static_cast<std::int32_t>(c + 1),
                      fields.subspan(c * kRemapWords, kRemapWords), coord, velo);
}

void state_remap() {
    const std::int32_t commands = cmd::count(kRemapKeyword);
    if (commands <= 0) return;
    // Takes the smaller of the stored length and the length implied by the count, so neither a
    // short nor a long word list is read wrongly.
    const std::int64_t words = std::min<std::int64_t>(cmd::int_length(kRemapKeyword),
                                                      std::int64_t{commands} * kRemapWords);
    std::vector<std::int32_t> fields(static_cast<std::size_t>(std::max<std::int64_t>(words, 0)));
    for (std::int64_t j = 1; j <= words; ++j)
        fields[static_cast<std::size_t>(j - 1)] = cmd::int_word(kRemapKeyword, j);
    const std::int64_t n = 3 * std::int64_t{node_total};
    // Without coordinates and velocities for each node there is nothing to map, and the spans
    // below would be too long.
    if (n <= 0 || room(ip_node_coord) < n || room(ip_node_velo) < n) return;
    state_remap_apply(fields,
                      std::span<const double>(ptr(ip_node_coord), static_cast<std::size_t>(n)),
                      std::span<double>(ptr(ip_node_velo), static_cast<std::size_t>(n)));
}

} // namespace tervane
