/*
 * Checks the solid element records and builds the lists of elements around each node, then looks
 * for incomplete and coincident elements. The lists live in two shared arrays: ip_node_ccon1 holds
 * in turn corner counts, end positions and start positions, while ip_node_ccon2 holds pairs that
 * begin as user ids and end as index and type. Each of these steps reads what the one before it
 * left, so none can be repeated or moved. The overlap search stands apart: it sorts element
 * centres into bins and compares bounding boxes within a bin.
 */
#include "build/element_checks.hpp"

#include "core/run_state.hpp"
#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/text.hpp"
#include "model/element_accessors.hpp"
#include "model/element_tables.hpp"
#include "model/element_types.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/node_tables.hpp"
#include "model/user_exports.hpp"
#include "shells/shell_setup.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kInvalidNodeId = 16;
constexpr std::int32_t kBadConnectivity = 107;
constexpr std::int32_t kIdTooLarge = 311;
constexpr std::int32_t kCollapsed = 317;
constexpr std::int32_t kBadElementsReported = 10;

// The number is set in a field of the given width and then stripped of its blanks, so that it can
// stand inside a sentence.
std::string left_int(std::int64_t v, int width) {
    return std::string(text::trim_right(text::adjustl(ffmt::I(v, width))));
}

// Calls f with the type and the record position, both counted from 1, in ascending order; shell
// records are not visited.
template <class F> void each_record(F f) {
    for (std::int32_t t = 1; t <= 9; ++t)
        for (std::int32_t j = 1; j <= element_record_count(t); ++j)
            f(t, j);
}

// Upper size of the incidence lists, with four corners for a shell. Two shells and three solids of
// eight corners give 8 + 24 = 32. The products are formed in 64 bits.
std::int64_t corner_incidences() {
    std::int64_t n = 4 * std::int64_t{element_record_count(kShellList)};
    for (std::int32_t t = 1; t <= 9; ++t)
        n += std::int64_t{element_record_count(t)} * element_corner_count(t);
    return n;
}

} // namespace

void element_id_max_set() {
    // Starting from 0 leaves the maximum at 0 when there are no elements or only negative ids.
    std::int32_t largest = 0;
    each_record([&largest](std::int32_t t, std::int32_t j) {
        const std::int32_t id = element_record_word(t, j, 1);
        if (id > kElementIdLimit)
            msg_error_entity(element_command(t), j, 1, 1, kIdTooLarge, 1, id, 0, 0);
        largest = std::max(largest, id);
    });
    for (std::int32_t j = 1; j <= element_record_count(kShellList); ++j)
        largest = std::max(largest, element_record_word(kShellList, j, 1));
    element_id_max = largest;
}

void node_incidence_create() {
    const std::int64_t nodes = std::int64_t{node_total} + 1;
    if (room(ip_node_ccon1) < nodes) db_resize(ip_node_ccon1, 0, nodes - room(ip_node_ccon1));
    std::fill_n(ptr(ip_node_ccon1), nodes, 0);
    // Two words per corner, with at least one pair reserved for a model without elements. This
    // array is not cleared here; the list fill writes the entries that are used.
    const std::int64_t pairs = 2 * std::max<std::int64_t>(corner_incidences(), 1);
    if (room(ip_node_ccon2) < pairs) db_resize(ip_node_ccon2, 0, pairs - room(ip_node_ccon2));
}

void element_connectivity_check() {
    // Corner k of a record sits in word k + 2, so words 7 and 8 are corners five and six. Words
    // 15, 15, 16 become 15, 16, 16. This has to run before the loop below, which would report the
    // equal pair as a collapsed element.
    for (std::int32_t j = 1; j <= element_record_count(kPrismLinear); ++j)
        if (element_record_word(kPrismLinear, j, 7) == element_record_word(kPrismLinear, j, 8))
            element_record_word(kPrismLinear, j, 8) = element_record_word(kPrismLinear, j, 9);

    each_record([](std::int32_t t, std::int32_t j) {
        const std::int32_t code = element_command(t);
        std::array<std::int32_t, 8> corners{};
        const std::int32_t c = element_corner_count(t);
        for (std::int32_t k = 1; k <= c; ++k) {
            msg_context_set(code, j, 1, k + 2);
            const std::int32_t id = element_record_word(t, j, k + 2);
            const std::int32_t n = node_u2i(id, 0);
            if (n == 0) {
                if (t <= 6)
                    msg_error_entity(code, j, 1, k + 2, kInvalidNodeId, 1, id, 0, 1);
                else
                    msg_error_entity(code, j, 1, k + 2, kBadConnectivity, 1,
                                     element_record_word(t, j, 1), 0, 2);
                continue;
            }
            // The count goes to the internal node number, while the corner list keeps the user id
            // for the duplicate test.
            ++at(ip_node_ccon1, n);
            corners[static_cast<std::size_t>(k - 1)] = id;
        }
        if (list_first_duplicate(
                std::span<const std::int32_t>(corners.data(), static_cast<std::size_t>(c))) != 0)
            msg_error_entity(code, j, 1, 1, kCollapsed, 1, element_record_word(t, j, 1), 0, 2);
    });
}

