#include "core/named_arrays.hpp"

#include "core/run_state.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace tervane {

NamedArrayAccessCheck named_array_access_check = nullptr;
namespace {

constexpr std::int64_t kAppendStep = 10'000;

[[noreturn]] void stop(const std::string& line) {
    std::printf("%s\n", line.c_str());
    program_exit_(1);
}

// The slot of sub-index sub of the name owning slots first .. last - 1.
std::int64_t sub_slot(std::int64_t first, std::int64_t last, std::int32_t sub) {
    const std::int64_t s = first + std::max<std::int32_t>(1, sub) - 1;
    if (s + 1 > last) stop(" Error: exceeding pointer array size");
    return s;
}

// The end marker holds no data; growing it would shift the record past the slot table's end.
template <Pool P> void check_data_slot(std::int64_t s) {
    if (s >= end_slot(P))
        stop(" Error: " + std::string(named_array_name(P, s)) +
             " is an end marker and holds no data");
}

// Moves the n elements at from by delta positions, the ranges overlapping. Under the address
// sanitizer a shift of at least kBlockShift goes as copies of blocks that do not overlap, the
// far end first: the same bytes as one memmove, but the sanitizer copies a memmove byte by byte
// and a memcpy at full speed. Elsewhere one memmove is faster than many blocks of a short shift.
constexpr std::int64_t kBlockShift = 64;
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kShiftInBlocks = true;
#else
constexpr bool kShiftInBlocks = false;
#endif

template <class T> void shift(T* from, std::int64_t n, std::int64_t delta) {
    if (n <= 0) return;
    const std::int64_t step = delta > 0 ? delta : -delta;
    if (!kShiftInBlocks || step < kBlockShift) {
        std::memmove(from + delta, from, static_cast<std::size_t>(n) * sizeof(T));
        return;
    }
    for (std::int64_t done = 0; done < n;) {
        const std::int64_t k = std::min(step, n - done);
        const std::int64_t at = delta > 0 ? n - done - k : done;
        std::memcpy(from + at + delta, from + at, static_cast<std::size_t>(k) * sizeof(T));
        done += k;
    }
}

bool slack_allowed = false;

// Room of slot k in the slot table, and the gap the storage holds behind it.
template <Pool P> std::int64_t room_of(const MemoryPool<pool_elem_t<P>>& p, std::int64_t k) {
    return p.slot(k + 1).start - p.slot(k).start;
}
template <Pool P> std::int64_t gap_behind(const MemoryPool<pool_elem_t<P>>& p, std::int64_t k) {
    return p.offset[static_cast<std::size_t>(k + 1)] - p.offset[static_cast<std::size_t>(k)] -
           room_of<P>(p, k);
}

// Moves the arrays of slots first .. last (with the gaps between them) by delta positions.
template <Pool P> void move_slots(std::int64_t first, std::int64_t last, std::int64_t delta) {
    auto& p = pool<P>();
    auto* const o = p.offset.data();
    const std::int64_t from = o[first];
    const std::int64_t to = last == end_slot(P) ? o[last] : o[last] + room_of<P>(p, last);
    // What the move leaves behind belongs to a gap: it is cleared when handed out as room.
    shift(p.data + from, to - from, delta);
    for (std::int64_t k = first; k <= last; ++k)
        o[k] += delta;
}

// Brings at least need positions of gap behind slot s (whose own gap is short by need), from
// the gap that costs the fewest moved positions: a gap of a nearby array, whole, or room past
// the end of the pool's storage, plus some slack for the next resizes. False when the storage
// has no such room left.
template <Pool P> bool gap_to(std::int64_t s, std::int64_t need) {
    auto& p = pool<P>();
    const std::int64_t E = end_slot(P);
    const auto* const o = p.offset.data();
    const std::int64_t tail = o[E] - o[s + 1];
    const std::int64_t free_end = p.held - (o[E] - 1);
    std::int64_t best = free_end >= need ? tail : std::numeric_limits<std::int64_t>::max();
    std::int64_t from = 0;
    for (std::int64_t k = s + 1; k < E; ++k) {
        const std::int64_t cost = o[k] + room_of<P>(p, k) - o[s + 1];
        if (cost >= best) break;
        if (gap_behind<P>(p, k) >= need) {
            best = cost;
            from = k;
            break;
        }
    }
    const std::int64_t end_of_s = o[s] + room_of<P>(p, s);
    for (std::int64_t k = s - 1; k >= 1; --k) {
        const std::int64_t cost = end_of_s - o[k + 1];
        if (cost >= best) break;
        if (gap_behind<P>(p, k) >= need) {
            best = cost;
            from = k;
            break;
        }
    }
    if (from > s) {
        move_slots<P>(s + 1, from, gap_behind<P>(p, from));
    } else if (from > 0) {
        move_slots<P>(from + 1, s, -gap_behind<P>(p, from));
    } else if (best == tail) {
        // A move of every later array buys a gap of an eighth of them, so that each position
        // of the pool moves a bounded number of times however many resizes follow.
        const std::int64_t slack = std::max(need, tail / 8);
        move_slots<P>(s + 1, E, std::min(free_end, need + slack));
    } else {
        return false;
    }
    return true;
}

template <Pool P> void resize_slot(std::int64_t s, std::int64_t delta) {
    auto& p = pool<P>();
    p.slot_count = end_slot(P);
    check_data_slot<P>(s);
    const std::int64_t e = p.slot(s + 1).start;
    const std::int64_t room = e - p.slot(s).start;
    if (delta < -room)
        stop(" Error: Shrink of array " + std::string(named_array_name(P, s)) + " by " +
             std::to_string(-delta) + " exceeds its room of " + std::to_string(room));
    const std::int64_t U = p.used;
    db_alloc(U + delta, std::string_view(&PoolTraits<P>::letter, 1));
    if (delta != 0) pool_growth_note(P, s);

    // Loose: the room comes from a gap, or a shrink leaves one; only offsets may change. A gap
    // holds whatever was there: room is cleared when it is handed out, and a compaction clears
    // what lies behind the used end.
    if (slack_allowed && delta == 0) return;
    bool loose = slack_allowed;
    if (loose && delta > 0 && gap_behind<P>(p, s) < delta)
        loose = gap_to<P>(s, delta - gap_behind<P>(p, s));
    if (loose) {
        if (delta > 0) db_fill<P>(p.offset[static_cast<std::size_t>(s)] + room, delta);
    } else {
        pool_compact<P>();
        auto* d = p.data;
        shift(d + e, U - e + 1, delta);
        if (delta > 0)
            db_fill<P>(e, delta);
        else if (delta < 0)
            db_fill<P>(U + delta + 1, -delta);
    }
    for (std::int64_t k = s + 1; k <= p.slot_count; ++k) {
        p.slot(k).start += delta;
        p.slot(k).used_end += delta;
    }
    if (!loose) db_refresh<P>();
    p.used = U + delta;
}

template <Pool P> void append_slot(std::int64_t s, const pool_elem_t<P>* values, std::int32_t n) {
    using T = pool_elem_t<P>;
    auto& p = pool<P>();
    p.slot_count = end_slot(P);
    check_data_slot<P>(s);
    const std::int64_t d = p.slot(s).used_end;
    if (n < 0 && d + n < p.slot(s).start - 1)
        stop(" Error: Append of " + std::to_string(n) + " to array " +
             std::string(named_array_name(P, s)) + " would leave it below empty");
    const std::int64_t missing = d + n - (p.slot(s + 1).start - 1);
    std::vector<T> copy;
    if (missing > 0) {
        // Values taken from the pool itself would not survive its growth.
        if (n > 0 && values >= p.data && values < p.data + p.held + 1) {
            copy.assign(values, values + n);
            values = copy.data();
        }
        resize_slot<P>(s, std::max(kAppendStep, missing));
    }
    if (n > 0) {
        const std::int64_t at = p.offset[static_cast<std::size_t>(s)] + d - p.slot(s).start + 1;
        std::memmove(p.data + at, values, static_cast<std::size_t>(n) * sizeof(T));
    }
    p.slot(s).used_end = d + n;
}

template <Pool P> std::int64_t typed_slot(NamedArray<P> a, std::int32_t sub) {
    return sub_slot(a.slot, a.slot + a.slots, sub);
}

// The slot of a name given as text, or 0 when the letter is no pool.
template <Pool P> std::int64_t text_slot(std::string_view name, std::int32_t sub) {
    std::int64_t first = 0, last = 1;
    db_slot(name, first, last, std::string_view(&PoolTraits<P>::letter, 1));
    return sub_slot(first, last, sub);
}

template <Pool P>
void text_append(std::string_view name, std::int32_t sub, const pool_elem_t<P>* values,
                 std::int32_t n, std::string_view letter) {
    const std::optional<Pool> p = pool_from_letter(letter);
    if (!p) return;
    if (*p != P) stop(" Error: Values of another type than the pool of " + std::string(name));
    append_slot<P>(text_slot<P>(name, sub), values, n);
}

} // namespace

