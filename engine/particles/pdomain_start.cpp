// The particle domain's starting state: particles inside the structure taken out, soil
// overlaps removed, the clean-up echo and the starting energies.
#include "particles/pdomain_start.hpp"

#include "core/echo.hpp"
#include "core/named_arrays.hpp"
#include "model/command_titles.hpp"
#include "model/command_words.hpp"
#include "model/element_accessors.hpp"
#include "model/element_shapes.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/face_shape_nodes.hpp"
#include "model/geometry_grids.hpp"
#include "model/user_exports.hpp"
#include "particles/particle_domain.hpp"
#include "particles/pdomain_setup.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace tervane {
namespace {

// Brings the placed particles to their starting state. pdomain_locate_particles chooses a grid
// over the structure's faces, has pdomain_face_buckets sort the faces into it, and takes out
// particles lying inside solids, lowering the energy in the shared pdomain_setup_state.
// pdomain_remove_overlap then shrinks soil grains that intersect, and pdomain_initial_energy adds
// up starting energies in the same state. Both soil steps skip particles whose leak mark is 1, so
// removals count there only if the location step has run first.
constexpr std::int32_t kEntriesPerFace = 40;

// trunc(v) within lo .. hi, decided before the conversion so that far or non-finite values
// cannot overflow the integer.
std::int32_t trunc_within(double v, std::int32_t lo, std::int32_t hi) {
    // A NaN fails this comparison and comes back as lo. Truncation is toward zero, so -0.5 with a
    // lower limit of -1 gives 0, not -1.
    if (!(v >= static_cast<double>(lo))) return lo;
    if (!(v <= static_cast<double>(hi))) return hi;
    return static_cast<std::int32_t>(std::trunc(v));
}

// Asks only for the shortfall and never shrinks an array. Call it before taking raw pointers that
// must outlast it, as pdomain_locate_particles does.
template <Pool P> void size_at_least(NamedArray<P> a, std::int64_t n) {
    if (room(a) < n) db_resize(a, 0, n - room(a));
}

// The order of the counts is also the order of the particle numbers: air 1 .. A, explosive up to A
// + H, soil up to A + H + S, then SPH. The 64-bit type carries over to sums and word offsets.
std::array<std::int64_t, 4> kind_counts() {
    const std::int32_t* id = ptr(ip_pdomain_idata);
    return {id[0], id[1], id[2], id[3]};
}

// Inside test of the natural point of a solid of type t.
bool natural_inside(std::int32_t t, const double* s) {
    if (t == 1 || t == 3 || t == 5) {
        // A flat tetrahedron returns its marker in every coordinate: no position, not inside.
        if (s[0] == kInverseFlatTet && s[1] == kInverseFlatTet) return false;
        return std::min({s[0], s[1], s[2], s[3]}) >= 0.0;
    }
    // Hexahedra have a margin, so a coordinate of 1.0005 still counts as inside. The remaining
    // types have none, and a point with one of the first three coordinates exactly zero is outside
    // there, while a tetrahedron accepts it.
    if (t == 2 || t == 4 || t == 6)
        return std::max({std::abs(s[0]), std::abs(s[1]), std::abs(s[2])}) <= 1.001;
    return std::min({s[0], s[1], s[2]}) > 0.0 && std::abs(s[3]) <= 1.0;
}

} // namespace

