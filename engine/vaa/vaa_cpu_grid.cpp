/*
 * Builds a uniform cell grid around the target and protected parts, lists the elements near each
 * cell, and sizes the arrays involved. Phase 1 derives the dimensions, phase 2 counts elements and
 * list entries, phase 3 writes them, and phase 4 starts the assessment. After phases 1 and 2,
 * vaa_cpu_arrays must size the arrays from the counts just stored in the header entries (vaa_int,
 * vaa_real), which carry state between the steps. Phases 1 to 3 each read the command again and
 * recompute the grid, so its input must stay the same throughout.
 */
#include "vaa/vaa_cpu_grid.hpp"

#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/run_state.hpp"
#include "fracture/fragment_analysis.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/geometry_queries.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/point_location.hpp"
#include "model/run_settings.hpp"
#include "model/tables.hpp"
#include "model/user_exports.hpp"
#include "vaa/vaa_commands.hpp"
#include "vaa/vaa_cpu_assessment.hpp"
#include "vaa/vaa_grid.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kInvalidPart = 1;
constexpr std::int32_t kInvalidPartSet = 2;
constexpr std::int32_t kInvalidCurve = 10;
constexpr std::int32_t kInvalidValue = 171;
constexpr std::int32_t kAmbiguousThickness = 270;
constexpr std::int32_t kNoValidParts = 324;

// Corner nodes per solid type, indexed by the type itself, so entry 0 is a filler: type 2 has 8
// corners, type 7 has 6. Shells are answered before the table is read.
constexpr std::int32_t kCorners[10] = {0, 4, 8, 4, 8, 4, 8, 6, 6, 6};
std::int32_t corner_count(std::int32_t t) {
    return t == kShellList ? 4 : kCorners[t];
}

// Does not return, so code after a failed check can rely on the value having passed.
[[noreturn]] void stop(std::int32_t line, std::int32_t field, std::int32_t number) {
    msg_error(kVaaKeyword, 1, line, field, number, 1);
    program_exit_(1);
}
[[noreturn]] void stop_with(std::int32_t line, std::int32_t field, std::int32_t number,
                            std::int32_t value) {
    msg_error_entity(kVaaKeyword, 1, line, field, number, 1, value, 0, 0);
    program_exit_(1);
}

// Grows or shrinks the array to n elements and clears all of it, so earlier contents are lost and
// counters start from zero. A request for 0 still leaves one element.
template <Pool P> void size_exactly(NamedArray<P> a, std::int64_t n) {
    n = std::max<std::int64_t>(n, 1);
    const std::int64_t r = room(a);
    if (r != n) db_resize(a, 0, n - r);
    std::fill_n(ptr(a), n, pool_elem_t<P>{});
}

// After this rewrite the later code has two cases to handle, a part set or a single part.
void all_parts_as_set(std::int32_t& type, std::int32_t& id) {
    if (type == entity_all) {
        type = entity_part_set;
        id = kAllPartsWithMaterial;
    }
}

// Ids arrive as reals. The bound keeps the cast inside 32 bits; a larger value or a NaN fails the
// comparison and gives 0, which the caller takes as no curve.
std::int32_t rounded_id(double v) {
    const double r = std::round(v);
    return std::fabs(r) < 2.0e9 ? static_cast<std::int32_t>(r) : 0;
}

// A material with an equivalence factor of 1 or more asks for the fine grid; a table narrower
// than three columns, or none, keeps the coarse one.
bool coarse_grid(std::int32_t table_id) {
    if (table_id == 0) return true;
    const std::int32_t d = table_u2i(table_id);
    if (d == 0) return true;
    const std::int64_t base = std::int64_t{kTableRecordWords} * (d - 1);
    const std::int64_t columns = at(ip_table_idata, base + 2);
    const std::int64_t rows = at(ip_table_idata, base + 3);
    if (rows < 1 || columns < 3) return true;
    const std::int64_t first = at(ip_table_idata, base + 4);
    // Factors are truncated and the maximum starts at 0, so 0.4 and 0.9 both count as 0 and keep
    // the coarse grid, 1.2 counts as 1 and selects the fine one, and negative factors have no
    // effect.
    double g = 0.0;
    for (std::int64_t r = 1; r <= rows; ++r)
        g = std::max(g, std::trunc(at(ip_table_val, first + (r - 1) * columns + 1)));
    return g == 0.0;
}