template <Pool P> void pool_compact() {
    auto& p = pool<P>();
    const std::int64_t E = end_slot(P);
    auto* const o = p.offset.data();
    if (p.data == nullptr || o[E] == p.slot(E).start) return;
    pool_growth_note(P, 0);
    const std::int64_t loose_end = o[E];
    // Every array lies at or above its slot's start: moved down in slot order, none overwrites
    // one still to move. Arrays with no gap between them move together.
    for (std::int64_t k = 1; k < E;) {
        const std::int64_t by = p.slot(k).start - o[k];
        std::int64_t m = k + 1;
        while (m < E && gap_behind<P>(p, m - 1) == 0)
            ++m;
        if (by != 0) shift(p.data + o[k], o[m - 1] + room_of<P>(p, m - 1) - o[k], by);
        for (; k < m; ++k)
            o[k] += by;
    }
    o[E] = p.slot(E).start;
    db_fill<P>(o[E], loose_end - o[E]);
}

template void pool_compact<Pool::l>();
template void pool_compact<Pool::i>();
template void pool_compact<Pool::r>();
template void pool_compact<Pool::s>();
template void pool_compact<Pool::c>();

void pools_compact() {
    pool_compact<Pool::l>();
    pool_compact<Pool::i>();
    pool_compact<Pool::r>();
    pool_compact<Pool::s>();
    pool_compact<Pool::c>();
}

