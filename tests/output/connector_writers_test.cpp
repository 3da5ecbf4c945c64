/*
 * Checks the chunks that the spring, rivet and rebar writers put out, byte offsets included, and
 * the minimum/maximum records that the rivet and rebar writers keep. Small hand-filled arrays are
 * wrapped in views, a writer turns them into a stream, and the chunks read back are compared with
 * literal words and floats. The views refer to the test's own arrays, so changing an array between
 * two writeState calls acts as a later state. The range table is passed in by the caller and
 * carries its records from one state to the next.
 */
#include "output/connector_writers.hpp"

#include "id_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace trv_output;
using outtest::reals;
using outtest::tags;
using outtest::words;
using trv_reader::Chunk;

namespace {

class ConnectorTest : public outtest::IdFixture {
  protected:
    void SetUp() override {
        IdFixture::SetUp();
        // The tests use node numbers 1 to 6, and the expected chunks show number n written as 100
        // + n, so node 3 appears as 103.
        ids(6, 2);
    }
};

// Returns the first record of that name, or null if the slot has none. The pointer refers into the
// slot's vector, so it must not be kept across a change that makes the vector grow.
const MinMax* find(const std::vector<MinMax>& slot, const std::string& name) {
    for (const MinMax& m : slot)
        if (m.name == name) return &m;
    return nullptr;
}

} // namespace

TEST_F(ConnectorTest, Springs) {
    std::int32_t userIds[2] = {71, 72}, slaves[2] = {1, 3}, masters[2] = {2, 6};
    std::int32_t failed[2] = {0, 0};
    const SpringView springs{2, userIds, slaves, masters, failed};
    SpringWriter w(kFormatVersion, 0, settings, table);
    const auto geometry = chunks([&](std::ostream& os) { w.writeGeometry(os, 0, springs); });
    ASSERT_EQ(tags(geometry), (std::vector<std::uint32_t>{1026}));
    EXPECT_EQ(words(geometry[0]), (std::vector<std::int32_t>{71, 101, 102, 72, 103, 106}));

    // With no failed spring the state gets no chunk at all, rather than an empty one.
    EXPECT_TRUE(chunks([&](std::ostream& os) { w.writeState(os, 1, springs); }).empty());
    // The view reads this array, so the same springs now report a failure. The state chunk then
    // holds just the user number of the second spring, 72.
    failed[1] = -1;
    const auto state = chunks([&](std::ostream& os) { w.writeState(os, 1, springs); });
    ASSERT_EQ(tags(state), (std::vector<std::uint32_t>{1027}));
    EXPECT_EQ(state[0].state, 1u);
    EXPECT_EQ(words(state[0]), (std::vector<std::int32_t>{72}));
}

TEST_F(ConnectorTest, RivetsWriteValuesAndOneDamageRangePerConnector) {
    // A rivet takes 50 integers and 60 reals, so the second one starts at idata[50] and rdata[60].
    // Its user number is the first integer.
    std::vector<std::int32_t> idata(2 * 50, 0);
    std::vector<double> rdata(2 * 60, 0.0);
    idata[0] = 801;
    idata[50] = 802;
    // The value tells where it came from: 100 * connector + position, so 144 can only be position
    // 44 of the second rivet.
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 60; ++j)
            rdata[i * 60 + j] = 100.0 * i + j;
    const SprView sprs{2, idata.data(), rdata.data()};
    SprWriter w(kFormatVersion, 0, settings, table);
    EXPECT_EQ(words(chunks([&](std::ostream& os) { w.writeGeometry(os, 0, sprs); })[0]),
              (std::vector<std::int32_t>{801, 802}));

    // One slot more than there are rivets, to show that the writer leaves the third alone.
    RangeTable ranges(3);
    const auto state = chunks([&](std::ostream& os) { w.writeState(os, 5, ranges, sprs); });
    ASSERT_EQ(tags(state), (std::vector<std::uint32_t>{1034, 1035}));
    // Positions 30 to 43 go out rivet after rivet: 30..43, then 130..143, 28 floats in all.
    // Position 44 is not among them, as it has a named chunk of its own.
    std::vector<float> expected;
    for (int i = 0; i < 2; ++i)
        for (int j = 30; j <= 43; ++j)
            expected.push_back(static_cast<float>(100.0 * i + j));
    EXPECT_EQ(reals(state[0], 8), expected);
    EXPECT_EQ(trv_reader::nameAt(state[1].payload, 8), "Damage");
    // The name starts at byte 8 and the values at byte 48, so 40 bytes lie between for the name.
    // The unnamed chunk before has its values at byte 8.
    EXPECT_EQ(reals(state[1], 48), (std::vector<float>{44.0f, 144.0f}));

    // A later state widens each connector's record.
    rdata[44] = 50.0;
    chunks([&](std::ostream& os) { w.writeState(os, 6, ranges, sprs); });
    // Still one record after two states: the second call merges into it instead of appending. The
    // first rivet went from 44 to 50, while the second stayed at 144.
    ASSERT_EQ(ranges[0].size(), 1u);
    EXPECT_EQ(ranges[0][0].minimum, 44.0f);
    EXPECT_EQ(ranges[0][0].maximum, 50.0f);
    const MinMax& second = ranges[1][0];
    EXPECT_EQ(second.minimum, 144.0f);
    EXPECT_EQ(second.maximum, 144.0f);
    EXPECT_EQ(second.category, 16);
    EXPECT_EQ(second.attribute, 53);
    EXPECT_EQ(second.location, 6);
    EXPECT_EQ(second.owner, 802);
    EXPECT_EQ(second.layer, 1);
    EXPECT_TRUE(ranges[2].empty());
}

