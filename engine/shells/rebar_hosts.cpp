// Rebar hosts: the bucket grid over the solid elements, the host of every rebar node, the
// COUPLING_REBAR commands and the per-node links of bending bars.

#include "shells/rebar_setup.hpp"

#include "core/echo.hpp"
#include "core/io_units.hpp"
#include "core/result_files.hpp"
#include "core/title_tables.hpp"
#include "model/command_instance.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/element_shapes.hpp"
#include "model/entity_selection.hpp"
#include "model/feature_counts.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/solid_families.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace tervane {

namespace {

// Ties rebar nodes to the solid elements that contain them, then lets commands undo some of the
// ties. A RebarHostGrid sorts candidate elements into buckets by the boxes of their corners, and
// find() tries the elements of one bucket until a natural point passes rebar_host_inside.
// rebar_host_elements stores element, family, part and natural point in the node records.
// coupling_rebar_input reads the stored host parts, so the hosts have to be set before it runs.
// rebar_node_links works on the same records but needs no hosts.
constexpr std::int32_t kMaxEntriesPerNode = 5;
// Multiplied into a running factor that is itself applied to the already reduced counts, so the
// shrinking speeds up: 100 buckets on an axis become 90, then 72 (x 0.81), then 52 (x 0.729).
constexpr double kCoarsening = 0.9;
constexpr double kHostTolerance = 1.0e-10;
// Far above the 1.0e-5 by which the inside tests reach past an element.
constexpr double kBoxMargin = 1.0e-3;

// Node numbers start at 1, and 0 is not valid here: it would point before the array.
const double* node_xyz(std::int32_t n) {
    return ptr(ip_node_coord) + 3 * std::int64_t{n - 1};
}

// Bucket range of [lo, hi] along one axis: from 1 to count.
void axis_range(double lo, double hi, double x0, double scale, std::int32_t count,
                std::int32_t& first, std::int32_t& last) {
    // With x0 = 0, scale 0.5 and count 5, the interval [3, 10] gives 1.5 -> bucket 2 and 5 ->
    // bucket 6, cut to 5. The cut matters because the upper face of the grid lands one bucket too
    // far. A scale of 0 puts everything in bucket 1.
    first = std::max<std::int32_t>(1, static_cast<std::int32_t>(std::trunc((lo - x0) * scale)) + 1);
    last =
        std::min<std::int32_t>(count, static_cast<std::int32_t>(std::trunc((hi - x0) * scale)) + 1);
}

} // namespace

// The meaning of s depends on the family: 1, 3 and 5 need four coordinates that are not negative,
// 2, 4 and 6 three within -1 to 1, and 7 to 9 combine three of the first kind with a fourth of the
// second. The slack of 1.0e-5 keeps a point on a face shared by two elements from being refused by
// both through rounding.
bool rebar_host_inside(std::int32_t t, const double* s) {
    switch (t) {
    case 1:
    case 3:
    case 5:
        return std::min({s[0], s[1], s[2], s[3]}) >= -1.0e-5;
    case 2:
    case 4:
    case 6:
        return std::max({std::fabs(s[0]), std::fabs(s[1]), std::fabs(s[2])}) <= 1.00001;
    case 7:
    case 8:
    case 9:
        return std::min({s[0], s[1], s[2]}) >= -1.0e-5 && std::fabs(s[3]) <= 1.00001;
    default:
        return false;
    }
}

