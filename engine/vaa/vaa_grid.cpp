/*
 * Turns the assessment command into a grid of cells, a set of shot directions and a list of
 * elements per cell. vaa_grid_setup comes first: it sizes the integer and real records and fills
 * them with the frames, domain, cell counts and trajectory count. vaa_frame_cell_arrays and
 * vaa_cell_lists_setup read those records, the former to size result arrays and the latter to sort
 * elements into cells by two calls of vaa_bucket_elements, one to count and one to fill. Unusable
 * frames, parts or sizes end the program with a message that names the command's line and field.
 */
#include "vaa/vaa_grid.hpp"

#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/run_state.hpp"
#include "core/timers.hpp"
#include "fracture/fragment_analysis.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/faces.hpp"
#include "model/geometry_queries.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/point_location.hpp"
#include "model/run_settings.hpp"
#include "model/tables.hpp"
#include "model/user_exports.hpp"
#include "vaa/vaa_commands.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <limits>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kInvalidPart = 1;
constexpr std::int32_t kInvalidPartSet = 2;
constexpr std::int32_t kInvalidValue = 171;
constexpr std::int32_t kAllocationFailed = 286;
constexpr std::int32_t kNoValidParts = 324;
constexpr int kTimerBucketing = 93;

// Corner nodes per element type code 1..9; shells (100) have 4.
constexpr std::int32_t kCorners[10] = {0, 4, 8, 4, 8, 4, 8, 6, 6, 6};

// The shell type code lies beyond the table, so it is tested first; other codes must be 1 to 9.
std::int32_t corner_count(std::int32_t t) {
    return t == kShellList ? 4 : kCorners[t];
}

// Reports the line and field of the command and ends the program, so callers may use the checked
// value without a further test.
[[noreturn]] void stop(std::int32_t line, std::int32_t field, std::int32_t number) {
    msg_error(kVaaKeyword, 1, line, field, number, 1);
    program_exit_(1);
}

template <Pool P> void size_at_least(NamedArray<P> a, std::int64_t n) {
    db_room_at_least(a, std::max<std::int64_t>(n, 1));
}
// Clears the whole array even when its size already fits. Counters therefore start from zero, and
// earlier contents are lost on each call. A count of 0 still leaves one entry.
template <Pool P> void size_exactly(NamedArray<P> a, std::int64_t n) {
    n = std::max<std::int64_t>(n, 1);
    const std::int64_t r = room(a);
    if (r != n) db_resize(a, 0, n - r);
    std::fill_n(ptr(a), n, pool_elem_t<P>{});
}

double coord(std::int32_t k, std::int32_t a) {
    return at(ip_node_coord, 3 * std::int64_t{k - 1} + a);
}

// Entity type 100 stands for the part set of every part with a material.
void all_parts_as_set(std::int32_t& type, std::int32_t& id) {
    if (type == entity_all) {
        type = entity_part_set;
        id = kAllPartsWithMaterial;
    }
}

// Rows and columns start at 1 and the values lie row by row. With 2 columns, row 3 of column 1 is
// 4 entries after the table's first value.
double table_cell(std::int32_t d, std::int32_t row, std::int32_t column) {
    const std::int64_t base = std::int64_t{kTableRecordWords} * (d - 1);
    const std::int64_t columns = at(ip_table_idata, base + 2);
    return at(ip_table_val, at(ip_table_idata, base + 4) + (row - 1) * columns + column - 1);
}
std::int32_t table_rows(std::int32_t d) {
    return at(ip_table_idata, std::int64_t{kTableRecordWords} * (d - 1) + 3);
}

// Frames of one direction: count, start and end angle, the table record (0 uniform).
struct Frames {
    std::int32_t n = 0;
    double start = 0.0, end = 0.0;
    std::int32_t table = 0;
};