// Running sums over the nodes. Counts 2, 0, 3 become ends 2, 2, 5, and the extra entry becomes 5.
// A node without elements repeats the end before it, which gives it an empty list.
void node_incidence_positions() {
    std::int32_t* ccon1 = ptr(ip_node_ccon1);
    std::int32_t end = 0;
    for (std::int32_t n = 0; n < node_total; ++n) {
        end += ccon1[n];
        ccon1[n] = end;
    }
    ccon1[node_total] = end;
}

void duplicate_elements_check() {
    // The list fill: each node's entries from its last position backwards.
    each_record([](std::int32_t t, std::int32_t j) {
        const std::int32_t id = element_record_word(t, j, 1);
        for (std::int32_t k = 1; k <= element_corner_count(t); ++k) {
            const std::int32_t node_id = element_record_word(t, j, k + 2);
            const std::int32_t n = node_u2i(node_id, 0);
            if (n == 0) {
                // The connectivity check has let every corner through: a miss here means the
                // records changed in between.
                std::fprintf(stderr,
                             " Error: node %d of element %d is no node of the model (the element "
                             "records changed after the connectivity check)\n",
                             node_id, id);
                program_exit_(1);
            }
            // Positions count from 1, so position 5 owns words 9 and 10. The id goes into word 9;
            // word 10 gets its type when the lists are closed. The decrement leaves each filled
            // node at one below its first position, which node_incidence_close relies on.
            const std::int32_t p = at(ip_node_ccon1, n)--;
            at(ip_node_ccon2, 2 * std::int64_t{p} - 1) = id;
        }
    });
    // The shell entries have to be in place before the lists are closed, as they share the same
    // positions and pairs.
    shell_incidence_fill();

    // The id maps; the first occurrence of an id keeps its entry.
    std::vector<std::int32_t> ids;
    for (std::int32_t t = 1; t <= 9; ++t)
        for (std::int32_t j = 1; j <= element_record_count(t); ++j)
            if (const std::int32_t w = element_record_word(t, j, 1); w >= 1) ids.push_back(w);
    for (std::int32_t j = 1; j <= element_record_count(kShellList); ++j)
        if (const std::int32_t w = element_record_word(kShellList, j, 1); w >= 1) ids.push_back(w);
    // Solids and shells share one id space: both maps are built from a single sorted list without
    // repeats.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    element_u2i_map.build(ids);
    element_u2k_map.build(ids);
    // Slots count from 1, hence the additional entry.
    std::vector<std::uint8_t> repeated(static_cast<std::size_t>(element_u2i_map.slots()) + 1, 0);
    bool any = false;
    for (std::int32_t t = 1; t <= 9; ++t) {
        std::int32_t c = 0;
        for (std::int32_t j = 1; j <= element_record_count(t); ++j) {
            const std::int32_t w = element_record_word(t, j, 1);
            // Ids of 0 or below name no element and have no map entry.
            if (w < 1) continue;
            const std::int64_t u = element_u2i_map.slot(w);
            // An index of 0 marks an id not met yet, since c is at least 1 when stored. The mark
            // is kept per slot, so an id used three times is listed once.
            if (element_u2i_map.word(u, 1) != 0) {
                repeated[static_cast<std::size_t>(u)] = 1;
                any = true;
                continue;
            }
            // c counts first occurrences and j counts records, so the two maps can differ. For
            // record ids 7, 0, 9 the element 9 gets index 2 in element_u2i_map but position 3 in
            // element_u2k_map.
            ++c;
            element_u2i_map.word(u, 1) = c;
            element_u2i_map.word(u, 2) = t;
            element_u2i_map.word(u, 3) = t;
            const std::int64_t k = element_u2k_map.slot(w);
            element_u2k_map.word(k, 1) = j;
            element_u2k_map.word(k, 2) = t;
        }
    }
    if (!any) {
        shell_element_index();
        return;
    }

    // Only the list depends on the echo setting; the console message and the stop follow in either
    // case.
    if (echo_enabled == 1) {
        std::vector<std::int32_t> list;
        for (std::int64_t u = 1; u <= element_u2i_map.slots(); ++u)
            if (repeated[static_cast<std::size_t>(u)] == 1)
                list.push_back(element_u2i_map.slot_id(u));
        echo_write_line("  Error: The model contains duplicated element ID's");
        echo_write_line("");
        echo_write_line("  List of duplicated elements:");
        echo_int_list(list, 1, static_cast<std::int32_t>(list.size()), 0);
    }
    std::cout << "\n\nError in command *ELEMENT_SOLID\n"
              << "The model contains duplicated element ID's (see tervane.info)\n\n";
    program_exit_(1);
}

