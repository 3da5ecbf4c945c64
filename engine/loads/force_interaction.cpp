// Force interaction between the solid elements of two entities. The pairs are fixed at input;
// every cycle the pair points are evaluated in the current configuration, so the direction of
// each force follows the deformation.
#include "loads/force_interaction.hpp"

#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/text.hpp"
#include "core/unit_labels.hpp"
#include "functions/function_eval.hpp"
#include "model/command_titles.hpp"
#include "model/command_words.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/element_connectivity.hpp"
#include "model/element_shapes.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/face_projection.hpp"
#include "model/faces.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"
#include "model/point_location.hpp"
#include "model/run_settings.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

namespace tervane {

namespace {

// Applies equal and opposite forces between solid elements of two entities, along the line joining
// each pair of points. The input runs twice over the same commands: pass 1 counts nodes and
// elements, pass 2 fills the lists and fixes the pairs. Both passes turn an entity into node
// marks, then into an element list. Option 0 pairs element centres, while option 1 pairs
// midsurface points of two parts. The per-cycle step reads the command records and pair arrays,
// moves the points with the deformation, adds to the nodal forces and writes one line per command
// when output is due.
constexpr std::int32_t kKeyword = kForceInteractKeyword;
// Each command has kInts input integers and kWords words in ip_forcint_idata. The input and the
// per-cycle step both step through the records by kWords, so the two must change together.
constexpr std::int32_t kInts = 9, kWords = 100, kTitleLength = 160, kUnit = 146;
constexpr std::int32_t kInvalidCurve = 10, kInvalidValue = 171, kNoValidParts = 324;

constexpr std::string_view kRule =
    "#--------------------------------------------------------------|--------|";
constexpr std::string_view kHeader =
    "#                            title                             |   id   |";

double dist2(const double* a, const double* b) {
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
}

// Natural point of an element's centre.
void centre_natural(std::int32_t t, double* s) {
    // Types 1, 3 and 5 have four coordinates that sum to one, so the centre has 0.25 in each.
    // Types 7 to 9 have three area coordinates of 1/3 and an axial coordinate s[3] that is zero
    // midway. The rest are centred on the origin.
    if (t == 1 || t == 3 || t == 5)
        s[0] = s[1] = s[2] = s[3] = 0.25;
    else if (t == 7 || t == 8 || t == 9)
        s[0] = s[1] = s[2] = 1.0 / 3.0, s[3] = 0.0;
    else
        s[0] = s[1] = s[2] = s[3] = 0.0;
}

// The message of an entity id that names nothing; 123 for a type the command cannot name.
std::int32_t missing_entity_message(std::int32_t type) {
    const std::int32_t message = entity_missing_message(type);
    return message != 0 ? message : 123;
}

// Shape values at the element centre, per solid type, computed once.
struct CentreShapes {
    // Indexed directly by the element type, 1 to 9, so slot 0 stays unused.
    std::array<std::array<double, kMaxElementNodes>, 10> n{};
    std::array<bool, 10> ready{};
};
CentreShapes centre_shapes;

// The centre's shape values depend on the type alone, not on the element or its deformation, so a
// filled slot stays valid for the whole run. The returned pointer refers to the shared table and t
// must lie within its ten slots.
const double* centre_shape(std::int32_t t) {
    auto& c = centre_shapes;
    if (!c.ready[static_cast<std::size_t>(t)]) {
        double s[4];
        centre_natural(t, s);
        solid_shape(t, s, c.n[static_cast<std::size_t>(t)].data());
        c.ready[static_cast<std::size_t>(t)] = true;
    }
    return c.n[static_cast<std::size_t>(t)].data();
}

// Adds sign * N_k F to the nodes of element (e, t).
void spread(std::int32_t e, std::int32_t t, const double* N, const double* F, double sign,
            double* force) {
    // The nodes share F in proportion to their shape values, which add up to the full force when
    // the values sum to one. It adds to what is already in the force array, so other loads on the
    // same nodes are kept.
    std::int32_t nodes[kMaxElementNodes];
    element_nodes_(e, t, nodes);
    const std::int32_t count = element_node_count(t);
    for (std::int32_t k = 0; k < count; ++k) {
        // Node numbers start at 1, so node 1 uses force[0] to force[2]. The index is widened
        // before the multiplication to keep large models from overflowing 32 bits.
        double* f = force + 3 * std::int64_t{nodes[k] - 1};
        for (int c = 0; c < 3; ++c)
            f[c] += sign * N[k] * F[c];
    }
}

// Nearest of a list of points through a bucket grid of about one point per cell, with the
// list's own rule: the first point at the smallest distance.
class CentreGrid {
  public:
    // Sizes the cells from the bounding box, then sorts the points into them by counting. For
    // example, 1000 points in a 10 x 10 x 10 box give a cell size of 1 and 10 cells per axis.
    explicit CentreGrid(const std::vector<double>& p) : p_(p) {
        const std::int64_t n = static_cast<std::int64_t>(p.size() / 3);
        double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
        for (std::int64_t j = 0; j < n; ++j)
            for (int c = 0; c < 3; ++c) {
                lo[c] = std::min(lo[c], p[3 * j + c]);
                hi[c] = std::max(hi[c], p[3 * j + c]);
            }
        double e[3], vol = 1.0;
        for (int c = 0; c < 3; ++c) {
            // An empty list leaves hi below lo, which the floor of zero turns into no extent. The
            // 1e-30 floor keeps the volume of a flat or straight point set above zero, so the cell
            // size below stays positive.
            e[c] = std::max(hi[c] - lo[c], 0.0);
            vol *= std::max(e[c], 1e-30);
        }
        const double size = std::cbrt(vol / std::max<std::int64_t>(n, 1));
        h_ = 1e300;
        for (int c = 0; c < 3; ++c) {
            // The limit of 200 cells per axis bounds the memory. It matters for flat sets: 100
            // points on a 10 x 10 x 0 plane give a size of about 1e-10, and the two long axes are
            // cut to 200 cells while the third has one.
            n_[c] = static_cast<std::int32_t>(
                std::clamp(size > 0.0 ? std::floor(e[c] / size) : 1.0, 1.0, 200.0));
            lo_[c] = lo[c];
            // An axis without extent gets a width of 1, because axis() divides by it.
            w_[c] = e[c] > 0.0 ? e[c] / n_[c] : 1.0;
            // The smallest width among the divided axes is the distance that one more ring is sure
            // to cover. Axes with a single cell have no further rings and must not shrink it. With
            // no divided axis h_ stays huge and the search ends after ring 1.
            if (n_[c] > 1) h_ = std::min(h_, w_[c]);
        }
        // Counts are stored one slot up so that the running sum turns them into start positions.
        // Cells with 2, 0 and 3 points give 0, 2, 2, 5: cell c owns the items from start_[c] up
        // to, but not including, start_[c + 1].
        start_.assign(static_cast<std::size_t>(n_[0]) * n_[1] * n_[2] + 1, 0);
        items_.resize(static_cast<std::size_t>(n));
        for (std::int64_t j = 0; j < n; ++j)
            ++start_[cell(p.data() + 3 * j) + 1];
        for (std::size_t c = 1; c < start_.size(); ++c)
            start_[c] += start_[c - 1];
        // A working copy of the starts advances as the points are placed, leaving start_ intact.
        // Points are placed in list order, so the indices rise within each cell.
        std::vector<std::int32_t> fill(start_.begin(), start_.end() - 1);
        for (std::int64_t j = 0; j < n; ++j)
            items_[static_cast<std::size_t>(fill[cell(p.data() + 3 * j)]++)] =
                static_cast<std::int32_t>(j);
    }
    // 0-based index of the nearest point.
    std::int32_t nearest(const double* x) const {
        // The query is clamped into the grid, so a point outside the box starts from a border
        // cell.
        std::int32_t at[3];
        for (int c = 0; c < 3; ++c)
            at[c] = axis(x[c], c);
        // Stays -1 for an empty list, so callers have to make sure there is at least one point
        // before using the result as an index.
        std::int32_t best = -1;
        double best_d = 1e300;
        const std::int32_t rings = std::max({n_[0], n_[1], n_[2]});
        // Rings of cells are searched outwards from the query's cell. The largest cell count is
        // enough to reach every cell from any start. The exit test is strict, so a point at
        // exactly the bounding distance in a later ring can still win by its lower index.
        for (std::int32_t r = 0; r <= rings; ++r) {
            for (std::int32_t k = std::max(at[2] - r, 0); k <= std::min(at[2] + r, n_[2] - 1); ++k)
                for (std::int32_t j = std::max(at[1] - r, 0); j <= std::min(at[1] + r, n_[1] - 1);
                     ++j)
                    for (std::int32_t i = std::max(at[0] - r, 0);
                         i <= std::min(at[0] + r, n_[0] - 1); ++i) {
                        // Visits only the shell of the cube; its inner cells were searched at
                        // smaller r.
                        if (std::max({std::abs(i - at[0]), std::abs(j - at[1]),
                                      std::abs(k - at[2])}) != r)
                            continue;
                        const std::size_t c = static_cast<std::size_t>(i) +
                                              static_cast<std::size_t>(n_[0]) *
                                                  (j + static_cast<std::size_t>(n_[1]) * k);
                        for (std::int32_t q = start_[c]; q < start_[c + 1]; ++q) {
                            const std::int32_t m = items_[static_cast<std::size_t>(q)];
                            const double d = std::sqrt(dist2(x, p_.data() + 3 * std::int64_t{m}));
                            // Cells are not visited in list order, so equal distances are settled
                            // by the lower index. This gives the same answer as a plain scan that
                            // keeps the first smallest distance.
                            if (d < best_d || (d == best_d && m < best)) {
                                best_d = d;
                                best = m;
                            }
                        }
                    }
            // Every cell beyond ring r lies at least r cell widths from the query's cell, also
            // for a query outside the grid (its projection into the box is no farther).
            if (best >= 0 && best_d < r * h_) break;
        }
        return best;
    }