// A count of 0 means that start holds a table number instead of an angle; the count then is the
// table's rows, and the angles come from the first column of its first and last row.
Frames frames_of(std::int32_t n, double start, double end, std::int32_t line, std::int32_t field,
                 std::int32_t most) {
    Frames f{n, start, end, 0};
    if (n == 0) {
        const double r = std::round(start);
        // The number arrives as a real, so its size is tested before the cast; a value too large
        // for an integer, or NaN, becomes 0.
        const std::int32_t id = std::fabs(r) < 2.0e9 ? static_cast<std::int32_t>(r) : 0;
        f.table = table_u2i(id);
        if (f.table == 0) stop(line, field, kInvalidValue);
        f.n = table_rows(f.table);
        if (f.n > 0) {
            f.start = table_cell(f.table, 1, 1);
            f.end = table_cell(f.table, f.n, 1);
        }
    }
    // Beyond the frame table, or nothing to assess.
    if (f.n < 1 || f.n > most) stop(line, field, kInvalidValue);
    return f;
}

// Eight frames over a full circle give 360 / 8 = 45 degrees, so the last does not repeat the
// first. Four frames from 0 to 90 include both ends and give 90 / 3 = 30.
double horizontal_step(const Frames& f) {
    const double range = f.end - f.start;
    return range / vaa_frame_divisor(f.n, range, true);
}
double vertical_step(const Frames& f) {
    return (f.end - f.start) / vaa_frame_divisor(f.n, f.end - f.start, false);
}

struct Box {
    // The bounds start inverted, so the first node added sets both of them.
    double lo[3] = {1.0e20, 1.0e20, 1.0e20};
    double hi[3] = {-1.0e20, -1.0e20, -1.0e20};
    void add(std::int32_t k) {
        for (std::int32_t a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], coord(k, a + 1));
            hi[a] = std::max(hi[a], coord(k, a + 1));
        }
    }
};

// An entity that names one part must name an existing one before anything counts its nodes.
void part_check(std::int32_t type, std::int32_t id, std::int32_t line, std::int32_t field) {
    if (type == entity_part && part_u2i(id, 0) == 0) {
        msg_error_entity(kVaaKeyword, 1, line, field, kInvalidPart, 1, id, 0, 0);
        program_exit_(1);
    }
}

double physical_memory_bytes() {
    // Determined once, on the first call. If the system gives no figure, the huge fallback makes
    // the memory comparison pass.
    static const double bytes = [] {
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long page = sysconf(_SC_PAGESIZE);
        return pages > 0 && page > 0 ? static_cast<double>(pages) * static_cast<double>(page)
                                     : 1.0e30;
    }();
    return bytes;
}

// The first factor is widened, so the product is formed in 64 bits.
std::int64_t cell_count() {
    return std::int64_t{vaa_int(6)} * vaa_int(7) * vaa_int(8);
}

} // namespace

// The first term holds the grid to about 2e8 cells, the second stops cells from getting finer than
// a fifth of cref. A volume of 1e9 gives 1.71, so with cref = 50 the result is 10.
double vaa_cell_size(double volume, double cref) {
    return std::max(std::cbrt(5.0e-9 * volume), 0.2 * cref);
}
// An extent of 95 with cells of 10 gives 10 cells. The count is rounded up, so the cells finally
// used, extent divided by count, do not exceed the requested size.
double vaa_cells_along(double extent, double cell) {
    return std::floor(extent * (1.0 / cell)) + 1.0;
}
double vaa_lines_per_row(double diagonal, double spacing) {
    return std::floor(diagonal / spacing) + 1.0;
}
// Number of steps between frames. Only a horizontal range of exactly 360 uses n; a single frame
// gives 1 in place of 0, so the step functions never divide by zero.
std::int32_t vaa_frame_divisor(std::int32_t n, double span, bool horizontal) {
    const std::int32_t d = horizontal && span == 360.0 ? n : n - 1;
    return d < 1 ? 1 : d;
}

// Returns a reference, so the same call reads and writes an entry. The record must have been sized
// by vaa_grid_setup before.
std::int32_t& vaa_int(std::int32_t j) {
    return at(ip_va_idata, j);
}
float& vaa_real(std::int32_t j) {
    return at(ip_va_sdata, j);
}

