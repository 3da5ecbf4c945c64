#pragma once
// Named arrays: every model array of the solver core is a segment of one memory pool
// (core/pools.hpp) known by its `ip_` name. Each name is a constant of this header, a handle
// that carries the array's pool in its type and its slot number in the pool:
//
//   ip_node_coord      NamedArray<Pool::r>   8-byte reals
//   ip_element_u2i     NamedArray<Pool::i>   4-byte integers
//   ip_ikey            NamedArray<Pool::i>   1000 sub-slots, one per keyword
//
// Solver code keeps nothing of an array but its slot's offset variable, which holds the pool
// position of element 1 and is rewritten after every resize of the pool. Element j (counted
// from 1) is pool element offset + j - 1, so reading it is one indexed load:
//
//   // Sized array: room for three coordinates per node, cleared to 0.0. Any resize may move
//   // every array of pool r, so take addresses only after it.
//   db_resize(ip_node_coord, 0, 3 * std::int64_t{nodes});
//   for (std::int64_t n = 1; n <= nodes; ++n) at(ip_node_coord, 3 * n - 2) = x_of(n);
//
//   // In a kernel, take the base once; it stays valid until the pool next grows.
//   const double* x = ptr(ip_node_coord); // x[0] is element 1
//
//   // A list that grows at its used end (room grows by at least 10,000 entries at a time).
//   db_append(ip_cont_snode, 0, ids.data(), count);
//   std::int64_t listed = used_length(ip_cont_snode);
//
//   // A name with sub-slots takes a sub-index: the command records of keyword k.
//   std::int32_t first_field = at(sub(ip_ikey, k), 1);
//
// The text forms db_resize("ip_node_coord", 0, delta, "r") and friends look the name up in
// the catalogue first; they serve code that names arrays at run time and are kept off the
// per-cycle path.

#include "core/pools.hpp"

#include <cassert>
#include <cstdint>
#include <span>
#include <string_view>

