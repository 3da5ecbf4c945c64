/*
 * Turns the finished cell lists into per-cell armour data, tells what a point of a cell meets, and
 * sorts external faces of solids into a coarser grid. The armour fill and the point location walk
 * a cell's list in stored order and depend on the sign of the element id: positive is armour,
 * negative is protected volume, zero is skipped. The search pointers, the list and the element
 * arrays must therefore be complete before either runs. The face buckets use none of these lists;
 * they walk the model's solids three times, once to find the largest face, once to count and once
 * to store.
 */
#include "vaa/vaa_cpu_sampling.hpp"

#include "core/named_arrays.hpp"
#include "model/element_accessors.hpp"
#include "model/element_shapes.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/model_counts.hpp"
#include "model/point_location.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

// Indexed by solid type 1 to 9, with entry 0 as padding. The shell code lies beyond the table, so
// corner_count tests for it before indexing.
constexpr std::int32_t kCorners[10] = {0, 4, 8, 4, 8, 4, 8, 6, 6, 6};
constexpr double kNoDirection[3] = {0.0, 0.0, 0.0};

// Corner count and the linear shape code whose values weigh the corner normals; a shell uses
// its four corners with the quadrilateral shapes.
std::int32_t corner_count(std::int32_t t) {
    return t == kShellList ? 4 : kCorners[t];
}
// Has to agree with corner_count: the fill reads as many shape values as there are corners, so
// 4-corner types map to code 1, 8-corner types to 2 and 6-corner types to 7.
std::int32_t corner_shape(std::int32_t t) {
    if (t == kShellList) return kShellList;
    if (t == 1 || t == 3 || t == 5) return 1;
    if (t == 2 || t == 4 || t == 6) return 2;
    return 7;
}

// The corner shape values of a hexahedron, in the products' order of shape_values (the
// same bits), without its dispatch: the fill's samples spend most of their time here.
inline void hexahedron_corners(const double* p, double* n) {
    // Natural coordinates run from -1 to 1. At (-1, -1, -1) x0, y0 and z0 are all 2, so n[0] = 8 /
    // 8 = 1 and the other values are 0; at the centre each value is 1/8.
    const double x0 = 1.0 - p[0], x1 = 1.0 + p[0], y0 = 1.0 - p[1], y1 = 1.0 + p[1];
    const double z0 = 1.0 - p[2], z1 = 1.0 + p[2];
    n[0] = x0 * y0 * z0 / 8.0;
    n[1] = x1 * y0 * z0 / 8.0;
    n[2] = x1 * y1 * z0 / 8.0;
    n[3] = x0 * y1 * z0 / 8.0;
    n[4] = x0 * y0 * z1 / 8.0;
    n[5] = x1 * y0 * z1 / 8.0;
    n[6] = x1 * y1 * z1 / 8.0;
    n[7] = x0 * y1 * z1 / 8.0;
}

// Takes a positive element number, so a protected-volume id must be negated by the caller. No
// direction is passed, and s is handed to the location test as its place for the natural point.
bool contains(std::int32_t e, std::int32_t t, const double* x, double tolerance, double* s) {
    std::int32_t inside = 0;
    element_contains_point(e, t, x, tolerance, kNoDirection, 0, s, inside);
    return inside != 0;
}

} // namespace