// The count is in entries of 4 bytes. It has to stay below the 32-bit limit, because positions and
// totals are stored as 32-bit integers.
void vaa_size_check(std::int64_t count) {
    if (count >= std::numeric_limits<std::int32_t>::max() ||
        4.0 * static_cast<double>(count) > physical_memory_bytes())
        msg_error(kVaaKeyword, 1, 0, 0, kAllocationFailed, 1);
}

void vaa_grid_setup() {
    // Both records need their room before the first write through vaa_int or vaa_real further
    // down.
    size_at_least(ip_va_idata, kVaaIntWords);
    size_at_least(ip_va_sdata, kVaaRealWords);
    // The assessment replaces the transient run: no periodic restart or state files.
    run_settings.no_dump = 1;
    fragments_update(true);

    const VaaRecord& r = vaa_record;
    // Added to each line number in the messages, since a title line moves the data lines down.
    const std::int32_t t = r.title_flag();
    const std::size_t nodes = static_cast<std::size_t>(node_total) + 1;
    // The masking nodes of all entries gather in one array; a node named twice is simply marked
    // again.
    std::vector<std::int32_t> marks(nodes, 0), masking(nodes, 0);
    const std::int32_t nm = vaa_masking_count_();
    for (std::int32_t i = 1; i <= nm; ++i) {
        std::int32_t coid = 0, type = 0, id = 0;
        vaa_masking_get_(i, coid, type, id);
        entity_node_flags(masking, type, id, 0);
    }

    const Frames h =
        frames_of(r.integer(8), r.real(5), r.real(6), t + 3, 3, kVaaMaxHorizontalFrames);
    const Frames v = frames_of(r.integer(9), r.real(7), r.real(8), t + 3, 6, kVaaMaxVerticalFrames);

    // Domain around armour, protected volume and masking; target box around the protected.
    std::int32_t types[2] = {r.integer(3), r.integer(5)};
    std::int32_t ids[2] = {r.integer(4), r.integer(6)};
    part_check(types[0], ids[0], t + 2, 2);
    part_check(types[1], ids[1], t + 2, 4);
    Box running, target;
    for (std::int32_t w = 0; w < 2; ++w) {
        // These copies may be turned into a part set, while types keeps what was read for the test
        // against entity_node later on.
        std::int32_t type = types[w], id = ids[w];
        all_parts_as_set(type, id);
        // Without this the protected box would also take in the armour's nodes.
        std::fill(marks.begin(), marks.end(), 0);
        entity_node_flags(marks, type, id, 0);
        Box own;
        bool any = false;
        for (std::int32_t k = 1; k <= node_total; ++k)
            if (marks[static_cast<std::size_t>(k - 1)] != 0) {
                running.add(k);
                own.add(k);
                any = true;
            }
        if (!any) stop(t + 2, w == 0 ? 2 : 4, kNoValidParts);
        if (w == 1) target = own;
    }
    // Masking widens the domain only; the target box stays around the protected entity.
    for (std::int32_t k = 1; k <= node_total; ++k)
        if (masking[static_cast<std::size_t>(k - 1)] != 0) running.add(k);
    double edge = 0.0;
    for (std::int32_t a = 0; a < 3; ++a)
        edge = std::max(edge, running.hi[a] - running.lo[a]);
    Box domain = running;
    // The margin is 5 percent of the longest side on all axes, so a flat model gets depth too: 100
    // x 40 x 0 becomes 110 x 50 x 10.
    for (std::int32_t a = 0; a < 3; ++a) {
        domain.lo[a] -= 0.05 * edge;
        domain.hi[a] += 0.05 * edge;
    }
    const double cref = r.real(1);
    const double volume = (domain.hi[0] - domain.lo[0]) * (domain.hi[1] - domain.lo[1]) *
                          (domain.hi[2] - domain.lo[2]);
    const double s = vaa_cell_size(volume, cref);
    // Written so that NaN fails as well. The size is 0 when all nodes coincide and cref is 0, and
    // the cell count would then divide by zero.
    if (!(s > 0.0) || !std::isfinite(s)) stop(t + 2, 6, kInvalidValue);
    // The shot lines then have to cover the whole domain, not just the box around the protected
    // entity.
    if (vaa_spall_count_() > 0 || types[1] == entity_node) target = domain;

    std::int64_t cells[3];
    for (std::int32_t a = 0; a < 3; ++a) {
        const double c = vaa_cells_along(domain.hi[a] - domain.lo[a], s);
        // The cap keeps the cast defined and the count within a 32-bit entry.
        cells[a] = c < 2.0e9 ? static_cast<std::int64_t>(c) : std::int64_t{2000000000};
    }
    vaa_size_check(cells[0] * cells[1] * cells[2] + 1);

    double dt = 0.0;
    for (std::int32_t a = 0; a < 3; ++a)
        dt += (target.hi[a] - target.lo[a]) * (target.hi[a] - target.lo[a]);
    // No view of a box is wider than its diagonal, so a square of this side covers the target from
    // each direction.
    dt = std::sqrt(dt);
    // A spacing of 0 in the command means half of cref.
    const double g = r.real(2) != 0.0 ? r.real(2) : 0.5 * cref;
    if (!(g > 0.0)) stop(t + 2, 7, kInvalidValue);
    const double kk = vaa_lines_per_row(dt, g);
    const std::int64_t k = kk < 1.0e6 ? static_cast<std::int64_t>(kk) : std::int64_t{1000000};
    // Each direction gets k x k lines: a diagonal of 100 with spacing 30 gives k = 4, so 8
    // horizontal and 3 vertical frames make 16 x 24 = 384 trajectories.
    const std::int64_t trajectories = k * k * h.n * v.n;
    vaa_size_check(trajectories);

    // Entries 9 and 10 are left out here; vaa_cell_lists_setup fills them once the elements have
    // been counted.
    vaa_int(1) = h.n;
    vaa_int(2) = v.n;
    vaa_int(3) = static_cast<std::int32_t>(k);
    vaa_int(4) = static_cast<std::int32_t>(k);
    vaa_int(5) = static_cast<std::int32_t>(trajectories);
    for (std::int32_t a = 0; a < 3; ++a)
        vaa_int(6 + a) = static_cast<std::int32_t>(cells[a]);
    vaa_int(12) = 1;
    vaa_int(13) = h.table;
    vaa_int(14) = v.table;
    vaa_int(15) = h.n * v.n;
    // The real record is single precision, so later readers see slightly rounded bounds.
    // vaa_cell_lists_setup works out its cell size from these stored bounds to agree with them.
    const auto real = [](std::int32_t j, double value) { vaa_real(j) = static_cast<float>(value); };
    real(1, h.start);
    real(2, horizontal_step(h));
    real(3, v.start);
    real(4, vertical_step(v));
    real(5, dt);
    real(6, dt);
    real(7, s);
    real(8, g);
    for (std::int32_t a = 0; a < 3; ++a) {
        real(9 + a, domain.lo[a]);
        real(12 + a, domain.hi[a]);
        real(15 + a, target.lo[a]);
        real(18 + a, target.hi[a]);
    }
    real(21, 0.01);
    real(22, cref);
    real(23, h.start);
    real(24, h.end);
    real(25, v.start);
    real(26, v.end);
}

