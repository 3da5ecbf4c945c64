/*
 * Fills a solid part with SPH particles by testing which cells of a cubic grid its elements reach.
 * The command entry checks the two fields and hands them to the mapping, which works in three
 * passes that must keep their order. The first pass merges the element boxes into the grid's
 * origin and cell counts, the second drops sample points of each element into the grid and flags
 * the cells hit, and the third turns flagged cells into particles at their centres. The CellGrid
 * carries the state between the passes, so its flags can be sized once the box is complete.
 */
#include "particles/sph_map.hpp"

#include "core/fortran_format.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "model/command_words.hpp"
#include "model/element_accessors.hpp"
#include "model/element_shapes.hpp"
#include "model/element_types.hpp"
#include "model/id_maps.hpp"
#include "model/user_exports.hpp"
#include "particles/particle_list.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <limits>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kVuvedad = 229;
constexpr std::int32_t kMsgInvalidPart = 1, kMsgInvalidValue = 171, kEntityPart = 3;
// Bounds the flag array to about 2 GB at one byte per cell. It also keeps the particle count,
// which cannot exceed the cell count, within the 32-bit integer that plist_write and count take.
constexpr double kMaxCells = 2.0e9;

// Halves round away from zero, so 2.5 gives 3.
std::int64_t nint(double x) {
    return std::lround(x);
}

// Counts as list-directed 4-byte integers.
std::string count(std::int64_t v) {
    return ffmt::ld_int(static_cast<std::int32_t>(v));
}

// Types that are neither tetrahedra nor hexahedra, 7 to 9 in the loops of sph_map_output, fall
// through to the prism branch of sample_element.
bool is_tet(std::int32_t t) {
    return t == 1 || t == 3 || t == 5;
}
bool is_hex(std::int32_t t) {
    return t == 2 || t == 4 || t == 6;
}

// The card's line: behind the title line when there is one.
std::int32_t data_line() {
    return cmd::text(kVuvedad, 1, 80).find_first_not_of(' ') == std::string::npos ? 1 : 2;
}

// The cell grid over the part's box and its flags, cell (ix, iy, iz) from 0.
struct CellGrid {
    // n is the highest cell index on an axis, not the number of cells: there are n + 1 per axis,
    // and the flag array must be sized with n + 1 in all three directions. x runs fastest in it.
    std::array<double, 3> min{};
    std::array<std::int64_t, 3> n{};
    double s = 1.0;
    std::vector<std::uint8_t> flag;

    // The index n itself is accepted, as a point on the upper face may land there: with s = 2 and
    // a box 10 long, n is 5 and the point at 10 falls into cell 5, the sixth. The negated test
    // drops NaN as well as points outside, before the conversion to an integer.
    void mark(const double* p) {
        std::array<std::int64_t, 3> i{};
        for (int k = 0; k < 3; ++k) {
            // trunc, as the cell of a point just below the box still counts as the first.
            const double c = std::trunc((p[k] - min[static_cast<std::size_t>(k)]) / s);
            if (!(c >= 0.0 && c <= static_cast<double>(n[static_cast<std::size_t>(k)]))) return;
            i[static_cast<std::size_t>(k)] = static_cast<std::int64_t>(c);
        }
        flag[static_cast<std::size_t>(i[0] + (n[0] + 1) * (i[1] + (n[1] + 1) * i[2]))] = 1;
    }
};

