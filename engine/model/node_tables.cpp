/*
 * Turns the stored NODE records into the node tables and answers small lookups on nodes, elements
 * and curves. The build has a fixed order: node_table_transform moves included coordinates inside
 * the records, node_id_check sets node_total, and node_table_build sizes and fills the tables from
 * both. After that, lookups by user id go through node_u2i_map or element_u2i_map to a 1-based
 * position in a named array. The helpers at the end search and compare plain arrays and touch no
 * model data.
 */
#include "model/node_tables.hpp"

#include "core/include_transforms.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "model/command_words.hpp"
#include "model/element_types.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kNodeReals = 5; // reals per NODE instance
constexpr std::int32_t kInvalidNodeId = 16;
constexpr std::int32_t kSetDefinedTwice = 19;
constexpr std::int32_t kMultipleNodeId = 29;

std::int32_t nearest(double x) {
    return static_cast<std::int32_t>(std::lround(x));
}

// Records lie end to end and both i and w count from 1, so word 4 of record 3 is real word 2 * 5 +
// 4 = 14.
double node_real(std::int32_t i, std::int32_t w) {
    return cmd::real_word(cmd::kNode, std::int64_t{i - 1} * kNodeReals + w);
}

// Grows an array by its shortfall and never shrinks it: with room 10 and n = 14 the difference
// passed on is 4, with room 20 nothing happens.
template <Pool P> void size_to(NamedArray<P> a, std::int64_t n) {
    const std::int64_t r = room(a);
    if (r < n) db_resize(a, 0, n - r);
}

// The three values of node k follow those of k - 1 nodes, so k = 4 reads entries 10, 11 and 12.
void node_vector_by_id(std::int32_t id, NamedArray<Pool::r> values, double out[3]) {
    const std::int64_t k = node_u2i_map.value(id);
    if (k == 0) msg_error(cmd::kFunction, 0, 0, 0, kInvalidNodeId, 1);
    for (int c = 0; c < 3; ++c)
        out[c] = k != 0 ? at(values, 3 * (k - 1) + c + 1) : 0.0; // a check run goes on
}

} // namespace

void node_table_transform() {
    for (std::int32_t i = 1; i <= cmd::count(cmd::kNode); ++i) {
        const std::int32_t include = nearest(node_real(i, 5));
        if (include == 0) continue;
        // Points into the stored record itself, so the moved x, y and z are what node_table_build
        // later copies; run after the build, the move would not reach ip_node_coord.
        double* x = &at(sub(ip_rkey, cmd::kNode), std::int64_t{i - 1} * kNodeReals + 1);
        include_point_transform(x, include);
    }
}

void node_id_check() {
    node_total = cmd::count(cmd::kNode);
    node_id_max = 0;
    for (std::int32_t i = 1; i <= node_total; ++i) {
        const std::int32_t id = cmd::int_word(cmd::kNode, i);
        if (id <= 0) msg_error(cmd::kNode, i, 1, 1, kInvalidNodeId, 1);
        node_id_max = std::max(node_id_max, id);
    }
}

void node_table_build() {
    const std::int32_t n = node_total;
    // (id, record) by increasing id, records of one id in input order: sorting keeps time and
    // room to the number of nodes, whatever their ids.
    std::vector<std::pair<std::int32_t, std::int32_t>> by_id(static_cast<std::size_t>(n));
    for (std::int32_t i = 1; i <= n; ++i)
        by_id[static_cast<std::size_t>(i - 1)] = {cmd::int_word(cmd::kNode, i), i};
    std::sort(by_id.begin(), by_id.end());
    // The first record that repeats an id, with the record before it of that id.
    std::int32_t repeat = 0, before = 0;
    // The test on j - 2 admits only the second record of an id, and the lowest such record number
    // wins. Ids 7, 3, 7, 3, 7 sort to (3,2) (3,4) (7,1) (7,3) (7,5): record 4 is taken first, then
    // record 3 replaces it, with before = 1.
    for (std::size_t j = 1; j < by_id.size(); ++j)
        if (by_id[j].first == by_id[j - 1].first && (repeat == 0 || by_id[j].second < repeat) &&
            (j < 2 || by_id[j - 2].first != by_id[j].first)) {
            repeat = by_id[j].second;
            before = by_id[j - 1].second;
        }
    if (repeat != 0) {
        // Both records, so that the user sees both files through their include offsets.
        const std::int32_t d = cmd::int_word(cmd::kNode, repeat);
        msg_error_entity(cmd::kNode, before, 1, 1, kMultipleNodeId, 0, d,
                         nearest(node_real(before, 5)), 1);
        msg_error_entity(cmd::kNode, repeat, 1, 1, kMultipleNodeId, 1, d,
                         nearest(node_real(repeat, 5)), 1);
    }

    std::vector<std::int32_t> ids(static_cast<std::size_t>(n));
    for (std::size_t j = 0; j < by_id.size(); ++j)
        ids[j] = by_id[j].first;
    node_u2i_map.build(ids);
    node_u2k_map.build(ids);
    // At least one node's room is requested, so the arrays have an entry even in a model without
    // nodes.
    size_to(ip_node_i2u, std::max(n, 1));
    size_to(ip_node_bc, std::max(n, 1));
    size_to(ip_node_coord, 3 * std::int64_t{std::max(n, 1)});
    // The sorted position k becomes the internal number: ids 40, 10, 25 in records 1, 2, 3 become
    // nodes 3, 1, 2. Values are read from record i but stored under k, and the two maps keep k and
    // i apart.
    for (std::int32_t k = 1; k <= n; ++k) {
        const auto [d, i] = by_id[static_cast<std::size_t>(k - 1)];
        at(ip_node_i2u, k) = d;
        node_u2i_map.word(node_u2i_map.slot(d), 1) = k;
        node_u2k_map.word(node_u2k_map.slot(d), 1) = i;
        at(ip_node_bc, k) = nearest(node_real(i, 4));
        for (int c = 0; c < 3; ++c)
            at(ip_node_coord, 3 * std::int64_t{k - 1} + c + 1) = node_real(i, c + 1);
    }
}