// Must follow vaa_grid_setup, whose counts it reads. The arrays are cleared as well as sized, so
// calling it again discards results.
void vaa_frame_cell_arrays() {
    const std::int64_t cells = cell_count();
    const std::int64_t frames = vaa_int(15);
    size_exactly(ip_va_coord, 3 * frames);
    size_exactly(ip_va_dir, 6 * frames);
    size_exactly(ip_va_angle, 2 * frames);
    // The results of the shot lines: one slot per trajectory, per vital volume when there are.
    const std::int64_t lines = vaa_int(5);
    const std::int64_t vital = vaa_vital_volume_count_();
    const std::int64_t slots = lines * std::max<std::int64_t>(vital, 1);
    // The layer arrays are the largest, ten entries per slot, so checking them covers the smaller
    // ones. With 384 lines and 2 vital volumes there are 768 slots and 7680 layer entries.
    vaa_size_check(10 * slots);
    size_exactly(ip_va_damage, slots);
    size_exactly(ip_va_hit_coord, 3 * slots);
    // Sized by the real number of vital volumes, so without them it shrinks to a single entry,
    // while the other results keep one slot per line.
    size_exactly(ip_va_fragment, vital * lines);
    size_exactly(ip_va_layer_ptr, slots);
    size_exactly(ip_va_layer_mat, 10 * slots);
    size_exactly(ip_va_layer_pid, 10 * slots);
    size_exactly(ip_va_layer_thick, 10 * slots);
    size_exactly(ip_va_layer_lof, 10 * slots);
    size_exactly(ip_va_layer_ang, 10 * slots);
    size_exactly(ip_va_cell_target, cells);
    size_exactly(ip_va_cell_edge, cells);
    size_exactly(ip_va_face_eprop, 2 * std::int64_t{face_total});
}