// The grid must have its origin, counts and flags before this is called. m is the number of points
// per direction for tetrahedra and hexahedra; prisms work out their own counts from the nodes.
// Several points in one cell set the same flag, so elements may overlap or share faces without
// doubling particles.
void sample_element(CellGrid& g, std::int32_t e, std::int32_t t, std::int64_t m) {
    double x[3];
    const auto at_point = [&](const double* xi) {
        element_point_coord(e, t, xi, x);
        g.mark(x);
    };
    const double dm = static_cast<double>(m);
    if (is_tet(t)) {
        // The index sum stays at or below m + 2, so the fourth coordinate cannot fall below 0
        // except by rounding. With m = 2 there are four points: (1, 1, 1) gives 1/6, 1/6, 1/6 and
        // 1/2, while (2, 1, 1) gives 2/3, 1/6, 1/6 and 0.
        for (std::int64_t a = 1; a <= m; ++a)
            for (std::int64_t b = 1; b <= m - a + 1; ++b)
                for (std::int64_t c = 1; c <= m - a - b + 2; ++c) {
                    const double l1 = (static_cast<double>(a) - 2.0 / 3.0) / dm;
                    const double l2 = (static_cast<double>(b) - 2.0 / 3.0) / dm;
                    const double l3 = (static_cast<double>(c) - 2.0 / 3.0) / dm;
                    const double xi[4] = {l1, l2, l3, 1.0 - l1 - l2 - l3};
                    at_point(xi);
                }
        return;
    }
    if (is_hex(t)) {
        // Spreads the points evenly from -0.99 to 0.99, just inside the faces: m = 3 gives -0.99,
        // 0 and 0.99. It needs m of at least 2, or the division is by zero; the caller's rounding
        // of diagonal / s + 2 ensures that.
        const auto nat = [&](std::int64_t a) {
            return static_cast<double>(a - 1) * 1.98 / (dm - 1.0) - 0.99;
        };
        for (std::int64_t a = 1; a <= m; ++a)
            for (std::int64_t b = 1; b <= m; ++b)
                for (std::int64_t c = 1; c <= m; ++c) {
                    const double xi[3] = {nat(a), nat(b), nat(c)};
                    at_point(xi);
                }
        return;
    }
    // Prisms: triangle lattice over the cross-section, evenly spaced layers through it.
    std::int32_t nodes[kMaxElementNodes];
    element_nodes_(e, t, nodes);
    const double* xyz = ptr(ip_node_coord);
    std::array<std::array<double, 3>, 6> P{};
    for (int j = 0; j < 6; ++j)
        for (int k = 0; k < 3; ++k)
            P[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)] =
                xyz[3 * (nodes[j] - 1) + k];
    const auto dist = [&](int i, int j) {
        double d = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double v = P[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)] -
                             P[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)];
            d += v * v;
        }
        return std::sqrt(d);
    };
    // Squared distance between the centroids of the two triangles, nodes 0, 1, 4 and nodes 2, 3, 5
    // of the list; its root is the thickness to be layered.
    double across = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double v = (P[0][static_cast<std::size_t>(k)] + P[1][static_cast<std::size_t>(k)] +
                          P[4][static_cast<std::size_t>(k)] - P[2][static_cast<std::size_t>(k)] -
                          P[3][static_cast<std::size_t>(k)] - P[5][static_cast<std::size_t>(k)]) /
                         3.0;
        across += v * v;
    }
    // The added 2 gives a prism thinner than a cell two layers still, which the division by dt - 1
    // below depends on.
    const std::int64_t th = nint(std::sqrt(across) / g.s + 2.0);
    const double side = std::max({0.0, dist(0, 1), dist(0, 4), dist(1, 4)});
    const std::int64_t tr = nint(side / g.s + 2.0);
    const double dg = static_cast<double>(tr), dt = static_cast<double>(th);
    for (std::int64_t a = 1; a <= tr; ++a)
        for (std::int64_t b = 1; b <= tr + 1 - a; ++b)
            for (std::int64_t c = 1; c <= th; ++c) {
                const double l1 = (static_cast<double>(a) - 2.0 / 3.0) / dg;
                const double l2 = (static_cast<double>(b) - 2.0 / 3.0) / dg;
                const double xi[4] = {l1, l2, 1.0 - l1 - l2,
                                      static_cast<double>(c - 1) * 1.98 / (dt - 1.0) - 0.99};
                at_point(xi);
            }
}

} // namespace

