/*
 * Checks the catalogue of named arrays, in which an entry gives a name, its pool, its first slot
 * and its number of slots, and then the routines that work with it. The catalogue is walked once
 * from start to end against the expected shape of the five pools, which shows that slots follow
 * each other without gaps. Lookups are tested in both directions, from a name to its slot range
 * and from a slot back to its name. The Registry tests work on the pools set up by PoolFixture,
 * where db_refresh copies slot starts into the offsets of one pool.
 */
#include "pool_fixture.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

using namespace tervane;
using pooltest::PoolFixture;
using pooltest::stdout_to_stderr;

namespace {

// The end marker is itself a name and takes the last slot, so it is included in both counts. Slots
// exceed names where a name holds several: in pool c, 23 names with one slot and one with 1000
// make 1023.
struct PoolShape {
    Pool pool;
    int names;
    int slots;
    std::string_view end_marker;
};
// The order of the rows must match the order of the pools in the catalogue, because the walk below
// passes through it only once.
constexpr PoolShape kShapes[] = {
    {Pool::l, 12, 12, "ip_lend"},    {Pool::i, 691, 3795, "ip_iend"},
    {Pool::r, 559, 2557, "ip_rend"}, {Pool::s, 321, 420, "ip_send"},
    {Pool::c, 24, 1023, "ip_cend"},
};

} // namespace

TEST(NamedArrayCatalogue, NamesAreUniqueAndSlotsRunWithoutGaps) {
    const auto all = named_array_catalogue();
    EXPECT_EQ(all.size(), 1607u);
    std::set<std::string_view> seen;
    for (const CatalogueEntry& e : all) {
        // The set spans all pools, so a name may not occur again in another pool either.
        EXPECT_TRUE(seen.insert(e.name).second) << "twice: " << e.name;
        EXPECT_TRUE(e.name.starts_with("ip_")) << e.name;
        EXPECT_GE(e.name.size(), 7u) << e.name;
        EXPECT_LE(e.name.size(), 20u) << e.name;
        for (char ch : e.name)
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(ch)) || ch == '_') << e.name;
    }
    int total_slots = 0;
    std::size_t k = 0;
    for (const PoolShape& shape : kShapes) {
        int names = 0, next = 1;
        // k is carried from pool to pool while next starts again at 1. An entry out of pool order
        // ends this loop early, and the name count or the final check of k then fails.
        for (; k < all.size() && all[k].pool == shape.pool; ++k, ++names) {
            EXPECT_EQ(all[k].first, next) << all[k].name;
            EXPECT_GE(all[k].slots, 1) << all[k].name;
            // ip_ikey starts at 1 with 1000 slots, so the next name, ip_ifcn, has to start at
            // 1001.
            next = all[k].first + all[k].slots;
        }
        EXPECT_EQ(names, shape.names);
        EXPECT_EQ(all[k - 1].name, shape.end_marker);
        EXPECT_EQ(all[k - 1].first, shape.slots);
        EXPECT_EQ(end_slot(shape.pool), shape.slots);
        total_slots += shape.slots;
    }
    EXPECT_EQ(k, all.size()); // pools in the order l, i, r, s, c, none interleaved
    EXPECT_EQ(total_slots, 7807);
}

TEST(NamedArrayCatalogue, NamesWithSubSlots) {
    std::map<std::string_view, int> multi;
    // Collecting every entry with more than one slot makes the comparison fail for an unexpected
    // one as well as for a missing one.
    for (const CatalogueEntry& e : named_array_catalogue())
        if (e.slots > 1) multi[e.name] = e.slots;
    const std::map<std::string_view, int> want = {
        {"ip_ikey", 1000},    {"ip_ifcn", 1000},       {"ip_ipos", 1000},
        {"ip_sph_iptr", 100}, {"ip_petrify_solid", 9}, {"ip_rkey", 1000},
        {"ip_rfcn", 1000},    {"ip_sph_sptr", 100},    {"ip_ckey", 1000}};
    EXPECT_EQ(multi, want);
    // The handles carry the same numbers.
    EXPECT_EQ(ip_petrify_solid.slot, 3704);
    EXPECT_EQ(ip_petrify_solid.slots, 9);
    EXPECT_EQ(ip_sph_sptr.slot, 262);
    EXPECT_EQ(ip_blast_1d_PeakPres.slots, 1);
}

class Registry : public PoolFixture {};