void pool_slack_allow(bool on) {
    if (!on) pools_compact();
    slack_allowed = on;
}

template <Pool P>
void db_append(NamedArray<P> a, std::int32_t sub, const pool_elem_t<P>* values, std::int32_t n) {
    append_slot<P>(typed_slot(a, sub), values, n);
}

template <Pool P> void db_resize(NamedArray<P> a, std::int32_t sub, std::int64_t delta) {
    resize_slot<P>(typed_slot(a, sub), delta);
}

template void db_append(NamedArray<Pool::l>, std::int32_t, const std::int64_t*, std::int32_t);
template void db_append(NamedArray<Pool::i>, std::int32_t, const std::int32_t*, std::int32_t);
template void db_append(NamedArray<Pool::r>, std::int32_t, const double*, std::int32_t);
template void db_append(NamedArray<Pool::s>, std::int32_t, const float*, std::int32_t);
template void db_append(NamedArray<Pool::c>, std::int32_t, const char*, std::int32_t);
template void db_resize(NamedArray<Pool::l>, std::int32_t, std::int64_t);
template void db_resize(NamedArray<Pool::i>, std::int32_t, std::int64_t);
template void db_resize(NamedArray<Pool::r>, std::int32_t, std::int64_t);
template void db_resize(NamedArray<Pool::s>, std::int32_t, std::int64_t);
template void db_resize(NamedArray<Pool::c>, std::int32_t, std::int64_t);

void db_append(std::string_view name, std::int32_t sub, const std::int64_t* values, std::int32_t n,
               std::string_view letter) {
    text_append<Pool::l>(name, sub, values, n, letter);
}
void db_append(std::string_view name, std::int32_t sub, const std::int32_t* values, std::int32_t n,
               std::string_view letter) {
    text_append<Pool::i>(name, sub, values, n, letter);
}
void db_append(std::string_view name, std::int32_t sub, const double* values, std::int32_t n,
               std::string_view letter) {
    text_append<Pool::r>(name, sub, values, n, letter);
}
void db_append(std::string_view name, std::int32_t sub, const float* values, std::int32_t n,
               std::string_view letter) {
    text_append<Pool::s>(name, sub, values, n, letter);
}
void db_append(std::string_view name, std::int32_t sub, const char* values, std::int32_t n,
               std::string_view letter) {
    text_append<Pool::c>(name, sub, values, n, letter);
}

void db_resize8(std::string_view name, std::int32_t sub, std::int64_t delta,
                std::string_view letter) {
    const std::optional<Pool> p = pool_from_letter(letter);
    if (!p) return;
    with_pool(*p, [&](auto tag) {
        constexpr Pool P = decltype(tag)::value;
        resize_slot<P>(text_slot<P>(name, sub), delta);
    });
}

void db_resize(std::string_view name, std::int32_t sub, std::int32_t delta,
               std::string_view letter) {
    db_resize8(name, sub, delta, letter);
}

void db_keys_release() {
    // Nodes, elements, time, GPU, output, springback, initial state and the legacy initial
    // contact; 150, 998 and 999 are internal codes.
    static constexpr std::int32_t kReleased[] = {1,  2,  3,  4,  5,  6,   7,   21,  26,  30, 34,
                                                 36, 40, 50, 60, 71, 101, 103, 150, 998, 999};
    for (std::int32_t k : kReleased) {
        const auto release = [k](auto tag, auto array) {
            constexpr Pool P = decltype(tag)::value;
            const std::int64_t s = array.slot + k - 1;
            auto& p = pool<P>();
            resize_slot<P>(s, p.slot(s).start - p.slot(s + 1).start);
            p.slot(s).used_end = p.slot(s).start - 1;
        };
        release(std::integral_constant<Pool, Pool::i>{}, ip_ikey);
        release(std::integral_constant<Pool, Pool::r>{}, ip_rkey);
        release(std::integral_constant<Pool, Pool::c>{}, ip_ckey);
        keyword_counts[static_cast<std::size_t>(k - 1)] = 0;
    }
}

} // namespace tervane
