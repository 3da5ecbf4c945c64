// Breakable bolts (*BOLT_FAILURE): each table row picks the solid of the part nearest to its
// point; the bolt's surface nodes and elements are kept, and every cycle the contact forces on
// its surface give the largest normal and shear force over 1,000 cross-sections, which with
// its absorbed energy decide when the bolt fails and its elements erode.
#include "connectors/bolts.hpp"

#include "model/command_instance.hpp"
#include "connectors/connector_groups.hpp"
#include "core/title_tables.hpp"
#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/include_transforms.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "elements/erosion.hpp"
#include "model/element_accessors.hpp"
#include "model/element_connectivity.hpp"
#include "model/entity_selection.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/id_maps.hpp"
#include "model/ip_state.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"
#include "model/run_settings.hpp"
#include "model/tables.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <unordered_set>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kInvalidPart = 1;
constexpr std::int32_t kInvalidTable = 216;
constexpr std::int32_t kTitleLength = 160;
// Each bolt is cut into this many slices along its axis. The slice buffer handed to
// bolt_section_forces must hold three doubles for each of them.
constexpr std::int32_t kSlices = 1000;
// Slices on each side of the section of largest shear whose opposing forces are left out.
constexpr std::int32_t kShearBand = 50;

// Corner nodes and integration points of the solid codes 1..9.
constexpr std::int32_t kCorners[9] = {4, 8, 4, 8, 4, 8, 6, 6, 6};
// The largest entry, 64, is also the size of the energy buffer in bolt_failure_output, so a larger
// entry here would need a larger buffer there.
constexpr std::int32_t kPoints[9] = {1, 8, 4, 27, 10, 64, 6, 9, 28};
// All nodes of each solid code. The region search relies on the corners coming first in an
// element's node list, and its node buffer is sized for the largest entry, 64.
constexpr std::int32_t kNodes[9] = {4, 8, 10, 27, 20, 64, 6, 18, 40};

// Returns 0 for a code outside 1..9. The region search skips such elements on that 0, before it
// indexes kNodes with the code.
std::int32_t corner_count(std::int32_t t) {
    return t >= 1 && t <= 9 ? kCorners[t - 1] : 0;
}

// The node itself, or the node it is a copy of while node splitting is active.
bool represents_itself(std::int32_t n) {
    // With splitting inactive, or with a map too short to cover every node, no node counts as a
    // copy.
    if (node_split_switch != 1 || room(ip_split_n2m) < node_total) return true;
    const std::int32_t m = at(ip_split_n2m, n);
    return m == 0 || m == n;
}

} // namespace