// Pass 1 counts entries per cell and pass 2 writes the lists. Both must see the same flags, filter
// and grid, since the memo and the counts are tied to the order of the accepted elements. The
// arrays filled in pass 2 have to be sized between the two calls.
VaaBucketTotals vaa_bucket_elements(std::int32_t pass, std::int32_t& armour_type,
                                    std::int32_t& armour_id, std::int32_t& protected_type,
                                    std::int32_t& protected_id, std::span<std::int32_t> part_flags,
                                    std::span<std::int32_t> node_marks,
                                    std::span<const std::int32_t> node_filter, const double* x0,
                                    const double* cell, const std::int32_t* n,
                                    std::vector<std::uint64_t>& memo) {
    const auto flag_of = [&](std::int32_t p) -> std::int32_t& {
        return part_flags[static_cast<std::size_t>(p - 1)];
    };
    // Armour, then protected parts.
    all_parts_as_set(armour_type, armour_id);
    std::vector<std::int32_t> listed;
    if (armour_type == entity_part_set) {
        std::int32_t id = armour_id;
        part_set_parts(listed, id, kVaaKeyword);
        for (std::int32_t u : listed)
            if (const std::int32_t p = part_u2i(u, 0); p > 0) flag_of(p) = 1;
    } else if (const std::int32_t p = part_u2i(armour_id, 0); p > 0) {
        flag_of(p) = 1;
    }
    {
        std::int32_t type = armour_type, id = armour_id;
        entity_node_flags(node_marks, type, id, 0);
    }
    const bool vital = vaa_vital_volume_count_() > 0;
    const auto protect = [&](std::int32_t p) {
        // A flag of 1 means armour and -1 protected. A part that is both becomes 2 when there are
        // vital volumes and otherwise counts as protected, so armour has to be flagged first.
        if (p > 0) flag_of(p) = flag_of(p) == 1 && vital ? 2 : -1;
    };
    all_parts_as_set(protected_type, protected_id);
    if (protected_type == entity_part_set) {
        std::int32_t id = protected_id;
        part_set_parts(listed, id, kVaaKeyword);
        for (std::int32_t u : listed)
            protect(part_u2i(u, 0));
    } else {
        protect(part_u2i(protected_id, 0));
    }
    {
        std::int32_t type = protected_type, id = protected_id;
        entity_node_flags(node_marks, type, id, 0);
    }

    // A point of the cell is at most this far from its centre, so an element that reaches into the
    // cell passes the distance test. Elements that only come close to a corner region may be
    // listed too.
    const double half_diagonal =
        0.5 * std::sqrt(cell[0] * cell[0] + cell[1] * cell[1] + cell[2] * cell[2]);
    const std::int64_t nx = n[0], nxy = std::int64_t{n[0]} * n[1];
    const std::int64_t cells = nxy * n[2];
    constexpr std::int32_t kTypes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, kShellList};

    // Accepted elements in order; pass 2 walks them backwards, so that each cell's bucket,
    // filled from its end, holds its elements in ascending order.
    struct Accepted {
        std::int32_t e, t, flag;
    };
    std::vector<Accepted> accepted;
    std::int32_t nodes[kMaxElementNodes];
    for (std::int32_t t : kTypes) {
        const std::int32_t count = t == kShellList ? element_counts.shell : element_count(t);
        for (std::int32_t e = 1; e <= count; ++e) {
            const std::int32_t p = element_part(e, t);
            if (p < 1 || p > part_total || flag_of(p) == 0) continue;
            if (t != kShellList && element_fail(e, t) != 0) continue;
            element_nodes_(e, t, nodes);
            // One corner node outside the filter is enough to drop the element.
            bool inside = true;
            for (std::int32_t c = 0; c < corner_count(t) && inside; ++c)
                inside = nodes[c] >= 1 && node_filter[static_cast<std::size_t>(nodes[c] - 1)] != 0;
            if (inside) accepted.push_back({e, t, flag_of(p)});
        }
    }

    VaaBucketTotals totals;
    totals.elements = static_cast<std::int64_t>(accepted.size());
    if (pass == 2) vaa_size_check(totals.elements * 8);
    // Pass 1 counts each cell's entries in its pointer, pass 2 fills from the running ends.
    if (pass == 1) {
        size_exactly(ip_va_search_ptr, cells + 1);
        memo.assign(static_cast<std::size_t>(totals.elements), 0);
    }
    // Fetched after the sizing above, because a resize may move the array.
    std::int32_t* start = ptr(ip_va_search_ptr);
    for (std::int64_t m = totals.elements; m >= 1; --m) {
        const Accepted& a = accepted[static_cast<std::size_t>(m - 1)];
        if (pass == 2) {
            // The sign carries the role: only parts flagged -1 get a negative element number,
            // while armour and parts that are both stay positive.
            at(ip_va_element_id, m) = a.flag == -1 ? -a.e : a.e;
            at(ip_va_element_type, m) = a.t;
            element_nodes_(a.e, a.t, nodes);
            // Each element has eight words; those beyond its corners are 0, so a shell has four
            // nodes and four zeros.
            for (std::int32_t c = 0; c < 8; ++c)
                at(ip_va_element_conn, 8 * (m - 1) + c + 1) = c < corner_count(a.t) ? nodes[c] : 0;
        }
        double box[6];
        element_bbox(a.e, a.t, box);
        std::int64_t lo[3], hi[3];
        bool empty = false;
        // The bounding box gives a cell range from 1: with cells of 10 from 0, a box from 12 to 35
        // covers cells 2 to 4. Clipping precedes the casts, and a box outside the grid ends with
        // lo above hi.
        for (std::int32_t d = 0; d < 3; ++d) {
            const double l = std::floor((box[d] - x0[d]) / cell[d]) + 1.0;
            const double u = std::floor((box[3 + d] - x0[d]) / cell[d]) + 1.0;
            lo[d] = l < 1.0 ? 1 : static_cast<std::int64_t>(std::min(l, 2.0e9));
            hi[d] = u > n[d] ? n[d] : static_cast<std::int64_t>(std::max(u, 0.0));
            empty = empty || lo[d] > hi[d];
        }
        if (empty) continue;
        // Pass 1 keeps the outcome of the distance tests of an element with at most 64 cells in
        // its range, so that pass 2 takes the same cells without testing them again.
        const bool memo_fits =
            (hi[0] - lo[0] + 1) * (hi[1] - lo[1] + 1) * (hi[2] - lo[2] + 1) <= 64;
        // The element's position in accepted selects its word, so the memo of pass 1 is valid only
        // while pass 2 accepts the same elements.
        std::uint64_t& kept = memo[static_cast<std::size_t>(m - 1)];
        std::int32_t bit = -1;
        for (std::int64_t i = lo[0]; i <= hi[0]; ++i)
            for (std::int64_t j = lo[1]; j <= hi[1]; ++j)
                for (std::int64_t k = lo[2]; k <= hi[2]; ++k) {
                    // Advances for each cell, accepted or not, so that a cell has the same bit in
                    // both passes. The order of the three loops is part of this agreement.
                    ++bit;
                    // Shells skip the distance test and take each cell in their bounding range.
                    if (a.t != kShellList) {
                        if (pass == 2 && memo_fits) {
                            if (((kept >> bit) & 1U) == 0) continue;
                        } else {
                            const double centre[3] = {
                                (static_cast<double>(i) - 0.5) * cell[0] + x0[0],
                                (static_cast<double>(j) - 0.5) * cell[1] + x0[1],
                                (static_cast<double>(k) - 0.5) * cell[2] + x0[2]};
                            // With more than 64 cells there is no bit to keep the outcome, so this
                            // test runs in both passes.
                            if (element_point_distance(a.e, a.t, centre) > half_diagonal) continue;
                            if (memo_fits) kept |= std::uint64_t{1} << bit;
                        }
                    }
                    const std::int64_t c = i + nx * (j - 1) + nxy * (k - 1);
                    ++totals.entries;
                    if (pass == 1) {
                        ++start[c - 1];
                    } else {
                        // The pointer is the bucket's last free position and moves down after each
                        // entry.
                        at(ip_va_search_list, start[c - 1]) = static_cast<std::int32_t>(m);
                        --start[c - 1];
                    }
                }
    }
    if (pass == 1) {
        // Running ends: pass 2 fills each bucket backwards from there.
        std::int64_t sum = 0;
        // The total is formed in 64 bits and checked first, before the running ends are narrowed
        // to 32 bits.
        for (std::int64_t c = 1; c <= cells; ++c)
            sum += start[c - 1];
        vaa_size_check(sum);
        sum = 0;
        for (std::int64_t c = 1; c <= cells; ++c) {
            sum += start[c - 1];
            start[c - 1] = static_cast<std::int32_t>(sum);
        }
        start[cells] = static_cast<std::int32_t>(sum);
    } else {
        // After the fill each pointer is one below its bucket. Counts 1 and 3 gave ends 1, 4, 4;
        // the fill leaves 0, 1, 4, and this step makes the starts 1, 2, 5. Cell c then runs from
        // its start to one below the next.
        for (std::int64_t c = 1; c <= cells + 1; ++c)
            ++start[c - 1];
    }
    return totals;
}

