// *INITIAL_CONTACT records put back into the contact points of this run's triangles: matched by
// the first node as written and the other two in any order, the later record of a slot
// winning, records of missing triangles passed over, and bad ids or slots stopping the run.
#include "contact/initial_contact.hpp"

#include "contact/contact.hpp"
#include "core/pool_fixture.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace tervane;

namespace {

constexpr std::int32_t kInitialContact = 116;

struct ContactRecord {
    std::array<std::int32_t, 7> ints;
    std::array<double, 4> reals;
};

class InitialContact : public pooltest::PoolFixture {
  protected:
    // Nodes 101..108 (indices 1..8); triangles (1 2 3), (1 3 4), (5 6 7), (5 7 8) with 3, 2, 2
    // and 2 contact points.
    void SetUp() override {
        PoolFixture::SetUp();
        std::vector<std::int32_t> ids;
        for (std::int32_t k = 101; k <= 108; ++k)
            ids.push_back(k);
        node_u2i_map.build(ids);
        for (std::int32_t k = 1; k <= 8; ++k)
            node_u2i_map.word(node_u2i_map.slot(100 + k), 1) = k;
        node_total = 8;
        node_id_max = 108;
        const std::int32_t conn[12] = {1, 2, 3, 1, 3, 4, 5, 6, 7, 5, 7, 8};
        db_resize(ip_csup_conn, 0, 12);
        std::copy(conn, conn + 12, ptr(ip_csup_conn));
        const std::int32_t first[5] = {1, 4, 6, 8, 10};
        db_resize(ip_csup_ptr_pene, 0, 5);
        std::copy(first, first + 5, ptr(ip_csup_ptr_pene));
        db_resize(ip_csup_master, 0, 9);
        db_resize(ip_csup_pene, 0, 9);
        db_resize(ip_csup_fvec, 0, 27);
        contact_triangle_count = 4;
    }
    // The records of the command, written over those of an earlier call.
    void records(const std::vector<ContactRecord>& rs) {
        const NamedArray<Pool::i> ints = sub(ip_ikey, kInitialContact);
        const NamedArray<Pool::r> reals = sub(ip_rkey, kInitialContact);
        std::int64_t k = 0;
        for (const ContactRecord& r : rs) {
            if (used_length(ints) <= 7 * k) {
                db_append(ip_ikey, kInitialContact, r.ints.data(), 7);
                db_append(ip_rkey, kInitialContact, r.reals.data(), 4);
            }
            for (std::int64_t j = 0; j < 7; ++j)
                at(ints, 7 * k + j + 1) = r.ints[static_cast<std::size_t>(j)];
            for (std::int64_t j = 0; j < 4; ++j)
                at(reals, 4 * k + j + 1) = r.reals[static_cast<std::size_t>(j)];
            ++k;
        }
        keyword_counts[kInitialContact - 1] = static_cast<std::int32_t>(rs.size());
    }
};

TEST_F(InitialContact, RecordsLandInTheSlotsOfTheirTriangles) {
    records({
        {{2, 101, 102, 103, 105, 106, 107}, {0.5, 1, 2, 3}},  // slot 2 of (1 2 3), master (5 6 7)
        {{1, 102, 103, 101, 105, 106, 107}, {9, 9, 9, 9}},    // rotated: another first node
        {{1, 105, 108, 107, 101, 104, 103}, {0.25, 4, 5, 6}}, // slot 1 of (5 7 8), master (1 3 4)
        {{2, 101, 103, 102, 105, 107, 106}, {0.75, 7, 8, 9}}, // slot 2 of (1 2 3) again
        {{1, 101, 102, 103, 101, 102, 108}, {9, 9, 9, 9}},    // no master triangle (1 2 8)
    });
    initial_contact_input();
    const std::vector<std::int32_t> master(ptr(ip_csup_master), ptr(ip_csup_master) + 9);
    EXPECT_EQ(master, (std::vector<std::int32_t>{0, 3, 0, 0, 0, 0, 0, 2, 0}));
    EXPECT_EQ(at(ip_csup_pene, 2), 0.75f);
    EXPECT_EQ(at(ip_csup_pene, 8), 0.25f);
    EXPECT_EQ(at(ip_csup_pene, 1), 0.0f);
    EXPECT_EQ(at(ip_csup_fvec, 4), 7.0f);
    EXPECT_EQ(at(ip_csup_fvec, 6), 9.0f);
    EXPECT_EQ(at(ip_csup_fvec, 3 * 7 + 3), 6.0f);
}

TEST_F(InitialContact, UnknownNodeOrSlotBeyondTheTriangleStops) {
    struct Case {
        ContactRecord record;
        const char* message;
    } cases[] = {
        {{{1, 101, 102, 103, 105, 106, 199}, {}}, "Invalid node ID"},
        {{{3, 101, 103, 104, 105, 106, 107}, {}}, "Invalid number"}, // (1 3 4) has 2 points
        {{{0, 101, 103, 104, 105, 106, 107}, {}}, "Invalid number"},
    };
    for (const Case& c : cases) {
        records({c.record});
        EXPECT_EXIT(
            {
                pooltest::stdout_to_stderr();
                initial_contact_input();
            },
            ::testing::ExitedWithCode(1), ::testing::HasSubstr(c.message))
            << c.record.ints[0];
    }
}

} // namespace