// Each early return leaves entries_ empty, which find() tests before it touches start_. The work
// runs in a fixed order: candidates, grid box, bucket counts, then a counting sort of the
// candidates into the buckets.
RebarHostGrid::RebarHostGrid(bool with_material) {
    const std::int32_t n = node_total;
    if (n <= 0) return;
    std::vector<std::int32_t> marks(static_cast<std::size_t>(n), 0);
    std::int32_t type = 7, id = kAllPartsWithMaterial;
    entity_node_flags(marks, type, id, 0);

    // Eligible elements with the box of their corners.
    std::vector<Candidate>& candidates = candidates_;
    for (std::int32_t t = 1; t <= 9; ++t) {
        const std::int32_t count = element_count(t);
        const std::int32_t stride = element_node_count(t);
        const std::int32_t corners = element_corner_count(t);
        if (count == 0 || !allocated(solid_family(t).node)) continue;
        const std::int32_t* nodes = ptr(solid_family(t).node);
        for (std::int32_t e = 1; e <= count; ++e) {
            const std::int32_t* row = nodes + std::int64_t{e - 1} * stride;
            bool eligible = true;
            // One corner that is unset, out of range or unmarked rules the element out. The range
            // test has to come first, as row[k] - 1 indexes marks.
            for (std::int32_t k = 0; k < corners && eligible; ++k)
                eligible =
                    row[k] >= 1 && row[k] <= n && marks[static_cast<std::size_t>(row[k] - 1)] != 0;
            if (!eligible || (with_material && element_mat(e, t) == 0)) continue;
            // The box starts inverted, so the first corner sets both of its ends.
            Candidate c{
                e, static_cast<std::int8_t>(t), {1e300, 1e300, 1e300}, {-1e300, -1e300, -1e300}};
            for (std::int32_t k = 0; k < corners; ++k) {
                const double* x = node_xyz(row[k]);
                for (int j = 0; j < 3; ++j) {
                    c.lo[j] = std::min(c.lo[j], x[j]);
                    c.hi[j] = std::max(c.hi[j], x[j]);
                }
            }
            candidates.push_back(c);
        }
    }
    if (candidates.empty()) return;

    // The grid box spans the marked nodes. A candidate has only marked corners, so its box lies
    // inside the grid and the clipping in axis_range loses no part of it.
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    for (std::int32_t k = 1; k <= n; ++k) {
        if (marks[static_cast<std::size_t>(k - 1)] == 0) continue;
        const double* x = node_xyz(k);
        for (int j = 0; j < 3; ++j) {
            lo[j] = std::min(lo[j], x[j]);
            hi[j] = std::max(hi[j], x[j]);
        }
    }
    double length[3];
    for (int j = 0; j < 3; ++j) {
        x0_[j] = lo[j];
        length[j] = std::max(0.0, hi[j] - lo[j]);
    }
    // Edge of a cube holding one node's share of the volume. A flat or linear model has volume 0
    // and gets one bucket per axis.
    const double cell = std::cbrt(length[0] * length[1] * length[2] / n);
    for (int j = 0; j < 3; ++j)
        n_[j] = cell > 0.0 ? static_cast<std::int32_t>(std::min(length[j] / cell, 1.0e9)) + 1 : 1;
    // The + 1 above can push the product past n. A 10 x 10 x 10 box with 1000 nodes has cell 1 and
    // 11 buckets per axis, 1331 in all; the three axes tie as largest, so one round brings them to
    // 10 and the product to 1000.
    while (std::int64_t{n_[0]} * n_[1] * n_[2] > n) {
        const std::int32_t largest = std::max({n_[0], n_[1], n_[2]});
        for (std::int32_t& c : n_)
            if (c == largest) c = std::max(1, c - 1);
    }

    // Large elements span many buckets, so the number of entries, not of buckets, decides the
    // memory. The grid is coarsened until the entries number at most five per node.
    const std::int64_t limit = std::int64_t{kMaxEntriesPerNode} * n;
    double factor = 1.0;
    for (std::int32_t pass = 1;; ++pass) {
        if (pass > 1) {
            factor *= kCoarsening;
            for (std::int32_t& c : n_)
                c = std::max(1, static_cast<std::int32_t>(c * factor));
        }
        // Has to follow every change of the counts, since axis_range and bucket_of both rely on n_
        // and scale_ agreeing. An axis of no length gets 0 instead of a division by zero.
        for (int j = 0; j < 3; ++j)
            scale_[j] = length[j] > 0.0 ? n_[j] / length[j] : 0.0;
        std::int64_t total = 0;
        for (const Candidate& c : candidates) {
            // Counts the buckets the box covers without storing anything, using the same ranges as
            // the fill below.
            std::int64_t cells = 1;
            for (int j = 0; j < 3; ++j) {
                std::int32_t a = 0, b = 0;
                axis_range(c.lo[j], c.hi[j], x0_[j], scale_[j], n_[j], a, b);
                cells *= std::max(0, b - a + 1);
            }
            total += cells;
        }
        // A single bucket cannot be coarsened further, whatever it holds.
        if (total <= limit || bucket_count() == 1) break;
    }

    // Buckets are numbered from 1, and the entries of bucket b run from start_[b] up to, but not
    // including, start_[b + 1]; hence the two extra places. Counts of 2, 0 and 3 end as {0, 0, 2,
    // 2, 5}.
    const std::int64_t buckets = bucket_count();
    start_.assign(static_cast<std::size_t>(buckets) + 2, 0);
    // x runs fastest. With counts (4, 3, 2), bucket (2, 3, 1) has number 2 + 4 * (2 + 0) = 10.
    // bucket_of must use the same numbering, or find() searches the wrong bucket.
    const auto each_bucket = [&](const Candidate& c, auto f) {
        std::int32_t a[3], b[3];
        for (int j = 0; j < 3; ++j)
            axis_range(c.lo[j], c.hi[j], x0_[j], scale_[j], n_[j], a[j], b[j]);
        for (std::int32_t iz = a[2]; iz <= b[2]; ++iz)
            for (std::int32_t iy = a[1]; iy <= b[1]; ++iy)
                for (std::int32_t ix = a[0]; ix <= b[0]; ++ix)
                    f(ix + std::int64_t{n_[0]} * ((iy - 1) + std::int64_t{n_[1]} * (iz - 1)));
    };
    // The count of bucket b goes one place up, to start_[b + 1], so that the running sum turns it
    // directly into the end of b.
    for (const Candidate& c : candidates)
        each_bucket(c, [&](std::int64_t bkt) { ++start_[static_cast<std::size_t>(bkt) + 1]; });
    for (std::int64_t bkt = 1; bkt <= buckets; ++bkt)
        start_[static_cast<std::size_t>(bkt) + 1] += start_[static_cast<std::size_t>(bkt)];
    entries_.resize(static_cast<std::size_t>(start_[static_cast<std::size_t>(buckets) + 1]));
    // The write positions advance in a copy, because start_ must keep the first entry of each
    // bucket for find().
    std::vector<std::int64_t> fill(start_.begin(), start_.end());
    for (const Candidate& c : candidates)
        each_bucket(c, [&](std::int64_t bkt) {
            // An entry is the index of the candidate, taken from its address; the loop must
            // therefore go by reference over candidates_ itself.
            entries_[static_cast<std::size_t>(fill[static_cast<std::size_t>(bkt)]++)] =
                static_cast<std::int32_t>(&c - candidates.data());
        });
}