// Counts the entries per cell, sums the counts, then fills the entry list from the back. If the
// list would be too long, it returns retry = 1 and a scale for the caller's cell target, with the
// entries unfilled and the pointers unusable until a later call succeeds.
void pdomain_face_buckets(std::int32_t first, std::int32_t count, const BucketGrid& grid,
                          std::int32_t& retry, double& scale) {
    std::int32_t* pointers = ptr(ip_pdomain_ptr_fbuk);
    std::int32_t* entries = ptr(ip_pdomain_fbuk);
    std::int32_t* ranges = ptr(ip_pdomain_facebuk);
    const std::int32_t* list = ptr(ip_pdomain_face) + (first - 1);
    const double* x = ptr(ip_node_coord);
    const std::int32_t cells = grid.cells();
    // Clears count + 1 pointers, so the grid must not have more cells than there are faces.
    std::fill(pointers, pointers + count + 1, 0);
    retry = 0;

    // Counting and filling go through the same walk, so they cannot disagree on the cells of a
    // face. Cells are numbered from 1: with 4 by 3 cells in a layer, cell (2, 3, 1) is 2 + 4 * 2 =
    // 10.
    const auto visit = [&](std::int32_t k, auto f) {
        const std::int32_t* r = ranges + 6 * std::int64_t{k};
        for (std::int32_t iz = r[2]; iz <= r[5]; ++iz)
            for (std::int32_t iy = r[1]; iy <= r[4]; ++iy)
                for (std::int32_t ix = r[0]; ix <= r[3]; ++ix)
                    f(ix + grid.n[0] * ((iy - 1) + grid.n[1] * (iz - 1)));
    };
    for (std::int32_t k = 0; k < count; ++k) {
        std::int32_t* r = ranges + 6 * std::int64_t{k};
        // An inverted range, 1 to 0, makes visit do nothing, so a face outside the grid that
        // leaves the loop early is neither counted nor filled.
        r[0] = r[1] = r[2] = 1;
        r[3] = r[4] = r[5] = 0;
        std::int32_t nodes[kFaceNodesMax];
        face_shape_nodes(list[k], nodes);
        double lo[3] = {1.0e20, 1.0e20, 1.0e20}, hi[3] = {-1.0e20, -1.0e20, -1.0e20};
        for (int j = 0; j < kFaceNodesMax && nodes[j] != 0; ++j)
            for (int a = 0; a < 3; ++a) {
                const double v = x[3 * (std::int64_t{nodes[j]} - 1) + a];
                lo[a] = std::min(lo[a], v);
                hi[a] = std::max(hi[a], v);
            }
        std::int32_t range[6];
        bool missed = false;
        for (int a = 0; a < 3 && !missed; ++a) {
            const std::int32_t n = grid.n[a];
            const double c = grid.cell[a];
            // Cell numbers run from 1, and the limits -1 and n keep one step beyond each end
            // visible to the test for a miss. With 10 cells of width 2, a face from 5 to 25 gives
            // cells 3 to 10, while one starting at 25 gives 11 and is missed.
            range[a] = std::max(trunc_within((lo[a] - grid.box[a]) / c, -1, n) + 1, 1);
            range[a + 3] = std::min(trunc_within((hi[a] - grid.box[a]) / c, -1, n) + 1, n);
            missed = range[a] > n || range[a + 3] <= 0;
        }
        if (missed) continue;
        std::copy_n(range, 6, r);
        visit(k, [&](std::int32_t c) { ++pointers[c - 1]; });
    }
    // Afterwards pointers[c - 1] holds the number of entries up to and including cell c, which is
    // where the backward filling starts.
    for (std::int32_t c = 1; c <= cells; ++c)
        pointers[c] += pointers[c - 1];
    const std::int64_t total = pointers[cells];
    // Too fine a grid lists faces in too many cells. For 100 faces the room is 4000 entries, so a
    // total of 8000 returns a scale of 0.5.
    if (total > std::int64_t{kEntriesPerFace} * count) {
        retry = 1;
        scale = static_cast<float>(kEntriesPerFace * count) / static_cast<float>(total);
        return;
    }
    // Each entry moves its cell's pointer down by one, so the pointer ends at the cell's
    // beginning. What is stored is the position in ip_pdomain_face, not the face number, and
    // readers must go through that list.
    for (std::int32_t k = 0; k < count; ++k)
        visit(k, [&](std::int32_t c) { entries[--pointers[c - 1]] = first + k; });
    // Shifts the offsets to positions counted from 1, so cell c owns pointers[c - 1] to
    // pointers[c] - 1. Counts of 2, 0 and 3 become the sums 2, 2, 5, after filling 0, 2, 2, 5, and
    // here 1, 3, 3, 6.
    for (std::int32_t c = 0; c <= cells; ++c)
        ++pointers[c];
}