struct Box {
    // The limits start inverted, so the first node added sets both ends of each axis.
    double lo[3] = {1.0e20, 1.0e20, 1.0e20};
    double hi[3] = {-1.0e20, -1.0e20, -1.0e20};
    // One axis is enough to test, because add updates all three together.
    bool empty() const { return lo[0] > hi[0]; }
    void add(std::int32_t k) {
        for (std::int32_t a = 0; a < 3; ++a) {
            const double x = at(ip_node_coord, 3 * std::int64_t{k - 1} + a + 1);
            lo[a] = std::min(lo[a], x);
            hi[a] = std::max(hi[a], x);
        }
    }
};

// Flags the parts of one entity with value; a part flagged -1 stays so.
void flag_parts(std::int32_t type, std::int32_t id, std::int32_t value,
                std::vector<std::int32_t>& flags) {
    // Part index 0, the result for an unknown part, and indices past the table are ignored.
    // Because -1 is never overwritten, a part named both as target and as protected ends up
    // protected whichever call comes first.
    const auto set = [&](std::int32_t p) {
        if (p >= 1 && static_cast<std::size_t>(p) < flags.size())
            flags[static_cast<std::size_t>(p)] =
                flags[static_cast<std::size_t>(p)] == -1 ? -1 : value;
    };
    if (type == entity_part_set) {
        std::vector<std::int32_t> parts;
        std::int32_t sid = id;
        part_set_parts(parts, sid, kVaaKeyword);
        for (std::int32_t u : parts)
            set(part_u2i(u, 0));
    } else {
        set(part_u2i(id, 0));
    }
}