// Prepares flags and node filter, then counts, sizes the lists and fills them. It needs the grid
// records from vaa_grid_setup.
void vaa_cell_lists_setup() {
    const VaaRecord& r = vaa_record;
    const std::int32_t t = r.title_flag();
    const std::size_t nodes = static_cast<std::size_t>(node_total) + 1;
    std::vector<std::int32_t> flags(static_cast<std::size_t>(part_total) + 1, 0);
    std::vector<std::int32_t> masking(flags.size(), 0);
    std::vector<std::int32_t> marks(nodes, 0), filter(nodes, 0);
    vaa_masking_part_flags(masking);

    const std::int32_t n[3] = {vaa_int(6), vaa_int(7), vaa_int(8)};
    double x0[3], cell[3];
    for (std::int32_t a = 0; a < 3; ++a) {
        x0[a] = static_cast<double>(vaa_real(9 + a));
        // The cells divide the stored domain evenly, so they can be a little smaller than the size
        // in vaa_real(7).
        cell[a] = (static_cast<double>(vaa_real(12 + a)) - x0[a]) / n[a];
    }
    // A geometry number limits the elements to those with nodes inside it; 0 lets all nodes pass.
    if (std::int32_t g = r.integer(2); g != 0) {
        geometry_node_flags(g, filter, kVaaKeyword);
    } else {
        std::fill(filter.begin(), filter.end(), 1);
    }

    std::int32_t types[2] = {r.integer(3), r.integer(5)};
    std::int32_t ids[2] = {r.integer(4), r.integer(6)};
    for (std::int32_t w = 0; w < 2; ++w) {
        std::int32_t type = types[w], id = ids[w];
        all_parts_as_set(type, id);
        // Only the armour is checked and flagged here; the protected parts get their flags inside
        // vaa_bucket_elements.
        if (w == 0) {
            if (type == entity_part_set) {
                std::vector<std::int32_t> parts;
                std::int32_t sid = id;
                part_set_parts(parts, sid, kVaaKeyword);
                if (parts.empty()) {
                    msg_error(kVaaKeyword, 1, t + 2, 2, kInvalidPartSet, 1);
                    program_exit_(1);
                }
                for (std::int32_t u : parts)
                    if (const std::int32_t p = part_u2i(u, 0); p > 0)
                        flags[static_cast<std::size_t>(p - 1)] = 1;
            } else {
                const std::int32_t p = part_u2i(id, 0);
                // Has to stop before the index p - 1 is used below.
                if (p == 0) {
                    msg_error(kVaaKeyword, 1, t + 2, 2, kInvalidPart, 1);
                    program_exit_(1);
                }
                flags[static_cast<std::size_t>(p - 1)] = 1;
            }
        }
        std::fill(marks.begin(), marks.end(), 0);
        entity_node_flags(marks, type, id, 0);
        for (std::size_t k = 0; k < nodes; ++k)
            if (filter[k] == 0) marks[k] = 0;
    }
    // Masking parts are flagged like armour, so their elements enter the cell lists with it. The
    // last entry of flags is spare and left out.
    for (std::size_t p = 0; p + 1 < flags.size(); ++p)
        if (masking[p] == 1) flags[p] = 1;

    // Pass 2 starts from the flags pass 1 started from.
    const std::vector<std::int32_t> start_flags = flags;
    std::vector<std::uint64_t> memo;
    std::int32_t at1 = types[0], ai1 = ids[0], pt1 = types[1], pi1 = ids[1];
    timer_start_(kTimerBucketing);
    const VaaBucketTotals count =
        vaa_bucket_elements(1, at1, ai1, pt1, pi1, flags, marks, filter, x0, cell, n, memo);
    vaa_size_check(count.entries);
    // Sized between the passes from the counts of pass 1. The search pointers are not resized
    // here, because they now hold the running ends that pass 2 needs.
    size_exactly(ip_va_element_id, count.elements);
    size_exactly(ip_va_element_type, count.elements);
    size_exactly(ip_va_element_rha, count.elements);
    size_exactly(ip_va_element_conn, 8 * count.elements);
    size_exactly(ip_va_search_list, count.entries);
    // With vital volumes, pass 1 turns a part that is both armour and protected from 1 into 2.
    // Starting pass 2 from 2 would make it -1 and turn its element numbers negative.
    flags = start_flags;
    std::int32_t at2 = types[0], ai2 = ids[0], pt2 = types[1], pi2 = ids[1];
    [[maybe_unused]] const VaaBucketTotals filled =
        vaa_bucket_elements(2, at2, ai2, pt2, pi2, flags, marks, filter, x0, cell, n, memo);
    assert(filled.entries == count.entries && filled.elements == count.elements);
    timer_stop_(kTimerBucketing);
    vaa_int(9) = static_cast<std::int32_t>(count.entries);
    vaa_int(10) = static_cast<std::int32_t>(count.elements);
}