// Only a particle whose cell is reached by a solid's box is examined; it is then tested against
// the elements that own the faces in nearby cells. The growth of the bucket arrays comes before
// the long-lived pointers are taken, and that order must hold.
void pdomain_locate_particles() {
    const auto [A, H, S, P] = kind_counts();
    const std::int64_t N = A + H + S + P;
    const std::int32_t face_first = at(ip_pdomain_ptr_face, 1);
    const std::int32_t F = at(ip_pdomain_ptr_face, 2) - face_first;
    const std::int32_t node_first = at(ip_pdomain_ptr_node, 1);
    const std::int32_t node_count = at(ip_pdomain_ptr_node, 2) - node_first;

    // Explosive and soil slots above the records' counts are reserved, never candidates.
    std::int64_t t = A + 1, v = A + H + 1;
    {
        const std::int32_t* rec = ptr(ip_pdomain_ipart);
        const std::int64_t records = room(ip_pdomain_ipart) / kRecordWordsPerSubdomain;
        for (std::int64_t r = 0; r < records; ++r) {
            const std::int32_t code = rec[kRecordWordsPerSubdomain * r + 1];
            const std::int32_t slots = rec[kRecordWordsPerSubdomain * r + 2];
            if (code >= 2001 && code <= 2999) t += slots;
            if (code >= 3001 && code <= 3999) v += slots;
        }
    }

    size_at_least(ip_pdomain_ptr_fbuk, std::int64_t{F} + 1);
    size_at_least(ip_pdomain_fbuk, std::int64_t{kEntriesPerFace} * F);
    size_at_least(ip_pdomain_facebuk, 6 * std::int64_t{F});
    // The older coordinates are optional: they are updated only if the array has four words for
    // every particle.
    const bool old_coords = room(ip_pdomain_old_coord) >= 4 * N;

    const float* rd = ptr(ip_pdomain_rdata);
    const double domain[6] = {rd[0], rd[1], rd[2], rd[3], rd[4], rd[5]};
    const double ds = rd[13];
    BucketGrid grid;
    if (node_count <= 0) {
        std::copy_n(domain, 6, grid.box);
        for (int a = 0; a < 3; ++a) {
            grid.n[a] = 1;
            grid.cell[a] = domain[a + 3] - domain[a];
        }
    } else {
        node_list_bbox(ptr(ip_node_coord), ptr(ip_pdomain_node) + (node_first - 1), node_count,
                       nullptr, nullptr, grid.box);
        // The margin gives a flat structure some thickness, so that no cell has zero width merely
        // because all nodes lie in a plane. The box is then cut back to the domain.
        const double U = 0.001 * std::max({grid.box[3] - grid.box[0], grid.box[4] - grid.box[1],
                                           grid.box[5] - grid.box[2]});
        for (int a = 0; a < 3; ++a) {
            grid.box[a] = std::max(domain[a], grid.box[a] - U);
            grid.box[a + 3] = std::min(domain[a + 3], grid.box[a + 3] + U);
        }
        double target = std::max(1, F), scale = 1.0;
        std::int32_t retry = 1;
        while (retry == 1) {
            // Starts from one cell per face and coarsens by the scale of the failed attempt; the
            // first pass uses a scale of 1. A target of 1000 with scale 0.5 becomes 500. In a
            // single cell there is at most one entry per face, well within the room.
            target = std::max(1.0, std::trunc(target * scale));
            bucket_grid_dims(static_cast<std::int32_t>(target), grid);
            pdomain_face_buckets(face_first, F, grid, retry, scale);
        }
    }
    const std::int32_t cells = grid.cells();
    if (F == 0 || cells == 0) return;

    // Cells that some solid element's box reaches.
    std::vector<std::uint8_t> marked(static_cast<std::size_t>(cells), 0);
    for (std::int32_t type = 1; type <= 9; ++type)
        for (std::int32_t e = 1; e <= element_count(type); ++e) {
            double box[6];
            element_bbox(e, type, box);
            std::int32_t lo[3], hi[3];
            for (int a = 0; a < 3; ++a) {
                const double c = grid.cell[a];
                // Clamping lets an element beyond the grid mark border cells. That costs a few
                // needless tests but misses no particle.
                lo[a] = trunc_within(std::floor((box[a] - grid.box[a]) / c), 0, grid.n[a] - 1) + 1;
                hi[a] =
                    trunc_within(std::floor((box[a + 3] - grid.box[a]) / c), 0, grid.n[a] - 1) + 1;
            }
            for (std::int32_t iz = lo[2]; iz <= hi[2]; ++iz)
                for (std::int32_t iy = lo[1]; iy <= hi[1]; ++iy)
                    for (std::int32_t ix = lo[0]; ix <= hi[0]; ++ix)
                        marked[static_cast<std::size_t>(
                            ix - 1 + grid.n[0] * ((iy - 1) + grid.n[1] * (iz - 1)))] = 1;
        }

    // The particle that last tested each element, by user id.
    const std::int32_t* face2 = ptr(ip_face_2);
    const std::int32_t* face3 = ptr(ip_face_3);
    const std::int32_t* list = ptr(ip_pdomain_face);
    // Finds the largest user id among the owners of the listed faces, which sizes the table below.
    // The owners of face f are the pairs face2[f - 1] to face2[f] - 1 in face3, an element number
    // followed by its type.
    std::int32_t largest = 0;
    for (std::int32_t k = face_first; k < face_first + F; ++k) {
        const std::int32_t f = list[k - 1];
        for (std::int32_t j = face2[f - 1]; j < face2[f]; ++j)
            largest = std::max(largest, element_i2u_(face3[2 * (j - 1)], face3[2 * j - 1]));
    }
    // Zero can mean "not tested yet" because particle numbers start at 1. Storing the particle
    // number spares clearing the table for each particle.
    std::vector<std::int32_t> tested_by(static_cast<std::size_t>(largest) + 1, 0);

    const std::int32_t* pointers = ptr(ip_pdomain_ptr_fbuk);
    const std::int32_t* entries = ptr(ip_pdomain_fbuk);
    float* coord = ptr(ip_pdomain_coord);
    float* ini = ptr(ip_pdomain_ini_coord);
    float* velo = ptr(ip_pdomain_velo);
    float* eint = ptr(ip_pdomain_eint);
    const float* mass = ptr(ip_pdomain_mass);
    const float* reactant = ptr(ip_pdomain_reactant);
    const float* edet = ptr(ip_pdomain_edet);
    std::int32_t* leak = ptr(ip_pdomain_leak);
    const std::int32_t* element = ptr(ip_pdomain_element);
    double& energy = pdomain_setup_state.energy;

    // Tests the owners of the faces bucketed in cell (ix, row); tested tells whether any
    // element was asked.
    const auto cell_holds = [&](std::int32_t l, const double* p, std::int32_t c, bool& tested) {
        for (std::int32_t q = pointers[c - 1]; q < pointers[c]; ++q) {
            const std::int32_t f = list[entries[q - 1] - 1];
            for (std::int32_t j = face2[f - 1]; j < face2[f]; ++j) {
                const std::int32_t e = face3[2 * (j - 1)], type = face3[2 * j - 1];
                const std::int32_t uid = element_i2u_(e, type);
                // An element owns several faces and may turn up in several cells, yet the costly
                // inverse map is run at most once per particle and element.
                if (uid < 0 || uid > largest || tested_by[static_cast<std::size_t>(uid)] == l)
                    continue;
                tested_by[static_cast<std::size_t>(uid)] = l;
                if (type < 1 || type > 9) continue;
                tested = true;
                double s[4] = {0.0, 0.0, 0.0, 0.0};
                solid_inverse_map(e, type, p, s, 0.0);
                if (!natural_inside(type, s)) continue;
                // With a positive ds, a point inside the element counts only if it is at least ds
                // from the nearest of the element's own faces. Otherwise the search goes on with
                // the next owner.
                if (ds > 0.0) {
                    std::int32_t own[6], n = 0, position = 1;
                    element_faces(e, type, own, n);
                    double distance = 1.0e20, direction[3] = {0.0, 0.0, 0.0};
                    face_list_nearest(p, own, n, distance, 1, 1, 0, direction, position);
                    if (distance < ds) continue;
                }
                return true;
            }
        }
        return false;
    };

    for (std::int64_t l = 1; l <= N; ++l) {
        const std::int64_t i = l - 1;
        if ((t < l && l <= A + H) || (v < l && l < A + H + S + 1)) continue;
        // Particles bound by pdomain_bind_to_part lie inside a solid on purpose; without the
        // element test they would be taken out here.
        if (leak[i] != 0 || element[2 * i] != 0) continue;
        const double p[3] = {coord[8 * i], coord[8 * i + 1], coord[8 * i + 2]};
        bool outside = false;
        std::int32_t cell[3];
        for (int a = 0; a < 3; ++a) {
            // Written as a negated range test so that a NaN coordinate counts as outside. Once one
            // axis is outside, the remaining cell indices are not computed.
            outside = outside || !(p[a] >= grid.box[a] && p[a] <= grid.box[a + 3]);
            if (!outside)
                cell[a] = std::min(
                    trunc_within(std::floor((p[a] - grid.box[a]) / grid.cell[a]), 0, grid.n[a]) + 1,
                    grid.n[a]);
        }
        if (outside) continue;
        // Offset of the row for cell numbers from 1, so ix + row can go straight to cell_holds,
        // while the marks, counted from 0, need one less.
        const std::int32_t row = grid.n[0] * ((cell[1] - 1) + grid.n[1] * (cell[2] - 1));
        if (marked[static_cast<std::size_t>(cell[0] - 1 + row)] == 0) continue;

        // Blocks of the row: the own cell, then leftwards by five, then rightwards by five,
        // until a block has asked some element.
        const std::int32_t nx = grid.n[0];
        const auto id = static_cast<std::int32_t>(l);
        std::int32_t lo = cell[0], hi = cell[0];
        bool left = true, inside = false;
        // A particle deep in a large element may sit in a cell without faces, so the search moves
        // along x until it meets some. With 20 cells and the particle in cell 8, the blocks are 8,
        // 3 to 7, 1 to 5, 6 to 10, 11 to 15 and 16 to 20.
        for (;;) {
            lo = std::clamp(lo, 1, nx);
            hi = std::clamp(hi, 1, nx);
            bool tested = false;
            for (std::int32_t ix = lo; ix <= hi && !inside; ++ix)
                inside = cell_holds(id, p, ix + row, tested);
            if (inside || tested) break;
            if (left) {
                // The left end is always searched as the block 1 to 5, even where it overlaps
                // cells already seen, and the rightward search then continues from 5. In a row
                // shorter than five cells the clamp at the top of the loop cuts the block.
                if (lo <= 5) {
                    lo = 1;
                    hi = 5;
                    left = false;
                } else {
                    hi = lo - 1;
                    lo -= 5;
                }
            } else {
                // At the right end the minimum step of 1 pushes next beyond nx, which ends the
                // search with the particle left in place.
                const std::int32_t next = hi + std::max(1, std::min(5, nx - hi));
                if (next > nx) break;
                lo = hi + 1;
                hi = next;
            }
        }
        if (!inside) continue;

        // The energy of a removed particle is taken off the total. Explosive particles keep their
        // velocity and energy in the five-word detonation record plus the reactant array, so
        // reading their ordinary velocity and internal energy here would subtract the wrong
        // amount.
        if (l > A && l <= A + H) {
            const float* w = edet + 5 * i;
            energy -= double(reactant[i]) + w[3];
            energy -=
                0.5 * mass[i] * (double(w[0]) * w[0] + double(w[1]) * w[1] + double(w[2]) * w[2]);
        } else {
            const float* w = velo + 8 * i;
            energy -= eint[i];
            energy -=
                0.5 * mass[i] * (double(w[0]) * w[0] + double(w[1]) * w[1] + double(w[2]) * w[2]);
        }
        // The removed particle keeps its slot, so no numbering changes. It is marked unused, given
        // an internal energy of -1, stopped, and parked at the lower corner of the domain in each
        // coordinate array.
        leak[i] = 1;
        eint[i] = -1.0f;
        for (int a = 0; a < 3; ++a) {
            velo[8 * i + a] = 0.0f;
            coord[8 * i + a] = static_cast<float>(domain[a]);
            ini[3 * i + a] = static_cast<float>(domain[a]);
            if (old_coords) ptr(ip_pdomain_old_coord)[4 * i + a] = static_cast<float>(domain[a]);
        }
    }
    // Soil particles with mark 2 were passed over above. They become 1 here because the later soil
    // steps test for 1 alone and would otherwise treat them as live.
    for (std::int64_t l = A + H + 1; l <= A + H + S; ++l)
        if (leak[l - 1] == 2) leak[l - 1] = 1;
}