// Elements of flagged parts with every corner node inside the geometry, numbered from 1 in type
// order (solids 1 to 9, then shells), each listed in the cells of its box range near it.
std::int32_t bucket_elements(std::int32_t pass, const std::vector<std::int32_t>& flags,
                             const std::vector<std::int32_t>& filter, const VaaCpuGrid& g) {
    const std::int64_t nx = g.n[0], nxy = g.n[0] * g.n[1], nc = nxy * g.n[2];
    // Taken from the rounded-up cell count, so a cell can be a little smaller than g.h.
    double cell[3];
    for (std::int32_t a = 0; a < 3; ++a)
        cell[a] = (g.hi[a] - g.lo[a]) / static_cast<double>(g.n[a]);
    // Radius of the sphere around a cell: a point further than this from the centre cannot lie in
    // the cell.
    const double half_diagonal =
        0.5 * std::sqrt(cell[0] * cell[0] + cell[1] * cell[1] + cell[2] * cell[2]);
    const std::span<std::int32_t> p(ptr(ip_va_search_ptr), static_cast<std::size_t>(nc + 1));
    std::span<std::int32_t> list;
    if (pass == 2)
        list = std::span<std::int32_t>(
            ptr(ip_va_search_list),
            static_cast<std::size_t>(std::max(room(ip_va_search_list), std::int64_t{0})));
    constexpr std::int32_t kTypes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, kShellList};
    std::int32_t nodes[kMaxElementNodes];
    std::int32_t k = 0;
    for (std::int32_t t : kTypes) {
        const std::int32_t count = t == kShellList ? element_counts.shell : element_count(t);
        for (std::int32_t e = 1; e <= count; ++e) {
            const std::int32_t part = element_part(e, t);
            if (part < 1 || part > part_total) continue;
            const std::int32_t flag = flags[static_cast<std::size_t>(part)];
            if (flag == 0) continue;
            element_nodes_(e, t, nodes);
            bool inside = true;
            // One corner outside the geometry drops the whole element. The node number is
            // range-checked first because it indexes the filter.
            for (std::int32_t c = 0; c < corner_count(t) && inside; ++c)
                inside = nodes[c] >= 1 && nodes[c] <= node_total &&
                         filter[static_cast<std::size_t>(nodes[c] - 1)] != 0;
            if (!inside) continue;
            // Both passes must number the same elements in the same order, since the arrays
            // written in pass 2 were sized from the total of pass 1.
            ++k;
            if (pass == 2) {
                // The sign carries the flag: element 57 of a protected part is stored as -57, one
                // of a target part as 57.
                at(ip_va_element_id, k) = flag * e;
                at(ip_va_element_type, k) = t;
                for (std::int32_t c = 0; c < 8; ++c)
                    at(ip_va_element_conn, 8 * std::int64_t{k - 1} + c + 1) =
                        c < corner_count(t) ? nodes[c] : 0;
            }
            double box[6];
            element_bbox(e, t, box);
            std::int64_t lo[3], hi[3];
            for (std::int32_t a = 0; a < 3; ++a) {
                // Cell numbers count from 1. With cells of 0.5, a box from 1.2 to 2.3 above the
                // grid origin gives 2.4 and 4.6, truncated to 2 and 4, so cells 3 to 5.
                const double s = std::trunc((box[a] - g.lo[a]) / cell[a]);
                lo[a] = s <= 0.0 ? 1 : static_cast<std::int64_t>(std::min(s, 2.0e9)) + 1;
                // Clamped before the cast so that a far-off box cannot overflow. A box well below
                // the grid gives an upper cell below 1, and the loops then do nothing.
                const double u = std::trunc((box[3 + a] - g.lo[a]) / cell[a]) + 1.0;
                hi[a] = std::min<std::int64_t>(
                    g.n[a], static_cast<std::int64_t>(std::clamp(u, -1.0, 2.0e9)));
            }
            for (std::int64_t i = lo[0]; i <= hi[0]; ++i)
                for (std::int64_t j = lo[1]; j <= hi[1]; ++j)
                    for (std::int64_t m = lo[2]; m <= hi[2]; ++m) {
                        // Solids skip the cells of their box range that they cannot reach, which
                        // matters for slanted elements. Shells are listed in the whole range.
                        if (t != kShellList) {
                            const double centre[3] = {
                                (static_cast<double>(i) - 0.5) * cell[0] + g.lo[0],
                                (static_cast<double>(j) - 0.5) * cell[1] + g.lo[1],
                                (static_cast<double>(m) - 0.5) * cell[2] + g.lo[2]};
                            if (element_point_distance(e, t, centre) > half_diagonal) continue;
                        }
                        vaa_cpu_bucket_add(pass, p, list, i + nx * (j - 1) + nxy * (m - 1), k);
                    }
        }
    }
    vaa_cpu_bucket_finish(pass, p);
    return k;
}

} // namespace