  private:
    std::int32_t axis(double v, int c) const {
        // A point on the upper bound of the box would fall in cell n_[c], one past the end; the
        // clamp puts it in the last cell.
        return static_cast<std::int32_t>(
            std::clamp(std::floor((v - lo_[c]) / w_[c]), 0.0, double(n_[c] - 1)));
    }
    std::size_t cell(const double* x) const {
        // The x index runs fastest, then y, then z. nearest() computes the same number inline, so
        // a change of order has to be made in both places.
        return static_cast<std::size_t>(axis(x[0], 0)) +
               static_cast<std::size_t>(n_[0]) *
                   (axis(x[1], 1) + static_cast<std::size_t>(n_[1]) * axis(x[2], 2));
    }
    // Held by reference: the list must outlive the grid and keep its contents while the grid is in
    // use.
    const std::vector<double>& p_;
    std::int32_t n_[3] = {1, 1, 1};
    double lo_[3] = {}, w_[3] = {1, 1, 1}, h_ = 1e300;
    std::vector<std::int32_t> start_, items_;
};

std::string exp_field(double v, int w, int d) {
    return ffmt::E(v, w, d);
}

void entity_nodes_mark(std::vector<std::int32_t>& marks, std::int32_t keyword, std::int32_t h,
                       std::int32_t line, std::int32_t field, std::int32_t type, std::int32_t id) {
    // The mark arrays are reused from command to command, so old marks have to go first.
    std::fill(marks.begin(), marks.end(), 0);
    // The call works on copies, which come back as -1 for an unknown type or id. The original type
    // is still needed to choose the message for a missing id. The type sits one field before the
    // id, hence field - 1.
    std::int32_t t = type, i = id;
    msg_context_set(keyword, h, line, field);
    entity_node_flags(marks, t, i, 0);
    if (t == -1) msg_error(keyword, h, line, field - 1, 123, 1);
    if (i == -1) msg_error(keyword, h, line, field, missing_entity_message(type), 1);
}

} // namespace

// Returns a 1-based position, or 0 for an empty list. The strict comparison keeps the first of
// several equally near points.
std::int32_t point_list_nearest(const double* point, const double* points, std::int64_t count) {
    std::int32_t best = 0;
    double d_best = 1e20;
    for (std::int64_t j = 0; j < count; ++j) {
        const double d = std::sqrt(dist2(point, points + 3 * j));
        if (d < d_best) {
            d_best = d;
            best = static_cast<std::int32_t>(j + 1);
        }
    }
    // Zero is reserved for an empty list. If no distance was below 1e20, the first point is
    // returned instead.
    return count > 0 && best == 0 ? 1 : best;
}

std::vector<std::int32_t> points_nearest(const std::vector<double>& targets,
                                         const std::vector<double>& queries) {
    std::vector<std::int32_t> out(queries.size() / 3, 0);
    // Without targets each query gets 0, as from point_list_nearest, and the grid's -1 is never
    // reached.
    if (targets.size() < 3) return out;
    const CentreGrid grid(targets);
    for (std::size_t q = 0; q < out.size(); ++q)
        out[q] = grid.nearest(queries.data() + 3 * q) + 1;
    return out;
}

// Pairs opposite faces of a part by casting a line from each face centre along the face normal,
// then takes the midpoint of the two face centres. Pairs much farther apart than the closest one
// are dropped at the end.
void part_midsurface_points_global(const std::vector<BoundaryFace>& faces,
                                   std::vector<double>& points) {
    points.clear();
    const double* centre = ptr(ip_face_center);
    const std::int32_t* rec = ptr(ip_face_1);
    const double* x = ptr(ip_node_coord);
    // Gives a null pointer for an empty node slot; a missing fourth corner marks a triangle.
    const auto corner = [&](std::int32_t f, int k) -> const double* {
        const std::int32_t n = rec[6 * std::int64_t{f - 1} + k];
        return n > 0 ? x + 3 * std::int64_t{n - 1} : nullptr;
    };
    std::vector<double> mids, dists;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        const std::int32_t fi = faces[i].face;
        const double* ci = centre + 3 * std::int64_t{fi - 1};
        const double *x1 = corner(fi, 0), *x2 = corner(fi, 1), *x3 = corner(fi, 2),
                     *x4 = corner(fi, 3);
        if (!x1 || !x2 || !x3) continue;
        double a[3], b[3], n[3];
        for (int c = 0; c < 3; ++c) {
            // A quadrilateral uses its two diagonals and a triangle two of its edges. For a unit
            // square in the xy plane they are (1,1,0) and (-1,1,0), with the cross product
            // (0,0,2); scaling by -sign / len with sign 1 leaves (0,0,-1).
            a[c] = x3[c] - x1[c];
            b[c] = x4 ? x4[c] - x2[c] : x3[c] - x2[c];
        }
        n[0] = a[1] * b[2] - a[2] * b[1];
        n[1] = a[2] * b[0] - a[0] * b[2];
        n[2] = a[0] * b[1] - a[1] * b[0];
        const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // Written as a negation so that a NaN length is skipped along with a collapsed face.
        if (!(len > 0.0)) continue;
        for (double& c : n)
            c *= -faces[i].sign / len;
        // Only later faces are tried, so a pair is not found a second time from its other side.
        // The first hit in list order ends the search.
        for (std::size_t j = i + 1; j < faces.size(); ++j) {
            const std::int32_t fj = faces[j].face;
            const double *y1 = corner(fj, 0), *y2 = corner(fj, 1), *y3 = corner(fj, 2),
                         *y4 = corner(fj, 3);
            if (!y1 || !y2 || !y3) continue;
            double d = 0.0;
            bool hit = point_face_project(y1, y2, y3, ci, n, false, d, 0.0);
            // A quadrilateral is tested as the triangles 1-2-3 and 1-3-4.
            if (!hit && y4) hit = point_face_project(y1, y3, y4, ci, n, false, d, 0.0);
            if (!hit) continue;
            const double* cj = centre + 3 * std::int64_t{fj - 1};
            dists.push_back(std::sqrt(dist2(ci, cj)));
            for (int c = 0; c < 3; ++c)
                mids.push_back(0.5 * (ci[c] + cj[c]));
            break;
        }
    }
    // The smallest pair distance stands for the thickness, and pairs at three times that distance
    // or more are left out. With distances 2, 2.1 and 50 the limit is 6, so the third midpoint is
    // dropped.
    double g = 1e20;
    for (double d : dists)
        g = std::min(g, d);
    for (std::size_t k = 0; k < dists.size(); ++k)
        if (dists[k] < 3.0 * g)
            points.insert(points.end(), mids.begin() + 3 * static_cast<std::ptrdiff_t>(k),
                          mids.begin() + 3 * static_cast<std::ptrdiff_t>(k) + 3);
}

