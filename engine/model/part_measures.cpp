/*
 * Derives each measure by scanning a part's elements, integration points or nodes, and keeps most
 * results in the part's real record. The point maxima share one path: part_elements gives the
 * range, fetch_from_devices refreshes the host copies, Largest picks the point, keep stores it
 * with its mark, and kept hands out one word. The damage maximum, the weighted sums and the box
 * test a kept value or time instead of a mark. Node projections and the surface search keep no
 * result and work afresh on each call. Element, point and node numbers count from 1, while
 * components and box axes count from 0.
 */
#include "model/part_measures.hpp"

#include "core/gpu_element_data.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "model/element_accessors.hpp"
#include "model/element_measures.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/id_maps.hpp"
#include "model/ip_state.hpp"
#include "model/material_type_table.hpp"
#include "model/model_counts.hpp"
#include "model/part_boundaries.hpp"
#include "model/part_reals.hpp"
#include "model/triangle_distance.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

namespace tervane {

namespace {

// The (element, type) pairs of part p in ip_part_elist: first .. end - 1.
struct PartElements {
    // Pair j fills words 2j - 1 and 2j of the list, so pair 3 is element word 5 and type word 6.
    // The default range 0 .. 0 is empty.
    std::int64_t first = 0, end = 0;
    bool empty() const { return end <= first; }
    std::int32_t element(std::int64_t j) const { return at(ip_part_elist, 2 * j - 1); }
    std::int32_t type(std::int64_t j) const { return at(ip_part_elist, 2 * j); }
};

// The range of part p ends where that of p + 1 starts, so the pointer array needs p + 1 words.
// With a shorter array the part counts as having no elements.
PartElements part_elements(std::int32_t p) {
    if (room(ip_part_eptr) < std::int64_t{p} + 1) return {};
    return {at(ip_part_eptr, p), at(ip_part_eptr, std::int64_t{p} + 1)};
}

// Material type of the part's first listed element, else of the part.
std::int32_t first_material_type(std::int32_t p, const PartElements& list) {
    // The list must be tested first, because an empty one has no first pair to read.
    return list.empty() ? part_mat_type(p)
                        : element_mat_type(list.element(list.first), list.type(list.first));
}

// While the GPU solver holds the element state the host copies are fetched first.
void fetch_from_devices(std::int32_t quantity) {
    // With any other flag value the host arrays are read as they stand.
    if (gpu::gpu_element_state_flag != 1) return;
    for (std::int32_t t = 1; t <= kSolidFamilyCount; ++t)
        if (element_count(t) > 0) {
            // The copy covers a whole element family, not just the elements of the part asked for,
            // and families without elements are passed over.
            const auto& family = solid_family(t);
            gpu::gpu_get_element_data_(
                t, quantity, ptr(quantity == gpu::kGpuStress ? family.stress : family.history));
        }
}

// The kept value, or one of the coordinates of its point, for selector k (0..3).
double kept(std::int32_t p, PartReal value, std::int32_t k) {
    // The limit at 3 matters because value + 4 is the validity mark, which must not be returned as
    // a coordinate.
    return k >= 0 && k <= 3 ? part_real(p, value + k) : 0.0;
}

// The largest value over the part's points and where it is: the later of equal values wins.
struct Largest {
    // The starting value is a floor: a point below it is not taken. While e is 0 no point has been
    // accepted.
    double value;
    std::int32_t e = 0, t = 0, q = 0;
    void offer(double v, std::int32_t element, std::int32_t type, std::int32_t point) {
        // Equality has to pass, so that a maximum equal to the starting value still gets a point.
        // A value that is not a number fails the comparison and is passed over.
        if (v >= value) value = v, e = element, t = type, q = point;
    }
};

// Stores the maximum and its point in the four words from `value` and marks them valid.
void keep(std::int32_t p, PartReal value, const Largest& m) {
    // Without an accepted point the starting value is stored with the coordinates 0, 0, 0. The
    // mark is set in that case too, so the fruitless scan is not repeated while the mark stands.
    const PartReals r = part_reals(p);
    r[value] = m.value;
    double x[3] = {0.0, 0.0, 0.0};
    if (m.e != 0) ip_coord_(m.e, m.t, m.q, x);
    for (int c = 0; c < 3; ++c)
        r[value + (c + 1)] = x[c];
    r[value + 4] = 1.0;
}

// The maximum over the points of history variable `column` of the part's material type, kept
// in the five words from `value`. The part's elements share its material, so the variable's
// place within a point's block is the same for all of them.
double history_max(std::int32_t p, std::int32_t k, PartReal value,
                   const MaterialTypeTable::Column& column, bool empty_returns_kept) {
    // The order of the tests decides the result: an empty list may return the record, then a
    // material without the variable gives 0 whatever is kept, and only then does the mark spare
    // the scan. Nothing is stored on the first two exits.
    const PartElements list = part_elements(p);
    if (list.empty() && empty_returns_kept) return kept(p, value, k);
    const std::int32_t type = first_material_type(p, list);
    const std::int32_t index = material_type_entry(column, type);
    if (index == 0) return 0.0;
    if (part_real(p, value + 4) == 1.0) return kept(p, value, k);
    fetch_from_devices(gpu::kGpuHistory);
    const std::int64_t stride = material_type_entry(material_type_table.history_count, type);
    // Starting from 0 means that negative values never win, while a part whose values are all 0
    // still reports a point, the last one visited.
    Largest m{0.0};
    // An index beyond the block length would read into the block of the next point. Such a
    // variable is not scanned, and 0 is kept for it.
    if (index <= stride) {
        // The raw pointer counts from 0, so pair j is at 2j - 2 and 2j - 1, one below the words
        // that PartElements reads.
        const std::int32_t* pairs = ptr(ip_part_elist);
        for (std::int64_t j = list.first; j < list.end; ++j) {
            const std::int32_t e = pairs[2 * j - 2], t = pairs[2 * j - 1];
            if (!is_solid_type(t)) continue;
            const SolidFamilyArrays& family = solid_family(t);
            // The location counts from 1, and a value below 1 means that the element has no
            // history block to read.
            const std::int64_t first = at(family.lochis, e);
            if (first < 1) continue;
            // h points at the variable in the first point's block, and each further point lies
            // stride values on. With stride 12 and index 3 the second point is h[12], which is
            // word first + 14 of the history array.
            const double* h = ptr(family.history) + (first - 1) + (index - 1);
            const std::int32_t n = element_point_count(t);
            for (std::int32_t q = 0; q < n; ++q)
                if (h[q * stride] >= m.value) m.offer(h[q * stride], e, t, q + 1);
        }
    }
    keep(p, value, m);
    return kept(p, value, k);
}

} // namespace

double part_max_epsp(std::int32_t p, std::int32_t k) {
    return history_max(p, k, PartReal::largest_plastic_strain, material_type_table.plastic_strain,
                       true);
}

double part_max_damage_ip(std::int32_t p, std::int32_t k) {
    // Because of the false, a part without elements goes on with the material type of the part
    // itself. If that type has the variable and no mark is set, the empty scan keeps 0.
    return history_max(p, k, PartReal::largest_damage, material_type_table.damage, false);
}

double part_max_rate(std::int32_t p, std::int32_t k) {
    return history_max(p, k, PartReal::largest_strain_rate, material_type_table.plastic_strain_rate,
                       true);
}

double part_max_pressure(std::int32_t p, std::int32_t k) {
    const PartElements list = part_elements(p);
    if (list.empty()) return kept(p, PartReal::largest_pressure, k);
    // The rigid test comes before the mark, so a rigid part gives 0 for every k and its record is
    // left alone.
    if (first_material_type(p, list) == kRigidMaterial) return 0.0;
    if (part_real(p, PartReal::largest_pressure_mark) == 1.0)
        return kept(p, PartReal::largest_pressure, k);
    fetch_from_devices(gpu::kGpuStress);
    // Pressure is negative in tension, so the floor has to lie far below any usual stress; 0 would
    // hide a part that is in tension throughout.
    Largest m{-1.0e20};
    for (std::int64_t j = list.first; j < list.end; ++j) {
        const std::int32_t e = list.element(j), t = list.type(j);
        if (!is_solid_type(t)) continue;
        // The one-point tetrahedron has one stress; the other families one per corner.
        const std::int32_t n = t == kTetLinear ? 1 : element_corner_count(t);
        for (std::int32_t q = 1; q <= n; ++q) {
            double s[6];
            ip_stress(e, t, q, s);
            m.offer(-(s[0] + s[1] + s[2]), e, t, q);
        }
    }
    // The loop compares plain sums and the third is taken once at the end, which picks the same
    // point. Stresses -30, -60 and -90 give the sum 180 and the pressure 60.
    m.value *= 0.3333333333333333;
    keep(p, PartReal::largest_pressure, m);
    return kept(p, PartReal::largest_pressure, k);
}

double part_crr_sum(std::int32_t p, std::int32_t k, double tau) {
    const PartReals r = part_reals(p);
    const double now = time_data[kCurrentTime];
    // The sums are taken once per time value. Calls with another k at the same time read the
    // record, and a different tau then has no effect either.
    if (r[PartReal::crr_time] != now) {
        const PartElements list = part_elements(p);
        double W = 0.0, P = 0.0, Q = 0.0, centre[3] = {0.0, 0.0, 0.0};
        for (std::int64_t j = list.first; j < list.end; ++j) {
            const std::int32_t e = list.element(j), t = list.type(j);
            if (!is_solid_type(t) || element_fail(e, t) != 0) continue;
            double o = 0.0, pe = 0.0, qe = 0.0;
            for (std::int32_t q = 1; q <= element_point_count(t); ++q) {
                const double h5 = ip_history_get(e, t, q, 5), h9 = ip_history_get(e, t, q, 9);
                const double h10 = ip_history_get(e, t, q, 10);
                o += h9;
                pe += h9 * h10;
                qe += h5 * h9;
            }
            // Written as a negation so that a weight that is not a number is left out as well,
            // along with zero and negative weights.
            if (!(o > 0.0)) continue;
            W += o;
            P += pe;
            Q += qe;
            double x[3];
            element_center(e, t, x);
            for (int c = 0; c < 3; ++c)
                centre[c] += o * x[c];
        }
        // With no weight at all the centroid stays at 0, 0, 0 instead of being divided by 0.
        if (W > 0.0)
            for (double& c : centre)
                c /= W;
        // Only the total is filtered; the centroid and the ratio are those of the current state.
        // The filter needs the previous time and total, so it must run before both are overwritten
        // below. With 2 kept, a new sum of 6 and a time step equal to tau, the total becomes 2 + 4
        // * 0.632 = 4.53.
        if (tau > 0.0) {
            const double kept_total = r[PartReal::crr_total];
            W = (W - kept_total) * (1.0 - std::exp((r[PartReal::crr_time] - now) / tau)) +
                kept_total;
        }
        r[PartReal::crr_time] = now;
        r[PartReal::crr_total] = W;
        for (int c = 0; c < 3; ++c)
            r[PartReal::crr_centroid + c] = centre[c];
        // The lower bound keeps the division defined when no element counted; the ratio is then 0,
        // since Q is 0 as well.
        r[PartReal::crr_ratio] = Q / std::max(P, 1.0e-20);
    }
    return k >= 0 && k <= 4 ? r[PartReal::crr_total + k] : 0.0;
}

double part_max_damage(std::int32_t p) {
    // The reference lets the result be written straight into the record below. A part that yields
    // no damage value leaves -1 there, which reads as not taken, so the next call scans again.
    double& cached = part_real(p, PartReal::cached_damage);
    if (cached != -1.0) return cached;
    double largest = -1.0;
    const PartElements list = part_elements(p);
    for (std::int64_t j = list.first; j < list.end; ++j) {
        const std::int32_t e = list.element(j), t = list.type(j);
        // Only status 1 is left out here, whereas part_crr_sum drops every element whose status is
        // not 0.
        if (element_fail(e, t) == 1) continue;
        largest = std::max(largest, element_max_damage(e, t));
    }
    cached = largest;
    return largest;
}

namespace {

// Marks of the part's nodes, in a buffer kept for the next call.
std::span<const std::int32_t> part_nodes(std::int32_t p) {
    // The returned span looks into this buffer, so it holds only until the next call, which may
    // move the storage. Each caller finishes with its marks before another set is asked for.
    static std::vector<std::int32_t> marks;
    marks.assign(static_cast<std::size_t>(std::max(node_total, 0)), 0);
    // The marks are asked for by user id, hence the conversion from the internal index p.
    part_node_flags(part_i2u(p), marks);
    return marks;
}

// n counts from 1 and c from 0: the y component of node 2 is word 3 + 1 + 1 = 5.
double node_value(NamedArray<Pool::r> a, std::int32_t n, int c) {
    return at(a, 3 * std::int64_t{n - 1} + c + 1);
}

} // namespace

void part_oriented_box_in(std::int32_t p, double* centre, double* extent, double* axes) {
    const PartReals r = part_reals(p);
    const double now = time_data[kCurrentTime];
    // A box is taken at a time of at least 1e-50, so that 0 means none yet.
    const double taken = r[PartReal::oriented_box_time];
    // At time 0 the box is stored with 1e-50, which is neither 0 nor less than 0, so further calls
    // at time 0 reuse it; the first later time replaces it.
    if (taken == 0.0 || taken < now) {
        const std::span<const std::int32_t> marks = part_nodes(p);
        double g[3] = {0.0, 0.0, 0.0};
        std::int32_t count = 0;
        for (std::int32_t n = 1; n <= node_total; ++n) {
            if (marks[static_cast<std::size_t>(n - 1)] == 0) continue;
            for (int c = 0; c < 3; ++c)
                g[c] += node_value(ip_node_coord, n, c);
            ++count;
        }
        if (count > 0)
            for (double& c : g)
                c /= count;
        // Second moments of unit point masses about the centroid: xx, yy, zz, xy, yz, zx.
        double m[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
        for (std::int32_t n = 1; n <= node_total; ++n) {
            if (marks[static_cast<std::size_t>(n - 1)] == 0) continue;
            const double x = node_value(ip_node_coord, n, 0) - g[0];
            const double y = node_value(ip_node_coord, n, 1) - g[1];
            const double z = node_value(ip_node_coord, n, 2) - g[2];
            // The diagonal holds the squares of the other two axes and the rest is negated, as in
            // an inertia tensor. Its principal directions are those of the plain scatter of the
            // nodes, so the box lines up with the shape of the part.
            m[0] += y * y + z * z;
            m[1] += x * x + z * z;
            m[2] += x * x + y * y;
            m[3] -= x * y;
            m[4] -= y * z;
            m[5] -= x * z;
        }
        double lambda[3], frame[9];
        // The values must come first, as the directions are worked out from them.
        sym3_principal_values(m, lambda);
        sym3_principal_directions(m, lambda, frame);
        // The limits start reversed, so the first node sets both of them on every axis.
        double low[3] = {1.0e20, 1.0e20, 1.0e20}, high[3] = {-1.0e20, -1.0e20, -1.0e20};
        for (std::int32_t n = 1; n <= node_total; ++n) {
            if (marks[static_cast<std::size_t>(n - 1)] == 0) continue;
            const double d[3] = {node_value(ip_node_coord, n, 0) - g[0],
                                 node_value(ip_node_coord, n, 1) - g[1],
                                 node_value(ip_node_coord, n, 2) - g[2]};
            for (int i = 0; i < 3; ++i) {
                // Axis i is row i of the frame, three consecutive components from 3i.
                const double s = vec_dot(d, frame + 3 * i);
                low[i] = std::min(low[i], s);
                high[i] = std::max(high[i], s);
            }
        }
        // The centroid is generally not the middle of the box, so it is shifted by the mean of the
        // two limits along each axis. Limits -1 and 3 shift it by 1 and give the extent 4.
        double c[3] = {g[0], g[1], g[2]};
        for (int i = 0; i < 3; ++i) {
            // For a part without nodes this replaces the reversed limits, so that the box has no
            // extent and its centre is the origin.
            if (count == 0) low[i] = high[i] = 0.0;
            for (int j = 0; j < 3; ++j)
                c[j] += frame[3 * i + j] * (high[i] + low[i]) / 2.0;
        }
        r[PartReal::oriented_box_time] = std::max(now, 1.0e-50);
        for (int i = 0; i < 3; ++i) {
            r[PartReal::oriented_box_centre + i] = c[i];
            r[PartReal::oriented_box_extent + i] = high[i] - low[i];
        }
        for (int i = 0; i < 9; ++i)
            r[PartReal::oriented_box_axes + i] = frame[i];
    }
    // Both paths end here, so a fresh box and a kept one are read from the same words.
    for (int i = 0; i < 3; ++i) {
        centre[i] = r[PartReal::oriented_box_centre + i];
        extent[i] = r[PartReal::oriented_box_extent + i];
    }
    for (int i = 0; i < 9; ++i)
        axes[i] = r[PartReal::oriented_box_axes + i];
}

double part_slab_position(std::int32_t p, const double* d, std::int32_t c) {
    double centre[3], extent[3], axes[9];
    part_oriented_box_in(p, centre, extent, axes);
    std::int32_t best = -1;
    double along = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double s = vec_dot(axes + 3 * i, d);
        // The strict comparison keeps the first of equally aligned axes, and best stays -1 when d
        // has no component along any axis. Only the sign and relative size of the products count,
        // so d need not be a unit vector.
        if (std::fabs(s) > std::fabs(along)) along = s, best = i;
    }
    if (best < 0 || c < 0 || c > 2) return 0.0;
    const double sign = along < 0.0 ? -1.0 : 1.0;
    // Half the extent leads from the centre to the face on the side of d. With centre x 2, extent
    // 4, axis (1, 0, 0) and d = (-1, 0, 0), the x position is 2 - 2 = 0.
    return centre[c] + extent[best] / 2.0 * sign * axes[3 * best + c];
}

double part_max_projection(std::int32_t p, const double* d, bool velocity) {
    const std::span<const std::int32_t> marks = part_nodes(p);
    const NamedArray<Pool::r> a = velocity ? ip_node_velo : ip_node_coord;
    double largest = -1.0e20;
    for (std::int32_t n = 1; n <= node_total; ++n) {
        if (marks[static_cast<std::size_t>(n - 1)] == 0) continue;
        // d is used as given, so the result grows with its length.
        largest = std::max(largest, node_value(a, n, 0) * d[0] + node_value(a, n, 1) * d[1] +
                                        node_value(a, n, 2) * d[2]);
    }
    return largest;
}

double surface_distance_search(const double* x, const double* dir) {
    if (face_data_flag == -1 || face_total <= 0 || room(ip_face_ext_bound) < 6 ||
        room(ip_face_ext_nbuk) < 3)
        return 1.0e20;
    // The direction is copied before it is normalised, which leaves the caller's array unchanged.
    double d[3] = {0.0, 0.0, 0.0};
    if (dir != nullptr) {
        d[0] = dir[0], d[1] = dir[1], d[2] = dir[2];
        double length = 0.0;
        vec_normalize(d, length);
    }
    double lo[3], h[3], span[3];
    std::int32_t cells[3], home[3];
    for (int c = 0; c < 3; ++c) {
        lo[c] = at(ip_face_ext_bound, c + 1);
        span[c] = at(ip_face_ext_bound, c + 4) - lo[c];
        // At least one cell per axis keeps the division below defined.
        cells[c] = std::max(at(ip_face_ext_nbuk, c + 1), 1);
        h[c] = span[c] / cells[c];
    }
    // A grid flat along an axis has a single cell across it, whose size does not bound rings.
    double hmin = 1.0e300, hmax = 0.0;
    for (int c = 0; c < 3; ++c)
        if (h[c] > 0.0) hmin = std::min(hmin, h[c]), hmax = std::max(hmax, h[c]);
    // When the grid is flat along all three axes, the size 1 stands in so that the ring count can
    // still be divided by hmin.
    if (hmax == 0.0) hmin = hmax = 1.0;
    // The farthest cell centre bounds the rings that can still count a cell.
    double reach = 0.0;
    for (int c = 0; c < 3; ++c) {
        const double cell = h[c] > 0.0 ? std::floor((x[c] - lo[c]) / h[c]) : 0.0;
        // x may lie far outside the grid. The clamp comes before the conversion because a value
        // beyond the integer range has no defined result; the cell number itself may still fall
        // outside 1 .. cells.
        home[c] = static_cast<std::int32_t>(std::clamp(cell, -1.0e9, 1.0e9)) + 1;
        const double far = std::max(std::fabs(x[c] - lo[c]), std::fabs(x[c] - lo[c] - span[c]));
        reach += far * far;
    }
    reach = std::sqrt(reach);
    const auto corner = [](std::int32_t f, std::int32_t k) {
        return at(ip_face_1, 6 * std::int64_t{f - 1} + k);
    };
    const auto node = [](std::int32_t n) { return ptr(ip_node_coord) + 3 * std::int64_t{n - 1}; };
    double best = 1.0e20;
    // Enough rings for the lower limit of the last one to pass reach. With reach 10, hmin 1 and
    // hmax 2 there are 14.
    const std::int64_t rings = static_cast<std::int64_t>((reach + hmax) / hmin) + 2;
    for (std::int64_t A = 1; A <= rings; ++A) {
        std::int32_t from[3], to[3];
        for (int c = 0; c < 3; ++c) {
            // The block of A cells on each side of the home cell is cut to the grid. If x is so
            // far out that nothing remains, from exceeds to and the ring visits no cell.
            from[c] = static_cast<std::int32_t>(std::max<std::int64_t>(home[c] - A, 1));
            to[c] = static_cast<std::int32_t>(std::min<std::int64_t>(home[c] + A, cells[c]));
        }
        bool counted = false;
        for (std::int32_t k = from[2]; k <= to[2]; ++k)
            for (std::int32_t j = from[1]; j <= to[1]; ++j)
                for (std::int32_t i = from[0]; i <= to[0]; ++i) {
                    const double centre[3] = {lo[0] + (i - 0.5) * h[0], lo[1] + (j - 0.5) * h[1],
                                              lo[2] + (k - 0.5) * h[2]};
                    const double L = std::sqrt((x[0] - centre[0]) * (x[0] - centre[0]) +
                                               (x[1] - centre[1]) * (x[1] - centre[1]) +
                                               (x[2] - centre[2]) * (x[2] - centre[2]));
                    // Ring A takes the cells whose centres are between A * hmin - hmax and A *
                    // hmin away, for instance 1 to 3 for A = 3, hmin 1 and hmax 2. Neighbouring
                    // rings overlap; a cell met twice does not change a minimum.
                    if (L < A * hmin - hmax || L > A * hmin) continue;
                    // Buckets run fastest along x, then y, then z. In a grid of 4 by 3 cells per
                    // layer, cell (2, 3, 2) is bucket 2 + 4 * (2 + 3) = 22.
                    const std::int64_t b =
                        i + std::int64_t{cells[0]} * ((j - 1) + std::int64_t{cells[1]} * (k - 1));
                    for (std::int32_t s = at(ip_face_ext_ptr, b); s < at(ip_face_ext_ptr, b + 1);
                         ++s) {
                        const std::int32_t f = at(ip_face_ext_buk, s);
                        const std::int32_t kind = corner(f, 5);
                        const bool triangle = kind == 1 || kind == 3 || kind == 5;
                        const double* p1 = node(corner(f, 1));
                        const double* p2 = node(corner(f, 2));
                        const double* p3 = node(corner(f, 3));
                        // Repeating the third corner lets the normal below serve both shapes: the
                        // product of the two diagonals becomes the ordinary normal of the
                        // triangle.
                        const double* p4 = triangle ? p3 : node(corner(f, 4));
                        if (dir != nullptr) {
                            const double u[3] = {p3[0] - p1[0], p3[1] - p1[1], p3[2] - p1[2]};
                            const double v[3] = {p4[0] - p2[0], p4[1] - p2[1], p4[2] - p2[2]};
                            double n[3], length = 0.0;
                            vec_cross(u, v, n);
                            vec_normalize(n, length);
                            const double w = triangle ? 3.0 : 4.0;
                            double ahead = 0.0;
                            for (int c = 0; c < 3; ++c)
                                ahead += (x[c] -
                                          (p1[c] + p2[c] + p3[c] + (triangle ? 0.0 : p4[c])) / w) *
                                         d[c];
                            // A positive value of ahead puts the face's corner average behind x
                            // along d. The second test wants the unit normal to have at least 0.3
                            // along d, which also drops normals that point against it.
                            if (ahead > 0.0 || vec_dot(n, d) < 0.3) continue;
                        }
                        counted = true;
                        best = std::min(best, point_triangle_distance(p1, p2, p3, x));
                        // A quadrilateral is measured as two triangles that share the diagonal
                        // from corner 1 to corner 3.
                        if (!triangle)
                            best = std::min(best, point_triangle_distance(p1, p3, p4, x));
                    }
                }
        // The test stands after the whole ring, so all of its faces compete before the search
        // ends. Without a counted face it goes on until the ring's lower limit lies beyond the
        // farthest corner of the grid.
        if (counted || A * hmin - hmax > reach) break;
    }
    return best;
}

} // namespace tervane