namespace tervane {

template <Pool P> struct NamedArray {
    std::int32_t slot;  // first slot of the name in its pool
    std::int32_t slots; // number of sub-slots (1 for a plain name)
};

#ifdef NAMED_ARRAY
#error "NAMED_ARRAY is reserved for the named-array catalogue"
#endif
#define NAMED_ARRAY(pool, name, first, count)                                                      \
    inline constexpr NamedArray<Pool::pool> name{first, count};
#include "core/named_array_catalogue.inc"
#undef NAMED_ARRAY

// Slot of the end marker of a pool: the last slot whose records a resize shifts.
constexpr std::int32_t end_slot(Pool p) {
    switch (p) {
    case Pool::l:
        return ip_lend.slot;
    case Pool::i:
        return ip_iend.slot;
    case Pool::r:
        return ip_rend.slot;
    case Pool::s:
        return ip_send.slot;
    default:
        return ip_cend.slot;
    }
}

// Sub-slot k (from 1) of a name with sub-slots; k below 1 counts as 1.
template <Pool P> constexpr NamedArray<P> sub(NamedArray<P> a, std::int32_t k) {
    if (k < 1) k = 1;
    assert(k <= a.slots);
    return NamedArray<P>{a.slot + k - 1, 1};
}

// The offset variable: pool position of element 1.
template <Pool P> inline std::int64_t offset(NamedArray<P> a) {
    return pool<P>().offset[static_cast<std::size_t>(a.slot)];
}

// Number of elements in use (used end - start + 1).
template <Pool P> inline std::int64_t used_length(NamedArray<P> a) {
    const ArraySlot& s = pool<P>().slot(a.slot);
    return s.used_end - s.start + 1;
}

// Number of elements of room (start of the next slot - start).
template <Pool P> inline std::int64_t room(NamedArray<P> a) {
    const PoolRecord& p = pool<P>();
    return p.slot(a.slot + 1).start - p.slot(a.slot).start;
}

// Debug builds: a check of every access through at and ptr, installed while a task works on
// some arrays beside the main thread (the contact task), which says whether the calling thread
// may touch the array in that slot. nullptr (the rule) allows everything.
using NamedArrayAccessCheck = bool (*)(Pool p, std::int32_t slot);
extern NamedArrayAccessCheck named_array_access_check;
inline bool named_array_access_ok(Pool p, std::int32_t slot) {
    return named_array_access_check == nullptr || named_array_access_check(p, slot);
}

// Element j, counted from 1.
template <Pool P> inline pool_elem_t<P>& at(NamedArray<P> a, std::int64_t j) {
    auto& p = pool<P>();
    assert(j >= 1 && j <= room(a));
    assert(named_array_access_ok(P, a.slot));
    return p.data[p.offset[static_cast<std::size_t>(a.slot)] + j - 1];
}

// Address of element 1 (index 0 of the result); valid until the pool next grows.
template <Pool P> inline pool_elem_t<P>* ptr(NamedArray<P> a) {
    auto& p = pool<P>();
    assert(named_array_access_ok(P, a.slot));
    return p.data + p.offset[static_cast<std::size_t>(a.slot)];
}

// ---- Operations on named arrays ---------------------------------------------------------

// Appends n values behind the used end of sub-slot sub (0 for a plain name), first growing
// the room by max(10,000, what is missing) when they do not fit. A negative n lowers the used
// end; lowering it below empty stops the run.
template <Pool P>
void db_append(NamedArray<P> a, std::int32_t sub, const pool_elem_t<P>* values, std::int32_t n);

// Changes the room of sub-slot sub by delta: delta > 0 adds cleared room at the end of the
// segment, delta < 0 cuts the last -delta positions (the used end is left to the caller).
// Every later array of the pool moves; all offset variables of the pool are refreshed. A
// shrink larger than the room stops the run.
template <Pool P> void db_resize(NamedArray<P> a, std::int32_t sub, std::int64_t delta);

// Grows the room of a to at least n elements (the new room cleared); never shrinks it.
template <Pool P> void db_room_at_least(NamedArray<P> a, std::int64_t n) {
    const std::int64_t r = room(a);
    if (r < n) db_resize(a, 0, n - r);
}

// The same, by name and pool letter. A letter that is no pool does nothing; a name that is
// not in the catalogue of that pool, or a sub-index beyond the name's sub-slots, stops the run.
void db_append(std::string_view name, std::int32_t sub, const std::int64_t* values, std::int32_t n,
               std::string_view letter);
void db_append(std::string_view name, std::int32_t sub, const std::int32_t* values, std::int32_t n,
               std::string_view letter);
void db_append(std::string_view name, std::int32_t sub, const double* values, std::int32_t n,
               std::string_view letter);
void db_append(std::string_view name, std::int32_t sub, const float* values, std::int32_t n,
               std::string_view letter);
void db_append(std::string_view name, std::int32_t sub, const char* values, std::int32_t n,
               std::string_view letter);
void db_resize(std::string_view name, std::int32_t sub, std::int32_t delta,
               std::string_view letter);
void db_resize8(std::string_view name, std::int32_t sub, std::int64_t delta,
                std::string_view letter);

// Gives back, at the end of initialisation, the command records of the keywords that are no
// longer needed (nodes, elements, time, output, ...) and clears their keyword counts.
void db_keys_release();

// ---- Registry -----------------------------------------------------------------------------

// The slots of a name in the pool of type: the name owns slots first .. last - 1. Trailing
// blanks of the name are ignored; case and leading blanks are not. Stores the pool's
// slot_count. A name that is not in that pool's catalogue stops the run.
void db_slot(std::string_view name, std::int64_t& first, std::int64_t& last, std::string_view type);

// Sets every offset variable of the pool of type to its slot's start. Any other letter: no
// effect.
void db_refresh(std::string_view type);
template <Pool P> void db_refresh();

struct CatalogueEntry {
    std::string_view name;
    Pool pool;
    std::int32_t first; // first slot
    std::int32_t slots; // number of slots
};

// Every name of every pool, pools in the order l, i, r, s, c, each in slot order.
std::span<const CatalogueEntry> named_array_catalogue();

// The name that owns slot s of pool p ("" when none does).
std::string_view named_array_name(Pool p, std::int64_t slot);

extern template void db_append(NamedArray<Pool::l>, std::int32_t, const std::int64_t*,
                               std::int32_t);
extern template void db_append(NamedArray<Pool::i>, std::int32_t, const std::int32_t*,
                               std::int32_t);
extern template void db_append(NamedArray<Pool::r>, std::int32_t, const double*, std::int32_t);
extern template void db_append(NamedArray<Pool::s>, std::int32_t, const float*, std::int32_t);
extern template void db_append(NamedArray<Pool::c>, std::int32_t, const char*, std::int32_t);
extern template void db_resize(NamedArray<Pool::l>, std::int32_t, std::int64_t);
extern template void db_resize(NamedArray<Pool::i>, std::int32_t, std::int64_t);
extern template void db_resize(NamedArray<Pool::r>, std::int32_t, std::int64_t);
extern template void db_resize(NamedArray<Pool::s>, std::int32_t, std::int64_t);
extern template void db_resize(NamedArray<Pool::c>, std::int32_t, std::int64_t);
extern template void db_refresh<Pool::l>();
extern template void db_refresh<Pool::i>();
extern template void db_refresh<Pool::r>();
extern template void db_refresh<Pool::s>();
extern template void db_refresh<Pool::c>();

} // namespace tervane