// Shrinks radii and moves no grain. A cell grid limits the search to neighbouring cells, and pairs
// are handled in turn with the radii already reduced by earlier pairs. As radii only ever go down,
// a pair once separated stays separated.
void pdomain_remove_overlap() {
    const auto [A, H, S, P] = kind_counts();
    (void)P;
    if (S < 1) return;
    float* coord = ptr(ip_pdomain_coord);
    float* rad = ptr(ip_pdomain_rad);
    const std::int32_t* leak = ptr(ip_pdomain_leak);
    const std::int64_t l0 = A + H + 1, l1 = A + H + S;
    const auto X = [coord](std::int64_t l) { return coord + 8 * (l - 1); };

    float lo[3] = {1e20f, 1e20f, 1e20f}, hi[3] = {-1e20f, -1e20f, -1e20f};
    for (std::int64_t l = l0; l <= l1; ++l)
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], X(l)[a]);
            hi[a] = std::max(hi[a], X(l)[a]);
        }
    // The margin is added at both ends so that the outermost grains fall within the grid, not on
    // its limits.
    const float m = 0.001f * std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
    float E[3];
    for (int a = 0; a < 3; ++a) {
        lo[a] -= m;
        E[a] = hi[a] + m - lo[a];
    }
    // Grains all on one point (a single grain among them) have a box without extent: one cell
    // holds them all.
    const bool flat = !(E[0] > 0.0f && E[1] > 0.0f && E[2] > 0.0f);
    std::int32_t n[3] = {1, 1, 1};
    if (!flat) {
        const float count = static_cast<float>(S + 1);
        // Edge of the cube that one grain would occupy on average. Cells are about four such edges
        // wide: a unit box with 999 grains gives e = 0.1, then 0.25 / 0.1 = 2.5, and so 3 cells
        // per axis.
        const float e = std::cbrt(E[0] * E[1] * E[2] / count);
        for (int a = 0; a < 3; ++a)
            n[a] = trunc_within(0.25f * E[a] / e, 0, 1 << 20) + 1;
        // Keeps the cell table no larger than the number of grains plus one, trimming the longest
        // axes first.
        while (std::int64_t{n[0]} * n[1] * n[2] > S + 1) {
            const std::int32_t big = std::max({n[0], n[1], n[2]});
            for (auto& c : n)
                if (c == big) --c;
        }
        // The pair search looks one cell around a grain, so a cell must be as wide as the
        // largest grain: else few large grains (a thin box of a handful of them) would keep
        // overlaps across cells it never visits.
        float largest = 0.0f;
        for (std::int64_t l = l0; l <= l1; ++l)
            if (leak[l - 1] != 1) largest = std::max(largest, X(l)[3]);
        // Two grains can touch only if their centres are within twice the largest radius, so that
        // is the least cell width. With an extent of 1 and a largest radius of 0.2, 1 / 0.4 = 2.5
        // allows 2 cells.
        for (int a = 0; a < 3; ++a)
            if (largest > 0.0f)
                n[a] = std::min(n[a], std::max(1, trunc_within(E[a] / (2.0f * largest), 0, n[a])));
    }
    const auto cell_axis = [&](std::int64_t l, int a) {
        if (flat) return 0;
        return trunc_within((X(l)[a] - lo[a]) * static_cast<float>(n[a]) / E[a], 0, n[a] - 1);
    };
    const std::int64_t cells = std::int64_t{n[0]} * n[1] * n[2];
    std::vector<std::int32_t> start(static_cast<std::size_t>(cells) + 1, 0);
    std::vector<std::int64_t> list(static_cast<std::size_t>(S) + 1, 0);
    const auto cell_of = [&](std::int64_t l) {
        return cell_axis(l, 0) + std::int64_t{n[0]} * (cell_axis(l, 1) + n[1] * cell_axis(l, 2));
    };
    // Unused grains are left out of the count and, by the same test, out of the filling below; the
    // two conditions must stay alike or the cell ranges shift.
    for (std::int64_t l = l0; l <= l1; ++l)
        if (leak[l - 1] != 1) ++start[static_cast<std::size_t>(cell_of(l))];
    for (std::int64_t c = 1; c <= cells; ++c)
        start[static_cast<std::size_t>(c)] += start[static_cast<std::size_t>(c - 1)];
    // Filling moves start[c] down from the end of its cell to the beginning, and the extra last
    // element keeps the total, so start[c] to start[c + 1] - 1 is the finished range.
    for (std::int64_t l = l0; l <= l1; ++l)
        if (leak[l - 1] != 1)
            list[static_cast<std::size_t>(--start[static_cast<std::size_t>(cell_of(l))])] = l;

    for (std::int64_t i = l0; i <= l1; ++i) {
        if (leak[i - 1] == 1) continue;
        std::int32_t b[3], e[3];
        for (int a = 0; a < 3; ++a) {
            const std::int32_t k = cell_axis(i, a);
            b[a] = std::max(0, k - 1);
            e[a] = std::min(n[a] - 1, k + 1);
        }
        for (std::int32_t iz = b[2]; iz <= e[2]; ++iz)
            for (std::int32_t iy = b[1]; iy <= e[1]; ++iy) {
                const std::int64_t row = std::int64_t{n[0]} * (iy + std::int64_t{n[1]} * iz);
                // Cells next to each other in x are also adjacent in the list, so up to three of
                // them are read as one range.
                for (std::int32_t q = start[static_cast<std::size_t>(row + b[0])];
                     q < start[static_cast<std::size_t>(row + e[0] + 1)]; ++q) {
                    const std::int64_t j = list[static_cast<std::size_t>(q)];
                    // Skips the grain itself and handles each pair once, from its lower number.
                    if (j <= i) continue;
                    const float dx = X(i)[0] - X(j)[0], dy = X(i)[1] - X(j)[1],
                                dz = X(i)[2] - X(j)[2];
                    const float L = 0.999f * std::sqrt(dx * dx + dy * dy + dz * dz);
                    float& ri = X(i)[3];
                    float& rj = X(j)[3];
                    // The strict comparison also guards the division: two zero radii on the same
                    // point give 0 > 0, which is false. Live grains that share a point get L = 0
                    // and both shrink to nothing.
                    if (!(ri + rj > L)) continue;
                    const float f = L / (ri + rj);
                    // Both radii shrink in proportion until their sum is 0.999 of the distance.
                    // Radii 0.6 and 0.4 at distance 0.5 give L = 0.4995 and become about 0.2997
                    // and 0.1998. Being references, they update the coordinate record, and the
                    // separate radius array is kept equal.
                    ri *= f;
                    rj *= f;
                    rad[i - 1] = ri;
                    rad[j - 1] = rj;
                }
            }
    }
}