VaaCpuGrid vaa_cpu_grid_compute(const VaaCpuGridInput& in) {
    VaaCpuGrid g;
    // The volume term limits the cell count to roughly 1 / c1, about 2e8 cells coarse or 2e9 fine.
    // The thickness term stops cells shrinking below a fraction of the thickness: for 10 that is 2
    // coarse, 1 fine.
    const double c1 = in.coarse ? 5.0e-9 : 5.0e-10;
    const double c2 = in.coarse ? 0.2 : 0.1;
    g.spacing = in.grid_size != 0.0 ? in.grid_size : 0.2 * in.thickness;
    g.tolerance = in.tolerance != 0.0 ? in.tolerance : 0.01;
    double edge = 0.0;
    for (std::int32_t a = 0; a < 3; ++a)
        edge = std::max(edge, in.hi[a] - in.lo[a]);
    double volume = 1.0;
    for (std::int32_t a = 0; a < 3; ++a) {
        // The margin comes from the longest edge on every axis, so a flat target still gets a
        // volume: 100 long and 0 high becomes 110 by 10.
        g.lo[a] = in.lo[a] - 0.05 * edge;
        g.hi[a] = in.hi[a] + 0.05 * edge;
        volume *= g.hi[a] - g.lo[a];
    }
    g.h = std::max(std::cbrt(volume * c1), in.thickness * c2);
    double d2 = 0.0;
    for (std::int32_t a = 0; a < 3; ++a) {
        g.target_lo[a] = in.protected_given ? in.protected_lo[a] : g.lo[a];
        g.target_hi[a] = in.protected_given ? in.protected_hi[a] : g.hi[a];
        d2 += (g.target_hi[a] - g.target_lo[a]) * (g.target_hi[a] - g.target_lo[a]);
        // Rounding up keeps cells no larger than h: a length of 10 with h = 3 gives 4 cells of
        // 2.5. The cap is applied before the cast to integer.
        const double n = std::floor((g.hi[a] - g.lo[a]) / g.h) + 1.0;
        g.n[a] = static_cast<std::int64_t>(std::min(n, 2.0e9));
    }
    g.diagonal = std::sqrt(d2);
    // Shot lines per side of the square frame. The diagonal is the box's largest extent seen from
    // any direction, so one count serves all frames; a diagonal of 100 at spacing 3 gives 34. The
    // caller must ensure a positive spacing.
    g.w = static_cast<std::int64_t>(std::min(std::floor(g.diagonal / g.spacing) + 1.0, 1.0e6));
    // A full turn is split into nh steps, a part turn ends on its last frame.
    const double range = in.h_end - in.h_start;
    // Over 360 degrees, 12 frames step by 30 and end at 330, since 360 would repeat the first.
    // Over 90 degrees, 4 frames also step by 30 but end at 90. The lower limit of 1 avoids
    // dividing by zero for a single frame.
    const std::int32_t divisor = std::max(range == 360.0 ? in.nh : in.nh - 1, 1);
    g.h_step = range / divisor;
    g.v_step = (in.v_end - in.v_start) / std::max(in.nv - 1, 1);
    return g;
}

// Pass 1 turns counts per cell into running totals, so 2, 0, 3, 0 becomes 2, 2, 5, 5 and the last
// entry is the length of the whole list. Pass 2 shifts every entry up by one.
void vaa_cpu_bucket_finish(std::int32_t pass, std::span<std::int32_t> ptr) {
    if (pass == 1) {
        for (std::size_t c = 1; c < ptr.size(); ++c)
            ptr[c] += ptr[c - 1];
    } else {
        for (std::int32_t& p : ptr)
            ++p;
    }
}