// Finds an element and natural coordinates for each point. Entries of points that lie in no listed
// element are not written, so the caller must zero found beforehand.
void points_locate_in_elements(const std::vector<std::int32_t>& elements,
                               const std::vector<double>& points, std::int32_t* found,
                               double* natural) {
    const std::size_t np = points.size() / 3;
    for (std::size_t q = 0; q < np; ++q) {
        for (std::size_t k = 0; k + 1 < elements.size(); k += 2) {
            const std::int32_t e = elements[k], t = elements[k + 1];
            double s[4] = {};
            solid_inverse_map(e, t, points.data() + 3 * q, s, 0.0001);
            // Measures how far the point lies outside the element in natural coordinates; zero or
            // less means inside. For a tetrahedron, (0.5, 0.5, 0.2, -0.2) gives 0.2 and is
            // rejected. For a hexahedron, (1.0005, 0, 0) gives 0.0005 and passes.
            double out = 1e20;
            if (t == 1 || t == 3 || t == 5) {
                out = std::max(
                    {s[0] - 1, s[1] - 1, s[2] - 1, s[3] - 1, -std::min({s[0], s[1], s[2], s[3]})});
            } else if (t == 2 || t == 4 || t == 6) {
                out = std::max({std::fabs(s[0]), std::fabs(s[1]), std::fabs(s[2])}) - 1.0;
            } else if (t >= 7 && t <= 9) {
                // The linear pentahedron's shapes take its third area coordinate as 1 - a - b.
                const double c3 = t == 7 ? 1.0 - s[0] - s[1] : s[2];
                out = std::max(
                    {s[0] - 1, s[1] - 1, c3 - 1, std::fabs(s[3]) - 1, -std::min({s[0], s[1], c3})});
            }
            // The small margin keeps points on an element's surface from being lost to rounding,
            // and the negated test also rejects NaN. A point on a shared face goes to the element
            // that comes first in the list.
            if (!(out <= 0.001)) continue;
            found[2 * q] = e;
            found[2 * q + 1] = t;
            std::copy(s, s + 4, natural + 4 * q);
            break;
        }
    }
}