// Returns the number from 1 of the bucket holding x, or -1 outside the grid.
std::int64_t RebarHostGrid::bucket_of(const double* x) const {
    std::int64_t index[3];
    for (int j = 0; j < 3; ++j) {
        const double u = (x[j] - x0_[j]) * scale_[j];
        // Written as a negation so that NaN is refused too. The upper bound keeps huge values away
        // from the cast to an integer.
        if (!(u >= 0.0) || u > n_[j] + 1.0) return -1;
        std::int64_t i = static_cast<std::int64_t>(std::trunc(u));
        if (i > n_[j]) return -1;
        // A point on the upper face has u equal to the count and belongs to the last bucket: with
        // 5 buckets, u = 5.0 gives index 4.
        if (i == n_[j]) i = n_[j] - 1;
        index[j] = i;
    }
    return index[0] + 1 + n_[0] * (index[1] + n_[1] * index[2]);
}

// The first element to pass wins. On failure element, family and s keep their old values, so
// callers must check the result.
bool RebarHostGrid::find(const double* point, double tolerance, std::int32_t& element,
                         std::int32_t& family, double* s) const {
    if (entries_.empty()) return false;
    const std::int64_t bkt = bucket_of(point);
    if (bkt < 1) return false;
    const std::int64_t first = start_[static_cast<std::size_t>(bkt)];
    // Runs backwards through the bucket. Candidates were entered by rising family and element
    // number, so where several elements accept a point, as on a shared face, the one entered last
    // becomes the host.
    for (std::int64_t k = start_[static_cast<std::size_t>(bkt) + 1] - 1; k >= first; --k) {
        const Candidate& c = candidates_[static_cast<std::size_t>(entries_[k])];
        const std::int32_t e = c.element, t = c.family;
        // A linear element lies within the box of its corners: a point well outside that box
        // cannot pass the inside test, so the inverse map is spared.
        if (t == 1 || t == 2 || t == 7) {
            bool outside = false;
            for (int j = 0; j < 3 && !outside; ++j) {
                const double margin = kBoxMargin * (c.hi[j] - c.lo[j]);
                outside = point[j] < c.lo[j] - margin || point[j] > c.hi[j] + margin;
            }
            if (outside) continue;
        }
        // Reset for each candidate, so nothing from a refused element reaches the next test.
        double r[4] = {0.0, 0.0, 0.0, 0.0};
        solid_inverse_map(e, t, point, r, tolerance);
        if (!rebar_host_inside(t, r)) continue;
        element = e;
        family = t;
        std::copy_n(r, 4, s);
        return true;
    }
    return false;
}