// The first listed armour element that holds a sample supplies everything for it: share, factor,
// candidate for strongest element, and corner normals. Protected-volume elements are passed over,
// so a sample inside both kinds still counts as armour.
void vaa_cpu_armour_fill(std::span<const std::int32_t> fragment_of, double refinement,
                         const VaaCpuCells& g) {
    // Fine samples per cell side: a refinement of 0.5 gives trunc(7.5) = 7, hence 343 samples of
    // weight 1/343. The product 15 * refinement must reach 1, because e divides both the weight
    // and the sample positions.
    const std::int32_t e = static_cast<std::int32_t>(std::trunc(15.0 * refinement));
    // The cube is formed in float because a 32-bit integer product would overflow from e = 1291
    // on.
    const float fine_weight =
        1.0F / (static_cast<float>(e) * static_cast<float>(e) * static_cast<float>(e));
    const std::int32_t* p = ptr(ip_va_search_ptr);
    const std::int32_t* list = ptr(ip_va_search_list);
    const std::int32_t* ids = ptr(ip_va_element_id);
    const std::int32_t* types = ptr(ip_va_element_type);
    const std::int32_t* conn = ptr(ip_va_element_conn);
    const float* rha = ptr(ip_va_element_rha);
    const double* normals = ptr(ip_node_norm);
    float* cell_rha = ptr(ip_va_cell_rha);
    float* cell_norm = ptr(ip_va_cell_norm);
    std::int32_t* cell_data = ptr(ip_va_cell_data);
    // Cell numbers count from 1 with x running fastest. With 4 x 3 cells per layer, i = 2, j = 3,
    // k = 2 gives 2 + 4 * 2 + 12 * 1 = 22.
    const std::int64_t nx = g.n[0], nxy = std::int64_t{g.n[0]} * g.n[1];
    double shape[8];

    for (std::int64_t k = 1; k <= g.n[2]; ++k)
        for (std::int64_t j = 1; j <= g.n[1]; ++j)
            for (std::int64_t i = 1; i <= g.n[0]; ++i) {
                const std::int64_t c = i + nx * (j - 1) + nxy * (k - 1);
                // The stored positions and element numbers count from 1 while these pointers are
                // plain C arrays, hence the - 1 at each access. p[c] is the next cell's first
                // position, so end is exclusive; an empty cell is skipped with its result entries
                // untouched.
                const std::int32_t first = p[c - 1], end = p[c];
                if (first >= end) continue;
                // A cell listing only protected-volume elements has no armour to sample; its
                // entries stay zero as both passes would leave them.
                bool armour = false;
                for (std::int32_t q = first; q < end && !armour; ++q)
                    armour = ids[list[q - 1] - 1] > 0;
                if (!armour) {
                    std::fill_n(cell_rha + 2 * (c - 1), 2, 0.0F);
                    std::fill_n(cell_norm + 3 * (c - 1), 3, 0.0F);
                    std::fill_n(cell_data + 2 * (c - 1), 2, 0);
                    continue;
                }
                const double corner[3] = {g.lo[0] + static_cast<double>(i - 1) * g.cell[0],
                                          g.lo[1] + static_cast<double>(j - 1) * g.cell[1],
                                          g.lo[2] + static_cast<double>(k - 1) * g.cell[2]};
                float* fw = cell_rha + 2 * (c - 1);
                float* nsum = cell_norm + 3 * (c - 1);
                std::int32_t* strongest = cell_data + 2 * (c - 1);
                // The fine pass replaces the coarse result instead of adding to it, so all sums
                // and the strongest element are reset at the start of each pass.
                for (std::int32_t pass = 1; pass <= 2; ++pass) {
                    const bool coarse = pass == 1;
                    const float weight = coarse ? 0.125F : fine_weight;
                    const std::int32_t steps = coarse ? 2 : e;
                    std::fill_n(fw, 2, 0.0F);
                    std::fill_n(nsum, 3, 0.0F);
                    std::fill_n(strongest, 2, 0);
                    float f = 0.0F, w = 0.0F, best = 0.0F;
                    double n_acc[3] = {0.0, 0.0, 0.0};
                    std::int32_t fragment = 0;
                    for (std::int32_t sz = 1; sz <= steps; ++sz)
                        for (std::int32_t sy = 1; sy <= steps; ++sy)
                            for (std::int32_t sx = 1; sx <= steps; ++sx) {
                                // The coarse samples are the fine grid's outermost ones.
                                const std::int32_t s[3] = {coarse && sx == 2 ? e : sx,
                                                           coarse && sy == 2 ? e : sy,
                                                           coarse && sz == 2 ? e : sz};
                                double x[3];
                                // Samples sit at the centres of e subcells per axis. With e = 15
                                // and a cell size of 3, s = 1 lies 0.1 from the cell's corner and
                                // s = 15 lies 2.9 from it.
                                for (std::int32_t a = 0; a < 3; ++a)
                                    x[a] = corner[a] + (s[a] - 0.5) * g.cell[a] / e;
                                for (std::int32_t q = first; q < end; ++q) {
                                    const std::int32_t m = list[q - 1];
                                    const std::int32_t id = ids[m - 1];
                                    if (id <= 0) continue;
                                    const std::int32_t t = types[m - 1];
                                    double nat[4] = {0.0, 0.0, 0.0, 0.0};
                                    if (!contains(id, t, x, 1.0e-4, nat)) continue;
                                    // Only the coarse pass compares fragments. It decides whether
                                    // eight samples may stand for the whole cell, which they may
                                    // not when they meet different fragments.
                                    if (coarse) {
                                        const std::int32_t u = element_i2u_(id, t);
                                        const std::int32_t own =
                                            u >= 1 && static_cast<std::size_t>(u) <=
                                                          fragment_of.size()
                                                ? fragment_of[static_cast<std::size_t>(u - 1)]
                                                : 0;
                                        // Leaves the element search, so this sample counts as a
                                        // miss even if a later entry holds it. The share then
                                        // stays at 0.875 or less, which forces the fine pass for a
                                        // cell that spans fragments. An element with fragment 0 is
                                        // also a mismatch once a nonzero fragment has been met.
                                        if (fragment != 0 && own != fragment) break;
                                        fragment = own;
                                    }
                                    f += weight;
                                    w += weight * rha[m - 1];
                                    // The strict comparison keeps the first element met among
                                    // equal factors. As best starts at 0, a factor of 0 is never
                                    // recorded and the element and type can stay 0 although the
                                    // share is positive.
                                    if (rha[m - 1] > best) {
                                        strongest[0] = id;
                                        strongest[1] = t;
                                        best = rha[m - 1];
                                    }
                                    // A solid's containment test leaves its natural
                                    // coordinates; a shell's are mapped anew.
                                    if (t == kShellList) solid_inverse_map(id, t, x, nat, 0.0);
                                    const std::int32_t code = corner_shape(t);
                                    if (code == 2)
                                        hexahedron_corners(nat, shape);
                                    else
                                        shape_values(nat, code, shape);
                                    const std::int32_t* corners = conn + 8 * (m - 1);
                                    // Interpolates the node normals at the sample. The sum is not
                                    // normalised: its length falls with the armour share and where
                                    // normals oppose each other. Accumulating in double limits
                                    // rounding over the many fine samples.
                                    for (std::int32_t r = 0; r < corner_count(t); ++r) {
                                        const double* nn =
                                            normals + 3 * std::int64_t{corners[r] - 1};
                                        const double ws = weight * shape[r];
                                        n_acc[0] += ws * nn[0];
                                        n_acc[1] += ws * nn[1];
                                        n_acc[2] += ws * nn[2];
                                    }
                                    // One element per sample: a point on a face shared by two
                                    // elements would otherwise be counted twice and could push the
                                    // share above 1.
                                    break;
                                }
                            }
                    // The sums are stored once per pass.
                    fw[0] = f;
                    fw[1] = w;
                    for (std::int32_t a = 0; a < 3; ++a)
                        nsum[a] = static_cast<float>(n_acc[a]);
                    // Eight hits of 0.125 add up to exactly 1 and seven give 0.875, so this
                    // accepts the coarse result only when every coarse sample counted.
                    if (coarse && f > 0.999F) break;
                }
            }
}