// The caller provides part_total + 1 entries per vital volume, one column after another. Without
// vital volumes the array is not touched. A part may belong to several volumes, since each has its
// own column.
void vaa_vital_volume_elements_(std::int32_t* membership) {
    const std::int32_t n = vaa_vital_volume_count_();
    if (n == 0) return;
    const std::int64_t rows = std::int64_t{part_total} + 1;
    std::fill_n(membership, rows * n, 0);
    char title[160];
    for (std::int32_t v = 1; v <= n; ++v) {
        std::int32_t coid = 0, type = 0, id = 0;
        float s = 0.0F;
        // The last argument has to match the length of title.
        vaa_vital_volume_get_(v, title, coid, type, id, s, 160);
        std::int32_t* column = membership + rows * (v - 1);
        if (type == entity_part_set) {
            std::vector<std::int32_t> parts;
            part_set_parts(parts, id, kVaaVitalVolumeKeyword);
            // Part numbers that the model does not know are skipped, so a volume may end up with
            // an empty column.
            for (std::int32_t u : parts)
                if (const std::int32_t p = part_u2i(u, 0); p > 0) column[p - 1] = 1;
        } else if (const std::int32_t p = part_u2i(id, 0); p > 0) {
            column[p - 1] = 1;
        }
    }
}

} // namespace tervane