// Each record is an id, its members and a closing kListEnd. The scan takes the id, runs to the
// mark and steps over it, so 5, 1, 2, end, 8, 3, end yields the ids 5 and 8.
void set_id_unique_check(std::int32_t keyword) {
    std::vector<std::int32_t> ids;
    const std::int64_t length = cmd::int_length(keyword);
    for (std::int64_t j = 1; j <= length;) {
        ids.push_back(cmd::int_word(keyword, j));
        while (j <= length && cmd::int_word(keyword, j) != cmd::kListEnd)
            ++j;
        ++j;
    }
    for (std::size_t j = 1; j < ids.size(); ++j)
        for (std::size_t i = 0; i < j; ++i)
            if (ids[i] == ids[j])
                msg_error(keyword, static_cast<std::int32_t>(j) + 1, 1, 1, kSetDefinedTwice, 1);
}

void node_coord_by_id(std::int32_t id, double out[3]) {
    node_vector_by_id(id, ip_node_coord, out);
}

void node_velo_by_id(std::int32_t id, double out[3]) {
    node_vector_by_id(id, ip_node_velo, out);
}

bool node_record_coords(std::int32_t id, double out[3]) {
    const std::int32_t i = node_input_index(id);
    for (int c = 0; c < 3; ++c)
        out[c] = i != 0 ? node_real(i, c + 1) : 0.0;
    return i != 0;
}

// Word 3 is the word that polynomial_order_change rewrites, so a type looked up before that step
// can differ from one looked up after it.
void element_u2i(std::int32_t id, std::int32_t& index, std::int32_t& type) {
    index = type = 0;
    const std::int64_t s = element_u2i_map.slot(id);
    if (s == 0) return;
    index = element_u2i_map.word(s, 1);
    type = element_u2i_map.word(s, 3);
}

void element_thick_set(std::int32_t e, std::int32_t t, float value) {
    if (is_solid_type(t)) at(solid_family(t).thick, e) = value;
}

float element_thick(std::int32_t e, std::int32_t t) {
    return is_solid_type(t) ? at(solid_family(t).thick, e) : 0.0f;
}

float element_dt(std::int32_t e, std::int32_t t) {
    return is_solid_type(t) ? at(solid_family(t).dt, e) : 0.0f;
}

std::int32_t curve_abscissa_type(std::int32_t curve) {
    return at(ip_lc_idat, 10 * std::int64_t{curve - 1} + 5);
}

namespace {
// With 10 elements of code 1 and 4 of code 2, element 3 of code 3 sits at 3 + 10 + 4 = 17. Both
// callers test is_solid_type before they use the position.
std::int64_t mapping_position(std::int32_t e, std::int32_t t) {
    std::int64_t p = e;
    for (std::int32_t c = 1; c < t; ++c)
        p += element_count(c);
    return p;
}
} // namespace

std::int32_t element_mapping_get(std::int32_t e, std::int32_t t) {
    return is_solid_type(t) ? at(ip_element_mapping, mapping_position(e, t)) : 0;
}

void element_mapping_set(std::int32_t e, std::int32_t t, std::int32_t value) {
    if (is_solid_type(t)) at(ip_element_mapping, mapping_position(e, t)) = value;
}

std::int32_t list_first_duplicate(std::span<const std::int32_t> values) {
    // The first position whose value comes again is the first whose value is seen again
    // walking backwards: collect from the end, remember the last hit.
    std::unordered_set<std::int32_t> later;
    std::int32_t first = 0;
    for (std::size_t i = values.size(); i-- > 0;) {
        // A failed insert means the value also stands further right. For 4, 9, 4, 9 the hits come
        // at positions 2 and then 1, so 1 remains; an empty list leaves 0.
        if (!later.insert(values[i]).second) first = static_cast<std::int32_t>(i) + 1;
    }
    return first;
}

// The flag is only ever cleared, so the caller must set it beforehand and can run several
// comparisons into the same one.
void real_arrays_equal(const double* a, const double* b, std::int32_t n, std::int32_t& flag) {
    for (std::int32_t i = 0; i < n; ++i)
        if (!(a[i] == b[i])) flag = 0;
}

void int_arrays_equal(const std::int32_t* a, const std::int32_t* b, std::int32_t n,
                      std::int32_t& flag) {
    for (std::int32_t i = 0; i < n; ++i)
        if (a[i] != b[i]) flag = 0;
}

} // namespace tervane