// Collects the elements of the part that are connected to the seed node, layer by layer through
// shared corner nodes. Mode 1 only counts them into cell, and pairs may be null. In mode 2 cell
// must enter as the record's last position from 1; the (element, type) pairs are written downwards
// from there, and cell leaves one before the first pair. Both modes must meet the same mesh, or
// the pairs would run into a neighbouring record.
void bolt_element_region(std::int32_t seed, std::int32_t part, std::int32_t mode,
                         std::int32_t& cell, std::int32_t* pairs) {
    if (mode == 1) cell = 0;
    // Without a seed mode 1 reports 0 elements and mode 2 leaves cell as it was, which later
    // becomes an empty range.
    if (seed <= 0) return;
    std::vector<char> seen(static_cast<std::size_t>(node_total) + 1, 0);
    std::unordered_set<std::int64_t> taken;
    std::vector<std::int32_t> frontier{seed}, next;
    seen[static_cast<std::size_t>(seed)] = 1;
    std::int32_t nodes[64];
    std::int32_t copies[64];
    while (!frontier.empty()) {
        next.clear();
        for (const std::int32_t n : frontier) {
            std::int64_t first = 0, end = 0;
            node_incidence_range(n, first, end);
            for (std::int64_t j = first; j < end; ++j) {
                std::int32_t e = 0, t = 0;
                node_incidence_entry(j, e, t);
                const std::int32_t nc = corner_count(t);
                if (nc == 0 || element_part(e, t) != part) continue;
                // An element is met once from each of its corners, but counted once. The type is
                // part of the key because the index alone does not identify an element: element 12
                // of type 2 gives 12002.
                if (!taken.insert(std::int64_t{e} * 1000 + t).second) continue;
                if (mode == 1) {
                    ++cell;
                } else {
                    pairs[2 * (cell - 1)] = e;
                    pairs[2 * (cell - 1) + 1] = t;
                    --cell;
                }
                element_nodes_(e, t, nodes);
                const std::int32_t total = kNodes[t - 1];
                for (std::int32_t i = 0; i < total; ++i) {
                    const std::int32_t k = nodes[i];
                    if (k < 1 || k > node_total || seen[static_cast<std::size_t>(k)]) continue;
                    seen[static_cast<std::size_t>(k)] = 1;
                    // Nodes beyond the corners are marked as seen but do not carry the search
                    // further.
                    if (i < nc) next.push_back(k);
                }
            }
            // Split copies of a node belong to different elements, so the search has to step over
            // to them explicitly or it would stop at a split. The loop reads at most the 64
            // entries the buffer holds, whatever count comes back.
            if (node_split_group(n) > 0) {
                std::int32_t c = 0;
                node_split_copies(n, c, copies, 64);
                for (std::int32_t i = 0; i < std::min(c, 64); ++i) {
                    const std::int32_t k = copies[i];
                    if (k < 1 || k > node_total || seen[static_cast<std::size_t>(k)]) continue;
                    seen[static_cast<std::size_t>(k)] = 1;
                    next.push_back(k);
                }
            }
        }
        // Visiting each layer by node number keeps the element order independent of the order in
        // which the nodes were found.
        std::sort(next.begin(), next.end());
        frontier.swap(next);
    }
}