void vaa_cpu_grid_setup(std::int32_t phase) {
    // The header entries are written further down in every phase, so their room is secured first.
    if (room(ip_va_idata) < kVaaIntWords) db_room_at_least(ip_va_idata, kVaaIntWords);
    if (room(ip_va_sdata) < kVaaRealWords) db_room_at_least(ip_va_sdata, kVaaRealWords);
    const VaaRecord& r = vaa_record;
    const std::int32_t t = r.title_flag();

    VaaCpuGridInput in;
    in.nh = r.integer(8);
    in.nv = r.integer(9);
    // The frame table holds no more frames than these.
    if (in.nh > kVaaMaxHorizontalFrames) stop(t + 3, 3, kInvalidValue);
    if (in.nv > kVaaMaxVerticalFrames) stop(t + 3, 6, kInvalidValue);
    in.h_start = r.real(5);
    in.h_end = r.real(6);
    in.v_start = r.real(7);
    in.v_end = r.real(8);

    in.thickness = r.real(1);
    std::int32_t thickness_field = 6;
    if (const std::int32_t id = rounded_id(r.real(2)); id != 0) {
        const std::int32_t n = curve_index(id, 0);
        if (n == 0) stop_with(t + 2, 7, kInvalidCurve, id);
        // A thickness may come from the constant or from the curve, not both.
        if (r.real(1) != 0.0) stop(t + 2, 8, kAmbiguousThickness);
        in.thickness = curve_value(n, r.real(3));
        thickness_field = 7;
    }
    // Without a positive thickness, tolerance and spacing the grid and the steps are undefined.
    if (!(in.thickness > 0.0) || !std::isfinite(in.thickness))
        stop(t + 2, thickness_field, kInvalidValue);
    in.tolerance = r.real(10);
    // Zero passes on purpose: vaa_cpu_grid_compute puts its default in place of a zero tolerance
    // or grid size.
    if (in.tolerance < 0.0 || !std::isfinite(in.tolerance)) stop(t + 4, 2, kInvalidValue);
    in.grid_size = r.real(11);
    if (in.grid_size < 0.0 || !std::isfinite(in.grid_size)) stop(t + 4, 3, kInvalidValue);
    in.coarse = coarse_grid(r.integer(7));

    const std::size_t nodes = static_cast<std::size_t>(node_total) + 1;
    std::vector<std::int32_t> filter(nodes, 0), marks(nodes, 0);
    if (std::int32_t g = r.integer(2); g != 0) {
        geometry_node_flags(g, filter, kVaaKeyword);
    } else {
        std::fill(filter.begin(), filter.end(), 1);
    }

    std::vector<std::int32_t> flags(static_cast<std::size_t>(part_total) + 1, 0);
    std::int32_t types[2] = {r.integer(3), r.integer(5)};
    std::int32_t ids[2] = {r.integer(4), r.integer(6)};
    Box running, own;
    for (std::int32_t w = 0; w < 2; ++w) {
        all_parts_as_set(types[w], ids[w]);
        if (types[w] == entity_part_set) {
            if (w == 0) {
                std::vector<std::int32_t> parts;
                std::int32_t sid = ids[w];
                part_set_parts(parts, sid, kVaaKeyword);
                // An empty target set stops here; an empty protected set shows up later as an
                // empty own box.
                if (parts.empty()) stop(t + 2, 2, kInvalidPartSet);
            }
        } else if (part_u2i(ids[w], 0) == 0) {
            // An unknown protected part would reach the cell lists with no part to flag.
            stop(t + 2, w == 0 ? 2 : 4, kInvalidPart);
        }
        std::fill(marks.begin(), marks.end(), 0);
        std::int32_t type = types[w], id = ids[w];
        entity_node_flags(marks, type, id, 0);
        // Reset on each turn, so after the loop own holds the protected entity alone, while
        // running spans both.
        own = Box{};
        for (std::int32_t k = 1; k <= node_total; ++k)
            if (marks[static_cast<std::size_t>(k - 1)] != 0 &&
                filter[static_cast<std::size_t>(k - 1)] != 0) {
                running.add(k);
                own.add(k);
            }
    }
    if (running.empty()) stop(t + 2, 2, kNoValidParts);
    in.protected_given = r.integer(5) != 0;
    if (in.protected_given && own.empty()) stop(t + 2, 4, kNoValidParts);
    for (std::int32_t a = 0; a < 3; ++a) {
        in.lo[a] = running.lo[a];
        in.hi[a] = running.hi[a];
        in.protected_lo[a] = own.lo[a];
        in.protected_hi[a] = own.hi[a];
    }
    const VaaCpuGrid g = vaa_cpu_grid_compute(in);
    const std::int64_t nc = g.n[0] * g.n[1] * g.n[2];
    // Both sizes are checked before the header entries narrow them to 32 bits.
    vaa_size_check(nc + 1);
    const std::int64_t lines = g.w * g.w * std::max(in.nh, 0) * std::max(in.nv, 0);
    vaa_size_check(lines);

    vaa_int(1) = in.nh;
    vaa_int(2) = in.nv;
    // The frame is square, so the line count fills two entries, as the diagonal does among the
    // reals.
    vaa_int(3) = static_cast<std::int32_t>(g.w);
    vaa_int(4) = static_cast<std::int32_t>(g.w);
    vaa_int(5) = static_cast<std::int32_t>(lines);
    for (std::int32_t a = 0; a < 3; ++a)
        vaa_int(6 + a) = static_cast<std::int32_t>(g.n[a]);
    const auto real = [](std::int32_t j, double v) { vaa_real(j) = static_cast<float>(v); };
    real(1, in.h_start);
    real(2, g.h_step);
    real(3, in.v_start);
    real(4, g.v_step);
    real(5, g.diagonal);
    real(6, g.diagonal);
    real(7, g.h);
    real(8, g.spacing);
    for (std::int32_t a = 0; a < 3; ++a) {
        real(9 + a, g.lo[a]);
        real(12 + a, g.hi[a]);
        real(15 + a, g.target_lo[a]);
        real(18 + a, g.target_hi[a]);
    }
    real(21, g.tolerance);

    // Phase 1 ends here, as the cell arrays can be sized only from the dimensions just stored.
    if (phase != 2 && phase != 3) return;
    flag_parts(types[0], ids[0], 1, flags);
    flag_parts(types[1], ids[1], -1, flags);
    const std::int32_t elements = bucket_elements(phase == 2 ? 1 : 2, flags, filter, g);
    if (phase == 2) {
        // After the running totals of pass 1 the entry past the last cell holds the list length,
        // which vaa_cpu_arrays uses to size the list before phase 3.
        vaa_int(9) = at(ip_va_search_ptr, nc + 1);
        vaa_int(10) = elements;
    }
}