// Raises the positions left by the fill to start positions and replaces ids by index and type.
// With counts 2, 0, 3 the fill leaves 0, 2, 2, 5, which becomes 1, 3, 3, 6: node 2 is empty and
// node 3 owns entries 3 to 5. It must run once only, because a second pass would look up indices
// as if they were ids.
void node_incidence_close() {
    if (room(ip_node_ccon1) < std::int64_t{node_total} + 1) return;
    std::int32_t* ccon1 = ptr(ip_node_ccon1);
    for (std::int32_t n = 0; n <= node_total; ++n)
        ++ccon1[n];
    // The last position is now one past the final entry, so one is taken off to get the number of
    // pairs.
    const std::int64_t entries = ccon1[node_total] - 1;
    std::int32_t* pairs = ptr(ip_node_ccon2);
    for (std::int64_t j = 0; j < entries; ++j) {
        std::int32_t& first = pairs[2 * j];
        std::int32_t& second = pairs[2 * j + 1];
        const std::int64_t u = element_u2i_map.slot(first);
        // An id without a map entry leaves its pair as it is.
        if (u == 0) continue;
        second = element_u2i_map.word(u, 2);
        first = element_u2i_map.word(u, 1);
    }
}

// The limit stands in both loop conditions, so the scan ends at the tenth bad element and the
// number reported is no total. The test covers the full node count of the type, beyond the
// corners.
void bad_element_check() {
    std::int32_t reported = 0;
    std::int32_t nodes[kMaxElementNodes];
    for (std::int32_t t = 1; t <= 9 && reported < kBadElementsReported; ++t) {
        for (std::int32_t e = 1; e <= element_count(t) && reported < kBadElementsReported; ++e) {
            element_nodes_(e, t, nodes);
            if (std::none_of(nodes, nodes + element_node_count(t),
                             [](std::int32_t n) { return n == 0; }))
                continue;
            ++reported;
            const std::string line =
                "Error: Bad element with ID=" + left_int(element_i2u_(e, t), 10);
            std::cout << line << '\n';
            echo_write_line(line);
        }
    }
    if (reported >= 1) program_exit_(1);
}

