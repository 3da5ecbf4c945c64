#include "pool_fixture.hpp"

#include "core/large_blocks.hpp"
#include "core/smp.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

using namespace tervane;
using pooltest::PoolFixture;
using pooltest::stdout_to_stderr;

namespace {

class Pools : public PoolFixture {
  protected:
    std::string path(const char* name) const { return (dir_ / name).string(); }
    bool exists(const char* name) const { return std::filesystem::exists(dir_ / name); }
    void write_file(const char* name, const std::string& content) const {
        std::ofstream(path(name)) << content;
    }
    std::string read_file(const char* name) const {
        std::ifstream in(path(name));
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

// An allocator that refuses chosen calls.
int alloc_calls = 0;
int alloc_fail_call = 0; // this call fails (1-based), 0: none
int alloc_fail_from = 0; // this and every later call fails, 0: none
void* test_alloc(std::size_t bytes) {
    ++alloc_calls;
    if (alloc_calls == alloc_fail_call || (alloc_fail_from && alloc_calls >= alloc_fail_from))
        return nullptr;
    return std::malloc(bytes);
}
void use_test_alloc(int fail_call, int fail_from) {
    alloc_calls = 0;
    alloc_fail_call = fail_call;
    alloc_fail_from = fail_from;
    db_set_allocator(test_alloc);
}

// The growth hook runs before anything of the pool moves: work that reads the pool beside the
// main thread (the contact task) is joined there while its addresses are still valid.
TEST_F(Pools, GrowthHookRunsBeforeTheArraysMove) {
    db_resize(ip_node_coord, 0, 3);
    db_resize(ip_node_velo, 0, 3); // later in the r pool: it moves when the coordinates grow
    at(ip_node_velo, 1) = 42.0;
    static const double* before = nullptr;
    static double seen = 0.0;
    static int calls = 0;
    before = ptr(ip_node_velo);
    seen = 0.0;
    calls = 0;
    pool_growth_hook_install([] {
        if (++calls == 1) seen = *before; // the first call: still where it was
    });
    db_resize(ip_node_coord, 0, 1000);
    pool_growth_hook_install(nullptr);
    EXPECT_GE(calls, 1);
    EXPECT_EQ(seen, 42.0);
    EXPECT_EQ(at(ip_node_velo, 1), 42.0);
    EXPECT_NE(ptr(ip_node_velo), before);
}

// A side task of the threads (a deferred sum into a pool word) runs before its pool moves or is
// released, so its address is still the word's; after a move it would write into freed storage.
struct PoolWordAdd {
    double* word;
    int runs;
};
void pool_word_add(void* context) {
    auto& c = *static_cast<PoolWordAdd*>(context);
    *c.word += 1.0;
    ++c.runs;
}

TEST_F(Pools, PendingSideTaskRunsBeforeItsPoolMovesOrIsReleased) {
    db_resize(ip_node_coord, 0, 3);
    db_resize(ip_node_velo, 0, 3); // later in the r pool: it moves when the coordinates grow
    at(ip_node_velo, 1) = 41.0;
    PoolWordAdd add{ptr(ip_node_velo), 0};
    smp_side_task_set(pool_word_add, &add);
    const double* before = ptr(ip_node_velo);
    db_resize(ip_node_coord, 0, 1000);
    ASSERT_NE(ptr(ip_node_velo), before);
    EXPECT_EQ(add.runs, 1);
    EXPECT_EQ(at(ip_node_velo, 1), 42.0);

    add = PoolWordAdd{ptr(ip_node_velo), 0};
    smp_side_task_set(pool_word_add, &add);
    pools_clear(); // the storage stays; its slots are empty afterwards
    EXPECT_EQ(add.runs, 1);
    EXPECT_EQ(*add.word, 0.0); // cleared after the task, not before

    add = PoolWordAdd{ptr(ip_node_velo), 0};
    smp_side_task_set(pool_word_add, &add);
    pools_reset();
    EXPECT_EQ(add.runs, 1);
    smp_side_task_finish();
    EXPECT_EQ(add.runs, 1);
}

} // namespace

TEST(PoolGrowth, StepIsATenthOrAFifthInSinglePrecisionButAtLeastTheFloor) {
    struct Case {
        std::int64_t size, floor;
        bool chars;
        std::int64_t step;
    };
    const Case cases[] = {
        {0, 0, false, 0},
        {100, 0, false, 10},
        {100, 0, true, 20},
        {1'000'000, 40'000'000, false, 40'000'000},
        {300'000'000, 20'000'000, true, 60'000'000},
        {123'456'789, 0, false, 12'345'679}, // 12,345,678 in double precision
    };
    for (const Case& c : cases)
        EXPECT_EQ(detail::growth_step(c.size, c.floor, c.chars), c.step) << c.size;
}

TEST_F(Pools, AllocGrowsOnlyWhenTheRequestReachesTheSizeAndKeepsTheContents) {
    db_alloc(0, "r");
    EXPECT_EQ(pool_r.size, 1); // max(0 + 0, 0 + 1)
    db_alloc(99, "r");
    EXPECT_EQ(pool_r.size, 100);
    for (int p = 1; p <= 100; ++p)
        pool_r.data[p] = p * 0.5;

    db_alloc(99, "r"); // request = size - 1
    EXPECT_EQ(pool_r.size, 100);
    db_alloc(100, "rest of the letter is ignored");
    EXPECT_EQ(pool_r.size, 110); // a tenth
    EXPECT_EQ(pool_r.growth_floor, 10);
    for (int p = 1; p <= 100; ++p)
        ASSERT_EQ(pool_r.data[p], p * 0.5);

    db_alloc(1000, "r"); // beyond a tenth: just past the request
    EXPECT_EQ(pool_r.size, 1001);
    EXPECT_EQ(pool_r.data[100], 50.0);
    EXPECT_FALSE(exists("mem1.tmp"));
    EXPECT_FALSE(exists("mem2.tmp"));
}

TEST_F(Pools, FirstGrowthAfterInitTakesTheFloor) {
    db_alloc(999'999, "r");
    pool_r.growth_floor = kGrowthFloorReals;
    pool_r.data[1'000'000] = 7.0;
    db_alloc(1'000'001, "r");
    EXPECT_EQ(pool_r.size, 41'000'000);
    EXPECT_EQ(pool_r.growth_floor, 40'000'000);
    EXPECT_EQ(pool_r.data[1'000'000], 7.0);
}

TEST_F(Pools, LargePoolsLieOnAlignedBlocksThatKeepTheContentsThroughGrowthAndReallocation) {
    const bool before = large_blocks_enabled();
    large_blocks_enable(true);
    const bool maps = large_blocks_enabled(); // off under the address sanitizer
    auto on_2mb = [](const void* p) {
        return reinterpret_cast<std::uintptr_t>(p) % kHugePageBytes == 0;
    };
    db_alloc(999, "i"); // 4 KB: from the heap
    EXPECT_FALSE(large_block_mapped(pool_i.data));
    db_alloc(999'999, "r"); // 8 MB
    EXPECT_EQ(large_block_mapped(pool_r.data), maps);
    EXPECT_EQ(on_2mb(pool_r.data), maps);
    for (std::int64_t p = 1; p <= 1'000'000; ++p)
        pool_r.data[p] = static_cast<double>(p) * 0.25;
    // Mapped block to mapped block, twice: the old one is given back.
    for (const std::int64_t request : {1'000'000, 3'000'000}) {
        const double* old = pool_r.data;
        db_alloc(request, "r");
        EXPECT_FALSE(large_block_mapped(old));
        EXPECT_EQ(large_block_mapped(pool_r.data), maps);
        for (std::int64_t p = 1; p <= 1'000'000; p += 331)
            ASSERT_EQ(pool_r.data[p], static_cast<double>(p) * 0.25) << p;
        ASSERT_EQ(pool_r.data[1'000'000], 250'000.0);
    }
    // As the continuation database reallocates a pool: size 0, then fresh zeroed storage.
    const double* old = pool_r.data;
    pool_r.size = 0;
    db_alloc(2'000'000, "r");
    EXPECT_FALSE(large_block_mapped(old));
    for (std::int64_t p = 1; p <= pool_r.held; p += 4096 / 8)
        ASSERT_EQ(pool_r.data[p], 0.0) << p;
    // Off: the next storage comes from the heap, and the release frees either kind.
    large_blocks_enable(false);
    db_alloc(999'999, "l");
    EXPECT_FALSE(large_block_mapped(pool_l.data));
    const double* held = pool_r.data;
    pools_release();
    EXPECT_FALSE(large_block_mapped(held));
    large_blocks_enable(before);
}

TEST_F(Pools, FallbackThroughTheScratchFileKeepsThePool) {
    db_alloc(99, "i");
    for (int p = 1; p <= 100; ++p)
        pool_i.data[p] = 1000 + p;
    use_test_alloc(1, 0); // the second storage cannot be had next to the first
    ::testing::internal::CaptureStdout();
    db_alloc(100, "i");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(alloc_calls, 2); // refused second storage, then the new one after the release
    EXPECT_EQ(pool_i.size, 110);
    for (int p = 1; p <= 100; ++p)
        ASSERT_EQ(pool_i.data[p], 1000 + p);
    EXPECT_FALSE(exists("mem1.tmp"));
}

TEST_F(Pools, ScratchFilesAlternateAndABusyOneIsRetried) {
    // Another holder of mem2.tmp: the second growth finds it locked and moves on to mem1.tmp.
    const int held = ::open(path("mem2.tmp").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    ::testing::internal::CaptureStdout();
    db_alloc(10, "c");
    db_alloc(20, "c");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              " Can not access file beacuse it is being used another process\n"
              " Will wait and then try again\n");
    EXPECT_EQ(pool_c.size, 21);
    EXPECT_FALSE(exists("mem1.tmp"));
    EXPECT_TRUE(exists("mem2.tmp"));
    ::close(held);
}

TEST_F(Pools, StaleScratchFileIsReused) {
    write_file("mem1.tmp", "left over by a run that was killed");
    db_alloc(10, "s");
    EXPECT_EQ(pool_s.size, 11);
    EXPECT_FALSE(exists("mem1.tmp"));
}

TEST_F(Pools, ScratchFileThatCannotBeOpenedGivesUpAfterBoundedAttempts) {
    output_folder = (dir_ / "no_such_folder").string();
    EXPECT_EXIT(
        {
            stdout_to_stderr();
            db_alloc(10, "r");
        },
        ::testing::ExitedWithCode(1),
        "being used another process\n Will wait and then try again\n"
        ".*being used another process\n Will wait and then try again\n"
        " Error: Can not open the scratch file .*no_such_folder/mem1.tmp");
}

TEST_F(Pools, OutOfMemoryEndsTheRun) {
    use_test_alloc(0, 1);
    EXPECT_EXIT(
        {
            stdout_to_stderr();
            db_alloc(10, "r");
        },
        ::testing::ExitedWithCode(1), "^ Error, out of memory\n$");
    // Neither the second storage nor the one after the pool went to disk.
    db_set_allocator(nullptr);
    db_alloc(10, "r");
    use_test_alloc(0, 1);
    EXPECT_EXIT(
        {
            stdout_to_stderr();
            db_alloc(11, "r");
        },
        ::testing::ExitedWithCode(1), "^ Error, out of memory\n$");
    // The scratch file of the growth that failed goes with the run.
    EXPECT_FALSE(exists("mem1.tmp"));
    EXPECT_FALSE(exists("mem2.tmp"));
}

TEST_F(Pools, InvalidLetterEndsTheRunWithStatusOne) {
    EXPECT_EXIT(
        {
            stdout_to_stderr();
            db_alloc(10, "x");
        },
        ::testing::ExitedWithCode(1), "^ Invalid array type in db_alloc\n$");
}

TEST_F(Pools, InitWithoutMapGivesTheDefaultSizesClearedAndTheFloors) {
    db_init();
    EXPECT_EQ(pool_l.size, 6'553'601);
    EXPECT_EQ(pool_i.size, 6'553'601);
    EXPECT_EQ(pool_r.size, 6'553'601);
    EXPECT_EQ(pool_s.size, 6'553'601);
    EXPECT_EQ(pool_c.size, 2'000'001);
    EXPECT_EQ(pool_i.data[1], 0);
    EXPECT_EQ(pool_i.data[6'553'600], 0);
    EXPECT_EQ(pool_r.data[6'553'600], 0.0);
    EXPECT_EQ(pool_s.data[3'000'000], 0.0f);
    EXPECT_EQ(pool_l.data[6'553'600], 0);
    EXPECT_EQ(pool_l.growth_floor, 20'000'000);
    EXPECT_EQ(pool_i.growth_floor, 20'000'000);
    EXPECT_EQ(pool_r.growth_floor, 40'000'000);
    EXPECT_EQ(pool_s.growth_floor, 20'000'000);
    EXPECT_EQ(pool_c.growth_floor, 20'000'000);
}

// Clearing keeps the storage and sizes: what was handed out is 0 (blank for characters) again,
// every slot empty at position 1; arrays sized afresh find their room as after db_init.
TEST_F(Pools, ClearKeepsTheStorageAndEmptiesWhatWasHandedOut) {
    db_init();
    const double* storage = pool_r.data;
    db_resize(ip_node_coord, 0, 30);
    db_resize(ip_node_u2i, 0, 10);
    db_resize(ip_logical_string, 0, 5);
    at(ip_node_coord, 30) = 7.0;
    at(ip_node_u2i, 10) = 7;
    at(ip_logical_string, 5) = 'x';
    db_resize(ip_node_coord, 0, -10); // what a shrink gives back is cleared already
    pools_clear();
    EXPECT_EQ(pool_r.data, storage);
    EXPECT_EQ(pool_r.size, 6'553'601);
    EXPECT_EQ(pool_r.growth_floor, 40'000'000);
    for (const Pool p : {Pool::l, Pool::i, Pool::r, Pool::s, Pool::c})
        EXPECT_EQ(pool_record(p).used, 0);
    EXPECT_EQ(room(ip_node_coord), 0);
    db_resize(ip_node_coord, 0, 30);
    db_resize(ip_node_u2i, 0, 10);
    db_resize(ip_logical_string, 0, 5);
    for (std::int64_t k = 1; k <= 30; ++k)
        EXPECT_EQ(at(ip_node_coord, k), 0.0) << k;
    EXPECT_EQ(at(ip_node_u2i, 10), 0);
    EXPECT_EQ(at(ip_logical_string, 5), ' ');
}

TEST_F(Pools, InitTakesTheMapOnceAndRaisesSmallSizes) {
    write_file("tervane.mem", "ca       300\nia         0\nra       500\n");
    db_init();
    EXPECT_EQ(pool_c.size, 301);
    EXPECT_EQ(pool_i.size, 2);
    EXPECT_EQ(pool_r.size, 501);
    EXPECT_EQ(pool_s.size, 6'553'601);
    EXPECT_FALSE(exists("tervane.mem"));
}

TEST_F(Pools, MapFileRoundTrip) {
    db_alloc(10, "c");
    db_alloc(20, "s");
    db_alloc(30, "i");
    db_alloc(40, "r");
    mem_file_write();
    EXPECT_EQ(read_file("tervane.mem"),
              "ca         11\nsa         21\nia         31\nra         41\n");
    std::int64_t l = 1, i = 2, r = 3, s = 4, c = 5;
    mem_file_read(l, i, r, s, c);
    EXPECT_EQ(l, 1);
    EXPECT_EQ(i, 31);
    EXPECT_EQ(r, 41);
    EXPECT_EQ(s, 21);
    EXPECT_EQ(c, 11);
    EXPECT_FALSE(exists("tervane.mem"));

    // A size that needs more than ten characters is written as asterisks, which stop a read.
    pool_r.size = 12'345'678'901;
    mem_file_write();
    EXPECT_EQ(read_file("tervane.mem"),
              "ca         11\nsa         21\nia         31\nra **********\n");
    r = 3;
    mem_file_read(l, i, r, s, c);
    EXPECT_EQ(r, 3);
    pool_r.size = 41;
}

TEST_F(Pools, MapFileReadingOfOddMaps) {
    struct Case {
        const char* map;
        std::int64_t i, r, s, c; // expected; the defaults are 2, 3, 4, 5
    };
    const Case cases[] = {
        {"ca       500\nra       700\n", 2, 700, 4, 500},
        {"la       123\nia       321\n", 321, 3, 4, 5},         // unknown key skipped
        {"ia        40\nra 12ab\nsa        50\n", 40, 3, 4, 5}, // malformed line stops
        {"iax       55\nsa        66\n", 2, 3, 66, 5},          // third key character not blank
        {"ia\nra        -7\n", 0, -7, 4, 5},                    // blank field reads as 0
        {"ca       800\r\n", 2, 3, 4, 800},
    };
    for (const Case& c : cases) {
        write_file("tervane.mem", c.map);
        std::int64_t l = 1, i = 2, r = 3, s = 4, ch = 5;
        mem_file_read(l, i, r, s, ch);
        EXPECT_EQ(l, 1) << c.map;
        EXPECT_EQ(i, c.i) << c.map;
        EXPECT_EQ(r, c.r) << c.map;
        EXPECT_EQ(s, c.s) << c.map;
        EXPECT_EQ(ch, c.c) << c.map;
        EXPECT_FALSE(exists("tervane.mem")) << c.map;
    }
}

TEST_F(Pools, MapSizesAreBoundedBeforeUse) {
    write_file("tervane.mem", "ra 9999999999\nca 9999999999\n");
    std::int64_t l = 6'553'600, i = 6'553'600, r = 6'553'600, s = 6'553'600, c = 2'000'000;
    mem_file_read(l, i, r, s, c);
    EXPECT_LE(r, 1'000'000'000);
    EXPECT_GE(r, 6'553'600);
    EXPECT_LE(c, 1'000'000'000);
    EXPECT_GE(c, 2'000'000);
}

TEST_F(Pools, TrimRecordsTheUsedSizeOnly) {
    db_trim("r");
    EXPECT_EQ(pool_r.size, 0);
    db_alloc(10, "r");
    pool_r.data[1] = 3.0;
    db_trim("x");
    EXPECT_EQ(pool_r.size, 11);
    db_trim("r");
    EXPECT_EQ(pool_r.size, 1); // used 0
    EXPECT_EQ(pool_r.held, 11);
    db_alloc(1, "r"); // the next growth copies what is recorded
    EXPECT_EQ(pool_r.size, 2);
    EXPECT_EQ(pool_r.data[1], 3.0);
}

TEST_F(Pools, ReserveGrowsEachPoolWithAPositiveCount) {
    db_reserve(0, -5, 0, 0);
    for (int p = 0; p < kPoolCount; ++p)
        EXPECT_EQ(pool_record(static_cast<Pool>(p)).size, 0);
    db_reserve(5, 0, 7, -1);
    EXPECT_EQ(pool_r.size, 6);
    EXPECT_EQ(pool_s.size, 0);
    EXPECT_EQ(pool_i.size, 8);
    EXPECT_EQ(pool_c.size, 0);
}

TEST_F(Pools, ReservationRoutinesSumThePhaseArrays) {
    ReservationCounts k;
    k.nodes = 10;
    k.solids = {2, 1, 0, 0, 0, 0, 1, 0, 0};
    k.shells = 3;
    k.faces = 4;
    k.node_id_range = 12;
    k.element_id_range = 20;
    k.history_length = 100;
    k.contact_surfaces = 5;
    k.gpu_collision_lists = 3;
    k.particles = 5;
    k.particle_contacts = 6;
    k.face_map_cells = 7;
    k.particle_disp_lists = 1;
    k.fragment_tracking = 1;

    struct Case {
        const char* what;
        void (*call)();
        std::int32_t gpu_contact;
        std::int64_t r, s, i; // reserved counts
    };
    const Case cases[] = {
        {"setup 1", [] { db_reserve_setup(1); }, 0, 30, 0, 223},
        {"setup 3 (no such mode)", [] { db_reserve_setup(3); }, 0, 0, 0, 0},
        {"connectivity 2", [] { db_reserve_connectivity(2); }, 0, 600, 158, 2031},
        {"contact 3, CPU", [] { db_reserve_contact(3, 2, 0); }, 0, 20, 29, 115},
        {"contact 3, GPU", [] { db_reserve_contact(3, 2, 0); }, 1, 20, 29, 109},
        {"particles", [] { db_reserve_particles(1, 2, 3, 4); }, 0, 0, 998, 444},
    };
    for (const Case& c : cases) {
        pools_release();
        k.contact_on_gpu = c.gpu_contact;
        reservation_counts = k;
        c.call();
        // Fresh pools without a floor grow to exactly the request + 1.
        EXPECT_EQ(pool_r.size, c.r ? c.r + 1 : 0) << c.what;
        EXPECT_EQ(pool_s.size, c.s ? c.s + 1 : 0) << c.what;
        EXPECT_EQ(pool_i.size, c.i ? c.i + 1 : 0) << c.what;
        EXPECT_EQ(pool_c.size, 0) << c.what;
    }
    reservation_counts = ReservationCounts{};
}

TEST_F(Pools, ScratchRecordsSplitIntoSubrecordsAndReadBack) {
    const std::string file = path("record.bin");
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const char data[] = "twenty bytes of data";
    ASSERT_TRUE(detail::scratch_write(fd, data, 20, 7)); // 7 + 7 + 6
    struct stat st {};
    ::fstat(fd, &st);
    EXPECT_EQ(st.st_size, 20 + 3 * 8);
    char back[20] = {};
    ::lseek(fd, 0, SEEK_SET);
    ASSERT_TRUE(detail::scratch_read(fd, back, 20));
    EXPECT_EQ(std::string(back, 20), std::string(data, 20));
    ::lseek(fd, 0, SEEK_SET);
    EXPECT_FALSE(detail::scratch_read(fd, back, 19)); // longer than expected
    const std::int32_t bad = 99;
    ::pwrite(fd, &bad, 4, 4 + 7); // first trailing marker
    ::lseek(fd, 0, SEEK_SET);
    EXPECT_FALSE(detail::scratch_read(fd, back, 20));
    ::close(fd);
}