// Runs twice over the same commands. Pass 1 stores the node and element count of each bolt, turns
// the counts into end positions and returns the totals. Pass 2 writes the echo, fills the lists
// backwards from those positions and sets up the bolt records. The pointer arrays must stay
// untouched between the passes, and both must match the same groups, since records are numbered by
// matches. The totals are meaningful after pass 1 only.
void bolt_failure_setup(std::int32_t& node_total_out, std::int32_t& element_total_out,
                        std::int32_t pass) {
    const std::int32_t commands = cmd::count(kBoltFailureKeyword);
    // Both pointer arrays need one entry per bolt and a closing one, so the shorter array sets the
    // limit.
    const std::int64_t pointers = std::min(room(ip_bforce_nptr), room(ip_bforce_eptr));
    std::int32_t records = 0;
    node_total_out = 0;
    const int unit = output_file_unit(OutputFile::BoltForceOut);
    if (pass == 2) {
        echo_title("[ BOLT FAILURE ]", 0, 16, 0);
        echo_blank();
        if (echo_enabled != 0) title_table_open(OutputFile::BoltForceOut, 82);
    }
    BoltGroups groups;
    std::int32_t groups_part = 0;
    std::vector<char> in_set(static_cast<std::size_t>(node_total) + 1, 0);
    std::vector<std::int32_t> set;
    std::int32_t face_node_list[kFaceNodesMax];
    for (std::int32_t k = 1; k <= commands; ++k) {
        const CommandInstance c{kBoltFailureKeyword, k, kTitleLength};
        bool titled = false;
        const std::string title = c.title(titled);
        // Line for the messages to point at: a title line pushes the data line from 2 to 3.
        const std::int32_t line = titled ? 3 : 2;
        const std::int32_t part_id = c.integer(2), table_id = c.integer(3);
        const std::int32_t table = table_u2i(table_id);
        if (table == 0)
            msg_error_entity(kBoltFailureKeyword, k, line, 2, kInvalidTable, 1, table_id, 0, 5);
        const std::int32_t part = part_u2i(part_id, 0);
        if (part == 0)
            msg_error_entity(kBoltFailureKeyword, k, line, 1, kInvalidPart, 1, part_id, 0, 3);
        // Header words used here: 1 columns, 2 rows, 3 position of the first value counted from 1,
        // 4 the include whose transformation applies to the points. The values are stored row by
        // row.
        const std::int32_t* tw =
            ptr(ip_table_idata) + std::int64_t{kTableRecordWords} * (table - 1);
        const std::int32_t columns = tw[1], rows = tw[2], first_value = tw[3], include = tw[4];
        if (columns < 4)
            command_stop(kBoltFailureKeyword, k, line, 2,
                         "Table " + std::to_string(table_id) + " has " + std::to_string(columns) +
                             " columns; a bolt row needs its id and a point x, y, z");
        // The groups depend on the part alone, so consecutive commands for the same part share one
        // search.
        if (part_id != groups_part) {
            bolt_part_groups(part_id, groups, kBoltFailureKeyword, k);
            groups_part = part_id;
        }
        if (pass == 2) {
            echo_string(echo_label("  TITLE"), title, 30, kTitleLength);
            echo_title(echo_label("  Command ID"), c.integer(1), 30, 1);
            echo_title(echo_label("  Part ID"), part_id, 30, 1);
            echo_title(echo_label("  Table ID"), table_id, 30, 1);
            echo_title(echo_label("  Number of bolts"), rows, 30, 1);
            echo_real(echo_label("  fn_fail"), c.real(1), 30);
            echo_real(echo_label("  ft_fail"), c.real(2), 30);
            echo_real(echo_label("  energy_fail"), c.real(3), 30);
            echo_blank();
        }
        for (std::int32_t r = 1; r <= rows; ++r) {
            const double* row =
                ptr(ip_table_val) + (first_value - 1) + static_cast<std::int64_t>(r - 1) * columns;
            // The table holds doubles, so the id is rounded to the nearest integer rather than cut
            // off.
            const std::int32_t bolt_id = static_cast<std::int32_t>(std::lround(row[0]));
            double p[3] = {row[1], row[2], row[3]};
            // The point has to be transformed before it is compared with the group centres.
            include_point_transform(p, include);
            // The title row is written before the match is known, so a row that finds no group
            // still gets one.
            if (pass == 2)
                title_table_row(unit, title_label(title, bolt_id, kTitleLength).substr(0, 80), 80,
                                bolt_id);
            // The comparison is strict, so of two groups at equal distance the lower number wins.
            // Groups are not used up: two rows near the same solid give two records for it.
            std::int32_t match = 0;
            double nearest = 1.0e20;
            for (std::int32_t g = 1; g <= groups.count; ++g) {
                const double* q = groups.cog_of(g);
                const double d[3] = {p[0] - q[0], p[1] - q[1], p[2] - q[2]};
                const double dist = std::sqrt(vec_dot(d, d));
                if (dist < nearest) {
                    nearest = dist;
                    match = g;
                }
            }
            // An unmatched row takes no record number, so there can be fewer records than table
            // rows.
            if (match == 0) continue;
            // Room is needed for this record and the closing entry. With 5 pointers the fourth
            // bolt passes (3 + 2 = 5) and the fifth stops the run (4 + 2 = 6).
            if (records + 2 > pointers)
                command_stop(kBoltFailureKeyword, k, line, 2,
                             "More than " + std::to_string(pointers - 1) +
                                 " bolts for the pointer arrays of the breakable bolts");
            const std::int32_t rec = ++records;
            // Surface nodes: the group's external members that stand for themselves, then the
            // nodes of the exterior faces that start at one of them.
            set.clear();
            for (std::int32_t m = groups.first(match); m < groups.end(match); ++m) {
                const std::int32_t n = groups.members[static_cast<std::size_t>(m - 1)];
                if (at(ip_node_ext, n) == 1 && represents_itself(n)) {
                    set.push_back(n);
                    in_set[static_cast<std::size_t>(n)] = 1;
                }
            }
            // Taken before the face nodes are added and before the sort, so the element search
            // starts at a member of the matched group. If no member qualifies there is no seed,
            // and the bolt gets neither nodes nor elements.
            const std::int32_t seed = set.empty() ? 0 : set.front();
            for (std::int32_t f = 1; seed != 0 && f <= face_total; ++f) {
                if (at(ip_face_ext, f) != 1) continue;
                // Only the first node of the face is tested. Nodes added below count at once, so a
                // later face that starts at one of them is taken too.
                if (!in_set[static_cast<std::size_t>(at(ip_face_1, 6 * std::int64_t{f - 1} + 1))])
                    continue;
                face_nodes(f, face_node_list);
                for (int j = 0; j < kFaceNodesMax && face_node_list[j] != 0; ++j) {
                    const std::int32_t n = face_node_list[j];
                    if (in_set[static_cast<std::size_t>(n)] || at(ip_node_ext, n) != 1 ||
                        !represents_itself(n))
                        continue;
                    set.push_back(n);
                    in_set[static_cast<std::size_t>(n)] = 1;
                }
            }
            // Clearing just the marks that were set leaves the array ready for the next bolt
            // without a pass over all nodes.
            for (const std::int32_t n : set)
                in_set[static_cast<std::size_t>(n)] = 0;
            std::sort(set.begin(), set.end());
            const std::int32_t count = static_cast<std::int32_t>(set.size());
            if (pass == 1) {
                std::int32_t elements = 0;
                bolt_element_region(seed, part, 1, elements, nullptr);
                at(ip_bforce_nptr, rec) = count;
                at(ip_bforce_eptr, rec) = elements;
                node_total_out += count;
            } else {
                // Works on a copy of the end position; what comes back is one before the bolt's
                // first element and is stored for the final shift.
                std::int32_t cell = at(ip_bforce_eptr, rec);
                bolt_element_region(seed, part, 2, cell, ptr(ip_bforce_elist));
                at(ip_bforce_eptr, rec) = cell;
                // A reference, so the decrements below move the stored pointer itself. With end
                // position 3 and nodes 4, 7, 9 the slots 3, 2, 1 are filled in turn and the
                // pointer ends at 0.
                std::int32_t& position = at(ip_bforce_nptr, rec);
                for (const std::int32_t n : set)
                    at(ip_bforce_nlist, position--) = n;
                std::int32_t* iw = ptr(ip_bforce_idata) + std::int64_t{kBoltForceWords} * (rec - 1);
                double* rw = ptr(ip_bforce_rdata) + std::int64_t{kBoltForceWords} * (rec - 1);
                std::fill(iw, iw + kBoltForceWords, 0);
                std::fill(rw, rw + kBoltForceWords, 0.0);
                iw[0] = bolt_id;
                // Real words of a record: 0..2 the axis, 3..5 the limits fn_fail, ft_fail and
                // energy_fail. Words 6..9 start at zero and take the normal force, shear force,
                // energy and damage of each cycle.
                for (int j = 0; j < 3; ++j) {
                    rw[j] = groups.axis_of(match)[j];
                    rw[3 + j] = c.real(1 + j);
                }
            }
        }
    }
    failing_bolt_count = records;
    if (pass == 1) {
        // Per-record counts into end positions; the entry after the last holds the totals.
        std::int32_t nodes_sum = 0, elements_sum = 0;
        // Counts 3 and 2 become the end positions 3 and 5, with 5 in the closing entry. After pass
        // 2 has filled backwards the entries are 0, 3, 5, and the final shift makes them 1, 4, 6:
        // bolt 1 owns positions 1..3, bolt 2 owns 4..5.
        for (std::int32_t rec = 1; rec <= records; ++rec) {
            nodes_sum += at(ip_bforce_nptr, rec);
            elements_sum += at(ip_bforce_eptr, rec);
            at(ip_bforce_nptr, rec) = nodes_sum;
            at(ip_bforce_eptr, rec) = elements_sum;
        }
        at(ip_bforce_nptr, records + 1) = nodes_sum;
        at(ip_bforce_eptr, records + 1) = elements_sum;
        element_total_out = elements_sum;
    } else {
        // Filled backwards: every entry now stands one before its record's first.
        for (std::int32_t rec = 1; rec <= records + 1; ++rec) {
            // The closing entry was not moved by the filling, so the shift puts it one past the
            // last position. This lets entry k + 1 serve as the exclusive end of every bolt k.
            ++at(ip_bforce_nptr, rec);
            ++at(ip_bforce_eptr, rec);
        }
    }
}

