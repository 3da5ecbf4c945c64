/*
 * Owns five growable arrays, one per element type, whose positions count from 1, and grows, trims,
 * clears and releases them. A growth request goes through db_alloc to grow, which announces the
 * move, claims a scratch file and carries the contents to larger storage, over disk when old and
 * new storage do not fit in memory together. The reservation functions turn model counts into such
 * requests ahead of use. First sizes come from a map file that one run writes and the next start
 * consumes. Allocator, hooks, retry settings and growth records are state shared by all five
 * pools.
 */
#include "core/pools.hpp"

#include "core/named_arrays.hpp"
#include "core/run_state.hpp"
#include "core/smp.hpp"
#include "core/fortran_format.hpp"
#include "core/large_blocks.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tervane {

MemoryPool<std::int64_t> pool_l;
MemoryPool<std::int32_t> pool_i;
MemoryPool<double> pool_r;
MemoryPool<float> pool_s;
MemoryPool<char> pool_c;

ReservationCounts reservation_counts;

namespace {

int scratch_counter = 0; // names alternate mem1.tmp, mem2.tmp
PoolFreeHook free_hook = nullptr;

// held counts positions, and the storage has one element more for the unused element 0: a pool of
// doubles with held 99 reports 100 x 8 = 800 bytes. Call it before the block is freed and before
// held is changed.
void pool_free_note(const void* data, std::int64_t held, std::size_t element) {
    if (free_hook && data) free_hook(data, (static_cast<std::size_t>(held) + 1) * element);
}
// When set, it replaces large_block_alloc, yet grow and pools_release still free with
// large_block_free, so its blocks must be ones that function accepts.
PoolAllocator allocator = nullptr;
// Opening and deleting a scratch file share these limits. No wait follows the last attempt, so 10
// attempts wait at most 9 x 2 s = 18 s.
int scratch_attempts = 10;
int scratch_wait_ms = 2000;

// last_slot is the array slot named by the latest note; 0 stands for the pool storage as a whole,
// which is how pool_guard_failed reads it.
struct GrowthRecord {
    std::uint64_t count = 0;
    std::int64_t last_slot = 0;
};
std::array<GrowthRecord, kPoolCount> growth_records{}; // by pool, in the order l, i, r, s, c

void say(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

// Callers rely on this not returning: db_alloc, for one, dereferences its pool right after the
// check.
[[noreturn]] void fail(std::string_view line) {
    say(line);
    program_exit_(1);
}

// A file in the output folder (the current folder when none is set).
std::string output_path(std::string_view file) {
    std::string folder(text::trim(output_folder));
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder + std::string(file);
}

void wait_before_retry() {
    std::this_thread::sleep_for(std::chrono::milliseconds(scratch_wait_ms));
}

void say_busy() {
    say(" Can not access file beacuse it is being used another process");
    say(" Will wait and then try again");
}

struct Scratch {
    int fd = -1;
    std::string path;
};

// The scratch file of the growth in progress, if any. Whatever way the run ends meanwhile (a
// stop for lack of memory, a failed write, the console closed), it is removed: it holds nothing
// a later run could use and must not be left in the output folder.
std::string scratch_in_flight;

// Clearing the name makes a second call do nothing, which matters because every scratch_open
// registers this function again.
void scratch_in_flight_remove() {
    if (scratch_in_flight.empty()) return;
    ::unlink(scratch_in_flight.c_str());
    scratch_in_flight.clear();
}

// Opens the next scratch file for this process alone: created when missing (never through a
// symbolic link), locked exclusively so that a run sharing the output folder cannot use it at
// the same time, and emptied. A file left behind by an ended run is simply reused.
Scratch scratch_open() {
    Scratch sc;
    for (int attempt = 1;; ++attempt) {
        // The counter steps before every attempt, so when one name is held by another process the
        // next try takes the other: 0 leads to mem1, then mem2, then 3 wraps back to mem1.
        scratch_counter = scratch_counter + 1;
        if (scratch_counter == 3) scratch_counter = 1;
        sc.path = output_path("mem" + std::to_string(scratch_counter) + ".tmp");
        int fd = ::open(sc.path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            struct stat held {
            }, named{};
            // The order matters. The lock comes first, without waiting. The path must then still
            // lead to the inode that was opened, because another run may have unlinked the file
            // between open and lock, which would leave this lock on a file without a name.
            // Truncation comes last, so that only a file this process has locked is emptied.
            bool ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
                      S_ISREG(held.st_mode) && ::stat(sc.path.c_str(), &named) == 0 &&
                      named.st_ino == held.st_ino && named.st_dev == held.st_dev &&
                      ::ftruncate(fd, 0) == 0;
            if (ok) {
                sc.fd = fd;
                // The name is recorded only once the lock is held, so that the cleanup cannot
                // delete a file another run is using.
                scratch_in_flight = sc.path;
                program_exit_cleanup_add(scratch_in_flight_remove);
                return sc;
            }
            ::close(fd);
        }
        if (attempt >= scratch_attempts)
            fail(" Error: Can not open the scratch file " + sc.path +
                 " of the memory pools; check that the output folder exists and is writable");
        say_busy();
        wait_before_retry();
    }
}

// Closes the scratch file with deletion. Its contents are no longer needed, so a file that
// cannot be deleted is reported and the run goes on.
void scratch_close(Scratch& sc) {
    for (int attempt = 1;; ++attempt) {
        // A file that is already gone counts as deleted. The unlink comes before the close so that
        // the lock still covers the file while its name disappears.
        if (::unlink(sc.path.c_str()) == 0 || errno == ENOENT) break;
        if (attempt >= scratch_attempts) {
            say(" Error: Can not delete the scratch file " + sc.path);
            break;
        }
        say_busy();
        wait_before_retry();
    }
    ::close(sc.fd);
    sc.fd = -1;
    scratch_in_flight.clear();
}

// The byte bound keeps (n + 1) * sizeof(T) in allocate from wrapping around, and the count bound
// leaves headroom for adding a growth step. With a 64-bit size_t the byte bound decides for double
// (2^61 - 3) and the count bound for char (2^61 - 1).
template <class T> constexpr std::int64_t max_positions() {
    constexpr std::size_t by_bytes = std::numeric_limits<std::size_t>::max() / sizeof(T) - 2;
    constexpr std::int64_t by_count = std::numeric_limits<std::int64_t>::max() / 4;
    return static_cast<std::int64_t>(std::min<std::size_t>(by_bytes, by_count));
}

// Storage for positions 1..n (element 0 unused); nullptr when it cannot be had. Zeroed
// storage comes as fresh pages that the system maps only when first written: the first sizes
// of the pools cost memory as they fill, not all at start-up. A pool of some megabytes lies on
// 2 MB pages (core/large_blocks.hpp).
template <class T> T* allocate(std::int64_t n, bool zeroed = false) {
    if (n < 0 || n > max_positions<T>()) return nullptr;
    const std::size_t bytes = (static_cast<std::size_t>(n) + 1) * sizeof(T);
    void* p = allocator ? allocator(bytes) : large_block_alloc(bytes, zeroed);
    // An installed allocator is not told about zeroing, so its block is cleared here;
    // large_block_alloc receives the flag instead.
    if (p && allocator && zeroed) std::memset(p, 0, bytes);
    return static_cast<T*>(p);
}

// On return, position request is usable, since size is then above it. A request below size changes
// nothing and leaves addresses valid, while a request equal to size already grows. With size 1000,
// floor 500 and request 1000 the step is max(100, 500) = 500 and the new size max(1500, 1001) =
// 1500.
template <Pool P> void grow(std::int64_t request) {
    using T = pool_elem_t<P>;
    MemoryPool<T>& p = pool<P>();
    if (request < p.size) return;
    pool_growth_note(P, 0);
    // The copies below take positions 1 to size as the tight layout has them.
    pool_compact<P>();

    Scratch sc = scratch_open();

    const std::int64_t step = detail::growth_step(p.size, p.growth_floor, P == Pool::c);
    // The step taken becomes the next floor, so steps do not shrink when db_trim lowers size in
    // between.
    p.growth_floor = step;
    // Tested before request + 1 is formed, so that the sum cannot overflow.
    if (request >= max_positions<T>()) fail(" Error, out of memory");
    const std::int64_t new_size = std::max(p.size + step, request + 1);

    // Size 0 means there are no contents to carry over, so any old block goes first and the new
    // one is asked for zeroed.
    if (p.size == 0) {
        pool_free_note(p.data, p.held, sizeof(T));
        large_block_free(p.data);
        p.data = nullptr;
        p.held = 0;
        T* fresh = allocate<T>(new_size, true);
        if (!fresh) fail(" Error, out of memory");
        p.data = fresh;
    } else {
        // The amount follows size, not held: after db_trim the block can be longer than the part
        // that is kept. Positions above the old size are not cleared in this branch.
        const std::size_t bytes = static_cast<std::size_t>(p.size) * sizeof(T);
        T* fresh = allocate<T>(new_size);
        if (fresh) {
            std::memcpy(fresh + 1, p.data + 1, bytes);
            pool_free_note(p.data, p.held, sizeof(T));
            large_block_free(p.data);
            p.data = fresh;
        } else {
            // Old and new storage do not fit together: park the pool on disk meanwhile.
            if (!detail::scratch_write(sc.fd, p.data + 1, bytes, detail::kMaxSubrecord))
                fail(" Error: Can not write the scratch file " + sc.path);
            // The old block is given up only after the write has succeeded. data and held are
            // emptied before the second attempt, so that an exit on failure leaves no pointer to
            // freed storage.
            pool_free_note(p.data, p.held, sizeof(T));
            large_block_free(p.data);
            p.data = nullptr;
            p.held = 0;
            fresh = allocate<T>(new_size);
            if (!fresh) fail(" Error, out of memory");
            // The write left the file offset at the end, so it is moved back to the start before
            // reading.
            if (::lseek(sc.fd, 0, SEEK_SET) != 0 || !detail::scratch_read(sc.fd, fresh + 1, bytes))
                fail(" Error: Can not read back the scratch file " + sc.path);
            p.data = fresh;
        }
    }
    p.held = new_size;
    p.size = new_size;
    scratch_close(sc);
}

// A size from the pool-size map is held below 1e9 positions and below an eighth of the
// machine's memory, so that a damaged or foreign map cannot exhaust it at start-up.
std::int64_t map_size_limit(std::int64_t width, std::int64_t default_size) {
    std::int64_t limit = 1'000'000'000;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page = ::sysconf(_SC_PAGE_SIZE);
    // With 16 GiB of memory an eighth is 2^31 bytes: 268,435,456 positions of width 8, while width
    // 1 stays capped at 1e9. If sysconf gives no answer, the 1e9 limit stands alone. The default
    // size is always allowed, even on a small machine.
    if (pages > 0 && page > 0)
        limit = std::min<std::int64_t>(limit, static_cast<std::int64_t>(pages) * page / 8 / width);
    return std::max(limit, default_size);
}

// An I10 field read with blanks ignored (an all-blank field is 0).
bool read_i10(std::string_view field, std::int64_t& value) {
    // Blanks inside the number vanish too, so "1 2" reads as 12. A sign without digits or any
    // other character makes the read fail and leaves value untouched.
    std::string digits;
    for (char ch : field)
        if (ch != ' ') digits += ch;
    if (digits.empty()) {
        value = 0;
        return true;
    }
    std::size_t k = 0;
    bool negative = false;
    if (digits[0] == '+' || digits[0] == '-') {
        negative = digits[0] == '-';
        k = 1;
    }
    if (k == digits.size()) return false;
    // The caller passes at most ten characters, so v cannot leave the 64-bit range.
    std::int64_t v = 0;
    for (; k < digits.size(); ++k) {
        if (digits[k] < '0' || digits[k] > '9') return false;
        v = v * 10 + (digits[k] - '0');
    }
    value = negative ? -v : v;
    return true;
}

// Used on the first term of a sum or product so that the whole expression is formed in 64 bits.
std::int64_t i64(std::int32_t v) {
    return v;
}

// 1.2 x v, formed and truncated in single precision.
std::int64_t times_1_2(std::int64_t v) {
    // 7 gives 8, cut from 8.4. Above 16,777,216 the conversion to float itself rounds, so large
    // results are approximate.
    return static_cast<std::int64_t>(1.2f * static_cast<float>(v));
}

} // namespace

// with_pool turns the run-time value into a compile-time tag, needed because each pool has its own
// element type. The explicit return type makes the lambda yield the record itself and not a copy.
PoolRecord& pool_record(Pool p) {
    return with_pool(p, [](auto tag) -> PoolRecord& { return pool<decltype(tag)::value>(); });
}

// Only the first character counts, and case matters. db_alloc ends the run on an unknown letter,
// whereas db_trim ignores it.
std::optional<Pool> pool_from_letter(std::string_view letter) {
    if (letter.empty()) return std::nullopt;
    switch (letter[0]) {
    case 'l':
        return Pool::l;
    case 'i':
        return Pool::i;
    case 'r':
        return Pool::r;
    case 's':
        return Pool::s;
    case 'c':
        return Pool::c;
    default:
        return std::nullopt;
    }
}

// request is the highest position that must become usable, not an amount to add.
void db_alloc(std::int64_t request, std::string_view letter) {
    const std::optional<Pool> p = pool_from_letter(letter);
    if (!p) fail(" Invalid array type in db_alloc");
    with_pool(*p, [&](auto tag) { grow<decltype(tag)::value>(request); });
}

void db_init() {
    std::int64_t l = kFirstSizeDefault, i = kFirstSizeDefault, r = kFirstSizeDefault,
                 s = kFirstSizeDefault, c = kFirstSizeDefaultChars;
    mem_file_read(l, i, r, s, c);
    // A map entry that is blank, zero or negative ends up as 1 here, so each pool still gets
    // storage.
    for (std::int64_t* v : {&l, &i, &r, &s, &c})
        if (*v < 2) *v = 1;
    // A pool without storage gets it zeroed; one that had storage is cleared here.
    const bool fresh[4] = {pool_l.size == 0, pool_i.size == 0, pool_r.size == 0,
                           pool_s.size == 0};
    db_alloc(l, "l");
    db_alloc(i, "i");
    db_alloc(r, "r");
    db_alloc(s, "s");
    db_alloc(c, "c");
    // db_alloc left size above l, so positions 1 to l lie inside the pool. fresh had to be taken
    // before those calls, since they make every size positive.
    if (!fresh[0]) std::fill_n(pool_l.data + 1, l, std::int64_t{0});
    if (!fresh[1]) std::fill_n(pool_i.data + 1, i, std::int32_t{0});
    if (!fresh[2]) std::fill_n(pool_r.data + 1, r, 0.0);
    if (!fresh[3]) std::fill_n(pool_s.data + 1, s, 0.0f);
    // Set last, because grow overwrites growth_floor with the step it took.
    pool_l.growth_floor = kGrowthFloor;
    pool_i.growth_floor = kGrowthFloor;
    pool_r.growth_floor = kGrowthFloorReals;
    pool_s.growth_floor = kGrowthFloor;
    pool_c.growth_floor = kGrowthFloor;
}

// Lowers only the recorded size; the storage stays as it is. With used 100 the size becomes 101,
// so a request for 100 is still served and one for 101 grows. Size 0 is kept, because grow would
// otherwise try to copy from a pool that may have no storage.
void db_trim(std::string_view letter) {
    const std::optional<Pool> p = pool_from_letter(letter);
    if (!p) return;
    PoolRecord& rec = pool_record(*p);
    if (rec.size != 0) rec.size = rec.used + 1;
}

// A three-character key and a ten-column number form each line, the layout mem_file_read cuts
// apart. If the file cannot be opened, nothing is written and the next start uses its defaults.
void mem_file_write() {
    std::FILE* f = std::fopen(output_path("tervane.mem").c_str(), "w");
    if (!f) return;
    const std::pair<const char*, std::int64_t> lines[] = {
        {"ca ", pool_c.size}, {"sa ", pool_s.size}, {"ia ", pool_i.size}, {"ra ", pool_r.size}};
    for (const auto& [key, size] : lines) {
        std::string line = key + ffmt::I(size, 10) + "\n";
        std::fwrite(line.data(), 1, line.size(), f);
    }
    std::fclose(f);
}

void mem_file_read(std::int64_t& l, std::int64_t& i, std::int64_t& r, std::int64_t& s,
                   std::int64_t& c) {
    (void)l; // pool l is not in the map
    const std::string path = output_path("tervane.mem");
    std::ifstream in(path);
    if (!in) return;
    struct Key {
        const char* name;
        std::int64_t* size;
        std::int64_t width;
    };
    const Key keys[] = {{"ia", &i, 4}, {"ra", &r, 8}, {"sa", &s, 4}, {"ca", &c, 1}};
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Padding to 13 columns keeps the substr below in range; a line with a key but no number
        // then reads as 0.
        line.resize(std::max<std::size_t>(line.size(), 13), ' ');
        std::int64_t value = 0;
        // An unreadable number ends the reading, but sizes taken from earlier lines stay.
        if (!read_i10(std::string_view(line).substr(3, 10), value)) break;
        if (line[2] != ' ') continue;
        for (const Key& k : keys) {
            if (line.compare(0, 2, k.name) != 0) continue;
            *k.size = std::min(value, map_size_limit(k.width, *k.size));
        }
    }
    in.close();
    // The map is deleted once read, even after a bad line, so it serves a single start.
    std::remove(path.c_str());
}