TEST_F(Registry, LookupGivesTheSlotsOfAName) {
    struct Case {
        const char* name;
        const char* type;
        std::int64_t first, last;
    };
    // last is one past the final slot, so ip_petrify_solid with 9 slots from 3704 gives 3713.
    // Blanks behind a name are ignored, and only the first letter of the type counts, so "integer
    // pool" means pool i.
    const Case cases[] = {
        {"ip_ikey", "i", 1, 1001},
        {"ip_ifcn", "i", 1001, 2001},
        {"ip_ipos", "i", 2001, 3001},
        {"ip_parm_size", "i", 3001, 3002},
        {"ip_element_u2i", "i", 3120, 3121},
        {"ip_sph_iptr", "i", 3404, 3504},
        {"ip_petrify_solid", "i", 3704, 3713},
        {"ip_iend", "i", 3795, 3796},
        {"ip_tetl_lochis", "l", 1, 2},
        {"ip_lend", "l", 12, 13},
        {"ip_rfcn", "r", 1001, 2001},
        {"ip_node_coord", "r", 2039, 2040},
        {"ip_rend", "r", 2557, 2558},
        {"ip_section_offset", "r", 2556, 2557},
        {"ip_sms_val", "s", 1, 2},
        {"ip_sph_sptr", "s", 262, 362},
        {"ip_ckey", "c", 1, 1001},
        {"ip_cend", "c", 1023, 1024},
        {"ip_node_coord   ", "r", 2039, 2040},
        {"ip_blast_1d_P", "r", 2528, 2529},
        {"ip_parm_name", "integer pool", 3008, 3009},
    };
    for (const Case& c : cases) {
        // No slot is negative, so a lookup that left its results untouched would be noticed.
        std::int64_t first = -1, last = -1;
        db_slot(c.name, first, last, c.type);
        EXPECT_EQ(first, c.first) << c.name;
        EXPECT_EQ(last, c.last) << c.name;
        EXPECT_EQ(pool_record(*pool_from_letter(c.type)).slot_count,
                  end_slot(*pool_from_letter(c.type)));
    }
    EXPECT_EQ(ip_blast_1d_P.slot, 2528);
}

TEST_F(Registry, UnknownNamesStopTheRun) {
    struct Case {
        const char* name;
        const char* type;
        const char* shown;
    };
    const Case cases[] = {
        {" ip_node_coord", "r", " ip_node_coord"}, // leading blank counts
        {"IP_NODE_COORD", "r", "IP_NODE_COORD"},   // so does case
        {"ip_blast_1d_p", "r", "ip_blast_1d_p"},
        {"ip_node_coord", "i", "ip_node_coord"}, // only the pool of the letter is searched
        {"ip_node_coord", "x", "ip_node_coord"},
        {"   ", "r", ""},
    };
    for (const Case& c : cases) {
        // The exit check matches only the error stream, so the child first redirects its standard
        // output there. A letter without a pool gives the same message as an unknown name, and a
        // name of blanks is shown as empty.
        EXPECT_EXIT(
            {
                stdout_to_stderr();
                std::int64_t first = 0;
                std::int64_t last = 0;
                db_slot(c.name, first, last, c.type);
            },
            ::testing::ExitedWithCode(1),
            std::string("^ Error: Invalid pointer name\n       ") + c.shown + "\n$")
            << c.name;
    }
}

TEST_F(Registry, RefreshCopiesTheStartsOfOnePool) {
    for (int p = 0; p < kPoolCount; ++p) {
        const Pool pool = static_cast<Pool>(p);
        // The tag carries the pool in its type, because pool<> needs it as a compile-time constant
        // and the loop variable is not one.
        with_pool(pool, [](auto tag) {
            auto& mp = tervane::pool<decltype(tag)::value>();
            for (int k = 1; k <= end_slot(decltype(tag)::value); ++k)
                ASSERT_EQ(mp.offset[k], 1);
        });
    }
    // Changing a start does not touch the offset until a refresh. The two values differ so that a
    // mix-up of the pools would show.
    pool_r.slot(7).start = 42;
    pool_s.slot(7).start = 43;
    // A letter without a pool is ignored here and does not stop the run, unlike in db_slot. "real"
    // then refreshes pool r by its first letter and leaves pool s at 1.
    db_refresh("x");
    EXPECT_EQ(pool_r.offset[7], 1);
    db_refresh("real");
    EXPECT_EQ(pool_r.offset[7], 42);
    EXPECT_EQ(pool_s.offset[7], 1);
}

// Any slot within a name's range gives that name: ip_sph_sptr starts at 262 with 100 slots, so 361
// is its last. Slot 0 and the slot behind the end marker give an empty name.
TEST(NamedArrayCatalogue, NameOfASlot) {
    EXPECT_EQ(named_array_name(Pool::i, 1), "ip_ikey");
    EXPECT_EQ(named_array_name(Pool::i, 1000), "ip_ikey");
    EXPECT_EQ(named_array_name(Pool::i, 1001), "ip_ifcn");
    EXPECT_EQ(named_array_name(Pool::s, 361), "ip_sph_sptr");
    EXPECT_EQ(named_array_name(Pool::c, 1023), "ip_cend");
    EXPECT_EQ(named_array_name(Pool::c, 1024), "");
    EXPECT_EQ(named_array_name(Pool::l, 0), "");
}