namespace {

// Working storage kept across bins and families to reuse its memory. centre is indexed by element
// number, whereas box, tolerance and part are indexed by position in the bin being compared.
struct OverlapSearch {
    std::vector<double> centre;          // 3 per element of the family
    std::vector<std::int32_t> bin_start; // per bin (1..n + 1) its first position
    std::vector<std::int32_t> order;     // elements in bin order
    // Within one large bin: cell keys and positions, sorted.
    std::vector<std::pair<std::array<double, 3>, std::int32_t>> cells;
    std::vector<std::int32_t> candidates;
    std::vector<std::array<double, 6>> box;
    std::vector<double> tolerance;
    std::vector<std::int32_t> part;
};

constexpr std::int32_t kDirectBin = 16; // bins up to this size compare every pair

void bbox_of(std::int32_t e, std::int32_t t, std::array<double, 6>& b) {
    element_bbox(e, t, b.data());
}

// One ten-thousandth of the box diagonal, so the test scales with element size: a box of 3 by 4 by
// 0 has diagonal 5 and tolerance 0.0005.
double box_tolerance(const std::array<double, 6>& b) {
    double s = 0.0;
    for (int k = 0; k < 3; ++k)
        s += (b[k + 3] - b[k]) * (b[k + 3] - b[k]);
    return 1.0e-4 * std::sqrt(s);
}

// Takes the largest difference among the six bounds. The comparison is strict, so a tolerance of 0
// matches nothing, not even equal boxes.
bool boxes_match(const std::array<double, 6>& a, const std::array<double, 6>& b, double tol) {
    double d = 0.0;
    for (int k = 0; k < 6; ++k)
        d = std::max(d, std::abs(a[k] - b[k]));
    return d < tol;
}

// Counts every pair added but stores only the first ones up to the limit, as user ids, which
// bounds the memory and the report.
struct PairLog {
    std::int64_t count = 0;
    std::vector<std::pair<std::int32_t, std::int32_t>> kept;
    void add(std::int32_t e1, std::int32_t e2, std::int32_t t) {
        ++count;
        if (kept.size() < kOverlapPairsKept)
            kept.emplace_back(element_i2u_(e1, t), element_i2u_(e2, t));
    }
};

// Compares element i of the bin list with those after it, in list order, as far as they can
// match: in a large bin only the elements whose centres fall into the neighbouring cells of a
// grid twice as fine as the largest tolerance.
void bin_compare(OverlapSearch& s, const std::int32_t* list, std::int32_t m, std::int32_t t,
                 PairLog& log) {
    s.box.resize(static_cast<std::size_t>(m));
    s.tolerance.resize(static_cast<std::size_t>(m));
    s.part.resize(static_cast<std::size_t>(m));
    double h = 0.0;
    for (std::int32_t i = 0; i < m; ++i) {
        bbox_of(list[i], t, s.box[static_cast<std::size_t>(i)]);
        s.tolerance[static_cast<std::size_t>(i)] =
            box_tolerance(s.box[static_cast<std::size_t>(i)]);
        s.part[static_cast<std::size_t>(i)] = element_part(list[i], t);
        h = std::max(h, s.tolerance[static_cast<std::size_t>(i)]);
    }
    const auto c = [&s, list](std::int32_t i, int k) {
        return s.centre[3 * static_cast<std::size_t>(list[i] - 1) + static_cast<std::size_t>(k)];
    };
    // Cheap tests come first: same part, then the summed distance of the centres, then the boxes.
    // The tolerance is that of element i, the earlier one in the list.
    const auto test = [&](std::int32_t i, std::int32_t j) {
        const double tol = s.tolerance[static_cast<std::size_t>(i)];
        if (s.part[static_cast<std::size_t>(j)] != s.part[static_cast<std::size_t>(i)]) return;
        const double d =
            std::abs(c(i, 0) - c(j, 0)) + std::abs(c(i, 1) - c(j, 1)) + std::abs(c(i, 2) - c(j, 2));
        if (d >= tol) return;
        if (boxes_match(s.box[static_cast<std::size_t>(i)], s.box[static_cast<std::size_t>(j)],
                        tol))
            log.add(list[i], list[j], t);
    };
    // When the largest tolerance is 0 there is no cell size to divide by, so such a bin takes the
    // direct path whatever its size.
    if (m <= kDirectBin || !(h > 0.0)) {
        for (std::int32_t i = 0; i < m; ++i)
            for (std::int32_t j = i + 1; j < m; ++j)
                test(i, j);
        return;
    }
    // A cell is twice the largest tolerance wide, so centres close enough to match differ by at
    // most one cell along an axis. With h = 0.002 the cell is 0.004, and centres at 0.0039 and
    // 0.0041 fall into the neighbouring cells 0 and 1.
    const double cell = 2.0 * h;
    s.cells.clear();
    // The cell keys are whole numbers kept as doubles, which spares a conversion that could
    // overflow for far-off centres.
    for (std::int32_t i = 0; i < m; ++i)
        s.cells.push_back(
            {{std::floor(c(i, 0) / cell), std::floor(c(i, 1) / cell), std::floor(c(i, 2) / cell)},
             i});
    // Sorting by key puts the members of a cell side by side, as the binary search below needs.
    std::sort(s.cells.begin(), s.cells.end());
    for (std::int32_t i = 0; i < m; ++i) {
        const std::array<double, 3> key{std::floor(c(i, 0) / cell), std::floor(c(i, 1) / cell),
                                        std::floor(c(i, 2) / cell)};
        s.candidates.clear();
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dz = -1; dz <= 1; ++dz) {
                    const std::array<double, 3> k{key[0] + dx, key[1] + dy, key[2] + dz};
                    auto it = std::lower_bound(
                        s.cells.begin(), s.cells.end(), k,
                        [](const auto& a, const std::array<double, 3>& b) { return a.first < b; });
                    // Taking only later positions tests each pair once and never an element
                    // against itself.
                    for (; it != s.cells.end() && it->first == k; ++it)
                        if (it->second > i) s.candidates.push_back(it->second);
                }
        // The pairs keep the order of the bin list.
        std::sort(s.candidates.begin(), s.candidates.end());
        for (std::int32_t j : s.candidates)
            test(i, j);
    }
}

} // namespace

