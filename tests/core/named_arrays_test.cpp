/*
 * Checks how named arrays share one storage per pool: when one array is resized or appended to,
 * the arrays behind it shift, while slot records, offsets and contents must stay in step. The
 * tests change the pools through db_resize and db_append, read them back through at, ptr, room and
 * used_length, and compare with positions counted by hand from 1. Pools are global state, so the
 * fixture resets the engine around each test. Refused calls end the process and therefore run in a
 * child. The closing tests replay one seeded series of operations under different layouts and
 * storage kinds and compare hashes.
 */
#include "pool_fixture.hpp"

#include "core/large_blocks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <numeric>
#include <string>
#include <vector>

using namespace tervane;
using pooltest::PoolFixture;
using pooltest::stdout_to_stderr;

namespace {

class NamedArrays : public PoolFixture {};

// Reads up to the used end, not the room. An array that has only been resized gives an empty
// vector, because db_resize adds room without moving the used end; an append or a direct write to
// used_end makes values visible here.
template <Pool P> std::vector<pool_elem_t<P>> contents(NamedArray<P> a) {
    std::vector<pool_elem_t<P>> v;
    for (std::int64_t j = 1; j <= used_length(a); ++j)
        v.push_back(at(a, j));
    return v;
}

// Takes n characters whatever the used end says and needs no terminator, so n must not exceed the
// array's room.
std::string text_of(NamedArray<Pool::c> a, std::int64_t n) {
    return std::string(ptr(a), n);
}

} // namespace

TEST_F(NamedArrays, FirstResizeOfThePoolsFirstArray) {
    db_resize("ip_tetl_lochis", 0, 5, "l");
    EXPECT_EQ(room(ip_tetl_lochis), 5);
    EXPECT_EQ(used_length(ip_tetl_lochis), 0);
    for (int j = 1; j <= 5; ++j)
        EXPECT_EQ(at(ip_tetl_lochis, j), 0);
    // The 5 new positions are 1 to 5, so the empty arrays behind all start at 6. The slot record
    // and the offset used for access are separate copies of that position and both must have
    // moved.
    for (int k = 2; k <= 12; ++k) {
        EXPECT_EQ(pool_l.slot(k).start, 6) << k;
        EXPECT_EQ(pool_l.offset[k], 6) << k;
    }
    EXPECT_EQ(pool_l.used, 5);
    EXPECT_EQ(pool_l.slot_count, 12);
}

