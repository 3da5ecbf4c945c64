// The catalogue of named arrays as a table, and the registry operations on it: the lookup of
// a name's slots and the refresh of the offset variables.
#include "core/run_state.hpp"
#include "core/named_arrays.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_map>

namespace tervane {
namespace {

#define NAMED_ARRAY(pool, name, first, count) {#name, Pool::pool, first, count},
constexpr CatalogueEntry kCatalogue[] = {
#include "core/named_array_catalogue.inc"
};
#undef NAMED_ARRAY

// The entries of one pool, in slot order.
std::span<const CatalogueEntry> pool_entries(Pool p) {
    const std::span<const CatalogueEntry> all(kCatalogue);
    auto lo = std::find_if(all.begin(), all.end(), [p](const auto& e) { return e.pool == p; });
    auto hi = std::find_if(lo, all.end(), [p](const auto& e) { return e.pool != p; });
    return {lo, hi};
}

const CatalogueEntry* find_name(std::string_view name) {
    static const std::unordered_map<std::string_view, const CatalogueEntry*> index = [] {
        std::unordered_map<std::string_view, const CatalogueEntry*> m;
        m.reserve(std::size(kCatalogue));
        for (const CatalogueEntry& e : kCatalogue)
            m.emplace(e.name, &e);
        return m;
    }();
    auto it = index.find(name);
    return it == index.end() ? nullptr : it->second;
}

[[noreturn]] void invalid_name(std::string_view trimmed) {
    std::printf(" Error: Invalid pointer name\n       %.*s\n", static_cast<int>(trimmed.size()),
                trimmed.data());
    program_exit_(1);
}

} // namespace

std::span<const CatalogueEntry> named_array_catalogue() {
    return kCatalogue;
}

std::string_view named_array_name(Pool p, std::int64_t slot) {
    const std::span<const CatalogueEntry> list = pool_entries(p);
    auto it = std::upper_bound(list.begin(), list.end(), slot,
                               [](std::int64_t s, const CatalogueEntry& e) { return s < e.first; });
    if (it == list.begin()) return {};
    --it;
    return slot < it->first + it->slots ? it->name : std::string_view{};
}

void db_slot(std::string_view name, std::int64_t& first, std::int64_t& last,
             std::string_view type) {
    first = 0;
    last = 1;
    const std::string_view trimmed = text::trim_right(name);
    const std::optional<Pool> p = pool_from_letter(type);
    if (!p) invalid_name(trimmed);
    const CatalogueEntry* e = find_name(trimmed);
    if (e && e->pool == *p) {
        first = e->first;
        last = e->first + e->slots;
    }
    pool_record(*p).slot_count = end_slot(*p);
    if (first == 0) invalid_name(trimmed);
}

template <Pool P> void db_refresh() {
    auto& p = pool<P>();
    const std::int32_t end = end_slot(P);
    // Every resize runs this over all the pool's slots: plain pointers, no checked indexing.
    const ArraySlot* slot = p.slots.data();
    std::int64_t* offset = p.offset.data();
    for (std::int32_t k = 1; k <= end; ++k)
        offset[k] = slot[k - 1].start;
}

template void db_refresh<Pool::l>();
template void db_refresh<Pool::i>();
template void db_refresh<Pool::r>();
template void db_refresh<Pool::s>();
template void db_refresh<Pool::c>();

void db_refresh(std::string_view type) {
    const std::optional<Pool> p = pool_from_letter(type);
    if (p) with_pool(*p, [](auto tag) { db_refresh<decltype(tag)::value>(); });
}

} // namespace tervane
