#include "model/id_maps.hpp"

#include "core/run_state.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "model/element_types.hpp"
#include "model/user_exports.hpp"

#include <algorithm>

namespace tervane {

std::int32_t csys_total = 0;
std::int32_t field_total = 0;
std::int32_t table_total = 0;

namespace {

constexpr std::int32_t kMsgInvalidPart = 1;
constexpr std::int32_t kMsgInvalidCsys = 13;
constexpr std::int32_t kMsgInvalidNode = 16;
constexpr std::int32_t kEntityNode = 1;
constexpr std::int32_t kEntityPart = 3;

// Reports an id that is in no map under the caller's command and ends the run.
void report_missing_id(std::int32_t keyword, std::int32_t number, std::int32_t id,
                       std::int32_t kind) {
    msg_error_entity(keyword, 0, 0, 0, number, 1, id, 0, kind);
}

// Index of the first of count records (width ints apart) whose first word is id; 0 if none.
// The count is bounded by the array's room, so a count set ahead of the array reads nothing.
std::int32_t first_word_search(NamedArray<Pool::i> records, std::int32_t width, std::int32_t count,
                               std::int32_t id) {
    const std::int64_t fit = room(records) / width;
    const std::int64_t n = std::min<std::int64_t>(count, fit);
    const std::int32_t* r = ptr(records);
    for (std::int64_t k = 1; k <= n; ++k)
        if (r[(k - 1) * width] == id) return static_cast<std::int32_t>(k);
    return 0;
}

// Index 1..count of the first entry equal to id in a list of user ids by internal index.
std::int32_t i2u_search(NamedArray<Pool::i> i2u, std::int32_t count, std::int32_t id) {
    const std::int64_t n = std::min<std::int64_t>(count, room(i2u));
    const std::int32_t* u = ptr(i2u);
    for (std::int64_t k = 1; k <= n; ++k)
        if (u[k - 1] == id) return static_cast<std::int32_t>(k);
    return 0;
}

// Entry index of a list indexed by internal index; 0 for index 0 or beyond the array.
std::int32_t i2u_entry(NamedArray<Pool::i> i2u, std::int32_t index) {
    if (index < 1 || index > room(i2u)) return 0;
    return at(i2u, index);
}

} // namespace

namespace {
// A direct map may take this many slots per id held, plus a fixed allowance, before it turns
// sorted: small models keep direct maps whatever their numbering.
constexpr std::int64_t kDirectSlotsPerId = 8;
constexpr std::int64_t kDirectAllowance = 65'536;

bool direct_fits(std::int32_t largest, std::int64_t count) {
    return largest <= kDirectSlotsPerId * count + kDirectAllowance;
}
} // namespace

namespace {
constexpr std::int64_t kSortedHead = 2; // the mark and the number of entries
} // namespace

std::int64_t id_map_words(std::int32_t largest, std::int64_t count, std::int32_t width) {
    return direct_fits(largest, count) ? std::max<std::int64_t>(largest, 1) * width
                                       : kSortedHead + count * (width + 1);
}

bool IdMap::sorted() const {
    return room(array) >= kSortedHead && at(array, 1) == kIdMapSorted;
}

void IdMap::build(std::span<const std::int32_t> ids) const {
    const std::int32_t largest = ids.empty() ? 0 : ids.back();
    const auto count = static_cast<std::int64_t>(ids.size());
    const bool sort = !direct_fits(largest, count);
    // A direct map keeps at least one entry, as the maps always had; cleared.
    const std::int64_t words = id_map_words(largest, count, width);
    db_resize(array, 0, -room(array));
    db_resize(array, 0, words);
    if (!sort) return;
    std::int32_t* a = ptr(array);
    a[0] = kIdMapSorted;
    a[1] = static_cast<std::int32_t>(count);
    for (std::int64_t s = 0; s < count; ++s)
        a[kSortedHead + s * (width + 1)] = ids[static_cast<std::size_t>(s)];
}

std::int64_t IdMap::slots() const {
    return sorted() ? at(array, 2) : room(array) / width;
}

std::int64_t IdMap::slot(std::int32_t id) const {
    if (id < 1) return 0;
    if (!sorted()) return std::int64_t{id} * width <= room(array) ? id : 0;
    const std::int32_t* a = ptr(array) + kSortedHead;
    const std::int64_t n = at(array, 2), stride = width + 1;
    std::int64_t lo = 0, hi = n; // the entry, if any, lies in [lo, hi)
    while (lo < hi) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        if (a[mid * stride] < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < n && a[lo * stride] == id ? lo + 1 : 0;
}

std::int32_t IdMap::slot_id(std::int64_t s) const {
    if (!sorted()) return static_cast<std::int32_t>(s);
    return at(array, kSortedHead + (s - 1) * (width + 1) + 1);
}

std::int32_t& IdMap::word(std::int64_t s, std::int32_t k) const {
    if (!sorted()) return at(array, (s - 1) * width + k);
    return at(array, kSortedHead + (s - 1) * (width + 1) + 1 + k);
}

std::int32_t IdMap::value(std::int32_t id, std::int32_t k) const {
    const std::int64_t s = slot(id);
    return s == 0 ? 0 : word(s, k);
}

std::int64_t IdMap::append(std::int32_t id) const {
    if (!sorted()) {
        const std::int64_t need = std::int64_t{id} * width;
        if (room(array) < need) db_resize(array, 0, need - room(array));
        return id;
    }
    const std::int64_t n = at(array, 2);
    if (n > 0 && id <= slot_id(n)) return slot(id);
    const std::int64_t need = kSortedHead + (n + 1) * (width + 1);
    if (room(array) < need) db_resize(array, 0, need - room(array));
    std::int32_t* a = ptr(array) + kSortedHead + n * (width + 1);
    a[0] = id;
    std::fill(a + 1, a + 1 + width, 0);
    at(array, 2) = static_cast<std::int32_t>(n + 1);
    return n + 1;
}

void IdMap::reserve_more(std::int64_t n) const {
    if (n <= 0) return;
    const std::int64_t need =
        sorted() ? kSortedHead + (at(array, 2) + n) * (width + 1) : room(array) + n * width;
    if (room(array) < need) db_resize(array, 0, need - room(array));
}

void id_map_counts_reset() {
    csys_total = 0;
    field_total = 0;
    table_total = 0;
    element_counts = ElementCountTable{};
}

std::int32_t node_u2i(std::int32_t id, std::int32_t keyword) {
    // Ids above the largest node id miss even where the map has room reserved beyond it.
    if (id <= node_id_max)
        if (const std::int32_t k = node_u2i_map.value(id); k != 0) return k;
    if (keyword != 0) report_missing_id(keyword, kMsgInvalidNode, id, kEntityNode);
    return 0;
}

std::int32_t node_input_index(std::int32_t id) {
    const NamedArray<Pool::i> records = sub(ip_ikey, 1);
    const std::int64_t n = std::min<std::int64_t>(keyword_counts[0], used_length(records));
    if (n <= 0) return 0;
    const std::int32_t* ids = ptr(records);
    for (std::int64_t k = 0; k < n; ++k)
        if (ids[k] == id) return static_cast<std::int32_t>(k + 1);
    return 0;
}

void element_input_index(std::int32_t index, std::int32_t type, std::int32_t& position,
                         std::int32_t& kind) {
    position = 0;
    kind = 0;
    if (!is_solid_type(type) && type != kShellList) return;
    const std::int64_t s = element_u2k_map.slot(element_i2u_(index, type));
    if (s == 0) return;
    position = element_u2k_map.word(s, 1);
    kind = element_u2k_map.word(s, 2);
}

std::int32_t mat_i2u(std::int32_t index) {
    return i2u_entry(ip_mat_i2u, index);
}

std::int32_t mat_u2i(std::int32_t id) {
    return i2u_search(ip_mat_i2u, material_total, id);
}

std::int32_t eos_i2u(std::int32_t index) {
    return i2u_entry(ip_eos_i2u, index);
}

std::int32_t part_i2u(std::int32_t index) {
    return i2u_entry(ip_part_i2u, index);
}

std::int32_t part_u2i(std::int32_t id, std::int32_t keyword) {
    const std::int32_t k = i2u_search(ip_part_i2u, part_total, id);
    if (k == 0 && keyword != 0) report_missing_id(keyword, kMsgInvalidPart, id, kEntityPart);
    return k;
}

std::int32_t csys_u2i(std::int32_t id, std::int32_t keyword) {
    const std::int32_t k = first_word_search(ip_csys_idat, kCsysRecordInts, csys_total, id);
    // Coordinate systems have no include offset kind; the id is shown alone.
    if (k == 0 && keyword != 0) report_missing_id(keyword, kMsgInvalidCsys, id, 0);
    return k;
}

std::int32_t csys_type(std::int32_t index) {
    return at(ip_csys_idat, kCsysRecordInts * (index - 1) + 2);
}

std::int32_t curve_i2u(std::int32_t index) {
    if (index < 1 || kCurveRecordInts * static_cast<std::int64_t>(index) > room(ip_lc_idat))
        return 0;
    return at(ip_lc_idat, kCurveRecordInts * (index - 1) + 1);
}

std::int32_t field_u2i(std::int32_t id) {
    return first_word_search(ip_field_idata, kFieldRecordInts, field_total, id);
}

std::int32_t path_u2i(std::int32_t id) {
    return path_u2i_map.value(id);
}

std::int32_t table_u2i(std::int32_t id) {
    return first_word_search(ip_table_idata, kTableRecordInts, table_total, id);
}

std::int32_t int_list_find(std::int32_t value, const std::int32_t* list, std::int32_t length) {
    for (std::int32_t k = 0; k < length; ++k)
        if (list[k] == value) return k + 1;
    return 0;
}

std::int32_t command_is_concealed(std::int32_t keyword, std::int32_t instance) {
    if (keyword < 1 || keyword > ip_ipos.slots || instance < 1) return 0;
    const NamedArray<Pool::i> positions = sub(ip_ipos, keyword);
    if (3 * static_cast<std::int64_t>(instance) > room(positions)) return 0;
    return at(positions, 3 * instance);
}

} // namespace tervane
