#pragma once
// The five memory pools of the solver core. Every model array lives in one of them as a
// segment under its `ip_` name (see core/named_arrays.hpp for the names and for reading and
// growing arrays). A pool is one contiguous, growable array of one element type:
//
//   letter  element               grows by at least        new room filled with
//   l       8-byte integer         a tenth of its size      0
//   i       4-byte integer         a tenth                  0
//   r       8-byte real            a tenth                  0.0
//   s       4-byte real            a tenth                  0.0
//   c       character              a fifth                  blank
//
// and never by less than its growth floor. Positions count from 1. Each pool keeps a slot
// table: the segment of slot s runs from start(s) to start(s+1) - 1, segments follow each
// other in slot order, and the last slot of a pool is an end marker whose start is one past
// the last position handed out.
//
// The pool records (PoolRecord) are plain data: the continuation database saves and restores
// them as they are, then reallocates the storage with db_alloc and refreshes the offsets.
//
// All of this runs on the main thread. Any call that can grow a pool may move its storage:
// hold no element address across such a call. A kernel or phase that works through element
// addresses holds a PoolGuard, which in debug and sanitizer builds stops the run when a pool
// grew under it (see the end of this header).

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <type_traits>

namespace tervane {

enum class Pool : std::uint8_t { l, i, r, s, c };

inline constexpr int kPoolCount = 5;
inline constexpr int kSlotTableSize = 10000; // slot records per pool

// First sizes and growth floors of db_init.
inline constexpr std::int64_t kFirstSizeDefault = 6'553'600;
inline constexpr std::int64_t kFirstSizeDefaultChars = 2'000'000;
inline constexpr std::int64_t kGrowthFloor = 20'000'000;
inline constexpr std::int64_t kGrowthFloorReals = 40'000'000; // pool r

// One slot of a pool: two absolute pool positions.
struct ArraySlot {
    std::int64_t start = 0;    // first position of the segment; the slot's offset variable
    std::int64_t used_end = 0; // last position in use; start - 1 while empty
};

// What the continuation database saves of a pool, exactly as held.
struct PoolRecord {
    std::int64_t size = 0;         // positions as recorded (db_trim may lower it)
    std::int64_t used = 0;         // positions handed out; start(end marker) - 1
    std::int64_t slot_count = 0;   // slot number of the end marker, set by every lookup
    std::int64_t growth_floor = 0; // smallest growth step; 0 until db_init
    std::array<ArraySlot, kSlotTableSize> slots{}; // slot s at slots[s - 1]