// Three trusses: 1 and 2 in group 1 (part word 7), 3 in group 2 (part word 9), whose nodes
// are both free.
class RebarTest : public ConnectorTest {
  protected:
    void SetUp() override {
        ConnectorTest::SetUp();
        // Words 5 to 9 of each 100-word truss record: group counted from 1, two end nodes, a word
        // that ends up as a 0/1 flag in the state, and the part word.
        const std::int32_t layout[3][5] = {{1, 1, 2, 0, 7}, {1, 2, 3, 4, 7}, {2, 5, 6, -1, 9}};
        for (int t = 0; t < 3; ++t)
            for (int j = 0; j < 5; ++j)
                itruss[t * 100 + 5 + j] = layout[t][j];
        for (int t = 0; t < 3; ++t)
            for (int j = 0; j < 20; ++j)
                rtruss[t * 100 + j] = 1000.0 * t + j;
        // Position 7 is the damage. These two values replace 7 and 1007, giving group 1 a range of
        // 0.2 to 0.5, while truss 3 keeps 2007.
        rtruss[7] = 0.2;
        rtruss[107] = 0.5;
        for (int i = 0; i < 18; ++i) {
            coords[i] = 1.0 + i;
            initial[i] = 0.5 * i;
            velocities[i] = -2.0 + i;
        }
        nodes.nodeCount = 6;
        nodes.coordinates = coords;
        nodes.initialCoordinates = initial;
        nodes.velocities = velocities;
        nodes.freeNodes = freeFlags;
    }
    std::vector<std::int32_t> itruss = std::vector<std::int32_t>(300, 0);
    std::vector<double> rtruss = std::vector<double>(300, 0.0);
    double coords[18], initial[18], velocities[18];
    // Flags for nodes 1 to 6. Nodes 5 and 6, the ends of truss 3, are marked free and so stay out
    // of the nodal ranges.
    std::int32_t freeFlags[6] = {0, 0, 0, 0, 1, 1};
    NodeView nodes;
};

TEST_F(RebarTest, GeometryAndStateChunks) {
    const RebarView rebars{3, itruss.data(), rtruss.data()};
    // One part word per group, in group order: trusses 1 and 2 share group 1, so 7 appears once.
    EXPECT_EQ(rebarGroups(rebars), (std::vector<std::int32_t>{7, 9}));
    RebarWriter w(kFormatVersion, 0, settings, table);
    const auto geometry = chunks([&](std::ostream& os) { w.writeGeometry(os, 0, rebars); });
    // 8 bytes ahead of the data plus 3 trusses of 3 four-byte words: 8 + 36 = 44.
    ASSERT_EQ(geometry[0].payload.size(), 44u);
    EXPECT_EQ(words(geometry[0]),
              (std::vector<std::int32_t>{7, 101, 102, 7, 102, 103, 9, 105, 106}));

    RangeTable ranges(2);
    const auto state =
        chunks([&](std::ostream& os) { w.writeState(os, 1, ranges, rebars, nodes); });
    ASSERT_EQ(tags(state), (std::vector<std::uint32_t>{1030, 1031, 1031, 1031, 1031, 1031, 1031}));
    // The layout words 0, 4 and -1 come out as 0, 1, 0: of these, the positive one alone sets the
    // flag.
    EXPECT_EQ(words(state[0]), (std::vector<std::int32_t>{0, 1, 0}));
    const char* names[] = {"Diameter",     "Damage",      "Effective plastic strain",
                           "Axial stress", "Axial force", "Shear stress"};
    const int positions[] = {3, 7, 8, 10, 11, 17};
    for (int q = 0; q < 6; ++q) {
        SCOPED_TRACE(names[q]);
        EXPECT_EQ(trv_reader::nameAt(state[1 + q].payload, 8), names[q]);
        EXPECT_EQ(reals(state[1 + q], 48),
                  (std::vector<float>{static_cast<float>(rtruss[positions[q]]),
                                      static_cast<float>(rtruss[100 + positions[q]]),
                                      static_cast<float>(rtruss[200 + positions[q]])}));
    }
    const MinMax* damage = find(ranges[0], "Damage");
    ASSERT_NE(damage, nullptr);
    EXPECT_EQ(damage->minimum, 0.2f);
    EXPECT_EQ(damage->maximum, 0.5f);
    EXPECT_EQ(damage->category, 8);
    EXPECT_EQ(damage->attribute, 53);
    EXPECT_EQ(damage->location, 5);
    // A rebar record is owned by its group's part word, whereas a rivet record is owned by the
    // rivet's user number.
    EXPECT_EQ(damage->owner, 7);
    EXPECT_EQ(find(ranges[1], "Damage")->owner, 9);

    // A later state with 0.1 and 0.6 widens the group's record.
    rtruss[7] = 0.6;
    rtruss[107] = 0.1;
    chunks([&](std::ostream& os) { w.writeState(os, 2, ranges, rebars, nodes); });
    EXPECT_EQ(find(ranges[0], "Damage")->minimum, 0.1f);
    EXPECT_EQ(find(ranges[0], "Damage")->maximum, 0.6f);
}