// A part without elements leaves the box inverted; each count then becomes 1, no cell is flagged
// and the list is written with no particles.
void sph_map_output(std::int32_t part_id, double s) {
    const std::int32_t part = part_u2i(part_id, 0);
    CellGrid g;
    g.s = s;
    std::array<double, 3> max{};
    g.min.fill(1.0e20);
    max.fill(-1.0e20);
    for (std::int32_t t = 1; t <= 9; ++t)
        for (std::int32_t e = 1; e <= element_count(t); ++e) {
            if (element_part(e, t) != part) continue;
            double box[6];
            element_bbox(e, t, box);
            for (std::size_t k = 0; k < 3; ++k) {
                g.min[k] = std::min(g.min[k], box[k]);
                max[k] = std::max(max[k], box[k + 3]);
            }
        }
    for (std::size_t k = 0; k < 3; ++k) {
        // Bounded before rounding: a tiny edge is refused below by the cell count.
        const double r = std::max(1.0, (max[k] - g.min[k]) / s);
        // Rounding may go down, but the extra cell per axis makes up for it: a length of 10.4
        // cells gives n = 10 and 11 cells, which cover it. The cap at 1e9 keeps the printed counts
        // within 32 bits.
        g.n[k] = r < 1.0e9 ? nint(r) : 1000000000;
    }
    std::cout << " Number of cells:" << count(g.n[0] + 1) << count(g.n[1] + 1) << count(g.n[2] + 1)
              << '\n';
    // An edge so small that the flags would not fit in memory is no usable edge either.
    const double cells = static_cast<double>(g.n[0] + 1) * static_cast<double>(g.n[1] + 1) *
                         static_cast<double>(g.n[2] + 1);
    // The product is formed in double, where capped counts cannot overflow, and is tested before
    // the integer product below sizes the flags.
    if (!(cells <= kMaxCells)) msg_error(kVuvedad, 1, data_line(), 2, kMsgInvalidValue, 1);
    g.flag.assign(static_cast<std::size_t>((g.n[0] + 1) * (g.n[1] + 1) * (g.n[2] + 1)), 0);

    std::int64_t processed = 0;
    for (std::int32_t t = 1; t <= 9; ++t)
        for (std::int32_t e = 1; e <= element_count(t); ++e) {
            if (element_part(e, t) != part) continue;
            double box[6];
            element_bbox(e, t, box);
            const double diagonal = std::sqrt((box[3] - box[0]) * (box[3] - box[0]) +
                                              (box[4] - box[1]) * (box[4] - box[1]) +
                                              (box[5] - box[2]) * (box[5] - box[2]));
            ++processed;
            if (processed % 10000 == 0)
                std::cout << " Processed elements:" << count(processed) << '\n';
            // At least diagonal / s + 1.5 points per direction are taken, so along a straight edge
            // of a hexahedron neighbouring points lie less than one cell apart.
            sample_element(g, e, t, nint(diagonal / s + 2.0));
        }

    std::vector<float> coords, sizes;
    std::vector<std::int32_t> tags;
    for (std::int64_t jz = 1; jz <= g.n[2] + 1; ++jz)
        for (std::int64_t jy = 1; jy <= g.n[1] + 1; ++jy)
            for (std::int64_t jx = 1; jx <= g.n[0] + 1; ++jx) {
                // Same index as in CellGrid::mark, with the loop counters starting from 1. The
                // centre is half a cell back from the counter: jx = 1 with s = 2 and a minimum of
                // 10 gives x = 11.
                const auto cell = (jx - 1) + (g.n[0] + 1) * ((jy - 1) + (g.n[1] + 1) * (jz - 1));
                if (g.flag[static_cast<std::size_t>(cell)] == 0) continue;
                coords.push_back(
                    static_cast<float>((static_cast<double>(jx) - 0.5) * s + g.min[0]));
                coords.push_back(
                    static_cast<float>((static_cast<double>(jy) - 0.5) * s + g.min[1]));
                coords.push_back(
                    static_cast<float>((static_cast<double>(jz) - 0.5) * s + g.min[2]));
                sizes.push_back(static_cast<float>(s));
                tags.push_back(1);
            }
    std::cout << " Number of SPH nodes:" << count(static_cast<std::int64_t>(tags.size())) << '\n';
    plist_write(coords.data(), sizes.data(), tags.data(), static_cast<std::int32_t>(tags.size()));
}

// Both fields are checked here because sph_map_output divides by s and does not test the part
// number again.
void sph_map_command() {
    if (cmd::count(kVuvedad) < 1) return;
    const std::int32_t part_id = cmd::int_word(kVuvedad, 1);
    const double s = cmd::real_word(kVuvedad, 1);
    // An unknown part would leave an empty list without a word.
    if (part_u2i(part_id, 0) == 0)
        msg_error_entity(kVuvedad, 1, data_line(), 1, kMsgInvalidPart, 1, part_id, 0, kEntityPart);
    // Written as a negation so that a NaN edge is refused together with zero and negative ones.
    if (!(s > 0.0)) msg_error(kVuvedad, 1, data_line(), 2, kMsgInvalidValue, 1);
    sph_map_output(part_id, s);
}

} // namespace tervane