void vaa_cpu_arrays(std::int32_t after_phase) {
    // Widened first so that the product is formed in 64 bits.
    const std::int64_t nc = std::int64_t{vaa_int(6)} * vaa_int(7) * vaa_int(8);
    if (after_phase == 1) {
        size_exactly(ip_va_search_ptr, nc + 1);
        size_exactly(ip_va_cell_target, nc);
        size_exactly(ip_va_cell_data, 2 * nc);
        size_exactly(ip_va_cell_rha, 2 * nc);
        size_exactly(ip_va_cell_norm, 3 * nc);
        // Per frame its viewpoint and axes; per shot line its damage, hit point and layer
        // pointer, and room for 10 layer records on average.
        const std::int64_t frames = std::int64_t{vaa_int(1)} * vaa_int(2);
        const std::int64_t lines = vaa_int(5);
        vaa_size_check(10 * lines);
        size_exactly(ip_va_coord, 3 * frames);
        size_exactly(ip_va_dir, 6 * frames);
        size_exactly(ip_va_damage, lines);
        size_exactly(ip_va_hit_coord, 3 * lines);
        size_exactly(ip_va_layer_ptr, lines);
        size_exactly(ip_va_layer_mat, 10 * lines);
        size_exactly(ip_va_layer_pid, 10 * lines);
        size_exactly(ip_va_layer_lof, 10 * lines);
        size_exactly(ip_va_layer_thick, 10 * lines);
        size_exactly(ip_va_layer_ang, 10 * lines);
    } else if (after_phase == 2) {
        // The cell pointers are left alone here: they hold the totals from phase 2 that phase 3
        // still needs, and resizing would clear them.
        const std::int64_t elements = vaa_int(10);
        vaa_size_check(8 * elements);
        size_exactly(ip_va_element_id, elements);
        size_exactly(ip_va_element_type, elements);
        size_exactly(ip_va_element_rha, elements);
        size_exactly(ip_va_element_conn, 8 * elements);
        size_exactly(ip_va_search_list, vaa_int(9));
    }
}

void vaa_cpu_run(std::int32_t phase) {
    // The assessment replaces the transient run: no periodic restart or state files.
    run_settings.no_dump = 1;
    // Runs ahead of the first grid setup and is not repeated in the later phases.
    if (phase == 1) fragments_update(true);
    if (phase >= 1 && phase <= 3) vaa_cpu_grid_setup(phase);
    if (phase == 4) vaa_cpu_assessment();
}

} // namespace tervane