// Sorts the nodal forces into slices along the axis and sums them from the low end; the running
// sum at a slice is the force passing through that section. A first sweep finds the section and
// direction of largest shear, then the forces are filtered, the axis is realigned and a second
// sweep gives fn and ft. The axis must have unit length, as the split into normal and shear parts
// depends on it, and is updated in place. The slices are scratch space and need no initial values.
void bolt_section_forces(std::span<const std::int32_t> nodes, const double* x, const float* f,
                         double* axis, double& fn, double& ft, double* slices) {
    fn = ft = 0.0;
    if (nodes.empty()) return;
    double smin = 1.0e20, smax = -1.0e20;
    for (const std::int32_t n : nodes) {
        const double s = vec_dot(x + 3 * std::int64_t{n - 1}, axis);
        smin = std::min(smin, s);
        smax = std::max(smax, s);
    }
    const double span = smax - smin;
    // With a span of 20, a node 5 above the lowest falls into floor(1000 * 5 / 20) = slice 250.
    // The topmost node would give 1000 and is clamped to 999. If all nodes project to one point,
    // slice 0 takes them all. It reads the axis at each call, so the axis may change only after
    // the last one.
    const auto slice_of = [&](std::int32_t n) {
        if (span == 0.0) return 0;
        const double s = vec_dot(x + 3 * std::int64_t{n - 1}, axis);
        const double j = std::floor(kSlices * (s - smin) / span);
        return static_cast<int>(std::clamp(j, 0.0, double{kSlices - 1}));
    };
    // Without a force array the forces are zero, but the axis is still realigned to the nodes.
    const auto force_of = [&](std::int32_t n, double* v) {
        if (f == nullptr) {
            v[0] = v[1] = v[2] = 0.0;
            return;
        }
        for (int k = 0; k < 3; ++k)
            v[k] = static_cast<double>(f[3 * std::int64_t{n - 1} + k]);
    };
    // The slices that hold nodes: an empty slice leaves every running sum as it was, so the
    // sweeps visit these alone, in slice order.
    constexpr int kWords = (kSlices + 63) / 64;
    // One bit per slice in 16 words: slice 130 is bit 2 of word 2. Taking the lowest set bit first
    // keeps the sweep in slice order, which the running sums need.
    std::uint64_t used[kWords] = {};
    const auto sweep = [&](auto visit) {
        for (int w = 0; w < kWords; ++w)
            for (std::uint64_t bits = used[w]; bits != 0; bits &= bits - 1)
                visit(64 * w + std::countr_zero(bits));
    };
    for (const std::int32_t n : nodes) {
        const int j = slice_of(n);
        // A slice is zeroed when its first node arrives; slices without nodes are never written or
        // read.
        if ((used[j / 64] >> (j % 64) & 1) == 0) {
            used[j / 64] |= std::uint64_t{1} << (j % 64);
            slices[3 * j] = slices[3 * j + 1] = slices[3 * j + 2] = 0.0;
        }
        double v[3];
        force_of(n, v);
        for (int k = 0; k < 3; ++k)
            slices[3 * j + k] += v[k];
    }
    // The section of largest shear (strictly larger wins) and its direction.
    double sum[3] = {}, best = 0.0, best2 = 0.0, shear_dir[3] = {};
    int u = 0;
    sweep([&](int j) {
        for (int k = 0; k < 3; ++k)
            sum[k] += slices[3 * j + k];
        const double a = vec_dot(sum, axis);
        // Squared shear by Pythagoras. Rounding can push it slightly below zero when the force is
        // almost purely axial, hence the lower bound.
        const double shear2 = std::max(vec_dot(sum, sum) - a * a, 0.0);
        // Comparing the squares first avoids a square root for every section that cannot win.
        if (shear2 <= best2) return;
        best2 = shear2;
        const double shear = std::sqrt(shear2);
        if (shear <= best) return;
        best = shear;
        u = j;
        for (int k = 0; k < 3; ++k)
            shear_dir[k] = sum[k] - a * axis[k];
    });
    double length = 0.0;
    vec_normalize(shear_dir, length);
    // Near that section only the forces that push along the shear count.
    sweep([&](int j) { slices[3 * j] = slices[3 * j + 1] = slices[3 * j + 2] = 0.0; });
    double bottom[3] = {}, top[3] = {};
    int bottoms = 0, tops = 0;
    for (const std::int32_t n : nodes) {
        double v[3];
        force_of(n, v);
        // The axis is still the one of the first filling, so each node returns to its old slice
        // and the used bits stay valid.
        const int j = slice_of(n);
        const double along = vec_dot(v, shear_dir);
        // The band is open at both ends: for u = 500 it covers slices 451..549. Only the part
        // against the shear is removed: with shear direction (1, 0, 0) a force (-3, 2, 0) becomes
        // (0, 2, 0).
        if (j > u - kShearBand && j < u + kShearBand && along < 0.0)
            for (int k = 0; k < 3; ++k)
                v[k] -= along * shear_dir[k];
        double* sl = slices + 3 * j;
        for (int k = 0; k < 3; ++k)
            sl[k] += v[k];
        const double* p = x + 3 * std::int64_t{n - 1};
        // The lowest and highest tenth of the slices, 0..99 and 900..999, supply the two end
        // points of the new axis.
        if (j < kSlices / 10) {
            ++bottoms;
            for (int k = 0; k < 3; ++k)
                bottom[k] += p[k];
        } else if (j >= kSlices - kSlices / 10) {
            ++tops;
            for (int k = 0; k < 3; ++k)
                top[k] += p[k];
        }
    }
    // The axis follows the deformed bolt, from the mean of the bottom nodes to that of the top
    // nodes. The top mean lies higher along the old axis, so the direction cannot flip and tension
    // keeps its sign. If either end has no nodes the old axis stays.
    if (bottoms > 0 && tops > 0) {
        double d[3];
        for (int k = 0; k < 3; ++k)
            d[k] = top[k] / tops - bottom[k] / bottoms;
        vec_normalize(d, length);
        if (length != 0.0)
            for (int k = 0; k < 3; ++k)
                axis[k] = d[k];
    }
    // sqrt is monotonic: the largest shear is the root of the largest square.
    sum[0] = sum[1] = sum[2] = 0.0;
    double fn_max = 0.0, shear2_max = 0.0;
    sweep([&](int j) {
        for (int k = 0; k < 3; ++k)
            sum[k] += slices[3 * j + k];
        const double a = vec_dot(sum, axis);
        // Tension is positive: forces on the lower part that point towards the low end give a
        // negative a. With -50 at the bottom and +50 at the top the running sum is -50, so fn is
        // 50. Pure compression leaves fn at 0.
        fn_max = std::max(fn_max, -a);
        shear2_max = std::max(shear2_max, vec_dot(sum, sum) - a * a);
    });
    fn = fn_max;
    ft = std::sqrt(shear2_max);
}