void pdomain_cleanup_echo() {
    echo_title("[ PARTICLE CLEANUP ]", 0, 20, 0);
    echo_blank();
    const std::int32_t* iw = ptr(ip_pdomain_iclean);
    const float* sw = ptr(ip_pdomain_sclean);
    for (std::int32_t c = 1; c <= pdomain_module.cleanups; ++c) {
        // Integer and real words of a clean-up lie in two parallel arrays with the same record
        // length, so one offset serves both.
        const std::int32_t* ic = iw + std::int64_t{kCleanupWords} * (c - 1);
        const float* sc = sw + std::int64_t{kCleanupWords} * (c - 1);
        std::int32_t flag = 0;
        // The title is read from the command text, not from the stored records, so the records
        // must be in command order. Texts lie 160 characters apart with positions counted from 1:
        // the second title starts at 161.
        const std::string title = title_normalize(
            cmd::text(kPdomainCleanupKeyword, std::int64_t{160} * (c - 1) + 1, 80), 80, flag);
        echo_string(echo_label("  TITLE"), title, 30, 20);
        echo_title(echo_label("  Sub-domain ID"), ic[0], 30, 1);
        echo_real(echo_label("  Clean-up time"), sc[0], 30);
        echo_title(echo_label("  Geometry ID"), ic[1], 30, 1);
        echo_title(echo_label("  multiple"), ic[2], 30, 1);
        echo_real(echo_label("  Minimum mass"), sc[2], 30);
        echo_real(echo_label("  Minimum kinetic energy"), sc[3], 30);
        echo_real(echo_label("  Minimum velocity"), sc[4], 30);
        const double direction[3] = {sc[5], sc[6], sc[7]};
        echo_real_list(echo_label("  Direction of motion"), direction, 30, 3);
        echo_blank();
    }
}