TEST_F(RebarTest, NodalRanges) {
    const RebarView rebars{3, itruss.data(), rtruss.data()};
    RangeTable ranges(2);
    // The chunks are dropped here, as the call is made for the records it leaves in the range
    // table.
    chunks([&](std::ostream& os) {
        RebarWriter(kFormatVersion, 0, settings, table).writeState(os, 1, ranges, rebars, nodes);
    });
    // Group 1 spans nodes 1..3: coordinates x 1, 4, 7; velocities x -2, 1, 4.
    struct Expect {
        const char* name;
        std::int32_t attribute;
        float lo, hi;
    };
    // Rounds the components to float before squaring and summing them in double. For node 1's
    // displacement this gives sqrt(1 + 2.25 + 4), about 2.69.
    const auto magnitude = [](double x, double y, double z) {
        const float fx = static_cast<float>(x), fy = static_cast<float>(y),
                    fz = static_cast<float>(z);
        return static_cast<float>(std::sqrt(static_cast<double>(fx) * fx +
                                            static_cast<double>(fy) * fy +
                                            static_cast<double>(fz) * fz));
    };
    // Displacement is current minus initial coordinate: in x, node 1 gives 1 - 0 = 1 and node 3
    // gives 7 - 3 = 4. Node 4, named in the fourth layout word of truss 2, must not count, or
    // Coordinate X would reach 10.
    const Expect group1[] = {
        {"Coordinate X", 18, 1, 7},
        {"Coordinate Z", 20, 3, 9},
        {"Displacement X", 21, 1, 4},
        {"Displacement Magnitude", 24, magnitude(1, 1.5, 2), magnitude(4, 4.5, 5)},
        {"Velocity Y", 26, -1, 5},
        {"Velocity Magnitude", 28, magnitude(-2, -1, 0), magnitude(4, 5, 6)},
    };
    for (const Expect& e : group1) {
        SCOPED_TRACE(e.name);
        const MinMax* m = find(ranges[0], e.name);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->attribute, e.attribute);
        EXPECT_FLOAT_EQ(m->minimum, e.lo);
        EXPECT_FLOAT_EQ(m->maximum, e.hi);
        EXPECT_EQ(m->category, 8);
        EXPECT_EQ(m->location, 5);
        EXPECT_EQ(m->owner, 7);
    }
    // Displacement and velocity have a magnitude record but coordinates do not, hence 3 records
    // against 4.
    EXPECT_EQ(find(ranges[0], "Coordinate Magnitude"), nullptr);
    // 6 quantities + 3 coordinate + 4 displacement + 4 velocity records per group.
    EXPECT_EQ(ranges[0].size(), 17u);
    // The records exist even when no node feeds them, so a reader of the table must expect a
    // minimum above the maximum.
    ASSERT_EQ(ranges[1].size(), 17u);
    // Group 2 has only free nodes: its nodal ranges stay at the starting extremes.
    const MinMax* untouched = find(ranges[1], "Velocity X");
    ASSERT_NE(untouched, nullptr);
    EXPECT_EQ(untouched->minimum, std::numeric_limits<float>::max());
    EXPECT_EQ(untouched->maximum, -std::numeric_limits<float>::max());
}

TEST_F(RebarTest, GroupOutsideTheGroupsStops) {
    itruss[200 + 5] = 5; // third truss claims group 5 of 2 groups formed
    const RebarView rebars{3, itruss.data(), rtruss.data()};
    RangeTable ranges(2);
    // The statement runs in a child process, so the exit does not end the test program. The
    // message counts trusses from 1, so the record at index 2 is reported as truss 3.
    EXPECT_EXIT(
        {
            std::ostringstream os;
            RebarWriter(kFormatVersion, 0, settings, table)
                .writeState(os, 1, ranges, rebars, nodes);
        },
        ::testing::ExitedWithCode(1), "Error: Rebar truss 3 belongs to group 5");
}