double bolt_damage(double fn, double ft, double eint, const double* limits) {
    const bool force = limits[0] > 0.0 && limits[1] > 0.0;
    const bool energy = limits[2] > 0.0;
    const double F =
        force ? std::sqrt((fn / limits[0]) * (fn / limits[0]) + (ft / limits[1]) * (ft / limits[1]))
              : 0.0;
    const double G = energy ? eint / limits[2] : 0.0;
    double d = 0.0;
    // If G is not above -1 the energy criterion drops out and the force criterion decides alone.
    if (force && energy)
        d = G > -1.0 ? std::min(F, G) : F;
    else if (force)
        d = F;
    else if (energy)
        d = G > -1.0 ? G : 0.0;
    return std::min(d, 1.0);
}

// Updates every bolt each cycle, whether or not a text row is due, because the axis and the failed
// state carry over to the next cycle. The contact forces must already be in place when it runs.
void bolt_failure_output() {
    const std::int32_t bolts = failing_bolt_count;
    if (bolts <= 0) return;
    const std::int64_t nodes = node_total;
    const double* x = ptr(ip_node_coord);
    // An array too short for three components per node counts as absent, and the forces are then
    // zero.
    const float* contact = room(ip_csup_force) >= 3 * nodes ? ptr(ip_csup_force) : nullptr;
    const std::int32_t* iw = ptr(ip_bforce_idata);
    double* rdata = ptr(ip_bforce_rdata);
    const std::int32_t* nptr = ptr(ip_bforce_nptr);
    const std::int32_t* nlist = ptr(ip_bforce_nlist);
    const std::int32_t* eptr = ptr(ip_bforce_eptr);
    const std::int32_t* elist = ptr(ip_bforce_elist);
    const bool rows = text_cycle_due();
    const int unit = output_file_unit(OutputFile::BoltForceOut);
    const double t = time_data[kCurrentTime];
    double slices[3 * kSlices];
    float energies[64];
    std::string line;
    for (std::int32_t k = 1; k <= bolts; ++k) {
        double* rw = rdata + std::int64_t{kBoltForceWords} * (k - 1);
        // These defaults are what a failed bolt reports: zero forces, the energy of its last
        // evaluation and damage 1.
        double fn = 0.0, ft = 0.0, eint = rw[8], dmg = 1.0;
        // Damage 1 is final. A failed bolt is not evaluated again, so its elements are handed to
        // erosion once.
        if (rw[9] != 1.0) {
            const std::span<const std::int32_t> list(
                nlist + nptr[k - 1] - 1, static_cast<std::size_t>(nptr[k] - nptr[k - 1]));
            // Passes the first three words of the record as the axis, so the realigned axis is the
            // starting point of the next cycle.
            bolt_section_forces(list, x, contact, rw, fn, ft, slices);
            eint = 0.0;
            for (std::int32_t p = eptr[k - 1]; p < eptr[k]; ++p) {
                const std::int32_t e = elist[2 * (p - 1)], type = elist[2 * (p - 1) + 1];
                if (type < 1 || type > 9) continue;
                element_eint_get(e, type, energies);
                for (std::int32_t q = 0; q < kPoints[type - 1]; ++q)
                    eint += static_cast<double>(energies[q]);
            }
            dmg = bolt_damage(fn, ft, eint, rw + 3);
            // The exact comparison works because bolt_damage caps with the constant 1.0 itself.
            if (dmg == 1.0)
                for (std::int32_t p = eptr[k - 1]; p < eptr[k]; ++p) {
                    std::int32_t code = kErodeBoltFailure;
                    element_erode(elist[2 * (p - 1)], elist[2 * (p - 1) + 1], code);
                }
        }
        rw[6] = fn;
        rw[7] = ft;
        rw[8] = eint;
        rw[9] = dmg;
        if (!rows) continue;
        line.clear();
        line += ffmt::E(t, 13, 6);
        line += ffmt::I(iw[kBoltForceWords * (k - 1)], 10);
        // Column order after time and bolt id: normal force, shear force, energy, damage, then the
        // axis.
        for (int j : {6, 7, 8, 9, 0, 1, 2})
            line += ffmt::E(rw[j], 13, 5);
        result_line_write(unit, line);
    }
}

} // namespace tervane