// A node that no element accepts keeps whatever its record held. Only elements with a material can
// become hosts.
void rebar_host_elements() {
    if (rebar_node_count <= 0) return;
    const RebarHostGrid grid(true);
    if (!grid.empty())
        for (std::int32_t r = 1; r <= rebar_node_count; ++r) {
            std::int32_t e = 0, t = 0;
            double s[4];
            if (!grid.find(node_xyz(rebar_inode(r, 2)), kHostTolerance, e, t, s)) continue;
            // The host is stored twice. Words 3 and 4 are the current one, which
            // coupling_rebar_input may clear; 23 and 24, with the natural point from real word 21,
            // keep the start from which the sensor output measures slip.
            rebar_inode(r, 3) = rebar_inode(r, 23) = e;
            rebar_inode(r, 4) = rebar_inode(r, 24) = t;
            rebar_inode(r, 8) = element_part(e, t);
            for (int j = 0; j < 4; ++j)
                rebar_rnode(r, 1 + j) = rebar_rnode(r, 21 + j) = s[j];
        }

    // The rebar contact's row in the contact table.
    if (echo_enabled == 0 || rebar_contact_switch == 0) return;
    const int unit = output_file_unit(OutputFile::ContactOut);
    // Opened here only if it is not open yet, but closed after the row in either case.
    if (!io::unit_is_open(unit)) title_table_open(OutputFile::ContactOut, 42);
    title_table_row(unit, "Rebar -> FE", 40, 0);
    title_table_close(unit);
}

// Commands act one after another on the same records. A node released by one command has host part
// 0 and counts as outside the concrete for a later one.
void coupling_rebar_input() {
    const std::int32_t commands = cmd::count(kCouplingRebarKeyword);
    if (commands == 0 || element_counts.rebar == 0) return;
    echo_title("[ COUPLING REBAR ]", 0, 18, 0);
    echo_blank();
    for (std::int32_t c = 1; c <= commands; ++c) {
        const CommandInstance k{kCouplingRebarKeyword, c, 160};
        const std::int32_t rebar_type = k.integer(2), rebar_id = k.integer(3);
        const std::int32_t concrete_type = k.integer(4), concrete_id = k.integer(5);
        const std::int32_t option = k.integer(6);
        std::vector<std::int32_t> rebar_parts, concrete_ids;
        entity_part_list(rebar_parts, rebar_type, rebar_id, kCouplingRebarKeyword);
        entity_part_list(concrete_ids, concrete_type, concrete_id, kCouplingRebarKeyword);
        std::vector<std::int32_t> concrete;
        // Parts that are not found are dropped. A 0 in this list would match the host part 0 of a
        // node without a host and count that node as embedded.
        for (const std::int32_t id : concrete_ids)
            if (const std::int32_t p = part_u2i(id, 0); p != 0) concrete.push_back(p);
        // With an empty concrete list no host is inside, so the command then affects all hosted
        // nodes, or all bars, of the rebar parts.
        const auto inside = [&](std::int32_t host_part) {
            return std::find(concrete.begin(), concrete.end(), host_part) != concrete.end();
        };
        std::int32_t changed = 0;
        for (const std::int32_t part_id : rebar_parts)
            for (std::int32_t t = 1; t <= element_counts.rebar; ++t) {
                // Bars already deleted are passed over, so they are not counted again by a second
                // command.
                if (rebar_itruss(t, 9) != 0 || rebar_itruss(t, 10) != part_id) continue;
                if (option != 0) {
                    for (int e = 0; e < 2; ++e) {
                        const std::int32_t r = rebar_itruss(t, 1 + e);
                        const std::int32_t host = rebar_inode(r, 8);
                        // A node shared by two bars is released at the first one and has host 0 at
                        // the second, so it counts once.
                        if (host == 0 || inside(host)) continue;
                        ++changed;
                        rebar_inode(r, 3) = rebar_inode(r, 4) = rebar_inode(r, 8) = 0;
                    }
                } else if (!inside(rebar_inode(rebar_itruss(t, 1), 8)) ||
                           !inside(rebar_inode(rebar_itruss(t, 2), 8))) {
                    // One end outside the concrete is enough to delete the whole bar, and an end
                    // without a host is outside.
                    ++changed;
                    rebar_itruss(t, 9) = 1;
                }
            }
        bool titled = false;
        const std::string title = k.title(titled);
        echo_string(echo_label("  TITLE"), title.substr(0, 40), 30, 40);
        echo_title(echo_label("  Command ID"), k.integer(1), 30, 1);
        echo_string(echo_label("  Rebar entity type"), entity_type_name(rebar_type), 30, 20);
        echo_title(echo_label("  Rebar entity ID"), rebar_id, 30, 1);
        echo_string(echo_label("  Concrete entity type"), entity_type_name(concrete_type), 30, 20);
        echo_title(echo_label("  Concrete entity ID"), concrete_id, 30, 1);
        echo_title(
            echo_label(option != 0 ? "  Deactivated coupling points" : "  Deleted rebar elements"),
            changed, 30, 1);
        echo_blank();
    }
}