    ArraySlot& slot(std::int64_t s) { return slots[static_cast<std::size_t>(s - 1)]; }
    const ArraySlot& slot(std::int64_t s) const { return slots[static_cast<std::size_t>(s - 1)]; }
};

template <class T> struct MemoryPool : PoolRecord {
    using value_type = T;
    T* data = nullptr;     // position p is data[p] (data[0] unused)
    std::int64_t held = 0; // positions the storage really has (>= size after a growth)
    // Offset variable of slot s at offset[s]: the slot's start as of the last db_refresh.
    std::array<std::int64_t, kSlotTableSize + 1> offset{};
};

extern MemoryPool<std::int64_t> pool_l;
extern MemoryPool<std::int32_t> pool_i;
extern MemoryPool<double> pool_r;
extern MemoryPool<float> pool_s;
extern MemoryPool<char> pool_c;

template <Pool P> struct PoolTraits;
template <> struct PoolTraits<Pool::l> {
    using type = std::int64_t;
    static constexpr char letter = 'l';
};
template <> struct PoolTraits<Pool::i> {
    using type = std::int32_t;
    static constexpr char letter = 'i';
};
template <> struct PoolTraits<Pool::r> {
    using type = double;
    static constexpr char letter = 'r';
};
template <> struct PoolTraits<Pool::s> {
    using type = float;
    static constexpr char letter = 's';
};
template <> struct PoolTraits<Pool::c> {
    using type = char;
    static constexpr char letter = 'c';
};
template <Pool P> using pool_elem_t = typename PoolTraits<P>::type;

template <Pool P> constexpr MemoryPool<pool_elem_t<P>>& pool() {
    if constexpr (P == Pool::l)
        return pool_l;
    else if constexpr (P == Pool::i)
        return pool_i;
    else if constexpr (P == Pool::r)
        return pool_r;
    else if constexpr (P == Pool::s)
        return pool_s;
    else
        return pool_c;
}

PoolRecord& pool_record(Pool p);

// The pool named by the first character of letter, if it is one of l, i, r, s, c.
std::optional<Pool> pool_from_letter(std::string_view letter);

// Calls f(std::integral_constant<Pool, P>{}) for the run-time pool p.
template <class F> decltype(auto) with_pool(Pool p, F&& f) {
    switch (p) {
    case Pool::l:
        return f(std::integral_constant<Pool, Pool::l>{});
    case Pool::i:
        return f(std::integral_constant<Pool, Pool::i>{});
    case Pool::r:
        return f(std::integral_constant<Pool, Pool::r>{});
    case Pool::s:
        return f(std::integral_constant<Pool, Pool::s>{});
    default:
        return f(std::integral_constant<Pool, Pool::c>{});
    }
}

// Positions first .. first + n - 1 of pool P back to the pool's fill value (0, blank for
// characters). One memset: a zero of every element type is all zero bytes.
template <Pool P> void db_fill(std::int64_t first, std::int64_t n) {
    if (n > 0)
        std::memset(pool<P>().data + first, P == Pool::c ? ' ' : 0,
                    static_cast<std::size_t>(n) * sizeof(pool_elem_t<P>));
}

// Grows the pool of letter so that position request exists (afterwards size > request),
// keeping positions 1 to the old size. Nothing happens when request < size. A letter that is
// no pool, or memory that cannot be had, ends the run with exit code 1. When the old and the
// new storage do not fit in memory together, the pool goes through a scratch file in the
// output folder so that only one copy is held at a time.
void db_alloc(std::int64_t request, std::string_view letter);

// First sizes (from "tervane.mem" in the output folder when present, which is then deleted),
// allocation and clearing of all five pools, then the growth floors. Once per new run.
void db_init();

// Records a pool as holding just what is in use (size = used + 1); storage is kept.
void db_trim(std::string_view letter);

// Writes the pool-size map "tervane.mem" into the output folder: four 13-character lines
// "ca ", "sa ", "ia ", "ra " with the sizes right-aligned in 10 characters. Silent on failure.
void mem_file_write();

// Overwrites the given first sizes with those of "tervane.mem" when it exists, then deletes
// the file. Sizes are held below a sane limit (never below the default passed in).
void mem_file_read(std::int64_t& l, std::int64_t& i, std::int64_t& r, std::int64_t& s,
                   std::int64_t& c);

// Grows each pool whose count is positive to used + count, in the order r, s, i, c.
void db_reserve(std::int64_t r, std::int64_t s, std::int64_t i, std::int64_t c);

// Counts that model initialisation keeps up to date before it calls a reservation routine.
struct ReservationCounts {
    std::int32_t nodes = 0;                // N
    std::array<std::int32_t, 9> solids{};  // t1..t9 at [0]..[8], by element type
    std::int32_t shells = 0;               // S
    std::int32_t faces = 0;                // F
    std::int32_t edges = 0;                // E
    std::int32_t solids_and_shells = 0;    // T
    std::int32_t parts = 0;                // P
    std::int32_t node_id_range = 0;        // A: length of ip_node_u2i
    std::int32_t element_id_range = 0;     // B: ip_element_u2i holds 3B entries
    std::int32_t split_records = 0;        // X
    std::int32_t fields_per_point = 0;     // Q
    std::int64_t history_length = 0;       // H: summed lengths of the solid history arrays
    std::int32_t contacts = 0;             // K
    std::int32_t contact_pass_first = 0;   // K1
    std::int32_t contact_surfaces = 0;     // C: length of ip_csup_mark
    std::int32_t gpu_collision_width = 30; // W
    std::int32_t gpu_collision_lists = 0;  // R1
    std::int32_t contact_on_gpu = 0;       // G
    std::int32_t particles = 0;            // D: length of ip_pdomain_active
    std::int32_t particle_contacts = 0;    // M: contact-list entries per particle
    std::int32_t face_map_cells = 0;       // Fc: cells per face of the particle face map
    std::int32_t particles_on_gpu = 0;     // GP
    std::int32_t fragment_tracking = 0;    // fragment tracking switch
    std::int32_t particle_disp_lists = 0;  // 1 when ip_pdomain_cdisp/mdisp are created
};
extern ReservationCounts reservation_counts;

// Reservations ahead of the phases of model initialisation: each sums what the phase is about
// to create and calls db_reserve, so that each pool grows at most once per phase. A mode
// that is not listed reserves nothing.
void db_reserve_setup(std::int32_t mode);
void db_reserve_split(std::int32_t mode, std::int32_t n, std::int32_t m);
void db_reserve_properties(std::int32_t n, std::int32_t m);
void db_reserve_contact(std::int32_t mode, std::int32_t n, std::int32_t m);
void db_reserve_particles(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d);
void db_reserve_connectivity(std::int32_t mode);

// ---- Loose layout while a model is built ----------------------------------------------------

// A pool's layout is its slot table: segments follow each other in slot order. While slack is
// allowed, the storage may hold them looser: a resize that has to move the later arrays moves
// them further than asked, a later resize nearby takes its room from that gap or brings the
// gap to its array (moving only the arrays in between), and a shrink leaves its freed room as
// a gap. Every array is reached through its offset variable, so only the offsets tell: slot
// records, sizes, used ends and contents are those of the tight layout. Disallowing slack, a
// growth of the storage, a clear and the continuation database first put every array back at
// its slot's start (pool_compact). Off at start-up and after every reset.
void pool_slack_allow(bool on);

// Puts every array of pool P at its slot's start and the fill value behind the used end, as
// the tight layout has them; nothing when the pool is tight already.
template <Pool P> void pool_compact();
void pools_compact();

// Start-up reset of the driver: every slot of every pool empty at position 1 (start 1, used
// end 0, so nothing is in use) and the scratch-file counter back to 0. The driver then
// refreshes the offsets.
void db_slots_reset();

// Back to the state at process start: storage released, every record and offset 0.
void pools_release();

// The pools as a new run finds them: storage released, the allocator and the scratch-file
// retries at their defaults, no reservation counts, every slot empty at position 1 and every
// offset refreshed, so that arrays can be sized at once.
void pools_reset();

// The pools as db_init left them, without allocating again: the positions handed out (1 to
// used; every position above used keeps its fill value) back to 0 or blank, every slot empty at
// position 1, the offsets refreshed, the allocator, scratch-file retries and reservation counts
// at their defaults. Storage, sizes and growth floors stay. For hosts that run many small models
// in one process.
void pools_clear();

// Seams for tests and for hosts that manage memory themselves.
using PoolAllocator = void* (*)(std::size_t bytes); // nullptr when the memory cannot be had
void db_set_allocator(PoolAllocator allocate);      // nullptr: core/large_blocks
// Attempts at opening or deleting a scratch file before giving up, and the wait between them
// (defaults: 10 attempts, 2000 ms).
void db_set_scratch_retry(int attempts, int wait_ms);
// Removes the scratch file of a growth in progress, for an exit that bypasses program_exit_
// (which removes it itself). Nothing when no growth is in progress.
void db_scratch_discard();

// ---- Growth record ------------------------------------------------------------------------

// Growths of pool p since process start. A growth is any change that may move the pool's
// storage or shift arrays inside it: a resize of one of its arrays (an append that needs room
// included), a reallocation, a release or a slot reset. Counted in every build; only the
// growth paths pay for it.
std::uint64_t pool_growth_count(Pool p);

// Slot of the array whose resize was the last growth of pool p (0 when the last growth
// concerned no single array).
std::int64_t pool_last_grown_slot(Pool p);

// Counts one growth of pool p; slot names the resized array, 0 when there is none. Runs the
// growth hook first.
void pool_growth_note(Pool p, std::int64_t slot);

// Called at every growth, at least once before anything of the pool moves (and maybe again
// during the same growth): a task that reads the pools beside the main thread (the contact
// task) is joined there, since a growth moves every later array of the pool.
using PoolGrowthHook = void (*)();
void pool_growth_hook_install(PoolGrowthHook hook);

// Called with a pool's storage block just before it is freed (growth, release): host ranges
// made page-locked inside it are unregistered first (core/gpu_api.cpp installs it).
using PoolFreeHook = void (*)(const void* block, std::size_t bytes);
void pool_free_hook_install(PoolFreeHook hook);

// Pools as a set, for PoolGuard.
using PoolSet = std::uint8_t;
constexpr PoolSet pool_bit(Pool p) {
    return static_cast<PoolSet>(1u << static_cast<unsigned>(p));
}
inline constexpr PoolSet kAllPools = 0x1f;

// Stops the run with a message naming the pool that grew under holder and the array whose
// resize grew it last. The guard's failure.
[[noreturn]] void pool_guard_failed(Pool p, const char* holder);

// Held by a kernel or phase while it works through element addresses of the pools in its set:
// none of them may grow until the guard goes out of scope. In debug and sanitizer builds the
// guard compares the growth counts at check() and when it ends, and stops the run on any
// growth; in release builds it is empty, so the hot loops pay nothing.
class PoolGuard {
  public:
#ifndef NDEBUG
    explicit PoolGuard(const char* holder, PoolSet pools = kAllPools)
        : holder_(holder), pools_(pools) {
        for (int k = 0; k < kPoolCount; ++k)
            counts_[static_cast<std::size_t>(k)] = pool_growth_count(static_cast<Pool>(k));
    }
    ~PoolGuard() {
        check();
    }
    void check() const {
        for (int k = 0; k < kPoolCount; ++k) {
            const Pool p = static_cast<Pool>(k);
            if ((pools_ & pool_bit(p)) != 0 &&
                pool_growth_count(p) != counts_[static_cast<std::size_t>(k)])
                pool_guard_failed(p, holder_);
        }
    }

  private:
    const char* holder_;
    PoolSet pools_;
    std::array<std::uint64_t, kPoolCount> counts_{};
#else
    explicit PoolGuard(const char*, PoolSet = kAllPools) {}
    void check() const {}
#endif
    PoolGuard(const PoolGuard&) = delete;
    PoolGuard& operator=(const PoolGuard&) = delete;
};

namespace detail {
// The growth step of a pool of the given size and floor: a tenth of the size (a fifth for
// characters), formed in single precision, but never less than the floor.
std::int64_t growth_step(std::int64_t size, std::int64_t floor, bool chars);

// The scratch-file record: gfortran's unformatted sequential layout, split into subrecords of
// at most max_sub bytes. False on any I/O error or a damaged or short record.
bool scratch_write(int fd, const void* data, std::size_t bytes, std::size_t max_sub);
bool scratch_read(int fd, void* data, std::size_t bytes);
inline constexpr std::size_t kMaxSubrecord = 2147483639; // as gfortran
} // namespace detail

} // namespace tervane