// Resets hit and rha but not protected_hit, which is only ever set here; a caller reusing out has
// to clear it between points. In mode 0 the search ends at the first armour element, so a
// protected-volume element listed after it goes unnoticed.
void vaa_cpu_point_locate(const double* x, std::int64_t c, double mode, VaaCpuLocated& out) {
    out.hit = 0.0;
    out.rha = 0.0;
    const std::int32_t first = at(ip_va_search_ptr, c), end = at(ip_va_search_ptr, c + 1);
    double s[4] = {0.0, 0.0, 0.0, 0.0};
    for (std::int32_t q = first; q < end; ++q) {
        const std::int32_t m = at(ip_va_search_list, q);
        const std::int32_t id = at(ip_va_element_id, m);
        out.id = id;
        out.type = at(ip_va_element_type, m);
        if (id == 0) continue;
        if (id > 0) {
            if (contains(id, out.type, x, 1.0e-10, s)) {
                out.hit = 1.0;
                // With a nonzero mode the search goes on for a larger factor and for a
                // protected-volume element. If one is found, hit returns to 0 but rha keeps the
                // largest factor seen so far.
                out.rha = std::max(out.rha, static_cast<double>(at(ip_va_element_rha, m)));
                if (mode == 0.0) return;
            }
        } else if (contains(-id, out.type, x, 1.0e-10, s)) {
            out.hit = 0.0;
            out.protected_hit = true;
            return;
        }
    }
}