// Both passes count in the same order, so pass 2 fills exactly the positions pass 1 counted.
// ip_forcint_idata is written in both passes and must exist before the first; the node, element
// and pair arrays are needed only in pass 2.
void force_interact_input(std::int32_t pass, std::int32_t& node1_total, std::int32_t& node2_total,
                          std::int32_t& element1_total, std::int32_t& element2_total) {
    node1_total = node2_total = element1_total = element2_total = 0;
    const std::int32_t n = cmd::count(kKeyword);
    if (n <= 0) return;
    const std::int32_t nodes = node_total;
    std::vector<std::int32_t> marks1(2 * static_cast<std::size_t>(std::max(nodes, 0)));
    std::vector<std::int32_t> marks2(marks1.size());
    const bool text_on = echo_enabled != 0;
    // Opened in pass 1 only, since opening again in Replace mode would discard the header and
    // titles.
    if (pass == 1 && text_on) {
        const std::string& path = output_file_path(OutputFile::ForceInteractOut);
        if (!io::unit_open(kUnit, path, io::OpenMode::Replace)) {
            std::cout << "\n Error: cannot open the result file " << path << '\n';
            program_exit_(1);
        }
        write_unit_system_line(kUnit);
    }
    std::vector<double> mid1, mid2, centres;
    for (std::int32_t h = 1; h <= n; ++h) {
        const std::int64_t iw = std::int64_t{kInts} * (h - 1);
        const auto word = [iw](std::int64_t j) { return cmd::int_word(kKeyword, iw + j); };
        const std::int32_t id = word(1), type1 = word(2), ent1 = word(3), type2 = word(4),
                           ent2 = word(5), curve_id = word(6), option = word(7), spare = word(8),
                           volume_switch = word(9);
        std::int32_t flag = 0;
        std::string title = title_normalize(
            cmd::text(kKeyword, std::int64_t{kTitleLength} * (h - 1) + 1, kTitleLength),
            kTitleLength, flag);
        // A nonzero flag moves the line reported in messages from 2 to 3.
        const std::int32_t line = flag != 0 ? 3 : 2;
        const std::int32_t curve = curve_index(curve_id, 0);
        if (curve == 0) msg_error(kKeyword, h, line, 5, kInvalidCurve, 1);
        // Any other option would apply nothing without a word.
        if (option != 0 && option != 1) msg_error(kKeyword, h, line, 6, kInvalidValue, 1);
        if (text::trim(title).empty()) title = text::field("-no title-", kTitleLength);
        const std::string name = title_label(title, id, kTitleLength);

        entity_nodes_mark(marks1, kKeyword, h, line, 2, type1, ent1);
        entity_nodes_mark(marks2, kKeyword, h, line, 4, type2, ent2);

        std::int32_t* rec = ptr(ip_forcint_idata) + std::int64_t{kWords} * (h - 1);
        // Words 10 to 17 hold first and last positions, 1-based and inclusive. The firsts are set
        // before counting and the lasts after it: with 12 nodes so far and 5 added, they are 13
        // and 17. An empty list ends one before its start, so loops over it do nothing.
        rec[10] = node1_total + 1;
        rec[12] = node2_total + 1;
        rec[14] = element1_total + 1;
        rec[16] = element2_total + 1;
        if (pass == 1 && text_on) {
            if (h == 1) {
                io::unit_write(kUnit, kRule);
                io::unit_write(kUnit, kHeader);
                io::unit_write(kUnit, kRule);
            }
            io::unit_write(kUnit, "#%" + text::field(name, 60) + ffmt::I(id, 10));
            if (h == n) io::unit_write(kUnit, "#");
        }
        for (std::int32_t j = 0; j < nodes; ++j) {
            if (marks1[static_cast<std::size_t>(j)] != 0) {
                ++node1_total;
                if (pass == 2) at(ip_forcint_node_1, node1_total) = j + 1;
            }
            if (marks2[static_cast<std::size_t>(j)] != 0) {
                ++node2_total;
                if (pass == 2) at(ip_forcint_node_2, node2_total) = j + 1;
            }
        }
        std::vector<std::int32_t> list1, list2;
        // An element belongs to an entity when all its corner nodes are marked; other nodes are
        // not checked. The lists hold (element, type) pairs ordered by type and number, and that
        // order settles ties in the nearest search.
        for (std::int32_t t = 1; t <= 9; ++t)
            for (std::int32_t e = 1; e <= element_count(t); ++e) {
                std::int32_t c[8];
                element_corner_nodes(e, t, c);
                bool in1 = true, in2 = true;
                for (std::int32_t k = 0; k < element_corner_count(t); ++k) {
                    in1 = in1 && marks1[static_cast<std::size_t>(c[k] - 1)] != 0;
                    in2 = in2 && marks2[static_cast<std::size_t>(c[k] - 1)] != 0;
                }
                if (in1) list1.insert(list1.end(), {e, t});
                if (in2) list2.insert(list2.end(), {e, t});
            }
        const std::int32_t e1 = static_cast<std::int32_t>(list1.size() / 2);
        const std::int32_t e2 = static_cast<std::int32_t>(list2.size() / 2);
        // Elements of the first entity with nothing to pair them with would index element 0.
        if (e1 > 0 && e2 == 0) msg_error(kKeyword, h, line, 4, kNoValidParts, 1);
        // Option 1 builds its points from the boundary faces of parts, so both entities must be
        // parts. The field reported is that of the first type that is not one.
        if (option == 1 && e1 > 0 && (type1 != entity_part || type2 != entity_part))
            msg_error(kKeyword, h, line, type1 != entity_part ? 1 : 3, kNoValidParts, 1);
        // Kept before the totals advance, as the 0-based offsets of this command's elements.
        const std::int32_t first1 = element1_total, first2 = element2_total;
        if (pass == 2) {
            for (std::int32_t k = 0; k < 2 * e1; ++k)
                at(ip_forcint_element_1, 2 * std::int64_t{first1} + k + 1) =
                    list1[static_cast<std::size_t>(k)];
            for (std::int32_t k = 0; k < 2 * e2; ++k)
                at(ip_forcint_element_2, 2 * std::int64_t{first2} + k + 1) =
                    list2[static_cast<std::size_t>(k)];
        }
        element1_total += e1;
        element2_total += e2;
        rec[0] = id;
        rec[1] = curve;
        rec[2] = option;
        rec[3] = spare;
        rec[4] = volume_switch;
        rec[11] = node1_total;
        rec[13] = node2_total;
        rec[15] = element1_total;
        rec[17] = element2_total;
        // Pass 1 needs only the counts and ranges; pairing starts once the arrays can be filled.
        if (pass != 2 || e1 == 0) continue;

        // There is one pair per element of the first entity, so the arrays of both sides use its
        // offset, first1. Zeroed entries mean "no pair" and are skipped every cycle.
        std::int32_t* near1 = ptr(ip_forcint_enear_1) + 2 * std::int64_t{first1};
        std::int32_t* near2 = ptr(ip_forcint_enear_2) + 2 * std::int64_t{first1};
        double* xi1 = ptr(ip_forcint_xi_1) + 4 * std::int64_t{first1};
        double* xi2 = ptr(ip_forcint_xi_2) + 4 * std::int64_t{first1};
        std::fill(near1, near1 + 2 * e1, 0);
        std::fill(near2, near2 + 2 * e1, 0);
        if (option == 0) {
            centres.resize(3 * static_cast<std::size_t>(e2));
            for (std::int32_t k = 0; k < e2; ++k)
                element_center(list2[2 * k], list2[2 * k + 1], centres.data() + 3 * k);
            const CentreGrid grid(centres);
            for (std::int32_t k = 0; k < e1; ++k) {
                double c[3];
                element_center(list1[2 * k], list1[2 * k + 1], c);
                const std::int32_t q = grid.nearest(c);
                // In option 0 near1 holds the partner from the second entity. In option 1 it holds
                // the element of the first part that contains the point, and near2 the partner.
                near1[2 * k] = list2[2 * q];
                near1[2 * k + 1] = list2[2 * q + 1];
            }
            continue;
        }
        std::vector<BoundaryFace> faces;
        part_boundary_faces(part_u2i(ent1, 0), faces);
        part_midsurface_points_global(faces, mid1);
        part_boundary_faces(part_u2i(ent2, 0), faces);
        part_midsurface_points_global(faces, mid2);
        const std::size_t n1 = mid1.size() / 3, n2 = mid2.size() / 3;
        std::vector<std::int32_t> at1(2 * n1, 0), at2(2 * n2, 0);
        std::vector<double> s1(4 * n1, 0.0), s2(4 * n2, 0.0);
        points_locate_in_elements(list1, mid1, at1.data(), s1.data());
        points_locate_in_elements(list2, mid2, at2.data(), s2.data());
        std::int32_t valid = 0;
        // Goes from the element centre to the nearest midsurface point of its own part, and from
        // that point to the nearest one of the other part. Several elements may end up sharing the
        // same pair of points.
        for (std::int32_t k = 0; k < e1; ++k) {
            double c[3];
            element_center(list1[2 * k], list1[2 * k + 1], c);
            const std::int32_t ph =
                point_list_nearest(c, mid1.data(), static_cast<std::int64_t>(n1));
            if (ph == 0) continue;
            const std::int32_t po = point_list_nearest(mid1.data() + 3 * (ph - 1), mid2.data(),
                                                       static_cast<std::int64_t>(n2));
            if (po == 0) continue;
            // A point that lies in no element of its part would be evaluated in element 0.
            if (at1[2 * (ph - 1)] == 0 || at2[2 * (po - 1)] == 0) continue;
            near1[2 * k] = at1[2 * (ph - 1)];
            near1[2 * k + 1] = at1[2 * (ph - 1) + 1];
            near2[2 * k] = at2[2 * (po - 1)];
            near2[2 * k + 1] = at2[2 * (po - 1) + 1];
            // The natural coordinates move with the element, so the per-cycle step can follow the
            // point without searching again.
            std::copy(s1.begin() + 4 * (ph - 1), s1.begin() + 4 * ph, xi1 + 4 * k);
            std::copy(s2.begin() + 4 * (po - 1), s2.begin() + 4 * po, xi2 + 4 * k);
            ++valid;
        }
        // Single elements may stay without a pair; the error is raised only when the whole command
        // has none.
        if (valid == 0) msg_error(kKeyword, h, line, 1, kNoValidParts, 1);
    }
}