// Adds to the shared state without clearing it, so a second call would count the same energies
// twice. The kinetic sum covers soil and SPH particles that are not marked unused.
void pdomain_initial_energy() {
    const auto [A, H, S, P] = kind_counts();
    const std::int64_t N = A + H + S + P;
    const std::int32_t* leak = ptr(ip_pdomain_leak);
    const float* mass = ptr(ip_pdomain_mass);
    const float* velo = ptr(ip_pdomain_velo);
    for (std::int64_t l = A + H + 1; l <= N; ++l) {
        if (leak[l - 1] == 1) continue;
        const float* w = velo + 8 * (l - 1);
        const float v2 = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
        pdomain_setup_state.kinetic += 0.5 * mass[l - 1] * v2;
    }
    if (P <= 0) return;
    const float* rad = ptr(ip_pdomain_rad);
    // History is stored in blocks of P words, so the twelfth variable begins at 11 * P. With P =
    // 100, SPH particle 3 reads word 1102, counted from 0, while its radius is found under the
    // common particle number.
    const float* block12 = ptr(ip_pdomain_hist) + 11 * P;
    for (std::int64_t s = 1; s <= P; ++s) {
        const float r = rad[A + H + S + s - 1];
        pdomain_setup_state.energy += r * r * r * block12[s - 1];
    }
}

} // namespace tervane