namespace {

// The external face of a pair of opposite faces (local numbers a and b) when exactly one of them
// is external, else 0.
std::int32_t pair_face(const std::int32_t* faces, std::int32_t a, std::int32_t b) {
    const std::int32_t fa = faces[a - 1], fb = faces[b - 1];
    // The value -1 stands for an absent face and equals neither 0 nor 1, so a pair with a missing
    // side never qualifies.
    const std::int32_t ea = fa > 0 ? at(ip_face_ext, fa) : -1;
    const std::int32_t eb = fb > 0 ? at(ip_face_ext, fb) : -1;
    if (ea == 1 && eb == 0) return fa;
    if (eb == 1 && ea == 0) return fb;
    return 0;
}

// Calls visit(face, part) for the one face each hexahedron and pentahedron contributes, and
// qualifying(face) for the face of every qualifying pair.
template <class Visit, class Qualifying>
void element_pair_faces(Visit visit, Qualifying qualifying) {
    // The walk visits elements in a fixed order, and the bucket passes depend on it reporting the
    // same faces each time. For hexahedra, qualifying sees up to three faces but visit only the
    // last of them.
    std::int32_t faces[6], count = 0;
    for (std::int32_t t : {2, 4, 6, 7, 8, 9}) {
        const bool hexahedron = t <= 6;
        for (std::int32_t e = 1; e <= element_count(t); ++e) {
            element_faces(e, t, faces, count);
            std::int32_t chosen = 0;
            if (hexahedron) {
                for (const auto& pr : {std::pair{1, 2}, std::pair{3, 4}, std::pair{5, 6}}) {
                    const std::int32_t f = pair_face(faces, pr.first, pr.second);
                    if (f != 0) {
                        qualifying(f);
                        chosen = f; // the last pair that qualifies wins
                    }
                }
            } else {
                chosen = pair_face(faces, 1, 2);
                if (chosen != 0) qualifying(chosen);
            }
            if (chosen != 0) visit(chosen, element_part(e, t));
        }
    }
}

} // namespace