void force_interact_apply() {
    const std::int32_t n = cmd::count(kKeyword);
    // Does nothing unless the record array has room for every command.
    if (n <= 0 || room(ip_forcint_idata) < std::int64_t{kWords} * n) return;
    const double t = time_data[kCurrentTime];
    double* force = ptr(ip_node_eforce);
    const bool write = echo_enabled != 0 && io::unit_is_open(kUnit) && text_cycle_due();
    const std::int32_t* el1 = ptr(ip_forcint_element_1);
    const std::int32_t* near1 = ptr(ip_forcint_enear_1);
    const std::int32_t* near2 = ptr(ip_forcint_enear_2);
    const double* xi1 = ptr(ip_forcint_xi_1);
    const double* xi2 = ptr(ip_forcint_xi_2);
    for (std::int32_t h = 1; h <= n; ++h) {
        const std::int32_t* rec = ptr(ip_forcint_idata) + std::int64_t{kWords} * (h - 1);
        const std::int32_t curve = rec[1], option = rec[2], volume_switch = rec[4];
        // A function may read the pair's distance; a tabulated curve has one value per cycle.
        const bool per_pair = curve_kind(curve) != kCurvePairs;
        const double f_cycle = per_pair ? 0.0 : curve_value(curve, t);
        double S[3] = {}, W = 0.0;
        // The range is 1-based and inclusive, and a record with another option applies nothing.
        for (std::int32_t p = rec[14]; p <= rec[15] && (option == 0 || option == 1); ++p) {
            const std::int64_t q = p - 1;
            const std::int32_t ea = option == 0 ? el1[2 * q] : near1[2 * q];
            const std::int32_t ta = option == 0 ? el1[2 * q + 1] : near1[2 * q + 1];
            const std::int32_t eb = option == 0 ? near1[2 * q] : near2[2 * q];
            const std::int32_t tb = option == 0 ? near1[2 * q + 1] : near2[2 * q + 1];
            if (ea <= 0 || eb <= 0) continue;
            double A[3], B[3], Na[kMaxElementNodes], Nb[kMaxElementNodes];
            const double *na = nullptr, *nb = nullptr;
            if (option == 0) {
                element_center(ea, ta, A);
                element_center(eb, tb, B);
                na = centre_shape(ta);
                nb = centre_shape(tb);
            } else {
                solid_point_coord(ea, ta, xi1 + 4 * q, A);
                solid_point_coord(eb, tb, xi2 + 4 * q, B);
                solid_shape(ta, xi1 + 4 * q, Na);
                solid_shape(tb, xi2 + 4 * q, Nb);
                na = Na;
                nb = Nb;
            }
            // Points from B to A, so a positive value pushes the two apart. With A at x = 3, B at
            // x = 1 and a value of 5, A receives +5 and B -5 along x.
            double d[3] = {A[0] - B[0], A[1] - B[1], A[2] - B[2]};
            const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            // Coincident points leave d at zero, which avoids the division and gives no force.
            if (r > 0.0)
                for (double& c : d)
                    c /= r;
            double f = f_cycle;
            if (per_pair) {
                // The distance has to be in place before the function is evaluated, as it differs
                // from pair to pair while the time does not.
                eval_context[167] = r;
                f = curve_value_fresh(curve, t);
            }
            // With a zero switch the curve value is a force per unit volume. The volume is that of
            // the first entity's listed element, also in option 1, where the force may act on a
            // different element.
            if (volume_switch == 0) f *= element_volume(el1[2 * q], el1[2 * q + 1]);
            const double F[3] = {f * d[0], f * d[1], f * d[2]};
            spread(ea, ta, na, F, 1.0, force);
            spread(eb, tb, nb, F, -1.0, force);
            for (int c = 0; c < 3; ++c)
                S[c] += F[c];
            // d has unit length, so each pair adds its signed value f. Two pairs of 5 in opposite
            // directions cancel in S but give W = 10.
            W += F[0] * d[0] + F[1] * d[1] + F[2] * d[2];
        }
        if (!write) continue;
        // This is the length of the summed vector, not the sum of the pair forces.
        const double size = std::sqrt(S[0] * S[0] + S[1] * S[1] + S[2] * S[2]);
        std::string row = exp_field(t, 13, 6) + ffmt::I(rec[0], 10);
        for (double v : {S[0], S[1], S[2], size, W})
            row += exp_field(v, 13, 5);
        io::unit_write(kUnit, row);
    }
}

} // namespace tervane