TEST_F(NamedArrays, ResizeInTheMiddleMovesLaterArraysClearsAndRefreshes) {
    db_resize(ip_mat_parm, 0, 4);
    db_resize(ip_node_coord, 0, 3);
    db_resize(ip_node_ini_coord, 0, 3);
    db_resize(ip_node_old_coord, 0, 3);
    db_resize(ip_node_u2i, 0, 2); // pool i: its offsets must not follow pool r
    const std::int64_t i_offset = offset(ip_node_u2i);
    db_alloc(pool_r.used + 100, "r"); // no reallocation below; mark the free tail
    // Positions used + 1 to size get -9, so zeros found there later must come from the resize
    // itself and not from fresh storage.
    std::fill(pool_r.data + pool_r.used + 1, pool_r.data + pool_r.size + 1, -9.0);

    const NamedArray<Pool::r> arrays[] = {ip_mat_parm, ip_node_coord, ip_node_ini_coord,
                                          ip_node_old_coord};
    double v = 1.0;
    // Numbers the 13 positions in a row: 1-4, 5-7, 8-10 and 11-13 for the four arrays. A value
    // that lands in the wrong place then names the position it came from.
    for (auto a : arrays) {
        for (std::int64_t j = 1; j <= room(a); ++j)
            at(a, j) = v++;
        // The resizes left the used ends before the first element; without this, contents() would
        // return nothing for these arrays.
        pool_r.slot(a.slot).used_end = pool_r.slot(a.slot).start + room(a) - 1;
    }
    const std::int64_t old_before = offset(ip_node_old_coord);
    const std::int64_t end_before = offset(ip_rend);

    // The array grows from positions 8-10 to 8-15 and the last one moves from 11-13 to 16-18. The
    // new room 11-15 still holds 11, 12, 13 and two -9 until the resize clears it, which the zeros
    // expected for j = 4 to 8 prove.
    db_resize(ip_node_ini_coord, 0, 5);
    EXPECT_EQ(contents(ip_mat_parm), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(contents(ip_node_coord), (std::vector<double>{5, 6, 7}));
    EXPECT_EQ(room(ip_node_ini_coord), 8);
    for (int j = 1; j <= 8; ++j)
        EXPECT_EQ(at(ip_node_ini_coord, j), j <= 3 ? 7.0 + j : 0.0);
    EXPECT_EQ(offset(ip_node_old_coord), old_before + 5);
    EXPECT_EQ(contents(ip_node_old_coord), (std::vector<double>{11, 12, 13}));
    EXPECT_EQ(offset(ip_rend), end_before + 5);
    // The end marker starts one past the used part, here 18 + 1 = 19.
    EXPECT_EQ(pool_r.slot(ip_rend.slot).start, pool_r.used + 1);
    EXPECT_EQ(offset(ip_node_u2i), i_offset);

    // Shrink by the whole room: the later arrays move down and the freed tail is cleared.
    const std::int64_t used = pool_r.used;
    db_resize(ip_node_ini_coord, 0, -8);
    // Start - 1 is the used end of an empty array; the earlier value still counted three elements.
    pool_r.slot(ip_node_ini_coord.slot).used_end = pool_r.slot(ip_node_ini_coord.slot).start - 1;
    EXPECT_EQ(room(ip_node_ini_coord), 0);
    // Up by 5 and down by 8 leaves the array 3 below its first place: 11, then 16, then 8.
    EXPECT_EQ(offset(ip_node_old_coord), old_before - 3);
    EXPECT_EQ(contents(ip_node_old_coord), (std::vector<double>{11, 12, 13}));
    EXPECT_EQ(pool_r.used, used - 8);
    // The used part ends at 10 again, so the 8 positions 11 to 18 given back must read 0.
    for (std::int64_t p = used - 7; p <= used; ++p)
        EXPECT_EQ(pool_r.data[p], 0.0) << p;

    // A resize by 0 changes nothing.
    db_resize(ip_node_coord, 0, 0);
    EXPECT_EQ(contents(ip_node_coord), (std::vector<double>{5, 6, 7}));
    EXPECT_EQ(pool_r.used, used - 8);
}

// Shifts of the later arrays by many positions (moved in blocks) keep every value in order,
// up and down, whether the arrays behind are longer or shorter than the shift.
TEST_F(NamedArrays, LargeShiftsKeepTheLaterArraysInOrder) {
    // With 2,500 values behind, a shift of 1,500 makes source and target overlap, so copying in
    // the wrong direction would overwrite values not yet moved. With 700, or with a shift of
    // 3,000, the target of the long array is clear of its source.
    for (const std::int64_t behind : {2500, 700}) {
        SCOPED_TRACE(behind);
        pools_reset();
        db_resize(ip_node_coord, 0, 10);
        db_resize(ip_node_ini_coord, 0, behind);
        db_resize(ip_node_old_coord, 0, 3);
        // Positive values in one array and negative ones in the next show a mix-up between the two
        // as well as a wrong order within one.
        for (std::int64_t j = 1; j <= behind; ++j)
            at(ip_node_ini_coord, j) = static_cast<double>(j);
        for (std::int64_t j = 1; j <= 3; ++j)
            at(ip_node_old_coord, j) = -static_cast<double>(j);
        // Each growth is followed by its own reversal, so the room runs 10, 1,510, 10, 3,010, 10
        // and a shrink cannot exceed it.
        for (const std::int64_t delta : {1500, -1500, 3000, -3000}) {
            db_resize(ip_node_coord, 0, delta);
            for (std::int64_t j = 1; j <= behind; ++j)
                ASSERT_EQ(at(ip_node_ini_coord, j), static_cast<double>(j)) << delta << " " << j;
            for (std::int64_t j = 1; j <= 3; ++j)
                ASSERT_EQ(at(ip_node_old_coord, j), -static_cast<double>(j)) << delta;
        }
        EXPECT_EQ(room(ip_node_coord), 10);
    }
}

TEST_F(NamedArrays, CharacterRoomIsBlank) {
    db_append(ip_part_set_title, 0, "abc", 3);
    db_resize(ip_part_title, 0, 4);
    EXPECT_EQ(text_of(ip_part_title, 4), "    ");
    EXPECT_EQ(text_of(ip_part_set_title, 3), "abc");
    EXPECT_EQ(used_length(ip_part_set_title), 3);
    EXPECT_EQ(at(ip_part_set_title, 4), ' '); // rest of the 10,000 appended room
}

TEST_F(NamedArrays, ContentsSurviveRepeatedReallocationOfThePool) {
    // Without a growth floor every resize below reallocates pool s.
    std::vector<float> a, b;
    for (int round = 1; round <= 30; ++round) {
        const float x = static_cast<float>(round);
        db_resize(ip_face_velo, 0, 2);
        // The two positions just added are the last two of the room. Writing through at() looks
        // the address up afresh, which matters because the storage may have moved in the resize.
        at(ip_face_velo, room(ip_face_velo) - 1) = x;
        at(ip_face_velo, room(ip_face_velo)) = -x;
        a.push_back(x);
        a.push_back(-x);
        db_append(ip_face_val, 0, &x, 1);
        b.push_back(x);
        db_resize(ip_cont_ndisp, 0, 1); // before both: moves them every round
    }
    // 30 rounds of 2 values make 60. The range is read through ptr because this array was only
    // resized and its used end never advanced; ip_face_val was appended to, so contents() works
    // for it.
    EXPECT_EQ(std::vector<float>(ptr(ip_face_velo), ptr(ip_face_velo) + 60), a);
    EXPECT_EQ(contents(ip_face_val), b);
    for (int j = 1; j <= 30; ++j)
        EXPECT_EQ(at(ip_cont_ndisp, j), 0.0f);
}

TEST_F(NamedArrays, AppendGrowsTheRoomInStepsOfTenThousand) {
    struct Case {
        NamedArray<Pool::i> array;
        std::int32_t first, second; // two appends
        std::int64_t room_after_first, room_after_second;
    };
    // Room grows by 10,000 or by what is missing, whichever is larger. An append of 10,001 to an
    // empty array therefore gives exactly 10,001, while 9,999 + 2 lacks one position and gains a
    // whole step, ending at 20,000. An append of 0 leaves the room alone.
    const Case cases[] = {
        {ip_node_bc, 3, 0, 10'000, 10'000},
        {ip_node_type, 10'001, 0, 10'001, 10'001},
        {ip_node_type2, 9'999, 1, 10'000, 10'000}, // fills the room exactly
        {ip_node_ext, 9'999, 2, 10'000, 20'000},   // one position missing
    };
    for (const Case& c : cases) {
        std::vector<std::int32_t> values(static_cast<std::size_t>(c.first + c.second));
        // Numbering runs on from the first append into the second, so a gap or an overlap at the
        // seam changes the contents.
        std::iota(values.begin(), values.end(), 1);
        db_append(c.array, 0, values.data(), c.first);
        EXPECT_EQ(room(c.array), c.room_after_first) << c.array.slot;
        db_append(c.array, 0, values.data() + c.first, c.second);
        EXPECT_EQ(room(c.array), c.room_after_second) << c.array.slot;
        // The used end is the position of the last value, not one past it: 3 values from start end
        // at start + 2.
        EXPECT_EQ(pool_i.slot(c.array.slot).used_end,
                  pool_i.slot(c.array.slot).start + c.first + c.second - 1);
        EXPECT_EQ(contents(c.array), values) << c.array.slot;
    }
}

TEST_F(NamedArrays, AppendOfValuesTakenFromThePoolItself) {
    db_resize(ip_node_i2u, 0, 4);
    for (int j = 1; j <= 4; ++j)
        at(ip_node_i2u, j) = 10 * j;
    // ip_node_i2u lies before ip_node_u2i: the growth moves the source too.
    db_append(ip_node_u2i, 0, ptr(ip_node_i2u), 4);
    // The source pointer was taken before the append ran, and the pool held only a few positions,
    // so adding 10,000 replaces its storage. The values must be fetched from where they are after
    // the move, or before the old storage goes.
    EXPECT_EQ(contents(ip_node_u2i), (std::vector<std::int32_t>{10, 20, 30, 40}));
}

TEST_F(NamedArrays, NegativeAppendLowersTheUsedEnd) {
    const std::int32_t v[] = {1, 2, 3};
    db_append(ip_node_bc, 0, v, 3);
    // A negative count takes values off the end: 3 - 2 leaves the first one. The next call reaches
    // 0, which is allowed; one more would go below empty and ends the run.
    db_append(ip_node_bc, 0, v, -2);
    EXPECT_EQ(contents(ip_node_bc), (std::vector<std::int32_t>{1}));
    db_append(ip_node_bc, 0, v, -1);
    EXPECT_EQ(used_length(ip_node_bc), 0);
    // The statement runs in a child process, so the exit leaves the pools of this test as they
    // were. The message goes to standard output and has to be redirected, since the matcher reads
    // standard error.
    EXPECT_EXIT(
        {
            stdout_to_stderr();
            db_append(ip_node_bc, 0, v, -1);
        },
        ::testing::ExitedWithCode(1),
        "^ Error: Append of -1 to array ip_node_bc would leave it below empty\n$");
}

TEST_F(NamedArrays, ShrinkBeyondTheRoomAndResizeOfAnEndMarkerAreRefused) {
    db_resize(ip_node_coord, 0, 3);
    EXPECT_EXIT(
        {
            stdout_to_stderr();
            db_resize("ip_node_coord", 0, -4, "r");
        },
        ::testing::ExitedWithCode(1),
        "^ Error: Shrink of array ip_node_coord by 4 exceeds its room of 3\n$");
    // The marker's slot only records where the pool's used part ends, so giving it room is refused
    // even for a valid sub-index.
    EXPECT_EXIT(
        {
            stdout_to_stderr();
            db_resize(ip_rend, 0, 1);
        },
        ::testing::ExitedWithCode(1), "^ Error: ip_rend is an end marker and holds no data\n$");
}

TEST_F(NamedArrays, SubIndex) {
    db_resize("ip_ikey", 0, 2, "i");
    // Sub-indices 0 and 1 both address the first record, so the room adds up to 2 + 3 = 5. In
    // general sub-index k belongs to slot ip_ikey.slot + k - 1.
    db_resize("ip_ikey", 1, 3, "i");
    EXPECT_EQ(room(ip_ikey), 5);
    db_resize(ip_ikey, 1000, 7);
    EXPECT_EQ(room(sub(ip_ikey, 1000)), 7);
    db_resize(ip_petrify_solid, 9, 1);
    EXPECT_EQ(room(sub(ip_petrify_solid, 9)), 1);
    // Each call is one past the last sub-index of its array: 1,000 records, 9 records and a plain
    // array with one. The unary plus turns each lambda into a function pointer, because a braced
    // list needs elements of one type.
    for (auto call :
         {+[] { db_resize("ip_ikey", 1001, 1, "i"); }, +[] { db_resize(ip_petrify_solid, 10, 1); },
          +[] { db_resize(ip_node_coord, 2, 1); }}) {
        EXPECT_EXIT(
            {
                stdout_to_stderr();
                call();
            },
            ::testing::ExitedWithCode(1), "^ Error: exceeding pointer array size\n$");
    }
}

TEST_F(NamedArrays, TextFormsCheckNameAndLetter) {
    const double x[] = {1.5, 2.5};
    db_append("ip_lc_val", 0, x, 2, "r");
    EXPECT_EQ(contents(ip_lc_val), (std::vector<double>{1.5, 2.5}));
    db_resize8("ip_lc_val", 0, std::int64_t{2}, "r");
    // The append left a room of 10,000 with 2 values used; a resize adds to the room, not to the
    // used length.
    EXPECT_EQ(room(ip_lc_val), 10'002);

    // A letter that is no pool: nothing happens, nothing is looked up.
    db_append("no such name", 0, x, 2, "x");
    db_resize("no such name", 0, 2, "");
    db_resize8("no such name", 0, 2, "?");
    EXPECT_EQ(pool_record(Pool::l).size, 0);

    // A valid letter that names the wrong pool is an error, unlike an unknown one. Append and
    // resize report it with different messages, so both are matched.
    EXPECT_EXIT(
        {
            stdout_to_stderr();
            db_append("ip_lc_val", 0, x, 2, "s");
        },
        ::testing::ExitedWithCode(1),
        "^ Error: Values of another type than the pool of ip_lc_val\n$");
    EXPECT_EXIT(
        {
            stdout_to_stderr();
            db_resize("ip_lc_val", 0, 2, "i");
        },
        ::testing::ExitedWithCode(1), "^ Error: Invalid pointer name\n       ip_lc_val\n$");
}

TEST_F(NamedArrays, KeysReleaseGivesBackTheRecordsOfTheReleasedKeywords) {
    // The release empties keywords 1 and 999 and keeps 53 and 997, so both outcomes are covered
    // with records lying before, between and behind one another.
    for (std::int32_t k : {1, 53, 997, 999}) {
        const std::int32_t iv[] = {k, k};
        const double rv[] = {0.5 * k};
        const std::string cv = "kw" + std::to_string(k);
        db_append(ip_ikey, k, iv, 2);
        db_append(ip_rkey, k, rv, 1);
        db_append(ip_ckey, k, cv.data(), static_cast<std::int32_t>(cv.size()));
        // Keywords count from 1 and this table from 0, hence k - 1.
        keyword_counts[static_cast<std::size_t>(k - 1)] = 4;
    }
    db_keys_release();
    for (std::int32_t k : {1, 999}) {
        EXPECT_EQ(room(sub(ip_ikey, k)), 0) << k;
        EXPECT_EQ(room(sub(ip_rkey, k)), 0) << k;
        EXPECT_EQ(room(sub(ip_ckey, k)), 0) << k;
        EXPECT_EQ(used_length(sub(ip_ikey, k)), 0) << k;
        EXPECT_EQ(used_length(sub(ip_rkey, k)), 0) << k;
        EXPECT_EQ(used_length(sub(ip_ckey, k)), 0) << k;
        EXPECT_EQ(keyword_counts[static_cast<std::size_t>(k - 1)], 0) << k;
    }
    for (std::int32_t k : {53, 997}) {
        EXPECT_EQ(contents(sub(ip_ikey, k)), (std::vector<std::int32_t>{k, k})) << k;
        EXPECT_EQ(contents(sub(ip_rkey, k)), (std::vector<double>{0.5 * k})) << k;
        // Four characters are compared: all of "kw53", but only "kw99" of "kw997".
        EXPECT_EQ(text_of(sub(ip_ckey, k), 4), "kw" + std::to_string(k).substr(0, 2)) << k;
        EXPECT_EQ(keyword_counts[static_cast<std::size_t>(k - 1)], 4) << k;
    }
    // Each kept integer record holds the 10,000 positions its append reserved. Any room still held
    // by a released record would show up in this sum.
    EXPECT_EQ(pool_i.used, 2 * 10'000);
}

TEST_F(NamedArrays, StartUpResetEmptiesEveryArray) {
    db_resize(ip_node_coord, 0, 6);
    db_append(ip_ckey, 3, "abc", 3);
    db_slots_reset();
    // The refresh follows the slot reset for each pool checked below, before its offsets and used
    // size are read.
    db_refresh("r");
    db_refresh("c");
    EXPECT_EQ(pool_r.used, 0);
    EXPECT_EQ(pool_c.used, 0);
    EXPECT_EQ(room(ip_node_coord), 0);
    EXPECT_EQ(offset(ip_rend), 1);
    EXPECT_EQ(offset(sub(ip_ckey, 4)), 1);
    db_resize(ip_node_coord, 0, 2); // and the pool is usable again from position 1
    // The 2 new positions are 1 and 2, so the array behind starts at 3.
    EXPECT_EQ(offset(ip_node_velo), 3);
    EXPECT_EQ(pool_r.used, 2);
}

namespace {

// Snapshot of the growth counters in pool order. The cast relies on the Pool values running from 0
// to kPoolCount - 1 without gaps.
std::array<std::uint64_t, kPoolCount> growth_counts() {
    std::array<std::uint64_t, kPoolCount> c{};
    for (int k = 0; k < kPoolCount; ++k)
        c[static_cast<std::size_t>(k)] = pool_growth_count(static_cast<Pool>(k));
    return c;
}

// Debug builds check every access against the installed access check: an array that a task
// works on beside the main thread cannot be touched by it unnoticed.
TEST_F(NamedArrays, DebugBuildsStopAnAccessTheCheckRefuses) {
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are compiled out";
#else
    db_resize(ip_node_coord, 0, 3);
    db_resize(ip_node_velo, 0, 3);
    // Slot numbers are counted per pool, so the pool has to be compared too; the same number in
    // another pool is a different array.
    named_array_access_check = [](Pool p, std::int32_t slot) {
        return !(p == Pool::r && slot == ip_node_velo.slot);
    };
    at(ip_node_coord, 1) = 1.0; // allowed
    EXPECT_DEATH(at(ip_node_velo, 1) = 1.0, "named_array_access_ok");
    EXPECT_DEATH(ptr(ip_node_velo)[0] = 1.0, "named_array_access_ok");
    // The check is global and would go on refusing this array; the write below works only once it
    // is removed.
    named_array_access_check = nullptr;
    at(ip_node_velo, 1) = 2.0;
    EXPECT_EQ(at(ip_node_velo, 1), 2.0);
#endif
}

} // namespace

TEST_F(NamedArrays, GrowthIsCountedForEveryChangeThatMayMoveAPoolAndForNoOther) {
    db_resize(ip_node_coord, 0, 6);
    db_resize(ip_node_bc, 0, 2);
    struct Case {
        const char* what;
        void (*change)();
        PoolSet grown;          // pools whose count moves
        std::int64_t last_slot; // of the grown pool, when one array grew it
    };
    // The cases run in this order on the same pools and build on each other. ip_node_bc starts
    // with room 2 and nothing used: the first append fills 1 position, and the next needs 1 + 3 =
    // 4 and must grow. A last slot of 0 means that the storage itself changed rather than one
    // array.
    const Case cases[] = {
        {"room added", [] { db_resize(ip_node_velo, 0, 4); }, pool_bit(Pool::r), ip_node_velo.slot},
        {"room cut", [] { db_resize(ip_node_coord, 0, -3); }, pool_bit(Pool::r),
         ip_node_coord.slot},
        {"no change of room", [] { db_resize(ip_node_coord, 0, 0); }, 0, 0},
        {"append within the room",
         [] {
             const std::int32_t v[] = {7};
             db_append(ip_node_bc, 0, v, 1);
         },
         0, 0},
        {"append beyond the room",
         [] {
             const std::int32_t v[] = {1, 2, 3};
             db_append(ip_node_bc, 0, v, 3);
         },
         pool_bit(Pool::i), ip_node_bc.slot},
        {"text form", [] { db_resize("ip_ckey", 2, 5, "c"); }, pool_bit(Pool::c), ip_ckey.slot + 1},
        {"request below the size", [] { db_alloc(pool_s.size - 1, "s"); }, 0, 0},
        {"reallocation", [] { db_alloc(pool_s.size + 10, "s"); }, pool_bit(Pool::s), 0},
        {"reservation", [] { db_reserve(0, 0, 0, pool_c.size + 1); }, pool_bit(Pool::c), 0},
        {"slot reset", [] { db_slots_reset(); }, kAllPools, 0},
    };
    for (const Case& c : cases) {
        const auto before = growth_counts();
        c.change();
        const auto after = growth_counts();
        for (int k = 0; k < kPoolCount; ++k) {
            const Pool p = static_cast<Pool>(k);
            const bool grown = (c.grown & pool_bit(p)) != 0;
            // Only whether the count moved is compared, not by how much, since one change may
            // count several times.
            EXPECT_EQ(after[static_cast<std::size_t>(k)] > before[static_cast<std::size_t>(k)],
                      grown)
                << c.what << ", pool " << k;
            // A reset touches all the pools at once, so no single slot is expected for it.
            if (grown && c.grown != kAllPools) {
                EXPECT_EQ(pool_last_grown_slot(p), c.last_slot) << c.what;
            }
        }
    }
}

TEST_F(NamedArrays, GuardIsSilentWithoutGrowthOfItsPoolsAndStopsTheRunOnOne) {
#ifdef NDEBUG
    GTEST_SKIP() << "the guard checks in debug and sanitizer builds only";
#else
    db_resize(ip_node_coord, 0, 3);
    {
        PoolGuard all("a kernel");
        at(ip_node_coord, 2) = 1.5; // writing through the arrays is no growth
        all.check();
    } // nor does the end of the guard's scope find any
    {
        // The guard watches only the pools in its set, so growth elsewhere must pass unnoticed.
        PoolGuard reals("a kernel of pool r", pool_bit(Pool::r));
        db_resize(ip_node_bc, 0, 2); // pool i is not in the guard's set
        reals.check();
    }
    // No check() is called here: the end of the guard's scope has to find the growth and stop the
    // run.
    EXPECT_DEATH(
        {
            PoolGuard guard("the nodal update", pool_bit(Pool::r));
            db_resize(ip_node_velo, 0, 3);
        },
        "^ Error: pool r grew under the nodal update \\(last grown: ip_node_velo\\); every "
        "address taken into it before is stale\n");
    // Growth through db_alloc belongs to no array, so the message names the pool storage instead.
    // Here the explicit check() comes before the end of the scope.
    EXPECT_DEATH(
        {
            PoolGuard guard("a solid pass");
            db_alloc(pool_s.size + 1, "s");
            guard.check();
        },
        "pool s grew under a solid pass \\(last grown: the pool storage\\)");
#endif
}

namespace {

// What a sequence of resizes shows of the pools, hashed after every step: every slot record,
// the pools' sizes and used ends, and each array's room as read through its offset.
struct LayoutTrace {
    // Both get one hash per step, and values gets one more at the end for the raw storage: 400 and
    // 401 entries for 400 steps.
    std::vector<std::uint64_t> records, values;
    std::int64_t steps_loose = 0; // steps after which some array lay off its slot's start
};

// Folds values in byte by byte with xor and a wrapping unsigned multiplication, so the order of
// the values counts as well as their bits. Types with padding must not be passed, as their unused
// bytes would enter the hash.
struct Hash {
    std::uint64_t h = 1469598103934665603ull;
    template <class T> void add(const T& v) {
        unsigned char b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        for (unsigned char c : b)
            h = (h ^ c) * 1099511628211ull;
    }
};

// Recovers the pool from an array's type, which the generic lambda in run_resizes needs for the
// element type and the slot table.
template <class> struct PoolOf;
template <Pool P> struct PoolOf<NamedArray<P>> {
    static constexpr Pool value = P;
};

template <Pool P, std::size_t N>
void trace_pool(Hash& records, Hash& values, const NamedArray<P> (&arrays)[N]) {
    const auto& p = pool<P>();
    for (std::int64_t v : {p.size, p.used, p.held})
        records.add(v);
    // Runs up to and including the end marker's slot, so a wrong end of the pool changes the hash
    // too.
    for (std::int32_t k = 1; k <= end_slot(P); ++k) {
        records.add(p.slot(k).start);
        records.add(p.slot(k).used_end);
    }
    // Covers the whole room, not just the used part, so positions that should have been cleared
    // count. The reads go through the offsets while the records above come from the slots; in the
    // loose layout these two can differ.
    for (auto a : arrays)
        for (std::int64_t j = 1; j <= room(a); ++j)
            values.add(at(a, j));
}

// Seeded resizes, shrinks, appends and writes on arrays spread over pools r, i and c (key
// records first in their pools, the parameter tables right behind them, arrays near the end
// markers), the pools given spare storage first or not.
LayoutTrace run_resizes(bool slack, std::int64_t spare) {
    // Starting from empty pools and a fixed seed, two calls draw the same operations. Some draws
    // depend on an array's room, so this holds only as long as both layouts report equal rooms.
    pools_reset();
    pool_slack_allow(slack);
    if (spare > 0) db_reserve(spare, 0, spare, spare);
    const NamedArray<Pool::r> reals[] = {sub(ip_rkey, 1),   sub(ip_rkey, 2), sub(ip_rkey, 1000),
                                         ip_parm_value,     ip_mat_parm,     ip_node_coord,
                                         ip_node_ini_coord, ip_edge_size,    ip_section_offset};
    const NamedArray<Pool::i> ints[] = {sub(ip_ikey, 1), sub(ip_ikey, 999), ip_parm_name,
                                        ip_node_u2i,     ip_node_bc,        ip_detonation_idata};
    const NamedArray<Pool::c> chars[] = {sub(ip_ckey, 1), sub(ip_ckey, 2), ip_part_title,
                                         ip_face_val_name};
    std::mt19937 rng(83);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    LayoutTrace t;
    for (int step = 0; step < 400; ++step) {
        // Of the ten values, 0-3 grow, 4-5 shrink, 6-7 append and 8-9 write in place. About a
        // quarter of the lengths range up to 3,000 and the rest up to 40, mixing long shifts with
        // short ones.
        const int what = pick(10);
        const std::int64_t n = pick(4) == 0 ? 1 + pick(3'000) : 1 + pick(40);
        auto act = [&](auto a) {
            constexpr Pool P = PoolOf<decltype(a)>::value;
            using T = pool_elem_t<P>;
            const std::int64_t r = room(a);
            if (what < 4) {
                db_resize(a, 0, n);
            } else if (what < 6) {
                // Limited to the room, because a larger shrink ends the run: with room 12 and n =
                // 30 it takes 12.
                db_resize(a, 0, -std::min(r, n));
                // After a shrink the used end may lie past what is left. The next slot's start - 1
                // is the last position of the room, or start - 1 when the array is now empty.
                ArraySlot& s = pool<P>().slot(a.slot);
                s.used_end = std::min(s.used_end, pool<P>().slot(a.slot + 1).start - 1);
            } else if (what < 8) {
                std::vector<T> v(static_cast<std::size_t>(n));
                for (auto& x : v)
                    x = static_cast<T>(1 + pick(90));
                db_append(a, 0, v.data(), static_cast<std::int32_t>(n));
            } else if (r > 0) {
                // Values from 1 to 90 fit the element types of all three pools, and none equals
                // the 0 of cleared numeric room. Empty arrays are skipped, as there is no position
                // to pick.
                for (int w = 0; w < 5; ++w)
                    at(a, 1 + pick(static_cast<int>(r))) = static_cast<T>(1 + pick(90));
            }
        };
        const int in_pool = pick(3);
        // The counts 9, 6 and 4 must match the lengths of the lists above, or pick would index
        // past an end or leave arrays out.
        if (in_pool == 0) act(reals[pick(9)]);
        if (in_pool == 1) act(ints[pick(6)]);
        if (in_pool == 2) act(chars[pick(4)]);
        Hash records, values;
        trace_pool(records, values, reals);
        trace_pool(records, values, ints);
        trace_pool(records, values, chars);
        t.records.push_back(records.h);
        t.values.push_back(values.h);
        // Looks at the three end markers only. An offset that differs from the slot's start means
        // the data lie apart from their tight position at this step.
        if (offset(ip_rend) != pool_r.slot(ip_rend.slot).start ||
            offset(ip_iend) != pool_i.slot(ip_iend.slot).start ||
            offset(ip_cend) != pool_c.slot(ip_cend.slot).start)
            ++t.steps_loose;
    }
    // Tight again: the used part of the storage (what a continuation database holds) is the
    // tight layout's, byte for byte.
    pool_slack_allow(false);
    // Hashes the storage directly, without offsets, which is comparable only after the layout has
    // been made tight. Anything left in a wrong place within the used part changes it.
    Hash storage;
    for (std::int64_t q = 1; q <= pool_r.used; ++q)
        storage.add(pool_r.data[q]);
    for (std::int64_t q = 1; q <= pool_i.used; ++q)
        storage.add(pool_i.data[q]);
    for (std::int64_t q = 1; q <= pool_c.used; ++q)
        storage.add(pool_c.data[q]);
    t.values.push_back(storage.h);
    return t;
}

} // namespace

TEST_F(NamedArrays, LooseLayoutGivesTheTightLayoutsRecordsAndContents) {
    // Spare storage of none (only what each growth of a pool leaves), a little (the gaps run
    // out) and plenty.
    for (const std::int64_t spare : {0, 20'000, 2'000'000}) {
        SCOPED_TRACE(spare);
        const LayoutTrace tight = run_resizes(false, spare);
        const LayoutTrace loose = run_resizes(true, spare);
        EXPECT_EQ(tight.steps_loose, 0);
        // Guards against an empty comparison: more than half of the 400 steps must really have
        // been loose. Without spare storage no such number is demanded.
        if (spare > 0) {
            EXPECT_GT(loose.steps_loose, 200);
        }
        ASSERT_EQ(loose.values.size(), tight.values.size());
        for (std::size_t k = 0; k < tight.values.size(); ++k) {
            // values has one entry more than records, so the index is held at the last record: k =
            // 400 compares record 399 again, next to the storage hash.
            ASSERT_EQ(loose.records[std::min(k, tight.records.size() - 1)],
                      tight.records[std::min(k, tight.records.size() - 1)])
                << "step " << k;
            ASSERT_EQ(loose.values[k], tight.values[k]) << "step " << k;
        }
    }
}

TEST_F(NamedArrays, LooseLayoutOnLargeBlocksGivesTheSameRecordsAndContents) {
    // Pools r and i of 16 and 8 MB lie on mapped blocks, pool c of about 2 MB on either; the
    // same resizes, gap moves, growths and compaction on heap storage give the same trace.
    const bool before = large_blocks_enabled();
    large_blocks_enable(false);
    const LayoutTrace heap = run_resizes(true, 2'000'000);
    large_blocks_enable(true);
    const LayoutTrace large = run_resizes(true, 2'000'000);
    // Read back after switching on, because the request may not take effect; the expectations
    // below follow what was really enabled.
    const bool maps = large_blocks_enabled();
    EXPECT_EQ(large_block_mapped(pool_r.data), maps);
    EXPECT_EQ(large_block_mapped(pool_i.data), maps);
    // Characters take one byte, so held + 1 is the size in bytes, including the unused position 0.
    EXPECT_EQ(large_block_mapped(pool_c.data),
              maps && static_cast<std::size_t>(pool_c.held + 1) >= kLargeBlockBytes);
    // Restores the process-wide setting for the tests that follow; the traces compared below are
    // already complete.
    large_blocks_enable(before);
    EXPECT_GT(large.steps_loose, 200);
    EXPECT_EQ(large.records, heap.records);
    EXPECT_EQ(large.values, heap.values);
}