void vaa_cpu_face_buckets(const double* lo, const double* hi, double margin, VaaCpuFaceBuckets& b) {
    double largest = 0.0;
    element_pair_faces([](std::int32_t, std::int32_t) {},
                       [&](std::int32_t f) { largest = std::max(largest, at(ip_face_size, f)); });
    // The count goes through single precision here and only shapes the first estimate; the limit
    // on the number of cells below uses the exact face_total.
    const double faces = static_cast<double>(static_cast<float>(face_total));
    double extent[3], volume = 1.0;
    for (std::int32_t a = 0; a < 3; ++a) {
        extent[a] = hi[a] - lo[a];
        volume *= extent[a];
    }
    // The cell side is the larger of two lengths: the one giving about one cell per face, and the
    // largest qualifying face size plus margin. For a 10 x 10 x 10 box with 1000 faces the first
    // is 1; a face size of 1.5 and a margin of 0.5 raise it to 2, so each axis gets floor(10 / 2)
    // + 1 = 6 cells.
    const double q = std::max(faces > 0.0 ? std::cbrt(volume / faces) : 0.0, largest + margin);
    for (std::int32_t a = 0; a < 3; ++a) {
        const double m = q > 0.0 ? std::floor(extent[a] / q) + 1.0 : 1.0;
        // The cap of 1e6 per axis keeps the conversion in range and the product of the three
        // counts at 1e18 or less, which fits 64 bits.
        b.m[a] = static_cast<std::int32_t>(std::clamp(m, 1.0, 1.0e6));
    }
    // No more cells than faces; a single cell is the least there is.
    while (std::int64_t{b.m[0]} * b.m[1] * b.m[2] > face_total &&
           std::max({b.m[0], b.m[1], b.m[2]}) > 1) {
        // Every axis that shares the largest count shrinks together: 5 x 5 x 2 = 50 cells for 40
        // faces become 4 x 4 x 2 = 32.
        const std::int32_t m = std::max({b.m[0], b.m[1], b.m[2]});
        for (std::int32_t& n : b.m)
            if (n == m) --n;
    }
    // Computed after the counts are final, so that the cells span the box exactly.
    for (std::int32_t a = 0; a < 3; ++a)
        b.size[a] = extent[a] / b.m[a];
    const std::int64_t mx = b.m[0], mxy = mx * b.m[1], mc = mxy * b.m[2];
    b.ptr.assign(static_cast<std::size_t>(mc + 1), 0);
    // Pass 1 counts entries per cell, pass 2 stores them from each cell's end backwards. Counts of
    // 2, 0, 3 sum to 2, 2, 5, 5; storing leaves 0, 2, 2, 5; the last increment gives 1, 3, 3, 6,
    // so cell 1 holds pairs 1 and 2, cell 2 none and cell 3 pairs 3 to 5.
    for (std::int32_t pass = 1; pass <= 2; ++pass) {
        element_pair_faces(
            [&](std::int32_t f, std::int32_t part) {
                std::int64_t from[3], to[3];
                for (std::int32_t a = 0; a < 3; ++a) {
                    const double p = std::floor(
                        (at(ip_face_center, 3 * std::int64_t{f - 1} + a + 1) - lo[a]) / b.size[a]);
                    // p counts cells from 0 while from and to count from 1, so p = 3 means the
                    // centre is in cell 4 and the face enters cells 3 to 5. Clamping before the
                    // cast keeps it in range. A centre below the box ends up in cell 1 of that
                    // axis; one more than a cell beyond the upper side gives an empty range and is
                    // not listed.
                    const double c = std::clamp(p, -1.0, 2.0e9);
                    from[a] = std::max<std::int64_t>(1, static_cast<std::int64_t>(c));
                    to[a] = std::min<std::int64_t>(b.m[a], static_cast<std::int64_t>(c) + 2);
                }
                for (std::int64_t k = from[2]; k <= to[2]; ++k)
                    for (std::int64_t j = from[1]; j <= to[1]; ++j)
                        for (std::int64_t i = from[0]; i <= to[0]; ++i) {
                            std::int32_t& q = b.ptr[static_cast<std::size_t>(i + mx * (j - 1) +
                                                                             mxy * (k - 1) - 1)];
                            if (pass == 2) {
                                b.pairs[2 * static_cast<std::size_t>(q - 1)] = f;
                                b.pairs[2 * static_cast<std::size_t>(q - 1) + 1] = part;
                                --q;
                            } else {
                                ++q;
                            }
                        }
            },
            [](std::int32_t) {});
        if (pass == 1) {
            // The extra last entry has no count of its own, so after this sum it holds the total
            // number of entries, which sizes pairs.
            for (std::size_t c = 1; c < b.ptr.size(); ++c)
                b.ptr[c] += b.ptr[c - 1];
            b.pairs.assign(2 * static_cast<std::size_t>(b.ptr.back()), 0);
        } else {
            for (std::int32_t& q : b.ptr)
                ++q;
        }
    }
}

} // namespace tervane