// The arguments are room wanted beyond used, in the order r, s, i, c; zero or less skips the pool.
// used itself does not move, so two calls in a row secure the larger amount, not the sum.
void db_reserve(std::int64_t r, std::int64_t s, std::int64_t i, std::int64_t c) {
    if (r > 0) db_alloc(pool_r.used + r, "r");
    if (s > 0) db_alloc(pool_s.used + s, "s");
    if (i > 0) db_alloc(pool_i.used + i, "i");
    if (c > 0) db_alloc(pool_c.used + c, "c");
}

void db_reserve_setup(std::int32_t mode) {
    const ReservationCounts& k = reservation_counts;
    const std::int64_t N = k.nodes, F = k.faces, T = k.solids_and_shells, S = k.shells;
    const auto& t = k.solids;
    if (mode == 1) {
        // With 100 nodes, 10 elements in t[1], 5 shells and both id ranges 0, incidence is 4 x 5 +
        // 8 x 10 = 100, so pool r is asked for 300 and pool i for 300 + 1 + 200 = 501.
        const std::int64_t incidence = 4 * (i64(t[0]) + t[2] + t[4] + S) +
                                       8 * (i64(t[1]) + t[3] + t[5]) +
                                       6 * (i64(t[6]) + t[7] + t[8]);
        db_reserve(
            3 * N, 0,
            3 * N + 2 * i64(k.node_id_range) + 5 * i64(k.element_id_range) + 1 + 2 * incidence, 0);
    } else if (mode == 2) {
        db_reserve(38 * N + std::max(6 * N, F), N + F,
                   55 * N + F + 2 * T + std::max({6 * N, 3 * F, 3 * T}) + 14, 0);
    }
}