void overlapping_elements_check() {
    OverlapSearch s;
    PairLog log;
    for (std::int32_t t = 1; t <= 9; ++t) {
        const std::int32_t n = element_count(t);
        if (n <= 1) continue;
        s.centre.assign(3 * static_cast<std::size_t>(n), 0.0);
        double lo[3] = {1.0e300, 1.0e300, 1.0e300};
        double hi[3] = {-1.0e300, -1.0e300, -1.0e300};
        for (std::int32_t e = 1; e <= n; ++e) {
            double* x = &s.centre[3 * static_cast<std::size_t>(e - 1)];
            element_center(e, t, x);
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], x[k]);
                hi[k] = std::max(hi[k], x[k]);
            }
        }
        // The bins divide the axis along which the centres spread furthest; on a tie the earlier
        // axis stays.
        int axis = 0;
        for (int k = 1; k < 3; ++k)
            if (hi[k] - lo[k] > hi[axis] - lo[axis]) axis = k;
        const double width = (hi[axis] - lo[axis]) / static_cast<double>(static_cast<float>(n));
        // The lower bound on the width keeps r finite when the centres all coincide. They then
        // share bin 1, where the cell search may take over.
        const double r = 1.0 / std::max(width, 1.0e-20);
        // Bins 1..n; a centre that rounding puts past the last bin stays in it.
        const auto bin_of = [&](std::int32_t e) {
            // With centres from 0 to 10 and n = 5 the width is 2: a centre at 5 gives 2.5 and bin
            // 2, one at 1 gives 0 and is raised to bin 1. The cap at n is applied before the
            // conversion, so the integer stays in range.
            const double v =
                (s.centre[3 * static_cast<std::size_t>(e - 1) + static_cast<std::size_t>(axis)] -
                 lo[axis]) *
                r;
            const double b = std::min(v, static_cast<double>(n));
            return std::clamp(static_cast<std::int32_t>(b), 1, n);
        };
        // Index 0 stays unused and index n + 1 closes the last bin, hence n + 2 entries.
        s.bin_start.assign(static_cast<std::size_t>(n) + 2, 0);
        for (std::int32_t e = 1; e <= n; ++e)
            ++s.bin_start[static_cast<std::size_t>(bin_of(e))];
        // Running sums: the end of each bin; placing moves the end down to the bin's start.
        for (std::int32_t b = 2; b <= n; ++b)
            s.bin_start[static_cast<std::size_t>(b)] +=
                s.bin_start[static_cast<std::size_t>(b - 1)];
        s.bin_start[static_cast<std::size_t>(n) + 1] = n;
        s.order.assign(static_cast<std::size_t>(n), 0);
        // With elements 1 and 3 in bin 1 and element 2 in bin 2, the ends 2, 3, 3 become starts 0,
        // 2, 3 and the order is 3, 1, 2. Within a bin the elements therefore run from high to low
        // number.
        for (std::int32_t e = 1; e <= n; ++e) {
            std::int32_t& end = s.bin_start[static_cast<std::size_t>(bin_of(e))];
            s.order[static_cast<std::size_t>(end - 1)] = e;
            --end;
        }
        for (std::int32_t b = 1; b <= n; ++b) {
            const std::int32_t first = s.bin_start[static_cast<std::size_t>(b)];
            const std::int32_t m =
                (b < n ? s.bin_start[static_cast<std::size_t>(b) + 1] : n) - first;
            if (m > 1) bin_compare(s, s.order.data() + first, m, t, log);
        }
    }
    // The report waits until the nine families are done, so the pair count covers them together.
    if (log.count == 0) return;

    std::cout << "\n\nError: Overlapping elements (see tervane.info)\n";
    echo_write_line("");
    echo_write_line(" Error: Overlapping elements (" + left_int(log.count, 8) + " pairs)");
    echo_write_line("");
    echo_write_line(" First " + left_int(static_cast<std::int64_t>(log.kept.size()), 4) +
                    " pairs:");
    for (const auto& [a, b] : log.kept)
        echo_write_line(ffmt::I(a, 10) + ffmt::I(b, 10));
    program_exit_(1);
}

} // namespace tervane