// Expects words 25 and 26 to be 0 on entry. A second run on the same records would take the old
// links for neighbours and turn two-neighbour nodes into branches.
void rebar_node_links() {
    if (element_counts.rebar == 0) return;
    // The first neighbour goes to word 25 and the second to 26. A third sets 25 to -1, which is
    // not 0, so further neighbours leave the mark in place.
    const auto link = [](std::int32_t a, std::int32_t b) {
        if (rebar_inode(a, 25) == 0)
            rebar_inode(a, 25) = b;
        else if (rebar_inode(a, 26) == 0)
            rebar_inode(a, 26) = b;
        else
            rebar_inode(a, 25) = -1;
    };
    for (std::int32_t t = 1; t <= element_counts.rebar; ++t) {
        const std::int32_t a = rebar_itruss(t, 1), b = rebar_itruss(t, 2);
        const std::int32_t curve = rebar_itruss(t, 3);
        const double yield = curve > 0 ? curve_value(curve, 0.0) : 0.0;
        // A node shared by several bars keeps the values of the bar with the highest number.
        for (const std::int32_t r : {a, b}) {
            rebar_rnode(r, 41) = rebar_rtruss(t, 2);
            rebar_rnode(r, 42) = yield;
            rebar_rnode(r, 43) = rebar_rtruss(t, 4);
        }
        if (rebar_itruss(t, 11) != 0) {
            link(a, b);
            link(b, a);
        }
    }
    for (std::int32_t r = 1; r <= rebar_node_count; ++r) {
        // Only a node with exactly two neighbours can bend. Bar ends and branches get both links
        // cleared, which also keeps the -1 from being used as a node index below.
        if (rebar_inode(r, 26) == 0 || rebar_inode(r, 25) == -1) {
            rebar_inode(r, 25) = rebar_inode(r, 26) = 0;
            continue;
        }
        const double* p = node_xyz(rebar_inode(r, 2));
        const double* a = node_xyz(rebar_inode(rebar_inode(r, 25), 2));
        const double* b = node_xyz(rebar_inode(rebar_inode(r, 26), 2));
        double u[3], v[3];
        for (int j = 0; j < 3; ++j) {
            u[j] = a[j] - p[j];
            v[j] = b[j] - p[j];
        }
        const double lu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
        const double lv = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        // Coincident neighbours give no direction: such a node is taken as straight.
        if (lu == 0.0 || lv == 0.0) {
            rebar_rnode(r, 40) = 0.0;
            continue;
        }
        for (int j = 0; j < 3; ++j) {
            u[j] /= lu;
            v[j] /= lv;
        }
        // Both vectors have unit length, so the length of their cross product is the sine of the
        // angle between them.
        const double c[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                             u[0] * v[1] - u[1] * v[0]};
        // Rounding can lift the sine just above 1, for which asin would return NaN.
        const double s = std::clamp(std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]), -1.0, 1.0);
        double theta = std::asin(s);
        // The angle is the deviation from a straight bar. asin alone cannot tell a slight bend
        // from a sharp fold, so the sign of the dot product decides: neighbours 120 degrees apart
        // give a bend of 60, neighbours 45 degrees apart give 180 - 45 = 135.
        if (u[0] * v[0] + u[1] * v[1] + u[2] * v[2] > 0.0) theta = std::numbers::pi - theta;
        rebar_rnode(r, 40) = theta;
    }
}

} // namespace tervane