void db_reserve_split(std::int32_t mode, std::int32_t n32, std::int32_t m32) {
    const ReservationCounts& k = reservation_counts;
    // The 32-bit arguments are widened before any product: 15 * n with n = 200,000,000 is 3e9,
    // beyond 32 bits.
    const std::int64_t n = n32, m = m32, N = k.nodes, X = k.split_records, T = k.solids_and_shells,
                       F = k.faces, E = k.edges;
    switch (mode) {
    case 1:
        db_reserve(15 * X + 5 * n, 0, 11 * X + 12 * N + 13 * n + 1, 0);
        break;
    case 2:
        db_reserve(2 * N, 10 * T, 3 * N + 12 * n + 2 * T + F, 0);
        break;
    case 3:
        db_reserve(15 * n, 0, 11 * n + 12 * m, 0);
        break;
    case 4:
        db_reserve(0, 0, n + E + 1, 0);
        break;
    default:
        break;
    }
}

void db_reserve_properties(std::int32_t n32, std::int32_t m32) {
    const std::int64_t n = n32, m = m32, N = reservation_counts.nodes;
    // For n = 1000, m = 100 and 500 nodes this asks for 1300 reals and 1000 + 100 + 1000 + 40,000
    // = 42,100 integers.
    db_reserve(n + 3 * m, 0, n + m + 2 * N + 40'000, 0);
}

void db_reserve_contact(std::int32_t mode, std::int32_t n32, std::int32_t m32) {
    const ReservationCounts& k = reservation_counts;
    const std::int64_t n = n32, m = m32, N = k.nodes, F = k.faces, P = k.parts, K = k.contacts,
                       K1 = k.contact_pass_first, C = k.contact_surfaces;
    switch (mode) {
    case 1:
        // Two terms grow faster than linearly: 1000 nodes with K1 = 2 and K = 3 need 3 x 1000 x 5
        // = 15,000 floats, and 20 parts need 400 integers.
        db_reserve(100 * n + 96 * F, 6 * F + P + 3 * N * (std::max(K1, K) + 2), P * P + N, 0);
        break;
    case 2:
        db_reserve(0, 5 * F + 2 * m + 40 * C + N * (K + 15),
                   n + F + 18 * C + 1 + (k.contact_on_gpu == 0 ? 40 * C : 0), 0);
        break;
    case 3: {
        // Only a contact_on_gpu of exactly 1 takes the fixed width 28; any other value takes
        // gpu_collision_width.
        const std::int64_t lists =
            i64(k.gpu_collision_lists) * (k.contact_on_gpu == 1 ? 28 : i64(k.gpu_collision_width));
        db_reserve(10 * n, 12 * n + C, 5 * n + C + N + lists, 0);
        break;
    }
    default:
        break;
    }
}

void db_reserve_particles(std::int32_t a32, std::int32_t b32, std::int32_t c32, std::int32_t d32) {
    const ReservationCounts& k = reservation_counts;
    const std::int64_t a = a32, b = b32, c = c32, d = d32, N = k.nodes, F = k.faces,
                       D = k.particles, M = k.particle_contacts, Fc = k.face_map_cells;
    // The optional parts are summed first and requested in one call, because separate db_reserve
    // calls would not add up.
    std::int64_t s = 46 * c + b + 104 * D + 6 * N + 6 * F + 4 * d + 1;
    std::int64_t i = a + 44 * D + 49 * b + F * Fc + 1;
    if (k.particles_on_gpu != 0) {
        s += 100 * Fc;
        i += 100 * Fc;
    } else {
        i += 3 * M * D;
        if (k.particle_disp_lists != 0) s += 6 * M * D;
    }
    if (k.fragment_tracking != 0) {
        s += 19 * c;
        i += 2 * c;
    }
    db_reserve(0, s, i, 0);
}

void db_reserve_connectivity(std::int32_t mode) {
    const ReservationCounts& k = reservation_counts;
    std::int64_t t[9];
    for (int j = 0; j < 9; ++j)
        t[j] = k.solids[static_cast<std::size_t>(j)];
    const std::int64_t S = k.shells, Q = k.fields_per_point;
    if (mode == 1) {
        // Per family: integration points x Q plus the fixed per-element entries.
        static constexpr std::int64_t points[9] = {1, 8, 4, 27, 10, 64, 6, 9, 28};
        static constexpr std::int64_t reals[9] = {100, 670, 364, 2209, 786, 5206, 495, 802, 2455};
        static constexpr std::int64_t floats[9] = {12, 76, 36, 220, 94, 516, 52, 77, 228};
        static constexpr std::int64_t ints[9] = {23, 38, 39, 57, 39, 94, 31, 43, 65};
        std::int64_t r = 2 * S, s = 0, i = 11 * S, biggest = 0;
        // With t[1] = 100 and Q = 10, this family adds (8 x 10 + 670) x 100 = 75,000 reals, 7600
        // floats and 3800 integers. The extra 10 x biggest counts the largest family only, here
        // 1000 more integers.
        for (int j = 0; j < 9; ++j) {
            r += (points[j] * Q + reals[j]) * t[j];
            s += floats[j] * t[j];
            i += ints[j] * t[j];
            biggest = std::max(biggest, t[j]);
        }
        db_reserve(r, s, i + 10 * biggest, 0);
    } else if (mode == 2) {
        const std::int64_t L = t[0] + t[2] + t[4], Hx = 3 * (t[1] + t[3] + t[5]),
                           Pr = t[6] + t[7] + t[8];
        // A single element in t[1] gives Hx = 3, U = 12 and V = 6. With no history the requests
        // are 108, 36 and 459 before the margin, and 129, 43 and 550 after it.
        const std::int64_t U = 9 * Pr + 6 * L + 4 * Hx + 4 * S;
        const std::int64_t V = 5 * Pr + S + 4 * L + 2 * Hx;
        db_reserve(times_1_2(k.history_length + 4 * U + 10 * V), times_1_2(6 * V),
                   times_1_2(40 * V + 18 * U + 3), 0);
    }
}

void db_slots_reset() {
    pool_slack_allow(false);
    for (int p = 0; p < kPoolCount; ++p) {
        PoolRecord& rec = pool_record(static_cast<Pool>(p));
        // Each slot becomes an empty array at position 1. Storage and size remain, but the growth
        // note still marks earlier addresses as stale, since the positions will be handed out
        // anew.
        rec.slots.fill(ArraySlot{1, 0});
        rec.used = 0; // keeps used = start(end marker) - 1
        pool_growth_note(static_cast<Pool>(p), 0);
    }
    scratch_counter = 0;
}

void pools_release() {
    smp_side_task_finish(); // it may write into the storage released here
    pool_slack_allow(false);
    auto release = [](auto& p) {
        pool_free_note(p.data, p.held, sizeof(*p.data));
        large_block_free(p.data);
        p.data = nullptr;
        p.held = 0;
        // Only the PoolRecord part is assigned, which brings size, used and slots back to their
        // defaults; the typed data pointer is cleared separately above.
        static_cast<PoolRecord&>(p) = PoolRecord{};
        p.offset.fill(0);
    };
    release(pool_l);
    release(pool_i);
    release(pool_r);
    release(pool_s);
    release(pool_c);
    for (int p = 0; p < kPoolCount; ++p)
        pool_growth_note(static_cast<Pool>(p), 0);
    scratch_counter = 0;
}

namespace {

// What a new run finds beside the storage: the default allocator and scratch-file retries, no
// reservation counts, every slot empty at position 1 and every offset refreshed.
void pools_restart() {
    // The installed hooks and the growth records are not reset, so counts keep rising across runs
    // and an address holder from before can notice the change.
    allocator = nullptr;
    scratch_attempts = 10;
    scratch_wait_ms = 2000;
    reservation_counts = ReservationCounts{};
    db_slots_reset();
    db_refresh<Pool::l>();
    db_refresh<Pool::i>();
    db_refresh<Pool::r>();
    db_refresh<Pool::s>();
    db_refresh<Pool::c>();
}

} // namespace

// Gives the storage back, so the next request allocates again; pools_clear keeps storage and size
// for reuse.
void pools_reset() {
    pools_release();
    pools_restart();
}

void pools_clear() {
    smp_side_task_finish(); // its write must not land in the cleared storage
    pool_slack_allow(false);
    for (const Pool p : {Pool::l, Pool::i, Pool::r, Pool::s, Pool::c})
        with_pool(p, [](auto tag) {
            constexpr Pool P = decltype(tag)::value;
            // used must be read before pools_restart sets it to 0. Positions above used are not
            // cleared here.
            if (pool<P>().data != nullptr) db_fill<P>(1, pool<P>().used);
        });
    pools_restart();
}

std::uint64_t pool_growth_count(Pool p) {
    return growth_records[static_cast<std::size_t>(p)].count;
}

std::int64_t pool_last_grown_slot(Pool p) {
    return growth_records[static_cast<std::size_t>(p)].last_slot;
}

namespace {
PoolGrowthHook growth_hook = nullptr;
} // namespace

void pool_free_hook_install(PoolFreeHook hook) {
    free_hook = hook;
}

void pool_growth_hook_install(PoolGrowthHook hook) {
    growth_hook = hook;
}

// grow calls this before it frees the old block, so the side task still finds its addresses valid.
// pools_release calls it after freeing and therefore finishes the side task itself beforehand.
void pool_growth_note(Pool p, std::int64_t slot) {
    // A pending side task may hold an address in a pool: it runs while that is still valid.
    smp_side_task_finish();
    if (growth_hook) growth_hook();
    GrowthRecord& g = growth_records[static_cast<std::size_t>(p)];
    ++g.count;
    g.last_slot = slot;
}

void pool_guard_failed(Pool p, const char* holder) {
    // The string follows the order of the Pool values, as growth_records does; a reordering must
    // change both.
    const char letter = "lirsc"[static_cast<int>(p)];
    const std::int64_t slot = pool_last_grown_slot(p);
    const std::string_view name = slot > 0 ? named_array_name(p, slot) : std::string_view{};
    std::fprintf(stderr,
                 " Error: pool %c grew under %s (last grown: %s); every address taken into it "
                 "before is stale\n",
                 letter, holder, name.empty() ? "the pool storage" : std::string(name).c_str());
    std::fflush(stderr);
    std::abort();
}

void db_set_allocator(PoolAllocator allocate) {
    allocator = allocate;
}

// Between growths this does nothing, because scratch_close leaves the name empty.
void db_scratch_discard() {
    scratch_in_flight_remove();
}

void db_set_scratch_retry(int attempts, int wait_ms) {
    // Out-of-range values are raised to one attempt and no wait. pools_restart puts the defaults
    // back, so a setting has to be repeated after a reset or clear.
    scratch_attempts = std::max(1, attempts);
    scratch_wait_ms = std::max(0, wait_ms);
}

namespace detail {

// A tenth of the size, or a fifth for characters, but at least floor: size 1,000,000 with floor
// 50,000 gives 100,000, or 200,000 for characters.
std::int64_t growth_step(std::int64_t size, std::int64_t floor, bool chars) {
    const float fraction = chars ? 0.2f : 0.1f;
    const std::int64_t step = static_cast<std::int64_t>(static_cast<float>(size) * fraction);
    return std::max(step, floor);
}

namespace {
// A single write may take only part of the data, so the loop goes on from where it stopped, at
// most 1 GiB per call. An interrupted call is repeated, and a result of 0 counts as failure so
// that the loop cannot spin.
bool write_all(int fd, const void* data, std::size_t bytes) {
    const char* p = static_cast<const char*>(data);
    while (bytes > 0) {
        const ssize_t n = ::write(fd, p, std::min<std::size_t>(bytes, 1u << 30));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        bytes -= static_cast<std::size_t>(n);
    }
    return true;
}

bool read_all(int fd, void* data, std::size_t bytes) {
    char* p = static_cast<char*>(data);
    while (bytes > 0) {
        const ssize_t n = ::read(fd, p, std::min<std::size_t>(bytes, 1u << 30));
        if (n < 0 && errno == EINTR) continue;
        // 0 means the file ended before all bytes arrived, which is a failure here.
        if (n <= 0) return false;
        p += n;
        bytes -= static_cast<std::size_t>(n);
    }
    return true;
}
} // namespace

// Each subrecord is framed by its length; the leading marker is negative when more
// subrecords follow, the trailing one when subrecords came before.
bool scratch_write(int fd, const void* data, std::size_t bytes, std::size_t max_sub) {
    const char* p = static_cast<const char*>(data);
    bool first = true;
    // 25 bytes with max_sub 10 become pieces of 10, 10 and 5, with leading markers -10, -10, 5 and
    // trailing markers 10, -10, -5. Empty data still writes one record with two zero markers,
    // which scratch_read accepts. max_sub must be at least 1 and fit in 32 bits.
    do {
        const std::size_t n = std::min(bytes, max_sub);
        const bool last = n == bytes;
        const std::int32_t len = static_cast<std::int32_t>(n);
        const std::int32_t head = last ? len : -len;
        const std::int32_t tail = first ? len : -len;
        if (!write_all(fd, &head, 4) || !write_all(fd, p, n) || !write_all(fd, &tail, 4))
            return false;
        p += n;
        bytes -= n;
        first = false;
    } while (bytes > 0);
    return true;
}

bool scratch_read(int fd, void* data, std::size_t bytes) {
    char* p = static_cast<char*>(data);
    std::size_t total = 0;
    bool first = true;
    for (;;) {
        std::int32_t head = 0, tail = 0;
        // The smallest 32-bit value is refused because its negation does not fit.
        if (!read_all(fd, &head, 4) || head == std::numeric_limits<std::int32_t>::min())
            return false;
        const std::size_t n = static_cast<std::size_t>(head < 0 ? -head : head);
        // The length is checked against the room left before anything is read, so a damaged marker
        // cannot write past data.
        if (total + n > bytes || !read_all(fd, p + total, n) || !read_all(fd, &tail, 4))
            return false;
        if (tail != (first ? static_cast<std::int32_t>(n) : -static_cast<std::int32_t>(n)))
            return false;
        total += n;
        first = false;
        if (head >= 0) break;
    }
    return total == bytes;
}

} // namespace detail

} // namespace tervane
